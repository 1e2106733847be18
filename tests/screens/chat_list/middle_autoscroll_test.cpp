// Middle-button autoscroll: speeds by distance, the dead zone, the first
// frame, nesting and what ends it.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/widgets/middle_autoscroll.h"
#include "tests/support/fake_clock.h"

namespace kestu::tests {
namespace {

// Drives middle-button autoscroll by sending mouse events straight to a viewport and moving a fake
// clock forward, then reads the scroll bar to see how far the content went. The areas are 200 by
// 300 with content of a chosen height, so the height decides whether there is anything to scroll.
// Without a parent an area belongs to the caller, who keeps it in a unique_ptr or hands it to a
// layout. The autoscroll is one shared instance, so a test has to leave it stopped for the next,
// and each mouse event takes a new stamp.
QScrollArea* autoscrollArea(int contentHeight, QWidget* parent = nullptr)
{
    auto* area = new QScrollArea(parent);
    auto* content = new QWidget;
    content->setFixedSize(180, contentHeight);
    area->setWidget(content);
    area->resize(200, 300);
    return area;
}

// Delivery is synchronous, so the event can live on the stack. The global position is computed
// from the local one, which keeps the two consistent for a handler that reads either.
void autoscrollMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
                     Qt::MouseButtons buttons, std::uint64_t stamp)
{
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons, {});
    event.setTimestamp(stamp);
    QApplication::sendEvent(target, &event);
}

class MiddleAutoscrollTest : public ::testing::Test {
protected:
    // Runs before each test in the same process, so install has to cope with repeated calls.
    void SetUp() override { MiddleAutoscroll::install(); }
    // Local scroll areas of the test body are already destroyed at this point, which is why
    // target() is tested before its viewport is used.
    void TearDown() override
    {
        // Any click ends a running autoscroll.
        if (MiddleAutoscroll::instance().active() && MiddleAutoscroll::instance().target())
            click(MiddleAutoscroll::instance().target()->viewport(), {5, 5}, Qt::LeftButton);
    }

    // The buttons argument is the state after the event: it holds the button on the press and
    // nothing on the release.
    void click(QWidget* w, QPoint at, Qt::MouseButton button)
    {
        autoscrollMouse(w, QEvent::MouseButtonPress, at, button, button, ++stamp);
        autoscrollMouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton, ++stamp);
    }

    // A plain move names no button of its own; held is what turns it into a drag.
    void move(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::NoButton)
    {
        autoscrollMouse(w, QEvent::MouseMove, at, Qt::NoButton, held, ++stamp);
    }

    FakeClock clock;
    // Press times stay unique across tests, as real ones are.
    static inline std::uint64_t stamp = 1000;
};

TEST_F(MiddleAutoscrollTest, SpeedGrowsBeyondTheDeadZone)
{
    // Up to and including 12 the speed is zero, then it grows by 8 for each unit beyond: (20 - 12)
    // * 8 = 64 and (112 - 12) * 8 = 800. The result has no sign, so -20 gives 64 as well.
    struct Case {
        double distance;
        double speed;
    } cases[] = {{0, 0}, {12, 0}, {-12, 0}, {20, 64}, {-20, 64}, {112, 800}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MiddleAutoscroll::speedFor(c.distance), c.speed) << c.distance;
}

TEST_F(MiddleAutoscrollTest, ScrollsAtTheSpeedOfThePointerUntilAClick)
{
    std::unique_ptr<QScrollArea> area(autoscrollArea(20000));
    area->show();
    QScrollBar* bar = area->verticalScrollBar();
    // Far enough from both ends that no case is cut short by the limits of the bar.
    bar->setValue(5000);
    const QPoint mark(100, 100);
    click(area->viewport(), mark, Qt::MiddleButton);
    ASSERT_TRUE(MiddleAutoscroll::instance().active());
    EXPECT_NE(MiddleAutoscroll::instance().mark(), nullptr);

    // The ranges surround the exact speeds of 64 and 800. One 16 ms frame at 800 covers about 13
    // pixels, hence the wider range there. 8 lies in the dead zone, and above the mark the
    // movement is negative.
    struct Case {
        int below;
        int perSecondMin;
        int perSecondMax;
    } cases[] = {{20, 60, 66}, {112, 784, 816}, {8, 0, 0}, {-20, -66, -60}};  // give or take a frame
    for (const Case& c : cases) {
        move(area->viewport(), mark + QPoint(0, c.below));
        clock.advance(16);  // a frame to take the new place
        // Read after the extra frame, so movement at the previous case's speed is not counted.
        const int before = bar->value();
        clock.advance(1000);
        const int moved = bar->value() - before;
        EXPECT_GE(moved, c.perSecondMin) << c.below;
        EXPECT_LE(moved, c.perSecondMax) << c.below;
    }
    EXPECT_TRUE(MiddleAutoscroll::instance().active());  // the dead zone pauses, it does not end
    // The last case left the pointer above the mark, so the content was still moving. An unchanged
    // value after another 500 ms shows that the click really stopped it.
    const int stopped = bar->value();
    click(area->viewport(), mark, Qt::LeftButton);
    EXPECT_FALSE(MiddleAutoscroll::instance().active());
    EXPECT_EQ(MiddleAutoscroll::instance().mark(), nullptr);
    clock.advance(500);
    EXPECT_EQ(bar->value(), stopped);
}

TEST_F(MiddleAutoscrollTest, FirstFrameIsStillAndAnUpwardListIsMirrored)
{
    std::unique_ptr<QScrollArea> area(autoscrollArea(20000));
    area->show();
    QScrollBar* bar = area->verticalScrollBar();
    // Set on the scroll area itself, not its viewport, and before the click that starts the
    // scroll.
    area->setProperty(MiddleAutoscroll::kScrollsUp, true);
    bar->setValue(5000);
    click(area->viewport(), {100, 100}, Qt::MiddleButton);
    // 32 below the mark gives (32 - 12) * 8 = 160 per second, so the 500 ms further down are ample
    // for a visible change.
    move(area->viewport(), {100, 132});
    clock.advance(16);
    // The pointer below the mark shows what is below: in a list drawn from the
    // bottom that is a smaller offset.
    EXPECT_LE(bar->value(), 5000);
    clock.advance(500);
    EXPECT_LT(bar->value(), 5000);
}

TEST_F(MiddleAutoscrollTest, MiddleDragEndsOnReleaseAndAStillReleaseKeepsIt)
{
    std::unique_ptr<QScrollArea> area(autoscrollArea(20000));
    area->show();
    // Sent without its release, unlike click(), so that the following move happens with the button
    // down.
    autoscrollMouse(area->viewport(), QEvent::MouseButtonPress, {100, 100}, Qt::MiddleButton, Qt::MiddleButton,
                    ++stamp);
    move(area->viewport(), {100, 140}, Qt::MiddleButton);
    ASSERT_TRUE(MiddleAutoscroll::instance().active());
    autoscrollMouse(area->viewport(), QEvent::MouseButtonRelease, {100, 140}, Qt::MiddleButton, Qt::NoButton,
                    ++stamp);
    EXPECT_FALSE(MiddleAutoscroll::instance().active());

    // Press and release at one point do not end the scroll, which then runs on without the button
    // held.
    click(area->viewport(), {100, 100}, Qt::MiddleButton);
    EXPECT_TRUE(MiddleAutoscroll::instance().active());
}

TEST_F(MiddleAutoscrollTest, InnermostScrollableThatCanScrollTakesTheClick)
{
    // The content made here is only a placeholder: setWidget below deletes it and takes over the
    // new one.
    std::unique_ptr<QScrollArea> page(autoscrollArea(0));
    auto* content = new QWidget;
    content->setFixedSize(180, 4000);
    auto* column = new QVBoxLayout(content);
    // 100 of content in a height of 200 leaves nothing to scroll, while 5000 does. Neither area
    // gets a parent here; the layout places both under content, so they are destroyed with the
    // page.
    QScrollArea* fits = autoscrollArea(100);
    QScrollArea* tall = autoscrollArea(5000);
    fits->setFixedHeight(200);
    tall->setFixedHeight(200);
    column->addWidget(fits);
    column->addWidget(tall);
    column->addStretch(1);
    page->setWidget(content);
    page->show();
    // Lets the layout settle first, since the scroll ranges that decide the target depend on the
    // final sizes.
    QApplication::processEvents();

    click(tall->viewport(), {50, 50}, Qt::MiddleButton);
    EXPECT_EQ(MiddleAutoscroll::instance().target(), tall);
    // Also clears the way for the next case: a middle click during a running scroll would end it
    // instead of choosing a new target.
    click(tall->viewport(), {50, 50}, Qt::RightButton);
    EXPECT_FALSE(MiddleAutoscroll::instance().active());

    click(fits->viewport(), {50, 50}, Qt::MiddleButton);
    // The inner area cannot scroll, so the click passes outward to the page, whose 4000 of content
    // exceeds its 300 of height.
    EXPECT_EQ(MiddleAutoscroll::instance().target(), page.get());
}

}  // namespace
}  // namespace kestu::tests
