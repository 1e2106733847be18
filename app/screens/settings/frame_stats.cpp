/*
 * Collects frame timings into periodic summary lines and traces presses and releases for the log.
 * A FrameProbe on a window times each update and hands it to FrameStats, which counts until the
 * interval is over or the refresh rate changes and then writes one line. The tap trace is an
 * application-wide event filter that loadTapTrace() installs once; the shared flag from
 * tapTraceOn() decides whether it and the functions for screens write anything. Both parts only
 * observe: a traced event goes on to its receiver, and a timed update is delivered by the probe
 * itself.
 */
#include "app/screens/settings/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QTouchEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"

namespace kestu {

namespace {

const QString kTapTraceKey = QStringLiteral("kestu.diag.tapTrace");
constexpr int kTapTraceDepth = 8;

// Microseconds to milliseconds with two decimals: 16667 gives "16.67".
QString frameMs(std::int64_t us) { return QString::number(double(us) / 1000.0, 'f', 2); }

// A function-local static is built at first use, so the order in which other globals are
// initialised does not matter. An empty function means that lines go to the log.
std::function<void(const QString&)>& tapTraceSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

void tapTraceLog(const QString& line)
{
    if (tapTraceSink())
        tapTraceSink()(line);
    else
        dlog(line);
}

// Seconds and milliseconds of the local time: "07.042".
QString tapStamp()
{
    const QTime now = QTime::currentTime();
    // The zero fill keeps the stamps equally wide; without it 7 s and 42 ms would read "7.42".
    return QStringLiteral("%1.%2").arg(now.second(), 2, 10, QLatin1Char('0')).arg(now.msec(), 3, 10, QLatin1Char('0'));
}

// The application-wide filter: it looks at pointer events as they reach a
// window, before any widget sees them.
class TapTraceFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // These five types are all pointer events, which is what makes the cast to QPointerEvent
        // below valid. A new type added here must be one as well.
        if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin && type != QEvent::MouseButtonRelease &&
            type != QEvent::TouchEnd && type != QEvent::TouchCancel)
            return false;
        // The filter stays installed while the trace is off, so this check lets the switch work at
        // once.
        if (!tapTraceOn().value())
            return false;
        // One press reaches the window, then a widget and its parents: it is
        // told once, by its time stamp.
        auto* pointer = static_cast<QPointerEvent*>(event);
        // The type is part of the key so that a press and a release with the same time stamp and
        // pointer id still count as two events.
        const std::tuple<int, quint64, int> key{int(type), pointer->timestamp(), pointerId(pointer)};
        if (key == _last)
            return false;
        _last = key;
        QWidget* top = nullptr;
        // This position is relative to the receiver. For a widget it is mapped to its window
        // below; for a native window it already is in window coordinates, and only the matching
        // top-level widget has to be found. If none matches, `top` stays null and the line says
        // "-".
        QPointF at = pointer->pointCount() > 0 ? pointer->point(0).position() : QPointF();
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            top = widget->window();
            at = widget->mapTo(top, at);
        }
        else if (watched->isWindowType())
            for (QWidget* candidate : QApplication::topLevelWidgets())
                if (candidate->windowHandle() == static_cast<QWindow*>(watched))
                    top = candidate;
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            pressed(top, pointer, at);
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::TouchEnd:
            released(static_cast<QPointerEvent*>(event), false);
            break;
        case QEvent::TouchCancel:
            released(static_cast<QPointerEvent*>(event), true);
            break;
        default:
            break;
        }
        // Returning false in every case lets the event go on, so tracing never changes what a tap
        // does.
        return false;
    }

private:
    static int pointerId(QPointerEvent* event)
    {
        return event->pointCount() > 0 ? event->point(0).id() : 0;
    }

    // `at`: where, in the window `top`.
    void pressed(QWidget* top, QPointerEvent* event, const QPointF& at)
    {
        const int id = pointerId(event);
        // Remembered per pointer id, so several fingers can be down at once and each release finds
        // its own press.
        _downAt[id] = QDateTime::currentMSecsSinceEpoch();
        const QString under = top ? widgetsUnder(top, at.toPoint()) : QStringLiteral("-");
        tapTraceLog(QStringLiteral("tap %1 down #%2 at %3,%4 on %5")
                        .arg(tapStamp())
                        .arg(id)
                        .arg(std::lround(at.x()))
                        .arg(std::lround(at.y()))
                        .arg(under));
    }

    void released(QPointerEvent* event, bool cancelled)
    {
        const int id = pointerId(event);
        // The "?" stays when no press is on record, for example when the trace was switched on
        // while the finger was already down.
        QString delay = QStringLiteral("?");
        if (const auto it = _downAt.find(id); it != _downAt.end()) {
            // A press at 1000 and a release at 1085 give "85ms". The entry is erased afterwards,
            // so a later release cannot be measured against an old press.
            delay = QString::number(QDateTime::currentMSecsSinceEpoch() - it->second) + QStringLiteral("ms");
            _downAt.erase(it);
        }
        tapTraceLog(QStringLiteral("tap %1 %2 #%3 after %4")
                        .arg(tapStamp(), cancelled ? QStringLiteral("CANCEL") : QStringLiteral("up"))
                        .arg(id)
                        .arg(delay));
    }

    std::map<int, std::int64_t> _downAt;
    // Type 0 is QEvent::None, which the filter does not let through, so the first real event never
    // equals this start value.
    std::tuple<int, quint64, int> _last{0, 0, 0};
};

TapTraceFilter* tapTraceFilter = nullptr;

// Times the updates of one window.
class FrameProbe : public QObject {
public:
    // The probe is a child of the window and is deleted with it. It keeps only a reference to the
    // statistics, so these have to outlive the window.
    FrameProbe(QWidget* window, FrameStats& stats)
        : QObject(window)
        , _window(window)
        , _stats(stats)
    {
        _clock.start();
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The probe sends the update to the window again, and that event passes through this
        // filter too. Without the flag the call would recurse without end.
        if (watched != _window || _inUpdate)
            return false;
        if (event->type() == QEvent::UpdateLater || event->type() == QEvent::LayoutRequest) {
            // Only the first request since the last frame counts; later ones are merged into the
            // same update and must not shorten the measured wait.
            if (_askedAt < 0)
                _askedAt = now();
            return false;
        }
        if (event->type() != QEvent::UpdateRequest)
            return false;
        // The update itself: layout and paint, then the flush to the screen.
        FrameTiming frame;
        frame.buildStart = now();
        // With a request at 10000 µs, the update at 14000 and its end at 26000, the wait is 4 ms
        // and the build 12 ms. If no request was seen, both starts are equal and the wait is 0.
        frame.vsyncStart = _askedAt >= 0 ? std::min(_askedAt, frame.buildStart) : frame.buildStart;
        _inUpdate = true;
        QCoreApplication::sendEvent(_window, event);
        _inUpdate = false;
        frame.buildFinish = now();
        frame.rasterStart = frame.buildFinish;
        frame.rasterFinish = now();
        _askedAt = -1;
        const QScreen* screen = _window->screen();
        _stats.add(std::span<const FrameTiming>(&frame, 1), screen ? screen->refreshRate() : 60.0);
        // The window has already handled the update through sendEvent(), so the original event is
        // stopped here; otherwise it would be painted twice.
        return true;
    }

private:
    std::int64_t now() const { return _clock.nsecsElapsed() / 1000; }

    QWidget* _window;
    FrameStats& _stats;
    QElapsedTimer _clock;
    std::int64_t _askedAt = -1;
    bool _inUpdate = false;
};

}  // namespace

// --- FrameStats -----------------------------------------------------------------------------------

FrameStats::FrameStats(std::function<void(const QString&)> sink)
    : _sink(std::move(sink))
    , _startedMs(clock().nowMs())
{
}

void FrameStats::add(std::span<const FrameTiming> timings, double refreshRate)
{
    // An infinite, NaN or below-1 rate falls back to 60, which also keeps the division below away
    // from zero. A rate of 59.94 is rounded to 60.
    const int rate = std::isfinite(refreshRate) && refreshRate >= 1 ? int(std::lround(refreshRate)) : 60;
    // A summary line names one rate and one budget, so the frames counted so far are written out
    // before _rate changes.
    if (_samples > 0 && rate != _rate)
        flush();
    _rate = rate;
    // In microseconds: 60 Hz gives about 16667, 120 Hz about 8333. A build of 9000 is therefore
    // over budget only at 120 Hz.
    const double budget = 1'000'000.0 / rate;
    for (const FrameTiming& frame : timings) {
        ++_samples;
        const std::int64_t build = frame.buildFinish - frame.buildStart;
        const std::int64_t raster = frame.rasterFinish - frame.rasterStart;
        const std::int64_t vsync = frame.buildStart - frame.vsyncStart;
        if (double(build) > budget)
            ++_buildOver;
        if (double(raster) > budget)
            ++_rasterOver;
        _buildMax = std::max(_buildMax, build);
        _rasterMax = std::max(_rasterMax, raster);
        _vsyncMax = std::max(_vsyncMax, vsync);
    }
    // No timer runs here; the interval is checked only when frames arrive. If a window rests for 8
    // s after a flush, its next frame is written at once as a line with one sample.
    if ((clock().nowMs() - _startedMs) * 1000 >= kIntervalUs)
        flush();
}

void FrameStats::flush()
{
    // Leaves _startedMs alone when nothing was counted, so an empty flush does not restart the
    // interval.
    if (_samples == 0)
        return;
    const QString line = QStringLiteral("frames: samples=%1 refresh=%2 budget=%3ms buildOver=%4 rasterOver=%5 "
                                        "buildMax=%6ms rasterMax=%7ms vsyncWaitMax=%8ms")
                             .arg(_samples)
                             .arg(_rate)
                             .arg(QString::number(1000.0 / _rate, 'f', 2))
                             .arg(_buildOver)
                             .arg(_rasterOver)
                             .arg(frameMs(_buildMax), frameMs(_rasterMax), frameMs(_vsyncMax));
    if (_sink)
        _sink(line);
    else
        dlog(line);
    // _rate is kept, because add() compares the next frame's rate with it.
    _samples = _buildOver = _rasterOver = 0;
    _buildMax = _rasterMax = _vsyncMax = 0;
    _startedMs = clock().nowMs();
}

// Call it once per window: each call adds another probe, and two probes on the same statistics
// would count each frame twice.
void watchFrames(QWidget* window, FrameStats& stats) { new FrameProbe(window, stats); }

// --- tap trace ------------------------------------------------------------------------------------

ValueNotifier<bool>& tapTraceOn()
{
    static ValueNotifier<bool> on(false);
    return on;
}

void loadTapTrace()
{
    if (const std::optional<bool> stored = prefs().getBool(kTapTraceKey))
        tapTraceOn().setValue(*stored);
    else
        tapTraceOn().setValue(false);
    // The filter is installed whatever the stored choice, and only once. Without an application
    // object the step is skipped, and a later call can make up for it.
    if (!tapTraceFilter && QCoreApplication::instance()) {
        tapTraceFilter = new TapTraceFilter;
        tapTraceFilter->setObjectName(QStringLiteral("tapTrace"));
        tapTraceFilter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(tapTraceFilter);
    }
}

void setTapTrace(bool on)
{
    tapTraceOn().setValue(on);
    prefs().setBool(kTapTraceKey, on);
    // Goes straight to the log and not through tapTraceLog(), so a sink set by a test does not
    // receive this line.
    dlog(QStringLiteral("tap-trace: ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
}

void tapAnswered(const QString& what, const QString& detail)
{
    if (!tapTraceOn().value())
        return;
    // The two-argument form of arg() fills both places in one pass, so a "%1" inside `what` is
    // left as it is.
    QString line = QStringLiteral("tap %1 answered: %2").arg(tapStamp(), what);
    if (!detail.isEmpty())
        line += QStringLiteral(" — ") + detail;
    tapTraceLog(line);
}

void tapLost(const QString& what)
{
    if (!tapTraceOn().value())
        return;
    tapTraceLog(QStringLiteral("tap %1 LOST: %2").arg(tapStamp(), what));
}

QString widgetsUnder(QWidget* window, const QPoint& at)
{
    if (!window || !window->rect().contains(at))
        return QStringLiteral("-");
    // childAt() gives null when the point lies on the window's bare surface; the chain then
    // consists of the window alone.
    QWidget* inner = window->childAt(at);
    QStringList names;
    for (QWidget* w = inner ? inner : window; w; w = w->parentWidget()) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        // Drops the namespace: in "kestu::GlossyButton" the last colon is at 6, so the name starts
        // at 7. Without a colon, -1 + 1 keeps the whole name.
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        if (w->width() > 0 || w->height() > 0)
            name += QStringLiteral(" %1x%2").arg(w->width()).arg(w->height());
        names.prepend(name);
        // Stops at the given window, even if that widget has a parent of its own.
        if (w == window)
            break;
    }
    if (names.isEmpty())
        return QStringLiteral("-");
    // Cuts at the inner end: of ten nested widgets the eight outermost remain.
    return names.mid(0, kTapTraceDepth).join(QStringLiteral(" > "));
}

void setTapTraceSink(std::function<void(const QString&)> sink) { tapTraceSink() = std::move(sink); }

}  // namespace kestu
