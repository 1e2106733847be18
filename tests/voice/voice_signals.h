// Test signals for the microphone stage: tones and white noise on the 16-bit scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace kestu::test {

// Makes repeatable tones and noise, and measures them as RMS and decibels, so that a test can
// compare levels before and after a stage.
inline std::vector<float> voiceTone(int rate, double hz, double amplitude, int count, double phase = 0)
{
    std::vector<float> out(std::size_t(count), 0.0F);
    for (int i = 0; i < count; ++i)
        out[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + phase));
    return out;
}

// The fixed seed gives the same samples on every run; another seed gives an independent stretch.
inline std::vector<float> voiceNoise(double rms, int count, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    std::vector<float> out(std::size_t(count), 0.0F);
    for (auto& s : out)
        s = float(gauss(random));
    return out;
}

// `count` must be above zero, or the mean divides by zero.
inline double voiceRms(const float* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

// Takes a ratio of amplitudes, not powers: 0.01 is -40 dB.
inline double voiceDb(double ratio)
{
    return 20 * std::log10(ratio);
}

}  // namespace kestu::test
