// The library view offscreen against the fake server's document store: a
// device file picked through the desktop's open dialog goes onto the shelf
// and up to the store, a file over the store's limit only after the user
// agrees to keep it here, and a second file of a known name gets an id of
// its own. Also the review button and the reading options sheet.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/storage/app_storage.h"
#include "app/apps/reader/documents.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/library_view.h"
#include "app/apps/reader/ostrel_picker.h"
#include "app/apps/reader/reader_settings.h"
#include "app/apps/reader/reader_toolbar.h"
#include "app/apps/reader/reading_view.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/buttons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"
#include "devserver/online_library.h"
#include "app/widgets/inset_field.h"
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

// The hex form matches what the app sends in the x-sha256 header and keeps in Book::sha256, so the
// tests can compare strings directly.
QString libraryTestSha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Signs one user in, replaces the desktop's file dialogs with a recording fake and scripts the
// document store. The tests steer it through openChoice and uploadStatus and read back the shelf,
// the books folder and the requests the server saw.
class LibraryViewTest : public tests::AppDataFixture {
protected:
    // The base goes first: it provides the server and the folder that the lines below use.
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        auto fake = std::make_unique<tests::RecordingFileActions>();
        // The raw pointer is taken before the fake is moved away. It is valid until TearDown
        // replaces the file actions.
        actions = fake.get();
        platform::setFileActions(std::move(fake));
        books = folder.file(QStringLiteral("docs/apps/reader/files/books"));
        // The store knows nothing and takes every upload as a new document.
        server.onHttp("POST", "/docs/link", [](const HttpRequest&) {
            HttpResponse response;
            response.status = 404;
            return response;
        });
        server.onHttp("POST", "/docs", [this](const HttpRequest& request) {
            // Notes whether the view showed an upload at the moment the request arrived, which a
            // test could not see after the addition is over. The view may not exist yet when a
            // sync runs.
            uploadingSeen.push_back(view && view->isUploading());
            HttpResponse response;
            response.status = uploadStatus;
            Document document;
            // The number is used up even when uploadStatus is a failure: after one refused upload
            // the next document gets 41, not 40.
            document.set_id(nextDoc++);
            document.set_sha256(request.header("x-sha256").toStdString());
            response.body = QByteArray::fromStdString(document.SerializeAsString());
            return response;
        });
    }

    // Takes things down in reverse order, so the view is gone before the file actions and the data
    // it works with.
    void TearDown() override
    {
        view.reset();
        platform::setFileActions(nullptr);
        AppDataFixture::TearDown();
    }

    // Shows a fresh view and waits for its first sync, so that requests counted later belong to
    // the test's own steps. A second call replaces the first view, which a test uses to build the
    // rows anew. Toasts go to this view, so toast() needs it open.
    void openView()
    {
        view = std::make_unique<LibraryView>([](Book) {});
        view->resize(500, 700);
        view->show();
        installAppMessenger(view.get());
        ASSERT_TRUE(waitUntil([&] { return view->isSynced(); }));
    }

    // Makes missing parent folders, so two files of one name can live in a/ and b/. The file is
    // closed on return, which puts its bytes on disk before the caller uses the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file of that many bytes without writing them.
    QString sized(const QString& name, qint64 size)
    {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }

    // Picks the file in the open dialog and runs the addition to its end.
    void pick(const QString& path)
    {
        // The choice has to be set before the addition starts, as the dialog's fake answers with
        // it. The long limit leaves time to copy a file of the store's full size. An addition that
        // stops to ask the user cannot be run through here, since this waits for its end.
        actions->openChoice = {path, false};
        await(view->addFromDevice(), std::chrono::seconds(60));
    }

    // A folder that does not exist yet gives an empty list, so this also works before the first
    // book.
    QStringList bookFiles() const { return QDir(books).entryList(QDir::Files); }
    // Counts the uploads alone: other methods on the same path are left out, and the link requests
    // go to a path of their own.
    std::size_t uploads() const
    {
        const auto requests = server.httpRequests("/docs");
        return std::size_t(std::count_if(requests.begin(), requests.end(),
                                         [](const HttpRequest& request) { return request.method == "POST"; }));
    }
    // Empty when no toast is showing, which lets a test check that nothing was said.
    QString toast() const { return appMessenger()->isShowing() ? appMessenger()->currentText() : QString(); }

    tests::RecordingFileActions* actions = nullptr;
    std::unique_ptr<LibraryView> view;
    QString books;
    int uploadStatus = 200;
    // Tests rely on this start: the first upload becomes document 40, the second 41.
    std::uint64_t nextDoc = 40;
    std::vector<bool> uploadingSeen;
};

// The addition as a future the test can look at.
QCoro::Task<bool> ostrelAdding(LibraryView* view)
{
    co_await view->_addFromOstrel();
    co_return true;
}

// Picks the work at `link` in the online library's dialog over the view and
// runs the addition to its end.
void pickFromOstrel(LibraryView& view, const QString& link)
{
    // The addition stays pending while its dialog is open, so it is held as a future and the
    // dialog is driven from outside.
    auto adding = futureOf(ostrelAdding(&view));
    OstrelPicker* picker = nullptr;
    // The picker is looked up again on each try, since it appears only once the event loop has
    // run; typing waits until its first load is over.
    ASSERT_TRUE(waitUntil([&] { return (picker = view.findChild<OstrelPicker*>()) && !picker->isLoading(); }));
    picker->searchField()->lineEdit()->setText(link);
    // A pasted link narrows the list to that one work, and Return then has just one thing to pick.
    ASSERT_EQ(picker->shown().size(), 1u);
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return adding.isDone(); }, 20'000));
    adding.result();
}

// Follows one work from the pasted link to the shelf, the file on disk and the store, then picks
// it again to show that nothing is doubled.
TEST_F(LibraryViewTest, AWorkOfTheOnlineLibraryLandsOnTheShelfOnceAndGoesUp)
{
    devserver::OnlineLibrarySite site;
    // Port 0 lets the system choose a free one, so the site's host name is known only after
    // listening.
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
    setOstrelHost(site.hostName());
    // A shelf longer than the window: the newest book stands lowest, in sight.
    for (int i = 0; i < 14; ++i) {
        Book older;
        older.id = QStringLiteral("file:old-%1.txt").arg(i);
        older.title = QStringLiteral("Old %1").arg(i);
        older.path = write(QStringLiteral("old-%1.txt").arg(i), "old");
        older.format = BookFormat::txt;
        // From 1 to 14 days old, so the work added now is the newest and comes first in books().
        older.addedAt = QDateTime::currentDateTime().addDays(-1 - i);
        // Kept out of the store, so the single upload counted below can only be the new work.
        older.localOnly = true;
        await(Library::add(older));
    }
    openView();
    ASSERT_NE(view->ostrelButton(), nullptr);
    EXPECT_EQ(view->ostrelButton()->accessibleName(), site.hostName());
    EXPECT_TRUE(view->ostrelButton()->hasTap());
    const QString link = QStringLiteral("http://") + site.hostName() + QStringLiteral("/text/")
                         + QString::number(devserver::OnlineLibrarySite::kLongWork) + QStringLiteral("/index.html");

    pickFromOstrel(*view, link);
    // The 14 old books and the new one.
    ASSERT_EQ(view->books().size(), 15u);
    const Book book = view->books()[0];
    auto* scroll = view->findChild<QScrollArea*>();
    // The view must scroll to the new row by itself. The check for a maximum above 0 matters: on a
    // shelf that fits the window, 0 would equal 0 and prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        return scroll->verticalScrollBar()->maximum() > 0
               && scroll->verticalScrollBar()->value() == scroll->verticalScrollBar()->maximum();
    }));
    EXPECT_EQ(book.id, QStringLiteral("ostrel:%1").arg(devserver::OnlineLibrarySite::kLongWork));
    EXPECT_EQ(book.title, QStringLiteral("Озёрные записки"));
    EXPECT_EQ(book.format, BookFormat::txt);
    ASSERT_EQ(bookFiles().size(), 1);  // the old books lie outside the books folder
    // The name carries the work's number, which ties the file to the id ostrel: plus the same
    // number.
    EXPECT_TRUE(bookFiles()[0].endsWith(QStringLiteral("_ostrel-%1.txt").arg(devserver::OnlineLibrarySite::kLongWork)));
    QFile file(books + QLatin1Char('/') + bookFiles()[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Озёрные записки\n\nГлава 1\n\n")));
    // The text ends with the work's own link and no line break after it.
    EXPECT_TRUE(text.endsWith(QStringLiteral("http://") + link.mid(7)));
    // The stored hash is that of the file as written, which is also what the store is told.
    EXPECT_EQ(book.sha256, libraryTestSha(text.toUtf8()));
    // The sync after the addition took it up to the store.
    EXPECT_EQ(uploads(), 1u);
    EXPECT_FALSE(view->isBusy());

    // The same work again adds nothing and leaves no second file.
    pickFromOstrel(*view, link);
    // The known work is recognised, so the shelf, the folder and the user all see no change, not
    // even a toast.
    EXPECT_EQ(view->books().size(), 15u);
    EXPECT_EQ(bookFiles().size(), 1);
    EXPECT_EQ(toast(), QString());
    // The site ends with this test, so the host set for it is taken back for the tests that
    // follow.
    setOstrelHost(std::nullopt);
}

TEST_F(LibraryViewTest, ARefusedWorkAddsNothingAndNoLibraryMeansNoButton)
{
    devserver::OnlineLibrarySite site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, 0));
    setOstrelHost(site.hostName());
    openView();
    // One addition spans both refusals: the picker stays open after a failure and takes the next
    // link.
    auto adding = futureOf(ostrelAdding(view.get()));
    OstrelPicker* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = view->findChild<OstrelPicker*>()) && !picker->isLoading(); }));
    for (const int id : {devserver::OnlineLibrarySite::kRefusedWork, devserver::OnlineLibrarySite::kNoRightsWork}) {
        picker->searchField()->lineEdit()->setText(QStringLiteral("http://") + site.hostName()
                                                   + QStringLiteral("/text/%1/index.html").arg(id));
        QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return picker->isFailed(); }));
        // A refusal is told apart from a plain failure, so the dialog can give the right reason.
        EXPECT_TRUE(picker->isRestricted()) << id;
    }
    // Escape ends the addition without a work, and the books folder must stay as empty as the
    // shelf.
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return adding.isDone(); }));
    EXPECT_TRUE(view->books().empty());
    EXPECT_TRUE(bookFiles().isEmpty());

    // The host is changed before a new view is built, and that view is asked for its button
    // without being shown.
    setOstrelHost(QString());
    view = std::make_unique<LibraryView>([](Book) {});
    EXPECT_EQ(view->ostrelButton(), nullptr);
    setOstrelHost(std::nullopt);
}

// Walks both sides of the limit: a file of exactly kUploadLimit bytes is linked without a
// question, and one byte more asks first, answered once with Cancel and once with keeping it here.
TEST_F(LibraryViewTest, AFileAtTheStoresLimitGoesUpAndOneByteMoreIsKeptHereOnlyWhenTheUserAgrees)
{
    // The store holds this one already: it is linked, not sent again.
    server.onHttp("POST", "/docs/link", [](const HttpRequest& request) {
        Document document;
        // Sets the id the shelf must show; with no upload in this test, docId 40 can come only
        // from this answer.
        document.set_id(40);
        document.set_sha256(request.header("x-sha256").toStdString());
        HttpResponse response;
        response.body = QByteArray::fromStdString(document.SerializeAsString());
        return response;
    });
    openView();
    ASSERT_NE(view->openFileButton(), nullptr);
    EXPECT_EQ(view->openFileButton()->label(), appStrings().readerOpenFile());

    pick(sized(QStringLiteral("limit.txt"), Documents::kUploadLimit));
    EXPECT_EQ(actions->openAsked, 1);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("readerKeepHere")), nullptr);
    ASSERT_EQ(view->books().size(), 1u);
    EXPECT_EQ(view->books()[0].id, u"file:limit.txt");
    EXPECT_EQ(view->books()[0].title, u"limit");
    EXPECT_EQ(view->books()[0].docId, 40u);
    EXPECT_FALSE(view->books()[0].localOnly);
    EXPECT_EQ(server.httpRequests("/docs/link").size(), 1u);
    EXPECT_EQ(uploads(), 0u);

    // One byte more asks first; Cancel adds and copies nothing.
    const QString over = sized(QStringLiteral("over.epub"), Documents::kUploadLimit + 1);
    // Set by hand instead of through pick(), which would wait for an end that cannot come while
    // the question is open.
    actions->openChoice = {over, false};
    bool done = false;
    // The coroutine works on the lambda's captures, so the lambda has to outlive each run. It is
    // kept in a variable and started twice.
    auto run = [&]() -> QCoro::Task<void> {
        co_await view->addFromDevice();
        done = true;
    };
    runLogged(run(), QStringLiteral("test"));
    QWidget* question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = view->findChild<QWidget*>(QStringLiteral("readerKeepHere"))); }));
    const QStringList shown = [&] {
        QStringList texts;
        for (auto* label : question->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }();
    EXPECT_TRUE(shown.contains(appStrings().readerKeepHereTitle()));
    // Both numbers are 100, as a file one byte over the limit still shows as 100.
    EXPECT_TRUE(shown.contains(appStrings().readerKeepHereBody(100, 100)));
    QTest::mouseClick(question->findChild<QWidget*>(QStringLiteral("cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Cancel comes before the copy: only the first file is on the shelf and in the folder.
    EXPECT_EQ(view->books().size(), 1u);
    EXPECT_EQ(bookFiles().size(), 1);

    // Keep here: on the shelf of this device only, never sent.
    done = false;
    runLogged(run(), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return (question = view->findChild<QWidget*>(QStringLiteral("readerKeepHere"))); }));
    QTest::mouseClick(question->findChild<QWidget*>(QStringLiteral("keepHere")), Qt::LeftButton);
    // 100 MiB are copied onto the shelf: as long as a busy disk takes, as for a pick.
    ASSERT_TRUE(waitUntil([&] { return done; }, 60'000));
    ASSERT_EQ(view->books().size(), 2u);
    // The newest book comes first.
    const Book kept = view->books()[0];
    EXPECT_EQ(kept.id, u"file:over.epub");
    EXPECT_TRUE(kept.localOnly);
    // No document number, because the store has never heard of this book; localOnly records that
    // this was the user's choice.
    EXPECT_EQ(kept.docId, 0u);
    EXPECT_TRUE(bookRowSubtitle(kept).endsWith(appStrings().readerOnThisDevice()));
    // Still the one request for the first file: the larger one is not even asked about by its
    // hash.
    EXPECT_EQ(server.httpRequests("/docs/link").size(), 1u);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(bookFiles().size(), 2);
}

// Four picks in a row on one shelf, so each expectation builds on the counts the one before left
// behind.
TEST_F(LibraryViewTest, ADifferentFileOfAKnownNameGetsItsOwnIdAndTheSameFileAgainLeavesNoCopy)
{
    openView();
    const QByteArray first = "The first notes.";
    const QByteArray second = "Other notes, same name.";
    pick(write(QStringLiteral("a/My_notes.txt"), first));
    ASSERT_EQ(view->books().size(), 1u);
    // The id keeps the file name as it is, while the title drops the ending and turns the
    // underscore into a space.
    EXPECT_EQ(view->books()[0].id, u"file:My_notes.txt");
    EXPECT_EQ(view->books()[0].title, u"My notes");
    EXPECT_EQ(view->books()[0].docId, 40u);
    // One upload, seen while the view showed it. A second entry would mean the bytes went twice.
    EXPECT_EQ(uploadingSeen, std::vector<bool>{true}) << "the uploading line shows while the bytes go";
    EXPECT_FALSE(view->isUploading());

    pick(write(QStringLiteral("b/My_notes.txt"), second));
    ASSERT_EQ(view->books().size(), 2u);
    // The name is taken by other contents, so the id gets # and the first 8 hex digits of the new
    // file's SHA-256. Deriving it from the contents gives the same file the same id each time.
    EXPECT_EQ(view->books()[0].id, QStringLiteral("file:My_notes.txt#") + libraryTestSha(second).left(8));
    EXPECT_EQ(view->books()[0].docId, 41u);
    EXPECT_EQ(bookFiles().size(), 2);

    // The first file again is the entry already there: no third copy, nothing sent.
    pick(folder.file(QStringLiteral("a/My_notes.txt")));
    // The contents decide, not the path or the order of picking: the first file is found again
    // although another book of that name was added since.
    EXPECT_EQ(view->books().size(), 2u);
    EXPECT_EQ(bookFiles().size(), 2);
    EXPECT_EQ(uploads(), 2u);

    // A format the reader does not know copies nothing.
    pick(write(QStringLiteral("c/novel.mobi"), "mobi"));
    // The refusal is told in a toast and comes before anything is copied.
    EXPECT_EQ(toast(), appStrings().errReaderFormat());
    EXPECT_EQ(view->books().size(), 2u);
    EXPECT_EQ(bookFiles().size(), 2);

    // A cancelled dialog does nothing at all.
    actions->openChoice = {};
    await(view->addFromDevice());
    EXPECT_EQ(view->books().size(), 2u);
}

TEST_F(LibraryViewTest, AFailedUploadKeepsTheBookHereAndSaysWhy)
{
    openView();
    // Set after the view has synced, so the failure hits the upload of this book.
    uploadStatus = 500;
    pick(write(QStringLiteral("draft.fb2"), "<FictionBook/>"));
    EXPECT_EQ(toast(), appStrings().readerSavedHere(Documents::reason(500)));
    ASSERT_EQ(view->books().size(), 1u);
    EXPECT_EQ(view->books()[0].docId, 0u);
    // docId 0 with localOnly false means not sent yet, which leaves the book to the next sync. A
    // book the user chose to keep here has docId 0 too but localOnly true.
    EXPECT_FALSE(view->books()[0].localOnly);
    EXPECT_FALSE(view->isUploading());
    EXPECT_EQ(bookFiles().size(), 1);

    // The next sync tries again.
    uploadStatus = 200;
    await(Library::sync());
    // 41 because the refused upload used up 40. The shelf is loaded anew, so this also shows that
    // the number was saved.
    EXPECT_EQ(await(Library::load()).front().docId, 41u);
}

TEST_F(LibraryViewTest, ARowsReviewButtonWritesAReviewOfTheBook)
{
    // A book with a document number and no file is enough here, as only its row is used.
    Book book;
    book.id = QStringLiteral("doc:3");
    book.title = QStringLiteral("The Long Trail");
    book.format = BookFormat::epub;
    book.docId = 3;
    await(Library::add(book));

    // Without a review editor plugged in, no button.
    openView();
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->rows()[0]->findChild<QWidget*>(QStringLiteral("review")), nullptr);

    QStringList reviewed;
    // The writer is shared by the whole app and holds a reference to `reviewed`, so it must be
    // cleared before the test ends.
    readerReviewWriter() = [&](QWidget*, QString title) { reviewed << title; };
    // Opened again because the first view's rows were built without a writer.
    openView();
    ASSERT_EQ(view->rows().size(), 1u);
    auto* review = view->rows()[0]->findChild<QWidget*>(QStringLiteral("review"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->toolTip(), appStrings().reviewWrite());
    QTest::mouseClick(review, Qt::LeftButton);
    EXPECT_EQ(reviewed, QStringList{book.title});
    // A row opens its book on a tap; the button must not let its own click through to the row.
    EXPECT_FALSE(view->opening()) << "the tap stays with the button";
    readerReviewWriter() = {};
}

// Drives the reading view directly, without a library view, and checks each change in the
// settings, the widgets and the saved preferences.
TEST_F(LibraryViewTest, TheOptionsSheetChangesThePaperAndTheSwitchesAtOnceAndEscapeClosesIt)
{
    // The file is put straight into the books folder, so the reading view finds it without an
    // addition.
    const QString path = write(QStringLiteral("docs/apps/reader/files/books/page.txt"), "A page of text.");
    Book book;
    book.id = QStringLiteral("file:page.txt");
    book.title = QStringLiteral("Page");
    book.path = path;
    book.format = BookFormat::txt;
    ReadingView reading(book, [] {});
    reading.resize(600, 500);
    reading.show();
    ASSERT_TRUE(waitUntil([&] { return !reading.isLoading(); }));
    ASSERT_NE(reading.toolbar()->optionsButton(), nullptr);
    EXPECT_EQ(reading.toolbar()->optionsButton()->toolTip(), appStrings().readerOptions());
    QTest::mouseClick(reading.toolbar()->optionsButton(), Qt::LeftButton);
    auto* sheet = reading.findChild<QWidget*>(QStringLiteral("readerOptions"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());

    QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("night")), Qt::LeftButton);
    // One tap has to reach three places: the shared settings, the open toolbar and the stored
    // preference that survives a restart.
    EXPECT_EQ(readerSettings().value().paper, ReaderPaper::night);
    EXPECT_EQ(reading.toolbar()->paper(), ReaderPaper::night);
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.reader.paper")), QStringLiteral("night"));

    auto* dim = sheet->findChild<SwitchRow*>(QStringLiteral("slideToDim"));
    auto* flip = sheet->findChild<SwitchRow*>(QStringLiteral("turnPdfPages"));
    ASSERT_TRUE(dim && flip);
    EXPECT_EQ(dim->title(), appStrings().readerSlideToDim());
    // Dimming is on by default, so the first click turns it off.
    EXPECT_TRUE(dim->value());
    QTest::mouseClick(dim, Qt::LeftButton);
    EXPECT_FALSE(readerSettings().value().brightnessDrag);
    EXPECT_EQ(prefs().getBool(QStringLiteral("kestu.reader.brightnessDrag")), false);
    QTest::mouseClick(flip, Qt::LeftButton);
    EXPECT_TRUE(readerSettings().value().pdfFlipMode);
    // A change from elsewhere shows in the open sheet.
    await(setBrightnessDrag(true));
    // The row follows the settings instead of keeping its own state, so it is on again without a
    // click.
    EXPECT_TRUE(dim->value());

    // Closing may delete the sheet or only hide it. The guarded pointer becomes null on deletion,
    // so the wait accepts both without touching a dead widget.
    QPointer<QWidget> open(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !open || !open->isVisible(); }));
    // The settings are shared across tests, so the defaults are put back.
    readerSettings().setValue({});
}

}  // namespace
}  // namespace kestu
