// A camera system in memory: cameras listed as the test sets them, each
// opened controller yielding one plain frame (blue at the back, red at the
// front), a zoom range, refusals, pictures written into the asked folder,
// and counts of what was opened and disposed. The script is shared by every
// controller it opened.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "app/core/async.h"
#include "platform/camera.h"

namespace kestu::tests {

struct FakeCameraScript {
    std::optional<std::pair<double, double>> range = std::make_pair(1.0, 4.0);
    std::vector<double> refused;
    std::vector<double> zooms;  // what the camera accepted
    int pictures = 0;
    int disposed = 0;
    int live = 0;  // opened and not yet disposed
    bool holdPicture = false;
    std::optional<Completer<bool>> release;
    // Recording: what was asked for, and a start or stop that fails.
    int recordings = 0;
    bool failRecordingStart = false;
    bool failRecordingStop = false;
    std::vector<QString> recorded;  // the files a stop gave
};

class FakeCamera : public platform::CameraController {
public:
    FakeCamera(std::shared_ptr<FakeCameraScript> script, QColor colour, bool audio = false)
        : _script(std::move(script))
        , _audio(audio)
    {
        _frame = QImage(64, 48, QImage::Format_RGB32);
        _frame.fill(colour);
        ++_script->live;
    }
    ~FakeCamera() override
    {
        if (!_gone)
            --_script->live;
    }
    bool initialized() const override { return !_gone; }
    QSize previewSize() const override { return _frame.size(); }
    QImage frame() const override { return _frame; }
    // A new frame, as a running camera yields them.
    void yieldFrame(QColor colour)
    {
        _frame.fill(colour);
        Q_EMIT frameChanged();
    }
    QCoro::Task<QString> takePicture(QString folder) override
    {
        if (_script->holdPicture) {
            _script->release = Completer<bool>();
            auto waiting = _script->release->future();
            co_await waiting;
        }
        ++_script->pictures;
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/shot-") + QString::number(_script->pictures) + ".jpg";
        _frame.save(path);
        co_return path;
    }
    bool audio() const { return _audio; }
    QCoro::Task<void> startRecording(QString path, int, int) override
    {
        if (_gone || _script->failRecordingStart)
            throw std::runtime_error("cannot record");
        ++_script->recordings;
        _recordingTo = path;
        co_return;
    }
    bool isRecording() const override { return !_recordingTo.isEmpty(); }
    QCoro::Task<QString> stopRecording() override
    {
        const QString path = _recordingTo;
        _recordingTo.clear();
        if (path.isEmpty() || _script->failRecordingStop)
            throw std::runtime_error("nothing recorded");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(_audio ? "video with sound" : "silent video");
        _script->recorded.push_back(path);
        co_return path;
    }
    std::optional<std::pair<double, double>> zoomRange() const override { return _script->range; }
    QCoro::Task<void> setZoom(double zoom) override
    {
        if (std::count(_script->refused.begin(), _script->refused.end(), zoom))
            throw std::runtime_error("refused");
        _script->zooms.push_back(zoom);
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        if (!_gone) {
            _gone = true;
            ++_script->disposed;
            --_script->live;
        }
        co_return;
    }

private:
    std::shared_ptr<FakeCameraScript> _script;
    QImage _frame;
    bool _gone = false;
    bool _audio = false;
    QString _recordingTo;
};

class FakeCameras : public platform::CameraSystem {
public:
    QList<platform::CameraInfo> list;
    std::shared_ptr<FakeCameraScript> script = std::make_shared<FakeCameraScript>();
    bool failing = false;
    std::vector<QString> opened;
    std::vector<platform::CameraPreset> presets;
    std::vector<bool> audio;
    // Held open until the test completes it, to let things change meanwhile.
    std::optional<Completer<bool>> holdOpen;
    QPointer<FakeCamera> last;

    QList<platform::CameraInfo> cameras() override { return list; }
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo camera,
                                                                  platform::CameraPreset preset, bool withAudio) override
    {
        if (failing)
            throw std::runtime_error("busy");
        opened.push_back(camera.id);
        presets.push_back(preset);
        audio.push_back(withAudio);
        if (holdOpen) {
            auto waiting = holdOpen->future();
            co_await waiting;
        }
        auto made = std::make_unique<FakeCamera>(script, camera.lens == platform::LensDirection::front
                                                             ? QColor(Qt::red)
                                                             : QColor(Qt::blue),
                                               withAudio);
        last = made.get();
        co_return made;
    }
};

}  // namespace kestu::tests
