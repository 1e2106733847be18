// Our own slippy map: 256-pixel raster tiles in the Web Mercator projection,
// fetched from the configured tile server through a disk cache, decoded off
// the UI thread and kept in memory; panned by dragging (with fling), zoomed
// by the wheel, pinches, double clicks and the keyboard, always at the
// pointer. Tiles that cannot be had show a neutral grid.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace kestu::places {

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

// Web Mercator in world units: the whole world is 0…1 on both axes.
QPointF worldOf(const GeoPoint& point);
GeoPoint geoOf(const QPointF& world);

struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileKey&) const = default;
};
size_t qHash(const TileKey& key, size_t seed = 0);

// Where the tiles come from; one per program, shared by every map.
class TileSource : public QObject {
    Q_OBJECT
public:
    enum class State { missing, loading, ready, failed };

    // Tiles are kept on disk in `cacheDir` (empty: the program's cache folder).
    explicit TileSource(const QString& cacheDir = {}, QObject* parent = nullptr);
    ~TileSource() override;

    // The decoded tile, or null (and a fetch starts when none runs and the
    // tile has not failed lately).
    const QImage* tile(const TileKey& key);
    // The tile only if it is in memory; never fetches.
    const QImage* cached(const TileKey& key) const;
    State state(const TileKey& key) const;
    // When the tile arrived in memory (clock time), for the fade-in.
    std::int64_t arrivedAt(const TileKey& key) const;

    QUrl urlOf(const TileKey& key) const;

    // Tests and benchmarks: a decoded tile put straight into memory.
    void insert(const TileKey& key, QImage image);
    void clearMemory();
    int pendingCount() const { return int(_pending.size()); }

    // A failed tile is tried again after this long.
    static constexpr std::int64_t kRetryMs = 30'000;

signals:
    void tileChanged(const TileKey& key);

private:
    void fetch(const TileKey& key, bool fromCacheOnly);
    void finished(const TileKey& key, QNetworkReply* reply, bool fromCacheOnly);
    void decoded(const TileKey& key, QImage image);
    void fail(const TileKey& key);

    QNetworkAccessManager* _http;
    QCache<TileKey, QImage> _memory;
    QHash<TileKey, std::int64_t> _arrived;
    QHash<TileKey, std::int64_t> _failedAt;
    QSet<TileKey> _pending;
};

// The program's tile source (created on first use); tests may replace it.
TileSource& tileSource();
void setTileSource(TileSource* source);

class TileMap : public QWidget {
    Q_OBJECT
public:
    using TapHandler = std::function<void(GeoPoint)>;

    static constexpr int kTileSize = 256;
    static constexpr int kFadeMs = 220;

    explicit TileMap(QWidget* parent = nullptr);
    ~TileMap() override;

    void setTapHandler(TapHandler onTap) { _onTap = std::move(onTap); }
    void setMarker(std::optional<GeoPoint> marker);
    std::optional<GeoPoint> marker() const { return _marker; }

    // Moves at once (stopping a fling); the latitude is kept within the map.
    void moveTo(GeoPoint center, double zoom);
    GeoPoint center() const { return geoOf(_center); }
    double zoom() const { return _zoom; }
    // The geographic point under a widget position; its longitude is not
    // folded, so a point east of the antimeridian reads above 180.
    GeoPoint pointAt(const QPointF& position) const;
    QPointF positionOf(GeoPoint point) const;

    // Panning by widget pixels, and zooming around a widget position.
    void panBy(const QPointF& pixels);
    void zoomAround(const QPointF& position, double newZoom);

    bool isFlinging() const { return _fling.isActive(); }
    QRectF attributionRect() const;

    // The whole map drawn on `painter` (the paint step, also for benchmarks).
    void paintMap(QPainter& painter);

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    double worldPixels() const;
    void clampCenter();
    void flingStep();
    void paintTiles(QPainter& painter, bool& fading);
    void paintMarker(QPainter& painter);
    void paintAttribution(QPainter& painter);
    void changed();

    QPointF _center;  // world units; x is not wrapped, so panning east never jumps
    double _zoom = 3;
    std::optional<GeoPoint> _marker;
    TapHandler _onTap;

    bool _dragging = false;
    bool _moved = false;
    QPointF _pressAt;
    QPointF _lastAt;
    std::int64_t _lastMoveMs = 0;
    QPointF _velocity;  // pixels per ms
    Timer _fling;
    std::int64_t _flingLastMs = 0;
    Timer _fadeTick;
    double _pinchStartZoom = 0;
    double _pinchStartDistance = 0;
};

}  // namespace kestu::places
