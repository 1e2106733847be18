/*
 * Tests the frame timing sums and the tap trace, both of which write their results as text lines
 * to a sink the test supplies. Frame batches with known durations go into FrameStats under a fake
 * clock, and the lines show when a sum is written and what it counts. The tap trace tests send
 * real mouse events to a button in a window and read the lines for press, release and outcome. The
 * trace switch and its sink are shared by the whole process, so the fixture resets both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/prefs.h"
#include "app/screens/settings/frame_stats.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// Builds frames in microseconds, each with a wait, a build and a raster that follow one another
// without a gap. Frames start only 1,000 apart, so long ones overlap; the expected figures come
// from differences within one frame, which this leaves intact.
std::vector<FrameTiming> frameBatch(int count, std::int64_t buildUs, std::int64_t rasterUs, std::int64_t waitUs = 0)
{
    std::vector<FrameTiming> frames;
    for (int i = 0; i < count; ++i) {
        FrameTiming t;
        t.vsyncStart = 1000 * i;
        t.buildStart = t.vsyncStart + waitUs;
        t.buildFinish = t.buildStart + buildUs;
        t.rasterStart = t.buildFinish;
        t.rasterFinish = t.rasterStart + rasterUs;
        frames.push_back(t);
    }
    return frames;
}

TEST(FrameStatsTest, RatesThatAreNoRateCountAsSixty)
{
    tests::FakeClock clock;
    // Zero, a fraction below one, a negative, NaN and infinity can't yield a usable frame budget,
    // so each must fall back to 60.
    for (double rate : {0.0, 0.5, -144.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        FrameStats stats([](const QString&) {});
        const auto frames = frameBatch(1, 100, 100);
        stats.add(frames, rate);
        EXPECT_EQ(stats.refreshRate(), 60) << rate;
    }
    FrameStats stats([](const QString&) {});
    const auto frames = frameBatch(1, 100, 100);
    stats.add(frames, 59.94);
    EXPECT_EQ(stats.refreshRate(), 60);
}

TEST(FrameStatsTest, ANewRateSumsUpTheOldOneFirst)
{
    tests::FakeClock clock;
    QStringList lines;
    FrameStats stats([&](const QString& line) { lines.append(line); });
    // At 60 Hz a frame has 1000 / 60 = 16.67 ms. A build of 17 ms exceeds that in all 30 frames,
    // while a raster of 2 ms never does.
    const auto slow = frameBatch(30, 17'000, 2'000, 500);
    stats.add(slow, 60);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(stats.samples(), 30);
    // 7 ms is within 60 Hz's budget but over 144 Hz's (6.94 ms).
    const auto fast = frameBatch(2, 7'000, 1'000);
    // The new rate closes the old sum first, so the 30 slow frames are judged by their own budget.
    // These two then start a new sum and count as over.
    stats.add(fast, 144);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("frames: samples=30 refresh=60 budget=16.67ms buildOver=30 rasterOver=0 "
                                       "buildMax=17.00ms rasterMax=2.00ms vsyncWaitMax=0.50ms"));
    EXPECT_EQ(stats.samples(), 2);
    EXPECT_EQ(stats.buildOver(), 2);
    stats.flush();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("frames: samples=2 refresh=144 budget=6.94ms buildOver=2")));
    stats.flush();
    EXPECT_EQ(lines.size(), 2);  // nothing to sum up
}

TEST(FrameStatsTest, EveryFiveSecondsOneLineAndNothingWithoutFrames)
{
    tests::FakeClock clock;
    QStringList lines;
    FrameStats stats([&](const QString& line) { lines.append(line); });
    const auto frames = frameBatch(10, 1'000, 1'000);
    stats.add(frames, 60);
    // One millisecond short of five seconds the second batch is only collected. At exactly 5,000
    // the third is added first and the line then covers all 3 * 10 = 30 frames.
    clock.advance(4'999);
    stats.add(frames, 60);
    EXPECT_TRUE(lines.isEmpty());
    clock.advance(1);
    stats.add(frames, 60);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("frames: samples=30 ")));
    // A minute without frames writes nothing; the next batch is summed up at once.
    clock.advance(60'000);
    EXPECT_EQ(lines.size(), 1);
    stats.add(frames, 60);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("frames: samples=10 ")));
}

// Starts each test with the trace loaded from a temporary app folder and a window holding one
// button, and collects the trace lines.
class TapTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTapTraceSink([this](const QString& line) { lines.append(line); });
        loadTapTrace();
        window.resize(300, 200);
        auto* column = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Press"));
        column->addWidget(button);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        // Switched off while the folder still exists, and before the sink that captures this
        // fixture is removed.
        setTapTrace(false);
        setTapTraceSink(nullptr);
    }

    // Declared first, so it is there before the other members and is destroyed after them.
    tests::TempAppFolder folder;
    QStringList lines;
    QWidget window;
    QPushButton* button = nullptr;
};

TEST_F(TapTraceTest, OffItWritesNothingAndOnItNamesTheWidgetsOutermostFirst)
{
    QTest::mouseClick(button, Qt::LeftButton);
    tapAnswered(QStringLiteral("button"));
    tapLost(QStringLiteral("row 4"));
    EXPECT_TRUE(lines.isEmpty());

    setTapTrace(true);
    // The switch is also stored in the preferences, not just held in memory.
    EXPECT_EQ(prefs().getBool(QStringLiteral("kestu.diag.tapTrace")), std::optional<bool>(true));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" down #")));
    // The button's size depends on style and font, so it is read from the widget; the window's was
    // set in SetUp.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("on QWidget 300x200 > QPushButton %1x%2")
                                      .arg(button->width())
                                      .arg(button->height())))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" up #")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("ms")));

    tapAnswered(QStringLiteral("send"), QStringLiteral("message 5"));
    tapLost(QStringLiteral("row 4"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" answered: send — message 5")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" LOST: row 4")));
}

TEST_F(TapTraceTest, AReleaseWithoutItsPressAndAPointWithoutWidgets)
{
    // This press happens while the trace is off and so isn't remembered. The release then has no
    // start to measure from and writes a question mark in place of the milliseconds.
    QTest::mousePress(button, Qt::LeftButton);
    setTapTrace(true);
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" after ?"))) << lines[0].toStdString();

    // A point outside the window and a missing window both give a dash.
    EXPECT_EQ(widgetsUnder(&window, QPoint(-5, 10)), QStringLiteral("-"));
    EXPECT_EQ(widgetsUnder(nullptr, QPoint(1, 1)), QStringLiteral("-"));
    // Deep nesting keeps the eight outermost.
    QWidget* parent = button;
    // Window, button and ten nested children make twelve widgets under the point. Eight names are
    // kept, which means seven separators.
    for (int i = 0; i < 10; ++i) {
        auto* child = new QWidget(parent);
        child->setGeometry(0, 0, 20, 20);
        child->show();
        parent = child;
    }
    // Two pixels inside the button's corner lies within every 20 by 20 child, as they all sit at
    // their parent's origin.
    const QString deep = widgetsUnder(&window, button->geometry().topLeft() + QPoint(2, 2));
    EXPECT_EQ(deep.count(QStringLiteral(" > ")), 7);
    EXPECT_TRUE(deep.startsWith(QStringLiteral("QWidget 300x200 > QPushButton")));
}

}  // namespace
}  // namespace kestu
