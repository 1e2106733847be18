// The game kit's widgets offscreen against the fake server, on the fake
// clock: the header's one and two rows, the swipe back switched off after
// the first frame only, the mouse read as taps and drags, frames with their
// time steps, the game-over card, and the leaderboard sheet in each state.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/apps/app_host.h"
#include "app/apps/games/game_kit.h"
#include "app/core/color_math.h"
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

// One processEvents call handles what is pending, but those events can queue more work, such as a
// layout after a show, so several passes are made. Time does not move here: tests that need frames
// or durations advance the clock themselves.
void settleEvents()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

class GameKitTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // The swipe setting is reached through a free function and outlives a single test, so it
        // is switched on here as a known start as well as in TearDown.
        appSwipeBackEnabled().setValue(true);
    }
    void TearDown() override
    {
        // Widgets go while the base fixture is still up. Left to the member's destructor, the
        // window would be destroyed only after TearDown had finished.
        window.reset();
        appSwipeBackEnabled().setValue(true);
        AppDataFixture::TearDown();
    }

    // The returned scaffold belongs to the window, so it is valid until the window is reset or
    // this is called again, which replaces the window.
    GameScaffold* showScaffold(int width)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, 700);
        auto* scaffold = new GameScaffold({QStringLiteral("tetris"),
                                           [] { return QStringLiteral("Tetris"); },
                                           new QWidget,
                                           {new GameButton(Icons::rotateRight, [] {})},
                                           [this] { ++restarts; }},
                                          window.get());
        // The window has no layout, so the scaffold needs a size of its own; for the same reason
        // tests change the width by resizing the scaffold, not the window.
        scaffold->resize(width, 700);
        window->show();
        settleEvents();
        return scaffold;
    }

    std::unique_ptr<QWidget> window;
    // Raised by the scaffold's restart callback; googletest builds a new fixture for each test, so
    // it starts from 0.
    int restarts = 0;
};

// A screen with the mixin, as every game has.
class MixedScreen : public QWidget, private GameGesturesMixin {
public:
    using QWidget::QWidget;

protected:
    // Runs on every show, not just the first, so a screen hidden and shown again starts its
    // gestures a second time.
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        startGameGestures(this);
    }
};

TEST_F(GameKitTest, TheHeaderTakesOneRowFrom400AndTheRestartRunsAtOnce)
{
    // The text scale is shared beyond this test, so it is put back on the last line. The checks in
    // between are all EXPECTs, which carry on after a failure; a failing ASSERT would return early
    // and skip the restore.
    const double scale = textScale();
    setTextScale(1);
    EXPECT_FALSE(GameScaffold::fitsOneRow(399));
    EXPECT_TRUE(GameScaffold::fitsOneRow(400));
    setTextScale(1.5);
    // The limit grows with the text but not in proportion: at 1.5 it lies above 520 and at most at
    // 530, not at 1.5 × 400 = 600.
    EXPECT_FALSE(GameScaffold::fitsOneRow(520));
    EXPECT_TRUE(GameScaffold::fitsOneRow(530));

    setTextScale(1);
    GameScaffold* scaffold = showScaffold(399);
    EXPECT_FALSE(scaffold->isOneRow());
    // Kept as a plain number because the same scaffold is laid out again below, and its board then
    // moves up.
    const int twoRowBoard = scaffold->board()->y();
    scaffold->resize(400, 700);
    settleEvents();
    EXPECT_TRUE(scaffold->isOneRow());
    EXPECT_LT(scaffold->board()->y(), twoRowBoard) << "one row leaves the board more height";
    EXPECT_EQ(scaffold->leaderboardButton()->y(), scaffold->restartButton()->y());

    scaffold->setScore(1200);
    scaffold->setBest(5000);
    scaffold->setSubtitle([] { return QStringLiteral("level 2 · 14 lines"); });
    EXPECT_EQ(scaffold->score(), 1200);
    EXPECT_EQ(scaffold->subtitle(), QStringLiteral("level 2 · 14 lines"));
    // The count is checked straight after the click, with no events processed between and a score
    // of 1200 standing, so a confirmation step or a deferred call would fail here.
    QTest::mouseClick(scaffold->restartButton(), Qt::LeftButton);
    EXPECT_EQ(restarts, 1);
    setTextScale(scale);
}

TEST_F(GameKitTest, SwipeBackGoesOffAfterTheFirstFrameAndOnAtClose)
{
    {
        // Closed before its first frame: nothing changes.
        auto screen = std::make_unique<MixedScreen>();
        screen->show();
        // Destroyed before any events are processed, so the switch-off is still pending; the
        // passes that follow show that it does not happen for a screen already gone.
        screen.reset();
        settleEvents();
        EXPECT_TRUE(appSwipeBackEnabled().value());
    }
    auto screen = std::make_unique<MixedScreen>();
    screen->show();
    // show() has already delivered the show event, so the gestures are started by now; only the
    // switch-off itself waits for the event loop.
    EXPECT_TRUE(appSwipeBackEnabled().value()) << "not before the frame";
    settleEvents();
    EXPECT_FALSE(appSwipeBackEnabled().value());
    // A second show starts the gestures again, yet the one destruction below must be enough to
    // bring the swipe back.
    screen->hide();
    screen->show();
    settleEvents();
    screen.reset();
    EXPECT_TRUE(appSwipeBackEnabled().value());
}

TEST_F(GameKitTest, TheMouseIsReadAsTapsAndDragsOnOneAxisWithTheirEndVelocity)
{
    GamePointer pointer;
    std::vector<QPointF> taps;
    std::vector<GamePointer::Drag> starts, updates, ends;
    pointer.onTap = [&](QPointF at) { taps.push_back(at); };
    pointer.onDragStart = [&](const GamePointer::Drag& d) { starts.push_back(d); };
    pointer.onDragUpdate = [&](const GamePointer::Drag& d) { updates.push_back(d); };
    pointer.onDragEnd = [&](const GamePointer::Drag& d) { ends.push_back(d); };

    // Within the slop: a tap.
    pointer.press({100, 100});
    clock.advance(30);
    // 12 across and 10 down is about 16 px from the press, still a tap; the 25 px move further
    // down is already a drag.
    pointer.move({112, 110});
    pointer.release({112, 110});
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_TRUE(starts.empty());

    // Beyond it: the first movement fixes the axis for the rest.
    pointer.press({100, 100});
    clock.advance(10);
    pointer.move({100, 125});
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].axis, GamePointer::Axis::vertical);
    clock.advance(10);
    // This step goes 60 px sideways and only 10 down, so an axis chosen anew for each move would
    // turn horizontal. The delta counts from the previous move, 125 to 135, not from the press.
    pointer.move({160, 135});
    EXPECT_EQ(updates.back().axis, GamePointer::Axis::vertical);
    EXPECT_EQ(updates.back().delta, QPointF(0, 10)) << "the other axis is dropped";
    clock.advance(10);
    pointer.release({170, 145});
    ASSERT_EQ(ends.size(), 1u);
    // 45 px down in the 30 ms since the press: 1500 px/s, along the axis only.
    EXPECT_NEAR(ends[0].velocity.y(), 1500, 1);
    EXPECT_EQ(ends[0].velocity.x(), 0);
    // Still the one tap from before: a release that ends a drag does not count as a tap too.
    EXPECT_EQ(taps.size(), 1u);

    // Held still for longer than the tracker looks back: no speed.
    pointer.press({0, 0});
    clock.advance(10);
    pointer.move({-40, 2});
    clock.advance(400);
    pointer.release({-40, 2});
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].axis, GamePointer::Axis::horizontal);
    EXPECT_EQ(ends[1].velocity, QPointF());

    // Through a widget's mouse events, as on the desktop.
    QWidget board;
    board.resize(300, 300);
    // The board is declared after the pointer and so is destroyed first, while the pointer
    // attached to it still exists.
    pointer.attach(&board);
    board.show();
    QTest::mouseClick(&board, Qt::LeftButton, {}, QPoint(50, 60));
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps.back(), QPointF(50, 60));
}

TEST_F(GameKitTest, FramesGetTheirTimeStepsFromZeroAndStopWhileHidden)
{
    std::vector<double> steps;
    QWidget screen;
    FrameTicker ticker([&](double seconds) { steps.push_back(seconds); });
    ticker.follow(&screen);
    EXPECT_FALSE(ticker.isRunning());
    screen.show();
    EXPECT_TRUE(ticker.isRunning());
    // Three frames give the steps 0, one frame, one frame: the first has no earlier frame to
    // measure from.
    clock.advance(FrameTicker::kFrameMs * 3);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], 0.0);
    EXPECT_DOUBLE_EQ(steps[1], FrameTicker::kFrameMs / 1000.0);
    screen.hide();
    EXPECT_FALSE(ticker.isRunning());
    clock.advance(1000);
    EXPECT_EQ(steps.size(), 3u);
    screen.show();
    clock.advance(FrameTicker::kFrameMs);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[3], 0.0) << "a hidden second does not reach the game";
}

TEST_F(GameKitTest, TheGameOverCardShowsTheScoreAndPlaysAgain)
{
    int again = 0;
    QWidget board;
    auto* card = new GameOverCard(
        {}, 4200, true, [&] { ++again; }, &board);
    board.resize(400, 400);
    // The board has no layout to size its children, so the card is given its preferred size by
    // hand before the click.
    card->resize(card->sizeHint());
    board.show();
    settleEvents();
    EXPECT_TRUE(card->isNewBest());
    EXPECT_EQ(card->score(), 4200);
    EXPECT_GT(card->sizeHint().height(), 100);
    QTest::mouseClick(card->playAgainButton(), Qt::LeftButton);
    EXPECT_EQ(again, 1);

    KestuSkin dark;
    dark.dark = true;
    dark.accent = QColor::fromHslF(0.6, 0.8, 0.5);
    // A copy, so the two skins differ only in the dark flag. From the same accent lightness of
    // 0.5, the tone goes up to 0.62 on dark and down to 0.32 on light.
    KestuSkin light = dark;
    light.dark = false;
    EXPECT_NEAR(hslOf(gameAccentTone(dark)).lightness, 0.62, 0.01);
    EXPECT_NEAR(hslOf(gameAccentTone(light)).lightness, 0.32, 0.01);
}

TEST_F(GameKitTest, TheLeaderboardQueriesOncePerOpeningAndShowsEachState)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    window = std::make_unique<QWidget>();
    window->resize(420, 800);
    window->show();
    auto queries = [&] { return server.received(Envelope::kAppDataQuery).size(); };
    // Queries are counted from here, so any sent earlier, such as while signing in, do not matter.
    const std::size_t before = queries();

    // Loading until the answer; the answer in the server's order.
    holdQueries = true;
    // A score is four bytes, highest first: 00 00 01 00 reads as 256. The three bytes of "xyz" are
    // no score, so that entry gets no row and two of the three remain.
    appData[{"leaderboard:tetris", "Zed"}] = {QByteArray::fromHex("00000100").toStdString(), serverNow};
    appData[{"leaderboard:tetris", "Amy"}] = {QByteArray::fromHex("00000007").toStdString(), serverNow};
    appData[{"leaderboard:tetris", "Bad"}] = {"xyz", serverNow};
    // A QPointer turns null when the sheet is deleted, which is how the wait after Escape knows
    // that it has closed.
    QPointer<LeaderboardSheet> sheet = showLeaderboard(window.get(), QStringLiteral("tetris"));
    // With the answer held back, the loading state stays put and can be checked without racing the
    // reply.
    ASSERT_TRUE(waitUntil([&] { return heldQueries.size() == 1; }));
    EXPECT_EQ(sheet->shown(), LeaderboardSheet::Shown::loading);
    EXPECT_TRUE(sheet->findChild<Spinner*>());
    releaseQueries();
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() != LeaderboardSheet::Shown::loading; }));
    EXPECT_EQ(sheet->shown(), LeaderboardSheet::Shown::list);
    ASSERT_EQ(sheet->rows().size(), 2u);
    // The fake server answers in key order: Amy, then Zed; the sheet keeps it.
    EXPECT_EQ(sheet->rows()[0].name, QStringLiteral("Amy"));
    EXPECT_EQ(sheet->rows()[0].position, 1);
    EXPECT_EQ(sheet->rows()[1].score, 256u);
    EXPECT_EQ(queries() - before, 1u);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));

    // Only entries of other lengths: none to show.
    holdQueries = false;
    appData.clear();
    // Five bytes here, where the bad entry above had three, so lengths on both sides of four are
    // covered. The query itself succeeds, which is why the sheet shows empty and not unavailable.
    appData[{"leaderboard:tetris", "Bad"}] = {"12345", serverNow};
    sheet = showLeaderboard(window.get(), QStringLiteral("tetris"));
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() != LeaderboardSheet::Shown::loading; }));
    EXPECT_EQ(sheet->shown(), LeaderboardSheet::Shown::empty);
    EXPECT_EQ(queries() - before, 2u) << "every opening asks again";
    sheet->answer(0);

    // Refused: unavailable, and the sheet stays open.
    server.refuse(Envelope::kAppDataQuery, QStringLiteral("internal"));
    sheet = showLeaderboard(window.get(), QStringLiteral("tetris"));
    ASSERT_TRUE(waitUntil([&] { return sheet->shown() != LeaderboardSheet::Shown::loading; }));
    EXPECT_EQ(sheet->shown(), LeaderboardSheet::Shown::unavailable);
    EXPECT_TRUE(sheet->isVisible());
}

}  // namespace
}  // namespace kestu
