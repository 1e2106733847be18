// The local server as the program scripts/run starts: slow and silent
// connections against shortened limits, a descriptor table run full, a
// first start whose seeding is slowed on purpose, waited for by the run
// command's own wait, and kills under load.
#include <signal.h>
#include <sys/resource.h>

#include <set>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The descriptors the program may open in the slow-client test.
constexpr rlim_t kProgramDescriptors = 64;
// The kill test: this many kills while five clients send this many messages each.
constexpr int kKills = 6;
constexpr int kKillMessages = 200;

class DevServerProgram : public ::testing::Test {
protected:
    ~DevServerProgram() override
    {
        if (server.state() != QProcess::NotRunning) {
            // Stopped as by hand, it takes its media in memory with it.
            server.terminate();
            if (!server.waitForFinished(30'000)) {
                server.kill();
                server.waitForFinished();
            }
        }
    }

    // Starts the program and waits for its port; false when it does not come up.
    bool start(const QStringList& arguments, rlim_t descriptors = 0)
    {
        if (descriptors != 0)
            server.setChildProcessModifier([descriptors] {
                const rlimit limit{descriptors, descriptors};
                setrlimit(RLIMIT_NOFILE, &limit);
            });
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(VELK_DEVSERVER), arguments);
        static const QRegularExpression listening(QStringLiteral("^listening on ws://127\\.0\\.0\\.1:(\\d+)/ws"),
                                                  QRegularExpression::MultilineOption);
        return waitUntil(
            [&] {
                console += QString::fromUtf8(server.readAll());
                const auto match = listening.match(console);
                if (match.hasMatch())
                    port = match.captured(1).toUShort();
                return port != 0 || server.state() == QProcess::NotRunning;
            },
            60'000) &&
               port != 0;
    }

    // User and system CPU time the program has used, in milliseconds.
    qint64 cpuMs() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(server.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        // The fields after the command name, which ends with the last ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        return ticks * 1000 / sysconf(_SC_CLK_TCK);
    }

    int openDescriptors() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(server.processId())).entryList(QDir::NoDotAndDotDot).size());
    }

    std::unique_ptr<QWebSocket> openSocket()
    {
        auto socket = std::make_unique<QWebSocket>();
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        return socket;
    }

    // A ping answered by the program.
    bool answersPing(QWebSocket& socket)
    {
        bool answered = false;
        QObject context;
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &context, [&](const QByteArray& bytes) {
            Envelope envelope;
            answered = answered || (wire::decode(bytes, envelope) && envelope.has_pong());
        });
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10'000))
            return false;
        Envelope ping;
        ping.set_request_id(1);
        ping.mutable_ping()->set_text("are you there");
        socket.sendBinaryMessage(wire::encode(ping));
        return waitUntil([&] { return answered; }, 10'000);
    }

    QProcess server;
    QString console;
    quint16 port = 0;
};

// Half heads fill the program's descriptor table: they are closed once the
// head limit passes, accepting waits without spinning meanwhile, and a new
// client is served afterwards.
TEST_F(DevServerProgram, HalfHeadsAreClosedAndAcceptingResumesWithoutSpinning)
{
    ASSERT_TRUE(start({QStringLiteral("--memory"), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--head-limit-ms"), QStringLiteral("1500"),
                       // More guests than descriptors, so that the table does fill.
                       QStringLiteral("--guest-limit"), QStringLiteral("1000")},
                      kProgramDescriptors))
        << console.toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    int closed = 0;
    for (rlim_t i = 0; i < kProgramDescriptors + 16; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [s = socket.get()] {
            s->write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n");  // and never the rest
        });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [&closed] { ++closed; });
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        slow.push_back(std::move(socket));
    }
    ASSERT_TRUE(waitUntil([&] { return openDescriptors() >= int(kProgramDescriptors) - 1; }, 10'000))
        << "the table never filled: " << openDescriptors();
    const qint64 cpuBefore = cpuMs();
    QElapsedTimer wall;
    wall.start();
    // The first ones go at the head limit; those waiting in the backlog are
    // taken as descriptors come free, and go at theirs.
    ASSERT_TRUE(waitUntil([&] { return closed >= int(slow.size()) - 2; }, 20'000)) << closed << " closed";
    const qint64 busy = cpuMs() - cpuBefore;
    EXPECT_LT(busy, wall.elapsed() / 2) << "the program spun while its table was full";
    slow.clear();
    auto client = openSocket();
    EXPECT_TRUE(answersPing(*client)) << "a new client was not served after the table emptied";
}

// Stopped with Ctrl-C or a TERM, a server in memory ends as it does on any
// other end, and its media folder goes with it.
TEST_F(DevServerProgram, AServerInMemoryStoppedByASignalTakesItsMediaWithIt)
{
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        server.setProcessEnvironment(environment);
        port = 0;
        console.clear();
        ASSERT_TRUE(start({QStringLiteral("--memory"), QStringLiteral("--port"), QStringLiteral("0")}))
            << console.toStdString();
        const QDir folder(temp.path());
        EXPECT_EQ(folder.entryList({QStringLiteral("velk-devserver-*")}, QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        auto client = openSocket();
        ASSERT_TRUE(answersPing(*client));
        client.reset();
        ASSERT_EQ(::kill(pid_t(server.processId()), stop), 0);
        ASSERT_TRUE(server.waitForFinished(30'000));
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 0);
        const QStringList left = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        server.close();
    }
}

// A WebSocket that never signs in is closed, whether it says nothing or
// keeps talking: only signing in keeps one.
TEST_F(DevServerProgram, ConnectionsThatNeverSignInAreClosed)
{
    ASSERT_TRUE(start({QStringLiteral("--memory"), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--sign-in-idle-ms"), QStringLiteral("1500")}))
        << console.toStdString();
    auto silent = openSocket();
    auto talking = openSocket();
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        Envelope ping;
        ping.mutable_ping()->set_text("still here");
        talking->sendBinaryMessage(wire::encode(ping));
    });
    heartbeat.start(400);
    ASSERT_TRUE(answersPing(*talking));
    EXPECT_TRUE(waitUntil([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, 10'000));
    EXPECT_TRUE(waitUntil([&] { return talking->state() == QAbstractSocket::UnconnectedState; }, 10'000));
}

// The run command's wait, with its limit for silence shortened and a seeding
// slowed on purpose to last longer than it: the wait follows the progress
// lines to the end. A start cut off in the middle of seeding leaves nothing
// half done: the next one seeds the whole world and signs its accounts in.
TEST_F(DevServerProgram, AFirstStartIsWaitedForWhileItsSeedingMovesAndResumesAfterAKill)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString log = data.filePath(QStringLiteral("console.txt"));
    auto launch = [&](QProcess& program, int pauseMs) {
        program.setStandardOutputFile(log, QIODevice::Truncate);  // as scripts/run does
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(VELK_DEVSERVER),
                      {QStringLiteral("--data"), data.filePath(QStringLiteral("world")), QStringLiteral("--port"),
                       QStringLiteral("0"), QStringLiteral("--demo"), QStringLiteral("--seed-pause-ms"),
                       QString::number(pauseMs)});
        return program.waitForStarted();
    };
    auto waitWith = [&](QProcess& program, int stallSeconds) {
        QProcess wait;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTU_SERVER_STALL_S"), QString::number(stallSeconds));
        wait.setProcessEnvironment(environment);
        wait.start(QStringLiteral(KESTU_SOURCE_DIR "/scripts/wait-for-server"),
                   {QString::number(program.processId()), log});
        EXPECT_TRUE(wait.waitForFinished(240'000));
        return std::pair{wait.exitCode(), QString::fromUtf8(wait.readAllStandardOutput() + wait.readAllStandardError())};
    };

    {
        // A seeding that stops moving is given up on; this one is killed in
        // its second stage, with the accounts written and not committed.
        QProcess first;
        ASSERT_TRUE(launch(first, 3'000));
        const auto [code, shown] = waitWith(first, 2);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(shown.contains(QStringLiteral("seeding the demo world: 1/"))) << shown.toStdString();
        EXPECT_TRUE(waitUntil(
            [&] {
                QFile console(log);
                return console.open(QIODevice::ReadOnly) && console.readAll().contains("seeding the demo world: 2/");
            },
            60'000));
        first.kill();
        first.waitForFinished();
    }
    // Its thirteen stages' pauses alone outlast the wait's limit, and each
    // leaves room for a stage's own work on a busy machine with its
    // ffmpeg files not yet made.
    QProcess second;
    ASSERT_TRUE(launch(second, 800));
    QElapsedTimer took;
    took.start();
    const auto [code, shown] = waitWith(second, 10);
    ASSERT_EQ(code, 0) << shown.toStdString();
    EXPECT_GT(took.elapsed(), 10'000) << "the seeding was not slower than the wait's limit";
    static const QRegularExpression stage(QStringLiteral("^seeding the demo world: (\\d+)/(\\d+)"),
                                          QRegularExpression::MultilineOption);
    int last = 0;
    int stages = -1;
    for (auto it = stage.globalMatch(shown); it.hasNext();) {
        const auto match = it.next();
        EXPECT_EQ(match.captured(1).toInt(), last + 1) << "every stage is shown once, in order";
        last = match.captured(1).toInt();
        stages = match.captured(2).toInt();
    }
    EXPECT_EQ(last, stages);
    // The accounts printed are those of the world now stored.
    QFile console(log);
    ASSERT_TRUE(console.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(console.readAll());
    static const QRegularExpression account(QStringLiteral("^demo account: alice (\\S+)$"),
                                            QRegularExpression::MultilineOption);
    const auto alice = account.match(all);
    ASSERT_TRUE(alice.hasMatch()) << all.toStdString();
    static const QRegularExpression listening(QStringLiteral("listening on ws://127\\.0\\.0\\.1:(\\d+)/ws"));
    port = listening.match(all).captured(1).toUShort();
    auto socket = openSocket();
    ASSERT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 10'000));
    std::optional<Envelope> reply;
    QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray& bytes) {
        Envelope envelope;
        if (wire::decode(bytes, envelope) && envelope.request_id() == 5)
            reply = envelope;
    });
    Envelope login;
    login.set_request_id(5);
    login.mutable_login_request()->set_username("alice");
    login.mutable_login_request()->set_password(alice.captured(1).toStdString());
    socket->sendBinaryMessage(wire::encode(login));
    ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }, 20'000));
    EXPECT_EQ(reply->login_response().user().username(), "alice") << reply->DebugString();
    second.kill();
    second.waitForFinished();
}

// Five clients send into their group without pause while the program is
// killed again and again on its data folder; each resends what was not yet
// echoed to it after every restart, as the outbox does. In the end every
// message is stored exactly once, and every one echoed before a kill is
// among them.
TEST_F(DevServerProgram, KillsUnderLoadLoseNothingAcknowledgedAndStoreNothingTwice)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    std::vector<std::pair<std::uint64_t, QString>> members;
    std::uint64_t chat = 0;
    {
        devserver::Options options;
        options.dataDir = data.path();
        options.port = 0;
        options.passwordRounds = 1000;
        devserver::Server made(options);
        ASSERT_TRUE(made.start());
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("sender%1").arg(i);
            ids.push_back(devserver::createAccount(made, {name, name + QStringLiteral("@example.com"),
                                                          QStringLiteral("password"), {}, true}));
            members.emplace_back(ids.back(), devserver::issueToken(made, ids.back(), QStringLiteral("test")));
        }
        chat = devserver::createChat(made.store(), QStringLiteral("group"), QStringLiteral("under fire"), ids[0], ids);
    }
    struct Sender {
        std::uint64_t me = 0;
        QString token;
        std::unique_ptr<QWebSocket> socket;
        bool ready = false;
        int made = 0;                        // messages made so far (client ids 1..made)
        std::set<std::uint64_t> echoed;      // acknowledged client ids
    };
    std::vector<Sender> senders(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        senders[i].me = members[i].first;
        senders[i].token = members[i].second;
    }
    auto clientId = [](const Sender& s, int n) { return (s.me << 16) | std::uint64_t(n); };
    auto sendOne = [&](Sender& s, int n) {
        Envelope envelope;
        envelope.mutable_send_message()->set_chat_id(chat);
        envelope.mutable_send_message()->set_text("message " + std::to_string(n));
        envelope.mutable_send_message()->set_client_msg_id(clientId(s, n));
        s.socket->sendBinaryMessage(wire::encode(envelope));
    };
    auto connectAll = [&] {
        for (Sender& s : senders) {
            s.ready = false;
            s.socket = std::make_unique<QWebSocket>();
            QObject::connect(s.socket.get(), &QWebSocket::connected, s.socket.get(), [&s] {
                Envelope resume;
                resume.set_request_id(1);
                resume.mutable_resume_request()->set_token(s.token.toStdString());
                s.socket->sendBinaryMessage(wire::encode(resume));
            });
            QObject::connect(s.socket.get(), &QWebSocket::binaryMessageReceived, s.socket.get(),
                             [&s, &sendOne](const QByteArray& bytes) {
                                 Envelope envelope;
                                 if (!wire::decode(bytes, envelope))
                                     return;
                                 if (envelope.has_resume_response()) {
                                     s.ready = true;
                                     // What was never echoed goes again, under its own id.
                                     for (int n = 1; n <= s.made; ++n)
                                         if (!s.echoed.contains((s.me << 16) | std::uint64_t(n)))
                                             sendOne(s, n);
                                     return;
                                 }
                                 const ChatMessage& m = envelope.message_received().message();
                                 if (envelope.has_message_received() && m.sender_id() == s.me)
                                     s.echoed.insert(m.client_msg_id());
                             });
            s.socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        }
    };
    QTimer load;  // every sender makes a message every 5 ms while signed in
    QObject::connect(&load, &QTimer::timeout, [&] {
        for (Sender& s : senders)
            if (s.ready && s.made < kKillMessages)
                sendOne(s, ++s.made);
    });
    load.start(5);
    std::set<std::pair<std::uint64_t, std::uint64_t>> acknowledged;
    for (int run = 0; run <= kKills; ++run) {
        SCOPED_TRACE(run);
        port = 0;
        console.clear();
        ASSERT_TRUE(start({QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0")}))
            << console.toStdString();
        connectAll();
        const std::size_t before = acknowledged.size();
        auto echoedNow = [&] {
            std::size_t n = 0;
            for (const Sender& s : senders)
                n += s.echoed.size();
            return n;
        };
        if (run < kKills) {
            // Killed once a few more echoes came back: mid-stream, sends in flight.
            ASSERT_TRUE(waitUntil([&] { return echoedNow() >= before + 60 || echoedNow() == senders.size() * kKillMessages; }, 30'000));
        } else {
            ASSERT_TRUE(waitUntil([&] { return echoedNow() == senders.size() * kKillMessages; }, 60'000))
                << echoedNow() << " of " << senders.size() * kKillMessages;
        }
        for (const Sender& s : senders)
            for (std::uint64_t id : s.echoed)
                acknowledged.emplace(s.me, id);
        server.kill();
        server.waitForFinished();
        server.close();
        for (Sender& s : senders) {
            s.ready = false;
            s.socket.reset();
        }
    }
    load.stop();
    devserver::Options options;
    options.dataDir = data.path();
    options.port = 0;
    devserver::Server after(options);
    ASSERT_TRUE(after.start());
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> stored;
    QSqlQuery& rows = after.store().run(
        QStringLiteral("SELECT sender_id, client_msg_id FROM messages WHERE chat_id = ?"), {qint64(chat)});
    while (rows.next())
        ++stored[{rows.value(0).toULongLong(), rows.value(1).toULongLong()}];
    rows.finish();
    EXPECT_EQ(stored.size(), senders.size() * kKillMessages);
    for (const auto& [key, times] : stored)
        EXPECT_EQ(times, 1) << "stored twice: " << key.second;
    for (const auto& key : acknowledged)
        EXPECT_TRUE(stored.contains(key)) << "echoed and then lost: " << key.second;
}

}  // namespace
}  // namespace kestu::tests
