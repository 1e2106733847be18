// The voice room's picture grid: choosing and placing 20 pictures at a wide
// and a narrow width (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include "app/screens/voice/voice_grid.h"
#include "bench/goals.h"

namespace {

// Runs 20 fixed members through choosing the pictures and then placing the tiles, once for each of
// two widths.
std::vector<kestu::VoicePictureCandidate> voiceGridBenchMembers()
{
    std::vector<kestu::VoicePictureCandidate> members;
    // The flags follow from the index to give a mix: member 0 has all three set, member 5 has
    // none.
    for (int i = 0; i < 20; ++i)
        members.push_back({i + 1, i == 0, i % 3 == 0, i % 4 != 1});
    return members;
}

void voiceGridBenchLayout(benchmark::State& state)
{
    const auto members = voiceGridBenchMembers();
    // The width comes from the Arg values below, 1280 and then 500.
    const double width = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const auto shown = kestu::voicePictures(members, 19);
        const kestu::VoiceGridLayout grid = kestu::voiceGridLayout(width, 20);
        benchmark::DoNotOptimize(shown.data());
        benchmark::DoNotOptimize(grid.tiles.data());
    }
}
// Results print in microseconds, while the goal in main is given in milliseconds.
BENCHMARK(voiceGridBenchLayout)->Arg(1280)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("voiceGridBenchLayout", 1),
    });
}
