// Accounts made straight in the local server's store for tests: `username`
// with the password "<username>-secret" and an address at example.com,
// already confirmed.
#pragma once

#include <cstdint>

#include <QtCore/QString>

#include "devserver/handlers.h"
#include "devserver/server.h"

namespace kestu::tests {

inline std::uint64_t localAccount(devserver::Server& server, const char* username, const char* name)
{
    const QString user = QString::fromLatin1(username);
    return devserver::createAccount(server, {user, user + QStringLiteral("@example.com"),
                                             user + QStringLiteral("-secret"), QString::fromLatin1(name), true});
}

}  // namespace kestu::tests
