// The story store as the screens use it: a refresh's tray of 500 authors and
// 30 own stories put in place (goal: under 1 ms), one chat-list pass of
// 2,000 ring look-ups (goal: under 200 µs, map look-ups only), the followed
// unseen authors listed for the saved row (goal: under 50 µs), and one
// author marked seen in that tray (goal: under 50 µs).
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include "app/stories/story_ring.h"
#include "app/stories/story_store.h"
#include "bench/goals.h"
#include "kestu.pb.h"

namespace {

using namespace kestu;

constexpr int storyBenchAuthors = 500;

std::vector<StoryAuthor> storyBenchTray()
{
    const std::int64_t now = storyNowMs() / 1000;
    std::vector<StoryAuthor> tray;
    tray.reserve(storyBenchAuthors);
    for (int i = 0; i < storyBenchAuthors; ++i) {
        StoryAuthor author;
        author.mutable_user()->set_id(std::uint64_t(1000 + i));
        author.mutable_user()->set_username("walker" + std::to_string(i));
        author.mutable_user()->set_name("Walker " + std::to_string(i));
        author.set_newest_at(now - 60 * (i % 1200));
        author.set_all_seen(i % 3 == 0);
        author.set_viewer_follows(i % 2 == 0);
        tray.push_back(std::move(author));
    }
    return tray;
}

std::vector<Story> storyBenchMine()
{
    const std::int64_t now = storyNowMs() / 1000;
    std::vector<Story> mine;
    for (int i = 0; i < 30; ++i) {
        Story story;
        story.set_id(std::uint64_t(90'000 + i));
        story.set_expires_at(now + 3600 + i);
        story.set_seen(i != 7);
        mine.push_back(std::move(story));
    }
    return mine;
}

void BM_ReplaceTray(benchmark::State& state)
{
    const auto tray = storyBenchTray();
    const auto mine = storyBenchMine();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = tray;
        state.ResumeTiming();
        stories().replaceTray(std::move(copy), mine);
        benchmark::DoNotOptimize(stories().tray().data());
    }
}
BENCHMARK(BM_ReplaceTray)->Unit(benchmark::kMicrosecond);

void BM_RingLookups(benchmark::State& state)
{
    stories().replaceTray(storyBenchTray(), storyBenchMine());
    for (auto _ : state) {
        int rings = 0;
        // Rows of a long chat list: a quarter of the peers have stories.
        for (std::uint64_t id = 0; id < 2000; ++id) {
            const std::uint64_t peer = id % 4 == 0 ? 1000 + id / 4 : 50'000 + id;
            rings += stories().hasUnseen(peer) ? 2 : stories().hasActive(peer) ? 1 : 0;
        }
        benchmark::DoNotOptimize(rings);
    }
}
BENCHMARK(BM_RingLookups)->Unit(benchmark::kMicrosecond);

void BM_UnseenFollowing(benchmark::State& state)
{
    stories().replaceTray(storyBenchTray(), storyBenchMine());
    for (auto _ : state) {
        auto ids = unseenFollowing(stories());
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BM_UnseenFollowing)->Unit(benchmark::kMicrosecond);

void BM_MarkAllSeen(benchmark::State& state)
{
    const auto tray = storyBenchTray();
    const auto mine = storyBenchMine();
    for (auto _ : state) {
        state.PauseTiming();
        stories().replaceTray(tray, mine);
        state.ResumeTiming();
        // An unseen author in the middle of the tray.
        stories().markAllSeen(1000 + 250 + 1);
    }
}
BENCHMARK(BM_MarkAllSeen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_ReplaceTray", 1),
        kestu::bench::timeUnder("BM_RingLookups", 0.2),
        kestu::bench::timeUnder("BM_UnseenFollowing", 0.05),
        kestu::bench::timeUnder("BM_MarkAllSeen", 0.05),
    });
    benchmark::Shutdown();
    stories().reset();
    return missed;
}
