// The document readers' and the animated emoji's libraries are not mapped
// by the start: Qt PDF and rlottie are opened the first time a document or
// an animation needs them, and the XML and HTML parsers are part of the
// program, so no shared copy of them is ever mapped. Each feature still works.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include "app/apps/reader/book_formats.h"
#include "app/apps/reader/pdf_render.h"
#include "app/apps/reader/xhtml_text.h"
#include "app/emotes/emoji_anim.h"
#include "devserver/handlers.h"
#include "tests/support/await.h"
#include "tests/support/mapped_libraries.h"

namespace kestu::tests {
namespace {

const QStringList lazyPdfLibraries = {QStringLiteral("libkestu_pdf.so"), QStringLiteral("libQt6Pdf.so"),
                                      QStringLiteral("libopenjp2.so")};
const QStringList lazyLottieLibraries = {QStringLiteral("libkestu_lottie.so"), QStringLiteral("librlottie.so")};
const QStringList parserLibraries = {QStringLiteral("libpugixml.so"), QStringLiteral("libgumbo.so")};

class LazyDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before anything of the test: this is the state the start left.
        const QStringList early = librariesMapped(lazyPdfLibraries + lazyLottieLibraries + parserLibraries);
        ASSERT_TRUE(early.isEmpty()) << early.join(QLatin1Char(' ')).toStdString();
    }
};

TEST_F(LazyDocuments, APdfOpensAndDrawsAfterAStartWithoutQtPdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
    }
    setPdfRenderer(nullptr);
    const PdfDocument document = await(openPdfDocument(path));
    EXPECT_EQ(document->pageCount, 1);
    const std::optional<QImage> page = await(renderPdfPage(document, 1, 400));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width(), 400);
    EXPECT_EQ(page->pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(page->pixelColor(390, 550), QColor(Qt::white));
    EXPECT_TRUE(await(closePdfDocument(document)));
    EXPECT_EQ(librariesMapped(lazyPdfLibraries), lazyPdfLibraries);
    EXPECT_TRUE(librariesMapped(lazyLottieLibraries).isEmpty());
}

TEST_F(LazyDocuments, AnAnimatedEmojiPlaysAfterAStartWithoutRlottie)
{
    const auto animation = LottieAnimation::fromData(devserver::demoLottie(QStringLiteral("2764")));
    ASSERT_TRUE(animation);
    EXPECT_GT(animation->frameCount(), 1);
    // Some frame of the heart is drawn.
    bool inked = false;
    for (int index = 0; index < animation->frameCount() && !inked; index += 5) {
        const QImage frame = animation->frame(index, 64);
        for (int y = 0; y < frame.height() && !inked; ++y)
            for (int x = 0; x < frame.width() && !inked; ++x)
                inked = qAlpha(frame.pixel(x, y)) > 128;
    }
    EXPECT_TRUE(inked);
    EXPECT_EQ(librariesMapped(lazyLottieLibraries), lazyLottieLibraries);
    EXPECT_TRUE(librariesMapped(lazyPdfLibraries).isEmpty());
}

TEST_F(LazyDocuments, BooksAndPagesAreReadWithoutASharedXmlOrHtmlParser)
{
    const ParsedBook book = parseFb2(
        QStringLiteral("Shelf"),
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
                          "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
                          "<book-title>The Book</book-title></title-info></description><body><section>"
                          "<p>First paragraph</p></section></body></FictionBook>"));
    EXPECT_EQ(book.title, QStringLiteral("The Book"));
    EXPECT_EQ(book.paragraphs, QStringList{QStringLiteral("First paragraph")});
    EXPECT_EQ(booktext::xhtmlParagraphs(QStringLiteral("<html><body><p>One</p><div>Two <b>words</b></div></body></html>")),
              (QStringList{QStringLiteral("One"), QStringLiteral("Two words")}));
    EXPECT_TRUE(librariesMapped(parserLibraries).isEmpty());
}

}  // namespace
}  // namespace kestu::tests
