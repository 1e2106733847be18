// Zoom geometry as tables, the two-finger detector fed with synthetic touch
// points, Ctrl + wheel on the fake clock, the commit that keeps the pinched
// point in place without a jerk, and the zoom layer's hit tests.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include "app/apps/reader/pinch_zoom.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

// A view of `content` points laid out at the zoom scale in a fixed viewport.
class FakeHost final : public ZoomHost {
public:
    explicit FakeHost(QSizeF viewport, double contentHeight)
        : viewport(viewport)
        , contentHeight(contentHeight)
    {
    }

    // An empty optional stands for an axis whose scroll is not laid out; a test resets x to get
    // that state.
    std::optional<double> scrollX() const override { return x; }
    std::optional<double> scrollY() const override { return y; }
    void jumpX(double offset) override
    {
        x = offset;
        // One counter serves both axes, so a jump of the whole view adds 2 and a jump with one
        // axis missing adds 1.
        ++jumps;
    }
    void jumpY(double offset) override
    {
        y = offset;
        ++jumps;
    }
    // The sideways room comes only from the zoom: 400 wide at scale 1 gives 0, at scale 2 gives
    // 400.
    double maxScrollX() const override { return viewport.width() * laidOutScale - viewport.width(); }
    // This limit follows the scale last laid out, while verticalLimit answers for a scale the view
    // has not reached yet. With 3000 points of content and a 600 high viewport, scale 1 gives 2400
    // and scale 2 gives 5400.
    double maxScrollY() const override { return verticalLimit(laidOutScale); }
    double verticalLimit(double scale) const override { return contentHeight * scale - viewport.height(); }
    QSizeF viewportSize() const override { return viewport; }
    void zoomChanged() override
    {
        ++redraws;
        // Takes over the new scale at once, as a real view would by laying out again. The pointer
        // is null until the fixture's constructor body has run, so a call before that only counts.
        if (zoom)
            laidOutScale = zoom->zoomScale();
    }
    void afterFrame(std::function<void()> fn) override { frames.push_back(std::move(fn)); }

    void drawFrame()
    {
        // The list is moved out before it runs, so a callback that asks for another frame lands in
        // the emptied list and waits for the next drawFrame instead of growing the vector under
        // the loop.
        auto due = std::move(frames);
        // A moved-from vector may hold anything valid, so it is emptied explicitly.
        frames.clear();
        for (auto& fn : due)
            fn();
    }

    QSizeF viewport;
    double contentHeight;
    std::optional<double> x = 0.0;
    std::optional<double> y = 0.0;
    // The scale the content was last laid out at. It trails the zoom until zoomChanged is called,
    // and the scroll limits depend on it.
    double laidOutScale = 1;
    int jumps = 0;
    int redraws = 0;
    // Not owned. The fixture sets it once both objects exist.
    ViewZoom* zoom = nullptr;
    std::vector<std::function<void()>> frames;
};

// Joins a host and a zoom that need each other. At scale 1 this view has no sideways room and
// scrolls 2400 points down.
struct ZoomFixture {
    ZoomFixture()
        : host(QSizeF(400, 600), 3000)
        , zoom(host)
    {
        // The zoom takes the host in its constructor, so the link back can only be set afterwards.
        host.zoom = &zoom;
    }
    // Plays a whole gesture to its end. The offsets are committed in the callback handed to
    // afterFrame, so without the drawFrame call the view would stay in its settle frame.
    void pinch(QPointF from, double scale, QPointF to)
    {
        zoom._beginZoom(from);
        zoom._setZoom(scale, to);
        zoom._settleZoom();
        host.drawFrame();
    }
    // Must stay declared before the zoom: members are built in this order and destroyed in
    // reverse, so the host exists for the zoom's whole life.
    FakeHost host;
    ViewZoom zoom;
};

TEST(ZoomGeometry, AnchorAndTransforms)
{
    // Taken at scale 2 with offsets 100 and 300 and the fingers at (50, 80). A new offset is the
    // focal's content position times the scale ratio, less the new focal: x is 150 * 2 - 50 = 250,
    // y is 380 * 0.5 - 20 = 170.
    const ZoomAnchor anchor{2.0, 100, 300, QPointF(50, 80)};
    EXPECT_DOUBLE_EQ(anchor.xFor(4.0, 50), (100 + 50) * 2 - 50);
    EXPECT_DOUBLE_EQ(anchor.yFor(1.0, 20), (300 + 80) * 0.5 - 20);

    // Each row expects focal + (point - anchorFocal) * factor. In the last row x is 220 + (0 -
    // 200) * 0.5 = 120 and y is 310 + (0 - 300) * 0.5 = 160. A factor of 1 leaves a plain shift by
    // the fingers' movement.
    struct Case {
        QPointF anchorFocal, focal;
        double factor;
        QPointF point, drawnAt;
    };
    const Case cases[] = {
        {{100, 100}, {100, 100}, 2, {100, 100}, {100, 100}},
        {{100, 100}, {100, 100}, 2, {150, 100}, {200, 100}},
        {{0, 0}, {30, 40}, 1, {5, 5}, {35, 45}},
        {{200, 300}, {220, 310}, 0.5, {0, 0}, {120, 160}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinchTransform(c.anchorFocal, c.focal, c.factor).map(c.point), c.drawnAt);
    // The settle shift is old offset less new offset: 10 - 30 = -20 and 50 - 20 = 30.
    EXPECT_EQ(settleTransform(QPointF(10, 50), QPointF(30, 20)).map(QPointF(0, 0)), QPointF(-20, 30));
}

TEST(PinchZoomDetector, TwoFingersPinchAThirdChangesNothing)
{
    QWidget area;
    area.resize(400, 600);
    std::vector<QPointF> starts;
    std::vector<std::pair<double, QPointF>> updates;
    int ends = 0;
    // The callbacks are, in order: start at a focal point, read the current scale, update with
    // scale and focal point, end. The current scale is 1.5 here so that a detector measuring from
    // 1 would show up in the numbers.
    PinchZoom detector(&area, {[&](QPointF at) { starts.push_back(at); }, [] { return 1.5; },
                               [&](double s, QPointF at) { updates.emplace_back(s, at); }, [&] { ++ends; }});

    // Two fingers down at one point start nothing.
    detector.pointerDown(1, QPointF(100, 100));
    // The scale is a quotient with the start distance below the line, so a distance of zero gives
    // nothing to measure against.
    detector.pointerDown(2, QPointF(100, 100));
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(detector.pinching());
    // Both fingers are lifted so that the same ids can go down again as a new pair.
    detector.pointerUp(1);
    detector.pointerUp(2);

    detector.pointerDown(1, QPointF(100, 100));
    detector.pointerDown(2, QPointF(200, 100));
    ASSERT_EQ(starts.size(), 1u);
    // The focal point is the midpoint of the two fingers.
    EXPECT_EQ(starts[0], QPointF(150, 100));
    EXPECT_TRUE(detector.pinching());

    // A third finger neither restarts the pinch nor takes part in the distance or the midpoint.
    detector.pointerDown(3, QPointF(300, 300));
    EXPECT_EQ(starts.size(), 1u);
    detector.pointerMove(2, QPointF(300, 100));
    ASSERT_EQ(updates.size(), 1u);
    // The fingers went from 100 apart to 200 apart, so the scale is 1.5 * 2 = 3, around the new
    // midpoint at x = 200.
    EXPECT_DOUBLE_EQ(updates[0].first, 1.5 * 200 / 100);
    EXPECT_EQ(updates[0].second, QPointF(200, 100));

    // Lifting the third keeps the pinch, measured against the first start distance.
    detector.pointerUp(3);
    EXPECT_TRUE(detector.pinching());
    detector.pointerMove(2, QPointF(150, 100));
    // Half the start distance gives 0.75. The detector reports it as it is, below 1; the limits
    // for a pinch are kept by ViewZoom.
    EXPECT_DOUBLE_EQ(updates.back().first, 1.5 * 50 / 100);
    EXPECT_EQ(ends, 0);
    // The focal point stays inside the area.
    detector.pointerMove(2, QPointF(900, 100));
    EXPECT_EQ(updates.back().second, QPointF(400, 100));

    detector.pointerUp(1);
    EXPECT_FALSE(detector.pinching());
    EXPECT_EQ(ends, 1);
    // The first lift already ended the gesture, so the remaining finger must not end it a second
    // time.
    detector.pointerUp(2);
    EXPECT_EQ(ends, 1);
}

TEST(PinchZoomDetector, RawTouchPointsReachTheAreaToo)
{
    // Accepts the touch events it counts. Qt stops sending updates to a widget that leaves the
    // begin event unaccepted, so the accept is what keeps the sequence coming.
    class Area : public QWidget {
    public:
        int touches = 0;

    protected:
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd) {
                ++touches;
                e->accept();
                return true;
            }
            return QWidget::event(e);
        }
    } area;
    area.resize(400, 600);
    area.show();
    double lastScale = 0;
    int ends = 0;
    PinchZoom detector(&area, {[](QPointF) {}, [] { return 1.0; }, [&](double s, QPointF) { lastScale = s; },
                               [&] { ++ends; }});
    auto* device = QTest::createTouchDevice();
    // Each statement sends one event holding both points when its temporary sequence is destroyed,
    // so the three statements make one begin, one update and one end.
    QTest::touchEvent(&area, device).press(0, QPoint(100, 300)).press(1, QPoint(200, 300));
    QTest::touchEvent(&area, device).move(0, QPoint(50, 300)).move(1, QPoint(250, 300));
    QTest::touchEvent(&area, device).release(0, QPoint(50, 300)).release(1, QPoint(250, 300));
    // The distance grows from 100 to 200 on a current scale of 1.
    EXPECT_DOUBLE_EQ(lastScale, 2.0);
    EXPECT_EQ(ends, 1);
    // The detector reads the touches without consuming them; if it did consume them, the area
    // would count fewer than three.
    EXPECT_EQ(area.touches, 3);
}

TEST(PinchZoomDetector, CtrlWheelZoomsAtThePointerAndSettlesAfterAPause)
{
    // Declared before the detector, so the clock that drives the settle pause outlives it.
    tests::FakeClock clock;
    QWidget area;
    area.resize(400, 600);
    std::vector<QPointF> starts;
    double lastScale = 0;
    int ends = 0;
    PinchZoom detector(&area, {[&](QPointF at) { starts.push_back(at); }, [] { return 1.0; },
                               [&](double s, QPointF) { lastScale = s; }, [&] { ++ends; }});
    const QPointF at(120, 200);
    // Sends one wheel event at the fixed point, where a delta of 120 is one notch, and returns
    // whether it was accepted.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, area.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&area, &event);
        return event.isAccepted();
    };
    wheel(120, Qt::NoModifier);
    EXPECT_TRUE(starts.empty());
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    // Two notches in a row belong to one gesture: a single start, and a scale that multiplies step
    // by step.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], at);
    EXPECT_NEAR(lastScale, PinchZoom::kWheelStep * PinchZoom::kWheelStep, 1e-9);
    clock.advance(199);
    EXPECT_EQ(ends, 0);
    // A notch at 199 ms starts the pause over, so the next 199 ms end nothing and the gesture
    // closes at exactly 200 ms after the last notch. Two notches in and one out leave a single
    // step.
    wheel(-120, Qt::ControlModifier);
    clock.advance(199);
    EXPECT_EQ(ends, 0);
    clock.advance(1);
    EXPECT_EQ(ends, 1);
    EXPECT_NEAR(lastScale, PinchZoom::kWheelStep, 1e-9);

    // Zooming out past 1 stays at 1.
    for (int i = 0; i < 5; ++i)
        wheel(-120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(lastScale, 1.0);
}

TEST(ViewZoomOps, ScaleStaysWithinOneAndFour)
{
    ZoomFixture f;
    // The scale passed in is the wanted total, not a factor on the current one: 9.0 is cut to 4,
    // and the next pinch, though it starts from 4, goes to 0.2 and is raised to 1.
    f.pinch(QPointF(200, 300), 9.0, QPointF(200, 300));
    EXPECT_DOUBLE_EQ(f.zoom.zoomScale(), 4.0);
    f.pinch(QPointF(200, 300), 0.2, QPointF(200, 300));
    EXPECT_DOUBLE_EQ(f.zoom.zoomScale(), 1.0);
}

TEST(ViewZoomOps, RendersAgainOnlyBeyondAFactorOfOnePointFour)
{
    struct Step {
        double scale, renderScale;
    };
    // The rows share one fixture, so each is judged against the render scale the row before left.
    // 1.3 / 1.0 stays below 1.4 and keeps the old rendering, 1.5 / 1.0 passes it, 2.0 / 1.5 = 1.33
    // keeps 1.5, and 2.5 / 1.5 = 1.67 renders again. Going down counts too: 2.5 to 1.0.
    const Step steps[] = {{1.3, 1.0}, {1.5, 1.5}, {2.0, 1.5}, {2.5, 2.5}, {1.0, 1.0}};
    ZoomFixture f;
    for (const auto& step : steps) {
        f.pinch(QPointF(200, 300), step.scale, QPointF(200, 300));
        EXPECT_DOUBLE_EQ(f.zoom.zoomScale(), step.scale);
        EXPECT_DOUBLE_EQ(f.zoom.renderScale(), step.renderScale) << step.scale;
    }
}

TEST(ViewZoomOps, DoubleTapTogglesAroundOnePointZeroOne)
{
    struct Case {
        double from, expected;
    };
    // 1.005 still counts as not zoomed and goes in to 2.5, while 1.02 counts as zoomed and goes
    // back to 1. The margin absorbs a pinch that ended almost at 1.
    const Case cases[] = {{1.0, 2.5}, {1.005, 2.5}, {1.02, 1.0}, {2.5, 1.0}};
    for (const auto& c : cases) {
        ZoomFixture f;
        if (c.from != 1.0)
            f.pinch(QPointF(0, 0), c.from, QPointF(0, 0));
        // The toggle itself takes no point, so the tap position must be set before it.
        f.zoom.setTapPosition(QPointF(0, 0));
        f.zoom._toggleZoom();
        f.host.drawFrame();
        EXPECT_DOUBLE_EQ(f.zoom.zoomScale(), c.expected) << c.from;
    }
}

TEST(ViewZoomOps, PinchedPointStaysUnderTheFingersWithoutAJerk)
{
    ZoomFixture f;
    f.host.y = 500;
    // Begin stops a fling by jumping to where the view is.
    f.zoom._beginZoom(QPointF(100, 200));
    // One jump for each axis.
    EXPECT_EQ(f.host.jumps, 2);
    EXPECT_EQ(*f.host.y, 500);
    f.zoom._setZoom(2.0, QPointF(150, 250));
    // While pinching only the transform changes.
    ASSERT_TRUE(f.zoom._zoomMatrix());
    const QPointF contentPoint(100, 200);  // view point under the fingers at the start
    EXPECT_EQ(f.zoom._zoomMatrix()->map(contentPoint), QPointF(150, 250));
    // The committed scale waits for the settle, so the content is not laid out again with every
    // movement of the fingers.
    EXPECT_DOUBLE_EQ(f.zoom.zoomScale(), 1.0);

    f.zoom._settleZoom();
    // The settle frame draws the old offsets' content where the new ones will show it.
    ASSERT_TRUE(f.zoom._zoomMatrix());
    const QPointF shift = f.zoom._zoomMatrix()->map(QPointF(0, 0));
    // With these numbers the new offsets are 200 - 150 = 50 and 1400 - 250 = 1150.
    const double newX = (0 + 100) * 2 - 150;
    const double newY = (500 + 200) * 2 - 250;
    // The offsets are still 0 and 500 in this frame, so the transform makes up the difference of
    // (-50, -650). In the next step the offsets jump and the transform goes, both together, and
    // the picture does not move.
    EXPECT_EQ(shift, QPointF(0 - newX, 500 - newY));
    f.host.drawFrame();
    EXPECT_FALSE(f.zoom._zoomMatrix());
    EXPECT_DOUBLE_EQ(*f.host.x, newX);
    EXPECT_DOUBLE_EQ(*f.host.y, newY);
    // Content point (at scale 1) under the starting focal is now under the last focal.
    EXPECT_DOUBLE_EQ((0 + 100) * 2 - *f.host.x, 150);
    EXPECT_DOUBLE_EQ((500 + 200) * 2 - *f.host.y, 250);
}

TEST(ViewZoomOps, OffsetsAreClampedToTheContent)
{
    ZoomFixture f;
    // Unclamped, x would be (0 + 5) * 2 - 390 = -380 and y would be 10 - 590 = -580, so both stop
    // at 0.
    f.pinch(QPointF(5, 5), 2.0, QPointF(390, 590));
    EXPECT_DOUBLE_EQ(*f.host.x, 0);
    EXPECT_DOUBLE_EQ(*f.host.y, 0);
    // Back to 1: no sideways room at all.
    f.pinch(QPointF(200, 300), 1.0, QPointF(390, 300));
    EXPECT_DOUBLE_EQ(*f.host.x, 0);

    // At the foot of the content, with the fingers moved to the top.
    ZoomFixture bottom;
    // 2400 is the lowest offset at scale 1, 3000 - 600.
    bottom.host.y = 2400;
    // x becomes 395 * 2 - 395 = 395, just inside the limit of 400. y would be (2400 + 595) * 2 - 0
    // = 5990 and is cut to 5400, the limit at the new scale rather than the old one.
    bottom.pinch(QPointF(395, 595), 2.0, QPointF(395, 0));
    EXPECT_DOUBLE_EQ(*bottom.host.x, 395);
    EXPECT_DOUBLE_EQ(*bottom.host.y, 3000 * 2 - 600);

    // A view whose scrolls are not laid out keeps them untouched.
    ZoomFixture g;
    g.host.x.reset();
    g.zoom._beginZoom(QPointF(10, 10));
    // Only the vertical axis can jump; the second jump below is its commit after the settle.
    EXPECT_EQ(g.host.jumps, 1);
    g.zoom._setZoom(2.0, QPointF(10, 10));
    g.zoom._settleZoom();
    g.host.drawFrame();
    EXPECT_FALSE(g.host.x);
    EXPECT_EQ(g.host.jumps, 2);
}

TEST(ViewZoomOps, SetZoomWithoutAGestureDoesNothing)
{
    ZoomFixture f;
    // No begin came first, so there is no anchor to scale around and neither call may reach the
    // host.
    f.zoom._setZoom(2.0, QPointF(1, 1));
    f.zoom._settleZoom();
    EXPECT_DOUBLE_EQ(f.zoom.zoomScale(), 1.0);
    EXPECT_EQ(f.host.redraws, 0);
    EXPECT_FALSE(f.zoom._zoomMatrix());
}

TEST(ZoomLayerHits, PressesLandOnWhatIsDrawn)
{
    auto* content = new QWidget;
    auto* button = new QPushButton(content);
    button->setGeometry(100, 100, 50, 50);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    ZoomLayer layer(content);
    layer.resize(400, 400);
    layer.show();

    // Doubled around the origin: the button is drawn at 200..300.
    layer.setMatrix(pinchTransform(QPointF(0, 0), QPointF(0, 0), 2.0));
    // Goes from the view to the content by undoing the transform: 250 / 2 = 125.
    EXPECT_EQ(layer.contentPointAt(QPointF(250, 250)), QPointF(125, 125));
    // While a matrix is set, another widget lies on top and takes the presses, so childAt finds
    // that instead of the button.
    QWidget* overlay = layer.childAt(250, 250);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(overlay, button);
    // View point 125 is content point 62.5, which is outside the button's 100 to 150.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(125, 125));
    EXPECT_EQ(clicks, 0);  // where the button was before, not where it is drawn
    // View point 250 is content point 125, inside the button.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(250, 250));
    EXPECT_EQ(clicks, 1);

    // Without a matrix the layer steps aside and the real widgets are hit directly again.
    layer.setMatrix(std::nullopt);
    EXPECT_EQ(layer.childAt(125, 125), button);
}

}  // namespace
}  // namespace kestu
