// The calendar tab against the fake server: the grid's lead and rows from the
// week's first day, the month window asked for, the month kept at a load's
// start deciding which answer counts, pushes, a failed first load and its
// retry, events and due cards bucketed by local date (across a clock change
// too), labels or dots by the cell's room, taps on days and an event that
// opens its presentation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <QtCore/QTimeZone>
#include <QtTest/QTest>

#include "app/core/app_events.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_calendar.h"
#include "app/screens/work/board/work_item_details.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The tests here drive a real calendar widget in a shown window, while handlers on a fake server
// answer from vectors that each test fills. The handlers read those vectors and the two switches
// when a request arrives, so data must be set before open() or before the action that loads again.
// Every events request is recorded, which lets a test count loads and answer a held one by hand,
// in any order. Checks that something did not happen first let pending work run.
constexpr std::uint64_t kCalendarSpace = 20;

// The lead is the number of days from the week's first day to the 1st, and the rows are lead plus
// month length, divided by 7 and rounded up. March 2026 from Monday: the 1st is a Sunday, so lead
// 6, and 6 + 31 = 37 needs 6 rows. June from Saturday: lead 2, and 32 needs 5.
TEST(CalendarGrid, LeadAndRowsFollowTheWeeksFirstDay)
{
    struct Case {
        QDate month;
        int weekStart;
        int lead;
        int rows;
    };
    const Case cases[] = {
        {QDate(2026, 2, 1), 7, 0, 4},  // February 2026 begins on a Sunday: four rows from Sunday
        {QDate(2026, 2, 1), 0, 0, 4},  // 0 is Sunday too
        {QDate(2026, 2, 1), 1, 6, 5},
        {QDate(2026, 3, 1), 1, 6, 6},  // 31 days from the week's last day
        {QDate(2026, 6, 1), 1, 0, 5},  // June 2026 begins on a Monday
        {QDate(2026, 6, 1), 6, 2, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calendarLead(c.month, c.weekStart), c.lead) << c.month.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(calendarRows(c.month, c.weekStart), c.rows) << c.month.toString(Qt::ISODate).toStdString();
    }
}

// Does not check that the end follows the start, since some tests need an event whose end equals
// or precedes it. The event belongs to kCalendarSpace until the caller changes its chat id.
WorkEvent calendarEvent(std::uint64_t id, QDateTime start, QDateTime end, const std::string& title = "Event")
{
    WorkEvent event;
    event.set_id(id);
    event.set_chat_id(kCalendarSpace);
    event.set_title(title);
    event.set_starts_at(start.toSecsSinceEpoch());
    event.set_ends_at(end.toSecsSinceEpoch());
    return event;
}

class WorkCalendarTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // The lambda reads the member on each call, so a test may change now in its body, before
        // open(), and the calendar sees the new time.
        WorkBoard::setNowSource([this] { return now.toSecsSinceEpoch(); });
        signIn({Account{anna, QStringLiteral("token-a")}});
        server.on(Envelope::kWorkEventsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Recorded before the switches are looked at, so held and failed requests count as
            // loads too and can be answered later through server.reply.
            eventLoads.push_back(request);
            // Holding wins over failing when both are set. The calendar then stays loading until
            // the test replies itself.
            if (holdEvents)
                return std::nullopt;
            if (failEvents) {
                Envelope reply;
                reply.mutable_error()->set_reason("unavailable");
                return reply;
            }
            return eventsAnswer(events);
        });
        server.on(Envelope::kWorkBoardRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            WorkBoardResponse* board = reply.mutable_work_board_response();
            board->set_chat_id(kCalendarSpace);
            for (const char* column : {"todo", "doing", "done"})
                board->add_columns(column);
            for (const WorkTask& task : tasks)
                *board->add_tasks() = task;
            return reply;
        });
        window.resize(1000, 900);
        window.show();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks on a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        // Goes before the base teardown, while the session is still up. If the test already
        // deleted the calendar, the QPointer is null and the delete does nothing.
        delete calendar.data();
        // Objects released with deleteLater would otherwise wait for an event loop and outlive
        // this test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The source captured this fixture, so leaving it set would let later code call into a
        // destroyed object.
        WorkBoard::setNowSource(nullptr);
        SessionFixture::TearDown();
    }

    static Envelope eventsAnswer(const std::vector<WorkEvent>& list)
    {
        Envelope reply;
        reply.mutable_work_events_response()->set_chat_id(kCalendarSpace);
        for (const WorkEvent& event : list)
            *reply.mutable_work_events_response()->add_events() = event;
        return reply;
    }

    // Waits for the events load only, and a failure ends the wait too. Cards come from a separate
    // board request, so tests that need them wait for tasks() themselves. With holdEvents set it
    // returns at once, the calendar still loading. The assertion is fatal to this helper alone:
    // the calling test runs on.
    void open(int width = 1000)
    {
        WorkTabInputs in;
        in.chatId = kCalendarSpace;
        in.role = QStringLiteral("author");
        in.members = {anna, boris};
        in.shown = true;
        // The window is the parent and owns the calendar, while the QPointer only follows it.
        calendar = new WorkCalendar(in, &window);
        calendar->setGeometry(0, 0, width, 900);
        calendar->show();
        if (!holdEvents)
            ASSERT_TRUE(waitUntil([&] { return !calendar->isLoading() || calendar->isFailed(); }));
    }

    // A removal carries the whole event as well, with only the flag telling it from an add or a
    // change.
    void push(const WorkEvent& event, bool deleted = false)
    {
        Envelope envelope;
        *envelope.mutable_work_event_updated()->mutable_event() = event;
        envelope.mutable_work_event_updated()->set_deleted(deleted);
        server.push(envelope);
    }

    // Keeps the order dayOf gives, so comparisons check the sorting as well as the membership.
    std::vector<std::uint64_t> idsOn(QDate day) const
    {
        std::vector<std::uint64_t> ids;
        for (const WorkEvent* event : calendar->dayOf(day).events)
            ids.push_back(event->id());
        return ids;
    }

    // A local time in June 2026, the month of the default now. Other months need their QDateTime
    // written out.
    QDateTime at(int day, int hour, int minute = 0) const { return QDateTime(QDate(2026, 6, day), QTime(hour, minute)); }

    QDateTime now = QDateTime(QDate(2026, 6, 10), QTime(12, 0));
    std::vector<WorkEvent> events;
    std::vector<WorkTask> tasks;
    // In order of arrival: index 0 is the load open() starts, and later ones come from a month
    // change, a retry or a reload.
    std::vector<Envelope> eventLoads;
    bool holdEvents = false;
    bool failEvents = false;
    QWidget window;
    QPointer<WorkCalendar> calendar;
};

TEST_F(WorkCalendarTest, AsksForTheMonthWithAWeekEachSideAndPlacesEventsOnTheirLocalDays)
{
    events = {calendarEvent(1, at(12, 22), at(13, 2)), calendarEvent(2, at(14, 10), at(15, 0)),
              calendarEvent(3, at(16, 9), at(16, 9)), calendarEvent(4, at(16, 8), at(16, 8, 30)),
              calendarEvent(5, at(20, 9), at(18, 9))};
    open();
    ASSERT_EQ(eventLoads.size(), 1u);
    const TimeWindow window = calendarWindow(2026, 6, QTimeZone::systemTimeZone());
    // 1 June less seven days is 25 May. The other end is 1 July plus seven days, the start of 8
    // July, and both are local midnights.
    EXPECT_EQ(eventLoads[0].work_events_request().from(), QDate(2026, 5, 25).startOfDay().toSecsSinceEpoch());
    EXPECT_EQ(eventLoads[0].work_events_request().from(), window.from);
    EXPECT_EQ(eventLoads[0].work_events_request().to(), QDate(2026, 7, 8).startOfDay().toSecsSinceEpoch());
    EXPECT_EQ(calendar->month(), QDate(2026, 6, 1));
    EXPECT_EQ(calendar->selected(), QDate(2026, 6, 10));
    // 22:00 to 02:00 shows on both days, 10:00 to midnight too; an end not
    // after the start only on its start's day; a day's events by start.
    EXPECT_EQ(idsOn(QDate(2026, 6, 12)), std::vector<std::uint64_t>{1});
    EXPECT_EQ(idsOn(QDate(2026, 6, 13)), std::vector<std::uint64_t>{1});
    // Event 2 ends at 00:00 on the 15th exactly, and that instant is enough to place it on the
    // 15th.
    EXPECT_EQ(idsOn(QDate(2026, 6, 15)), std::vector<std::uint64_t>{2});
    // Event 3 was sent first but starts at 9:00, so event 4 at 8:00 comes before it.
    EXPECT_EQ(idsOn(QDate(2026, 6, 16)), (std::vector<std::uint64_t>{4, 3}));
    // Event 5 ends two days before it starts: it stays on the 20th and, as the next check shows,
    // does not spread back over the 19th.
    EXPECT_EQ(idsOn(QDate(2026, 6, 20)), std::vector<std::uint64_t>{5});
    EXPECT_TRUE(idsOn(QDate(2026, 6, 19)).empty());
    // The buckets count as the shared rule does.
    google::protobuf::RepeatedPtrField<WorkEvent> all(events.begin(), events.end());
    // Compares every day of June, empty ones included, and the order within each day.
    for (int d = 1; d <= 30; ++d) {
        std::vector<std::uint64_t> rule;
        for (const WorkEvent* event : eventsOfDay(all, QDate(2026, 6, d), QTimeZone::systemTimeZone()))
            rule.push_back(event->id());
        EXPECT_EQ(idsOn(QDate(2026, 6, d)), rule) << d;
    }
}

TEST_F(WorkCalendarTest, TheMonthKeptAtALoadsStartDecidesWhichAnswerCounts)
{
    holdEvents = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return eventLoads.size() == 1; }));
    // Any day of the month will do: the 20th is brought back to 1 July.
    calendar->gotoMonth(QDate(2026, 7, 20));
    ASSERT_TRUE(waitUntil([&] { return eventLoads.size() == 2; }));
    EXPECT_EQ(calendar->month(), QDate(2026, 7, 1));
    EXPECT_EQ(calendar->selected(), QDate(2026, 7, 1));  // not this month: its first day
    EXPECT_TRUE(calendar->isLoading());
    // June's late answer is dropped; July's counts.
    server.reply(eventLoads[0], eventsAnswer({calendarEvent(1, at(12, 9), at(12, 10))}));
    // Gives the June answer its chance to be handled. Without this the next two checks could pass
    // simply because nothing had arrived yet.
    FakeClock::settle();
    QTest::qWait(0);
    EXPECT_TRUE(calendar->isLoading());
    EXPECT_TRUE(calendar->events().empty());
    server.reply(eventLoads[1], eventsAnswer({calendarEvent(2, QDateTime(QDate(2026, 7, 3), QTime(9, 0)),
                                                            QDateTime(QDate(2026, 7, 3), QTime(10, 0)))}));
    ASSERT_TRUE(waitUntil([&] { return !calendar->isLoading(); }));
    ASSERT_EQ(calendar->events().size(), 1u);
    EXPECT_EQ(calendar->events()[0].id(), 2u);
    // Back from January shows December before it; Today brings today back.
    calendar->gotoMonth(QDate(2027, 1, 5));
    // From 1 January 2027 one month back must also change the year. Loads are still held here, so
    // moving between months does not depend on an answer.
    calendar->gotoMonth(calendar->month().addMonths(-1));
    EXPECT_EQ(calendar->month(), QDate(2026, 12, 1));
    calendar->gotoMonth(calendar->today());
    EXPECT_EQ(calendar->month(), QDate(2026, 6, 1));
    // A month that holds today selects today, here the 10th, rather than its first day.
    EXPECT_EQ(calendar->selected(), QDate(2026, 6, 10));
}

TEST_F(WorkCalendarTest, PushesOfThisSpaceAddReplaceAndRemoveEvents)
{
    events = {calendarEvent(1, at(12, 9), at(12, 10), "Standup")};
    open();
    WorkEvent other = calendarEvent(9, at(12, 8), at(12, 9));
    other.set_chat_id(kCalendarSpace + 1);
    // Sent ahead of the two valid pushes. If it were accepted, id 9 at 8:00 would show up between
    // the other two in the list checked below.
    push(other);
    WorkEvent renamed = calendarEvent(1, at(12, 9), at(12, 10), "Daily standup");
    // Same id as the loaded event, so it replaces that one: the count reaches 2 only through the
    // next push.
    push(renamed);
    push(calendarEvent(2, at(12, 7), at(12, 8)));
    ASSERT_TRUE(waitUntil([&] { return calendar->events().size() == 2; }));
    EXPECT_EQ(idsOn(QDate(2026, 6, 12)), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(calendar->labelsOf(QDate(2026, 6, 12)), (QStringList{"Event", "Daily standup"}));
    push(calendarEvent(2, at(12, 7), at(12, 8)), true);
    ASSERT_TRUE(waitUntil([&] { return calendar->events().size() == 1; }));
    EXPECT_EQ(idsOn(QDate(2026, 6, 12)), std::vector<std::uint64_t>{1});
}

TEST_F(WorkCalendarTest, AFailedFirstLoadOffersRetryAndAFailedLaterOneKeepsTheEvents)
{
    failEvents = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return calendar->isFailed(); }));
    EXPECT_FALSE(calendar->isLoading());
    // Switched before the click, because the handler looks at the flag when the retry's request
    // arrives.
    failEvents = false;
    events = {calendarEvent(1, at(12, 9), at(12, 10))};
    auto* retry = calendar->findChild<QWidget*>(QStringLiteral("calendarRetry"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !calendar->isFailed() && calendar->events().size() == 1; }));
    failEvents = true;
    runLogged(calendar->load(), QStringLiteral("reload"));
    // The first load, the retry and this reload make three. Waiting for the request and then
    // letting its error arrive keeps the checks below from passing too early.
    ASSERT_TRUE(waitUntil([&] { return eventLoads.size() == 3; }));
    FakeClock::settle();
    QTest::qWait(0);
    EXPECT_FALSE(calendar->isFailed());
    EXPECT_EQ(calendar->events().size(), 1u);
}

TEST_F(WorkCalendarTest, DueCardsShowOnTheirLocalDateOutsideTheDoneColumn)
{
    // A due time of 0 stands for no due date, as card 3 uses it.
    const auto card = [](std::uint64_t id, const std::string& column, std::int64_t due) {
        WorkTask task;
        task.set_id(id);
        task.set_chat_id(kCalendarSpace);
        task.set_title("Card " + std::to_string(id));
        task.set_column(column);
        task.set_due_at(due);
        return task;
    };
    // Cards 1 and 4 sit at the two ends of 11 June, midnight and 23:59. Card 2 is due the same day
    // but done.
    tasks = {card(1, "todo", QDate(2026, 6, 11).startOfDay().toSecsSinceEpoch()),
             card(2, "done", QDate(2026, 6, 11).startOfDay().toSecsSinceEpoch()), card(3, "todo", 0),
             card(4, "doing", at(11, 23, 59).toSecsSinceEpoch()),
             card(5, "todo", std::numeric_limits<std::int64_t>::min())};
    open();
    // Those without a due time stay out; one due near -2^63 is kept but lies on no day.
    ASSERT_TRUE(waitUntil([&] { return calendar->tasks().size() == 4; }));
    std::vector<std::uint64_t> ids;
    for (const WorkTask* task : calendar->dayOf(QDate(2026, 6, 11)).tasks)
        ids.push_back(task->id());
    // The done card is among the four kept by tasks() and is left out only when the day is built.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_TRUE(calendar->dayOf(QDate(2026, 6, 10)).tasks.empty());
    EXPECT_EQ(calendar->labelsOf(QDate(2026, 6, 11)), (QStringList{"☐ Card 1", "☐ Card 4"}));
}

TEST_F(WorkCalendarTest, NarrowCellsShowDotsAndWideOnesTheirLabelsAndLoadingShowsNone)
{
    holdEvents = true;
    // Seven columns in 420 pixels get at most 60 each, under the 64 checked below whatever the
    // margins take.
    open(420);
    EXPECT_TRUE(calendar->labelsOf(QDate(2026, 6, 12)).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return eventLoads.size() == 1; }));
    std::vector<WorkEvent> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(calendarEvent(i, at(12, 8 + i), at(12, 9 + i)));
    server.reply(eventLoads[0], eventsAnswer(five));
    ASSERT_TRUE(waitUntil([&] { return !calendar->isLoading(); }));
    // labelsOf lists all five even though the cells are narrow: it tells what the day holds, not
    // what fits.
    EXPECT_EQ(calendar->labelsOf(QDate(2026, 6, 12)).size(), 5);
    EXPECT_LT(calendar->grid()->innerSize().width(), 64);
    calendar->setGeometry(0, 0, 1280, 900);
    // Lets the resize reach the grid's layout before its size is read.
    QCoreApplication::processEvents();
    EXPECT_GE(calendar->grid()->innerSize().width(), 64);
    // The grid keeps its 0.9 ratio (a scroll bar beside it takes a little).
    const QRectF cell = calendar->grid()->cellRect(QDate(2026, 6, 12));
    EXPECT_NEAR(cell.width() / cell.height(), 0.9, 0.03);
}

TEST_F(WorkCalendarTest, ATapSelectsADayTheSelectedOneOpensItsSheetAndAPresentationOpens)
{
    WorkEvent show = calendarEvent(7, at(12, 9), at(12, 10), "Quarterly deck");
    show.set_presentation_id(44);
    events = {show};
    open();
    WorkCalendarGrid* grid = calendar->grid();
    // Today, the 10th, is selected after open(), so this first tap only moves the selection. The
    // same tap again, on the day now selected, opens the sheet.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(QDate(2026, 6, 12)).center().toPoint());
    EXPECT_EQ(calendar->selected(), QDate(2026, 6, 12));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("workDaySheet")), nullptr);
    ASSERT_EQ(calendar->list()->findChildren<Pressable*>(QStringLiteral("calendarEvent")).size(), 1);
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(QDate(2026, 6, 12)).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("workDaySheet")) != nullptr; }));
    auto* sheet = window.findChild<QWidget*>(QStringLiteral("workDaySheet"));
    ASSERT_NE(sheet->findChild<QWidget*>(QStringLiteral("daySheetNewEvent")), nullptr);
    std::vector<PresentationRequest> asked;
    // Must stay alive until the click has been reported. It is declared after the vector it fills,
    // so it is destroyed first.
    Subscription listening =
        openPresentationRequests().listen([&](const PresentationRequest& request) { asked.push_back(request); });
    auto* row = sheet->findChild<Pressable*>(QStringLiteral("calendarEvent"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked[0].chatId, std::int64_t(kCalendarSpace));
    EXPECT_EQ(asked[0].docId, 44);
    // The presentation replaces the details view for such an event, and does not open beside it.
    EXPECT_EQ(window.findChild<WorkItemDetails*>(), nullptr);
}

// Under Berlin's clock: 29 March 2026 has 23 hours, so a card due at 00:30 on
// the 30th lies within 86,400 s of the 29th's midnight yet on the 30th.
TEST_F(WorkCalendarTest, DaysAreLocalDatesAcrossAClockChange)
{
    // Kept so that the zone can be put back: the environment belongs to the whole process and
    // would leak into later tests.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again, as changing the variable alone need not.
    tzset();
    const QTimeZone berlin("Europe/Berlin");
    now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), berlin);
    WorkTask task;
    task.set_id(1);
    task.set_chat_id(kCalendarSpace);
    task.set_column("todo");
    // The 29th is 82,800 s long, so 00:30 on the 30th is 84,600 s after its midnight. Adding a
    // fixed 86,400 s to find the day's end would put the card on the wrong date.
    task.set_due_at(QDateTime(QDate(2026, 3, 30), QTime(0, 30), berlin).toSecsSinceEpoch());
    tasks = {task};
    events = {calendarEvent(3, QDateTime(QDate(2026, 3, 29), QTime(23, 30), berlin),
                            QDateTime(QDate(2026, 3, 29), QTime(23, 45), berlin))};
    open();
    ASSERT_TRUE(waitUntil([&] { return calendar->tasks().size() == 1; }));
    // Berlin is two hours ahead of UTC in July, hence 7200. The result is stored, not asserted
    // here, because a fatal failure would leave the test before TZ is restored.
    const bool systemIsBerlin = QTimeZone::systemTimeZone().offsetFromUtc(QDateTime(QDate(2026, 7, 1), QTime(0, 0))) == 7200;
    if (systemIsBerlin) {
        EXPECT_TRUE(calendar->dayOf(QDate(2026, 3, 29)).tasks.empty());
        EXPECT_EQ(calendar->dayOf(QDate(2026, 3, 30)).tasks.size(), 1u);
        EXPECT_EQ(idsOn(QDate(2026, 3, 29)), std::vector<std::uint64_t>{3});
        EXPECT_TRUE(idsOn(QDate(2026, 3, 30)).empty());
    }
    // The calendar goes while the zone it was built under still holds.
    delete calendar.data();
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // rather than written back.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    ASSERT_TRUE(systemIsBerlin) << "the process's zone did not follow TZ";
}

}  // namespace
}  // namespace kestu::tests
