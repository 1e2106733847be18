// What the media tests share: a temporary application folder, the fake clock,
// the fake server as the configured server (plain HTTP on loopback), and a
// session token "tok" for the media requests.
#pragma once

#include <gtest/gtest.h>

#include "app/media/media.h"
#include "app/net/config.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/media_resets.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {

class SignedInMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.serveTheClient();
        setMediaTokenSource([] { return QStringLiteral("tok"); });
    }
    void TearDown() override
    {
        // The network manager goes while this test's clock still exists:
        // every reply still in flight (a picture the test never waited for)
        // holds a time limit on that clock, and stopping it after the clock
        // is gone would write into freed memory.
        setMedia(nullptr);
        setMediaTokenSource(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    FakeClock clock;
    FakeServer server;
};

}  // namespace kestu::tests
