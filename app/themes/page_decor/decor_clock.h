// The looping clock of a page decoration (cover, ornament, name, buttons,
// background): t runs from 0 to 1 over the view's period and starts again.
// Every running clock is driven by the one shared frame source.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "app/themes/decor_frames.h"

class QWidget;

namespace kestu {

// Periods of the decoration views.
inline constexpr int coverPeriodMs = 12'000;
inline constexpr int ornamentPeriodMs = 8'000;
inline constexpr int styledNamePeriodMs = 4'000;
inline constexpr int effectButtonPeriodMs = 2'600;
inline constexpr int backgroundPeriodMs = 20'000;

class DecorClock : public QObject, private DecorFrames::Hearer {
    Q_OBJECT
public:
    DecorClock(QWidget* host, int periodMs);
    ~DecorClock() override;

    double value() const { return _t; }
    bool running() const { return _running; }
    int periodMs() const { return _periodMs; }

    // A new period keeps the phase and goes on at the new speed.
    void setPeriod(int periodMs);
    // Whether the owner's current value animates; re-decides at once.
    void setMoving(bool moving);
    bool moving() const { return _moving; }
    // Runs only while moving and while the host is on show, live effects are
    // on, the desktop does not ask for less motion, the user is not idle and
    // the application is in front; otherwise stops where it is.
    void restart();
    // Called on every tick ahead of `ticked`: the owner's own step, with no
    // signal between the clock and it.
    void setOwnStep(std::function<void()> step) { _ownStep = std::move(step); }

Q_SIGNALS:
    void ticked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hear(std::int64_t nowMs) override;

    QPointer<QWidget> _host;
    int _periodMs;
    bool _moving = false;
    bool _running = false;
    double _t = 0;
    std::int64_t _lastMs = 0;
    std::function<void()> _ownStep;
};

}  // namespace kestu
