#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/screens/work/doc_reader.h"
#include "app/spaces/markdown_lite_view.h"

namespace kestu {
namespace {

struct Reader {
    explicit Reader(DocReaderArgs args, int width = 480)
    {
        reader = std::make_unique<DocReader>(std::move(args));
        reader->resize(width, reader->heightForWidth(width));
        reader->show();
        QApplication::processEvents();
    }
    void click(QPointF at) { QTest::mouseClick(reader.get(), Qt::LeftButton, {}, at.toPoint()); }
    std::unique_ptr<DocReader> reader;
};

TEST(DocReader, NumbersCountEachRun)
{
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
    const std::optional<QRectF> box = r.reader->checkBoxOf(1);
    ASSERT_TRUE(box);
    r.click(box->center());
    EXPECT_EQ(bodies, QStringList{QStringLiteral("para\n\n- [x] task")});
    // The reader changed nothing of its own.
    EXPECT_FALSE(r.reader->parsedBlocks()[1].done);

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
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see •••••• ••••• here"));
    const int parses = DocReader::parseCount();
    r.click(*r.reader->pointOfRun(0, 1));
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see secret words here"));
    r.reader->setText(args.text);  // drawn again, same text
    r.reader->repaint();
    EXPECT_EQ(DocReader::parseCount(), parses);
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see secret words here"));
    r.reader->setText(QStringLiteral("see ||secret words|| there"));
    EXPECT_EQ(DocReader::parseCount(), parses + 1);
    EXPECT_EQ(r.reader->shownTextOf(0), QStringLiteral("see •••••• ••••• there"));
}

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
    void TearDown() override { markdownLinkRoutes() = _saved; }
    QList<QUrl> launched;

private:
    MarkdownLinkRoutes _saved;
};

TEST_F(ReaderLinks, PageLinksGoToTheOwnerWebLinksOpen)
{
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
    EXPECT_NEAR(second.reader->heightForWidth(480) - lone, 14 + 8 + 16 * 1.45, 2);

    QTextCharFormat style;
    style.setProperty(QTextFormat::FontPixelSize, 30.0);
    DocReaderArgs slide;
    slide.style = style;
    slide.text = QStringLiteral("a\n\nb");
    Reader deck(slide);
    slide.text = QStringLiteral("a\nc\nb");
    Reader full(slide);
    EXPECT_EQ(deck.reader->heightForWidth(480), full.reader->heightForWidth(480));
}

}  // namespace
}  // namespace kestu
