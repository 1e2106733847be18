// The idle watch: notices when the person at the keyboard stops using the
// application. After 15 s without input decorative animations rest; after
// 600 s the user counts as away and the server is told the client is no longer
// in the foreground. The next input reverses both.
//
// Input is seen through an event filter on the application that only notes
// the time: timers are re-armed when something was resting or away, never on
// every mouse move. Timers run on the application clock (app/clock.h).
#pragma once

#include <functional>

#include "app/core/value_notifier.h"

namespace kestu {

// Installs the input filter and arms the timers. Once, at start-up, before the
// first screen.
void startIdleWatch();

// Records an input. `report`: tell the server the user is back when that ends
// an away spell (only while signed in and in the foreground).
void noteUserActive(bool report = true);

// True while the user is away (600 s without input in the foreground, signed
// in, with no call and no voice room).
ValueNotifier<bool>& userAway();
// True while decorative animations rest.
ValueNotifier<bool>& animationsResting();

// A condition under which the user is never marked away; it is asked when the
// away time runs out. The playback gate adds "a call rings or runs"
// (mediaSilenced), the voice rooms add "joining or in a voice room".
void addAwayBlocker(std::function<bool()> blocker);

// Tests: removes the filter, stops the timers, forgets the blockers and sets
// both flags false.
void resetIdleWatchForTests();

}  // namespace kestu
