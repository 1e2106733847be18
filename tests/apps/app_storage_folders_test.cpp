// App storage against the fake server: which ids may name folders, where the
// two roots are, what `clear` may delete, and synchronised writes made
// offline reaching the server when the connection is back (through a refused
// sign-in and a stalled handshake first).
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

class AppStorageFoldersTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Drops the connection and waits until the session knows it.
    void goOffline()
    {
        server.dropConnections();
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    }

    // Lets the reconnect timer run until the socket is up (or the time runs out).
    bool reconnect(SocketState wanted = SocketState::connected)
    {
        for (int i = 0; i < 40; ++i) {
            clock.advance(clock.nextDue().value_or(500));
            if (waitUntil([wanted] { return session().api().socketState() == wanted; }, 150))
                return true;
        }
        return false;
    }

    std::size_t putsOf(const std::string& app, const std::string& key, const std::string& value) const
    {
        std::size_t n = 0;
        for (const Envelope& put : server.received(Envelope::kAppDataPut)) {
            const auto& p = put.app_data_put();
            n += p.app() == app && p.key() == key && p.value() == value ? 1 : 0;
        }
        return n;
    }
};

TEST_F(AppStorageFoldersTest, OnlyPlainIdsNameFoldersAndHostileOnesNeverReachTheDisk)
{
    struct Case {
        const char* id;
        bool safe;
    };
    const Case cases[] = {
        {"reader", true},    {"reader.pdf", true}, {"built.my-app_2", true}, {"", false},
        {".", false},        {"..", false},        {"../../etc", false},     {"a/b", false},
        {"a..b", false},     {".hidden", false},   {"trailing.", false},     {"Reader", false},
        {"sp ace", false},   {"r\u00e9ader", false}, {"built.../x", false},  {"a\\b", false},
    };
    const QString docs = folder.file(QStringLiteral("docs"));
    writeFile(docs + QStringLiteral("/keep.txt"), "must stay");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromUtf8(c.id);
        const AppStorage storage(id);
        EXPECT_EQ(AppStorage::folderSafe(id), c.safe);
        await(storage.writeString(QStringLiteral("k"), QStringLiteral("abc")));
        if (c.safe) {
            EXPECT_EQ(await(storage.filesDir()), docs + QStringLiteral("/apps/") + id + QStringLiteral("/files"));
        } else {
            EXPECT_THROW(await(storage.filesDir()), std::invalid_argument);
            EXPECT_THROW(await(storage.cacheDir()), std::invalid_argument);
            // Measured and cleared as values only.
            EXPECT_EQ(await(storage.bytesUsed()), 3);
        }
        await(storage.clear());
        EXPECT_FALSE(await(storage.readString(QStringLiteral("k"))));
        EXPECT_TRUE(QFile::exists(docs + QStringLiteral("/keep.txt")));
    }
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("etc"))).exists());
}

TEST_F(AppStorageFoldersTest, FilesInTheDocumentsRootCachesInThePrivateTemporaryFolder)
{
    const AppStorage reader(QStringLiteral("reader"));
    EXPECT_EQ(await(reader.cacheDir()), folder.file(QStringLiteral("tmp")) + QStringLiteral("/apps/reader"));

    // With the standard roots the cache is in the program's own 0700
    // folder, never the shared temporary one.
    setAppStorageRoots(folder.file(QStringLiteral("docs")), {});
    const QString cache = await(reader.cacheDir());
    EXPECT_EQ(cache, appTempDir() + QStringLiteral("/apps/reader"));
    EXPECT_FALSE(cache.startsWith(QDir::tempPath() + QStringLiteral("/apps")));
    EXPECT_EQ(tests::fileMode(appTempDir()), 0700);
    EXPECT_EQ(await(reader.filesDir()), folder.file(QStringLiteral("docs")) + QStringLiteral("/apps/reader/files"));
}

TEST_F(AppStorageFoldersTest, ClearDeletesOnlyInsideTheAppsRoots)
{
    // A linked folder that leads out of the root is left alone, and so is
    // everything it leads to.
    const QString outside = folder.file(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/precious"), "x");
    const QString docs = folder.file(QStringLiteral("docs"));
    QDir().mkpath(docs + QStringLiteral("/apps/linked"));
    ASSERT_TRUE(QFile::link(outside, docs + QStringLiteral("/apps/linked/files")));
    const AppStorage linked(QStringLiteral("linked"));
    await(linked.clear());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious")));

    // An ordinary app's folders go with their contents.
    const AppStorage notes(QStringLiteral("notes"));
    writeFile(await(notes.filesDir()) + QStringLiteral("/deep/a"), "12345");
    writeFile(await(notes.cacheDir()) + QStringLiteral("/b"), "123");
    EXPECT_EQ(await(notes.bytesUsed()), 8);
    await(notes.clear());
    EXPECT_FALSE(QFile::exists(docs + QStringLiteral("/apps/notes/files/deep/a")));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("tmp")) + QStringLiteral("/apps/notes/b")));
}

TEST_F(AppStorageFoldersTest, AnOfflineWriteIsSentWithItsCurrentValueWhenTheConnectionReturns)
{
    const AppStorage games(QStringLiteral("tetris"));
    goOffline();
    await(games.writeString(QStringLiteral("best.101"), QStringLiteral("500"), true));
    await(games.writeString(QStringLiteral("best.101"), QStringLiteral("900"), true));
    EXPECT_TRUE(prefs().contains(QStringLiteral("app.tetris.best.101.__ts")));

    // A sign-in refused for now: still not connected, nothing sent.
    bool refuse = true;
    server.on(Envelope::kResumeRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        Envelope reply;
        if (refuse)
            reply.mutable_error()->set_reason("server busy");
        else
            *reply.mutable_resume_response()->mutable_user() = valid.at(request.resume_request().token());
        return reply;
    });
    clock.advance(clock.nextDue().value_or(500));
    ASSERT_TRUE(server.waitForRequest(Envelope::kResumeRequest));
    EXPECT_NE(session().api().socketState(), SocketState::connected);
    EXPECT_EQ(putCount(), 0u);

    // A handshake that stalls: nothing sent either.
    server.clearReceived();
    server.stallHandshakes();
    refuse = false;
    clock.advance(clock.nextDue().value_or(500));
    EXPECT_FALSE(waitUntil([] { return session().api().socketState() == SocketState::connected; }, 300));
    EXPECT_EQ(putCount(), 0u);

    server.start();
    ASSERT_TRUE(reconnect());
    ASSERT_TRUE(waitUntil([&] { return appData.count({"tetris", "best.101"}) == 1; }));
    EXPECT_EQ(appData.at({"tetris", "best.101"}).first, "900");
    EXPECT_EQ(putsOf("tetris", "best.101", "900"), 1u);
    EXPECT_EQ(putsOf("tetris", "best.101", "500"), 0u) << "the value held now, once";

    // Sent: a later drop and return sends nothing again.
    goOffline();
    ASSERT_TRUE(reconnect());
    const std::size_t puts = putCount();
    EXPECT_FALSE(waitUntil([&] { return putCount() > puts; }, 200));
}

TEST_F(AppStorageFoldersTest, AnotherAccountsUnsentWriteWaitsForItsOwnSignIn)
{
    goOffline();
    const AppStorage notes(QStringLiteral("notes"));
    await(notes.writeString(QStringLiteral("notes.101"), QStringLiteral("anna's"), true));
    // The account changes before the connection returns.
    valid["tok-boris"] = boris;
    storeOpen(QStringLiteral("tok-boris"), boris);
    setSession(std::make_unique<Session>());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    ASSERT_TRUE(tryResumeNow());
    ASSERT_TRUE(waitConnected());
    EXPECT_FALSE(waitUntil([&] { return putCount() > 0; }, 200)) << "not on boris's account";
    EXPECT_EQ(appData.count({"notes", "notes.101"}), 0u);
}

}  // namespace
}  // namespace kestu
