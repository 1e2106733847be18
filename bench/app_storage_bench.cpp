// Mini-app storage and the apps screen: measuring the reader with 5,000
// cache files and 10,000 preference keys (goal: under 100 ms, walked on a
// worker), opening the catalogue sheet while its measures run (goal: the
// sheet is up before any measure ends), and laying out and painting 40 tiles
// (goal: under 4 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/apps/app_registry.h"
#include "app/storage/app_storage.h"
#include "app/apps/apps_screen.h"
#include "app/apps/installed_apps.h"
#include "app/core/prefs.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// Made at the first call and shared from then on, so main and the benchmarks see the same path. As
// a function-local static it outlives main, and its destructor then removes the folder with
// everything written into it.
QTemporaryDir& appStorageBenchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// The reader as a heavy user leaves it: a page cache of 5,000 files and
// 10,000 stored values.
void fillReader()
{
    static bool filled = false;
    // std::exchange hands back the old value: false on the first call, which goes on to fill, and
    // true later. Two benchmarks call this, and the library may enter each of them several times
    // while it settles the iteration count.
    if (std::exchange(filled, true))
        return;
    // Must stay under the "/tmp" root that main passes to setAppStorageRoots, or the files land
    // outside the measured storage.
    const QString cache = appStorageBenchFolder().path() + QStringLiteral("/tmp/apps/reader");
    QDir().mkpath(cache);
    const QByteArray page(2048, 'p');
    // 5,000 pages of 2,048 bytes make 10,240,000 bytes of cache.
    for (int i = 0; i < 5000; ++i) {
        QFile file(cache + QStringLiteral("/page-%1").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(page);
    }
    // Needs the Prefs that main installs first. Key app.reader.pos.2, for example, holds
    // {"offset":74}.
    for (int i = 0; i < 10000; ++i)
        prefs().setString(QStringLiteral("app.reader.pos.%1").arg(i), QStringLiteral("{\"offset\":%1}").arg(i * 37));
}

void readerBytesUsed(benchmark::State& run)
{
    fillReader();
    const AppStorage reader(QStringLiteral("reader"));
    qint64 bytes = 0;
    for (auto _ : run) {
        bool done = false;
        // The coroutine takes references as parameters instead of capturing them: the lambda
        // object is gone after this statement, while its captures would still be needed after
        // co_await. The locals referred to stay alive because the loop below waits for the flag.
        auto measuring = [](const AppStorage& storage, qint64& out, bool& flag) -> QCoro::Task<void> {
            auto task = storage.bytesUsed();
            out = co_await task;
            flag = true;
        }(reader, bytes, done);
        // Pumping this thread's events lets the coroutine resume here, so a round lasts from the
        // request until the total is back.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    run.counters["bytes"] = double(bytes);
}
BENCHMARK(readerBytesUsed)->Unit(benchmark::kMillisecond);

void catalogueOpens(benchmark::State& run)
{
    fillReader();
    QWidget window;
    window.resize(420, 800);
    window.show();
    QApplication::processEvents();
    // A sum over all rounds, not an average: one sheet that is measured too early makes it 1,
    // which is over the 0.5 set in main.
    int measuredAtOpen = 0;
    for (auto _ : run) {
        auto* sheet = new AppCatalogSheet(&window);
        QApplication::processEvents();  // the sheet's first frame
        measuredAtOpen += sheet->measured() ? 1 : 0;
        // Waiting for the measures and closing the sheet stay out of the time. The wait also keeps
        // one round's measuring from running into the next.
        run.PauseTiming();
        while (!sheet->measured())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        sheet->answer(0);
        // No exec() runs here, and processEvents alone leaves deleteLater requests pending, so
        // they are delivered by hand before the next sheet is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.ResumeTiming();
    }
    run.counters["measured before shown"] = measuredAtOpen;
}
BENCHMARK(catalogueOpens)->Unit(benchmark::kMillisecond);

void fortyTiles(benchmark::State& run)
{
    for (const MiniApp& app : appCatalog())
        InstalledApps::ids().setValue([&] {
            // The set is copied, extended and put back whole, once for each catalogue app. The 32
            // built apps below come on top, and the "tiles" counter reports how many tiles really
            // resulted.
            auto ids = InstalledApps::ids().value();
            ids.insert(app.id);
            return ids;
        }());
    std::vector<MiniApp> built;
    for (int i = 0; i < 32; ++i)
        built.push_back({QStringLiteral("built.%1").arg(i), QStringLiteral("App %1").arg(i), Icons::smartToy, {}, {},
                         std::nullopt});
    builtAppList().setApps(built);
    AppsScreen screen([](const MiniApp&) {});
    screen.resize(1400, 900);
    screen.show();
    QApplication::processEvents();
    QImage frame(screen.size(), QImage::Format_ARGB32_Premultiplied);
    bool wide = false;
    for (auto _ : run) {
        // Two widths take turns because resizing a widget to the size it already has causes no
        // layout; a fixed width would time the painting alone.
        wide = !wide;
        screen.resize(wide ? 1400 : 1380, 900);  // a new layout every round
        screen.render(&frame);
    }
    run.counters["tiles"] = double(screen.tiles().size());
    // Both lists are shared by the whole process, so they are emptied again for whatever runs
    // next.
    builtAppList().setApps({});
    InstalledApps::reset();
}
BENCHMARK(fortyTiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so this comes first. A value already
    // set in the environment wins, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString root = appStorageBenchFolder().path();
    setPrefs(std::make_unique<Prefs>(root));
    setAppStorageRoots(root + QStringLiteral("/docs"), root + QStringLiteral("/tmp"));
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("readerBytesUsed", 100),
        kestu::bench::counterUnder("catalogueOpens", "measured before shown", 0.5),
        kestu::bench::timeUnder("fortyTiles", 4),
    });
    benchmark::Shutdown();
    // Undone while the application object still exists; the folder itself goes only after main has
    // returned.
    setAppStorageRoots({}, {});
    setPrefs(nullptr);
    return missed;
}
