// Theme miniatures: the page background in small with and without a picture,
// and the sample chat's parts, bars, own bubble and scaling.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/themes/backdrop.h"
#include "app/themes/theme_miniatures.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

// Also works on a widget that was only resized and never shown. One image pixel is one widget
// pixel, so layout coordinates can be used to pick pixels.
QImage grabOf(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the widget paints nothing.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// A picture whose left half is pure red and right half pure blue.
QImage redBlue(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, QColor(255, 0, 0));
    // The width is w - w / 2 and not w / 2, so that an odd width leaves no column unpainted.
    p.fillRect(w / 2, 0, w - w / 2, h, QColor(0, 0, 255));
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Compares the three colour channels one by one and ignores alpha, so a fully transparent pixel
// counts as near black. The tolerance is per channel and inclusive.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(MiniBackdrop, WithoutColoursPatternOrPictureItShowsTheSkinsPageGradient)
{
    ThemeSpec spec;
    spec.main = 0xFF204060;
    MiniBackdrop mini(spec, false);
    mini.resize(60, 120);
    const QImage shot = grabOf(mini);
    const SkinGradient& page = mini.skin().pageGradient;
    // With a single stop the page would be flat, and the last check, that top and bottom differ,
    // could not hold.
    ASSERT_GE(page.count, 2);
    // The page gradient's own brush over the same box gives the same pixels.
    QImage expected(mini.size(), QImage::Format_ARGB32_Premultiplied);
    // The brush gets the same box as the fill because the gradient is stretched over it. The
    // unnamed painter is destroyed at the end of the statement, so painting is over before the
    // pixels are read.
    QPainter(&expected).fillRect(QRectF(0, 0, 60, 120), page.brush(QRectF(0, 0, 60, 120)));
    for (QPoint at : {QPoint(30, 1), QPoint(30, 60), QPoint(30, 118)})
        EXPECT_TRUE(near(shot.pixelColor(at), expected.pixelColor(at))) << at.y();
    // Two flat images would pass the comparisons above; this makes sure that a gradient is really
    // there.
    EXPECT_NE(shot.pixelColor(30, 1), shot.pixelColor(30, 118));
}

TEST(MiniBackdrop, APictureShowsSharpAndUndimmedWhateverTheThemeAsks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wall.png"));
    ASSERT_TRUE(redBlue(400, 200).save(path));
    ThemeSpec spec;
    spec.backgroundImage = path;
    // Strong values, so that applying either of them would push the checked pixels out of
    // tolerance.
    spec.wallpaperDim = 0.8;
    spec.wallpaperBlur = 1.0;
    MiniBackdrop mini(spec, false);
    // Has the 2:1 shape of the picture, so nothing is cut off and the seam falls at x 50.
    mini.resize(100, 50);
    mini.show();
    // The picture may come later than the widget, so the shot has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return !mini.picture().isNull(); }));
    const QImage shot = grabOf(mini);
    EXPECT_TRUE(near(shot.pixelColor(10, 25), QColor(255, 0, 0)));
    EXPECT_TRUE(near(shot.pixelColor(90, 25), QColor(0, 0, 255)));
    // No blur: two pixels from the seam the colours are still pure.
    EXPECT_TRUE(near(shot.pixelColor(47, 25), QColor(255, 0, 0), 12));
    EXPECT_TRUE(near(shot.pixelColor(52, 25), QColor(0, 0, 255), 12));
}

TEST(MiniBackdrop, ChatMarksSitAtTheBottomInTheThemesColours)
{
    ThemeSpec spec;
    spec.main = 0xFF101010;
    spec.accent = 0xFF22CC44;
    MiniBackdrop mini(spec, true);
    mini.resize(100, 80);
    const QImage shot = grabOf(mini);
    // The accent dot ends 6 from the right and the bottom.
    EXPECT_TRUE(near(shot.pixelColor(100 - 6 - 5, 80 - 6 - 5), mini.skin().accent, 10));
    // The field beside it, in the sunken colour.
    EXPECT_TRUE(near(shot.pixelColor(30, 80 - 6 - 5), mini.skin().inset, 10));
    // The same spot without chat marks must not have the accent colour, or the check above would
    // say nothing about the dot.
    MiniBackdrop bare(spec, false);
    bare.resize(100, 80);
    EXPECT_FALSE(near(grabOf(bare).pixelColor(100 - 6 - 5, 80 - 6 - 5), mini.skin().accent, 10));
}

TEST(ThemePreview, EverySizeScalesWithTheWidth)
{
    ThemeSpec spec;
    ThemePreview small(spec, true);
    small.resize(150, 220);
    ThemePreview large(spec, true);
    // Width and height both double, so the factor 2 holds in both directions.
    large.resize(300, 440);
    const auto a = small.parts();
    const auto b = large.parts();
    const auto doubled = [](const QRectF& r) { return QRectF(r.x() * 2, r.y() * 2, r.width() * 2, r.height() * 2); };
    EXPECT_EQ(doubled(a.header), b.header);
    EXPECT_EQ(doubled(a.title), b.title);
    EXPECT_EQ(doubled(a.composer), b.composer);
    EXPECT_EQ(doubled(a.field), b.field);
    EXPECT_EQ(doubled(a.dot), b.dot);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(doubled(a.bubbles[i]), b.bubbles[i]) << i;
    EXPECT_DOUBLE_EQ(a.bubbleRadius * 2, b.bubbleRadius);
    EXPECT_DOUBLE_EQ(a.cardRadius * 2, b.cardRadius);
    // Incoming 52u at the left, own 60u at the right, incoming 38u at the left.
    EXPECT_DOUBLE_EQ(b.bubbles[0].width(), 52 * 3);
    // One unit u is a hundredth of the width, 3 at a width of 300. A bubble of 52u is therefore
    // 156 wide, and the own one ends 6u, or 18, before the right edge, at 282.
    EXPECT_DOUBLE_EQ(b.bubbles[1].right(), 300 - 6 * 3);
    EXPECT_DOUBLE_EQ(b.bubbles[2].width(), 38 * 3);
    // The bubbles follow each other downwards without overlapping, and the last one stays clear of
    // the composer.
    EXPECT_LT(b.bubbles[0].bottom(), b.bubbles[1].top());
    EXPECT_LT(b.bubbles[2].bottom(), b.composer.top());
}

TEST(ThemePreview, BarsAreFilledOnlyWhenAskedAndTheirContentsAlwaysShow)
{
    ThemeSpec spec;
    spec.main = 0xFF0A0A0A;
    ThemePreview withBars(spec, true);
    ThemePreview without(spec, false);
    for (ThemePreview* preview : {&withBars, &without})
        preview->resize(200, 300);
    const auto at = without.parts();
    // A spot in the header away from the title, so it shows either the bar or what lies behind it.
    const QPoint barOnly(int(at.header.right() - 10), int(at.header.center().y()));
    const QImage barred = grabOf(withBars);
    const QImage bare = grabOf(without);
    // Without bars the header shows the page under it.
    MiniBackdrop page(spec, false);
    // Must be as large as the previews: the page gradient stretches with the box, so another size
    // would give another colour at the same point.
    page.resize(200, 300);
    EXPECT_TRUE(near(bare.pixelColor(barOnly), grabOf(page).pixelColor(barOnly)));
    // The point is at half the header's height but is compared with the first stop of the bar's
    // gradient, hence the wide tolerance.
    EXPECT_TRUE(near(barred.pixelColor(barOnly), withBars.skin().barGradient.first(), 24));
    // The title line and the accent dot are there either way.
    const QPoint title = at.title.center().toPoint();
    const QPoint dot = at.dot.center().toPoint();
    EXPECT_FALSE(near(bare.pixelColor(title), bare.pixelColor(barOnly)));
    EXPECT_TRUE(near(bare.pixelColor(dot), without.skin().accent, 10));
    EXPECT_TRUE(near(barred.pixelColor(dot), withBars.skin().accent, 10));
}

TEST(ThemePreview, TheOwnBubbleRunsTopToBottomThroughItsColours)
{
    ThemeSpec spec;
    ThemePreview preview(spec, false);
    preview.resize(200, 300);
    const KestuSkin& skin = preview.skin();
    const QImage shot = grabOf(preview);
    // Index 1 is the own bubble, between the two incoming ones.
    const QRectF own = preview.parts().bubbles[1];
    // Two pixels inside the edge, where the gradient has moved only slightly from its end colour;
    // the tolerance of 16 covers that.
    const QColor top = shot.pixelColor(own.center().toPoint().x(), int(own.top() + 2));
    const QColor bottom = shot.pixelColor(own.center().toPoint().x(), int(own.bottom() - 2));
    // An invalid first stop stands for the plain bubble colour and an invalid second one for the
    // first, so a skin without a gradient is expected to give a flat bubble.
    const QColor first = skin.mineGradient[0].isValid() ? skin.mineGradient[0] : skin.mineBubble;
    const QColor second = skin.mineGradient[1].isValid() ? skin.mineGradient[1] : first;
    EXPECT_TRUE(near(top, first, 16));
    EXPECT_TRUE(near(bottom, second, 16));
}

TEST(ThemePreview, PictureBytesWinOverTheThemesFileAndAreDecodedSixHundredWide)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.png"));
    QImage green(300, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(path));
    ThemeSpec spec;
    spec.backgroundImage = path;
    const QByteArray bytes = pngOf(redBlue(2400, 1200));

    ThemePreview fromFile(spec, false);
    // The file is only 300 wide, so small pictures are enlarged to 600 as well. There is no
    // waiting here: the preview has its picture as soon as it is constructed.
    EXPECT_EQ(fromFile.picture().width(), 600);
    ThemePreview fromBytes(spec, false, bytes);
    // The shape is kept: 2400 by 1200 is divided by 4 in both directions.
    EXPECT_EQ(fromBytes.picture().size(), QSize(600, 300));
    fromBytes.resize(200, 400);
    const QImage shot = grabOf(fromBytes);
    // The picture is centred, so its seam is at x 100, with red at 60 and blue at 140. Had the
    // file won, both points would be green.
    EXPECT_TRUE(near(shot.pixelColor(60, 150), QColor(255, 0, 0), 12));
    EXPECT_TRUE(near(shot.pixelColor(140, 150), QColor(0, 0, 255), 12));
    // Bytes that cannot be decoded give a null image, which a caller can test for.
    EXPECT_TRUE(decodePreviewPicture(QByteArray("not a picture")).isNull());
}

}  // namespace
}  // namespace kestu
