// The program's sounds and the microphone's PCM over Qt Multimedia: part of
// the devices' module, so the start maps none of Qt Multimedia.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QtCore/QUrl>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QSoundEffect>

#include "platform/media_devices.h"

namespace kestu::platform {

namespace {

class QtSoundEffect final : public SoundEffect {
public:
    void setSource(const QString& path) override
    {
        // A leading colon marks a Qt resource path: ":/a.wav" becomes "qrc:/a.wav". Any other path
        // is taken as a local file.
        _effect.setSource(path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path)
                                                            : QUrl::fromLocalFile(path));
    }
    void setLooping(bool always) override { _effect.setLoopCount(always ? QSoundEffect::Infinite : 1); }
    void setVolume(double volume) override { _effect.setVolume(float(std::clamp(volume, 0.0, 1.0))); }
    void play() override { _effect.play(); }
    void stop() override { _effect.stop(); }

private:
    QSoundEffect _effect;
};

// Scales by 32767 on both sides, so -1.0 gives -32767, 0.5 gives 16384 (16383.5 rounded away from
// zero) and 1.5 is clamped to 32767. Trailing bytes short of a whole float are dropped: 10 bytes
// in give 4 out.
QByteArray soundFloatToInt16(const QByteArray& bytes)
{
    const qsizetype n = bytes.size() / qsizetype(sizeof(float));
    QByteArray out(n * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        float f = 0;
        // Copied rather than cast, as the byte array promises no alignment for float.
        std::memcpy(&f, bytes.constData() + i * qsizetype(sizeof(float)), sizeof(float));
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        std::memcpy(out.data() + i * 2, &s, 2);
    }
    return out;
}

class QtMicrophoneCapture final : public MicrophoneCapture {
public:
    ~QtMicrophoneCapture() override { stop(); }

    bool available() override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool start(std::function<void(const QByteArray&)> onPcm) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(44'100);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        // A device that cannot do 44100 Hz stereo runs at its own preferred rate and channel
        // count, so callers must ask sampleRate() and channels() after start(). Float is kept and
        // converted on reading; other sample types are replaced by Int16.
        if (!device.isFormatSupported(format)) {
            format = device.preferredFormat();
            if (format.sampleFormat() != QAudioFormat::Float)
                format.setSampleFormat(QAudioFormat::Int16);
        }
        _format = format;
        _source = std::make_unique<QAudioSource>(device, format);
        // The source owns the returned device, so the two pointers are set and cleared together.
        _device = _source->start();
        if (!_device || _source->error() != QAudio::NoError) {
            _source.reset();
            _device = nullptr;
            return false;
        }
        // The device is also the connection's context: destroyed along with the source, it takes
        // the callback, and its captured `this`, with it.
        QObject::connect(_device, &QIODevice::readyRead, _device, [this, onPcm = std::move(onPcm)] {
            QByteArray bytes = _device->readAll();
            if (_format.sampleFormat() == QAudioFormat::Float)
                bytes = soundFloatToInt16(bytes);
            if (!bytes.isEmpty())
                onPcm(bytes);
        });
        return true;
    }

    // From the format of the last attempt to start, even after stop(); 0 before the first.
    int sampleRate() const override { return _format.sampleRate(); }
    int channels() const override { return _format.channelCount(); }
    void suspend() override
    {
        if (_source)
            _source->suspend();
    }
    void resume() override
    {
        if (_source)
            _source->resume();
    }
    // Can be called repeatedly or before start(); the destructor relies on it.
    void stop() override
    {
        if (_source)
            _source->stop();
        _source.reset();
        _device = nullptr;
    }

private:
    QAudioFormat _format;
    std::unique_ptr<QAudioSource> _source;
    QIODevice* _device = nullptr;
};

}  // namespace

std::unique_ptr<SoundEffect> makeQtSoundEffect() { return std::make_unique<QtSoundEffect>(); }

std::unique_ptr<MicrophoneCapture> makeQtMicrophoneCapture() { return std::make_unique<QtMicrophoneCapture>(); }

}  // namespace kestu::platform
