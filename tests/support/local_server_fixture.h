// A quiet local server in memory, in its own application folder, with one
// account: "anna" (password "anna-secret"). The session points at the server
// and is not signed in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/server.h"
#include "tests/support/local_accounts.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {

// The local server in memory, saying nothing on the console.
inline std::unique_ptr<devserver::Server> startQuietLocalServer()
{
    devserver::Options quiet = devserver::Options::inMemory();
    quiet.say = [](const QString&) {};
    return startLocalServer(std::move(quiet));
}

class LocalServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startQuietLocalServer();
        ASSERT_TRUE(server);
        anna = localAccount(*server, "anna", "Anna");
    }

    void TearDown() override
    {
        setSession(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
};

}  // namespace kestu::tests
