// Selecting text across the message list: extending a drag selection over
// 300 laid-out rows (under 1 ms per pointer move), and copying 1,000 selected
// messages from the selection bar (under 5 ms).
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/message_rows.h"
#include "app/screens/chat/selection_bar.h"
#include "app/screens/chat/text_selection.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/temp_app_folder.h"

namespace {

using namespace kestu;

// Builds the same message for the same id. Ids divisible by 3 come from sender 101, the rest from
// 202, and each fifth text is long enough to wrap. Times rise with the id, 97 seconds apart.
ChatMessage selectionBenchMessage(std::uint64_t id)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(5);
    m.set_sender_id(id % 3 ? 202 : 101);
    m.set_sent_at(std::int64_t(1'700'000'000 + id * 97));
    m.set_text("A message of an ordinary length, number " + std::to_string(id) +
               (id % 5 ? "" : ", with a second sentence that wraps onto another line at a phone's width."));
    return m;
}

void extendAcrossThreeHundredRows(benchmark::State& state)
{
    std::vector<std::unique_ptr<ListRow>> rows;
    for (std::uint64_t id = 1; id <= 300; ++id) {
        MessageRowArgs args;
        args.message = selectionBenchMessage(id);
        // Has to agree with the sender rule in selectionBenchMessage: the ids divisible by 3, sent
        // by 101, are the own messages.
        args.mine = id % 3 == 0;
        rows.push_back(makeBubbleRow(args));
        // Laid out at a width of 420 before the clock starts, so the loop measures the selection
        // and not the first layout.
        rows.back()->measure(420);
    }
    // Position p shows row p; the highest reads first.
    MessageTextSelection selection({
        [](const RowKey& key) { return std::optional<int>(int(key.id)); },
        [](int position) { return RowKey{RowKey::message, std::uint64_t(position)}; },
        [&] { return int(rows.size()); },
        [&](int position) { return rows[std::size_t(position)].get(); },
    });
    // The anchor stays at position 299, character 4. Only the other end moves.
    selection.start({RowKey{RowKey::message, 299}, 4});
    int step = 0;
    // at goes 0, 1 and so on to 299 at step 299, then back down to 1 at step 597, and starts over.
    // It stays within the 300 rows, which the row lookup above relies on as it does no range
    // check. The first step spans the whole list, step 299 only the anchor's row.
    for (auto _ : state) {
        // The pointer sweeps down and back up over the whole list.
        const int at = 299 - std::abs((step++ % 598) - 299);
        selection.extendTo({RowKey{RowKey::message, std::uint64_t(at)}, 10});
        benchmark::DoNotOptimize(selection.selectedText.value().size());
    }
}
BENCHMARK(extendAcrossThreeHundredRows)->Unit(benchmark::kMicrosecond);

void copyThousandSelected(benchmark::State& state)
{
    std::vector<ChatMessage> selected;
    // Highest id first, so the newest message leads. The counter is unsigned: the loop ends when
    // it reaches 0, and a test for >= 0 would never fail.
    for (std::uint64_t id = 1000; id >= 1; --id)
        selected.push_back(selectionBenchMessage(id));
    for (auto _ : state)
        benchmark::DoNotOptimize(selectionCopyText(selected).size());
}
BENCHMARK(copyThousandSelected)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    benchmark::Initialize(&argc, argv);
    // Limits are in milliseconds, although both benchmarks print microseconds.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("extendAcrossThreeHundredRows", 1),
        kestu::bench::timeUnder("copyThousandSelected", 5),
    });
    benchmark::Shutdown();
    return missed;
}
