// The in-chat search: highlighting a page of 30 hits of 4,096 characters
// with a three-word query (goal: under 1 ms for the page), and a media grid
// of 3,000 items laid out and its first screen painted (no picture is made
// for tiles off screen; the tests count the loads).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/screens/chat/history_media.h"
#include "app/screens/chat/history_search.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// The same seed gives the same text. As 7 and 15 share no factor, the index visits all 15 words
// before repeating: seed 0 starts with words 3, 10 and 2.
QString historyBenchText(int seed)
{
    static const char* const words[] = {"walk", "lake", "Red", "carpet", "ridge", "the", "café", "cars", "start",
                                        "summit", "fog", "hut", "over", "and", "trail"};
    QString text;
    // The loop can overshoot to 4,102 characters (4,095, a six-letter word and a separator), so
    // the text never reallocates.
    text.reserve(4200);
    int i = seed;
    while (text.size() < 4096) {
        text += QString::fromUtf8(words[(i * 7 + 3) % int(std::size(words))]);
        text += i % 11 == 0 ? u'\n' : u' ';
        ++i;
    }
    text.truncate(4096);
    return text;
}

// The page is built once outside the loop; splitting the query is timed along with the
// highlighting.
void BM_HighlightPage(benchmark::State& state)
{
    std::vector<QString> page;
    for (int i = 0; i < 30; ++i)
        page.push_back(historyBenchText(i));
    for (auto _ : state) {
        const QStringList words = historySearchWords(QStringLiteral("red car lake"));
        std::size_t pieces = 0;
        for (const QString& text : page)
            pieces += historySearchSpans(text, words).size();
        benchmark::DoNotOptimize(pieces);
    }
}
// Reported in microseconds, while the goal is in milliseconds; runWithGoals converts, so 800 µs is
// checked as 0.8.
BENCHMARK(BM_HighlightPage)->Unit(benchmark::kMicrosecond);

void BM_GridOfThreeThousand(benchmark::State& state)
{
    std::vector<ChatMessage> items;
    // The id is unsigned, so the loop must stop at 1: a test for >= 0 would never fail. Every
    // ninth item is a video, 333 in all.
    for (std::uint64_t id = 3000; id >= 1; --id) {
        ChatMessage m;
        m.set_id(id);
        m.mutable_attachment()->set_id(10'000 + id);
        m.mutable_attachment()->set_mime_type(id % 9 == 0 ? "video/mp4" : "image/jpeg");
        m.mutable_attachment()->set_size(4096);
        items.push_back(m);
    }
    QImage canvas(400, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new list per iteration puts building and layout into the figure, not just painting.
        HistoryMediaList list;
        list.resize(400, 720);
        list.setItems(items, MediaTab::media, HistoryMedia::Footer::none, [](int) {}, [] {});
        QPainter p(&canvas);
        list.render(&p, QPoint(), QRegion(0, 0, 400, 720));
        benchmark::DoNotOptimize(list.imageCount());
    }
}
BENCHMARK(BM_GridOfThreeThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The grid has no goal, so its time is only printed.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_HighlightPage", 1),
    });
    benchmark::Shutdown();
    return missed;
}
