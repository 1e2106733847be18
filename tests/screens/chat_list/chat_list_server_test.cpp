// The chat list against the local server: the home page of a real shell
// loads the list, a tap opens the chat, a message from another member moves
// its row, and each row action reaches the server.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/media/media.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/screens/chat_list/chat_row_texts.h"
#include "app/themes/page_decor/decor_clock.h"
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/screens/chat_list/chat_list_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Each test talks to a freshly started local server holding two accounts, anna and ben, and three
// chats whose ids the fixture keeps. Anna signs in through the shared session, while ben, where he
// acts, does so through an ApiService of his own, so his changes have to travel through the server
// to reach her. The tests compare up to three sides of one chat: the row in the view's model, the
// pixels drawn for it, and the row the server returns when asked again. Work that finishes later
// is awaited or polled for, so the checks rest on a reached state and not on timing.
class ChatListServerTest : public ::testing::Test {
protected:
    // The order matters: accounts need the running server, and chats need the account ids. The
    // message times, not the order of creation, fix the expected list: direct is 60 seconds old,
    // hikers 600 and bens 3600, which gives direct, hikers, bens.
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                 QStringLiteral("ben-secret"), QStringLiteral("Ben Stone"), true});
        devserver::Store& store = server->store();
        const std::int64_t now = devserver::nowSeconds();
        hikers = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Hikers"), anna, {anna, ben});
        devserver::postMessage(*server, hikers, ben, QStringLiteral("morning"), now - 600);
        direct = devserver::directChat(store, anna, ben);
        devserver::postMessage(*server, direct, ben, QStringLiteral("see you"), now - 60);
        bens = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Ben's club"), ben, {ben, anna});
        devserver::postMessage(*server, bens, ben, QStringLiteral("welcome"), now - 3600);
        installChatList();
    }

    // The shell goes first, while the media and the session are still installed. Left to the
    // fixture's destructor, it would be destroyed only after both had been set to null.
    void TearDown() override
    {
        shell.reset();
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // visible() yields indexes into chats(), not ids, so each is looked up to get the ids in the
    // order shown.
    std::vector<std::uint64_t> listed(ChatListView& view)
    {
        std::vector<std::uint64_t> ids;
        for (int i : view.model().visible())
            ids.push_back(view.model().chats()[i].chat().id());
        return ids;
    }

    // Asks the server anew on every call and bypasses the view's model, so it shows what was
    // really stored. A chat that is not listed comes back as an empty summary with id 0, which the
    // leave and delete checks rely on.
    ChatSummary serverRow(std::uint64_t id)
    {
        for (const ChatSummary& row : await(api::listChats(session().api())))
            if (row.chat().id() == id)
                return row;
        return {};
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlasts the server
    // and the shell.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<AppShell> shell;
    std::uint64_t anna = 0, ben = 0, hikers = 0, direct = 0, bens = 0;
};

TEST_F(ChatListServerTest, HomePageLoadsOpensReordersAndActs)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    shell = std::make_unique<AppShell>(true);
    shell->resize(420, 760);
    shell->show();
    ChatListView* view = nullptr;
    // The view is searched for again on each poll, because it may not exist yet just after show().
    // Its rows can be trusted only once serverLoaded() is true.
    ASSERT_TRUE(waitUntil([&] {
        view = shell->findChild<ChatListView*>();
        return view && view->model().serverLoaded();
    }));
    // The saved chat heads the list, then the server's order by activity.
    const auto first = listed(*view);
    // Three chats come from SetUp and the fourth is the saved chat. This must stop the test on a
    // mismatch, since the lines below read the first element and step past it.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(view->model().chats()[view->model().visible()[0]].chat().kind(), "saved");
    EXPECT_EQ((std::vector<std::uint64_t>(first.begin() + 1, first.end())),
              (std::vector<std::uint64_t>{direct, hikers, bens}));

    // A tap opens the chat in the shell.
    view->rows()->resize(420, 700);
    // Row rectangles are read only after the rebuild, so that they belong to the new size.
    view->rows()->rebuild();
    const auto rect = view->rows()->rowRect(hikers);
    ASSERT_TRUE(rect);
    QTest::mouseClick(view->rows()->viewport(), Qt::LeftButton, {}, rect->center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return shell->state().chat() != nullptr; }));
    EXPECT_EQ(shell->state().chat()->chat().id(), hikers);

    // Ben writes in his club: its row comes to the top (nothing is pinned yet).
    auto benApi = std::make_unique<ApiService>();
    benApi->connect();
    // The transport has to be up before the login is sent, and the login's answer supplies the
    // socket handed to markHealthy below.
    ASSERT_TRUE(await(benApi->awaitTransport()));
    const auto signedIn = await(api::login(*benApi, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    benApi->markHealthy(signedIn.socket);
    api::sendMessage(*benApi, bens, QStringLiteral("news!"));
    // indexOf counts in chats(), not in the shown order: the saved chat came first in visible()
    // above, yet bens is expected at 0 here.
    ASSERT_TRUE(waitUntil([&] { return view->model().indexOf(bens) == 0; }));
    const ChatSummary& moved = view->model().chats()[view->model().indexOf(bens)];
    EXPECT_EQ(moved.last_message().text(), "news!");
    // Anna has not opened this chat, so the seeded "welcome" and the new "news!" both count: 1 + 1
    // = 2.
    EXPECT_EQ(moved.unread(), 2u);

    // Pin, mute, mark read: the server keeps each.
    ChatListModel& model = view->model();
    await(model.togglePin(hikers));
    // The pin outranks activity: bens has the newer message and was at 0 a moment ago.
    EXPECT_EQ(model.chats()[0].chat().id(), hikers);
    EXPECT_NE(serverRow(hikers).pinned_at(), 0);
    await(model.toggleMute(direct));
    EXPECT_TRUE(serverRow(direct).muted());
    EXPECT_FALSE(model.markRead(bens));
    // markRead is not awaited, so the server is polled until the count has dropped.
    ASSERT_TRUE(waitUntil([&] { return serverRow(bens).unread() == 0; }));
    // Leaving Ben's club and deleting our own group: both gone from the
    // server's list after the next load.
    EXPECT_FALSE(model.removeChat(bens));
    EXPECT_FALSE(model.deleteChat(hikers));
    // Id 0 is serverRow's answer for a chat no longer listed. Both must be gone before the load
    // below, or it could bring them back.
    ASSERT_TRUE(waitUntil([&] { return serverRow(bens).chat().id() == 0 && serverRow(hikers).chat().id() == 0; }));
    await(model.load());
    EXPECT_EQ(model.indexOf(bens), -1);
    EXPECT_EQ(model.indexOf(hikers), -1);
    // The remaining chat shows that the load returned a real list and not an empty one.
    EXPECT_NE(model.indexOf(direct), -1);
}

// The row of a chat follows an edit and a delete for everyone of its newest
// message: the new text, then the message before it.
TEST_F(ChatListServerTest, TheRowFollowsEditsAndDeletesOfItsNewestMessage)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    shell = std::make_unique<AppShell>(true);
    shell->resize(420, 760);
    shell->show();
    ChatListView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = shell->findChild<ChatListView*>();
        return view && view->model().serverLoaded();
    }));
    ChatListModel& model = view->model();
    // The index is looked up on every call because a new message can move the row. A missing row
    // gives an empty string, so a wait goes on polling instead of indexing with -1.
    auto preview = [&] {
        const int at = model.indexOf(bens);
        return at < 0 ? QString() : chatRowPreview(model.chats()[at], anna, appStrings()).plain();
    };
    EXPECT_EQ(preview(), QStringLiteral("Ben Stone: welcome"));

    auto benApi = std::make_unique<ApiService>();
    benApi->connect();
    ASSERT_TRUE(await(benApi->awaitTransport()));
    const auto signedIn = await(api::login(*benApi, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    benApi->markHealthy(signedIn.socket);
    api::sendMessage(*benApi, bens, QStringLiteral("news!"));
    ASSERT_TRUE(waitUntil([&] { return preview() == QStringLiteral("Ben Stone: news!"); }));
    const std::uint64_t newest = model.chats()[model.indexOf(bens)].last_message().id();

    // Counted after the new message has arrived, so that only a load started from the edit onwards
    // would change the number.
    const int loads = model.loadsStarted();
    api::editMessage(*benApi, bens, newest, QStringLiteral("news, corrected"));
    EXPECT_TRUE(waitUntil([&] { return preview() == QStringLiteral("Ben Stone: news, corrected"); }));
    EXPECT_EQ(model.loadsStarted(), loads) << "an edit needs no reload";

    api::deleteMessage(*benApi, bens, newest);
    // Loads are not compared for the delete, so the earlier message may come back with or without
    // one.
    EXPECT_TRUE(waitUntil([&] { return preview() == QStringLiteral("Ben Stone: welcome"); }, 10000));
    EXPECT_EQ(model.chats()[model.indexOf(bens)].last_message().text(), "welcome");
}

// A channel's row shows its newest post, never the chat messages its screen
// does not show.
TEST_F(ChatListServerTest, AChannelRowShowsItsNewestPost)
{
    devserver::Store& store = server->store();
    const std::int64_t now = devserver::nowSeconds();
    const auto news = devserver::createChat(store, QStringLiteral("channel"), QStringLiteral("Trail news"), ben,
                                            {ben, anna});
    // At 30 seconds old this is newer than both posts, so it would win the row if messages counted
    // for a channel.
    devserver::postMessage(*server, news, ben, QStringLiteral("not on the channel's screen"), now - 30);
    devserver::addPost(store, {.ownerKind = QStringLiteral("channel"), .ownerId = news, .authorId = ben,
                               .text = QStringLiteral("Older post"), .createdAt = now - 900});
    devserver::addPost(store, {.ownerKind = QStringLiteral("channel"), .ownerId = news, .authorId = ben,
                               .text = QStringLiteral("Bridge is open"), .createdAt = now - 600});
    // This channel gets neither post nor message, which covers the text for an empty row.
    const auto quiet = devserver::createChat(store, QStringLiteral("channel"), QStringLiteral("Quiet"), ben,
                                             {ben, anna});
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));

    const ChatSummary row = serverRow(news);
    EXPECT_FALSE(row.has_last_message());
    EXPECT_EQ(row.unread(), 0u) << "the message it does not show is not unread either";
    EXPECT_EQ(row.last_post_text(), "Bridge is open");
    EXPECT_EQ(row.last_post_at(), now - 600);
    EXPECT_TRUE(chatRowPostShown(row));
    EXPECT_EQ(chatRowPreview(row, anna, appStrings()).plain(), QStringLiteral("Bridge is open"));
    EXPECT_EQ(chatRowPreview(serverRow(quiet), anna, appStrings()).plain(), appStrings().chatListNoMessages());
}

TEST_F(ChatListServerTest, APeerWhoDressesTheirPageShowsItsCoverAndNameEffectInTheRow)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    shell = std::make_unique<AppShell>(true);
    shell->resize(420, 760);
    shell->show();
    ChatListView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = shell->findChild<ChatListView*>();
        return view && view->model().serverLoaded();
    }));
    view->rows()->resize(420, 700);
    view->rows()->rebuild();
    const auto row = view->rows()->rowRect(direct);
    const auto other = view->rows()->rowRect(hikers);
    ASSERT_TRUE(row && other);
    // Taken before ben changes anything. Single points are compared later, since the direct row is
    // meant to differ between the two pictures.
    const QImage plain = view->rows()->viewport()->grab().toImage();
    EXPECT_FALSE(view->rows()->nameClock().moving());

    // Ben dresses his page on his own connection.
    auto benApi = std::make_unique<ApiService>();
    benApi->connect();
    ASSERT_TRUE(await(benApi->awaitTransport()));
    const auto signedIn = await(api::login(*benApi, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    benApi->markHealthy(signedIn.socket);
    ASSERT_TRUE(await(api::setPageDecor(*benApi, QStringLiteral(R"({"cover":"sunset","name":"rainbow"})"), {}, {},
                                        {}, 0, 0)));

    // The list is fetched again to bring in ben's decor. No message was sent, so the rows keep
    // their order and the rectangles measured earlier still apply.
    await(view->model().load());
    view->rows()->rebuild();
    // repaint() draws at once, while update() would only queue the drawing for the event loop.
    view->rows()->viewport()->repaint();
    EXPECT_TRUE(view->rows()->nameClock().moving()) << "a styled name in sight slides";
    const QImage dressed = view->rows()->viewport()->grab().toImage();
    // Left of the avatar the direct row now shows the plate; the group row
    // with nobody dressed in its title stays as it was.
    const QPoint plateAt(row->toRect().left() + 6, int(row->center().y()));
    EXPECT_NE(dressed.pixel(plateAt), plain.pixel(plateAt));
    const QPoint groupAt(other->toRect().left() + 6, int(other->center().y()));
    EXPECT_EQ(dressed.pixel(groupAt), plain.pixel(groupAt));
    // The plate fades out before the row's middle.
    const QPoint rightAt(int(row->center().x()) + 40, int(row->bottom()) - 3);
    EXPECT_EQ(dressed.pixel(rightAt), plain.pixel(rightAt));
}

TEST_F(ChatListServerTest, ManyChatsDemoOptionFillsTheList)
{
    devserver::seedManyChats(*server, QStringLiteral("anna"), 300);
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    const auto list = await(api::listChats(session().api()));
    // The 300 seeded chats come on top of the three from SetUp and the saved chat; they do not top
    // the list up to 300.
    EXPECT_EQ(list.size(), 300u + 4u);
    // Seeded a second time: nothing more.
    devserver::seedManyChats(*server, QStringLiteral("anna"), 300);
    EXPECT_EQ(await(api::listChats(session().api())).size(), 304u);
}

}  // namespace
}  // namespace kestu::tests
