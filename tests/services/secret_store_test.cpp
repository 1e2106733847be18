/*
 * Checks where secrets are kept: in a desktop secret service when one answers, otherwise in a file
 * in the app folder. Some tests use the application's own store, others build one on a fake
 * service whose answers they control. That fake is shared by pointer, so it outlives a store and a
 * later store finds the same secrets, as after a restart. An unavailable service and a refusing
 * one lead to different results, and several tests rest on that difference.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>

#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/core/secret_store.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::await;
using tests::TempAppFolder;
using Outcome = SecretBackend::Outcome;
using Result = SecretBackend::Result;

QByteArray readBytes(const QString& path)
{
    // A file that cannot be opened reads as empty, so a check that some text is absent also holds
    // when the file does not exist.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A desktop secret service that is missing, refuses, or keeps secrets in memory.
struct FakeService {
    Outcome mode = Outcome::ok;  // unavailable or failed: every call answers so
    QHash<QString, QString> secrets;
    int calls = 0;
};

class FakeBackend final : public SecretBackend {
public:
    // The test keeps its own pointer to the service, so it can change the mode or look at the
    // secrets after the backend has moved into a store.
    explicit FakeBackend(std::shared_ptr<FakeService> service)
        : _s(std::move(service))
    {
    }

    QCoro::Task<Result> read(QString key) override
    {
        // Counted before the mode is looked at, so refused calls count as well.
        ++_s->calls;
        if (_s->mode != Outcome::ok)
            co_return Result{_s->mode, {}, QStringLiteral("fake says no")};
        if (!_s->secrets.contains(key))
            co_return Result{Outcome::notFound, {}, {}};
        co_return Result{Outcome::ok, _s->secrets.value(key), {}};
    }

    QCoro::Task<Result> write(QString key, QString value) override
    {
        ++_s->calls;
        if (_s->mode != Outcome::ok)
            co_return Result{_s->mode, {}, QStringLiteral("fake says no")};
        _s->secrets.insert(key, value);
        co_return Result{};
    }

    QCoro::Task<Result> remove(QString key) override
    {
        ++_s->calls;
        if (_s->mode != Outcome::ok)
            co_return Result{_s->mode, {}, QStringLiteral("fake says no")};
        // Removing an unknown key answers notFound, not ok.
        co_return Result{_s->secrets.remove(key) ? Outcome::ok : Outcome::notFound, {}, {}};
    }

private:
    std::shared_ptr<FakeService> _s;
};

std::shared_ptr<FakeService> fakeService(Outcome mode = Outcome::ok)
{
    auto service = std::make_shared<FakeService>();
    service->mode = mode;
    return service;
}

std::unique_ptr<SecretStore> storeOn(const std::shared_ptr<FakeService>& service, const TempAppFolder& folder)
{
    // Each call builds a new store over the same service and folder, which is how a test imitates
    // a later run.
    return std::make_unique<SecretStore>(std::make_unique<FakeBackend>(service), folder.path());
}

TEST(SecretStore, TheFileKeepsSecretsPrivateAcrossARestart)
{
    TempAppFolder folder;
    await(secretStore().write("kestu.session.token", "tok-1"));
    await(secretStore().write("kestu.accounts.7.token", "tok-7"));
    EXPECT_EQ(secretStore().backend(), SecretStore::Backend::file);
    const QString file = folder.file("secrets.json");
    // Owner read and write, with no rights for group or others.
    EXPECT_EQ(tests::fileMode(file), 0600);

    folder.restart();
    EXPECT_EQ(await(secretStore().read("kestu.session.token")), "tok-1");
    EXPECT_TRUE(desktopLog().secrets().contains("tok-1")) << "what is read is redacted from the log";
    await(secretStore().remove("kestu.session.token"));
    EXPECT_EQ(await(secretStore().read("kestu.session.token")), std::nullopt);
    EXPECT_EQ(await(secretStore().readAll()), QStringList{"tok-7"});
    // The raw bytes are searched too: a removed secret must leave the file, not just stop being
    // returned.
    EXPECT_FALSE(readBytes(file).contains("tok-1"));
    EXPECT_FALSE(readBytes(folder.file("prefs.json")).contains("tok-"));
}

TEST(SecretStore, WithoutASecretServiceTheFileIsUsedForTheRun)
{
    TempAppFolder folder;
    auto service = fakeService(Outcome::unavailable);
    auto store = storeOn(service, folder);

    await(store->write("kestu.session.token", "tok-file"));
    EXPECT_EQ(store->backend(), SecretStore::Backend::file);
    EXPECT_EQ(await(store->read("kestu.session.token")), "tok-file");
    // The write found the service missing; the read after it went to the file without asking, so
    // the count stays at 1.
    EXPECT_EQ(service->calls, 1) << "once found missing, the service is not asked again this run";
    EXPECT_TRUE(readBytes(folder.file("secrets.json")).contains("tok-file"));
}

TEST(SecretStore, AnAnsweringServiceHoldsTheSecretsAndTheFileNone)
{
    TempAppFolder folder;
    auto service = fakeService();
    auto store = storeOn(service, folder);
    await(store->write("kestu.accounts.1.token", "tok-a"));
    await(store->write("kestu.accounts.2.token", "tok-b"));
    EXPECT_EQ(store->backend(), SecretStore::Backend::service);
    EXPECT_EQ(service->secrets.value("kestu.accounts.1.token"), "tok-a");
    EXPECT_FALSE(QFile::exists(folder.file("secrets.json")));
    // The name has to leave the stored list as well, or readAll after the restart would still look
    // for it.
    await(store->remove("kestu.accounts.1.token"));

    // Pending preferences are written out first, so that the bytes read next are up to date.
    prefs().flush();
    const QByteArray prefsFile = readBytes(folder.file("prefs.json"));
    EXPECT_TRUE(prefsFile.contains("kestu.accounts.2.token")) << "the names are listed";
    EXPECT_FALSE(prefsFile.contains("tok-")) << "never the values";

    folder.restart();
    // The backend offers read, write and remove by key but no listing, so readAll depends on the
    // names kept in the preferences. They must survive the restart.
    EXPECT_EQ(await(storeOn(service, folder)->readAll()), QStringList{"tok-b"});
}

TEST(SecretStore, ASecretKeptInTheFileMovesIntoTheServiceWhenItAnswers)
{
    TempAppFolder folder;
    auto service = fakeService(Outcome::unavailable);
    // This store lives for one statement. With the service unavailable, its secret ends up in the
    // file.
    await(storeOn(service, folder)->write("kestu.session.token", "tok-moved"));

    service->mode = Outcome::ok;
    auto store = storeOn(service, folder);
    EXPECT_EQ(await(store->read("kestu.session.token")), "tok-moved");
    // By the time the first read has returned, the value is in the service and gone from the file,
    // so it never stays in both.
    EXPECT_EQ(service->secrets.value("kestu.session.token"), "tok-moved");
    EXPECT_FALSE(readBytes(folder.file("secrets.json")).contains("tok-moved"));
    EXPECT_EQ(await(store->readAll()), QStringList{"tok-moved"});
}

TEST(SecretStore, AServiceThatRefusesIsAnErrorNotAReasonToUseTheFile)
{
    TempAppFolder folder;
    // A failed answer means the service exists but refused. Both calls then throw, and no file is
    // created in its place, unlike the unavailable case.
    auto store = storeOn(fakeService(Outcome::failed), folder);
    EXPECT_THROW(await(store->write("kestu.session.token", "tok-x")), SecretStoreError);
    EXPECT_THROW(await(store->read("kestu.session.token")), SecretStoreError);
    EXPECT_FALSE(QFile::exists(folder.file("secrets.json")));
}

TEST(SecretStore, ADamagedFileIsMovedAsideAndReadsAsEmpty)
{
    TempAppFolder folder;
    {
        QFile file(folder.file("secrets.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"kestu.session.token\": ");
    }
    EXPECT_EQ(await(secretStore().read("kestu.session.token")), std::nullopt);
    // The damaged content is kept under another name, and the store can be written again straight
    // away.
    EXPECT_EQ(QDir(folder.path()).entryList({"secrets.json.corrupt-*"}).size(), 1);
    await(secretStore().write("kestu.session.token", "tok-new"));
    EXPECT_EQ(await(secretStore().read("kestu.session.token")), "tok-new");
}

}  // namespace
}  // namespace kestu
