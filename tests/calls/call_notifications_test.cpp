// The decline over HTTP, the notification payload, the audio-session hooks
// and the voice-cue queue.
#include <gtest/gtest.h>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/calls/call_notifications.h"
#include "app/calls/voice_cues.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/playback/playback_gate.h"
#include "platform/desktop_shell.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Fixture for the HTTP decline. It leans on the base fixture's test server and controllable clock,
// and captures standard output because the printed line is part of what the tests check.
class CallDeclineTest : public ApiFixture {
protected:
    // Runs the decline to its end, moving the clock by `stallMs` meanwhile;
    // what it printed.
    std::string declined(const QString& token, std::int64_t stallMs = 0)
    {
        ::testing::internal::CaptureStdout();
        // The arguments are call id, then chat id, while the request path puts the chat first:
        // (42, 17) ends up as /call/17/42/decline.
        auto posting = futureOf(postCallDecline(42, 17, token));
        if (stallMs > 0) {
            // Time moves only once the server is holding the request, so the stall falls while the
            // post is in flight and not before it was sent.
            waitUntil([&] { return server.heldHttp() > 0; });
            clock.advance(stallMs);
        }
        // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function that returns a
        // value, and the capture started above must still be collected.
        EXPECT_TRUE(settles(posting));
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(CallDeclineTest, PostsOnceAndPrintsWhatCameOfIt)
{
    struct Case {
        int status;
        const char* printed;
    };
    const std::string address = server.httpBase().toStdString() + "/call/17/42/decline";
    for (const Case& c : {Case{200, " -> 200\n"}, Case{404, " -> 404 (is the server deployed?)\n"}, Case{500, " -> 500\n"}}) {
        SCOPED_TRACE(c.status);
        // Drops the previous case's request, so the count of one below covers this status alone.
        server.clearHttpRequests();
        // The handler refers to the loop's case by reference. That works because the decline is
        // run to its end within the same iteration.
        server.onHttp("POST", "/call/17/42/decline", [&](const HttpRequest&) {
            HttpResponse response;
            response.status = c.status;
            return response;
        });
        // The whole output is compared, so an additional line, such as one for a second attempt,
        // would fail the case.
        EXPECT_EQ(declined(QStringLiteral("tok-1")), "call decline: POST " + address + c.printed);
        // One try only, with the session's token.
        const auto requests = server.httpRequests("/call/17/42/decline");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-1");
    }
}

TEST_F(CallDeclineTest, GivesUpAfterSixSecondsAndSendsNothingWithoutAToken)
{
    // A held response leaves the request unanswered, so the decline can end only by its own time
    // limit.
    server.onHttp("POST", "/call/17/42/decline", [](const HttpRequest&) {
        HttpResponse response;
        response.hold = true;
        return response;
    });
    const std::string printed = declined(QStringLiteral("tok-1"), 6000);
    // Only the fixed parts of the line are checked; the error text between them is left open.
    EXPECT_NE(printed.find(" failed: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("(caller will ring out)"), std::string::npos) << printed;
    server.clearHttpRequests();
    // A null token ends the decline before any request is made. The request list was emptied just
    // above, so finding it empty proves that nothing was sent.
    EXPECT_EQ(declined(QString()), "call decline: no session token (caller will ring out)\n");
    EXPECT_TRUE(server.httpRequests().empty());
}

TEST(CallPayload, DecodesOnlyWellFormedPayloads)
{
    struct Case {
        const char* json;
        bool decodes;
        std::uint64_t callId;
        const char* caller;
        bool video;
    };
    // The last three columns matter only in rows that decode. Missing optional members fall back
    // to an empty caller and no video, but a member of the wrong type rejects the whole payload.
    // The largest accepted call id is 18446744073709551615, the top of the unsigned 64-bit range;
    // one more is refused instead of wrapping to 0.
    const Case cases[] = {
        {R"({"chat_id":17,"call_id":42,"caller":"Bea","video":true})", true, 42, "Bea", true},
        {R"({"chat_id":17,"call_id":42})", true, 42, "", false},
        {R"({"chat_id":17,"call_id":42,"token":"t"})", true, 42, "", false},
        // Exact past 2^53: the digits are taken as written.
        {R"({"chat_id":17,"call_id":9007199254740993})", true, 9007199254740993ull, "", false},
        // The members themselves count, not the first place their names appear.
        {R"({"extra":{"call_id":99},"chat_id":17,"call_id":42})", true, 42, "", false},
        {R"({"note":"call_id","x":5,"chat_id":17,"call_id":42})", true, 42, "", false},
        {R"({"caller":"Bea","chat_id":17,"call_id":18446744073709551615})", true, 18446744073709551615ull, "Bea",
         false},
        {R"({"chat_id":17,"call_id":18446744073709551616})", false, 0, "", false},
        {R"({"chat_id":17,"call_id":-42})", false, 0, "", false},
        {R"({"chat_id":17,"call_id":"42"})", false, 0, "", false},
        {R"({"chat_id":17,"call_id":42,"token":5})", false, 0, "", false},
        {R"({"chat_id":17,"call_id":42,"caller":1})", false, 0, "", false},
        {R"({"chat_id":17,"call_id":4.5})", false, 0, "", false},
        {R"({"call_id":42})", false, 0, "", false},
        {R"([17,42])", false, 0, "", false},
        {"not json", false, 0, "", false},
        {"", false, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = decodeCallPayload(QString::fromUtf8(c.json));
        // Stops at the first row whose outcome is wrong, naming it through the trace, since its
        // remaining fields could not be compared sensibly.
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (!decoded)
            continue;
        // Every row that decodes uses chat 17, so the table has no column for it.
        EXPECT_EQ(decoded->chatId, 17u);
        EXPECT_EQ(decoded->callId, c.callId);
        EXPECT_EQ(decoded->caller, QString::fromUtf8(c.caller));
        EXPECT_EQ(decoded->video, c.video);
    }
    // What we write carries no token and reads back whole.
    const CallPayload ours{17, 9007199254740993ull, QStringLiteral("B\"ea"), true, false};
    // The round trip uses two values that are easy to damage: a caller with a quote, which needs
    // escaping in JSON, and 2^53 + 1, which would come back as 9007199254740992 if it passed
    // through a double.
    const QString written = encodeCallPayload(ours);
    EXPECT_FALSE(written.contains("token"));
    const auto back = decodeCallPayload(written);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->callId, ours.callId);
    EXPECT_EQ(back->caller, ours.caller);
    EXPECT_TRUE(back->video);
}

TEST(CallHooks, TheDesktopAnswersAndTheRouteHolders)
{
    // The route holders outlive a single test, so the test clears them before it starts and again
    // at its end, when "voice" is still holding.
    resetCallHooks();
    holdAudioRoute(QStringLiteral("call"));
    holdAudioRoute(QStringLiteral("call"));
    // Holders are kept by name, not counted: two holds by "call" are undone by one release.
    releaseAudioRoute(QStringLiteral("call"));
    EXPECT_FALSE(audioRouteHeld());
    holdAudioRoute(QStringLiteral("voice"));
    holdAudioRoute(QStringLiteral("call"));
    // Releasing one name leaves the others in place, so "voice" keeps the route held.
    releaseAudioRoute(QStringLiteral("call"));
    EXPECT_TRUE(audioRouteHeld());
    // On the desktop the tone, ring, audio state and headset hooks all report nothing done or
    // nothing known. Taking over the screen is the one that answers yes.
    EXPECT_FALSE(playCallTone(true));
    EXPECT_FALSE(playCallTone(false));
    EXPECT_FALSE(ringIncomingCall(1, QStringLiteral("x"), 2, false));
    EXPECT_FALSE(audioState().has_value());
    EXPECT_FALSE(isHeadsetConnected());
    EXPECT_TRUE(await(canTakeOverTheScreen()));
    resetCallHooks();
}

// A sound output that records what it was asked to play.
class RecordingSoundOutput final : public SoundOutput {
public:
    // The list is borrowed, not owned, so it must outlive this output. It lets a test read what
    // was played after handing the output over.
    explicit RecordingSoundOutput(std::vector<std::pair<QString, double>>* played)
        : _played(played)
    {
    }
    QCoro::Task<void> play(const QString& sound, double volume) override
    {
        // Stands in for a sound that cannot be played. The throw comes before the recording, so
        // the failed sound never shows up in the list, and being inside a coroutine it reaches
        // whoever awaits the task.
        if (sound.endsWith(QLatin1String("peerLeft")))
            throw std::runtime_error("broken file");
        _played->emplace_back(sound, volume);
        co_return;
    }

private:
    std::vector<std::pair<QString, double>>* _played;
};

class VoiceCueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cue state is shared by the whole process, so each test starts from a reset and only
        // then installs its own output.
        resetVoiceCues();
        setVoiceCueOutput(std::make_unique<RecordingSoundOutput>(&played));
    }
    void TearDown() override { resetVoiceCues(); }
    QStringList names() const
    {
        QStringList out;
        for (const auto& [sound, volume] : played)
            out << sound;
        return out;
    }

    FakeClock clock;
    TempAppFolder folder;
    LogCapture log;
    std::vector<std::pair<QString, double>> played;
};

TEST_F(VoiceCueTest, CuesPlayOneAfterAnotherOnceEnabledAndNotMuted)
{
    playVoiceCue(VoiceCue::micOn);  // before enabling: dropped
    await(enableVoiceCues());
    playVoiceCue(VoiceCue::micMuted);
    playVoiceCue(VoiceCue::cameraOn);
    playVoiceCue(VoiceCue::cameraOn);
    playVoiceCue(VoiceCue::cameraOn);
    playVoiceCue(VoiceCue::peerLeft);
    playVoiceCue(VoiceCue::callEnded);
    // No time has passed yet, so only the first cue has played and the rest are waiting.
    FakeClock::settle();
    EXPECT_EQ(names(), QStringList{"voice_micMuted"});
    // Muted after queueing: skipped at its turn.
    await(setVoiceCueMuted(VoiceCue::callEnded, true));
    // Cues start 220 ms apart: at 219 ms there is still one, and the next millisecond brings the
    // second.
    clock.advance(219);
    EXPECT_EQ(names().size(), 1);
    clock.advance(1);
    EXPECT_EQ(names(), (QStringList{"voice_micMuted", "voice_cameraOn"}));
    clock.advance(220);
    FakeClock::settle();
    // The three cameraOn requests in a row gave a single sound. By now the queue has moved on to
    // peerLeft, whose failure is logged and adds nothing here.
    EXPECT_EQ(names(), (QStringList{"voice_micMuted", "voice_cameraOn"}));
    EXPECT_TRUE(log.contains(QStringLiteral("notify sound: broken file")));
    // Volume 0.55, squared for the player.
    EXPECT_DOUBLE_EQ(played[0].second, 0.55 * 0.55);
}

TEST_F(VoiceCueTest, TheMutedSetIsStoredInOrderAndTheOldSwitchIsReadOnlyWithoutIt)
{
    // With the old switch off and no stored list, every cue counts as muted.
    prefs().setBool(QStringLiteral("kestu.settings.voiceCues"), false);
    await(enableVoiceCues());
    EXPECT_EQ(mutedVoiceCues().value().size(), std::size_t(voiceCueCount));
    resetVoiceCues();
    await(setVoiceCueMuted(VoiceCue::micOn, true));
    await(setVoiceCueMuted(VoiceCue::peerLeft, true));
    EXPECT_EQ(prefs().getStringList(QStringLiteral("kestu.settings.mutedVoiceCues")),
              (QStringList{"micOn", "peerLeft"}));
    // The reset forgets the muted set in memory, so the next enable has to read it from the
    // preferences.
    resetVoiceCues();
    await(enableVoiceCues());
    // The old switch is still off, yet just two cues are muted: the stored list wins. The set
    // comes back in a different order from the stored names.
    EXPECT_EQ(mutedVoiceCues().value(), (std::vector<VoiceCue>{VoiceCue::peerLeft, VoiceCue::micOn}));
}

TEST_F(VoiceCueTest, TheMessageChimeKeepsOneSecondApartUnlessAVolumeIsGiven)
{
    std::vector<std::pair<QString, double>> chimes;
    NotifySound chime(std::make_unique<RecordingSoundOutput>(&chimes));
    // This volume source is process-wide, hence the clearing at the end of the test. Its 0.5
    // reaches the player squared, as 0.25.
    notifySoundVolume() = [] { return 0.5; };
    await(chime.play());
    clock.advance(400);
    await(chime.play());
    ASSERT_EQ(chimes.size(), 1u);
    EXPECT_DOUBLE_EQ(chimes[0].second, 0.25);
    clock.advance(100);
    // At 500 ms the chime is still within the second, but a given volume bypasses the spacing. A
    // given volume of 0 plays nothing.
    await(chime.play(QStringLiteral("message"), 0.8));
    ASSERT_EQ(chimes.size(), 2u);
    await(chime.play(QStringLiteral("message"), 0.0));
    EXPECT_EQ(chimes.size(), 2u);
    clock.advance(1000);
    // The clock stands at 1500 ms, a full second after the last sound, so the plain chime plays
    // again.
    await(chime.play());
    EXPECT_EQ(chimes.size(), 3u);
    notifySoundVolume() = nullptr;
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

// A notification layer that records what it shows and closes.
class RecordingNotifier final : public platform::Notifier {
public:
    bool init(const QString&) override { return true; }
    bool show(const platform::Notification& n) override
    {
        shown.push_back(n);
        open = n.tag;
        return true;
    }
    // Every close request is recorded, even for a tag that is not showing; the open tag is cleared
    // only on a match.
    bool close(const QString& tag) override
    {
        closed << tag;
        if (open == tag)
            open.clear();
        return true;
    }
    std::vector<platform::Notification> shown;
    QStringList closed;
    // Tag of the latest notification shown and not yet closed, or empty.
    QString open;
};

class CallNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine and the lambda below both point into this fixture, so the defaults have to be
        // replaced again before it is destroyed.
        callEnvironmentDefaults().engine = &engine;
        callEnvironmentDefaults().postDecline = [this](std::uint64_t callId, std::uint64_t, QString token) {
            declinedOverHttp << QStringLiteral("%1 %2").arg(callId).arg(token);
        };
        session().api().noteForeground(false);  // the window is behind
        // The test keeps its own share of the notifier, to read what was shown and to trigger
        // actions as a user's click would.
        notifier = std::make_shared<RecordingNotifier>();
        await(initCallNotifications(notifier));
    }
    void TearDown() override
    {
        // Notifications and calls are torn down first, while the engine and the decline recorder
        // they may use still exist.
        resetCallNotifications();
        resetCalls();
        callEnvironmentDefaults() = CallEnvironment{};
        pendingCallAction().reset();
        resetPlaybackGate();
        resetCallHooks();
        setSession(nullptr);
    }

    FakeClock clock;
    TempAppFolder folder;
    RecordingRtcEngine engine;
    std::shared_ptr<RecordingNotifier> notifier;
    QStringList declinedOverHttp;
};

TEST_F(CallNoticeTest, ARingBehindTheWindowShowsOneNotificationWhoseDeclineEndsTheCall)
{
    calls().ringFromPush(QStringLiteral("Bea"), 17, 42, true);
    ASSERT_EQ(notifier->shown.size(), 1u);
    // This refers into the recorder's vector, so it stays valid only while no further notification
    // is added. The later check that the count is still one also covers its use for the decline.
    const platform::Notification& n = notifier->shown[0];
    EXPECT_EQ(n.title, "Bea");
    EXPECT_EQ(n.body, appStrings().callIncomingVideo());
    ASSERT_EQ(n.actions.size(), 2);
    EXPECT_EQ(n.actions[0].first, "answer");
    EXPECT_EQ(n.actions[1].first, "decline");
    EXPECT_FALSE(n.payload.contains("token"));
    const auto payload = decodeCallPayload(n.payload);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->callId, 42u);
    EXPECT_EQ(payload->chatId, 17u);

    // Further changes of the same ring show nothing new.
    calls().minimize();
    EXPECT_EQ(notifier->shown.size(), 1u);

    // Decline: the socket is down, so over HTTP with the session's token (none here).
    notifier->onAction(QStringLiteral("decline"), n.payload);
    // The action finishes asynchronously, so the test waits for the ended state before looking at
    // its effects.
    ASSERT_TRUE(waitUntil([&] { return calls().state() == CallState::ended; }));
    // The entry is the call id, a space and the token; with an empty token only "42 " remains.
    EXPECT_EQ(declinedOverHttp, QStringList{"42 "});
    EXPECT_EQ(notifier->closed, QStringList{"call-42"});
    EXPECT_TRUE(notifier->open.isEmpty());
}

TEST_F(CallNoticeTest, AnsweringBeforeTheOfferKeepsThePendingAnswerAndAHiddenRingClosesIt)
{
    calls().ringFromPush(QStringLiteral("Bea"), 17, 43, false);
    ASSERT_EQ(notifier->shown.size(), 1u);
    EXPECT_EQ(notifier->shown[0].body, appStrings().callIncomingAudio());
    notifier->onAction(QStringLiteral("answer"), notifier->shown[0].payload);
    ASSERT_TRUE(waitUntil([&] { return calls().awaitingOffer(); }));
    // The answer is remembered by call id until an offer arrives; an empty value would not compare
    // equal to 43.
    EXPECT_EQ(pendingCallAction(), 43);
    // A test payload is never acted on.
    notifier->onAction(QStringLiteral("decline"), QStringLiteral(R"({"chat_id":17,"call_id":43,"test":true})"));
    // The payload names the very call that is ringing, so the test flag alone keeps it from being
    // declined. Pending work is given a chance to run before the state is checked.
    FakeClock::settle();
    EXPECT_EQ(calls().state(), CallState::ringing);
    calls().hideRing();
    // Comparing the whole list also shows that the notification was closed just once.
    EXPECT_EQ(notifier->closed, QStringList{"call-43"});
}

}  // namespace
}  // namespace kestu::tests
