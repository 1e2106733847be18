/*
 * Turns mouse, touch, wheel and touchpad input on a watched widget into one shared zoom transform.
 * The event filter feeds the gesture steps, which build a raw matrix, and set() clamps it before
 * it goes into the notifier. The notifier's change signal leads to report(), which tells the owner
 * only when the zoomed state flips. Clamping depends on the view's size, which arrives with resize
 * events or through setSize().
 */
#include "app/media_viewers/image_zoom.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QWidget>

#include "app/widgets/quick_double_tap.h"

namespace kestu {

namespace {

constexpr std::int64_t imageZoomFrameMs = 16;

double imageZoomDistance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

double ZoomMath::scale(const QTransform& m)
{
    const double x = std::hypot(m.m11(), m.m12());
    const double y = std::hypot(m.m21(), m.m22());
    // Anything below 1 reads as 1, so a shrunk matrix counts as unzoomed.
    return std::max({x, y, 1.0});
}

// Moves the point to the origin, scales, and moves it back, so the point stays put. About x = 100
// with factor 2, 100 stays at 100 and 150 goes to 200.
QTransform ZoomMath::zoomAt(QPointF point, double factor)
{
    // Row vectors: the left factor applies first.
    return QTransform::fromTranslate(-point.x(), -point.y()) * QTransform::fromScale(factor, factor) *
           QTransform::fromTranslate(point.x(), point.y());
}

// Built from the matrix at the start of the pinch, not from the last step, so rounding and
// clamping do not add up over many moves.
QTransform ZoomMath::pinch(const QTransform& start, QPointF startFocal, QPointF focal, double factor)
{
    const QPointF shift = focal - startFocal;
    return start * zoomAt(startFocal, factor) * QTransform::fromTranslate(shift.x(), shift.y());
}

QTransform ZoomMath::clamp(const QTransform& m, QSizeF size)
{
    const double s = std::clamp(scale(m), minScale, maxScale);
    if (!(size.width() > 0 && size.height() > 0))
        return QTransform(s, 0, 0, s, 0, 0);
    // The content spans from tx to tx + width * s and must cover 0 to width. In a 400 px view at
    // scale 3, tx may lie between -800 and 0; at scale 1 only 0 is left.
    const double tx = std::clamp(m.dx(), size.width() * (1 - s), 0.0);
    const double ty = std::clamp(m.dy(), size.height() * (1 - s), 0.0);
    return QTransform(s, 0, 0, s, tx, ty);
}

QTransform ZoomMath::lerp(const QTransform& from, const QTransform& to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const double s = scale(from) + (scale(to) - scale(from)) * t;
    return QTransform(s, 0, 0, s, from.dx() + (to.dx() - from.dx()) * t, from.dy() + (to.dy() - from.dy()) * t);
}

ImageZoom::ImageZoom(ZoomMatrix* matrix, std::function<void(bool)> onZoomChanged, QObject* parent)
    : QObject(parent)
    , _matrix(matrix)
    , _onZoomChanged(std::move(onZoomChanged))
{
    // Whoever changes the matrix (a page change resets it), the gallery hears.
    connect(_matrix, &ChangeNotifier::changed, this, [this] { report(); });
}

ImageZoom::~ImageZoom() = default;

void ImageZoom::attach(QWidget* view)
{
    _view = view;
    view->setAttribute(Qt::WA_AcceptTouchEvents);
    view->installEventFilter(this);
    _doubleTap = new QuickDoubleTap(view, [this](QPointF at) { doubleTap(at); }, _enabled);
    _doubleTap->setParent(this);
}

void ImageZoom::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    if (_doubleTap)
        _doubleTap->setEnabled(enabled);
    if (!enabled) {
        // Fingers still down are forgotten, so their later moves find no entry and do nothing.
        _pointers.clear();
        _anchor.reset();
        stopAnimation();
        _pinching = false;
    }
}

std::pair<QPointF, QPointF> ImageZoom::firstTwo() const { return {_pointers[0].second, _pointers[1].second}; }

QPointF ImageZoom::focal(QPointF a, QPointF b) const
{
    const QPointF mid = (a + b) / 2;
    return {std::clamp(mid.x(), 0.0, std::max(0.0, _size.width())),
            std::clamp(mid.y(), 0.0, std::max(0.0, _size.height()))};
}

void ImageZoom::set(const QTransform& m) { _matrix->setValue(ZoomMath::clamp(m, _size)); }

void ImageZoom::report()
{
    const bool now = zoomed();
    if (now == _reported)
        return;
    _reported = now;
    if (_onZoomChanged)
        _onZoomChanged(now);
}

void ImageZoom::pointerDown(int pointer, QPointF at)
{
    if (!_enabled)
        return;
    _pointers.emplace_back(pointer, at);
    if (_pointers.size() == 1) {
        _anchor = at;
    } else if (_pointers.size() == 2) {
        auto [a, b] = firstTwo();
        _startDistance = imageZoomDistance(a, b);
        // Two fingers on one spot give no distance to divide by, so no pinch starts.
        if (_startDistance > 0) {
            stopAnimation();
            _startMatrix = _matrix->value();
            _startFocal = focal(a, b);
            _pinching = true;
            // A pinch counts as zoomed from its start, though the matrix has not changed and sends
            // no signal.
            report();
        }
    }
}

void ImageZoom::pointerMove(int pointer, QPointF at)
{
    auto it = std::find_if(_pointers.begin(), _pointers.end(), [&](const auto& p) { return p.first == pointer; });
    if (it == _pointers.end())
        return;
    it->second = at;
    if (_pinching && _pointers.size() >= 2) {
        auto [a, b] = firstTwo();
        const double d = imageZoomDistance(a, b);
        if (d > 0)
            set(ZoomMath::pinch(_startMatrix, _startFocal, focal(a, b), d / _startDistance));
        return;
    }
    // At rest a single finger changes nothing here.
    if (_pointers.size() == 1 && scale() > ZoomMath::zoomedAbove) {
        const QPointF anchor = _anchor.value_or(at);
        _anchor = at;
        stopAnimation();
        const QPointF shift = at - anchor;
        set(_matrix->value() * QTransform::fromTranslate(shift.x(), shift.y()));
    }
}

void ImageZoom::pointerUp(int pointer)
{
    std::erase_if(_pointers, [&](const auto& p) { return p.first == pointer; });
    // The finger that stays becomes the new anchor at its last place, so the picture does not jump
    // when a pinch turns into a pan.
    if (_pointers.size() == 1)
        _anchor = _pointers.front().second;
    else
        _anchor.reset();
    if (_pinching && _pointers.size() < 2) {
        _pinching = false;
        // Lifting a finger leaves the matrix as it is, so the end of the pinch has to be reported
        // from here.
        report();
    }
}

void ImageZoom::doubleTap(QPointF at)
{
    if (!_enabled)
        return;
    // Toggles between the identity and scale 3 about the tap. A tap at x = 100 in a 400 px view
    // gives an offset of 100 - 300 = -200.
    const QTransform target = scale() > ZoomMath::zoomedAbove
                                  ? QTransform()
                                  : ZoomMath::clamp(ZoomMath::zoomAt(at, ZoomMath::doubleTapScale), _size);
    _tween = std::make_pair(_matrix->value(), target);
    _animStart = clock().nowMs();
    _tick.startPeriodic(imageZoomFrameMs, [this] { onTick(); });
}

void ImageZoom::zoomBy(QPointF at, double factor)
{
    if (!_enabled || !(factor > 0))
        return;
    stopAnimation();
    set(_matrix->value() * ZoomMath::zoomAt(at, factor));
}

void ImageZoom::stopAnimation() { _tick.stop(); }

void ImageZoom::onTick()
{
    if (!_tween) {
        _tick.stop();
        return;
    }
    // Runs on elapsed time, not on counted ticks: after 100 of the 200 ms t is 0.5. A late tick
    // gives more than 1, which lerp() holds to 1, so the last step lands on the target.
    const double t = double(clock().nowMs() - _animStart) / double(animationMs);
    set(ZoomMath::lerp(_tween->first, _tween->second, t));
    if (t >= 1)
        _tick.stop();
}

// Only the two zoom gestures are consumed. Everything else is watched and passed on, so the view
// still gets its own events.
bool ImageZoom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _view)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        _size = _view->size();
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Mouse events made from touches are skipped, or one finger would count as two pointers.
        if (e->button() == Qt::LeftButton && e->source() == Qt::MouseEventNotSynthesized) {
            _mouseDown = true;
            pointerDown(-1, e->position());
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (_mouseDown)
            pointerMove(-1, e->position());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (_mouseDown) {
            _mouseDown = false;
            pointerUp(-1);
        }
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* e = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : e->points()) {
            // A cancelled touch lifts all of its points, whatever their state.
            if (event->type() == QEvent::TouchCancel || point.state() == QEventPoint::Released)
                pointerUp(point.id());
            else if (point.state() == QEventPoint::Pressed)
                pointerDown(point.id(), point.position());
            else
                pointerMove(point.id(), point.position());
        }
        return false;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        if (_enabled && (e->modifiers() & Qt::ControlModifier)) {
            // The power makes equal turns multiply equally: 120 units zoom by about 1.2, and -120
            // undo it.
            zoomBy(e->position(), std::pow(1.0015, e->angleDelta().y()));
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto* e = static_cast<QNativeGestureEvent*>(event);
        if (_enabled && e->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change in scale, so 0.1 means a factor of 1.1.
            zoomBy(_view->mapFromGlobal(e->globalPosition()), 1 + e->value());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

}  // namespace kestu
