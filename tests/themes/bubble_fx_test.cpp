/*
 * Exercises the effects drawn around chat bubbles and buttons, from the pure functions that choose
 * and shape them to the widgets that play them. The plain tests pass ids, times and progress
 * values in as arguments, while the FxViews tests build widgets and step a fake clock, so an
 * animation can be looked at in the middle. Painting is judged by counting pixels in an off-screen
 * image. The active theme, the settings and the theme images are state shared across the program,
 * so a test that depends on them sets or resets them first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/themes/backdrop.h"
#include "app/themes/bubble_fx.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

TEST(BubbleDecor, OneMessageInThreeCarriesIt)
{
    // The ids that carry it are multiples of three on both sides of zero. In C++ -3 % 3 is 0 and
    // -4 % 3 is -1, so a comparison with zero gives the right answer for negative ids too.
    const std::pair<std::int64_t, bool> cases[] = {{9, true}, {10, false}, {11, false}, {12, true},
                                                   {-3, true}, {-4, false}, {0, true}};
    for (const auto& [id, carries] : cases)
        EXPECT_EQ(decorFor(BubbleDecor::hearts, id) == BubbleDecor::hearts, carries) << id;
    EXPECT_EQ(decorFor(BubbleDecor::none, 9), BubbleDecor::none);
}

TEST(FreshMessages, WithinFiveSecondsAndFourHundredMillisecondsOfTheFirstQuestion)
{
    // The time of the first question is remembered per id between calls, so ids left over from
    // elsewhere would change the answers below.
    forgetFreshMessages();
    // In milliseconds and a whole number of seconds, so that sent, which is in seconds, falls
    // exactly on it and the added 900 and 100 are the only fractions.
    const std::int64_t now = 1'800'000'000'000;
    const std::int64_t sent = now / 1000;
    // Ids 1 and 2: 5.9 s behind and ahead of the clock; 3 and 4: 6 s.
    EXPECT_TRUE(isFreshMessageAt(1, sent - 5, now + 900));
    EXPECT_TRUE(isFreshMessageAt(2, sent + 6, now + 100));
    EXPECT_FALSE(isFreshMessageAt(3, sent - 6, now));
    EXPECT_FALSE(isFreshMessageAt(4, sent + 6, now));

    EXPECT_TRUE(isFreshMessageAt(5, sent, now));
    EXPECT_TRUE(isFreshMessageAt(5, sent, now + 399)) << "asked again within 400 ms";
    // The window is half open: 399 ms after the first question still counts, 400 does not. The
    // message is only 0.4 s old here, far inside the limit on its age, so it is the repeat rule
    // that refuses it.
    EXPECT_FALSE(isFreshMessageAt(5, sent, now + 400)) << "a row rebuilt later plays nothing";
}

TEST(Curves, EaseOutBackOvershootsAndSettles)
{
    // Both ends are compared exactly, so a finished animation rests on its final value with no
    // rounding left over.
    EXPECT_EQ(easeOutBack(0), 0);
    EXPECT_EQ(easeOutBack(1), 1);
    EXPECT_GT(easeOutBack(0.7), 1.0);
    // 1 - (1 - 0.5)^3 = 0.875: the curve is well ahead of linear time at the middle.
    EXPECT_NEAR(easeOutCubic(0.5), 0.875, 1e-12);
}

TEST(Entrance, BloomStartsSmallAndTurnedAndEndsUpright)
{
    const QSizeF size(200, 60);
    // After the kind come own side, progress from 0 to 1 and the size of the bubble.
    const EntranceFrame start = entranceFrame(BubbleEntrance::bloom, true, 0, size);
    EXPECT_EQ(start.opacity, 0);
    // The anchor (bottom right for own bubbles) stays in place.
    EXPECT_NEAR(start.transform.map(QPointF(200, 60)).x(), 200, 1e-9);
    EXPECT_NEAR(start.transform.map(QPointF(200, 60)).y(), 60, 1e-9);
    const QPointF topLeft = start.transform.map(QPointF(0, 0));
    // A turn keeps distances from the anchor, so the length of the mapped diagonal gives the scale
    // alone: 0.3 at the start, whatever the angle.
    EXPECT_NEAR(QLineF(QPointF(200, 60), topLeft).length(), 0.3 * QLineF(QPointF(200, 60), QPointF(0, 0)).length(),
                1e-6);
    EXPECT_TRUE(entranceFrame(BubbleEntrance::bloom, true, 1, size).transform.isIdentity());
    // At progress 0 a rising bubble is 26 below its place, and an incoming sliding one is 48 to
    // the left of it.
    EXPECT_NEAR(entranceFrame(BubbleEntrance::rise, false, 0, size).transform.dy(), 26, 1e-9);
    EXPECT_NEAR(entranceFrame(BubbleEntrance::slide, false, 0, size).transform.dx(), -48, 1e-9);
}

// Gives the widget tests a clock they move by hand, an app folder of their own and a freshly reset
// theme.
class FxViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a transition a theme change lands at once, so a skin read right after applyTheme
        // is the final one.
        skinNotifier().setTransitionDuration(0);
        resetActiveTheme();
    }
    void TearDown() override { resetActiveTheme(); }

    tests::TempAppFolder folder;
    tests::FakeClock clock;
};

TEST_F(FxViews, APlainBubbleGetsNoPainterAndADecoratedOneGrowsIn)
{
    QWidget row;
    auto* body = new QWidget(&row);
    body->setGeometry(80, 10, 200, 50);
    const KestuSkin plain = KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true);
    // Id 9 is a multiple of three and would carry a decoration, so null here comes from the skin
    // having none.
    EXPECT_EQ(BubbleFx::attach(body, plain, BubbleCorners::all(16), true, 9, true), nullptr);

    const KestuSkin hearts =
        KestuSkin::fromSpec(KestuSkin::darkSpec().copyWith({.bubbleDecor = BubbleDecor::hearts}), false, true);
    EXPECT_EQ(BubbleFx::attach(body, hearts, BubbleCorners::all(16), true, 10, true), nullptr) << "not one in three";
    BubbleFx* fx = BubbleFx::attach(body, hearts, BubbleCorners::all(16), true, 9, true);
    ASSERT_NE(fx, nullptr);
    // The overlay must let the mouse through, or it would swallow presses meant for the bubble.
    EXPECT_TRUE(fx->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fx->painter().t, 0);
    clock.advance(700);
    // 700 ms is half of the 1400 ms growth. An ease-out runs ahead of time, so t is already past
    // 0.5; the cubic curve gives 0.875 there.
    EXPECT_GT(fx->painter().t, 0.5);
    EXPECT_LT(fx->painter().t, 1);
    clock.advance(700);
    EXPECT_EQ(fx->painter().t, 1);
    EXPECT_FALSE(fx->growing());

    appSettings().setLiveEffects(false);
    // Id 12 is a multiple of three as well, so the decoration is still attached and only its
    // growth is skipped.
    BubbleFx* still = BubbleFx::attach(body, hearts, BubbleCorners::all(16), false, 12, true);
    EXPECT_EQ(still->painter().t, 1) << "complete at once without live effects";
}

TEST_F(FxViews, DecorationsPaintBesideTheBubble)
{
    for (BubbleDecor decor :
         {BubbleDecor::sakura, BubbleDecor::sparkles, BubbleDecor::hearts, BubbleDecor::frost, BubbleDecor::vine}) {
        for (bool mine : {true, false}) {
            BubbleFxPainter p;
            p.decor = decor;
            p.mine = mine;
            p.accent = Qt::blue;
            p.accentLift = Qt::cyan;
            QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // Puts the 200 by 50 bubble at x 100 to 300 and y 25 to 75, which leaves room on all
            // sides for parts that stick out.
            painter.translate(100, 25);
            p.paint(painter, QSizeF(200, 50));
            painter.end();
            // Own bubbles are decorated at their left edge and the others at their right, so only
            // the side that belongs to the current case is counted.
            int outside = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 400; ++x)
                    if (qAlpha(image.pixel(x, y)) && (mine ? x < 101 : x > 299))
                        ++outside;
            EXPECT_GT(outside, 10) << int(decor) << mine << ": drawn beyond the inner edge";
        }
    }
}

TEST_F(FxViews, PressesDuringAnEntranceLandWhereTheBubbleIsDrawn)
{
    QWidget list;
    list.resize(300, 100);
    auto* bubble = new QPushButton(QStringLiteral("hi"));
    int clicks = 0;
    QObject::connect(bubble, &QPushButton::clicked, [&] { ++clicks; });
    auto* entrance = new BubbleEntranceFx(bubble, BubbleEntrance::slide, false, true, &list);
    entrance->setGeometry(0, 0, 200, 60);
    list.show();
    ASSERT_TRUE(entrance->playing());
    clock.advance(48);  // part way: drawn shifted to the left
    // What is left of the 48 pixel shift, which is 48 * (1 - p)^3 at progress p. With 48 of the
    // 420 ms gone, p is about 0.114 and dx about 33.
    const double dx = 48 * (1 - easeOutCubic(entrance->progress()));
    // The points below rely on this: shifted by more than 10, the 200 wide bubble ends left of x
    // 190, so 195 and 197 are surely off it.
    ASSERT_GT(dx, 10);

    EXPECT_FALSE(entrance->childPointAt(QPointF(195, 30))) << "the drawn bubble has left this spot";
    const auto mapped = entrance->childPointAt(QPointF(100, 30));
    ASSERT_TRUE(mapped);
    // The bubble is drawn dx too far left, so what is seen at x 100 is the bubble's own point 100
    // + dx.
    EXPECT_NEAR(mapped->x(), 100 + dx, 1e-6);

    QTest::mouseClick(entrance, Qt::LeftButton, {}, QPoint(197, 30));
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(entrance, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(clicks, 1);

    clock.advance(kBubbleEntranceMs);
    EXPECT_FALSE(entrance->playing());
    // At rest the bubble takes the mouse itself again; left transparent to it, it could not be
    // pressed directly.
    EXPECT_FALSE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(FxViews, PaintedBubblesTimeTheirGrowthAndEntranceFromTheFirstPaint)
{
    // One row gives the effects asked for, the live-effects setting, a time, and what both effects
    // must read then. An effect that was not asked for reads 1, like a finished one.
    struct Case {
        bool grow;
        bool enter;
        bool live;
        std::int64_t after;  // ms after the first paint
        double growth;
        double entrance;
        bool running;
    };
    // 210 ms is half of the 420 ms entrance but only 0.15 of the 1400 ms growth, which is eased to
    // about 0.386. Entrance is plain linear progress. When it ends, growth has used 0.3 of its
    // time, so running() stays true until the longer of the two is done.
    const Case cases[] = {
        {true, true, true, 0, 0, 0, true},
        {true, true, true, 210, easeOutCubic(0.15), 0.5, true},
        {true, true, true, kBubbleEntranceMs, easeOutCubic(0.3), 1, true},
        {true, false, true, kBubbleDecorMs, 1, 1, false},
        {false, true, true, kBubbleEntranceMs, 1, 1, false},
        {true, true, false, 0, 1, 1, false},  // live effects off: complete at once
        {false, false, true, 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        appSettings().setLiveEffects(c.live);
        BubbleFxTiming timing(c.grow, c.enter);
        EXPECT_EQ(timing.decorGrowth(5'000), c.grow && c.live ? 0 : 1) << "nothing moves before the first paint";
        // Time counts from here. Had the second call restarted it, the row at 210 ms would be
        // measured as 110 ms.
        timing.painted(10'000);
        timing.painted(10'100);  // a later paint does not restart it
        EXPECT_NEAR(timing.decorGrowth(10'000 + c.after), c.growth, 1e-9) << c.grow << c.enter << c.after;
        EXPECT_NEAR(timing.entrance(10'000 + c.after), c.entrance, 1e-9) << c.grow << c.enter << c.after;
        EXPECT_EQ(timing.running(10'000 + c.after), c.running) << c.grow << c.enter << c.after;
    }
    appSettings().setLiveEffects(true);
}

TEST_F(FxViews, OwnBubblesOfAPatternFilledThemeWearTheTintedDoodleTile)
{
    // Drops tiles made earlier; with one at hand, the check for a null tile below would fail.
    resetThemeImages();
    // A doodle pattern of the look is kept; any other gives the chat doodles.
    const KestuSkin pets = KestuSkin::fromSpec(
        KestuSkin::darkSpec().copyWith({.pattern = ThemePattern::pets, .bubbleFill = BubbleFill::pattern}), false,
        true);
    const KestuSkin dots = KestuSkin::fromSpec(
        KestuSkin::lightSpec().copyWith({.pattern = ThemePattern::dots, .bubbleFill = BubbleFill::pattern}), false,
        true);
    EXPECT_EQ(BubbleFxPainter::of(pets, BubbleCorners::all(16), true, 1).fillPattern, ThemePattern::pets);
    EXPECT_EQ(BubbleFxPainter::of(dots, BubbleCorners::all(16), true, 1).fillPattern, ThemePattern::chat);
    EXPECT_FALSE(BubbleFxPainter::of(pets, BubbleCorners::all(16), false, 1).needed()) << "theirs stay plain";

    // The tile is made after the first ask; a view that asked before draws it
    // once it is there.
    QWidget row;
    row.resize(400, 100);
    auto* body = new QWidget(&row);
    body->setGeometry(100, 20, 200, 60);
    // Id 1 carries no decoration and no growth is asked for, so the pattern fill alone is the
    // reason for this overlay.
    BubbleFx* fx = BubbleFx::attach(body, pets, BubbleCorners::all(16), true, 1, false);
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->painter().tile.isNull());
    // The condition only reads the painter, so the effect has to pick up the tile by itself.
    ASSERT_TRUE(tests::waitUntil([&] { return !fx->painter().tile.isNull(); }));

    for (const KestuSkin* skin : {&pets, &dots}) {
        BubbleFxPainter p = BubbleFxPainter::of(*skin, BubbleCorners::all(16), true, 1);
        // A painter without a widget has to fetch a late tile through takeTile. The pets tile
        // exists by now, while dots needs the chat doodles, which were only asked for above.
        if (p.tile.isNull()) {
            ASSERT_TRUE(tests::waitUntil([&] { return p.takeTile(); }));
        }
        QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(50, 20);
        p.paint(painter, QSizeF(200, 60));
        painter.end();
        int inside = 0;
        int outside = 0;
        int wrongTint = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (!qAlpha(image.pixel(x, y)))
                    continue;
                // The inner box lies 5 inside the bubble's box at (50, 20), so pixels on the rim
                // count for neither side.
                if (QRectF(55, 25, 190, 50).contains(x, y))
                    ++inside;
                else if (!QRectF(50, 20, 200, 60).contains(x, y))
                    ++outside;
                // White on dark skins and black on light ones, at about 0.1.
                const QColor c = image.pixelColor(x, y);
                // 0.1 of 255 is about 26, so 40 leaves some room. At such low alpha, colours
                // stored premultiplied come back rounded, hence the bounds 200 and 60 instead of
                // 255 and 0.
                if (c.alpha() > 40 || (skin->dark ? c.red() < 200 : c.red() > 60))
                    ++wrongTint;
            }
        EXPECT_GT(inside, 200) << skin->dark;
        EXPECT_EQ(outside, 0) << skin->dark;
        EXPECT_EQ(wrongTint, 0) << skin->dark;
    }
    resetThemeImages();
}

TEST_F(FxViews, TheNeonRingTurnsOnceEveryFourSecondsAndRestsWithTheProgram)
{
    applyTheme(KestuSkin::darkSpec().copyWith({.buttonFrame = ButtonFrame::neon}));
    QWidget bar;
    bar.resize(200, 80);
    auto* send = new QPushButton(&bar);
    send->setGeometry(100, 20, 40, 40);
    auto* ring = new ButtonFx(send);
    // Steps to the next multiple of tickMs, so that the 990 ms below are counted from a step. A
    // clock already on one moves a whole tick.
    clock.advance(FxClock::tickMs - clock.nowMs() % FxClock::tickMs);  // on a step of the program's clock
    bar.show();
    QApplication::processEvents();
    ASSERT_TRUE(ring->clock().running());
    const double began = ring->phase();
    clock.advance(990);
    // 990 of 4000 ms is 0.2475 of a turn. The added 1 covers a phase that wrapped meanwhile: from
    // 0.9 to 0.1475 the difference is -0.7525, and plus 1 it is 0.2475 again.
    EXPECT_NEAR(std::fmod(ring->phase() - began + 1, 1.0), 0.2475, 1e-9);
    animationsResting().setValue(true);
    EXPECT_FALSE(ring->clock().running());
    // Must be cleared before the next check, which would otherwise find the clock stopped by the
    // rest and not by the change of frame.
    animationsResting().setValue(false);

    applyTheme(KestuSkin::darkSpec().copyWith({.buttonFrame = ButtonFrame::ring}));
    EXPECT_FALSE(ring->clock().running()) << "only the neon ring moves";
}

}  // namespace
}  // namespace kestu
