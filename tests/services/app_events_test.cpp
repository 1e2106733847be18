/*
 * Raises app-wide requests through free functions and checks what their listeners receive, and
 * when. A raise only queues the delivery, so a test raises, lets FakeClock::settle() run the
 * queue, then compares what its listeners recorded. Post, invite and handle links raised while
 * nobody listens are parked until replayPendingLinks() hands them out; chat requests and notices
 * are lost. The streams and notifiers are shared by the whole process, so what one test leaves in
 * them reaches the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/core/app_events.h"
#include "kestu_post.pb.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

using tests::FakeClock;

// The bus lives for the process: every test starts with no parked link.
class AppEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        replayPendingLinks();  // nobody listens: whatever was parked is dropped
        // Lets queued deliveries run out now, before the test adds its own listeners.
        FakeClock::settle();
    }
};

TEST_F(AppEventsTest, ParkedPostLinkReachesTheFirstListenerOnceAndOnlyTheLatest)
{
    requestOpenPostLink(11);
    requestOpenPostLink(22);  // replaces the first

    std::vector<std::int64_t> got;
    auto subscription = openPostLinkRequests().listen([&](const std::int64_t& id) { got.push_back(id); });
    // Delivery is queued in any case, so without this turn the empty vector would prove nothing.
    FakeClock::settle();
    EXPECT_TRUE(got.empty());  // nothing is replayed before the shell asks

    replayPendingLinks();
    EXPECT_TRUE(got.empty());  // delivery is never inside the raising call
    FakeClock::settle();
    EXPECT_EQ(got, std::vector<std::int64_t>{22});

    // The first replay emptied the slot. A link still parked would make this {22, 22}.
    replayPendingLinks();
    FakeClock::settle();
    EXPECT_EQ(got, std::vector<std::int64_t>{22});
}

TEST_F(AppEventsTest, ParkedLinksOfEachKindReplayHandleInviteThenPost)
{
    // Raised as post, invite, handle, the reverse of the expected result, so the order can only
    // come from the replay.
    requestOpenPostLink(5);
    requestOpenInvite(QStringLiteral("0123456789abcdef012345"));
    requestOpenHandle(QStringLiteral("anna"));

    // One log for three streams, since separate vectors could not show the order between kinds.
    std::vector<QString> order;
    auto handles =
        openHandleRequests().listen([&](const QString& h) { order.push_back(QStringLiteral("handle ") + h); });
    auto invites =
        openInviteRequests().listen([&](const QString& t) { order.push_back(QStringLiteral("invite ") + t); });
    auto posts = openPostLinkRequests().listen(
        [&](const std::int64_t& id) { order.push_back(QStringLiteral("post ") + QString::number(id)); });
    replayPendingLinks();
    FakeClock::settle();
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("handle anna"),
                                           QStringLiteral("invite 0123456789abcdef012345"), QStringLiteral("post 5")}));
}

TEST_F(AppEventsTest, LinksGoStraightToAListenerAndAreNotParked)
{
    std::vector<QString> got;
    {
        auto handles = openHandleRequests().listen([&](const QString& h) { got.push_back(h); });
        requestOpenHandle(QStringLiteral("live"));
        FakeClock::settle();
    }
    // A shell that starts later gets nothing of it.
    auto later = openHandleRequests().listen([&](const QString& h) { got.push_back(QStringLiteral("again ") + h); });
    // Had the raise parked the link as well as delivering it, this replay would add "again live".
    replayPendingLinks();
    FakeClock::settle();
    EXPECT_EQ(got, std::vector<QString>{QStringLiteral("live")});
}

TEST_F(AppEventsTest, OtherRequestsRaisedWhileNobodyListensAreLost)
{
    requestOpenChatById(7);
    showNotice(QStringLiteral("lost"));
    std::vector<std::int64_t> chats;
    int notices = 0;
    auto chatSub = openChatByIdRequests().listen([&](const std::int64_t& id) { chats.push_back(id); });
    auto noticeSub = noticeRequests().listen([&](const QString&) { ++notices; });
    // The replay covers parked links only, so neither chat 7 nor the notice comes back.
    replayPendingLinks();
    FakeClock::settle();
    EXPECT_TRUE(chats.empty());
    EXPECT_EQ(notices, 0);

    // The same subscription does receive 8, so the empty result above was not due to a dead
    // listener.
    requestOpenChatById(8);
    FakeClock::settle();
    EXPECT_EQ(chats, std::vector<std::int64_t>{8});
}

TEST_F(AppEventsTest, ARaiseInsideAListenerIsDeliveredAfterTheEventBeingHandled)
{
    std::vector<QString> log;
    // A nested delivery would log begin first, begin second, end second, end first.
    auto subscription = noticeRequests().listen([&](const QString& text) {
        log.push_back(QStringLiteral("begin ") + text);
        if (text == QStringLiteral("first"))
            showNotice(QStringLiteral("second"));
        log.push_back(QStringLiteral("end ") + text);
    });
    showNotice(QStringLiteral("first"));
    // One settle is enough: it also delivers what a listener raised while it ran.
    FakeClock::settle();
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("begin first"), QStringLiteral("end first"),
                                         QStringLiteral("begin second"), QStringLiteral("end second")}));
}

TEST_F(AppEventsTest, HomePagesReachEveryListenerAndTheChatListOnlyForChats)
{
    std::vector<HomeScreen> first;
    std::vector<HomeScreen> second;
    int chatListShown = 0;
    auto a = homeScreenShownRequests().listen([&](const HomeScreen& s) { first.push_back(s); });
    auto b = homeScreenShownRequests().listen([&](const HomeScreen& s) { second.push_back(s); });
    auto c = chatListShownRequests().listen([&](const Event&) { ++chatListShown; });
    notifyHomeScreenShown(HomeScreen::profile);
    notifyHomeScreenShown(HomeScreen::chats);
    notifyHomeScreenShown(HomeScreen::feed);
    FakeClock::settle();
    const std::vector<HomeScreen> expected{HomeScreen::profile, HomeScreen::chats, HomeScreen::feed};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    // Three pages were shown, but only HomeScreen::chats also raises the chat list event: 1, not
    // 3.
    EXPECT_EQ(chatListShown, 1);
}

TEST_F(AppEventsTest, RequestsCarryTheirWholeRecord)
{
    std::vector<PostRequest> posts;
    std::vector<EntityRequest> entities;
    std::vector<MessageJump> jumps;
    auto p = openPostRequests().listen([&](const PostRequest& r) { posts.push_back(r); });
    auto e = openEntityRequests().listen([&](const EntityRequest& r) { entities.push_back(r); });
    auto j = jumpToMessageRequests().listen([&](const MessageJump& r) { jumps.push_back(r); });
    Post post;
    post.set_id(42);
    requestOpenPost(post);
    // The values differ so that a swap of focusComment and focusReview would show. Left out, as in
    // the call before, both are 0.
    requestOpenPost(post, 3, 4);
    requestOpenEntity(QStringLiteral("shop"), 9);
    requestJumpToMessage(1, 2);
    FakeClock::settle();

    // Stops the test on a wrong size, because the lines below index into the vector.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].post->id(), 42u);
    EXPECT_EQ(posts[0].focusComment, 0);
    EXPECT_EQ(posts[0].focusReview, 0);
    EXPECT_EQ(posts[1].focusComment, 3);
    EXPECT_EQ(posts[1].focusReview, 4);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_EQ(entities[0].kind, QStringLiteral("shop"));
    EXPECT_EQ(entities[0].id, 9);
    EXPECT_EQ(jumps, std::vector<MessageJump>{(MessageJump{1, 2})});
}

TEST_F(AppEventsTest, NotifiersTellOnlyOfRealChanges)
{
    // Sets a known start before counting, as the notifier is shared and may hold another value.
    onboardingDue().setValue(false);
    int changes = 0;
    auto connection = QObject::connect(&onboardingDue(), &ChangeNotifier::changed, [&] { ++changes; });
    onboardingDue().setValue(false);
    EXPECT_EQ(changes, 0);
    onboardingDue().setValue(true);
    onboardingDue().setValue(true);
    EXPECT_EQ(changes, 1);
    onboardingDue().setValue(false);
    // The notifier outlives this test and the lambda refers to a local, so the connection must go
    // before the test returns.
    QObject::disconnect(connection);

    int menuChanges = 0;
    connection = QObject::connect(&pageMenu(), &ChangeNotifier::changed, [&] { ++menuChanges; });
    // Functions cannot be compared, so sameness goes by the pointer: setting the action counts
    // one, setting it again none, nullptr one, 2 in all.
    auto action = std::make_shared<const std::function<void()>>([] {});
    pageMenu().setValue(action);
    pageMenu().setValue(action);
    pageMenu().setValue(nullptr);
    EXPECT_EQ(menuChanges, 2);
    QObject::disconnect(connection);
}

}  // namespace
}  // namespace kestu
