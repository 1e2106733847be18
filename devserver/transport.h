// The server side of the client's transport, shared by the local server and
// the tests' fake server: one TCP port that takes WebSocket upgrades at any
// path (the owner checks it) and plain HTTP/1.1 requests, read whole before
// they are handed on (large bodies into files, when the owner says where).
#pragma once

#include <functional>
#include <map>
#include <set>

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
    // Where the body is when it was kept in a file (then `body` is empty);
    // the file goes once the request is answered unless it was moved.
    QString bodyFile;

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

// What the owner makes of a request's head before its body is read.
struct HeadVerdict {
    int refuse = 0;               // a status to answer at once, the body unread; 0: read it
    bool keepBodyInFile = false;  // a spooled body is handed on as its file
    bool signedIn = false;        // the head carries a valid token: no guest
};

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
    // Bodies over `above` bytes are written to files in `dir` as they come;
    // smaller ones are held in memory, at most `heldLimit` bytes of them at
    // once (503 past it).
    void setBodyStorage(const QString& dir, qint64 above, qint64 heldLimit);
    // At most this many connections are open that no valid token or sign-in
    // vouches for (0: no limit); `guestsElsewhere` counts those the owner
    // holds (WebSockets not signed in). A new one past it is closed at once.
    void setGuestLimit(int limit) { _guestLimit = limit; }
    std::function<int()> guestsElsewhere;
    int guests() const { return int(_guests.size()); }
    // The TCP connection a WebSocket of this listener runs on.
    static QTcpSocket* transportOf(QWebSocket* socket);
    qint64 heldBodyBytes() const { return _heldBodyBytes; }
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
    // A request's head, before its body is read (`length` bytes).
    std::function<HeadVerdict(const HttpRequest&, qint64 length)> onHead;
    // A plain HTTP request with its whole body; the owner answers on `socket`.
    std::function<void(QTcpSocket*, HttpRequest)> onHttp;

private:
    void serve(QTcpSocket* socket);
    void readHttp(QTcpSocket* socket, const QByteArray& head, QTimer* limit);
    // Accepting stopped for want of a descriptor: it resumes when one of
    // ours closes, or after a pause that grows while none comes free.
    void acceptPending();
    void acceptLater();
    void resumeAccepting();

    qint64 _maxBody;
    qint64 _maxFrame;
    int _headTimeoutMs = 10'000;
    QString _spoolDir;
    qint64 _spoolAbove = 0;
    qint64 _heldBodyLimit = 0;  // 0: no limit
    qint64 _heldBodyBytes = 0;
    int _guestLimit = 0;
    std::set<QTcpSocket*> _guests;
    int _acceptPauseMs = 0;  // 0: accepting
    QTimer* _acceptRetry = nullptr;
    QTcpServer* _tcp = nullptr;
    QSocketNotifier* _acceptNotifier = nullptr;  // a child of _tcp
    QWebSocketServer* _webSockets = nullptr;
};

}  // namespace kestu::transport
