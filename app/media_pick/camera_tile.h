// The live camera cell at the head of the gallery: a small preview of the
// back camera, opened only when the camera is already allowed, released
// while the program is in the background and while the capture page it opens
// is up; a tap takes a photo in the app and hands it over.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "platform/camera.h"

namespace kestu {

class CameraTile : public QWidget {
    Q_OBJECT
public:
    using TakePhoto = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

    // `photo` receives a photo taken through the capture page that `take` shows.
    CameraTile(std::function<void(QString)> photo, TakePhoto take, QWidget* parent = nullptr);
    ~CameraTile() override;

    // Whether the camera may be used without asking. Unset: yes (the desktop
    // has no permission prompt).
    static std::function<QCoro::Task<bool>()>& cameraAllowed();

    platform::CameraController* camera() const { return _camera.get(); }
    bool opening() const { return _opening; }
    bool live() const { return _camera && _camera->initialized(); }

    // Opens the preview when none runs and the capture page is not up.
    QCoro::Task<void> start();
    // Drops the preview and closes its camera.
    void stop();
    // The capture page: the tile lets go of the camera meanwhile.
    QCoro::Task<void> openFull();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QString)> _photo;
    TakePhoto _take;
    std::unique_ptr<platform::CameraController> _camera;
    bool _opening = false;
    bool _starting = false;
    bool _wanted = false;
};

}  // namespace kestu
