// The saved chat's tasks and reminders. Only the owner of a saved chat
// reaches its items. A change of the tasks tells the owner's sessions
// ("saved-tasks"); a due reminder comes back as a message of the chat, with a
// done button when it asks for confirmation.
#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Title and reminder limits count UTF-16 units after trimming, the task text counts UTF-8 bytes as
// received. An emoji outside the basic plane takes 2 of the 100 units of a title, but 4 of the
// 16384 bytes of a text.
constexpr qsizetype kSavedTitleChars = 100;
constexpr qsizetype kSavedTaskTextBytes = 16384;
constexpr qsizetype kSavedReminderChars = 1500;
// Time between two looks for due reminders, so a reminder may come up to about five seconds after
// its time.
constexpr int kSavedReminderCheckMs = 5000;

// The kind is asked only of a member, since && stops at the first false. A chat without a row
// gives an empty kind and fails the comparison.
bool ownsSavedChat(Store& store, std::uint64_t chatId, std::uint64_t userId)
{
    return isMember(store, chatId, userId) &&
           store.value(QStringLiteral("SELECT kind FROM chats WHERE id = ?"), {qint64(chatId)}).toString() ==
               QLatin1String("saved");
}

// Appends to what the response already holds and leaves the chat id to the caller. Tasks created
// in the same second have equal created_at values, so rowid keeps their order steady.
void savedTasksOf(Store& store, std::uint64_t chatId, SavedItemsResponse& into)
{
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT id, title, text FROM saved_tasks WHERE chat_id = ? ORDER BY created_at, rowid"),
        {qint64(chatId)});
    while (rows.next()) {
        SavedTask* task = into.add_tasks();
        task->set_id(rows.value(0).toULongLong());
        task->set_title(rows.value(1).toString().toStdString());
        task->set_text(rows.value(2).toString().toStdString());
    }
    // Ends the read, so that no statement stays active on the table when the caller goes on to
    // write.
    rows.finish();
}

// The push names only the area that changed and carries no tasks, so a session that shows them has
// to ask for the list again. The session that made the change gets it too.
void tellTasksChanged(Server& server, std::uint64_t userId)
{
    Envelope changed;
    changed.mutable_app_data_changed()->set_app("saved-tasks");
    server.pushToUser(userId, changed);
}

// Creates or edits a task, depending on whether the chat already has the id the client sent.
// Everything is checked before the first write, and the answer is the whole list, so the client
// need not merge anything.
void saveTask(Request& request, std::uint64_t chatId, const SavedTask& task)
{
    // Trimmed before the check, so a title of blanks counts as empty and is refused. The text is
    // stored as it came and may be empty.
    const QString title = QString::fromStdString(task.title()).trimmed();
    if (task.id() == 0 || title.isEmpty() || title.size() > kSavedTitleChars ||
        qsizetype(task.text().size()) > kSavedTaskTextBytes)
        return request.refuse(QStringLiteral("task not valid"));
    // An edit keeps the task's place in the list.
    Store& store = request.store();
    // The query selects a constant, so only whether a row came back matters: isValid() tells that,
    // not the value.
    const QVariant known = store.value(QStringLiteral("SELECT 1 FROM saved_tasks WHERE chat_id = ? AND id = ?"),
                                       {qint64(chatId), qint64(task.id())});
    // UPDATE leaves created_at and rowid alone, the two keys savedTasksOf sorts by. Replacing the
    // row would move the task to the end.
    if (known.isValid())
        store.run(QStringLiteral("UPDATE saved_tasks SET title = ?, text = ? WHERE chat_id = ? AND id = ?"),
                  {title, QString::fromStdString(task.text()), qint64(chatId), qint64(task.id())});
    else
        store.run(QStringLiteral("INSERT INTO saved_tasks (chat_id, id, title, text, created_at) VALUES (?, ?, ?, ?, ?)"),
                  {qint64(chatId), qint64(task.id()), title, QString::fromStdString(task.text()), nowSeconds()});
    Envelope answer;
    answer.mutable_saved_items_response()->set_chat_id(chatId);
    savedTasksOf(store, chatId, *answer.mutable_saved_items_response());
    request.reply(std::move(answer));
    tellTasksChanged(request.server, request.me());
}

// Finishing deletes the row and keeps no done state, so finishing the same task a second time is
// refused as not found.
void finishTask(Request& request, std::uint64_t chatId, std::uint64_t taskId)
{
    Store& store = request.store();
    if (!store.value(QStringLiteral("SELECT 1 FROM saved_tasks WHERE chat_id = ? AND id = ?"),
                     {qint64(chatId), qint64(taskId)})
             .isValid())
        return request.refuse(QStringLiteral("task not found"));
    store.run(QStringLiteral("DELETE FROM saved_tasks WHERE chat_id = ? AND id = ?"), {qint64(chatId), qint64(taskId)});
    Envelope answer;
    answer.mutable_saved_items_response()->set_chat_id(chatId);
    savedTasksOf(store, chatId, *answer.mutable_saved_items_response());
    request.reply(std::move(answer));
    tellTasksChanged(request.server, request.me());
}

// Stores a reminder for deliverDueReminders to pick up. The answer carries the chat id alone, and
// nothing is pushed from here, so a client that wants the stored list asks for it.
void saveReminder(Request& request, std::uint64_t chatId, const SavedReminder& reminder)
{
    const QString text = QString::fromStdString(reminder.text()).trimmed();
    const bool once = reminder.repeat() == REMINDER_ONCE;
    // Day 0 passes on purpose: it means that the day is taken from due_at below. The offset is in
    // seconds, so 18 hours either way is 64800.
    if (reminder.id() == 0 || text.isEmpty() || text.size() > kSavedReminderChars || reminder.day() > 31 ||
        reminder.utc_offset() < -18 * 3600 || reminder.utc_offset() > 18 * 3600)
        return request.refuse(QStringLiteral("reminder not valid"));
    // Only a one-time reminder must lie ahead. A repeating one with a past time is taken: the next
    // check posts it once and moves it beyond the present.
    if (once && reminder.due_at() <= nowSeconds())
        return request.refuse(QStringLiteral("choose a future time"));
    // The day is read in the reminder's own offset, not in UTC: 23:30 UTC on 31 January with
    // offset 7200 is 01:30 on 1 February, so day is 1. It is stored because a short month moves
    // due_at to an earlier day, and later months need the wanted one back.
    const std::uint32_t day = reminder.day() != 0
                                  ? reminder.day()
                                  : std::uint32_t(QDateTime::fromSecsSinceEpoch(reminder.due_at(),
                                                                                QTimeZone(
                                                                                    reminder.utc_offset()))
                                                      .date()
                                                      .day());
    request.store().run(
        QStringLiteral("INSERT OR REPLACE INTO saved_reminders (chat_id, id, user_id, text, due_at, repeat, confirm, "
                       "utc_offset, day) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(chatId), qint64(reminder.id()), qint64(request.me()), text, qint64(reminder.due_at()),
         int(reminder.repeat()), reminder.confirm(), reminder.utc_offset(), day});
    Envelope answer;
    answer.mutable_saved_items_response()->set_chat_id(chatId);
    request.reply(std::move(answer));
}

void listReminders(Request& request, std::uint64_t chatId)
{
    Envelope answer;
    auto* response = answer.mutable_saved_items_response();
    response->set_chat_id(chatId);
    // Taking the list here marks it as present even when no row follows, so a chat without
    // reminders answers with an empty list and not with a missing one.
    auto* list = response->mutable_reminder_list();
    QSqlQuery& rows = request.store().run(
        QStringLiteral("SELECT id, text, due_at, repeat, confirm, utc_offset, day FROM saved_reminders "
                       "WHERE chat_id = ? ORDER BY due_at, id"),
        {qint64(chatId)});
    while (rows.next()) {
        SavedReminder* reminder = list->add_reminders();
        reminder->set_id(rows.value(0).toULongLong());
        reminder->set_text(rows.value(1).toString().toStdString());
        reminder->set_due_at(rows.value(2).toLongLong());
        reminder->set_repeat(ReminderRepeat(rows.value(3).toInt()));
        reminder->set_confirm(rows.value(4).toBool());
        reminder->set_utc_offset(rows.value(5).toInt());
        reminder->set_day(rows.value(6).toUInt());
    }
    rows.finish();
    request.reply(std::move(answer));
}

// Works on the posted message, not on the row in saved_reminders, so confirming one occurrence of
// a repeating reminder leaves its schedule as it is.
void finishReminder(Request& request, std::uint64_t chatId, std::uint64_t messageId)
{
    Store& store = request.store();
    const auto message = messageById(store, messageId, request.me());
    // The lookup goes by message and user, so the chat is compared here. Only a pending message
    // passes: a notice, or one already done, is refused.
    if (!message || message->chat_id() != chatId || message->reminder_status() != REMINDER_PENDING)
        return request.refuse(QStringLiteral("reminder not found"));
    store.run(QStringLiteral("UPDATE messages SET reminder_status = ? WHERE id = ?"),
              {int(REMINDER_DONE), qint64(messageId)});
    Envelope answer;
    answer.mutable_saved_items_response()->set_chat_id(chatId);
    answer.mutable_saved_items_response()->set_finished_reminder_message_id(messageId);
    // The owner's other sessions learn it too.
    request.server.pushToUser(request.me(), answer);
    // The push above reached the asking session as well, so it sees this content before its own
    // reply.
    request.reply(std::move(answer));
}

// Ownership is checked once, before the switch, and the functions it calls rely on that: they take
// the chat id without checking it again.
void savedItems(Request& request)
{
    const SavedItemsRequest& asked = request.envelope.saved_items_request();
    if (!ownsSavedChat(request.store(), asked.chat_id(), request.me()))
        return request.refuse(QStringLiteral("chat not found"));
    switch (asked.operation_case()) {
    case SavedItemsRequest::kTask:
        return saveTask(request, asked.chat_id(), asked.task());
    case SavedItemsRequest::kFinishTaskId:
        return finishTask(request, asked.chat_id(), asked.finish_task_id());
    case SavedItemsRequest::kReminder:
        return saveReminder(request, asked.chat_id(), asked.reminder());
    case SavedItemsRequest::kListReminders:
        return listReminders(request, asked.chat_id());
    case SavedItemsRequest::kFinishReminderMessageId:
        return finishReminder(request, asked.chat_id(), asked.finish_reminder_message_id());
    // A request that names no operation asks for the task list, which is built below.
    case SavedItemsRequest::OPERATION_NOT_SET:
        break;
    }
    Envelope answer;
    answer.mutable_saved_items_response()->set_chat_id(asked.chat_id());
    savedTasksOf(request.store(), asked.chat_id(), *answer.mutable_saved_items_response());
    request.reply(std::move(answer));
}

// The day `day` of a month, or its last day when the month is shorter.
QDate savedDayIn(int year, int month, std::uint32_t day)
{
    // The first exists in every month, so it can tell the month's length: day 31 in April gives
    // min(31, 30), the 30th.
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(int(day), first.daysInMonth()));
}

}  // namespace

std::span<const Handler> savedItemHandlers()
{
    // Static, so the returned span stays valid after the call. The true makes handleFrame refuse
    // connections that are not signed in, so savedItems can count on a user.
    static constexpr Handler handlers[] = {
        {Envelope::kSavedItemsRequest, true, savedItems},
    };
    return handlers;
}

// Takes one step on the calendar of the reminder's offset, and the result may still lie in the
// past; deliverDueReminders repeats it until it does not. Nothing is returned for a reminder that
// does not repeat.
std::optional<std::int64_t> nextReminderDue(std::int64_t due, int repeat, std::int32_t utcOffset, std::uint32_t day)
{
    const QTimeZone zone = QTimeZone(utcOffset);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(due, zone);
    const QDate date = at.date();
    // The wanted day outlives a short month: with day 31, a monthly reminder goes from 31 January
    // to 28 February and then to 31 March. With day 0 it would stay on the 28th.
    const std::uint32_t aim = day != 0 ? day : std::uint32_t(date.day());
    QDate next;
    switch (repeat) {
    case REMINDER_DAILY:
        next = date.addDays(1);
        break;
    case REMINDER_WEEKLY:
        next = date.addDays(7);
        break;
    case REMINDER_MONTHLY:
        // December needs its own branch, as month 13 makes no valid date.
        next = date.month() == 12 ? savedDayIn(date.year() + 1, 1, aim) : savedDayIn(date.year(), date.month() + 1, aim);
        break;
    case REMINDER_YEARLY:
        next = savedDayIn(date.year() + 1, date.month(), aim);
        break;
    default:
        return std::nullopt;
    }
    // The clock time is kept. A fixed offset has no daylight saving, so no local time is skipped
    // or doubled.
    return QDateTime(next, at.time(), zone).toSecsSinceEpoch();
}

// Posts each reminder that is due, then moves it on or deletes it. The result counts the reminders
// found due, however many occurrences of each were missed.
int deliverDueReminders(Server& server, std::int64_t now)
{
    Store& store = server.store();
    struct Due {
        std::uint64_t chatId, id, userId;
        QString text;
        std::int64_t dueAt;
        int repeat;
        bool confirm;
        std::int32_t offset;
        std::uint32_t day;
    };
    // The rows are copied out first because the loop below updates and deletes in the table the
    // query reads.
    std::vector<Due> due;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT chat_id, id, user_id, text, due_at, repeat, confirm, utc_offset, day "
                       "FROM saved_reminders WHERE due_at <= ? ORDER BY due_at, id"),
        {qint64(now)});
    while (rows.next())
        due.push_back({rows.value(0).toULongLong(), rows.value(1).toULongLong(), rows.value(2).toULongLong(),
                       rows.value(3).toString(), rows.value(4).toLongLong(), rows.value(5).toInt(),
                       rows.value(6).toBool(), rows.value(7).toInt(), rows.value(8).toUInt()});
    rows.finish();
    for (const Due& reminder : due) {
        const std::uint64_t id = postMessage(server, reminder.chatId, reminder.userId, reminder.text, now);
        // Set before messageById reads the message back, so that the push shows the status. Only
        // PENDING lets finishReminder accept it later.
        store.run(QStringLiteral("UPDATE messages SET reminder_status = ? WHERE id = ?"),
                  {int(reminder.confirm ? REMINDER_PENDING : REMINDER_NOTICE), qint64(id)});
        // A server that was down delivers once and moves on to the next time
        // still ahead.
        std::optional<std::int64_t> next = reminder.dueAt;
        // Stops at the first time strictly after now, as one equal to now would be due again at
        // the next check. A daily reminder missed by three days and an hour steps four times and
        // is posted once; a one-time reminder ends the loop at its first step.
        do
            next = nextReminderDue(*next, reminder.repeat, reminder.offset, reminder.day);
        while (next && *next <= now);
        if (next)
            store.run(QStringLiteral("UPDATE saved_reminders SET due_at = ? WHERE chat_id = ? AND id = ?"),
                      {qint64(*next), qint64(reminder.chatId), qint64(reminder.id)});
        else
            store.run(QStringLiteral("DELETE FROM saved_reminders WHERE chat_id = ? AND id = ?"),
                      {qint64(reminder.chatId), qint64(reminder.id)});
        if (auto message = messageById(store, id, reminder.userId)) {
            Envelope push;
            *push.mutable_message_received()->mutable_message() = *message;
            server.pushToChat(reminder.chatId, push);
        }
    }
    return int(due.size());
}

void startReminderDelivery(Server& server)
{
    // The server is the timer's parent, so the timer ends with it and the captured reference
    // holds. Each call adds another timer, and the first look comes one interval after the start.
    auto* timer = new QTimer(&server);
    timer->setInterval(kSavedReminderCheckMs);
    QObject::connect(timer, &QTimer::timeout, &server, [&server] { deliverDueReminders(server, nowSeconds()); });
    timer->start();
}

}  // namespace kestu::devserver
