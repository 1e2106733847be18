// Opening a chat whose cache holds its newest 60 messages (what the user
// waits for before the conversation shows), and merging a newest page of 60
// into a long list that older pages have grown. Both must stay well under
// one frame (16 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/prefs.h"
#include "app/core/secret_store.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "bench/goals.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace kestu;

// Times building a ChatController over a filled cache, and running mergeNewestPage on a long list.
// Both benches make their messages with listOf, so ids, senders and times follow one pattern.
// Before they run, main needs a signed-in session: it sets up a temporary app folder and a fake
// server, stores a token, resumes as user 101 and stops the program if that fails. The number
// runWithGoals returns becomes the exit code.
constexpr std::uint64_t kChat = 5;

// Odd ids come from 101, the signed-in user, even ones from 202. Time grows by one second per id,
// so id order is also time order: id 60 is sent by 202 at 1,700,000,060.
ChatMessage messageOf(std::uint64_t id)
{
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(kChat);
    m.set_sender_id(id % 2 ? 101 : 202);
    m.set_sent_at(std::int64_t(1'700'000'000 + id));
    m.set_text("A message of an ordinary length, number " + std::to_string(id));
    return m;
}

std::vector<ChatMessage> listOf(std::uint64_t first, std::uint64_t last)
{
    std::vector<ChatMessage> list;
    // Both ends count, so 9,961 to 10,020 reserves 60. The subtraction is unsigned: a first well
    // above last would ask for a huge reserve.
    list.reserve(last - first + 1);
    for (auto id = first; id <= last; ++id)
        list.push_back(messageOf(id));
    return list;
}

void openChatFromCache(benchmark::State& state)
{
    chatCache().saveMessages(kChat, listOf(1, ChatCache::kMaxMessages));
    Chat chat;
    chat.set_id(kChat);
    chat.set_kind("group");
    std::vector<User> members(2);
    members[0].set_id(101);
    members[1].set_id(202);
    for (auto _ : state) {
        ChatController controller(chat, members);
        // The messages must be there straight after construction, with no turn of the event loop;
        // otherwise the run is reported as an error.
        if (controller.loading() || controller.messages().size() != std::size_t(ChatCache::kMaxMessages))
            state.SkipWithError("the cache did not show at once");
        benchmark::DoNotOptimize(controller.messages().data());
        state.PauseTiming();
        controller.dispose();
        state.ResumeTiming();
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(openChatFromCache)->Unit(benchmark::kMicrosecond);

void mergeNewestPageInto10k(benchmark::State& state)
{
    const auto current = listOf(1, 10'000);
    const auto page = listOf(9'961, 10'020);  // overlaps the newest 40
    for (auto _ : state) {
        auto merged = mergeNewestPage(current, page, {});
        // Of the page's 60 messages 40 are in the list already, so 20 are added: 10,000 + 20 =
        // 10,020. Another size means that messages were lost or doubled.
        if (!merged || merged->size() != 10'020)
            state.SkipWithError("wrong merge");
        benchmark::DoNotOptimize(merged->data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(mergeNewestPageInto10k)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("openChatFromCache", 16),
        kestu::bench::timeUnder("mergeNewestPageInto10k", 16),
    });
    benchmark::Shutdown();
    // Outgoing is reset while the session still exists; the fake server and the folder outlive
    // both, as they go at the end of main.
    Outgoing::reset();
    setSession(nullptr);
    ServerConfig::reset();
    return missed;
}
