/*
 * Checks how unsent messages are kept on disk: one JSON list per user in the preferences, plus a
 * folder with copies of attachments. Tests put entries in through Outbox::record, or write raw
 * JSON under Outbox::keyFor to play what an earlier run left, and read them back with
 * Outbox::load. Loading is more than reading: it sorts, skips broken entries, drops expired ones
 * and deletes their copies. Where the exact stored form matters, a test looks at the text in the
 * preferences instead.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include "app/chat/outbox.h"
#include "app/core/atomic_file.h"
#include "app/core/prefs.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kUser = 7;
// A double cannot hold this id or the one below it, since doubles of this size lie 256 apart. A
// parser that went through a double would therefore bring back another number.
constexpr std::uint64_t kBigId = 1'734'567'890'123'456'789ull;  // above 2^53

// Without createdAt the entry keeps the time set by entryFor. A given 0 is not the same as none:
// it is stored as 0, which never expires.
OutboxEntry textEntry(std::uint64_t clientId, std::optional<std::int64_t> createdAt = {})
{
    OutboxEntry entry = Outbox::entryFor(42, clientId, std::nullopt, false, QStringLiteral("hi"));
    if (createdAt)
        entry.createdAt = *createdAt;
    return entry;
}

// Each test gets a new fixture and with it a new folder, so entries and copies from one test do
// not reach the next.
class OutboxTest : public ::testing::Test {
protected:
    // The raw JSON text, or an empty string when the user has no key.
    QString stored(std::uint64_t user = kUser) { return prefs().getString(Outbox::keyFor(user)).value_or(QString()); }

    // Writes the copy and waits for it. The copy is named after clientId, so use the id of the
    // entry that will own it; two files with the same id and extension would share one path.
    QString heldFile(std::uint64_t clientId, const QByteArray& bytes = "data")
    {
        auto path = tests::await(Outbox::holdBytes(clientId, bytes, QStringLiteral("p.jpg")));
        EXPECT_TRUE(path.has_value());
        return path.value_or(QString());
    }

    // Keeps the order of the entries, so a comparison checks the sorting too.
    std::vector<std::uint64_t> idsOf(const std::vector<OutboxEntry>& entries)
    {
        std::vector<std::uint64_t> ids;
        for (const auto& e : entries)
            ids.push_back(e.clientId);
        return ids;
    }

    tests::TempAppFolder folder;
};

TEST_F(OutboxTest, TextEntriesHaveSevenKeysAndLargeIdsRoundTripExactly)
{
    OutboxEntry entry = Outbox::entryFor(kBigId - 1, kBigId, 99, true, QStringLiteral("Grüße \"quoted\"\n"));
    entry.createdAt = 0;  // never expires
    ASSERT_TRUE(Outbox::record(kUser, entry));

    const QString text = stored();
    // Compares the whole text: a text entry has no attachment keys, the umlaut stays as UTF-8, and
    // only the quotes and the line break are escaped.
    EXPECT_EQ(text.toStdString(),
              "[{\"chatId\":1734567890123456788,\"clientId\":1734567890123456789,\"text\":\"Grüße "
              "\\\"quoted\\\"\\n\",\"replyTo\":99,\"silent\":true,\"whenOnline\":false,\"createdAt\":0}]");
    const auto loaded = Outbox::load(kUser);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], entry);
}

TEST_F(OutboxTest, AnUploadedAttachmentWithoutAFileHasAllSixteenKeys)
{
    OutboxEntry entry = textEntry(kBigId);
    // An attachment id alone is enough to bring out the nine attachment keys, even though no file
    // is set.
    entry.attachmentId = kBigId + 5;
    entry.mime = QStringLiteral("image/png");
    entry.groupId = QStringLiteral("album:2:0:x");
    ASSERT_TRUE(Outbox::record(kUser, entry));

    // ordered_json keeps keys in stored order, so the list below checks the order as well as the
    // names.
    const Json list = Json::parse(stored().toStdString());
    std::vector<std::string> keys;
    for (const auto& item : list[0].items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"chatId", "clientId", "text", "replyTo", "silent", "whenOnline",
                                              "createdAt", "file", "ownsFile", "mime", "filename", "durationSeconds",
                                              "attachmentId", "groupId", "skipEncode", "suppressNoise"}));
    EXPECT_EQ(Outbox::load(kUser).at(0), entry);
}

TEST_F(OutboxTest, RecordingAnExistingClientIdReplacesItAndMovesItToTheEnd)
{
    Outbox::record(kUser, textEntry(1));
    Outbox::record(kUser, textEntry(2));
    OutboxEntry again = textEntry(1);
    again.text = QStringLiteral("edited");
    Outbox::record(kUser, again);

    // Read from the raw list because load sorts by time and could hide the stored order. The list
    // goes from 1, 2 to 2, 1.
    const auto list = Json::parse(stored().toStdString());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["clientId"], 2);
    EXPECT_EQ(list[1]["clientId"], 1);
    EXPECT_EQ(list[1]["text"], "edited");
}

TEST_F(OutboxTest, TheTwoHundredAndFirstEntryPushesOutTheOldestWithItsCopy)
{
    const QString firstCopy = heldFile(1);
    OutboxEntry first = textEntry(1);
    first.file = firstCopy;
    first.ownsFile = true;
    Outbox::record(kUser, first);
    // These are 200 more entries, 201 with the first. Recording id 201 goes one over the limit of
    // 200, so id 1 has to leave.
    for (std::uint64_t id = 2; id <= 201; ++id)
        Outbox::record(kUser, textEntry(id));

    const auto loaded = Outbox::load(kUser);
    ASSERT_EQ(loaded.size(), 200u);
    EXPECT_EQ(loaded.front().clientId, 2u);
    EXPECT_EQ(loaded.back().clientId, 201u);
    EXPECT_FALSE(QFile::exists(firstCopy));
}

TEST_F(OutboxTest, EntriesExpireAfterSevenDaysWithTheirCopies)
{
    const std::int64_t now = 2'000'000'000;
    const QString oldCopy = heldFile(2);
    // Seven days are 604'800 seconds. An age of 604'799 is kept and an age of exactly 604'800 is
    // dropped.
    OutboxEntry justAlive = textEntry(1, now - 604'799);
    OutboxEntry expired = textEntry(2, now - 604'800);
    expired.file = oldCopy;
    expired.ownsFile = true;
    // Counted from 0 this entry would be far too old, so 0 has to be exempt from the age check.
    OutboxEntry timeless = textEntry(3, 0);
    // Stored as an earlier run left them (a write now would already drop by today's time).
    Json list = Json::array();
    for (const auto& e : {justAlive, expired, timeless})
        list.push_back(e.toJson());
    prefs().setString(Outbox::keyFor(kUser), QString::fromStdString(list.dump()));

    // Oldest first: the timeless entry sorts before the others.
    EXPECT_EQ(idsOf(Outbox::load(kUser, now)), (std::vector<std::uint64_t>{3, 1}));
    // Loading itself deletes the copy of an expired entry; no separate cleanup is called.
    EXPECT_FALSE(QFile::exists(oldCopy));
}

TEST_F(OutboxTest, BrokenStoredValuesLoadAsEmptyOrSkipTheBadEntry)
{
    const QString key = Outbox::keyFor(kUser);
    prefs().setString(key, QStringLiteral("not json ["));
    EXPECT_TRUE(Outbox::load(kUser).empty());
    // Valid JSON, but an object where a list is expected.
    prefs().setString(key, QStringLiteral("{\"chatId\":1}"));
    EXPECT_TRUE(Outbox::load(kUser).empty());

    // Wrong types, a missing or negative chatId and an element that is no object each cost only
    // that entry. Entry 4 survives: fractions are cut off (5.9 gives 5, 12.5 gives 12) and a null
    // text becomes empty.
    prefs().setString(key, QStringLiteral("[{\"chatId\":\"5\",\"clientId\":1},"
                                          "{\"chatId\":5,\"clientId\":2,\"silent\":1},"
                                          "{\"clientId\":3},"
                                          "7,"
                                          "{\"chatId\":5.9,\"clientId\":4,\"text\":null,\"createdAt\":12.5},"
                                          "{\"chatId\":-5,\"clientId\":6}]"));
    // The time 20 makes entry 4 eight seconds old; by today's clock it would have expired.
    const auto loaded = Outbox::load(kUser, 20);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].clientId, 4u);
    EXPECT_EQ(loaded[0].chatId, 5u);
    EXPECT_EQ(loaded[0].createdAt, 12);
    EXPECT_EQ(loaded[0].text, QString());

    // The next change stores over what could not be read.
    prefs().setString(key, QStringLiteral("garbage"));
    ASSERT_TRUE(Outbox::record(kUser, textEntry(9)));
    EXPECT_EQ(idsOf(Outbox::load(kUser)), std::vector<std::uint64_t>{9});
}

TEST_F(OutboxTest, ClearNoteUploadedAndClearAllKeepUsersApart)
{
    const QString copy = heldFile(1);
    QFile userFile(folder.file(QStringLiteral("mine.mp4")));
    ASSERT_TRUE(userFile.open(QIODevice::WriteOnly));
    userFile.close();

    OutboxEntry owned = textEntry(1);
    owned.file = copy;
    owned.ownsFile = true;
    // ownsFile stays false here, which is what protects the user's file from deletion below.
    OutboxEntry referred = textEntry(2);
    referred.file = userFile.fileName();
    Outbox::record(kUser, owned);
    Outbox::record(kUser, referred);
    Outbox::record(kUser + 1, textEntry(3));

    ASSERT_TRUE(Outbox::noteUploaded(kUser, 2, kBigId));
    EXPECT_EQ(Outbox::load(kUser).at(1).attachmentId, kBigId);
    // An unknown client id counts as success and adds no entry.
    ASSERT_TRUE(Outbox::noteUploaded(kUser, 404, 1));
    EXPECT_EQ(Outbox::load(kUser).size(), 2u);

    ASSERT_TRUE(Outbox::clear(kUser, 1));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(idsOf(Outbox::load(kUser)), std::vector<std::uint64_t>{2});

    ASSERT_TRUE(Outbox::clearAll(kUser));
    // The key itself is gone, not just emptied.
    EXPECT_FALSE(prefs().contains(Outbox::keyFor(kUser)));
    EXPECT_TRUE(QFile::exists(userFile.fileName())) << "a file of the user's is only referred to";
    EXPECT_EQ(idsOf(Outbox::load(kUser + 1)), std::vector<std::uint64_t>{3});
}

TEST_F(OutboxTest, AnOwnedPathOutsideTheFolderIsNeverDeleted)
{
    // This file is inside the app folder but not in Outbox::folder(). The ownsFile flag alone must
    // not be enough to delete it.
    QFile outside(folder.file(QStringLiteral("prefs-neighbour.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    OutboxEntry entry = textEntry(1);
    entry.file = outside.fileName();
    entry.ownsFile = true;
    Outbox::record(kUser, entry);
    Outbox::clear(kUser, 1);
    EXPECT_TRUE(QFile::exists(outside.fileName()));
}

TEST_F(OutboxTest, HeldCopiesAreNamedByClientIdAndAPlainExtensionOnly)
{
    // The extension is what follows the last dot. It is kept if it has one to eight plain letters
    // or digits and a name stands before the dot; otherwise it is dropped whole, not shortened.
    // Eight letters pass, nine do not.
    const struct {
        const char* filename;
        const char* name;
    } cases[] = {
        {"photo.jpg", "5.jpg"},
        {"a.b.mp4", "5.mp4"},
        {"clip.final.mov", "5.mov"},
        {"notes", "5"},
        {".hidden", "5"},
        {"trailing.", "5"},
        {"x.abcdefgh", "5.abcdefgh"},
        {"x.abcdefghi", "5"},
        {"x.j/../../etc", "5"},
        {"x./../../pw", "5"},
        {"x.jp g", "5"},
        {"x.jpé", "5"},
        {"x.tar.gz", "5.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outbox::heldName(5, QString::fromUtf8(c.filename)), QString::fromUtf8(c.name)) << c.filename;

    // The folders in the given name must not reach the path, or a copy could land outside the
    // outbox folder.
    const auto path = tests::await(Outbox::holdBytes(kBigId, "bytes", QStringLiteral("../../clip.final.mov")));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QDir(Outbox::folder()).filePath(QStringLiteral("1734567890123456789.mov")));
    QFile held(*path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_EQ(held.readAll(), QByteArray("bytes"));
}

TEST_F(OutboxTest, AKillBetweenWriteAndRenameKeepsTheLastGoodOutbox)
{
    ASSERT_TRUE(Outbox::record(kUser, textEntry(1)));
    setAtomicWritesInterruptedForTests(true);
    // The result has to report the failure, so that a caller does not take entry 2 as held.
    EXPECT_FALSE(Outbox::record(kUser, textEntry(2)));
    // Writes stay interrupted during the restart, so a write made by the restart would be cut
    // short too.
    folder.restart();  // the process ends with the write cut short
    setAtomicWritesInterruptedForTests(false);

    EXPECT_EQ(idsOf(Outbox::load(kUser)), std::vector<std::uint64_t>{1});
    // Whatever the broken write left behind must not block the next one.
    ASSERT_TRUE(Outbox::record(kUser, textEntry(3)));
    folder.restart();
    EXPECT_EQ(idsOf(Outbox::load(kUser)), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(OutboxTest, EveryChangeIsOnDiskWhenTheCallReturns)
{
    ASSERT_TRUE(Outbox::record(kUser, textEntry(1)));
    // A second store reading the same file, as a new process would.
    Prefs reader(folder.path());
    // Asked through the second store because prefs() could answer from memory and hide a late
    // write.
    const auto text = reader.getString(Outbox::keyFor(kUser));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->indexOf(QStringLiteral("\"clientId\":1")), -1);
}

}  // namespace
}  // namespace kestu
