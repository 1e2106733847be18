/*
 * Splits a frame into ten sub-blocks and runs each through the compressor, if it is on, then
 * through the limiter or a plain clip. Gains, envelope and delay line carry over between calls, so
 * a stream needs its own state and its frames in order. The limiter plays a sub-block three turns
 * after it came in, so its gain can fall before a peak is played.
 */
#include "runner/voice/voice_dynamics.h"

#include <algorithm>
#include <cmath>

namespace kestu {

namespace {

float dynamicsClean(float s)
{
    return std::isfinite(s) ? s : 0.0F;
}

}  // namespace

void DynamicsState::apply(float* samples, int count, std::int32_t setting)
{
    // A setting of 46 gives ratio 4 and headroom 6: slope 0.75 and a ceiling of 10^(-0.3) × 32768,
    // about 16423.
    const std::int32_t ratio = setting / 10;
    const std::int32_t h = setting % 10;
    if (compressorOn != (ratio != 0)) {
        envelope = 0;
        compressorGain = kMakeUp;
        compressorOn = ratio != 0;
    }
    if (headroom != h) {
        // Going from one ceiling to another keeps the delayed audio; only switching the limiter on
        // or off empties it.
        if (headroom == 0 || h == 0) {
            delay = {};
            peaks = {};
            blockIndex = 0;
            limiterGain = 1.0F;
        }
        headroom = h;
        if (h != 0)
            ceiling = float(std::pow(10.0F, -float(h) / 20.0F) * 32768.0F);
    }
    // Returns after the updates above, so switching off also clears the state.
    if (setting == 0)
        return;
    const float slope = ratio != 0 ? 1.0F - 1.0F / float(ratio) : 0.0F;
    const int m = count / 10;
    for (int b = 0; b < 10; ++b) {
        float* block = samples + b * m;
        if (compressorOn)
            compress(block, m, slope);
        if (headroom != 0) {
            limit(block, m);
        } else {
            for (int i = 0; i < m; ++i)
                block[i] = std::clamp(block[i], -32768.0F, 32767.0F);
        }
    }
}

void DynamicsState::compress(float* samples, int m, float slope)
{
    float sum = 0;
    for (int i = 0; i < m; ++i) {
        float y = samples[i] / 32768.0F;
        // One non-finite sample would otherwise stay in the envelope for good.
        y = std::isfinite(y) ? std::clamp(y, -1.0F, 1.0F) : 0.0F;
        sum += y * y;
        samples[i] = y * 32768.0F;
    }
    const float ms = sum / float(m);
    if (ms > envelope)
        envelope += (ms - envelope) * 0.117503F;
    else
        envelope += (ms - envelope) * 0.008299F;
    const float level = 10.0F * std::log10(std::max(envelope, 1e-12F)) + 18.0F;
    float x;
    if (level >= 4.5F) {
        x = level;
    } else {
        // The soft knee meets the straight line at 4.5: 9 × 9 / 18 = 4.5.
        const float k = std::max(level + 4.5F, 0.0F);
        x = k * k / 18.0F;
    }
    const float target = std::pow(10.0F, -x * slope / 20.0F) * kMakeUp;
    const float step = (target - compressorGain) / float(m);
    for (int i = 0; i < m; ++i) {
        compressorGain += step;
        samples[i] *= compressorGain;
    }
    compressorGain = target;
}

void DynamicsState::limit(float* samples, int m)
{
    const unsigned b = blockIndex;
    auto& in = delay[b];
    float peak = 0;
    for (int i = 0; i < m; ++i) {
        const float s = dynamicsClean(samples[i]);
        in[std::size_t(i)] = s;
        peak = std::max(peak, std::abs(s));
    }
    peaks[b] = peak;
    const unsigned o = (b + 1) % kBlocks;
    const float p = *std::max_element(peaks.begin(), peaks.end());
    const float target = ceiling / std::max(p, ceiling);
    // The gain drops to the target at once but recovers by only 1.2% of the gap per sub-block.
    const float g1 = limiterGain > target ? target : limiterGain + (target - limiterGain) * 0.012422F;
    // Starts low enough for the sub-block about to be played.
    const float g0 = std::min(ceiling / std::max(peaks[o], ceiling), limiterGain);
    const float step = (g1 - g0) / float(m);
    float g = g0;
    const auto& out = delay[o];
    for (int i = 0; i < m; ++i) {
        g += step;
        samples[i] = std::clamp(g * out[std::size_t(i)], -ceiling, ceiling);
    }
    limiterGain = g1;
    blockIndex = o;
}

}  // namespace kestu
