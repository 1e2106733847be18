/*
 * Turns drags, wheel notches and touchpad pinches into one stream of scale updates and applies the
 * resulting zoom. The gesture object computes a zoom from the base taken at scaleStart, so a start
 * has to precede the updates. The result goes either to the zoom state, which limits it to the
 * camera's range and sends it on, or to an owner that keeps the zoom itself, in which case the
 * state has no camera attached and the badge is hidden. The same gesture also tells sideways drags
 * apart for the swipe callback.
 */
#include "app/media_pick/camera_zoom.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/widgets/controls.h"

namespace kestu {

namespace {

// How far a press may wander and still be a tap.
constexpr double cameraZoomTapSlop = 4;

}  // namespace

void CameraZoomGesture::start(double zoom)
{
    _base = zoom;
    _drag = QPointF();
    _pinched = false;
}

std::optional<double> CameraZoomGesture::update(const ScaleUpdate& update, bool horizontalSwipes, double max,
                                                double min)
{
    // A pinch is absolute: base 2 at scale 1.5 gives 3, and the base stays put. The result is not
    // limited here; setZoom does that for a camera, while an owner gets the raw product.
    if (update.pointers >= 2) {
        _pinched = true;
        return _base * update.scale;
    }
    // After a pinch, the finger left on the screen must not zoom by dragging; this lasts until the
    // next start.
    if (_pinched)
        return std::nullopt;
    _drag += update.focalDelta;
    if (horizontalSwipes && std::abs(_drag.x()) > std::abs(_drag.y()))
        return std::nullopt;
    // A drag is incremental, so the base moves along. Keeping the limited value means that a drag
    // past the end responds as soon as it turns back, with no overshoot to undo.
    const double zoom = std::clamp(_base - update.focalDelta.y() / dragPixelsPerStep, min, max);
    _base = zoom;
    return zoom;
}

// --- the zoom of one camera ---

void CameraZoomState::attach(platform::CameraController* camera)
{
    _camera = camera;
    _gesture.start(1);
    _ready = false;
    _min = _max = _shown = _applied = 1;
    if (!camera)
        return;
    const auto range = camera->zoomRange();
    // Without a usable range `_ready` stays false, and setZoom then does nothing.
    if (!range || !std::isfinite(range->first) || !std::isfinite(range->second) || range->first <= 0 ||
        range->first > range->second)
        return;
    _min = range->first;
    _max = range->second;
    _ready = true;
    // Needs `_ready` and the limits set above. With a range of 0.5 to 10 this sends nothing, as 1
    // is already shown; with 2 to 5 it is raised to 2 and sent.
    runLogged(setZoom(1), QStringLiteral("camera: zoom"));
}

QString CameraZoomState::badgeText() const { return QString::number(_shown, 'f', 1) + QStringLiteral("×"); }

QCoro::Task<void> CameraZoomState::setZoom(double zoom)
{
    if (!_ready || !std::isfinite(zoom))
        co_return;
    const double x = std::clamp(zoom, _min, _max);
    if (x == _shown)
        co_return;
    // Set before the camera answers, so the badge follows the gesture at once and a repeated
    // request for the same value is dropped above.
    _shown = x;
    QPointer<platform::CameraController> camera = _camera;
    if (!camera)
        co_return;
    try {
        auto applying = camera->setZoom(x);
        co_await applying;
        // Another camera may have been attached during the wait; its values must not be
        // overwritten by this answer.
        if (camera && camera == _camera)
            _applied = x;
    } catch (...) {
        // Refused: the badge goes back to what the camera last took.
        if (camera && camera == _camera && _shown == x)
            _shown = _applied;
    }
}

// --- the layer ---

CameraZoom::CameraZoom(double badgeTop, QWidget* parent)
    : QWidget(parent)
    , _badgeTop(badgeTop)
{
    setObjectName(QStringLiteral("camera zoom"));
    _badge = new TextButton(this);
    _badge->setObjectName(QStringLiteral("zoom badge"));
    // Over the camera's picture on a page black in every skin, like the
    // page's other words: a light skin's deep accent would vanish there.
    _badge->setColor(Qt::white);
    _badge->setOnTap([this] {
        runLogged(_zoom.setZoom(1), QStringLiteral("camera: zoom"));
        placeBadge();
        update();
    });
    _badge->hide();
}

void CameraZoom::setCamera(platform::CameraController* camera)
{
    // Setting the same camera again keeps its zoom; null always goes through and detaches.
    if (camera && camera == _camera)
        return;
    disconnect(_frames);
    _camera = camera;
    if (camera)
        _frames = connect(camera, &platform::CameraController::frameChanged, this, qOverload<>(&QWidget::update));
    // A drag begun on the previous camera has a base that means nothing for the new one.
    _dragging = false;
    // An owner that keeps the zoom is not overruled by a reset to 1×.
    _zoom.attach(_ownerZoom ? nullptr : camera);
    placeBadge();
    update();
}

void CameraZoom::setOwnerZoom(std::function<double()> current, std::function<void(double)> onZoom)
{
    _ownerZoom = std::move(current);
    _onOwnerZoom = std::move(onZoom);
    _zoom.attach(_ownerZoom ? nullptr : _camera.data());
    placeBadge();
}

void CameraZoom::setCropped(bool cropped)
{
    _cropped = cropped;
    update();
}

void CameraZoom::scaleStart() { _zoom.gesture().start(_ownerZoom ? _ownerZoom() : _zoom.shown()); }

void CameraZoom::scaleUpdate(const ScaleUpdate& update)
{
    if (_ownerZoom) {
        if (const auto zoom = _zoom.gesture().update(update, bool(_swipe)); zoom && _onOwnerZoom)
            _onOwnerZoom(*zoom);
        this->update();
        return;
    }
    if (!_zoom.ready()) {
        // Without a zoom the drag still counts towards a swipe.
        _zoom.gesture().update(update, bool(_swipe));
        return;
    }
    if (const auto zoom = _zoom.gesture().update(update, bool(_swipe), _zoom.max(), _zoom.min()))
        runLogged(_zoom.setZoom(*zoom), QStringLiteral("camera: zoom"));
    placeBadge();
    this->update();
}

void CameraZoom::scaleEnd(double velocity)
{
    if (_swipe && _zoom.gesture().sideways())
        _swipe(velocity);
}

void CameraZoom::placeBadge()
{
    // Placed anew after a zoom change because the text, and so the width to centre, may differ.
    _badge->setVisible(!_ownerZoom && _zoom.badgeShown());
    _badge->setText(_zoom.badgeText());
    const QSize hint = _badge->sizeHint();
    _badge->setGeometry((width() - hint.width()) / 2, int(_badgeTop), hint.width(), hint.height());
}

void CameraZoom::resizeEvent(QResizeEvent*) { placeBadge(); }

void CameraZoom::paintFrame(QPainter& p) const
{
    if (!_camera || !_camera->initialized())
        return;
    const QImage frame = _camera->frame();
    if (frame.isNull())
        return;
    // For a 1280x720 frame in a 400x800 widget, the plain fit is 400x225 drawn from y 287;
    // cropped, it is 1422x800 drawn from x -511.
    const QSize fit =
        frame.size().scaled(size(), _cropped ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    p.save();
    p.setClipRect(rect(), Qt::IntersectClip);
    p.drawImage(QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit), frame);
    p.restore();
}

void CameraZoom::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFrame(p);
}

void CameraZoom::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _dragging = true;
    _moved = false;
    _pressAt = _lastDrag = event->position();
    // Only x is tracked, since the speed serves the sideways swipe.
    _velocity.clear();
    _velocity.add(_lastDrag.x(), clock().nowMs());
    scaleStart();
}

void CameraZoom::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging)
        return;
    const QPointF at = event->position();
    _velocity.add(at.x(), clock().nowMs());
    // Applies only when there is a tap handler; otherwise the first move already counts. Offsets
    // of 2 and 1 are still a tap, 2 and 2 are not. `_lastDrag` stays at the press point meanwhile,
    // so the first real update includes the held-back movement.
    if (_onTap && !_moved && (at - _pressAt).manhattanLength() < cameraZoomTapSlop)
        return;
    _moved = true;
    scaleUpdate({1, 1.0, at - _lastDrag});
    _lastDrag = at;
}

void CameraZoom::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging)
        return;
    _dragging = false;
    const QPointF at = event->position();
    if (_onTap && !_moved && (at - _pressAt).manhattanLength() < cameraZoomTapSlop) {
        _onTap();
        return;
    }
    // The release may lie beyond the last move event; that remainder still counts towards the zoom
    // and the swipe.
    if (at != _lastDrag) {
        _velocity.add(at.x(), clock().nowMs());
        scaleUpdate({1, 1.0, at - _lastDrag});
    }
    scaleEnd(_velocity.perSecond());
}

void CameraZoom::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) > std::abs(delta.y()) || delta.y() == 0) {
        event->ignore();
        return;
    }
    // A wheel notch is a small pinch.
    scaleStart();
    // Two pointers select the pinch branch. One notch of 120 gives 1.1 and one back about 0.91; as
    // each event starts from the current zoom, two notches from 2 give 2.2 and then 2.42.
    scaleUpdate({2, std::pow(1.1, delta.y() / 120.0), {}});
}

bool CameraZoom::event(QEvent* event)
{
    // A touchpad pinch scales from the zoom at its start.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            _pinch = 1.0;
            scaleStart();
            return true;
        case Qt::ZoomNativeGesture:
            // The event carries a relative change, while scaleUpdate expects the scale since the
            // start: two steps of 0.1 make 1.21.
            _pinch *= 1.0 + gesture->value();
            scaleUpdate({2, _pinch, {}});
            return true;
        case Qt::EndNativeGesture:
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

}  // namespace kestu
