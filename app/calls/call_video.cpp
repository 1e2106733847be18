// The video-sending side of the call: the own camera, the shared screen with
// its sound, the share's quality and the bounds of what the video sender sends.
#include <algorithm>

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "app/calls/call_controller.h"
#include "app/calls/screen_source.h"
#include "app/calls/voice_cues.h"
#include "app/core/desktop_log.h"
#include "app/core/settings.h"
#include "app/net/api_chats.h"

namespace kestu {

using platform::RtcKind;
using platform::RtcLocalTrack;

namespace {
// How often a running share checks that its source is still there.
constexpr std::int64_t callShareWatchMs = 500;
}  // namespace

// The camera is sent at scale 1.0, so applyVideoEnvelope passes on the bitrate and frame rate from
// here, while width and height reach just its log line.
VideoProfile cameraVideoProfile(bool highQuality)
{
    if (highQuality)
        return {1920, 1080, 30, 5'000'000, 2'500'000, QStringLiteral("BALANCED")};
    return {960, 540, 30, 1'500'000, 800'000, QStringLiteral("MAINTAIN_FRAMERATE")};
}

// Saving lowers the bitrates alone: full HD drops from 5,000,000 to 2,500,000, while size and
// frame rate still come from the quality's format.
VideoProfile screenVideoProfile(ScreenShareQuality quality, bool saveScreen)
{
    const ScreenShareFormat format = screenShareFormat(quality);
    int maxBitrate = 0;
    switch (quality) {
    case ScreenShareQuality::standard: maxBitrate = saveScreen ? 1'500'000 : 4'000'000; break;
    case ScreenShareQuality::fullHd: maxBitrate = saveScreen ? 2'500'000 : 5'000'000; break;
    case ScreenShareQuality::quadHd: maxBitrate = saveScreen ? 4'000'000 : 9'000'000; break;
    }
    return {format.width,    format.height, format.frameRate, maxBitrate, saveScreen ? 1'000'000 : 2'000'000,
            QStringLiteral("MAINTAIN_FRAMERATE")};
}

// Gives the factor by which the source must shrink to fit the profile. The longer side is held
// against the profile's width and the shorter against its height, so an upright screen is treated
// like a wide one. For a 1920×1080 profile, 3440×1440 gives max(1, 1.79, 1.33) = 1.79, and
// 1080×1920 gives 1.0. The result is never below 1, so a small source is not enlarged, and an
// unknown size counts as fitting.
double screenDownscale(int width, int height, const VideoProfile& profile)
{
    if (width <= 0 || height <= 0 || profile.width <= 0 || profile.height <= 0)
        return 1.0;
    return std::max({1.0, double(std::max(width, height)) / profile.width,
                     double(std::min(width, height)) / profile.height});
}

namespace {

// A reader supplied by the environment overrides the stored setting; without one the field is read
// from the settings at the time of the call.
bool callVideoSetting(const std::function<bool()>& read, bool AppSettings::*field)
{
    return read ? read() : appSettings().value().*field;
}

std::optional<platform::RtcScreenCapture> callVideoSourceOf(const QString& sourceId, int frameRate)
{
    // No source: the first screen.
    auto capture = screenCaptureOf(sourceId.isEmpty() ? QStringLiteral("screen:0") : sourceId);
    if (capture)
        capture->frameRate = frameRate;
    return capture;
}

}  // namespace

// Parses "window:<id>" or "screen:<index>". Window ids may be decimal or hexadecimal, so
// "window:26" and "window:0x1a" name the same window. Unknown kinds, unreadable numbers, window 0
// and an index past the present screens give nullopt, which setScreenOn turns into a failed share.
std::optional<platform::RtcScreenCapture> screenCaptureOf(const QString& sourceId)
{
    platform::RtcScreenCapture capture;
    const QString kind = sourceId.section(u':', 0, 0);
    const QString value = sourceId.section(u':', 1);
    bool ok = false;
    if (kind == QLatin1String("window")) {
        capture.window = value.startsWith(QLatin1String("0x")) ? value.mid(2).toULongLong(&ok, 16)
                                                               : value.toULongLong(&ok, 10);
        if (!ok || capture.window == 0)
            return std::nullopt;
        return capture;
    }
    if (kind == QLatin1String("screen")) {
        const int index = value.toInt(&ok);
        const auto screens = QGuiApplication::screens();
        if (!ok || index < 0 || index >= screens.size())
            return std::nullopt;
        const QScreen* screen = screens.at(index);
        const QRect area = screen->geometry();
        // Qt reports the geometry in device-independent pixels. The ratio turns its size into
        // physical pixels: a width of 1280 at 1.5 becomes 1920.
        const qreal ratio = screen->devicePixelRatio();
        capture.area = QRect(int(area.x() * ratio), int(area.y() * ratio), int(area.width() * ratio),
                             int(area.height() * ratio));
        return capture;
    }
    return std::nullopt;
}

// Accepts a null track, and logs a failing stop instead of passing it on, so the cleanup and error
// paths that call it can run to their end.
void CallController::stopTrack(const std::shared_ptr<RtcLocalTrack>& track, const QString& what)
{
    if (!track)
        return;
    try {
        track->stop();
    } catch (const std::exception& error) {
        dlog(what + QString::fromUtf8(error.what()));
    }
}

// The sharing flag alone selects the profile, so the flag and _screenQuality must be set before
// anything computes a scale or an envelope from it.
VideoProfile CallController::videoProfile() const
{
    if (_sharingScreen)
        return screenVideoProfile(_screenQuality, callVideoSetting(_env.saveScreen, &AppSettings::saveScreen));
    return cameraVideoProfile(callVideoSetting(_env.highQualityVideo, &AppSettings::highQualityVideo));
}

platform::RtcVideoCapture CallController::cameraCapture() const
{
    // The capture is sent scaled to the profile; 720p keeps a camera's own
    // frame rate on most webcams.
    const bool high = callVideoSetting(_env.highQualityVideo, &AppSettings::highQualityVideo);
    platform::RtcVideoCapture capture;
    capture.width = high ? 1280 : 960;
    capture.height = high ? 720 : 540;
    capture.frameRate = 30;
    return capture;
}

// Tries the chosen camera first and falls back to the default one when the engine reports an
// RtcError. _cameraDevice records what was really opened, and is empty for the default, because
// switchCamera looks for its next camera from there. An error from the second attempt goes to the
// caller.
std::shared_ptr<RtcLocalTrack> CallController::openCameraTrack()
{
    platform::RtcVideoCapture capture = cameraCapture();
    const std::optional<QString> chosen = _env.chosenCamera ? _env.chosenCamera() : std::nullopt;
    capture.device = chosen.value_or(QString());
    try {
        auto track = engine().openCamera(capture);
        _cameraDevice = capture.device;
        return track;
    } catch (const platform::RtcError& error) {
        // With no choice made, the first attempt already asked for the default, so a retry would
        // only repeat it.
        if (!chosen)
            throw;
        qDebug().noquote() << QStringLiteral("calls: chosen device unavailable (%1); using the defaults")
                                  .arg(QString::fromUtf8(error.what()));
    }
    capture.device.clear();
    auto track = engine().openCamera(capture);
    _cameraDevice.clear();
    return track;
}

// Bounds what the video sender may send, for whichever of camera or screen is on. The result is
// true only if the peer accepted the envelope; false also covers no peer, no sender, no video and
// an exception. setScreenQuality relies on this to undo a refused change, while the callers that
// swap tracks ignore it.
bool CallController::applyVideoEnvelope()
{
    if (!_peer || _videoSender < 0 || !(_cameraOn || _sharingScreen))
        return false;
    const VideoProfile profile = videoProfile();
    const double scale = _sharingScreen ? _screenScale : 1.0;
    bool took = false;
    try {
        if (_screenAudio && !_screenAudioCapped && _screenAudioSender >= 0)
            _screenAudioCapped = true;  // the screen's sound goes at the encoder's 128 kbit/s
        platform::RtcVideoEnvelope envelope;
        envelope.maxBitrate = profile.maxBitrate;
        envelope.maxFrameRate = profile.frameRate;
        envelope.scaleDown = scale;
        took = _peer->setVideoEnvelope(_videoSender, envelope);
        const QString size = _sharingScreen ? QStringLiteral("screen ÷%1").arg(scale, 0, 'f', 2)
                                            : QStringLiteral("%1×%2").arg(profile.width).arg(profile.height);
        dlog(QStringLiteral("call: video envelope %1 (%2, %3kbps max, %4fps, %5)")
                 .arg(took ? QStringLiteral("applied") : QStringLiteral("REFUSED"), size)
                 .arg(profile.maxBitrate / 1000)
                 .arg(profile.frameRate)
                 .arg(profile.degradation));
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("call: could not set the video envelope: ") + QString::fromUtf8(error.what());
        return false;
    }
    return took;
}

// Camera and screen share one video sender, so turning the camera on ends a running share.
// _switchingMedia is held for the whole switch, including the wait for permission, and makes the
// other camera and share operations refuse to start meanwhile.
QCoro::Task<void> CallController::setCameraOn(bool on)
{
    if (!_peer || !_chat || _state != CallState::active || _switchingMedia || _reopeningCamera || on == _cameraOn)
        co_return;
    // The controller can be destroyed while the permission question is open. Once this pointer is
    // null, no member may be touched.
    QPointer<CallController> self(this);
    _switchingMedia = true;
    notify();
    // Kept to recognise the call after the wait: a different _peer means this switch belongs to a
    // call that is gone.
    const std::shared_ptr<platform::RtcPeer> peer = _peer;
    const int sender = _videoSender;
    std::shared_ptr<RtcLocalTrack> capture;
    bool changed = false;
    try {
        if (on) {
            if (_env.cameraPermission) {
                auto asking = _env.cameraPermission();
                const bool allowed = co_await asking;
                if (!self)
                    co_return;
                if (!allowed) {
                    // The busy flag is cleared just for the same call, since with another peer it
                    // may belong to a switch of that call.
                    if (_peer == peer) {
                        _switchingMedia = false;
                        notify();
                    }
                    co_return;
                }
            }
            // Permission may arrive after hanging up. Throwing before the camera is opened leads
            // to the shared cleanup below.
            if (_peer != peer || _tearingDown)
                throw std::runtime_error("the call went away");
            capture = openCameraTrack();
            // A result that is not a video track is released and marked as a failure; the sender
            // and a running share are left as they were.
            if (!capture || capture->kind() != RtcKind::video) {
                dlog(QStringLiteral("call: camera returned no video track"));
                stopTrack(capture, QStringLiteral("call: releasing unused camera capture: "));
                capture.reset();
                _cameraFailed = true;
            } else {
                _cameraFailed = false;
                // The camera takes over the sender before the share is dropped. That is why
                // discardScreen is told to keep the video sender: clearing it there would detach
                // the new camera.
                if (sender >= 0)
                    peer->replaceTrack(sender, capture);
                if (_sharingScreen) {
                    discardScreen(true);
                    // Cleared before syncShareCue, which compares this flag with the last
                    // announced state and so plays the end cue.
                    _sharingScreen = false;
                    syncShareCue();
                }
                dlog(QStringLiteral("call: camera on; sender %1")
                         .arg(sender >= 0 ? QStringLiteral("replaced") : QStringLiteral("MISSING")));
                // The move leaves capture empty, so if a later step throws, the catch block does
                // not stop the camera that is now live.
                _cameraTrack = std::move(capture);
                _cameraOn = true;
                ++_captureEpoch;
                applyVideoEnvelope();
                changed = true;
            }
        } else {
            // The sender lets go of the track first, so it is not left holding one that has been
            // stopped.
            if (sender >= 0)
                peer->replaceTrack(sender, nullptr);
            stopTrack(_cameraTrack, QStringLiteral("call: stopping a track: "));
            _cameraTrack.reset();
            _cameraOn = false;
            ++_captureEpoch;
            changed = true;
        }
        // Reached without a change when the camera gave no usable track; then neither the other
        // side is told nor a cue played.
        if (changed) {
            api::sendCallVideo(_api, _chat->id, _callId, _cameraOn, false);
            playVoiceCue(_cameraOn ? VoiceCue::cameraOn : VoiceCue::cameraOff);
        }
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: camera toggle failed: ") + QString::fromUtf8(error.what()));
        stopTrack(capture, QStringLiteral("call: releasing unused camera capture: "));
        // Said on the call screen: a press that changes nothing looks like a dead button.
        if (on && self && _peer == peer)
            _cameraFailed = true;
    }
    if (self && _peer == peer) {
        _switchingMedia = false;
        notify();
    }
}

// Reopens the camera while it counts as on, for example after its device went away. The old track
// stays in place until a new one has been opened, so a failed attempt changes no track and is
// merely logged. No cue is played and the other side is not told, since the camera stays on
// throughout.
QCoro::Task<void> CallController::recoverCamera()
{
    if (!_cameraOn || !_peer || !live() || _reopeningCamera || _switchingMedia)
        co_return;
    const std::shared_ptr<platform::RtcPeer> peer = _peer;
    _reopeningCamera = true;
    notify();
    std::shared_ptr<RtcLocalTrack> capture;
    try {
        capture = openCameraTrack();
        // If the call or the camera ended meanwhile, the new capture is released at once; nothing
        // else holds it.
        if (_peer != peer || _tearingDown || !_cameraOn) {
            stopTrack(capture, QStringLiteral("call: stopping a track: "));
        } else {
            if (_videoSender >= 0)
                peer->replaceTrack(_videoSender, capture);
            stopTrack(_cameraTrack, QStringLiteral("call: stopping a track: "));
            _cameraTrack = capture;
            ++_captureEpoch;
            applyVideoEnvelope();
            qDebug().noquote() << QStringLiteral("call: camera recovered");
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("call: camera recovery failed: ") + QString::fromUtf8(error.what());
    }
    _reopeningCamera = false;
    notify();
    co_return;
}

// Moves to the next camera of the list while the present one keeps running. Unlike openCameraTrack
// it has no fallback: if the next camera does not open, the error is logged and the current track
// goes on.
QCoro::Task<void> CallController::switchCamera()
{
    if (!_cameraTrack || !_peer || _switchingMedia || _reopeningCamera)
        co_return;
    try {
        const std::vector<QString> ids = _env.cameraIds ? _env.cameraIds() : std::vector<QString>{};
        // Handled by the catch below, so a single camera ends in a log line and not in an error
        // for the caller.
        if (ids.size() < 2)
            throw std::runtime_error("there is no other camera");
        auto at = std::find(ids.begin(), ids.end(), _cameraDevice);
        // With cameras A, B and C, B leads to C and C wraps round to A. A current device that is
        // not listed, such as the empty id left by opening the default, leads to the second entry,
        // B.
        const QString next = at == ids.end() ? ids[1 % ids.size()] : *(std::next(at) == ids.end() ? ids.begin() : std::next(at));
        platform::RtcVideoCapture capture = cameraCapture();
        capture.device = next;
        auto track = engine().openCamera(capture);
        if (!_cameraOn || !_peer) {
            stopTrack(track, QStringLiteral("call: stopping a track: "));
            co_return;
        }
        if (_videoSender >= 0)
            _peer->replaceTrack(_videoSender, track);
        // Stopped after the sender has taken the new track, so the sender is not left with a dead
        // one in between.
        stopTrack(_cameraTrack, QStringLiteral("call: stopping a track: "));
        _cameraTrack = track;
        _cameraDevice = next;
        ++_captureEpoch;
        applyVideoEnvelope();
        notify();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("call: camera switch refused: ") + QString::fromUtf8(error.what());
    }
}

// Starts or ends a share. Starting opens the source first and gives up the camera after that
// succeeded, so a missing source leaves a running camera untouched. Sound is optional: its
// failures are logged and the share goes on silently. An exception on either path leads to one
// cleanup that releases whatever was opened.
QCoro::Task<void> CallController::setScreenOn(bool on, QString sourceId)
{
    if (!_peer || !_chat || _state != CallState::active || _switchingMedia || _reopeningCamera
        || on == _sharingScreen)
        co_return;
    QPointer<CallController> self(this);
    const std::shared_ptr<platform::RtcPeer> peer = _peer;
    _switchingMedia = true;
    std::shared_ptr<RtcLocalTrack> video, sound;
    try {
        if (on) {
            _screenQuality = ScreenShareQuality::standard;
            // Set before the source opens, because videoProfile and setScreenSourceSize depend on
            // it. syncShareCue also asks for a screen track, so the flag alone does not announce a
            // share.
            _sharingScreen = true;
            notify();
            const int frameRate = 60;
            // An environment with its own source lookup replaces the usual one, and the 60 fps
            // capture rate is then not passed to it.
            std::optional<platform::RtcScreenCapture> source =
                _env.screenSource ? _env.screenSource(sourceId) : callVideoSourceOf(sourceId, frameRate);
            if (!source)
                throw std::runtime_error(QStringLiteral("no such source: %1").arg(sourceId).toStdString());
            video = engine().openScreen(*source);
            // Sound needs both the setting and an audio sender prepared for it; without the sender
            // there is nowhere to attach a track.
            const bool withSound = callVideoSetting(_env.shareSound, &AppSettings::shareSound) && _screenAudioSender >= 0;
            if (withSound) {
                QString soundSource = _env.screenSoundSource;
                if (_env.shareSoundRoute) {
                    try {
                        // The route supplies a sound source that leaves out the call's own
                        // playback, and may move that playback to another speaker through the
                        // callback. If it cannot be opened, the source named by the environment is
                        // used.
                        _shareRoute = _env.shareSoundRoute([this](const QString& speaker) { engine().selectOutput(speaker); });
                        soundSource = _shareRoute->source();
                    } catch (const std::exception& error) {
                        dlog(QStringLiteral("call: screen sound cannot leave out the call's playback: ")
                             + QString::fromUtf8(error.what()));
                    }
                }
                try {
                    sound = engine().openAudioSource(soundSource);
                } catch (const std::exception& error) {
                    dlog(QStringLiteral("call: screen audio capture failed: ") + QString::fromUtf8(error.what()));
                }
                // A route with no capture to serve is closed at once, which also puts the call's
                // output back.
                if (!sound)
                    closeShareRoute();
            }
            if (_peer != peer || _tearingDown || !_sharingScreen) {
                stopTrack(video, QStringLiteral("call: stopping display track: "));
                stopTrack(sound, QStringLiteral("call: stopping display track: "));
                if (!_screenAudio)
                    closeShareRoute();
                co_return;
            }
            if (_env.keepFrontAfterShare)
                _env.keepFrontAfterShare();
            // The shared sender can carry one video track, so the camera is released before the
            // screen takes its place.
            if (_cameraOn) {
                stopTrack(_cameraTrack, QStringLiteral("call: stopping a track: "));
                _cameraTrack.reset();
                _cameraOn = false;
                playVoiceCue(VoiceCue::cameraOff);
            }
            _screenTrack = video;
            _screenAudio = sound;
            if (_videoSender >= 0)
                peer->replaceTrack(_videoSender, video);
            if (sound) {
                // Muting can be toggled while no sound is attached, so the new track has to take
                // over the current flag here.
                sound->setEnabled(!_screenAudioMuted);
                peer->replaceTrack(_screenAudioSender, sound);
                dlog(QStringLiteral("call: screen audio attached"));
            } else {
                dlog(QStringLiteral("call: screen audio unavailable/off"));
            }
            const QSize size = video->frameSize();
            // This applies the envelope only if the scale changes. A source that fits the format
            // keeps 1.0, so the explicit call below is still needed to replace the camera's bounds
            // with the screen's.
            setScreenSourceSize(size.width(), size.height());
            ++_captureEpoch;
            applyVideoEnvelope();
            sampleStats();
            dlog(QStringLiteral("call: sharing %1; the local stream now has 1 video track(s)").arg(video->id()));
            _shareWatch.startPeriodic(callShareWatchMs, [this] { watchSharedSource(); });
        } else {
            // Both senders are detached before releaseDisplay stops the tracks they were carrying.
            if (_screenAudioSender >= 0)
                peer->replaceTrack(_screenAudioSender, nullptr);
            if (_videoSender >= 0)
                peer->replaceTrack(_videoSender, nullptr);
            releaseDisplay();
            _sharingScreen = false;
            ++_captureEpoch;
        }
        // The first flag says whether there is video at all, the second whether it is a screen.
        // Ending a share sends false for both, as the camera was turned off when the share began.
        api::sendCallVideo(_api, _chat->id, _callId, _sharingScreen || _cameraOn, _sharingScreen);
        _switchingMedia = false;
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: screen share toggle failed: ") + QString::fromUtf8(error.what()));
        // A failure may come before the members took these tracks over, when the local variables
        // are their sole holders.
        stopTrack(video, QStringLiteral("call: stopping display track: "));
        stopTrack(sound, QStringLiteral("call: stopping display track: "));
        if (!_screenAudio)
            closeShareRoute();
        if (self && _peer == peer) {
            // Returns without effect if no screen track was stored yet, which keeps a camera
            // sending when the source could not be opened.
            discardScreen(false);
            _sharingScreen = false;
            _switchingMedia = false;
        }
    }
    if (!self)
        co_return;
    // Runs after the flags have settled, so a start that failed is silent: no share had been
    // announced, and none is now.
    syncShareCue();
    notify();
}

// Drops a share's tracks without telling the other side; that is left to the caller.
// keepVideoSender is true when the camera has already replaced the screen on the video sender, and
// false after a failed start, when the dead capture must be detached.
void CallController::discardScreen(bool keepVideoSender)
{
    if (!_screenTrack && !_screenAudio)
        return;
    if (_peer && _screenAudioSender >= 0)
        _peer->replaceTrack(_screenAudioSender, nullptr);
    if (_peer && !keepVideoSender && _screenTrack && _videoSender >= 0) {
        // A failing detach is logged here so that releaseDisplay still runs and the capture does
        // not stay open.
        try {
            _peer->replaceTrack(_videoSender, nullptr);
        } catch (const std::exception& error) {
            dlog(QStringLiteral("call: detaching failed screen capture: ") + QString::fromUtf8(error.what()));
        }
    }
    releaseDisplay();
    ++_captureEpoch;
}

// A shared window that was closed or hidden, or a screen that went away,
// ends the share as if the user had stopped it.
void CallController::watchSharedSource()
{
    if (!_sharingScreen || !_screenTrack) {
        _shareWatch.stop();
        return;
    }
    // During another switch setScreenOn would refuse, so the watch keeps running and looks at the
    // failure again 500 ms later.
    const QString reason = _screenTrack->failure();
    if (reason.isEmpty() || _switchingMedia)
        return;
    // Stopped before ending the share, so the next tick does not report the same loss twice.
    _shareWatch.stop();
    dlog(QStringLiteral("call: the shared source is gone (%1); ending the share").arg(reason));
    runLogged(setScreenOn(false), QStringLiteral("call: ending a vanished share"));
}

// Stops the captures and resets what belonged to this share, leaving the senders to the callers.
// The scale returns to 1.0 so that setScreenSourceSize sees a real change when the next share
// needs shrinking. The sound route goes last, once its capture has stopped.
void CallController::releaseDisplay()
{
    _shareWatch.stop();
    _screenScale = 1.0;
    _screenSourceWidth = _screenSourceHeight = 0;
    _screenAudioCapped = false;
    stopTrack(_screenTrack, QStringLiteral("call: stopping display track: "));
    stopTrack(_screenAudio, QStringLiteral("call: stopping display track: "));
    _screenTrack.reset();
    _screenAudio.reset();
    closeShareRoute();
}

// Once nothing captures the share's sound, the sound server is put back.
void CallController::closeShareRoute()
{
    if (!_shareRoute)
        return;
    // The route is gone before the output is restored. Returning early without a route keeps
    // repeated calls from reselecting the output.
    _shareRoute.reset();
    if (_env.restoreOutput)
        _env.restoreOutput(engine());
}

// Plays a cue on a change of state alone, so it may be called after any step. A share counts as
// started once the flag is set and a track exists.
void CallController::syncShareCue()
{
    const bool announced = _sharingScreen && _screenTrack;
    if (announced == _shareCueOn)
        return;
    _shareCueOn = announced;
    playVoiceCue(announced ? VoiceCue::shareStarted : VoiceCue::shareEnded);
}

void CallController::toggleScreenAudioMute()
{
    _screenAudioMuted = !_screenAudioMuted;
    if (_screenAudio)
        _screenAudio->setEnabled(!_screenAudioMuted);
    notify();
}

// Negative sizes become 0, which screenDownscale treats as unknown and leaves unscaled. The size
// is stored for setScreenQuality, which computes the scale again from it without reopening the
// source.
void CallController::setScreenSourceSize(int width, int height)
{
    _screenSourceWidth = std::max(0, width);
    _screenSourceHeight = std::max(0, height);
    if (!_sharingScreen)
        return;
    const double scale = screenDownscale(_screenSourceWidth, _screenSourceHeight, videoProfile());
    if (scale != _screenScale) {
        _screenScale = scale;
        applyVideoEnvelope();
    }
}

// Changes the bounds of a running share without touching its capture. The result is true if the
// quality was already set or the sender accepted it for the same share.
QCoro::Task<bool> CallController::setScreenQuality(ScreenShareQuality quality)
{
    if (!_peer || !_sharingScreen || !_screenTrack || _state != CallState::active || _switchingMedia)
        co_return false;
    if (quality == _screenQuality)
        co_return true;
    const auto peer = _peer;
    const auto track = _screenTrack;
    const ScreenShareQuality before = _screenQuality;
    const double scaleBefore = _screenScale;
    _switchingMedia = true;
    notify();
    bool took = false;
    try {
        // Must come before the scale, because videoProfile reads it. A 2560×1440 source needs 1.33
        // for a 1920×1080 format but 1.0 for a 2560×1440 one.
        _screenQuality = quality;
        _screenScale = screenDownscale(_screenSourceWidth, _screenSourceHeight, videoProfile());
        took = applyVideoEnvelope();
        // If the peer or track changed meanwhile, the saved values belong to an ended share and
        // must not be written back. A plain refusal restores both, keeping quality and scale in
        // step with what the sender still uses.
        if (_peer != peer || _screenTrack != track) {
            took = false;
        } else if (!took) {
            _screenQuality = before;
            _screenScale = scaleBefore;
        }
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: changing screen share quality: ") + QString::fromUtf8(error.what()));
        took = false;
    }
    if (_peer == peer) {
        _switchingMedia = false;
        notify();
        sampleStats();
    }
    co_return took;
}

}  // namespace kestu
