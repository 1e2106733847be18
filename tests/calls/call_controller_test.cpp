// The call controller against the fake server, with a recording WebRTC client
// and the clock in the test's hands.
#include <gtest/gtest.h>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/calls/call_sound.h"
#include "app/calls/voice_cues.h"
#include "app/core/settings.h"
#include "app/playback/playback_gate.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/singletons.h"

namespace kestu::tests {
namespace {

// Call state, the parked call action, the hooks, the cues and the playback gate are reached
// through free functions, so they outlive one test's controller. This registers a reset for them,
// so that what one test leaves behind does not steer the next. The bool exists to run the
// registration at start-up, hence maybe_unused.
[[maybe_unused]] const bool callControllerResets = registerSingletonReset(ResetLayer::media, [] {
    resetCalls();
    pendingCallAction().reset();
    resetCallHooks();
    resetVoiceCues();
    resetPlaybackGate();
});

// The defaults of the message builders below. The tests use other ids (600 for a caller, 88, 99 or
// 12345 for a chat) wherever the difference matters.
constexpr std::uint64_t ctMe = 500;
constexpr std::uint64_t ctChat = 77;

// The SDP must be one the recording peer accepts as a remote description, so a throwaway peer
// writes it. That peer is built directly and not through the fixture's engine, so it does not
// become engine.last().
QString ctRemoteSdp(const char* kind)
{
    RecordingRtcPeer maker(nullptr, {}, 900);
    return maker.description(kind);
}

// Builds a first offer: neither recovering nor fresh is set. Tests of an ICE restart or of a
// take-over set those flags on the returned envelope themselves.
Envelope ctOffer(std::uint64_t callId, std::uint64_t from, std::uint64_t chat = ctChat, bool video = false)
{
    Envelope envelope;
    auto* offer = envelope.mutable_call_offer();
    offer->set_chat_id(chat);
    offer->set_call_id(callId);
    offer->set_media(video ? CALL_MEDIA_VIDEO : CALL_MEDIA_AUDIO);
    offer->set_sdp(ctRemoteSdp("offer").toStdString());
    offer->set_from_user_id(from);
    return envelope;
}

Envelope ctAnswer(std::uint64_t callId, bool accepted, std::uint64_t chat = ctChat)
{
    Envelope envelope;
    auto* answer = envelope.mutable_call_answer();
    answer->set_chat_id(chat);
    answer->set_call_id(callId);
    answer->set_accepted(accepted);
    answer->set_sdp(ctRemoteSdp("answer").toStdString());
    return envelope;
}

// The chat is a parameter because the controller matches an end by call id and chat together: the
// right call id with chat 12345 leaves call 91 running.
Envelope ctEnd(std::uint64_t callId, CallEndReason reason, std::uint64_t chat = ctChat)
{
    Envelope envelope;
    envelope.mutable_call_end()->set_chat_id(chat);
    envelope.mutable_call_end()->set_call_id(callId);
    envelope.mutable_call_end()->set_reason(reason);
    return envelope;
}

// The mid is fixed to "0", the first media line. The candidate text goes in unchecked, so a test
// can also send one that the peer refuses.
Envelope ctIce(std::uint64_t callId, const char* candidate, std::uint64_t chat = ctChat)
{
    Envelope envelope;
    envelope.mutable_call_ice()->set_chat_id(chat);
    envelope.mutable_call_ice()->set_call_id(callId);
    envelope.mutable_call_ice()->set_candidate(candidate);
    envelope.mutable_call_ice()->set_sdp_mid("0");
    return envelope;
}

// Puts a CallController between the fake server and a recording engine. Tests push messages from
// the server side, drive the connection through engine.last() and read results from the
// controller, the server's received messages and the log. The clock moves when a test advances it,
// so deadlines can be checked to the millisecond.
class CallControllerTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // The heartbeat pings as the clock moves. Without this handler its pings would go
        // unanswered in tests that let many seconds pass.
        server.on(Envelope::kPing, [](const Envelope&) {
            Envelope reply;
            reply.mutable_pong()->set_text("pong");
            return reply;
        });
        open();
        api.markHealthy(api.socketSerial());
        ASSERT_EQ(api.socketState(), SocketState::connected);
        // The lambdas capture the fixture and not values, so a change a test makes later is seen
        // by the running controller: the glare test sets me between two calls without building a
        // new controller.
        CallEnvironment env;
        env.engine = &engine;
        env.userId = [this] { return std::optional<std::uint64_t>(me); };
        env.token = [] { return QStringLiteral("session-token"); };
        env.bringToFront = [this] { ++broughtToFront; };
        // Records the request instead of sending it, so a test can tell a decline over HTTP from
        // one over the socket.
        env.postDecline = [this](std::uint64_t callId, std::uint64_t chatId, QString token) {
            httpDeclines.push_back({callId, chatId, token});
        };
        controller = std::make_unique<CallController>(api, env);
    }
    void TearDown() override
    {
        // The controller was built on api, which belongs to the base fixture, so it goes before
        // the base tears down.
        controller.reset();
        ApiFixture::TearDown();
    }

    // Lets queued work (signal deliveries, resumed steps) run without moving time.
    void settle()
    {
        // A resumed step may queue further work, so one round is not enough for a chain of them;
        // five rounds let such a chain run on.
        for (int i = 0; i < 5; ++i)
            FakeClock::settle();
    }
    // Moves the clock a second at a time, letting the heartbeat's pongs arrive.
    void advanceLiving(std::int64_t ms)
    {
        while (ms > 0) {
            // Steps are at most one second, the last one shorter: 29 999 ms becomes 29 steps of
            // 1000 and one of 999. One big jump would leave the pongs no real time to come back
            // between heartbeats.
            const std::int64_t step = std::min<std::int64_t>(ms, 1000);
            clock.advance(step);
            // The condition is never true, which makes this a plain real-time wait of the full
            // time-out.
            waitUntil([] { return false; }, 2);
            ms -= step;
        }
    }
    void push(Envelope envelope)
    {
        // The wait is for a fixed time and not for an effect, since many tests push a message that
        // must change nothing. After it the message has been handled as far as it can be without
        // the clock moving.
        server.push(std::move(envelope));
        // Arrival over the socket is real I/O.
        waitUntil([&] { return false; }, 30);
        settle();
    }
    template <class Condition>
    bool eventually(Condition condition)
    {
        // Queued work runs before each look at the condition; polling alone would never let a
        // resumed coroutine get on. The fake clock stands still here, so this cannot be used to
        // wait for a timer.
        return waitUntil([&] {
            FakeClock::settle();
            return condition();
        });
    }

    // Places a call; the offer as the server got it.
    CallOffer dialled()
    {
        // The dial's future settles with true once the offer is out; it does not wait for the
        // peer's answer. The checks are EXPECT because a function that returns a value cannot use
        // ASSERT.
        auto placing = futureOf(controller->dial(CallChat{ctChat, QStringLiteral("direct"), QStringLiteral("Bea")}));
        EXPECT_TRUE(settles(placing));
        EXPECT_TRUE(placing.result());
        const auto offer = server.waitForRequest(Envelope::kCallOffer);
        EXPECT_TRUE(offer.has_value());
        // With no offer the caller gets an empty message with call id 0, and the EXPECT above has
        // already failed the test.
        return offer ? offer->call_offer() : CallOffer{};
    }
    // A call placed and answered by the peer.
    CallOffer activeOutgoing()
    {
        // The answer alone makes the call active. The peer connection has not reported connected
        // yet, so tests that need running media call peer->state(connected) themselves.
        const CallOffer offer = dialled();
        push(ctAnswer(offer.call_id(), true));
        EXPECT_TRUE(eventually([&] { return controller->state() == CallState::active; }));
        return offer;
    }
    // An incoming call rung and answered here.
    void activeIncoming(std::uint64_t callId)
    {
        // A failed ASSERT in here leaves this helper and not the test that called it, so the test
        // would go on with a call that is not active. As after activeOutgoing, the media is not
        // connected yet.
        push(ctOffer(callId, 600));
        ASSERT_TRUE(eventually([&] { return controller->state() == CallState::ringing; }));
        auto answering = futureOf(controller->accept());
        ASSERT_TRUE(settles(answering)) << log.lines().join("\n").toStdString();
        ASSERT_EQ(controller->state(), CallState::active);
    }
    std::vector<CallEnd> endsSent()
    {
        // Lists what the controller sent; ends pushed by a test go the other way and do not
        // appear. The list grows until server.clearReceived() is called.
        std::vector<CallEnd> ends;
        for (const Envelope& e : server.received(Envelope::kCallEnd))
            ends.push_back(e.call_end());
        return ends;
    }

    // The order of the fields matters: postDecline fills the struct by position.
    struct HttpDecline {
        std::uint64_t callId, chatId;
        QString token;
    };

    // The id the controller sees as its own user, read at each query.
    std::uint64_t me = ctMe;
    // Declared before the controller, which holds a plain pointer to it through the environment,
    // so it is destroyed after it.
    RecordingRtcEngine engine;
    std::unique_ptr<CallController> controller;
    int broughtToFront = 0;
    std::vector<HttpDecline> httpDeclines;
    LogCapture log;
};

// Follows one outgoing call from the dial through answer, connection and hang-up to idle, and
// checks at each stage what the call holds: the media gate, the audio route and the peer
// connection.
TEST_F(CallControllerTest, APlacedCallGoesThroughItsStatesAndEndsCleanly)
{
    const CallOffer offer = dialled();
    EXPECT_EQ(controller->state(), CallState::dialling);
    // Other playback is silenced from dialling on, before anybody has answered. The gate opens
    // again when the call ends, not when the state returns to idle.
    EXPECT_TRUE(mediaSilenced().value());
    EXPECT_NE(offer.call_id(), 0u);
    // The id is non-zero, since 0 is what callId() gives without a call, and lies below 2^31 − 1,
    // so it fits a positive signed 32-bit integer.
    EXPECT_LT(offer.call_id(), 2147483647u);
    EXPECT_EQ(offer.chat_id(), ctChat);
    EXPECT_EQ(offer.media(), CALL_MEDIA_AUDIO);
    const QString sdp = QString::fromStdString(offer.sdp());
    // Every local description is edited: start bitrate on video, stereo screen audio.
    EXPECT_TRUE(sdp.contains("a=fmtp:96 packetization-mode=1;x-google-start-bitrate=800"));
    EXPECT_TRUE(sdp.contains("stereo=1;sprop-stereo=1;maxaveragebitrate=128000;useinbandfec=1"));
    // An audio call still carries a video line and a second audio line; H.264 first.
    auto* peer = engine.last();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(peer->lines.size(), 3u);
    EXPECT_EQ(peer->lines[1].kind, platform::RtcKind::video);
    EXPECT_EQ(peer->lines[2].kind, platform::RtcKind::audio);
    EXPECT_EQ(peer->codecs[1].value(0), "video/H264");
    EXPECT_TRUE(audioRouteHeld());

    // Candidates before the answer wait; ours go out as they come.
    push(ctIce(offer.call_id(), "candidate:early 1 udp 1 127.0.0.1 5000 typ host"));
    // WebRTC cannot take a remote candidate before the remote description is set. The controller
    // therefore queues this one and hands it over once the answer has been applied.
    EXPECT_TRUE(peer->added.isEmpty());
    peer->candidate("candidate:mine 1 udp 1 127.0.0.1 6000 typ host");
    ASSERT_TRUE(server.waitForRequest(Envelope::kCallIce).has_value());

    push(ctAnswer(offer.call_id(), true));
    ASSERT_TRUE(eventually([&] { return controller->state() == CallState::active; }));
    // Comparing the whole list shows that the queued candidate was added exactly once.
    EXPECT_EQ(peer->added, QStringList{"candidate:early 1 udp 1 127.0.0.1 5000 typ host"});
    EXPECT_TRUE(controller->startedAt().has_value());
    EXPECT_TRUE(controller->startedMs().has_value());
    peer->state(platform::RtcPeerState::connected);
    // Asked for right after the connection came up, this future completes 2000 ms later: still
    // pending at 1999, done one millisecond after that.
    auto settled = controller->untilSettled();
    clock.advance(1999);
    EXPECT_FALSE(settled.isDone());
    clock.advance(1);
    settle();
    EXPECT_TRUE(settled.isDone());

    auto hanging = futureOf(controller->hangUp());
    ASSERT_TRUE(settles(hanging));
    EXPECT_EQ(controller->state(), CallState::ended);
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_HANGUP);
    EXPECT_TRUE(peer->closed || engine.last() != peer);
    EXPECT_FALSE(mediaSilenced().value());
    EXPECT_FALSE(audioRouteHeld());
    ASSERT_TRUE(server.waitForRequest(Envelope::kCallEnd).has_value());
    EXPECT_EQ(endsSent().back().reason(), CALL_END_REASON_HANGUP);
    // The ended state stays for 1200 ms so that the reason can be shown, then everything about the
    // call is cleared. Tests that place several calls advance by 1200 to start the next from idle.
    clock.advance(1199);
    EXPECT_EQ(controller->state(), CallState::ended);
    clock.advance(1);
    EXPECT_EQ(controller->state(), CallState::idle);
    EXPECT_EQ(controller->callId(), 0u);
    EXPECT_FALSE(controller->chat().has_value());
    EXPECT_FALSE(controller->endReason().has_value());
}

// Both sides call each other at once. Each decides alone from the two user ids, so both must reach
// the same result: the dial of the smaller id stands and the other gives way.
TEST_F(CallControllerTest, GlareIsSettledBySignedUserIdBothWays)
{
    struct Case {
        std::uint64_t me, them;
        bool dialStands;
    };
    for (const Case& c : {Case{100, 900, true}, Case{900, 100, false}}) {
        SCOPED_TRACE(c.me);
        // From here the controller sees the new id, through the userId lambda.
        me = c.me;
        // Keeps the previous case's offers, answers and ends out of the checks below.
        server.clearReceived();
        const CallOffer mine = dialled();
        push(ctOffer(4242, c.them));
        // 100 against 900: our dial stands and the peer's offer gets no answer, as the peer is
        // expected to give way. The call is then hung up and cleared so that the next case can
        // dial. The order of the cases matters: the second one leaves its call running.
        if (c.dialStands) {
            EXPECT_EQ(controller->state(), CallState::dialling);
            EXPECT_EQ(controller->callId(), mine.call_id());
            EXPECT_TRUE(server.received(Envelope::kCallAnswer).empty());
            auto hanging = futureOf(controller->hangUp());
            ASSERT_TRUE(settles(hanging));
            clock.advance(1200);
        } else {
            // Our dial ends superseded and the peer's offer is answered at once, without ringing.
            ASSERT_TRUE(server.waitForRequest(Envelope::kCallAnswer).has_value());
            const auto ends = endsSent();
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(ends.back().call_id(), mine.call_id());
            // The old dial is ended towards the server under its own id, with a reason that sets
            // it apart from a hang-up.
            EXPECT_EQ(ends.back().reason(), CALL_END_REASON_SUPERSEDED);
            const CallAnswer answer = server.received(Envelope::kCallAnswer).back().call_answer();
            EXPECT_EQ(answer.call_id(), 4242u);
            EXPECT_TRUE(answer.accepted());
            EXPECT_EQ(controller->state(), CallState::active);
            EXPECT_EQ(controller->callId(), 4242u);
        }
    }
}

TEST_F(CallControllerTest, AnOfferDuringACallIsRefusedBusyAndTheCallGoesOn)
{
    const CallOffer offer = activeOutgoing();
    // The offer comes from another chat, so the checks can tell which call the refusal names: it
    // must carry id 9001 and chat 88, not those of the running call.
    push(ctOffer(9001, 600, 88));
    ASSERT_TRUE(eventually([&] { return !endsSent().empty(); }));
    EXPECT_EQ(endsSent().back().call_id(), 9001u);
    EXPECT_EQ(endsSent().back().chat_id(), 88u);
    EXPECT_EQ(endsSent().back().reason(), CALL_END_REASON_BUSY);
    EXPECT_EQ(controller->state(), CallState::active);
    EXPECT_EQ(controller->callId(), offer.call_id());
    // The log line names both calls, the one refused and the one that caused it.
    EXPECT_TRUE(log.contains(QStringLiteral("call: offer 9001 refused BUSY (in call %1, active)").arg(offer.call_id())));
}

TEST_F(CallControllerTest, ANewCallWhileTheLastOneEndedStartsFromIdle)
{
    activeIncoming(31);
    // The clock is not moved between this end and the next offer, so call 32 arrives inside the
    // 1200 ms in which the old call is still shown as ended.
    push(ctEnd(31, CALL_END_REASON_HANGUP));
    ASSERT_EQ(controller->state(), CallState::ended);
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_HANGUP);
    // The other side hung up: we send no end of our own.
    EXPECT_TRUE(endsSent().empty());
    push(ctOffer(32, 601, 99, true));
    ASSERT_EQ(controller->state(), CallState::ringing);
    // Id, chat and kind of call come from the new offer. The end reason and both start times of
    // call 31 must be gone, or the new call would show them while it rings.
    EXPECT_EQ(controller->callId(), 32u);
    EXPECT_EQ(controller->chat()->id, 99u);
    EXPECT_FALSE(controller->endReason().has_value());
    EXPECT_FALSE(controller->startedAt().has_value());
    EXPECT_FALSE(controller->startedMs().has_value());
    EXPECT_TRUE(controller->videoCall());
    // Once for each of the two calls that rang.
    EXPECT_EQ(broughtToFront, 2);
}

TEST_F(CallControllerTest, AnsweringFromAPushBeforeTheOfferAnswersWhenItArrives)
{
    // The push carries enough to show a ringing call, but no SDP, so there is nothing yet to
    // answer with.
    controller->ringFromPush(QStringLiteral("Bea"), ctChat, 555, false);
    EXPECT_EQ(controller->state(), CallState::ringing);
    EXPECT_EQ(controller->chat()->title, "Bea");
    auto accepting = futureOf(controller->accept());
    // Accepting does not block until the offer comes: its future settles and the wish to answer is
    // kept in awaitingOffer() and pendingCallAction().
    ASSERT_TRUE(settles(accepting));
    EXPECT_TRUE(controller->awaitingOffer());
    // The parked action is the id of the accepted call, which lets the later offer be matched to
    // it.
    EXPECT_EQ(pendingCallAction(), 555);
    EXPECT_TRUE(server.received(Envelope::kCallAnswer).empty());

    // The offer has the same call id as the push, so it is answered without ringing or a second
    // accept, and the parked action is emptied.
    push(ctOffer(555, 600));
    ASSERT_TRUE(server.waitForRequest(Envelope::kCallAnswer).has_value());
    EXPECT_TRUE(server.received(Envelope::kCallAnswer).back().call_answer().accepted());
    EXPECT_EQ(controller->state(), CallState::active);
    EXPECT_FALSE(controller->awaitingOffer());
    EXPECT_FALSE(pendingCallAction().has_value());
}

// A start-up mark measures how long it took from a push to a connected call, so it must appear
// just for calls that began with ringFromPush.
TEST_F(CallControllerTest, OnlyAStartAPushRangForMarksTheCallsConnectionAsAStartStage)
{
    // Counts matching lines in the whole log since the test began. The counts are therefore
    // running totals: 0 after the first call, 1 after the second.
    const auto marks = [&] {
        int n = 0;
        for (const QString& line : log.lines())
            n += line.contains(QStringLiteral("startup: call connected")) ? 1 : 0;
        return n;
    };
    // A call of a program already running: no start-up mark.
    activeIncoming(91);
    engine.last()->state(platform::RtcPeerState::connected);
    settle();
    EXPECT_EQ(marks(), 0);
    ASSERT_TRUE(settles(futureOf(controller->hangUp())));
    clock.advance(1200);

    // A push rang the program up for this one: its first connection is marked, once.
    controller->ringFromPush(QStringLiteral("Bea"), ctChat, 555, false);
    ASSERT_TRUE(settles(futureOf(controller->accept())));
    push(ctOffer(555, 600));
    ASSERT_TRUE(eventually([&] { return controller->state() == CallState::active; }));
    auto* peer = engine.last();
    peer->state(platform::RtcPeerState::connected);
    settle();
    EXPECT_EQ(marks(), 1);
    // Losing the connection and getting it back reports connected a second time; the mark must not
    // be written again.
    peer->state(platform::RtcPeerState::disconnected);
    peer->state(platform::RtcPeerState::connected);
    settle();
    EXPECT_EQ(marks(), 1);
}

TEST_F(CallControllerTest, DecliningGoesOverTheSocketOrElseOverHttpWithTheSessionToken)
{
    push(ctOffer(71, 600));
    auto declining = futureOf(controller->decline());
    ASSERT_TRUE(settles(declining));
    ASSERT_TRUE(server.waitForRequest(Envelope::kCallAnswer).has_value());
    EXPECT_FALSE(server.received(Envelope::kCallAnswer).back().call_answer().accepted());
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_DECLINED);
    // A decline is an answer with accepted unset, so no separate end message goes out for it.
    EXPECT_TRUE(endsSent().empty());
    EXPECT_TRUE(httpDeclines.empty());

    clock.advance(1200);
    push(ctOffer(72, 600));
    ASSERT_EQ(controller->state(), CallState::ringing);
    // The socket is dropped only once the call rings, because the offer itself has to arrive over
    // it.
    api.disconnect();
    auto again = futureOf(controller->decline());
    ASSERT_TRUE(settles(again));
    // With no socket to carry the answer, the decline goes through postDecline, with the token the
    // environment supplies. The call ends here just the same.
    ASSERT_EQ(httpDeclines.size(), 1u);
    EXPECT_EQ(httpDeclines[0].callId, 72u);
    EXPECT_EQ(httpDeclines[0].chatId, ctChat);
    EXPECT_EQ(httpDeclines[0].token, "session-token");
    EXPECT_EQ(controller->state(), CallState::ended);
}

// A call that has never been connected has 30 seconds from becoming active. A disconnect before
// that does not change the deadline, while a failure ends the call at once. After a first
// connection a failure leads to recovery instead, as the restart tests below show.
TEST_F(CallControllerTest, TheConnectDeadlineAndEarlyFailures)
{
    struct Case {
        const char* name;
        std::optional<platform::RtcPeerState> before;  // what the connection does first
        std::int64_t endsAfter;                      // ms until the call ends
    };
    const Case cases[] = {
        {"never connects", std::nullopt, 30'000},
        {"disconnects first", platform::RtcPeerState::disconnected, 30'000},
        {"fails first", platform::RtcPeerState::failed, 0},
    };
    std::uint64_t callId = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        // Each case gets its own call id (41, 42, 43), so the log line of one deadline cannot
        // satisfy the check of another.
        activeIncoming(++callId);
        if (c.before)
            engine.last()->state(*c.before);
        if (c.endsAfter > 0) {
            // 29 999 ms leave the call active and one more ends it. The long part goes in small
            // steps to keep the heartbeat answered; the last millisecond is a plain advance.
            advanceLiving(c.endsAfter - 1);
            EXPECT_EQ(controller->state(), CallState::active);
            clock.advance(1);
            EXPECT_TRUE(log.contains(QStringLiteral("call: %1 connect deadline expired").arg(callId)));
        }
        EXPECT_EQ(controller->state(), CallState::ended);
        EXPECT_EQ(controller->endReason(), CALL_END_REASON_FAILED);
        // The peer is told as well. The end message crosses a real socket, hence the wait,
        // although the state above changed at once.
        ASSERT_TRUE(eventually([&] { return !endsSent().empty(); }));
        EXPECT_EQ(endsSent().back().reason(), CALL_END_REASON_FAILED);
        clock.advance(1200);
    }
}

// Timed from the loss of media: first restart at 2 s, the next at 10 s as no answer came, a retry
// at 13 s because that attempt failed, and the end of the call at 25 s.
TEST_F(CallControllerTest, TheOfferingSideRestartsIceOnItsTimetable)
{
    const CallOffer offer = activeOutgoing();
    auto* peer = engine.last();
    peer->state(platform::RtcPeerState::connected);
    server.clearReceived();
    // Only offers marked as recovering are counted.
    const auto restartOffers = [&] {
        int n = 0;
        for (const Envelope& e : server.received(Envelope::kCallOffer))
            n += e.call_offer().recovering() ? 1 : 0;
        return n;
    };

    peer->state(platform::RtcPeerState::disconnected);
    // The call shows as reconnecting from the moment of the loss, two seconds before the first
    // restart is tried.
    EXPECT_TRUE(controller->reconnecting());
    EXPECT_TRUE(log.contains(QStringLiteral("call: %1 lost media, will restart ICE · WebSocket SocketState.connected")
                                 .arg(offer.call_id())));
    clock.advance(1999);
    EXPECT_EQ(peer->restarts, 0);
    clock.advance(1);
    settle();
    EXPECT_EQ(peer->restarts, 1);
    ASSERT_TRUE(eventually([&] { return restartOffers() == 1; }));
    // No answer: again every 8 s; a failed attempt tries again after 3 s.
    peer->failOffers << QStringLiteral("no offer now");
    clock.advance(8000);
    settle();
    // restarts counts attempts, also the one whose offer could not be made, while restartOffers()
    // counts what reached the server. That is why three restarts go with two offers at the end.
    EXPECT_EQ(peer->restarts, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("call: ice restart failed: no offer now — again shortly")));
    clock.advance(3000);
    settle();
    EXPECT_EQ(peer->restarts, 3);
    ASSERT_TRUE(eventually([&] { return restartOffers() == 2; }));
    // 25 s after the loss the call ends.
    clock.advance(25'000 - 13'000 - 1);
    // 2000 + 8000 + 3000 = 13 000 ms had passed, so the advance above stops one millisecond short
    // of 25 s. The limit runs from the loss and the restarts in between do not extend it.
    EXPECT_EQ(controller->state(), CallState::active);
    clock.advance(1);
    EXPECT_EQ(controller->state(), CallState::ended);
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_FAILED);
    EXPECT_TRUE(log.contains(QStringLiteral("call: %1 media recovery timed out").arg(offer.call_id())));
}

TEST_F(CallControllerTest, TheAnsweringSideWaitsForThePeersRestartAndRecovers)
{
    activeIncoming(61);
    auto* peer = engine.last();
    peer->state(platform::RtcPeerState::connected);
    // This failure comes after a connection, so the call is kept and recovery begins, unlike a
    // failure during the first connect.
    peer->state(platform::RtcPeerState::failed);
    EXPECT_TRUE(log.contains(QStringLiteral("call: 61 lost media, waiting for peer ICE restart · WebSocket SocketState.connected")));
    clock.advance(10'000);
    // The side that answered the call leaves the restart to the side that offered it; otherwise
    // both could send offers for the same call at once.
    EXPECT_EQ(peer->restarts, 0);
    // The peer's restart offer is answered as a re-answer.
    Envelope restart = ctOffer(61, 600);
    // The call id and chat are those of the running call, and the flag marks the offer as a
    // restart. It is answered and not refused as busy.
    restart.mutable_call_offer()->set_recovering(true);
    push(restart);
    ASSERT_TRUE(server.waitForRequest(Envelope::kCallAnswer).has_value());
    EXPECT_TRUE(server.received(Envelope::kCallAnswer).back().call_answer().reanswer());
    // The re-answer does not finish the recovery by itself; the connection still has to report
    // connected.
    peer->state(platform::RtcPeerState::connected);
    EXPECT_FALSE(controller->reconnecting());
    EXPECT_TRUE(log.contains(QStringLiteral("call: 61 media recovered")));
    // 30 s after the loss, past the 25 s limit, so the call would have ended here if the recovery
    // had not cancelled that limit.
    clock.advance(20'000);
    EXPECT_EQ(controller->state(), CallState::active);
}

// Statistics are asked for and answered at different moments. If the capture changed in between,
// the answer describes the old capture, and the controller must throw it away.
TEST_F(CallControllerTest, ASampleTakenWhileTheCaptureChangesIsDropped)
{
    activeIncoming(81);
    auto* peer = engine.last();
    peer->state(platform::RtcPeerState::connected);
    // A single outgoing video report; the checks follow its frameWidth into controller->stats().
    const QVariantList reports{QVariantMap{{"type", "outbound-rtp"}, {"kind", "video"}, {"id", "o"}, {"frameWidth", 640},
                                           {"frameHeight", 360}, {"bytesSent", 1000}}};
    clock.advance(5000);
    ASSERT_EQ(peer->statsAsked.size(), 1u);
    peer->answerStats(reports);
    ASSERT_TRUE(controller->stats().has_value());
    EXPECT_EQ(controller->stats()->width, 640);

    clock.advance(5000);
    // An answered request leaves the list, so the single entry here is the second sample, asked
    // for 5 seconds after the first.
    ASSERT_EQ(peer->statsAsked.size(), 1u);
    // The change of epoch falls between the question and its answer, which is the situation under
    // test.
    controller->bumpCaptureEpoch();
    QVariantList bigger = reports;
    // toMap() gives a copy, so the changed map has to be put back into the list.
    auto report = bigger[0].toMap();
    report["frameWidth"] = 1280;
    bigger[0] = report;
    peer->answerStats(bigger);
    // The answer said 1280. The old 640 stays: a dropped sample leaves the last good one in place
    // and does not empty it.
    EXPECT_EQ(controller->stats()->width, 640);
}

TEST_F(CallControllerTest, ForeignAndBrokenInputIsDroppedOrFailsSetupCleanly)
{
    activeIncoming(91);
    auto* peer = engine.last();
    // Our call id in another chat: not ours.
    push(ctEnd(91, CALL_END_REASON_HANGUP, 12345));
    EXPECT_EQ(controller->state(), CallState::active);
    // A refused candidate is logged and skipped.
    push(ctIce(91, "bad candidate"));
    push(ctIce(91, "candidate:ok 1 udp 1 127.0.0.1 7000 typ host"));
    EXPECT_TRUE(log.contains(QStringLiteral("call: a remote candidate was refused: not an ICE candidate: bad candidate")));
    // The bad candidate does not stop the ones after it: the next valid one is still added.
    EXPECT_EQ(peer->added.back(), "candidate:ok 1 udp 1 127.0.0.1 7000 typ host");
    push(ctEnd(91, CALL_END_REASON_HANGUP));
    clock.advance(1200);

    // A refused SDP ends the setup as failed.
    Envelope broken = ctOffer(92, 600);
    broken.mutable_call_offer()->set_sdp("not an sdp");
    push(broken);
    // The future settles even though the setup fails. The failure shows in the state, the end
    // reason and the log.
    auto answering = futureOf(controller->accept());
    ASSERT_TRUE(settles(answering));
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_FAILED);
    EXPECT_TRUE(log.contains(QStringLiteral("call: media setup failed: the remote description is not a valid SDP")));
    clock.advance(1200);

    // No sound server: the offer is out before the microphone opens, so the
    // call ends as failed with a clear capture error and the peer is told.
    engine.noSoundServer = true;
    // Unlike a wrong SDP, this fault comes after the peer has been offered the call, so the peer
    // has to be sent an end too.
    auto placing = futureOf(controller->dial(CallChat{ctChat, QStringLiteral("direct"), {}}));
    ASSERT_TRUE(settles(placing));
    EXPECT_TRUE(eventually([&] { return controller->state() == CallState::ended; }));
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_FAILED);
    EXPECT_TRUE(log.contains(QStringLiteral("call: media setup failed: no sound server: the microphone cannot be opened")));
    ASSERT_FALSE(endsSent().empty());
    EXPECT_EQ(endsSent().back().reason(), CALL_END_REASON_FAILED);
    // The audio route was taken for the call and must be given back on a failed setup just as
    // after a normal end.
    EXPECT_FALSE(audioRouteHeld());
}

TEST_F(CallControllerTest, ADialThatOutlivesItsCallReleasesWhatItOpened)
{
    // The new peer connection holds its offer: the dial waits there.
    engine.holdSdpOnNew = true;
    auto placing = futureOf(controller->dial(CallChat{ctChat, QStringLiteral("direct"), {}}));
    // Waits until the peer connection exists and the dial is stuck on its offer, so that the end
    // below lands in the middle of the dial.
    ASSERT_TRUE(eventually([&] { return engine.made == 1 && controller->state() == CallState::dialling; }));
    // The id comes from the controller, since no offer carrying it has reached the server.
    const std::uint64_t callId = controller->callId();
    push(ctEnd(callId, CALL_END_REASON_UNAVAILABLE));
    // The end takes effect at once, without waiting for the pending dial.
    EXPECT_EQ(controller->state(), CallState::ended);
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_UNAVAILABLE);
    ASSERT_TRUE(settles(placing));
    // When the dial resumes it finds that its call is over: it returns false, closes the
    // connection it had opened and sends no offer.
    EXPECT_FALSE(placing.result());
    EXPECT_TRUE(log.contains(QStringLiteral("call: a dial/answer outlived its call — releasing what it opened")));
    // The microphone opens only once the offer is out: none was opened.
    EXPECT_TRUE(engine.mics.empty());
    EXPECT_TRUE(engine.peers.empty()) << "the peer connection is released";
    EXPECT_FALSE(audioRouteHeld());
    EXPECT_TRUE(server.received(Envelope::kCallOffer).empty());
}

// Volumes are kept in the range 0 to 2, where values above 1 amplify. The peer's voice and the
// sound of their screen each have their own volume.
TEST_F(CallControllerTest, VolumesAreClampedAndTheScreenSoundIsSilentWhileRecording)
{
    activeIncoming(101);
    auto* peer = engine.last();
    // The mid tells the two audio tracks apart: "0" is the voice, "2" the screen's sound.
    peer->track(QStringLiteral("voice"), platform::RtcKind::audio, QStringLiteral("0"));
    peer->track(QStringLiteral("screen"), platform::RtcKind::audio, QStringLiteral("2"));
    EXPECT_EQ(controller->remoteScreenAudioTrackId(), "screen");
    struct Case {
        double asked, stored;
    };
    // 3.0 becomes 2.0 and −1 becomes 0.0. NaN and infinity cannot be clamped to a meaningful
    // value, so they are ignored and the previous 0.5 stays. The order of the cases matters for
    // that.
    for (const Case& c : {Case{3.0, 2.0}, Case{-1, 0.0}, Case{0.5, 0.5}, Case{std::nan(""), 0.5},
                          Case{std::numeric_limits<double>::infinity(), 0.5}}) {
        controller->setPeerVolume(c.asked);
        EXPECT_EQ(controller->peerVolume(), c.stored) << c.asked;
        EXPECT_EQ(peer->volumes["voice"], c.stored) << c.asked;
    }
    controller->setStreamVolume(1.5);
    EXPECT_EQ(peer->volumes["screen"], 1.5);
    // While a recording runs the screen's sound is turned down to 0 and the voice keeps its level.
    // The chosen 1.5 is remembered, so the end of the recording brings it back without another
    // call to setStreamVolume.
    micRecording().setValue(true);
    EXPECT_EQ(peer->volumes["screen"], 0.0);
    EXPECT_EQ(peer->volumes["voice"], 0.5);
    micRecording().setValue(false);
    EXPECT_EQ(peer->volumes["screen"], 1.5);

    controller->toggleMute();
    EXPECT_TRUE(controller->muted());
    // Muting disables the microphone track and does not stop it, so unmuting needs no new capture.
    EXPECT_FALSE(engine.mics.back()->enabled());
    controller->toggleMute();
    EXPECT_TRUE(engine.mics.back()->enabled());
}

// A remote track may arrive without a media stream, but the controller hands out streams. It
// collects such tracks in a stream of its own, marked as adopted, and must keep that one while
// streamed tracks come and go.
TEST_F(CallControllerTest, TracksWithoutAStreamAreAdoptedIntoOneOfOurOwn)
{
    using platform::RtcKind;
    activeIncoming(102);
    auto* peer = engine.last();
    EXPECT_EQ(controller->remoteStream(), nullptr);

    // The peer's voice comes without a stream: it is held in ours.
    peer->track(QStringLiteral("voice"), RtcKind::audio, QStringLiteral("0"), {});
    ASSERT_NE(controller->remoteStream(), nullptr);
    EXPECT_EQ(controller->remoteStream()->id, "local");
    EXPECT_TRUE(controller->remoteStream()->adopted);
    // Kept to show below that the very same stream object comes back, not another one with the
    // same content.
    const auto adopted = controller->remoteStream();

    // A streamed audio track does not take the place of an adopted one...
    peer->track(QStringLiteral("screen"), RtcKind::audio, QStringLiteral("2"), {QStringLiteral("theirs")});
    // remoteStream() gives their stream now. The adopted one lives on with the voice in it, and
    // the camera joins it next.
    EXPECT_EQ(controller->remoteStream()->id, "theirs");
    // ...but video does, and a streamless video joins the adopted stream and leads.
    const int epoch = controller->remoteVideoEpoch();
    peer->track(QStringLiteral("camera"), RtcKind::video, QStringLiteral("1"), {});
    EXPECT_EQ(controller->remoteStream(), adopted);
    EXPECT_EQ(adopted->tracks, (QStringList{QStringLiteral("voice"), QStringLiteral("camera")}));
    EXPECT_EQ(controller->remoteVideoTrack(), "camera");
    // The epoch rises with a new leading video, so a view can notice the change even where the
    // stream object is one it has seen before.
    EXPECT_GT(controller->remoteVideoEpoch(), epoch);
    EXPECT_TRUE(log.contains(QStringLiteral("call: their video track arrived (0 stream(s))")));
    EXPECT_TRUE(log.contains(QStringLiteral("call: their streamless video track is in a stream now")));
    // The adopted stream carries the voice on, and its volume still applies.
    controller->setPeerVolume(0.5);
    EXPECT_EQ(peer->volumes["voice"], 0.5);

    // Once a video leads, a streamed audio track leaves the stream alone.
    peer->track(QStringLiteral("late"), RtcKind::audio, QStringLiteral("0"), {QStringLiteral("other")});
    EXPECT_EQ(controller->remoteStream(), adopted);

    auto hanging = futureOf(controller->hangUp());
    ASSERT_TRUE(settles(hanging));
    EXPECT_EQ(controller->remoteStream(), nullptr);
}

// A sound output that lists the cues played.
class CtCueOutput final : public SoundOutput {
public:
    // The list is borrowed and belongs to the fixture, which reads it while the cue player owns
    // this output.
    explicit CtCueOutput(QStringList* played)
        : _played(played)
    {
    }
    QCoro::Task<void> play(const QString& sound, double) override
    {
        // Drops the common prefix, so "voice_cameraOn" is listed as "cameraOn". The task finishes
        // at once; the spacing of the cues comes from the clock and not from a sound's length.
        _played->append(sound.mid(QStringLiteral("voice_").size()));
        co_return;
    }

private:
    QStringList* _played;
};

// Adds recorded voice cues and helpers for the camera and screen switches, which are coroutines
// and have to be run until they settle.
class CallVideoTest : public CallControllerTest {
protected:
    void SetUp() override
    {
        CallControllerTest::SetUp();
        // The recording output is put in place before the cues are enabled, so that no cue goes to
        // a real one.
        setVoiceCueOutput(std::make_unique<CtCueOutput>(&cues));
        await(enableVoiceCues());
    }
    // The cues played so far (they play 220 ms apart).
    QStringList playedCues()
    {
        // 20 steps of 220 ms let a queue of cues play out. This moves the clock by 4.4 s, which
        // counts towards the call's own timers: a connect deadline gets closer, and an ended call
        // has become idle afterwards.
        for (int i = 0; i < 20; ++i)
            clock.advance(220);
        FakeClock::settle();
        // The list is emptied on reading, so each call returns only the cues since the one before.
        QStringList out = cues;
        cues.clear();
        return out;
    }
    std::vector<CallVideo> videosSent()
    {
        // Holds every video message since the test began, in order. The tests use its size and
        // index as a running count.
        std::vector<CallVideo> out;
        for (const Envelope& e : server.received(Envelope::kCallVideo))
            out.push_back(e.call_video());
        return out;
    }
    void run(QCoro::Task<void> task)
    {
        auto running = futureOf(std::move(task));
        ASSERT_TRUE(settles(running));
    }
    bool runQuality(ScreenShareQuality quality)
    {
        // The result says whether the asked quality is in force afterwards: true also when it
        // already was, false without a share or when the sender refused it.
        auto running = futureOf(controller->setScreenQuality(quality));
        EXPECT_TRUE(settles(running));
        return running.result();
    }
    QStringList cues;
};

// Camera and screen share one video line, so turning one on ends the other. Walks through camera,
// share, camera, share, off, and camera on and off again. At each step it checks the sender's
// track, the released capture, the cues and the message to the peer.
TEST_F(CallVideoTest, CameraAndShareExcludeEachOtherWithTheirCues)
{
    const CallOffer offer = activeOutgoing();
    auto* peer = engine.last();
    // Taken before the first capture, to check that one switch raises the epoch by exactly one.
    const int epoch = controller->captureEpoch();

    run(controller->setCameraOn(true));
    ASSERT_TRUE(controller->cameraOn());
    ASSERT_EQ(engine.cameras.size(), 1u);
    // The camera goes onto the video line that already exists, by replacing the sender's track, so
    // no new offer is needed.
    EXPECT_EQ(peer->lines[1].senderTrackId, engine.cameras[0]->id());
    EXPECT_EQ(controller->localVideoTrack(), controller->cameraTrack());
    EXPECT_EQ(controller->captureEpoch(), epoch + 1);
    // The flag covers just the time of the switch; left set, it would hold up whatever waits for a
    // capture change to finish.
    EXPECT_FALSE(controller->switchingMedia());
    // High quality by default: 5 Mbit/s at 30 frames, unscaled.
    ASSERT_FALSE(peer->envelopes.empty());
    EXPECT_EQ(peer->envelopes.back().first, 1);
    EXPECT_EQ(peer->envelopes.back().second.maxBitrate, 5000000);
    EXPECT_EQ(peer->envelopes.back().second.maxFrameRate, 30);
    EXPECT_EQ(peer->envelopes.back().second.scaleDown, 1.0);
    EXPECT_TRUE(log.contains("call: camera on; sender replaced"));
    EXPECT_TRUE(log.contains("call: video envelope applied (1920×1080, 5000kbps max, 30fps, BALANCED)"));
    EXPECT_EQ(playedCues(), QStringList{"cameraOn"});
    ASSERT_TRUE(eventually([&] { return videosSent().size() == 1; }));
    EXPECT_TRUE(videosSent()[0].on());
    EXPECT_FALSE(videosSent()[0].screen());
    EXPECT_EQ(videosSent()[0].call_id(), offer.call_id());

    // A share turns the camera off; its sound goes on the second audio line.
    run(controller->setScreenOn(true, QStringLiteral("window:0x2a")));
    ASSERT_TRUE(controller->sharingScreen());
    EXPECT_FALSE(controller->cameraOn());
    EXPECT_TRUE(engine.cameras[0]->stopped);
    ASSERT_EQ(engine.screenCaptures.size(), 1u);
    // The window id in the source may be hexadecimal: 0x2a is 42. Further down the plain decimal
    // 43 is used as well.
    EXPECT_EQ(engine.screenCaptures[0].window, 42u);
    EXPECT_EQ(peer->lines[1].senderTrackId, engine.screens[0]->id());
    EXPECT_EQ(peer->lines[2].senderTrackId, engine.sounds.at(0)->id());
    // Without a route of its own the share records the monitor of the default output, which means
    // everything that is played there.
    EXPECT_EQ(engine.sources.value(0), "pulsesrc device=@DEFAULT_MONITOR@");
    EXPECT_TRUE(controller->hasScreenAudio());
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::standard);
    // A full-HD screen at the standard 1280×720: scaled by 1.5, 4 Mbit/s.
    EXPECT_DOUBLE_EQ(controller->screenScale(), 1.5);
    EXPECT_EQ(peer->envelopes.back().second.maxBitrate, 4000000);
    EXPECT_DOUBLE_EQ(peer->envelopes.back().second.scaleDown, 1.5);
    EXPECT_TRUE(log.contains("call: screen audio attached"));
    EXPECT_EQ(playedCues(), (QStringList{"cameraOff", "shareStarted"}));
    // Changing from camera to screen sends one message, not an "off" followed by an "on": the
    // count goes from 1 to 2.
    ASSERT_TRUE(eventually([&] { return videosSent().size() == 2; }));
    EXPECT_TRUE(videosSent()[1].on());
    EXPECT_TRUE(videosSent()[1].screen());

    // Muting the screen's sound silences its track only.
    controller->toggleScreenAudioMute();
    // Only the enabled flag changes; the capture goes on, so the sound can come back without being
    // opened again.
    EXPECT_FALSE(engine.sounds[0]->enabled());
    EXPECT_TRUE(engine.mics.back()->enabled());

    // The camera ends the share.
    run(controller->setCameraOn(true));
    EXPECT_TRUE(controller->cameraOn());
    EXPECT_FALSE(controller->sharingScreen());
    EXPECT_TRUE(engine.screens[0]->stopped);
    EXPECT_TRUE(engine.sounds[0]->stopped);
    EXPECT_EQ(peer->lines[2].senderTrackId, "");
    // cameras[1] is a new capture. The first camera was stopped when the share began and is not
    // used again.
    EXPECT_EQ(peer->lines[1].senderTrackId, engine.cameras[1]->id());
    EXPECT_EQ(playedCues(), (QStringList{"shareEnded", "cameraOn"}));

    // Ending a share leaves the camera off.
    run(controller->setScreenOn(true, QStringLiteral("window:43")));
    run(controller->setScreenOn(false));
    EXPECT_FALSE(controller->sharingScreen());
    EXPECT_FALSE(controller->cameraOn());
    EXPECT_EQ(peer->lines[1].senderTrackId, "");
    EXPECT_EQ(playedCues(), (QStringList{"cameraOff", "shareStarted", "shareEnded"}));
    // The five messages are camera on, share on, camera on, share on and share off. Only the last
    // step, with nothing taking the place of the share, sends an "off".
    ASSERT_TRUE(eventually([&] { return videosSent().size() == 5; }));
    EXPECT_FALSE(videosSent()[4].on());

    // The camera off takes it from the sender and stops it.
    run(controller->setCameraOn(true));
    run(controller->setCameraOn(false));
    EXPECT_EQ(peer->lines[1].senderTrackId, "");
    EXPECT_TRUE(engine.cameras.back()->stopped);
    EXPECT_EQ(playedCues(), (QStringList{"cameraOn", "cameraOff"}));
}

// A call that ends while the screen is shared says the share is over too.
TEST_F(CallVideoTest, EndingTheCallDuringAShareCuesTheShareEnd)
{
    // The hang-up below ends the share on the way, with no setScreenOn(false) before it.
    activeIncoming(302);
    run(controller->setScreenOn(true, QStringLiteral("window:0x2a")));
    ASSERT_TRUE(controller->sharingScreen());
    EXPECT_EQ(playedCues(), QStringList{"shareStarted"});

    auto hanging = futureOf(controller->hangUp());
    ASSERT_TRUE(settles(hanging));
    const QStringList played = playedCues();
    // Exactly one: the share's end is reached through the end of the call, and it must be
    // announced there without being announced twice.
    EXPECT_EQ(played.count("shareEnded"), 1) << played.join(", ").toStdString();
    EXPECT_FALSE(played.contains("shareStarted"));
    // A new call starts with no share announced: ending it cues nothing of a share.
    activeIncoming(304);
    // Throws away the cues of the new call's start, so the last check sees only what the hang-up
    // plays. No advance of 1200 ms was needed before call 304, because the earlier playedCues()
    // had moved the clock by 4.4 s.
    playedCues();
    auto again = futureOf(controller->hangUp());
    ASSERT_TRUE(settles(again));
    EXPECT_FALSE(playedCues().contains("shareEnded"));
}

// Quality can change while a share runs. A change is a new envelope for the video sender, and a
// refused envelope must leave the controller describing what is really being sent.
TEST_F(CallVideoTest, ShareQualityAndItsRefusal)
{
    activeIncoming(301);
    auto* peer = engine.last();
    EXPECT_FALSE(runQuality(ScreenShareQuality::fullHd));  // no share
    engine.screenSize = QSize(2560, 1440);
    run(controller->setScreenOn(true, QStringLiteral("window:7")));
    ASSERT_TRUE(controller->sharingScreen());
    // 2560 / 1280 = 2, and 1440 / 720 gives the same.
    EXPECT_DOUBLE_EQ(controller->screenScale(), 2.0);
    const auto asked = peer->envelopes.size();
    EXPECT_TRUE(runQuality(ScreenShareQuality::standard));  // the same: at once
    // An unchanged quality sends no new envelope.
    EXPECT_EQ(peer->envelopes.size(), asked);

    EXPECT_TRUE(runQuality(ScreenShareQuality::fullHd));
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::fullHd);
    // Full HD is 1920 wide, so the screen is scaled down by about 1.33.
    EXPECT_NEAR(controller->screenScale(), 2560.0 / 1920.0, 1e-9);
    EXPECT_EQ(peer->envelopes.back().second.maxBitrate, 5000000);

    // Refused: the quality and scale before it come back.
    peer->refuseEnvelopes = true;
    EXPECT_FALSE(runQuality(ScreenShareQuality::quadHd));
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::fullHd);
    EXPECT_NEAR(controller->screenScale(), 2560.0 / 1920.0, 1e-9);
    // The log shows the envelope that was tried, unscaled at 9000 kbps, not the one that was
    // restored.
    EXPECT_TRUE(log.contains(QStringLiteral("call: video envelope REFUSED (screen ÷1.00, 9000kbps max, 60fps, MAINTAIN_FRAMERATE)")))
        << log.lines().join("\n").toStdString();
    EXPECT_FALSE(controller->switchingMedia());

    // A new share starts at the standard quality again.
    peer->refuseEnvelopes = false;
    run(controller->setScreenOn(false));
    run(controller->setScreenOn(true, QStringLiteral("window:7")));
    // The quality belongs to one share: full HD was in force when the last one ended, and it is
    // not carried over.
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::standard);
}

// Nobody calls setScreenOn(false) here. The controller notices by itself that the capture has
// failed and takes the same path as a normal stop: both captures released, both lines emptied, cue
// played, peer told.
TEST_F(CallVideoTest, AShareWhoseSourceVanishesEndsAsIfStopped)
{
    activeIncoming(303);
    auto* peer = engine.last();
    run(controller->setScreenOn(true, QStringLiteral("window:0x2a")));
    ASSERT_TRUE(controller->sharingScreen());
    EXPECT_EQ(playedCues(), QStringList{"shareStarted"});

    // Still there: the share goes on.
    clock.advance(2000);
    settle();
    EXPECT_TRUE(controller->sharingScreen());

    engine.screens[0]->failed = QStringLiteral("the shared window was closed");
    // 500 ms of clock time are enough for the failure to be noticed. The loss raises no event
    // here; the test only sets a field, which the controller has to look at.
    clock.advance(500);
    settle();
    EXPECT_FALSE(controller->sharingScreen());
    EXPECT_TRUE(engine.screens[0]->stopped);
    EXPECT_TRUE(engine.sounds[0]->stopped);
    EXPECT_EQ(peer->lines[1].senderTrackId, "");
    EXPECT_EQ(peer->lines[2].senderTrackId, "");
    EXPECT_TRUE(log.contains(
        QStringLiteral("call: the shared source is gone (the shared window was closed); ending the share")));
    EXPECT_EQ(playedCues(), QStringList{"shareEnded"});
    // Two messages in all, the start of the share and its end.
    ASSERT_TRUE(eventually([&] { return videosSent().size() == 2; }));
    EXPECT_FALSE(videosSent()[1].on());
    EXPECT_FALSE(videosSent()[1].screen());
    EXPECT_EQ(controller->state(), CallState::active);
}

// A route of the share's sound that counts how many are open.
class CtShareRoute final : public platform::ShareSoundRoute {
public:
    explicit CtShareRoute(int* open)
        : _open(open)
    {
        // The count follows the object's lifetime, so it shows whether the controller has let go
        // of the route and not merely stopped using it.
        ++*_open;
    }
    ~CtShareRoute() override { --*_open; }
    QString source() const override { return QStringLiteral("pulsesrc device=private.monitor"); }
    QString speaker() const override { return QStringLiteral("desk"); }

private:
    int* _open;
};

TEST_F(CallVideoTest, TheSharesSoundLeavesOutTheCallsPlaybackWhileItRuns)
{
    int open = 0, restored = 0;
    bool refuse = false;
    // The environment is handed over at construction, so a different one needs a new controller,
    // and the old one goes first.
    controller.reset();
    CallEnvironment env;
    env.engine = &engine;
    env.userId = [this] { return std::optional<std::uint64_t>(me); };
    // The factory is given a callback through which the route names the output that the call's own
    // playback must stay on. The lambdas and the routes refer to local variables of this test, so
    // the share has to be over before the body returns.
    env.shareSoundRoute = [&](const std::function<void(const QString&)>& keepOwnOn)
        -> std::unique_ptr<platform::ShareSoundRoute> {
        if (refuse)
            throw std::runtime_error("no sound server");
        keepOwnOn(QStringLiteral("desk"));
        return std::make_unique<CtShareRoute>(&open);
    };
    env.restoreOutput = [&](platform::RtcEngine&) { ++restored; };
    controller = std::make_unique<CallController>(api, env);
    activeIncoming(304);

    // While the share runs, its sound comes from the route and the call's
    // playback stays on the speaker; ending the share closes the route.
    run(controller->setScreenOn(true, QStringLiteral("window:7")));
    EXPECT_EQ(open, 1);
    EXPECT_EQ(engine.sources.back(), "pulsesrc device=private.monitor");
    // keepOwnOn led to one output selection on the engine, the speaker named by the route.
    EXPECT_EQ(engine.selectedOutputs, QStringList{QStringLiteral("desk")});
    run(controller->setScreenOn(false));
    EXPECT_EQ(open, 0);
    EXPECT_EQ(restored, 1);

    // A sound server that cannot make the route: the whole output, as before.
    refuse = true;
    // The factory throws now. The controller catches that and shares the default monitor instead,
    // so the user loses the filtering but not the sound.
    run(controller->setScreenOn(true, QStringLiteral("window:7")));
    EXPECT_TRUE(controller->hasScreenAudio());
    EXPECT_EQ(engine.sources.back(), "pulsesrc device=@DEFAULT_MONITOR@");
    EXPECT_TRUE(log.contains(QStringLiteral("call: screen sound cannot leave out the call's playback: no sound server")));
    run(controller->setScreenOn(false));
    // Still 1: no route was opened for this share, so there was no output to put back.
    EXPECT_EQ(restored, 1);

    // The call's end closes a route that is open.
    refuse = false;
    run(controller->setScreenOn(true, QStringLiteral("window:7")));
    EXPECT_EQ(open, 1);
    auto hanging = futureOf(controller->hangUp());
    ASSERT_TRUE(settles(hanging));
    EXPECT_EQ(open, 0);
    // Closing the route through the hang-up restores the output as well, as ending the share did.
    EXPECT_EQ(restored, 2);
}

// A capture can fail to open, or open too late to be wanted. In each case the flags, the tracks
// and the sender must look as if it had never been asked for.
TEST_F(CallVideoTest, FailedAndLateCapturesAreReleased)
{
    activeOutgoing();
    auto* peer = engine.last();
    // No camera: the camera stays off, the call goes on.
    engine.noCamera = true;
    run(controller->setCameraOn(true));
    EXPECT_FALSE(controller->cameraOn());
    // The switch must count as finished after a failure too, or the share below would find a
    // change still going on.
    EXPECT_FALSE(controller->switchingMedia());
    EXPECT_TRUE(log.contains("call: camera toggle failed: could not capture video: no such device"));
    EXPECT_EQ(controller->state(), CallState::active);

    // An unknown source fails the share with its line.
    run(controller->setScreenOn(true, QStringLiteral("window:zz")));
    EXPECT_FALSE(controller->sharingScreen());
    EXPECT_TRUE(log.contains("call: screen share toggle failed: no such source: window:zz"));
    EXPECT_TRUE(engine.screens.empty());

    // A screen whose capture completes after the call ended is stopped at once.
    std::optional<Future<bool>> hanging;
    // The hook hangs up from inside the opening of the screen, so the capture completes for a call
    // that is already over. The optional holds the hang-up's future until the test can wait for
    // it.
    engine.onScreenOpen = [&] { hanging = futureOf(controller->hangUp()); };
    run(controller->setScreenOn(true, QStringLiteral("window:9")));
    // An empty optional would mean that the hook never ran and the late case was not tested at
    // all.
    ASSERT_TRUE(hanging && settles(*hanging));
    ASSERT_EQ(engine.screens.size(), 1u);
    EXPECT_TRUE(engine.screens[0]->stopped);
    EXPECT_FALSE(controller->sharingScreen());
    EXPECT_EQ(controller->screenTrack(), nullptr);
    EXPECT_EQ(peer->lines[1].senderTrackId, "");
}

TEST_F(CallVideoTest, ShareSoundOffOrMissingSendsNoSystemAudio)
{
    activeOutgoing();
    // Set before the share starts, as the sound is opened together with the screen.
    appSettings().setShareSound(false);
    run(controller->setScreenOn(true, QStringLiteral("window:5")));
    ASSERT_TRUE(controller->sharingScreen());
    EXPECT_TRUE(engine.sounds.empty());
    EXPECT_FALSE(controller->hasScreenAudio());
    EXPECT_TRUE(log.contains("call: screen audio unavailable/off"));
}

// These are plain functions of their arguments, so no controller, server or clock is needed.
TEST(CallVideoProfiles, ProfilesAndDownscale)
{
    EXPECT_EQ(cameraVideoProfile(true).maxBitrate, 5000000);
    EXPECT_EQ(cameraVideoProfile(false).width, 960);
    EXPECT_EQ(cameraVideoProfile(false).degradation, "MAINTAIN_FRAMERATE");
    struct Case {
        ScreenShareQuality quality;
        bool save;
        int max, min;
    };
    // The second value asks for less data. For quadHd that lowers the maximum from 9 to 4 Mbit/s
    // and the minimum from 2 to 1 Mbit/s.
    for (const Case& c : {Case{ScreenShareQuality::standard, false, 4000000, 2000000},
                          Case{ScreenShareQuality::fullHd, true, 2500000, 1000000},
                          Case{ScreenShareQuality::quadHd, false, 9000000, 2000000},
                          Case{ScreenShareQuality::quadHd, true, 4000000, 1000000}}) {
        const VideoProfile p = screenVideoProfile(c.quality, c.save);
        EXPECT_EQ(p.maxBitrate, c.max);
        EXPECT_EQ(p.minBitrate, c.min);
        EXPECT_EQ(p.degradation, "MAINTAIN_FRAMERATE");
    }
    const VideoProfile standard = screenVideoProfile(ScreenShareQuality::standard, false);
    // A size that is not known yet gives 1.0, which means no scaling.
    EXPECT_DOUBLE_EQ(screenDownscale(0, 0, standard), 1.0);
    EXPECT_DOUBLE_EQ(screenDownscale(1280, 720, standard), 1.0);
    // A screen smaller than the target is never scaled up: 800 / 1280 would be 0.625, and the
    // result stays at 1.0.
    EXPECT_DOUBLE_EQ(screenDownscale(800, 600, standard), 1.0);
    EXPECT_DOUBLE_EQ(screenDownscale(3840, 2160, standard), 3.0);
    // Upright: the long side against the width, the short against the height.
    EXPECT_DOUBLE_EQ(screenDownscale(1080, 1920, standard), 1.5);
    // The width fits (1280 / 1280 = 1), the height does not (1024 / 720 ≈ 1.42). The larger ratio
    // wins, so that both sides end up inside the target.
    EXPECT_DOUBLE_EQ(screenDownscale(1280, 1024, standard), 1024.0 / 720.0);
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

// A tone player that records what it is asked; its loading can be held.
class RecordingTonePlayer final : public CallTonePlayer {
public:
    // All three pointers lead to members of the fixture. CallSound owns the player and destroys
    // it, yet the test still reads the steps afterwards.
    RecordingTonePlayer(QStringList* steps, double* volume, std::optional<Completer<bool>>* gate)
        : _steps(steps)
        , _volume(volume)
        , _gate(gate)
    {
    }
    QCoro::Task<void> initialize() override
    {
        *_steps << QStringLiteral("initialize");
        if (*_gate) {
            // The future sits in a local of the coroutine, because the test may destroy the
            // completer right after completing it.
            auto held = (*_gate)->future();
            co_await held;
        }
    }
    void setLooping(bool on) override { *_steps << (on ? QStringLiteral("loop") : QStringLiteral("once")); }
    // Only the latest value is kept: a fade sets the volume many times and would flood the list of
    // steps.
    void setVolume(double volume) override { *_volume = volume; }
    void play() override { *_steps << QStringLiteral("play"); }
    void pause() override { *_steps << QStringLiteral("pause"); }
    void dispose() override { *_steps << QStringLiteral("dispose"); }

private:
    QStringList* _steps;
    double* _volume;
    std::optional<Completer<bool>>* _gate;
};

// Puts a CallSound on the controller, which picks the tone from the call's state. The factory
// counts the players made, so a needless restart of a tone shows up.
class CallSoundTest : public CallControllerTest {
protected:
    void SetUp() override
    {
        CallControllerTest::SetUp();
        sound = std::make_unique<CallSound>(*controller, [this] {
            ++made;
            return std::make_unique<RecordingTonePlayer>(&steps, &volume, &gate);
        });
    }
    void TearDown() override
    {
        // The sound was built on the controller, so it goes before the controller does.
        sound.reset();
        CallControllerTest::TearDown();
    }

    std::unique_ptr<CallSound> sound;
    QStringList steps;
    // No tone uses −1, so it stands for "never set" and differs from the 0.0 at which a fade
    // starts.
    double volume = -1;
    int made = 0;
    // Empty means that a player loads at once. A test that wants to hold the loading fills it
    // before the tone starts.
    std::optional<Completer<bool>> gate;
};

TEST_F(CallSoundTest, TheRingbackFadesInWhileDiallingAndStopsWhenAnswered)
{
    const CallOffer offer = dialled();
    EXPECT_EQ(sound->tone(), "ringback");
    settle();
    // Looping is set before the tone plays. The volume is still 0 at this point, so the start
    // cannot be heard as a click.
    EXPECT_EQ(steps, (QStringList{"initialize", "loop", "play"}));
    EXPECT_EQ(volume, 0.0);
    clock.advance(75);
    // The fade is linear over 150 ms up to 0.7: half the time gives half the volume, 0.35.
    EXPECT_NEAR(volume, 0.35, 1e-9);
    clock.advance(75);
    EXPECT_NEAR(volume, 0.7, 1e-9);
    // Another notification without a change of tone restarts nothing.
    controller->minimize();
    settle();
    // minimize() notifies the listeners while the tone stays "ringback". One player made so far
    // means that the running tone was left alone.
    EXPECT_EQ(made, 1);
    push(ctAnswer(offer.call_id(), true));
    ASSERT_TRUE(eventually([&] { return controller->state() == CallState::active; }));
    settle();
    EXPECT_EQ(sound->tone(), "");
    EXPECT_FALSE(sound->sounding());
    // Skips the three steps of the start. The player is paused and then disposed of, so it is not
    // left behind once the tone is over.
    EXPECT_EQ(steps.mid(3), (QStringList{"pause", "dispose"}));
}

TEST_F(CallSoundTest, ACallEndedBeforeThePlayerIsReadyStaysSilentAndAHiddenRingStops)
{
    // Holds the player in its loading step, so that the call can end before the player is ready.
    gate.emplace();
    const CallOffer offer = dialled();
    settle();
    EXPECT_EQ(steps, QStringList{"initialize"});
    push(ctEnd(offer.call_id(), CALL_END_REASON_DECLINED));
    ASSERT_EQ(controller->state(), CallState::ended);
    // The player becomes ready after the end. The sound must look at the call again when its wait
    // is over: playing now would ring for a call that no longer exists.
    gate->complete(true);
    gate.reset();
    clock.advance(200);
    settle();
    EXPECT_FALSE(steps.contains("play"));
    // Although it never played, the late player still has to be released.
    EXPECT_TRUE(steps.contains("dispose"));
    EXPECT_FALSE(sound->sounding());

    clock.advance(1200);
    steps.clear();
    push(ctOffer(808, 600));
    ASSERT_EQ(controller->state(), CallState::ringing);
    settle();
    EXPECT_EQ(sound->tone(), "ring");
    EXPECT_TRUE(steps.contains("play"));
    // Hiding the ring silences this device without declining: the call is still ringing and can
    // still be answered.
    controller->hideRing();
    clock.advance(150);
    settle();
    EXPECT_EQ(controller->state(), CallState::ringing);
    EXPECT_FALSE(sound->sounding());
    EXPECT_EQ(steps.back(), "dispose");
}

// --- calls across the user's devices ---

Envelope ctPresence(std::uint64_t callId, bool active)
{
    Envelope envelope;
    envelope.mutable_call_presence()->set_call_id(callId);
    envelope.mutable_call_presence()->set_chat_id(ctChat);
    envelope.mutable_call_presence()->set_active(active);
    return envelope;
}

Envelope ctSync(std::vector<std::uint64_t> ids)
{
    Envelope envelope;
    for (std::uint64_t id : ids)
        envelope.mutable_call_sync()->add_call_ids(id);
    // With no ids the loop never touches the message, so call_sync would not be selected in the
    // envelope. This call selects it, and the server's empty list arrives as a list and not as an
    // envelope without content.
    if (ids.empty())
        envelope.mutable_call_sync();
    return envelope;
}

Envelope ctRedial(std::uint64_t callId)
{
    Envelope envelope;
    envelope.mutable_call_redial()->set_call_id(callId);
    envelope.mutable_call_redial()->set_chat_id(ctChat);
    return envelope;
}

// The peer's camera or share as reported to us; videosSent() lists the same kind of message in the
// other direction.
Envelope ctPeerVideo(std::uint64_t callId, bool on, bool screen)
{
    Envelope envelope;
    envelope.mutable_call_video()->set_chat_id(ctChat);
    envelope.mutable_call_video()->set_call_id(callId);
    envelope.mutable_call_video()->set_on(on);
    envelope.mutable_call_video()->set_screen(screen);
    return envelope;
}

// The controller with a camera permission the test answers when it likes, so
// that a camera change can be held open.
class CallDevicesTest : public CallVideoTest {
protected:
    void SetUp() override
    {
        CallVideoTest::SetUp();
        // The base fixture has already built a controller on this api. It goes first, so that two
        // controllers never listen to the same server at once.
        controller.reset();
        CallEnvironment env;
        env.engine = &engine;
        env.userId = [this] { return std::optional<std::uint64_t>(me); };
        env.microphonePermission = [this]() -> QCoro::Task<bool> { co_return microphoneAllowed; };
        // Without a gate the permission is granted at once. With one, setCameraOn stays suspended
        // until the test completes it, and after that wait the coroutine uses only its own locals.
        env.cameraPermission = [this]() -> QCoro::Task<bool> {
            if (!cameraGate)
                co_return true;
            auto answer = cameraGate->future();
            const bool allowed = co_await answer;
            co_return allowed;
        };
        controller = std::make_unique<CallController>(api, env);
    }
    std::vector<CallOffer> offersSent()
    {
        std::vector<CallOffer> out;
        for (const Envelope& e : server.received(Envelope::kCallOffer))
            out.push_back(e.call_offer());
        return out;
    }
    void join()
    {
        // Settles also when nothing is asked of the server, so tests must look at
        // joiningElsewhere() or at the received messages for the outcome.
        auto joining = futureOf(controller->joinHere());
        ASSERT_TRUE(settles(joining));
    }
    bool shownElsewhere(std::uint64_t callId)
    {
        const auto& there = controller->elsewhere().value();
        return there && there->callId == callId;
    }

    bool microphoneAllowed = true;
    std::optional<Completer<bool>> cameraGate;
};

TEST_F(CallDevicesTest, TheServerCallCheckAnswersWithTheCallOrEndsAForgottenOne)
{
    const CallOffer offer = activeOutgoing();
    engine.last()->state(platform::RtcPeerState::connected);
    server.clearReceived();

    // Listed among others: answered with the current call alone.
    push(ctSync({offer.call_id() + 1, offer.call_id()}));
    ASSERT_TRUE(eventually([&] { return !server.received(Envelope::kCallSync).empty(); }));
    const CallSync reply = server.received(Envelope::kCallSync).back().call_sync();
    ASSERT_EQ(reply.call_ids_size(), 1);
    EXPECT_EQ(reply.call_ids(0), offer.call_id());

    // Not listed within the first 20 s: the call may not be listed yet.
    advanceLiving(19'000);
    push(ctSync({offer.call_id() + 1}));
    EXPECT_EQ(controller->state(), CallState::active);

    // Not listed after that: ended here, and the server is not told.
    advanceLiving(1'000);
    // 20 s have passed now, so the empty list counts and the call ends.
    push(ctSync({}));
    ASSERT_EQ(controller->state(), CallState::ended);
    EXPECT_EQ(controller->endReason(), CALL_END_REASON_FAILED);
    EXPECT_TRUE(log.contains(QStringLiteral("call: the server no longer has %1 — ending it here").arg(offer.call_id())));
    // Gives an unwanted end message real time to arrive; looking at once could pass just because
    // the message was still on its way.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(endsSent().empty());
}

// A presence is a notice that the user's call runs on another device. It has to be renewed, so a
// lost "ended" message cannot leave it on show for ever.
TEST_F(CallDevicesTest, APresenceShowsTheCallElsewhereUntilItLapsesOrEnds)
{
    push(ctPresence(91, true));
    ASSERT_TRUE(shownElsewhere(91));
    advanceLiving(30'000);
    push(ctPresence(91, true));  // the server's repeat restarts the 40 s
    // 39 s after the repeat and 69 s after the first notice: only the latest one counts. One more
    // second makes 40 and the notice lapses.
    advanceLiving(39'000);
    EXPECT_TRUE(shownElsewhere(91));
    advanceLiving(1'000);
    EXPECT_FALSE(controller->elsewhere().value());

    push(ctPresence(91, true));
    push(ctPresence(92, false));  // another call: ignored
    EXPECT_TRUE(shownElsewhere(91));
    push(ctPresence(91, false));  // the call there ended: hidden at once
    EXPECT_FALSE(controller->elsewhere().value());

    // While a call runs here, a presence shows nothing.
    push(ctPresence(91, true));
    activeIncoming(301);
    // Starting a call here does not remove a notice already shown. The next presence does, even
    // though it names a different call.
    EXPECT_TRUE(controller->elsewhere().value());
    push(ctPresence(93, true));
    EXPECT_FALSE(controller->elsewhere().value());
}

// joinHere() sends one transfer request and then waits for the server to pass on an offer. If none
// comes, the wait must end by itself so that the user can try again.
TEST_F(CallDevicesTest, ATakeOverIsAskedOnceAndLapsesWithoutAnOffer)
{
    // Nothing elsewhere, or the microphone refused: nothing is asked.
    join();
    push(ctPresence(91, true));
    // Without a microphone the call could not go on here, so it must not be taken from the device
    // where it runs.
    microphoneAllowed = false;
    join();
    EXPECT_FALSE(controller->joiningElsewhere());
    EXPECT_TRUE(server.received(Envelope::kCallTransfer).empty());

    microphoneAllowed = true;
    join();
    EXPECT_TRUE(controller->joiningElsewhere());
    EXPECT_TRUE(log.contains("call: taking 91 over to this device"));
    join();  // pending: not asked again
    ASSERT_TRUE(eventually([&] { return !server.received(Envelope::kCallTransfer).empty(); }));
    // Real time for a second request to arrive, if the repeated join had sent one.
    waitUntil([] { return false; }, 100);
    ASSERT_EQ(server.received(Envelope::kCallTransfer).size(), 1u);
    EXPECT_EQ(server.received(Envelope::kCallTransfer)[0].call_transfer().call_id(), 91u);

    advanceLiving(19'000);
    EXPECT_TRUE(controller->joiningElsewhere());
    // 20 s without an offer end the waiting. The presence is just as old and lasts 40 s, so the
    // call itself is still shown below.
    advanceLiving(1'000);
    EXPECT_FALSE(controller->joiningElsewhere());
    // The call is still shown elsewhere: a new take-over may start.
    EXPECT_TRUE(shownElsewhere(91));
    join();
    EXPECT_TRUE(controller->joiningElsewhere());
    // Hiding the notice also gives up the take-over that belongs to it.
    controller->clearElsewhere();
    EXPECT_FALSE(controller->joiningElsewhere());
    EXPECT_FALSE(controller->elsewhere().value());
}

TEST_F(CallDevicesTest, TheRequestedOfferTakesTheCallOverAndOthersAreDropped)
{
    // A fresh offer nobody here asked for is dropped.
    Envelope stray = ctOffer(92, 600);
    stray.mutable_call_offer()->set_fresh(true);
    push(stray);
    // A fresh offer belongs to a move between devices. Without a request from here it neither
    // rings nor gets an answer.
    EXPECT_EQ(controller->state(), CallState::idle);
    EXPECT_TRUE(log.contains("call: ignoring unrequested transfer offer 92"));

    push(ctPresence(91, true));
    join();
    // The id is that of the call asked for with join(), and this match is what lets the offer
    // through. It is a video offer, so the camera is expected to start here.
    Envelope fresh = ctOffer(91, 600, ctChat, true);
    fresh.mutable_call_offer()->set_fresh(true);
    push(fresh);
    ASSERT_TRUE(eventually([&] { return !server.received(Envelope::kCallAnswer).empty(); }));
    const CallAnswer answer = server.received(Envelope::kCallAnswer)[0].call_answer();
    EXPECT_EQ(answer.call_id(), 91u);
    EXPECT_TRUE(answer.accepted());
    // For the peer this is a new connection and not an ICE restart of the old one, so the answer
    // is not marked as a re-answer.
    EXPECT_FALSE(answer.reanswer());
    // Running at once, silent, and still connecting; the camera follows the offer.
    EXPECT_EQ(controller->state(), CallState::active);
    EXPECT_TRUE(controller->ringHidden());
    // The call is active before its media runs. Showing it as reconnecting covers the gap until
    // the new connection reports connected.
    EXPECT_TRUE(controller->reconnecting());
    EXPECT_TRUE(controller->videoCall());
    EXPECT_TRUE(controller->cameraOn());
    EXPECT_TRUE(controller->startedAt().has_value());
    EXPECT_FALSE(controller->joiningElsewhere());
    EXPECT_FALSE(controller->elsewhere().value());
    EXPECT_EQ(log.count(QStringLiteral("call: transfer screen up for 91 (app ")), 1);
    engine.last()->state(platform::RtcPeerState::connected);
    EXPECT_FALSE(controller->reconnecting());
}

// When the peer moves to another device the old connection leads nowhere. The controller builds a
// new one under the same call id, keeps the captures that run and sends a fresh offer, without
// leaving the active state.
TEST_F(CallDevicesTest, ThePeersMoveIsFollowedByAFreshOfferKeepingTheCapture)
{
    struct Case {
        bool on, screen;
        CallMedia media;
    };
    // The new offer's media follows the peer's last video message: video when their camera was on,
    // audio for a screen share or for nothing.
    for (const Case c : {Case{true, false, CALL_MEDIA_VIDEO}, Case{true, true, CALL_MEDIA_AUDIO},
                         Case{false, false, CALL_MEDIA_AUDIO}}) {
        SCOPED_TRACE(c.media);
        const CallOffer offer = activeOutgoing();
        // The redial releases this peer, so after it the pointer is used for comparing addresses
        // only.
        RecordingRtcPeer* old = engine.last();
        old->state(platform::RtcPeerState::connected);
        if (c.on)
            push(ctPeerVideo(offer.call_id(), c.on, c.screen));
        // Counted before the move, to show that one new connection is made and no new microphone.
        const std::size_t mics = engine.mics.size();
        const int made = engine.made;
        server.clearReceived();

        push(ctRedial(offer.call_id()));
        ASSERT_TRUE(eventually([&] { return !offersSent().empty(); }));
        EXPECT_TRUE(log.contains("call: peer transfer — preserving local media"));
        ASSERT_EQ(engine.made, made + 1);
        RecordingRtcPeer* fresh = engine.last();
        // The old connection is closed and let go.
        EXPECT_TRUE(eventually([&] { return std::count(engine.peers.begin(), engine.peers.end(), old) == 0; }));
        // The same microphone, not a new capture.
        EXPECT_EQ(engine.mics.size(), mics);
        EXPECT_EQ(fresh->lines[0].senderTrackId, engine.mics.back()->id());
        EXPECT_FALSE(engine.mics.back()->stopped);
        const CallOffer again = offersSent()[0];
        // Fresh and not recovering: the other device has never seen this call's connection, so
        // there is nothing that could be restarted.
        EXPECT_TRUE(again.fresh());
        EXPECT_FALSE(again.recovering());
        EXPECT_EQ(again.media(), c.media);
        EXPECT_EQ(controller->state(), CallState::active);
        EXPECT_TRUE(controller->reconnecting());
        // The old device's picture is dropped together with its connection, and no frozen frame
        // stays behind.
        EXPECT_TRUE(controller->remoteVideoTrack().isEmpty());

        // The new device's answer completes it: candidates and the video state go again.
        push(ctIce(offer.call_id(), "candidate:early"));
        push(ctAnswer(offer.call_id(), true));
        // The new device does not know whether video is on here, so the state is sent again even
        // though nothing has changed.
        ASSERT_TRUE(eventually([&] { return !server.received(Envelope::kCallVideo).empty(); }));
        EXPECT_TRUE(fresh->remote.contains("a=answer"));
        fresh->state(platform::RtcPeerState::connected);
        EXPECT_FALSE(controller->reconnecting());

        auto hanging = futureOf(controller->hangUp());
        ASSERT_TRUE(settles(hanging));
        clock.advance(1200);
        server.clearReceived();
    }
}

// A move during a camera change would build the new connection with a track that is about to be
// replaced. It therefore waits for the change, but not without limit. The two runs cover a change
// that finishes in time and one that does not.
TEST_F(CallDevicesTest, ThePeersMoveWaitsForACameraChangeAtMost15Seconds)
{
    for (const bool finishes : {true, false}) {
        SCOPED_TRACE(finishes);
        const CallOffer offer = activeOutgoing();
        engine.last()->state(platform::RtcPeerState::connected);
        const int made = engine.made;
        server.clearReceived();
        // Set before setCameraOn, which then hangs at the permission with switchingMedia() true.
        cameraGate.emplace();
        auto filming = futureOf(controller->setCameraOn(true));
        settle();
        ASSERT_TRUE(controller->switchingMedia());

        push(ctRedial(offer.call_id()));
        // A repeated redial during the wait must not lead to a second re-offer.
        push(ctRedial(offer.call_id()));
        advanceLiving(finishes ? 5'000 : 15'000);
        // No new connection so far, whether the wait is still running after 5 s or has just
        // reached its 15 s limit.
        EXPECT_EQ(engine.made, made);
        if (finishes) {
            cameraGate->complete(true);
            ASSERT_TRUE(settles(filming));
            ASSERT_TRUE(eventually([&] { return !offersSent().empty(); }));
            // Real time for a second offer to arrive, if the repeated redial had caused one.
            waitUntil([] { return false; }, 100);
            // One re-offer, with the new camera on the new connection.
            EXPECT_EQ(offersSent().size(), 1u);
            ASSERT_EQ(engine.made, made + 1);
            EXPECT_EQ(engine.last()->lines[1].senderTrackId, engine.cameras.back()->id());
        } else {
            // After the limit the move is given up: nothing is offered and the call stays as it
            // was.
            EXPECT_TRUE(log.contains("call: capture change did not finish before peer transfer"));
            EXPECT_TRUE(offersSent().empty());
            EXPECT_EQ(controller->state(), CallState::active);
            // The suspended setCameraOn must still be let go. Refusing the permission ends it, so
            // it does not reach into the next steps or the teardown.
            cameraGate->complete(false);
            ASSERT_TRUE(settles(filming));
        }
        cameraGate.reset();
        auto hanging = futureOf(controller->hangUp());
        ASSERT_TRUE(settles(hanging));
        clock.advance(1200);
        server.clearReceived();
    }
}

}  // namespace
}  // namespace kestu::tests
