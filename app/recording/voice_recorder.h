// The voice-message recorder. `VoiceRecorder` is what the chat and the studio
// use; `MicVoiceRecorder` takes 16-bit PCM from an `AudioCapture` (the
// microphone through Qt Multimedia) and pipes it into ffmpeg, which writes
// AAC-LC at 128 kbit/s, 44.1 kHz, stereo into an .m4a take in a private
// folder. Levels come from the same samples, one every 150 ms. While paused
// nothing is fed, so a pause adds no silence to the take.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/recording/recording_audio.h"

class QProcess;

namespace kestu {

// A source of interleaved signed 16-bit little-endian PCM.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // A microphone exists and may be used.
    virtual bool available() = 0;
    // Starts delivering; false when the device does not open.
    virtual bool start(std::function<void(const QByteArray&)> onPcm) = 0;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

// The microphone by default; tests put a generated source here.
std::function<std::unique_ptr<AudioCapture>()>& audioCaptureFactory();

class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kLevelMs = 150;
    static constexpr qint64 kMinTakeBytes = 1024;

    using QObject::QObject;

    // True when recording runs.
    virtual QCoro::Task<bool> start() = 0;
    // The take, or none when nothing usable was recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Never fail.
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    // Releases the recorder and the focus; a take still being written is
    // deleted.
    virtual QCoro::Task<void> dispose() = 0;

    // The input level in dBFS, one value every 150 ms while recording.
    Broadcast<double>& amplitude() { return _amplitude; }

    // Deletes a take and the private folder it was written in.
    static void discardTake(const QString& path);

protected:
    Broadcast<double> _amplitude;
};

// What the chat makes; tests put a fake here. None: `MicVoiceRecorder`.
std::function<std::unique_ptr<VoiceRecorder>()>& voiceRecorderFactory();
std::unique_ptr<VoiceRecorder> makeVoiceRecorder();

// The ffmpeg arguments that encode raw PCM from stdin into `output`.
QStringList voiceEncodeArgs(int sampleRate, int channels, const QString& output);

// The peak level of 16-bit samples in dBFS; -160 for silence or no samples.
double pcmPeakDbfs(const QByteArray& pcm);

class MicVoiceRecorder final : public VoiceRecorder {
    Q_OBJECT
public:
    MicVoiceRecorder();
    ~MicVoiceRecorder() override;

    QCoro::Task<bool> start() override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<void> dispose() override;

    bool paused() const { return _paused; }
    // Bytes of PCM handed to the encoder so far (tests: a pause adds none).
    qint64 fedBytes() const { return _fed; }

private:
    void feed(const QByteArray& pcm);
    void sendLevel();
    void tearDown();

    RecordingAudio _focus;
    std::unique_ptr<AudioCapture> _capture;
    // Shared so a stop waiting for the encoder keeps it while a dispose drops it.
    std::shared_ptr<QProcess> _encoder;
    QString _path;
    bool _paused = false;
    qint64 _fed = 0;
    int _peak = 0;
    Timer _levels;
};

}  // namespace kestu
