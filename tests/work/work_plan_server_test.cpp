// The task board and calendar of a work space against the local server: cards
// made, moved, taken, ticked and deleted by one member and heard by another;
// a move that names only its fields; columns set by those who arrange and
// refused when malformed; rules that hide a card from those it does not name;
// events in a window; the demo office's board and month.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Each test gets a server of its own. Clients are signed in the first time apiOf is asked for a
// name, and from then on their pushes collect in the three Heard maps. A test that checks what
// somebody hears must therefore call apiOf for that person before the change is made.
class WorkPlanServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        // A fatal failure here keeps the test body from running, so the tests use server without a
        // null check.
        ASSERT_TRUE(server);
        // ana runs the space; bo may create; cy is a plain member; eli is outside.
        for (const char* name : {"ana", "bo", "cy", "eli"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        devserver::Store& store = server->store();
        space = devserver::createChat(store, QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"], people["cy"]});
        // The role belongs to the space made just above and carries one power. It is what sets bo
        // apart from cy, who is a member without any role and is refused when he tries to create a
        // card.
        const std::uint64_t writers = devserver::addRole(
            store, {.spaceId = space, .name = QStringLiteral("Writers"), .powers = {QStringLiteral("create_items")}});
        devserver::grantRole(store, writers, people["bo"]);
    }

    void TearDown() override
    {
        // Subscriptions go first because they listen on signals of the clients destroyed on the
        // next line. The server stays up until the fixture itself is destroyed, so clients close
        // against a running server.
        pushes.clear();
        apis.clear();
        // The session and the server configuration are not members of the fixture. Left as they
        // are, they would carry over into the next test and point it at this test's server.
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Returns the same client on every call for a name. The map holds it by unique_ptr, so the
    // reference stays good while other people are added, until TearDown clears the map.
    ApiService& apiOf(const std::string& who)
    {
        // A new name gets a null entry here. Because api refers to that entry, the assignments
        // below fill the map itself.
        auto& api = apis[who];
        if (!api) {
            const QString name = QString::fromStdString(who);
            // SetUp gave each account the password made of the name and "-secret", so "bo" signs
            // in with "bo-secret".
            api = signedInClient(name, name + QStringLiteral("-secret"));
            if (!api) {
                ADD_FAILURE() << "could not sign in as " << who;
                // A reference has to be returned, so after a failed sign-in the failure is
                // recorded and a client without a session takes the place. The test then goes on
                // to fail normally instead of using a null pointer.
                api = std::make_unique<ApiService>();
            }
            // The key joins the name and the kind of push, as in "cy.task", so the three
            // subscriptions of one person do not replace each other. The callback copies who,
            // since the parameter is gone by the time a push arrives.
            pushes[who + ".task"] =
                api->workTaskUpdates.listen([this, who](const WorkTaskUpdated& push) { tasksHeard[who].push_back(push); });
            pushes[who + ".event"] = api->workEventUpdates.listen(
                [this, who](const WorkEventUpdated& push) { eventsHeard[who].push_back(push); });
            pushes[who + ".columns"] = api->workBoardColumnUpdates.listen(
                [this, who](const WorkBoardColumns& push) { columnsHeard[who].push_back(push); });
        }
        return *api;
    }

    // Runs a request to its end and turns the result into text: empty when it succeeded, otherwise
    // the reason given by the server. The value of a successful request is dropped, and exceptions
    // other than ApiException pass through to the test.
    template <class T>
    static QString outcome(QCoro::Task<T> task)
    {
        try {
            await(std::move(task));
            return {};
        } catch (const ApiException& error) {
            return error.message();
        }
    }

    WorkTaskUpsertRequest newTask(const std::string& title, const std::string& column = "todo") const
    {
        WorkTaskUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_title(title);
        asked.set_column(column);
        // The server writes what a request names in its fields, so a new card has to name its
        // fields to have them stored. That is why a test may set a body, a priority or a rule on
        // the returned request without adding anything more.
        for (const std::string& field : newTaskFields())
            asked.add_fields(field);
        return asked;
    }

    // For writes that are expected to succeed: a refusal leaves as an ApiException. Use outcome()
    // where the reason is what matters.
    WorkTask create(const std::string& who, WorkTaskUpsertRequest asked)
    {
        return await(api::upsertWorkTask(apiOf(who), std::move(asked)));
    }

    // Asks the server afresh as the given person, so the result shows what that person may see now
    // and does not depend on pushes. Keyed by id, it lets a test check for a card with contains.
    std::map<std::uint64_t, WorkTask> boardOf(const std::string& who)
    {
        std::map<std::uint64_t, WorkTask> out;
        const WorkBoardResponse board = await(api::workBoard(apiOf(who), space));
        for (const WorkTask& task : board.tasks())
            out[task.id()] = task;
        return out;
    }

    // Searches from the newest push back, so a card heard about several times is returned in its
    // latest state. The result is empty until the first push about it; pushes are not removed
    // during a test, so after one successful wait it can be dereferenced freely.
    std::optional<WorkTaskUpdated> lastTaskHeard(const std::string& who, std::uint64_t id)
    {
        for (auto it = tasksHeard[who].rbegin(); it != tasksHeard[who].rend(); ++it)
            if (it->task().id() == id)
                return *it;
        return std::nullopt;
    }

    // Declared first and so destroyed last, after the clients and subscriptions that use it.
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::map<std::string, Subscription> pushes;
    std::map<std::string, std::vector<WorkTaskUpdated>> tasksHeard;
    std::map<std::string, std::vector<WorkEventUpdated>> eventsHeard;
    std::map<std::string, std::vector<WorkBoardColumns>> columnsHeard;
    std::uint64_t space = 0;
};

TEST_F(WorkPlanServerTest, ACardIsMadeMovedTakenTickedAndDeletedWhileAnotherMemberHearsEachStep)
{
    // Signs cy in before there is any card. Otherwise the push about its creation would go out
    // with nobody listening, and the wait for it below would run out.
    apiOf("cy");
    const WorkBoardResponse empty = await(api::workBoard(apiOf("ana"), space));
    // Fatal, because the next line reads index 2.
    ASSERT_EQ(empty.columns_size(), 3);
    EXPECT_EQ(empty.columns(2), "done");
    EXPECT_EQ(empty.tasks_size(), 0);

    WorkTaskUpsertRequest asked = newTask("Order desks");
    asked.set_body("Ask **two** shops");
    asked.set_priority(2);
    asked.set_due_at(1'900'000'000);
    asked.add_tags("office");
    // The same tag again: the stored card is expected to hold it once.
    asked.add_tags("office");
    asked.add_checklist()->set_text("Compare prices");
    asked.add_checklist()->set_text("Order");
    const WorkTask made = create("bo", asked);
    EXPECT_NE(made.id(), 0u);
    EXPECT_EQ(made.created_by().id(), people["bo"]);
    EXPECT_EQ(made.created_by().username(), "bo");
    EXPECT_EQ(made.priority(), 2);
    EXPECT_EQ(made.tags_size(), 1);
    EXPECT_GT(made.created_at(), 0);
    // The push reaches cy on another connection than bo's answer, so it may still be under way
    // when create() returns.
    ASSERT_TRUE(waitUntil([&] { return lastTaskHeard("cy", made.id()).has_value(); }));
    EXPECT_EQ(lastTaskHeard("cy", made.id())->task().title(), "Order desks");

    // A move names its two fields: what else the request carries stays as stored.
    auto move = taskMoveRequest(made, "doing", await(api::workBoard(apiOf("bo"), space)).tasks());
    ASSERT_TRUE(move.has_value());
    move->set_title("overwritten?");
    move->set_priority(0);
    const WorkTask moved = await(api::upsertWorkTask(apiOf("bo"), *move));
    EXPECT_EQ(moved.column(), "doing");
    // Nothing was in "doing" before, so the card lands at its top, position 0.
    EXPECT_EQ(moved.position(), 0);
    EXPECT_EQ(moved.title(), "Order desks");
    EXPECT_EQ(moved.priority(), 2);
    EXPECT_EQ(moved.checklist_size(), 2);
    // Safe to dereference at once, since a push about this card has already been waited for above.
    ASSERT_TRUE(waitUntil([&] { return lastTaskHeard("cy", made.id())->task().column() == "doing"; }));

    // A column that is not on the board is refused.
    WorkTaskUpsertRequest astray = *move;
    astray.set_column("nowhere");
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("bo"), astray)), "column not found");

    // Editing is the creator's by default; ana, the space's author, may too.
    EXPECT_EQ(outcome(api::takeWorkTask(apiOf("cy"), space, made.id())), "not allowed to edit");
    const WorkTask taken = await(api::takeWorkTask(apiOf("ana"), space, made.id()));
    // Taking a card does two things in one step: it sets the start time and makes the taker the
    // assignee.
    EXPECT_GT(taken.starts_at(), 0);
    ASSERT_EQ(taken.assignee_ids_size(), 1);
    EXPECT_EQ(taken.assignee_ids(0), people["ana"]);
    // bo created the card and may edit it, so what stops him here is that ana already holds it,
    // not a missing right.
    EXPECT_EQ(outcome(api::takeWorkTask(apiOf("bo"), space, made.id())), "the task is already taken");

    // Built from the card as ana's taking left it. bo sends it although ana is the assignee, and
    // the column and start time checked below must come through the tick unchanged.
    const auto tick = checklistToggleRequest(taken, 0);
    ASSERT_TRUE(tick.has_value());
    const WorkTask ticked = await(api::upsertWorkTask(apiOf("bo"), *tick));
    EXPECT_TRUE(ticked.checklist(0).done());
    EXPECT_FALSE(ticked.checklist(1).done());
    EXPECT_EQ(ticked.column(), "doing");
    EXPECT_EQ(ticked.starts_at(), taken.starts_at());

    EXPECT_EQ(outcome(api::deleteWorkTask(apiOf("cy"), space, made.id())), "not allowed to delete");
    EXPECT_EQ(outcome(api::deleteWorkTask(apiOf("bo"), space, made.id())), "");
    // A deletion is heard as one more push about the same id with the deleted flag set, so the
    // latest push is the one to look at.
    ASSERT_TRUE(waitUntil([&] { return lastTaskHeard("cy", made.id())->deleted(); }));
    EXPECT_TRUE(boardOf("cy").empty());
}

// Each request is wrong in one respect. The malformed ones are sent by ana, who may create cards,
// so a missing right cannot be the cause of the refusal.
TEST_F(WorkPlanServerTest, WritesOutsideTheRulesAreRefusedWithAReason)
{
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("cy"), newTask("Mine"))), "not allowed to create");
    // eli was not put in the space, so he is turned away as an outsider, with another reason than
    // the member cy gets for lacking the power.
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("eli"), newTask("Outside"))), "only members see the workspace");
    WorkTaskUpsertRequest loud = newTask("Loud");
    // Priority 2 is stored in the test above; 3 is the next value and is refused.
    loud.set_priority(3);
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("ana"), loud)), "unknown priority");
    WorkTaskUpsertRequest tagged = newTask("Tagged");
    // The names run from t0 to t200 and all differ. Repeated tags are merged, so 201 copies of one
    // name would not make a dependable case.
    for (int i = 0; i < 201; ++i)
        tagged.add_tags("t" + std::to_string(i));
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("ana"), tagged)), "too many tags");
    WorkTaskUpsertRequest ruled = newTask("Ruled");
    // Not a rule name the server knows; the accepted ones used in these tests are "all",
    // "assignees" and "creator".
    ruled.set_see_by("everyone");
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("ana"), ruled)), "unknown rule");
    WorkTaskUpsertRequest ghost = newTask("Ghost");
    // An id turns the request into an edit, so the server looks for that card instead of making a
    // new one.
    ghost.set_id(987654);
    EXPECT_EQ(outcome(api::upsertWorkTask(apiOf("ana"), ghost)), "task not found");
}

// One card passes through three rules, assignees, all and creator, and after each change both cy's
// board and cy's pushes must agree with the rule.
TEST_F(WorkPlanServerTest, ACardSeenByItsAssigneesIsHiddenFromOthersUntilItsRulesChange)
{
    apiOf("cy");
    WorkTaskUpsertRequest asked = newTask("Salaries");
    asked.set_see_by("assignees");
    asked.add_assignee_ids(people["bo"]);
    const WorkTask secret = create("ana", asked);
    EXPECT_EQ(secret.see_by(), "assignees");
    EXPECT_TRUE(boardOf("bo").contains(secret.id()));
    EXPECT_FALSE(boardOf("cy").contains(secret.id()));

    // Only the creator governs the rules; cy then sees it and is told.
    EXPECT_EQ(outcome(api::setWorkVisibility(apiOf("bo"), space, QStringLiteral("task"), secret.id(), QStringLiteral("all"),
                                             {}, {})),
              "not allowed");
    // The call bo was just refused succeeds for ana. Being an assignee lets bo see the card but
    // not decide who else does.
    EXPECT_EQ(outcome(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("task"), secret.id(), QStringLiteral("all"),
                                             {}, {})),
              "");
    ASSERT_TRUE(waitUntil([&] { return lastTaskHeard("cy", secret.id()).has_value(); }));
    EXPECT_FALSE(lastTaskHeard("cy", secret.id())->deleted());
    EXPECT_TRUE(boardOf("cy").contains(secret.id()));

    // Narrowed again, cy hears that it is gone for him.
    EXPECT_EQ(outcome(api::setWorkVisibility(apiOf("ana"), space, QStringLiteral("task"), secret.id(),
                                             QStringLiteral("creator"), {}, {})),
              "");
    // Nobody has deleted the card. Losing sight of it is sent to cy with the same flag as a
    // deletion, so his client can drop it in the same way.
    ASSERT_TRUE(waitUntil([&] { return lastTaskHeard("cy", secret.id())->deleted(); }));
    EXPECT_FALSE(boardOf("cy").contains(secret.id()));
}

TEST_F(WorkPlanServerTest, ColumnsAreSetByThoseWhoArrangeAndMalformedListsAreRefused)
{
    apiOf("cy");
    const QStringList columns = {QStringLiteral("Ideas"), QStringLiteral("To do"), QStringLiteral("Done")};
    EXPECT_EQ(outcome(api::setWorkBoardColumns(apiOf("cy"), space, columns)), "not allowed");
    EXPECT_EQ(outcome(api::setWorkBoardColumns(apiOf("ana"), space, columns)), "");
    ASSERT_TRUE(waitUntil([&] { return !columnsHeard["cy"].empty(); }));
    EXPECT_EQ(columnsHeard["cy"].back().chat_id(), space);
    ASSERT_EQ(columnsHeard["cy"].back().columns_size(), 3);
    EXPECT_EQ(columnsHeard["cy"].back().columns(0), "Ideas");
    // The new list replaces the default columns whole, and a fresh read agrees with the push.
    EXPECT_EQ(await(api::workBoard(apiOf("cy"), space)).columns(1), "To do");

    QStringList many;
    // Names c0 to c40, which is 41 of them and one more than is accepted.
    for (int i = 0; i < 41; ++i)
        many << QStringLiteral("c%1").arg(i);
    // The checks below ask for some refusal and not for a particular reason, so what is printed to
    // tell which list got through.
    struct Case {
        const char* what;
        QStringList columns;
    };
    const Case cases[] = {
        {"none", {}},
        {"41 columns", many},
        {"a comma", {QStringLiteral("a,b")}},
        {"the same name twice ignoring case", {QStringLiteral("Done"), QStringLiteral("done")}},
        {"49 characters", {QString(49, u'x')}},
        {"a blank name", {QStringLiteral("  ")}},
    };
    for (const Case& bad : cases)
        EXPECT_NE(outcome(api::setWorkBoardColumns(apiOf("ana"), space, bad.columns)), "") << bad.what;
    // The accepting side of the length limit: 48 characters pass where 49 were refused.
    EXPECT_EQ(outcome(api::setWorkBoardColumns(apiOf("ana"), space, {QString(48, u'x')})), "");
    // Dropping c0 leaves the 40 names c1 to c40, which pass where 41 were refused.
    EXPECT_EQ(outcome(api::setWorkBoardColumns(apiOf("ana"), space, many.mid(1))), "");
}

TEST_F(WorkPlanServerTest, EventsAreListedByWindowKeptWholeAndDeleted)
{
    apiOf("cy");
    // Makes an event as ana with cy invited and returns it as stored. Each call waits for its
    // answer, so the events are created in the order written.
    const auto event = [&](const std::string& title, std::int64_t starts, std::int64_t ends) {
        WorkEventUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_title(title);
        asked.set_starts_at(starts);
        asked.set_ends_at(ends);
        asked.add_attendee_ids(people["cy"]);
        return await(api::upsertWorkEvent(apiOf("ana"), asked));
    };
    const WorkEvent inside = event("Standup", 10'000, 11'000);
    const WorkEvent across = event("Offsite", 5'000, 25'000);
    const WorkEvent later = event("Party", 50'000, 52'000);
    // An end before its start is kept at the start.
    const WorkEvent backwards = event("Backwards", 12'000, 9'000);
    EXPECT_EQ(backwards.ends_at(), 12'000);
    EXPECT_EQ(inside.created_by().id(), people["ana"]);
    // Four events were made, so at least four pushes are due.
    ASSERT_TRUE(waitUntil([&] { return eventsHeard["cy"].size() >= 4; }));

    std::vector<std::string> titles;
    // The window runs from 8'000 to 20'000 and takes whatever overlaps it. Offsite, from 5'000 to
    // 25'000, begins before and ends after it and still counts; Backwards, now of zero length at
    // 12'000, counts too; Party at 50'000 does not.
    for (const WorkEvent& found : await(api::workEvents(apiOf("cy"), space, 8'000, 20'000)))
        titles.push_back(found.title());
    // Sorted by start, 5'000, 10'000 and 12'000, not by order of creation.
    EXPECT_EQ(titles, (std::vector<std::string>{"Offsite", "Standup", "Backwards"}));

    // An edit writes the event whole but keeps its rules.
    WorkEventUpsertRequest edit;
    edit.set_chat_id(space);
    edit.set_id(later.id());
    edit.set_title("Summer party");
    edit.set_starts_at(60'000);
    edit.set_ends_at(61'000);
    edit.set_all_day(true);
    const WorkEvent edited = await(api::upsertWorkEvent(apiOf("ana"), edit));
    EXPECT_EQ(edited.title(), "Summer party");
    EXPECT_TRUE(edited.all_day());
    // cy was invited to Party, but the edit names no attendees, so none are left. This differs
    // from a card's move, where what is not named stays as stored.
    EXPECT_EQ(edited.attendee_ids_size(), 0);
    EXPECT_EQ(edited.created_by().id(), people["ana"]);

    EXPECT_EQ(outcome(api::upsertWorkEvent(apiOf("cy"), edit)), "not allowed to edit");
    EXPECT_EQ(outcome(api::deleteWorkEvent(apiOf("ana"), space, across.id())), "");
    // Looks through all pushes for the id and the flag together, since cy has also heard of
    // Offsite being created and of other events.
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::any_of(eventsHeard["cy"], [&](const WorkEventUpdated& push) {
            return push.deleted() && push.event().id() == across.id();
        });
    }));
    // A window of 0 to 0 sets no limits. Of the four events Offsite is deleted, which leaves
    // Standup, the renamed party and Backwards.
    EXPECT_EQ(await(api::workEvents(apiOf("cy"), space, 0, 0)).size(), 3u);
}

// The demo office as its people see it.
class WorkPlanDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // The seeding returns the accounts it made. Their passwords are kept by username, as apiOf
        // has no other way to know them.
        for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
            passwords[account.username.toStdString()] = account.password;
        // The office is looked up by its handle, and the test begins by checking that the id is
        // not 0.
        office = server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    }

    void TearDown() override
    {
        apis.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Signs in on first use and then returns the same client. Nothing is subscribed here, so tests
    // with this fixture read the state back instead of waiting for pushes. A name that was not
    // seeded throws from at().
    ApiService& apiOf(const std::string& who)
    {
        auto& api = apis[who];
        if (!api) {
            api = signedInClient(QString::fromStdString(who), passwords.at(who));
            if (!api) {
                ADD_FAILURE() << "could not sign in as " << who;
                api = std::make_unique<ApiService>();
            }
        }
        return *api;
    }

    std::unique_ptr<devserver::Server> server;
    std::map<std::string, QString> passwords;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::uint64_t office = 0;
};

TEST_F(WorkPlanDemoTest, TheOfficeHasFiveColumnsFortyCardsAndThisMonthsEvents)
{
    ASSERT_NE(office, 0u);
    const WorkBoardResponse board = await(api::workBoard(apiOf("bob"), office));
    ASSERT_EQ(board.columns_size(), 5);
    EXPECT_EQ(board.columns(4), "Done");
    ASSERT_EQ(board.tasks_size(), 40);
    const SpaceConfig config = [&] {
        SpaceConfig read;
        const QByteArray bytes =
            server->store().value(QStringLiteral("SELECT space_config FROM chats WHERE id = ?"), {qint64(office)}).toByteArray();
        // Empty bytes would leave the configuration at its defaults, with 0 days until archiving,
        // which the assertion below catches.
        read.ParseFromArray(bytes.constData(), int(bytes.size()));
        return read;
    }();
    ASSERT_GT(config.archive_days(), 0);
    // Read once, so that every card is measured against the same moment.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    int archived = 0, urgent = 0, withFiles = 0, withSubs = 0, overdue = 0, nextWeek = 0;
    for (const WorkTask& task : board.tasks()) {
        // Each condition is a bool added as 0 or 1, so one pass over the board yields all six
        // counts.
        archived += taskArchived(task, "Done", config.archive_days(), now);
        urgent += task.priority() == 2;
        withFiles += task.attachments_size() > 0;
        withSubs += task.checklist_size() > 0;
        // A due time of 0 means none is set and must be left out, or such cards would count as
        // overdue.
        overdue += task.due_at() != 0 && task.due_at() < now;
        // Counts cards due more than three days, 259 200 seconds, from now, with no upper end.
        // Cards without a due time fall out by themselves, as 0 is never that late.
        nextWeek += task.due_at() > now + 3 * 86400;
    }
    EXPECT_GT(archived, 0);
    EXPECT_GT(urgent, 0);
    EXPECT_GT(withFiles, 0);
    EXPECT_GT(withSubs, 0);
    EXPECT_GT(overdue, 0);
    EXPECT_GT(nextWeek, 0);

    // The date is the local one, and the window is built in the system's time zone to match it;
    // another zone could give a different month near its first or last day.
    const QDate today = QDate::currentDate();
    const TimeWindow month = calendarWindow(today.year(), today.month(), QTimeZone::systemTimeZone());
    const auto events = await(api::workEvents(apiOf("bob"), office, month.from, month.to));
    EXPECT_GE(events.size(), 3u);
    EXPECT_TRUE(std::ranges::any_of(events, [](const WorkEvent& event) { return event.presentation_id() != 0; }));
    EXPECT_TRUE(std::ranges::any_of(events, [](const WorkEvent& event) { return event.all_day(); }));

    // A card bob moves is where alice finds it.
    const WorkTask& first = board.tasks(0);
    // The target has to differ from the card's present column, or finding it there afterwards
    // would prove nothing.
    const std::string target = first.column() == "Review" ? "Ideas" : "Review";
    // The request is worked out from the board as bob sees it and then sent by alice.
    auto move = taskMoveRequest(first, target, board.tasks());
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(await(api::upsertWorkTask(apiOf("alice"), *move)).column(), target);
    const WorkBoardResponse after = await(api::workBoard(apiOf("bob"), office));
    for (const WorkTask& task : after.tasks())
        if (task.id() == first.id())
            EXPECT_EQ(task.column(), target);
}

}  // namespace
}  // namespace kestu::tests
