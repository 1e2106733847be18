// The shell's bars: rebuilding a pane's bars on a mode change at 1280 px
// (goal: under 2 ms), and handling one pushed message against 2,000 cached
// chats (goal: under 0.2 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/core/prefs.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/shell_chrome.h"
#include "bench/goals.h"
#include "kestu.pb.h"

namespace {

using namespace kestu;

// Times two jobs of the shell: relaying out its panes and bars when search opens or closes, and
// handling one incoming message with 2,000 chats loaded. Both build their state before the loop
// and then repeat one step on it. main gives them an application and preferences in a temporary
// folder, and returns the result of the goal check.
void modeChangeBars(benchmark::State& run)
{
    installShellChrome();
    AppShell shell(true);
    shell.resize(1280, 800);
    shell.show();
    QApplication::processEvents();
    ShellChrome* chrome = ShellChrome::of(shell);
    ShellState& state = shell.state();
    bool search = false;
    for (auto _ : run) {
        // Flips on each pass, so each relayout follows a real change of mode; asking for the same
        // mode twice would leave little to rebuild.
        search = !search;
        if (search)
            state.openSearch();
        else
            state.closeSearch();
        shell.relayout();  // the panes and, through laidOut, the bars
    }
    // A count for the run as a whole, not divided by the iterations.
    run.counters["builds"] = chrome->contentBuilds();
}
BENCHMARK(modeChangeBars)->Unit(benchmark::kMicrosecond);

void pushedMessageAgainst2000Chats(benchmark::State& run)
{
    std::vector<ChatSummary> rows;
    for (std::uint64_t id = 1; id <= 2000; ++id) {
        ChatSummary row;
        row.mutable_chat()->set_id(id);
        row.mutable_chat()->set_kind("group");
        row.mutable_chat()->set_title("Chat " + std::to_string(id));
        for (std::uint64_t member = 0; member < 8; ++member) {
            User* user = row.add_members();
            // Ids stay distinct across chats because member is below 100: chat 1999 has 199900 to
            // 199907, and the sender below is its Member 3.
            user->set_id(id * 100 + member);
            user->set_name("Member " + std::to_string(member));
        }
        rows.push_back(row);
    }
    ShellState state(true);
    BannerCenter banners(state);
    banners.directory().load(rows);
    ChatMessage message;
    // The chat sits next to last in the loaded rows, so a search from the front would pass nearly
    // the whole list.
    message.set_chat_id(1999);
    message.set_sender_id(1999 * 100 + 3);
    message.set_text("Are we still on for Saturday?");
    for (auto _ : run) {
        banners.onIncoming(message);
        benchmark::DoNotOptimize(banners.banner());
    }
}
BENCHMARK(pushedMessageAgainst2000Chats)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    setPrefs(std::make_unique<Prefs>(folder.path()));
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("modeChangeBars", 2),
        kestu::bench::timeUnder("pushedMessageAgainst2000Chats", 0.2),
    });
    benchmark::Shutdown();
    // Drops the preferences while their folder still exists; the folder is removed when main
    // returns.
    setPrefs(nullptr);
    return missed;
}
