// The shell's road for a book attached to a message: the reader question,
// the shelf, the download, the launch and the upload afterwards, against a
// fake reader feature and the fake server's session.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/storage/app_storage.h"
#include "app/apps/reader/library.h"
#include "app/core/app_events.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/reader_services.h"
#include "app/screens/shell/roads.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/shell_fixture.h"

namespace kestu {
namespace {

using tests::waitUntil;

// Exercises the shell's openBook road from request to launch, toast or upload. FakeReader hands
// out a ReaderServices whose functions write into its own lists and answer from its own fields, so
// a test sets the fields, opens an attachment, and compares the recorded calls with the launched
// book and the toasts. The fixture's open() waits for the road and settles the fake clock; tests
// that must act midway keep the road's future instead. The last test replaces the fake shelf with
// the real one over the fake server. The registration here clears the process-wide reader services
// whenever the screens layer is reset.
[[maybe_unused]] const bool registeredBookRoadResets =
    tests::registerSingletonReset(tests::ResetLayer::screens, [] { setReaderServices(nullptr); });

// The arguments of one documents.add call. The fake fills it by position, so the field order must
// match the order in which services() passes them; all five are strings, and the compiler would
// not notice a swap.
struct StoredDocument {
    QString path;
    QString fileName;
    QString format;
    QString title;
    QString mime;
};

// The arguments of one attachDocument call, also filled by position.
struct AttachedDocument {
    QString bookId;
    std::uint64_t docId;
    QString sha256;
};

// The reader feature as the road sees it: each call is recorded, answers are
// set by the test, and a download can be held until the test lets it go.
class FakeReader {
public:
    bool inCatalogue = true;
    // Set to true by install(), so a test that wants the question again has to clear it.
    bool installed = true;
    QStringList installs;

    std::vector<Book> shelf;
    // What ensureDownloaded answers: the path of the file now on disk, or nullopt when the book
    // could not be brought here.
    std::optional<QString> presentPath = QStringLiteral("/books/kept.fb2");
    std::vector<Book> ensured;

    QString downloadPath = QStringLiteral("/books/attachment-77.fb2");
    std::exception_ptr downloadFailure;
    // While this holds a completer, download() waits on it; empty means downloads finish at once.
    std::optional<Completer<bool>> downloadGate;
    std::vector<std::pair<std::int64_t, BookFormat>> downloads;

    std::vector<Book> added;
    int syncs = 0;

    // When set, store() throws it after recording the call.
    std::exception_ptr storeFailure;
    std::vector<StoredDocument> stored;
    std::vector<AttachedDocument> attached;

    // The functions capture this, so the fake has to outlive each set it hands out. A call builds
    // a new set over the same fields, which lets a test change one function in its own set and
    // keep the recording of the others.
    std::shared_ptr<ReaderServices> services()
    {
        auto s = std::make_shared<ReaderServices>();
        s->appById = [this](const QString& id) -> std::optional<RunningApp> {
            if (!inCatalogue || id != QLatin1String("reader"))
                return std::nullopt;
            // The launched widget ignores its argument; tests read the book from the shell's
            // appArg instead.
            return RunningApp{id, [](const QVariant&) { return new QLabel(QStringLiteral("reader")); }};
        };
        s->installedApps.has = [this](const QString& id) { return id == QLatin1String("reader") && installed; };
        s->installedApps.install = [this](QString id) { return install(std::move(id)); };
        s->library.load = [this] { return load(); };
        s->library.ensureDownloaded = [this](Book book) { return ensure(std::move(book)); };
        s->library.downloadAttachment = [this](std::int64_t id, BookFormat format) { return download(id, format); };
        s->library.add = [this](Book book) { return add(std::move(book)); };
        s->library.attachDocument = [this](QString id, std::uint64_t docId, QString sha) {
            return attach(std::move(id), docId, std::move(sha));
        };
        s->library.sync = [this] { return sync(); };
        s->documents.add = [this](QString path, QString name, QString format, QString title, QString mime) {
            return store({std::move(path), std::move(name), std::move(format), std::move(title), std::move(mime)});
        };
        return s;
    }

private:
    // Answers are copies: QCoro moves from an lvalue given to co_return.
    template <class T>
    static T copyOf(const T& value)
    {
        return value;
    }

    // The id is taken by value, as are the other coroutine parameters here, so that it lives in
    // the coroutine frame and not in the caller.
    QCoro::Task<void> install(QString id)
    {
        installs << id;
        installed = true;
        co_return;
    }
    QCoro::Task<std::vector<Book>> load() { co_return copyOf(shelf); }
    QCoro::Task<std::optional<QString>> ensure(Book book)
    {
        ensured.push_back(std::move(book));
        co_return copyOf(presentPath);
    }
    QCoro::Task<QString> download(std::int64_t id, BookFormat format)
    {
        // Recorded before the gate, so a test that sees an entry here knows the road has reached
        // the download and is held there.
        downloads.emplace_back(id, format);
        if (downloadGate) {
            // The future is a local, so it stays alive in the coroutine frame for the whole wait.
            const Future<bool> gate = downloadGate->future();
            co_await gate;
        }
        // Checked after the gate, so a failing download can be held too. The exception leaves
        // through the task and reaches whoever awaits it.
        if (downloadFailure)
            std::rethrow_exception(downloadFailure);
        co_return copyOf(downloadPath);
    }
    // Mimics a shelf with unique ids: a new book goes to the front, while a known id leaves the
    // shelf unchanged and returns the entry already there. The offered book is recorded in both
    // cases.
    QCoro::Task<Book> add(Book book)
    {
        added.push_back(book);
        for (const Book& existing : shelf) {
            if (existing.id == book.id)
                co_return copyOf(existing);
        }
        shelf.insert(shelf.begin(), book);
        co_return book;
    }
    QCoro::Task<void> attach(QString id, std::uint64_t docId, QString sha)
    {
        attached.push_back({std::move(id), docId, std::move(sha)});
        co_return;
    }
    QCoro::Task<void> sync()
    {
        ++syncs;
        co_return;
    }
    QCoro::Task<Document> store(StoredDocument document)
    {
        // Recorded before the failure is thrown, so a failed upload still counts as tried.
        stored.push_back(document);
        if (storeFailure)
            std::rethrow_exception(storeFailure);
        Document answer;
        // Values of the fake's own, which the tests expect to see again in the attachDocument
        // call.
        answer.set_id(5150);
        answer.set_sha256("ab12");
        co_return answer;
    }
};

// A shelf entry with reading progress. Its path differs from FakeReader's presentPath, so a test
// can tell which of the two the reader was given.
Book shelfBook(const QString& id, std::uint64_t docId = 0, bool localOnly = false, bool restricted = false)
{
    Book book;
    book.id = id;
    book.title = QStringLiteral("Kept");
    book.path = QStringLiteral("/old/kept.fb2");
    book.format = BookFormat::fb2;
    book.charOffset = 120;
    book.totalChars = 900;
    book.docId = docId;
    book.localOnly = localOnly;
    book.restricted = restricted;
    return book;
}

// Holds a shell with chrome and the fake reader installed. The reader is declared before the shell
// and so is destroyed after it, which keeps the pointers captured in its services valid for as
// long as the shell exists.
class BookRoadTest : public tests::ShellFixture {
public:
    void SetUp() override
    {
        tests::ShellFixture::SetUp();
        // Without press animations a clicked button has no animation time to wait for.
        Pressable::setAnimationDuration(0);
        installShellChrome();
        setReaderServices(reader.services());
        state.reset();  // the shell's own state stands in
        shell = std::make_unique<AppShell>(true);
        // Connected to the new shell's own state, since the fixture's state was dropped just
        // above.
        QObject::connect(&shell->state(), &ShellState::toastRequested, [this](const QString& text) { toasts << text; });
        shell->resize(600, 700);
        shell->show();
        settleAll();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the shell, then the services it reads, then the base fixture under
        // both.
        shell.reset();
        setReaderServices(nullptr);
        tests::ShellFixture::TearDown();
    }

    // Makes three passes, so that work queued during one pass gets its turn in the next.
    static void settleAll()
    {
        for (int i = 0; i < 3; ++i)
            tests::FakeClock::settle();
    }

    // Looked up through the current shell on each call, so neither this nor st() may be used after
    // shell.reset().
    ShellRoads& roads() { return ShellChrome::of(*shell)->roads(); }
    ShellState& st() { return shell->state(); }

    // The book the reader was launched with, if it was.
    std::optional<Book> launched() const
    {
        const auto& app = shell->state().app();
        if (!app || app->id != QLatin1String("reader") || !shell->state().appArg().canConvert<Book>())
            return std::nullopt;
        return shell->state().appArg().value<Book>();
    }

    // Runs the road to its end, so it only suits roads that need no click or gate on the way. The
    // default MIME type names no book format, which leaves the choice to the extension, and
    // attachment 77 becomes shelf id "att:77".
    void open(const QString& fileName = QStringLiteral("my_book.fb2"),
              const QString& mime = QStringLiteral("application/octet-stream"), std::int64_t attachment = 77)
    {
        run(roads().openBook({attachment, fileName, mime}));
        settleAll();
    }

    void signOut()
    {
        auto leaving = tests::futureOf(session().logout());
        // Logging out needs time to pass on the fake clock, so it is moved on in steps of 1000, at
        // most 40 times, stopping as soon as the future is done.
        for (int i = 0; i < 40 && !leaving.isDone(); ++i)
            clock.advance(1000);
        ASSERT_TRUE(tests::settles(leaving));
        ASSERT_EQ(session().user(), nullptr);
    }

    // Null while no dialog with this object name exists under the shell, which the tests also use
    // to see that it has gone.
    QWidget* question() const { return shell->findChild<QWidget*>(QStringLiteral("get reader dialog")); }

    FakeReader reader;
    std::unique_ptr<AppShell> shell;
};

TEST_F(BookRoadTest, NothingOpensWithoutAReaderOrASignedInAccount)
{
    struct Case {
        const char* what;
        std::function<void(BookRoadTest&)> arrange;
    };
    // Signing out comes last because the loop restores the catalogue and the services for each
    // case but never signs in again.
    const Case cases[] = {
        {"no reader feature", [](BookRoadTest&) { setReaderServices(nullptr); }},
        {"no reader in the catalogue", [](BookRoadTest& t) { t.reader.inCatalogue = false; }},
        {"signed out", [](BookRoadTest& t) { t.signOut(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reader.inCatalogue = true;
        setReaderServices(reader.services());
        c.arrange(*this);
        open();
        EXPECT_FALSE(st().app().has_value());
        EXPECT_TRUE(reader.downloads.empty());
        EXPECT_TRUE(reader.added.empty());
        // All three refusals are silent: no toast and no question.
        EXPECT_TRUE(toasts.isEmpty());
        EXPECT_EQ(question(), nullptr);
    }
}

TEST_F(BookRoadTest, AReaderNotInstalledIsOfferedAndOnlyGetGoesOn)
{
    struct Case {
        const char* how;  // a button of the card, or a click outside it
        bool opens;
    };
    // "get" has to come last: it leaves a download recorded and the reader launched, which would
    // break the counts expected after a refusal.
    for (const Case& c : {Case{"cancel", false}, Case{"outside", false}, Case{"get", true}}) {
        SCOPED_TRACE(c.how);
        reader.installed = false;
        reader.installs.clear();
        // The future is kept instead of calling open(), because the road stays suspended on the
        // question until a button or the outside is clicked.
        auto road = tests::futureOf(roads().openBook({77, QStringLiteral("my_book.fb2"), QString()}));
        ASSERT_TRUE(waitUntil([this] { return question() != nullptr && question()->isVisible(); }));
        QWidget* card = question();
        bool shown = false;
        for (auto* label : card->findChildren<QLabel*>())
            shown = shown || label->text() == QStringLiteral("Get the Reader?");
        EXPECT_TRUE(shown);
        auto* notNow = card->findChild<LabelButton*>(QStringLiteral("cancel"));
        auto* get = card->findChild<LabelButton*>(QStringLiteral("get"));
        ASSERT_NE(notNow, nullptr);
        ASSERT_NE(get, nullptr);
        EXPECT_EQ(notNow->label(), QStringLiteral("Not now"));
        EXPECT_EQ(get->label(), QStringLiteral("Get"));
        EXPECT_EQ(get->color(), skinOf(shell.get()).accent);
        if (QByteArray(c.how) == "outside") {
            // The named widget also covers the area around the visible card, so a point near its
            // corner counts as outside.
            QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        } else {
            auto* button = card->findChild<Pressable*>(QLatin1String(c.how));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        }
        ASSERT_TRUE(tests::settles(road));
        settleAll();
        EXPECT_EQ(reader.installs, c.opens ? QStringList{QStringLiteral("reader")} : QStringList{});
        EXPECT_EQ(launched().has_value(), c.opens);
        EXPECT_EQ(reader.downloads.size(), c.opens ? 1u : 0u);
        // The dialog may outlive the road's end for a moment, so its removal is waited for before
        // the next case looks for a new one.
        EXPECT_TRUE(waitUntil([this] { return question() == nullptr; }));
    }
}

TEST_F(BookRoadTest, TheFormatComesFromTheExtensionElseFromTheMimeType)
{
    struct Case {
        const char* name;
        const char* mime;
        BookFormat format;
    };
    // The first name shows that the extension wins over a conflicting MIME type and ignores case.
    // ".bin" names no book format and "notes" has no extension, so those rows fall back to the
    // MIME type.
    const Case cases[] = {
        {"Tolstoy.FB2", "application/pdf", BookFormat::fb2},
        {"scan.bin", "application/pdf", BookFormat::pdf},
        {"notes", "text/plain", BookFormat::txt},
        {"novel.bin", "application/epub+zip", BookFormat::epub},
    };
    std::int64_t attachment = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.downloads.clear();
        // Ids run from 101 to 104, a new one per case. A repeated id would be found on the shelf
        // left by the case before and would not be downloaded.
        open(QString::fromLatin1(c.name), QString::fromLatin1(c.mime), ++attachment);
        ASSERT_EQ(reader.downloads.size(), 1u);
        EXPECT_EQ(reader.downloads[0], std::make_pair(attachment, c.format));
        ASSERT_TRUE(launched().has_value());
        EXPECT_EQ(launched()->format, c.format);
    }
}

TEST_F(BookRoadTest, AShelfBookThatIsHereOpensAndSyncsOnlyWhenTheStoreLacksIt)
{
    struct Case {
        std::uint64_t docId;
        bool localOnly;
        int syncs;
    };
    // Only the first row syncs: docId 0 means the store lacks the book and nothing keeps it local.
    // In the second row localOnly forbids the upload, and in the third docId 9 shows the store has
    // it.
    for (const Case& c : {Case{0, false, 1}, Case{0, true, 0}, Case{9, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "docId " << c.docId << " localOnly " << c.localOnly);
        // Another book stands first, so taking the front entry instead of matching the id would
        // fail.
        reader.shelf = {shelfBook(QStringLiteral("att:5")), shelfBook(QStringLiteral("att:77"), c.docId, c.localOnly)};
        reader.syncs = 0;
        reader.ensured.clear();
        // Closes the reader of the case before, which launched() would otherwise still report.
        st().exitApp();
        open();
        ASSERT_EQ(reader.ensured.size(), 1u);
        EXPECT_EQ(reader.ensured[0].id, QStringLiteral("att:77"));
        const std::optional<Book> book = launched();
        ASSERT_TRUE(book.has_value());
        EXPECT_EQ(book->id, QStringLiteral("att:77"));
        // The reading position comes from the shelf entry, while the path below is the one
        // ensureDownloaded answered, not the entry's "/old/kept.fb2".
        EXPECT_EQ(book->charOffset, 120);
        // The file may have been fetched again to another place.
        EXPECT_EQ(book->path, QStringLiteral("/books/kept.fb2"));
        EXPECT_EQ(reader.syncs, c.syncs);
        EXPECT_TRUE(reader.downloads.empty());
        EXPECT_TRUE(reader.added.empty());
        EXPECT_TRUE(reader.stored.empty());
        EXPECT_TRUE(toasts.isEmpty());
    }
}

TEST_F(BookRoadTest, AShelfBookThatCannotBeFetchedSaysWhy)
{
    struct Case {
        bool restricted;
        const char* text;
    };
    const Case cases[] = {
        {true, "Could not open the book. Access to this file is restricted"},
        {false, "Could not open the book. Could not fetch that book. Check your connection."},
    };
    // With no path to answer, ensureDownloaded reports failure without a reason, so the text has
    // to come from the entry's restricted flag.
    reader.presentPath.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reader.shelf = {shelfBook(QStringLiteral("att:77"), 0, false, c.restricted)};
        toasts.clear();
        open();
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.text)});
        EXPECT_FALSE(st().app().has_value());
        // This entry has docId 0 and is not local-only, so it would have synced had it opened; a
        // failed fetch stops the road before that.
        EXPECT_EQ(reader.syncs, 0);
    }
}

TEST_F(BookRoadTest, ANewBookIsFetchedShelvedOpenedThenStored)
{
    // Moves the fake clock away from its start. The two readings around open() come from the
    // system clock and bracket the only values addedAt may take.
    clock.advance(5000);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    open(QStringLiteral("my_book.fb2"), QStringLiteral("application/x-fictionbook+xml"), 77);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    ASSERT_EQ(reader.downloads.size(), 1u);
    EXPECT_EQ(reader.downloads[0], std::make_pair(std::int64_t{77}, BookFormat::fb2));
    ASSERT_EQ(reader.added.size(), 1u);
    const Book& added = reader.added[0];
    EXPECT_EQ(added.id, QStringLiteral("att:77"));
    // The title is the file name without its extension and with underscores turned into spaces:
    // "my_book.fb2" gives "my book".
    EXPECT_EQ(added.title, QStringLiteral("my book"));
    EXPECT_EQ(added.path, QStringLiteral("/books/attachment-77.fb2"));
    EXPECT_EQ(added.format, BookFormat::fb2);
    EXPECT_EQ(added.charOffset, 0);
    EXPECT_EQ(added.totalChars, 0);
    ASSERT_TRUE(added.addedAt.has_value());
    // The time of day it came, not the app clock's uptime.
    EXPECT_GE(added.addedAt->toMSecsSinceEpoch(), before);
    EXPECT_LE(added.addedAt->toMSecsSinceEpoch(), after);
    EXPECT_FALSE(added.openedAt.has_value());
    // Still 0 here because the book is shelved before it is uploaded; attachDocument brings the id
    // and hash later.
    EXPECT_EQ(added.docId, 0u);
    EXPECT_TRUE(added.sha256.isEmpty());
    EXPECT_FALSE(added.localOnly);
    EXPECT_FALSE(added.restricted);

    const std::optional<Book> book = launched();
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ(book->id, QStringLiteral("att:77"));
    EXPECT_EQ(book->path, QStringLiteral("/books/attachment-77.fb2"));

    ASSERT_EQ(reader.stored.size(), 1u);
    const StoredDocument& stored = reader.stored[0];
    EXPECT_EQ(stored.path, QStringLiteral("/books/attachment-77.fb2"));
    // The store gets the original file name, underscore included, next to the derived title.
    EXPECT_EQ(stored.fileName, QStringLiteral("my_book.fb2"));
    EXPECT_EQ(stored.format, QStringLiteral("fb2"));
    EXPECT_EQ(stored.title, QStringLiteral("my book"));
    EXPECT_EQ(stored.mime, QStringLiteral("application/x-fictionbook+xml"));
    ASSERT_EQ(reader.attached.size(), 1u);
    EXPECT_EQ(reader.attached[0].bookId, QStringLiteral("att:77"));
    // The id and hash are those of the fake store's answer, so the upload's result did reach the
    // shelf entry.
    EXPECT_EQ(reader.attached[0].docId, 5150u);
    EXPECT_EQ(reader.attached[0].sha256, QStringLiteral("ab12"));
    EXPECT_TRUE(toasts.isEmpty());

    // The second request finds it on the shelf and downloads nothing more.
    st().exitApp();
    open(QStringLiteral("my_book.fb2"), QStringLiteral("application/x-fictionbook+xml"), 77);
    EXPECT_EQ(reader.downloads.size(), 1u);
    // One ensured call shows that the second request took the shelf path: the fake's add() had
    // kept the book from the first.
    EXPECT_EQ(reader.ensured.size(), 1u);
    ASSERT_TRUE(launched().has_value());
    EXPECT_EQ(launched()->id, QStringLiteral("att:77"));
}

TEST_F(BookRoadTest, AnEntryThatAppearedMeanwhileIsTheOneOpened)
{
    // The shelf as loaded lacks the book, but by the time it is added another
    // road has put it there: the shelf answers that entry, and it opens.
    Book existing = shelfBook(QStringLiteral("att:77"));
    existing.title = QStringLiteral("Renamed");
    reader.shelf = {existing};
    auto services = reader.services();
    // Only load is replaced. The fake's add() still searches the real list, finds "att:77" there
    // and returns the renamed entry.
    services->library.load = []() -> QCoro::Task<std::vector<Book>> { co_return std::vector<Book>{}; };
    setReaderServices(services);
    open();
    ASSERT_EQ(reader.added.size(), 1u);
    ASSERT_TRUE(launched().has_value());
    EXPECT_EQ(launched()->title, QStringLiteral("Renamed"));
}

TEST_F(BookRoadTest, AFailedUploadIsSilentAndTheBookStillOpens)
{
    reader.storeFailure = std::make_exception_ptr(DocumentError(QStringLiteral("That file is empty.")));
    open();
    ASSERT_TRUE(launched().has_value());
    EXPECT_EQ(reader.stored.size(), 1u);
    // The upload was tried once, and its exception ended that part before any id could be
    // attached.
    EXPECT_TRUE(reader.attached.empty());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(BookRoadTest, AFailedDownloadSaysWhyAndOpensNothing)
{
    struct Case {
        std::exception_ptr failure;
        const char* text;
    };
    // A DocumentError is shown with its own message, while a lost connection is put into general
    // words. Both follow the same opening sentence.
    const Case cases[] = {
        {std::make_exception_ptr(DocumentError(QStringLiteral("That document is not on your shelf any more."))),
         "Could not open the book. That document is not on your shelf any more."},
        {std::make_exception_ptr(ConnectionLost(ConnectionLost::closed)),
         "Could not open the book. No connection. Check your internet and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        toasts.clear();
        reader.downloadFailure = c.failure;
        open();
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.text)});
        EXPECT_FALSE(st().app().has_value());
        // Nothing is shelved after a failure, which is also why the next case downloads again.
        EXPECT_TRUE(reader.added.empty());
        EXPECT_TRUE(reader.stored.empty());
    }
}

TEST_F(BookRoadTest, RoadsGoneBeforeTheDownloadEndsLaunchAndSayNothing)
{
    struct Case {
        const char* what;
        bool fails;
    };
    for (const Case& c : {Case{"download succeeds", false}, Case{"download fails", true}}) {
        SCOPED_TRACE(c.what);
        // An entry left by the case before would send the road to the shelf, and it would never
        // reach the gate.
        reader.shelf.clear();
        reader.downloadGate.emplace();
        reader.downloadFailure =
            c.fails ? std::make_exception_ptr(DocumentError(QStringLiteral("That file is empty."))) : nullptr;
        // A separate roads object on the heap can be deleted while the shell lives on, so the
        // shell's state can still be checked afterwards.
        auto* roadsOfAGoneScreen = new ShellRoads(*shell);
        auto road = tests::futureOf(roadsOfAGoneScreen->openBook({77, QStringLiteral("my_book.fb2"), QString()}));
        ASSERT_TRUE(waitUntil([this] { return !reader.downloads.empty(); }));
        // The order matters: the road is held at the gate, its owner goes, and only then does the
        // download finish, so the coroutine resumes without the object that started it.
        delete roadsOfAGoneScreen;
        reader.downloadGate->complete(true);
        ASSERT_TRUE(tests::settles(road));
        settleAll();
        EXPECT_FALSE(st().app().has_value());
        EXPECT_TRUE(toasts.isEmpty());
        // Cleared so that the next wait sees its own download and not this one.
        reader.downloads.clear();
    }

    // The whole shell going away meanwhile is as quiet.
    reader.downloadGate.emplace();
    reader.downloadFailure = nullptr;
    auto road = tests::futureOf(roads().openBook({78, QStringLiteral("other.txt"), QString()}));
    ASSERT_TRUE(waitUntil([this] { return !reader.downloads.empty(); }));
    // From here on only the toasts can be checked, since st() would go through the destroyed
    // shell.
    shell.reset();
    reader.downloadGate->complete(true);
    ASSERT_TRUE(tests::settles(road));
    settleAll();
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(BookRoadTest, ABookRequestOnTheBusTakesTheRoad)
{
    requestOpenBook({77, QStringLiteral("my_book.fb2"), QStringLiteral("application/octet-stream")});
    // The request returns nothing to await, so the launch itself is polled for. The listener comes
    // from the chrome installed in SetUp.
    ASSERT_TRUE(waitUntil([this] { return launched().has_value(); }));
    EXPECT_EQ(launched()->id, QStringLiteral("att:77"));
}

TEST_F(BookRoadTest, TheReadersOwnShelfFetchesShelvesOpensAndStoresTheBook)
{
    setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp")));
    auto services = reader.services();
    // From here the shelf's work shows up on disk, in Library and in the server's requests, not in
    // the FakeReader lists.
    answerFromShelf(*services);
    setReaderServices(services);
    const QByteArray text = "Day one: rain.\n\nDay two: more rain.";
    // The text is captured by value because the handler runs later, on request.
    server.onHttp("GET", "/media/77", [text](const tests::HttpRequest&) {
        tests::HttpResponse reply;
        reply.body = text;
        return reply;
    });
    server.onHttp("POST", "/docs/link", [](const tests::HttpRequest&) {
        tests::HttpResponse reply;
        // The link request is answered with 404, after which the whole file is expected as the
        // body of a POST to /docs.
        reply.status = 404;
        return reply;
    });
    server.onHttp("POST", "/docs", [](const tests::HttpRequest& request) {
        Document document;
        document.set_id(900);
        // Echoes the hash the client sent, so the 64 characters checked on the shelf entry, the
        // length of a SHA-256 in hex, are the client's own.
        document.set_sha256(request.header("x-sha256").toStdString());
        tests::HttpResponse reply;
        reply.body = QByteArray::fromStdString(document.SerializeAsString());
        return reply;
    });

    open(QStringLiteral("trail_notes.txt"), QStringLiteral("text/plain"), 77);
    ASSERT_TRUE(waitUntil([this] { return launched().has_value(); }));
    // The file on disk is named after the attachment id and format, not after "trail_notes.txt".
    const QString path = folder.file(QStringLiteral("docs")) + QStringLiteral("/apps/reader/files/books/attachment-77.txt");
    EXPECT_EQ(launched()->path, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    ASSERT_TRUE(waitUntil([] {
        const std::vector<Book> shelf = tests::await(Library::load());
        // 900 is the id from the /docs reply, so the wait ends only once the upload's answer has
        // been written to the shelf.
        return shelf.size() == 1 && shelf.front().docId == 900;
    }));
    const Book stored = tests::await(Library::load()).front();
    EXPECT_EQ(stored.id, u"att:77");
    EXPECT_EQ(stored.title, u"trail notes");
    EXPECT_EQ(stored.sha256.size(), 64);
    EXPECT_EQ(server.httpRequests("/docs").back().body, text);
    setAppStorageRoots({}, {});
}

}  // namespace
}  // namespace kestu
