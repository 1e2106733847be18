// A fresh session against the fake server, in its own application folder,
// with the clock in the test's hand. The server knows a set of valid tokens;
// any other token is refused as invalid.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include "app/chat/chat_cache.h"
#include "app/core/prefs.h"
#include "app/core/presence.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/media_resets.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {

inline User makeUser(std::uint64_t id, const std::string& username, const std::string& name = {})
{
    User user;
    user.set_id(id);
    user.set_username(username);
    user.set_name(name);
    return user;
}

inline QString base64Of(const User& user)
{
    const std::string bytes = user.SerializeAsString();
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.serveTheClient();
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        installChatCache(session());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        server.on(Envelope::kResumeRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            Envelope reply;
            const auto it = valid.find(request.resume_request().token());
            if (it == valid.end())
                reply.mutable_error()->set_reason("invalid token");
            else
                *reply.mutable_resume_response()->mutable_user() = it->second;
            return reply;
        });
    }

    void TearDown() override
    {
        setMedia(nullptr);  // the upload limit is asked on every acceptance
        setSession(nullptr);
        presenceStore().clear();
        ServerConfig::reset();
    }

    // Stores accounts as an earlier run left them.
    void storeAccounts(const std::vector<Account>& accounts)
    {
        auto list = nlohmann::ordered_json::array();
        for (const auto& account : accounts) {
            list.push_back({{"uid", account.id()},
                            {"name", account.user.username()},
                            {"user", base64Of(account.user).toStdString()}});
            await(secretStore().write(QStringLiteral("kestu.accounts.token.") + QString::number(account.id()),
                                      account.token));
        }
        prefs().setString(QStringLiteral("kestu.accounts"), QString::fromStdString(list.dump()));
    }

    void storeOpen(const QString& token, const std::optional<User>& cached)
    {
        await(secretStore().write(QStringLiteral("kestu.session.token"), token));
        if (cached)
            prefs().setString(QStringLiteral("kestu.session.user"), base64Of(*cached));
    }

    std::optional<QString> openToken() { return await(secretStore().read(QStringLiteral("kestu.session.token"))); }

    std::optional<User> cachedUser()
    {
        const auto text = prefs().getString(QStringLiteral("kestu.session.user"));
        if (!text)
            return std::nullopt;
        User user;
        const QByteArray bytes = QByteArray::fromBase64(text->toLatin1());
        if (!user.ParseFromArray(bytes.constData(), int(bytes.size())))
            return std::nullopt;
        return user;
    }

    std::vector<std::int64_t> storedIds()
    {
        std::vector<std::int64_t> ids;
        const auto text = prefs().getString(QStringLiteral("kestu.accounts"));
        if (!text)
            return ids;
        for (const auto& entry : nlohmann::ordered_json::parse(text->toStdString()))
            ids.push_back(entry.at("uid").get<std::int64_t>());
        return ids;
    }

    // The preference file as it is on disk.
    QByteArray prefsFile()
    {
        prefs().flush();
        QFile file(prefs().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool tryResumeNow() { return await(session().tryResume()); }

    // Runs the task to its end: the text it failed with, "" when it did not.
    static std::string failureOfTask(QCoro::Task<void> task)
    {
        try {
            await(std::move(task));
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Stores the accounts, opens the first from the cache and waits until
    // the server has accepted it. Every stored token is valid.
    void signIn(const std::vector<Account>& accounts)
    {
        storeAccounts(accounts);
        storeOpen(accounts.front().token, accounts.front().user);
        for (const auto& account : accounts)
            valid[account.token.toStdString()] = account.user;
        ASSERT_TRUE(tryResumeNow());
        ASSERT_TRUE(waitConnected());
    }

    // A reconnect due now (as after a start from the cache) runs first.
    bool waitConnected()
    {
        clock.advance(0);
        return waitUntil([] { return session().api().socketState() == SocketState::connected; });
    }

    FakeClock clock;
    TempAppFolder folder;
    FakeServer server;
    std::map<std::string, User> valid;

    const User anna = makeUser(101, "anna", "Anna");
    const User boris = makeUser(202, "boris");
    const User clara = makeUser(303, "clara");
};

}  // namespace kestu::tests
