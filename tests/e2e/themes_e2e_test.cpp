// Themes travel between devices through the local server: a theme saved with
// a wallpaper on one device is found, picture and all, on another.
#include <algorithm>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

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
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/settings/theme_creator.h"
#include "app/screens/settings/theme_creator_controls.h"
#include "app/theme/theme_files.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "devserver/handlers.h"
#include "devserver/demo.h"
#include "devserver/server.h"
#include "kestu_account.pb.h"
#include "tests/support/await.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Plays two devices of one user against the same server, one after the other in a single process.
// A device is a folder plus the global state loaded for it: preferences, active theme, session,
// media and chat cache. startDevice builds that state on first or second and signs in, and
// leaveDevice takes it down again; a test must leave one device before it starts the next, or the
// second could find the picture in what the first left in memory. The server outlives both, so
// what the second device finds has travelled through it.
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
        // With no transition the new skin is in place as soon as a theme is applied, so the tests
        // can read it on the next line.
        skinNotifier().setTransitionDuration(0);
    }

    void TearDown() override
    {
        // Runs also after a test that has left its first device and started a second, and after
        // one that never started any, so leaveDevice must work on state that is already empty.
        leaveDevice();
        ServerConfig::reset();
    }

    // A device of its own: its own folder, preferences, caches and session.
    void startDevice(const QTemporaryDir& dir)
    {
        // The folder is switched first. Preferences and active theme are dropped after that, so
        // whatever is loaded next belongs to this device and not to the one before.
        setAppSupportDir(dir.path());
        setPrefs(nullptr);
        resetActiveTheme();
        setSession(std::make_unique<Session>());
        // The hooks and the chat cache are tied to the session just made, so they have to be
        // installed again for every device.
        installMediaHooks(session());
        installChatCache(session());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
    }

    void leaveDevice()
    {
        // Caches and media go while the session they were installed on still exists, and the
        // folder setting is cleared last.
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        resetActiveTheme();
        setPrefs(nullptr);
        setAppSupportDir({});
        // What workers still write into the device's folder lands before the
        // folder goes, instead of making it again.
        waitForIdleWorkers();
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
    // The copy changes the name and the picture only. The builtIn flag is therefore set by hand on
    // the next line, so that the theme is saved as the user's own.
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
    // The reference is the same on both devices; the file behind it is not. The checks below show
    // that it leads to a file in the second device's folder with the same bytes.
    EXPECT_EQ(harbour->backgroundImage, *ref);
    // backgroundPath belongs to the worn skin, so it can be read only after the theme has been
    // applied. The iterator points into the notifier's list, which must not change before this
    // call.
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
    // 524'289 bytes is 512 * 1024 + 1, one byte more than 512 KiB. The refusal reaches the test as
    // an exception out of await.
    EXPECT_ANY_THROW(await(media().upload(QByteArray(524'289, 'x'), QStringLiteral("wallpaper.webp"),
                                          QStringLiteral("image/webp"), options)));
}

TEST_F(ThemesEndToEnd, AWallpaperThatIsNoPictureOrNotTypedAsOneIsRefusedByTheServer)
{
    startDevice(first);
    UploadOptions options;
    options.purpose = QStringLiteral("wallpaper");
    // The claimed type is right but the bytes are no picture. The next upload turns this round,
    // with a real PNG declared as text/plain, so neither the type nor the content is enough alone.
    EXPECT_ANY_THROW(await(media().upload(QByteArray(4000, 'x'), QStringLiteral("wallpaper.webp"),
                                          QStringLiteral("image/webp"), options)));
    EXPECT_ANY_THROW(await(media().upload(encodedImage(60, 40, "PNG"), QStringLiteral("wallpaper.txt"),
                                          QStringLiteral("text/plain"), options)));
    // The same picture with its proper type is accepted under the same options, which shows that
    // the refusals above come from the content and the type and not from the purpose.
    const Attachment stored = await(media().upload(encodedImage(60, 40, "PNG"), QStringLiteral("wallpaper.png"),
                                                   QStringLiteral("image/png"), options));
    EXPECT_EQ(stored.mime_type(), "image/png");
}

TEST_F(ThemesEndToEnd, APhotoThemeMadeInTheCreatorIsWornWithItsPictureOnAnotherDevice)
{
    startDevice(first);
    const QString photo = first.filePath(QStringLiteral("harbour.jpg"));
    {
        // The inner scope closes the file, so its bytes are on disk before the creator opens it.
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(800, 500, "JPEG"));
    }
    const auto savedPicker = _pickFiles();
    // Stands in for the file dialog, which would otherwise wait for a user. The saved function is
    // put back once the creator has closed.
    _pickFiles() = [photo](QWidget*, bool, const QString&) { return QStringList{photo}; };
    Pressable::setAnimationDuration(0);
    QString ref;
    {
        QWidget window;
        window.resize(1000, 700);
        installAppMessenger(&window);
        window.show();
        auto closed = tests::futureOf(showThemeCreator(&window));
        ThemeCreator* creator = openThemeCreatorOf(&window);
        ASSERT_NE(creator, nullptr);
        // The creator fills in a name by itself. Waiting for it keeps that step from overwriting
        // the name typed later.
        ASSERT_TRUE(waitUntil([&] { return !creator->nameField()->text().isEmpty(); }));
        creator->setTab(1);
        QWidget* pick = nullptr;
        // The button belongs to the panel of the tab just chosen and may be built a moment later,
        // so it is searched for until it exists.
        ASSERT_TRUE(waitUntil([&] { return (pick = creator->panel()->findChild<QWidget*>(QStringLiteral("photoPick"))); }));
        QTest::mouseClick(pick, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return creator->spec().backgroundImage.has_value(); }, 10000));
        // Kept for the second device, whose copy of the theme must carry the same reference.
        ref = *creator->spec().backgroundImage;
        creator->nameField()->setText(QStringLiteral("Harbour photo"));
        QTest::mouseClick(creator->findChild<QWidget*>(QStringLiteral("creatorSave")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return closed.isDone(); }));
        EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Harbour photo"));
    }
    _pickFiles() = savedPicker;
    // An answered query makes sure that the server has the saved theme before this device goes, as
    // in the first test.
    const auto stored = await(api::queryAppData(session().api(), QStringLiteral("themes")));
    ASSERT_TRUE(std::any_of(stored.begin(), stored.end(), [](const auto& entry) { return entry.key() == "custom"; }));
    leaveDevice();

    startDevice(second);
    EXPECT_TRUE(await(syncCustomThemes()));
    const auto& themes = themesNotifier().value();
    const auto made = std::find_if(themes.begin(), themes.end(),
                                   [](const ThemeSpec& s) { return s.name == QStringLiteral("Harbour photo"); });
    ASSERT_NE(made, themes.end());
    EXPECT_EQ(made->backgroundImage, ref);
    applyTheme(*made);
    const auto& path = skinNotifier().value().backgroundPath;
    ASSERT_TRUE(path) << "the picture is on this device";
    EXPECT_TRUE(path->startsWith(second.path()));
    const QImage shown(*path);
    // The creator encodes the photo anew, so the bytes may differ from the JPEG written above. The
    // size is compared instead and must still be 800 by 500.
    EXPECT_EQ(shown.size(), QSize(800, 500)) << "the picture itself, re-encoded for travel";
}

TEST_F(ThemesEndToEnd, TheDemoUserHasThreeThemesAndTheOlderPictureMovesToTheServer)
{
    // The demo data needs a server without the account made in SetUp, so the first one is
    // replaced. The new one has a port of its own, and the settings have to be pointed at it
    // again.
    server.reset();
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    server = std::make_unique<devserver::Server>(options);
    ASSERT_TRUE(server->start());
    ServerConfig::reset();
    ASSERT_TRUE(ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port())));
    const auto accounts = devserver::seedDemo(*server);
    ASSERT_FALSE(accounts.empty());
    // The steps of startDevice are repeated here because that method signs in as anna, while this
    // test needs the first demo account.
    setAppSupportDir(first.path());
    setPrefs(nullptr);
    resetActiveTheme();
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    await(session().login(accounts[0].username, accounts[0].password));
    ASSERT_NE(session().user(), nullptr);

    EXPECT_TRUE(await(syncCustomThemes()));
    QStringList names;
    for (const ThemeSpec& spec : loadCustomThemes())
        names << spec.name;
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Trail"), QStringLiteral("Summit"), QStringLiteral("Harbour dusk")}));
    // The sync fetched the older picture from the app data; the move takes
    // it to the server.
    EXPECT_TRUE(await(migrateLegacyWallpapers()));
    // The third theme in the order checked above, Harbour dusk. It is loaded again because the
    // move has changed its stored reference.
    const ThemeSpec harbour = loadCustomThemes().at(2);
    ASSERT_TRUE(harbour.backgroundImage);
    EXPECT_TRUE(isWallpaperRef(*harbour.backgroundImage)) << harbour.backgroundImage->toStdString();
    const QStringList parts = harbour.backgroundImage->split(u':');
    // The reference is split at its colons and the second part is the media id. Looking that id up
    // in the server's table proves that the picture is stored there, as WebP.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT mime FROM media WHERE id = ?"), {parts.at(1).toLongLong()})
                  .toString(),
              QStringLiteral("image/webp"));
    applyTheme(harbour);
    ASSERT_TRUE(skinNotifier().value().backgroundPath);
    // A path alone would not show that the picture arrived; the file behind it must also decode as
    // an image.
    EXPECT_FALSE(QImage(*skinNotifier().value().backgroundPath).isNull());
}

}  // namespace
}  // namespace kestu::tests
