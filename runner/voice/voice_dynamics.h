// The voice dynamics after noise removal: an optional compressor with a fixed
// +6 dB make-up gain, then a look-ahead peak limiter under a ceiling or a plain
// clip to the 16-bit range. Works in 1 ms sub-blocks on samples of the 16-bit
// scale, in place, with fixed state and no allocation.
//
// The setting v = 10 × ratio + headroom: ratio 0 (off) or 2..6, headroom in dB
// below full scale 0 (off) or 2..8; v = 0 switches the stage off.
#pragma once

#include <array>
#include <cstdint>

namespace kestu {

struct DynamicsState {
    static constexpr int kBlocks = 4;
    static constexpr int kBlockSamples = 48;
    static constexpr float kMakeUp = 1.995262F;

    std::array<std::array<float, kBlockSamples>, kBlocks> delay{};
    std::array<float, kBlocks> peaks{};
    unsigned blockIndex = 0;
    float envelope = 0;
    float compressorGain = kMakeUp;
    float limiterGain = 1.0F;
    float ceiling = 0;
    std::int32_t headroom = 0;
    bool compressorOn = false;

    void reset() { *this = DynamicsState{}; }
    // One frame of 160, 320 or 480 samples.
    void apply(float* samples, int count, std::int32_t setting);

private:
    void compress(float* samples, int m, float slope);
    void limit(float* samples, int m);
};

}  // namespace kestu
