// A microphone for tests: the test plays a sine tone into it in slices, as
// a device delivers; the recorder takes it through the capture factory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include <QtCore/QByteArray>

#include "app/recording/voice_recorder.h"

namespace kestu::tests {

// A microphone the test plays into: a sine tone of the given amplitude, in
// whatever slices the test asks for.
struct ToneSource {
    bool present = true;
    bool started = false;
    bool suspended = false;
    std::function<void(const QByteArray&)> sink;
    std::int64_t frame = 0;

    QByteArray tone(std::int64_t ms, double amplitude)
    {
        const std::int64_t frames = 44'100 * ms / 1000;
        QByteArray pcm(frames * 4, Qt::Uninitialized);
        for (std::int64_t i = 0; i < frames; ++i, ++frame) {
            const auto s = static_cast<std::int16_t>(
                std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * 440.0 * double(frame) / 44'100.0)));
            std::memcpy(pcm.data() + i * 4, &s, 2);
            std::memcpy(pcm.data() + i * 4 + 2, &s, 2);
        }
        return pcm;
    }
    // Plays `ms` of tone in 50 ms slices, as a device delivers. A suspended
    // device may still hand over what it held, so slices go on regardless.
    void play(std::int64_t ms, double amplitude = 0.5)
    {
        for (std::int64_t done = 0; done < ms; done += 50) {
            if (sink && started)
                sink(tone(50, amplitude));
        }
    }
};

class ToneCapture final : public AudioCapture {
public:
    explicit ToneCapture(std::shared_ptr<ToneSource> source)
        : _source(std::move(source))
    {
    }
    bool available() override { return _source->present; }
    bool start(std::function<void(const QByteArray&)> onPcm) override
    {
        _source->sink = std::move(onPcm);
        _source->started = true;
        return true;
    }
    int sampleRate() const override { return 44'100; }
    int channels() const override { return 2; }
    void suspend() override { _source->suspended = true; }
    void resume() override { _source->suspended = false; }
    void stop() override
    {
        _source->started = false;
        _source->sink = nullptr;
    }

private:
    std::shared_ptr<ToneSource> _source;
};

// Every recorder made from now on listens to `source`.
inline void installToneCapture(const std::shared_ptr<ToneSource>& source)
{
    audioCaptureFactory() = [source] { return std::make_unique<ToneCapture>(source); };
}

}  // namespace kestu::tests
