/*
 * Runs the server's connections: it queues the frames clients send, handles them in turns and
 * gives each to the handler for its payload. Handlers answer and push through deliver, which holds
 * a turn's frames until endTurn has committed its writes, so a socket is not told of something
 * that was not stored. _connections owns the WebSocket connections, while _byUser points to the
 * signed-in ones for pushes and presence. A client that sends or leaves unread too much is paused,
 * and past a limit dropped. HTTP requests bypass the turns: they commit the open one first and are
 * answered directly.
 */
#include "devserver/server.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/resource.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>
#include <QtSql/QSqlQuery>
#include <QtWebSockets/QWebSocket>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "kestu.pb.h"

namespace kestu::devserver {

namespace {

// Ten failures within ten minutes (600000 ms) stop further sign-ins for that name or that peer.
constexpr std::int64_t kSignInWindowMs = 10 * 60 * 1000;
constexpr std::size_t kSignInAttempts = 10;

// Built on first use and then shared by the servers of the process. emplace keeps the first entry,
// so when two areas name the same payload, the one listed earlier serves it.
const std::map<Envelope::PayloadCase, Handler>& handlerTable()
{
    static const std::map<Envelope::PayloadCase, Handler> table = [] {
        std::map<Envelope::PayloadCase, Handler> all;
        for (auto area : {accountHandlers(),       chatHandlers(),     messageHandlers(),       blockHandlers(),
                          lookupHandlers(),        appDataHandlers(),  messageActionHandlers(), playbackHandlers(),
                          settingsHandlers(),      adminHandlers(),      threadHandlers(),   savedItemHandlers(),     feedHandlers(),
                          historySearchHandlers(), activityHandlers(), spaceDoorHandlers(),     callHandlers(),
                          musicHandlers(),         voiceHandlers(),    commentHandlers(),       storyHandlers(),
                          reviewHandlers(),        spaceRoomHandlers(), spaceRoleHandlers(), profileHandlers(), pageDecorHandlers(),
                          botHandlers(), workDocHandlers(), workPlanHandlers(), shopOrderHandlers(),
                          shopFrontHandlers()})

            for (const Handler& handler : area)
                all.emplace(handler.payload, handler);
        return all;
    }();
    return table;
}

}  // namespace

Server::Server(Options options, QObject* parent) : QObject(parent), _options(std::move(options)) {}

Server::~Server() { stop(); }

// Only differences between two values mean something: without a clock from the options, it counts
// milliseconds from the first use in the process. It does not follow the wall clock, so setting
// the system time does not shift the sign-in window.
std::int64_t Server::nowMs() const
{
    if (_options.nowMs)
        return _options.nowMs();
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

void Server::say(const QString& line) const
{
    if (_options.say)
        _options.say(line);
}

namespace {

void sweepDeadMediaFolders()
{
    // A process that ended without stopping its servers (killed on a
    // timeout, crashed) leaves their media behind, tens of megabytes each;
    // the folder names the process, so what dead ones left goes here.
    const QDir temp(QDir::tempPath());
    // The process id is the third field between dashes: "velk-devserver-4242-7f00" gives 4242. The
    // name is built in start, and the two must agree.
    const QStringList folders = temp.entryList({QStringLiteral("velk-devserver-*-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        bool ok = false;
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong(&ok);
        // kill takes zero and negative numbers as process groups, and a number too large for pid_t
        // would turn into some other process when cast.
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves that
        // it is gone; another error, such as EPERM for a process of another user, keeps the
        // folder. Folders of other servers in this process stay too, as its own id is alive.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(temp.filePath(name)).removeRecursively();
    }
}

// A quarter of the descriptors the process may open, from 16 to 1024.
int defaultGuestLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    // A limit of 1024 descriptors gives 256 guests, 40 gives 10 and is raised to 16, and 65536
    // gives 16384 and is cut to 1024.
    return int(std::clamp<rlim_t>(limit.rlim_cur / 4, 16, 1024));
}

// Gives 0 when no user stands behind the request. The store is asked for the token's hash, not for
// the token itself; 7 is the length of "Bearer ".
std::uint64_t userOfRequest(Store& store, const transport::HttpRequest& request)
{
    const QByteArray authorization = request.header("authorization");
    return authorization.startsWith("Bearer ") ? userOfToken(store, hashToken(authorization.mid(7).trimmed())) : 0;
}

}  // namespace

// Sets up the media folder, the store, the listener and the provider, in that order, as each
// callback needs what came before it. The first failure ends it with false and, when the caller
// passed a place for it, a reason. What was already made is cleared by stop, which the destructor
// calls too.
bool Server::start(QString* error)
{
    QString databasePath;
    if (!_options.memory) {
        if (!QDir().mkpath(_options.dataDir + QStringLiteral("/media"))) {
            if (error)
                *error = QStringLiteral("cannot make the data folder ") + _options.dataDir;
            return false;
        }
        databasePath = _options.dataDir + QStringLiteral("/velk.sqlite");
        _mediaDir = _options.dataDir + QStringLiteral("/media");
    } else {
        // Runs before this server makes its own folder. Only servers in memory sweep, as only they
        // keep media in the temporary folder.
        sweepDeadMediaFolders();
        // Media of a server in memory live in a folder of their own that goes with it.
        _mediaDir = QDir::tempPath() + QStringLiteral("/velk-devserver-%1-%2")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(quintptr(this), 0, 16);
        QDir().mkpath(_mediaDir);
    }
    if (!_store.open(databasePath, error))
        return false;
    _listener = new transport::Listener(_options.uploadLimit + 1024 * 1024, kMaxFrameBytes, this);
    _listener->setHeadTimeoutMs(_options.headTimeoutMs);
    const QString incoming = _mediaDir + QStringLiteral("/incoming");
    QDir(incoming).removeRecursively();  // bodies of requests a kill cut short
    _listener->setBodyStorage(incoming, kSpoolAboveBytes, _options.heldBodyLimit);
    _guestLimit = _options.guestLimit > 0 ? _options.guestLimit : defaultGuestLimit();
    _listener->setGuestLimit(_guestLimit);
    // The listener's own count leaves out WebSockets waiting to sign in, which are kept here;
    // guests() adds the same two numbers.
    _listener->guestsElsewhere = [this] { return unsignedConnections(); };
    // Every route that takes a body wants a signed-in user: without a valid
    // token the body is refused before it is read.
    _listener->onHead = [this](const transport::HttpRequest& request, qint64 length) {
        transport::HeadVerdict verdict;
        verdict.signedIn = userOfRequest(_store, request) != 0;
        // Only a request with a body is refused this early. One without a body goes on with user
        // 0, and the routes decide.
        if (length > 0 && !verdict.signedIn)
            verdict.refuse = 401;
        verdict.keepBodyInFile = request.method == "POST" && request.pathOnly() == "/upload";
        return verdict;
    };
    _listener->onWebSocket = [this](QWebSocket* socket) { onWebSocket(socket); };
    _listener->onHttp = [this](QTcpSocket* socket, transport::HttpRequest request) {
        onHttp(socket, std::move(request));
    };
    if (!_listener->listen(_options.address, _options.port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2").arg(_options.address.toString()).arg(_options.port);
        return false;
    }
    // The stand-in GIF provider: another port, so its addresses are not ours.
    _provider = new transport::Listener(0, 0, this);
    // Requests on this port are served as user 0; their authorization header is not looked at.
    _provider->onHttp = [this](QTcpSocket* socket, transport::HttpRequest request) {
        HttpContext context{*this, socket, request, 0};
        serveProvider(context);
    };
    // Port 0 lets the system pick a free one, which providerPort() tells. A failure here is only
    // reported, and start still succeeds.
    if (!_provider->listen(_options.address, 0))
        say(QStringLiteral("the stand-in GIF provider could not listen; GIFs come from the server only"));
    return true;
}

// Ends the open turn first, so that its writes are committed and its frames handed over while the
// sockets still exist. A second call finds nothing left to do, which matters because the
// destructor calls it again.
void Server::stop()
{
    endTurn();
    _waiting.clear();
    // The map is emptied before the walk, and each socket is disconnected before abort: abort
    // emits disconnected, which would otherwise run forget in the middle of the loop.
    for (auto& [socket, connection] : std::exchange(_connections, {})) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // Its plain pointers led to the connections just destroyed.
    _byUser.clear();
    if (_listener)
        _listener->close();
    if (_provider)
        _provider->close();
    // The path is cleared so that a later call removes nothing. Media in the data folder stay.
    if (_options.memory && !_mediaDir.isEmpty()) {
        QDir(_mediaDir).removeRecursively();
        _mediaDir.clear();
    }
}

quint16 Server::port() const { return _listener ? _listener->port() : 0; }

quint16 Server::providerPort() const { return _provider ? _provider->port() : 0; }

void Server::onWebSocket(QWebSocket* socket)
{
    if (socket->requestUrl().path() != QLatin1String("/ws")) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        socket->deleteLater();
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    connection->peer = socket->peerAddress().toString();
    // Goes up by one for each connection and is not given out twice, so hasConnection can tell a
    // closed connection from a newer one of the same user.
    connection->serial = ++_connectionSerial;
    // The map owns the connection through a unique_ptr, so this address holds while other entries
    // come and go, until forget or stop removes this one.
    Connection* raw = connection.get();
    _connections.emplace(socket, std::move(connection));
    raw->transport = transport::Listener::transportOf(socket);
    // A child of the socket, so it goes with it. A client that has not signed in when it fires is
    // cut off; signIn stops it.
    raw->signInIdle = new QTimer(socket);
    raw->signInIdle->setSingleShot(true);
    connect(raw->signInIdle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    // Not restarted by what it sends: only signing in keeps it.
    raw->signInIdle->start(_options.signInIdleMs);
    // Frames are only queued here and handled later by runTurns. That keeps one busy client from
    // holding up the others and lets many frames share one commit.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray& bytes) {
        if (raw->dropping)
            return;
        // The tap sees a frame before it is queued, and only cut and drop change its way. Bytes
        // that do not decode skip the tap and are discarded in handleFrame.
        if (_taps.incoming) {
            Envelope request;
            if (wire::decode(bytes, request)) {
                const FrameFate fate = _taps.incoming(*raw, request);
                if (fate == FrameFate::cut) {
                    dropConnection(*raw);
                    return;
                }
                if (fate == FrameFate::drop)
                    return;
            }
        }
        raw->inbox.push_back(bytes);
        // Must equal the sizes of the frames in the inbox; runTurns takes them off again. With a
        // maxQueuedBytes of 8 MiB, reading pauses above 2 MiB, and the connection is dropped above
        // 2 MiB plus four frames of full size.
        raw->inboxBytes += bytes.size();
        // Reading stops past a quarter of the limit, but what one read of
        // the transport held still comes: more than that is a client the
        // server cannot hold back.
        if (raw->inboxBytes > _options.maxQueuedBytes / 4 + 4 * kMaxFrameBytes) {
            dropConnection(*raw);
            return;
        }
        // Frames come faster than they are handled: no more are read until
        // these are.
        if (raw->inboxBytes > _options.maxQueuedBytes / 4)
            pauseReading(*raw);
        // The flag keeps a socket in _waiting at most once, so a client with a hundred frames gets
        // no more than its place in the round.
        if (!raw->queued) {
            raw->queued = true;
            _waiting.push_back(raw->socket);
        }
        scheduleTurns();
    });
    // Text frames carry nothing of the protocol: dropped.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { forget(socket); });
}

// The order matters. User and serial are copied first because signOut sets the user to 0; signOut
// comes before erase because _byUser still points to the connection; voice and calls are told
// last, when hasConnection no longer finds it.
void Server::forget(QWebSocket* socket)
{
    const auto it = _connections.find(socket);
    if (it != _connections.end()) {
        const std::uint64_t user = it->second->userId;
        const std::uint64_t serial = it->second->serial;
        signOut(*it->second);
        _connections.erase(it);
        if (user != 0) {
            voiceConnectionLost(*this, user, serial);
            callConnectionLost(*this, user, serial);
        }
    }
    socket->deleteLater();
}

int Server::unsignedConnections() const
{
    return int(std::count_if(_connections.begin(), _connections.end(),
                             [](const auto& entry) { return entry.second->userId == 0; }));
}

int Server::guests() const { return (_listener ? _listener->guests() : 0) + unsignedConnections(); }

int Server::pausedConnections() const
{
    return int(std::count_if(_connections.begin(), _connections.end(),
                             [](const auto& entry) { return entry.second->paused; }));
}

// Bytes in the socket plus those waiting for the turn's commit. Both limits and pauses go by this
// sum, since a single turn can pile up many replies before the socket sees one.
qint64 Server::outgoing(const Connection& connection) const
{
    return (connection.socket ? connection.socket->bytesToWrite() : 0) + connection.heldBytes;
}

qint64 Server::heldBytes() const
{
    qint64 total = 0;
    for (const auto& [socket, connection] : _connections)
        total += outgoing(*connection) + connection->inboxBytes;
    return total;
}

qint64 Server::heldBodyBytes() const { return _listener ? _listener->heldBodyBytes() : 0; }

void Server::dropConnection(Connection& connection)
{
    // A second call must not queue a second abort. From the mark on, deliver and runTurns pass the
    // connection over; the abort then leads through disconnected to forget, which removes it.
    if (connection.dropping)
        return;
    // Closed on the next turn: pushes may be walking the connections now.
    connection.dropping = true;
    connection.inbox.clear();
    connection.inboxBytes = 0;
    QMetaObject::invokeMethod(connection.socket, &QWebSocket::abort, Qt::QueuedConnection);
}

void Server::pauseReading(Connection& connection)
{
    if (connection.paused)
        return;
    connection.paused = true;
    // Its signals held back, the connection is not read: what comes fills
    // its bounded buffer, then the kernel's, then holds the client back.
    if (connection.transport)
        connection.transport->blockSignals(true);
    // The connection is polled because its transport, with signals blocked, reports neither
    // written bytes nor a disconnect. checkPaused stops the timer once nobody is paused.
    if (!_pausedCheck) {
        _pausedCheck = new QTimer(this);
        _pausedCheck->setInterval(5);
        connect(_pausedCheck, &QTimer::timeout, this, &Server::checkPaused);
    }
    if (!_pausedCheck->isActive())
        _pausedCheck->start();
}

void Server::resumeReading(Connection& connection)
{
    connection.paused = false;
    if (QAbstractSocket* transport = connection.transport.data()) {
        transport->blockSignals(false);
        // Reading from the kernel stopped when its buffer filled, and only a
        // read that found the buffer short would start it again; setting the
        // buffer's size does.
        const qint64 size = transport->readBufferSize();
        // Setting the size it already has would do nothing, so it goes up by one byte and back.
        transport->setReadBufferSize(size + 1);
        transport->setReadBufferSize(size);
        // What came meanwhile was announced to nobody.
        QMetaObject::invokeMethod(
            transport,
            [transport] {
                // Checked when the queued call runs, as the bytes may have been read by then. The
                // transport is the call's context, so the call falls away if the transport is
                // destroyed first.
                if (transport->bytesAvailable() > 0)
                    Q_EMIT transport->readyRead();
            },
            Qt::QueuedConnection);
    }
}

// Decides for each paused connection whether to go on waiting, handle its inbox or read again. It
// resumes well below the point of pausing, so a client does not flip between the two: with a limit
// of 8 MiB, an inbox pauses above 2 MiB and is read again at 1 MiB, and replies pause above 4 MiB
// and go on at 2 MiB.
void Server::checkPaused()
{
    const qint64 limit = _options.maxQueuedBytes;
    // Collected and closed after the loop, because forget erases from the map being walked.
    std::vector<QWebSocket*> closed;
    bool anyPaused = false;
    for (auto& [socket, connection] : _connections) {
        if (!connection->paused)
            continue;
        if (connection->transport && connection->transport->state() != QAbstractSocket::ConnectedState) {
            closed.push_back(socket);  // it went while nobody listened
            continue;
        }
        if (outgoing(*connection) > limit / 4) {
            anyPaused = true;
            continue;
        }
        // Its replies are out: what it sent is handled again, and once
        // little of it is left it is read again.
        if (!connection->inbox.empty() && !connection->queued) {
            // runTurns took it off the list when its replies piled up, and while nothing is read
            // no new frame would put it back.
            connection->queued = true;
            _waiting.push_back(socket);
            scheduleTurns();
        }
        if (connection->inboxBytes <= limit / 8)
            resumeReading(*connection);
        else
            anyPaused = true;
    }
    for (QWebSocket* socket : closed) {
        // Disconnected first so that abort cannot run forget as well; the call below does it once.
        socket->disconnect(this);
        socket->abort();
        forget(socket);
    }
    if (!anyPaused)
        _pausedCheck->stop();
}

void Server::scheduleTurns()
{
    // Many frames can arrive before the event loop gets to the timer, and one run serves them all.
    if (_turnsScheduled)
        return;
    _turnsScheduled = true;
    QTimer::singleShot(0, this, &Server::runTurns);
}

// One turn is one transaction: it handles up to turnFrameLimit frames, one per connection in
// rotation, then commits and sends the replies. What is left waits for another turn, so the event
// loop gets to run in between.
void Server::runTurns()
{
    // Cleared before any work, so that scheduleTurns can order the next run from here on.
    _turnsScheduled = false;
    if (_waiting.empty())
        return;
    beginTurn();
    // At least 1, or a limit of zero would leave frames waiting for good. With a limit of 3, and A
    // holding three frames and B one, the turn handles A, B, A and leaves A's last for the next.
    // Connections passed over cost nothing.
    for (int budget = std::max(1, _options.turnFrameLimit); budget > 0 && !_waiting.empty();) {
        // Null if the socket was destroyed while it waited; one that is no longer in the map is
        // passed over as well.
        const QPointer<QWebSocket> socket = _waiting.front();
        _waiting.pop_front();
        const auto it = socket ? _connections.find(socket.data()) : _connections.end();
        if (it == _connections.end())
            continue;
        Connection& connection = *it->second;
        connection.queued = false;
        if (connection.dropping || connection.inbox.empty())
            continue;
        // The frame stays in the inbox and the connection leaves the list, so a client that does
        // not read its replies cannot ask for more. checkPaused puts it back.
        if (outgoing(connection) > _options.maxQueuedBytes / 2) {
            // Taken up again once its replies are out.
            pauseReading(connection);
            continue;
        }
        // Taken out, and the connection put back in line, before the handler runs: a handler may
        // drop the connection, which empties the inbox.
        const QByteArray frame = std::move(connection.inbox.front());
        connection.inbox.pop_front();
        connection.inboxBytes -= frame.size();
        if (!connection.inbox.empty()) {
            connection.queued = true;
            _waiting.push_back(socket);
        }
        --budget;
        handleFrame(connection, frame);
    }
    // Measured before endTurn, while the turn's replies are still held.
    _peakHeldBytes = std::max(_peakHeldBytes, heldBytes());
    endTurn();
    if (!_waiting.empty())
        scheduleTurns();
}

void Server::handleFrame(Connection& connection, const QByteArray& bytes)
{
    Envelope request;
    if (!wire::decode(bytes, request))
        return;  // not an envelope: dropped, the connection stays
    const auto it = handlerTable().find(request.payload_case());
    if (it == handlerTable().end()) {
        // Without a request id nobody waits for an answer, so the frame is passed over in silence.
        if (request.request_id() != 0)
            refuse(connection, request, QStringLiteral("unsupported request"));
        return;
    }
    // The handler table decides this, so a handler entered with signedIn set always has a user.
    if (it->second.signedIn && connection.userId == 0) {
        refuse(connection, request, QStringLiteral("unauthorized"));
        return;
    }
    Request context{*this, connection, request};
    it->second.serve(context);
}

// Replies and pushes both come through here. A frame that would pass the limit costs the whole
// connection, not just that frame, as a client must not miss one unnoticed. A connection without a
// socket hands the frame to its sink at once, outside limits and turns.
void Server::deliver(Connection& to, const QByteArray& frame)
{
    if (to.socket) {
        if (to.dropping)
            return;
        // What waits for the turn's commit counts as much as what waits in
        // the socket.
        if (outgoing(to) + frame.size() > _options.maxQueuedBytes) {
            dropConnection(to);
            return;
        }
        if (_inTurn) {
            _turnFrames.emplace_back(to.socket, frame);
            to.heldBytes += frame.size();
        } else {
            transmit(to.socket, frame);
        }
    } else if (to.sink)
        to.sink(frame);
}

void Server::beginTurn()
{
    // Turns do not nest: a second begin joins the open turn, and the first endTurn closes it.
    if (_inTurn)
        return;
    _inTurn = true;
    _store.begin();
}

// Commits first and sends after. If the commit fails, the sockets that had frames waiting are
// aborted instead, because those frames speak of writes that are gone.
void Server::endTurn()
{
    if (!_inTurn)
        return;
    // Cleared first, so that anything delivered from here on goes straight out and is not added to
    // a turn that is ending.
    _inTurn = false;
    const bool kept = _store.commit();
    auto frames = std::exchange(_turnFrames, {});
    for (auto& [socket, frame] : frames) {
        if (!socket)
            continue;
        // All of the connection's held frames leave in this loop, so the count goes to zero at the
        // first of them.
        if (const auto it = _connections.find(socket.data()); it != _connections.end())
            it->second->heldBytes = 0;
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (!kept) {
            // Nothing of the turn is stored: its clients start again from
            // what is, and resend what they still hold.
            socket->abort();
            continue;
        }
        transmit(socket, frame);
    }
    if (!kept)
        say(QStringLiteral("a write failed; the connections of that moment were closed"));
}

// Without an outgoing tap this only sends. The tap may pass a frame, drop it, cut the connection
// or hold the frame in _held until releaseHeld; frames passed meanwhile overtake a held one.
void Server::transmit(QWebSocket* socket, const QByteArray& frame)
{
    if (_taps.outgoing) {
        const auto it = _connections.find(socket);
        if (it != _connections.end() && it->second->dropping)
            return;  // cut: closes on the next turn
        Envelope envelope;
        if (it != _connections.end() && wire::decode(frame, envelope)) {
            switch (_taps.outgoing(*it->second, envelope)) {
            case FrameFate::pass:
                break;
            case FrameFate::drop:
                return;
            case FrameFate::hold:
                _held.emplace_back(socket, frame);
                return;
            case FrameFate::cut:
                dropConnection(*it->second);
                return;
            }
        }
    }
    socket->sendBinaryMessage(frame);
}

void Server::releaseHeld()
{
    // Sent directly and not through transmit, so the tap is not asked again and cannot hold them a
    // second time. They keep the order in which they were held.
    for (auto& [socket, frame] : std::exchange(_held, {})) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->sendBinaryMessage(frame);
    }
}

void Server::send(Connection& to, const Envelope& envelope) { deliver(to, wire::encode(envelope)); }

void Server::reply(Connection& to, const Envelope& request, Envelope answer)
{
    // The client matches the answer to its request by this id; whatever the handler had set is
    // overwritten.
    answer.set_request_id(request.request_id());
    send(to, answer);
}

void Server::refuse(Connection& to, const Envelope& request, const QString& reason)
{
    Envelope answer;
    answer.mutable_error()->set_reason(reason.toStdString());
    reply(to, request, std::move(answer));
}

// Encodes once for all of the user's connections, the one that caused the push among them. Nothing
// is kept for a user without a connection.
void Server::pushToUser(std::uint64_t userId, const Envelope& envelope)
{
    const QByteArray bytes = wire::encode(envelope);
    const auto [from, to] = _byUser.equal_range(userId);
    // deliver may drop a connection during this walk. That only marks it and leaves the abort for
    // later, so _byUser does not change under the iterators.
    for (auto it = from; it != to; ++it)
        deliver(*it->second, bytes);
}

bool Server::hasConnection(std::uint64_t userId, std::uint64_t serial) const
{
    const auto [from, to] = _byUser.equal_range(userId);
    return std::any_of(from, to, [serial](const auto& entry) { return entry.second->serial == serial; });
}

void Server::pushToUserWhere(std::uint64_t userId, const Envelope& envelope,
                             const std::function<bool(const Connection&)>& which)
{
    const QByteArray bytes = wire::encode(envelope);
    const auto [from, to] = _byUser.equal_range(userId);
    for (auto it = from; it != to; ++it)
        if (which(*it->second))
            deliver(*it->second, bytes);
}

// Reaches the connected members, the sender included. The user ids are copied out before anything
// is delivered, so the query is read to its end first.
void Server::pushToChat(std::uint64_t chatId, const Envelope& envelope)
{
    const QByteArray bytes = wire::encode(envelope);
    QSqlQuery& members = _store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ?"), {qint64(chatId)});
    std::vector<std::uint64_t> users;
    while (members.next())
        users.push_back(members.value(0).toULongLong());
    for (std::uint64_t user : users) {
        const auto [from, to] = _byUser.equal_range(user);
        for (auto it = from; it != to; ++it)
            deliver(*it->second, bytes);
    }
}

// Leaves the former user first, so that a connection stands in _byUser at most once.
void Server::signIn(Connection& connection, std::uint64_t userId, const QByteArray& tokenHash)
{
    signOut(connection);
    // Read before the connection is added, as afterwards it would always be true. Held sends are
    // then delivered only when this is the user's first connection.
    const bool wasOnline = isOnline(userId);
    connection.userId = userId;
    connection.tokenHash = tokenHash;
    connection.foreground = true;
    if (connection.signInIdle)
        connection.signInIdle->stop();  // signed in: kept, as long as it lives
    _byUser.emplace(userId, &connection);
    sendIceServers(*this, connection);
    if (!wasOnline)
        deliverHeldSends(*this, userId);
    pushPresence(userId);
}

// The connection stays open, only without a user; calling it on one that has none does nothing.
void Server::signOut(Connection& connection)
{
    if (connection.userId == 0)
        return;
    const auto [from, to] = _byUser.equal_range(connection.userId);
    // A user can have several connections, so the entry is found by its address and not by the
    // user id alone.
    for (auto it = from; it != to; ++it) {
        if (it->second == &connection) {
            _byUser.erase(it);
            break;
        }
    }
    // The user is cleared and the entry removed before presence is worked out, so this connection
    // no longer counts in it.
    const std::uint64_t userId = std::exchange(connection.userId, 0);
    connection.tokenHash.clear();
    pushPresence(userId);
}

// Online means at least one signed-in connection; present, below, also needs one in the
// foreground. A user with only background sessions is online but shown as away.
bool Server::isOnline(std::uint64_t userId) const { return _byUser.count(userId) > 0; }

bool Server::isPresent(std::uint64_t userId) const
{
    const auto [from, to] = _byUser.equal_range(userId);
    return std::any_of(from, to, [](const auto& entry) { return entry.second->foreground; });
}

void Server::setForeground(Connection& connection, bool foreground)
{
    connection.foreground = foreground;
    if (connection.userId != 0)
        pushPresence(connection.userId);
}

// Can be called after any change: it sends only when the result differs from what was last shown.
// If one of two foreground sessions closes, nothing goes out; when the second closes, last_seen is
// written and the peers are told.
void Server::pushPresence(std::uint64_t userId)
{
    const bool present = isPresent(userId);
    if (present == _shownPresent.contains(userId))
        return;
    const qint64 now = nowSeconds();
    if (present) {
        _shownPresent.insert(userId);
    } else {
        _shownPresent.erase(userId);
        _store.run(QStringLiteral("UPDATE users SET last_seen = ? WHERE id = ?"), {now, qint64(userId)});
    }
    Envelope push;
    Presence* presence = push.mutable_presence();
    presence->set_user_id(userId);
    presence->set_online(present);
    presence->set_last_seen(present ? 0 : quint64(now));
    const QByteArray bytes = wire::encode(push);
    // Goes to the other members of the user's direct chats, not to groups. DISTINCT keeps a peer
    // who shares more than one such chat from being told twice.
    QSqlQuery& peers = _store.run(
        QStringLiteral("SELECT DISTINCT other.user_id FROM members mine JOIN chats c ON c.id = mine.chat_id AND "
                       "c.kind = 'direct' JOIN members other ON other.chat_id = mine.chat_id AND other.user_id <> "
                       "mine.user_id WHERE mine.user_id = ?"),
        {qint64(userId)});
    std::vector<std::uint64_t> users;
    while (peers.next())
        users.push_back(peers.value(0).toULongLong());
    peers.finish();
    for (std::uint64_t user : users) {
        if (isBlockedBy(_store, userId, user))
            continue;  // nothing of the user reaches whom they blocked
        const auto [from, to] = _byUser.equal_range(user);
        for (auto it = from; it != to; ++it)
            deliver(*it->second, bytes);
    }
}

void Server::dropToken(const QByteArray& tokenHash)
{
    // Every connection holding a token is signed in, so _byUser has them all.
    std::vector<Connection*> holding;
    // Collected first, because signOut erases from _byUser, which this loop walks.
    for (const auto& [user, connection] : _byUser)
        if (connection->tokenHash == tokenHash)
            holding.push_back(connection);
    for (Connection* connection : holding)
        signOut(*connection);
}

// Both the name and the peer must be below the limit. It only removes old failures;
// noteFailedSignIn adds new ones. Names are lowercased, so other spellings share one count, and
// the prefixes keep a name from meeting a peer with the same text.
bool Server::mayTrySignIn(const QString& name, const QString& peer)
{
    const std::int64_t now = nowMs();
    for (const QString& key : {QStringLiteral("name:") + name.toLower(), QStringLiteral("peer:") + peer}) {
        const auto it = _failures.find(key);
        if (it == _failures.end())
            continue;
        // After ten failures at 0 ms, a try at 600000 ms is still refused, and one at 600001 ms
        // passes.
        std::erase_if(it->second, [now](std::int64_t t) { return now - t > kSignInWindowMs; });
        if (it->second.empty())
            _failures.erase(it);
        else if (it->second.size() >= kSignInAttempts)
            return false;
    }
    return true;
}

void Server::noteFailedSignIn(const QString& name, const QString& peer)
{
    const std::int64_t now = nowMs();
    // Every name ever tried would otherwise stay: past a size, the names
    // whose failures all left the window go.
    if (_failures.size() >= _sweepFailuresAt) {
        for (auto it = _failures.begin(); it != _failures.end();) {
            std::erase_if(it->second, [now](std::int64_t t) { return now - t > kSignInWindowMs; });
            it = it->second.empty() ? _failures.erase(it) : std::next(it);
        }
        // Grows with what remains, so a sweep of the whole map does not come with each failure:
        // with 5000 keys left, the next comes at 10000, or at kSweepFailuresAt if that is larger.
        _sweepFailuresAt = std::max<std::size_t>(kSweepFailuresAt, 2 * _failures.size());
    }
    // One failure counts under both keys, so changing only the name or only the peer still meets a
    // limit.
    _failures[QStringLiteral("name:") + name.toLower()].push_back(now);
    _failures[QStringLiteral("peer:") + peer].push_back(now);
}

void Server::onHttp(QTcpSocket* socket, transport::HttpRequest request)
{
    // Its answer goes out at once: what came before it is committed first.
    endTurn();
    const std::uint64_t userId = userOfRequest(_store, request);
    HttpContext context{*this, socket, request, userId};
    // The routes are asked in this order, and the first that returns true has taken the request;
    // those after it are not asked. A request without a valid token arrives with user 0, so a
    // route that needs a user checks for that itself.
    if (!serveUpdates(context) && !serveMedia(context) && !serveDemoPage(context) && !servePictures(context) &&
        !serveSettingsRoutes(context) && !serveAttachmentRoutes(context) && !serveCallRoutes(context) &&
        !serveStoryVideo(context) && !serveCatalogue(context) && !servePlaces(context) &&
        !serveDocuments(context) && !serveShopExport(context))
        transport::writeReply(socket, 404, {}, "not found");
}

}  // namespace kestu::devserver
