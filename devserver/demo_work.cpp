// The demo world's work spaces: the demo user's office, with a page tree (a
// chain of ten, a pair whose parents loop), every block kind, links between
// pages, statuses, storage folders with a restricted one and a role that may
// create; and a second work space the demo user may ask to join.
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

struct DemoWorkDoc {
    std::uint64_t space = 0;
    QString kind = QStringLiteral("doc");
    QString title;
    QString body;
    std::uint64_t parent = 0;
    QString status;
    std::uint64_t author = 0;
    QString seeBy;
    QString editBy;
};

std::uint64_t demoWorkDoc(Store& store, const DemoWorkDoc& doc, std::int64_t at)
{
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO work_docs (chat_id, kind, title, body, parent_id, status, created_by, created_at, "
                       "updated_by, updated_at, see_by, edit_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(doc.space), doc.kind, doc.title, doc.body, qint64(doc.parent), doc.status, qint64(doc.author), qint64(at),
         qint64(doc.author), qint64(at), doc.seeBy, doc.editBy}));
}

void demoWorkFile(Store& store, std::uint64_t doc, std::uint64_t medium)
{
    store.run(QStringLiteral("INSERT INTO work_doc_files (doc_id, position, medium_id) VALUES (?, 0, ?)"),
              {qint64(doc), qint64(medium)});
}

}  // namespace

void seedWorkSpaces(Server& server, const std::vector<std::uint64_t>& ids)
{
    if (ids.size() < 5)
        return;
    Store& store = server.store();
    const std::int64_t now = nowSeconds();
    // alice runs the office with bob, carol and dave; erin is outside.
    const std::uint64_t office = createChat(store, QStringLiteral("work"), QStringLiteral("Atlas office"), ids[0],
                                            {ids[0], ids[1], ids[2], ids[3]});
    store.run(QStringLiteral("UPDATE chats SET handle = 'atlasoffice', join_policy = 'request' WHERE id = ?"),
              {qint64(office)});
    const std::uint64_t room = createChat(store, QStringLiteral("group"), QStringLiteral("general"), ids[0],
                                          {ids[0], ids[1], ids[2], ids[3]});
    store.run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(office), qint64(room)});
    const std::uint64_t editors = addRole(store, {.spaceId = office,
                                                  .name = QStringLiteral("Editors"),
                                                  .powers = {QStringLiteral("post"), QStringLiteral("create_items")},
                                                  .color = 0x4C9AFF,
                                                  .authorId = ids[0]});
    grantRole(store, editors, ids[1]);
    const std::uint64_t finance =
        addRole(store, {.spaceId = office, .name = QStringLiteral("Finance"), .color = 0x36B37E, .authorId = ids[0]});
    grantRole(store, finance, ids[2]);
    const QString financeRule = QStringLiteral("roles:%1").arg(finance);

    const std::uint64_t picture = storeMedium(server, ids[0], QByteArray("atlas office floor plan"),
                                              QStringLiteral("text/plain"), QStringLiteral("floor-plan.txt"), 0, 0);
    const std::uint64_t handbook = demoWorkDoc(
        store,
        {.space = office,
         .title = QStringLiteral("Handbook"),
         .body = QStringLiteral("# Welcome to Atlas\n"
                                "Everything the office agreed on, in one place.\n\n"
                                "## How we work\n"
                                "- Plans live in **Docs**\n"
                                "- Files live in *Storage*\n"
                                "1. Write a page\n"
                                "2. Ask for a review\n"
                                "3. Mark it done\n"
                                "- [x] Read the handbook\n"
                                "- [ ] Say hello in general\n"
                                "> Good notes save long meetings.\n"
                                "---\n"
                                "### Floor plan\n"
                                "![floor-plan.txt](att:%1)\n"
                                "> [!info] Ask alice for a desk.")
                     .arg(picture),
         .status = QStringLiteral("done"),
         .author = ids[0]},
        now - 5 * 86400);
    demoWorkFile(store, handbook, picture);
    const std::uint64_t roadmap = demoWorkDoc(store,
                                              {.space = office,
                                               .title = QStringLiteral("Roadmap"),
                                               .body = QStringLiteral("# Roadmap\nSee the [Handbook](doc:%1) first.\n\n"
                                                                      "- [ ] Spring release\n- [ ] Summer offsite")
                                                           .arg(handbook),
                                               .status = QStringLiteral("review"),
                                               .author = ids[1],
                                               .editBy = QStringLiteral("roles:%1").arg(editors)},
                                              now - 3 * 86400);
    demoWorkDoc(store,
                {.space = office,
                 .title = QStringLiteral("Spring release"),
                 .body = QStringLiteral("Part of the [Roadmap](doc:%1).").arg(roadmap),
                 .parent = roadmap,
                 .status = QStringLiteral("draft"),
                 .author = ids[1]},
                now - 2 * 86400);
    // A chain of ten, each under the one before.
    std::uint64_t parent = 0;
    for (int level = 1; level <= 10; ++level)
        parent = demoWorkDoc(store,
                             {.space = office,
                              .title = QStringLiteral("Level %1").arg(level),
                              .body = QStringLiteral("Page %1 of the chain.").arg(level),
                              .parent = parent,
                              .author = ids[0]},
                             now - 86400 + level);
    // A pair whose parents point at each other, as an old import left them.
    const std::uint64_t ping = demoWorkDoc(
        store, {.space = office, .title = QStringLiteral("Ping"), .body = QStringLiteral("Ping."), .author = ids[0]},
        now - 7200);
    const std::uint64_t pong = demoWorkDoc(
        store,
        {.space = office, .title = QStringLiteral("Pong"), .body = QStringLiteral("Pong."), .parent = ping, .author = ids[0]},
        now - 7100);
    store.run(QStringLiteral("UPDATE work_docs SET parent_id = ? WHERE id = ?"), {qint64(pong), qint64(ping)});
    demoWorkDoc(store,
                {.space = office,
                 .title = QStringLiteral("Budget 2027"),
                 .body = QStringLiteral("# Budget\n- Rent\n- Travel"),
                 .author = ids[0],
                 .seeBy = financeRule},
                now - 3600);

    // Storage: two folders with files, and one only Finance sees.
    const std::uint64_t maps = demoWorkDoc(
        store, {.space = office, .kind = QStringLiteral("storage"), .title = QStringLiteral("Maps"),
                .body = QStringLiteral("{}"), .author = ids[0], .editBy = QStringLiteral("roles:%1").arg(editors)},
        now - 4 * 86400);
    const std::uint64_t trail = storeMedium(server, ids[0], QByteArray("north ridge, 14 km"), QStringLiteral("text/plain"),
                                            QStringLiteral("north-ridge.txt"), 0, 0);
    demoWorkFile(store,
                 demoWorkDoc(store,
                             {.space = office, .kind = QStringLiteral("storage"),
                              .title = QStringLiteral("north-ridge.txt"), .body = QStringLiteral("{}"), .parent = maps,
                              .status = QStringLiteral("file"), .author = ids[0]},
                             now - 4 * 86400 + 60),
                 trail);
    demoWorkDoc(store,
                {.space = office, .kind = QStringLiteral("storage"), .title = QStringLiteral("Old maps"),
                 .body = QStringLiteral("{}"), .parent = maps, .author = ids[0]},
                now - 4 * 86400 + 120);
    const std::uint64_t contracts = demoWorkDoc(
        store, {.space = office, .kind = QStringLiteral("storage"), .title = QStringLiteral("Contracts"),
                .body = QStringLiteral("{}"), .author = ids[0], .seeBy = financeRule},
        now - 2 * 86400);
    const std::uint64_t lease = storeMedium(server, ids[0], QByteArray("lease, 3 years"), QStringLiteral("text/plain"),
                                            QStringLiteral("lease.txt"), 0, 0);
    demoWorkFile(store,
                 demoWorkDoc(store,
                             {.space = office, .kind = QStringLiteral("storage"), .title = QStringLiteral("lease.txt"),
                              .body = QStringLiteral("{}"), .parent = contracts, .status = QStringLiteral("file"),
                              .author = ids[0], .seeBy = financeRule},
                             now - 2 * 86400 + 60),
                 lease);

    // dave's studio, which alice may ask to join.
    const std::uint64_t studio = createChat(store, QStringLiteral("work"), QStringLiteral("Harbor studio"), ids[3],
                                            {ids[3], ids[4]});
    store.run(QStringLiteral("UPDATE chats SET handle = 'harborstudio', join_policy = 'request', is_public = 1, "
                             "description = 'A small design studio by the harbor.' WHERE id = ?"),
              {qint64(studio)});
    demoWorkDoc(store,
                {.space = studio, .title = QStringLiteral("Studio notes"), .body = QStringLiteral("Members only."),
                 .author = ids[3]},
                now - 86400);
}

void seedWorkSpacesOnce(Server& server)
{
    Store& store = server.store();
    if (store.value(QStringLiteral("SELECT 1 FROM chats WHERE handle = 'atlasoffice'")).isValid())
        return;
    std::vector<std::uint64_t> ids;
    for (const char* name : {"alice", "bob", "carol", "dave", "erin"})
        ids.push_back(userIdNamed(store, QString::fromLatin1(name)));
    if (std::find(ids.begin(), ids.end(), 0) != ids.end())
        return;
    store.begin();
    seedWorkSpaces(server, ids);
    store.commit();
}

}  // namespace kestu::devserver
