// Two devices of one user, anna, against the local server in process,
// behind a lossy link: this device is the program's own session (its
// preferences and the apps' folders in `folder`), the other a second client
// signed in as the same user through its own ApiService, as another machine
// would.
// Tests that include this link velk_devserver and app_apps.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "app/storage/app_storage.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/local_server_fixture.h"
#include "tests/support/lossy_link.h"
#include "tests/support/wait.h"

namespace kestu::tests {

class TwoDevicesFixture : public LocalServerFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LocalServerFixture::SetUp());
        setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_TRUE(waitUntil([] { return online(); }));
        other = signedInClient(QStringLiteral("anna"), QStringLiteral("anna-secret"));
        ASSERT_TRUE(other);
        link = std::make_unique<LossyLink>(*server);
    }
    void TearDown() override
    {
        link.reset();
        other.reset();
        setAppStorageRoots({}, {});
        LocalServerFixture::TearDown();
    }

    static bool online() { return session().api().socketState() == SocketState::connected; }

    // This device loses its connection and stays without one until goOnline.
    void goOffline()
    {
        session().api().disconnect();
        ASSERT_TRUE(waitUntil([] { return !online(); }));
    }
    void goOnline()
    {
        session().api().reauthenticate(true);
        ASSERT_TRUE(waitUntil([] { return online(); }));
    }
    // Waits for the connection that a cut on the link took to come back.
    void awaitReturn()
    {
        ASSERT_TRUE(waitUntil([] { return !online(); }));
        ASSERT_TRUE(waitUntil([] { return online(); }, 15'000));
    }

    std::unique_ptr<ApiService> other;  // the second device
    std::unique_ptr<LossyLink> link;
};

}  // namespace kestu::tests
