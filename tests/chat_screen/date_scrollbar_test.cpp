// The date scrollbar over a plain list, on the fake clock.
#include <gtest/gtest.h>

#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

#include "app/core/async.h"
#include "app/screens/chat/date_scrollbar.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

using tests::FakeClock;

// Runs the date scrollbar over a real list widget while a fake clock stands in for time, so fades,
// hide timers and loads end exactly when a test advances it. Each test calls make first; it builds
// the list, the source of dates and loads, and the bar. Scrolling the list or calling the drag
// methods then drives the bar, and the tests read back its thumb, its label and the indexes it
// asked to load. Loads are recorded but add no rows, so what lies beyond the loaded part stays
// undated.
class DateScrollbarTest : public ::testing::Test {
protected:
    // A list of `loaded` rows 20 px high standing for `total` items.
    void make(int total, int loaded, int height = 400)
    {
        list = new QListWidget;
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setUniformItemSizes(true);
        for (int i = 0; i < loaded; ++i) {
            auto* item = new QListWidgetItem(QString::number(i));
            item->setSizeHint(QSize(100, 20));
            list->addItem(item);
        }
        DateScrollbar::Source source;
        source.totalCount = total;
        source.loadedCount = loaded;
        source.dateOf = [this](int index) -> std::optional<QDate> {
            // Read when the bar asks, not captured as a number, so loadedNow must be set before
            // the bar is built.
            if (index >= loadedNow)
                return std::nullopt;
            return QDate(2026, 12, 1).addDays(-index);
        };
        source.loadThrough = [this](int index) -> QCoro::Task<void> {
            asked.push_back(index);
            auto wait = sleepFor(100);
            co_await wait;
        };
        loadedNow = loaded;
        bar = std::make_unique<DateScrollbar>(list, source);
        bar->resize(300, height);
        bar->show();
        FakeClock::settle();
    }

    // Declared first and so destroyed last: the bar and its timers never outlive the clock they
    // run on.
    FakeClock clock;
    QListWidget* list = nullptr;
    std::unique_ptr<DateScrollbar> bar;
    std::vector<int> asked;
    int loadedNow = 0;
};

TEST_F(DateScrollbarTest, TheThumbNeedsMoreThanSixtyItemsAndRoom)
{
    struct Case {
        int total;
        int height;
        bool thumb;
    };
    // Both limits are tried from each side: 60 items are too few and 61 enough, a height of 88 is
    // too low and 89 enough.
    for (const Case& c : std::vector<Case>{{60, 400, false}, {61, 400, true}, {61, 88, false}, {61, 89, true}}) {
        make(c.total, c.total, c.height);
        EXPECT_EQ(bar->thumbAvailable(), c.thumb) << c.total << " " << c.height;
    }
}

TEST_F(DateScrollbarTest, RightToLeftTheThumbStandsOnTheLeftWithTheListsScrollBar)
{
    make(1000, 100);
    // QRect::right() is the last column inside the rectangle, hence the width minus one.
    EXPECT_EQ(bar->thumbRect().right(), bar->width() - 1);
    bar->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(bar->thumbRect().left(), 0);
    QScrollBar* scroll = list->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(bar->thumbShown());
    // The grip that takes the drag is where the thumb is drawn.
    QWidget* grip = nullptr;
    for (auto* child : bar->findChildren<QWidget*>())
        if (child->isVisible() && child->geometry() == bar->thumbRect())
            grip = child;
    EXPECT_NE(grip, nullptr);
}

TEST_F(DateScrollbarTest, ScrollingShowsWhereTheLoadedPartStandsAndHides)
{
    make(1000, 100);
    EXPECT_FALSE(bar->thumbShown());
    QScrollBar* scroll = list->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    // All 100 loaded rows are passed, out of 1000 items: 100 / 1000 = 0.1.
    EXPECT_NEAR(bar->fraction(), 0.1, 1e-9);
    EXPECT_TRUE(bar->thumbShown());
    clock.advance(90);
    EXPECT_NEAR(bar->thumbOpacity(), 0.5, 0.01);
    clock.advance(1000);
    // A move of less than 0.2 % of the track: the thumb stays, the timer restarts.
    scroll->setValue(scroll->maximum() - 1);
    EXPECT_NEAR(bar->fraction(), 0.1, 1e-9);
    clock.advance(1000);
    // 2090 ms after the first scroll but 1000 ms after the second, so only a restarted timer keeps
    // the thumb up.
    EXPECT_TRUE(bar->thumbShown());
    clock.advance(400);
    EXPECT_FALSE(bar->thumbShown());
    clock.advance(180);
    EXPECT_EQ(bar->thumbOpacity(), 0.0);
}

TEST_F(DateScrollbarTest, DraggingToTheBottomLoadsTheLastIndexOnceThenJumps)
{
    make(1000, 100);
    bar->beginDrag();
    EXPECT_TRUE(bar->thumbShown());
    bar->dragTo(10);
    // Index 0 is 1 December and index 1 already 30 November, so this label means the newest item.
    EXPECT_EQ(bar->dragLabel(), QStringLiteral("December 2026"));
    bar->dragTo(399);
    FakeClock::settle();
    EXPECT_EQ(asked, std::vector<int>{999});
    EXPECT_EQ(bar->thumbIndex(), 999);
    EXPECT_EQ(bar->dragLabel(), QString());  // not loaded yet
    EXPECT_NE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    clock.advance(100);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    // Further moves on the same spot must not ask for index 999 again.
    for (int i = 0; i < 3; ++i)
        bar->dragTo(399);
    FakeClock::settle();
    EXPECT_EQ(asked, std::vector<int>{999});
    bar->endDrag();
    clock.advance(1400);
    EXPECT_FALSE(bar->thumbShown());
}

TEST_F(DateScrollbarTest, ADragEndedBeforeTheLoadDoesNotJump)
{
    make(1000, 100);
    list->verticalScrollBar()->setValue(0);
    bar->beginDrag();
    bar->dragTo(399);
    FakeClock::settle();
    bar->endDrag();
    // Lets the load finish after the drag is over, the moment at which a late jump would come.
    clock.advance(100);
    EXPECT_EQ(asked, std::vector<int>{999});
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace kestu
