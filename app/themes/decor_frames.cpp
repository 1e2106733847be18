#include "app/themes/decor_frames.h"

#include <algorithm>
#include <bit>

#include "app/core/clock.h"
#include "app/widgets/frame_showing.h"

namespace kestu {

static_assert(DecorFrames::maxStride == 1 << 3, "one count per power of two up to the longest stride");

struct DecorFrames::Ticker {
    Timer timer;
};

int DecorFrames::strideFor(double visibleMs)
{
    if (!(visibleMs > 0))
        return 1;
    const double frames = visibleMs / double(frameMs);
    if (frames >= maxStride)
        return maxStride;
    return frames < 2 ? 1 : int(std::bit_floor(unsigned(frames)));
}

int DecorFrames::slot(int stride)
{
    const unsigned s = std::bit_floor(unsigned(std::clamp(stride, 1, maxStride)));
    return std::countr_zero(s);
}

void DecorFrames::join(int stride)
{
    ++_listeners;
    ++_byStride[std::size_t(slot(stride))];
    plan();
}

void DecorFrames::leave(int stride)
{
    int& count = _byStride[std::size_t(slot(stride))];
    if (_listeners == 0 || count == 0)
        return;
    --_listeners;
    --count;
    plan();
}

// Wakes every `step` frames, the shortest stride anyone listens at; the
// count of frames stays a multiple of it, so every longer stride's frames
// are among those sent.
void DecorFrames::plan()
{
    int step = 0;
    for (std::size_t i = 0; i < _byStride.size(); ++i)
        if (_byStride[i] > 0) {
            step = 1 << i;
            break;
        }
    if (step == _step)
        return;
    _step = step;
    if (!_ticker)
        _ticker = new Ticker;
    if (step == 0) {
        _ticker->timer.stop();
        return;
    }
    _index = (_index + step - 1) / step * step;
    _ticker->timer.startPeriodic(frameMs * step, [this] {
        _index += _step;
        send();
    });
}

void DecorFrames::send()
{
    // What the frame's ticks draw is shown once every listener has heard
    // it, one flush a window for all of them.
    const FrameShowing showing;
    const std::int64_t now = kestu::clock().nowMs();
    ++_telling;
    // Only those hearing when the frame began: a hearer added meanwhile
    // lies past the end.
    const std::size_t count = _hearers.size();
    for (std::size_t i = 0; i < count; ++i)
        if (Hearer* hearer = _hearers[i])
            hearer->hear(now);
    if (--_telling == 0 && _holes) {
        std::erase(_hearers, nullptr);
        _holes = false;
    }
    Q_EMIT frame(now);
    Q_EMIT framed();
}

void DecorFrames::hearFrames(Hearer* hearer)
{
    if (std::find(_hearers.begin(), _hearers.end(), hearer) == _hearers.end())
        _hearers.push_back(hearer);
}

void DecorFrames::stopHearing(Hearer* hearer)
{
    const auto at = std::find(_hearers.begin(), _hearers.end(), hearer);
    if (at == _hearers.end())
        return;
    if (_telling > 0) {
        *at = nullptr;
        _holes = true;
        return;
    }
    _hearers.erase(at);
}

DecorFrames& decorFrames()
{
    static DecorFrames* frames = new DecorFrames;
    return *frames;
}

}  // namespace kestu
