// The message list's scroll controller on the fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/core/async.h"
#include "app/screens/chat/held_scroll.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

using tests::FakeClock;

// Drives the scroll controller without a widget: it gets its extent by hand, and animations, drags
// and flings advance with the fake clock. The tests watch the offset together with eatingTaps,
// which names the activity that is moving the list, or nothing at rest. A controller needs attach
// and then setMetrics before it has a position to move, and detach drops that position again.
class HeldScroll : public ::testing::Test {
protected:
    // After this the offset can run from 0 to 5000.
    void SetUp() override
    {
        scroll.attach();
        scroll.setMetrics(5000, 800);
    }

    // Starts an animation and reports when it completes.
    void animate(double target, std::int64_t ms, ScrollCurve curve)
    {
        // The lambda captures nothing: parameters are copied into the coroutine's frame, while
        // captures would live in the closure, which is gone once animate returns and the animation
        // still runs.
        auto run = [](HeldScrollController* s, double t, std::int64_t d, ScrollCurve c, bool* done) -> QCoro::Task<void> {
            auto moving = s->animateTo(t, d, c);
            co_await moving;
            *done = true;
        };
        runLogged(run(&scroll, target, ms, curve, &done), QStringLiteral("test animation"));
        FakeClock::settle();
    }

    // The clock and the counter stand before the controller, so both exist for as long as it can
    // use them.
    FakeClock clock;
    int hooks = 0;
    HeldScrollController scroll{[this] { ++hooks; }};
    bool done = false;
};

TEST_F(HeldScroll, ALinearAnimationHoldsStillAndEndsOnTime)
{
    scroll.jumpTo(1000);
    animate(3000, 300, ScrollCurve::linear);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(scroll.eatingTaps(), std::nullopt);
    clock.advance(299);
    EXPECT_FALSE(done);
    // A linear animation to 3000 only takes up its time; the offset stays at 1000 both before and
    // after the end.
    EXPECT_EQ(scroll.offset(), 1000);
    clock.advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(scroll.offset(), 1000);
}

TEST_F(HeldScroll, AnEaseOutAnimationMovesAndNamesItself)
{
    animate(2000, 220, ScrollCurve::easeOut);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(scroll.eatingTaps(), QStringLiteral("animation"));
    clock.advance(110);
    EXPECT_GT(scroll.offset(), 1000);  // ease-out: past half way at half time
    EXPECT_LT(scroll.offset(), 2000);
    EXPECT_FALSE(done);
    // 110 + 130 = 240 ms, a little past the 220 ms the animation lasts.
    clock.advance(130);
    EXPECT_TRUE(done);
    EXPECT_EQ(scroll.offset(), 2000);
    EXPECT_EQ(scroll.eatingTaps(), std::nullopt);
}

TEST_F(HeldScroll, AJumpEndsARunningAnimation)
{
    animate(4000, 500, ScrollCurve::easeOut);
    clock.advance(50);
    scroll.jumpTo(10);
    clock.advance(600);
    // The jump must also release the coroutine that awaits the animation, or its caller would
    // hang.
    EXPECT_TRUE(done);
    EXPECT_EQ(scroll.offset(), 10);
}

TEST_F(HeldScroll, FlingsAreNamedWhileTheyRunAndStopAtTheEdges)
{
    EXPECT_EQ(scroll.eatingTaps(), std::nullopt);
    scroll.beginDrag();
    EXPECT_EQ(scroll.eatingTaps(), QStringLiteral("drag"));
    scroll.dragTo(100);
    scroll.endDrag(3000);
    FakeClock::settle();
    EXPECT_EQ(scroll.eatingTaps(), QStringLiteral("fling"));
    clock.advance(100);
    EXPECT_GT(scroll.offset(), 100);
    clock.advance(5000);
    EXPECT_EQ(scroll.eatingTaps(), std::nullopt);
    const double rest = scroll.offset();
    EXPECT_LE(rest, 5000);

    scroll.jumpTo(4990);
    scroll.beginDrag();
    // Only 10 remain before the edge, so this fast fling has to stop on 5000 and not beyond.
    scroll.endDrag(20000);
    FakeClock::settle();
    clock.advance(500);
    EXPECT_EQ(scroll.offset(), 5000);
    EXPECT_EQ(scroll.eatingTaps(), std::nullopt);
}

// An animation or fling whose position was replaced (the list laid out anew)
// stops: it neither drives the new position nor ends the user's drag on it,
// even when that drag has the number the old activity had.
TEST_F(HeldScroll, AnActivityStopsWhenItsPositionIsGone)
{
    struct Case {
        const char* name;
        std::function<void()> start;
        int jumpsBeforeDrag;  // brings the new drag to the old activity's number
    };
    const std::vector<Case> cases{
        {"animation", [this] { animate(4000, 500, ScrollCurve::easeOut); }, 0},
        {"fling",
         [this] {
             // The drag and the fling are two activities on the old position. On the new one a
             // jump and then the drag make two again, so the numbers meet.
             scroll.beginDrag();
             scroll.endDrag(3000);
             FakeClock::settle();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll.detach();
        scroll.attach();
        scroll.setMetrics(5000, 800);
        c.start();
        clock.advance(50);
        scroll.detach();
        scroll.attach();
        scroll.setMetrics(5000, 800);
        int settled = 0;
        const auto watch = QObject::connect(&scroll, &HeldScrollController::settled, [&] { ++settled; });
        for (int i = 0; i < c.jumpsBeforeDrag; ++i)
            scroll.jumpTo(300);
        scroll.beginDrag();
        scroll.dragTo(300);
        // Longer than the 450 ms the animation had left, so a surviving one would have moved the
        // offset off 300.
        clock.advance(1000);
        EXPECT_EQ(scroll.offset(), 300);
        EXPECT_EQ(scroll.eatingTaps(), QStringLiteral("drag"));
        EXPECT_EQ(settled, 0);
        // The handler writes to a local of this loop turn, so it must go before the turn ends.
        QObject::disconnect(watch);
        scroll.endDrag();
    }
}

TEST_F(HeldScroll, OffsetsStayWithinTheExtent)
{
    scroll.jumpTo(-50);
    EXPECT_EQ(scroll.offset(), 0);
    scroll.jumpTo(9000);
    EXPECT_EQ(scroll.offset(), 5000);
    // A shrinking extent pulls the offset in at once, here from 5000 to 1200, without a scroll
    // call.
    scroll.setMetrics(1200, 800);
    EXPECT_EQ(scroll.offset(), 1200);
    scroll.detach();
    EXPECT_FALSE(scroll.hasClients());
    EXPECT_EQ(scroll.eatingTaps(), std::nullopt);
}

}  // namespace
}  // namespace kestu
