/*
 * Answers WebSocket frames and HTTP requests from one listener, with replies scripted by the test.
 * A frame is decoded, recorded and given to the handler for its payload; the answer goes back
 * under the request's id, or the test sends one later through reply. An HTTP request is recorded
 * and turned into a Delivery, which deliver writes in one go or in steps that releaseHttp moves
 * on. All of this needs a running event loop, so tests wait for results instead of reading them at
 * once. Handlers, records and the port outlast a stop and a new start.
 */
#include "tests/support/fake_server.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include "app/net/config.h"
#include "app/protocol/wire.h"

namespace kestu::tests {

namespace {
// The fake takes whatever a test sends; limits are the real server's business.
constexpr qint64 kAnySize = qint64(1) << 40;
}  // namespace

// One HTTP reply on its way out.
struct FakeServer::Delivery {
    // Turns null when the socket is deleted, which marks the delivery as dead.
    QPointer<QTcpSocket> socket;
    QByteArray head;
    QByteArray body;
    qsizetype sent = 0;    // body bytes written
    qsizetype stopAt = 0;  // where the body stops until released
    bool headSent = false;
    bool held = false;
    // Closes the connection at `stopAt` instead of waiting for a release.
    bool cut = false;
    qsizetype chunkSize = 0;
};

FakeServer::FakeServer(const QHostAddress& address, quint16 port)
    : _address(address)
    , _port(port)
    , _listener(new transport::Listener(kAnySize, kAnySize, this))
{
    _listener->onAccepted = [this](QTcpSocket* socket) {
        // Counted ahead of the stall check, so stalled connections are included.
        ++_tcpConnections;
        if (!_stall)
            return false;
        _stalled.append(socket);  // read nothing, answer nothing
        return true;
    };
    _listener->onWebSocket = [this](QWebSocket* client) { onWebSocket(client); };
    _listener->onHttp = [this](QTcpSocket* socket, HttpRequest request) { serveHttp(socket, std::move(request)); };
    start();
}

FakeServer::~FakeServer() { stop(); }

QString FakeServer::httpBase() const
{
    return QStringLiteral("http://") + host() + QStringLiteral(":") + QString::number(_port);
}

bool FakeServer::start()
{
    // Starting also ends a stall, even if the listener is already up. The stalled sockets are
    // aborted, so their clients have to connect again.
    _stall = false;
    for (QTcpSocket* socket : std::exchange(_stalled, {}))
        socket->abort();
    if (_listener->isListening())
        return true;
    if (!_listener->listen(_address, _port))
        return false;
    // With port 0 the system picks one. Keeping it lets a restart listen where clients already
    // expect the server.
    _port = _listener->port();
    return true;
}

void FakeServer::stop()
{
    dropConnections();
    for (const auto& delivery : std::exchange(_deliveries, {})) {
        if (delivery->socket)
            delivery->socket->abort();
    }
    for (QTcpSocket* socket : std::exchange(_stalled, {}))
        socket->abort();
    _listener->close();
}

void FakeServer::stallHandshakes()
{
    dropConnections();
    // Has to come before the flag is set, because start clears it.
    start();
    _stall = true;
}

void FakeServer::dropConnections()
{
    for (QWebSocket* client : std::exchange(_clients, {})) {
        // Unhooked before the abort, so the disconnected handler does not run for a client already
        // being removed here.
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
}

void FakeServer::onWebSocket(QWebSocket* client)
{
    if (client->requestUrl().path() != QLatin1String("/ws")) {
        client->close(QWebSocketProtocol::CloseCodePolicyViolated);
        client->deleteLater();
        return;
    }
    ++_connections;
    _clients.append(client);
    connect(client, &QWebSocket::binaryMessageReceived, this,
            [this, client](const QByteArray& bytes) { onFrame(client, bytes); });
    connect(client, &QWebSocket::disconnected, this, [this, client] {
        _clients.removeAll(client);
        client->deleteLater();
    });
}

void FakeServer::serveHttp(QTcpSocket* socket, HttpRequest request)
{
    // Recorded before the handler runs, so a handler that counts requests finds the current one
    // included.
    _httpRequests.push_back(request);
    HttpResponse response{404, {}, QByteArray("not found")};
    if (auto it = _httpHandlers.find({request.method, request.pathOnly()}); it != _httpHandlers.end())
        response = it->second(request);

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    // Without a length, the client learns where the body ends only from the connection closing.
    if (!response.noContentLength)
        response.headers.emplace("Content-Length", QByteArray::number(response.body.size()));
    response.headers.emplace("Connection", "close");
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";

    auto delivery = std::make_shared<Delivery>();
    delivery->socket = socket;
    delivery->head = head;
    delivery->body = response.body;
    // A negative `stopAfter` means the whole body; one beyond the end is cut back to the body's
    // size.
    delivery->stopAt =
        response.stopAfter >= 0 ? std::min(response.stopAfter, response.body.size()) : response.body.size();
    delivery->cut = response.cut;
    delivery->chunkSize = response.chunkSize;
    delivery->held = response.hold;
    _deliveries.push_back(delivery);
    if (!delivery->held)
        deliver(delivery);
}

// Callers must pass a shared_ptr of their own, not an element of `_deliveries`: the erasing done
// here could destroy that element while it is in use.
void FakeServer::deliver(const std::shared_ptr<Delivery>& delivery)
{
    std::erase_if(_deliveries, [](const auto& d) { return !d->socket; });
    QTcpSocket* socket = delivery->socket;
    if (!socket)
        return;
    if (!delivery->headSent) {
        socket->write(delivery->head);
        delivery->headSent = true;
    }
    while (delivery->sent < delivery->stopAt) {
        const qsizetype left = delivery->stopAt - delivery->sent;
        const qsizetype n = delivery->chunkSize > 0 ? std::min(delivery->chunkSize, left) : left;
        socket->write(delivery->body.mid(delivery->sent, n));
        delivery->sent += n;
        // With a body of 10 and chunks of 4, the first call stops at 4 and a release stops at 8;
        // the next release writes the last 2 and goes on to close.
        if (delivery->chunkSize > 0 && delivery->sent < delivery->stopAt) {
            delivery->held = true;  // the next chunk waits for releaseHttp()
            return;
        }
    }
    if (delivery->sent < delivery->body.size() && !delivery->cut) {
        delivery->held = true;  // a stalled body: the rest waits for releaseHttp()
        return;
    }
    // Done, or cut short: the connection closes once what was written is out.
    socket->disconnectFromHost();
    std::erase(_deliveries, delivery);
}

void FakeServer::releaseHttp()
{
    // Walks a copy, because deliver erases from the list.
    for (const auto& delivery : std::vector(_deliveries)) {
        if (!delivery->held || !delivery->socket)
            continue;
        delivery->held = false;
        // Once the head is out, a release lifts the stop. A reply held from the start keeps it:
        // with a body of 10 stopping at 4, the first release sends the head and 4 bytes, the
        // second the other 6.
        if (delivery->headSent)
            delivery->stopAt = delivery->body.size();
        deliver(delivery);
    }
}

int FakeServer::heldHttp() const
{
    // Replies whose client has gone no longer count as held.
    return int(std::count_if(_deliveries.begin(), _deliveries.end(), [](const auto& d) {
        return d->held && d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

std::vector<HttpRequest> FakeServer::httpRequests(const QByteArray& path) const
{
    std::vector<HttpRequest> out;
    for (const HttpRequest& request : _httpRequests) {
        // The query is left out of the comparison, so "/a?x=1" is found under "/a".
        const qsizetype query = request.path.indexOf('?');
        if ((query >= 0 ? request.path.left(query) : request.path) == path)
            out.push_back(request);
    }
    return out;
}

HttpResponse rangeReply(const HttpRequest& request, const QByteArray& bytes)
{
    const QByteArray total = QByteArray::number(bytes.size());
    // A negative start gets the whole content as a plain 200. For 10 bytes, a start of 4 gives
    // "bytes 4-9/10" with 6 bytes, and a start of 10 gives 416.
    const qint64 from = transport::rangeStart(request);
    if (from < 0)
        return HttpResponse{200, {}, bytes};
    if (from >= bytes.size())
        return HttpResponse{416, {{"Content-Range", "bytes */" + total}}, {}};
    return HttpResponse{206,
                        {{"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                               QByteArray::number(bytes.size() - 1) + "/" + total}},
                        bytes.mid(from)};
}

void FakeServer::on(Envelope::PayloadCase request, Handler handler) { _handlers[request] = std::move(handler); }

void FakeServer::serveTheClient() const
{
    ServerConfig::reset();
    ServerConfig::setSecure(false);
    // Names under .invalid never resolve, so a client that turns to these hosts fails instead of
    // reaching a real server.
    ServerConfig::setServiceHosts(QStringLiteral("main.invalid"), QStringLiteral("second.invalid"),
                                  QStringLiteral("mirror.invalid"));
    ServerConfig::setHost(host());
    ServerConfig::setPort(port());
}

void FakeServer::refuse(Envelope::PayloadCase request, const QString& reason)
{
    // The reason is captured by value, since the handler outlives this call.
    on(request, [reason](const Envelope&) {
        Envelope reply;
        reply.mutable_error()->set_reason(reason.toStdString());
        return std::optional<Envelope>(reply);
    });
}

void FakeServer::onHttp(const QByteArray& method, const QByteArray& path, HttpHandler handler)
{
    _httpHandlers[{method, path}] = std::move(handler);
}

void FakeServer::onFrame(QWebSocket* client, const QByteArray& bytes)
{
    Envelope request;
    // A frame that does not decode is dropped and never shows up in `received`.
    if (!wire::decode(bytes, request))
        return;
    _received.push_back(request);
    const auto it = _handlers.find(request.payload_case());
    if (it == _handlers.end())
        return;
    if (auto answer = it->second(request)) {
        // Answered on the socket that asked, as the real server does.
        answer->set_request_id(request.request_id());
        // The handler may have dropped the connections, so the client is used only if it is still
        // listed.
        if (_clients.contains(client))
            client->sendBinaryMessage(wire::encode(*answer));
    }
}

// Goes to every open client, so a request held across a reconnect can still be answered on the new
// socket.
void FakeServer::reply(const Envelope& request, Envelope reply)
{
    reply.set_request_id(request.request_id());
    send(reply);
}

void FakeServer::push(Envelope envelope)
{
    envelope.clear_request_id();
    send(envelope);
}

void FakeServer::send(const Envelope& envelope) { sendRaw(wire::encode(envelope)); }

void FakeServer::sendRaw(const QByteArray& bytes)
{
    for (QWebSocket* client : std::as_const(_clients))
        client->sendBinaryMessage(bytes);
}

void FakeServer::sendText(const QString& text)
{
    for (QWebSocket* client : std::as_const(_clients))
        client->sendTextMessage(text);
}

std::vector<Envelope> FakeServer::received(Envelope::PayloadCase payload) const
{
    std::vector<Envelope> out;
    for (const Envelope& envelope : _received) {
        if (envelope.payload_case() == payload)
            out.push_back(envelope);
    }
    return out;
}

std::optional<Envelope> FakeServer::waitForRequest(Envelope::PayloadCase payload, int ms)
{
    // Each payload kind has its own cursor: successive calls return successive requests, including
    // ones that arrived before the call. A timeout leaves the cursor where it was.
    std::size_t& seen = _seen[payload];
    std::optional<Envelope> found;
    waitUntil(
        [&] {
            const auto all = received(payload);
            if (all.size() <= seen)
                return false;
            found = all[seen];
            return true;
        },
        ms);
    if (found)
        ++seen;
    return found;
}

bool FakeServer::waitForClients(int count, int ms)
{
    // The count must match exactly, so 0 waits until all have gone and an extra client keeps it
    // from succeeding.
    return waitUntil([&] { return openClients() == count; }, ms);
}

}  // namespace kestu::tests
