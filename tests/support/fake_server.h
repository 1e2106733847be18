// The fake server every test that talks to the server uses, in the test's own
// process and thread, on 127.0.0.1 with a port the system picks.
//
// FakeServer speaks the client's protocol: a WebSocket at "/ws" whose binary
// frames are Envelopes. A test
//   - answers requests:   server.on(Envelope::kLoginRequest, [](const Envelope& request) {
//                             Envelope reply; reply.mutable_login_response()->set_token("t");
//                             return reply; });   // the request id is copied for you, and the
//                         answer goes to the socket that asked
//                         server.refuse(Envelope::kLoginRequest, "wrong_password");
//                         a handler that returns std::nullopt holds the reply back; answer later
//                         with server.reply(request, envelope);
//   - pushes:             server.push(envelope) (request id 0) or server.send(envelope) as is;
//                         server.sendRaw(bytes) / server.sendText(text) for broken frames;
//   - breaks things:      server.dropConnections() (abrupt), server.stop() (connections refused),
//                         server.stallHandshakes() (TCP accepted, no WebSocket answer),
//                         server.start() again on the same port;
//   - checks the client:  server.received() (every decoded envelope, in order),
//                         server.waitForRequest(case), server.connectionCount().
// Waiting helpers run the event loop until the condition holds or a few
// seconds of real time pass; they wait for sockets, never for the client's
// timers, which tests drive with FakeClock.
//
// The same port also answers plain HTTP/1.1, as the real server does for media,
// documents and its probe: server.onHttp("GET", "/privacy", handler) sets a
// handler per method and path (the query is not part of the match);
// server.httpRequests() lists what came in (request bodies of any size are read
// whole before the handler runs); server.httpBase() is the address.
// rangeReply(request, bytes) answers as a media server does: 200 with the
// whole bytes, 206 with "Content-Range" for "Range: bytes=<n>-", 416 past the end.
// A handler scripts how its reply travels through the HttpResponse fields:
//   - hold:          nothing is sent until server.releaseHttp() (never, if not called);
//   - stopAfter = n: the head and n body bytes go out, then the reply stops:
//                    with cut the connection closes (a cut body), otherwise it waits
//                    for releaseHttp() and then sends the rest (a stalled body);
//   - chunkSize = n: the body goes out n bytes at a time, the first chunk with
//                    the head and each next one at server.releaseHttp() (a slow
//                    body whose pace the test sets);
//   - a "Content-Length" header set by the handler is sent instead of the real
//     length (a length that disagrees); noContentLength leaves it out, the body
//     then ends when the connection closes.
// server.heldHttp() counts replies waiting for releaseHttp(). Every reply
// closes its connection when done.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

#include "devserver/transport.h"
#include "kestu.pb.h"
#include "tests/support/wait.h"

class QWebSocket;
class QTcpSocket;

namespace kestu::tests {

using HttpRequest = transport::HttpRequest;

struct HttpResponse {
    int status = 200;
    std::map<QByteArray, QByteArray> headers;  // names as sent
    QByteArray body;

    // How the reply travels (see the comment at the top).
    bool hold = false;
    qsizetype stopAfter = -1;  // body bytes sent before stopping; -1: all
    bool cut = false;          // at stopAfter, close instead of waiting
    bool noContentLength = false;
    qsizetype chunkSize = 0;  // 0: all at once
};

// The reply of a media server holding `bytes`, honouring "Range: bytes=<n>-".
HttpResponse rangeReply(const HttpRequest& request, const QByteArray& bytes);

class FakeServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<std::optional<Envelope>(const Envelope& request)>;
    using HttpHandler = std::function<HttpResponse(const HttpRequest& request)>;

    // Listens on `address` (127.0.0.1 unless given) and `port` (0: any).
    explicit FakeServer(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    ~FakeServer() override;

    // Points the client's server configuration here, on hosts outside the
    // provider's own (so there is no mirror route), without TLS.
    void serveTheClient() const;

    quint16 port() const { return _port; }
    QString host() const { return _address.toString(); }
    QString httpBase() const;  // "http://<host>:<port>"

    void on(Envelope::PayloadCase request, Handler handler);
    void refuse(Envelope::PayloadCase request, const QString& reason);
    void clearHandlers() { _handlers.clear(); }

    // Answers `request` now, with its request id, on every open socket.
    void reply(const Envelope& request, Envelope reply);
    void push(Envelope envelope);
    void send(const Envelope& envelope);
    void sendRaw(const QByteArray& bytes);
    void sendText(const QString& text);

    void dropConnections();
    void stop();
    bool start();
    void stallHandshakes();

    void onHttp(const QByteArray& method, const QByteArray& path, HttpHandler handler);
    const std::vector<HttpRequest>& httpRequests() const { return _httpRequests; }
    // The requests for one path (without the query), in order.
    std::vector<HttpRequest> httpRequests(const QByteArray& path) const;
    void clearHttpRequests() { _httpRequests.clear(); }
    // Sends every held or stopped reply on (see the comment at the top).
    void releaseHttp();
    int heldHttp() const;

    // WebSocket sessions opened, and TCP connections accepted (also stalled ones).
    int connectionCount() const { return _connections; }
    int tcpConnections() const { return _tcpConnections; }
    int openClients() const { return int(_clients.size()); }
    const std::vector<Envelope>& received() const { return _received; }
    std::vector<Envelope> received(Envelope::PayloadCase payload) const;
    void clearReceived()
    {
        _received.clear();
        _seen.clear();
    }

    // Waits for the next request of this kind after the ones seen so far.
    std::optional<Envelope> waitForRequest(Envelope::PayloadCase payload, int ms = 5000);
    bool waitForClients(int count, int ms = 5000);

private:
    void onWebSocket(QWebSocket* client);
    struct Delivery;
    void serveHttp(QTcpSocket* socket, HttpRequest request);
    void deliver(const std::shared_ptr<Delivery>& delivery);
    void onFrame(QWebSocket* client, const QByteArray& bytes);

    QHostAddress _address;
    quint16 _port = 0;
    transport::Listener* _listener = nullptr;
    bool _stall = false;
    QList<QTcpSocket*> _stalled;
    QList<QWebSocket*> _clients;
    std::map<Envelope::PayloadCase, Handler> _handlers;
    std::vector<Envelope> _received;
    std::map<Envelope::PayloadCase, std::size_t> _seen;
    std::map<std::pair<QByteArray, QByteArray>, HttpHandler> _httpHandlers;
    std::vector<HttpRequest> _httpRequests;
    std::vector<std::shared_ptr<Delivery>> _deliveries;  // replies under way
    int _connections = 0;
    int _tcpConnections = 0;
};

}  // namespace kestu::tests
