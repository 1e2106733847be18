// The demo world's running of spaces: in the crew the demo user made, a
// member banned who has appealed; and a space of someone else's that bans
// the demo user, who can appeal there.
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

std::uint64_t demoSpaceAdminUser(Store& store, const char* username)
{
    return store.value(QStringLiteral("SELECT id FROM users WHERE username = ?"), {QString::fromLatin1(username)})
        .toULongLong();
}

void demoSpaceAdminBan(Store& store, std::uint64_t space, std::uint64_t user, std::uint64_t by, const char* reason,
                       std::int64_t at)
{
    store.run(QStringLiteral("INSERT OR REPLACE INTO space_bans (chat_id, user_id, by_id, reason, at) VALUES (?, ?, ?, "
                             "?, ?)"),
              {qint64(space), qint64(user), qint64(by), QString::fromUtf8(reason), qint64(at)});
    store.run(QStringLiteral("DELETE FROM members WHERE user_id = ? AND (chat_id = ? OR chat_id IN (SELECT id FROM "
                             "chats WHERE parent_id = ?))"),
              {qint64(user), qint64(space), qint64(space)});
}

}  // namespace

void seedSpaceAdminOnce(Server& server)
{
    Store& store = server.store();
    if (store.value(QStringLiteral("SELECT 1 FROM chats WHERE handle = 'nightowls'")).isValid())
        return;
    const std::uint64_t crew =
        store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'")).toULongLong();
    const std::uint64_t alice = demoSpaceAdminUser(store, "alice");
    const std::uint64_t bob = demoSpaceAdminUser(store, "bob");
    const std::uint64_t erin = demoSpaceAdminUser(store, "erin");
    if (!crew || !alice || !bob || !erin)
        return;
    const std::int64_t now = nowSeconds();
    store.begin();
    // The crew is open to find; erin was banned from it and asks to come back.
    store.run(QStringLiteral("UPDATE chats SET is_public = 1 WHERE id = ?"), {qint64(crew)});
    demoSpaceAdminBan(store, crew, erin, alice, "Posted the same link in every room", now - 3 * 86400);
    store.insert(QStringLiteral("INSERT INTO space_appeals (chat_id, user_id, text, at, status) VALUES (?, ?, ?, ?, "
                                "'open')"),
                 {qint64(crew), qint64(erin),
                  QStringLiteral("Sorry about the links, that was a script gone wrong. It will not happen again."),
                  qint64(now - 86400)});
    // Bob's space keeps the demo user out until an appeal is accepted.
    const std::uint64_t owls =
        createChat(store, QStringLiteral("community"), QStringLiteral("Night owls"), bob, {bob, erin});
    store.run(QStringLiteral("UPDATE chats SET handle = 'nightowls', is_public = 1 WHERE id = ?"), {qint64(owls)});
    demoSpaceAdminBan(store, owls, alice, bob, "Spoilers in the film room", now - 2 * 86400);
    store.commit();
}

}  // namespace kestu::devserver
