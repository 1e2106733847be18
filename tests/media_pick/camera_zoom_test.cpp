#include <gtest/gtest.h>

#include "app/screens/media_pick/camera_zoom.h"

namespace kestu {
namespace {

TEST(CameraZoomGestureTest, PinchesScaleDragsStepAndSwipesPassThrough)
{
    struct Step {
        ScaleUpdate update;
        std::optional<double> zoom;
    };
    struct Case {
        const char* what;
        double start;
        bool horizontalSwipes;
        double max;
        std::vector<Step> steps;
    };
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
        CameraZoomGesture gesture;
        gesture.start(c.start);
        for (const Step& step : c.steps) {
            const auto zoom = gesture.update(step.update, c.horizontalSwipes, c.max, 1.0);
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
    EXPECT_EQ(gesture.update({1, 1.0, {0, -120}}), 3.0);
}

}  // namespace
}  // namespace kestu
