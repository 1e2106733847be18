// The demo world's work spaces: the demo user's office, with a page tree (a
// chain of ten, a pair whose parents loop), every block kind, links between
// pages, statuses, storage folders with a restricted one and a role that may
// create; and a second work space the demo user may ask to join.
#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>

#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/work_items.h"

namespace kestu::devserver {

namespace {

// Seeds two work spaces and then the first one's board and calendar. Each page, folder, file and
// presentation is one work_docs row, described by this struct and written by demoWorkDoc, whose
// returned id later rows use as parent, in links or to attach a file. seedWorkSpacesOnce has to
// run before seedOfficePlanOnce, because the second finds the office by the handle that the first
// run gives it. Both check for their own earlier rows and for missing people before they write, so
// they can be called at every start.
struct DemoWorkDoc {
    std::uint64_t space = 0;
    // Pages keep this default; folders and files in storage use "storage", and the calendar's deck
    // uses "presentation".
    QString kind = QStringLiteral("doc");
    QString title;
    QString body;
    // The id of the row this one sits under; 0 for a row at the top of its space.
    std::uint64_t parent = 0;
    // A stage such as "draft", "review" or "done" on pages. In storage, "file" tells a file from a
    // folder, which leaves it empty.
    QString status;
    std::uint64_t author = 0;
    // An access rule written as "roles:" and a role id; empty where the row sets no rule of its
    // own. editBy has the same form.
    QString seeBy;
    QString editBy;
};

// The author and the time each go in twice, as creation and as last update, so a seeded row looks
// as if nobody has touched it since. Returns the id of the new row.
std::uint64_t demoWorkDoc(Store& store, const DemoWorkDoc& doc, std::int64_t at)
{
    return std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO work_docs (chat_id, kind, title, body, parent_id, status, created_by, created_at, "
                       "updated_by, updated_at, see_by, edit_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(doc.space), doc.kind, doc.title, doc.body, qint64(doc.parent), doc.status, qint64(doc.author), qint64(at),
         qint64(doc.author), qint64(at), doc.seeBy, doc.editBy}));
}

// The position is fixed at 0, so this is meant for one file per row. Both the row and the medium
// must be stored already.
void demoWorkFile(Store& store, std::uint64_t doc, std::uint64_t medium)
{
    store.run(QStringLiteral("INSERT INTO work_doc_files (doc_id, position, medium_id) VALUES (?, 0, ?)"),
              {qint64(doc), qint64(medium)});
}

}  // namespace

// Picks people by their place in ids, so the order matters as much as the count: alice, bob,
// carol, dave, erin. It does not look for an earlier office and opens no transaction;
// seedWorkSpacesOnce does both.
void seedWorkSpaces(Server& server, const std::vector<std::uint64_t>& ids)
{
    if (ids.size() < 5)
        return;
    Store& store = server.store();
    const std::int64_t now = nowSeconds();
    // alice runs the office with bob, carol and dave; erin is outside.
    const std::uint64_t office = createChat(store, QStringLiteral("work"), QStringLiteral("Atlas office"), ids[0],
                                            {ids[0], ids[1], ids[2], ids[3]});
    // Both functions that run once look for this handle, one to skip the seeding and the other to
    // find the office.
    store.run(QStringLiteral("UPDATE chats SET handle = 'atlasoffice', join_policy = 'request' WHERE id = ?"),
              {qint64(office)});
    const std::uint64_t room = createChat(store, QStringLiteral("group"), QStringLiteral("general"), ids[0],
                                          {ids[0], ids[1], ids[2], ids[3]});
    // The room is made as an ordinary group and joins the office only through its parent.
    store.run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(office), qint64(room)});
    const std::uint64_t editors = addRole(store, {.spaceId = office,
                                                  .name = QStringLiteral("Editors"),
                                                  .powers = {QStringLiteral("post"), QStringLiteral("create_items")},
                                                  .color = 0x4C9AFF,
                                                  .authorId = ids[0]});
    // bob becomes the editor and carol, below, the one in Finance, so the rules that follow let
    // different members in.
    grantRole(store, editors, ids[1]);
    const std::uint64_t finance =
        addRole(store, {.spaceId = office, .name = QStringLiteral("Finance"), .color = 0x36B37E, .authorId = ids[0]});
    grantRole(store, finance, ids[2]);
    // Rules name a role by its id, so the role has to exist before any page that carries its rule.
    const QString financeRule = QStringLiteral("roles:%1").arg(finance);

    // Stored before the page because the page's text embeds the medium's id in its att: link. The
    // row that ties the file to the page can only follow once the page has an id too.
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
    // Links between pages work the same way: the Handbook's id goes into this text, and this
    // page's id into the one below, so the three have to be created in this order.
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
    // The old parent is read for the new row before the result replaces it. Level 1 starts at the
    // top with parent 0, and level 10 ends up with nine pages above it. The times are a second
    // apart, in the order of the levels.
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
    // Pong can name Ping at once, but Ping was stored before Pong had an id, so the loop is closed
    // by the update that follows. From then on, following parents from either page never reaches
    // 0; code that walks up the tree has to stop by itself.
    const std::uint64_t pong = demoWorkDoc(
        store,
        {.space = office, .title = QStringLiteral("Pong"), .body = QStringLiteral("Pong."), .parent = ping, .author = ids[0]},
        now - 7100);
    store.run(QStringLiteral("UPDATE work_docs SET parent_id = ? WHERE id = ?"), {qint64(pong), qint64(ping)});
    // The rule names the Finance role, which only carol was granted; the page's author, alice,
    // does not hold it.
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
    // A file in storage takes two rows: one in work_docs with the status "file" and the folder as
    // parent, and one that links it to its medium. The inner call runs first and supplies the id.
    demoWorkFile(store,
                 demoWorkDoc(store,
                             {.space = office, .kind = QStringLiteral("storage"),
                              .title = QStringLiteral("north-ridge.txt"), .body = QStringLiteral("{}"), .parent = maps,
                              .status = QStringLiteral("file"), .author = ids[0]},
                             now - 4 * 86400 + 60),
                 trail);
    // Without a status or a medium this is a folder, here one inside another.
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
    // The file repeats the rule of its folder, so the row itself says who may see it.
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
    // The handle is written in the same transaction as the rest of the seed, so finding it means
    // the whole of it was stored.
    if (store.value(QStringLiteral("SELECT 1 FROM chats WHERE handle = 'atlasoffice'")).isValid())
        return;
    std::vector<std::uint64_t> ids;
    // The order is the one seedWorkSpaces expects.
    for (const char* name : {"alice", "bob", "carol", "dave", "erin"})
        ids.push_back(userIdNamed(store, QString::fromLatin1(name)));
    // An id of 0 stands for a name that was not found. One missing person skips everything, before
    // a transaction is opened.
    if (std::find(ids.begin(), ids.end(), 0) != ids.end())
        return;
    store.begin();
    seedWorkSpaces(server, ids);
    store.commit();
}

// The office's board and calendar: five columns, forty cards of every
// importance with tags, sub-tasks, files and due times from overdue to next
// week, done cards past the archive age, and this month's events (one over
// three days, one all day, one that shows a presentation).
void seedOfficePlanOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t office =
        store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    // Without an office the lookup gives an invalid value, which converts to 0. A single task in
    // the office is enough to count as seeded, so a board that people have started to use is left
    // alone.
    if (office == 0 || store.value(QStringLiteral("SELECT 1 FROM work_tasks WHERE chat_id = ?"), {qint64(office)}).isValid())
        return;
    std::vector<std::uint64_t> people;
    for (const char* name : {"alice", "bob", "carol", "dave"})
        people.push_back(userIdNamed(store, QString::fromLatin1(name)));
    if (std::find(people.begin(), people.end(), 0) != people.end())
        return;
    const std::int64_t now = nowSeconds();
    constexpr std::int32_t kArchiveDays = 14;
    // Starts from the office's present settings and changes three of them, so the others survive
    // when the whole message is written back.
    SpaceConfig config = workSpaceConfig(store, office);
    config.set_archive_days(kArchiveDays);
    config.set_week_start(1);
    config.set_work_hours("09:00-18:00");
    const std::string configBytes = config.SerializeAsString();
    // The length is passed along because serialized bytes may contain zeros, where a plain C
    // string would end.
    store.run(QStringLiteral("UPDATE chats SET space_config = ? WHERE id = ?"),
              {QByteArray(configBytes.data(), qsizetype(configBytes.size())), qint64(office)});

    const std::vector<QString> columns = {QStringLiteral("Ideas"), QStringLiteral("To do"),
                                          QStringLiteral("In progress"), QStringLiteral("Review"),
                                          QStringLiteral("Done")};
    // The cards below name their column by its title, so both take it from this one list.
    storeWorkBoardColumns(store, office, columns);
    const char* const titles[] = {
        "Order new desks",        "Plan the summer offsite", "Fix the door badge reader", "Write the onboarding guide",
        "Book the meeting room",  "Renew the lease",         "Pick a coffee supplier",    "Update the floor plan",
        "Hire a second designer", "Set up the printer",      "Clean the shared drive",    "Draft the budget",
        "Choose team t-shirts",   "Test the new Wi-Fi",      "Move the server rack",      "Call the electrician",
        "Sort the mail room",     "Plan the spring release", "Review the contracts",      "Order plants",
        "Paint the kitchen",      "Replace the projector",   "Write the travel policy",   "Collect feedback",
        "Archive old invoices",   "Welcome the interns",     "Fix the leaking tap",       "Map the fire exits",
        "Organise the library",   "Buy a whiteboard",        "Plan the holiday party",    "Audit the software list",
        "Label the cables",       "Check the first-aid kit", "Schedule window cleaning",  "Set up the guest Wi-Fi",
        "Tidy the storage room",  "Frame the team photo",    "Order business cards",      "Close the quarter"};
    // An empty string fills up a pair and is skipped when the tags are added, so the pair of two
    // empty ones gives a card without tags.
    const char* const tagSets[][2] = {{"office", ""}, {"design", ""}, {"bug", "office"}, {"hiring", ""},
                                      {"backend", "bug"}, {"", ""}, {"design", "hiring"}, {"office", "backend"}};
    const std::uint64_t quote = storeMedium(server, people[0], QByteArray("desks: 12 x 340 EUR"),
                                            QStringLiteral("text/plain"), QStringLiteral("desk-quote.txt"), 0, 0);
    const std::uint64_t sketch = storeMedium(server, people[1], QByteArray("kitchen: warm white, matte"),
                                             QStringLiteral("text/plain"), QStringLiteral("kitchen-colours.txt"), 0, 0);
    for (int i = 0; i < 40; ++i) {
        WorkTask task;
        task.set_chat_id(office);
        task.set_title(titles[i]);
        // The remainder picks the column and the quotient the place in it, eight cards to a
        // column: card 12 goes third into "In progress", with column index 2 and position 2.
        const int columnIndex = i % 5;
        task.set_column(columns[std::size_t(columnIndex)].toStdString());
        task.set_position(i / 5);
        // The test for seven comes first and wins where both fit: card 21 gets 2, card 9 gets 1
        // and card 10 gets 0.
        task.set_priority(i % 7 == 0 ? 2 : i % 3 == 0 ? 1 : 0);
        for (const char* tag : tagSets[i % 8])
            if (*tag)
                task.add_tags(tag);
        std::vector<std::uint64_t> assignees;
        // Cards 1, 5, 9 and 13 go to alice, bob, carol and dave in turn, and card 17 starts again
        // with alice.
        if (i % 4 == 1)
            assignees.push_back(people[std::size_t((i / 4) % 4)]);
        if (i % 6 == 2)
            assignees.insert(assignees.end(), {people[1], people[2]});
        // alice has cards overdue, due today and due this week.
        if (i % 11 == 3 || i % 7 == 3)
            assignees.push_back(people[0]);
        // The rules above can pick the same person twice: card 17 gets alice from the first and
        // again from the last. Each id is added to the card once.
        for (std::uint64_t id : assignees)
            if (std::find(task.assignee_ids().begin(), task.assignee_ids().end(), id) == task.assignee_ids().end())
                task.add_assignee_ids(id);
        // From three days overdue to next week.
        if (i % 5 == 1 || i % 5 == 2)
            task.set_due_at(now + std::int64_t((i % 11) - 3) * 86400 + 3600 * (i % 5));
        if (i % 3 == 0) {
            for (int sub = 0; sub < 3; ++sub) {
                ChecklistItem* item = task.add_checklist();
                item->set_text(QStringLiteral("Step %1").arg(sub + 1).toStdString());
                // The remainder is the number of finished steps: card 3 has all three done, card 6
                // two, card 9 one and card 12 none.
                item->set_done(sub < i % 4);
            }
        }
        if (i % 9 == 4)
            task.set_body("Ask **two** suppliers.\n- [ ] Compare prices\n- [ ] Check delivery");
        task.mutable_created_by()->set_id(people[std::size_t(i % 4)]);
        task.set_created_at(now - 30 * 86400 + i * 3600);
        // Half the done cards were finished long ago and sit in the archive.
        const bool archived = columnIndex == 4 && i % 2 == 0;
        // Adding i to 19 days keeps archived cards past the 14 day limit whatever their number:
        // card 4 was last changed 23 days ago. The others go back half an hour per card, so even
        // card 39 was changed within the last day.
        task.set_updated_at(archived ? now - std::int64_t(kArchiveDays + 5 + i) * 86400 : now - std::int64_t(i) * 1800);
        if (columnIndex == 2)
            task.set_starts_at(now - 2 * 86400);
        // Files go to addWorkTask beside the task, not inside it; only cards 0 and 20 have one,
        // each matching its title.
        std::vector<std::uint64_t> files;
        if (i == 0)
            files.push_back(quote);
        if (i == 20)
            files.push_back(sketch);
        addWorkTask(store, task, files);
    }

    // This month's events, in the server's local time, each day counted from
    // its own local midnight.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const auto at = [](QDate day, int hour, int minute) {
        return QDateTime(day, QTime(0, 0)).toSecsSinceEpoch() + hour * 3600 + minute * 60;
    };
    // Takes the office's oldest presentation by id, and creates an empty one only if there is none
    // (id 0), so the event always has a deck to show.
    std::uint64_t deck = store
                             .value(QStringLiteral("SELECT id FROM work_docs WHERE chat_id = ? AND kind = "
                                                   "'presentation' ORDER BY id LIMIT 1"),
                                    {qint64(office)})
                             .toULongLong();
    if (deck == 0)
        deck = demoWorkDoc(store,
                           {.space = office, .kind = QStringLiteral("presentation"),
                            .title = QStringLiteral("Quarter review"), .body = QStringLiteral("{}"), .author = people[0]},
                           now - 86400);
    // For an all-day event the hour, minute and length are not used; a presentation of 0 means
    // none.
    struct DemoEvent {
        const char* title;
        QDate day;
        int hour;
        int minute;
        std::int64_t length;  // seconds
        bool allDay;
        std::uint64_t presentation;
    };
    // Days counted from the first fall on the 10th, 15th and 21st, which every month has. The
    // offsite runs for two days and eight hours, from nine on the 10th to five in the afternoon on
    // the 12th.
    const DemoEvent events[] = {
        {"Team meeting", today, 10, 0, 3600, false, 0},
        {"Lunch with the interns", today.addDays(1), 12, 30, 5400, false, 0},
        {"Summer offsite", first.addDays(9), 9, 0, 2 * 86400 + 8 * 3600, false, 0},
        {"Office closed", first.addDays(14), 0, 0, 0, true, 0},
        {"Quarter review", today.addDays(2), 15, 0, 3600, false, deck},
        {"Window cleaning", first.addDays(20), 8, 0, 7200, false, 0},
        {"Late release check", today.addDays(3), 23, 15, 1800, false, 0},
    };
    for (const DemoEvent& demo : events) {
        // Events counted from today can cross into the next month and are then dropped: on 30
        // April the lunch, the quarter review and the release check are all left out.
        if (demo.day.month() != today.month())
            continue;
        WorkEvent event;
        event.set_chat_id(office);
        event.set_title(demo.title);
        event.set_all_day(demo.allDay);
        if (demo.allDay) {
            event.set_starts_at(at(demo.day, 0, 0));
            // The last second of the day, found from the next local midnight and not by adding
            // 86400, so it also holds on a day of 23 or 25 hours when the clocks change.
            event.set_ends_at(QDateTime(demo.day.addDays(1), QTime(0, 0)).toSecsSinceEpoch() - 1);
        } else {
            event.set_starts_at(at(demo.day, demo.hour, demo.minute));
            // The end follows from the start just set, so the start has to come first.
            event.set_ends_at(event.starts_at() + demo.length);
        }
        event.add_attendee_ids(people[0]);
        event.add_attendee_ids(people[1]);
        event.set_presentation_id(demo.presentation);
        event.mutable_created_by()->set_id(people[0]);
        event.set_created_at(now - 7 * 86400);
        addWorkEvent(store, event);
    }
}

}  // namespace kestu::devserver
