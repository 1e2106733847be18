// The in-app photo camera: `openCamera` (the wanted lens, else the first
// camera), the full-window capture page on the zoom layer, with its shutter
// and lens switch, and
// `takePhotoInApp`, which shows the page and gives the photo's file.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/media_pick/camera_zoom.h"
#include "platform/camera.h"

namespace kestu {

// An initialised controller, or none (no camera, or it failed to open).
QCoro::Task<std::unique_ptr<platform::CameraController>> openCamera(platform::LensDirection direction,
                                                                    platform::CameraPreset preset,
                                                                    bool audio = false);

class CameraCapturePage : public CameraZoom {
    Q_OBJECT
public:
    explicit CameraCapturePage(QWidget* parent = nullptr);
    ~CameraCapturePage() override;

    bool failed() const { return _failed; }
    bool shooting() const { return _shooting; }
    platform::LensDirection lens() const { return _lens; }
    QCoro::Task<void> shoot();
    QCoro::Task<void> switchLens();
    void close(std::optional<QString> photo);

    std::function<void(std::optional<QString>)> closed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<void> start();
    QRectF shutterRect() const;
    QRectF switchRect() const;
    QRectF closeRect() const;

    std::unique_ptr<platform::CameraController> _camera;
    platform::LensDirection _lens = platform::LensDirection::back;
    bool _shooting = false;
    bool _failed = false;
    bool _done = false;
};

// Shows the capture page over `context`'s window (after asking for the
// camera permission); the photo, or none.
QCoro::Task<std::optional<QString>> takePhotoInApp(QWidget* context);
// Asks for the camera permission; the start-up sets the system's. Unset:
// granted (there is no permission service on the desktop).
std::function<QCoro::Task<bool>()>& cameraPermission();

}  // namespace kestu
