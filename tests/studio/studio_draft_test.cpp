// Drafts on disk: one write per changed state, one copy per source file,
// a queue that a failed job never holds up, writes cut short before the
// rename, and listings that skip links, stray files and unreadable drafts.
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/atomic_file.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

using Json = StudioDraft::Json;

// The job comes in by value, so the coroutine frame keeps its own handle while it waits. It turns
// a Future into a QCoro task, which is what await is given in finish.
QCoro::Task<bool> awaitDraftJob(Future<bool> job)
{
    co_return co_await job;
}

// Blocks until the job has ended and gives its result. A job that failed throws here, which the
// test with the write cut short relies on. A named Future passed in is copied, so the caller can
// still ask its own handle about the outcome.
bool finish(Future<bool> job)
{
    return await(awaitDraftJob(std::move(job)));
}

// Replaces whatever the file held. It returns void because ASSERT_TRUE needs that; a failed open
// marks the test as failed and leaves this helper, not the test.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The bytes are flushed when file goes out of scope, so a read that follows the call sees all
    // of them.
    file.write(text);
}

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails cleanly.
// A missing file and an empty one look the same here.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the copies a draft holds: a copied file sits in a media-* folder directly under the
// draft, so one source copied twice would show as 2.
int mediaFolders(const StudioDraft& draft)
{
    return int(QDir(draft.directory())
                   .entryList({QStringLiteral("media-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// The sources sit in a temporary folder of their own, outside the drafts, so a path under the
// draft's directory proves that a copy was made. GoogleTest builds the fixture anew for each test,
// so no draft or source carries over.
class StudioDraftTest : public ::testing::Test {
protected:
    QString source(const char* name, const QByteArray& bytes = "pixels")
    {
        const QString path = sources.path() + u'/' + QLatin1String(name);
        writeText(path, bytes);
        return path;
    }
    // Paths go in through StudioDraft::file, not as plain strings. Once saved, the same place in
    // the record holds the path of the draft's copy as a string.
    Json snapshot(const QString& text, const QStringList& files = {})
    {
        Json state = Json::object();
        state["mode"] = "post";
        state["postText"] = text.toStdString();
        // Made an array explicitly, so that without files the key holds an empty list and not
        // null.
        Json list = Json::array();
        for (const QString& file : files)
            list.push_back(StudioDraft::file(file));
        state["postFiles"] = list;
        return state;
    }

    TempAppFolder folder;
    QTemporaryDir sources;
};

// Writes are not counted. The record is swapped for a marked one, and whether the mark survives
// the next save tells if the file was written.
TEST_F(StudioDraftTest, AnUnchangedStateIsWrittenOnceAndTheFlagAloneWritesAgain)
{
    auto draft = StudioDraft::create(QStringLiteral("7"));
    const QString record = draft->directory() + QStringLiteral("/state.json");
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("hello")))));
    EXPECT_TRUE(draft->read().has_value());
    // Marked from outside: a second write of the same state would undo it.
    writeText(record, R"({"mode":"post","marker":true})");
    // A save that finds nothing to write still reports true.
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("hello")))));
    EXPECT_EQ(readText(record), QByteArray(R"({"mode":"post","marker":true})"));

    // Same snapshot, but the archived flag now differs, and that alone has to cause a write.
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("hello")), true)));
    const auto state = draft->read();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["archived"], true);
    // The marked record has no postText, so finding it shows that the whole state was written
    // again, not just the flag added to what was on disk.
    EXPECT_EQ((*state)["postText"], "hello");
    // The flag goes last, after every key of the snapshot.
    EXPECT_EQ(std::prev(state->end()).key(), "archived");
}

TEST_F(StudioDraftTest, EachSourceIsCopiedOnceAndOwnFilesNever)
{
    const QString photo = source("photo.jpg", "jpeg bytes");
    auto draft = StudioDraft::create(QStringLiteral("7"));
    // The same path twice in one snapshot must share one copy.
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("a"), {photo, photo}))));
    EXPECT_EQ(mediaFolders(*draft), 1);
    // The text changes from a to b so that this save really writes. The count staying at 1 then
    // shows that the earlier copy was used again, not that the save was skipped.
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("b"), {photo}))));
    EXPECT_EQ(mediaFolders(*draft), 1);

    const auto state = draft->read();
    ASSERT_TRUE(state);
    // The file keeps its own name inside the media folder, so the name and its extension survive
    // the copy.
    const QString copy = QString::fromStdString((*state)["postFiles"][0].get<std::string>());
    EXPECT_TRUE(copy.startsWith(draft->directory() + QStringLiteral("/media-")));
    EXPECT_TRUE(copy.endsWith(QStringLiteral("/photo.jpg")));
    EXPECT_EQ(readText(copy), QByteArray("jpeg bytes"));

    // A restored draft (a fresh object on the folder) saving its own copies.
    auto reopened = StudioDraft::at(draft->directory());
    // The new object did not make the copy, so it cannot know it from an earlier save. It has to
    // see that the path already lies in its own folder; otherwise the count would become 2.
    EXPECT_TRUE(finish(reopened->save(snapshot(QStringLiteral("c"), {copy}))));
    EXPECT_EQ(mediaFolders(*reopened), 1);
}

// The GIF tab's GIF and the camera's takes live in folders swept after a
// day: the draft keeps its own copies, so the work still renders after it.
TEST_F(StudioDraftTest, TheStorysGifAndTheMontagesClipsAndSoundAreCopiedIntoTheDraft)
{
    const QString gif = source("sticker.gif", "gif bytes");
    const QString take = source("take.mp4", "take bytes");
    const QString song = source("song.m4a", "song bytes");
    StudioState state;
    // The mode is rec while the story is filled in as well, so files of a mode that is not showing
    // must be copied too.
    state.mode = StudioMode::rec;
    state.story = source("photo.jpg");
    state.storyEdits = {{"text", "hi"}, {"gif", gif.toStdString()}};
    // The clip's path is nested, at clips[0].file, next to a plain number, so the search for files
    // has to go into arrays and objects.
    state.montage = {{"clips", Json::array({Json{{"file", take.toStdString()}, {"duration", 4000}}})},
                     {"sound", song.toStdString()}};
    auto draft = StudioDraft::create(QStringLiteral("7"));
    // ASSERT and not EXPECT, since the sources are deleted next and nothing after that makes sense
    // without the copies.
    ASSERT_TRUE(finish(draft->save(*studioSnapshot(state))));
    // With the originals gone, the bytes read below can only come from the draft.
    for (const QString& path : {gif, take, song})
        QFile::remove(path);

    const auto written = draft->read();
    ASSERT_TRUE(written);
    StudioState back;
    restoreStudioState(*written, back);
    const QString gifCopy = QString::fromStdString(back.storyEdits["gif"].get<std::string>());
    const QString takeCopy = QString::fromStdString(back.montage["clips"][0]["file"].get<std::string>());
    const QString songCopy = QString::fromStdString(back.montage["sound"].get<std::string>());
    for (const QString& copy : {gifCopy, takeCopy, songCopy})
        EXPECT_TRUE(copy.startsWith(draft->directory() + QStringLiteral("/media-"))) << copy.toStdString();
    EXPECT_EQ(readText(gifCopy), QByteArray("gif bytes"));
    EXPECT_EQ(readText(takeCopy), QByteArray("take bytes"));
    EXPECT_EQ(readText(songCopy), QByteArray("song bytes"));

    // Read back before any write, a snapshot gives plain paths too.
    StudioState unwritten;
    // This round trip never touches the disk: the snapshot's file entries must come back as the
    // same paths that went in.
    restoreStudioState(*studioSnapshot(back), unwritten);
    EXPECT_EQ(QString::fromStdString(unwritten.storyEdits["gif"].get<std::string>()), gifCopy);
    EXPECT_EQ(QString::fromStdString(unwritten.montage["sound"].get<std::string>()), songCopy);
}

// The publication's client id lives in the draft: archived and opened again
// with its files now the draft's own, the work is still the same publication.
TEST_F(StudioDraftTest, ThePublicationIdStaysThroughCopiesAndTheArchive)
{
    StudioState state;
    state.mode = StudioMode::post;
    state.postFiles = {source("photo.jpg")};
    state.publicationId = QStringLiteral("pub-1");
    auto draft = StudioDraft::create(QStringLiteral("7"));
    ASSERT_TRUE(finish(draft->save(*studioSnapshot(state))));
    // Archiving comes after the save, so the id has to outlast both the copying of the photo and
    // the setting of the flag.
    ASSERT_TRUE(finish(draft->archive()));
    StudioState back;
    restoreStudioState(*draft->read(), back);
    EXPECT_EQ(back.publicationId, QStringLiteral("pub-1"));
    // The paths differ while the id is equal, so the id cannot depend on where the files lie.
    EXPECT_NE(back.postFiles, state.postFiles) << "the photo is the draft's copy now";

    // A record without the key must still restore, with no id at all, not an empty or invented
    // one.
    Json older = *draft->read();
    older.erase("publicationId");
    StudioState fromOlder;
    restoreStudioState(older, fromOlder);
    EXPECT_FALSE(fromOlder.publicationId);
}

TEST_F(StudioDraftTest, AFailedJobNeverHoldsUpTheQueue)
{
    auto draft = StudioDraft::create(QStringLiteral("7"));
    // Never created, so the copy inside the first job has to fail.
    const QString gone = sources.path() + QStringLiteral("/gone.mp4");
    // All three jobs are queued before any is waited for, so the later two stand behind the one
    // that fails.
    auto failing = draft->save(snapshot(QStringLiteral("a"), {gone}));
    auto next = draft->save(snapshot(QStringLiteral("b")));
    auto archived = draft->archive();
    // Waiting for the second job is enough: jobs run in order, so the first must have ended by
    // then, as the next check confirms.
    EXPECT_TRUE(finish(next));
    EXPECT_TRUE(failing.isDone());
    // failureOf gives an empty text for a job that did not fail.
    EXPECT_NE(failureOf(failing), "");
    EXPECT_TRUE(finish(archived));
    const auto state = draft->read();
    ASSERT_TRUE(state);
    // The text comes from the second job and the flag from the third, so archiving builds on the
    // last state that was saved.
    EXPECT_EQ((*state)["postText"], "b");
    EXPECT_EQ((*state)["archived"], true);
    // Nothing was remembered of the failed copy.
    EXPECT_EQ(mediaFolders(*draft), 0);
}

TEST_F(StudioDraftTest, AWriteCutShortLeavesTheOldStateAndIsDoneAgain)
{
    auto draft = StudioDraft::create(QStringLiteral("7"));
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("old")))));
    // The switch is shared by later writes, so it has to be turned off again before the retry
    // below.
    setAtomicWritesInterruptedForTests(true);
    auto cut = draft->save(snapshot(QStringLiteral("new")));
    // The job is waited for while the switch is still on. Turned off earlier, the write might go
    // through whole.
    EXPECT_THROW(finish(cut), std::runtime_error);
    setAtomicWritesInterruptedForTests(false);
    EXPECT_EQ((*draft->read())["postText"], "old");
    // The very snapshot that failed. Had the cut write been remembered as done, this save would
    // count as unchanged and the old text would stay.
    EXPECT_TRUE(finish(draft->save(snapshot(QStringLiteral("new")))));
    EXPECT_EQ((*draft->read())["postText"], "new");
    EXPECT_FALSE(QFile::exists(draft->directory() + QStringLiteral("/state.json.tmp")));

    EXPECT_TRUE(finish(draft->remove()));
    EXPECT_FALSE(QDir(draft->directory()).exists());
}

TEST_F(StudioDraftTest, ListingKeepsOnlyReadableDraftFolders)
{
    const QString root = StudioDraft::root(QStringLiteral("7"));
    auto plain = StudioDraft::create(QStringLiteral("7"));
    auto archived = StudioDraft::create(QStringLiteral("7"));
    auto flagless = StudioDraft::create(QStringLiteral("7"));
    EXPECT_TRUE(finish(plain->save(snapshot(QStringLiteral("plain")), false)));
    EXPECT_TRUE(finish(archived->save(snapshot(QStringLiteral("archived")), true)));
    // Written by hand without an archived key: such a draft counts as not archived, so the lists
    // for no filter and for false both hold it.
    writeText(flagless->directory() + QStringLiteral("/state.json"), R"({"mode":"story"})");

    // A folder whose name looks like a draft's but whose record must keep it out of the list.
    struct Broken {
        const char* name;
        QByteArray text;
    };
    // Valid JSON that is not an object, JSON cut off in the middle, an array nested 200 deep with
    // all its brackets closed, and a file with nothing in it.
    const Broken broken[] = {
        {"publication-array", "[1,2]"},
        {"publication-cut", R"({"mode":"po)"},
        {"publication-deep", QByteArray(200, '[') + QByteArray(200, ']')},
        {"publication-empty", ""},
    };
    for (const Broken& b : broken) {
        QDir(root).mkpath(QLatin1String(b.name));
        writeText(root + u'/' + QLatin1String(b.name) + QStringLiteral("/state.json"), b.text);
    }
    // A folder with no record inside, then a record with no folder of its own.
    QDir(root).mkpath(QStringLiteral("publication-missing"));
    writeText(root + QStringLiteral("/stray.json"), R"({"mode":"post"})");
    // The link leads to a good draft. If it were followed, that draft would be listed a second
    // time under another path.
    ASSERT_TRUE(QFile::link(plain->directory(), root + QStringLiteral("/publication-link")));

    // Sorted by path, because this test asks which drafts are listed; their order has a test of
    // its own.
    const auto directoriesOf = [](const std::vector<std::shared_ptr<StudioDraft>>& drafts) {
        QStringList names;
        for (const auto& draft : drafts)
            names << draft->directory();
        names.sort();
        return names;
    };
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    // Without a flag both kinds are listed; false and true pick one kind each.
    EXPECT_EQ(directoriesOf(await(StudioDraft::list(QStringLiteral("7")))),
              sorted({plain->directory(), archived->directory(), flagless->directory()}));
    EXPECT_EQ(directoriesOf(await(StudioDraft::list(QStringLiteral("7"), false))),
              sorted({plain->directory(), flagless->directory()}));
    EXPECT_EQ(directoriesOf(await(StudioDraft::list(QStringLiteral("7"), true))), QStringList{archived->directory()});
    EXPECT_TRUE(await(StudioDraft::list(QStringLiteral("8"))).empty());
    // Unreadable drafts are left alone on disk.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/publication-cut/state.json")));
}

TEST_F(StudioDraftTest, ListingGivesTheNewestFirst)
{
    std::vector<std::shared_ptr<StudioDraft>> made;
    // The times are base + 0, + 300 and + 200 seconds for drafts 0, 1 and 2. Newest first is
    // therefore 1, 2, 0, which is neither the order of creation nor its reverse.
    for (int i = 0; i < 3; ++i) {
        made.push_back(StudioDraft::create(QStringLiteral("7")));
        EXPECT_TRUE(finish(made.back()->save(snapshot(QString::number(i)))));
        QFile record(made.back()->directory() + QStringLiteral("/state.json"));
        // ReadWrite keeps the contents. Opened for writing alone, the record would be emptied and
        // the draft would drop out of the list.
        ASSERT_TRUE(record.open(QIODevice::ReadWrite));
        // Oldest first on disk, whatever order the folders sort in.
        record.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + (i == 1 ? 300 : i * 100)),
                           QFileDevice::FileModificationTime);
    }
    const auto listed = await(StudioDraft::list(QStringLiteral("7")));
    // ASSERT, since the lines below index three entries.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->directory(), made[1]->directory());
    EXPECT_EQ(listed[1]->directory(), made[2]->directory());
    EXPECT_EQ(listed[2]->directory(), made[0]->directory());
}

}  // namespace
}  // namespace kestu::tests
