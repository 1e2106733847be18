// The text reading view and the reader app offscreen on the fake clock: the
// re-layout gate, the jump to a saved position, turning by thirds, the
// footer, the font limits, the error state, and the app's back step.
#include <cmath>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/apps/app_host.h"
#include "app/storage/app_storage.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/library_view.h"
#include "app/apps/reader/reader_app.h"
#include "app/apps/reader/reading_view.h"
#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/buttons.h"
#include "tests/apps/reader/fixtures.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// Builds paragraphs of a little over 200 characters with a blank line between them. 600 of them
// make some 130,000 characters, enough for a layout in many slices.
QString longText(int paragraphs)
{
    QStringList out;
    for (int i = 0; i < paragraphs; ++i) {
        out << QStringLiteral("Paragraph %1. The path climbed through birches and then through grey rock. We counted "
                              "cairns to keep our minds off the wind, and lost count twice. At the saddle the lake "
                              "opened below us, flat and dark as a slate roof.")
                   .arg(i);
    }
    return out.join(QStringLiteral("\n\n"));
}

class ReadingViewTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        books = folder.file(QStringLiteral("docs/apps/reader/files/books"));
        QDir().mkpath(books);
    }

    // Writes the text to disk and describes it as a book. The file is closed when the function
    // returns, so its content is complete before a view opens it.
    Book bookWith(const QString& name, const QString& text, BookFormat format = BookFormat::txt)
    {
        const QString path = books + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        Book book;
        book.id = QStringLiteral("file:") + name;
        book.title = name;
        book.path = path;
        book.format = format;
        return book;
    }

    // Opens the view at the size and lets it parse.
    std::unique_ptr<ReadingView> open(const Book& book, std::function<void(ReadingView&)> watch = {})
    {
        const QSize size(600, 500);
        auto view = std::make_unique<ReadingView>(book, [this] { ++closes; });
        // The watcher connects its slots before the view is shown, so it sees the very first
        // pages.
        if (watch)
            watch(*view);
        view->resize(size);
        view->show();
        // Two waits in a row: loading finishes in real time, while the layout runs on the fake
        // clock. Advancing by 0 fires the timers already due. The view returned has its first page
        // but may still be laying out.
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        EXPECT_TRUE(waitUntil([&] {
            clock.advance(0);
            return view->runs() > 0 && !view->pages().empty();
        }));
        return view;
    }

    // Runs the slices of the current layout to its end.
    void layOut(ReadingView& view)
    {
        // The bound turns a layout that never finishes into a failure instead of a hang.
        for (int i = 0; i < 500 && view.isLayingOut(); ++i) {
            clock.advance(0);
            tests::FakeClock::settle();
        }
        // A failed assertion in a helper returns only from the helper; the test that called it
        // goes on.
        ASSERT_FALSE(view.isLayingOut());
    }

    // Presses and releases at one point, halfway down the page area, so it counts as a tap and not
    // a drag. The position is cut to a whole pixel.
    void tapAt(ReadingView& view, double x)
    {
        QWidget* area = view.pageArea();
        const QPoint at(int(x), area->height() / 2);
        QTest::mousePress(area, Qt::LeftButton, {}, at);
        QTest::mouseRelease(area, Qt::LeftButton, {}, at);
    }

    QString books;
    // Counts how often a view asked to be closed.
    int closes = 0;
};

TEST_F(ReadingViewTest, ASavedPositionIsReachedByAJumpOnceItsPageExistsAndNothingIsSaved)
{
    Book book = bookWith(QStringLiteral("long.txt"), longText(600));
    // Set before the view is opened, because the view takes the book in its constructor.
    book.charOffset = 90'000;
    int turned = 0;
    // The state at one pagesChanged during the layout, where reach is the text offset at which the
    // last page so far ends.
    struct Seen {
        std::int64_t reach;
        int page;
        QString footer;
    };
    std::vector<Seen> snapshots;
    auto view = open(book, [&](ReadingView& watched) {
        QObject::connect(&watched, &ReadingView::pageShown, [&](int) { ++turned; });
        QObject::connect(&watched, &ReadingView::pagesChanged, [&] {
            if (watched.isLayingOut())
                snapshots.push_back({watched.pages().back().end, watched.currentPage(), watched.footerText()});
        });
    });
    layOut(*view);
    // Before the position's page exists the view stays on the pages it has.
    ASSERT_GE(snapshots.size(), 2u);
    // Two snapshots or more, the first ending short of the position, prove that the view really
    // had to wait for its page.
    EXPECT_LT(snapshots.front().reach, 90'000);
    EXPECT_EQ(snapshots.front().page, 0);
    // While the page count is unknown the footer shows an ellipsis for it, followed by the share
    // of the text laid out so far: pages reaching 13,000 of 130,000 characters would read 10%.
    EXPECT_EQ(snapshots.front().footer, QStringLiteral("1 / \u2026 \u00B7 ") +
                                            QString::number(std::lround(100.0 * snapshots.front().reach /
                                                                        view->content()->text().size())) +
                                            QStringLiteral("%"));
    const int target = pageForOffset(view->pages(), 90'000);
    EXPECT_GT(target, 0);
    EXPECT_EQ(view->currentPage(), target);
    // The jump sends no pageShown, the signal of a turned page, so reaching the saved place does
    // not pass for reading.
    EXPECT_EQ(turned, 0);
    // The exact offset is kept and not rounded down to the start of its page, so opening a book
    // again and again does not drift backwards.
    EXPECT_EQ(view->charOffset(), 90'000);
    // Page indexes count from 0 and the footer counts from 1.
    EXPECT_EQ(view->footerText(), QString::number(target + 1) + QStringLiteral(" / ") +
                                      QString::number(view->pages().size()));

    // A book at position 0 never jumps.
    auto fresh = open(bookWith(QStringLiteral("fresh.txt"), longText(200)));
    layOut(*fresh);
    EXPECT_EQ(fresh->currentPage(), 0);
}

TEST_F(ReadingViewTest, TapsTurnByThirdsOnlyOnTheOuterOnesAnimatingAPage)
{
    auto view = open(bookWith(QStringLiteral("taps.txt"), longText(100)));
    layOut(*view);
    ASSERT_GT(view->pages().size(), 2u);
    const double width = view->pageArea()->width();
    std::vector<int> shown;
    QObject::connect(view.get(), &ReadingView::pageShown, [&](int index) { shown.push_back(index); });

    // The outer thirds exclude their border. As tapAt cuts to whole pixels, the point is exactly
    // on it when the width divides by three.
    tapAt(*view, width / 3.0);  // exactly one third: the middle
    tapAt(*view, width / 2.0);
    tapAt(*view, 5);  // back from the first page: nowhere to go
    // A whole turn's time passes before the check, so a turn started by mistake would have
    // finished and been recorded.
    clock.advance(ReadingView::kTurnMs);
    EXPECT_TRUE(shown.empty());

    tapAt(*view, width - 5);
    // Stops 20 ms before the end of the turn: the page counts as shown when the movement is over,
    // not when it starts.
    clock.advance(ReadingView::kTurnMs - 20);
    EXPECT_TRUE(shown.empty()) << "the turn is still moving";
    clock.advance(20);
    ASSERT_EQ(shown, std::vector<int>{1});
    // After a real turn the position is the start of the new page, both in the view and in its
    // copy of the book.
    EXPECT_EQ(view->charOffset(), view->pages()[1].start);
    EXPECT_EQ(view->book().charOffset, view->pages()[1].start);
    const QString text = view->content()->text();
    // A page covers its start up to but not including its end, so the length is the plain
    // difference.
    EXPECT_EQ(view->pageText(), text.mid(view->pages()[1].start, view->pages()[1].end - view->pages()[1].start));

    tapAt(*view, 5);
    clock.advance(ReadingView::kTurnMs);
    EXPECT_EQ(shown, (std::vector<int>{1, 0}));

    // A wheel notch turns one page.
    QWheelEvent wheel(QPointF(width / 2, 50), view->pageArea()->mapToGlobal(QPointF(width / 2, 50)), {}, {0, -120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->pageArea(), &wheel);
    clock.advance(ReadingView::kTurnMs);
    EXPECT_EQ(shown.back(), 1);
}

TEST_F(ReadingViewTest, ASizeDragLaysOutOnceAfterItsQuietAndTheFontStaysWithinItsLimits)
{
    auto view = open(bookWith(QStringLiteral("drag.txt"), longText(60)));
    layOut(*view);
    ASSERT_EQ(view->runs(), 1);
    // Each resize comes 50 ms before the quiet time is over and starts it again, so six sizes from
    // 610 to 660 wide cause no layout.
    for (int step = 1; step <= 6; ++step) {
        view->resize(600 + step * 10, 500);
        clock.advance(ReadingView::kRelayoutQuietMs - 50);
    }
    EXPECT_EQ(view->runs(), 1);
    // The missing 50 ms complete the quiet time after the last resize, and one run covers the
    // whole drag.
    clock.advance(50);
    EXPECT_EQ(view->runs(), 2);
    layOut(*view);

    // More steps than the range holds, so the size must stop at its limit.
    for (int i = 0; i < 20; ++i)
        view->setFont(+1);
    EXPECT_EQ(view->fontSize(), ReadingView::kLargestFont);
    // Lets the layout caused by the larger font start before the runs are counted; otherwise it
    // would be taken for the effect of the next step.
    clock.advance(ReadingView::kRelayoutQuietMs);
    const int runs = view->runs();
    view->setFont(+1);
    clock.advance(ReadingView::kRelayoutQuietMs);
    // A step at the limit changes nothing and so asks for no new layout.
    EXPECT_EQ(view->runs(), runs);
    for (int i = 0; i < 20; ++i)
        view->setFont(-1);
    EXPECT_EQ(view->fontSize(), ReadingView::kLeastFont);
}

TEST_F(ReadingViewTest, AReopenedBookAtTheSameLayoutComesFromTheCacheWithoutLayingOut)
{
    const Book book = bookWith(QStringLiteral("again.txt"), longText(80));
    PageList first;
    {
        // The view is closed at the end of this block, and open uses the same size each time, so
        // the second view needs the very same pages.
        auto view = open(book);
        layOut(*view);
        first = view->pages();
    }
    const QString cache = await(AppStorage(QStringLiteral("reader")).cacheDir()) + QStringLiteral("/pages");
    // The page file appears some time after the layout, so the second view must not be opened
    // before it is there.
    ASSERT_TRUE(waitUntil([&] { return !QDir(cache).entryList(QDir::Files).isEmpty(); }));
    bool laidOut = false;
    auto again = open(book, [&](ReadingView& watched) {
        // Keeps its value once true, so a single slice of layout at whatever moment is noticed.
        QObject::connect(&watched, &ReadingView::pagesChanged, [&] { laidOut = laidOut || watched.isLayingOut(); });
    });
    // Pages from the cache still count as a run, since open waits for runs to rise above 0; only
    // isLayingOut tells the two apart.
    EXPECT_FALSE(laidOut);
    EXPECT_EQ(again->pages(), first);
}

TEST_F(ReadingViewTest, AnUnknownFormatShowsItsTextAndTheWayBack)
{
    // Built by hand because the open helper waits for a first page, which an unknown format never
    // gets.
    auto view = std::make_unique<ReadingView>(bookWith(QStringLiteral("x.bin"), QStringLiteral("?"),
                                                       BookFormat::unsupported),
                                              [this] { ++closes; });
    view->resize(500, 400);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    ASSERT_TRUE(view->content() && view->content()->error);
    EXPECT_EQ(*view->content()->error, appStrings().errReaderFormat());
    ASSERT_NE(view->backButton(), nullptr);
    EXPECT_EQ(view->backButton()->label(), appStrings().readerBackToLibrary());
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(ReadingViewTest, TheErrorIsInTheUsersLanguageAndFollowsASwitch)
{
    // Puts the language back in its destructor, so a failed assertion that leaves the test early
    // does not pass German on to the next test. Declared first, it runs after the view is gone.
    struct LocaleBack {
        ~LocaleBack() { setLocale(std::nullopt); }
    } back;
    setLocale(Locale{QStringLiteral("de"), {}, {}});
    const QString path = books + QStringLiteral("/broken.epub");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A zip with nothing but its type entry: it opens as an archive but has no book inside, which
    // gives the EPUB error.
    file.write(testing::buildZip({{QStringLiteral("mimetype"), "application/epub+zip"}}));
    // Closed here so that the bytes are on disk before the view reads them; the file object itself
    // lives until the end of the test.
    file.close();
    Book book;
    book.id = QStringLiteral("file:broken.epub");
    book.title = QStringLiteral("broken.epub");
    book.path = path;
    book.format = BookFormat::epub;
    auto view = std::make_unique<ReadingView>(book, [this] { ++closes; });
    view->resize(500, 400);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    auto* message = view->findChild<QLabel*>(QStringLiteral("reader error"));
    ASSERT_NE(message, nullptr);
    const QString german = appStrings().readerBadEpub();
    EXPECT_EQ(message->text(), german);
    // Shows that a translation was really found and the text did not fall back to English.
    EXPECT_NE(german, QStringLiteral("Not a valid EPUB."));
    setLocale(Locale{QStringLiteral("fr"), {}, {}});
    // The same label is read again without reopening the book, so the open view has to replace its
    // own text on a switch.
    EXPECT_EQ(message->text(), appStrings().readerBadEpub());
    EXPECT_NE(message->text(), german);
    EXPECT_EQ(view->backButton()->label(), appStrings().readerBackToLibrary());
}

TEST_F(ReadingViewTest, ClosingSavesThePositionReached)
{
    Book book = bookWith(QStringLiteral("saved.txt"), longText(100));
    // The book has to be on the shelf first, as the position is read back from its entry there.
    await(Library::add(book));
    {
        // The end of this block destroys the view, and that is the close which saves.
        auto view = open(book);
        layOut(*view);
        tapAt(*view, view->pageArea()->width() - 5);
        clock.advance(ReadingView::kTurnMs);
        ASSERT_EQ(view->currentPage(), 1);
    }
    // The save finishes after the view is gone, so the shelf is loaded again until the offset
    // shows up.
    ASSERT_TRUE(waitUntil([] { return await(Library::load()).front().charOffset > 0; }));
    EXPECT_GT(await(Library::load()).front().totalChars, 0);
}

TEST_F(ReadingViewTest, TheAppShowsTheLibraryOrTheBookAndBackClosesTheBookFirst)
{
    const Book book = bookWith(QStringLiteral("app.txt"), longText(20));
    {
        // Launched with its book (from a chat): back, and the book's own
        // close, leave the app for the chat, never for the library.
        std::unique_ptr<QWidget> app(buildReaderApp(nullptr, QVariant::fromValue(book)));
        app->resize(600, 500);
        app->show();
        // Relies on buildReaderApp returning a ReaderApp behind the plain widget pointer.
        auto* reader = static_cast<ReaderApp*>(app.get());
        EXPECT_NE(qobject_cast<ReadingView*>(reader->shown()), nullptr);
        // While a book is open the swipe back is off, so a sideways swipe on the page does not
        // leave the app.
        ASSERT_TRUE(waitUntil([] { return !appSwipeBackEnabled().value(); }));
        ASSERT_TRUE(appBackHandler().value());
        // The handler answers whether the app dealt with the step itself. Started with a book, it
        // has no library to go back to, so it answers false.
        EXPECT_FALSE(appBackHandler().value()());  // the host leaves the app
        int exits = 0;
        const Subscription exiting = exitAppRequests().listen([&](const Event&) { ++exits; });
        reader->closeBook();
        EXPECT_TRUE(waitUntil([&] { return exits == 1; }));
        // Closing only asks the host to leave; the book stays on screen until the host acts.
        EXPECT_NE(qobject_cast<ReadingView*>(reader->shown()), nullptr);
    }
    // The handler goes away with the app, so no later back step can call into a destroyed widget.
    EXPECT_FALSE(appBackHandler());
    {
        // A book opened from the library goes back to the library first.
        std::unique_ptr<QWidget> app(buildReaderApp(nullptr, {}));
        app->resize(600, 500);
        app->show();
        auto* reader = static_cast<ReaderApp*>(app.get());
        // Waits for the sync as well as the view, so that it is over before the library is
        // replaced by the book.
        ASSERT_TRUE(waitUntil([&] {
            auto* shelf = qobject_cast<LibraryView*>(reader->shown());
            return shelf && shelf->isSynced();
        }));
        reader->openBookNow(book);
        EXPECT_NE(qobject_cast<ReadingView*>(reader->shown()), nullptr);
        ASSERT_TRUE(waitUntil([] { return !appSwipeBackEnabled().value(); }));
        // Here the app handles the step itself by showing the library, hence true. The next step,
        // from the library, gives false.
        EXPECT_TRUE(appBackHandler().value()());
        auto* library = qobject_cast<LibraryView*>(reader->shown());
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(waitUntil([] { return appSwipeBackEnabled().value(); }));
        // The library shown again syncs once more, and that must end before the app is destroyed.
        ASSERT_TRUE(waitUntil([&] { return library->isSynced(); }));
        EXPECT_FALSE(appBackHandler().value()());  // the host leaves the app
    }
    EXPECT_FALSE(appBackHandler());

    // A PDF never reaches the text view; every other format does.
    Book pdf = book;
    pdf.format = BookFormat::pdf;
    ReaderApp withPdf(pdf);
    // Neither the text view nor the library: a PDF gets a view of its own.
    EXPECT_EQ(qobject_cast<ReadingView*>(withPdf.shown()), nullptr);
    EXPECT_EQ(qobject_cast<LibraryView*>(withPdf.shown()), nullptr);
    Book odd = book;
    // An unknown format still goes to the text view, which shows the error and the way back.
    odd.format = BookFormat::unsupported;
    ReaderApp withOdd(odd);
    EXPECT_NE(qobject_cast<ReadingView*>(withOdd.shown()), nullptr);

    // Without an argument, the library.
    std::unique_ptr<QWidget> bare(buildReaderApp(nullptr, {}));
    auto* library = qobject_cast<LibraryView*>(static_cast<ReaderApp*>(bare.get())->shown());
    ASSERT_NE(library, nullptr);
    // Lets the sync finish while the fixture's clock and folder still exist.
    ASSERT_TRUE(waitUntil([&] { return library->isSynced(); }));
}

TEST_F(ReadingViewTest, TheLibraryListsTheShelfNewestLowestAndOpensARowsBook)
{
    Book older = bookWith(QStringLiteral("older.txt"), longText(5));
    // The two dates lie 100 seconds apart, and the third book below is older than both, so the
    // order on the shelf is certain.
    older.addedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    Book newer = bookWith(QStringLiteral("newer.txt"), longText(5));
    newer.addedAt = QDateTime::fromSecsSinceEpoch(1'700'000'100);
    newer.charOffset = 50;
    newer.totalChars = 100;
    // In the store already: opening it starts no sync that would outlive the
    // test (and its clock).
    newer.docId = 8;
    // A book known only by its document: it has no path, so its row offers to fetch it.
    Book away;
    away.id = QStringLiteral("doc:9");
    away.title = QStringLiteral("Away");
    away.format = BookFormat::epub;
    away.docId = 9;
    away.addedAt = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    for (const Book& book : {older, newer, away})
        await(Library::add(book));

    std::optional<Book> opened;
    LibraryView view([&](Book book) { opened = book; });
    view.resize(500, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isSynced() && view.rows().size() == 3; }));
    EXPECT_EQ(view.books().front().id, newer.id);
    // The newest stands lowest, once the rows are placed.
    EXPECT_TRUE(waitUntil(
        [&] { return view.rows()[0]->mapTo(&view, QPoint()).y() > view.rows()[1]->mapTo(&view, QPoint()).y(); }));
    // 50 of 100 characters read gives 50 percent.
    EXPECT_EQ(bookRowSubtitle(view.books()[0]), QStringLiteral("TXT \u00B7 ") + appStrings().readerPercentRead(50));
    EXPECT_EQ(bookRowSubtitle(away), QStringLiteral("EPUB \u00B7 ") + appStrings().readerTapToFetch());
    // The restriction takes the place of the whole subtitle, even though this book would otherwise
    // offer a fetch.
    Book restricted = away;
    restricted.restricted = true;
    EXPECT_EQ(bookRowSubtitle(restricted), appStrings().mediaRestricted());

    // The book's file is already on disk, so opening hands it to the callback with its path
    // unchanged.
    await(view.open(view.books().front()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, newer.id);
    EXPECT_EQ(opened->path, newer.path);

    await(view.remove(older.id));
    EXPECT_EQ(view.books().size(), 2u);
}

}  // namespace
}  // namespace kestu
