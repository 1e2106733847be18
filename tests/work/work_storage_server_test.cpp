// The storage tab against the local server: levels from the root, files in
// folders, a restricted folder, who may add where, folders made and deleted
// by one member reaching another's tab through the pushes.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/work/work_storage.h"
#include "app/widgets/pressable.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Two clients use the same local server: ana sends requests over her own connection, while the tab
// under test runs on session(), which openAs signs in. So a test can change the space as ana and
// watch another member's tab. SetUp leaves Maps, holding "Old maps" and ridge.txt, and Vault at
// the root.
class WorkStorageServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = startLocalServer();
        ASSERT_TRUE(server);
        // The name also makes the password, as in "bo-secret"; openAs and the login below build it
        // the same way, so the three must change together.
        for (const char* name : {"ana", "bo", "cy"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        devserver::Store& store = server->store();
        space = devserver::createChat(store, QStringLiteral("work"), QStringLiteral("Atlas"), people["ana"],
                                      {people["bo"], people["cy"]});
        uploaders = devserver::addRole(store, {.spaceId = space, .name = QStringLiteral("Uploaders")});
        devserver::grantRole(store, uploaders, people["bo"]);
        ana.connect();
        EXPECT_TRUE(await(ana.awaitTransport()));
        ana.markHealthy(await(api::login(ana, QStringLiteral("ana"), QStringLiteral("ana-secret"))).socket);
        maps = folder("Maps", 0);
        vault = folder("Vault", 0);
        inner = folder("Old maps", maps);
        // The medium goes straight into the server's store. ridge.txt only names it by id, and the
        // first test finds its widget by that same id.
        medium = devserver::storeMedium(*server, people["ana"], QByteArray("ridge"), QStringLiteral("text/plain"),
                                        QStringLiteral("ridge.txt"), 0, 0);
        WorkDocUpsertRequest file = request("ridge.txt", maps);
        file.set_status("file");
        file.add_attachment_ids(medium);
        ridge = await(api::upsertWorkDoc(ana, file)).id();
        // The last argument is the edit rule, written as "roles:" and the role id. It lets bo add
        // entries in Maps though he may not add at the root.
        await(api::setWorkVisibility(ana, space, QStringLiteral("doc"), maps, {}, {},
                                     QStringLiteral("roles:%1").arg(uploaders)));
        // Here the rule stands one argument earlier: it limits who may open Vault. ana made the
        // folder, so she is the creator meant.
        await(api::setWorkVisibility(ana, space, QStringLiteral("doc"), vault, {}, QStringLiteral("creator"), {}));
        window.resize(420, 800);
        window.show();
    }

    void TearDown() override
    {
        // The tab goes first, while window and the session still exist. The next line then runs
        // deletions put off with deleteLater, before the session is taken away.
        delete tab.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSession(nullptr);
        ServerConfig::reset();
    }

    WorkDocUpsertRequest request(const std::string& title, std::uint64_t parent) const
    {
        WorkDocUpsertRequest asked;
        asked.set_chat_id(space);
        asked.set_kind("storage");
        asked.set_title(title);
        asked.set_body("{}");
        // Parent 0 stands for the root and is sent as no parent at all.
        if (parent != 0)
            asked.set_parent_id(parent);
        return asked;
    }

    // Waits for the server's answer, so the id can serve as a parent at once, as that of Maps does
    // for "Old maps".
    std::uint64_t folder(const std::string& title, std::uint64_t parent)
    {
        return await(api::upsertWorkDoc(ana, request(title, parent))).id();
    }

    // Signs the session in before the tab is built, then waits for the first load, so callers may
    // read level() straight away. The role is handed to the tab as given and not looked up on the
    // server, so it has to fit the account.
    void openAs(const char* who, const char* role)
    {
        await(session().login(QString::fromLatin1(who), QString::fromLatin1(who) + QStringLiteral("-secret")));
        WorkTabInputs in;
        in.chatId = space;
        in.role = QString::fromLatin1(role);
        tab = new WorkStorage(in, &window);
        tab->resize(420, 800);
        tab->show();
        ASSERT_TRUE(waitUntil([&] { return !tab->isLoading(); }));
    }

    std::vector<std::string> levelTitles() const
    {
        std::vector<std::string> out;
        for (const WorkDoc* entry : tab->level())
            out.push_back(entry->title());
        return out;
    }

    // Works for files as well as folders: folder() then names the open file, as the first test
    // shows with ridge.
    void openEntry(std::uint64_t id)
    {
        runLogged(tab->read(id), QStringLiteral("test: open"));
        ASSERT_TRUE(waitUntil([&] { return tab->folder() && tab->folder()->id() == id; }));
    }

    TempAppFolder appFolder;  // the session keeps its secrets here, apart from other runs
    // Members are destroyed from last to first: window and ana's connection go before the server,
    // and appFolder goes last.
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    ApiService ana;
    QWidget window;
    QPointer<WorkStorage> tab;
    std::uint64_t space = 0;
    std::uint64_t uploaders = 0;
    std::uint64_t maps = 0;
    std::uint64_t vault = 0;
    std::uint64_t inner = 0;
    std::uint64_t medium = 0;
    std::uint64_t ridge = 0;
};

TEST_F(WorkStorageServerTest, FilesAreKeptInFoldersAndARestrictedFolderShowsALock)
{
    openAs("bo", "member");
    EXPECT_EQ(levelTitles(), (std::vector<std::string>{"Maps", "Vault"}));
    // bo holds no power to create: nothing to add at the root.
    EXPECT_FALSE(tab->mayAddHere());
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("storageNewFolder")));

    openEntry(maps);
    EXPECT_EQ(levelTitles(), (std::vector<std::string>{"Old maps", "ridge.txt"}));
    // The folder's edit rule names bo's role: he may add here.
    EXPECT_TRUE(tab->mayAddHere());
    // Adding and governing are separate rights. The edit rule gives bo the first but not the
    // second, so the button for who sees the folder is absent.
    EXPECT_FALSE(tab->mayGovern(*tab->folder()));
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("storageWhoSees")));
    // A folder with entries cannot be deleted.
    EXPECT_FALSE(tab->findChild<QWidget*>(QStringLiteral("storageDelete")));

    openEntry(ridge);
    EXPECT_TRUE(tab->level().empty());
    ASSERT_TRUE(tab->findChild<QWidget*>(QStringLiteral("storageFile-") + QString::number(medium)));
    EXPECT_FALSE(tab->mayAddHere());  // a file holds nothing

    // Back to the root, then into the vault only its creator opens.
    runLogged(tab->read(0), QStringLiteral("test: root"));
    // No wait here: read(0) has to clear the folder before runLogged returns.
    EXPECT_FALSE(tab->folder().has_value());
    openEntry(vault);
    EXPECT_TRUE(tab->isRestricted());
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("storageRestricted")));
    EXPECT_FALSE(tab->mayAddHere());
}

TEST_F(WorkStorageServerTest, FoldersMadeAndDeletedReachAnotherMembersTab)
{
    openAs("cy", "member");
    // Counted before ana's change, so the later comparison shows a load after the first one.
    const int loads = tab->loadCount();
    // ana adds a folder at the root: cy's tab loads again and lists it.
    const std::uint64_t plans = folder("Plans", 0);
    // The three are Maps, Vault and Plans. The server's answer to ana does not mean that the push
    // has reached cy, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return levelTitles().size() == 3; }));
    EXPECT_GT(tab->loadCount(), loads);
    openEntry(plans);
    // ana deletes it while cy has it open: cy goes back to the root.
    await(api::deleteWorkDoc(ana, space, plans));
    ASSERT_TRUE(waitUntil([&] { return !tab->folder().has_value(); }));
    EXPECT_EQ(levelTitles(), (std::vector<std::string>{"Maps", "Vault"}));
}

TEST_F(WorkStorageServerTest, TheCreatorMakesFoldersAndBlankNamesMakeNothing)
{
    openAs("ana", "author");
    EXPECT_TRUE(tab->mayAddHere());
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("storageNewFolder")));
    openEntry(inner);
    EXPECT_TRUE(tab->findChild<QWidget*>(QStringLiteral("storageDelete")));  // empty: may go
    // The blank name goes first: if it made a folder, the level would hold a second entry beside
    // "1998". The spaces around 1998 must be gone from the stored title.
    runLogged(tab->createFolder(QStringLiteral("   ")), QStringLiteral("test: blank"));
    runLogged(tab->createFolder(QStringLiteral("  1998  ")), QStringLiteral("test: folder"));
    ASSERT_TRUE(waitUntil([&] { return tab->level().size() == 1; }));
    EXPECT_EQ(tab->level().front()->title(), "1998");
    EXPECT_EQ(tab->level().front()->parent_id(), inner);
    // A folder that is no longer empty loses its delete button.
    ASSERT_TRUE(waitUntil([&] { return !tab->findChild<QWidget*>(QStringLiteral("storageDelete")); }));
}

TEST_F(WorkStorageServerTest, AnUploadedFileIsKeptInTheFolderShownUnderItsOwnName)
{
    QTemporaryDir local;
    ASSERT_TRUE(QDir(local.path()).mkpath(QStringLiteral("private/notes")));
    const QString path = local.path() + QStringLiteral("/private/notes/trail log.txt");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("switchbacks");
    out.close();
    const auto saved = _pickFiles();
    // Stands in for the file dialog and hands back the one path at once. It holds path by
    // reference, so it is usable only while this test's locals live.
    _pickFiles() = [&](QWidget*, bool, const QString&) { return QStringList{path}; };

    openAs("bo", "member");
    openEntry(maps);
    ASSERT_TRUE(tab->findChild<QWidget*>(QStringLiteral("storageUpload")));
    runLogged(tab->upload(), QStringLiteral("test: upload"));
    // Maps starts with two entries, "Old maps" and ridge.txt; the third is the upload.
    ASSERT_TRUE(waitUntil([&] { return tab->level().size() == 3; }));
    _pickFiles() = saved;
    // Kept in one variable so that begin() and end() below come from the same container.
    const auto level = tab->level();
    const auto kept = std::find_if(level.begin(), level.end(), [](const WorkDoc* e) { return e->status() == "file"
                                                                                          && e->title() == "trail log.txt"; });
    ASSERT_NE(kept, level.end());
    EXPECT_EQ((*kept)->parent_id(), maps);
    ASSERT_EQ((*kept)->attachments_size(), 1);
    // Others see the file's own name, never the folders it came from.
    EXPECT_EQ((*kept)->attachments(0).filename(), "trail log.txt");
    // "switchbacks" is 11 bytes long, so this is the size of the whole content.
    EXPECT_EQ((*kept)->attachments(0).size(), 11u);
}

}  // namespace
}  // namespace kestu::tests
