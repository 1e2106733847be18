// The video viewers: the autoplay election, players only after scrolling
// and 120 ms of calm, another loud medium muting a bubble, time texts,
// start positions, jumps and scrubbing on a real player, stall recovery,
// and the hand-over to the full screen and back with the same player.
#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtTest/QTest>

#include "app/core/settings.h"
#include "app/media/media_cache.h"
#include "app/media_viewers/attachment_video.h"
#include "app/media_viewers/fullscreen_video.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_viewers/video_bubble.h"
#include "app/media_viewers/video_surface.h"
#include "app/theme/theme.h"
#include "app/widgets/scroll_state.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/mapped_libraries.h"
#include "tests/support/media_fixture.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/xvfb_child.h"

namespace kestu::tests {
namespace {

// Waits for a player step to finish well.
bool finishes(Future<bool> step, int ms = 10'000)
{
    if (!settles(step, ms))
        return false;
    try {
        return step.result();
    } catch (...) {
        return false;
    }
}

TEST(VideoAutoplay, ElectionTable)
{
    struct Report {
        std::int64_t id;
        double fraction;
    };
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::int64_t winner;
    };
    const Case cases[] = {
        {"0.95 then 0.94: the greater id", {{1, 0.95}, {2, 0.94}}, 2},
        {"0.94 then 0.95: still the greater id", {{2, 0.94}, {1, 0.95}}, 2},
        {"0.95 and 0.90: the 0.95 whatever the ids", {{1, 0.90}, {2, 0.95}}, 2},
        {"0.95 and 0.90 the other way", {{2, 0.90}, {1, 0.95}}, 1},
        {"exactly 0.6 is not entered", {{5, 0.6}}, 0},
        {"a bubble leaving gives way", {{1, 0.95}, {2, 0.8}, {1, 0.0}}, 2},
        {"a fraction updated in place", {{1, 0.7}, {2, 0.9}, {1, 0.99}}, 1},
    };
    for (const Case& c : cases) {
        VideoAutoplay election;
        for (const Report& r : c.reports)
            election.report(r.id, r.fraction);
        EXPECT_EQ(election.winner().value(), c.winner) << c.what;
    }
}

TEST(VideoTimes, FormatsAndStartPositions)
{
    EXPECT_EQ(fmtVideoTime(0), QStringLiteral("0:00"));
    EXPECT_EQ(fmtVideoTime(7'000), QStringLiteral("0:07"));
    EXPECT_EQ(fmtVideoTime(750'000), QStringLiteral("12:30"));
    EXPECT_EQ(fmtVideoTime(3'599'999), QStringLiteral("59:59"));
    EXPECT_EQ(fmtVideoTime(3'600'000), QStringLiteral("1:00:00"));
    EXPECT_EQ(fmtVideoTime(3'725'000), QStringLiteral("1:02:05"));
    struct Case {
        const char* what;
        std::optional<std::int64_t> recover, given;
        std::int64_t duration;
        bool rec, feed;
        std::optional<std::int64_t> remembered;
        std::int64_t start;
    };
    const Case cases[] = {
        {"3 min with a start: there", std::nullopt, 12'300, 180'000, false, false, 50'000, 12'300},
        {"3 min reached by paging: its spot", std::nullopt, std::nullopt, 180'000, false, false, 50'000, 50'000},
        {"3 min, no spot: 0", std::nullopt, std::nullopt, 180'000, false, false, std::nullopt, 0},
        {"45 s chat video ignores a start", std::nullopt, 12'300, 45'000, false, false, std::nullopt, 0},
        {"45 s video message keeps it", std::nullopt, 12'300, 45'000, true, false, std::nullopt, 12'300},
        {"45 s from the feed keeps it", std::nullopt, 12'300, 45'000, false, true, std::nullopt, 12'300},
        {"a stall reopens where it was", 31'000, 12'300, 180'000, false, false, 50'000, 31'000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(videoStartTarget(c.recover, c.given, c.duration, c.rec, c.feed, c.remembered), c.start) << c.what;
}

class VideoViewersTest : public SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        ASSERT_TRUE(TestClips::get().ok());
        clip = TestClips::get().bytes(QStringLiteral("clip3.mp4"));
        server.onHttp("GET", "/media/7", [this](const HttpRequest& request) { return rangeReply(request, clip); });
        window.resize(900, 700);
        window.show();
        videoAutoplay().reset();
        isScrolling().setValue(false);
    }
    void TearDown() override
    {
        for (auto* gallery : window.findChildren<MediaGallery*>())
            delete gallery;
        bubble.reset();
        resetVideoHandOver();
        videoAutoplay().reset();
        isScrolling().setValue(false);
        EXPECT_TRUE(waitUntil([] { return MpvPlayer::liveHandles() == 0; }));
        // Their timers run on this test's clock, which goes with the test.
        resetPlaybackPositions();
        resetPlaybackGate();
        setMediaCache(nullptr);
        folder.restart();
        SignedInMediaTest::TearDown();
    }

    Attachment video(const char* name = "clip.mp4") const
    {
        Attachment a;
        a.set_id(7);
        a.set_size(std::uint64_t(clip.size()));
        a.set_mime_type("video/mp4");
        a.set_duration_ms(3000);
        a.set_filename(name);
        return a;
    }

    VideoBubble& makeBubble(const char* name = "clip.mp4")
    {
        AttachmentViewArgs args;
        args.attachment = video(name);
        args.lazy = true;
        bubble = std::make_unique<VideoBubble>(args);
        return *bubble;
    }

    QByteArray clip;
    QWidget window;
    std::unique_ptr<VideoBubble> bubble;
};

// A bubble not yet loaded: its edge and corners look as the rounded box
// filled black with a 1 px stroke inset by half a pixel, for a chat video
// and a video message, at whole and half-pixel places.
TEST_F(VideoViewersTest, AnUnloadedBubblesEdgeIsItsRoundedBoxAndHairline)
{
    const KestuSkin& skin = skinOf(&window);
    const QColor ground(200, 120, 60);
    struct Case {
        const char* name;
        QPointF at;
    };
    for (const Case& c : {Case{"clip.mp4", {10, 10}}, Case{"clip.mp4", {10.5, 7.5}}, Case{"vmsg_m_note.mp4", {10, 10}},
                          Case{"vmsg_m_note.mp4", {9.5, 12.5}}}) {
        VideoBubble& b = makeBubble(c.name);
        const QSizeF size = b.size(300, QSizeF(600, 600));
        const QRectF box(c.at, size);
        const double radius = b.isVideoMessage() ? 24 : std::max(0.0, skin.radius - 2);
        QImage drawn(int(size.width()) + 24, int(size.height()) + 24, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(ground);
        QImage wanted = drawn;
        {
            QPainter p(&drawn);
            b.paint(p, box, skin);
        }
        {
            QPainter p(&wanted);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(box, radius, radius);
            p.fillPath(clip, Qt::black);
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
        // Outside the box and within 3 px inside its outline nothing but the edge is drawn.
        QPainterPath inner;
        inner.addRoundedRect(box.adjusted(3, 3, -3, -3), std::max(0.0, radius - 3), std::max(0.0, radius - 3));
        int worst = 0;
        double total = 0;
        int compared = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                if (inner.contains(QRectF(x - 0.5, y - 0.5, 2, 2)))
                    continue;
                const QRgb d = drawn.pixel(x, y);
                const QRgb w = wanted.pixel(x, y);
                const int off = std::max(
                    {std::abs(qRed(d) - qRed(w)), std::abs(qGreen(d) - qGreen(w)), std::abs(qBlue(d) - qBlue(w))});
                worst = std::max(worst, off);
                total += off;
                ++compared;
            }
        EXPECT_GT(compared, 1000) << c.name;
        // Curves flattened a little differently: a few edge pixels off by a shade.
        EXPECT_LE(worst, 40) << c.name << " at " << c.at.x() << "," << c.at.y();
        EXPECT_LE(total / compared, 0.5) << c.name << " at " << c.at.x() << "," << c.at.y();
        // The ground stays outside the corner, black is inside it.
        EXPECT_EQ(drawn.pixel(int(c.at.x()), int(c.at.y())), ground.rgb()) << c.name;
        EXPECT_EQ(drawn.pixel(int(box.left() + radius), int(box.top() + radius)), QColor(Qt::black).rgb()) << c.name;
    }
}

TEST_F(VideoViewersTest, NoPlayerWhileScrollingAndTheWinners120MsAfter)
{
    VideoBubble& b = makeBubble();
    isScrolling().setValue(true);
    b.onVisibility(0.9);
    EXPECT_EQ(videoAutoplay().winner().value(), 7);
    clock.advance(500);
    EXPECT_FALSE(b.creating());
    EXPECT_FALSE(b.player());
    isScrolling().setValue(false);
    clock.advance(119);
    EXPECT_FALSE(b.creating());
    clock.advance(1);
    EXPECT_TRUE(b.creating());
    ASSERT_TRUE(waitUntil([&] { return b.ready(); }, 15'000));
    ASSERT_TRUE(waitUntil([&] { return b.player()->value().playing; }, 5'000));
    EXPECT_EQ(b.player()->volume(), 0.0);
    // Leaving the screen drops it.
    b.onVisibility(0);
    EXPECT_FALSE(b.player());
    EXPECT_EQ(videoAutoplay().winner().value(), 0);
}

TEST_F(VideoViewersTest, APosterIsMadeAfterCalmAndUploadedOnlyWhereItMayBe)
{
    // Players stay out of it: only the poster road runs.
    const bool autoplay = appSettings().value().autoplayVideos;
    const auto restore = qScopeGuard([autoplay] { appSettings().setAutoplayVideos(autoplay); });
    appSettings().setAutoplayVideos(false);
    QByteArray uploaded;
    server.onHttp("PUT", "/media/7/thumb", [&](const HttpRequest& request) {
        uploaded = request.body;
        return HttpResponse{};
    });
    server.onHttp("POST", "/media/7/dims", [](const HttpRequest&) { return HttpResponse{}; });
    const auto fetches = [&] { return server.httpRequests("/media/7").size(); };

    // Scrolling: nothing; 400 ms after the list stops, the poster job.
    VideoBubble& b = makeBubble();
    isScrolling().setValue(true);
    b.onVisibility(0.9);
    clock.advance(1'000);
    EXPECT_FALSE(b.posterScheduled());
    EXPECT_FALSE(b.makingPoster());
    isScrolling().setValue(false);
    clock.advance(VideoBubble::posterCalmMs - 1);
    EXPECT_FALSE(b.makingPoster());
    clock.advance(1);
    EXPECT_TRUE(b.makingPoster());
    ASSERT_TRUE(waitUntil([&] { return !b.makingPoster(); }, 15'000));
    // The first picture, shown and sent.
    ASSERT_FALSE(b.poster().isNull());
    EXPECT_EQ(b.poster().size(), QSize(512, 288));
    EXPECT_EQ(b.probedSize(), QSize(64, 36));
    const QSizeF box = b.size(320, QSizeF(1000, 800));
    EXPECT_NEAR(box.width() / box.height(), 64.0 / 36.0, 0.01);
    ASSERT_TRUE(waitUntil([&] { return !uploaded.isEmpty(); }));
    EXPECT_EQ(QImage::fromData(uploaded, "JPEG").size(), QSize(512, 288));
    const auto dims = server.httpRequests("/media/7/dims");
    ASSERT_EQ(dims.size(), 1u);
    // Once per bubble.
    b.onVisibility(0.5);
    b.onVisibility(0.9);
    clock.advance(1'000);
    EXPECT_FALSE(b.makingPoster());

    // None for a video with a thumbnail, a video message or one over 20 MiB.
    struct Case {
        const char* what;
        const char* name;
        std::uint64_t size;
        bool thumb;
    };
    const Case none[] = {
        {"a stored thumbnail", "clip.mp4", std::uint64_t(clip.size()), true},
        {"a video message", "vmsg_note.mp4", std::uint64_t(clip.size()), false},
        {"25 MiB", "big.mp4", 26'214'400, false},
    };
    for (const Case& c : none) {
        bubble.reset();
        const std::size_t before = fetches();
        AttachmentViewArgs args;
        args.attachment = video(c.name);
        args.attachment.set_size(c.size);
        args.attachment.set_has_thumbnail(c.thumb);
        bubble = std::make_unique<VideoBubble>(args);
        bubble->onVisibility(0.9);
        clock.advance(1'000);
        EXPECT_FALSE(bubble->makingPoster()) << c.what;
        EXPECT_TRUE(bubble->poster().isNull()) << c.what;
        EXPECT_EQ(fetches(), before) << c.what;
    }

    // Leaving the screen before the calm ends: no job at all.
    bubble.reset();
    VideoBubble& gone = makeBubble();
    gone.onVisibility(0.9);
    clock.advance(200);
    gone.onVisibility(0);
    clock.advance(1'000);
    EXPECT_FALSE(gone.makingPoster());
    EXPECT_TRUE(gone.poster().isNull());
}

TEST_F(VideoViewersTest, AnotherLoudMediumPausesAndMutesAVideoMessage)
{
    VideoBubble& b = makeBubble("vmsg_note.mp4");
    b.onVisibility(0.9);
    b.tapVideo(&window);
    EXPECT_TRUE(b.loud());
    ASSERT_TRUE(waitUntil([&] { return b.ready() && b.player()->value().playing; }, 15'000));
    EXPECT_EQ(loudMedia().value(), 7);
    claimLoud(99);
    EXPECT_FALSE(b.loud());
    ASSERT_TRUE(b.player());
    EXPECT_FALSE(b.player()->value().playing && b.player()->volume() > 0);
    EXPECT_EQ(b.player()->volume(), 0.0);
}

TEST_F(VideoViewersTest, HandOverToTheFullScreenAndBackKeepsOnePlayer)
{
    appSettings();
    VideoBubble& b = makeBubble();
    b.onVisibility(0.9);
    clock.advance(VideoBubble::creationCalmMs);
    ASSERT_TRUE(waitUntil([&] { return b.ready(); }, 15'000));
    // The silent preview that played is not handed over: the page opens its own.
    b.openFullscreen(&window);
    EXPECT_TRUE(b.inFullScreen());
    EXPECT_FALSE(b.player());
    auto* gallery = window.findChild<MediaGallery*>();
    ASSERT_TRUE(gallery);
    auto* page = qobject_cast<AttachmentVideo*>(gallery->page(0));
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    VideoPlayerPtr shown = page->player();
    ASSERT_TRUE(waitUntil([&] { return !shown->value().buffering; }, 5'000));
    // It plays in full screen before it goes back, so it comes back moved on.
    ASSERT_TRUE(waitUntil([&] { return shown->value().playing && shown->value().positionMs > 0; }, 5'000));
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
    gallery->close();
    ASSERT_TRUE(waitUntil([&] { return !b.inFullScreen(); }));
    // Given back and taken: the same player, paused.
    EXPECT_EQ(b.player(), shown);
    EXPECT_TRUE(b.ready());
    // The pause is mpv's to confirm.
    EXPECT_TRUE(waitUntil([&] { return !shown->value().playing; }));
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
    // Again: now the bubble hands its player over, and takes it back.
    b.onVisibility(0.9);
    b.openFullscreen(&window);
    gallery = window.findChild<MediaGallery*>();
    ASSERT_TRUE(gallery);
    page = qobject_cast<AttachmentVideo*>(gallery->page(0));
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    EXPECT_EQ(page->player(), shown);
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
    ASSERT_TRUE(waitUntil([&] { return !shown->value().buffering; }, 5'000));
    QTest::keyClick(gallery, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !b.inFullScreen(); }));
    EXPECT_EQ(b.player(), shown);
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
}

TEST_F(VideoViewersTest, JumpsAndScrubbingOnARealPlayer)
{
    VideoPlayerPtr player = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip65.mp4")));
    ASSERT_TRUE(finishes(player->initialize(), 15'000));
    FullscreenVideo view(player, [] { return true; }, std::nullopt, false, &window);
    view.resize(800, 500);
    ASSERT_TRUE(finishes(player->seekTo(4'000)));
    // A double tap left of the middle jumps back, clamped at 0, with its badge.
    view.doubleTapAt({300, 200});
    EXPECT_EQ(view.flashDirection(), -1);
    ASSERT_TRUE(waitUntil([&] { return !view.seeker().running() && player->value().positionMs == 0; }));
    clock.advance(400);
    view.doubleTapAt({400, 200});
    EXPECT_EQ(view.flashDirection(), 1);
    clock.advance(400);
    EXPECT_EQ(view.flashDirection(), 1);
    clock.advance(250);
    EXPECT_EQ(view.flashDirection(), 0);
    ASSERT_TRUE(waitUntil([&] { return !view.seeker().running() && player->value().positionMs >= 9'900; }));
    // Forward near the end stops at the end.
    const std::int64_t duration = player->value().durationMs;
    ASSERT_GT(duration, 60'000);
    ASSERT_TRUE(finishes(player->seekTo(duration - 2'000)));
    view.jump(FullscreenVideo::jumpMs);
    ASSERT_TRUE(waitUntil([&] { return !view.seeker().running(); }));
    EXPECT_NEAR(double(player->value().positionMs), double(duration), 1'000);
    // Scrubbing: half the width from 0:30 moves half the video.
    ASSERT_TRUE(finishes(player->seekTo(30'000)));
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->value().playing; }));
    view.pressBegan();
    ASSERT_TRUE(waitUntil([&] { return !player->value().playing; }));
    view.scrub(400, 800);
    ASSERT_TRUE(view.scrubPosition());
    EXPECT_NEAR(double(*view.scrubPosition()), 30'000 + duration / 2.0, 200);
    view.scrub(-800, 800);
    EXPECT_EQ(view.scrubPosition(), std::optional<std::int64_t>(0));
    view.pressEnded();
    EXPECT_FALSE(view.scrubPosition());
    // It was playing, so it plays again.
    ASSERT_TRUE(waitUntil([&] { return player->value().playing; }));
    // A paused video stays paused after a scrub.
    player->pause();
    ASSERT_TRUE(waitUntil([&] { return !player->value().playing; }));
    view.pressBegan();
    view.scrub(100, 800);
    view.pressEnded();
    QTest::qWait(100);
    EXPECT_FALSE(player->value().playing);
    // A video of no known length cannot be scrubbed.
    player->dispose();
}

TEST_F(VideoViewersTest, TheTimelineShowsWhatAStreamHasBufferedAndAFileWhole)
{
    VideoCancelToken token;
    VideoPlayerPtr streamed = await(openAttachmentVideo(video(), false, token), std::chrono::seconds(15));
    ASSERT_TRUE(streamed->isNetwork());
    VideoSeeker seeker(streamed);
    VideoTimeline line(streamed, &seeker, &window);
    line.resize(400, VideoTimeline::barHeight);
    // The whole short clip is read ahead: the buffered part reaches its end.
    ASSERT_TRUE(waitUntil([&] { return line.bufferedFraction() > 0.95; }, 10'000)) << line.bufferedFraction();
    EXPECT_LE(line.bufferedFraction(), 1.0);
    EXPECT_EQ(line.fraction(), 0.0);
    // Drawn: right of the knob the bar is the buffered shade, brighter than
    // the bare track of a stream that has nothing yet.
    const QRectF t = line.track();
    const QPoint probe(int(t.left() + t.width() * 0.8), int(t.center().y()));
    // Over the black of the video page, as it is shown.
    const auto shadeAt = [&](QWidget& drawn) {
        QImage image(drawn.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        drawn.render(&image, {}, {}, QWidget::DrawChildren);
        return qGray(image.pixel(probe));
    };
    const int bufferedShade = shadeAt(line);
    streamed->dispose();
    VideoPlayerPtr idle = MpvPlayer::network(QUrl(media().original(7)), {});
    EXPECT_EQ(idle->value().bufferedMs, 0);
    VideoSeeker idleSeeker(idle);
    VideoTimeline bare(idle, &idleSeeker, &window);
    bare.resize(400, VideoTimeline::barHeight);
    EXPECT_EQ(bare.bufferedFraction(), 0.0);
    EXPECT_GT(bufferedShade, shadeAt(bare) + 10);
    idle->dispose();

    // A local file is all there.
    VideoPlayerPtr local = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip3.mp4")));
    VideoSeeker localSeeker(local);
    VideoTimeline whole(local, &localSeeker, &window);
    EXPECT_EQ(whole.bufferedFraction(), 1.0);
    local->dispose();
}

TEST_F(VideoViewersTest, AStallReopensTheStreamOnceThenFailsWithARedactedText)
{
    LogCapture log;
    auto* page = new AttachmentVideo(video(), true, std::nullopt, nullptr, nullptr, &window);
    page->resize(800, 500);
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    VideoPlayerPtr first = page->player();
    ASSERT_TRUE(first->isNetwork());
    page->recoverStream(first);
    EXPECT_TRUE(page->reopenedOnce());
    EXPECT_FALSE(page->failure());
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    EXPECT_NE(page->player(), first);
    page->recoverStream(page->player(), QStringLiteral("loading http://example.test/media/7?token=sekret failed"));
    ASSERT_TRUE(page->failure());
    EXPECT_TRUE(page->failure()->startsWith(QStringLiteral("Could not play this video.\n")));
    EXPECT_TRUE(page->failure()->contains(QStringLiteral("\n\nengine: ")));
    EXPECT_FALSE(page->failure()->contains(QStringLiteral("sekret")));
    EXPECT_EQ(log.count(QStringLiteral("sekret")), 0);
    EXPECT_EQ(log.count(QStringLiteral("video: 7 fullscreen playback failed: ")), 1);
    EXPECT_FALSE(page->player());
    // Retry opens afresh.
    page->retry();
    EXPECT_FALSE(page->failure());
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    delete page;
}

TEST_F(VideoViewersTest, ALocalFileThatStallsFailsAtOnce)
{
    await(mediaCache().put(7, std::uint64_t(clip.size()), MediaCategory::video, clip));
    auto* page = new AttachmentVideo(video("vmsg_local.mp4"), true, std::nullopt, nullptr, nullptr, &window);
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    ASSERT_FALSE(page->player()->isNetwork());
    page->recoverStream(page->player());
    ASSERT_TRUE(page->failure());
    EXPECT_TRUE(page->failure()->contains(QStringLiteral("Video buffering stalled")));
    delete page;
}

// Runs only in the child, on a private Xvfb whose Mesa offers OpenGL.
TEST(VideoSurfaceOnX11, InnerDrawsWithOpenGlAndHandsTheRendererOn)
{
    if (qEnvironmentVariable("KESTU_VIDEO_SURFACE_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs inside the Xvfb test";
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    ASSERT_TRUE(TestClips::get().ok());
    VideoPlayerPtr player = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip65.mp4")));
    ASSERT_TRUE(finishes(player->initialize(), 15'000));
    ASSERT_TRUE(VideoSurface::openGlOffered(nullptr));
    // Qt OpenGL's widget comes with the first view that draws with it.
    const QStringList glViewLibraries = {QStringLiteral("libkestu_gl_view.so"), QStringLiteral("libQt6OpenGLWidgets.so")};
    EXPECT_TRUE(librariesMapped(glViewLibraries).isEmpty());
    QWidget window;
    window.resize(640, 420);
    auto* view = new FullscreenVideo(player, [] { return true; }, std::nullopt, false, &window);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(view->surface());
    ASSERT_TRUE(waitUntil([&] { return view->surface()->drawing() == VideoSurface::Drawing::openGl; }, 10'000));
    EXPECT_TRUE(player->drawsWithOpenGl());
    EXPECT_EQ(librariesMapped(glViewLibraries), glViewLibraries);
    // The test card, drawn by OpenGL: its middle is not black.
    player->play();
    const auto drawn = [&] {
        const QImage shot = window.grab().toImage();
        const QRect middle = view->videoArea().adjusted(200, 100, -200, -100);
        for (int y = middle.top(); y < middle.bottom(); y += 6)
            for (int x = middle.left(); x < middle.right(); x += 6)
                if (qGray(shot.pixel(x, y)) > 60)
                    return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(drawn, 10'000));
    // The view goes: its renderer with it, and the next view draws in
    // software from the same player, which plays on.
    delete view;
    EXPECT_FALSE(player->drawsWithOpenGl());
    EXPECT_TRUE(waitUntil([&] { return !player->renderFrame(QSize(64, 36)).isNull(); }, 10'000));
    const std::int64_t at = player->value().positionMs;
    EXPECT_TRUE(waitUntil([&] { return player->value().positionMs > at + 1'000; }, 10'000));
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
    player->dispose();
}

TEST(VideoSurfaceOnX11, DrawsWithOpenGlOnAWindowThatOffersIt)
{
    if (isXvfbChild("KESTU_VIDEO_SURFACE_CHILD"))
        GTEST_SKIP();
    // Offscreen there is no OpenGL window: the software renderer draws.
    EXPECT_FALSE(VideoSurface::openGlOffered(nullptr));
    const XvfbChildRun run = runTestOnPrivateXvfb(
        QStringLiteral("VideoSurfaceOnX11.InnerDrawsWithOpenGlAndHandsTheRendererOn"), "KESTU_VIDEO_SURFACE_CHILD",
        90'000);
    if (!run.xvfb)
        GTEST_SKIP() << "no Xvfb here";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

}  // namespace
}  // namespace kestu::tests
