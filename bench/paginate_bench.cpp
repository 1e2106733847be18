// The reader's pagination of a 2 MB text (about 2 million UTF-16 units) at
// 17 px in a 756 × 530 page. Goals: the first page under 30 ms; each slice
// of 16 pages under 16 ms of UI-thread time (counter "slowest_slice_ms");
// the whole book under 1.5 s; a page cache hit for it under 10 ms; one page
// painted under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/storage/app_storage.h"
#include "app/apps/reader/book_page_text.h"
#include "app/apps/reader/page_cache.h"
#include "app/apps/reader/pagination.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// Created on the first call, which main makes once the application exists, and deleted with its
// contents when the program exits.
QTemporaryDir& paginateBenchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Built on the first call and kept, so all benchmarks paginate the same text and later calls only
// return a reference.
const QString& paginateBenchText()
{
    static const QString text = [] {
        const QStringList lines{
            QStringLiteral("The path climbed through birches and then through nothing at all but grey rock."),
            QStringLiteral("We counted cairns to keep our minds off the wind, and lost count twice."),
            QStringLiteral("At the saddle the lake opened below us, flat and dark as a slate roof."),
            QStringLiteral("Nobody spoke for a while. Then someone asked whether there was any tea left."),
        };
        QString out;
        int paragraph = 0;
        // size() counts UTF-16 units, not bytes. The test comes between paragraphs, so the text
        // ends on a whole paragraph slightly past two million.
        while (out.size() < 2'000'000) {
            // Each paragraph starts one line later than the one before: 0 1 2 3, then 1 2 3 0, and
            // so on, repeating after four paragraphs.
            for (int i = 0; i < 4; ++i)
                out += lines[(paragraph + i) % lines.size()] + u' ';
            out += QStringLiteral("\n\n");
            ++paragraph;
        }
        return out;
    }();
    return text;
}

PageStyle paginateBenchStyle()
{
    // Gives -1 when the file cannot be loaded. The family is then asked for by name, and Qt may
    // substitute another font, so page counts and times compare only between machines with the
    // same font.
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    PageStyle style;
    style.font = QFont(families.isEmpty() ? QStringLiteral("Roboto") : families.first());
    style.fontSize = 17;
    style.lineHeight = 1.5;
    return style;
}

// Shared by the pagination, the cache key and the painted canvas, so that a page is drawn at the
// size it was laid out for.
const QSizeF kPaginateBenchArea(756, 530);

// Uses manual time so the clock stops at the first report. Destroying the pagination at the end of
// each pass is left out of the result.
void firstPage(benchmark::State& run)
{
    for (auto _ : run) {
        bool told = false;
        QElapsedTimer timer;
        timer.start();
        auto pagination = paginate(Qt::LeftToRight, 1.0, kPaginateBenchArea, paginateBenchStyle(), paginateBenchText(),
                                   [&told](const PageList&, bool) { told = true; });
        // The pages are reported through the event loop, so it has to turn on this thread until
        // the callback has run.
        while (!told)
            QApplication::processEvents();
        run.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(firstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void wholeBook(benchmark::State& run)
{
    // Kept outside the loop: it is the worst slice over all passes, not an average.
    double slowest = 0;
    std::size_t pages = 0;
    for (auto _ : run) {
        bool complete = false;
        QElapsedTimer slice;
        auto pagination = paginate(Qt::LeftToRight, 1.0, kPaginateBenchArea, paginateBenchStyle(), paginateBenchText(),
                                   [&](const PageList& list, bool done) {
                                       // Time since the previous report, in milliseconds. It
                                       // covers everything this thread did in between, event
                                       // handling included.
                                       slowest = std::max(slowest, double(slice.nsecsElapsed()) / 1e6);
                                       complete = done;
                                       pages = list.size();
                                       // Restarted last, so the bookkeeping in this callback is
                                       // not charged to the next slice.
                                       slice.restart();
                                   });
        slice.start();
        while (!complete) {
            QApplication::processEvents();
        }
    }
    run.counters["slowest_slice_ms"] = slowest;
    run.counters["pages"] = double(pages);
}
BENCHMARK(wholeBook)->Unit(benchmark::kMillisecond)->Iterations(2);

// Lays out and stores the whole book once, untimed, then measures reading it back.
void cacheHit(benchmark::State& run)
{
    PageList pages;
    bool complete = false;
    auto pagination = paginate(Qt::LeftToRight, 1.0, kPaginateBenchArea, paginateBenchStyle(), paginateBenchText(),
                               [&](const PageList& list, bool done) {
                                   // Copies the list so far, replacing the earlier copy; the one
                                   // that arrives with done set is the full book.
                                   pages = list;
                                   complete = done;
                               });
    while (!complete)
        QApplication::processEvents();
    // Built from the same values the pages were laid out with: 17 is the fontSize of
    // paginateBenchStyle, and the scale and area repeat the arguments of paginate.
    const QString key = PageCache::keyOf(QStringLiteral("file:bench.txt"), 17, 1.0, kPaginateBenchArea);
    const std::int64_t length = paginateBenchText().size();
    {
        // The save has to finish before the loop starts, or the first load could run before the
        // entry is there.
        auto saving = PageCache::save(key, length, pages);
        while (!saving.isReady())
            QApplication::processEvents();
    }
    for (auto _ : run) {
        auto loading = PageCache::load(key, length);
        // The wait is inside the timed part, so a hit is measured as the reader feels it, from the
        // request to the ready result.
        while (!loading.isReady())
            QApplication::processEvents();
        benchmark::DoNotOptimize(loading);
    }
}
BENCHMARK(cacheHit)->Unit(benchmark::kMillisecond);

void pagePainted(benchmark::State& run)
{
    PageList pages;
    auto pagination = paginate(Qt::LeftToRight, 1.0, kPaginateBenchArea, paginateBenchStyle(), paginateBenchText(),
                               [&](const PageList& list, bool) { pages = list; });
    // One report with pages is enough; the rest of the book is not waited for.
    while (pages.empty())
        QApplication::processEvents();
    BookPageText page;
    const BookPage first = pages.front();
    // end is exclusive, so end - start is the length: a page from 0 to 900 takes 900 units.
    page.setPage(paginateBenchText().mid(first.start, first.end - first.start), paginateBenchStyle(), 1.0);
    page.resize(kPaginateBenchArea.toSize());
    // Allocated and filled once before the loop, so that only the widget's render is timed.
    QImage canvas(kPaginateBenchArea.toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    for (auto _ : run)
        page.render(&canvas);
}
BENCHMARK(pagePainted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller has chosen and falls back to offscreen. It comes before
    // QApplication, which reads the variable when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString root = paginateBenchFolder().path();
    // Must precede the benchmarks: it sends the page cache that cacheHit writes into the temporary
    // folder instead of the user's own storage.
    setAppStorageRoots(root + QStringLiteral("/docs"), root + QStringLiteral("/tmp"));
    benchmark::Initialize(&argc, argv);
    // wholeBook has two goals because a short total can hide one long slice that freezes the
    // window: each slice under 16 ms and the whole under 1500 ms.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("firstPage", 30),
        kestu::bench::counterUnder("wholeBook", "slowest_slice_ms", 16),
        kestu::bench::timeUnder("wholeBook", 1500),
        kestu::bench::timeUnder("cacheHit", 10),
        kestu::bench::timeUnder("pagePainted", 1),
    });
    benchmark::Shutdown();
    setAppStorageRoots({}, {});
    return missed;
}
