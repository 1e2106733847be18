// velk-devserver: the server the client talks to, for development and
// demonstration on one machine. One WebSocket at "/ws" carrying one Envelope
// per binary frame, plain HTTP on the same port for media, everything kept in
// SQLite (a data folder, or memory) and media files named by content hash.
//
// The requests are served by areas (accounts, chats, messages, blocks, media),
// each one file with one table of handlers; see handlers.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

#include "devserver/store.h"
#include "devserver/transport.h"

class QWebSocket;
class QTcpSocket;
class QTimer;

namespace kestu {
class Envelope;
class User;
class ChatMessage;
class Attachment;
}  // namespace kestu

namespace kestu::devserver {

struct Options {
    QString dataDir;  // empty with memory: nothing on disk
    bool memory = false;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8765;
    int passwordRounds = 120000;  // PBKDF2-SHA256 iterations for new hashes
    qint64 uploadLimit = 100 * 1024 * 1024;
    // Lines for the console and the log file (e-mail codes among them).
    std::function<void(const QString&)> say;
    // Where the outside emote service keeps its pictures: the only host the
    // picture proxy "/emotes/img" fetches from.
    QString emoteHost = QStringLiteral("https://cdn.7tv.app/emote/");
    // Monotonic milliseconds for the sign-in limit; the process's own when unset.
    std::function<std::int64_t()> nowMs;
    // A folder whose plain files are served under "/download/" (update
    // manifests and archives); empty: none.
    QString updatesDir;
    // How long an unanswered call rings before it ends as unavailable.
    int callRingOutMs = 45'000;
    // How long a running call whose two sides lost their connections waits
    // for one of them to come back and take it again before it ends.
    int callOrphanGraceMs = 30'000;
    // How long a voice seat waits for its lost connection's device to come
    // back and take it again before it is freed.
    int voiceSeatGraceMs = 30'000;
    // The voice rooms' media server: its signalling port (none: any, started
    // on first use), its token secret (empty: a random one) and the UDP ports
    // its media take (both 0: any).
    std::optional<quint16> sfuPort;
    QByteArray sfuSecret;
    quint16 sfuMediaPortMin = 0;
    quint16 sfuMediaPortMax = 0;
    // A connection's request head must be whole within this time.
    int headTimeoutMs = 10'000;
    // A WebSocket that has not signed in this long after it opened is closed,
    // whatever it sends meanwhile.
    int signInIdleMs = 90'000;
    // Connections that neither signed in nor carry a valid token, at most
    // (0: a quarter of the open-files limit, from 16 to 1024).
    int guestLimit = 0;
    // Request bodies held in memory at once, at most; larger ones than
    // kSpoolAboveBytes go to files as they come.
    qint64 heldBodyLimit = 32 * 1024 * 1024;
    // Frames handled in one turn (one transaction), at most.
    int turnFrameLimit = 2048;
    // A pause after each stage of seeding the demo world (to watch a slow one).
    int seedPauseMs = 0;
    // The most bytes a space's boards may hold together: their bodies and the
    // files on them. Tests set it low.
    qint64 boardSizeLimit = 300LL * 1024 * 1024;
    // Frames waiting to go out to one connection, at most: a reader slower
    // than that is let go, and catches up from history like after any drop.
    qint64 maxQueuedBytes = 8 * 1024 * 1024;

    // Nothing on disk, a free port and cheap password hashes: for tests and
    // benchmarks.
    static Options inMemory()
    {
        Options options;
        options.memory = true;
        options.port = 0;
        options.passwordRounds = 1000;
        return options;
    }
};

// Frames larger than this are refused: the biggest message the client makes
// (16 KiB of text with its fields) fits many times over.
inline constexpr qint64 kMaxFrameBytes = 256 * 1024;
// Request bodies over this size are written to a file as they come.
inline constexpr qint64 kSpoolAboveBytes = 1024 * 1024;

struct Connection {
    QWebSocket* socket = nullptr;
    // Where frames go for a connection without a socket (one driven through
    // handleFrame by the fuzzer or a test).
    std::function<void(const QByteArray&)> sink;
    std::uint64_t userId = 0;  // 0 until signed in
    QByteArray tokenHash;
    QString peer;  // the remote address, for the sign-in limit
    std::uint64_t serial = 0;  // names the connection while it lives
    QTimer* signInIdle = nullptr;  // closes it while it neither signs in nor speaks
    bool foreground = true;  // the client's own report: in front and in use
    bool dropping = false;  // let go for reading too slowly; closes on the next turn
    // Frames it sent that wait for a turn, and the bytes of them.
    std::deque<QByteArray> inbox;
    qint64 inboxBytes = 0;
    qint64 heldBytes = 0;                 // its frames of the running turn, out once committed
    QPointer<QAbstractSocket> transport;  // under the socket, to stop reading it
    bool paused = false;                  // not read while its replies are backed up
    bool queued = false;                  // among the connections waiting for a turn
};

// What becomes of a frame at a tap (tests only): it goes on, is lost on the
// way, waits until released, or the connection is cut there.
enum class FrameFate { pass, drop, hold, cut };

// Taps on the way in and out, for tests that lose replies at a chosen step.
struct FrameTaps {
    // A request as it arrives, before anything of it is served or stored.
    std::function<FrameFate(const Connection&, const Envelope&)> incoming;
    // A frame leaving for a connection, after its turn was stored.
    std::function<FrameFate(const Connection&, const Envelope&)> outgoing;
};

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Options options, QObject* parent = nullptr);
    ~Server() override;

    bool start(QString* error = nullptr);
    void stop();
    quint16 port() const;
    // The second loopback port that stands in for the GIF provider.
    quint16 providerPort() const;
    const Options& options() const { return _options; }
    Store& store() { return _store; }
    QString mediaDir() const { return _mediaDir; }

    void say(const QString& line) const;
    std::int64_t nowMs() const;

    // For the handlers.
    void reply(Connection& to, const Envelope& request, Envelope answer);
    void refuse(Connection& to, const Envelope& request, const QString& reason);
    void pushToUser(std::uint64_t userId, const Envelope& envelope);
    void pushToChat(std::uint64_t chatId, const Envelope& envelope);
    // Pushes to those of the user's connections that `which` accepts.
    void pushToUserWhere(std::uint64_t userId, const Envelope& envelope,
                         const std::function<bool(const Connection&)>& which);
    void signIn(Connection& connection, std::uint64_t userId, const QByteArray& tokenHash);
    void signOut(Connection& connection);
    bool isOnline(std::uint64_t userId) const;
    // Whether the user's connection `serial` is still open and signed in.
    bool hasConnection(std::uint64_t userId, std::uint64_t serial) const;
    // Signed in with a client in front and in use (not idle, not in the background).
    bool isPresent(std::uint64_t userId) const;
    // The client's report of being in front (true) or idle or hidden (false).
    void setForeground(Connection& connection, bool foreground);
    // Every connection signed in with this token is closed.
    void dropToken(const QByteArray& tokenHash);

    // Sign-in attempts: false once a name or an address failed too often
    // within the window.
    bool mayTrySignIn(const QString& name, const QString& peer);
    void noteFailedSignIn(const QString& name, const QString& peer);

    // Handles one frame as if it came from `connection` (the fuzzer's way in).
    void handleFrame(Connection& connection, const QByteArray& bytes);

    // Tests: frames through the taps; held frames go on at releaseHeld, to
    // the connections still open.
    void setTaps(FrameTaps taps) { _taps = std::move(taps); }
    void releaseHeld();
    std::size_t heldFrames() const { return _held.size(); }

    // Connections open now (for tests).
    int connectionCount() const { return int(_connections.size()); }
    // WebSockets open and not signed in.
    int unsignedConnections() const;
    // Connections the listener holds that nothing vouches for yet, at most,
    // and how many there are now (these WebSockets among them).
    int guestLimit() const { return _guestLimit; }
    int guests() const;
    // Connections not read now, their replies backed up.
    int pausedConnections() const;
    // What waits for its connection: frames read and not handled, frames of
    // the running turn, frames not yet written out; and the most there was
    // at the end of a turn (for tests and benchmarks).
    qint64 heldBytes() const;
    qint64 peakHeldBytes() const { return _peakHeldBytes; }
    qint64 heldBodyBytes() const;
    // Names and addresses whose failed sign-ins are kept (for tests).
    std::size_t signInFailureKeys() const { return _failures.size(); }

private:
    void onWebSocket(QWebSocket* socket);
    void forget(QWebSocket* socket);
    void onHttp(QTcpSocket* socket, transport::HttpRequest request);
    void send(Connection& to, const Envelope& envelope);
    // Tells those who may see the user (the peers of their direct chats)
    // when their presence changed since it was last told.
    void pushPresence(std::uint64_t userId);
    void deliver(Connection& to, const QByteArray& frame);
    // Sends a frame on a socket, through the outgoing tap when one is set.
    void transmit(QWebSocket* socket, const QByteArray& frame);
    // The frames of one turn of the event loop are handled in one
    // transaction; what they answer and push goes out once it is committed,
    // so nothing is acknowledged that a kill could still take back.
    void beginTurn();
    void endTurn();
    // Handles waiting frames, a bounded number in one turn, taking one of
    // each connection in turn; another turn follows while any are left.
    void runTurns();
    void scheduleTurns();
    // Output of a connection not yet on the wire.
    qint64 outgoing(const Connection& connection) const;
    void dropConnection(Connection& connection);
    // A connection whose replies are backed up is not read until they drain:
    // its client waits behind the transport's flow control.
    void pauseReading(Connection& connection);
    void resumeReading(Connection& connection);
    void checkPaused();

    Options _options;
    QString _mediaDir;
    Store _store;
    transport::Listener* _listener = nullptr;
    transport::Listener* _provider = nullptr;
    std::map<QWebSocket*, std::unique_ptr<Connection>> _connections;
    std::multimap<std::uint64_t, Connection*> _byUser;
    std::uint64_t _connectionSerial = 0;
    std::set<std::uint64_t> _shownPresent;  // users last told as online
    bool _inTurn = false;
    std::vector<std::pair<QPointer<QWebSocket>, QByteArray>> _turnFrames;
    std::deque<QPointer<QWebSocket>> _waiting;  // connections with frames to handle, in turn
    bool _turnsScheduled = false;
    QTimer* _pausedCheck = nullptr;
    qint64 _peakHeldBytes = 0;
    int _guestLimit = 0;
    std::map<QString, std::vector<std::int64_t>> _failures;  // name or peer -> times (ms)
    static constexpr std::size_t kSweepFailuresAt = 4096;
    std::size_t _sweepFailuresAt = kSweepFailuresAt;
    FrameTaps _taps;
    std::vector<std::pair<QPointer<QWebSocket>, QByteArray>> _held;
};

}  // namespace kestu::devserver
