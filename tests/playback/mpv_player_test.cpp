/*
 * Checks MpvPlayer against real libmpv with local clips, broken files and streams from a fake HTTP
 * server, along with the probe that measures videos. A player is made for a file or an address,
 * initialize() gives a future, and once that settles the tests read value(), which follows mpv's
 * events with a delay and is therefore polled. The stream tests share one clip and a bearer that
 * must stay in requests to the media server and out of error texts. Several tests end by checking
 * that liveHandles() is back at zero, so a leaked core shows up where it arose.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "app/media/media.h"
#include "app/playback/mpv_player.h"
#include "app/playback/video_probe.h"
#include "tests/support/await.h"
#include "tests/support/fake_server.h"
#include "tests/support/media_fixture.h"
#include "tests/support/playback_fixture.h"

namespace kestu::tests {
namespace {

class MpvPlayerTest : public PlaybackTest {};

TEST_F(MpvPlayerTest, OpensEveryKindOfClipWithItsLength)
{
    struct Case {
        const char* name;
        std::int64_t durationMs;
        // Sound-only clips leave this as a default QSize, which counts as empty and skips the size
        // check below.
        QSize picture;
    };
    const Case cases[] = {
        {"tone.wav", 1000, {}},          {"tone.ogg", 1000, {}},
        {"tone.m4a", 1000, {}},          {"clip3.mp4", 3000, {64, 36}},
        {"clip3.mov", 3000, {64, 36}},   {"clip65.mp4", 65000, {32, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer goes out of scope after each pass without dispose(), and the handle count
        // after the loop shows that this alone frees the core.
        auto player = MpvPlayer::file(clips().path(QString::fromLatin1(c.name)));
        Future<bool> ready = player->initialize();
        ASSERT_TRUE(settled(ready));
        EXPECT_EQ(failureOf(ready), "");
        EXPECT_TRUE(player->value().initialized);
        EXPECT_NEAR(double(player->value().durationMs), double(c.durationMs), 120.0);
        if (!c.picture.isEmpty()) {
            EXPECT_EQ(player->value().pictureSize, c.picture);
        }
        EXPECT_FALSE(player->value().playing);
        EXPECT_FALSE(player->isNetwork());
    }
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST_F(MpvPlayerTest, BadFilesFailWithATextAndLeaveNoPlayer)
{
    for (const char* name : {"junk.mp4", "cut.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        auto player = MpvPlayer::file(clips().path(QString::fromLatin1(name)));
        Future<bool> ready = player->initialize();
        ASSERT_TRUE(settled(ready));
        EXPECT_NE(failureOf(ready), "");
        EXPECT_TRUE(player->value().hasError());
        // libmpv error codes are negative, so zero here would mean that no load error was kept.
        EXPECT_LT(player->loadErrorCode(), 0);
        player->dispose();
        EXPECT_TRUE(player->isDisposed());
    }
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST_F(MpvPlayerTest, NumbersAreFormattedTheCWayOnceAPlayerExists)
{
    auto player = MpvPlayer::file(clips().path(QStringLiteral("tone.wav")));
    // libmpv refuses to start a core unless LC_NUMERIC is C, because it reads and writes numbers
    // as text. A null second argument asks for the locale without changing it.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_FALSE(player->isDisposed());
}

TEST_F(MpvPlayerTest, VolumeReadsBackAsSetAndSpeedAndPositionFollowThePlayer)
{
    auto player = MpvPlayer::file(clips().path(QStringLiteral("tone.wav")));
    Future<bool> ready = player->initialize();
    ASSERT_TRUE(settled(ready));
    for (double volume : {0.0, 0.01, 0.333, 0.5, 0.999, 1.0}) {
        player->setVolume(volume);
        // The predicate is never true, so this just lets 20 ms of events through; a rounded echo
        // from mpv must not replace the value that was set, which is compared exactly.
        waitUntil([] { return false; }, 20);  // property events come back
        EXPECT_EQ(player->volume(), volume);
    }
    player->setSpeed(2.0);
    EXPECT_TRUE(waitUntil([&] { return player->value().speed == 2.0; }));
    Future<bool> seeking = player->seekTo(500);
    ASSERT_TRUE(settled(seeking));
    EXPECT_NEAR(double(player->readPositionMs()), 500.0, 30.0);
    player->play();
    // From 500 ms of a 1000 ms clip at double speed, the end is about 250 ms away.
    EXPECT_TRUE(waitUntil([&] { return player->value().completed; }));
    EXPECT_FALSE(player->value().playing);
    EXPECT_EQ(player->state(), PlayerState::stopped);
}

// A picture that is not all black: the test card is drawn.
bool mpvTestDrawn(const QImage& frame)
{
    if (frame.isNull())
        return false;
    // Every fourth pixel each way is enough: a 64 by 36 frame gives 16 times 9, or 144 samples.
    // One sample brighter than 40 of 255 counts as drawn.
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4)
            if (qGray(frame.pixel(x, y)) > 40)
                return true;
    return false;
}

TEST_F(MpvPlayerTest, TheRendererIsRemadeForTheNextViewWhileThePlayerPlaysOn)
{
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    auto player = MpvPlayer::file(clips().path(QStringLiteral("clip65.mp4")));
    ASSERT_TRUE(settled(player->initialize()));
    QImage frame;
    // Early calls can give a null or black image, so frames are asked for until one shows the
    // card.
    ASSERT_TRUE(waitUntil([&] { return mpvTestDrawn(frame = player->renderFrame(QSize(64, 36))); }));
    player->play();
    // Playback has to be well under way first, or the later position check could not tell going on
    // from starting over.
    ASSERT_TRUE(waitUntil([&] { return player->value().positionMs > 1'500; }, 10'000));
    // The first view lets go; the next one draws again, from the same core.
    player->releaseRenderer();
    EXPECT_FALSE(player->drawsWithOpenGl());
    const std::int64_t handed = player->value().positionMs;
    frame = {};
    ASSERT_TRUE(waitUntil([&] { return mpvTestDrawn(frame = player->renderFrame(QSize(64, 36))); }, 10'000));
    EXPECT_TRUE(player->value().playing);
    // A restarted file would begin again near zero, below the handed position of more than 1,500
    // ms.
    EXPECT_GE(player->value().positionMs, handed);
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
    // It goes on moving with pictures.
    const std::int64_t later = player->value().positionMs;
    EXPECT_TRUE(waitUntil([&] { return player->value().positionMs > later + 1'000; }, 10'000));
    player->dispose();
}

TEST(MpvPlayerScrub, ErrorTextsLoseQueriesAndHeaderValues)
{
    struct Case {
        const char* text;
        QStringList secrets;
        const char* expected;
    };
    // A query is cut from the question mark up to the next space or quote, so the closing quote
    // and the status after it survive. In the third case the longer secret holds the shorter one;
    // removing tok123 first would leave the word Bearer behind. The spaces on both sides of the
    // removed value stay.
    const Case cases[] = {
        {"http://h/media/5?t=abc failed", {}, "http://h/media/5 failed"},
        {"open \"http://h/p.m3u8?t=x&u=y\": 403", {}, "open \"http://h/p.m3u8\": 403"},
        {"sent Authorization: Bearer tok123 to h", {QStringLiteral("Bearer tok123"), QStringLiteral("tok123")},
         "sent Authorization:  to h"},
        {"nothing to hide", {QStringLiteral("zzz")}, "nothing to hide"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrubPlayerText(QString::fromUtf8(c.text), c.secrets), QString::fromUtf8(c.expected)) << c.text;
}

// Streams from the fake server, which refuses requests without the bearer.
class MpvStreamTest : public SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        ASSERT_TRUE(TestClips::get().ok());
        clip = TestClips::get().bytes(QStringLiteral("clip3.mp4"));
        server.onHttp("GET", "/media/7", [this](const HttpRequest& request) {
            if (request.header("authorization") != "Bearer tok")
                return HttpResponse{401, {}, "sign in first"};
            return rangeReply(request, clip);
        });
    }

    // Gives a player for a path on the fake server. The header is built for /media/7 whatever the
    // path, so the refusing and redirecting addresses are asked with the same bearer.
    std::shared_ptr<MpvPlayer> stream(const QString& path)
    {
        const QUrl address(server.httpBase() + path);
        return MpvPlayer::network(address, MediaClient::_authHeader(QUrl(server.httpBase() + QStringLiteral("/media/7"))));
    }

    QByteArray clip;
};

TEST_F(MpvStreamTest, AServerStreamPlaysWithTheBearerInAHeaderOnly)
{
    auto player = stream(QStringLiteral("/media/7"));
    Future<bool> ready = player->initialize();
    ASSERT_TRUE(settles(ready, 10'000));
    EXPECT_EQ(failureOf(ready), "");
    EXPECT_TRUE(player->isNetwork());
    EXPECT_NEAR(double(player->value().durationMs), 3000.0, 120.0);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(server.httpRequests("/media/7").empty());
    for (const HttpRequest& request : server.httpRequests("/media/7")) {
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
        EXPECT_FALSE(request.path.contains("tok"));
    }
}

TEST_F(MpvStreamTest, RefusingOrStallingStreamsFailWithAScrubbedText)
{
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : {Case{"/media/8", 401}, Case{"/media/9", 404}, Case{"/media/10", 500}}) {
        SCOPED_TRACE(c.path);
        server.onHttp("GET", c.path, [status = c.status](const HttpRequest&) {
            return HttpResponse{status, {}, "no"};
        });
        auto player = stream(QString::fromLatin1(c.path) + QStringLiteral("?t=secret-query"));
        Future<bool> ready = player->initialize();
        ASSERT_TRUE(settles(ready, 15'000));
        const std::string text = failureOf(ready);
        EXPECT_NE(text, "");
        // The query went into the address and the bearer into the header; neither may come back in
        // the text of the failure.
        EXPECT_EQ(text.find("secret-query"), std::string::npos) << text;
        EXPECT_EQ(text.find("tok"), std::string::npos) << text;
        player->dispose();
    }
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST_F(MpvStreamTest, AnotherHostNeverSeesTheBearer)
{
    // The second server has an address of its own and serves the clip without asking for a bearer,
    // so playback works there with no header.
    FakeServer elsewhere;
    elsewhere.onHttp("GET", "/v.mp4", [this](const HttpRequest& request) { return rangeReply(request, clip); });
    server.onHttp("GET", "/media/11", [&elsewhere](const HttpRequest&) {
        return HttpResponse{302, {{"Location", elsewhere.httpBase().toUtf8() + "/v.mp4"}}, {}};
    });

    // Asked straight for a foreign address, the player sends no bearer.
    auto direct = MpvPlayer::network(QUrl(elsewhere.httpBase() + QStringLiteral("/v.mp4")),
                                     {{"Authorization", "Bearer tok"}});
    Future<bool> directReady = direct->initialize();
    ASSERT_TRUE(settles(directReady, 10'000));
    EXPECT_EQ(failureOf(directReady), "");

    // Sent on by a redirect from a media address, it goes nowhere.
    auto redirected = stream(QStringLiteral("/media/11"));
    Future<bool> redirectedReady = redirected->initialize();
    // Whether the redirected player opens is left open: the test needs it to settle, so that the
    // requests it made are on record.
    ASSERT_TRUE(settles(redirectedReady, 10'000));
    EXPECT_FALSE(server.httpRequests("/media/11").empty());

    ASSERT_FALSE(elsewhere.httpRequests().empty());
    for (const HttpRequest& request : elsewhere.httpRequests())
        EXPECT_EQ(request.header("authorization"), "") << request.path.constData();
}

TEST_F(MpvPlayerTest, ProbeMeasuresAndTurnsSidewaysVideos)
{
    const auto plain = await(probeVideo(clips().path(QStringLiteral("clip3.mp4"))));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width, 64);
    EXPECT_EQ(plain->height, 36);
    EXPECT_NEAR(double(plain->durationMs), 3000.0, 120.0);

    // This clip carries a quarter turn, and the probe has to report the sides as they are shown,
    // 36 by 64.
    const auto turned = await(probeVideo(clips().path(QStringLiteral("turned.mp4"))));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 36);
    EXPECT_EQ(turned->height, 64);

    const auto byFfprobe = await(probeVideoWithFfprobe(clips().path(QStringLiteral("turned.mp4"))));
    ASSERT_TRUE(byFfprobe);
    EXPECT_EQ(byFfprobe->width, 36);
    EXPECT_EQ(byFfprobe->height, 64);

    // An unreadable file and a file without a picture both give an empty result instead of an
    // exception.
    EXPECT_FALSE(await(probeVideo(clips().path(QStringLiteral("junk.mp4")))));
    EXPECT_FALSE(await(probeVideo(clips().path(QStringLiteral("tone.wav")))));
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST(UprightVideoSize, SidewaysTurnsSwapTheSides)
{
    struct Case {
        QSize stored;
        int rotation;
        UprightSize expected;
    };
    // 90, 270 and -90 share one answer, as do 0 and 180, so a negative angle is handled like 270.
    // An empty picture stays at zero.
    const Case cases[] = {
        {{1920, 1080}, 0, {1080, 1920}},  {{1920, 1080}, 90, {1920, 1080}}, {{1920, 1080}, 180, {1080, 1920}},
        {{1920, 1080}, 270, {1920, 1080}}, {{1920, 1080}, -90, {1920, 1080}}, {{0, 0}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        PlayerValue value;
        value.pictureSize = c.stored;
        value.rotation = c.rotation;
        EXPECT_EQ(uprightVideoSize(value), c.expected) << c.rotation;
    }
}

}  // namespace
}  // namespace kestu::tests
