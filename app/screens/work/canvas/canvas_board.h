// The board: one widget that draws the whole canvas under a pan and zoom
// transform (no widget per item): the dots, the connector layer and the
// items, each item's picture cached per zoom step. Dragging calls `moved`,
// which redraws only the moved items and the connector layer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QtCore/QPointF>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

#include "app/canvas/canvas_model.h"
#include "app/canvas/canvas_route.h"

class QTouchEvent;

namespace kestu {

class CachedImage;
class CanvasGestures;
class KestuSkin;
class WorkCanvasState;

inline constexpr double kCanvasMinZoom = 0.15;
inline constexpr double kCanvasMaxZoom = 4.0;
inline constexpr double kCanvasPanMargin = 6000;

// The dash pattern of a connector's line style (dash, gap), empty when solid.
std::vector<double> canvasDashPattern(int lineStyle);
// Lays dashes along one contour from its start; the last dash is cut at its end.
QPainterPath canvasDashedContour(const QPolygonF& contour, const std::vector<double>& pattern);
// The fill of a connector head whose tip is `tip`, pointing along `direction`.
QPolygonF canvasArrowHead(QPointF tip, QPointF direction, int head);
// The text colour of an item drawn on its fill, when it sets none.
QColor canvasTextColourOn(const CanvasItem& item, const QColor& skinText);

class CanvasBoard : public QWidget {
    Q_OBJECT
public:
    explicit CanvasBoard(std::shared_ptr<WorkCanvasState> state, QWidget* parent = nullptr);
    ~CanvasBoard() override;

    WorkCanvasState& state() { return *_state; }

    double scale() const;
    const QTransform& transform() const { return _view; }
    void setTransform(const QTransform& view);
    QPointF toScene(QPointF screen) const;
    // Fits the view to the content for a viewport of `size`.
    void fit(QSizeF size);
    // Zooms by `factor` keeping the scene point under `screen` in place.
    void zoomAbout(QPointF screen, double factor);
    void panBy(QPointF delta);

    // Boxes of these items changed in place: their pictures and the
    // connector layer are drawn again; nothing else is rebuilt.
    void moved(const std::vector<std::string>& ids);
    // Anything may have changed (an edit, a takeover).
    void rebuild();

    // Pointer input: presses, drags, taps and the overlay they paint.
    CanvasGestures& gestures() { return *_gestures; }
    // The connector's route, cached until the model changes; none without both ends.
    const std::optional<QPainterPath>& routeOf(const CanvasItem& connector);

    // For tests and benchmarks: how many item pictures were drawn afresh.
    int picturesDrawn() const { return _picturesDrawn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Picture {
        QImage image;
        int step = 0;
    };
    void paintDots(QPainter& painter, const KestuSkin& skin) const;
    void paintConnectors(QPainter& painter, const KestuSkin& skin);
    void paintNotice(QPainter& painter, const KestuSkin& skin) const;
    void paintHint(QPainter& painter, const KestuSkin& skin) const;
    void paintItem(QPainter& painter, const KestuSkin& skin, const CanvasItem& item);
    // None when the item is too large for a picture.
    const QImage* pictureOf(const CanvasItem& item, const KestuSkin& skin);
    void drawBody(QPainter& painter, const KestuSkin& skin, const CanvasItem& item) const;
    CachedImage* imageOf(const CanvasItem& item);
    void clampView();
    bool touch(QTouchEvent* event);

    std::shared_ptr<WorkCanvasState> _state;
    QTransform _view;
    bool _centred = false;
    CanvasRouteCache _routes;
    std::unordered_map<std::string, Picture> _pictures;
    QRgb _picturesSkin = 0;
    std::map<std::string, std::unique_ptr<CachedImage>> _images;
    void strokeConnectors(QPainter& painter, const KestuSkin& skin,
                          const std::function<bool(const CanvasItem&)>& take);
    // The picture of the dots and of the connectors not being dragged, and what it shows.
    QImage _layer;
    std::uint64_t _layerRevision = ~std::uint64_t(0);
    QTransform _layerView;
    QRgb _layerColour = 0;
    std::set<std::string> _layerMoving;
    // The items of the drag under way, and the revision its last step reached.
    std::set<std::string> _moving;
    std::uint64_t _movesRevision = ~std::uint64_t(0);
    std::unique_ptr<CanvasGestures> _gestures;
    std::optional<QPointF> _panFrom;
    // Two fingers: where their middle was and how far apart they were.
    std::optional<QPointF> _pinchCentre;
    double _pinchSpan = 0;
    std::optional<QPointF> _touchPanFrom;
    // The touch points down now and where each was last: a cancel may come
    // without its points, and must still let go of every one.
    std::map<int, QPointF> _touchesDown;
    int _picturesDrawn = 0;
};

}  // namespace kestu
