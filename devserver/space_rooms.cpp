// The rooms of a space as their managers change them: moving a room to a
// section, choosing who sees it, and deleting a room with its messages (a
// room's name changes through its page).
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// The space above a room, when the viewer may manage its rooms.
std::optional<Chat> spaceRoomsManagedSpace(Store& store, const Chat& room, std::uint64_t viewer)
{
    if (room.parent_id() == 0)
        return std::nullopt;
    auto space = chatById(store, room.parent_id());
    if (!space)
        return std::nullopt;
    // The built-in role or a held role gives the power.
    if (!holdsPower(store, space->id(), viewer, "manage_rooms"))
        return std::nullopt;
    return space;
}

void spaceRoomsMove(Request& request)
{
    const MoveRoomRequest& asked = request.envelope.move_room_request();
    Store& store = request.store();
    const auto room = chatById(store, asked.room_id());
    if (!room || room->parent_id() == 0)
        return request.refuse(QStringLiteral("room not found"));
    const auto space = spaceRoomsManagedSpace(store, *room, request.me());
    if (!space)
        return request.refuse(QStringLiteral("not allowed"));
    if (asked.section_id() != 0 && !store
                                        .value(QStringLiteral("SELECT 1 FROM sections WHERE id = ? AND chat_id = ?"),
                                               {qint64(asked.section_id()), qint64(space->id())})
                                        .isValid())
        return request.refuse(QStringLiteral("section not found"));
    store.run(QStringLiteral("UPDATE chats SET section_id = ? WHERE id = ?"),
              {qint64(asked.section_id()), qint64(room->id())});
    Envelope answer;
    *answer.mutable_space_response() = spaceOf(store, space->id(), request.me());
    request.reply(std::move(answer));
}

// "all", or "roles:" and ids of roles of this space.
bool spaceRoomsRuleValid(Store& store, std::uint64_t spaceId, const QString& rule)
{
    if (rule.isEmpty() || rule == QLatin1String("all"))
        return true;
    if (!rule.startsWith(QLatin1String("roles:")))
        return false;
    const QStringList ids = rule.mid(6).split(u',', Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return false;
    for (const QString& id : ids) {
        bool number = false;
        const std::uint64_t roleId = id.trimmed().toULongLong(&number);
        if (!number || !spaceHasRole(store, spaceId, roleId))
            return false;
    }
    return true;
}

void spaceRoomsVisibility(Request& request)
{
    const SetWorkVisibilityRequest& asked = request.envelope.set_work_visibility_request();
    if (asked.kind() != "room")
        return setWorkItemVisibility(request);
    Store& store = request.store();
    const auto room = chatById(store, asked.id());
    if (!room || room->parent_id() != asked.chat_id())
        return request.refuse(QStringLiteral("room not found"));
    if (!spaceRoomsManagedSpace(store, *room, request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const QString rule = QString::fromStdString(asked.see_by()).trimmed();
    if (!spaceRoomsRuleValid(store, asked.chat_id(), rule))
        return request.refuse(QStringLiteral("unknown rule"));
    store.run(QStringLiteral("UPDATE chats SET see_by = ? WHERE id = ?"),
              {rule == QLatin1String("all") ? QString() : rule, qint64(room->id())});
    // The space's view as it now stands answers the change.
    Envelope answer;
    *answer.mutable_space_response() = spaceOf(store, asked.chat_id(), request.me());
    request.reply(std::move(answer));
}

}  // namespace

void deleteRoom(Server& server, std::uint64_t roomId)
{
    Store& store = server.store();
    Envelope push;
    push.mutable_chat_deleted()->set_chat_id(roomId);
    server.pushToChat(roomId, push);
    store.begin();
    store.run(QStringLiteral("DELETE FROM reactions WHERE message_id IN (SELECT id FROM messages WHERE chat_id = ?)"),
              {qint64(roomId)});
    store.run(QStringLiteral("DELETE FROM messages WHERE chat_id = ?"), {qint64(roomId)});
    store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ?"), {qint64(roomId)});
    store.run(QStringLiteral("DELETE FROM chats WHERE id = ?"), {qint64(roomId)});
    store.commit();
}

std::span<const Handler> spaceRoomHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kMoveRoomRequest, true, spaceRoomsMove},
        {Envelope::kSetWorkVisibilityRequest, true, spaceRoomsVisibility},
    };
    return handlers;
}

}  // namespace kestu::devserver
