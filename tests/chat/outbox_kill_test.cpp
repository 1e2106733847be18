// The kill test: a client process sends messages to the fake server and is
// killed with SIGKILL at random moments, then started again, many times over;
// in the end every message has arrived exactly once. Like the real server,
// the fake one stores a message once per client message id and echoes a
// repeated send with the stored message.
//
// The same runs also go against the local server (in this process, in
// memory), whose store must hold every message exactly once.
//
// KESTU_KILL_RUNS sets the number of kills (20) and KESTU_KILL_MESSAGES the
// number of messages (200); KESTU_KILL_CLIENT_LOG=1 lets the client log to the
// console. The whole check takes about five seconds.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

#include <nlohmann/json.hpp>

#include <QtSql/QSqlQuery>

#include "app/chat/outbox.h"
#include "app/core/prefs.h"
#include "app/core/secret_store.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kUser = 101;
// The client makes a message every 15 ms, so that each run gets a few out
// before its kill and 20 runs do not finish all 200.
constexpr int kPaceMs = 15;

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

class OutboxKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        user.set_id(kUser);
        user.set_username("anna");
        server.on(Envelope::kResumeRequest, [this](const Envelope&) {
            Envelope reply;
            *reply.mutable_resume_response()->mutable_user() = user;
            return std::optional<Envelope>(reply);
        });
        server.on(Envelope::kSendMessage, [this](const Envelope& request) -> std::optional<Envelope> {
            const SendMessage& send = request.send_message();
            ++frames;
            auto [it, fresh] = stored.try_emplace(send.client_msg_id(), send.text());
            if (fresh)
                idOf[send.client_msg_id()] = stored.size();
            Envelope push;
            ChatMessage* message = push.mutable_message_received()->mutable_message();
            message->set_id(idOf[send.client_msg_id()]);
            message->set_chat_id(send.chat_id());
            message->set_sender_id(kUser);
            message->set_text(it->second);
            message->set_client_msg_id(send.client_msg_id());
            server.push(push);
            return std::nullopt;
        });
        storeAccount();
    }

    // The account as a sign-in on this machine leaves it.
    void storeAccount()
    {
        const std::string bytes = user.SerializeAsString();
        const QString encoded = QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
        auto accounts = nlohmann::ordered_json::array();
        accounts.push_back({{"uid", kUser}, {"name", "anna"}, {"user", encoded.toStdString()}});
        prefs().setString(QStringLiteral("kestu.accounts"), QString::fromStdString(accounts.dump()));
        prefs().setString(QStringLiteral("kestu.session.user"), encoded);
        await(secretStore().write(QStringLiteral("kestu.accounts.token.101"), QStringLiteral("tok")));
        await(secretStore().write(QStringLiteral("kestu.session.token"), QStringLiteral("tok")));
        folder.restart();  // everything on disk for the client process
    }

    void start(QProcess& client, int messages)
    {
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(KESTU_KILL_CLIENT), {folder.path(), QString::number(server.port()),
                                                         QString::number(messages), QString::number(kPaceMs)});
        ASSERT_TRUE(client.waitForStarted(5000));
    }

    TempAppFolder folder;
    FakeServer server;
    User user;
    std::map<std::uint64_t, std::string> stored;  // client id -> text, as the server keeps them
    std::map<std::uint64_t, std::uint64_t> idOf;
    int frames = 0;
};

TEST_F(OutboxKillTest, EveryMessageArrivesExactlyOnceAcrossKills)
{
    const int runs = setting("KESTU_KILL_RUNS", 20);
    const int messages = setting("KESTU_KILL_MESSAGES", 200);
    std::mt19937 random(QRandomGenerator::global()->generate());
    std::uniform_int_distribution<int> moment(30, 250);

    int kills = 0;
    std::vector<std::size_t> arrivedAtKill;
    for (int run = 0; run < runs; ++run) {
        QProcess client;
        start(client, messages);
        const int ms = moment(random);
        waitUntil([&] { return client.state() == QProcess::NotRunning; }, ms);
        if (client.state() == QProcess::NotRunning) {
            EXPECT_EQ(client.exitCode(), 0) << "run " << run;
            break;  // all of them went out before this kill
        }
        client.kill();  // SIGKILL
        ASSERT_TRUE(client.waitForFinished(5000));
        ++kills;
        arrivedAtKill.push_back(stored.size());
    }

    QProcess last;
    start(last, messages);
    if (!waitUntil([&] { return last.state() == QProcess::NotRunning; }, 20'000)) {
        last.kill();
        last.waitForFinished(5000);
        folder.restart();
        std::string left;
        for (const auto& e : Outbox::load(kUser))
            left += e.text.toStdString() + " (" + std::to_string(e.clientId) + ") ";
        FAIL() << "the last run did not finish; arrived " << stored.size() << "; left in the outbox: " << left
               << " (KESTU_KILL_CLIENT_LOG=1 shows the client's log)";
    }
    EXPECT_EQ(last.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(last.exitCode(), 0);

    // Every text once, under one client id; nothing else.
    std::map<std::string, int> copies;
    for (const auto& [clientId, text] : stored)
        ++copies[text];
    EXPECT_EQ(int(stored.size()), messages);
    for (int i = 0; i < messages; ++i)
        EXPECT_EQ(copies["msg " + std::to_string(i)], 1) << "msg " << i;
    EXPECT_GE(frames, messages);
    EXPECT_GT(kills, 0);

    folder.restart();
    EXPECT_TRUE(Outbox::load(kUser).empty());
    RecordProperty("sends", frames);
    RecordProperty("kills", kills);
    std::string progress;
    for (const std::size_t n : arrivedAtKill)
        progress += std::to_string(n) + " ";
    RecordProperty("arrivedAtEachKill", progress);
}

// The same against the local server: a real account, a real token, a direct
// chat, and the server's own store as the judge.
class OutboxKillDevServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        server = std::make_unique<devserver::Server>(options);
        ASSERT_TRUE(server->start());
        userId = devserver::createAccount(
            *server,
            {QStringLiteral("anna"), QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), {}, true});
        const std::uint64_t other = devserver::createAccount(
            *server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"), QStringLiteral("secret-2"), {}, true});
        chatId = devserver::directChat(server->store(), userId, other);
        const QString token = devserver::issueToken(*server, userId, QStringLiteral("kill test"));

        User user = *devserver::userById(server->store(), userId);
        const std::string bytes = user.SerializeAsString();
        const QString encoded = QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
        auto accounts = nlohmann::ordered_json::array();
        accounts.push_back({{"uid", userId}, {"name", "anna"}, {"user", encoded.toStdString()}});
        prefs().setString(QStringLiteral("kestu.accounts"), QString::fromStdString(accounts.dump()));
        prefs().setString(QStringLiteral("kestu.session.user"), encoded);
        await(secretStore().write(QStringLiteral("kestu.accounts.token.") + QString::number(userId), token));
        await(secretStore().write(QStringLiteral("kestu.session.token"), token));
        folder.restart();
    }

    void start(QProcess& client, int messages)
    {
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(KESTU_KILL_CLIENT),
                     {folder.path(), QString::number(server->port()), QString::number(messages),
                      QString::number(kPaceMs), QString::number(chatId)});
        ASSERT_TRUE(client.waitForStarted(5000));
    }

    // Text -> copies stored in the chat.
    std::map<std::string, int> storedCopies()
    {
        std::map<std::string, int> copies;
        QSqlQuery& rows = server->store().run(
            QStringLiteral("SELECT text, COUNT(*) FROM messages WHERE chat_id = ? AND sender_id = ? GROUP BY text"),
            {qint64(chatId), qint64(userId)});
        while (rows.next())
            copies[rows.value(0).toString().toStdString()] = rows.value(1).toInt();
        return copies;
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t userId = 0;
    std::uint64_t chatId = 0;
};

TEST_F(OutboxKillDevServerTest, EveryMessageIsStoredExactlyOnceAcrossKills)
{
    const int runs = setting("KESTU_KILL_RUNS", 20);
    const int messages = setting("KESTU_KILL_MESSAGES", 200);
    std::mt19937 random(QRandomGenerator::global()->generate());
    std::uniform_int_distribution<int> moment(30, 250);

    int kills = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess client;
        start(client, messages);
        waitUntil([&] { return client.state() == QProcess::NotRunning; }, moment(random));
        if (client.state() == QProcess::NotRunning) {
            EXPECT_EQ(client.exitCode(), 0) << "run " << run;
            break;
        }
        client.kill();  // SIGKILL
        ASSERT_TRUE(client.waitForFinished(5000));
        ++kills;
    }

    QProcess last;
    start(last, messages);
    if (!waitUntil([&] { return last.state() == QProcess::NotRunning; }, 30'000)) {
        last.kill();
        last.waitForFinished(5000);
        FAIL() << "the last run did not finish; stored " << storedCopies().size()
               << " (KESTU_KILL_CLIENT_LOG=1 shows the client's log)";
    }
    EXPECT_EQ(last.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(last.exitCode(), 0);

    const auto copies = storedCopies();
    EXPECT_EQ(int(copies.size()), messages);
    for (int i = 0; i < messages; ++i) {
        const auto it = copies.find("msg " + std::to_string(i));
        EXPECT_TRUE(it != copies.end() && it->second == 1) << "msg " << i;
    }
    EXPECT_GT(kills, 0);
    folder.restart();
    EXPECT_TRUE(Outbox::load(userId).empty());
}

}  // namespace
}  // namespace kestu::tests
