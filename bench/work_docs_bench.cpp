// The docs tab's page tree: built from 5,000 pages (children mapped once;
// goal under 3 ms), and a push applied to it (goal under 1 ms), both as data
// and as the shown tab draws it (from the push to the tab painted again,
// only the rows it touches made again); the workspace screen switching
// between two visited tabs (goal under 4 ms, the bodies kept, never made
// again).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/work_docs.h"
#include "app/screens/work/work_screen.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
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

QCoro::Task<bool> workDocsBenchLogin()
{
    auto login = kestu::session().login(QStringLiteral("bench"), QStringLiteral("secret-bench"));
    co_await login;
    co_return kestu::session().user() != nullptr;
}

// The shown docs tab of a space of 5,000 pages, from the local server: a push
// of one page until the tab is painted again.
void BM_WorkDocsShownTabPush5000(benchmark::State& state)
{
    using namespace kestu;
    QTemporaryDir root;
    setAppSupportDir(root.path());
    auto server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
    if (!server->start()) {
        state.SkipWithError("the local server did not start");
        return;
    }
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port()));
    setSession(std::make_unique<Session>());
    const std::uint64_t me = devserver::createAccount(
        *server, {QStringLiteral("bench"), QStringLiteral("bench@example.com"), QStringLiteral("secret-bench"),
                  QStringLiteral("Bench"), true});
    devserver::Store& store = server->store();
    const std::uint64_t space = devserver::createChat(store, QStringLiteral("work"), QStringLiteral("Atlas"), me, {});
    store.begin();
    for (const WorkDoc& page : workDocsBenchPages(5000))
        store.insert(QStringLiteral("INSERT INTO work_docs (id, chat_id, kind, title, body, parent_id, status, created_by, "
                                    "created_at, updated_by, updated_at, see_by, edit_by) "
                                    "VALUES (?, ?, 'doc', ?, '', ?, '', ?, ?, ?, ?, '', '')"),
                     {qint64(page.id()), qint64(space), QString::fromStdString(page.title()), qint64(page.parent_id()),
                      qint64(me), qint64(page.created_at()), qint64(me), qint64(page.updated_at())});
    store.commit();
    const auto wait = [](auto done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    Future<bool> signedIn = futureOf(workDocsBenchLogin());
    wait([&] { return signedIn.isDone(); });

    // Listeners on each side of the tab's own: the time between them is the tab taking the push in.
    QElapsedTimer clock;
    clock.start();
    qint64 reachedNs = 0;
    qint64 takenNs = 0;
    const Subscription before =
        session().api().workDocUpdates.listen([&](const WorkDocUpdated&) { reachedNs = clock.nsecsElapsed(); });
    QWidget window;
    window.resize(1280, 800);
    WorkTabInputs in;
    in.chatId = space;
    in.role = QStringLiteral("author");
    in.shown = true;
    auto* tab = new WorkDocs(in, false, {}, &window);
    tab->resize(window.size());
    window.show();
    wait([&] { return !tab->isLoading(); });
    const Subscription after =
        session().api().workDocUpdates.listen([&](const WorkDocUpdated&) { takenNs = clock.nsecsElapsed(); });
    tab->repaint();
    if (tab->items().size() != 5000) {
        state.SkipWithError("the tab did not list every page");
        return;
    }
    std::int64_t stamp = 1800000000;
    std::uint64_t pushed = 1;
    const int madeBefore = tab->listRowsMade();
    int pushes = 0;
    qint64 appliedNs = 0;
    for (auto _ : state) {
        // A page deep in the list is edited elsewhere and comes to the top.
        WorkDocUpdated update;
        WorkDoc& doc = *update.mutable_doc();
        doc.set_id(pushed);
        doc.set_chat_id(space);
        doc.set_kind("doc");
        doc.set_title("Page edited");
        doc.set_created_at(1700000000 + std::int64_t(pushed));
        doc.set_updated_at(++stamp);
        doc.mutable_updated_by()->set_id(me);
        doc.mutable_updated_by()->set_name("Bench");
        QElapsedTimer timer;
        timer.start();
        session().api().workDocUpdates.publish(update);
        wait([&] { return tab->items().front().updated_at() == stamp; });
        tab->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        appliedNs += takenNs - reachedNs;
        pushed = pushed % 4999 + 1;
        ++pushes;
    }
    state.counters["rows_made_per_push"] = double(tab->listRowsMade() - madeBefore) / std::max(1, pushes);
    // The tab's own part (goal under 1 ms): the push taken in and the rows in view placed.
    state.counters["applied_ms"] = double(appliedNs) / 1e6 / std::max(1, pushes);
    delete tab;
    // The benchmarks after this one keep a session of their own.
    setSession(std::make_unique<Session>());
    ServerConfig::reset();
    setAppSupportDir({});
}
BENCHMARK(BM_WorkDocsShownTabPush5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kestu::setSession(nullptr);
    return 0;
}
