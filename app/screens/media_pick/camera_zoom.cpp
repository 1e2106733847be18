/*
 * Turns pointer updates into zoom values: start() fixes the base, and later updates scale it or
 * step it along.
 */
#include "app/screens/media_pick/camera_zoom.h"

#include <algorithm>
#include <cmath>

namespace kestu {

void CameraZoomGesture::start(double zoom)
{
    _base = zoom;
    _drag = QPointF();
    _pinched = false;
}

std::optional<double> CameraZoomGesture::update(const ScaleUpdate& update, bool horizontalSwipes, double max,
                                                double min)
{
    if (update.pointers >= 2) {
        _pinched = true;
        return _base * update.scale;
    }
    if (_pinched)
        return std::nullopt;
    _drag += update.focalDelta;
    if (horizontalSwipes && std::abs(_drag.x()) > std::abs(_drag.y()))
        return std::nullopt;
    // From 2.0, a move 60 pixels up gives 2.5; that becomes the base, as focalDelta counts only
    // since the last update.
    const double zoom = std::clamp(_base - update.focalDelta.y() / dragPixelsPerStep, min, max);
    _base = zoom;
    return zoom;
}

}  // namespace kestu
