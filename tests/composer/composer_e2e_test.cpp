// The composer against the local server: typing and Enter, a reply, an edit,
// silent and when-online sends, joining a group, subscribing to and muting a
// channel, unblocking a peer, three dropped files, a GIF and an emote.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/emotes/emote_services.h"
#include "app/emotes/emote_views.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_results.h"
#include "app/net/blocks.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/composer.h"
#include "app/compose/composer_aids.h"
#include "app/screens/chat/message_bubble.h"
#include "app/spaces/linked_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the real composer, controller and network code against a server in the same process. SetUp
// starts the server, creates three accounts and signs the app in as anna; a test then opens a chat
// through openChat and works the widgets with key and mouse events. The result is checked at the
// far end: in what a second signed-in client receives, or in the server's own store. Since
// messages travel over real connections, the tests wait for each effect before they build on it.
// The session, blocks, drafts and media services are shared by the whole process, so TearDown
// resets them.
class ComposerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        Pressable::setAnimationDuration(0);
        // The ids are kept by name because the checks in the server's store need numbers. The
        // password is the same one client() signs in with.
        for (const char* name : {"anna", "ben", "cara"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name), QString::fromLatin1(name) + "@example.com",
                                                           QStringLiteral("secret-pass"), QString::fromLatin1(name), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-pass")));
        ASSERT_NE(session().user(), nullptr);
    }

    // The window goes first because its surface was built on the controller, then the controller,
    // and only then the shared services both could still use. The server itself ends later, with
    // the fixture's members.
    void TearDown() override
    {
        window.reset();
        controller.reset();
        Outgoing::reset();
        ChatController::clearDrafts();
        clearBlocks();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Signs in a second user over a connection of their own, apart from the app's session. The
    // steps can't change places: the login needs the open transport, and markHealthy needs the
    // socket that the login returns.
    std::unique_ptr<ApiService> client(const QString& username, QString* token = nullptr)
    {
        auto api = std::make_unique<ApiService>();
        api->connect();
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so don't
        // compile in a function that returns one.
        EXPECT_TRUE(await(api->awaitTransport()));
        const AuthResult signedIn = await(api::login(*api, username, QStringLiteral("secret-pass")));
        EXPECT_FALSE(signedIn.token.isEmpty());
        api->markHealthy(signedIn.socket);
        if (token)
            *token = signedIn.token;
        return api;
    }

    // What a client signed in with `token` downloads of a medium.
    static QByteArray download(std::uint64_t mediaId, const QString& token)
    {
        QNetworkAccessManager http;
        QNetworkRequest request(QUrl(ServerConfig::httpBase() + QStringLiteral("/media/") + QString::number(mediaId)));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = http.get(request);
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        // A refused or failed download gives an empty array, so a comparison with the expected
        // bytes fails instead of the helper.
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        reply->deleteLater();
        return body;
    }

    // The name must be one of the accounts from SetUp, because the answer is dereferenced at once.
    User userNamed(const char* name) { return *await(api::lookupUser(session().api(), QString::fromLatin1(name))); }

    // Replaces the open chat, the old window again before its controller, and returns only when
    // the new controller has finished loading. A reference returned earlier is dead after the next
    // call. An empty role opens the chat as someone who is not a member.
    ChatComposerSurface& openChat(const Chat& chat, std::vector<User> members, const QString& role)
    {
        window.reset();
        controller.reset();
        ChatControllerOptions options;
        options.myRole = role;
        controller = std::make_unique<ChatController>(chat, std::move(members), options);
        EXPECT_TRUE(waitUntil([this] { return !controller->loading(); }));
        window = std::make_unique<QWidget>();
        window->resize(420, 500);
        surface = new ChatComposerSurface(*controller, window.get());
        surface->setGeometry(0, 300, 420, 200);
        window->show();
        return *surface;
    }

    // Creates the chat in the store without going through the API, then sets its public flag by
    // SQL. The Chat returned is filled by hand, so it has to repeat what the store now holds.
    Chat publicChat(const QString& kind, const QString& title, std::uint64_t owner)
    {
        const std::uint64_t id = devserver::createChat(server->store(), kind, title, owner, {});
        server->store().run(QStringLiteral("UPDATE chats SET is_public = 1 WHERE id = ?"), {qint64(id)});
        Chat chat;
        chat.set_id(id);
        chat.set_kind(kind.toStdString());
        chat.set_title(title.toStdString());
        chat.set_is_public(true);
        return chat;
    }

    // Sends real key events to the field, so the text is added to what the input already holds and
    // Return takes the same way as a user's. openChat must have run, or there is no surface.
    void typeAndEnter(const QString& text)
    {
        ComposerField* field = surface->composer()->field();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Members are destroyed from the last to the first: the window before the controller, the
    // server after both, and the folder at the very end.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
    std::unique_ptr<ChatController> controller;
    std::unique_ptr<QWidget> window;
    // Owned by the window, its parent; this pointer is valid only while that window is open.
    ChatComposerSurface* surface = nullptr;
};

TEST_F(ComposerEndToEnd, TypingReplyingEditingAndSendOptionsReachThePeer)
{
    auto ben = client(QStringLiteral("ben"));
    std::vector<ChatMessage> benGot;
    std::vector<MessageEdited> benEdits;
    // Declared after the two vectors and so destroyed before them, which ends the listening while
    // the vectors it writes to still exist.
    QObject context;
    ben->incomingMessages.listen(&context, [&](const ChatMessage& m) { benGot.push_back(m); });
    ben->messageEdits.listen(&context, [&](const MessageEdited& e) { benEdits.push_back(e); });

    const User benUser = userNamed("ben");
    const Chat chat = await(api::openDirect(session().api(), benUser.id()));
    openChat(chat, {*session().user(), benUser}, QStringLiteral("member"));

    typeAndEnter(QStringLiteral("hello ben"));
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 1; }));
    EXPECT_EQ(benGot[0].text(), "hello ben");
    EXPECT_TRUE(controller->input().text().isEmpty());
    // Ben having the message doesn't mean that anna's own list shows it yet, and the reply below
    // takes its target from that list.
    ASSERT_TRUE(waitUntil([&] { return controller->messages().size() == 1; }));

    controller->setReply(controller->messages().back());
    typeAndEnter(QStringLiteral("and a reply"));
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 2; }));
    EXPECT_EQ(benGot[1].reply_to(), benGot[0].id());

    ASSERT_TRUE(waitUntil([&] { return controller->messages().size() == 2; }));
    // front() is the oldest message, "hello ben". From here on Return sends an edit of it, which
    // reaches ben as an edit event and not as a message.
    controller->startEdit(controller->messages().front());
    controller->input().setText(QStringLiteral("hello, ben"));
    QTest::keyClick(surface->composer()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !benEdits.empty(); }));
    EXPECT_EQ(benEdits[0].text(), "hello, ben");

    // Silent, through the send options.
    controller->input().setText(QStringLiteral("shh"));
    surface->composer()->openSendOptions();
    auto* sheet = window->findChild<SendOptionsSheet*>();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->entries()[0], Qt::LeftButton);
    // Three and not four: the first text, the reply and this one. The edit in between must not
    // have come as a new message.
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 3; }));
    EXPECT_EQ(benGot[2].text(), "shh");
}

// Cara has an account but no connection until the test makes one, so the server sees her as
// offline while the message is sent.
TEST_F(ComposerEndToEnd, WhenOnlineWaitsUntilThePeerSignsIn)
{
    const User caraUser = userNamed("cara");
    const Chat chat = await(api::openDirect(session().api(), caraUser.id()));
    openChat(chat, {*session().user(), caraUser}, QStringLiteral("member"));

    controller->input().setText(QStringLiteral("see you"));
    surface->composer()->openSendOptions();
    auto* sheet = window->findChild<SendOptionsSheet*>();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->entries().size(), 3);
    // The second of the three entries; the first is the silent send used in the test above.
    QTest::mouseClick(sheet->entries()[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return !controller->pending().empty() && controller->pending()[0]->status == PendingStatus::scheduled;
    }));
    // The held message must not be in the chat's history yet, so the store is asked directly while
    // cara is still away.
    EXPECT_EQ(server->store().value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ?"),
                                   {qint64(chat.id())}).toInt(), 0);

    auto cara = client(QStringLiteral("cara"));
    // Asks the server anew on each check. That way it doesn't matter whether the message was
    // released before or after the client was ready.
    const auto history = [&] { return await(api::history(*cara, chat.id())); };
    ASSERT_TRUE(waitUntil([&] { return history().size() == 1; }));
    EXPECT_EQ(history()[0].text(), "see you");
    EXPECT_TRUE(waitUntil([&] { return controller->pending().empty(); })) << "the held message settled";
}

TEST_F(ComposerEndToEnd, JoinSubscribeMuteAndUnblock)
{
    const Chat group = publicChat(QStringLiteral("group"), QStringLiteral("Runners"), ids["ben"]);
    auto& groupSurface = openChat(group, {userNamed("ben")}, QString());
    // The kind tells which widget entry() holds. static_cast checks nothing at run time, so the
    // kind has to be right before the cast.
    ASSERT_EQ(groupSurface.kind(), ComposerSurfaceKind::join);
    QTest::mouseClick(static_cast<JoinButton*>(groupSurface.entry())->button(), Qt::LeftButton);
    // The surface changes in place: the reference stays good, but entry() has to be fetched again
    // after each change of kind.
    ASSERT_TRUE(waitUntil([&] { return groupSurface.kind() == ComposerSurfaceKind::composer; }));
    EXPECT_EQ(devserver::roleIn(server->store(), group.id(), ids["anna"]), QStringLiteral("member"));

    const Chat channel = publicChat(QStringLiteral("channel"), QStringLiteral("News"), ids["ben"]);
    auto& channelSurface = openChat(channel, {userNamed("ben")}, QString());
    QTest::mouseClick(static_cast<JoinButton*>(channelSurface.entry())->button(), Qt::LeftButton);
    // Joining a channel leads to the mute bar, where joining the group led to the composer.
    ASSERT_TRUE(waitUntil([&] { return channelSurface.kind() == ComposerSurfaceKind::mute; }));
    auto* bar = static_cast<MuteBar*>(channelSurface.entry());
    QTest::mouseClick(bar->button(), Qt::LeftButton);
    // Read from the server's table, because the label alone would only show that the app changed
    // its own state.
    const auto mutedOnServer = [&] {
        return server->store()
            .value(QStringLiteral("SELECT muted FROM members WHERE chat_id = ? AND user_id = ?"),
                   {qint64(channel.id()), qint64(ids["anna"])})
            .toBool();
    };
    ASSERT_TRUE(waitUntil(mutedOnServer));
    EXPECT_EQ(bar->label(), QStringLiteral("Unmute"));

    // Unblocking the peer of a direct chat.
    const User benUser = userNamed("ben");
    const Chat direct = await(api::openDirect(session().api(), benUser.id()));
    // The block is set twice, on the server through the API and in the app's own list through
    // rememberBlock, both before the chat is opened. The last check of the test looks at the
    // server's side again.
    await(api::setBlocked(session().api(), benUser.id(), true));
    rememberBlock(benUser.id(), true);
    auto& blocked = openChat(direct, {*session().user(), benUser}, QStringLiteral("member"));
    ASSERT_EQ(blocked.kind(), ComposerSurfaceKind::blocked);
    QTest::mouseClick(static_cast<BlockedNotice*>(blocked.entry())->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return blocked.kind() == ComposerSurfaceKind::composer; }));
    EXPECT_FALSE(devserver::isBlockedBy(server->store(), ids["anna"], ids["ben"]));
}

TEST_F(ComposerEndToEnd, ThreeDroppedFilesAreStagedInOrderAndAllArrive)
{
    auto ben = client(QStringLiteral("ben"));
    std::vector<ChatMessage> benGot;
    QObject context;
    ben->incomingMessages.listen(&context, [&](const ChatMessage& m) { benGot.push_back(m); });
    const User benUser = userNamed("ben");
    const Chat chat = await(api::openDirect(session().api(), benUser.id()));
    openChat(chat, {*session().user(), benUser}, QStringLiteral("member"));

    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"one.txt", "two.pdf", "three.zip"}) {
        // Lives for one turn of the loop: its destructor flushes and closes the file, so the
        // contents are on disk before the paths are dropped.
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("contents of ") + name);
        paths << f.fileName();
    }
    FileDropZone zone(*controller, new QWidget);
    // The return value counts the files taken, here all three.
    EXPECT_EQ(zone.dropPaths(paths), 3);
    QStringList staged;
    for (const auto& item : controller->staged())
        staged << item->filename;
    EXPECT_EQ(staged, (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.pdf"), QStringLiteral("three.zip")}));
    // The field is empty, so Return sends the staged files alone.
    QTest::keyClick(surface->composer()->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 3; }, 10000));
    QStringList names;
    for (const auto& m : benGot)
        names << QString::fromStdString(m.attachment().filename());
    // Documents are uploaded side by side and go out as each upload ends.
    names.sort();
    // Sorted by name, "three.zip" comes before "two.pdf", so this order differs from the one they
    // were dropped in.
    EXPECT_EQ(names, (QStringList{QStringLiteral("one.txt"), QStringLiteral("three.zip"), QStringLiteral("two.pdf")}));
}

// A GIF found in the demo set goes out through the upload stage and arrives
// at the peer as an animated picture it can download.
TEST_F(ComposerEndToEnd, AGifFromThePickerReachesThePeerAsAnAnimation)
{
    // Ben's own token is needed later, so that the download shows what the peer may fetch and not
    // what the sender can.
    QString benToken;
    auto ben = client(QStringLiteral("ben"), &benToken);
    std::vector<ChatMessage> benGot;
    QObject context;
    ben->incomingMessages.listen(&context, [&](const ChatMessage& m) { benGot.push_back(m); });
    const User benUser = userNamed("ben");
    const Chat chat = await(api::openDirect(session().api(), benUser.id()));
    openChat(chat, {*session().user(), benUser}, QStringLiteral("member"));

    const GifResults found = await(searchGifs(QStringLiteral("cat"), 1));
    ASSERT_FALSE(found.gifs.isEmpty());
    // Fetched apart from the send, as the reference for what ben downloads at the end.
    const QByteArray picked = await(gifBytes(found.gifs[0].url, found.gifs[0].proxyUrl));
    await(controller->sendGif(found.gifs[0]));
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 1; }, 10000));
    const Attachment& got = benGot[0].attachment();
    EXPECT_EQ(got.mime_type(), "image/gif");
    EXPECT_EQ(got.filename(), "gif.gif");

    const QByteArray bytes = download(got.id(), benToken);
    // The upload must pass the file on byte for byte; a re-encoded picture would fail here even if
    // it still moved.
    EXPECT_EQ(bytes, picked);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // More than one frame tells an animation from a still picture that merely has the GIF type.
    EXPECT_GT(reader.imageCount(), 1);
    EXPECT_TRUE(controller->pending().empty());
}

// An emote put into the composer goes out as its token, and the peer's bubble
// draws it as a picture, not as ":name:".
TEST_F(ComposerEndToEnd, AnEmoteFromTheComposerIsAPictureInThePeersBubble)
{
    // These two hooks let message text find emote pictures. They must be set before the bubble is
    // laid out, and since they are process-wide the test clears them at its end.
    setEmotePictureSource(emoteFrameForText);
    setEmoteFailedCheck(emoteFailedForText);
    auto ben = client(QStringLiteral("ben"));
    std::vector<ChatMessage> benGot;
    QObject context;
    ben->incomingMessages.listen(&context, [&](const ChatMessage& m) { benGot.push_back(m); });
    const User benUser = userNamed("ben");
    const Chat chat = await(api::openDirect(session().api(), benUser.id()));
    openChat(chat, {*session().user(), benUser}, QStringLiteral("member"));

    const EmotePage page = await(searchEmotePage(QString(), 1));
    ASSERT_FALSE(page.emotes.isEmpty());
    const Emote emote = page.emotes[0];
    // Goes in first; the typed text then follows it, with a leading space that stays in the
    // message.
    controller->input().insertEmote(emote);
    typeAndEnter(QStringLiteral(" on my way"));
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 1; }));
    const QString wire = QString::fromStdString(benGot[0].text());
    // An emote with the name wave and the id 12 would go out as "<:wave:12> on my way".
    EXPECT_EQ(wire, QStringLiteral("<:%1:%2> on my way").arg(emote.name, emote.id));

    BubbleArgs args;
    args.message = benGot[0];
    MessageBubble bubble(std::move(args));
    bubble.measure(400);
    ASSERT_TRUE(bubble.text());
    // The picture loads, the text is laid out again, and the name never shows.
    EXPECT_TRUE(waitUntil([&] { return !emoteFrameForText(emote.id).isNull(); }));
    bubble.measure(300);
    EXPECT_FALSE(bubble.text()->shownText().contains(emote.name));
    EXPECT_TRUE(bubble.text()->shownText().contains(QStringLiteral("on my way")));
    setEmotePictureSource(nullptr);
    setEmoteFailedCheck(nullptr);
}

}  // namespace
}  // namespace kestu::tests
