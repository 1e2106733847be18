// A now-playing controller whose engines play nothing: each opens at once
// with a fixed length and says what it was asked to do.
#pragma once

#include <memory>
#include <vector>

#include "app/playback/audio_engine.h"
#include "app/playback/now_playing.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_positions.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {

// Keeps only flags and a position. Its coroutines finish without waiting, and time does not pass
// by itself: the position changes through seek() or reach() alone.
class SilentEngine : public AudioEngine {
public:
    explicit SilentEngine(std::int64_t lengthMs)
        : _length(lengthMs)
    {
    }
    QCoro::Task<void> open(QString) override
    {
        _open = true;
        co_return;
    }
    QCoro::Task<void> play() override
    {
        _playing = true;
        changed().publish(Happened{});
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        _playing = false;
        changed().publish(Happened{});
        co_return;
    }
    // Stores the position without publishing it, unlike reach().
    QCoro::Task<void> seek(std::int64_t ms) override
    {
        _position = ms;
        co_return;
    }
    QCoro::Task<void> setSpeed(double) override { co_return; }
    QCoro::Task<void> dispose(bool) override
    {
        _playing = false;
        co_return;
    }
    bool playing() const override { return _playing; }
    std::int64_t position() const override { return _position; }
    // Unknown until open() has run, and also for a length of 0, so SilentEngine(0) stands for a
    // file whose length cannot be told.
    std::optional<std::int64_t> duration() const override
    {
        return _open && _length > 0 ? std::optional<std::int64_t>(_length) : std::nullopt;
    }

    // Stored before it is published, so a listener that asks for position() sees the same value.
    void reach(std::int64_t ms)
    {
        _position = ms;
        positions().publish(ms);
    }
    // Plays the part of the file running out: playing() is already false when listeners hear of
    // it, and the position stays where it was.
    void end()
    {
        _playing = false;
        completed().publish(Happened{});
    }

private:
    std::int64_t _length;
    bool _open = false;
    bool _playing = false;
    std::int64_t _position = 0;
};

class SilentPlayer {
public:
    // The factory reads lengthMs through this for each new engine, so a changed length counts from
    // the next engine on.
    SilentPlayer()
        : controller(
              [this] { return std::make_unique<SilentEngine>(lengthMs); },
              [](PlayingItem item) -> QCoro::Task<QString> { co_return QStringLiteral("/cache/%1").arg(item.id); })
    {
    }
    // Clears the remembered positions so that the next test does not resume where this one
    // stopped.
    ~SilentPlayer() { resetPlaybackPositions(); }

    // The cast holds because the factory above makes nothing but SilentEngine.
    SilentEngine* engine() const { return static_cast<SilentEngine*>(controller.engine()); }

    std::int64_t lengthMs = 42'000;
    NowPlayingController controller;
};

inline Attachment audioAttachment(std::uint64_t id, const char* name, std::uint32_t durationMs = 42'000,
                                  const char* title = "")
{
    Attachment a;
    a.set_id(id);
    a.set_size(1000 + id);
    a.set_filename(name);
    a.set_mime_type("audio/ogg");
    a.set_duration_ms(durationMs);
    a.set_title(title);
    return a;
}

}  // namespace kestu::tests
