#include "app/themes/decor_frames.h"

#include "app/core/clock.h"

namespace kestu {

struct DecorFrames::Ticker {
    Timer timer;
};

void DecorFrames::join()
{
    if (_listeners++ > 0)
        return;
    if (!_ticker)
        _ticker = new Ticker;
    _ticker->timer.startPeriodic(frameMs, [this] { Q_EMIT frame(kestu::clock().nowMs()); });
}

void DecorFrames::leave()
{
    if (_listeners == 0 || --_listeners > 0)
        return;
    _ticker->timer.stop();
}

DecorFrames& decorFrames()
{
    static DecorFrames* frames = new DecorFrames;
    return *frames;
}

}  // namespace kestu
