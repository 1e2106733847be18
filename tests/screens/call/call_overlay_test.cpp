// The call screen over a window, driven by the one call controller against
// the fake server with a recording WebRTC client and the clock in hand.
#include <gtest/gtest.h>

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/calls/voice_cues.h"
#include "app/chat/chat_cache.h"
#include "app/core/settings.h"
#include "app/playback/playback_gate.h"
#include "app/screens/call/call_controls.h"
#include "app/screens/call/call_entry.h"
#include "app/screens/call/call_overlay.h"
#include "app/screens/call/call_video_view.h"
#include "app/screens/call/screen_picker.h"
#include "app/screens/call/screen_share_menu.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/shell/island_dock.h"
#include "app/theme/live_look.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "kestu_chat.pb.h"
#include "tests/support/fake_screen_sources.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The variable exists only for its initialiser: the reset is registered during static
// initialisation, before a test runs. The environment defaults are put back because SetUp stores
// the address of the fixture's own engine there, and that engine dies with the test. The source
// lister goes for the same reason: one test here replaces it.
[[maybe_unused]] const bool callScreenResets = registerSingletonReset(ResetLayer::media, [] {
    resetCalls();
    callEnvironmentDefaults() = CallEnvironment{};
    pendingCallAction().reset();
    resetCallHooks();
    resetVoiceCues();
    resetPlaybackGate();
    screenSourceListers() = nullptr;
});

// Used both in the envelopes built below and in the calls placed through startCall, so that what
// the server pushes belongs to the same chat as the call under test.
constexpr std::uint64_t coChat = 77;

// The session description comes from a throwaway recording peer, so the client under test gets
// text that its own fake can read. The sender is 202, while SetUp makes the signed-in user 101, so
// the offer counts as coming from the other side.
Envelope coOffer(std::uint64_t callId, bool video = false)
{
    RecordingRtcPeer maker(nullptr, {}, 900);
    Envelope envelope;
    auto* offer = envelope.mutable_call_offer();
    offer->set_chat_id(coChat);
    offer->set_call_id(callId);
    offer->set_media(video ? CALL_MEDIA_VIDEO : CALL_MEDIA_AUDIO);
    offer->set_sdp(maker.description("offer").toStdString());
    offer->set_from_user_id(202);
    return envelope;
}

// The call id must be the one the client put in its own offer. activeOutgoing reads it from the
// request the server received and hands it in here.
Envelope coAnswer(std::uint64_t callId)
{
    RecordingRtcPeer maker(nullptr, {}, 900);
    Envelope envelope;
    auto* answer = envelope.mutable_call_answer();
    answer->set_chat_id(coChat);
    answer->set_call_id(callId);
    answer->set_accepted(true);
    answer->set_sdp(maker.description("answer").toStdString());
    return envelope;
}

// mutable_call_end() makes the payload on its first use and returns that same payload afterwards,
// so the three lines fill one message.
Envelope coEnd(std::uint64_t callId, CallEndReason reason)
{
    Envelope envelope;
    envelope.mutable_call_end()->set_chat_id(coChat);
    envelope.mutable_call_end()->set_call_id(callId);
    envelope.mutable_call_end()->set_reason(reason);
    return envelope;
}

// Tests that want the peer's picture on screen first add a video track to the recording peer and
// then push this with on set. Pushing it with off, the track untouched, is enough to end the
// hiding of the chrome.
Envelope coVideo(std::uint64_t callId, bool on)
{
    Envelope envelope;
    envelope.mutable_call_video()->set_chat_id(coChat);
    envelope.mutable_call_video()->set_call_id(callId);
    envelope.mutable_call_video()->set_on(on);
    return envelope;
}

// The first and last columns where a widget draws anything, drawn on black
// without its window's ground (-1, -1: nothing drawn).
std::pair<int, int> coInk(QWidget* widget)
{
    // Starting from solid black, whatever is bright afterwards was drawn by the widget or its
    // children.
    QImage picture(widget->size(), QImage::Format_ARGB32);
    picture.fill(Qt::black);
    // DrawChildren alone leaves out DrawWindowBackground. With that flag the window's ground would
    // be painted into the picture too, and a light ground would make each column count as drawn.
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    int from = -1, to = -1;
    // Columns are the outer loop and the break leaves only the inner one, so a column counts once,
    // at its first bright pixel. Strokes in columns 3 to 10 and in column 20 give {3, 20}: the gap
    // between them is not reported.
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            if (qGray(picture.pixel(x, y)) > 60) {
                // Set once, by the leftmost bright column; the line after it moves on with each
                // further one.
                if (from < 0)
                    from = x;
                to = x;
                break;
            }
    return {from, to};
}

// How many pixels of two pictures of one size differ clearly in brightness
// (a stroke in one and none in the other; a faint change of ground is none).
int coStrokesApart(const QImage& a, const QImage& b)
{
    // One more than the number of pixels, a count that two pictures of equal size cannot reach.
    // For 10 × 10 against another size it is 101, so a caller expecting 0 fails instead of
    // comparing pixels that do not line up.
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int apart = 0;
    // The limit is on the difference, not on the brightness itself: 200 against 120 differs by 80
    // and counts, 120 against 80 differs by 40 and does not.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60)
                ++apart;
    return apart;
}

// Holds a window with the call overlay host in it, a recording engine in place of real media, and
// the helpers that play the server and the user. The usual order in a test is signedIn, mount,
// then ringing or activeOutgoing, then enter; only after enter is the overlay ready for taps.
class CallOverlayTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // Tests move the clock by seconds at a time; a ping the client sends meanwhile gets its
        // pong here.
        server.on(Envelope::kPing, [](const Envelope&) {
            Envelope reply;
            reply.mutable_pong()->set_text("pong");
            return reply;
        });
        // These are the defaults, written before a test mounts the host or asks for calls(). The
        // token is the same text that signedIn gives the account.
        CallEnvironment& env = callEnvironmentDefaults();
        env.engine = &engine;
        env.userId = [] { return std::optional<std::uint64_t>(101); };
        env.token = [] { return QStringLiteral("t-anna"); };
        // Reads the setting each time it is asked, not once here, so a test that switches the
        // statistics on in its own body is still heeded.
        env.showCallStats = [] { return appSettings().value().showCallStats; };
        window.resize(1000, 700);
        // Messages go to this window's messenger; the test without a connection reads its text
        // back through appMessenger().
        installAppMessenger(&window);
    }
    // The host goes first, while the call controller it shows still exists; only then is the
    // controller reset. Left to the window, the host would be deleted after the controller. A test
    // that never mounts has a null host, and deleting null does nothing.
    void TearDown() override
    {
        delete host.data();
        resetCalls();
        SessionFixture::TearDown();
    }

    // The token must stay equal to the one in the call environment set by SetUp.
    void signedIn() { signIn({Account{anna, QStringLiteral("t-anna")}}); }
    // The window is the parent and so owns the host. It must also be shown: isVisible() is false
    // for a child whose window is hidden, and enter checks the overlay with it.
    void mount()
    {
        host = new CallOverlayHost(&window);
        window.show();
    }
    // One pass may queue work that only a following pass runs, for example a coroutine that
    // resumes and then notifies a listener. Five rounds carry such chains to their end without
    // each test counting them.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            FakeClock::settle();
    }
    // The condition is never true on purpose: waitUntil then runs for its whole limit, which gives
    // the envelope time to cross the connection before the settling. Callers can therefore check
    // the state straight after a push, as the test of the ended call does.
    void push(Envelope envelope)
    {
        server.push(std::move(envelope));
        waitUntil([] { return false; }, 30);
        settle();
    }
    // Settles before each look, so the condition sees the results of work already queued. The
    // condition may itself move the clock, which lets a test step through time until something
    // holds.
    template <class Condition>
    bool eventually(Condition condition)
    {
        return waitUntil([&] {
            FakeClock::settle();
            return condition();
        });
    }
    // Ask for it anew instead of keeping the pointer across a minimise: a finished exit removes
    // the overlay, this returns null, and a restore makes another one.
    CallOverlay* overlay() const { return host ? host->overlay() : nullptr; }
    // Plays the entry to its end.
    void enter()
    {
        // The 20 ms beyond the entry's length keep the check off the exact moment it ends. A
        // failed ASSERT leaves only this helper, not the test that called it, which is why the
        // helpers using ASSERT return nothing.
        clock.advance(CallOverlayHost::kEntryMs + 20);
        ASSERT_TRUE(overlay());
        ASSERT_TRUE(overlay()->isVisible());
    }
    // Checks for a tap handler before clicking, so a button that is shown but disabled fails here
    // by name and not later as a call that did not react. The button is looked up by name on each
    // tap because the row changes with the state of the call.
    void tap(const QString& name)
    {
        ASSERT_TRUE(overlay());
        auto* button = qobject_cast<Pressable*>(overlay()->controls()->button(name));
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_TRUE(button->hasTap()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    // Needs signedIn first, since the offer arrives over the connection. The id is fixed and
    // returned for tests that go on to push envelopes for this call.
    std::uint64_t ringing(bool video = false)
    {
        push(coOffer(4242, video));
        EXPECT_TRUE(eventually([] { return calls().state() == CallState::ringing; }));
        return 4242;
    }
    // A call placed from the chat and answered by the peer.
    std::uint64_t activeOutgoing()
    {
        // Plays both sides: startCall sends the offer, the fake server hands it back, and the
        // answer is pushed with the id found in it. It uses EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        auto placing = futureOf(startCall(CallChat{coChat, QStringLiteral("direct"), QStringLiteral("Boris")}));
        EXPECT_TRUE(settles(placing));
        const auto offer = server.waitForRequest(Envelope::kCallOffer);
        EXPECT_TRUE(offer.has_value());
        // Without an offer the id falls back to 0. The answer then matches no call, and the wait
        // for the active state reports the failure instead of an empty optional being read.
        const std::uint64_t id = offer ? offer->call_offer().call_id() : 0;
        push(coAnswer(id));
        EXPECT_TRUE(eventually([] { return calls().state() == CallState::active; }));
        return id;
    }

    // Declared before the window, so it is destroyed after it: the window's children can still
    // reach the engine while they go.
    RecordingRtcEngine engine;
    QWidget window;
    // Turns null by itself when the window or a test deletes the host, which is what makes
    // overlay() and TearDown work without a host.
    QPointer<CallOverlayHost> host;
};

TEST_F(CallOverlayTest, ARingShowsTheOverlayWithAnswerDeclineAndSilence)
{
    signedIn();
    mount();
    EXPECT_FALSE(host->shown());
    ringing();
    EXPECT_TRUE(host->shown());
    // The entry plays first; input reaches nothing until it ends.
    EXPECT_LT(host->progress(), 1);
    enter();
    EXPECT_DOUBLE_EQ(host->progress(), 1);
    // The comparison covers the order as well as the names.
    EXPECT_EQ(overlay()->controls()->buttonNames(), (QStringList{"answer", "decline", "silence"}));
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("Incoming call"));
    // No cached chat: the fallback name and initials.
    EXPECT_EQ(overlay()->shownName(), QStringLiteral("Velk"));
    EXPECT_EQ(overlay()->avatar()->name(), QStringLiteral("?"));
    // Ringing: no Hide (the controller refuses to minimise a ring).
    EXPECT_FALSE(overlay()->hideButton()->isVisibleTo(overlay()));

    // Answering swaps the row: the three ringing buttons give way to those of an active call, and
    // Hide appears because an active call may be minimised.
    tap(QStringLiteral("answer"));
    ASSERT_TRUE(eventually([] { return calls().state() == CallState::active; }));
    EXPECT_EQ(overlay()->controls()->buttonNames(), (QStringList{"mic", "camera", "more", "end"}));
    // The clock has not been advanced since the answer, so the timer still stands at its start.
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("0:00"));
    EXPECT_TRUE(overlay()->statusLine()->ticking());
    EXPECT_TRUE(overlay()->hideButton()->isVisibleTo(overlay()));
}

TEST_F(CallOverlayTest, ARingingRowTakesTheNewLanguageAndReadsFromTheRightInArabic)
{
    signedIn();
    mount();
    ringing();
    enter();
    // Both pointers are taken before the switch. Comparing them afterwards shows that the buttons
    // were kept and given new text and places, not built again under a user who may be pressing
    // one.
    auto* answer = overlay()->controls()->button(QStringLiteral("answer"));
    auto* silence = overlay()->controls()->button(QStringLiteral("silence"));
    ASSERT_TRUE(answer && silence);
    EXPECT_EQ(answer->toolTip(), QStringLiteral("Answer"));
    EXPECT_LT(answer->x(), silence->x());

    // Switched while the ring is up, as the root switches it.
    setLocale(Locale::parse(QStringLiteral("ar")));
    applyApplicationLook();
    // Delivers the posted language and layout events; without it the tool tip and positions below
    // could still be the old ones.
    QApplication::processEvents();
    const QString arabic = lookupAppLocalizations(Locale::parse(QStringLiteral("ar"))).callAnswer();
    // Guards the check of the tool tip: if the lookup fell back to English, that check would pass
    // without a translation having happened.
    EXPECT_NE(arabic, QStringLiteral("Answer"));
    EXPECT_EQ(overlay()->controls()->button(QStringLiteral("answer")), answer);
    EXPECT_EQ(answer->toolTip(), arabic);
    EXPECT_GT(answer->x(), silence->x());
    // An exact mirror, measured at the centres. In a row 300 wide with silence centred at 50,
    // answer must be centred at 250. Centres are used so that buttons of different widths may
    // still pass.
    EXPECT_EQ(answer->x() + answer->width() / 2, overlay()->controls()->width() - (silence->x() + silence->width() / 2));

    // Going back proves that the mirroring is undone too, and not only applied once.
    setLocale(std::nullopt);
    applyApplicationLook();
    QApplication::processEvents();
    EXPECT_LT(answer->x(), silence->x());
}

TEST_F(CallOverlayTest, StatusTextsFollowTheCall)
{
    signedIn();
    mount();
    push(coOffer(5151, true));
    ASSERT_TRUE(eventually([] { return calls().state() == CallState::ringing; }));
    enter();
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("Incoming video call"));
    // The video call's answer shows a camera; decline ends it with its text.
    tap(QStringLiteral("decline"));
    // The ended state lasts a limited time, so the first look may already find the call idle. The
    // check of the empty row therefore runs only if the ended state was seen.
    ASSERT_TRUE(eventually([] { return calls().state() == CallState::ended || calls().state() == CallState::idle; }));
    if (calls().state() == CallState::ended) {
        EXPECT_EQ(overlay()->controls()->buttonNames(), QStringList());
    }
}

TEST_F(CallOverlayTest, AnsweringAPushBeforeItsOfferLeavesOnlyDecline)
{
    signedIn();
    mount();
    // Rings the controller directly and no offer envelope follows. After the answer there is
    // nothing yet to reply to, so the call stays waiting for the offer and the only choice left is
    // to decline.
    calls().ringFromPush(QStringLiteral("Boris"), coChat, 6161, false);
    settle();
    enter();
    EXPECT_EQ(overlay()->controls()->buttonNames(), (QStringList{"answer", "decline", "silence"}));
    tap(QStringLiteral("answer"));
    ASSERT_TRUE(eventually([] { return calls().awaitingOffer(); }));
    EXPECT_EQ(overlay()->controls()->buttonNames(), QStringList{"decline"});
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("Connecting…"));
}

TEST_F(CallOverlayTest, DiallingShowsMicCameraAndEndWithTheCameraDisabled)
{
    signedIn();
    mount();
    auto placing = futureOf(startCall(CallChat{coChat, QStringLiteral("direct"), QStringLiteral("Boris")}));
    // The future finishes once the call has been placed, not once it is answered. No answer is
    // pushed in this test, so the call stays in dialling for the checks below.
    ASSERT_TRUE(settles(placing));
    ASSERT_EQ(calls().state(), CallState::dialling);
    enter();
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("Calling…"));
    EXPECT_EQ(overlay()->controls()->buttonNames(), (QStringList{"mic", "camera", "end"}));
    // The camera has its place in the row while dialling but no tap handler, so the tap helper
    // would refuse it.
    EXPECT_FALSE(qobject_cast<Pressable*>(overlay()->controls()->button(QStringLiteral("camera")))->hasTap());
    EXPECT_TRUE(overlay()->hideButton()->isVisibleTo(overlay()));
    // The timer only ticks while active.
    EXPECT_FALSE(overlay()->statusLine()->ticking());

    tap(QStringLiteral("mic"));
    EXPECT_TRUE(calls().muted());
    tap(QStringLiteral("end"));
    ASSERT_TRUE(eventually([] { return calls().state() != CallState::dialling; }));
    // One end message and no more: hanging up must not be announced twice.
    EXPECT_EQ(server.received(Envelope::kCallEnd).size(), 1u);
}

TEST_F(CallOverlayTest, WithoutAConnectionACallIsNotStartedAfterThreeSeconds)
{
    // Nobody signed in: no connection comes.
    mount();
    auto placing = futureOf(startCall(CallChat{coChat, QStringLiteral("direct"), QStringLiteral("Boris")}));
    // Stops 10 ms short of the limit, where the attempt must still be waiting. The next step of 20
    // ms ends 10 ms beyond it, so the two checks enclose the limit.
    clock.advance(kCallConnectLimitMs - 10);
    settle();
    EXPECT_FALSE(placing.isDone());
    clock.advance(20);
    ASSERT_TRUE(settles(placing));
    EXPECT_FALSE(placing.result());
    EXPECT_EQ(calls().state(), CallState::idle);
    // Waits briefly for an offer that must not come; an attempt given up must not ring the peer
    // later.
    EXPECT_FALSE(server.waitForRequest(Envelope::kCallOffer, 50).has_value());
    ASSERT_TRUE(appMessenger());
    EXPECT_EQ(appMessenger()->currentText(), QString::fromUtf8("No connection — can't start a call"));
}

TEST_F(CallOverlayTest, MinimisingRemovesTheOverlayAndARestoreDuringTheExitKeepsIt)
{
    signedIn();
    mount();
    activeOutgoing();
    enter();
    calls().minimize();
    settle();
    EXPECT_TRUE(host->closing());
    // While leaving, the overlay lets the pointer through to the shell.
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Part of the way into the exit, so the restore meets an exit that is still running.
    clock.advance(100);
    calls().restore();
    settle();
    // Longer than a whole exit. Had the restore left the old one running, it would have ended by
    // now and taken the overlay with it.
    clock.advance(CallOverlayHost::kDismissMs + 50);
    EXPECT_TRUE(host->shown());
    ASSERT_TRUE(overlay());
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_FALSE(host->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A minimise left to finish removes the overlay (made anew on return).
    calls().minimize();
    settle();
    // This time the exit runs to its end. The overlay is gone then, and the restore below starts a
    // new entry, which enter has to play again.
    clock.advance(CallOverlayHost::kDismissMs + 20);
    EXPECT_FALSE(host->shown());
    EXPECT_EQ(overlay(), nullptr);
    calls().restore();
    settle();
    EXPECT_TRUE(host->shown());
    enter();
}

TEST_F(CallOverlayTest, AnEndedCallShowsItsReasonThenLeaves)
{
    signedIn();
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    push(coEnd(id, CALL_END_REASON_BUSY));
    ASSERT_EQ(calls().state(), CallState::ended);
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("Busy"));
    EXPECT_FALSE(overlay()->hideButton()->isVisibleTo(overlay()));
    EXPECT_EQ(overlay()->controls()->buttonNames(), QStringList());
    // Two waits follow one another here: the reason stays up until the controller turns idle, and
    // then the host plays its exit. Each look moves the clock by 100 ms, so the test does not
    // depend on how long either takes.
    ASSERT_TRUE(eventually([&] {
        clock.advance(100);
        return calls().state() == CallState::idle && !host->shown();
    }));
}

TEST_F(CallOverlayTest, TheTimerTicksOnlyWhileActiveWithItsChromeShown)
{
    signedIn();
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    EXPECT_TRUE(overlay()->statusLine()->ticking());
    // Hidden chrome stops the ticker; shown again, it ticks again.
    ASSERT_TRUE(engine.last());
    // A track alone is not yet the peer's video: the message pushed next says that the camera is
    // on. With both, the chrome may hide, which the ticker has to follow.
    engine.last()->track(QStringLiteral("v1"), platform::RtcKind::video, QStringLiteral("1"));
    push(coVideo(id, true));
    clock.advance(2010);
    ASSERT_FALSE(overlay()->chromeVisible());
    EXPECT_FALSE(overlay()->statusLine()->ticking());
    overlay()->mouseMoved({1, 1});
    EXPECT_TRUE(overlay()->statusLine()->ticking());
    // Reconnecting shows its text without a ticker, and the chrome stays.
    engine.last()->state(platform::RtcPeerState::connected);
    // Connected is reported first, so that this drop is the loss of a standing connection. The
    // peer's video is still on at this point; it is the reconnecting that turns the automatic
    // hiding off.
    engine.last()->state(platform::RtcPeerState::disconnected);
    settle();
    ASSERT_TRUE(calls().reconnecting());
    EXPECT_EQ(overlay()->statusText(), QStringLiteral("Reconnecting…"));
    EXPECT_FALSE(overlay()->statusLine()->ticking());
    EXPECT_FALSE(overlay()->autoHide());
}

TEST_F(CallOverlayTest, AMinimisedCallAlwaysHasItsDock)
{
    signedIn();
    mount();
    // Made before there is a call, so the counter shows that the dock is told about the call being
    // placed. The source is the dock's only way to the call here: minimising, restoring and
    // hanging up go through it and are checked at the controller or the server.
    CallDockSource source;
    int changes = 0;
    QObject::connect(&source, &DockSource::changed, [&] { ++changes; });
    EXPECT_TRUE(shownDocks(source.snapshot(), false).empty());
    auto placing = futureOf(startCall(CallChat{coChat, QStringLiteral("direct"), QStringLiteral("Boris")}));
    ASSERT_TRUE(settles(placing));
    EXPECT_GT(changes, 0);
    // Up on screen: no dock, and back minimises.
    EXPECT_TRUE(callUp(source.snapshot()));
    EXPECT_TRUE(shownDocks(source.snapshot(), false).empty());
    source.minimiseCall();
    const DockSnapshot minimised = source.snapshot();
    EXPECT_EQ(minimised.call, CallPhase::dialling);
    EXPECT_TRUE(minimised.callMinimised);
    ASSERT_EQ(shownDocks(minimised, false), std::vector<DockKind>{DockKind::call});
    // Every form the shell may choose keeps it on screen.
    for (ShellMode mode : {ShellMode::home, ShellMode::chat, ShellMode::search, ShellMode::app}) {
        // Only the mode varies; the pane keeps one size, so a missing dock would be due to the
        // mode.
        DockPane pane;
        pane.mode = mode;
        pane.width = 900;
        pane.height = 700;
        const DockPlan plan = planDocks(shownDocks(minimised, false), pane);
        ASSERT_EQ(plan.docks.size(), 1u) << int(mode);
        EXPECT_EQ(plan.docks.front().kind, DockKind::call);
    }
    source.restoreCall();
    EXPECT_FALSE(calls().minimized());
    source.hangUp();
    settle();
    EXPECT_EQ(server.received(Envelope::kCallEnd).size(), 1u);
}

TEST_F(CallOverlayTest, TheCallOnAnotherDeviceHasADockWhoseButtonTakesItOver)
{
    signedIn();
    CallDockSource source;
    EXPECT_TRUE(shownDocks(source.snapshot(), false).empty());
    Envelope presence;
    presence.mutable_call_presence()->set_call_id(515);
    presence.mutable_call_presence()->set_chat_id(coChat);
    presence.mutable_call_presence()->set_active(true);
    // push takes its envelope by value, so this one stays intact and is sent again below with
    // active turned off.
    push(presence);
    ASSERT_TRUE(source.snapshot().remoteCall);
    ASSERT_EQ(shownDocks(source.snapshot(), false), std::vector<DockKind>{DockKind::elsewhere});

    // The dock as the shell makes it from the snapshot, offscreen.
    const auto makeDock = [&] {
        const DockSnapshot snapshot = source.snapshot();
        auto dock = std::make_unique<ConversationElsewhereDock>(
            appStrings().callElsewhere(), [&] { source.takeOver(); }, false, true,
            snapshot.remoteCall && snapshot.takeOverPending, &window);
        dock->resize(360, 50);
        dock->show();
        return dock;
    };
    auto dock = makeDock();
    ASSERT_NE(dock->dock()->label(), nullptr);
    // The trailing widget is a button only while the call can be taken over. Once that is pending,
    // the same cast gives null, which is how the test tells the two forms apart.
    auto* swap = qobject_cast<IslandButton*>(dock->trailing());
    ASSERT_NE(swap, nullptr);
    QTest::mouseClick(swap, Qt::LeftButton, {}, swap->rect().center());
    settle();
    ASSERT_TRUE(eventually([&] { return !server.received(Envelope::kCallTransfer).empty(); }));
    // The id is the one from the presence message: the take-over asks for the very call that was
    // announced.
    EXPECT_EQ(server.received(Envelope::kCallTransfer)[0].call_transfer().call_id(), 515u);
    EXPECT_TRUE(source.snapshot().takeOverPending);
    // While it runs the dock spins and takes no taps.
    dock = makeDock();
    EXPECT_EQ(qobject_cast<IslandButton*>(dock->trailing()), nullptr);
    EXPECT_EQ(dock->dock()->pressable(), nullptr);

    // The call ended there: the dock goes.
    presence.mutable_call_presence()->set_active(false);
    push(presence);
    EXPECT_FALSE(source.snapshot().remoteCall);
    EXPECT_TRUE(shownDocks(source.snapshot(), false).empty());
    // A change of the connection forgets what the old one said.
    push([] {
        Envelope again;
        again.mutable_call_presence()->set_call_id(516);
        again.mutable_call_presence()->set_chat_id(coChat);
        again.mutable_call_presence()->set_active(true);
        return again;
    }());
    ASSERT_TRUE(source.snapshot().remoteCall);
    // No message says that call 516 ended. The dropped connection alone must clear it, or a dock
    // would stay for a call the client can no longer follow.
    server.dropConnections();
    ASSERT_TRUE(eventually([&] { return !source.snapshot().remoteCall; }));
}

TEST_F(CallOverlayTest, ChromeHidesAfterTwoSecondsOnlyWhileThePeersVideoPlaysAndNothingIsHeld)
{
    signedIn();
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    // An audio call never hides its controls.
    clock.advance(5000);
    EXPECT_TRUE(overlay()->chromeVisible());
    EXPECT_FALSE(overlay()->autoHide());

    ASSERT_TRUE(engine.last());
    engine.last()->track(QStringLiteral("v1"), platform::RtcKind::video, QStringLiteral("1"));
    push(coVideo(id, true));
    ASSERT_TRUE(overlay()->autoHide());
    // 1990 and then 20 ms put the two checks on either side of the 2000 ms limit.
    clock.advance(1990);
    EXPECT_TRUE(overlay()->chromeVisible());
    clock.advance(20);
    EXPECT_FALSE(overlay()->chromeVisible());
    // The pointer disappears with the chrome, and the ring stops animating as nobody can see it.
    EXPECT_EQ(overlay()->cursor().shape(), Qt::BlankCursor);
    EXPECT_FALSE(overlay()->ring()->animating());

    // Mouse movement shows it; a held button keeps it.
    overlay()->mouseMoved({3, 0});
    EXPECT_TRUE(overlay()->chromeVisible());
    // Holding must stop the countdown, not just delay it, so the clock runs for more than two of
    // its lengths. Letting go starts a full new wait: 2010 ms later the chrome is hidden again.
    overlay()->pointerDown(0);
    clock.advance(5000);
    EXPECT_TRUE(overlay()->chromeVisible());
    overlay()->pointerUp(0);
    clock.advance(2010);
    EXPECT_FALSE(overlay()->chromeVisible());
    // A zero movement does nothing; a touch tap toggles.
    overlay()->mouseMoved({0, 0});
    // Some platforms report a mouse move without a change of place; taken as real, it would keep
    // bringing the chrome back.
    EXPECT_FALSE(overlay()->chromeVisible());
    overlay()->touchTap();
    EXPECT_TRUE(overlay()->chromeVisible());
    overlay()->touchTap();
    EXPECT_FALSE(overlay()->chromeVisible());

    // The peer's camera goes off: the chrome comes back and stays.
    push(coVideo(id, false));
    EXPECT_FALSE(overlay()->autoHide());
    EXPECT_TRUE(overlay()->chromeVisible());
    clock.advance(5000);
    EXPECT_TRUE(overlay()->chromeVisible());
}

TEST_F(CallOverlayTest, TheCameraShowsTheOwnPreviewTheWatchdogReopensASilentCameraOncePerGeneration)
{
    signedIn();
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    ASSERT_FALSE(overlay()->hasLocalVideo());
    tap(QStringLiteral("camera"));
    ASSERT_TRUE(eventually([] { return calls().cameraOn(); }));
    settle();
    EXPECT_TRUE(overlay()->hasLocalVideo());
    EXPECT_TRUE(overlay()->selfView()->isVisibleTo(overlay()));
    EXPECT_FALSE(overlay()->selfFull());
    // The small preview sits in the top right corner: 1000 × 700 gives 0.32 × 700 = 224 high.
    const QRectF small = overlay()->selfPreviewRect();
    // The tolerance is for the product of fractions; the top edge is exactly zero and needs none.
    EXPECT_NEAR(small.height(), 224, 0.01);
    EXPECT_NEAR(small.right(), 1000, 0.01);
    EXPECT_EQ(small.top(), 0);
    EXPECT_TRUE(overlay()->flipButton()->isVisibleTo(overlay()));
    EXPECT_TRUE(overlay()->ring()->isVisibleTo(overlay()));  // no remote video yet: avatar mode

    // No picture in 6 s: one reopening; the new camera stays silent: one more.
    ASSERT_TRUE(overlay()->watchdogRunning());
    const std::size_t opened = engine.cameras.size();
    // One millisecond short of the 6 s, then exactly at it: the watchdog must act at the limit and
    // not a step later.
    clock.advance(5999);
    EXPECT_EQ(engine.cameras.size(), opened);
    clock.advance(1);
    settle();
    EXPECT_EQ(engine.cameras.size(), opened + 1);
    // The camera that was silent is stopped when its successor opens, so two are not held at once.
    EXPECT_TRUE(engine.cameras[opened - 1]->stopped);
    // The sending line must carry the new camera's track. Reopening without this would repair the
    // own preview while the peer still got the stopped camera.
    EXPECT_EQ(engine.last()->lines[1].senderTrackId, engine.cameras.back()->id());
    // The reopened camera gets a full 6 s of its own, counted anew, and one more reopening.
    clock.advance(6000);
    settle();
    EXPECT_EQ(engine.cameras.size(), opened + 2);
    // A picture arrives: the watchdog rests.
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // Stands in for a first frame from the camera. The 12 s that follow are two whole watchdog
    // periods, so a watchdog still running would have opened two more cameras.
    overlay()->selfView()->showPicture(picture);
    clock.advance(12000);
    settle();
    EXPECT_EQ(engine.cameras.size(), opened + 2);
    EXPECT_FALSE(overlay()->watchdogRunning());

    // The peer's video: fitted whole at 1000 wide, cropped below 900.
    engine.last()->track(QStringLiteral("v1"), platform::RtcKind::video, QStringLiteral("1"));
    push(coVideo(id, true));
    EXPECT_TRUE(overlay()->hasRemoteVideo());
    EXPECT_TRUE(overlay()->remoteView()->isVisibleTo(overlay()));
    EXPECT_FALSE(overlay()->ring()->isVisibleTo(overlay()));
    EXPECT_EQ(overlay()->remoteView()->fit(), CallVideoFit::contain);
    // One pixel below 900, the width at which the fit changes from the whole picture to a cropped
    // one.
    window.resize(899, 700);
    settle();
    EXPECT_EQ(overlay()->remoteView()->fit(), CallVideoFit::cover);
    // The preview glides 420 ms to its new corner.
    const QRectF before = overlay()->selfPreviewRect();
    EXPECT_NE(overlay()->selfPreviewTarget(), before);
    clock.advance(210);
    EXPECT_NE(overlay()->selfPreviewRect(), before);
    EXPECT_NE(overlay()->selfPreviewRect(), overlay()->selfPreviewTarget());
    clock.advance(230);
    settle();
    EXPECT_NEAR(overlay()->selfPreviewRect().x(), overlay()->selfPreviewTarget().x(), 0.5);
    EXPECT_NEAR(overlay()->selfPreviewRect().right(), 899, 0.5);

    // The camera off: the preview goes, the flip button with it.
    tap(QStringLiteral("camera"));
    ASSERT_TRUE(eventually([] { return !calls().cameraOn(); }));
    settle();
    EXPECT_FALSE(overlay()->selfView()->isVisibleTo(overlay()));
    EXPECT_FALSE(overlay()->flipButton()->isVisibleTo(overlay()));
}

// Start-up makes the call controller before the voice rooms lend it theirs: a
// call placed or answered from a voice room still leaves the room first.
TEST_F(CallOverlayTest, ACallLeavesTheVoiceRoomLentAfterTheControllerWasMade)
{
    // Both ways into a call are tried with a fresh host and controller each, because either could
    // forget to leave the room.
    for (const bool answering : {false, true}) {
        SCOPED_TRACE(answering ? "answering" : "dialling");
        signedIn();
        mount();
        // Checks the premise: the controller exists before the room is lent. Lending must
        // therefore reach a controller already made, and not only one made later.
        ASSERT_TRUE(callsExist());
        std::optional<std::uint64_t> inRoom = 39;
        int left = 0;
        // The first function tells which room the user is in, the second leaves it. Both refer to
        // this pass's local variables, so leaving shows up as a count and an empty room id.
        lendVoiceRoomToCalls([&inRoom] { return inRoom; },
                             [&inRoom, &left]() -> QCoro::Task<void> {
                                 ++left;
                                 inRoom.reset();
                                 co_return;
                             });
        if (answering) {
            ringing();
            enter();
            tap(QStringLiteral("answer"));
            ASSERT_TRUE(eventually([] { return calls().state() == CallState::active; }));
        } else {
            activeOutgoing();
        }
        // Exactly once: a second leave would run for a room the user is no longer in.
        EXPECT_EQ(left, 1);
        EXPECT_FALSE(inRoom.has_value());
        auto hanging = futureOf(calls().hangUp());
        ASSERT_TRUE(settles(hanging));
        // The same order as in TearDown, host before controller, since the next pass makes both
        // again.
        delete host.data();
        resetCalls();
        // Empty functions replace the lent ones before the locals they refer to go out of scope at
        // the end of this pass.
        lendVoiceRoomToCalls({}, {});
    }
}

// A machine without a camera: the press says so on the call screen, the call
// goes on, and a camera that can open later clears the notice.
TEST_F(CallOverlayTest, ACameraThatCannotOpenIsSaidOnTheCallScreenAndTheCallGoesOn)
{
    signedIn();
    mount();
    activeOutgoing();
    enter();
    // Set only after the call is active, so the failure meets the press on the camera and not the
    // setting up of the call.
    engine.noCamera = true;
    ASSERT_TRUE(overlay()->cameraNotice().isEmpty());
    tap(QStringLiteral("camera"));
    // Waits for the switch to finish and not for the camera, which never comes on here.
    ASSERT_TRUE(eventually([] { return !calls().switchingMedia(); }));
    settle();
    EXPECT_FALSE(calls().cameraOn());
    EXPECT_EQ(calls().state(), CallState::active);
    EXPECT_EQ(overlay()->cameraNotice(), appStrings().composeCameraError());
    auto* notice = overlay()->findChild<QLabel*>(QStringLiteral("call notice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisibleTo(overlay()));
    EXPECT_EQ(notice->text(), appStrings().composeCameraError());
    // The button still answers: with a camera now, it turns on and the notice goes.
    engine.noCamera = false;
    // The same press as before; the failed try must not have left the button disabled or the
    // controller still switching.
    tap(QStringLiteral("camera"));
    ASSERT_TRUE(eventually([] { return calls().cameraOn(); }));
    settle();
    EXPECT_TRUE(overlay()->cameraNotice().isEmpty());
    EXPECT_FALSE(notice->isVisibleTo(overlay()));
}

// While a silent camera is opened again the screen says so.
TEST_F(CallOverlayTest, ReopeningASilentCameraIsSaidWhileItRuns)
{
    signedIn();
    mount();
    activeOutgoing();
    enter();
    tap(QStringLiteral("camera"));
    ASSERT_TRUE(eventually([] { return calls().cameraOn(); }));
    settle();
    QStringList seen;
    // The notice stands only while the reopening runs and is gone again once settle returns.
    // Reading it on each change of the controller is how the test catches it.
    QObject::connect(&calls(), &ChangeNotifier::changed, overlay(), [&] { seen << overlay()->cameraNotice(); });
    const std::size_t opened = engine.cameras.size();
    clock.advance(6000);
    settle();
    ASSERT_EQ(engine.cameras.size(), opened + 1);
    EXPECT_TRUE(seen.contains(appStrings().callReopeningCamera())) << seen.join(u'|').toStdString();
    EXPECT_TRUE(overlay()->cameraNotice().isEmpty());
}

TEST_F(CallOverlayTest, RightToLeftTheTopBarLeadsOnTheRightThePreviewTrailsAndADirectionSwitchMovesThem)
{
    signedIn();
    // Turned on before mounting, so the readout is wanted from the start of the call.
    appSettings().setShowCallStats(true);
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    tap(QStringLiteral("camera"));
    ASSERT_TRUE(eventually([] { return calls().cameraOn(); }));
    ASSERT_TRUE(engine.last());
    engine.last()->track(QStringLiteral("v1"), platform::RtcKind::video, QStringLiteral("1"));
    push(coVideo(id, true));
    ASSERT_TRUE(overlay()->hasRemoteVideo());
    // Statistics are sampled once the peer connection stands.
    engine.last()->state(platform::RtcPeerState::connected);
    clock.advance(2100);
    settle();
    // Answers the pending request for statistics with one outgoing video entry, which gives the
    // readout something to show.
    engine.last()->answerStats({QVariantMap{{QStringLiteral("type"), QStringLiteral("outbound-rtp")},
                                            {QStringLiteral("kind"), QStringLiteral("video")},
                                            {QStringLiteral("frameWidth"), 1280},
                                            {QStringLiteral("frameHeight"), 720}}});
    ASSERT_TRUE(eventually([&] { return overlay()->showsStats(); }));
    clock.advance(500);
    settle();
    // The chrome stays up while the mouse moves.
    overlay()->mouseMoved({1, 0});

    const int w = overlay()->width();
    QWidget* hide = overlay()->hideButton();
    QWidget* stats = overlay()->findChild<QWidget*>(QStringLiteral("call stats"));
    QWidget* name = overlay()->findChild<QWidget*>(QStringLiteral("call name"));
    QWidget* status = overlay()->statusLine();
    QWidget* flip = overlay()->flipButton();
    ASSERT_TRUE(stats && stats->isVisibleTo(overlay()));
    ASSERT_TRUE(flip->isVisibleTo(overlay()));
    struct Sides {
        QRect hide, stats, name, status, preview, flip;
    };
    const auto sides = [&] {
        return Sides{hide->geometry(), stats->geometry(), name->geometry(), status->geometry(),
                     overlay()->selfPreviewRect().toAlignedRect(), flip->geometry()};
    };
    // Reflects a rectangle across the overlay's width and leaves its height and top alone. In a
    // width of 1000, a rectangle at x = 16 and 40 wide lands at 1000 - 16 - 40 = 944.
    const auto mirrored = [w](const QRect& r) { return QRect(w - r.x() - r.width(), r.y(), r.width(), r.height()); };
    const Sides ltr = sides();
    // What the window shows of a widget.
    const auto drawn = [this](QWidget* widget) {
        // Lets pending paints finish before the window is grabbed. Grabbing the window shows what
        // is really composed there, including a mirroring that rendering the widget alone could
        // miss.
        QApplication::processEvents();
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        return shown.copy(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()));
    };
    const QImage readoutLeftToRight = drawn(stats);
    EXPECT_EQ(ltr.hide.topLeft(), QPoint(16, 16));
    EXPECT_EQ(ltr.stats.topLeft(), QPoint(16, 64));
    EXPECT_EQ(ltr.name.left(), 64);
    // QRect::right() is the last column inside, one less than left plus width, hence the + 1.
    EXPECT_EQ(ltr.preview.right() + 1, w);
    EXPECT_LT(ltr.name.right(), ltr.preview.left());
    EXPECT_TRUE(ltr.preview.contains(ltr.flip));
    EXPECT_GT(ltr.flip.center().x(), ltr.preview.center().x());
    // Both lines are wider than their text, so their geometry cannot show which way they are
    // aligned. The drawn columns can: ink must start within 8 pixels of the left and end before
    // the middle.
    for (QWidget* line : {name, status}) {
        const auto [from, to] = coInk(line);
        ASSERT_GE(from, 0) << line->objectName().toStdString();
        EXPECT_LE(from, 8) << line->objectName().toStdString();
        EXPECT_LT(to, line->width() / 2) << line->objectName().toStdString();
    }

    // Switched with the call screen open, as the root switches it.
    setLocale(Locale::parse(QStringLiteral("ar")));
    applyApplicationLook();
    QApplication::processEvents();
    ASSERT_TRUE(overlay()->isRightToLeft());
    const Sides rtl = sides();
    EXPECT_EQ(rtl.hide, mirrored(ltr.hide));
    EXPECT_EQ(rtl.stats, mirrored(ltr.stats));
    EXPECT_EQ(rtl.name, mirrored(ltr.name));
    EXPECT_EQ(rtl.status, mirrored(ltr.status));
    // The preview moves at once to the top left, clear of the details.
    EXPECT_EQ(rtl.preview.topLeft(), QPoint(0, 0));
    // The preview already is at its target, so a change of direction does not glide as a resize
    // does.
    EXPECT_EQ(overlay()->selfPreviewTarget(), overlay()->selfPreviewRect());
    EXPECT_GT(rtl.name.left(), rtl.preview.right());
    EXPECT_TRUE(rtl.preview.contains(rtl.flip));
    EXPECT_LT(rtl.flip.center().x(), rtl.preview.center().x());
    // The readout's figures still read left to right, word for word.
    EXPECT_EQ(coStrokesApart(drawn(stats), readoutLeftToRight), 0);
    // The details read from their leading edge, now the right.
    for (QWidget* line : {name, status}) {
        const auto [from, to] = coInk(line);
        ASSERT_GE(from, 0) << line->objectName().toStdString();
        EXPECT_GT(from, line->width() / 2) << line->objectName().toStdString();
        EXPECT_GE(to, line->width() - 8) << line->objectName().toStdString();
    }

    // A resize keeps the mirrored places.
    window.resize(1100, 700);
    settle();
    // Past the glide that the resize starts, so the preview is measured at rest.
    clock.advance(500);
    EXPECT_EQ(overlay()->selfPreviewRect().left(), 0);
    EXPECT_EQ(hide->geometry().right() + 1, overlay()->width() - 16);

    setLocale(std::nullopt);
    applyApplicationLook();
    QApplication::processEvents();
    EXPECT_EQ(hide->geometry().topLeft(), QPoint(16, 16));
    EXPECT_EQ(stats->geometry().topLeft(), QPoint(16, 64));
    // This is a QRectF, whose right() is left plus width, so no + 1 is needed here, unlike with
    // the QRect values above.
    EXPECT_EQ(overlay()->selfPreviewRect().right(), overlay()->width());
}

TEST_F(CallOverlayTest, TheFlipButtonComesAndGoesWithTheChrome)
{
    signedIn();
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    tap(QStringLiteral("camera"));
    ASSERT_TRUE(eventually([] { return calls().cameraOn(); }));
    engine.last()->track(QStringLiteral("v1"), platform::RtcKind::video, QStringLiteral("1"));
    push(coVideo(id, true));
    // Without the automatic hiding the clock step below would change nothing, and the test would
    // say nothing about the button.
    ASSERT_TRUE(overlay()->autoHide());
    QWidget* flip = overlay()->flipButton();
    EXPECT_TRUE(flip->isVisibleTo(overlay()));
    clock.advance(2010);
    ASSERT_FALSE(overlay()->chromeVisible());
    EXPECT_FALSE(flip->isVisibleTo(overlay()));
    overlay()->mouseMoved({2, 0});
    ASSERT_TRUE(overlay()->chromeVisible());
    EXPECT_TRUE(flip->isVisibleTo(overlay()));
}

TEST(CallVideoRect, ContainFitsWholeCoverFills)
{
    const QRectF box(0, 0, 960, 540);
    // Both are 16:9, so the picture is halved and fills the box with no bars.
    EXPECT_EQ(callVideoRect({1920, 1080}, box, CallVideoFit::contain), box);
    // The smaller of 960/640 = 1.5 and 540/480 = 1.125 is used: 720 × 540. The 240 left over in
    // width is split evenly, so x = 120.
    EXPECT_EQ(callVideoRect({640, 480}, box, CallVideoFit::contain), QRectF(120, 0, 720, 540));
    // The larger scale, 1.5, gives 960 × 720. The 180 too many in height are cut evenly at top and
    // bottom, so y = -90.
    EXPECT_EQ(callVideoRect({640, 480}, box, CallVideoFit::cover), QRectF(0, -90, 960, 720));
    // A picture without a size has no proportions to keep and gets the whole box, which also
    // avoids a division by zero.
    EXPECT_EQ(callVideoRect({}, box, CallVideoFit::cover), box);
}

TEST_F(CallOverlayTest, ASwipeOf56PixelsMinimisesAndOf55DoesNot)
{
    signedIn();
    mount();
    activeOutgoing();
    enter();
    // The second number, 100, does not make up for a first one that is too short.
    overlay()->swipeEnded(55, 100);
    settle();
    EXPECT_FALSE(calls().minimized());
    // Negative, so the length is what counts and a swipe to that side is accepted too.
    overlay()->swipeEnded(-56, 0);
    settle();
    EXPECT_TRUE(calls().minimized());
}

TEST_F(CallOverlayTest, TheRingPulsesEvery50MsWhileShown)
{
    signedIn();
    mount();
    ringing();
    enter();
    CallRing* ring = overlay()->ring();
    ASSERT_TRUE(ring->animating());
    const double before = ring->phase();
    clock.advance(750);
    // 750 ms are a quarter of the cycle, so a whole one takes 3000 ms. A step of 50 ms is 1/60 of
    // it, about 0.017, and the tolerance of 0.02 allows for being one step off.
    EXPECT_NEAR(ring->phase() - before, 0.25, 0.02);
    // 750 + 2250 = 3000 ms, one whole cycle: the phase must have wrapped round to where it began.
    clock.advance(2250);
    EXPECT_NEAR(ring->phase(), before, 0.02);
}

TEST_F(CallOverlayTest, ThePeersNameComesFromTheCachedChatList)
{
    signedIn();
    ChatSummary row;
    row.mutable_chat()->set_id(coChat);
    row.mutable_chat()->set_kind("direct");
    *row.add_members() = anna;
    // The cached row lists the user herself as well, and first, so the name shown must come from
    // picking the other member and not simply the first.
    User bea = makeUser(202, "bea", "Bea Lind");
    *row.add_members() = bea;
    chatCache().save({row});
    // Waits for the cache to be written before the host is mounted, so the overlay finds the row
    // when the ring comes.
    chatCache().finishWrites();
    mount();
    ringing();
    enter();
    EXPECT_EQ(overlay()->shownName(), QStringLiteral("Bea Lind"));
    EXPECT_EQ(overlay()->avatar()->name(), QStringLiteral("Bea Lind"));
}

TEST_F(CallOverlayTest, StatisticsShowOnlyWithTheSettingOn)
{
    signedIn();
    mount();
    activeOutgoing();
    enter();
    // The setting is left untouched here; the right-to-left test turns it on and gets the readout.
    EXPECT_FALSE(overlay()->showsStats());
}

TEST_F(CallOverlayTest, TheOptionsSheetSetsVolumesAndClosesWhenTheCallEnds)
{
    signedIn();
    mount();
    const std::uint64_t id = activeOutgoing();
    enter();
    tap(QStringLiteral("more"));
    auto* sheet = window.findChild<CallOptionsSheet*>();
    ASSERT_TRUE(sheet);
    // The sheet may be deleted when the call ends. This pointer turns null then, so the last check
    // accepts a deleted sheet as well as a hidden one.
    QPointer<CallOptionsSheet> alive(sheet);
    QSlider* voice = sheet->volume()->voiceSlider();
    // One step is 5 %: the volume is the value divided by 20. So 20 is the normal 1.0, the end at
    // 40 is 2.0, and 21 gives 1.05.
    EXPECT_EQ(voice->maximum(), 40);
    EXPECT_EQ(voice->value(), 20);
    voice->setValue(40);
    EXPECT_DOUBLE_EQ(calls().peerVolume(), 2.0);
    const auto percent = [&] {
        return voice->parentWidget()->findChild<QLabel*>(QStringLiteral("percent"))->text();
    };
    EXPECT_EQ(percent(), QStringLiteral("200%"));
    voice->setValue(0);
    EXPECT_DOUBLE_EQ(calls().peerVolume(), 0.0);
    EXPECT_EQ(percent(), QStringLiteral("0%"));
    EXPECT_EQ(voice->parentWidget()->findChild<QLabel*>(QStringLiteral("icon"))->property("iconCode").toInt(), 0xe04f);
    voice->setValue(21);
    EXPECT_DOUBLE_EQ(calls().peerVolume(), 1.05);
    // The stream row only while the peer shares a screen; stream quality only while sharing.
    EXPECT_FALSE(sheet->volume()->streamRow()->isVisibleTo(sheet->volume()));
    EXPECT_FALSE(sheet->qualityTile()->isVisibleTo(sheet));

    push(coEnd(id, CALL_END_REASON_HANGUP));
    ASSERT_TRUE(eventually([&] { return alive.isNull() || !alive->isVisible(); }));
}

TEST_F(CallOverlayTest, RightToLeftTheOptionsTilesLeadWithTheirIconOnTheRightAndFollowADirectionSwitch)
{
    signedIn();
    mount();
    activeOutgoing();
    enter();
    tap(QStringLiteral("more"));
    auto* sheet = window.findChild<CallOptionsSheet*>();
    ASSERT_TRUE(sheet);
    clock.advance(400);  // opened
    QWidget* tile = sheet->screenTile();
    QWidget* voiceIcon = sheet->volume()->voiceSlider()->parentWidget()->findChild<QLabel*>(QStringLiteral("icon"));
    ASSERT_TRUE(voiceIcon);
    // The checks below use margins of 16 and 48 pixels, which only tell the two ends apart on a
    // tile much wider than both.
    ASSERT_GT(tile->width(), 300);
    // The icon and the title lead; nothing is drawn at the trailing end.
    const auto leads = [tile](bool fromTheLeft) {
        const auto [from, to] = coInk(tile);
        return from >= 0 && (fromTheLeft ? from <= 16 && to < tile->width() - 48
                                         : from > 48 && to >= tile->width() - 16);
    };
    EXPECT_TRUE(leads(true));
    EXPECT_LT(voiceIcon->x(), voiceIcon->parentWidget()->width() / 2);

    setLocale(Locale::parse(QStringLiteral("ar")));
    applyApplicationLook();
    QApplication::processEvents();
    // The same sheet must still be open: the switch of direction rearranges it instead of closing
    // and making it again.
    ASSERT_EQ(window.findChild<CallOptionsSheet*>(), sheet);
    EXPECT_TRUE(leads(false));
    EXPECT_GT(voiceIcon->x(), voiceIcon->parentWidget()->width() / 2);

    setLocale(std::nullopt);
    applyApplicationLook();
    QApplication::processEvents();
    EXPECT_TRUE(leads(true));
}

TEST_F(CallOverlayTest, TheScreenTileSharesWhatThePickerChoseAndStopsARunningShare)
{
    auto script = std::make_shared<FakeScreenSourceScript>();
    script->sources = {{QStringLiteral("window:0x4a00007"), QStringLiteral("Editor"), platform::ScreenSourceKind::window},
                       {QStringLiteral("screen:0"), QStringLiteral("eDP-1"), platform::ScreenSourceKind::screen}};
    // Each picker gets a lister of its own, while the script is shared between them. The function
    // holds a copy of the pointer, so the script lives as long as the function is installed.
    screenSourceListers() = [script] { return std::make_unique<FakeScreenSources>(script); };
    signedIn();
    mount();
    activeOutgoing();
    enter();
    // A dismissed sheet can remain a child of the window for a while, so closed ones are passed
    // over. Null means that no picker is open.
    const auto picker = [&]() -> ScreenSourceSheet* {
        for (auto* sheet : window.findChildren<ScreenSourceSheet*>())
            if (!sheet->isClosed())
                return sheet;
        return nullptr;
    };
    const auto tapScreenTile = [&] {
        tap(QStringLiteral("more"));
        CallOptionsSheet* options = nullptr;
        // The options are opened several times in this test and an earlier sheet may still be
        // among the window's children; only a visible one is the right one to click.
        for (auto* sheet : window.findChildren<CallOptionsSheet*>())
            if (sheet->isVisible())
                options = sheet;
        ASSERT_TRUE(options);
        QWidget* tile = options->screenTile();
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        settle();
    };

    // A dismissed picker leaves sharing off.
    tapScreenTile();
    ASSERT_TRUE(picker());
    // Dismissing must count as no choice: nothing is captured and the call goes on without a
    // share.
    QTest::keyClick(picker(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(calls().sharingScreen());
    EXPECT_TRUE(engine.screenCaptures.empty());

    // A chosen window is what the share captures.
    tapScreenTile();
    ASSERT_TRUE(picker());
    QWidget* editor = picker()->tile(QStringLiteral("window:0x4a00007"));
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    // Waits for the end of the switch as well as for the share, so the options opened next meet a
    // controller at rest.
    ASSERT_TRUE(eventually([&] { return calls().sharingScreen() && !calls().switchingMedia(); }));
    ASSERT_EQ(engine.screenCaptures.size(), 1u);
    // The number is the one in the chosen source's id, window:0x4a00007, so the capture is of that
    // window and not of the whole screen listed beside it.
    EXPECT_EQ(engine.screenCaptures.front().window, 0x4a00007u);

    // While sharing, the options offer the stream quality, which goes to the controller.
    tap(QStringLiteral("more"));
    CallOptionsSheet* options = nullptr;
    for (auto* sheet : window.findChildren<CallOptionsSheet*>())
        if (sheet->isVisible())
            options = sheet;
    ASSERT_TRUE(options);
    QWidget* qualityTile = options->qualityTile();
    ASSERT_TRUE(qualityTile->isVisibleTo(options));
    // The quality before the change; choosing full HD below is then a real change and not the
    // value already set.
    EXPECT_EQ(qualityTile->property("trailing").toString(), QStringLiteral("720p / 30"));
    QTest::mouseClick(qualityTile, Qt::LeftButton, {}, qualityTile->rect().center());
    settle();
    ScreenShareQualitySheet* menu = nullptr;
    for (auto* sheet : window.findChildren<ScreenShareQualitySheet*>())
        if (sheet->isVisible())
            menu = sheet;
    ASSERT_TRUE(menu);
    QWidget* fullHd = menu->row(ScreenShareQuality::fullHd);
    QTest::mouseClick(fullHd, Qt::LeftButton, {}, fullHd->rect().center());
    ASSERT_TRUE(eventually([&] { return calls().screenQuality() == ScreenShareQuality::fullHd; }));

    // While sharing, the tile stops the share without asking for a source.
    tapScreenTile();
    EXPECT_FALSE(picker());
    ASSERT_TRUE(eventually([&] { return !calls().sharingScreen(); }));
    // Still the one capture from before: stopping did not start another.
    EXPECT_EQ(engine.screenCaptures.size(), 1u);
}

}  // namespace
}  // namespace kestu::tests
