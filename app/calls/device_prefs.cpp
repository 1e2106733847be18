/*
 * Keeps the chosen devices in the preferences and resolves them against what the device source
 * lists at that moment. A choice of none falls through to the source's default, and a device that
 * has gone is replaced when the microphone or speaker is opened. Opening the microphone first
 * settles the native noise stage, because its answer decides the constraints. While at least one
 * watcher is registered, device callbacks, a poll and settings changes are reduced to two strings,
 * the fingerprint and the microphone signature, and `changes` fires when one of them differs.
 */
#include "app/calls/device_prefs.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include "app/calls/desktop_noise.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"

namespace kestu {

namespace {

const QString devicePrefsInputKey = QStringLiteral("kestu.devices.audioInput");
const QString devicePrefsOutputKey = QStringLiteral("kestu.devices.audioOutput");
const QString devicePrefsCameraKey = QStringLiteral("kestu.devices.camera");
// The poll catches changes the source's callback does not report, such as a new default. The
// settle time lets a burst of callbacks end before the devices are listed.
constexpr std::int64_t devicePrefsPollMs = 4000;
constexpr std::int64_t devicePrefsSettleMs = 600;

bool devicePrefsHasId(const std::vector<MediaDeviceChoice>& list, const QString& id)
{
    for (const auto& device : list)
        if (device.id == id)
            return true;
    return false;
}

QString devicePrefsFlag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

std::unique_ptr<MediaDevicePrefs>& devicePrefsInstance()
{
    static std::unique_ptr<MediaDevicePrefs> instance;
    return instance;
}

}  // namespace

MediaDeviceList MediaDeviceList::of(const std::vector<platform::MediaDeviceInfo>& devices)
{
    MediaDeviceList list;
    for (const auto& device : devices) {
        if (device.id.isEmpty())
            continue;
        MediaDeviceChoice choice{device.id, device.label.isEmpty() ? device.id : device.label};
        // Kinds other than these three are dropped.
        if (device.kind == QLatin1String("audioinput"))
            list.inputs.push_back(choice);
        else if (device.kind == QLatin1String("audiooutput"))
            list.outputs.push_back(choice);
        else if (device.kind == QLatin1String("videoinput"))
            list.cameras.push_back(choice);
    }
    return list;
}

AudioConstraints audioConstraintFor(const std::optional<QString>& deviceId, bool nativeNoise, bool bypassAutoGain)
{
    (void)bypassAutoGain;  // gain control is off either way
    // Only one suppressor is to run: once the native stage has taken the work, WebRTC's stays off
    // even though the setting is on.
    const bool noise = appSettings().value().noiseSuppress && !nativeNoise;
    AudioConstraints out;
    if (deviceId)
        out.append({QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), *deviceId}}});
    // The same wishes are written twice: here under their older "goog" names, and below as
    // top-level entries. `captureFor` reads only the top-level ones, so a change to noise handling
    // has to reach both.
    QVariantList optional;
    auto entry = [&optional](const QString& key, const QVariant& value) { optional.append(QVariantMap{{key, value}}); };
    if (deviceId)
        entry(QStringLiteral("sourceId"), *deviceId);
    entry(QStringLiteral("echoCancellation"), false);
    entry(QStringLiteral("googEchoCancellation"), false);
    entry(QStringLiteral("googEchoCancellation2"), false);
    entry(QStringLiteral("googDAEchoCancellation"), false);
    entry(QStringLiteral("googNoiseSuppression"), noise);
    entry(QStringLiteral("googAutoGainControl"), false);
    entry(QStringLiteral("googHighpassFilter"), false);
    out.append({QStringLiteral("optional"), optional});
    out.append({QStringLiteral("echoCancellation"), false});
    out.append({QStringLiteral("noiseSuppression"), noise});
    out.append({QStringLiteral("autoGainControl"), false});
    out.append({QStringLiteral("highpassFilter"), false});
    return out;
}

// Picks out the device and the noise flag and ignores the other entries. Without a "deviceId"
// entry `device` keeps its initial value.
platform::RtcAudioCapture captureFor(const AudioConstraints& constraints)
{
    platform::RtcAudioCapture capture;
    for (const auto& [key, value] : constraints) {
        if (key == QLatin1String("deviceId"))
            capture.device = value.toMap().value(QStringLiteral("exact")).toString();
        else if (key == QLatin1String("noiseSuppression"))
            capture.noiseSuppression = value.toBool();
    }
    return capture;
}

// Inputs a and b, output c, default input a and no default output give "a,b/c/a/null". Even with
// nothing listed the text is "//null/null", so an empty string can stand for "not checked yet" in
// `checkHardware`. Cameras do not take part, so plugging one in leaves the fingerprint as it was.
QString hardwareFingerprint(const MediaDeviceList& list, const std::optional<QString>& defaultInput,
                            const std::optional<QString>& defaultOutput)
{
    QString out;
    out.reserve(256);
    auto ids = [&out](const std::vector<MediaDeviceChoice>& devices) {
        bool first = true;
        for (const auto& device : devices) {
            if (!first)
                out += QLatin1Char(',');
            out += device.id;
            first = false;
        }
    };
    ids(list.inputs);
    out += QLatin1Char('/');
    ids(list.outputs);
    out += QLatin1Char('/');
    out += defaultInput ? *defaultInput : QStringLiteral("null");
    out += QLatin1Char('/');
    out += defaultOutput ? *defaultOutput : QStringLiteral("null");
    return out;
}

// --- MediaDevicePrefs -------------------------------------------------------------------------------

MediaDevicePrefs::MediaDevicePrefs() = default;

MediaDevicePrefs::~MediaDevicePrefs()
{
    // The callback holds a bare `this`, so it is taken back before the members go.
    if (_source)
        _source->setDeviceChangeCallback({});
    QObject::disconnect(_ownValue);
    QObject::disconnect(_settings);
}

// The old source loses its callback before it is replaced. The new one gets it only while somebody
// watches; otherwise `watchHardware` sets it for the first watcher.
void MediaDevicePrefs::setSource(std::unique_ptr<platform::MediaDeviceSource> source)
{
    if (_source)
        _source->setDeviceChangeCallback({});
    _source = std::move(source);
    if (_source && _watchers > 0)
        _source->setDeviceChangeCallback([this] { hardwareMaybeChanged(false); });
}

// Made on first use, even from const methods, which is why `_source` is mutable. A source given
// through `setSource` beforehand keeps the Qt one from being made.
platform::MediaDeviceSource& MediaDevicePrefs::source() const
{
    if (!_source)
        _source = platform::makeQtMediaDeviceSource();
    return *_source;
}

// An engine given through `setEngine` goes first and is not owned here, so the giver must keep it
// alive. The own engine, once made, is kept until this object goes.
platform::RtcEngine& MediaDevicePrefs::engine()
{
    if (_engine)
        return *_engine;
    if (!_ownEngine)
        _ownEngine = platform::makeGstRtcEngine(platform::RtcMediaSettings{});
    return *_ownEngine;
}

void MediaDevicePrefs::load()
{
    Prefs& store = prefs();
    DeviceChoice choice;
    choice.input = store.getString(devicePrefsInputKey);
    choice.output = store.getString(devicePrefsOutputKey);
    choice.camera = store.getString(devicePrefsCameraKey);
    // One assignment for all three fields, so nobody sees a half-loaded choice.
    setValue(choice);
}

// Shared by the three setters; the member pointer names the field to change. The value in memory
// changes before the store is written, so listeners act on the new choice first. None removes the
// key instead of storing an empty text, and `load` then reads "system default" again.
void MediaDevicePrefs::set(std::optional<QString> DeviceChoice::*field, const QString& key,
                           const std::optional<QString>& id)
{
    DeviceChoice next = value();
    next.*field = id;
    setValue(next);
    if (id)
        prefs().setString(key, *id);
    else
        prefs().remove(key);
}

void MediaDevicePrefs::setInput(const std::optional<QString>& id)
{
    set(&DeviceChoice::input, devicePrefsInputKey, id);
}

void MediaDevicePrefs::setOutput(const std::optional<QString>& id)
{
    set(&DeviceChoice::output, devicePrefsOutputKey, id);
}

void MediaDevicePrefs::setCamera(const std::optional<QString>& id)
{
    set(&DeviceChoice::camera, devicePrefsCameraKey, id);
}

// Both callers treat a failing source like a system without a default, so the exception ends here
// and is not logged.
std::optional<QString> MediaDevicePrefs::defaultEndpoint(bool render) const
{
    try {
        return source().defaultEndpoint(render);
    } catch (const std::exception&) {
        return std::nullopt;  // asked quietly: no default then
    }
}

std::optional<QString> MediaDevicePrefs::effectiveInput() const
{
    return input() ? input() : defaultEndpoint(false);
}

std::optional<QString> MediaDevicePrefs::effectiveOutput() const
{
    return output() ? output() : defaultEndpoint(true);
}

// With no microphone known, suppression and RNNoise on and DeepFilter off, this gives
// "system|truefalsetruefalse". The second flag is constant. Since the effective microphone is
// used, a new system default changes the signature too when nothing was chosen.
QString MediaDevicePrefs::micSignature() const
{
    const AppSettings s = appSettings().value();
    const auto mic = effectiveInput();
    return (mic ? *mic : QStringLiteral("system")) + QLatin1Char('|') + devicePrefsFlag(s.noiseSuppress)
           + devicePrefsFlag(false) + devicePrefsFlag(s.rnnoise) + devicePrefsFlag(s.deepFilter);
}

// A failing source is logged and gives empty lists, which callers take as "nothing known" and not
// as "device gone". The optional line counts the raw devices, including those without an id that
// the returned lists leave out.
MediaDeviceList MediaDevicePrefs::enumerateNow(bool log) const
{
    std::vector<platform::MediaDeviceInfo> devices;
    try {
        devices = source().enumerate();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("media_devices: enumerate failed: ") + QString::fromUtf8(error.what()));
    }
    if (log) {
        QStringList parts;
        for (const auto& device : devices)
            parts << device.kind + QLatin1Char(':') + device.label;
        dlog(QStringLiteral("media_devices: %1 devices: %2").arg(devices.size()).arg(parts.join(QStringLiteral(", "))));
    }
    return MediaDeviceList::of(devices);
}

QCoro::Task<MediaDeviceList> MediaDevicePrefs::enumerate(bool warmUp, bool log)
{
    // Asked without logging here and below, so a warm-up does not write two lines for one request.
    MediaDeviceList list = enumerateNow(false);
    // Cameras do not count: a list with only cameras still wakes the engine.
    if (warmUp && list.inputs.empty() && list.outputs.empty()) {
        // The object may be destroyed while the engine warms up. The pointer is then null, and the
        // list from before the wait is returned without touching any member.
        QPointer<MediaDevicePrefs> self(this);
        auto waking = warmUpEngine();
        co_await waking;
        if (!self)
            co_return list;
        list = enumerateNow(false);
    }
    if (log) {
        // Logged from the lists so the line matches what callers get.
        QStringList parts;
        for (const auto& d : list.inputs)
            parts << QStringLiteral("audioinput:") + d.label;
        for (const auto& d : list.outputs)
            parts << QStringLiteral("audiooutput:") + d.label;
        for (const auto& d : list.cameras)
            parts << QStringLiteral("videoinput:") + d.label;
        dlog(QStringLiteral("media_devices: %1 devices: %2").arg(parts.size()).arg(parts.join(QStringLiteral(", "))));
    }
    co_return list;
}

// Runs the engine through capture, peer, offer and local description, then throws all of it away;
// nothing is sent to another side. A failure is logged and not passed on, so `enumerate` simply
// lists again. No member is used after the first wait, so the object may go away meanwhile.
QCoro::Task<void> MediaDevicePrefs::warmUpEngine()
{
    platform::RtcEngine& rtc = engine();
    // Declared outside the try block so that the cleanup reaches whatever was created before a
    // failure.
    std::shared_ptr<platform::RtcLocalTrack> mic;
    std::shared_ptr<platform::RtcPeer> peer;
    try {
        mic = rtc.openMicrophone(captureFor(audioConstraintFor(std::nullopt, false)));
        peer = rtc.createPeer(platform::RtcConfig{});
        peer->addTrack(mic, QStringLiteral("warm-up"));
        // Bridges the callback to co_await: an error text becomes an exception at the wait below
        // and so ends in the same catch as a throwing call.
        Completer<QString> offered;
        peer->createOffer([offered](QString sdp, QString error) mutable {
            if (!error.isEmpty())
                offered.fail(std::runtime_error(error.toStdString()));
            else
                offered.complete(sdp);
        });
        auto offering = offered.future();
        const QString sdp = co_await offering;
        Completer<bool> described;
        peer->setLocalDescription(platform::RtcSdpType::offer, sdp, [described](QString error) mutable {
            if (!error.isEmpty())
                described.fail(std::runtime_error(error.toStdString()));
            else
                described.complete(true);
        });
        auto describing = described.future();
        co_await describing;
    } catch (const std::exception& error) {
        dlog(QStringLiteral("media_devices: warm-up failed: ") + QString::fromUtf8(error.what()));
    }
    // Cleanup has its own try block because an exception leaving here would make `enumerate` fail
    // over a mere warm-up.
    try {
        if (peer)
            peer->close();
        if (mic)
            mic->stop();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("media_devices: warm-up cleanup: ") + QString::fromUtf8(error.what()));
    }
}

std::optional<QString> MediaDevicePrefs::usableInput() const
{
    const auto id = effectiveInput();
    if (!id)
        return std::nullopt;
    const MediaDeviceList list = enumerateNow(true);
    // An empty list proves nothing about the device, as the source may have failed or not be awake
    // yet, so the id is kept and the opening decides.
    if (list.inputs.empty())
        return id;
    if (!devicePrefsHasId(list.inputs, *id)) {
        dlog(QStringLiteral("media_devices: the chosen mic is not there any more, using the system's"));
        return std::nullopt;
    }
    return id;
}

// The label and not the id, for matching the microphone in another list, as the mic gate does.
// None when there is no effective microphone or it is not listed.
std::optional<QString> MediaDevicePrefs::labelOfInput() const
{
    const auto id = effectiveInput();
    if (!id)
        return std::nullopt;
    const MediaDeviceList list = enumerateNow(true);
    for (const auto& device : list.inputs)
        if (device.id == *id)
            return device.label;
    return std::nullopt;
}

void MediaDevicePrefs::applyOutput(platform::RtcEngine& rtc) const
{
    auto id = effectiveOutput();
    if (!id)
        return;
    const MediaDeviceList list = enumerateNow(false);
    // Say "usb" is chosen but gone. A default "hdmi" that is listed takes its place; with no
    // default, or one that is not listed either, the first output does. With an empty list the
    // wanted id is tried unchecked.
    if (!list.outputs.empty() && !devicePrefsHasId(list.outputs, *id)) {
        dlog(QStringLiteral("media_devices: chosen output unavailable, using system default"));
        const auto fallback = defaultEndpoint(true);
        id = fallback ? *fallback : list.outputs.front().id;
        if (!devicePrefsHasId(list.outputs, *id))
            id = list.outputs.front().id;
    }
    try {
        rtc.selectOutput(*id);
        // The suffix tells whether a choice was stored, not whether a fallback was used.
        dlog(QStringLiteral("media_devices: output -> ") + *id
             + (output() ? QString() : QStringLiteral(" (system default)")));
    } catch (const std::exception& error) {
        dlog(QStringLiteral("media_devices: selecting output %1: %2").arg(*id, QString::fromUtf8(error.what())));
    }
}

// `rtc` and `used` are touched after the wait, so both must outlive the returned task.
QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> MediaDevicePrefs::reopenMicTrack(platform::RtcEngine& rtc,
                                                                                     bool bypassAutoGain,
                                                                                     platform::RtcAudioCapture* used)
{
    platform::RtcAudioCapture spare;
    platform::RtcAudioCapture& capture = used ? *used : spare;
    const auto id = usableInput();
    // Must finish before the constraints are built: `nativeNoise` decides whether WebRTC's
    // suppression is asked for.
    auto configuring = configureDesktopNoise();
    const bool nativeNoise = co_await configuring;
    rtc.selectInput(id.value_or(QString()));
    try {
        // Stored before opening, and overwritten by the fallback below, so the caller ends up with
        // the attempt that succeeded.
        capture = captureFor(audioConstraintFor(id, nativeNoise, bypassAutoGain));
        co_return rtc.openMicrophone(capture);
    } catch (const std::exception& error) {
        dlog(QStringLiteral("media_devices: the mic would not open (%1), trying the system's")
                 .arg(QString::fromUtf8(error.what())));
    }
    // The selection is cleared too, or the engine would stay pointed at the microphone that just
    // failed. This second opening is outside the try block, so its exception reaches the caller.
    rtc.selectInput(QString());
    capture = captureFor(audioConstraintFor(std::nullopt, nativeNoise, bypassAutoGain));
    co_return rtc.openMicrophone(capture);
}

std::function<void()> MediaDevicePrefs::watchHardware()
{
    // Only the first watcher connects anything; later ones just raise the count.
    if (_watchers++ == 0) {
        _ownValue = QObject::connect(this, &ChangeNotifier::changed, &changes, [this] { Q_EMIT changes.changed(); });
        // Taken before the settings are connected, so a first settings change that leaves the
        // microphone alone stays quiet.
        _signature = micSignature();
        _settings = QObject::connect(&appSettings(), &SettingsController::changed, &changes,
                                     [this] { processingChanged(); });
        source().setDeviceChangeCallback([this] { hardwareMaybeChanged(false); });
        _poll.startPeriodic(devicePrefsPollMs, [this] { hardwareMaybeChanged(true); });
    }
    // Copies of the returned function share this flag, so calling several of them lowers the count
    // once. The guarded pointer lets a function outlive the object, for example after
    // `resetDeviceChoice`.
    auto done = std::make_shared<bool>(false);
    QPointer<MediaDevicePrefs> self(this);
    return [self, done] {
        if (*done || !self)
            return;
        *done = true;
        if (--self->_watchers == 0)
            self->stopWatching();
    };
}

void MediaDevicePrefs::stopWatching()
{
    _poll.stop();
    _check.stop();
    // Cleared so that the next round of watching starts from a fresh baseline and does not report
    // what changed while nobody watched.
    _fingerprint.clear();
    QObject::disconnect(_ownValue);
    QObject::disconnect(_settings);
    if (_source)
        _source->setDeviceChangeCallback({});
}

// Each callback restarts the 600 ms wait, so several in quick succession lead to one check after
// the last. A poll checks without that delay.
void MediaDevicePrefs::hardwareMaybeChanged(bool poll)
{
    _check.stop();
    _check.start(poll ? 0 : devicePrefsSettleMs, [this] { checkHardware(); });
}

void MediaDevicePrefs::checkHardware()
{
    if (_watchers == 0)
        return;
    const QString now = hardwareFingerprint(enumerateNow(false), defaultEndpoint(false), defaultEndpoint(true));
    if (now == _fingerprint)
        return;
    // The first check only records the baseline; there is nothing yet to compare it with.
    const bool first = _fingerprint.isEmpty();
    _fingerprint = now;
    if (!first) {
        dlog(QStringLiteral("media_devices: the hardware changed"));
        Q_EMIT changes.changed();
    }
}

// Called for changes of settings in general; comparing signatures keeps those unrelated to the
// microphone from making calls reopen it.
void MediaDevicePrefs::processingChanged()
{
    const QString now = micSignature();
    if (now == _signature)
        return;
    _signature = now;
    Q_EMIT changes.changed();
}

// "requested" shows the current settings and "capture" what the track was opened with, so the two
// can differ after a fallback.
void MediaDevicePrefs::logMicrophone(const QString& caller, const platform::RtcLocalTrack* track,
                                     const platform::RtcAudioCapture& capture) const
{
    if (!track)
        return;
    // What the GStreamer capture runs with: its processing flags are fixed
    // off except noise suppression, and it captures 48 kHz mono.
    QStringList pairs;
    pairs << QStringLiteral("deviceId: ") + (capture.device.isEmpty() ? QStringLiteral("default") : capture.device);
    pairs << QStringLiteral("echoCancellation: false");
    pairs << QStringLiteral("noiseSuppression: ") + devicePrefsFlag(capture.noiseSuppression);
    pairs << QStringLiteral("autoGainControl: false");
    pairs << QStringLiteral("highpassFilter: false");
    pairs << QStringLiteral("channelCount: 1");
    pairs << QStringLiteral("sampleRate: 48000");
    dlog(QStringLiteral("%1: microphone requested=%2 capture={%3}")
             .arg(caller, micSignature(), pairs.join(QStringLiteral(", "))));
}

// Made on demand, and made anew after `resetDeviceChoice`; a reference obtained before that reset
// is no longer valid.
MediaDevicePrefs& deviceChoice()
{
    auto& instance = devicePrefsInstance();
    if (!instance)
        instance = std::make_unique<MediaDevicePrefs>();
    return *instance;
}

void resetDeviceChoice()
{
    devicePrefsInstance().reset();
}

}  // namespace kestu
