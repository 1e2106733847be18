// The decoration clock: when it runs, that it stops where it is and goes on
// from there, and that all clocks share one frame source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/themes/ambient.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/page_decor/decor_clock.h"
#include "platform/accessibility.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

class DecorClockTest : public ::testing::Test {
protected:
    void TearDown() override { platform::accessibility().overrideReduceMotion(std::nullopt); }

    tests::TempAppFolder folder;
    tests::FakeClock clock;
};

TEST_F(DecorClockTest, RunsOnlyWhileMovingAndAllowedAndStopsWhereItIs)
{
    QWidget window;
    window.resize(100, 100);
    auto* host = new QWidget(&window);
    DecorClock decor(host, coverPeriodMs);
    QSignalSpy ticks(&decor, &DecorClock::ticked);
    decor.setMoving(true);
    EXPECT_FALSE(decor.running()) << "not on show yet";
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(decor.running());
    clock.advance(1200);
    EXPECT_NEAR(decor.value(), 0.1, 0.01) << "a tenth of the cover's 12 s";
    EXPECT_GT(ticks.count(), 30);

    struct Rest {
        const char* name;
        std::function<void()> stop;
        std::function<void()> resume;
    };
    const std::vector<Rest> rests = {
        {"still", [&] { decor.setMoving(false); }, [&] { decor.setMoving(true); }},
        {"reduced motion", [] { platform::accessibility().overrideReduceMotion(true); },
         [] { platform::accessibility().overrideReduceMotion(false); }},
        {"hidden", [&] { window.hide(); }, [&] { window.show(); }},
        {"resting", [] { animationsResting().setValue(true); }, [] { animationsResting().setValue(false); }},
        {"live effects off", [] { appSettings().setLiveEffects(false); }, [] { appSettings().setLiveEffects(true); }},
    };
    for (const Rest& rest : rests) {
        rest.stop();
        QApplication::processEvents();
        EXPECT_FALSE(decor.running()) << rest.name;
        const double frozen = decor.value();
        const auto before = ticks.count();
        clock.advance(60'000);
        EXPECT_EQ(ticks.count(), before) << rest.name << ": a minute at rest costs nothing";
        EXPECT_EQ(decor.value(), frozen) << rest.name;
        rest.resume();
        QApplication::processEvents();
        ASSERT_TRUE(decor.running()) << rest.name;
        clock.advance(600);
        EXPECT_NEAR(decor.value(), frozen + 0.05, 0.01) << rest.name << " goes on from where it stood";
    }
}

TEST_F(DecorClockTest, ANewPeriodKeepsThePhaseAndLoopsBackToZero)
{
    QWidget host;
    host.show();
    DecorClock decor(&host, styledNamePeriodMs);
    decor.setMoving(true);
    clock.advance(1000);
    EXPECT_NEAR(decor.value(), 0.25, 0.01);
    decor.setPeriod(effectButtonPeriodMs);
    EXPECT_NEAR(decor.value(), 0.25, 0.01) << "no jump";
    clock.advance(260);
    EXPECT_NEAR(decor.value(), 0.35, 0.015) << "at the new speed";
    clock.advance(2600);
    EXPECT_NEAR(decor.value(), 0.35, 0.015) << "one whole loop later";
    EXPECT_LT(decor.value(), 1.0);
}

TEST_F(DecorClockTest, EveryRunningClockListensToOneFrameSource)
{
    QWidget host;
    host.show();
    const int before = decorFrames().listeners();
    ASSERT_EQ(before, 0);
    {
        DecorClock a(&host, coverPeriodMs);
        DecorClock b(&host, ornamentPeriodMs);
        a.setMoving(true);
        b.setMoving(true);
        EXPECT_EQ(decorFrames().listeners(), before + 2);
        QSignalSpy frames(&decorFrames(), &DecorFrames::frame);
        clock.advance(330);
        EXPECT_EQ(frames.count(), 10) << "one frame for both every 33 ms";
        EXPECT_NEAR(a.value(), 330.0 / coverPeriodMs, 1e-9);
        EXPECT_NEAR(b.value(), 330.0 / ornamentPeriodMs, 1e-9);
        b.setMoving(false);
        EXPECT_EQ(decorFrames().listeners(), before + 1);
    }
    EXPECT_EQ(decorFrames().listeners(), before) << "a clock leaves with its view";
    QSignalSpy idle(&decorFrames(), &DecorFrames::frame);
    clock.advance(1000);
    EXPECT_EQ(idle.count(), 0) << "nobody listens, nothing ticks";
}

// After every frame, once every clock on it has ticked (whichever started
// last), the source says so: a view moved by several clocks repaints their
// spots together there.
TEST_F(DecorClockTest, TheFrameIsToldDoneOnceAfterEveryClockOnItTicked)
{
    QWidget host;
    host.show();
    DecorClock name(&host, styledNamePeriodMs);
    AvatarFrameClock frame(&host);
    std::vector<char> heard;
    QObject::connect(&name, &DecorClock::ticked, [&] { heard.push_back('n'); });
    QObject::connect(&frame, &AvatarFrameClock::ticked, [&] { heard.push_back('f'); });
    QObject::connect(&decorFrames(), &DecorFrames::framed, &host, [&] { heard.push_back('|'); });
    name.setMoving(true);
    clock.advance(DecorFrames::frameMs);
    // The frame starts after the listener of `framed` is there.
    frame.setFrame(AvatarFrame::fire);
    clock.advance(2 * DecorFrames::frameMs);
    EXPECT_EQ(std::string(heard.begin(), heard.end()), "n|nf|nf|");
    name.setMoving(false);
    frame.setFrame(AvatarFrame::none);
}

// Clocks that start, stop or go while a frame is being sent: a clock heard
// the frame if it ran when the frame began and still runs when its turn
// comes; one started meanwhile hears the next frame, once, in its turn.
TEST_F(DecorClockTest, ClocksStartedOrStoppedDuringAFrameHearFromTheNextOneInTheirTurn)
{
    // Three decoration clocks, a to c, and a particle clock, p.
    struct Clocks {
        std::vector<std::unique_ptr<DecorClock>> decor;
        FxClock particles;
    };
    struct Case {
        const char* name;
        // What clock a does on the second frame.
        std::function<void(Clocks&)> act;
        const char* heard;
    };
    const std::vector<Case> cases = {
        {"stops the one after it", [](Clocks& c) { c.decor[1]->setMoving(false); }, "abc|ac|ac|ac|"},
        {"stops itself", [](Clocks& c) { c.decor[0]->setMoving(false); }, "abc|abc|bc|bc|"},
        {"stops the two after it", [](Clocks& c) {
             c.decor[1]->setMoving(false);
             c.decor[2]->setMoving(false);
         }, "abc|a|a|a|"},
        {"stops the one after it and starts it again", [](Clocks& c) {
             c.decor[1]->setMoving(false);
             c.decor[1]->setMoving(true);
         }, "abc|ac|acb|acb|"},
        {"starts the particles", [](Clocks& c) { c.particles.start(); }, "abc|abc|abcp|abcp|"},
        {"deletes the one after it", [](Clocks& c) { c.decor[1].reset(); }, "abc|ac|ac|ac|"},
    };
    for (const Case& one : cases) {
        QWidget host;
        host.show();
        Clocks clocks;
        std::string heard;
        int frame = 0;
        for (const char name : std::string("abc")) {
            clocks.decor.push_back(std::make_unique<DecorClock>(&host, coverPeriodMs));
            QObject::connect(clocks.decor.back().get(), &DecorClock::ticked, [&, name] {
                heard.push_back(name);
                if (name == 'a' && frame == 1)
                    one.act(clocks);
            });
        }
        QObject::connect(&clocks.particles, &FxClock::ticked, [&] { heard.push_back('p'); });
        const auto frames = QObject::connect(&decorFrames(), &DecorFrames::framed, [&] {
            heard.push_back('|');
            ++frame;
        });
        for (const auto& decor : clocks.decor)
            decor->setMoving(true);
        clock.advance(4 * DecorFrames::frameMs);
        QObject::disconnect(frames);
        EXPECT_EQ(heard, one.heard) << one.name;
        clocks.decor.clear();
        clocks.particles.stop();
        EXPECT_EQ(decorFrames().listeners(), 0) << one.name;
    }
}

// A screen with a page decoration, an avatar frame and falling particles
// wakes the event loop once a frame for all of them, and they tick together.
TEST_F(DecorClockTest, DecorationsFramesAndParticlesShareOneTimer)
{
    QWidget window;
    window.resize(200, 200);
    auto* host = new QWidget(&window);
    host->resize(200, 200);
    const std::size_t before = clock.pendingTimers();
    DecorClock decor(host, coverPeriodMs);
    AvatarFrameClock frame(host);
    auto* layer = new AmbientLayer(AmbientEffect::snow, true, Qt::white, &window);
    layer->resize(window.size());
    window.show();
    QApplication::processEvents();
    decor.setMoving(true);
    frame.setFrame(AvatarFrame::aurora);
    ASSERT_TRUE(decor.running());
    ASSERT_TRUE(frame.running());
    ASSERT_TRUE(layer->clock().running());
    EXPECT_EQ(clock.pendingTimers(), before + 1);

    std::vector<std::pair<char, std::int64_t>> ticks;
    QObject::connect(&decor, &DecorClock::ticked, [&] { ticks.emplace_back('d', clock.nowMs()); });
    QObject::connect(&frame, &AvatarFrameClock::ticked, [&] { ticks.emplace_back('f', clock.nowMs()); });
    QObject::connect(&layer->clock(), &FxClock::ticked, [&] { ticks.emplace_back('p', clock.nowMs()); });
    clock.advance(DecorFrames::frameMs * 4);
    ASSERT_EQ(ticks.size(), 12u);
    for (std::size_t i = 0; i < ticks.size(); i += 3)
        EXPECT_TRUE(ticks[i].second == ticks[i + 1].second && ticks[i].second == ticks[i + 2].second) << i;

    window.hide();
    QApplication::processEvents();
    EXPECT_EQ(clock.pendingTimers(), before) << "nothing ticks while hidden";
}

// A widget that counts its paint passes and keeps the region of each.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QRegion> passes;

protected:
    void paintEvent(QPaintEvent* event) override { passes.push_back(event->region()); }
};

// A slow frame and a quick one on one screen: the slow one's ticks fall on
// ticks of the quick one, so their repaints make one pass; once the quick
// one has gone the source wakes only when the slow one is due.
TEST_F(DecorClockTest, SlowDecorationsFallDueWithQuickOnesAndRepaintInTheSamePass)
{
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();
    const QRect slowSpot(10, 10, 60, 60), quickSpot(110, 10, 60, 60);
    AvatarFrameClock slow(&window), quick(&window);
    slow.setSize(52);
    quick.setSize(52);
    slow.setFrame(AvatarFrame::gold);
    quick.setFrame(AvatarFrame::fire);
    ASSERT_GT(slow.stride(), 1);
    ASSERT_EQ(quick.stride(), 1);
    std::vector<std::int64_t> slowTicks, quickTicks;
    QObject::connect(&slow, &AvatarFrameClock::ticked, [&] {
        slowTicks.push_back(clock.nowMs());
        window.update(slowSpot);
    });
    QObject::connect(&quick, &AvatarFrameClock::ticked, [&] {
        quickTicks.push_back(clock.nowMs());
        window.update(quickSpot);
    });
    window.passes.clear();
    const int frames = 4 * slow.stride();
    for (int i = 0; i < frames; ++i) {
        clock.advance(DecorFrames::frameMs);
        QApplication::processEvents();
    }
    EXPECT_EQ(int(quickTicks.size()), frames);
    EXPECT_EQ(slowTicks.size(), 4u);
    for (std::int64_t at : slowTicks)
        EXPECT_NE(std::find(quickTicks.begin(), quickTicks.end(), at), quickTicks.end()) << at;
    EXPECT_EQ(int(window.passes.size()), frames) << "one pass a frame for both";
    const auto both = std::count_if(window.passes.begin(), window.passes.end(), [&](const QRegion& r) {
        return r.contains(slowSpot) && r.contains(quickSpot);
    });
    EXPECT_EQ(both, 4);

    quick.setFrame(AvatarFrame::none);
    EXPECT_EQ(decorFrames().step(), slow.stride());
    QSignalSpy wakes(&decorFrames(), &DecorFrames::frame);
    clock.advance(DecorFrames::frameMs * frames);
    EXPECT_EQ(wakes.count(), 4) << "the source sleeps through the frames nobody is due";
    EXPECT_EQ(slowTicks.size(), 8u);
}

// Minimising tells the window, not the widgets in it: the clocks of a page
// decoration and an avatar frame inside it stop all the same, also while
// another of the program's windows is in front (the program stays active).
TEST_F(DecorClockTest, DecorationsAndFramesRestWhileTheirWindowIsMinimised)
{
    QWidget window;
    window.resize(200, 200);
    auto* host = new QWidget(&window);
    DecorClock decor(host, coverPeriodMs);
    AvatarFrameClock frame(host);
    decor.setMoving(true);
    frame.setFrame(AvatarFrame::fire);
    window.show();
    QWidget other;
    other.resize(100, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::processEvents();
    ASSERT_TRUE(decor.running());
    ASSERT_TRUE(frame.running());
    const std::size_t shown = clock.pendingTimers();

    window.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(decor.running());
    EXPECT_FALSE(frame.running());
    EXPECT_EQ(clock.pendingTimers(), shown - 1) << "the frame source stops";

    window.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_TRUE(decor.running());
    EXPECT_TRUE(frame.running());
}

}  // namespace
}  // namespace kestu
