// The application's one connection to the server: a WebSocket that carries one
// Envelope per binary frame. Replies are paired with requests by request id;
// pushes reach typed broadcast streams. Session owns the one instance.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/async.h"
#include "app/broadcast.h"
#include "app/clock.h"

class QNetworkAccessManager;

namespace kestu {

class AppDataChanged;
class Envelope;
class Presence;
class User;

namespace platform {
class WebSocketChannel;
}

enum class SocketState { disconnected, reconnecting, connected };

// A refusal by the server, with its reason; also the base of transport failures.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message);
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::string _what;
};

// A transport failure: "not connected", "no reply in 20s" or "connection closed".
class ConnectionLost : public ApiException {
public:
    static constexpr const char* notConnected = "not connected";
    static constexpr const char* noReply = "no reply in 20s";
    static constexpr const char* closed = "connection closed";

    explicit ConnectionLost(const char* text)
        : ApiException(QString::fromLatin1(text))
    {
    }
};

// The time limits and periods of the connection, in milliseconds. Tests
// shorten nothing here: they drive the clock instead.
struct ApiTimings {
    std::int64_t replyLimit = 20'000;
    std::int64_t quickHandshake = 4'000;
    std::int64_t handshake = 10'000;
    std::int64_t heartbeatForeground = 25'000;
    std::int64_t heartbeatBackground = 60'000;
    std::int64_t heartbeatPingLimit = 8'000;
    std::int64_t probePingLimit = 3'000;
    std::int64_t backoffFirst = 500;
    std::int64_t backoffMax = 8'000;
    std::int64_t mainHostWatch = 300'000;
    std::int64_t mainHostProbeLimit = 6'000;
    std::int64_t awaitConnected = 8'000;
    std::int64_t awaitTransport = 30'000;
};

class ApiService : public QObject {
    Q_OBJECT
public:
    explicit ApiService(QObject* parent = nullptr);
    ~ApiService() override;

    // --- lifecycle, for Session and the application lifecycle code ---

    // Opens a socket unless one exists. Never fails: failures reconnect.
    void connect();
    // Closes the socket for good until connect() or reauthenticate(true).
    void disconnect();
    // Drops the socket so that a new one is opened and the session signs in
    // again; `reopen` also lifts a disconnect().
    void reauthenticate(bool reopen = false);
    // The session signed in or resumed on this socket: the state is connected.
    void markHealthy();

    void setForeground(bool foreground);
    void resumed();
    // A quick liveness test: a ping within 3 s, else the socket is replaced.
    void probeLive();

    // Completes with true once connected (or the transport is up), false when
    // the time limit passes first. Never fails.
    QCoro::Task<bool> awaitConnected(std::optional<std::int64_t> timeoutMs = std::nullopt);
    QCoro::Task<bool> awaitTransport();

    // Sends the interface language while connected.
    void syncLocale();

    // Run after every reconnect to sign in again; yields false to start over.
    // No hook counts as success.
    std::function<QCoro::Task<bool>()> reauthHook;

    // Tells whether the application is in the foreground ("resumed"); none
    // while the lifecycle state is unknown.
    std::function<std::optional<bool>()> lifecycleResumed;

    // --- state ---
    SocketState socketState() const { return _socketState; }
    bool transportUp() const { return _transportUp; }
    bool foreground() const { return _foreground; }
    bool hasSocket() const { return _channel != nullptr; }
    int chatListRefresh() const { return _chatListRefresh; }
    const ApiTimings& timings() const { return _timings; }
    void setTimings(const ApiTimings& timings) { _timings = timings; }

    // --- requests ---
    QCoro::Task<QString> ping();
    QCoro::Task<User> resume(QString token);

    // --- pushes ---
    Broadcast<Presence> presenceUpdates;
    Broadcast<QString> appDataChanged;

    // Building blocks of the request routines: a request awaiting the reply
    // Envelope (fails with ApiException or ConnectionLost), and a one-way send
    // (raises ConnectionLost "not connected" without a socket).
    Future<Envelope> _request(Envelope envelope);
    void _send(const Envelope& envelope);

    // The request id the next awaited request will carry.
    std::uint32_t nextRequestId() const { return _nextRequestId; }
    void setNextRequestIdForTests(std::uint32_t id) { _nextRequestId = id; }

Q_SIGNALS:
    void socketStateChanged(kestu::SocketState state);
    void transportUpChanged(bool up);
    void chatListRefreshChanged(int value);

private:
    struct Pending;

    void setSocketState(SocketState state);
    void setTransportUp(bool up);
    void raiseChatListRefresh();

    void onFrame(platform::WebSocketChannel* channel, const QByteArray& bytes);
    void dispatch(const Envelope& envelope);
    void completeNext(const Envelope& envelope);
    void failRequest(const Envelope& envelope);
    void onClosed(platform::WebSocketChannel* channel);
    void forceReconnect();
    void scheduleReconnect(bool immediate = false);
    void onReconnectTimer();
    QCoro::Task<void> runReauth(platform::WebSocketChannel* channel);
    void switchRouteAfterHandshakeFailure();
    void onHandshakeTimeout(platform::WebSocketChannel* channel, std::int64_t limit);
    void watchForMainHost();
    QCoro::Task<void> checkMainHost();
    void startHeartbeat();
    void beat();
    QCoro::Task<void> pingOrReplace(std::int64_t limitMs);
    bool hasSpareRoute() const;
    std::uint32_t takeRequestId();

    ApiTimings _timings;
    platform::WebSocketChannel* _channel = nullptr;
    std::unordered_map<std::uint32_t, std::unique_ptr<Pending>> _pending;
    std::uint32_t _nextRequestId = 1;
    SocketState _socketState = SocketState::disconnected;
    bool _transportUp = false;
    bool _closedByUser = false;
    int _attempt = 0;
    Timer _reconnectTimer;
    bool _reconnectPending = false;
    Timer _heartbeat;
    Timer _handshakeTimer;
    bool _quickHandshake = true;
    Timer _mainHostWatch;
    bool _foreground = true;
    int _chatListRefresh = 0;
    QNetworkAccessManager* _http = nullptr;
};

}  // namespace kestu
