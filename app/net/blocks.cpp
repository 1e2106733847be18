/*
 * Keeps one process-wide set of blocked user ids and swaps it whole on each change. loadBlocks
 * fills it from the server, rememberBlock edits a copy, and clearBlocks puts in an empty set. All
 * three go through replace, which notifies the listeners.
 */
#include "app/net/blocks.h"

#include <optional>
#include <vector>

#include "app/core/desktop_log.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "kestu.pb.h"

namespace kestu {

void BlockedUserIds::replace(QSet<std::uint64_t> ids)
{
    _ids = std::move(ids);
    Q_EMIT changed();
}

BlockedUserIds& blockedUserIds()
{
    static BlockedUserIds ids;
    return ids;
}

QCoro::Task<void> loadBlocks()
{
    // Id and token are copied before the wait, because the session may change while the request is
    // out.
    const User* user = session().user();
    const std::optional<std::uint64_t> userId = user ? std::optional(user->id()) : std::nullopt;
    const auto token = session().token();
    std::vector<BlockedUser> list;
    try {
        auto asking = api::blockedUsers(session().api());
        list = co_await asking;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("blocks: could not load (") + QString::fromUtf8(e.what()) + QStringLiteral(")"));
        co_return;
    }
    // The answer belongs to the account that asked.
    const User* now = session().user();
    const std::optional<std::uint64_t> nowId = now ? std::optional(now->id()) : std::nullopt;
    // The token is compared too, so the answer is also dropped when the same user now has another
    // token.
    if (nowId != userId || session().token() != token)
        co_return;
    QSet<std::uint64_t> ids;
    for (const BlockedUser& blocked : list)
        ids.insert(blocked.user().id());
    blockedUserIds().replace(std::move(ids));
}

void rememberBlock(std::uint64_t userId, bool blocked)
{
    QSet<std::uint64_t> ids = blockedUserIds().value();
    if (blocked)
        ids.insert(userId);
    else
        ids.remove(userId);
    blockedUserIds().replace(std::move(ids));
}

bool isBlocked(std::uint64_t userId) { return blockedUserIds().value().contains(userId); }

void clearBlocks() { blockedUserIds().replace({}); }

}  // namespace kestu
