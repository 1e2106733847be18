// The zoom geometry and the gestures that drive it: pinches capped at 8×,
// pans that never open a gap, double taps about the tapped point, the 1.02
// line, and a layer that is switched off.
#include <gtest/gtest.h>

#include <cmath>

#include "app/media_viewers/image_zoom.h"
#include "tests/support/fake_clock.h"

namespace kestu::tests {
namespace {

// Checks the ZoomMath transforms on their own, then ImageZoom, which turns pointer, double tap and
// zoomBy calls into values of one ZoomMatrix, and last ImageZoomLayer, which reads such a matrix.
// The gesture tests share a 400 by 300 view, so the allowed offsets at scale s run from 400·(1−s)
// to 0 across and from 300·(1−s) to 0 down. Animations run on a fake clock, so a test must advance
// it before it reads the end state.
constexpr double zoomTestEps = 1e-6;

// Compares both diagonal entries as well as the reported scale, so a picture stretched on one axis
// fails.
void expectTransform(const QTransform& got, double s, double tx, double ty, const char* what)
{
    EXPECT_NEAR(ZoomMath::scale(got), s, zoomTestEps) << what;
    EXPECT_NEAR(got.m11(), s, zoomTestEps) << what;
    EXPECT_NEAR(got.m22(), s, zoomTestEps) << what;
    EXPECT_NEAR(got.dx(), tx, zoomTestEps) << what;
    EXPECT_NEAR(got.dy(), ty, zoomTestEps) << what;
}

TEST(ZoomMath, ClampHoldsScaleAndEdges)
{
    const QSizeF view(400, 300);
    struct Case {
        const char* what;
        QTransform in;
        QSizeF size;
        double s, tx, ty;
    };
    // At scale 2 the picture is 800 wide in a 400 view, so dx may run from -400 to 0: 50 becomes
    // 0, -900 becomes -400 and -123 stays. At scale 3 the lowest dy is 300 - 900 = -600. Without a
    // size there are no edges to hold to, so the offset is dropped.
    const Case cases[] = {
        {"above 8 stops at 8", QTransform(12, 0, 0, 12, -100, -100), view, 8, -100, -100},
        {"below 1 returns to 1 without offset", QTransform(0.5, 0, 0, 0.5, 40, 30), view, 1, 0, 0},
        {"a gap at the left closes", QTransform(2, 0, 0, 2, 50, -10), view, 2, 0, -10},
        {"a gap at the right closes", QTransform(2, 0, 0, 2, -900, -10), view, 2, -400, -10},
        {"a gap at the bottom closes", QTransform(3, 0, 0, 3, -10, -1000), view, 3, -10, -600},
        {"inside the edges stays", QTransform(2, 0, 0, 2, -123, -77), view, 2, -123, -77},
        {"not laid out: a pure scale", QTransform(3, 0, 0, 3, -50, -60), QSizeF(), 3, 0, 0},
    };
    for (const Case& c : cases)
        expectTransform(ZoomMath::clamp(c.in, c.size), c.s, c.tx, c.ty, c.what);
}

TEST(ZoomMath, ZoomAtAndPinchKeepThePointUnderTheFingers)
{
    const QPointF point(120, 80);
    const QTransform zoom = ZoomMath::zoomAt(point, 3);
    EXPECT_NEAR(zoom.map(point).x(), point.x(), zoomTestEps);
    EXPECT_NEAR(zoom.map(point).y(), point.y(), zoomTestEps);
    // The content point under the start midpoint follows the midpoint.
    const QTransform start(2, 0, 0, 2, -50, -40);
    const QPointF startFocal(100, 100);
    const QPointF focal(130, 90);
    // (100 + 50) / 2 = 75 and (100 + 40) / 2 = 70. At scale 2 · 1.5 = 3 that content point must
    // land on (130, 90), which takes an offset of (-95, -120).
    const QPointF content = start.inverted().map(startFocal);
    const QTransform pinched = ZoomMath::pinch(start, startFocal, focal, 1.5);
    EXPECT_NEAR(pinched.map(content).x(), focal.x(), zoomTestEps);
    EXPECT_NEAR(pinched.map(content).y(), focal.y(), zoomTestEps);
    EXPECT_NEAR(ZoomMath::scale(pinched), 3, zoomTestEps);
}

class ImageZoomTest : public ::testing::Test {
protected:
    void SetUp() override { zoom.setSize(QSizeF(400, 300)); }

    // The fingers move one after the other, so the zoom also sees a state in between: for the
    // first pinch to 8× the span goes 20, 110, 200. Both fingers are up at the end, so the next
    // gesture starts fresh.
    void pinch(QPointF a0, QPointF b0, QPointF a1, QPointF b1)
    {
        zoom.pointerDown(1, a0);
        zoom.pointerDown(2, b0);
        zoom.pointerMove(1, a1);
        zoom.pointerMove(2, b1);
        zoom.pointerUp(1);
        zoom.pointerUp(2);
    }

    FakeClock clock;
    ZoomMatrix matrix{QTransform()};
    std::vector<bool> reports;
    // Declared last because it points to matrix and its callback writes to reports. It is built
    // after them and destroyed before them.
    ImageZoom zoom{&matrix, [this](bool z) { reports.push_back(z); }};
};

TEST_F(ImageZoomTest, PinchesStopAtEightAndReturnToExactlyOne)
{
    // Fingers ten times as far apart as at the start.
    pinch({190, 150}, {210, 150}, {100, 150}, {300, 150});
    EXPECT_NEAR(zoom.scale(), 8, zoomTestEps);
    // Two moves changed the scale, but the callback reports only the crossing into zoomed.
    EXPECT_EQ(reports, (std::vector<bool>{true}));
    // Closer than at the start: back to 1 with no offset at all.
    pinch({100, 150}, {300, 150}, {190, 150}, {210, 150});
    expectTransform(matrix.value(), 1, 0, 0, "pinched in");
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(ImageZoomTest, PanStopsAtTheEdgesAndGoesOnAfterAPinchWithoutAJump)
{
    // The span doubles about a midpoint that stays at (200, 150), which leaves an offset of (-200,
    // -150) with room to pan both ways.
    pinch({150, 150}, {250, 150}, {100, 150}, {300, 150});
    ASSERT_NEAR(zoom.scale(), 2, zoomTestEps);
    // A long pan right ends where the picture's left edge meets the view's.
    zoom.pointerDown(1, {200, 150});
    zoom.pointerMove(1, {2000, 150});
    zoom.pointerUp(1);
    EXPECT_NEAR(matrix.value().dx(), 0, zoomTestEps);
    zoom.pointerDown(1, {200, 150});
    zoom.pointerMove(1, {-2000, -2000});
    zoom.pointerUp(1);
    EXPECT_NEAR(matrix.value().dx(), -400, zoomTestEps);
    EXPECT_NEAR(matrix.value().dy(), -300, zoomTestEps);
    // One finger of a pinch lifts; the other pans on from where it is.
    zoom.pointerDown(1, {150, 150});
    zoom.pointerDown(2, {250, 150});
    // Needed to make room for the pan below. The span grows from 100 to 110, so the scale becomes
    // 2.2 and the offset about (-455, -345). The limits there are -480 and -360, so ten more
    // pixels each way are not clamped.
    zoom.pointerMove(2, {260, 150});
    const QTransform before = matrix.value();
    zoom.pointerUp(1);
    zoom.pointerMove(2, {250, 140});
    EXPECT_NEAR(matrix.value().dx() - before.dx(), -10, zoomTestEps);
    EXPECT_NEAR(matrix.value().dy() - before.dy(), -10, zoomTestEps);
    zoom.pointerUp(2);
}

TEST_F(ImageZoomTest, DoubleTapZoomsAboutThePointAndBackIn200Ms)
{
    const QPointF at(100, 100);
    zoom.doubleTap(at);
    EXPECT_TRUE(zoom.animating());
    // Half of the 200 ms. The wide bounds around 2 leave the easing curve free.
    clock.advance(100);
    const double halfway = zoom.scale();
    EXPECT_GT(halfway, 1.5);
    EXPECT_LT(halfway, 2.5);
    // Goes to 220 ms in all, past the end of the animation.
    clock.advance(120);
    EXPECT_FALSE(zoom.animating());
    EXPECT_NEAR(zoom.scale(), 3, zoomTestEps);
    EXPECT_NEAR(matrix.value().map(at).x(), at.x(), zoomTestEps);
    EXPECT_NEAR(matrix.value().map(at).y(), at.y(), zoomTestEps);
    // At 2.5× a double tap returns to 1×.
    matrix.setValue(QTransform(2.5, 0, 0, 2.5, -50, -50));
    zoom.doubleTap(at);
    clock.advance(250);
    expectTransform(matrix.value(), 1, 0, 0, "back from 2.5");
    // 1.01× counts as not zoomed: 3× about the point, whatever the matrix.
    matrix.setValue(QTransform(1.01, 0, 0, 1.01, -2, -1));
    // The offset is that of a zoom from 1×, 200 · (1 − 3) = -400 and 150 · (1 − 3) = -300; the old
    // (-2, -1) plays no part.
    zoom.doubleTap({200, 150});
    clock.advance(250);
    expectTransform(matrix.value(), 3, -400, -300, "from 1.01");
}

TEST_F(ImageZoomTest, ExactlyOnePointOTwoIsNotZoomedAndOneFingerDoesNotPan)
{
    // At 1.02 the lowest dx is -8, so an offset of -4 still has room. If one finger could pan
    // here, dx would change rather than be held by an edge.
    matrix.setValue(QTransform(1.02, 0, 0, 1.02, -4, -3));
    EXPECT_FALSE(zoom.zoomed());
    zoom.pointerDown(1, {200, 150});
    zoom.pointerMove(1, {100, 100});
    zoom.pointerUp(1);
    EXPECT_NEAR(matrix.value().dx(), -4, zoomTestEps);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ImageZoomTest, DisabledIgnoresEverythingAndLeavesNoTraceForLater)
{
    zoom.pointerDown(1, {150, 150});
    // Finger 1 is still down at this point and never lifts. It must not count in the pinch after
    // the zoom is enabled again.
    zoom.setEnabled(false);
    zoom.pointerDown(2, {250, 150});
    zoom.pointerMove(2, {350, 150});
    zoom.doubleTap({100, 100});
    zoom.zoomBy({100, 100}, 2);
    // Longer than a double tap's animation, so one that had started would show in the matrix.
    clock.advance(300);
    expectTransform(matrix.value(), 1, 0, 0, "disabled");
    zoom.setEnabled(true);
    pinch({150, 150}, {250, 150}, {100, 150}, {300, 150});
    EXPECT_NEAR(zoom.scale(), 2, zoomTestEps);
}

TEST_F(ImageZoomTest, WheelAndTouchpadZoomAboutThePointer)
{
    const QPointF at(300, 200);
    zoom.zoomBy(at, 2);
    EXPECT_NEAR(zoom.scale(), 2, zoomTestEps);
    EXPECT_NEAR(matrix.value().map(at).x(), at.x(), zoomTestEps);
    EXPECT_NEAR(matrix.value().map(at).y(), at.y(), zoomTestEps);
    // 2 · 100 is capped at 8. The zoom was already past the line, so no second report follows.
    zoom.zoomBy(at, 100);
    EXPECT_NEAR(zoom.scale(), 8, zoomTestEps);
    EXPECT_EQ(reports, (std::vector<bool>{true}));
}

TEST(ImageZoomLayer, OnlyTheActivePageDrawsAndHitsThroughTheZoom)
{
    ZoomMatrix matrix(QTransform(2, 0, 0, 2, -100, -50));
    const ImageZoomLayer inactive(&matrix, false);
    const ImageZoomLayer active(&matrix, true);
    EXPECT_TRUE(inactive.transform().isIdentity());
    EXPECT_EQ(inactive.toContent({40, 40}), QPointF(40, 40));
    EXPECT_EQ(active.toContent({100, 50}), QPointF(100, 50));
    // A view point maps back through the inverse: (0 + 100) / 2 = 50 and (0 + 50) / 2 = 25. The
    // point (100, 50) above is the one this matrix leaves in place.
    EXPECT_EQ(active.toContent({0, 0}), QPointF(50, 25));
}

}  // namespace
}  // namespace kestu::tests
