#include "tests/support/wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QObject>

namespace kestu::tests {

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    // The loop sleeps until an event comes instead of spinning: a spinning
    // wait kept a core busy for as long as it waited, taking it from the
    // servers and players the test waits for and from the test beside it.
    // The tick wakes it for what changes without an event of this thread
    // (another thread's state, a file, a child process). A bare object's
    // timer, not a QTimer: tests that count the program's QTimers see none.
    QObject tick;
    tick.startTimer(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Asleep until something comes, then everything pending as before:
        // a condition is still only read once what was due has run.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace kestu::tests
