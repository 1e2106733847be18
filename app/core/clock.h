// The time source of everything timed in the application: timers, time
// limits, back-off delays. Production uses the event loop's timers; tests
// install a clock they advance by hand, so nothing waits for real.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QCoro/QCoroTask>

namespace kestu {

class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    // Monotonic milliseconds; only differences mean anything.
    virtual std::int64_t nowMs() const = 0;

    // Runs `fire` on the event loop once `delayMs` have passed. Returns an id
    // for cancel(); ids are never 0.
    virtual TimerId schedule(std::int64_t delayMs, std::function<void()> fire) = 0;

    // Cancels a scheduled call that has not fired; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Expires with the clock: a timer that outlives the clock it started on
    // (a test's clock, gone before a late callback stops the timer) leaves
    // it alone.
    std::weak_ptr<const void> life() const { return _life; }

private:
    std::shared_ptr<const void> _life = std::make_shared<char>();
};

// Time that moves only when told to: its timers fall due, in order, as it is
// moved on. Tests and the screenshot tool's checks install one.
class ManualClock : public Clock {
public:
    std::int64_t nowMs() const override { return _now; }
    TimerId schedule(std::int64_t delayMs, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    // Moves time on by `ms`, firing what falls due; `between` runs after each
    // firing (the event loop's work the firing queued).
    void advance(std::int64_t ms, const std::function<void()>& between = {});
    // Sets time back by `ms` with every pending timer, each keeping its delay:
    // what is drawn again then is drawn at the moment it was drawn before.
    void rewind(std::int64_t ms);

    // When the next timer falls due, if any.
    std::optional<std::int64_t> nextDue() const;
    std::size_t pendingTimers() const { return _timers.size(); }

private:
    std::int64_t _now = 1'000'000;
    TimerId _lastId = 0;
    // (due time, id) -> callback; ids keep equal due times in scheduling order.
    std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> _timers;
};

// The clock in use. setClock(nullptr) returns to the event loop's clock.
Clock& clock();
void setClock(Clock* clock);

// A one-shot or periodic timer on the clock in use when it was started.
// Stops when destroyed, so a timer member never outlives its owner.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(std::int64_t delayMs, std::function<void()> fire);
    void startPeriodic(std::int64_t periodMs, std::function<void()> fire);
    // Starts the last one-shot again, `delayMs` from now, with its call. On
    // the event loop's clock the same timer is set again: nothing is made,
    // dropped or posted, for a timer that is put off time after time.
    void restart(std::int64_t delayMs);
    void stop();
    bool isActive() const { return _id != 0; }

private:
    void arm();

    Clock* _clock = nullptr;
    std::weak_ptr<const void> _clockLife;
    Clock::TimerId _id = 0;
    std::int64_t _delayMs = 0;
    bool _periodic = false;
    std::function<void()> _fire;
};

// Completes once `ms` have passed on the clock.
QCoro::Task<void> sleepFor(std::int64_t ms);

}  // namespace kestu
