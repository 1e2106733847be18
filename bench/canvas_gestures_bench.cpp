// Pointer input on a full board of 2,000 items (1,500 shapes, 500
// connectors): the item under a point (goal under 1 ms) and the connector
// under it (under 1 ms); one pointer move of a dragged item, with its guides
// and the size marks of a resize, and the overlay painted for it (under
// 2 ms); the overlay with every port shown at 1280 x 800 (under 3 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/net/api_service.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/theme/theme.h"
#include "bench/canvas_bench_body.h"
#include "bench/goals.h"

namespace {

struct GesturesBenchBoard {
    GesturesBenchBoard()
    {
        kestu::WorkDoc doc;
        doc.set_id(1);
        doc.set_kind("canvas");
        doc.set_body(canvasBenchBody());
        state = kestu::WorkCanvasState::create(api, {1, doc, true, true, QStringLiteral("1")});
        board = std::make_unique<kestu::CanvasBoard>(state);
        board->resize(1280, 800);
        board->setTransform(QTransform(0.5, 0, 0, 0.5, 0, 0));
        overlay = QImage(board->size(), QImage::Format_ARGB32_Premultiplied);
    }
    kestu::CanvasGestures& gestures() { return board->gestures(); }
    // Screen position of a scene point.
    QPointF screen(QPointF scene) const { return board->transform().map(scene); }
    void paintOverlay()
    {
        overlay.fill(Qt::transparent);
        QPainter painter(&overlay);
        gestures().paintOverlay(painter, kestu::skinOf(board.get()));
    }
    kestu::ApiService api;
    std::shared_ptr<kestu::WorkCanvasState> state;
    std::unique_ptr<kestu::CanvasBoard> board;
    QImage overlay;
};

void ItemAtMiss(benchmark::State& state)
{
    GesturesBenchBoard bench;
    // Between the grid's rows: every item is tried.
    const QPointF gap(5000, 5990);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.gestures().itemAt(gap));
}
BENCHMARK(ItemAtMiss)->Unit(benchmark::kMicrosecond);

void ArrowAtNearAConnector(benchmark::State& state)
{
    GesturesBenchBoard bench;
    // Warm the route cache as a painted frame does.
    for (const kestu::CanvasItem* arrow : bench.state->model().arrows())
        bench.board->routeOf(*arrow);
    const kestu::CanvasItem& some = *bench.state->model().arrows()[250];
    const QPointF near = bench.board->routeOf(some)->pointAtPercent(0.5) + QPointF(3, 3);
    int found = 0;
    for (auto _ : state)
        found += bench.gestures().arrowAt(near) != nullptr;
    if (found == 0)
        state.SkipWithError("no connector found beside a connector");
}
BENCHMARK(ArrowAtNearAConnector)->Unit(benchmark::kMicrosecond);

void ArrowAtMiss(benchmark::State& state)
{
    GesturesBenchBoard bench;
    for (const kestu::CanvasItem* arrow : bench.state->model().arrows())
        bench.board->routeOf(*arrow);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.gestures().arrowAt(QPointF(5000, 5990)));
}
BENCHMARK(ArrowAtMiss)->Unit(benchmark::kMicrosecond);

// A dragged item moves by one pointer step: its guides against every item,
// the move's redraw bookkeeping and the overlay painted.
void DragMoveWithGuides(benchmark::State& state)
{
    GesturesBenchBoard bench;
    const kestu::CanvasItem& item = *bench.state->model().byId("s41");
    const QPointF start = bench.screen(item.rect().center());
    bench.gestures().down({1, kestu::CanvasPointerKind::mouse, 1, start});
    bench.gestures().move({1, kestu::CanvasPointerKind::mouse, 1, start + QPointF(20, 0)});
    double dx = 21;
    for (auto _ : state) {
        dx = dx == 21 ? 22 : 21;
        bench.gestures().move({1, kestu::CanvasPointerKind::mouse, 1, start + QPointF(dx, 0.5)});
        bench.paintOverlay();
    }
    if (bench.gestures().guides().empty())
        state.SkipWithError("the move showed no guides");
}
BENCHMARK(DragMoveWithGuides)->Unit(benchmark::kMillisecond);

// A resize step with its size marks against the items nearby.
void ResizeMoveWithSizeMarks(benchmark::State& state)
{
    GesturesBenchBoard bench;
    bench.state->selected = "s41";
    const kestu::CanvasItem& item = *bench.state->model().byId("s41");
    const QPointF handle = bench.screen(item.rect().bottomRight()) + QPointF(10, 10);
    bench.gestures().down({1, kestu::CanvasPointerKind::mouse, 1, handle});
    bench.gestures().move({1, kestu::CanvasPointerKind::mouse, 1, handle + QPointF(10, 0)});
    double dx = 10;
    for (auto _ : state) {
        dx = dx == 10 ? 11 : 10;
        bench.gestures().move({1, kestu::CanvasPointerKind::mouse, 1, handle + QPointF(dx, 0)});
        bench.paintOverlay();
    }
    if (!bench.gestures().press() || !bench.gestures().press()->resizing)
        state.SkipWithError("the press did not resize");
}
BENCHMARK(ResizeMoveWithSizeMarks)->Unit(benchmark::kMillisecond);

void OverlayWithEveryPort(benchmark::State& state)
{
    GesturesBenchBoard bench;
    bench.gestures().activate(kestu::CanvasTool::line);
    for (auto _ : state)
        bench.paintOverlay();
}
BENCHMARK(OverlayWithEveryPort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("ItemAtMiss", 1),
        kestu::bench::timeUnder("ArrowAtNearAConnector", 1),
        kestu::bench::timeUnder("ArrowAtMiss", 1),
        kestu::bench::timeUnder("DragMoveWithGuides", 2),
        kestu::bench::timeUnder("ResizeMoveWithSizeMarks", 2),
        kestu::bench::timeUnder("OverlayWithEveryPort", 3),
    });
    benchmark::Shutdown();
    return missed;
}
