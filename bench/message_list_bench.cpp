// The chat's message list: grouping 10,000 messages into rows with the key
// table (under 2 ms), the first layout of a 1280×800 window with its margins
// (under 10 ms), scrolling one screen over warm rows with painting (under
// 4 ms), and laying out a 256,000-byte message once (under 50 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/secret_store.h"
#include "app/net/api.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/message_list.h"
#include "app/screens/chat/message_rows.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_app_folder.h"

namespace {

using namespace kestu;

// The messages, the chat and the cache entry written in main share this id; with another one the
// list would not be given the saved rows.
constexpr std::uint64_t kChat = 5;

// The result depends on the id alone, so each run works on the same messages.
ChatMessage messageOf(std::uint64_t id)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(kChat);
    // Ids divisible by 3 come from 101, the user main signs in as, and the rest from 202, so the
    // list has both own and others' messages.
    m.set_sender_id(id % 3 ? 202 : 101);
    m.set_sent_at(std::int64_t(1'700'000'000 + id * 97));
    // The first three ids of each forty share a group id: 40, 41 and 42 get "album:3:0:a1". As the
    // lists start at 1, the first group has just 1 and 2.
    if (id % 40 < 3)
        m.set_group_id("album:3:0:a" + std::to_string(id / 40));
    // Each fifth message is longer, so that row heights differ.
    m.set_text("A message of an ordinary length, number " + std::to_string(id) +
               (id % 5 ? "" : ", with a second sentence that wraps onto another line at a phone's width."));
    return m;
}

// Both ends are included, in rising order of id and time.
std::vector<ChatMessage> listOf(std::uint64_t first, std::uint64_t last)
{
    std::vector<ChatMessage> list;
    for (auto id = first; id <= last; ++id)
        list.push_back(messageOf(id));
    return list;
}

void groupTenThousandWithKeys(benchmark::State& state)
{
    // Made once outside the clock, and it must outlive the layouts, which are given its address.
    // Grouping the albums is part of the timed work.
    const auto list = listOf(1, 10'000);
    for (auto _ : state) {
        // Message 5001 lies in the middle of the list and inside an album, sharing the group id
        // ending in a125 with 5000 and 5002.
        RowLayout layout(&list, groupAlbums(list), {}, false);
        // The key table is built at the first question.
        const auto position = layout.positionOf(RowKey{RowKey::message, 5001});
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(groupTenThousandWithKeys)->Unit(benchmark::kMicrosecond);

Chat benchChat()
{
    Chat chat;
    chat.set_id(kChat);
    chat.set_kind("group");
    return chat;
}

// The controller is shared by the turns, while each turn makes, lays out and destroys a view of
// its own. The controller is disposed of only after the last view is gone.
void firstLayout(benchmark::State& state)
{
    ChatController controller(benchChat(), {});
    for (auto _ : state) {
        ChatMessagesView view(controller, 0);
        view.resize(1280, 800);
        view.layoutNow();
        // A list without rows would lay out very fast and meet the goal for nothing.
        if (view.laidOut().empty())
            state.SkipWithError("nothing laid out");
    }
    controller.dispose();
}
BENCHMARK(firstLayout)->Unit(benchmark::kMicrosecond);

void scrollOneScreenWarm(benchmark::State& state)
{
    ChatController controller(benchChat(), {});
    // Declared after the controller it refers to, so it is destroyed first.
    ChatMessagesView view(controller, 0);
    view.resize(1280, 800);
    view.layoutNow();
    QImage canvas(1280, 800, QImage::Format_ARGB32_Premultiplied);
    double offset = 0;
    const double screen = 800;
    // Warm every row of the loaded list.
    for (double at = 0; at <= view.scroll().maxExtent(); at += screen) {
        // The end is read again at each step, since laying out more rows may change the extent.
        view.scroll().jumpTo(at);
        view.layoutNow();
    }
    for (auto _ : state) {
        // Moves a screen down and starts again at the top when that would pass the end: with an
        // extent of 2000 the stops are 800, 1600, 0, 800.
        offset = offset + screen > view.scroll().maxExtent() ? 0 : offset + screen;
        view.scroll().jumpTo(offset);
        view.layoutNow();
        view.viewport()->render(&canvas);
    }
    controller.dispose();
}
BENCHMARK(scrollOneScreenWarm)->Unit(benchmark::kMicrosecond);

void layOutAHugeMessage(benchmark::State& state)
{
    MessageRowArgs args;
    args.message = messageOf(1);
    std::string text;
    while (text.size() < 256'000)
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
    // The loop overshoots by part of a sentence; this cuts to the exact size. The text is plain
    // ASCII, so the cut can't split a character.
    text.resize(256'000);
    args.message.set_text(text);
    for (auto _ : state) {
        // A new row each turn, so no layout is reused from the turn before; making the row is
        // timed too.
        auto row = makePlainMessageRow(args);
        benchmark::DoNotOptimize(row->measure(1260));
    }
}
BENCHMARK(layOutAHugeMessage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Read when the application is constructed, so it has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    tests::FakeServer server;
    server.serveTheClient();
    User me;
    me.set_id(101);
    me.set_username("bench");
    // Answers a resume with user 101, the sender of each third message, so those count as the
    // user's own.
    server.on(Envelope::kResumeRequest, [me](const Envelope&) {
        Envelope reply;
        *reply.mutable_resume_response()->mutable_user() = me;
        return std::optional<Envelope>(reply);
    });
    // Stored before the session is made and asked to resume.
    tests::await(secretStore().write(QStringLiteral("kestu.session.token"), QStringLiteral("bench")));
    setSession(std::make_unique<Session>());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    // The benchmarks need a signed-in user, so a failed resume ends the program rather than giving
    // figures for another state.
    if (!tests::await(session().tryResume()) || !session().user())
        qFatal("no session");
    // The window's rows come from the cache: the newest 60.
    chatCache().saveMessages(kChat, listOf(1, ChatCache::kMaxMessages));

    benchmark::Initialize(&argc, argv);
    // Limits are in milliseconds, even for the benchmarks that print microseconds. The result is
    // kept as the exit code until the teardown is done.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("groupTenThousandWithKeys", 2),
        kestu::bench::timeUnder("firstLayout", 10),
        kestu::bench::timeUnder("scrollOneScreenWarm", 4),
        kestu::bench::timeUnder("layOutAHugeMessage", 50),
    });
    benchmark::Shutdown();
    Outgoing::reset();
    // The session goes while the fake server and the application are still alive.
    setSession(nullptr);
    ServerConfig::reset();
    return missed;
}
