// The rooms of a space as their managers change them: moving a room to a
// section, choosing who sees it, and deleting a room with its messages (a
// room's name changes through its page). The seats of the rooms follow the
// space: whoever may open a room sits in it, nobody else.
#include <QtSql/QSqlQuery>

#include <map>
#include <set>

#include "app/protocol/chat.h"
#include "app/protocol/workspace.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// The space above a room, when the viewer may manage its rooms.
std::optional<Chat> spaceRoomsManagedSpace(Store& store, const Chat& room, std::uint64_t viewer)
{
    // A chat with parent 0 lies in no space, so there is nobody to manage it as a room.
    if (room.parent_id() == 0)
        return std::nullopt;
    auto space = chatById(store, room.parent_id());
    if (!space)
        return std::nullopt;
    // The built-in role or a held role gives the power.
    if (!holdsPower(store, space->id(), viewer, "manage_rooms"))
        return std::nullopt;
    // The space is handed back, not just a yes, so that spaceRoomsMove can use its id for the
    // section check and the reply.
    return space;
}

// Puts a room into a section of its own space or takes it out of one. Seats are not recomputed,
// since roomOpenTo does not look at the section.
void spaceRoomsMove(Request& request)
{
    const MoveRoomRequest& asked = request.envelope.move_room_request();
    Store& store = request.store();
    const auto room = chatById(store, asked.room_id());
    if (!room || !isSpaceRoom(*room))
        return request.refuse(QStringLiteral("room not found"));
    const auto space = spaceRoomsManagedSpace(store, *room, request.me());
    if (!space)
        return request.refuse(QStringLiteral("not allowed"));
    // Section 0 means no section and needs no lookup. Any other id must belong to the room's
    // space, so a section of another space is refused as not found.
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
    // An empty rule means the same as "all"; spaceRoomsVisibility stores both as empty text.
    if (rule.isEmpty() || rule == QLatin1String("all"))
        return true;
    if (!rule.startsWith(QLatin1String("roles:")))
        return false;
    // The first six characters are the "roles:" prefix. From "roles:3,5" the ids 3 and 5 remain,
    // while "roles:" or "roles:," leaves none and is refused.
    const QStringList ids = rule.mid(6).split(u',', Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return false;
    // One id that is not a number, or not a role of this space, makes the whole rule invalid;
    // nothing is stored in part.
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
    // This handler is registered for the message as a whole, so requests about other kinds of item
    // are passed on untouched.
    if (asked.kind() != "room")
        return setWorkItemVisibility(request);
    Store& store = request.store();
    const auto room = chatById(store, asked.id());
    // The room must lie in the very space the request names, because that id is then used for the
    // rule check, the seating and the reply.
    if (!room || !isSpaceRoom(*room) || room->parent_id() != asked.chat_id())
        return request.refuse(QStringLiteral("room not found"));
    if (!spaceRoomsManagedSpace(store, *room, request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const QString rule = QString::fromStdString(asked.see_by()).trimmed();
    if (!spaceRoomsRuleValid(store, asked.chat_id(), rule))
        return request.refuse(QStringLiteral("unknown rule"));
    // The rule has to be stored before seatSpaceRooms runs, as that reads each room from the store
    // again and would otherwise seat by the old rule.
    store.run(QStringLiteral("UPDATE chats SET see_by = ? WHERE id = ?"),
              {rule == QLatin1String("all") ? QString() : rule, qint64(room->id())});
    seatSpaceRooms(request.server, asked.chat_id());
    // The space's view as it now stands answers the change.
    Envelope answer;
    *answer.mutable_space_response() = spaceOf(store, asked.chat_id(), request.me());
    request.reply(std::move(answer));
}

}  // namespace

// An order's chat also has a parent but is no room in this sense: its seats follow the buyer and
// the staff, not see_by.
bool isSpaceRoom(const Chat& chat) { return chat.parent_id() != 0 && chat.kind() != "order"; }

// Tells whether someone may open a room, judged from the space and the rule and not from present
// seats, so that seatSpaceRooms can use it to compute those seats. A caller asking about many
// people passes the grants in known; with null they are loaded on each call that gets as far as
// the role list.
bool roomOpenTo(Store& store, const Chat& room, std::uint64_t userId, const RoomGrants* known)
{
    // For other chats, order chats included, the existing seat is the answer.
    if (!isSpaceRoom(room))
        return isMember(store, room.id(), userId);
    const QString role = roleIn(store, room.parent_id(), userId);
    if (role.isEmpty())
        return false;
    const std::string& rule = room.see_by();
    // Any rule without the "roles:" prefix, the empty one included, opens the room to all members
    // of the space.
    if (!QString::fromStdString(rule).startsWith(QLatin1String("roles:")))
        return true;
    // Those who run the space or arrange its rooms reach every room.
    if (role == QLatin1String("author") || role == QLatin1String("redactor") ||
        holdsPower(store, room.parent_id(), userId, "manage_rooms"))
        return true;
    if (known)
        return roleListAdmits(rule, userId, *known);
    // The response is a temporary, but it lives until this whole expression is done, so its grants
    // can be passed straight on.
    return roleListAdmits(rule, userId, rolesOf(store, room.parent_id(), 0).grants());
}

// Brings the members rows of all chats under a space in line with who may be there. For each one
// it compares the present seats with the wanted ones, writes new seats and changed roles, and
// notes what to announce. Removals and notices follow at the end. Running it again with nothing
// changed writes no seats and announces nothing.
void seatSpaceRooms(Server& server, std::uint64_t spaceId)
{
    Store& store = server.store();
    const auto space = chatById(store, spaceId);
    if (!space || !isSpace(space->kind()))
        return;
    std::vector<std::pair<std::uint64_t, QString>> members;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT user_id, role FROM members WHERE chat_id = ?"), {qint64(spaceId)});
    while (rows.next())
        members.emplace_back(rows.value(0).toULongLong(), rows.value(1).toString());
    rows.finish();
    std::vector<std::uint64_t> roomIds;
    QSqlQuery& rooms = store.run(QStringLiteral("SELECT id FROM chats WHERE parent_id = ?"), {qint64(spaceId)});
    while (rooms.next())
        roomIds.push_back(rooms.value(0).toULongLong());
    rooms.finish();
    // Loaded once for all rooms and members, so roomOpenTo need not fetch the roles again for each
    // pair.
    const RoomGrants grants = rolesOf(store, spaceId, 0).grants();
    // Who is told what once the seats are right.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, QString>> told;
    for (std::uint64_t roomId : roomIds) {
        const auto room = chatById(store, roomId);
        if (!room)
            continue;
        std::map<std::uint64_t, QString> seated;
        QSqlQuery& seats =
            store.run(QStringLiteral("SELECT user_id, role FROM members WHERE chat_id = ?"), {qint64(roomId)});
        while (seats.next())
            seated.emplace(seats.value(0).toULongLong(), seats.value(1).toString());
        seats.finish();
        // Who sits in it, with what role.
        std::map<std::uint64_t, QString> wanted;
        if (room->kind() == "order") {
            // An order's chat is its buyer's and the shop's staff's, whoever they are now.
            ensureShopTables(store);
            // The buyer comes from the order and need not be a member of the space.
            const QVariant buyer =
                store.value(QStringLiteral("SELECT buyer_id FROM shop_orders WHERE chat_id = ?"), {qint64(roomId)});
            if (buyer.isValid())
                wanted.emplace(buyer.toULongLong(), QStringLiteral("member"));
            // Staff sit here as plain members, whatever their role in the space. If the buyer is
            // also staff, emplace keeps the first entry and there is one seat.
            for (const auto& [user, role] : members)
                if (role == QLatin1String("author") || role == QLatin1String("redactor"))
                    wanted.emplace(user, QStringLiteral("member"));
        } else {
            // A room open to every member asks nothing per member.
            const bool kept = QString::fromStdString(room->see_by()).startsWith(QLatin1String("roles:"));
            for (const auto& [user, role] : members)
                if (!kept || roomOpenTo(store, *room, user, &grants))
                    wanted.emplace(user, role);  // the room's role is the space's
        }
        // With seats 1 member and 2 member, and 1 redactor and 3 member wanted, person 1 gets the
        // new role, 3 gets a seat, and 2 is noted for removal by the next loop.
        for (const auto& [user, role] : wanted) {
            const auto seat = seated.find(user);
            if (seat == seated.end()) {
                // A newcomer has read nothing yet.
                store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, ?)"),
                          {qint64(roomId), qint64(user), role});
            } else if (seat->second == role) {
                // Skipping the note below keeps people whose seat is unchanged from causing a
                // notice.
                continue;
            } else {
                store.run(QStringLiteral("UPDATE members SET role = ? WHERE chat_id = ? AND user_id = ?"),
                          {role, qint64(roomId), qint64(user)});
            }
            told.emplace_back(roomId, user, role);
        }
        // The empty role marks a lost seat. The row itself stays until the last loop.
        for (const auto& [user, role] : seated)
            if (!wanted.contains(user))
                told.emplace_back(roomId, user, QString());
    }
    // By now new seats and changed roles are stored for all rooms, so no notice goes out while a
    // later room still lacks a newcomer.
    for (const auto& [roomId, user, role] : told) {
        if (role.isEmpty()) {
            // The seat is deleted before the voice handling and the notice, so both run with the
            // person already out of the room.
            store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ? AND user_id = ?"),
                      {qint64(roomId), qint64(user)});
            voiceSeatLost(server, roomId, user);
        }
        // The room's members and every device of the person hear of it.
        memberChanged(server, roomId, user, role);
    }
}

// Takes away the roles someone holds in this one space; those from other spaces stay. It neither
// reseats rooms nor tells anyone, which is left to the caller.
void dropSpaceGrants(Store& store, std::uint64_t spaceId, std::uint64_t userId)
{
    store.run(QStringLiteral("DELETE FROM role_grants WHERE user_id = ? AND role_id IN (SELECT id FROM space_roles "
                             "WHERE chat_id = ?)"),
              {qint64(userId), qint64(spaceId)});
}

// Announces the deletion, then removes the room and what hangs on it. It does not ask who wants
// this, so the right to delete must be settled before the call.
void deleteRoom(Server& server, std::uint64_t roomId)
{
    Store& store = server.store();
    Envelope push;
    push.mutable_chat_deleted()->set_chat_id(roomId);
    // The notice goes out while the room's members rows still exist; the transaction below removes
    // them.
    server.pushToChat(roomId, push);
    store.begin();
    // Reactions go first because they are found through the room's messages. With the messages
    // already gone, the subquery would match nothing and the reactions would stay behind.
    store.run(QStringLiteral("DELETE FROM reactions WHERE message_id IN (SELECT id FROM messages WHERE chat_id = ?)"),
              {qint64(roomId)});
    store.run(QStringLiteral("DELETE FROM messages WHERE chat_id = ?"), {qint64(roomId)});
    store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ?"), {qint64(roomId)});
    store.run(QStringLiteral("DELETE FROM chats WHERE id = ?"), {qint64(roomId)});
    store.commit();
}

std::span<const Handler> spaceRoomHandlers()
{
    // As with the role handlers, the span returned points into this table, so it must outlive the
    // call.
    static constexpr Handler handlers[] = {
        {Envelope::kMoveRoomRequest, true, spaceRoomsMove},
        {Envelope::kSetWorkVisibilityRequest, true, spaceRoomsVisibility},
    };
    return handlers;
}

}  // namespace kestu::devserver
