// The brightness of the application's window. Linux has no per-window
// brightness: the window is dimmed by a dark layer over its content that
// lets every input through; full brightness (1) is the system's own.
#pragma once

#include <memory>
#include <optional>

namespace kestu::platform {

class WindowBrightness {
public:
    virtual ~WindowBrightness() = default;
    // The level now, 0 to 1; none when it cannot be told.
    virtual std::optional<double> current() = 0;
    // False when the level could not be applied (no window).
    virtual bool set(double level) = 0;
    // Back to the system's brightness.
    virtual void reset() = 0;
};

WindowBrightness& windowBrightness();
// Tests put a recording one in; null returns to the dimming layer.
void setWindowBrightness(std::unique_ptr<WindowBrightness> brightness);

}  // namespace kestu::platform
