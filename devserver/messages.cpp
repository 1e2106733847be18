// Messages inside a chat: sending (echoed to every connection of every
// member; the sender's client message id makes a resend a no-op), history
// pages, edits, deletions and reactions; links to the server's own demo
// pages get their preview shortly after.
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Caps one history page: a request for 500 messages gets 100, while a limit of 0 is read as 50,
// not as none.
constexpr int kPageLimit = 100;
// Counted in UTF-8 bytes, not letters: 16384 ASCII letters fit, but only 8192 letters of two bytes
// each. Sending and editing share this bound.
constexpr qsizetype kMaxText = 16384;

// The order of this list is a contract with messageOfRow, which reads by position: id is 0, the
// reply count is 15. A column put in the middle shifts the indexes after it. The subselect names
// messages.id, so the outer query must read from messages without an alias.
QString columns()
{
    return QStringLiteral("id, chat_id, sender_id, text, sent_at, attachment_id, reply_to, client_msg_id, "
                          "group_id, edited_at, call_kind, call_missed, call_duration, buttons, reminder_status, "
                          "(SELECT COUNT(*) FROM messages AS r WHERE r.reply_to = messages.id AND r.reply_to <> 0)");
}

// Fills what one row alone can tell and runs no query, so it can be called while the result is
// still being stepped through. Attachment, forward, preview, poll and reactions are left to
// complete().
ChatMessage messageOfRow(const QSqlQuery& row)
{
    ChatMessage message;
    message.set_id(row.value(0).toULongLong());
    message.set_chat_id(row.value(1).toULongLong());
    message.set_sender_id(row.value(2).toULongLong());
    message.set_text(row.value(3).toString().toStdString());
    message.set_sent_at(row.value(4).toLongLong());
    message.set_attachment_id(row.value(5).toULongLong());
    message.set_reply_to(row.value(6).toULongLong());
    message.set_client_msg_id(row.value(7).toULongLong());
    message.set_group_id(row.value(8).toString().toStdString());
    message.set_edited_at(row.value(9).toLongLong());
    // Kind 0 is no call and leaves the call field unset; 2 is a video call, and other non-zero
    // values give a call with video off.
    if (const int call = row.value(10).toInt(); call != 0) {
        CallLog* log = message.mutable_call();
        log->set_video(call == 2);
        const int missed = row.value(11).toInt();
        log->set_missed(missed != 0);
        // The column holds more than yes or no: 1 is plainly missed, 2 missed and declined, 3
        // missed and failed. A declined call therefore carries both flags.
        if (missed == 2)
            log->set_declined(true);
        if (missed == 3)
            log->set_failed(true);
        log->set_duration_s(row.value(12).toUInt());
    }
    // Labels are stored in one column, one per line. Blank lines are dropped, so "Yes", an empty
    // line and "No" make two buttons.
    for (const QString& label : row.value(13).toString().split(u'\n', Qt::SkipEmptyParts))
        message.add_buttons(label.toStdString());
    // The number is checked against the enum before the cast, so a stored value this build doesn't
    // know leaves the field unset.
    if (const int status = row.value(14).toInt(); status > 0 && ReminderStatus_IsValid(status))
        message.set_reminder_status(ReminderStatus(status));
    if (const auto replies = row.value(15).toUInt(); replies > 0)
        message.set_reply_count(replies);
    return message;
}

// Attachment and reactions, read after the row (they use queries of their own).
void complete(Store& store, ChatMessage& message, std::uint64_t viewer)
{
    // When the medium is not found, the message keeps its attachment id but carries no attachment.
    if (message.attachment_id() != 0)
        if (auto attachment = attachmentById(store, message.attachment_id()))
            *message.mutable_attachment() = *attachment;
    completeForward(store, message);
    if (auto preview = storedPreview(store, message.id()))
        *message.mutable_link_preview() = *preview;
    if (auto poll = storedPoll(store, message.id(), viewer))
        *message.mutable_poll() = std::move(*poll);
    // Rowid order lists the emoji by first use, so a group keeps its place while later users join
    // it.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT emoji, user_id FROM reactions WHERE message_id = ? "
                                               "ORDER BY rowid"),
                                {qint64(message.id())});
    // The rows are copied out first because userById() below gets the same store while the list is
    // being worked through.
    std::vector<std::pair<QString, std::uint64_t>> all;
    while (rows.next())
        all.emplace_back(rows.value(0).toString(), rows.value(1).toULongLong());
    // Folds one row per user into one entry per emoji. With rows (A, 5), (B, 7), (A, 9) and viewer
    // 9, the result is A with count 2 and mine set, then B with count 1.
    for (const auto& [emoji, user] : all) {
        Reaction* reaction = nullptr;
        for (Reaction& existing : *message.mutable_reactions())
            if (existing.emoji() == emoji.toStdString())
                reaction = &existing;
        if (!reaction) {
            reaction = message.add_reactions();
            reaction->set_emoji(emoji.toStdString());
        }
        // Counted before the user is looked up, so a reactor whom userById() does not find still
        // counts, and the count can exceed the number of reactors listed.
        reaction->set_count(reaction->count() + 1);
        if (user == viewer)
            reaction->set_mine(true);
        if (auto reactor = userById(store, user))
            *reaction->add_reactors() = *reactor;
    }
}

// Expects sql to select exactly columns(), in that order. Messages come back in the order of the
// query; no match gives an empty vector.
std::vector<ChatMessage> readMessages(Store& store, const QString& sql, std::initializer_list<QVariant> values,
                                      std::uint64_t viewer)
{
    std::vector<ChatMessage> out;
    QSqlQuery& rows = store.run(sql, values);
    // Two passes: the rows are drained first, then each message is completed, since complete()
    // runs further queries on the store.
    while (rows.next())
        out.push_back(messageOfRow(rows));
    for (ChatMessage& message : out)
        complete(store, message, viewer);
    return out;
}

// The message a send just stored, as `messageById` reads it back, without
// asking the store for what a new message cannot have yet (an edit,
// replies, reactions, a link preview): every send's echo takes this road.
ChatMessage sentMessage(Store& store, const SendMessage& asked, std::uint64_t id, std::uint64_t sender,
                        const QString& text, qint64 sentAt, std::uint64_t replyTo, bool forwardStored)
{
    ChatMessage message;
    message.set_id(id);
    message.set_chat_id(asked.chat_id());
    message.set_sender_id(sender);
    message.set_text(text.toStdString());
    message.set_sent_at(sentAt);
    message.set_attachment_id(asked.attachment_id());
    // The reply target as checked by replyInChat, not the one asked for, so the echo matches the
    // stored row.
    message.set_reply_to(replyTo);
    message.set_client_msg_id(asked.client_msg_id());
    // The trip through QString is deliberate: the row is written from a QString, so bytes that are
    // not valid UTF-8 come out replaced here just as they do when read back.
    message.set_group_id(QString::fromStdString(asked.group_id()).toStdString());
    message.set_edited_at(0);
    if (asked.attachment_id() != 0)
        if (auto attachment = attachmentById(store, asked.attachment_id()))
            *message.mutable_attachment() = *attachment;
    // Forward and poll are read back from the store, so storeForward and storePoll have to run
    // before this function.
    if (forwardStored)
        completeForward(store, message);
    if (asked.poll_options_size() > 0)
        if (auto poll = storedPoll(store, id, sender))
            *message.mutable_poll() = std::move(*poll);
    return message;
}

// Takes the chat from the message itself. The whole chat gets one envelope, so the message must
// hold nothing that differs per reader; react() needs a push per member for that reason.
void echo(Server& server, const ChatMessage& message)
{
    Envelope push;
    *push.mutable_message_received()->mutable_message() = message;
    server.pushToChat(message.chat_id(), push);
}

// Runs in a fixed order: resend check, permission and content checks, the hold for an absent
// receiver, the insert, then the echo and what follows from it. The refusals before the insert
// leave no message row behind.
void sendMessage(Request& request)
{
    SendMessage asked = request.envelope.send_message();
    Store& store = request.store();
    const std::uint64_t me = request.me();
    // An id of 0 means the client gave none, and two such sends make two messages. The lookup
    // stands before mayPost, so a resend is answered from the store even if the sender has since
    // lost the right to write.
    if (asked.client_msg_id() != 0) {
        // "<> 0" lets SQLite use the partial index that holds client ids;
        // without it every send reads the whole table.
        const QVariant stored = store.value(
            QStringLiteral("SELECT id FROM messages WHERE sender_id = ? AND client_msg_id = ? AND client_msg_id <> 0"),
            {qint64(me), qint64(asked.client_msg_id())});
        if (stored.isValid()) {
            // A resend: the stored message again, to the sender only; a story
            // reply, asked as a request, has it as its answer.
            const bool asking = asked.story_ref() != 0 && request.envelope.request_id() != 0;
            // Read in full through messageById rather than sentMessage, because an older message
            // may have gained edits, replies or reactions since it was stored.
            if (auto message = messageById(store, stored.toULongLong(), me)) {
                Envelope push;
                *push.mutable_message_received()->mutable_message() = *message;
                if (asking)
                    return request.reply(std::move(push));
                request.server.pushToUser(me, push);
            } else if (asking) {
                return request.refuse(QStringLiteral("message not found"));
            }
            // Leaves in each resend case, also when the message could not be read back, so a known
            // client id does not reach the insert.
            return;
        }
    }
    const QString text = QString::fromStdString(asked.text());
    if (!mayPost(store, asked.chat_id(), me))
        return request.refuse(QStringLiteral("not allowed to write here"));
    // Measured after the conversion to QString, thus on the text that will be stored.
    if (text.toUtf8().size() > kMaxText)
        return request.refuse(QStringLiteral("message too long"));
    // An id of 0 means no attachment. An unreadable medium and a restricted one get the same
    // words, so the answer does not tell them apart.
    if (asked.attachment_id() != 0 &&
        (!mayReadMedium(store, asked.attachment_id(), me) || isRestrictedMedium(store, asked.attachment_id())))
        return request.refuse(QStringLiteral("medium not found"));
    // A shared post or story is the whole message.
    if (text.isEmpty() && asked.attachment_id() == 0 && asked.post_ref() == 0 && asked.story_ref() == 0)
        return request.refuse(QStringLiteral("empty message"));
    // An empty string means that the poll is acceptable; otherwise the string itself is the reason
    // sent to the client.
    if (const QString pollFault = pollRefusal(asked); !pollFault.isEmpty())
        return request.refuse(pollFault);
    // Stands before the insert, so a forward that can't be made is refused without a message row.
    if (!deriveForward(store, me, asked))
        return request.refuse(QStringLiteral("message not found"));
    // A reply target outside this chat is dropped, not refused: the message still goes out, as an
    // ordinary one.
    const std::uint64_t replyTo = replyInChat(store, asked.chat_id(), asked.reply_to());
    // True ends the send here, with no insert and no echo from this call. It comes after the
    // checks, so a text that is too long is refused at once and not held.
    if (asked.when_online() && holdUntilOnline(request))
        return;
    const qint64 sentAt = nowSeconds();
    // The column list leaves edited_at, call and button columns to their defaults; sentMessage
    // relies on a new message having none of these.
    const qint64 id = store.insert(
        QStringLiteral("INSERT INTO messages (chat_id, sender_id, text, sent_at, attachment_id, reply_to, "
                       "client_msg_id, group_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(asked.chat_id()), qint64(me), text, sentAt, qint64(asked.attachment_id()), qint64(replyTo),
         qint64(asked.client_msg_id()), QString::fromStdString(asked.group_id())});
    // An id of 0 is read as a failed insert; going on would tie the forward and poll to no
    // message.
    if (id == 0)
        return request.refuse(QStringLiteral("not stored"));
    // Both writes need the new id, and both must be done before sentMessage reads them back for
    // the echo.
    const bool forwardStored = storeForward(store, std::uint64_t(id), asked);
    storePoll(store, std::uint64_t(id), asked);
    const ChatMessage message = sentMessage(store, asked, std::uint64_t(id), me, text, sentAt, replyTo, forwardStored);
    echo(request.server, message);
    // A story reply waits for its answer: the stored message.
    if (asked.story_ref() != 0) {
        // Sent in addition to the echo: the echo goes to the chat, while this goes back as the
        // answer to the request.
        Envelope answer;
        *answer.mutable_message_received()->mutable_message() = message;
        request.reply(std::move(answer));
    }
    // These three come after the echo, so they act on a message already sent out to the chat.
    previewOwnLinks(request.server, message);
    answerBotButton(request.server, message);
    runBotAnswer(request.server, message);
}

// Picks a page in one of three ways, with around_id first, then after_id, then before_id; the
// others are ignored when an earlier one is set. Each branch leaves the page oldest first, which
// the shared steps below count on.
void history(Request& request)
{
    const HistoryRequest& asked = request.envelope.history_request();
    Store& store = request.store();
    // Visitors read public chats before they join.
    if (!isMember(store, asked.chat_id(), request.me()) &&
        !store.value(QStringLiteral("SELECT is_public FROM chats WHERE id = ?"), {qint64(asked.chat_id())}).toBool())
        return request.refuse(QStringLiteral("chat not found"));
    // The limit applies in SQL, before messages hidden for the reader are taken out. A page of 50
    // with 3 hidden ones arrives as 47, so a short page alone does not prove that the history
    // ends.
    const int limit = asked.limit() == 0 ? 50 : std::min<int>(int(asked.limit()), kPageLimit);
    const qint64 chat = qint64(asked.chat_id());
    std::vector<ChatMessage> page;
    const QString select = QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM messages WHERE chat_id = ? ");
    // Splits the limit around the id, the named message falling in the second half. A limit of 5
    // around 40 gives up to 2 messages below 40 and 3 from 40 up; a limit of 1 gives 0 and 1, so
    // the named message is still found.
    if (asked.around_id() != 0) {
        page = readMessages(store, select + QStringLiteral("AND id < ? ORDER BY id DESC LIMIT ?"),
                            {chat, qint64(asked.around_id()), limit / 2}, request.me());
        // Read downwards to get the nearest older ones, then turned so that the second half can be
        // appended in ascending order.
        std::reverse(page.begin(), page.end());
        auto after = readMessages(store, select + QStringLiteral("AND id >= ? ORDER BY id ASC LIMIT ?"),
                                  {chat, qint64(asked.around_id()), limit - limit / 2}, request.me());
        page.insert(page.end(), after.begin(), after.end());
    } else if (asked.after_id() != 0) {
        // Ascending order makes this the page directly after the id, not the newest messages of
        // the chat.
        page = readMessages(store, select + QStringLiteral("AND id > ? ORDER BY id ASC LIMIT ?"),
                            {chat, qint64(asked.after_id()), limit}, request.me());
    } else {
        // Without before_id the largest possible id stands in, so the same query returns the
        // newest page.
        const qint64 before = asked.before_id() != 0 ? qint64(asked.before_id()) : std::numeric_limits<qint64>::max();
        page = readMessages(store, select + QStringLiteral("AND id < ? ORDER BY id DESC LIMIT ?"),
                            {chat, before, limit}, request.me());
        std::reverse(page.begin(), page.end());
    }
    // What the reader removed from their own view stays out of it.
    std::erase_if(page, [&](const ChatMessage& m) { return isHiddenFor(store, m.id(), request.me()); });
    // Every page goes out newest first, as the client reads it.
    std::reverse(page.begin(), page.end());
    Envelope answer;
    auto* response = answer.mutable_history_response();
    response->set_chat_id(asked.chat_id());
    // Handed back as asked, 0 when unset, so the client can tell which request the page belongs
    // to.
    response->set_around_id(asked.around_id());
    for (ChatMessage& message : page)
        *response->add_messages() = std::move(message);
    request.reply(std::move(answer));
}

// The sender's own message in the chat named, else nothing.
std::optional<ChatMessage> ownMessage(Request& request, std::uint64_t chatId, std::uint64_t messageId)
{
    auto message = messageById(request.store(), messageId, request.me());
    if (!message || message->chat_id() != chatId || message->sender_id() != request.me() ||
        !isMember(request.store(), chatId, request.me()))
        return std::nullopt;
    return message;
}

void editMessage(Request& request)
{
    const EditMessageRequest& asked = request.envelope.edit_message_request();
    // Only the check matters here; the message itself is not needed for the update.
    if (!ownMessage(request, asked.chat_id(), asked.message_id()))
        return request.refuse(QStringLiteral("message not found"));
    const QString text = QString::fromStdString(asked.text());
    if (text.toUtf8().size() > kMaxText)
        return request.refuse(QStringLiteral("message too long"));
    const std::int64_t at = nowSeconds();
    request.store().run(QStringLiteral("UPDATE messages SET text = ?, edited_at = ? WHERE id = ?"),
                        {text, qint64(at), qint64(asked.message_id())});
    // The push carries only what changed, with the same time as the row, so clients and later
    // history agree on edited_at.
    Envelope push;
    auto* edited = push.mutable_message_edited();
    edited->set_chat_id(asked.chat_id());
    edited->set_message_id(asked.message_id());
    edited->set_text(asked.text());
    edited->set_edited_at(at);
    request.server.pushToChat(asked.chat_id(), push);
}

void deleteMessage(Request& request)
{
    const DeleteMessageRequest& asked = request.envelope.delete_message_request();
    const auto message = messageById(request.store(), asked.message_id(), request.me());
    // The sender deletes their own; authors and redactors of groups and channels any;
    // nobody who left.
    const QString role = roleIn(request.store(), asked.chat_id(), request.me());
    // The chat comparison guards the role: it was read for the chat named in the request, so
    // without it a redactor of chat 7 could delete a message of chat 9 by naming chat 7.
    if (!message || message->chat_id() != asked.chat_id() || role.isEmpty() ||
        (message->sender_id() != request.me() && role != QLatin1String("author") && role != QLatin1String("redactor")))
        return request.refuse(QStringLiteral("message not found"));
    Store& store = request.store();
    // One transaction, so the message and what hangs on it go together. A new table keyed by
    // message id needs its delete in here too.
    store.begin();
    store.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ?"), {qint64(asked.message_id())});
    store.run(QStringLiteral("DELETE FROM link_previews WHERE message_id = ?"), {qint64(asked.message_id())});
    dropPoll(store, asked.message_id());
    store.run(QStringLiteral("DELETE FROM messages WHERE id = ?"), {qint64(asked.message_id())});
    store.commit();
    // Pushed after the commit, when the message is gone from the store.
    Envelope push;
    auto* deleted = push.mutable_message_deleted();
    deleted->set_chat_id(asked.chat_id());
    deleted->set_message_id(asked.message_id());
    request.server.pushToChat(asked.chat_id(), push);
}

// The same emoji again takes the reaction back.
void react(Request& request)
{
    const ReactRequest& asked = request.envelope.react_request();
    Store& store = request.store();
    // Cut to 16 UTF-16 units before both the lookup and the insert, so a long string matches its
    // own stored form when sent again.
    const QString emoji = QString::fromStdString(asked.emoji()).left(16);
    const auto message = messageById(store, asked.message_id(), request.me());
    if (!message || !isMember(store, message->chat_id(), request.me()) || emoji.isEmpty())
        return request.refuse(QStringLiteral("message not found"));
    const qint64 id = qint64(asked.message_id());
    if (store.value(QStringLiteral("SELECT 1 FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?"),
                    {id, qint64(request.me()), emoji})
            .isValid())
        store.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?"),
                  {id, qint64(request.me()), emoji});
    else
        store.run(QStringLiteral("INSERT INTO reactions (message_id, user_id, emoji) VALUES (?, ?, ?)"),
                  {id, qint64(request.me()), emoji});
    // "mine" differs per reader: each member gets a copy of their own.
    std::vector<std::uint64_t> members;
    // The ids are collected before the loop, since messageById runs queries of its own for each
    // member.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"),
                                {qint64(message->chat_id())});
    while (rows.next())
        members.push_back(rows.value(0).toULongLong());
    for (std::uint64_t member : members) {
        // Read after the change and as this member, so the update holds the full new list with
        // "mine" set for them. The cost grows with the chat: 200 members mean 200 reads.
        const auto seen = messageById(store, asked.message_id(), member);
        Envelope push;
        auto* update = push.mutable_reactions_update();
        update->set_message_id(asked.message_id());
        update->set_chat_id(message->chat_id());
        *update->mutable_reactions() = seen->reactions();
        request.server.pushToUser(member, push);
    }
}

}  // namespace

// The table is static, so the returned span stays valid after the call. A new request kind is
// served once it has a row here.
std::span<const Handler> messageHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kSendMessage, true, sendMessage},
        {Envelope::kHistoryRequest, true, history},
        {Envelope::kEditMessageRequest, true, editMessage},
        {Envelope::kDeleteMessageRequest, true, deleteMessage},
        {Envelope::kReactRequest, true, react},
    };
    return handlers;
}

// Decides in order: the role, then the space, then the kind of chat. Non-members and readers are
// out before any of the rest is asked.
bool mayPost(Store& store, std::uint64_t chatId, std::uint64_t userId)
{
    const QString role = roleIn(store, chatId, userId);
    if (role.isEmpty() || role == QLatin1String("reader"))
        return false;
    const QString kind = store.value(QStringLiteral("SELECT kind FROM chats WHERE id = ?"), {qint64(chatId)}).toString();
    // Writing in a room of a space is the space's "post" power; an order's
    // chat is its buyer's and the staff's to write in.
    if (const std::uint64_t space =
            store.value(QStringLiteral("SELECT parent_id FROM chats WHERE id = ?"), {qint64(chatId)}).toULongLong();
        space != 0 && kind != QLatin1String("order"))
        return holdsPower(store, space, userId, "post");
    // Reached by chats outside a space, and by orders inside one.
    if (kind == QLatin1String("channel"))
        return role == QLatin1String("author") || role == QLatin1String("redactor");
    if (kind == QLatin1String("direct")) {
        // Nobody writes to someone who blocked them.
        const QVariant other = store.value(
            QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND user_id <> ?"), {qint64(chatId), qint64(userId)});
        // With no other member left there is nobody who could have blocked, and writing is
        // allowed.
        return !other.isValid() || !isBlockedBy(store, other.toULongLong(), userId);
    }
    return true;
}

// Returns the id unchanged or 0. A missing message reads as chat 0, so it fails the comparison
// just like one from another chat: replying in chat 9 to a message of chat 7 gives 0.
std::uint64_t replyInChat(Store& store, std::uint64_t chatId, std::uint64_t replyTo)
{
    if (replyTo == 0 ||
        store.value(QStringLiteral("SELECT chat_id FROM messages WHERE id = ?"), {qint64(replyTo)}).toULongLong() != chatId)
        return 0;
    return replyTo;
}

// Checks no membership: the viewer only shapes poll and reactions. Callers that serve a user
// decide for themselves whether that user may see or change the message.
std::optional<ChatMessage> messageById(Store& store, std::uint64_t id, std::uint64_t viewer)
{
    auto found = readMessages(store, QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM messages WHERE id = ?"),
                              {qint64(id)}, viewer);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

// Only stores the row: no permission check, no echo and no client message id. The caller does the
// pushing, and should expect 0 where sendMessage does, when the insert failed.
std::uint64_t postMessage(Server& server, std::uint64_t chatId, std::uint64_t sender, const QString& text,
                          std::int64_t sentAt, std::uint64_t attachmentId, std::uint64_t replyTo)
{
    return std::uint64_t(server.store().insert(
        QStringLiteral("INSERT INTO messages (chat_id, sender_id, text, sent_at, attachment_id, reply_to) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {qint64(chatId), qint64(sender), text, qint64(sentAt), qint64(attachmentId), qint64(replyTo)}));
}

// Unlike react(), this does not toggle and pushes nothing. OR IGNORE turns a row that would break
// a uniqueness rule of the table into a no-op.
void addReaction(Store& store, std::uint64_t messageId, std::uint64_t userId, const QString& emoji)
{
    store.run(QStringLiteral("INSERT OR IGNORE INTO reactions (message_id, user_id, emoji) VALUES (?, ?, ?)"),
              {qint64(messageId), qint64(userId), emoji});
}

}  // namespace kestu::devserver
