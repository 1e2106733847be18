/*
 * Keeps three process-wide values about the composer and scrolling up to date through two wrapper
 * widgets. MeasureHeight gathers layout, resize and window events into one delayed measurement and
 * reports changed numbers through its callbacks. ScrollWatcher connects to the scroll bars inside
 * it, raises the scrolling flag when one moves or is pressed, and lowers it after a quiet spell.
 */
#include "app/widgets/scroll_state.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace kestu {

ValueNotifier<double>& composerHeight()
{
    // Allocated once and never deleted, so the reference stays valid while static objects are
    // destroyed at exit.
    static auto* value = new ValueNotifier<double>(0);
    return *value;
}

ValueNotifier<double>& composerTop()
{
    static auto* value = new ValueNotifier<double>(0);
    return *value;
}

ValueNotifier<bool>& isScrolling()
{
    static auto* value = new ValueNotifier<bool>(false);
    return *value;
}

double composerClearance(double windowHeight, double keyboardInset)
{
    // A top of 0 is the value before the first measurement. With a window of 800, a keyboard of
    // 300 and a top at 440 the result is 60; a top hidden behind the keyboard gives 0.
    const double top = composerTop().value();
    if (top <= 0 || top >= windowHeight)
        return 0;
    return std::max(0.0, windowHeight - keyboardInset - top);
}

// --- MeasureHeight ---

MeasureHeight::MeasureHeight(QWidget* child, std::function<void(double)> onHeight, std::function<void(double)> onTop,
                             QWidget* parent)
    : QWidget(parent)
    , _child(child)
    , _onHeight(std::move(onHeight))
    , _onTop(std::move(onTop))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    child->installEventFilter(this);
}

MeasureHeight::~MeasureHeight()
{
    if (_window)
        _window->removeEventFilter(this);
}

MeasureHeight* MeasureHeight::forComposer(QWidget* composer, QWidget* parent)
{
    return new MeasureHeight(
        composer, [](double height) { composerHeight().setValue(height); },
        [](double top) { composerTop().setValue(top); }, parent);
}

bool MeasureHeight::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        watchWindow();
        measureSoon();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
        measureSoon();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool MeasureHeight::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::ScreenChangeInternal)
        measureSoon();
    return QWidget::eventFilter(watched, event);
}

void MeasureHeight::watchWindow()
{
    QWidget* top = window();
    // A wrapper that is its own window already gets the events in event().
    if (top == _window || top == this)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = top;
    _window->installEventFilter(this);
}

void MeasureHeight::measureSoon()
{
    if (_pending)
        return;
    _pending = true;
    // Delayed to the event loop, so that a burst of events costs one measurement. The flag falls
    // before measure(), so a callback that changes the layout can queue another.
    QTimer::singleShot(0, this, [this] {
        _pending = false;
        measure();
    });
}

void MeasureHeight::measure()
{
    if (!_child)
        return;
    const double height = _child->height();
    if (height != _lastHeight) {
        // Stored before the call, so a callback that re-enters measure() does not report the same
        // height again.
        _lastHeight = height;
        if (_onHeight)
            _onHeight(height);
    }
    // An empty child has no useful position; the last top stays.
    if (_child->size().isEmpty())
        return;
    const double top = _child->mapTo(_child->window(), QPoint(0, 0)).y();
    if (top != _lastTop) {
        _lastTop = top;
        if (_onTop)
            _onTop(top);
    }
}

// --- ScrollWatcher ---

ScrollWatcher::ScrollWatcher(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    rescan();
}

bool ScrollWatcher::event(QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        rescan();
    return QWidget::event(event);
}

void ScrollWatcher::rescan()
{
    static const char* const watched = "kestuScrollWatched";
    for (QAbstractSlider* bar : findChildren<QScrollBar*>()) {
        if (bar->property(watched).toBool())
            continue;
        // The mark sits on the bar itself, so repeated scans connect it once; a bar inside nested
        // watchers belongs to whichever scans it first.
        bar->setProperty(watched, true);
        connect(bar, &QAbstractSlider::valueChanged, this, [this, bar] { moved(bar); });
        connect(bar, &QAbstractSlider::sliderPressed, this, [] { isScrolling().setValue(true); });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar] { settleLater(bar); });
    }
}

void ScrollWatcher::moved(QAbstractSlider* bar)
{
    isScrolling().setValue(true);
    settleLater(bar);
}

void ScrollWatcher::settleLater(QAbstractSlider* bar)
{
    QPointer<QAbstractSlider> guard(bar);
    // A bar deleted during the wait leaves guard null, and the flag still falls.
    _quiet.start(kQuietMs, [guard] {
        // A held scroll bar is still scrolling; its release ends it.
        if (guard && guard->isSliderDown())
            return;
        isScrolling().setValue(false);
    });
}

}  // namespace kestu
