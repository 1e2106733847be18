// Chats and the user's place in them: the chat list, direct chats, groups,
// channels, the saved-messages chat, members, read marks, muting, pinning.
#include <algorithm>

#include <QtSql/QSqlQuery>

#include "app/protocol/chat.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

// Turns chat requests into reads and writes of the chats and members tables, then answers the
// caller and pushes changes to the people concerned. The shared state is the members row: its
// presence makes someone a member, and its role, last_read, muted and pinned_at belong to one
// person in one chat. Requests enter through the table in chatHandlers. Handlers that change
// membership write the row first and notify afterwards, while deleteChat notifies first, because
// the rows it needs are about to go. Spaces add a second layer: their rooms are chats with a
// parent_id, and room seats are derived from the space's members.
std::optional<Chat> chatById(Store& store, std::uint64_t id)
{
    QSqlQuery& row =
        store.run(QStringLiteral("SELECT kind, title, handle, is_public, avatar_id, parent_id, section_id, "
                                 "join_policy, see_by, invite_policy, member_powers FROM chats WHERE id = ?"),
                  {qint64(id)});
    if (!row.next())
        return std::nullopt;
    Chat chat;
    chat.set_id(id);
    chat.set_kind(row.value(0).toString().toStdString());
    chat.set_title(row.value(1).toString().toStdString());
    chat.set_handle(row.value(2).toString().toStdString());
    chat.set_is_public(row.value(3).toBool());
    chat.set_avatar_id(row.value(4).toULongLong());
    chat.set_parent_id(row.value(5).toULongLong());
    chat.set_section_id(row.value(6).toULongLong());
    chat.set_join_policy(row.value(7).toString().toStdString());
    chat.set_see_by(row.value(8).toString().toStdString());
    chat.set_invite_policy(row.value(9).toString().toStdString());
    // Powers are filled in for these three kinds only; for other chats the list stays empty, which
    // here means the notion does not apply, not that members may do nothing.
    const bool space = chat.kind() == "community" || chat.kind() == "work" || chat.kind() == "shop";
    if (space) {
        // Until the author says otherwise every member may post.
        const QVariant powers = row.value(10);
        // NULL and a stored list differ: NULL means nobody has chosen yet and yields "post", while
        // a stored list is taken as it is. Blank entries are dropped, so "post,,manage_rooms"
        // gives two powers.
        const QStringList words = powers.isNull() ? QStringList{QStringLiteral("post")}
                                                  : powers.toString().split(u',', Qt::SkipEmptyParts);
        for (const QString& word : words)
            chat.add_member_powers(word.toStdString());
    }
    row.finish();
    return chat;
}

namespace {

// Reads the whole result into a vector before returning, so callers can run further queries per
// member without a cursor of this one still open. The rowid order lists members by their place in
// the table, and an unknown chat gives an empty list.
std::vector<std::uint64_t> membersOf(Store& store, std::uint64_t chatId)
{
    std::vector<std::uint64_t> out;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? ORDER BY rowid"),
                                {qint64(chatId)});
    while (rows.next())
        out.push_back(rows.value(0).toULongLong());
    return out;
}

// Builds one row of the chat list as the viewer sees it. Members, roles and read marks cover
// everybody in the chat, while my_role, muted, pinned_at and unread are the viewer's own.
// listChats sorts on the pin and on the last message or post set here.
ChatSummary summaryOf(Store& store, std::uint64_t chatId, std::uint64_t viewer)
{
    ChatSummary summary;
    if (auto chat = chatById(store, chatId))
        *summary.mutable_chat() = *chat;
    // A member whose user record is not found is left out here but still gets a role and a read
    // mark below. The lists can therefore differ in length and must be matched by user id, not by
    // position.
    for (std::uint64_t member : membersOf(store, chatId))
        if (auto user = userById(store, member))
            *summary.add_members() = *user;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id, last_read, role, muted, pinned_at FROM members "
                                               "WHERE chat_id = ?"),
                                {qint64(chatId)});
    // Stays 0 if the viewer has no row in the chat, in which case the unread count below takes in
    // every message from others.
    std::uint64_t myRead = 0;
    while (rows.next()) {
        const std::uint64_t user = rows.value(0).toULongLong();
        reads.emplace_back(user, rows.value(1).toULongLong());
        auto* spec = summary.add_member_roles();
        spec->set_user_id(user);
        spec->set_role(rows.value(2).toString().toStdString());
        // Mute, pin and own role are private to the viewer; copying them from other rows would
        // show one member's settings to another.
        if (user == viewer) {
            myRead = rows.value(1).toULongLong();
            summary.set_my_role(rows.value(2).toString().toStdString());
            summary.set_muted(rows.value(3).toBool());
            summary.set_pinned_at(rows.value(4).toLongLong());
        }
    }
    for (const auto& [user, read] : reads) {
        auto* mark = summary.add_reads();
        mark->set_user_id(user);
        mark->set_last_read_message_id(read);
    }
    // A channel's screen shows its posts, not chat messages: its row follows
    // the newest post of its main section.
    if (summary.chat().kind() == "channel") {
        // Archived posts and posts filed under a profile section are skipped, so the row never
        // previews something outside the main section. With no such post both fields stay unset
        // and the channel counts as having no activity.
        QSqlQuery& post = store.run(QStringLiteral("SELECT text, created_at FROM posts WHERE owner_kind = 'channel' AND "
                                                   "owner_id = ? AND archived = 0 AND profile_section = '' ORDER BY id "
                                                   "DESC LIMIT 1"),
                                    {qint64(chatId)});
        if (post.next()) {
            summary.set_last_post_text(post.value(0).toString().toStdString());
            summary.set_last_post_at(post.value(1).toLongLong());
        }
        post.finish();
    } else {
        // MAX over no rows still returns one row, holding NULL. That is why the test below is
        // isNull; isValid would be true even for a chat without messages.
        const QVariant last =
            store.value(QStringLiteral("SELECT MAX(id) FROM messages WHERE chat_id = ?"), {qint64(chatId)});
        if (!last.isNull())
            if (auto message = messageById(store, last.toULongLong(), viewer))
                *summary.mutable_last_message() = *message;
    }
    // Nothing the channel's screen does not show counts as unread there.
    if (summary.chat().kind() != "channel")
        summary.set_unread(store
                               .value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND id > ? "
                                                     "AND sender_id <> ?"),
                                      {qint64(chatId), qint64(myRead), qint64(viewer)})
                               .toUInt());
    return summary;
}

// Reads the chat back from the store, so the client gets the saved values, including those the
// server chose itself. If the chat is not there the envelope carries no chat_response at all, so
// call this only while the row exists.
Envelope chatReply(Store& store, std::uint64_t chatId)
{
    Envelope answer;
    if (auto chat = chatById(store, chatId))
        *answer.mutable_chat_response()->mutable_chat() = *chat;
    return answer;
}

}  // namespace

// Tells the chat and the person concerned about a new role; an empty role means the person is out.
// Callers here change the members row first, so the push to the chat goes by the new membership.
// Someone just removed is no longer covered by that, hence the second, direct push.
void memberChanged(Server& server, std::uint64_t chatId, std::uint64_t userId, const QString& role)
{
    Envelope push;
    auto* changed = push.mutable_member_changed();
    changed->set_chat_id(chatId);
    changed->set_user_id(userId);
    changed->set_role(role.toStdString());
    server.pushToChat(chatId, push);
    server.pushToUser(userId, push);  // also a member who just left
}

namespace {

// The answer to an add or remove, on its request id; an empty role: gone.
Envelope memberChangedReply(std::uint64_t chatId, std::uint64_t userId, const QString& role)
{
    Envelope answer;
    auto* changed = answer.mutable_member_changed();
    changed->set_chat_id(chatId);
    changed->set_user_id(userId);
    changed->set_role(role.toStdString());
    return answer;
}

// Someone left a space: their rooms and roles go with it.
void leftSpace(Server& server, std::uint64_t chatId, std::uint64_t userId)
{
    // Does nothing for chats that are not spaces, so removeMember and leaveChat can call it for
    // any kind. It has to run after the person's members row in the space is deleted, because the
    // rooms are seated from the space's members.
    if (const auto chat = chatById(server.store(), chatId); chat && isSpace(chat->kind())) {
        dropSpaceGrants(server.store(), chatId, userId);
        seatSpaceRooms(server, chatId);
    }
}

void listChats(Request& request)
{
    // Creates the saved-messages chat if the user has none yet. It must come before the query, or
    // a new user's first list would lack it.
    savedChat(request.store(), request.me());
    // The ids are collected first because summaryOf runs several queries of its own for each chat.
    std::vector<std::uint64_t> chats;
    // The rooms of a space are reached through their space, not listed.
    QSqlQuery& rows = request.store().run(QStringLiteral("SELECT m.chat_id FROM members m JOIN chats c ON c.id = "
                                                         "m.chat_id WHERE m.user_id = ? AND c.parent_id = 0"),
                                          {qint64(request.me())});
    while (rows.next())
        chats.push_back(rows.value(0).toULongLong());
    std::vector<ChatSummary> summaries;
    summaries.reserve(chats.size());
    for (std::uint64_t chat : chats)
        summaries.push_back(summaryOf(request.store(), chat, request.me()));
    // Pinned chats first, in the order they were pinned; then the rest, the
    // latest activity first.
    const auto activity = [](const ChatSummary& s) {
        // A channel has only last_post_at and other chats only a last message, so the larger of
        // the two is whichever one is set. A chat with neither gets 0 and sinks to the bottom.
        return std::max<std::int64_t>(s.has_last_message() ? s.last_message().sent_at() : 0, s.last_post_at());
    };
    // Pins at 100 and 200 and unpinned chats last active at 500 and 900 come out as 100, 200, 900,
    // 500. Times are the only sort key, so ties are possible; the stable sort leaves tied chats in
    // the order the query gave them.
    std::stable_sort(summaries.begin(), summaries.end(), [&](const ChatSummary& a, const ChatSummary& b) {
        const bool pa = a.pinned_at() != 0;
        const bool pb = b.pinned_at() != 0;
        if (pa != pb)
            return pa;
        if (pa)
            return a.pinned_at() < b.pinned_at();
        return activity(a) > activity(b);
    });
    Envelope answer;
    auto* list = answer.mutable_chat_list_response();
    for (auto& summary : summaries)
        *list->add_chats() = std::move(summary);
    request.reply(std::move(answer));
}

// Checks everything before the first write, so a refusal leaves nothing behind. The chat is then
// made by createChat with its basic columns and owner, and a following UPDATE fills in the rest.
// For a room the space's members are copied in before the reply.
void createChatRequest(Request& request)
{
    const CreateChatRequest& asked = request.envelope.create_chat_request();
    Store& store = request.store();
    const QString kind = QString::fromStdString(asked.kind());
    // A room (a group or a voice room) may live in a space; the others stand
    // alone.
    const bool room = asked.parent_id() != 0;
    static const QStringList topKinds = {QStringLiteral("group"), QStringLiteral("channel"), QStringLiteral("community"),
                                         QStringLiteral("shop"), QStringLiteral("work")};
    static const QStringList roomKinds = {QStringLiteral("group"), QStringLiteral("voice")};
    // The two lists overlap only in "group": a voice room needs a parent, and a channel or a space
    // cannot have one.
    if (!(room ? roomKinds : topKinds).contains(kind))
        return request.refuse(QStringLiteral("unsupported chat kind"));
    // Trimming comes before the cut, so leading spaces do not use up the 128 characters, and a
    // title of spaces only ends up empty and is refused.
    const QString title = QString::fromStdString(asked.title()).trimmed().left(128);
    if (title.isEmpty())
        return request.refuse(QStringLiteral("a title is needed"));
    if (room) {
        const auto space = chatById(store, asked.parent_id());
        // Narrower than the notion of a space elsewhere: a shop is a space for joining and powers
        // but takes no rooms.
        if (!space || (space->kind() != "community" && space->kind() != "work"))
            return request.refuse(QStringLiteral("space not found"));
        // The author and redactors hold every power; others need the room power.
        if (!holdsPower(store, asked.parent_id(), request.me(), "manage_rooms"))
            return request.refuse(QStringLiteral("adding rooms needs the manage_rooms power"));
        // Section 0 means no section. The chat_id condition keeps a room from being filed under a
        // section that belongs to another space.
        if (asked.section_id() != 0 &&
            !store.value(QStringLiteral("SELECT 1 FROM sections WHERE id = ? AND chat_id = ?"),
                         {qint64(asked.section_id()), qint64(asked.parent_id())})
                 .isValid())
            return request.refuse(QStringLiteral("section not found"));
    }
    // "@news" and "news" are the same handle; it is stored without the sign, so the uniqueness
    // test compares like with like.
    QString handle = QString::fromStdString(asked.handle()).trimmed();
    if (handle.startsWith(u'@'))
        handle.remove(0, 1);
    // Only a public chat that is not a room keeps a handle. For the others a handle sent along is
    // dropped without an error, so a private chat cannot occupy a name. A public chat may also go
    // without one.
    if (asked.is_public() && !room) {
        if (!handle.isEmpty() && !isValidUsername(handle))
            return request.refuse(QStringLiteral("a handle takes letters, digits and _"));
        // Chats and users share one set of names, so both are searched. NOCASE makes "News" clash
        // with "news"; in SQLite it folds ASCII letters only.
        if (!handle.isEmpty() &&
            (store.value(QStringLiteral("SELECT 1 FROM chats WHERE handle = ? COLLATE NOCASE"), {handle}).isValid() ||
             userIdNamed(store, handle) != 0))
            return request.refuse(QStringLiteral("this handle is taken"));
    } else {
        handle.clear();
    }
    std::vector<std::uint64_t> members;
    // Unknown people and those barred by a block are skipped silently: the chat is still created
    // with the rest, and the reply does not say who was left out.
    for (const ChatMemberSpec& member : asked.members())
        if (userById(store, member.user_id()) && !isBlockedBy(store, member.user_id(), request.me()))
            members.push_back(member.user_id());
    // The order of the tests matters. A work space is always by request, even if the client asks
    // for "open". Any other chat may ask for "request", a room included. Otherwise a room gets no
    // policy of its own and a standalone chat gets "open".
    const QString policy = kind == QLatin1String("work") ? QStringLiteral("request")
                           : asked.join_policy() == "request" ? QStringLiteral("request")
                           : room                             ? QString()
                                                              : QStringLiteral("open");
    // createChat commits before it returns, so the steps after it are separate writes that need
    // the new id.
    const std::uint64_t id = createChat(store, kind, title, request.me(), members);
    store.run(QStringLiteral("UPDATE chats SET is_public = ?, handle = ?, parent_id = ?, section_id = ?, join_policy = ? "
                             "WHERE id = ?"),
              {asked.is_public() && !room ? 1 : 0, handle, qint64(asked.parent_id()), qint64(asked.section_id()),
               policy, qint64(id)});
    if (room) {
        // The space's members are the room's members.
        store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) SELECT ?, user_id, role FROM "
                                 "members WHERE chat_id = ?"),
                  {qint64(id), qint64(asked.parent_id())});
    }
    request.reply(chatReply(store, id));
    for (std::uint64_t member : members)
        memberChanged(request.server, id, member, QStringLiteral("member"));
}

// Opening is also creating: the chat row exists after this call even if nobody writes a message.
// Opening oneself leads to the saved-messages chat, which keeps directChat from being called with
// the same person twice.
void openDirect(Request& request)
{
    const std::uint64_t other = request.envelope.open_direct_request().user_id();
    if (!userById(request.store(), other))
        return request.refuse(QStringLiteral("user not found"));
    if (isBlockedBy(request.store(), other, request.me()))
        return request.refuse(QStringLiteral("blocked"));
    const std::uint64_t id = other == request.me() ? savedChat(request.store(), request.me())
                                                   : directChat(request.store(), request.me(), other);
    // The reply goes out before runBotOpened is called, so the client has been told of the chat
    // before that step begins.
    request.reply(chatReply(request.store(), id));
    runBotOpened(request.server, id, request.me());
}

// Joining is repeatable: someone who is already a member skips the policy test and the insert and
// just gets the chat back. A ban is still checked for members of a space.
void joinChat(Request& request)
{
    const std::uint64_t id = request.envelope.join_chat_request().chat_id();
    const auto chat = chatById(request.store(), id);
    // A missing chat and a private one get the same refusal, so the answer does not reveal that a
    // private chat exists. Rooms made by createChatRequest are stored as not public and are turned
    // away here too.
    if (!chat || !chat->is_public())
        return request.refuse(QStringLiteral("chat not found"));
    // A space that takes members by request or invitation is not joined at once.
    const bool space = chat->kind() == "community" || chat->kind() == "work" || chat->kind() == "shop";
    // An empty policy counts as "open". Any other word, known or not, closes the direct way in, so
    // a new policy is restrictive until it is handled here.
    if (space && !chat->join_policy().empty() && chat->join_policy() != "open" &&
        !isMember(request.store(), id, request.me()))
        return request.refuse(QStringLiteral("this space is not open to join"));
    if (space && bannedFromSpace(request.store(), id, request.me()))
        return request.refuse(QStringLiteral("you are banned from this space"));
    // Spaces go through admitToSpace, not the plain insert below, because a newcomer to a space
    // also concerns its rooms.
    if (space && !isMember(request.store(), id, request.me())) {
        admitToSpace(request.server, id, request.me());
    } else if (!isMember(request.store(), id, request.me())) {
        // A channel's newcomers read it; a group's take part.
        const QString role = chat->kind() == "channel" ? QStringLiteral("reader") : QStringLiteral("member");
        request.store().run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, ?)"),
                            {qint64(id), qint64(request.me()), role});
        memberChanged(request.server, id, request.me(), role);
    }
    request.reply(chatReply(request.store(), id));
}

// Adds someone with the chat's plain role, or changes a member's role; a
// member's place (read mark, mute, pin) is never touched. Only the author adds,
// removes and re-roles people, as the members sheet offers it.
void addMember(Request& request)
{
    const AddMemberRequest& asked = request.envelope.add_member_request();
    Store& store = request.store();
    const auto chat = chatById(store, asked.chat_id());
    if (!chat || chat->kind() == "direct" || chat->kind() == "saved" || !userById(store, asked.user_id()) ||
        isBlockedBy(store, asked.user_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    // roleIn gives an empty string for someone outside the chat, so this one test turns away
    // strangers and ordinary members alike. Nobody is 'author' in a direct chat.
    if (roleIn(store, asked.chat_id(), request.me()) != QLatin1String("author"))
        return request.refuse(QStringLiteral("only the author adds people"));
    // A room's seats follow its space; people are added to the space.
    if (chat->parent_id() != 0)
        return request.refuse(QStringLiteral("people are added to the space, not to its rooms"));
    const bool space = isSpace(chat->kind());
    const QString plain = chat->kind() == "channel" ? QStringLiteral("reader") : QStringLiteral("member");
    const QString wanted = QString::fromStdString(asked.role());
    // "author" is deliberately absent from the list: authorship cannot be handed out through this
    // request.
    const bool assignable = wanted == QLatin1String("redactor") || wanted == QLatin1String("member") ||
                            wanted == QLatin1String("reader");
    // An empty current role means the person is not in the chat yet; it decides between adding and
    // changing a role.
    const QString current = roleIn(store, asked.chat_id(), asked.user_id());
    if (current.isEmpty()) {
        if (space && bannedFromSpace(store, asked.chat_id(), asked.user_id()))
            return request.refuse(QStringLiteral("this person is banned from the space"));
        // For a newcomer an unsuitable role falls back to the plain one. Asking for "author" in a
        // group adds the person as "member", while the same request for an existing member is
        // refused below.
        const QString role = assignable ? wanted : plain;
        store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, ?)"),
                  {qint64(asked.chat_id()), qint64(asked.user_id()), role});
        memberChanged(request.server, asked.chat_id(), asked.user_id(), role);
        // Someone added takes part in the space's rooms as someone who joined does.
        if (space) {
            settleJoinRequest(store, asked.chat_id(), asked.user_id());
            seatSpaceRooms(request.server, asked.chat_id());
        }
        return request.reply(memberChangedReply(asked.chat_id(), asked.user_id(), role));
    }
    // Must stand before the two refusals below: repeating the role someone already has, even
    // "author", is answered as a success, with no write and no push.
    if (wanted.isEmpty() || wanted == current)  // already a member: nothing changes
        return request.reply(memberChangedReply(asked.chat_id(), asked.user_id(), current));
    if (!assignable)
        return request.refuse(QStringLiteral("no such role"));
    if (current == QLatin1String("author"))
        return request.refuse(QStringLiteral("the author's role stays"));
    // Updates the role column alone. Deleting and inserting the row again would lose the read
    // mark, mute and pin.
    store.run(QStringLiteral("UPDATE members SET role = ? WHERE chat_id = ? AND user_id = ?"),
              {wanted, qint64(asked.chat_id()), qint64(asked.user_id())});
    memberChanged(request.server, asked.chat_id(), asked.user_id(), wanted);
    // The rooms are seated again after the role is written, since they take it from the space's
    // members.
    if (space)
        seatSpaceRooms(request.server, asked.chat_id());
    request.reply(memberChangedReply(asked.chat_id(), asked.user_id(), wanted));
}

// The author stays; taking someone out of a space takes them out of its rooms.
void removeMember(Request& request)
{
    const RemoveMemberRequest& asked = request.envelope.remove_member_request();
    Store& store = request.store();
    // Read before anything is deleted; afterwards it could no longer tell a member from someone
    // who was never in the chat.
    const QString target = roleIn(store, asked.chat_id(), asked.user_id());
    if (roleIn(store, asked.chat_id(), request.me()) != QLatin1String("author"))
        return request.refuse(QStringLiteral("only the author removes people"));
    // As with adding: a room's seats follow its space, which would seat them again.
    if (const auto chat = chatById(store, asked.chat_id()); chat && chat->parent_id() != 0)
        return request.refuse(QStringLiteral("people are removed from the space, not from its rooms"));
    // An empty target is someone who is not a member. Because authors are refused as targets, an
    // author cannot use this request to remove themselves either.
    if (target.isEmpty() || target == QLatin1String("author"))
        return request.refuse(QStringLiteral("not allowed"));
    store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ? AND user_id = ?"),
              {qint64(asked.chat_id()), qint64(asked.user_id())});
    // The order is delete, notify, then clean up the space: the push must not count the removed
    // person as present, and leftSpace needs the members row gone.
    memberChanged(request.server, asked.chat_id(), asked.user_id(), QString());
    leftSpace(request.server, asked.chat_id(), asked.user_id());
    request.reply(memberChangedReply(asked.chat_id(), asked.user_id(), QString()));
}

void leaveChat(Request& request)
{
    const std::uint64_t id = request.envelope.leave_chat_request().chat_id();
    if (!isMember(request.store(), id, request.me()))
        return request.refuse(QStringLiteral("not a member"));
    // A room's seats follow its space: the next change of the space's
    // members would seat the leaver again, and until then the room, still
    // listed, would not open for them.
    if (const auto chat = chatById(request.store(), id); chat && chat->parent_id() != 0)
        return request.refuse(QStringLiteral("leave the space to leave its rooms"));
    request.store().run(QStringLiteral("DELETE FROM members WHERE chat_id = ? AND user_id = ?"),
                        {qint64(id), qint64(request.me())});
    memberChanged(request.server, id, request.me(), QString());
    leftSpace(request.server, id, request.me());
    // A client that waits for the answer learns the leave was taken.
    Envelope answer;
    // Only the id is sent back, enough for the client to know which chat it left. chatReply would
    // send the full details to someone who is no longer in it.
    answer.mutable_chat_response()->mutable_chat()->set_id(id);
    request.reply(std::move(answer));
}

// Only an author may delete, so a direct chat, where both people are 'member', cannot be deleted
// this way. The saved-messages chat can, since its owner is its 'author'; the next listChats then
// creates an empty one.
void deleteChat(Request& request)
{
    const std::uint64_t id = request.envelope.delete_chat_request().chat_id();
    if (roleIn(request.store(), id, request.me()) != QLatin1String("author"))
        return request.refuse(QStringLiteral("not allowed"));
    Envelope push;
    push.mutable_chat_deleted()->set_chat_id(id);
    // Has to go out before the rows are deleted: without members rows there would be nobody left
    // to reach through the chat.
    request.server.pushToChat(id, push);
    Store& store = request.store();
    // One transaction, so a reader never finds a chat that has lost its messages but still has
    // members, or the reverse.
    store.begin();
    // Reactions are found through their messages, so they must be deleted while those rows still
    // exist.
    store.run(QStringLiteral("DELETE FROM reactions WHERE message_id IN (SELECT id FROM messages WHERE chat_id = ?)"),
              {qint64(id)});
    store.run(QStringLiteral("DELETE FROM messages WHERE chat_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM members WHERE chat_id = ?"), {qint64(id)});
    store.run(QStringLiteral("DELETE FROM chats WHERE id = ?"), {qint64(id)});
    store.commit();
    Envelope answer;
    // The chat row is gone, so chatReply would find nothing to send; the bare id confirms the
    // deletion.
    answer.mutable_chat_response()->mutable_chat()->set_id(id);
    request.reply(std::move(answer));
}

// Sends no reply in any case. A caller who is not a member, or a mark that does not move, ends
// silently; a mark that moves is announced to the chat as a read receipt.
void markRead(Request& request)
{
    const MarkReadRequest& asked = request.envelope.mark_read_request();
    if (!isMember(request.store(), asked.chat_id(), request.me()))
        return;
    // A read mark only moves forward, and never past the chat's last message.
    const std::uint64_t last = request.store()
                                   .value(QStringLiteral("SELECT MAX(id) FROM messages WHERE chat_id = ?"),
                                          {qint64(asked.chat_id())})
                                   .toULongLong();
    // With a last message of 57, a request for 90 is cut to 57, so messages still to come do not
    // count as read. An empty chat gives 0, and nothing moves.
    const std::uint64_t upTo = std::min(asked.up_to_message_id(), last);
    QSqlQuery& moved = request.store().run(
        QStringLiteral("UPDATE members SET last_read = ? WHERE chat_id = ? AND user_id = ? AND last_read < ?"),
        {qint64(upTo), qint64(asked.chat_id()), qint64(request.me()), qint64(upTo)});
    // The last_read condition in the UPDATE does the comparing, so no separate read is needed.
    // Going from 40 to 57 changes one row; sending 57 again, or 30, changes none, and no duplicate
    // receipt goes out.
    if (moved.numRowsAffected() <= 0)
        return;
    Envelope push;
    auto* receipt = push.mutable_read_receipt();
    receipt->set_chat_id(asked.chat_id());
    receipt->set_reader_id(request.me());
    receipt->set_up_to_message_id(upTo);
    request.server.pushToChat(asked.chat_id(), push);
}

// The flag sits in the caller's members row, so it affects nobody else and is not pushed. Unlike
// most handlers here, failure is reported in the response's own error field and not through
// refuse, so the client gets the same message type either way.
void setMuted(Request& request)
{
    const SetChatMutedRequest& asked = request.envelope.set_chat_muted_request();
    Envelope answer;
    auto* response = answer.mutable_set_chat_muted_response();
    response->set_chat_id(asked.chat_id());
    if (!isMember(request.store(), asked.chat_id(), request.me())) {
        response->set_error("not a member");
    } else {
        request.store().run(QStringLiteral("UPDATE members SET muted = ? WHERE chat_id = ? AND user_id = ?"),
                            {asked.muted() ? 1 : 0, qint64(asked.chat_id()), qint64(request.me())});
        response->set_muted(asked.muted());
    }
    request.reply(std::move(answer));
}

void setPinned(Request& request)
{
    const SetChatPinnedRequest& asked = request.envelope.set_chat_pinned_request();
    Envelope answer;
    auto* response = answer.mutable_set_chat_pinned_response();
    response->set_chat_id(asked.chat_id());
    if (!isMember(request.store(), asked.chat_id(), request.me())) {
        response->set_error("not a member");
    } else {
        // One column holds both facts: 0 is unpinned, and any other value is pinned and gives the
        // place among the pins. Pinning an already pinned chat takes the current time, which moves
        // it behind the older pins.
        const std::int64_t at = asked.pinned() ? nowSeconds() : 0;
        request.store().run(QStringLiteral("UPDATE members SET pinned_at = ? WHERE chat_id = ? AND user_id = ?"),
                            {qint64(at), qint64(asked.chat_id()), qint64(request.me())});
        response->set_pinned(asked.pinned());
        // The time goes back with the answer so that the client can place the chat as listChats
        // would, without fetching the list again.
        response->set_pinned_at(at);
    }
    request.reply(std::move(answer));
}

}  // namespace

// The request functions above have internal linkage and are reached only through this table, so a
// new one does nothing until it has a row here. The array is static, which keeps the returned span
// valid after the call.
std::span<const Handler> chatHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kListChatsRequest, true, listChats},
        {Envelope::kCreateChatRequest, true, createChatRequest},
        {Envelope::kOpenDirectRequest, true, openDirect},
        {Envelope::kJoinChatRequest, true, joinChat},
        {Envelope::kAddMemberRequest, true, addMember},
        {Envelope::kRemoveMemberRequest, true, removeMember},
        {Envelope::kLeaveChatRequest, true, leaveChat},
        {Envelope::kDeleteChatRequest, true, deleteChat},
        {Envelope::kMarkReadRequest, true, markRead},
        {Envelope::kSetChatMutedRequest, true, setMuted},
        {Envelope::kSetChatPinnedRequest, true, setPinned},
    };
    return handlers;
}

// Selects a constant because only the existence of the row matters: no row gives an invalid value.
// The role plays no part, so readers count as members too.
bool isMember(Store& store, std::uint64_t chatId, std::uint64_t userId)
{
    return store.value(QStringLiteral("SELECT 1 FROM members WHERE chat_id = ? AND user_id = ?"),
                       {qint64(chatId), qint64(userId)})
        .isValid();
}

// An empty string means no such member; callers rely on that to test membership and role in one
// query.
QString roleIn(Store& store, std::uint64_t chatId, std::uint64_t userId)
{
    return store
        .value(QStringLiteral("SELECT role FROM members WHERE chat_id = ? AND user_id = ?"),
               {qint64(chatId), qint64(userId)})
        .toString();
}

// Creates the chat and its first members in one transaction of its own, so no chat appears without
// its author. The owner may also be listed among the members: the loop skips that entry, and the
// 'author' row stands. Columns such as handle, parent_id and join_policy are left for the caller
// to set.
std::uint64_t createChat(Store& store, const QString& kind, const QString& title, std::uint64_t owner,
                         const std::vector<std::uint64_t>& members)
{
    store.begin();
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO chats (kind, title, created_at) VALUES (?, ?, ?)"), {kind, title, nowSeconds()}));
    store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, 'author')"),
              {qint64(id), qint64(owner)});
    for (std::uint64_t member : members)
        if (member != owner)
            store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                      {qint64(id), qint64(member)});
    store.commit();
    return id;
}

// Finds or creates the one chat between two people. The two ids must differ, since each gets a
// members row; openDirect sends the case of one person to savedChat.
std::uint64_t directChat(Store& store, std::uint64_t a, std::uint64_t b)
{
    // The smaller id goes first, so 7 opening 3 and 3 opening 7 both look for "3:7" and share a
    // single chat.
    const QString key = QStringLiteral("%1:%2").arg(std::min(a, b)).arg(std::max(a, b));
    if (const QVariant found = store.value(QStringLiteral("SELECT id FROM chats WHERE direct_key = ?"), {key});
        found.isValid())
        return found.toULongLong();
    store.begin();
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO chats (kind, direct_key, created_at) VALUES ('direct', ?, ?)"), {key, nowSeconds()}));
    // Both sides are plain members with equal standing, so requests that only an author may make
    // are refused to either of them.
    for (std::uint64_t member : {a, b})
        store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                  {qint64(id), qint64(member)});
    store.commit();
    return id;
}

// Finds or creates the user's own chat, so it can be called as often as needed; listChats does so
// on every request.
std::uint64_t savedChat(Store& store, std::uint64_t userId)
{
    // Shares the direct_key column with direct chats. The prefix keeps the two apart: "saved:7"
    // can never equal a pair such as "3:7".
    const QString key = QStringLiteral("saved:%1").arg(userId);
    if (const QVariant found = store.value(QStringLiteral("SELECT id FROM chats WHERE direct_key = ?"), {key});
        found.isValid())
        return found.toULongLong();
    store.begin();
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO chats (kind, direct_key, created_at) VALUES ('saved', ?, ?)"), {key, nowSeconds()}));
    store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, 'author')"),
              {qint64(id), qint64(userId)});
    store.commit();
    return id;
}

}  // namespace kestu::devserver
