// The application's one connection to the server: a WebSocket that carries one
// Envelope per binary frame. Replies are paired with requests by request id;
// pushes reach typed broadcast streams. Session owns the one instance. The
// request routines live beside it by area (api_accounts.h, api_chats.h,
// api_content.h, api_spaces.h): include the ones you call.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"

class QNetworkAccessManager;

namespace kestu {

// The protocol messages the connection reads and publishes.
class CanvasPresentation;
class Chat;
class ChatDeleted;
class ChatMessage;
class Envelope;
class IceServers;
class JoinRequestState;
class LinkPreviewReady;
class MemberChanged;
class MessageDeleted;
class MessageEdited;
class MessageScheduled;
class ModerationNoticeList;
class Order;
class PollUpdate;
class Post;
class Presence;
class ReactionsUpdate;
class ReadReceipt;
class RolesResponse;
class SavedItemsResponse;
class SpaceConfig;
class SpaceResponse;
class VoiceRoomState;
class VoiceSessionState;
class WorkBoardColumns;
class WorkDocUpdated;
class WorkEventUpdated;
class WorkTaskUpdated;
class WorkspaceTabs;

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
    std::int64_t logoutLimit = 3'000;
};

// A message argument that is set only when given. It keeps its own copy, so
// the message type may stay incomplete where the routines are declared.
template <class T>
class Given {
public:
    Given() = default;
    Given(T value)
        : _value(std::make_shared<const T>(std::move(value)))
    {
    }
    explicit operator bool() const { return bool(_value); }
    const T& operator*() const { return *_value; }

private:
    std::shared_ptr<const T> _value;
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
    // The session signed in or resumed on the socket `socket` (the one its
    // reply came on): the state is connected, unless that socket has closed
    // since, its reply being old news then.
    void markHealthy(std::uint64_t socket);
    // Names the current socket, 0 when there is none; every new socket gets
    // a new number.
    std::uint64_t socketSerial() const { return _channel ? _socketSerial : 0; }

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
    // Records the application's foreground state without telling the server
    // (nobody is signed in to tell).
    void noteForeground(bool foreground) { _foreground = foreground; }
    bool hasSocket() const { return _channel != nullptr; }
    int chatListRefresh() const { return _chatListRefresh; }
    const ApiTimings& timings() const { return _timings; }
    void setTimings(const ApiTimings& timings) { _timings = timings; }

    // --- requests ---
    // One routine per server operation, as free functions of namespace `api`
    // by area: api_accounts.h, api_chats.h, api_content.h, api_spaces.h.
    // Awaited routines fail with ApiException (a refusal, or "unexpected
    // reply" when the reply carries another payload) or ConnectionLost;
    // one-way sends raise ConnectionLost "not connected" without a socket,
    // except the quiet ones.
    QCoro::Task<QString> ping();

    // The kept configuration of a space, else the defaults (not kept).
    SpaceConfig spaceConfigOf(std::uint64_t chatId) const;
    // Forgets what was kept for the signed-in account (the space
    // configurations); the session calls it whenever the account changes.
    void clearAccountCaches();

    // --- pushes ---
    // Delivered on the event loop in frame order to the listeners present
    // then; nothing is replayed. Listeners must not change what they get.
    Broadcast<ChatMessage> incomingMessages;
    Broadcast<ReadReceipt> readReceipts;
    Broadcast<MessageDeleted> messageDeletions;
    Broadcast<MessageEdited> messageEdits;
    Broadcast<LinkPreviewReady> linkPreviews;
    Broadcast<ReactionsUpdate> reactionUpdates;
    Broadcast<PollUpdate> pollUpdates;
    Broadcast<MessageScheduled> scheduledMessages;
    Broadcast<SavedItemsResponse> savedItemsUpdates;
    Broadcast<MemberChanged> memberChanges;
    Broadcast<Chat> chatUpdated;
    Broadcast<ChatDeleted> chatDeleted;
    Broadcast<Presence> presenceUpdates;
    // A newer copy of a person this client shows (the own user included):
    // their page's dress changed.
    Broadcast<User> userUpdates;
    Broadcast<QString> appDataChanged;
    // The whole envelope of every call signal.
    Broadcast<Envelope> callSignals;
    Broadcast<VoiceRoomState> voiceStateUpdates;
    Broadcast<std::uint64_t> voiceSeatMoved;
    Broadcast<VoiceSessionState> voiceSessions;
    // Posts this client created or moved, not pushes.
    Broadcast<Post> postsCreated;
    Broadcast<std::uint64_t> storyChanges;
    Broadcast<Event> noticeArrived;
    Broadcast<ModerationNoticeList> moderationNoticeUpdates;
    Broadcast<Order> orderUpdates;
    Broadcast<RolesResponse> roleUpdates;
    Broadcast<JoinRequestState> joinRequestUpdates;
    Broadcast<WorkBoardColumns> workBoardColumnUpdates;
    Broadcast<WorkTaskUpdated> workTaskUpdates;
    Broadcast<WorkEventUpdated> workEventUpdates;
    Broadcast<WorkDocUpdated> workDocUpdates;
    Broadcast<CanvasPresentation> canvasPresentations;
    Broadcast<WorkspaceTabs> workspaceTabUpdates;

    // The newest ICE server list the server pushed; none before the first.
    const IceServers* iceServers() const;

    // Building blocks of the request routines: a request awaiting the reply
    // Envelope (fails with ApiException or ConnectionLost), and a one-way send
    // (raises ConnectionLost "not connected" without a socket).
    // `arrivedOn`, when given, receives the serial of the socket the reply
    // came on, at its arrival.
    Future<Envelope> _request(Envelope envelope, std::shared_ptr<std::uint64_t> arrivedOn = nullptr);
    void _send(const Envelope& envelope);
    // A one-way send that swallows every failure.
    void sendQuietly(const Envelope& envelope);
    void raiseChatListRefresh();
    // Keeps the configuration a space reply carries (see spaceConfigOf).
    const SpaceResponse& keepConfig(const SpaceResponse& response);

    // The request id the next awaited request will carry.
    std::uint32_t nextRequestId() const { return _nextRequestId; }
    void setNextRequestIdForTests(std::uint32_t id) { _nextRequestId = id; }

Q_SIGNALS:
    void socketStateChanged(kestu::SocketState state);
    void transportUpChanged(bool up);
    void chatListRefreshChanged(int value);

private:
    struct Pending;
    struct Kept;

    void setSocketState(SocketState state);
    void setTransportUp(bool up);
    void onMessageReceived(const Envelope& envelope);

    void onFrame(platform::WebSocketChannel* channel, const QByteArray& bytes);
    void dispatch(const Envelope& envelope);
    void publish(const Envelope& envelope);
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
    std::uint64_t _socketSerial = 0;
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
    // The ICE servers, the album echoes to swallow and the space configurations.
    std::unique_ptr<Kept> _kept;
};

}  // namespace kestu
