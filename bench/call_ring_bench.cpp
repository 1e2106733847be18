// A one-to-one call through the local server in this process, each side on
// the real media engine with a tone for its microphone:
//   - the click to "Calling…" (goal: under 200 ms) and to the peer ringing
//     (goal: within a second, about a tenth of one on an idle machine);
//   - the answer to the caller's call starting (goal: within a second).
// The microphone opens after the offer and the answer, so neither waits for it.
#include <algorithm>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "bench/goals.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "platform/call_media.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace {

using namespace kestu;

// Signs two users in to a server in the same process and has one call the other five times,
// driving both CallControllers from the one Qt event loop. main creates the accounts and their
// direct chat first, builds a side for each user, and hands both to the benchmark through the
// globals below. Each round dials, waits for the ring, accepts, waits for the caller to become
// active and hangs up, adding up the delays that end as averaged counters for the goals.
struct CallRingSide {
    // The order of the members matters: they are destroyed in reverse, so the controller goes
    // before the client and the engine it was given by reference and by raw pointer.
    std::unique_ptr<platform::RtcEngine> engine;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<CallController> calls;
};

// Set by main before the benchmark runs; the two pointers own nothing, main keeps the sides.
std::uint64_t callRingChat = 0;
CallRingSide* callRingAmy = nullptr;
CallRingSide* callRingBen = nullptr;

// Signs in with the password main gave the account, so the account must exist by now. Returns null
// when the sign-in yields no client, and lets the RtcError of an engine that cannot be made pass
// on to main. hz gives each side a tone of its own.
std::unique_ptr<CallRingSide> callRingSide(const QString& name, std::uint64_t userId, int hz)
{
    auto side = std::make_unique<CallRingSide>();
    platform::RtcMediaSettings settings;
    settings.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz);
    settings.remoteAudioTap = [](const QString&, const float*, int) {};
    side->engine = platform::makeGstRtcEngine(settings);
    side->api = tests::signedInClient(name, QStringLiteral("secret-") + name);
    if (!side->api)
        return nullptr;
    CallEnvironment env;
    env.engine = side->engine.get();
    env.userId = [userId] { return std::optional<std::uint64_t>(userId); };
    side->calls = std::make_unique<CallController>(*side->api, env);
    return side;
}

// A finished call may rest in either state, so both count as ready for the next round.
bool callRingIdle(CallRingSide& side)
{
    const CallState state = side.calls->state();
    return state == CallState::idle || state == CallState::ended;
}

// The time reported for a round is the click to the ring alone; answering and hanging up are left
// out of it. A wait that runs out marks the run as failed and must also break, as SkipWithError
// does not leave the loop by itself.
void clickToRing(benchmark::State& run)
{
    CallController& amy = *callRingAmy->calls;
    CallController& ben = *callRingBen->calls;
    double toCalling = 0, toRing = 0, toActive = 0;
    for (auto _ : run) {
        QElapsedTimer clicked;
        clicked.start();
        // Kept rather than awaited: the dialling goes on while waitUntil watches the states, and
        // the end of the round checks that it is done.
        const Future<bool> dialling =
            futureOf(amy.dial(CallChat{callRingChat, QStringLiteral("direct"), QStringLiteral("ben")}));
        if (!tests::waitUntil([&] { return amy.state() == CallState::dialling; }, 10'000)) {
            run.SkipWithError("no \"Calling…\"");
            break;
        }
        toCalling += double(clicked.nsecsElapsed()) / 1e6;
        if (!tests::waitUntil([&] { return ben.state() == CallState::ringing; }, 30'000)) {
            run.SkipWithError("the peer never rang");
            break;
        }
        const double ring = double(clicked.nsecsElapsed()) / 1e6;
        toRing += ring;
        // Both delays count from the same click, so the ring includes the time to "Calling…". With
        // 20 ms and 90 ms, the round's time is 0.09, as the library takes seconds.
        run.SetIterationTime(ring / 1000);

        QElapsedTimer answered;
        answered.start();
        // The controller comes in as a parameter, not a capture: the lambda is gone at the end of
        // this statement, while its coroutine may still be suspended.
        const Future<bool> accepting = futureOf([](CallController& ben) -> QCoro::Task<bool> {
            co_await ben.accept();
            co_return true;
        }(ben));
        if (!tests::waitUntil([&] { return amy.state() == CallState::active; }, 30'000)) {
            run.SkipWithError("the answer never started the call");
            break;
        }
        toActive += double(answered.nsecsElapsed()) / 1e6;
        runLogged(amy.hangUp(), QStringLiteral("bench: hanging up"));
        // The next round may dial only once both coroutines have finished and both sides have let
        // go of the call.
        if (!tests::waitUntil([&] { return dialling.isDone() && accepting.isDone() && callRingIdle(*callRingAmy) &&
                                           callRingIdle(*callRingBen); },
                              30'000)) {
            run.SkipWithError("the call did not end");
            break;
        }
    }
    // At least 1, so that a run without a finished round does not divide by zero.
    const double n = double(std::max<benchmark::IterationCount>(run.iterations(), 1));
    run.counters["click_to_calling_ms"] = toCalling / n;
    run.counters["click_to_ring_ms"] = toRing / n;
    run.counters["answer_to_caller_active_ms"] = toActive / n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tests::TempAppFolder folder;
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = tests::startLocalServer(options);
    if (!server)
        return 1;
    std::uint64_t ids[2] = {};
    const char* names[2] = {"amy", "ben"};
    for (int i = 0; i < 2; ++i) {
        const QString user = QString::fromLatin1(names[i]);
        ids[i] = devserver::createAccount(*server, {user, user + QStringLiteral("@example.com"),
                                                    QStringLiteral("secret-") + user, user, true});
    }
    callRingChat = devserver::createChat(server->store(), QStringLiteral("direct"), QString(), ids[0], {ids[0], ids[1]});
    // A steady tone is what a noise suppressor takes away; the call is timed bare.
    appSettings().setNoiseSuppress(false);
    // Declared after the server, so that an early return takes the sides down while it still
    // exists.
    std::unique_ptr<CallRingSide> amy, ben;
    try {
        amy = callRingSide(QStringLiteral("amy"), ids[0], 440);
        ben = callRingSide(QStringLiteral("ben"), ids[1], 660);
    } catch (const platform::RtcError& error) {
        std::fprintf(stderr, "no media engine: %s\n", error.what());
        return 1;
    }
    if (!amy || !ben)
        return 1;
    callRingAmy = amy.get();
    callRingBen = ben.get();

    // Every round is a whole call, so the count is fixed at five instead of being left to the
    // library to choose.
    benchmark::RegisterBenchmark("CallRing/ClickToRingAndAnswerToActive", clickToRing)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterUnder("CallRing/ClickToRingAndAnswerToActive", "click_to_calling_ms", 200),
        kestu::bench::counterUnder("CallRing/ClickToRingAndAnswerToActive", "click_to_ring_ms", 1000),
        kestu::bench::counterUnder("CallRing/ClickToRingAndAnswerToActive", "answer_to_caller_active_ms", 1000),
    });
    benchmark::Shutdown();
    // Each side's calls go before its connection and its media engine.
    amy.reset();
    ben.reset();
    setSession(nullptr);
    return missed;
}
