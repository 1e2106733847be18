// The Player over the demo world, whose first account keeps the demo's
// tracks and owns two albums: its tracks and its albums tab, and one album
// open in its sheet.
#include <QtWidgets/QVBoxLayout>

#include "app/apps/player/player_app.h"
#include "app/music/album_file.h"
#include "app/music/album_screen.h"
#include "app/music/music_library.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QWidget* buildPlayer(const SceneOptions&)
{
    demoWorld();
    MusicLibrary::reset();
    atSceneEnd([] { MusicLibrary::reset(); });
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PlayerApp(board));
    return board;
}

void preparePlayer(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<PlayerApp*>();
    if (!app)
        return;
    sceneSpin([app] { return app->albums().has_value() && MusicLibrary::instance().loaded(); });
    if (options.state.contains(QLatin1String("albums")))
        app->setTab(1);
    // Thumbnails and covers come through the media cache.
    sceneWait(1500);
    scenePicturesSettle(board);
}

QWidget* buildAlbumSheet(const SceneOptions&)
{
    DemoWorld& world = demoWorld();
    // The first account's album with a cover and credits.
    const std::int64_t id = std::int64_t(world.value(QStringLiteral(
        "SELECT id FROM albums WHERE credits <> '' AND cover_id <> 0 ORDER BY id LIMIT 1")));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    AlbumCardData summary;
    summary.id = id;
    summary.title = QStringLiteral("Tidal songs");
    column->addWidget(new AlbumView(id, summary, board));
    return board;
}

void prepareAlbumSheet(QWidget* board, const SceneOptions&)
{
    auto* view = board->findChild<AlbumView*>();
    if (!view)
        return;
    sceneSpin([view] { return view->album().has_value() || view->missing(); });
    sceneWait(1500);
    scenePicturesSettle(board);
}

}  // namespace

KESTU_SCENE(QStringLiteral("player-app"), {QStringLiteral("The Player over the demo world (--state tracks|albums)"),
                                           QSize(420, 860), buildPlayer, preparePlayer});
KESTU_SCENE(QStringLiteral("album-screen"), {QStringLiteral("A demo album open in its sheet"), QSize(420, 860),
                                             buildAlbumSheet, prepareAlbumSheet});

}  // namespace kestu::screenshot
