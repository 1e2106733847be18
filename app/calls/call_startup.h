// The calls' part of start-up, in the order main runs it: the screen wake
// watcher early, the call sound and notifications right after media
// playback, the voice cues once the settings are loaded.
#pragma once

#include <functional>

#include <QCoro/QCoroTask>

#include "app/calls/screen_awake.h"
#include "app/calls/voice_cues.h"

namespace kestu {

// Makes the call controller (with the window's bring-to-front) and its
// sound, then prepares the call notifications.
QCoro::Task<void> startCallSound(std::function<void()> bringToFront);

}  // namespace kestu
