// A WebSocket channel for binary frames that accepts frames before its
// handshake has completed and sends them, in order, once it has.
#pragma once

#include <QtCore/QByteArrayList>
#include <QtCore/QObject>
#include <QtCore/QUrl>

class QWebSocket;

namespace kestu::platform {

class WebSocketChannel : public QObject {
    Q_OBJECT
public:
    explicit WebSocketChannel(QObject* parent = nullptr);
    ~WebSocketChannel() override;

    // Starts the handshake with `url` (ws:// or wss://, TLS verified).
    void open(const QUrl& url);

    // Sends one binary frame now, or once the handshake completes.
    void sendBinary(const QByteArray& frame);

    // Closes the channel; `closed` follows unless it already ended.
    void close();

    bool isOpen() const { return _open; }
    bool hasEnded() const { return _ended; }
    QString errorText() const { return _errorText; }

Q_SIGNALS:
    void opened();
    void binaryFrame(const QByteArray& frame);
    void textFrame(const QString& text);
    // The end of the channel, for whatever reason; emitted at most once.
    void closed();

private:
    void end();

    QWebSocket* _socket;
    QByteArrayList _queued;
    QString _errorText;
    bool _open = false;
    bool _ended = false;
};

}  // namespace kestu::platform
