// PDF pages through the one render queue and the ten-image cache: widths and
// keys, eviction and the nearest-page search, skipped and failing jobs, the
// render thread with a fake renderer and with Qt PDF on files written here,
// and the page tile's placeholders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include "app/apps/reader/pdf_page_tile.h"
#include "app/apps/reader/pdf_render.h"
#include "tests/apps/reader/pdf_fakes.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using testing::ShapeRenderer;
using tests::settles;

// The height is always 10 pixels, so tests tell cached images apart by their width or by the
// colour of a pixel. The fill is needed because a newly made QImage holds undefined pixels.
QImage imageOfWidth(int width, QColor colour = Qt::gray)
{
    QImage image(width, 10, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The cache, the queue and the renderer are shared by the whole process, so each test empties the
// cache on both sides and swaps its fake renderer out at the end. Otherwise images kept under a
// key such as d/1@300 would leak into the next test.
class PdfRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetPdfPageCache();
        shared = std::make_shared<ShapeRenderer::Shared>();
        // Pages are numbered from 1, so page 2 is the landscape one and page 3 has no width. Tests
        // use page 9 as one that does not exist.
        shared->pages = {QSizeF(600, 800), QSizeF(800, 600), QSizeF(0, 800), QSizeF(600, 800),
                         QSizeF(600, 800)};
        setPdfRenderer(std::make_unique<ShapeRenderer>(shared));
    }
    void TearDown() override
    {
        setPdfRenderer(nullptr);
        resetPdfPageCache();
    }

    PdfDocument open(const QString& path = QStringLiteral("/books/a.pdf"))
    {
        return tests::await(openPdfDocument(path));
    }

    // Returns a copy made under the lock, because the renderer appends to the list from the render
    // thread while the test reads it.
    std::vector<int> rendered()
    {
        std::lock_guard guard(shared->lock);
        return shared->rendered;
    }

    // Holds the queue until released, as a long render would.
    Completer<bool> holdQueue()
    {
        // The job and the caller hold copies of one completer. Completing the returned copy
        // therefore ends the wait inside the job, and until then whatever is queued later has to
        // wait its turn.
        Completer<bool> gate;
        pdfQueued<bool>([gate]() -> QCoro::Task<bool> {
            auto future = gate.future();
            co_return co_await future;
        });
        return gate;
    }

    // Owned jointly with the fake renderer, so the test can set pages and failures and read back
    // what was drawn.
    std::shared_ptr<ShapeRenderer::Shared> shared;
};

// At scale 1 the product of layout width and pixel ratio stops at 1600, so 1000 x 2 gives 1600. A
// scale of 1.001 still counts as unzoomed, while 1.002 gives 1000 x 2 x 1.002 = 2004. Zoomed
// widths stop at 2048, as 1100 x 2 x 1.002 = 2204.4 shows. Zero, negative and NaN layouts come out
// as 1.
TEST(PdfRenderWidth, CapsAndFloor)
{
    struct Case {
        double layout, ratio, scale, expected;
    };
    const Case cases[] = {
        {800, 1, 1, 800},        {800, 2, 1, 1600},      {1000, 2, 1, 1600},   {1000, 2, 1.001, 1600},
        {1000, 2, 1.002, 2004},  {1100, 2, 1.002, 2048}, {700, 1, 2.5, 1750},    {0, 1, 1, 1},         {-5, 1, 1, 1},
        {std::nan(""), 1, 1, 1}, {5000, 1, 4, 2048},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pdfRenderWidth(c.layout, c.ratio, c.scale), c.expected)
            << c.layout << " " << c.ratio << " " << c.scale;
}

// Widths that round to the same whole pixel share one cached image: 799.6 and 800.4 both become
// 800. The 2.5 case tells this rounding from rounding to even, which would give 2.
TEST(PdfPageKey, RoundsWidthHalvesAwayFromZero)
{
    EXPECT_EQ(pdfPageKey(QStringLiteral("/books/a.pdf"), 3, 1199.6), QStringLiteral("/books/a.pdf/3@1200"));
    EXPECT_EQ(pdfPageKey(QStringLiteral("d"), 1, 799.6), pdfPageKey(QStringLiteral("d"), 1, 800.4));
    EXPECT_EQ(pdfPageKey(QStringLiteral("d"), 1, 2.5), QStringLiteral("d/1@3"));
    EXPECT_EQ(pdfPageKey(QStringLiteral("d"), 12, 1600), QStringLiteral("d/12@1600"));
}

// Eviction goes by the order in which images were remembered, not by when they were last read.
TEST_F(PdfRenderTest, EleventhImageEvictsTheOldestAndReadingDoesNotKeepOne)
{
    auto& cache = pdfPageCache();
    for (int page = 1; page <= 10; ++page)
        cache.remember(pdfPageKey(QStringLiteral("d"), page, 800), imageOfWidth(800));
    // Read the oldest: it is still the first out.
    ASSERT_TRUE(cache.find(QStringLiteral("d/1@800")));
    cache.remember(QStringLiteral("d/11@800"), imageOfWidth(800));
    EXPECT_FALSE(cache.contains(QStringLiteral("d/1@800")));
    EXPECT_TRUE(cache.contains(QStringLiteral("d/2@800")));
    EXPECT_EQ(cache.order().size(), PdfPageCache::kCapacity);

    // Remembering a cached key again moves it to the newest place, evicting nothing.
    cache.remember(QStringLiteral("d/2@800"), imageOfWidth(800));
    EXPECT_EQ(cache.order().size(), PdfPageCache::kCapacity);
    EXPECT_EQ(cache.order().last(), QStringLiteral("d/2@800"));
    // The order is now 3, 4 and so on up to 11, then 2. The new image therefore pushes out page 3,
    // although page 2 was first remembered earlier.
    cache.remember(QStringLiteral("d/12@800"), imageOfWidth(800));
    EXPECT_TRUE(cache.contains(QStringLiteral("d/2@800")));
    EXPECT_FALSE(cache.contains(QStringLiteral("d/3@800")));
}

TEST_F(PdfRenderTest, NearestPageIsTheWidestOfThatPageOnly)
{
    auto& cache = pdfPageCache();
    cache.remember(QStringLiteral("d/3@800"), imageOfWidth(800));
    cache.remember(QStringLiteral("d/3@1600"), imageOfWidth(1600, Qt::red));
    cache.remember(QStringLiteral("d/3@1600x"), imageOfWidth(5));  // not a number: width 0
    // Both this key and the next hold wider images than page 3 of d, so a search matching only the
    // start of the page number, or ignoring the document, would return 2000 instead of 1600.
    cache.remember(QStringLiteral("d/31@2000"), imageOfWidth(2000));
    cache.remember(QStringLiteral("other/3@2000"), imageOfWidth(2000));
    auto nearest = pdfNearestPage(QStringLiteral("d"), 3);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->width(), 1600);
    EXPECT_FALSE(pdfNearestPage(QStringLiteral("d"), 30));

    // Of equal widths the first remembered wins.
    cache.remember(QStringLiteral("e/1@900"), imageOfWidth(900, Qt::green));
    // The leading zero makes a different key that still parses to 900, which is how two entries of
    // one page can tie on width.
    cache.remember(QStringLiteral("e/1@0900"), imageOfWidth(900, Qt::blue));
    EXPECT_EQ(pdfNearestPage(QStringLiteral("e"), 1)->pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(PdfRenderTest, SkippedJobCostsNothingAndAFailureNeverStopsTheNext)
{
    std::vector<int> ran;
    auto gate = holdQueue();
    // The condition is asked when the job's turn comes, not when it is queued, so this job still
    // counts as waiting below. Its future then finishes with an empty optional and its body never
    // runs.
    auto skipped = pdfQueued<int>(
        [&ran]() -> QCoro::Task<int> {
            ran.push_back(1);
            co_return 1;
        },
        [] { return false; });
    auto failing = pdfQueued<int>([&ran]() -> QCoro::Task<int> {
        ran.push_back(2);
        throw PdfError("broken");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the plain call itself rather than travel through the task into the future.
        co_return 2;
    });
    auto third = pdfQueued<int>([&ran]() -> QCoro::Task<int> {
        ran.push_back(3);
        co_return 3;
    });
    // The gate job is already running and is not counted, which leaves the three queued after it.
    EXPECT_EQ(pdfRenderQueue().waiting(), 3u);
    EXPECT_TRUE(ran.empty());
    gate.complete(true);
    // The third job is last in line, so once it has settled the two before it have settled as well
    // and their results can be read without waiting.
    ASSERT_TRUE(settles(third));
    EXPECT_EQ(ran, (std::vector<int>{2, 3}));
    ASSERT_TRUE(skipped.isDone());
    EXPECT_FALSE(skipped.result().has_value());
    EXPECT_EQ(tests::failureOf(failing), "broken");
    EXPECT_EQ(third.result(), 3);
}

TEST_F(PdfRenderTest, JobsRunOneAfterAnotherInTheOrderQueued)
{
    std::vector<int> events;
    std::vector<Future<std::optional<int>>> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(pdfQueued<int>([i, &events]() -> QCoro::Task<int> {
            events.push_back(i);
            Completer<bool> later;
            // Completing from a posted call makes the job suspend halfway. If the queue let jobs
            // overlap, the next job's start would be logged before this one's end.
            detail::post([later] { later.complete(true); });
            auto pause = later.future();
            co_await pause;
            // The end mark is -i - 1 rather than -i because job 0 would otherwise log 0 twice. Job
            // 2, for example, logs 2 and then -3.
            events.push_back(-i - 1);
            co_return i;
        }));
    }
    ASSERT_TRUE(settles(jobs.back()));
    EXPECT_EQ(events, (std::vector<int>{0, -1, 1, -2, 2, -3, 3, -4}));
}

// The height follows from the page's shape: 600 by 800 at width 300 gives 400. The width is
// rounded first, so 1599.6 becomes 1600 and the 800 by 600 page comes out 1200 high.
TEST_F(PdfRenderTest, RendersAtTheWidthWithTheAspectKept)
{
    const auto doc = open();
    EXPECT_EQ(doc->pageCount, 5);
    auto portrait = tests::await(renderPdfPage(doc, 1, 300));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->size(), QSize(300, 400));
    auto landscape = tests::await(renderPdfPage(doc, 2, 1599.6));
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->size(), QSize(1600, 1200));

    // A page of no width gives no image, no error, and draws nothing.
    EXPECT_FALSE(tests::await(renderPdfPage(doc, 3, 300)));
    EXPECT_EQ(rendered().size(), 2u);

    // Unlike a page without width, a page number past the end is an error, and so is a file that
    // cannot be opened.
    EXPECT_THROW(tests::await(renderPdfPage(doc, 9, 300)), PdfError);
    EXPECT_THROW(tests::await(openPdfDocument(QStringLiteral("/books/x.bad"))), PdfError);
}

TEST_F(PdfRenderTest, AVeryTallPageIsDrawnNarrowerNotHuge)
{
    {
        std::lock_guard guard(shared->lock);
        // At the asked width of 1600 this page would be 16 000 000 pixels high. Limited to 16384,
        // its width is about 1.6 pixels, which has to become a whole number, hence the tolerance
        // on the ratio below.
        shared->pages = {QSizeF(10, 100000)};
    }
    const auto doc = open();
    auto image = tests::await(renderPdfPage(doc, 1, 1600));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height(), 16384);
    EXPECT_NEAR(double(image->width()) / image->height(), 10.0 / 100000, 0.001);
}

TEST_F(PdfRenderTest, PrefetchRendersOnceAndNotWhatIsCached)
{
    const auto doc = open();
    // An empty condition means the page is always wanted. This call draws the page and caches it
    // as d/1@300, the key the next call also rounds to.
    pdfPrefetch(doc, 1, QStringLiteral("d"), {}, 300);
    pdfPrefetch(doc, 1, QStringLiteral("d"), {}, 300.2);  // same key: skipped at its turn
    pdfPrefetch(doc, 4, QStringLiteral("d"), [] { return false; }, 300);
    pdfPrefetch(doc, 9, QStringLiteral("d"), {}, 300);  // fails quietly
    // Jobs run in order, so when this one is done all four prefetches have been drawn, skipped or
    // failed.
    auto marker = pdfQueued<bool>([]() -> QCoro::Task<bool> { co_return true; });
    ASSERT_TRUE(settles(marker));
    EXPECT_TRUE(pdfPageCache().contains(QStringLiteral("d/1@300")));
    EXPECT_FALSE(pdfPageCache().contains(QStringLiteral("d/4@300")));
    EXPECT_EQ(rendered().size(), 1u);
}

TEST_F(PdfRenderTest, TileShowsTheExactImageAtOnceElseTheNearest)
{
    const auto doc = open();
    pdfPageCache().remember(pdfPageKey(QStringLiteral("d"), 1, 300), imageOfWidth(300, Qt::red));
    PdfPageTile exact(doc, QStringLiteral("d"), 1, 300, Qt::black);
    EXPECT_EQ(exact.image().pixelColor(0, 0), QColor(Qt::red));
    // An exact hit leaves nothing waiting or running: the tile queues no render for an image it
    // already has.
    EXPECT_EQ(pdfRenderQueue().waiting() + pdfRenderQueue().busy(), 0u);

    PdfPageTile wider(doc, QStringLiteral("d"), 1, 200, Qt::black);
    EXPECT_EQ(wider.image().width(), 300);  // the placeholder
    ASSERT_TRUE(waitUntil([&] { return wider.image().width() == 200; }));
    EXPECT_TRUE(pdfPageCache().contains(QStringLiteral("d/1@200")));
}

TEST_F(PdfRenderTest, TileMovedToAnotherPageSkipsTheOldRender)
{
    const auto doc = open();
    // Only a narrow image of page 5 is cached. It lets the test see the placeholder first and the
    // 300 pixel render later.
    pdfPageCache().remember(pdfPageKey(QStringLiteral("d"), 5, 150), imageOfWidth(150, Qt::blue));
    // Held so that the render for page 4 is still waiting when the tile moves on. Had it started,
    // it could no longer be skipped.
    auto gate = holdQueue();
    PdfPageTile tile(doc, QStringLiteral("d"), 4, 300, Qt::black);
    EXPECT_TRUE(tile.image().isNull());
    tile.setConfig(5, 300);
    EXPECT_EQ(tile.image().pixelColor(0, 0), QColor(Qt::blue));
    gate.complete(true);
    ASSERT_TRUE(waitUntil([&] { return tile.image().width() == 300; }));
    const auto drawn = rendered();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], 5);
}

TEST_F(PdfRenderTest, TileKeepsItsImageUntilTheNewWidthIsReady)
{
    const auto doc = open();
    PdfPageTile tile(doc, QStringLiteral("d"), 1, 300, Qt::black);
    ASSERT_TRUE(waitUntil([&] { return !tile.image().isNull(); }));
    // Counting begins after the first image has arrived, so only the change of width is counted. A
    // blank shown in between would make it 2.
    int changes = 0;
    QObject::connect(&tile, &PdfPageTile::imageChanged, [&] { ++changes; });
    auto gate = holdQueue();
    tile.setConfig(1, 600);
    EXPECT_EQ(tile.image().width(), 300);
    gate.complete(true);
    ASSERT_TRUE(waitUntil([&] { return tile.image().width() == 600; }));
    EXPECT_EQ(changes, 1);  // straight from the old image to the new one
}

TEST_F(PdfRenderTest, TileSwallowsRenderErrorsAndAClosedTileIsSkipped)
{
    {
        std::lock_guard guard(shared->lock);
        shared->failing = {2};
    }
    const auto doc = open();
    PdfPageTile broken(doc, QStringLiteral("d"), 2, 300, Qt::black);
    auto gate = holdQueue();
    // Deleted while its render waits behind the gate, so the job finds its tile gone when its turn
    // comes.
    auto* gone = new PdfPageTile(doc, QStringLiteral("d"), 4, 300, Qt::black);
    delete gone;
    gate.complete(true);
    auto marker = pdfQueued<bool>([]() -> QCoro::Task<bool> { co_return true; });
    ASSERT_TRUE(settles(marker));
    EXPECT_TRUE(broken.image().isNull());
    EXPECT_TRUE(rendered().empty());
}

// Files written with Qt's own PDF writer, read back through Qt PDF.
class QtPdfTest : public ::testing::Test {
protected:
    // With no renderer set, documents are opened through Qt PDF instead of a fake.
    void SetUp() override
    {
        resetPdfPageCache();
        setPdfRenderer(nullptr);
    }
    void TearDown() override { resetPdfPageCache(); }

    // Takes one flag for each page, true for landscape, and needs at least one because the first
    // is read before the loop. Returns the path of the finished file.
    QString writePdf(const QString& name, const std::vector<bool>& landscape)
    {
        const QString path = dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The orientation has to be set before the painter starts, since that begins the first
        // page. Later pages take theirs just before newPage() for the same reason.
        writer.setPageOrientation(landscape.front() ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPainter painter(&writer);
        for (std::size_t i = 0; i < landscape.size(); ++i) {
            if (i > 0) {
                writer.setPageOrientation(landscape[i] ? QPageLayout::Landscape : QPageLayout::Portrait);
                writer.newPage();
            }
            // The writer's default is 1200 dots per inch, so an A4 page is about 9900 units wide
            // and this square covers a fifth of it. Rendered 400 pixels wide, it reaches to about
            // pixel 80, well past the point at 20, 20 that is checked.
            painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
            painter.drawText(QPoint(3000, 3000), QStringLiteral("Page %1").arg(i + 1));
        }
        // Ending the painter completes the file, which must happen before anyone opens the path.
        painter.end();
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(QtPdfTest, OpensRendersAndClosesMixedPages)
{
    const QString path = writePdf(QStringLiteral("three.pdf"), {false, true, false});
    const auto doc = tests::await(openPdfDocument(path));
    ASSERT_EQ(doc->pageCount, 3);
    const QSizeF first = tests::await(pdfPageSize(doc, 1));
    // A4 is 210 by 297 mm, and 297 / 210 is about 1.414. The same ratio gives the heights below:
    // 400 x 1.414 is about 566 upright and 400 / 1.414 about 283 on its side.
    EXPECT_NEAR(first.height() / first.width(), 1.414, 0.01);

    auto portrait = tests::await(renderPdfPage(doc, 1, 400));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width(), 400);
    EXPECT_NEAR(portrait->height(), 566, 1);
    // The page is drawn on white, the filled corner black.
    EXPECT_EQ(portrait->pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(portrait->pixelColor(390, 550), QColor(Qt::white));

    auto landscape = tests::await(renderPdfPage(doc, 2, 400));
    ASSERT_TRUE(landscape);
    EXPECT_NEAR(landscape->height(), 283, 1);

    EXPECT_TRUE(tests::await(closePdfDocument(doc)));
    // The handle is still held here, but once closed the document refuses to render instead of
    // returning an empty image.
    EXPECT_THROW(tests::await(renderPdfPage(doc, 1, 400)), PdfError);
}

TEST_F(QtPdfTest, DamagedOrMissingFilesFailWithTheRenderersReason)
{
    const QString junk = dir.filePath(QStringLiteral("junk.pdf"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header is that of a PDF but no objects follow, so the failure comes from parsing the
    // contents and not from a missing file.
    file.write("%PDF-1.4\nthis is not really a document\n");
    file.close();
    try {
        tests::await(openPdfDocument(junk));
        FAIL() << "a damaged file opened";
    } catch (const PdfError& e) {
        // Caught by hand rather than with EXPECT_THROW so the message can be checked: it must not
        // be empty.
        EXPECT_STRNE(e.what(), "");
    }
    EXPECT_THROW(tests::await(openPdfDocument(dir.filePath(QStringLiteral("none.pdf")))), PdfError);
}

}  // namespace
}  // namespace kestu
