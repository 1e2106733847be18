// The zoom gesture over a camera preview: two fingers scale from the zoom at
// the gesture's start; one finger moved up 120 pixels zooms in by 1.0 (down
// zooms out); a pinch that loses a finger never turns into a drag; with
// sideways swipes handed on, a mostly horizontal drag does not zoom.
#pragma once

#include <optional>

#include <QtCore/QPointF>

namespace kestu {

struct ScaleUpdate {
    int pointers = 1;
    double scale = 1.0;      // relative to the gesture's start
    QPointF focalDelta;      // the focal point's movement since the last update
};

class CameraZoomGesture {
public:
    static constexpr double dragPixelsPerStep = 120.0;

    void start(double zoom);
    // A new zoom, or none when this update changes nothing.
    std::optional<double> update(const ScaleUpdate& update, bool horizontalSwipes = false, double max = 20.0,
                                 double min = 1.0);

    double base() const { return _base; }
    QPointF drag() const { return _drag; }
    bool pinched() const { return _pinched; }

private:
    double _base = 1.0;
    QPointF _drag;
    bool _pinched = false;
};

}  // namespace kestu
