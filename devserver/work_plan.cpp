// The planning of a work space: the task board (its columns and cards, which
// move, get taken and ticked) and the calendar's events. Both follow the rules
// of every work item (work_items.h): a member sees a card or an event only as
// its see rule admits, with body and files only where it may be opened, and
// changes it only where the edit rule admits; a task's assignees and an
// event's attendees are the people an "assignees" rule names. Every change is
// pushed to each member as they see it, before the caller's answer.
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <limits>
#include <set>

#include "app/protocol/space.h"
#include "app/protocol/workspace.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/work_items.h"

namespace kestu::devserver {

namespace {

// Lengths marked as characters are counted on a QString, in UTF-16 units, so a title of 250 emoji
// outside the basic plane already fills the 500.
constexpr qsizetype kPlanTitleLimit = 500;  // characters
// 1u << 20 is 1,048,576 bytes of UTF-8, compared with the size of the std::string itself. The test
// is "greater than", so a body of exactly that size still passes.
constexpr std::size_t kPlanBodyLimit = 1u << 20;  // bytes
// The limits on files, people and tags are held against the request's lists as they arrive, before
// duplicates are dropped: 101 file ids are refused even when half of them repeat.
constexpr int kPlanFileLimit = 100;
constexpr int kPlanPeopleLimit = 200;
constexpr int kTaskChecklistLimit = 500;
constexpr qsizetype kTaskChecklistTextLimit = 1000;  // characters
constexpr int kTaskTagLimit = 200;
constexpr qsizetype kTaskTagTextLimit = 64;  // characters
// The refusal texts in boardColumnsRefusal spell out 40 and 48 in words, so a change of these two
// constants has to be made there as well.
constexpr int kBoardColumnLimit = 40;
constexpr qsizetype kBoardColumnNameLimit = 48;  // characters

// A board nobody has arranged yet.
const char* const kDefaultBoardColumns[] = {"todo", "doing", "done"};

// The ids are copied out and the query is finished before returning, so a caller can run further
// statements for each member without a result set still open.
std::vector<std::uint64_t> planMembersOf(Store& store, std::uint64_t spaceId)
{
    std::vector<std::uint64_t> members;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(spaceId)});
    while (rows.next())
        members.push_back(rows.value(0).toULongLong());
    rows.finish();
    return members;
}

// All three rules must pass. This guards creation, while workPlanVisibility runs the same test
// rule by rule on its own request.
bool planRulesStorable(const std::string& see, const std::string& open, const std::string& edit)
{
    return workRuleStorable(see) && workRuleStorable(open) && workRuleStorable(edit);
}

// Each id once, in the order given.
template <class Ids>
std::vector<std::uint64_t> planPeopleOf(const Ids& ids)
{
    // The set answers whether an id came before and the vector keeps the order. For 5, 0, 3, 5 the
    // result is 5, 3: the zero is skipped and the second 5 is not inserted again.
    std::vector<std::uint64_t> people;
    std::set<std::uint64_t> seen;
    for (std::uint64_t id : ids)
        if (id != 0 && seen.insert(id).second)
            people.push_back(id);
    return people;
}

// The see rule new items start with: the space's own, when it is one the
// server keeps.
std::string planDefaultSeeBy(Store& store, std::uint64_t spaceId)
{
    // The setting has to parse as a visibility rule and be storable too. If either test fails, the
    // new item gets an empty see rule instead of a text the server would not keep.
    std::string seeBy = workSpaceConfig(store, spaceId).default_see_by();
    if (!visibilityRuleOf(seeBy) || !workRuleStorable(seeBy))
        seeBy.clear();
    return seeBy;
}

// Stored items carry a creator with nothing but an id, and this swaps in the full user for
// sending. When no such user is found the id-only creator stays, so the receiver still learns the
// id.
void fillCreator(Store& store, User* creator)
{
    const std::uint64_t id = creator->id();
    if (id == 0)
        return;
    if (auto user = userById(store, id))
        *creator = std::move(*user);
}

// What the board and the calendar share in telling of a change: a kind's
// stored item, who reaches it, how it is seen, and its push.
std::optional<WorkTask> storedTask(Store& store, std::uint64_t spaceId, std::uint64_t taskId);
// Declared ahead of their definitions because the two kind structs below call these functions from
// inline bodies.
WorkDocAccess taskAccessOf(const WorkTask& task, const WorkDocsViewer& viewer,
                           const google::protobuf::RepeatedPtrField<MemberRole>& grants);
std::optional<WorkTask> taskSeenBy(Store& store, WorkTask task, const WorkDocsViewer& viewer,
                                   const google::protobuf::RepeatedPtrField<MemberRole>& grants);
std::optional<WorkEvent> storedEvent(Store& store, std::uint64_t spaceId, std::uint64_t eventId);
WorkDocAccess eventAccessOf(const WorkEvent& event, const WorkDocsViewer& viewer,
                            const google::protobuf::RepeatedPtrField<MemberRole>& grants);
std::optional<WorkEvent> eventSeenBy(Store& store, WorkEvent event, const WorkDocsViewer& viewer,
                                     const google::protobuf::RepeatedPtrField<MemberRole>& grants);

// Passed as the Kind parameter of planGone, pushPlanItem and answerPlanChange, which reach tasks
// solely through these names. PlanEvents must offer the same set with the same meaning, since the
// templates are shared.
struct PlanTasks {
    using Item = WorkTask;
    static constexpr const char* kNotFound = "task not found";
    static std::optional<Item> stored(Store& store, std::uint64_t space, std::uint64_t id)
    {
        return storedTask(store, space, id);
    }
    static WorkDocAccess access(const Item& item, const WorkDocsViewer& viewer,
                                const google::protobuf::RepeatedPtrField<MemberRole>& grants)
    {
        return taskAccessOf(item, viewer, grants);
    }
    // The item comes in by reference and taskSeenBy takes it by value, so each viewer's version is
    // cut from a fresh copy. Blanking the body for one member leaves the stored item whole for the
    // next.
    static std::optional<Item> seenBy(Store& store, const Item& item, const WorkDocsViewer& viewer,
                                      const google::protobuf::RepeatedPtrField<MemberRole>& grants)
    {
        return taskSeenBy(store, item, viewer, grants);
    }
    // The mutable accessors create the message they return, so calling this is also what turns an
    // empty envelope into a task update.
    static Item* itemOf(Envelope& envelope) { return envelope.mutable_work_task_updated()->mutable_task(); }
    // The flag sits beside the item in the same update, so a receiver tells a removal from a
    // change by the flag and finds the item by its id.
    static void markGone(Envelope& envelope) { envelope.mutable_work_task_updated()->set_deleted(true); }
};

// The event side of the same contract. Events have no files of their own, so what differs from
// tasks lies in the functions called, not in the shape of this struct.
struct PlanEvents {
    using Item = WorkEvent;
    static constexpr const char* kNotFound = "event not found";
    static std::optional<Item> stored(Store& store, std::uint64_t space, std::uint64_t id)
    {
        return storedEvent(store, space, id);
    }
    static WorkDocAccess access(const Item& item, const WorkDocsViewer& viewer,
                                const google::protobuf::RepeatedPtrField<MemberRole>& grants)
    {
        return eventAccessOf(item, viewer, grants);
    }
    static std::optional<Item> seenBy(Store& store, const Item& item, const WorkDocsViewer& viewer,
                                      const google::protobuf::RepeatedPtrField<MemberRole>& grants)
    {
        return eventSeenBy(store, item, viewer, grants);
    }
    static Item* itemOf(Envelope& envelope) { return envelope.mutable_work_event_updated()->mutable_event(); }
    static void markGone(Envelope& envelope) { envelope.mutable_work_event_updated()->set_deleted(true); }
};

// The news that an item is gone: its id and space alone.
template <class Kind>
Envelope planGone(const typename Kind::Item& item)
{
    // Nothing but the two ids is copied, because the receiver may be someone who has just lost
    // sight of the item and should not get its title or people along with the news.
    Envelope envelope;
    Kind::itemOf(envelope)->set_id(item.id());
    Kind::itemOf(envelope)->set_chat_id(item.chat_id());
    Kind::markGone(envelope);
    return envelope;
}

// Every member hears of the change as they see it; one who saw the item
// before (`was`) and sees it no longer, or sees it deleted, hears that it is
// gone. Those who never saw it hear nothing.
template <class Kind>
void pushPlanItem(Server& server, const typename Kind::Item& stored, const typename Kind::Item* was, bool deleted)
{
    Store& store = server.store();
    // The grants belong to the space, so one read serves the whole loop. Role and powers differ by
    // member and are read inside it.
    const auto grants = workDocsGrants(store, stored.chat_id());
    for (std::uint64_t member : planMembersOf(store, stored.chat_id())) {
        const WorkDocsViewer viewer = workDocsViewerOf(store, stored.chat_id(), member);
        const auto seen = Kind::seenBy(store, stored, viewer, grants);
        // The old item is judged with the member's present role and grants, so the comparison
        // shows what the change of the item did. With an "assignees" see rule, a plain member
        // dropped from the list has sawIt true and seen empty, and hears that the card is gone.
        const bool sawIt = was && Kind::access(*was, viewer, grants).sees;
        // Four outcomes: seen and kept gives the item in this member's version; seen but deleted
        // gives the removal; no longer seen but seen before gives the removal; neither gives no
        // push. For a new item `was` is null, so sawIt is false for everyone.
        if (seen && !deleted) {
            Envelope push;
            *Kind::itemOf(push) = *seen;
            server.pushToUser(member, push);
        } else if (seen || sawIt) {
            server.pushToUser(member, planGone<Kind>(stored));
        }
    }
}

// Pushes the stored change to every member, then answers the caller with the
// item as they see it.
template <class Kind>
void answerPlanChange(Request& request, std::uint64_t spaceId, std::uint64_t id, const typename Kind::Item* was,
                      bool changed = true)
{
    // Callers must have written the change already: the item is read back from the table, so the
    // pushes and the answer are built from what was really stored.
    Store& store = request.store();
    const auto saved = Kind::stored(store, spaceId, id);
    if (!saved)
        return request.refuse(QString::fromLatin1(Kind::kNotFound));
    // A repeated create passes changed as false. The members heard of the item when it was made,
    // so this time the caller alone gets an answer.
    if (changed)
        pushPlanItem<Kind>(request.server, *saved, was, false);
    // The caller's access is worked out again on the saved item, since the change may have altered
    // it, for example through new rules or another list of people.
    const auto seen =
        Kind::seenBy(store, *saved, workDocsViewerOf(store, spaceId, request.me()), workDocsGrants(store, spaceId));
    // A caller can give up their own sight of an item by their change. The change stands, and the
    // answer is the same removal notice that other members in that position get.
    if (!seen)
        return request.reply(planGone<Kind>(*saved));
    Envelope answer;
    *Kind::itemOf(answer) = *seen;
    request.reply(std::move(answer));
}

// --- Board columns ---------------------------------------------------------------

std::vector<std::string> boardColumnsOf(Store& store, std::uint64_t spaceId)
{
    // The default columns stand in when the space has no row and also when its bytes do not parse,
    // so a board can be shown before anyone arranges it. The defaults are not written back.
    WorkBoardColumns stored;
    const QByteArray bytes =
        store.value(QStringLiteral("SELECT columns FROM work_boards WHERE chat_id = ?"), {qint64(spaceId)}).toByteArray();
    if (!bytes.isEmpty() && stored.ParseFromArray(bytes.constData(), int(bytes.size())))
        return {stored.columns().begin(), stored.columns().end()};
    return {std::begin(kDefaultBoardColumns), std::end(kDefaultBoardColumns)};
}

// A column list as the board keeps it: 1 to 40 names, each 1 to 48
// characters without commas or line breaks, none twice ignoring case.
QString boardColumnsRefusal(const google::protobuf::RepeatedPtrField<std::string>& columns)
{
    // An empty list is refused here because taskUpsert puts a new card without a column into the
    // first one and needs a first one to exist.
    if (columns.empty() || columns.size() > kBoardColumnLimit)
        return QStringLiteral("a board has 1 to 40 columns");
    std::set<QString> seen;
    for (const std::string& name : columns) {
        // Trimming serves the test for blank names alone. The name is kept with its outer spaces,
        // and they count towards the 48.
        const QString text = QString::fromStdString(name);
        if (text.trimmed().isEmpty() || text.size() > kBoardColumnNameLimit)
            return QStringLiteral("a column name has 1 to 48 characters");
        if (text.contains(u',') || text.contains(u'\n') || text.contains(u'\r'))
            return QStringLiteral("a column name holds no commas");
        // Lower case is used for the comparison and not for storage: "Done" after "done" is
        // refused, while a single "Done" keeps its capital.
        if (!seen.insert(text.toLower()).second)
            return QStringLiteral("column names must differ");
    }
    // An empty string means the list is accepted, which is why the caller tests isEmpty() and not
    // a separate flag.
    return {};
}

// Replaces the whole list in one go. Cards are left alone: each keeps the column text it was
// stored with, even if that name is no longer on the board, until an upsert names the "column"
// field.
void boardColumnsSet(Request& request)
{
    const WorkBoardColumns& asked = request.envelope.work_board_columns_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    // Either role is enough without any power, and the power to manage the space is enough without
    // either role.
    if (viewer.role != "author" && viewer.role != "redactor" && !hasPower(viewer.powers, Power::manageSpace))
        return request.refuse(QStringLiteral("not allowed"));
    if (const QString refusal = boardColumnsRefusal(asked.columns()); !refusal.isEmpty())
        return request.refuse(refusal);
    std::vector<QString> names;
    for (const std::string& name : asked.columns())
        names.push_back(QString::fromStdString(name));
    storeWorkBoardColumns(store, asked.chat_id(), names);
    // Unlike cards, the columns look the same to every member, so one envelope goes to the whole
    // chat. It is moved into the reply last, after the push has used it.
    Envelope push;
    WorkBoardColumns* columns = push.mutable_work_board_columns();
    columns->set_chat_id(asked.chat_id());
    *columns->mutable_columns() = asked.columns();
    request.server.pushToChat(asked.chat_id(), push);
    request.reply(std::move(push));
}

// --- Tasks -------------------------------------------------------------------------

// A stored card: what the row holds, the creator by id alone, no files.
std::optional<WorkTask> storedTask(Store& store, std::uint64_t spaceId, std::uint64_t taskId)
{
    // Ids start above zero, and requests use 0 for "new". Returning early lets taskUpsert call
    // this with the id as asked and read an empty result as a create.
    if (taskId == 0)
        return std::nullopt;
    // The space is part of the lookup, so a task id from another space is simply not found, and
    // rights held in one space cannot be applied to a card of another.
    const QByteArray bytes = store
                                 .value(QStringLiteral("SELECT item FROM work_tasks WHERE id = ? AND chat_id = ?"),
                                        {qint64(taskId), qint64(spaceId)})
                                 .toByteArray();
    WorkTask task;
    // An empty message is valid protobuf, so the parse alone would accept the blank bytes
    // newTaskRow leaves. The test for empty bytes makes a row that storeTask has not filled yet
    // count as absent.
    if (bytes.isEmpty() || !task.ParseFromArray(bytes.constData(), int(bytes.size())))
        return std::nullopt;
    // Id and space are taken from the row's key, whatever the bytes say, so the pair always
    // matches the row that was read.
    task.set_id(taskId);
    task.set_chat_id(spaceId);
    return task;
}

// Reads the whole space before any access test. The caller then looks up files and creators card
// by card, and by that time this query is finished.
std::vector<WorkTask> storedTasks(Store& store, std::uint64_t spaceId)
{
    std::vector<WorkTask> tasks;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT id, item FROM work_tasks WHERE chat_id = ? ORDER BY id"), {qint64(spaceId)});
    while (rows.next()) {
        const QByteArray bytes = rows.value(1).toByteArray();
        WorkTask task;
        // One card that does not parse is left out, so it does not take the whole board down with
        // it.
        if (!task.ParseFromArray(bytes.constData(), int(bytes.size())))
            continue;
        task.set_id(rows.value(0).toULongLong());
        task.set_chat_id(spaceId);
        tasks.push_back(std::move(task));
    }
    rows.finish();
    return tasks;
}

// Sorting by position gives back the order in which storeTaskFiles received the files, which is
// the order the card shows them in.
std::vector<std::uint64_t> taskFileIds(Store& store, std::uint64_t taskId)
{
    std::vector<std::uint64_t> files;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT medium_id FROM work_task_files WHERE task_id = ? ORDER BY position"), {qint64(taskId)});
    while (rows.next())
        files.push_back(rows.value(0).toULongLong());
    rows.finish();
    return files;
}

WorkDocAccess taskAccessOf(const WorkTask& task, const WorkDocsViewer& viewer,
                           const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    // The span looks into the task's own list without copying it, and the rules struct holds
    // references to the task's strings. Both are used up within this call, so the task has only to
    // outlive it.
    const std::span<const std::uint64_t> people(task.assignee_ids().data(), std::size_t(task.assignee_ids_size()));
    return workItemAccessOf({task.created_by().id(), task.see_by(), task.open_by(), task.edit_by(), people}, viewer,
                            grants);
}

// The card as this viewer gets it: none when they may not see it, without
// body, sub-tasks and files when they may not open it.
std::optional<WorkTask> taskSeenBy(Store& store, WorkTask task, const WorkDocsViewer& viewer,
                                   const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    // The copy handed in is trimmed in place and returned. The access test comes first, so a
    // viewer without sight costs no lookup of creator or files.
    const WorkDocAccess access = taskAccessOf(task, viewer, grants);
    if (!access.sees)
        return std::nullopt;
    fillCreator(store, task.mutable_created_by());
    if (access.opens) {
        // A file id whose medium can no longer be found is passed over, and the card goes out with
        // the files that remain.
        for (std::uint64_t id : taskFileIds(store, task.id()))
            if (auto file = attachmentById(store, id))
                *task.add_attachments() = std::move(*file);
    } else {
        // Only the contents are withheld. Title, column, dates, tags, priority and assignees still
        // go to a viewer who may see the card but not open it.
        task.clear_body();
        task.clear_checklist();
    }
    return task;
}

// This is an UPDATE and touches no row when the id is unknown, so a new card needs newTaskRow
// first. It writes the item's bytes alone and leaves the row's space as it was.
void storeTask(Store& store, WorkTask task)
{
    // Only the creator's id is kept; files live in their own table.
    const std::uint64_t creator = task.created_by().id();
    // Clearing the whole creator before setting the id back drops a name or picture that a caller
    // may have filled in. They are looked up at reading time by fillCreator, so a renamed user
    // shows correctly on old cards.
    task.clear_created_by();
    task.mutable_created_by()->set_id(creator);
    // Attachments in the message are dropped without being saved anywhere, so a caller who changes
    // files has to call storeTaskFiles as well.
    task.clear_attachments();
    const std::string bytes = task.SerializeAsString();
    store.run(QStringLiteral("UPDATE work_tasks SET item = ? WHERE id = ?"),
              {QByteArray(bytes.data(), qsizetype(bytes.size())), qint64(task.id())});
}

// The row is made blank to obtain its id, which the card and its file rows need. Callers treat 0
// as a failed insert, and must follow up with storeTask.
std::uint64_t newTaskRow(Store& store, std::uint64_t spaceId)
{
    return std::uint64_t(store.insert(QStringLiteral("INSERT INTO work_tasks (chat_id, item) VALUES (?, X'')"),
                                      {qint64(spaceId)}));
}

// The old list is thrown away and the new one written from position 0, so files 9 and 4 become
// rows (0, 9) and (1, 4). An empty list leaves the card without files. Repeats are not removed
// here; taskUpsert does that beforehand.
void storeTaskFiles(Store& store, std::uint64_t taskId, const std::vector<std::uint64_t>& files)
{
    store.run(QStringLiteral("DELETE FROM work_task_files WHERE task_id = ?"), {qint64(taskId)});
    int position = 0;
    for (std::uint64_t id : files)
        store.run(QStringLiteral("INSERT INTO work_task_files (task_id, position, medium_id) VALUES (?, ?, ?)"),
                  {qint64(taskId), position++, qint64(id)});
}

void workBoardList(Request& request)
{
    const WorkBoardRequest& asked = request.envelope.work_board_request();
    // workSpaceOf has already refused the request when it returns none, so the handlers here just
    // return; a second refusal would answer the caller twice.
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    Envelope answer;
    WorkBoardResponse* board = answer.mutable_work_board_response();
    board->set_chat_id(asked.chat_id());
    // The columns go to every member who asks, while the cards below are filtered one by one. A
    // column can therefore look empty to someone who may not see its cards.
    for (const std::string& column : boardColumnsOf(store, asked.chat_id()))
        board->add_columns(column);
    // Archived cards come too: the board counts and shows them on request.
    for (WorkTask& task : storedTasks(store, asked.chat_id()))
        if (auto seen = taskSeenBy(store, std::move(task), viewer, grants))
            *board->add_tasks() = std::move(*seen);
    request.reply(std::move(answer));
}

// The names are plain words agreed with the client, such as "due_at", "assignees" and
// "attachments". A name that matches none of those taskUpsert asks about has no effect.
bool taskNames(const WorkTaskUpsertRequest& asked, std::string_view field)
{
    return std::ranges::any_of(asked.fields(), [&](const std::string& named) { return named == field; });
}

// Tests every value in the request, including fields an update does not name. An overlong title is
// refused even if only the column was to change.
QString taskContentRefusal(const WorkTaskUpsertRequest& asked)
{
    if (QString::fromStdString(asked.title()).size() > kPlanTitleLimit)
        return QStringLiteral("the title is too long");
    if (asked.body().size() > kPlanBodyLimit)
        return QStringLiteral("the task is too large");
    // Accepted priorities are 0, 1 and 2. The field is signed, so the lower bound has to be tested
    // too.
    if (asked.priority() < 0 || asked.priority() > 2)
        return QStringLiteral("unknown priority");
    if (asked.assignee_ids_size() > kPlanPeopleLimit)
        return QStringLiteral("too many people");
    if (asked.attachment_ids_size() > kPlanFileLimit)
        return QStringLiteral("too many files");
    if (asked.checklist_size() > kTaskChecklistLimit)
        return QStringLiteral("too many sub-tasks");
    for (const ChecklistItem& item : asked.checklist())
        if (QString::fromStdString(item.text()).size() > kTaskChecklistTextLimit)
            return QStringLiteral("a sub-task is too long");
    if (asked.tags_size() > kTaskTagLimit)
        return QStringLiteral("too many tags");
    for (const std::string& tag : asked.tags())
        if (QString::fromStdString(tag).size() > kTaskTagTextLimit)
            return QStringLiteral("a tag is too long");
    return {};
}

void taskUpsert(Request& request)
{
    const WorkTaskUpsertRequest& asked = request.envelope.work_task_upsert_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    // The client's id matters for creation alone. With a task id given the string is empty, so an
    // update is not mistaken for a repeated create.
    const QString clientId = asked.id() == 0 ? QString::fromStdString(asked.client_task_id()) : QString();
    // The length is checked before the id is used for a lookup or stored by noteClientId.
    if (clientId.size() > 128)
        return request.refuse(QStringLiteral("bad client task id"));
    // Asked again after a lost reply: the task made the first time.
    if (const std::uint64_t known = madeUnderClientId(store, "client_tasks", "task_id", request.me(), clientId))
        if (storedTask(store, asked.chat_id(), known))
            return answerPlanChange<PlanTasks>(request, asked.chat_id(), known, nullptr, false);
    // The repeat is answered above, before the right to create is tested, so a caller whose rights
    // changed in between still learns which task their first request made.
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    // From here on an empty `stored` means a create and a filled one an update. The test on the
    // next line makes that hold, by ending requests whose id was not found.
    const auto stored = storedTask(store, asked.chat_id(), asked.id());
    // A task that is missing and one the caller may not see get the same answer, so the refusal
    // does not give away that a hidden task exists.
    if (asked.id() != 0 && (!stored || !taskAccessOf(*stored, viewer, grants).sees))
        return request.refuse(QStringLiteral("task not found"));
    // Reached only by someone who sees the card, so an honest "not allowed" tells them nothing
    // new.
    if (stored && !taskAccessOf(*stored, viewer, grants).edits)
        return request.refuse(QStringLiteral("not allowed to edit"));
    if (!stored && !mayCreateWorkItem(viewer.powers, viewer.role))
        return request.refuse(QStringLiteral("not allowed to create"));
    if (const QString refusal = taskContentRefusal(asked); !refusal.isEmpty())
        return request.refuse(refusal);

    // A new card takes every field; a stored one only those the request names.
    const auto changes = [&](std::string_view field) { return !stored || taskNames(asked, field); };
    // An update starts from a copy, which keeps the fields the request leaves out. `stored` itself
    // must stay unchanged because it is handed on as the "before" item at the end.
    WorkTask next = stored ? *stored : WorkTask();
    if (changes("column")) {
        const auto columns = boardColumnsOf(store, asked.chat_id());
        const std::string column = asked.column().empty() && !stored ? columns.front() : asked.column();
        if (std::ranges::find(columns, column) == columns.end())
            return request.refuse(QStringLiteral("column not found"));
        next.set_column(column);
    }
    if (changes("title"))
        next.set_title(asked.title());
    if (changes("body"))
        next.set_body(asked.body());
    if (changes("position"))
        next.set_position(asked.position());
    if (changes("due_at"))
        next.set_due_at(asked.due_at());
    // Naming the field with an empty list removes all assignees, whereas leaving the field unnamed
    // keeps them.
    if (changes("assignees")) {
        next.clear_assignee_ids();
        for (std::uint64_t id : planPeopleOf(asked.assignee_ids()))
            next.add_assignee_ids(id);
    }
    if (changes("priority"))
        next.set_priority(asked.priority());
    if (changes("checklist"))
        *next.mutable_checklist() = asked.checklist();
    // The first use of a tag sets its place, and repeats and empty tags are skipped. The
    // comparison is exact, so "UI" and "ui" are two tags.
    if (changes("tags")) {
        next.clear_tags();
        std::set<std::string> seen;
        for (const std::string& tag : asked.tags())
            if (!tag.empty() && seen.insert(tag).second)
                next.add_tags(tag);
    }
    // Remembered for later because the file rows can be written only once the card has an id.
    const bool filesChange = changes("attachments");
    if (filesChange) {
        // Files already on the card need no right of their own, so an editor can save it with
        // files that somebody else attached. With 4 on the card and 4, 9 asked for, the caller
        // must be able to read 9 only.
        const std::vector<std::uint64_t> kept = stored ? taskFileIds(store, stored->id()) : std::vector<std::uint64_t>{};
        for (std::uint64_t id : asked.attachment_ids())
            if (std::ranges::find(kept, id) == kept.end() && !mayReadMedium(store, id, request.me()))
                return request.refuse(QStringLiteral("file not found"));
    }

    // One reading of the clock serves both times, so a new card has equal created_at and
    // updated_at.
    const qint64 now = nowSeconds();
    next.set_updated_at(now);
    // On an update the rules in the request are ignored without a refusal, even if they differ.
    // They are changed through workPlanVisibility, which asks for a stronger right than editing.
    if (!stored) {
        // New cards carry their rules; an empty rule is the row's default,
        // the see rule the space's.
        if (!planRulesStorable(asked.see_by(), asked.open_by(), asked.edit_by()))
            return request.refuse(QStringLiteral("unknown rule"));
        next.set_see_by(asked.see_by().empty() ? planDefaultSeeBy(store, asked.chat_id()) : asked.see_by());
        next.set_open_by(asked.open_by());
        next.set_edit_by(asked.edit_by());
        next.mutable_created_by()->set_id(request.me());
        next.set_created_at(now);
        // The insert comes after every check on the request, so a refused create leaves no blank
        // row behind.
        next.set_id(newTaskRow(store, asked.chat_id()));
        if (next.id() == 0)
            return request.refuse(QStringLiteral("could not store the task"));
    }
    next.set_chat_id(asked.chat_id());
    // The card is written before its files and its client id. Once the client id is noted, a
    // repeated request can find a complete card under it.
    storeTask(store, next);
    if (filesChange)
        storeTaskFiles(store, next.id(), planPeopleOf(asked.attachment_ids()));
    if (!stored)
        noteClientId(store, "client_tasks", "task_id", request.me(), clientId, next.id());
    // A null "before" marks a new card, for which nobody can have lost sight. For an update,
    // `stored` still holds the card as it was.
    answerPlanChange<PlanTasks>(request, asked.chat_id(), next.id(), stored ? &*stored : nullptr);
}

// Taking a card starts it: it gets its start time and, when nobody was
// named, the taker as its one assignee.
void taskTake(Request& request)
{
    // Needs the same edit right as any other change, so an assignee whom the edit rule leaves out
    // cannot take the card.
    const TakeWorkTaskRequest& asked = request.envelope.take_work_task_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    auto task = storedTask(store, asked.chat_id(), asked.id());
    if (!task || !taskAccessOf(*task, viewer, grants).sees)
        return request.refuse(QStringLiteral("task not found"));
    if (!taskAccessOf(*task, viewer, grants).edits)
        return request.refuse(QStringLiteral("not allowed to edit"));
    // Copied before anything is changed: pushPlanItem compares the two to find members who lose
    // sight when the taker becomes an assignee.
    const WorkTask was = *task;
    // A start time other than zero is what marks a card as taken. A second take is refused even
    // for the person who took it first.
    if (task->starts_at() != 0)
        return request.refuse(QStringLiteral("the task is already taken"));
    const auto& people = task->assignee_ids();
    // On a card assigned to 7 and 9, a call by 9 goes on and leaves both names in place, while a
    // call by 12 is refused. The list grows only if it was empty.
    if (!people.empty() && std::find(people.begin(), people.end(), request.me()) == people.end())
        return request.refuse(QStringLiteral("the task is assigned to others"));
    if (people.empty())
        task->add_assignee_ids(request.me());
    const qint64 now = nowSeconds();
    task->set_starts_at(now);
    task->set_updated_at(now);
    storeTask(store, *task);
    answerPlanChange<PlanTasks>(request, asked.chat_id(), task->id(), &was);
}

// Deleting asks for the edit right; there is no separate one for removal.
void taskDelete(Request& request)
{
    const WorkTaskDeleteRequest& asked = request.envelope.work_task_delete_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    const auto task = storedTask(store, asked.chat_id(), asked.id());
    if (!task || !taskAccessOf(*task, viewer, grants).sees)
        return request.refuse(QStringLiteral("task not found"));
    if (!taskAccessOf(*task, viewer, grants).edits)
        return request.refuse(QStringLiteral("not allowed to delete"));
    // File rows go first, so no moment exists in which they point to a card that is gone. The
    // media themselves are not touched.
    store.run(QStringLiteral("DELETE FROM work_task_files WHERE task_id = ?"), {qint64(task->id())});
    store.run(QStringLiteral("DELETE FROM work_tasks WHERE id = ?"), {qint64(task->id())});
    // The row no longer exists, so the news is built from the copy read earlier. That copy also
    // serves as "before", and the flag turns what would be an update into a removal. For the same
    // reason the reply cannot go through answerPlanChange, which reads the row again.
    pushPlanItem<PlanTasks>(request.server, *task, &*task, true);
    request.reply(planGone<PlanTasks>(*task));
}

// --- Events ------------------------------------------------------------------------

std::optional<WorkEvent> eventFromBytes(const QByteArray& bytes, std::uint64_t id, std::uint64_t spaceId)
{
    // Shared by the lookup of one event, the calendar list and keepPresentationEvent, so all three
    // agree on which rows count as events. Blank bytes, as newEventRow leaves them, do not.
    WorkEvent event;
    if (bytes.isEmpty() || !event.ParseFromArray(bytes.constData(), int(bytes.size())))
        return std::nullopt;
    event.set_id(id);
    event.set_chat_id(spaceId);
    return event;
}

std::optional<WorkEvent> storedEvent(Store& store, std::uint64_t spaceId, std::uint64_t eventId)
{
    // As with tasks, 0 stands for a new event and is answered without a query.
    if (eventId == 0)
        return std::nullopt;
    return eventFromBytes(store
                              .value(QStringLiteral("SELECT item FROM work_events WHERE id = ? AND chat_id = ?"),
                                     {qint64(eventId), qint64(spaceId)})
                              .toByteArray(),
                          eventId, spaceId);
}

WorkDocAccess eventAccessOf(const WorkEvent& event, const WorkDocsViewer& viewer,
                            const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    // Attendees take the place that assignees have for a task, so an "assignees" rule on an event
    // admits the people invited to it.
    const std::span<const std::uint64_t> people(event.attendee_ids().data(), std::size_t(event.attendee_ids_size()));
    return workItemAccessOf({event.created_by().id(), event.see_by(), event.open_by(), event.edit_by(), people},
                            viewer, grants);
}

std::optional<WorkEvent> eventSeenBy(Store& store, WorkEvent event, const WorkDocsViewer& viewer,
                                     const google::protobuf::RepeatedPtrField<MemberRole>& grants)
{
    const WorkDocAccess access = eventAccessOf(event, viewer, grants);
    if (!access.sees)
        return std::nullopt;
    // Whoever sees the event gets title, times and attendees. The body is the one part kept for
    // those who may open it.
    fillCreator(store, event.mutable_created_by());
    if (!access.opens)
        event.clear_body();
    return event;
}

void storeEvent(Store& store, WorkEvent event)
{
    // The id is taken out before the creator is cleared, then put back alone, so the stored bytes
    // hold no user details that could go stale.
    const std::uint64_t creator = event.created_by().id();
    event.clear_created_by();
    event.mutable_created_by()->set_id(creator);
    const std::string bytes = event.SerializeAsString();
    // Start and end are written twice, inside the item and as columns. workEventsList picks rows
    // by the columns, so both must change in this one statement or an event would appear in the
    // wrong window.
    store.run(QStringLiteral("UPDATE work_events SET starts_at = ?, ends_at = ?, item = ? WHERE id = ?"),
              {qint64(event.starts_at()), qint64(event.ends_at()), QByteArray(bytes.data(), qsizetype(bytes.size())),
               qint64(event.id())});
}

// The two zeros only fill the columns until storeEvent sets the real times. A result of 0 means
// that no row was made.
std::uint64_t newEventRow(Store& store, std::uint64_t spaceId)
{
    return std::uint64_t(
        store.insert(QStringLiteral("INSERT INTO work_events (chat_id, starts_at, ends_at, item) VALUES (?, 0, 0, X'')"),
                     {qint64(spaceId)}));
}

void workEventsList(Request& request)
{
    const WorkEventsRequest& asked = request.envelope.work_events_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    // Every event that touches the window; no end means no bound.
    const qint64 to = asked.to() == 0 ? std::numeric_limits<qint64>::max() : asked.to();
    Envelope answer;
    WorkEventsResponse* events = answer.mutable_work_events_response();
    events->set_chat_id(asked.chat_id());
    std::vector<std::pair<std::uint64_t, QByteArray>> rows;
    // The window takes in its start but not its end. For 100 to 200, an event from 50 to 100 is
    // listed and one starting at 200 is not. MAX covers an end before the start: start 150 with
    // end 0 counts as ending at 150 and is listed.
    QSqlQuery& found = store.run(QStringLiteral("SELECT id, item FROM work_events WHERE chat_id = ? AND starts_at < ? "
                                                "AND MAX(ends_at, starts_at) >= ? ORDER BY starts_at, id"),
                                 {qint64(asked.chat_id()), to, qint64(asked.from())});
    while (found.next())
        rows.emplace_back(found.value(0).toULongLong(), found.value(1).toByteArray());
    // The rows were copied out first because eventSeenBy runs a query of its own for each creator.
    found.finish();
    // A row that does not parse and an event the caller may not see are both left out silently, so
    // the list does not hint at hidden entries.
    for (const auto& [id, bytes] : rows)
        if (auto event = eventFromBytes(bytes, id, asked.chat_id()))
            if (auto seen = eventSeenBy(store, std::move(*event), viewer, grants))
                *events->add_events() = std::move(*seen);
    request.reply(std::move(answer));
}

// An event is written whole: title, body, times, people. Its rules are set on
// creation and afterwards only through the visibility request; the
// presentation it belongs to is not the editor's to change.
void eventUpsert(Request& request)
{
    const WorkEventUpsertRequest& asked = request.envelope.work_event_upsert_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    // Same handling of repeats as in taskUpsert, with its own table, so a task and an event may
    // carry the same client id without being confused.
    const QString clientId = asked.id() == 0 ? QString::fromStdString(asked.client_event_id()) : QString();
    if (clientId.size() > 128)
        return request.refuse(QStringLiteral("bad client event id"));
    // Asked again after a lost reply: the event made the first time.
    if (const std::uint64_t known = madeUnderClientId(store, "client_events", "event_id", request.me(), clientId))
        if (storedEvent(store, asked.chat_id(), known))
            return answerPlanChange<PlanEvents>(request, asked.chat_id(), known, nullptr, false);
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    const auto stored = storedEvent(store, asked.chat_id(), asked.id());
    // Missing and unseen events share one answer here too, and the edit right is tested only after
    // sight is settled.
    if (asked.id() != 0 && (!stored || !eventAccessOf(*stored, viewer, grants).sees))
        return request.refuse(QStringLiteral("event not found"));
    if (stored && !eventAccessOf(*stored, viewer, grants).edits)
        return request.refuse(QStringLiteral("not allowed to edit"));
    if (!stored && !mayCreateWorkItem(viewer.powers, viewer.role))
        return request.refuse(QStringLiteral("not allowed to create"));
    if (QString::fromStdString(asked.title()).size() > kPlanTitleLimit)
        return request.refuse(QStringLiteral("the title is too long"));
    if (asked.body().size() > kPlanBodyLimit)
        return request.refuse(QStringLiteral("the event is too large"));
    if (asked.attendee_ids_size() > kPlanPeopleLimit)
        return request.refuse(QStringLiteral("too many people"));

    // Copying the stored event keeps its rules, creator, creation time and presentation.
    // Everything set below is overwritten even when the request leaves it empty, so a client must
    // send the full event: leaving out the attendees removes them.
    WorkEvent next = stored ? *stored : WorkEvent();
    next.set_chat_id(asked.chat_id());
    next.set_title(asked.title());
    next.set_body(asked.body());
    // Times are taken as given. With start 900 and end 0 the stored end becomes 900, which gives
    // an event without length instead of a negative one.
    next.set_starts_at(asked.starts_at());
    // An end before the start is kept at the start.
    next.set_ends_at(std::max(asked.ends_at(), asked.starts_at()));
    next.set_all_day(asked.all_day());
    next.clear_attendee_ids();
    for (std::uint64_t id : planPeopleOf(asked.attendee_ids()))
        next.add_attendee_ids(id);
    // An unknown rule is refused before newEventRow is called, so nothing is left in the table. An
    // empty see rule becomes the space's default; empty open and edit rules stay empty.
    if (!stored) {
        if (!planRulesStorable(asked.see_by(), asked.open_by(), asked.edit_by()))
            return request.refuse(QStringLiteral("unknown rule"));
        next.set_see_by(asked.see_by().empty() ? planDefaultSeeBy(store, asked.chat_id()) : asked.see_by());
        next.set_open_by(asked.open_by());
        next.set_edit_by(asked.edit_by());
        next.mutable_created_by()->set_id(request.me());
        next.set_created_at(nowSeconds());
        next.set_id(newEventRow(store, asked.chat_id()));
        if (next.id() == 0)
            return request.refuse(QStringLiteral("could not store the event"));
    }
    // Stored before the client id is noted, so an id that is on record leads to an event that can
    // be read.
    storeEvent(store, next);
    if (!stored)
        noteClientId(store, "client_events", "event_id", request.me(), clientId, next.id());
    answerPlanChange<PlanEvents>(request, asked.chat_id(), next.id(), stored ? &*stored : nullptr);
}

void eventDelete(Request& request)
{
    const WorkEventDeleteRequest& asked = request.envelope.work_event_delete_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    const auto event = storedEvent(store, asked.chat_id(), asked.id());
    if (!event || !eventAccessOf(*event, viewer, grants).sees)
        return request.refuse(QStringLiteral("event not found"));
    if (!eventAccessOf(*event, viewer, grants).edits)
        return request.refuse(QStringLiteral("not allowed to delete"));
    // Events have no file rows, so one statement removes them entirely.
    store.run(QStringLiteral("DELETE FROM work_events WHERE id = ?"), {qint64(event->id())});
    // The copy read before the delete is both the item and its "before", so all who could see the
    // event hear that it is gone.
    pushPlanItem<PlanEvents>(request.server, *event, &*event, true);
    request.reply(planGone<PlanEvents>(*event));
}

}  // namespace

void workPlanVisibility(Request& request)
{
    const SetWorkVisibilityRequest& asked = request.envelope.set_work_visibility_request();
    if (!workSpaceOf(request, asked.chat_id()))
        return;
    Store& store = request.store();
    const WorkDocsViewer viewer = workDocsViewerOf(store, asked.chat_id(), request.me());
    const auto grants = workDocsGrants(store, asked.chat_id());
    // All three rules are replaced together, so a client sends the ones it wants to keep as well.
    // An empty see rule is stored as empty here and is not turned into the space's default, as it
    // is on creation.
    for (const std::string* rule : {&asked.see_by(), &asked.open_by(), &asked.edit_by()})
        if (!workRuleStorable(*rule))
            return request.refuse(QStringLiteral("unknown rule"));
    // Any kind other than "task" is handled as an event further down, so the caller has to pass on
    // just these two kinds.
    if (asked.kind() == "task") {
        auto task = storedTask(store, asked.chat_id(), asked.id());
        if (!task || !taskAccessOf(*task, viewer, grants).sees)
            return request.refuse(QStringLiteral("task not found"));
        // Decided from the creator and the viewer's powers, not from the edit rule. Someone who
        // may edit a card can therefore still be refused a change of who reaches it.
        if (!mayGovernWorkItem(request.me(), task->created_by().id(), viewer.powers))
            return request.refuse(QStringLiteral("not allowed"));
        // The copy with the old rules is what lets members shut out by the new ones hear that the
        // item is gone for them.
        const WorkTask was = *task;
        task->set_see_by(asked.see_by());
        task->set_open_by(asked.open_by());
        task->set_edit_by(asked.edit_by());
        storeTask(store, *task);
        return answerPlanChange<PlanTasks>(request, asked.chat_id(), task->id(), &was);
    }
    // The same steps as for a task: sight first, then the right to govern, then a copy with the
    // old rules before they are overwritten.
    auto event = storedEvent(store, asked.chat_id(), asked.id());
    if (!event || !eventAccessOf(*event, viewer, grants).sees)
        return request.refuse(QStringLiteral("event not found"));
    if (!mayGovernWorkItem(request.me(), event->created_by().id(), viewer.powers))
        return request.refuse(QStringLiteral("not allowed"));
    const WorkEvent was = *event;
    event->set_see_by(asked.see_by());
    event->set_open_by(asked.open_by());
    event->set_edit_by(asked.edit_by());
    storeEvent(store, *event);
    answerPlanChange<PlanEvents>(request, asked.chat_id(), event->id(), &was);
}

// A file can hang on several cards in several spaces. The join keeps only cards in spaces the user
// belongs to, and one card they may open is enough.
bool workTaskFileReadable(Store& store, std::uint64_t mediumId, std::uint64_t userId)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> holders;  // space, task
    QSqlQuery& rows = store.run(QStringLiteral("SELECT t.chat_id, t.id FROM work_task_files f JOIN work_tasks t ON t.id = "
                                               "f.task_id JOIN members m ON m.chat_id = t.chat_id AND m.user_id = ? "
                                               "WHERE f.medium_id = ?"),
                                {qint64(userId), qint64(mediumId)});
    while (rows.next())
        holders.emplace_back(rows.value(0).toULongLong(), rows.value(1).toULongLong());
    rows.finish();
    // Runs after the query is finished, because each round does several lookups of its own.
    for (const auto& [spaceId, taskId] : holders) {
        const auto task = storedTask(store, spaceId, taskId);
        // Seeing the card is not enough: taskSeenBy hides files from viewers who may not open it,
        // and this test has to draw the same line.
        if (task && taskAccessOf(*task, workDocsViewerOf(store, spaceId, userId), workDocsGrants(store, spaceId)).opens)
            return true;
    }
    return false;
}

// Writes the list as given, without the checks of boardColumnsRefusal. A caller that does not run
// them must itself supply at least one name and no repeats. A space has one row, and a second call
// replaces its columns.
void storeWorkBoardColumns(Store& store, std::uint64_t spaceId, const std::vector<QString>& columns)
{
    WorkBoardColumns stored;
    stored.set_chat_id(spaceId);
    for (const QString& column : columns)
        stored.add_columns(column.toStdString());
    const std::string bytes = stored.SerializeAsString();
    store.run(QStringLiteral("INSERT INTO work_boards (chat_id, columns) VALUES (?, ?) "
                             "ON CONFLICT (chat_id) DO UPDATE SET columns = excluded.columns"),
              {qint64(spaceId), QByteArray(bytes.data(), qsizetype(bytes.size()))});
}

// Takes the space from the task and stores everything else as it stands: no rights are checked, no
// default rule or time is filled in and nobody is told. Returns 0 if no row could be made, in
// which case the files are not stored either.
std::uint64_t addWorkTask(Store& store, WorkTask task, const std::vector<std::uint64_t>& files)
{
    task.set_id(newTaskRow(store, task.chat_id()));
    if (task.id() == 0)
        return 0;
    storeTask(store, task);
    storeTaskFiles(store, task.id(), files);
    return task.id();
}

// Works like addWorkTask. The end is not raised to the start as eventUpsert does, so the caller
// gives the times as they should be stored.
std::uint64_t addWorkEvent(Store& store, WorkEvent event)
{
    event.set_id(newEventRow(store, event.chat_id()));
    if (event.id() == 0)
        return 0;
    storeEvent(store, event);
    return event.id();
}

void keepPresentationEvent(Server& server, const WorkDoc& deck, std::int64_t starts)
{
    Store& store = server.store();
    // The first event found for the deck is the one kept, and it is updated in place so that its
    // id stays the same for the members.
    std::optional<WorkEvent> held;
    // The deck's id is held inside the item's bytes and not in a column, so every event of the
    // space has to be read and parsed to find it.
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT id, item FROM work_events WHERE chat_id = ?"), {qint64(deck.chat_id())});
    std::vector<std::pair<std::uint64_t, QByteArray>> events;
    while (rows.next())
        events.emplace_back(rows.value(0).toULongLong(), rows.value(1).toByteArray());
    rows.finish();
    // The rows were copied out beforehand, since this loop deletes from the very table it was read
    // from.
    for (const auto& [id, bytes] : events)
        if (auto event = eventFromBytes(bytes, id, deck.chat_id()); event && event->presentation_id() == deck.id()) {
            if (!held) {
                held = std::move(event);
                continue;
            }
            // One event per deck: any other is a leftover.
            store.run(QStringLiteral("DELETE FROM work_events WHERE id = ?"), {qint64(id)});
            pushPlanItem<PlanEvents>(server, *event, &*event, true);
        }
    // A negative start is treated like 0. Without a held event there is nothing to remove and
    // nobody is told.
    if (starts <= 0) {
        if (held) {
            store.run(QStringLiteral("DELETE FROM work_events WHERE id = ?"), {qint64(held->id())});
            pushPlanItem<PlanEvents>(server, *held, &*held, true);
        }
        return;
    }
    // Kept apart from `next` for two uses: to tell whether anything changed, and as the "before"
    // item of the push. It is empty when the event is made now.
    const std::optional<WorkEvent> was = held;
    WorkEvent next = held ? *held : WorkEvent();
    // The deck's see rule and creator are copied at creation only, so a later change of them on
    // the deck does not reach the event from here. The open and edit rules stay empty.
    if (!held) {
        next.set_chat_id(deck.chat_id());
        next.set_see_by(deck.see_by());
        next.mutable_created_by()->set_id(deck.created_by_id());
        next.set_created_at(nowSeconds());
        next.set_presentation_id(deck.id());
        next.set_id(newEventRow(store, deck.chat_id()));
        if (next.id() == 0)
            return;
    }
    // Calling this again with the same title and start writes nothing and sends no push. A new
    // event has no "before" and goes on to be stored.
    if (was && was->title() == deck.title() && was->starts_at() == starts)
        return;
    // Other fields of a held event, such as body and attendees, are left alone, so what people
    // added in the calendar survives a move of the deck.
    next.set_title(deck.title());
    next.set_starts_at(starts);
    // The end follows the start at a fixed distance: a start of 1,000 gives an end of 4,600. An
    // end that somebody edited by hand is replaced once the title or start changes.
    next.set_ends_at(starts + kPresentationEventSeconds);
    storeEvent(store, next);
    // The event is read back so that the push shows what was stored. If it cannot be read, no push
    // goes out.
    if (const auto saved = storedEvent(store, deck.chat_id(), next.id()))
        pushPlanItem<PlanEvents>(server, *saved, was ? &*was : nullptr, false);
}

std::span<const Handler> workPlanHandlers()
{
    // The table has static storage because the returned span only points to it and is used after
    // this function has ended.
    static constexpr Handler handlers[] = {
        {Envelope::kWorkBoardRequest, true, workBoardList},
        {Envelope::kWorkBoardColumnsRequest, true, boardColumnsSet},
        {Envelope::kWorkTaskUpsertRequest, true, taskUpsert},
        {Envelope::kTakeWorkTaskRequest, true, taskTake},
        {Envelope::kWorkTaskDeleteRequest, true, taskDelete},
        {Envelope::kWorkEventsRequest, true, workEventsList},
        {Envelope::kWorkEventUpsertRequest, true, eventUpsert},
        {Envelope::kWorkEventDeleteRequest, true, eventDelete},
    };
    return handlers;
}

}  // namespace kestu::devserver
