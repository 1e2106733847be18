/*
 * Computes each output sample as a 33-tap dot product, with the tap table chosen by the output's
 * position between two input samples. design must come before run, as the tables start out all
 * zero.
 */
#include "runner/voice/polyphase_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestu {

void PolyphaseResampler::design(int down, int up)
{
    _down = down;
    _up = std::clamp(up, 1, kMaxPhases);
    clear();
    _taps = {};
    const double pi = std::numbers::pi;
    // Up 1 and down 3 give about 0.94 radians per input sample; for up 3 and down 1 the ratio is
    // held at 1, giving about 2.83.
    _cutoff = std::min(double(_up) / double(_down), 1.0) * 0.45 * 2.0 * pi;
    for (int p = 0; p < _up; ++p) {
        const double offset = double(p) / double(_up);
        double sum = 0;
        auto& taps = _taps[std::size_t(p)];
        for (int k = 0; k < kTaps; ++k) {
            const double x = double(k - 16) - offset;
            const double arg = x * _cutoff;
            const double sinc = arg == 0 ? 1.0 : std::sin(arg) / arg;
            const double window = 0.5 + 0.5 * std::cos(pi * x / 17.0);
            const double c = sinc * window;
            taps[std::size_t(k)] = float(c);
            sum += c;
        }
        // Without equal sums, a steady input would ripple from phase to phase.
        const float total = float(sum);
        for (float& c : taps)
            c /= total;
    }
}

void PolyphaseResampler::clear()
{
    _history.fill(0.0F);
}

void PolyphaseResampler::run(const float* input, float* output, int count)
{
    for (int i = 0; i < count; ++i) {
        const int t = i * _down;
        // With down 2 and up 3, output 4 has t = 8: input sample 2, phase 2.
        const int base = t / _up;
        const auto& taps = _taps[std::size_t(t % _up)];
        float acc = 0;
        for (int k = 0; k < kTaps; ++k) {
            const int j = base - kHistory + k;
            acc += taps[std::size_t(k)] * (j < 0 ? _history[std::size_t(kHistory + j)] : input[j]);
        }
        output[i] = acc;
    }
    const int consumed = count * _down / _up;
    for (int k = 0; k < kHistory; ++k) {
        const int j = consumed - kHistory + k;
        // Reads at or ahead of the slot being written, so the shift works in place when fewer than
        // 32 samples were consumed.
        _history[std::size_t(k)] = j < 0 ? _history[std::size_t(kHistory + j)] : input[j];
    }
}

}  // namespace kestu
