// One harness puts every process-wide service back after each test, so no
// test sees what an earlier one left behind: test_main runs resetSingletons()
// once a test and its fixture are gone.
//
// Each area registers the resets of its own services where its tests meet it:
// the support library those of the core and the connection, an area's
// fixture header those of its area. A fixture still drops what must go while
// its fake clock lives (a session's timers); the harness catches the rest.
#pragma once

#include <functional>

namespace kestu::tests {

// The order resets run in: higher layers first, so a service is dropped
// before the ones it uses.
enum class ResetLayer { core = 0, net = 1, media = 2, widgets = 3, chat = 4, screens = 5 };

// Adds a reset to run after every test. Returns true, to initialise a
// registration variable with.
bool registerSingletonReset(ResetLayer layer, std::function<void()> reset);

// Runs every registered reset, higher layers first.
void resetSingletons();

}  // namespace kestu::tests
