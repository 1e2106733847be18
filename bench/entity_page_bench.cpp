// The entity page against the local server in this process:
//   - a person's page with two sections and a 200-post wall built to its
//     first frame at 1280 × 800 (goal: under 16 ms of UI-thread time; the
//     wall's cards are made as the page scrolls, a handful at first);
//   - a space's page built to its first frame (goal: under 16 ms);
//   - a reload on reconnect that brings the same page: the body is not built
//     again (the counter stays) and the repaint is cheap;
//   - the 512 px PNG of a 2 MiB SVG drawn off the UI thread: the longest
//     stall of a 1 ms UI timer while it is drawn (goal: none above 16 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/core/async.h"
#include "app/feed/owner_posts.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_page.h"
#include "bench/goals.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace {

using namespace kestu;

// Filled in by main before the benchmarks run; a benchmark function receives only its state, so
// the ids reach it through these globals.
std::uint64_t benchPerson = 0;
std::uint64_t benchSpace = 0;

// Runs the event loop until the condition holds or the time is up. The condition is asked once
// more at the end, so the result is false only if it still does not hold then. It must be cheap
// and free of side effects, because it is called on every turn.
bool entityBenchSpin(const std::function<bool()>& done, int ms = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The page has two owners: the returned pointer and its parent window. Callers declare the window
// first, so the page is destroyed first and takes itself out of the window's children; in the
// other order it would be deleted twice.
std::unique_ptr<EntityPage> openedPage(QWidget& window, EntityRef ref)
{
    auto page = std::make_unique<EntityPage>(std::move(ref), EntityPageActions{}, &window);
    page->resize(1280, 800);
    page->show();
    // A page counts as opened once loading has ended and a profile is there, so the timed loops do
    // not include the first request.
    entityBenchSpin([&] { return !page->isLoading() && page->profile(); });
    return page;
}

// A section chosen and chosen back: the whole body built again and drawn.
void buildPage(benchmark::State& run, EntityRef ref, const QString& section)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto page = openedPage(window, std::move(ref));
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : run) {
        // The choice alternates between no section and the given one, so with "routes" no two
        // passes in a row ask for the same section. Repeating one choice would not show the cost
        // of a change.
        page->chooseSection(flip ? section : QString());
        if (section.isEmpty())
            page->setReference(page->reference());  // unchanged: nothing
        flip = !flip;
        // Rendering into an image paints within the call, so the drawing is part of the measured
        // time and does not depend on a later paint event.
        page->render(&frame);
    }
    // Runs after the timed loop. The wall is looked up among the page's children, and the counter
    // is left out when there is none.
    if (auto* posts = page->findChild<OwnerPostsList*>()) {
        entityBenchSpin([posts] { return !posts->loading(); }, 5000);
        run.counters["cards made"] = double(posts->cards().size());
    }
    run.counters["builds"] = double(page->bodyBuilds());
}

void personPageFirstFrame(benchmark::State& run)
{
    buildPage(run, {QStringLiteral("user"), benchPerson}, QStringLiteral("routes"));
}

void spacePageFirstFrame(benchmark::State& run)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    auto page = openedPage(window, {QStringLiteral("community"), benchSpace});
    for (auto _ : run) {
        // Each pass a page made anew, its answer already at hand: a language
        // switch builds the body again as a first build does.
        run.PauseTiming();
        // The new page is complete before the assignment destroys the old one, so both are briefly
        // children of the window. All of this happens while the clock is paused; only the section
        // change and the render are timed.
        page = openedPage(window, {QStringLiteral("community"), benchSpace});
        run.ResumeTiming();
        page->chooseSection(QStringLiteral("x"));
        page->render(&frame);
    }
    // Counts the builds of the last page only, since each pass replaced the one before.
    run.counters["builds"] = double(page->bodyBuilds());
}

void reloadThatChangesNothing(benchmark::State& run)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto page = openedPage(window, {QStringLiteral("user"), benchPerson});
    // Taken after the first load, so the counter at the end holds only the builds that the reloads
    // caused.
    const int before = page->bodyBuilds();
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    int reloads = 0;
    for (auto _ : run) {
        run.PauseTiming();
        // Read before the signal is sent. The wait needs both halves of its condition: a higher
        // generation shows that the reload has begun, and isLoading() that it has ended. Without
        // the first half, the wait could end before the reload started.
        const int generation = page->loadGeneration();
        // What a reconnect does: the page loads again.
        Q_EMIT session().api().socketStateChanged(SocketState::connected);
        entityBenchSpin([&] { return page->loadGeneration() > generation && !page->isLoading(); });
        ++reloads;
        run.ResumeTiming();
        page->render(&frame);
    }
    run.counters["reloads"] = reloads;
    run.counters["builds added"] = double(page->bodyBuilds() - before);
}

// Fills an SVG with half-transparent circles to just below pageSvgMaxBytes. Positions and colours
// come from the index, so each run gets the same picture: circle 1 has its centre at 37, 91 and
// radius 6.
QByteArray bigSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">";
    int i = 0;
    // The 200 bytes held back cover the last circle, at most 63 bytes, and the closing tag, so the
    // result stays under the limit.
    while (svg.size() < pageSvgMaxBytes - 200) {
        // The unsigned product wraps, and the remainder plus 0x100000 lies between 0x100000 and
        // 0xFFFFFE, so the colour has six hex digits without padding.
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#%4\" opacity=\"0.5\"/>")
                   .arg(i * 37 % 1000)
                   .arg(i * 91 % 1000)
                   .arg(5 + i % 40)
                   .arg(QString::number(0x100000 + (i * 2654435761u) % 0xEFFFFF, 16))
                   .toUtf8();
        ++i;
    }
    svg += "</svg>";
    return svg;
}

void svgOffTheUiThread(benchmark::State& run)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.svg"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bigSvg());
    // Closing writes out what is still buffered, so the whole picture is on disk before it is
    // read.
    file.close();
    double worstStall = 0;
    for (auto _ : run) {
        QElapsedTimer since;
        since.start();
        double stall = 0;
        QTimer ticker;
        // Each tick measures the time since the previous one and keeps the longest gap. Ticks at
        // 1, 2 and 14 ms give a stall of 12. The timer's own interval of about 1 ms is part of
        // each gap.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        ticker.start(1);
        bool done = false;
        std::size_t bytes = 0;
        // The lambda captures nothing and takes what it needs as parameters, which are copied into
        // the coroutine's frame. Captures would live in the temporary lambda object, which is gone
        // once this statement ends, while the coroutine may still be suspended. The two pointers
        // lead to locals of this pass, so those must outlive the coroutine.
        runLogged(
            [](QString path, bool* done, std::size_t* bytes) -> QCoro::Task<void> {
                auto preparing = preparePagePicture(path);
                const PagePicture picture = co_await preparing;
                *bytes = std::size_t(picture.bytes.size());
                *done = true;
            }(path, &done, &bytes),
            QStringLiteral("bench svg"));
        // This loop also delivers the ticks, so anything that holds up the UI thread shows as a
        // longer gap.
        entityBenchSpin([&] { return done; }, 20'000);
        ticker.stop();
        worstStall = std::max(worstStall, stall);
        benchmark::DoNotOptimize(bytes);
    }
    run.counters["worst UI stall ms"] = worstStall;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = tests::startLocalServer(options);
    if (!server)
        return 1;
    devserver::Store& store = server->store();
    // Amy is the one who signs in below, so Ben's page is measured as another person sees it.
    const std::uint64_t amy = devserver::createAccount(
        *server, {QStringLiteral("amy"), QStringLiteral("amy@example.com"), QStringLiteral("secret-amy"),
                  QStringLiteral("Amy"), true});
    benchPerson = devserver::createAccount(
        *server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"), QStringLiteral("secret-ben"),
                  QStringLiteral("Ben Stone"), true});
    devserver::setPageDetails(store, benchPerson, QStringLiteral("Trail runner. ").repeated(20),
                              {QStringLiteral("running"), QStringLiteral("maps")}, QString());
    devserver::setPageSections(store, benchPerson, {{QStringLiteral("routes"), QStringLiteral("Routes")},
                                                    {QStringLiteral("gallery"), QStringLiteral("Gallery"), true}});
    // The posts are one minute apart, the last index being the newest. Every tenth goes to the
    // "routes" section, which makes 20 there and 180 without a section.
    for (int i = 0; i < 200; ++i) {
        devserver::NewPost post;
        post.ownerId = benchPerson;
        post.authorId = benchPerson;
        post.text = QStringLiteral("Post %1 from the ridge, with a few words about the weather.").arg(i);
        post.createdAt = 1'700'000'000 + i * 60;
        post.profileSection = i % 10 == 0 ? QStringLiteral("routes") : QString();
        devserver::addPost(store, post);
    }
    benchSpace = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), amy,
                                       {amy, benchPerson});
    // The values are bound in the order of the question marks: description, then id.
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, handle = 'crew', description = ? WHERE id = ?"),
              {QStringLiteral("The volunteers who keep the trails open."), qint64(benchSpace)});

    bool signedIn = false;
    // As with the SVG coroutine, state comes in as a parameter and not as a capture.
    runLogged(
        [](bool* signedIn) -> QCoro::Task<void> {
            co_await session().login(QStringLiteral("amy"), QStringLiteral("secret-amy"));
            *signedIn = true;
        }(&signedIn),
        QStringLiteral("bench login"));
    if (!entityBenchSpin([&] { return signedIn && session().user(); }, 20'000))
        return 1;

    // Registered here, after the ids are set and the login is done. The names are repeated in the
    // goals below and have to be changed in both places.
    benchmark::RegisterBenchmark("EntityPage/PersonWith200PostsToFirstFrame", personPageFirstFrame)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EntityPage/SpaceToFirstFrame", spacePageFirstFrame)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EntityPage/ReloadThatChangesNothing", reloadThatChangesNothing)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EntityPage/Svg2MiBOffTheUiThread", svgOffTheUiThread)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    // Builds are whole numbers, so a limit of 0.5 on "builds added" means none at all.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("EntityPage/PersonWith200PostsToFirstFrame", 16),
        kestu::bench::timeUnder("EntityPage/SpaceToFirstFrame", 16),
        kestu::bench::counterUnder("EntityPage/ReloadThatChangesNothing", "builds added", 0.5),
        kestu::bench::counterUnder("EntityPage/Svg2MiBOffTheUiThread", "worst UI stall ms", 16),
    });
    benchmark::Shutdown();
    // Drops the session while the application and the local server still exist.
    setSession(nullptr);
    return missed;
}
