// The microphone stage per 10 ms capture frame. Targets: RNNoise at 48 kHz
// under 500 µs (5 % of a core), at 16 kHz with both resamplers under 600 µs,
// the voice dynamics under 100 µs, the deep-filter worker's exchange under 20 µs.
// Reported: the deep filter's own work per hop around networks with fixed
// outputs (about 19 µs on the shared 8-core machine, December 2026), to which
// a real model adds its networks' cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <fstream>
#include <iterator>

#include "bench/goals.h"
#include "deep_filter/df_model.h"
#include "deep_filter/onnx_graph.h"
#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/microphone_denoiser.h"
#include "runner/voice/voice_dynamics.h"

namespace {

std::vector<float> audioStageNoise(int count)
{
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0F, 3000.0F);
    std::vector<float> out(static_cast<std::size_t>(count));
    for (auto& s : out)
        s = gauss(random);
    return out;
}

void audioStageDenoiser(benchmark::State& state, int rate)
{
    kestu::MicrophoneDenoiser d;
    d.initialize(rate, 1);
    d.rnnoiseEnabled = true;
    const int frame = rate / 100;
    const std::vector<float> source = audioStageNoise(frame * 100);
    std::vector<float> work(static_cast<std::size_t>(frame));
    int at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at * frame, frame, work.begin());
        d.process(1, frame, frame, work.data());
        benchmark::DoNotOptimize(work.data());
        at = (at + 1) % 100;
    }
    // The share of one core that a frame every 10 ms takes: seconds per frame × 10⁴.
    state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) / 1e4,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RnnoiseFrame48k(benchmark::State& state)
{
    audioStageDenoiser(state, 48000);
}
BENCHMARK(BM_RnnoiseFrame48k)->Unit(benchmark::kMicrosecond);

void BM_RnnoiseFrame16kResampled(benchmark::State& state)
{
    audioStageDenoiser(state, 16000);
}
BENCHMARK(BM_RnnoiseFrame16kResampled)->Unit(benchmark::kMicrosecond);

void BM_VoiceDynamicsFrame(benchmark::State& state)
{
    kestu::DynamicsState dynamics;
    const std::vector<float> source = audioStageNoise(480 * 100);
    std::vector<float> work(480);
    int at = 0;
    for (auto _ : state) {
        std::copy_n(source.begin() + at * 480, 480, work.begin());
        dynamics.apply(work.data(), 480, 62);
        benchmark::DoNotOptimize(work.data());
        at = (at + 1) % 100;
    }
}
BENCHMARK(BM_VoiceDynamicsFrame)->Unit(benchmark::kMicrosecond);

// A model that is always there and does nothing, so only the hand-over counts.
kestu::DeepFilterApi audioStageIdleModel()
{
    kestu::DeepFilterApi api;
    static int model;
    api.create = [] { return static_cast<void*>(&model); };
    api.destroy = [](void*) {};
    api.process = [](void*, const float* in, float* out) {
        std::copy_n(in, kestu::DeepFilterWorker::kFrame, out);
        return true;
    };
    api.reset = [](void*) { return true; };
    api.setStrength = [](void*, std::int32_t) {};
    return api;
}

void BM_DeepFilterExchange(benchmark::State& state)
{
    // The real thread serves the ring meanwhile, as it would in a call.
    kestu::DeepFilterWorker* worker = kestu::DeepFilterWorker::start(audioStageIdleModel());
    while (!worker->ready.load())
        std::this_thread::yield();
    worker->reactivate();
    const std::vector<float> source = audioStageNoise(480);
    std::vector<float> work(480);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), work.begin());
        benchmark::DoNotOptimize(worker->exchange(work.data()));
    }
    // The worker lives on, as it does in the program.
}
BENCHMARK(BM_DeepFilterExchange)->Unit(benchmark::kMicrosecond);

// One hop of the small streaming network the tests use (a convolution and a
// GRU), written by python3-onnx; reported, no target.
void BM_TestModelHop(benchmark::State& state)
{
    QTemporaryDir dir;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KESTU_TEST_MODEL_SCRIPT), dir.path()});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        state.SkipWithError("python3-onnx could not write the test model");
        return;
    }
    std::ifstream in(dir.filePath(QStringLiteral("model.onnx")).toStdString(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    kestu::df::OnnxGraph graph = kestu::df::OnnxGraph::parse(bytes.data(), bytes.size());
    const kestu::df::Tensor hop{{1, 2, 1}, {0.25F, -0.5F}};
    for (auto _ : state)
        benchmark::DoNotOptimize(graph.run({{"x", hop}}, true));
}
BENCHMARK(BM_TestModelHop)->Unit(benchmark::kMicrosecond);

// One 10 ms hop of the deep filter around networks with fixed outputs: the
// transform, the features, both enhancement stages, the post-filter and the
// attenuation limit, without the cost of real networks; reported, no target.
void BM_DeepFilterSignalHop(benchmark::State& state)
{
    QTemporaryDir dir;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KESTU_TEST_DF_MODEL_SCRIPT), QStringLiteral("model"), dir.path(),
                  QStringLiteral("0.5"), QStringLiteral("0"), QStringLiteral("0.5")});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        state.SkipWithError("python3-onnx could not write the test model");
        return;
    }
    std::ifstream in(dir.filePath(QStringLiteral("model.tar.gz")).toStdString(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::unique_ptr<kestu::df::DfState> filter = kestu::df::createArchiveState(bytes.data(), bytes.size());
    if (!filter) {
        state.SkipWithError("the test model did not load");
        return;
    }
    filter->setAttenuationLimit(76.0F);
    filter->setPostFilterBeta(0.03F);
    std::vector<float> hop = audioStageNoise(480), out(480);
    for (float& v : hop)
        v /= 32768.0F;
    for (auto _ : state) {
        filter->process(hop.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DeepFilterSignalHop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("BM_RnnoiseFrame48k", 0.5),
        kestu::bench::timeUnder("BM_RnnoiseFrame16kResampled", 0.6),
        kestu::bench::timeUnder("BM_VoiceDynamicsFrame", 0.1),
        kestu::bench::timeUnder("BM_DeepFilterExchange", 0.02),
    });
}
