/*
 * Turns touch points, Ctrl + wheel and touchpad pinches into one stream of start, update and end
 * calls, and keeps the zoom state such a stream drives. ViewZoom needs its steps in order:
 * _beginZoom sets the anchor, _setZoom changes the preview and _settleZoom commits it; without an
 * anchor the last two do nothing. ZoomLayer shows its content through a matrix by covering it with
 * an overlay that repaints it and passes presses back.
 */
#include "app/apps/reader/pinch_zoom.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

namespace kestu {

namespace {

double distanceOf(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

// With anchorFocal (100, 100), focal (120, 100) and factor 2, the point (150, 100) lies 50 right
// of the anchor and lands at (220, 100).
QTransform pinchTransform(QPointF anchorFocal, QPointF focal, double factor)
{
    // Qt applies the last-named operation first: translate by −anchor, scale,
    // then translate to the focal point.
    QTransform transform;
    transform.translate(focal.x(), focal.y());
    transform.scale(factor, factor);
    transform.translate(-anchorFocal.x(), -anchorFocal.y());
    return transform;
}

// Draws content still scrolled to `from` as if it stood at `to`: from (0, 50) to (0, 200) shifts
// it up by 150.
QTransform settleTransform(QPointF from, QPointF to)
{
    return QTransform::fromTranslate(from.x() - to.x(), from.y() - to.y());
}

PinchZoom::PinchZoom(QWidget* area, Callbacks callbacks)
    : QObject(area)
    , _area(area)
    , _callbacks(std::move(callbacks))
{
    // Without this attribute Qt sends the widget no touch events, and the filter would see no
    // fingers.
    area->setAttribute(Qt::WA_AcceptTouchEvents);
    area->installEventFilter(this);
}

QPointF PinchZoom::focalOf(QPointF a, QPointF b) const
{
    QPointF mid = (a + b) / 2;
    if (_area && _area->width() > 0 && _area->height() > 0) {
        mid.setX(std::clamp(mid.x(), 0.0, double(_area->width())));
        mid.setY(std::clamp(mid.y(), 0.0, double(_area->height())));
    }
    return mid;
}

void PinchZoom::setPinching(bool pinching)
{
    if (_pinching == pinching)
        return;
    _pinching = pinching;
    emit pinchingChanged(pinching);
}

void PinchZoom::pointerDown(int pointer, QPointF at)
{
    // A known id only gets its new position, so one finger does not count as two. A pinch starts
    // at exactly two points; a third finger does not restart it.
    auto found = std::find_if(_pointers.begin(), _pointers.end(), [pointer](const auto& p) { return p.first == pointer; });
    if (found != _pointers.end())
        found->second = at;
    else
        _pointers.emplace_back(pointer, at);
    if (_pointers.size() != 2)
        return;
    _startDistance = distanceOf(_pointers[0].second, _pointers[1].second);
    _startScale = _callbacks.scale ? _callbacks.scale() : 1.0;
    // Two points on the same spot start no pinch, since pointerMove divides by this distance.
    if (_startDistance > 0) {
        if (_callbacks.onStart)
            _callbacks.onStart(focalOf(_pointers[0].second, _pointers[1].second));
        setPinching(true);
    }
}

void PinchZoom::pointerMove(int pointer, QPointF at)
{
    auto found = std::find_if(_pointers.begin(), _pointers.end(), [pointer](const auto& p) { return p.first == pointer; });
    if (found == _pointers.end())
        return;
    found->second = at;
    if (!_pinching || _pointers.size() < 2)
        return;
    const double d = distanceOf(_pointers[0].second, _pointers[1].second);
    if (d == 0)
        return;
    // Fingers 100 apart at scale 1.5 and now 200 apart ask for 3.0. The value is not clamped here;
    // _setZoom does that.
    if (_callbacks.onUpdate)
        _callbacks.onUpdate(_startScale * d / _startDistance, focalOf(_pointers[0].second, _pointers[1].second));
}

void PinchZoom::pointerUp(int pointer)
{
    std::erase_if(_pointers, [pointer](const auto& p) { return p.first == pointer; });
    if (_pinching && _pointers.size() < 2) {
        setPinching(false);
        if (_callbacks.onEnd)
            _callbacks.onEnd();
    }
}

void PinchZoom::desktopStep(QPointF at, double factor)
{
    // The first step opens the gesture, unless two fingers are already pinching. Later steps
    // multiply the kept scale, which is clamped each time: at 4.0 another notch in adds nothing,
    // and one notch out gives about 3.48 at once.
    if (!_desktopScale) {
        if (_pinching)
            return;
        if (_callbacks.onStart)
            _callbacks.onStart(at);
        _desktopScale = _callbacks.scale ? _callbacks.scale() : 1.0;
    }
    *_desktopScale = std::clamp(*_desktopScale * factor, ViewZoom::kMinScale, ViewZoom::kMaxScale);
    if (_callbacks.onUpdate)
        _callbacks.onUpdate(*_desktopScale, at);
    _desktopSettle.start(kDesktopSettleMs, [this] { desktopEnd(); });
}

void PinchZoom::desktopEnd()
{
    _desktopSettle.stop();
    if (!_desktopScale)
        return;
    _desktopScale.reset();
    if (_callbacks.onEnd)
        _callbacks.onEnd();
}

void PinchZoom::wheelZoom(QPointF at, double angleDelta)
{
    if (angleDelta == 0)
        return;
    // The power makes notches up and down cancel out: 120 gives 1.15, 240 gives 1.3225 and -120
    // about 0.87. Smaller deltas zoom by part of a notch.
    desktopStep(at, std::pow(kWheelStep, angleDelta / 120.0));
}

void PinchZoom::gestureZoom(QPointF at, double delta)
{
    if (!std::isfinite(delta) || delta <= -1)
        return;
    desktopStep(at, 1 + delta);
}

void PinchZoom::gestureEnd()
{
    // The touchpad said the pinch is over: settle after the same pause, so a
    // last wheel step or a second pinch right after joins the same gesture.
    if (_desktopScale)
        _desktopSettle.start(kDesktopSettleMs, [this] { desktopEnd(); });
}

bool PinchZoom::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _area)
        return false;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points()) {
            switch (point.state()) {
            case QEventPoint::Pressed:
                pointerDown(point.id(), point.position());
                break;
            case QEventPoint::Updated:
                pointerMove(point.id(), point.position());
                break;
            case QEventPoint::Released:
                pointerUp(point.id());
                break;
            default:
                break;
            }
        }
        break;
    }
    case QEvent::TouchCancel: {
        // Iterates over a copy, because pointerUp erases from _pointers.
        const auto pointers = _pointers;
        for (const auto& pointer : pointers)
            pointerUp(pointer.first);
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            wheelZoom(wheel->position(), wheel->angleDelta().y());
            wheel->accept();
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            gestureZoom(gesture->position(), gesture->value());
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture) {
            gestureEnd();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void ViewZoom::_beginZoom(QPointF focal)
{
    _pinchScale = _zoomScale;
    _focal = focal;
    const auto x = _host.scrollX();
    const auto y = _host.scrollY();
    _anchor = ZoomAnchor{_zoomScale, x.value_or(0), y.value_or(0), focal};
    // Jumping to the offset already held stops a fling, which would otherwise carry the content
    // away from the anchor just taken.
    if (x)
        _host.jumpX(*x);
    if (y)
        _host.jumpY(*y);
}

void ViewZoom::_setZoom(double scale, QPointF focal)
{
    if (!_anchor)
        return;
    const double s = std::clamp(scale, kMinScale, kMaxScale);
    // The scale is clamped first, so pinching on past a limit redraws nothing unless the focal
    // point moves, which drags the content along.
    if (std::abs(s - _pinchScale) < 0.001 && focal == _focal)
        return;
    _pinchScale = s;
    _focal = focal;
    _host.zoomChanged();
}

void ViewZoom::_settleZoom()
{
    if (!_anchor)
        return;
    const ZoomAnchor anchor = *_anchor;
    // Must be empty before zoomChanged() below: _zoomMatrix prefers the anchor and would go on
    // scaling content already laid out at the new scale.
    _anchor.reset();
    const double s = _pinchScale;
    // The render scale follows only past a factor of 1.4 either way: from 1.0, a scale of 1.3
    // keeps it and 1.5 replaces it; from 2.5, 2.0 keeps it and 1.5 replaces it.
    if (s > _renderScale * kRerenderFactor || _renderScale > kRerenderFactor * s)
        _renderScale = s;
    const QSizeF viewport = _host.viewportSize();
    // From scale 1, offset 0 and focal x 100, settling at 2 with the focal point unmoved gives (0
    // + 100) * 2 - 100 = 100. A viewport 400 wide allows up to 400.
    const double x = std::clamp(anchor.xFor(s, _focal.x()), 0.0,
                                std::max(0.0, viewport.width() * s - viewport.width()));
    const double y = std::clamp(anchor.yFor(s, _focal.y()), 0.0, std::max(0.0, _host.verticalLimit(s)));
    const QPointF from(_host.scrollX().value_or(0), _host.scrollY().value_or(0));
    _zoomScale = s;
    // The offsets jump only after the next frame, against the limits the view then reports. Until
    // then this shift draws the content where it will end up.
    _settleShift = std::make_pair(from, QPointF(x, y));
    const int generation = ++_settleGeneration;
    _host.zoomChanged();
    _host.afterFrame([this, generation, x, y] {
        // A later settle has raised the number, so its own callback does the jump instead.
        if (generation != _settleGeneration)
            return;
        if (_host.scrollX())
            _host.jumpX(std::clamp(x, 0.0, std::max(0.0, _host.maxScrollX())));
        if (_host.scrollY())
            _host.jumpY(std::clamp(y, 0.0, std::max(0.0, _host.maxScrollY())));
        // Dropped together with the jumps; left in place, it would move the content a second time.
        _settleShift.reset();
        _host.zoomChanged();
    });
}

void ViewZoom::_toggleZoom()
{
    const QPointF at = _tapPosition;
    _beginZoom(at);
    _setZoom(_zoomScale > 1.01 ? 1.0 : kDoubleTapScale, at);
    _settleZoom();
}

std::optional<QTransform> ViewZoom::_zoomMatrix() const
{
    // The factor is relative to the committed scale, at which the content is still laid out: 2
    // pinched to 3 draws at 1.5. A gesture takes precedence over a settle shift.
    if (_anchor)
        return pinchTransform(_anchor->focal, _focal, _pinchScale / _anchor->startScale);
    if (_settleShift)
        return settleTransform(_settleShift->first, _settleShift->second);
    return std::nullopt;
}

class ZoomLayer::Overlay : public QWidget {
public:
    explicit Overlay(ZoomLayer* layer)
        : QWidget(layer)
        , _layer(layer)
    {
        // Promises Qt that each paint covers the whole widget, which is why paintEvent fills the
        // background before anything else.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    QColor background = Qt::white;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), background);
        if (!_layer->_matrix)
            return;
        painter.setTransform(*_layer->_matrix);
        _layer->_content->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    void mousePressEvent(QMouseEvent* event) override { forward(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { forward(event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { forward(event); }

private:
    // Hands a press to the content widget drawn under it.
    void forward(QMouseEvent* event)
    {
        const QPointF at = _layer->contentPointAt(event->position());
        QWidget* target = _layer->_content->childAt(at.toPoint());
        if (!target)
            target = _layer->_content;
        const QPointF local = target->mapFrom(_layer->_content, at);
        QMouseEvent mapped(event->type(), local, target->mapToGlobal(local), event->button(),
                           event->buttons(), event->modifiers());
        QApplication::sendEvent(target, &mapped);
    }

    ZoomLayer* _layer;
};

ZoomLayer::ZoomLayer(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , _content(content)
    , _overlay(new Overlay(this))
{
    content->setParent(this);
    content->move(0, 0);
    _overlay->hide();
}

void ZoomLayer::setMatrix(std::optional<QTransform> matrix)
{
    // An identity matrix counts as none, so the content shows directly and takes its own input
    // without the overlay.
    if (matrix && matrix->isIdentity())
        matrix.reset();
    _matrix = std::move(matrix);
    if (_matrix) {
        // The constructor parents the content after the overlay, which leaves the content on top
        // until this raise.
        _overlay->raise();
        _overlay->show();
        _overlay->update();
    } else {
        _overlay->hide();
    }
}

QPointF ZoomLayer::contentPointAt(QPointF at) const
{
    if (!_matrix)
        return at;
    bool invertible = false;
    const QTransform inverse = _matrix->inverted(&invertible);
    return invertible ? inverse.map(at) : at;
}

void ZoomLayer::setBackground(const QColor& background)
{
    _overlay->background = background;
    _overlay->update();
}

void ZoomLayer::resizeEvent(QResizeEvent*)
{
    _content->setGeometry(rect());
    _overlay->setGeometry(rect());
}

}  // namespace kestu
