// Arkanoid and Racer: the rules frame by frame with fixed random sources
// (levels, bats, bounces, bricks, lives, resizes, and a fast ball that never
// crosses the bat; speeds, rows, taps, drags and crashes), and both screens
// offscreen against the fake server on the fake clock.
#include <gtest/gtest.h>

#include <numbers>

#include <QtGui/QPainter>
#include <QtTest/QTest>

#include "app/apps/app_host.h"
#include "app/apps/games/arkanoid.h"
#include "app/apps/games/racer.h"
#include "app/theme/theme.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

int brickCount(const ArkanoidGame& game)
{
    int n = 0;
    for (const auto& row : game.bricks())
        for (const auto& place : row)
            n += place.has_value();
    return n;
}

ArkanoidGame laidOut(QSizeF size, int level = 1)
{
    ArkanoidGame game([] { return 0.5; });
    game.layout(size);
    if (level != 1) {
        game.setLevel(level);
        game.buildLevel();
        game.park();
    }
    return game;
}

TEST(ArkanoidRules, LevelsBatsAndBounces)
{
    struct Level {
        int level;
        int rows;
        int topHits;
    };
    for (const Level& l : {Level{1, 4, 1}, Level{2, 5, 1}, Level{3, 6, 2}, Level{5, 8, 2}, Level{12, 8, 2}}) {
        const ArkanoidGame game = laidOut({400, 700}, l.level);
        ASSERT_EQ(int(game.bricks().size()), l.rows) << l.level;
        EXPECT_EQ(game.bricks()[0][3]->hits, l.topHits) << l.level;
        EXPECT_EQ(game.bricks()[1][3]->hits, 1) << l.level;
        EXPECT_EQ(game.bricks()[1][0]->color, 0xFFE09A4Bu);
    }
    EXPECT_EQ(laidOut({700, 800}).batWidth(), 140);
    EXPECT_EQ(laidOut({200, 800}).batWidth(), 60);
    EXPECT_EQ(laidOut({300, 800}).batWidth(), 72);

    // Where the ball meets the bat sets the way back, not where it came from.
    struct Bounce {
        const char* name;
        double offset;  // from the bat's centre, in half bat widths (+6 at the end)
        double angle;   // from straight up, towards the right
    };
    for (const Bounce& b : {Bounce{"the centre", 0, 0}, Bounce{"half way right", 0.5, 30},
                            Bounce{"the left end and beyond", -1.05, -60}, Bounce{"the right end", 1, 60}}) {
        ArkanoidGame game = laidOut({400, 700});
        const double x = game.batX() + b.offset * game.batWidth() / 2;
        game.setBall({x, game.batTop() - 8}, {0, 400});
        game.frame(0.01);
        const QPointF v = game.velocity();
        EXPECT_LT(v.y(), 0) << b.name;
        EXPECT_NEAR(std::atan2(v.x(), -v.y()) * 180 / std::numbers::pi, b.angle, 0.01) << b.name;
        EXPECT_NEAR(std::hypot(v.x(), v.y()), 400, 0.01) << b.name << ": the speed stays";
    }

    // The first frame and frames without time do not move the ball.
    ArkanoidGame still = laidOut({400, 700});
    still.launch();
    const QPointF at = still.ball();
    still.frame(0);
    EXPECT_EQ(still.ball(), at);
    // A stall moves it by 0.05 s at most.
    still.frame(3);
    EXPECT_NEAR(at.y() - still.ball().y(), still.serveSpeed() * 0.05, 0.5);
    EXPECT_NEAR(still.serveSpeed(), 385, 1e-9);
}

// The board's kept bricks are the very pixels the bricks paint afresh, at
// 1× and 2×, and a hit brick (faded, then gone) shows on the next frame.
TEST(ArkanoidPaint, TheKeptBricksAreTheBricksPaintedAfresh)
{
    KestuSkin skin;
    skin.panel = QColor(0x22, 0x26, 0x30);
    skin.hairline = QColor(255, 255, 255, 40);
    skin.accent = QColor(0x4c, 0x8d, 0xf6);
    for (const double ratio : {1.0, 2.0}) {
        ArkanoidGame game = laidOut({420.5, 700}, 3);
        const QRectF area = game.brickArea();
        const QRect outer = area.toAlignedRect();
        const QPointF inTopBrick(area.left() + 3.5 * area.width() / 7, area.top() + 4);
        const auto frame = [&] {
            QImage board(QSize(421, 700) * ratio, QImage::Format_ARGB32_Premultiplied);
            board.setDevicePixelRatio(ratio);
            board.fill(Qt::transparent);
            QPainter p(&board);
            paintArkanoid(p, game, skin);
            return board;
        };
        const auto afresh = [&](QImage board) {
            QPainter p(&board);
            p.fillRect(outer, skin.panel);
            paintArkanoidBricks(p, game);
            return board;
        };
        for (int hit = 0; hit < 2; ++hit) {
            const QImage drawn = frame();
            EXPECT_EQ(drawn, afresh(drawn)) << "ratio " << ratio << ", hit " << hit;
            EXPECT_EQ(frame(), drawn) << "painted again from what was kept";
            game.setBall(inTopBrick + QPointF(0, 3), {0, -100});
            game.frame(0.03);
            game.park();
            EXPECT_NE(frame(), drawn) << "the hit shows, ratio " << ratio << ", hit " << hit;
        }
        EXPECT_FALSE(game.bricks()[0][3]);
        const QImage cleared = frame();
        EXPECT_EQ(cleared, afresh(cleared)) << "ratio " << ratio;
    }
}

TEST(ArkanoidRules, BricksLivesTheNextLevelAndAResize)
{
    // A two-hit brick: 4 × level, then gone for 10 × level.
    ArkanoidGame game = laidOut({420, 700}, 3);
    const QRectF area = game.brickArea();
    const double columnWidth = area.width() / 7;
    const QPointF inTopBrick(area.left() + 3.5 * columnWidth, area.top() + 4);
    game.setBall(inTopBrick + QPointF(0, 3), {0, -100});
    game.frame(0.03);
    EXPECT_EQ(game.bricks()[0][3]->hits, 1);
    EXPECT_EQ(game.score(), 12);
    EXPECT_GT(game.velocity().y(), 0) << "met from below: sent back down";
    game.setBall(inTopBrick + QPointF(0, 3), {0, -100});
    game.frame(0.03);
    EXPECT_FALSE(game.bricks()[0][3]);
    EXPECT_EQ(game.score(), 42);

    // The last brick: the next level at once, the ball parked.
    ArkanoidGame last = laidOut({420, 700});
    std::vector<ArkanoidGame::Row> one(4);
    one[2][5] = ArkanoidBrick{1, 0xFFE3C64B};
    last.setBricks(one);
    const QRectF lastArea = last.brickArea();
    last.setBall({lastArea.left() + 5.5 * lastArea.width() / 7, lastArea.top() + 2.5 * lastArea.height() / 4 + 4},
                 {0, -200});
    last.frame(0.03);
    EXPECT_EQ(last.level(), 2);
    EXPECT_TRUE(last.parked());
    EXPECT_EQ(brickCount(last), 35);
    EXPECT_NEAR(last.serveSpeed(), 427, 1e-9) << "6 % of the height faster";

    // Three balls lost: over, the ball where it was.
    ArkanoidGame losing = laidOut({420, 700});
    for (int ball = 1; ball <= 3; ++ball) {
        losing.setBall({20, 705}, {0, 300});
        losing.frame(0.02);
        EXPECT_EQ(losing.lives(), 3 - ball);
        EXPECT_EQ(losing.over(), ball == 3);
    }
    EXPECT_FALSE(losing.parked());
    EXPECT_EQ(losing.ball(), QPointF(20, 705));
    losing.launch();
    EXPECT_EQ(losing.velocity(), QPointF(0, 300)) << "no serve once over";

    // A resize in play: the bat centred again, the ball parked on it.
    ArkanoidGame resized = laidOut({420, 700});
    resized.launch();
    resized.frame(0.02);
    resized.layout({800, 600});
    EXPECT_TRUE(resized.parked());
    EXPECT_EQ(resized.batX(), 400);
    EXPECT_EQ(resized.ball(), QPointF(400, 554));
    EXPECT_EQ(resized.lives(), 3);
    EXPECT_EQ(brickCount(resized), 28);
}

TEST(ArkanoidRules, AFastBallNeverCrossesTheBat)
{
    // Level 8 on a 1400 px board: 0.97 × 1400 px/s, 68 px in a 0.05 s frame,
    // nearly three times the bat's band.
    ArkanoidGame game = laidOut({1400, 1400}, 8);
    game.setBall({700, game.batTop() - 20}, {0, 0.97 * 1400});
    game.frame(0.05);
    EXPECT_LT(game.velocity().y(), 0) << "bounced, not through";
    EXPECT_EQ(game.lives(), 3);

    // A long game of slow frames with the bat under the ball: never lost.
    ArkanoidGame play([] { return 0.31; });
    play.layout({1400, 1400});
    play.setLevel(8);
    play.buildLevel();
    play.park();
    play.launch();
    for (int frame = 0; frame < 3000 && !play.over() && play.level() <= 9; ++frame) {
        play.moveBat(play.ball().x());
        if (play.parked())
            play.launch();
        play.frame(0.05);
    }
    EXPECT_EQ(play.lives(), 3);
    EXPECT_GT(play.score(), 0);
}

TEST(RacerRules, SpeedsRowsTapsDragsAndCrashes)
{
    std::mt19937 random(5);
    RacerGame game([&]() -> std::mt19937& { return random; });
    game.setSize({420, 700});
    EXPECT_EQ(game.kmh(), 88);
    game.setPoints(2429);
    EXPECT_EQ(game.kmh(), 360);
    game.setPoints(5000);
    EXPECT_EQ(game.kmh(), 360);
    game.setPoints(1600);
    EXPECT_EQ(game.rowSpacing(), 180);
    game.setPoints(1000);
    EXPECT_EQ(game.rowSpacing(), 270);

    // Rows: one car up to 300 points; above, about a third have two, never three.
    for (const auto& [points, low, high] : std::vector<std::tuple<double, int, int>>{{300, 0, 0}, {301, 250, 450}}) {
        RacerGame rows([&]() -> std::mt19937& { return random; });
        rows.setPoints(points);
        int twos = 0;
        for (int row = 0; row < 1000; ++row) {
            rows.setObstacles({});
            rows.spawnRow();
            ASSERT_GE(rows.obstacles().size(), 1u);
            ASSERT_LE(rows.obstacles().size(), 2u);
            if (rows.obstacles().size() == 2) {
                ++twos;
                EXPECT_NE(rows.obstacles()[0].lane, rows.obstacles()[1].lane);
            }
            EXPECT_EQ(rows.obstacles()[0].y, -70);
        }
        EXPECT_GE(twos, low) << points;
        EXPECT_LE(twos, high) << points;
    }

    // Taps by thirds, one lane at a time; the edges hold.
    struct Tap {
        int from;
        double x;
        int to;
    };
    for (const Tap& t : {Tap{1, 210, 1}, Tap{1, 400, 2}, Tap{0, 400, 1}, Tap{2, 10, 1}, Tap{1, 0, 0}}) {
        RacerGame tapped([&]() -> std::mt19937& { return random; });
        tapped.setSize({420, 700});
        tapped.steer(t.from - 1);
        tapped.tap(t.x);
        EXPECT_EQ(tapped.lane(), t.to) << t.from << " " << t.x;
    }
    RacerGame edge([&]() -> std::mt19937& { return random; });
    edge.steer(-1);
    edge.steer(-1);
    EXPECT_EQ(edge.lane(), 0);

    // A drag steers once, at 12 in all.
    RacerGame dragged([&]() -> std::mt19937& { return random; });
    dragged.dragStart();
    dragged.dragUpdate(5);
    dragged.dragUpdate(6);
    EXPECT_EQ(dragged.lane(), 1);
    dragged.dragUpdate(1);
    EXPECT_EQ(dragged.lane(), 2);
    dragged.dragUpdate(-80);
    EXPECT_EQ(dragged.lane(), 2) << "one lane per drag";
    dragged.dragStart();
    dragged.dragUpdate(-12);
    EXPECT_EQ(dragged.lane(), 1);

    // Into a car level with ours: the crash comes with the next frame,
    // while the car is still drawn sliding.
    RacerGame crash([&]() -> std::mt19937& { return random; });
    crash.setSize({420, 700});
    crash.setObstacles({{2, 700 - 96 - 10, 0xFFE0655F}});
    crash.frame(0.016);
    EXPECT_FALSE(crash.crashed());
    crash.steer(1);
    crash.frame(0.016);
    EXPECT_TRUE(crash.crashed());
    EXPECT_LT(crash.carLane(), 1.5);
    const double points = crash.points();
    crash.frame(0.016);
    crash.steer(-1);
    EXPECT_EQ(crash.points(), points);
    EXPECT_EQ(crash.lane(), 2);
    crash.restart();
    EXPECT_FALSE(crash.crashed());
    EXPECT_EQ(crash.lane(), 1);
    EXPECT_TRUE(crash.obstacles().empty());

    // The road moves by the time between frames, not by their number.
    RacerGame a([&]() -> std::mt19937& { return random; });
    RacerGame b([&]() -> std::mt19937& { return random; });
    a.setSize({420, 700});
    b.setSize({420, 700});
    for (int i = 0; i < 10; ++i)
        a.frame(0.04);
    for (int i = 0; i < 40; ++i)
        b.frame(0.01);
    EXPECT_NEAR(a.points(), b.points(), 0.5);
}

class ArcadeScreenTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    void TearDown() override
    {
        appSwipeBackEnabled().setValue(true);
        AppDataFixture::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(ArcadeScreenTest, ArkanoidParksWithItsHintServesOnAPressAndFollowsADrag)
{
    ArkanoidApp app([] { return 0.5; });
    app.resize(420, 800);
    app.show();
    settle();
    clock.advance(FrameTicker::kFrameMs);
    settle();
    ASSERT_FALSE(app.game().size().isEmpty()) << "laid out after the frame";
    EXPECT_TRUE(app.isHintShown());
    EXPECT_EQ(brickCount(app.game()), 28);

    QWidget* board = app.board();
    const QPoint press(board->width() / 4, board->height() - 30);
    QTest::mousePress(board, Qt::LeftButton, {}, press);
    EXPECT_FALSE(app.game().parked());
    EXPECT_EQ(app.game().batX(), std::max(app.game().batWidth() / 2, double(press.x())));
    QTest::mouseMove(board, press + QPoint(100, 0));
    EXPECT_EQ(app.game().batX(), press.x() + 100.0);
    QTest::mouseRelease(board, Qt::LeftButton, {}, press + QPoint(100, 0));
    EXPECT_FALSE(app.isHintShown());
    const double y = app.game().ball().y();
    clock.advance(FrameTicker::kFrameMs * 4);
    EXPECT_LT(app.game().ball().y(), y) << "served upward, moved by the frames";
    EXPECT_TRUE(app.scaffold()->subtitle().endsWith(QString(3, QChar(0x25CF))));

    // A resize parks the ball again without a life.
    app.resize(600, 800);
    settle();
    clock.advance(FrameTicker::kFrameMs);
    settle();
    EXPECT_TRUE(app.game().parked());
    EXPECT_EQ(app.game().lives(), 3);
}

TEST_F(ArcadeScreenTest, RacerSteersByButtonsAndTapsAndACrashShowsItsCard)
{
    RacerApp app(9);
    app.resize(420, 800);
    app.show();
    settle();
    clock.advance(FrameTicker::kFrameMs);
    settle();
    ASSERT_FALSE(app.game().size().isEmpty());
    EXPECT_EQ(app.scaffold()->subtitle(), QStringLiteral("88 km/h"));
    QTest::mouseClick(app.buttons()[0], Qt::LeftButton);
    EXPECT_EQ(app.game().lane(), 0);
    QTest::mouseClick(app.board(), Qt::LeftButton, {}, QPoint(app.board()->width() - 5, 100));
    EXPECT_EQ(app.game().lane(), 1);
    // A horizontal drag: one lane.
    QTest::mousePress(app.board(), Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(app.board(), QPoint(130, 300));
    QTest::mouseMove(app.board(), QPoint(230, 300));
    QTest::mouseRelease(app.board(), Qt::LeftButton, {}, QPoint(230, 300));
    EXPECT_EQ(app.game().lane(), 2);

    clock.advance(1000);
    EXPECT_GT(app.game().points(), 0);
    const double h = app.game().size().height();
    app.game().setObstacles({{2, h - 100, 0xFFE0655F}});
    clock.advance(FrameTicker::kFrameMs);
    ASSERT_TRUE(app.game().crashed());
    const qint64 score = app.game().score();
    ASSERT_TRUE(waitUntil([&] { return app.isNewBest(); }));
    ASSERT_TRUE(app.overCard());
    EXPECT_EQ(app.overCard()->score(), score);
    EXPECT_TRUE(app.overCard()->isNewBest());
    QTest::mouseClick(app.buttons()[0], Qt::LeftButton);
    EXPECT_EQ(app.game().lane(), 2) << "no steering after the crash";
    QTest::mouseClick(app.overCard()->playAgainButton(), Qt::LeftButton);
    EXPECT_FALSE(app.game().crashed());
    EXPECT_EQ(app.game().points(), 0);
}

}  // namespace
}  // namespace kestu
