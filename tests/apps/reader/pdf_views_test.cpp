// The scroll and flip views offscreen: opening, the first-page probe and the
// queued close, tiles only for the slots on screen, the current page from the
// offset, jumps, flings on the fake clock just under and at the turning speed,
// the wheel, the neighbours prefetched, and zooming by Ctrl + wheel and a
// double click. PDFs are written here with Qt's own writer, or drawn by a
// fake renderer where exact page shapes matter.
#include <gtest/gtest.h>

#include <mutex>

#include <QtCore/QTemporaryDir>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/apps/reader/pdf_views.h"
#include "tests/apps/reader/pdf_fakes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using testing::ShapeRenderer;
using tests::waitUntil;

// Positions are in the widget's own coordinates. A move names no button of its own and only
// reports those held, as Qt does for real input, and sendEvent delivers before it returns.
void sendMouse(QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::NoButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

void click(QWidget* to, QPointF at)
{
    sendMouse(to, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(to, QEvent::MouseButtonRelease, at);
}

// Views report through callbacks into the vectors below, so a test reads what happened from them.
// The callbacks capture the fixture, which is fine as long as a view does not outlive its test.
class PdfViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetPdfPageCache();
        shared = std::make_shared<ShapeRenderer::Shared>();
        // Square pages make the arithmetic simple: a slot is as high as the view is wide, plus 8
        // pixels.
        shared->pages.assign(10, QSizeF(100, 100));
        setPdfRenderer(std::make_unique<ShapeRenderer>(shared));
    }
    void TearDown() override
    {
        // Jobs left by closed views may still be queued, so they run out before the fake renderer
        // is taken away.
        drain();
        setPdfRenderer(nullptr);
        resetPdfPageCache();
    }

    // Waits until every job queued so far has run.
    void drain()
    {
        // The queue keeps its order, so this job finishes only after those queued before it. Jobs
        // that they queue in turn come later, which is why some tests drain twice.
        auto marker = pdfQueued<bool>([]() -> QCoro::Task<bool> { co_return true; });
        ASSERT_TRUE(waitUntil([&] { return marker.isDone(); }));
        QCoreApplication::processEvents();
    }

    PdfPageView::Events events()
    {
        PdfPageView::Events e;
        e.onOpened = [this](int count) { openedWith.push_back(count); };
        e.onError = [this](QString error) { errors.push_back(error); };
        return e;
    }

    // Copies one field of the fake's state while holding the lock, so the caller can inspect it
    // without racing the render thread.
    template <class T>
    T locked(T ShapeRenderer::Shared::*field)
    {
        std::lock_guard guard(shared->lock);
        return (*shared).*field;
    }

    // Returns once the document has opened or failed. The wait looks at openedWith and errors, so
    // a test that opens a second view must clear them first, or the wait ends at once on the old
    // entries.
    std::unique_ptr<PdfScrollView> scrollView(int page, QSize size = QSize(992, 600))
    {
        auto view = std::make_unique<PdfScrollView>(
            QStringLiteral("/books/s.pdf"), page, &handle, [this](int p) { pages.push_back(p); }, events(),
            Qt::white, Qt::blue);
        view->resize(size);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return !openedWith.empty() || !errors.empty(); }));
        QCoreApplication::processEvents();
        return view;
    }

    std::unique_ptr<PdfFlipView> flipView(int page, QSize size = QSize(400, 600))
    {
        // The same waiting rule holds here as for the scroll view. Page turns are only recorded in
        // steps; the view's own page stays as it was.
        auto view = std::make_unique<PdfFlipView>(
            QStringLiteral("/books/f.pdf"), page, [this](int d) { steps.push_back(d); }, events(), Qt::white,
            Qt::blue);
        view->resize(size);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return !openedWith.empty() || !errors.empty(); }));
        QCoreApplication::processEvents();
        return view;
    }

    std::shared_ptr<ShapeRenderer::Shared> shared;
    // Declared in the fixture so that it outlives the views attached to it.
    PdfScrollHandle handle;
    std::vector<int> openedWith;
    std::vector<QString> errors;
    std::vector<int> pages;
    // One entry for each turn asked for: -1 back, 1 forward.
    std::vector<int> steps;
};

TEST_F(PdfViewsTest, CurrentPageIsTheSlotNearestTheTop)
{
    auto view = scrollView(1);
    ASSERT_EQ(openedWith, std::vector<int>{10});
    // 992 wide square pages: slots of 1000 pixels.
    ASSERT_DOUBLE_EQ(view->itemExtent(), 1000);
    // The offset divided by the slot height is rounded: 2.499 gives slot 2, which is page 3, and
    // 2.5 gives slot 3, which is page 4. Each change is reported once.
    view->scrollTo(2499);
    EXPECT_EQ(view->currentPage(), 3);
    view->scrollTo(2500);
    EXPECT_EQ(view->currentPage(), 4);
    EXPECT_EQ(pages, (std::vector<int>{3, 4}));
}

TEST_F(PdfViewsTest, StartPageIsClampedAndAJumpNearTheEndStopsAtTheLastOffset)
{
    struct Case {
        int asked, current;
    };
    // The list holds 10 000 pixels, 600 of them on screen.
    const Case cases[] = {{0, 1}, {-3, 1}, {4, 4}, {10, 10}, {99, 10}};
    for (const auto& c : cases) {
        openedWith.clear();
        auto view = scrollView(c.asked);
        // The jump to the start page can follow the opening, so the page is waited for. Asking for
        // page 10 stops at offset 9400, and 9.4 still rounds to the tenth slot.
        ASSERT_TRUE(waitUntil([&] { return view->currentPage() == c.current; })) << c.asked;
        EXPECT_LE(view->scrollYNow(), view->maxScrollY());
    }
    // With 2600 on screen the offset stops at 7400, whose nearest slot is page 8.
    openedWith.clear();
    auto view = scrollView(1, QSize(992, 2600));
    handle.jumpToPage(10);
    // Page 10 would start at 9000, but the view cannot scroll past 7400. That is 7.4 slots, which
    // rounds to 7, so page 8 is current.
    EXPECT_DOUBLE_EQ(view->scrollYNow(), 10000 - 2600);
    EXPECT_EQ(view->currentPage(), 8);
}

TEST_F(PdfViewsTest, OnlyTheSlotsOnScreenGetTiles)
{
    {
        std::lock_guard guard(shared->lock);
        shared->pages.assign(1000, QSizeF(100, 100));
    }
    auto view = scrollView(500);
    ASSERT_TRUE(waitUntil([&] { return view->currentPage() == 500; }));
    const auto tiles = view->tiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0]->page(), 500);
    // The view now covers 499 700 to 500 300. Page 500 ends at 500 000, where page 501 begins, so
    // both are partly visible.
    view->scrollTo(499 * 1000 + 700);
    std::vector<int> shown;
    for (PdfPageTile* tile : view->tiles())
        shown.push_back(tile->page());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<int>{500, 501}));
    drain();
    // Only pages that were on screen were drawn: page 1 in the first frame,
    // before the jump to the reading position.
    for (int page : locked(&ShapeRenderer::Shared::rendered))
        EXPECT_TRUE(page == 1 || page == 500 || page == 501) << page;
}

TEST_F(PdfViewsTest, ClosingWhileOpeningClosesTheDocumentAndCallsNothing)
{
    {
        // Destroyed before events are processed, so the opening is still under way and finishes
        // with no view left to receive it.
        auto view = std::make_unique<PdfScrollView>(QStringLiteral("/books/s.pdf"), 1, &handle, [](int) {},
                                                    events(), Qt::white, Qt::blue);
    }
    EXPECT_EQ(handle.attached(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return locked(&ShapeRenderer::Shared::closed) == 1; }));
    // Gives a late callback the chance to arrive before the vectors are checked for being empty.
    drain();
    EXPECT_EQ(locked(&ShapeRenderer::Shared::opened), 1);
    EXPECT_TRUE(openedWith.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(PdfViewsTest, DisposalQueuesTheCloseBehindTheJobsAlreadyQueued)
{
    auto view = flipView(1);
    Completer<bool> gate;
    pdfQueued<bool>([gate]() -> QCoro::Task<bool> {
        auto wait = gate.future();
        co_return co_await wait;
    });
    // The close request joins the queue behind the gate, so a render already queued for this
    // document never meets a closed one.
    view.reset();
    // Enough rounds of the event loop for a close that bypassed the queue to show up. The check is
    // for at least one waiting job, since others may be queued too.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_GE(pdfRenderQueue().waiting(), 1u);
    EXPECT_EQ(locked(&ShapeRenderer::Shared::closed), 0);
    gate.complete(true);
    ASSERT_TRUE(waitUntil([&] { return locked(&ShapeRenderer::Shared::closed) == 1; }));
}

TEST_F(PdfViewsTest, OpeningErrorsAndOddFirstPages)
{
    auto bad = std::make_unique<PdfFlipView>(QStringLiteral("/books/x.bad"), 1, [](int) {}, events(), Qt::white,
                                             Qt::blue);
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], QStringLiteral("not a PDF file or a damaged one"));
    EXPECT_FALSE(bad->isOpen());
    // The old error would satisfy the wait inside flipView before the next document had opened.
    errors.clear();

    {
        std::lock_guard guard(shared->lock);
        // A height of zero gives no usable ratio, so the view falls back to the A4 shape, width
        // over height, and reports no error.
        shared->pages = {QSizeF(100, 0), QSizeF(100, 100)};
    }
    auto flat = flipView(1);
    ASSERT_TRUE(flat->isOpen());
    EXPECT_DOUBLE_EQ(flat->aspect(), 1 / 1.414);
    EXPECT_TRUE(errors.empty());

    {
        std::lock_guard guard(shared->lock);
        shared->pages.clear();
    }
    openedWith.clear();
    auto empty = scrollView(1);
    // A document without pages still counts as opened, with a count of 0, and gets no tiles.
    EXPECT_EQ(openedWith, std::vector<int>{0});
    EXPECT_TRUE(empty->tiles().empty());
}

TEST_F(PdfViewsTest, AFlingTurnsOnePageFromOneHundredTwentyPixelsASecond)
{
    tests::FakeClock clock;
    auto view = flipView(5);
    QWidget* area = view->pointerArea();
    // The whole movement takes 100 ms on the fake clock, so the speed in pixels a second is ten
    // times dy. Exactly 12 pixels reaches 120 and turns, 11.99 does not. Dragging down goes back a
    // page, dragging up goes forward.
    auto fling = [&](double dy) {
        sendMouse(area, QEvent::MouseButtonPress, QPointF(200, 300), Qt::LeftButton);
        clock.advance(100);
        sendMouse(area, QEvent::MouseMove, QPointF(200, 300 + dy), Qt::LeftButton);
        sendMouse(area, QEvent::MouseButtonRelease, QPointF(200, 300 + dy));
        clock.advance(1000);  // past the double-tap window
    };
    fling(11.99);  // 119.9 px/s
    EXPECT_TRUE(steps.empty());
    fling(12.0);
    EXPECT_EQ(steps, std::vector<int>{-1});
    fling(-40);
    EXPECT_EQ(steps, (std::vector<int>{-1, 1}));
    // The page never follows the finger.
    EXPECT_DOUBLE_EQ(view->scrollYNow(), 0);

    // A wheel notch turns one page.
    QWheelEvent wheel(QPointF(200, 300), area->mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &wheel);
    EXPECT_EQ(steps, (std::vector<int>{-1, 1, 1}));
}

TEST_F(PdfViewsTest, NoTurnsWhileZoomedAndDoubleClickZooms)
{
    tests::FakeClock clock;
    auto view = flipView(5);
    QWidget* area = view->pointerArea();
    click(area, QPointF(100, 100));
    clock.advance(100);
    click(area, QPointF(100, 100));
    // Two conditions, because the scale is reached for good only when the temporary transform is
    // gone and the layout has taken over.
    ASSERT_TRUE(waitUntil([&] { return view->zoom().zoomScale() == 2.5 && !view->zoom()._zoomMatrix(); }));
    // The tapped point stayed where it was.
    EXPECT_DOUBLE_EQ(view->scrollXNow(), 100 * 2.5 - 100);
    // The point at 100 lies at 250 after scaling by 2.5, so the view must scroll by 150 to keep it
    // under the pointer.
    EXPECT_DOUBLE_EQ(view->scrollYNow(), 100 * 2.5 - 100);
    clock.advance(1000);

    sendMouse(area, QEvent::MouseButtonPress, QPointF(200, 300), Qt::LeftButton);
    clock.advance(50);
    // 40 pixels in 50 ms is 800 pixels a second, far above the turning speed, so only the zoom can
    // be what prevents a turn.
    sendMouse(area, QEvent::MouseMove, QPointF(200, 340), Qt::LeftButton);
    sendMouse(area, QEvent::MouseButtonRelease, QPointF(200, 340));
    EXPECT_TRUE(steps.empty());
    EXPECT_DOUBLE_EQ(view->scrollYNow(), 150 - 40);  // it panned instead
}

TEST_F(PdfViewsTest, CtrlWheelZoomsAtThePointerAndRendersAgainWhenSettled)
{
    tests::FakeClock clock;
    auto view = scrollView(1, QSize(400, 600));
    QWidget* area = view->pointerArea();
    const double widthBefore = view->tiles().front()->renderWidth();
    // The clock stands still between the notches, so they add up to one zoom that has not settled
    // yet.
    for (int i = 0; i < 4; ++i) {
        QWheelEvent wheel(QPointF(200, 300), area->mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
    }
    // While it zooms only the transform moves.
    EXPECT_DOUBLE_EQ(view->zoom().zoomScale(), 1.0);
    ASSERT_TRUE(view->zoom()._zoomMatrix());
    clock.advance(PinchZoom::kDesktopSettleMs);
    ASSERT_TRUE(waitUntil([&] { return !view->zoom()._zoomMatrix(); }));
    // Each notch multiplies the scale by the same step, so four of them give its fourth power.
    const double scale = std::pow(PinchZoom::kWheelStep, 4);
    EXPECT_NEAR(view->zoom().zoomScale(), scale, 1e-9);
    EXPECT_NEAR(view->zoom().renderScale(), scale, 1e-9);
    EXPECT_GT(view->tiles().front()->renderWidth(), widthBefore);
    // The point under the pointer moves from 200 to 200 x scale, and the offset makes up the
    // difference.
    EXPECT_NEAR(view->scrollXNow(), 200 * scale - 200, 1e-6);
}

TEST_F(PdfViewsTest, FlipPrefetchesOnlyTheNeighboursThatExist)
{
    struct Case {
        int page;
        std::vector<int> drawn;
    };
    const Case cases[] = {{1, {1, 2}}, {10, {9, 10}}, {5, {4, 5, 6}}};
    for (const auto& c : cases) {
        // Pages 1 to 10 overlap between the cases, and one still cached from an earlier case would
        // not be drawn again.
        resetPdfPageCache();
        {
            std::lock_guard guard(shared->lock);
            shared->rendered.clear();
        }
        openedWith.clear();
        auto view = flipView(c.page);
        // The second pass catches jobs that were queued while the first one ran.
        drain();
        drain();
        auto drawn = locked(&ShapeRenderer::Shared::rendered);
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, c.drawn) << c.page;
    }
}

TEST_F(PdfViewsTest, NeighboursOfAPageLeftBehindAreNotRendered)
{
    auto view = flipView(1);
    // Page 1 and its neighbour are finished before the gate closes, so they cannot appear in the
    // list that is cleared below.
    drain();
    Completer<bool> gate;
    pdfQueued<bool>([gate]() -> QCoro::Task<bool> {
        auto wait = gate.future();
        co_return co_await wait;
    });
    {
        std::lock_guard guard(shared->lock);
        shared->rendered.clear();
    }
    view->setPage(5);  // queues pages 5, 6 and 4
    view->setPage(9);  // the user moved on: 4 and 6 are no longer wanted
    gate.complete(true);
    drain();
    drain();
    auto drawn = locked(&ShapeRenderer::Shared::rendered);
    std::sort(drawn.begin(), drawn.end());
    // Page 5 is missing too: its tile had moved to page 9 before the render got its turn.
    EXPECT_EQ(drawn, (std::vector<int>{8, 9, 10}));
}

// Runs without the fixture because it needs Qt PDF and real page shapes. The first page is upright
// A4 and sets the slot shape, and the landscape second page has to fit inside such a slot.
TEST(PdfViewsOnFiles, MixedPagesFitTheirSlots)
{
    resetPdfPageCache();
    setPdfRenderer(nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mixed.pdf"));
    {
        // The inner block ends the painter and then the writer, in that order, so the file is
        // complete before the view opens it.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                writer.setPageOrientation(i == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
                writer.newPage();
            }
            painter.fillRect(QRect(0, 0, 500, 500), Qt::black);
        }
    }
    int opened = -1;
    PdfScrollView view(path, 1, nullptr, [](int) {}, {[&](int n) { opened = n; }, {}}, Qt::white, Qt::blue);
    // A page 420 wide is about 594 high, so 900 pixels show the first slot and part of the second,
    // which gives the two tiles waited for below.
    view.resize(420, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return opened == 3; }));
    EXPECT_NEAR(view.aspect(), 210.0 / 297, 0.01);
    ASSERT_TRUE(waitUntil([&] {
        const auto tiles = view.tiles();
        return tiles.size() == 2 && !tiles[0]->image().isNull() && !tiles[1]->image().isNull();
    }));
    for (PdfPageTile* tile : view.tiles()) {
        const double ratio = double(tile->image().width()) / tile->image().height();
        // Each image keeps its own page's ratio, about 1.41 for the landscape page and 0.71 for
        // the upright one, instead of being stretched to the slot.
        EXPECT_NEAR(ratio, tile->page() == 2 ? 297.0 / 210 : 210.0 / 297, 0.01) << tile->page();
    }
    resetPdfPageCache();
}

}  // namespace
}  // namespace kestu
