// The local server against those who never sign in and those who send more
// than it can take: request bodies without a token, bodies that never come,
// sockets that talk without signing in, the number of such connections, and
// a client flooding requests while it reads none of the replies.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class DevServerLimits : public ::testing::Test {
protected:
    void start(devserver::Options options = devserver::Options::inMemory())
    {
        server = std::make_unique<devserver::Server>(std::move(options));
        ASSERT_TRUE(server->start());
        anna = devserver::createAccount(
            *server, {QStringLiteral("anna"), QStringLiteral("a@example.com"), QStringLiteral("secret-a"), {}, true});
        token = devserver::issueToken(*server, anna, QStringLiteral("test")).toUtf8();
    }

    // A raw connection that has sent `bytes`; what comes back gathers in `answer`.
    std::unique_ptr<QTcpSocket> raw(const QByteArray& bytes, QByteArray* answer = nullptr)
    {
        auto socket = std::make_unique<QTcpSocket>();
        if (answer)
            QObject::connect(socket.get(), &QTcpSocket::readyRead,
                             [s = socket.get(), answer] { *answer += s->readAll(); });
        socket->connectToHost(QStringLiteral("127.0.0.1"), server->port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        socket->write(bytes);
        return socket;
    }

    QByteArray uploadHead(qint64 length, bool withToken)
    {
        QByteArray head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " +
                          QByteArray::number(length) + "\r\n";
        if (withToken)
            head += "Authorization: Bearer " + token + "\r\n";
        return head + "\r\n";
    }

    std::unique_ptr<QWebSocket> openSocket()
    {
        auto socket = std::make_unique<QWebSocket>();
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server->port())));
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        return socket;
    }

    static QByteArray ping(const std::string& text)
    {
        Envelope envelope;
        envelope.mutable_ping()->set_text(text);
        return wire::encode(envelope);
    }

    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    QByteArray token;
};

// A body announced without a valid token is refused from the head, before
// a byte of it is read or held.
TEST_F(DevServerLimits, ABodyWithoutATokenIsRefusedFromItsHead)
{
    start();
    QByteArray answer;
    auto socket = raw(uploadHead(50'000'000, false) + QByteArray(4096, 'x'), &answer);
    ASSERT_TRUE(waitUntil([&] { return answer.contains("\r\n\r\n"); })) << "no answer before the body";
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 401")) << answer.left(40).toStdString();
    EXPECT_EQ(server->heldBodyBytes(), 0);
}

// An upload is written to a file as it comes, not held; it is stored whole.
TEST_F(DevServerLimits, AnUploadGoesToAFileAsItComes)
{
    start();
    QByteArray body(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7919) >> 3);
    QByteArray answer;
    auto socket = raw(uploadHead(body.size(), true) + body.left(2 * 1024 * 1024), &answer);
    const QDir incoming(server->mediaDir() + QStringLiteral("/incoming"));
    ASSERT_TRUE(waitUntil([&] {
        const QFileInfoList files = incoming.entryInfoList(QDir::Files);
        return !files.isEmpty() && files.front().size() == 2 * 1024 * 1024;
    })) << "the body's first part never reached a file: "
        << incoming.entryList(QDir::AllEntries | QDir::Hidden).join(u' ').toStdString() << " "
        << answer.left(60).toStdString() << " in " << incoming.path().toStdString();
    EXPECT_EQ(server->heldBodyBytes(), 0);
    socket->write(body.mid(2 * 1024 * 1024));
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState || answer.size() > 200; }));
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(60).toStdString();
    EXPECT_TRUE(incoming.entryList(QDir::Files).isEmpty());
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(QFileInfo(devserver::storedFilePath(*server, sha)).size(), body.size());
    EXPECT_EQ(server->store().value(QStringLiteral("SELECT size FROM media WHERE sha256 = ?"), {sha}).toLongLong(),
              body.size());
}

// Bodies held in memory at once are bounded: past the bound a request is
// answered "busy" at once.
TEST_F(DevServerLimits, BodiesHeldAtOnceAreBounded)
{
    devserver::Options options = devserver::Options::inMemory();
    options.heldBodyLimit = 100 * 1024;
    start(options);
    QByteArray first, second;
    auto a = raw(uploadHead(60 * 1024, true) + "partly", &first);
    ASSERT_TRUE(waitUntil([&] { return server->heldBodyBytes() == 60 * 1024; }));
    auto b = raw(uploadHead(60 * 1024, true), &second);
    ASSERT_TRUE(waitUntil([&] { return second.contains("\r\n\r\n"); }));
    EXPECT_TRUE(second.startsWith("HTTP/1.1 503")) << second.left(40).toStdString();
    a->abort();
    ASSERT_TRUE(waitUntil([&] { return server->heldBodyBytes() == 0; })) << "the body's share was not given back";
}

// A whole head whose body stops coming keeps its connection no longer
// than half a head would.
TEST_F(DevServerLimits, ABodyThatStopsComingLosesItsConnection)
{
    devserver::Options options = devserver::Options::inMemory();
    options.headTimeoutMs = 300;
    start(options);
    auto socket = raw(uploadHead(10'000, true) + "a little");
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }))
        << "the connection was kept";
}

// Talking does not keep a socket that never signs in; a signed-in one is
// kept however quiet.
TEST_F(DevServerLimits, OnlySigningInKeepsASocket)
{
    devserver::Options options = devserver::Options::inMemory();
    options.signInIdleMs = 400;
    start(options);
    auto talking = openSocket();
    auto signedIn = openSocket();
    bool resumed = false;
    QObject::connect(signedIn.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray& bytes) {
        Envelope envelope;
        resumed = resumed || (wire::decode(bytes, envelope) && envelope.has_resume_response());
    });
    Envelope resume;
    resume.set_request_id(1);
    resume.mutable_resume_request()->set_token(token.toStdString());
    signedIn->sendBinaryMessage(wire::encode(resume));
    ASSERT_TRUE(waitUntil([&] { return resumed; }));
    int pongs = 0;
    QObject::connect(talking.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray&) {
        ++pongs;
        talking->sendBinaryMessage(ping("still here"));
    });
    talking->sendBinaryMessage(ping("still here"));
    EXPECT_TRUE(waitUntil([&] { return talking->state() == QAbstractSocket::UnconnectedState; }))
        << "kept after " << pongs << " pings";
    EXPECT_GT(pongs, 0);
    EXPECT_EQ(signedIn->state(), QAbstractSocket::ConnectedState);
}

// Connections nobody vouches for, heads and sockets alike, are held up to
// the limit; one more is let go at once, and one comes in when one goes.
TEST_F(DevServerLimits, ConnectionsThatNobodyVouchesForAreCapped)
{
    devserver::Options options = devserver::Options::inMemory();
    options.guestLimit = 4;
    start(options);
    EXPECT_EQ(server->guestLimit(), 4);
    auto socketA = openSocket();
    auto socketB = openSocket();
    auto headA = raw("GET /media/1 HTTP/1.1\r\n");
    auto headB = raw("GET /media/2 HTTP/1.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return server->guests() == 4; })) << server->guests();
    auto extra = raw("GET /media/3 HTTP/1.1\r\n");
    EXPECT_TRUE(waitUntil([&] { return extra->state() == QAbstractSocket::UnconnectedState; }))
        << "a guest past the limit was kept";
    for (QTcpSocket* kept : {headA.get(), headB.get()})
        EXPECT_EQ(kept->state(), QAbstractSocket::ConnectedState);
    headA->abort();
    ASSERT_TRUE(waitUntil([&] { return server->guests() == 3; }));
    auto next = openSocket();
    EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&] { return server->guests() == 4; }));
}

// A WebSocket client frame: binary, final, masked with a zero key.
QByteArray clientFrame(const QByteArray& payload)
{
    QByteArray frame("\x82", 1);
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char((payload.size() >> 8) & 0xFF);
        frame += char(payload.size() & 0xFF);
    }
    frame += QByteArray(4, '\0');
    return frame + payload;
}

// The server's frames in `bytes` (unmasked, each under 64 KiB), taken off
// the front; the payloads of whole ones.
std::vector<QByteArray> takeFrames(QByteArray& bytes)
{
    std::vector<QByteArray> out;
    qsizetype at = 0;
    while (bytes.size() - at >= 2) {
        qsizetype length = quint8(bytes[at + 1]) & 0x7F;
        qsizetype head = 2;
        if (length == 126) {
            if (bytes.size() - at < 4)
                break;
            length = (qsizetype(quint8(bytes[at + 2])) << 8) | quint8(bytes[at + 3]);
            head = 4;
        }
        if (bytes.size() - at < head + length)
            break;
        out.push_back(bytes.mid(at + head, length));
        at += head + length;
    }
    bytes.remove(0, at);
    return out;
}

// Past saturation: a client sends far more than the server's bounds while
// it reads none of the replies. The server stops reading it rather than
// holding what it sends, keeps what waits under the bounds, drops nothing,
// and every reply comes once the client reads again.
TEST_F(DevServerLimits, AFloodWhoseRepliesBackUpIsHeldBackNotHeld)
{
    devserver::Options options = devserver::Options::inMemory();
    options.maxQueuedBytes = 256 * 1024;
    options.turnFrameLimit = 64;
    start(options);
    constexpr int kPings = 6000;
    const std::string text(2000, 'p');

    auto socket = std::make_unique<QTcpSocket>();
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    socket->setReadBufferSize(16 * 1024);
    socket->connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(socket->waitForConnected(5000));
    socket->write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray handshake;
    ASSERT_TRUE(waitUntil([&] {
        handshake += socket->read(4096 - handshake.size());
        return handshake.contains("\r\n\r\n");
    }));
    ASSERT_TRUE(handshake.startsWith("HTTP/1.1 101")) << handshake.toStdString();
    QByteArray received = handshake.mid(handshake.indexOf("\r\n\r\n") + 4);

    QByteArray flood;
    for (int i = 0; i < kPings; ++i)
        flood += clientFrame(ping(text));
    socket->write(flood);  // 12 MB, taken by the server as it can
    ASSERT_TRUE(waitUntil([&] { return server->pausedConnections() == 1; }, 20'000))
        << "the server never stopped reading; it holds " << server->heldBytes();

    int pongs = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            received += socket->readAll();
            for (const QByteArray& payload : takeFrames(received)) {
                Envelope envelope;
                if (wire::decode(payload, envelope) && envelope.has_pong() && envelope.pong().text() == text)
                    ++pongs;
            }
            return pongs == kPings || socket->state() != QAbstractSocket::ConnectedState;
        },
        30'000))
        << pongs << " pongs; paused " << server->pausedConnections() << ", held " << server->heldBytes();
    EXPECT_EQ(pongs, kPings);
    EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState) << "the client was let go";
    // Its output under the limit, its unread input under a quarter of it
    // and what one read of the transport brings beyond.
    EXPECT_LE(server->peakHeldBytes(),
              options.maxQueuedBytes + options.maxQueuedBytes / 4 + 4 * devserver::kMaxFrameBytes);
    EXPECT_EQ(server->heldBytes(), 0);
}

}  // namespace
}  // namespace kestu::tests
