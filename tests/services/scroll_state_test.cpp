/*
 * Checks the shared scroll and composer values that widgets publish: the room a composer takes up,
 * the height and top reported by a measuring wrapper, and the flag that says a list is moving. The
 * values are global, so tests set them to a known state themselves. Layout results arrive through
 * Qt's event loop, which has to be run before they are checked, while the quiet period after a
 * scroll runs on a fake clock.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/widgets/scroll_state.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

TEST(ScrollState, ComposerClearance)
{
    struct Case {
        double top, window, keyboard, clearance;
    };
    const Case cases[] = {
        {0, 800, 0, 0},       // never measured
        {800, 800, 0, 0},     // at the window's bottom edge
        {900, 800, 0, 0},     // below it
        {700, 800, 0, 100},   // a composer 100 high at the foot
        {500, 800, 250, 50},  // above the keyboard
        {500, 800, 400, 0},   // never negative
    };
    for (const Case& c : cases) {
        // The clearance is window minus keyboard minus top, held at 0 or above: 800 - 250 - 500
        // gives 50, and 800 - 400 - 500 gives 0. A top of 0 counts as not measured, so it gives 0
        // and not 800.
        composerTop().setValue(c.top);
        EXPECT_DOUBLE_EQ(composerClearance(c.window, c.keyboard), c.clearance) << c.top << " " << c.keyboard;
    }
    // The value outlives this test, so it is put back to unmeasured.
    composerTop().setValue(0);
}

TEST(ScrollState, MeasureHeightReportsChangesOnce)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* spacer = new QWidget;
    spacer->setFixedHeight(300);
    auto* composer = new QWidget;
    composer->setFixedHeight(56);
    QList<double> heights;
    QList<double> tops;
    auto* measure = new MeasureHeight(
        composer, [&](double h) { heights << h; }, [&](double t) { tops << t; });
    layout->addWidget(spacer);
    layout->addWidget(measure);
    layout->addStretch();
    // The height is exactly 300 for the spacer plus 56 for the composer, which leaves the stretch
    // nothing and puts the composer's top at 300.
    window.resize(400, 356);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(heights, QList<double>{56});
    EXPECT_EQ(tops, QList<double>{300});

    // Frames that change nothing report nothing.
    measure->update();
    QCoreApplication::processEvents();
    measure->measure();
    EXPECT_EQ(heights.size(), 1);

    // One more line: the new height once; the keyboard moves the top.
    composer->setFixedHeight(76);
    // Qt posts layout requests as events, and handling them can post more, so two passes run
    // before the check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(heights, (QList<double>{56, 76}));
    spacer->setFixedHeight(200);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(tops.back(), 200);
}

TEST(ScrollState, ScrollWatcherFollowsNestedListsUntilTheyRest)
{
    tests::FakeClock clock;
    auto* list = new QListWidget;
    for (int i = 0; i < 200; ++i)
        list->addItem(QString::number(i));
    auto* inner = new QWidget;
    (new QVBoxLayout(inner))->addWidget(list);
    ScrollWatcher watcher(inner);
    watcher.resize(200, 200);
    watcher.show();
    QCoreApplication::processEvents();
    // The first layout may have touched the shared flag, so the test starts from a known value.
    isScrolling().setValue(false);

    list->verticalScrollBar()->setValue(50);
    EXPECT_TRUE(isScrolling().value());
    clock.advance(ScrollWatcher::kQuietMs - 1);
    // This move comes 1 ms before the quiet period would end and starts it afresh. Another
    // kQuietMs - 1 is therefore not enough, and the last single millisecond ends the scrolling.
    list->verticalScrollBar()->setValue(60);
    clock.advance(ScrollWatcher::kQuietMs - 1);
    EXPECT_TRUE(isScrolling().value());
    clock.advance(1);
    EXPECT_FALSE(isScrolling().value());

    // A held scroll bar keeps scrolling until it is let go.
    list->verticalScrollBar()->setSliderDown(true);
    list->verticalScrollBar()->setValue(80);
    // While the bar is held, time without movement does not count; the quiet period begins to
    // matter after the release.
    clock.advance(1000);
    EXPECT_TRUE(isScrolling().value());
    list->verticalScrollBar()->setSliderDown(false);
    clock.advance(ScrollWatcher::kQuietMs);
    EXPECT_FALSE(isScrolling().value());
}

}  // namespace
}  // namespace kestu
