// The docs tab's page tree: built from 5,000 pages (children mapped once;
// goal under 3 ms), and a push applied to it (goal under 1 ms); the
// workspace screen switching between two visited tabs (goal under 4 ms, the
// bodies kept, never made again).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/prefs.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/work_screen.h"
#include "bench/goals.h"
#include "kestu_space.pb.h"
#include "kestu_workspace.pb.h"

namespace {

std::vector<kestu::WorkDoc> workDocsBenchPages(int count)
{
    std::vector<kestu::WorkDoc> pages;
    pages.reserve(std::size_t(count));
    for (int i = 1; i <= count; ++i) {
        kestu::WorkDoc page;
        page.set_id(std::uint64_t(i));
        // A mix of top pages, wide parents and deep chains.
        page.set_parent_id(i % 10 == 1 ? 0 : std::uint64_t(i % 3 == 0 ? i - 1 : (i / 10) * 10 + 1));
        page.set_created_at(1700000000 + i);
        page.set_updated_at(1700000000 + (i * 7919) % count);
        page.set_title("Page");
        pages.push_back(std::move(page));
    }
    std::stable_sort(pages.begin(), pages.end(), kestu::docsNewestFirst);
    return pages;
}

void BM_WorkDocsTree5000(benchmark::State& state)
{
    const auto pages = workDocsBenchPages(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::docTreeRows(pages, {}));
}
BENCHMARK(BM_WorkDocsTree5000)->Unit(benchmark::kMillisecond);

// A push: the item replaced, the list sorted again and the rows rebuilt.
void BM_WorkDocsPush5000(benchmark::State& state)
{
    auto pages = workDocsBenchPages(5000);
    std::int64_t stamp = 1800000000;
    for (auto _ : state) {
        kestu::WorkDoc pushed = pages[pages.size() / 2];
        pushed.set_updated_at(++stamp);
        std::erase_if(pages, [&](const kestu::WorkDoc& page) { return page.id() == pushed.id(); });
        pages.insert(pages.begin(), std::move(pushed));
        benchmark::DoNotOptimize(kestu::docTreeRows(pages, {}));
    }
}
BENCHMARK(BM_WorkDocsPush5000)->Unit(benchmark::kMillisecond);

// A tab body of a few hundred rows, that counts how often it was made.
class WorkBenchBody : public kestu::WorkTabBody {
public:
    WorkBenchBody(int& made, QWidget* parent) : kestu::WorkTabBody(parent)
    {
        ++made;
        auto* column = new QVBoxLayout(this);
        for (int i = 0; i < 300; ++i)
            column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), this));
    }
    void takeInputs(const kestu::WorkTabInputs&) override {}
};

void BM_WorkTabSwitch(benchmark::State& state)
{
    using kestu::WorkTab;
    std::map<WorkTab, int> made;
    for (WorkTab tab : {WorkTab::docs, WorkTab::storage})
        kestu::setWorkTabBody(tab, [&made, tab](const kestu::WorkTabInputs&, const kestu::WorkTabRoads&,
                                                QWidget* parent) -> kestu::WorkTabBody* {
            return new WorkBenchBody(made[tab], parent);
        });
    std::function<void(const kestu::SpaceResponse&)> loaded;
    kestu::WorkScreenInputs in;
    in.chat.set_id(20);
    in.chat.set_kind("work");
    in.myRole = QStringLiteral("member");
    in.parts.rooms = [&loaded](std::uint64_t, const QString&, std::function<void(const kestu::SpaceResponse&)> onLoaded,
                               QWidget* parent) -> QWidget* {
        loaded = std::move(onLoaded);
        return new QWidget(parent);
    };
    QWidget window;
    window.resize(1280, 800);
    auto* screen = new kestu::WorkScreen(std::move(in), &window);
    screen->resize(window.size());
    window.show();
    kestu::SpaceResponse space;
    space.mutable_space()->set_id(20);
    space.set_my_role("member");
    space.mutable_config()->add_work_tabs("docs");
    space.mutable_config()->add_work_tabs("storage");
    loaded(space);
    // Both visited once before the timing.
    screen->select(WorkTab::docs);
    screen->select(WorkTab::storage);
    QApplication::processEvents();
    bool toDocs = true;
    for (auto _ : state) {
        screen->select(toDocs ? WorkTab::docs : WorkTab::storage);
        toDocs = !toDocs;
        screen->repaint();
        QApplication::processEvents();
    }
    state.counters["made"] = double(made[WorkTab::docs] + made[WorkTab::storage]);
    if (made[WorkTab::docs] != 1 || made[WorkTab::storage] != 1)
        state.SkipWithError("a visited tab's body was made again");
    delete screen;
    for (WorkTab tab : {WorkTab::docs, WorkTab::storage})
        kestu::setWorkTabBody(tab, {});
}
BENCHMARK(BM_WorkTabSwitch)->Unit(benchmark::kMillisecond);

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
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_WorkDocsTree5000", 3),
        kestu::bench::timeUnder("BM_WorkDocsPush5000", 1),
        kestu::bench::timeUnder("BM_WorkTabSwitch", 4),
    });
    benchmark::Shutdown();
    kestu::setSession(nullptr);
    return missed;
}
