// The games on the UI thread: the sudoku generator as the game calls it (300
// puzzles per level, median and slowest; goals: expert under 5 ms median and
// 40 ms at worst, easy under 1 ms median), and one frame of each arcade game
// on a 1280 × 720 board (goal: under 2 ms, with no allocation in the step).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/apps/games/arkanoid.h"
#include "app/apps/games/racer.h"
#include "app/apps/games/sudoku_generator.h"
#include "app/apps/games/tetris.h"
#include "app/theme/theme.h"
#include "bench/goals.h"

namespace {
// A constant initializer, so allocations made while other static objects are still being built
// already find a working counter.
std::atomic<long> gamesBenchAllocations{0};
}  // namespace

// Replaces the allocator of the whole program, Google Benchmark included. The standard array and
// nothrow forms forward here, so they count too; memory taken directly with malloc doesn't. A
// count therefore means something only as a difference between two readings taken close around the
// code in question.
void* operator new(std::size_t size)
{
    gamesBenchAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory; asking for one byte keeps
    // a zero-sized new valid.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The memory comes from malloc, so the plain and the sized form both have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestu {
namespace {

// Times each puzzle on its own clock, because the benchmark's own figure covers all 300 together
// and would hide a slow one. The samples are cleared per iteration, so the counters describe the
// last iteration.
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
    // Sorting happens after the timed loop. Of 300 values, index 150 is the upper of the two
    // middle ones, and the last is the slowest.
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
// The argument is cast straight to SudokuLevel, and ArgName makes the instance names "level:0" to
// "level:3", which the goals in main spell out.
BENCHMARK(generateThreeHundred)->ArgName("level")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

KestuSkin gamesBenchSkin()
{
    KestuSkin skin;
    skin.panel = QColor(0x22, 0x26, 0x30);
    skin.hairline = QColor(255, 255, 255, 40);
    skin.accent = QColor(0x4c, 0x8d, 0xf6);
    skin.accentText = QColor(0x7a, 0xaa, 0xff);
    return skin;
}

// Allocations per step, over the steps of a run.
void countSteps(benchmark::State& state, long allocations, long steps)
{
    state.counters["allocations_per_step"] = double(allocations) / double(std::max(1L, steps));
}

void arkanoidFrame(benchmark::State& state)
{
    // A constant in place of random numbers makes every run play the same game.
    ArkanoidGame game([] { return 0.37; });
    game.layout({1280, 720});
    game.setLevel(5);
    game.buildLevel();
    game.park();
    game.launch();
    QImage board(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const KestuSkin skin = gamesBenchSkin();
    long allocations = 0;
    long steps = 0;
    for (auto _ : state) {
        // The bat follows the ball to keep play going, and a parked ball is launched again, so the
        // loop doesn't end up measuring an idle board.
        game.moveBat(game.ball().x());
        if (game.parked())
            game.launch();
        // Only the step lies between the two readings. Painting may allocate and isn't counted,
        // though it is part of the measured time.
        const long before = gamesBenchAllocations.load();
        game.frame(1.0 / 60);
        allocations += gamesBenchAllocations.load() - before;
        ++steps;
        QPainter p(&board);
        paintArkanoid(p, game, skin);
    }
    countSteps(state, allocations, steps);
}
BENCHMARK(arkanoidFrame)->Unit(benchmark::kMillisecond);

void racerFrame(benchmark::State& state)
{
    // A fixed seed repeats the same traffic. The game gets a reference to this one generator,
    // which is declared first so that it outlives the game.
    std::mt19937 random(4);
    RacerGame game([&]() -> std::mt19937& { return random; });
    game.setSize({1280, 720});
    // Cars on the road, and room for every row the run brings.
    for (int i = 0; i < 200; ++i)
        game.frame(0.05);
    // The warm-up is 200 × 0.05 = 10 s of play, and whatever it allocates falls outside the count.
    game.restart();
    QImage board(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const KestuSkin skin = gamesBenchSkin();
    long allocations = 0;
    long steps = 0;
    for (auto _ : state) {
        // A crash is cleared before the first reading, so a restart's allocations aren't charged
        // to the step.
        if (game.crashed())
            game.restart();
        const long before = gamesBenchAllocations.load();
        game.frame(1.0 / 60);
        allocations += gamesBenchAllocations.load() - before;
        ++steps;
        QPainter p(&board);
        paintRacerRoad(p, game, skin);
    }
    countSteps(state, allocations, steps);
}
BENCHMARK(racerFrame)->Unit(benchmark::kMillisecond);

void tetrisRepaint(benchmark::State& state)
{
    int next = 0;
    // Pieces cycle through 0 to 6, and the shifts below alternate between -3 and 3, so the stack
    // is the same in every run. Nothing moves in the timed loop: it repaints one position.
    TetrisGame game([&] { return next++ % 7; });
    game.reset();
    for (int i = 0; i < 12; ++i) {
        game.move(i % 2 ? 3 : -3);
        game.hardDrop();
    }
    QImage board(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const KestuSkin skin = gamesBenchSkin();
    for (auto _ : state) {
        QPainter p(&board);
        paintTetrisWell(p, QRectF(0, 0, 1280, 720), game, skin);
    }
}
BENCHMARK(tetrisRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is built, so this must come first. A
    // platform named by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Names must match the registered benchmarks exactly, since a goal that matches none is
    // skipped silently. The limit of 0.5 allocations lets a rare buffer growth pass: 3 in 600
    // steps give 0.005, while one in every step gives 1 and misses.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("generateThreeHundred/level:3", "median_ms", 5),
        kestu::bench::counterUnder("generateThreeHundred/level:3", "worst_ms", 40),
        kestu::bench::counterUnder("generateThreeHundred/level:0", "median_ms", 1),
        kestu::bench::timeUnder("arkanoidFrame", 2),
        kestu::bench::timeUnder("racerFrame", 2),
        kestu::bench::timeUnder("tetrisRepaint", 2),
        kestu::bench::counterUnder("arkanoidFrame", "allocations_per_step", 0.5),
        kestu::bench::counterUnder("racerFrame", "allocations_per_step", 0.5),
    });
    benchmark::Shutdown();
    return missed;
}
