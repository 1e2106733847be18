#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>

namespace kestu::tests {

FakeClock::FakeClock() { setClock(this); }

FakeClock::~FakeClock() { setClock(nullptr); }

Clock::TimerId FakeClock::schedule(std::int64_t delayMs, std::function<void()> fire)
{
    const TimerId id = ++_lastId;
    _timers.emplace(std::make_pair(_now + std::max<std::int64_t>(delayMs, 0), id), std::move(fire));
    return id;
}

void FakeClock::cancel(TimerId id)
{
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        if (it->first.second == id) {
            _timers.erase(it);
            return;
        }
    }
}

void FakeClock::settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FakeClock::advance(std::int64_t ms)
{
    const std::int64_t until = _now + ms;
    settle();
    while (!_timers.empty() && _timers.begin()->first.first <= until) {
        auto node = _timers.extract(_timers.begin());
        _now = node.key().first;
        node.mapped()();
        settle();
    }
    _now = until;
    settle();
}

std::optional<std::int64_t> FakeClock::nextDue() const
{
    if (_timers.empty())
        return std::nullopt;
    return _timers.begin()->first.first - _now;
}

}  // namespace kestu::tests
