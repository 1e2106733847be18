// The local server under load, and a large medium from it.
//   messages: 50 clients over loopback, each sending 200 messages to chats
//   shared with nine others, at most ten of its own in flight; messages per
//   second and the send→echo time (p50, p99) of the sender's own echo.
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
constexpr qint64 kBig = 50 * 1000 * 1000;

QTemporaryDir& appFolder()
{
    static QTemporaryDir dir;
    return dir;
}

bool spin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct Client {
    std::unique_ptr<QWebSocket> socket;
    std::uint64_t chatId = 0;
    int sent = 0;
    int echoed = 0;
    std::map<std::uint64_t, std::int64_t> sentAtNs;  // client id -> when
};

void messages(benchmark::State& state)
{
    devserver::Options options = devserver::Options::inMemory();
    devserver::Server server(options);
    if (!server.start())
        return state.SkipWithError("the server did not start");
    std::vector<std::uint64_t> users;
    std::vector<QString> tokens;
    for (int i = 0; i < kClients; ++i) {
        const QString name = QStringLiteral("user%1").arg(i);
        users.push_back(devserver::createAccount(
            server, {name, name + QStringLiteral("@example.com"), QStringLiteral("password"), {}, true}));
        tokens.push_back(devserver::issueToken(server, users.back(), QStringLiteral("bench")));
    }
    std::vector<std::uint64_t> chats;
    for (int first = 0; first < kClients; first += kChatSize)
        chats.push_back(devserver::createChat(
            server.store(), QStringLiteral("group"), QStringLiteral("bench"), users[first],
            std::vector<std::uint64_t>(users.begin() + first, users.begin() + first + kChatSize)));

    std::vector<std::int64_t> latenciesNs;
    latenciesNs.reserve(kClients * kPerClient);
    const auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
    std::uint64_t nextId = 1;
    for (auto _ : state) {
        std::vector<Client> clients(kClients);
        int ready = 0;
        for (int i = 0; i < kClients; ++i) {
            Client& client = clients[i];
            client.chatId = chats[i / kChatSize];
            client.socket = std::make_unique<QWebSocket>();
            QWebSocket* socket = client.socket.get();
            const std::uint64_t me = users[i];
            auto sendNext = [&client, &nextId, now] {
                while (client.sent < kPerClient && client.sent - client.echoed < kInFlight) {
                    Envelope envelope;
                    auto* send = envelope.mutable_send_message();
                    send->set_chat_id(client.chatId);
                    send->set_text("message " + std::to_string(client.sent));
                    send->set_client_msg_id(nextId);
                    client.sentAtNs[nextId++] = now();
                    client.socket->sendBinaryMessage(wire::encode(envelope));
                    ++client.sent;
                }
            };
            QObject::connect(
                socket, &QWebSocket::binaryMessageReceived, socket,
                [&client, &ready, &latenciesNs, sendNext, me, now](const QByteArray& bytes) {
                    Envelope envelope;
                    if (!wire::decode(bytes, envelope))
                        return;
                    if (envelope.has_resume_response()) {
                        ++ready;
                        return;
                    }
                    if (!envelope.has_message_received() || envelope.message_received().message().sender_id() != me)
                        return;
                    const auto it = client.sentAtNs.find(envelope.message_received().message().client_msg_id());
                    if (it == client.sentAtNs.end())
                        return;
                    latenciesNs.push_back(now() - it->second);
                    client.sentAtNs.erase(it);
                    ++client.echoed;
                    sendNext();
                });
            QObject::connect(socket, &QWebSocket::connected, socket, [socket, token = tokens[i]] {
                Envelope resume;
                resume.set_request_id(1);
                resume.mutable_resume_request()->set_token(token.toStdString());
                socket->sendBinaryMessage(wire::encode(resume));
            });
            socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port())));
        }
        state.PauseTiming();
        if (!spin([&] { return ready == kClients; }, 20000))
            return state.SkipWithError("the clients did not sign in");
        latenciesNs.clear();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kClients; ++i) {
            Client& client = clients[i];
            while (client.sent < kInFlight) {
                Envelope envelope;
                auto* send = envelope.mutable_send_message();
                send->set_chat_id(client.chatId);
                send->set_text("message " + std::to_string(client.sent));
                send->set_client_msg_id(nextId);
                client.sentAtNs[nextId++] = now();
                client.socket->sendBinaryMessage(wire::encode(envelope));
                ++client.sent;
            }
        }
        const bool done = spin(
            [&] {
                return std::all_of(clients.begin(), clients.end(),
                                   [](const Client& c) { return c.echoed == kPerClient; });
            },
            120000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!done)
            return state.SkipWithError("not every echo came back");
        std::sort(latenciesNs.begin(), latenciesNs.end());
        state.counters["msgs_per_s"] = double(kClients * kPerClient) / seconds;
        state.counters["p50_ms"] = double(latenciesNs[latenciesNs.size() / 2]) / 1e6;
        state.counters["p99_ms"] = double(latenciesNs[latenciesNs.size() * 99 / 100]) / 1e6;
        for (Client& client : clients)
            client.socket->abort();
    }
}
BENCHMARK(messages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
    kestu::setMediaCache(nullptr);
    kestu::setMedia(nullptr);
    kestu::setPrefs(nullptr);
    kestu::own().process.terminate();
    kestu::own().process.waitForFinished(5000);
    return 0;
}
