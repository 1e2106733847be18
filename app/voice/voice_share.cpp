// The own pictures: the camera, the screen share with its sound, the share's
// quality and the size cap that keeps the shared picture within it.
#include <cmath>

#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include "app/calls/device_prefs.h"
#include "app/calls/screen_source.h"
#include "app/core/desktop_log.h"
#include "app/voice/voice_controller.h"

namespace kestu {

namespace {

constexpr std::int64_t voiceAskLimitMs = 4000;
constexpr std::int64_t voiceCapPeriodMs = 5000;
// How often a running share checks that its window or screen still exists.
constexpr std::int64_t voiceScreenWatchMs = 1000;
constexpr int voiceCameraWidth = 960;
constexpr int voiceCameraHeight = 540;
constexpr int voiceCameraFps = 30;
constexpr int voiceCameraBitrate = 1000000;

// Turns a caught exception into text by rethrowing it here, so one catch (...) at the call site
// covers both std::exception and foreign types. The toggles start with an empty failure string and
// take their failure path once it holds text.
QString voiceShareError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Publishes a local track; its publication's sid.
QCoro::Task<QString> voicePublishLocal(platform::SfuRoom* room, std::shared_ptr<platform::RtcLocalTrack> track,
                                       platform::SfuTrackSource source)
{
    // Bridges the room's callback to co_await: the callback holds a copy of the completer, and
    // this coroutine waits on its future. The room pointer is used only before the wait, while the
    // track is held by value and so stays alive through it.
    Completer<QString> published;
    room->publishTrack(track, source, [published](const QString& error) { published.complete(error); });
    Future<QString> answered = published.future();
    const QString error = co_await answered;
    // The callback reports failure as text and success as an empty string. Throwing here lets the
    // toggles handle a refused publish in the same catch block as a capture device that would not
    // open.
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    // The value carries nothing: returning without an exception is the sign of success. Callers
    // look the sid up afterwards with voiceLocalSid.
    co_return QString();
}

// Finds the sid of our own publication from the given source, or an empty string when there is no
// room or no such publication. Accepting a null room lets callers pass _sfu.get() unchecked, and a
// non-empty result proves that the room exists.
QString voiceLocalSid(platform::SfuRoom* room, platform::SfuTrackSource source)
{
    if (!room)
        return {};
    QString sid;
    for (const auto& pub : room->localParticipant().publications)
        if (pub.source == source)
            sid = pub.sid;  // the last one
    return sid;
}

// Reads a number that must be above zero. A missing key, a value that does not convert, zero, a
// negative number and NaN all give none; NaN is why the test reads !(value > 0) and not value <=
// 0.
std::optional<double> voicePositive(const QVariantMap& report, const QString& key)
{
    if (!report.contains(key))
        return std::nullopt;
    bool ok = false;
    const double value = report.value(key).toDouble(&ok);
    if (!ok || !(value > 0))
        return std::nullopt;
    return value;
}

}  // namespace

// Pairs the frame rate of the quality's format with a bitrate ceiling in bits per second. With
// saveScreen the ceiling falls by more than half: standard goes from 4000000 to 1500000, quadHd
// from 9000000 to 4000000.
VoiceScreenEncoding voiceScreenEncoding(ScreenShareQuality quality, bool saveScreen)
{
    VoiceScreenEncoding encoding;
    encoding.maxFrameRate = screenShareFormat(quality).frameRate;
    switch (quality) {
    case ScreenShareQuality::standard:
        encoding.maxBitrate = saveScreen ? 1500000 : 4000000;
        break;
    case ScreenShareQuality::fullHd:
        encoding.maxBitrate = saveScreen ? 2500000 : 6000000;
        break;
    case ScreenShareQuality::quadHd:
        encoding.maxBitrate = saveScreen ? 4000000 : 9000000;
        break;
    }
    return encoding;
}

// Gives the divisor that fits a picture into a 16:9 box whose height is limit. For limit 1080 the
// box is 1920 wide, so 3440x1440 needs max(1, 1.33, 1.79) = 1.79: the width decides there. The
// result never drops below 1, so small pictures are not enlarged, and a limit that is not positive
// means no scaling.
double VoiceController::screenDownscale(double width, double height, double limit)
{
    if (!(limit > 0))
        return 1.0;
    return std::max({1.0, height / limit, width / (limit * 16.0 / 9.0)});
}

// Works out the total downscale the share needs from the sender's statistics. A media-source
// report has the captured size and settles the matter at once, wherever it stands in the list.
// Without one, outbound-rtp reports are used and the largest factor wins. None means that no
// report had a usable size.
std::optional<double> VoiceController::screenScaleFromStats(const QVariantList& reports,
                                                            const std::map<QString, double>& activeScales,
                                                            double limit)
{
    if (!(limit > 0))
        return std::nullopt;
    std::optional<double> best;
    for (const QVariant& r : reports) {
        const QVariantMap report = r.toMap();
        const QString type = report.value(QStringLiteral("type")).toString();
        const bool source = type == QStringLiteral("media-source");
        if (!source && type != QStringLiteral("outbound-rtp"))
            continue;
        // The two report types name their dimensions differently: width and height for the source,
        // frameWidth and frameHeight for the encoded stream.
        const auto width = voicePositive(report, source ? QStringLiteral("width") : QStringLiteral("frameWidth"));
        const auto height = voicePositive(report, source ? QStringLiteral("height") : QStringLiteral("frameHeight"));
        if (!width || !height)
            continue;
        if (source)
            return screenDownscale(*width, *height, limit);
        const QString rid = report.value(QStringLiteral("rid")).toString();
        double scale = 0;
        // An encoded size can only be traced back to the source with the scale that produced it,
        // so a report whose rid is unknown is skipped. An empty rid is matched to the sole
        // encoding when there is exactly one.
        if (auto it = activeScales.find(rid); it != activeScales.end())
            scale = it->second;
        else if (rid.isEmpty() && activeScales.size() == 1)
            scale = activeScales.begin()->second;
        else
            continue;
        // The encoded frame is already scaled down, so it is multiplied back up first. With
        // 1280x720 sent at scale 2 and limit 720, this gives 720 * 2 / 720 = 2, the same as
        // measuring the 2560x1440 source directly.
        const double candidate = std::max({1.0, *height * scale / limit, *width * scale / (limit * 16.0 / 9.0)});
        best = best ? std::max(*best, candidate) : candidate;
    }
    return best;
}

bool VoiceController::canPublishVideo() const
{
    return videoAllowed() && _status == VoiceStatus::joined && _foreground;
}

bool VoiceController::canPublishScreen() const
{
    return screenAllowed() && _status == VoiceStatus::joined && _foreground;
}

// Asks the room's publications and not _screenSound, so the answer reflects what is published and
// not what has merely been opened.
bool VoiceController::hasScreenAudio() const
{
    return !voiceLocalSid(_sfu.get(), platform::SfuTrackSource::screenShareAudio).isEmpty();
}

// Passes on the wire's answer for this room. No room, an error and a wait beyond voiceAskLimitMs
// all come back as none, so a guard that stays silent cannot block a stream.
QCoro::Task<std::optional<QString>> VoiceController::askToStream(bool screen)
{
    if (!_room)
        co_return std::nullopt;
    QString failure;
    try {
        Future<std::optional<QString>> asking = within(futureOf(_wire->askStream(_room->id(), screen)), voiceAskLimitMs);
        co_return co_await asking;
    } catch (...) {
        failure = voiceShareError(std::current_exception());
    }
    dlog(QStringLiteral("voice: the load guard did not answer (%1); going ahead").arg(failure));
    co_return std::nullopt;
}

QCoro::Task<void> VoiceController::setCameraOn(bool on)
{
    // A toggle that arrives while another one runs is dropped, not queued. Permission to publish
    // is checked only for switching on, so switching off also works after that permission has
    // gone.
    if (_videoBusy || on == _cameraOn)
        co_return;
    if (on && !canPublishVideo())
        co_return;
    // The controller can be destroyed during any co_await below while this coroutine's frame lives
    // on. Each wait is therefore followed by a check of self before a member is touched.
    QPointer<VoiceController> self(this);
    if (on && _env.cameraPermission) {
        auto asking = _env.cameraPermission();
        const bool granted = co_await asking;
        if (!self)
            co_return;
        if (!granted) {
            _error = QString::fromLatin1(kVoiceCameraDenied);
            Q_EMIT changed();
            co_return;
        }
    }
    // Remembered so that the code after the waits can tell whether the session it began in is
    // still the current one.
    const int generation = _generation;
    _videoBusy = true;
    rebuild();
    QString failure;
    try {
        // Camera and screen share exclude each other, so a running share is taken down before the
        // camera opens.
        if (on && _screenOn) {
            auto stopping = stopScreen();
            co_await stopping;
            if (!self)
                co_return;
        }
        platform::SfuRoom* room = _sfu.get();
        if (room && generation == _generation) {
            if (on) {
                platform::RtcVideoCapture capture;
                capture.device = (_env.chosenCamera ? _env.chosenCamera() : deviceChoice().camera()).value_or(QString());
                capture.width = voiceCameraWidth;
                capture.height = voiceCameraHeight;
                capture.frameRate = voiceCameraFps;
                std::shared_ptr<platform::RtcLocalTrack> camera = engine().openCamera(capture);
                auto publishing = voicePublishLocal(room, camera, platform::SfuTrackSource::camera);
                co_await publishing;
                // The controller is gone, but the local shared pointer still owns the capture, so
                // it can be stopped here without touching any member.
                if (!self) {
                    camera->stop();
                    co_return;
                }
                // While the publish was under way the room may have been replaced. Comparing the
                // pointers before using room keeps a stale one from being dereferenced; on a
                // mismatch the capture is stopped and _cameraOn stays as it was.
                if (_sfu.get() == room && generation == _generation) {
                    room->setVideoEnvelope(voiceLocalSid(room, platform::SfuTrackSource::camera),
                                           {voiceCameraBitrate, voiceCameraFps, 1.0});
                    _camera = camera;
                    _cameraOn = true;
                    playVoiceCue(VoiceCue::cameraOn);
                } else {
                    camera->stop();
                }
            } else {
                const QString sid = voiceLocalSid(room, platform::SfuTrackSource::camera);
                if (!sid.isEmpty())
                    room->unpublishTrack(sid);
                // std::exchange empties _camera before stop() runs, so anything called back from
                // stop() already finds no camera.
                if (_camera)
                    std::exchange(_camera, nullptr)->stop();
                _cameraOn = false;
                playVoiceCue(VoiceCue::cameraOff);
            }
        }
    } catch (...) {
        failure = voiceShareError(std::current_exception());
    }
    if (!self)
        co_return;
    // Whichever way the toggle was going, a failure ends with the camera shown as off.
    if (!failure.isEmpty()) {
        qDebug().noquote() << QStringLiteral("voice: camera toggle failed: ") + failure;
        _cameraOn = false;
    }
    _videoBusy = false;
    rebuild();
}

// Starts or ends the share. Starting publishes the picture first, then the sound if wanted, and
// then sets up the envelope, the mute state and the size cap, which all look for tracks that are
// already published. An empty sourceId leaves the capture settings at their defaults.
QCoro::Task<void> VoiceController::setScreenOn(bool on, QString sourceId)
{
    if (_videoBusy || on == _screenOn)
        co_return;
    if (on && !canPublishScreen())
        co_return;
    QPointer<VoiceController> self(this);
    const int generation = _generation;
    platform::SfuRoom* room = _sfu.get();
    _videoBusy = true;
    // The share counts as on before anything is published, and the failure branch at the end takes
    // that back. Each share starts at standard quality, whatever the last one used.
    if (on) {
        _screenQuality = ScreenShareQuality::standard;
        _screenOn = true;
    }
    rebuild();
    QString failure;
    try {
        if (on) {
            if (_cameraOn) {
                const QString sid = voiceLocalSid(room, platform::SfuTrackSource::camera);
                if (!sid.isEmpty() && room)
                    room->unpublishTrack(sid);
                if (_camera)
                    std::exchange(_camera, nullptr)->stop();
                if (generation != _generation)
                    co_return;
                _cameraOn = false;
                playVoiceCue(VoiceCue::cameraOff);
            }
            if (generation != _generation)
                co_return;
            // Thrown and not returned, so that a missing room passes through the failure branch,
            // which resets _screenOn and _videoBusy.
            if (!room)
                throw std::runtime_error("not connected");
            // Without a shareSound hook the share is sent with sound.
            const bool sound = _env.shareSound ? _env.shareSound() : true;
            platform::RtcScreenCapture capture;
            if (!sourceId.isEmpty()) {
                auto chosen = _env.screenSource ? _env.screenSource(sourceId) : screenCaptureOf(sourceId);
                if (!chosen)
                    throw std::runtime_error("no such screen or window");
                capture = *chosen;
            }
            // The capture rate follows _streamHeight: 720 gives 30 frames per second, 1080 and
            // above give 60.
            capture.frameRate = _streamHeight >= 1080 ? 60 : 30;
            std::shared_ptr<platform::RtcLocalTrack> picture = engine().openScreen(capture);
            auto publishing = voicePublishLocal(room, picture, platform::SfuTrackSource::screenShare);
            co_await publishing;
            if (!self) {
                picture->stop();
                co_return;
            }
            _screen = picture;
            // Publishing the picture may have taken a while, so the sound is opened only if the
            // session and the room are still the same.
            if (sound && generation == _generation && _sfu.get() == room) {
                std::shared_ptr<platform::RtcLocalTrack> audio = engine().openAudioSource(_env.screenSoundSource);
                auto publishingSound = voicePublishLocal(room, audio, platform::SfuTrackSource::screenShareAudio);
                co_await publishingSound;
                if (!self) {
                    audio->stop();
                    co_return;
                }
                _screenSound = audio;
            }
            if (generation != _generation || _sfu.get() != room) {
                if (generation == _generation)
                    removeScreenTracks();
                co_return;
            }
            const VoiceScreenEncoding encoding =
                voiceScreenEncoding(ScreenShareQuality::standard, _env.saveScreen && _env.saveScreen());
            // The first envelope takes the capture's frame rate and no downscaling. The size cap
            // started below replaces both with the quality's own rate and a measured scale where
            // they differ.
            room->setVideoEnvelope(voiceLocalSid(room, platform::SfuTrackSource::screenShare),
                                   {encoding.maxBitrate, capture.frameRate, 1.0});
            if (_env.keepFrontAfterShare) {
                _env.keepFrontAfterShare();
                // The hook runs once now and once more after 400 ms. Passing this as the context
                // drops the timer if the controller is destroyed first, and the hook is tested
                // again because it may have been cleared meanwhile.
                QTimer::singleShot(400, this, [this] {
                    if (_env.keepFrontAfterShare)
                        _env.keepFrontAfterShare();
                });
            }
            // A mute chosen earlier must also reach the sound track just published. The work joins
            // the same queue as toggleScreenAudioMute, so the two cannot overtake each other.
            Completer<bool> muteDone;
            Future<bool> previous = std::exchange(_screenMuteTail, muteDone.future());
            runLogged(applyScreenAudioMute(previous, muteDone), QStringLiteral("voice: screen audio"));
            startSizeCap();
        } else {
            auto stopping = stopScreen();
            co_await stopping;
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = voiceShareError(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        qDebug().noquote() << QStringLiteral("voice: screen share toggle failed: ") + failure;
        removeScreenTracks();
        if (generation == _generation)
            _screenOn = false;
    }
    // If the generation moved on, the busy flag and the screen state belong to the newer session,
    // and this late toggle leaves them alone.
    if (generation == _generation) {
        _videoBusy = false;
        reportScreen();
        rebuild();
    }
}

// Ends the share without a wait of its own, so the generation can differ below only if one of the
// calls in between changed it. The timers stop first, so that neither the cap nor the source watch
// fires for a share being taken down.
QCoro::Task<void> VoiceController::stopScreen()
{
    const int generation = _generation;
    stopSizeCap();
    removeScreenTracks();
    if (generation == _generation)
        _screenOn = false;
    co_return;
}

// Takes down picture and sound. Each unpublish has its own try block, so a failure with the
// picture does not leave the sound published. The captures are stopped last and even without a
// room, and their members are emptied, so a repeated call does not stop them twice.
void VoiceController::removeScreenTracks()
{
    platform::SfuRoom* room = _sfu.get();
    if (room) {
        try {
            const QString sid = voiceLocalSid(room, platform::SfuTrackSource::screenShare);
            if (!sid.isEmpty())
                room->unpublishTrack(sid);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("voice: stopping the screen share: ") + QString::fromUtf8(e.what());
        }
        try {
            const QString sid = voiceLocalSid(room, platform::SfuTrackSource::screenShareAudio);
            if (!sid.isEmpty())
                room->unpublishTrack(sid);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("voice: stopping screen sound: ") + QString::fromUtf8(e.what());
        }
    }
    if (_screen)
        std::exchange(_screen, nullptr)->stop();
    if (_screenSound)
        std::exchange(_screenSound, nullptr)->stop();
}

// Brings the flags in line once the room has dropped one of our tracks. Losing the screen sound
// alone changes nothing here, as the picture can go on without it.
void VoiceController::onLocalUnpublished(const platform::SfuPublication& pub)
{
    if (pub.source == platform::SfuTrackSource::camera) {
        _cameraOn = false;
    } else if (pub.source == platform::SfuTrackSource::screenShare) {
        // Another screen publication is still there, so the share goes on and only one of its
        // tracks has ended.
        if (!voiceLocalSid(_sfu.get(), platform::SfuTrackSource::screenShare).isEmpty())
            return;
        _screenOn = false;
        stopSizeCap();
        reportScreen();
        // The sound has no purpose without the picture, so it is withdrawn as well.
        const QString sound = voiceLocalSid(_sfu.get(), platform::SfuTrackSource::screenShareAudio);
        if (!sound.isEmpty() && _sfu) {
            try {
                _sfu->unpublishTrack(sound);
            } catch (const std::exception& e) {
                dlog(QStringLiteral("voice: stopping ended screen audio: ") + QString::fromUtf8(e.what()));
            }
        }
    } else {
        return;
    }
    rebuild();
}

QCoro::Task<void> VoiceController::dropMyVideo(bool keepScreen)
{
    // With keepScreen a running share does not count as something to drop: if only the share is
    // on, the call ends here. With the camera on as well, only the camera goes.
    if (!_cameraOn && !(_screenOn && !keepScreen))
        co_return;
    QPointer<VoiceController> self(this);
    if (!keepScreen) {
        auto stopping = stopScreen();
        co_await stopping;
        if (!self)
            co_return;
    }
    if (_cameraOn) {
        try {
            const QString sid = voiceLocalSid(_sfu.get(), platform::SfuTrackSource::camera);
            if (!sid.isEmpty())
                _sfu->unpublishTrack(sid);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("voice: stopping the camera: ") + QString::fromUtf8(e.what());
        }
        if (_camera)
            std::exchange(_camera, nullptr)->stop();
        _cameraOn = false;
    }
    rebuild();
}

// Plays a cue only when the state differs from the last one reported, so repeated reports of the
// same state stay silent.
void VoiceController::shareCue(bool sharing)
{
    if (sharing == _reportedShare)
        return;
    _reportedShare = sharing;
    playVoiceCue(sharing ? VoiceCue::shareStarted : VoiceCue::shareEnded);
}

// A share is reported as running only when it is switched on and its picture is really published.
// The wire is told on each call, while shareCue filters out repeats for the sound.
void VoiceController::reportScreen()
{
    if (!_room || !_sfu)
        return;
    const bool sharing = _screenOn && !voiceLocalSid(_sfu.get(), platform::SfuTrackSource::screenShare).isEmpty();
    shareCue(sharing);
    _wire->reportScreen(_room->id(), sharing);
}

// --- screen sound ---

QCoro::Task<void> VoiceController::toggleScreenAudioMute()
{
    // The flag flips at once, so the interface follows without waiting for the room. Applying it
    // is queued: this call's future becomes the tail, and the call waits for the one that was the
    // tail before.
    _screenAudioMuted = !_screenAudioMuted;
    rebuild();
    Completer<bool> done;
    Future<bool> previous = std::exchange(_screenMuteTail, done.future());
    auto applying = applyScreenAudioMute(previous, done);
    co_await applying;
}

// One link of the mute queue. It reads _screenAudioMuted when its turn comes, not when it was
// queued, so after two quick toggles a link still waiting sends the newest value.
QCoro::Task<void> VoiceController::applyScreenAudioMute(Future<bool> previous, Completer<bool> done)
{
    QPointer<VoiceController> self(this);
    try {
        // Only the order matters here: an error in the previous link must not keep this one from
        // running.
        co_await previous;
    } catch (...) {
    }
    if (self && _sfu) {
        try {
            const QString sid = voiceLocalSid(_sfu.get(), platform::SfuTrackSource::screenShareAudio);
            if (!sid.isEmpty())
                _sfu->setTrackMuted(sid, _screenAudioMuted);
        } catch (const std::exception& e) {
            dlog(QStringLiteral("voice: muting screen audio: ") + QString::fromUtf8(e.what()));
        }
    }
    // Completed even when the controller is gone or muting failed; otherwise the next link would
    // wait for ever.
    done.complete(true);
}

// --- quality and the size cap ---

QCoro::Task<bool> VoiceController::setScreenQuality(ScreenShareQuality quality)
{
    if (!_screenOn || _videoBusy || !_screen)
        co_return false;
    if (quality == _screenQuality)
        co_return true;
    QPointer<VoiceController> self(this);
    const int generation = _generation;
    // Held to recognise the share this change was meant for. If another one has taken its place
    // after the wait, it is left untouched and the result is false.
    const auto track = _screen;
    _videoBusy = true;
    rebuild();
    bool applied = false;
    QString failure;
    try {
        // A cap run already under way still works with the old quality and could overwrite the new
        // envelope. It is waited out here, and _videoBusy keeps the periodic timer from starting
        // another.
        if (_capRunning && !_capRunning->isDone()) {
            Future<bool> running = *_capRunning;
            co_await running;
            if (!self)
                co_return false;
        }
        if (_screen == track) {
            // The new quality is passed in and stored only once the sender has taken it. After a
            // refusal _screenQuality keeps the old value, and the next tick goes on holding the
            // picture to that.
            auto capping = capScreenSize(quality);
            if (co_await capping) {
                if (!self)
                    co_return false;
                _screenQuality = quality;
                applied = true;
            }
        }
    } catch (...) {
        failure = voiceShareError(std::current_exception());
    }
    if (!self)
        co_return false;
    if (!failure.isEmpty())
        dlog(QStringLiteral("voice: changing screen share quality: ") + failure);
    if (generation == _generation) {
        _videoBusy = false;
        rebuild();
    }
    co_return applied;
}

void VoiceController::startSizeCap()
{
    stopSizeCap();
    // The first run starts at once, even though setScreenOn still has _videoBusy set; only the
    // periodic ticks respect that flag.
    capTick();
    _capTimer.startPeriodic(voiceCapPeriodMs, [this] {
        if (!_videoBusy)
            capTick();
    });
    _screenWatch.startPeriodic(voiceScreenWatchMs, [this] { checkScreenSource(); });
}

void VoiceController::stopSizeCap()
{
    _capTimer.stop();
    _screenWatch.stop();
    // The base scale belongs to one share, so the next one has to read its own.
    _baseScales.clear();
}

// Polls the capture for a failure reason and ends the share the same way as a normal switch-off. A
// check skipped because of _videoBusy is made up on a later tick.
void VoiceController::checkScreenSource()
{
    if (!_screenOn || _videoBusy || !_screen)
        return;
    const QString reason = _screen->failure();
    if (reason.isEmpty())
        return;
    dlog(QStringLiteral("voice: the shared screen ended: ") + reason);
    runLogged(setScreenOn(false), QStringLiteral("voice: ending the share"));
}

void VoiceController::capTick()
{
    // Runs never overlap: if reading the statistics takes longer than one period, the tick is
    // skipped.
    if (_capRunning && !_capRunning->isDone())
        return;
    _capRunning = futureOf(capScreenSize(_screenQuality));
}

// Measures the shared picture and sets the sender's envelope to fit the quality. True means that
// the envelope already fits or was accepted; false means that there was nothing to measure, the
// share changed, the sender refused or an error was logged.
QCoro::Task<bool> VoiceController::capScreenSize(ScreenShareQuality quality)
{
    QPointer<VoiceController> self(this);
    const ScreenShareFormat format = screenShareFormat(quality);
    try {
        platform::SfuRoom* room = _sfu.get();
        const auto track = _screen;
        const QString sid = voiceLocalSid(room, platform::SfuTrackSource::screenShare);
        if (!room || !track || sid.isEmpty())
            co_return false;
        Completer<QVariantList> reading;
        room->getStats(sid, [reading](QVariantList reports) { reading.complete(std::move(reports)); });
        Future<QVariantList> read = reading.future();
        const QVariantList reports = co_await read;
        // The share may have ended or been replaced while the statistics were read, and they would
        // then describe another track.
        if (!self || !_screenOn || _screen != track || _sfu.get() != room)
            co_return false;
        const std::optional<platform::RtcVideoEnvelope> envelope = room->videoEnvelope(sid);
        if (!envelope)
            co_return false;
        // One encoding: simulcast is off in these rooms.
        const double current = envelope->scaleDown > 0 ? envelope->scaleDown : 1.0;
        // Keeps the scale the share began with, as the fixed point for later runs.
        if (_baseScales.empty())
            _baseScales = {current};
        if (_baseScales.size() != 1)
            co_return false;
        const auto factor = screenScaleFromStats(reports, {{QString(), current}}, format.height);
        if (!factor)
            co_return false;
        // saveScreen is read on each run, so a changed setting reaches a running share at the next
        // tick through the differing bitrate.
        const VoiceScreenEncoding encoding = voiceScreenEncoding(quality, _env.saveScreen && _env.saveScreen());
        // Multiplying the base and not the current scale keeps runs from compounding. With base 1,
        // a 2560x1440 source and height 1080, the target is 1.333 on the first run and stays 1.333
        // on the next.
        const double target = _baseScales[0] * *factor;
        // A scale within 0.01 of the target counts as equal, so rounding in the measurements does
        // not send a new envelope on each tick.
        if (std::abs(current - target) <= 0.01 && envelope->maxBitrate == encoding.maxBitrate
            && envelope->maxFrameRate == encoding.maxFrameRate)
            co_return true;
        const QString factorText = QString::number(*factor, 'f', 3);
        if (room->setVideoEnvelope(sid, {encoding.maxBitrate, encoding.maxFrameRate, target})) {
            dlog(QStringLiteral("voice: shared picture capped at %1p / %2 (÷%3)")
                     .arg(format.height)
                     .arg(encoding.maxFrameRate)
                     .arg(factorText));
            co_return _screen == track;
        }
        dlog(QStringLiteral("voice: sender refused %1p / %2 (÷%3)")
                 .arg(format.height)
                 .arg(encoding.maxFrameRate)
                 .arg(factorText));
        co_return false;
    } catch (...) {
        if (self)
            dlog(QStringLiteral("voice: holding the shared picture to %1: %2")
                     .arg(screenShareLabel(quality), voiceShareError(std::current_exception())));
    }
    co_return false;
}

}  // namespace kestu
