// The message list against the local server's demo world: the long chat
// opens at its newest message and pages back to its first; a second client
// posts while the list is scrolled up, the count rises and the button walks
// back to the bottom.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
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
#include "app/screens/chat/message_rows.h"
#include "app/theme/theme.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/stepped_animations.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

class LocalServerList : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        accounts = devserver::seedDemo(*server);
        ASSERT_GE(accounts.size(), 2u);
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

    // Frames on the fake clock, sockets in real time. The application clock
    // never runs ahead of real time: the connection's time limits (the
    // heartbeat's ping, the reply limit) run on it, and a clock racing ahead
    // of slow real sockets (a busy machine, a sibling test beside this one)
    // would give up on live sockets and lose the pushes sent meanwhile.
    bool until(const std::function<bool()>& done, int ms = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        std::int64_t advanced = 0;
        while (!done() && timer.elapsed() < ms) {
            // Wakes for socket traffic, or after a frame's time at most.
            QTimer::singleShot(kFrameMs, [] {});
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::int64_t real = timer.elapsed();
            if (real > advanced) {
                clock.advance(real - advanced);
                advanced = real;
            }
        }
        return done();
    }

    static constexpr int kFrameMs = 16;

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

// Scrolled up within a frame of opening: what was at the foot counts as
// seen, and what comes after it as unseen.
TEST_F(LocalServerList, ASecondClientPostsWhileScrolledUp)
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

// A link to one of the server's own demo pages gets its preview pushed a
// moment after the message, and later pages of history carry it; a link
// elsewhere gets none (the server fetches nothing).
TEST_F(LocalServerList, ALinkToADemoPageGetsItsPreviewLater)
{
    open();
    ASSERT_TRUE(until([&] { return !controller->loading() && !view->laidOut().empty(); }));
    const QString own = devserver::demoPageLink(*server, QStringLiteral("east-ridge"));
    const QString elsewhere = QStringLiteral("https://example.org/demo/pages/east-ridge");
    api::sendMessage(session().api(), chatId, QStringLiteral("Route notes: ") + own);
    api::sendMessage(session().api(), chatId, QStringLiteral("Or these: ") + elsewhere);
    auto newest = [&](const QString& link) -> std::optional<ChatMessage> {
        for (auto it = controller->messages().rbegin(); it != controller->messages().rend(); ++it) {
            if (QString::fromStdString(it->text()).contains(link))
                return *it;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(until([&] { return newest(own) && newest(elsewhere); }));
    const std::uint64_t withPreview = newest(own)->id();
    ASSERT_TRUE(until([&] { return newest(own)->has_link_preview(); }));
    const ChatMessage shown = *newest(own);
    EXPECT_EQ(shown.link_preview().url(), own.toStdString());
    EXPECT_EQ(shown.link_preview().title(), "The east ridge trail");
    EXPECT_EQ(shown.link_preview().site_name(), "Velk demo");
    until([] { return false; }, 600);
    EXPECT_FALSE(newest(elsewhere)->has_link_preview());

    const auto stored = devserver::messageById(server->store(), withPreview, session().user()->id());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->link_preview().title(), "The east ridge trail");
}

// The demo world's bot offers buttons; sending a label gets its answer. The
// direct chat of the first two demo users holds call-log rows.
TEST_F(LocalServerList, TheDemoBotAnswersAButtonAndTheDirectChatHoldsCalls)
{
    devserver::Store& store = server->store();
    const std::uint64_t helper =
        store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Trail helper'")).toULongLong();
    ASSERT_NE(helper, 0u);
    Chat chat;
    chat.set_id(helper);
    chat.set_kind("group");
    controller = std::make_unique<ChatController>(chat, std::vector<User>{}, ChatControllerOptions{});
    ASSERT_TRUE(until([&] { return !controller->loading() && !controller->messages().empty(); }));
    const ChatMessage offer = controller->messages().back();
    ASSERT_EQ(offer.buttons_size(), 3);
    EXPECT_EQ(offer.buttons(1), "Route");
    const auto bot = devserver::userById(store, offer.sender_id());
    ASSERT_TRUE(bot);
    EXPECT_TRUE(bot->is_bot());

    api::sendMessage(session().api(), helper, QStringLiteral("Route"));
    ASSERT_TRUE(until([&] {
        const ChatMessage& last = controller->messages().back();
        return last.sender_id() == offer.sender_id() && last.id() > offer.id();
    }));
    EXPECT_EQ(controller->messages().back().text(), "The east ridge: eleven kilometres, about five hours with breaks.");
    // Anything else is not a button's label: no answer.
    api::sendMessage(session().api(), helper, QStringLiteral("Routes?"));
    until([] { return false; }, 600);
    EXPECT_NE(controller->messages().back().sender_id(), offer.sender_id());

    const std::uint64_t direct =
        store.value(QStringLiteral("SELECT m1.chat_id FROM members m1 JOIN members m2 ON m1.chat_id = m2.chat_id "
                                   "JOIN chats c ON c.id = m1.chat_id WHERE c.kind = 'direct' AND m1.user_id = ? AND "
                                   "m2.user_id = (SELECT id FROM users WHERE username = ?)"),
                    {qint64(session().user()->id()), accounts[1].username})
            .toULongLong();
    ASSERT_NE(direct, 0u);
    controller->dispose();
    chat.set_id(direct);
    chat.set_kind("direct");
    controller = std::make_unique<ChatController>(chat, std::vector<User>{}, ChatControllerOptions{});
    ASSERT_TRUE(until([&] { return !controller->loading() && !controller->messages().empty(); }));
    int calls = 0, missed = 0, video = 0;
    bool long_ = false;
    for (const ChatMessage& m : controller->messages()) {
        if (!m.has_call())
            continue;
        ++calls;
        missed += m.call().missed();
        video += m.call().video();
        long_ = long_ || m.call().duration_s() == 3725;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(missed, 1);
    EXPECT_EQ(video, 1);
    EXPECT_TRUE(long_);
}

// A skin switch blends over 200 ms; the rows are made again once, when the
// blend lands, not on each of its steps, and then wear the new skin.
TEST_F(LocalServerList, ASkinSwitchMakesTheRowsAgainOnceWhenItsBlendLands)
{
    const RowFactory before = rowFactory();
    struct Restore {
        RowFactory factory;
        ~Restore()
        {
            setRowFactory(factory);
            skinNotifier().setTransitionDuration(0);
        }
    } restore{before};
    int made = 0;
    RowFactory counting = before;
    counting.message = [&made, inner = before.message](const MessageRowArgs& args) {
        ++made;
        return inner ? inner(args) : makePlainMessageRow(args);
    };
    setRowFactory(counting);
    auto dark = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true));
    auto light = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true));
    skinNotifier().setTransitionDuration(0);
    skinNotifier().setValue(dark);

    open();
    ASSERT_TRUE(until([&] { return !controller->loading() && !view->laidOut().empty(); }));
    view->layoutNow();

    // A switch without a blend makes the rows in sight once.
    made = 0;
    skinNotifier().setValue(light);
    view->layoutNow();
    const int once = made;
    ASSERT_GT(once, 3);

    // The same rows through a blend of many steps: once again, at its end.
    SteppedAnimations frames;
    skinNotifier().setTransitionDuration(200);
    made = 0;
    skinNotifier().setValue(dark);
    int steps = 0;
    while (skinNotifier().transitionRunning() && steps < 40) {
        frames.step(16);
        clock.advance(16);
        QApplication::processEvents();
        view->layoutNow();
        ++steps;
    }
    EXPECT_FALSE(skinNotifier().transitionRunning());
    EXPECT_GT(steps, 5) << "the blend ran in steps";
    view->layoutNow();
    EXPECT_EQ(&skinOf(view), dark.get());
    EXPECT_EQ(made, once);
}

}  // namespace
}  // namespace kestu::tests
