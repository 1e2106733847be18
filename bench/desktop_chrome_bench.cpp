// The desktop chrome: one 1280×720 frame through the colour-vision matrix
// (goal: under 6 ms), and a zoom step that lays the signed-in shell out
// again inside the chrome (goal: under 50 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/core/prefs.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_window.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/shell_chrome.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

void colourMatrixFrame(benchmark::State& run)
{
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        // The colours change from pixel to pixel and wrap at 256: x = 300, y = 10 gives red 44,
        // green 10, blue 54. qRgb() sets full alpha, so the values are valid as premultiplied
        // ones.
        for (int x = 0; x < frame.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x + y) & 255);
    }
    for (auto _ : run) {
        QImage copy = frame;
        // The assignment only shares the pixels; detach() copies them, 3,686,400 bytes, within the
        // timed part. The source frame thus keeps its colours for the next iteration.
        copy.detach();
        applyColorVisionMatrix(copy);
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(colourMatrixFrame)->Unit(benchmark::kMillisecond);

void zoomStepRelayout(benchmark::State& run)
{
    installShellChrome();
    DesktopWindow window;
    auto* shell = new AppShell(true);
    DesktopChrome chrome(window, shell);
    chrome.resize(1280, 720);
    chrome.show();
    // Showing and first layout are done here, outside the timing.
    QApplication::processEvents();
    // Steps alternate in and out, so the zoom never drifts towards a limit however many iterations
    // run.
    bool in = true;
    for (auto _ : run) {
        if (in)
            desktopZoom().zoomIn();
        else
            desktopZoom().zoomOut();
        in = !in;
        QApplication::processEvents();
        shell->relayout();
    }
    // An odd number of iterations ends zoomed in.
    desktopZoom().reset();
    QApplication::processEvents();
}
BENCHMARK(zoomStepRelayout)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // Preferences live in a temporary folder, away from the user's own, and are let go below while
    // that folder still exists.
    setPrefs(std::make_unique<Prefs>(folder.path()));
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("colourMatrixFrame", 6),
        kestu::bench::timeUnder("zoomStepRelayout", 50),
    });
    benchmark::Shutdown();
    setPrefs(nullptr);
    return missed;
}
