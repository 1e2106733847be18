// The thread sheet: a 2,000-reply answer merged with 500 replies that came
// live, and the rows laid out (goal: under 8 ms); the year wheel of the
// reminder picker opened and drawn once (about 8,000 items, only those in
// sight drawn; goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/screens/chat/reminder_form.h"
#include "app/screens/chat/thread_sheet.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// Times two pieces of chat interface on made-up data: merging two reply lists and laying out the
// result, and building and drawing a picker wheel. A reply depends on nothing but its id, so an id
// found in both lists stands for equal messages. Both cases build their widgets inside the timed
// loop, so construction counts towards the goals.
ChatMessage threadBenchReply(std::uint64_t id)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(5);
    m.set_sender_id(id % 3 == 0 ? 1 : 2);
    m.set_sent_at(1'700'000'000 + std::int64_t(id));
    m.set_reply_to(1);
    m.set_text(id % 4 == 0 ? "see you at the lake hut at half past eleven" : "ok");
    return m;
}

void BM_MergeAndLayOut(benchmark::State& state)
{
    std::vector<ChatMessage> answer;
    for (std::uint64_t id = 2; id < 2002; ++id)
        answer.push_back(threadBenchReply(id));
    std::vector<ChatMessage> live;
    // Ids 1800 to 2001 are in both lists, so 202 of the 500 live replies are duplicates and 298
    // are new.
    for (std::uint64_t id = 1800; id < 2300; ++id)
        live.push_back(threadBenchReply(id));
    const ChatMessage root = threadBenchReply(1);
    for (auto _ : state) {
        // The merge writes into its first argument, so each pass starts from a fresh copy;
        // otherwise later passes would merge an already merged list.
        std::vector<ChatMessage> replies = live;
        mergeThreadReplies(replies, answer);
        ThreadList list;
        list.resize(420, 800);
        list.setRows(root, replies, false, false, 1);
        benchmark::DoNotOptimize(list.layOut(420));
    }
}
BENCHMARK(BM_MergeAndLayOut)->Unit(benchmark::kMillisecond);

void BM_OpenYearWheel(benchmark::State& state)
{
    QImage canvas(200, kSchedulePickerOpen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // 10000 - 2026 gives 7974, the exact figure behind the rounded item count above.
        ReminderScheduleField year{ReminderSchedulePart::year, 2027, 2026, 10000 - 2026, 2,
                                   [](int v) { return QString::number(v); }, [](int) {}};
        ScheduleWheel wheel(year, [] {});
        wheel.resize(canvas.size());
        QPainter p(&canvas);
        wheel.render(&p);
    }
}
BENCHMARK(BM_OpenYearWheel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller has chosen, and must run before QApplication reads the variable.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_MergeAndLayOut", 8),
        kestu::bench::timeUnder("BM_OpenYearWheel", 5),
    });
    benchmark::Shutdown();
    return missed;
}
