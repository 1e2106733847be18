// The zoom over a camera's live preview. The gesture: two fingers scale from
// the zoom at the gesture's start; one finger moved up 120 pixels zooms in by
// 1.0 (down zooms out); a pinch that loses a finger never turns into a drag;
// with sideways swipes handed on, a mostly horizontal drag does not zoom.
// The layer (`CameraZoom`) paints the preview, feeds the gesture from the
// pointer, shows the zoom badge and hands a sideways drag to its owner.
#pragma once

#include <cmath>
#include <functional>
#include <optional>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/drag_velocity.h"
#include "platform/camera.h"

class QPainter;

namespace kestu {

class TextButton;

struct ScaleUpdate {
    int pointers = 1;
    double scale = 1.0;      // relative to the gesture's start
    QPointF focalDelta;      // the focal point's movement since the last update
};

class CameraZoomGesture {
public:
    static constexpr double dragPixelsPerStep = 120.0;

    void start(double zoom);
    // A new zoom, or none when this update changes nothing.
    std::optional<double> update(const ScaleUpdate& update, bool horizontalSwipes = false, double max = 20.0,
                                 double min = 1.0);

    double base() const { return _base; }
    QPointF drag() const { return _drag; }
    bool pinched() const { return _pinched; }
    // The gesture so far is a sideways pan: one finger, more across than up.
    bool sideways() const { return !_pinched && std::abs(_drag.x()) > std::abs(_drag.y()); }

private:
    double _base = 1.0;
    QPointF _drag;
    bool _pinched = false;
};

// The zoom of a camera preview: the range read from the camera, the zoom
// shown at once and the one the camera last accepted.
class CameraZoomState {
public:
    void attach(platform::CameraController* camera);
    bool ready() const { return _ready; }
    bool badgeShown() const { return _ready && _max > _min; }
    double shown() const { return _shown; }
    double applied() const { return _applied; }
    QString badgeText() const;
    CameraZoomGesture& gesture() { return _gesture; }
    double min() const { return _min; }
    double max() const { return _max; }

    QCoro::Task<void> setZoom(double zoom);

private:
    QPointer<platform::CameraController> _camera;
    CameraZoomGesture _gesture;
    double _min = 1;
    double _max = 1;
    double _shown = 1;
    double _applied = 1;
    bool _ready = false;
};

// The zoom layer: the open camera's frames (whole and centred, or cropped to
// fill), pinches, one-finger drags, wheel notches and touchpad pinches that
// zoom, the badge `badgeTop` pixels from the top that resets to 1×, and a
// mostly sideways drag handed to the swipe with its horizontal speed in
// pixels a second. Sideways wheel scrolls are left to the widget beneath.
class CameraZoom : public QWidget {
    Q_OBJECT
public:
    using Swipe = std::function<void(double velocity)>;

    CameraZoom(double badgeTop, QWidget* parent = nullptr);

    // Not owned; none shows nothing.
    void setCamera(platform::CameraController* camera);
    platform::CameraController* camera() const { return _camera; }
    void setCropped(bool cropped);
    // None: every drag zooms.
    void setSwipe(Swipe swipe) { _swipe = std::move(swipe); }
    // The zoom kept by the owner (a recorder that applies and clamps it):
    // the gestures ask `onZoom` for a value from `current()` on, within
    // 1..20 for a drag and unclamped for a pinch; the layer reads no range
    // and shows no badge of its own.
    void setOwnerZoom(std::function<double()> current, std::function<void(double)> onZoom);
    // A press released within a few pixels of where it began; such a press
    // zooms nothing. None: every move zooms.
    void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
    double badgeTop() const { return _badgeTop; }
    TextButton* badge() const { return _badge; }
    CameraZoomState& zoom() { return _zoom; }

    // The gestures, as the pointer handlers feed them.
    void scaleStart();
    void scaleUpdate(const ScaleUpdate& update);
    // `velocity`: the pointer's horizontal speed at the end.
    void scaleEnd(double velocity);

    // The frame as this layer shows it, for an owner that paints over it.
    void paintFrame(QPainter& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeBadge();

    QPointer<platform::CameraController> _camera;
    QMetaObject::Connection _frames;
    CameraZoomState _zoom;
    TextButton* _badge = nullptr;
    double _badgeTop;
    bool _cropped = false;
    Swipe _swipe;
    std::function<double()> _ownerZoom;
    std::function<void(double)> _onOwnerZoom;
    std::function<void()> _onTap;
    QPointF _pressAt;
    bool _moved = false;
    QPointF _lastDrag;
    bool _dragging = false;
    DragVelocity _velocity;
    double _pinch = 1.0;
};

}  // namespace kestu
