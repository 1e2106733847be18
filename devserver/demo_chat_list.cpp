// `--demo-chats N`: N more groups for the first demo account, each with a
// last message at its own time, so the chat list can be tried at size.
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

void seedManyChats(Server& server, const QString& username, int count)
{
    Store& store = server.store();
    const std::uint64_t owner =
        store.value(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username}).toULongLong();
    if (owner == 0 || count <= 0)
        return;
    const QString marker = QStringLiteral("Crowd %1");
    if (store.value(QStringLiteral("SELECT COUNT(*) FROM chats WHERE title LIKE 'Crowd %'")).toInt() >= count)
        return;
    const std::uint64_t other =
        store.value(QStringLiteral("SELECT id FROM users WHERE id <> ? ORDER BY id LIMIT 1"), {qint64(owner)})
            .toULongLong();
    const std::int64_t now = nowSeconds();
    store.begin();
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint64_t> members{owner};
        if (other)
            members.push_back(other);
        const std::uint64_t chat = createChat(store, QStringLiteral("group"), marker.arg(i + 1), owner, members);
        postMessage(server, chat, other ? other : owner, QStringLiteral("Message number %1").arg(i + 1),
                    now - 86400 * 3 - std::int64_t(i) * 97);
    }
    store.commit();
    server.say(QStringLiteral("demo: %1 more chats for %2").arg(count).arg(username));
}

}  // namespace kestu::devserver
