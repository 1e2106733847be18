// The games' shared ground: the sudoku generator (seeded, and as the game
// calls it), best scores and their leaderboard entries against the fake
// server's app-data store, and the leaderboards of the local server.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/apps/games/best_score.h"
#include "app/apps/games/sudoku_game.h"
#include "app/apps/games/sudoku_generator.h"
#include "app/net/api_accounts.h"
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

// Every row, column and box of a full grid holds each digit once.
bool isCompleteAndValid(const SudokuGrid& grid)
{
    // A set drops repeats, so nine inserts give exactly 1 to 9 only when the unit holds nine
    // different digits. A blank, a repeat or a 10 all leave it unequal.
    for (int unit = 0; unit < 9; ++unit) {
        std::set<int> row, column, box;
        for (int k = 0; k < 9; ++k) {
            row.insert(grid[std::size_t(unit * 9 + k)]);
            column.insert(grid[std::size_t(k * 9 + unit)]);
            // The first two terms give the box's top left cell, the last two walk through it. Unit
            // 4 with k 5: 27 + 3 = 30 (row 3, column 3), and 9 + 2 more make 41 (row 4, column 5).
            box.insert(grid[std::size_t((unit / 3) * 27 + (unit % 3) * 3 + (k / 3) * 9 + k % 3)]);
        }
        for (const auto* digits : {&row, &column, &box})
            if (*digits != std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9})
                return false;
    }
    return true;
}

TEST(SudokuGenerator, CandidatesAndTheSolutionCounter)
{
    const SudokuGrid empty{};
    EXPECT_EQ(sudokuCandidates(empty, 0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::mt19937 random(7);
    const SudokuGrid full = fullSudokuGrid(random);
    ASSERT_TRUE(isCompleteAndValid(full));
    // A filled cell's own digit counts as taken, because the cell lies in its own row, column and
    // box.
    for (int i = 0; i < 81; ++i) {
        const auto candidates = sudokuCandidates(full, i);
        EXPECT_EQ(std::count(candidates.begin(), candidates.end(), full[std::size_t(i)]), 0) << i;
    }

    struct Case {
        const char* name;
        SudokuGrid grid;
        // Counting stops here. Two is enough to tell one solution from several, while an empty
        // grid has far too many to count them all.
        int limit;
        int count;
    };
    // A full grid less one digit: the eight others in the row leave just the removed digit for
    // cell 0, so one solution is expected.
    SudokuGrid stuck = full;
    // Cell 0 emptied and its row given its digit elsewhere: no candidate,
    // though the rest of the grid is fine.
    stuck[0] = 0;
    // These nine digits do not clash with each other. The grid has no solution because cell 0 sees
    // 1 to 8 along its row and 9 down its column.
    SudokuGrid blocked{};
    for (int d = 1; d <= 8; ++d)
        blocked[std::size_t(d)] = std::uint8_t(d);  // row 0 holds 1..8
    blocked[9 * 4] = 9;                             // column 0 holds 9
    const Case cases[] = {
        {"a complete valid grid", full, 2, 1},
        {"one cell emptied", stuck, 2, 1},
        {"an empty cell with no candidate", blocked, 2, 0},
        {"an empty grid, cut off at 2", empty, 2, 2},
        {"an empty grid, cut off at 5", empty, 5, 5},
    };
    // Each case hands over a copy and compares it with the original afterwards: whatever the
    // search fills in must be out again when it returns, also when it stops early at the limit.
    for (const Case& c : cases) {
        SudokuGrid grid = c.grid;
        EXPECT_EQ(countSudokuSolutions(grid, c.limit), c.count) << c.name;
        EXPECT_EQ(grid, c.grid) << c.name << ": the grid was changed";
    }
}

TEST(SudokuGenerator, EveryPuzzleHasOneSolutionSymmetricBlanksAndAtLeastItsLevelsClues)
{
    for (const SudokuLevel level : {SudokuLevel::easy, SudokuLevel::medium, SudokuLevel::hard, SudokuLevel::expert}) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::mt19937 random(seed);
            const SudokuPuzzle made = generateSudoku(level, random);
            EXPECT_EQ(made.level, level);
            ASSERT_TRUE(isCompleteAndValid(made.solution)) << seed;
            int clues = 0;
            for (int i = 0; i < 81; ++i) {
                const int given = made.puzzle[std::size_t(i)];
                if (given != 0) {
                    ++clues;
                    EXPECT_EQ(given, made.solution[std::size_t(i)]) << "cell " << i;
                }
                // Cells i and 80 - i swap places when the grid is turned by half: 0 with 80, 10
                // (row 1, column 1) with 70 (row 7, column 7). Cell 40 in the centre is its own
                // partner.
                EXPECT_EQ(given == 0, made.puzzle[std::size_t(80 - i)] == 0) << "cell " << i << " and its partner";
            }
            // The target is a floor, not an exact count: a puzzle may keep more clues than its
            // level asks for.
            EXPECT_GE(clues, sudokuTargetClues(level)) << seed;
            // One solution: `solution` solves it, so it is that one.
            SudokuGrid copy = made.puzzle;
            EXPECT_EQ(countSudokuSolutions(copy, 2), 1) << seed;
        }
    }
    // Without a seed, two calls differ.
    EXPECT_NE(generateSudoku(SudokuLevel::easy).solution, generateSudoku(SudokuLevel::easy).solution);
}

TEST(Leaderboard, EntriesAreFourBytesBigEndianAndRowsKeepTheServersOrder)
{
    struct Case {
        qint64 score;
        QByteArray bytes;
    };
    // 256 shows the byte order: little endian would give 00010000. Three times 4294967296 has only
    // zeros in its low 32 bits, so plain truncation would give 00000000 instead of ffffffff.
    // Likewise -5 must become 0 and not wrap round to fffffffb, a huge score.
    const Case cases[] = {
        {256, QByteArray::fromHex("00000100")},          {7, QByteArray::fromHex("00000007")},
        {4294967295LL, QByteArray::fromHex("ffffffff")}, {4294967296LL * 3, QByteArray::fromHex("ffffffff")},
        {-5, QByteArray::fromHex("00000000")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leaderboardValue(c.score).toHex(), c.bytes.toHex()) << c.score;

    auto entry = [](const char* name, const QByteArray& value) {
        AppDataEntry e;
        e.set_key(name);
        e.set_value(value.toStdString());
        return e;
    };
    // The values of three and five bytes are dropped without using up a position: Bo comes third
    // in the list and is still number 2.
    const auto rows = leaderboardRows({entry("Ann", QByteArray::fromHex("00000100")), entry("bad", "xyz"),
                                       entry("Bo", QByteArray::fromHex("00000007")), entry("long", "12345")});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].position, 1);
    EXPECT_EQ(rows[0].name, QStringLiteral("Ann"));
    EXPECT_EQ(rows[0].score, 256u);
    EXPECT_EQ(rows[1].position, 2);
    EXPECT_EQ(rows[1].score, 7u);
    EXPECT_TRUE(leaderboardRows({entry("a", "1"), entry("b", "12")}).empty());

    // The whole text must be a number: 12x gives 0, not 12. Missing, empty and unreadable bests
    // all come out as 0.
    EXPECT_EQ(parseBestScore(QStringLiteral("120")), 120);
    EXPECT_EQ(parseBestScore(QStringLiteral("12x")), 0);
    EXPECT_EQ(parseBestScore(QStringLiteral("")), 0);
    EXPECT_EQ(parseBestScore(std::nullopt), 0);
}

// A seeded puzzle and one of its blank cells, with a wrong digit for it.
struct Board {
    SudokuPuzzle puzzle;
    int blank = -1;
    int wrong = 0;
    Board()
    {
        std::mt19937 random(3);
        puzzle = generateSudoku(SudokuLevel::hard, random);
        for (int i = 0; i < 81 && blank < 0; ++i)
            if (puzzle.puzzle[std::size_t(i)] == 0)
                blank = i;
        // Moves on to the next digit, with 9 going round to 1: 5 gives 6, 9 gives 1. The result
        // stays within 1 to 9 and never equals the solution's digit.
        wrong = puzzle.solution[std::size_t(blank)] % 9 + 1;
    }
    int given() const
    {
        for (int i = 0; i < 81; ++i)
            if (puzzle.puzzle[std::size_t(i)] != 0)
                return i;
        return -1;
    }
};

TEST(SudokuGame, PlacingNotesHintsAndTheCompletionTest)
{
    const Board b;
    SudokuGame game(b.puzzle);
    EXPECT_FALSE(game.place(5)) << "nothing selected";
    game.select(b.given());
    // A refused digit is not judged either: the count checked below reaches 2 from the two wrong
    // digits on the blank cell alone.
    EXPECT_FALSE(game.place(b.wrong)) << "a given does not change";
    EXPECT_FALSE(game.hint()) << "a hint on a given does nothing";

    game.select(b.blank);
    EXPECT_TRUE(game.place(b.wrong));
    EXPECT_TRUE(game.place(b.wrong));
    EXPECT_EQ(game.mistakes(), 2) << "the same wrong digit counts again";
    EXPECT_TRUE(game.place(0));
    EXPECT_EQ(game.mistakes(), 2) << "erasing never lowers the count";

    // Notes: toggled in notes mode, also on a cell with an entry; placing
    // a digit takes it from the notes of every cell that sees it.
    int peer = -1;
    for (int i = 0; i < 81 && peer < 0; ++i)
        if (i != b.blank && !game.isGiven(i) && SudokuGame::sees(i, b.blank))
            peer = i;
    ASSERT_GE(peer, 0);
    const int digit = b.puzzle.solution[std::size_t(b.blank)];
    game.setNotesMode(true);
    game.select(peer);
    game.place(digit);
    // A second note unlike the first: 9, or 8 when the digit is itself 9. Without it the peer's
    // set would end up empty, and the last size check could not show that other notes stay.
    game.place(digit == 9 ? 8 : 9);
    game.select(b.blank);
    game.place(3);
    game.place(3);  // toggled off again: the set stays, empty
    // An empty set and a missing key are different states: toggling off keeps the key, placing a
    // digit removes it. The count is asserted first because at() throws on a missing key.
    ASSERT_EQ(game.notes().count(b.blank), 1u);
    EXPECT_TRUE(game.notes().at(b.blank).empty());
    game.setNotesMode(false);
    EXPECT_TRUE(game.place(digit));
    EXPECT_EQ(game.notes().count(b.blank), 0u) << "placing removes the cell's own notes";
    ASSERT_EQ(game.notes().count(peer), 1u);
    EXPECT_EQ(std::count(game.notes().at(peer).begin(), game.notes().at(peer).end(), digit), 0);
    EXPECT_EQ(game.notes().at(peer).size(), 1u);

    // A full board with one wrong digit is not solved; a hint mends it.
    SudokuGame full(b.puzzle);
    // Givens need no skipping: place refuses them and they keep their clue. Afterwards the blank
    // cell is the single wrong one.
    for (int i = 0; i < 81; ++i) {
        full.select(i);
        full.place(i == b.blank ? b.wrong : b.puzzle.solution[std::size_t(i)]);
    }
    EXPECT_EQ(std::count(full.entries().begin(), full.entries().end(), 0), 0);
    EXPECT_FALSE(full.solved());
    // tick adds a second and reports whether a save is due, so the first 19 calls return false and
    // the 20th true.
    for (int s = 1; s <= 20; ++s)
        EXPECT_EQ(full.tick(), s == 20) << "a save is due every 20 seconds";
    // The cell holds the wrong digit at this point, so the hint has to overwrite an entry and not
    // just fill a gap.
    full.select(b.blank);
    EXPECT_TRUE(full.hint());
    EXPECT_TRUE(full.solved());
    const int seconds = full.seconds();
    EXPECT_FALSE(full.tick());
    EXPECT_EQ(full.seconds(), seconds) << "the clock stands once solved";
    EXPECT_FALSE(full.place(0));
    EXPECT_FALSE(full.hint());
    full.select(3);
    EXPECT_EQ(full.selected(), 3) << "cells can still be selected";

    // 425 is 7 times 60 plus 5. Minutes do not turn into hours: 7500 seconds read 125:00.
    EXPECT_EQ(sudokuTime(425), QStringLiteral("07:05"));
    EXPECT_EQ(sudokuTime(125 * 60), QStringLiteral("125:00"));
}

TEST(SudokuGame, ASaveReadsBackAndAnythingThatIsNotExactlyAGameIsDropped)
{
    const Board b;
    SudokuGame game(b.puzzle);
    game.select(b.blank);
    game.place(b.wrong);
    game.setNotesMode(true);
    game.select((b.blank + 40) % 81);
    game.place(4);
    game.place(2);
    // ordered_json keeps its keys in the order they were added, whereas plain json sorts them by
    // name, so the key order can be checked on this value but not on the parsed copies.
    const nlohmann::ordered_json saved = game.toJson();
    std::vector<std::string> keys;
    for (const auto& item : saved.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"level", "puzzle", "solution", "entries", "notes", "seconds", "mistakes"}));
    const auto back = SudokuGame::fromJson(nlohmann::json::parse(saved.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries(), game.entries());
    EXPECT_EQ(back->notes(), game.notes());
    EXPECT_EQ(back->mistakes(), 1);
    EXPECT_EQ(back->puzzle().level, SudokuLevel::hard);

    const nlohmann::json good = nlohmann::json::parse(saved.dump());
    // Each call starts from a fresh copy of a save that is accepted and changes that alone, so a
    // refusal is down to the change.
    auto with = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json value = good;
        change(value);
        return value;
    };
    const int given = b.given();
    struct Case {
        const char* name;
        nlohmann::json value;
    };
    // Checking shape and range is not enough. The changed given is still a digit from 1 to 9, and
    // an entry of 0 is fine on a blank cell, so these two are wrong only when compared with
    // another grid.
    const Case cases[] = {
        {"an unknown level", with([](auto& v) { v["level"] = "nightmare"; })},
        {"80 entries", with([](auto& v) { v["entries"].erase(v["entries"].begin()); })},
        {"a digit 10", with([](auto& v) { v["entries"][0] = 10; })},
        {"a solution digit 0", with([](auto& v) { v["solution"][5] = 0; })},
        {"a given unlike the solution",
         with([&](auto& v) { v["puzzle"][given] = v["solution"][given].template get<int>() % 9 + 1; })},
        {"an entry unlike its given", with([&](auto& v) { v["entries"][given] = 0; })},
        {"a note key 81", with([](auto& v) { v["notes"]["81"] = {1}; })},
        {"a note digit 0", with([](auto& v) { v["notes"]["3"] = {0}; })},
        {"negative seconds", with([](auto& v) { v["seconds"] = -1; })},
        {"mistakes as text", with([](auto& v) { v["mistakes"] = "2"; })},
        {"a grid of text", with([](auto& v) { v["puzzle"] = "x"; })},
        {"not an object", nlohmann::json::array()},
    };
    // A bad save must come back as an empty optional; an exception over a wrong type would fail
    // the test.
    for (const Case& c : cases)
        EXPECT_FALSE(SudokuGame::fromJson(c.value)) << c.name;
    // Absent is not the same as wrong: these two parts may be left out, while a note key of 81 or
    // negative seconds still cost the whole save.
    EXPECT_TRUE(SudokuGame::fromJson(with([](auto& v) {
        v.erase("notes");
        v["seconds"] = nullptr;
    }))) << "missing notes and null seconds are allowed";
}

class BestScoreTest : public tests::AppDataFixture {
protected:
    // The best itself is synced under the app tetris, so the leaderboard's puts are picked out by
    // their own app name. The tests index the result and rely on the order of arrival.
    std::vector<Envelope> leaderboardPuts() const
    {
        std::vector<Envelope> puts;
        for (const Envelope& put : server.received(Envelope::kAppDataPut))
            if (put.app_data_put().app() == "leaderboard:tetris")
                puts.push_back(put);
        return puts;
    }
};

TEST_F(BestScoreTest, ABestIsKeptOnlyWhenBeatenAndItsEntryGoesOutAboveZero)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    const BestScore best(QStringLiteral("tetris"));
    EXPECT_EQ(best.key(), QStringLiteral("best.101"));
    EXPECT_EQ(await(best.read()), 0);
    EXPECT_TRUE(leaderboardPuts().empty()) << "a best of 0 is never sent";

    EXPECT_TRUE(await(best.submit(300)));
    // The entry may still be on its way when submit finishes, hence the wait. 300 is 256 + 44,
    // which gives 0000012c.
    ASSERT_TRUE(waitUntil([&] { return leaderboardPuts().size() == 1; }));
    EXPECT_EQ(QByteArray::fromStdString(leaderboardPuts()[0].app_data_put().value()).toHex(), "0000012c");
    EXPECT_EQ(leaderboardPuts()[0].app_data_put().key(), "score");
    EXPECT_FALSE(await(best.submit(300))) << "an equal score is no new best";
    EXPECT_FALSE(await(best.submit(10)));

    // Another device's better best arrives with the pull and is sent on.
    appData[{"tetris", "best.101"}] = {"5000000000", serverNow + 100};
    // The later stamp makes this value newer than the local 300, so the read takes it over. It
    // needs more than 32 bits: storage keeps the full number while the leaderboard entry stops at
    // ffffffff.
    EXPECT_EQ(await(best.read()), 5'000'000'000LL);
    ASSERT_TRUE(waitUntil([&] { return leaderboardPuts().size() == 2; }));
    EXPECT_EQ(QByteArray::fromStdString(leaderboardPuts()[1].app_data_put().value()).toHex(), "ffffffff");
    EXPECT_EQ(await(AppStorage(QStringLiteral("tetris")).readString(QStringLiteral("best.101"))),
              QStringLiteral("5000000000"));

    // Not a number: counts as 0, so any score beats it.
    appData[{"tetris", "best.101"}] = {"lots", serverNow + 200};
    // The newer stamp decides, not the larger score, so the unreadable text replaces the five
    // thousand million.
    EXPECT_EQ(await(best.read()), 0);
    EXPECT_TRUE(await(best.submit(1)));
}

TEST_F(BestScoreTest, SignedOutTheBestIsKeptUnderItsBareNameAndNothingIsSent)
{
    const BestScore best(QStringLiteral("tetris"));
    EXPECT_EQ(best.key(), QStringLiteral("best"));
    EXPECT_TRUE(await(best.submit(40)));
    EXPECT_EQ(await(best.read()), 40);
    EXPECT_TRUE(leaderboardPuts().empty());
}

TEST_F(BestScoreTest, ANewPuzzleLeavesAnEmptySyncedValueSoNoPullBringsTheOldGameBack)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    const Board b;
    await(SudokuSave::save(SudokuGame(b.puzzle)));
    ASSERT_TRUE(waitUntil([&] { return appData.count({"sudoku", "game.101"}) == 1; }));
    EXPECT_TRUE(await(SudokuSave::restore()));
    await(SudokuSave::clear());
    ASSERT_TRUE(waitUntil([&] { return appData[{"sudoku", "game.101"}].first.empty(); }));
    EXPECT_FALSE(await(SudokuSave::restore()));
    // A pull of what the server holds keeps it gone here too.
    appData[{"sudoku", "game.101"}].second = serverNow + 50;
    // The later stamp makes the server's empty value the newer one, and it has to read as no game
    // after a pull just as it does locally.
    EXPECT_FALSE(await(SudokuSave::restore()));
}

TEST(LeaderboardLocal, ANewBestOnOneClientShowsOnAnotherUsersLeaderboard)
{
    tests::TempAppFolder folder;
    auto server = tests::startLocalServer();
    ASSERT_TRUE(server);
    devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                       QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
    devserver::createAccount(*server, {QStringLiteral("bert"), QStringLiteral("bert@example.com"),
                                       QStringLiteral("bert-secret"), QStringLiteral("Bert"), true});
    setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
    // Anna plays through the app-wide session and bert through a client of his own, so both are
    // signed in at once within one process.
    auto bert = tests::signedInClient(QStringLiteral("bert"), QStringLiteral("bert-secret"));
    ASSERT_TRUE(bert);
    // The 900 goes first, so finding it at the end also shows that neither of the next two puts
    // replaced it.
    api::putAppData(*bert, QStringLiteral("leaderboard:racer"), QStringLiteral("score"), leaderboardValue(900));
    // Not four bytes, or another key: refused.
    api::putAppData(*bert, QStringLiteral("leaderboard:racer"), QStringLiteral("score"), QByteArray("99999"));
    api::putAppData(*bert, QStringLiteral("leaderboard:racer"), QStringLiteral("other"), leaderboardValue(5));

    EXPECT_TRUE(await(BestScore(QStringLiteral("racer")).submit(1200)));
    std::vector<LeaderboardRow> rows;
    // Anna's entry arrives in its own time, so the query is repeated until both rows are there.
    // The vector lives outside the lambda to keep the last answer for the checks below.
    ASSERT_TRUE(waitUntil([&] {
        rows = leaderboardRows(await(api::queryAppData(*bert, QStringLiteral("leaderboard:racer"))));
        return rows.size() == 2;
    }));
    EXPECT_EQ(rows[0].name, QStringLiteral("Anna"));
    EXPECT_EQ(rows[0].score, 1200u);
    EXPECT_EQ(rows[1].name, QStringLiteral("Bert"));
    EXPECT_EQ(rows[1].score, 900u);

    // Bert's client goes while the server still runs. Storage roots, session and server
    // configuration are shared by the whole process and would carry over into the next test if
    // left set.
    bert.reset();
    setAppStorageRoots({}, {});
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu
