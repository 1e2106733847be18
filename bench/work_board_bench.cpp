// The task board with 2,000 cards in 12 columns: every column's cards with
// the filter on (goal under 2 ms), and a pushed card applied with the grid
// laid out again (goal under 6 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/core/prefs.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_board_body.h"
#include "kestu_workspace.pb.h"

namespace {

constexpr std::uint64_t kBoardBenchSpace = 20;

kestu::WorkTask workBoardBenchCard(int i, int columns)
{
    kestu::WorkTask task;
    task.set_id(std::uint64_t(i + 1));
    task.set_chat_id(kBoardBenchSpace);
    task.set_title("Card " + std::to_string(i));
    task.set_column("c" + std::to_string(i % columns));
    task.set_position(i / columns);
    task.set_priority(i % 3);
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
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(setup.board->body()->panels().size());
    const kestu::WorkTask* moved = setup.board->taskById(1001);
    if (!moved || moved->column() != "c" + std::to_string(stamp % 12))
        state.SkipWithError("the pushed card did not land");
}
BENCHMARK(BM_WorkBoardPushAndGrid2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    kestu::setSession(std::make_unique<kestu::Session>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kestu::setSession(nullptr);
    return 0;
}
