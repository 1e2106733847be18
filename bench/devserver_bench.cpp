// The local server under load, and a large medium from it.
//   programAtTargetRate: the standalone program on its data folder, 50
//   clients on threads of their own at 5,000 messages a second in all.
//   messagesFlat: 50 clients over loopback, each sending 200 messages to
//   chats shared with nine others, ten of its own in flight at all times: the
//   messages per second the server manages.
//   messagesAtTargetRate: the same 50 × 200 paced at 5,000 messages a second
//   in all: the send→echo time (p50, p99, max) of the sender's own echo.
//   download50MB / curl50MB: one 50 MB medium from the server running as its
//   own process, through the media client and cache, and through curl.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWebSockets/QWebSocket>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/config.h"
#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"

namespace kestu {
namespace {

constexpr int kClients = 50;
constexpr int kPerClient = 200;
constexpr int kInFlight = 10;
constexpr int kChatSize = 10;
constexpr int kTargetRate = 5000;  // messages a second, all clients together
constexpr qint64 kBig = 50 * 1000 * 1000;

QTemporaryDir& appFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Sleeps between events rather than polling for them: a polling client
// thread would take a core from the server it measures.
bool spin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;  // so that the limit is seen without any other event
    wake.start(50);
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

std::int64_t nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// The server on a thread of its own, as when it runs as its own process: the
// clients' work in this thread does not stand in its queue.
class ServerThread {
public:
    ServerThread()
    {
        _thread.start();
        _server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
        _server->moveToThread(&_thread);
    }
    ~ServerThread()
    {
        // Goes on its own thread as that thread ends.
        _server.release()->deleteLater();
        _thread.quit();
        _thread.wait();
    }
    // Runs `work` on the server's thread and waits for it.
    template <class F>
    void call(F work)
    {
        QMetaObject::invokeMethod(_server.get(), std::move(work), Qt::BlockingQueuedConnection);
    }
    devserver::Server& server() { return *_server; }

private:
    QThread _thread;
    std::unique_ptr<devserver::Server> _server;
};

struct World {
    ServerThread thread;
    bool started = false;
    quint16 port = 0;
    std::vector<std::uint64_t> users;
    std::vector<QString> tokens;
    std::vector<std::uint64_t> chats;
};

std::unique_ptr<World>& worldSlot()
{
    static std::unique_ptr<World> slot;
    return slot;
}

World& world()
{
    if (!worldSlot())
        worldSlot() = std::make_unique<World>();
    World& w = *worldSlot();
    if (!w.started) {
        w.started = true;
        w.thread.call([&w] {
            devserver::Server& server = w.thread.server();
            if (!server.start())
                return;
            w.port = server.port();
            for (int i = 0; i < kClients; ++i) {
                const QString name = QStringLiteral("user%1").arg(i);
                w.users.push_back(devserver::createAccount(
                    server, {name, name + QStringLiteral("@example.com"), QStringLiteral("password"), {}, true}));
                w.tokens.push_back(devserver::issueToken(server, w.users.back(), QStringLiteral("bench")));
            }
            for (int first = 0; first < kClients; first += kChatSize)
                w.chats.push_back(devserver::createChat(
                    server.store(), QStringLiteral("group"), QStringLiteral("bench"), w.users[first],
                    std::vector<std::uint64_t>(w.users.begin() + first, w.users.begin() + first + kChatSize)));
        });
    }
    return w;
}

struct Client {
    std::unique_ptr<QWebSocket> socket;
    std::uint64_t me = 0;
    std::uint64_t chatId = 0;
    int sent = 0;
    int echoed = 0;
    std::map<std::uint64_t, std::int64_t> sentAtNs;  // client id -> when it was due
};

std::uint64_t nextClientId = 1;

void sendOne(Client& client, std::int64_t dueNs)
{
    Envelope envelope;
    auto* send = envelope.mutable_send_message();
    send->set_chat_id(client.chatId);
    send->set_text("message " + std::to_string(client.sent));
    send->set_client_msg_id(nextClientId);
    client.sentAtNs[nextClientId++] = dueNs;
    client.socket->sendBinaryMessage(wire::encode(envelope));
    ++client.sent;
}

// Fifty signed-in clients; `onEcho` runs after each of a client's own echoes.
bool connectClients(World& w, std::vector<Client>& clients, std::vector<std::int64_t>& latenciesNs,
                    const std::function<void(Client&)>& onEcho)
{
    int ready = 0;
    clients.resize(kClients);
    for (int i = 0; i < kClients; ++i) {
        Client& client = clients[i];
        client.me = w.users[i];
        client.chatId = w.chats[i / kChatSize];
        client.socket = std::make_unique<QWebSocket>();
        QWebSocket* socket = client.socket.get();
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [&client, &ready, &latenciesNs, onEcho](const QByteArray& bytes) {
                             Envelope envelope;
                             if (!wire::decode(bytes, envelope))
                                 return;
                             if (envelope.has_resume_response()) {
                                 ++ready;
                                 return;
                             }
                             if (!envelope.has_message_received() ||
                                 envelope.message_received().message().sender_id() != client.me)
                                 return;
                             const auto it =
                                 client.sentAtNs.find(envelope.message_received().message().client_msg_id());
                             if (it == client.sentAtNs.end())
                                 return;
                             latenciesNs.push_back(nowNs() - it->second);
                             client.sentAtNs.erase(it);
                             ++client.echoed;
                             onEcho(client);
                         });
        QObject::connect(socket, &QWebSocket::connected, socket, [socket, token = w.tokens[i]] {
            Envelope resume;
            resume.set_request_id(1);
            resume.mutable_resume_request()->set_token(token.toStdString());
            socket->sendBinaryMessage(wire::encode(resume));
        });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(w.port)));
    }
    return spin([&] { return ready == kClients; }, 20000);
}

bool allEchoed(const std::vector<Client>& clients)
{
    return std::all_of(clients.begin(), clients.end(), [](const Client& c) { return c.echoed == kPerClient; });
}

void report(benchmark::State& state, std::vector<std::int64_t>& latenciesNs, double seconds)
{
    std::sort(latenciesNs.begin(), latenciesNs.end());
    state.counters["msgs_per_s"] = double(kClients * kPerClient) / seconds;
    state.counters["p50_ms"] = double(latenciesNs[latenciesNs.size() / 2]) / 1e6;
    state.counters["p99_ms"] = double(latenciesNs[latenciesNs.size() * 99 / 100]) / 1e6;
    state.counters["max_ms"] = double(latenciesNs.back()) / 1e6;
}

// As fast as the server takes them: every client keeps kInFlight messages
// under way. Its throughput is the server's capacity; its latency is that
// of a queue kept full on purpose (kClients × kInFlight messages waiting).
void messagesFlat(benchmark::State& state)
{
    World& w = world();
    if (w.port == 0)
        return state.SkipWithError("the server did not start");
    std::vector<std::int64_t> latenciesNs;
    latenciesNs.reserve(kClients * kPerClient);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Client> clients;
        const auto sendMore = [](Client& client) {
            while (client.sent < kPerClient && client.sent - client.echoed < kInFlight)
                sendOne(client, nowNs());
        };
        if (!connectClients(w, clients, latenciesNs, sendMore))
            return state.SkipWithError("the clients did not sign in");
        latenciesNs.clear();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        for (Client& client : clients)
            sendMore(client);
        const bool done = spin([&] { return allEchoed(clients); }, 120000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!done)
            return state.SkipWithError("not every echo came back");
        report(state, latenciesNs, seconds);
        for (Client& client : clients)
            client.socket->abort();
    }
}
BENCHMARK(messagesFlat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// At the target rate: each client sends one message every kClients × 200 µs
// (together kTargetRate a second), whether or not earlier ones came back. The
// time runs from when a message was due, so a sender held up counts too.
void messagesAtTargetRate(benchmark::State& state)
{
    World& w = world();
    if (w.port == 0)
        return state.SkipWithError("the server did not start");
    const std::int64_t periodNs = std::int64_t(1e9) * kClients / kTargetRate;
    std::vector<std::int64_t> latenciesNs;
    latenciesNs.reserve(kClients * kPerClient);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Client> clients;
        if (!connectClients(w, clients, latenciesNs, [](Client&) {}))
            return state.SkipWithError("the clients did not sign in");
        latenciesNs.clear();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const std::int64_t startNs = nowNs();
        // Client i starts i × (period / kClients) in, so the sends spread evenly.
        const auto dueNs = [&](int i, int n) { return startNs + periodNs * i / kClients + periodNs * n; };
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(1);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const std::int64_t now = nowNs();
            for (int i = 0; i < kClients; ++i)
                while (clients[i].sent < kPerClient && dueNs(i, clients[i].sent) <= now)
                    sendOne(clients[i], dueNs(i, clients[i].sent));
        });
        pace.start();
        const bool done = spin([&] { return allEchoed(clients); }, 120000);
        pace.stop();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!done)
            return state.SkipWithError("not every echo came back");
        report(state, latenciesNs, seconds);
        for (Client& client : clients)
            client.socket->abort();
    }
}
BENCHMARK(messagesAtTargetRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The standalone program with its SQLite data folder, 50 clients in 10
// groups of 5, each client on a thread of its group's: every client sends
// one message every 10 ms (5,000 a second in all; past saturation, the
// argument's rate) for kProgramSeconds. The
// send→echo time of each sender's own echo, how often every member got each
// message (exactly once is right), and the program's memory before and after.
constexpr int kProgramGroups = 10;
constexpr int kProgramGroupSize = 5;
constexpr int kProgramSeconds = 4;
constexpr int kProgramRate = 5000;  // messages a second, all clients together

struct ProgramWorld {
    QTemporaryDir data;
    QProcess process;
    quint16 port = 0;
    std::vector<std::vector<std::pair<std::uint64_t, QString>>> groups;  // per group: (user, token)
    std::vector<std::uint64_t> chats;
};

// The accounts and groups are made by the server library in the same data
// folder before the program starts on it.
bool prepareProgram(ProgramWorld& w)
{
    {
        devserver::Options options;
        options.dataDir = w.data.path();
        options.port = 0;
        options.passwordRounds = 1000;
        devserver::Server server(options);
        if (!server.start())
            return false;
        for (int g = 0; g < kProgramGroups; ++g) {
            std::vector<std::uint64_t> ids;
            auto& group = w.groups.emplace_back();
            for (int m = 0; m < kProgramGroupSize; ++m) {
                const QString name = QStringLiteral("load%1x%2").arg(g).arg(m);
                const std::uint64_t id = devserver::createAccount(
                    server, {name, name + QStringLiteral("@example.com"), QStringLiteral("password"), {}, true});
                ids.push_back(id);
                group.emplace_back(id, devserver::issueToken(server, id, QStringLiteral("bench")));
            }
            w.chats.push_back(devserver::createChat(server.store(), QStringLiteral("group"), QStringLiteral("load"),
                                                    ids.front(), ids));
        }
        server.stop();
    }
    w.process.setProgram(QStringLiteral(VELK_DEVSERVER));
    // VELK_BENCH_PORT: a fixed port for the program, where ports are shared.
    const QString port = qEnvironmentVariable("VELK_BENCH_PORT", QStringLiteral("0"));
    w.process.setArguments({QStringLiteral("--data"), w.data.path(), QStringLiteral("--port"), port});
    w.process.start();
    QByteArray out;
    static const QRegularExpression listening(QStringLiteral("listening on ws://127.0.0.1:(\\d+)/ws"));
    return spin(
        [&] {
            out += w.process.readAllStandardOutput();
            if (auto m = listening.match(QString::fromUtf8(out)); m.hasMatch())
                w.port = quint16(m.captured(1).toUInt());
            return w.port != 0;
        },
        30000);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One group's five clients on one thread with its own event loop.
class GroupClients : public QThread {
public:
    GroupClients(quint16 port, std::vector<std::pair<std::uint64_t, QString>> members, std::uint64_t chat,
                 std::int64_t startNs, std::int64_t periodNs, std::int64_t offsetNs)
        : _port(port)
        , _members(std::move(members))
        , _chat(chat)
        , _startNs(startNs)
        , _periodNs(periodNs)
        , _offsetNs(offsetNs)
    {
    }

    std::vector<std::int64_t> latenciesNs;
    std::int64_t lastEchoNs = 0;
    int sent = 0;
    int duplicates = 0;  // a message a member got more than once
    int missing = 0;     // a message of the group a member never got
    bool signedIn = false;

protected:
    void run() override
    {
        const int perClient = int(std::int64_t(kProgramSeconds) * 1'000'000'000 / _periodNs);
        struct Member {
            std::unique_ptr<QWebSocket> socket;
            std::uint64_t me = 0;
            int sent = 0;
            std::map<std::uint64_t, std::int64_t> dueNs;  // own client id -> when it was due
            std::map<std::pair<std::uint64_t, std::uint64_t>, int> got;  // (sender, client id) -> times
        };
        std::vector<Member> members(_members.size());
        int ready = 0;
        for (std::size_t i = 0; i < _members.size(); ++i) {
            Member& member = members[i];
            member.me = _members[i].first;
            member.socket = std::make_unique<QWebSocket>();
            QWebSocket* socket = member.socket.get();
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [&member, &ready, this](const QByteArray& bytes) {
                Envelope envelope;
                if (!wire::decode(bytes, envelope))
                    return;
                if (envelope.has_resume_response()) {
                    ++ready;
                    return;
                }
                if (!envelope.has_message_received())
                    return;
                const ChatMessage& message = envelope.message_received().message();
                ++member.got[{message.sender_id(), message.client_msg_id()}];
                if (message.sender_id() != member.me)
                    return;
                if (const auto it = member.dueNs.find(message.client_msg_id()); it != member.dueNs.end()) {
                    lastEchoNs = nowNs();
                    latenciesNs.push_back(lastEchoNs - it->second);
                    member.dueNs.erase(it);
                }
            });
            QObject::connect(socket, &QWebSocket::connected, socket, [socket, token = _members[i].second] {
                Envelope resume;
                resume.set_request_id(1);
                resume.mutable_resume_request()->set_token(token.toStdString());
                socket->sendBinaryMessage(wire::encode(resume));
            });
            socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(_port)));
        }
        signedIn = spin([&] { return ready == int(members.size()); }, 30000);
        if (!signedIn)
            return;
        // Every client starts a little later than the one before, so the
        // sends of all the threads spread over each period.
        const std::int64_t periodNs = _periodNs;
        const auto due = [&](std::size_t i, int n) {
            return _startNs + _offsetNs + std::int64_t(i) * periodNs / std::int64_t(members.size()) / kProgramGroups +
                   periodNs * n;
        };
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(1);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            const std::int64_t now = nowNs();
            for (std::size_t i = 0; i < members.size(); ++i) {
                Member& member = members[i];
                while (member.sent < perClient && due(i, member.sent) <= now) {
                    const std::uint64_t clientId = (member.me << 20) | std::uint64_t(member.sent + 1);
                    Envelope envelope;
                    auto* send = envelope.mutable_send_message();
                    send->set_chat_id(_chat);
                    send->set_text("load message " + std::to_string(member.sent));
                    send->set_client_msg_id(clientId);
                    member.dueNs[clientId] = due(i, member.sent);
                    member.socket->sendBinaryMessage(wire::encode(envelope));
                    ++member.sent;
                    ++sent;
                }
            }
        });
        pace.start();
        const auto everyoneHasAll = [&] {
            for (const Member& member : members)
                if (member.got.size() < members.size() * std::size_t(perClient))
                    return false;
            return true;
        };
        spin([&] { return sent == int(members.size()) * perClient && everyoneHasAll(); },
             kProgramSeconds * 1000 + 60000);
        pace.stop();
        for (const Member& member : members) {
            for (const Member& sender : members)
                for (int n = 1; n <= perClient; ++n) {
                    const auto it = member.got.find({sender.me, (sender.me << 20) | std::uint64_t(n)});
                    if (it == member.got.end())
                        ++missing;
                    else if (it->second > 1)
                        ++duplicates;
                }
            member.socket->abort();
        }
    }

private:
    quint16 _port;
    std::vector<std::pair<std::uint64_t, QString>> _members;
    std::uint64_t _chat;
    std::int64_t _startNs;
    std::int64_t _periodNs;
    std::int64_t _offsetNs;
};

void programAtTargetRate(benchmark::State& state)
{
    ProgramWorld w;
    if (!prepareProgram(w))
        return state.SkipWithError("the program did not start on its data folder");
    const qint64 before = residentKiB(w.process.processId());
    // Every client sends once a period.
    const std::int64_t periodNs = std::int64_t(kProgramGroups) * kProgramGroupSize * 1'000'000'000 / state.range(0);
    for (auto _ : state) {
        const std::int64_t startNs = nowNs() + 2'000'000'000;  // time to connect and sign in
        std::vector<std::unique_ptr<GroupClients>> threads;
        for (int g = 0; g < kProgramGroups; ++g)
            threads.push_back(std::make_unique<GroupClients>(w.port, w.groups[g], w.chats[g], startNs, periodNs,
                                                             g * periodNs / kProgramGroups));
        for (auto& thread : threads)
            thread->start();
        // The program's memory while the load lasts, at its largest.
        qint64 peakKiB = before;
        while (std::any_of(threads.begin(), threads.end(), [](const auto& thread) { return thread->isRunning(); })) {
            peakKiB = std::max(peakKiB, residentKiB(w.process.processId()));
            QThread::msleep(100);
        }
        for (auto& thread : threads)
            thread->wait();
        std::vector<std::int64_t> latencies;
        int sent = 0, duplicates = 0, missing = 0;
        std::int64_t lastEchoNs = startNs;
        for (auto& thread : threads) {
            lastEchoNs = std::max(lastEchoNs, thread->lastEchoNs);
            if (!thread->signedIn)
                return state.SkipWithError("the clients did not sign in");
            latencies.insert(latencies.end(), thread->latenciesNs.begin(), thread->latenciesNs.end());
            sent += thread->sent;
            duplicates += thread->duplicates;
            missing += thread->missing;
        }
        if (latencies.empty())
            return state.SkipWithError("no echo came back");
        std::sort(latencies.begin(), latencies.end());
        state.counters["sent"] = sent;
        state.counters["echoed"] = double(latencies.size());
        // Accepted and echoed per second, up to the last echo.
        state.counters["msgs_per_s"] = double(latencies.size()) * 1e9 / double(std::max<std::int64_t>(1, lastEchoNs - startNs));
        state.counters["p50_ms"] = double(latencies[latencies.size() / 2]) / 1e6;
        state.counters["p99_ms"] = double(latencies[latencies.size() * 99 / 100]) / 1e6;
        state.counters["max_ms"] = double(latencies.back()) / 1e6;
        state.counters["duplicates"] = duplicates;
        state.counters["missing"] = missing;
        state.counters["rss_growth_MiB"] = double(residentKiB(w.process.processId()) - before) / 1024.0;
        state.counters["rss_peak_MiB"] = double(peakKiB) / 1024.0;
    }
    w.process.terminate();
    w.process.waitForFinished(10000);
}
BENCHMARK(programAtTargetRate)
    ->Arg(kProgramRate)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The server as its own process, with one 50 MB medium of alice's.
struct OwnProcess {
    QProcess process;
    quint16 port = 0;
    QString token;
    std::uint64_t mediumId = 0;
    QString payloadPath;
};

OwnProcess& own()
{
    static OwnProcess server;
    return server;
}

bool startOwnProcess()
{
    OwnProcess& s = own();
    s.process.setProgram(QStringLiteral(VELK_DEVSERVER));
    s.process.setArguments({QStringLiteral("--data"), appFolder().filePath(QStringLiteral("server")),
                            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--demo")});
    s.process.start();
    QByteArray out;
    static const QRegularExpression listening(QStringLiteral("listening on ws://127.0.0.1:(\\d+)/ws"));
    static const QRegularExpression alice(QStringLiteral("demo account: alice (\\S+)"));
    QString password;
    if (!spin(
            [&] {
                out += s.process.readAllStandardOutput();
                const QString text = QString::fromUtf8(out);
                if (auto m = listening.match(text); m.hasMatch())
                    s.port = quint16(m.captured(1).toUInt());
                if (auto m = alice.match(text); m.hasMatch())
                    password = m.captured(1);
                return s.port != 0 && !password.isEmpty();
            },
            60000))
        return false;
    // A token through the protocol, as the client gets one.
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] {
        Envelope login;
        login.set_request_id(1);
        login.mutable_login_request()->set_username("alice");
        login.mutable_login_request()->set_password(password.toStdString());
        socket.sendBinaryMessage(wire::encode(login));
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [&](const QByteArray& bytes) {
        Envelope reply;
        if (wire::decode(bytes, reply) && reply.has_login_response())
            s.token = QString::fromStdString(reply.login_response().token());
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(s.port)));
    if (!spin([&] { return !s.token.isEmpty(); }, 10000))
        return false;
    // The medium goes up with curl, the same way for every run.
    s.payloadPath = appFolder().filePath(QStringLiteral("payload.bin"));
    QFile file(s.payloadPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) >> 3);
    for (qint64 written = 0; written < kBig; written += block.size())
        file.write(block.left(std::min<qint64>(block.size(), kBig - written)));
    file.close();
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + s.token,
                QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"), QStringLiteral("-H"),
                QStringLiteral("X-Filename: payload.bin"), QStringLiteral("--data-binary"), u'@' + s.payloadPath,
                QStringLiteral("http://127.0.0.1:%1/upload").arg(s.port)});
    if (!curl.waitForFinished(120000))
        return false;
    Attachment attachment;
    const QByteArray reply = curl.readAllStandardOutput();
    if (!attachment.ParseFromArray(reply.constData(), int(reply.size())) || attachment.size() != quint64(kBig))
        return false;
    s.mediumId = attachment.id();
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(s.port));
    setMediaTokenSource([] { return own().token; });
    return true;
}

void download50MB(benchmark::State& state)
{
    if (own().mediumId == 0)
        return state.SkipWithError("the server process did not start");
    MediaCache cache;
    const QString path = cache.pathOf(own().mediumId, kBig, MediaCategory::file);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        const Future<QString> fetched = cache.file(own().mediumId, kBig, MediaCategory::file);
        QEventLoop loop;
        fetched.onDone([&] { loop.quit(); });
        loop.exec();
        if (fetched.result() != path || QFileInfo(path).size() != kBig)
            state.SkipWithError("the download did not arrive whole");
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}
BENCHMARK(download50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void curl50MB(benchmark::State& state)
{
    if (own().mediumId == 0)
        return state.SkipWithError("the server process did not start");
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
                    QStringLiteral("Authorization: Bearer ") + own().token,
                    QStringLiteral("http://127.0.0.1:%1/media/%2").arg(own().port).arg(own().mediumId)});
        if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kBig);
}
BENCHMARK(curl50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kestu::setAppSupportDir(kestu::appFolder().path());
    const bool started = kestu::startOwnProcess();
    if (!started)
        std::fprintf(stderr, "bench_devserver: the server process did not start\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kestu::worldSlot().reset();
    kestu::setMediaCache(nullptr);
    kestu::setMedia(nullptr);
    kestu::setPrefs(nullptr);
    kestu::own().process.terminate();
    kestu::own().process.waitForFinished(5000);
    return 0;
}
