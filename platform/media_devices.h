// The sound server's and the camera layer's list of devices, their defaults
// and news of changes. On Linux the ids are what QMediaDevices reports: the
// PulseAudio (or PipeWire-Pulse) names of sources and sinks, which pulsesrc
// and pulsesink take as "device", and the camera's device path, which
// v4l2src takes. Tests put a fake in its place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kestu::platform {

struct MediaDeviceInfo {
    // "audioinput", "audiooutput" or "videoinput".
    QString kind;
    QString id;
    QString label;
};

class MediaDeviceSource {
public:
    virtual ~MediaDeviceSource() = default;
    // Every device, microphones first, then speakers, then cameras. Throws
    // std::runtime_error when the list cannot be read.
    virtual std::vector<MediaDeviceInfo> enumerate() = 0;
    // The sound server's default sink (`render`) or source; none when there is
    // none or it cannot be asked.
    virtual std::optional<QString> defaultEndpoint(bool render) = 0;
    // Called on the UI thread whenever the lists may have changed; an empty
    // function stops the calls.
    virtual void setDeviceChangeCallback(std::function<void()> callback) = 0;
};

// Over QMediaDevices (Qt Multimedia).
std::unique_ptr<MediaDeviceSource> makeQtMediaDeviceSource();

// The v4l2 device path of a camera id ("/dev/video0" stays as it is, the
// numbered ids some backends give become "/dev/videoN"); empty when the id
// names no v4l2 device.
QString v4l2DeviceOf(const QString& cameraId);

// A level meter on one microphone: 16 kHz mono 16-bit, one level every
// `intervalMs`, in dB relative to full scale.
class SoundMeter {
public:
    virtual ~SoundMeter() = default;
    // The meter's own list of microphones as (id, label), in its order.
    virtual std::vector<std::pair<QString, QString>> inputs() = 0;
    // Starts listening on `deviceId` (empty: the system's default). Levels
    // arrive on the UI thread. Throws std::runtime_error when it cannot start.
    virtual void start(const QString& deviceId, int intervalMs, std::function<void(double dbfs)> onLevel) = 0;
    virtual void stop() = 0;
};

// Over QAudioSource (Qt Multimedia).
std::unique_ptr<SoundMeter> makeQtSoundMeter();

// A short sound of the program's own (a ":/" resource or a file): the
// ring-back tone, the cues of calls and voice rooms; played on the default
// speaker, one at a time per effect.
class SoundEffect {
public:
    virtual ~SoundEffect() = default;
    virtual void setSource(const QString& path) = 0;
    // Plays over and over until stopped, or once.
    virtual void setLooping(bool always) = 0;
    // 0..1.
    virtual void setVolume(double volume) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

// Over QSoundEffect (Qt Multimedia). Throws std::runtime_error when the
// program cannot play sounds at all.
std::unique_ptr<SoundEffect> makeQtSoundEffect();

// The default microphone as 16-bit PCM: a device that gives only floats is
// converted, so the consumer sees one format.
class MicrophoneCapture {
public:
    virtual ~MicrophoneCapture() = default;
    virtual bool available() = 0;
    // Starts capture; the samples arrive on the UI thread. False when there
    // is no microphone or it will not start.
    virtual bool start(std::function<void(const QByteArray& pcm)> onPcm) = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

// Over QAudioSource (Qt Multimedia); none when the program cannot reach the
// microphone layer at all.
std::unique_ptr<MicrophoneCapture> makeQtMicrophoneCapture();

// The RMS level of a block of 16-bit samples in dBFS (a full-scale square
// wave reads 0); -inf for silence or an empty block.
double soundLevelDbfs(const qint16* samples, int count);

}  // namespace kestu::platform
