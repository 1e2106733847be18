// The stage on the fake clock with the fake server: preview turning by keys,
// taps and drags without wrapping, the live states, Start enabled at the
// scheduled instant, autoplay on the presenter's client only, the 260 ms
// change, full screen; and soundtracks through libmpv without a sound card.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/playback/audio_engine.h"
#include "app/screens/work/presentation/presentation_slide_view.h"
#include "app/screens/work/presentation/presentation_stage.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/media_resets.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// kStageMe is the viewer's id and also the default presenter in show(), so show(1) means that the
// viewer presents the second slide and show(1, 9) that someone else does.
constexpr std::uint64_t kStageChat = 41;
constexpr std::uint64_t kStageDoc = 88;
constexpr std::uint64_t kStageMe = 7;
// Unix milliseconds when the fake clock reads 0.
constexpr std::int64_t kStageEpochMs = 1'900'000'000'000;

// The extra text is spliced in as it stands before "slides", so it must end with a comma:
// R"("auto":5,)" gives {"v":1,"auto":5,"slides":[...]}.
std::string threeSlides(const std::string& extra = {})
{
    return R"({"v":1,)" + extra + R"("slides":[{"title":"A","nodes":[]},{"title":"B","nodes":[]},{"title":"C","nodes":[]}]})";
}

WorkDoc stageDoc(const std::string& body)
{
    WorkDoc doc;
    doc.set_id(kStageDoc);
    doc.set_chat_id(kStageChat);
    doc.set_title("Review");
    doc.set_kind("presentation");
    doc.set_body(body);
    return doc;
}

// Builds a report for the same chat and document as stageDoc(). A presenter of 0 stands for a show
// that has ended; the fixture's onLive turns it into no report at all.
CanvasPresentation show(std::uint32_t slide, std::uint64_t presenter = kStageMe, std::uint64_t run = 3)
{
    CanvasPresentation report;
    report.set_chat_id(kStageChat);
    report.set_doc_id(kStageDoc);
    report.set_presenter_id(presenter);
    report.set_slide(slide);
    report.set_run_id(run);
    // In seconds, unlike the wall clock in milliseconds. 100,000 seconds on is far past whatever
    // these tests advance, so no report runs out during a test.
    report.set_expires_at(kStageEpochMs / 1000 + 100'000);
    return report;
}

// Closes the loop that the stage's owner has to provide. A click sends a request, the fake server
// answers with a report, the stage hands it to onLive, and onLive gives it back through setLive,
// which is what changes the state and the slide.
class PresentationStageTest : public tests::ApiFixture {
protected:
    void SetUp() override
    {
        tests::ApiFixture::SetUp();
        Pressable::setAnimationDuration(0);
        window.resize(1000, 700);
        window.show();
        installAppMessenger(&window);
        // The server answers like the local one: the request's slide, by me.
        server.on(Envelope::kCanvasPresentationRequest, [](const Envelope& request) {
            const CanvasPresentationRequest& asked = request.canvas_presentation_request();
            Envelope reply;
            // A stop is answered with presenter 0. A "slide" request gets back the slide it asked
            // for, and any other action, such as a start, gets slide 0.
            if (asked.action() == "stop")
                *reply.mutable_canvas_presentation() = show(0, 0);
            else
                *reply.mutable_canvas_presentation() = show(asked.action() == "slide" ? asked.slide() : 0);
            return reply;
        });
        open();
    }

    PresentationStage& stage(PresentationStageInputs inputs)
    {
        inputs.myId = kStageMe;
        // Wall time follows the fake clock: after an advance of 5000 it reads 5 seconds past
        // kStageEpochMs. Scheduled starts can thus be tested to the millisecond.
        inputs.wallMs = [this] { return kStageEpochMs + clock.nowMs() - clockStart; };
        // A test may bring its own onLive; this one is used only if there is none.
        if (!inputs.onLive)
            inputs.onLive = [this](const CanvasPresentation& report) {
                reports.push_back(report);
                // Null until the constructor below has returned and again after a test deletes the
                // stage. A report at such a time is recorded but goes no further.
                if (shown)
                    shown->setLive(report.presenter_id() != 0 ? std::optional(report) : std::nullopt);
            };
        inputs.leave = [this] { ++leaves; };
        // The window is the parent, but the tests delete the stage themselves, as its callbacks
        // point into the fixture.
        shown = new PresentationStage(api, std::move(inputs), &window);
        shown->resize(1000, 700);
        shown->show();
        tests::FakeClock::settle();
        return *shown;
    }
    PresentationStage& preview(const std::string& body, int at = 0)
    {
        // Filling preview and leaving doc unset is what puts the stage in the preview state;
        // live() does the opposite.
        PresentationStageInputs inputs;
        inputs.preview = stageDoc(body);
        inputs.startIndex = at;
        return stage(std::move(inputs));
    }
    // With now empty nobody is presenting yet. mayManage says whether the viewer has the right to
    // take the controls, manageAtFirst whether they are held from the beginning.
    PresentationStage& live(const std::string& body, std::optional<CanvasPresentation> now, bool mayManage,
                            bool manageAtFirst = false)
    {
        PresentationStageInputs inputs;
        inputs.doc = stageDoc(body);
        inputs.live = std::move(now);
        inputs.mayManage = mayManage;
        inputs.manageAtFirst = manageAtFirst;
        return stage(std::move(inputs));
    }
    // Gives the slides asked for in the order the server got the requests. Starts and stops are
    // left out, so a test can compare the turns alone.
    std::vector<std::uint32_t> slidesAsked() const
    {
        std::vector<std::uint32_t> out;
        for (const Envelope& e : server.received(Envelope::kCanvasPresentationRequest))
            if (e.canvas_presentation_request().action() == "slide")
                out.push_back(e.canvas_presentation_request().slide());
        return out;
    }
    // Drags sideways from the middle of the slide in four equal moves, with stepMs of fake time
    // before each. The speed follows from both arguments: drag(200, 10) goes 50 pixels in 10 ms,
    // drag(60, 400) only 15 pixels in 400 ms.
    void drag(int dx, int stepMs)
    {
        QWidget* target = shown->slideView();
        const QPoint from = target->rect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) {
            clock.advance(stepMs);
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx * i / 4, 0)), target->mapToGlobal(QPointF(from)),
                             Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(target, &move);
        }
        QTest::mouseRelease(target, Qt::LeftButton, {}, from + QPoint(dx, 0));
    }
    void TearDown() override
    {
        // The stage goes first, while the server and the service it uses are still up. If the test
        // has already deleted it, the pointer is null and the delete does nothing.
        delete shown.data();
        tests::ApiFixture::TearDown();
    }

    tests::TempAppFolder folder;
    QWidget window;
    // Turns null by itself when the stage is deleted, which both onLive and TearDown rely on.
    QPointer<PresentationStage> shown;
    // Read once when the fixture is built, so that wall time counts from there even if the clock
    // does not start at 0.
    const std::int64_t clockStart = clock.nowMs();
    std::vector<CanvasPresentation> reports;
    int leaves = 0;
};

// Dragging right goes back and dragging left goes on, like moving the slides by hand; a tap goes
// on. Neither end wraps round.
TEST_F(PresentationStageTest, PreviewTurnsByKeysTapsAndDragsWithoutWrapping)
{
    PresentationStage& deck = preview(threeSlides(), 1);
    EXPECT_EQ(deck.state(), PresentationStage::State::preview);
    EXPECT_EQ(deck.findChild<QLabel*>(QStringLiteral("previewCounter"))->text(), QStringLiteral("2 / 3"));
    EXPECT_FALSE(deck.findChild<QWidget*>(QStringLiteral("stageBar"))->isVisible());
    struct Step {
        const char* name;
        std::function<void()> act;
        int index;
    };
    // The steps form one run: each starts at the index the last one left, beginning at 1. Moving
    // or removing a step changes what the later ones must expect.
    const Step steps[] = {
        {"Right", [&] { QTest::keyClick(&deck, Qt::Key_Right); }, 2},
        {"Space at the end stays", [&] { QTest::keyClick(&deck, Qt::Key_Space); }, 2},
        {"Page Up", [&] { QTest::keyClick(&deck, Qt::Key_PageUp); }, 1},
        {"Left", [&] { QTest::keyClick(&deck, Qt::Key_Left); }, 0},
        {"Left at the start stays", [&] { QTest::keyClick(&deck, Qt::Key_Left); }, 0},
        {"Page Down", [&] { QTest::keyClick(&deck, Qt::Key_PageDown); }, 1},
        {"a tap", [&] { QTest::mouseClick(deck.slideView(), Qt::LeftButton, {}, deck.slideView()->rect().center()); }, 2},
        {"a fast drag to the right", [&] { drag(200, 10); }, 1},
        {"a fast drag to the left", [&] { drag(-200, 10); }, 2},
        {"a slow drag", [&] { drag(60, 400); }, 2},
        {"the bar's previous chevron", [&] { QTest::mouseClick(deck.findChild<QWidget*>(QStringLiteral("previewPrevious")), Qt::LeftButton); }, 1},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(deck.index(), step.index) << step.name;
    }
    EXPECT_EQ(deck.findChild<QLabel*>(QStringLiteral("previewCounter"))->text(), QStringLiteral("2 / 3"));
    QTest::keyClick(&deck, Qt::Key_Escape);
    // Escape in a preview calls leave at once, as there is no full screen to end first.
    EXPECT_EQ(leaves, 1);
    // Turning a preview is local and never asks the server for anything.
    EXPECT_TRUE(server.received(Envelope::kCanvasPresentationRequest).empty());
}

TEST_F(PresentationStageTest, AOneSlidePreviewHasNothingToTurn)
{
    PresentationStage& deck = preview(R"({"v":1,"slides":[{"nodes":[]}]})");
    EXPECT_EQ(deck.findChild<QLabel*>(QStringLiteral("previewCounter"))->text(), QStringLiteral("1 / 1"));
    EXPECT_FALSE(deck.findChild<QWidget*>(QStringLiteral("previewPrevious"))->isEnabled());
    EXPECT_FALSE(deck.findChild<QWidget*>(QStringLiteral("previewNext"))->isEnabled());
    // Keys and drags do not pass through the disabled buttons, so they are tried as well.
    QTest::keyClick(&deck, Qt::Key_Right);
    drag(-200, 10);
    EXPECT_EQ(deck.index(), 0);
}

TEST_F(PresentationStageTest, TheLiveStatesAndWhatEachShows)
{
    struct Case {
        const char* name;
        std::optional<CanvasPresentation> live;
        bool mayManage;
        bool manageAtFirst;
        PresentationStage::State state;
        // start, manage and controls say which buttons are visible; slide says whether
        // visibleSlide() gives one.
        bool start, manage, controls, slide;
    };
    // The start button needs the right to manage and no show under way. The controls appear for a
    // presenter who holds them, the manage button for someone with the right who is only watching.
    // Slide 5 of a three slide deck keeps the watching state but shows no slide.
    const Case cases[] = {
        {"waiting", std::nullopt, true, false, PresentationStage::State::waiting, true, false, false, false},
        {"presenting", show(1), true, true, PresentationStage::State::presenting, false, false, true, true},
        {"watching", show(1, 9), true, false, PresentationStage::State::watching, false, true, false, true},
        {"a member who may not manage", show(1, 9), false, false, PresentationStage::State::watching, false, false,
         false, true},
        {"a report past the last slide", show(5, 9), false, false, PresentationStage::State::watching, false, false,
         false, false},
    };
    for (const Case& c : cases) {
        PresentationStage& deck = live(threeSlides(), c.live, c.mayManage, c.manageAtFirst);
        EXPECT_EQ(deck.state(), c.state) << c.name;
        EXPECT_EQ(deck.findChild<QWidget*>(QStringLiteral("stageStart"))->isVisible(), c.start) << c.name;
        EXPECT_EQ(deck.findChild<QWidget*>(QStringLiteral("stageManage"))->isVisible(), c.manage) << c.name;
        EXPECT_EQ(deck.findChild<QWidget*>(QStringLiteral("stageNext"))->isVisible(), c.controls) << c.name;
        EXPECT_EQ(deck.visibleSlide() != nullptr, c.slide) << c.name;
        // Each case gets a fresh stage. Without this the next one would replace the pointer and
        // the old stage would live on in the window.
        delete shown.data();
    }
}

TEST_F(PresentationStageTest, StartIsEnabledAtTheScheduledInstantAndStopLeavesTheOverState)
{
    // The body gives the start in seconds, here 5 seconds after the fixture's wall clock began. At
    // 4999 ms the button is still disabled; the next millisecond enables it without any other
    // event.
    const std::int64_t starts = kStageEpochMs / 1000 + 5;
    PresentationStage& deck = live(threeSlides(R"("starts":)" + std::to_string(starts) + ","), std::nullopt, true);
    QWidget* start = deck.findChild<QWidget*>(QStringLiteral("stageStart"));
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(start->isEnabled());
    clock.advance(4999);
    EXPECT_FALSE(start->isEnabled());
    clock.advance(1);
    EXPECT_TRUE(start->isEnabled());

    QTest::mouseClick(start, Qt::LeftButton);
    // The click only sends the request. The state changes when the answer has come back through
    // onLive, so the test has to wait for it.
    ASSERT_TRUE(tests::waitUntil([&] { return deck.state() == PresentationStage::State::presenting; }));
    EXPECT_FALSE(start->isVisible());
    QTest::mouseClick(deck.findChild<QWidget*>(QStringLiteral("stageStop")), Qt::LeftButton);
    // The answer to a stop reaches the stage as no report, just as before the show. Having seen a
    // show, the stage now reads it as over and not as waiting, so the start button stays hidden.
    ASSERT_TRUE(tests::waitUntil([&] { return deck.state() == PresentationStage::State::over; }));
    EXPECT_FALSE(start->isVisible());
    EXPECT_EQ(deck.visibleSlide(), nullptr);
    // A later show brings the slide back.
    deck.setLive(show(2));
    EXPECT_EQ(deck.state(), PresentationStage::State::presenting);
}

// The "auto" value is in seconds. At 4999 ms nothing has been asked; at 5000 the presenter's stage
// asks for slide 1 and its index follows the answer. Five seconds later it does the same for slide
// 2.
TEST_F(PresentationStageTest, AutoplayTurnsEveryFiveSecondsOnThePresentersClientOnly)
{
    PresentationStage& presenter = live(threeSlides(R"("auto":5,)"), show(0), true, true);
    EXPECT_TRUE(presenter.autoplayArmed());
    clock.advance(4999);
    tests::FakeClock::settle();
    EXPECT_TRUE(slidesAsked().empty());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return presenter.index() == 1; }));
    clock.advance(5000);
    ASSERT_TRUE(tests::waitUntil([&] { return presenter.index() == 2; }));
    // Time for four more turns. The last slide neither wraps round nor asks again, so the list
    // still holds just 1 and 2, and the timer is no longer armed.
    clock.advance(20'000);
    tests::FakeClock::settle();
    EXPECT_EQ(slidesAsked(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(presenter.autoplayArmed());
    delete shown.data();

    // Someone else presents, or the controls are not held: nothing is armed.
    EXPECT_FALSE(live(threeSlides(R"("auto":5,)"), show(0, 9), true, true).autoplayArmed());
    delete shown.data();
    // The viewer is the presenter here but does not hold the controls, and that is enough to keep
    // autoplay off.
    EXPECT_FALSE(live(threeSlides(R"("auto":5,)"), show(0), true, false).autoplayArmed());
}

TEST_F(PresentationStageTest, SlidesChangeIn260MillisecondsAndAtOnceWithoutATransition)
{
    // A name that is not known, like "odd", still gets an animated change; only "none" switches at
    // once.
    for (const auto& [transition, runs] : {std::pair{"fade", true}, std::pair{"slide", true}, std::pair{"odd", true},
                                           std::pair{"none", false}}) {
        PresentationStage& deck = live(threeSlides(R"("transition":")" + std::string(transition) + R"(",)"), show(0),
                                       true, true);
        deck.setLive(show(1));
        EXPECT_EQ(deck.transitionProgress().has_value(), runs) << transition;
        if (runs) {
            // While a change runs, the real slide view is hidden and the stage draws the two
            // slides in motion itself.
            EXPECT_FALSE(deck.slideView()->isVisible());
            clock.advance(128);
            // 128 of 260 ms is 0.49. The tolerance of 0.07 is about 18 ms, room for progress that
            // moves on frame by frame.
            EXPECT_NEAR(*deck.transitionProgress(), 0.5, 0.07) << transition;
            // The change ends at the first frame past 260 ms.
            clock.advance(150);
            EXPECT_FALSE(deck.transitionProgress()) << transition;
            // The slide left behind holds nothing once the change is over.
            auto* leaving = deck.findChild<PresentationSlideView*>(QStringLiteral("stageLeavingSlide"));
            ASSERT_NE(leaving, nullptr);
            EXPECT_FALSE(leaving->isVisible());
            // An emptied slide also lets go of its media, so the hidden view has nothing left to
            // load or play.
            EXPECT_TRUE(leaving->inputs().slide.title.empty()) << transition;
        }
        // For "none" this holds right after setLive, with no time passed; for the others it shows
        // that the view came back after the change.
        EXPECT_TRUE(deck.slideView()->isVisible()) << transition;
        EXPECT_EQ(deck.slideView()->inputs().slide.title, "B");
        delete shown.data();
    }
}

TEST_F(PresentationStageTest, AChangeUnderWayIsDrawnAgainInANewSkinOrSize)
{
    // Each slide holds a picture still waiting for its file.
    const std::string body =
        R"({"v":1,"transition":"slide","slides":[)"
        R"({"title":"A","nodes":[{"id":"p","k":"image","x":100,"y":100,"w":400,"h":300,"m":"501"}]},)"
        R"({"title":"B","background":4278190335,"nodes":[{"id":"q","k":"image","x":400,"y":200,"w":400,"h":300,"m":"501"}]}]})";
    const auto skinOfSpec = [](const ThemeSpec& spec) {
        return std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true));
    };
    skinNotifier().setTransitionDuration(0);
    // Halfway through a change, drawn in `skinThen` at `sizeThen` after it began in `skinFirst` at `sizeFirst`.
    const auto halfway = [&](const ThemeSpec& skinFirst, QSize sizeFirst, const ThemeSpec& skinThen, QSize sizeThen) {
        skinNotifier().setValue(skinOfSpec(skinFirst));
        PresentationStageInputs inputs;
        inputs.preview = stageDoc(body);
        Attachment picture;
        picture.set_id(501);
        picture.set_mime_type("image/png");
        // The file is announced with a size, but nothing here supplies its bytes, so the picture
        // stays in its waiting state, which is drawn in the skin's colours.
        picture.set_size(1000);
        *inputs.preview->add_attachments() = picture;
        PresentationStage& deck = stage(std::move(inputs));
        deck.resize(sizeFirst);
        tests::FakeClock::settle();
        deck.turnPreview(1);
        clock.advance(64);
        skinNotifier().setValue(skinOfSpec(skinThen));
        deck.resize(sizeThen);
        tests::FakeClock::settle();
        clock.advance(64);
        tests::FakeClock::settle();
        // If the change were already over, the pictures would show a slide at rest and match
        // without testing anything.
        EXPECT_TRUE(deck.transitionProgress().has_value());
        const QImage drawn = deck.grab().toImage();
        delete shown.data();
        return drawn;
    };
    const QSize wide(1000, 700);
    const QSize narrow(640, 520);
    // The reference: the same change drawn in the light skin at the wide size from beginning to
    // end. A change that began in the dark skin must look the same once the skin is light.
    const QImage light = halfway(KestuSkin::lightSpec(), wide, KestuSkin::lightSpec(), wide);
    EXPECT_TRUE(halfway(KestuSkin::darkSpec(), wide, KestuSkin::lightSpec(), wide) == light) << "a new skin";
    // The size gets its own reference, since a narrow picture cannot be compared with the wide
    // one.
    EXPECT_TRUE(halfway(KestuSkin::lightSpec(), wide, KestuSkin::lightSpec(), narrow) ==
                halfway(KestuSkin::lightSpec(), narrow, KestuSkin::lightSpec(), narrow))
        << "a new size";
    // Puts the dark skin back, as the skin outlives the test.
    skinNotifier().setValue(skinOfSpec(KestuSkin::darkSpec()));
}

// Progress moves on with the frame timer and is not read from the clock while painting. A repaint
// between two frames, for whatever reason, must therefore give the same picture. The slides have
// different backgrounds, so any motion shows in the pixels.
TEST_F(PresentationStageTest, AFrameOfTheChangeIsDrawnTheSameUntilTheNextFrame)
{
    PresentationStage& deck = preview(
        R"({"v":1,"transition":"slide","slides":[{"title":"A","background":4294901760,"nodes":[]},)"
        R"({"title":"B","background":4278190335,"nodes":[]}]})");
    deck.turnPreview(1);
    clock.advance(kStageFrameMs * 8);
    tests::FakeClock::settle();
    const QImage atTheFrame = deck.grab().toImage();
    // Drawn again 10 ms on, before the next frame is due: the same picture.
    clock.advance(10);
    EXPECT_TRUE(deck.grab().toImage() == atTheFrame);
    // Completes the frame interval, 10 ms of which have already passed, so exactly one more frame
    // is due.
    clock.advance(kStageFrameMs - 10);
    tests::FakeClock::settle();
    EXPECT_FALSE(deck.grab().toImage() == atTheFrame);
}

TEST_F(PresentationStageTest, FullScreenHidesTheBarUntilTheCornerButtonClearsIt)
{
    PresentationStage& deck = live(threeSlides(), show(0), true, true);
    QWidget* bar = deck.findChild<QWidget*>(QStringLiteral("stageBar"));
    QWidget* exit = deck.findChild<QWidget*>(QStringLiteral("stageExit"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(exit->isVisible());
    QTest::mouseClick(deck.findChild<QWidget*>(QStringLiteral("stageFullScreen")), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(exit->isVisible());
    // While the bar is hidden, this corner button is the way back by mouse.
    QTest::mouseClick(exit, Qt::LeftButton);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(deck.fullScreen());
    // Escape leaves full screen first, then the stage, and is taken either way.
    deck.setFullScreen(true);
    // Sent as an event of our own so that its accepted flag can be read afterwards. An ignored key
    // event would go on to the parent window, which could act on the same Escape a second time.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&deck, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(deck.fullScreen());
    // The first Escape ends full screen only; leave is not called until the second.
    EXPECT_EQ(leaves, 0);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&deck, &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(leaves, 1);
}

TEST_F(PresentationStageTest, AFailedRequestSaysSoAndEnablesTheControlsAgain)
{
    server.refuse(Envelope::kCanvasPresentationRequest, "not allowed to present");
    PresentationStage& deck = live(threeSlides(), show(0), true, true);
    QTest::mouseClick(deck.findChild<QWidget*>(QStringLiteral("stageNext")), Qt::LeftButton);
    // Waits for both, the end of the request and the message, since the checks below only hold
    // once the failure has been dealt with.
    ASSERT_TRUE(tests::waitUntil([&] { return !deck.sending() && appMessenger()->currentText() == appStrings().canvasPresentationFailed(); }));
    EXPECT_TRUE(deck.findChild<QWidget*>(QStringLiteral("stageNext"))->isEnabled());
    // The stage does not turn ahead of the answer, so a refusal leaves it on the slide it had and
    // there is nothing to take back.
    EXPECT_EQ(deck.index(), 0);
}

// Soundtracks play through libmpv with no sound card, on the real clock.
class PresentationStageSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before a player is made. The "null" audio output plays in real time without
        // a device, so the tests run on machines with no sound.
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        // A failure here ends the test before its body, which would otherwise wait for a tone that
        // cannot be read.
        ASSERT_TRUE(tests::TestClips::get().ok());
        window.resize(900, 600);
        window.show();
    }
    void TearDown() override
    {
        // The stage goes before the cache its player reads from, and the cache before the
        // temporary folder, which as a member outlives TearDown.
        delete shown.data();
        setMediaCache(nullptr);
    }
    // A deck whose first two slides have a soundtrack (ids 501 and 502).
    PresentationStage& preview(const QByteArray& first, const QByteArray& second)
    {
        // The first slide names both sounds, the second only 502 and the third none. This lets a
        // test see a soundtrack start, change and end by turning twice.
        WorkDoc doc = stageDoc(
            R"({"v":1,"slides":[{"nodes":[{"id":"s","k":"image","m":"501"},{"id":"t","k":"image","m":"502"}]},)"
            R"({"nodes":[{"id":"u","k":"image","m":"502"}]},{"nodes":[]}]})");
        const std::pair<std::uint64_t, QByteArray> tracks[] = {{501, first}, {502, second}};
        for (const auto& [id, bytes] : tracks) {
            Attachment* file = doc.add_attachments();
            file->set_id(id);
            file->set_size(std::uint64_t(bytes.size()));
            file->set_mime_type("audio/wav");
            file->set_filename("tone.wav");
            // Stores the bytes before the stage exists, under the same id and size that the
            // attachment gives. The stage finds them in the cache and needs no server, which this
            // fixture does not have.
            tests::await(mediaCache().put(id, std::uint64_t(bytes.size()), MediaCategory::audio, bytes));
        }
        PresentationStageInputs inputs;
        inputs.preview = doc;
        shown = new PresentationStage(api, std::move(inputs), &window);
        shown->resize(900, 600);
        shown->show();
        return *shown;
    }
    // There is no player while a track is being opened or on a slide without sound, so null counts
    // as not playing.
    bool plays() const { return shown->soundtrack() && shown->soundtrack()->playing(); }

    tests::TempAppFolder folder;
    ApiService api;
    QWidget window;
    QPointer<PresentationStage> shown;
};

TEST_F(PresentationStageSoundTest, EachSlidesSoundtrackPlaysMuteStopsItAndABrokenOneIsSilence)
{
    const QByteArray tone = tests::TestClips::get().bytes(QStringLiteral("tone.wav"));
    // The sixteen extra bytes give the second file another length than the first, though the tone
    // is the same.
    PresentationStage& deck = preview(tone, tone + QByteArray(16, '\0'));
    ASSERT_TRUE(tests::waitUntil([&] { return plays(); }));
    EXPECT_EQ(deck.soundtrackKey()->second, 0);
    deck.setSoundOn(false);
    // Switching the sound off drops the player and its key at once, instead of playing on
    // silently. Switching it on again opens the track of the present slide anew.
    EXPECT_EQ(deck.soundtrack(), nullptr);
    EXPECT_FALSE(deck.soundtrackKey());
    deck.setSoundOn(true);
    ASSERT_TRUE(tests::waitUntil([&] { return plays(); }));
    EXPECT_EQ(deck.soundtrackKey()->second, 0);
    // The next slide's own soundtrack; the last slide has none.
    deck.turnPreview(+1);
    // Both conditions are needed: the key tells that the track is the second slide's, and plays()
    // that it has really started.
    ASSERT_TRUE(tests::waitUntil([&] { return plays() && deck.soundtrackKey()->second == 1; }));
    deck.turnPreview(+1);
    // Checked without waiting, because leaving a slide must stop its sound in the same call.
    EXPECT_EQ(deck.soundtrack(), nullptr);
    // Turning past the end restarts nothing.
    deck.turnPreview(+1);
    EXPECT_EQ(deck.soundtrack(), nullptr);
}

TEST_F(PresentationStageSoundTest, ASoundtrackThatWillNotOpenIsSilence)
{
    // Neither file holds audio. The stage has to give up the player and the key by itself, and the
    // slide must stay on show as if it had no sound.
    PresentationStage& deck = preview(QByteArray(4096, 'x'), QByteArray(10, 'y'));
    ASSERT_TRUE(tests::waitUntil([&] { return !deck.soundtrackKey() && !deck.soundtrack(); }));
    EXPECT_NE(deck.visibleSlide(), nullptr);
}

}  // namespace
}  // namespace kestu
