// Drives every Qt animation by hand: time moves only when a test steps it.
#pragma once

#include <QtCore/QAnimationDriver>
#include <QtCore/QCoreApplication>

namespace kestu::tests {

class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations()
    {
        // Qt adds this clock to the time it had when the driver started, so
        // each run counts from nought, as Qt's own driver does; carried over,
        // a restarted animation would jump by all the time stepped before.
        connect(this, &QAnimationDriver::started, this, [this] { _now = 0; });
        install();
        // Taken over while animations run: the real time since their last
        // frame is theirs, not the first step's.
        if (isRunning())
            advance();
    }
    ~SteppedAnimations() override { uninstall(); }
    void step(qint64 ms)
    {
        _now += ms;
        advance();
    }
    // Frames of 16 ms for `ms`, with the event loop's work done between.
    void run(qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 16) {
            step(16);
            QCoreApplication::processEvents();
        }
    }
    qint64 elapsed() const override { return _now; }

private:
    qint64 _now = 0;
};

}  // namespace kestu::tests
