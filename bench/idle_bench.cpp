// What a signed-in program costs while nobody touches it: the shell at
// 1280 × 800 on the local server's demo world, its CPU (the whole process,
// every thread) for 30 s after each screen appears: the chat list, a chat, a
// direct chat with a dressed-up peer, a community and the feed. Goal, from
// 2 s after the screen appears: at most
// 2 ms of CPU a second ("cpu_ms_per_s"); reported too, the seconds after
// decorative animations rest, 15 s without input ("resting_ms_per_s"), and
// the seconds before ("moving_ms_per_s"; bench_idle_floor measures what Qt's
// event loop alone costs at the decorations' frame rate). With
// the window hidden: no decoration runs and under 0.5 ms a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/boot/main.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/net/api_chats.h"
#include "app/net/idle.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/themes/page_decor/decor_clock.h"
#include "bench/goals.h"
#include "bench/idle_seconds.h"
#include "bench/qt_bench.h"
#include "devserver/demo.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/wait.h"

namespace {

using namespace kestu;

constexpr int kIdleSeconds = 30;
constexpr int kSettleSeconds = 2;
// The idle watch rests decorative animations 15 s after the last input (the
// opening of the screen); from then on nothing decorative should run.
constexpr int kRestedAfterSeconds = 16;

struct IdleWorld {
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<AppShell> shell;
    std::vector<ChatSummary> rows;
};

IdleWorld& idleWorld()
{
    static IdleWorld* world = new IdleWorld;
    return *world;
}

// Signs in on the demo world and shows the shell on its chat list, once.
AppShell* idleShell()
{
    IdleWorld& w = idleWorld();
    if (w.shell)
        return w.shell.get();
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    w.server = tests::startLocalServer(options);
    if (!w.server)
        return nullptr;
    const auto accounts = devserver::seedDemo(*w.server);
    // What the program's start installs for these screens, in its order.
    const QStringList installed = {
        QStringLiteral("settings"),      QStringLiteral("fonts"),          QStringLiteral("theme"),
        QStringLiteral("session hooks"), QStringLiteral("chat sending"),   QStringLiteral("chat list"),
        QStringLiteral("space screens"), QStringLiteral("space administration"), QStringLiteral("shop"),
        QStringLiteral("entity pages"),  QStringLiteral("search and bell"), QStringLiteral("feed"),
        QStringLiteral("content references"),
    };
    for (auto& step : Startup(HostHooks{}).steps())
        if (installed.contains(step.name))
            tests::await(step.run());
    installShellChrome();
    tests::await(session().login(accounts[0].username, accounts[0].password));
    w.rows = tests::await(api::listChats(session().api()));
    w.shell = std::make_unique<AppShell>(true);
    w.shell->resize(1280, 800);
    w.shell->show();
    startIdleWatch();
    return w.shell.get();
}

// Opens a screen as a click would (an input for the idle watch), waits for
// it to be up, and measures the 30 s that follow.
void idleAfter(benchmark::State& run, const std::function<bool(AppShell&)>& open)
{
    AppShell* shell = idleShell();
    if (!shell) {
        run.SkipWithError("the local server did not start");
        return;
    }
    for (auto _ : run) {
        noteUserActive(false);
        if (!open(*shell)) {
            run.SkipWithError("the screen did not open");
            return;
        }
        // The decorations that move on this screen, to show what is measured.
        run.counters["decor_clocks"] = decorFrames().listeners();
        const std::vector<double> seconds = bench::idleSeconds(kIdleSeconds);
        run.counters["cpu_ms_per_s"] = bench::idleMean(seconds, kSettleSeconds);
        run.counters["worst_second_ms"] = *std::max_element(seconds.begin() + kSettleSeconds, seconds.end());
        run.counters["first_seconds_ms"] = seconds[0] + seconds[1];
        run.counters["resting_ms_per_s"] = bench::idleMean(seconds, kRestedAfterSeconds);
        // The seconds while decorations move, to set beside bench_idle_floor.
        const std::vector<double> moving(seconds.begin(), seconds.begin() + kRestedAfterSeconds);
        run.counters["moving_ms_per_s"] = bench::idleMean(moving, kSettleSeconds);
    }
}

void idleChatList(benchmark::State& run)
{
    idleAfter(run, [](AppShell& shell) {
        return tests::waitUntil(
            [&] {
                auto* rows = shell.findChild<ChatRowsList*>();
                return rows && rows->isVisible();
            },
            15000);
    });
}
BENCHMARK(idleChatList)->Iterations(1)->Unit(benchmark::kSecond);

const ChatSummary* idleRow(const std::function<bool(const ChatSummary&)>& pick)
{
    for (const ChatSummary& row : idleWorld().rows)
        if (pick(row))
            return &row;
    return nullptr;
}

// Opens the chat of `row` and waits until its messages are laid out.
bool idleOpenChat(AppShell& shell, const ChatSummary* row)
{
    if (!row)
        return false;
    shell.state().openChatFromSummary(*row);
    return tests::waitUntil(
        [&] {
            auto* view = shell.findChild<ChatMessagesView*>();
            return view && view->isVisible() && !view->laidOut().empty();
        },
        15000);
}

void idleChat(benchmark::State& run)
{
    idleAfter(run, [](AppShell& shell) {
        const ChatSummary* row = idleRow([](const ChatSummary& r) { return r.chat().title() == "Weekend hike"; });
        return idleOpenChat(shell, row);
    });
}
BENCHMARK(idleChat)->Iterations(1)->Unit(benchmark::kSecond);

// A direct chat whose peer is dressed up: the header shows the turning
// frame of the peer's unseen stories and the sliding name.
void idleDecoratedChat(benchmark::State& run)
{
    idleAfter(run, [](AppShell& shell) {
        const ChatSummary* row = idleRow([](const ChatSummary& r) {
            if (r.chat().kind() != "direct")
                return false;
            for (const User& member : r.members())
                if (member.username() == "bob")
                    return true;
            return false;
        });
        return idleOpenChat(shell, row);
    });
}
BENCHMARK(idleDecoratedChat)->Iterations(1)->Unit(benchmark::kSecond);

void idleCommunity(benchmark::State& run)
{
    idleAfter(run, [](AppShell& shell) {
        const ChatSummary* row = idleRow([](const ChatSummary& r) { return r.chat().kind() == "community"; });
        if (!row)
            return false;
        shell.state().openChatFromSummary(*row);
        // Its rooms and their messages come from the server.
        tests::waitUntil([] { return false; }, 1500);
        return true;
    });
}
BENCHMARK(idleCommunity)->Iterations(1)->Unit(benchmark::kSecond);

void idleFeed(benchmark::State& run)
{
    idleAfter(run, [](AppShell& shell) {
        const int page = int(appSettings().value().homeOrder.indexOf(HomeScreen::feed));
        if (page < 0)
            return false;
        tests::await(shell.state().backToHome());
        shell.state().goToPage(page);
        return tests::waitUntil(
            [&] {
                QWidget* feed = shell.pager()->pageWidget(HomeScreen::feed);
                return feed && feed->isVisible();
            },
            15000);
    });
}
BENCHMARK(idleFeed)->Iterations(1)->Unit(benchmark::kSecond);

void idleHidden(benchmark::State& run)
{
    idleAfter(run, [](AppShell& shell) {
        shell.hide();
        return true;
    });
}
BENCHMARK(idleHidden)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessNamed();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    bench::localizedPrefs(folder.path());
    std::vector<bench::Goal> goals;
    for (const char* screen : {"idleChatList", "idleChat", "idleDecoratedChat", "idleCommunity", "idleFeed"})
        goals.push_back(bench::counterUnder(screen, "cpu_ms_per_s", 2));
    // Hidden: no decoration runs, and next to nothing else.
    goals.push_back(bench::counterUnder("idleHidden", "decor_clocks", 0.5));
    goals.push_back(bench::counterUnder("idleHidden", "cpu_ms_per_s", 0.5));
    const int missed = bench::benchMain(argc, argv, goals);
    idleWorld().shell.reset();
    setSession(nullptr);
    setPrefs(nullptr);
    // _Exit runs no destructor: the folder goes by hand.
    folder.remove();
    std::_Exit(missed);
}
