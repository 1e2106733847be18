#include "tests/fuzz/outside_inputs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include "platform/sfu_room.h"
#include "tests/fuzz/input_support.h"
#include "tests/support/recording_call_media.h"

namespace kestu::fuzzing {

namespace {

// One loopback server for the process; the room client joins it afresh for
// every input, with a media layer that only records.
struct SignalStage {
    QWebSocketServer server{QStringLiteral("fuzz"), QWebSocketServer::NonSecureMode};
    tests::RecordingRtcEngine engine;
    std::vector<QWebSocket*> sockets;

    SignalStage()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket* socket = server.nextPendingConnection())
                sockets.push_back(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())); }

    // Runs the event loop until `done` or 2 s have passed.
    template <typename F>
    static bool spinUntil(F done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 2000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Sockets the client lets go of with deleteLater close only here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
};

// The records of an input: two bytes of length (big endian), then that many
// bytes of one signalling frame; a short last record takes what is left.
std::vector<QByteArray> signalFrames(const std::uint8_t* data, std::size_t size)
{
    std::vector<QByteArray> frames;
    std::size_t at = 0;
    while (at < size && frames.size() < 64) {
        std::size_t length = data[at] << 8;
        if (at + 1 < size)
            length |= data[at + 1];
        at += 2;
        length = std::min(length, size > at ? size - at : 0);
        frames.emplace_back(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
    }
    return frames;
}

}  // namespace

std::string signalFramesInput(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    static SignalStage stage;

    platform::SfuRoomOptions options;
    options.reconnectDelaysMs = {0};
    options.maxReconnectAttempts = 1;
    std::unique_ptr<platform::SfuRoom> room = platform::makeLiveKitRoom(stage.engine, options);
    room->connect(stage.url(), QStringLiteral("header.claims.signature"), [](const QString&) {});
    if (!SignalStage::spinUntil([&] { return !stage.sockets.empty(); }))
        return "the room client did not connect";
    QWebSocket* socket = stage.sockets.front();
    for (const QByteArray& frame : signalFrames(data, size))
        socket->sendBinaryMessage(frame);
    // The client answers the ping only after it has taken every frame before it.
    bool ponged = false;
    QObject::connect(socket, &QWebSocket::pong, socket, [&] { ponged = true; });
    socket->ping();
    SignalStage::spinUntil([&] { return ponged || socket->state() != QAbstractSocket::ConnectedState; });
    (void)room->remoteParticipants();
    (void)room->localParticipant();
    room->disconnect();
    room.reset();
    SignalStage::spinUntil([&] {
        for (QWebSocket* s : stage.sockets)
            if (s->state() == QAbstractSocket::ConnectedState)
                return false;
        return true;
    });
    // The server's ends of this input's connections go with it.
    for (QWebSocket* s : stage.sockets)
        delete s;
    stage.sockets.clear();
    return {};
}

}  // namespace kestu::fuzzing
