// The activity of a user: the bell's notices (read, seen, dismissed, pushed
// as they arrive), message requests between strangers, and the sections of a
// space with the space's reply.
#include <QtSql/QSqlQuery>

#include "app/protocol/chat.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Likes of the same thing are one entry in the bell: the newest liker, how
// many others, and every id the entry stands for.
bool activityBundles(const QString& kind)
{
    return kind == QLatin1String("post_like") || kind == QLatin1String("comment_like") ||
           kind == QLatin1String("review_like");
}

// Works in two passes: the first copies the rows out of the query, the second bundles likes and
// looks up actors and covers with further queries. The bundling relies on the rows coming newest
// first. The limit of 200 counts stored rows, so each like in a bundle uses up one of them and
// likes beyond it are not counted.
void activityNotices(Request& request)
{
    Store& store = request.store();
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT id, kind, actor_id, actor_kind, post_id, post_title, cover_id, comment_id, review_id, "
                       "order_id, order_status, chat_id, presentation_id, direct_request_id, direct_request_text, "
                       "important, seen, created_at FROM notices WHERE user_id = ? ORDER BY created_at DESC, id DESC "
                       "LIMIT 200"),
        {qint64(request.me())});
    // The ids of the actor and the cover wait here, because the answer carries the user and the
    // attachment looked up from them; 0 means there is none.
    struct Row {
        Notice notice;
        std::uint64_t actor = 0;
        std::uint64_t cover = 0;
    };
    std::vector<Row> found;
    while (rows.next()) {
        Row row;
        Notice& n = row.notice;
        n.set_id(rows.value(0).toULongLong());
        n.set_kind(rows.value(1).toString().toStdString());
        row.actor = rows.value(2).toULongLong();
        n.set_actor_kind(rows.value(3).toString().toStdString());
        n.set_post_id(rows.value(4).toULongLong());
        n.set_post_title(rows.value(5).toString().toStdString());
        row.cover = rows.value(6).toULongLong();
        n.set_comment_id(rows.value(7).toULongLong());
        n.set_review_id(rows.value(8).toULongLong());
        n.set_order_id(rows.value(9).toULongLong());
        n.set_order_status(rows.value(10).toString().toStdString());
        n.set_chat_id(rows.value(11).toULongLong());
        n.set_presentation_id(rows.value(12).toULongLong());
        n.set_direct_request_id(rows.value(13).toULongLong());
        n.set_direct_request_text(rows.value(14).toString().toStdString());
        n.set_important(rows.value(15).toBool());
        n.set_seen(rows.value(16).toBool());
        // Times are stored in seconds and sent in milliseconds: 1700000000 becomes 1700000000000.
        n.set_created_at(rows.value(17).toLongLong() * 1000);
        // The id list starts with the notice's own id, so a notice outside a bundle is dismissed
        // in the same way as a bundle.
        n.add_ids(n.id());
        found.push_back(std::move(row));
    }
    rows.finish();

    Envelope answer;
    auto* list = answer.mutable_notices_response();
    // Points into the answer's list. A protobuf repeated message field keeps its elements in place
    // as it grows, so these pointers stay good while more notices are added.
    std::vector<Notice*> bundles;
    for (Row& row : found) {
        Notice& n = row.notice;
        const QString kind = QString::fromStdString(n.kind());
        if (activityBundles(kind)) {
            Notice* same = nullptr;
            // Likes join only when both the kind and the target match. With likes 12, 11 and 9 of
            // one post, 12 comes first and makes the entry; 11 and 9 find it, which leaves the ids
            // 12, 11, 9 and others at 2. A like of a comment on that post has another kind and
            // starts its own entry.
            for (Notice* earlier : bundles)
                if (earlier->kind() == n.kind() && earlier->post_id() == n.post_id() &&
                    earlier->comment_id() == n.comment_id() && earlier->review_id() == n.review_id())
                    same = earlier;
            if (same) {
                same->add_ids(n.id());
                same->set_others(same->others() + 1);
                // One unseen like keeps the whole entry unseen.
                same->set_seen(same->seen() && n.seen());
                continue;
            }
        }
        Notice* out = list->add_notices();
        *out = n;
        // An actor of kind "shop" is a chat, so only its id and title are filled in. Any other
        // actor is a user; when that user is not found, the notice goes out without an actor.
        if (row.actor != 0) {
            if (n.actor_kind() == "shop") {
                User* actor = out->mutable_actor();
                actor->set_id(row.actor);
                actor->set_name(store.value(QStringLiteral("SELECT title FROM chats WHERE id = ?"), {qint64(row.actor)})
                                    .toString()
                                    .toStdString());
            } else if (const auto user = userById(store, row.actor)) {
                *out->mutable_actor() = *user;
            }
        }
        if (row.cover != 0)
            if (const auto cover = attachmentById(store, row.cover))
                *out->mutable_post_cover() = *cover;
        if (activityBundles(kind))
            bundles.push_back(out);
    }
    request.reply(std::move(answer));
}

void activityNoticesSeen(Request& request)
{
    request.store().run(QStringLiteral("UPDATE notices SET seen = 1 WHERE user_id = ? AND seen = 0"),
                        {qint64(request.me())});
}

// Each id names one stored row, so dismissing a bundled entry takes all the ids activityNotices
// listed for it; with the first id alone, the other likes would come back as an entry. When all is
// set, the ids are not looked at.
void activityDismiss(Request& request)
{
    const DismissNoticesRequest& asked = request.envelope.dismiss_notices_request();
    Store& store = request.store();
    if (asked.all()) {
        store.run(QStringLiteral("DELETE FROM notices WHERE user_id = ?"), {qint64(request.me())});
        return;
    }
    // Only the user's own notices go.
    for (std::uint64_t id : asked.ids())
        store.run(QStringLiteral("DELETE FROM notices WHERE id = ? AND user_id = ?"), {qint64(id), qint64(request.me())});
}

// Serves two requests told apart by approve_id: when it is set, the recipient approves a request
// they received; when it is 0, the caller asks recipient_id for leave to write. The refusals come
// before the first insert or update, so a refused request changes no request or notice.
void activityDirectRequest(Request& request)
{
    const DirectRequest& asked = request.envelope.direct_request();
    Store& store = request.store();
    Envelope answer;
    auto* response = answer.mutable_direct_request_response();
    if (asked.approve_id() != 0) {
        QSqlQuery& row = store.run(QStringLiteral("SELECT from_id, to_id, state FROM direct_requests WHERE id = ?"),
                                   {qint64(asked.approve_id())});
        if (!row.next())
            return request.refuse(QStringLiteral("request not found"));
        const std::uint64_t from = row.value(0).toULongLong();
        const std::uint64_t to = row.value(1).toULongLong();
        const QString state = row.value(2).toString();
        row.finish();
        // Only the recipient may approve. Someone else's request gets the same words as an unknown
        // id, so the answer does not tell that it exists.
        if (to != request.me())
            return request.refuse(QStringLiteral("request not found"));
        if (!userById(store, from))
            return request.refuse(QStringLiteral("user not found"));
        const std::uint64_t chat = directChat(store, from, to);
        // A repeated approval still returns the chat, but this test keeps it from sending the
        // sender a second "direct_approved" notice.
        if (state != QLatin1String("approved")) {
            store.run(QStringLiteral("UPDATE direct_requests SET state = 'approved' WHERE id = ?"),
                      {qint64(asked.approve_id())});
            // Takes the answered request out of the recipient's bell; its row in direct_requests
            // stays, now approved.
            store.run(QStringLiteral("DELETE FROM notices WHERE user_id = ? AND direct_request_id = ?"),
                      {qint64(to), qint64(asked.approve_id())});
            NewNotice approved;
            approved.userId = from;
            approved.kind = QStringLiteral("direct_approved");
            approved.actorId = to;
            approved.chatId = chat;
            addNotice(request.server, approved);
        }
        if (auto opened = chatById(store, chat))
            *response->mutable_chat() = *opened;
        return request.reply(std::move(answer));
    }
    const std::uint64_t to = asked.recipient_id();
    if (to == 0 || to == request.me() || !userById(store, to))
        return request.refuse(QStringLiteral("user not found"));
    if (isBlockedBy(store, to, request.me()))
        return request.refuse(QStringLiteral("blocked"));
    // Only someone who must ask asks, once, and with a message.
    const QString access = directAccessFor(store, to, request.me());
    if (access == QLatin1String("closed"))
        return request.refuse(QStringLiteral("messages closed"));
    if (access == QLatin1String("pending"))
        return request.refuse(QStringLiteral("request already sent"));
    // Trimmed before it is cut, so leading blanks do not use up the 1000 characters. A text of
    // blanks alone ends up empty and is refused below.
    const QString text = QString::fromStdString(asked.text()).trimmed().left(1000);
    if (text.isEmpty())
        return request.refuse(QStringLiteral("a message is needed"));
    // Stored before the notice, which needs the new row's id: the approval later names that id and
    // removes the notice by it.
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO direct_requests (from_id, to_id, text, created_at) VALUES (?, ?, ?, ?)"),
        {qint64(request.me()), qint64(to), text, nowSeconds()}));
    NewNotice notice;
    notice.userId = to;
    notice.kind = QStringLiteral("direct_request");
    notice.actorId = request.me();
    notice.directRequestId = id;
    notice.directRequestText = text;
    addNotice(request.server, notice);
    request.reply(std::move(answer));
}

// Builds a space as one viewer sees it, for both request handlers and for spaceOf. It does not
// check whether the viewer may see the space at all; activitySpaceView does that before calling.
// The viewer's role decides which rooms are listed and whether counts are added, and an empty role
// stands for someone who is not a member.
SpaceResponse activitySpace(Store& store, std::uint64_t spaceId, std::uint64_t viewer)
{
    SpaceResponse space;
    if (auto chat = chatById(store, spaceId))
        *space.mutable_space() = *chat;
    QSqlQuery& rooms = store.run(QStringLiteral("SELECT id FROM chats WHERE parent_id = ? ORDER BY id"),
                                 {qint64(spaceId)});
    std::vector<std::uint64_t> roomIds;
    while (rooms.next())
        roomIds.push_back(rooms.value(0).toULongLong());
    rooms.finish();
    const QString role = roleIn(store, spaceId, viewer);
    // A room kept for roles is shown only to those who may open it; a
    // visitor sees the rooms open to every member.
    const RoomGrants grants = rolesOf(store, spaceId, 0).grants();
    // Without a role, a room is hidden when its see_by starts with "roles:"; with one, roomOpenTo
    // decides, using the grants fetched once before the loop. Children that are not space rooms
    // are left out for everybody.
    for (std::uint64_t room : roomIds)
        if (auto chat = chatById(store, room); chat && isSpaceRoom(*chat))
            if (role.isEmpty() ? !QString::fromStdString(chat->see_by()).startsWith(QLatin1String("roles:"))
                               : roomOpenTo(store, *chat, viewer, &grants))
                *space.add_children() = *chat;
    space.set_my_role(role.toStdString());
    space.set_member_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM members WHERE chat_id = ?"), {qint64(spaceId)}).toUInt());
    // Sections that share a position fall back to the order of their ids, so the list comes out
    // the same each time.
    QSqlQuery& sections = store.run(
        QStringLiteral("SELECT id, title, position FROM sections WHERE chat_id = ? ORDER BY position, id"),
        {qint64(spaceId)});
    while (sections.next()) {
        Section* section = space.add_sections();
        section->set_id(sections.value(0).toULongLong());
        section->set_chat_id(spaceId);
        section->set_title(sections.value(1).toString().toStdString());
        section->set_position(sections.value(2).toInt());
    }
    sections.finish();
    voiceSpaceStates(store, space);
    spaceDoorFill(store, space, viewer);
    // The powers of the built-in role and of the roles the viewer holds.
    for (std::string& power : powersIn(store, spaceId, viewer))
        space.add_my_powers(std::move(power));
    // Counts are given to members only, and only for the rooms listed above, so the unread
    // messages of a hidden room do not show.
    if (!role.isEmpty()) {
        // A message naming the viewer's "@username" counts as a mention.
        const auto me = userById(store, viewer);
        const QString handle = me ? QStringLiteral("@") + QString::fromStdString(me->username()) : QString();
        for (const Chat& room : space.children()) {
            const QVariant read = store.value(QStringLiteral("SELECT last_read FROM members WHERE chat_id = ? AND "
                                                             "user_id = ?"),
                                              {qint64(room.id()), qint64(viewer)});
            // Without a membership row in the room there is no reading place to count from; the
            // room stays listed, without counts.
            if (!read.isValid())
                continue;
            RoomCounts* counts = space.add_counts();
            counts->set_chat_id(room.id());
            counts->set_last_read_message_id(read.toULongLong());
            // Counts the messages after the last one read, leaving out the viewer's own: with
            // last_read at 40 and messages 41 to 43, of which 41 is the viewer's, unread is 2.
            counts->set_unread(store
                                   .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND id > ? "
                                                         "AND sender_id <> ?"),
                                          {qint64(room.id()), read, qint64(viewer)})
                                   .toUInt());
            if (!handle.isEmpty())
                counts->set_mentions(
                    store
                        .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND id > ? AND "
                                              "sender_id <> ? AND instr(lower(text), lower(?)) > 0"),
                               {qint64(room.id()), read, qint64(viewer), handle})
                        .toUInt());
        }
    }
    return space;
}

void activitySpaceView(Request& request)
{
    const std::uint64_t spaceId = request.envelope.space_request().chat_id();
    Store& store = request.store();
    const auto space = chatById(store, spaceId);
    if (!space || !isSpace(space->kind()))
        return request.refuse(QStringLiteral("space not found"));
    // A closed space shows itself to its members only, and to those it
    // banned, who see their ban there and may appeal.
    if (!space->is_public() && roleIn(store, spaceId, request.me()).isEmpty() &&
        !bannedFromSpace(store, spaceId, request.me()))
        return request.refuse(QStringLiteral("space not found"));
    Envelope answer;
    *answer.mutable_space_response() = activitySpace(store, spaceId, request.me());
    request.reply(std::move(answer));
}

// The power is checked before the action is looked at. Create, rename, delete and order all end in
// the same answer, the whole space rebuilt by activitySpace, so the caller gets the state after
// the change.
void activitySection(Request& request)
{
    const SectionRequest& asked = request.envelope.section_request();
    Store& store = request.store();
    const auto space = chatById(store, asked.chat_id());
    if (!space || (space->kind() != "community" && space->kind() != "work"))
        return request.refuse(QStringLiteral("space not found"));
    if (!holdsPower(store, asked.chat_id(), request.me(), "manage_rooms"))
        return request.refuse(QStringLiteral("not allowed"));
    const QString action = QString::fromStdString(asked.action());
    const QString title = QString::fromStdString(asked.title()).trimmed().left(64);
    // The power was checked for the space named in the request, but the section ids come from the
    // request as well. This ties the two together: without it, a manager of one space could
    // rename, delete or move the sections of another.
    const auto ownSection = [&](std::uint64_t id) {
        return store
            .value(QStringLiteral("SELECT 1 FROM sections WHERE id = ? AND chat_id = ?"),
                   {qint64(id), qint64(asked.chat_id())})
            .isValid();
    };
    if (action == QLatin1String("create")) {
        if (title.isEmpty())
            return request.refuse(QStringLiteral("a title is needed"));
        // The new section goes last. With no sections yet, MAX is null and COALESCE makes it -1,
        // which gives position 0; with positions 0, 1 and 4 the next is 5, so gaps do no harm.
        const int next = store
                             .value(QStringLiteral("SELECT COALESCE(MAX(position), -1) + 1 FROM sections WHERE "
                                                   "chat_id = ?"),
                                    {qint64(asked.chat_id())})
                             .toInt();
        store.insert(QStringLiteral("INSERT INTO sections (chat_id, title, position) VALUES (?, ?, ?)"),
                     {qint64(asked.chat_id()), title, next});
    } else if (action == QLatin1String("rename")) {
        if (title.isEmpty() || !ownSection(asked.section_id()))
            return request.refuse(QStringLiteral("section not found"));
        store.run(QStringLiteral("UPDATE sections SET title = ? WHERE id = ?"), {title, qint64(asked.section_id())});
    } else if (action == QLatin1String("delete")) {
        if (!ownSection(asked.section_id()))
            return request.refuse(QStringLiteral("section not found"));
        // The section's rooms go with it, messages and all.
        std::vector<std::uint64_t> doomed;
        // The ids are collected before the first room is deleted, as deleting would change the
        // very rows this query walks.
        QSqlQuery& rooms = store.run(QStringLiteral("SELECT id FROM chats WHERE parent_id = ? AND section_id = ?"),
                                     {qint64(asked.chat_id()), qint64(asked.section_id())});
        while (rooms.next())
            doomed.push_back(rooms.value(0).toULongLong());
        rooms.finish();
        for (std::uint64_t room : doomed)
            deleteRoom(request.server, room);
        store.run(QStringLiteral("DELETE FROM sections WHERE id = ?"), {qint64(asked.section_id())});
    } else if (action == QLatin1String("order")) {
        int position = 0;
        // The position moves on only for a section of this space: an order of 5, 99, 3, with 99
        // belonging elsewhere, gives section 5 position 0 and section 3 position 1. Sections the
        // list leaves out keep their old position and may tie with these; the lower id then comes
        // first.
        for (std::uint64_t id : asked.order())
            if (ownSection(id))
                store.run(QStringLiteral("UPDATE sections SET position = ? WHERE id = ?"), {position++, qint64(id)});
    } else {
        return request.refuse(QStringLiteral("unknown action"));
    }
    Envelope answer;
    *answer.mutable_space_response() = activitySpace(store, asked.chat_id(), request.me());
    request.reply(std::move(answer));
}

}  // namespace

// Does not merge likes: every call stores a new row, and activityNotices bundles them when the
// list is read. The push goes out even for a notice stored as already seen.
std::uint64_t addNotice(Server& server, const NewNotice& notice)
{
    Store& store = server.store();
    // Columns and values are paired by position alone, so a new field has to go into both lists at
    // the same place, along with its placeholder.
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO notices (user_id, kind, actor_id, actor_kind, post_id, post_title, cover_id, "
                       "comment_id, review_id, order_id, order_status, chat_id, presentation_id, direct_request_id, "
                       "direct_request_text, important, seen, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?)"),
        {qint64(notice.userId), notice.kind, qint64(notice.actorId), notice.actorKind, qint64(notice.postId),
         notice.postTitle, qint64(notice.coverId), qint64(notice.commentId), qint64(notice.reviewId),
         qint64(notice.orderId), notice.orderStatus, qint64(notice.chatId), qint64(notice.presentationId),
         qint64(notice.directRequestId), notice.directRequestText, notice.important ? 1 : 0, notice.seen ? 1 : 0,
         qint64(notice.createdAt != 0 ? notice.createdAt : nowSeconds())}));
    // The push carries no notice, only word that there is one. It is sent after the insert, so a
    // client that asks for the list at once finds the new row.
    Envelope push;
    push.mutable_notice_arrived();
    server.pushToUser(notice.userId, push);
    return id;
}

// Stores the request and nothing more: the block and access checks, the trimming and the
// recipient's notice are all left to the caller. activityDirectRequest does them around an insert
// of its own.
std::uint64_t addDirectRequest(Store& store, std::uint64_t from, std::uint64_t to, const QString& text)
{
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO direct_requests (from_id, to_id, text, created_at) VALUES (?, ?, ?, ?)"),
        {qint64(from), qint64(to), text, nowSeconds()}));
}

// Puts the section last, by the same rule as the "create" action, but checks neither the title nor
// the space.
std::uint64_t addSection(Store& store, std::uint64_t spaceId, const QString& title)
{
    const int next = store
                         .value(QStringLiteral("SELECT COALESCE(MAX(position), -1) + 1 FROM sections WHERE chat_id = ?"),
                                {qint64(spaceId)})
                         .toInt();
    return std::uint64_t(store.insert(QStringLiteral("INSERT INTO sections (chat_id, title, position) VALUES (?, ?, ?)"),
                                      {qint64(spaceId), title, next}));
}

SpaceResponse spaceOf(Store& store, std::uint64_t spaceId, std::uint64_t viewer)
{
    return activitySpace(store, spaceId, viewer);
}

std::span<const Handler> activityHandlers()
{
    // Static, because the returned span only points at the array; a plain local would be gone by
    // the time the span is read.
    static constexpr Handler handlers[] = {
        {Envelope::kNoticesRequest, true, activityNotices},
        {Envelope::kNoticesSeenRequest, true, activityNoticesSeen},
        {Envelope::kDismissNoticesRequest, true, activityDismiss},
        {Envelope::kDirectRequest, true, activityDirectRequest},
        {Envelope::kSectionRequest, true, activitySection},
        {Envelope::kSpaceRequest, true, activitySpaceView},
    };
    return handlers;
}

}  // namespace kestu::devserver
