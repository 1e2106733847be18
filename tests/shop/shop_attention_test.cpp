/*
 * Checks how unread counts of order chats are kept: first the bare rule, orderUnreadAfter, then
 * the shared orderAttention() that follows the messages the server pushes. Orders come in through
 * take or load, which tie a chat to its shop and give its starting count; each pushed message then
 * moves the count of its chat, and of() adds up the chats of one shop. Anna is the viewer
 * throughout, so orders she placed show the buyer's side and an order placed by Boris shows the
 * staff's side.
 */
#include <gtest/gtest.h>

#include "app/net/session.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

TEST(OrderUnreadRule, CountsForTheViewer)
{
    // The rule is told only who the buyer is, so a sender who is not the buyer counts as the
    // shop's side.
    constexpr std::uint64_t buyer = 1, staff = 2, otherStaff = 3;
    const struct {
        const char* what;
        std::uint64_t sender;
        std::uint64_t viewer;
        std::uint32_t after;  // from 4
    } cases[] = {
        {"the buyer hears from the shop", staff, buyer, 5},
        {"the buyer's own message", buyer, buyer, 4},
        {"staff hear from the buyer", buyer, staff, 5},
        {"another staff member answered", otherStaff, staff, 0},
        {"staff's own message", staff, staff, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orderUnreadAfter(4, c.sender, buyer, c.viewer), c.after) << c.what;
    // At the top of the range the count stays instead of wrapping round to 0.
    EXPECT_EQ(orderUnreadAfter(UINT32_MAX, staff, buyer, buyer), UINT32_MAX);
}

class OrderAttentionTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        QObject::connect(&orderAttention(), &OrderAttention::changed, [this] { ++notified; });
    }

    // A chat message pushed by the server; waits until it went round.
    void message(std::uint64_t chatId, std::uint64_t sender)
    {
        Envelope push;
        ChatMessage* m = push.mutable_message_received()->mutable_message();
        m->set_id(++lastMessage);
        m->set_chat_id(chatId);
        m->set_sender_id(sender);
        m->set_text("hi");
        bool seen = false;
        // Listening starts before the push, so the message cannot pass unseen.
        auto probe = session().api().incomingMessages.listen([&seen, this](const ChatMessage& got) {
            seen = seen || got.id() == lastMessage;
        });
        server.push(push);
        // A failure here ends only this helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&seen] { return seen; }));
    }

    int notified = 0;
    std::uint64_t lastMessage = 0;
};

TEST_F(OrderAttentionTest, BuyerSeesTheShopsMessages)
{
    // Anna bought; the shop's staff (202, 303) write.
    orderAttention().take({orderOf(1, 50, anna.id(), 900, 1), orderOf(2, 50, anna.id(), 901, 2), orderOf(3, 50, anna.id(), 0, 9)},
                          50);
    // 1 + 2: the third order has no chat, so its 9 are left out.
    EXPECT_EQ(orderAttention().of(50), 3u);
    EXPECT_EQ(orderAttention().shopOfChat(900), 50u);
    EXPECT_EQ(orderAttention().shopOfChat(0), std::nullopt);
    message(900, boris.id());
    message(900, clara.id());
    EXPECT_EQ(orderAttention().countOf(900), 3u);
    message(900, anna.id());  // her own: nothing
    EXPECT_EQ(orderAttention().countOf(900), 3u);
    message(777, boris.id());  // a chat no order told of
    // 3 in chat 900 and 2 in chat 901; chat 777 adds nothing.
    EXPECT_EQ(orderAttention().of(50), 5u);
}

TEST_F(OrderAttentionTest, StaffSeeTheBuyersMessagesUntilAnswered)
{
    // Boris is the buyer here, which makes Anna staff.
    orderAttention().take({orderOf(1, 60, boris.id(), 910, 0)}, 60);
    message(910, boris.id());
    message(910, boris.id());
    EXPECT_EQ(orderAttention().of(60), 2u);
    message(910, clara.id());  // another of the staff answered
    EXPECT_EQ(orderAttention().of(60), 0u);
}

TEST_F(OrderAttentionTest, OpenChatsReadAllAndReset)
{
    orderAttention().take({orderOf(1, 50, anna.id(), 900, 3), orderOf(2, 50, anna.id(), 901, 2)}, 50);
    orderAttention().take({orderOf(3, 70, anna.id(), 920, 4)}, 70);
    notified = 0;
    orderAttention().opened(900);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(orderAttention().countOf(900), 0u);
    message(900, boris.id());
    EXPECT_EQ(orderAttention().countOf(900), 0u);
    // A take while the chat is open keeps it at 0.
    orderAttention().take({orderOf(1, 50, anna.id(), 900, 6)}, 50);
    EXPECT_EQ(orderAttention().countOf(900), 0u);
    EXPECT_EQ(orderAttention().countOf(901), 2u) << "missing from the list: kept";
    notified = 0;
    // Closing changes no count, so there is no notice; from here on messages count again.
    orderAttention().closed(900);
    EXPECT_EQ(notified, 0);
    message(900, boris.id());
    EXPECT_EQ(orderAttention().countOf(900), 1u);

    orderAttention().readAll(50);
    EXPECT_EQ(orderAttention().of(50), 0u);
    EXPECT_EQ(orderAttention().of(70), 4u);

    orderAttention().reset();
    EXPECT_EQ(orderAttention().of(70), 0u);
    // The reset also forgot which shop the chat belongs to, so the message has nowhere to count.
    message(920, boris.id());
    EXPECT_EQ(orderAttention().of(70), 0u);
    EXPECT_EQ(orderAttention().shopOfChat(920), std::nullopt);
}

TEST_F(OrderAttentionTest, LoadTakesTheServersOrders)
{
    // Refuses the shop's whole list and answers only a request for the viewer's own orders.
    server.on(Envelope::kOrdersRequest, [this](const Envelope& request) -> std::optional<Envelope> {
        Envelope reply;
        if (request.orders_request().mine())
            *reply.mutable_orders_response()->add_orders() = orderOf(5, 80, anna.id(), 930, 2);
        else
            reply.mutable_error()->set_reason("not allowed");
        return reply;
    });
    // The refused load ends normally and leaves the count at 0.
    await(orderAttention().load(80, false));
    EXPECT_EQ(orderAttention().of(80), 0u);
    await(orderAttention().load(80, true));
    EXPECT_EQ(orderAttention().of(80), 2u);
}

}  // namespace
}  // namespace kestu::tests
