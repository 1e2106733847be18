// The loads of one screen that shows a space: one in flight at a time, and a
// trigger while it runs queues one more, never more than one. A late reply of
// an older load then never lands after a newer one.
#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/broadcast.h"

namespace kestu {

class ApiService;

// Calls `reload` whenever what the signed-in user may reach in `spaceId`
// changes: their own place in some chat (the space, or a room of it given or
// taken away) or the space's roles. Both subscriptions end with the value.
struct SpaceStandingWatch {
    Subscription members, roles;
};
SpaceStandingWatch watchSpaceStanding(ApiService& api, std::uint64_t spaceId, std::function<void()> reload);

class SpaceLoadQueue {
public:
    SpaceLoadQueue() = default;
    SpaceLoadQueue(const SpaceLoadQueue&) = delete;
    SpaceLoadQueue& operator=(const SpaceLoadQueue&) = delete;
    // Whoever waits on a queued load goes on when the screen goes.
    ~SpaceLoadQueue();

    // Runs `once` now, or once more after the load in flight. Awaiting it ends
    // when a load that began after the call has ended (or `owner` went, which
    // the caller checks as it would after any wait). `once` catches its own
    // failures.
    QCoro::Task<void> run(QPointer<QObject> owner, std::function<QCoro::Task<void>()> once);

    bool running() const { return _running; }
    bool queued() const { return _again; }

private:
    bool _running = false;
    bool _again = false;
    Completer<bool> _queued;  // done when the queued load has ended
};

}  // namespace kestu
