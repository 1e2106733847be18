// The shelf and its document store against the fake server: what a load
// makes of stored entries, the operations, sync in both directions, and the
// store's client with its limits, headers and downloads that never leave a
// partial file.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include "app/storage/app_storage.h"
#include "app/apps/reader/documents.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/position_saver.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

// The body is empty unless given, which suits the refusals. Tests that need a held, cut short or
// redirecting reply change the returned object further.
HttpResponse shelfReply(int status, QByteArray body = {})
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Lowercase hex, the form used in the x-sha256 header and in the names of fetched files.
QString shaOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray bytesOf(const google::protobuf::MessageLite& message)
{
    return QByteArray::fromStdString(message.SerializeAsString());
}

// A document as the store would list it. Format, length and time of addition are fixed; the tests
// vary what sync decides by. An openedAt of 0 stands for a book that was never opened.
Document documentOf(std::uint64_t id, const char* title, const char* filename, std::uint64_t openedAt,
                    std::uint64_t offset, const QString& sha = {})
{
    Document document;
    document.set_id(id);
    document.set_title(title);
    document.set_filename(filename);
    document.set_format("txt");
    document.set_char_offset(offset);
    document.set_total_chars(1000);
    document.set_added_at(1'700'000'000);
    document.set_opened_at(openedAt);
    document.set_sha256(sha.toStdString());
    return document;
}

// Runs the shelf against a fake server and a clock that moves only when a test advances it. Stored
// entries can be written and read past the Library, so that the stored form itself is tested.
class ShelfTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below use the folder and the server it prepares.
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        docs = folder.file(QStringLiteral("docs"));
        // Must match the folder the Library resolves paths against, since the tests compare whole
        // paths with it.
        books = docs + QStringLiteral("/apps/reader/files/books");
        QDir().mkpath(books);
    }

    // Writes the text as it is, so that broken JSON can be stored too. The key must be the one
    // Library::load reads for the user signed in by SetUp.
    void storeShelf(const std::string& json)
    {
        prefs().setString(QStringLiteral("app.reader.library.101"), QString::fromStdString(json));
    }
    // A shelf that was never stored reads as an empty array.
    nlohmann::json storedShelf()
    {
        return nlohmann::json::parse(prefs().getString(QStringLiteral("app.reader.library.101")).value_or("[]").toStdString());
    }
    // Creates missing folders on the way and returns the path, so a call can stand where a path is
    // wanted. The file is closed, and so flushed, when the function returns.
    QString write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The handler keeps its own copy of the list, because it is called long after this function
    // has returned.
    void serveShelf(std::vector<Document> documents)
    {
        server.onHttp("GET", "/docs", [documents](const HttpRequest&) {
            DocumentList list;
            for (const Document& d : documents)
                *list.add_documents() = d;
            return shelfReply(200, bytesOf(list));
        });
    }
    // The docId is left unset, so the store does not know the book yet. The time of addition is
    // now, so of two books the one made later sorts first.
    Book bookOf(const QString& id, const QString& path = {})
    {
        Book book;
        book.id = id;
        book.title = id;
        book.path = path;
        book.format = BookFormat::txt;
        book.addedAt = QDateTime::currentDateTime();
        return book;
    }
    // Signing out may wait on timers of the test clock, which does not move by itself. Each round
    // advances it by one second and gives events 50 ms of real time: at most 40 seconds on the
    // clock, but only about two real ones.
    void signOut()
    {
        Future<bool> leaving = futureOf([]() -> QCoro::Task<bool> {
            co_await session().logout();
            co_return true;
        }());
        for (int i = 0; i < 40 && !leaving.isDone(); ++i) {
            clock.advance(1000);
            waitUntil([&] { return leaving.isDone(); }, 50);
        }
        ASSERT_TRUE(leaving.isDone());
        ASSERT_EQ(session().user(), nullptr);
    }
    // Counts each request under /docs, be it the list, a link, an upload, a download or a report,
    // so an unchanged count proves that the store was not asked at all.
    std::size_t docRequests() const
    {
        std::size_t n = 0;
        for (const HttpRequest& request : server.httpRequests())
            n += request.path.startsWith("/docs") ? 1 : 0;
        return n;
    }
    // Downloads are gathered in folders whose names begin with a dot. Without the Hidden filter
    // they would not be listed, and the check would pass for the wrong reason.
    QStringList leftovers(const QString& dir)
    {
        return QDir(dir).entryList({QStringLiteral(".download-*")}, QDir::AllEntries | QDir::Hidden);
    }

    QString docs;
    QString books;
};

TEST_F(ShelfTest, AStoredShelfLoadsEntryByEntryWithItsPathsResolved)
{
    // The entries differ in one detail each: relative and foreign paths, an unknown format, a
    // fractional offset, a docId given as text, a flag given as a number, a missing id, and an
    // item that is no object.
    storeShelf(R"([
        {"id":"file:a","title":"A","path":"books/x.epub","format":"epub","addedAt":"2024-03-05T14:07:09.123"},
        {"id":"file:b","title":"B","path":"D:\\Users\\a\\Documents\\books\\y.epub","format":"mobi",
         "openedAt":"2024-03-06T10:00:00.000","charOffset":12.9},
        {"id":"file:c","title":"C","path":"","format":"txt","docId":"7"},
        {"id":"file:d","title":"D","path":"/somewhere/else/","format":"pdf","localOnly":1},
        {"id":"file:e","title":"E","path":"/somewhere/else/","format":"pdf","addedAt":"2023-01-01T00:00:00"},
        {"title":"no id","path":""},
        "not an object"
    ])");
    const std::vector<Book> shelf = await(Library::load());
    // Four of the seven are dropped: c for its docId as text, d for its localOnly as a number, the
    // one without an id, and the bare string. A bad entry costs only itself, not the shelf.
    ASSERT_EQ(shelf.size(), 3u);
    // Newest first: B was opened after A was added; E is oldest.
    EXPECT_EQ(shelf[0].id, u"file:b");
    // An absolute path from another machine is cut down to its part from "books" on and placed
    // under the documents root, while A's relative path below resolves into the reader's own
    // folder.
    EXPECT_EQ(shelf[0].path, docs + QStringLiteral("/books/y.epub"));
    // An unknown format does not drop the entry; the book stays on the shelf as unsupported.
    EXPECT_EQ(shelf[0].format, BookFormat::unsupported);
    // The fraction is cut off, not rounded: 12.9 gives 12.
    EXPECT_EQ(shelf[0].charOffset, 12);
    EXPECT_EQ(shelf[1].id, u"file:a");
    EXPECT_EQ(shelf[1].path, books + QStringLiteral("/x.epub"));
    EXPECT_EQ(shelf[1].addedAt->time().msec(), 123);
    // A path without a known folder in it is left exactly as stored, trailing slash included.
    EXPECT_EQ(shelf[2].path, u"/somewhere/else/");

    // Here the whole value is unusable: no JSON, an object instead of an array, and empty text.
    // Each gives an empty shelf and no exception.
    for (const char* broken : {"{not json", "{\"id\":\"x\"}", ""}) {
        storeShelf(broken);
        EXPECT_TRUE(await(Library::load()).empty()) << broken;
    }
}

TEST_F(ShelfTest, ATimeAndAPathGoBackInTheirStoredForms)
{
    Book book = bookOf(QStringLiteral("file:x"), books + QStringLiteral("/x.txt"));
    book.addedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    const auto entry = bookToJson(book);
    // Files in the reader's folder are stored relative to it, so the entry still resolves if the
    // application folder moves.
    EXPECT_EQ(entry["path"], "books/x.txt");
    EXPECT_EQ(entry["addedAt"], "2024-03-05T14:07:09.123");
    // An absent time is written as null; the key is not left out.
    EXPECT_TRUE(entry["openedAt"].is_null());
    const std::vector<std::string> keys{"id", "title", "path", "format", "charOffset", "totalChars",
                                        "addedAt", "openedAt", "docId", "sha256", "localOnly", "restricted"};
    std::vector<std::string> seen;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        seen.push_back(it.key());
    // The order counts too. A plain nlohmann::json sorts its keys and would put addedAt first, so
    // this holds only while bookToJson returns the kind that keeps insertion order.
    EXPECT_EQ(seen, keys);
    // Backslashes are understood and come out as slashes. The path below lies outside the reader's
    // folder and is stored whole.
    EXPECT_EQ(Library::storedPath(QStringLiteral("C:\\x\\apps\\reader\\files\\books\\y.pdf")), u"books/y.pdf");
    EXPECT_EQ(Library::storedPath(QStringLiteral("/tmp/y.pdf")), u"/tmp/y.pdf");
}

TEST_F(ShelfTest, AnOlderShelfPreferenceMovesIntoTheReadersStorageOnce)
{
    prefs().setString(QStringLiteral("kestu.reader.library.101"),
                      QStringLiteral(R"([{"id":"file:old","title":"Old","path":"","format":"txt"}])"));
    const std::vector<Book> shelf = await(Library::load());
    ASSERT_EQ(shelf.size(), 1u);
    EXPECT_EQ(shelf[0].id, u"file:old");
    // The old key must go once its content has moved; otherwise a later load could bring the old
    // shelf back.
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.reader.library.101")));
    EXPECT_EQ(storedShelf().size(), 1u);
}

// Adding an id that is already on the shelf makes no second entry. Whether the new path is taken
// depends on whether the stored file still exists.
TEST_F(ShelfTest, AddKeepsAnEntryWhoseFileIsHereAndMovesOneWhoseFileIsGone)
{
    const QString here = write(books + QStringLiteral("/here.txt"), "here");
    // gone.txt is never written, so this entry points at nothing from the start.
    await(Library::add(bookOf(QStringLiteral("file:gone"), books + QStringLiteral("/gone.txt"))));
    await(Library::add(bookOf(QStringLiteral("file:here"), here)));

    // The stored file exists, so the offered path is ignored. The returned book is the stored one,
    // not the argument, and callers must go on with that.
    const Book kept = await(Library::add(bookOf(QStringLiteral("file:here"), books + QStringLiteral("/other.txt"))));
    EXPECT_EQ(kept.path, here);
    const QString fresh = write(books + QStringLiteral("/fresh.txt"), "fresh");
    // The stored file is missing, so the entry takes the new path.
    const Book moved = await(Library::add(bookOf(QStringLiteral("file:gone"), fresh)));
    EXPECT_EQ(moved.path, fresh);

    const std::vector<Book> shelf = await(Library::load());
    ASSERT_EQ(shelf.size(), 2u);
    // The moved book is still second, although it was offered again with a later time: the entry
    // keeps its original addedAt.
    EXPECT_EQ(shelf[1].path, fresh);

    // Signed out nothing is stored.
    signOut();
    EXPECT_TRUE(await(Library::load()).empty());
    // The caller still gets its book back and can open it, though it is on no shelf.
    EXPECT_EQ(await(Library::add(bookOf(QStringLiteral("file:z")))).id, u"file:z");
}

TEST_F(ShelfTest, SavingProgressClampsTheOffsetKeepsTheTotalAndTellsTheStore)
{
    Book book = bookOf(QStringLiteral("doc:7"));
    // A docId is needed for the progress to be reported to the store.
    book.docId = 7;
    book.totalChars = 500;
    await(Library::add(book));
    server.onHttp("POST", "/docs/7/progress", [](const HttpRequest&) { return shelfReply(200); });
    // Locally -5 becomes 0, and a total of 0 means unknown and leaves the 500 alone. The store is
    // sent the raw numbers, as the last line checks.
    await(Library::saveProgress(QStringLiteral("doc:7"), -5, 0));
    const Book saved = await(Library::load()).front();
    EXPECT_EQ(saved.charOffset, 0);
    EXPECT_EQ(saved.totalChars, 500);
    EXPECT_TRUE(saved.openedAt.has_value());
    // saveProgress returns without waiting for its report, so the request is waited for.
    ASSERT_TRUE(waitUntil([&] { return !server.httpRequests("/docs/7/progress").empty(); }));
    EXPECT_EQ(server.httpRequests("/docs/7/progress").front().path, "/docs/7/progress?offset=-5&total=0");
}

TEST_F(ShelfTest, RemoveDeletesOnlyFilesOfTheBooksFoldersAndForgetsTheDocument)
{
    const QString inside = write(books + QStringLiteral("/in.txt"), "in");
    // Lies in the test's folder but outside the books folder, like a file the user opened from
    // elsewhere.
    const QString outside = write(folder.file(QStringLiteral("mine/out.txt")), "out");
    Book a = bookOf(QStringLiteral("file:in"), inside);
    // The docId makes the removal reach the store as well.
    a.docId = 9;
    await(Library::add(a));
    await(Library::add(bookOf(QStringLiteral("file:out"), outside)));
    server.onHttp("DELETE", "/docs/9", [](const HttpRequest&) { return shelfReply(200); });

    await(Library::remove(QStringLiteral("file:in")));
    await(Library::remove(QStringLiteral("file:out")));
    EXPECT_FALSE(QFile::exists(inside));
    // Only the entry goes; the user's own file stays where it is.
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(await(Library::load()).empty());
    // The request to the store is not part of what remove waits for.
    EXPECT_TRUE(waitUntil([&] { return !server.httpRequests("/docs/9").empty(); }));
}

TEST_F(ShelfTest, SyncTakesOnlyNewerPositionsAndAddsWhatTheShelfLacks)
{
    // A time in whole seconds, since the store knows nothing finer and one book below must tie
    // with it exactly.
    const QDateTime noon = QDateTime::fromSecsSinceEpoch(1'710'000'000);
    Book same = bookOf(QStringLiteral("file:same"));
    same.docId = 1;
    same.openedAt = noon;
    same.charOffset = 11;
    Book older = bookOf(QStringLiteral("file:older"));
    // This book has no docId, so sync can recognise it only by its hash. The other one is matched
    // by its docId.
    older.sha256 = shaOf("older");
    older.openedAt = noon;
    older.charOffset = 22;
    await(Library::add(same));
    await(Library::add(older));
    // Title and time are empty, and the name says fb2 although documentOf sets the format to txt,
    // so the new entry has to fall back and choose.
    Document restricted = documentOf(3, "", "kept.fb2", 0, 0);
    restricted.set_restricted(true);
    serveShelf({documentOf(1, "Same", "same.txt", 1'710'000'000, 500),
                documentOf(2, "Older", "older.txt", 1'710'000'001, 600, shaOf("older")), restricted});

    await(Library::sync());
    const std::vector<Book> shelf = await(Library::load());
    ASSERT_EQ(shelf.size(), 3u);
    const auto find = [&](const char* id) {
        return *std::find_if(shelf.begin(), shelf.end(), [&](const Book& b) { return b.id == QLatin1String(id); });
    };
    EXPECT_EQ(find("file:same").charOffset, 11);  // equal seconds: the local position stays
    // One second newer is enough for the store's position to win, and the match by hash also gives
    // the entry its docId.
    EXPECT_EQ(find("file:older").charOffset, 600);
    EXPECT_EQ(find("file:older").docId, 2u);
    EXPECT_EQ(find("file:older").openedAt->toSecsSinceEpoch(), 1'710'000'001);
    const Book added = find("doc:3");
    // Without a title the file name serves as one.
    EXPECT_EQ(added.title, u"kept.fb2");
    // The ending of the file name wins over the "txt" in the format field.
    EXPECT_EQ(added.format, BookFormat::fb2);
    EXPECT_TRUE(added.restricted);
    EXPECT_TRUE(added.path.isEmpty());
    // The store's 0 becomes no time at all, not the year 1970.
    EXPECT_FALSE(added.openedAt.has_value());
}

// Of three books only one may be uploaded: the second is marked as local, and the third has no
// file.
TEST_F(ShelfTest, SyncUploadsOnlyStorableBooksAndTriesAFailedOneAgain)
{
    serveShelf({});
    const QString file = write(books + QStringLiteral("/up.txt"), "to upload");
    Book up = bookOf(QStringLiteral("file:up"), file);
    Book kept = bookOf(QStringLiteral("file:kept"), write(books + QStringLiteral("/kept.txt"), "kept"));
    kept.localOnly = true;
    await(Library::add(up));
    await(Library::add(kept));
    await(Library::add(bookOf(QStringLiteral("file:nofile"), books + QStringLiteral("/none.txt"))));

    int status = 500;
    // With 404 the store says it does not know the hash, which makes the client go on to the full
    // upload.
    server.onHttp("POST", "/docs/link", [](const HttpRequest&) { return shelfReply(404); });
    // The status is captured by reference, so changing the variable later changes the answer to
    // the second sync. The hash is sent back as received, as the store would do.
    server.onHttp("POST", "/docs", [&status](const HttpRequest& request) {
        Document made = documentOf(41, "Up", "up.txt", 0, 0, QString::fromLatin1(request.header("x-sha256")));
        return shelfReply(status, status == 200 ? bytesOf(made) : QByteArray());
    });
    await(Library::sync());
    EXPECT_EQ(server.httpRequests("/docs").size(), 2u);  // the shelf and one upload
    EXPECT_EQ(server.httpRequests("/docs").back().body, "to upload");
    // A book missing from the shelf gives 99, so it cannot be taken for one that was not uploaded
    // and has 0.
    const auto idOf = [&] {
        for (const Book& b : await(Library::load()))
            if (b.id == u"file:up")
                return b.docId;
        return std::uint64_t(99);
    };
    // The failed upload does not make sync throw. It leaves the docId at 0, and that is why the
    // next sync tries again.
    EXPECT_EQ(idOf(), 0u);

    status = 200;
    await(Library::sync());
    EXPECT_EQ(idOf(), 41u);
    // One question per sync, both for the same book: the store is not even asked about the other
    // two.
    EXPECT_EQ(server.httpRequests("/docs/link").size(), 2u);
}

// Sync must not write back the shelf it read before asking the store, or a position saved during
// the wait would be lost.
TEST_F(ShelfTest, AProgressSavedWhileSyncWaitsForTheStoreIsKept)
{
    Book book = bookOf(QStringLiteral("file:x"));
    book.sha256 = shaOf("x");
    await(Library::add(book));
    // The reply is held back with a reading far in the past, so sync stays in the middle of its
    // work until the test releases it.
    server.onHttp("GET", "/docs", [&](const HttpRequest&) {
        DocumentList list;
        *list.add_documents() = documentOf(5, "X", "x.txt", 1'600'000'000, 3, shaOf("x"));
        HttpResponse reply = shelfReply(200, bytesOf(list));
        reply.hold = true;
        return reply;
    });
    Future<bool> syncing = futureOf([]() -> QCoro::Task<bool> {
        co_await Library::sync();
        co_return true;
    }());
    // Sync is now certainly waiting for the list, so the save below falls into the gap.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    await(Library::saveProgress(QStringLiteral("file:x"), 321, 900));
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return syncing.isDone(); }));
    const Book after = await(Library::load()).front();
    EXPECT_EQ(after.charOffset, 321);  // saved now: newer than the store's old reading
    EXPECT_EQ(after.totalChars, 900);
    // Both changes survive: the position from the save and the docId from the sync.
    EXPECT_EQ(after.docId, 5u);
}

TEST_F(ShelfTest, EnsureDownloadedFetchesByTheStoresNameAndNeverARestrictedBook)
{
    Book restricted = bookOf(QStringLiteral("doc:1"));
    restricted.docId = 1;
    restricted.restricted = true;
    // The refusal comes from the entry itself, without a question to the store, as the count below
    // shows.
    EXPECT_EQ(await(Library::ensureDownloaded(restricted)), std::nullopt);
    EXPECT_EQ(docRequests(), 0u);

    const QByteArray body = "chapter one";
    server.onHttp("GET", "/docs/2", [body](const HttpRequest&) { return shelfReply(200, body); });
    server.onHttp("GET", "/docs/3", [body](const HttpRequest&) { return shelfReply(200, body); });
    Book good = bookOf(QStringLiteral("doc:2"));
    good.docId = 2;
    good.sha256 = shaOf(body);
    // On the shelf, so that the fetched path can be stored in its entry.
    await(Library::add(good));
    const auto path = await(Library::ensureDownloaded(good));
    ASSERT_TRUE(path.has_value());
    // The file is named after the hash with the format's ending, so the name depends on neither
    // title nor device.
    EXPECT_EQ(*path, books + u'/' + good.sha256 + QStringLiteral(".txt"));
    EXPECT_EQ(read(*path), body);
    EXPECT_EQ(await(Library::load()).front().path, *path);

    // A hash that is no hash names nothing; one that differs from the body
    // keeps the file out.
    Book odd = bookOf(QStringLiteral("doc:3"));
    odd.docId = 3;
    // Used as a name, this would lead out of the books folder. It does not have the form of a
    // hash, so the name is made from the docId instead, and the download is not held to it either.
    odd.sha256 = QStringLiteral("../../escape");
    EXPECT_EQ(Library::fetchedName(odd), u"doc3.txt");
    EXPECT_EQ(await(Library::ensureDownloaded(odd)), books + QStringLiteral("/doc3.txt"));
    Book wrong = bookOf(QStringLiteral("doc:3"));
    wrong.docId = 3;
    // A proper hash, but of other bytes. The body is fetched, found not to match and thrown away,
    // and the caller gets no path.
    wrong.sha256 = shaOf("something else");
    EXPECT_EQ(await(Library::ensureDownloaded(wrong)), std::nullopt);
    EXPECT_FALSE(QFile::exists(books + u'/' + wrong.sha256 + QStringLiteral(".txt")));
    EXPECT_TRUE(leftovers(books).isEmpty());
}

TEST_F(ShelfTest, PositionsCoalesceToOneWriteASecondAndTheLastOnClose)
{
    Book book = bookOf(QStringLiteral("doc:7"));
    book.docId = 7;
    await(Library::add(book));
    server.onHttp("POST", "/docs/7/progress", [](const HttpRequest&) { return shelfReply(200); });
    // Keeps only the query of each report, which is the part with the numbers.
    const auto reports = [this] {
        QList<QByteArray> paths;
        for (const HttpRequest& request : server.httpRequests("/docs/7/progress"))
            paths << request.path.mid(request.path.indexOf('?') + 1);
        return paths;
    };
    // Compares the complete list in order, so a report too many fails just as a missing one does.
    const auto reportsAre = [&](const QList<QByteArray>& expected) {
        return waitUntil([&] { return reports() == expected; }, 2000);
    };
    {
        // The saver's lifetime is the reading session: the end of this block closes it.
        PositionSaver saver(book.id);
        saver.save(10, 100);  // the first goes at once
        ASSERT_TRUE(reportsAre({"offset=10&total=100"}));
        // Overtaken by 30 before the quiet time is over, so 20 is never sent.
        saver.save(20, 100);
        saver.save(30, 100);
        // One millisecond short of the quiet time nothing may have been added; the next one
        // releases the 30.
        clock.advance(PositionSaver::kQuietMs - 1);
        EXPECT_TRUE(reportsAre({"offset=10&total=100"}));
        clock.advance(1);
        ASSERT_TRUE(reportsAre({"offset=10&total=100", "offset=30&total=100"}));
        // Equal to the last report, so it is dropped. The 40 is still waiting when the block ends.
        saver.save(30, 100);  // nothing new
        saver.save(40, 120);
    }
    // Closing writes the last one without waiting for its second.
    ASSERT_TRUE(reportsAre({"offset=10&total=100", "offset=30&total=100", "offset=40&total=120"}));
    // The last position must reach the shelf too, and that write also finishes after the saver is
    // gone.
    ASSERT_TRUE(waitUntil([] { return tests::await(Library::load()).front().charOffset == 40; }));
}

// The same fixture under a second name, which groups the tests of the store's client apart from
// those of the shelf.
class DocumentsTest : public ShelfTest {};

TEST_F(DocumentsTest, AddRefusesTooBigAndEmptyFilesBeforeAnyRequest)
{
    QFile big(folder.file(QStringLiteral("big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives the file its length without writing 100 MB of data. One byte over the limit
    // is enough to be refused, though the rounded message then names the same size twice.
    ASSERT_TRUE(big.resize(Documents::kUploadLimit + 1));
    big.close();
    const QString empty = write(folder.file(QStringLiteral("empty.txt")), {});
    const auto failure = [](QCoro::Task<Document> task) {
        try {
            await(std::move(task), std::chrono::seconds(30));
        } catch (const DocumentError& e) {
            return e.message();
        }
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(failure(Documents::add(big.fileName(), "big.bin", "txt", "Big")),
              u"That file is 100 MB. The limit is 100 MB.");
    EXPECT_EQ(failure(Documents::add(empty, "empty.txt", "txt", "Empty")), u"That file is empty.");
    // Both refusals were made from the file's size alone.
    EXPECT_EQ(docRequests(), 0u);

    // Exactly at the limit the store is asked.
    ASSERT_TRUE(QFile(big.fileName()).resize(Documents::kUploadLimit));
    // Any answer but 404 would do to end the attempt here; 500 stops it before 100 MB are sent.
    server.onHttp("POST", "/docs/link", [](const HttpRequest&) { return shelfReply(500); });
    EXPECT_EQ(failure(Documents::add(big.fileName(), "big.bin", "txt", "Big")), u"The server said 500.");
    EXPECT_EQ(server.httpRequests("/docs/link").size(), 1u);

    signOut();
    // The same empty file now gets another message, so the missing sign-in is noticed before the
    // size.
    EXPECT_EQ(failure(Documents::add(empty, "empty.txt", "txt", "Empty")), u"You are signed out.");
    EXPECT_TRUE(await(Documents::shelf()).empty());
    // Still the one link request from before: neither call above reached the server.
    EXPECT_EQ(docRequests(), 1u);
}

TEST_F(DocumentsTest, AKnownFileGoesAsALinkOnlyWithItsHeadersEncoded)
{
    const QString file = write(folder.file(QStringLiteral("notes.txt")), "notes");
    server.onHttp("POST", "/docs/link", [](const HttpRequest&) {
        return shelfReply(200, bytesOf(documentOf(12, "Notes", "notes.txt", 0, 0)));
    });
    bool uploading = false;
    // The name has an accent, quotation marks and spaces, none of which may change on the way
    // through a header.
    const Document document = await(Documents::add(file, QStringLiteral("Émile \"notes\".txt"), "txt",
                                                   QStringLiteral("Über alles"), "text/plain",
                                                   [&uploading] { uploading = true; }));
    EXPECT_EQ(document.id(), 12u);
    EXPECT_FALSE(uploading);
    // One request in all, so the file's bytes were not sent.
    ASSERT_EQ(docRequests(), 1u);
    const HttpRequest link = server.httpRequests("/docs/link").front();
    EXPECT_EQ(link.header("authorization"), "Bearer tok-anna");
    EXPECT_EQ(link.header("x-sha256"), shaOf("notes").toLatin1());
    // The value is decoded before the comparison, so the test asks that the name survive and not
    // how each character is escaped.
    EXPECT_EQ(QUrl::fromPercentEncoding(link.header("x-filename")), u"Émile \"notes\".txt");
    EXPECT_FALSE(link.header("x-filename").contains(' '));
    EXPECT_EQ(QUrl::fromPercentEncoding(link.header("x-title")), u"Über alles");
    EXPECT_EQ(link.header("x-format"), "txt");
    EXPECT_EQ(link.header("x-mime"), "text/plain");
}

TEST_F(DocumentsTest, AnUnknownFileIsUploadedWithItsLength)
{
    const QString file = write(folder.file(QStringLiteral("new.txt")), "new book");
    server.onHttp("POST", "/docs/link", [](const HttpRequest&) { return shelfReply(404); });
    server.onHttp("POST", "/docs", [](const HttpRequest&) { return shelfReply(413); });
    // A counter and not a flag, since the callback must run exactly once.
    int uploading = 0;
    try {
        await(Documents::add(file, "new.txt", "txt", "New", "text/plain", [&uploading] { ++uploading; }));
        ADD_FAILURE() << "no failure";
    } catch (const DocumentError& e) {
        // For 413 the client names the limit in its own words and does not show the number.
        EXPECT_EQ(e.message(), u"That file is too big — the limit is 100 MB.");
    }
    EXPECT_EQ(uploading, 1);
    const HttpRequest upload = server.httpRequests("/docs").back();
    EXPECT_EQ(upload.body, "new book");
    // "new book" has 8 bytes. The length is announced up front, although the body comes from a
    // file.
    EXPECT_EQ(upload.header("content-length"), "8");
    EXPECT_EQ(upload.header("x-sha256"), shaOf("new book").toLatin1());
}

// A download is gathered in a temporary folder and takes the target's place only when it is
// complete, so each failure has to leave the old content.
TEST_F(DocumentsTest, AFailedDownloadLeavesTheOldFileAndNoTemporaryFolder)
{
    const QString target = write(books + QStringLiteral("/kept.txt"), "old");
    struct Case {
        const char* name;
        HttpResponse reply;
        QString message;
    };
    HttpResponse redirect = shelfReply(302);
    // If the client followed this, the error would be about the new address and not the 302
    // expected below.
    redirect.headers["Location"] = "http://127.0.0.1:1/elsewhere";
    const Case cases[] = {
        {"empty body", shelfReply(200), QStringLiteral("That file is empty.")},
        {"not on the shelf", shelfReply(404), QStringLiteral("That document is not on your shelf any more.")},
        {"server error", shelfReply(500), QStringLiteral("The server said 500.")},
        {"a redirect is not followed", redirect, QStringLiteral("The server said 302.")},
        {"signed out", shelfReply(401), QStringLiteral("You are signed out.")},
    };
    for (const Case& c : cases) {
        // Each round replaces the handler of the round before. The case is captured by reference
        // and outlives its round.
        server.onHttp("GET", "/docs/4", [&c](const HttpRequest&) { return c.reply; });
        try {
            await(Documents::download(4, target));
            ADD_FAILURE() << c.name;
        } catch (const DocumentError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
        EXPECT_EQ(read(target), "old") << c.name;
        EXPECT_TRUE(leftovers(books).isEmpty()) << c.name;
    }
    EXPECT_EQ(server.httpRequests("/elsewhere").size(), 0u);

    // A body over the ceiling is cut off and kept out.
    const qint64 ceiling = Documents::limits().downloadBytes;
    // The limits are shared by the whole program, so the old value is kept and put back below.
    Documents::limits().downloadBytes = 64;
    // One byte over the lowered ceiling of 64.
    server.onHttp("GET", "/docs/4", [](const HttpRequest&) { return shelfReply(200, QByteArray(65, 'x')); });
    try {
        await(Documents::download(4, target));
        ADD_FAILURE() << "a body over the ceiling came";
    } catch (const DocumentError& e) {
        // Cutting the transfer off looks to the user like a broken connection.
        EXPECT_EQ(e.message(), u"Could not fetch that book. Check your connection.");
    }
    Documents::limits().downloadBytes = ceiling;
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(leftovers(books).isEmpty());
}

TEST_F(DocumentsTest, AStalledDownloadEndsAfterItsLimitAndAWholeOneReplaces)
{
    const QString target = write(books + QStringLiteral("/kept.txt"), "old");
    server.onHttp("GET", "/docs/4", [](const HttpRequest&) {
        HttpResponse reply = shelfReply(200, QByteArray(4096, 'x'));
        // The reply announces 4096 bytes but stops after 100, so the client has a started file and
        // no reason of its own to give up.
        reply.stopAfter = 100;  // then nothing more comes
        return reply;
    });
    Future<bool> fetching = futureOf([target]() -> QCoro::Task<bool> {
        co_await Documents::download(4, target);
        co_return true;
    }());
    // The fake server counts a stalled reply as held, so this shows that the request has arrived.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // Let the first piece arrive, then the gap passes on the clock.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList open = leftovers(books);
        return !open.isEmpty() && QFileInfo(books + u'/' + open.front() + QStringLiteral("/file")).size() == 100;
    }));
    // One millisecond before the limit the download must still be running; the two that follow
    // carry it past.
    clock.advance(Documents::limits().downloadMs - 1);
    EXPECT_FALSE(fetching.isDone());
    clock.advance(2);
    ASSERT_TRUE(waitUntil([&] { return fetching.isDone(); }));
    // A stall ends with TimedOut and not with a DocumentError, so callers have to handle both.
    EXPECT_THROW(fetching.result(), TimedOut);
    EXPECT_EQ(read(target), "old");
    EXPECT_TRUE(leftovers(books).isEmpty());
    // Lets the stalled reply go before the same path is served anew.
    server.releaseHttp();

    server.onHttp("GET", "/docs/4", [](const HttpRequest&) { return shelfReply(200, "whole"); });
    // After the failure the same target can be fetched again, this time checked against its hash,
    // and only now is the old content replaced.
    await(Documents::download(4, target, shaOf("whole")));
    EXPECT_EQ(read(target), "whole");
}

}  // namespace
}  // namespace kestu
