/*
 * Checks how coloured backdrops, doodle tiles, grain and wallpapers are drawn, mainly by painting
 * into images and reading the pixels back. The colour checks paint directly, while the fixture
 * tests also drive widgets whose turning follows BackdropPulse and a fake clock. Tiles, grain and
 * the wallpaper view's picture are made in the background, so the tests ask once and then poll
 * until the result is there. Those pictures and the reduced-motion setting are shared by the whole
 * process, so the fixture clears them around each of its tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/theme/skin_paint.h"
#include "app/themes/backdrop.h"
#include "platform/accessibility.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

constexpr Argb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

// Paints on black with a plain grey fallback gradient, so a grey result can only come from the
// fallback and not from one of the listed colours.
QImage colours(const QList<Argb>& list, double phase)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    paintBackdropColors(p, image.rect(), list, SkinGradient::of(SkinGradient::Direction::topToBottom, {Qt::gray}),
                        phase);
    return image;
}

// The strongest channel of a corner pixel: 'r', 'g', 'b', or 'y' for red and
// green together.
char dominant(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    // Yellow has to be tested first: 255, 255, 0 has red equal to green, so the next test would
    // report it as 'r'.
    if (c.red() > 150 && c.green() > 150 && c.blue() < 100)
        return 'y';
    if (c.red() >= c.green() && c.red() >= c.blue())
        return 'r';
    return c.green() >= c.blue() ? 'g' : 'b';
}

TEST(BackdropColors, CornersAtPhasesZeroAndAQuarter)
{
    // Each point lies two pixels inside its corner; on a 200 pixel image the last index is 199,
    // hence 197.
    const QPoint tl(2, 2), tr(197, 2), br(197, 197), bl(2, 197);
    struct Case {
        QList<Argb> colours;
        double phase;
        const char* corners;  // top left, top right, bottom right, bottom left
    };
    // A quarter phase moves each colour one corner clockwise, so "rgby" becomes "yrgb" and red
    // goes from top left to top right. Phase 1.0 is a whole turn and must look like phase 0.
    // Corners marked '?' lie between colours and are not checked; two colours sit at opposite
    // corners.
    const Case cases[] = {
        {{kRed, kGreen}, 0, "r?g?"},
        {{kRed, kGreen}, 0.25, "?r?g"},
        {{kRed, kGreen, kBlue}, 0, "rgb?"},
        {{kRed, kGreen, kBlue}, 0.25, "?rgb"},
        {{kRed, kGreen, kBlue, kYellow}, 0, "rgby"},
        {{kRed, kGreen, kBlue, kYellow}, 0.25, "yrgb"},
        {{kRed, kGreen, kBlue, kYellow}, 1.0, "rgby"},
    };
    for (const Case& c : cases) {
        const QImage image = colours(c.colours, c.phase);
        const QPoint points[] = {tl, tr, br, bl};
        for (int k = 0; k < 4; ++k)
            if (c.corners[k] != '?') {
                EXPECT_EQ(dominant(image, points[k]), c.corners[k])
                    << c.colours.size() << " colours, phase " << c.phase << ", corner " << k;
            }
    }
    const QImage single = colours({kRed}, 0);
    EXPECT_EQ(single.pixelColor(100, 100), QColor(Qt::gray)) << "one colour: the fallback";
}

// The members are built before SetUp and destroyed after TearDown, so the resets run while the
// folder and the clock still exist. Passing std::nullopt removes the motion override, which would
// otherwise carry over into later tests.
class BackdropTest : public ::testing::Test {
protected:
    void SetUp() override { resetThemeImages(); }
    void TearDown() override
    {
        resetThemeImages();
        resetWallpapers();
        platform::accessibility().overrideReduceMotion(std::nullopt);
    }
    // The default of two colours is the smallest list that turns; a test passes its own list to
    // get a still or a richer backdrop.
    PageLook look(std::optional<QList<Argb>> backdrop = QList<Argb>{kRed, kGreen})
    {
        PageLook l;
        l.backdrop = std::move(backdrop);
        l.baseColor = QColor(0x101010);
        return l;
    }

    tests::TempAppFolder folder;
    tests::FakeClock clock;
};

TEST_F(BackdropTest, ASendTurnsTheColoursAQuarterIn600Ms)
{
    ThemeBackdrop backdrop(look(), SkinGradient::of(SkinGradient::Direction::topToBottom, {Qt::gray}), true);
    backdrop.resize(100, 100);
    EXPECT_EQ(backdrop.phase(), 0);
    BackdropPulse::bump();
    EXPECT_EQ(backdrop.turns(), 1);
    EXPECT_EQ(backdrop.phase(), 0) << "starts where it stood";
    // A steady turn would stand at 0.25 * 304 / 600, about 0.127, here; the bounds leave some room
    // around that.
    clock.advance(304);
    EXPECT_GT(backdrop.phase(), 0.1);
    EXPECT_LT(backdrop.phase(), 0.15);
    // 604 ms have now passed, more than the turn takes, so the phase must rest on exactly 0.25
    // with no overshoot.
    clock.advance(300);
    EXPECT_EQ(backdrop.phase(), 0.25);
    EXPECT_FALSE(backdrop.turning());
    // These bumps come without any time between them, yet each one counts: with the first send the
    // turns go 1, 2, 3 and wrap to 0.
    for (int i = 0; i < 3; ++i)
        BackdropPulse::bump();
    clock.advance(600);
    EXPECT_EQ(backdrop.turns(), 0) << "four sends: back where it started";

    platform::accessibility().overrideReduceMotion(true);
    BackdropPulse::bump();
    EXPECT_EQ(backdrop.turns(), 0) << "reduced motion: no turn";
    // The override has to go before the next check, or the single colour would stand still for the
    // wrong reason.
    platform::accessibility().overrideReduceMotion(std::nullopt);

    ThemeBackdrop plain(look({QList<Argb>{kRed}}), SkinGradient::of(SkinGradient::Direction::topToBottom, {Qt::gray}),
                        true);
    BackdropPulse::bump();
    EXPECT_EQ(plain.turns(), 0) << "one colour does not turn";
}

TEST_F(BackdropTest, ThePictureIsMadeOncePerSizeAndLookAndAnewOnlyWhileTurning)
{
    QWidget window;
    window.resize(300, 200);
    // The window is the parent and deletes the backdrop when it leaves scope.
    auto* backdrop =
        new ThemeBackdrop(look(), SkinGradient::of(SkinGradient::Direction::topToBottom, {Qt::gray}), true, &window);
    backdrop->resize(300, 200);
    window.show();
    backdrop->repaint();
    // Taken as a baseline, so the test does not depend on how many pictures showing the window
    // took.
    const int first = backdrop->renders();
    backdrop->repaint();
    backdrop->repaint();
    EXPECT_EQ(backdrop->renders(), first);
    BackdropPulse::bump();
    clock.advance(100);
    backdrop->repaint();
    EXPECT_GT(backdrop->renders(), first) << "painted anew while turning";
    // 700 ms after the bump the turn is over. One repaint may still make the final picture, so the
    // count is read after it and must then stay put.
    clock.advance(600);
    backdrop->repaint();
    const int settled = backdrop->renders();
    backdrop->repaint();
    EXPECT_EQ(backdrop->renders(), settled);
}

// The kept picture has rows longer than its pixels: each row of the view
// still shows the row the painter made, at a width whose rows are no
// multiple of 64 bytes.
TEST_F(BackdropTest, TheViewShowsThePictureThePainterMakesRowForRow)
{
    // At four bytes a pixel, 301 pixels make rows of 1204 bytes, which 64 does not divide, while
    // 64 pixels make exactly 256. The single pixel covers the smallest size.
    for (const QSize size : {QSize(301, 157), QSize(64, 3), QSize(1, 1)}) {
        const PageLook dressed = look(QList<Argb>{kRed, kGreen, kBlue, kYellow});
        const SkinGradient gradient = SkinGradient::of(SkinGradient::Direction::topToBottom, {Qt::gray});
        ThemeBackdrop backdrop(dressed, gradient, true);
        backdrop.resize(size);
        QImage shown(size, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        backdrop.render(&shown);

        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is compared.
            QPainter p(&painted);
            BackdropPainter frame;
            frame.look = dressed;
            frame.gradient = gradient;
            frame.dark = true;
            frame.paint(p, QRectF(QPointF(), QSizeF(size)));
        }
        // Both images started out transparent, so a pixel that only one side painted also shows up
        // as a difference.
        EXPECT_EQ(shown, painted) << size.width() << "x" << size.height();
        EXPECT_EQ(backdrop.renders(), 1);
    }
}

TEST_F(BackdropTest, TilesAreSharedPerQuantisedScaleAndTheLeastRecentGoesFirst)
{
    // Scales go to the nearest step of 0.05: 0.62 falls back to 0.60, while 0.625 is halfway and
    // goes up to 0.65.
    EXPECT_EQ(quantisedScale(0.6), quantisedScale(0.62));
    EXPECT_DOUBLE_EQ(quantisedScale(0.625), 0.65);
    // The first request finds nothing and starts the work; the second has the same quantised scale
    // and must not start another tile.
    EXPECT_FALSE(doodleTile(ThemePattern::chat, 0.6, 1));
    EXPECT_FALSE(doodleTile(ThemePattern::chat, 0.62, 1)) << "being made";
    ASSERT_TRUE(tests::waitUntil([] { return tileCached(ThemePattern::chat, 0.6, 1); }));
    EXPECT_EQ(cachedTileCount(), 1) << "0.6 and 0.62 share one tile";
    const auto tile = doodleTile(ThemePattern::chat, 0.62, 1);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), QSize(192, 192));

    // Sixteen more distinct tiles, touching the first on the way.
    for (int k = 1; k <= 16; ++k) {
        doodleTile(ThemePattern::space, 0.6 + 0.05 * k, 1);
        if (k == 8)
            doodleTile(ThemePattern::chat, 0.6, 1);
        // Waiting in each round lets the tiles finish in the order they were asked for, so their
        // age order is known.
        ASSERT_TRUE(tests::waitUntil([&] { return tileCached(ThemePattern::space, 0.6 + 0.05 * k, 1); }));
    }
    EXPECT_EQ(cachedTileCount(), 16);
    EXPECT_TRUE(tileCached(ThemePattern::chat, 0.6, 1)) << "asked again: most recent";
    EXPECT_FALSE(tileCached(ThemePattern::space, 0.65, 1)) << "the least recently used went";
}

TEST_F(BackdropTest, TilesOfOnePatternKeepTheirLayoutAtEveryScale)
{
    const QImage small = renderDoodleTile(ThemePattern::music, 0.6, 1);
    const QImage large = renderDoodleTile(ThemePattern::music, 1.2, 1);
    // Shrinking the double-size tile to the small one's size puts the same glyphs on the same
    // pixels if the layout does not depend on the scale.
    const QImage scaledDown = large.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int same = 0;
    int inked = 0;
    for (int y = 0; y < small.height(); y += 3)
        for (int x = 0; x < small.width(); x += 3) {
            const bool a = qAlpha(small.pixel(x, y)) > 128;
            const bool b = qAlpha(scaledDown.pixel(x, y)) > 128;
            inked += a;
            same += a && b;
        }
    EXPECT_GT(inked, 50);
    // Smoothing shifts the glyph edges a little, so 70 per cent of the inked samples have to
    // agree, not all of them.
    EXPECT_GT(same, inked * 0.7);
    EXPECT_TRUE(renderDoodleTile(ThemePattern::grid, 1, 1).pixel(0, 0) == 0u) << "no glyphs for a plain pattern";
}

TEST_F(BackdropTest, GrainOnlyAboveATextureOfOneThousandth)
{
    // Needs the reset in SetUp: grain left from an earlier test would already be there. This
    // request also starts the making that the next line waits for.
    ASSERT_FALSE(grainTile());
    ASSERT_TRUE(tests::waitUntil([] { return grainTile().has_value(); }));
    auto frame = [&](double texture) {
        BackdropPainter p;
        // Two equal colours give an even surface, so a difference between pixels can only come
        // from the grain.
        p.look = look(QList<Argb>{0xFF202020, 0xFF202020});
        p.look.texture = texture;
        // The painter draws the tile it is handed, so the threshold is applied here: 0.001 passes
        // none and 0.002 passes the grain.
        p.grain = texture > 0.001 ? grainTile() : std::nullopt;
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        p.paint(painter, image.rect());
        return image;
    };
    const QImage flat = frame(0.001);
    EXPECT_EQ(flat.pixel(10, 10), flat.pixel(40, 33));
    EXPECT_NE(frame(0.002), flat);
}

// A wide blur is made at half the size: it must look like the blur at full
// size, on sharp edges, fine stripes and a gradient alike.
TEST_F(BackdropTest, AWideWallpaperBlurLooksLikeTheBlurAtFullSize)
{
    QImage picture(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int stripe = (x / 3) % 2 ? 230 : 20;
            const int square = x > 300 && x < 420 && y > 60 && y < 200 ? 255 : 0;
            // Red holds stripes three pixels wide in the upper half and a ramp in the lower, green
            // a hard-edged square, and blue a diagonal ramp that ends at 798 * 255 / 799 = 254.
            picture.setPixel(x, y, qRgb(y < 160 ? stripe : x * 255 / 479, square, (x + y) * 255 / 799));
        }
    const QString path = folder.file(QStringLiteral("edges.png"));
    ASSERT_TRUE(picture.save(path));
    for (const double blur : {0.34, 0.5, 1.0}) {
        SCOPED_TRACE(blur);
        // Makes sure that each blur is wide enough for the half-size way; the smallest is 24 *
        // 0.34 = 8.16. Below the limit the test would not reach the code it is about.
        ASSERT_GE(24 * blur, kWallpaperHalfBlur);
        QImage reference = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        blurImage(reference, 24 * blur, BlurEdges::mirrored);
        // The area is larger than the picture, so no scaling gets in the way and the pixels can be
        // compared one to one.
        const QImage made = loadWallpaper(path, blur, QSize(1000, 1000));
        ASSERT_EQ(made.size(), reference.size());
        int worst = 0;
        double sum = 0;
        int worstToSharp = 0;
        for (int y = 0; y < made.height(); ++y)
            for (int x = 0; x < made.width(); ++x) {
                const QRgb a = made.pixel(x, y), b = reference.pixel(x, y), c = picture.pixel(x, y);
                for (const int shift : {0, 8, 16}) {
                    const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                    worst = std::max(worst, d);
                    sum += d;
                    worstToSharp = std::max(worstToSharp, std::abs(int((a >> shift) & 0xFF) - int((c >> shift) & 0xFF)));
                }
                EXPECT_EQ(qAlpha(a), 255);
            }
        // The box passes round their widths at either size: the sharpest edges
        // may differ by a few per cent, the picture as a whole by about a level.
        const double mean = sum / (3.0 * made.width() * made.height());
        EXPECT_LE(worst, 16) << "mean " << mean;
        EXPECT_LE(mean, 1.5);
        // If neither picture were blurred, the two checks above would pass with no difference at
        // all; this one compares with the sharp original.
        EXPECT_GT(worstToSharp, 80) << "blurred at all";
    }
}

TEST_F(BackdropTest, WallpapersBlurOnlyAboveOneHundredthAndShowCoveringTheArea)
{
    QImage stripes(120, 80, QImage::Format_RGB32);
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 80; ++y)
            stripes.setPixel(x, y, (x / 4) % 2 ? 0xFFFFFFFF : 0xFF000000);
    const QString path = folder.file(QStringLiteral("sea.png"));
    ASSERT_TRUE(stripes.save(path));
    const QImage sharp = loadWallpaper(path, 0.01, QSize(1000, 1000));
    EXPECT_EQ(sharp.size(), QSize(120, 80)) << "never enlarged";
    // Stripes are four pixels wide and x = 5 is in the second, 5 / 4 = 1, which is white; any blur
    // would mix in black.
    EXPECT_EQ(sharp.pixel(5, 40), 0xFFFFFFFFu);
    const QImage soft = loadWallpaper(path, 0.011, QSize(1000, 1000));
    EXPECT_NE(soft, sharp);
    // The shape is kept within the given size: 120x80 is halved to 60x40 to fit a width of 60.
    EXPECT_EQ(loadWallpaper(path, 0.5, QSize(60, 60)).size(), QSize(60, 40));
    const QImage blurred = loadWallpaper(path, 0.5, QSize(60, 60));
    EXPECT_GT(qAlpha(blurred.pixel(0, 0)), 250) << "mirrored edges keep the corners full";
    EXPECT_TRUE(loadWallpaper(folder.file(QStringLiteral("missing.png")), 0, QSize(10, 10)).isNull());
    EXPECT_EQ(wallpaperKey(QStringLiteral("/a.webp"), 0.5, QSize(800, 600)), QStringLiteral("/a.webp|0.50|800x600"));

    QWidget window;
    window.resize(300, 200);
    auto* view = new WallpaperImage(path, 0, &window);
    view->resize(300, 200);
    window.show();
    ASSERT_TRUE(tests::waitUntil([&] { return !view->image().isNull(); }));
    // The picture is kept under the view's own key, and stays at 120x80 although the view is
    // larger.
    EXPECT_EQ(cachedWallpaper(view->key()).size(), QSize(120, 80));

    auto* broken = new WallpaperImage(folder.file(QStringLiteral("missing.webp")), 0, &window);
    broken->resize(300, 200);
    broken->show();
    QApplication::processEvents();
    // The condition never holds, so this is a plain wait that gives the load time to end. Without
    // it the image could be null just because loading had not finished.
    tests::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(broken->image().isNull()) << "an undecodable wallpaper leaves the area empty";
}

}  // namespace
}  // namespace kestu
