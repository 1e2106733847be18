// The desktop's accessibility settings that controls follow.
#pragma once

#include <optional>

#include <QtCore/QObject>

namespace kestu::platform {

class Accessibility : public QObject {
    Q_OBJECT
public:
    // Whether the desktop asks for high contrast: a high-contrast GTK theme
    // (GTK_THEME) or GNOME's accessibility switch. Read once, then kept.
    bool highContrast();

    // Replaces what the desktop says (tests); none goes back to the desktop.
    void overrideHighContrast(std::optional<bool> value);

    // Whether the desktop asks for reduced motion (GNOME's animations switched
    // off). Read once, then kept.
    bool reduceMotion();
    void overrideReduceMotion(std::optional<bool> value);

signals:
    void changed();

private:
    std::optional<bool> _desktop;
    std::optional<bool> _override;
    std::optional<bool> _desktopReduceMotion;
    std::optional<bool> _reduceMotionOverride;
};

Accessibility& accessibility();

}  // namespace kestu::platform
