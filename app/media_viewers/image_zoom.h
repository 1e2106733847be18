// Zooming the gallery's picture: the pure geometry (ZoomMath), the gesture
// state that turns pinches, pans, double taps, Ctrl+wheel and touchpad
// pinches into one shared transform (ImageZoom), and the layer a page draws
// its picture through (ImageZoomLayer).
//
// The transform maps content points to view points; it is always a uniform
// scale s in 1..8 followed by a translation that leaves no gap at an edge.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QTransform>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"

class QWidget;

namespace kestu {

class QuickDoubleTap;

using ZoomMatrix = ValueNotifier<QTransform>;

struct ZoomMath {
    static constexpr double minScale = 1;
    static constexpr double maxScale = 8;
    // Above this a picture counts as zoomed (one finger pans, the pager stops).
    static constexpr double zoomedAbove = 1.02;
    static constexpr double doubleTapScale = 3;

    // The largest scale on any axis (z included, which is never scaled).
    static double scale(const QTransform& m);
    // Scales by `factor` about `point`.
    static QTransform zoomAt(QPointF point, double factor);
    // The start transform, then the zoom about the start focal point, then
    // the shift to the current focal point.
    static QTransform pinch(const QTransform& start, QPointF startFocal, QPointF focal, double factor);
    // Scale held to 1..8 and a translation that keeps the content covering a
    // view of `size`; an empty size gives the pure scale.
    static QTransform clamp(const QTransform& m, QSizeF size);
    // Translation and scale interpolated linearly (the only parts made here).
    static QTransform lerp(const QTransform& from, const QTransform& to, double t);
};

class ImageZoom : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t animationMs = 200;

    ImageZoom(ZoomMatrix* matrix, std::function<void(bool)> onZoomChanged, QObject* parent = nullptr);
    ~ImageZoom() override;

    // Watches `view`'s mouse, touch, wheel and touchpad gestures and its double
    // taps; the view's size is the layer's size.
    void attach(QWidget* view);

    void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setSize(QSizeF size) { _size = size; }
    QSizeF size() const { return _size; }

    double scale() const { return ZoomMath::scale(_matrix->value()); }
    bool zoomed() const { return _pinching || scale() > ZoomMath::zoomedAbove; }
    bool pinching() const { return _pinching; }
    bool animating() const { return _tick.isActive(); }

    // The gesture steps, fed by the watched view (and by tests).
    void pointerDown(int pointer, QPointF at);
    void pointerMove(int pointer, QPointF at);
    void pointerUp(int pointer);
    void doubleTap(QPointF at);
    // Ctrl+wheel or a touchpad pinch: zooms by `factor` about `at`.
    void zoomBy(QPointF at, double factor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set(const QTransform& m);
    QPointF focal(QPointF a, QPointF b) const;
    void report();
    void stopAnimation();
    void onTick();
    std::pair<QPointF, QPointF> firstTwo() const;

    ZoomMatrix* _matrix;
    std::function<void(bool)> _onZoomChanged;
    bool _enabled = true;
    QSizeF _size;
    // Insertion-ordered pointers: (id, last position).
    std::vector<std::pair<int, QPointF>> _pointers;
    bool _pinching = false;
    double _startDistance = 0;
    QTransform _startMatrix;
    QPointF _startFocal;
    std::optional<QPointF> _anchor;
    std::optional<std::pair<QTransform, QTransform>> _tween;
    std::int64_t _animStart = 0;
    Timer _tick;
    bool _reported = false;
    QWidget* _view = nullptr;
    QuickDoubleTap* _doubleTap = nullptr;
    bool _mouseDown = false;
};

// How a page draws through the zoom: the shared transform when it is the
// current page, the identity otherwise. Hit tests map through it too.
class ImageZoomLayer {
public:
    ImageZoomLayer(const ZoomMatrix* matrix, bool active)
        : _matrix(matrix)
        , _active(active)
    {
    }
    QTransform transform() const { return _active && _matrix ? _matrix->value() : QTransform(); }
    // A view point to the content point drawn there.
    QPointF toContent(QPointF view) const { return transform().inverted().map(view); }

private:
    const ZoomMatrix* _matrix;
    bool _active;
};

}  // namespace kestu
