// The block editor and the document reader on long pages: a keystroke in a
// 3,000-line page under 4 ms, restyling only the lines it touched (never the
// whole page); a 2,000-block page laid out by the reader under 10 ms (its
// blocks shaped only as they come near view), and drawn again unchanged
// without parsing again.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include "app/block_editor/block_editor.h"
#include "app/screens/work/doc_reader.h"
#include "bench/goals.h"

namespace {

QString blockBenchPage(int lines)
{
    static const char* const kinds[] = {"# Heading %1", "- bullet item %1 with some words", "1. numbered %1",
                                        "- [ ] task %1 to do", "> a quoted line %1",
                                        "A paragraph %1 with **bold**, *italic* and `code` in it."};
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out.append(QString::fromLatin1(kinds[i % 6]).arg(i));
    return out.join(u'\n');
}

void KeystrokeInLongPage(benchmark::State& state)
{
    kestu::BlockEditorArgs args;
    args.initialText = blockBenchPage(3000);
    args.preserveBlankLines = true;
    args.scrollable = true;  // as the page editor has it
    // The embedder gets the whole markup after every change, as it does in use.
    qsizetype reported = 0;
    args.onChanged = [&reported](const QString& markup) { reported += markup.size(); };
    kestu::BlockEditor editor(args);
    editor.resize(800, 600);
    editor.show();
    QApplication::processEvents();
    QTextCursor cursor = editor.field()->textCursor();
    cursor.setPosition(int(editor.editorText().size() / 2));
    editor.field()->setTextCursor(cursor);
    const int before = editor.restyledLines();
    for (auto _ : state) {
        QTest::keyClick(editor.field(), Qt::Key_A);
        QTest::keyClick(editor.field(), Qt::Key_Backspace);
    }
    const double perKey = double(editor.restyledLines() - before) / (double(state.iterations()) * 2);
    state.counters["lines_restyled_per_key"] = perKey;
    benchmark::DoNotOptimize(reported);
    if (perKey > 2)
        state.SkipWithError("a keystroke restyled more than its own line");
    state.counters["per_key_ms"] = benchmark::Counter(double(state.iterations()) * 2,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(KeystrokeInLongPage)->Unit(benchmark::kMillisecond);

void ReaderLaysOutLongPage(benchmark::State& state)
{
    const QString page = blockBenchPage(2000);
    int shaped = 0;
    for (auto _ : state) {
        kestu::DocReaderArgs args;
        args.text = page;
        kestu::DocReader reader(args);
        benchmark::DoNotOptimize(reader.heightForWidth(800));
        shaped = reader.shapedBlocks();
    }
    // Only the first screen is shaped; the rest waits until it comes near view.
    state.counters["blocks_shaped"] = shaped;
}
BENCHMARK(ReaderLaysOutLongPage)->Unit(benchmark::kMillisecond);

void ReaderRepaintsUnchanged(benchmark::State& state)
{
    kestu::DocReaderArgs args;
    args.text = blockBenchPage(2000);
    kestu::DocReader reader(args);
    reader.resize(800, 900);
    QImage image(800, 900, QImage::Format_ARGB32_Premultiplied);
    reader.render(&image);
    const int parses = kestu::DocReader::parseCount();
    for (auto _ : state) {
        reader.setText(args.text);
        reader.render(&image);
    }
    state.counters["parses"] = kestu::DocReader::parseCount() - parses;
    if (kestu::DocReader::parseCount() != parses)
        state.SkipWithError("an unchanged text was parsed again");
}
BENCHMARK(ReaderRepaintsUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("KeystrokeInLongPage", "per_key_ms", 0.004),
        kestu::bench::timeUnder("ReaderLaysOutLongPage", 10),
        kestu::bench::counterUnder("ReaderRepaintsUnchanged", "parses", 0.5),
    });
    benchmark::Shutdown();
    return missed;
}
