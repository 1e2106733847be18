// The tile map: panning one screen at zoom 15 in a 1280 × 800 window with
// every tile in memory, one frame per 32-pixel step (goal: each frame under
// 4 ms of the UI thread's CPU; the median and the slowest frame are reported
// as counters, the slowest also in wall time, which a busy machine's other
// work stretches). The map's first frame in the process comes before the
// pan, as it does in the program, and is reported on its own: it loads the
// font database for the attribution and touches the frame's memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <time.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/places/tile_map.h"
#include "bench/goals.h"

namespace {

using namespace kestu;
using namespace kestu::places;

void panOneScreenAtZoom15(benchmark::State& state)
{
    QTemporaryDir cache;
    TileSource source(cache.path());
    setTileSource(&source);
    TileMap map;
    map.resize(1280, 800);
    const GeoPoint start{52.52, 13.40};
    map.moveTo(start, 15);

    // Every tile the pan passes over, already decoded.
    const int n = 1 << 15;
    const QPointF world = worldOf(start);
    const int cx = int(world.x() * n);
    const int cy = int(world.y() * n);
    for (int y = cy - 3; y <= cy + 3; ++y) {
        for (int x = cx - 4; x <= cx + 9; ++x) {
            QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);
            tile.fill(QColor::fromHsv((x * 31 + y * 17) % 360, 90, 230));
            source.insert({15, x, y}, std::move(tile));
        }
    }

    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    const double firstFrom = cpuMs();
    {
        QPainter painter(&frame);
        map.paintMap(painter);
    }
    state.counters["first_frame_ms"] = cpuMs() - firstFrom;
    std::vector<double> frames, walls;
    for (auto _ : state) {
        map.moveTo(start, 15);
        for (int step = 0; step < 1280 / 32; ++step) {
            const auto began = std::chrono::steady_clock::now();
            const double from = cpuMs();
            map.panBy({-32, 0});
            QPainter painter(&frame);
            map.paintMap(painter);
            painter.end();
            frames.push_back(cpuMs() - from);
            walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        }
    }
    if (source.pendingCount() != 0)
        state.SkipWithError("a tile was missing from memory");
    std::sort(frames.begin(), frames.end());
    state.counters["frame_median_ms"] = frames[frames.size() / 2];
    state.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    state.counters["frame_max_ms"] = frames.back();
    state.counters["frame_max_wall_ms"] = *std::max_element(walls.begin(), walls.end());
    setTileSource(nullptr);
}
BENCHMARK(panOneScreenAtZoom15)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("panOneScreenAtZoom15", "frame_max_ms", 4),
    });
    benchmark::Shutdown();
    return missed;
}
