/*
 * Checks when a drag at the edge of a nested carousel is passed on to the surrounding home pager.
 * A tracker follows one drag at a time and reports through the scope found above its widget, which
 * asks whether a neighbour page exists and then receives the direction.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "app/core/home_swipe.h"

namespace kestu {
namespace {

class HomeSwipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        carousel = new QWidget(&page);
        // Direction -1 asks for the previous page and 1 for the next. The scope belongs to
        // `pager`, which deletes it.
        new HomeSwipeScope([this](int direction) { return direction == -1 ? canPrevious : canNext; },
                           [this](int direction) { handOffs.push_back(direction); }, &pager);
        page.setParent(&pager);
    }

    // Must stay declared before `page`: members are destroyed in reverse order, so `page` leaves
    // its parent first. Otherwise `pager` would delete a child that is itself a member.
    QWidget pager;
    QWidget page;
    QWidget* carousel = nullptr;
    bool canPrevious = true;
    bool canNext = true;
    std::vector<int> handOffs;
};

TEST_F(HomeSwipeTest, AnEdgeDragHandsOffOnceAfter18Pixels)
{
    HandOffToHome tracker(carousel);
    tracker.scrollStart(true, 500, 0, 500);  // at the end
    tracker.overscroll(true, 10);
    EXPECT_TRUE(handOffs.empty());
    // Overscroll adds up over the calls: 10 stays below the threshold and 10 + 8 = 18 reaches it.
    tracker.overscroll(true, 8);
    EXPECT_EQ(handOffs, std::vector<int>{1});
    tracker.overscroll(true, 100);  // however far it goes on
    EXPECT_EQ(handOffs, std::vector<int>{1});

    // A new start makes the tracker ready to hand off again.
    tracker.scrollStart(true, 0.5, 0, 500);  // within 1 px of the start
    tracker.overscroll(true, -20);
    EXPECT_EQ(handOffs, (std::vector<int>{1, -1}));
}

TEST_F(HomeSwipeTest, DragsThatAreNotEdgeDragsKeepTheirOverscroll)
{
    struct Case {
        const char* name;
        std::function<void(HandOffToHome&)> drag;
    };
    // Each drag goes well past 18 pixels, so only the named condition can hold it back. Starting
    // at 499 of 500 shows that a distance of exactly 1 px is already too far.
    const std::vector<Case> cases = {
        {"starts 1 px from the end",
         [](auto& t) {
             t.scrollStart(true, 499, 0, 500);
             t.overscroll(true, 30);
         }},
        {"moves the carousel first",
         [](auto& t) {
             t.scrollStart(true, 500, 0, 500);
             t.scrollUpdate(true);
             t.overscroll(true, 30);
         }},
        {"not by the pointer",
         [](auto& t) {
             t.scrollStart(false, 500, 0, 500);
             t.overscroll(false, 30);
         }},
        {"past the other edge",
         [](auto& t) {
             t.scrollStart(true, 500, 0, 500);
             t.overscroll(true, -30);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandOffToHome tracker(carousel);
        c.drag(tracker);
        EXPECT_TRUE(handOffs.empty());
    }
}

TEST_F(HomeSwipeTest, TheFirstPageKeepsTheCarouselsOwnOverscroll)
{
    canPrevious = false;
    HandOffToHome tracker(carousel);
    tracker.scrollStart(true, 0, 0, 500);
    tracker.overscroll(true, -40);
    EXPECT_TRUE(handOffs.empty());
    // The glow is suppressed only towards a side that has a page to go to.
    EXPECT_FALSE(tracker.suppressesGlow(-1));
    EXPECT_TRUE(tracker.suppressesGlow(1));
    const HomeSwipeScope* scope = HomeSwipeScope::of(carousel);
    EXPECT_FALSE(homeEdgeClamps(scope, -5, 0, 500));  // bounces as usual
    EXPECT_TRUE(homeEdgeClamps(scope, 505, 0, 500));  // stops dead at the end
    // A position inside the range isn't clamped, even with a neighbour on that side.
    EXPECT_FALSE(homeEdgeClamps(scope, 200, 0, 500));
}

TEST_F(HomeSwipeTest, WithoutAScopeNothingIsHandedOn)
{
    QWidget lonely;
    HandOffToHome tracker(&lonely);
    tracker.scrollStart(true, 0, 0, 500);
    tracker.overscroll(true, -40);
    EXPECT_FALSE(tracker.handedOff());
    // Without a scope there is no page to hand over to, so the edge isn't clamped.
    EXPECT_FALSE(homeEdgeClamps(nullptr, -5, 0, 500));
}

}  // namespace
}  // namespace kestu
