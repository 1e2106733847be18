// The staff's moderation tab with 2,000 reports, offscreen at 420 × 900:
//   - the work list decoded from its wire form and the first screen of the
//     tab built and drawn (goal: under 50 ms);
//   - scrolling one screen further, the cards that come near view made and
//     the frame drawn (goal: under 4 ms).
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/screens/settings/admin_screen.h"
#include "app/widgets/scroll_behavior.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/temp_app_folder.h"

namespace {

using namespace kestu;

// The reports vary in a fixed pattern, so each run gets the same input. Report 0 is "harassment"
// without a sub-reason and report 1 is "spam" with "ads"; targets repeat every 97 reports and
// reporters every 13, and each report is a minute older than the one before.
std::string adminBenchWire()
{
    AdminModerationResponse work;
    work.set_admin(true);
    for (int i = 0; i < 2000; ++i) {
        AdminReport* report = work.add_reports();
        report->set_id(std::uint64_t(10'000 + i));
        report->set_created_at(1'800'000'000 - i * 60);
        report->set_reason(i % 3 ? "spam" : "harassment");
        report->set_sub_reason(i % 2 ? "ads" : "");
        report->set_target("person" + std::to_string(i % 97));
        report->set_target_id(std::uint64_t(500 + i % 97));
        report->set_reporter("reader" + std::to_string(i % 13));
        report->set_status("open");
        report->set_snapshot("Buy cheap watches at the market, number " + std::to_string(i));
    }
    return work.SerializeAsString();
}

void adminReportsFirstScreen(benchmark::State& run)
{
    // Encoded once, outside the loop, so only the decoding is timed.
    const std::string wire = adminBenchWire();
    QImage frame(420, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        AdminModerationResponse work;
        work.ParseFromString(wire);
        // A new tab in each pass puts its construction and its destruction inside the measured
        // time.
        AdminModerationTab tab;
        tab.resize(420, 900);
        tab.show(std::move(work));
        // Qualified because the tab's own show(), which takes the reports, hides QWidget's.
        tab.QWidget::show();
        // Handles the events queued by showing the tab before it is drawn; there is no running
        // event loop here to do it.
        QCoreApplication::processEvents();
        tab.render(&frame);
        run.counters["cards made"] = tab.cardsMade();
    }
}
BENCHMARK(adminReportsFirstScreen)->Unit(benchmark::kMillisecond);

void adminReportsScrollOneScreen(benchmark::State& run)
{
    AdminModerationResponse work;
    work.ParseFromString(adminBenchWire());
    AdminModerationTab tab;
    tab.resize(420, 900);
    tab.show(std::move(work));
    tab.QWidget::show();
    QCoreApplication::processEvents();
    QScrollBar* bar = tab.findChild<QScrollArea*>()->verticalScrollBar();
    QImage frame(420, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        // Reaching the bottom is not enough to go back to the top: while fewer than 2000 cards are
        // made, the loop keeps working at the end of the list. The jump back is kept out of the
        // timing.
        if (bar->value() >= bar->maximum() && tab.cardsMade() >= 2000) {
            run.PauseTiming();
            bar->setValue(0);
            run.ResumeTiming();
        }
        // One step is the tab's full height of 900; the scroll bar clamps a value past its
        // maximum.
        bar->setValue(bar->value() + 900);
        QCoreApplication::processEvents();
        tab.render(&frame);
    }
    run.counters["cards made"] = tab.cardsMade();
}
BENCHMARK(adminReportsScrollOneScreen)->Unit(benchmark::kMillisecond);

// The same with every card already made: what the scroll itself costs.
void adminReportsScrollMade(benchmark::State& run)
{
    AdminModerationResponse work;
    work.ParseFromString(adminBenchWire());
    AdminModerationTab tab;
    tab.resize(420, 900);
    tab.show(std::move(work));
    tab.QWidget::show();
    QCoreApplication::processEvents();
    QScrollBar* bar = tab.findChild<QScrollArea*>()->verticalScrollBar();
    // Jumps to the end until all cards are made, reading the maximum anew each round since it may
    // have changed. The limit of 1000 rounds keeps the setup from running forever if the count
    // never gets there.
    for (int i = 0; i < 1000 && tab.cardsMade() < 2000; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    bar->setValue(0);
    QImage frame(420, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : run) {
        // Here the return to the top is timed, but it is followed at once by a step of 900, so
        // each pass still draws a single frame.
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        bar->setValue(bar->value() + 900);
        QCoreApplication::processEvents();
        tab.render(&frame);
    }
    run.counters["cards made"] = tab.cardsMade();
}
BENCHMARK(adminReportsScrollMade)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. It replaces
    // whatever value the environment had.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own scroll bars, as every window of it has them.
    kestu::KestuScrollBehavior::install();
    // Declared in main's scope so that it lives through all the benchmark runs.
    kestu::tests::TempAppFolder folder;
    benchmark::Initialize(&argc, argv);
    // The names must match the registered functions. adminReportsScrollMade is measured without a
    // goal, and the result becomes the exit code.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("adminReportsFirstScreen", 50),
        kestu::bench::timeUnder("adminReportsScrollOneScreen", 4),
    });
    benchmark::Shutdown();
    return missed;
}
