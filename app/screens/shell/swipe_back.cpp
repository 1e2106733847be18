/*
 * Moves a widget sideways with a touch, pen or touchpad drag and decides at the end of the drag
 * whether to run a back callback. An application-wide event filter picks out the input that falls
 * inside the target and turns it into positions for startAt(), moveTo() and finish(). These feed
 * SwipeTracker, which knows nothing of widgets and holds the drag's state: idle, tracking, then
 * claimed once the movement is clearly horizontal. The target moves only while a drag is claimed,
 * and input is swallowed only from then on, so taps and vertical scrolling still reach the widgets
 * below. place() derives the target's position from the tracker's offset, so it has to follow each
 * change of that offset.
 */
#include "app/screens/shell/swipe_back.h"

#include <cmath>

#include <QtGui/QTabletEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include "app/core/clock.h"
#include "app/core/home_swipe.h"

namespace kestu {

namespace {

constexpr char kExempt[] = "swipeBackExempt";

}  // namespace

ValueNotifier<bool>& swipeNavigationOff()
{
    static ValueNotifier<bool> off{false};
    return off;
}

void markSwipeBackExempt(QWidget* widget) { widget->setProperty(kExempt, true); }

// Walks up from `widget` and stops before `upTo`, so a marker on `upTo` itself is not looked at. A
// null `widget` counts as not exempt.
bool isSwipeBackExempt(const QWidget* widget, const QWidget* upTo)
{
    for (const QWidget* w = widget; w && w != upTo; w = w->parentWidget()) {
        if (w->property(kExempt).toBool())
            return true;
    }
    return false;
}

// --- SwipeTracker ---

SwipeTracker::SwipeTracker(double slop)
    : _slop(slop > 0 ? slop : kDefaultSlop)
{
}

bool SwipeTracker::admits(PointerKind kind, bool exempt) { return kind != PointerKind::mouse && !exempt; }

void SwipeTracker::down(QPointF position, std::int64_t ms)
{
    _tracking = true;
    _claimed = false;
    _start = position;
    _latest = position;
    _offset = 0;
    _samples.clear();
    _samples.push_back({position.x(), ms});
}

// Until the drag is claimed each call measures again from the start point, so a drag that begins
// unclear can still be claimed later.
bool SwipeTracker::move(QPointF position, std::int64_t ms)
{
    if (!_tracking)
        return false;
    const double dxStep = position.x() - _latest.x();
    _latest = position;
    _samples.push_back({position.x(), ms});
    // Bounds the memory of a long drag; velocity() needs only the newest samples.
    if (_samples.size() > 20)
        _samples.erase(_samples.begin());
    if (!_claimed) {
        const QPointF d = _latest - _start;
        // With the default slop of 18 the drag must pass 9 px sideways and be over one and a half
        // times as wide as it is high: (10, 6) is claimed, (10, 7) is not, since 1.5 * 7 = 10.5.
        if (std::abs(d.x()) > _slop / 2 && std::abs(d.x()) > 1.5 * std::abs(d.y())) {
            _claimed = true;
            // The drag is reported from where the pointer went down.
            _offset = d.x();
        }
        return _claimed;
    }
    _offset += dxStep;
    return true;
}

double SwipeTracker::velocity() const
{
    if (_samples.size() < 2)
        return 0;
    // Over the last 100 ms of samples.
    const Sample& last = _samples.back();
    // Steps back to the oldest sample within 100 ms of the last. With samples at 0, 50, 120 and
    // 160 ms it stops at 120, because 50 lies 110 ms back.
    std::size_t i = _samples.size() - 1;
    while (i > 0 && last.ms - _samples[i - 1].ms <= 100)
        --i;
    // When the pointer rested over 100 ms before its last sample, the one before is used all the
    // same: 10 px after a 200 ms rest gives 50 px/s, not a fling.
    const Sample& first = _samples[i == _samples.size() - 1 ? i - 1 : i];
    const double dt = double(last.ms - first.ms) / 1000.0;
    return dt > 0 ? (last.x - first.x) / dt : 0;
}

bool SwipeTracker::end(double windowWidth, std::optional<double> given)
{
    // Copied before the reset, which leaves the tracker idle with a zero offset whatever the
    // verdict.
    const bool wasClaimed = _claimed;
    const double offset = _offset;
    const double v = given.value_or(velocity());
    _tracking = false;
    _claimed = false;
    _offset = 0;
    if (!wasClaimed)
        return false;
    // In a window 1000 px wide a drag beyond 220 px is enough; a shorter one needs more than 500
    // px/s.
    if (std::abs(offset) > kDistanceShare * windowWidth)
        return true;
    return v != 0 && std::abs(v) > kFlingSpeed;
}

void SwipeTracker::cancel()
{
    _tracking = false;
    _claimed = false;
    _offset = 0;
}

// --- SwipeBack ---

SwipeBack::SwipeBack(QWidget* target, std::function<void()> onBack, bool enabled)
    : QObject(target)
    , _target(target)
    , _onBack(std::move(onBack))
    , _enabled(enabled)
    , _tracker(SwipeTracker::kDefaultSlop)
{
    setObjectName(QStringLiteral("swipe back"));
    target->setAttribute(Qt::WA_AcceptTouchEvents);
    // Drags begin on whatever lies under the pointer inside the screen.
    qApp->installEventFilter(this);
    _scope = new HomeSwipeScope([this](int direction) { return swipeEnabled() && direction < 0; },
                                [this](int) {
                                    if (_onBack)
                                        _onBack();
                                },
                                target);
}

SwipeBack::~SwipeBack() = default;

// Turning the flag off in mid-drag drops the drag and puts the target back without running the
// back action. While a predicate from setEnabledWhen() is set, swipeEnabled() ignores this flag.
void SwipeBack::setEnabledSwipe(bool enabled)
{
    _enabled = enabled;
    if (!enabled && _tracker.tracking()) {
        _tracker.cancel();
        place();
    }
}

// A slop of zero or less becomes kDefaultSlop in the constructor.
void SwipeBack::setSlop(double slop) { _tracker = SwipeTracker(slop); }

// With an offset of zero, as after end() or cancel(), this returns the target to where the drag
// found it.
void SwipeBack::place()
{
    if (_target)
        _target->move(_home.x() + static_cast<int>(std::lround(_tracker.offset())), _home.y());
}

bool SwipeBack::startAt(const QPointF& position, PointerKind kind, QObject* target)
{
    const auto* widget = qobject_cast<const QWidget*>(target);
    if (!swipeEnabled() || !SwipeTracker::admits(kind, isSwipeBackExempt(widget, _target)))
        return false;
    // Taken afresh for each drag, since the parent may have moved the target since the last one.
    _home = _target->pos();
    _tracker.down(position, clock().nowMs());
    return true;
}

bool SwipeBack::moveTo(const QPointF& position)
{
    if (!_tracker.tracking())
        return false;
    const bool claimed = _tracker.move(position, clock().nowMs());
    if (claimed)
        place();
    return claimed;
}

void SwipeBack::finish(std::optional<double> velocity)
{
    if (!_tracker.tracking())
        return;
    const QWidget* top = _target ? _target->window() : nullptr;
    const bool back = _tracker.end(top ? top->width() : 0, velocity);
    // The tracker is already reset, so the target is back in its place before the callback runs.
    place();
    if (back && _onBack)
        _onBack();
}

namespace {

// The events a swipe is made of. The filter sees every event of the
// program, timers and paints thirty times a second among them: anything
// else is let through on this one check.
bool swipeInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool SwipeBack::eventFilter(QObject* watched, QEvent* event)
{
    if (!swipeInput(event->type()))
        return QObject::eventFilter(watched, event);
    if (!_target || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const auto* widget = static_cast<const QWidget*>(watched);
    if (widget != _target && !_target->isAncestorOf(widget))
        return QObject::eventFilter(watched, event);
    // An event travelling up to the parents is seen once.
    if (event->isInputEvent()) {
        const auto* input = static_cast<const QInputEvent*>(event);
        // The address alone can't identify an event, as a later one may reuse it, so time stamp,
        // type and ancestry must match too. Without this check one touchpad delta of 10 px passing
        // through two parents would add 30 px to _wheelAt.
        const bool travelling = input == _lastEvent && input->timestamp() == _lastStamp &&
                                event->type() == _lastType && _lastReceiver && widget != _lastReceiver &&
                                widget->isAncestorOf(_lastReceiver);
        if (travelling)
            return QObject::eventFilter(watched, event);
        _lastEvent = input;
        _lastStamp = input->timestamp();
        _lastType = event->type();
        _lastReceiver = const_cast<QWidget*>(widget);
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        // A touchpad's two-finger swipe: pixel deltas between a begin and an
        // end phase. A mouse wheel has neither.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->pixelDelta().isNull() && wheel->phase() == Qt::NoScrollPhase)
            break;
        if (wheel->phase() == Qt::ScrollBegin) {
            // The touchpad's cursor stands still during the gesture, so a made-up position starts
            // at zero and sums the pixel deltas.
            _wheelAt = QPointF();
            startAt(_wheelAt, PointerKind::trackpad, watched);
            return false;
        }
        if (wheel->phase() == Qt::ScrollUpdate || wheel->phase() == Qt::ScrollMomentum) {
            if (!_tracker.tracking())
                break;
            _wheelAt += QPointF(wheel->pixelDelta());
            if (moveTo(_wheelAt)) {
                wheel->accept();
                return true;
            }
            break;
        }
        if (wheel->phase() == Qt::ScrollEnd) {
            // Read before finish(), which clears it. The end is swallowed only for a claimed drag;
            // otherwise the widget that was scrolling still gets it.
            const bool claimed = _tracker.claimed();
            finish(std::nullopt);
            return claimed;
        }
        break;
    }
    case QEvent::TouchBegin: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // Only a single finger starts a swipe; updates then follow the first point.
        if (touch->points().size() == 1)
            startAt(touch->points().front().globalPosition(), PointerKind::touch, watched);
        break;
    }
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty() && moveTo(touch->points().front().globalPosition()))
            return true;
        break;
    }
    case QEvent::TouchEnd: {
        const bool claimed = _tracker.claimed();
        finish(std::nullopt);
        if (claimed)
            return true;
        break;
    }
    case QEvent::TouchCancel:
        _tracker.cancel();
        place();
        break;
    case QEvent::TabletPress: {
        auto* tablet = static_cast<QTabletEvent*>(event);
        const PointerKind kind =
            tablet->pointerType() == QPointingDevice::PointerType::Eraser ? PointerKind::invertedStylus
                                                                          : PointerKind::stylus;
        startAt(tablet->globalPosition(), kind, watched);
        break;
    }
    case QEvent::TabletMove: {
        if (moveTo(static_cast<QTabletEvent*>(event)->globalPosition()))
            return true;
        break;
    }
    case QEvent::TabletRelease:
        finish(std::nullopt);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestu
