// Waiting in tests for what happens on sockets and the event loop.
#pragma once

#include <functional>

namespace kestu::tests {

// Runs the event loop until `condition` holds or `ms` of real time pass.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000);

}  // namespace kestu::tests
