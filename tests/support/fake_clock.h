// A clock that moves only when the test says so. Install it with
// FakeClock clock; (it installs itself and uninstalls when destroyed), then
// clock.advance(500) runs every timer due by then, in order, with the event
// loop's queued work (coroutine resumptions, stream deliveries) done between.
#pragma once

#include <cstdint>

#include "app/core/clock.h"

namespace kestu::tests {

class FakeClock final : public ManualClock {
public:
    FakeClock();
    ~FakeClock() override;

    // Moves time forward by `ms`, firing what falls due.
    void advance(std::int64_t ms);
    // Runs the event loop's queued work without moving time.
    static void settle();
};

}  // namespace kestu::tests
