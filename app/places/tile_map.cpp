/*
 * Draws a map that can be dragged and zoomed, and supplies the tiles for it. Input handlers change
 * a centre in world units and a zoom level through panBy, zoomAround and moveTo, which ask for a
 * repaint. Painting works out the visible tiles and asks the shared source for them; a miss
 * returns null and may start a request. The reply is decoded on a worker thread, stored in memory
 * by the source's own thread, and announced by tileChanged, which repaints the map. A tile thus
 * passes from pending to either memory or a failure time, and both block another request.
 */
#include "app/places/tile_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkDiskCache>
#include <QtNetwork/QNetworkReply>

#include "app/core/browser_launch.h"
#include "app/places/place_text.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu::places {

namespace {

constexpr double kTileMapPi = std::numbers::pi;
// Compared with the Manhattan length of the movement: 2 right and 2 down is 4 and still a tap, 3
// right and 2 down is 5 and starts a drag.
constexpr int kTileMapTapSlop = 5;
constexpr double kTileMapFlingMin = 0.25;   // pixels per ms
constexpr double kTileMapFlingStop = 0.02;  // pixels per ms
// Time for the speed to fall to 1/e. From 1 pixel per ms, a fling reaches the stop speed after 325
// × ln 50, about 1.3 seconds.
constexpr double kTileMapFlingDecayMs = 325;
constexpr int kTileMapKeyStep = 80;
// A decoded 256 × 256 tile at 4 bytes a pixel costs 256 KB, so this holds 384 tiles.
constexpr int kTileMapMemoryKb = 96 * 1024;
constexpr qint64 kTileMapDiskBytes = 64 * 1024 * 1024;
constexpr int kTileMapParentLevels = 4;
constexpr Icon kTileMapPin{0xe55f};

// Returns a reference to the pointer itself, so that the getter, the setter and the destructor all
// change the same variable.
TileSource*& tileSourceSlot()
{
    static TileSource* source = nullptr;
    return source;
}

// Runs on a worker thread, so it must touch nothing but its argument. A null image means failure;
// any other result has the tile size and the premultiplied format, which QPainter draws fastest.
QImage tileMapDecode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Read from the image header before any pixels are decoded, so an oversized picture is turned
    // away without allocating its memory. A format that cannot tell its size is refused too.
    const QSize size = reader.size();
    // A tile is small; anything claiming to be huge is not a tile.
    if (!size.isValid() || size.width() > 1024 || size.height() > 1024)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != QSize(TileMap::kTileSize, TileMap::kTileSize))
        image = image.scaled(TileMap::kTileSize, TileMap::kTileSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// World y grows southwards: the equator gives tan 0 + 1/cos 0 = 1, whose logarithm is 0, hence
// 0.5. The value runs off to infinity at the poles, so latitudes have to be limited before they
// come here.
double tileMapWorldY(double latitude)
{
    const double phi = latitude * kTileMapPi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kTileMapPi) / 2.0;
}

}  // namespace

QPointF worldOf(const GeoPoint& point)
{
    return {(point.longitude + 180.0) / 360.0, tileMapWorldY(mapLatitude(point.latitude))};
}

GeoPoint geoOf(const QPointF& world)
{
    const double n = kTileMapPi - 2.0 * kTileMapPi * world.y();
    return {180.0 / kTileMapPi * std::atan(std::sinh(n)), world.x() * 360.0 - 180.0};
}

// With x and y below 2^28 the three numbers occupy separate bits, so different tiles enter the
// hash as different values.
size_t qHash(const TileKey& key, size_t seed)
{
    return ::qHash((quint64(key.z) << 56) ^ (quint64(key.x) << 28) ^ quint64(key.y), seed);
}

// --- the tile source ---

TileSource::TileSource(const QString& cacheDir, QObject* parent)
    : QObject(parent)
    , _http(new QNetworkAccessManager(this))
    , _memory(kTileMapMemoryKb)
{
    // This may be empty where the platform offers no cache folder. Without a given folder either,
    // the source then works with no disk cache.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = !cacheDir.isEmpty() ? cacheDir
                           : base.isEmpty()    ? QString()
                                               : QDir(base).filePath(QStringLiteral("map-tiles"));
    if (!folder.isEmpty()) {
        auto* disk = new QNetworkDiskCache(_http);
        disk->setCacheDirectory(folder);
        disk->setMaximumCacheSize(kTileMapDiskBytes);
        // The manager takes ownership of the cache.
        _http->setCache(disk);
    }
}

TileSource::~TileSource()
{
    // Clears the slot only if it still points here, so a replaced source does not remove its
    // successor. Afterwards tileSource() makes a new one instead of returning a dangling pointer.
    if (tileSourceSlot() == this)
        tileSourceSlot() = nullptr;
}

QUrl TileSource::urlOf(const TileKey& key) const
{
    QString url = PlacesConfig::tileTemplate();
    url.replace(QLatin1String("{z}"), QString::number(key.z))
        .replace(QLatin1String("{x}"), QString::number(key.x))
        .replace(QLatin1String("{y}"), QString::number(key.y));
    return QUrl(url);
}

const QImage* TileSource::cached(const TileKey& key) const { return _memory.object(key); }

// Called for the visible tiles on each repaint, so it must be cheap and must not ask twice for the
// same tile. The returned pointer belongs to the cache and may die at the next insertion; use it
// at once and do not store it.
const QImage* TileSource::tile(const TileKey& key)
{
    // The lookup counts as a use in QCache, which evicts the least recently used tiles first, so
    // those on screen stay longest.
    if (const QImage* image = _memory.object(key))
        return image;
    if (_pending.contains(key))
        return nullptr;
    // No timer retries a failed tile. The first call after kRetryMs does, which in practice is a
    // later repaint.
    const auto failed = _failedAt.constFind(key);
    if (failed != _failedAt.constEnd() && clock().nowMs() - *failed < kRetryMs)
        return nullptr;
    fetch(key, false);
    return nullptr;
}

// The order matters: a retry leaves the old failure time in place while it runs, so pending has to
// be tested before failed. A failure older than kRetryMs still reads as failed until tile() asks
// again.
TileSource::State TileSource::state(const TileKey& key) const
{
    if (_memory.contains(key))
        return State::ready;
    if (_pending.contains(key))
        return State::loading;
    if (_failedAt.contains(key))
        return State::failed;
    return State::missing;
}

std::int64_t TileSource::arrivedAt(const TileKey& key) const { return _arrived.value(key, 0); }

// Emits no signal, so a map already on screen does not repaint by itself.
void TileSource::insert(const TileKey& key, QImage image)
{
    _failedAt.remove(key);
    // Dated back by the whole fade, so the tile is drawn opaque at once.
    _arrived.insert(key, clock().nowMs() - TileMap::kFadeMs);
    // Must be taken before the move below empties the image. The minimum of 1 makes even a tiny
    // image count towards the limit.
    const int cost = int(std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    _memory.insert(key, new QImage(std::move(image)), cost);
}

// Running requests are left alone and still deliver their tiles. Forgetting the failures lets
// those tiles be asked for again immediately.
void TileSource::clearMemory()
{
    _memory.clear();
    _arrived.clear();
    _failedAt.clear();
}

void TileSource::fetch(const TileKey& key, bool fromCacheOnly)
{
    const QUrl url = urlOf(key);
    if (!PlacesConfig::isUsableAddress(url)) {
        // This can happen inside a paint, through tile(). The failure time is stored before the
        // signal, so the repaint it causes does not ask again straight away.
        fail(key);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, placesUserAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         fromCacheOnly ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferNetwork);
    request.setTransferTimeout(15'000);
    // The key stays pending through download and decoding, until decoded() or fail() removes it.
    _pending.insert(key);
    QNetworkReply* reply = _http->get(request);
    // The total is -1 when the server does not announce a size, so the bytes received are checked
    // as well. Aborting still emits finished, where the error leads to fail().
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxTileBytes || total > kMaxTileBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, key, reply, fromCacheOnly] { finished(key, reply, fromCacheOnly); });
}

void TileSource::finished(const TileKey& key, QNetworkReply* reply, bool fromCacheOnly)
{
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError || status.toInt() != 200) {
        // No answer at all (offline, refused): what the disk cache holds,
        // even when stale, is better than nothing.
        const bool unreachable = !status.isValid() && reply->error() != QNetworkReply::OperationCanceledError;
        // The second attempt passes true, so a tile gets at most one fallback to the disk cache
        // before it fails.
        if (unreachable && !fromCacheOnly) {
            // fetch() marks the key as pending again if it sends the request.
            _pending.remove(key);
            fetch(key, true);
        } else {
            fail(key);
        }
        return;
    }
    // One byte more than allowed is read, so that an oversized body can be told from one that just
    // fits.
    const QByteArray bytes = reply->read(kMaxTileBytes + 1);
    if (bytes.size() > kMaxTileBytes || bytes.isEmpty()) {
        fail(key);
        return;
    }
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a decode that ends quickly is not missed. The slot runs on
    // this object's thread, which keeps the containers free of locks.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, key, watcher] {
        // Deletion waits for the event loop, so result() on the next line is still valid.
        watcher->deleteLater();
        decoded(key, watcher->result());
    });
    // The worker gets its own QByteArray sharing the data, so the reply may be deleted while
    // decoding runs.
    watcher->setFuture(QtConcurrent::run(tileMapDecode, bytes));
}

void TileSource::decoded(const TileKey& key, QImage image)
{
    if (image.isNull()) {
        fail(key);
        return;
    }
    _pending.remove(key);
    _failedAt.remove(key);
    _arrived.insert(key, clock().nowMs());
    const int cost = int(std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    _memory.insert(key, new QImage(std::move(image)), cost);
    // Emitted last, so a listener that calls tile() or state() already finds the image.
    emit tileChanged(key);
}

// Common end of a refused address, a network error, a bad size and a failed decode. The signal is
// sent for failures too, so listeners can look up the new state.
void TileSource::fail(const TileKey& key)
{
    _pending.remove(key);
    _failedAt.insert(key, clock().nowMs());
    emit tileChanged(key);
}

TileSource& tileSource()
{
    if (!tileSourceSlot())
        tileSourceSlot() = new TileSource;
    return *tileSourceSlot();
}

// Neither deletes the old source nor takes ownership of the new one; null makes tileSource()
// create one at its next call. A map connects to the source current at its construction but paints
// from the one current at that moment, so replace it before building maps.
void setTileSource(TileSource* source)
{
    tileSourceSlot() = source;
}

// --- the map ---

TileMap::TileMap(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("place map"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt then does not clear the background, so paintTiles has to cover the whole widget: with a
    // tile, a coarser one, the grid or the darker ground.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a pressed button are needed for the cursor over the attribution.
    setMouseTracking(true);
    setMinimumSize(120, 120);
    moveTo({kDefaultLatitude, kDefaultLongitude}, kWorldZoom);
    connect(&tileSource(), &TileSource::tileChanged, this, [this] { update(); });
    // The ground and grid are the skin's, painted anew in a new one.
    followSkin(this);
}

TileMap::~TileMap() = default;

// Width of the whole world in pixels at the current zoom: 256 × 2^3 = 2048 at zoom 3. Dividing by
// it turns widget pixels into world units.
double TileMap::worldPixels() const { return kTileSize * std::exp2(_zoom); }

void TileMap::setMarker(std::optional<GeoPoint> marker)
{
    _marker = marker;
    update();
}

void TileMap::moveTo(GeoPoint center, double zoom)
{
    // A running fling would otherwise pan away from the new place at its next step.
    _fling.stop();
    _zoom = std::clamp(zoom, double(kMinZoom), double(kMaxZoom));
    _center = worldOf(center);
    clampCenter();
    changed();
}

GeoPoint TileMap::pointAt(const QPointF& position) const
{
    const QPointF offset = position - QPointF(width() / 2.0, height() / 2.0);
    return geoOf(_center + offset / worldPixels());
}

QPointF TileMap::positionOf(GeoPoint point) const
{
    QPointF world = worldOf(point);
    // The copy of the point nearest the centre, so a marker shows across
    // the antimeridian.
    world.setX(world.x() + std::round(_center.x() - world.x()));
    // The inverse of pointAt, apart from whole turns of the world. With the centre at x = 0.99 and
    // a point at 0.01, round(0.98) adds 1, so the point lies 0.02 to the right instead of far to
    // the left.
    return (world - _center) * worldPixels() + QPointF(width() / 2.0, height() / 2.0);
}

// Since y grows southwards, the northern limit is the smaller number and must be the lower bound.
// Only the centre is limited, so the view can still reach past the map's edge; paintTiles handles
// those rows.
void TileMap::clampCenter()
{
    const double top = tileMapWorldY(kMapLatitudeLimit);
    const double bottom = tileMapWorldY(-kMapLatitudeLimit);
    _center.setY(std::clamp(_center.y(), top, bottom));
}

// The content follows the given pixels, so the centre moves the opposite way: +80 in x shows more
// of the west. It does not stop a fling, because flingStep itself pans through here.
void TileMap::panBy(const QPointF& pixels)
{
    _center -= pixels / worldPixels();
    clampCenter();
    changed();
}

void TileMap::zoomAround(const QPointF& position, double newZoom)
{
    newZoom = std::clamp(newZoom, double(kMinZoom), double(kMaxZoom));
    if (newZoom == _zoom)
        return;
    const QPointF offset = position - QPointF(width() / 2.0, height() / 2.0);
    // The world point under the pointer, found with the old scale. It must be taken before _zoom
    // changes, since worldPixels() depends on it; the new scale then puts the same point back
    // under the pointer, unless clampCenter shifts it near the top or bottom.
    const QPointF anchor = _center + offset / worldPixels();
    _zoom = newZoom;
    _center = anchor - offset / worldPixels();
    clampCenter();
    changed();
}

void TileMap::changed()
{
    update();
    emit viewChanged();
}

void TileMap::flingStep()
{
    const std::int64_t now = clock().nowMs();
    // Steps use the time really elapsed, so a late timer tick covers a longer distance and the
    // fling keeps its speed.
    const double dt = double(now - _flingLastMs);
    _flingLastMs = now;
    if (dt <= 0)
        return;
    panBy(_velocity * dt);
    _velocity *= std::exp(-dt / kTileMapFlingDecayMs);
    if (std::hypot(_velocity.x(), _velocity.y()) < kTileMapFlingStop)
        _fling.stop();
}

// Serves both for painting and for hit tests, so the text and font size here must match
// paintAttribution. The extra 12 and 4 pixels leave 6 at each side and 2 above and below.
QRectF TileMap::attributionRect() const
{
    QFont f = font();
    f.setPixelSize(textPx(11));
    const QFontMetricsF metrics(f);
    const QString text = QStringLiteral("© OpenStreetMap contributors");
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    return QRectF(QPointF(width() - size.width(), height() - size.height()), size);
}

void TileMap::paintTiles(QPainter& painter, bool& fading)
{
    const KestuSkin& skin = skinOf(this);
    // The nearest whole level is used and stretched. Zoom 3.4 draws level 3 tiles at about 338
    // pixels, zoom 3.6 draws level 4 tiles at about 194.
    const int z = std::clamp(int(std::lround(_zoom)), kMinZoom, kMaxZoom);
    const int n = 1 << z;
    const double scale = std::exp2(_zoom - z);
    const double tilePx = kTileSize * scale;
    const QPointF topLeft = _center * worldPixels() - QPointF(width() / 2.0, height() / 2.0);
    const int firstX = int(std::floor(topLeft.x() / tilePx));
    const int firstY = int(std::floor(topLeft.y() / tilePx));
    const int lastX = int(std::floor((topLeft.x() + width()) / tilePx));
    const int lastY = int(std::floor((topLeft.y() + height()) / tilePx));
    // At a whole zoom level tiles are drawn 1:1, rounded to whole pixels and without smoothing,
    // which keeps them sharp and free of seams.
    const bool exact = std::abs(scale - 1.0) < 1e-9;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    const std::int64_t now = clock().nowMs();

    const QColor ground = skin.panel;
    QColor gridLine = skin.hairline;
    TileSource& source = tileSource();

    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            const QRectF target(tx * tilePx - topLeft.x(), ty * tilePx - topLeft.y(), tilePx, tilePx);
            const QRectF snapped = exact ? QRectF(QPointF(std::round(target.x()), std::round(target.y())), target.size())
                                         : target;
            // The world does not repeat to the north or south, so rows beyond it get plain ground
            // and ask for no tile.
            if (ty < 0 || ty >= n) {
                painter.fillRect(snapped, ground.darker(108));
                continue;
            }
            // Columns do repeat. The remainder of a negative number is negative in C++, so n is
            // added: tx = -1 with n = 8 gives column 7.
            const TileKey key{z, ((tx % n) + n) % n, ty};
            const QImage* image = source.tile(key);
            double opacity = 1.0;
            if (image) {
                const std::int64_t age = now - source.arrivedAt(key);
                // An age of 55 ms out of 220 gives opacity 0.25. A tile without an arrival time
                // counts as arrived at 0, so on a clock far past that it shows at once.
                if (age < kFadeMs) {
                    opacity = std::max(0.0, double(age) / kFadeMs);
                    fading = true;
                }
            }
            if (!image || opacity < 1.0) {
                // Underneath: a coarser tile still in memory, or the grid.
                bool covered = false;
                // Goes from the nearest level outwards, so the sharpest substitute wins. cached()
                // is used because a substitute is not worth a request.
                for (int up = 1; up <= kTileMapParentLevels && z - up >= 0 && !covered; ++up) {
                    const TileKey parent{z - up, key.x >> up, key.y >> up};
                    if (const QImage* coarse = source.cached(parent)) {
                        const int part = kTileSize >> up;
                        // The part of the parent that covers this tile. For x = 5 and up = 2 the
                        // parent is 1 and part is 64, so the source starts at (5 - 4) × 64 = 64.
                        const QRectF from((key.x - (parent.x << up)) * part, (key.y - (parent.y << up)) * part, part,
                                          part);
                        painter.drawImage(snapped, *coarse, from);
                        covered = true;
                    }
                }
                if (!covered) {
                    painter.fillRect(snapped, ground);
                    painter.setPen(QPen(gridLine, 1));
                    const double step = snapped.width() / 4;
                    for (int i = 0; i <= 4; ++i) {
                        painter.drawLine(QPointF(snapped.left() + i * step, snapped.top()),
                                         QPointF(snapped.left() + i * step, snapped.bottom()));
                        painter.drawLine(QPointF(snapped.left(), snapped.top() + i * step),
                                         QPointF(snapped.right(), snapped.top() + i * step));
                    }
                }
            }
            if (image) {
                painter.setOpacity(opacity);
                if (exact)
                    painter.drawImage(snapped.topLeft(), *image);
                else
                    painter.drawImage(snapped, *image);
                painter.setOpacity(1.0);
            }
        }
    }
}

void TileMap::paintMarker(QPainter& painter)
{
    if (!_marker)
        return;
    const QPointF at = positionOf(*_marker);
    // A 30 × 30 box standing on the point; the 40-pixel pin overflows it.
    const QRectF box(at.x() - 15, at.y() - 30, 30, 30);
    // The icon reaches from 36 pixels above the point to 4 below it.
    const QRectF icon(box.center().x() - 20, box.bottom() - 36, 40, 40);
    paintIcon(painter, kTileMapPin, icon.translated(0, 1.5), 40, QColor(0, 0, 0, 70));
    paintIcon(painter, kTileMapPin, icon, 40, skinOf(this).danger);
}

void TileMap::paintAttribution(QPainter& painter)
{
    const QRectF rect = attributionRect();
    painter.fillRect(rect, QColor(255, 255, 255, 200));
    QFont f = font();
    f.setPixelSize(textPx(11));
    f.setUnderline(true);
    painter.setFont(f);
    painter.setPen(QColor(0x20, 0x40, 0x80));
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("© OpenStreetMap contributors"));
}

void TileMap::paintMap(QPainter& painter)
{
    // Tiles come first because they cover everything; the attribution comes last so that a marker
    // cannot hide it.
    bool fading = false;
    paintTiles(painter, fading);
    paintMarker(painter);
    paintAttribution(painter);
    // Asks for another frame about 16 ms later, and only while some tile drawn is still fading, so
    // an idle map does not keep repainting. The isActive check leaves a waiting tick alone.
    if (fading && !_fadeTick.isActive())
        _fadeTick.start(16, [this] { update(); });
}

void TileMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintMap(painter);
}

void TileMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Returns before a drag begins, so the release that follows is not taken for a tap on the map.
    if (attributionRect().contains(event->position())) {
        openInBrowser(PlacesConfig::attributionPage());
        return;
    }
    _fling.stop();
    _dragging = true;
    _moved = false;
    _pressAt = _lastAt = event->position();
    _lastMoveMs = clock().nowMs();
    _velocity = {};
}

void TileMap::mouseMoveEvent(QMouseEvent* event)
{
    if (attributionRect().contains(event->position()))
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(_dragging && _moved ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    if (!_dragging)
        return;
    const QPointF at = event->position();
    if (!_moved && (at - _pressAt).manhattanLength() < kTileMapTapSlop)
        return;
    _moved = true;
    // _lastAt still holds the press position at the first real move, so the distance spent within
    // the slop is made up and the map stays under the pointer.
    const QPointF delta = at - _lastAt;
    const std::int64_t now = clock().nowMs();
    const double dt = double(now - _lastMoveMs);
    // Two events in the same millisecond would divide by zero. Recent movement weighs most: with
    // an old speed of 1, 30 pixels in 10 ms give 0.2 × 1 + 0.8 × 3 = 2.6.
    if (dt > 0)
        _velocity = _velocity * 0.2 + (delta / dt) * 0.8;
    _lastAt = at;
    _lastMoveMs = now;
    panBy(delta);
}

void TileMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_dragging)
        return;
    _dragging = false;
    if (!_moved) {
        if (_onTap)
            _onTap(pointAt(event->position()));
        return;
    }
    // A drag that stopped before letting go does not fling.
    if (clock().nowMs() - _lastMoveMs > 80)
        _velocity = {};
    if (std::hypot(_velocity.x(), _velocity.y()) >= kTileMapFlingMin) {
        // Without this the first step would measure its time from the last step of an earlier
        // fling and jump.
        _flingLastMs = clock().nowMs();
        _fling.startPeriodic(16, [this] { flingStep(); });
    }
}

// Qt sends this in place of the second press, so _dragging stays false and the second release is
// no tap. The first click has already been reported as one.
void TileMap::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || attributionRect().contains(event->position()))
        return;
    _fling.stop();
    // Lands on a whole level: 3.4 becomes 4 and 3.6 becomes 5.
    zoomAround(event->position(), std::round(_zoom) + 1);
}

void TileMap::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120 units and moves half a level. Finer devices send less: 30 units
    // move 0.125.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    _fling.stop();
    zoomAround(event->position(), _zoom + notches * 0.5);
    event->accept();
}

void TileMap::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // Positive pixels push the content right, which moves the view left.
        panBy({double(kTileMapKeyStep), 0});
        break;
    case Qt::Key_Right:
        panBy({-double(kTileMapKeyStep), 0});
        break;
    case Qt::Key_Up:
        panBy({0, double(kTileMapKeyStep)});
        break;
    case Qt::Key_Down:
        panBy({0, -double(kTileMapKeyStep)});
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAround(rect().center(), std::round(_zoom) + 1);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomAround(rect().center(), std::round(_zoom) - 1);
        break;
    default:
        // Other keys go to the base class, which leaves them to the parent widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool TileMap::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture gives a relative growth, and a zoom level is a doubling, hence the
            // logarithm: a value of 0.1 adds about 0.14 levels.
            zoomAround(mapFromGlobal(gesture->globalPosition()), _zoom + std::log2(1.0 + gesture->value()));
            return true;
        }
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        const auto& points = touch->points();
        if (points.size() >= 2) {
            const QPointF a = points.at(0).position();
            const QPointF b = points.at(1).position();
            const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
            const QPointF middle = (a + b) / 2;
            // The first event with two fingers only records the start. If both touch the same spot
            // the distance stays 0, and the next event tries again, so the division below has a
            // positive divisor.
            if (_pinchStartDistance <= 0 || event->type() == QEvent::TouchBegin) {
                _pinchStartDistance = distance;
                _pinchStartZoom = _zoom;
            } else if (distance > 0) {
                const QPointF lastMiddle = (points.at(0).lastPosition() + points.at(1).lastPosition()) / 2;
                panBy(middle - lastMiddle);
                // Measured from the start of the pinch, so small errors do not add up: twice the
                // starting distance is one level more. The pan comes first, so that the point now
                // under the middle is the one that stays put.
                zoomAround(middle, _pinchStartZoom + std::log2(distance / _pinchStartDistance));
            }
            _dragging = false;
        } else if (points.size() == 1 && _pinchStartDistance <= 0) {
            const QEventPoint& point = points.first();
            if (event->type() == QEvent::TouchBegin) {
                _fling.stop();
                _dragging = true;
                _moved = false;
                _pressAt = _lastAt = point.position();
            } else if (_dragging) {
                if (_moved || (point.position() - _pressAt).manhattanLength() >= kTileMapTapSlop) {
                    _moved = true;
                    panBy(point.position() - _lastAt);
                    _lastAt = point.position();
                }
                if (event->type() == QEvent::TouchEnd) {
                    _dragging = false;
                    if (!_moved && _onTap)
                        _onTap(pointAt(point.position()));
                }
            }
        }
        if (event->type() == QEvent::TouchEnd)
            _pinchStartDistance = 0;
        // Accepting the touch keeps Qt from also sending it as mouse events, which would pan a
        // second time.
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

}  // namespace kestu::places
