// The post screen's comments: threading 5,000 comments and measuring every
// row at a phone width (goal: under 16 ms together), and placing one answer
// in that list (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include "app/feed/post_screen.h"

namespace {

using namespace kestu;

std::vector<PostComment> commentsBenchList(std::uint64_t count)
{
    std::vector<PostComment> out;
    out.reserve(count);
    for (std::uint64_t id = 1; id <= count; ++id) {
        PostComment c;
        c.set_id(id);
        // Every fourth one answers a recent top-level comment; a few answer answers.
        c.set_reply_to(id % 4 == 0 ? id - id % 8 - 1 + (id % 8 == 0 ? 1 : 0) : id % 97 == 0 ? id - 4 : 0);
        if (c.reply_to() >= id)
            c.set_reply_to(0);
        c.mutable_author()->set_id(id % 13);
        c.mutable_author()->set_name("Walker " + std::to_string(id % 13));
        c.set_text(id % 3 == 0 ? "The ridge was clear all morning, we saw the lake from the top." : "Nice!");
        out.push_back(c);
    }
    return out;
}

void BM_ThreadAndMeasure(benchmark::State& state)
{
    const auto shown = commentsBenchList(5000);
    for (auto _ : state) {
        const auto threaded = threadComments(shown);
        int height = 0;
        PostCommentRow row(threaded.front());
        for (const auto& c : threaded) {
            row.setComment(c);
            height += row.heightForWidth(420);
        }
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_ThreadAndMeasure)->Unit(benchmark::kMillisecond);

void BM_InsertAnswer(benchmark::State& state)
{
    const auto threaded = threadComments(commentsBenchList(5000));
    PostComment answer;
    answer.set_id(90'000);
    answer.set_reply_to(threaded[threaded.size() / 2].reply_to() == 0 ? threaded[threaded.size() / 2].id() : 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto list = threaded;
        state.ResumeTiming();
        insertComment(list, answer);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_InsertAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
