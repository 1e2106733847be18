// Pages cut from a book's text with a bundled font (Debian's Roboto), the
// slices and snapshots of a run on the fake clock, its cancellation, the
// sentence and break rules, and the page cache's checks.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextLayout>

#include "app/storage/app_storage.h"
#include "app/apps/reader/page_cache.h"
#include "app/apps/reader/pagination.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::await;

// Pages made by paginate() are laid out a second time and measured, then the sentence and page
// lookup rules are checked on small tables, and last the cache's files. A run moves on only as the
// fake clock is advanced, so runToEnd keeps turning it until a list marked complete arrives. This
// style goes both to the runs and to the second layout, since a page can only be measured with the
// font and spacing that cut it. The cache tests point the storage roots at a temporary folder and
// plant files there themselves, so that load meets content save did not write.
PageStyle robotoStyle()
{
    // The static makes the font register once per process, on the first call; later calls reuse
    // the family name.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"));
        // addApplicationFont gives -1 when the file cannot be loaded; the plain name then lets Qt
        // look for an installed family.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("Roboto") : families.first();
    }();
    PageStyle style;
    style.font = QFont(family);
    style.fontSize = 17;
    style.lineHeight = 1.5;
    return style;
}

// Paragraph i starts at sentence i % 4 and takes five of the four in turn, so paragraph 1 holds
// sentences 1, 2, 3, 0, 1. Neighbouring paragraphs differ, and the text is the same on every run.
QString bookText(int paragraphs)
{
    const QStringList sentences{
        QStringLiteral("The path climbed through birches and then through grey rock."),
        QStringLiteral("We counted cairns to keep our minds off the wind, and lost count twice."),
        QStringLiteral("At the saddle the lake opened below us, flat and dark as a slate roof."),
        QStringLiteral("\"Is there any tea left?\" someone asked."),
    };
    QStringList out;
    for (int i = 0; i < paragraphs; ++i) {
        QString paragraph;
        for (int j = 0; j < 5; ++j)
            paragraph += sentences[(i + j) % sentences.size()] + u' ';
        out << paragraph.trimmed();
    }
    return out.join(QStringLiteral("\n\n"));
}

struct PageRun {
    std::vector<std::pair<std::size_t, bool>> emissions;  // sizes and completeness
    PageList last;
};

// Drives a run on the fake clock to its end.
PageRun runToEnd(tests::FakeClock& clock, const QString& text, QSizeF size)
{
    // Declared before the pagination because the listener writes to it by reference; locals are
    // destroyed in reverse order, so the run is gone before what it writes to.
    PageRun run;
    // The returned handle has to be held: dropping it ends the run.
    auto pagination = paginate(Qt::LeftToRight, 1.0, size, robotoStyle(), text, [&run](const PageList& pages, bool complete) {
        run.emissions.emplace_back(pages.size(), complete);
        run.last = pages;
    });
    // The bound turns a run that never completes into a failed expectation instead of a hang. The
    // empty() test comes first because back() on an empty vector is undefined.
    for (int i = 0; i < 100'000 && (run.emissions.empty() || !run.emissions.back().second); ++i)
        clock.advance(0);
    return run;
}

class PaginationTest : public ::testing::Test {
protected:
    tests::FakeClock clock;
};

TEST_F(PaginationTest, NothingToLayOutGivesOneEmptyList)
{
    // No text, no width and no height each end the same way: one call, with no pages and already
    // complete, so a listener is not left waiting.
    for (const auto& [text, size] : {std::pair{QString(), QSizeF(300, 400)}, std::pair{QStringLiteral("x"), QSizeF(0, 400)},
                                     std::pair{QStringLiteral("x"), QSizeF(300, 0)}}) {
        const PageRun run = runToEnd(clock, text, size);
        ASSERT_EQ(run.emissions.size(), 1u);
        EXPECT_EQ(run.emissions[0], std::make_pair(std::size_t(0), true));
    }
}

TEST_F(PaginationTest, AShortTextIsOnePageToldTwice)
{
    const QString text = QStringLiteral("A short note.");
    const PageRun run = runToEnd(clock, text, QSizeF(400, 300));
    // The snapshot after page 1 comes even when that page is the whole text, so the same list is
    // told again as complete.
    const std::vector<std::pair<std::size_t, bool>> expected{{1, false}, {1, true}};
    EXPECT_EQ(run.emissions, expected);
    // A page's end is exclusive: these 13 characters make the page {0, 13}.
    EXPECT_EQ(run.last, (PageList{{0, text.size()}}));
}

TEST_F(PaginationTest, PagesCoverTheTextWithWholeLinesInSlicesOfSixteen)
{
    QString text = bookText(120);
    // A long link without a break, and characters outside the BMP.
    text.insert(text.size() / 2, QStringLiteral(" https://example.org/") + QString(300, u'a') + u' ');
    text += QStringLiteral(" \U0001F600\U0001F600\U0001F600 end.");
    const QSizeF area(300, 240);
    const PageRun run = runToEnd(clock, text, area);
    const PageList& pages = run.last;
    // Over 33 pages guarantees that the loop below meets at least the snapshots at 16 and 32.
    ASSERT_GT(pages.size(), 33u);

    // Snapshots after page 1, then every 16 pages, then the whole list.
    ASSERT_GE(run.emissions.size(), 3u);
    EXPECT_EQ(run.emissions.front(), std::make_pair(std::size_t(1), false));
    // The first and last emissions are checked apart. A 40-page text, for example, should give 1,
    // 16, 32 and then 40.
    for (std::size_t i = 1; i + 1 < run.emissions.size(); ++i)
        EXPECT_EQ(run.emissions[i], std::make_pair(16 * i, false));
    EXPECT_EQ(run.emissions.back(), std::make_pair(pages.size(), true));

    // Holds the end of the page before. Each page must start exactly there, which rules out gaps
    // and overlaps, and after the loop it must equal the text's length.
    std::int64_t at = 0;
    const PageStyle style = robotoStyle();
    for (const BookPage& page : pages) {
        ASSERT_EQ(page.start, at);
        ASSERT_GT(page.end, page.start);
        // A high surrogate as the last unit would mean that a character stored as two UTF-16 units
        // was split between two pages. The check above makes end - 1 a valid index.
        EXPECT_FALSE(text[page.end - 1].isHighSurrogate()) << page.end;
        at = page.end;
        // What a page holds fits its area when painted the same way.
        QTextLayout layout;
        setUpPageLayout(layout, text.mid(page.start, page.end - page.start), style, 1.0, Qt::LeftToRight);
        // The area's height is not passed here, so a page holding too many lines shows up in the
        // comparison below.
        layOutPageLines(layout, area.width(), style, 1.0, 1e9);
        // A page ending in a line feed leaves an empty line after it: nothing to paint.
        int lastLine = layout.lineCount() - 1;
        while (lastLine > 0 && layout.lineAt(lastLine).textLength() == 0)
            --lastLine;
        const QTextLine last = layout.lineAt(lastLine);
        // The bottom is taken from the line's own ascent and descent, not from the 1.5 line
        // height; 0.01 allows for floating-point rounding.
        EXPECT_LE(last.position().y() + last.ascent() + last.descent(), area.height() + 0.01) << page.start;
    }
    EXPECT_EQ(at, text.size());
}

TEST_F(PaginationTest, DroppingARunStopsItAtOnce)
{
    int told = 0;
    std::unique_ptr<Pagination> run;
    // The listener resets the variable this call assigns, so the test relies on the first page
    // being told after paginate has returned. The run is then destroyed while its own listener is
    // still on the stack.
    run = paginate(Qt::LeftToRight, 1.0, QSizeF(300, 240), robotoStyle(), bookText(120),
                   [&](const PageList&, bool) {
                       ++told;
                       run.reset();  // from inside the listener
                   });
    for (int i = 0; i < 10; ++i)
        clock.advance(0);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(run, nullptr);
    // A timer left behind would later fire for a run that no longer exists.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(PageRules, SentencesEndOnlyBeforeAnOpeningCharacter)
{
    struct Case {
        const char16_t* text;
        std::int64_t expected;
    };
    // The expected value is the offset where the next sentence begins, or -1. In the first case
    // the stop is at 7 and the space at 8, so the answer is 9, the T.
    const Case cases[] = {
        {u"one two. Three", 9},
        {u"see p. three", -1},        // an abbreviation inside a sentence
        {u"he said.\" Then", 10},     // after a closing mark
        {u"stop!  (aside)", 7},       // the latest offset after the whitespace
        {u"end? 42 apples", 5},
        {u"wait\u2026 \u2014 no", 6},
        {u"no end here", -1},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(lastSentenceEnd(text, 0, text.size()), c.expected) << text.toStdString();
    }
    // Never the very start of the span.
    EXPECT_EQ(lastSentenceEnd(QStringLiteral(". A"), 1, 3), -1);
}

TEST(PageRules, AnOffsetFindsItsPage)
{
    const PageList pages{{0, 10}, {10, 25}, {25, 40}};
    // Ends are exclusive, so offset 10 is already on page 1, counting from 0. Offsets at or past
    // the text's end, 40 and 500, fall on the last page.
    const std::pair<std::int64_t, int> cases[] = {{0, 0}, {9, 0}, {10, 1}, {24, 1}, {25, 2}, {40, 2}, {500, 2}};
    for (const auto& [offset, page] : cases)
        EXPECT_EQ(pageForOffset(pages, offset), page) << offset;
    // An empty list also gives 0, so the result is no valid index until the list is known to have
    // pages.
    EXPECT_EQ(pageForOffset({}, 5), 0);
}

class PageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { setAppStorageRoots(folder.file(QStringLiteral("docs")), folder.file(QStringLiteral("tmp"))); }
    void TearDown() override { setAppStorageRoots({}, {}); }
    // Has to match the folder the cache itself uses: with another one, the damaged files below
    // would be refused merely for not being found. The last test confirms it by finding the saved
    // file here.
    QString dir() const { return folder.file(QStringLiteral("tmp")) + QStringLiteral("/apps/reader/pages"); }
    void put(const QString& key, const QByteArray& bytes)
    {
        QDir().mkpath(dir());
        QFile file(dir() + u'/' + key + QStringLiteral(".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    tests::TempAppFolder folder;
};

TEST_F(PageCacheTest, KeysRoundLikeThePageArea)
{
    EXPECT_EQ(PageCache::keyOf(QStringLiteral("file:war.txt"), 17, 1.0, QSizeF(756, 530.4)),
              u"file_war_txt_17_s100_756x530");
    // 755.5 and 756.4 both round to 756, 529.6 and 530.4 both to 530, so areas differing by a
    // fraction of a pixel share one file.
    EXPECT_EQ(PageCache::keyOf(QStringLiteral("a"), 17, 1.0, QSizeF(755.5, 529.6)),
              PageCache::keyOf(QStringLiteral("a"), 17, 1.0, QSizeF(756.4, 530.4)));
    EXPECT_EQ(PageCache::keyOf(QStringLiteral("doc:7"), 20, 1.25, QSizeF(300, 200)), u"doc_7_20_s125_300x200");
}

TEST_F(PageCacheTest, OnlyAWholeListForThisTextIsTaken)
{
    await(PageCache::save(QStringLiteral("good"), 40, {{0, 10}, {10, 40}}));
    EXPECT_EQ(await(PageCache::load(QStringLiteral("good"), 40)), (PageList{{0, 10}, {10, 40}}));
    // The stored length is compared with the text's: a list saved for 40 characters is refused for
    // 41.
    EXPECT_EQ(await(PageCache::load(QStringLiteral("good"), 41)), std::nullopt);
    EXPECT_EQ(await(PageCache::load(QStringLiteral("missing"), 40)), std::nullopt);
    // Each entry breaks one rule. "empty page", for instance, joins up and ends at 40, so only its
    // zero-length first page can give it away.
    const std::pair<const char*, const char*> bad[] = {
        {"empty", R"({"len":40,"p":[]})"},
        {"not json", R"({"len":40,"p":[[0,40])"},
        {"gap", R"({"len":40,"p":[[0,10],[12,40]]})"},
        {"short", R"({"len":40,"p":[[0,10],[10,30]]})"},
        {"not from 0", R"({"len":40,"p":[[5,40]]})"},
        {"empty page", R"({"len":40,"p":[[0,0],[0,40]]})"},
        {"past the end", R"({"len":40,"p":[[0,50]]})"},
        {"not pairs", R"({"len":40,"p":[[0,"40"]]})"},
    };
    for (const auto& [name, json] : bad) {
        put(QString::fromLatin1(name).replace(u' ', u'_'), json);
        EXPECT_EQ(await(PageCache::load(QString::fromLatin1(name).replace(u' ', u'_'), 40)), std::nullopt) << name;
    }
}

TEST_F(PageCacheTest, TheOldestFilesGoPastTheLimit)
{
    // A day back keeps every planted file older than the one saved below.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < PageCache::kKeptFiles; ++i) {
        const QString key = QStringLiteral("k%1").arg(i);
        put(key, R"({"len":1,"p":[[0,1]]})");
        QFile file(dir() + u'/' + key + QStringLiteral(".json"));
        // ReadWrite keeps the content, where WriteOnly alone would truncate it; setFileTime needs
        // the file open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime));
    }
    // This makes one file more than the limit, so exactly one has to go: k0, the oldest by
    // modification time.
    await(PageCache::save(QStringLiteral("newest"), 1, {{0, 1}}));
    const QStringList left = QDir(dir()).entryList({QStringLiteral("*.json")}, QDir::Files);
    EXPECT_EQ(left.size(), PageCache::kKeptFiles);
    EXPECT_FALSE(left.contains(QStringLiteral("k0.json")));
    EXPECT_TRUE(left.contains(QStringLiteral("k1.json")));
    EXPECT_TRUE(left.contains(QStringLiteral("newest.json")));
}

}  // namespace
}  // namespace kestu
