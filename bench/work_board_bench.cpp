// The task board with 2,000 cards in 12 columns: every column's cards with
// the filter on (goal under 2 ms), and a pushed card applied with the grid
// laid out again (goal under 6 ms); a calendar month of 2,000 events, a push
// bucketed again with every cell's labels read (goal under 3 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/core/prefs.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_board_body.h"
#include "app/screens/work/board/work_calendar.h"
#include "bench/goals.h"
#include "kestu_workspace.pb.h"

namespace {

constexpr std::uint64_t kBoardBenchSpace = 20;

// Each field follows from the arguments alone, so the same i gives the same card again. With 12
// columns, card 1000 has id 1001, column c4, position 83, priority 1, tag1 and assignee 5, and no
// checklist step, as 1000 % 7 is 6. Ids start at 1, since 0 is what an unset protobuf number reads
// as.
kestu::WorkTask workBoardBenchCard(int i, int columns)
{
    kestu::WorkTask task;
    task.set_id(std::uint64_t(i + 1));
    task.set_chat_id(kBoardBenchSpace);
    task.set_title("Card " + std::to_string(i));
    task.set_column("c" + std::to_string(i % columns));
    task.set_position(i / columns);
    task.set_priority(i % 3);
    // Cards lie ten minutes apart, back from the moment the setup's clock is fixed at; the last of
    // 2,000 is 1,199,400 s old, just under 14 days.
    task.set_updated_at(1'800'000'000 - i * 600);
    task.set_created_at(1'700'000'000);
    if (i % 4 == 0)
        task.add_tags("tag" + std::to_string(i % 9));
    if (i % 5 == 0)
        task.add_assignee_ids(std::uint64_t(1 + i % 6));
    if (i % 7 == 0)
        task.add_checklist()->set_text("step");
    return task;
}

// A board fed by pushes alone, as the connection would feed it.
struct WorkBoardBenchSetup {
    QWidget window;
    kestu::WorkBoard* board = nullptr;

    // The order counts: the clock is fixed before the board is built, and the columns are
    // published before the cards that name them. The window is the board's parent and deletes it,
    // so the raw pointer needs no delete.
    WorkBoardBenchSetup()
    {
        kestu::WorkBoard::setNowSource([] { return std::int64_t(1'800'000'000); });
        window.resize(1280, 860);
        kestu::WorkTabInputs in;
        in.chatId = kBoardBenchSpace;
        in.role = QStringLiteral("author");
        board = new kestu::WorkBoard(in, {}, &window);
        board->resize(window.size());
        window.show();
        kestu::ApiService& api = kestu::session().api();
        kestu::WorkBoardColumns columns;
        columns.set_chat_id(kBoardBenchSpace);
        for (int c = 0; c < 12; ++c)
            columns.add_columns("c" + std::to_string(c));
        api.workBoardColumnUpdates.publish(columns);
        for (int i = 0; i < 2000; ++i) {
            kestu::WorkTaskUpdated update;
            *update.mutable_task() = workBoardBenchCard(i, 12);
            api.workTaskUpdates.publish(update);
        }
        QApplication::processEvents();
        board->setLayout(kestu::BoardLayout::grid);
    }
    ~WorkBoardBenchSetup() { kestu::WorkBoard::setNowSource(nullptr); }
};

void BM_WorkBoardAllColumns2000(benchmark::State& state)
{
    WorkBoardBenchSetup setup;
    setup.board->applyFilter(kestu::WorkFilter({}, {}, 1));
    std::size_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        for (const QString& column : setup.board->visibleColumns())
            shown += setup.board->inColumn(column).size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["tasks"] = double(setup.board->tasks().size());
    state.counters["shown"] = double(shown);
    if (setup.board->tasks().size() != 2000)
        state.SkipWithError("the board did not take the 2,000 cards");
}
BENCHMARK(BM_WorkBoardAllColumns2000)->Unit(benchmark::kMillisecond);

// Pushes one card again and again, each time into another column: it starts in c4, then goes to
// c1, c2 and so on, with c0 after c11. The id stays 1001, so a push updates a card and adds none.
void BM_WorkBoardPushAndGrid2000(benchmark::State& state)
{
    WorkBoardBenchSetup setup;
    kestu::ApiService& api = kestu::session().api();
    int stamp = 0;
    for (auto _ : state) {
        kestu::WorkTaskUpdated update;
        *update.mutable_task() = workBoardBenchCard(1000, 12);
        update.mutable_task()->set_column("c" + std::to_string(++stamp % 12));
        api.workTaskUpdates.publish(update);
        // Kept inside the timing, so that layout and paint events the push leaves in the queue
        // count too.
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(setup.board->body()->panels().size());
    const kestu::WorkTask* moved = setup.board->taskById(1001);
    if (!moved || moved->column() != "c" + std::to_string(stamp % 12))
        state.SkipWithError("the pushed card did not land");
}
BENCHMARK(BM_WorkBoardPushAndGrid2000)->Unit(benchmark::kMillisecond);

// Event 1000 starts 10 days and 7 hours after monthStart (1000 % 30 days, 1000 % 17 half hours)
// and ends three days later. The three-day events have i divisible by 10, so they start on the
// 1st, 11th or 21st, and none runs past a 30-day month.
kestu::WorkEvent workCalendarBenchEvent(int i, const QDateTime& monthStart)
{
    kestu::WorkEvent event;
    event.set_id(std::uint64_t(i + 1));
    event.set_chat_id(kBoardBenchSpace);
    event.set_title("Event " + std::to_string(i));
    const std::int64_t start = monthStart.toSecsSinceEpoch() + std::int64_t(i % 30) * 86'400 + (i % 17) * 1800;
    event.set_starts_at(start);
    // Every tenth runs over three days.
    event.set_ends_at(start + (i % 10 == 0 ? 3 * 86'400 : 3600));
    event.set_all_day(i % 13 == 0);
    return event;
}

void BM_WorkCalendarMonth2000(benchmark::State& state)
{
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    kestu::WorkBoard::setNowSource([now] { return now.toSecsSinceEpoch(); });
    QWidget window;
    window.resize(1280, 900);
    kestu::WorkTabInputs in;
    in.chatId = kBoardBenchSpace;
    in.role = QStringLiteral("author");
    auto* calendar = new kestu::WorkCalendar(in, &window);
    calendar->resize(window.size());
    window.show();
    // The first load gets up to 200 turns of the event loop to finish before the pushes begin; the
    // limit keeps a load that never ends from hanging the run.
    for (int spin = 0; spin < 200 && calendar->isLoading(); ++spin)
        QApplication::processEvents();
    kestu::ApiService& api = kestu::session().api();
    const QDateTime monthStart = QDate(2026, 6, 1).startOfDay();
    for (int i = 0; i < 2000; ++i) {
        kestu::WorkEventUpdated update;
        *update.mutable_event() = workCalendarBenchEvent(i, monthStart);
        api.workEventUpdates.publish(update);
    }
    QApplication::processEvents();
    int stamp = 0;
    qsizetype labels = 0;
    for (auto _ : state) {
        kestu::WorkEventUpdated update;
        *update.mutable_event() = workCalendarBenchEvent(1000, monthStart);
        // A new title each round makes every push a real change, while the id stays 1001 and the
        // event count 2,000.
        update.mutable_event()->set_title("Moved " + std::to_string(++stamp));
        api.workEventUpdates.publish(update);
        labels = 0;
        // The grid begins with the days before the 1st that fill its first week: a lead of 1 makes
        // 31 May the first cell, and 5 rows give 35 cells to read.
        const QDate first = calendar->month().addDays(-kestu::calendarLead(calendar->month(), calendar->weekStart()));
        for (int d = 0; d < kestu::calendarRows(calendar->month(), calendar->weekStart()) * 7; ++d)
            labels += calendar->labelsOf(first.addDays(d)).size();
        benchmark::DoNotOptimize(labels);
    }
    state.counters["events"] = double(calendar->events().size());
    state.counters["labels"] = double(labels);
    if (calendar->events().size() != 2000 || labels < 2000)
        state.SkipWithError("the calendar did not take the 2,000 events");
    // Deleted while the window still lives; a child widget takes itself out of its parent, so the
    // window does not delete it again.
    delete calendar;
    kestu::WorkBoard::setNowSource(nullptr);
}
BENCHMARK(BM_WorkCalendarMonth2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when it is built. A value set from
    // outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    kestu::setSession(std::make_unique<kestu::Session>());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_WorkBoardAllColumns2000", 2),
        kestu::bench::timeUnder("BM_WorkBoardPushAndGrid2000", 6),
        kestu::bench::timeUnder("BM_WorkCalendarMonth2000", 3),
    });
    benchmark::Shutdown();
    kestu::setSession(nullptr);
    return missed;
}
