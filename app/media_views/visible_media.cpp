/*
 * Measures how much of a widget is left on screen and turns that into a yes or no for its
 * listener. Events on the target and its ancestors lead to changed, which schedules a measurement
 * on a timer; measure then reports the fraction if it differs from the last one. VisibleMedia owns
 * such a detector, joins its fraction with the page flag and the application state, and passes on
 * only changes of the result. Neither constructor calls the listener: the first report comes from
 * the event loop.
 */
#include "app/media_views/visible_media.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

// An inactive application is not in the background: its windows may still be seen beside the one
// in use.
bool visibleMediaInBackground(Qt::ApplicationState state)
{
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}

// The check matters for inverted rectangles, whose two negative sides would multiply to a positive
// area.
double visibleMediaArea(const QRectF& r) { return r.isEmpty() ? 0.0 : r.width() * r.height(); }

}  // namespace

VisibilityDetector::VisibilityDetector(QWidget* target, std::function<void(double)> onFraction, QObject* owner)
    : QObject(owner ? owner : target)
    , _target(target)
    , _onFraction(std::move(onFraction))
{
    watchAncestors();
    changed();
}

VisibilityDetector::~VisibilityDetector() { _timer.stop(); }

void VisibilityDetector::setBox(std::optional<QRectF> box)
{
    if (box == _box)
        return;
    _box = box;
    changed();
}

double VisibilityDetector::fraction() const
{
    QWidget* target = _target.data();
    if (!target || !target->isVisible())
        return 0.0;
    QWidget* window = target->window();
    if (!window || !window->isVisible() || window->isMinimized())
        return 0.0;
    const QRectF whole = _box.value_or(QRectF(target->rect()));
    const double wholeArea = visibleMediaArea(whole);
    if (wholeArea <= 0.0)
        return 0.0;
    // Clip by every ancestor up to the window, in each one's own coordinates.
    QRectF left = whole;
    // A target 200 × 100 placed at y = -50 in its parent keeps only its lower 50 rows there, which
    // gives 0.5.
    for (QWidget* w = target; w; w = w->parentWidget()) {
        left = left.intersected(QRectF(w->rect()));
        if (left.isEmpty())
            return 0.0;
        if (w->isWindow())
            break;
        // Moves the rest into the parent's coordinates for the next clip. It comes after the
        // window check because a window's position is on the screen, not in a parent.
        left.translate(w->pos());
    }
    return std::clamp(visibleMediaArea(left) / wholeArea, 0.0, 1.0);
}

void VisibilityDetector::changed()
{
    // The pending measurement reads the state when it runs, so it covers this change too.
    if (_timer.isActive())
        return;
    const std::int64_t now = clock().nowMs();
    if (!_measuredAt || now - *_measuredAt >= reportEveryMs) {
        // Measured on the next turn: a widget just shown has no layout yet.
        _timer.start(0, [this] { measure(); });
        return;
    }
    // Measured at 1000 and changed at 1050, it waits the remaining 70 ms.
    _timer.start(reportEveryMs - (now - *_measuredAt), [this] { measure(); });
}

void VisibilityDetector::measure()
{
    // Stamped even if nothing is reported, so the interval limits the measuring itself.
    _measuredAt = clock().nowMs();
    const double now = fraction();
    // The first measurement is reported in any case, even a 0.
    if (_last && std::abs(*_last - now) < 1e-9)
        return;
    _last = now;
    if (_onFraction)
        _onFraction(now);
}

void VisibilityDetector::watchAncestors()
{
    // Ancestors may have been deleted since, hence the guarded pointers.
    for (const QPointer<QObject>& o : _watched)
        if (o)
            o->removeEventFilter(this);
    _watched.clear();
    for (QWidget* w = _target.data(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        _watched.emplace_back(w);
        if (w->isWindow())
            break;
    }
}

bool VisibilityDetector::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // A new parent means another chain of clipping widgets, so the filters are laid again from the
    // target up.
    case QEvent::ParentChange:
        watchAncestors();
        changed();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// --- VisibleMedia ---

VisibleMedia::VisibleMedia(QWidget* target, std::function<void(bool)> onVisible)
    : QObject(target)
    , _onVisible(std::move(onVisible))
{
    _background = visibleMediaInBackground(QGuiApplication::applicationState());
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            _background = visibleMediaInBackground(state);
            report();
        });
    }
    _detector = new VisibilityDetector(
        target,
        [this](double fraction) {
            _fraction = fraction;
            report();
        },
        this);
}

VisibleMedia::~VisibleMedia()
{
    _frame.stop();
    _onVisible = nullptr;
}

void VisibleMedia::setPageCurrent(bool current)
{
    if (current == _pageCurrent)
        return;
    _pageCurrent = current;
    // report reads the flag when the timer fires, so a page switched away and back within the
    // frame causes no call, unless something else reports in between.
    _frame.start(16, [this] { report(); });
}

void VisibleMedia::report()
{
    const bool now = _fraction > 0.0 && _pageCurrent && !_background;
    if (now == _reported)
        return;
    // Set before the call, so visible() already gives the new answer inside the listener.
    _reported = now;
    if (_onVisible)
        _onVisible(now);
}

}  // namespace kestu
