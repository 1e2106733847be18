// Bot definitions: decoding and encoding one of 50 commands with 8 buttons
// each (goal: under 0.5 ms each way), `commandFor` over it (goal: under
// 5 µs, the last command's word asked), and the local server answering a
// message to a built-in bot, from send to the bot's reply (goal: p99 under
// 20 ms over 300 messages).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include "app/core/async.h"
#include "app/net/api_chats.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/bot_definition.h"
#include "app/protocol/bot_templates.h"
#include "bench/goals.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::bench {
namespace {

// Fills a definition up to both limits, the largest case a bot may have. Each command has two
// trigger words, one of them Cyrillic, and an answer with an emoji, so the text holds characters
// of two to four bytes in UTF-8.
BotDefinition botBenchDefinition()
{
    BotDefinition definition;
    for (int i = 0; i < kBotMaxCommands; ++i) {
        BotCommand command({QStringLiteral("/command%1").arg(i), QStringLiteral("Слово %1").arg(i)},
                           QStringLiteral("Answer number %1 — with a little more text 🐾").arg(i));
        for (int b = 0; b < kBotMaxButtons; ++b)
            command.buttons << QStringLiteral("Button %1.%2").arg(i).arg(b);
        definition.commands.push_back(std::move(command));
    }
    definition.fallback = QStringLiteral("Pick one of the buttons.");
    return definition;
}

void BM_BotDecode(benchmark::State& state)
{
    // Encoded once outside the loop. The string has to outlive the rounds, as decode gets only a
    // view of it.
    const std::string text = botBenchDefinition().encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(BotDefinition::decode(std::string_view(text)));
    // The label is only printed; the limit that decides the exit code is the one in main.
    state.SetLabel("goal < 0.5 ms");
}
BENCHMARK(BM_BotDecode)->Unit(benchmark::kMicrosecond);

void BM_BotEncode(benchmark::State& state)
{
    const BotDefinition definition = botBenchDefinition();
    for (auto _ : state)
        benchmark::DoNotOptimize(definition.encode());
    state.SetLabel("goal < 0.5 ms");
}
BENCHMARK(BM_BotEncode)->Unit(benchmark::kMicrosecond);

void BM_BotCommandFor(benchmark::State& state)
{
    const BotDefinition definition = botBenchDefinition();
    // Stored as "Слово 49" but asked in lower case, so a match depends on ignoring case. It
    // belongs to the last of the 50 commands, which makes a search from the front go through all
    // of them.
    const QString asked = QStringLiteral("слово 49");
    for (auto _ : state)
        benchmark::DoNotOptimize(definition.commandFor(asked));
    state.SetLabel("goal < 5 us");
}
BENCHMARK(BM_BotCommandFor)->Unit(benchmark::kMicrosecond);

// Runs the event loop until done() holds or ms milliseconds have passed, and tells which. Client
// and server both live in this process, so blocking the thread instead would hold up the exchange.
bool botBenchSpin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        // WaitForMoreEvents sleeps until something happens. This empty timer guarantees a wake-up
        // after about 5 ms; otherwise a quiet loop would never get back to the deadline check.
        QTimer::singleShot(5, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Asked once more, so a result that came in with the very last events still counts.
    return done();
}

// Send to reply through the real client and the in-process local server.
int botBenchServerAnswers()
{
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = tests::startLocalServer(options);
    if (!server)
        return 1;
    // The order matters: the bot needs its owner's id, and the login below needs the account.
    const std::uint64_t owner =
        devserver::createAccount(*server, {QStringLiteral("amy"), QStringLiteral("amy@example.com"),
                                           QStringLiteral("secret-amy"), QStringLiteral("Amy"), true});
    const std::uint64_t bot = devserver::seedBot(*server, owner, QStringLiteral("bench_bot"), QStringLiteral("Bench"),
                                                 QString(), botBenchDefinition().encode());
    bool ready = false;
    std::uint64_t chatId = 0;
    // The closure is a named local, so its captures stay alive while the coroutine is suspended.
    // ready is set last; if the login or the chat fails it stays false, and the wait gives up
    // after 20 seconds.
    auto open = [&]() -> QCoro::Task<void> {
        co_await session().login(QStringLiteral("amy"), QStringLiteral("secret-amy"));
        const Chat chat = co_await api::openDirect(session().api(), bot);
        chatId = chat.id();
        ready = true;
    };
    runLogged(open(), QStringLiteral("bench open"));
    if (!botBenchSpin([&] { return ready; }, 20000))
        return 1;
    int answers = 0;
    QObject context;
    session().api().incomingMessages.listen(&context, [&](const ChatMessage& m) {
        // Only messages sent by the bot count, so no other incoming message can end a round.
        if (m.sender_id() == bot)
            ++answers;
    });
    constexpr int kRounds = 300;
    std::vector<double> ms;
    QElapsedTimer clock;
    for (int i = 0; i < kRounds; ++i) {
        // Read before sending, so the reply cannot slip in uncounted. The next message goes out
        // only after the reply to this one, which makes each value a single round trip and not
        // throughput.
        const int before = answers;
        clock.start();
        // The text is the caption of a command's fourth button. With 50 commands, round 50 starts
        // again at "Button 0.3".
        api::sendMessage(session().api(), chatId, QStringLiteral("Button %1.3").arg(i % kBotMaxCommands));
        if (!botBenchSpin([&] { return answers > before; }, 5000))
            return 1;
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    // Sorting makes the percentiles plain indexes. For 300 values p50 is index 150 and p99 is
    // index 300 * 99 / 100 = 297, the third slowest, so two outliers cannot miss the goal.
    std::sort(ms.begin(), ms.end());
    std::printf("bot answer, send to reply over %d messages: p50 %.2f ms, p99 %.2f ms (goal < 20 ms), max %.2f ms\n",
                kRounds, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    // The client session is dropped while the server still exists; the server goes when the
    // function returns.
    setSession(nullptr);
    ServerConfig::reset();
    return ms[ms.size() * 99 / 100] < 20 ? 0 : 1;
}

}  // namespace
}  // namespace kestu::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Set up before any benchmark or session runs, and kept until main returns.
    kestu::tests::TempAppFolder folder;
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_BotDecode", 0.5),
        kestu::bench::timeUnder("BM_BotEncode", 0.5),
        kestu::bench::timeUnder("BM_BotCommandFor", 0.005),
    });
    benchmark::Shutdown();
    // A bitwise or, not ||, so the server rounds run even when a goal was missed. The exit code is
    // 0 only if both parts succeeded.
    return missed | kestu::bench::botBenchServerAnswers();
}
