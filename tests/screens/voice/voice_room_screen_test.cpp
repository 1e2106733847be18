// The voice room's page over a scripted room: roster, notices, grid, tiles,
// controls and the full-screen page.
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include "app/screens/call/call_video_view.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/screens/voice/voice_room_model.h"
#include "tests/screens/voice/voice_fixture.h"
#include "tests/support/painter_complaints.h"

namespace kestu::tests {
namespace {

// Places a VoiceRoomScreen in the fixture's window and reads it back through object names,
// accessible names and dynamic properties. A test opens the page, changes the scripted model with
// joined() or by setting fields and calling notify(), settles, and then checks the widgets,
// `model.calls` and `fullScreen`. The helpers search afresh at each call, so their results show
// the page as last settled; they need open() to have run, except page(), which searches the
// window.
class VoiceRoomScreenTest : public VoiceWindowFixture {
protected:
    // `stream` is the member whose share is to come first in the grid. The window is the parent
    // and deletes the screen. `room` is used as it stands at the call, so a test that wants
    // another title sets it beforehand.
    VoiceRoomScreen* open(std::optional<std::int64_t> stream = std::nullopt, QSize size = {800, 900})
    {
        screen = new VoiceRoomScreen(room, stream, model, &window);
        window.resize(size);
        screen->setGeometry(0, 0, size.width(), size.height());
        screen->show();
        settle();
        return screen;
    }
    // Searches all descendants and gives null when nothing has that name and type, so it serves
    // checks for absence as well as presence.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return screen->findChild<T*>(name);
    }
    QStringList controlNames() const
    {
        QStringList names;
        for (auto* b : screen->controls()->findChildren<Pressable*>())
            if (b->isVisible() || b->isVisibleTo(screen->controls()))
                names << b->objectName();
        return names;
    }
    // Finds hidden buttons as well, so a test expecting null here requires that the button does
    // not exist at all.
    Pressable* control(const QString& name) const { return screen->controls()->findChild<Pressable*>(name); }
    VoiceFullScreenPicture* page() const { return window.findChild<VoiceFullScreenPicture*>(); }

    VoiceRoomScreen* screen = nullptr;
};

// Takes the member by value and returns the changed copy, so the caller's own member stays as it
// was. Both flags are needed for a camera tile: the camera is on and its picture is there.
VoiceRoomMember withCamera(VoiceRoomMember m)
{
    m.cameraOn = true;
    m.hasVideo = true;
    return m;
}

// With `picture` false the share is announced but has no picture yet, which gives a waiting tile
// for another member and none for the own share.
VoiceRoomMember sharing(VoiceRoomMember m, bool picture)
{
    m.screenOn = true;
    m.hasVideo = picture;
    return m;
}

TEST_F(VoiceRoomScreenTest, ARoomNotJoinedShowsWhoIsThereOrNobodyAndOffersJoin)
{
    open();
    EXPECT_FALSE(screen->live());
    ASSERT_TRUE(find<QLabel>("nobody"));
    EXPECT_EQ(find<QLabel>("nobody")->text(), QStringLiteral("Nobody yet"));
    EXPECT_TRUE(find("idle mark"));
    EXPECT_FALSE(find("moved"));
    ASSERT_TRUE(control("join"));
    EXPECT_EQ(controlNames(), QStringList{"join"});

    // Presence: one row per participant in order, none with buttons.
    VoiceRoomParticipantView anna{voiceUser(1, "Anna"), false, false, false};
    VoiceRoomParticipantView boris{voiceUser(2, "Boris"), true, true, false};
    VoiceRoomParticipantView clara{voiceUser(3, "Clara"), false, true, true};
    // Presence is keyed by room id. The order 2, 1, 3 is deliberately not sorted by id, so the
    // roster check shows that the given order is kept.
    model.presence[7] = {boris, anna, clara};
    model.moved = true;
    model.notify();
    settle();
    EXPECT_FALSE(find("nobody"));
    EXPECT_EQ(screen->rosterIds(), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_EQ(screen->memberRow(1)->findChild<QWidget*>("name")->accessibleName(), QStringLiteral("Anna · You"));
    EXPECT_TRUE(screen->memberRow(2)->findChild<QWidget*>("muted mark"));
    EXPECT_TRUE(screen->memberRow(2)->findChild<QWidget*>("camera mark"));
    EXPECT_TRUE(screen->memberRow(3)->findChild<QWidget*>("screen mark"));
    EXPECT_FALSE(screen->memberRow(3)->findChild<QWidget*>("camera mark"));
    // Per-member volume and silence, and the own voice buttons, belong to a live room, so even the
    // own row has none here.
    for (std::int64_t id : {1, 2, 3}) {
        EXPECT_FALSE(screen->memberRow(id)->findChild<QWidget*>("tune"));
        EXPECT_FALSE(screen->memberRow(id)->findChild<QWidget*>("silence"));
        EXPECT_FALSE(screen->memberRow(id)->findChild<QWidget*>("own voice buttons"));
    }
    ASSERT_TRUE(find<QLabel>("moved"));
    EXPECT_EQ(find<QLabel>("moved")->text(), QStringLiteral("You joined this room from another device"));

    // Join goes straight to the room.
    model.onJoin = nullptr;
    click(control("join"));
    // The whole list is compared, so opening the page and showing presence must not have called
    // the model in a recorded way.
    EXPECT_EQ(model.calls, QStringList{"join 7"});
}

TEST_F(VoiceRoomScreenTest, LiveWithNoMembersYetFallsBackToPresenceAndShowsConnecting)
{
    model.presence[7] = {VoiceRoomParticipantView{voiceUser(5, "Eve"), false, false, false}};
    open();
    // The status changes but `members_` stays empty, so the roster has to come from the presence
    // set above.
    model.status_ = VoiceRoomStatus::joining;
    model.room_ = room;
    model.notify();
    settle();
    EXPECT_TRUE(screen->live());
    EXPECT_TRUE(screen->connecting());
    EXPECT_TRUE(find("live mark"));
    ASSERT_TRUE(find<QLabel>("connecting"));
    EXPECT_EQ(find<QLabel>("connecting")->text(), QStringLiteral("Connecting…"));
    EXPECT_EQ(screen->rosterIds(), std::vector<std::int64_t>{5});
    // The live controls replace Join as soon as joining starts, without waiting for the joined
    // state.
    EXPECT_EQ(controlNames(), (QStringList{"mic", "camera", "screen", "leave"}));

    // Another room's connection leaves this one not live.
    model.room_ = voiceRoom(8, QStringLiteral("Other"));
    model.notify();
    settle();
    EXPECT_FALSE(screen->live());
    EXPECT_TRUE(control("join"));
}

TEST_F(VoiceRoomScreenTest, TheTitleFallsBackToTheHandleAndNoticesShowFailureAndVideoOff)
{
    // Set before open(), which hands the room to the screen. With an empty title the handle is
    // shown, prefixed with "@".
    room = voiceRoom(7, QString(), QStringLiteral("lounge"));
    open();
    EXPECT_EQ(find("title")->accessibleName(), QStringLiteral("@lounge"));
    model.status_ = VoiceRoomStatus::failed;
    model.error_ = QStringLiteral("The media server did not answer");
    model.notify();
    settle();
    ASSERT_TRUE(find("failed notice"));
    EXPECT_EQ(find<QLabel>("notice title")->text(), QStringLiteral("Could not join the room"));
    EXPECT_EQ(find<QLabel>("notice detail")->text(), QStringLiteral("The media server did not answer"));
    EXPECT_TRUE(control("join"));
    // A failure without a text leaves the detail out.
    model.error_.reset();
    model.notify();
    settle();
    EXPECT_TRUE(find("failed notice"));
    EXPECT_FALSE(find("notice detail"));

    // Set before joined(), because joined() sends the notification that makes the page read it.
    model.videoAllowed_ = false;
    joined({voiceMember(1, "Anna", true)});
    // Both notices name their heading "notice title", so the old one has to be gone for the next
    // lookup to be about the video notice.
    EXPECT_FALSE(find("failed notice"));
    ASSERT_TRUE(find("video off notice"));
    EXPECT_EQ(find<QLabel>("notice title")->text(), QStringLiteral("Video is off in this channel"));
    EXPECT_FALSE(control("camera"));
}

TEST_F(VoiceRoomScreenTest, MemberRowsShowSpeakingVolumesAndSilence)
{
    open();
    VoiceRoomMember me = voiceMember(1, "Anna", true);
    VoiceRoomMember boris = voiceMember(2, "Boris");
    boris.speaking = true;
    VoiceRoomMember clara = voiceMember(3, "Clara");
    VoiceRoomMember dan = voiceMember(4, "Dan");
    // Volumes are factors keyed by member id. Boris has no entry and shows no percentage, while
    // Dan's explicit zero shows "0%".
    model.volumes = {{3, 0.5}, {4, 0.0}};
    model.silenced = {2};
    joined({me, boris, clara, dan});
    EXPECT_EQ(screen->rosterIds(), (std::vector<std::int64_t>{1, 2, 3, 4}));

    QWidget* own = screen->memberRow(1);
    EXPECT_TRUE(own->findChild<QWidget*>("own voice buttons"));
    EXPECT_FALSE(own->findChild<QWidget*>("tune"));
    EXPECT_FALSE(own->findChild<QWidget*>("silence"));

    EXPECT_TRUE(screen->memberRow(2)->findChild<QWidget*>("avatar")->property("speaking").toBool());
    EXPECT_FALSE(screen->memberRow(3)->findChild<QWidget*>("avatar")->property("speaking").toBool());

    const struct {
        std::int64_t id;
        const char* percent;  // "" when none shows
        bool crossed;
        const char* tip;
    } rows[] = {{2, "", true, "Unmute for me"}, {3, "50%", false, "Mute for me"}, {4, "0%", true, "Mute for me"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        QWidget* row = screen->memberRow(r.id);
        auto* percent = row->findChild<QLabel*>("percent");
        EXPECT_EQ(percent ? percent->text() : QString(), QString::fromUtf8(r.percent));
        EXPECT_TRUE(row->findChild<QWidget*>("tune"));
        // The concrete type is needed to read the icon and, further down, its colour.
        auto* silence = row->findChild<VoiceIconButton*>("silence");
        ASSERT_TRUE(silence);
        EXPECT_EQ(silence->icon().code, r.crossed ? VoiceIcons::volumeOff.code : VoiceIcons::volumeUp.code);
        EXPECT_EQ(silence->toolTip(), QString::fromUtf8(r.tip));
    }
    // Only a silenced member's button is in the danger colour.
    EXPECT_EQ(screen->memberRow(2)->findChild<VoiceIconButton*>("silence")->color(), skinOf(screen).danger);
    EXPECT_EQ(screen->memberRow(4)->findChild<VoiceIconButton*>("silence")->color(), skinOf(screen).subtext);

    click(screen->memberRow(3)->findChild<QWidget*>("silence"));
    EXPECT_EQ(model.calls.last(), QStringLiteral("silence 3"));
    // The row is looked up again after the click, and the tip must have flipped from "Mute for me"
    // to its opposite.
    EXPECT_EQ(screen->memberRow(3)->findChild<VoiceIconButton*>("silence")->toolTip(), QStringLiteral("Unmute for me"));
}

TEST_F(VoiceRoomScreenTest, RightClickLongPressAndTheTuneButtonOpenTheVolumeMenu)
{
    open();
    joined({voiceMember(1, "Anna", true), voiceMember(2, "Boris")});
    QWidget* row = screen->memberRow(2);
    const QPoint at(120, 10);
    QTest::mouseClick(row, Qt::RightButton, {}, at);
    settle();
    // The menu is sought from the window, not from the row or the screen.
    PointerMenu* menu = openPointerMenuOf(&window);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<VoiceVolumeSlider*>("voice volume"));
    // Closed and settled before the next gesture, so that a menu left over from this one cannot
    // satisfy the next check.
    menu->close();
    settle();

    // A long press: held past half a second.
    QTest::mousePress(row, Qt::LeftButton, {}, at);
    // This waits in real time with the event loop running; the fake clock is not advanced for it.
    QTest::qWait(650);
    QTest::mouseRelease(row, Qt::LeftButton, {}, at);
    settle();
    ASSERT_TRUE(openPointerMenuOf(&window));
    openPointerMenuOf(&window)->close();
    settle();

    click(row->findChild<QWidget*>("tune"));
    ASSERT_TRUE(openPointerMenuOf(&window));
    openPointerMenuOf(&window)->close();
    settle();

    // The own row opens no menu.
    QTest::mouseClick(screen->memberRow(1), Qt::RightButton, {}, at);
    // The previous menu is already closed, so one found here could only come from the own row.
    settle();
    EXPECT_FALSE(openPointerMenuOf(&window));
}

TEST_F(VoiceRoomScreenTest, TheGridShowsFourCamerasAndPutsTheFocusedStreamerFirst)
{
    // Dan is focused from the start, before the roster arrives.
    open(std::optional<std::int64_t>(4));
    joined({withCamera(voiceMember(1, "Anna", true)), withCamera(voiceMember(2, "Boris")),
            sharing(voiceMember(3, "Clara"), true), sharing(voiceMember(4, "Dan"), false),
            withCamera(voiceMember(5, "Eve")), withCamera(voiceMember(6, "Finn")), withCamera(voiceMember(7, "Gus"))});
    VoicePictureGrid* grid = screen->grid();
    ASSERT_TRUE(grid);
    // Dan comes first although his share has no picture yet, then Clara's share, then the cameras
    // in roster order. Shares take no place among the four cameras, so six tiles appear and Gus,
    // the fifth camera, is left out.
    EXPECT_EQ(grid->shown(), (std::vector<std::int64_t>{4, 3, 1, 2, 5, 6}));
    EXPECT_TRUE(grid->tile(4)->objectName().startsWith("waiting"));
    EXPECT_TRUE(grid->tile(3)->objectName().startsWith("tile"));
    EXPECT_FALSE(grid->tile(7));
    // 768 wide (the page less its margins), six pictures: two columns.
    EXPECT_EQ(grid->columns(), 2);
    // With 768 for the grid, each tile is (768 - 8) / 2 = 380 wide.
    EXPECT_EQ(grid->tile(4)->width(), (grid->width() - 8) / 2);
    // 380 * 9 / 16 is 213.75, and widget sizes are whole pixels, hence the tolerance of one.
    EXPECT_NEAR(grid->tile(4)->height(), grid->tile(4)->width() * 9.0 / 16.0, 1.0);

    // Nobody with a picture: the grid takes no space.
    joined({voiceMember(1, "Anna", true), voiceMember(2, "Boris")});
    // The grid object itself is gone, so callers must allow for a null grid().
    EXPECT_FALSE(screen->grid());
}

// Every state of the room's page, drawn as the window draws it, and the
// full-screen page with its fades: no painter is misused on the way.
TEST_F(VoiceRoomScreenTest, DrawingTheRoomInEveryStateMisusesNoPainter)
{
    // Created before the page opens, so that the first painting is covered too.
    PainterComplaints complaints;
    open();
    // repaint() paints at once instead of queuing an update, and grab() renders the window a
    // second time into a pixmap. Settling afterwards lets queued work run before the next state is
    // set.
    const auto draw = [&] {
        window.repaint();
        (void)window.grab();
        settle();
    };
    draw();  // not live: presence and Join
    model.status_ = VoiceRoomStatus::joining;
    model.room_ = room;
    model.notify();
    settle();
    draw();
    // One roster covers four cases: the own camera, a member without a picture, a share with its
    // picture and a share still waiting.
    joined({withCamera(voiceMember(1, "Anna", true)), voiceMember(2, "Boris"), sharing(voiceMember(3, "Clara"), true),
            sharing(voiceMember(4, "Dan"), false)});
    draw();
    click(screen->grid()->tile(1));
    ASSERT_TRUE(page());
    // Six steps of 60 ms draw the page at several moments over 360 ms, so that frames within the
    // fade are painted and not just its end.
    for (int step = 0; step < 6; ++step) {
        clock.advance(60);
        draw();
    }
    // Longer than the two seconds without movement after which the controls hide.
    clock.advance(3000);  // the controls fade out
    for (int step = 0; step < 6; ++step) {
        clock.advance(60);
        draw();
    }
    // On failure the collected messages are printed, which tells which painter call was at fault.
    EXPECT_TRUE(complaints.seen().isEmpty()) << complaints.seen().join("\n").toStdString();
}

TEST_F(VoiceRoomScreenTest, AnUnwatchedShareOffersWatchThenSpinsUntilThePictureArrives)
{
    open();
    // Own share with `hasVideo` false: sharing has begun but there is nothing to draw yet.
    VoiceRoomMember ownShare = sharing(voiceMember(1, "Anna", true), false);
    joined({ownShare, sharing(voiceMember(3, "Clara"), false)});
    VoicePictureGrid* grid = screen->grid();
    ASSERT_TRUE(grid);
    // The own share without its picture has no tile.
    EXPECT_EQ(grid->shown(), std::vector<std::int64_t>{3});
    QWidget* waiting = grid->tile(3);
    ASSERT_TRUE(waiting->findChild<QWidget*>("watch stream"));
    EXPECT_FALSE(waiting->findChild<QWidget*>("spinner"));
    // No full-screen page from a waiting tile.
    click(waiting, Qt::LeftButton, QPoint(10, 10));
    EXPECT_FALSE(page());
    EXPECT_TRUE(fullScreen.empty());

    click(waiting->findChild<QWidget*>("watch stream"));
    EXPECT_EQ(model.calls, QStringList{"watch 3"});
    // The tile is asked for again, as a member's tile may be another widget after a change of
    // state.
    EXPECT_TRUE(grid->tile(3)->findChild<QWidget*>("spinner"));
    EXPECT_FALSE(grid->tile(3)->findChild<QWidget*>("watch stream"));

    // The picture arrives: a tile with the stop-watching pill.
    model.members_[1].hasVideo = true;
    model.notify();
    settle();
    QWidget* tile = grid->tile(3);
    ASSERT_TRUE(tile->objectName().startsWith("tile"));
    auto* stop = tile->findChild<Pressable*>("stop watching");
    ASSERT_TRUE(stop);
    // 28 is the width of the compact pill without words, as on a narrow tile.
    EXPECT_GT(stop->width(), 28);  // with its words at this width
    click(stop);
    EXPECT_EQ(model.calls.last(), QStringLiteral("stop watching 3"));
}

TEST_F(VoiceRoomScreenTest, ANarrowWatchedTileShowsTheCompactPill)
{
    // A page of 420 leaves 388 for the grid after its margins, and (388 - 8) / 2 gives tiles of
    // 190.
    open(std::nullopt, {420, 900});
    joined({voiceMember(1, "Anna", true), sharing(voiceMember(2, "Boris"), true), sharing(voiceMember(3, "Clara"), true),
            withCamera(voiceMember(4, "Dan"))});
    // 388 wide, three pictures: two columns of 190.
    QWidget* tile = screen->grid()->tile(2);
    // Asserted first, so that a change in the layout shows up here and not as a puzzling pill
    // width below.
    ASSERT_LT(tile->width(), 240);
    auto* stop = tile->findChild<Pressable*>("stop watching");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->width(), 28);
    // The words no longer fit on the pill, so the tooltip carries them.
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Stop watching"));
    // A camera tile carries no pill.
    EXPECT_FALSE(screen->grid()->tile(4)->findChild<Pressable*>("stop watching"));
}

TEST_F(VoiceRoomScreenTest, OnlyTheOwnCameraIsMirroredInTheTileAndFullScreen)
{
    open();
    VoiceRoomMember myCamera = withCamera(voiceMember(1, "Anna", true));
    joined({myCamera, withCamera(voiceMember(2, "Boris"))});
    // Mirroring is published as a dynamic property, so the test needs no look at the pixels.
    EXPECT_TRUE(screen->grid()->tile(1)->property("mirrored").toBool());
    EXPECT_FALSE(screen->grid()->tile(2)->property("mirrored").toBool());
    click(screen->grid()->tile(1));
    ASSERT_TRUE(page());
    EXPECT_TRUE(page()->property("mirrored").toBool());
    // The page covers the window, so it is closed before the grid is checked again.
    page()->pop();
    settle();

    // The own screen share is not mirrored.
    VoiceRoomMember myShare = sharing(voiceMember(1, "Anna", true), true);
    // The camera is on as well, but the tile shows the shared screen. Mirroring must follow the
    // picture shown and not the camera flag, or text on the shared screen would read backwards.
    myShare.cameraOn = true;
    joined({myShare});
    EXPECT_FALSE(screen->grid()->tile(1)->property("mirrored").toBool());
}

TEST_F(VoiceRoomScreenTest, TheControlsFollowTheRoomsState)
{
    open();
    joined({voiceMember(1, "Anna", true)});
    EXPECT_EQ(controlNames(), (QStringList{"mic", "camera", "screen", "leave"}));
    EXPECT_EQ(control("mic")->property("label").toString(), QStringLiteral("Mute"));
    EXPECT_EQ(control("mic")->property("tone").toInt(), 0);  // lit

    // Each row states just how it differs from the baseline set in the loop: which controls are
    // then shown, in order, and which of those are inactive.
    const struct {
        const char* what;
        std::function<void()> set;
        QStringList shown;
        QStringList disabled;
    } cases[] = {
        {"in the background", [this] { model.canPublishVideo_ = model.canPublishScreen_ = false; },
         {"mic", "camera", "screen", "leave"}, {"camera", "screen"}},
        {"a change under way", [this] { model.videoBusy_ = true; }, {"mic", "camera", "screen", "leave"},
         {"camera", "screen"}},
        {"sharing in the background", [this] {
             // The screen button stays active although publishing is not possible, because while
             // sharing it stops the share.
             model.screenOn_ = true;
             model.canPublishScreen_ = false;
         },
         {"mic", "camera", "screen", "quality", "leave"}, {}},
        {"sharing with sound, muted", [this] {
             // The microphone is inactive because its mute change is still under way, not because
             // it is muted.
             model.screenOn_ = model.hasScreenAudio_ = model.muted_ = model.muteBusy_ = true;
         },
         {"mic", "camera", "screen", "quality", "screen sound", "leave"}, {"mic"}},
        {"nothing allowed", [this] { model.videoAllowed_ = model.screenAllowed_ = false; }, {"mic", "leave"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One model serves all rows, so every flag a row may touch is put back first; otherwise
        // one case would leak into the next.
        model.canPublishVideo_ = model.canPublishScreen_ = model.videoAllowed_ = model.screenAllowed_ = true;
        model.videoBusy_ = model.screenOn_ = model.hasScreenAudio_ = model.muted_ = model.muteBusy_ = false;
        c.set();
        model.notify();
        settle();
        EXPECT_EQ(controlNames(), c.shown);
        for (const QString& name : c.shown)
            EXPECT_EQ(control(name)->isActive(), !c.disabled.contains(name)) << name.toStdString();
    }
    // Sharing: Stop, the quality's label, and the stream sound lit unless muted.
    model.videoAllowed_ = model.screenAllowed_ = true;
    model.screenOn_ = model.hasScreenAudio_ = model.muted_ = true;
    model.quality = ScreenShareQuality::fullHd;
    model.notify();
    settle();
    EXPECT_EQ(control("screen")->property("label").toString(), QStringLiteral("Stop"));
    EXPECT_EQ(control("quality")->property("label").toString(), QStringLiteral("1080p / 60"));
    // Tone 0 is lit. The stream's sound has its own mute, so it stays lit while the microphone is
    // muted.
    EXPECT_EQ(control("screen sound")->property("tone").toInt(), 0);
    EXPECT_EQ(control("mic")->property("label").toString(), QStringLiteral("Unmute"));
    EXPECT_EQ(control("mic")->property("tone").toInt(), 1);  // idle
    EXPECT_EQ(control("leave")->property("tone").toInt(), 2);  // danger

    click(control("leave"));
    EXPECT_EQ(model.calls.last(), QStringLiteral("leave"));
    // Leaving keeps the page, with Join again.
    EXPECT_TRUE(control("join"));
}

TEST_F(VoiceRoomScreenTest, OtherMembersPicturesReportTheirDrawnSizeInDevicePixels)
{
    open();
    joined({withCamera(voiceMember(1, "Anna", true)), withCamera(voiceMember(2, "Boris"))});
    settle();
    auto* view = screen->grid()->tile(2)->findChild<CallVideoView*>("picture");
    ASSERT_TRUE(view);
    // Reports are keyed by member and view, so two views of the same member's picture would keep
    // separate entries.
    const auto key = std::make_pair(std::int64_t(2), static_cast<const void*>(view));
    ASSERT_TRUE(model.reports.count(key));
    const double ratio = view->devicePixelRatioF();
    // Widget sizes are in logical pixels. With a ratio of 2, for example, a view of 380 by 214
    // reports 760 by 428.
    EXPECT_EQ(model.reports[key], QSize(qRound(view->width() * ratio), qRound(view->height() * ratio)));
    // Member 1 is the own one; its picture is drawn in the grid but must not appear among the
    // reports.
    for (const auto& [k, size] : model.reports)
        EXPECT_NE(k.first, 1) << "the own picture reports nothing";
    // The picture goes: its view reports none.
    joined({withCamera(voiceMember(1, "Anna", true)), voiceMember(2, "Boris")});
    // The view may be deleted by now, so its pointer serves purely as a key and is not
    // dereferenced. An empty value means that no size is wanted any more.
    EXPECT_FALSE(model.reports[key].has_value());
}

TEST_F(VoiceRoomScreenTest, TheFullScreenPageHidesItsControlsButNotWhileHeld)
{
    open();
    joined({voiceMember(1, "Anna", true), withCamera(voiceMember(2, "Boris"))});
    click(screen->grid()->tile(2));
    ASSERT_TRUE(page());
    // Opening the page makes exactly one request for full screen.
    EXPECT_EQ(fullScreen, std::vector<bool>{true});
    EXPECT_EQ(page()->geometry(), window.rect());
    EXPECT_TRUE(page()->controlsVisible());
    // The controls: name, mic, the voice slider, leave and exit.
    QWidget* bar = page()->controlsBar();
    // The picture is a camera, so there is a voice slider but nothing to stop watching.
    EXPECT_TRUE(bar->findChild<QWidget*>("mic"));
    EXPECT_TRUE(bar->findChild<VoiceVolumeSlider*>("voice volume"));
    EXPECT_FALSE(bar->findChild<QWidget*>("stop watching"));
    EXPECT_TRUE(bar->findChild<QWidget*>("leave"));
    EXPECT_TRUE(bar->findChild<QWidget*>("exit full screen"));

    // The page itself receives the mouse events, so this pointer stays valid until the page closes
    // at the end.
    QWidget* picture = page();
    // The move starts a fresh countdown, from which the two seconds below are measured.
    QTest::mouseMove(picture, QPoint(100, 100));
    settle();
    // 1999 ms and then one more pin the limit at exactly 2000 ms.
    clock.advance(1999);
    EXPECT_TRUE(page()->controlsVisible());
    clock.advance(1);
    EXPECT_FALSE(page()->controlsVisible());
    EXPECT_EQ(page()->cursor().shape(), Qt::BlankCursor);

    // A mouse click on hidden controls does not bring them back; moving does.
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(100, 100));
    settle();
    EXPECT_FALSE(page()->controlsVisible());
    QTest::mouseMove(picture, QPoint(110, 100));
    QTest::mouseMove(picture, QPoint(130, 120));
    settle();
    EXPECT_TRUE(page()->controlsVisible());

    // Held: they stay past 2 s; released: they hide 2 s later.
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(130, 120));
    // Well past the limit, so only the held button can be keeping the controls up.
    clock.advance(5000);
    EXPECT_TRUE(page()->controlsVisible());
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(130, 120));
    // The countdown begins anew at the release; the five seconds spent holding do not count
    // towards it.
    clock.advance(1999);
    EXPECT_TRUE(page()->controlsVisible());
    clock.advance(1);
    EXPECT_FALSE(page()->controlsVisible());

    // Exit closes the page and leaves full screen.
    QTest::mouseMove(picture, QPoint(140, 130));
    settle();
    click(page()->controlsBar()->findChild<QWidget*>("exit full screen"));
    EXPECT_FALSE(page());
    EXPECT_EQ(fullScreen, (std::vector<bool>{true, false}));
}

TEST_F(VoiceRoomScreenTest, StoppingWatchingFromFullScreenClosesThePageOnce)
{
    open();
    joined({voiceMember(1, "Anna", true), sharing(voiceMember(3, "Clara"), true)});
    click(screen->grid()->tile(3));
    ASSERT_TRUE(page());
    QWidget* bar = page()->controlsBar();
    // A share has a slider for its stream, where the camera page has one for the voice.
    EXPECT_TRUE(bar->findChild<VoiceVolumeSlider*>("stream volume"));
    click(bar->findChild<QWidget*>("stop watching"));
    EXPECT_EQ(model.calls.last(), QStringLiteral("stop watching 3"));
    EXPECT_FALSE(page());
    // Stopping ends the picture and closes the page, and the two together must send a single
    // request to leave full screen.
    EXPECT_EQ(fullScreen, (std::vector<bool>{true, false}));
    // The grid is back to the waiting tile.
    EXPECT_TRUE(screen->grid()->tile(3)->objectName().startsWith("waiting"));

    // A member who leaves takes the page down too, with one request.
    model.members_[1].hasVideo = true;
    model.notify();
    settle();
    click(screen->grid()->tile(3));
    ASSERT_TRUE(page());
    // Clara is the last entry, so this removes her and leaves Anna.
    model.members_.pop_back();
    model.notify();
    // A second notification before anything settles finds the page already on its way out; it must
    // not send another request.
    model.notify();
    settle();
    EXPECT_FALSE(page());
    // Two openings and two closings, strictly alternating; a repeated `false` would show up here.
    EXPECT_EQ(fullScreen, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace kestu::tests
