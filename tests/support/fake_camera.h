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
};

class FakeCamera : public platform::CameraController {
public:
    FakeCamera(std::shared_ptr<FakeCameraScript> script, QColor colour)
        : _script(std::move(script))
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
};

class FakeCameras : public platform::CameraSystem {
public:
    QList<platform::CameraInfo> list;
    std::shared_ptr<FakeCameraScript> script = std::make_shared<FakeCameraScript>();
    bool failing = false;
    std::vector<QString> opened;
    std::vector<platform::CameraPreset> presets;
    // Held open until the test completes it, to let things change meanwhile.
    std::optional<Completer<bool>> holdOpen;
    QPointer<FakeCamera> last;

    QList<platform::CameraInfo> cameras() override { return list; }
    QCoro::Task<std::unique_ptr<platform::CameraController>> open(platform::CameraInfo camera,
                                                                  platform::CameraPreset preset, bool) override
    {
        if (failing)
            throw std::runtime_error("busy");
        opened.push_back(camera.id);
        presets.push_back(preset);
        if (holdOpen) {
            auto waiting = holdOpen->future();
            co_await waiting;
        }
        auto made = std::make_unique<FakeCamera>(script, camera.lens == platform::LensDirection::front
                                                             ? QColor(Qt::red)
                                                             : QColor(Qt::blue));
        last = made.get();
        co_return made;
    }
};

}  // namespace kestu::tests
