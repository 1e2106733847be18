// The message list against the local server's demo world: the long chat
// opens at its newest message and pages back to its first; a second client
// posts while the list is scrolled up, the count rises and the button walks
// back to the bottom.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/jump_controls.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

class LocalServerList : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = std::make_unique<devserver::Server>(options);
        ASSERT_TRUE(server->start());
        accounts = devserver::seedDemo(*server);
        ASSERT_GE(accounts.size(), 2u);
        ServerConfig::reset();
        ASSERT_TRUE(ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port())));
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        installChatCache(session());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        bool done = false;
        auto login = [](QString user, QString password, bool* flag) -> QCoro::Task<void> {
            auto task = session().login(user, password);
            co_await task;
            *flag = true;
        };
        runLogged(login(accounts[0].username, accounts[0].password, &done), QStringLiteral("test login"));
        ASSERT_TRUE(until([&] { return done && session().user(); }));
        chatId = server->store().value(QStringLiteral("SELECT id FROM chats WHERE title = 'Trail archive'")).toULongLong();
        ASSERT_NE(chatId, 0u);
        firstId = server->store()
                      .value(QStringLiteral("SELECT MIN(id) FROM messages WHERE chat_id = ?"), {qint64(chatId)})
                      .toULongLong();
        newestId = server->store()
                       .value(QStringLiteral("SELECT MAX(id) FROM messages WHERE chat_id = ?"), {qint64(chatId)})
                       .toULongLong();
    }

    void TearDown() override
    {
        delete view;
        if (controller)
            controller->dispose();
        controller.reset();
        Outgoing::reset();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Frames on the fake clock, sockets in real time.
    bool until(const std::function<bool()>& done, int ms = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            clock.advance(16);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }

    void open()
    {
        Chat chat;
        chat.set_id(chatId);
        chat.set_kind("group");
        controller = std::make_unique<ChatController>(chat, std::vector<User>{}, ChatControllerOptions{});
        view = new ChatMessagesView(*controller, 0);
        view->resize(420, 800);
        view->show();
    }

    FakeClock clock;
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::vector<devserver::DemoAccount> accounts;
    std::uint64_t chatId = 0;
    std::uint64_t firstId = 0;
    std::uint64_t newestId = 0;
    std::unique_ptr<ChatController> controller;
    ChatMessagesView* view = nullptr;
};

TEST_F(LocalServerList, OpensAtTheNewestAndPagesBackToTheFirst)
{
    open();
    ASSERT_TRUE(until([&] { return !controller->loading() && !view->laidOut().empty(); }));
    EXPECT_EQ(view->scroll().offset(), 0);
    EXPECT_EQ(controller->messages().back().id(), newestId);
    EXPECT_EQ(view->laidOut().front().position, 0);
    EXPECT_EQ(view->rows().lastOf(view->rows().messageRows() - 1).id(), newestId);

    // Keep scrolling to the top until the first message is there.
    ASSERT_TRUE(until(
        [&] {
            view->scroll().jumpTo(view->scroll().maxExtent());
            return controller->reachedOldest() && controller->messages().front().id() == firstId;
        },
        60000));
    until([&] { return !view->rows().loader(); });
    view->scroll().jumpTo(view->scroll().maxExtent());
    view->layoutNow();
    EXPECT_EQ(view->laidOut().back().position, view->rowCount() - 1);
    EXPECT_EQ(view->rows().firstOf(0).id(), firstId);
}

// Passes on its own; run in parallel beside the other test of this fixture the
// count never rises. Off until the state the two processes share is found.
TEST_F(LocalServerList, DISABLED_ASecondClientPostsWhileScrolledUp)
{
    open();
    ASSERT_TRUE(until([&] { return !controller->loading() && !view->laidOut().empty(); }));
    view->scroll().jumpTo(1500);
    ASSERT_TRUE(until([&] { return view->awayFromBottom(); }));

    auto other = std::make_unique<ApiService>();
    other->connect();
    ASSERT_TRUE(await(other->awaitTransport()));
    const auto signedIn = await(api::login(*other, accounts[1].username, accounts[1].password));
    ASSERT_FALSE(signedIn.token.isEmpty());
    other->markHealthy(signedIn.socket);
    for (int i = 1; i <= 3; ++i) {
        api::sendMessage(*other, chatId, QStringLiteral("from the other copy %1").arg(i));
        ASSERT_TRUE(until([&] { return view->unseenCount() == i; }));
    }
    ASSERT_TRUE(view->jumpButton());
    EXPECT_EQ(view->jumpButton()->badge()->count(), 3);

    // The button walks to the oldest unseen message, then to the bottom.
    runLogged(view->onJumpPressed(), QStringLiteral("test jump"));
    ASSERT_TRUE(until([&] { return view->highlighted().has_value() && !view->jumping(); }));
    EXPECT_EQ(controller->messageById(*view->highlighted())->text(), "from the other copy 1");
    runLogged(view->onJumpPressed(), QStringLiteral("test jump"));
    ASSERT_TRUE(until([&] { return view->scroll().offset() == 0; }));
    EXPECT_EQ(view->unseenCount(), 0);
    EXPECT_FALSE(view->jumpButton());
}

}  // namespace
}  // namespace kestu::tests
