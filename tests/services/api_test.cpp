/*
 * Drives an ApiService against fake servers and checks the connection under it: request ids,
 * timeouts, drops, back-off, heartbeats, sign-in and the move to a mirror host. Most tests install
 * their handlers, open the connection, send something and then check both ends. Time and traffic
 * move separately: timers fire when a test advances the fake clock, while messages need
 * `waitUntil`, `settles` or `waitForRequest` to get through. The tests therefore step to the last
 * millisecond before a limit and then over it. ServerConfig holds static state that outlives a
 * test, so the tests that change it directly reset it; the last ones check its addresses and
 * stored values without any service.
 */
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "kestu.pb.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::FakeClock;
using tests::FakeServer;
using tests::settles;
using tests::waitUntil;

// Carries no request id. `_request` assigns one when it sends, and the tests read it back on the
// server's side.
Envelope pingEnvelope()
{
    Envelope envelope;
    envelope.mutable_ping()->set_text("ping");
    return envelope;
}

// Also has no id of its own: `server.reply` pairs it with a held request, and the tests of stray
// replies set one by hand. The text can be changed so that two answers can be told apart.
Envelope pong(const char* text = "pong")
{
    Envelope envelope;
    envelope.mutable_pong()->set_text(text);
    return envelope;
}

using ApiTest = tests::ApiFixture;

TEST_F(ApiTest, RepliesArePairedByRequestIdAlsoOutOfOrder)
{
    std::vector<Envelope> held;
    // Returning `std::nullopt` means no answer. The requests are held so that the test can answer
    // them later, in an order of its choosing.
    server.on(Envelope::kPing, [&](const Envelope& request) {
        held.push_back(request);
        return std::nullopt;
    });
    open();
    auto first = api._request(pingEnvelope());
    auto second = api._request(pingEnvelope());
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    EXPECT_EQ(held[0].request_id(), 1u);
    EXPECT_EQ(held[1].request_id(), 2u);

    // The second request is answered first. If replies were matched by arrival, `first` would
    // finish here with the wrong text.
    server.reply(held[1], pong("second"));
    ASSERT_TRUE(settles(second));
    EXPECT_FALSE(first.isDone());
    server.reply(held[0], pong("first"));
    ASSERT_TRUE(settles(first));
    EXPECT_EQ(first.result().pong().text(), "first");
    EXPECT_EQ(second.result().pong().text(), "second");
}

TEST_F(ApiTest, OneWaySendsCarryNoRequestIdAndUseNoNumber)
{
    server.on(Envelope::kPing, [](const Envelope&) { return pong(); });
    open();
    auto first = api._request(pingEnvelope());
    Envelope presence;
    presence.mutable_presence_update()->set_foreground(true);
    api._send(presence);
    auto second = api._request(pingEnvelope());
    ASSERT_TRUE(settles(first) && settles(second));
    // The one-way message stands between two requests on purpose. Had it used a number, the second
    // request would carry 3 and not 2.
    const auto& received = server.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].request_id(), 1u);
    EXPECT_FALSE(received[1].has_request_id());
    EXPECT_EQ(received[2].request_id(), 2u);
}

TEST_F(ApiTest, NumberingGoesOnAcrossReconnectsAndWrapsPastWaitingIds)
{
    // Request 1 is left open for the whole test, so its number stays taken when the counter comes
    // round again.
    server.on(Envelope::kPing, [](const Envelope& request) {
        return request.request_id() == 1 ? std::nullopt : std::optional<Envelope>(pong());
    });
    open();
    auto waiting = api._request(pingEnvelope());  // id 1, never answered
    // This is the largest 32-bit number, so the next request has to wrap. The number 0 is not used
    // and 1 still has a waiting request, which leaves 2.
    api.setNextRequestIdForTests(4294967295u);
    auto last = api._request(pingEnvelope());
    auto wrapped = api._request(pingEnvelope());
    ASSERT_TRUE(settles(last) && settles(wrapped));
    EXPECT_EQ(server.received()[1].request_id(), 4294967295u);
    EXPECT_EQ(server.received()[2].request_id(), 2u);  // 0 and the waiting 1 skipped

    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    auto after = api._request(pingEnvelope());
    ASSERT_TRUE(settles(after));
    // The counter goes on from 2 to 3 over the new socket. Starting again at 1 on each connection
    // would fail here.
    EXPECT_EQ(server.received().back().request_id(), 3u);
}

TEST_F(ApiTest, NoReplyWithinTwentySecondsFailsAndALateReplyIsDropped)
{
    std::optional<Envelope> held;
    server.on(Envelope::kPing, [&](const Envelope& request) {
        held = request;
        return std::nullopt;
    });
    open();
    auto request = api._request(pingEnvelope());
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    // One millisecond short of the limit the request is still open; the next step completes it
    // without any traffic, since the timeout comes from the clock alone.
    clock.advance(19'999);
    EXPECT_FALSE(request.isDone());
    clock.advance(1);
    ASSERT_TRUE(request.isDone());
    EXPECT_EQ(failureOf(request), "no reply in 20s");

    server.reply(*held, pong());
    // The handler leaves this request unanswered too. It could be done only if the late reply to
    // request 1 were wrongly matched to it.
    auto next = api._request(pingEnvelope());
    // The first wait returns the old request with id 1, and the second then waits for the new one
    // to arrive.
    EXPECT_EQ(server.waitForRequest(Envelope::kPing)->request_id(), 1u);
    ASSERT_TRUE(server.waitForRequest(Envelope::kPing));
    EXPECT_FALSE(next.isDone());
    EXPECT_TRUE(api.transportUp());
}

TEST_F(ApiTest, ARefusalCarriesTheServersReason)
{
    server.refuse(Envelope::kPing, QStringLiteral("rate_limited"));
    open();
    auto request = api._request(pingEnvelope());
    ASSERT_TRUE(settles(request));
    // ConnectionLost has a catch of its own ahead of ApiException, so a refusal that is reported
    // as a transport failure fails the test in place of passing as a general error.
    try {
        request.result();
        FAIL() << "expected a refusal";
    } catch (const ConnectionLost&) {
        FAIL() << "a refusal is not a transport failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("rate_limited"));
    }

    // An error nobody waits for, and a reply nobody waits for, change nothing.
    Envelope stray;
    stray.mutable_error()->set_reason("stray");
    stray.set_request_id(77);
    server.send(stray);
    Envelope late = pong();
    late.set_request_id(78);
    server.send(late);
    // The third stray message has no request id at all, so the two ways of being unexpected are
    // both covered: an unknown id and none.
    server.push(pong());
    // The refusal has to go before the new handler is set. The ping that follows then shows that
    // the connection still works after the stray messages.
    server.clearHandlers();
    server.on(Envelope::kPing, [](const Envelope&) { return pong(); });
    auto after = api._request(pingEnvelope());
    ASSERT_TRUE(settles(after));
    EXPECT_EQ(failureOf(after), "");
}

TEST_F(ApiTest, WithoutASocketRequestsFailAtOnce)
{
    // The failure comes as an exception from the call itself and not through the returned future,
    // so a caller has to guard the call as well as the result.
    try {
        api._request(pingEnvelope());
        FAIL() << "expected not connected";
    } catch (const ConnectionLost& e) {
        EXPECT_EQ(e.message(), QStringLiteral("not connected"));
    }
    EXPECT_THROW(api._send(pingEnvelope()), ConnectionLost);
    // The failed request did not use up a number.
    EXPECT_EQ(api.nextRequestId(), 2u);
}

TEST_F(ApiTest, ADropFailsEveryWaitingRequestThenReconnects)
{
    server.on(Envelope::kPing, [](const Envelope&) { return std::nullopt; });
    open();
    // Several requests wait at once, because a drop must end all of them and not just the latest
    // or the first.
    std::vector<Future<Envelope>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(api._request(pingEnvelope()));
    // The drop has to come after all three have reached the server, so that they fail as waiting
    // requests and not as unsent ones.
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 3; }));
    server.dropConnections();
    for (auto& request : waiting) {
        ASSERT_TRUE(settles(request));
        EXPECT_EQ(failureOf(request), "connection closed");
    }
    EXPECT_EQ(api.socketState(), SocketState::reconnecting);
    EXPECT_FALSE(api.transportUp());
    // `nextDue` tells how long until the next timer fires, which here is the first step of the
    // back-off.
    EXPECT_EQ(clock.nextDue(), 500);
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    EXPECT_EQ(server.connectionCount(), 2);
}

// Every change of the connection leaves one "socket: " line: a drop and the
// way back can be read from the log.
TEST_F(ApiTest, TheLogTellsWhenTheConnectionDropsAndComesBack)
{
    // The capture starts before the connection is opened; created later, it would miss the
    // "connecting" line.
    tests::LogCapture log;
    server.on(Envelope::kPing, [](const Envelope&) { return pong(); });
    open();
    // An open transport does not yet count as connected. `markHealthy`, with the number of the
    // live socket, makes that last step, as a sign-in would.
    api.markHealthy(api.socketSerial());
    ASSERT_EQ(api.socketState(), SocketState::connected);
    EXPECT_EQ(log.count(QStringLiteral("socket: connecting to ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("socket: connected to ")), 1);

    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    EXPECT_EQ(log.count(QStringLiteral("socket: connection lost — reconnecting")), 1);
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    api.markHealthy(api.socketSerial());
    // Counts run over the whole test, so 2 means one line for the first connection and one for the
    // return.
    EXPECT_EQ(log.count(QStringLiteral("socket: connected to ")), 2);
    // The attempts in between are one state: no line each.
    EXPECT_EQ(log.count(QStringLiteral("socket: connecting to ")), 1);

    api.disconnect();
    EXPECT_EQ(log.count(QStringLiteral("socket: disconnected")), 1);
}

TEST_F(ApiTest, BackOffDoublesUpToEightSeconds)
{
    server.stop();
    api.connect();
    std::vector<std::int64_t> delays;
    // Each round waits for the attempt to fail, notes the delay until the next one and then
    // advances by exactly that, which starts the next attempt.
    for (int attempt = 0; attempt < 7; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); })) << attempt;
        const auto due = clock.nextDue();
        ASSERT_TRUE(due) << attempt;
        delays.push_back(*due);
        clock.advance(*due);
    }
    // The delay doubles from 500 up to 8,000 and stays there: 500, 1000, 2000, 4000, 8000. Seven
    // rounds are needed to see the upper limit hold twice more.
    EXPECT_EQ(delays, (std::vector<std::int64_t>{500, 1000, 2000, 4000, 8000, 8000, 8000}));

    // Once the server is back, the next attempt succeeds and the ladder resets.
    server.start();
    // The loop's last advance has already begun an attempt. The test waits for that one to end
    // before it starts the next, which finds the server running.
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    clock.advance(*clock.nextDue());
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    EXPECT_EQ(clock.nextDue(), 500);
}

TEST_F(ApiTest, HeartbeatFollowsForegroundAndAFailedBeatReplacesTheSocket)
{
    // Both handler and test use this flag by reference, so the server can stop answering in the
    // middle of the test without a new handler.
    bool answer = true;
    server.on(Envelope::kPing,
              [&](const Envelope&) { return answer ? std::optional<Envelope>(pong()) : std::nullopt; });
    open();
    clock.advance(25'000);
    ASSERT_TRUE(server.waitForRequest(Envelope::kPing));

    api.setForeground(false);
    const auto update = server.waitForRequest(Envelope::kPresenceUpdate);
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->presence_update().foreground());
    // The value false is also what an unset field reads as, so its presence is checked separately:
    // the server must be told of the background explicitly.
    EXPECT_TRUE(update->presence_update().has_foreground());
    // In the background the beat comes after 60 seconds and not after 25. At 59 seconds the count
    // is still the one ping from the foreground; the remaining second brings the second.
    clock.advance(59'000);
    FakeClock::settle();
    EXPECT_EQ(server.received(Envelope::kPing).size(), 1u);
    clock.advance(1'000);
    ASSERT_TRUE(server.waitForRequest(Envelope::kPing));

    answer = false;
    clock.advance(60'000);
    ASSERT_TRUE(server.waitForRequest(Envelope::kPing));
    // An unanswered beat gives up after 8 seconds, well before the 20 seconds of an ordinary
    // request. At 7,999 ms the socket is still in place, and the next millisecond gives it up.
    clock.advance(7'999);
    EXPECT_TRUE(api.hasSocket());
    EXPECT_EQ(server.connectionCount(), 1);
    clock.advance(1);
    EXPECT_EQ(api.socketState(), SocketState::reconnecting);
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2 && api.transportUp(); }));
}

TEST_F(ApiTest, PushesReachTheirStreamsInOrder)
{
    open();
    std::vector<std::uint64_t> users;
    auto presence = api.presenceUpdates.listen([&](const Presence& p) { users.push_back(p.user_id()); });
    QStringList apps;
    auto changes = api.appDataChanged.listen([&](const QString& app) { apps << app; });
    for (std::uint64_t id : {7, 8}) {
        Envelope push;
        push.mutable_presence()->set_user_id(id);
        server.push(push);
    }
    Envelope changed;
    changed.mutable_app_data_changed()->set_app("saved-tasks");
    server.push(changed);
    // Waiting for the last push is enough. If the order is kept, both presence messages have been
    // delivered by then, so no second wait is needed.
    ASSERT_TRUE(waitUntil([&] { return apps.size() == 1; }));
    EXPECT_EQ(users, (std::vector<std::uint64_t>{7, 8}));
    EXPECT_EQ(apps, QStringList{QStringLiteral("saved-tasks")});
}

TEST_F(ApiTest, AGarbageOrTextFrameChangesNothing)
{
    tests::LogCapture log;
    std::optional<Envelope> held;
    server.on(Envelope::kPing, [&](const Envelope& request) {
        held = request;
        return std::nullopt;
    });
    open();
    auto request = api._request(pingEnvelope());
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    // The lengths are passed explicitly because the bytes are not text. The second frame consists
    // of zero bytes, and without a length it would be taken for an empty string.
    server.sendRaw(QByteArray("\x0a\x05\x0a", 3));
    server.sendRaw(QByteArray("\x00\x00", 2));
    server.sendText(QStringLiteral("hello"));
    // Dropped frames leave no trace but their log lines, so the test waits for three of them
    // before it checks that nothing else changed.
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("socket: dropped")) == 3; }));
    EXPECT_TRUE(api.transportUp());
    EXPECT_FALSE(request.isDone());
    server.reply(*held, pong());
    ASSERT_TRUE(settles(request));
    EXPECT_EQ(failureOf(request), "");
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ApiTest, AfterDisconnectRequestsTimeOutAndNothingReconnects)
{
    server.on(Envelope::kPing, [](const Envelope&) { return std::nullopt; });
    open();
    auto request = api._request(pingEnvelope());
    ASSERT_TRUE(server.waitForRequest(Envelope::kPing));
    api.disconnect();
    EXPECT_EQ(api.socketState(), SocketState::disconnected);
    FakeClock::settle();
    // A deliberate disconnect does not fail waiting requests, unlike a lost connection, which ends
    // them with "connection closed". This one stays open until its own 20 seconds are over.
    EXPECT_FALSE(request.isDone());
    clock.advance(20'000);
    ASSERT_TRUE(request.isDone());
    EXPECT_EQ(failureOf(request), "no reply in 20s");
    // A minute is longer than any back-off step, so a reconnect that was still planned would have
    // happened by now.
    clock.advance(60'000);
    EXPECT_FALSE(api.hasSocket());
    EXPECT_EQ(server.connectionCount(), 1);

    api.reauthenticate(true);
    // Advancing by 0 runs what is already due without moving time on. The new connection therefore
    // starts without a back-off delay.
    clock.advance(0);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ApiTest, WaitingForTheConnection)
{
    open();
    // `open` brings up the transport but signs nobody in, so waiting for "connected" runs into its
    // limit. It then yields false and does not throw.
    auto notYet = tests::futureOf(api.awaitConnected(3'000));
    clock.advance(2'999);
    EXPECT_FALSE(notYet.isDone());
    clock.advance(1);
    ASSERT_TRUE(notYet.isDone());
    EXPECT_FALSE(notYet.result());

    auto healthy = tests::futureOf(api.awaitConnected());
    api.markHealthy(api.socketSerial());
    ASSERT_TRUE(settles(healthy));
    EXPECT_TRUE(healthy.result());
    EXPECT_EQ(api.socketState(), SocketState::connected);
    // The weaker condition is met already, so this wait ends without any step of the clock.
    auto already = tests::futureOf(api.awaitTransport());
    ASSERT_TRUE(settles(already));
    EXPECT_TRUE(already.result());
}

TEST_F(ApiTest, OnlyTheLiveSocketTheSignInCameOnBecomesHealthy)
{
    server.on(Envelope::kResumeRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_resume_response()->mutable_user()->set_id(7);
        return std::optional<Envelope>(reply);
    });
    open();
    auto resumed = tests::futureOf(kestu::api::resume(api, QStringLiteral("tok")));
    ASSERT_TRUE(settles(resumed));
    const auto first = resumed.result().socket;
    EXPECT_EQ(resumed.result().user.id(), 7u);
    EXPECT_EQ(resumed.result().token, QStringLiteral("tok"));
    // The number 0 stands for "no socket", as the check after the drop shows. A sign-in result
    // that carried 0 could not be used to mark a connection.
    ASSERT_NE(first, 0u) << "the reply names the socket it came on";
    EXPECT_EQ(first, api.socketSerial());
    api.markHealthy(first);
    ASSERT_EQ(api.socketState(), SocketState::connected);
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    api.markHealthy(first);  // a sign-in reply of the closed socket, handled late
    EXPECT_EQ(api.socketState(), SocketState::reconnecting) << "no socket: not connected";
    EXPECT_EQ(api.socketSerial(), 0u);

    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    EXPECT_NE(api.socketSerial(), first);
    // The number belongs to the closed socket, so it must not mark the new one as signed in.
    // Without that comparison, a late reply would report a connection on which nobody has signed
    // in.
    api.markHealthy(first);
    EXPECT_EQ(api.socketState(), SocketState::reconnecting) << "the new socket has not signed in";
    auto again = tests::futureOf(kestu::api::resume(api, QStringLiteral("tok")));
    ASSERT_TRUE(settles(again));
    EXPECT_EQ(again.result().socket, api.socketSerial());
    api.markHealthy(again.result().socket);
    EXPECT_EQ(api.socketState(), SocketState::connected);
}

TEST_F(ApiTest, BecomingHealthyInTheBackgroundSaysSo)
{
    server.on(Envelope::kPing, [](const Envelope&) { return pong(); });
    // Reports the app as being in the background before the connection is made. The service has to
    // ask for this itself, since the test does not call `setForeground`.
    api.lifecycleResumed = [] { return std::optional<bool>(false); };
    open();
    api.markHealthy(api.socketSerial());
    const auto update = server.waitForRequest(Envelope::kPresenceUpdate);
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->presence_update().foreground());
    EXPECT_FALSE(api.foreground());
    // A foreground beat would be due here and must not come. Another 35 seconds make up the 60 of
    // the background interval.
    clock.advance(25'000);
    FakeClock::settle();
    EXPECT_TRUE(server.received(Envelope::kPing).empty());
    clock.advance(35'000);
    EXPECT_TRUE(server.waitForRequest(Envelope::kPing));
}

TEST_F(ApiTest, TheSignInHookRunsAfterEveryReconnect)
{
    int hookRuns = 0;
    bool accept = false;
    // As the session's hook does, it answers once the socket is open.
    api.reauthHook = [&]() -> QCoro::Task<bool> {
        auto transport = api.awaitTransport();
        // The hook can be started before the new socket is open. It counts only after this wait,
        // so a higher `hookRuns` also means that the transport had come up.
        co_await transport;
        ++hookRuns;
        co_return accept;
    };
    open();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    clock.advance(500);
    // Refusing the sign-in closes the socket, which is why the condition asks for both: the hook
    // has run once and the socket is gone.
    ASSERT_TRUE(waitUntil([&] { return hookRuns == 1 && !api.hasSocket(); }));
    // Refused: the connection starts over; the handshake had completed, so
    // the back-off starts again at its first step.
    EXPECT_EQ(clock.nextDue(), 500);
    accept = true;
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return hookRuns == 2 && api.transportUp(); }));
    // The three are the first connection, the one that was refused and the one that was accepted.
    EXPECT_EQ(server.connectionCount(), 3);
}

// The provider's own hosts, so a mirror exists: both on loopback, on one port.
class MirrorTest : public ::testing::Test {
protected:
    // The static configuration is cleared first and then pointed at the two local servers. One
    // port serves both, because a change to the mirror replaces the host and keeps the port.
    void SetUp() override
    {
        ServerConfig::reset();
        ServerConfig::setSecure(false);
        ServerConfig::setServiceHosts(QStringLiteral("127.0.0.1"), QStringLiteral("second.invalid"),
                                      QStringLiteral("127.0.0.2"));
        ServerConfig::setPort(main.port());
        api.lifecycleResumed = [] { return std::optional<bool>(true); };
        // An unanswered beat replaces the socket. Both servers answer pings, since the tests step
        // through minutes in which beats come due.
        for (FakeServer* server : {&main, &mirror})
            server->on(Envelope::kPing, [](const Envelope&) { return pong(); });
    }
    void TearDown() override { ServerConfig::reset(); }

    // The order of the members matters. `mirror` takes its port from `main`, so `main` has to be
    // built first, and `api` comes last so that it is destroyed before the clock and the servers
    // it uses.
    FakeClock clock;
    tests::LogCapture log;
    FakeServer main;
    FakeServer mirror{QHostAddress(QStringLiteral("127.0.0.2")), main.port()};
    ApiService api;
};

TEST_F(MirrorTest, AnUnreachableMainHostMovesToTheMirrorAndBack)
{
    main.stallHandshakes();
    api.connect();
    // With a mirror to turn to, the first attempt on the main host is given 4 seconds. The failure
    // sets the static fallback flag, which the next attempt reads, and the usual first delay of
    // 500 ms still applies.
    clock.advance(3'999);
    EXPECT_TRUE(api.hasSocket());
    clock.advance(1);
    EXPECT_TRUE(log.contains(QStringLiteral("socket: handshake timed out after 4s on 127.0.0.1")));
    EXPECT_TRUE(log.contains(QStringLiteral("socket: handshake failed, retrying on 127.0.0.2")));
    EXPECT_TRUE(ServerConfig::useFallback());
    EXPECT_EQ(clock.nextDue(), 500);
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    EXPECT_EQ(mirror.connectionCount(), 1);
    api.markHealthy(api.socketSerial());

    // The main host answers its probe again: back to it.
    int probes = 0;
    main.start();
    // The first probe gets a 503 and the second a 200, so the test sees both outcomes: an answer
    // alone is not enough to move back, it has to be a successful one.
    main.onHttp("GET", "/privacy", [&](const tests::HttpRequest&) {
        ++probes;
        return tests::HttpResponse{probes == 1 ? 503 : 200, {}, "ok"};
    });
    // The probe runs every 300 seconds. After the failed one, the fallback must still be in use,
    // and `settle` lets the answer be handled before that is checked.
    clock.advance(300'000);
    ASSERT_TRUE(waitUntil([&] { return probes == 1; }));
    FakeClock::settle();
    EXPECT_TRUE(ServerConfig::useFallback());
    clock.advance(300'000);
    ASSERT_TRUE(waitUntil([&] { return !ServerConfig::useFallback(); }));
    // Going back closes the working connection to the mirror. The service then reconnects through
    // the normal back-off, now to the main host.
    ASSERT_TRUE(waitUntil([&] { return !api.hasSocket(); }));
    EXPECT_EQ(clock.nextDue(), 500);
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
    EXPECT_EQ(main.connectionCount(), 1);
}

TEST_F(MirrorTest, AttemptsAlternateAndOnlyTheFirstMainAttemptIsQuick)
{
    main.stallHandshakes();
    mirror.stallHandshakes();
    api.connect();
    ASSERT_TRUE(waitUntil([&] { return main.tcpConnections() == 1; }));
    clock.advance(4'000);
    EXPECT_EQ(clock.nextDue(), 500);
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return mirror.tcpConnections() == 1; }));
    // The mirror gets 10 seconds, and so does the second attempt on the main host below. The
    // delays between attempts keep doubling across both hosts: 500, 1,000, 2,000.
    clock.advance(9'999);
    EXPECT_TRUE(api.hasSocket());
    clock.advance(1);
    EXPECT_FALSE(api.hasSocket());
    EXPECT_EQ(clock.nextDue(), 1'000);
    clock.advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return main.tcpConnections() == 2; }));
    clock.advance(10'000);
    EXPECT_EQ(clock.nextDue(), 2'000);
    clock.advance(2'000);
    ASSERT_TRUE(waitUntil([&] { return mirror.tcpConnections() == 2; }));
    // Only the first two failures are logged.
    EXPECT_EQ(log.count(QStringLiteral("socket: handshake failed, retrying on")), 2);
    // Three handshakes have timed out by now, the third after another 10 seconds on the main host,
    // and it adds no line.
    EXPECT_EQ(log.count(QStringLiteral("socket: handshake timed out after")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("socket: handshake timed out after 10s on 127.0.0.2")));
}

TEST_F(ApiTest, WithoutAMirrorHandshakeFailuresKeepTheHostAndLogNothing)
{
    tests::LogCapture log;
    server.stallHandshakes();
    api.connect();
    // Without a mirror the first attempt also gets the full 10 seconds. Two attempts fit into
    // these steps: 10 seconds, the 500 ms delay and 10 seconds more, which matches the two TCP
    // connections counted below.
    clock.advance(10'000);
    clock.advance(500);
    clock.advance(10'000);
    EXPECT_EQ(ServerConfig::activeHost(), server.host());
    EXPECT_EQ(log.count(QStringLiteral("socket: handshake")), 0);
    EXPECT_EQ(server.tcpConnections(), 2);
}

TEST_F(ApiTest, TheInterfaceLanguageGoesOutOnceConnected)
{
    open();
    // The transport is open but not yet healthy, so the language is held back. `markHealthy` then
    // sends it without a second call from the test.
    api.syncLocale();
    FakeClock::settle();
    EXPECT_TRUE(server.received(Envelope::kUserLocale).empty());
    api.markHealthy(api.socketSerial());
    const auto locale = server.waitForRequest(Envelope::kUserLocale);
    ASSERT_TRUE(locale);
    EXPECT_EQ(locale->user_locale().language(), appStrings().localeName().toStdString());
    EXPECT_FALSE(locale->has_request_id());
}

TEST(ServerConfigTest, Addresses)
{
    ServerConfig::reset();
    ServerConfig::setServiceHosts(QStringLiteral("chat.one.test"), QStringLiteral("chat.two.test"),
                                  QStringLiteral("mirror.one.test"));
    EXPECT_EQ(ServerConfig::wsUrl(), QStringLiteral("wss://chat.one.test/ws"));
    EXPECT_EQ(ServerConfig::httpBase(), QStringLiteral("https://chat.one.test"));
    EXPECT_EQ(ServerConfig::fallbackHost(), QStringLiteral("mirror.one.test"));

    // The second service name also has the mirror, and the comparison ignores case. The host
    // itself keeps the spelling it was given.
    ServerConfig::setHost(QStringLiteral("Chat.Two.TEST"));
    EXPECT_EQ(ServerConfig::fallbackHost(), QStringLiteral("mirror.one.test"));
    EXPECT_EQ(ServerConfig::activeHost(), QStringLiteral("Chat.Two.TEST"));
    ServerConfig::setUseFallback(true);
    EXPECT_EQ(ServerConfig::activeHost(), QStringLiteral("mirror.one.test"));
    // The main address does not follow the fallback flag, so the main host can still be reached
    // while the mirror is in use.
    EXPECT_EQ(ServerConfig::mainHttpBase(), QStringLiteral("https://Chat.Two.TEST"));

    ServerConfig::setHost(QStringLiteral("example.org"));
    // A host outside the service has no mirror. The flag is still true at this point, yet the
    // active host stays as set, because there is nothing to fall back to.
    EXPECT_EQ(ServerConfig::fallbackHost(), std::nullopt);
    EXPECT_EQ(ServerConfig::activeHost(), QStringLiteral("example.org"));
    ServerConfig::setUseFallback(false);

    // Only 443, the default port of wss, is left out of the address. Port 80 has to be written,
    // since leaving it out would mean 443.
    const std::pair<int, const char*> ports[] = {
        {443, "wss://example.org/ws"}, {80, "wss://example.org:80/ws"}, {8443, "wss://example.org:8443/ws"}};
    for (const auto& [port, url] : ports) {
        ServerConfig::setPort(port);
        EXPECT_EQ(ServerConfig::wsUrl(), QLatin1String(url)) << port;
    }

    // Both the mirror and the host set above count as own, whatever their case. The whole name has
    // to match: a longer name that merely begins with an own host does not.
    EXPECT_TRUE(ServerConfig::isOwnHost(QStringLiteral("MIRROR.one.test")));
    EXPECT_TRUE(ServerConfig::isOwnHost(QStringLiteral("Example.ORG")));
    EXPECT_FALSE(ServerConfig::isOwnHost(QStringLiteral("example.org.evil.test")));
    ServerConfig::reset();
}

TEST(ServerConfigTest, HostAndPortChecks)
{
    // A host is placed into addresses, so it must be a bare name or number. A path, user part,
    // port, query, fragment, space or line break would change the meaning of the address around
    // it.
    const std::pair<const char*, bool> hosts[] = {
        {"chat.example.org", true}, {"Chat.Example.ORG", true}, {"127.0.0.1", true},  {"", false},
        {"evil.test/x", false},     {"user@evil.test", false},  {"host:8080", false}, {"a b", false},
        {"evil.test#", false},      {"evil.test?x", false},     {"a\\b", false},      {"bad\nhost", false},
    };
    for (const auto& [host, ok] : hosts)
        EXPECT_EQ(ServerConfig::isValidHost(QString::fromLatin1(host)), ok) << host;
    // Valid ports run from 1 to 65535, so 0 and 65536 are the nearest values outside. The last
    // one, 2 to the power of 40, does not fit into 32 bits and must not be cut down before the
    // check.
    for (long long port : {0LL, -1LL, 65536LL, 1LL << 40})
        EXPECT_FALSE(ServerConfig::isValidPort(port)) << port;
    for (long long port : {1LL, 443LL, 65535LL})
        EXPECT_TRUE(ServerConfig::isValidPort(port)) << port;
}

TEST(ServerConfigTest, StoredHostAndPort)
{
    tests::TempAppFolder folder;
    tests::LogCapture log;
    // An empty optional means that the key is not stored at all. This differs from a stored empty
    // string, which is an invalid host and leaves a log line.
    struct Case {
        std::optional<const char*> host;
        std::optional<qint64> port;
        const char* expectedHost;  // nullptr: the main host
        int expectedPort;
        bool logged;
    };
    // Host and port are judged separately: a port of 70000 falls back to 443 while the good host
    // beside it is kept. Missing values give the defaults silently; values that were rejected are
    // logged.
    const Case cases[] = {
        {std::nullopt, std::nullopt, nullptr, 443, false},
        {"Chat.Example.ORG", 8443, "Chat.Example.ORG", 8443, false},
        {"chat.example.org", 443, "chat.example.org", 443, false},
        {"evil.test/path", std::nullopt, nullptr, 443, true},
        {"user@evil.test", 443, nullptr, 443, true},
        {"", std::nullopt, nullptr, 443, true},
        {"chat.example.org", 0, "chat.example.org", 443, true},
        {"chat.example.org", 70000, "chat.example.org", 443, true},
    };
    for (const auto& c : cases) {
        // Both the static configuration and the stored keys are cleared for each case, since
        // either would carry values over from the one before.
        ServerConfig::reset();
        prefs().remove(QLatin1String(ServerConfigStore::hostKey));
        prefs().remove(QLatin1String(ServerConfigStore::portKey));
        if (c.host)
            prefs().setString(QLatin1String(ServerConfigStore::hostKey), QString::fromLatin1(*c.host));
        if (c.port)
            prefs().setInt(QLatin1String(ServerConfigStore::portKey), *c.port);
        // The capture runs over all cases, so the count is taken before loading and compared
        // afterwards.
        const int before = log.count(QStringLiteral("config: "));
        ServerConfigStore::load();
        const QString host = c.expectedHost ? QString::fromLatin1(c.expectedHost) : ServerConfig::mainHost();
        EXPECT_EQ(ServerConfig::host(), host) << c.host.value_or("-");
        EXPECT_EQ(ServerConfig::port(), c.expectedPort) << c.port.value_or(-1);
        EXPECT_EQ(log.count(QStringLiteral("config: ")) > before, c.logged) << c.host.value_or("-");
    }
    // A port stored as text is not a port: the default applies.
    prefs().setString(QLatin1String(ServerConfigStore::portKey), QStringLiteral("8080"));
    // The host of the last case is still stored; only the port is looked at here.
    ServerConfigStore::load();
    EXPECT_EQ(ServerConfig::port(), 443);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu
