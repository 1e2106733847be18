// A polyphase FIR resampler by a small rational factor (output rate = input
// rate × up / down): 33 taps per phase, a Hann-windowed sinc cut at 0.45 of the
// lower rate, each phase normalised to a gain of 1. It carries the last 32
// input samples across calls, so the signal is delayed by 16 input samples.
#pragma once

#include <array>

namespace kestu {

class PolyphaseResampler {
public:
    static constexpr int kTaps = 33;
    static constexpr int kHistory = kTaps - 1;
    static constexpr int kMaxPhases = 3;

    // Builds the tables for a new factor and clears the history.
    void design(int down, int up);
    void clear();
    // Writes `count` outputs from `input`, which must hold count × down / up samples.
    void run(const float* input, float* output, int count);

    int down() const { return _down; }
    int up() const { return _up; }
    const std::array<float, kTaps>& phase(int p) const { return _taps[std::size_t(p)]; }
    // The cut-off in radians per input sample.
    double cutoff() const { return _cutoff; }

private:
    int _down = 1;
    int _up = 1;
    double _cutoff = 0;
    std::array<std::array<float, kTaps>, kMaxPhases> _taps{};
    std::array<float, kHistory> _history{};
};

}  // namespace kestu
