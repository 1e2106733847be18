// The device cameras: the list with each camera's lens, and a controller
// that opens one at a resolution (low: at most 640×480, high: at most
// 1920×1080), shows its frames, takes a picture into a file and zooms. On
// Linux it is Qt Multimedia; tests put a fake in its place that yields
// frames of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

namespace kestu::platform {

enum class LensDirection { back, front, external };
enum class CameraPreset { low, high };

struct CameraInfo {
    QString id;
    QString name;
    LensDirection lens = LensDirection::back;
};

class CameraController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool initialized() const = 0;
    // The size of the frames, empty while unknown.
    virtual QSize previewSize() const = 0;
    virtual QImage frame() const = 0;
    // The picture's file (a JPEG in `folder`); fails when none can be taken.
    virtual QCoro::Task<QString> takePicture(QString folder) = 0;
    // The zoom range; none when the camera does not tell.
    virtual std::optional<std::pair<double, double>> zoomRange() const = 0;
    // Fails (throws) when the camera refuses the value.
    virtual QCoro::Task<void> setZoom(double zoom) = 0;
    // Stops the camera; nothing works afterwards.
    virtual QCoro::Task<void> dispose() = 0;
    // Records video (with sound when opened with audio) into `path`, an
    // .mp4, at `fps` frames and `bitrate` bits per second. Fails when this
    // camera cannot record.
    virtual QCoro::Task<void> startRecording(QString path, int fps, int bitrate)
    {
        Q_UNUSED(path);
        Q_UNUSED(fps);
        Q_UNUSED(bitrate);
        throw std::runtime_error("this camera does not record");
        co_return;
    }
    virtual bool isRecording() const { return false; }
    // The recorded file; fails when nothing was recorded.
    virtual QCoro::Task<QString> stopRecording()
    {
        throw std::runtime_error("this camera does not record");
        co_return QString();
    }
    // Shows another camera of the system from now on.
    virtual QCoro::Task<void> setCamera(CameraInfo camera)
    {
        Q_UNUSED(camera);
        throw std::runtime_error("this camera cannot switch");
        co_return;
    }

Q_SIGNALS:
    void frameChanged();
};

class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    virtual QList<CameraInfo> cameras() = 0;
    // An initialised controller; fails when the camera cannot be opened.
    virtual QCoro::Task<std::unique_ptr<CameraController>> open(CameraInfo camera, CameraPreset preset,
                                                                bool audio) = 0;
};

CameraSystem& cameraSystem();
// Tests set a fake; null: the system's cameras again.
void setCameraSystem(std::unique_ptr<CameraSystem> system);

}  // namespace kestu::platform
