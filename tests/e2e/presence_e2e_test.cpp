// Presence pushed by the local server: another user's sign-in, idling, coming
// back and last connection closing reach the signed-in client's presence
// store (what the chat list's dots and the chat header draw from) at once.
#include <gtest/gtest.h>

#include "app/core/presence.h"
#include "app/core/locale.h"
#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Watches the presence store of one signed-in client while a second client in the same process
// signs in, goes idle, returns and disconnects. Each change must show within this many
// milliseconds, which is what "at once" means here. The second and third users have an ApiService
// of their own, so the global session remains anna's throughout. The steps build on each other,
// each starting from the state the last one left.
constexpr int kAtOnceMs = 1000;

TEST(LocalPresence, AnotherClientsSignInIdleReturnAndLeavingShowAtOnce)
{
    TempAppFolder folder;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    const std::uint64_t anna = devserver::createAccount(
        *server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"), QStringLiteral("anna-secret"), {}, true});
    const std::uint64_t ben = devserver::createAccount(
        *server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"), QStringLiteral("ben-secret"), {}, true});
    const std::uint64_t carl = devserver::createAccount(
        *server, {QStringLiteral("carl"), QStringLiteral("carl@example.com"), QStringLiteral("carl-secret"), {}, true});
    // The direct chat is what makes ben's presence anna's concern; carl gets none, and the checks
    // on him near the end rely on that.
    devserver::directChat(server->store(), anna, ben);
    await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    ASSERT_NE(session().user(), nullptr);
    const auto benId = std::int64_t(ben);
    EXPECT_FALSE(presenceStore().isOnline(benId));

    int changes = 0;
    // Declared after the counter, so it is destroyed first and takes the connection with it before
    // the counter goes out of scope.
    QObject context;
    QObject::connect(&presenceStore(), &PresenceStore::changed, &context, [&] { ++changes; });

    auto second = std::make_unique<ApiService>();
    second->connect();
    // The login needs a working transport, so the connection is awaited first.
    ASSERT_TRUE(await(second->awaitTransport()));
    const AuthResult signedIn = await(api::login(*second, QStringLiteral("ben"), QStringLiteral("ben-secret")));
    ASSERT_FALSE(signedIn.token.isEmpty());
    second->markHealthy(signedIn.socket);
    EXPECT_TRUE(waitUntil([&] { return presenceStore().isOnline(benId); }, kAtOnceMs));
    EXPECT_EQ(presenceStore().describe(appStrings(), benId), QStringLiteral("online"));

    second->setForeground(false);  // idle or hidden
    EXPECT_TRUE(waitUntil([&] { return !presenceStore().isOnline(benId); }, kAtOnceMs));
    EXPECT_GT(presenceStore().lastSeen(benId), 0);
    second->setForeground(true);
    EXPECT_TRUE(waitUntil([&] { return presenceStore().isOnline(benId); }, kAtOnceMs));

    // Someone anna shares no direct chat with is none of her concern.
    auto third = std::make_unique<ApiService>();
    third->connect();
    ASSERT_TRUE(await(third->awaitTransport()));
    const AuthResult carlIn = await(api::login(*third, QStringLiteral("carl"), QStringLiteral("carl-secret")));
    third->markHealthy(carlIn.socket);

    second.reset();  // the last connection closes
    EXPECT_TRUE(waitUntil([&] { return !presenceStore().isOnline(benId); }, kAtOnceMs));
    // Carl signed in before ben left, so by the time ben's leaving has arrived, news of carl would
    // have had its chance to arrive too.
    EXPECT_FALSE(presenceStore().isOnline(std::int64_t(carl)));
    EXPECT_EQ(presenceStore().lastSeen(std::int64_t(carl)), 0);
    // Online, idle, online and gone make four changes; the signal may fire more often than that.
    EXPECT_GE(changes, 4);

    third.reset();
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
