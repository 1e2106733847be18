// Bubbles against the local server: a tap on a reaction chip goes out as a
// reaction and comes back as the server's ReactionsUpdate.
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/media/media.h"
#include "app/net/api.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/bubble_parts.h"
#include "app/screens/chat/message_bubble.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the real client stack, from session to controller to bubble, against a server started in
// the test's own process. Each test gets a new server and an empty app folder.
class BubblesOnTheLocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        // A fatal failure here makes the test body be skipped, so the tests may dereference the
        // server freely; TearDown still runs.
        ASSERT_TRUE(server);
    }
    void TearDown() override
    {
        // The controller goes first, while the session and media it was built on are still set.
        // The server itself is destroyed after TearDown, with the fixture's members.
        controller.reset();
        Outgoing::reset();
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<ChatController> controller;
};

TEST_F(BubblesOnTheLocalServer, AChipTapRoundTripsTheReactions)
{
    const auto anna = devserver::createAccount(*server, {"anna", "anna@example.com", "anna-secret", "Anna", true});
    const auto ben = devserver::createAccount(*server, {"ben", "ben@example.com", "ben-secret", "Ben", true});
    const auto chatId = devserver::directChat(server->store(), anna, ben);
    const auto messageId = devserver::postMessage(*server, chatId, ben, "lunch?", devserver::nowSeconds());
    // Ben's reaction is there before Anna signs in, so her tap joins a standing chip: the count
    // goes from 1 to 2 and no second chip appears.
    devserver::addReaction(server->store(), messageId, ben, QStringLiteral("👍"));

    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    const Chat chat = await(api::openDirect(session().api(), ben));
    ASSERT_EQ(chat.id(), chatId);
    controller = std::make_unique<ChatController>(chat, std::vector<User>{});
    ASSERT_TRUE(waitUntil([&] { return controller->messageById(messageId).has_value(); }));

    // Fetches the message anew at each call, so it follows updates. It dereferences the optional,
    // which the wait above has made sure is filled.
    auto current = [&] { return *controller->messageById(messageId); };
    ASSERT_EQ(current().reactions_size(), 1);
    EXPECT_FALSE(current().reactions(0).mine());

    BubbleArgs args;
    args.controller = controller.get();
    args.message = current();
    MessageBubble bubble(args);
    // Measuring lays the bubble out; bubbleRect() and the hit tests below depend on it.
    bubble.measure(600);
    // The chips stand under the bubble, on the leading side.
    const QRectF below(bubble.bubbleRect().left(), bubble.bubbleRect().bottom() + 4, 60, ReactionFlow::kChipHeight);
    ASSERT_TRUE(bubble.handCursorAt(below.center() - QPointF(20, 0)));
    ASSERT_TRUE(bubble.tap(below.center() - QPointF(20, 0), nullptr));

    // The answer arrives later, through the controller. The bubble keeps the message it was given
    // before the tap, so it is not asked.
    ASSERT_TRUE(waitUntil([&] { return current().reactions_size() == 1 && current().reactions(0).count() == 2; }));
    EXPECT_TRUE(current().reactions(0).mine());
    EXPECT_EQ(current().reactions(0).reactors_size(), 2);
}

}  // namespace
}  // namespace kestu::tests
