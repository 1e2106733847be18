/*
 * Checks the read-only page view by what it shows and by what real mouse clicks on it do. A body
 * goes in through DocReaderArgs, is parsed into blocks, and the tests then ask the reader for a
 * block's lead, shown text or the place of a run or check box, and click there. Ticks and page
 * links come back through the owner's callbacks, web links through the process-wide link routes.
 * The last test puts a long page in a scroll area and compares its end, pixel by pixel, with a
 * reader that was drawn whole.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/screens/work/doc_reader.h"
#include "app/spaces/markdown_lite_view.h"

namespace kestu {
namespace {

// Shows a reader without a parent, at its full height for the given width, so that every block
// lies inside the widget and can be clicked without scrolling.
struct Reader {
    explicit Reader(DocReaderArgs args, int width = 480)
    {
        reader = std::make_unique<DocReader>(std::move(args));
        reader->resize(width, reader->heightForWidth(width));
        reader->show();
        // Lets the show and resize events run before a test asks for positions.
        QApplication::processEvents();
    }
    // Takes a point in the reader's own coordinates, as checkBoxOf() and pointOfRun() return them.
    void click(QPointF at) { QTest::mouseClick(reader.get(), Qt::LeftButton, {}, at.toPoint()); }
    std::unique_ptr<DocReader> reader;
};

TEST(DocReader, NumbersCountEachRun)
{
    // Leads are the marks before each block, empty for a plain paragraph. Typed numbers are not
    // kept: "5." and "7." become "1." and "2.". On a slide the blank line is a block of its own,
    // hence three leads there and a count that starts over.
    struct Case {
        const char* name;
        const char* text;
        bool slide;
        QStringList leads;
    } cases[] = {
        {"TypedNumbersIgnored", "5. a\n7. b", false, {"1.", "2."}},
        {"BulletRestarts", "1. a\n- b\n1. c", false, {"1.", "•", "1."}},
        {"BlankLineKeepsCountOnAPage", "1. a\n\n1. b", false, {"1.", "2."}},
        {"BlankLineRestartsOnASlide", "1. a\n\n1. b", true, {"1.", "", "1."}},
        {"ThreeParagraphTwo", "1. a\n1. b\n1. c\npara\n1. d\n1. e", false, {"1.", "2.", "3.", "", "1.", "2."}},
    };
    for (const Case& c : cases) {
        DocReaderArgs args;
        args.text = QString::fromUtf8(c.text);
        // There is no separate slide switch: giving the reader a text style is what makes it treat
        // the body as a slide.
        if (c.slide) {
            QTextCharFormat style;
            style.setProperty(QTextFormat::FontPixelSize, 20.0);
            args.style = style;
        }
        Reader r(args);
        QStringList leads;
        for (int i = 0; i < r.reader->parsedBlocks().size(); ++i)
            leads.append(r.reader->leadOf(i));
        EXPECT_EQ(leads, c.leads) << c.name;
    }
}

TEST(DocReader, TicksGoToTheOwnerWhoRewritesTheBody)
{
    QStringList bodies;
    DocReaderArgs args;
    args.text = QStringLiteral("para\n- [ ] task");
    args.onChanged = [&](const QString& body) { bodies.append(body); };
    Reader r(args);
    // Block 0 is the paragraph, block 1 the task.
    const std::optional<QRectF> box = r.reader->checkBoxOf(1);
    ASSERT_TRUE(box);
    r.click(box->center());
    // The callback receives the whole body written anew from the blocks, not an edit of the typed
    // text, which is why a blank line now separates the paragraph from the list. The owner has to
    // hand the new body back for the tick to show.
    EXPECT_EQ(bodies, QStringList{QStringLiteral("para\n\n- [x] task")});
    // The reader changed nothing of its own.
    EXPECT_FALSE(r.reader->parsedBlocks()[1].done);

    // With no onChanged the box is still drawn, but a click on it changes nothing.
    DocReaderArgs silent;
    silent.text = QStringLiteral("- [ ] task");
    Reader quiet(silent);
    quiet.click(quiet.reader->checkBoxOf(0)->center());
    EXPECT_FALSE(quiet.reader->parsedBlocks()[0].done);
}

TEST(DocReader, SpoilersStayRevealedUntilTheTextChanges)
{
    DocReaderArgs args;
    args.text = QStringLiteral("see ||secret words|| here");
    Reader r(args);
    // Letters are masked one for one and the space is kept: "secret words" gives six dots, a space
    // and five dots.
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see •••••• ••••• here"));
    // The counter is shared by all readers, so only the difference from this value means anything.
    const int parses = DocReader::parseCount();
    // Run 0 is "see ", run 1 the spoiler.
    r.click(*r.reader->pointOfRun(0, 1));
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see secret words here"));
    r.reader->setText(args.text);  // drawn again, same text
    r.reader->repaint();
    EXPECT_EQ(DocReader::parseCount(), parses);
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see secret words here"));
    // The spoiler's words are the same, but any change of the text parses again and covers it.
    r.reader->setText(QStringLiteral("see ||secret words|| there"));
    EXPECT_EQ(DocReader::parseCount(), parses + 1);
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see •••••• ••••• there"));
}

// Swaps the process-wide link routes for one that records the address, so that no browser opens
// during the tests.
class ReaderLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        _saved = markdownLinkRoutes();
        markdownLinkRoutes() = MarkdownLinkRoutes{
            {},
            [this](const QUrl& url) {
                launched.append(url);
                return true;
            },
            {},
        };
    }
    // Must run after each test, as the installed route captures this fixture, which is destroyed
    // afterwards.
    void TearDown() override { markdownLinkRoutes() = _saved; }
    QList<QUrl> launched;

private:
    MarkdownLinkRoutes _saved;
};

TEST_F(ReaderLinks, PageLinksGoToTheOwnerWebLinksOpen)
{
    // A page link reaches the owner only if its id is a whole number that fits a signed 64-bit
    // value; 9223372036854775808 is one too many. A bad id, or a missing owner, must not fall
    // through to the web route either, so launches stays 0 there.
    struct Case {
        const char* text;
        bool withOwner;
        QList<std::int64_t> opened;
        int launches;
    } cases[] = {
        {"[p](doc:42)", true, {42}, 0},
        {"[p](doc:9223372036854775808)", true, {}, 0},  // beyond 64 bits
        {"[p](doc:12ab)", true, {}, 0},
        {"[p](doc:42)", false, {}, 0},
        {"[w](https://example.org/x)", true, {}, 1},
        {"||[s](doc:5)||", true, {}, 0},  // a spoiler link only uncovers
    };
    for (const Case& c : cases) {
        // Belongs to the fixture and would otherwise carry over from the case before.
        launched.clear();
        QList<std::int64_t> opened;
        DocReaderArgs args;
        args.text = QString::fromUtf8(c.text);
        if (c.withOwner)
            args.onOpenDoc = [&](std::int64_t id) { opened.append(id); };
        Reader r(args);
        const std::optional<QPointF> at = r.reader->pointOfRun(0, 0);
        ASSERT_TRUE(at) << c.text;
        r.click(*at);
        EXPECT_EQ(opened, c.opened) << c.text;
        EXPECT_EQ(launched.size(), c.launches) << c.text;
    }
}

TEST(DocReader, MediaLinesShowTheirAttachmentOrTheirName)
{
    Attachment picture;
    picture.set_id(1);
    picture.set_mime_type("image/png");
    picture.set_width(100);
    picture.set_height(50);
    Attachment song;
    song.set_id(2);
    song.set_mime_type("audio/mpeg");
    song.set_filename("song.mp3");
    DocReaderArgs args;
    args.text = QStringLiteral("![a.png](att:1)\n![song.mp3](att:2)\n![gone.pdf](att:3)");
    // Only ids 1 and 2 are supplied. The third line refers to 3, finds no attachment and falls
    // back to its name.
    args.attachments = {picture, song};
    Reader r(args);
    EXPECT_TRUE(r.reader->showsAttachment(0));
    EXPECT_TRUE(r.reader->showsAttachment(1));
    EXPECT_FALSE(r.reader->showsAttachment(2));
    EXPECT_EQ(r.reader->shownTextOf(2), QStringLiteral("📎 gone.pdf"));
    ASSERT_EQ(r.reader->gallery().size(), 1u);  // the song is shown but not in the gallery
    EXPECT_EQ(r.reader->gallery()[0].id(), 1u);
}

TEST(DocReader, SpacingAndEmptySlideLines)
{
    DocReaderArgs page;
    page.text = QStringLiteral("# First");
    Reader first(page);
    DocReaderArgs later;
    later.text = QStringLiteral("para\n# Second");
    Reader second(later);
    // A heading first in the body has no space above it; later ones have 14.
    const qreal lone = first.reader->heightForWidth(480);
    // The second page adds the 14 above its heading, 8 more, and a paragraph line of 16 * 1.45 =
    // 23.2, so 45.2 in all; the 2 leaves room for rounding to whole pixels.
    EXPECT_NEAR(second.reader->heightForWidth(480) - lone, 14 + 8 + 16 * 1.45, 2);

    QTextCharFormat style;
    style.setProperty(QTextFormat::FontPixelSize, 30.0);
    DocReaderArgs slide;
    slide.style = style;
    slide.text = QStringLiteral("a\n\nb");
    Reader deck(slide);
    // The first slide was built from its own copy of the arguments, so changing them here leaves
    // it alone.
    slide.text = QStringLiteral("a\nc\nb");
    Reader full(slide);
    // An empty line on a slide takes exactly the height of a line with text.
    EXPECT_EQ(deck.reader->heightForWidth(480), full.reader->heightForWidth(480));
}

TEST(DocReader, ALongPageScrolledToItsEndDrawsAndHitsItsLastBlocks)
{
    static const char* const kinds[] = {"# Heading %1", "- bullet %1 with a few more words to wrap", "1. step %1",
                                        "- [ ] task %1", "> quoted %1",
                                        "A paragraph %1 with **bold** and `code` that runs on long enough to take more than one line at this width, and then some more words."};
    QStringList lines;
    // The six kinds take turns, so no two neighbours are alike and each line stays a block of its
    // own: 600 here and two more below make 602.
    for (int i = 0; i < 600; ++i)
        lines.append(QString::fromLatin1(kinds[i % 6]).arg(i));
    lines.append(QStringLiteral("see [the end](doc:7) here"));
    lines.append(QStringLiteral("- [ ] last task"));
    QStringList bodies;
    QList<std::int64_t> opened;
    DocReaderArgs args;
    args.text = lines.join(u'\n');
    args.onChanged = [&](const QString& body) { bodies.append(body); };
    args.onOpenDoc = [&](std::int64_t id) { opened.append(id); };

    QScrollArea area;
    area.setWidgetResizable(true);
    // A bar that came and went would change the width, and with it the wrapping and every height.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* reader = new DocReader(args);
    // The scroll area takes ownership of the reader, so it is never deleted here.
    area.setWidget(reader);
    area.resize(480, 320);
    area.show();
    QApplication::processEvents();
    const int blocks = int(reader->parsedBlocks().size());
    ASSERT_EQ(blocks, 602);
    const int shownFirst = reader->shapedBlocks();
    EXPECT_GT(shownFirst, 0);
    // At most 99 of the 602 blocks may be shaped for a view 320 pixels high.
    EXPECT_LT(shownFirst, blocks / 6);

    // Scrolled to the end: the height is corrected as the last blocks are
    // shaped, so go to the end again until it holds still.
    QScrollBar* bar = area.verticalScrollBar();
    // Each round jumps to the current end and paints, which can move the end. It stops once
    // neither the maximum nor the position changed, and gives up after six rounds, which the
    // assertion below then reports.
    for (int round = 0; round < 6; ++round) {
        const int end = bar->maximum();
        bar->setValue(end);
        QApplication::processEvents();
        area.viewport()->repaint();
        QApplication::processEvents();
        if (bar->maximum() == end && bar->value() == end)
            break;
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    // Only what came near view was shaped.
    EXPECT_LT(reader->shapedBlocks(), blocks / 3);

    // What is drawn at the end is what a page shaped whole draws at its end.
    const int viewHeight = area.viewport()->height();
    const int width = reader->width();
    ASSERT_EQ(reader->height(), reader->heightForWidth(width));
    DocReader whole(args);
    whole.resize(width, whole.heightForWidth(width));
    QImage all(whole.size(), QImage::Format_ARGB32_Premultiplied);
    whole.render(&all);
    // Rendering draws the entire widget and not just a visible part, so here every block is
    // shaped.
    ASSERT_EQ(whole.shapedBlocks(), blocks);
    whole.resize(width, whole.heightForWidth(width));
    const QImage tail = all.copy(0, whole.height() - viewHeight, width, viewHeight);
    const QImage seen = reader->grab(QRect(0, reader->height() - viewHeight, width, viewHeight)).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(seen.size(), tail.size());
    // The two totals round up from different fractions, so the drawings may
    // sit up to a pixel apart: each pixel lies within its column's colours a
    // pixel above and below in the other drawing.
    int off = 0;
    // Counts pixels unlike the top left corner, so that two blank drawings cannot pass as equal;
    // over a fiftieth of the view must be ink.
    int ink = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            const QColor at = seen.pixelColor(x, y);
            if (at != seen.pixelColor(0, 0))
                ++ink;
            bool inside = true;
            // Each colour channel is judged by itself. If a column reads 250, 100 and 240 around
            // this row, anything from 100 - 16 to 250 + 16 is accepted.
            for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
                int low = 255;
                int high = 0;
                // Clamped so that the first and last rows do not read outside the image.
                for (int dy = std::max(0, y - 1); dy <= std::min(tail.height() - 1, y + 1); ++dy) {
                    const int v = (tail.pixelColor(x, dy).*channel)();
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                const int v = (at.*channel)();
                inside = inside && v >= low - 16 && v <= high + 16;
            }
            off += inside ? 0 : 1;
        }
    }
    EXPECT_GT(ink, seen.width() * seen.height() / 50);
    EXPECT_EQ(off, 0);

    // The last blocks are in view and answer taps where they are drawn.
    const QRect inView(QPoint(0, bar->value()), area.viewport()->size());
    const std::optional<QRectF> box = reader->checkBoxOf(blocks - 1);
    ASSERT_TRUE(box);
    EXPECT_TRUE(inView.contains(box->center().toPoint()));
    // Both heights are rounded up to whole pixels.
    EXPECT_NEAR(reader->height() - box->top(), whole.height() - whole.checkBoxOf(blocks - 1)->top(), 1);
    QTest::mouseClick(reader, Qt::LeftButton, {}, box->center().toPoint());
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_TRUE(bodies[0].endsWith(QStringLiteral("- [x] last task"))) << bodies[0].right(40).toStdString();
    // An early task, far outside the shaped part, must be written back unticked. The line break in
    // the search keeps "task 39" from matching.
    EXPECT_TRUE(bodies[0].contains(QStringLiteral("- [ ] task 3\n")));
    const std::optional<QPointF> link = reader->pointOfRun(blocks - 2, 1);
    ASSERT_TRUE(link);
    EXPECT_TRUE(inView.contains(link->toPoint()));
    QTest::mouseClick(reader, Qt::LeftButton, {}, link->toPoint());
    EXPECT_EQ(opened, QList<std::int64_t>{7});
    // Block 596 is a step, since 596 % 6 is 2, and block 595 a bullet. The step is numbered 1
    // although many came before it, because other blocks break the run.
    EXPECT_EQ(reader->leadOf(blocks - 6), QStringLiteral("1."));
    EXPECT_EQ(reader->leadOf(blocks - 7), QStringLiteral("•"));
}

}  // namespace
}  // namespace kestu
