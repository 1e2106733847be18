// A page's text painted offscreen: clipped at its last whole line, drawn
// whole-height when not even one line fits, and repainted only on a change.
#include <gtest/gtest.h>

#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/apps/reader/book_page_text.h"
#include "tests/support/qt_print.h"

namespace kestu {
namespace {

PageStyle pageTextStyle()
{
    const int id = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    PageStyle style;
    style.font = QFont(families.isEmpty() ? QStringLiteral("Roboto") : families.first());
    style.fontSize = 20;
    style.lineHeight = 1.5;
    style.ink = Qt::black;
    return style;
}

// The lowest row with ink, or -1.
int lowestInk(const QImage& image)
{
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return y;
    return -1;
}

QImage paintedPage(BookPageText& page, QSize size)
{
    page.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    page.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(BookPageText, OnlyWholeLinesAreDrawn)
{
    const PageStyle style = pageTextStyle();
    const QString text = QString(QStringLiteral("The lake lay flat and dark below the saddle. ")).repeated(12);
    BookPageText page;
    page.setPage(text, style, 1.0);
    const QSize size(240, 100);  // a line of 30 px: the fourth is cut at its middle
    const QImage image = paintedPage(page, size);

    QTextLayout layout;
    setUpPageLayout(layout, text, style, 1.0, Qt::LeftToRight);
    layOutPageLines(layout, size.width(), style, 1.0, size.height());
    const double bottom = lastWholeLineBottom(layout, size.height());
    ASSERT_LT(bottom, size.height() - 5);  // the case is a cut line
    const int lowest = lowestInk(image);
    EXPECT_GT(lowest, 0);
    EXPECT_LT(lowest, int(std::ceil(bottom)));

    // Not even one line fits: what shows of it is drawn.
    const QImage tiny = paintedPage(page, QSize(240, 20));
    EXPECT_GE(lowestInk(tiny), 0);
}

TEST(BookPageText, RepaintsOnlyWhenWhatItShowsChanges)
{
    const PageStyle style = pageTextStyle();
    BookPageText page;
    page.resize(240, 200);
    page.setPage(QStringLiteral("A page of text."), style, 1.0);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::processEvents();
    const int before = page.paints();
    EXPECT_GE(before, 1);

    page.setPage(QStringLiteral("A page of text."), style, 1.0);
    QApplication::processEvents();
    EXPECT_EQ(page.paints(), before);
    EXPECT_EQ(page.accessibleName(), u"A page of text.");

    PageStyle sepia = style;
    sepia.ink = QColor(0x5b, 0x46, 0x36);
    page.setPage(QStringLiteral("A page of text."), sepia, 1.0);
    QApplication::processEvents();
    EXPECT_GT(page.paints(), before);
}

}  // namespace
}  // namespace kestu
