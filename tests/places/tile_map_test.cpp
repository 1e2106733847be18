// The tile map over tiles a scripted server draws: loading with its fade,
// panning, flinging and zooming at the pointer, broken tiles and offline use.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/places/place_text.h"
#include "app/places/tile_map.h"
#include "app/core/browser_launch.h"
#include "app/theme/theme.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/wait.h"

namespace kestu::places {
namespace {

using tests::FakeClock;
using tests::FakeServer;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

// Each zoom level has its own colour, so a picture tells which level shows.
QColor tileColourOf(int z) { return QColor::fromHsv((z * 47) % 360, 200, 220); }

// PNG keeps colours exactly, so the decoded tile has the very colour that tileColourOf gives. The
// buffer writes into `bytes` and has to be open before the image is saved to it.
QByteArray tilePng(int z)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(tileColourOf(z));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Drives a real TileMap and TileSource against a scripted HTTP server. Time comes from a fake
// clock that the tests advance by hand, so fades, flings and retries happen at chosen moments.
class TileMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlacesConfig::reset();
        PlacesConfig::setTileTemplate(server.httpBase() + QStringLiteral("/tile?z={z}&x={x}&y={y}"));
        server.onHttp("GET", "/tile", [this](const HttpRequest& request) {
            // The request path carries its query, so "/tile?z=3&x=3&y=3" is cut after the question
            // mark to "z=3&x=3&y=3" before it is parsed.
            const QUrlQuery query(QString::fromUtf8(request.path.mid(request.path.indexOf('?') + 1)));
            const int z = query.queryItemValue(QStringLiteral("z")).toInt();
            // Looked at on every request, so a test can set `broken` at any time after SetUp and
            // change it between cases.
            if (broken)
                return broken(request);
            return HttpResponse{200, {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}}, tilePng(z)};
        });
        source = std::make_unique<TileSource>(cache.path());
        setTileSource(source.get());
    }

    void TearDown() override
    {
        // Cleared before the members go, so the global pointer does not outlast `source`.
        setTileSource(nullptr);
        PlacesConfig::reset();
    }

    // The fixed size puts the centre at pixel (320, 240), which the positions used in the tests
    // rely on.
    std::unique_ptr<TileMap> openMap(GeoPoint center = {0, 0}, double zoom = 3)
    {
        auto map = std::make_unique<TileMap>();
        map->resize(640, 480);
        map->moveTo(center, zoom);
        map->show();
        return map;
    }

    // Every tile of the level in view is in memory (or has failed).
    bool settled(const TileMap& map) const
    {
        // Painting is what makes the map ask for its tiles, so each poll paints first and then
        // looks at the count. Without the paint a new map would have nothing pending and seem
        // settled at once. paintMap is not const, hence the cast.
        QImage scratch(map.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        const_cast<TileMap&>(map).paintMap(painter);
        return source->pendingCount() == 0;
    }

    QColor pixelAt(TileMap& map, QPoint at)
    {
        QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        map.paintMap(painter);
        // The painter is ended before the image is read, so that no drawing is still under way on
        // it.
        painter.end();
        return image.pixelColor(at);
    }

    int tileRequests() const { return int(server.httpRequests("/tile").size()); }

    FakeClock clock;
    FakeServer server;
    QTemporaryDir cache;
    // Declared after `cache`, so the source is destroyed before the folder it keeps its tiles in
    // is removed.
    std::unique_ptr<TileSource> source;
    std::function<HttpResponse(const HttpRequest&)> broken;
};

bool sameColour(const QColor& a, const QColor& b)
{
    // A difference of 2 in each channel is let through, as blending may round.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

TEST_F(TileMapTest, TilesArriveFromTheServerAndFadeIn)
{
    auto map = openMap();
    const QPoint middle(200, 200);
    // This first paint does two things: it records the colour of the bare grid and it sends the
    // requests for the tiles.
    const QColor before = pixelAt(*map, middle);
    ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    EXPECT_GT(tileRequests(), 0);
    const HttpRequest first = server.httpRequests("/tile").front();
    EXPECT_EQ(first.header("user-agent"), QByteArray("Velk (app.velk.desktop)"));

    // Just arrived: still the grid underneath.
    EXPECT_TRUE(sameColour(pixelAt(*map, middle), before));
    // The fake clock stood still while the tiles were loading, so the fade starts from zero here.
    // At half time the pixel must be neither the grid nor the tile's colour; the next step brings
    // the total to one and a half fades, past its end.
    clock.advance(TileMap::kFadeMs / 2);
    const QColor half = pixelAt(*map, middle);
    EXPECT_FALSE(sameColour(half, before));
    EXPECT_FALSE(sameColour(half, tileColourOf(3)));
    clock.advance(TileMap::kFadeMs);
    EXPECT_TRUE(sameColour(pixelAt(*map, middle), tileColourOf(3)));
}

TEST_F(TileMapTest, PanningMovesTheCentreByWhatWasDragged)
{
    auto map = openMap({0, 0}, 3);
    // At zoom 3 the world is 2048 pixels wide: 256 pixels are 45 degrees.
    map->panBy({-256, 0});
    EXPECT_NEAR(map->center().longitude, 45, 1e-9);
    // From 45 degrees east, 512 pixels the other way are 90 degrees, which ends at -45.
    map->panBy({512, 0});
    EXPECT_NEAR(map->center().longitude, -45, 1e-9);

    // Panning east across the antimeridian reads past 180 without a jump.
    map->moveTo({0, 170}, 3);
    // 128 pixels are 22.5 degrees, so the centre goes from 170 to 192.5. It is kept unwrapped;
    // normalizeLongitude takes off a full turn, 192.5 - 360 = -167.5.
    map->panBy({-128, 0});
    EXPECT_NEAR(map->center().longitude, 192.5, 1e-9);
    EXPECT_NEAR(normalizeLongitude(map->center().longitude), -167.5, 1e-9);
}

TEST_F(TileMapTest, TheLatitudeStaysWithinTheMap)
{
    auto map = openMap({89, 0}, 4);
    EXPECT_LE(map->center().latitude, 85 + 1e-9);
    // Dragging the picture down moves the centre north. At zoom 4 the world is 256 × 16 = 4096
    // pixels high, so both drags go far beyond its edge and must stop at the limit.
    map->panBy({0, 100000});
    EXPECT_NEAR(map->center().latitude, 85, 1e-9);
    map->panBy({0, -200000});
    EXPECT_NEAR(map->center().latitude, -85, 1e-9);
}

TEST_F(TileMapTest, ZoomingKeepsThePointUnderThePointer)
{
    auto map = openMap({48.85, 2.29}, 10);
    // Away from the centre at (320, 240) on purpose: zooming about the centre would move the place
    // under this point.
    const QPointF at(500, 120);
    const GeoPoint under = map->pointAt(at);

    map->zoomAround(at, 12.5);
    EXPECT_DOUBLE_EQ(map->zoom(), 12.5);
    EXPECT_NEAR(map->pointAt(at).latitude, under.latitude, 1e-9);
    EXPECT_NEAR(map->pointAt(at).longitude, under.longitude, 1e-9);

    // An angle of 240 is two notches of 120, and the zoom rises by one level from 12.5 to 13.5,
    // half a level for each notch.
    QWheelEvent wheel(at, map->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(map.get(), &wheel);
    EXPECT_DOUBLE_EQ(map->zoom(), 13.5);
    EXPECT_NEAR(map->pointAt(at).longitude, under.longitude, 1e-9);

    QTest::mouseDClick(map.get(), Qt::LeftButton, {}, at.toPoint());
    // From the fractional zoom 13.5 the double click ends on a whole level.
    EXPECT_DOUBLE_EQ(map->zoom(), 15);
    EXPECT_NEAR(map->pointAt(at.toPoint()).latitude, under.latitude, 1e-6);

    // The limits hold.
    map->zoomAround(at, 40);
    EXPECT_DOUBLE_EQ(map->zoom(), 19);
    map->zoomAround(at, -3);
    EXPECT_DOUBLE_EQ(map->zoom(), 2);
}

TEST_F(TileMapTest, KeysPanAndZoom)
{
    auto map = openMap({0, 0}, 3);
    // Key events are handled by the widget that has the focus, so the map takes it first.
    map->setFocus();
    QTest::keyClick(map.get(), Qt::Key_Right);
    EXPECT_GT(map->center().longitude, 0);
    QTest::keyClick(map.get(), Qt::Key_Up);
    EXPECT_GT(map->center().latitude, 0);
    QTest::keyClick(map.get(), Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(map->zoom(), 4);
    // Two steps down from 4, one level for each key press.
    QTest::keyClick(map.get(), Qt::Key_Minus);
    QTest::keyClick(map.get(), Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(map->zoom(), 2);
}

TEST_F(TileMapTest, ADragFlingsOnAndComesToRest)
{
    auto map = openMap({0, 0}, 5);
    const QPoint start(320, 240);
    QTest::mousePress(map.get(), Qt::LeftButton, {}, start);
    for (int i = 1; i <= 6; ++i) {
        // Time has to pass between the moves for the drag to have a speed: 20 pixels in 16 ms, or
        // 1250 pixels a second. The pointer moves left, so the centre moves east and its longitude
        // grows.
        clock.advance(16);
        QTest::mouseMove(map.get(), start - QPoint(20 * i, 0));
    }
    const double afterDrag = map->center().longitude;
    // Let go at the point of the last move, 320 - 120 = 200, so the release itself adds no further
    // movement.
    QTest::mouseRelease(map.get(), Qt::LeftButton, {}, start - QPoint(120, 0));
    EXPECT_TRUE(map->isFlinging());
    clock.advance(160);
    const double gliding = map->center().longitude;
    EXPECT_GT(gliding, afterDrag);
    clock.advance(5000);
    EXPECT_FALSE(map->isFlinging());
    const double rest = map->center().longitude;
    EXPECT_GT(rest, gliding);
    clock.advance(1000);
    // Compared exactly: once at rest, the map must not creep at all as time goes on.
    EXPECT_EQ(map->center().longitude, rest);
}

TEST_F(TileMapTest, ADragThatStoppedBeforeLettingGoDoesNotFling)
{
    auto map = openMap({0, 0}, 5);
    QTest::mousePress(map.get(), Qt::LeftButton, {}, QPoint(300, 200));
    clock.advance(16);
    QTest::mouseMove(map.get(), QPoint(250, 200));
    // The pointer rests for 300 ms after its last move, so the earlier speed no longer counts when
    // the button is released.
    clock.advance(300);
    QTest::mouseRelease(map.get(), Qt::LeftButton, {}, QPoint(250, 200));
    EXPECT_FALSE(map->isFlinging());
}

TEST_F(TileMapTest, ZoomingInShowsTheCoarserTileUntilTheFinerOneArrives)
{
    auto map = openMap({0, 0}, 3);
    ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    // Lets the coarser tile finish its fade, so that its full colour can be told from a blend.
    clock.advance(TileMap::kFadeMs);
    const QPoint middle(200, 200);
    ASSERT_TRUE(sameColour(pixelAt(*map, middle), tileColourOf(3)));

    map->zoomAround(QPointF(320, 240), 4);
    // This paint asks for the level 4 tiles and runs before any reply has been handled, so the
    // level 3 picture has to fill the gap. Only after the wait and a full fade may the finer
    // colour show.
    EXPECT_TRUE(sameColour(pixelAt(*map, middle), tileColourOf(3)));
    ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    clock.advance(TileMap::kFadeMs);
    EXPECT_TRUE(sameColour(pixelAt(*map, middle), tileColourOf(4)));
}

TEST_F(TileMapTest, OversizedOrUndecodableTilesShowTheGridAndAreRetriedLater)
{
    // The first body is one byte over kMaxTileBytes, the smallest that is too large. The second is
    // small enough but cannot be decoded, and the third fails by its status.
    const struct {
        const char* why;
        HttpResponse response;
    } cases[] = {
        {"over 1 MiB", HttpResponse{200, {{"Content-Type", "image/png"}}, QByteArray(kMaxTileBytes + 1, 'x')}},
        {"not a picture", HttpResponse{200, {{"Content-Type", "image/png"}}, QByteArray("definitely not a PNG")}},
        {"a server error", HttpResponse{500, {}, "no"}},
    };
    for (const auto& c : cases) {
        // Forgets the failures of the case before; otherwise the tiles would still be waiting for
        // their retry time and the new response would not be asked for.
        source->clearMemory();
        server.clearHttpRequests();
        broken = [&](const HttpRequest&) { return c.response; };
        auto map = openMap({0, 0}, 3);
        const QColor grid = pixelAt(*map, QPoint(200, 200));
        ASSERT_TRUE(waitUntil([&] { return settled(*map); })) << c.why;
        // The tile under pixel (200, 200). The centre is at world pixel 1024, so the point is at
        // (904, 984); divided by 256 that is 3.53 and 3.84, column 3 and row 3.
        const TileKey key{3, 3, 3};
        EXPECT_EQ(source->state(key), TileSource::State::failed) << c.why;
        clock.advance(TileMap::kFadeMs);
        EXPECT_TRUE(sameColour(pixelAt(*map, QPoint(200, 200)), grid)) << c.why;

        // Not asked again at once; after a while, yes.
        const int asked = tileRequests();
        // Both numbers are checked after this repaint: the request count alone would miss a
        // request sent but not yet received by the server.
        pixelAt(*map, QPoint(200, 200));
        EXPECT_EQ(tileRequests(), asked) << c.why;
        EXPECT_EQ(source->pendingCount(), 0) << c.why;
        // Passing time does not send anything by itself; the next paint finds the retry due and
        // asks again.
        clock.advance(TileSource::kRetryMs);
        pixelAt(*map, QPoint(200, 200));
        EXPECT_GT(source->pendingCount(), 0) << c.why;
        // Lets the retries end within this case, so none of their replies arrives during the next
        // one.
        ASSERT_TRUE(waitUntil([&] { return settled(*map); })) << c.why;
    }
}

// Without tiles the map shows the skin's ground: worn while the map is open,
// a new skin shows in what the window shows at once.
TEST_F(TileMapTest, TheGroundIsPaintedAgainInANewSkin)
{
    // The skin is shared by the whole program, so the one worn before is kept here and put back at
    // the end.
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // Without a transition the new skin is in force at once, so its colour can be compared
    // directly.
    skinNotifier().setTransitionDuration(0);
    const auto wear = [](const ThemeSpec& spec) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
    };
    wear(KestuSkin::darkSpec());
    // Every tile fails, which leaves only the ground to be seen.
    broken = [](const HttpRequest&) { return HttpResponse{500, {}, "no"}; };
    auto map = openMap({0, 0}, 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map.get()));
    ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    clock.advance(TileMap::kFadeMs);
    // Grabs the window's own picture after its pending events, unlike pixelAt, which paints the
    // map anew and would show the new skin even if the window had never been repainted.
    const auto shown = [&] {
        QApplication::processEvents();
        return map->screen()->grabWindow(map->winId()).toImage().pixelColor(200, 200);
    };
    EXPECT_TRUE(sameColour(shown(), skinNotifier().value().panel));
    wear(KestuSkin::lightSpec());
    EXPECT_TRUE(sameColour(shown(), skinNotifier().value().panel)) << shown().name().toStdString();
    skinNotifier().setValue(before);
}

TEST_F(TileMapTest, OfflineTheTilesOnDiskStillShow)
{
    {
        // The inner scope destroys this map before the source it drew from is replaced.
        auto map = openMap({0, 0}, 3);
        ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    }
    server.stop();
    // A new run of the program: nothing in memory.
    source = std::make_unique<TileSource>(cache.path());
    setTileSource(source.get());
    auto map = openMap({0, 0}, 3);
    ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    EXPECT_EQ(source->state({3, 3, 3}), TileSource::State::ready);
    clock.advance(TileMap::kFadeMs);
    EXPECT_TRUE(sameColour(pixelAt(*map, QPoint(200, 200)), tileColourOf(3)));

    // A tile never fetched is the neutral grid.
    map->moveTo({0, 0}, 6);
    ASSERT_TRUE(waitUntil([&] { return settled(*map); }));
    EXPECT_EQ(source->state({6, 32, 32}), TileSource::State::failed);
}

TEST_F(TileMapTest, TheMarkerStandsOnItsPointAndTheAttributionOpensItsPage)
{
    auto map = openMap({55.7539, 37.6208}, 15);
    map->setMarker(GeoPoint{55.7539, 37.6208});
    const QPointF at = map->positionOf(*map->marker());
    EXPECT_NEAR(at.x(), 320, 1e-6);
    EXPECT_NEAR(at.y(), 240, 1e-6);
    // The pin is painted above the point in the error colour; none of it
    // hangs below the point.
    QImage image(map->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        map->paintMap(painter);
    }
    const QColor danger = skinOf(map.get()).danger;
    // Counts the pixels in the error colour within an area, both edges included; each match adds
    // one.
    const auto pinPixels = [&](QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += sameColour(image.pixelColor(x, y), danger);
        return count;
    };
    // Rows 200 to 239 lie directly above the point at y = 240 and must hold most of the pin. The
    // second area starts at row 246, a few pixels below the point.
    EXPECT_GT(pinPixels(QRect(300, 200, 40, 40)), 150);
    EXPECT_EQ(pinPixels(QRect(300, 246, 40, 30)), 0);

    std::vector<QUrl> opened;
    // Catches the address instead of starting a browser, and returns true to report it as opened.
    setBrowserLauncher([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QTest::mouseClick(map.get(), Qt::LeftButton, {}, map->attributionRect().center().toPoint());
    // The launcher refers to the local `opened`, so it is taken out before the test returns.
    setBrowserLauncher(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), PlacesConfig::attributionPage());
}

}  // namespace
}  // namespace kestu::places
