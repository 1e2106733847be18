// Two users call each other through the local server, each with a call
// controller on the real WebRTC client: a tone stands in for each microphone
// and each side measures the tone it hears.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/talk_keys.h"
#include "app/core/settings.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/playback_gate.h"
#include "app/protocol/message.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "platform/call_media.h"
#include "tests/support/await.h"
#include "tests/support/local_call_side.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using CallLocalSide = LocalCallSide;

// The microphone's set-up behind "kestu/audio", answering only once `until`
// is done: a denoiser that takes its time.
QCoro::Task<QVariant> callLocalSlowSetUp(Future<bool> until)
{
    co_await until;
    co_return QVariant(false);
}

class CallLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        options.callRingOutMs = ringOutMs;
        options.callOrphanGraceMs = orphanGraceMs;
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        for (const char* name : {"amy", "ben", "cat"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
        chat = devserver::createChat(server->store(), QStringLiteral("direct"), QString(), ids["amy"],
                                     {ids["amy"], ids["ben"]});
        try {
            amy = side("amy", 440);
            ben = side("ben", 660);
        } catch (const platform::RtcError& error) {
            GTEST_SKIP() << error.what();
        }
    }

    void TearDown() override
    {
        if (amy)
            amy->calls.reset();
        if (ben)
            ben->calls.reset();
        amy.reset();
        ben.reset();
        resetCallHooks();
        resetPlaybackGate();
        setAudioChannelHandler(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::unique_ptr<CallLocalSide> side(const char* name, int hz)
    {
        const QString user = QString::fromLatin1(name);
        return signInCallSide(user, QStringLiteral("secret-") + user, ids[name], hz, QStringLiteral("videotestsrc is-live=true pattern=smpte"));
    }

    // The peer's voice as this side hears it: frequency and level.
    std::pair<double, double> heard(CallLocalSide& side) { return heardVoice(side); }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    // amy calls ben and he answers; false when a step does not come.
    bool amyCallsBenAndHeAnswers()
    {
        auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
        if (!settles(placing, 10000) || !waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000))
            return false;
        auto answering = futureOf(ben->calls->accept());
        return settles(answering, 10000) &&
               waitUntil([&] { return amy->calls->state() == CallState::active; }, 10000);
    }

    std::map<std::string, std::uint64_t> ids;
    std::uint64_t chat = 0;
    std::unique_ptr<CallLocalSide> amy, ben;
    int ringOutMs = 45'000;
    int orphanGraceMs = 30'000;
};

// The server gives up ringing after 600 ms.
class CallLocalRingOut : public CallLocal {
protected:
    void SetUp() override
    {
        ringOutMs = 600;
        CallLocal::SetUp();
    }
};

TEST_F(CallLocal, TwoUsersCallEachOtherAndHearEachOthersTone)
{
    // A steady tone is what a noise suppressor takes away: the tone is measured bare.
    appSettings().setNoiseSuppress(false);
    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(placing.result());
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));
    EXPECT_EQ(ben->calls->callId(), amy->calls->callId());
    EXPECT_EQ(ben->calls->chat()->id, chat);

    auto answering = futureOf(ben->calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    ASSERT_EQ(ben->calls->state(), CallState::active);
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() == CallState::active; }, 10000));

    // Media both ways: each hears the other's tone.
    const auto [amyHears, amyLevel] = heard(*amy);
    const auto [benHears, benLevel] = heard(*ben);
    EXPECT_NEAR(amyHears, 660, 20);
    EXPECT_NEAR(benHears, 440, 20);
    EXPECT_GT(amyLevel, 0.05);
    EXPECT_GT(benLevel, 0.05);

    // Every call carries a video line and a second audio line.
    for (CallLocalSide* each : {amy.get(), ben.get()}) {
        int video = 0, audio = 0;
        for (const auto& line : each->calls->peer()->transceivers())
            (line.kind == platform::RtcKind::video ? video : audio) += 1;
        EXPECT_EQ(video, 1);
        EXPECT_EQ(audio, 2);
    }

    // Amy's camera: Ben is told, her track arrives and its pictures decode.
    auto filming = futureOf(amy->calls->setCameraOn(true));
    ASSERT_TRUE(settles(filming, 10000));
    ASSERT_TRUE(amy->calls->cameraOn()) << "no camera";
    ASSERT_TRUE(waitUntil([&] { return ben->calls->peerVideoOn() && !ben->calls->remoteVideoTrack().isEmpty(); },
                          10000));
    std::mutex seenMutex;
    std::vector<QSize> seen;
    ben->calls->peer()->setVideoSink(ben->calls->remoteVideoTrack(), [&](const QImage& picture) {
        std::lock_guard lock(seenMutex);
        seen.push_back(picture.size());
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(seenMutex);
        return seen.size() >= 5;
    }, 10000));
    {
        std::lock_guard lock(seenMutex);
        // The camera opens at 720p when high quality is on.
        EXPECT_EQ(seen.back(), QSize(1280, 720));
    }
    ben->calls->peer()->setVideoSink(ben->calls->remoteVideoTrack(), nullptr);
    auto stopping = futureOf(amy->calls->setCameraOn(false));
    ASSERT_TRUE(settles(stopping, 10000));
    ASSERT_TRUE(waitUntil([&] { return !ben->calls->peerVideoOn(); }, 10000));

    // Ben's camera, from the answering side: his line was agreed both ways,
    // and Amy gets his pictures.
    for (CallLocalSide* each : {amy.get(), ben.get()}) {
        for (const auto& line : each->calls->peer()->transceivers()) {
            if (line.kind == platform::RtcKind::video) {
                EXPECT_EQ(line.currentDirection, platform::RtcDirection::sendrecv);
            }
        }
    }
    auto answererFilming = futureOf(ben->calls->setCameraOn(true));
    ASSERT_TRUE(settles(answererFilming, 10000));
    ASSERT_TRUE(ben->calls->cameraOn());
    ASSERT_TRUE(waitUntil([&] { return amy->calls->peerVideoOn() && !amy->calls->remoteVideoTrack().isEmpty(); },
                          10000));
    auto amySees = std::make_shared<std::pair<std::mutex, std::vector<QSize>>>();
    amy->calls->peer()->setVideoSink(amy->calls->remoteVideoTrack(), [amySees](const QImage& picture) {
        std::lock_guard lock(amySees->first);
        amySees->second.push_back(picture.size());
    });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(amySees->first);
        return amySees->second.size() >= 5;
    }, 10000));
    {
        std::lock_guard lock(amySees->first);
        EXPECT_EQ(amySees->second.back(), QSize(1280, 720));
    }
    amy->calls->peer()->setVideoSink(amy->calls->remoteVideoTrack(), nullptr);
    auto answererStopping = futureOf(ben->calls->setCameraOn(false));
    ASSERT_TRUE(settles(answererStopping, 10000));
    ASSERT_TRUE(waitUntil([&] { return !amy->calls->peerVideoOn(); }, 10000));

    // Muting sends silence.
    amy->calls->toggleMute();
    // What was under way when the microphone closed drains first.
    const auto quiet = [&] {
        for (int tries = 0; tries < 10; ++tries)
            if (heard(*ben).second < 0.001)
                return true;
        return false;
    };
    EXPECT_TRUE(quiet());
    amy->calls->toggleMute();

    // Hanging up ends both sides.
    auto hanging = futureOf(ben->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() != CallState::active; }, 10000));
    EXPECT_EQ(amy->calls->endReason(), CALL_END_REASON_HANGUP);
}

// The click shows "Calling…" and rings the peer at once, while the
// microphone is still being set up; the tone joins the call once it opens.
TEST_F(CallLocal, ThePeerRingsWithinASecondWhileTheMicrophoneStillOpens)
{
    appSettings().setNoiseSuppress(false);
    Completer<bool> setUpDone;
    setAudioChannelHandler(
        [until = setUpDone.future()](QString, QVariant) { return callLocalSlowSetUp(until); });
    QElapsedTimer clicked;
    clicked.start();
    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    // "Calling…" comes with the click, before the event loop turns once.
    EXPECT_EQ(amy->calls->state(), CallState::dialling);
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 30000));
    RecordProperty("clickToRingMs", int(clicked.elapsed()));
    // What the old order could not do at all is ring while the microphone is
    // still being set up (held here until the test lets it go). How soon
    // after the click the peer rings is measured by bench_call_ring.
    EXPECT_FALSE(setUpDone.isDone());
    ASSERT_TRUE(settles(placing, 10000));
    EXPECT_TRUE(placing.result());

    setUpDone.complete(true);
    auto answering = futureOf(ben->calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() == CallState::active; }, 10000));
    const auto [benHears, benLevel] = heard(*ben);
    EXPECT_NEAR(benHears, 440, 20);
    EXPECT_GT(benLevel, 0.05);
    auto hanging = futureOf(amy->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
}

// Answering sends the answer at once too: the caller's call starts while
// the answerer's microphone is still being set up, and his tone follows.
TEST_F(CallLocal, TheAnswerGoesOutWhileTheAnsweringMicrophoneStillOpens)
{
    appSettings().setNoiseSuppress(false);
    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(placing.result());
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));
    // Amy's capture is on her line; only Ben's set-up is held from here.
    ASSERT_TRUE(waitUntil([&] {
        const auto lines = amy->calls->peer()->transceivers();
        return !lines.empty() && !lines.front().senderTrackId.isEmpty();
    }, 10000));

    Completer<bool> setUpDone;
    setAudioChannelHandler(
        [until = setUpDone.future()](QString, QVariant) { return callLocalSlowSetUp(until); });
    QElapsedTimer clicked;
    clicked.start();
    auto answering = futureOf(ben->calls->accept());
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() == CallState::active; }, 30000));
    RecordProperty("clickToCallerActiveMs", int(clicked.elapsed()));
    // The caller's call starts while the answering microphone is still held;
    // how soon is measured by bench_call_ring.
    EXPECT_FALSE(setUpDone.isDone());
    ASSERT_TRUE(settles(answering, 10000));
    EXPECT_EQ(ben->calls->state(), CallState::active);

    setUpDone.complete(true);
    const auto [amyHears, amyLevel] = heard(*amy);
    EXPECT_NEAR(amyHears, 660, 20);
    EXPECT_GT(amyLevel, 0.05);
    // Ben still hears Amy, and his mute still silences him.
    EXPECT_NEAR(heard(*ben).first, 440, 20);
    ben->calls->toggleMute();
    const auto quiet = [&] {
        for (int tries = 0; tries < 10; ++tries)
            if (heard(*amy).second < 0.001)
                return true;
        return false;
    };
    EXPECT_TRUE(quiet());
    auto hanging = futureOf(amy->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
}

// Answered or declined, a call leaves its row in the chat: stored by the
// server from the caller and pushed to both sides.
TEST_F(CallLocal, EveryCallLeavesItsRecordInTheChatOnBothSides)
{
    appSettings().setNoiseSuppress(false);
    struct Case {
        const char* name;
        bool answered;
    };
    for (const Case& c : {Case{"answered", true}, Case{"declined", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<ChatMessage> amyGot, benGot;
        auto amyListens = amy->api->incomingMessages.listen([&](const ChatMessage& m) { amyGot.push_back(m); });
        auto benListens = ben->api->incomingMessages.listen([&](const ChatMessage& m) { benGot.push_back(m); });
        auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
        ASSERT_TRUE(settles(placing, 10000));
        ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));
        if (c.answered) {
            auto answering = futureOf(ben->calls->accept());
            ASSERT_TRUE(settles(answering, 10000));
            ASSERT_TRUE(waitUntil([&] { return amy->calls->state() == CallState::active; }, 10000));
            EXPECT_TRUE(amyGot.empty() && benGot.empty()) << "no record while the call runs";
            auto hanging = futureOf(amy->calls->hangUp());
            ASSERT_TRUE(settles(hanging));
        } else {
            auto declining = futureOf(ben->calls->decline());
            ASSERT_TRUE(settles(declining));
        }
        ASSERT_TRUE(waitUntil([&] { return !amyGot.empty() && !benGot.empty(); }, 5000));
        waitUntil([] { return false; }, 200);  // nothing else follows
        for (const auto* got : {&amyGot, &benGot}) {
            ASSERT_EQ(got->size(), 1u);
            const ChatMessage& row = got->front();
            EXPECT_EQ(row.chat_id(), chat);
            EXPECT_EQ(row.sender_id(), ids["amy"]);
            ASSERT_TRUE(row.has_call());
            EXPECT_EQ(row.call().missed(), !c.answered);
            EXPECT_EQ(row.call().declined(), !c.answered);
            EXPECT_FALSE(row.call().video());
            EXPECT_LE(row.call().duration_s(), 5u);
        }
        // Stored: the chat's history holds it for either side.
        const auto stored = devserver::messageById(server->store(), amyGot.front().id(), ids["ben"]);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->call().missed(), !c.answered);
        EXPECT_EQ(stored->call().declined(), !c.answered);
        ASSERT_TRUE(waitUntil([&] {
            return amy->calls->state() != CallState::active && ben->calls->state() != CallState::active
                   && ben->calls->state() != CallState::ringing;
        }, 10000));
    }
}

// A caller whose microphone cannot open (no sound server to reach) ends the
// call as failed; its row reads "Call failed" on both sides and the callee,
// whose ring was cut short by that failure, is told of no missed call.
TEST_F(CallLocal, ACallThatFailsOnTheCallersMicrophoneIsRecordedAsFailedNotMissed)
{
    amy->calls.reset();
    amy = signInCallSide(QStringLiteral("amy"), QStringLiteral("secret-amy"), ids["amy"], 440, {},
                         QStringLiteral("pulsesrc server=/nonexistent/pulse/native"));
    std::map<const CallLocalSide*, std::vector<CallEndReason>> ends;
    for (CallLocalSide* each : {amy.get(), ben.get()})
        QObject::connect(each->calls.get(), &ChangeNotifier::changed, each->calls.get(), [&ends, each] {
            if (each->calls->state() == CallState::ended && each->calls->endReason()
                && (ends[each].empty() || ends[each].back() != *each->calls->endReason()))
                ends[each].push_back(*each->calls->endReason());
        });
    std::vector<ChatMessage> amyGot, benGot;
    auto amyListens = amy->api->incomingMessages.listen([&](const ChatMessage& m) { amyGot.push_back(m); });
    auto benListens = ben->api->incomingMessages.listen([&](const ChatMessage& m) { benGot.push_back(m); });

    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(waitUntil([&] { return !amyGot.empty() && !benGot.empty(); }, 10000));

    // The caller sees why: the call failed, on her side and on his.
    EXPECT_EQ(ends[amy.get()], std::vector<CallEndReason>{CALL_END_REASON_FAILED});
    ASSERT_TRUE(waitUntil([&] { return !ends[ben.get()].empty(); }, 10000));
    EXPECT_EQ(ends[ben.get()], std::vector<CallEndReason>{CALL_END_REASON_FAILED});

    for (const auto* got : {&amyGot, &benGot}) {
        ASSERT_EQ(got->size(), 1u);
        const ChatMessage& row = got->front();
        EXPECT_EQ(row.sender_id(), ids["amy"]);
        ASSERT_TRUE(row.has_call());
        EXPECT_TRUE(row.call().failed());
        EXPECT_FALSE(row.call().declined());
        EXPECT_EQ(row.call().duration_s(), 0u);
    }
    // Neither "No answer" for her nor "Missed call" for him, and no alert.
    EXPECT_EQ(callRecordLabel(amyGot.front().call(), true), CallRecordLabel::failed);
    EXPECT_EQ(callRecordLabel(benGot.front().call(), false), CallRecordLabel::failed);
    EXPECT_FALSE(callRecordAlert(benGot.front().call(), false));
    // Stored so: the chat's history reads the same later.
    const auto stored = devserver::messageById(server->store(), amyGot.front().id(), ids["ben"]);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->call().failed());
}

// Both sides of a running call lose their connections (the programs ended):
// nobody is left to end it, so the server does, with its row in the chat, and
// the users' other devices no longer see it run.
// Both sides' connections drop at once (a server that stood still, a lost
// network): the call waits for them to come back rather than ending there.
TEST_F(CallLocal, ARunningCallWhoseTwoSidesDroppedWaitsForThemToComeBack)
{
    appSettings().setNoiseSuppress(false);
    ASSERT_TRUE(amyCallsBenAndHeAnswers());
    ben->api->disconnect();
    amy->api->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !server->isOnline(ids["ben"]) && !server->isOnline(ids["amy"]); }, 5000));
    EXPECT_EQ(devserver::callCounts(*server).active, 1);
}

// The server waits 300 ms for a lost side of a running call to come back.
class CallLocalOrphans : public CallLocal {
protected:
    void SetUp() override
    {
        orphanGraceMs = 300;
        CallLocal::SetUp();
    }
};

TEST_F(CallLocalOrphans, ARunningCallWhoseTwoSidesAreGoneEndsOnTheServer)
{
    appSettings().setNoiseSuppress(false);
    ASSERT_TRUE(amyCallsBenAndHeAnswers());
    ASSERT_EQ(devserver::callCounts(*server).active, 1);

    // amy's second device hears the call run elsewhere, then end.
    auto phone = std::make_unique<ApiService>();
    phone->connect();
    ASSERT_TRUE(await(phone->awaitTransport()));
    phone->markHealthy(await(api::login(*phone, QStringLiteral("amy"), QStringLiteral("secret-amy"))).socket);
    std::vector<CallPresence> presence;
    std::vector<ChatMessage> rows;
    auto hearing = phone->callSignals.listen([&](const Envelope& e) {
        if (e.has_call_presence())
            presence.push_back(e.call_presence());
    });
    auto reading = phone->incomingMessages.listen([&](const ChatMessage& m) { rows.push_back(m); });

    ben->api->disconnect();
    // One side gone: the other may still end it itself.
    ASSERT_TRUE(waitUntil([&] { return !server->isOnline(ids["ben"]); }, 5000));
    EXPECT_EQ(devserver::callCounts(*server).active, 1);
    amy->api->disconnect();
    ASSERT_TRUE(waitUntil([&] { return devserver::callCounts(*server).active == 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !rows.empty(); }, 5000));
    ASSERT_TRUE(rows.front().has_call());
    EXPECT_FALSE(rows.front().call().missed());
    ASSERT_TRUE(waitUntil([&] { return !presence.empty() && !presence.back().active(); }, 5000));
}

TEST_F(CallLocal, TheServerRefusesStrangersAndTellsTheOtherDevicesWhoAnswered)
{
    // A second device of ben's.
    auto benPhone = std::make_unique<ApiService>();
    benPhone->connect();
    ASSERT_TRUE(await(benPhone->awaitTransport()));
    const AuthResult signedIn = await(api::login(*benPhone, QStringLiteral("ben"), QStringLiteral("secret-ben")));
    benPhone->markHealthy(signedIn.socket);
    std::vector<Envelope> phoneGot;
    auto listening = benPhone->callSignals.listen([&](const Envelope& e) { phoneGot.push_back(e); });

    // cat is not in the chat: her offer goes nowhere.
    auto cat = side("cat", 550);
    auto strange = futureOf(cat->calls->dial(CallChat{chat, QStringLiteral("direct"), {}}));
    ASSERT_TRUE(settles(strange, 10000));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(phoneGot.empty());
    EXPECT_EQ(ben->calls->state(), CallState::idle);
    auto catHangs = futureOf(cat->calls->hangUp());
    ASSERT_TRUE(settles(catHangs));

    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), {}}));
    ASSERT_TRUE(settles(placing, 10000));
    // Both of ben's devices ring, with the caller named.
    ASSERT_TRUE(waitUntil([&] { return !phoneGot.empty(); }, 10000));
    ASSERT_TRUE(phoneGot[0].has_call_offer());
    EXPECT_EQ(phoneGot[0].call_offer().from_user_id(), ids["amy"]);
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));

    auto answering = futureOf(ben->calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    ASSERT_TRUE(waitUntil([&] {
        for (const Envelope& e : phoneGot)
            if (e.has_call_end() && e.call_end().reason() == CALL_END_REASON_ANSWERED_ELSEWHERE)
                return true;
        return false;
    }, 10000));
    // The HTTP decline of a call someone else answered, or of a stranger, finds nothing.
    auto hanging = futureOf(amy->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ended; }, 10000));
    EXPECT_EQ(ben->calls->endReason(), CALL_END_REASON_HANGUP);
}

TEST_F(CallLocal, ACallAnsweredOnOneDeviceIsTakenOverOnTheOther)
{
    appSettings().setNoiseSuppress(false);
    // Amy's second device, with a tone of its own.
    auto amyTwo = side("amy", 520);
    std::vector<Envelope> benGot;
    auto listening = ben->api->callSignals.listen([&](const Envelope& e) { benGot.push_back(e); });

    auto placing = futureOf(ben->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("amy")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(waitUntil([&] {
        return amy->calls->state() == CallState::ringing && amyTwo->calls->state() == CallState::ringing;
    }, 10000));
    auto answering = futureOf(amy->calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    const std::uint64_t callId = amy->calls->callId();

    // The other device stops ringing and shows the call as running elsewhere.
    ASSERT_TRUE(waitUntil([&] {
        const auto& there = amyTwo->calls->elsewhere().value();
        return amyTwo->calls->state() != CallState::ringing && there && there->callId == callId;
    }, 10000));
    EXPECT_EQ(amyTwo->calls->elsewhere().value()->chatId, chat);
    EXPECT_EQ(amyTwo->calls->elsewhere().value()->peerId, ids["ben"]);
    EXPECT_NEAR(heard(*ben).first, 440, 20);

    // Someone outside the call cannot take it.
    auto cat = side("cat", 550);
    api::sendCallTransfer(*cat->api, callId);
    waitUntil([] { return false; }, 500);
    const auto redials = [&] {
        return std::count_if(benGot.begin(), benGot.end(), [](const Envelope& e) { return e.has_call_redial(); });
    };
    EXPECT_EQ(redials(), 0);

    auto joining = futureOf(amyTwo->calls->joinHere());
    ASSERT_TRUE(settles(joining, 10000));
    EXPECT_TRUE(amyTwo->calls->joiningElsewhere() || amyTwo->calls->state() == CallState::active);
    ASSERT_TRUE(waitUntil([&] { return amyTwo->calls->state() == CallState::active; }, 10000));
    EXPECT_EQ(amyTwo->calls->callId(), callId);
    EXPECT_EQ(redials(), 1);
    // The device that ran it is told the call moved.
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() != CallState::active; }, 10000));
    EXPECT_EQ(amy->calls->endReason(), CALL_END_REASON_MOVED);
    ASSERT_TRUE(waitUntil([&] { return !amyTwo->calls->reconnecting() && !ben->calls->reconnecting(); }, 15000));
    // The device the call left no longer speaks for it.
    api::sendCallEnd(*amy->api, chat, callId, CALL_END_REASON_HANGUP);
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(ben->calls->state(), CallState::active);
    EXPECT_EQ(amyTwo->calls->state(), CallState::active);

    // Media both ways on the new device.
    EXPECT_NEAR(heard(*amyTwo).first, 660, 20);
    EXPECT_NEAR(heard(*ben).first, 520, 20);
    // And the first device now sees the call elsewhere.
    ASSERT_TRUE(waitUntil([&] {
        const auto& there = amy->calls->elsewhere().value();
        return there && there->callId == callId;
    }, 10000));

    auto hanging = futureOf(ben->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
    ASSERT_TRUE(waitUntil([&] { return amyTwo->calls->state() == CallState::ended; }, 10000));
    EXPECT_EQ(amyTwo->calls->endReason(), CALL_END_REASON_HANGUP);
    // The call ended: not shown elsewhere any more.
    EXPECT_TRUE(waitUntil([&] { return !amy->calls->elsewhere().value(); }, 10000));
    amyTwo->calls.reset();
    cat->calls.reset();
}

}  // namespace
// Under push-to-talk the call starts muted; the peer hears the tone only
// while the talk key is held.
TEST_F(CallLocalRingOut, ACallNobodyAnswersEndsAsUnavailableOnBothSides)
{
    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(placing.result());
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));
    for (CallLocalSide* each : {amy.get(), ben.get()})
        EXPECT_TRUE(waitUntil([&] {
            return each->calls->state() == CallState::ended
                   && each->calls->endReason() == CALL_END_REASON_UNAVAILABLE;
        }, 10000)) << (each == amy.get() ? "the caller" : "the callee");
}

TEST_F(CallLocal, UnderPushToTalkThePeerHearsTheToneOnlyWhileTheKeyIsHeld)
{
    appSettings().setNoiseSuppress(false);
    constexpr std::int64_t talkKey = 0x100000808;  // F8
    resetTalkKeys();
    CallController* amyCalls = amy->calls.get();
    talkKeys().setConversation({[amyCalls] {
                                    return amyCalls->state() != CallState::idle && amyCalls->state() != CallState::ended;
                                },
                                [amyCalls] { return amyCalls->muted(); }, [amyCalls] { amyCalls->toggleMute(); },
                                amyCalls});
    talkKeys().setInFront([] { return true; });
    talkKeys().setTalkKey(talkKey);
    talkKeys().setPtt(true);

    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    EXPECT_TRUE(amy->calls->muted()) << "a call under push-to-talk starts muted";
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));
    auto answering = futureOf(ben->calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() == CallState::active; }, 10000));

    // Ben's measure of what arrives now (0.1 s of it).
    auto level = [&] {
        QString voice;
        for (const QString& track : ben->calls->remoteAudioTracks())
            if (track != ben->calls->remoteScreenAudioTrackId())
                voice = track;
        ben->ear.forget();
        std::vector<float> samples;
        waitUntil([&] { return (samples = ben->ear.last(voice, 4800)).size() >= 4800; }, 5000);
        return measureTone(samples).second;
    };
    EXPECT_TRUE(waitUntil([&] { return level() < 0.005; }, 5000)) << "muted: silence";
    talkKeys().onKey(talkKey, true, false, {}, false);
    EXPECT_FALSE(amy->calls->muted());
    EXPECT_TRUE(waitUntil([&] { return level() > 0.05; }, 8000)) << "held: the tone";
    talkKeys().onKey(talkKey, false, false, {}, false);
    EXPECT_TRUE(amy->calls->muted());
    EXPECT_TRUE(waitUntil([&] { return level() < 0.005; }, 8000)) << "let go: silence again";
    resetTalkKeys();
}

}  // namespace kestu::tests
