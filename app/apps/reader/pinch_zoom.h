// Zooming a PDF view: a two-finger detector on raw touch points (and Ctrl +
// wheel or a touchpad pinch on the desktop), the geometry of a pinch and of
// its commit, and the zoom state each view keeps over its scroll offsets.
//
// While the fingers move nothing is laid out again: the content is only drawn
// through a transform. When they lift, the view lays out at the new scale,
// re-renders when the scale moved far enough, and scrolls so that the point
// under the fingers stays under them.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"

namespace kestu {

// Where a zoom gesture began: the committed scale, the scroll offsets and the
// focal point (view coordinates) at that moment.
struct ZoomAnchor {
    double startScale = 1;
    double scrollX = 0;
    double scrollY = 0;
    QPointF focal;

    // The offset that keeps the content point under the starting focal point
    // under `focalX` at `scale`.
    double xFor(double scale, double focalX) const { return (scrollX + focal.x()) * (scale / startScale) - focalX; }
    double yFor(double scale, double focalY) const { return (scrollY + focal.y()) * (scale / startScale) - focalY; }
};

// A content point p is drawn at focal + factor × (p − anchorFocal).
QTransform pinchTransform(QPointF anchorFocal, QPointF focal, double factor);
QTransform settleTransform(QPointF from, QPointF to);

// Watches raw touch points of `area` for two fingers; the events go on to the
// area's own handling. Ctrl + wheel and the touchpad pinch drive the same
// start, update and end at the pointer, ending 200 ms after the last step.
class PinchZoom : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDesktopSettleMs = 200;
    // One wheel notch zooms by this factor.
    static constexpr double kWheelStep = 1.15;

    struct Callbacks {
        std::function<void(QPointF)> onStart;
        std::function<double()> scale;
        std::function<void(double, QPointF)> onUpdate;
        std::function<void()> onEnd;
    };

    PinchZoom(QWidget* area, Callbacks callbacks);

    bool pinching() const { return _pinching; }

    // The detector, fed by the event filter (and by tests with pointer ids).
    void pointerDown(int pointer, QPointF at);
    void pointerMove(int pointer, QPointF at);
    void pointerUp(int pointer);

    // Desktop steps at `at`: a wheel turned with Ctrl (in eighths of a degree,
    // 120 a notch) and a touchpad pinch's scale delta.
    void wheelZoom(QPointF at, double angleDelta);
    void gestureZoom(QPointF at, double delta);
    void gestureEnd();

signals:
    void pinchingChanged(bool pinching);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointF focalOf(QPointF a, QPointF b) const;
    void setPinching(bool pinching);
    void desktopStep(QPointF at, double factor);
    void desktopEnd();

    QPointer<QWidget> _area;
    Callbacks _callbacks;
    std::vector<std::pair<int, QPointF>> _pointers;
    bool _pinching = false;
    double _startDistance = 0;
    double _startScale = 1;
    // The desktop gesture under way: its scale now.
    std::optional<double> _desktopScale;
    Timer _desktopSettle;
};

// What a view offers its zoom: its scroll offsets and limits.
class ZoomHost {
public:
    virtual ~ZoomHost() = default;
    // None for a scroll direction not laid out.
    virtual std::optional<double> scrollX() const = 0;
    virtual std::optional<double> scrollY() const = 0;
    // Moves the offset at once, which also stops a running fling.
    virtual void jumpX(double offset) = 0;
    virtual void jumpY(double offset) = 0;
    virtual double maxScrollX() const = 0;
    virtual double maxScrollY() const = 0;
    // The vertical offset limit of the view laid out at `scale`.
    virtual double verticalLimit(double scale) const = 0;
    virtual QSizeF viewportSize() const = 0;
    // The zoom changed: redraw, and lay out when the committed scale changed.
    virtual void zoomChanged() = 0;
    // Runs `fn` once the next frame has been drawn, if the view is still shown.
    virtual void afterFrame(std::function<void()> fn) = 0;
};

// The zoom state of one view and its operations.
class ViewZoom {
public:
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 4.0;
    static constexpr double kRerenderFactor = 1.4;
    static constexpr double kDoubleTapScale = 2.5;

    explicit ViewZoom(ZoomHost& host)
        : _host(host)
    {
    }

    double zoomScale() const { return _zoomScale; }
    double renderScale() const { return _renderScale; }
    bool zoomedIn() const { return _zoomScale > 1.001; }
    bool gestureUnderWay() const { return _anchor.has_value(); }
    double pinchScale() const { return _pinchScale; }

    void _beginZoom(QPointF focal);
    void _setZoom(double scale, QPointF focal);
    void _settleZoom();
    void _toggleZoom();
    std::optional<QTransform> _zoomMatrix() const;

    void setTapPosition(QPointF at) { _tapPosition = at; }

private:
    ZoomHost& _host;
    double _zoomScale = 1;
    double _renderScale = 1;
    std::optional<ZoomAnchor> _anchor;
    double _pinchScale = 1;
    QPointF _focal;
    std::optional<std::pair<QPointF, QPointF>> _settleShift;
    QPointF _tapPosition;
    // Tells a late settle frame from the one it was meant for.
    int _settleGeneration = 0;
};

// Clips its content to its own box and, while a zoom matrix is set, draws it
// through that matrix; pointer presses then land on what is drawn.
class ZoomLayer : public QWidget {
    Q_OBJECT
public:
    ZoomLayer(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    void setMatrix(std::optional<QTransform> matrix);
    const std::optional<QTransform>& matrix() const { return _matrix; }
    // The content point drawn at `at` (layer coordinates).
    QPointF contentPointAt(QPointF at) const;
    void setBackground(const QColor& background);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    QWidget* _content;
    Overlay* _overlay;
    std::optional<QTransform> _matrix;
};

}  // namespace kestu
