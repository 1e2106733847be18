// A 900 s voice take through the recorder: generated microphone samples
// (44.1 kHz stereo, 100 ms at a time) go to the real ffmpeg encoder about
// 40 times faster than a microphone gives them. The take streams: the
// process's resident memory must stay flat (goal: under 16 MiB of growth
// from the first minute to the last, whatever the take's length).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/recording/voice_recorder.h"
#include "bench/goals.h"

namespace kestu {
namespace {

constexpr int voiceTakeRate = 44100;
constexpr int voiceTakeChannels = 2;
constexpr int voiceTakeSeconds = 900;
constexpr int voiceTakeChunkMs = 100;

// Past the six-character label and the padding, the first word is the number: "VmRSS:   51234 kB"
// gives 51234. A return of 0 means no reading, because the file did not open or had no such line.
std::int64_t voiceTakeRssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A microphone that gives a 440 Hz tone on a fast timer.
class VoiceTakeTone final : public AudioCapture {
public:
    bool available() override { return true; }
    // Call it once for each object: stop() and resume() act on the timer alone and leave the
    // connection in place, so a second start() would connect again and deliver two chunks a tick.
    bool start(std::function<void(const QByteArray&)> onPcm) override
    {
        _onPcm = std::move(onPcm);
        // A tick stands for 100 ms of sound, so 4 ms between ticks makes 25 times real time the
        // ceiling, and 900 s of sound takes 9,000 ticks, at least 36 s.
        _timer.setInterval(4);
        QObject::connect(&_timer, &QTimer::timeout, [this] { deliver(); });
        _timer.start();
        return true;
    }
    int sampleRate() const override { return voiceTakeRate; }
    int channels() const override { return voiceTakeChannels; }
    void suspend() override { _timer.stop(); }
    void resume() override { _timer.start(); }
    void stop() override { _timer.stop(); }

    std::int64_t deliveredMs() const { return _deliveredMs; }

private:
    void deliver()
    {
        const int frames = voiceTakeRate * voiceTakeChunkMs / 1000;
        // 4,410 frames of two 16-bit samples make 17,640 bytes. They can start uninitialized
        // because the loop below writes every one.
        QByteArray pcm(frames * voiceTakeChannels * 2, Qt::Uninitialized);
        auto* samples = reinterpret_cast<std::int16_t*>(pcm.data());
        for (int i = 0; i < frames; ++i) {
            // The frame count runs on from chunk to chunk, so the tone has no jump at a chunk's
            // edge.
            const auto value = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(_frame++) / voiceTakeRate));
            for (int c = 0; c < voiceTakeChannels; ++c)
                samples[i * voiceTakeChannels + c] = value;
        }
        _deliveredMs += voiceTakeChunkMs;
        _onPcm(pcm);
    }

    std::function<void(const QByteArray&)> _onPcm;
    QTimer _timer;
    std::int64_t _frame = 0;
    std::int64_t _deliveredMs = 0;
};

// Turns the event loop until the future is done instead of blocking, since the tone's timer fires
// only while this thread handles events. There is no time limit.
template <class T>
T voiceTakeWait(const Future<T>& future)
{
    while (!future.isDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.result();
}

void voiceTake900Seconds(benchmark::State& state)
{
    for (auto _ : state) {
        VoiceTakeTone* tone = nullptr;
        audioCaptureFactory() = [&tone] {
            auto made = std::make_unique<VoiceTakeTone>();
            tone = made.get();
            return made;
        };
        MicVoiceRecorder recorder;
        if (!voiceTakeWait(futureOf(recorder.start()))) {
            state.SkipWithError("the recorder did not start (is ffmpeg installed?)");
            return;
        }
        QElapsedTimer watch;
        watch.start();
        std::int64_t firstMinuteKib = 0, peakKib = 0;
        while (tone->deliveredMs() < std::int64_t(voiceTakeSeconds) * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::int64_t rss = voiceTakeRssKib();
            // The baseline is the first reading once 60 s of sound are in, so start-up memory is
            // not counted as growth. The peak starts from that same reading, which keeps the
            // growth at zero or above.
            if (firstMinuteKib == 0 && tone->deliveredMs() >= 60000)
                firstMinuteKib = rss;
            if (firstMinuteKib != 0)
                peakKib = std::max(peakKib, rss);
        }
        const std::optional<QString> take = voiceTakeWait(futureOf(recorder.stop()));
        const double seconds = watch.elapsed() / 1000.0;
        state.counters["growth_MiB"] = double(peakKib - firstMinuteKib) / 1024.0;
        state.counters["take_MiB"] = take ? double(QFileInfo(*take).size()) / 1048576.0 : 0.0;
        state.counters["speed_x"] = voiceTakeSeconds / std::max(seconds, 0.001);
        if (take)
            VoiceRecorder::discardTake(*take);
        audioCaptureFactory() = nullptr;
    }
}
// Much of the run is spent waiting on timers, which CPU time would leave out, so real time is
// measured. The counters describe a single take, hence one iteration.
BENCHMARK(voiceTake900Seconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // Set before any benchmark runs, so the app's support folder is a temporary one that is
    // removed when main() ends.
    kestu::setAppSupportDir(folder.path());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("voiceTake900Seconds", "growth_MiB", 16),
    });
    benchmark::Shutdown();
    return missed;
}
