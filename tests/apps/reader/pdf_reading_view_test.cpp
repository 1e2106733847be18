// The PDF reading screen offscreen, signed in against the fake server: the
// module asked for first and the pages once it is got, the messages for a
// file not here and one that would not open, the start page from the shelf,
// the switch between scroll and flip at the same page, the rail's label and
// jumps, and the page kept on the shelf only once the document opened.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "app/apps/installed_apps.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/pdf_reading_view.h"
#include "app/apps/reader/reader_settings.h"
#include "app/apps/reader/reader_toolbar.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/controls.h"
#include "tests/apps/reader/pdf_fakes.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using testing::ShapeRenderer;
using tests::await;
using tests::waitUntil;

// A book is put on the shelf, the reading view is opened on it, and the view, its page widget and
// the stored book are compared. Every test starts signed in, with the module installed, scroll
// mode on and a fake renderer of 120 pages. The renderer answers from another thread, so results
// that depend on it are awaited with waitUntil. The view counts pages from 1 while the book's
// charOffset counts them from 0, so page 40 is stored as 39. A totalChars still at 0 shows that
// nothing was stored.
class PdfReadingViewTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        InstalledApps::reset();
        signIn({{anna, QStringLiteral("tok-anna")}});
        await(InstalledApps::install(QStringLiteral("reader.pdf")));
        // Keeps pages cached by an earlier test from standing in for this renderer's.
        resetPdfPageCache();
        // The renderer is given away below, so the test keeps this shared part to change the page
        // shapes later.
        shared = std::make_shared<ShapeRenderer::Shared>();
        shared->pages.assign(120, QSizeF(100, 141.4));
        setPdfRenderer(std::make_unique<ShapeRenderer>(shared));
        await(setPdfFlipMode(false));
    }

    void TearDown() override
    {
        // The view goes first, while the renderer it uses is still set.
        view.reset();
        // An empty task sent through the PDF queue: once it is done, work queued earlier, such as
        // closing the document, should be over and the renderer can be taken away.
        auto marker = pdfQueued<bool>([]() -> QCoro::Task<bool> { co_return true; });
        waitUntil([&] { return marker.isDone(); });
        setPdfRenderer(nullptr);
        resetPdfPageCache();
        InstalledApps::reset();
        await(setPdfFlipMode(false));
        AppDataFixture::TearDown();
    }

    // For a PDF, charOffset holds the page counted from 0. The fixed id is what onShelf looks for,
    // and an empty path stands for a file not on this device.
    Book shelved(std::int64_t charOffset, QString path = QStringLiteral("/books/manual.pdf"))
    {
        Book book;
        book.id = QStringLiteral("book-1");
        book.title = QStringLiteral("Manual");
        book.path = std::move(path);
        book.format = BookFormat::pdf;
        book.charOffset = charOffset;
        book.localOnly = true;
        return await(Library::add(book));
    }

    void open(Book book)
    {
        view = std::make_unique<PdfReadingView>(std::move(book), [this] { ++closes; });
        view->resize(420, 800);
        view->show();
    }

    // The count is asked first, so pageView() is not dereferenced while it is still 0.
    bool opened() { return waitUntil([&] { return view->pageCount() > 0 && view->pageView()->isOpen(); }); }

    // Loads the library anew, so it shows what was really stored and not the view's own copy.
    std::optional<Book> onShelf()
    {
        for (const Book& book : await(Library::load()))
            if (book.id == QStringLiteral("book-1"))
                return book;
        return std::nullopt;
    }

    std::shared_ptr<ShapeRenderer::Shared> shared;
    std::unique_ptr<PdfReadingView> view;
    int closes = 0;
};

TEST_F(PdfReadingViewTest, AsksForTheModuleFirstAndShowsThePagesOnceItIsGot)
{
    // SetUp installed the module, so it has to be removed before the view opens.
    await(InstalledApps::remove(QStringLiteral("reader.pdf")));
    open(shelved(0));
    EXPECT_TRUE(view->moduleMissing());
    ASSERT_NE(view->message(), nullptr);
    EXPECT_EQ(view->pageView(), nullptr);
    auto* button = view->message()->findChild<LabelButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label(), appStrings().pdfGetModule());
    // Got elsewhere (the apps screen): the pages appear without reopening.
    await(InstalledApps::install(QStringLiteral("reader.pdf")));
    // The view learns of the install by itself, perhaps a little after the await returns, hence
    // the wait.
    ASSERT_TRUE(waitUntil([&] { return view->pageView() != nullptr; }));
    EXPECT_EQ(view->message(), nullptr);
    ASSERT_TRUE(opened());
    EXPECT_EQ(view->pageCount(), 120);
}

TEST_F(PdfReadingViewTest, TheInstallButtonGetsTheModule)
{
    await(InstalledApps::remove(QStringLiteral("reader.pdf")));
    open(shelved(0));
    auto* button = view->message()->findChild<LabelButton*>();
    ASSERT_NE(button, nullptr);
    // A click needs both events. The position is in the button's own coordinates; the buttons held
    // are Left on the press and none on the release, when the finger is already up.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    // The click only starts the install, so its result is waited for.
    ASSERT_TRUE(waitUntil([&] { return InstalledApps::has(QStringLiteral("reader.pdf")); }));
    ASSERT_TRUE(opened());
}

TEST_F(PdfReadingViewTest, AFileNotHereOrOneThatWouldNotOpenShowsWhyAndStoresNothing)
{
    Book away = shelved(5, QString());
    open(away);
    // An empty path is known at once, without the renderer, so nothing is awaited here.
    ASSERT_TRUE(view->error());
    EXPECT_EQ(*view->error(), appStrings().pdfNotOnDevice());
    EXPECT_EQ(view->pageView(), nullptr);
    auto* back = view->message()->findChild<LabelButton*>();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->label(), appStrings().readerBackToLibrary());
    view.reset();

    // The .bad ending makes the fake's open() throw, and the error's text must reach the view
    // unchanged.
    open(shelved(5, QStringLiteral("/books/broken.bad")));
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value(); }));
    EXPECT_EQ(*view->error(), QStringLiteral("not a PDF file or a damaged one"));
    EXPECT_EQ(view->pageView(), nullptr);
    ASSERT_NE(view->message(), nullptr);
    view.reset();
    // The stored page stays 5, so a failed opening does not lose the reader's place.
    EXPECT_EQ(onShelf()->charOffset, 5);
    EXPECT_EQ(onShelf()->totalChars, 0);
}

TEST_F(PdfReadingViewTest, ClosingBeforeTheDocumentOpenedStoresNothing)
{
    open(shelved(30));
    // Dropped without waiting, before the document's opening has been taken in. Had the view
    // stored anything, totalChars would be 120.
    view.reset();
    const auto book = onShelf();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->charOffset, 30);
    EXPECT_EQ(book->totalChars, 0);
}

TEST_F(PdfReadingViewTest, OpensAtTheStoredPageAndSwitchesViewsAtTheSamePage)
{
    open(shelved(9));
    // The page is known from the shelf before the document opens: 9 stored means page 10.
    EXPECT_EQ(view->page(), 10);
    ASSERT_TRUE(opened());
    EXPECT_EQ(view->toolbar()->smallerButton(), nullptr);
    auto* scroll = qobject_cast<PdfScrollView*>(view->pageView());
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scroll->currentPage() == 10; }));

    view->_goTo(40);
    ASSERT_TRUE(waitUntil([&] { return scroll->currentPage() == 40; }));
    EXPECT_EQ(view->page(), 40);

    await(setPdfFlipMode(true));
    // Changing the mode puts another widget in place, so the scroll pointer from before must not
    // be used again; it is fetched anew after switching back.
    auto* flip = qobject_cast<PdfFlipView*>(view->pageView());
    ASSERT_NE(flip, nullptr);
    ASSERT_TRUE(waitUntil([&] { return flip->isOpen(); }));
    EXPECT_EQ(flip->shownPage(), 40);
    EXPECT_EQ(view->page(), 40);

    await(setPdfFlipMode(false));
    scroll = qobject_cast<PdfScrollView*>(view->pageView());
    ASSERT_NE(scroll, nullptr);
    // The new scroll view opens its document again and reaches page 40 only some time later.
    ASSERT_TRUE(waitUntil([&] { return scroll->isOpen() && scroll->currentPage() == 40; }));

    view.reset();
    const auto book = onShelf();
    ASSERT_TRUE(book);
    // Closing the view stored the place: page 40 as 39, with the page count in totalChars.
    EXPECT_EQ(book->charOffset, 39);
    EXPECT_EQ(book->totalChars, 120);
}

TEST_F(PdfReadingViewTest, DraggingTheRailToItsMiddleGoesToTheMiddlePage)
{
    {
        std::lock_guard guard(shared->lock);
        // With 101 pages the middle is a whole page: 51 has 50 on either side.
        shared->pages.assign(101, QSizeF(100, 141.4));
    }
    open(shelved(0));
    ASSERT_TRUE(opened());
    PdfPageRail* rail = view->rail();
    ASSERT_NE(rail, nullptr);
    const double h = view->height();
    const double margin = 0.025 * h;
    // The track's middle in the view's coordinates. At a height of 800 the margin is 20, the track
    // starts at 42 and is 716 long, so the middle is 42 + 358 = 400.
    const double middle = margin + 22 + (h - 2 * margin - 44) / 2;
    // The event needs the rail's own coordinates, so the rail's top within the view is taken off.
    const QPointF at(10, middle - rail->mapTo(view.get(), QPoint(0, 0)).y());
    QMouseEvent press(QEvent::MouseButtonPress, at, rail->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(rail, &press);
    EXPECT_TRUE(rail->dragging());
    // Half of the 100 steps between 101 pages, plus 1, gives 51. The press alone moves the page,
    // with no release needed.
    EXPECT_EQ(rail->label(), QStringLiteral("51 / 101"));
    EXPECT_EQ(view->page(), 51);
    QMouseEvent release(QEvent::MouseButtonRelease, at, rail->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(rail, &release);
    EXPECT_FALSE(rail->dragging());
    auto* scroll = qobject_cast<PdfScrollView*>(view->pageView());
    ASSERT_TRUE(waitUntil([&] { return scroll->currentPage() == 51; }));
    // Read while the view is still open: the jump itself stored the page, without waiting for the
    // screen to close.
    EXPECT_EQ(onShelf()->charOffset, 50);
}

TEST_F(PdfReadingViewTest, AOnePageDocumentHasNoRail)
{
    {
        std::lock_guard guard(shared->lock);
        shared->pages.assign(1, QSizeF(100, 141.4));
    }
    open(shelved(0));
    // Opened first, so that the missing rail is due to the single page and not to a count still
    // unknown.
    ASSERT_TRUE(opened());
    EXPECT_EQ(view->rail(), nullptr);
}

}  // namespace
}  // namespace kestu
