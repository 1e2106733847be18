/*
 * Wraps a QWebSocket in a channel that goes from waiting to open to ended and does not come back.
 * Frames sent while waiting are queued, and the connected handler flushes them. An error, a
 * disconnect and a close before the handshake all meet in `end`, which drops what is still queued.
 */
#include "platform/web_socket_channel.h"

#include <QtWebSockets/QWebSocket>

namespace kestu::platform {

WebSocketChannel::WebSocketChannel(QObject* parent)
    : QObject(parent)
    , _socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
{
    connect(_socket, &QWebSocket::connected, this, [this] {
        _open = true;
        // Flush in order before anything sent from the `opened` handlers.
        const QByteArrayList queued = std::exchange(_queued, {});
        for (const QByteArray& frame : queued)
            _socket->sendBinaryMessage(frame);
        Q_EMIT opened();
    });
    connect(_socket, &QWebSocket::binaryMessageReceived, this, &WebSocketChannel::binaryFrame);
    connect(_socket, &QWebSocket::textMessageReceived, this, &WebSocketChannel::textFrame);
    connect(_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                // Stored before `end`, so that a `closed` handler can already read it. A
                // disconnect that follows the error finds `_ended` set and emits nothing more.
                _errorText = _socket->errorString();
                end();
            });
    connect(_socket, &QWebSocket::disconnected, this, &WebSocketChannel::end);
}

WebSocketChannel::~WebSocketChannel()
{
    _ended = true;  // no signal out of a destructor
    _socket->abort();
}

void WebSocketChannel::open(const QUrl& url) { _socket->open(url); }

void WebSocketChannel::sendBinary(const QByteArray& frame)
{
    if (_ended)
        return;
    if (_open)
        _socket->sendBinaryMessage(frame);
    else
        _queued.append(frame);
}

void WebSocketChannel::close()
{
    if (_ended)
        return;
    _socket->close();
    // A socket that never connected may not report its end; make sure it does.
    if (!_open)
        end();
}

void WebSocketChannel::end()
{
    if (_ended)
        return;
    // The state is settled before the signal goes out: a `closed` handler that calls `sendBinary`
    // or `close` returns at once.
    _ended = true;
    _open = false;
    _queued.clear();
    Q_EMIT closed();
}

}  // namespace kestu::platform
