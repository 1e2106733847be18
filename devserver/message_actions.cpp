// Acting on messages: hiding one from the requester's own view, reports,
// forward credits, restricted media and albums sent in one go.
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// An album of exactly 30 items is still accepted.
constexpr int kActionAlbumMaxItems = 30;

// Removes the message from the requester's view only.
void hideMessage(Request& request)
{
    const HideMessageRequest& asked = request.envelope.hide_message_request();
    Store& store = request.store();
    const auto message = messageById(store, asked.message_id(), request.me());
    // The chat named by the client must be the one the message is really in, and the requester
    // must belong to it. All three failures give the same refusal, so it does not tell which one
    // applied.
    if (!message || message->chat_id() != asked.chat_id() || !isMember(store, asked.chat_id(), request.me()))
        return request.refuse(QStringLiteral("message not found"));
    // OR IGNORE makes hiding the same message twice harmless. The message itself stays for the
    // others; isHiddenFor looks up this row.
    store.run(QStringLiteral("INSERT OR IGNORE INTO hidden_messages (user_id, message_id) VALUES (?, ?)"),
              {qint64(request.me()), qint64(asked.message_id())});
    Envelope push;
    auto* gone = push.mutable_message_deleted();
    gone->set_chat_id(asked.chat_id());
    gone->set_message_id(asked.message_id());
    // The push has the form of a real deletion but goes to the requester alone, so their clients
    // drop the message while the rest of the chat hears nothing.
    request.server.pushToUser(request.me(), push);
}

void report(Request& request)
{
    const ReportRequest& asked = request.envelope.report_request();
    Store& store = request.store();
    if (asked.target_user_id() == 0 || !userById(store, asked.target_user_id()))
        return request.refuse(QStringLiteral("user not found"));
    // Staff read what was reported as it stood, also once it changed.
    QString snapshot;
    // A message id takes precedence over a post id when both are given. The reporter must be in
    // the message's chat, otherwise the report is refused; a post that is not found merely leaves
    // the snapshot empty.
    if (asked.message_id() != 0) {
        const auto message = messageById(store, asked.message_id(), request.me());
        if (!message || !isMember(store, message->chat_id(), request.me()))
            return request.refuse(QStringLiteral("message not found"));
        snapshot = QString::fromStdString(message->text());
    } else if (asked.post_id() != 0) {
        snapshot = store.value(QStringLiteral("SELECT text FROM posts WHERE id = ?"), {qint64(asked.post_id())})
                       .toString();
    }
    // Texts from the client are cut to fixed lengths before they are stored, and the snapshot to
    // 4000 UTF-16 units. Ids that were not given are stored as 0.
    store.run(QStringLiteral("INSERT INTO reports (reporter_id, target_user_id, chat_id, message_id, post_id, reason, "
                             "details, sub_reason, via, made_at, snapshot) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {qint64(request.me()), qint64(asked.target_user_id()), qint64(asked.chat_id()), qint64(asked.message_id()),
               qint64(asked.post_id()), int(asked.reason()), QString::fromStdString(asked.details()).left(2000),
               QString::fromStdString(asked.sub_reason()).left(200), QString::fromStdString(asked.via()).left(40),
               nowSeconds(), snapshot.left(4000)});
    Envelope answer;
    answer.mutable_report_response()->set_accepted(true);
    request.reply(std::move(answer));
}

// Several pictures in one go: one message per item, one group id, and one
// push that carries them all (the first item holds the caption).
void sendAlbum(Request& request)
{
    const SendMessage& asked = request.envelope.send_album();
    Store& store = request.store();
    const std::uint64_t me = request.me();
    const int count = asked.album_items_size();
    if (count < 1 || count > kActionAlbumMaxItems)
        return request.refuse(QStringLiteral("bad album"));
    if (!mayPost(store, asked.chat_id(), me))
        return request.refuse(QStringLiteral("not allowed to write here"));
    // Every item is checked before the first one is written, so one bad medium refuses the whole
    // album and leaves nothing behind. Restricted media are refused even if the sender can read
    // them.
    for (const AlbumItem& item : asked.album_items()) {
        if (item.attachment_id() == 0 || !mayReadMedium(store, item.attachment_id(), me) ||
            isRestrictedMedium(store, item.attachment_id()))
            return request.refuse(QStringLiteral("medium not found"));
    }
    const QString groupId = QString::fromStdString(asked.group_id()).left(200);
    const std::uint64_t replyTo = replyInChat(store, asked.chat_id(), asked.reply_to());
    std::vector<std::uint64_t> ids;
    // The items are inserted in one transaction, so others do not see a half-stored album.
    store.begin();
    for (int i = 0; i < count; ++i) {
        const AlbumItem& item = asked.album_items(i);
        // Items are recognised by sender and client id; an item with id 0 cannot be recognised and
        // is stored each time. If items 11 and 12 are stored and 11, 12 and 13 are sent again,
        // only 13 is added.
        if (item.client_msg_id() != 0 &&
            store.value(QStringLiteral("SELECT id FROM messages WHERE sender_id = ? AND client_msg_id = ? AND "
                                       "client_msg_id <> 0"),
                        {qint64(me), qint64(item.client_msg_id())})
                .isValid())
            continue;  // a resend of an item already stored
        // Caption and reply go by the position in the request, not by the first item newly stored.
        // A resend that adds only the third item therefore does not repeat the caption.
        const qint64 id = store.insert(
            QStringLiteral("INSERT INTO messages (chat_id, sender_id, text, sent_at, attachment_id, reply_to, "
                           "client_msg_id, group_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {qint64(asked.chat_id()), qint64(me), i == 0 ? QString::fromStdString(asked.text()) : QString(),
             nowSeconds(), qint64(item.attachment_id()), i == 0 ? qint64(replyTo) : qint64(0),
             qint64(item.client_msg_id()), groupId});
        // An insert that failed gives 0 and is left out of the push.
        if (id != 0)
            ids.push_back(std::uint64_t(id));
    }
    store.commit();
    // Everything was a resend or failed, so there is nothing new to announce to the chat.
    if (ids.empty())
        return;
    Envelope push;
    auto* received = push.mutable_message_received();
    for (std::uint64_t id : ids) {
        // The messages are read back from the store after the commit, so the push carries them in
        // the form messageById builds.
        if (auto message = messageById(store, id, me))
            *received->add_album() = *message;
    }
    // The first item also fills the single-message field below, and album(0) needs at least one
    // element.
    if (received->album().empty())
        return;
    *received->mutable_message() = received->album(0);
    request.server.pushToChat(asked.chat_id(), push);
}

}  // namespace

std::span<const Handler> messageActionHandlers()
{
    // Static storage keeps the table alive after the return; the span only points into it.
    static constexpr Handler handlers[] = {
        {Envelope::kHideMessageRequest, true, hideMessage},
        {Envelope::kReportRequest, true, report},
        {Envelope::kSendAlbum, true, sendAlbum},
    };
    return handlers;
}

bool isHiddenFor(Store& store, std::uint64_t messageId, std::uint64_t userId)
{
    return store
        .value(QStringLiteral("SELECT 1 FROM hidden_messages WHERE user_id = ? AND message_id = ?"),
               {qint64(userId), qint64(messageId)})
        .isValid();
}

bool isRestrictedMedium(Store& store, std::uint64_t mediumId)
{
    // A row's mere presence is the mark. attachmentById passes it on to clients, and sendAlbum
    // refuses such media.
    return store.value(QStringLiteral("SELECT 1 FROM restricted_media WHERE media_id = ?"), {qint64(mediumId)}).isValid();
}

void restrictMedium(Store& store, std::uint64_t mediumId)
{
    store.run(QStringLiteral("INSERT OR IGNORE INTO restricted_media (media_id) VALUES (?)"), {qint64(mediumId)});
}

// Replaces the credit the client sent with one taken from the store, changing `send` in place.
// False means that no source the sender can read was found.
bool deriveForward(Store& store, std::uint64_t sender, SendMessage& send)
{
    const std::uint64_t sourceId = send.forwarded_message_id();
    if (sourceId == 0) {
        // Nothing to take a credit from: none is stored.
        send.clear_forwarded_from();
        send.clear_forwarded_chat_id();
        return true;
    }
    // The left joins keep the row when the message is no forward or its sender or chat has no row;
    // the columns concerned then read as empty or 0.
    QSqlQuery& source = store.run(
        QStringLiteral("SELECT m.chat_id, m.sender_id, f.from_name, f.chat_id, f.source_id, u.name, u.username, "
                       "c.is_public FROM messages m LEFT JOIN forwards f ON f.message_id = m.id "
                       "LEFT JOIN users u ON u.id = m.sender_id LEFT JOIN chats c ON c.id = m.chat_id WHERE m.id = ?"),
        {qint64(sourceId)});
    if (source.next()) {
        const std::uint64_t chatId = source.value(0).toULongLong();
        const QString fromName = source.value(2).toString();
        const std::uint64_t firstChat = source.value(3).toULongLong();
        const std::uint64_t firstId = source.value(4).toULongLong();
        const QString name = source.value(5).toString();
        const QString username = source.value(6).toString();
        const bool open = source.value(7).toBool();
        // The values are copied out first, because the checks that follow run queries of their
        // own.
        source.finish();
        if ((open || isMember(store, chatId, sender)) && !isHiddenFor(store, sourceId, sender)) {
            // A forward of a forward credits the first source.
            const bool again = !fromName.isEmpty() && firstChat != 0;
            send.set_forwarded_from((again ? fromName : name.isEmpty() ? username : name).toStdString());
            send.set_forwarded_chat_id(again ? firstChat : chatId);
            send.set_forwarded_message_id(again ? firstId : sourceId);
            return true;
        }
    }
    // Reached when the source does not exist, is hidden for the sender, or lies in a closed chat
    // the sender is not in.
    source.finish();
    // The client names the first source of a forward it forwards on: a
    // forward of that source the sender can read carries its credit.
    QSqlQuery& onward = store.run(
        QStringLiteral("SELECT f.from_name FROM forwards f JOIN messages m ON m.id = f.message_id "
                       "JOIN members b ON b.chat_id = m.chat_id AND b.user_id = ? "
                       "WHERE f.source_id = ? AND f.chat_id = ? AND f.from_name <> '' LIMIT 1"),
        {qint64(sender), qint64(sourceId), qint64(send.forwarded_chat_id())});
    if (!onward.next())
        return false;
    send.set_forwarded_from(onward.value(0).toString().toStdString());
    onward.finish();
    return true;
}

bool storeForward(Store& store, std::uint64_t messageId, const SendMessage& asked)
{
    // An ordinary message has none of these and gets no row, which completeForward takes as "not a
    // forward". A shared post or story counts even without a forwarded name or chat.
    if (asked.forwarded_from().empty() && asked.forwarded_chat_id() == 0 && asked.post_ref() == 0 &&
        asked.story_ref() == 0)
        return false;
    // The credit is stored as it stands in `asked`; working out who deserves it is the job of
    // deriveForward, which has to run before this.
    store.run(QStringLiteral("INSERT OR REPLACE INTO forwards (message_id, from_name, chat_id, source_id, post_ref, "
                             "story_ref) VALUES (?, ?, ?, ?, ?, ?)"),
              {qint64(messageId), QString::fromStdString(asked.forwarded_from()).left(200),
               qint64(asked.forwarded_chat_id()), qint64(asked.forwarded_message_id()), qint64(asked.post_ref()),
               qint64(asked.story_ref())});
    return true;
}

void completeForward(Store& store, ChatMessage& message)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT from_name, chat_id, source_id, post_ref, story_ref FROM forwards "
                                              "WHERE message_id = ?"),
                               {qint64(message.id())});
    // Without a row the message is left untouched, so this can be called for any message.
    if (!row.next())
        return;
    message.set_forwarded_from(row.value(0).toString().toStdString());
    message.set_forwarded_chat_id(row.value(1).toULongLong());
    message.set_forwarded_message_id(row.value(2).toULongLong());
    message.set_post_ref(row.value(3).toULongLong());
    message.set_story_ref(row.value(4).toULongLong());
    row.finish();
}

}  // namespace kestu::devserver
