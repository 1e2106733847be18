// Playback against the local server: a video streamed from its media route
// with the bearer (and refused without it), a video position shared by one
// device and taken by the next, and the demo world's clips.
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/playback_positions.h"
#include "app/playback/video_open.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_profile.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Streams one stored video and passes its playback position from one device to another, all
// against an in-memory server that lives in the test process. SetUp starts the server, signs anna
// in and leaves her video in the fixture; the tests then reach the session, the media routes and
// the position store through process-wide accessors. Replacing those globals while the server
// keeps its rows is what stands in for a second device. TearDown clears the globals while the
// server member is still alive, so no test inherits another's session or positions.
class PlaybackEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        ASSERT_TRUE(TestClips::get().ok());
        devserver::Options options = devserver::Options::inMemory();
        options.say = [this](const QString& line) { said.append(line); };
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        // A failed assertion here ends SetUp and the test body is not run, but TearDown still is,
        // so it has to cope with a half-built fixture.
        ASSERT_NE(session().user(), nullptr);
        const std::uint64_t medium =
            devserver::storeMedium(*server, anna, TestClips::get().bytes(QStringLiteral("clip65.mp4")),
                                   QStringLiteral("video/mp4"), QStringLiteral("long.mp4"), 32, 18);
        // The length is written straight into the row: 65,000 ms, which also puts this video above
        // the 60,000 ms line that the demo test counts by.
        server->store().run(QStringLiteral("UPDATE media SET duration_ms = 65000 WHERE id = ?"), {qint64(medium)});
        // Read after the update, so the attachment is built from the row with its final duration.
        video = *devserver::attachmentById(server->store(), medium);
    }

    void TearDown() override
    {
        resetVideoHandOver();
        resetPlaybackPositions();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    // Declared before the server, so it is destroyed after it: the server's say callback appends
    // to this list.
    QStringList said;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    Attachment video;
};

TEST_F(PlaybackEndToEnd, AVideoStreamsWithTheBearerAndIsRefusedWithoutIt)
{
    VideoPlayerPtr player = await(openAttachmentVideo(video, false, VideoCancelToken{}), std::chrono::seconds(20));
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isNetwork());
    // Accepts 63,900 to 66,100 ms, since the player reports the length of the stream itself and
    // not the number in the row.
    EXPECT_NEAR(double(player->value().durationMs), 65'000.0, 1'100.0);
    Future<bool> seeking = player->seekTo(40'000);
    ASSERT_TRUE(settles(seeking, 10'000));
    // The player reads its position from the stream once the seek has landed.
    EXPECT_TRUE(waitUntil([&] { return std::abs(player->readPositionMs() - 40'000) <= 1'100; }, 10'000))
        << player->readPositionMs();
    player->dispose();

    // The same media address as above, but with the second argument left empty, so the request
    // goes out without the bearer.
    auto bare = MpvPlayer::network(QUrl(media().original(video.id())), {});
    Future<bool> refused = bare->initialize();
    ASSERT_TRUE(settles(refused, 10'000));
    // The future has to settle as a failure: a refused stream ends initialize() with an error text
    // and does not leave it pending.
    EXPECT_NE(failureOf(refused), "");
    bare->dispose();
    // A static count over the players, so it reaches zero only because both were disposed of
    // above.
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST_F(PlaybackEndToEnd, APositionSharedOnOneDeviceIsTakenOnTheNext)
{
    playbackPositions().rememberVideo(std::int64_t(video.id()), 30'000, 65'000, true);
    await(playbackPositions().flush());

    // Answered on the same connection, after the one-way message.
    const VideoPositionResponse stored = await(api::videoPosition(session().api(), video.id()));
    EXPECT_EQ(stored.position_ms(), 30'000u);

    // The same user on another device: a fresh session and no local spots.
    resetPlaybackPositions();
    setSession(std::make_unique<Session>());
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    // Proves that the store starts out empty, so the 30,000 found after the sync can only have
    // come from the server.
    ASSERT_FALSE(playbackPositions().positionOf(std::int64_t(video.id())));
    await(playbackPositions().sync(std::int64_t(video.id())));
    EXPECT_EQ(playbackPositions().positionOf(std::int64_t(video.id())), 30'000);
    EXPECT_EQ(playbackPositions().videoPositionOf(std::int64_t(video.id()), 65'000), 30'000);

    // Watched to the end there: the next device starts from the beginning.
    playbackPositions().rememberVideo(std::int64_t(video.id()), 64'000, 65'000, true);
    resetPlaybackPositions();
    await(playbackPositions().sync(std::int64_t(video.id())));
    EXPECT_EQ(playbackPositions().positionOf(std::int64_t(video.id())), 0);
}

TEST_F(PlaybackEndToEnd, TheDemoWorldHasClipsToPlay)
{
    // The chat is dated ten minutes back (600 seconds).
    const std::uint64_t chat = devserver::seedPlaybackChat(*server, {anna}, devserver::nowSeconds() - 600);
    EXPECT_TRUE(said.contains(QStringLiteral("demo: 7 clips to play in \"Trail sounds\""))) << said.join('\n').toStdString();
    const QVariant videos = server->store().value(
        QStringLiteral("SELECT COUNT(*) FROM media WHERE mime LIKE 'video/%' AND duration_ms > 60000"));
    EXPECT_EQ(videos.toInt(), 2);  // the test's long video and the demo's
    const QVariant quicktime =
        server->store().value(QStringLiteral("SELECT COUNT(*) FROM media WHERE mime = 'video/quicktime'"));
    EXPECT_EQ(quicktime.toInt(), 1);
    // One message for each of the seven clips announced in the server's line.
    const QVariant posted = server->store().value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ?"),
                                                  {qint64(chat)});
    EXPECT_EQ(posted.toInt(), 7);
}

}  // namespace
}  // namespace kestu::tests
