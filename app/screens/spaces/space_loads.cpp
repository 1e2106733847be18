#include "app/screens/spaces/space_loads.h"

#include <utility>

#include "app/net/api_service.h"
#include "app/net/session.h"
#include "kestu.pb.h"

namespace kestu {

SpaceStandingWatch watchSpaceStanding(ApiService& api, std::uint64_t spaceId, std::function<void()> reload)
{
    SpaceStandingWatch watch;
    // A room given or taken away names the room, not its space: any change of
    // one's own place is worth a look.
    watch.members = api.memberChanges.listen([reload](const MemberChanged& changed) {
        const User* me = session().user();
        if (me && changed.user_id() == me->id())
            reload();
    });
    watch.roles = api.roleUpdates.listen([reload, spaceId](const RolesResponse& roles) {
        if (roles.chat_id() == spaceId)
            reload();
    });
    return watch;
}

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
