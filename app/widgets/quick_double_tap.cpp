/*
 * Detects two quick taps on a child widget by watching its events through an event filter, without
 * consuming any. Mouse and touch events are reduced to the same down, move, up and cancel steps,
 * which follow one pointer at a time. A clean first tap leaves its position and a running timer
 * behind; a second one released close by while the timer still runs calls the callback.
 */
#include "app/widgets/quick_double_tap.h"

#include <QtCore/QLineF>
#include <QtGui/QMouseEvent>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

double quickTapDistance(QPointF a, QPointF b) { return QLineF(a, b).length(); }

}  // namespace

QuickDoubleTap::QuickDoubleTap(QWidget* child, std::function<void(QPointF)> onDoubleTap, bool enabled)
    : QObject(child)
    , _child(child)
    , _onDoubleTap(std::move(onDoubleTap))
    , _enabled(!enabled)
{
    // _enabled starts as the opposite of the argument, so this call passes the equality check and
    // really installs the filter.
    setEnabled(enabled);
}

QuickDoubleTap::~QuickDoubleTap() { _timer.stop(); }

void QuickDoubleTap::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    if (!_child)
        return;
    if (enabled) {
        _child->installEventFilter(this);
    } else {
        _child->removeEventFilter(this);
        _active.reset();
        _timer.stop();
    }
}

void QuickDoubleTap::pointerDown(int pointer, QPointF at)
{
    if (_active) {
        // A second pointer spoils the gesture: the releases that follow match no active pointer
        // and also drop a waiting first tap.
        _active = kSpoiled;
        return;
    }
    _active = pointer;
    _downAt = at;
    _moved = false;
}

void QuickDoubleTap::pointerMove(int pointer, QPointF at)
{
    // _moved stays set until the next press, so dragging back to the start does not restore the
    // tap.
    if (_active == pointer && quickTapDistance(at, _downAt) > kSlop)
        _moved = true;
}

void QuickDoubleTap::pointerUp(int pointer, QPointF at)
{
    const auto active = _active;
    _active.reset();
    if (active != pointer || _moved) {
        _timer.stop();
        return;
    }
    // A second tap that is too late or too far away becomes the first tap of a new pair.
    if (_timer.isActive() && quickTapDistance(at, _firstTapAt) <= kMaxDistance) {
        _timer.stop();
        if (_onDoubleTap)
            _onDoubleTap(at);
        return;
    }
    _timer.stop();
    // Expiry needs no action; only isActive() is asked.
    _timer.start(kWindowMs, [] {});
    _firstTapAt = at;
}

void QuickDoubleTap::pointerCancel()
{
    _active.reset();
    _timer.stop();
}

bool QuickDoubleTap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _child || !_enabled)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a fast pair as a double click instead of a press.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The mouse is one pointer: a second button is a second pointer.
        pointerDown(int(mouse->button()), mouse->position());
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (_active)
            pointerMove(*_active, mouse->position());
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pointerUp(int(mouse->button()), mouse->position());
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        for (const auto& point : touch->points()) {
            // The offset keeps touch id 1 (1001) distinct from the left button (1).
            const int id = 1000 + point.id();
            if (point.state() == QEventPoint::Pressed)
                pointerDown(id, point.position());
            else if (point.state() == QEventPoint::Updated)
                pointerMove(id, point.position());
            else if (point.state() == QEventPoint::Released)
                pointerUp(id, point.position());
        }
        break;
    }
    case QEvent::TouchCancel:
        pointerCancel();
        break;
    default:
        break;
    }
    // Seen, never taken: the child's own handling gets every event.
    return false;
}

}  // namespace kestu
