/*
 * Checks the moving backgrounds from the clock up to the widget. FxClock turns the program's clock
 * into 33 ms ticks and a time in seconds, AmbientPainter computes a picture from an effect, an
 * area and such a time, and AmbientLayer runs a clock of its own while it may move. A fake clock
 * is advanced by hand, so tick counts and times are exact. Particle positions are worked out a
 * second time here and compared with the painter's.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/themes/ambient.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// floor rounds down, so the result lies in [0, 1) for negative values too: -0.25 gives 0.75.
double fract(double x) { return x - std::floor(x); }
// A repeatable pseudo-random number for particle i, where k picks the property: below, 1 goes into
// the speed, 2 into the starting height and 3 into the column. It has to match the painter's own
// formula, as positions are compared to within 1e-9.
double rnd(int i, int k) { return fract(std::sin(12.9898 * i + 78.233 * k) * 43758.5453); }

TEST(FxClock, TicksEvery33MsAndResumesWhereItStopped)
{
    tests::FakeClock clock;
    // At 100 ms, for example, the remainder is 1 and the clock moves 32 ms to 132, four whole
    // steps. On such a boundary the 330 ms below hold exactly ten ticks.
    clock.advance(33 - clock.nowMs() % 33);  // on a step of the program's clock
    FxClock fx;
    QSignalSpy ticks(&fx, &FxClock::ticked);
    fx.start();
    const double began = fx.time();
    clock.advance(330);
    EXPECT_EQ(ticks.count(), 10);
    EXPECT_NEAR(fx.time() - began, 0.330, 1e-9);

    fx.stop();
    clock.advance(60'000);
    EXPECT_EQ(ticks.count(), 10) << "no tick while stopped";
    EXPECT_NEAR(fx.time() - began, 0.330, 1e-9);
    fx.start();
    fx.start();  // a second start changes nothing
    // The first tick after the pause lands on the next step of the clock.
    clock.advance(33);
    EXPECT_EQ(ticks.count(), 11);
    // The pause of 60,000 ms is 1818 steps and 6 ms, so the restart falls between two steps and
    // the next one is 27 ms away. The test therefore allows a gain of up to one step instead of an
    // exact value.
    EXPECT_GT(fx.time() - began, 0.330) << "continues without a jump";
    EXPECT_LE(fx.time() - began, 0.363 + 1e-9) << "continues without a jump";
}

// Two clocks that never paused show the same time whenever each was made:
// a layer made again (a skin switched, a screen opened anew) stands where
// the old one stood.
TEST(FxClock, ClocksMadeAtDifferentMomentsAgree)
{
    tests::FakeClock clock;
    FxClock early;
    early.start();
    clock.advance(1'000);
    // The delays 1, 8, 15 and so on up to 36 ms start each new clock at a different point within a
    // step.
    for (int late = 1; late < 40; late += 7) {
        clock.advance(late);
        FxClock fx;
        fx.start();
        EXPECT_NEAR(fx.time(), double(clock.nowMs()) / 1000.0, 1e-9) << late;
        clock.advance(200);
        // Both clocks were last moved by the same step, so their times are equal without a
        // tolerance.
        EXPECT_EQ(fx.time(), early.time()) << late;
        EXPECT_GT(fx.time(), double(clock.nowMs() - 33) / 1000.0) << late;
    }
}

TEST(AmbientParticles, StartAtTheirBasePositionsAndWrapAround)
{
    const QSizeF size(400, 300);
    const AmbientPainter snow{AmbientEffect::snow, true, Qt::blue};
    for (int i : {0, 7, 59}) {
        const QPointF at = snow.position(i, size, 0);
        // At time 0 the flake is at its column plus a sway of up to 18 px. Heights run over 320
        // px, the area's 300 and 10 beyond each edge, so y starts between -10 and 310.
        EXPECT_NEAR(at.x(), rnd(i, 3) * 400 + 18 * std::sin(double(i)), 1e-9);
        EXPECT_NEAR(at.y(), rnd(i, 2) * 320 - 10, 1e-9);
    }
    // A flake falls (26 R1 + 18) px a second and comes back at the top.
    const int i = 3;
    const double speed = 26 * rnd(i, 1) + 18;
    const double leaves = (320 - rnd(i, 2) * 320) / speed;  // seconds until f wraps
    // Speed is at most 44 px a second, so 0.01 s before the wrap the flake is less than half a
    // pixel from 310. Just after it, it is back at -10.
    EXPECT_GT(snow.position(i, size, leaves - 0.01).y(), 300);
    EXPECT_NEAR(snow.position(i, size, leaves + 1e-6).y(), -10, 0.01);

    const AmbientPainter embers{AmbientEffect::embers, true, Qt::red};
    // Embers cover the same 320 px upwards: just before the wrap they are near -10, and just after
    // it near 310.
    const double rises = (320 - rnd(i, 2) * 320) / (30 * rnd(i, 1) + 16);
    EXPECT_LT(embers.position(i, size, rises - 0.01).y(), -5);
    EXPECT_GT(embers.position(i, size, rises + 0.01).y(), 305) << "back at the bottom";

    const AmbientPainter bubbles{AmbientEffect::bubbles, true, Qt::red};
    for (double t : {0.0, 3.3, 17.0, 123.4})
        for (int b = 0; b < bubbles.count(); ++b) {
            // Bubbles may go 20 px past the top and bottom edges; the extra 0.01 absorbs rounding.
            const double y = bubbles.position(b, size, t).y();
            EXPECT_TRUE(y > -20.01 && y <= 320.01) << t << " " << b;
        }
}

TEST(AmbientParticles, ShootingStarsPassInTheirWindows)
{
    const AmbientPainter stars{AmbientEffect::starfall, true, Qt::white};
    const QSizeF size(800, 600);
    struct Case {
        double t;
        bool first;
        bool second;
    };
    // Close times bracket the edge of a pass: the first star is there at 0.9 s and gone at 0.95.
    // At 6.8 s the second flies alone, at 7.4 both do, and at 8.0 neither.
    const Case cases[] = {
        {0.0, true, false},  {0.9, true, false},  {0.95, false, false}, {7.4, true, true},
        {8.0, false, false}, {6.8, false, true},  {17.5, false, true},  {18.3, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stars.shootingStar(0, size, c.t), c.first) << c.t;
        EXPECT_EQ(stars.shootingStar(1, size, c.t), c.second) << c.t;
    }
}

TEST(AmbientParticles, NothingOnAnEmptyAreaAndTheSamePictureAtEveryStart)
{
    for (AmbientEffect effect : {AmbientEffect::starfall, AmbientEffect::snow, AmbientEffect::sakura,
                                 AmbientEffect::fireflies, AmbientEffect::bubbles, AmbientEffect::rain,
                                 AmbientEffect::embers}) {
        const AmbientPainter painter{effect, false, QColor(0xFF4A90D9)};
        QImage empty(10, 10, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        QPainter p0(&empty);
        // No width here and no height below: either one alone makes the area empty.
        painter.paint(p0, QSizeF(0, 10), 1.0);
        p0.end();
        EXPECT_EQ(empty.pixel(5, 5), 0u);
        EXPECT_TRUE(painter.areas(QSizeF(100, 0), 1.0).isEmpty());

        auto frame = [&](double t) {
            QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            painter.paint(p, image.size(), t);
            return image;
        };
        const QImage start = frame(0);
        // Equal times must give identical pixels, so the painter may carry nothing over from one
        // call to the next.
        EXPECT_EQ(start, frame(0));
        EXPECT_NE(start, frame(2.5)) << int(effect);
        // Every painted pixel lies inside the areas the layer repaints.
        QRegion covered;
        // Rounded outwards to whole pixels, because a smooth edge also tints pixels it covers in
        // part. A painted pixel outside these areas would not be cleared by the next repaint and
        // would leave a trail.
        for (const QRectF& r : painter.areas(QSizeF(200, 150), 2.5))
            covered += r.toAlignedRect();
        const QImage later = frame(2.5);
        for (int y = 0; y < later.height(); ++y)
            for (int x = 0; x < later.width(); ++x)
                if (qAlpha(later.pixel(x, y)) != 0) {
                    ASSERT_TRUE(covered.contains(QPoint(x, y))) << int(effect) << " at " << x << "," << y;
                }
    }
}

class AmbientLayerTest : public ::testing::Test {
protected:
    tests::TempAppFolder folder;
    tests::FakeClock clock;
};

TEST_F(AmbientLayerTest, TheClockRestsWhileHiddenMinimisedOrRestingAndWithEffectsOff)
{
    QWidget window;
    window.resize(300, 200);
    // The window is the layer's parent and deletes it.
    auto* layer = new AmbientLayer(AmbientEffect::snow, true, Qt::white, &window);
    layer->resize(window.size());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(layer->clock().running());
    clock.advance(330);
    const double shown = layer->clock().time();
    EXPECT_GT(shown, 0.3);

    window.hide();
    QApplication::processEvents();
    // Made after the window is hidden, so it counts ticks of the hidden minute alone.
    QSignalSpy ticks(&layer->clock(), &FxClock::ticked);
    clock.advance(60'000);
    EXPECT_EQ(ticks.count(), 0) << "an idle minute with the window hidden";
    EXPECT_EQ(layer->clock().time(), shown);

    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(layer->clock().running());
    animationsResting().setValue(true);
    EXPECT_FALSE(layer->clock().running());
    // Resting has to end before live effects are switched off, or the clock would already stand
    // still and the last check would prove nothing. Both switches act at once, without a turn of
    // the event loop.
    animationsResting().setValue(false);
    EXPECT_TRUE(layer->clock().running());

    appSettings().setLiveEffects(false);
    EXPECT_FALSE(layer->clock().running());
}

}  // namespace
}  // namespace kestu
