#include "runner/voice/capture_stage.h"

#include <algorithm>
#include <cmath>

#include "runner/voice/microphone_denoiser.h"

namespace kestu {

SharedCaptureStage::SharedCaptureStage(CustomProcessing& stage)
    : _stage(stage)
{
}

std::function<void(qint16*, int)> SharedCaptureStage::attach()
{
    {
        std::lock_guard lock(_mutex);
        _stage.initialize(kRate, 1);
    }
    auto framer = std::make_shared<CaptureFramer>(*this);
    return [framer](qint16* samples, int count) { framer->push(samples, count); };
}

CaptureFramer::CaptureFramer(SharedCaptureStage& shared)
    : _shared(shared)
{
}

void CaptureFramer::push(qint16* samples, int count)
{
    for (int i = 0; i < count; ++i) {
        const qint16 out = _out[std::size_t(_position)];
        _frame[std::size_t(_position)] = float(samples[i]);
        samples[i] = out;
        if (++_position < SharedCaptureStage::kFrame)
            continue;
        _position = 0;
        if (_shared._mutex.try_lock()) {
            _shared._stage.process(1, SharedCaptureStage::kFrame, SharedCaptureStage::kFrame, _frame.data());
            _shared._mutex.unlock();
        }
        for (int j = 0; j < SharedCaptureStage::kFrame; ++j) {
            const float s = _frame[std::size_t(j)];
            _out[std::size_t(j)] = qint16(std::isfinite(s) ? std::clamp(std::lround(s), -32768L, 32767L) : 0L);
        }
    }
}

}  // namespace kestu
