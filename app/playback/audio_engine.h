// The audio engine: plays one sound file after another through the media
// player, with a soft start, a 250 ms position ticker and a completion latch.
// Also the volume ramp that soft starts of videos share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/playback/mpv_player.h"

namespace kestu {

// A payload for streams that only say "it happened".
struct Happened {};

// Raises a volume to `target` in ten quadratic steps over 150 ms. Stops as
// soon as `current` answers anything else than the last volume set (someone
// else changed it, or -1: the player has gone). The returned timer runs the
// steps; dropping it stops the ramp.
std::shared_ptr<Timer> rampVolume(std::function<void(double)> set, std::function<double()> current, double target);

class AudioEngine : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t tickMs = 250;

    explicit AudioEngine(QObject* parent = nullptr);
    ~AudioEngine() override;

    // Replaces the player with one of `path` and prepares it. Fails with
    // "mpv could not open the file (prepare <n>)".
    // Virtual so that the now-playing controller's tests can hand it an
    // engine of their own.
    virtual QCoro::Task<void> open(QString path);
    virtual QCoro::Task<void> play();
    virtual QCoro::Task<void> pause();
    virtual QCoro::Task<void> seek(std::int64_t ms);
    virtual QCoro::Task<void> setSpeed(double rate);
    virtual QCoro::Task<void> dispose(bool closeStreams = true);
    virtual QCoro::Task<void> refreshRoute() { co_return; }

    virtual bool playing() const { return _playing; }
    virtual std::int64_t position() const { return _positionMs; }
    // None while unknown (also for a length of 0 ms).
    virtual std::optional<std::int64_t> duration() const { return _durationMs; }
    // The native library's short name, for failure texts and the log.
    virtual QString libraryName() const { return QStringLiteral("mpv"); }
    MpvPlayer* player() const { return _player.get(); }

    Broadcast<std::int64_t>& positions() { return _positions; }
    Broadcast<Happened>& changed() { return _changed; }
    Broadcast<Happened>& completed() { return _completed; }

private:
    void onState(PlayerState now, PlayerState before);
    void tick();

    std::shared_ptr<MpvPlayer> _player;
    std::int64_t _positionMs = 0;
    std::optional<std::int64_t> _durationMs;
    bool _playing = false;
    bool _completedLatch = false;
    bool _closed = false;
    Timer _ticker;
    std::shared_ptr<Timer> _ramp;
    QMetaObject::Connection _stateLink;
    Broadcast<std::int64_t> _positions;
    Broadcast<Happened> _changed;
    Broadcast<Happened> _completed;
};

std::unique_ptr<AudioEngine> createAudioEngine();

}  // namespace kestu
