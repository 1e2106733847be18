/*
 * Checks the rules of a work space: who may see and change items, how boards, checklists and tags
 * behave, how tasks and events fall on calendar days, and how documents, presentations and the
 * page tree are handled. The functions take messages and plain values, with the current time or
 * the time zone passed in, so results do not depend on the machine's clock or zone. Builders
 * create boards, pages and name lists from literals. The calendar tests share a fixture with one
 * fixed zone, and converting local times there keeps the expected values readable.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include "app/protocol/workspace.h"
#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"
#include "kestu_workspace.pb.h"

namespace kestu {
namespace {

using Kind = VisibilityRule::Kind;

// The text is matched exactly, so capitals or a leading space make it no rule at all, which is
// reported as no value. That differs from a role rule with unreadable entries, which is still a
// rule but admits nobody.
TEST(Workspace, VisibilityRulesRead)
{
    const std::pair<const char*, std::optional<VisibilityRule>> cases[] = {
        {"all", VisibilityRule{}},
        {"", VisibilityRule{}},
        {"creator", VisibilityRule{Kind::creator, {}}},
        {"assignees", VisibilityRule{Kind::assignees, {}}},
        {"roles:3,5", VisibilityRule{Kind::roles, {3, 5}}},
        {"roles:18446744073709551615", VisibilityRule{Kind::roles, {18446744073709551615ull}}},
        // Entries are compared as written: spaces, signs, leading zeros and
        // ids beyond 64 bits name no role.
        {"roles: 3 ,x,5,,-2,07,18446744073709551616", VisibilityRule{Kind::roles, {5}}},
        // A malformed role rule stays a role rule that names nobody.
        {"roles:x", VisibilityRule{Kind::roles, {}}},
        {"roles:", VisibilityRule{Kind::roles, {}}},
        {"everyone", std::nullopt},
        {"Roles:1", std::nullopt},
        {" all", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(visibilityRuleOf(text), expected) << text;
}

// A tap removes the id if it is listed and otherwise appends it at the end, so "roles:9" becomes
// "roles:9,4" without sorting. Any rule that is not a role list is replaced by one. Removing the
// last id gives "all", since an empty list would name nobody.
TEST(Workspace, RoleChipsToggleTheirIdAndKeepOthers)
{
    const struct {
        const char* rule;
        std::uint64_t tapped;
        const char* after;
    } cases[] = {
        {"all", 4, "roles:4"},
        {"creator", 4, "roles:4"},
        {"roles:4", 4, "all"},  // the only role unticked
        {"roles:4,9", 4, "roles:9"},
        {"roles:9", 4, "roles:9,4"},
        {"roles:x,y", 4, "roles:4"},  // nothing readable was ticked
        {"roles:999,4", 4, "roles:999"},  // a role the space no longer has stays
        {"roles:999", 4, "roles:999,4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toggledRoleRule(c.rule, c.tapped), c.after) << c.rule;
}

TEST(Workspace, RoleListAdmitsHoldersOfListedRolesOnly)
{
    // User 2 holds role 50 to catch a comparison of text beginnings, where "5" would match it.
    // User 3 holds two roles, so one match out of several must be enough.
    google::protobuf::RepeatedPtrField<MemberRole> grants;
    const auto grant = [&](std::uint64_t user, std::uint64_t role) {
        MemberRole* held = grants.Add();
        held->set_user_id(user);
        held->set_role_id(role);
    };
    grant(1, 5);
    grant(2, 50);
    grant(3, 7);
    grant(3, 9);
    // The function answers for role lists alone: "all" and "creator" give false here, so a caller
    // has to handle those rules itself. User id 0 is never admitted. An empty entry, as in
    // "roles:5,", does no harm to the readable ones.
    const struct {
        const char* rule;
        std::uint64_t user;
        bool admitted;
    } cases[] = {
        {"roles:5", 1, true},     {"roles:5", 2, false},   {"roles:50", 2, true},   {"roles:7,9", 3, true},
        {"roles:7,9", 4, false},  {"roles: 5", 1, false},  {"roles:05", 1, false},  {"roles:", 1, false},
        {"roles:x", 1, false},    {"roles:5", 0, false},   {"all", 1, false},       {"creator", 1, false},
        {"Roles:5", 1, false},    {"roles:4,5", 1, true},  {"roles:5,", 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(roleListAdmits(c.rule, c.user, grants), c.admitted) << c.rule << " for " << c.user;
}

TEST(Workspace, WorkItemAccessRules)
{
    google::protobuf::RepeatedPtrField<std::string> none;
    google::protobuf::RepeatedPtrField<std::string> create;
    create.Add("create_items");
    google::protobuf::RepeatedPtrField<std::string> editAll;
    editAll.Add("edit_all");
    google::protobuf::RepeatedPtrField<std::string> manage;
    manage.Add("manage_items");
    google::protobuf::RepeatedPtrField<MemberRole> grants;
    MemberRole* held = grants.Add();
    held->set_user_id(10);
    held->set_role_id(7);
    // The assignees used by the rows that pass people; user 12 below is deliberately not among
    // them.
    const std::uint64_t people[] = {10, 11};

    // Author and redactor create without any listed power. Others need create_items, and
    // manage_items does not include it.
    EXPECT_TRUE(mayCreateWorkItem(none, "author"));
    EXPECT_TRUE(mayCreateWorkItem(none, "redactor"));
    EXPECT_TRUE(mayCreateWorkItem(create, "member"));
    EXPECT_FALSE(mayCreateWorkItem(none, "member"));
    EXPECT_FALSE(mayCreateWorkItem(none, ""));
    EXPECT_FALSE(mayCreateWorkItem(manage, "reader"));

    using Powers = google::protobuf::RepeatedPtrField<std::string>;
    // The creator passes first, even with a malformed rule, then author and redactor, then anyone
    // with edit_all; the edit rule matters just for the rest. An unknown or empty rule admits none
    // of those. Holding manage_items does not help either, as the "creator only" row shows.
    const struct {
        const char* what;
        // An id of 0 means signed out. The row with 0 for both ids guards against treating two
        // missing ids as the same person.
        std::uint64_t me;
        std::uint64_t creator;
        const char* editBy;
        // Points at the lists above, which must live as long as the table.
        const Powers* powers;
        const char* role;
        // When false an empty span is passed, as for an item without assignees; the "assignees"
        // rule then admits nobody.
        bool withPeople;
        // When false a null pointer is passed, and a role rule is then refused instead of being
        // read as a match.
        bool withGrants;
        bool changes;
    } cases[] = {
        {"creator whatever the rule", 10, 10, "creator", &none, "", false, false, true},
        {"creator with a malformed rule", 10, 10, "roles:x", &none, "reader", false, false, true},
        {"author", 10, 1, "creator", &none, "author", false, false, true},
        {"redactor", 10, 1, "", &none, "redactor", false, false, true},
        {"edit_all", 10, 1, "creator", &editAll, "member", false, false, true},
        {"everyone", 10, 1, "all", &none, "member", false, false, true},
        {"creator only", 10, 1, "creator", &manage, "member", true, true, false},
        {"empty rule", 10, 1, "", &none, "member", true, true, false},
        {"unknown rule", 10, 1, "everyone", &none, "member", true, true, false},
        {"assignee", 10, 1, "assignees", &none, "member", true, false, true},
        {"not an assignee", 12, 1, "assignees", &none, "member", true, false, false},
        {"assignees on a document", 10, 1, "assignees", &none, "member", false, false, false},
        {"listed role held", 10, 1, "roles:7,9", &none, "member", false, true, true},
        {"listed role not held", 11, 1, "roles:7,9", &none, "member", false, true, false},
        {"no grants passed", 10, 1, "roles:7,9", &none, "member", false, false, false},
        {"malformed role rule", 10, 1, "roles:", &none, "member", false, true, false},
        {"role entry with a space", 10, 1, "roles: 7", &none, "member", false, true, false},
        {"signed out is never the creator", 0, 0, "creator", &none, "", false, false, false},
        {"signed out assignee", 0, 1, "assignees", &none, "member", true, false, false},
    };
    for (const auto& c : cases) {
        const std::span<const std::uint64_t> who = c.withPeople ? std::span<const std::uint64_t>(people)
                                                                : std::span<const std::uint64_t>();
        EXPECT_EQ(mayChangeWorkItem(c.me, c.creator, c.editBy, *c.powers, c.role, who,
                                    c.withGrants ? &grants : nullptr),
                  c.changes)
            << c.what;
    }

    // Governing is a different right from editing: it takes the creator or manage_items.
    EXPECT_TRUE(mayGovernWorkItem(10, 10, none));
    EXPECT_FALSE(mayGovernWorkItem(10, 1, editAll));  // an editor of all does not govern
    EXPECT_TRUE(mayGovernWorkItem(10, 1, manage));
    EXPECT_FALSE(mayGovernWorkItem(0, 0, none));
}

// Writing is not the mirror of reading. "roles:" reads as a role rule with no ids, while a role
// rule with no ids is written as "all".
TEST(Workspace, VisibilityRulesWritten)
{
    EXPECT_EQ(visibilityText({Kind::roles, {4, 9}}), "roles:4,9");
    EXPECT_EQ(visibilityText({Kind::roles, {}}), "all");  // the last role removed
    EXPECT_EQ(visibilityText({Kind::creator, {}}), "creator");
    EXPECT_EQ(visibilityText({}), "all");

    Chat room;
    // An unset rule and "all" both mean no lock, so the lock marks a real restriction.
    EXPECT_FALSE(roomHasLock(room));
    room.set_see_by("all");
    EXPECT_FALSE(roomHasLock(room));
    room.set_see_by("roles:2");
    EXPECT_TRUE(roomHasLock(room));
}

// Keeps order, repeats and unknown names, which the tab filter under test is expected to deal
// with.
google::protobuf::RepeatedPtrField<std::string> names(std::initializer_list<const char*> words)
{
    google::protobuf::RepeatedPtrField<std::string> out;
    for (const char* word : words)
        out.Add(word);
    return out;
}

// The given order is kept, the first of several equal names counts, and unknown names are dropped.
// If nothing is left the full set is shown, so a list of unknown names never leaves a space
// without tabs.
TEST(Workspace, TabsKeepKnownNamesOnce)
{
    const std::vector<WorkTab> all{WorkTab::rooms, WorkTab::tasks,  WorkTab::calendar,
                                   WorkTab::docs,  WorkTab::canvas, WorkTab::storage};
    EXPECT_EQ(shownWorkTabs(names({"docs", "wiki", "docs"})), (std::vector<WorkTab>{WorkTab::docs}));
    EXPECT_EQ(shownWorkTabs(names({})), all);
    EXPECT_EQ(shownWorkTabs(names({"wiki", "Docs"})), all);
    EXPECT_EQ(shownWorkTabs(names({"storage", "tasks", "storage", "rooms"})),
              (std::vector<WorkTab>{WorkTab::storage, WorkTab::tasks, WorkTab::rooms}));

    // The current tab stays if it is still shown; otherwise the first tab of the new list is
    // taken.
    EXPECT_EQ(tabAfterChange({WorkTab::docs, WorkTab::tasks}, WorkTab::tasks), WorkTab::tasks);
    EXPECT_EQ(tabAfterChange({WorkTab::docs, WorkTab::tasks}, WorkTab::canvas), WorkTab::docs);
    EXPECT_EQ(workTabWord(WorkTab::calendar), "calendar");
}

// Builds tasks from (id, column, priority, position), in the given order and all in the same chat.
google::protobuf::RepeatedPtrField<WorkTask>
board(std::initializer_list<std::tuple<std::uint64_t, const char*, std::int32_t, std::int32_t>> cards)
{
    google::protobuf::RepeatedPtrField<WorkTask> tasks;
    for (const auto& [id, column, priority, position] : cards) {
        WorkTask* task = tasks.Add();
        task->set_id(id);
        task->set_chat_id(1);
        task->set_column(column);
        task->set_priority(priority);
        task->set_position(position);
    }
    return tasks;
}

// Higher priority comes first, then lower position, then lower id. Card 2 leads despite position
// 9, because its priority is 2. Card 4 is next among priority 0 with position -1, and 1, 5 and 6
// tie on both and fall back to their ids, although 6 was added before 5.
TEST(Workspace, BoardOrder)
{
    const auto tasks = board({{1, "todo", 0, 0},
                              {2, "todo", 2, 9},
                              {3, "todo", 1, 0},
                              {6, "todo", 0, 0},
                              {5, "todo", 0, 0},
                              {4, "todo", 0, -1}});
    // Holds pointers into the task list, so sorting moves pointers and the tasks must stay alive
    // and in place.
    std::vector<const WorkTask*> column;
    for (const WorkTask& task : tasks)
        column.push_back(&task);
    sortBoardColumn(column);
    std::vector<std::uint64_t> order;
    for (const WorkTask* task : column)
        order.push_back(task->id());
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 3, 4, 1, 5, 6}));
}

TEST(Workspace, MovingACardToAnotherColumn)
{
    const auto tasks = board({{1, "todo", 0, 0}, {2, "doing", 0, 7}, {3, "doing", 0, 2}, {4, "late", 0, -5}});
    EXPECT_EQ(positionAtEndOf(tasks, "empty"), 0);
    // One past the largest position in the column: the cards have 7 and 2, so 7 + 1 = 8. For
    // "late" the sum is -5 + 1 = -4, which is raised to 0.
    EXPECT_EQ(positionAtEndOf(tasks, "doing"), 8);
    EXPECT_EQ(positionAtEndOf(tasks, "late"), 0);  // never below 0

    // Dropping a card on its own column produces no request.
    EXPECT_EQ(taskMoveRequest(tasks[0], "todo", tasks), std::nullopt);
    const auto move = taskMoveRequest(tasks[0], "doing", tasks);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->id(), 1u);
    EXPECT_EQ(move->column(), "doing");
    EXPECT_EQ(move->position(), 8);
    // The field list names what the request changes, so column and position have to be listed
    // along with their values.
    EXPECT_EQ(std::vector<std::string>(move->fields().begin(), move->fields().end()),
              (std::vector<std::string>{"column", "position"}));
}

// The request carries the whole checklist with one item flipped, not just that item. Item 1 was
// done and becomes open, item 0 is sent along unchanged.
TEST(Workspace, TickingAChecklistItem)
{
    WorkTask task;
    task.set_id(5);
    task.set_chat_id(9);
    task.add_checklist()->set_text("a");
    ChecklistItem* b = task.add_checklist();
    b->set_text("b");
    b->set_done(true);
    const auto request = checklistToggleRequest(task, 1);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->checklist_size(), 2);
    EXPECT_FALSE(request->checklist(0).done());
    EXPECT_FALSE(request->checklist(1).done());
    EXPECT_EQ(request->fields_size(), 1);
    EXPECT_EQ(request->fields(0), "checklist");
    // Valid indexes run from 0 to 1 here; one past the end and a negative index give no request.
    EXPECT_EQ(checklistToggleRequest(task, 2), std::nullopt);
    EXPECT_EQ(checklistToggleRequest(task, -1), std::nullopt);

    EXPECT_EQ(newTaskFields().size(), 10u);
    EXPECT_EQ(editedTaskFields().size(), 8u);
}

// A card must be older than the limit, not equal to it. Three days are 259200 seconds: an age of
// 259201 archives the card, exactly 259200 does not. The name of the done column is passed in, so
// a card in "done" is left alone when that column is called "closed".
TEST(Workspace, DoneCardsArchiveAfterTheirDays)
{
    WorkTask task;
    task.set_column("done");
    const std::int64_t now = 1'000'000;
    task.set_updated_at(now - 3 * 86400 - 1);
    EXPECT_TRUE(taskArchived(task, "done", 3, now));
    EXPECT_FALSE(taskArchived(task, "done", 0, now));  // never
    EXPECT_FALSE(taskArchived(task, "closed", 3, now));
    task.set_updated_at(now - 3 * 86400);
    EXPECT_FALSE(taskArchived(task, "done", 3, now));
}

// Commas and white space both separate tags, and one leading # is removed, so "##x" keeps its
// second one. A # standing alone leaves nothing and is dropped.
TEST(Workspace, TaskTags)
{
    EXPECT_EQ(taskTagsOf(QStringLiteral(" #urgent, design  ##x,,\t#  q")),
              (std::vector<std::string>{"urgent", "design", "#x", "q"}));
    EXPECT_TRUE(taskTagsOf(QStringLiteral(" , # ")).empty());
}

// Gives the calendar tests one zone with clock changes, plus a way to write local times.
class Calendar : public ::testing::Test {
protected:
    const QTimeZone zone{QByteArrayLiteral("Europe/Berlin")};

    // A fatal failure here keeps the test body from running, so missing zone data is reported once
    // and not as a series of wrong dates.
    void SetUp() override { ASSERT_TRUE(zone.isValid()) << "no time-zone data (tzdata)"; }
    // Converts a wall-clock time in the fixture's zone to seconds since the epoch, the unit the
    // messages store.
    std::int64_t at(int y, int mo, int d, int h, int mi, int s = 0) const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone).toSecsSinceEpoch();
    }
};

TEST_F(Calendar, TaskIsOnItsLocalDueDateOnly)
{
    WorkTask task;
    task.set_column("todo");
    // Late on the day the clocks go forward (a 23-hour day), and early on the
    // day they go back (a 25-hour day).
    for (const auto& [due, day] : {std::pair{at(2024, 3, 31, 23, 30), QDate(2024, 3, 31)},
                                   std::pair{at(2024, 10, 27, 0, 30), QDate(2024, 10, 27)},
                                   std::pair{at(2024, 10, 27, 23, 59, 59), QDate(2024, 10, 27)},
                                   std::pair{at(2024, 10, 28, 0, 0), QDate(2024, 10, 28)}}) {
        task.set_due_at(due);
        // Counts matches over five days around the expected one, since the task must appear on
        // exactly one. Adding 86400 seconds to midnight would not do: on the 25-hour day 23:59:59
        // is 89999 seconds after midnight and would slip to the next date.
        int days = 0;
        for (QDate d = day.addDays(-2); d <= day.addDays(2); d = d.addDays(1)) {
            if (taskOnDay(task, d, "done", zone)) {
                ++days;
                EXPECT_EQ(d, day);
            }
        }
        EXPECT_EQ(days, 1) << due;
    }
    EXPECT_FALSE(taskOnDay(task, QDate(2024, 10, 28), "todo", zone));  // stands in the done column
    // A due time of 0 means no date. In this zone second 0 falls on 1 January 1970, so without
    // that rule the task would show up there.
    task.set_due_at(0);
    EXPECT_FALSE(taskOnDay(task, QDate(1970, 1, 1), "done", zone));
}

TEST_F(Calendar, EventsSpanTheirLocalDates)
{
    WorkEvent event;
    event.set_starts_at(at(2024, 5, 3, 10, 0));
    // An event of no length still belongs to the day it starts on.
    event.set_ends_at(event.starts_at());
    EXPECT_TRUE(eventOnDay(event, QDate(2024, 5, 3), zone));
    EXPECT_FALSE(eventOnDay(event, QDate(2024, 5, 4), zone));
    EXPECT_FALSE(eventOnDay(event, QDate(2024, 5, 2), zone));

    event.set_ends_at(event.starts_at() - 500);  // an end before the start is the start
    EXPECT_TRUE(eventOnDay(event, QDate(2024, 5, 3), zone));
    EXPECT_FALSE(eventOnDay(event, QDate(2024, 5, 2), zone));

    // The span runs from midnight of the first date to the last second of the last one. Ending at
    // the following midnight would touch a sixth of May that is not part of the event.
    const TimeWindow allDay = allDaySpan(QDate(2024, 5, 3), QDate(2024, 5, 5), zone);
    EXPECT_EQ(allDay.from, at(2024, 5, 3, 0, 0));
    EXPECT_EQ(allDay.to, at(2024, 5, 5, 23, 59, 59));
    event.set_all_day(true);
    event.set_starts_at(allDay.from);
    event.set_ends_at(allDay.to);
    for (int d = 1; d <= 7; ++d)
        EXPECT_EQ(eventOnDay(event, QDate(2024, 5, d), zone), d >= 3 && d <= 5) << d;

    // An all-day event over the night the clocks go back stays on its two days.
    const TimeWindow dst = allDaySpan(QDate(2024, 10, 26), QDate(2024, 10, 27), zone);
    // The second date has 25 hours, so the end has to come from the local date and not from adding
    // fixed days in seconds.
    event.set_starts_at(dst.from);
    event.set_ends_at(dst.to);
    EXPECT_FALSE(eventOnDay(event, QDate(2024, 10, 25), zone));
    EXPECT_TRUE(eventOnDay(event, QDate(2024, 10, 26), zone));
    EXPECT_TRUE(eventOnDay(event, QDate(2024, 10, 27), zone));
    EXPECT_FALSE(eventOnDay(event, QDate(2024, 10, 28), zone));
}

TEST_F(Calendar, DayListAndWindow)
{
    google::protobuf::RepeatedPtrField<WorkEvent> events;
    const auto add = [&](std::uint64_t id, std::int64_t start, std::int64_t end) {
        WorkEvent* e = events.Add();
        e->set_id(id);
        e->set_starts_at(start);
        e->set_ends_at(end);
    };
    add(3, at(2024, 5, 3, 9, 0), at(2024, 5, 3, 10, 0));
    add(1, at(2024, 5, 3, 9, 0), at(2024, 5, 3, 9, 30));
    // Starts the evening before and ends at 01:00, so it belongs to the day asked for and is
    // listed first by its start. Events 1 and 3 start together and come out as 1, 3 although 3 was
    // added first.
    add(2, at(2024, 5, 2, 20, 0), at(2024, 5, 3, 1, 0));
    add(4, at(2024, 5, 4, 9, 0), at(2024, 5, 4, 10, 0));
    std::vector<std::uint64_t> ids;
    for (const WorkEvent* e : eventsOfDay(events, QDate(2024, 5, 3), zone))
        ids.push_back(e->id());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 1, 3}));

    // The window reaches seven days beyond the month on both sides: 1 March minus 7 days is 23
    // February in a leap year, and 1 April plus 7 is 8 April. The December row checks that the end
    // moves into the next year.
    EXPECT_EQ(calendarWindow(2024, 3, zone), (TimeWindow{at(2024, 2, 23, 0, 0), at(2024, 4, 8, 0, 0)}));
    EXPECT_EQ(calendarWindow(2024, 12, zone), (TimeWindow{at(2024, 11, 24, 0, 0), at(2025, 1, 8, 0, 0)}));
}

// While editing, an end that is not after the start becomes start plus one hour, 1000 + 3600 =
// 4600. When sending, an earlier end is only raised to the start, which allows an event of no
// length.
TEST(Workspace, EventEnds)
{
    EXPECT_EQ(editedEventEnd(1000, 1000), 4600);
    EXPECT_EQ(editedEventEnd(1000, 900), 4600);
    EXPECT_EQ(editedEventEnd(1000, 2000), 2000);
    EXPECT_EQ(sentEventEnd(1000, 900), 1000);
    EXPECT_EQ(sentEventEnd(1000, 2000), 2000);
}

TEST(Workspace, DocumentKinds)
{
    EXPECT_EQ(workDocKindOf(""), WorkDocKind::doc);
    EXPECT_EQ(workDocKindOf("presentation"), WorkDocKind::presentation);
    EXPECT_EQ(workDocKindOf("sheet"), WorkDocKind::other);
    // Presentations share the canvas tab. A kind that is not known has no tab, so callers must
    // handle the missing value.
    EXPECT_EQ(tabOfDoc(WorkDocKind::presentation), WorkTab::canvas);
    EXPECT_EQ(tabOfDoc(WorkDocKind::storage), WorkTab::storage);
    EXPECT_EQ(tabOfDoc(WorkDocKind::other), std::nullopt);
    EXPECT_EQ(docStatusOf(""), DocStatus::none);
    EXPECT_EQ(docStatusOf("review"), DocStatus::review);
    EXPECT_EQ(docStatusOf("file"), DocStatus::other);
    EXPECT_EQ(newDocBody(WorkDocKind::canvas), R"({"v":1,"items":[]})");
    EXPECT_EQ(newDocBody(WorkDocKind::presentation), R"({"v":1,"slides":[]})");
    EXPECT_EQ(newDocBody(WorkDocKind::storage), "{}");

    WorkDoc a;
    WorkDoc b;
    a.set_updated_at(5);
    a.set_id(1);
    b.set_updated_at(5);
    b.set_id(2);
    // With equal update times the higher id goes first. The next check lowers b's time, and then
    // the time outweighs its higher id.
    EXPECT_TRUE(docsNewestFirst(b, a));
    b.set_updated_at(4);
    EXPECT_TRUE(docsNewestFirst(a, b));
}

// A canvas upsert whose body makes the whole encoding exactly `size` bytes.
WorkDocUpsertRequest canvasOfSize(std::size_t size)
{
    WorkDocUpsertRequest request;
    request.set_chat_id(1);
    request.set_kind("canvas");
    // A first body of the full size is there to measure the cost of everything else, including the
    // length prefix of the body. The second body is shortened by that cost. This works because the
    // prefix has the same width for both lengths, and the tests assert the final size before
    // relying on it.
    request.set_body(std::string(size, 'x'));
    const std::size_t overhead = request.ByteSizeLong() - size;
    request.set_body(std::string(size - overhead, 'x'));
    return request;
}

// Exactly 256000 bytes still fit and 256001 do not. The limit counts the encoded request and not
// the body alone, and applies to canvases and presentations.
TEST(Workspace, BoardSizeLimitIsByTheEncodedRequest)
{
    const WorkDocUpsertRequest fits = canvasOfSize(256000);
    ASSERT_EQ(fits.ByteSizeLong(), 256000u);
    EXPECT_EQ(boardUpsertRefusal(fits), std::nullopt);

    const WorkDocUpsertRequest over = canvasOfSize(256001);
    ASSERT_EQ(over.ByteSizeLong(), 256001u);
    EXPECT_EQ(boardUpsertRefusal(over), kBoardMetadataLimit);

    WorkDocUpsertRequest presentation = over;
    presentation.set_kind("presentation");
    EXPECT_EQ(boardUpsertRefusal(presentation), kBoardMetadataLimit);

    WorkDocUpsertRequest doc = over;  // documents are not limited here
    doc.set_kind("doc");
    EXPECT_EQ(boardUpsertRefusal(doc), std::nullopt);
}

// A presentation is live while it has a presenter and its expiry lies ahead; at second 1000 itself
// it is over. It counts as ended when the presenter is gone but a run id remains. With neither, it
// never ran, so it is neither live nor ended.
TEST(Workspace, LivePresentation)
{
    CanvasPresentation state;
    state.set_presenter_id(4);
    state.set_run_id(9);
    state.set_expires_at(1000);
    EXPECT_TRUE(presentationLive(state, 999));
    EXPECT_FALSE(presentationLive(state, 1000));
    EXPECT_FALSE(presentationEnded(state));
    state.set_presenter_id(0);
    EXPECT_FALSE(presentationLive(state, 10));
    EXPECT_TRUE(presentationEnded(state));
    state.set_run_id(0);
    EXPECT_FALSE(presentationEnded(state));
}

// The step is applied first and the result is then cut to the range: 9 - 1 = 8 becomes 4 for five
// slides. Without slides there is no index to return.
TEST(Workspace, SlideStepsStayWithinTheSlides)
{
    EXPECT_EQ(steppedSlide(0, -1, 5), 0u);  // no wrap below the first slide
    EXPECT_EQ(steppedSlide(4, 1, 5), 4u);
    EXPECT_EQ(steppedSlide(2, 1, 5), 3u);
    EXPECT_EQ(steppedSlide(2, -1, 5), 1u);
    EXPECT_EQ(steppedSlide(9, -1, 5), 4u);  // a stale index is pulled back in
    EXPECT_EQ(steppedSlide(0, 1, 0), std::nullopt);
    // Adding 1 to this index in 32 bits would wrap to 0 and jump to the first slide; the last one
    // is expected.
    EXPECT_EQ(steppedSlide(0xFFFFFFFF, 1, 3), 2u);
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

// Without a creation time the id is used for it, so pages sort by id unless a test says otherwise.
// A parent of 0 means top level.
WorkDoc treePage(std::uint64_t id, std::uint64_t parent, std::int64_t createdAt = 0)
{
    WorkDoc doc;
    doc.set_id(id);
    doc.set_parent_id(parent);
    doc.set_created_at(createdAt == 0 ? std::int64_t(id) : createdAt);
    return doc;
}

// The rows as "id@depth" with "+" for a row that has children.
std::vector<std::string> treeOf(const std::vector<WorkDoc>& items, const std::vector<std::uint64_t>& collapsed = {})
{
    std::vector<std::string> out;
    // A row refers to its page by index into the given list, so the list must not be reordered
    // before the rows are read.
    for (const DocTreeRow& row : docTreeRows(items, collapsed))
        out.push_back(std::to_string(items[row.item].id()) + "@" + std::to_string(row.depth) +
                      (row.hasChildren ? "+" : ""));
    return out;
}

// Covers input that a plain walk from the top would lose or never finish: a missing parent, pages
// that are each other's parent and a page that is its own parent. Pages 5 and 6 both move to the
// top level. Only 6 is marked as having children, because 7 still hangs under it, while the
// looping link itself is ignored.
TEST(Workspace, ThePageTreeListsEveryPageOnceWithinEightLevels)
{
    using Rows = std::vector<std::string>;
    // A parent that is not loaded, children oldest first under their parent.
    EXPECT_EQ(treeOf({treePage(1, 0), treePage(3, 1, 50), treePage(2, 1, 40), treePage(4, 77)}),
              (Rows{"1@0+", "2@1", "3@1", "4@0"}));
    // A looping pair is listed at the top level, with what hangs under it.
    EXPECT_EQ(treeOf({treePage(5, 6), treePage(6, 5), treePage(7, 6), treePage(8, 8)}),
              (Rows{"5@0", "6@0+", "7@1", "8@0"}));
    // A chain of ten: down to depth 8, the ninth still says it has children.
    std::vector<WorkDoc> chain;
    // Page 1 gets parent 0 and starts the chain; each later page hangs under the one before it.
    for (std::uint64_t id = 1; id <= 10; ++id)
        chain.push_back(treePage(id, id - 1));
    const Rows rows = treeOf(chain);
    // Depths 0 to 8 make nine rows for ten pages. The tenth has no row of its own, and the mark on
    // page 9 is what shows that something lies below.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front(), "1@0+");
    EXPECT_EQ(rows.back(), "9@8+");
    // A collapsed row hides its children.
    EXPECT_EQ(treeOf({treePage(1, 0), treePage(2, 1), treePage(3, 2)}, {2}), (Rows{"1@0+", "2@1+"}));
    EXPECT_TRUE(treeOf({}).empty());
}

}  // namespace
}  // namespace kestu
