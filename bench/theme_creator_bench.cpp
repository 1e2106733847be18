// The theme creator at 1280 × 800: one transparency step worn by the whole
// program (the creator and a 60-row chat list behind it repainted; goal under
// 8 ms), the pattern tab's 17 tiles built and painted (under 12 ms), and the
// page's first frame after showThemeCreator, sample chat included (under
// 30 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/async.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/screens/settings/theme_creator.h"
#include "app/screens/settings/theme_creator_controls.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/temp_app_folder.h"

namespace {

using namespace kestu;

// Rows come newest first, each a minute older than the one before. Direct and group chats
// alternate and the unread count runs 0, 1, 2, 3, so the repaint meets rows of different kinds.
std::vector<ChatSummary> creatorBenchChats()
{
    std::vector<ChatSummary> list;
    for (int i = 0; i < 60; ++i) {
        ChatSummary row;
        row.mutable_chat()->set_id(1000 + i);
        row.mutable_chat()->set_kind(i % 2 ? "group" : "direct");
        row.mutable_chat()->set_title("Chat number " + std::to_string(i));
        User* user = row.add_members();
        user->set_id(200 + i);
        user->set_name("Member " + std::to_string(i));
        auto* last = row.mutable_last_message();
        last->set_id(100000 + i);
        last->set_chat_id(1000 + i);
        last->set_sender_id(200 + i);
        last->set_sent_at(1'700'000'000 - i * 60);
        last->set_text("The last thing said in chat " + std::to_string(i));
        row.set_unread(i % 4);
        list.push_back(std::move(row));
    }
    return list;
}

// Members are destroyed in reverse order, so the window goes before the temporary app folder it
// was used with.
struct CreatorBench {
    tests::TempAppFolder folder;
    QWidget window;
    ChatListView* list = nullptr;
    ThemeCreator* creator = nullptr;

    CreatorBench()
    {
        // With no transition a theme change is complete at once and not spread over later frames,
        // where the timer would miss part of it.
        skinNotifier().setTransitionDuration(0);
        window.resize(1280, 800);
        list = new ChatListView({}, [] { return std::optional<std::int64_t>(); }, &window, false);
        list->connected = [] { return true; };
        list->setGeometry(window.rect());
        list->model().showList(creatorBenchChats());
        list->refresh();
        window.show();
        QApplication::processEvents();
    }

    // The page is looked up as soon as runLogged returns, so showThemeCreator has to create it
    // before it first suspends. Calling this again overwrites creator, which is why firstFrame
    // deletes the old page first.
    void open()
    {
        runLogged(showThemeCreator(&window), QStringLiteral("bench creator"));
        creator = openThemeCreatorOf(&window);
        QApplication::processEvents();
    }

    // The page's entrance over, before the clock runs.
    void settle()
    {
        QElapsedTimer wait;
        wait.start();
        // The wait turns the event loop, since an animation cannot advance while the thread
        // sleeps. The extra 100 ms is a margin past the entrance's own length.
        while (wait.elapsed() < ThemeCreator::kEnterMs + 100)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

void transparencyStep(benchmark::State& state)
{
    CreatorBench bench;
    bench.open();
    bench.settle();
    double step = 0;
    for (auto _ : state) {
        // Runs from 0.05 upwards and falls back to 0 once it has reached 1, so each iteration asks
        // for a value other than the last and there is a real change to wear.
        step = step >= 1 ? 0 : step + 0.05;
        QElapsedTimer timer;
        timer.start();
        // As a slider moves: worn at once when a frame is free.
        bench.creator->slide(bench.creator->spec().copyWith({.translucency = step}));
        // Lets queued work from the slide run inside the timed span. The two repaint calls then
        // draw immediately, so the span ends with both widgets painted.
        QApplication::processEvents();
        bench.list->repaint();
        bench.creator->repaint();
        // Recorded before the wait below, so the pause between frames is not counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The next frame.
        QElapsedTimer frame;
        frame.start();
        // Waits out the frame interval, so the next slide finds a frame free and is worn at once.
        // Without this, a step could be put off and its cost missed.
        while (frame.elapsed() <= ThemeCreator::kFrameMs + 1)
            QApplication::processEvents(QEventLoop::AllEvents, 2);
    }
}
BENCHMARK(transparencyStep)->UseManualTime()->Unit(benchmark::kMillisecond);

void patternTiles(benchmark::State& state)
{
    CreatorBench bench;
    bench.open();
    bench.settle();
    // The pattern tab, whose tiles are timed.
    int tab = 2;
    for (auto _ : state) {
        // Away and back: the tab's list is built anew each time.
        bench.creator->setTab(0);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        // Only the way back is timed: the switch to tab 0 and its events are finished before the
        // timer starts.
        bench.creator->setTab(tab);
        QApplication::processEvents();
        bench.creator->panel()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(patternTiles)->UseManualTime()->Unit(benchmark::kMillisecond);

void firstFrame(benchmark::State& state)
{
    CreatorBench bench;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // settle is left out on purpose: the first frame belongs to the start of the entrance. The
        // window and its chat list are built once, outside the loop.
        bench.open();
        bench.creator->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        bench.creator->leave(false);
        // The page is deleted here so that the next open builds a new one. Events are then
        // drained, so nothing left over from this page runs within the next measurement.
        delete bench.creator;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
// Manual time makes the benchmark use the spans given to SetIterationTime, so closing the page
// does not count.
BENCHMARK(firstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Limits are in milliseconds and are matched to the benchmarks by name, so a renamed function
    // needs its new name here too.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("transparencyStep", 8),
        kestu::bench::timeUnder("patternTiles", 12),
        kestu::bench::timeUnder("firstFrame", 30),
    });
    benchmark::Shutdown();
    return missed;
}
