/*
 * Checks how AppStorage keeps an app's values in the preferences under "app.", the app's name and
 * the key, with the stamp of a synchronised value beside it under "__ts". A synchronised write
 * goes on to the server's appData, and a pull brings back the entries whose stamps are newer than
 * the local ones. The size and clearing of an app's data follow from the same key prefix.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "tests/support/await.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;

class AppStorageTest : public tests::ThemeFixture {};

TEST_F(AppStorageTest, SynchronisedWritesAreStampedAndSent)
{
    const AppStorage games(QStringLiteral("tetris"));
    await(games.writeString(QStringLiteral("best"), QStringLiteral("900"), true));
    await(games.writeString(QStringLiteral("local"), QStringLiteral("x")));
    EXPECT_EQ(await(games.readString(QStringLiteral("best"))), QStringLiteral("900"));
    EXPECT_EQ(prefs().getString(QStringLiteral("app.tetris.best")), QStringLiteral("900"));
    const qint64 stamp = *prefs().getInt(QStringLiteral("app.tetris.best.__ts"));
    // The stamp is in seconds for this app; the 5 allows for a slow run.
    EXPECT_NEAR(double(stamp), double(QDateTime::currentSecsSinceEpoch()), 5);
    EXPECT_FALSE(prefs().contains(QStringLiteral("app.tetris.local.__ts")));
    // The upload may still be on its way when the write returns, so it is waited for.
    ASSERT_TRUE(tests::waitUntil([&] { return appData.count({"tetris", "best"}) == 1; }));
    EXPECT_EQ(appData.at({"tetris", "best"}).first, "900");
    EXPECT_EQ(appData.count({"tetris", "local"}), 0u);

    await(games.writeJson(QStringLiteral("game"), {{"level", 3}}));
    EXPECT_EQ(await(games.readJson(QStringLiteral("game")))->at("level"), 3);
    // The text is stored as given; reading it as JSON yields no value instead of an error.
    await(games.writeString(QStringLiteral("bad"), QStringLiteral("{")));
    EXPECT_FALSE(await(games.readJson(QStringLiteral("bad"))));
}

TEST_F(AppStorageTest, APullTakesOnlyNewerStampsAndNotesCountMilliseconds)
{
    const AppStorage notes(QStringLiteral("notes"));
    // Stamps are planted without values, so a value found under "a" after the pull could have come
    // just from the server.
    prefs().setInt(QStringLiteral("app.notes.a.__ts"), 1'700'000'000'500);
    prefs().setInt(QStringLiteral("app.notes.b.__ts"), 1'700'000'000'000);
    appData[{"notes", "a"}] = {"server a", 1'700'000'000};      // seconds: 1,700,000,000,000 ms, older
    appData[{"notes", "b"}] = {"server b", 1'700'000'000'001};  // milliseconds, newer
    appData[{"notes", "c"}] = {"server c", 1};
    const QStringList taken = await(notes.syncPull());
    EXPECT_EQ(taken, (QStringList{"b", "c"}));
    EXPECT_FALSE(prefs().contains(QStringLiteral("app.notes.a")));
    // "c" has no local stamp, so any stamp is newer. Its 1 second is stored as 1000, in the
    // milliseconds notes count in.
    EXPECT_EQ(prefs().getInt(QStringLiteral("app.notes.c.__ts")), 1000);

    const AppStorage other(QStringLiteral("shell"));
    // For an app other than notes stamps are compared as they stand; turned into milliseconds, the
    // server's 50 would look newer.
    prefs().setInt(QStringLiteral("app.shell.k.__ts"), 50);
    appData[{"shell", "k"}] = {"same", 50};
    EXPECT_TRUE(await(other.syncPull()).isEmpty()) << "an equal stamp is not taken";
}

TEST_F(AppStorageTest, ClearAndBytesUsedShareThePrefixButNotTheFolders)
{
    const AppStorage reader(QStringLiteral("reader"));
    // The prefix "app.reader." also begins every key of reader.pdf, so reader's size and clearing
    // take those values in.
    const AppStorage pdf(QStringLiteral("reader.pdf"));
    EXPECT_EQ(await(reader.bytesUsed()), 0);
    EXPECT_TRUE(QDir(await(reader.filesDir())).exists());
    await(reader.writeString(QStringLiteral("k"), QStringLiteral("abc")));
    await(pdf.writeString(QStringLiteral("k"), QStringLiteral("de")));
    QFile file(await(pdf.filesDir()) + QStringLiteral("/book"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    // 3 bytes of "abc" and 2 of "de".
    EXPECT_EQ(await(reader.bytesUsed()), 5) << "its values and those of reader.pdf, not its files";
    // 2 bytes of "de" and the 5 in the file, which lies in the folder of reader.pdf itself.
    EXPECT_EQ(await(pdf.bytesUsed()), 7);

    await(reader.clear());
    EXPECT_FALSE(await(pdf.readString(QStringLiteral("k"))));
    EXPECT_TRUE(QFile::exists(file.fileName()));
}

}  // namespace
}  // namespace kestu
