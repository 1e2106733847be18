// How the local server holds up under load: nested transactions of its
// store, and a reader that falls behind the pushes meant for it.
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu.pb.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The frames of a turn share one transaction; a handler's own rollback
// inside it undoes its writes only.
TEST(DevServerStore, AnInnerRollbackUndoesOnlyItsOwnWrites)
{
    devserver::Store store;
    QString error;
    ASSERT_TRUE(store.open(QString(), &error)) << error.toStdString();
    auto named = [&](const char* name) {
        return store.value(QStringLiteral("SELECT COUNT(*) FROM users WHERE username = ?"), {QString::fromLatin1(name)})
            .toInt();
    };
    auto add = [&](const char* name) {
        store.run(QStringLiteral("INSERT INTO users (username, salt, hash, rounds, created_at) VALUES (?, x'00', x'00', 1, 0)"),
                  {QString::fromLatin1(name)});
    };
    ASSERT_TRUE(store.begin());
    add("outer");
    ASSERT_TRUE(store.begin());
    add("inner");
    store.rollback();
    ASSERT_TRUE(store.begin());
    add("kept");
    ASSERT_TRUE(store.commit());
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(named("outer"), 1);
    EXPECT_EQ(named("inner"), 0);
    EXPECT_EQ(named("kept"), 1);
}

// The write-ahead log is copied back into the database by the store's own
// connection on its side: 2 MiB of commits, half of what makes a commit
// copy the log itself, reach the database file with no further write.
TEST(DevServerStore, TheLogIsCopiedBackWithoutAnotherWrite)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("store.sqlite"));
    devserver::Store store;
    QString error;
    ASSERT_TRUE(store.open(path, &error)) << error.toStdString();
    const auto fileSize = [&] { return QFileInfo(path).size(); };
    store.value(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const qint64 settled = fileSize();
    const QByteArray salt(4096, 'x');
    for (int commit = 0; commit < 8; ++commit) {
        ASSERT_TRUE(store.begin());
        for (int row = 0; row < 64; ++row)
            store.run(QStringLiteral("INSERT INTO users (username, salt, hash, rounds, created_at) VALUES (?, ?, x'00', 1, 0)"),
                      {QStringLiteral("u%1x%2").arg(commit).arg(row), salt});
        ASSERT_TRUE(store.commit());
    }
    EXPECT_TRUE(waitUntil([&] { return fileSize() >= settled + 2 * 1024 * 1024; }, 5000)) << fileSize() - settled;
    EXPECT_EQ(store.value(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 8 * 64);
}

// A signed-in client that stops reading is let go once what waits for it
// passes the bound; the server and its other clients go on.
TEST(DevServerBackpressure, AReaderThatFallsBehindIsLetGo)
{
    devserver::Options options = devserver::Options::inMemory();
    options.maxQueuedBytes = 256 * 1024;
    devserver::Server server(options);
    ASSERT_TRUE(server.start());
    const std::uint64_t anna = devserver::createAccount(
        server, {QStringLiteral("anna"), QStringLiteral("a@example.com"), QStringLiteral("secret-a"), {}, true});
    const std::uint64_t ben = devserver::createAccount(
        server, {QStringLiteral("ben"), QStringLiteral("b@example.com"), QStringLiteral("secret-b"), {}, true});
    const std::uint64_t chat = devserver::directChat(server.store(), anna, ben);
    const QString benToken = devserver::issueToken(server, ben, QStringLiteral("test"));

    // ben: a WebSocket written by hand over a socket that is never read
    // once signed in, with a small receive window.
    QTcpSocket slow;
    slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    slow.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(waitUntil([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    slow.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray head;
    ASSERT_TRUE(waitUntil([&] {
        head += slow.readAll();
        return head.contains("\r\n\r\n");
    }));
    ASSERT_TRUE(head.startsWith("HTTP/1.1 101"));
    Envelope resume;
    resume.set_request_id(1);
    resume.mutable_resume_request()->set_token(benToken.toStdString());
    const QByteArray payload = wire::encode(resume);
    ASSERT_LT(payload.size(), 126);
    QByteArray frame;
    frame.append(char(0x82));                      // final, binary
    frame.append(char(0x80 | payload.size()));     // masked, short length
    frame.append(QByteArray(4, '\0'));             // a zero mask leaves the bytes as they are
    frame.append(payload);
    slow.write(frame);
    ASSERT_TRUE(waitUntil([&] { return server.isOnline(ben); }));
    slow.setReadBufferSize(4096);  // from now on nothing more is taken in
    bool slowClosed = false;
    QObject::connect(&slow, &QTcpSocket::disconnected, [&] { slowClosed = true; });

    QWebSocket annaSocket;
    int annaEchoes = 0;
    QObject::connect(&annaSocket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& bytes) {
        Envelope envelope;
        if (wire::decode(bytes, envelope) && envelope.has_message_received())
            ++annaEchoes;
    });
    QObject::connect(&annaSocket, &QWebSocket::connected, [&] {
        Envelope signIn;
        signIn.set_request_id(1);
        signIn.mutable_resume_request()->set_token(
            devserver::issueToken(server, anna, QStringLiteral("test")).toStdString());
        annaSocket.sendBinaryMessage(wire::encode(signIn));
    });
    annaSocket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port())));
    ASSERT_TRUE(waitUntil([&] { return server.isOnline(anna); }));
    // 400 messages of 12 KiB: far more than the bound and the socket buffers.
    const std::string text(12 * 1024, 'x');
    int sent = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < 20 && sent < 400; ++i, ++sent) {
                Envelope send;
                send.mutable_send_message()->set_chat_id(chat);
                send.mutable_send_message()->set_text(text);
                send.mutable_send_message()->set_client_msg_id(std::uint64_t(sent + 1));
                annaSocket.sendBinaryMessage(wire::encode(send));
            }
            return sent == 400 && annaEchoes == 400;
        },
        30'000))
        << annaEchoes << " echoes";
    EXPECT_TRUE(waitUntil([&] { return slowClosed || !server.isOnline(ben); }, 10'000))
        << "the reader that stopped reading was kept";
    EXPECT_FALSE(server.isOnline(ben));
    EXPECT_TRUE(server.isOnline(anna));
}

// Reading in bounded amounts still takes in frames up to the limit whole,
// several of them back to back.
TEST(DevServerBackpressure, FramesNearTheLimitArriveWhole)
{
    devserver::Server server(devserver::Options::inMemory());
    ASSERT_TRUE(server.start());
    QWebSocket socket;
    std::vector<Envelope> got;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& bytes) {
        Envelope envelope;
        if (wire::decode(bytes, envelope))
            got.push_back(envelope);
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port())));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    for (std::uint32_t id = 1; id <= 6; ++id) {
        Envelope ping;
        ping.set_request_id(id);
        ping.mutable_ping()->set_text(std::string(devserver::kMaxFrameBytes - 64, char('a' + id)));
        socket.sendBinaryMessage(wire::encode(ping));
    }
    ASSERT_TRUE(waitUntil([&] { return got.size() == 6; }, 20'000)) << got.size();
    for (std::uint32_t id = 1; id <= 6; ++id) {
        EXPECT_EQ(got[id - 1].request_id(), id);
        EXPECT_EQ(got[id - 1].pong().text(), std::string(devserver::kMaxFrameBytes - 64, char('a' + id)));
    }
}

}  // namespace
}  // namespace kestu::tests
