/*
 * Checks how media files are saved to disk: cleaning of names, free names in Downloads, the save
 * dialog, the list of remembered copies, revealing a file and the tracker of running saves. The
 * fixture sets up a temporary folder with a Downloads folder and a source file holding "hello",
 * and installs a recording fake for the platform's file actions. Tests steer that fake through its
 * fields, such as the dialog's answer, and read back what it recorded. Most results are judged by
 * what is on disk afterwards, including files that must not be there.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/prefs.h"
#include "app/media/media_cache.h"
#include "app/media/media_saving.h"
#include "tests/support/await.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::await;

// Returns an empty array both for a file that cannot be opened and for an empty one, so callers
// compare with content that is not empty.
QByteArray savingRead(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, because QFile does not create them, and returns the path so that
// a call can initialise a variable. The file is closed on return. EXPECT_TRUE is used because
// ASSERT_TRUE works only in functions returning void.
QString savingWrite(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

TEST(SafeDownloadName, TableOfNames)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the part after the last slash or backslash counts, so "a/b\c:d?.txt" becomes "c:d?.txt"
    // and then "c_d_.txt". Trailing dots and outer spaces go, and control characters become
    // underscores. Device names reserved by Windows get a leading underscore in any case and with
    // any extension, but COM10 and "auxiliary" are not reserved. When nothing is left, the
    // fallback name is used.
    const Case cases[] = {
        {"a/b\\c:d?.txt", "c_d_.txt"},
        {"notes...", "notes"},
        {"con.txt", "_con.txt"},
        {"LPT1", "_LPT1"},
        {"   ", "Velk"},
        {"...", "Velk"},
        {"COM10", "COM10"},
        {"Aux", "_Aux"},
        {"auxiliary.txt", "auxiliary.txt"},
        {"x<y>z|\"q\"*.png", "x_y_z__q__.png"},
        {"tab\there\n.txt", "tab_here_.txt"},
        {"  padded name.pdf  ", "padded name.pdf"},
        {"dir/", "Velk"},
        {"../../etc/passwd", "passwd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeDownloadName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // The second argument replaces the default fallback name.
    EXPECT_EQ(safeDownloadName(QStringLiteral(""), QStringLiteral("ledger")), QStringLiteral("ledger"));
}

class SavingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ownership moves to the platform layer below, so actions is a borrowed pointer. Use it
        // only until TearDown installs nullptr.
        auto fake = std::make_unique<tests::RecordingFileActions>();
        actions = fake.get();
        downloads = folder.file(QStringLiteral("Downloads"));
        QDir().mkpath(downloads);
        actions->downloads = downloads;
        platform::setFileActions(std::move(fake));
        source = savingWrite(folder.file(QStringLiteral("cache/42_5")), "hello");
    }
    void TearDown() override { platform::setFileActions(nullptr); }

    tests::TempAppFolder folder;
    tests::RecordingFileActions* actions = nullptr;
    QString downloads;
    QString source;
};

TEST_F(SavingTest, FreeNamesNeverOverwriteNorWriteThroughLinks)
{
    struct Case {
        const char* name;
        int n;
        const char* expected;
    };
    // Number 1 leaves the name as it is. Higher numbers go before the last dot, which is why
    // "archive.tar.gz" becomes "archive.tar (3).gz". A dot at the start does not begin an
    // extension.
    const Case cases[] = {
        {"photo.jpg", 1, "photo.jpg"},
        {"photo.jpg", 2, "photo (2).jpg"},
        {".profile", 2, ".profile (2)"},
        {"archive.tar.gz", 3, "archive.tar (3).gz"},
        {"README", 4, "README (4)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberedName(QStringLiteral("/d"), QString::fromUtf8(c.name), c.n),
                  QStringLiteral("/d/") + QString::fromUtf8(c.expected));

    // The same wish three times must give three files, each with the full content.
    for (int i = 0; i < 3; ++i)
        await(saveToDownloads(source, QStringLiteral("photo.jpg")));
    for (const char* name : {"photo.jpg", "photo (2).jpg", "photo (3).jpg"})
        EXPECT_EQ(savingRead(downloads + u'/' + QString::fromUtf8(name)), QByteArray("hello")) << name;

    // A dangling link in the way is skipped, never written through.
    const QString victim = folder.file(QStringLiteral("victim"));
    // The link's target does not exist, so QFileInfo::exists reports false for doc.txt. A plain
    // existence check would take the name as free, and writing there would create victim.
    ASSERT_TRUE(QFile::link(victim, downloads + QStringLiteral("/doc.txt")));
    EXPECT_EQ(await(saveToDownloads(source, QStringLiteral("doc.txt"))), downloads + QStringLiteral("/doc (2).txt"));
    EXPECT_FALSE(QFileInfo::exists(victim));

    // A source that cannot be read leaves no file.
    EXPECT_THROW(await(saveToDownloads(folder.file(QStringLiteral("gone")), QStringLiteral("x.bin"))),
                 std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(downloads + QStringLiteral("/x.bin")));

    // An unset folder means that the platform has no Downloads folder.
    actions->downloads.reset();
    try {
        await(saveToDevice(source, QStringLiteral("y.bin")));
        FAIL() << "no Downloads folder";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no Downloads folder");
    }
}

TEST_F(SavingTest, SaveAsFollowsTheDialog)
{
    // Cancelled.
    SavedAs none = await(saveAs(nullptr, source, QStringLiteral("con.txt")));
    // The fake's default choice has no path, which counts as a cancelled dialog. The name offered
    // to the dialog has already been cleaned.
    EXPECT_FALSE(none.path);
    ASSERT_EQ(actions->suggestions.size(), 1u);
    EXPECT_EQ(actions->suggestions[0], downloads + QStringLiteral("/_con.txt"));

    // Chosen: an old file there is replaced whole.
    const QString target = savingWrite(folder.file(QStringLiteral("out/kept.txt")), "old content");
    // This choice stays set, so the failing copy below aims at the same target.
    actions->saveChoice.path = target;
    EXPECT_EQ(await(saveAs(nullptr, source, QStringLiteral("a.txt"))).path, target);
    EXPECT_EQ(savingRead(target), QByteArray("hello"));

    // A failing copy leaves the old file and no half file beside it.
    savingWrite(target, "old content");
    EXPECT_THROW(await(saveAs(nullptr, folder.file(QStringLiteral("missing")), QStringLiteral("a.txt"))),
                 std::runtime_error);
    EXPECT_EQ(savingRead(target), QByteArray("old content"));
    // The one entry is kept.txt. Hidden files are listed too, so that a temporary file starting
    // with a dot would be counted.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A dialog that fails saves to Downloads.
    actions->saveChoice = {std::nullopt, true};
    EXPECT_EQ(await(saveAs(nullptr, source, QStringLiteral("b.txt"))).path, downloads + QStringLiteral("/b.txt"));
}

TEST_F(SavingTest, RememberedPathsKeepTheNewest128AndDamageReadsEmpty)
{
    // All ids share one existing file, so the lookups below depend only on the list and not on
    // missing files.
    const QString saved = savingWrite(folder.file(QStringLiteral("saved/one")), "x");
    for (std::int64_t id = 1; id <= 128; ++id)
        rememberSavedFile(id, saved);
    rememberSavedFile(1, saved);  // moves to the newest place
    // The list was full with 1 to 128. Since 1 was just renewed, 2 is the oldest and gives way to
    // 129.
    rememberSavedFile(129, saved);
    EXPECT_TRUE(savedFile(1));
    EXPECT_FALSE(savedFile(2)) << "the oldest fell out";
    EXPECT_TRUE(savedFile(129));

    QFile::remove(saved);
    EXPECT_FALSE(savedFile(1)) << "a deleted copy is not offered";

    // In turn: no JSON at all, an array, an object whose value is not a string, and a bare string.
    // Each must read as empty and must not stop a new path from being stored.
    for (const char* damaged : {"not json", "[1,2]", "{\"5\": 7}", "\"text\""}) {
        prefs().setString(QStringLiteral("kestu.desktop.savedPaths"), QString::fromUtf8(damaged));
        EXPECT_FALSE(savedFile(5)) << damaged;
        const QString again = savingWrite(folder.file(QStringLiteral("saved/two")), "y");
        rememberSavedFile(5, again);
        EXPECT_EQ(savedFile(5), again) << damaged;
    }
}

TEST_F(SavingTest, RevealAndTracker)
{
    EXPECT_THROW(revealFile(folder.file(QStringLiteral("nope"))), std::runtime_error);
    revealFile(source);
    EXPECT_EQ(actions->revealed, std::vector<QString>{source});

    SaveTracker tracker;
    int changes = 0;
    QObject::connect(&tracker, &SaveTracker::changed, [&] { ++changes; });
    MediaProgress* first = tracker.begin(7);
    ASSERT_TRUE(first);
    // An id that is already being saved gives no second progress object, so a caller has to expect
    // null here.
    EXPECT_EQ(tracker.begin(7), nullptr);
    MediaProgress* second = tracker.begin(8);
    EXPECT_EQ(tracker.active(), (std::vector<MediaProgress*>{first, second}));
    first->setValue(0.5);
    EXPECT_EQ(tracker.progressFor(8), second);
    tracker.end(7);
    // Ending an id that was never begun is allowed and leaves the list as it is.
    tracker.end(99);
    EXPECT_EQ(tracker.active(), std::vector<MediaProgress*>{second});
    // A total over the whole sequence: begin three times, setValue once and end twice. Reading
    // active() and progressFor() is part of it too.
    EXPECT_EQ(changes, 5);
}

}  // namespace
}  // namespace kestu
