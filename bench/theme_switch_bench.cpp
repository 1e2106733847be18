// A theme switch with the chat screen, the chat list and the bars open in a
// wide window, signed in on the local server's demo world: publishing the new
// skin and painting the first frame after it (goal: under 30 ms; the frame
// alone within 16 ms). The skins are built before the clock runs.
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/boot/main.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/net/api_chats.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "bench/goals.h"
#include "bench/qt_bench.h"
#include "devserver/demo.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/wait.h"

namespace {

using namespace kestu;

// Times a skin change from its publishing to the end of the repaint, going back and forth between
// a light and a dark skin. The setup order matters: the server is seeded before the first demo
// account signs in, and the shell opens only after the session and the skin listeners are in
// place. Each pass reads one timer twice, which splits the queued work from the painting. Session,
// server address and skin listener are process-wide, so they are released at the end, after the
// shell has gone.
void themeSwitchWithAChatOpen(benchmark::State& run)
{
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = tests::startLocalServer(options);
    if (!server) {
        run.SkipWithError("the local server did not start");
        return;
    }
    const auto accounts = devserver::seedDemo(*server);
    tests::await(session().login(accounts[0].username, accounts[0].password));
    // Startup steps are picked by name, and each one is awaited before the next begins.
    for (auto& step : Startup(HostHooks{}).steps())
        if (step.name == QLatin1String("session hooks") || step.name == QLatin1String("chat sending"))
            tests::await(step.run());
    installShellChrome();
    QObject::connect(&skinNotifier(), &SkinNotifier::changed, qApp, &applyApplicationLook);
    // With no transition time, nothing of the change is left to animate past the one measured
    // frame.
    skinNotifier().setTransitionDuration(0);

    {
        // The inner block destroys the shell before the session it works with is cleared.
        AppShell shell(true);
        shell.resize(1280, 800);
        shell.show();
        const std::vector<ChatSummary> rows = tests::await(api::listChats(session().api()));
        for (const ChatSummary& row : rows)
            if (row.chat().title() == "Weekend hike")
                shell.state().openChatFromSummary(row);
        // What the chat loads arrives before the clock runs.
        tests::waitUntil(
            [&] {
                // Looked up afresh on each poll, because the view may not exist yet when the
                // waiting begins.
                auto* view = shell.findChild<ChatMessagesView*>();
                return view && !view->laidOut().empty();
            },
            15000);

        const auto dark = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true));
        const auto light = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true));
        // Flips after each pass, so the 40 passes publish each skin 20 times and none repeats the
        // skin before it.
        bool toLight = true;
        double frameMs = 0;
        double worstMs = 0;
        for (auto _ : run) {
            QElapsedTimer timer;
            timer.start();
            skinNotifier().setValue(toLight ? light : dark);
            QApplication::processEvents();  // what the change queued: lays, style sheets, layouts
            const qint64 switched = timer.nsecsElapsed();
            // repaint() paints before it returns; update() would only queue the work and leave it
            // outside the timer. With 12 ms at the first reading and 20 ms here, the frame counts
            // as 8 ms and the whole pass as 20 ms.
            shell.repaint();
            const qint64 total = timer.nsecsElapsed();
            frameMs += double(total - switched) / 1e6;
            worstMs = std::max(worstMs, double(total) / 1e6);
            toLight = !toLight;
        }
        // A mean over the passes, while worst_ms is the slowest single pass with the queued work
        // included.
        run.counters["frame_ms"] = frameMs / double(run.iterations());
        run.counters["worst_ms"] = worstMs;
    }
    QObject::disconnect(&skinNotifier(), &SkinNotifier::changed, qApp, nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}
BENCHMARK(themeSwitchWithAChatOpen)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when QApplication is built, so this has to come first.
    kestu::bench::offscreenUnlessNamed();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::bench::localizedPrefs(folder.path());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("themeSwitchWithAChatOpen", 30),
        kestu::bench::counterUnder("themeSwitchWithAChatOpen", "frame_ms", 16),
    });
    benchmark::Shutdown();
    setPrefs(nullptr);
    return missed;
}
