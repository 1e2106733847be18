/*
 * Exercises voice notes in the chat composer, from a press on the record button to the upload and
 * the message that follows. The fixture puts a scripted recorder and a canned upload answer in
 * place, then a test opens a chat and either sends mouse events to a shown composer or calls the
 * controller directly. Recorded time, pauses and waits come from stepping the clock by hand, so
 * thresholds can be met to the millisecond. Results are read back from the controller's state, the
 * pending messages, the requests the server got, the notices shown and the take files on disk. A
 * chat must be open before the composer is built, and the window has to go before the controller
 * it refers to.
 */
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/protocol/wire.h"
#include "app/screens/chat/composer.h"
#include "app/screens/chat/record_button.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/fake_voice_recorder.h"

namespace kestu::tests {
namespace {

// Holds what one voice note test needs: the recorder script, the captured uploads and notices, and
// the window with the composer. Tests that loop over cases install a new script or open a new chat
// per round, so these members change within a test too.
class VoiceNotesTest : public ChatFixture {
protected:
    void SetUp() override
    {
        // The base comes first: the server used below belongs to it.
        ChatFixture::SetUp();
        serverHolds(1, 3);
        script = installFakeVoiceRecorder();
        // With zero durations, a press or a fill has no animation steps that a test would have to
        // wait out before it reads the button.
        Pressable::setAnimationDuration(0);
        RecordButtonFace::setFillDuration(0);
        server.onHttp("POST", "/upload", [this](const HttpRequest& request) {
            // The request is stored before the id is made from the count, so the first upload gets
            // 701, the second 702.
            uploads.push_back(request);
            Attachment stored;
            stored.set_id(700 + uploads.size());
            stored.set_mime_type("audio/mp4");
            stored.set_size(std::uint64_t(request.body.size()));
            return HttpResponse{200, {}, wire::encode(stored)};
        });
        notices = std::make_unique<Subscription>(
            noticeRequests().listen([this](const QString& text) { shownNotices << text; }));
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, so shownNotices would go before
        // the subscription whose listener writes to it. Ending the subscription here keeps the
        // listener from outliving its list.
        notices.reset();
        // The composer surface holds a reference to the controller, so the window that owns it
        // goes before the base cleans up.
        window.reset();
        ChatFixture::TearDown();
    }

    // Opens a chat of the given kind and waits until it is loaded. A failed load is reported but
    // does not end the test, as the caller still gets the controller.
    ChatController& openChat(const std::string& kind = "group", bool channelPosts = false)
    {
        ChatControllerOptions options;
        options.composeChannelPosts = channelPosts;
        open(options, kind);
        EXPECT_TRUE(loaded());
        return *controller;
    }

    // Builds a new window with the composer in its lower part. It dereferences the controller, so
    // openChat must have run. Assigning the new window deletes an earlier one together with its
    // surface.
    RecordButtonFace* showComposer()
    {
        window = std::make_unique<QWidget>();
        window->resize(420, 600);
        surface = new ChatComposerSurface(*controller, window.get());
        surface->setGeometry(0, 400, 420, 200);
        window->show();
        return face();
    }

    // Looks the button up on each call rather than keeping a pointer, so a button that was
    // replaced meanwhile is still found. Gives null before a composer is shown or when it has no
    // record button.
    RecordButtonFace* face() const
    {
        auto* button = surface ? surface->findChild<RecordButton*>() : nullptr;
        return button ? button->face() : nullptr;
    }

    // Sends one mouse event to the button, with the offset counted from its centre: {0, -60} is 60
    // px above it. The event goes straight to the face, so a slide keeps arriving there when it
    // leaves the widget's square. The closing zero step lets work that is already due run before
    // the caller looks at the result.
    void mouse(QEvent::Type type, QPointF offset, Qt::MouseButton button = Qt::LeftButton)
    {
        RecordButtonFace* f = face();
        // An ASSERT ends only this helper, not the test that called it; the failure is still
        // recorded.
        ASSERT_NE(f, nullptr);
        const QPointF local = QPointF(f->width() / 2.0, f->height() / 2.0) + offset;
        // Follows Qt's convention: a release no longer lists its button among those held, and a
        // move lists it there but names no button as its cause.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, f->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(f, &event);
        clock.advance(0);
    }

    // The state as the button sees it.
    QString state() const
    {
        const ChatController& c = *controller;
        // The passing states are asked first, so a recording that is still starting or already
        // finishing is never told as held or locked.
        if (c.recordStarting())
            return QStringLiteral("starting");
        if (c.recordFinishing())
            return QStringLiteral("finishing");
        if (c.recording() && c.recordLocked())
            return c.recordPaused() ? QStringLiteral("paused") : QStringLiteral("locked");
        if (c.recording())
            return QStringLiteral("held");
        return QStringLiteral("idle");
    }

    // Voice messages handed to the sending road (not yet delivered).
    std::vector<std::shared_ptr<PendingMessage>> voiceItems()
    {
        std::vector<std::shared_ptr<PendingMessage>> out;
        for (const auto& item : controller->pending()) {
            if (item->mime == QLatin1String("audio/mp4"))
                out.push_back(item);
        }
        return out;
    }

    // Looks at the takes of the current script only, and is true when there were none. In a loop
    // it must be asked before the next script is installed.
    bool takesGone() const
    {
        for (const QString& take : script->takes) {
            if (QFileInfo::exists(take))
                return false;
        }
        return true;
    }

    // Shared with the installed fake: the tests set its answers here and read back the calls it
    // counted.
    std::shared_ptr<FakeVoiceScript> script;
    std::vector<HttpRequest> uploads;
    std::unique_ptr<Subscription> notices;
    QStringList shownNotices;
    std::unique_ptr<QWidget> window;
    // Owned by window as its child. It dangles once window is reset, so code that goes on
    // afterwards sets it to null for face() to notice.
    ChatComposerSurface* surface = nullptr;
};

// --- the gestures of the record button ---

TEST_F(VoiceNotesTest, GestureSequencesEndAsTheButtonPromises)
{
    // startDone lets a held-back recorder start succeed; lose hides the button in the middle of a
    // press, so no release follows.
    enum class Do { press, move, release, wait, startDone, lose, rightClick };
    struct Step {
        // The offsets matter to a move and ms to a wait; the other steps leave them at zero.
        Do what;
        double dx = 0;
        double dy = 0;
        std::int64_t ms = 0;
    };
    struct Case {
        const char* name;
        // False keeps the recorder in its start until a startDone step, which leaves room for
        // gestures during the hourglass.
        bool startAtOnce;
        std::vector<Step> steps;
        QString state;
        int sent;
        int starts;
    };
    const Step press{Do::press};
    const Step release{Do::release};
    const Step holdOn{Do::wait, 0, 0, 100};  // the hold is accepted
    const auto wait = [](std::int64_t ms) { return Step{Do::wait, 0, 0, ms}; };
    const auto move = [](double dx, double dy) { return Step{Do::move, dx, dy}; };
    // Two sets of distances are at work. During the slide, more than 55 px up locks and more than
    // 120 px left cancels at once, with the lock asked first: -150, -60 passes both and ends
    // locked. On release much shorter ways count, so 40 px left discards and 40 px up locks, while
    // 10 px each way is still taken as a plain release and sends.
    const std::vector<Case> cases{
        {"a tap starts a locked recording", true, {press, wait(50), release}, "locked", 0, 1},
        {"a hold released after two seconds sends", true, {press, holdOn, wait(2000), release}, "idle", 1, 1},
        {"a hold released within the first second sends nothing", true, {press, holdOn, wait(800), release},
         "idle", 0, 1},
        {"a hold released before the recorder runs gives nothing", false,
         {press, holdOn, wait(300), release, Step{Do::startDone}}, "idle", 0, 1},
        {"a slide up during the start locks the coming recording", false,
         {press, holdOn, move(0, -60), Step{Do::startDone}, release}, "locked", 0, 1},
        {"a slide up past 55 px locks", true, {press, holdOn, wait(1500), move(0, -56), release}, "locked", 0, 1},
        {"54 px up is no lock yet", true, {press, holdOn, wait(1500), move(0, -54)}, "held", 0, 1},
        {"up 60 and left 150 locks: the lock comes first", true, {press, holdOn, wait(1500), move(-150, -60)},
         "locked", 0, 1},
        {"a slide left past 120 px cancels at once and the release does nothing", true,
         {press, holdOn, wait(1500), move(-121, 0), release}, "idle", 0, 1},
        {"a release at dx -40 discards", true, {press, holdOn, wait(1500), move(-40, 0), release}, "idle", 0, 1},
        {"a release at dy -40 locks", true, {press, holdOn, wait(1500), move(0, -40), release}, "locked", 0, 1},
        {"a release at -10, -10 sends", true, {press, holdOn, wait(1500), move(-10, -10), release}, "idle", 1, 1},
        {"losing the pointer cancels", true, {press, holdOn, wait(1500), Step{Do::lose}}, "idle", 0, 1},
        {"a right click on the idle button starts nothing", true, {Step{Do::rightClick}}, "idle", 0, 0},
        {"a tap on the locked button pauses; the next one sends", true,
         {press, release, wait(3000), press, release, wait(60'000), press, release}, "idle", 1, 1},
        {"taps on the hourglass do nothing", false,
         {press, release, press, wait(50), release, Step{Do::startDone}}, "locked", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = installFakeVoiceRecorder();
        script->startAtOnce = c.startAtOnce;
        openChat();
        showComposer();
        // Only the difference is compared later, so items already pending would not be counted for
        // this case.
        const std::size_t sentBefore = voiceItems().size();
        // Remembers where the pointer is, so a release lands where the last move ended: after
        // move(-40, 0) it comes at dx -40. A press puts it back at the centre.
        QPointF at;
        for (const Step& step : c.steps) {
            switch (step.what) {
            case Do::press:
                at = {};
                mouse(QEvent::MouseButtonPress, at);
                break;
            case Do::move:
                at = {step.dx, step.dy};
                mouse(QEvent::MouseMove, at);
                break;
            case Do::release:
                mouse(QEvent::MouseButtonRelease, at);
                break;
            case Do::wait:
                // Advancing the clock is what turns a press into a hold: 50 ms still ends as a
                // tap, 100 ms does not.
                clock.advance(step.ms);
                break;
            case Do::startDone:
                script->releaseStart(true);
                clock.advance(0);
                break;
            case Do::lose:
                face()->hide();
                clock.advance(0);
                break;
            case Do::rightClick:
                mouse(QEvent::MouseButtonPress, {}, Qt::RightButton);
                mouse(QEvent::MouseButtonRelease, {}, Qt::RightButton);
                break;
            }
        }
        clock.advance(0);
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(int(voiceItems().size() - sentBefore), c.sent);
        EXPECT_EQ(script->count(QStringLiteral("start")), c.starts);
        // Every take ended somewhere: sent (its bytes held by the road) or
        // dropped; none stays on disk.
        EXPECT_TRUE(takesGone());
        // Cases that end held or locked leave the recorder running on purpose, so only those that
        // came back to idle are asked whether it stopped.
        if (c.state == QLatin1String("idle") && c.starts > 0) {
            EXPECT_FALSE(script->running);
        }
        // The order matters: the window refers to the controller, so it goes first. Outgoing is
        // reached by chat and not through the controller, so it is reset on its own to give the
        // next case an empty start.
        window.reset();
        surface = nullptr;
        controller.reset();
        Outgoing::reset();
    }
}

// Follows one recording through its whole life: hourglass, held, locked, paused, resumed and
// discarded. Icon, glow, clock and hint are checked at each stage they change.
TEST_F(VoiceNotesTest, TheButtonAndTheIndicatorShowTheState)
{
    openChat();
    RecordButtonFace* f = showComposer();
    EXPECT_EQ(f->icon(), RecordIcon::mic);
    EXPECT_EQ(surface->composer()->recordingIndicator(), nullptr);
    EXPECT_EQ(f->glow(), QList<BoxShadow>{skinOf(f).accentGlow(0.6)});
    // The glow is drawn around the button, beyond its own square.
    const auto besideTheButton = [this] {
        // Reads the pixel 3 px above the middle of the button's top edge, which is coloured by the
        // glow only if the glow is not clipped to the button.
        const QImage shot = window->grab().toImage();
        return shot.pixelColor(face()->mapTo(window.get(), QPoint(face()->width() / 2, -3)));
    };
    const QColor idleBeside = besideTheButton();

    // Holding the start back keeps the hourglass up long enough to be seen.
    script->startAtOnce = false;
    mouse(QEvent::MouseButtonPress, {});
    clock.advance(100);
    EXPECT_EQ(face()->icon(), RecordIcon::hourglass);
    script->releaseStart(true);
    clock.advance(0);
    EXPECT_EQ(face()->icon(), RecordIcon::stop);
    EXPECT_TRUE(face()->live());
    // Ends the test on a wrong size, since front() on an empty list is undefined.
    ASSERT_EQ(face()->glow().size(), 1);
    EXPECT_EQ(face()->glow().front().blurRadius, 12);
    EXPECT_EQ(face()->glow().front().spreadRadius, 1);
    EXPECT_NEAR(face()->glow().front().color.alphaF(), 0.6, 0.01);
    const QColor liveBeside = besideTheButton();
    // Compares red minus blue with the idle picture instead of an absolute colour, so the check
    // does not depend on the skin's background. The surplus must grow by more than 20.
    EXPECT_GT(liveBeside.red() - liveBeside.blue(), idleBeside.red() - idleBeside.blue() + 20)
        << "a red glow outside the button while live";
    RecordingIndicator* indicator = surface->composer()->recordingIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->lockedForm());
    EXPECT_EQ(indicator->timeText(), QStringLiteral("0:00"));
    clock.advance(3000);
    EXPECT_EQ(indicator->timeText(), QStringLiteral("0:03"));

    struct Hint {
        QPointF at;
        QString text;
    };
    // The hint tells what a release at this spot would do. At -30, -30 both directions are far
    // enough and cancelling wins, the reverse of the slide, where the lock is asked first.
    for (const Hint& h : {Hint{{0, 0}, "cancel"}, Hint{{-26, 0}, "Release to cancel"},
                          Hint{{-10, -26}, "Release to lock"}, Hint{{-30, -30}, "Release to cancel"}}) {
        mouse(QEvent::MouseMove, h.at);
        EXPECT_EQ(surface->composer()->recordingIndicator()->hintText(), h.text);
    }
    // Sixty px up is past the locking distance, so the recording locks during the move, before the
    // button is let go.
    mouse(QEvent::MouseMove, {0, -60});
    // The indicator is fetched again after each change of form, as the earlier pointer may no
    // longer be the one shown.
    indicator = surface->composer()->recordingIndicator();
    EXPECT_TRUE(indicator->lockedForm());
    EXPECT_EQ(indicator->lockedText(), QStringLiteral("Locked"));
    EXPECT_NE(indicator->discardButton(), nullptr);
    EXPECT_EQ(face()->icon(), RecordIcon::pause);
    mouse(QEvent::MouseButtonRelease, {0, -60});

    // A tap on the locked button pauses, after which the same button offers to send.
    mouse(QEvent::MouseButtonPress, {});
    mouse(QEvent::MouseButtonRelease, {});
    EXPECT_EQ(face()->icon(), RecordIcon::send);
    EXPECT_FALSE(face()->live());
    indicator = surface->composer()->recordingIndicator();
    ASSERT_NE(indicator->resumeButton(), nullptr);
    EXPECT_EQ(indicator->dot(), nullptr);  // a still pause glyph instead
    clock.advance(5000);
    EXPECT_EQ(indicator->timeText(), QStringLiteral("0:03"));  // the clock stands while paused

    QTest::mouseClick(indicator->resumeButton(), Qt::LeftButton);
    clock.advance(0);
    EXPECT_EQ(state(), QStringLiteral("locked"));
    indicator = surface->composer()->recordingIndicator();
    QTest::mouseClick(indicator->discardButton(), Qt::LeftButton);
    clock.advance(0);
    EXPECT_EQ(state(), QStringLiteral("idle"));
    EXPECT_EQ(surface->composer()->recordingIndicator(), nullptr);
    EXPECT_TRUE(voiceItems().empty());
    EXPECT_TRUE(takesGone());
}

// While recording, the indicator follows a language and a skin switch: the
// hint in the new words, the clock in the new skin's text colour.
TEST_F(VoiceNotesTest, TheIndicatorFollowsALanguageAndASkinSwitch)
{
    openChat();
    showComposer();
    // The start is held back and released by hand, so the recording is surely running before the
    // language changes.
    script->startAtOnce = false;
    mouse(QEvent::MouseButtonPress, {});
    clock.advance(100);
    script->releaseStart(true);
    clock.advance(0);
    ASSERT_NE(surface->composer()->recordingIndicator(), nullptr);
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        EXPECT_EQ(surface->composer()->recordingIndicator()->hintText(),
                  lookupAppLocalizations(locale).composerCancelHint())
            << code;
    }
    // The chosen language is shared by the whole process, so it is taken back before other tests
    // run.
    setLocale(std::nullopt);
    const auto timeColour = [this] {
        // Those made before go later: the newest made is the one shown.
        const auto made = surface->composer()->recordingIndicator()->findChildren<QLabel*>(QStringLiteral("record time"));
        return made.isEmpty() ? QColor() : made.back()->palette().color(QPalette::WindowText);
    };
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // Without a transition the new skin's colours are in force at once and can be compared
    // exactly.
    skinNotifier().setTransitionDuration(0);
    // Two different skins are set in turn, so at least one of them is a real change from the skin
    // before.
    for (const ThemeSpec& spec : {KestuSkin::lightSpec(), KestuSkin::darkSpec()}) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
        EXPECT_EQ(timeColour(), skinOf(surface->composer()->recordingIndicator()).text) << spec.name.toStdString();
    }
    skinNotifier().setValue(before);
    // Letting go 40 px to the left discards the take, so nothing is sent at the end.
    mouse(QEvent::MouseButtonRelease, {-40, 0});
    clock.advance(0);
}

// The slot holds either the record or the send button. Typed text normally brings up the send
// button, but not during a recording, as that would take the button away from under the finger.
TEST_F(VoiceNotesTest, ReleasingWithTypedTextSendsItAsCaptionAndBringsBackTheSendButton)
{
    openChat();
    showComposer();
    mouse(QEvent::MouseButtonPress, {});
    clock.advance(RecordButtonFace::kHoldMs);
    // Well past the first second, below which a released hold sends nothing.
    clock.advance(2000);
    controller->input().setWire(QStringLiteral("from the summit"));
    EXPECT_EQ(surface->composer()->slotKind(), SendSlotKind::record);  // kept while recording
    mouse(QEvent::MouseButtonRelease, {});
    clock.advance(0);
    ASSERT_EQ(voiceItems().size(), 1u);
    EXPECT_EQ(voiceItems().front()->text, QStringLiteral("from the summit"));
    EXPECT_EQ(surface->composer()->slotKind(), SendSlotKind::record);  // the text went with the note
    controller->input().setWire(QStringLiteral("and more"));
    EXPECT_EQ(surface->composer()->slotKind(), SendSlotKind::send);
}

// The dot's opacity rises for 800 ms and falls for 800 ms. Half-way up, at 400 ms, it is (0.35 +
// 1.0) / 2 = 0.675, and the same again on the way down at 1200. After 1600 ms the pulse repeats,
// so 2400 falls on a peak like 800.
TEST_F(VoiceNotesTest, ThePulsingDotRunsBetweenAThirdAndFull)
{
    struct Case {
        std::int64_t ms;
        double opacity;
    };
    for (const Case& c : {Case{0, 0.35}, Case{400, 0.675}, Case{800, 1.0}, Case{1200, 0.675}, Case{1600, 0.35},
                          Case{2400, 1.0}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_NEAR(PulsingDot::opacityAt(c.ms), c.opacity, 1e-9);
    }
}

// The sheet of send options needs a paused recording and an ordinary chat. A direct chat offers
// one entry more than a group, and composing channel posts offers none.
TEST_F(VoiceNotesTest, ALongPressOnAPausedRecordingOffersTheSendOptions)
{
    struct Case {
        std::string kind;
        bool channelPosts;
        bool pauseFirst;
        int entries;  // 0: no sheet
    };
    const std::vector<Case> cases{
        {"direct", false, true, 3},
        {"group", false, true, 2},
        {"direct", false, false, 0},
        {"group", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + (c.channelPosts ? " posts" : "") + (c.pauseFirst ? " paused" : ""));
        script = installFakeVoiceRecorder();
        openChat(c.kind, c.channelPosts);
        showComposer();
        // This tap starts a locked recording; the one under pauseFirst pauses it.
        mouse(QEvent::MouseButtonPress, {});
        mouse(QEvent::MouseButtonRelease, {});
        clock.advance(2000);
        if (c.pauseFirst) {
            mouse(QEvent::MouseButtonPress, {});
            mouse(QEvent::MouseButtonRelease, {});
        }
        const QString before = state();
        mouse(QEvent::MouseButtonPress, {});
        // Held for exactly the long press time, so the sheet opens before the release arrives.
        clock.advance(RecordButtonFace::kLongPressMs);
        mouse(QEvent::MouseButtonRelease, {});
        auto* sheet = window->findChild<SendOptionsSheet*>();
        EXPECT_EQ(sheet ? int(sheet->entries().size()) : 0, c.entries);
        if (sheet) {
            EXPECT_EQ(state(), before);  // the long press itself changes nothing
            QTest::mouseClick(sheet->entries().front(), Qt::LeftButton);  // "Send without sound"
            clock.advance(0);
            ASSERT_FALSE(voiceItems().empty());
            EXPECT_TRUE(voiceItems().back()->silent);
        } else if (c.channelPosts) {
            // Without the long press the press is a tap: it sends.
            EXPECT_EQ(state(), QStringLiteral("idle"));
        } else {
            // On a running recording the long press opens nothing, and it does not count as a tap
            // either, which would have paused it.
            EXPECT_EQ(state(), QStringLiteral("locked"));
        }
        window.reset();
        surface = nullptr;
        controller.reset();
        Outgoing::reset();
    }
}

// --- the controller's recording ---

TEST_F(VoiceNotesTest, TheLimitCountsPausesAndSendsTheCountedSeconds)
{
    // The limit runs on through a pause while the note's length does not: 300 000 ms recorded plus
    // 600 000 ms paused reach it at 900 000, and the note sent by itself says 300 seconds. One
    // millisecond earlier the recording is still paused.
    openChat();
    auto starting = controller->startVoice();
    EXPECT_TRUE(await(std::move(starting)));
    controller->lockRecording();
    clock.advance(300'000);
    EXPECT_EQ(controller->recordSeconds(), 300);
    await(controller->pauseRecording());
    clock.advance(599'999);
    EXPECT_EQ(state(), QStringLiteral("paused"));
    clock.advance(1);
    // The clock alone does not finish the send, so the test waits for the item to turn up.
    EXPECT_TRUE(waitUntil([&] { return voiceItems().size() == 1; }));
    EXPECT_EQ(voiceItems().front()->durationSeconds, 300);
    EXPECT_EQ(state(), QStringLiteral("idle"));
    ASSERT_TRUE(waitUntil([&] { return uploads.size() == 1; }));
    // The header gives the recorded time in milliseconds, without the pause.
    EXPECT_EQ(uploads.front().header("x-duration-ms"), QByteArray("300000"));
    EXPECT_EQ(uploads.front().header("content-type"), QByteArray("audio/mp4"));
    EXPECT_TRUE(uploads.front().header("x-filename").startsWith("voice_"));
}

// Covers the clock on screen, which counts whole seconds and drops a started one at a pause: 2500
// ms show 2, and after resuming it takes a full 1000 ms to reach 3. The length in the message is
// reckoned differently, from the exact recorded time.
TEST_F(VoiceNotesTest, AResumedClockStartsAFreshSecond)
{
    openChat();
    await(controller->startVoiceLocked());
    clock.advance(2500);
    await(controller->pauseRecording());
    clock.advance(10'000);
    await(controller->resumeRecording());
    clock.advance(700);
    EXPECT_EQ(controller->recordSeconds(), 2);  // the half second before the pause is gone
    clock.advance(300);
    EXPECT_EQ(controller->recordSeconds(), 3);
    EXPECT_EQ(controller->voiceTick().value(), 3);
}

TEST_F(VoiceNotesTest, TheMessageCarriesTheRecordedTimeToTheNearestSecond)
{
    // Recorded stretches, a pause between each; what the message says.
    struct Case {
        std::vector<std::int64_t> stretches;
        std::optional<int> seconds;  // none: nothing is sent
    };
    // The stretches are added up and then rounded: 2500 + 700 = 3200 ms gives 3, and three times
    // 400 gives 1200 ms and so 1. The one-second minimum is tested on the sum before rounding, so
    // 900 ms is dropped although it would round to 1.
    const std::vector<Case> cases{
        {{2600}, 3},             // a hold of about three seconds once the recorder ran
        {{2400}, 2},
        {{2500, 700}, 3},        // the part-seconds around a pause count
        {{400, 400, 400}, 1},
        {{900}, std::nullopt},   // less than a second recorded
        {{4200}, 4},
    };
    for (const Case& c : cases) {
        // Packs the number of stretches and the first one into a single number for the failure
        // message: {2500, 700} reads 202500.
        SCOPED_TRACE(c.stretches.size() * 100'000 + std::size_t(c.stretches.front()));
        openChat();
        // Notes sent by earlier cases may still be pending, as nothing is reset between rounds;
        // the checks therefore count from here.
        const std::size_t before = voiceItems().size();
        await(controller->startVoiceLocked());
        ASSERT_TRUE(controller->recording());
        for (std::size_t i = 0; i < c.stretches.size(); ++i) {
            if (i > 0) {
                await(controller->pauseRecording());
                // Five seconds of pause would show up clearly in the result if they were counted.
                clock.advance(5000);
                await(controller->resumeRecording());
            }
            clock.advance(c.stretches[i]);
        }
        await(controller->stopRecordingAndSend());
        if (!c.seconds) {
            EXPECT_EQ(voiceItems().size(), before);
            continue;
        }
        ASSERT_EQ(voiceItems().size(), before + 1);
        EXPECT_EQ(voiceItems().back()->durationSeconds, c.seconds);
    }
}

// Sending a recording takes over the composer's draft: the text, trimmed of its outer spaces,
// becomes the caption and the chosen reply goes along. Both are then cleared, so they cannot be
// sent a second time.
TEST_F(VoiceNotesTest, TheTypedTextGoesAsCaptionWithTheReply)
{
    openChat();
    controller->input().setWire(QStringLiteral("  listen to this  "));
    controller->setReply(chatMessage(2, kChat));
    await(controller->startVoiceLocked());
    clock.advance(4200);
    await(controller->stopRecordingAndSend());
    ASSERT_EQ(voiceItems().size(), 1u);
    const auto& item = *voiceItems().front();
    EXPECT_EQ(item.text, QStringLiteral("listen to this"));
    EXPECT_EQ(item.replyTo, std::optional<std::uint64_t>(2));
    EXPECT_EQ(item.durationSeconds, 4);
    EXPECT_TRUE(item.skipEncode);
    EXPECT_EQ(item.mime, QStringLiteral("audio/mp4"));
    EXPECT_TRUE(item.filename.startsWith(QLatin1String("voice_")));
    EXPECT_TRUE(controller->input().toWire().isEmpty());
    EXPECT_FALSE(controller->replyingTo().has_value());
    EXPECT_TRUE(takesGone());
}

TEST_F(VoiceNotesTest, TheNoiseSettingMarksTheRecording)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        appSettings().setRecordingNoiseSuppress(on);
        openChat();
        await(controller->startVoiceLocked());
        // Exactly one second is enough for a note to be sent.
        clock.advance(1000);
        await(controller->stopRecordingAndSend());
        ASSERT_FALSE(voiceItems().empty());
        EXPECT_EQ(voiceItems().back()->suppressNoise, on);
        // The item has to be read before this, since voiceItems() goes through the controller.
        controller.reset();
        Outgoing::reset();
    }
}

// Three ways in which startVoice ends with false. The recorder is not even asked without
// permission, and it is stopped only where it had really started.
TEST_F(VoiceNotesTest, StartsThatDoNotRecordLeaveNothingBehind)
{
    struct Case {
        const char* name;
        bool granted;
        bool recorderStarts;
        bool released;
        int stops;
    };
    const std::vector<Case> cases{
        {"no microphone permission", false, true, false, 0},
        {"a recorder that does not start", true, false, false, 0},
        {"released while the recorder started", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = installFakeVoiceRecorder();
        script->startResult = c.recorderStarts;
        // For the released case the start stays open, so that the release can come in between.
        script->startAtOnce = !c.released;
        // The hook set below is static and outlives the round, so the lambda keeps its own copy of
        // the answer.
        const bool granted = c.granted;
        ChatController::microphoneAlreadyGranted() = [granted]() -> QCoro::Task<bool> { co_return granted; };
        openChat();
        auto starting = controller->startVoice();
        if (c.released) {
            // Gives the start a turn to reach the recorder before the release comes.
            clock.advance(0);
            auto releasing = controller->stopRecordingAndSend();
            await(std::move(releasing));
            // The recorder reports success only after the user has let go. The start must then
            // stop it again and still answer false, which is the single stop expected in this
            // case.
            script->releaseStart(true);
        }
        EXPECT_FALSE(await(std::move(starting)));
        EXPECT_EQ(state(), QStringLiteral("idle"));
        EXPECT_FALSE(controller->holding());
        EXPECT_EQ(script->count(QStringLiteral("start")), c.granted ? 1 : 0);
        EXPECT_EQ(script->count(QStringLiteral("stop")), c.stops);
        EXPECT_TRUE(voiceItems().empty());
        EXPECT_TRUE(takesGone());
        controller.reset();
    }
    // The hook is static, so it is cleared for the tests that follow.
    ChatController::microphoneAlreadyGranted() = nullptr;
}

// A 413 answer is final: the note fails after a single upload instead of being tried again, and
// one notice names the file.
TEST_F(VoiceNotesTest, AnUploadRefusedAsTooLargeFailsTheVoiceNote)
{
    server.onHttp("POST", "/upload", [this](const HttpRequest& request) {
        uploads.push_back(request);
        return HttpResponse{413, {}, "too large"};
    });
    openChat();
    await(controller->startVoiceLocked());
    clock.advance(3000);
    await(controller->stopRecordingAndSend());
    ASSERT_EQ(voiceItems().size(), 1u);
    const auto item = voiceItems().front();
    // Waits for both, as the failed status and the notice need not arrive in the same step.
    ASSERT_TRUE(waitUntil([&] { return item->status == PendingStatus::failed && !shownNotices.isEmpty(); }));
    EXPECT_EQ(uploads.size(), 1u);
    ASSERT_EQ(shownNotices.size(), 1);
    EXPECT_TRUE(shownNotices.front().contains(item->filename));
    EXPECT_TRUE(takesGone());
}

// The first upload gets no answer. Once the stall time has passed, the client gives it up and the
// item goes out again with the same recorded length, without ever being shown as failed.
TEST_F(VoiceNotesTest, AStalledUploadIsGivenUpAndTriedAgain)
{
    bool stall = true;
    server.onHttp("POST", "/upload", [&](const HttpRequest& request) {
        uploads.push_back(request);
        if (stall) {
            HttpResponse held{200, {}, {}};
            // The request is kept open without an answer, which to the client looks like a dead
            // link.
            held.hold = true;
            return held;
        }
        Attachment stored;
        stored.set_id(900);
        stored.set_mime_type("audio/mp4");
        return HttpResponse{200, {}, wire::encode(stored)};
    });
    openChat();
    await(controller->startVoiceLocked());
    clock.advance(2000);
    await(controller->stopRecordingAndSend());
    ASSERT_EQ(voiceItems().size(), 1u);
    const auto item = voiceItems().front();
    ASSERT_TRUE(waitUntil([&] { return uploads.size() == 1; }));
    // Switched only after the first request has been caught, so that one stays held and the next
    // is answered.
    stall = false;
    clock.advance(MediaClient::stallMs);
    // Given up on the link, the item waits for its retry and goes again.
    ASSERT_TRUE(waitUntil([&] {
        // The retry waits on the test's clock, so each poll has to move it on.
        clock.advance(1000);
        return uploads.size() >= 2;
    }, 20'000));
    EXPECT_EQ(uploads.back().header("x-duration-ms"), QByteArray("2000"));
    EXPECT_NE(item->status, PendingStatus::failed);
    // The stored file's reply may land after the last step of the clock: the
    // send it starts waits on the clock too.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(50);
        return !server.received(Envelope::kSendMessage).empty();
    }));
    // The id 900 comes from the second answer, so the message refers to the file stored by the
    // retry.
    EXPECT_EQ(server.received(Envelope::kSendMessage).back().send_message().attachment_id(), 900u);
}

// Disposing throws the recording away: the recorder is disposed once and never asked to stop, so
// there is no take to send.
TEST_F(VoiceNotesTest, DisposeDropsARunningRecording)
{
    openChat();
    await(controller->startVoiceLocked());
    clock.advance(5000);
    controller->dispose();
    clock.advance(0);
    EXPECT_EQ(script->count(QStringLiteral("dispose")), 1);
    EXPECT_EQ(script->count(QStringLiteral("stop")), 0);
    // Passes the whole recording limit, to show that no timer left behind still sends the note.
    clock.advance(ChatController::kVoiceLimitMs);
    EXPECT_TRUE(Outgoing::of(kChat).items().empty());
    // Only with the controller gone must the last recorder be gone too.
    controller.reset();
    clock.advance(0);
    EXPECT_EQ(script->alive, 0);
}

// With no recording, the switch shows a notice and nothing more. During one it does nothing at
// all: the count of notices stays at one and the recording runs on.
TEST_F(VoiceNotesTest, TheVideoSwitchOnlyTellsThereIsNoCamera)
{
    openChat();
    controller->toggleMode();
    clock.advance(0);
    EXPECT_EQ(shownNotices, QStringList{QStringLiteral("Video messages need a camera — not on this desktop yet.")});
    await(controller->startVoiceLocked());
    controller->toggleMode();
    clock.advance(0);
    EXPECT_EQ(shownNotices.size(), 1);
    EXPECT_EQ(state(), QStringLiteral("locked"));
}

}  // namespace
}  // namespace kestu::tests
