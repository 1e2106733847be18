// Tetris: the rules with a fixed source of pieces (spawning, kicks, line
// points by the new level, hard drops, gravity), and the screen offscreen
// against the fake server on the fake clock (gestures, buttons, game over
// with a new best).
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/apps/app_host.h"
#include "app/apps/games/tetris.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

constexpr int kI = 0;
constexpr int kO = 1;

std::function<int()> always(int piece)
{
    return [piece] { return piece; };
}

std::vector<QPoint> sorted(std::array<QPoint, 4> cells)
{
    std::vector<QPoint> out(cells.begin(), cells.end());
    std::sort(out.begin(), out.end(),
              [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
    return out;
}

// Rows from `from` to the bottom filled but for column `gap`.
TetrisGame::Well filledBelow(int from, int gap)
{
    TetrisGame::Well well{};
    for (int r = from; r < TetrisGame::kRows; ++r)
        for (int c = 0; c < TetrisGame::kColumns; ++c)
            if (c != gap)
                well[std::size_t(r)][std::size_t(c)] = 0xFF808080;
    return well;
}

TEST(TetrisRules, SpawnsKicksLinePointsHardDropsAndGravity)
{
    TetrisGame i(always(kI));
    i.reset();
    EXPECT_EQ(sorted(*i.fallingCells()), (std::vector<QPoint>{{3, 1}, {4, 1}, {5, 1}, {6, 1}}));
    TetrisGame o(always(kO));
    o.reset();
    EXPECT_EQ(sorted(*o.fallingCells()), (std::vector<QPoint>{{4, 0}, {5, 0}, {4, 1}, {5, 1}}));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(sorted(o.cellsAt(4, 0, r)), sorted(o.cellsAt(4, 0, 0))) << "O turns in place";

    struct Case {
        const char* name;
        int linesBefore;
        int filledFrom;  // rows from here down lack only column 9
        qint64 score;
        int lines;
        int gravity;
    };
    const Case cases[] = {
        {"four rows from nought", 0, 16, 800, 4, 700},
        {"one row to the tenth line: level 2 before the points", 9, 19, 200, 10, 640},
        {"two rows at level 3", 20, 18, 900, 22, 580},
    };
    for (const Case& c : cases) {
        TetrisGame game(always(kO));
        int restarts = 0;
        game.onRestartGravity = [&] { ++restarts; };
        game.reset();
        restarts = 0;
        game.setWell(filledBelow(c.filledFrom, 9));
        game.setLines(c.linesBefore);
        // The I piece upright in column 9, resting on the floor.
        game.place(kI, 7, 16, 1);
        game.hardDrop();
        EXPECT_EQ(game.score(), c.score) << c.name;
        EXPECT_EQ(game.lines(), c.lines) << c.name;
        EXPECT_EQ(game.gravityMs(), c.gravity) << c.name;
        EXPECT_EQ(restarts, 1) << c.name << ": gravity starts a fresh period";
    }
    {
        // No row cleared: gravity keeps its phase.
        TetrisGame game(always(kO));
        int restarts = 0;
        game.onRestartGravity = [&] { ++restarts; };
        game.reset();
        restarts = 0;
        game.place(kO, 4, 3, 0);
        game.hardDrop();
        EXPECT_EQ(game.score(), 15) << "one point a row";
        EXPECT_EQ(restarts, 0);
    }
    for (const auto& [lines, ms] : std::vector<std::pair<int, int>>{{0, 700}, {100, 100}, {110, 90}, {500, 90}}) {
        TetrisGame game(always(kO));
        game.setLines(lines);
        EXPECT_EQ(game.gravityMs(), ms) << lines;
    }

    // Kicks: the upright I against the right wall turns by moving left.
    TetrisGame kick(always(kI));
    kick.reset();
    kick.place(kI, 7, 5, 1);
    kick.rotate();
    EXPECT_EQ(kick.rotation(), 2);
    EXPECT_EQ(kick.column(), 6);
    // With its turned row blocked everywhere, the turn is refused.
    TetrisGame stuck(always(kI));
    stuck.reset();
    TetrisGame::Well well{};
    for (int c = 0; c < 9; ++c)
        well[7][std::size_t(c)] = 0xFF808080;
    stuck.setWell(well);
    stuck.place(kI, 7, 5, 1);
    stuck.rotate();
    EXPECT_EQ(stuck.rotation(), 1);
    EXPECT_EQ(stuck.column(), 7);

    // Gravity: one row a step, then the piece settles and the next spawns.
    TetrisGame falling(always(kO));
    falling.reset();
    for (int step = 0; step < 18; ++step)
        falling.drop();
    EXPECT_EQ(falling.row(), 18);
    falling.drop();
    EXPECT_EQ(falling.row(), 0);
    EXPECT_NE(falling.well()[19][4], 0u);
}

class TetrisScreenTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    void TearDown() override
    {
        app.reset();
        appSwipeBackEnabled().setValue(true);
        AppDataFixture::TearDown();
    }
    void open(int piece)
    {
        app = std::make_unique<TetrisApp>(always(piece));
        app->resize(420, 820);
        app->show();
        ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kAppDataQuery).size() >= 1; }));
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    void drag(QPoint from, QPoint to, int ms)
    {
        QWidget* board = app->board();
        QTest::mousePress(board, Qt::LeftButton, {}, from);
        QTest::mouseMove(board, (from + to) / 2);
        clock.advance(ms);
        QTest::mouseMove(board, to);
        QTest::mouseRelease(board, Qt::LeftButton, {}, to);
    }

    std::unique_ptr<TetrisApp> app;
};

TEST_F(TetrisScreenTest, GesturesAndButtonsPlayAndAFinishedGameShowsItsNewBest)
{
    open(kI);
    TetrisGame& game = app->game();
    const QPoint middle(app->board()->width() / 2, app->board()->height() / 2);
    // Released without speed: left. Quick to the right: right.
    drag(middle, middle + QPoint(60, 0), 0);
    EXPECT_EQ(game.column(), 2);
    drag(middle, middle + QPoint(60, 0), 20);
    EXPECT_EQ(game.column(), 3);
    // Upward: rotates; a tap too.
    drag(middle, middle - QPoint(0, 60), 20);
    EXPECT_EQ(game.rotation(), 1);
    QTest::mouseClick(app->board(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(game.rotation(), 2);
    // The buttons: left, rotate, hard drop, right.
    QTest::mouseClick(app->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(game.column(), 2);
    QTest::mouseClick(app->buttons()[3], Qt::LeftButton);
    EXPECT_EQ(game.column(), 3);
    QTest::mouseClick(app->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(game.rotation(), 3);
    // Downward quickly: a hard drop onto the floor.
    drag(middle, middle + QPoint(0, 80), 20);
    EXPECT_GT(game.score(), 0);
    EXPECT_EQ(game.row(), 0) << "the next piece has spawned";

    // Gravity at level 1: a row every 700 ms.
    const int row = game.row();
    clock.advance(700);
    EXPECT_EQ(game.row(), row + 1);
}

TEST_F(TetrisScreenTest, GameOverSubmitsTheScoreAndOnlyRestartPlaysOn)
{
    open(kO);
    TetrisGame& game = app->game();
    // O pieces hard-dropped on one another: 18 + 16 + ... + 0 points, then
    // the tenth spawn has no room.
    for (int drop = 0; drop < 10 && !game.over(); ++drop)
        QTest::mouseClick(app->buttons()[2], Qt::LeftButton);
    ASSERT_TRUE(game.over());
    EXPECT_EQ(game.score(), 90);
    ASSERT_TRUE(waitUntil([&] { return app->isNewBest(); }));
    EXPECT_EQ(app->best(), 90);
    EXPECT_EQ(app->scaffold()->best(), 90);
    ASSERT_TRUE(app->overCard());
    EXPECT_TRUE(app->overCard()->isNewBest());
    EXPECT_FALSE(game.fallingCells());

    const TetrisGame::Well well = game.well();
    for (GameButton* button : app->buttons())
        QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(app->board(), Qt::LeftButton, {}, QPoint(20, 20));
    clock.advance(2000);
    EXPECT_EQ(game.well(), well) << "nothing moves while over";
    ASSERT_TRUE(waitUntil([&] { return appData.count({"leaderboard:tetris", "score"}) == 1; }));
    EXPECT_EQ(QByteArray::fromStdString(appData[{"leaderboard:tetris", "score"}].first).toHex(), "0000005a");

    QTest::mouseClick(app->overCard()->playAgainButton(), Qt::LeftButton);
    EXPECT_FALSE(game.over());
    EXPECT_EQ(game.score(), 0);
    EXPECT_EQ(app->best(), 90) << "the best stays";
    ASSERT_TRUE(waitUntil([&] { return !app->overCard(); }));

    // An equal score is no new best.
    for (int drop = 0; drop < 10 && !game.over(); ++drop)
        QTest::mouseClick(app->buttons()[2], Qt::LeftButton);
    ASSERT_TRUE(game.over());
    ASSERT_TRUE(waitUntil([&] { return app->overCard() != nullptr; }));
    tests::FakeClock::settle();
    EXPECT_FALSE(app->isNewBest());
    QTest::mouseClick(app->scaffold()->restartButton(), Qt::LeftButton);
    EXPECT_FALSE(game.over());
}

}  // namespace
}  // namespace kestu
