// What a frame's views drew straight into their window's picture is shown
// in one flush of the window at the frame's end, with the union of their
// spots: the same region whether the views showed the same spots as the
// frame before or others.
#include <gtest/gtest.h>

#include <vector>

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "app/widgets/frame_showing.h"

namespace kestu {
namespace {

// Frame after frame, the views of a window show regions of a few kinds:
// kept ones (the same region each frame), the same spots made anew, and
// others. Each frame's flush is the union of that frame's alone.
TEST(FrameShowing, EachFramesFlushIsTheUnionOfWhatItsViewsShowed)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRegion a(10, 10, 20, 20);
    const QRegion b = QRegion(50, 10, 30, 12) + QRegion(50, 40, 8, 8);
    const QRegion c(120, 90, 40, 16);
    const QRegion aAnew(10, 10, 20, 20);
    const QRegion aMoved(12, 10, 20, 20);
    struct Frame {
        const char* what;
        std::vector<QRegion> shown;
    };
    const Frame frames[] = {
        {"two views", {a, b}},
        {"the same two again", {a, b}},
        {"the second showed other spots", {a, c}},
        {"the first alone", {a}},
        {"three", {a, c, b}},
        {"the same three", {a, c, b}},
        {"the last two swapped", {a, b, c}},
        {"the first made anew, the others gone", {aAnew}},
        {"the first moved", {aMoved}},
        {"the first moved and one more", {aMoved, b}},
        {"the second alone", {b}},
        {"the first spots again, twice", {a, a}},
        {"and again", {a, a}},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        const int flushes = drawnSpotFlushes();
        QRegion expected;
        {
            const FrameShowing showing;
            for (const QRegion& spots : frame.shown) {
                showDrawnSpots(&window, spots);
                expected += spots;
            }
            EXPECT_EQ(drawnSpotFlushes(), flushes) << "nothing is shown before the frame's end";
        }
        EXPECT_EQ(drawnSpotFlushes(), flushes + 1);
        EXPECT_EQ(lastFlushedSpots(), expected);
    }
}

}  // namespace
}  // namespace kestu
