// The reader: the library with every kind of row, the reading view on each
// paper, the reading options, the keep-here question, a PDF in the scroll
// and flip views (zoomed, the rail dragged) and the PDF screen's messages. Drawn offline with
// a signed-in user of the scene's own, so the shelf lives in the scene's
// folder and nothing is sent.
#include <algorithm>
#include <map>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "app/storage/app_storage.h"
#include "app/apps/installed_apps.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/library_view.h"
#include "app/apps/reader/ostrel_picker.h"
#include "app/apps/reader/pdf_reading_view.h"
#include "app/apps/reader/reader_options.h"
#include "app/apps/reader/reader_settings.h"
#include "app/apps/reader/reading_view.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/net/session.h"
#include "devserver/handlers.h"
#include "devserver/online_library.h"
#include "app/widgets/inset_field.h"
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QLineEdit>
#include "kestu_auth.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A clock whose time stands: what waits for it (the slices of a layout)
// stays where it is in the picture.
class ReaderStillClock final : public Clock {
public:
    // The same instant at every call, so no span of time ever passes on this clock.
    std::int64_t nowMs() const override { return 1'760'000'000'000; }
    // Keeps the callback without ever calling it, so work that goes on by timers stops at its
    // first wait. The counter is raised before use: the first id is 1, and 0 is never handed out.
    TimerId schedule(std::int64_t, std::function<void()> fire) override
    {
        _held.emplace(++_last, std::move(fire));
        return _last;
    }
    // Drops the callback along with whatever it captured. An id that is not held is ignored by
    // erase.
    void cancel(TimerId id) override { _held.erase(id); }

private:
    TimerId _last = 0;
    std::map<TimerId, std::function<void()>> _held;
};

// Lies under the docs folder that readerSceneStart sets as the storage root; the two paths have to
// change together.
QString readerSceneBooks()
{
    return sceneMediaFolder().path() + QStringLiteral("/docs/apps/reader/files/books");
}

// The reader's folders in the scene's own folder, and a reader signed in
// without a server.
void readerSceneStart()
{
    // The storage roots are moved before anything else, so that folders resolved from here on are
    // the scene's own. Each reader builder calls this function first for that reason.
    const QString root = sceneMediaFolder().path();
    setAppStorageRoots(root + QStringLiteral("/docs"), root + QStringLiteral("/tmp"));
    QDir().mkpath(readerSceneBooks());
    User reader;
    reader.set_id(7001);
    reader.set_username("mira");
    reader.set_name("Mira Holm");
    session().setUser(reader);
    Pressable::setAnimationDuration(0);
    // The settings are put back while the storage roots still point at the scene's folder, so
    // anything that is written by it stays there. The roots go back last.
    atSceneEnd([] {
        readerSettings().setValue({});
        ReadingLight::reset();
        setSession(nullptr);
        setAppStorageRoots({}, {});
    });
}

// Twelve numbered parts of the same two paragraphs, joined by blank lines. It is the same at every
// call, so the pages fall in the same places.
QString readerSceneText()
{
    const QString passage = QStringLiteral(
        "The path left the birches at the third cairn and climbed over grey rock, where the wind found us at once. "
        "We counted cairns to keep our minds off it and lost count twice. At the saddle the lake opened below, flat "
        "and dark as a slate roof, and the hut stood on its far shore with smoke leaning from the chimney.\n\n"
        "Nobody spoke on the way down. The stones were wet and the light was going, and each of us had a private "
        "reckoning with the last mile. When the door opened the warmth came out to meet us like a dog.");
    QStringList parts;
    // The + binds tighter than <<, so a number and its passage are joined first and added as one
    // part: "1.", a blank line, then the text.
    for (int i = 1; i <= 12; ++i)
        parts << QStringLiteral("%1.\n\n").arg(i) + passage;
    return parts.join(QStringLiteral("\n\n"));
}

// Writes the file into the scene's books folder and returns its path. The folder must exist
// already, as readerSceneStart makes it, because opening a file does not create folders. An older
// file of that name is emptied first, and the path comes back even when opening failed.
QString readerSceneFile(const QString& name, const QByteArray& bytes)
{
    const QString path = readerSceneBooks() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

Book readerSceneBook(const QString& id, const QString& title, BookFormat format, std::int64_t addedSecs)
{
    Book book;
    book.id = id;
    book.title = title;
    book.format = format;
    book.addedAt = QDateTime::fromSecsSinceEpoch(addedSecs);
    return book;
}

// A shelf with a row of every kind: read and on this device, to fetch, kept
// here only, restricted, unknown.
void readerSceneShelf()
{
    std::vector<Book> shelf;
    Book trail = readerSceneBook(QStringLiteral("att:5"), QStringLiteral("Trail notes"), BookFormat::txt, 1'759'990'000);
    trail.path = readerSceneFile(QStringLiteral("attachment-5.txt"), readerSceneText().toUtf8());
    // 4,200 of 10,000 characters, so the row stands at 42 per cent.
    trail.charOffset = 4'200;
    trail.totalChars = 10'000;
    trail.docId = 11;
    shelf.push_back(trail);
    Book fetch = readerSceneBook(QStringLiteral("doc:12"), QStringLiteral("A Winter Journey in the Northern Fells"),
                                 BookFormat::epub, 1'759'980'000);
    // A document id without a path is what makes this row one that is still to be fetched; the
    // books with a file set both or are marked as local.
    fetch.docId = 12;
    shelf.push_back(fetch);
    Book kept = readerSceneBook(QStringLiteral("file:survey.pdf"), QStringLiteral("Survey of the lake shore"),
                                BookFormat::pdf, 1'759'970'000);
    kept.path = readerSceneFile(QStringLiteral("1759970000000_survey.pdf"), "%PDF-1.4");
    kept.localOnly = true;
    shelf.push_back(kept);
    Book tales = readerSceneBook(QStringLiteral("doc:13"), QStringLiteral("Tales of the hut"), BookFormat::fb2,
                                 1'759'960'000);
    tales.path = readerSceneFile(QStringLiteral("tales.fb2"), "<FictionBook/>");
    tales.docId = 13;
    shelf.push_back(tales);
    Book letters = readerSceneBook(QStringLiteral("doc:14"), QStringLiteral("Letters"), BookFormat::doc, 1'759'950'000);
    letters.path = readerSceneFile(QStringLiteral("letters.doc"), "doc");
    letters.docId = 14;
    shelf.push_back(letters);
    Book closed = readerSceneBook(QStringLiteral("doc:15"), QStringLiteral("Field report (restricted)"),
                                  BookFormat::docx, 1'759'940'000);
    closed.docId = 15;
    closed.restricted = true;
    shelf.push_back(closed);
    Book odd = readerSceneBook(QStringLiteral("file:map.mobi"), QStringLiteral("Map"), BookFormat::unsupported,
                               1'759'930'000);
    odd.path = readerSceneFile(QStringLiteral("map.mobi"), "mobi");
    odd.localOnly = true;
    shelf.push_back(odd);
    // Goes through the shelf from its end. The times of adding fall by 10,000 seconds from book to
    // book, from 1,759,990,000 to 1,759,930,000, so the oldest is added first and the order of
    // adding agrees with the times. Each add is waited for before the next one starts.
    for (auto it = shelf.rbegin(); it != shelf.rend(); ++it) {
        bool done = false;
        // The book and the flag are parameters, so the coroutine has its own copies in its frame.
        // The flag itself is a local of this loop, which the spin below waits on.
        auto add = [](Book book, bool* finished) -> QCoro::Task<void> {
            auto adding = Library::add(std::move(book));
            co_await adding;
            *finished = true;
        };
        runLogged(add(*it, &done), QStringLiteral("scene shelf"));
        sceneSpin([&] { return done; });
    }
}

// --state shelf=full|empty|loading|uploading
QWidget* buildReaderLibrary(const SceneOptions& options)
{
    readerSceneStart();
    const QString shelf = options.state.value(QStringLiteral("shelf"), QStringLiteral("full"));
    // The shelf is filled before the view is made. "loading" and "uploading" also get the full
    // shelf, as their busy signs are drawn over it.
    if (shelf != u"empty")
        readerSceneShelf();
    // A writer that does nothing takes its place for the scene, and the end handler empties it
    // again.
    readerReviewWriter() = [](QWidget*, QString) {};
    atSceneEnd([] { readerReviewWriter() = {}; });
    return pageBoard(new LibraryView([](Book) {}));
}

void prepareReaderLibrary(QWidget* board, const SceneOptions& options)
{
    auto* view = board->findChild<LibraryView*>();
    // Waits for the first sync, so the rows are in place before a busy sign is put over them.
    sceneSpin([&] { return view->isSynced(); });
    const QString shelf = options.state.value(QStringLiteral("shelf"));
    // One of the two flags is set at most. Without a shelf option the value is empty and the view
    // stays as it is, which matches the full shelf chosen by the builder.
    if (shelf == u"loading" || shelf == u"uploading")
        view->showBusy(shelf == u"loading", shelf == u"uploading");
}

void prepareReaderKeepHere(QWidget* board, const SceneOptions&)
{
    auto* view = board->findChild<LibraryView*>();
    sceneSpin([&] { return view->isSynced(); });
    // The question ends only when somebody answers, so it is started and left open, and the short
    // wait below lets it appear. The view is handed over as a QPointer, which turns null if the
    // view is destroyed first.
    runLogged(
        [](QPointer<QWidget> over) -> QCoro::Task<void> {
            auto asking = askKeepHere(over, 163'577'856);
            co_await asking;
        }(view),
        QStringLiteral("scene"));
    sceneWait(50);
}

QWidget* buildReaderKeepHere(const SceneOptions& options)
{
    // The options are constant, so a copy carries the change. The insert replaces a shelf given by
    // the caller: this scene always has the empty one.
    SceneOptions empty = options;
    empty.state.insert(QStringLiteral("shelf"), QStringLiteral("empty"));
    return buildReaderLibrary(empty);
}

// Compares the option with the names of three papers and returns the fourth, the plain paper, for
// anything else, be it a missing option or a misspelt one.
ReaderPaper readerScenePaper(const SceneOptions& options)
{
    const QString name = options.state.value(QStringLiteral("paper"), QStringLiteral("paper"));
    for (ReaderPaper paper : {ReaderPaper::white, ReaderPaper::sepia, ReaderPaper::night}) {
        if (paperName(paper) == name)
            return paper;
    }
    return ReaderPaper::paper;
}

// --state paper=paper|white|sepia|night, view=page|layout|error|badge
QWidget* buildReaderText(const SceneOptions& options)
{
    readerSceneStart();
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("page"));
    if (view == u"layout") {
        // Static, because the program keeps a pointer to the clock and a scene may be drawn more
        // than once. It is set before the view is made, so the view's first layout already runs on
        // it and stops after its first slice.
        static ReaderStillClock still;
        setClock(&still);
        atSceneEnd([] { setClock(nullptr); });
    }
    // Changes the paper alone and keeps the other settings. It comes before the view is made, so
    // the first layout has the right paper.
    readerSettings().setValue(readerSettings().value().withPaper(readerScenePaper(options)));
    Book book = readerSceneBook(QStringLiteral("file:trail-notes.txt"), QStringLiteral("Trail notes from the fells"),
                                BookFormat::txt, 1'759'990'000);
    book.path = readerSceneFile(QStringLiteral("trail-notes.txt"), readerSceneText().toUtf8());
    // The path and the format change together, so the book is one the reader cannot open and the
    // view ends in its message.
    if (view == u"error") {
        book.path = readerSceneFile(QStringLiteral("map.mobi"), "mobi");
        book.format = BookFormat::unsupported;
    }
    return pageBoard(new ReadingView(book, [] {}));
}

void prepareReaderText(QWidget* board, const SceneOptions& options)
{
    auto* reading = board->findChild<ReadingView*>();
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("page"));
    // A first layout made before the window took its size is redone after
    // the quiet time: wait that out, then for the pages. Both run on the
    // program's clock (the layout in slices).
    if (view != u"layout")
        sceneWaitOnClock(ReadingView::kRelayoutQuietMs + 150);
    // For an error or a stopped layout the end of loading is enough: the first has no pages to
    // wait for and the second never finishes on its still clock.
    sceneSpinOnClock([&] {
        if (reading->isLoading())
            return false;
        if (view == u"error" || view == u"layout")
            return true;
        // Both are needed. The layout works in slices, so the first pages can be there while the
        // rest is still being laid out.
        return !reading->pages().empty() && !reading->isLayingOut();
    });
    // Set once the page is ready. The end handler of readerSceneStart resets the light, so the
    // next scene does not inherit it.
    if (view == u"badge")
        ReadingLight::showing().setValue(0.64);
}

QWidget* buildReaderOptions(const SceneOptions& options) { return buildReaderText(options); }

void prepareReaderOptions(QWidget* board, const SceneOptions& options)
{
    // The book is laid out in full before the options open over it, so the page behind them is the
    // same at every drawing.
    prepareReaderText(board, options);
    showReaderOptions(board->findChild<ReadingView*>());
    sceneWait(50);
}

// The local server's demo PDF, 12 pages of it.
QString readerScenePdf()
{
    // The document is made once and then found in the folder, so the scroll, flip and message
    // scenes can share it. The path is built the same way as in readerSceneFile.
    const QString path = readerSceneBooks() + QStringLiteral("/survey.pdf");
    if (!QFile::exists(path))
        readerSceneFile(QStringLiteral("survey.pdf"), devserver::demoPdfBook(12));
    return path;
}

// Adds or removes the one module id in a copy of the set and then stores the copy, so the other
// installed apps are untouched. The end of the scene resets the whole set.
void readerSceneWithPdfModule(bool installed)
{
    auto ids = InstalledApps::ids().value();
    if (installed)
        ids.insert(QStringLiteral("reader.pdf"));
    else
        ids.erase(QStringLiteral("reader.pdf"));
    InstalledApps::ids().setValue(ids);
    atSceneEnd([] { InstalledApps::reset(); });
}

// --state view=scroll|flip|zoomed|rail, paper=paper|white|sepia|night
QWidget* buildReaderPdf(const SceneOptions& options)
{
    readerSceneStart();
    // Comes before the screen is made: without the module the screen shows the message that
    // "pdf-messages" draws instead of pages.
    readerSceneWithPdfModule(true);
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("scroll"));
    readerSettings().setValue(
        readerSettings().value().withPaper(readerScenePaper(options)).withPdfFlipMode(view == u"flip"));
    Book book = readerSceneBook(QStringLiteral("file:survey.pdf"), QStringLiteral("Survey of the lake shore"),
                                BookFormat::pdf, 1'759'970'000);
    book.path = readerScenePdf();
    // Flip mode opens at a stored position further in, while the other views start at the
    // beginning.
    book.charOffset = view == u"flip" ? 3 : 0;
    return pageBoard(new PdfReadingView(book, [] {}));
}

// True when the document is open and each page tile has an image as wide as it is to be drawn.
// With a render width of 839.6 the image must be 840 wide; one of 420, left from before a zoom,
// does not count.
bool readerScenePdfDrawn(PdfReadingView* screen)
{
    PdfPageView* pages = screen->pageView();
    if (!pages || !pages->isOpen())
        return false;
    const auto tiles = pages->tiles();
    // The check for no tiles is needed, because all_of is true for an empty range and a view
    // without any pages would pass as drawn.
    return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [](PdfPageTile* tile) {
        return !tile->image().isNull() && tile->image().width() == qRound(tile->renderWidth());
    });
}

void prepareReaderPdf(QWidget* board, const SceneOptions& options)
{
    auto* screen = board->findChild<PdfReadingView*>();
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("scroll"));
    // Waits for the first full drawing, after which the page view is known to exist; the zoom
    // below uses it without a check.
    sceneSpin([&] { return readerScenePdfDrawn(screen); });
    if (view == u"zoomed") {
        PdfPageView* pages = screen->pageView();
        // The point is set before the toggle, so the zoom has its place when it starts. It is in
        // the middle and a third of the way down: in a view of 420 by 720 that is (210, 240).
        pages->zoom().setTapPosition(QPointF(pages->width() / 2.0, pages->height() / 3.0));
        pages->zoom()._toggleZoom();
        // Waits for the matrix to go, which marks the end of the zoom's movement, and then for
        // tiles at the new width; with the second test alone the old images could still pass.
        sceneSpin([&] { return !pages->zoom()._zoomMatrix() && readerScenePdfDrawn(screen); });
    } else if (view == u"rail" && screen->rail()) {
        PdfPageRail* rail = screen->rail();
        const QPointF at(rail->width() / 2.0, rail->height() * 0.6);
        // A press without a release, six tenths of the way down, so the rail is still held when it
        // is drawn. sendEvent delivers it at once, and the waits below cover the rail's animation
        // and the pages it moved to.
        QMouseEvent press(QEvent::MouseButtonPress, at, rail->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(rail, &press);
        sceneWait(PdfPageRail::kAnimationMs + 80);
        sceneSpin([&] { return readerScenePdfDrawn(screen); });
    }
}

// --state message=module|away|broken
QWidget* buildReaderPdfMessages(const SceneOptions& options)
{
    readerSceneStart();
    const QString message = options.state.value(QStringLiteral("message"), QStringLiteral("module"));
    // Only the "module" message is drawn without the module. It gets a sound document, so the
    // missing module is the one thing wrong; "broken" has a file that begins like a PDF and is
    // none, and "away" has no path at all.
    readerSceneWithPdfModule(message != u"module");
    Book book = readerSceneBook(QStringLiteral("file:survey.pdf"), QStringLiteral("Survey of the lake shore"),
                                BookFormat::pdf, 1'759'970'000);
    if (message == u"broken")
        book.path = readerSceneFile(QStringLiteral("broken.pdf"), "%PDF-1.4\nnot really a document\n");
    else if (message == u"module")
        book.path = readerScenePdf();
    return pageBoard(new PdfReadingView(book, [] {}));
}

void prepareReaderPdfMessages(QWidget* board, const SceneOptions&)
{
    auto* screen = board->findChild<PdfReadingView*>();
    // The screen finds out by itself that it cannot show the book, so the scene waits for the
    // message and does not set it.
    sceneSpin([&] { return screen->message() != nullptr; });
}

// --state view=catalogue|loading|failed|author|link|nothing
QWidget* buildOnlineLibrary(const SceneOptions& options)
{
    readerSceneStart();
    const QString view = options.state.value(QStringLiteral("view"), QStringLiteral("catalogue"));
    // One of each per process, so a scene drawn again (as the live check
    // does) shows the same host.
    QString host;
    if (view == u"loading") {
        // Takes the connection and never answers.
        host = QStringLiteral("127.0.0.1:") + QString::number(sceneSilentPort());
    } else if (view == u"failed") {
        // A port nobody listens on any more.
        static const quint16 closed = [] {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            return probe.serverPort();
        }();
        host = QStringLiteral("127.0.0.1:") + QString::number(closed);
    } else {
        static devserver::OnlineLibrarySite* site = [] {
            auto* library = new devserver::OnlineLibrarySite;
            library->listen(QHostAddress::LocalHost, 0);
            return library;
        }();
        host = site->hostName();
    }
    // Set before the picker is opened in prepareOnlineLibrary, so its first request goes to this
    // host. The end of the scene clears the choice again.
    setOstrelHost(host);
    atSceneEnd([] { setOstrelHost(std::nullopt); });
    return pageBoard(new LibraryView([](Book) {}));
}

void prepareOnlineLibrary(QWidget* board, const SceneOptions& options)
{
    auto* view = board->findChild<LibraryView*>();
    sceneSpin([&] { return view->isSynced(); });
    // Picking ends only with a choice, so it is started and left running while the rest of the
    // function works on the open dialog.
    runLogged(
        [](QPointer<QWidget> over) -> QCoro::Task<void> {
            auto picking = pickOstrelBook(over);
            co_await picking;
        }(view),
        QStringLiteral("scene"));
    OstrelPicker* picker = nullptr;
    // Looked for from the window, since the dialog need not be a child of the board. The
    // assignment inside the condition keeps the pointer that was found for the steps below.
    sceneSpin([&] { return (picker = board->window()->findChild<OstrelPicker*>()) != nullptr; });
    const QString state = options.state.value(QStringLiteral("view"), QStringLiteral("catalogue"));
    // This host never answers, so the wait for the end of loading further down has to be skipped.
    if (state == u"loading") {
        sceneWait(100);
        return;
    }
    sceneSpin([&] { return !picker->isLoading(); });
    if (state == u"author") {
        const auto& entries = picker->entries();
        const auto author = std::find_if(entries.begin(), entries.end(), [](const OstrelEntry& e) { return e.author; });
        if (author != entries.end())
            runLogged(picker->_pick(*author), QStringLiteral("scene"));
        // The author is tested as well, because the picker is also not loading in the moment
        // before the pick takes effect.
        sceneSpin([&] { return picker->chosenAuthor() && !picker->isLoading(); });
    } else if (state == u"link") {
        // The host is the one set in buildOnlineLibrary, so the typed link leads to the scene's
        // own site and nothing outside is asked for.
        picker->searchField()->lineEdit()->setText(QStringLiteral("http://") + ostrelHost()->name()
                                                   + QStringLiteral("/text/102/p.2/index.html"));
    } else if (state == u"nothing") {
        picker->searchField()->lineEdit()->setText(QStringLiteral("Щедрин"));
    }
    sceneWait(50);
}

}  // namespace

KESTU_SCENE(QStringLiteral("online-library"),
            {QStringLiteral("The online library's dialog over the library: --state "
                            "view=catalogue|loading|failed|author|link|nothing"),
             QSize(420, 800), buildOnlineLibrary, prepareOnlineLibrary});

KESTU_SCENE(QStringLiteral("reader-library"),
            {QStringLiteral("The reader's library: --state shelf=full|empty|loading|uploading"), QSize(420, 800),
             buildReaderLibrary, prepareReaderLibrary});
KESTU_SCENE(QStringLiteral("reader-text"),
            {QStringLiteral("A book in the reading view: --state paper=paper|white|sepia|night, "
                            "view=page|layout|error|badge"),
             QSize(420, 800), buildReaderText, prepareReaderText});
KESTU_SCENE(QStringLiteral("reader-options"),
            {QStringLiteral("The reading options over a book (--state paper=...)"), QSize(420, 800),
             buildReaderOptions, prepareReaderOptions});
KESTU_SCENE(QStringLiteral("reader-keep-here"),
            {QStringLiteral("The question before a file too big for the shelf is kept on this device"),
             QSize(420, 800), buildReaderKeepHere, prepareReaderKeepHere});

KESTU_SCENE(QStringLiteral("pdf-reader"),
            {QStringLiteral("A PDF in the reader: --state view=scroll|flip|zoomed|rail, paper=paper|white|sepia|night"),
             QSize(420, 800), buildReaderPdf, prepareReaderPdf});
KESTU_SCENE(QStringLiteral("pdf-messages"),
            {QStringLiteral("The PDF screen's messages: --state message=module|away|broken"), QSize(420, 800),
             buildReaderPdfMessages, prepareReaderPdfMessages});

}  // namespace kestu::screenshot
