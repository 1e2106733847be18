// The camera preview card of a recorder: a 4:5 portrait card with rounded
// corners showing the live camera cropped to cover it, zoomed by a touchpad
// pinch or a vertical drag, with the zoom shown above 1.05× and a lens
// switch when the recorder offers one. It owns no camera: the recorder hands
// it the open camera, applies the zoom it asks for and gives the value back.
#pragma once

#include <functional>

#include <QtCore/QSizeF>
#include <QtWidgets/QWidget>

#include "app/media_pick/camera_zoom.h"

namespace kestu {

// The card for a window of `window` with the given insets: w = width − 24,
// h = w / 0.8, at most 0.62 of the height left by the insets (then w = 0.8 h).
QSizeF recPreviewCardSize(QSizeF window, double bottomInset = 0, double topSafe = 0, double bottomSafe = 0);

// "1.1×" and the like; empty at 1.05 and below (no badge).
QString recPreviewBadge(double zoom);

// Stands on the zoom layer: the layer takes the pointer (a tap, a drag, a
// pinch) and asks the recorder for the zoom; the card paints the rounded
// frame, its badge and the lens switch over it.
class RecPreview : public CameraZoom {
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

private:
    double _zoom;
    OnZoom _onZoom;
    OnFlip _onFlip;
};

}  // namespace kestu
