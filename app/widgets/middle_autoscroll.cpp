/*
 * Watches the application's mouse events and turns a middle press over a scrollable area into a
 * running scroll. The event filter drives it: a press starts or stops it, moves record the
 * pointer, and a release after a real move stops it. While it runs, a timer calls tick(), which
 * turns the pointer's vertical distance from the origin into scroll bar steps. A null _target
 * means that nothing is running.
 */
#include "app/widgets/middle_autoscroll.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include "app/core/color_math.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon kAutoscrollArrows{0xe8d5};  // unfold_more

// The round mark at the click, over everything and deaf to the pointer.
class AutoscrollMark : public QWidget {
public:
    explicit AutoscrollMark(QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("autoscroll mark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(skin.text, 0.5), 1));
        p.setBrush(withOpacity(skin.surface, 0.85));
        p.drawEllipse(QRectF(1, 1, 28, 28));
        paintIcon(p, kAutoscrollArrows, QRectF(6, 6, 18, 18), 18, withOpacity(skin.text, 0.8));
    }
};

// The innermost scroll area at or above `widget` that has something to scroll.
QAbstractScrollArea* autoscrollAreaOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area)
            continue;
        const QScrollBar* bar = area->verticalScrollBar();
        if (bar && bar->maximum() > bar->minimum())
            return area;
    }
    return nullptr;
}

}  // namespace

double MiddleAutoscroll::speedFor(double distance)
{
    // A pointer 62 pixels away is 50 beyond the dead zone of 12, which gives 400 pixels per
    // second. The sign of the distance is dropped here and put back by tick().
    const double beyond = std::abs(distance) - kDeadZone;
    return beyond > 0 ? beyond * kSpeedPerPixel : 0;
}

MiddleAutoscroll& MiddleAutoscroll::instance()
{
    static auto* one = new MiddleAutoscroll;
    return *one;
}

void MiddleAutoscroll::install()
{
    static bool installed = false;
    // Without an application the flag stays unset, so a later call can still install the filter.
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(&instance());
}

void installMiddleAutoscroll() { MiddleAutoscroll::install(); }

bool MiddleAutoscroll::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (active()) {
            _current = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Measured in every direction and not unset during a run: once the pointer has left
            // the dead zone the gesture counts as a drag, and its release ends the scroll. A click
            // released near the mark leaves it running.
            if (std::hypot(_current.x() - _origin.x(), _current.y() - _origin.y()) > kDeadZone)
                _moved = true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (active() && _moved)
            stop();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* press = static_cast<QMouseEvent*>(event);
        const auto id = std::make_pair(press->timestamp(), press->globalPosition().toPoint());
        // A press met again on its way through other objects has the same timestamp and position.
        // It is swallowed before the active() test, which would otherwise stop the scroll this
        // very press started.
        if (_handledPress == id)
            return true;
        // A press of whatever button ends a running scroll and goes no further, so it does not
        // also click what lies under the pointer.
        if (active()) {
            _handledPress = id;
            stop();
            return true;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter also sees objects that are not widgets, and presses with a second button
        // held; both pass on untouched.
        if (!widget || press->buttons() != Qt::MiddleButton)
            return false;
        QAbstractScrollArea* area = autoscrollAreaOf(widget);
        if (!area)
            return false;
        _handledPress = id;
        start(area, press->globalPosition().toPoint());
        return true;
    }
    default:
        return false;
    }
}

void MiddleAutoscroll::start(QAbstractScrollArea* area, const QPoint& origin)
{
    if (_target)
        disconnect(_target, nullptr, this, nullptr);
    _target = area;
    // A scroll area that goes away ends its autoscroll with it.
    connect(area, &QObject::destroyed, this, [this] { stop(); });
    _origin = origin;
    _current = origin;
    _moved = false;
    // With no earlier tick, the first frame has a dt of 0 and moves nothing.
    _lastTickMs.reset();
    _carry = 0;
    delete _mark;
    if (QWidget* window = area->window()) {
        _mark = new AutoscrollMark(window);
        _mark->move(window->mapFromGlobal(origin) - QPoint(15, 15));
        _mark->show();
        _mark->raise();
    }
    _frames.startPeriodic(16, [this] { tick(); });
}

void MiddleAutoscroll::stop()
{
    if (_target)
        disconnect(_target, nullptr, this, nullptr);
    _target = nullptr;
    _frames.stop();
    delete _mark;
}

void MiddleAutoscroll::tick()
{
    if (!_target || !_target->isVisible()) {
        // A target that was hidden but still exists ends its scroll here; start() listens only for
        // its destruction.
        if (active())
            stop();
        return;
    }
    const std::int64_t now = clock().nowMs();
    const double dt = _lastTickMs ? (now - *_lastTickMs) / 1000.0 : 0.0;
    _lastTickMs = now;
    const double d = _current.y() - _origin.y();
    // The tick time is stored before this return, so time spent resting in the dead zone does not
    // add up to a jump on leaving it.
    if (std::abs(d) <= kDeadZone || dt <= 0)
        return;
    QScrollBar* bar = _target->verticalScrollBar();
    double change = speedFor(d) * dt * (d < 0 ? -1 : 1);
    if (_target->property(kScrollsUp).toBool())
        change = -change;
    _carry += change;
    // The bar takes whole pixels. At 400 pixels per second, 16 ms give 6.4: 6 are moved and 0.4 is
    // carried on. At 8 pixels per second a frame gives 0.128, which without the carry would be
    // lost each time. The cast cuts towards zero, so negative steps work the same way.
    const int whole = int(_carry);
    _carry -= whole;
    const int next = std::clamp(bar->value() + whole, bar->minimum(), bar->maximum());
    if (next != bar->value())
        bar->setValue(next);
}

}  // namespace kestu
