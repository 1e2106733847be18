// Message bubbles: a page of 60 mixed messages laid out at 1280 px (goal:
// under 4 ms; also printed with every text seen for the first time, nothing
// parsed or laid out before), the same page laid out again at another width (goal: under
// 3 ms, and no text parsed again), and a screen of bubbles painted offscreen
// once the glyph caches are warm (goal: under 6 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/screens/chat/message_bubble.h"
#include "app/spaces/linked_text.h"
#include "app/theme/theme.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

std::vector<ChatMessage> page()
{
    const char* texts[] = {
        "ok",
        "see you tomorrow then, the room is booked from nine",
        "look at **this**: https://example.org/docs/page?id=42 (details inside)",
        "~~old plan~~ new plan is in [the doc](https://docs.example.org/plan), @maria please check",
        "||spoiler|| the ending is *great*",
        "run `make test` and then see https://ci.example.org/job/17/console",
        "😂",
        "Привет! Как дела? Давно не виделись, надо встретиться на выходных",
        "I think we should move the meeting to Thursday, the room is taken on Wednesday and half the team is away",
        "🎉🎉🎉",
    };
    std::vector<ChatMessage> out;
    for (int i = 0; i < 60; ++i) {
        ChatMessage m;
        m.set_id(std::uint64_t(1000 + i));
        m.set_chat_id(5);
        m.set_sender_id(i % 3 == 0 ? 1 : 2);
        m.set_sent_at(1'700'000'000 + i * 40);
        m.set_text(texts[i % 10]);
        if (i % 7 == 3) {
            Reaction* r = m.add_reactions();
            r->set_emoji("👍");
            r->set_count(3);
        }
        if (i % 11 == 5)
            m.set_reply_to(1000 + i - 2);
        if (i % 13 == 6) {
            m.mutable_call()->set_duration_s(125);
        }
        if (i % 17 == 8) {
            m.add_buttons("Yes");
            m.add_buttons("No");
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::unique_ptr<MessageBubble>> rows(const std::vector<ChatMessage>& messages)
{
    std::vector<std::unique_ptr<MessageBubble>> out;
    for (const ChatMessage& m : messages) {
        BubbleArgs args;
        args.message = m;
        args.mine = m.sender_id() == 1;
        args.read = true;
        args.notPersonal = true;
        out.push_back(std::make_unique<MessageBubble>(std::move(args)));
    }
    return out;
}

// Making the rows and laying them out at 1280 px, as opening a chat does.
void layOutPage(const std::vector<ChatMessage>& messages)
{
    auto all = rows(messages);
    int height = 0;
    for (auto& row : all)
        height += row->measure(1280);
    benchmark::DoNotOptimize(height);
}

void BM_PageLayout(benchmark::State& state)
{
    const auto messages = page();
    for (auto _ : state)
        layOutPage(messages);
}
BENCHMARK(BM_PageLayout)->Unit(benchmark::kMillisecond);

// The same page with texts never seen before: parsed and laid out anew, only
// the texts that repeat within the page sharing their lines.
void BM_PageLayoutFirstSight(benchmark::State& state)
{
    const auto messages = page();
    for (auto _ : state) {
        state.PauseTiming();
        LinkedText::clearParseCache();
        LinkedText::clearAlikeCache();
        state.ResumeTiming();
        layOutPage(messages);
    }
}
BENCHMARK(BM_PageLayoutFirstSight)->Unit(benchmark::kMillisecond);

// The window changes width: the same rows laid out again, nothing parsed.
void BM_WidthChange(benchmark::State& state)
{
    auto all = rows(page());
    for (auto& row : all)
        row->measure(1280);
    int width = 1000;
    const int parsesBefore = LinkedText::parseCount();
    for (auto _ : state) {
        width = width == 1000 ? 1001 : 1000;
        int height = 0;
        for (auto& row : all)
            height += row->measure(width);
        benchmark::DoNotOptimize(height);
    }
    state.counters["parses"] = LinkedText::parseCount() - parsesBefore;
}
BENCHMARK(BM_WidthChange)->Unit(benchmark::kMillisecond);

// One screen (1280 x 900) of bubbles painted offscreen, glyph caches warm.
void BM_PaintScreen(benchmark::State& state)
{
    auto all = rows(page());
    QImage canvas(1280, 900, QImage::Format_ARGB32_Premultiplied);
    const KestuSkin& skin = skinNotifier().value();
    auto paint = [&] {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(canvas.rect(), skin.main);
        int y = 0;
        for (auto& row : all) {
            const int h = row->measure(1280);
            if (y > canvas.height())
                break;
            row->paint(p, QRect(0, y, 1280, h), skin);
            y += h;
        }
    };
    paint();
    for (auto _ : state)
        paint();
}
BENCHMARK(BM_PaintScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_PageLayout", 4),
        kestu::bench::timeUnder("BM_WidthChange", 3),
        kestu::bench::counterUnder("BM_WidthChange", "parses", 0.5),
        kestu::bench::timeUnder("BM_PaintScreen", 6),
    });
    benchmark::Shutdown();
    return missed;
}
