// The montage's render command for 30 clips with ramp curves (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include "app/studio/montage/montage_graph.h"

namespace {

void BM_MontageCommand30Clips(benchmark::State& state)
{
    std::vector<kestu::Clip> clips;
    for (int i = 0; i < 30; ++i) {
        kestu::Clip clip = kestu::Clip::forFile(QStringLiteral("/home/anna/Videos/clip_%1.mp4").arg(i), 8000, i % 2 == 0);
        clip.in = 500;
        clip.out = 6500;
        clip.curve = i % 2 ? kestu::SpeedCurve::rampUp : kestu::SpeedCurve::rampDown;
        clip.transition = kestu::kTransitions[i % 5];
        clip.filter = kestu::kClipFilters[i % 5];
        clips.push_back(clip);
    }
    kestu::MontageProject project(clips);
    project.sound = QStringLiteral("/home/anna/Music/song.m4a");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kestu::buildMontageCommand(project, QStringLiteral("/tmp/montage_1.mp4"), QStringLiteral("mpeg4")));
}
BENCHMARK(BM_MontageCommand30Clips)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
