// The own microphone and everything received: subscriptions, watched
// screens, drawn sizes, volumes, who speaks, and the statistics log.
#include <cmath>

#include <QtCore/QDebug>

#include "app/calls/desktop_noise.h"
#include "app/calls/device_prefs.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/playback/playback_gate.h"
#include "app/voice/voice_controller.h"

namespace kestu {

namespace {

const QString voiceVolumesKey = QStringLiteral("kestu.voice.volumes");
const QString voiceStreamVolumesKey = QStringLiteral("kestu.voice.streamVolumes");
constexpr std::int64_t voiceLevelPeriodMs = 100;
// Longest wait for one statistics answer. A level pass asks for its tracks one after another, so
// slow answers make it outlast the 100 ms period, and readLevels() skips ticks until it is over.
constexpr std::int64_t voiceLevelLimitMs = 500;
constexpr std::int64_t voiceStatsPeriodMs = 10000;
constexpr std::int64_t voiceViewDelayMs = 300;

QString voiceMediaError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

Future<QVariantList> voiceStatsOf(platform::SfuRoom& room, const QString& sid)
{
    Completer<QVariantList> reports;
    // The callback keeps its own copy of the completer, so an answer that comes after the time
    // limit still has something to complete, although nobody waits for it any longer.
    room.getStats(sid, [reports](QVariantList list) { reports.complete(std::move(list)); });
    return within(reports.future(), voiceLevelLimitMs);
}

// The first report of `type` carrying a number under "audioLevel".
std::optional<double> voiceLevelIn(const QVariantList& reports, const QString& type)
{
    for (const QVariant& r : reports) {
        const QVariantMap report = r.toMap();
        if (report.value(QStringLiteral("type")).toString() != type)
            continue;
        bool ok = false;
        const double level = report.value(QStringLiteral("audioLevel")).toDouble(&ok);
        if (ok && report.contains(QStringLiteral("audioLevel")))
            return level;
    }
    // No reading is a different result from a level of 0; runLevels() passes the empty value on as
    // it is.
    return std::nullopt;
}

QString voiceCounters(const QVariantMap& report, const QStringList& keys)
{
    QStringList parts;
    // A counter the report lacks is written as a question mark: asked for width and height, a
    // report with only a width of 640 gives "width=640 height=?". This keeps a missing value apart
    // from a real zero.
    for (const QString& key : keys)
        parts << key + u'=' + (report.contains(key) ? report.value(key).toString() : QStringLiteral("?"));
    return parts.join(u' ');
}

}  // namespace

// --- volumes on disk ---

void voiceReadVolumes(const QStringList& entries, std::map<std::int64_t, double>& into)
{
    for (const QString& entry : entries) {
        // An entry must have exactly one equals sign: "42=1.5" is read as volume 1.5 for member
        // 42, while "42" and "42=1=5" are passed over.
        const QStringList parts = entry.split(u'=');
        if (parts.size() != 2)
            continue;
        bool idOk = false, volumeOk = false;
        const qint64 id = parts[0].trimmed().toLongLong(&idOk);
        const double volume = parts[1].trimmed().toDouble(&volumeOk);
        // A damaged entry is skipped alone: stopping here would lose every
        // later entry at the next save.
        if (!idOk || !volumeOk || !std::isfinite(volume))
            continue;
        // Infinity and NaN are ruled out before this point, as clamp() would hand NaN through
        // unchanged. "42=3.5" is kept as 2, and an id that occurs twice ends with its last value.
        into[id] = std::clamp(volume, 0.0, 2.0);
    }
}

QStringList voiceWriteVolumes(const std::map<std::int64_t, double>& volumes)
{
    QStringList out;
    for (const auto& [id, volume] : volumes)
        out << QStringLiteral("%1=%2").arg(id).arg(volume);
    return out;
}

void VoiceController::loadVolumes()
{
    if (_volumesLoaded)
        return;
    // Set before reading, so a store that throws is not tried again, and a later call cannot
    // overwrite volumes changed since then with the stored ones.
    _volumesLoaded = true;
    try {
        if (auto list = prefs().getStringList(voiceVolumesKey))
            voiceReadVolumes(*list, _volumes);
        if (auto list = prefs().getStringList(voiceStreamVolumesKey))
            voiceReadVolumes(*list, _streamVolumes);
    } catch (...) {
        // What was read stays.
    }
}

double VoiceController::volumeOf(std::int64_t userId) const
{
    auto it = _volumes.find(userId);
    // Having no entry is the normal case, since setVolumeIn() removes an entry that is set back to
    // 1.
    return it == _volumes.end() ? 1.0 : it->second;
}

double VoiceController::streamVolumeOf(std::int64_t userId) const
{
    auto it = _streamVolumes.find(userId);
    return it == _streamVolumes.end() ? 1.0 : it->second;
}

QCoro::Task<void> VoiceController::setVolume(std::int64_t userId, double volume)
{
    return setVolumeIn(_volumes, voiceVolumesKey, userId, volume);
}

QCoro::Task<void> VoiceController::setStreamVolume(std::int64_t userId, double volume)
{
    return setVolumeIn(_streamVolumes, voiceStreamVolumesKey, userId, volume);
}

// The reference to the controller's map is never held across a wait, because the body contains no
// co_await. The new volume goes into the map first, then to the views and the playing tracks, and
// last to disk.
QCoro::Task<void> VoiceController::setVolumeIn(std::map<std::int64_t, double>& map, QString key,
                                               std::int64_t userId, double volume)
{
    // Clamping would not remove NaN, and a value that is not finite would be dropped again when
    // the list is next read, so the request is ignored.
    if (!std::isfinite(volume))
        co_return;
    const double clamped = std::clamp(volume, 0.0, 2.0);
    // 1 is what a missing entry means, so the stored list holds only members whose volume differs
    // from it. A request for 2.6 stores 2, and one for 1 removes the entry.
    if (clamped == 1.0)
        map.erase(userId);
    else
        map[userId] = clamped;
    Q_EMIT changed();
    if (_sfu)
        for (const auto& p : _sfu->remoteParticipants())
            if (p.userId() == userId)
                applyVolume(p);
    // A failed save is swallowed: the chosen volume is already heard and stays in the map, and the
    // next successful save writes the whole map.
    try {
        prefs().setStringList(key, voiceWriteVolumes(map));
    } catch (...) {
    }
    co_return;
}

// Works out the playback volume of a participant's received audio tracks from the current flags
// and maps. It has to run again after any of these change and when a new track arrives, since the
// room is only told a plain number.
void VoiceController::applyVolume(const platform::SfuParticipant& participant)
{
    if (!_sfu)
        return;
    const auto id = participant.userId();
    for (const auto& pub : participant.publications) {
        if (pub.kind != platform::RtcKind::audio || pub.trackId.isEmpty())
            continue;
        double volume = 1.0;
        // The order of the cases decides. With voice at 1.5 and stream at 0.5, the microphone
        // plays at 1.5 and the screen's sound at 0.5; deafening or silencing the member makes both
        // 0, and a microphone recording mutes the screen's sound alone. The maps are not touched,
        // so the old volumes return afterwards.
        if (_deafened || (id && _silenced.count(*id)))
            volume = 0;
        else if (pub.source == platform::SfuTrackSource::screenShareAudio)
            volume = micRecording().value() ? 0.0 : (id ? streamVolumeOf(*id) : 1.0);
        else
            volume = id ? volumeOf(*id) : 1.0;
        _sfu->setVolume(pub.sid, volume);
    }
}

void VoiceController::applyAllVolumes()
{
    if (!_sfu)
        return;
    for (const auto& p : _sfu->remoteParticipants())
        applyVolume(p);
}

void VoiceController::toggleDeafened()
{
    _deafened = !_deafened;
    Q_EMIT changed();
    applyAllVolumes();
}

void VoiceController::toggleSilenced(std::int64_t userId)
{
    // erase() returns how many entries it removed: 0 means the member was not silenced before and
    // is added now.
    if (!_silenced.erase(userId))
        _silenced.insert(userId);
    Q_EMIT changed();
    applyAllVolumes();
}

// --- the microphone ---

QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> VoiceController::openMic()
{
    // A supplied opener takes over the whole job, so the device choice and the noise setup below
    // are skipped and _micCapture keeps its earlier value.
    if (_env.openMicrophone) {
        auto opening = _env.openMicrophone(engine());
        co_return co_await opening;
    }
    auto configuring = configureDesktopNoise();
    const bool nativeNoise = co_await configuring;
    MediaDevicePrefs& devices = deviceChoice();
    const auto wanted = devices.usableInput();
    engine().selectInput(wanted.value_or(QString()));
    _micCapture = captureFor(audioConstraintFor(wanted, nativeNoise));
    try {
        co_return engine().openMicrophone(_micCapture);
    } catch (const std::exception& error) {
        // Without a chosen device the attempt above already used the system's microphone;
        // repeating it would gain nothing, so the error goes to the caller.
        if (!wanted)
            throw;
        dlog(QStringLiteral("voice: the mic would not open (%1), trying the system's").arg(QString::fromUtf8(error.what())));
    }
    // The capture settings are built again because they depend on the device. An error from this
    // second attempt is not caught here and reaches the caller.
    engine().selectInput(QString());
    _micCapture = captureFor(audioConstraintFor(std::nullopt, nativeNoise));
    co_return engine().openMicrophone(_micCapture);
}

// Publishes the track and makes it the current microphone once the room has accepted it. A refusal
// stops the track and throws. When the room has gone during the wait, the track is stopped too but
// the return is a normal one, so callers must check the room or the generation themselves before
// going on.
QCoro::Task<void> VoiceController::publishMic(std::shared_ptr<platform::RtcLocalTrack> mic)
{
    if (!_sfu || !mic)
        co_return;
    QPointer<VoiceController> self(this);
    platform::SfuRoom* room = _sfu.get();
    Completer<QString> published;
    room->publishTrack(mic, platform::SfuTrackSource::microphone,
                       [published](const QString& error) { published.complete(error); });
    Future<QString> answered = published.future();
    const QString error = co_await answered;
    // The raw pointer is only compared here, not followed: the room it names may have been
    // destroyed during the wait. The track is stopped because nobody else would close the device
    // it holds open.
    if (!self || _sfu.get() != room) {
        mic->stop();
        co_return;
    }
    if (!error.isEmpty()) {
        mic->stop();
        throw std::runtime_error(error.toStdString());
    }
    // The previous track is stopped only after the new one is published, so a refused publication
    // leaves _mic as it was.
    if (_mic && _mic != mic)
        _mic->stop();
    _mic = mic;
    const platform::SfuParticipant local = room->localParticipant();
    // The sid comes from the room's own list of publications. Muting, the gate and the level
    // reading all treat an empty sid as having no microphone on the server.
    if (const auto* pub = local.bySource(platform::SfuTrackSource::microphone))
        _micSid = pub->sid;
}

QString VoiceController::micSignatureNow() const
{
    MediaDevicePrefs& devices = deviceChoice();
    QString state = devices.micSignature();
    // A chosen device that is unplugged changes the signature, say from "x" to "x!gone", and
    // plugging it back in changes it again. Both moves therefore make reapplyMic() open the
    // microphone anew.
    if (devices.effectiveInput() && !devices.usableInput())
        state += QStringLiteral("!gone");
    return state;
}

void VoiceController::devicesChanged()
{
    if (_sfu && _env.followDevices)
        deviceChoice().applyOutput(engine());
    runLogged(reapplyMic(), QStringLiteral("voice: microphone check"));
}

QCoro::Task<void> VoiceController::reapplyMic()
{
    QPointer<VoiceController> self(this);
    if (!_sfu || !_mic)
        co_return;
    // One re-opening runs at a time. A change arriving meanwhile only leaves a mark, and a single
    // further check follows at the end, however many changes there were.
    if (_micReopening) {
        _micReopenAgain = true;
        co_return;
    }
    const QString now = micSignatureNow();
    if (now == _micSignature)
        co_return;
    _micReopening = true;
    const int generation = _generation;
    dlog(QStringLiteral("voice: the microphone changed (%1 → %2), re-opening it").arg(_micSignature, now));
    QString failure;
    try {
        auto opening = openMic();
        std::shared_ptr<platform::RtcLocalTrack> fresh = co_await opening;
        // The controller or the room may have gone while the device was opening. The fresh track
        // is not yet owned by anyone, so it has to be stopped here.
        if (!self || generation != _generation) {
            fresh->stop();
            co_return;
        }
        // The new device's track takes the old one's place on the server.
        if (!_micSid.isEmpty() && _sfu)
            _sfu->unpublishTrack(std::exchange(_micSid, QString()));
        auto publishing = publishMic(fresh);
        co_await publishing;
        if (!self || generation != _generation)
            co_return;
        // Muting is set per publication, and this publication is a new one with a new sid, so a
        // muted user has to be muted on it again.
        if (_muted && !_micSid.isEmpty())
            _sfu->setTrackMuted(_micSid, true);
        syncMicGate();
        deviceChoice().logMicrophone(QStringLiteral("voice"), _mic.get(), _micCapture);
        // This is the signature taken before the opening began. If the devices changed in the
        // meantime, it differs from the current one and the next check opens the microphone again.
        _micSignature = now;
        dlog(QStringLiteral("voice: the microphone is on the new device"));
    } catch (...) {
        failure = voiceMediaError(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        dlog(QStringLiteral("voice: re-opening the microphone failed: ") + failure);
        // Forgetting the signature keeps the next check from concluding that nothing has changed
        // and leaving the failed microphone as it is.
        _micSignature.clear();
    }
    _micReopening = false;
    if (_micReopenAgain) {
        _micReopenAgain = false;
        runLogged(reapplyMic(), QStringLiteral("voice: microphone check"));
    }
}

// Holds the microphone gate exactly while there is an unmuted, published microphone. Call it after
// any change to _muted, _mic or _micSid; _gateHeld remembers the last state, so acquire() and
// release() stay paired even when it is called repeatedly.
void VoiceController::syncMicGate()
{
    const bool live = !_muted && _mic && !_micSid.isEmpty();
    if (live != _gateHeld) {
        _gateHeld = live;
        if (_env.useMicGate) {
            if (live) {
                QObject::connect(&micGate(), &ChangeNotifier::changed, this, [this] { applyMicGate(); });
                micGate().acquire();
            } else {
                QObject::disconnect(&micGate(), nullptr, this, nullptr);
                micGate().release();
            }
        }
    }
    // Needed even when the gate is held as before: after a device change _mic is a new track that
    // has not yet been told whether the gate is open.
    applyMicGate();
}

void VoiceController::applyMicGate()
{
    // Without a held gate the track is left alone, because a muted microphone is silenced through
    // its publication instead. With the gate switched off in the environment, a live track is
    // simply enabled.
    if (_gateHeld && _mic)
        _mic->setEnabled(_env.useMicGate ? micGate().open() : true);
}

// Shows the new state at once and takes it back if the change fails. While one change is under way
// further calls are dropped, not queued, so two quick toggles can count as one.
QCoro::Task<void> VoiceController::setMuted(bool muted)
{
    if (muted == _muted || _muteBusy)
        co_return;
    QPointer<VoiceController> self(this);
    _muted = muted;
    _muteBusy = true;
    rebuild();
    platform::SfuRoom* room = _sfu.get();
    QString failure;
    // Outside a room only the flag changes, and no cue is played.
    if (room) {
        try {
            // Muting acts on the publication and keeps the microphone open, so unmuting needs no
            // new opening of the device unless nothing was ever published.
            if (muted) {
                if (!_micSid.isEmpty())
                    room->setTrackMuted(_micSid, true);
                playVoiceCue(VoiceCue::micMuted);
            } else if (!_micSid.isEmpty()) {
                room->setTrackMuted(_micSid, false);
                playVoiceCue(VoiceCue::micOn);
            } else {
                // Muted since the connect: the microphone was never opened.
                auto opening = openMic();
                std::shared_ptr<platform::RtcLocalTrack> mic = co_await opening;
                if (!self)
                    co_return;
                if (_sfu.get() == room) {
                    auto publishing = publishMic(mic);
                    co_await publishing;
                    if (!self)
                        co_return;
                    // publishMic() returns normally when the room has gone, so the room is
                    // compared once more before the cue says that the microphone is on.
                    if (_sfu.get() == room)
                        playVoiceCue(VoiceCue::micOn);
                } else {
                    mic->stop();
                }
            }
        } catch (...) {
            failure = voiceMediaError(std::current_exception());
        }
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        dlog(QStringLiteral("voice: microphone change failed: ") + failure);
        _muted = !muted;
    }
    // Runs after a failed change has been taken back, so the gate follows the state that really
    // holds.
    syncMicGate();
    _muteBusy = false;
    rebuild();
}

QCoro::Task<void> VoiceController::toggleMute() { return setMuted(!_muted); }

void VoiceController::onMedia(const platform::SfuParticipant& who, bool muted)
{
    const auto id = who.userId();
    if (!id)
        return;
    _sfuMuted[*id] = muted;
    // The room can report our own microphone as muted or unmuted as well; the button then follows
    // what the room says rather than the last click.
    if (_sfu && who.sid == _sfu->localParticipant().sid)
        _muted = muted;
    if (muted) {
        _activity.forget(*id);
        _activeSpeakers.erase(*id);
        if (_speakingSet.count(*id)) {
            // Works on a copy because setSpeaking() compares its argument with _speakingSet.
            // Erasing from the set directly would make both equal, and nobody would be told.
            auto next = _speakingSet;
            next.erase(*id);
            setSpeaking(std::move(next));
        }
    }
    rebuild();
}

// --- subscriptions ---

bool VoiceController::want(platform::SfuTrackSource source, std::int64_t member) const
{
    // In the background pictures are given up but sound goes on: microphones stay, and so does the
    // sound of a watched screen. A screen and its sound are received only while the member is
    // watched; cameras follow the room's policy. Other sources are not received.
    switch (source) {
    case platform::SfuTrackSource::microphone:
        return true;
    case platform::SfuTrackSource::screenShareAudio:
        return _watched.count(member) > 0;
    case platform::SfuTrackSource::camera:
        return _foreground && videoAllowed();
    case platform::SfuTrackSource::screenShare:
        return _foreground && screenAllowed() && _watched.count(member) > 0;
    default:
        return false;
    }
}

Future<bool> VoiceController::syncSubscriptions()
{
    Completer<bool> done;
    Future<bool> previous = _syncTail;
    // The tail is replaced before the run starts, so a request made from inside that run lines up
    // behind it and two runs never adjust the same tracks side by side.
    _syncTail = done.future();
    runLogged(runSync(previous, _sfu.get(), done), QStringLiteral("voice: subscriptions"));
    return done.future();
}

QCoro::Task<void> VoiceController::runSync(Future<bool> previous, platform::SfuRoom* room, Completer<bool> done)
{
    QPointer<VoiceController> self(this);
    try {
        // Only the end of the earlier run matters, not its result; a failed one must not block
        // those behind it.
        co_await previous;
    } catch (...) {
    }
    // The run belongs to the room that was current when it was requested. If that room has been
    // replaced, the pointer must not be used, and the future answers false.
    if (!self || !room || _sfu.get() != room) {
        done.complete(false);
        co_return;
    }
    for (const auto& participant : room->remoteParticipants()) {
        const auto id = participant.userId();
        if (!id)
            continue;  // not one of our users: nothing to decide by
        for (platform::RtcKind kind : {platform::RtcKind::video, platform::RtcKind::audio})
            for (const auto& pub : participant.publications) {
                if (pub.kind != kind)
                    continue;
                if (_sfu.get() != room) {
                    done.complete(false);
                    co_return;
                }
                try {
                    // The wish is evaluated now rather than at the request, so changes made while
                    // waiting are included. Only a difference is sent: a track already in the
                    // wanted state, or one we are not allowed to receive, causes no call.
                    const bool wanted = want(pub.source, *id);
                    if (wanted && pub.allowed && !pub.subscribed)
                        room->setSubscribed(pub.sid, true);
                    else if (!wanted && pub.allowed && pub.subscribed)
                        room->setSubscribed(pub.sid, false);
                } catch (const std::exception& e) {
                    qDebug().noquote() << QStringLiteral("voice: adjusting a subscription: ") + QString::fromUtf8(e.what());
                }
            }
    }
    rebuild();
    done.complete(true);
}

void VoiceController::onTrackSubscribed(const platform::SfuParticipant& who, const platform::SfuPublication& pub)
{
    const auto id = who.userId();
    const bool screenish = pub.source == platform::SfuTrackSource::screenShare
                           || pub.source == platform::SfuTrackSource::screenShareAudio;
    // A screen can arrive after the user stopped watching, when its subscription was already on
    // the way. Another sync gives it back, and it is neither sized nor shown as received.
    if (screenish && (!id || !want(pub.source, *id))) {
        syncSubscriptions();
        return;
    }
    dlog(QStringLiteral("voice: hearing %1 (%2)").arg(who.identity, platform::sfuTrackSourceName(pub.source)));
    // Sizes and volumes set earlier could not reach a track that was not yet received, so they are
    // applied as soon as it arrives.
    if (pub.kind == platform::RtcKind::video)
        applyViews();
    else
        applyVolume(who);
    rebuild();
}

// --- watching screens ---

QCoro::Task<std::optional<QString>> VoiceController::setWatching(std::uint64_t roomId, std::int64_t member,
                                                                 bool watch)
{
    // An exception becomes the "unavailable" answer, so callers handle a lost connection in the
    // same way as a refusal.
    try {
        auto asking = _wire->setWatching(roomId, std::uint64_t(member), watch);
        co_return co_await asking;
    } catch (...) {
        dlog(QStringLiteral("voice: changing viewer seat: ") + voiceMediaError(std::current_exception()));
    }
    co_return QString::fromLatin1(kVoiceUnavailable);
}

QCoro::Task<std::optional<QString>> VoiceController::watchStream(std::int64_t userId)
{
    QPointer<VoiceController> self(this);
    // Starts as a refusal, so a step that returns early because the room changed or screens are
    // not allowed needs no answer of its own. Sharing it keeps the value alive for both the queued
    // step and this waiting call.
    auto result = std::make_shared<std::optional<QString>>(QString::fromLatin1(kVoiceUnavailable));
    // Taken at the click, not when the step runs: a request that waited in the queue behind a
    // leave and a join must not act on the new room.
    const int generation = _generation;
    Future<bool> step = queued([this, userId, generation, result] { return watchStep(userId, generation, result); });
    co_await step;
    co_return *result;
}

QCoro::Task<void> VoiceController::watchStep(std::int64_t member, int generation,
                                             std::shared_ptr<std::optional<QString>> result)
{
    QPointer<VoiceController> self(this);
    if (generation != _generation || !_room || _status != VoiceStatus::joined || !screenAllowed())
        co_return;
    // Already watching counts as success, and the server is not asked for a second viewer seat.
    if (_watched.count(member)) {
        *result = std::nullopt;
        co_return;
    }
    auto asking = setWatching(_room->id(), member, true);
    const std::optional<QString> answer = co_await asking;
    if (!self)
        co_return;
    *result = answer;
    if (answer || generation != _generation)
        co_return;
    // Must come before the sync, because want() reads _watched and would otherwise leave the
    // screen and its sound unsubscribed.
    _watched.insert(member);
    Q_EMIT changed();
    Future<bool> syncing = syncSubscriptions();
    co_await syncing;
}

QCoro::Task<void> VoiceController::stopWatching(std::int64_t userId)
{
    const int generation = _generation;
    Future<bool> step = queued([this, userId, generation] { return stopWatchStep(userId, generation); });
    co_await step;
}

QCoro::Task<void> VoiceController::stopWatchStep(std::int64_t member, int generation)
{
    QPointer<VoiceController> self(this);
    if (generation != _generation || !_room)
        co_return;
    // Copied before the waits below, since _room may be empty or name another room by the time the
    // server is told.
    const std::uint64_t roomId = _room->id();
    if (!_watched.erase(member))
        co_return;
    Q_EMIT changed();
    // The reverse of watchStep(): the tracks are given up first and the viewer seat after them, so
    // the seat is not reported free while the screen is still being received. The server's answer
    // is ignored, as watching has already ended here.
    Future<bool> syncing = syncSubscriptions();
    co_await syncing;
    if (!self)
        co_return;
    auto telling = setWatching(roomId, member, false);
    co_await telling;
}

// --- drawn sizes ---

void VoiceController::reportView(std::int64_t userId, const void* view, std::optional<QSizeF> size)
{
    // The lookup creates an entry for an unknown member, so the removal paths below erase it again
    // when it is left empty.
    auto& views = _views[userId];
    if (!size) {
        if (!views.erase(view)) {
            if (views.empty())
                _views.erase(userId);
            return;
        }
        if (views.empty())
            _views.erase(userId);
    } else {
        auto it = views.find(view);
        // A repeated report of the same size starts no timer, so a view may report on every redraw
        // without causing work.
        if (it != views.end() && it->second == *size)
            return;
        views[view] = *size;
    }
    _viewTimer.start(voiceViewDelayMs, [this] { applyViews(); });
}

std::optional<QSize> VoiceController::drawnSizeOf(std::int64_t userId) const
{
    auto it = _views.find(userId);
    if (it == _views.end() || it->second.empty())
        return std::nullopt;
    // Width and height are taken separately, so the result covers all the views even if none has
    // that shape: 320 × 240 and 200 × 300.5 give 320 × 301. Fractions are rounded up.
    double w = 0, h = 0;
    for (const auto& [view, size] : it->second) {
        w = std::max(w, size.width());
        h = std::max(h, size.height());
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void VoiceController::applyViews()
{
    if (!_sfu)
        return;
    for (const auto& participant : _sfu->remoteParticipants()) {
        const auto id = participant.userId();
        if (!id)
            continue;
        const auto size = drawnSizeOf(*id);
        // A member whose picture is not drawn gets no new size; the one last asked for stays in
        // force.
        if (!size)
            continue;
        // Only camera tracks are asked for at the drawn size; watched screens are left as they
        // come.
        for (const auto& pub : participant.publications)
            if (pub.source == platform::SfuTrackSource::camera && pub.allowed && pub.subscribed)
                _sfu->setVideoDimensions(pub.sid, size->width(), size->height());
    }
}

void VoiceController::setVideoSink(const VoiceVideo& video, platform::RtcFrameSink sink)
{
    if (video.local) {
        std::shared_ptr<platform::RtcLocalTrack> track;
        for (const auto& t : {_camera, _screen})
            if (t && t->id() == video.trackId)
                track = t;
        // The old sink is removed before a new one is added, so a captured track has at most one
        // sink from here and a second view of the same picture takes it over. If the track is
        // already gone, only the entry is dropped; an empty sink just detaches.
        if (auto it = _localSinks.find(video.trackId); it != _localSinks.end()) {
            if (track)
                track->removeFrameSink(it->second);
            _localSinks.erase(it);
        }
        if (track && sink)
            _localSinks[video.trackId] = track->addFrameSink(std::move(sink));
        return;
    }
    if (_sfu)
        _sfu->setVideoSink(video.trackSid, std::move(sink));
}

// --- who speaks ---

void VoiceController::setSpeaking(std::set<std::int64_t> speaking)
{
    // An unchanged set stops here, which keeps the frequent level passes from rebuilding the
    // roster each time.
    if (speaking == _speakingSet)
        return;
    _speakingSet = std::move(speaking);
    _speakingNotifier.setValue(_speakingSet);
    rebuild();
}

void VoiceController::forgetMember(std::int64_t member)
{
    _activity.forget(member);
    _activeSpeakers.erase(member);
    if (_speakingSet.count(member)) {
        auto next = _speakingSet;
        next.erase(member);
        setSpeaking(std::move(next));
    }
}

void VoiceController::onSpeakers(const QStringList& identities)
{
    std::set<std::int64_t> ids;
    for (const QString& identity : identities) {
        bool ok = false;
        const qint64 id = identity.toLongLong(&ok);
        if (ok)
            ids.insert(id);
    }
    // Before the first level pass the server's list is shown directly. Once levels have been
    // measured it is only kept as one input for the next pass, so the two sources do not overrule
    // each other.
    _activeSpeakers = ids;
    if (!_levelsSeen)
        setSpeaking(std::move(ids));
}

void VoiceController::startLevels()
{
    _levelTimer.startPeriodic(voiceLevelPeriodMs, [this] { readLevels(); });
}

void VoiceController::readLevels()
{
    // Ticks are dropped while a pass is still waiting for answers, and in the background nothing
    // is measured.
    if (!_sfu || _levelRunning || !_foreground)
        return;
    runLogged(runLevels(), QStringLiteral("voice: levels"));
}

// Reads the microphone level of the user and of the audible members one at a time, then lets the
// voice activity decide who speaks. A wait lies between the readings, so the controller and the
// room are checked after each, and the collected levels are filtered again before use.
QCoro::Task<void> VoiceController::runLevels()
{
    QPointer<VoiceController> self(this);
    platform::SfuRoom* room = _sfu.get();
    const int generation = _generation;
    _levelRunning = true;
    std::map<std::int64_t, std::optional<double>> levels;
    const auto me = myId();
    if (me && !_muted && !_micSid.isEmpty()) {
        std::optional<double> level;
        try {
            Future<QVariantList> reading = voiceStatsOf(*room, _micSid);
            const QVariantList reports = co_await reading;
            // Our own level is that of the captured source before sending; the others' levels
            // below come from what is received from them.
            level = voiceLevelIn(reports, QStringLiteral("media-source"));
        } catch (...) {
        }
        if (!self)
            co_return;
        if (generation != _generation || _sfu.get() != room) {
            // The flag must be lowered on this early way out too, or readLevels() would never
            // start another pass.
            _levelRunning = false;
            co_return;
        }
        levels[std::int64_t(*me)] = level;
    }
    for (const auto& participant : room->remoteParticipants()) {
        const auto id = participant.userId();
        const auto* mic = participant.bySource(platform::SfuTrackSource::microphone);
        if (!id || !mic || !mic->subscribed || mic->muted)
            continue;
        std::optional<double> level;
        try {
            Future<QVariantList> reading = voiceStatsOf(*room, mic->sid);
            const QVariantList reports = co_await reading;
            level = voiceLevelIn(reports, QStringLiteral("inbound-rtp"));
        } catch (...) {
        }
        if (!self)
            co_return;
        if (generation != _generation || _sfu.get() != room) {
            _levelRunning = false;
            co_return;
        }
        levels[*id] = level;
    }
    _levelRunning = false;
    // Members that muted or left meanwhile do not speak.
    if (me && (_muted || _micSid.isEmpty()))
        levels.erase(std::int64_t(*me));
    for (auto it = levels.begin(); it != levels.end();) {
        if (me && it->first == std::int64_t(*me)) {
            ++it;
            continue;
        }
        // Someone measured at the start of the pass may have muted or left while later members
        // were read. A member not found in the current list stays ineligible and is removed, so an
        // old level cannot light them up again.
        bool eligible = false;
        for (const auto& participant : room->remoteParticipants())
            if (participant.userId() == it->first)
                if (const auto* mic = participant.bySource(platform::SfuTrackSource::microphone))
                    eligible = !mic->muted;
        it = eligible ? std::next(it) : levels.erase(it);
    }
    // From here on onSpeakers() stops setting the speakers itself.
    _levelsSeen = true;
    setSpeaking(_activity.sample(levels, _activeSpeakers, clock().nowMs()));
}

// --- the statistics line ---

void VoiceController::startStats()
{
    _quality.clear();
    _statsTimer.startPeriodic(voiceStatsPeriodMs, [this] { logStats(); });
}

void VoiceController::logStats()
{
    platform::SfuRoom* room = _sfu.get();
    if (!room)
        return;
    // The answers come back through callbacks that may outlive this call, so the collected reports
    // and the counter are shared between them.
    auto reports = std::make_shared<std::map<QString, QVariantList>>();
    auto pending = std::make_shared<int>(0);
    QPointer<VoiceController> self(this);
    std::vector<QString> sids;
    if (!_micSid.isEmpty())
        sids.push_back(_micSid);
    for (const auto& participant : room->remoteParticipants())
        for (const auto& pub : participant.publications)
            if (pub.subscribed)
                sids.push_back(pub.sid);
    // Own video with a sender: its encodings' bounds as they stand now.
    std::vector<std::pair<platform::SfuPublication, platform::RtcVideoEnvelope>> ownVideo;
    for (const auto& pub : room->localParticipant().publications)
        if (pub.kind == platform::RtcKind::video)
            if (const auto envelope = room->videoEnvelope(pub.sid)) {
                ownVideo.emplace_back(pub, *envelope);
                sids.push_back(pub.sid);
            }
    auto finish = [this, self, room, reports, ownVideo] {
        // The answers may arrive after the room has ended; the pointer is compared before anything
        // is read through it.
        if (!self || _sfu.get() != room)
            return;
        QStringList parts;
        if (!_micSid.isEmpty())
            parts << QStringLiteral("me: %1 mic=%2 muted=%3")
                         .arg(_quality.describe((*reports)[_micSid]), _micSignature,
                              _muted ? QStringLiteral("true") : QStringLiteral("false"));
        else
            parts << QStringLiteral("me: no microphone track");
        for (const auto& participant : room->remoteParticipants()) {
            const auto* mic = participant.bySource(platform::SfuTrackSource::microphone);
            if (!mic || !mic->subscribed) {
                // A member without a received microphone still gets an entry, so the log shows who
                // could not be heard.
                parts << participant.identity + QStringLiteral(": no audio");
                continue;
            }
            const auto id = participant.userId();
            parts << QStringLiteral("%1: %2 volume=%3")
                         .arg(participant.identity, _quality.describe((*reports)[mic->sid]))
                         .arg(id ? volumeOf(*id) : 0.0);
        }
        for (const auto& [pub, envelope] : ownVideo) {
            // One encoding, without a rid: simulcast is off.
            if (pub.source == platform::SfuTrackSource::screenShare)
                parts << QStringLiteral("me screen layers: - active=true scale=%1").arg(envelope.scaleDown);
            for (const QVariant& r : (*reports)[pub.sid]) {
                const QVariantMap report = r.toMap();
                // The connection's reports cover the microphone too.
                if (report.contains(QStringLiteral("kind")) && report.value(QStringLiteral("kind")) != QStringLiteral("video"))
                    continue;
                const QString type = report.value(QStringLiteral("type")).toString();
                QStringList keys;
                if (type == QStringLiteral("media-source"))
                    keys = {"width", "height", "frames", "framesPerSecond"};
                else if (type == QStringLiteral("outbound-rtp"))
                    keys = {"rid", "frameWidth", "frameHeight", "framesEncoded", "framesSent", "framesPerSecond",
                            "bytesSent", "packetsSent", "qualityLimitationReason", "encoderImplementation"};
                else if (type == QStringLiteral("remote-inbound-rtp"))
                    keys = {"localId", "packetsLost", "fractionLost", "roundTripTime"};
                else
                    continue;
                parts << QStringLiteral("me %1 %2 id=%3: %4")
                             .arg(platform::sfuTrackSourceName(pub.source), type,
                                  report.value(QStringLiteral("id")).toString(), voiceCounters(report, keys));
            }
        }
        for (const auto& participant : room->remoteParticipants())
            for (const auto& pub : participant.publications) {
                if (pub.kind != platform::RtcKind::video || !pub.allowed || !pub.subscribed)
                    continue;
                for (const QVariant& r : (*reports)[pub.sid]) {
                    const QVariantMap report = r.toMap();
                    if (report.value(QStringLiteral("type")).toString() != QStringLiteral("inbound-rtp"))
                        continue;
                    parts << QStringLiteral("%1 %2: %3")
                                 .arg(participant.identity, platform::sfuTrackSourceName(pub.source),
                                      voiceCounters(report,
                                                    {"bytesReceived", "packetsReceived", "framesReceived",
                                                     "framesDecoded", "framesDropped", "keyFramesDecoded",
                                                     "framesPerSecond", "frameWidth", "frameHeight", "packetsLost",
                                                     "freezeCount", "totalFreezesDuration"}));
                }
            }
        // The noise filter's state is asked for only when one of the two filters is on, and it
        // adds a part only if there is an answer.
        const AppSettings& settings = appSettings().value();
        const bool denoiser = settings.rnnoise || settings.deepFilter;
        // The lambda captures nothing and takes its data as parameters, because the closure is
        // destroyed at the end of this statement while the coroutine may still be waiting.
        // Parameters passed by value live on in the coroutine.
        runLogged(
            [](QPointer<VoiceController> self, platform::SfuRoom* room, QStringList parts,
               bool denoiser) -> QCoro::Task<void> {
                if (denoiser) {
                    auto asking = desktopNoiseStatus();
                    const std::optional<QString> noise = co_await asking;
                    if (noise)
                        parts << *noise;
                }
                if (!self || self->_sfu.get() != room)
                    co_return;
                dlog(QStringLiteral("voice stats: ") + parts.join(QStringLiteral(" | ")) + QStringLiteral(" | ")
                     + mediaMemory());
            }(self, room, parts, denoiser),
            QStringLiteral("voice stats"));
    };
    // With no track to ask about, no callback would ever bring the counter to zero, so the line is
    // written at once.
    if (sids.empty()) {
        finish();
        return;
    }
    *pending = int(sids.size());
    // The counter already holds the full number, so an answer given during the loop cannot finish
    // too early: three tracks count 3, 2, 1, 0 and the last one writes the line. If one answer
    // never comes, this round logs nothing, and the next tick starts with a counter of its own.
    for (const QString& sid : sids)
        room->getStats(sid, [reports, pending, sid, finish](QVariantList list) {
            (*reports)[sid] = std::move(list);
            if (--*pending == 0)
                finish();
        });
}

}  // namespace kestu
