// A client of one fake server, on a host outside the provider's own (so no
// mirror), with the clock in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include "app/net/api_service.h"
#include "app/net/config.h"
#include "kestu.pb.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/wait.h"

namespace kestu::tests {

class ApiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.serveTheClient();
        api.lifecycleResumed = [] { return std::optional<bool>(true); };
    }
    void TearDown() override { ServerConfig::reset(); }

    void open()
    {
        api.connect();
        ASSERT_TRUE(waitUntil([&] { return api.transportUp(); }));
        ASSERT_TRUE(server.waitForClients(1));
    }

    FakeClock clock;
    FakeServer server;
    ApiService api;
};

}  // namespace kestu::tests
