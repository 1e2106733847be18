// Piecewise uploads against the local server: a 3 MB video goes in pieces
// through a loopback relay that is cut half-way; the second attempt sends
// only the pieces the server does not have, and the joined file is the
// original. The chat's sending road takes a large picture in pieces too.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <limits>
#include <memory>

#include "app/chat/outgoing.h"
#include "app/media/live_upload.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Passes bytes between the client and the local server until cut: then every
// link closes and new ones are refused until it is opened again. Piece
// requests beyond `allowPieces` are held back (never forwarded).
class CuttableRelay : public QObject {
public:
    explicit CuttableRelay(quint16 target)
        : _target(target)
    {
        // One signal can stand for several waiting connections, so the loop takes them until the
        // listener returns null.
        connect(&_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* inner = _listener.nextPendingConnection())
                relay(inner);
        });
    }

    bool open(quint16 port = 0)
    {
        const bool ok = _listener.listen(QHostAddress::LocalHost, port);
        // Port 0 lets the system choose, so the real number is read back and kept. A closed
        // listener reports port 0, and the test needs the old number to open the relay again where
        // the client expects it.
        _port = _listener.serverPort();
        return ok;
    }
    quint16 port() const { return _port; }

    void cut()
    {
        // The listener closes first, so a client that reconnects at once is refused instead of
        // getting a new link in the middle of the cut.
        _listener.close();
        // The list is emptied before the loop because abort() emits disconnected, whose handlers
        // run while the sockets are being closed. The QPointers skip a socket that is already
        // gone.
        for (const auto& socket : std::exchange(_sockets, {})) {
            if (socket)
                socket->abort();
        }
    }

    // Requests (by their head) that went through, counted per path.
    int requestsTo(const QByteArray& path) const { return _paths.count(path); }
    int held() const { return _held; }

    // Compared with the number of pieces forwarded since the relay was made, not per link: with 6,
    // the seventh piece request is held whichever connection brings it.
    int allowPieces = std::numeric_limits<int>::max();

private:
    void relay(QTcpSocket* inner)
    {
        auto* outer = new QTcpSocket(this);
        inner->setParent(this);
        _sockets.push_back(inner);
        _sockets.push_back(outer);
        outer->connectToHost(QHostAddress::LocalHost, _target);
        // Shared between calls of the handler below, one per link. Once a piece is held, the flag
        // is never cleared, so the rest of its body and whatever follows on that link is dropped
        // too.
        auto holding = std::make_shared<bool>(false);
        connect(inner, &QTcpSocket::readyRead, outer, [this, inner, outer, holding] {
            const QByteArray bytes = inner->readAll();
            // A read that begins with a method name counts as a new request; other reads continue
            // the body of the previous one and share its fate.
            if (bytes.startsWith("POST ") || bytes.startsWith("GET ")) {
                // The second word of the request line: "POST /upload/part HTTP/1.1" gives
                // "/upload/part". Held requests are not added to the list, so requestsTo() counts
                // forwarded ones.
                const QByteArray path = bytes.split(' ').value(1);
                if (path == "/upload/part" && _paths.count(path) >= allowPieces) {
                    *holding = true;
                    ++_held;
                } else {
                    _paths.append(path);
                }
            }
            if (!*holding)
                outer->write(bytes);
        });
        connect(outer, &QTcpSocket::readyRead, inner, [inner, outer] { inner->write(outer->readAll()); });
        // When one side closes, the other is closed with disconnectFromHost(), which still sends
        // what is waiting to be written, so the end of an answer is not lost.
        connect(outer, &QTcpSocket::disconnected, inner, [inner] { inner->disconnectFromHost(); });
        connect(inner, &QTcpSocket::disconnected, outer, [outer] { outer->disconnectFromHost(); });
    }

    quint16 _target;
    quint16 _port = 0;
    QTcpServer _listener;
    std::vector<QPointer<QTcpSocket>> _sockets;
    QList<QByteArray> _paths;
    int _held = 0;
};

QByteArray videoLikeBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        // Noise from a fixed start value: equal sizes give equal bytes, while a swapped or
        // repeated piece would change the hash of the joined file.
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

class UploadsEndToEnd : public LocalServerFixture {
protected:
    void TearDown() override
    {
        // The sending queues, the token source and the media object are globals that outlive a
        // test, so they are cleared before the base teardown.
        Outgoing::reset();
        setMediaTokenSource(nullptr);
        setMedia(nullptr);
        LocalServerFixture::TearDown();
    }
};

TEST_F(UploadsEndToEnd, ACutUploadResumesWithOnlyTheMissingPieces)
{
    const QString token = devserver::issueToken(*server, anna, QStringLiteral("test"));
    setMediaTokenSource([token] { return token; });
    CuttableRelay relay(server->port());
    ASSERT_TRUE(relay.open());
    // The client is pointed at the relay and not at the server itself, which is possible only
    // after open() has settled the port.
    ASSERT_TRUE(ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(relay.port())));

    const QByteArray video = videoLikeBytes(3 * 1024 * 1024);  // twelve pieces
    LiveUpload live;
    relay.allowPieces = 6;
    auto first = futureOf(live.finish(video, 4000, QStringLiteral("trip.mp4"), 720, QStringLiteral("video/mp4"), {},
                                      1280));
    // Waits for a standstill: six pieces confirmed and a held request in every lane. An earlier
    // cut could lose the answer to a piece the server had already stored, and the exact counts
    // below would no longer hold.
    ASSERT_TRUE(waitUntil([&] { return live.accepted().size() == 6 && relay.held() == LiveUpload::lanes; }, 20'000));
    relay.cut();
    ASSERT_TRUE(settles(first, 20'000));
    EXPECT_NE(failureOf(first), "");
    EXPECT_TRUE(uploadWorthRetrying([&] {
        try {
            first.result();
        } catch (...) {
            // current_exception() gives the exception only while it is being handled, so it is
            // taken inside the catch block and handed out from there.
            return std::current_exception();
        }
        return std::exception_ptr();
    }()));
    const std::size_t kept = live.accepted().size();
    ASSERT_EQ(kept, 6u);
    EXPECT_EQ(relay.requestsTo("/upload/finish"), 0);

    relay.allowPieces = std::numeric_limits<int>::max();
    ASSERT_TRUE(relay.open(relay.port()));
    const int piecesBefore = relay.requestsTo("/upload/part");
    std::vector<double> progress;
    auto second = futureOf(live.finish(video, 4000, QStringLiteral("trip.mp4"), 720, QStringLiteral("video/mp4"),
                                       [&](double f) { progress.push_back(f); }, 1280));
    ASSERT_TRUE(settles(second, 20'000));
    ASSERT_EQ(failureOf(second), "");
    ASSERT_TRUE(second.result().has_value());
    const Attachment stored = *second.result();
    // Twelve pieces less the six already accepted leaves six new requests. Those held back in the
    // first attempt are in neither count.
    EXPECT_EQ(relay.requestsTo("/upload/part") - piecesBefore, int(12 - kept));
    ASSERT_FALSE(progress.empty());
    // Progress starts from what the server already has: the first report is (6 + 1) / 12, about
    // 0.58, not 1/12.
    EXPECT_DOUBLE_EQ(progress.front(), double(kept + 1) / 12.0);
    EXPECT_EQ(stored.size(), std::uint64_t(video.size()));
    EXPECT_EQ(stored.filename(), "trip.mp4");
    EXPECT_EQ(stored.mime_type(), "video/mp4");
    EXPECT_EQ(stored.duration_ms(), 4000u);
    // The width is the last argument of finish(), after the progress callback; the 720 further
    // forward is a different value.
    EXPECT_EQ(stored.width(), 1280u);

    // The joined file is the original, and a second finish gives the same attachment.
    const QByteArray back =
        await(media().fetch(QStringLiteral("/media/") + QString::number(stored.id())), std::chrono::seconds(20));
    EXPECT_EQ(QCryptographicHash::hash(back, QCryptographicHash::Sha256),
              QCryptographicHash::hash(video, QCryptographicHash::Sha256));
    const auto again = await(live.finish(video, 4000, QStringLiteral("trip.mp4"), 720, QStringLiteral("video/mp4"),
                                         {}, 1280));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id(), stored.id());
}

TEST_F(UploadsEndToEnd, TheServerRefusesIncompleteOrAlteredPieces)
{
    const QString token = devserver::issueToken(*server, anna, QStringLiteral("test"));
    setMediaTokenSource([token] { return token; });
    // 600 KB is 614,400 bytes, which makes two full pieces of 262,144 and a last one of 90,112,
    // starting at 0, 262,144 and 524,288. A piece is named by its byte offset, not by its number.
    const QByteArray bytes = videoLikeBytes(600 * 1024);
    const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    const QString id = LiveUpload::_newId();
    // Pieces 0 and 2 only: the middle is missing.
    await(media().uploadPiece(id, 0, bytes.left(262'144)));
    await(media().uploadPiece(id, 524'288, bytes.mid(524'288)));
    auto missing = await(media().finishPieces(id, 0, QStringLiteral("a.bin"), 0, QStringLiteral("video/mp4"),
                                              QString::fromLatin1(sha), bytes.size(), 0));
    EXPECT_FALSE(missing.has_value());
    await(media().uploadPiece(id, 262'144, bytes.mid(262'144, 262'144)));
    // All three pieces are there now and the size is right, so the hash is what gets this refused.
    auto altered = await(media().finishPieces(id, 0, QStringLiteral("a.bin"), 0, QStringLiteral("video/mp4"),
                                              QString(64, u'0'), bytes.size(), 0));
    EXPECT_FALSE(altered.has_value());
    // No piece was sent again after the refusal, so a failed finish has to leave the stored pieces
    // in place.
    auto joined = await(media().finishPieces(id, 0, QStringLiteral("a.bin"), 0, QStringLiteral("video/mp4"),
                                             QString::fromLatin1(sha), bytes.size(), 0));
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->size(), std::uint64_t(bytes.size()));
    // Another user's upload of the same id is their own.
    const std::uint64_t boris = devserver::createAccount(
        *server, {QStringLiteral("boris"), QStringLiteral("b@example.com"), QStringLiteral("boris-secret"),
                  QStringLiteral("Boris"), true});
    const QString borisToken = devserver::issueToken(*server, boris, QStringLiteral("test"));
    setMediaTokenSource([borisToken] { return borisToken; });
    // The id, hash and size are those that just worked for anna. The token is the one difference,
    // so pieces have to be looked up per account.
    auto theirs = await(media().finishPieces(id, 0, QStringLiteral("a.bin"), 0, QStringLiteral("video/mp4"),
                                             QString::fromLatin1(sha), bytes.size(), 0));
    EXPECT_FALSE(theirs.has_value());
}

TEST_F(UploadsEndToEnd, TheSendingRoadTakesALargeAttachmentInPieces)
{
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    installChatSending(session());
    const std::uint64_t chat = devserver::savedChat(server->store(), anna);
    const QByteArray bytes = videoLikeBytes(900 * 1024);
    PendingAttachmentOptions options;
    // Without encoding the bytes go out unchanged, which lets the stored size be compared with the
    // original.
    options.skipEncode = true;
    auto item = PendingMessage::ofAttachment(bytes, QStringLiteral("big one"), 424242, QStringLiteral("big.bin"),
                                             MediaKind::other, QStringLiteral("application/octet-stream"), options);
    Outgoing& queue = Outgoing::of(chat);
    queue.append(item);
    auto delivering = futureOf(queue.deliver(item));
    ASSERT_TRUE(settles(delivering, 20'000));
    ASSERT_EQ(failureOf(delivering), "");
    ASSERT_TRUE(item->attachmentId.has_value());
    ASSERT_TRUE(item->liveUpload);
    // 900 KB is 921,600 bytes: three full pieces of 262,144 and a rest of 135,168, so four.
    EXPECT_EQ(item->liveUpload->accepted().size(), 4u);
    const auto stored = devserver::attachmentById(server->store(), *item->attachmentId);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), std::uint64_t(bytes.size()));
    EXPECT_EQ(stored->filename(), "big.bin");
    // The item may still be in the queue when the delivery settles, so its removal is waited for,
    // not checked at once.
    ASSERT_TRUE(waitUntil([&] { return queue.items().empty(); }, 10'000));
}

}  // namespace
}  // namespace kestu::tests
