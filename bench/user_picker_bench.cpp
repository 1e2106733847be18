// The people picker over a pool of 10,000: filtering for a typed text, and
// the picker's own path for the empty text (everyone but the excluded, self
// first; entries and rows made for the rows in view and a screen around
// them), each under 2 ms.
#include <benchmark/benchmark.h>

#include <set>

#include <QtWidgets/QApplication>

#include "app/screens/activity/user_picker.h"
#include "bench/goals.h"
#include "kestu.pb.h"

namespace {

using namespace kestu;

constexpr int kPickerPool = 10'000;

std::vector<User> pickerBenchPool()
{
    const char* first[] = {"Anna", "Ben", "Cleo", "Dana", "Eve", "Finn", "Gus", "Hana", "Ivo", "Jana"};
    const char* last[] = {"Stone", "Petrov", "Scully", "Moreau", "Okafor", "Lind", "Varga", "Ito"};
    std::vector<User> pool;
    pool.reserve(kPickerPool);
    for (int i = 0; i < kPickerPool; ++i) {
        User user;
        user.set_id(1000 + i);
        user.set_name(std::string(first[i % 10]) + " " + last[(i / 10) % 8] + " " + std::to_string(i));
        user.set_username("user_" + std::to_string(i));
        user.set_avatar_id(i % 7 == 0 ? 0 : 5000 + i);
        pool.push_back(std::move(user));
    }
    return pool;
}

std::set<std::uint64_t> pickerBenchExcluded()
{
    std::set<std::uint64_t> out;
    for (int i = 0; i < 200; ++i)
        out.insert(1000 + i * 37);
    return out;
}

void BM_FilterTyped(benchmark::State& state)
{
    const PeoplePool pool(pickerBenchPool());
    const auto excluded = pickerBenchExcluded();
    const QString query = QStringLiteral("petrov 1");
    for (auto _ : state) {
        auto kept = pool.filter(query, excluded, 1000 + 4321);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_FilterTyped)->Unit(benchmark::kMillisecond);

void BM_FilterEmptyAndOffer(benchmark::State& state)
{
    // As the role screen shows it: a list 220 high.
    UserPicker picker(pickerBenchPool(), [](const SearchResult&) {}, {}, std::nullopt, 220);
    picker.resize(420, 300);
    picker.show();
    QApplication::processEvents();
    const auto excluded = pickerBenchExcluded();
    for (auto _ : state) {
        // An owner's new exclusions filter the empty text again at once.
        picker.setExcluded(excluded);
        benchmark::DoNotOptimize(picker.rows().size());
    }
    if (picker.results().size() != kPickerPool - excluded.size())
        state.SkipWithError("not everyone but the excluded was offered");
}
BENCHMARK(BM_FilterEmptyAndOffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("BM_FilterTyped", 2),
        kestu::bench::timeUnder("BM_FilterEmptyAndOffer", 2),
    });
}
