// The studio's small pieces offscreen: the post targets and the target
// sheet against the fake server, the post tray's tiles, and the audio
// preview's one player.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/feed/publish_post.h"
#include "app/l10n/app_localizations.h"
#include "app/playback/mpv_player.h"
#include "app/studio/post_draft.h"
#include "app/studio/post_tray.h"
#include "app/studio/studio_audio_preview.h"
#include "app/studio/studio_target_sheet.h"
#include "kestu_profile.pb.h"
#include "tests/support/pictures.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

// The role and the kind decide whether a chat becomes a post target, so tests vary these two and
// mostly leave the kind at "channel".
ChatSummary channelRow(std::uint64_t id, const char* title, const char* role, const char* kind = "channel")
{
    ChatSummary row;
    row.mutable_chat()->set_id(id);
    row.mutable_chat()->set_title(title);
    row.mutable_chat()->set_kind(kind);
    row.set_my_role(role);
    return row;
}

// Gives the target tests a signed-in user, a window to hold the sheet, and short ways to answer
// the two requests the sheet depends on: the chat list and the profile.
class StudioTargetsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        window.resize(420, 860);
        window.show();
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    void serveChats(std::vector<ChatSummary> rows)
    {
        // The rows are captured by value because the handler runs later, when a request arrives
        // and this function has long returned.
        server.on(Envelope::kListChatsRequest, [rows](const Envelope&) {
            Envelope reply;
            for (const auto& row : rows)
                *reply.mutable_chat_list_response()->add_chats() = row;
            return std::optional<Envelope>(reply);
        });
    }
    void serveSections(std::vector<std::pair<const char*, const char*>> sections)
    {
        // Copying the vector copies only the pointers to the titles and ids. Pass string literals,
        // or text that outlives the handler.
        server.on(Envelope::kProfileRequest, [this, sections](const Envelope&) {
            Envelope reply;
            auto* page = reply.mutable_profile_response();
            page->set_found(true);
            page->mutable_profile()->set_id(anna.id());
            for (const auto& [id, title] : sections) {
                auto* section = page->mutable_profile()->mutable_content()->add_sections();
                section->set_id(id);
                section->set_title(title);
            }
            return std::optional<Envelope>(reply);
        });
    }
    PostTarget wall() const { return {QStringLiteral("user"), 101, QStringLiteral("Wall"), QString()}; }

    QWidget window;
};

// Of the four chats two qualify: an author and a redactor may write in their channels. The reader
// may not, and the group is left out although the user is an author there. With the user's own
// profile first, that makes three targets.
TEST_F(StudioTargetsTest, ChannelsWhereTheUserWritesBecomeTargets)
{
    serveChats({channelRow(123, "", "author"), channelRow(5, "Readers", "reader"), channelRow(6, "Desk", "redactor"),
                channelRow(7, "A group", "author", "group")});
    const auto targets = await(loadPostTargets(appStrings()));
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].label, QStringLiteral("My profile"));
    EXPECT_EQ(targets[1].id, 123u);
    // Chat 123 was served with an empty title, so its label is built from the id.
    EXPECT_EQ(targets[1].label, QStringLiteral("Channel 123"));
    EXPECT_EQ(targets[2].id, 6u);
    // The label is no part of a target's identity.
    EXPECT_EQ(targets[1], (PostTarget{QStringLiteral("channel"), 123, QStringLiteral("other"), QString()}));
    // Equal targets must hash alike or a hashed container would keep both. The hash therefore has
    // to ignore the label just as the comparison does.
    EXPECT_EQ(qHash(targets[1]), qHash(PostTarget{QStringLiteral("channel"), 123, QStringLiteral("x"), QString()}));
    // A refused chat list is no error for the caller: the profile target remains on its own.
    server.refuse(Envelope::kListChatsRequest, QStringLiteral("busy"));
    EXPECT_EQ(await(loadPostTargets(appStrings())).size(), 1u);
}

TEST_F(StudioTargetsTest, TheSheetListsEachTargetOnceAfterBothLoads)
{
    // The same channel the server lists as "News channel". Kind, id and section match and only the
    // label differs, so the sheet must show one row for the two.
    const PostTarget news{QStringLiteral("channel"), 9, QStringLiteral("News"), QString()};
    struct Case {
        const char* name;
        bool sections;
        bool channels;
        std::vector<QString> labels;
    };
    // The third row shows where the labels come from. With the channel list refused, the channel
    // keeps the "News" it was passed in with; in the other two rows the served title replaces it.
    // A failed profile costs only the "Trips" section.
    const Case cases[] = {
        {"both", true, true, {QStringLiteral("Wall"), QStringLiteral("Trips"), QStringLiteral("News channel")}},
        {"profile failed", false, true, {QStringLiteral("Wall"), QStringLiteral("News channel")}},
        {"channels failed", true, false, {QStringLiteral("Wall"), QStringLiteral("Trips"), QStringLiteral("News")}},
    };
    for (const Case& c : cases) {
        // Removes the previous round's answers, so that a refusal in this round is not met by an
        // older handler.
        server.clearHandlers();
        if (c.sections)
            serveSections({{"trips", "Trips"}});
        else
            server.refuse(Envelope::kProfileRequest, QStringLiteral("not now"));
        if (c.channels)
            serveChats({channelRow(9, "News channel", "author")});
        else
            server.refuse(Envelope::kListChatsRequest, QStringLiteral("not now"));
        // The sheet is looked up with no wait in between, so it must be in the window and still
        // loading by the time this call returns.
        auto chosen = futureOf(chooseStudioTarget(&window, news, wall()));
        auto* sheet = window.findChild<StudioTargetSheet*>(QStringLiteral("studioTargetSheet"));
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_TRUE(sheet->loading()) << c.name;
        // The rows are compared only after loading has ended. Before that, one of the two answers
        // could still be missing.
        ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); })) << c.name;
        std::vector<QString> labels;
        for (const auto& row : sheet->rows())
            labels.push_back(row.label);
        // The channel given to the page shows once, at its first place
        // (the channel list's row when it holds it).
        EXPECT_EQ(labels, c.labels) << c.name;
        // The window is 860 high, so the card must be between 240 and 559: 860 * 0.28 = 240.8 and
        // 860 * 0.65 = 559, both cut to whole numbers.
        const int height = sheet->card()->height();
        EXPECT_GE(height, int(window.height() * 0.28)) << c.name;
        EXPECT_LE(height, int(window.height() * 0.65)) << c.name;
        // Row 1 is the second row, "Trips" or "News channel" depending on the case. The click both
        // closes the question and gives the answer.
        QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("targetRow1")), Qt::LeftButton);
        ASSERT_TRUE(settles(chosen)) << c.name;
        ASSERT_TRUE(chosen.result()) << c.name;
        EXPECT_EQ(chosen.result()->label, c.labels[1]) << c.name;
        FakeClock::settle();
    }
}

TEST(PostTrayTiles, NumbersVideosAndDrops)
{
    QTemporaryDir dir;
    // The one file with real contents, because its tile is later expected to show a picture. The
    // other names are never written to disk; their tiles are judged by name.
    const QString photo = dir.filePath(QStringLiteral("a.jpg"));
    QFile out(photo);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(encodedImage(640, 480, "JPEG"));
    out.close();
    PostDraft draft;
    PostTray tray(&draft);
    EXPECT_FALSE(tray.isVisible());
    // An empty draft must take no room in the layout, not merely be invisible.
    EXPECT_EQ(tray.sizeHint().height(), 0);
    draft.add({photo});
    EXPECT_EQ(tray.height(), PostTray::kHeight);
    // A lone tile has no number. Numbers appear once there is an order to show, as after the next
    // files are added.
    EXPECT_FALSE(tray.numberOf(0));
    draft.add({dir.filePath(QStringLiteral("CLIP.MOV")), dir.filePath(QStringLiteral("noextension"))});
    draft.addAudio(dir.filePath(QStringLiteral("song.mp3")));
    // The strip is now a.jpg, CLIP.MOV, noextension and song.mp3, at 0 to 3. The audio comes after
    // the media and has no number.
    EXPECT_EQ(tray.tileCount(), 4);
    EXPECT_EQ(tray.numberOf(0), 1);
    EXPECT_EQ(tray.numberOf(1), 2);
    EXPECT_FALSE(tray.numberOf(3));
    EXPECT_FALSE(tray.isVideoTile(0));
    // The extension is matched whatever its case, and a file without one is not taken for a video.
    EXPECT_TRUE(tray.isVideoTile(1));
    EXPECT_FALSE(tray.isVideoTile(2));
    // The picture arrives some time after the file was added, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return tray.hasPicture(0); }));
    // Drops count over the whole strip; only moves among the media count.
    const QStringList before = draft.media();
    // Tile 3 is the audio. Neither moving it to the front nor dropping a photo onto its place may
    // change the media order.
    tray.drop(3, 0);
    tray.drop(0, 3);
    EXPECT_EQ(draft.media(), before);
    // Both ends are media here, so the photo moves from first to last.
    tray.drop(0, 2);
    EXPECT_EQ(draft.media().last(), photo);
    // The remove button of the audio tile.
    QTest::mouseClick(&tray, Qt::LeftButton, {}, tray.removeRect(3).center());
    EXPECT_TRUE(draft.audio().isEmpty());
}

TEST(StudioAudioPreviewRow, TwoQuickTapsMakeOnePlayerAndTheEndPlaysAgain)
{
    // The "null" output lets the player run without a sound device.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    ASSERT_TRUE(TestClips::get().ok());
    // The count covers players alive anywhere in the process, so the test looks at the difference
    // and not at the total.
    const int before = MpvPlayer::liveHandles();
    StudioAudioPreview row(TestClips::get().path(QStringLiteral("clip3.mp4")));
    // No events are handled between the two taps, so the second arrives while the first is still
    // being served. It must neither make a second player nor cancel the playback.
    row.tap();
    row.tap();
    ASSERT_TRUE(waitUntil([&] { return !row.busy(); }, 10'000));
    EXPECT_EQ(MpvPlayer::liveHandles(), before + 1);
    ASSERT_TRUE(waitUntil([&] { return row.showsPause(); }, 10'000));
    row.tap();
    ASSERT_TRUE(waitUntil([&] { return !row.busy() && !row.showsPause(); }, 10'000));
    // To the end, then a tap plays from the start.
    row.player()->play();
    // At the end the player reports completion and the row offers play again, although nobody has
    // paused it.
    ASSERT_TRUE(waitUntil([&] { return row.player()->value().completed; }, 15'000));
    EXPECT_FALSE(row.showsPause());
    row.tap();
    ASSERT_TRUE(waitUntil([&] { return !row.busy() && row.showsPause(); }, 10'000));
    // The bound on the position tells a new start from going on at the end. The count below shows
    // that the same player was used again.
    EXPECT_LT(row.player()->value().positionMs, 2500);
    EXPECT_EQ(MpvPlayer::liveHandles(), before + 1);
}

TEST(StudioAudioPreviewRow, AFailedLoadForgetsThePlayer)
{
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    QTemporaryDir dir;
    // The folder exists but the file does not, so the load fails. The row must then leave its busy
    // state and drop the player, not keep one that has nothing to play.
    StudioAudioPreview row(dir.filePath(QStringLiteral("gone.m4a")));
    row.tap();
    ASSERT_TRUE(waitUntil([&] { return !row.busy(); }, 10'000));
    EXPECT_FALSE(row.hasPlayer());
    EXPECT_FALSE(row.showsPause());
}

}  // namespace
}  // namespace kestu::tests
