// PDF pages: an A4 text page rendered 1600 px wide on the render thread
// (goal: under 80 ms median); the UI-thread part of one scroll step through
// a 1,000-page document whose tiles are cached (under 4 ms); one pinch update,
// the transform only (under 2 ms); a cache look-up and the nearest-page
// search (under 10 µs). The scroll run reports the resident memory after
// scrolling through all 1,000 pages (counter "rss_mib"): the cache holds ten
// images at most.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QApplication>

#include "app/apps/reader/pdf_render.h"
#include "app/apps/reader/pdf_views.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// Measures four paths of the PDF reader on generated documents, pumping the Qt event loop by hand
// because opening and rendering finish through futures. Documents are written once per page count
// into a temporary folder and reused by path. The scroll and look-up runs work on one process-wide
// page cache, so each empties it before starting. The pinch run needs no document, just a stub
// host for the zoom code. At the end main compares the results with the goals and returns the
// outcome as the exit code.
QTemporaryDir& pdfBenchFolder()
{
    // Made on first use and destroyed after main returns, which deletes the folder and the PDFs in
    // it.
    static QTemporaryDir dir;
    return dir;
}

// A PDF of `pages` A4 pages of running text.
QString pdfBenchFile(int pages)
{
    // The page count is part of the name, so the 3-page and the 1,000-page documents can coexist.
    const QString path = pdfBenchFolder().filePath(QStringLiteral("text-%1.pdf").arg(pages));
    if (QFile::exists(path))
        return path;
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dpi one unit is one point, so the positions below are in points. The 60 baselines run
    // from 50 to 50 + 59 * 12.5 = 787.5, and A4 is about 842 high.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    const QString line = QStringLiteral("The survey party measured the stream at the old ford and followed it up "
                                        "to the tarn, where the wind turned.");
    for (int page = 0; page < pages; ++page) {
        // The writer starts with a page open, so a break is due before each later page only; one
        // after the last would add a blank page.
        if (page > 0)
            writer.newPage();
        for (int row = 0; row < 60; ++row)
            painter.drawText(QPointF(40, 50 + row * 12.5), line);
    }
    painter.end();
    return path;
}

// Runs this thread's event loop until the future is done, so completions that are delivered here
// can arrive. There is no time limit. A failed future throws from result().
template <class T>
T pdfBenchWait(Future<T> future)
{
    while (!future.isDone())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return future.result();
}

PdfDocument pdfBenchOpen(const QString& path)
{
    return pdfBenchWait(futureOf(openPdfDocument(path)));
}

// Gives 0 when the status file cannot be opened or has no such line.
double pdfBenchResidentMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel gives the figure in kB: "VmRSS: 51200 kB" is cut to "51200", which makes 50
        // MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

void BM_RenderA4TextPageAt1600(benchmark::State& state)
{
    // Opened before the loop and closed after it, so the timing covers rendering and the wait for
    // its result.
    const PdfDocument document = pdfBenchOpen(pdfBenchFile(3));
    int page = 1;
    for (auto _ : state) {
        auto image = pdfBenchWait(futureOf(renderPdfPage(document, page, 1600)));
        benchmark::DoNotOptimize(image);
        // Goes 1, 2, 3, 1, so consecutive rounds ask for different pages.
        page = page % 3 + 1;
    }
    pdfBenchWait(futureOf(closePdfDocument(document)));
}
BENCHMARK(BM_RenderA4TextPageAt1600)->Unit(benchmark::kMillisecond)->Iterations(20)->ComputeStatistics(
    "median", [](const std::vector<double>& v) {
        // Sorts a copy, as the input is const. An even count gives the upper of the two middle
        // values: 70, 72, 75, 90 give 75.
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    });

void BM_ScrollStepThroughAThousandPages(benchmark::State& state)
{
    resetPdfPageCache();
    const QString path = pdfBenchFile(1000);
    // Declared before the view because the view's callback holds a reference to it.
    bool opened = false;
    PdfScrollView view(path, 1, nullptr, [](int) {}, {[&](int) { opened = true; }, {}}, Qt::white, Qt::blue);
    view.resize(800, 900);
    view.show();
    while (!opened)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // The pages on screen first, so a step finds its tiles cached.
    auto settle = [] {
        // A job that does nothing, queued behind the renders already asked for. Waiting for it
        // stands for waiting for them, which counts on the queue running its jobs in order.
        auto marker = pdfQueued<bool>([]() -> QCoro::Task<bool> { co_return true; });
        pdfBenchWait(marker);
    };
    settle();
    const double step = 40;
    double offset = 0;
    double slowestMs = 0;
    for (auto _ : state) {
        // A second clock beside the benchmark's own, to keep the slowest step, which an average
        // would hide.
        QElapsedTimer timer;
        timer.start();
        view.scrollTo(offset);
        // Handles the events the scroll has posted inside the timed span, so their cost belongs to
        // the step.
        QApplication::processEvents();
        slowestMs = std::max(slowestMs, timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        // Moves on outside the timing and starts again at the top once past the end. The 500
        // rounds cover at most 20,000 px.
        offset += step;
        if (offset > view.maxScrollY())
            offset = 0;
        state.ResumeTiming();
    }
    state.counters["slowest_step_ms"] = slowestMs;
    // Then through every page, rendering each, to see what stays resident.
    for (int page = 1; page <= 1000; page += 1) {
        // Page numbers start at 1, so page 1 is at offset 0.
        view.scrollTo((page - 1) * view.itemExtent());
        settle();
    }
    state.counters["rss_mib"] = pdfBenchResidentMib();
    state.counters["cached_images"] = double(pdfPageCache().order().size());
}
BENCHMARK(BM_ScrollStepThroughAThousandPages)->Unit(benchmark::kMicrosecond)->Iterations(500);

// A host that only draws: the pinch update changes the transform alone.
class PdfBenchHost final : public ZoomHost {
public:
    std::optional<double> scrollX() const override { return 0.0; }
    std::optional<double> scrollY() const override { return 0.0; }
    void jumpX(double) override {}
    void jumpY(double) override {}
    double maxScrollX() const override { return 0; }
    double maxScrollY() const override { return 0; }
    double verticalLimit(double) const override { return 10000; }
    QSizeF viewportSize() const override { return {800, 900}; }
    void zoomChanged() override { ++redraws; }
    // Drops the callback, so work the zoom code puts off until after a frame does not run here.
    void afterFrame(std::function<void()>) override {}
    int redraws = 0;
};

void BM_PinchUpdate(benchmark::State& state)
{
    PdfBenchHost host;
    ViewZoom zoom(host);
    zoom._beginZoom(QPointF(400, 450));
    double scale = 1.0;
    for (auto _ : state) {
        // Climbs from 1.0 in steps of 0.01 to about 3.9 and starts again. The focal point shifts
        // with the scale, so no two consecutive updates are the same.
        scale = scale >= 3.9 ? 1.0 : scale + 0.01;
        zoom._setZoom(scale, QPointF(400, 450 + scale));
        auto matrix = zoom._zoomMatrix();
        benchmark::DoNotOptimize(matrix);
    }
}
BENCHMARK(BM_PinchUpdate);

void BM_CacheLookUpAndNearestPage(benchmark::State& state)
{
    resetPdfPageCache();
    // The size of an A4 page 1600 px wide: 1600 * 1.4142 is about 2263.
    QImage image(1600, 2263, QImage::Format_RGB32);
    for (int page = 1; page <= 10; ++page)
        pdfPageCache().remember(pdfPageKey(QStringLiteral("/books/survey.pdf"), page, 1600), image);
    int page = 1;
    for (auto _ : state) {
        // Path, page and width are the same as in the keys stored above.
        auto exact = pdfPageCache().find(pdfPageKey(QStringLiteral("/books/survey.pdf"), page, 1600));
        // Asks for the page after the current one, so pages 2 to 10 are among those stored and
        // page 11 is not.
        auto nearest = pdfNearestPage(QStringLiteral("/books/survey.pdf"), page + 1);
        benchmark::DoNotOptimize(exact);
        benchmark::DoNotOptimize(nearest);
        page = page % 10 + 1;
    }
    resetPdfPageCache();
}
BENCHMARK(BM_CacheLookUpAndNearestPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before the application is constructed. A platform already chosen in the
    // environment is kept, so the run can also be watched on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Goals are in milliseconds whatever unit a benchmark prints in: 0.01 is the 10 µs of the
    // look-up.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_RenderA4TextPageAt1600", 80),
        kestu::bench::timeUnder("BM_ScrollStepThroughAThousandPages", 4),
        kestu::bench::timeUnder("BM_PinchUpdate", 2),
        kestu::bench::timeUnder("BM_CacheLookUpAndNearestPage", 0.01),
    });
    benchmark::Shutdown();
    return missed;
}
