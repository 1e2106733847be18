// The door of a space: requests to join a space that takes members by
// request, their decision by the space's deciders, and the configuration
// record (the welcome text among it).
#include <QtSql/QSqlQuery>

#include "app/protocol/chat.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Holders of manage_members decide requests: the author, redactors, and
// members whose roles give it.
bool doorDecides(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    return holdsPower(store, spaceId, userId, "manage_members");
}

void doorRequestJoin(Request& request)
{
    const std::uint64_t id = request.envelope.request_join_request().chat_id();
    Store& store = request.store();
    const auto space = chatById(store, id);
    if (!space || !isSpace(space->kind()) || !space->is_public())
        return request.refuse(QStringLiteral("space not found"));
    if (space->join_policy() != "request")
        return request.refuse(QStringLiteral("this space takes no requests"));
    if (isMember(store, id, request.me()))
        return request.refuse(QStringLiteral("already a member"));
    const QString state =
        store
            .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                   {qint64(id), qint64(request.me())})
            .toString();
    if (state == QLatin1String("pending"))
        return request.refuse(QStringLiteral("already asked"));
    // A declined (or earlier approved, since left) request is asked anew.
    store.run(QStringLiteral("INSERT OR REPLACE INTO join_requests (chat_id, user_id, state, created_at) VALUES (?, ?, "
                             "'pending', ?)"),
              {qint64(id), qint64(request.me()), nowSeconds()});
    Envelope answer;
    auto* out = answer.mutable_join_request_state();
    out->set_chat_id(id);
    out->set_state("pending");
    request.reply(std::move(answer));
}

void doorDecide(Request& request)
{
    const DecideJoinRequest& asked = request.envelope.decide_join_request();
    Store& store = request.store();
    const auto space = chatById(store, asked.chat_id());
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    if (!doorDecides(store, asked.chat_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const QString state =
        store
            .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                   {qint64(asked.chat_id()), qint64(asked.user_id())})
            .toString();
    if (state != QLatin1String("pending"))
        return request.refuse(QStringLiteral("no such request"));
    Envelope answer;
    auto* out = answer.mutable_join_request_state();
    out->set_chat_id(asked.chat_id());
    if (asked.approve()) {
        store.run(QStringLiteral("UPDATE join_requests SET state = 'approved' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(asked.chat_id()), qint64(asked.user_id())});
        admitToSpace(request.server, asked.chat_id(), asked.user_id());
        out->set_state("approved");
        out->set_role("member");
    } else {
        store.run(QStringLiteral("UPDATE join_requests SET state = 'declined' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(asked.chat_id()), qint64(asked.user_id())});
        out->set_state("declined");
    }
    request.reply(std::move(answer));
}

void doorConfigure(Request& request)
{
    const SpaceConfigRequest& asked = request.envelope.space_config_request();
    Store& store = request.store();
    const auto space = chatById(store, asked.chat_id());
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    if (!holdsPower(store, asked.chat_id(), request.me(), "manage_space"))
        return request.refuse(QStringLiteral("not allowed"));
    SpaceConfig config = asked.config();
    config.set_welcome(QString::fromStdString(config.welcome()).trimmed().left(2000).toStdString());
    const std::string bytes = config.SerializeAsString();
    store.run(QStringLiteral("UPDATE chats SET space_config = ? WHERE id = ?"),
              {QByteArray(bytes.data(), qsizetype(bytes.size())), qint64(asked.chat_id())});
    Envelope answer;
    *answer.mutable_space_response() = spaceOf(store, asked.chat_id(), request.me());
    request.reply(std::move(answer));
}

}  // namespace

void admitToSpace(Server& server, std::uint64_t spaceId, std::uint64_t userId)
{
    Store& store = server.store();
    store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
              {qint64(spaceId), qint64(userId)});
    // A member of the space takes part in its rooms.
    store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) SELECT id, ?, 'member' FROM chats "
                             "WHERE parent_id = ?"),
              {qint64(userId), qint64(spaceId)});
    memberChanged(server, spaceId, userId, QStringLiteral("member"));
}

void spaceDoorFill(Store& store, SpaceResponse& space, std::uint64_t viewer)
{
    const std::uint64_t id = space.space().id();
    QSqlQuery& row =
        store.run(QStringLiteral("SELECT description, space_config FROM chats WHERE id = ?"), {qint64(id)});
    if (row.next()) {
        space.set_description(row.value(0).toString().toStdString());
        const QByteArray bytes = row.value(1).toByteArray();
        if (!bytes.isEmpty()) {
            SpaceConfig config;
            if (config.ParseFromArray(bytes.constData(), int(bytes.size())))
                *space.mutable_config() = config;
        }
    }
    row.finish();
    const QString mine = store
                             .value(QStringLiteral("SELECT state FROM join_requests WHERE chat_id = ? AND user_id = ?"),
                                    {qint64(id), qint64(viewer)})
                             .toString();
    if (mine == QLatin1String("pending") || mine == QLatin1String("declined"))
        space.set_join_state(mine.toStdString());
    if (!doorDecides(store, id, viewer))
        return;
    QSqlQuery& waiting = store.run(QStringLiteral("SELECT user_id, created_at FROM join_requests WHERE chat_id = ? AND "
                                                  "state = 'pending' ORDER BY created_at, user_id"),
                                   {qint64(id)});
    std::vector<std::pair<std::uint64_t, qint64>> found;
    while (waiting.next())
        found.emplace_back(waiting.value(0).toULongLong(), waiting.value(1).toLongLong());
    waiting.finish();
    for (const auto& [user, at] : found) {
        const auto who = userById(store, user);
        if (!who)
            continue;
        JoinRequest* pending = space.add_pending();
        *pending->mutable_user() = *who;
        pending->set_requested_at(at * 1000);
    }
}

std::span<const Handler> spaceDoorHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kRequestJoinRequest, true, doorRequestJoin},
        {Envelope::kDecideJoinRequest, true, doorDecide},
        {Envelope::kSpaceConfigRequest, true, doorConfigure},
    };
    return handlers;
}

}  // namespace kestu::devserver
