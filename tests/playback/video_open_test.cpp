/*
 * Checks how an attachment becomes a player and what happens to that player afterwards. The
 * opening tests serve one clip over HTTP and tell the player's requests from the cache's, which
 * shows whether a video was streamed or came from a file; replies can be held to stop an opening
 * at a chosen wait. The later fixtures cover the stall watch, the soft start and the hand-over of
 * players. Network and playback run in real time while limits, windows and fades run on a fake
 * clock, so tests wait for a real event before they advance it.
 */
#include <gtest/gtest.h>

#include "app/media/media_cache.h"
#include "app/playback/video_open.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixture.h"
#include "tests/support/playback_fixture.h"

namespace kestu::tests {
namespace {

// The player's requests tell themselves apart from the cache's by their agent.
bool fromPlayer(const HttpRequest& request)
{
    // Lowercased first, since the library under mpv announces itself as Lavf with a capital
    // letter.
    const QByteArray agent = request.header("user-agent").toLower();
    return agent.contains("mpv") || agent.contains("lavf");
}

class VideoOpenTest : public SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        ASSERT_TRUE(TestClips::get().ok());
        clip = TestClips::get().bytes(QStringLiteral("clip3.mp4"));
        // Answers 401 without the token, so the player's stream has to send it just as the cache
        // does.
        server.onHttp("GET", "/media/7", [this](const HttpRequest& request) {
            if (request.header("authorization") != "Bearer tok")
                return HttpResponse{401, {}, "sign in first"};
            HttpResponse reply = rangeReply(request, clip);
            // The flag is read when the request comes in, so it must be set before the opening
            // starts. Each side has its own, so the stream can hang while the download goes
            // through.
            reply.hold = fromPlayer(request) ? holdPlayer : holdCache;
            return reply;
        });
    }

    // The registry is emptied before the count, because a player still handed over would keep its
    // handle. Players local to a test body are already destroyed at this point.
    void TearDown() override
    {
        resetVideoHandOver();
        EXPECT_EQ(MpvPlayer::liveHandles(), 0);
        SignedInMediaTest::TearDown();
    }

    Attachment video(const char* mime = "video/mp4") const
    {
        Attachment attachment;
        attachment.set_id(7);
        // The size must be that of the served clip; it is also part of the path under which the
        // cache stores the file.
        attachment.set_size(std::uint64_t(clip.size()));
        attachment.set_mime_type(mime);
        attachment.set_duration_ms(3000);
        attachment.set_filename("clip.mp4");
        return attachment;
    }

    int requests(bool player) const
    {
        int count = 0;
        for (const HttpRequest& request : server.httpRequests("/media/7"))
            count += fromPlayer(request) == player ? 1 : 0;
        return count;
    }

    // For openings that should succeed: the real-time limit turns a hang into a test failure
    // instead of blocking the run.
    VideoPlayerPtr open(Attachment attachment, bool download, VideoCancelToken token, OpenVideoOptions options = {})
    {
        Future<VideoPlayerPtr> opening = futureOf(openAttachmentVideo(attachment, download, token, options));
        EXPECT_TRUE(settles(opening, 15'000));
        return opening.result();
    }

    QByteArray clip;
    bool holdPlayer = false;
    bool holdCache = false;
};

TEST_F(VideoOpenTest, StreamsWhenNoFileIsWantedAndLogsHowItOpened)
{
    LogCapture log;
    VideoPlayerPtr player = open(video(), false, VideoCancelToken{});
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isNetwork());
    EXPECT_TRUE(player->value().initialized);
    EXPECT_GT(requests(true), 0);
    EXPECT_EQ(requests(false), 0);
    EXPECT_EQ(log.count(QStringLiteral("video: 7 opened in ")), 1);
    EXPECT_EQ(log.count(QStringLiteral(" ms (stream, MpvPlayer)")), 1);
}

TEST_F(VideoOpenTest, QuickTimeAndDownloadsOpenFromTheCacheNeverStreamed)
{
    struct Case {
        const char* mime;
        bool download;
        OpenVideoOptions options;
    };
    // The capital letters check that the type is compared without regard to case. The last row
    // asks for no download, but the option to recover from a stall rules out streaming as well.
    const Case cases[] = {
        {"video/QuickTime", false, {}},
        {"video/mp4", true, {}},
        {"video/mp4", false, OpenVideoOptions{.recoverFromStall = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mime);
        server.clearHttpRequests();
        VideoPlayerPtr player = open(video(c.mime), c.download, VideoCancelToken{}, c.options);
        ASSERT_TRUE(player);
        EXPECT_FALSE(player->isNetwork());
        // Only the player's requests are counted: after the first row the file may already be in
        // the cache, so a missing cache request would prove nothing.
        EXPECT_EQ(requests(true), 0);
        player->dispose();
    }
}

TEST_F(VideoOpenTest, AHandedPlayerIsKeptUnlessAFileTakesItsPlace)
{
    // A local file: answered as it is, the cache never asked.
    VideoPlayerPtr local = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip3.mp4")));
    // The same pointer comes back although a download is asked for: a player that already reads a
    // local file has nothing to gain from one.
    EXPECT_EQ(open(video(), true, VideoCancelToken{}, OpenVideoOptions{.handed = local}), local);
    EXPECT_TRUE(server.httpRequests().empty());

    // A stream goes on when no file is there ...
    VideoPlayerPtr streamed = open(video(), false, VideoCancelToken{});
    EXPECT_EQ(open(video(), false, VideoCancelToken{}, OpenVideoOptions{.handed = streamed}), streamed);
    EXPECT_FALSE(streamed->isDisposed());

    // ... and gives way to a file when there is one.
    VideoPlayerPtr fromFile = open(video(), true, VideoCancelToken{}, OpenVideoOptions{.handed = streamed});
    EXPECT_NE(fromFile, streamed);
    EXPECT_TRUE(streamed->isDisposed());
    EXPECT_FALSE(fromFile->isNetwork());
    local->dispose();
    fromFile->dispose();
}

TEST_F(VideoOpenTest, AStreamThatTimesOutIsDownloadedWhenAllowed)
{
    LogCapture log;
    holdPlayer = true;
    Future<VideoPlayerPtr> opening =
        futureOf(openAttachmentVideo(video(), false, VideoCancelToken{}, {.downloadOnStreamFailure = true}));
    // The player's request must have arrived before the clock moves, or the limit could pass
    // before the stream was tried. One millisecond short of the limit the opening still waits.
    ASSERT_TRUE(waitUntil([&] { return requests(true) > 0; }, 10'000));
    clock.advance(videoOpenLimitMs - 1);
    EXPECT_FALSE(opening.isDone());
    clock.advance(1);
    ASSERT_TRUE(settles(opening, 15'000));
    VideoPlayerPtr player = opening.result();
    EXPECT_FALSE(player->isNetwork());
    EXPECT_EQ(log.count(QStringLiteral("video: 7 stream failed: timed out")), 1);
    player->dispose();

    // Without the permission the stream's failure is the answer.
    clock.advance(0);
    // The first half left the clip in the cache. The cache object is dropped and the file removed,
    // so that the second opening has to stream again.
    setMediaCache(nullptr);
    QFile::remove(mediaCache().pathOf(7, std::uint64_t(clip.size()), MediaCategory::video));
    Future<VideoPlayerPtr> refused = futureOf(openAttachmentVideo(video(), false, VideoCancelToken{}));
    // The count still includes the first opening's request, hence more than 1.
    ASSERT_TRUE(waitUntil([&] { return requests(true) > 1; }, 10'000));
    clock.advance(videoOpenLimitMs);
    ASSERT_TRUE(settles(refused, 15'000));
    EXPECT_EQ(failureOf(refused), "timed out");
}

TEST_F(VideoOpenTest, ABadStreamFailsWithItsTextAndLeavesNothing)
{
    server.onHttp("GET", "/media/8", [](const HttpRequest&) { return HttpResponse{404, {}, "gone"}; });
    Attachment missing = video();
    missing.set_id(8);
    Future<VideoPlayerPtr> opening = futureOf(openAttachmentVideo(missing, false, VideoCancelToken{}));
    ASSERT_TRUE(settles(opening, 15'000));
    EXPECT_NE(failureOf(opening), "");
    // Checked without waiting: by the time the failure is reported, the player must already be
    // gone.
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST_F(VideoOpenTest, CancellingAtEveryWaitLeavesNoPlayerAndNoFailureLine)
{
    enum class Wait { before, download, stream };
    struct Case {
        Wait wait;
        const char* mime;
    };
    LogCapture log;
    // The download row uses QuickTime because that type goes through the cache without a download
    // being asked for; the MP4 row then waits on the stream.
    for (const Case& c : {Case{Wait::before, "video/mp4"}, Case{Wait::download, "video/quicktime"},
                          Case{Wait::stream, "video/mp4"}}) {
        SCOPED_TRACE(int(c.wait));
        server.clearHttpRequests();
        holdCache = c.wait == Wait::download;
        holdPlayer = c.wait == Wait::stream;
        VideoCancelToken token;
        if (c.wait == Wait::before)
            token.fire();
        Future<VideoPlayerPtr> opening = futureOf(openAttachmentVideo(video(c.mime), false, token));
        if (c.wait == Wait::download) {
            ASSERT_TRUE(waitUntil([&] { return requests(false) > 0; }, 10'000));
        }
        if (c.wait == Wait::stream) {
            ASSERT_TRUE(waitUntil([&] { return requests(true) > 0; }, 10'000));
        }
        // For the first row this is a second firing, which must not change the outcome.
        token.fire();
        ASSERT_TRUE(settles(opening, 15'000));
        EXPECT_EQ(failureOf(opening), "download cancelled");
        // Waited for and not read at once, as the handle may go a little after the failure is
        // reported.
        EXPECT_TRUE(waitUntil([] { return MpvPlayer::liveHandles() == 0; }));
        // Lets the held replies go before the next row sets its own holds.
        server.releaseHttp();
    }
    EXPECT_EQ(log.count(QStringLiteral("failed")), 0);
}

// The stall watch's sums, fed values as the player reports them.
class StallWatchTest : public PlaybackTest {
protected:
    static PlayerValue playing(std::int64_t positionMs, double speed = 1.0, bool looping = false)
    {
        PlayerValue value;
        value.initialized = true;
        value.playing = true;
        value.positionMs = positionMs;
        value.durationMs = 60'000;
        value.speed = speed;
        value.looping = looping;
        return value;
    }

    void SetUp() override
    {
        PlaybackTest::SetUp();
        // It reports nothing by itself: the test feeds it every value.
        stream->dispose();
    }

    FakeClock clock;
    // It has to be a network player, because a watch over a local file never checks anything.
    VideoPlayerPtr stream = MpvPlayer::network(QUrl(QStringLiteral("http://127.0.0.1:9/v.mp4")), {});
};

TEST_F(StallWatchTest, AWindowNeedsAQuarterOfItsTimeAtTheSpeedPlayed)
{
    struct Case {
        std::int64_t from;
        std::int64_t to;
        double speed;
        bool looping;
        bool stalls;
    };
    // At normal speed 2,000 ms of progress is enough and 1,900 is not; at double speed the need
    // doubles to 4,000. A loop from 59,000 to 1,000 counts as 1,000 + 1,000 = 2,000 and passes,
    // but the same jump without looping is a stall. The last two rows would wrap to 45,000 and
    // 31,000 ms, more than is accepted as a loop, so they stall too.
    const Case cases[] = {
        {10'000, 11'900, 1.0, false, true},   {10'000, 12'000, 1.0, false, false},
        {10'000, 13'900, 2.0, false, true},   {10'000, 14'000, 2.0, false, false},
        {59'000, 1'000, 1.0, true, false},    {59'000, 1'000, 1.0, false, true},
        {20'000, 5'000, 1.0, true, true},     {30'000, 1'000, 1.0, true, true},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " x" << c.speed);
        int stalls = 0;
        VideoStallWatch watch(stream, [&stalls] { ++stalls; });
        watch.observe(playing(c.from, c.speed, c.looping));
        clock.advance(4'000);
        watch.observe(playing(c.to, c.speed, c.looping));
        // Completes exactly one window since the first value; the verdict falls at its end, on the
        // position reported last.
        clock.advance(VideoStallWatch::windowMs - 4'000);
        EXPECT_EQ(stalls, c.stalls ? 1 : 0);
        EXPECT_EQ(watch.checking(), !c.stalls);  // a new window when it went on
    }
    EXPECT_EQ(log.count(QStringLiteral("video: stream stalled at ")), 5);
}

TEST_F(StallWatchTest, OnlyAVideoThatShouldPlayIsWatched)
{
    int stalls = 0;
    bool wanted = true;
    // The last argument asks whether the user wants playback. A buffering player reports that it
    // is not playing, so its own value cannot tell a pause from a stream that has run dry.
    VideoStallWatch watch(stream, [&stalls] { ++stalls; }, 0.25, [&wanted] { return wanted; });

    // Buffering counts while the user wants playback.
    PlayerValue buffering = playing(5'000);
    buffering.playing = false;
    buffering.buffering = true;
    watch.observe(buffering);
    EXPECT_TRUE(watch.checking());

    // The user paused: the window is dropped.
    wanted = false;
    watch.observe(buffering);
    EXPECT_FALSE(watch.checking());

    // Completed or failed players are never stalled.
    wanted = true;
    PlayerValue done = playing(5'000);
    done.completed = true;
    watch.observe(done);
    PlayerValue failed = playing(5'000);
    failed.errorDescription = QStringLiteral("broken");
    watch.observe(failed);
    clock.advance(VideoStallWatch::windowMs);
    EXPECT_EQ(stalls, 0);

    // A local file is never watched at all.
    VideoPlayerPtr local = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip3.mp4")));
    VideoStallWatch fileWatch(local, [&stalls] { ++stalls; });
    Future<bool> ready = local->initialize();
    ASSERT_TRUE(settled(ready));
    local->play();
    // Waits until the file really plays; otherwise the watch would have had no reason to check in
    // the first place.
    waitUntil([&] { return local->value().positionMs > 0; });
    EXPECT_FALSE(fileWatch.checking());
}

class SoftStartTest : public PlaybackTest {
protected:
    VideoPlayerPtr ready(const char* name = "clip3.mp4")
    {
        VideoPlayerPtr player = MpvPlayer::file(clips().path(QString::fromLatin1(name)));
        Future<bool> loading = player->initialize();
        EXPECT_TRUE(settled(loading));
        return player;
    }

    // Seeks close to the end and plays the rest in real time, so completion comes from the player
    // itself. The values printed on a timeout show where it got stuck.
    VideoPlayerPtr finished()
    {
        VideoPlayerPtr player = ready();
        Future<bool> seeking = player->seekTo(2'900);
        EXPECT_TRUE(settled(seeking));
        player->play();
        EXPECT_TRUE(waitUntil([&] { return player->value().completed; }))
            << player->value().positionMs << " " << player->value().playing << " " << player->readPositionMs() << " "
            << player->value().durationMs << " " << int(player->state());
        return player;
    }

    FakeClock clock;
};

// The fade has ten steps of 15 ms and rises with the square of the step: after one step the factor
// is (1/10)² = 0.01, after 150 ms it is 1. It ends at 0.8, the volume set before, and not at full
// volume.
TEST_F(SoftStartTest, FadesInToTheVolumeItFound)
{
    VideoPlayerPtr player = ready();
    player->setVolume(0.8);
    Future<bool> starting = futureOf(playSoftly(player));
    ASSERT_TRUE(settles(starting));
    EXPECT_EQ(player->volume(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return player->value().playing; }));
    clock.advance(15);
    EXPECT_DOUBLE_EQ(player->volume(), 0.8 * 0.01);
    clock.advance(135);
    EXPECT_DOUBLE_EQ(player->volume(), 0.8);
}

TEST_F(SoftStartTest, ADisposedPlayerLeavesNoFadeBehind)
{
    // Disposed in the middle of its fade: the fade's timer goes at once,
    // not at the fade's next step.
    VideoPlayerPtr fading = ready();
    ASSERT_TRUE(settles(futureOf(playSoftly(fading))));
    ASSERT_TRUE(waitUntil([&] { return fading->value().playing; }));
    clock.advance(15);
    EXPECT_GT(fading->volume(), 0.0);
    EXPECT_LT(fading->volume(), 1.0);
    // This count is exact: the fade's timer is the only one pending, so 0 after the dispose means
    // that it went.
    EXPECT_EQ(clock.pendingTimers(), 1u);
    fading->dispose();
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Disposed before the fade began: none begins.
    VideoPlayerPtr early = ready();
    Future<bool> starting = futureOf(playSoftly(early));
    early->dispose();
    ASSERT_TRUE(settles(starting));
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Destroyed in the middle of its fade, and the table still whole for
    // the next soft start.
    {
        VideoPlayerPtr dropped = ready();
        ASSERT_TRUE(settles(futureOf(playSoftly(dropped))));
        // The fade may not keep the player alive: leaving the scope drops the test's pointer, and
        // the timer must vanish with it.
        EXPECT_EQ(clock.pendingTimers(), 1u);
    }
    EXPECT_EQ(clock.pendingTimers(), 0u);
    VideoPlayerPtr next = ready();
    ASSERT_TRUE(settles(futureOf(playSoftly(next))));
    clock.advance(150);
    EXPECT_DOUBLE_EQ(next->volume(), 1.0);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(SoftStartTest, APlayerDisposedAtItsEndTakesItsFadeAlong)
{
    // It reaches its end during the fade, which stops it: disposing it then
    // changes no play state, and the fade must still go with it.
    VideoPlayerPtr ending = ready();
    // The clock is not advanced in this test, so the fade stays at its start while real playback
    // runs out. That leaves a stopped player with a pending timer.
    ASSERT_TRUE(settled(ending->seekTo(2'850)));
    ASSERT_TRUE(settles(futureOf(playSoftly(ending))));
    ASSERT_TRUE(waitUntil([&] { return ending->value().completed; }));
    EXPECT_EQ(ending->state(), PlayerState::stopped);
    EXPECT_EQ(clock.pendingTimers(), 1u);
    ending->dispose();
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(SoftStartTest, AFinishedVideoStartsOverOnlyWithAQuestion)
{
    VideoPlayerPtr asked = finished();
    await(playSoftly(asked, [] { return true; }));
    // Not compared with 0, as the video is already playing from the start when the position is
    // read.
    EXPECT_LT(asked->readPositionMs(), 1'000);
    EXPECT_TRUE(waitUntil([&] { return asked->value().playing; }));

    VideoPlayerPtr unasked = finished();
    const std::int64_t end = unasked->readPositionMs();
    await(playSoftly(unasked));
    EXPECT_GE(unasked->readPositionMs(), end);
}

TEST_F(SoftStartTest, AnAnswerOfNoStopsItWhereItIs)
{
    bool may = false;
    VideoPlayerPtr player = ready();
    await(playSoftly(player, [&may] { return may; }));
    // A refused start must not leave the player silent: the volume is the full one again, although
    // a start begins at 0.
    EXPECT_EQ(player->volume(), 1.0);
    EXPECT_FALSE(player->value().playing);

    // Turned down during the fade: the fade stops.
    may = true;
    await(playSoftly(player, [&may] { return may; }));
    clock.advance(30);
    const double reached = player->volume();
    // Two steps of 15 ms give (2/10)² = 0.04. The question is asked again during the fade, so
    // after the change to no the volume stays there and neither rises nor returns to 1.
    EXPECT_DOUBLE_EQ(reached, 0.04);
    may = false;
    clock.advance(150);
    EXPECT_DOUBLE_EQ(player->volume(), reached);
}

TEST_F(SoftStartTest, TheHandOverRegistryKeepsOnePlayerAndOneTakerPerVideo)
{
    VideoPlayerPtr first = ready();
    VideoPlayerPtr second = ready();
    handVideo(5, first);
    // A second player under the same id replaces the first, which is disposed because nobody could
    // take it any more. Taking then empties the place, so a second take gives null.
    handVideo(5, second);
    EXPECT_TRUE(first->isDisposed());
    EXPECT_EQ(takeHandedVideo(5), second);
    EXPECT_EQ(takeHandedVideo(5), nullptr);

    std::vector<VideoPlayerPtr> taken;
    awaitVideoBack(5, [&taken](VideoPlayerPtr player) { taken.push_back(player); });
    // Adds the player twice, so the result tells the takers apart: one entry would mean the
    // earlier taker ran, three that both did.
    awaitVideoBack(5, [&taken](VideoPlayerPtr player) { taken.push_back(player); taken.push_back(player); });
    giveVideoBack(5, second);
    EXPECT_EQ(taken, (std::vector<VideoPlayerPtr>{second, second}));  // the later taker
    // After the call the player belongs to the taker, so the registry must leave it open.
    EXPECT_FALSE(second->isDisposed());

    // Nobody waits any more: the player is disposed.
    awaitVideoBack(6, [&taken](VideoPlayerPtr player) { taken.push_back(player); });
    cancelVideoBack(6);
    giveVideoBack(6, second);
    EXPECT_TRUE(second->isDisposed());
    EXPECT_EQ(taken.size(), 2u);
}

}  // namespace
}  // namespace kestu::tests
