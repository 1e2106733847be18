// The sudoku screen offscreen: played with the mouse against the fake
// server on the fake clock (level choice, cells, keys, notes, hints, the
// clock's saves, a new puzzle), and on two devices of one user against the
// local server (a game goes on on the other device; a finished one does
// not come back).
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/apps/app_host.h"
#include "app/apps/games/sudoku_app.h"
#include "app/core/app_paths.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_accounts.h"
#include "app/widgets/buttons.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

void clickCell(SudokuApp& app, int cell)
{
    // The click goes through the board's own mouse handling at a point in the board's coordinates,
    // so the screen must be sized and shown first.
    QTest::mouseClick(app.board(), Qt::LeftButton, {}, app.board()->centreOf(cell).toPoint());
}

int firstBlank(const SudokuGame& game, int from = 0)
{
    // Reads the entries and not the puzzle, so cells filled in play are passed over. The result is
    // -1 when nothing from this index on is empty; the tests ask early in a game and use it as an
    // index directly.
    for (int i = from; i < 81; ++i)
        if (game.entries()[std::size_t(i)] == 0)
            return i;
    return -1;
}

// Every empty cell given its answer through the screen's hint.
void solveWithHints(SudokuApp& app)
{
    // Wrong digits are passed over like right ones, since only zero counts as empty. The board is
    // therefore solved afterwards only if it held no wrong digit before.
    for (int cell = 0; cell < 81; ++cell) {
        if (app.game()->entries()[std::size_t(cell)] != 0)
            continue;
        clickCell(app, cell);
        QTest::mouseClick(app.hintKey(), Qt::LeftButton);
    }
}

class SudokuAppTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        // The base class comes first because signing in uses what it sets up. The sign-in in turn
        // must precede open(), as the save's key, game.101, belongs to the signed-in user.
        AppDataFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    void TearDown() override
    {
        // Closing the screen saves the game, so it has to go before the base class takes the
        // fixture down. The swipe switch outlives the screen, which turns it off, hence the return
        // to true.
        app.reset();
        appSwipeBackEnabled().setValue(true);
        AppDataFixture::TearDown();
    }
    void open()
    {
        app = std::make_unique<SudokuApp>();
        app->resize(420, 820);
        app->show();
        // Loading finishes some time after show(), so a test that looked at game() at once could
        // find none where there is one.
        ASSERT_TRUE(waitUntil([&] { return !app->isLoading(); }));
    }
    std::optional<nlohmann::json> saved()
    {
        const auto it = appData.find({"sudoku", "game.101"});
        // A missing entry and an empty one both read as no game, which lets a test wait for a
        // cleared save with !saved(). Any other text must be JSON, or parse throws.
        if (it == appData.end() || it->second.first.empty())
            return std::nullopt;
        return nlohmann::json::parse(it->second.first);
    }

    std::unique_ptr<SudokuApp> app;
};

TEST_F(SudokuAppTest, PlayedWithTheMouseEveryChangeIsSavedAndTheClockSavesEveryTwentySeconds)
{
    open();
    EXPECT_FALSE(app->game());
    QTest::mouseClick(app->levelButton(SudokuLevel::medium), Qt::LeftButton);
    ASSERT_TRUE(app->game());
    EXPECT_EQ(app->game()->puzzle().level, SudokuLevel::medium);
    ASSERT_TRUE(waitUntil([&] { return saved().has_value(); }));
    EXPECT_EQ((*saved())["level"], "medium");
    EXPECT_FALSE(appSwipeBackEnabled().value()) << "off once the screen has shown";

    // A wrong digit through the pad: counted, shown, saved.
    const int blank = firstBlank(*app->game());
    clickCell(*app, blank);
    EXPECT_EQ(app->game()->selected(), blank);
    const int answer = app->game()->puzzle().solution[std::size_t(blank)];
    const int wrong = answer % 9 + 1;
    QTest::mouseClick(app->digitKey(wrong), Qt::LeftButton);
    EXPECT_EQ(app->game()->entries()[std::size_t(blank)], wrong);
    EXPECT_TRUE(app->status().endsWith(appStrings().sudokuWrongCount(1))) << app->status().toStdString();
    ASSERT_TRUE(waitUntil([&] { return (*saved())["mistakes"] == 1; }));

    // Erase, then a note on another cell, then the right digit.
    QTest::mouseClick(app->eraseKey(), Qt::LeftButton);
    EXPECT_EQ(app->game()->entries()[std::size_t(blank)], 0);
    // The search starts after blank because the erase has just emptied that cell again; from 0 it
    // would be found a second time.
    const int other = firstBlank(*app->game(), blank + 1);
    QTest::mouseClick(app->notesKey(), Qt::LeftButton);
    EXPECT_TRUE(app->game()->notesMode());
    clickCell(*app, other);
    QTest::mouseClick(app->digitKey(3), Qt::LeftButton);
    ASSERT_EQ(app->game()->notes().count(other), 1u);
    // Checked before the answer is placed: should the answer be 3 and the two cells see each
    // other, placing it takes this note away again.
    ASSERT_TRUE(waitUntil([&] { return (*saved())["notes"].contains(std::to_string(other)); }));
    QTest::mouseClick(app->notesKey(), Qt::LeftButton);
    clickCell(*app, blank);
    QTest::mouseClick(app->digitKey(answer), Qt::LeftButton);
    EXPECT_EQ(app->game()->mistakes(), 1) << "erasing never lowers the count";
    ASSERT_TRUE(waitUntil([&] { return (*saved())["entries"][blank] == answer; }));
    // Saves still under way must land before the puts are counted, or one of them would pass for a
    // save made by the clock.
    tests::FakeClock::settle();

    // The clock: a save at 20 s, none between.
    const std::size_t puts = putCount();
    // The test has not moved the clock until now, so 19 seconds stop one short of the first save
    // and the single second after them sets it off.
    clock.advance(19'000);
    EXPECT_EQ(app->game()->seconds(), 19);
    EXPECT_EQ(putCount(), puts);
    clock.advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return putCount() == puts + 1; }));
    EXPECT_EQ((*saved())["seconds"], 20);
    EXPECT_TRUE(app->status().contains(QStringLiteral("00:20"))) << app->status().toStdString();

    // Solved: the card, a standing clock, and keys that do nothing.
    solveWithHints(*app);
    // The wrong digit was replaced by the answer above, and the other cell holds a note but no
    // entry, so hints on the empty cells are enough to solve it.
    EXPECT_TRUE(app->game()->solved());
    ASSERT_TRUE(app->anotherButton()->isVisibleTo(app.get()));
    const int seconds = app->game()->seconds();
    clock.advance(5'000);
    EXPECT_EQ(app->game()->seconds(), seconds);
    // Had the erase got through, the cell selected last would be empty and the game no longer
    // solved.
    QTest::mouseClick(app->eraseKey(), Qt::LeftButton);
    EXPECT_TRUE(app->game()->solved());

    // "Another": an empty synced value, then the level choice.
    QTest::mouseClick(app->anotherButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app->game(); }));
    ASSERT_TRUE(waitUntil([&] { return appData[{"sudoku", "game.101"}].first.empty(); }));
    EXPECT_TRUE(app->levelButton(SudokuLevel::easy)->isVisibleTo(app.get()));
}

TEST_F(SudokuAppTest, ASavedGameOpensWhereItWasAndClosingSavesIt)
{
    std::mt19937 random(11);
    SudokuGame game(generateSudoku(SudokuLevel::hard, random));
    const int blank = firstBlank(game);
    game.select(blank);
    game.place(game.puzzle().solution[std::size_t(blank)]);
    for (int s = 0; s < 65; ++s)
        game.tick();
    appData[{"sudoku", "game.101"}] = {game.toJson().dump(), serverNow + 10};

    open();
    ASSERT_TRUE(app->game());
    EXPECT_EQ(app->game()->entries(), game.entries());
    EXPECT_EQ(app->status(), appStrings().sudokuHard() + QStringLiteral(" · 01:05"));
    EXPECT_FALSE(app->game()->selected()) << "the selection is not kept";
    // 65 and 3 make 68 with no multiple of 20 in between, so the save awaited below comes from
    // closing the screen and not from the clock.
    clock.advance(3'000);
    app.reset();
    EXPECT_TRUE(appSwipeBackEnabled().value());
    ASSERT_TRUE(waitUntil([&] { return saved() && (*saved())["seconds"] == 68; }));

    // A save that is not exactly a game: the level choice.
    appData[{"sudoku", "game.101"}] = {R"({"level":"hard","puzzle":[1,2]})", serverNow + 20};
    // The stored text is proper JSON, but its puzzle has two cells instead of 81 and the other
    // grids are absent. It must lead to the level choice, just as having no save does.
    open();
    EXPECT_FALSE(app->game());
    EXPECT_TRUE(app->levelButton(SudokuLevel::hard)->isVisibleTo(app.get()));

    // The new-puzzle button leaves an empty value, read as no game.
    QTest::mouseClick(app->levelButton(SudokuLevel::easy), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved().has_value(); }));
    QTest::mouseClick(app->newPuzzleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app->game(); }));
    ASSERT_TRUE(waitUntil([&] { return !saved(); }));
    app.reset();
    open();
    EXPECT_FALSE(app->game());
}

// Two devices of one user against the local server.
class SudokuLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = tests::startLocalServer();
        ASSERT_TRUE(server);
    }
    void createAnna()
    {
        devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                           QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
    }
    void TearDown() override
    {
        // The screen goes first, since closing it saves through the session that is dropped
        // further down. The server is a member and is still running throughout.
        app.reset();
        appSwipeBackEnabled().setValue(true);
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The device's own preferences, folders and session; the one left
    // behind counts as having written a few seconds earlier (whole-second
    // stamps, and a tie keeps the local value).
    void useDevice(tests::TempAppFolder& device)
    {
        // Runs while prefs() still belongs to the device being left, so it must come before the
        // folders change. A stamp of 1000 becomes 995; what the next device writes within the same
        // second is then strictly newer and wins over the copy kept here.
        for (const QString& key : prefs().keys(QStringLiteral("app."))) {
            if (key.endsWith(QStringLiteral(".__ts")))
                prefs().setInt(key, *prefs().getInt(key) - 5);
        }
        // The old session ends before the folders are switched and the new one starts only after,
        // so neither mixes with the other device's files. The tests close the screen before they
        // call this, as its last save needs the old session.
        setSession(nullptr);
        setAppSupportDir(device.path());
        device.restart();
        setAppStorageRoots(device.file(QStringLiteral("docs")), device.file(QStringLiteral("tmp")));
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
    }
    void open()
    {
        app = std::make_unique<SudokuApp>();
        app->resize(420, 820);
        app->show();
        ASSERT_TRUE(waitUntil([&] { return !app->isLoading(); }));
    }
    // What the server holds now.
    static std::string serverGame()
    {
        const QString key = SudokuSave::key();
        for (const AppDataEntry& entry : await(api::queryAppData(session().api(), QStringLiteral("sudoku"))))
            if (QString::fromStdString(entry.key()) == key)
                return entry.value();
        // This text is not empty, so a wait for an empty string succeeds only once the server
        // holds a cleared save, not when the entry is missing. It is not JSON either, so it cannot
        // pass for a game.
        return "<none>";
    }

    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<SudokuApp> app;
    tests::TempAppFolder laptop;
    tests::TempAppFolder desktop;
};

TEST_F(SudokuLocalTest, AGameInProgressGoesOnOnTheOtherDeviceAndAFinishedOneStaysGone)
{
    createAnna();
    useDevice(laptop);
    open();
    ASSERT_FALSE(app->game());
    QTest::mouseClick(app->levelButton(SudokuLevel::easy), Qt::LeftButton);
    const int blank = firstBlank(*app->game());
    clickCell(*app, blank);
    QTest::mouseClick(app->hintKey(), Qt::LeftButton);
    const SudokuGrid played = app->game()->entries();
    app.reset();
    ASSERT_TRUE(waitUntil([&] {
        // With false as its last argument parse returns a discarded value instead of throwing.
        // fromJson turns that down, so the wait simply goes on while no game has arrived.
        const auto stored = SudokuGame::fromJson(nlohmann::json::parse(serverGame(), nullptr, false));
        return stored && stored->entries() == played;
    }));

    useDevice(desktop);
    open();
    ASSERT_TRUE(app->game()) << "the game goes on here";
    EXPECT_EQ(app->game()->entries(), played);
    solveWithHints(*app);
    ASSERT_TRUE(app->game()->solved());
    QTest::mouseClick(app->anotherButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app->game(); }));
    ASSERT_TRUE(waitUntil([&] { return serverGame().empty(); }));
    app.reset();

    // The laptop's own folder last held the unfinished game. The server's empty value carries the
    // later stamp and must win over that copy when the screen loads.
    useDevice(laptop);
    open();
    EXPECT_FALSE(app->game()) << "the finished game does not come back";
}

TEST_F(SudokuLocalTest, TheFirstDemoUserHasAHardSudokuUnderWayAndBestsOnEveryLeaderboard)
{
    const auto accounts = devserver::seedDemo(*server);
    ASSERT_FALSE(accounts.empty());
    // The same order as in useDevice: folders first, then a new session, then the login, here with
    // the first demo account.
    setAppSupportDir(laptop.path());
    laptop.restart();
    setAppStorageRoots(laptop.file(QStringLiteral("docs")), laptop.file(QStringLiteral("tmp")));
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    await(session().login(accounts[0].username, accounts[0].password));
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
    open();
    ASSERT_TRUE(app->game()) << "the demo's game is exactly a game";
    EXPECT_EQ(app->game()->puzzle().level, SudokuLevel::hard);
    EXPECT_EQ(app->game()->mistakes(), 1);
    EXPECT_FALSE(app->game()->solved());
    SudokuGrid copy = app->game()->puzzle().puzzle;
    // A limit of 2 is enough to tell a single solution from several.
    EXPECT_EQ(countSudokuSolutions(copy, 2), 1);
    for (const char* game : {"tetris", "arkanoid", "racer"}) {
        const auto rows =
            leaderboardRows(await(api::queryAppData(session().api(), leaderboardApp(QString::fromLatin1(game)))));
        EXPECT_GE(rows.size(), 2u) << game;
    }
}

}  // namespace
}  // namespace kestu
