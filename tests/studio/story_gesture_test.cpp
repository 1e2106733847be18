#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/studio/story_gesture.h"

namespace kestu::tests {
namespace {

constexpr double kPi = std::numbers::pi;
const QSizeF kStage(360, 640);

TEST(StoryGestures, TapsAndDragsSplitAtEightUnits)
{
    struct Case {
        const char* name;
        QPointF to;
        bool tapped;
        double x;  // the text's alignment x afterwards
    };
    const std::vector<Case> cases{
        {"still", QPointF(180, 320), true, 0},
        {"7.9 units", QPointF(187.9, 320), true, 0},
        {"8 units", QPointF(188, 320), false, 8 * 2 / 360.0},
        {"9 units", QPointF(189, 320), false, 9 * 2 / 360.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryEdits edits;
        StoryStageGestures stage;
        stage.down(1, QPointF(180, 320), StoryElementKind::text, edits);
        EXPECT_EQ(stage.active(), StoryElementKind::text);
        stage.move(1, c.to, kStage, edits);
        EXPECT_DOUBLE_EQ(edits.textPosition.alignment.x(), c.x);
        EXPECT_EQ(stage.release(1, false), c.tapped ? std::optional(StoryElementKind::text) : std::nullopt);
        EXPECT_FALSE(stage.active().has_value());
    }
}

TEST(StoryGestures, DragsStopAtTheEdgesAndCancelsNeverTap)
{
    StoryEdits edits;
    StoryStageGestures stage;
    stage.down(1, QPointF(180, 320), StoryElementKind::gif, edits);
    stage.move(1, QPointF(-2000, 5000), kStage, edits);
    EXPECT_EQ(edits.gifPosition.alignment, QPointF(-1, 1));
    stage.move(1, QPointF(-1990, 4990), kStage, edits);
    EXPECT_DOUBLE_EQ(edits.gifPosition.alignment.x(), -1 + 10 * 2 / 360.0);
    stage.release(1, false);

    // A cancelled touch that never moved opens nothing.
    stage.down(2, QPointF(10, 10), StoryElementKind::link, edits);
    EXPECT_EQ(stage.release(2, true), std::nullopt);
    EXPECT_FALSE(stage.active().has_value());
    // A finger outside every element takes nothing, and nothing moves.
    const StoryEdits before = edits;
    stage.down(3, QPointF(10, 10), std::nullopt, edits);
    EXPECT_FALSE(stage.active().has_value());
    EXPECT_EQ(stage.move(3, QPointF(100, 100), kStage, edits), std::nullopt);
    EXPECT_EQ(edits.snapshot(), before.snapshot());
    // A stage without size moves nothing.
    stage.down(4, QPointF(10, 10), StoryElementKind::text, edits);
    EXPECT_EQ(stage.move(4, QPointF(100, 100), QSizeF(0, 640), edits), std::nullopt);
}

TEST(StoryGestures, TwoFingersScaleAndTurnWithinTheirLimits)
{
    struct Case {
        const char* name;
        QPointF second;  // where the second finger ends, the first staying at (100, 300)
        double scale;
        double rotation;
    };
    // The second finger starts 50 units right of the first.
    const std::vector<Case> cases{
        {"spread × 3", QPointF(250, 300), 2.5, 0},
        {"spread × 2", QPointF(200, 300), 2.0, 0},
        {"pinched together", QPointF(110, 300), 0.6, 0},
        {"a quarter turn clockwise", QPointF(100, 350), 1.0, kPi / 2},
        {"a quarter turn counter-clockwise", QPointF(100, 250), 1.0, 3 * kPi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryEdits edits;
        StoryStageGestures stage;
        stage.down(1, QPointF(100, 300), StoryElementKind::text, edits);
        // The second finger lands outside the element: it still pinches it.
        stage.down(2, QPointF(150, 300), std::nullopt, edits);
        stage.move(2, c.second, kStage, edits);
        EXPECT_NEAR(edits.textPosition.scale, c.scale, 1e-9);
        EXPECT_NEAR(edits.textPosition.rotation, c.rotation, 1e-9);
        // Only the first finger moves the element.
        EXPECT_EQ(edits.textPosition.alignment, QPointF(0, 0));
    }
}

TEST(StoryGestures, AThirdFingerIsIgnoredAndTheRemainingOneDragsOn)
{
    StoryEdits edits;
    StoryStageGestures stage;
    stage.down(1, QPointF(100, 300), StoryElementKind::link, edits);
    stage.down(2, QPointF(150, 300), StoryElementKind::text, edits);
    stage.down(3, QPointF(300, 300), StoryElementKind::gif, edits);
    EXPECT_EQ(stage.move(3, QPointF(0, 0), kStage, edits), std::nullopt);
    const StoryElementPosition before = edits.linkPosition;
    // Lifting one of two keeps the element; the other is now the first and drags it.
    EXPECT_EQ(stage.release(1, false), std::nullopt);
    EXPECT_EQ(stage.active(), StoryElementKind::link);
    EXPECT_EQ(stage.move(2, QPointF(168, 300), kStage, edits), StoryElementKind::link);
    EXPECT_DOUBLE_EQ(edits.linkPosition.alignment.x(), before.alignment.x() + 18 * 2 / 360.0);
    EXPECT_EQ(edits.linkPosition.scale, before.scale);
    // No tap follows: the gesture had moved.
    EXPECT_EQ(stage.release(2, false), std::nullopt);
    EXPECT_FALSE(stage.active().has_value());
    EXPECT_EQ(edits.textPosition, StoryElementPosition{});
}

TEST(StoryGestures, AnglesWrapIntoOneTurn)
{
    EXPECT_DOUBLE_EQ(storyAngle(-kPi / 2), 3 * kPi / 2);
    EXPECT_DOUBLE_EQ(storyAngle(5 * kPi / 2), kPi / 2);
    EXPECT_DOUBLE_EQ(storyAngle(2 * kPi), 0);
    EXPECT_DOUBLE_EQ(storyAngle(0), 0);
}

}  // namespace
}  // namespace kestu::tests
