// Threads, polls and the saved chat's tasks and reminders against the local
// server: what each request stores, who learns of it, and what is refused.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs three clients against one local server: anna through the global session, ben and cora
// through services of their own made by secondClient(). SetUp puts anna and ben into a group and
// leaves cora outside, which gives the tests both a member and a stranger. post() returns a
// message as it came back on anna's stream, so the tests get the id the server gave it. Tests of
// the saved chat call openSaved() first, because savedRequest() takes its chat id from there. The
// two plain TESTs use no server and check the poll and reminder rules as functions.
class SavedThreadsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // The passwords follow the pattern that secondClient() rebuilds from the name, such as
        // "ben-secret"; change both together.
        for (const char* name : {"anna", "ben", "cora"})
            devserver::createAccount(*server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(name),
                                               QStringLiteral("%1-secret").arg(name), QString::fromLatin1(name), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
        ben = secondClient(QStringLiteral("ben"));
        cora = secondClient(QStringLiteral("cora"));
        const auto benUser = await(api::lookupUser(anna(), QStringLiteral("ben")));
        ASSERT_TRUE(benUser.has_value());
        group = await(api::createChat(anna(), QStringLiteral("group"), QStringLiteral("Ridge walk")));
        await(api::addMember(anna(), group.id(), benUser->id(), QStringLiteral("member")));
        // Waits until ben's own chat list shows the group, so a test can send as ben right away.
        ASSERT_TRUE(waitUntil([&] {
            for (const ChatSummary& summary : await(api::listChats(*ben)))
                if (summary.chat().id() == group.id())
                    return true;
            return false;
        }));
    }

    void TearDown() override
    {
        // Both clients and the session end here, ahead of the server, which as a member lives
        // until after TearDown.
        ben.reset();
        cora.reset();
        setSession(nullptr);
        ServerConfig::reset();
    }

    ApiService& anna() { return session().api(); }

    // The steps depend on each other: the login needs the transport, and markHealthy needs the
    // socket named in the login's answer. The checks are EXPECTs because gtest's ASSERT macros
    // work only in functions that return void.
    std::unique_ptr<ApiService> secondClient(const QString& name)
    {
        auto api = std::make_unique<ApiService>();
        api->connect();
        EXPECT_TRUE(await(api->awaitTransport()));
        const AuthResult signedIn = await(api::login(*api, name, name + QStringLiteral("-secret")));
        EXPECT_FALSE(signedIn.token.isEmpty());
        api->markHealthy(signedIn.socket);
        return api;
    }

    // Sends and waits for the echo on anna's stream.
    ChatMessage post(ApiService& api, const QString& text, SendMessageOptions options = {})
    {
        // The listener is in place before the message is sent, so the echo cannot slip by. It
        // writes to this local, which is declared before the context and so outlives it.
        std::optional<ChatMessage> echoed;
        QObject context;
        anna().incomingMessages.listen(&context, [&](const ChatMessage& m) {
            // Matched by text alone, whoever sent it, so the messages within one test need
            // different texts.
            if (m.text() == text.toStdString())
                echoed = m;
        });
        api::sendMessage(api, group.id(), text, options);
        EXPECT_TRUE(waitUntil([&] { return echoed.has_value(); })) << text.toStdString();
        // After a timeout this is an empty message with id 0; the failure is already recorded and
        // the test goes on.
        return echoed.value_or(ChatMessage());
    }

    // Bare, this request reads the open tasks; the tests add a task, a reminder or a finished id
    // to turn it into a change.
    SavedItemsRequest savedRequest() const
    {
        SavedItemsRequest request;
        request.set_chat_id(saved.id());
        return request;
    }

    // The saved chat is a direct chat of anna with herself, hence her own id as the other side.
    void openSaved() { saved = await(api::openDirect(anna(), session().user()->id())); }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<ApiService> ben;
    std::unique_ptr<ApiService> cora;
    Chat group;
    Chat saved;
};

TEST_F(SavedThreadsServer, ThreadHoldsTheRootAndItsOwnRepliesInOrder)
{
    const ChatMessage root = post(anna(), QStringLiteral("Lunch where?"));
    // A second root in the same group, so that a reply to it can show that threads are kept apart.
    const ChatMessage other = post(anna(), QStringLiteral("Another question"));
    SendMessageOptions reply;
    reply.replyTo = root.id();
    const ChatMessage first = post(*ben, QStringLiteral("Lake hut"), reply);
    EXPECT_EQ(first.reply_to(), root.id());
    SendMessageOptions elsewhere;
    elsewhere.replyTo = other.id();
    post(*ben, QStringLiteral("Not this thread"), elsewhere);
    const ChatMessage second = post(anna(), QStringLiteral("Agreed"), reply);

    const ThreadResponse thread = await(api::thread(*ben, root.id()));
    EXPECT_EQ(thread.root().id(), root.id());
    // Three replies were sent in the group, but the one to the other question does not count here.
    EXPECT_EQ(thread.root().reply_count(), 2u);
    ASSERT_EQ(thread.replies_size(), 2);
    // The order is certain because post() waits for each echo before the next message goes out.
    EXPECT_EQ(thread.replies(0).id(), first.id());
    EXPECT_EQ(thread.replies(1).id(), second.id());

    // Someone outside the chat reads nothing of it.
    EXPECT_THROW(await(api::thread(*cora, root.id())), ApiException);
    // Here the reader is a member of the group, but no message has this id.
    EXPECT_THROW(await(api::thread(*ben, 987654)), ApiException);
}

TEST_F(SavedThreadsServer, PollVotesReachEveryMemberWithTheirOwnChoices)
{
    SendMessageOptions options;
    options.pollOptions = {QStringLiteral("  Saturday "), QStringLiteral("Sunday")};
    const ChatMessage message = post(anna(), QStringLiteral("Which day?"), options);
    ASSERT_TRUE(message.has_poll());
    ASSERT_EQ(message.poll().options_size(), 2);
    // The option was sent with spaces around it and comes back trimmed.
    EXPECT_EQ(message.poll().options(0).text(), "Saturday");
    EXPECT_FALSE(message.poll().multi());

    // One list per reader: the same vote reaches both, but mine() is worked out for the one who
    // receives it.
    std::vector<PollUpdate> annaSaw, benSaw;
    QObject context;
    anna().pollUpdates.listen(&context, [&](const PollUpdate& u) { annaSaw.push_back(u); });
    ben->pollUpdates.listen(&context, [&](const PollUpdate& u) { benSaw.push_back(u); });
    const std::uint32_t saturday = message.poll().options(0).id();
    const std::uint32_t sunday = message.poll().options(1).id();

    api::votePoll(*ben, message.id(), {sunday});
    // An accepted vote brings one update to each member, so the list sizes count the accepted
    // votes.
    ASSERT_TRUE(waitUntil([&] { return annaSaw.size() == 1 && benSaw.size() == 1; }));
    EXPECT_EQ(annaSaw[0].chat_id(), group.id());
    EXPECT_EQ(annaSaw[0].poll().options(1).votes(), 1u);
    EXPECT_FALSE(annaSaw[0].poll().options(1).mine());
    EXPECT_TRUE(benSaw[0].poll().options(1).mine());
    EXPECT_EQ(benSaw[0].poll().voters(), 1u);

    // One answer only: a second id is refused, nothing changes.
    api::votePoll(*ben, message.id(), {saturday, sunday});
    // A new choice replaces the old one; an empty one takes it back.
    api::votePoll(*ben, message.id(), {saturday});
    // The refused vote sends no update. Ben's list therefore holds Sunday and then Saturday, and
    // index 1 is the replacement.
    ASSERT_TRUE(waitUntil([&] { return benSaw.size() == 2; }));
    EXPECT_TRUE(benSaw[1].poll().options(0).mine());
    EXPECT_FALSE(benSaw[1].poll().options(1).mine());
    EXPECT_EQ(benSaw[1].poll().options(1).votes(), 0u);
    // An empty choice is a valid vote, and it is announced like the others.
    api::votePoll(*ben, message.id(), {});
    ASSERT_TRUE(waitUntil([&] { return benSaw.size() == 3; }));
    EXPECT_EQ(benSaw[2].poll().voters(), 0u);

    // History carries the poll as each reader sees it.
    api::votePoll(anna(), message.id(), {saturday});
    // Four updates for anna: ben's Sunday, his Saturday, his withdrawal and now her own vote. The
    // refused one is missing from the count.
    ASSERT_TRUE(waitUntil([&] { return annaSaw.size() == 4; }));
    for (const ChatMessage& m : await(api::history(anna(), group.id())))
        if (m.id() == message.id()) {
            EXPECT_TRUE(m.poll().options(0).mine());
            EXPECT_EQ(m.poll().options(0).votes(), 1u);
        }
}

TEST_F(SavedThreadsServer, MultiAnswerPollsKeepTheWholeChoice)
{
    SendMessageOptions options;
    options.pollOptions = {QStringLiteral("Thermos"), QStringLiteral("Poles"), QStringLiteral("Map")};
    options.pollMulti = true;
    const ChatMessage message = post(anna(), QStringLiteral("Bring?"), options);
    ASSERT_TRUE(message.poll().multi());
    std::vector<PollUpdate> seen;
    QObject context;
    ben->pollUpdates.listen(&context, [&](const PollUpdate& u) { seen.push_back(u); });
    // Option ids start at 1 in the order given, so 1 and 3 are the first and last options, at
    // indexes 0 and 2.
    api::votePoll(*ben, message.id(), {1, 3, 3});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].poll().options(0).votes(), 1u);
    EXPECT_EQ(seen[0].poll().options(1).votes(), 0u);
    EXPECT_EQ(seen[0].poll().options(2).votes(), 1u);  // a repeated id counts once
    // Counts people, not answers: two options were chosen by one voter.
    EXPECT_EQ(seen[0].poll().voters(), 1u);
}

TEST(SavedThreadsPollRule, MalformedPollsAreRefused)
{
    struct Case {
        const char* what;
        const char* question;
        std::vector<const char*> options;
        // Compared with whether pollRefusal() returns any text; an empty result means the poll is
        // accepted.
        bool refused;
    };
    // The cases sit on both sides of each limit: one option is refused and two pass, ten pass and
    // eleven are refused. Spaces alone count as blank. With no options the message is plain text
    // and no poll rule applies.
    const Case cases[] = {
        {"no poll", "hello", {}, false},
        {"two options", "Q?", {"a", "b"}, false},
        {"one option", "Q?", {"a"}, true},
        {"a blank option", "Q?", {"a", "   "}, true},
        {"a blank question", "  ", {"a", "b"}, true},
        {"eleven options", "Q?", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, true},
        {"ten options", "Q?", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, false},
    };
    for (const Case& c : cases) {
        SendMessage asked;
        asked.set_text(c.question);
        for (const char* option : c.options)
            asked.add_poll_options(option);
        EXPECT_EQ(!devserver::pollRefusal(asked).isEmpty(), c.refused) << c.what;
    }
    SendMessage tooLong;
    tooLong.set_text("Q?");
    tooLong.add_poll_options("a");
    // The question and the other option are fine, so only the 101 characters can be the reason for
    // the refusal.
    tooLong.add_poll_options(std::string(101, 'x'));
    EXPECT_FALSE(devserver::pollRefusal(tooLong).isEmpty());
}

TEST_F(SavedThreadsServer, TasksAreSavedEditedFinishedAndAnnounced)
{
    openSaved();
    QStringList changes;
    QObject context;
    // Collects the names of the changed data, so the saves can be counted by name below.
    anna().appDataChanged.listen(&context, [&](const QString& app) { changes.append(app); });
    EXPECT_EQ(await(api::savedItems(anna(), savedRequest())).tasks_size(), 0);

    SavedItemsRequest create = savedRequest();
    // The client picks the id. That is what lets a second save with the same id replace the task
    // instead of adding another.
    create.mutable_task()->set_id(41);
    create.mutable_task()->set_title("  Pack  ");
    create.mutable_task()->set_text("- thermos\n");
    await(api::savedItems(anna(), create));
    SavedItemsRequest second = savedRequest();
    second.mutable_task()->set_id(42);
    second.mutable_task()->set_title("Book the train");
    await(api::savedItems(anna(), second));
    // The announcements come on the stream, apart from the answers to the requests, so they have
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return changes.count(QStringLiteral("saved-tasks")) == 2; }));

    // Saving the same id again replaces the task in its place.
    create.mutable_task()->set_title("Pack the bag");
    // The whole task is sent again. The text is still in the request from the first save, which is
    // why the list shows it unchanged under the new title, and the task keeps its place ahead of
    // 42.
    await(api::savedItems(anna(), create));
    SavedItemsResponse list = await(api::savedItems(anna(), savedRequest()));
    ASSERT_EQ(list.tasks_size(), 2);
    EXPECT_EQ(list.tasks(0).id(), 41u);
    EXPECT_EQ(list.tasks(0).title(), "Pack the bag");
    EXPECT_EQ(list.tasks(0).text(), "- thermos\n");
    EXPECT_EQ(list.tasks(1).title(), "Book the train");

    SavedItemsRequest finish = savedRequest();
    finish.set_finish_task_id(41);
    await(api::savedItems(anna(), finish));
    list = await(api::savedItems(anna(), savedRequest()));
    // A finished task leaves the list; the other one moves up to index 0.
    ASSERT_EQ(list.tasks_size(), 1);
    EXPECT_EQ(list.tasks(0).id(), 42u);
    EXPECT_THROW(await(api::savedItems(anna(), finish)), ApiException);  // already done

    SavedItemsRequest blank = savedRequest();
    blank.mutable_task()->set_id(43);
    blank.mutable_task()->set_title("   ");
    EXPECT_THROW(await(api::savedItems(anna(), blank)), ApiException);
    // Nobody else reaches anna's saved chat, nor anna a chat that is not saved.
    EXPECT_THROW(await(api::savedItems(*ben, savedRequest())), ApiException);
    SavedItemsRequest notSaved;
    notSaved.set_chat_id(group.id());
    // Anna is a member of this group, so membership alone is not enough: the chat has to be her
    // saved one.
    EXPECT_THROW(await(api::savedItems(anna(), notSaved)), ApiException);
}

TEST_F(SavedThreadsServer, DueRemindersArriveInTheSavedChatAndMoveOn)
{
    openSaved();
    // Read once, so the due times and the delivery times below are exact offsets from one moment,
    // however long the requests take.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    SavedItemsRequest past = savedRequest();
    past.mutable_reminder()->set_id(7);
    past.mutable_reminder()->set_text("too late");
    past.mutable_reminder()->set_due_at(now - 60);
    EXPECT_THROW(await(api::savedItems(anna(), past)), ApiException);

    SavedItemsRequest daily = savedRequest();
    SavedReminder* reminder = daily.mutable_reminder();
    reminder->set_id(8);
    reminder->set_text("  Stretch ");
    reminder->set_due_at(now + 600);
    reminder->set_repeat(REMINDER_DAILY);
    // Asks for a confirmation, which decides the status of the delivered message and whether it
    // can be finished later.
    reminder->set_confirm(true);
    // A daily repeat makes no use of the day: the next due time checked below is simply one day
    // on.
    reminder->set_day(5);
    await(api::savedItems(anna(), daily));
    SavedItemsRequest once = savedRequest();
    once.mutable_reminder()->set_id(9);
    once.mutable_reminder()->set_text("Call mum");
    once.mutable_reminder()->set_due_at(now + 300);
    await(api::savedItems(anna(), once));

    SavedItemsRequest list = savedRequest();
    // Switches the answer from tasks to reminders.
    list.set_list_reminders(true);
    SavedItemsResponse listed = await(api::savedItems(anna(), list));
    ASSERT_TRUE(listed.has_reminder_list());
    ASSERT_EQ(listed.reminder_list().reminders_size(), 2);
    EXPECT_EQ(listed.reminder_list().reminders(0).text(), "Call mum");  // soonest first
    EXPECT_EQ(listed.reminder_list().reminders(1).text(), "Stretch");

    std::vector<ChatMessage> arrived;
    QObject context;
    anna().incomingMessages.listen(&context, [&](const ChatMessage& m) { arrived.push_back(m); });
    // The time is passed in, so nothing has to wait for real. At now + 299 the first reminder is
    // one second short; at now + 600 the second is due to the very second and already counts,
    // which makes two.
    EXPECT_EQ(devserver::deliverDueReminders(*server, now + 299), 0);
    EXPECT_EQ(devserver::deliverDueReminders(*server, now + 600), 2);
    ASSERT_TRUE(waitUntil([&] { return arrived.size() == 2; }));
    EXPECT_EQ(arrived[0].chat_id(), saved.id());
    EXPECT_EQ(arrived[0].text(), "Call mum");
    // Without a confirmation the message is only a notice; the daily one asked for it and arrives
    // as pending.
    EXPECT_EQ(arrived[0].reminder_status(), REMINDER_NOTICE);
    EXPECT_EQ(arrived[1].reminder_status(), REMINDER_PENDING);

    // The one-time reminder is gone; the daily one is due a day later.
    listed = await(api::savedItems(anna(), list));
    ASSERT_EQ(listed.reminder_list().reminders_size(), 1);
    EXPECT_EQ(listed.reminder_list().reminders(0).due_at(), now + 600 + 86400);

    // Done once; a second time, or a plain message, is refused.
    SavedItemsRequest done = savedRequest();
    // Names the delivered message, not the reminder: id 8 stays with the reminder, which can bring
    // many such messages.
    done.set_finish_reminder_message_id(arrived[1].id());
    EXPECT_EQ(await(api::savedItems(anna(), done)).finished_reminder_message_id(), arrived[1].id());
    EXPECT_THROW(await(api::savedItems(anna(), done)), ApiException);
    // This one arrived as a notice, so there is nothing to confirm.
    done.set_finish_reminder_message_id(arrived[0].id());
    EXPECT_THROW(await(api::savedItems(anna(), done)), ApiException);
}

TEST(SavedThreadsReminderRule, LaterOccurrencesFollowRepeatDayAndOffset)
{
    // Gives the UTC seconds of a full hour on a clock that is offset seconds ahead of UTC: hour 23
    // with offset 7200 is 21:00 UTC.
    const auto at = [](int y, int m, int d, int h, int offset) {
        return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone(offset)).toSecsSinceEpoch();
    };
    struct Case {
        const char* what;
        std::int64_t due;
        ReminderRepeat repeat;
        std::int32_t offset;
        // The wanted day is kept apart from the due time, because a short month can pull the due
        // time to an earlier day.
        std::uint32_t day;
        // Empty when the reminder does not come again.
        std::optional<std::int64_t> next;
    };
    // With day 31, January 31 moves to February 28, the last day of that month in 2027. From there
    // the next step goes to March 31, not March 28, because the wanted day is still 31. Day 29
    // does the same over the years: February 28, 2027 leads to February 29, 2028, and that to
    // February 28, 2029.
    const Case cases[] = {
        {"once ends", at(2027, 1, 5, 9, 0), REMINDER_ONCE, 0, 5, std::nullopt},
        {"daily across the year", at(2027, 12, 31, 9, 3600), REMINDER_DAILY, 3600, 31, at(2028, 1, 1, 9, 3600)},
        {"weekly", at(2027, 3, 1, 9, 0), REMINDER_WEEKLY, 0, 1, at(2027, 3, 8, 9, 0)},
        {"monthly into February", at(2027, 1, 31, 9, 0), REMINDER_MONTHLY, 0, 31, at(2027, 2, 28, 9, 0)},
        {"monthly back to the 31st", at(2027, 2, 28, 9, 0), REMINDER_MONTHLY, 0, 31, at(2027, 3, 31, 9, 0)},
        {"monthly across the year", at(2027, 12, 10, 9, 0), REMINDER_MONTHLY, 0, 10, at(2028, 1, 10, 9, 0)},
        {"yearly leap day", at(2027, 2, 28, 9, -18000), REMINDER_YEARLY, -18000, 29, at(2028, 2, 29, 9, -18000)},
        {"yearly after a leap day", at(2028, 2, 29, 9, 0), REMINDER_YEARLY, 0, 29, at(2029, 2, 28, 9, 0)},
        {"the zone's clock, not UTC's", at(2027, 1, 31, 23, 7200), REMINDER_MONTHLY, 7200, 31, at(2027, 2, 28, 23, 7200)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devserver::nextReminderDue(c.due, c.repeat, c.offset, c.day), c.next) << c.what;
}

}  // namespace
}  // namespace kestu::tests
