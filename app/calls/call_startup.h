// The calls' part of start-up, in the order main runs it: the screen wake
// watcher early, the call sound and notifications right after media
// playback, the voice cues once the settings are loaded.
#pragma once

#include <functional>

#include <QCoro/QCoroTask>

#include "app/calls/voice_cues.h"

namespace kestu {

// Keeps the display awake during calls, notes and videos (the system's lock).
void startScreenAwake();

// Makes the call controller (with the window's bring-to-front) and its
// sound, then prepares the call notifications.
QCoro::Task<void> startCallSound(std::function<void()> bringToFront);

}  // namespace kestu
