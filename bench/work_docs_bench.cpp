// The docs tab's page tree: built from 5,000 pages (children mapped once;
// goal under 3 ms), and a push applied to it (goal under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "app/protocol/workspace.h"
#include "kestu_workspace.pb.h"

namespace {

std::vector<kestu::WorkDoc> workDocsBenchPages(int count)
{
    std::vector<kestu::WorkDoc> pages;
    pages.reserve(std::size_t(count));
    for (int i = 1; i <= count; ++i) {
        kestu::WorkDoc page;
        page.set_id(std::uint64_t(i));
        // A mix of top pages, wide parents and deep chains.
        page.set_parent_id(i % 10 == 1 ? 0 : std::uint64_t(i % 3 == 0 ? i - 1 : (i / 10) * 10 + 1));
        page.set_created_at(1700000000 + i);
        page.set_updated_at(1700000000 + (i * 7919) % count);
        page.set_title("Page");
        pages.push_back(std::move(page));
    }
    std::stable_sort(pages.begin(), pages.end(), kestu::docsNewestFirst);
    return pages;
}

void BM_WorkDocsTree5000(benchmark::State& state)
{
    const auto pages = workDocsBenchPages(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::docTreeRows(pages, {}));
}
BENCHMARK(BM_WorkDocsTree5000)->Unit(benchmark::kMillisecond);

// A push: the item replaced, the list sorted again and the rows rebuilt.
void BM_WorkDocsPush5000(benchmark::State& state)
{
    auto pages = workDocsBenchPages(5000);
    std::int64_t stamp = 1800000000;
    for (auto _ : state) {
        kestu::WorkDoc pushed = pages[pages.size() / 2];
        pushed.set_updated_at(++stamp);
        std::erase_if(pages, [&](const kestu::WorkDoc& page) { return page.id() == pushed.id(); });
        pages.insert(pages.begin(), std::move(pushed));
        benchmark::DoNotOptimize(kestu::docTreeRows(pages, {}));
    }
}
BENCHMARK(BM_WorkDocsPush5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
