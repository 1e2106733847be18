/*
 * Keeps role requests and document writes from overlapping: each coroutine leaves a mark in its
 * object before it waits, and later callers check that mark first.
 */
#include "app/screens/work/work_doc_saves.h"

#include "app/net/api_spaces.h"

namespace kestu {

QCoro::Task<std::optional<RolesResponse>> DocRoles::ask(ApiService& api, std::uint64_t chatId)
{
    if (_roles || _asking)
        co_return std::nullopt;
    _asking = true;
    try {
        auto asking = api::roles(api, chatId);
        RolesResponse roles = co_await asking;
        _asking = false;
        // The reply is not kept here; until the caller hands it to set(), another call asks again.
        co_return roles;
    } catch (...) {
        _asking = false;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DocSaveTurns::save(Steps steps)
{
    while (true) {
        if (_inFlight) {
            const Future<bool> earlier = *_inFlight;
            const bool ok = co_await earlier;
            if (!ok)
                co_return false;
            continue;
        }
        if (steps.before)
            steps.before();
        if (!steps.dirty())
            co_return true;
        if (!steps.mayWrite())
            co_return false;
        const Completer<bool> done;
        _inFlight = done.future();
        auto writing = steps.write();
        const bool ok = co_await writing;
        // Cleared before completing, so a resumed waiter finds the turn free, then rechecks
        // dirty() and may write nothing.
        _inFlight.reset();
        done.complete(ok);
        if (!ok || !steps.dirty())
            co_return ok;
    }
}

}  // namespace kestu
