// Keeps the display awake while the user is in a call, records a note or
// watches a video, and only while the application is in front.
#pragma once

#include <memory>
#include <optional>

namespace kestu {

namespace platform {
class DisplayWakeLock;
}

// Installs the watcher once (a second call does nothing) and evaluates at
// once. Without a lock given, the system's display wake lock serves.
void keepScreenAwakeWhileBusy();
void keepScreenAwakeWhileBusy(std::unique_ptr<platform::DisplayWakeLock> lock);

// A video view that wants the display awake while it holds.
class ScreenAwakeHold {
public:
    ScreenAwakeHold() = default;
    ~ScreenAwakeHold();
    ScreenAwakeHold(const ScreenAwakeHold&) = delete;
    ScreenAwakeHold& operator=(const ScreenAwakeHold&) = delete;
    void setHolding(bool on);
    bool holding() const { return _holding; }

private:
    bool _holding = false;
};

// In front: unknown (nullopt), resumed or inactive. Set from the
// application's state; tests set it by hand.
void setScreenAwakeInFront(std::optional<bool> inFront);

// Forgets the watcher and every hold (tests).
void resetScreenAwake();

}  // namespace kestu
