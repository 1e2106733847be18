// What a call's receiving side hears, per remote track, and the tone in it:
// for the tests that measure tones through real calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include <QtCore/QString>

namespace kestu::tests {

// What one side hears, per remote track (the media thread writes).
class HeardTracks {
public:
    void hear(const QString& track, const float* samples, int count)
    {
        std::lock_guard lock(_mutex);
        auto& buffer = _heard[track];
        buffer.insert(buffer.end(), samples, samples + count);
        if (buffer.size() > 96000)
            buffer.erase(buffer.begin(), buffer.end() - 48000);
    }
    void forget()
    {
        std::lock_guard lock(_mutex);
        _heard.clear();
    }
    std::vector<QString> tracks()
    {
        std::lock_guard lock(_mutex);
        std::vector<QString> out;
        for (const auto& [track, samples] : _heard)
            out.push_back(track);
        return out;
    }
    std::vector<float> last(const QString& track, std::size_t n)
    {
        std::lock_guard lock(_mutex);
        const auto& buffer = _heard[track];
        if (buffer.size() < n)
            return {};
        return {buffer.end() - std::ptrdiff_t(n), buffer.end()};
    }

private:
    std::mutex _mutex;
    std::map<QString, std::vector<float>> _heard;
};

// The tone's frequency and its RMS level. The frequency comes from the median
// period between rising crossings, with a band around zero that noise must
// clear: a dropout or a concealed packet on a loaded machine then moves a few
// periods, not the answer.
inline std::pair<double, double> measureTone(const std::vector<float>& samples)
{
    if (samples.empty())
        return {0, 0};
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * sample;
    const double rms = std::sqrt(sum / double(samples.size()));
    const double band = rms * 0.3;
    std::vector<double> rises;
    bool low = samples.front() < 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (low && samples[i] > band) {
            rises.push_back(double(i));
            low = false;
        } else if (!low && samples[i] < -band) {
            low = true;
        }
    }
    if (rises.size() < 3)
        return {0, rms};
    std::vector<double> periods;
    for (std::size_t i = 1; i < rises.size(); ++i)
        periods.push_back(rises[i] - rises[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    return {48000.0 / periods[periods.size() / 2], rms};
}

}  // namespace kestu::tests
