// The video message that plays with sound while the user scrolled away from
// it: its player is held here for the shell's video-message dock. The bubble
// that made the player owns it; it sets it here when it takes the sound and
// releases it with detachVideoMessage.
#pragma once

#include <memory>

#include <QtCore/QString>

#include "app/core/value_notifier.h"

namespace kestu {

class MpvPlayer;

ValueNotifier<std::shared_ptr<MpvPlayer>>& videoMessagePlayer();
// Later in this turn of the event loop (a bubble may call it while it is torn
// down): clears the dock if it still holds exactly this player.
void detachVideoMessage(const std::shared_ptr<MpvPlayer>& player);

// 1 → 1.5 → 2 → 1; 2 or more goes back to 1.
double nextVideoMessageSpeed(double speed);
// "1×", "1.5×", "2×".
QString videoMessageSpeedText(double speed);
// Pauses while playing; otherwise plays unless a call silenced media or the
// microphone records. Returns whether the player was asked anything.
bool toggleVideoMessage(MpvPlayer& player);
void cycleVideoMessageSpeed(MpvPlayer& player);
// Pauses the held player and lets the dock go.
void closeVideoMessage();

}  // namespace kestu
