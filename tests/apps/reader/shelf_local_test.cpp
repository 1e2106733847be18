// The shelf against the local server's document store, on two devices of
// one user (each with its own preferences and folders): a device file added
// on one opens on the other at the position read on the first; a chat's
// book is fetched onto the shelf; the store keeps its own rules; the demo
// PDF turned to page 40 on one opens at page 40 on the other.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include "app/storage/app_storage.h"
#include "app/apps/reader/book_parser.h"
#include "app/apps/reader/documents.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/library_view.h"
#include "app/apps/reader/ostrel_picker.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "devserver/online_library.h"
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include "app/apps/installed_apps.h"
#include "app/apps/reader/pdf_reading_view.h"
#include "app/apps/reader/pdf_render.h"
#include "app/core/app_paths.h"
#include "app/core/prefs.h"
#include "devserver/handlers.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// The addition as a future the test can look at.
QCoro::Task<bool> shelfOstrelAdding(LibraryView* view)
{
    // The wrapper ends only when the whole addition has ended, and its future rethrows from
    // result() whatever the addition threw, so the test can drive the picker meanwhile and still
    // see a failure.
    co_await view->_addFromOstrel();
    co_return true;
}

// The two devices take turns in one process. There is one session at a time, and useDevice swaps
// it together with the preferences and folders, so what the second device knows about a book has
// to reach it through the server.
class ShelfLocalTest : public ::testing::Test {
protected:
    // A server that did not start ends the test here, before createAccount would dereference the
    // null pointer.
    void SetUp() override
    {
        server = tests::startLocalServer();
        ASSERT_TRUE(server);
        // The name and password must stay the same as those useDevice logs in with. The returned
        // id is kept for the tests that put rows or media into the server directly.
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
    }
    // The session, the storage roots and the server configuration are global and would outlive the
    // fixture. They are reset here, while the server and the two folders still exist, because the
    // members are destroyed only after TearDown.
    void TearDown() override
    {
        setAppStorageRoots({}, {});
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Makes the given folder the current device and signs Anna in on it. The order matters: the
    // old session goes, the folders and preferences change, and only then is a new session made,
    // so that it starts from this device's data. Call it again with the other folder to change
    // devices.
    void useDevice(tests::TempAppFolder& device)
    {
        // The previous device's session must be gone before its folders are exchanged under it.
        setSession(nullptr);
        setAppSupportDir(device.path());
        device.restart();
        setAppStorageRoots(device.file(QStringLiteral("docs")), device.file(QStringLiteral("tmp")));
        setSession(std::make_unique<Session>());
        installMediaHooks(session());
        // No real application is running whose lifecycle could be asked, so the hook answers that
        // it is resumed.
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        // Login alone does not mean the socket is up, so the device counts as ready only once it
        // is connected.
        ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
    }

    // A file that cannot be opened reads as "<missing>", so a comparison fails with a telling
    // value and a lost file is not mistaken for an empty one.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Lives through both devices of a test, which makes it the one place where they meet.
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
    // Each folder holds one device's preferences, documents and temporary files. Both last for the
    // whole test.
    tests::TempAppFolder first;
    tests::TempAppFolder second;
};

// The first device adds, syncs and reads; the second starts with nothing, syncs, and must find the
// same book, position and bytes.
TEST_F(ShelfLocalTest, ABookAddedOnOneDeviceOpensOnTheOtherAtThePageReadThere)
{
    useDevice(first);
    // The piece is 14 bytes, so the text is 5600 bytes long. It is plain ASCII, so its size in
    // bytes is also its length in characters, and the offset 2345 used below lies inside it.
    const QByteArray text = QByteArray("A long walk.\n\n").repeated(400);
    const QString path = await(Library::booksDir()) + QStringLiteral("/walk.txt");
    {
        // The inner block closes the file, and so flushes it, before the shelf reads it for the
        // upload.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    Book book;
    book.id = QStringLiteral("file:walk.txt");
    book.title = QStringLiteral("Walk");
    book.path = path;
    book.format = BookFormat::txt;
    // Dated a minute back, so the reading recorded by saveProgress below is clearly later than the
    // addition.
    book.addedAt = QDateTime::currentDateTime().addSecs(-60);
    await(Library::add(book));
    await(Library::sync());
    const Book uploaded = await(Library::load()).front();
    // A docId of 0 means the store does not have the book, so this shows that sync uploaded it.
    // The id is needed for the comparisons further down.
    ASSERT_NE(uploaded.docId, 0u);
    EXPECT_EQ(uploaded.sha256,
              QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
    await(Library::saveProgress(book.id, 2345, int(text.size())));
    // The report is not awaited by the shelf: wait until the store has it.
    ASSERT_TRUE(waitUntil([&] {
        // The size is checked first, because front() on an empty list is undefined.
        const auto documents = await(Documents::shelf());
        return documents.size() == 1 && documents.front().char_offset() == 2345;
    }));

    // The store's times are times of day, so the newest book sorts first
    // on the other device too.
    const Document stored = await(Documents::shelf()).front();
    // The stored times are unsigned; they are cast so that both sides of the comparison are
    // signed.
    EXPECT_GE(std::int64_t(stored.opened_at()), QDateTime::currentSecsSinceEpoch() - 60);
    EXPECT_GE(std::int64_t(stored.added_at()), QDateTime::currentSecsSinceEpoch() - 60);

    useDevice(second);
    // Empty before the sync, which shows that the book found afterwards came from the store and
    // not from leftovers of the first device.
    EXPECT_TRUE(await(Library::load()).empty());
    await(Library::sync());
    const std::vector<Book> shelf = await(Library::load());
    ASSERT_EQ(shelf.size(), 1u);
    const Book there = shelf.front();
    // A book that arrives from the store is named after its document. The first device's own
    // "file:walk.txt" does not travel.
    EXPECT_EQ(there.id, QStringLiteral("doc:") + QString::number(uploaded.docId));
    EXPECT_EQ(there.title, u"Walk");
    EXPECT_EQ(there.format, BookFormat::txt);
    EXPECT_EQ(there.charOffset, 2345);
    ASSERT_TRUE(there.openedAt.has_value());
    EXPECT_EQ(there.openedAt->toSecsSinceEpoch(), std::int64_t(stored.opened_at()));
    // Sync brings only the entry. The bytes come when ensureDownloaded asks for them, and until
    // then the path is empty.
    EXPECT_TRUE(there.path.isEmpty());
    const auto fetched = await(Library::ensureDownloaded(there));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(contentOf(*fetched), text);
    // ensureDownloaded does more than return the path: it also writes it into the stored entry.
    EXPECT_EQ(await(Library::load()).front().path, *fetched);

    // The second device's upload of the same bytes is only a link.
    const QString copy = await(Library::booksDir()) + QStringLiteral("/copy.txt");
    QFile::copy(*fetched, copy);
    // The callback runs when a real upload begins, so here it must not run. The file has a new
    // name and title, and only its hash can tell the store that it knows these bytes; the answer
    // is the existing document's id, not a second one.
    const Document linked = await(Documents::add(copy, QStringLiteral("copy.txt"), QStringLiteral("txt"),
                                                 QStringLiteral("Copy"), QStringLiteral("text/plain"),
                                                 [] { ADD_FAILURE() << "uploaded again"; }));
    EXPECT_EQ(linked.id(), uploaded.docId);
}

TEST_F(ShelfLocalTest, TheStoreRefusesWhatItShould)
{
    useDevice(first);
    const QString dir = await(Library::booksDir());
    // A restricted document is listed but never sent.
    const QString sha = devserver::storeFileBytes(*server, "withheld");
    // The row is written past the client, directly into the server's table. The 8 is the length of
    // "withheld", and the last 1 sets the restricted flag.
    server->store().insert(QStringLiteral("INSERT INTO documents (owner_id, sha256, size, title, filename, format, "
                                          "added_at, restricted) VALUES (?, ?, 8, 'W', 'w.txt', 'txt', 1, 1)"),
                           {qint64(anna), sha});
    const auto documents = await(Documents::shelf());
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_TRUE(documents.front().restricted());
    try {
        // The exception is the expected outcome; a download that returns normally is the failure.
        await(Documents::download(documents.front().id(), dir + QStringLiteral("/w.txt")));
        ADD_FAILURE() << "a restricted file came";
    } catch (const DocumentError& e) {
        EXPECT_EQ(e.message(), u"The server said 403.");
    }
    // The refusal must not leave even an empty file under the target name.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/w.txt")));

    // Another user's document is not on this shelf.
    try {
        await(Documents::download(documents.front().id() + 1000, dir + QStringLiteral("/x.txt")));
        ADD_FAILURE() << "no failure";
    } catch (const DocumentError& e) {
        // A missing document gets wording of its own, while the 403 above is reported by its
        // number.
        EXPECT_EQ(e.message(), u"That document is not on your shelf any more.");
    }

    // Removing forgets the document; the shelf of the store is empty then.
    await(Documents::remove(documents.front().id()));
    // The shelf is asked again, since the list fetched earlier still holds the removed document.
    EXPECT_TRUE(await(Documents::shelf()).empty());
}

TEST_F(ShelfLocalTest, AChatsBookIsFetchedIntoTheBooksFolder)
{
    useDevice(first);
    const QByteArray book = "Notes from the trip.\n\nDay one: rain.";
    // Stores the bytes on the server as Anna's medium. The returned id is what an attachment is
    // fetched by.
    const std::uint64_t medium = devserver::storeMedium(*server, anna, book, QStringLiteral("text/plain"),
                                                        QStringLiteral("trail-notes.txt"), 0, 0);
    const QString path = await(Library::downloadAttachment(std::int64_t(medium), BookFormat::txt));
    // The local name is built from the medium's id and the format, not from "trail-notes.txt":
    // medium 5 would become attachment-5.txt. The same attachment therefore lands on the same path
    // each time.
    EXPECT_EQ(path, await(Library::booksDir()) + QStringLiteral("/attachment-") + QString::number(medium) +
                        QStringLiteral(".txt"));
    EXPECT_EQ(contentOf(path), book);

    // A shelf entry of the chat's book whose file went is fetched again.
    QFile::remove(path);
    Book entry;
    // The entry has no docId. The number after "att:" is what leads ensureDownloaded back to the
    // chat's medium.
    entry.id = QStringLiteral("att:") + QString::number(medium);
    entry.title = QStringLiteral("trail-notes");
    entry.path = path;
    entry.format = BookFormat::txt;
    await(Library::add(entry));
    EXPECT_EQ(await(Library::ensureDownloaded(entry)), path);
    EXPECT_EQ(contentOf(path), book);
}

TEST_F(ShelfLocalTest, AWorkOfTheLocalOnlineLibraryLandsOnTheShelfAndReadsOnTheOtherDevice)
{
    devserver::OnlineLibrarySite site;
    // Port 0 lets the system pick a free port, so the host name is asked for only after listening
    // has begun.
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
    setOstrelHost(site.hostName());
    useDevice(first);
    {
        // The view has a block of its own, so it is destroyed before useDevice below takes away
        // the session it works with.
        LibraryView view([](Book) {});
        view.resize(900, 700);
        view.show();
        // The view's own first sync is allowed to finish, so it does not mix with the addition
        // that follows.
        ASSERT_TRUE(waitUntil([&] { return view.isSynced(); }));
        // Started but not awaited: the addition waits for choices in the picker, and the test has
        // yet to make them.
        auto adding = futureOf(shelfOstrelAdding(&view));
        OstrelPicker* picker = nullptr;
        // The picker appears some time after the start, so each poll looks it up again and asks
        // about loading only once it is found.
        ASSERT_TRUE(waitUntil([&] { return (picker = view.findChild<OstrelPicker*>()) && !picker->isLoading(); }));
        // The featured works and the authors; an author's works; the work in Windows-1251.
        ASSERT_GE(picker->shown().size(), 5u);
        // Typing filters what is already loaded, so the row count is checked at once, without
        // waiting. Only the click on the row starts another load.
        picker->searchField()->lineEdit()->setText(QStringLiteral("зорина"));
        ASSERT_EQ(picker->rows().size(), 1u);
        QTest::mouseClick(picker->rows().front(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return picker->chosenAuthor() && !picker->isLoading(); }));
        picker->searchField()->lineEdit()->setText(QStringLiteral("письма"));
        ASSERT_EQ(picker->rows().size(), 1u);
        QTest::mouseClick(picker->rows().front(), Qt::LeftButton);
        // The chosen work still has to be fetched and put on the shelf, hence the longer limit of
        // 20 seconds.
        ASSERT_TRUE(waitUntil([&] { return adding.isDone(); }, 20'000));
        // Rethrows an exception from the addition, which says more than an empty shelf would.
        adding.result();
        ASSERT_EQ(view.books().size(), 1u);
        // A docId shows that the store already has the work, so the second device can fetch it
        // without another sync on the first.
        EXPECT_NE(view.books()[0].docId, 0u);
    }

    useDevice(second);
    await(Library::sync());
    const std::vector<Book> shelf = await(Library::load());
    ASSERT_EQ(shelf.size(), 1u);
    EXPECT_EQ(shelf[0].title, QStringLiteral("Письма с дороги"));
    const auto path = await(Library::ensureDownloaded(shelf[0]));
    ASSERT_TRUE(path);
    // The shelf was read before the download, so its entry has no path yet. The parser needs one,
    // and the copy receives it.
    Book here = shelf[0];
    here.path = *path;
    const BookContent content = await(parseBook(here), std::chrono::seconds(30));
    EXPECT_EQ(content.error, std::nullopt);
    ASSERT_GE(content.paragraphs.size(), 4);
    // The work is served in Windows-1251, so a wrong decoding would garble these Cyrillic
    // paragraphs.
    EXPECT_EQ(content.paragraphs.front(), QStringLiteral("Письма с дороги"));
    EXPECT_EQ(content.paragraphs.at(1), QStringLiteral("Глава 1"));
    EXPECT_EQ(content.paragraphs.back(),
              QStringLiteral("http://") + site.hostName()
                  + QStringLiteral("/text/%1/index.html").arg(devserver::OnlineLibrarySite::kCp1251Work));
    // The library's host is a global override that TearDown does not touch. It is taken back here,
    // so that later tests do not ask a site that is gone.
    setOstrelHost(std::nullopt);
}

TEST_F(ShelfLocalTest, TheDemoShelfSyncsAndEveryBookOnItReads)
{
    devserver::seedDemoShelf(*server, anna, QDateTime::currentSecsSinceEpoch());
    useDevice(first);
    await(Library::sync());
    const std::vector<Book> shelf = await(Library::load());
    // Seven entries, the same number as the formats compared at the end. A restricted book counts
    // as well, since it is listed although it cannot be fetched.
    ASSERT_EQ(shelf.size(), 7u);
    QStringList formats;
    for (const Book& book : shelf) {
        formats << formatName(book.format);
        const auto path = await(Library::ensureDownloaded(book));
        // For a restricted book the right answer is no path, and there is then nothing to parse.
        if (book.restricted) {
            EXPECT_EQ(path, std::nullopt) << book.title.toStdString();
            continue;
        }
        ASSERT_TRUE(path.has_value()) << book.title.toStdString();
        Book here = book;
        here.path = *path;
        if (book.format == BookFormat::pdf) {
            // A PDF is opened through the renderer here, while the other formats go through
            // parseBook.
            const PdfDocument pdf = await(openPdfDocument(*path));
            EXPECT_EQ(pdf->pageCount, 120);
            const QSizeF fifth = await(pdfPageSize(pdf, 5));
            EXPECT_GT(fifth.width(), fifth.height());  // every fifth page lies on its side
            await(closePdfDocument(pdf));
            continue;
        }
        const BookContent content = await(parseBook(here), std::chrono::seconds(30));
        EXPECT_EQ(content.error, std::nullopt) << book.title.toStdString();
        EXPECT_FALSE(content.paragraphs.empty()) << book.title.toStdString();
        // A very long book has to come through whole, within the same 30 seconds as the short
        // ones.
        if (book.title == u"Over the Saddle")
            EXPECT_GE(content.text().size(), 2'000'000);
        if (book.format == BookFormat::doc)
            EXPECT_TRUE(content.text().startsWith(u"Letter 1. The post came up the valley")) << content.text().left(80).toStdString();
    }
    // The shelf is ordered by time, which does not matter here, so the names are sorted before
    // they are compared.
    formats.sort();
    EXPECT_EQ(formats, (QStringList{"doc", "docx", "epub", "fb2", "pdf", "txt", "txt"}));
}

TEST_F(ShelfLocalTest, TheDemoPdfTurnedToPageFortyOpensThereOnTheOtherDevice)
{
    devserver::seedDemoShelf(*server, anna, QDateTime::currentSecsSinceEpoch());
    // Reads the shelf anew on each call, so it serves whichever device is current. It gives
    // nothing if there is no PDF.
    auto pdfOnShelf = [] {
        std::optional<Book> found;
        for (const Book& book : await(Library::load()))
            if (book.format == BookFormat::pdf)
                found = book;
        return found;
    };
    // Opens the book in a view, runs the step once the pages can be shown, and destroys the view
    // on return. Each device thus reads in a fresh view, which gets its starting position from the
    // book passed in.
    auto readIn = [](Book book, auto&& step) {
        PdfReadingView view(book, [] {});
        view.resize(500, 800);
        view.show();
        // pageView() can be null while the document is still opening, so it is tested before
        // isOpen().
        ASSERT_TRUE(waitUntil([&] { return view.pageView() && view.pageView()->isOpen(); }, 20000));
        step(view);
    };

    useDevice(first);
    await(InstalledApps::load());
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    await(Library::sync());
    std::optional<Book> book = pdfOnShelf();
    ASSERT_TRUE(book);
    const auto path = await(Library::ensureDownloaded(*book));
    ASSERT_TRUE(path);
    // The copy was taken from the shelf before the download, so it is given the path by hand.
    book->path = *path;
    readIn(*book, [](PdfReadingView& view) {
        EXPECT_EQ(view.pageCount(), 120);
        // The view counts pages from 1, while the position is stored from 0: page 40 is kept as
        // offset 39.
        view._goTo(40);
        auto* scroll = qobject_cast<PdfScrollView*>(view.pageView());
        ASSERT_NE(scroll, nullptr);
        // The step ends only once the scrolling has arrived, because the view is destroyed right
        // after it.
        ASSERT_TRUE(waitUntil([&] { return scroll->currentPage() == 40; }));
    });
    // The report reaches the store on its own time, so the shelf is polled. The PDF is found by
    // its file name, since the demo shelf holds other documents too.
    ASSERT_TRUE(waitUntil([&] {
        for (const Document& document : await(Documents::shelf()))
            if (document.filename() == "valley-survey.pdf")
                return document.char_offset() == 39;
        return false;
    }));

    useDevice(second);
    await(InstalledApps::load());
    await(Library::sync());
    book = pdfOnShelf();
    ASSERT_TRUE(book);
    // Sync alone has brought the position, before any view is open on this device.
    EXPECT_EQ(book->charOffset, 39);
    const auto there = await(Library::ensureDownloaded(*book));
    ASSERT_TRUE(there);
    book->path = *there;
    readIn(*book, [](PdfReadingView& view) {
        // The stored 39 becomes page 40 again. The page number is right as soon as the view is
        // open; the scroll position may need a moment more, so it is waited for below.
        EXPECT_EQ(view.page(), 40);
        auto* scroll = qobject_cast<PdfScrollView*>(view.pageView());
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(waitUntil([&] { return scroll->currentPage() == 40; }));
    });
}

}  // namespace
}  // namespace kestu
