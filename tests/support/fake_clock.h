// A clock that moves only when the test says so. Install it with
// FakeClock clock; (it installs itself and uninstalls when destroyed), then
// clock.advance(500) runs every timer due by then, in order, with the event
// loop's queued work (coroutine resumptions, stream deliveries) done between.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "app/core/clock.h"

namespace kestu::tests {

class FakeClock final : public Clock {
public:
    FakeClock();
    ~FakeClock() override;

    std::int64_t nowMs() const override { return _now; }
    TimerId schedule(std::int64_t delayMs, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    // Moves time forward by `ms`, firing what falls due.
    void advance(std::int64_t ms);
    // Runs the event loop's queued work without moving time.
    static void settle();

    // When the next timer falls due, if any.
    std::optional<std::int64_t> nextDue() const;
    std::size_t pendingTimers() const { return _timers.size(); }

private:
    std::int64_t _now = 1'000'000;
    TimerId _lastId = 0;
    // (due time, id) -> callback; ids keep equal due times in scheduling order.
    std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> _timers;
};

}  // namespace kestu::tests
