// Acting on messages against the local server: deleting for everyone (the
// sender, a redactor; never a plain member), removing for oneself, forwards
// with their credit, reports, and an album that a second client shows as one
// mosaic.
#include <gtest/gtest.h>

#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/async.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/moderation/report_sheet.h"
#include "app/net/blocks.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/chat/album_bubble.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/widgets/pressable.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs a real server inside the test process with three accounts and one signed-in client for
// each. Tests act through the clients and then check both sides: what other clients were told, and
// what the server's database holds.
class MessageActionsLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The database lives in memory, so each test starts from empty tables. The say callback
        // swallows the server's messages.
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        // The ids are kept by name because the server hands them out; tests look them up instead
        // of assuming numbers. The password is derived from the name, and client() builds the same
        // string to sign in.
        for (const char* name : {"amy", "ben", "cat"}) {
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
        }
        // Amy is in this chat but not in the next one, which Ben and Cat share. That gives the
        // forwarding test a place where the original chat and the target have different members.
        group = devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Hike"), ids["amy"],
                                      {ids["amy"], ids["ben"], ids["cat"]});
        other = devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Elsewhere"), ids["ben"],
                                      {ids["ben"], ids["cat"]});
        // Signing in comes last because it needs the accounts to exist.
        for (const char* name : {"amy", "ben", "cat"})
            clients[name] = client(name);
    }

    void TearDown() override
    {
        // The clients go first, while the server member is still alive. The calls after it reset
        // state that is shared by the whole process and would otherwise leak into the next test.
        clients.clear();
        Outgoing::reset();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Connects, waits for the transport and signs in before handing the client over, in that
    // order, since the login travels over that transport. markHealthy gets the socket the login
    // answered with. The expectations here don't stop the test, so a failed login shows up as an
    // empty token first.
    std::unique_ptr<ApiService> client(const char* name)
    {
        auto api = std::make_unique<ApiService>();
        api->connect();
        EXPECT_TRUE(await(api->awaitTransport()));
        const AuthResult signedIn =
            await(api::login(*api, QString::fromLatin1(name), QStringLiteral("secret-") + QString::fromLatin1(name)));
        EXPECT_FALSE(signedIn.token.isEmpty());
        api->markHealthy(signedIn.socket);
        return api;
    }

    std::uint64_t post(const char* sender, std::uint64_t chat, const QString& text)
    {
        // Writes through the server's own helper and not through a client, so a message can be set
        // up without its sender's client taking part.
        return devserver::postMessage(*server, chat, ids[sender], text, devserver::nowSeconds());
    }
    bool stored(std::uint64_t messageId)
    {
        // Asks for a constant, so a found row gives a valid value whatever it contains, and no row
        // gives an invalid one.
        return server->store().value(QStringLiteral("SELECT 1 FROM messages WHERE id = ?"), {qint64(messageId)}).isValid();
    }
    // Fetches the chat as the named reader sees it, keeping the order of the answer, which is
    // newest first. Two readers can get different lists for the same chat.
    std::vector<std::uint64_t> historyIds(const char* reader, std::uint64_t chat)
    {
        std::vector<std::uint64_t> out;
        for (const auto& m : await(api::history(*clients[reader], chat)))
            out.push_back(m.id());
        return out;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the server
    // and the clients.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
    std::map<std::string, std::unique_ptr<ApiService>> clients;
    std::uint64_t group = 0;
    std::uint64_t other = 0;
};

TEST_F(MessageActionsLocal, DeleteForEveryoneBySenderOrRedactorOnly)
{
    std::vector<MessageDeleted> benSaw;
    QObject context;
    clients["ben"]->messageDeletions.listen(&context, [&](const MessageDeleted& d) { benSaw.push_back(d); });
    const auto amys = post("amy", group, QStringLiteral("mine to take back"));
    const auto cats = post("cat", group, QStringLiteral("cat says"));
    const auto cats2 = post("cat", group, QStringLiteral("cat again"));

    // A plain member may not delete someone else's message.
    api::deleteMessage(*clients["ben"], group, cats);
    // The sender deletes her own; everyone is told.
    api::deleteMessage(*clients["amy"], group, amys);
    // Ben tried to delete Cat's message before this, so exactly one notice, carrying Amy's id,
    // shows that his attempt announced nothing.
    ASSERT_TRUE(waitUntil([&] { return benSaw.size() == 1; }));
    EXPECT_EQ(benSaw[0].message_id(), amys);
    EXPECT_FALSE(stored(amys));
    EXPECT_TRUE(stored(cats));
    // A redactor deletes another's.
    server->store().run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
                        {qint64(group), qint64(ids["ben"])});
    api::deleteMessage(*clients["ben"], group, cats2);
    // The role was changed straight in the database while Ben stayed connected, so this passes
    // only if his new role counts without a new sign-in.
    ASSERT_TRUE(waitUntil([&] { return benSaw.size() == 2; }));
    EXPECT_EQ(benSaw[1].message_id(), cats2);
    EXPECT_FALSE(stored(cats2));
    // Checked a second time on purpose: Ben's refused request was sent earlier by the same client
    // than the one that has just succeeded, so it has had its turn by now.
    EXPECT_TRUE(stored(cats));
}

TEST_F(MessageActionsLocal, RemoveForMeHidesForThisUserOnly)
{
    std::vector<MessageDeleted> amySaw, benSaw;
    QObject context;
    clients["amy"]->messageDeletions.listen(&context, [&](const MessageDeleted& d) { amySaw.push_back(d); });
    clients["ben"]->messageDeletions.listen(&context, [&](const MessageDeleted& d) { benSaw.push_back(d); });
    const auto first = post("cat", group, QStringLiteral("one"));
    const auto second = post("cat", group, QStringLiteral("two"));
    api::hideMessage(*clients["amy"], group, first);
    // Amy's own client is told through the same messageDeletions stream that a delete for everyone
    // uses.
    ASSERT_TRUE(waitUntil([&] { return amySaw.size() == 1; }));
    EXPECT_EQ(amySaw[0].message_id(), first);
    EXPECT_EQ(historyIds("amy", group), std::vector<std::uint64_t>{second});
    // Ben still gets both messages, newest first, and the row itself stays in the database. Hiding
    // must therefore be kept per user and must not touch the message.
    EXPECT_EQ(historyIds("ben", group), (std::vector<std::uint64_t>{second, first}));
    EXPECT_TRUE(benSaw.empty());
    EXPECT_TRUE(stored(first));
}

TEST_F(MessageActionsLocal, ForwardArrivesElsewhereWithItsCreditAndRestrictedFilesStay)
{
    std::vector<ChatMessage> catGot;
    QObject context;
    clients["cat"]->incomingMessages.listen(&context, [&](const ChatMessage& m) { catGot.push_back(m); });
    const auto source = post("amy", group, QStringLiteral("worth passing on"));
    // A forward is an ordinary send with the credit filled in by the forwarding client. The text
    // is sent again, and the three fields name the author, the chat and the message it came from.
    SendMessageOptions forward;
    forward.forwardedFrom = QStringLiteral("amy");
    forward.forwardedChatId = group;
    forward.forwardedMessageId = source;
    api::sendMessage(*clients["ben"], other, QStringLiteral("worth passing on"), forward);
    // Cat belongs to the group as well, yet the first message she is expected to receive is the
    // one in the other chat. The counts in this test rely on posts made through the server helper
    // not showing up in her incoming stream.
    ASSERT_TRUE(waitUntil([&] { return !catGot.empty(); }));
    EXPECT_EQ(catGot[0].chat_id(), other);
    EXPECT_EQ(catGot[0].forwarded_from(), "amy");
    EXPECT_EQ(catGot[0].forwarded_chat_id(), group);
    EXPECT_EQ(catGot[0].forwarded_message_id(), source);
    // The credit stays with the stored message.
    const auto page = await(api::history(*clients["cat"], other));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].forwarded_from(), "amy");

    // A restricted picture is not passed on; an unrestricted one is, reused.
    const auto picture = devserver::storeMedium(*server, ids["amy"], encodedImage(8, 6, "PNG"), QStringLiteral("image/png"),
                                                QStringLiteral("p.png"), 8, 6);
    const auto locked = devserver::storeMedium(*server, ids["amy"], encodedImage(9, 6, "PNG"), QStringLiteral("image/png"),
                                               QStringLiteral("q.png"), 9, 6);
    // Restricted before it is posted. The server helper still posts it in the group; what is
    // refused is a client sending it on.
    devserver::restrictMedium(server->store(), locked);
    devserver::postMessage(*server, group, ids["amy"], QString(), devserver::nowSeconds(), picture);
    devserver::postMessage(*server, group, ids["amy"], QString(), devserver::nowSeconds(), locked);
    SendMessageOptions withLocked;
    withLocked.attachmentId = locked;
    withLocked.forwardedFrom = QStringLiteral("amy");
    // The locked picture is sent first and by the same client. When the allowed one arrives as
    // Cat's second message, the refusal has already been put to the test.
    api::sendMessage(*clients["ben"], other, QString(), withLocked);
    SendMessageOptions withPicture;
    withPicture.attachmentId = picture;
    withPicture.forwardedFrom = QStringLiteral("amy");
    api::sendMessage(*clients["ben"], other, QString(), withPicture);
    ASSERT_TRUE(waitUntil([&] { return catGot.size() == 2; }));
    EXPECT_EQ(catGot[1].attachment_id(), picture);
    // Leaves time for a late third message, since an absence can't be waited for.
    QTest::qWait(100);
    EXPECT_EQ(catGot.size(), 2u);
    // The restricted file says so to whoever sees it.
    const auto shown = devserver::messageById(server->store(),
                                              server->store()
                                                  .value(QStringLiteral("SELECT id FROM messages WHERE attachment_id = ?"),
                                                         {qint64(locked)})
                                                  .toULongLong(),
                                              ids["ben"]);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->attachment().restricted());
}

TEST_F(MessageActionsLocal, ReportIsKept)
{
    const auto said = post("cat", group, QStringLiteral("rude words"));
    // Awaiting the report means the server has answered before the table is read, so no polling is
    // needed here.
    await(api::report(*clients["amy"], ids["cat"], group, REPORT_REASON_OTHER, QString(), QString(), QStringLiteral("chat"),
                      said));
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT reporter_id FROM reports WHERE message_id = ?"), {qint64(said)})
                  .toULongLong(),
              ids["amy"]);
    // Nobody reports what they cannot see.
    const auto hidden = post("amy", group, QStringLiteral("not for ben's other chat"));
    // Dan is created after the group and never added to it, so the message exists but lies outside
    // what he can see. The refusal reaches the caller as an ApiException.
    devserver::createAccount(*server, {QStringLiteral("dan"), QStringLiteral("dan@example.com"),
                                       QStringLiteral("secret-dan"), QStringLiteral("dan"), true});
    auto dan = client("dan");
    EXPECT_THROW(await(api::report(*dan, ids["amy"], group, REPORT_REASON_SPAM, QString(), QString(),
                                   QStringLiteral("chat"), hidden)),
                 ApiException);
}

// Staff actions need an administrator; taking a post off keeps it out of the
// public feed and tells its author; every action stays on the record.
TEST_F(MessageActionsLocal, StaffActionsNeedAnAdministratorAndAreKept)
{
    devserver::Store& store = server->store();
    // Inserted with plain SQL, as the fixture has no helper for feed posts. The local name hides
    // the fixture's post() for the rest of this test.
    const qint64 post = store.insert(
        QStringLiteral("INSERT INTO posts (owner_kind, owner_id, author_id, text, created_at) VALUES ('user', ?, ?, ?, ?)"),
        {qint64(ids["amy"]), qint64(ids["amy"]), QStringLiteral("buy now"), qint64(1)});
    ASSERT_GT(post, 0);
    const auto postId = std::uint64_t(post);
    // Ben has no staff role, so the request fails although the action and the post are both valid.
    EXPECT_THROW(await(api::adminAct(*clients["ben"], QStringLiteral("hide_post"), postId, 0, QStringLiteral("x"))),
                 ApiException);
    store.run(QStringLiteral("UPDATE users SET staff_role = 'admin' WHERE id = ?"), {qint64(ids["cat"])});
    // With the role in place, two more refusals follow: an action name the server doesn't know,
    // and a post id that doesn't exist. Cat was signed in before she got the role, so it has to be
    // looked up after sign-in.
    EXPECT_THROW(await(api::adminAct(*clients["cat"], QStringLiteral("delete_everything"), postId)), ApiException);
    EXPECT_THROW(await(api::adminAct(*clients["cat"], QStringLiteral("hide_post"), postId + 1000)), ApiException);

    await(api::adminAct(*clients["cat"], QStringLiteral("hide_post"), postId, 0, QStringLiteral("spam links")));
    // The post is kept and just flagged as filtered from the feed. Its author gets a notice of the
    // kind "removed".
    EXPECT_EQ(store.value(QStringLiteral("SELECT feed_filtered FROM posts WHERE id = ?"), {qint64(postId)}).toInt(), 1);
    EXPECT_EQ(store.value(QStringLiteral("SELECT kind FROM moderation_notices WHERE user_id = ? AND post_id = ?"),
                          {qint64(ids["amy"]), qint64(postId)})
                  .toString(),
              QStringLiteral("removed"));
    // The number is the length in hours; 168 hours is one week. For hide_post above it was 0.
    await(api::adminAct(*clients["cat"], QStringLiteral("ban_user"), ids["ben"], 168, QStringLiteral("flooding")));
    QSqlQuery& rows = store.run(QStringLiteral("SELECT staff_id, action, target_id, hours, reason FROM staff_actions "
                                               "ORDER BY id"));
    std::vector<QString> kept;
    // User ids are turned back into names, so each row becomes one readable line. The target of
    // hide_post is a post and stays a number.
    while (rows.next())
        kept.push_back(QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(rows.value(0).toULongLong() == ids["cat"] ? QStringLiteral("cat") : QStringLiteral("?"),
                                rows.value(1).toString(),
                                rows.value(2).toULongLong() == ids["ben"] ? QStringLiteral("ben")
                                                                           : rows.value(2).toString(),
                                rows.value(3).toString(), rows.value(4).toString()));
    // run() returns a reference to a query, not a copy of its rows, so the statement is released
    // once they have been read.
    rows.finish();
    // Comparing the whole list also proves that the three refused attempts left no record.
    EXPECT_EQ(kept, (std::vector<QString>{QStringLiteral("cat hide_post %1 0 spam links").arg(postId),
                                          QStringLiteral("cat ban_user ben 168 flooding")}));
}

// The signed-in user reports a message through the sheets and blocks its
// sender through the dialog; the server keeps the report with its kind and
// the block with "hide me", and the block list the server gives back names
// the sender.
TEST_F(MessageActionsLocal, TheReportSheetsAndTheBlockDialogActOnTheServer)
{
    Pressable::setAnimationDuration(0);
    // This signs in the process-wide session, which the sheets and the dialog use. It is separate
    // from clients["amy"], though both belong to the same user.
    await(session().login(QStringLiteral("amy"), QStringLiteral("secret-amy")));
    ASSERT_NE(session().user(), nullptr);
    const auto said = post("cat", group, QStringLiteral("you again"));
    QWidget window;
    window.resize(480, 720);
    window.show();
    // Finds a child by object name, polling because the widget may appear later, and clicks its
    // centre with a real mouse event. A null parent or a name that never appears fails the
    // expectation, and then nothing is clicked.
    const auto tapNamed = [&](QWidget* parent, const QString& name) {
        QWidget* target = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            target = parent ? parent->findChild<QWidget*>(name) : nullptr;
            return target != nullptr;
        })) << name.toStdString();
        if (target)
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    };
    // The task is turned into a future so that the test can go on and click through the sheets
    // while the task waits for an answer.
    auto reported = futureOf(showReportSheet(&window, group, ids["cat"], {.messageId = said}));
    ASSERT_TRUE(waitUntil([&] { return openReportSheetOf(&window) != nullptr; }));
    tapNamed(openReportSheetOf(&window), QStringLiteral("row 1"));  // harassment
    // Each answer leads to another sheet whose rows reuse the same names, so the open sheet is
    // looked up afresh for every tap and no pointer is carried over.
    ASSERT_TRUE(waitUntil([&] { return openReportSheetOf(&window) != nullptr; }));
    tapNamed(openReportSheetOf(&window), QStringLiteral("row 1"));  // it targets someone else
    ASSERT_TRUE(waitUntil([&] { return openReportSheetOf(&window) != nullptr; }));
    tapNamed(openReportSheetOf(&window), QStringLiteral("row 1"));  // no minor
    // The last step is a text question and not a row sheet. Its left button ends the flow without
    // typing anything, and the task still reports true.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("askText")) != nullptr; }));
    tapNamed(window.findChild<QWidget*>(QStringLiteral("askText")), QStringLiteral("askTextLeft"));
    ASSERT_TRUE(settles(reported));
    EXPECT_TRUE(reported.result());
    QSqlQuery& row = server->store().run(
        QStringLiteral("SELECT reporter_id, reason, sub_reason, via FROM reports WHERE message_id = ?"), {qint64(said)});
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toULongLong(), ids["amy"]);
    // The first tap decides the reason and the second the sub-reason, so a shift in the order of
    // rows or sheets shows up here.
    EXPECT_EQ(row.value(1).toInt(), int(REPORT_REASON_HARASSMENT));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("targets_other"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("chat"));

    auto blocked = futureOf(confirmBlock(&window, ids["cat"], QStringLiteral("cat")));
    ASSERT_TRUE(waitUntil([&] { return openBlockDialogOf(&window) != nullptr; }));
    tapNamed(openBlockDialogOf(&window), QStringLiteral("block"));
    ASSERT_TRUE(settles(blocked));
    EXPECT_TRUE(blocked.result());
    // isBlocked asks the client's own knowledge, the request below asks the server; both have to
    // agree after the dialog.
    EXPECT_TRUE(isBlocked(ids["cat"]));
    const auto list = await(api::blockedUsers(session().api()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].user().id(), ids["cat"]);
    EXPECT_TRUE(list[0].hide_me());
    // The block list is shared by the process, so Cat would otherwise stay blocked for later
    // tests.
    clearBlocks();
}

TEST_F(MessageActionsLocal, AFivePictureAlbumIsOneMosaicOnASecondClient)
{
    // Ben watches the group through the real list.
    await(session().login(QStringLiteral("ben"), QStringLiteral("secret-ben")));
    // Installed before the view is created, so that the list builds real bubbles. The last line of
    // the test clears the row factory again.
    installBubbleRows();
    Chat chat;
    chat.set_id(group);
    chat.set_kind("group");
    chat.set_title("Hike");
    ChatController controller(chat, {});
    ChatMessagesView view(controller);
    view.resize(600, 900);
    view.show();
    // Waiting for the first load to finish while the chat is still empty means that the five
    // messages arrive later, as live traffic.
    ASSERT_TRUE(waitUntil([&] { return !controller.loading(); }));

    std::vector<AlbumItem> items;
    for (int i = 0; i < 5; ++i) {
        AlbumItem item;
        // Widths run from 40 to 44, so each of the five pictures has different bytes and gets
        // stored as its own medium.
        item.set_attachment_id(devserver::storeMedium(*server, ids["amy"], encodedImage(40 + i, 30, "PNG"),
                                                      QStringLiteral("image/png"), QStringLiteral("a.png"), 40 + i, 30));
        item.set_client_msg_id(newClientMsgId());
        items.push_back(item);
    }
    // The announced count has to match the number of items sent, here five.
    const QString groupId = QString::fromStdString(albumGroupId(5, 0, "fresh-1"));
    api::sendAlbum(*clients["amy"], group, groupId, QStringLiteral("the view"), items);
    ASSERT_TRUE(waitUntil([&] { return controller.messages().size() == 5; }));
    // Layout is forced on each poll, because the messages may be in the controller before the view
    // has arranged them. Five messages must end up as one row.
    ASSERT_TRUE(waitUntil([&] {
        view.layoutNow();
        return view.rowCount() == 1;
    }));
    const auto hit = view.hitAt(view.laidOut().front().box.center());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->kind, RowKind::album);
    // The album stands for its captioned message.
    EXPECT_EQ(hit->messageId, controller.messages().front().id());
    for (const auto& m : controller.messages())
        EXPECT_EQ(m.group_id(), groupId.toStdString());
    // The controller is disposed while the view still exists; the view is then destroyed before
    // it, being declared later.
    controller.dispose();
    setRowFactory({});
}

}  // namespace
}  // namespace kestu::tests
