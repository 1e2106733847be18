/*
 * Plays one audio file at a time through an MpvPlayer and reports what happens on its streams.
 * open() disposes of the previous player, builds a new one and waits for it to load. From then on
 * the player's state changes drive onState, which runs the position ticker during playback and
 * publishes completion or change. play() fades the sound in from silence, and dispose() detaches
 * from the player before stopping it.
 */
#include "app/playback/audio_engine.h"

#include <cmath>
#include <stdexcept>

namespace kestu {

// Raises the volume in 10 steps of 15 ms on a squared curve, so step 5 sets a quarter of the
// target. The timer's callback holds just a weak pointer, so the caller must keep the result;
// dropping it ends the ramp.
std::shared_ptr<Timer> rampVolume(std::function<void(double)> set, std::function<double()> current, double target)
{
    constexpr int steps = 10;
    constexpr std::int64_t periodMs = 150 / steps;
    auto timer = std::make_shared<Timer>();
    std::weak_ptr<Timer> weak = timer;
    auto step = std::make_shared<int>(0);
    auto last = std::make_shared<double>(0.0);
    timer->startPeriodic(periodMs, [weak, step, last, set = std::move(set), current = std::move(current), target] {
        auto self = weak.lock();
        if (!self)
            return;
        // Someone else has changed the volume, so the ramp gives way. As last starts at 0, the
        // volume must be 0 before the first step.
        if (std::abs(current() - *last) > 0.001) {
            self->stop();
            return;
        }
        ++*step;
        const double fraction = double(*step) / steps;
        *last = target * fraction * fraction;
        set(*last);
        if (*step >= steps)
            self->stop();
    });
    return timer;
}

AudioEngine::AudioEngine(QObject* parent)
    : QObject(parent)
{
}

AudioEngine::~AudioEngine()
{
    _ticker.stop();
    _ramp.reset();
    QObject::disconnect(_stateLink);
    if (_player)
        _player->dispose();
}

std::unique_ptr<AudioEngine> createAudioEngine() { return std::make_unique<AudioEngine>(); }

QCoro::Task<void> AudioEngine::open(QString path)
{
    // Passing false leaves the streams open for the next file.
    auto disposing = dispose(false);
    co_await disposing;
    _completedLatch = false;
    _positionMs = 0;
    _durationMs.reset();
    _player = MpvPlayer::file(path, PlayerOptions{.audioOnly = true});
    _stateLink = connect(_player.get(), &MpvPlayer::stateChanged, this, &AudioEngine::onState);
    // Keeps the player alive while waiting, when another call may reset _player.
    std::shared_ptr<MpvPlayer> player = _player;
    int answer = 0;
    try {
        Future<bool> preparing = player->initialize();
        co_await preparing;
    } catch (const PlayerDisposed&) {
        // Disposal during loading is not a load error, so it reaches the caller unchanged.
        throw;
    } catch (const std::exception&) {
        answer = -1;
    }
    if (answer < 0) {
        // libmpv's own error code of the failed load, negative.
        answer = player->loadErrorCode() < 0 ? player->loadErrorCode() : -1;
        throw std::logic_error("mpv could not open the file (prepare " + std::to_string(answer) + ")");
    }
    // Otherwise the duration stays empty, meaning unknown.
    if (player->value().durationMs > 0)
        _durationMs = player->value().durationMs;
}

void AudioEngine::onState(PlayerState now, PlayerState before)
{
    Q_UNUSED(before);
    _playing = _player && _player->state() == PlayerState::playing;
    if (_playing) {
        if (!_ticker.isActive())
            _ticker.startPeriodic(tickMs, [this] { tick(); });
    } else {
        _ticker.stop();
    }
    if (_closed)
        return;
    // The first stop is published as completion, later ones as plain changes, until open() or
    // seek() clears the latch.
    if (now == PlayerState::stopped && !_completedLatch) {
        _completedLatch = true;
        _ticker.stop();
        _completed.publish(Happened{});
    } else {
        _changed.publish(Happened{});
    }
}

void AudioEngine::tick()
{
    if (!_player)
        return;
    const std::int64_t ms = _player->readPositionMs();
    if (ms < 0 || ms == _positionMs)
        return;
    _positionMs = ms;
    if (!_closed)
        _positions.publish(ms);
}

QCoro::Task<void> AudioEngine::play()
{
    if (!_player || _player->state() == PlayerState::playing)
        co_return;
    std::weak_ptr<MpvPlayer> weak = _player;
    _player->setVolume(0);
    _player->play();
    QPointer<AudioEngine> self(this);
    // The reader returns -1 once the engine or this player is gone or replaced; no step sets that,
    // so the ramp stops.
    _ramp = rampVolume(
        [weak](double volume) {
            if (auto player = weak.lock())
                player->setVolume(volume);
        },
        [self, weak]() -> double {
            auto player = weak.lock();
            if (!self || !player || self->_player != player || player->isDisposed())
                return -1;
            return player->volume();
        },
        1.0);
}

QCoro::Task<void> AudioEngine::pause()
{
    if (_player)
        _player->pause();
    co_return;
}

QCoro::Task<void> AudioEngine::seek(std::int64_t ms)
{
    // Lets a file that has already ended complete again.
    _completedLatch = false;
    if (_player) {
        std::shared_ptr<MpvPlayer> player = _player;
        Future<bool> seeking = player->seekTo(ms);
        co_await seeking;
    }
    _positionMs = ms;
}

QCoro::Task<void> AudioEngine::setSpeed(double rate)
{
    if (_player)
        _player->setSpeed(rate);
    co_return;
}

QCoro::Task<void> AudioEngine::dispose(bool closeStreams)
{
    _ticker.stop();
    // Cut before stop() below, whose state change would otherwise be published as a completed
    // file.
    QObject::disconnect(_stateLink);
    if (_player) {
        try {
            _player->stop();
        } catch (...) {
        }
        _player->dispose();
        _player.reset();
    }
    _playing = false;
    if (closeStreams)
        _closed = true;
    co_return;
}

}  // namespace kestu
