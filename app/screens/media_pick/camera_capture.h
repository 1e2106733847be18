// The in-app photo camera: `openCamera` (the wanted lens, else the first
// camera), the full-window capture page with its zoom (pinch, one-finger
// drag, a badge that resets to 1×), shutter and lens switch, and
// `takePhotoInApp`, which shows the page and gives the photo's file.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/screens/media_pick/camera_zoom.h"
#include "platform/camera.h"

namespace kestu {

class TextButton;

// An initialised controller, or none (no camera, or it failed to open).
QCoro::Task<std::unique_ptr<platform::CameraController>> openCamera(platform::LensDirection direction,
                                                                    platform::CameraPreset preset,
                                                                    bool audio = false);

// The zoom of a camera preview: the range read from the camera, the zoom
// shown at once and the one the camera last accepted.
class CameraZoomState {
public:
    void attach(platform::CameraController* camera);
    bool ready() const { return _ready; }
    bool badgeShown() const { return _ready && _max > _min; }
    double shown() const { return _shown; }
    double applied() const { return _applied; }
    QString badgeText() const;
    CameraZoomGesture& gesture() { return _gesture; }
    double min() const { return _min; }
    double max() const { return _max; }

    QCoro::Task<void> setZoom(double zoom);

private:
    QPointer<platform::CameraController> _camera;
    CameraZoomGesture _gesture;
    double _min = 1;
    double _max = 1;
    double _shown = 1;
    double _applied = 1;
    bool _ready = false;
};

class CameraCapturePage : public QWidget {
    Q_OBJECT
public:
    explicit CameraCapturePage(QWidget* parent = nullptr);
    ~CameraCapturePage() override;

    bool failed() const { return _failed; }
    bool shooting() const { return _shooting; }
    platform::LensDirection lens() const { return _lens; }
    platform::CameraController* camera() const { return _camera.get(); }
    CameraZoomState& zoom() { return _zoom; }

    QCoro::Task<void> shoot();
    QCoro::Task<void> switchLens();
    void close(std::optional<QString> photo);
    // The zoom gestures, as the pointer handlers feed them.
    void scaleStart();
    void scaleUpdate(const ScaleUpdate& update);

    std::function<void(std::optional<QString>)> closed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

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
    CameraZoomState _zoom;
    TextButton* _badge = nullptr;
    QPointF _lastDrag;
    bool _dragging = false;
    double _pinch = 1.0;
};

// Shows the capture page over `context`'s window (after asking for the
// camera permission); the photo, or none.
QCoro::Task<std::optional<QString>> takePhotoInApp(QWidget* context);
// Asks for the camera permission; the start-up sets the system's. Unset:
// granted (there is no permission service on the desktop).
std::function<QCoro::Task<bool>()>& cameraPermission();

}  // namespace kestu
