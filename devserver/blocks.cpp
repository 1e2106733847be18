// Blocked users: who blocked whom, read by the chat and message areas.
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Works on the sender's own row only: a block from 7 to 9 is the row (7, 9), and whatever 9 set
// about 7 stays as it is.
void setBlock(Request& request)
{
    const SetBlockRequest& asked = request.envelope.set_block_request();
    // Checked before either branch, so unblocking also needs a user that exists.
    if (asked.user_id() == request.me() || !userById(request.store(), asked.user_id()))
        return request.refuse(QStringLiteral("user not found"));
    if (asked.blocked())
        request.store().run(QStringLiteral("INSERT OR REPLACE INTO blocks (user_id, blocked_id, hide_me) VALUES (?, ?, ?)"),
                            {qint64(request.me()), qint64(asked.user_id()), asked.hide_me() ? 1 : 0});
    else
        request.store().run(QStringLiteral("DELETE FROM blocks WHERE user_id = ? AND blocked_id = ?"),
                            {qint64(request.me()), qint64(asked.user_id())});
    Envelope answer;
    auto* response = answer.mutable_set_block_response();
    response->set_user_id(asked.user_id());
    response->set_blocked(asked.blocked());
    // hide_me counts only together with a block: an unblock sent with hide_me set deletes the row
    // and answers false.
    response->set_hide_me(asked.blocked() && asked.hide_me());
    request.reply(std::move(answer));
}

void blockList(Request& request)
{
    // Rows are copied out first, so the query is read to its end before userById uses the same
    // store.
    std::vector<std::pair<std::uint64_t, bool>> blocked;
    QSqlQuery& rows = request.store().run(QStringLiteral("SELECT blocked_id, hide_me FROM blocks WHERE user_id = ?"),
                                          {qint64(request.me())});
    while (rows.next())
        blocked.emplace_back(rows.value(0).toULongLong(), rows.value(1).toBool());
    Envelope answer;
    auto* list = answer.mutable_block_list_response();
    for (const auto& [id, hideMe] : blocked) {
        // An id that no longer yields a user is left out of the list.
        if (auto user = userById(request.store(), id)) {
            auto* entry = list->add_blocked();
            *entry->mutable_user() = *user;
            entry->set_hide_me(hideMe);
        }
    }
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> blockHandlers()
{
    // Static, because the returned span only points at the array.
    static constexpr Handler handlers[] = {
        {Envelope::kSetBlockRequest, true, setBlock},
        {Envelope::kBlockListRequest, true, blockList},
    };
    return handlers;
}

bool isBlockedBy(Store& store, std::uint64_t blocker, std::uint64_t blocked)
{
    // One direction only: ask again with the ids swapped for the other. No row gives an invalid
    // QVariant, hence false.
    return store.value(QStringLiteral("SELECT 1 FROM blocks WHERE user_id = ? AND blocked_id = ?"),
                       {qint64(blocker), qint64(blocked)})
        .isValid();
}

}  // namespace kestu::devserver
