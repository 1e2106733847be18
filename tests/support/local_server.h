// The local server in memory and a session pointed at it, with the hooks the
// program installs at start-up; for tests that drive the whole road.
#pragma once

#include <memory>
#include <optional>

#include "app/chat/chat_cache.h"
#include "app/media/media.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/server.h"
#include "tests/support/await.h"

namespace kestu::tests {

// None when the server cannot listen or the program cannot take its address.
inline std::unique_ptr<devserver::Server> startLocalServer(
    devserver::Options options = devserver::Options::inMemory())
{
    auto server = std::make_unique<devserver::Server>(std::move(options));
    if (!server->start())
        return nullptr;
    ServerConfig::reset();
    if (!ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port())))
        return nullptr;
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    return server;
}

// A second client beside the session: its own ApiService, signed in with a
// password; none when it could not sign in.
inline std::unique_ptr<ApiService> signedInClient(const QString& username, const QString& password)
{
    auto api = std::make_unique<ApiService>();
    api->connect();
    if (!await(api->awaitTransport()))
        return nullptr;
    const AuthResult signedIn = await(api::login(*api, username, password));
    if (signedIn.token.isEmpty())
        return nullptr;
    api->markHealthy(signedIn.socket);
    return api;
}

}  // namespace kestu::tests
