// The shared date and time pickers: the six weeks a page shows from the
// week's first day, days outside the range refused, months stepped within
// it, taps and keys; the clock wraps, typed digits fill hours then minutes.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/widgets/date_time_pickers.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// The page starts by walking back from the first of the month to the nearest earlier or equal day
// that opens the week. 1 June 2026 is a Monday, so with weeks from Sunday the page begins one day
// earlier, on 31 May. The day passed in does not matter: 17 June and 28 February stand for their
// whole months.
TEST(DatePageStart, BeginsOnTheWeeksFirstDayAtOrBeforeTheFirstOfTheMonth)
{
    struct Case {
        QDate month;
        // Days are numbered as QDate::dayOfWeek does it, from 1 for Monday to 7 for Sunday.
        int weekStart;
        QDate start;
    };
    const Case cases[] = {
        {QDate(2026, 3, 1), 1, QDate(2026, 2, 23)},   // a Sunday, weeks from Monday
        {QDate(2026, 3, 1), 7, QDate(2026, 3, 1)},    // the same Sunday starts the page
        {QDate(2026, 6, 17), 1, QDate(2026, 6, 1)},   // June 2026 begins on a Monday
        {QDate(2026, 6, 17), 7, QDate(2026, 5, 31)},
        {QDate(2026, 2, 28), 6, QDate(2026, 1, 31)},  // a Saturday week
    };
    for (const Case& c : cases)
        EXPECT_EQ(datePageStart(c.month, c.weekStart), c.start) << c.month.toString(Qt::ISODate).toStdString();
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without animations a press takes effect at once, so the expectations right after a tap
        // need no waiting.
        Pressable::setAnimationDuration(0);
        window.resize(480, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Searches the whole tree below the window and gives null when no such widget is there. The
    // tests use that both to find a picker and to notice that it has gone.
    template <class T>
    T* shown() const
    {
        return window.findChild<T*>();
    }
    Pressable* button(QWidget* in, const char* name) const { return in->findChild<Pressable*>(QLatin1String(name)); }
    // A null point means the middle of the target. QPoint(0, 0) is null as well, so the very
    // corner cannot be tapped through this helper.
    void tap(QWidget* target, QPoint at = {})
    {
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at.isNull() ? target->rect().center() : at);
    }

    QWidget window;
};

TEST_F(PickerTest, ADayIsTappedThenConfirmedAndDaysOutsideTheRangeAreRefused)
{
    auto answer = futureOf(pickDate(&window, QDate(2026, 3, 10), QDate(2026, 3, 5), QDate(2026, 4, 20), 1));
    tests::FakeClock::settle();
    auto* picker = shown<DatePicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->chosen(), QDate(2026, 3, 10));
    EXPECT_EQ(picker->weekStart(), 1);
    DatePickerDays* days = picker->days();
    tap(days, days->dayRect(QDate(2026, 3, 4)).center());  // before the first day: nothing
    EXPECT_EQ(picker->chosen(), QDate(2026, 3, 10));
    tap(days, days->dayRect(QDate(2026, 3, 18)).center());
    EXPECT_EQ(picker->chosen(), QDate(2026, 3, 18));
    // The page never leaves the range's months.
    EXPECT_FALSE(picker->previousButton()->isEnabled());
    // Called directly, past the disabled button, to show that the step itself refuses to go before
    // March.
    picker->stepMonth(-1);
    EXPECT_EQ(picker->month(), QDate(2026, 3, 1));
    tap(picker->nextButton());
    EXPECT_EQ(picker->month(), QDate(2026, 4, 1));
    EXPECT_FALSE(picker->nextButton()->isEnabled());
    picker->stepMonth(1);
    EXPECT_EQ(picker->month(), QDate(2026, 4, 1));
    // 21 April is one day past the range. The choice stays on 18 March although April is on show,
    // since the page and the chosen day are kept apart.
    tap(days, days->dayRect(QDate(2026, 4, 21)).center());
    EXPECT_EQ(picker->chosen(), QDate(2026, 3, 18));
    tap(button(picker, "done"));
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::optional<QDate>(QDate(2026, 3, 18)));
}

TEST_F(PickerTest, KeysMoveTheDayAndAnInitialDayOutsideTheRangeIsKeptWithin)
{
    auto answer = futureOf(pickDate(&window, QDate(2030, 1, 1), QDate(2026, 1, 1), QDate(2026, 12, 31), 7));
    tests::FakeClock::settle();
    auto* picker = shown<DatePicker>();
    ASSERT_NE(picker, nullptr);
    // The initial day in 2030 lies after the range and is pulled back to its last day. From there
    // Up goes back a week, Left a day and Page Up a month, and the page follows the chosen day
    // into November.
    EXPECT_EQ(picker->chosen(), QDate(2026, 12, 31));
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(picker->chosen(), QDate(2026, 12, 24));
    QTest::keyClick(picker, Qt::Key_Left);
    EXPECT_EQ(picker->chosen(), QDate(2026, 12, 23));
    QTest::keyClick(picker, Qt::Key_PageUp);
    EXPECT_EQ(picker->chosen(), QDate(2026, 11, 23));
    EXPECT_EQ(picker->month(), QDate(2026, 11, 1));
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::optional<QDate>(QDate(2026, 11, 23)));
}

TEST_F(PickerTest, CancelAndEscapeAnswerNone)
{
    for (bool escape : {false, true}) {
        auto answer = futureOf(pickDate(&window, QDate(2026, 3, 10), {}, {}));
        tests::FakeClock::settle();
        auto* picker = shown<DatePicker>();
        ASSERT_NE(picker, nullptr);
        if (escape)
            QTest::keyClick(picker, Qt::Key_Escape);
        else
            tap(button(picker, "cancel"));
        ASSERT_TRUE(tests::settles(answer));
        EXPECT_EQ(answer.result(), std::nullopt);
        // The next turn looks the picker up by type in the same window, so the old one must be
        // gone first or it could be found again.
        ASSERT_TRUE(tests::waitUntil([this] { return shown<DatePicker>() == nullptr; }));
    }
}

TEST_F(PickerTest, TheClockWrapsAndTypedDigitsFillTheHourThenTheMinutes)
{
    auto answer = futureOf(pickTime(&window, QTime(23, 59, 42)));
    tests::FakeClock::settle();
    auto* picker = shown<TimePicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->chosen(), QTime(23, 59));  // seconds dropped
    picker->stepHour(1);
    EXPECT_EQ(picker->chosen(), QTime(0, 59));
    picker->stepMinute(1);
    // 0:59 plus one minute gives 0:00 and not 1:00: the minutes wrap without carrying into the
    // hour.
    EXPECT_EQ(picker->chosen(), QTime(0, 0));  // the hour stays
    picker->stepMinute(-1);
    EXPECT_EQ(picker->chosen(), QTime(0, 59));
    // A tap above the hour's digits steps it up, below them down.
    tap(picker->hourDial(), QPoint(40, 10));
    EXPECT_EQ(picker->chosen(), QTime(1, 59));
    // Two steps down from 1 pass through 0 and end at 23, so the hour wraps downwards too.
    tap(picker->hourDial(), QPoint(40, picker->hourDial()->height() - 10));
    tap(picker->hourDial(), QPoint(40, picker->hourDial()->height() - 10));
    EXPECT_EQ(picker->chosen(), QTime(23, 59));
    // "9" can only be 09, and the minutes come next; a "7" there can only be
    // 07, and "5" "9" is 59.
    picker->setPart(0);
    QTest::keyClick(picker, Qt::Key_9);
    EXPECT_EQ(picker->chosen(), QTime(9, 59));
    EXPECT_EQ(picker->part(), 1);
    // A 0 can still begin a two-digit minute, so the picker waits for the 5 and makes 05 of the
    // two.
    QTest::keyClick(picker, Qt::Key_0);
    QTest::keyClick(picker, Qt::Key_5);
    EXPECT_EQ(picker->chosen(), QTime(9, 5));
    picker->setPart(0);
    // A 1 may begin 10 to 19, so the hour takes the 7 as well. The entry then moves on to the
    // minutes by itself, which is why the next 7 lands there.
    QTest::keyClick(picker, Qt::Key_1);
    QTest::keyClick(picker, Qt::Key_7);
    EXPECT_EQ(picker->chosen(), QTime(17, 5));
    QTest::keyClick(picker, Qt::Key_7);
    EXPECT_EQ(picker->chosen(), QTime(17, 7));
    // The minutes were complete with 07, so these digits begin them afresh without another call to
    // setPart.
    QTest::keyClick(picker, Qt::Key_5);
    QTest::keyClick(picker, Qt::Key_9);
    EXPECT_EQ(picker->chosen(), QTime(17, 59));
    tap(button(picker, "done"));
    ASSERT_TRUE(tests::settles(answer));
    EXPECT_EQ(answer.result(), std::optional<QTime>(QTime(17, 59)));
}

}  // namespace
}  // namespace kestu
