/*
 * Exercises the looping story video and the still poster of a draft. The first tests drive a
 * StoryVideoLoop through a fake player: a test reports positions or changes the foreground, then
 * reads the loop's state and the seeks the player recorded. The next ones open real clips in a
 * StoryVideoPreview and poll with a time limit, since loading and drawing finish later. They set
 * the process-wide player outputs before a widget creates its player. The last test feeds
 * DraftVideoStill a prepared answer from a fake command runner and checks the pixels it draws.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtTest/QTest>

#include "app/core/async.h"
#include "app/media_viewers/video_surface.h"
#include "app/studio/story_video_preview.h"
#include "tests/studio/fake_loop_player.h"
#include "tests/support/await.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The player exists before the loop, so a test can set its length or make it fail first and then
// call start().
struct LoopFixture {
    std::shared_ptr<FakeLoopPlayer> player = std::make_shared<FakeLoopPlayer>();
    std::unique_ptr<StoryVideoLoop> loop;
    void start(bool foreground)
    {
        loop = std::make_unique<StoryVideoLoop>(player, foreground);
        // Waits for either outcome and drops the result; the test itself checks which of the two
        // it was.
        waitUntil([&] { return loop->ready() || loop->failed(); });
    }
};

TEST(StoryVideoLoopTest, ALongVideoStartsAgainAt60SecondsOnce)
{
    LoopFixture f;
    // The video is longer than the 60 s the loop spans, so 30 s counts as 30 / 60 = 0.5 and not as
    // 30 / 90.
    f.player->current.durationMs = 90'000;
    f.start(true);
    ASSERT_TRUE(f.loop->ready());
    EXPECT_TRUE(f.player->current.looping);
    EXPECT_TRUE(f.loop->playing());
    f.player->at(30'000);
    EXPECT_DOUBLE_EQ(f.loop->fraction(), 0.5);
    f.player->at(59'999);
    EXPECT_TRUE(f.player->seeks.empty());
    // A held seek stays unfinished until the test completes it, so the reports at 60'000 and
    // 60'040 both fall inside one jump.
    f.player->holdSeeks = true;
    f.player->at(60'000);
    EXPECT_DOUBLE_EQ(f.loop->fraction(), 1.0);
    // While the jump runs, later reports start no second one.
    f.player->at(60'040);
    EXPECT_EQ(f.player->seeks, std::vector<std::int64_t>{0});
    f.player->heldSeek->complete(true);
    ASSERT_TRUE(waitUntil([&] { return f.player->current.positionMs == 0; }));
    f.player->holdSeeks = false;
    // With the first jump finished, the next report past the limit must seek again; a guard that
    // was never cleared would leave a single entry.
    f.player->at(61'000);
    EXPECT_EQ(f.player->seeks, (std::vector<std::int64_t>{0, 0}));

    // A short video spans its own length.
    LoopFixture s;
    s.player->current.durationMs = 20'000;
    s.start(true);
    s.player->at(10'000);
    EXPECT_DOUBLE_EQ(s.loop->fraction(), 0.5);
}

TEST(StoryVideoLoopTest, StartedInTheBackgroundItPlaysOnReturn)
{
    LoopFixture f;
    f.start(false);
    ASSERT_TRUE(f.loop->ready());
    EXPECT_FALSE(f.loop->playing());
    f.loop->setForeground(true);
    EXPECT_TRUE(f.loop->playing());
    // Playing when the program leaves: paused, and playing again on return.
    f.loop->setForeground(false);
    EXPECT_FALSE(f.loop->playing());
    f.loop->setForeground(true);
    EXPECT_TRUE(f.loop->playing());
}

TEST(StoryVideoLoopTest, AUserPauseOutlastsTheBackground)
{
    LoopFixture f;
    f.start(true);
    // The pause by hand has to be remembered apart from the pause for the background, or the
    // return to the foreground would start the video again.
    f.loop->tap();
    EXPECT_FALSE(f.loop->playing());
    f.loop->setForeground(false);
    f.loop->setForeground(true);
    EXPECT_FALSE(f.loop->playing());
    f.loop->tap();
    EXPECT_TRUE(f.loop->playing());
}

TEST(StoryVideoLoopTest, AnUnplayableFileFails)
{
    LoopFixture f;
    f.player->failInit = true;
    f.start(true);
    EXPECT_TRUE(f.loop->failed());
    EXPECT_FALSE(f.loop->ready());
    // A tap normally toggles playback; after a failed start it must leave the loop stopped.
    f.loop->tap();
    EXPECT_FALSE(f.loop->playing());
}

TEST(StoryVideoPreviewOnMpv, AClipLoopsAndJunkShowsTheBrokenMark)
{
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    ASSERT_TRUE(TestClips::get().ok());
    {
        StoryVideoPreview shown(TestClips::get().path(QStringLiteral("clip3.mp4")));
        shown.resize(360, 640);
        shown.show();
        ASSERT_TRUE(waitUntil([&] { return shown.loop()->ready() || shown.loop()->failed(); }, 10'000));
        EXPECT_TRUE(shown.loop()->ready());
        EXPECT_TRUE(shown.loop()->player()->value().looping);
        // The click toggles, so playback must have begun first; otherwise the wait for a stopped
        // loop could be met before the click did anything.
        ASSERT_TRUE(waitUntil([&] { return shown.loop()->playing(); }, 10'000));
        QTest::mouseClick(&shown, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !shown.loop()->playing(); }, 10'000));
    }
    StoryVideoPreview junk(TestClips::get().path(QStringLiteral("junk.mp4")));
    junk.show();
    ASSERT_TRUE(waitUntil([&] { return junk.loop()->ready() || junk.loop()->failed(); }, 10'000));
    EXPECT_TRUE(junk.loop()->failed());
}

TEST(StoryVideoPreviewOnMpv, FramesAreShownUnderTheColourEffect)
{
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    ASSERT_TRUE(TestClips::get().ok());
    StoryVideoPreview shown(TestClips::get().path(QStringLiteral("clip3.mp4")));
    shown.resize(360, 640);
    shown.show();
    ASSERT_TRUE(waitUntil([&] { return shown.loop()->playing(); }, 10'000));
    // The checks below read pixels from frame(), so the test first insists on software drawing.
    ASSERT_EQ(shown.surface()->drawing(), VideoSurface::Drawing::software);
    // The share of coloured pixels in the frame drawn last.
    const auto coloured = [&] {
        const QImage frame = shown.surface()->frame();
        int count = 0;
        // Looks at each second pixel in both directions, a quarter of the frame, to keep the
        // polling quick.
        for (int y = 0; y < frame.height(); y += 2)
            for (int x = 0; x < frame.width(); x += 2) {
                const QColor c = frame.pixelColor(x, y);
                // A pixel counts as coloured when neighbouring channels differ by more than 24:
                // (200, 100, 100) does, (120, 118, 121) does not. The margin absorbs small
                // conversion errors in grey pixels.
                count += std::abs(c.red() - c.green()) > 24 || std::abs(c.green() - c.blue()) > 24;
            }
        // With no frame yet the result is -1, which meets neither the wait for colour nor the wait
        // for exactly 0.
        return frame.isNull() ? -1.0 : count / double((frame.width() / 2) * (frame.height() / 2));
    };
    ASSERT_TRUE(waitUntil([&] { return coloured() > 0.2; }, 10'000));  // testsrc is colourful
    shown.setEffect(StoryEffect::monochrome);
    EXPECT_TRUE(waitUntil([&] { return coloured() == 0.0; }, 10'000));
    shown.setEffect(StoryEffect::original);
    EXPECT_TRUE(waitUntil([&] { return coloured() > 0.2; }, 10'000));
    // The outputs are process-wide, so later tests get the plain setting back.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
}

}  // namespace
}  // namespace kestu::tests

#include "app/studio/draft_video_still.h"
#include "tests/support/fake_media_runner.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

TEST(DraftVideoStillTest, ThePosterIsAskedOnceAndDrawnUnderThePlayMark)
{
    TempAppFolder app;
    FakeMediaRunnerScope fake;
    QImage red(64, 36, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    {
        // The inner scope ends the buffer before its bytes are handed on as the fake answer.
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(red.save(&out, "JPEG", 95));
    }
    fake->answers = {{.returnCode = 0, .output = jpeg}};
    const QString clip = TestClips::get().path(QStringLiteral("clip3.mp4"));
    DraftVideoStill still(clip);
    // To fill the square, the 64 × 36 poster grows by 200 / 36 to about 356 × 200, and some 78
    // columns are cut off on each side.
    still.resize(200, 200);
    // The poster is checked right after this without another wait, so asked() has to cover the
    // answer and not just the sending.
    ASSERT_TRUE(waitUntil([&] { return still.asked(); }));
    ASSERT_EQ(fake->sessions.size(), 1u);
    EXPECT_TRUE(fake->sessions[0]->arguments.contains(QStringLiteral("scale=1440:-2")));
    ASSERT_FALSE(still.poster().isNull());
    QImage drawn(still.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    still.render(&drawn);
    // Cropped to fill: red to the very edges; the play mark white in the middle.
    EXPECT_GT(drawn.pixelColor(2, 100).red(), 200);
    EXPECT_GT(drawn.pixelColor(197, 100).red(), 200);
    EXPECT_EQ(fake->sessions.size(), 1u);
    // Under the monochrome effect the red poster turns grey; back to the original, red.
    still.setEffect(StoryEffect::monochrome);
    still.render(&drawn);
    EXPECT_NEAR(drawn.pixelColor(2, 100).red(), drawn.pixelColor(2, 100).green(), 2);
    still.setEffect(StoryEffect::original);
    still.render(&drawn);
    EXPECT_GT(drawn.pixelColor(2, 100).red(), 200);
    // Changing the effect recolours the poster already held; no second command runs.
    EXPECT_EQ(fake->sessions.size(), 1u);

    // Without a poster only the dimmed ground (over the window's own) and the mark show.
    fake->answers = {{.returnCode = 1}};
    DraftVideoStill none(clip);
    none.resize(200, 200);
    ASSERT_TRUE(waitUntil([&] { return none.asked(); }));
    EXPECT_TRUE(none.poster().isNull());
    // Clears the red of the earlier drawing, which could otherwise pass for a poster.
    drawn.fill(Qt::black);
    none.render(&drawn);
    // Grey, not the red of a poster.
    const QColor ground = drawn.pixelColor(2, 100);
    // The ground is blended over the window's own colour, so the margin is wider than for the grey
    // poster; a red one would miss it by far.
    EXPECT_NEAR(ground.red(), ground.green(), 8);
}

}  // namespace
}  // namespace kestu::tests
