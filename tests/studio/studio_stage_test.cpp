// The studio's stage: which stage and bottom bar show, which controls are
// enabled, the swipe between modes, the recording time, the shutter's morph
// and the swipe detector fed real pointer events on the fake clock.
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/studio/studio_stage.h"
#include "tests/support/fake_clock.h"
#include "tests/support/stepped_animations.h"

namespace kestu {
namespace {

using tests::FakeClock;

TEST(StudioStageTest, TheFirstRuleThatAppliesChoosesTheStageAndTheBottomBar)
{
    using K = StudioStageKind;
    using B = StudioBottomBar;
    // The stage and the bar are expected separately, because they follow different rules: a
    // recorded rec with a text card keeps the rec stage but shows the card's colours.
    struct Case {
        const char* what;
        StudioStageInputs in;
        K stage;
        B bar;
    };
    // Starts from default inputs and applies one change, so a row shows just what matters for it.
    const auto with = [](StudioMode mode, auto change) {
        StudioStageInputs in;
        in.mode = mode;
        change(in);
        return in;
    };
    const auto none = [](StudioStageInputs&) {};
    // The first three rows set two conditions at once to fix their order: restoring wins over a
    // recording, and a recording or a shown post wins over a text card.
    const Case cases[] = {
        {"restoring", with(StudioMode::rec, [](auto& in) { in.restoring = in.recWork = true; }), K::progress, B::modes},
        {"a recorded rec", with(StudioMode::rec, [](auto& in) { in.recWork = in.textCard = true; }), K::rec,
         B::cardColours},
        {"the post stage over a text card", with(StudioMode::post, [](auto& in) { in.postShown = in.textCard = true; }),
         K::post, B::none},
        {"a text card", with(StudioMode::story, [](auto& in) { in.textCard = true; }), K::textCard, B::cardColours},
        {"an article without a target", with(StudioMode::article, none), K::articleEmpty, B::modes},
        {"an article", with(StudioMode::article, [](auto& in) { in.hasTarget = true; }), K::article, B::modes},
        {"the post camera", with(StudioMode::post, none), K::camera, B::controls},
        {"the rec camera", with(StudioMode::rec, none), K::camera, B::controls},
        {"post shown only counts in the post mode", with(StudioMode::story, [](auto& in) { in.postShown = true; }),
         K::camera, B::controls},
        {"story media", with(StudioMode::story, [](auto& in) { in.storyMedia = true; }), K::story, B::none},
        {"an edit page has no bottom bar", with(StudioMode::post, [](auto& in) { in.editing = true; }), K::camera,
         B::none},
    };
    // Each row's description is printed on failure, since all rows share these two lines.
    for (const Case& c : cases) {
        EXPECT_EQ(studioStageFor(c.in), c.stage) << c.what;
        EXPECT_EQ(studioBottomBarFor(c.in), c.bar) << c.what;
    }
}

TEST(StudioStageTest, TheEnabledMatrix)
{
    // close, story Next, post Next, target, "Aa", gallery, timer, lens, modes
    struct Case {
        // The nine values of on stand in the order given above; a change in the order of
        // StudioEnabled's fields would shift the whole table.
        const char* what;
        StudioActivity now;
        StudioEnabled on;
    };
    const auto activity = [](auto change) {
        StudioActivity now;
        // Cleared for every row because an empty draft turns off the post's Next, which would blur
        // what the other conditions do.
        now.draftEmpty = false;
        change(now);
        return now;
    };
    // Two rows are easy to misread. Being busy leaves the gallery, timer and lens on. An empty
    // draft turns the post's Next off, yet on an edit page it stays on, while the target and the
    // modes go off.
    const Case cases[] = {
        {"idle", activity([](auto&) {}), {true, true, true, true, true, true, true, true, true}},
        {"busy", activity([](auto& n) { n.busy = true; }), {false, false, false, false, false, true, true, true, false}},
        {"restoring", activity([](auto& n) { n.restoring = true; }),
         {true, true, false, true, true, true, true, true, true}},
        {"an empty draft", activity([](auto& n) { n.draftEmpty = true; }),
         {true, true, false, true, true, true, true, true, true}},
        {"an empty edit", activity([](auto& n) { n.draftEmpty = n.editing = true; }),
         {true, true, true, false, true, true, true, true, false}},
        {"recording", activity([](auto& n) { n.recording = true; }),
         {true, true, true, false, false, false, false, false, false}},
        {"starting a recording", activity([](auto& n) { n.captureBusy = true; }),
         {true, true, true, false, false, false, true, true, false}},
        {"counting down", activity([](auto& n) { n.countdown = 2; }),
         {true, true, true, false, false, false, true, true, false}},
        {"a picker open", activity([](auto& n) { n.pauseDepth = 1; }),
         {true, true, true, true, true, true, true, true, false}},
    };
    // Compared field by field, so a failure names the control as well as the row.
    for (const Case& c : cases) {
        const StudioEnabled on = studioEnabled(c.now);
        EXPECT_EQ(on.close, c.on.close) << c.what;
        EXPECT_EQ(on.storyNext, c.on.storyNext) << c.what;
        EXPECT_EQ(on.postNext, c.on.postNext) << c.what;
        EXPECT_EQ(on.target, c.on.target) << c.what;
        EXPECT_EQ(on.textPost, c.on.textPost) << c.what;
        EXPECT_EQ(on.gallery, c.on.gallery) << c.what;
        EXPECT_EQ(on.timer, c.on.timer) << c.what;
        EXPECT_EQ(on.lens, c.on.lens) << c.what;
        EXPECT_EQ(on.modes, c.on.modes) << c.what;
    }
}

TEST(StudioStageTest, ASwipeNeedsTwoHundredFiftyPixelsASecondAndStopsAtTheEnds)
{
    // No value in to means that the swipe does not count. A swipe that counts but has nowhere to
    // go gives the mode it started from.
    struct Case {
        StudioMode from;
        double velocity;
        bool storyMedia;
        bool postShown;
        std::optional<StudioMode> to;
    };
    // The modes lie in the order post, story, rec, article, and a negative speed moves to the
    // right in it: story at -250 gives rec, at 250 post. The bound is inclusive, so 249.9 is too
    // slow. Story media or a shown post blocks even a fast swipe, and a speed that is not a number
    // gives no target.
    const Case cases[] = {
        {StudioMode::story, -249, false, false, std::nullopt},
        {StudioMode::story, 249.9, false, false, std::nullopt},
        {StudioMode::story, -250, false, false, StudioMode::rec},
        {StudioMode::story, 250, false, false, StudioMode::post},
        {StudioMode::post, 900, false, false, StudioMode::post},
        {StudioMode::article, -900, false, false, StudioMode::article},
        {StudioMode::rec, -400, false, false, StudioMode::article},
        {StudioMode::story, -900, true, false, std::nullopt},
        {StudioMode::post, -900, false, true, std::nullopt},
        {StudioMode::post, std::nan(""), false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(studioSwipeTarget(c.from, c.velocity, c.storyMedia, c.postShown), c.to)
            << int(c.from) << " at " << c.velocity;
    }
}

TEST(StudioStageTest, TheRecordingTimeReadsMinutesAndPaddedSeconds)
{
    // 65 seconds is one minute and 5 left over, padded to 1:05. Minutes are not padded. The dot is
    // not ASCII, hence fromUtf8.
    const std::pair<int, const char*> cases[] = {
        {0, "● 0:00"}, {9, "● 0:09"}, {65, "● 1:05"}, {120, "● 2:00"}, {180, "● 3:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(studioRecordingTime(seconds), QString::fromUtf8(text));
}

TEST(StudioStageTest, TheShutterTurnsIntoASquareInAHundredFiftyMilliseconds)
{
    // Set up before the shutter, so that its animation moves by the steps given here and not by
    // real time.
    tests::SteppedAnimations animations;
    StudioShutter shutter(nullptr);
    // Events are processed after each 16 ms step, so that whatever the step queued has run before
    // morph is read.
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            animations.step(16);
            QCoreApplication::processEvents();
        }
    };
    shutter.setRecording(true);
    // The first frame only starts the animation, so five frames make 4 x 16 = 64 ms of 150. The
    // wide bounds check that it is under way without fixing its curve.
    frames(5);
    EXPECT_GT(shutter.morph(), 0.2);
    EXPECT_LT(shutter.morph(), 0.8);
    // Its first frame starts it: 150 ms later it has arrived.
    frames(6);
    // Eleven frames in all make 10 x 16 = 160 ms, just past the end, so the value must be exactly
    // 1.
    EXPECT_DOUBLE_EQ(shutter.morph(), 1.0);
    shutter.setRecording(false);
    // Eleven steps after the starting one make 176 ms, enough for the whole way back.
    frames(12);
    EXPECT_DOUBLE_EQ(shutter.morph(), 0.0);
}

TEST(StudioStageTest, DragsAndSidewaysScrollsEndAsAFlingWithTheirOwnSpeed)
{
    // Fake time makes the speeds exact: a drag lasts 100 ms however slowly the test runs.
    FakeClock clock;
    QWidget area;
    area.resize(400, 400);
    std::vector<double> flings;
    new StudioSwipeDetector(&area, [&](double velocity) { flings.push_back(velocity); });
    area.show();

    // Distance over time gives the speed: -24.9 px in 0.1 s is -249 px/s. That is below the 250
    // needed to change modes, yet it is still reported; the threshold belongs to
    // studioSwipeTarget, not to the detector.
    struct Case {
        const char* what;
        double dx;  // over 100 ms
        double velocity;
    };
    const Case cases[] = {{"249 px/s", -24.9, -249}, {"250 px/s", 25, 250}};
    for (const Case& c : cases) {
        // Cleared so that exactly one fling can be asked of each drag.
        flings.clear();
        QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(200, 200));
        // Four even moves 25 ms apart keep the speed constant, so the result does not depend on
        // which of them are measured.
        for (int i = 1; i <= 4; ++i) {
            clock.advance(25);
            const QPointF at(200 + c.dx * i / 4, 200);
            // Built by hand because the positions are fractions: the first drag moves 6.225 px at
            // a time, which whole pixels cannot express. A move changes no button, so the left one
            // appears only among those held.
            QMouseEvent move(QEvent::MouseMove, at, area.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(&area, &move);
        }
        // Released at the place and time of the last move, which adds neither distance nor a
        // pause. No button is held any more.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200 + c.dx, 200),
                            area.mapToGlobal(QPointF(200 + c.dx, 200)), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&area, &release);
        ASSERT_EQ(flings.size(), 1u) << c.what;
        EXPECT_NEAR(flings[0], c.velocity, 1e-6) << c.what;
    }

    // A touchpad's sideways scroll: 300 px in 0.1 s.
    flings.clear();
    // The pointer stays where it is; the distance comes from the deltas alone, and the phase marks
    // where the gesture starts and ends.
    const auto scroll = [&](Qt::ScrollPhase phase, int dx) {
        QWheelEvent wheel(QPointF(200, 200), area.mapToGlobal(QPointF(200, 200)), QPoint(dx, 0), QPoint(dx, 0),
                          Qt::NoButton, {}, phase, false);
        QApplication::sendEvent(&area, &wheel);
    };
    // Begin and end carry no distance, so the whole way is 4 x 75 = 300 px, in 4 x 25 = 100 ms.
    scroll(Qt::ScrollBegin, 0);
    for (int i = 0; i < 4; ++i) {
        clock.advance(25);
        scroll(Qt::ScrollUpdate, 75);
    }
    scroll(Qt::ScrollEnd, 0);
    ASSERT_EQ(flings.size(), 1u);
    // 300 px in 0.1 s is 3000 px/s. A positive delta gives a positive speed, the same sign as a
    // drag to the right, so both gestures can share one rule for choosing the mode.
    EXPECT_NEAR(flings[0], 3000, 1e-6);
}

}  // namespace
}  // namespace kestu
