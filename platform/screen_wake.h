// The display wake lock: keeps the screen from dimming or locking while it
// is held. On Linux, org.freedesktop.ScreenSaver's Inhibit, with the desktop
// portal's Inhibit when no screen saver service answers.
#pragma once

#include <memory>

#include <QtCore/QString>

namespace kestu::platform {

class DisplayWakeLock {
public:
    virtual ~DisplayWakeLock() = default;
    // False when no service took the change; holding twice or releasing
    // what is not held does nothing.
    virtual bool set(bool on) = 0;
    virtual bool held() const = 0;
};

// On the session bus, or on the bus named `busName` when given (tests).
std::unique_ptr<DisplayWakeLock> makeDisplayWakeLock(const QString& appName, const QString& busName = {});

}  // namespace kestu::platform
