/*
 * Trades each microphone sample for one from the frame processed before it, whatever the block
 * length. attach prepares a stage and wraps it in a framer that the returned handler keeps alive.
 * Each framer fills its frame alone, then takes the shared mutex to run the stage.
 */
#include "runner/voice/capture_stage.h"

#include <algorithm>
#include <cmath>

#include "runner/voice/microphone_denoiser.h"

namespace kestu {

SharedCaptureStage::SharedCaptureStage(CustomProcessing& stage, Maker perCapture)
    : _stage(stage)
    , _perCapture(std::move(perCapture))
{
}

std::function<void(qint16*, int)> SharedCaptureStage::attach()
{
    std::unique_ptr<CustomProcessing> own = _perCapture ? _perCapture() : nullptr;
    {
        std::lock_guard lock(_mutex);
        (own ? *own : _stage).initialize(kRate, 1);
    }
    auto framer = std::make_shared<CaptureFramer>(*this, std::move(own));
    return [framer](qint16* samples, int count) { framer->push(samples, count); };
}

CaptureFramer::CaptureFramer(SharedCaptureStage& shared, std::unique_ptr<CustomProcessing> own)
    : _shared(shared)
    , _own(std::move(own))
{
}

void CaptureFramer::push(qint16* samples, int count)
{
    for (int i = 0; i < count; ++i) {
        // Comes from the previous full frame, so the first 480 samples handed back are zeros.
        const qint16 out = _out[std::size_t(_position)];
        _frame[std::size_t(_position)] = float(samples[i]);
        samples[i] = out;
        if (++_position < SharedCaptureStage::kFrame)
            continue;
        _position = 0;
        {
            std::lock_guard lock(_shared._mutex);
            (_own ? *_own : _shared._stage)
                .process(1, SharedCaptureStage::kFrame, SharedCaptureStage::kFrame, _frame.data());
        }
        for (int j = 0; j < SharedCaptureStage::kFrame; ++j) {
            const float s = _frame[std::size_t(j)];
            // NaN and infinity become 0 because lround has no defined result for them; 40000.0 is
            // cut to 32767 instead of wrapping.
            _out[std::size_t(j)] = qint16(std::isfinite(s) ? std::clamp(std::lround(s), -32768L, 32767L) : 0L);
        }
    }
}

}  // namespace kestu
