// The server side of the client's transport, shared by the local server and
// the tests' fake server: one TCP port that takes WebSocket upgrades at any
// path (the owner checks it) and plain HTTP/1.1 requests, read whole before
// they are handed on.
#pragma once

#include <functional>
#include <map>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class QSocketNotifier;
class QTcpServer;
class QTimer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace kestu::transport {

struct HttpRequest {
    QByteArray method;
    QByteArray path;                           // with the query, as sent
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray pathOnly() const;  // without the query
    QByteArray header(const QByteArray& lowerName) const;
};

// Reads the head of a request (without the blank line that ends it).
HttpRequest parseHead(const QByteArray& head);

// The start of "Range: bytes=<n>-" when the request asks for one, else -1.
qint64 rangeStart(const HttpRequest& request);

// Writes a whole reply and closes the connection once it is out.
void writeReply(QTcpSocket* socket, int status, const std::map<QByteArray, QByteArray>& headers,
                const QByteArray& body);
QByteArray statusText(int status);

class Listener : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHead = 64 * 1024;

    // Refuses request bodies over `maxBody` bytes (413) and WebSocket
    // messages over `maxFrame` bytes (the socket is closed).
    explicit Listener(qint64 maxBody, qint64 maxFrame, QObject* parent = nullptr);
    ~Listener() override;

    bool listen(const QHostAddress& address, quint16 port);
    // A connection whose request head is not whole within this time is
    // closed (10 s unless set).
    void setHeadTimeoutMs(int ms) { _headTimeoutMs = ms; }
    void close();
    bool isListening() const;
    quint16 port() const;

    // Each accepted connection, before anything is read; true keeps it from
    // being served (the owner then holds it).
    std::function<bool(QTcpSocket*)> onAccepted;
    // The head of a WebSocket upgrade, before the handshake; true when the
    // owner answered it with a plain reply instead (a path it does not take).
    std::function<bool(QTcpSocket*, const HttpRequest&)> onUpgrade;
    // A WebSocket whose handshake completed; the owner checks the path.
    std::function<void(QWebSocket*)> onWebSocket;
    // A plain HTTP request with its whole body; the owner answers on `socket`.
    std::function<void(QTcpSocket*, HttpRequest)> onHttp;

private:
    void serve(QTcpSocket* socket);
    void readHttp(QTcpSocket* socket, const QByteArray& head);
    // Accepting stopped for want of a descriptor: it resumes when one of
    // ours closes, or after a pause that grows while none comes free.
    void acceptPending();
    void acceptLater();
    void resumeAccepting();

    qint64 _maxBody;
    qint64 _maxFrame;
    int _headTimeoutMs = 10'000;
    int _acceptPauseMs = 0;  // 0: accepting
    QTimer* _acceptRetry = nullptr;
    QTcpServer* _tcp = nullptr;
    QSocketNotifier* _acceptNotifier = nullptr;  // a child of _tcp
    QWebSocketServer* _webSockets = nullptr;
};

}  // namespace kestu::transport
