/*
 * Keeps one web socket to the server alive and carries both requests and server pushes over it. A
 * request gets an id and an entry in _pending; the frame that comes back with that id completes or
 * fails it, and pushes go out to streams by payload. When the socket closes, the waiting requests
 * fail and a timer opens the next socket and runs the sign-in hook. The transport is up once the
 * handshake ends, but the state is connected only after markHealthy accepts a sign-in that arrived
 * on the current socket. Channel callbacks carry their own channel and do nothing once _channel
 * has moved on.
 */
#include "app/net/api_service.h"

#include <algorithm>

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_call.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/payload_roles.h"
#include "app/protocol/sign_in.h"
#include "app/protocol/wire.h"
#include "platform/web_socket_channel.h"

namespace kestu {

namespace {

QString hostOf(const QString& url) { return QUrl(url).host(); }

// The application's own view of its lifecycle, when there is a GUI.
std::optional<bool> guiResumed()
{
    // Without a QGuiApplication there is no application state to ask. The answer is then nullopt
    // and not false, so that markHealthy leaves _foreground as it is.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace

ApiException::ApiException(QString message)
    : _message(std::move(message))
    , _what(_message.toStdString())
{
}

// One request waiting for its reply. The limit timer lives and dies with the entry. arrivedOn is
// null except for sign-ins, where completeNext writes the serial of the socket that brought the
// reply.
struct ApiService::Pending {
    Completer<Envelope> completer;
    Timer limit;
    std::shared_ptr<std::uint64_t> arrivedOn;
};

ApiService::ApiService(QObject* parent)
    : QObject(parent)
    , lifecycleResumed(guiResumed)
    , _http(new QNetworkAccessManager(this))
    , _kept(std::make_unique<Kept>())
{
}

ApiService::~ApiService()
{
    // The channel is a child object and outlives this body until ~QObject deletes it. Its signals
    // are cut here so that a late closed signal cannot run onClosed on members that are already
    // gone.
    _closedByUser = true;
    if (_channel)
        QObject::disconnect(_channel, nullptr, this, nullptr);
}

bool ApiService::hasSpareRoute() const { return ServerConfig::fallbackHost().has_value(); }

void ApiService::setSocketState(SocketState state)
{
    // Repeats are dropped, so scheduleReconnect followed by connect announces reconnecting once.
    if (_socketState == state)
        return;
    const SocketState was = _socketState;
    // Stored before the signal goes out, so a listener that reads the state sees the new one. The
    // old value only picks the log text: a lost connection or a further attempt.
    _socketState = state;
    switch (state) {
    case SocketState::connected:
        dlog(QStringLiteral("socket: connected to ") + ServerConfig::activeHost());
        break;
    case SocketState::reconnecting:
        dlog(was == SocketState::connected ? QStringLiteral("socket: connection lost — reconnecting")
                                           : QStringLiteral("socket: connecting to ") + ServerConfig::activeHost());
        break;
    case SocketState::disconnected:
        dlog(QStringLiteral("socket: disconnected"));
        break;
    }
    Q_EMIT socketStateChanged(state);
}

void ApiService::setTransportUp(bool up)
{
    if (_transportUp == up)
        return;
    _transportUp = up;
    Q_EMIT transportUpChanged(up);
}

void ApiService::raiseChatListRefresh()
{
    // The signal carries a growing counter and not a flag, so two refreshes in a row are two
    // different values.
    ++_chatListRefresh;
    Q_EMIT chatListRefreshChanged(_chatListRefresh);
}

// --- connecting ---

void ApiService::connect()
{
    // An existing channel is kept even while its handshake still runs. Past this check the call
    // also lifts the closed mark left by disconnect() and takes over from a waiting reconnect
    // timer.
    if (_channel)
        return;
    _closedByUser = false;
    _reconnectTimer.stop();
    _reconnectPending = false;

    std::int64_t limit = _timings.handshake;
    // The short limit applies to one attempt on the main host, and only if there is another route
    // to turn to. Later attempts get the full limit until a handshake succeeds or checkMainHost
    // sets the flag again.
    if (hasSpareRoute() && !ServerConfig::useFallback() && _quickHandshake) {
        _quickHandshake = false;
        limit = _timings.quickHandshake;
    }

    const QString address = ServerConfig::wsUrl();
    const QUrl url(address, QUrl::StrictMode);
    // No channel exists yet on this path, so no closed signal will ever start the next attempt.
    // The route switch and the retry that onClosed would do have to happen here.
    if (!url.isValid() || url.host().isEmpty()) {
        dlog(QStringLiteral("socket: cannot open ") + address);
        switchRouteAfterHandshakeFailure();
        scheduleReconnect();
        return;
    }

    auto* channel = new platform::WebSocketChannel(this);
    _channel = channel;
    // Each socket gets its own number. A sign-in reply remembers the number it arrived under, and
    // markHealthy compares it with the current one.
    ++_socketSerial;
    setSocketState(SocketState::reconnecting);

    QObject::connect(channel, &platform::WebSocketChannel::binaryFrame, this,
                     [this, channel](const QByteArray& frame) { onFrame(channel, frame); });
    QObject::connect(channel, &platform::WebSocketChannel::textFrame, this, [this, channel](const QString&) {
        if (channel == _channel)
            dlog(QStringLiteral("socket: dropped a text frame"));
    });
    QObject::connect(channel, &platform::WebSocketChannel::closed, this, [this, channel] { onClosed(channel); });
    QObject::connect(channel, &platform::WebSocketChannel::opened, this, [this, channel, url] {
        if (channel != _channel)
            return;
        _handshakeTimer.stop();
        if (hasSpareRoute() && _attempt > 0)
            dlog(QStringLiteral("socket: handshake recovered on ") + url.host());
        // A finished handshake clears the failure count, so the next loss starts again from the
        // shortest delay.
        _quickHandshake = true;
        _attempt = 0;
        setTransportUp(true);
    });
    // Armed before open(), so the attempt is limited from its very start. The opened handler and
    // onClosed both stop this timer.
    _handshakeTimer.start(limit, [this, channel, limit] { onHandshakeTimeout(channel, limit); });

    channel->open(url);
    startHeartbeat();
}

void ApiService::onHandshakeTimeout(platform::WebSocketChannel* channel, std::int64_t limit)
{
    // A timeout counts only for the current channel and only while its transport is still down.
    if (channel != _channel || _transportUp)
        return;
    if (hasSpareRoute() && _attempt < 2) {
        dlog(QStringLiteral("socket: handshake timed out after ") + QString::number(limit / 1000) +
             QStringLiteral("s on ") + hostOf(ServerConfig::wsUrl()));
    }
    // The transport is still down here, so onClosed sees a socket that never opened and changes
    // the route before the next attempt.
    forceReconnect();
}

void ApiService::onClosed(platform::WebSocketChannel* channel)
{
    // A socket can end twice, once through forceReconnect and once by its own signal. Only the
    // first call for the current channel does the work.
    if (!_channel || channel != _channel)
        return;
    // Must be read before setTransportUp(false) below, or each loss would look like a failed
    // handshake and change the route.
    const bool neverOpened = !_transportUp;
    QObject::disconnect(channel, nullptr, this, nullptr);
    channel->deleteLater();
    _channel = nullptr;
    setTransportUp(false);
    _heartbeat.stop();
    _handshakeTimer.stop();

    // The whole map is taken out before the first failure is reported. If a caller reacts by
    // sending a new request, that one goes into the fresh map and is not failed along with the old
    // ones.
    auto pending = std::exchange(_pending, {});
    for (auto& [id, request] : pending)
        request->completer.fail(ConnectionLost(ConnectionLost::closed));

    if (_closedByUser) {
        setSocketState(SocketState::disconnected);
        return;
    }
    // A socket that had opened and then dropped says nothing against its route, so the same host
    // is tried again.
    if (neverOpened)
        switchRouteAfterHandshakeFailure();
    scheduleReconnect();
}

void ApiService::forceReconnect()
{
    auto* channel = _channel;
    if (!channel)
        return;
    // Close without waiting for the socket to report its end.
    onClosed(channel);
    // onClosed has already cut the signals and only queued the deletion, so the pointer is still
    // valid here and the closing reports back to nobody.
    channel->close();
}

void ApiService::scheduleReconnect(bool immediate)
{
    // After disconnect() nothing is scheduled until connect() or reauthenticate(true) lifts the
    // mark.
    if (_closedByUser)
        return;
    setSocketState(SocketState::reconnecting);
    std::int64_t delay = 0;
    if (!immediate) {
        // The count stays between 1 and 5, which also limits the shift to 4. With backoffFirst
        // 1000 and backoffMax 10000 the waits are 1000, 2000, 4000, 8000 and then 10000 ms, the
        // last one cut down from 16000. An immediate call waits 0 ms and leaves the count alone.
        _attempt = std::clamp(_attempt + 1, 1, 5);
        delay = std::clamp<std::int64_t>(_timings.backoffFirst << (_attempt - 1), _timings.backoffFirst,
                                         _timings.backoffMax);
    }
    _reconnectPending = true;
    _reconnectTimer.start(delay, [this] { onReconnectTimer(); });
}

void ApiService::onReconnectTimer()
{
    _reconnectPending = false;
    if (_closedByUser)
        return;
    // If connect() could not use the address, it has already set the next timer and
    // _reconnectPending is true. The last branch then stays out, so one failure is not counted
    // twice.
    if (!_channel)
        connect();
    if (_channel)
        runReauth(_channel);
    else if (!_reconnectPending)
        scheduleReconnect();
}

QCoro::Task<void> ApiService::runReauth(platform::WebSocketChannel* channel)
{
    // The hook may take long enough for this object to be destroyed or the socket replaced. The
    // guarded pointer and the channel comparison after the wait cover both cases.
    QPointer<ApiService> self(this);
    bool ok = true;
    // Without a hook the socket is left as it is. A hook that returns false or throws makes the
    // socket useless for signed-in work, so it is replaced after the usual delay.
    if (reauthHook) {
        try {
            auto hook = reauthHook();
            ok = co_await hook;
        } catch (const std::exception& e) {
            dlog(QStringLiteral("socket: signing in again failed: ") + QString::fromUtf8(e.what()));
            ok = false;
        }
    }
    if (self && !ok && _channel == channel)
        forceReconnect();
}

void ApiService::switchRouteAfterHandshakeFailure()
{
    if (!hasSpareRoute())
        return;
    // Flips between the two routes, so repeated handshake failures alternate between them. Only
    // the first failures are logged, which keeps a long outage from filling the log.
    ServerConfig::setUseFallback(!ServerConfig::useFallback());
    if (_attempt < 2)
        dlog(QStringLiteral("socket: handshake failed, retrying on ") + ServerConfig::activeHost());
}

void ApiService::disconnect()
{
    // Set first, so that anything below that leads to scheduleReconnect finds the mark and stops
    // there.
    _closedByUser = true;
    _reconnectTimer.stop();
    _reconnectPending = false;
    _mainHostWatch.stop();
    _heartbeat.stop();
    _handshakeTimer.stop();
    // _channel is cleared and its signals cut before close(), so onClosed does not run for a
    // closing that was asked for.
    if (auto* channel = std::exchange(_channel, nullptr)) {
        QObject::disconnect(channel, nullptr, this, nullptr);
        channel->close();
        channel->deleteLater();
    }
    setTransportUp(false);
    setSocketState(SocketState::disconnected);
}

void ApiService::reauthenticate(bool reopen)
{
    // Only reopen brings back a service that was closed by disconnect(). Without it the mark
    // stays, and scheduleReconnect returns at once.
    if (reopen)
        _closedByUser = false;
    // A live socket is dropped and comes back after the first backoff step. With no socket, reopen
    // makes the new attempt start without delay, unless one is already waiting.
    if (_channel)
        forceReconnect();
    else if (!_reconnectPending)
        scheduleReconnect(reopen);
}

void ApiService::markHealthy(std::uint64_t socket)
{
    // Refuses a sign-in whose reply came on an earlier socket: with serial 5 now current, a reply
    // from socket 4 proves nothing about it. 0 is the value a sign-in starts with before any reply
    // has arrived.
    if (socket == 0 || socket != socketSerial())
        return;
    _attempt = 0;
    watchForMainHost();
    // The lifecycle can only turn the foreground off here. An answer of true or no answer keeps
    // what setForeground was last told.
    if (lifecycleResumed) {
        if (const auto resumedNow = lifecycleResumed(); resumedNow && !*resumedNow)
            _foreground = false;
    }
    // Presence and the heartbeat pace are set before the connected state is announced. syncLocale
    // has to come last, because it sends nothing in any other state.
    setForeground(_foreground);
    setSocketState(SocketState::connected);
    syncLocale();
}

// --- the main host ---

void ApiService::watchForMainHost()
{
    // Restarted for each healthy socket. On the main host the watch simply stays off.
    _mainHostWatch.stop();
    if (ServerConfig::useFallback())
        _mainHostWatch.startPeriodic(_timings.mainHostWatch, [this] { checkMainHost(); });
}

QCoro::Task<void> ApiService::checkMainHost()
{
    if (!ServerConfig::useFallback()) {
        _mainHostWatch.stop();
        co_return;
    }
    // The probe waits for a working spare connection. It also means the later move closes a socket
    // that had opened, so onClosed does not flip the route back.
    if (!_channel || !_transportUp)
        co_return;
    QPointer<ApiService> self(this);
    // Host and channel are remembered to notice a change of settings or a new socket while the
    // probe runs.
    const QString host = ServerConfig::host();
    auto* channel = _channel;

    // The configured host with its own port: a main host on another port than
    // 443 must be found again too.
    QNetworkRequest request(QUrl(ServerConfig::mainHttpBase() + QStringLiteral("/privacy")));
    // Redirects are not followed, so a 302 stays a 302 and fails the check for 200 below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = _http->get(request);
    Completer<int> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done] {
        // A network error counts as status 0. An abort by the limit also ends in finished, so the
        // coroutine wakes on that path too.
        done.complete(reply->error() == QNetworkReply::NoError
                          ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                          : 0);
        reply->deleteLater();
    });
    Timer limit;
    limit.start(_timings.mainHostProbeLimit, [reply] {
        if (reply)
            reply->abort();
    });
    auto finished = done.future();
    const int status = co_await finished;
    if (!self || status != 200)
        co_return;
    // Conditions may have changed during the wait, so the move happens only if the same socket
    // still runs on the spare route and the configured host is unchanged.
    if (_channel == channel && ServerConfig::useFallback() && ServerConfig::host() == host) {
        _mainHostWatch.stop();
        ServerConfig::setUseFallback(false);
        _quickHandshake = true;
        qInfo().noquote() << QStringLiteral("socket: the main host answers again — moving back");
        reauthenticate();
    }
}

// --- heartbeat, liveness, foreground ---

void ApiService::startHeartbeat()
{
    // Starting again replaces the pace, which is how setForeground switches between the two
    // intervals on an open socket.
    _heartbeat.startPeriodic(_foreground ? _timings.heartbeatForeground : _timings.heartbeatBackground,
                             [this] { beat(); });
}

void ApiService::beat()
{
    if (_channel)
        pingOrReplace(_timings.heartbeatPingLimit);
}

void ApiService::probeLive()
{
    if (_channel)
        pingOrReplace(_timings.probePingLimit);
    else if (!_reconnectPending)
        scheduleReconnect();
}

QCoro::Task<void> ApiService::pingOrReplace(std::int64_t limitMs)
{
    // Any failure within the limit means the socket is gone, unless it was
    // replaced meanwhile.
    auto* channel = _channel;
    // Captured before the wait. If the socket closes meanwhile, onClosed fails the ping, and the
    // comparison in the handler keeps that failure from dropping the socket's successor.
    QPointer<ApiService> self(this);
    try {
        Envelope envelope;
        *envelope.mutable_ping() = makePing();
        auto reply = _request(std::move(envelope));
        auto limited = within(reply, limitMs);
        co_await limited;
    } catch (...) {
        // A send error, the limit, a lost connection and a refusal by the server all end here and
        // count alike.
        if (self && _channel == channel)
            forceReconnect();
    }
}

void ApiService::setForeground(bool foreground)
{
    // Kept even without a socket: connect() picks the heartbeat pace from it, and markHealthy
    // sends it again after the next sign-in.
    _foreground = foreground;
    if (_channel)
        startHeartbeat();
    try {
        Envelope envelope;
        envelope.mutable_presence_update()->set_foreground(foreground);
        _send(envelope);
    } catch (const ApiException&) {
        // Without a socket there is nobody to tell.
    }
}

void ApiService::resumed()
{
    // The presence goes out first, then a ping with its own limit finds out whether the socket
    // survived the pause. If there is none, a reconnect is set up.
    setForeground(true);
    probeLive();
}

void ApiService::syncLocale()
{
    // Called early it does nothing, and markHealthy calls it again once the connection counts.
    if (_socketState != SocketState::connected)
        return;
    Envelope envelope;
    envelope.mutable_user_locale()->set_language(appStrings().localeName().toStdString());
    try {
        _send(envelope);
    } catch (const ApiException&) {
        // Connected implies a socket; nothing to tell without one.
    }
}

// --- waiting for the connection ---

QCoro::Task<bool> ApiService::awaitConnected(std::optional<std::int64_t> timeoutMs)
{
    if (_socketState == SocketState::connected)
        co_return true;
    // Starts an attempt only if none is running or waiting. After disconnect() scheduleReconnect
    // declines, so the wait runs to its limit and gives false.
    if (!_channel && !_reconnectPending)
        scheduleReconnect();
    Completer<bool> done;
    const auto watch = QObject::connect(this, &ApiService::socketStateChanged, this, [done](SocketState state) {
        if (state == SocketState::connected)
            done.complete(true);
    });
    Timer limit;
    // The signal and the timer share one completer, so the wait always ends. A given timeout of 0
    // is used as 0 and does not fall back to the default.
    limit.start(timeoutMs.value_or(_timings.awaitConnected), [done] { done.complete(false); });
    auto result = done.future();
    const bool connected = co_await result;
    QObject::disconnect(watch);
    co_return connected;
}

QCoro::Task<bool> ApiService::awaitTransport()
{
    // Needs only a finished handshake and no sign-in. Code that signs in has to wait for this and
    // not for awaitConnected, which becomes true only after a sign-in.
    if (_transportUp)
        co_return true;
    if (!_channel && !_reconnectPending)
        scheduleReconnect();
    Completer<bool> done;
    const auto watch = QObject::connect(this, &ApiService::transportUpChanged, this, [done](bool up) {
        if (up)
            done.complete(true);
    });
    Timer limit;
    limit.start(_timings.awaitTransport, [done] { done.complete(false); });
    auto result = done.future();
    const bool up = co_await result;
    QObject::disconnect(watch);
    co_return up;
}

// --- requests ---

std::uint32_t ApiService::takeRequestId()
{
    // The counter wraps past the largest uint32 to 1; 0 and numbers that
    // still wait for their reply are skipped.
    std::uint32_t id = _nextRequestId;
    // With the counter at 4294967295 that number is handed out and the counter overflows to 0. The
    // next call skips 0 and returns 1, or 2 if 1 is still waiting.
    while (id == 0 || _pending.count(id))
        ++id;
    _nextRequestId = id + 1;
    return id;
}

Future<Envelope> ApiService::_request(Envelope envelope, std::shared_ptr<std::uint64_t> arrivedOn)
{
    const std::uint32_t id = takeRequestId();
    envelope.set_request_id(id);
    auto pending = std::make_unique<Pending>();
    pending->arrivedOn = std::move(arrivedOn);
    auto future = pending->completer.future();
    // The entry leaves the map before it fails, so a reply that comes after the limit finds
    // nothing and is ignored by completeNext.
    pending->limit.start(_timings.replyLimit, [this, id] {
        const auto it = _pending.find(id);
        if (it == _pending.end())
            return;
        auto expired = std::move(it->second);
        _pending.erase(it);
        expired->completer.fail(ConnectionLost(ConnectionLost::noReply));
    });
    // Entered before sending, so the entry exists whenever the reply comes. If sending throws, the
    // entry is removed again and the caller gets the exception directly, not through the future.
    _pending.emplace(id, std::move(pending));
    try {
        _send(envelope);
    } catch (...) {
        _pending.erase(id);
        throw;
    }
    return future;
}

void ApiService::_send(const Envelope& envelope)
{
    // Checks only that a channel exists, not that its handshake is over. Callers that need an open
    // transport wait with awaitTransport first.
    if (!_channel)
        throw ConnectionLost(ConnectionLost::notConnected);
    _channel->sendBinary(wire::encode(envelope));
}

void ApiService::sendQuietly(const Envelope& envelope)
{
    try {
        _send(envelope);
    } catch (const ApiException&) {
        // Nothing to tell without a socket.
    }
}

namespace apicall {

QCoro::Task<Envelope> reply(ApiService& api, Envelope request, Envelope::PayloadCase expected)
{
    // A refusal by the server, the reply limit and a lost socket all surface as exceptions at the
    // wait. The check below catches a reply that has the right id but another payload.
    auto pending = api._request(std::move(request));
    Envelope answer = co_await pending;
    if (answer.payload_case() != expected)
        throw ApiException(QString::fromLatin1(kUnexpectedReply));
    co_return answer;
}

QCoro::Task<std::pair<Envelope, std::uint64_t>> signIn(ApiService& api, Envelope request,
                                                       Envelope::PayloadCase expected)
{
    // The number is shared with the pending entry. completeNext fills it before it completes the
    // request, so it is set by the time the wait returns.
    auto arrivedOn = std::make_shared<std::uint64_t>(0);
    auto pending = api._request(std::move(request), arrivedOn);
    Envelope answer = co_await pending;
    if (answer.payload_case() != expected)
        throw ApiException(QString::fromLatin1(kUnexpectedReply));
    co_return std::pair{std::move(answer), *arrivedOn};
}

QCoro::Task<void> anyReply(ApiService& api, Envelope request)
{
    // The kind of payload is not checked, but a refusal still throws.
    auto pending = api._request(std::move(request));
    co_await pending;
}

}  // namespace apicall

QCoro::Task<QString> ApiService::ping()
{
    Envelope request;
    *request.mutable_ping() = makePing();
    return apicall::ask(*this, std::move(request), Envelope::kPong,
                        [](const Envelope& reply) { return QString::fromStdString(reply.pong().text()); });
}

// --- incoming frames ---

void ApiService::onFrame(platform::WebSocketChannel* channel, const QByteArray& bytes)
{
    // A frame from a replaced socket is dropped before decoding. This is what lets completeNext
    // credit a reply to the current serial.
    if (channel != _channel)
        return;
    Envelope envelope;
    wire::DecodeError error;
    if (!wire::decode(bytes, envelope, &error)) {
        dlog(QStringLiteral("socket: dropped a frame that is not an envelope: ") +
             QString::fromStdString(error.text()));
        return;
    }
    dispatch(envelope);
}

// Every received payload is a push, a reply, both, a refusal, or ignored, as
// payload_roles.h lists them. A push that is also a reply reaches its stream
// before its request completes.
void ApiService::dispatch(const Envelope& envelope)
{
    // Example: a pushUnlessAsked payload with request id 0 goes to its stream, while the same
    // payload with id 7 only completes request 7. A payload of role both does the two in turn, and
    // with id 0 completeNext ignores it.
    switch (payloadRole(envelope.payload_case())) {
    case PayloadRole::refusal:
        failRequest(envelope);
        return;
    case PayloadRole::ignored:
        return;
    case PayloadRole::push:
        publish(envelope);
        return;
    case PayloadRole::pushUnlessAsked:
        if (envelope.request_id() == 0) {
            publish(envelope);
            return;
        }
        break;
    case PayloadRole::both:
        publish(envelope);
        break;
    case PayloadRole::reply:
        break;
    }
    completeNext(envelope);
}

// Hands a push to its stream.
void ApiService::publish(const Envelope& envelope)
{
    switch (envelope.payload_case()) {
    case Envelope::kMemberChanged:
        memberChanges.publish(envelope.member_changed());
        // Raised after the event itself, so the stream's listeners have the change before the chat
        // list is asked to reload.
        raiseChatListRefresh();
        return;
    case Envelope::kReadReceipt:
        readReceipts.publish(envelope.read_receipt());
        return;
    case Envelope::kMessageDeleted:
        messageDeletions.publish(envelope.message_deleted());
        return;
    case Envelope::kCallOffer:
    case Envelope::kCallAnswer:
    case Envelope::kCallIce:
    case Envelope::kCallEnd:
    case Envelope::kCallVideo:
    case Envelope::kCallSync:
    case Envelope::kCallPresence:
    case Envelope::kCallRedial:
        callSignals.publish(envelope);
        return;
    case Envelope::kIceServers:
        // Kept instead of streamed, and each new set replaces the last. iceServers() gives out the
        // current one.
        _kept->iceServers = envelope.ice_servers();
        return;
    case Envelope::kPresence:
        presenceUpdates.publish(envelope.presence());
        return;
    case Envelope::kUserResponse:
        // The same payload also answers lookups that found nobody. Such an empty user must not
        // reach the listeners as an update.
        if (envelope.user_response().found() && envelope.user_response().user().id() != 0)
            userUpdates.publish(envelope.user_response().user());
        return;
    case Envelope::kMessageScheduled:
        scheduledMessages.publish(envelope.message_scheduled());
        return;
    case Envelope::kReactionsUpdate:
        reactionUpdates.publish(envelope.reactions_update());
        return;
    case Envelope::kChatDeleted:
        chatDeleted.publish(envelope.chat_deleted());
        raiseChatListRefresh();
        return;
    case Envelope::kMessageEdited:
        messageEdits.publish(envelope.message_edited());
        return;
    case Envelope::kNoticeArrived:
        noticeArrived.publish(Event{});
        return;
    case Envelope::kLinkPreviewReady:
        linkPreviews.publish(envelope.link_preview_ready());
        return;
    case Envelope::kVoiceSeatMoved:
        voiceSeatMoved.publish(envelope.voice_seat_moved().chat_id());
        return;
    case Envelope::kPollUpdate:
        pollUpdates.publish(envelope.poll_update());
        return;
    case Envelope::kVoiceSessionState:
        voiceSessions.publish(envelope.voice_session_state());
        return;
    case Envelope::kStoryChanged:
        storyChanges.publish(envelope.story_changed().author_id());
        return;
    case Envelope::kAppDataChanged:
        appDataChanged.publish(QString::fromStdString(envelope.app_data_changed().app()));
        return;
    case Envelope::kMessageReceived:
        onMessageReceived(envelope);
        return;
    case Envelope::kModerationNoticeList:
        moderationNoticeUpdates.publish(envelope.moderation_notice_list());
        return;
    case Envelope::kChatUpdated:
        chatUpdated.publish(envelope.chat_updated().chat());
        raiseChatListRefresh();
        return;
    case Envelope::kWorkTaskUpdated:
        workTaskUpdates.publish(envelope.work_task_updated());
        return;
    case Envelope::kWorkEventUpdated:
        workEventUpdates.publish(envelope.work_event_updated());
        return;
    case Envelope::kWorkDocUpdated:
        workDocUpdates.publish(envelope.work_doc_updated());
        return;
    case Envelope::kVoiceStateChanged:
        voiceStateUpdates.publish(envelope.voice_state_changed().state());
        return;
    case Envelope::kJoinRequestState:
        joinRequestUpdates.publish(envelope.join_request_state());
        // Of the join request states only approval changes which chats there are, so only that one
        // reloads the list.
        if (envelope.join_request_state().state() == "approved")
            raiseChatListRefresh();
        return;
    case Envelope::kRolesChanged:
        // A change that carries no roles is dropped, since reading the unset field would hand
        // listeners an empty default. Orders below follow the same rule.
        if (envelope.roles_changed().has_roles())
            roleUpdates.publish(envelope.roles_changed().roles());
        return;
    case Envelope::kOrderChanged:
        if (envelope.order_changed().has_order())
            orderUpdates.publish(envelope.order_changed().order());
        return;
    case Envelope::kWorkspaceTabs:
        workspaceTabUpdates.publish(envelope.workspace_tabs());
        return;
    case Envelope::kCanvasPresentation:
        canvasPresentations.publish(envelope.canvas_presentation());
        return;
    case Envelope::kWorkBoardColumns:
        workBoardColumnUpdates.publish(envelope.work_board_columns());
        return;
    case Envelope::kSavedItemsResponse:
        savedItemsUpdates.publish(envelope.saved_items_response());
        return;

    default:
        // Reached by a payload that payloadRole counts as a push but that has no case above. A new
        // push needs both.
        dlog(QStringLiteral("socket: no stream for push ") + QString::number(envelope.payload_case()));
        return;
    }
}

// An album arrives once with all its items; the separate echoes of items this
// client did not send are swallowed once each.
void ApiService::onMessageReceived(const Envelope& envelope)
{
    constexpr std::size_t kMaxAlbumEchoes = 128;
    const MessageReceived& received = envelope.message_received();
    auto& echoes = _kept->albumEchoIds;
    // Example: an album with items 10, 11 and 12 whose message() is 10 publishes all three and
    // remembers 11 and 12. A single frame for 11 is then swallowed and 11 forgotten, so a second
    // frame for 11 would be published.
    if (received.album().empty()) {
        const ChatMessage& message = received.message();
        const auto it = std::find(echoes.begin(), echoes.end(), message.id());
        if (it != echoes.end()) {
            echoes.erase(it);
            // A nonzero client_msg_id marks a message this client sent. Its echo uses up the
            // remembered id but is still published.
            if (message.client_msg_id() == 0)
                return;
        }
        incomingMessages.publish(message);
        return;
    }
    for (const ChatMessage& item : received.album()) {
        incomingMessages.publish(item);
        if (item.id() != received.message().id() && item.client_msg_id() == 0 &&
            std::find(echoes.begin(), echoes.end(), item.id()) == echoes.end())
            echoes.push_back(item.id());
    }
    // The oldest ids go first. An echo that comes after its id was dropped is published like any
    // other message.
    while (echoes.size() > kMaxAlbumEchoes)
        echoes.pop_front();
}

// Null until the first set arrives. The pointer leads into the kept copy, which the next push
// overwrites, so callers copy what they want to keep.
const IceServers* ApiService::iceServers() const { return _kept->iceServers ? &*_kept->iceServers : nullptr; }

void ApiService::completeNext(const Envelope& envelope)
{
    const auto it = _pending.find(envelope.request_id());
    if (envelope.request_id() == 0 || it == _pending.end())
        return;
    // Taken out of the map before completing, so a second frame with the same id finds no request.
    auto request = std::move(it->second);
    _pending.erase(it);
    // Frames of a replaced socket never get here: the reply came on this one.
    if (request->arrivedOn)
        *request->arrivedOn = socketSerial();
    request->completer.complete(envelope);
}

void ApiService::failRequest(const Envelope& envelope)
{
    const QString reason = QString::fromStdString(envelope.error().reason());
    const auto it = _pending.find(envelope.request_id());
    // An error with id 0, or for a request that has already timed out, has nobody to tell and is
    // only logged.
    if (envelope.request_id() == 0 || it == _pending.end()) {
        qInfo().noquote() << QStringLiteral("api: server refused something nobody awaited: ") + reason;
        return;
    }
    auto request = std::move(it->second);
    _pending.erase(it);
    request->completer.fail(ApiException(reason));
}

}  // namespace kestu
