// The frame statistics: adding a batch of 120 frame timings (goal: under
// 5 µs), and one pointer event passing the tap trace while it is off (goal:
// under 50 ns).
#include <benchmark/benchmark.h>

#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/core/prefs.h"
#include "app/screens/settings/frame_stats.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

void addFrameBatch(benchmark::State& run)
{
    std::vector<FrameTiming> frames(120);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        FrameTiming& t = frames[i];
        t.vsyncStart = std::int64_t(i) * 16'667;
        t.buildStart = t.vsyncStart + 300;
        t.buildFinish = t.buildStart + 4'000 + std::int64_t(i % 7) * 1'000;
        t.rasterStart = t.buildFinish;
        t.rasterFinish = t.rasterStart + 3'000;
    }
    FrameStats stats([](const QString&) {});
    for (auto _ : run) {
        stats.add(frames, 60);
        benchmark::DoNotOptimize(stats.samples());
    }
}
BENCHMARK(addFrameBatch)->Unit(benchmark::kNanosecond);

void pointerEventTraceOff(benchmark::State& run)
{
    setTapTrace(false);
    loadTapTrace();
    QWidget window;
    window.resize(200, 200);
    window.show();
    QApplication::processEvents();
    QObject* target = window.windowHandle();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Only the filter's own cost: the event goes through the application's
    // filters as it would on its way to the window.
    QObject* filter = QCoreApplication::instance()->findChild<QObject*>(QStringLiteral("tapTrace"));
    if (!filter) {
        run.SkipWithError("no tap trace installed");
        return;
    }
    for (auto _ : run)
        benchmark::DoNotOptimize(filter->eventFilter(target, &press));
}
BENCHMARK(pointerEventTraceOff)->Unit(benchmark::kNanosecond);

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
        kestu::bench::timeUnder("addFrameBatch", 0.005),
        kestu::bench::timeUnder("pointerEventTraceOff", 5e-05),
    });
    benchmark::Shutdown();
    return missed;
}
