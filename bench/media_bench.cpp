// The media cache: looking a file up (a chat page asks for every picture it
// shows) and a 50 MB download over loopback into the cache, next to a plain
// copy of a file of the same size on the same disk.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/config.h"
#include "tests/support/fake_server.h"

namespace {

using namespace kestu;

// Both 50 MB benchmarks take their size from here: the payload, the check of the finished file and
// the bytes per second, so that their figures stay comparable.
constexpr qsizetype bigBytes = 50 * 1000 * 1000;

// The folder is made at the first call and stays until the program ends, when QTemporaryDir
// removes it with what is in it.
QTemporaryDir& appFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Must be set before the first call of server(), which dereferences it without a check.
tests::FakeServer* fakeServer = nullptr;  // lives in main, with the application

tests::FakeServer& server() { return *fakeServer; }

// Built once, at the first call; later calls hand out the same bytes by reference.
const QByteArray& payload()
{
    static const QByteArray bytes = [] {
        QByteArray b(bigBytes, '\0');
        // Gives a varied but repeatable pattern, the low eight bits of i * 131 / 8: index 1 gives
        // 16, index 2 gives 32, and index 100 gives 1637, kept as 101.
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char((i * 131) >> 3);
        return b;
    }();
    return bytes;
}

// Runs a nested event loop, so events are still handled while the caller waits. The callback holds
// the local loop by reference, which holds good because exec() returns only after quit().
void waitFor(const Future<QString>& future)
{
    QEventLoop loop;
    future.onDone([&] { loop.quit(); });
    loop.exec();
}

// Makes the parent folders first, since opening a file for writing does not create them. A file
// that can't be opened or takes fewer bytes than given ends the program, so no benchmark runs on
// partial data.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A hit re-stamps nothing (the file is fresh); a miss finds no file.
void cachedLookups(benchmark::State& state)
{
    const bool hit = state.range(0) == 1;
    MediaCache cache;
    // The cache itself names the paths, so the lookups below, with the same id, size and category,
    // lead to these files.
    for (std::uint64_t id = 1; id <= 64; ++id)
        writeFile(cache.pathOf(id, 4096, MediaCategory::image), QByteArray(4096, 'x'));
    std::uint64_t id = 0;
    for (auto _ : state) {
        // Goes round the ids 1 to 64: 0 gives 1, 63 gives 64, and 64 gives 1 again. A miss adds
        // 1000 and so asks for 1001 to 1064, which were not written.
        id = id % 64 + 1;
        auto found = cache.cached(hit ? id : id + 1000, 4096, MediaCategory::image);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cachedLookups)->Arg(1)->Arg(0)->ArgNames({"hit"});

void download50MB(benchmark::State& state)
{
    payload();  // made before the clock runs
    server().onHttp("GET", "/media/7", [](const tests::HttpRequest&) {
        return tests::HttpResponse{200, {}, payload()};
    });
    MediaCache cache;
    const QString path = cache.pathOf(7, bigBytes, MediaCategory::video);
    for (auto _ : state) {
        // The file of the turn before is removed with the clock stopped, so each turn has to fetch
        // it again and the removal is not counted.
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        const Future<QString> fetched = cache.file(7, bigBytes, MediaCategory::video);
        waitFor(fetched);
        // Both the path and the full length must match; otherwise a short or misplaced file would
        // pass as a fast download.
        if (fetched.result() != path || QFileInfo(path).size() != bigBytes)
            state.SkipWithError("the download did not arrive whole");
    }
    state.SetBytesProcessed(state.iterations() * bigBytes);
}
// Wall time is what counts here: time spent waiting for the network or the disk would hardly show
// in CPU time.
BENCHMARK(download50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void plainCopy50MB(benchmark::State& state)
{
    const QString source = appFolder().filePath(QStringLiteral("source.bin"));
    const QString target = appFolder().filePath(QStringLiteral("target.bin"));
    writeFile(source, payload());
    for (auto _ : state) {
        state.PauseTiming();
        // QFile::copy refuses to overwrite, so without this each turn after the first would fail.
        QFile::remove(target);
        state.ResumeTiming();
        if (!QFile::copy(source, target))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * bigBytes);
}
BENCHMARK(plainCopy50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tests::FakeServer fake;
    // Comes before the configuration below, which already asks server() for its host and port.
    fakeServer = &fake;
    setAppSupportDir(appFolder().path());
    ServerConfig::setSecure(false);
    ServerConfig::setHost(server().host());
    ServerConfig::setPort(server().port());
    setMediaTokenSource([] { return QStringLiteral("bench"); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared objects go while the fake server and the application, both locals of main, still
    // exist.
    setMediaCache(nullptr);
    setMedia(nullptr);
    setPrefs(nullptr);
    return 0;
}
