// The demo world's voice rooms: a space of friends with two rooms to talk in.
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

void seedVoiceSpace(Server& server, const std::vector<std::uint64_t>& ids)
{
    if (ids.size() < 4)
        return;
    Store& store = server.store();
    const std::vector<std::uint64_t> crew(ids.begin(), ids.begin() + 4);
    const std::uint64_t space = createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), ids[0], crew);
    store.run(QStringLiteral("UPDATE chats SET handle = 'trailcrew' WHERE id = ?"), {qint64(space)});
    const std::uint64_t section = addSection(store, space, QStringLiteral("Talk"));
    for (const auto& [kind, title] : {std::pair{QStringLiteral("group"), QStringLiteral("plans")},
                                      std::pair{QStringLiteral("voice"), QStringLiteral("Campfire")},
                                      std::pair{QStringLiteral("voice"), QStringLiteral("Summit call")}}) {
        const std::uint64_t room = createChat(store, kind, title, ids[0], crew);
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(space), qint64(section), qint64(room)});
    }
}

void seedVoiceSpaceOnce(Server& server)
{
    Store& store = server.store();
    if (store.value(QStringLiteral("SELECT 1 FROM chats WHERE handle = 'trailcrew'")).isValid())
        return;
    std::vector<std::uint64_t> ids;
    QSqlQuery& people = store.run(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 4"));
    while (people.next())
        ids.push_back(people.value(0).toULongLong());
    people.finish();
    if (ids.size() < 4)
        return;
    store.begin();
    seedVoiceSpace(server, ids);
    store.commit();
}

}  // namespace kestu::devserver
