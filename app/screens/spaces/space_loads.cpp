#include "app/screens/spaces/space_loads.h"

#include <utility>

namespace kestu {

SpaceLoadQueue::~SpaceLoadQueue() { _queued.complete(false); }

QCoro::Task<void> SpaceLoadQueue::run(QPointer<QObject> owner, std::function<QCoro::Task<void>()> once)
{
    if (_running) {
        _again = true;
        const Future<bool> after = _queued.future();
        co_await after;
        co_return;
    }
    _running = true;
    // Nobody waits on the first turn: its callers await this very task.
    Completer<bool> turn;
    for (;;) {
        auto loading = once();
        co_await std::move(loading);
        turn.complete(true);
        // The queue is a member of the owner: gone with it.
        if (!owner)
            co_return;
        if (!_again)
            break;
        _again = false;
        turn = std::exchange(_queued, Completer<bool>());
    }
    _running = false;
}

}  // namespace kestu
