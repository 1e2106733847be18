/*
 * Checks how a chat controller builds its message list from the local cache, pages of history,
 * server pushes and windows opened around an older message. The fixture's server answers history
 * requests from onServer; while holdHistory is set, requests collect in held and the test answers
 * them with releaseHeld when and in whatever order it likes, which is how late and outdated
 * replies arise. Retry pauses run on a fake clock that the test moves itself. The cache, settings
 * and blocks outlive a controller, so tests that open several chats or change these put them back.
 */
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/settings.h"
#include "app/net/blocks.h"
#include "app/net/push.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class ChatControllerTest : public ChatFixture {};

// Sets nothing but the id, which is the attachment's and not the message's: in the voice queue
// test, message 1 is itemOf(10).
PlayingItem itemOf(std::uint64_t attachmentId)
{
    PlayingItem item;
    item.id = attachmentId;
    return item;
}

TEST_F(ChatControllerTest, OpensFromCacheAtOnceThenMergesTheNewestPage)
{
    std::vector<ChatMessage> cached;
    for (std::uint64_t id = 1; id <= 3; ++id)
        cached.push_back(chatMessage(id, kChat));
    chatCache().saveMessages(kChat, cached);
    // The cache has 1 to 3 and the server 2 to 6. They share 2 and 3, so the two can be joined
    // without a gap, and 1 stays although the page does not contain it.
    serverHolds(2, 6);
    // Has to be set before open(), which sends the request; otherwise the answer could arrive
    // before the cached state is checked.
    holdHistory = true;

    auto& chat = open();
    EXPECT_FALSE(chat.loading()) << "the cache shows before the server answers";
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1, 2, 3));

    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    releaseHeld(0, historyReply(held[0]));
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 6; }));
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1, 2, 3, 4, 5, 6)) << "the older cached message stays";
    EXPECT_FALSE(chat.loadFailed());
    ASSERT_TRUE(waitUntil([this] { return !markReads().empty(); }));
    // The mark names the newest id of the merged list, not the newest one in the cache.
    EXPECT_EQ(markReads().back().mark_read_request().up_to_message_id(), 6u);
    EXPECT_THAT(idsOf(chatCache().loadMessages(kChat)), ElementsAre(1, 2, 3, 4, 5, 6)) << "written at once";
}

TEST_F(ChatControllerTest, APageThatDoesNotOverlapReplacesTheListAndReopensPaging)
{
    std::vector<ChatMessage> cached{chatMessage(1, kChat), chatMessage(2, kChat)};
    chatCache().saveMessages(kChat, cached);
    // The cache ends at 2 and the page starts at 10. Nothing tells what lies between them, so
    // joining the two would hide a gap; the cached messages are dropped.
    serverHolds(10, 12);
    auto& chat = open();
    // Waiting for a filled list would not do, since the cache fills it at once. The first id tells
    // that the page has taken over.
    ASSERT_TRUE(waitUntil([&] { return !chat.messages().empty() && chat.messages().front().id() == 10; }));
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(10, 11, 12));
    // Must stay false although the page has just three messages, so that scrolling up can fetch
    // what lies before 10.
    EXPECT_FALSE(chat.reachedOldest());
}

TEST_F(ChatControllerTest, HistoryRetriesThreeTimes700msApartThenGivesUpKeepingTheCache)
{
    std::vector<ChatMessage> cached{chatMessage(1, kChat)};
    chatCache().saveMessages(kChat, cached);
    server.refuse(Envelope::kHistoryRequest, QStringLiteral("busy"));
    auto& chat = open();
    // One first request and three retries make four.
    for (int request = 1; request <= 4; ++request) {
        ASSERT_TRUE(waitUntil([&] { return int(server.received(Envelope::kHistoryRequest).size()) == request; }))
            << "request " << request;
        if (request < 4) {
            // The refusal has come back once the pause is on the clock.
            ASSERT_TRUE(waitUntil([this] {
                // nextDue is compared with the full pause in each round although the clock has
                // moved on, so it counts from now. Moving the clock before the pause has started
                // would waste the step, and the retry would come too late.
                const auto due = clock.nextDue();
                return due && *due == ChatController::kLoadRetryMs;
            }));
            // 699 ms must not be enough and one more must be; settle() gives a retry that came too
            // early the time to reach the server and be counted.
            clock.advance(699);
            FakeClock::settle();
            EXPECT_EQ(int(server.received(Envelope::kHistoryRequest).size()), request) << "not before 700 ms";
            clock.advance(1);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return chat.loadFailed(); }));
    EXPECT_FALSE(chat.loading());
    // Giving up leaves the cached message on screen next to the failure flag.
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1));
    // Far longer than the pause: a fifth request would show up here.
    clock.advance(5000);
    FakeClock::settle();
    EXPECT_EQ(server.received(Envelope::kHistoryRequest).size(), 4u);
}

TEST_F(ChatControllerTest, OlderPagesEndOnAShortOrEmptyPage)
{
    struct Case {
        std::uint64_t oldest;  // the server holds oldest..149
        bool endsAfterFirstOlderPage;
    };
    // 100 remain before the newest page: a full page; 49 remain: a short one.
    for (const Case c : {Case{1, false}, Case{52, true}}) {
        SCOPED_TRACE(c.oldest);
        controller.reset();
        // Otherwise the list stored in the first round would be shown and merged in the second.
        chatCache().saveMessages(kChat, {});
        serverHolds(c.oldest, 149);
        auto& chat = open();
        ASSERT_TRUE(loaded());
        ASSERT_EQ(chat.messages().size(), 50u);
        await(chat.loadOlder());
        EXPECT_EQ(chat.reachedOldest(), c.endsAfterFirstOlderPage);
        // The page reaches down to 50 or to the oldest message there is, whichever is higher: 50
        // in the first case, 52 in the second.
        EXPECT_EQ(chat.messages().front().id(), std::max<std::uint64_t>(c.oldest, 50));
        EXPECT_FALSE(chat.loadingOlder());
        EXPECT_THAT(idsOf(chat.messages()), ElementsAreArray(range(std::max<std::uint64_t>(c.oldest, 50), 149)));
    }
}

TEST_F(ChatControllerTest, AnEmptyOlderPageEndsPaging)
{
    // Exactly one full page. Its length cannot show that nothing comes before it, so one more
    // request is needed, and its empty answer ends paging.
    serverHolds(1, 50);
    auto& chat = open();
    ASSERT_TRUE(loaded());
    await(chat.loadOlder());
    EXPECT_TRUE(chat.reachedOldest());
    EXPECT_EQ(chat.messages().size(), 50u);
}

TEST_F(ChatControllerTest, APushWhileTheNewestPageTravelsIsKept)
{
    serverHolds(1, 5);
    holdHistory = true;
    auto& chat = open();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    // Built now and sent later, so it holds 1 to 5 and knows nothing of message 6.
    const Envelope staleReply = historyReply(held[0]);  // made before the push
    push(chatMessage(6, kChat));
    // The pushed message shows by itself while the page is still on its way.
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 1; }));
    releaseHeld(0, staleReply);
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 6; }));
    // 6 lies above the page's last id. Taken as the full truth, the page would remove it; it stays
    // because it came after the request.
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_THAT(idsOf(chatCache().loadMessages(kChat)), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST_F(ChatControllerTest, ASupersededLoadCannotOverwriteANewerOne)
{
    serverHolds(1, 5);
    holdHistory = true;
    auto& chat = open();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    // The answer to the first request is fixed here, with message 3 still in it and 6 still
    // missing.
    const Envelope older = historyReply(held[0]);
    onServer.push_back(chatMessage(6, kChat));
    // Index 2 is id 3, as the list starts at 1.
    onServer.erase(onServer.begin() + 2);  // 3 was deleted meanwhile
    notePushArrived(std::int64_t(kChat));  // a second load starts
    ASSERT_TRUE(waitUntil([this] { return held.size() == 2; }));
    // The second request is answered first, so the newer state is in place when the old answer
    // comes.
    releaseHeld(1, historyReply(held[1]));
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 5; }));
    releaseHeld(0, older);
    // An ignored reply leaves no trace in the list. The second read mark serves as the sign that
    // it has arrived, without which the check below might run too early.
    ASSERT_TRUE(waitUntil([this] { return markReads().size() >= 2; })) << "the late reply has arrived";
    // Had the old reply been applied, 3 would be back.
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1, 2, 4, 5, 6));
}

TEST_F(ChatControllerTest, AFailureOfASupersededLoadChangesNothing)
{
    serverHolds(1, 5);
    holdHistory = true;
    auto& chat = open();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    notePushArrived(std::int64_t(kChat));  // a second load starts
    ASSERT_TRUE(waitUntil([this] { return held.size() == 2; }));
    releaseHeld(1, historyReply(held[1]));
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 5; }));

    // The first load fails, and would fail on every retry too.
    server.refuse(Envelope::kHistoryRequest, QStringLiteral("busy"));
    Envelope busy;
    busy.mutable_error()->set_reason("busy");
    releaseHeld(0, busy);
    // Messages on one socket arrive in order, so once 6 is listed, the refusal has been handled as
    // well.
    push(chatMessage(6, kChat));  // comes after the refusal on the same socket
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 6; }));
    // Four steps cover the three pauses a load may take before it gives up. The result of the wait
    // is left unused: it only gives a wrong failure up to 200 ms to appear.
    for (int round = 0; round < 4; ++round) {
        FakeClock::settle();
        clock.advance(ChatController::kLoadRetryMs);
        waitUntil([&] { return chat.loadFailed(); }, 200);
    }
    EXPECT_FALSE(chat.loadFailed());
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1, 2, 3, 4, 5, 6));
    // The two loads the test started; a retry of the superseded one would be the third.
    EXPECT_EQ(server.received(Envelope::kHistoryRequest).size(), 2u) << "no retry for old news";
}

// A push that changes message `id`, and how the changed message reads.
struct PushKind {
    const char* name;
    std::function<Envelope(std::uint64_t chat, std::uint64_t id)> push;
    // Whether `message` (none: not listed) shows the pushed change.
    std::function<bool(const ChatMessage* message)> shows;
};

// The order matters: another test takes entry 1 as the edit, so new kinds belong at the end. Each
// check looks for the very values its own push sets, so the two lambdas of an entry must be
// changed together.
std::vector<PushKind> pushKinds()
{
    return {
        {"deletion",
         [](std::uint64_t chat, std::uint64_t id) {
             Envelope e;
             e.mutable_message_deleted()->set_chat_id(chat);
             e.mutable_message_deleted()->set_message_id(id);
             return e;
         },
         [](const ChatMessage* m) { return m == nullptr; }},
        {"edit",
         [](std::uint64_t chat, std::uint64_t id) {
             Envelope e;
             e.mutable_message_edited()->set_chat_id(chat);
             e.mutable_message_edited()->set_message_id(id);
             e.mutable_message_edited()->set_text("edited");
             e.mutable_message_edited()->set_edited_at(1234);
             return e;
         },
         [](const ChatMessage* m) { return m && m->text() == "edited" && m->edited_at() == 1234; }},
        {"reactions",
         [](std::uint64_t chat, std::uint64_t id) {
             Envelope e;
             e.mutable_reactions_update()->set_chat_id(chat);
             e.mutable_reactions_update()->set_message_id(id);
             auto* r = e.mutable_reactions_update()->add_reactions();
             r->set_emoji("🔥");
             r->set_count(2);
             return e;
         },
         [](const ChatMessage* m) { return m && m->reactions_size() == 1 && m->reactions(0).count() == 2; }},
        {"poll",
         [](std::uint64_t chat, std::uint64_t id) {
             Envelope e;
             e.mutable_poll_update()->set_chat_id(chat);
             e.mutable_poll_update()->set_message_id(id);
             e.mutable_poll_update()->mutable_poll()->set_voters(7);
             return e;
         },
         [](const ChatMessage* m) { return m && m->has_poll() && m->poll().voters() == 7; }},
        {"preview",
         [](std::uint64_t chat, std::uint64_t id) {
             Envelope e;
             e.mutable_link_preview_ready()->set_chat_id(chat);
             e.mutable_link_preview_ready()->set_message_id(id);
             e.mutable_link_preview_ready()->mutable_preview()->set_url("https://example.org/a");
             return e;
         },
         [](const ChatMessage* m) { return m && m->link_preview().url() == "https://example.org/a"; }},
    };
}

// Returns null when the id is not listed. The pointer leads into the given vector, so with a
// temporary, such as a list fresh from the cache, it may be used only within the same expression.
const ChatMessage* find(const std::vector<ChatMessage>& list, std::uint64_t id)
{
    const auto it = std::find_if(list.begin(), list.end(), [id](const ChatMessage& m) { return m.id() == id; });
    return it == list.end() ? nullptr : &*it;
}

// Each kind of page is asked for, the server answers from its state before
// the push, the push arrives, then the page: the push must win.
TEST_F(ChatControllerTest, APageAskedForBeforeAPushDoesNotUndoIt)
{
    for (const auto& kind : pushKinds()) {
        SCOPED_TRACE(kind.name);
        // The newest page, also as it is written to the cache.
        {
            // The old controller goes before the cache is emptied, so nothing it stores can reach
            // this round. held is cleared so that index 0 is this round's request.
            controller.reset();
            chatCache().saveMessages(kChat, {});
            held.clear();
            serverHolds(1, 5);
            holdHistory = true;
            auto& chat = open();
            ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
            const Envelope stale = historyReply(held[0]);
            // Message 3 is not listed yet, since the cache is empty and the page is held. The
            // change has nothing to act on and must be remembered until the page arrives.
            server.push(kind.push(kChat, 3));
            FakeClock::settle();
            releaseHeld(0, stale);
            ASSERT_TRUE(loaded());
            // A deletion leaves four of the five messages, the other kinds leave five.
            ASSERT_TRUE(waitUntil([&] { return chat.messages().size() >= 4; }));
            EXPECT_TRUE(kind.shows(find(chat.messages(), 3))) << "newest page";
            // Checked apart from the list, because a stale page written to the cache would bring
            // the old state back at the next opening.
            EXPECT_TRUE(kind.shows(find(chatCache().loadMessages(kChat), 3))) << "cache";
        }
        // An older page, also one bringing back a message that was not listed.
        {
            controller.reset();
            chatCache().saveMessages(kChat, {});
            held.clear();
            holdHistory = false;
            // Of sixty messages the newest page takes 11 to 60, so the older page is 1 to 10 and
            // message 5 is unknown when its push comes.
            serverHolds(1, 60);
            auto& chat = open();
            ASSERT_TRUE(loaded());
            ASSERT_EQ(chat.messages().front().id(), 11u);
            holdHistory = true;
            // The load has to stay open while the push is sent, so its result is kept as a future
            // and awaited only after the reply is released.
            auto older = futureOf(chat.loadOlder());
            ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
            const Envelope stale = historyReply(held[0]);
            server.push(kind.push(kChat, 5));
            FakeClock::settle();
            releaseHeld(0, stale);
            ASSERT_TRUE(settles(older));
            // Shows that the older page really landed; without it, the deletion check would also
            // pass on a page that never came.
            ASSERT_EQ(chat.messages().front().id(), 1u);
            EXPECT_TRUE(kind.shows(find(chat.messages(), 5))) << "older page";
        }
        // A history window, and a side page of it.
        {
            controller.reset();
            chatCache().saveMessages(kChat, {});
            held.clear();
            holdHistory = false;
            // The newest page is 151 to 200, so neither 110 nor 60 is in the live list and the
            // push can show only in the window.
            serverHolds(1, 200);
            auto& chat = open();
            ASSERT_TRUE(loaded());
            holdHistory = true;
            auto opening = futureOf(chat.openHistoryWindow(100));
            ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
            Envelope stale = historyReply(held[0]);
            server.push(kind.push(kChat, 110));
            FakeClock::settle();
            releaseHeld(0, stale);
            ASSERT_TRUE(settles(opening));
            ASSERT_TRUE(opening.result());
            EXPECT_TRUE(kind.shows(find(*chat.historyWindow(), 110))) << "window";

            // false asks for the older side, which brings 60 into the window. The request is the
            // second one held, hence index 1.
            auto side = futureOf(chat.loadHistorySide(false));
            ASSERT_TRUE(waitUntil([this] { return held.size() == 2; }));
            stale = historyReply(held[1]);
            server.push(kind.push(kChat, 60));
            FakeClock::settle();
            releaseHeld(1, stale);
            ASSERT_TRUE(settles(side));
            ASSERT_TRUE(side.result());
            EXPECT_TRUE(kind.shows(find(*chat.historyWindow(), 60))) << "window side";
        }
    }
}

// Pushes that arrived before a page was asked for are in the page already:
// only what came while it travelled is laid over it.
TEST_F(ChatControllerTest, OnlyPushesThatCameWhileThePageTravelledAreLaidOverIt)
{
    serverHolds(1, 5);
    holdHistory = true;
    auto& chat = open();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    // Entry 1 is the edit.
    Envelope edit = pushKinds()[1].push(kChat, 2);
    server.push(edit);  // while the first page travels
    FakeClock::settle();
    // The server's own state gets the same edit before the reply is built, so page and push agree
    // here; the two differ only in the second load.
    onServer[1].set_text("edited");
    onServer[1].set_edited_at(1234);
    releaseHeld(0, historyReply(held[0]));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(find(chat.messages(), 2)->text(), "edited");

    // Later the server edits it again; a load asked for after the first edit
    // carries the second one and must keep it.
    onServer[1].set_text("edited twice");
    notePushArrived(std::int64_t(kChat));
    ASSERT_TRUE(waitUntil([this] { return held.size() == 2; }));
    releaseHeld(1, historyReply(held[1]));
    // If the first edit were still laid over pages, this one would read "edited" again and the
    // wait would run out.
    EXPECT_TRUE(waitUntil([&] { return find(chat.messages(), 2)->text() == "edited twice"; }));
}

TEST_F(ChatControllerTest, MergeKeepsInFlightPushesAndOlderPages)
{
    // The page starts at 3. Messages before that, 1 and 2, are kept because the page says nothing
    // about them; from 3 on the page decides, so 5 and 6 come in and 4 goes.
    std::vector<ChatMessage> current;
    for (std::uint64_t id : {1, 2, 3, 4, 9})
        current.push_back(chatMessage(id, kChat));
    std::vector<ChatMessage> page;
    for (std::uint64_t id : {3, 5, 6})
        page.push_back(chatMessage(id, kChat));
    const auto plain = mergeNewestPage(current, page);
    ASSERT_TRUE(plain);
    EXPECT_THAT(idsOf(*plain), ElementsAre(1, 2, 3, 5, 6)) << "4 is gone from the server, 9 was not pushed";
    // The third argument names ids pushed while the page travelled. 9 is above the page and stays
    // only because it is named there.
    const auto kept = mergeNewestPage(current, page, {9});
    ASSERT_TRUE(kept);
    EXPECT_THAT(idsOf(*kept), ElementsAre(1, 2, 3, 5, 6, 9));
    // With either side empty there is nothing to join, so the result is empty as well; the same
    // goes for a list that ends at 1 when the page starts at 3.
    EXPECT_FALSE(mergeNewestPage({}, page));
    EXPECT_FALSE(mergeNewestPage(current, {}));
    std::vector<ChatMessage> below{chatMessage(1, kChat)};
    EXPECT_FALSE(mergeNewestPage(below, page)) << "no overlap";
}

TEST_F(ChatControllerTest, PushesChangeTheListsAsTheServerSays)
{
    serverHolds(1, 3);
    auto& chat = open();
    ASSERT_TRUE(loaded());
    const auto before = chat.messages()[0];

    // A push may repeat a message the list already has, which must not add a second one.
    push(chatMessage(3, kChat));  // already listed
    auto reply = chatMessage(4, kChat);
    // A new reply also changes the message it answers: the count of message 1 goes from none to
    // one.
    reply.set_reply_to(1);
    push(reply);
    push(chatMessage(99, kChat + 1));  // another chat
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 4; }));
    // The list already has its four messages. settle() gives a wrongly added fifth, the repeated
    // one or the one from the other chat, time to appear.
    FakeClock::settle();
    EXPECT_THAT(idsOf(chat.messages()), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(chat.messages()[0].reply_count(), 1u);
    EXPECT_EQ(before.reply_count(), 0u) << "replaced by a copy, not changed in place";

    Envelope edit;
    edit.mutable_message_edited()->set_chat_id(kChat);
    edit.mutable_message_edited()->set_message_id(2);
    edit.mutable_message_edited()->set_text("new");
    edit.mutable_message_edited()->set_edited_at(77);
    server.push(edit);
    Envelope reactions;
    reactions.mutable_reactions_update()->set_chat_id(kChat);
    reactions.mutable_reactions_update()->set_message_id(3);
    reactions.mutable_reactions_update()->add_reactions()->set_emoji("🔥");
    server.push(reactions);
    // The edit was pushed before the reactions on the same socket, so waiting for the reactions
    // covers both.
    ASSERT_TRUE(waitUntil([&] { return chat.messages()[2].reactions_size() == 1; }));
    EXPECT_EQ(chat.messages()[1].text(), "new");
    EXPECT_EQ(chat.messages()[1].edited_at(), 77);

    Envelope deleted;
    deleted.mutable_message_deleted()->set_chat_id(kChat);
    deleted.mutable_message_deleted()->set_message_id(2);
    server.push(deleted);
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 3; }));
    EXPECT_THAT(idsOf(chatCache().loadMessages(kChat)), ElementsAre(1, 3, 4)) << "a deletion is stored at once";
}

// A reply deleted for everyone takes its count off the message it answered,
// also in what is stored for the next opening; never below none.
TEST_F(ChatControllerTest, ADeletedReplyTakesItsCountOffTheParent)
{
    serverHolds(1, 2);
    auto& chat = open();
    ASSERT_TRUE(loaded());
    // Both answer message 1, which brings its count to two and leaves one to remove after the
    // first deletion.
    for (std::uint64_t id : {5, 6}) {
        auto reply = chatMessage(id, kChat);
        reply.set_reply_to(1);
        push(reply);
    }
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 4; }));
    ASSERT_EQ(chat.messages()[0].reply_count(), 2u);
    const auto drop = [this](std::uint64_t id) {
        Envelope deleted;
        deleted.mutable_message_deleted()->set_chat_id(kChat);
        deleted.mutable_message_deleted()->set_message_id(id);
        server.push(deleted);
    };
    drop(5);
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 3; }));
    // The count of message 1 runs 2, 1, 1, 0: down with reply 5, unchanged with message 2, down
    // with reply 6.
    EXPECT_EQ(chat.messages()[0].reply_count(), 1u);
    drop(2);  // not a reply: no count moves
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 2; }));
    EXPECT_EQ(chat.messages()[0].reply_count(), 1u);
    drop(6);
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 1; }));
    EXPECT_EQ(chat.messages()[0].reply_count(), 0u);
    // The parent is read back from the cache, since a count corrected only on screen would return
    // at the next opening.
    const auto stored = chatCache().loadMessages(kChat);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].reply_count(), 0u) << "the next opening shows no chip either";
}

TEST_F(ChatControllerTest, ReadReceiptsOnlyRaiseThePeersMark)
{
    // The user's own mark is the higher one, so taking the highest of all members for the peer's
    // mark would give 8 and not 5.
    MemberRead mine;
    mine.set_user_id(anna.id());
    mine.set_last_read_message_id(8);
    MemberRead theirs;
    theirs.set_user_id(boris.id());
    theirs.set_last_read_message_id(5);
    ChatControllerOptions options;
    options.reads = {mine, theirs};
    auto& chat = open(options);
    EXPECT_EQ(chat.peerReadUpTo(), 5);
    EXPECT_EQ(chat.myReadUpTo(), 8u);

    const auto receipt = [this](std::uint64_t reader, std::uint64_t upTo) {
        Envelope envelope;
        envelope.mutable_read_receipt()->set_chat_id(kChat);
        envelope.mutable_read_receipt()->set_reader_id(reader);
        envelope.mutable_read_receipt()->set_up_to_message_id(upTo);
        server.push(envelope);
    };
    // The three receipts arrive in this order, so once the mark is 12 the first two have been
    // handled. Counting the user's own would have made it 20, and it could never come down to 12.
    receipt(anna.id(), 20);   // my own
    receipt(clara.id(), 4);   // below the mark
    receipt(clara.id(), 12);  // raises it
    ASSERT_TRUE(waitUntil([&] { return chat.peerReadUpTo() == 12; }));
    // The mark includes its own id: 12 is read, 13 is not.
    EXPECT_TRUE(chat.isRead(chatMessage(12, kChat)));
    EXPECT_FALSE(chat.isRead(chatMessage(13, kChat)));
}

TEST_F(ChatControllerTest, ReadMarksAreSentOnlyWhenTheNewestMessageIsSeen)
{
    serverHolds(1, 3);
    // In a channel the messages start out hidden, so loading them does not count as reading until
    // they are made visible.
    auto& chat = open({}, "channel");
    ASSERT_TRUE(loaded());
    FakeClock::settle();
    EXPECT_TRUE(markReads().empty()) << "a channel whose messages are hidden";
    chat.setChannelMessagesVisible(true);
    ASSERT_TRUE(waitUntil([this] { return markReads().size() == 1; }));

    // In the background a new message enters the list without a read mark.
    session().api().noteForeground(false);
    push(chatMessage(4, kChat));
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 4; }));
    session().api().noteForeground(true);

    // The window shows messages around 2, so 5 goes into the live list unseen. windowHasNewer
    // tells the user that something newer waits outside the window.
    await(chat.openHistoryWindow(2));
    push(chatMessage(5, kChat));
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 5; }));
    EXPECT_TRUE(chat.windowHasNewer());
    FakeClock::settle();
    // Proves that nothing happens, so it waits 300 ms for a second mark and expects not to see
    // one.
    EXPECT_FALSE(waitUntil([this] { return markReads().size() > 1; }, 300))
        << "neither in the background nor with a window open";
}

TEST_F(ChatControllerTest, ASpaceRoomMarksReadOnlyWhenItsBottomShowsANewId)
{
    serverHolds(1, 3);
    // The third argument opens the chat as a room of space 77. There a loaded list is not enough
    // for a read mark: the bottom has to be on screen.
    auto& room = open({}, "group", 77);
    ASSERT_TRUE(loaded());
    FakeClock::settle();
    EXPECT_TRUE(markReads().empty());
    room.setRoomBottomVisible(true);
    // The view may report the same state again; the newest id is still 3, so no second mark
    // follows.
    room.setRoomBottomVisible(true);
    ASSERT_TRUE(waitUntil([this] { return !markReads().empty(); }));
    EXPECT_FALSE(waitUntil([this] { return markReads().size() > 1; }, 300)) << "the same newest id is not marked twice";
}

TEST_F(ChatControllerTest, HistoryWindowSidesFollowTheCountsAroundTheTarget)
{
    serverHolds(1, 200);
    auto& chat = open();
    ASSERT_TRUE(loaded());
    struct Case {
        int newer;
        int older;
        bool hasNewer;
        bool hasOlder;
    };
    // The server's answer around message 100 has room for 25 newer and 24 older messages. One
    // fewer on a side means that side has ended, while a full side means there may be more. The
    // window starts at 77 in the first case and at 76 in the second.
    for (const Case c : {Case{24, 23, false, false}, Case{25, 24, true, true}}) {
        aroundNewer = c.newer;
        aroundOlder = c.older;
        ASSERT_TRUE(await(chat.openHistoryWindow(100)));
        EXPECT_EQ(chat.windowHasNewer(), c.hasNewer) << c.newer;
        EXPECT_EQ(chat.windowHasOlder(), c.hasOlder) << c.older;
        EXPECT_EQ(chat.historyWindow()->front().id(), 100u - std::uint64_t(c.older));
    }
    EXPECT_TRUE(await(chat.loadHistorySide(true)));
    // The window ended at 125, and a full page of fifty brings it to 175. Messages go on to 200,
    // so there is still more to load.
    EXPECT_EQ(chat.historyWindow()->back().id(), 175u);
    EXPECT_TRUE(chat.windowHasNewer()) << "a full page";
    EXPECT_TRUE(chat.visiblePending().empty());
    // 80 is inside the window, 76 to 175, but not in the live list, which starts at 151. It is
    // therefore found now and no longer once the window is closed.
    EXPECT_EQ(chat.messageById(80)->id(), 80u) << "lookups use the window";
    chat.closeHistoryWindow();
    EXPECT_FALSE(chat.historyWindow());
    EXPECT_FALSE(chat.messageById(80)) << "back to the live list";
}

TEST_F(ChatControllerTest, AWindowClosedBeforeItsReplyIsDropped)
{
    serverHolds(1, 100);
    auto& chat = open();
    ASSERT_TRUE(loaded());
    // Set only after the first load, so that it holds back the window's request alone.
    holdHistory = true;
    auto opening = chat.openHistoryWindow(40);
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    // The user has left before the answer came. Applying it would open the window again, so the
    // call reports false and drops the page.
    chat.closeHistoryWindow();
    releaseHeld(0, historyReply(held[0]));
    EXPECT_FALSE(await(std::move(opening)));
    EXPECT_FALSE(chat.historyWindow());
}

TEST_F(ChatControllerTest, DisposeKeepsTheDraftAndIgnoresLateReplies)
{
    serverHolds(1, 3);
    holdHistory = true;
    auto& chat = open();
    ASSERT_TRUE(waitUntil([this] { return held.size() == 1; }));
    chat.input().setText(QStringLiteral("half a thought"));
    int changes = 0;
    // Connected after the text is set, so the count covers only what happens from here on.
    QObject::connect(&chat, &ChangeNotifier::changed, [&] { ++changes; });
    // The controller is disposed but not yet destroyed, so it can still be read when the late
    // reply comes; it must neither take the page nor report a change.
    chat.dispose();
    releaseHeld(0, historyReply(held[0]));
    FakeClock::settle();
    EXPECT_FALSE(waitUntil([&] { return !chat.messages().empty(); }, 300));
    EXPECT_EQ(changes, 0);
    controller.reset();
    holdHistory = false;
    // A new controller for the same chat finds the text, so the draft was stored outside the old
    // one.
    EXPECT_EQ(open().input().text(), QStringLiteral("half a thought"));
}

TEST_F(ChatControllerTest, TheNextVoiceMessageIsAnotherMembersLaterOne)
{
    // The attachment id is ten times the message id, so the two cannot be mixed up unnoticed.
    const auto withAttachment = [](std::uint64_t id, std::uint64_t sender, const std::string& name,
                                   const std::string& mime, const std::string& title = {}) {
        auto m = chatMessage(id, kChat, sender);
        m.set_attachment_id(id * 10);
        m.mutable_attachment()->set_id(id * 10);
        m.mutable_attachment()->set_filename(name);
        m.mutable_attachment()->set_mime_type(mime);
        m.mutable_attachment()->set_title(title);
        return m;
    };
    onServer = {
        withAttachment(1, 202, "voice_1.m4a", "audio/mp4"), withAttachment(2, 303, "song.mp3", "audio/mpeg", "Song"),
        withAttachment(3, 101, "voice_3.m4a", "audio/mp4"),  // mine
        withAttachment(4, 303, "report.pdf", "application/pdf"), withAttachment(5, 303, "voice_5.m4a", "audio/mp4")};
    auto& chat = open();
    ASSERT_TRUE(loaded());
    // From message 1 the search passes over 2, a titled song, 3, the user's own recording, and 4,
    // a document, and stops at 5, whose attachment is 50.
    const auto next = nowPlaying().nextAfter(itemOf(10));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, 50u);
    EXPECT_EQ(next->title, QStringLiteral("voice_5.m4a"));
    // Starting from the song gives nothing, although recording 5 comes later: the queue runs from
    // one recording to the next.
    EXPECT_FALSE(chat.nextRecordedAfter(itemOf(20))) << "a music track";
    EXPECT_FALSE(chat.nextRecordedAfter(itemOf(50))) << "nothing after the last";
    appSettings().setVoiceQueue(false);
    EXPECT_FALSE(chat.nextRecordedAfter(itemOf(10)));
    // The settings are shared between tests, so the queue is switched on again.
    appSettings().setVoiceQueue(true);
    controller.reset();
    // The controller hooks itself into the shared player. If the hook stayed after the controller
    // is gone, the player would call into a dead object.
    EXPECT_FALSE(nowPlaying().nextItemOwner()) << "the hook leaves with its controller";
}

TEST_F(ChatControllerTest, GettersFollowTheRoleAndTheChatKind)
{
    ChatControllerOptions options;
    options.myRole = QStringLiteral("reader");
    // A reader in a direct chat is a member, yet may neither write nor moderate.
    auto& chat = open(options, "direct");
    EXPECT_TRUE(chat.isMember());
    EXPECT_FALSE(chat.canPost());
    EXPECT_FALSE(chat.canModerate());
    EXPECT_EQ(chat.title(), QStringLiteral("@boris")) << "the first member who is not me";
    EXPECT_FALSE(chat.blockedPeer());
    // The title names boris, but a block on clara counts as well: members other than the user are
    // checked, not just the one in the title.
    rememberBlock(clara.id(), true);
    ASSERT_TRUE(chat.blockedPeer());
    EXPECT_EQ(chat.blockedPeer()->id(), clara.id());
    clearBlocks();
    EXPECT_EQ(chat.nameFor(chatMessage(1, kChat, anna.id())), QStringLiteral("Anna"));
    // 999 belongs to no known user, so there is no name, and the avatar id is 0.
    EXPECT_EQ(chat.nameFor(chatMessage(1, kChat, 999)), std::nullopt);
    EXPECT_EQ(chat.avatarFor(chatMessage(1, kChat, 999)), 0u);
}

TEST_F(ChatControllerTest, RoleColoursTakeTheBestRankedColouredRole)
{
    // Registered before the room is opened, because opening it sends the request for the roles.
    server.on(Envelope::kRolesRequest, [](const Envelope&) {
        Envelope reply;
        auto* roles = reply.mutable_roles_response();
        roles->set_chat_id(77);
        const auto role = [&](std::uint64_t id, int position, std::uint32_t color) {
            auto* r = roles->add_roles();
            r->set_id(id);
            r->set_position(position);
            r->set_color(color);
        };
        // A lower position ranks higher. User 202 holds roles 1 and 2 and gets the colour of role
        // 2, which is at position 1. Role 3 ranks above both but has colour 0, which stands for
        // none.
        role(1, 2, 0xFF0000FF);
        role(2, 1, 0xFF00FF00);
        role(3, 0, 0);  // no colour
        const auto grant = [&](std::uint64_t user, std::uint64_t roleId) {
            auto* g = roles->add_grants();
            g->set_user_id(user);
            g->set_role_id(roleId);
        };
        grant(202, 1);
        grant(202, 2);
        grant(303, 3);
        return std::optional<Envelope>(reply);
    });
    auto& room = open({}, "group", 77);
    // The roles arrive after the opening, so the first colour has to be awaited.
    ASSERT_TRUE(waitUntil([&] { return room.roleColorFor(chatMessage(1, kChat, 202)).has_value(); }));
    EXPECT_EQ(*room.roleColorFor(chatMessage(1, kChat, 202)), 0xFF00FF00u);
    // All grants came in the same answer, so a missing colour here is not merely late: the only
    // role of 303 has none.
    EXPECT_FALSE(room.roleColorFor(chatMessage(1, kChat, 303)));
}

}  // namespace
}  // namespace kestu::tests
