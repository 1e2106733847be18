// How large the desktop asks text to be drawn: GNOME's text-scaling-factor
// when the desktop answers it, else the X resource Xft.dpi against 96.
#pragma once

#include <memory>
#include <optional>

#include <QtCore/QString>

namespace kestu::platform {

// The desktop's raw answers, as text; none when a source does not answer.
class DesktopTextSettings {
public:
    virtual ~DesktopTextSettings() = default;
    // org.gnome.desktop.interface text-scaling-factor ("1.25").
    virtual std::optional<QString> textScalingFactor() = 0;
    // The Xft.dpi resource ("120").
    virtual std::optional<QString> xftDpi() = 0;
};

// Answers what it was given (tests).
class FakeDesktopTextSettings : public DesktopTextSettings {
public:
    std::optional<QString> scaling;
    std::optional<QString> dpi;
    std::optional<QString> textScalingFactor() override { return scaling; }
    std::optional<QString> xftDpi() override { return dpi; }
};

// Asks gsettings and the X server's resources.
std::unique_ptr<DesktopTextSettings> makeDesktopTextSettings();

// The system's text scale factor: 1 when nothing answers or an answer is not
// a positive number; sensible answers are kept within 0.5 to 3.
double desktopTextScaleFactor(DesktopTextSettings& settings);

}  // namespace kestu::platform
