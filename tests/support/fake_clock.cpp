/*
 * Makes itself the app's clock for as long as it lives, and runs the event loop's queued work
 * around each move of time.
 */
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>

namespace kestu::tests {

FakeClock::FakeClock() { setClock(this); }

FakeClock::~FakeClock() { setClock(nullptr); }

void FakeClock::settle()
{
    // Several rounds, as work done in one can queue more.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FakeClock::advance(std::int64_t ms)
{
    settle();
    ManualClock::advance(ms, &FakeClock::settle);
    settle();
}

}  // namespace kestu::tests
