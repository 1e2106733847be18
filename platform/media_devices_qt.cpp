/*
 * Lists devices and measures microphone loudness through Qt Multimedia. The device source holds no
 * list: a query asks Qt afresh, and Qt's change signals are passed on to one stored callback. The
 * meter runs from start() to stop(): Qt signals new samples, read() gathers them into blocks of
 * fixed length, and soundLevelDbfs() turns a block into the level handed to the caller. The
 * functions at the end are what the module's table points to.
 */
#include "platform/media_devices.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <QtCore/QIODevice>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioFormat>
#include <QtMultimedia/QAudioSource>
#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QMediaDevices>

namespace kestu::platform {

namespace {

class QtMediaDeviceSource final : public MediaDeviceSource {
public:
    QtMediaDeviceSource()
    {
        // The callback is looked up when a signal fires, so setDeviceChangeCallback() takes effect
        // without reconnecting, and an empty function simply silences all three signals.
        auto changed = [this] {
            if (_callback)
                _callback();
        };
        QObject::connect(&_devices, &QMediaDevices::audioInputsChanged, &_devices, changed);
        QObject::connect(&_devices, &QMediaDevices::audioOutputsChanged, &_devices, changed);
        QObject::connect(&_devices, &QMediaDevices::videoInputsChanged, &_devices, changed);
    }

    std::vector<MediaDeviceInfo> enumerate() override
    {
        std::vector<MediaDeviceInfo> out;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            out.push_back({QStringLiteral("audioinput"), QString::fromUtf8(device.id()), device.description()});
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            out.push_back({QStringLiteral("audiooutput"), QString::fromUtf8(device.id()), device.description()});
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            out.push_back({QStringLiteral("videoinput"), QString::fromUtf8(device.id()), device.description()});
        return out;
    }

    std::optional<QString> defaultEndpoint(bool render) override
    {
        const QAudioDevice device = render ? QMediaDevices::defaultAudioOutput() : QMediaDevices::defaultAudioInput();
        // A device without an id counts as none, since callers could not pass it on as a device
        // name.
        if (device.isNull() || device.id().isEmpty())
            return std::nullopt;
        return QString::fromUtf8(device.id());
    }

    void setDeviceChangeCallback(std::function<void()> callback) override { _callback = std::move(callback); }

private:
    QMediaDevices _devices;
    std::function<void()> _callback;
};

constexpr int soundMeterRate = 16000;

class QtSoundMeter final : public SoundMeter {
public:
    ~QtSoundMeter() override { stop(); }

    std::vector<std::pair<QString, QString>> inputs() override
    {
        std::vector<std::pair<QString, QString>> out;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            out.emplace_back(QString::fromUtf8(device.id()), device.description());
        return out;
    }

    void start(const QString& deviceId, int intervalMs, std::function<void(double)> onLevel) override
    {
        // Starting again replaces the running capture, and bytes left from the old device cannot
        // leak into the first new block.
        stop();
        // The default stays in place when `deviceId` is empty and also when no listed microphone
        // has that id.
        QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (!deviceId.isEmpty()) {
            for (const QAudioDevice& each : QMediaDevices::audioInputs())
                if (QString::fromUtf8(each.id()) == deviceId)
                    device = each;
        }
        if (device.isNull())
            throw std::runtime_error("no microphone to listen to");
        QAudioFormat format;
        format.setSampleRate(soundMeterRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        _source = std::make_unique<QAudioSource>(device, format);
        // Samples per level: 40 ms gives 16000 * 40 / 1000 = 640. At least 1, because a block of 0
        // would keep the loop in read() from ever ending.
        _block = std::max(1, soundMeterRate * intervalMs / 1000);
        _onLevel = std::move(onLevel);
        _pending.clear();
        _io = _source->start();
        // On failure both pointers are cleared before the throw, so the meter is left stopped and
        // can be started again.
        if (!_io || _source->error() != QAudio::NoError) {
            _source.reset();
            _io = nullptr;
            throw std::runtime_error("the microphone would not start");
        }
        QObject::connect(_io, &QIODevice::readyRead, _io, [this] { read(); });
    }

    void stop() override
    {
        if (_source)
            _source->stop();
        // The device belongs to the QAudioSource, so this pointer must not outlive the reset
        // below.
        _io = nullptr;
        _source.reset();
        _pending.clear();
    }

private:
    void read()
    {
        if (!_io)
            return;
        // Qt delivers chunks of any size, so the rest waits for the next call. With 640-sample
        // blocks (1280 bytes), 3000 pending bytes give two levels and leave 440.
        _pending += _io->readAll();
        const int bytes = _block * 2;
        while (_pending.size() >= bytes) {
            const double level = soundLevelDbfs(reinterpret_cast<const qint16*>(_pending.constData()), _block);
            _pending.remove(0, bytes);
            if (_onLevel)
                _onLevel(level);
        }
    }

    std::unique_ptr<QAudioSource> _source;
    QIODevice* _io = nullptr;
    QByteArray _pending;
    int _block = 640;
    std::function<void(double)> _onLevel;
};

}  // namespace

std::unique_ptr<MediaDeviceSource> makeQtMediaDeviceSource()
{
    return std::make_unique<QtMediaDeviceSource>();
}

std::unique_ptr<SoundMeter> makeQtSoundMeter()
{
    return std::make_unique<QtSoundMeter>();
}

QString v4l2DeviceOf(const QString& cameraId)
{
    static const QRegularExpression path(QStringLiteral("^/dev/video[0-9]+$"));
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    if (path.match(cameraId).hasMatch())
        return cameraId;
    if (number.match(cameraId).hasMatch())
        return QStringLiteral("/dev/video") + cameraId;
    return {};
}

double soundLevelDbfs(const qint16* samples, int count)
{
    if (count <= 0)
        return -std::numeric_limits<double>::infinity();
    // A double, because squares are large: two samples of -32768 already add up to 2^31, more than
    // an int holds.
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double s = samples[i];
        sum += s * s;
    }
    // Dividing by 32768 makes full scale 1. A block where every sample is 16384 has an RMS of 0.5
    // and reads about -6.02 dB.
    const double rms = std::sqrt(sum / count) / 32768.0;
    if (rms <= 0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(rms);
}

}  // namespace kestu::platform
