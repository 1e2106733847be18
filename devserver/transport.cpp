#include "devserver/transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

namespace kestu::transport {

namespace {
constexpr const char* kTransportProperty = "velkTransport";
}  // namespace

QTcpSocket* Listener::transportOf(QWebSocket* socket)
{
    return qobject_cast<QTcpSocket*>(socket->property(kTransportProperty).value<QObject*>());
}

QByteArray HttpRequest::pathOnly() const
{
    const qsizetype query = path.indexOf('?');
    return query >= 0 ? path.left(query) : path;
}

QByteArray HttpRequest::header(const QByteArray& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? QByteArray() : it->second;
}

HttpRequest parseHead(const QByteArray& head)
{
    HttpRequest request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    }
    return request;
}

qint64 rangeStart(const HttpRequest& request)
{
    const QByteArray range = request.header("range");
    if (!range.startsWith("bytes=") || !range.endsWith('-'))
        return -1;
    bool ok = false;
    const qint64 from = range.mid(6, range.size() - 7).toLongLong(&ok);
    return ok && from >= 0 ? from : -1;
}

QByteArray statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default: return status >= 500 ? "Server Error" : "Reply";
    }
}

void writeReply(QTcpSocket* socket, int status, const std::map<QByteArray, QByteArray>& headers,
                const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        hasLength = hasLength || name.toLower() == "content-length";
        head += name + ": " + value + "\r\n";
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    socket->disconnectFromHost();
}

Listener::Listener(qint64 maxBody, qint64 maxFrame, QObject* parent)
    : QObject(parent)
    , _maxBody(maxBody)
    , _maxFrame(maxFrame)
    , _webSockets(new QWebSocketServer(QStringLiteral("velk"), QWebSocketServer::NonSecureMode, this))
{
    connect(_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = _webSockets->nextPendingConnection()) {
            // From here the owner counts it (as a guest until it signs in).
            std::erase_if(_guests, [socket](QTcpSocket* tcp) {
                if (tcp->peerPort() != socket->peerPort() || tcp->peerAddress() != socket->peerAddress())
                    return false;
                socket->setProperty(kTransportProperty, QVariant::fromValue<QObject*>(tcp));
                return true;
            });
            socket->setMaxAllowedIncomingMessageSize(quint64(_maxFrame));
            socket->setMaxAllowedIncomingFrameSize(quint64(_maxFrame));
            if (onWebSocket)
                onWebSocket(socket);
            else
                socket->deleteLater();
        }
    });
}

Listener::~Listener() { close(); }

bool Listener::listen(const QHostAddress& address, quint16 port)
{
    if (_tcp)
        return true;
    _tcp = new QTcpServer(this);
    if (!_tcp->listen(address, port)) {
        delete _tcp;
        _tcp = nullptr;
        return false;
    }
    // Connections are taken here rather than by the server object: out of
    // descriptors, it counts the failure as passing and polls the still
    // readable socket again at once, spinning.
    _tcp->pauseAccepting();
    _acceptNotifier = new QSocketNotifier(_tcp->socketDescriptor(), QSocketNotifier::Read, _tcp);
    connect(_acceptNotifier, &QSocketNotifier::activated, this, &Listener::acceptPending);
    return true;
}

void Listener::acceptPending()
{
    while (_tcp) {
        const int descriptor = ::accept4(int(_tcp->socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                acceptLater();
            return;
        }
        if (!_acceptRetry || !_acceptRetry->isActive())
            _acceptPauseMs = 0;
        // Owned by the server object, as its own accepted sockets are, so
        // closing it drops the connections nobody took over.
        auto* socket = new QTcpSocket(_tcp);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        if (onAccepted && onAccepted(socket))
            continue;
        // Connections nobody vouches for are held only up to a number well
        // below the descriptors: past it a newcomer is let go at once.
        if (_guestLimit > 0 && guests() + (guestsElsewhere ? guestsElsewhere() : 0) >= _guestLimit) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void Listener::acceptLater()
{
    if (!_tcp)
        return;
    _acceptNotifier->setEnabled(false);
    _acceptPauseMs = std::clamp(_acceptPauseMs * 2, 50, 2000);
    if (!_acceptRetry) {
        _acceptRetry = new QTimer(this);
        _acceptRetry->setSingleShot(true);
        connect(_acceptRetry, &QTimer::timeout, this, &Listener::resumeAccepting);
    }
    _acceptRetry->start(_acceptPauseMs);
}

void Listener::resumeAccepting()
{
    if (!_tcp || _acceptPauseMs == 0)
        return;
    if (_acceptRetry)
        _acceptRetry->stop();
    // A further failure pauses again, for longer; an accepted connection
    // ends the pauses.
    _acceptNotifier->setEnabled(true);
}

void Listener::close()
{
    if (!_tcp)
        return;
    delete std::exchange(_acceptNotifier, nullptr);
    _tcp->close();
    delete _tcp;
    _tcp = nullptr;
}

bool Listener::isListening() const { return _tcp != nullptr; }

void Listener::setBodyStorage(const QString& dir, qint64 above, qint64 heldLimit)
{
    _spoolDir = dir;
    _spoolAbove = above;
    _heldBodyLimit = heldLimit;
}

quint16 Listener::port() const { return _tcp ? _tcp->serverPort() : 0; }

void Listener::serve(QTcpSocket* socket)
{
    // Replies and pushes are small frames each wanted at once: no waiting to
    // fill a segment.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A descriptor comes free when a connection goes.
    // (Not bound to this listener: handing the socket on below drops those.)
    _guests.insert(socket);
    connect(socket, &QObject::destroyed, [listener = QPointer<Listener>(this), socket] {
        if (listener) {
            listener->_guests.erase(socket);
            listener->resumeAccepting();
        }
    });
    // Half a head never holds a connection for long.
    auto* headLimit = new QTimer(socket);
    headLimit->setSingleShot(true);
    connect(headLimit, &QTimer::timeout, socket, &QTcpSocket::abort);
    headLimit->start(_headTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, headLimit] {
        // Look at the head without consuming it: an upgrade is handed over
        // whole, everything else is plain HTTP.
        const QByteArray seen = socket->peek(kMaxHead);
        const qsizetype headEnd = seen.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (seen.size() >= kMaxHead)
                socket->abort();
            return;
        }
        socket->disconnect(this);
        const QByteArray head = seen.left(headEnd);
        if (head.toLower().contains("upgrade: websocket")) {
            delete headLimit;
            if (onUpgrade && onUpgrade(socket, parseHead(head))) {
                socket->read(head.size() + 4);
                return;
            }
            // What a client sent is taken in a bounded amount at a time:
            // frames wait in the kernel, and the client behind its flow
            // control, rather than here unanswered.
            if (_maxFrame > 0)
                socket->setReadBufferSize(2 * _maxFrame);
            _webSockets->handleConnection(socket);
            return;
        }
        readHttp(socket, head, headLimit);
    });
}

void Listener::readHttp(QTcpSocket* socket, const QByteArray& head, QTimer* limit)
{
    HttpRequest request = parseHead(head);
    socket->read(head.size() + 4);
    bool ok = true;
    const QByteArray declared = request.header("content-length");
    const qint64 length = declared.isEmpty() ? 0 : declared.toLongLong(&ok);
    if (!ok || length < 0) {
        writeReply(socket, 400, {}, "bad length");
        return;
    }
    if (length > _maxBody) {
        writeReply(socket, 413, {}, "too large");
        return;
    }
    // Who asks is known from the head: a body nobody may send is never read.
    const HeadVerdict verdict = onHead ? onHead(request, length) : HeadVerdict{};
    if (verdict.refuse != 0) {
        writeReply(socket, verdict.refuse, {}, statusText(verdict.refuse));
        return;
    }
    if (verdict.signedIn)
        _guests.erase(socket);
    struct Reading {
        HttpRequest request;
        std::unique_ptr<QFile> file;  // removed with the reading unless moved away
        ~Reading()
        {
            if (file)
                file->remove();
        }
        qint64 received = 0;
        qint64 held = 0;  // counted in _heldBodyBytes
    };
    auto state = std::make_shared<Reading>();
    state->request = std::move(request);
    if (length > _spoolAbove && !_spoolDir.isEmpty()) {
        QDir().mkpath(_spoolDir);
        state->file = std::make_unique<QFile>(
            _spoolDir +
            QStringLiteral("/body-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        if (!state->file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            writeReply(socket, 500, {}, "cannot store");
            return;
        }
    } else if (length > 0) {
        if (_heldBodyLimit > 0 && _heldBodyBytes + length > _heldBodyLimit) {
            writeReply(socket, 503, {{"Retry-After", "1"}}, "busy");
            return;
        }
        _heldBodyBytes += length;
        state->held = length;
        state->request.body.reserve(length);
    }
    // Given back however the reading ends.
    auto release = [listener = QPointer<Listener>(this), state] {
        if (listener)
            listener->_heldBodyBytes -= std::exchange(state->held, 0);
    };
    connect(socket, &QObject::destroyed, this, release);
    const bool keepFile = verdict.keepBodyInFile;
    auto take = [this, socket, state, length, limit, keepFile, release] {
        const QByteArray part = socket->read(length - state->received);
        state->received += part.size();
        if (state->file) {
            if (state->file->write(part) != part.size() || !state->file->flush()) {
                writeReply(socket, 500, {}, "cannot store");
                return true;
            }
        } else {
            state->request.body.append(part);
        }
        if (state->received < length) {
            // A body that stops coming lets its connection go, as half a
            // head does.
            if (!part.isEmpty())
                limit->start(_headTimeoutMs);
            return false;
        }
        delete limit;
        if (state->file) {
            state->file->close();
            if (keepFile) {
                state->request.bodyFile = state->file->fileName();
            } else if (state->file->open(QIODevice::ReadOnly)) {
                state->request.body = state->file->readAll();
                state->file->close();
            }
        }
        if (onHttp)
            onHttp(socket, std::move(state->request));
        else
            writeReply(socket, 404, {}, "not found");
        release();
        if (state->file)
            state->file->remove();  // what the handler did not move away goes
        state->file.reset();
        return true;
    };
    if (take())
        return;
    auto reading = std::make_shared<QMetaObject::Connection>();
    *reading = connect(socket, &QTcpSocket::readyRead, this, [reading, take] {
        if (take())
            QObject::disconnect(*reading);
    });
}

}  // namespace kestu::transport
