// The tile map: panning one screen at zoom 15 in a 1280 × 800 window with
// every tile in memory, one frame per 32-pixel step (goal: each frame under
// 4 ms; the median and the slowest frame are reported as counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/places/tile_map.h"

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
    std::vector<double> frames;
    for (auto _ : state) {
        map.moveTo(start, 15);
        for (int step = 0; step < 1280 / 32; ++step) {
            const auto began = std::chrono::steady_clock::now();
            map.panBy({-32, 0});
            QPainter painter(&frame);
            map.paintMap(painter);
            painter.end();
            frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        }
    }
    if (source.pendingCount() != 0)
        state.SkipWithError("a tile was missing from memory");
    std::sort(frames.begin(), frames.end());
    state.counters["frame_median_ms"] = frames[frames.size() / 2];
    state.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    state.counters["frame_max_ms"] = frames.back();
    setTileSource(nullptr);
}
BENCHMARK(panOneScreenAtZoom15)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
