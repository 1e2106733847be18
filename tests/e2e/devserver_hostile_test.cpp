// The local server against hostile input: broken and oversized frames,
// unknown payloads, requests before signing in, another user's chat and
// medium, and HTTP without a token.
#include <gtest/gtest.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWebSockets/QWebSocket>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Starts a fresh in-memory server for each fixture test and talks to it over loopback WebSocket
// and HTTP, checking what it refuses and that it still serves afterwards. The fixture makes three
// accounts, a direct chat between two of them, and tokens for one member and for the outsider. A
// test opens a socket, sends an Envelope under a request id and picks the reply out of `got`,
// which the socket's handler fills while the test waits. The last test uses no socket: it calls
// the sign-in limiter directly and moves time with a fake clock.
class DevServerHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        server = std::make_unique<devserver::Server>(options);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server->start());
        anna = devserver::createAccount(
            *server, {QStringLiteral("anna"), QStringLiteral("a@example.com"), QStringLiteral("secret-a"), {}, true});
        ben = devserver::createAccount(
            *server, {QStringLiteral("ben"), QStringLiteral("b@example.com"), QStringLiteral("secret-b"), {}, true});
        carl = devserver::createAccount(
            *server, {QStringLiteral("carl"), QStringLiteral("c@example.com"), QStringLiteral("secret-c"), {}, true});
        // carl is left out of this chat on purpose; the tests use him as the signed-in outsider.
        annaBen = devserver::directChat(server->store(), anna, ben);
        carlToken = devserver::issueToken(*server, carl, QStringLiteral("test"));
        annaToken = devserver::issueToken(*server, anna, QStringLiteral("test"));
    }

    // A raw socket; every binary frame it gets is decoded into `got`.
    std::unique_ptr<QWebSocket> open()
    {
        auto socket = std::make_unique<QWebSocket>();
        // The handler writes into the fixture and has no context object of its own, so a socket
        // must not outlive the fixture. Tests keep it in a local variable.
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, [this](const QByteArray& bytes) {
            Envelope envelope;
            if (wire::decode(bytes, envelope))
                got.push_back(envelope);
        });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server->port())));
        // ASSERT_TRUE needs a function returning void, so a failed connect is only recorded here
        // and the caller still gets the unconnected socket.
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        return socket;
    }

    // Sends and waits for the reply to `id`.
    std::optional<Envelope> ask(QWebSocket& socket, Envelope request, std::uint32_t id)
    {
        // The request is taken by value, so the id goes into a copy and the caller can send the
        // same envelope again under another id.
        request.set_request_id(id);
        socket.sendBinaryMessage(wire::encode(request));
        std::optional<Envelope> reply;
        // A timeout is not reported here; it shows as an empty optional, which callers check.
        // `got` is never emptied, so an id used twice in one test would match the earlier reply at
        // once.
        waitUntil([&] {
            for (const Envelope& e : got)
                if (e.request_id() == id)
                    reply = e;
            return reply.has_value();
        });
        return reply;
    }

    Envelope resume(const QString& token)
    {
        Envelope request;
        request.mutable_resume_request()->set_token(token.toStdString());
        return request;
    }

    std::unique_ptr<devserver::Server> server;
    std::vector<Envelope> got;
    std::uint64_t anna = 0, ben = 0, carl = 0, annaBen = 0;
    QString carlToken, annaToken;
};

TEST_F(DevServerHostile, BrokenFramesAreDroppedAndTheConnectionServesOn)
{
    auto socket = open();
    const QByteArray valid = wire::encode(resume(carlToken));
    const QByteArray cases[] = {
        valid.left(valid.size() - 3),                                    // truncated
        QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11),  // a varint that never ends
        QByteArray(3, '\0'),
    };
    // Nothing waits after these frames. They share one ordered connection with the request under
    // id 7, so its reply shows that the server got past all of them.
    for (const QByteArray& bytes : cases)
        socket->sendBinaryMessage(bytes);
    socket->sendTextMessage(QStringLiteral("not a frame"));
    Envelope unknown;  // a payload this server does not serve
    unknown.mutable_shop_entry_changed();  // a push the server sends, never takes
    const auto refused = ask(*socket, unknown, 7);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error().reason(), "unsupported request");
    const auto resumed = ask(*socket, resume(carlToken), 8);
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->resume_response().user().username(), "carl");
}

TEST_F(DevServerHostile, AnOversizedFrameClosesTheConnection)
{
    auto socket = open();
    Envelope huge;
    // The text alone is one byte over the limit, so the encoded frame is over it whatever the
    // envelope adds.
    huge.mutable_send_message()->set_text(std::string(devserver::kMaxFrameBytes + 1, 'x'));
    socket->sendBinaryMessage(wire::encode(huge));
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    auto again = open();  // the server itself lives on
    EXPECT_TRUE(ask(*again, resume(carlToken), 1).has_value());
}

TEST_F(DevServerHostile, NothingBeforeSigningInAndNothingOfOthers)
{
    auto socket = open();
    Envelope history;
    history.mutable_history_request()->set_chat_id(annaBen);
    const auto early = ask(*socket, history, 1);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->error().reason(), "unauthorized");

    ASSERT_TRUE(ask(*socket, resume(carlToken), 2).has_value());
    // The same request as under id 1, now signed in: the refusal must come from membership and no
    // longer from the missing sign-in.
    const auto notMine = ask(*socket, history, 3);
    ASSERT_TRUE(notMine.has_value());
    EXPECT_TRUE(notMine->has_error());  // carl is no member of anna's chat

    Envelope send;
    send.mutable_send_message()->set_chat_id(annaBen);
    send.mutable_send_message()->set_text("let me in");
    // Sent without a request id and not waited for; the edit after it on the same socket is, which
    // gives the send time to arrive before the messages are counted.
    socket->sendBinaryMessage(wire::encode(send));
    Envelope edit;
    edit.mutable_edit_message_request()->set_chat_id(annaBen);
    edit.mutable_edit_message_request()->set_message_id(1);
    edit.mutable_edit_message_request()->set_text("changed");
    ask(*socket, edit, 4);
    EXPECT_EQ(server->store().value(QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), 0);
}

TEST_F(DevServerHostile, AMediumOnlyForThoseWhoMaySeeIt)
{
    const std::uint64_t medium =
        devserver::storeMedium(*server, anna, QByteArray("private bytes"), QStringLiteral("application/octet-stream"),
                               QStringLiteral("note.bin"), 0, 0);
    // Posting the medium into the chat of anna and ben ties it to a conversation that carl is not
    // in.
    devserver::postMessage(*server, annaBen, anna, QString(), 1, medium);
    QNetworkAccessManager http;
    auto get = [&](const QString& token) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/media/%2").arg(server->port()).arg(medium)));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = http.get(request);
        // The status reads as 0 when no HTTP answer came, so a failed connection cannot pass for
        // one of the expected codes.
        waitUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return std::pair{status, body};
    };
    EXPECT_EQ(get(QString()).first, 401);
    EXPECT_EQ(get(QStringLiteral("made-up")).first, 401);
    // carl's token is valid, so this is not a 401; a 404 does not tell him that the medium exists.
    EXPECT_EQ(get(carlToken).first, 404);
    const auto [status, body] = get(annaToken);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "private bytes");
}

TEST_F(DevServerHostile, SignInAttemptsAreLimited)
{
    auto socket = open();
    std::optional<Envelope> last;
    // Every attempt must be answered, but only the twelfth has to name the limit, so the limit may
    // set in at any attempt up to that one.
    for (std::uint32_t id = 1; id <= 12; ++id) {
        Envelope login;
        login.mutable_login_request()->set_username("anna");
        login.mutable_login_request()->set_password("guess");
        last = ask(*socket, login, id);
        ASSERT_TRUE(last.has_value());
    }
    EXPECT_EQ(last->error().reason(), "too many attempts, try again later");
    Envelope right;  // even the right password waits now
    right.mutable_login_request()->set_username("anna");
    right.mutable_login_request()->set_password("secret-a");
    // Id 20 lies outside the loop's 1 to 12, so no earlier refusal in `got` can be taken for this
    // reply.
    EXPECT_TRUE(ask(*socket, right, 20)->has_error());
}

// A name tried once and never again is forgotten once its failure leaves
// the window; names still inside it are kept and still counted.
TEST(DevServerSignInLimit, NamesTriedOnceDoNotPileUp)
{
    FakeClock clock;
    devserver::Options options = devserver::Options::inMemory();
    // The server reads time through a reference to `clock`, which is declared first and so is
    // destroyed after it.
    options.nowMs = [&clock] { return clock.nowMs(); };
    devserver::Server server(options);
    ASSERT_TRUE(server.start());
    const QString peer = QStringLiteral("10.0.0.1");
    for (int round = 0; round < 4; ++round) {
        // Every name is new, 20,000 in all, while the address stays the same. The bound of 10,001
        // checked below is two rounds of 5,000 names and one key more, for the shared address.
        for (int i = 0; i < 5000; ++i)
            server.noteFailedSignIn(QStringLiteral("name-%1-%2").arg(round).arg(i), peer);
        // Eleven minutes outlast the failure window: the same step at the end of the test lets
        // "kept" try again.
        clock.advance(11 * 60 * 1000);
    }
    // Four rounds of 5,000 names; only the last two rounds' can be alive at a sweep.
    EXPECT_LE(server.signInFailureKeys(), 10001u);
    // Ten failures are enough to block both the name and the address, and the checks below take
    // the two apart.
    for (int i = 0; i < 10; ++i)
        server.noteFailedSignIn(QStringLiteral("kept"), QStringLiteral("10.0.0.2"));
    // A fresh address and other letter case: the refusal comes from the name alone, compared
    // without regard to case.
    EXPECT_FALSE(server.mayTrySignIn(QStringLiteral("KEPT"), QStringLiteral("10.0.0.3")));
    // An unused name from the address that failed: the refusal comes from the address alone.
    EXPECT_FALSE(server.mayTrySignIn(QStringLiteral("other"), QStringLiteral("10.0.0.2")));
    // Neither the name nor the address has failed, so the two refusals above are not a block on
    // everyone.
    EXPECT_TRUE(server.mayTrySignIn(QStringLiteral("other"), QStringLiteral("10.0.0.3")));
    clock.advance(11 * 60 * 1000);
    // Name and address were both blocked, so this passes only if both have been let go.
    EXPECT_TRUE(server.mayTrySignIn(QStringLiteral("kept"), QStringLiteral("10.0.0.2")));
}

}  // namespace
}  // namespace kestu::tests
