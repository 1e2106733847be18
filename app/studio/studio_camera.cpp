/*
 * Keeps a camera controller open for the studio while one is needed, and takes photos and
 * recordings with it. State changes are followed by sync, which queues a step behind the previous
 * one; the step compares the present wish with what is open, then closes and opens as needed.
 * Finished files go to _host.chosen, and state changes are announced through _host.changed.
 * Coroutines can outlive this object or the camera they started with, so they check both again
 * after waiting.
 */
#include "app/studio/studio_camera.h"

#include <cmath>
#include <cstring>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include "app/core/app_paths.h"
#include "app/core/desktop_log.h"
#include "app/desktop/app_permissions.h"
#include "app/playback/mpv_player.h"
#include "app/media_pick/camera_capture.h"
#include "platform/media_devices.h"

namespace kestu {

// One blocking condition is enough to refuse the camera. In rec mode it is needed until recWork is
// set; recWork has no effect in the other modes.
bool studioNeedsCamera(const StudioCameraNeeds& needs)
{
    if (needs.disposed || needs.restoring || !needs.foreground || needs.pauseDepth != 0)
        return false;
    if (needs.storyMedia || needs.textCard || needs.postPreview)
        return false;
    if (needs.mode == StudioMode::article)
        return false;
    return !(needs.mode == StudioMode::rec && needs.recWork);
}

namespace {

// Writes the low byte first, as WAV requires: 0x1234 in 2 bytes becomes 34 12.
void studioAppendLe(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

QByteArray studioClickSound()
{
    // 40 ms of a 2 kHz tone that dies away, 16-bit mono at 44.1 kHz.
    constexpr int rate = 44100;
    // 44100 * 40 / 1000 gives 1764 samples, which are 3528 bytes of sound.
    constexpr int samples = rate * 40 / 1000;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        // The factor 0.6 keeps the peak below 19661, inside the 16-bit range, and the decay takes
        // it under one hundredth of that by the end.
        const double value = std::sin(2 * M_PI * 2000 * t) * std::exp(-t * 120) * 0.6;
        // The step through int16 keeps the two's complement bits of negative samples: -1 is
        // written as FF FF.
        studioAppendLe(pcm, std::uint16_t(std::int16_t(std::lround(value * 32767))), 2);
    }
    QByteArray wav("RIFF");
    // RIFF counts the bytes after this field: 36 of remaining header and 3528 of sound, 3564 in
    // all.
    studioAppendLe(wav, std::uint32_t(36 + pcm.size()), 4);
    wav.append("WAVEfmt ");
    studioAppendLe(wav, 16, 4);
    studioAppendLe(wav, 1, 2);  // PCM
    studioAppendLe(wav, 1, 2);  // mono
    studioAppendLe(wav, rate, 4);
    studioAppendLe(wav, rate * 2, 4);
    studioAppendLe(wav, 2, 2);
    studioAppendLe(wav, 16, 2);
    wav.append("data");
    studioAppendLe(wav, std::uint32_t(pcm.size()), 4);
    wav.append(pcm);
    return wav;
}

// Returns a reference, so assigning to it replaces the click for later callers. The default one
// writes its file at the first click and keeps the effect; if the file cannot be written, the
// effect stays empty and the next click tries again.
std::function<void()>& studioCameraClick()
{
    static std::function<void()> click = [] {
        static std::unique_ptr<platform::SoundEffect> effect;
        if (!effect) {
            try {
                const QString path = appTempDir() + QStringLiteral("/studio-click.wav");
                QDir().mkpath(appTempDir());
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(studioClickSound()) < 0)
                    return;
                file.close();
                effect = platform::makeQtSoundEffect();
                effect->setSource(path);
            } catch (const std::exception& failure) {
                dlog(QStringLiteral("studio: no click sound: ") + QString::fromUtf8(failure.what()));
                return;
            }
        }
        effect->play();
    };
    return click;
}

StudioCamera::StudioCamera(Host host, QObject* parent)
    : QObject(parent)
    , _host(std::move(host))
    , _chain([] {
        Completer<bool> done;
        done.complete(true);
        return done.future();
    }())
{
}

StudioCamera::~StudioCamera()
{
    _disposed = true;
    stopSound();
    release(std::move(_camera));
}

void StudioCamera::release(std::unique_ptr<platform::CameraController> camera)
{
    if (!camera)
        return;
    // Kept alive until its release has finished.
    auto* owned = camera.release();
    // The pointer goes in as a parameter, because parameters are copied into the coroutine's
    // frame. There holder deletes the controller after dispose has finished, even if this
    // StudioCamera is gone by then.
    runLogged(
        [](platform::CameraController* gone) -> QCoro::Task<void> {
            std::unique_ptr<platform::CameraController> holder(gone);
            auto disposing = gone->dispose();
            co_await disposing;
        }(owned),
        QStringLiteral("studio camera: closing"));
}

bool StudioCamera::wantVideo() const
{
    const StudioCameraNeeds needs = _host.needs();
    return needs.mode == StudioMode::rec || _videoCapture;
}

int StudioCamera::maxSeconds() const
{
    return _host.needs().mode == StudioMode::story ? kStoryMaxSeconds : kMaxSeconds;
}

// The pause depth is this object's own and replaces the host's value, while disposal on either
// side counts.
bool StudioCamera::needsCamera() const
{
    StudioCameraNeeds needs = _host.needs();
    needs.disposed = needs.disposed || _disposed;
    needs.pauseDepth = _pauseDepth;
    return studioNeedsCamera(needs);
}

StudioCamera::Wish StudioCamera::wish() const { return {_lens, wantVideo(), _host.generation()}; }

void StudioCamera::changed()
{
    if (!_disposed && _host.changed)
        _host.changed();
}

Future<bool> StudioCamera::sync()
{
    Completer<bool> done;
    const Future<bool> previous = _chain;
    // The tail is replaced before the step starts, so a sync called from within the step queues
    // behind it and two steps do not overlap.
    _chain = done.future();
    runLogged(step(previous, done), QStringLiteral("studio camera"));
    return done.future();
}

QCoro::Task<void> StudioCamera::step(Future<bool> previous, Completer<bool> done)
{
    QPointer<StudioCamera> self(this);
    try {
        co_await previous;
    } catch (...) {
        // The previous step's failure was its own.
    }
    if (!self || _disposed) {
        // The future is completed on this path too, or later steps and waiting callers would hang.
        done.complete(false);
        co_return;
    }
    try {
        auto running = syncStep();
        co_await running;
    } catch (const std::exception& failure) {
        if (self) {
            dlog(QStringLiteral("studio camera failed: ") + QString::fromUtf8(failure.what()));
            if (!_disposed && needsCamera()) {
                _failed = true;
                changed();
            }
        }
    }
    // True means that the step has ended, not that a camera is open.
    done.complete(true);
}

QCoro::Task<void> StudioCamera::syncStep()
{
    QPointer<StudioCamera> self(this);
    const Wish wanted = wish();
    if (_camera) {
        if (needsCamera() && _openedGeneration == wanted.generation && _openedLens == wanted.lens &&
            _openedVideo == wanted.video)
            co_return;
        // _camera is emptied before changed() and the await, so no new capture can start on a
        // closing controller, and captures still running on it can tell that it was replaced.
        std::unique_ptr<platform::CameraController> old = std::move(_camera);
        changed();
        auto disposing = old->dispose();
        co_await disposing;
        old.reset();
        if (!self)
            co_return;
    }
    if (!needsCamera())
        co_return;
    auto askingCamera = AppPermissions::camera();
    const bool cameraAllowed = co_await askingCamera;
    if (!self || !needsCamera())
        co_return;
    bool microphoneAllowed = false;
    if (cameraAllowed && wanted.video) {
        auto askingMicrophone = AppPermissions::microphone();
        microphoneAllowed = co_await askingMicrophone;
        if (!self)
            co_return;
    }
    // The mode, lens or generation may have changed while the permissions were asked for; a stale
    // wish ends here without opening a camera.
    if (!needsCamera() || wish() != wanted)
        co_return;
    std::unique_ptr<platform::CameraController> opened;
    if (cameraAllowed) {
        auto opening = openCamera(wanted.lens, platform::CameraPreset::high, microphoneAllowed);
        opened = co_await opening;
    }
    if (!self) {
        release(std::move(opened));
        co_return;
    }
    if (needsCamera() && wish() == wanted) {
        _camera = std::move(opened);
        _openedGeneration = wanted.generation;
        _openedVideo = wanted.video;
        _openedLens = wanted.lens;
        // Without permission the controller is still null, so a refusal ends up here as a failure
        // as well.
        _failed = !_camera;
        changed();
    } else if (opened) {
        // A stale step lets go of what it opened; the next one acts.
        auto disposing = opened->dispose();
        co_await disposing;
    }
}

QCoro::Task<void> StudioCamera::withCameraPaused(std::function<QCoro::Task<void>()> action)
{
    QPointer<StudioCamera> self(this);
    // A counter lets pauses nest: with two running the depth is 2, and the camera may return after
    // both have ended.
    ++_pauseDepth;
    std::exception_ptr failure;
    try {
        // The raised depth makes this step close the camera, and the action waits until that is
        // done.
        auto pausing = sync();
        co_await pausing;
        if (self && !_disposed) {
            auto running = action();
            co_await running;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        --_pauseDepth;
        sync();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void StudioCamera::flip()
{
    if (!_camera || _recording || _captureBusy || _countdown > 0)
        return;
    _lens = _lens == platform::LensDirection::back ? platform::LensDirection::front : platform::LensDirection::back;
    changed();
    sync();
}

// With a delay of 3 it shows 3, 2, 1 with a click at each and fires 3 s after the press. A press
// during the countdown cancels it, and a press while recording acts at once.
QCoro::Task<void> StudioCamera::shoot()
{
    if (!ready() || _captureBusy)
        co_return;
    if (_countdown > 0) {
        _countdownTicker.stop();
        _countdown = 0;
        changed();
        co_return;
    }
    platform::CameraController* pressed = _camera.get();
    if (_delay == 0 || _recording) {
        auto firing = fire(pressed);
        co_await firing;
        co_return;
    }
    _countdown = _delay;
    changed();
    studioCameraClick()();
    // The shot belongs to the camera that was pressed; if that was swapped during the countdown,
    // nothing is fired.
    QPointer<platform::CameraController> at(pressed);
    _countdownTicker.startPeriodic(1000, [this, at] {
        if (_disposed || !at || at != _camera.get()) {
            _countdownTicker.stop();
            return;
        }
        if (_countdown > 1) {
            --_countdown;
            changed();
            studioCameraClick()();
            return;
        }
        _countdownTicker.stop();
        _countdown = 0;
        changed();
        runLogged(fire(at), QStringLiteral("studio camera: shutter"));
    });
}

QCoro::Task<void> StudioCamera::fire(platform::CameraController* camera)
{
    if (!camera)
        co_return;
    if (_host.needs().mode == StudioMode::rec || _videoCapture) {
        auto toggling = toggleRecording(camera);
        co_await toggling;
        co_return;
    }
    QPointer<StudioCamera> self(this);
    QPointer<platform::CameraController> at(camera);
    try {
        auto taking = camera->takePicture(appTempDir());
        const QString photo = co_await taking;
        // A picture is handed over only if its camera is still the current one; a late one is
        // dropped.
        if (self && !_disposed && at && at == _camera.get() && _host.chosen)
            _host.chosen({photo});
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio camera: no picture: ") + QString::fromUtf8(failure.what()));
    }
}

void StudioCamera::cycleDelay()
{
    static constexpr int delays[] = {0, 3, 5, 10};
    // The order is 0, 3, 5, 10 and back to 0; a value outside the list also gives 0.
    int next = 0;
    for (int i = 0; i < 4; ++i)
        if (delays[i] == _delay)
            next = delays[(i + 1) % 4];
    _delay = next;
    changed();
}

QCoro::Task<void> StudioCamera::toggleRecording(platform::CameraController* camera)
{
    if (_recording) {
        auto stopping = stopRecording();
        co_await stopping;
        co_return;
    }
    QPointer<StudioCamera> self(this);
    QPointer<platform::CameraController> at(camera);
    // Keeps shoot and flip from acting while the recording starts.
    _captureBusy = true;
    changed();
    try {
        const QString path = appTempDir() + QStringLiteral("/studio-") + QString::number(clock().nowMs()) +
                             QStringLiteral(".mp4");
        QDir().mkpath(appTempDir());
        auto starting = camera->startRecording(path, 30, kVideoBitrate);
        co_await starting;
        if (!self || _disposed || !at || at != _camera.get())
            co_return;
        playSound();
        _recordingSeconds = 0;
        _captureBusy = false;
        _recording = true;
        changed();
        _recordingTicker.startPeriodic(1000, [this] {
            if (_disposed) {
                _recordingTicker.stop();
                return;
            }
            ++_recordingSeconds;
            changed();
            // The cap follows the mode at the moment of the tick. stopRecording stops this ticker
            // before it waits, so the stop is not asked for again a second later.
            if (_recordingSeconds >= maxSeconds())
                runLogged(stopRecording(), QStringLiteral("studio camera: recording"));
        });
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio camera: recording did not start: ") + QString::fromUtf8(failure.what()));
        if (self) {
            _recordingTicker.stop();
            if (!_disposed && at && at == _camera.get()) {
                _captureBusy = false;
                _recording = false;
                changed();
            }
        }
    }
}

QCoro::Task<void> StudioCamera::stopRecording()
{
    _recordingTicker.stop();
    if (!_camera || !_recording)
        co_return;
    QPointer<StudioCamera> self(this);
    QPointer<platform::CameraController> at(_camera.get());
    // Cleared before the await, so a second call returns at the guard above, while _captureBusy
    // holds off new shots until the file has been handed over.
    _recording = false;
    _captureBusy = true;
    changed();
    stopSound();
    try {
        auto stopping = _camera->stopRecording();
        const QString video = co_await stopping;
        if (self && !_disposed && at && at == _camera.get() && _host.chosen)
            _host.chosen({video});
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio camera: recording did not stop: ") + QString::fromUtf8(failure.what()));
    }
    if (self && !_disposed && at && at == _camera.get()) {
        _captureBusy = false;
        changed();
    }
}

void StudioCamera::playSound()
{
    if (!_sound)
        return;
    try {
        if (!_player || _playerFile != *_sound) {
            _player = MpvPlayer::file(*_sound);
            _playerFile = *_sound;
            _player->initialize();
        }
        _player->stop();
        _player->play();
    } catch (const std::exception& failure) {
        dlog(QStringLiteral("studio camera: the sound does not play: ") + QString::fromUtf8(failure.what()));
    }
}

void StudioCamera::stopSound()
{
    if (_player)
        _player->stop();
}

// Resets the capture state without touching _camera; closing it is left to sync or dispose.
void StudioCamera::leaveForeground()
{
    _countdownTicker.stop();
    _recordingTicker.stop();
    stopSound();
    _countdown = 0;
    _recording = false;
    _captureBusy = false;
    changed();
}

void StudioCamera::dispose()
{
    if (_disposed)
        return;
    // Set first, so that changed() inside leaveForeground no longer calls the host. The destructor
    // later finds _camera empty and releases nothing.
    _disposed = true;
    leaveForeground();
    _player.reset();
    release(std::move(_camera));
}

}  // namespace kestu
