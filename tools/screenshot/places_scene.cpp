// The place picker over a window: on the demo's own tiles with a chosen
// place, and offline with the neutral grid, a tapped point and the search
// unavailable. No scene reaches outside this machine.
#include <cmath>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include "app/core/async.h"
#include "app/places/place_picker.h"
#include "app/widgets/inset_field.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

using namespace kestu::places;

// Tiles around a point, drawn as the local server draws them, put straight
// into memory; the tile server itself is an address that is never asked.
void placesSceneTiles(GeoPoint center, int z, int spanX, int spanY)
{
    // One source serves a whole scene: the first call makes and installs it, and later calls add
    // their tiles to it. At the scene's end it is uninstalled before it is deleted, so the
    // installed pointer never refers to a deleted source, and the variable is cleared so that the
    // next scene makes a new one.
    static TileSource* source = nullptr;
    if (!source) {
        source = new TileSource(QString());
        setTileSource(source);
        atSceneEnd([] {
            setTileSource(nullptr);
            delete source;
            source = nullptr;
        });
    }
    const QPointF world = worldOf(center);
    // The world is n tiles wide and n high at zoom z, so zoom 15 has 32768 each way. worldOf gives
    // the point as fractions of the world, and multiplying by n and dropping the rest gives the
    // tile the point lies in.
    const int n = 1 << z;
    const int cx = int(world.x() * n);
    const int cy = int(world.y() * n);
    // Rows stop at the top and bottom of the world, where the map ends, while columns go on round
    // it.
    for (int y = std::max(0, cy - spanY); y <= std::min(n - 1, cy + spanY); ++y)
        for (int x = cx - spanX; x <= cx + spanX; ++x) {
            // The remainder of a negative number is negative in C++, hence the second step: with n
            // = 8, column -1 becomes -1 + 8 = 7 and column 8 becomes 0.
            const int wrapped = ((x % n) + n) % n;
            source->insert({z, wrapped, y}, QImage::fromData(devserver::placeTilePng(z, wrapped, y), "PNG"));
        }
}

void placesSceneOffline()
{
    // Nothing here answers: plain http away from loopback is never used.
    PlacesConfig::setTileTemplate(QStringLiteral("http://192.0.2.1/{z}/{x}/{y}.png"));
    PlacesConfig::setSearchEndpoint(QUrl(QStringLiteral("http://192.0.2.1/api/")));
    // The reset also takes back the search endpoint that the results state sets later on.
    atSceneEnd([] { PlacesConfig::reset(); });
}

// The task stays suspended while the picker is open, and the picked place is dropped. Callers look
// for the picker right after this returns, with no event loop in between, so it must already exist
// by then. The arguments are parameters and not captures so that they live in the coroutine's
// frame.
void placesSceneOpen(QWidget* board, std::optional<PostPlace> initial)
{
    runLogged(
        [](QWidget* board, std::optional<PostPlace> initial) -> QCoro::Task<void> {
            auto picking = pickPlace(board, initial);
            co_await std::move(picking);
        }(board, std::move(initial)),
        QStringLiteral("scene"));
}

// Null when the board holds no picker; both callers check for that before using it.
PlacePicker* placesScenePicker(QWidget* board)
{
    return board->findChild<PlacePicker*>();
}

}  // namespace

KESTU_SCENE(QStringLiteral("place-picker"),
            {.description = QStringLiteral("the place picker on the demo tiles with Red Square chosen; "
                                           "state results=1 shows a search's results"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions&) -> QWidget* {
                 placesSceneOffline();
                 // Four tiles to each side and three above and below make 9 by 7, or 63 tiles. The
                 // centre is the chosen place's own point, so the picker opens where tiles exist.
                 placesSceneTiles({55.7539, 37.6208}, 15, 4, 3);
                 return new Board;
             },
             .prepare =
                 [](QWidget* board, const SceneOptions& options) {
                     placesSceneOpen(board, makePlace(QStringLiteral("Red Square"), 55.7539, 37.6208));
                     if (options.state.value(QStringLiteral("results")) == QLatin1String("1")) {
                         PlacePicker* picker = placesScenePicker(board);
                         if (!picker)
                             return;
                         // The local server's geocoder, in this process.
                         auto* server = new devserver::Server(devserver::Options::inMemory());
                         // Registered before the start, so that the server is deleted even when it
                         // fails to start and the function returns early.
                         atSceneEnd([server] { delete server; });
                         if (!server->start())
                             return;
                         // The port is known only once the server runs. This replaces the endpoint
                         // that never answers, and has to happen before the search is sent.
                         PlacesConfig::setSearchEndpoint(
                             QUrl(QStringLiteral("http://127.0.0.1:%1/geocoder/api").arg(server->port())));
                         picker->searchField()->setText(QStringLiteral("Moscow"));
                         picker->search();
                         // The server and the picker share this process, so events must keep
                         // running for the request to be answered. The timer looks every 20 ms
                         // whether the search is over, and the single shot ends the wait after 3
                         // seconds at the latest, leaving the picker as it then is.
                         QEventLoop loop;
                         QTimer poll;
                         QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                             if (!picker->isSearching())
                                 loop.quit();
                         });
                         poll.start(20);
                         QTimer::singleShot(3000, &loop, &QEventLoop::quit);
                         loop.exec();
                     }
                 }});

KESTU_SCENE(QStringLiteral("place-picker-offline"),
            {.description = QStringLiteral("the place picker offline: grid, a tapped point, search unavailable"),
             .defaultSize = QSize(420, 860),
             .build = [](const SceneOptions&) -> QWidget* {
                 // No tiles are put into memory here, unlike in the scene above, so the map has
                 // only its grid to show.
                 placesSceneOffline();
                 return new Board;
             },
             .prepare =
                 [](QWidget* board, const SceneOptions&) {
                     placesSceneOpen(board, std::nullopt);
                     if (PlacePicker* picker = placesScenePicker(board)) {
                         // The map moves first. The tapped point is only 0.02 and 0.03 degrees
                         // from the new centre, so at zoom 6 it falls close to the middle.
                         picker->map()->moveTo({46.5, 8.1}, 6);
                         picker->resolvePoint({46.52, 8.13});
                         picker->searchField()->setText(QStringLiteral("Paris"));
                         picker->search();
                     }
                 }});

}  // namespace kestu::screenshot
