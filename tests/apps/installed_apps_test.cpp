// The installed set against the fake server's app-data store: what a load
// makes of every kind of stored text, the new defaults offered once,
// installing and removing with modules, and removed data staying removed.
#include <gtest/gtest.h>

#include <QtCore/QFile>

#include "app/apps/app_catalog.h"
#include "app/apps/app_registry.h"
#include "app/apps/installed_apps.h"
#include "app/core/prefs.h"
#include "app/screens/settings/storage_screen.h"
#include "app/screens/shell/reader_services.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// Keeps the order of the given list, so expectations built on it also check that order; for
// `all()`, `onGrid()` and `appCatalog()` it is the catalogue's, with reader first.
QStringList idsOf(const std::vector<MiniApp>& apps)
{
    QStringList ids;
    for (const MiniApp& app : apps)
        ids << app.id;
    return ids;
}

// Reads the set in memory, not the server's copy, in the set's own order: the expectations list
// the ids alphabetically, however they were stored or installed.
QStringList installedNow()
{
    const auto& set = InstalledApps::ids().value();
    return {set.begin(), set.end()};
}

// `InstalledApps` is static and outlives a test, so it is reset on both sides of each one. In
// `SetUp` that comes before the sign-in, in `TearDown` while the fixture is still standing.
class InstalledAppsTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        InstalledApps::reset();
        signIn({{anna, QStringLiteral("tok-anna")}});
    }
    void TearDown() override
    {
        InstalledApps::reset();
        AppDataFixture::TearDown();
    }

    // Tells a key the server lacks (nullopt) from one that holds an empty text. A plain
    // `appData[...]` lookup would create the missing key and hide the difference.
    std::optional<std::string> stored(const char* key) const
    {
        const auto it = appData.find({"shell", key});
        if (it == appData.end())
            return std::nullopt;
        return it->second.first;
    }
    // Waits until the server holds `value` at the key of "shell".
    bool serverHolds(const char* key, const std::string& value)
    {
        // A missing key never equals `value`, not even an empty one, so this can't succeed before
        // the key exists. It polls because a write may reach the server after the call that made
        // it has returned.
        return waitUntil([&] { return stored(key) == value; });
    }
};

TEST_F(InstalledAppsTest, ALoadTakesWhatIsStoredAndFallsBackToTheDefaultsOnBadInput)
{
    // Well-formed JSON, 70 arrays around one known id, so that only the depth can be the reason
    // for refusing it.
    const std::string deep = std::string(70, '[') + "\"notes\"" + std::string(70, ']');
    struct Case {
        const char* name;
        // No value means the key is absent on the server, which is a different input from the
        // empty text in the second case.
        std::optional<std::string> installed;
        std::optional<std::string> offered;
        QStringList ids;
        // What the server holds afterwards (none: untouched).
        std::optional<std::string> installedAfter;
        std::optional<std::string> offeredAfter;
    };
    // In the mixed case `reader.pdf` goes because reader is not in the set, `chess` because the
    // catalogue lacks it and 5 because it is no string, which leaves notes. The server's text
    // stays as it was: dropping entries on load does not save the shorter set. Only the cases
    // where player is newly offered write anything.
    const Case cases[] = {
        {"nothing stored: the defaults, saved, player offered", std::nullopt, std::nullopt,
         {"notes", "player", "reader"}, R"(["notes","player","reader"])", R"(["player"])"},
        {"an empty text counts as nothing", "", std::nullopt, {"notes", "player", "reader"},
         R"(["notes","player","reader"])", R"(["player"])"},
        {"a set without player gets it once", R"(["reader","notes"])", std::nullopt, {"notes", "player", "reader"},
         R"(["notes","player","reader"])", R"(["player"])"},
        {"player removed after the offer stays removed", R"(["notes","reader"])", R"(["player"])",
         {"notes", "reader"}, std::nullopt, std::nullopt},
        {"a module without its parent and an unknown id are dropped", R"(["reader.pdf","notes","chess",5])",
         R"(["player"])", {"notes"}, std::nullopt, std::nullopt},
        {"a module with its parent stays", R"(["reader.pdf","reader"])", R"(["player"])", {"reader", "reader.pdf"},
         std::nullopt, std::nullopt},
        {"not JSON: the defaults, the text kept", "{oops", R"(["player"])", {"notes", "player", "reader"}, "{oops",
         std::nullopt},
        {"not an array", R"({"reader":true})", R"(["player"])", {"notes", "player", "reader"}, std::nullopt,
         std::nullopt},
        {"nested too deep", deep, R"(["player"])", {"notes", "player", "reader"}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case could leak into the next through three places: the server's map, the local copies
        // in prefs and the set in memory. All three are emptied before the new input goes in.
        appData.clear();
        for (const QString& key : prefs().keys(QStringLiteral("app.shell.")))
            prefs().remove(key);
        InstalledApps::reset();
        if (c.installed)
            appData[{"shell", "installed.101"}] = {*c.installed, 10};
        if (c.offered)
            appData[{"shell", "offered.101"}] = {*c.offered, 10};
        // Taken before the load, so that "untouched" covers a key that was absent as well as one
        // that held bad text.
        const auto before = appData;
        await(InstalledApps::load());
        EXPECT_EQ(installedNow(), c.ids);
        if (c.installedAfter) {
            EXPECT_TRUE(serverHolds("installed.101", *c.installedAfter)) << stored("installed.101").value_or("-");
        } else {
            EXPECT_EQ(stored("installed.101"), before.count({"shell", "installed.101"})
                                                   ? std::optional(before.at({"shell", "installed.101"}).first)
                                                   : std::nullopt);
        }
        // With no value given, the offered list is not compared.
        if (c.offeredAfter) {
            EXPECT_TRUE(serverHolds("offered.101", *c.offeredAfter));
        }
    }
}

// The two lists treat bad text differently: an unreadable installed set falls back to the
// defaults, an unreadable offered list throws. The set is taken first, so after the throw memory
// holds just notes; the defaults would have shown player and reader too.
TEST_F(InstalledAppsTest, AnUndecodableOfferedListFailsTheLoadAfterTheSetIsTaken)
{
    appData[{"shell", "installed.101"}] = {R"(["notes"])", 10};
    appData[{"shell", "offered.101"}] = {"[broken", 10};
    EXPECT_THROW(await(InstalledApps::load()), std::runtime_error);
    EXPECT_EQ(installedNow(), QStringList{"notes"});
    EXPECT_EQ(appData.at({"shell", "offered.101"}).first, "[broken");
    EXPECT_EQ(appData.at({"shell", "installed.101"}).first, R"(["notes"])") << "nothing added, nothing saved";
}

TEST_F(InstalledAppsTest, ModulesComeAndGoWithTheirParent)
{
    // With nothing stored, the load gives the defaults notes, player and reader, the starting
    // point for the steps below.
    await(InstalledApps::load());
    await(InstalledApps::remove(QStringLiteral("reader")));
    EXPECT_EQ(installedNow(), (QStringList{"notes", "player"}));

    // Reader was removed just above, so installing the module has to bring its parent back with
    // it.
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    EXPECT_EQ(installedNow(), (QStringList{"notes", "player", "reader", "reader.pdf"}));
    EXPECT_TRUE(serverHolds("installed.101", R"(["notes","player","reader","reader.pdf"])"));
    EXPECT_EQ(idsOf(InstalledApps::all()), (QStringList{"reader", "reader.pdf", "notes", "player"}));
    // The grid leaves modules out; `all()` lists them right after their parent.
    EXPECT_EQ(idsOf(InstalledApps::onGrid()), (QStringList{"reader", "notes", "player"}));

    await(InstalledApps::install(QStringLiteral("chess")));
    await(InstalledApps::install(QStringLiteral("built.7")));
    EXPECT_EQ(installedNow().size(), 4) << "ids outside the catalogue change nothing";

    // Only the parent is named, yet the module goes too. A module left behind would be dropped by
    // the next load anyway, as it has no parent.
    await(InstalledApps::remove(QStringLiteral("reader")));
    EXPECT_EQ(installedNow(), (QStringList{"notes", "player"}));
    EXPECT_TRUE(serverHolds("installed.101", R"(["notes","player"])"));
}

TEST_F(InstalledAppsTest, AlsoDeletingDataEmptiesTheServersCopiesSoAPullBringsNothingBack)
{
    await(InstalledApps::load());
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    const AppStorage reader(QStringLiteral("reader"));
    const AppStorage pdf(QStringLiteral("reader.pdf"));
    // The last argument sends the value to the server as well; `local` is written without it. The
    // three kinds of key below are the user's own, another user's and one kept on the device.
    await(reader.writeString(QStringLiteral("library.101"), QStringLiteral("[\"book\"]"), true));
    await(reader.writeString(QStringLiteral("library.202"), QStringLiteral("[\"boris\"]"), true));
    await(reader.writeString(QStringLiteral("local"), QStringLiteral("x")));
    await(pdf.writeString(QStringLiteral("pages.101"), QStringLiteral("12"), true));
    // The module's value must have arrived before the removal, or there would be no server copy to
    // empty, and `at()` below throws for a key that is missing.
    ASSERT_TRUE(waitUntil([&] { return appData.count({"reader.pdf", "pages.101"}) == 1; }));
    {
        QFile book(await(reader.filesDir()) + QStringLiteral("/book.epub"));
        ASSERT_TRUE(book.open(QIODevice::WriteOnly));
        book.write("epub");
    }
    server.clearReceived();
    await(InstalledApps::remove(QStringLiteral("reader"), true));

    // The key stays on the server with an empty text instead of vanishing. The `at()` calls rely
    // on that, and so does the pull further down, which needs a value to bring.
    ASSERT_TRUE(waitUntil([&] { return appData.at({"reader", "library.101"}).first.empty(); }));
    ASSERT_TRUE(waitUntil([&] { return appData.at({"reader.pdf", "pages.101"}).first.empty(); }));
    EXPECT_EQ(appData.at({"reader", "library.202"}).first, "[\"boris\"]") << "another user's key is not ours";
    // "reader." is also the beginning of "reader.pdf.", so a clear that went by prefix alone could
    // take the module's `pages.101` for a reader key called `pdf.pages.101`.
    EXPECT_EQ(appData.count({"reader", "pdf.pages.101"}), 0u) << "the module's keys go under its own name";
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("docs")) + QStringLiteral("/apps/reader/files/book.epub")));
    EXPECT_EQ(await(reader.bytesUsed()), 0);

    // The next pull brings the emptied values, which read as nothing.
    serverNow += 10;
    await(reader.syncPull());
    EXPECT_FALSE(await(reader.readJson(QStringLiteral("library.101"))));
    // Both no value and an empty text are accepted here; `value_or` folds them into one.
    EXPECT_EQ(await(reader.readString(QStringLiteral("library.101"))).value_or(QString()), QString());
}

TEST_F(InstalledAppsTest, SignedOutNothingIsReadOrWritten)
{
    // A session nobody has signed in to yet.
    setSession(std::make_unique<Session>());
    server.clearReceived();
    await(InstalledApps::install(QStringLiteral("tetris")));
    EXPECT_TRUE(InstalledApps::has(QStringLiteral("tetris"))) << "the set in memory still works";
    await(InstalledApps::load());
    // Tetris lived in memory only, so the reset loses it and the defaults return.
    InstalledApps::reset();
    EXPECT_EQ(installedNow(), (QStringList{"notes", "player", "reader"}));
    EXPECT_TRUE(prefs().keys(QStringLiteral("app.shell.")).isEmpty());
    EXPECT_EQ(putCount(), 0u);
}

TEST_F(InstalledAppsTest, TheStoragePageAndTheBookRoadAreAnsweredFromTheInstalledSet)
{
    await(InstalledApps::load());
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    QStringList listed;
    // The first call returns the function the storage page asks, the second runs it. Modules get a
    // line of their own, in catalogue order.
    for (const StorageApp& app : storageInstalledApps()())
        listed << app.id + u':' + app.name;
    EXPECT_EQ(listed, (QStringList{"reader:Reader", "reader.pdf:PDF", "notes:Notes", "player:Player"}));

    ReaderServices services;
    answerFromMiniApps(services);
    const auto reader = services.appById(QStringLiteral("reader"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->id, QStringLiteral("reader"));
    // The view is built without a parent, so the caller owns it and must delete it.
    std::unique_ptr<QWidget> area(reader->view(QVariant()));
    EXPECT_TRUE(area) << "not registered yet: an empty area";
    EXPECT_FALSE(services.appById(QStringLiteral("built.3")));
    // From here each change is made on one side and read on the other, which shows that the
    // services ask the live set and hold no copy from the time they were filled in.
    await(InstalledApps::remove(QStringLiteral("reader")));
    EXPECT_FALSE(services.installedApps.has(QStringLiteral("reader")));
    await(services.installedApps.install(QStringLiteral("reader")));
    EXPECT_TRUE(InstalledApps::has(QStringLiteral("reader")));
    EXPECT_TRUE(serverHolds("installed.101", R"(["notes","player","reader"])"));
}

TEST(MiniAppCatalogTest, EntriesLookupsAndRegisteredScreens)
{
    EXPECT_EQ(idsOf(appCatalog()), (QStringList{"reader", "reader.pdf", "notes", "player", "arkanoid", "tetris",
                                                "racer", "sudoku"}));
    EXPECT_FALSE(appById(QStringLiteral("built.reader")));
    EXPECT_EQ(idsOf(modulesOf(QStringLiteral("reader"))), QStringList{"reader.pdf"});
    EXPECT_TRUE(modulesOf(QStringLiteral("reader.pdf")).empty());
    EXPECT_TRUE(appById(QStringLiteral("reader.pdf"))->isModule());
    EXPECT_EQ(nameOf(*appById(QStringLiteral("reader.pdf"))), QStringLiteral("PDF"));
    EXPECT_EQ(blurbOf(*appById(QStringLiteral("racer"))), QStringLiteral("Three lanes, no end, one thumb."));
    // An app outside the catalogue carries its own name, and without a blurb it gives an empty
    // string.
    const MiniApp built{QStringLiteral("built.9"), QStringLiteral("My counter"), Icons::apps, {}, {}, std::nullopt};
    EXPECT_EQ(nameOf(built), QStringLiteral("My counter"));
    EXPECT_EQ(blurbOf(built), QString());

    // Not registered: an empty area, and still an app rather than a module.
    const MiniApp tetris = *appById(QStringLiteral("tetris"));
    EXPECT_FALSE(tetris.isModule());
    std::unique_ptr<QWidget> empty(tetris.build(nullptr, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->children().isEmpty());
    QVariant seen;
    // `tetris` was copied out of the catalogue before this registration, yet its next `build` uses
    // the new builder: the lookup happens at build time, by id.
    registerAppBuilder(QStringLiteral("tetris"), [&seen](QWidget*, const QVariant& arg) -> QWidget* {
        seen = arg;
        auto* screen = new QWidget;
        screen->setObjectName(QStringLiteral("tetris screen"));
        return screen;
    });
    std::unique_ptr<QWidget> screen(tetris.build(nullptr, QStringLiteral("argument")));
    EXPECT_EQ(screen->objectName(), QStringLiteral("tetris screen"));
    EXPECT_EQ(seen.toString(), QStringLiteral("argument"));
    // An empty function takes the registration back. It must not outlive this test, because the
    // lambda holds a reference to the local `seen` and the registry is shared with the tests that
    // run later.
    registerAppBuilder(QStringLiteral("tetris"), {});
}

}  // namespace
}  // namespace kestu
