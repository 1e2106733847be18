// The call screen's rules without a widget: timer, ended texts, preview
// size, fit, swipe, ring phase, statistics lines and volume text.
#include <gtest/gtest.h>

#include "app/calls/call_stats.h"
#include "app/screens/call/call_screen_rules.h"

namespace kestu::tests {
namespace {

// Calls free functions with plain values and compares the text, size, flag or phase they return,
// so the tests share no state and can run in any order. The tables place rows on both sides of a
// limit, which pins whether the limit itself is included. Changing a threshold, a clamp or a
// wording in the rules therefore means changing the matching rows here.
TEST(CallScreenRules, TheTimerCountsWholeMinutesWithoutLimit)
{
    // Both arguments are in milliseconds and only their difference matters: 765 seconds later
    // gives 12 whole minutes and 45 seconds. Minutes never roll over into hours, so 3665 seconds
    // reads 61:05.
    const std::int64_t start = 1'700'000;
    const struct {
        qint64 seconds;
        const char* shown;
    } cases[] = {{0, "0:00"}, {7, "0:07"}, {59, "0:59"}, {60, "1:00"}, {765, "12:45"}, {3665, "61:05"}, {4503, "75:03"},
                 // A clock that stepped back never shows a negative time.
                 {-5, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(callElapsed(start, start + c.seconds * 1000), QString::fromUtf8(c.shown)) << c.seconds;
    // Parts of a second are not counted yet.
    EXPECT_EQ(callElapsed(start, start + 59'999), QStringLiteral("0:59"));
    // Without a start time there is no text at all, rather than 0:00.
    EXPECT_EQ(callElapsed(std::nullopt, start), QString());
}

TEST(CallScreenRules, EachEndReasonHasItsText)
{
    // A hangup, a moved call and a missing reason share one neutral text, so the function must
    // accept an empty optional.
    const struct {
        std::optional<CallEndReason> reason;
        const char* text;
    } cases[] = {
        {CALL_END_REASON_DECLINED, "Declined"},
        {CALL_END_REASON_BUSY, "Busy"},
        {CALL_END_REASON_UNAVAILABLE, "Unavailable"},
        {CALL_END_REASON_FAILED, "Call failed"},
        {CALL_END_REASON_ANSWERED_ELSEWHERE, "Answered on another device"},
        {CALL_END_REASON_HANGUP, "Call ended"},
        {CALL_END_REASON_MOVED, "Call ended"},
        {std::nullopt, "Call ended"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callEndedText(c.reason), QString::fromUtf8(c.text));
}

TEST(CallScreenRules, TheOwnPreviewKeepsItsShapeInsideBothLimits)
{
    // Width and height keep the ratio 11 to 15. The height cap is applied last and shrinks the
    // width with it: 192 × 11 / 15 = 140.8. That is why the 300 pixel window ends at 70.4, below
    // the minimum width of 130.
    const struct {
        QSizeF window;
        double width, height;
    } cases[] = {
        // 180 wide would be 245.45 high, over 0.32 × 600 = 192.
        {{1000, 600}, 140.8, 192},
        // 300 is clamped to 260, whose 354.55 is over 320.
        {{1600, 1000}, 234.667, 320},
        // 354.55 fits under 448.
        {{1200, 1400}, 260, 354.545},
        // A tiny window still gets the 130 minimum, then the height cap.
        {{300, 300}, 70.4, 96},
    };
    for (const auto& c : cases) {
        const QSizeF size = callPreviewSize(c.window);
        // The expected values are rounded to three decimals, so an exact comparison would fail on
        // 234.667.
        EXPECT_NEAR(size.width(), c.width, 0.01) << c.window.width() << "x" << c.window.height();
        EXPECT_NEAR(size.height(), c.height, 0.01) << c.window.width() << "x" << c.window.height();
    }
}

TEST(CallScreenRules, ThePeersPictureIsFittedWholeFrom900PixelsOrWhenAScreen)
{
    EXPECT_FALSE(callVideoFitsWhole(false, 899.5));
    EXPECT_TRUE(callVideoFitsWhole(false, 900));
    // A shared screen is fitted whole even at 320, far below the width a camera picture needs.
    EXPECT_TRUE(callVideoFitsWhole(true, 320));
}

TEST(CallScreenRules, ASwipeMinimisesFrom56PixelsOr300PixelsPerSecond)
{
    // Either distance or speed is enough, and the sign of both is ignored. The row with 55.9 and
    // 299.9 shows that two near misses do not add up to a swipe.
    const struct {
        double sum, velocity;
        bool minimises;
    } cases[] = {{55, 0, false},     {55.9, 299.9, false}, {56, 0, true},     {-56, 0, true},
                 {10, 300, true},    {10, -300, true},     {0, 0, false},     {-55, -120, false}};
    for (const auto& c : cases)
        EXPECT_EQ(callSwipeMinimises(c.sum, c.velocity), c.minimises) << c.sum << " " << c.velocity;
}

TEST(CallScreenRules, OnePulseLastsThreeSeconds)
{
    // The argument is in microseconds and the phase stays below 1: a full period wraps to 0, and
    // 7.5 seconds is two and a half pulses, so 0.5.
    EXPECT_DOUBLE_EQ(callRingPhase(0), 0);
    EXPECT_DOUBLE_EQ(callRingPhase(750'000), 0.25);
    EXPECT_DOUBLE_EQ(callRingPhase(1'500'000), 0.5);
    EXPECT_DOUBLE_EQ(callRingPhase(3'000'000), 0);
    EXPECT_DOUBLE_EQ(callRingPhase(7'500'000), 0.5);
}

TEST(CallScreenRules, TheStatisticsReadoutHasSixLinesWithFallbacks)
{
    // The codec, the limit and the candidates are left unset at first, to show the question marks
    // that stand in for missing names.
    CallStats stats;
    stats.width = 1280;
    stats.height = 720;
    stats.fps = 30;
    stats.srcWidth = 1920;
    stats.srcHeight = 1080;
    stats.srcFps = 60;
    stats.kbps = 950;
    stats.packetsLost = 3;
    stats.roundTripMs = 42;
    const QStringList lines = callStatsLines(stats);
    // Stops the test here on a wrong count, since the indexing below needs six entries.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QString::fromUtf8("sent 1280×720 @ 30fps"));
    EXPECT_EQ(lines[1], QString::fromUtf8("cam  1920×1080 @ 60fps"));
    EXPECT_EQ(lines[2], QString::fromUtf8("950 kbps · ?"));
    EXPECT_EQ(lines[3], QString::fromUtf8("lost 3 · rtt 42ms"));
    EXPECT_EQ(lines[4], QStringLiteral("limited by: ?"));
    EXPECT_EQ(lines[5], QStringLiteral("via ") + stats.route());

    stats.codec = QStringLiteral("H264");
    stats.limitedBy = QStringLiteral("bandwidth");
    stats.localCandidate = QStringLiteral("relay");
    stats.remoteCandidate = QStringLiteral("host");
    const QStringList named = callStatsLines(stats);
    EXPECT_EQ(named[2], QString::fromUtf8("950 kbps · H264"));
    EXPECT_EQ(named[4], QStringLiteral("limited by: bandwidth"));
    // A relay on the local side alone is enough for the TURN mark, as the remote candidate is a
    // host.
    EXPECT_TRUE(named[5].endsWith(QStringLiteral(" (TURN)"))) << named[5].toStdString();
}

TEST(CallScreenRules, VolumesReadAsWholePercentages)
{
    // The percentage is rounded, not cut off: 1.999 reads 200%, where truncation would give 199%.
    const struct {
        double volume;
        const char* text;
    } cases[] = {{0, "0%"}, {0.05, "5%"}, {1, "100%"}, {1.05, "105%"}, {1.999, "200%"}, {2, "200%"}};
    for (const auto& c : cases)
        EXPECT_EQ(callVolumeText(c.volume), QString::fromUtf8(c.text));
}

}  // namespace
}  // namespace kestu::tests
