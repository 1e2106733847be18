/*
 * Checks the preference store against its JSON file: what survives a restart, what counts as
 * absent, and what happens to damaged or half-written files. Each test makes its own
 * TempAppFolder, and prefs() then works on the store in that folder. Setters change memory at
 * once, and the file follows on flush(), at the next turn of the event loop, or when the store
 * closes. To see what is really on disk, the tests restart the folder or open a second Prefs on
 * it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include "app/core/atomic_file.h"
#include "app/core/prefs.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::TempAppFolder;

// The file is closed when it goes out of scope, so the text is on disk on return. A failed ASSERT
// leaves only this helper; the calling test goes on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// An unreadable file gives empty bytes, which can't pass for any of the damaged texts compared
// below, as none of those is empty.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Prefs, KeepsEveryTypeAcrossARestartInAPrivateFile)
{
    TempAppFolder folder;
    prefs().setString("kestu.a.text", QString::fromUtf8("Grüße \"quoted\""));
    // This is -(2^53 + 1), which a double can't hold. Passing it through one would give ...992, so
    // the check after the restart proves that integers keep all their digits.
    prefs().setInt("kestu.a.int", -9007199254740993LL);
    prefs().setDouble("kestu.a.real", 0.1);
    // A whole number stored as a real must not come back as an integer, so the file has to keep
    // the two apart.
    prefs().setDouble("kestu.a.whole", 2.0);
    prefs().setBool("kestu.a.flag", false);
    prefs().setStringList("kestu.a.list", {"x", "", "z"});
    // An empty list is a stored value. It must read back as a list with no entries, not as absent.
    prefs().setStringList("kestu.a.empty", {});
    ASSERT_TRUE(prefs().flush());
    EXPECT_EQ(tests::fileMode(prefs().filePath()), 0600);

    folder.restart();
    EXPECT_EQ(prefs().getString("kestu.a.text"), QString::fromUtf8("Grüße \"quoted\""));
    EXPECT_EQ(prefs().getInt("kestu.a.int"), -9007199254740993LL);
    EXPECT_EQ(prefs().getDouble("kestu.a.real"), 0.1);
    EXPECT_EQ(prefs().getDouble("kestu.a.whole"), 2.0);
    EXPECT_EQ(prefs().getInt("kestu.a.whole"), std::nullopt) << "a real stays a real";
    EXPECT_EQ(prefs().getBool("kestu.a.flag"), false);
    EXPECT_EQ(prefs().getStringList("kestu.a.list"), QStringList({"x", "", "z"}));
    EXPECT_EQ(prefs().getStringList("kestu.a.empty"), QStringList());
    // The argument is a prefix: of the keys set above, only "kestu.a.whole" begins with it.
    EXPECT_EQ(prefs().keys("kestu.a.w"), QStringList({"kestu.a.whole"}));
}

TEST(Prefs, AValueOfAnotherTypeReadsAsAbsent)
{
    TempAppFolder folder;
    // Written before the test first calls prefs(), so that the store loads this text.
    writeText(folder.file("prefs.json"), R"({
        "s": "7", "i": 7, "d": 7.5, "b": true, "l": ["a", "b"],
        "mixed": ["a", 1], "object": {"x": 1}, "null": null, "huge": 18446744073709551615
    })");

    struct Case {
        const char* key;
        bool string, integer, real, boolean, list;
    };
    // One wrong entry makes the whole list in "mixed" absent. "huge" is 2^64 - 1, beyond a signed
    // 64-bit integer, and isn't offered as a rounded real either.
    const Case cases[] = {
        {"s", true, false, false, false, false},
        {"i", false, true, true, false, false},  // an integer also reads as a real
        {"d", false, false, true, false, false},
        {"b", false, false, false, true, false},
        {"l", false, false, false, false, true},
        {"mixed", false, false, false, false, false},
        {"object", false, false, false, false, false},
        {"null", false, false, false, false, false},
        {"huge", false, false, false, false, false},
        {"missing", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(prefs().getString(c.key).has_value(), c.string);
        EXPECT_EQ(prefs().getInt(c.key).has_value(), c.integer);
        EXPECT_EQ(prefs().getDouble(c.key).has_value(), c.real);
        EXPECT_EQ(prefs().getBool(c.key).has_value(), c.boolean);
        EXPECT_EQ(prefs().getStringList(c.key).has_value(), c.list);
    }
    EXPECT_EQ(prefs().getDouble("i"), 7.0);
}

TEST(Prefs, ADamagedFileIsMovedAsideAndTheStoreStartsEmpty)
{
    // Three kinds of damage: JSON cut off in the middle, valid JSON whose top level is not an
    // object, and bytes that are not UTF-8. Each gets a new folder, so exactly one file set aside
    // is expected.
    for (const QByteArray& damaged : {QByteArray("{\"kestu.a\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(damaged.toStdString());
        TempAppFolder folder;
        writeText(folder.file("prefs.json"), damaged);

        EXPECT_TRUE(prefs().keys().isEmpty());
        const QStringList aside = QDir(folder.path()).entryList({"prefs.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readText(folder.file(aside.first())), damaged) << "the damaged file is kept for a look";

        prefs().setBool("kestu.a.b", true);
        EXPECT_TRUE(prefs().flush());
        folder.restart();
        EXPECT_EQ(prefs().getBool("kestu.a.b"), true);
    }
}

TEST(Prefs, ACrashBetweenWriteAndRenameLeavesTheOldFileReadable)
{
    TempAppFolder folder;
    prefs().setString("kestu.a.value", "old");
    // Puts "old" on disk first, so there is an earlier file for the interrupted write to leave
    // intact.
    ASSERT_TRUE(prefs().flush());

    prefs().setString("kestu.a.value", "new");
    setAtomicWritesInterruptedForTests(true);
    EXPECT_FALSE(prefs().flush());
    // Has to be switched off again before the last flush() of this test, which must succeed.
    setAtomicWritesInterruptedForTests(false);
    ASSERT_TRUE(QFile::exists(folder.file("prefs.json.tmp"))) << "the new file was written but not renamed";

    // Drop the store without letting it write again, as a crash would.
    Prefs* crashed = new Prefs(folder.path());
    // A second store on the same folder sees what a new start would see, while prefs() still holds
    // "new" in memory. It changes nothing itself, so deleting it has nothing to write over the
    // file.
    EXPECT_EQ(crashed->getString("kestu.a.value"), "old");
    EXPECT_FALSE(QFile::exists(folder.file("prefs.json.tmp"))) << "the unfinished write is cleared";
    delete crashed;

    // The store that failed keeps its change pending and writes it next time.
    EXPECT_TRUE(prefs().flush());
    folder.restart();
    EXPECT_EQ(prefs().getString("kestu.a.value"), "new");
}

TEST(Prefs, ChangesReachTheDiskTogetherAtTheNextTurnOfTheEventLoop)
{
    TempAppFolder folder;
    prefs().setInt("kestu.a.one", 1);
    prefs().setInt("kestu.a.two", 2);
    prefs().remove("kestu.a.two");
    EXPECT_EQ(prefs().getInt("kestu.a.one"), 1) << "readers see a change at once";
    EXPECT_FALSE(QFile::exists(folder.file("prefs.json")));

    QCoreApplication::processEvents();
    // Reads through a store of its own, because prefs() would answer from memory and prove nothing
    // about the file.
    Prefs reader(folder.path());
    EXPECT_EQ(reader.getInt("kestu.a.one"), 1);
    EXPECT_FALSE(reader.contains("kestu.a.two"));
}

TEST(Prefs, PendingChangesAreWrittenWhenTheStoreCloses)
{
    TempAppFolder folder;
    prefs().setBool("kestu.a.b", true);
    // Neither flush() nor the event loop has run here, so closing the old store is the only chance
    // for the value to be written.
    folder.restart();
    EXPECT_EQ(prefs().getBool("kestu.a.b"), true);
}

TEST(Prefs, ANumberThatIsNotFiniteIsNotStored)
{
    TempAppFolder folder;
    prefs().setDouble("kestu.a.x", 0.5);
    // A refused number leaves the earlier value in place; it doesn't remove the key. JSON has no
    // way to write NaN or infinity.
    prefs().setDouble("kestu.a.x", std::nan(""));
    prefs().setDouble("kestu.a.y", INFINITY);
    EXPECT_EQ(prefs().getDouble("kestu.a.x"), 0.5);
    EXPECT_FALSE(prefs().contains("kestu.a.y"));
}

}  // namespace
}  // namespace kestu
