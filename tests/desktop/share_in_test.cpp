// Content shared into the program: it waits for the connection before the
// user picks its chat, goes to the picked chat and opens it, and is dropped
// without a pick.
#include <gtest/gtest.h>

#include "app/core/app_events.h"
#include "app/core/shared_in.h"
#include "app/desktop/desktop_host.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class ShareInTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        openChatByIdRequests().listen(&context, [this](const std::int64_t& id) { opened.push_back(id); });
    }
    void TearDown() override
    {
        incomingShare().setValue(std::nullopt);
        takeShareFor(77);
        SessionFixture::TearDown();
    }

    // A picker that counts its calls and answers `answer`.
    ChatPicker picker(std::optional<std::uint64_t> answer)
    {
        return [this, answer](QWidget*) -> QCoro::Task<std::optional<ChatSummary>> {
            ++picks;
            if (!answer)
                co_return std::nullopt;
            ChatSummary summary;
            summary.mutable_chat()->set_id(*answer);
            co_return summary;
        };
    }

    QObject context;
    std::vector<std::int64_t> opened;
    int picks = 0;
    const SharedIn shared{QStringLiteral("look at this"), {QStringLiteral("/tmp/a.png")}};
};

TEST_F(ShareInTest, AShareWaitsForTheConnectionThenGoesToThePickedChat)
{
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    incomingShare().setValue(shared);
    auto routing = futureOf(routeIncomingShare(picker(77)));
    // Taken at once; no chat list to pick from while the connection is down,
    // however long it stays down.
    EXPECT_FALSE(incomingShare().value().has_value());
    for (int i = 0; i < 3; ++i)
        clock.advance(9'000);
    FakeClock::settle();
    EXPECT_EQ(picks, 0);
    EXPECT_FALSE(routing.isDone());

    server.start();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1'000);
        return picks == 1;
    }));
    ASSERT_TRUE(settles(routing));
    EXPECT_EQ(takeShareFor(77), shared);
    EXPECT_EQ(opened, std::vector<std::int64_t>{77});
}

TEST_F(ShareInTest, WithoutAPickOrAUserTheShareIsDropped)
{
    incomingShare().setValue(shared);
    auto declined = futureOf(routeIncomingShare(picker(std::nullopt)));
    ASSERT_TRUE(settles(declined));
    EXPECT_EQ(picks, 1);
    EXPECT_FALSE(takeShareFor(77).has_value());
    EXPECT_TRUE(opened.empty());

    // Signed out while the connection is awaited: no picker, nothing kept.
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    incomingShare().setValue(shared);
    auto waiting = futureOf(routeIncomingShare(picker(77)));
    FakeClock::settle();
    await(session().logout());
    clock.advance(9'000);
    ASSERT_TRUE(settles(waiting));
    EXPECT_EQ(picks, 1);
    EXPECT_FALSE(takeShareFor(77).has_value());
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace kestu::tests
