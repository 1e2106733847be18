// The chat list's state against the fake server: boot from the cache, the
// reload rules, live updates, the order rules and the row actions.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtGui/QGuiApplication>

#include "app/calls/call_controller.h"
#include "app/chat/chat_cache.h"
#include "app/core/app_events.h"
#include "app/net/push.h"
#include "app/screens/chat_list/chat_list_model.h"
#include "tests/screens/chat_list/chat_list_fixture.h"
#include "tests/support/log_capture.h"

namespace kestu::tests {
namespace {

[[maybe_unused]] const bool chatListCallResets = registerSingletonReset(ResetLayer::media, [] { resetCalls(); });

class ChatListModelTest : public ChatListFixture {
protected:
    // The model goes first, while the session and the server it works with are still up.
    void TearDown() override
    {
        model.reset();
        ChatListFixture::TearDown();
    }

    ChatListModel& startModel()
    {
        model = std::make_unique<ChatListModel>();
        // The wall clock is fixed before start(), so nothing the model does from then on reads the
        // real time.
        model->wallSeconds = [] { return std::int64_t(5000); };
        model->start();
        return *model;
    }

    // Starts and waits for the first server list.
    ChatListModel& loaded()
    {
        ChatListModel& m = startModel();
        EXPECT_TRUE(waitUntil([&] { return m.serverLoaded(); }));
        // Lets follow-up work of the load, such as writing the cache, finish before a test takes
        // its baseline.
        FakeClock::settle();
        return m;
    }

    // This is the stored order, not the displayed one: visible() filters by folder and puts the
    // saved chat first.
    std::vector<std::uint64_t> order() const { return rowIds(model->chats()); }

    // Sent at 9000, later than the rows these tests list, so the chat it lands in counts as the
    // most recent. The sender is by default someone other than the signed-in user, 101.
    ChatMessage messageIn(std::uint64_t chat, std::uint64_t id, std::uint64_t sender = 202,
                          ReminderStatus reminder = REMINDER_NONE)
    {
        ChatMessage m;
        m.set_id(id);
        m.set_chat_id(chat);
        m.set_sender_id(sender);
        m.set_sent_at(9000);
        m.set_reminder_status(reminder);
        return m;
    }

    std::unique_ptr<ChatListModel> model;
};

// The held request keeps the two stages apart: cached chats 1 and 2 first, then the server's 3 and
// 1. Chat 2 disappears because the server's list replaces the cached one and is not merged into
// it.
TEST_F(ChatListModelTest, BootShowsTheCacheThenTheServerList)
{
    chatCache().save({listRow(1, "group", 100), listRow(2, "group", 90)});
    rows = {listRow(3, "group", 300), listRow(1, "group", 100)};
    holdLists = true;
    ChatListModel& m = startModel();
    // With cached rows to show the list is not loading, although a sync is under way.
    EXPECT_FALSE(m.loading());
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    server.reply(held[0], listReply(rows));
    ASSERT_TRUE(waitUntil([&] { return m.serverLoaded(); }));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{3, 1}));
    EXPECT_FALSE(m.syncing());
    // The first server list does not slide.
    EXPECT_EQ(m.orderStamp(), 0);
    // What the server gave is cached.
    FakeClock::settle();
    EXPECT_EQ(rowIds(chatCache().load()), (std::vector<std::uint64_t>{3, 1}));
}

// Signed out, the list under the sign-in screen asks for nothing (a request
// there could only fail); signing in loads it.
TEST_F(ChatListModelTest, SignedOutItAsksNothingAndSigningInLoadsIt)
{
    // The fixture has already signed in, so the test logs out first, and the fake server needs an
    // answer for that.
    server.on(Envelope::kLogoutRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_logout_response();
        return std::optional<Envelope>(reply);
    });
    await(session().logout());
    ASSERT_FALSE(session().token());
    rows = {listRow(3, "group", 300)};
    listings = 0;
    LogCapture log;
    ChatListModel& m = startModel();
    FakeClock::settle();
    EXPECT_EQ(m.loadsStarted(), 0);
    EXPECT_EQ(listings, 0);
    EXPECT_FALSE(m.serverLoaded());
    EXPECT_FALSE(m.loading()) << "nothing is on its way";

    signIn({Account{anna, QStringLiteral("token-a")}});
    // Each poll moves the fake clock by 100 ms, so a delayed load can fire without the test
    // depending on its exact delay.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(100);
        return m.serverLoaded();
    }));
    FakeClock::settle();
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(log.count(QStringLiteral("failed")), 0) << log.lines().join(u'\n').toStdString();
}

TEST_F(ChatListModelTest, UpdatingStripOnlyAfterSevenHundredMs)
{
    holdLists = true;
    ChatListModel& m = startModel();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // Checks both sides of the limit: hidden at 699 ms, shown at 700.
    clock.advance(699);
    EXPECT_FALSE(m.stripShown());
    clock.advance(1);
    EXPECT_TRUE(m.stripShown());
    EXPECT_TRUE(m.syncing());
    server.reply(held[0], listReply({listRow(1)}));
    ASSERT_TRUE(waitUntil([&] { return !m.syncing(); }));

    // A reload that answers quickly shows no strip, not even in its first
    // redraw after a slow one.
    holdLists = false;
    // Records at each change signal whether a redraw at that moment would show the strip, which a
    // check after the fact could miss.
    std::vector<bool> drawnWithStrip;
    QObject::connect(&m, &ChatListModel::changed, &m,
                     [&] { drawnWithStrip.push_back(m.syncing() && m.stripShown()); });
    m.scheduleReload(true);
    EXPECT_TRUE(m.syncing());
    // Without a redraw the count of zero below would prove nothing.
    ASSERT_FALSE(drawnWithStrip.empty());
    EXPECT_EQ(std::count(drawnWithStrip.begin(), drawnWithStrip.end(), true), 0);
    clock.advance(400);
    ASSERT_TRUE(waitUntil([&] { return !m.syncing(); }));
    // 400 + 300 reaches 700 ms since the reload was scheduled, the moment at which a strip timer
    // that had not been cancelled would fire.
    clock.advance(300);
    EXPECT_FALSE(m.stripShown());
}

TEST_F(ChatListModelTest, ReloadTriggersAreDebouncedAndStalenessHolds)
{
    rows = {listRow(1, "group", 100)};
    ChatListModel& m = loaded();
    const int before = listings;

    // A burst of pushes for unknown chats, and a push-layer refresh: one load,
    // 400 ms after the last. A message for a listed chat marks when the burst
    // is through.
    pushMessage(messageIn(77, 1));
    pushMessage(messageIn(78, 2));
    pushMessage(messageIn(1, 5000));
    // Pushes are handled in the order sent, so once this one shows, the two for unknown chats have
    // been handled too.
    ASSERT_TRUE(waitUntil([&] { return m.chats()[0].last_message().id() == 5000; }));
    // The refresh comes 200 ms after the burst and restarts the wait. If it did not, the load
    // would fire 200 ms into the next 399 and the check for no load would fail.
    clock.advance(200);
    notePushArrived(5);
    FakeClock::settle();
    clock.advance(399);
    EXPECT_EQ(listings, before);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return listings == before + 1; }));
    // Leaves time for a second load, so the count shows that the whole burst caused just one.
    clock.advance(1000);
    FakeClock::settle();
    EXPECT_EQ(listings, before + 1);

    // Showing the chats page twice within 5 s of a load reloads nothing.
    ASSERT_TRUE(waitUntil([&] { return m.chats()[0].last_message().id() == 100; }));
    FakeClock::settle();
    chatListShownRequests().publish({});
    chatListShownRequests().publish({});
    FakeClock::settle();
    // Longer than the 400 ms debounce but well within the 5 s, so it is the age of the list that
    // prevents the load and not a timer still running.
    clock.advance(1000);
    FakeClock::settle();
    EXPECT_EQ(listings, before + 1);
    // After 5 s it does, once.
    clock.advance(ChatListModel::kStaleMs);
    chatListShownRequests().publish({});
    FakeClock::settle();
    // A stale list is not reloaded at once either; the request goes through the same 400 ms
    // debounce.
    clock.advance(400);
    EXPECT_TRUE(waitUntil([&] { return listings == before + 2; }));
}

// The window coming to the front reloads only a list older than 5 s: at
// start it comes to the front just after the first load.
TEST_F(ChatListModelTest, ComingToTheFrontReloadsOnlyAStaleList)
{
    rows = {listRow(1, "group", 100)};
    loaded();
    const int before = listings;
    // The signal is emitted by hand, so the test does not depend on the platform really activating
    // a window.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    FakeClock::settle();
    // Past the debounce but short of the stale limit, so a reload that ignored the age of the list
    // would be seen here.
    clock.advance(1000);
    FakeClock::settle();
    EXPECT_EQ(listings, before);

    clock.advance(ChatListModel::kStaleMs);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    FakeClock::settle();
    clock.advance(400);
    EXPECT_TRUE(waitUntil([&] { return listings == before + 1; }));
}

TEST_F(ChatListModelTest, IncomingMessages)
{
    constexpr std::uint64_t me = 101;
    // Chats 1 and 2 are pinned, 3 and 4 are not. A message in 4 lifts it to index 2, the first
    // place below the pinned block, while one in 2 leaves it where it is. Own messages add no
    // unread unless they carry a reminder.
    struct Case {
        const char* name;
        std::uint64_t chat;
        std::uint64_t sender;
        ReminderStatus reminder;
        std::vector<std::uint64_t> order;
        std::uint32_t unread;
    } cases[] = {
        {"other's message moves below the pinned", 4, 202, REMINDER_NONE, {1, 2, 4, 3}, 1},
        {"own message adds no unread", 4, me, REMINDER_NONE, {1, 2, 4, 3}, 0},
        {"own reminder counts", 4, me, REMINDER_NOTICE, {1, 2, 4, 3}, 1},
        {"pinned keeps its place", 2, 202, REMINDER_NONE, {1, 2, 3, 4}, 1},
    };
    for (const Case& c : cases) {
        rows = {listRow(1, "group", 400, 10), listRow(2, "group", 100, 20), listRow(3, "group", 300),
                listRow(4, "group", 50)};
        ChatListModel& m = loaded();
        const int stamp = m.orderStamp();
        pushMessage(messageIn(c.chat, 9999, c.sender, c.reminder));
        ASSERT_TRUE(waitUntil([&] {
            const int at = m.indexOf(c.chat);
            return at >= 0 && m.chats()[at].last_message().id() == 9999;
        })) << c.name;
        EXPECT_EQ(order(), c.order) << c.name;
        EXPECT_EQ(m.chats()[m.indexOf(c.chat)].unread(), c.unread) << c.name;
        // The stamp rises by one even for the pinned chat, which does not move.
        EXPECT_EQ(m.orderStamp(), stamp + 1) << c.name;
        // The noted index is where the row stood before the message. With four rows, chat 4 gives
        // 4 - 1 - 0 = 3 and chat 2 gives 4 - 1 - 2 = 1.
        EXPECT_EQ(m.notedIndex(c.chat), std::optional<int>(int(rowIds(rows).size()) - 1 - (c.chat == 4 ? 0 : 2)))
            << c.name;
        // The next case starts a fresh model, and the old one must not receive its pushes.
        model.reset();
    }
}

TEST_F(ChatListModelTest, OwnReadReceipts)
{
    // A receipt clears the unread count only if the reader is the signed-in user and it covers the
    // last message, 100 for chat 1; zero stands for everything. A receipt of one's own that cannot
    // settle the count locally asks for a reload. The channel does so even though 200 is its last
    // message.
    struct Case {
        const char* name;
        std::uint64_t chat;
        std::uint64_t reader;
        std::uint64_t upTo;
        bool cleared;
        bool reloads;
    } cases[] = {
        {"up to the last message clears", 1, 101, 100, true, false},
        {"up to zero clears", 1, 101, 0, true, false},
        {"short of the last message reloads", 1, 101, 50, false, true},
        {"a channel reloads", 2, 101, 200, false, true},
        {"an unknown chat reloads", 99, 101, 5, false, true},
        {"another reader changes nothing", 1, 202, 100, false, false},
    };
    for (const Case& c : cases) {
        rows = {listRow(1, "group", 100), listRow(2, "channel", 100), listRow(3, "group", 50)};
        rows[0].set_unread(3);
        rows[1].set_unread(3);
        ChatListModel& m = loaded();
        const int before = listings;
        Envelope push;
        auto* receipt = push.mutable_read_receipt();
        receipt->set_chat_id(c.chat);
        receipt->set_reader_id(c.reader);
        receipt->set_up_to_message_id(c.upTo);
        server.push(push);
        // The receipt is through once a message pushed after it is.
        pushMessage(messageIn(3, 4242));
        ASSERT_TRUE(waitUntil([&] { return m.chats()[0].chat().id() == 3; })) << c.name;
        // Read before the clock moves, so the count comes from the receipt and not from a reload.
        // For the other reader it has to stay at 3.
        if (c.chat == 1) {
            EXPECT_EQ(m.chats()[m.indexOf(1)].unread() == 0, c.cleared) << c.name;
        }
        clock.advance(400);
        if (c.reloads) {
            EXPECT_TRUE(waitUntil([&] { return listings == before + 1; })) << c.name;
        }
        // Settling before the exact count also catches a reload in the cases that should have
        // none.
        FakeClock::settle();
        EXPECT_EQ(listings, before + (c.reloads ? 1 : 0)) << c.name;
        model.reset();
    }
}

TEST_F(ChatListModelTest, PinAndUnpinPlacement)
{
    // Pinned 1; unpinned by activity 300, 200, 200, 100.
    rows = {listRow(1, "group", 50, 10), listRow(2, "group", 300), listRow(3, "group", 200),
            listRow(4, "group", 200), listRow(5, "group", 100)};
    // The server confirms with its own pin time, 6000; the order after the answer still has to
    // match the optimistic one.
    server.on(Envelope::kSetChatPinnedRequest, [](const Envelope& request) {
        Envelope reply;
        auto* answer = reply.mutable_set_chat_pinned_response();
        answer->set_chat_id(request.set_chat_pinned_request().chat_id());
        answer->set_pinned(request.set_chat_pinned_request().pinned());
        answer->set_pinned_at(request.set_chat_pinned_request().pinned() ? 6000 : 0);
        return reply;
    });
    ChatListModel& m = loaded();
    // The cases build on each other, each starting from the order the last one left. Unpinning 4,
    // active at 200, puts it before 3, the first row at 200 or less. Unpinning 1, active at 50,
    // finds no row that old and goes to the end.
    struct Case {
        const char* name;
        std::uint64_t chat;
        std::vector<std::uint64_t> order;
    } cases[] = {
        {"pinning goes to the end of the pinned block", 4, {1, 4, 2, 3, 5}},
        {"unpinning goes before the first as old or older (ties before)", 4, {1, 2, 4, 3, 5}},
        {"unpinning the oldest goes among its peers", 1, {2, 4, 3, 5, 1}},
    };
    for (const Case& c : cases) {
        auto toggling = m.togglePin(c.chat);
        // Taken before the answer is awaited, so this is the order the toggle produced by itself.
        const std::vector<std::uint64_t> optimistic = order();
        await(std::move(toggling));
        EXPECT_EQ(optimistic, c.order) << c.name;
        EXPECT_EQ(order(), c.order) << c.name;
    }
    EXPECT_EQ(m.chats()[m.indexOf(4)].pinned_at(), 0);
    FakeClock::settle();
    // The cache has to follow the pins as well, or the next start would show the old order.
    EXPECT_EQ(rowIds(chatCache().load()), order());
}

TEST_F(ChatListModelTest, FailedPinIsUndone)
{
    rows = {listRow(1, "group", 50, 10), listRow(2, "group", 300), listRow(3, "group", 200)};
    ChatListModel& m = loaded();
    // Refusal is tested first because the offline case stops the server for the rest of the test.
    struct Case {
        const char* name;
        bool offline;
    } cases[] = {{"refused", false}, {"offline", true}};
    for (const Case& c : cases) {
        if (c.offline) {
            server.stop();
            server.dropConnections();
            // The client has to notice the lost connection first; otherwise the request would
            // still go out instead of failing at once.
            ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
        } else {
            server.refuse(Envelope::kSetChatPinnedRequest, QStringLiteral("busy"));
        }
        auto toggling = m.togglePin(3);
        // Refused, the row waits pinned for the answer; offline the request
        // fails at once.
        if (!c.offline) {
            EXPECT_EQ(order(), (std::vector<std::uint64_t>{1, 3, 2})) << c.name;
        }
        await(std::move(toggling));
        // The undo restores the place as well as the pin: chat 3, active at 200, goes back behind
        // chat 2 at 300.
        EXPECT_EQ(order(), (std::vector<std::uint64_t>{1, 2, 3})) << c.name;
        EXPECT_EQ(m.chats()[2].pinned_at(), 0) << c.name;
    }
}

TEST_F(ChatListModelTest, MuteIsOptimisticAndUndoneOnFailure)
{
    rows = {listRow(1, "group", 50)};
    ChatListModel& m = loaded();
    server.refuse(Envelope::kSetChatMutedRequest, QStringLiteral("busy"));
    auto muting = m.toggleMute(1);
    // Read before the refusal is awaited, so it sees the optimistic state.
    EXPECT_TRUE(m.chats()[0].muted());
    await(std::move(muting));
    EXPECT_FALSE(m.chats()[0].muted());
}

// Two loads are out at once and their answers arrive in reverse. The list has to follow the load
// started last, not the answer received last.
TEST_F(ChatListModelTest, OlderLoadAnswerIsDropped)
{
    rows = {listRow(1)};
    ChatListModel& m = loaded();
    holdLists = true;
    held.clear();
    auto first = m.load();
    auto second = m.load();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    server.reply(held[1], listReply({listRow(20), listRow(21)}));
    ASSERT_TRUE(waitUntil([&] { return m.indexOf(20) >= 0; }));
    server.reply(held[0], listReply({listRow(10)}));
    // Both loads are awaited, so the late answer has been dealt with by the time the order is
    // checked.
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{20, 21}));
}

TEST_F(ChatListModelTest, PushDuringLoadIsAppliedOverItsAnswer)
{
    rows = {listRow(1, "group", 300), listRow(2, "group", 100)};
    ChatListModel& m = loaded();
    holdLists = true;
    held.clear();
    auto loading = m.load();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    pushMessage(messageIn(2, 777));
    ASSERT_TRUE(waitUntil([&] { return m.indexOf(2) == 0; }));
    // The answer was made before the message: it lacks it.
    ChatSummary stale = listRow(2, "group", 100);
    // The answer counts 4 unread and ends at message 200, so it cannot include 777. The model adds
    // the pushed message on top, which gives 4 + 1 = 5 and moves the chat back to the front.
    stale.set_unread(4);
    server.reply(held[0], listReply({listRow(1, "group", 300), stale}));
    await(std::move(loading));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(m.chats()[0].last_message().id(), 777u);
    EXPECT_EQ(m.chats()[0].unread(), 5u);

    // An answer that has the message already keeps the server's count.
    held.clear();
    auto again = m.load();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    pushMessage(messageIn(1, 50));  // older than the row's last message in the answer
    ASSERT_TRUE(waitUntil([&] { return m.chats()[0].chat().id() == 1; }));
    // This answer ends at message 100, past the pushed 50, so nothing is added: its count of 1
    // stands, and so does its order, although the push had moved chat 1 to the front.
    ChatSummary fresh = listRow(1, "group", 300);
    fresh.set_unread(1);
    server.reply(held[0], listReply({listRow(2, "group", 100), fresh}));
    await(std::move(again));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(m.chats()[1].unread(), 1u);
}

// A chat read while a load was out stays read when the load's answer, made
// before the message came, is applied.
TEST_F(ChatListModelTest, AReadDuringALoadIsKeptOverItsAnswer)
{
    // The stale answer says 4 unread and lacks message 777. A receipt up to 777, or up to zero for
    // everything, leaves 0. One that stops at 100 does not cover the new message, so the count is
    // 4 + 1 = 5.
    struct Case {
        const char* name;
        std::uint64_t upTo;
        std::uint32_t unread;
    } cases[] = {
        {"read up to the new message", 777, 0},
        {"read up to everything", 0, 0},
        {"read short of the new message", 100, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows = {listRow(1, "group", 300), listRow(2, "group", 100)};
        ChatListModel& m = loaded();
        holdLists = true;
        held.clear();
        auto loading = m.load();
        ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
        pushMessage(messageIn(2, 777));
        ASSERT_TRUE(waitUntil([&] { return m.indexOf(2) == 0; }));
        Envelope push;
        auto* receipt = push.mutable_read_receipt();
        receipt->set_chat_id(2);
        receipt->set_reader_id(anna.id());
        receipt->set_up_to_message_id(c.upTo);
        server.push(push);
        pushMessage(messageIn(1, 4242));  // through once this is
        // Chat 1 reaches the front only through the push sent after the receipt, so the receipt
        // has been handled before the stale answer goes out.
        ASSERT_TRUE(waitUntil([&] { return m.indexOf(1) == 0; }));
        ChatSummary stale = listRow(2, "group", 100);
        stale.set_unread(4);
        server.reply(held[0], listReply({listRow(1, "group", 300), stale}));
        await(std::move(loading));
        const ChatSummary& row = m.chats()[m.indexOf(2)];
        EXPECT_EQ(row.last_message().id(), 777u);
        EXPECT_EQ(row.unread(), c.unread);
        // The next case's first load has to be answered from `rows` again, or loaded() would wait
        // in vain.
        holdLists = false;
        model.reset();
    }
}

// A person's new dress reaches every row they are in from the push alone,
// and stays over the answer of a load that was out when it came.
TEST_F(ChatListModelTest, ADressToldIsWornOnEveryRowAndKeptOverALoadsAnswer)
{
    // The changed person is member 0 and a bystander is member 1, so the test can also see that
    // nobody else is touched.
    const auto withBen = [](std::uint64_t id, const char* cover) {
        ChatSummary row = listRow(id, "group", 100 * id);
        User* ben = row.add_members();
        ben->set_id(202);
        ben->set_cover(cover);
        row.add_members()->set_id(303);
        return row;
    };
    // Looks the chat up at each call, because a load's answer may replace the rows. The chat has
    // to be in the list: the index is not checked.
    const auto benIn = [&](std::uint64_t chat) -> const User& {
        return model->chats()[model->indexOf(chat)].members(0);
    };
    // Pushes a user response that no request asked for; the model has to take it as news about
    // that person.
    const auto tell = [&](const char* cover, const char* style) {
        Envelope push;
        push.mutable_user_response()->set_found(true);
        User* ben = push.mutable_user_response()->mutable_user();
        ben->set_id(202);
        ben->set_cover(cover);
        ben->set_name_style(style);
        ben->set_frame("fire");
        server.push(push);
    };
    rows = {withBen(1, ""), withBen(2, "")};
    ChatListModel& m = loaded();
    const int loads = m.loadsStarted();
    tell("ocean", "gold");
    ASSERT_TRUE(waitUntil([&] { return benIn(1).cover() == "ocean" && benIn(2).cover() == "ocean"; }));
    EXPECT_EQ(benIn(1).name_style(), "gold");
    EXPECT_EQ(benIn(2).frame(), "fire");
    EXPECT_EQ(m.chats()[0].members(1).cover(), "") << "nobody else changes";
    FakeClock::settle();
    EXPECT_EQ(m.loadsStarted(), loads) << "no reload asked";

    // Told again while a load is out whose answer was made before.
    holdLists = true;
    held.clear();
    auto loading = m.load();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    tell("night", "ice");
    ASSERT_TRUE(waitUntil([&] { return benIn(1).cover() == "night"; }));
    // This answer still carries the cover from before the second push, so applying it as it stands
    // would undo the newer dress.
    server.reply(held[0], listReply({withBen(1, "ocean"), withBen(2, "ocean")}));
    await(std::move(loading));
    EXPECT_EQ(benIn(1).cover(), "night");
    EXPECT_EQ(benIn(2).name_style(), "ice");
}

// The first server load waits while a call comes up.
TEST_F(ChatListModelTest, TheFirstLoadWaitsForACallToSettle)
{
    // Asked for before the offer is pushed, so the call controller exists by the time the offer
    // arrives.
    calls();
    Envelope offer;
    offer.mutable_call_offer()->set_chat_id(31);
    offer.mutable_call_offer()->set_call_id(9);
    offer.mutable_call_offer()->set_media(CALL_MEDIA_AUDIO);
    offer.mutable_call_offer()->set_from_user_id(202);
    offer.mutable_call_offer()->set_sdp("v=0\r\n");
    server.push(offer);
    ASSERT_TRUE(waitUntil([&] { return calls().state() == CallState::ringing; }));
    rows = {listRow(1, "group", 100)};
    ChatListModel& m = startModel();
    // Several rounds of queued work, so a first load that was merely postponed by a turn would
    // show up in the count.
    for (int i = 0; i < 5; ++i)
        FakeClock::settle();
    EXPECT_EQ(listings, 0);
    Envelope end;
    end.mutable_call_end()->set_chat_id(31);
    end.mutable_call_end()->set_call_id(9);
    end.mutable_call_end()->set_reason(CALL_END_REASON_HANGUP);
    server.push(end);
    ASSERT_TRUE(waitUntil([&] { return calls().state() != CallState::ringing; }));
    // The load does not have to follow the end of the call at once; it may take up to this long on
    // the fake clock.
    clock.advance(1200);
    EXPECT_TRUE(waitUntil([&] { return m.serverLoaded(); }));
    EXPECT_EQ(listings, 1);
}

TEST_F(ChatListModelTest, OfflineActionsChangeNothingAndSayWhy)
{
    rows = {listRow(1, "group", 50), listRow(2, "group", 40)};
    rows[0].set_unread(2);
    ChatListModel& m = loaded();
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    // A value returned here is the reason the action was not done; no value means that it went
    // ahead. Offline, the rows and the unread count have to stay as they were.
    EXPECT_TRUE(m.markRead(1).has_value());
    EXPECT_TRUE(m.removeChat(1).has_value());
    EXPECT_TRUE(m.deleteChat(2).has_value());
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(m.chats()[0].unread(), 2u);
}

TEST_F(ChatListModelTest, OnlineActionsSendAndChangeTheList)
{
    rows = {listRow(1, "group", 50), listRow(2, "group", 40), listRow(3, "group", 30)};
    rows[0].set_unread(2);
    ChatListModel& m = loaded();
    // Without a failure the list changes at once, before the server has been heard from.
    EXPECT_FALSE(m.markRead(1));
    EXPECT_EQ(m.chats()[0].unread(), 0u);
    EXPECT_FALSE(m.removeChat(2));
    EXPECT_FALSE(m.deleteChat(3));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{1}));
    // The delete request was sent last, so once it is there the read and leave requests before it
    // have arrived too.
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kDeleteChatRequest).size() == 1; }));
    const auto reads = server.received(Envelope::kMarkReadRequest);
    ASSERT_EQ(reads.size(), 1u);
    // Marking as read names the row's last message, id 100 for chat 1.
    EXPECT_EQ(reads[0].mark_read_request().up_to_message_id(), 100u);
    EXPECT_EQ(server.received(Envelope::kLeaveChatRequest).size(), 1u);
}

TEST_F(ChatListModelTest, FoldersFilterAndSavedChatFirst)
{
    rows = {listRow(1, "group", 50), listRow(2, "saved", 40), listRow(3, "channel", 30)};
    ChatListModel& m = loaded();
    // visible() gives indexes into chats(), not chat ids, so they are translated here.
    auto visibleIds = [&] {
        std::vector<std::uint64_t> ids;
        for (int i : m.visible())
            ids.push_back(m.chats()[i].chat().id());
        return ids;
    };
    EXPECT_EQ(visibleIds(), (std::vector<std::uint64_t>{2, 1, 3}));
    m.selectFolder(QStringLiteral("channels"));
    // The saved chat stays on top in a folder it does not belong to, until showMine is turned off.
    EXPECT_EQ(visibleIds(), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(loadFolder(), QStringLiteral("channels"));
    chatFolderSettings().setShowMine(false);
    EXPECT_EQ(visibleIds(), (std::vector<std::uint64_t>{3}));
    // A folder that vanished selects the first; hidden folders show "all".
    m.selectFolder(QStringLiteral("custom-gone"));
    EXPECT_EQ(m.selectedFolder().id, QStringLiteral("all"));
    m.selectFolder(QStringLiteral("channels"));
    chatFolderSettings().setShowFolders(false);
    EXPECT_EQ(m.selectedFolder().id, QStringLiteral("all"));
    // Hiding the folders does not bring the saved chat back: chat 2 is still left out because
    // showMine is off.
    EXPECT_EQ(visibleIds(), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(ChatListModelTest, StoredFoldersPerAccountAndFailuresGiveDefaults)
{
    const QString prefix = ChatFolderSettings::prefix();
    EXPECT_EQ(prefix, QStringLiteral("kestu.chatList.101."));
    // The stored folder list does not lead to usable entries, so the defaults are taken. Each
    // setting falls back by itself: showMine is still read as false, and showFolders, which was
    // not stored, is true.
    prefs().setString(prefix + QStringLiteral("folders"), QStringLiteral("[{\"id\":\"people\"}]"));
    prefs().setBool(prefix + QStringLiteral("showMine"), false);
    chatFolderSettings().load();
    EXPECT_EQ(chatFolderSettings().entries(), defaultChatFolders());
    EXPECT_FALSE(chatFolderSettings().showMine());
    EXPECT_TRUE(chatFolderSettings().showFolders());
    // The old key stands in until a selection is saved for this account.
    prefs().setString(QStringLiteral("kestu.chatList.folder"), QStringLiteral("groups"));
    EXPECT_EQ(loadFolder(), QStringLiteral("groups"));
    saveFolder(QStringLiteral("bots"));
    EXPECT_EQ(loadFolder(), QStringLiteral("bots"));
    // The selection is saved under a key ending in the account id, so another account does not see
    // it.
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.chatList.folder.101")), QStringLiteral("bots"));
}

}  // namespace
}  // namespace kestu::tests
