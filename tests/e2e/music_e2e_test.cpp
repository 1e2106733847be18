// Music against the local server: the demo world's voice messages play one
// after the other through the chat's hook on the real engine, and a track's
// library button takes it out of the library and puts it back.
#include <gtest/gtest.h>

#include "app/chat/chat_controller.h"
#include "app/media/audio_tags.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/music/audio_bubble.h"
#include "app/music/music_library.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/now_playing.h"
#include "app/playback/playback_positions.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace kestu::tests {
namespace {

// Each test gets a server with a seeded group chat and an open ChatController for it. The
// controller supplies the attachments the tests look up, and it has to stay open during playback,
// since the step from one voice message to the next goes through the chat.
class MusicEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The null output lets the real engine play without a sound device. It is set before a
        // test first asks for the player.
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        devserver::Options options = devserver::Options::inMemory();
        // The limit is 409,600 bytes. The short tagged files must fit under it, while the 614,400
        // bytes written in the last test must not.
        options.uploadLimit = 400 * 1024;
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        std::vector<std::uint64_t> members;
        for (const char* name : {"anna", "boris", "clara"})
            members.push_back(devserver::createAccount(
                *server, {QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("@example.com"),
                          QStringLiteral("secret-") + QString::fromLatin1(name), QString::fromLatin1(name), true}));
        chatId = devserver::seedMusic(*server, members, 1'700'000'000);
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
        // The chat is put together by hand instead of being fetched. Its id must be the seeded
        // one, as the messages are loaded by it.
        Chat chat;
        chat.set_id(chatId);
        chat.set_kind("group");
        chat.set_title("Harbour songs");
        controller = std::make_unique<ChatController>(chat, std::vector<User>{});
        // Tests search the loaded messages by file name right away, so the setup ends only when
        // all six are there.
        ASSERT_TRUE(waitUntil([&] { return !controller->loading() && controller->messages().size() == 6; }, 10'000));
    }

    void TearDown() override
    {
        // The controller is null when the setup stopped early, hence the check. It is disposed
        // first, while the session and the player it works with still exist.
        if (controller)
            controller->dispose();
        controller.reset();
        auto stopping = futureOf(nowPlaying().stop());
        // The stop is given time to finish before the player is dropped on the next line. Its
        // outcome is not checked, so that the rest of the cleanup runs either way.
        settles(stopping);
        setNowPlaying(nullptr);
        MusicLibrary::reset();
        // The picker is shared by the process, and a test may have left a function in it that
        // refers to its own local variables. Clearing it keeps a later test from calling into
        // them.
        MusicLibrary::audioPicker() = nullptr;
        resetPlaybackPositions();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // An unknown name gives an empty attachment with id 0, so a test should check the id or
    // another property before relying on the result.
    Attachment attachmentNamed(const char* name) const
    {
        for (const ChatMessage& m : controller->messages())
            if (m.attachment().filename() == name)
                return m.attachment();
        return {};
    }

    // The reverse order of destruction matters here: the controller goes first, then the server,
    // and the folder last.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t chatId = 0;
    std::unique_ptr<ChatController> controller;
};

TEST_F(MusicEndToEnd, AVoiceMessageChainsToTheNextOnTheRealEngine)
{
    const Attachment first = attachmentNamed("voice_1001.ogg");
    const Attachment second = attachmentNamed("voice_1002.ogg");
    ASSERT_NE(first.id(), 0u);
    EXPECT_FALSE(AudioBubble::isTrack(first));
    NowPlayingController& player = nowPlaying();
    auto starting = futureOf(player.play(playingItemOf(first), 0.5));
    ASSERT_TRUE(settles(starting, 15'000));
    // The text after << is evaluated only when the check fails, so the error is dereferenced only
    // when there is one.
    ASSERT_FALSE(player.error()) << player.error()->toStdString();
    // The engine reports playing once the player says so, a moment later.
    EXPECT_TRUE(waitUntil([&] { return player.isPlaying(); }, 5'000));
    // The length the engine reports may differ a little from the nominal five seconds; 4,850 to
    // 5,150 ms is accepted.
    EXPECT_NEAR(double(player.duration()), 5'000.0, 150.0);

    // Nothing in the test starts the second message. Both conditions are needed, because the item
    // can become current before the engine is playing it.
    ASSERT_TRUE(waitUntil([&] { return player.isCurrent(playingItemOf(second)) && player.isPlaying(); }, 15'000))
        << "the chat's hook chained to the next voice message";
    // Jumping near the end saves waiting for the whole message: of five seconds, 0.25 would be
    // left.
    auto seeking = futureOf(player.seekFraction(0.95));
    ASSERT_TRUE(settles(seeking));
    // The third is the user's own: the chain ends after the second.
    ASSERT_TRUE(waitUntil([&] { return !player.item(); }, 15'000));
    // At the end of the chain the current item is cleared, but finished() still names the last one
    // played. That shows the chain ended with the second message and did not go on to the third.
    EXPECT_EQ(player.finished(), playingItemOf(second));
}

TEST_F(MusicEndToEnd, ATracksLibraryButtonTakesItOutAndPutsItBack)
{
    const Attachment track = attachmentNamed("harbour-lights.mp3");
    ASSERT_TRUE(AudioBubble::isTrack(track));
    EXPECT_EQ(track.title(), "Harbour lights");
    EXPECT_EQ(track.artist(), "Mara Quill");
    EXPECT_TRUE(track.has_thumbnail()) << "the cover came as the thumbnail";

    AttachmentViewArgs args;
    args.attachment = track;
    AudioBubble bubble(args);
    MusicLibrary& library = MusicLibrary::instance();
    // Before the library has loaded, a track not found in it would say nothing, so the membership
    // checks wait for this.
    ASSERT_TRUE(waitUntil([&] { return library.loaded(); }, 10'000));
    EXPECT_EQ(library.tracks().size(), 3u);
    ASSERT_TRUE(library.has(track.id()));

    const QSizeF box = bubble.size(300, QSizeF(1000, 800));
    // The point lies 16 in from the right edge, at half the height. In a box of 280 by 60 that is
    // (264, 30).
    const QPointF button(box.width() - 16, box.height() / 2);
    // The same tap removes or adds, depending on whether the track is in the library. The wait
    // between the two taps is therefore needed: a second tap sent too early would not meet the
    // changed state.
    bubble.tap(button, box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !library.has(track.id()); }, 10'000));
    bubble.tap(button, box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return library.has(track.id()); }, 10'000));
    // Putting a track back does not restore its old place.
    EXPECT_EQ(library.tracks().back().id(), track.id()) << "added at the end";
}

// A tagged MP3 with a cover picture, made with ffmpeg; empty when it cannot.
QString musicE2eTaggedFile(const QTemporaryDir& dir, const QString& name, const QString& title)
{
    // The cover's name is built from the track's, for instance fog.mp3.jpg, so several tracks can
    // be made in one folder without sharing a cover file.
    const QString cover = dir.filePath(name + QStringLiteral(".jpg"));
    const QString out = dir.filePath(name);
    QProcess picture;
    picture.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                              QStringLiteral("color=c=teal:size=64x64"), QStringLiteral("-frames:v"),
                                              QStringLiteral("1"), cover});
    // waitForFinished() also returns false when the program could not be started, so a machine
    // without ffmpeg ends here with an empty path. The exit code has meaning only once the process
    // has finished, hence the order.
    if (!picture.waitForFinished(60'000) || picture.exitCode() != 0)
        return {};
    QProcess audio;
    // Input 0 is a two-second tone and input 1 the picture. The maps take sound from the first and
    // the image from the second, and attached_pic marks that image as a cover instead of a video
    // track.
    audio.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2"),
                 QStringLiteral("-i"), cover, QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
                 QStringLiteral("1:v"), QStringLiteral("-c:v"), QStringLiteral("copy"),
                 QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"), QStringLiteral("-c:a"),
                 QStringLiteral("libmp3lame"), QStringLiteral("-id3v2_version"), QStringLiteral("3"),
                 QStringLiteral("-metadata"), QStringLiteral("title=") + title, QStringLiteral("-metadata"),
                 QStringLiteral("artist=Mara Quill"), out});
    if (!audio.waitForFinished(60'000) || audio.exitCode() != 0)
        return {};
    // The file belongs to the caller's temporary folder and disappears with it, so that folder
    // must outlive each use of the path.
    return out;
}

TEST_F(MusicEndToEnd, ATaggedFileUploadsWithItsTags)
{
    QTemporaryDir dir;
    const QString path = musicE2eTaggedFile(dir, QStringLiteral("fog.mp3"), QStringLiteral("Fog horn"));
    ASSERT_FALSE(path.isEmpty()) << "ffmpeg could not make the file";
    const Attachment stored = await(uploadTrack(path, QStringLiteral("fog.mp3")), std::chrono::seconds(30));
    EXPECT_EQ(stored.title(), "Fog horn");
    EXPECT_EQ(stored.artist(), "Mara Quill");
    // Length and cover are what the tag reader finds in the file.
    QFile made(path);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const auto tags = await(readAudioTags(made.readAll(), QStringLiteral("fog.mp3")));
    ASSERT_TRUE(tags);
    // The length is compared with the reader's result and not with 2,000 ms, since MP3 encoding
    // can add a little. A length the reader does not find counts as 0, the value an upload without
    // a length has.
    EXPECT_EQ(std::int64_t(stored.duration_ms()), tags->durationMs.value_or(0));
    EXPECT_EQ(stored.has_thumbnail(), tags->cover.has_value());
    EXPECT_EQ(stored.mime_type(), "audio/mpeg");
    // The record is read from the server's store as well, to show that the tags were saved and not
    // merely sent back in the answer.
    const auto kept = devserver::attachmentById(server->store(), stored.id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title(), "Fog horn");
    EXPECT_EQ(kept->has_thumbnail(), stored.has_thumbnail());

    // Given texts win over the tags, an empty one too; a file without tags
    // uploads with empty title and artist and no length.
    const Attachment renamed =
        await(uploadTrack(path, QStringLiteral("fog.mp3"), QString(), QStringLiteral("Someone")));
    // The title passed was empty but still given, so it replaces "Fog horn" instead of falling
    // back to the tag.
    EXPECT_EQ(renamed.title(), "");
    EXPECT_EQ(renamed.artist(), "Someone");
    QFile noise(dir.filePath(QStringLiteral("noise.mp3")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(4000, 'x'));
    // Closing writes out what is still buffered; the upload opens the file by its name and would
    // otherwise find it incomplete.
    noise.close();
    const Attachment bare = await(uploadTrack(noise.fileName(), QStringLiteral("noise.mp3")));
    EXPECT_EQ(bare.title(), "");
    EXPECT_EQ(bare.artist(), "");
    EXPECT_EQ(bare.duration_ms(), 0u);
}

TEST_F(MusicEndToEnd, ThreePicksWithTheSecondRefusedAddTheFirstThenReportTheFailure)
{
    QTemporaryDir dir;
    const QString first = musicE2eTaggedFile(dir, QStringLiteral("one.mp3"), QStringLiteral("One"));
    const QString third = musicE2eTaggedFile(dir, QStringLiteral("three.mp3"), QStringLiteral("Three"));
    ASSERT_FALSE(first.isEmpty());
    QFile big(dir.filePath(QStringLiteral("two.mp3")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(600 * 1024, 'x'));  // over the server's limit
    big.close();
    // The function stands in for the file dialog. It captures the local paths by reference, so it
    // may be called only while this test is running.
    MusicLibrary::audioPicker() = [&]() -> QCoro::Task<std::vector<PickedAudio>> {
        co_return std::vector<PickedAudio>{{first, QStringLiteral("one.mp3")},
                                           {QString(), QStringLiteral("not-local.mp3")},
                                           {big.fileName(), QStringLiteral("two.mp3")},
                                           {third, QStringLiteral("three.mp3")}};
    };
    MusicLibrary& library = MusicLibrary::instance();
    // Loading comes first so that the count below includes the demo tracks; a count taken from an
    // unloaded library would spoil the comparison after the upload.
    await(library.ensureLoaded());
    const std::size_t before = library.tracks().size();
    std::vector<std::pair<int, int>> progress;
    EXPECT_ANY_THROW(await(library.uploadPicked([&](int i, int n) { progress.emplace_back(i, n); }),
                           std::chrono::seconds(30)));
    // Four files were picked, but the one without a local path is left out before counting, so the
    // total is 3. Progress is told before each upload: the refused file at index 1 is still
    // reported, and index 2 never comes.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}})) << "the third is not tried";
    // The failure does not undo what came before it: the exception reaches the caller, yet the
    // first track stays added.
    ASSERT_EQ(library.tracks().size(), before + 1) << "the stored first track is in the library";
    EXPECT_EQ(library.tracks().back().title(), "One");

    // Without the refused file all of them go in, in one request each time.
    MusicLibrary::audioPicker() = [&]() -> QCoro::Task<std::vector<PickedAudio>> {
        co_return std::vector<PickedAudio>{{third, QStringLiteral("three.mp3")}};
    };
    // The result is the number of tracks added. An empty progress function is accepted.
    EXPECT_EQ(await(library.uploadPicked({}), std::chrono::seconds(30)), 1);
    EXPECT_EQ(library.tracks().back().title(), "Three");
    MusicLibrary::audioPicker() = []() -> QCoro::Task<std::vector<PickedAudio>> { co_return {}; };
    // Picking nothing, as when a dialog is closed, is no error: the call returns 0 and does not
    // throw.
    EXPECT_EQ(await(library.uploadPicked({})), 0);
}

}  // namespace
}  // namespace kestu::tests
