// A save of the program's own session whose answer the lossy link loses
// after the server stored it: the reply dropped, the connection cut before
// it, or cut and then away past the wait for it. Time runs on a FakeClock
// (reply limits, reconnection backoff and the wait for the connection).
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <qcoro/qcorotask.h>

#include "app/net/api_service.h"
#include "app/net/session.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/lossy_link.h"
#include "tests/support/wait.h"

namespace kestu::tests {

enum class LostAnswer { replyDropped, cutBeforeReply, cutThenOffline };

// Runs the event loop until `done` holds or nothing more comes: the server
// and the client share this thread, so a request or a reply on its way over
// loopback is work ready for the loop. Once two passes find nothing ready,
// the loop sleeps for the next event or a tick, for what the kernel still
// carries; woken by the tick alone, it is quiet. At most `capMs`.
inline bool settleUntil(const std::function<bool()>& done, int capMs = 100)
{
    QDeadlineTimer deadline(capMs);
    auto runReady = [&] {
        bool any = false;
        for (int idle = 0; !done() && idle < 2 && !deadline.hasExpired();) {
            const bool worked = QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            any = any || worked;
            idle = worked ? 0 : idle + 1;
        }
        return any;
    };
    runReady();
    while (!done() && !deadline.hasExpired()) {
        QObject tick;
        tick.startTimer(5);
        QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!runReady())
            break;
    }
    return done();
}

// Moves the clock on until `done` holds, each step once the loop is quiet.
inline bool driveUntil(FakeClock& clock, const std::function<bool()>& done)
{
    for (int i = 0; i < 120 && !done(); ++i) {
        clock.advance(500);
        settleUntil(done);
    }
    return done();
}

inline bool online() { return session().api().socketState() == SocketState::connected; }

// Saves with the answer to `request` lost as `loss` says, and saves again,
// once back online, while `answered` does not hold, as the user would.
// After a cut and the time away, `whileAway` looks at the failed save before
// the session comes back. Wrap the call in ASSERT_NO_FATAL_FAILURE.
inline void saveWithTheAnswerLost(LossyLink& link, FakeClock& clock, Envelope::PayloadCase request, LostAnswer loss,
                                  const std::function<QCoro::Task<void>()>& save,
                                  const std::function<bool()>& answered, const std::function<void()>& whileAway)
{
    if (loss == LostAnswer::replyDropped)
        link.dropReplyTo(request);
    else
        link.cutBeforeReplyTo(request);
    auto first = futureOf(save());
    if (loss == LostAnswer::cutThenOffline) {
        ASSERT_TRUE(waitUntil([] { return !online(); }));
        session().api().disconnect();
    }
    ASSERT_TRUE(driveUntil(clock, [&] { return first.isDone(); }));
    if (loss == LostAnswer::cutThenOffline) {
        whileAway();
        session().api().reauthenticate(true);
    }
    if (!answered()) {
        ASSERT_TRUE(driveUntil(clock, [] { return online(); }));
        auto again = futureOf(save());
        ASSERT_TRUE(driveUntil(clock, [&] { return again.isDone(); }));
    }
}

}  // namespace kestu::tests
