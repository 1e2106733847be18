// The demo world's thread, poll, saved tasks and reminders: a question in the
// group with a few replies in its thread, a poll with votes, and the first
// account's saved chat with two tasks and two reminders.
#include <QtCore/QDateTime>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

// Fills the group and the first person's saved chat by posting messages first and then hanging
// rows on the ids they return: replies on the question's id, poll options and votes on the poll
// message's id, tasks and reminders on the saved chat's id. It needs at least four people in ids,
// since the votes index up to ids[3]. Times are set back from now, or ahead of it for reminders,
// so the messages read in the order they are posted. Nothing here looks for earlier rows, so it
// belongs to a store that has not been seeded with them yet.
void seedThreadsAndSaved(Server& server, std::uint64_t group, const std::vector<std::uint64_t>& ids, std::int64_t now)
{
    Store& store = server.store();
    const std::uint64_t root = postMessage(server, group, ids[1],
                                           QStringLiteral("Which hut should we stop at for lunch?"), now - 1500);
    const char* const replies[] = {"The one by the lake, it has soup.", "Lake hut gets crowded by noon.",
                                   "Then let's be there at 11:30."};
    // The authors start at ids[2] and wrap round: with four people the third reply comes from
    // ids[0], with five from ids[4]. The replies are a minute apart, from now - 1400 to now -
    // 1280, all later than the question at now - 1500.
    for (int i = 0; i < 3; ++i)
        postMessage(server, group, ids[std::size_t(i + 2) % ids.size()], QString::fromUtf8(replies[i]),
                    now - 1400 + i * 60, 0, root);

    SendMessage poll;
    poll.set_text("Which day works best for the next hike?");
    for (const char* option : {"Saturday", "Sunday", "Next weekend"})
        poll.add_poll_options(option);
    // The message comes first because storePoll and the votes both need its id.
    const std::uint64_t single = postMessage(server, group, ids[0], QString::fromStdString(poll.text()), now - 900);
    storePoll(store, single, poll);
    // Pairs of an index into ids and an option id: two votes for option 1 and one for option 2.
    const std::pair<std::size_t, std::uint32_t> votes[] = {{1, 1}, {2, 1}, {3, 2}};
    for (const auto& [voter, option] : votes)
        store.run(QStringLiteral("INSERT INTO poll_votes (message_id, option_id, user_id) VALUES (?, ?, ?)"),
                  {qint64(single), option, qint64(ids[voter])});

    SendMessage many;
    many.set_text("What should we bring?");
    many.set_poll_multi(true);
    for (const char* option : {"Thermos", "Sandwiches", "Poles", "Map"})
        many.add_poll_options(option);
    const std::uint64_t multi = postMessage(server, group, ids[2], QString::fromStdString(many.text()), now - 600);
    storePoll(store, multi, many);
    // One person holds two votes here, which is what the multi flag is for.
    store.run(QStringLiteral("INSERT INTO poll_votes (message_id, option_id, user_id) VALUES (?, 1, ?), (?, 2, ?)"),
              {qint64(multi), qint64(ids[1]), qint64(multi), qint64(ids[1])});

    const std::uint64_t saved = savedChat(store, ids[0]);
    const std::pair<const char*, const char*> tasks[] = {
        {"Pack for the hike", "- thermos\n- poles\n- sunscreen\n\nRoute: https://example.com/ridge"},
        {"Book the train", "The 8:05 from the central station."},
    };
    // Grows by one second a task, so sorting by time keeps the order of the list.
    std::int64_t at = now - 3600;
    std::uint64_t taskId = 1;
    for (const auto& [title, text] : tasks)
        store.run(QStringLiteral("INSERT INTO saved_tasks (chat_id, id, title, text, created_at) VALUES (?, ?, ?, ?, ?)"),
                  {qint64(saved), qint64(taskId++), QString::fromUtf8(title), QString::fromUtf8(text), qint64(at++)});

    // The server's own offset from UTC in seconds at this moment; both reminders are stored with
    // it.
    const std::int32_t offset = QDateTime::currentDateTime().offsetFromUtc();
    struct DemoReminder {
        const char* text;
        std::int64_t dueAt;
        ReminderRepeat repeat;
        bool confirm;
    };
    const DemoReminder reminders[] = {
        {"Charge the head torch", now + 120, REMINDER_ONCE, true},
        {"Check the weather forecast", now + 86400, REMINDER_DAILY, false},
    };
    std::uint64_t reminderId = 1;
    for (const DemoReminder& reminder : reminders) {
        // The day of the month in local time, taken from the due time: a reminder due on the 31st
        // stores 31.
        const QDate date = QDateTime::fromSecsSinceEpoch(reminder.dueAt).date();
        store.run(QStringLiteral("INSERT INTO saved_reminders (chat_id, id, user_id, text, due_at, repeat, confirm, "
                                 "utc_offset, day) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {qint64(saved), qint64(reminderId++), qint64(ids[0]), QString::fromUtf8(reminder.text),
                   qint64(reminder.dueAt), int(reminder.repeat), reminder.confirm, offset, date.day()});
    }
}

}  // namespace kestu::devserver
