// The user's choice of microphone, speaker and camera, and what turns it into
// working capture and playout: the device lists of the sound server, its
// defaults standing in for "system default", the capture constraints, the
// re-opening of the microphone and the watch over plugged and unplugged
// hardware that running calls follow.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "platform/call_media.h"
#include "platform/media_devices.h"

namespace kestu {

// The chosen devices; none means "the system default".
struct DeviceChoice {
    std::optional<QString> camera;
    std::optional<QString> input;
    std::optional<QString> output;
    bool operator==(const DeviceChoice&) const = default;
};

struct MediaDeviceChoice {
    QString id;
    // The device's label, or its id when it has none.
    QString label;
    bool operator==(const MediaDeviceChoice&) const = default;
};

// The devices by kind, in the order the sound server lists them. All three
// empty: not enumerated yet (or nothing there).
struct MediaDeviceList {
    std::vector<MediaDeviceChoice> inputs;
    std::vector<MediaDeviceChoice> outputs;
    std::vector<MediaDeviceChoice> cameras;

    // Sorts `devices` by kind; devices without an id are skipped.
    static MediaDeviceList of(const std::vector<platform::MediaDeviceInfo>& devices);
};

// The constraints a microphone is opened with, as ordered entries (the order
// is part of what the log and the tests read).
using AudioConstraints = QList<QPair<QString, QVariant>>;

// Echo cancellation, automatic gain and the high-pass filter always off;
// WebRTC's noise suppression on only when the setting is on and the native
// suppressor is not doing the work. `bypassAutoGain` changes nothing.
AudioConstraints audioConstraintFor(const std::optional<QString>& deviceId, bool nativeNoise,
                                    bool bypassAutoGain = false);
// What the WebRTC client is asked to capture for those constraints.
platform::RtcAudioCapture captureFor(const AudioConstraints& constraints);

// Input ids, "/", output ids, "/", default capture, "/", default render
// ("null" for a missing default).
QString hardwareFingerprint(const MediaDeviceList& list, const std::optional<QString>& defaultInput,
                            const std::optional<QString>& defaultOutput);

class MediaDevicePrefs : public ValueNotifier<DeviceChoice> {
public:
    MediaDevicePrefs();
    ~MediaDevicePrefs() override;

    // Fires on a new choice, a new hardware fingerprint and a new microphone
    // signature, all only while somebody watches.
    ChangeNotifier changes;

    void load();
    void setInput(const std::optional<QString>& id);
    void setOutput(const std::optional<QString>& id);
    void setCamera(const std::optional<QString>& id);

    std::optional<QString> input() const { return value().input; }
    std::optional<QString> output() const { return value().output; }
    std::optional<QString> camera() const { return value().camera; }
    // The choice, else the sound server's default (asked anew every time).
    std::optional<QString> effectiveInput() const;
    std::optional<QString> effectiveOutput() const;
    // The effective microphone (or "system"), "|", and the processing flags.
    QString micSignature() const;

    // The lists; with `warmUp` and no sound device listed, the audio engine is
    // woken with a short capture and offer, then asked again.
    QCoro::Task<MediaDeviceList> enumerate(bool warmUp, bool log);
    MediaDeviceList enumerateNow(bool log) const;
    // The microphone capture should use; none: let the system choose.
    std::optional<QString> usableInput() const;
    std::optional<QString> labelOfInput() const;
    // Points `engine`'s playout at the chosen speaker, with its fallbacks.
    void applyOutput(platform::RtcEngine& engine) const;
    // Opens the microphone anew for the current choice and processing; falls
    // back to the system's microphone once. Throws when that fails too.
    // `used`, when given, receives what the microphone was opened with.
    QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> reopenMicTrack(platform::RtcEngine& engine,
                                                                       bool bypassAutoGain = false,
                                                                       platform::RtcAudioCapture* used = nullptr);
    // Starts watching (counted); the returned function stops this watcher once.
    std::function<void()> watchHardware();
    int watchers() const { return _watchers; }
    // One log line: what was asked for and what the track captures.
    void logMicrophone(const QString& caller, const platform::RtcLocalTrack* track,
                       const platform::RtcAudioCapture& capture) const;

    // The WebRTC client used outside calls (warm-up, microphone test); made
    // on first use unless one was given.
    platform::RtcEngine& engine();
    void setEngine(platform::RtcEngine* engine) { _engine = engine; }
    // Tests and start-up: where the device lists come from.
    void setSource(std::unique_ptr<platform::MediaDeviceSource> source);
    platform::MediaDeviceSource& source() const;

private:
    void set(std::optional<QString> DeviceChoice::*field, const QString& key, const std::optional<QString>& id);
    std::optional<QString> defaultEndpoint(bool render) const;
    void hardwareMaybeChanged(bool poll);
    void checkHardware();
    void processingChanged();
    void stopWatching();
    QCoro::Task<void> warmUpEngine();

    mutable std::unique_ptr<platform::MediaDeviceSource> _source;
    platform::RtcEngine* _engine = nullptr;
    std::unique_ptr<platform::RtcEngine> _ownEngine;
    int _watchers = 0;
    Timer _poll;
    Timer _check;
    QString _fingerprint;
    QString _signature;
    QMetaObject::Connection _ownValue;
    QMetaObject::Connection _settings;
};

MediaDevicePrefs& deviceChoice();
// Tests: drops the instance.
void resetDeviceChoice();

}  // namespace kestu
