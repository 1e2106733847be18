// The games: the kit (headers, the game-over card, the leaderboard in each
// state), Tetris, Arkanoid, Racer and the sudoku over the demo world. Their
// timers stand still, so a scene is drawn at one moment of its game.
#include <map>

#include <QtWidgets/QVBoxLayout>

#include "app/storage/app_storage.h"
#include "app/apps/games/arkanoid.h"
#include "app/apps/games/game_kit.h"
#include "app/apps/games/racer.h"
#include "app/apps/games/sudoku_app.h"
#include "app/apps/games/tetris.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Timers scheduled while it is in use never fire.
class GamesStillClock final : public Clock {
public:
    // Time stands at one value, so the time elapsed between two reads of this clock is zero.
    std::int64_t nowMs() const override { return 1'760'000'000'000; }
    TimerId schedule(std::int64_t, std::function<void()> fire) override
    {
        // The count goes up before it is used: the first timer gets 1, the second 2, and 0 never
        // names a timer. The callback is kept unrun, with whatever it captured, until cancel()
        // erases it.
        _held.emplace(++_last, std::move(fire));
        return _last;
    }
    // An id that isn't held is passed over, so cancelling twice or cancelling 0 does nothing.
    void cancel(TimerId id) override { _held.erase(id); }

private:
    TimerId _last = 0;
    std::map<TimerId, std::function<void()>> _held;
};

// Call this before the app's widget is made, so that timers scheduled in its constructor land in
// the still clock too.
void holdGameTimers()
{
    // Static because setClock() gets a bare pointer that stays in use after this function returns.
    // The one object serves later scenes as well, and its ids go on counting from scene to scene.
    static GamesStillClock still;
    setClock(&still);
    // Without this the still clock would stay in place for the next scene.
    atSceneEnd([] { setClock(nullptr); });
}

// The games' scores go to the scene's own folder, and every drawing of a
// scene starts with no best, so its finished game is always a new best.
void gamesSceneStorage(const char* game = nullptr)
{
    const QString root = sceneMediaFolder().path();
    setAppStorageRoots(root + QStringLiteral("/docs"), root + QStringLiteral("/tmp"));
    atSceneEnd([] { setAppStorageRoots({}, {}); });
    // The kit and the sudoku pass no name, so nothing is removed for them; the kit writes its own
    // best into the frame.
    if (game) {
        // For "tetris" the keys are "app.tetris.best" and "app.tetris.best.__ts". Both are
        // removed, and before the app is built.
        const QString key = QStringLiteral("app.") + QLatin1String(game) + QStringLiteral(".best");
        prefs().remove(key);
        prefs().remove(key + QStringLiteral(".__ts"));
    }
}

// Only the keys of the options' state are looked at, not their values. The order of `names`
// decides: with {"playing", "over"} and both keys given the answer is "playing", and so it is when
// neither is given. The list must not be empty, as its first name is the fallback.
QString gamesSceneState(const SceneOptions& options, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (options.state.contains(QLatin1String(name)))
            return QLatin1String(name);
    return QLatin1String(*names.begin());
}

// The layout makes the app a child of the board. The board then owns it, and the prepare functions
// can find it with findChild().
Board* gamesBoard(QWidget* app)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(app);
    return board;
}

// Pieces in a fixed order, round and round.
std::function<int()> tetrisSceneDraws()
{
    // The position is shared, because a std::function may be copied: all copies go on along one
    // sequence instead of each starting again.
    auto at = std::make_shared<int>(0);
    return [at] {
        static constexpr int order[] = {2, 0, 5, 1, 6, 3, 4, 0, 1, 2, 6, 5};
        // The first calls give 2, 0, 5, and the thirteenth gives 2 again. The 12 must stay equal
        // to the length of the array.
        return order[(*at)++ % 12];
    };
}

// --- the kit ---

QWidget* buildGameKit(const SceneOptions& options)
{
    gamesSceneStorage();
    holdGameTimers();
    const QString state = gamesSceneState(options, {"header", "over", "loading", "unavailable", "empty", "list"});
    // The well is made by itself because two widgets need it: the scaffold and, in the "over"
    // state, the card.
    auto* well = new QWidget;
    auto* scaffold = new GameScaffold(
        {QStringLiteral("tetris"),
         [] { return appStrings().appTetrisName(); },
         well,
         {new GameButton(Icons::keyboardArrowLeft, [] {}), new GameButton(Icons::rotateRight, [] {}),
          new GameButton(Icons::arrowDownward, [] {}), new GameButton(Icons::keyboardArrowRight, [] {})},
         [] {}});
    // No game runs behind this frame, so score, best and subtitle are set by hand.
    scaffold->setScore(4820);
    scaffold->setBest(12960);
    scaffold->setSubtitle([] { return appStrings().gameLevelLines(4, 31); });
    if (state == QLatin1String("over")) {
        auto* card = new GameOverCard(
            {}, 4820, true, [] {}, well);
        card->setObjectName(QStringLiteral("gameOverCard"));
    }
    return gamesBoard(scaffold);
}

void prepareGameKit(QWidget* board, const SceneOptions& options)
{
    // The same list as in buildGameKit(). If the two differed, one state could be built and
    // another prepared.
    const QString state = gamesSceneState(options, {"header", "over", "loading", "unavailable", "empty", "list"});
    auto* scaffold = board->findChild<GameScaffold*>();
    // These two are complete once built. The other four states open the leaderboard over the
    // frame.
    if (state == QLatin1String("header") || state == QLatin1String("over"))
        return;
    LeaderboardSheet* sheet = showLeaderboard(scaffold, QStringLiteral("tetris"));
    sceneWait(50);
    if (state == QLatin1String("loading")) {
        sheet->showLoading();
    } else if (state == QLatin1String("unavailable")) {
        // No value stands for a missing answer, which is different from an answer with no entries.
        sheet->showAnswer(std::nullopt);
    } else {
        std::vector<AppDataEntry> entries;
        auto entry = [&](const char* name, QByteArray value) {
            AppDataEntry e;
            e.set_app("leaderboard:tetris");
            e.set_key(name);
            e.set_value(value.toStdString());
            entries.push_back(e);
        };
        // This value is not made by leaderboardValue(). In the "empty" state it is the only entry,
        // so the list looks empty only if the sheet leaves such a value out.
        entry("too long", QByteArray("12345"));
        if (state == QLatin1String("list")) {
            // The names try the row's layout: a very long one, a short one and one with a line
            // break.
            entry("Mira Solberg", leaderboardValue(18450));
            entry("Tom Halvorsen, who plays on the ferry every morning and evening", leaderboardValue(12960));
            entry("Anna", leaderboardValue(9100));
            entry("Line one\nline two", leaderboardValue(256));
            entry("Kai", leaderboardValue(7));
        }
        sheet->showAnswer(std::move(entries));
    }
    sceneWait(50);
}

// --- Tetris ---

QWidget* buildTetris(const SceneOptions&)
{
    gamesSceneStorage("tetris");
    holdGameTimers();
    return gamesBoard(new TetrisApp(tetrisSceneDraws()));
}

void prepareTetris(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<TetrisApp*>();
    const QString state = gamesSceneState(options, {"playing", "over"});
    TetrisGame& game = app->game();
    // Nothing is shifted here, so the pieces pile up where they appear until the game ends. The
    // limit of 60 keeps the loop finite.
    if (state == QLatin1String("over")) {
        for (int drop = 0; drop < 60 && !game.over(); ++drop)
            game.hardDrop();
    } else {
        // One number for each piece: -4 is four moves of -1 and then a hard drop, 0 drops the
        // piece where it appears.
        const int shifts[] = {-4, 2, 0, -2, 4, -1, 3};
        for (const int shift : shifts) {
            for (int i = 0; i < std::abs(shift); ++i)
                game.move(shift > 0 ? 1 : -1);
            game.hardDrop();
        }
        // The piece after those seven is turned and let down only six steps, so it is drawn still
        // falling.
        game.rotate();
        for (int i = 0; i < 6; ++i)
            game.drop();
    }
    // The game was changed behind the app's back and its timers stand still, so the app has to be
    // told to catch up.
    app->refresh();
    // A game still running passes at once; a finished one waits for its card.
    sceneSpin([app, &game] { return !game.over() || app->overCard(); }, 2000);
    sceneWait(100);
    app->refresh();
}

// --- Arkanoid ---

QWidget* buildArkanoid(const SceneOptions&)
{
    gamesSceneStorage("arkanoid");
    holdGameTimers();
    // The app's source of chance always gives 0.62, so it plays out alike on each drawing.
    return gamesBoard(new ArkanoidApp([] { return 0.62; }));
}

void prepareArkanoid(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<ArkanoidApp*>();
    const QString state = gamesSceneState(options, {"parked", "level3", "over"});
    ArkanoidGame& game = app->game();
    // The steps below use the field's size, so they have to wait for the layout. "parked" needs no
    // step of its own.
    sceneSpin([&game] { return !game.size().isEmpty(); }, 2000);
    if (state == QLatin1String("level3")) {
        game.setLevel(3);
        game.buildLevel();
        game.park();
        game.launch();
        // 150 frames of 0.016 s are 2.4 s of play. The bat is moved after the ball before each
        // frame, to keep the ball in play.
        for (int frame = 0; frame < 150; ++frame) {
            game.moveBat(game.ball().x() + 20);
            game.frame(0.016);
        }
    } else if (state == QLatin1String("over")) {
        for (int ball = 0; ball < 3; ++ball) {
            // The ball is put 2 below the lower edge and sent further down: at 200 a second, 0.05
            // s adds 10. Each round sets it anew, so each one loses a ball.
            game.setBall({game.size().width() / 3, game.size().height() + 2}, {0, 200});
            game.frame(0.05);
        }
    }
    app->refresh();
    sceneWait(100);
    app->refresh();
}

// --- Racer ---

QWidget* buildRacer(const SceneOptions&)
{
    gamesSceneStorage("racer");
    holdGameTimers();
    return gamesBoard(new RacerApp(92));
}

void prepareRacer(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<RacerApp*>();
    const QString state = gamesSceneState(options, {"lane", "crashed"});
    RacerGame& game = app->game();
    // The height is read right after this and places the obstacles, so it must not be zero.
    sceneSpin([&game] { return !game.size().isEmpty(); }, 2000);
    const double h = game.size().height();
    game.setPoints(640);
    // Lane, distance from the top, colour. In a field 700 high the outer two stand at 84 and the
    // middle one at 315.
    game.setObstacles({{0, h * 0.12, 0xFF5A79DE}, {2, h * 0.12, 0xFFE09A4B}, {1, h * 0.45, 0xFF63C96A}});
    if (state == QLatin1String("crashed")) {
        // This replaces the obstacles set above. One now stands in lane 1 near the lower edge, in
        // the way of a car that hasn't been steered, and a single frame brings the crash.
        game.setObstacles({{1, h - 110, 0xFFE0655F}, {0, h * 0.3, 0xFFB363D8}});
        game.frame(0.016);
    } else {
        game.steer(-1);
        game.frame(0.016);
        game.frame(0.016);
    }
    app->refresh();
    sceneWait(100);
    app->refresh();
}

// --- the sudoku ---

QWidget* buildSudoku(const SceneOptions&)
{
    gamesSceneStorage();
    // Called before the clock is replaced, so the demo world is set up without the still clock.
    demoWorld();
    holdGameTimers();
    return gamesBoard(new SudokuApp);
}

void prepareSudoku(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<SudokuApp*>();
    const QString state = gamesSceneState(options, {"playing", "choice", "solved"});
    sceneSpin([app] { return !app->isLoading(); });
    if (state == QLatin1String("choice")) {
        // dropGame() is a task, so the choice shows only once game() has become null.
        runLogged(app->dropGame(), QStringLiteral("scene: sudoku"));
        sceneSpin([app] { return !app->game(); });
    } else if (state == QLatin1String("solved")) {
        if (app->game()) {
            for (int cell = 0; cell < 81; ++cell) {
                // Cells that already hold the right digit are skipped. The hint goes to the
                // selected cell, so select() must come first.
                if (app->game()->entries()[std::size_t(cell)] != app->game()->puzzle().solution[std::size_t(cell)]) {
                    app->select(cell);
                    app->hint();
                }
            }
        }
    } else if (app->game()) {
        // The demo's game: a digit of the player selected, so its peers and
        // its equals show.
        app->select(4);
    }
    sceneWait(100);
}

}  // namespace

// The state names in this text are typed by hand: a new one also belongs in the lists of the build
// and prepare functions.
KESTU_SCENE(QStringLiteral("game-kit"),
            {QStringLiteral("The games' frame (--state header|over|loading|unavailable|empty|list)"), QSize(420, 760),
             buildGameKit, prepareGameKit});
KESTU_SCENE(QStringLiteral("tetris"),
            {QStringLiteral("Tetris (--state playing|over)"), QSize(420, 800), buildTetris, prepareTetris});
KESTU_SCENE(QStringLiteral("arkanoid"),
            {QStringLiteral("Arkanoid (--state parked|level3|over)"), QSize(420, 800), buildArkanoid, prepareArkanoid});
KESTU_SCENE(QStringLiteral("racer"),
            {QStringLiteral("Racer (--state lane|crashed)"), QSize(420, 800), buildRacer, prepareRacer});
KESTU_SCENE(QStringLiteral("sudoku"), {QStringLiteral("The sudoku over the demo world (--state playing|choice|solved)"),
                                       QSize(420, 800), buildSudoku, prepareSudoku});

}  // namespace kestu::screenshot
