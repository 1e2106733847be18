#include "app/core/clock.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>

#include "app/core/async.h"

namespace kestu {

namespace {

// The event loop's timer of a periodic firing: its event is the firing.
class PeriodicTimer final : public QObject {
    Q_OBJECT
public:
    explicit PeriodicTimer(std::function<void()> fire)
        : _fire(std::move(fire))
    {
    }

    void start(int periodMs) { _id = startTimer(periodMs, Qt::PreciseTimer); }
    void stop()
    {
        if (_id != 0)
            killTimer(_id);
        _id = 0;
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == _id)
            _fire();
    }

private:
    std::function<void()> _fire;
    int _id = 0;
};

class EventLoopClock final : public Clock {
public:
    EventLoopClock() { _elapsed.start(); }

    std::int64_t nowMs() const override { return _elapsed.elapsed(); }

    TimerId schedule(std::int64_t delayMs, std::function<void()> fire) override
    {
        const TimerId id = ++_lastId;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire = std::move(fire)] {
            _timers.erase(id);
            timer->deleteLater();
            fire();
        });
        _timers.emplace(id, timer);
        timer->start(int(std::clamp<std::int64_t>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    // A frame clock fires thirty times a second: one timer of the event
    // loop serves all its firings, where a one-shot per firing made and
    // deleted an object each. Its event is the firing itself, with no
    // signal in between.
    TimerId schedulePeriodic(std::int64_t periodMs, std::function<void()> fire)
    {
        const TimerId id = ++_lastId;
        auto* timer = new PeriodicTimer(std::move(fire));
        _periodic.emplace(id, timer);
        timer->start(int(std::clamp<std::int64_t>(periodMs, 1, std::numeric_limits<int>::max())));
        return id;
    }

    // Sets a one-shot that has not fired to fire `delayMs` from now.
    bool restart(TimerId id, std::int64_t delayMs)
    {
        const auto it = _timers.find(id);
        if (it == _timers.end() || !it->second->isSingleShot())
            return false;
        it->second->start(int(std::clamp<std::int64_t>(delayMs, 0, std::numeric_limits<int>::max())));
        return true;
    }

    void cancel(TimerId id) override
    {
        if (const auto periodic = _periodic.find(id); periodic != _periodic.end()) {
            PeriodicTimer* timer = periodic->second;
            _periodic.erase(periodic);
            // See below for why nothing is stopped at exit.
            if (!QCoreApplication::closingDown()) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        const auto it = _timers.find(id);
        if (it == _timers.end())
            return;
        // While the application object is torn down it drops its posted
        // events under the lock that posting takes: a timer stopped by one of
        // them would wait on it for ever. No event loop runs it any more;
        // it is only forgotten.
        if (QCoreApplication::closingDown()) {
            _timers.erase(it);
            return;
        }
        it->second->stop();
        it->second->deleteLater();
        _timers.erase(it);
    }

private:
    QElapsedTimer _elapsed;
    TimerId _lastId = 0;
    std::unordered_map<TimerId, QTimer*> _timers;
    std::unordered_map<TimerId, PeriodicTimer*> _periodic;
};

Clock* g_override = nullptr;

}  // namespace

Clock& clock()
{
    if (g_override)
        return *g_override;
    // Never destroyed: timers held by objects that outlive main() (singletons,
    // caches) still stop on it during exit.
    static EventLoopClock* const eventLoopClock = new EventLoopClock;
    return *eventLoopClock;
}

void setClock(Clock* replacement) { g_override = replacement; }

Clock::TimerId ManualClock::schedule(std::int64_t delayMs, std::function<void()> fire)
{
    const TimerId id = ++_lastId;
    _timers.emplace(std::make_pair(_now + std::max<std::int64_t>(delayMs, 0), id), std::move(fire));
    return id;
}

void ManualClock::cancel(TimerId id)
{
    std::erase_if(_timers, [id](const auto& entry) { return entry.first.second == id; });
}

void ManualClock::advance(std::int64_t ms, const std::function<void()>& between)
{
    const std::int64_t until = _now + ms;
    while (!_timers.empty() && _timers.begin()->first.first <= until) {
        auto node = _timers.extract(_timers.begin());
        _now = node.key().first;
        node.mapped()();
        if (between)
            between();
    }
    _now = until;
}

void ManualClock::rewind(std::int64_t ms)
{
    std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> moved;
    for (auto& [due, fire] : _timers)
        moved.emplace(std::make_pair(due.first - ms, due.second), std::move(fire));
    _timers = std::move(moved);
    _now -= ms;
}

std::optional<std::int64_t> ManualClock::nextDue() const
{
    if (_timers.empty())
        return std::nullopt;
    return _timers.begin()->first.first - _now;
}

Timer::~Timer() { stop(); }

void Timer::start(std::int64_t delayMs, std::function<void()> fire)
{
    stop();
    _clock = &clock();
    _clockLife = _clock->life();
    _delayMs = delayMs;
    _periodic = false;
    _fire = std::move(fire);
    arm();
}

void Timer::startPeriodic(std::int64_t periodMs, std::function<void()> fire)
{
    stop();
    _clock = &clock();
    _clockLife = _clock->life();
    _delayMs = periodMs;
    _periodic = true;
    _fire = std::move(fire);
    if (auto* loop = dynamic_cast<EventLoopClock*>(_clock)) {
        _id = loop->schedulePeriodic(periodMs, [this] {
            // A copy: the callback may start the timer again with another.
            auto fire = _fire;
            fire();
        });
        return;
    }
    arm();
}

void Timer::restart(std::int64_t delayMs)
{
    // Before any start there is no call to start again.
    if (!_fire)
        return;
    if (_id != 0 && !_periodic && _clock == &clock() && !_clockLife.expired())
        if (auto* loop = dynamic_cast<EventLoopClock*>(_clock); loop && loop->restart(_id, delayMs)) {
            _delayMs = delayMs;
            return;
        }
    start(delayMs, std::function<void()>(_fire));
}

void Timer::arm()
{
    _id = _clock->schedule(_delayMs, [this] {
        _id = 0;
        // Re-arm before firing, so the callback may stop or restart the timer.
        auto fire = _fire;
        if (_periodic)
            arm();
        fire();
    });
}

void Timer::stop()
{
    if (_id != 0 && _clock && !_clockLife.expired())
        _clock->cancel(_id);
    _id = 0;
}

QCoro::Task<void> sleepFor(std::int64_t ms)
{
    Completer<bool> done;
    auto timer = std::make_shared<Timer>();
    timer->start(ms, [done]() mutable { done.complete(true); });
    auto finished = done.future();
    co_await finished;
}

}  // namespace kestu

#include "clock.moc"
