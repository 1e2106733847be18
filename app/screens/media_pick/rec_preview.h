// The camera preview card of a recorder: a 4:5 portrait card with rounded
// corners showing the live camera cropped to cover it, zoomed by a touchpad
// pinch or a vertical drag, with the zoom shown above 1.05× and a lens
// switch when the recorder offers one. It owns no camera: the recorder hands
// it the open camera, applies the zoom it asks for and gives the value back.
#pragma once

#include <functional>

#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

#include "app/screens/media_pick/camera_zoom.h"

namespace kestu {

namespace platform {
class CameraController;
}

// The card for a window of `window` with the given insets: w = width − 24,
// h = w / 0.8, at most 0.62 of the height left by the insets (then w = 0.8 h).
QSizeF recPreviewCardSize(QSizeF window, double bottomInset = 0, double topSafe = 0, double bottomSafe = 0);

// "1.1×" and the like; empty at 1.05 and below (no badge).
QString recPreviewBadge(double zoom);

class RecPreview : public QWidget {
    Q_OBJECT
public:
    using OnZoom = std::function<void(double)>;
    using OnFlip = std::function<void()>;

    RecPreview(platform::CameraController* camera, double zoom, OnZoom onZoom, OnFlip onFlip = {},
               QWidget* parent = nullptr);

    // The recorder's zoom after it applied one.
    void setZoom(double zoom);
    double zoom() const { return _zoom; }
    // None while the recorder is busy: no lens switch then.
    void setOnFlip(OnFlip onFlip);
    bool offersFlip() const { return bool(_onFlip); }
    QString badgeText() const { return recPreviewBadge(_zoom); }
    QRectF flipRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ask(const ScaleUpdate& update);

    QPointer<platform::CameraController> _camera;
    double _zoom;
    OnZoom _onZoom;
    OnFlip _onFlip;
    CameraZoomGesture _gesture;
    bool _down = false;
    bool _moved = false;
    QPointF _pressAt;
    QPointF _last;
    double _pinch = 1.0;
};

}  // namespace kestu
