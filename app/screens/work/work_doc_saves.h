// What the docs tab's boards and presentations keep alike: the space's roles,
// asked once, and saves taken in turn with one write in flight at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "kestu.pb.h"

namespace kestu {

class ApiService;

// The space's roles and role grants, asked at most once at a time and kept.
class DocRoles {
public:
    const std::optional<RolesResponse>& value() const { return _roles; }
    void set(RolesResponse roles) { _roles = std::move(roles); }
    // Asks unless they are held or on their way. Gives the reply, or none
    // when nothing was asked or the ask failed (the next call asks again).
    // The owner keeps itself alive across the wait.
    QCoro::Task<std::optional<RolesResponse>> ask(ApiService& api, std::uint64_t chatId);

private:
    std::optional<RolesResponse> _roles;
    bool _asking = false;
};

// Saves of one document in turn: a save asked while a write is in flight
// waits for it, and a change made during a write is written right after it.
class DocSaveTurns {
public:
    struct Steps {
        std::function<bool()> dirty;      // something is not written yet
        std::function<bool()> mayWrite;   // it may be written now
        std::function<QCoro::Task<bool>()> write;  // writes what there is now; false on failure
        std::function<void()> before = {};  // runs before every turn
    };

    bool busy() const { return _inFlight.has_value(); }
    const std::optional<Future<bool>>& inFlight() const { return _inFlight; }
    // True once nothing is left unwritten; false when a write failed or
    // what is left may not be written. The owner keeps itself alive across.
    QCoro::Task<bool> save(Steps steps);

private:
    std::optional<Future<bool>> _inFlight;
};

// Starts `owner`'s save with nobody waiting for it; the task holds the
// owner until the reply, so a save started as a screen goes still lands.
template <class Owner>
void saveUnawaited(std::shared_ptr<Owner> owner, QCoro::Task<bool> (Owner::*save)(), const QString& what)
{
    auto run = [](std::shared_ptr<Owner> kept, QCoro::Task<bool> (Owner::*call)()) -> QCoro::Task<void> {
        auto saving = ((*kept).*call)();
        co_await saving;
    };
    runLogged(run(std::move(owner), save), what);
}

}  // namespace kestu
