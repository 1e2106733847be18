/*
 * Checks where a menu opens at the pointer, how it lives and closes, and which taps count as a
 * double tap. Placement is tested as plain arithmetic through AtPointer, without widgets. The menu
 * tests open a real menu over an 800 x 600 window, move a fake clock past the time in which clicks
 * are ignored, and read from a log what the entries did. The double tap is driven first by
 * scripted pointer steps, then by real mouse clicks on a child widget.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/async.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/quick_double_tap.h"
#include "app/widgets/sheet_kit.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

using tests::FakeClock;

TEST(AtPointer, OpensRightAndDownUnlessAnEdgeIsNear)
{
    struct Case {
        const char* name;
        QPointF pointer;
        QSizeF card, area;
        QPointF topLeft;
    };
    // The card keeps 12 from the edges. At x 788 it ends at 988 = 1000 - 12 and fits; at 789 it
    // flips to 789 - 200 = 589. Downwards it is pushed instead of flipped: 800 - 12 - 300 = 488.
    // In the corner the flipped card at 790 would end at 990, so it is pulled back to 788. When it
    // cannot fit at all, the top or left margin wins.
    const Case cases[] = {
        {"room on both sides", {100, 100}, {200, 300}, {1000, 800}, {100, 100}},
        {"near the right edge it opens to the left", {900, 100}, {200, 300}, {1000, 800}, {700, 100}},
        {"exactly 12 short of the edge still fits", {788, 100}, {200, 300}, {1000, 800}, {788, 100}},
        {"one more and it flips", {789, 100}, {200, 300}, {1000, 800}, {589, 100}},
        {"near the bottom it is pushed up to end 12 above", {100, 700}, {200, 300}, {1000, 800}, {100, 488}},
        {"the corner does both, kept 12 from the right edge", {990, 790}, {200, 300}, {1000, 800}, {788, 488}},
        {"flipped left but kept 12 from the left edge", {150, 100}, {200, 300}, {300, 800}, {12, 100}},
        {"taller than the area keeps its top at 12", {100, 50}, {200, 900}, {1000, 800}, {100, 12}},
        {"never above 12", {100, 3}, {200, 300}, {1000, 800}, {100, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtPointer{c.pointer}.place(c.card, c.area), c.topLeft) << c.name;
}

TEST(AtPointer, RightToLeftOpensLeftUnlessTheLeftEdgeIsNear)
{
    // The card's right edge is at the pointer here: 500 - 200 = 300. From 212 it starts at exactly
    // 12 and fits; from 100 it would start at -100, so it opens to the right instead.
    const struct {
        const char* name;
        QPointF pointer;
        QPointF topLeft;
    } cases[] = {
        {"room on both sides: its right edge at the pointer", {500, 100}, {300, 100}},
        {"near the left edge it opens to the right", {100, 100}, {100, 100}},
        {"exactly 12 from the left edge still fits", {212, 100}, {12, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ((AtPointer{c.pointer, true}.place({200, 300}, {1000, 800})), c.topLeft) << c.name;
}

struct PointerMenuFixture : ::testing::Test {
    // Declared before the window, so the fake clock is in place when the window is built and is
    // still there when the window is destroyed.
    FakeClock clock;
    QWidget window;
    PointerMenuFixture()
    {
        window.resize(800, 600);
        window.show();
    }
    // Builds entries that write their number into the log, and whether the menu was already closed
    // when they acted. The log is held by pointer, so it has to outlive the menu.
    std::vector<QWidget*> entries(PointerMenu& menu, int count, std::vector<QString>* log)
    {
        std::vector<QWidget*> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(new PointerMenuEntry(menu, {{}, QStringLiteral("Entry %1").arg(i), {}, {}}, [&menu, log, i] {
                log->push_back(QStringLiteral("%1 %2").arg(i).arg(menu.isClosed() ? "after close" : "menu open"));
            }));
        }
        return out;
    }
};

TEST_F(PointerMenuFixture, TheOpeningClickCannotChooseButALaterOneCloses)
{
    std::vector<QString> log;
    // A click 300 ms after opening is still ignored and the menu stays open; after 400 ms it
    // chooses.
    for (const auto& [waitMs, chosen] : std::vector<std::pair<int, bool>>{{300, false}, {400, true}}) {
        log.clear();
        // The pointer turns null when the menu is deleted, so the check after the choice can
        // accept a menu that is closed or already gone.
        QPointer<PointerMenu> menu =
            openPointerMenu(&window, {100, 100}, [&](PointerMenu& m) { return entries(m, 3, &log); });
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->card()->pos(), QPoint(100, 100));
        clock.advance(waitMs);
        auto* entry = menu->entries()[1];
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        if (chosen) {
            // The menu closes before the entry acts.
            EXPECT_EQ(log, std::vector<QString>{QStringLiteral("1 after close")});
            EXPECT_TRUE(!menu || menu->isClosed());
        } else {
            EXPECT_TRUE(log.empty()) << waitMs;
            ASSERT_TRUE(menu);
            EXPECT_FALSE(menu->isClosed());
            // The ignored click left the menu open, so it is closed by hand before the next round
            // opens its own.
            menu->close();
        }
        FakeClock::settle();
    }
}

TEST_F(PointerMenuFixture, CapsItsSizeAndScrollsAndAClickOutsideCloses)
{
    std::vector<QString> log;
    bool finished = false;
    // The flag is set only after the wait on the menu ends, which shows that closing the menu
    // finishes the task. The lambda is kept in a variable because the coroutine reads its captures
    // from that object for as long as it runs.
    auto body = [&]() -> QCoro::Task<void> {
        auto showing = showPointerMenu(&window, {700, 590}, [&](PointerMenu& m) { return entries(m, 40, &log); });
        co_await std::move(showing);
        finished = true;
    };
    auto task = body();
    runLogged(std::move(task), QStringLiteral("pointer menu"));
    auto* menu = openPointerMenuOf(&window);
    ASSERT_NE(menu, nullptr);
    const QRect card = menu->card()->geometry();
    EXPECT_LE(card.width(), PointerMenu::kMaxWidth);
    EXPECT_EQ(card.height(), 420);  // 70 % of 600
    // QRect::bottom() and right() name the last pixel inside, one short of the edge, hence the +
    // 1. The bottom edge is at 588, so the card of 420 starts at 168.
    EXPECT_EQ(card.bottom() + 1, 600 - 12);  // pushed up
    EXPECT_EQ(card.right() + 1, 700);         // flipped left of the pointer
    FakeClock::settle();
    // The entries are taller than the card: they scroll.
    EXPECT_GT(menu->scrollArea()->widget()->sizeHint().height(), menu->scrollArea()->viewport()->height());
    clock.advance(400);
    // The point lies on the menu widget but outside its card, and the clock is already past the
    // time in which clicks are ignored.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
    FakeClock::settle();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(openPointerMenuOf(&window), nullptr);
}

// One scripted step. A wait uses only ms, a cancel uses none of the values, and the others use the
// pointer's number and position.
struct DoubleTapStep {
    enum Kind { down, move, up, cancel, wait } kind;
    int pointer = 1;
    QPointF at = {};
    int ms = 0;
};

// A pair counts when the second tap comes less than 300 ms after the first, at most 100 away, with
// one pointer that moved no more than 18. The callback gets the place of the second tap.
TEST(QuickDoubleTap, CountsOnlyQuickCloseCleanPairs)
{
    using S = DoubleTapStep;
    // Down and up follow each other with no time between, so the wait steps alone decide how far
    // apart two taps are.
    auto tap = [](QPointF at, int pointer = 1) { return std::vector<S>{{S::down, pointer, at, 0}, {S::up, pointer, at, 0}}; };
    auto join = [](std::initializer_list<std::vector<S>> parts) {
        std::vector<S> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const auto wait = [](int ms) { return std::vector<S>{{S::wait, 0, {}, ms}}; };
    struct Case {
        const char* name;
        std::vector<S> steps;
        std::vector<QPointF> calls;
    };
    // A pair uses up both its taps, so a third soon after only starts a new one and there is a
    // single call. A spoiled tap also clears the one before: after the drag of 19, the last tap is
    // quick and near enough to the first, but still makes no pair.
    const Case cases[] = {
        {"two quick close taps", join({tap({10, 10}), wait(299), tap({60, 60})}), {{60, 60}}},
        {"300 ms apart is too late", join({tap({10, 10}), wait(300), tap({10, 10})}), {}},
        {"too late, then a quick third makes a pair with the second",
         join({tap({10, 10}), wait(400), tap({10, 10}), wait(100), tap({12, 12})}),
         {{12, 12}}},
        {"a third tap soon after starts a new pair",
         join({tap({10, 10}), wait(50), tap({10, 10}), wait(50), tap({10, 10})}),
         {{10, 10}}},
        {"more than 100 apart", join({tap({0, 0}), wait(50), tap({101, 0})}), {}},
        {"exactly 100 apart counts", join({tap({0, 0}), wait(50), tap({100, 0})}), {{100, 0}}},
        {"a drag cancels the pending first tap",
         join({tap({10, 10}), wait(50),
               {{S::down, 1, {10, 10}, 0}, {S::move, 1, {10, 29}, 0}, {S::up, 1, {10, 29}, 0}},
               wait(50), tap({10, 29})}),
         {}},
        {"a move of 18 is still a tap",
         join({tap({10, 10}), wait(50), {{S::down, 1, {10, 10}, 0}, {S::move, 1, {10, 28}, 0}, {S::up, 1, {10, 10}, 0}}}),
         {{10, 10}}},
        {"a second pointer spoils the tap",
         join({tap({10, 10}), wait(50), {{S::down, 1, {10, 10}, 0}, {S::down, 2, {40, 40}, 0}, {S::up, 1, {10, 10}, 0}}}),
         {}},
        {"a cancel drops the first tap", join({tap({10, 10}), {{S::cancel, 1, {}, 0}}, tap({10, 10})}), {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own clock and watcher, so no pending tap carries over from the case
        // before.
        FakeClock clock;
        QWidget child;
        std::vector<QPointF> calls;
        QuickDoubleTap taps(&child, [&](QPointF at) { calls.push_back(at); });
        for (const S& s : c.steps) {
            switch (s.kind) {
            case S::down: taps.pointerDown(s.pointer, s.at); break;
            case S::move: taps.pointerMove(s.pointer, s.at); break;
            case S::up: taps.pointerUp(s.pointer, s.at); break;
            case S::cancel: taps.pointerCancel(); break;
            case S::wait: clock.advance(s.ms); break;
            }
        }
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

// The child's own clicks arrive at once, both of a double tap; disabled, it
// watches nothing.
class DoubleTapClickCounter : public QWidget {
public:
    int clicks = 0;

protected:
    // Counts each release that reaches the child, which shows whether the watcher held one back.
    void mouseReleaseEvent(QMouseEvent*) override { ++clicks; }
};

TEST(QuickDoubleTap, SingleTapsPassAtOnceAndDisabledSeesNothing)
{
    FakeClock clock;
    DoubleTapClickCounter child;
    child.resize(200, 200);
    child.show();
    int doubles = 0;
    QuickDoubleTap taps(&child, [&](QPointF) { ++doubles; });
    QTest::mouseClick(&child, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(child.clicks, 1);
    // The first tap has already reached the child while the watcher still waits for a second; the
    // click is not delayed to find out.
    EXPECT_TRUE(taps.firstTapPending());
    clock.advance(100);
    QTest::mouseClick(&child, Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(child.clicks, 2);
    EXPECT_EQ(doubles, 1);
    taps.setEnabled(false);
    // Long enough to part these clicks from the earlier pair. The two that follow are 50 ms apart
    // at the same spot and would make a pair if the watcher were enabled; the child still gets
    // both.
    clock.advance(1000);
    QTest::mouseClick(&child, Qt::LeftButton, {}, QPoint(20, 20));
    clock.advance(50);
    QTest::mouseClick(&child, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(child.clicks, 4);
    EXPECT_EQ(doubles, 1);
}

}  // namespace
}  // namespace kestu
