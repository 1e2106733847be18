// The demo world's voice rooms: a space of friends with two rooms to talk in.
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Two roles of the crew: leads, who manage the rooms without having made the
// space, and regulars, a colour without powers.
void seedCrewRoles(Store& store, std::uint64_t space, const std::vector<std::uint64_t>& crew)
{
    // Needs four people in crew: the first is the author of both roles, the second gets this one,
    // and the last two become regulars. addRole has to come first, since its id is what grantRole
    // takes.
    const std::uint64_t leads = addRole(store, {.spaceId = space,
                                                .name = QStringLiteral("Trail leads"),
                                                .powers = {QStringLiteral("post"), QStringLiteral("manage_rooms")},
                                                .color = 0xE8873A,
                                                .authorId = crew[0]});
    grantRole(store, leads, crew[1]);
    const std::uint64_t regulars =
        addRole(store, {.spaceId = space, .name = QStringLiteral("Regulars"), .color = 0x3FA7D6, .authorId = crew[0]});
    grantRole(store, regulars, crew[2]);
    grantRole(store, regulars, crew[3]);
}

}  // namespace

void seedVoiceSpace(Server& server, const std::vector<std::uint64_t>& ids)
{
    // The roles need four people, so with fewer nothing is created at all.
    if (ids.size() < 4)
        return;
    Store& store = server.store();
    // Anyone past the fourth stays outside the space and its rooms.
    const std::vector<std::uint64_t> crew(ids.begin(), ids.begin() + 4);
    const std::uint64_t space = createChat(store, QStringLiteral("community"), QStringLiteral("Trail crew"), ids[0], crew);
    // seedVoiceSpaceOnce finds the space by this handle, so the two have to change together.
    store.run(QStringLiteral("UPDATE chats SET handle = 'trailcrew' WHERE id = ?"), {qint64(space)});
    const std::uint64_t section = addSection(store, space, QStringLiteral("Talk"));
    for (const auto& [kind, title] : {std::pair{QStringLiteral("group"), QStringLiteral("plans")},
                                      std::pair{QStringLiteral("voice"), QStringLiteral("Campfire")},
                                      std::pair{QStringLiteral("voice"), QStringLiteral("Summit call")}}) {
        // Each room is a chat of its own with the same crew; only the update below places it in
        // the space and its section, so both of those have to exist before the loop.
        const std::uint64_t room = createChat(store, kind, title, ids[0], crew);
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(space), qint64(section), qint64(room)});
    }
    seedCrewRoles(store, space, crew);
}

void seedVoiceSpaceOnce(Server& server)
{
    Store& store = server.store();
    const QVariant seeded = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'"));
    if (seeded.isValid()) {
        // A crew seeded before spaces had roles gets them now.
        const std::uint64_t space = seeded.toULongLong();
        if (store.value(QStringLiteral("SELECT 1 FROM space_roles WHERE chat_id = ?"), {qint64(space)}).isValid())
            return;
        std::vector<std::uint64_t> crew;
        // Sorted by id like the people query further down, so both paths hand seedCrewRoles a crew
        // in the same order.
        QSqlQuery& members = store.run(
            QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? ORDER BY user_id LIMIT 4"), {qint64(space)});
        while (members.next())
            crew.push_back(members.value(0).toULongLong());
        // The ids are copied out and the query is closed before any role is written.
        members.finish();
        // The limit allows no more than four, and with fewer seedCrewRoles would index past the
        // end.
        if (crew.size() == 4)
            seedCrewRoles(store, space, crew);
        return;
    }
    std::vector<std::uint64_t> ids;
    QSqlQuery& people = store.run(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 4"));
    while (people.next())
        ids.push_back(people.value(0).toULongLong());
    people.finish();
    if (ids.size() < 4)
        return;
    // The handle is set early in seedVoiceSpace and marks the space as seeded. One transaction
    // keeps it from being stored without the rooms and roles that follow.
    store.begin();
    seedVoiceSpace(server, ids);
    store.commit();
}

}  // namespace kestu::devserver
