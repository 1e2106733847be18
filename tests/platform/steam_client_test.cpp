#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "platform/steam_client.h"

namespace kestu::platform {
namespace {

class SteamClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        record = dir.filePath(QStringLiteral("calls.txt"));
        qputenv("FAKE_STEAM_RECORD", QFile::encodeName(record));
        library = dir.filePath(QString::fromLatin1(SteamClient::kLibraryName));
    }
    void TearDown() override { qunsetenv("FAKE_STEAM_RECORD"); }

    // Works on a copy, so the permissions of the built library stay as they are. The copy bears
    // the name that SteamClient looks for.
    void placeLibrary(QFile::Permissions permissions)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_STEAM_LIBRARY), library));
        ASSERT_TRUE(QFile::setPermissions(library, permissions));
    }

    // Without a record file the list is empty, which means that no call was made.
    QStringList calls() const
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString record;
    QString library;
};

constexpr auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

TEST_F(SteamClientTest, ATrustedLibraryIsStartedAndShutDown)
{
    placeLibrary(kOwnerOnly | QFile::ReadOther | QFile::ExeOther);
    SteamClient steam;
    EXPECT_TRUE(steam.loadFrom(dir.path().toStdString()));
    EXPECT_EQ(calls(), QStringList{QStringLiteral("init")});
    steam.shutdown();
    EXPECT_FALSE(steam.isLoaded());
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("init"), QStringLiteral("shutdown")}));
}

TEST_F(SteamClientTest, NoLibraryIsNoError)
{
    // An absent library and a refused one both return false; only the empty refusal tells them
    // apart.
    SteamClient steam;
    EXPECT_FALSE(steam.loadFrom(dir.path().toStdString()));
    EXPECT_TRUE(steam.refusal().empty());
}

TEST_F(SteamClientTest, AnUntrustedLibraryIsNotLoaded)
{
    placeLibrary(kOwnerOnly | QFile::WriteOther | QFile::ReadOther);
    SteamClient steam;
    EXPECT_FALSE(steam.loadFrom(dir.path().toStdString()));
    EXPECT_NE(steam.refusal().find("writable by other users"), std::string::npos);
    // No "init" was recorded, so the library was turned away before its start function ran.
    EXPECT_TRUE(calls().isEmpty());

    // Frees the name for the link. Its target is a working copy, so the refusal is due to the link
    // itself.
    QFile::remove(library);
    const QString elsewhere = dir.filePath(QStringLiteral("real.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_STEAM_LIBRARY), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, library));
    EXPECT_FALSE(steam.loadFrom(dir.path().toStdString()));
    EXPECT_NE(steam.refusal().find("not a regular file"), std::string::npos);
    EXPECT_TRUE(calls().isEmpty());
}

}  // namespace
}  // namespace kestu::platform
