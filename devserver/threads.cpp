// Threads and polls. A thread is the replies to one message, oldest first.
// A poll rides on its message; a vote replaces the voter's whole choice and
// every member gets the new counts, each with their own choices marked.
#include <set>

#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Answers thread requests and keeps polls in three tables: polls, poll_options and poll_votes. For
// a message carrying a poll, pollRefusal holds the checks and storePoll writes without repeating
// them, so the check has to come first. storedPoll rebuilds the poll for one viewer, and votePoll
// uses it after a vote to send members their own view of the result.
constexpr int kPollMaxOptions = 10;
constexpr int kPollMinOptions = 2;
// Both lengths are compared with QString::size(), so they count UTF-16 units and not visible
// characters.
constexpr qsizetype kPollOptionChars = 100;
constexpr qsizetype kPollQuestionChars = 200;

// Members may read, and so may others when the chat is public. An unknown chat gives an invalid
// value, which toBool() turns into false.
bool threadMayRead(Store& store, std::uint64_t chatId, std::uint64_t userId)
{
    return isMember(store, chatId, userId) ||
           store.value(QStringLiteral("SELECT is_public FROM chats WHERE id = ?"), {qint64(chatId)}).toBool();
}

void thread(Request& request)
{
    const ThreadRequest& asked = request.envelope.thread_request();
    Store& store = request.store();
    const auto root = messageById(store, asked.message_id(), request.me());
    // A missing message, an unreadable chat and a message hidden for this user share one refusal,
    // so the answer doesn't reveal that the message exists.
    if (!root || !threadMayRead(store, root->chat_id(), request.me()) || isHiddenFor(store, root->id(), request.me()))
        return request.refuse(QStringLiteral("message not found"));
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM messages WHERE reply_to = ? AND reply_to <> 0 "
                                               "ORDER BY id"),
                                {qint64(root->id())});
    // The ids are collected first because the loop below runs further queries on the store for
    // each reply.
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    Envelope answer;
    auto* response = answer.mutable_thread_response();
    *response->mutable_root() = *root;
    for (std::uint64_t id : ids) {
        // Replies are filtered one by one: those hidden for this user or no longer readable are
        // skipped, and the rest keep their order.
        if (isHiddenFor(store, id, request.me()))
            continue;
        if (auto reply = messageById(store, id, request.me()))
            *response->add_replies() = std::move(*reply);
    }
    request.reply(std::move(answer));
}

// Checks the whole choice before writing, so a refused vote leaves the old one in place. An
// accepted vote gets no direct reply; the voter is a member and receives the poll update with the
// others.
void votePoll(Request& request)
{
    const VotePoll& asked = request.envelope.vote_poll();
    Store& store = request.store();
    const auto message = messageById(store, asked.message_id(), request.me());
    if (!message || !message->has_poll() || !isMember(store, message->chat_id(), request.me()))
        return request.refuse(QStringLiteral("poll not found"));
    std::set<std::uint32_t> known;
    for (const PollOption& option : message->poll().options())
        known.insert(option.id());
    std::vector<std::uint32_t> chosen;
    for (std::uint32_t id : asked.option_ids()) {
        if (!known.contains(id))
            return request.refuse(QStringLiteral("no such option"));
        // Repeated ids are dropped before the count is tested, so [2, 2] is one answer and passes
        // in a single-choice poll.
        if (std::find(chosen.begin(), chosen.end(), id) == chosen.end())
            chosen.push_back(id);
    }
    if (!message->poll().multi() && chosen.size() > 1)
        return request.refuse(QStringLiteral("one answer only"));
    const qint64 id = qint64(message->id());
    // Delete and inserts run in one transaction, so the old choice isn't lost without the new one
    // being stored. An empty choice just deletes, which takes the vote back.
    store.begin();
    store.run(QStringLiteral("DELETE FROM poll_votes WHERE message_id = ? AND user_id = ?"), {id, qint64(request.me())});
    for (std::uint32_t option : chosen)
        store.run(QStringLiteral("INSERT INTO poll_votes (message_id, option_id, user_id) VALUES (?, ?, ?)"),
                  {id, option, qint64(request.me())});
    store.commit();
    std::vector<std::uint64_t> members;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(message->chat_id())});
    while (rows.next())
        members.push_back(rows.value(0).toULongLong());
    for (std::uint64_t member : members) {
        Envelope push;
        auto* update = push.mutable_poll_update();
        update->set_message_id(message->id());
        update->set_chat_id(message->chat_id());
        // Read again for each member because the `mine` marks differ, so one shared push would
        // show everybody the same choices.
        if (auto seen = storedPoll(store, message->id(), member))
            *update->mutable_poll() = std::move(*seen);
        request.server.pushToUser(member, push);
    }
}

}  // namespace

std::span<const Handler> threadHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kThreadRequest, true, thread},
        {Envelope::kVotePoll, true, votePoll},
    };
    return handlers;
}

// An empty string means there is nothing to refuse, which includes a message without poll options.
// The limits are written out in the first text, so it must change along with the constants.
QString pollRefusal(const SendMessage& asked)
{
    if (asked.poll_options_size() == 0)
        return {};
    if (asked.poll_options_size() < kPollMinOptions || asked.poll_options_size() > kPollMaxOptions)
        return QStringLiteral("a poll has 2 to 10 options");
    // Blankness is judged on the trimmed question but the length on the untrimmed one, so spaces
    // at the ends count towards the 200.
    if (QString::fromStdString(asked.text()).trimmed().isEmpty() ||
        QString::fromStdString(asked.text()).size() > kPollQuestionChars)
        return QStringLiteral("a poll needs a question");
    for (const std::string& option : asked.poll_options()) {
        // Trimmed before measuring, as storePoll trims before storing, so the length checked is
        // the length kept.
        const QString text = QString::fromStdString(option).trimmed();
        if (text.isEmpty() || text.size() > kPollOptionChars)
            return QStringLiteral("a poll option is empty or too long");
    }
    return {};
}

void storePoll(Store& store, std::uint64_t messageId, const SendMessage& asked)
{
    if (asked.poll_options_size() == 0)
        return;
    store.run(QStringLiteral("INSERT OR REPLACE INTO polls (message_id, multi) VALUES (?, ?)"),
              {qint64(messageId), asked.poll_multi()});
    // Option ids run from 1 in the order sent and are unique within the message only, which is why
    // votes are keyed by message and option together.
    std::uint32_t next = 1;
    for (const std::string& option : asked.poll_options())
        store.run(QStringLiteral("INSERT INTO poll_options (message_id, option_id, text) VALUES (?, ?, ?)"),
                  {qint64(messageId), next++, QString::fromStdString(option).trimmed()});
}

std::optional<Poll> storedPoll(Store& store, std::uint64_t messageId, std::uint64_t viewer)
{
    const QVariant multi =
        store.value(QStringLiteral("SELECT multi FROM polls WHERE message_id = ?"), {qint64(messageId)});
    // Tests for a row, not for its value: a single-choice poll has multi = 0, which is valid,
    // while a message without a poll gives an invalid value.
    if (!multi.isValid())
        return std::nullopt;
    Poll poll;
    poll.set_multi(multi.toBool());
    // The values follow the question marks in the text, so the viewer in the subquery comes before
    // the message id. Options without votes still appear, with a count of 0.
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT o.option_id, o.text, "
                       "(SELECT COUNT(*) FROM poll_votes v WHERE v.message_id = o.message_id AND v.option_id = o.option_id), "
                       "(SELECT COUNT(*) FROM poll_votes v WHERE v.message_id = o.message_id AND v.option_id = o.option_id "
                       "AND v.user_id = ?) "
                       "FROM poll_options o WHERE o.message_id = ? ORDER BY o.option_id"),
        {qint64(viewer), qint64(messageId)});
    while (rows.next()) {
        PollOption* option = poll.add_options();
        option->set_id(rows.value(0).toUInt());
        option->set_text(rows.value(1).toString().toStdString());
        option->set_votes(rows.value(2).toUInt());
        option->set_mine(rows.value(3).toInt() > 0);
    }
    rows.finish();
    // Counts people, not votes: if one member picks three options and another picks one, the votes
    // add up to 4 and voters is 2.
    poll.set_voters(store.value(QStringLiteral("SELECT COUNT(DISTINCT user_id) FROM poll_votes WHERE message_id = ?"),
                                {qint64(messageId)})
                        .toUInt());
    return poll;
}

void dropPoll(Store& store, std::uint64_t messageId)
{
    // The polls row goes last, after the votes and options that refer to the same message.
    for (const char* table : {"poll_votes", "poll_options", "polls"})
        store.run(QStringLiteral("DELETE FROM %1 WHERE message_id = ?").arg(QLatin1String(table)), {qint64(messageId)});
}

}  // namespace kestu::devserver
