// Finding people and chats: the search (suggestions for an empty query),
// entity pages, posts and invite links.
#include <QtCore/QRandomGenerator>
#include <QtSql/QSqlQuery>

#include "app/protocol/chat.h"
#include "app/protocol/space.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Serves as both default and ceiling. A typed search applies it to people and to chats separately,
// so it can return up to 60 results; the suggestions share a single limit.
constexpr int kSearchLimit = 30;

// LIKE with the user's text taken literally.
QString likePattern(QString text)
{
    // The backslash has to be doubled first, or the ones added for % and _ would be doubled as
    // well. "5%_" becomes "5\%\_" between two wildcards, and it needs ESCAPE '\' in the statement
    // that uses it.
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return u'%' + text + u'%';
}

// Fills only the fields selected here; whoever needs more of the chat, such as its invite policy
// in createInvite, has to load it another way.
std::optional<Chat> chatRow(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT kind, title, handle, is_public, avatar_id FROM chats WHERE id = ?"), {qint64(id)});
    if (!row.next())
        return std::nullopt;
    Chat chat;
    chat.set_id(id);
    chat.set_kind(row.value(0).toString().toStdString());
    chat.set_title(row.value(1).toString().toStdString());
    chat.set_handle(row.value(2).toString().toStdString());
    chat.set_is_public(row.value(3).toBool());
    chat.set_avatar_id(row.value(4).toULongLong());
    // Finished only after the last value is read, since a finished query has no current row.
    row.finish();
    return chat;
}

// A chat as a search hit with its member count; none when it is gone.
SearchResult* addChatResult(Store& store, SearchResponse& results, std::uint64_t id)
{
    const auto chat = chatRow(store, id);
    if (!chat)
        return nullptr;
    // The result belongs to `results`; the returned pointer lets the caller add to it. `joined` is
    // left unset here: the suggestions contain only chats the user is not in, and the typed search
    // sets it itself.
    SearchResult* result = results.add_results();
    result->set_kind(chat->kind());
    result->set_id(id);
    result->set_title(chat->title());
    result->set_handle(chat->handle());
    result->set_avatar_id(chat->avatar_id());
    result->set_member_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM members WHERE chat_id = ?"), {qint64(id)}).toULongLong());
    return result;
}

void search(Request& request)
{
    const SearchRequest& asked = request.envelope.search_request();
    // Spaces are trimmed before the "@" is looked for, so " @bob" is a handle search for "bob". A
    // lone "@" leaves an empty query and gets the suggestions.
    QString query = QString::fromStdString(asked.query()).trimmed();
    const bool byHandle = query.startsWith(u'@');
    if (byHandle)
        query = query.mid(1);
    const int limit = asked.limit() > 0 ? std::min<int>(static_cast<int>(asked.limit()), kSearchLimit) : kSearchLimit;
    Envelope answer;
    auto* results = answer.mutable_search_response();
    Store& store = request.store();
    // Public chats may take half of the limit at most, 15 of 30, and are ranked by member count,
    // with the lower id first on a tie. Chats with a parent are left out.
    if (query.isEmpty()) {
        // Nothing typed: suggestions, the busiest public chats the user is
        // not in, then people the user has no chat with yet.
        QSqlQuery& popular = store.run(
            QStringLiteral("SELECT c.id FROM chats c WHERE c.is_public = 1 AND c.parent_id = 0 AND NOT EXISTS (SELECT 1 "
                           "FROM members m WHERE m.chat_id = c.id AND m.user_id = ?) ORDER BY (SELECT COUNT(*) FROM "
                           "members m2 WHERE m2.chat_id = c.id) DESC, c.id LIMIT ?"),
            {qint64(request.me()), limit / 2});
        // The ids are collected and the query finished first, because addChatResult runs further
        // queries on the same store.
        std::vector<std::uint64_t> suggested;
        while (popular.next())
            suggested.push_back(popular.value(0).toULongLong());
        popular.finish();
        for (std::uint64_t id : suggested)
            addChatResult(store, *results, id);
        // People fill whatever the chats left over: with a limit of 30 and 4 chats suggested, up
        // to 26. Only a shared direct chat rules a person out; meeting in a group does not.
        QSqlQuery& strangers = store.run(
            QStringLiteral("SELECT id, username, name, avatar_id, is_bot FROM users u WHERE is_system = 0 AND id <> ? "
                           "AND NOT EXISTS (SELECT 1 FROM chats c JOIN members a ON a.chat_id = c.id JOIN members b ON "
                           "b.chat_id = c.id WHERE c.kind = 'direct' AND a.user_id = ? AND b.user_id = u.id) ORDER BY id "
                           "LIMIT ?"),
            {qint64(request.me()), qint64(request.me()), limit - int(suggested.size())});
        while (strangers.next()) {
            auto* result = results->add_results();
            result->set_kind("user");
            result->set_id(strangers.value(0).toULongLong());
            result->set_handle(strangers.value(1).toString().toStdString());
            const QString name = strangers.value(2).toString();
            // An account without a name is shown under its username, here and in the typed search
            // below.
            result->set_title((name.isEmpty() ? strangers.value(1).toString() : name).toStdString());
            result->set_avatar_id(strangers.value(3).toULongLong());
            result->set_bot(strangers.value(4).toBool());
        }
        strangers.finish();
        return request.reply(std::move(answer));
    }

    // People: by username (a handle asks for it whole), or by name.
    QSqlQuery& people =
        byHandle ? store.run(QStringLiteral("SELECT id, username, name, avatar_id, is_bot FROM users WHERE "
                                            "username = ? COLLATE NOCASE AND is_system = 0 LIMIT ?"),
                             {query, limit})
                 : store.run(QStringLiteral("SELECT id, username, name, avatar_id, is_bot FROM users WHERE is_system = "
                                            "0 AND (username LIKE ? ESCAPE '\\' OR name LIKE ? ESCAPE '\\') ORDER BY "
                                            "id LIMIT ?"),
                             {likePattern(query), likePattern(query), limit});
    while (people.next()) {
        auto* result = results->add_results();
        result->set_kind("user");
        result->set_id(people.value(0).toULongLong());
        result->set_handle(people.value(1).toString().toStdString());
        const QString name = people.value(2).toString();
        result->set_title((name.isEmpty() ? people.value(1).toString() : name).toStdString());
        result->set_avatar_id(people.value(3).toULongLong());
        result->set_bot(people.value(4).toBool());
    }
    people.finish();
    // Chats: the public ones and those the user is in (a private community
    // of theirs), by handle, or by title or handle. Direct and saved chats
    // have no title of their own and are not searched.
    const QString reachable = QStringLiteral(
        "(is_public = 1 OR EXISTS (SELECT 1 FROM members m WHERE m.chat_id = chats.id AND m.user_id = ?)) AND kind NOT "
        "IN ('direct', 'saved')");
    // The placeholder inside `reachable` comes first in both statements, so the user's id must be
    // the first value bound.
    QSqlQuery& chats =
        byHandle ? store.run(QStringLiteral("SELECT id FROM chats WHERE ") + reachable +
                                 QStringLiteral(" AND handle <> '' AND handle = ? COLLATE NOCASE LIMIT ?"),
                             {qint64(request.me()), query, limit})
                 : store.run(QStringLiteral("SELECT id FROM chats WHERE ") + reachable +
                                 QStringLiteral(" AND (title LIKE ? ESCAPE '\\' OR handle LIKE ? ESCAPE '\\') ORDER "
                                                "BY id LIMIT ?"),
                             {qint64(request.me()), likePattern(query), likePattern(query), limit});
    std::vector<std::uint64_t> ids;
    while (chats.next())
        ids.push_back(chats.value(0).toULongLong());
    chats.finish();
    for (std::uint64_t id : ids) {
        // A chat that addChatResult no longer finds is skipped.
        if (SearchResult* result = addChatResult(store, *results, id))
            result->set_joined(isMember(store, id, request.me()));
    }
    request.reply(std::move(answer));
}

void profile(Request& request)
{
    const ProfileRequest& asked = request.envelope.profile_request();
    Envelope answer;
    auto* response = answer.mutable_profile_response();
    // Any kind other than "user" is treated as a chat.
    const QString kind = asked.kind() == "user" ? QStringLiteral("user") : QStringLiteral("chat");
    // mutable_profile() creates the field before it is known whether there is anything to fill it
    // with. On failure it is cleared again, so the answer carries neither an empty nor a
    // half-filled profile, and `found` stays false.
    if (fillProfile(request.store(), *response->mutable_profile(), kind, asked.id(), request.me()))
        response->set_found(true);
    else
        response->clear_profile();
    request.reply(std::move(answer));
}

void getPost(Request& request)
{
    Envelope answer;
    auto* response = answer.mutable_post_response();
    // A missing post is reported inside an ordinary response, not through refuse as the invite
    // handlers do.
    if (auto post = postById(request.store(), request.envelope.get_post_request().post_id(), request.me()))
        *response->mutable_post() = std::move(*post);
    else
        response->set_error("post not found");
    request.reply(std::move(answer));
}

void ensureInvites(Store& store)
{
    // Both invite handlers call this before they touch the table. In a new store a token is thus
    // simply not found instead of the query failing on a missing table; when the table exists,
    // nothing happens.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS invites (token TEXT PRIMARY KEY, chat_id INTEGER NOT NULL, "
                             "one_shot INTEGER NOT NULL DEFAULT 0, created_by INTEGER NOT NULL)"));
}

void createInvite(Request& request)
{
    const CreateInviteRequest& asked = request.envelope.create_invite_request();
    Store& store = request.store();
    const QString role = roleIn(store, asked.chat_id(), request.me());
    const auto chat = chatById(store, asked.chat_id());
    // The order matters: `chat` is dereferenced only once it is known to be there. A direct chat
    // takes no invites, whatever the role or policy.
    if (!chat || chat->kind() == "direct" ||
        !mayInvite(role.toStdString(), chat->invite_policy()))
        return request.refuse(QStringLiteral("inviting here needs the creator, an editor or the members policy"));
    ensureInvites(store);
    QString token;
    // The bound must equal the length of the alphabet, 24 letters and 8 digits; l, o, 0 and 1 are
    // not in it. Twelve draws from the system's random source give 32^12, or 2^60, possible
    // tokens.
    for (int i = 0; i < 12; ++i)
        token += QChar(u"abcdefghijkmnpqrstuvwxyz23456789"[QRandomGenerator::system()->bounded(32)]);
    store.run(QStringLiteral("INSERT INTO invites (token, chat_id, one_shot, created_by) VALUES (?, ?, ?, ?)"),
              {token, qint64(asked.chat_id()), asked.one_shot() ? 1 : 0, qint64(request.me())});
    Envelope answer;
    auto* invite = answer.mutable_invite_response();
    invite->set_token(token.toStdString());
    invite->set_link(("kestu://i/" + token).toStdString());
    invite->set_one_shot(asked.one_shot());
    request.reply(std::move(answer));
}

// Turns a token into membership. The checks come before any change, so a refused attempt leaves
// both the member list and the invite as they were.
void useInvite(Request& request)
{
    const QString token = QString::fromStdString(request.envelope.use_invite_request().token());
    Store& store = request.store();
    ensureInvites(store);
    QSqlQuery& row =
        store.run(QStringLiteral("SELECT chat_id, one_shot FROM invites WHERE token = ?"), {token});
    if (!row.next())
        return request.refuse(QStringLiteral("invite not found"));
    const std::uint64_t chatId = row.value(0).toULongLong();
    const bool oneShot = row.value(1).toBool();
    row.finish();
    const auto chat = chatRow(store, chatId);
    if (!chat)
        return request.refuse(QStringLiteral("invite not found"));
    // Checked ahead of membership, so a banned user is refused without using up a one-shot invite.
    if (bannedFromSpace(store, chatId, request.me()))
        return request.refuse(QStringLiteral("you are banned from this space"));
    // Someone who is already in keeps their row and role, does not spend a one-shot invite, and
    // still gets the chat as the answer.
    if (!isMember(store, chatId, request.me())) {
        // Channels seat newcomers as readers, other kinds as members.
        const QString role = chat->kind() == "channel" ? QStringLiteral("reader") : QStringLiteral("member");
        store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, ?)"),
                  {qint64(chatId), qint64(request.me()), role});
        // Announced after the row is written, so that the membership is already in the store when
        // it runs.
        memberChanged(request.server, chatId, request.me(), role);
        // Coming in by a link gives a space's rooms as joining does.
        if (isSpace(chat->kind())) {
            settleJoinRequest(store, chatId, request.me());
            seatSpaceRooms(request.server, chatId);
        }
        // The invite goes only after it has seated someone. The next user of the token gets
        // "invite not found"; other invites stay valid for any number of people.
        if (oneShot)
            store.run(QStringLiteral("DELETE FROM invites WHERE token = ?"), {token});
    }
    Envelope answer;
    auto* used = answer.mutable_use_invite_response();
    *used->mutable_chat() = *chat;
    // Read back from the store, because a user who was in before may hold another role than the
    // one given to newcomers.
    used->set_my_role(roleIn(store, chatId, request.me()).toStdString());
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> lookupHandlers()
{
    // The span returned below refers to this table, so it has static storage.
    static constexpr Handler handlers[] = {
        {Envelope::kSearchRequest, true, search},
        {Envelope::kProfileRequest, true, profile},
        {Envelope::kGetPostRequest, true, getPost},
        {Envelope::kCreateInviteRequest, true, createInvite},
        {Envelope::kUseInviteRequest, true, useInvite},
    };
    return handlers;
}

}  // namespace kestu::devserver
