// The player: a 5 MB H.264 file opened to its first picture, from disk and
// streamed over loopback from the fake server, and one 640×360 picture drawn
// by the software renderer. Goals: 250 ms, 400 ms and 6 ms.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include "app/media/media.h"
#include "app/net/config.h"
#include "app/playback/mpv_player.h"
#include "bench/goals.h"
#include "tests/support/fake_server.h"

namespace {

using namespace kestu;

// Times the player from opening a clip to its first drawn picture, and then the drawing alone.
// main has ffmpeg make the clip, reads it into memory for the fake server, and sets the server
// address, token source and player outputs before any benchmark runs. The file and stream runs
// build a new player each round and wait in a nested event loop; the drawing run keeps one player.
// The server is a local of main, reached through a global pointer that must be set before the
// stream run.
QTemporaryDir& clipFolder()
{
    static QTemporaryDir dir;
    return dir;
}

QString clipPath() { return clipFolder().filePath(QStringLiteral("five.mp4")); }

// The clip held in memory, so the server answers without reading the disk. It is empty until main
// fills it.
QByteArray& clipBytes()
{
    static QByteArray bytes;
    return bytes;
}

tests::FakeServer* fakeServer = nullptr;

// Waits until the player has drawn its first picture; false on failure.
bool firstPicture(const std::shared_ptr<MpvPlayer>& player)
{
    QEventLoop loop;
    bool drawn = false;
    // Connected before initialize() so that an early frame is not missed. The loop is the context
    // object, so the connection ends with it and the lambda cannot outlive the locals it refers
    // to.
    QObject::connect(player.get(), &MpvPlayer::frameReady, &loop, [&] {
        // A null image means there is nothing to show yet; the loop then goes on to the next frame
        // signal.
        drawn = !player->renderFrame(QSize(640, 360)).isNull();
        if (drawn)
            loop.quit();
    });
    Future<bool> ready = player->initialize();
    bool failed = false;
    ready.onDone([&] {
        try {
            // Called only for its exception: a failed start ends the wait at once instead of
            // running into the time limit.
            ready.result();
        } catch (...) {
            failed = true;
            loop.quit();
        }
    });
    // Gives up after 10 seconds, which leaves drawn false unless a picture came.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    return drawn && !failed;
}

void openFileToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        auto player = MpvPlayer::file(clipPath());
        if (!firstPicture(player))
            state.SkipWithError("no picture");
        // Closing the player is left out of the time.
        state.PauseTiming();
        player->dispose();
        state.ResumeTiming();
    }
}
// Real time, because much of the opening is spent waiting, which CPU time would not count.
BENCHMARK(openFileToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void openStreamToFirstFrame(benchmark::State& state)
{
    // Built when the benchmark runs, since the server's address is known only once main has
    // started it.
    const QUrl address(fakeServer->httpBase() + QStringLiteral("/media/5"));
    for (auto _ : state) {
        auto player = MpvPlayer::network(address, MediaClient::_authHeader(address));
        if (!firstPicture(player))
            state.SkipWithError("no picture");
        state.PauseTiming();
        player->dispose();
        state.ResumeTiming();
    }
}
BENCHMARK(openStreamToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void softwareFrame640x360(benchmark::State& state)
{
    auto player = MpvPlayer::file(clipPath());
    // Gets the opening and the first picture out of the way, so the loop below times drawing
    // alone.
    if (!firstPicture(player)) {
        state.SkipWithError("no picture");
        return;
    }
    // The same size as the clip, so the picture needs no scaling.
    for (auto _ : state)
        benchmark::DoNotOptimize(player->renderFrame(QSize(640, 360)));
    player->dispose();
}
BENCHMARK(softwareFrame640x360)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QProcess ffmpeg;
    // 4 Mbit/s over 10 seconds is 40 Mbit, about 5 MB. The -y lets ffmpeg overwrite without
    // asking.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=640x360:rate=30:duration=10"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                  QStringLiteral("-b:v"), QStringLiteral("4M"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  clipPath()});
    // Also false when ffmpeg could not be started. qFatal ends the process, as no benchmark here
    // can run without the clip.
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        qFatal("ffmpeg could not make the clip");
    QFile clip(clipPath());
    if (!clip.open(QIODevice::ReadOnly))
        qFatal("the clip is missing");
    clipBytes() = clip.readAll();

    tests::FakeServer fake;
    fakeServer = &fake;
    fake.onHttp("GET", "/media/5", [](const tests::HttpRequest& request) {
        return tests::rangeReply(request, clipBytes());
    });
    ServerConfig::setSecure(false);
    ServerConfig::setHost(fake.host());
    ServerConfig::setPort(fake.port());
    setMediaTokenSource([] { return QStringLiteral("bench"); });
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});

    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("openFileToFirstFrame", 250),
        kestu::bench::timeUnder("openStreamToFirstFrame", 400),
        kestu::bench::timeUnder("softwareFrame640x360", 6),
    });
    benchmark::Shutdown();
    // Cleared while the application and the fake server, both locals of main, still exist.
    setMedia(nullptr);
    return missed;
}
