// The canvas on a full board: decoding a 255,000-byte body of 2,000 items
// (goal under 15 ms) and encoding it (under 8 ms); routing 500 orthogonal
// connectors cold (under 5 ms); a frame at 1280 x 800 whose connector layer
// and item pictures come from their caches (under 4 ms); one drag frame
// among 2,000 items, which draws only the moved item's picture and its own
// connectors again (under 4 ms). For comparison, no goal: a frame after the
// view moved, which strokes all 500 connectors again from the route cache.
#include <benchmark/benchmark.h>

#include <string>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/canvas/canvas_model.h"
#include "app/canvas/canvas_route.h"
#include "app/net/api_service.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "bench/canvas_bench_body.h"
#include "bench/goals.h"

namespace {

const std::string& canvasBenchText()
{
    static const std::string body = canvasBenchBody();
    return body;
}

void DecodeFullBoard(benchmark::State& state)
{
    const std::string& body = canvasBenchText();
    for (auto _ : state) {
        kestu::CanvasModel model = kestu::CanvasModel::decode(body);
        benchmark::DoNotOptimize(model.items.data());
    }
    state.counters["bytes"] = double(body.size());
    state.counters["items"] = double(kestu::CanvasModel::decode(body).items.size());
}
BENCHMARK(DecodeFullBoard)->Unit(benchmark::kMillisecond);

void EncodeFullBoard(benchmark::State& state)
{
    const kestu::CanvasModel model = kestu::CanvasModel::decode(canvasBenchText());
    for (auto _ : state) {
        std::string text = model.encode();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(EncodeFullBoard)->Unit(benchmark::kMillisecond);

void RouteConnectorsCold(benchmark::State& state)
{
    const kestu::CanvasModel model = kestu::CanvasModel::decode(canvasBenchText());
    for (auto _ : state) {
        kestu::CanvasRouteCache cache;
        int routed = 0;
        for (const kestu::CanvasItem& item : model.items)
            if (item.isArrow())
                routed += cache.route(model, item, 1).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(routed);
    }
}
BENCHMARK(RouteConnectorsCold)->Unit(benchmark::kMillisecond);

struct CanvasBenchBoard {
    CanvasBenchBoard()
    {
        kestu::WorkDoc doc;
        doc.set_id(1);
        doc.set_kind("canvas");
        doc.set_body(canvasBenchText());
        state = kestu::WorkCanvasState::create(api, {1, doc, true, true, QStringLiteral("1")});
        board = std::make_unique<kestu::CanvasBoard>(state);
        board->resize(1280, 800);
        board->setTransform(QTransform(0.5, 0, 0, 0.5, 0, 0));
        frame = QImage(board->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint()
    {
        frame.fill(Qt::transparent);
        board->render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    kestu::ApiService api;
    std::shared_ptr<kestu::WorkCanvasState> state;
    std::unique_ptr<kestu::CanvasBoard> board;
    QImage frame;
};

// A frame with nothing changed: dots, the connector layer and item pictures
// all come from their caches.
void PaintFromCache(benchmark::State& state)
{
    CanvasBenchBoard bench;
    bench.paint();
    const int drawn = bench.board->picturesDrawn();
    for (auto _ : state)
        bench.paint();
    if (bench.board->picturesDrawn() != drawn)
        state.SkipWithError("an unchanged frame drew item pictures again");
}
BENCHMARK(PaintFromCache)->Unit(benchmark::kMillisecond);

// The view moved: every connector is stroked again, its route from the cache.
void ConnectorsStrokedForANewView(benchmark::State& state)
{
    CanvasBenchBoard bench;
    bench.paint();
    double dx = 0;
    for (auto _ : state) {
        dx = dx == 0 ? 1 : 0;
        bench.board->setTransform(QTransform(0.5, 0, 0, 0.5, dx, 0));
        bench.paint();
    }
}
BENCHMARK(ConnectorsStrokedForANewView)->Unit(benchmark::kMillisecond);

void DragFrame(benchmark::State& state)
{
    CanvasBenchBoard bench;
    bench.paint();
    kestu::CanvasItem* moved = bench.state->model().byId("s41");
    const int before = bench.board->picturesDrawn();
    double step = 1;
    for (auto _ : state) {
        moved->x += step;
        step = -step;
        bench.board->moved({moved->id});
        bench.paint();
    }
    const double perFrame = double(bench.board->picturesDrawn() - before) / double(state.iterations());
    state.counters["pictures_per_frame"] = perFrame;
    if (perFrame > 1)
        state.SkipWithError("a drag frame drew pictures of items that did not move");
}
BENCHMARK(DragFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("DecodeFullBoard", 15),
        kestu::bench::timeUnder("EncodeFullBoard", 8),
        kestu::bench::timeUnder("RouteConnectorsCold", 5),
        kestu::bench::timeUnder("PaintFromCache", 4),
        kestu::bench::timeUnder("DragFrame", 4),
    });
    benchmark::Shutdown();
    return missed;
}
