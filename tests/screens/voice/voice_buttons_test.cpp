// The shared voice-room pieces: the own row, the stream operations and their
// toasts, the dock and the volume menu and slider.
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/call/screen_picker.h"
#include "app/screens/shell/island_dock.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/screens/voice/voice_grid.h"
#include "app/screens/voice/voice_room_model.h"
#include "tests/screens/voice/voice_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_screen_sources.h"

namespace kestu::tests {
namespace {

// The tests drive the voice widgets and coroutines against a scripted room model and compare what
// is shown, the toasts and the model's log of calls. A test writes the model's fields directly,
// calls notify() and lets the event loop settle before it looks at a widget that already exists.
// Operations that wait for an answer run as futures, so a test can act while they are pending and
// then check that they end. The fixture also swaps the global list of screen sources for a
// scripted one, which must be put back after each test.
class VoiceButtonsTest : public VoiceWindowFixture {
protected:
    void SetUp() override
    {
        VoiceWindowFixture::SetUp();
        // The factory captures its own shared pointer to the script, so sources a test adds later
        // still appear in the picker, and the script lives as long as the factory does.
        screenSourceListers() = [script = sources] { return std::make_unique<FakeScreenSources>(script); };
        sources->sources = {platform::ScreenSource{QStringLiteral("screen:0"), QStringLiteral("eDP-1"),
                                                   platform::ScreenSourceKind::screen}};
    }
    void TearDown() override
    {
        // The factory is global and would otherwise carry this test's script into the next one.
        screenSourceListers() = nullptr;
        VoiceWindowFixture::TearDown();
    }
    // Runs an operation to its end, choosing `source` in the picker when it opens.
    void run(QCoro::Task<void> task, std::optional<QString> source = std::nullopt)
    {
        // The task is kept as a future because it may stop at the picker, which needs input from
        // here before the task can finish. Without a sheet the block below is skipped, so the same
        // helper serves operations that never ask for a source.
        auto running = futureOf(std::move(task));
        settle();
        if (auto* sheet = window.findChild<ScreenSourceSheet*>()) {
            clock.advance(1);
            settle();
            if (source)
                click(sheet->tile(*source));
            else
                QTest::keyClick(sheet, Qt::Key_Escape);
            settle();
        }
        // A failed assertion here returns from this helper only; the calling test goes on with its
        // next line.
        ASSERT_TRUE(settles(running));
    }

    std::shared_ptr<FakeScreenSourceScript> sources = std::make_shared<FakeScreenSourceScript>();
};

TEST_F(VoiceButtonsTest, TheOwnRowShowsWhatTheRoomAllows)
{
    joined({voiceMember(1, "Anna", true)});
    auto* row = new MyVoiceRowButtons(model, 20, &window);
    // Each case gives the flags to change and the button names expected afterwards, in their order
    // in the row.
    const struct {
        const char* what;
        std::function<void()> set;
        QStringList shown;
    } cases[] = {
        {"plain", [] {}, {"camera", "screen", "deafen", "leave"}},
        {"a change under way", [this] { model.videoBusy_ = model.screenOn_ = model.cameraOn_ = true; },
         {"deafen", "leave"}},
        {"background, camera on", [this] {
             // The camera can't be started from the background, but one that is already on keeps
             // its button so that it can be turned off.
             model.canPublishVideo_ = model.canPublishScreen_ = false;
             model.cameraOn_ = true;
         },
         {"camera", "deafen", "leave"}},
        {"background, camera off", [this] { model.canPublishVideo_ = model.canPublishScreen_ = false; },
         {"deafen", "leave"}},
        {"sharing with sound", [this] { model.screenOn_ = model.hasScreenAudio_ = true; },
         {"camera", "screen", "quality", "screen sound", "deafen", "leave"}},
        {"video off in the room", [this] { model.videoAllowed_ = model.screenAllowed_ = false; }, {"deafen", "leave"}},
    };
    // The flags are put back to the same start before each case, so no case depends on the one
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.canPublishVideo_ = model.canPublishScreen_ = model.videoAllowed_ = model.screenAllowed_ = true;
        model.videoBusy_ = model.screenOn_ = model.cameraOn_ = model.hasScreenAudio_ = false;
        c.set();
        // Fields written directly tell nobody, so the row learns of them only through notify().
        model.notify();
        settle();
        EXPECT_EQ(row->shown(), c.shown);
        for (const QString& name : row->shown())
            EXPECT_TRUE(row->button(name)->isActive()) << name.toStdString();
    }
    // Tooltips while sharing at 1080p.
    model.videoAllowed_ = model.screenAllowed_ = true;
    // The last case took video and screen away from the room; both are allowed again above, or
    // there would be no share button to read a tooltip from.
    model.screenOn_ = true;
    model.quality = ScreenShareQuality::fullHd;
    model.deafened_ = true;
    model.notify();
    settle();
    // The share button keeps its words while sharing.
    EXPECT_EQ(row->button("screen")->toolTip(), appStrings().voiceShareScreen());
    EXPECT_EQ(row->button("quality")->toolTip(), QStringLiteral("Stream quality · 1080p / 60"));
    EXPECT_EQ(row->button("deafen")->toolTip(), QStringLiteral("Turn the sound back on"));
    // While the sound is off the button takes the skin's danger colour as well as the opposite
    // tooltip.
    EXPECT_EQ(row->button("deafen")->color(), skinOf(row).danger);
    // The model is deafened at this point, so one click turns the sound on again and the tooltip
    // goes back to offering the opposite.
    click(row->button("deafen"));
    EXPECT_EQ(model.calls.last(), QStringLiteral("deafen"));
    EXPECT_EQ(row->button("deafen")->toolTip(), QStringLiteral("Turn the sound off for me"));
}

// The model changes on every word spoken; the own row stays as it is then and
// is made again only when what it shows changes.
TEST_F(VoiceButtonsTest, TheOwnRowKeepsItsButtonsWhileSomeoneSpeaks)
{
    joined({voiceMember(1, "Anna", true), voiceMember(2, "Ben")});
    auto* row = new MyVoiceRowButtons(model, 20, &window);
    settle();
    // A QPointer turns null when its button is deleted, so the checks below can tell a kept button
    // from a new one under the same name.
    QPointer<VoiceIconButton> leave = row->button("leave");
    QPointer<VoiceIconButton> deafen = row->button("deafen");
    for (int i = 0; i < 3; ++i) {
        // The flag flips on every pass, so each notify() carries a real change that the row must
        // ignore.
        model.members_[1].speaking = !model.members_[1].speaking;
        model.notify();
        settle();
    }
    EXPECT_TRUE(leave && leave->isVisibleTo(row) && leave == row->button("leave"));
    EXPECT_TRUE(deafen && deafen->isVisibleTo(row) && deafen == row->button("deafen"));
    const QStringList shown = row->shown();
    // Deafening changes how a button looks but not which buttons are shown, so the list stays
    // equal while the tooltip and colour change.
    model.deafened_ = true;
    model.notify();
    settle();
    EXPECT_EQ(row->shown(), shown);
    EXPECT_EQ(row->button("deafen")->toolTip(), QStringLiteral("Turn the sound back on"));
    EXPECT_EQ(row->button("deafen")->color(), skinOf(row).danger);
}

TEST_F(VoiceButtonsTest, TheCameraStartsOnlyWhenTheLoadGuardAgrees)
{
    joined({voiceMember(1, "Anna", true)});
    QPointer<QWidget> context(&window);
    // An answer that is set means a refusal, whatever its text: the screen test uses other words
    // and gets the same toast. A reset answer means yes.
    model.askAnswer = QStringLiteral("busy");
    run(toggleCamera(context, model));
    // The log ends at the question, so a refusal never reaches the camera.
    EXPECT_EQ(model.calls, QStringList{"ask camera"});
    EXPECT_FALSE(model.cameraOn_);
    EXPECT_EQ(toast(), QStringLiteral("The server is at capacity right now, so a new stream can't start. Sorry — please "
                                      "try again a little later."));
    model.askAnswer.reset();
    run(toggleCamera(context, model));
    EXPECT_TRUE(model.cameraOn_);
    // Turning off asks nobody.
    run(toggleCamera(context, model));
    // Two presses asked to start, the refused one and the allowed one. The third press adds
    // "camera off" with no question before it.
    EXPECT_EQ(model.calls, (QStringList{"ask camera", "ask camera", "camera on", "camera off"}));
}

// No camera on the machine: the press says so, and the room goes on.
TEST_F(VoiceButtonsTest, ACameraThatCannotOpenIsSaidAndTheRoomGoesOn)
{
    joined({voiceMember(1, "Anna", true)});
    QPointer<QWidget> context(&window);
    model.noCamera = true;
    run(toggleCamera(context, model));
    // The guard agrees and the camera is really tried; the failure comes after that, so both
    // entries are in the log.
    EXPECT_EQ(model.calls, (QStringList{"ask camera", "camera on"}));
    EXPECT_FALSE(model.cameraOn_);
    EXPECT_EQ(model.status(), VoiceRoomStatus::joined);
    EXPECT_EQ(toast(), appStrings().composeCameraError());
}

TEST_F(VoiceButtonsTest, TheScreenSourceIsPickedBeforeTheGuardIsAsked)
{
    joined({voiceMember(1, "Anna", true)});
    QPointer<QWidget> context(&window);
    // Nothing picked: nothing asked, no toast.
    run(toggleScreenShare(context, model));
    EXPECT_TRUE(model.calls.isEmpty());
    EXPECT_EQ(toast(), QString());
    // Picked, then refused: the busy toast and no share.
    model.askAnswer = QStringLiteral("any reason at all");
    run(toggleScreenShare(context, model), QStringLiteral("screen:0"));
    // A single entry also shows that the dismissed picker before it left nothing in the log.
    EXPECT_EQ(model.calls, QStringList{"ask screen"});
    EXPECT_FALSE(model.screenOn_);
    EXPECT_TRUE(toast().startsWith(QStringLiteral("The server is at capacity")));
    // Picked and allowed: shares that source.
    model.askAnswer.reset();
    run(toggleScreenShare(context, model), QStringLiteral("screen:0"));
    EXPECT_EQ(model.calls.last(), QStringLiteral("screen on screen:0"));
    // No source is given, so a picker opening here would be escaped and the log would still end
    // with "screen on screen:0".
    run(toggleScreenShare(context, model));
    EXPECT_EQ(model.calls.last(), QStringLiteral("screen off"));
}

TEST_F(VoiceButtonsTest, RightToLeftThePickersFirstSourceLeadsOnTheRight)
{
    // The second screen is added after SetUp and still reaches the picker, because the factory
    // shares this script.
    sources->sources.push_back(platform::ScreenSource{QStringLiteral("screen:1"), QStringLiteral("HDMI-1"),
                                                      platform::ScreenSourceKind::screen});
    window.setLayoutDirection(Qt::RightToLeft);
    // The picker waits for a choice, so its task stays pending while the tiles are measured and
    // ends with the Escape below.
    auto picking = futureOf(pickScreenSource(&window));
    settle();
    auto* sheet = window.findChild<ScreenSourceSheet*>();
    ASSERT_NE(sheet, nullptr);
    clock.advance(1);
    settle();
    QWidget* first = sheet->tile(QStringLiteral("screen:0"));
    QWidget* second = sheet->tile(QStringLiteral("screen:1"));
    ASSERT_TRUE(first && second);
    // Comparing x says something about reading order only if both tiles are in the same row.
    EXPECT_EQ(first->y(), second->y());
    EXPECT_GT(first->x(), second->x());
    // The open sheet must mirror its tiles as soon as the direction changes; nothing settles
    // before the next check.
    window.setLayoutDirection(Qt::LeftToRight);
    EXPECT_LT(first->x(), second->x());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    ASSERT_TRUE(settles(picking));
}

TEST_F(VoiceButtonsTest, AWatchRefusalSaysWhy)
{
    joined({voiceMember(1, "Anna", true)});
    // Having too many viewers has its own text, while the other two reasons share the general one.
    const struct {
        const char* reason;
        const char* text;
    } cases[] = {{"viewers", "This stream already has 5 viewers."},
                 {"unavailable", "This stream is unavailable."},
                 {"not sharing", "This stream is unavailable."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        model.watchAnswer = QString::fromUtf8(c.reason);
        run(watchVoiceStream(QPointer<QWidget>(&window), model, 3));
        EXPECT_EQ(toast(), QString::fromUtf8(c.text));
        EXPECT_TRUE(model.watching.empty());
    }
    // A context gone by the answer: no toast.
    appMessenger()->hideCurrentSnackBar();
    // This widget is made only to be deleted while the watch is still pending.
    auto* gone = new QWidget(&window);
    QPointer<QWidget> context(gone);
    // The answer is held back for 100 ms of the test clock, which leaves time to delete the
    // context first.
    model.watchDelayMs = 100;
    auto watching = futureOf(watchVoiceStream(context, model, 3));
    // The refusal from the last case is still set, so a toast would be due if the context were
    // alive. The QPointer is null by the time the answer comes, and nothing is shown.
    delete gone;
    clock.advance(100);
    ASSERT_TRUE(settles(watching));
    EXPECT_FALSE(appMessenger()->isShowing());
}

TEST_F(VoiceButtonsTest, TheDockTakesANewLanguageAndKeepsItsFocusWithoutARing)
{
    model.status_ = VoiceRoomStatus::joined;
    // A room without a title makes the dock show its fallback words, which are translated, so a
    // change of language can be seen in the label.
    model.room_ = voiceRoom(7, QString());
    model.members_ = {voiceMember(1, "Anna", true), voiceMember(2, "B")};
    auto* dock = new VoiceDock(model, false, false, [] {}, &window);
    settle();
    ASSERT_TRUE(dock->dock());
    EXPECT_EQ(dock->label(), QStringLiteral("Voice · tap to return"));
    // A widget has the keyboard focus only in the active window, so the window is activated before
    // the focus is set.
    window.activateWindow();
    auto* held = dock->dock()->findChild<Pressable*>();
    ASSERT_TRUE(held);
    // The focus is given for a reason other than the keyboard, so no ring is due before the change
    // of language or after it.
    held->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(held->hasFocus());

    setLocale(Locale::parse(QStringLiteral("de")));
    settle();
    const QString german = lookupAppLocalizations(Locale::parse(QStringLiteral("de"))).voiceDockReturn();
    // If both languages had the same words, the label check below would pass without any change.
    EXPECT_NE(german, QStringLiteral("Voice · tap to return"));
    EXPECT_EQ(dock->label(), german);
    // The focus stays in the pill built anew, and no control shows the
    // keyboard's ring for it.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(dock->isAncestorOf(focused));
    for (Pressable* control : window.findChildren<Pressable*>())
        EXPECT_FALSE(control->isFocusShown()) << control->objectName().toStdString();

    // The locale is global, so the choice is cleared here, and the dock must follow that change
    // too.
    setLocale(std::nullopt);
    settle();
    EXPECT_EQ(dock->label(), QStringLiteral("Voice · tap to return"));
}

TEST_F(VoiceButtonsTest, TheDockSaysWhereTheUserIs)
{
    auto* dock = new VoiceDock(model, false, false, [] {}, &window);
    EXPECT_FALSE(dock->dock());
    // Outside a room the dock has no pill and asks for no space.
    EXPECT_EQ(dock->sizeHint(), QSize(0, 0));

    model.status_ = VoiceRoomStatus::joining;
    model.room_ = room;
    model.members_ = {voiceMember(1, "Anna", true), voiceMember(2, "B"), voiceMember(3, "C")};
    model.notify();
    settle();
    ASSERT_TRUE(dock->dock());
    // While joining, the label says so even though the room has a title, and no count is given
    // although three members are listed.
    EXPECT_EQ(dock->label(), QStringLiteral("Connecting…"));
    EXPECT_EQ(dock->dock()->sizeHint().height(), 50);
    EXPECT_FALSE(dock->count());

    model.status_ = VoiceRoomStatus::joined;
    model.members_.push_back(voiceMember(4, "D"));
    model.notify();
    settle();
    EXPECT_EQ(dock->label(), QStringLiteral("Lounge"));
    EXPECT_EQ(dock->count(), 4);
    ASSERT_TRUE(dock->findChild<QLabel*>("count"));
    EXPECT_EQ(dock->findChild<QLabel*>("count")->text(), QStringLiteral("4"));

    model.room_ = voiceRoom(7, QString());
    model.notify();
    settle();
    EXPECT_EQ(dock->label(), QStringLiteral("Voice · tap to return"));

    // Compact: 40 high, with or without its label.
    auto* compact = new VoiceDock(model, true, false, [] {}, &window);
    // The model is already joined when this dock is made, so it has its pill at once, without a
    // notify().
    EXPECT_EQ(compact->dock()->sizeHint().height(), 40);
    EXPECT_FALSE(compact->label());
    auto* worded = new VoiceDock(model, true, true, [] {}, &window);
    EXPECT_EQ(worded->label(), QStringLiteral("Voice · tap to return"));

    // The microphone: disabled while a mute change runs.
    model.muteBusy_ = true;
    model.notify();
    settle();
    auto* mic = dock->findChild<IslandButton*>("mic");
    ASSERT_TRUE(mic);
    // A disabled microphone has no pressable at all, so this is null and can't be clicked.
    EXPECT_FALSE(mic->pressable());
    EXPECT_EQ(mic->options().icon.code, VoiceIcons::mic.code);
    model.muteBusy_ = false;
    model.muted_ = true;
    model.notify();
    settle();
    // The button is looked up again because a change in the model may build the pill anew, and the
    // old pointer might then be dead.
    mic = dock->findChild<IslandButton*>("mic");
    ASSERT_TRUE(mic && mic->pressable());
    EXPECT_EQ(mic->options().icon.code, VoiceIcons::micOff.code);
    EXPECT_EQ(mic->options().tooltip, QStringLiteral("Unmute"));
    click(mic->pressable());
    EXPECT_EQ(model.calls.last(), QStringLiteral("mute"));

    model.status_ = VoiceRoomStatus::idle;
    model.notify();
    settle();
    EXPECT_FALSE(dock->dock());
}

TEST_F(VoiceButtonsTest, TheSliderToggleAndSilence)
{
    joined({voiceMember(1, "Anna", true), voiceMember(2, "Boris")});
    auto* slider = new VoiceVolumeSlider(model, 2, false, false, &window);
    slider->show();
    EXPECT_EQ(slider->percentText(), QStringLiteral("100%"));
    // The slider has 40 steps of 5 %, so its end stands for 200 %.
    EXPECT_EQ(slider->slider()->maximum(), 40);

    // The toggle has two results: from 0 it goes to 1.0, and from either other volume it goes to
    // 0. A volume of 1.5 isn't remembered.
    const struct {
        double from;
        double after;
    } toggles[] = {{0, 1.0}, {1.5, 0}, {1.0, 0}};
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.from);
        await(model.setVolume(2, t.from));
        settle();
        click(slider->toggle());
        EXPECT_DOUBLE_EQ(model.volumeOf(2), t.after);
        EXPECT_EQ(slider->percentText(), voicePercent(t.after));
    }

    // A silenced member reads 0 %; moving the slider sets the volume and
    // lifts the silence. Setting 0 silences nobody.
    await(model.setVolume(2, 0.8));
    // The silence is written directly, so it leaves nothing in the log, and the stored 0.8 stays
    // behind the 0 % that is shown.
    model.silenced = {2};
    model.notify();
    settle();
    EXPECT_EQ(slider->percentText(), QStringLiteral("0%"));
    EXPECT_EQ(slider->slider()->value(), 0);
    // Step 6 is 6 × 5 % = 30 %, a volume of 0.3.
    slider->slider()->setValue(6);
    settle();
    EXPECT_DOUBLE_EQ(model.volumeOf(2), 0.3);
    EXPECT_TRUE(model.silenced.empty());
    EXPECT_EQ(slider->percentText(), QStringLiteral("30%"));
    slider->slider()->setValue(0);
    settle();
    EXPECT_TRUE(model.silenced.empty());
    // The one entry comes from lifting the silence; moving to 0 afterwards must not add another.
    EXPECT_EQ(model.calls.filter(QStringLiteral("silence")).size(), 1);

    // The stream slider sets the screen sound.
    auto* stream = new VoiceVolumeSlider(model, 2, true, true, &window);
    stream->slider()->setValue(30);
    settle();
    EXPECT_DOUBLE_EQ(model.streamVolumeOf(2), 1.5);
    // The voice is still at 0 from the last move of the first slider. Step 30 set 1.5 on the
    // stream alone, so the two volumes are kept apart.
    EXPECT_DOUBLE_EQ(model.volumeOf(2), 0);
    EXPECT_EQ(stream->toggle()->color(), QColor(Qt::white));
}

TEST_F(VoiceButtonsTest, TheVolumeMenuGrowsTheStreamSliderWhenTheMemberStartsSharing)
{
    joined({voiceMember(1, "Anna", true), voiceMember(2, "Boris")});
    // The call ends when the menu closes, so it is held as a future while the open menu is
    // inspected.
    auto showing = futureOf(showVoiceVolume(QPointer<QWidget>(&window), model, 2, QPointF(100, 100)));
    settle();
    PointerMenu* menu = openPointerMenuOf(&window);
    ASSERT_TRUE(menu);
    // The labels are read afresh on every call. Hidden ones are skipped, so a label that exists
    // but isn't shown doesn't count.
    const auto labels = [menu] {
        QStringList texts;
        for (auto* l : menu->findChildren<QLabel*>("label"))
            if (!l->isHidden())
                texts << l->text();
        return texts;
    };
    EXPECT_EQ(labels(), QStringList{"Boris · Volume"});
    EXPECT_FALSE(menu->findChild<VoiceVolumeSlider*>("stream volume"));
    // Index 1 is Boris, the member whose menu is open.
    model.members_[1].screenOn = true;
    model.notify();
    settle();
    // With two sliders the title has to say which sound it means, so "Volume" becomes "Voice" and
    // the second slider gets its own label.
    EXPECT_EQ(labels(), (QStringList{"Boris · Voice", "Stream"}));
    EXPECT_TRUE(menu->findChild<VoiceVolumeSlider*>("stream volume"));
    menu->close();
    ASSERT_TRUE(settles(showing));
}

}  // namespace
}  // namespace kestu::tests
