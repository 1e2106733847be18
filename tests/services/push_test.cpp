/*
 * Checks how a request to open a chat finds its way to a shell, and which push messages ask for a
 * chat to be refreshed. A request goes straight to the listening shell, waits for the next one,
 * causes an account switch first, or is dropped, depending on who is signed in and which account
 * it names. Requests are kept outside the session, so the fixture resets them around each test.
 * Delivery is asynchronous, which is why tests wait or settle before they look.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/core/background_service.h"
#include "app/net/push.h"
#include "tests/support/session_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::FakeClock;
using tests::waitUntil;

// A shell's subscription: the chat ids it was asked to open.
struct Shell {
    std::vector<std::int64_t> opened;
    // The callback holds this, so a Shell must stay where it was built. Being declared after the
    // list, the subscription starts when the list exists and is destroyed before it.
    Subscription listening = pushOpenChatRequests().listen([this](std::int64_t id) { opened.push_back(id); });
};

class PushHandlingTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A request parked by one test would otherwise be delivered to the first shell of another.
        resetPushForTests();
    }
    void TearDown() override
    {
        resetPushForTests();
        SessionFixture::TearDown();
    }
};

TEST_F(PushHandlingTest, ARequestForTheOpenAccountReachesTheListeningShell)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    Shell shell;
    // Account 0 names no account and goes to the open one; 101 is anna herself, so neither request
    // needs a switch.
    requestOpenChat(7, 0);
    requestOpenChat(8, 101);
    ASSERT_TRUE(waitUntil([&] { return shell.opened.size() == 2; }));
    EXPECT_EQ(shell.opened, (std::vector<std::int64_t>{7, 8}));
}

TEST_F(PushHandlingTest, ARequestWhileSignedOutIsParkedForTheNextShell)
{
    requestOpenChat(7, 101);
    FakeClock::settle();
    signIn({{anna, QStringLiteral("tok-anna")}});
    Shell shell;
    ASSERT_TRUE(waitUntil([&] { return !shell.opened.empty(); }));
    EXPECT_EQ(shell.opened, std::vector<std::int64_t>{7});

    // Delivered once: a later shell gets nothing.
    shell.listening.cancel();
    Shell next;
    FakeClock::settle();
    EXPECT_TRUE(next.opened.empty());
}

TEST_F(PushHandlingTest, ARequestForAnotherStoredAccountSwitchesFirst)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    auto shell = std::make_unique<Shell>();
    requestOpenChat(9, 202);
    ASSERT_TRUE(waitUntil([] { return session().generation.value() == 1; }));
    // Chat 9 belongs to boris, so anna's shell must not receive it even though it is still
    // listening.
    EXPECT_TRUE(shell->opened.empty());

    // The start-up view opens boris and builds a new shell.
    shell.reset();
    ASSERT_TRUE(tryResumeNow());
    EXPECT_EQ(session().user()->id(), 202u);
    Shell fresh;
    ASSERT_TRUE(waitUntil([&] { return !fresh.opened.empty(); }));
    EXPECT_EQ(fresh.opened, std::vector<std::int64_t>{9});
}

TEST_F(PushHandlingTest, RequestsThatCannotBeOpenedAreDropped)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    session().hooks.busy.push_back([] { return true; });  // a call runs: no switching
    requestOpenChat(9, 999);                              // an account not stored
    requestOpenChat(10, 202);                             // parked, then cleared by the refused switch
    FakeClock::settle();
    // Settling first gives a wrong switch the time to happen. The shell made next shows that chat
    // 10 did not stay parked.
    EXPECT_EQ(session().generation.value(), 0);
    Shell shell;
    FakeClock::settle();
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(PushHandlingTest, PushMessagesRefreshChatsAndCallMessagesDoNot)
{
    std::vector<std::int64_t> refreshed;
    auto listening = refreshChatRequests().listen([&](std::int64_t id) { refreshed.push_back(id); });
    // Ids of 0 and below are ignored, so 5 is the first one to come through.
    notePushArrived(0);
    notePushArrived(-4);
    notePushArrived(5);
    await(onBackgroundMessage({{"type", "message"}, {"chat_id", "12"}}));
    await(onBackgroundMessage({{"type", "call"}, {"chat_id", "13"}, {"call_id", "2"}}));
    await(onBackgroundMessage({{"type", "call_cancel"}, {"chat_id", "14"}, {"missed", "1"}}));
    await(onBackgroundMessage({{"type", "call_wake"}, {"chat_id", "15"}}));
    // An id that is not a number is skipped, as is the message below that has no chat id.
    await(onBackgroundMessage({{"chat_id", "x16"}}));
    await(onBackgroundMessage({{"type", "story"}}));
    // Unlike the call messages above, a direct handleCallPush does refresh its chat, hence 17 in
    // the expected list.
    handleCallPush({{"chat_id", "17"}});
    FakeClock::settle();
    EXPECT_EQ(refreshed, (std::vector<std::int64_t>{5, 12, 17}));
}

TEST_F(PushHandlingTest, SetUpIsOneCompletionAndReportsNoPush)
{
    const auto first = initPush();
    const auto second = initPush();
    // Both futures are complete as soon as they are returned; nothing has been awaited yet.
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    const PushDiagnostics diagnostics = await(pushDiagnostics());
    EXPECT_FALSE(diagnostics.available);
    EXPECT_FALSE(diagnostics.token || diagnostics.permission || diagnostics.lastError);
    await(BackgroundService::instance().init());
}

}  // namespace
}  // namespace kestu
