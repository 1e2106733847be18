// The sudoku generator as the game calls it, on the UI thread: 300 puzzles
// per level, their median and slowest (goals: expert under 5 ms median and
// 40 ms at worst, easy under 1 ms median).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/apps/games/sudoku_generator.h"

namespace kestu {
namespace {

void generateThreeHundred(benchmark::State& state)
{
    const auto level = SudokuLevel(state.range(0));
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 300; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(generateSudoku(level));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
BENCHMARK(generateThreeHundred)->ArgName("level")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestu

BENCHMARK_MAIN();
