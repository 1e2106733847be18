// An audio engine that opens and plays at once, for benchmarks of what
// follows a change of item rather than of the sound itself.
#pragma once

#include <cstdint>
#include <optional>

#include "app/playback/audio_engine.h"

namespace kestu::bench {

class InstantAudioEngine : public AudioEngine {
public:
    explicit InstantAudioEngine(std::int64_t durationMs)
        : _durationMs(durationMs)
    {
    }
    QCoro::Task<void> open(QString) override { co_return; }
    QCoro::Task<void> play() override
    {
        _playing = true;
        co_return;
    }
    bool playing() const override { return _playing; }
    std::optional<std::int64_t> duration() const override { return _durationMs; }

private:
    std::int64_t _durationMs;
    bool _playing = false;
};

}  // namespace kestu::bench
