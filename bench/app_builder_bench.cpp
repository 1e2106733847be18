// The app builder on the UI thread: reading and encoding a 500-piece
// document (goal: each under 1 ms), and one tick of a 100 ms rule with 20
// actions over 50 variables followed by the redraw of 60 pieces on a
// 12 × 20 grid (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/apps/builder/app_machine.h"
#include "app/apps/builder/app_runner.h"
#include "bench/goals.h"

namespace kestu {
namespace {

const char* const kBuilderBenchTypes[] = {"button", "value", "text", "switch", "slider", "list"};

// Pieces are 2 × 1 cells and fill the grid row by row: with 12 columns, piece 7 lands at x = 2, y
// = 1. On 12 × 20 there is room for 120, so the 60 drawn pieces do not overlap, while a document
// of 500 wraps back to the top and stacks them; that one is only read and encoded.
AppDoc builderBenchDoc(int pieces, int cols, int rows, int vars)
{
    AppDoc doc;
    doc.id = QStringLiteral("bench");
    doc.name = QStringLiteral("Bench");
    doc.cols = cols;
    doc.rows = rows;
    // Every fifth variable (v4, v9 and so on) is a list, the others are numbers.
    for (int v = 0; v < vars; ++v)
        doc.vars.push_back({QStringLiteral("v%1").arg(v), v % 5 == 4 ? QStringLiteral("list") : QStringLiteral("number"),
                            QString::number(v)});
    for (int i = 0; i < pieces; ++i) {
        AppPiece piece;
        piece.id = QStringLiteral("p%1").arg(i + 1);
        piece.type = QString::fromLatin1(kBuilderBenchTypes[i % 6]);
        piece.x = (i * 2) % cols;
        piece.y = (i * 2 / cols) % rows;
        piece.w = 2;
        piece.h = 1;
        piece.label = QStringLiteral("Score {v%1}").arg(i % vars);
        piece.variable = QStringLiteral("v%1").arg(i % vars);
        // Types repeat every six pieces, so pieces 0, 6, 12 and so on are buttons, each adding 1
        // to its own variable when pressed.
        if (piece.type == QLatin1String("button"))
            piece.actionsFor(QStringLiteral("press")).push_back(
                {QStringLiteral("add"), piece.variable, QStringLiteral("1")});
        doc.pieces.push_back(std::move(piece));
    }
    return doc;
}

void readFiveHundredPieces(benchmark::State& state)
{
    // Prepared outside the loop, so building the document and its JSON is not timed. DoNotOptimize
    // keeps the compiler from dropping the unused result.
    const AppJson json = builderBenchDoc(500, 12, 20, 50).toJson();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppDoc::fromJson(json));
}
BENCHMARK(readFiveHundredPieces)->Unit(benchmark::kMicrosecond);

void encodeFiveHundredPieces(benchmark::State& state)
{
    const AppDoc doc = builderBenchDoc(500, 12, 20, 50);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.encode());
}
BENCHMARK(encodeFiveHundredPieces)->Unit(benchmark::kMicrosecond);


void tickAndRedraw(benchmark::State& state)
{
    AppDoc doc = builderBenchDoc(60, 12, 20, 50);
    AppRule rule;
    rule.when = QStringLiteral("every");
    rule.everyMs = 100;
    // Alternates "set" and "add". Since 7 and 50 share no factor, the 20 targets are all
    // different: action 1 adds {v1} to v7, and action 8 sets v6, as 56 % 50 is 6.
    for (int a = 0; a < 20; ++a)
        rule.actions.push_back({a % 2 ? QStringLiteral("add") : QStringLiteral("set"),
                                QStringLiteral("v%1").arg((a * 7) % 50), QStringLiteral("{v%1}").arg(a)});
    doc.rules.push_back(rule);
    // The machine is declared before the screen that holds a pointer to it, so it is destroyed
    // after the screen.
    AppMachine machine(doc);
    AppScreen screen(machine.doc(), &machine);
    screen.resize(1200, 2000);
    QImage frame(1200, 2000, QImage::Format_ARGB32_Premultiplied);
    // The rule's test and actions are called directly, so no pass waits for the 100 ms interval.
    for (auto _ : state) {
        if (machine.test(rule.cond))
            machine.run(rule.actions);
        screen.redraw();
        screen.render(&frame);
    }
}
BENCHMARK(tickAndRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    // Offscreen is only the default; a platform already set in the environment is kept. This has
    // to happen before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The limits are in milliseconds, also for the two benchmarks that print microseconds.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("readFiveHundredPieces", 1),
        kestu::bench::timeUnder("encodeFiveHundredPieces", 1),
        kestu::bench::timeUnder("tickAndRedraw", 2),
    });
    benchmark::Shutdown();
    return missed;
}
