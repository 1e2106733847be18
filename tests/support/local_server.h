// The local server in memory and a session pointed at it, with the hooks the
// program installs at start-up; for tests that drive the whole road.
#pragma once

#include <memory>
#include <optional>

#include "app/chat/chat_cache.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/server.h"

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

}  // namespace kestu::tests
