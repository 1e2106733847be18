// The online library: a 2 MiB catalogue page of authors parsed and matched
// on the worker (goal: under 100 ms), with the UI thread's longest gap
// between two turns while it runs (counter "ui_stall_ms", goal: under
// 16 ms); and the whole listing road, the page fetched over loopback from a
// local server and then parsed, with the same counter.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>

#include "app/apps/reader/ostrel.h"
#include "app/core/async.h"
#include "bench/goals.h"
#include "devserver/transport.h"

namespace {

using namespace kestu;

// About 2 MiB of author links, as the site's list of authors holds them.
const QByteArray& onlineBenchCatalogue()
{
    static const QByteArray page = [] {
        QByteArray html = "<html><body><div id=\"text\"><h1>Авторы</h1><div class=\"alst\">";
        for (int i = 0; html.size() < 2 * 1024 * 1024 - 200; ++i) {
            html += "<a href=\"/author/author_" + QByteArray::number(i) + "/index.html\">Автор номер "
                    + QByteArray::number(i) + "</a><br>\n";
        }
        html += "</div></div></body></html>";
        return html;
    }();
    return page;
}

// Runs the event loop until `done`, measuring the longest gap between two
// turns of a 1 ms timer.
double onlineBenchLongestGapMs(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return double(longest) / 1e6;
}

void BM_CatalogueParsedOnTheWorker(benchmark::State& state)
{
    const QByteArray& page = onlineBenchCatalogue();
    double stall = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        QFuture<std::vector<OstrelEntry>> parsing =
            QtConcurrent::run(&Ostrel::_listing, page, QStringLiteral("#text .alst a"), true);
        stall = std::max(stall, onlineBenchLongestGapMs([&] { return parsing.isFinished(); }));
        found = parsing.result().size();
    }
    state.counters["ui_stall_ms"] = stall;
    state.counters["authors"] = double(found);
    state.counters["page_kib"] = double(page.size()) / 1024.0;
}
BENCHMARK(BM_CatalogueParsedOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same work on this thread, without the event loop beside it.
void BM_CatalogueParsedHere(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Ostrel::_listing(onlineBenchCatalogue(), QStringLiteral("#text .alst a"), true));
}
BENCHMARK(BM_CatalogueParsedHere)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CatalogueFetchedAndParsed(benchmark::State& state)
{
    transport::Listener site(0, 0);
    site.onHttp = [](QTcpSocket* socket, transport::HttpRequest request) {
        const QByteArray body = request.pathOnly() == "/author.html" ? onlineBenchCatalogue() : QByteArray("<html/>");
        transport::writeReply(socket, 200, {{"Content-Type", "text/html; charset=utf-8"}}, body);
    };
    if (!site.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    Ostrel client(*OstrelHost::parse(QStringLiteral("127.0.0.1:") + QString::number(site.port())));
    double stall = 0;
    for (auto _ : state) {
        Future<std::vector<OstrelEntry>> listing = futureOf(client.catalogue());
        stall = std::max(stall, onlineBenchLongestGapMs([&] { return listing.isDone(); }));
        benchmark::DoNotOptimize(listing.result());
    }
    state.counters["ui_stall_ms"] = stall;
}
BENCHMARK(BM_CatalogueFetchedAndParsed)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_CatalogueParsedOnTheWorker", 100),
        kestu::bench::counterUnder("BM_CatalogueParsedOnTheWorker", "ui_stall_ms", 16),
        kestu::bench::counterUnder("BM_CatalogueFetchedAndParsed", "ui_stall_ms", 16),
    });
    benchmark::Shutdown();
    return missed;
}
