// The installed set and deleted app data against the local server, on two
// devices of one user: each device has its own preferences and folders and
// signs in afresh.
#include <gtest/gtest.h>

#include "app/storage/app_storage.h"
#include "app/apps/installed_apps.h"
#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "app/net/api_accounts.h"
#include "devserver/handlers.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

class AppsLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = tests::startLocalServer();
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        InstalledApps::reset();
    }
    void TearDown() override
    {
        InstalledApps::reset();
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Signs in on the device: its own preferences, folders and session. The
    // device left behind counts as having written a few seconds earlier:
    // stamps are whole seconds, and a tie keeps the local value.
    void useDevice(tests::TempAppFolder& device)
    {
        for (const QString& key : prefs().keys(QStringLiteral("app."))) {
            if (key.endsWith(QStringLiteral(".__ts")))
                prefs().setInt(key, *prefs().getInt(key) - 5);
        }
        setSession(nullptr);
        setAppSupportDir(device.path());
        device.restart();
        setAppStorageRoots(device.file(QStringLiteral("docs")), device.file(QStringLiteral("tmp")));
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
        InstalledApps::reset();
        await(InstalledApps::load());
    }

    QStringList installed() const
    {
        const auto& set = InstalledApps::ids().value();
        return {set.begin(), set.end()};
    }

    // What the server holds, as a fresh pull of the namespace sees it.
    static QByteArray serverValue(const QString& app, const QString& key)
    {
        const auto entries = await(api::queryAppData(session().api(), app));
        for (const AppDataEntry& entry : entries) {
            if (QString::fromStdString(entry.key()) == key)
                return QByteArray::fromStdString(entry.value());
        }
        return QByteArrayLiteral("<none>");
    }

    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    tests::TempAppFolder laptop;
    tests::TempAppFolder desktop;
};

TEST_F(AppsLocalTest, InstallsTravelAndDeletedDataStaysDeletedOnBothDevices)
{
    const QString library = QStringLiteral("library.") + QString::number(anna);
    useDevice(laptop);
    EXPECT_EQ(installed(), (QStringList{"notes", "player", "reader"}));
    await(InstalledApps::install(QStringLiteral("tetris")));
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    await(InstalledApps::remove(QStringLiteral("notes")));
    await(AppStorage(QStringLiteral("reader")).writeString(library, QStringLiteral("[\"moby\"]"), true));
    ASSERT_TRUE(waitUntil([&] { return serverValue(QStringLiteral("reader"), library) == "[\"moby\"]"; }));

    useDevice(desktop);
    EXPECT_EQ(installed(), (QStringList{"player", "reader", "reader.pdf", "tetris"}));
    const AppStorage reader(QStringLiteral("reader"));
    EXPECT_EQ(await(reader.syncPull()), QStringList{library});
    EXPECT_EQ(await(reader.readString(library)), QStringLiteral("[\"moby\"]"));
    // Removed with its data on this device.
    await(InstalledApps::remove(QStringLiteral("reader"), true));
    ASSERT_TRUE(waitUntil([&] { return serverValue(QStringLiteral("reader"), library).isEmpty(); }))
        << "the empty value marks the data deleted";
    await(reader.syncPull());
    EXPECT_FALSE(await(reader.readJson(library)));

    // Back on the first device: the set and the deletion both arrive.
    useDevice(laptop);
    EXPECT_EQ(installed(), (QStringList{"player", "tetris"}));
    EXPECT_EQ(await(reader.readString(library)), QStringLiteral("[\"moby\"]")) << "before the pull";
    await(reader.syncPull());
    EXPECT_FALSE(await(reader.readJson(library)));
    EXPECT_EQ(await(reader.readString(library)).value_or(QString()), QString());
}

}  // namespace
}  // namespace kestu
