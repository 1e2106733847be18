// Sending media: the piece digests of 100 MB on a worker (goal: 250 MB/s or
// more), a 50 MB piecewise upload to the local server over loopback (goal:
// under 2 s), the first 120 thumbnails of a 2,000-photo folder (goal: under
// 1.5 s) and one frame of the gallery grid (goal: under 8 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/media/live_upload.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/media_pick/gallery_grid.h"
#include "app/media_pick/photo_library.h"
#include "bench/goals.h"
#include "devserver/handlers.h"
#include "platform/camera.h"
#include "devserver/server.h"

namespace {

using namespace kestu;

// Runs the event loop until the future is done. A done future's callback
// comes on a later turn, so the wait never hangs a callback on a loop of its
// own: it would outlive the loop and end some later one early.
template <class T>
void waitFor(const Future<T>& future)
{
    // WaitForMoreEvents sleeps until something arrives instead of spinning. A future that is
    // already done returns without a turn of the loop.
    while (!future.isDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Turns the task into a future and drives the event loop on the calling thread until it is done,
// so a plain benchmark function can use coroutine code.
template <class T>
T runToEnd(QCoro::Task<T> task)
{
    Future<T> future = futureOf(std::move(task));
    waitFor(future);
    return future.result();
}

// Fills the buffer from a small generator with a fixed seed, so each call with the same size gives
// the same bytes. The unsigned state wraps at 32 bits by design. The top byte is used because the
// low bits of such a generator repeat quickly. From 7 the first state is 1025555898, and shifting
// it right by 24 gives the byte 61.
QByteArray patternedBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 7;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// Created on the first call and removed when the process ends, so the photos made for one case are
// still there for the next.
QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

void digests100MB(benchmark::State& state)
{
    const QByteArray bytes = patternedBytes(100 * 1000 * 1000);
    for (auto _ : state) {
        const PieceDigests digests = runToEnd(recordingDigests(bytes));
        benchmark::DoNotOptimize(digests.sha256);
    }
    // Counts decimal megabytes: 100 MB within the 400 ms goal is the 250 MB/s asked for.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
// Real time is used because the work happens on a worker, which the calling thread's CPU time
// would not show.
BENCHMARK(digests100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void pieces50MB(benchmark::State& state)
{
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    devserver::Server server(options);
    if (!server.start()) {
        state.SkipWithError("the local server did not start");
        return;
    }
    ServerConfig::reset();
    // The port is known only once the server has started, and the address must be set before the
    // first upload.
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server.port()));
    const std::uint64_t user = devserver::createAccount(
        server, {QStringLiteral("bench"), QStringLiteral("bench@example.com"), QStringLiteral("bench-secret"),
                 QStringLiteral("Bench"), true});
    const QString token = devserver::issueToken(server, user, QStringLiteral("bench"));
    setMediaTokenSource([token] { return token; });
    const QByteArray bytes = patternedBytes(50 * 1000 * 1000);
    for (auto _ : state) {
        // A new upload object for each pass, so no state of a finished upload carries over.
        LiveUpload live;
        const auto stored = runToEnd(live.finish(bytes, 0, QStringLiteral("big.mp4"), 0,
                                                 QStringLiteral("video/mp4"), {}, 0));
        // Checks for a missing result first, since the size can be read only from a stored one.
        if (!stored || stored->size() != std::uint64_t(bytes.size()))
            state.SkipWithError("the upload did not arrive whole");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // The token source, the media object and the server address are process-wide, so they are
    // cleared for the cases that follow.
    setMediaTokenSource(nullptr);
    setMedia(nullptr);
    ServerConfig::reset();
}
BENCHMARK(pieces50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 2,000 photos of 1600×1200 in one folder.
QString photoFolder()
{
    // The static makes the 2,000 files once, on the first call; later calls only return the path.
    static const QString folder = [] {
        const QString path = benchFolder().filePath(QStringLiteral("Pictures"));
        QDir().mkpath(path);
        QImage image(1600, 1200, QImage::Format_RGB32);
        for (int i = 0; i < 2000; ++i) {
            // 37 shares no factor with 360, so hues repeat only after 360 photos; photo 10 gets
            // hue 10. The number drawn next tells photos of equal hue apart.
            image.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
            // The temporary painter ends with this statement, so the image is free again before it
            // is saved and refilled.
            QPainter(&image).drawText(40, 40, QString::number(i));
            // Pads to four digits: photo 7 becomes IMG_0007.jpg.
            image.save(path + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), "JPEG", 85);
        }
        return path;
    }();
    return folder;
}

void first120Thumbnails(benchmark::State& state)
{
    // Called before the loop so that making the photos is not timed.
    const QString folder = photoFolder();
    for (auto _ : state) {
        FolderPhotoLibrary library({folder});
        const auto all = runToEnd(library.albums(GalleryType::all, true));
        const auto assets = runToEnd(library.assets(all.front(), GalleryType::all, 0, GalleryGrid::pageSize));
        // All thumbnails are started before any is awaited, so they can overlap. Waiting in list
        // order costs nothing extra, as one that finished early returns at once.
        std::vector<Future<QImage>> making;
        for (const GalleryAsset& asset : assets)
            making.push_back(futureOf(library.thumbnail(asset, QSize(200, 200))));
        for (auto& each : making) {
            waitFor(each);
            if (each.result().isNull())
                state.SkipWithError("a thumbnail is missing");
        }
    }
}
BENCHMARK(first120Thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// No camera: the frame is the grid's own.
class NoCameras : public platform::CameraSystem {
public:
    QList<platform::CameraInfo> cameras() override { return {}; }
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo, platform::CameraPreset,
                                                                  bool) override
    {
        // The co_return makes this a coroutine; it finishes with a null controller.
        co_return std::unique_ptr<platform::CameraController>();
    }
};

void galleryFrame(benchmark::State& state)
{
    platform::setCameraSystem(std::make_unique<NoCameras>());
    setPhotoLibrary(std::make_unique<FolderPhotoLibrary>(QStringList{photoFolder()}));
    GalleryGrid grid([](QStringList) {});
    grid.resize(420, 800);
    grid.show();
    // Gives the grid up to 400 turns of about 10 ms to list its assets and stops as soon as they
    // are there.
    for (int i = 0; i < 400 && !grid.assets(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Further turns let work that follows the listing arrive before frames are timed.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QImage frame(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        grid.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    setPhotoLibrary(nullptr);
    platform::setCameraSystem(nullptr);
}
BENCHMARK(galleryFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setAppSupportDir(benchFolder().path());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("digests100MB", 400),
        kestu::bench::timeUnder("pieces50MB", 2000),
        kestu::bench::timeUnder("first120Thumbnails", 1500),
        kestu::bench::timeUnder("galleryFrame", 8),
    });
    benchmark::Shutdown();
    return missed;
}
