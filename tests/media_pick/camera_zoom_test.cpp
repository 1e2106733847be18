/*
 * Checks the arithmetic of the zoom gesture by itself, then the zoom layer as a widget on a fake
 * camera. The gesture tests call start() with the current zoom and feed update() plain numbers,
 * comparing the zoom it answers, or that it answers none. The layer tests send real mouse and
 * wheel events and read back the zoom, the badge, the swipes handed on and the painted frame.
 * Speeds come from the fixture's fake clock, so it must advance between the moves of a drag. The
 * layer borrows its camera from the fixture, which therefore deletes the layer first.
 */
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/media_pick/camera_zoom.h"
#include "app/widgets/controls.h"
#include "tests/support/await.h"
#include "tests/support/fake_camera.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// A drag changes the zoom by 1.0 for 120 px, upwards for more: 60 px up from 1.0 gives 1.5. A
// pinch multiplies the starting zoom by its scale instead.
TEST(CameraZoomGestureTest, PinchesScaleDragsStepAndSwipesPassThrough)
{
    struct Step {
        ScaleUpdate update;
        // nullopt where the gesture must leave the zoom alone.
        std::optional<double> zoom;
    };
    struct Case {
        const char* what;
        double start;
        bool horizontalSwipes;
        double max;
        // Run on one gesture in order, so a later step starts from what the earlier ones left: 120
        // px up from 1.0 gives 2.0, then 60 px more give 2.5.
        std::vector<Step> steps;
    };
    // Drags are clamped and pinches are not: 240 px up from 3.5 would be 5.5 and stops at 4.0,
    // while the first pinch answers 6.0 over a maximum of 4.0. With swipes handed on, a mostly
    // sideways drag gives no zoom; without them its 12 px rise still counts, 12 / 120 = 0.1.
    const Case cases[] = {
        {"pinch from 2.0 to three times", 2.0, false, 4.0, {{{2, 3.0, {}}, 6.0}}},  // not clamped here
        {"drag up 60 px from 1.0", 1.0, false, 20.0, {{{1, 1.0, {0, -60}}, 1.5}}},
        {"drag down below the minimum", 1.0, false, 20.0, {{{1, 1.0, {0, 200}}, 1.0}}},
        {"drag up past the maximum", 3.5, false, 4.0, {{{1, 1.0, {0, -240}}, 4.0}}},
        {"drags add up from the new base", 1.0, false, 20.0,
         {{{1, 1.0, {0, -120}}, 2.0}, {{1, 1.0, {0, -60}}, 2.5}}},
        {"a pinch that loses a finger does not drag", 2.0, false, 20.0,
         {{{2, 1.5, {}}, 3.0}, {{1, 1.0, {0, -120}}, std::nullopt}}},
        {"sideways with swipes handed on", 1.0, true, 20.0, {{{1, 1.0, {80, -10}}, std::nullopt}}},
        {"sideways without swipes handed on", 1.0, false, 20.0, {{{1, 1.0, {80, -12}}, 1.1}}},
        {"mostly vertical with swipes handed on", 1.0, true, 20.0, {{{1, 1.0, {10, -60}}, 1.5}}},
    };
    for (const Case& c : cases) {
        // A new gesture for each row, as a pinch would otherwise silence the drags of the next.
        CameraZoomGesture gesture;
        gesture.start(c.start);
        for (const Step& step : c.steps) {
            const auto zoom = gesture.update(step.update, c.horizontalSwipes, c.max, 1.0);
            // Stops here on a mismatch, so the expected value below is read only when there is
            // one.
            ASSERT_EQ(zoom.has_value(), step.zoom.has_value()) << c.what;
            if (zoom) {
                EXPECT_NEAR(*zoom, *step.zoom, 1e-9) << c.what;
            }
        }
    }
}

TEST(CameraZoomGestureTest, StartForgetsTheLastGesture)
{
    CameraZoomGesture gesture;
    gesture.start(1.0);
    gesture.update({2, 2.0, {}});
    EXPECT_TRUE(gesture.pinched());
    gesture.start(2.0);
    EXPECT_FALSE(gesture.pinched());
    EXPECT_EQ(gesture.drag(), QPointF());
    // 120 px up from the new start of 2.0 is 3.0. Had the pinch been remembered, this one-finger
    // update would give nothing.
    EXPECT_EQ(gesture.update({1, 1.0, {0, -120}}), 3.0);
}

// The layer on a fake camera: a drag moved by hand, 20 ms a step on the
// fake clock, from the layer's middle.
class CameraZoomLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<tests::FakeCameras>();
        cameras = owned.get();
        cameras->list = {{QStringLiteral("rear"), QStringLiteral("Rear"), platform::LensDirection::back}};
        platform::setCameraSystem(std::move(owned));
        // The fixture owns the opened camera; the layers made later get a plain pointer to it.
        camera = tests::await(platform::cameraSystem().open(cameras->list.front(), platform::CameraPreset::high, false));
    }
    void TearDown() override
    {
        // Reverse order of making: the layer points at the camera, and the camera came from the
        // system.
        delete layer;
        camera.reset();
        platform::setCameraSystem(nullptr);
    }
    void makeLayer(double badgeTop, bool swipes)
    {
        layer = new CameraZoom(badgeTop);
        layer->resize(400, 600);
        // Whether a swipe handler is set decides what a sideways drag does, so it is set only
        // where the test asks for it.
        if (swipes)
            layer->setSwipe([this](double velocity) { swiped.push_back(velocity); });
        layer->setCamera(camera.get());
        layer->show();
    }
    void drag(QPointF by, int steps)
    {
        QPointF at(200, 300);
        QTest::mousePress(layer, Qt::LeftButton, {}, at.toPoint());
        for (int i = 1; i <= steps; ++i) {
            // The clock moves before each step, which puts the moves 20 ms apart; speed is
            // measured from these times.
            clock.advance(20);
            at += by / steps;
            // Built by hand to keep fractions of a pixel. A move has no button of its own, so the
            // held left button goes into the second argument, the button state.
            QMouseEvent move(QEvent::MouseMove, at, layer->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(layer, &move);
        }
        QTest::mouseRelease(layer, Qt::LeftButton, {}, at.toPoint());
        tests::FakeClock::settle();
    }

    tests::FakeClock clock;
    tests::FakeCameras* cameras = nullptr;
    std::unique_ptr<platform::CameraController> camera;
    CameraZoom* layer = nullptr;
    std::vector<double> swiped;
};

TEST_F(CameraZoomLayerTest, TheBadgeSitsWhereItsOwnerAsksAndResetsToOne)
{
    for (const double top : {70.0, 50.0}) {
        // Null in the first round; later it is the layer of the round before, which makeLayer
        // would overwrite.
        delete layer;
        makeLayer(top, false);
        ASSERT_TRUE(layer->zoom().badgeShown());
        EXPECT_EQ(layer->badge()->y(), int(top));
        // One pixel of slack, because a badge of odd width cannot sit exactly in the middle of 400
        // px.
        EXPECT_NEAR(layer->badge()->x() + layer->badge()->width() / 2.0, layer->width() / 2.0, 1);
        EXPECT_EQ(layer->badge()->text(), QStringLiteral("1.0×"));
        // Four steps of 30 px make 120 px up, from 1.0 to 2.0.
        drag({0, -120}, 4);
        ASSERT_TRUE(tests::waitUntil([&] { return layer->zoom().applied() == 2.0; }));
        EXPECT_EQ(layer->badge()->text(), QStringLiteral("2.0×"));
        QTest::mouseClick(layer->badge(), Qt::LeftButton);
        ASSERT_TRUE(tests::waitUntil([&] { return layer->zoom().applied() == 1.0; }));
        EXPECT_EQ(layer->badge()->text(), QStringLiteral("1.0×"));
    }
}

TEST_F(CameraZoomLayerTest, ASidewaysDragIsHandedToTheSwipeWithItsSpeed)
{
    struct Case {
        const char* what;
        bool swipes;
        QPointF by;
        std::optional<double> velocity;  // px/s handed on, none: no swipe
        double zoom;
    };
    // Five steps of 20 ms: the last tenth of a second covers the whole drag.
    const Case cases[] = {
        {"left, 100 px in 0.1 s", true, {-100, 10}, -1000.0, 1.0},
        {"right, 30 px in 0.1 s", true, {30, -5}, 300.0, 1.0},
        {"mostly up: a zoom", true, {20, -120}, std::nullopt, 2.0},
        {"sideways without a swipe: the small rise zooms", false, {-100, -12}, std::nullopt, 1.1},
    };
    for (const Case& c : cases) {
        delete layer;
        swiped.clear();
        makeLayer(70, c.swipes);
        drag(c.by, 5);
        // One call for a whole drag, not one for each move.
        ASSERT_EQ(swiped.size(), c.velocity ? 1u : 0u) << c.what;
        if (c.velocity) {
            // Only the sideways part counts, negative to the left: -100 px in 0.1 s is -1000 px/s,
            // although the drag also sank 10 px.
            EXPECT_NEAR(swiped[0], *c.velocity, 1e-6) << c.what;
        }
        ASSERT_TRUE(tests::waitUntil([&] { return std::abs(layer->zoom().shown() - c.zoom) < 1e-9; })) << c.what;
    }
}

TEST_F(CameraZoomLayerTest, ASidewaysScrollIsLeftToTheWidgetBeneath)
{
    makeLayer(70, true);
    QWheelEvent sideways(QPointF(200, 300), layer->mapToGlobal(QPointF(200, 300)), {}, QPoint(-120, 0), Qt::NoButton,
                         {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(layer, &sideways);
    // An event left unaccepted is what Qt passes on to the parent widget.
    EXPECT_FALSE(sideways.isAccepted());
    QWheelEvent up(QPointF(200, 300), layer->mapToGlobal(QPointF(200, 300)), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(layer, &up);
    EXPECT_TRUE(up.isAccepted());
    // One notch, an angle of 120, adds 0.1 to the zoom.
    ASSERT_TRUE(tests::waitUntil([&] { return std::abs(layer->zoom().applied() - 1.1) < 1e-9; }));
}

TEST_F(CameraZoomLayerTest, TheFrameIsShownWholeOrCroppedToFill)
{
    // The fake's frames are 64 × 48: whole in a tall layer leaves black bands.
    makeLayer(70, false);
    for (const bool cropped : {false, true}) {
        layer->setCropped(cropped);
        // The layer is 400 × 600. Shown whole, the frame is scaled by 6.25 to 400 × 300, leaving
        // 150 px above and below, so y = 5 is black. Cropped, it is scaled by 12.5 to 800 × 600
        // and covers that point too.
        QImage shot(layer->size(), QImage::Format_RGB32);
        shot.fill(Qt::black);
        // DrawChildren without the window background keeps the black filled in above wherever the
        // layer paints nothing.
        layer->render(&shot, {}, {}, QWidget::DrawChildren);
        EXPECT_EQ(shot.pixelColor(200, 300), QColor(Qt::blue));
        EXPECT_EQ(shot.pixelColor(200, 5), cropped ? QColor(Qt::blue) : QColor(Qt::black)) << cropped;
    }
}

}  // namespace
}  // namespace kestu
