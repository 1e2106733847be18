// Themes travel between devices through the local server: a theme saved with
// a wallpaper on one device is found, picture and all, on another.
#include <algorithm>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/chat/chat_cache.h"
#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_accounts.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/themes/theme_backgrounds.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_account.pb.h"
#include "tests/support/await.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class ThemesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
        ASSERT_TRUE(server->start());
        ServerConfig::reset();
        ASSERT_TRUE(ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port())));
        devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                           QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        skinNotifier().setTransitionDuration(0);
    }

    void TearDown() override
    {
        leaveDevice();
        ServerConfig::reset();
    }

    // A device of its own: its own folder, preferences, caches and session.
    void startDevice(const QTemporaryDir& dir)
    {
        setAppSupportDir(dir.path());
        setPrefs(nullptr);
        resetActiveTheme();
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        installChatCache(session());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
    }

    void leaveDevice()
    {
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        resetActiveTheme();
        setPrefs(nullptr);
        setAppSupportDir({});
    }

    QTemporaryDir first;
    QTemporaryDir second;
    std::unique_ptr<devserver::Server> server;
};

TEST_F(ThemesEndToEnd, ASavedThemeWithAWallpaperReachesTheOtherDevice)
{
    const QByteArray picture = encodedImage(320, 200, "PNG");
    startDevice(first);
    const auto ref = await(adoptThemeBackgroundBytes(picture));
    ASSERT_TRUE(ref);
    ThemeSpec theme = KestuSkin::ocean().copyWith({.name = QStringLiteral("Harbour"), .backgroundImage = *ref});
    theme.builtIn = false;
    ASSERT_TRUE(await(saveCustomTheme(theme)));
    // The put is one-way; an answered request on the same socket comes after
    // the server stored it, and only then may the device go.
    const auto stored = await(api::queryAppData(session().api(), QStringLiteral("themes")));
    ASSERT_TRUE(std::any_of(stored.begin(), stored.end(), [](const auto& entry) { return entry.key() == "custom"; }));
    leaveDevice();

    startDevice(second);
    EXPECT_TRUE(await(syncCustomThemes()));
    const auto& themes = themesNotifier().value();
    const auto harbour = std::find_if(themes.begin(), themes.end(),
                                      [](const ThemeSpec& s) { return s.name == QStringLiteral("Harbour"); });
    ASSERT_NE(harbour, themes.end());
    EXPECT_EQ(harbour->backgroundImage, *ref);
    applyTheme(*harbour);
    const auto& path = skinNotifier().value().backgroundPath;
    ASSERT_TRUE(path) << "the picture is on this device";
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), picture);
    EXPECT_TRUE(path->startsWith(second.path()));
}

TEST_F(ThemesEndToEnd, AWallpaperOverTheLimitIsRefusedByTheServer)
{
    startDevice(first);
    UploadOptions options;
    options.purpose = QStringLiteral("wallpaper");
    EXPECT_ANY_THROW(await(media().upload(QByteArray(524'289, 'x'), QStringLiteral("wallpaper.webp"),
                                          QStringLiteral("image/webp"), options)));
}

}  // namespace
}  // namespace kestu::tests
