// The whole road against the local server: register, the e-mail code, sign
// in, a direct chat, a message and its echo on a second signed-in client,
// edit, reaction, read mark, a picture up and down through the media client
// and its cache, sign-out, and resuming with the stored token.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include "app/chat/chat_cache.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/chat.h"
#include "app/protocol/message.h"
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

// Runs the real client code against a local server. The client's session, media client, media
// cache and server address are reached through global functions and would pass from one test to
// the next, so TearDown clears them. The session stands for the first user; further users get an
// ApiService of their own from secondClient.
class DevServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        // Collects what the server prints, which is where lastCode finds the e-mail code. It is
        // set before the start so that no line is missed.
        options.say = [this](const QString& line) { said.append(line); };
        server = startLocalServer(options);
        ASSERT_TRUE(server);
    }

    // Runs before the fixture's members are destroyed, so the client's services go while the
    // server and the temporary folder still exist.
    void TearDown() override
    {
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The last code the server printed.
    QString lastCode() const
    {
        // Only a line that ends in exactly six digits after the colon matches: "code for anna:
        // 123456" gives "123456".
        static const QRegularExpression code(QStringLiteral("code for .*: (\\d{6})$"));
        // Goes from the newest line back, so a later code wins over an earlier one. Without any
        // match the result is an empty string, which the caller catches by checking for six
        // characters.
        for (auto it = said.crbegin(); it != said.crend(); ++it)
            if (const auto match = code.match(*it); match.hasMatch())
                return match.captured(1);
        return {};
    }

    // A second client: its own ApiService, signed in with a password.
    std::unique_ptr<ApiService> secondClient(const QString& username, const QString& password)
    {
        auto api = signedInClient(username, password);
        EXPECT_TRUE(api);
        return api;
    }

    TempAppFolder folder;
    // Declared before the server and so destroyed after it: the server's say callback appends to
    // this list.
    QStringList said;
    std::unique_ptr<devserver::Server> server;
};

TEST_F(DevServerEndToEnd, RegisterChatMediaSignOutAndResume)
{
    // ben's account is made directly, so only anna walks the road through registration and the
    // code.
    devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                       QStringLiteral("ben-secret"), QStringLiteral("Ben"), true});

    // Register: nothing is stored until the e-mail code comes back.
    EXPECT_TRUE(await(session().registerAccount(QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                QStringLiteral("anna-secret"))));
    EXPECT_EQ(session().user(), nullptr);
    const QString code = lastCode();
    ASSERT_EQ(code.size(), 6);
    // Tries a code that is sure to be wrong: 000000, or 111111 in the rare case that the real code
    // is 000000. The right code must still work after this failed try.
    EXPECT_THROW(await(session().verifyEmail(QStringLiteral("anna@example.com"), QStringLiteral("000000") == code
                                                                                     ? QStringLiteral("111111")
                                                                                     : QStringLiteral("000000"))),
                 ApiException);
    await(session().verifyEmail(QStringLiteral("anna@example.com"), code));
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->username(), "anna");
    ASSERT_TRUE(session().token().has_value());
    // Copied now, because after the sign-out it serves to show that the server no longer takes it.
    const QString token = *session().token();

    // A second signed-in client sees what anna sends.
    auto ben = secondClient(QStringLiteral("ben"), QStringLiteral("ben-secret"));
    std::vector<ChatMessage> benGot;
    std::vector<MessageEdited> benEdits;
    std::vector<ReactionsUpdate> benReactions;
    std::vector<ReadReceipt> benReads;
    // The listeners below write to the vectors above by reference. Being declared after the
    // vectors, context is destroyed before them.
    QObject context;
    ben->incomingMessages.listen(&context, [&](const ChatMessage& m) { benGot.push_back(m); });
    ben->messageEdits.listen(&context, [&](const MessageEdited& e) { benEdits.push_back(e); });
    ben->reactionUpdates.listen(&context, [&](const ReactionsUpdate& r) { benReactions.push_back(r); });
    ben->readReceipts.listen(&context, [&](const ReadReceipt& r) { benReads.push_back(r); });

    // Belongs to the present session, so it must not be used after setSession puts a new session
    // in place further down.
    ApiService& anna = session().api();
    const auto benUser = await(api::lookupUser(anna, QStringLiteral("ben")));
    ASSERT_TRUE(benUser.has_value());
    const Chat chat = await(api::openDirect(anna, benUser->id()));
    EXPECT_EQ(chat.kind(), "direct");
    EXPECT_EQ(await(api::openDirect(anna, benUser->id())).id(), chat.id());  // one direct chat per pair

    SendMessageOptions once;
    // Both sends carry this one id, which is how the server can tell a resend from a second
    // message with the same text.
    once.clientMsgId = newClientMsgId();
    api::sendMessage(anna, chat.id(), QStringLiteral("hello ben"), once);
    api::sendMessage(anna, chat.id(), QStringLiteral("hello ben"), once);  // a resend
    ASSERT_TRUE(waitUntil([&] { return !benGot.empty(); }));
    EXPECT_EQ(benGot[0].text(), "hello ben");
    EXPECT_EQ(benGot[0].sender_id(), session().user()->id());
    // Asked through ben's client, so it counts what the server stored and not what anna's client
    // believes it sent.
    const auto history = await(api::history(*ben, chat.id()));
    ASSERT_EQ(history.size(), 1u) << "the resend stored a second message";
    const std::uint64_t messageId = history[0].id();

    api::editMessage(anna, chat.id(), messageId, QStringLiteral("hello, ben"));
    ASSERT_TRUE(waitUntil([&] { return !benEdits.empty(); }));
    EXPECT_EQ(benEdits[0].text(), "hello, ben");

    api::react(*ben, messageId, QStringLiteral("👍"));
    ASSERT_TRUE(waitUntil([&] { return !benReactions.empty(); }));
    ASSERT_EQ(benReactions[0].reactions_size(), 1);
    EXPECT_EQ(benReactions[0].reactions(0).count(), 1u);
    // True because the listening client is ben's, and the reaction was his.
    EXPECT_TRUE(benReactions[0].reactions(0).mine());

    api::markRead(*ben, chat.id(), messageId);
    ASSERT_TRUE(waitUntil([&] { return !benReads.empty(); }));
    // The receipt comes back to the reader's own client too: ben both sets the mark and hears of
    // it.
    EXPECT_EQ(benReads[0].up_to_message_id(), messageId);
    EXPECT_EQ(benReads[0].reader_id(), benUser->id());

    // A picture up through the media client, sent, and down through ben's cache.
    const QByteArray picture = encodedImage(64, 48, "PNG");
    const Attachment stored =
        await(media().upload(picture, QStringLiteral("../../etc/passwd.png"), QStringLiteral("image/png")));
    EXPECT_GT(stored.id(), 0u);
    EXPECT_EQ(stored.size(), std::uint64_t(picture.size()));
    EXPECT_EQ(stored.filename(), "passwd.png");  // only the last part of a name is kept
    // The upload passes only bytes, a name and a type, so the width must have been read from the
    // picture itself.
    EXPECT_EQ(stored.width(), 64u);
    EXPECT_TRUE(stored.has_thumbnail());
    SendMessageOptions withPicture;
    withPicture.attachmentId = stored.id();
    withPicture.clientMsgId = newClientMsgId();
    // The text may be empty when an attachment is given.
    api::sendMessage(anna, chat.id(), QString(), withPicture);
    // Exactly two: the greeting once and this picture. Had the resend reached ben as well, the
    // picture would not be at index 1.
    ASSERT_TRUE(waitUntil([&] { return benGot.size() == 2; }));
    EXPECT_EQ(benGot[1].attachment().id(), stored.id());
    const QByteArray down = await(mediaCache().bytes(stored.id(), stored.size(), MediaCategory::image));
    // Compared byte for byte, so a picture encoded anew on the way would fail even if it looked
    // the same.
    EXPECT_EQ(down, picture);

    // Sign out, sign in again with the password, then resume with the stored token.
    await(session().logout());
    EXPECT_EQ(session().user(), nullptr);
    EXPECT_THROW(await(api::resume(session().api(), token)), ApiException);  // that token is gone
    // The old token died with the sign-out, so a new login is needed to have a valid token stored
    // for the resume.
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    // A new Session acts like a restarted client: it knows nothing of the login in memory and must
    // get the user back from what was stored.
    setSession(std::make_unique<Session>());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    EXPECT_TRUE(await(session().tryResume()));
    ASSERT_NE(session().user(), nullptr);
    EXPECT_EQ(session().user()->username(), "anna");
    // The session may come up from its cache first. That passes as long as the server's answer
    // takes over within the wait; staying on the cache fails.
    EXPECT_FALSE(session().fromCache() && !waitUntil([] { return !session().fromCache(); }));
}

// Chat roles carry the client's names, so its menus offer what the server
// allows: the creator is the author, an appointed manager a redactor.
TEST_F(DevServerEndToEnd, ChatRolesUseTheClientsNamesAndTheirRights)
{
    for (const char* name : {"ben", "cora"})
        devserver::createAccount(*server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(name),
                                           QStringLiteral("%1-secret").arg(name), QString::fromLatin1(name), true});
    await(session().login(QStringLiteral("ben"), QStringLiteral("ben-secret")));
    // ben acts through the global session, cora through a client of her own, so both are signed in
    // at once.
    ApiService& ben = session().api();
    auto cora = secondClient(QStringLiteral("cora"), QStringLiteral("cora-secret"));
    const auto coraUser = await(api::lookupUser(ben, QStringLiteral("cora")));
    ASSERT_TRUE(coraUser.has_value());

    const Chat group = await(api::createChat(ben, QStringLiteral("group"), QStringLiteral("Ridge walk")));
    EXPECT_EQ(await(api::addMember(ben, group.id(), coraUser->id(), QStringLiteral("member"))).role(), "member");
    // Asks the server for the chat list on every call, so it shows the role as it stands now. A
    // chat missing from the list gives other, which the end of the test uses as the sign that the
    // chat is gone.
    const auto roleOf = [](ApiService& api, std::uint64_t chatId) {
        for (const ChatSummary& summary : await(api::listChats(api)))
            if (summary.chat().id() == chatId)
                return chatRoleOf(summary.my_role());
        return ChatRole::other;
    };
    ASSERT_TRUE(waitUntil([&] { return roleOf(*cora, group.id()) == ChatRole::member; }));
    EXPECT_EQ(roleOf(ben, group.id()), ChatRole::author);

    // A plain member may neither delete another's message nor the chat.
    api::sendMessage(ben, group.id(), QStringLiteral("meet at nine"), {.clientMsgId = newClientMsgId()});
    std::uint64_t messageId = 0;
    // Polls until cora's own history shows the message, because sendMessage is not awaited. An id
    // of 0 stands for not there yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto page = await(api::history(*cora, group.id()));
        messageId = page.empty() ? 0 : page.front().id();
        return messageId != 0;
    }));
    // Not awaited, so a refusal does not show here. It shows below, where ben still counts one
    // message after cora's next request has been answered.
    api::deleteMessage(*cora, group.id(), messageId);
    EXPECT_THROW(await(api::deleteChatConfirmed(*cora, group.id())), ApiException);
    EXPECT_EQ(await(api::history(ben, group.id())).size(), 1u);

    // Made a redactor, she may delete it.
    EXPECT_EQ(await(api::addMember(ben, group.id(), coraUser->id(), QStringLiteral("redactor"))).role(), "redactor");
    ASSERT_TRUE(waitUntil([&] { return roleOf(*cora, group.id()) == ChatRole::redactor; }));
    // The very request that had no effect for a member; only her role has changed since.
    api::deleteMessage(*cora, group.id(), messageId);
    ASSERT_TRUE(waitUntil([&] { return await(api::history(ben, group.id())).empty(); }));

    // Only the author deletes the chat.
    EXPECT_THROW(await(api::deleteChatConfirmed(*cora, group.id())), ApiException);
    await(api::deleteChatConfirmed(ben, group.id()));
    EXPECT_EQ(roleOf(ben, group.id()), ChatRole::other);
}

// The server of one run: plain only on loopback, TLS everywhere else.
TEST(RunServer, PlainOnlyOnLoopback)
{
    // ws is null in the refused rows, where the address has to stay what it was before.
    struct Case {
        const char* given;
        bool accepted;
        const char* ws;
    };
    const Case cases[] = {
        {"127.0.0.1:8765", true, "ws://127.0.0.1:8765/ws"},
        {"localhost:9000", true, "ws://localhost:9000/ws"},
        {"[::1]:8765", true, "ws://[::1]:8765/ws"},
        {"127.0.0.2:1", true, "ws://127.0.0.2:1/ws"},
        {"chat.example.org:8443", true, "wss://chat.example.org:8443/ws"},
        {"chat.example.org", true, "wss://chat.example.org/ws"},
        {"localhost.example.org:80", true, "wss://localhost.example.org:80/ws"},
        {"10.0.0.5:8765", true, "wss://10.0.0.5:8765/ws"},
        {"127.0.0.1:0", false, nullptr},
        {"127.0.0.1:70000", false, nullptr},
        {"user@127.0.0.1:8765", false, nullptr},
        {"127.0.0.1/ws:8765", false, nullptr},
        {"[::1:8765", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        // Starts every row from the default address, so that no row depends on the one before it.
        ServerConfig::reset();
        const QString before = ServerConfig::wsUrl();
        EXPECT_EQ(ServerConfig::setRunServer(QString::fromUtf8(c.given)), c.accepted) << c.given;
        // A refused value must leave the address untouched, not half changed.
        EXPECT_EQ(ServerConfig::wsUrl(), c.accepted ? QString::fromUtf8(c.ws) : before) << c.given;
        // Once a server is accepted there is no fallback host, so the run cannot drift to another
        // server. For refused rows this line demands nothing.
        EXPECT_FALSE(ServerConfig::fallbackHost().has_value() && c.accepted) << c.given;
    }
    // This test has no fixture to clean up after it, and the address is global.
    ServerConfig::reset();
}

// Media folders of servers in memory that a dead process left behind go
// when the next one starts; a living process's folders stay.
TEST(LocalServerMedia, FoldersLeftByDeadProcessesGoWhenAServerStarts)
{
    // The folder name carries the id of the process that made it, which is how a later start can
    // tell whose folder it is.
    const QString temp = QDir::tempPath();
    // Above any process id the kernel hands out.
    const QString dead = temp + QStringLiteral("/velk-devserver-2147483600-1f00");
    const QString living =
        temp + QStringLiteral("/velk-devserver-%1-2f00").arg(QCoreApplication::applicationPid());
    // Each folder gets a file, so removing the dead one has to clear its content too; an empty
    // folder would prove less.
    for (const QString& folder : {dead, living}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/medium"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = startLocalServer(options);
    ASSERT_TRUE(server);
    EXPECT_FALSE(QDir(dead).exists()) << "left by a process that is gone";
    EXPECT_TRUE(QDir(living).exists()) << "this process may still use it";
    // The server left this folder alone, as it should, so the test clears it away itself.
    QDir(living).removeRecursively();
}

}  // namespace
}  // namespace kestu::tests
