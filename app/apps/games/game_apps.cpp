/*
 * Ties the ids sudoku, tetris, arkanoid and racer to the functions that build their screens, so it
 * has to run before one of them is opened.
 */
#include "app/apps/games/game_apps.h"

#include "app/apps/app_registry.h"
#include "app/apps/games/arkanoid.h"
#include "app/apps/games/racer.h"
#include "app/apps/games/sudoku_app.h"
#include "app/apps/games/tetris.h"

namespace kestu {

void registerGameApps()
{
    registerAppBuilder(QStringLiteral("sudoku"), buildSudokuApp);
    registerAppBuilder(QStringLiteral("tetris"), buildTetrisApp);
    registerAppBuilder(QStringLiteral("arkanoid"), buildArkanoidApp);
    registerAppBuilder(QStringLiteral("racer"), buildRacerApp);
}

}  // namespace kestu
