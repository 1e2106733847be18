// The chat list with 5,000 chats: a pushed message (copy, move, noted
// order, folder filter) under 1 ms; repainting the visible rows of a
// 1280×800 window under 8 ms; a server list replacing the whole list and
// laying out and painting the first screen under 16 ms.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/core/secret_store.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_app_folder.h"

namespace {

using namespace kestu;

// Times a ChatListView and its model under three loads: single incoming messages, plain repaints
// and a full replacement of the list. The benches share the one view that benchView builds on
// first use, so changes made to the model by one are still there for the next. The view is never
// shown: painting goes straight into a QImage through render, without waiting for the event loop.
// main signs in as user 101 against a fake server before the first bench runs, and deletes the
// view before it takes the session down.
constexpr int kBenchChats = 5000;

std::vector<ChatSummary> benchChats()
{
    std::vector<ChatSummary> list;
    const char* kinds[] = {"group", "direct", "channel", "group", "community"};
    for (int i = 0; i < kBenchChats; ++i) {
        ChatSummary row;
        row.mutable_chat()->set_id(1000 + i);
        row.mutable_chat()->set_kind(kinds[i % 5]);
        row.mutable_chat()->set_title("Chat number " + std::to_string(i));
        for (int m = 0; m < 3; ++m) {
            User* user = row.add_members();
            // User 101, the one main signs in, is in every chat. The other two ids depend on the
            // row: chat 0 has 201 and 202, chat 49 has 200 and 201.
            user->set_id(m == 0 ? 101 : 200 + (i + m) % 50);
            user->set_name("Member " + std::to_string((i + m) % 50));
        }
        auto* read = row.add_reads();
        read->set_user_id(101);
        read->set_last_read_message_id(1);
        auto* last = row.mutable_last_message();
        last->set_id(100000 + i);
        last->set_chat_id(1000 + i);
        // The same formula as for the member with m = 1, so the sender is always one of the chat's
        // members.
        last->set_sender_id(200 + (i + 1) % 50);
        // Each chat is a minute older than the one before it, so the list is built newest first.
        // The first five are also pinned, with values that rise from 100 to 104.
        last->set_sent_at(1'700'000'000 - i * 60);
        last->set_text("The last thing said in chat " + std::to_string(i) + ", long enough to be cut at the edge");
        row.set_unread(i % 7);
        row.set_pinned_at(i < 5 ? 100 + i : 0);
        list.push_back(std::move(row));
    }
    return list;
}

ChatListView* benchView()
{
    // Built on the first call and kept. After main deletes it this pointer dangles, so benchView
    // must not be called again.
    static ChatListView* view = [] {
        auto* v = new ChatListView({}, [] { return std::optional<std::int64_t>(1002); }, nullptr, false);
        v->connected = [] { return true; };
        v->resize(1280, 800);
        v->model().showList(benchChats());
        v->refresh();
        return v;
    }();
    return view;
}

void pushedMessage(benchmark::State& state)
{
    ChatListView* view = benchView();
    ChatListModel& model = view->model();
    // Starts above the largest message id in the list, which is 104,999.
    std::uint64_t next = 900000;
    int target = 0;
    for (auto _ : state) {
        ChatMessage message;
        message.set_id(++next);
        // Walks through the chats numbered 2,500 to 4,499 (ids 3500 to 5499) and then starts over,
        // so the chat that gets the message lies deep in the list as built, not near its top.
        message.set_chat_id(1000 + 2500 + (target++ % 2000));
        message.set_sender_id(201);
        message.set_sent_at(1'800'000'000);
        message.set_text("news");
        model.onIncoming(message);
        // Asking for the visible chats after each message makes that result part of the measured
        // time.
        benchmark::DoNotOptimize(model.visible().size());
    }
}
BENCHMARK(pushedMessage)->Unit(benchmark::kMicrosecond);

void repaintVisibleRows(benchmark::State& state)
{
    ChatListView* view = benchView();
    QWidget* viewport = view->rows()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(repaintVisibleRows)->Unit(benchmark::kMicrosecond);

void serverLoadFirstScreen(benchmark::State& state)
{
    ChatListView* view = benchView();
    const auto list = benchChats();
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The list is built once, outside the loop; what is timed is handing it to the model and
        // painting the viewport.
        view->model().showList(list);
        image.fill(Qt::black);
        view->rows()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(serverLoadFirstScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    tests::FakeServer server;
    server.serveTheClient();
    User me;
    me.set_id(101);
    me.set_username("bench");
    server.on(Envelope::kResumeRequest, [me](const Envelope&) {
        Envelope reply;
        *reply.mutable_resume_response()->mutable_user() = me;
        return std::optional<Envelope>(reply);
    });
    tests::await(secretStore().write(QStringLiteral("kestu.session.token"), QStringLiteral("bench")));
    setSession(std::make_unique<Session>());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    if (!tests::await(session().tryResume()) || !session().user())
        qFatal("no session");

    benchmark::Initialize(&argc, argv);
    // Goals are in milliseconds, although the benches print microseconds.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("pushedMessage", 1),
        kestu::bench::timeUnder("repaintVisibleRows", 8),
        kestu::bench::timeUnder("serverLoadFirstScreen", 16),
    });
    benchmark::Shutdown();
    // A widget has to be deleted while QApplication lives, and this one goes before the session
    // too.
    delete benchView();
    setSession(nullptr);
    ServerConfig::reset();
    return missed;
}
