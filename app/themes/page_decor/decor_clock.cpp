/*
 * Drives one looping phase from the shared frame source and stays off that source while the
 * animation is not wanted. The connected signals, the host's events and setMoving all end in
 * restart(), which joins or leaves the source. While joined, hear() advances the phase by the time
 * elapsed, calls the owner's step and then emits ticked.
 */
#include "app/themes/page_decor/decor_clock.h"

#include <cmath>

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/themes/ambient.h"
#include "platform/accessibility.h"

namespace kestu {

DecorClock::DecorClock(QWidget* host, int periodMs)
    : QObject(host)
    , _host(host)
    , _periodMs(periodMs)
{
    host->installEventFilter(this);
    connect(&animationsResting(), &ChangeNotifier::changed, this, &DecorClock::restart);
    connect(&appSettings(), &SettingsController::changed, this, &DecorClock::restart);
    connect(&platform::accessibility(), &platform::Accessibility::changed, this, &DecorClock::restart);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &DecorClock::restart);
}

DecorClock::~DecorClock()
{
    // Without this the source would keep a pointer to a dead hearer and count a listener that is
    // gone.
    if (_running) {
        decorFrames().stopHearing(this);
        decorFrames().leave();
    }
}

void DecorClock::setPeriod(int periodMs)
{
    if (periodMs <= 0 || periodMs == _periodMs)
        return;
    _periodMs = periodMs;
}

void DecorClock::setMoving(bool moving)
{
    _moving = moving;
    restart();
}

void DecorClock::restart()
{
    const auto state = qGuiApp->applicationState();
    const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
    const bool run = _moving && _host && effectsAllowed(_host) && !animationsResting().value() && !away;
    // Repeated triggers stop here, so joins and leaves stay paired.
    if (run == _running)
        return;
    _running = run;
    if (run) {
        // Time spent stopped must not count, or the first tick would jump the phase by the whole
        // pause.
        _lastMs = kestu::clock().nowMs();
        decorFrames().hearFrames(this);
        decorFrames().join();
    } else {
        decorFrames().stopHearing(this);
        decorFrames().leave();
    }
}

void DecorClock::hear(std::int64_t nowMs)
{
    const std::int64_t elapsed = nowMs - _lastMs;
    _lastMs = nowMs;
    if (elapsed <= 0)
        return;
    // fmod's call only when the loop comes round.
    const double t = _t + double(elapsed) / _periodMs;
    // With a 4000 ms period, phase 0.99 plus 80 ms gives 1.01, which wraps to 0.01.
    _t = t < 1 ? t : std::fmod(t, 1.0);
    if (_ownStep)
        _ownStep();
    Q_EMIT ticked();
}

bool DecorClock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                             event->type() == QEvent::WindowStateChange))
        restart();
    return QObject::eventFilter(watched, event);
}

}  // namespace kestu
