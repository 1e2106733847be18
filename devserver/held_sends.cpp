// Messages sent "when online": a message to the peer of a direct chat who is
// away is held, the sender told it is scheduled, and it goes out as an
// ordinary send when the peer signs in.
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

void ensureHeldTable(Store& store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS held_sends ("
                             "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "sender_id INTEGER NOT NULL, "
                             "peer_id INTEGER NOT NULL, "
                             "client_msg_id INTEGER NOT NULL, "
                             "payload BLOB NOT NULL)"),
              {});
}

void tellScheduled(Server& server, std::uint64_t sender, const SendMessage& message)
{
    Envelope push;
    auto* scheduled = push.mutable_message_scheduled();
    scheduled->set_chat_id(message.chat_id());
    scheduled->set_client_msg_id(message.client_msg_id());
    server.pushToUser(sender, push);
}

}  // namespace

bool holdUntilOnline(Request& request)
{
    const SendMessage& asked = request.envelope.send_message();
    Store& store = request.store();
    const qint64 chat = qint64(asked.chat_id());
    if (store.value(QStringLiteral("SELECT kind FROM chats WHERE id = ?"), {chat}).toString() != QLatin1String("direct"))
        return false;
    const QVariant peer = store.value(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND user_id <> ?"),
                                      {chat, qint64(request.me())});
    if (!peer.isValid() || request.server.isOnline(peer.toULongLong()))
        return false;
    ensureHeldTable(store);
    // A resend of a held message is held once.
    const bool known = asked.client_msg_id() != 0 &&
                       store
                           .value(QStringLiteral("SELECT 1 FROM held_sends WHERE sender_id = ? AND client_msg_id = ?"),
                                  {qint64(request.me()), qint64(asked.client_msg_id())})
                           .isValid();
    if (!known) {
        SendMessage held = asked;
        held.clear_when_online();
        const std::string bytes = held.SerializeAsString();
        store.run(QStringLiteral("INSERT INTO held_sends (sender_id, peer_id, client_msg_id, payload) "
                                 "VALUES (?, ?, ?, ?)"),
                  {qint64(request.me()), qint64(peer.toULongLong()), qint64(asked.client_msg_id()),
                   QByteArray(bytes.data(), qsizetype(bytes.size()))});
    }
    tellScheduled(request.server, request.me(), asked);
    return true;
}

void deliverHeldSends(Server& server, std::uint64_t userId)
{
    Store& store = server.store();
    ensureHeldTable(store);
    std::vector<std::pair<std::uint64_t, QByteArray>> due;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT sender_id, payload FROM held_sends WHERE peer_id = ? ORDER BY id"),
                                {qint64(userId)});
    while (rows.next())
        due.emplace_back(rows.value(0).toULongLong(), rows.value(1).toByteArray());
    if (due.empty())
        return;
    store.run(QStringLiteral("DELETE FROM held_sends WHERE peer_id = ?"), {qint64(userId)});
    // After the peer's sign-in has been answered: the messages then arrive
    // as pushes to a session that is ready for them.
    QTimer::singleShot(0, &server, [&server, due = std::move(due)] {
        for (const auto& [sender, payload] : due) {
            Envelope envelope;
            if (!envelope.mutable_send_message()->ParseFromArray(payload.constData(), int(payload.size())))
                continue;
            Connection as;
            as.userId = sender;
            as.sink = [](const QByteArray&) {};
            server.handleFrame(as, wire::encode(envelope));
        }
    });
}

}  // namespace kestu::devserver
