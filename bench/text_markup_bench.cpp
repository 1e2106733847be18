// Chat text through the markup: inline marks and link detection over typical
// messages. A chat page holds 60 messages and must parse well under 1 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "app/spaces/markdown_lite.h"
#include "app/text/linkify.h"
#include "bench/goals.h"

namespace {

using kestu::linkify;
using kestu::parseMarkdownInline;

// 10,000 messages of everyday chat; one in ten carries a link and marks.
const QStringList& chatMessages()
{
    static const QStringList messages = [] {
        const QStringList plain = {
            "ok",
            "see you tomorrow then",
            "Привет! Как дела?",
            "I think we should move the meeting to Thursday, the room is taken on Wednesday",
            "haha 😂",
            "can you send me the file again? it did not open on my phone",
            "Да, согласен, давай так и сделаем",
            "thanks!",
            "the build is green again, I fixed the flaky test in the parser",
            "where are you? we are already at the entrance",
            "Отлично, спасибо за помощь 🙏",
            "snake_case_name and a*b stay as they are, 2 * 3 = 6",
        };
        const QStringList marked = {
            "look at **this**: https://example.org/docs/page?id=42 (details inside)",
            "~~old plan~~ new plan is in [the doc](https://docs.example.org/plan), @maria please check",
            "||spoiler|| the ending is *great*, trailer at www.youtube.com/watch?v=abc123.",
            "run `make test` and then see https://ci.example.org/job/17/console",
        };
        std::mt19937 random(7);
        QStringList out;
        out.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            if (i % 10 == 9)
                out.append(marked[random() % marked.size()]);
            else
                out.append(plain[random() % plain.size()]);
        }
        return out;
    }();
    return messages;
}

// Parses every message once per iteration; reports messages per second.
template <typename Parse>
void parseAll(benchmark::State& state, const QStringList& messages, Parse parse)
{
    for (auto _ : state) {
        for (const QString& message : messages)
            benchmark::DoNotOptimize(parse(message));
    }
    state.SetItemsProcessed(state.iterations() * messages.size());
    state.SetLabel("messages");
}

void BM_ParseMarkdownInline(benchmark::State& state)
{
    parseAll(state, chatMessages(), [](const QString& m) { return parseMarkdownInline(m); });
}
BENCHMARK(BM_ParseMarkdownInline)->Unit(benchmark::kMillisecond);

void BM_Linkify(benchmark::State& state)
{
    parseAll(state, chatMessages(), [](const QString& m) { return linkify(m); });
}
BENCHMARK(BM_Linkify)->Unit(benchmark::kMillisecond);

// One chat page: what a bubble list parses when a chat opens.
void BM_ChatPageOf60(benchmark::State& state)
{
    parseAll(state, chatMessages().mid(0, 60), [](const QString& m) { return parseMarkdownInline(m); });
}
BENCHMARK(BM_ChatPageOf60)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("BM_ChatPageOf60", 1),
    });
}
