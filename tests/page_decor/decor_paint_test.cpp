// The decoration painters by their pixels at fixed points of their loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QStaticText>

#include "app/core/color_math.h"
#include "app/themes/page_decor/decor_paint.h"

namespace kestu {
namespace {

// Runs the callback on a fully transparent canvas, so a pixel with any alpha at all was put there
// by the callback. The blank and alpha checks below rest on that.
QImage decorPicture(QSize size, const std::function<void(QPainter&)>& paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without the fill, equal frames could compare
    // unequal and blank areas could look painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    return image;
}

// QRect's bottom and right are inclusive, hence the <= in both loops: QRect(0, 37, 300, 3) covers
// rows 37 to 39. The area must lie within the image, since pixel() has no valid answer outside it.
// An empty area counts as blank.
bool decorBlank(const QImage& image, QRect area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// The strongest alpha in the area, from 0 to 255. Taking the maximum lets a test bound a fading
// strip without knowing which of its pixels is the densest. An empty area gives 0.
int decorMaxAlpha(const QImage& image, QRect area)
{
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    return most;
}

// Painting must depend on t alone: each look is painted twice at one t and must match to the
// pixel, so a painter that draws on a running random state or on the time of day fails here.
TEST(DecorPaint, TheSameTGivesTheSameFrameAndAnotherTAnother)
{
    const QSize size(320, 200);
    const QRectF box(0, 0, 320, 200);
    for (ProfileCover cover : {ProfileCover::aurora, ProfileCover::sunset, ProfileCover::ocean, ProfileCover::night,
                               ProfileCover::neon, ProfileCover::sakura}) {
        const auto frame = [&](double t) {
            return decorPicture(size, [&](QPainter& p) { paintPageCover(p, cover, box, 18, {}, t); });
        };
        EXPECT_EQ(frame(0.37), frame(0.37)) << int(cover);
        EXPECT_NE(frame(0.37), frame(0.52)) << int(cover);
        // The middle of the 320 by 200 box, far from the corners rounded by 18, where see-through
        // pixels are expected.
        EXPECT_EQ(qAlpha(frame(0.37).pixel(160, 100)), 255) << int(cover) << ": a cover is opaque";
    }
    for (OrnamentKind ornament : {OrnamentKind::branches, OrnamentKind::smoke, OrnamentKind::sparks,
                                  OrnamentKind::snow, OrnamentKind::hearts}) {
        const auto frame = [&](double t) {
            return decorPicture(size, [&](QPainter& p) { paintPageOrnament(p, ornament, QSizeF(size), t); });
        };
        EXPECT_EQ(frame(0.2), frame(0.2)) << int(ornament);
        EXPECT_NE(frame(0.2), frame(0.33)) << int(ornament);
        EXPECT_FALSE(decorBlank(frame(0.2), QRect(QPoint(0, 0), size))) << int(ornament);
    }
    for (BackgroundKind background : {BackgroundKind::stars, BackgroundKind::waves, BackgroundKind::bokeh,
                                      BackgroundKind::grid, BackgroundKind::dusk, BackgroundKind::paper}) {
        const auto frame = [&](double t) {
            return decorPicture(size, [&](QPainter& p) { paintPageBackground(p, background, QSizeF(size), t); });
        };
        EXPECT_EQ(frame(0.7), frame(0.7)) << int(background);
        // Checked both ways: a background said to move must differ between the two moments, and
        // one said to be still must not differ at all.
        EXPECT_EQ(frame(0.1) != frame(0.33), backgroundMoves(background)) << int(background);
        EXPECT_FALSE(decorBlank(frame(0.7), QRect(QPoint(0, 0), size))) << int(background);
    }
}

TEST(DecorPaint, UnlistedWordsDrawNothing)
{
    const QSize size(120, 80);
    const QRect all(QPoint(0, 0), size);
    // All the calls share one canvas, so a single stray pixel from any of them fails the test.
    EXPECT_TRUE(decorBlank(decorPicture(size, [&](QPainter& p) {
        paintPageCover(p, ProfileCover::none, QRectF(all), 0, {true, 0.55}, 0.3);
        paintNameplate(p, ProfileCover::none, QRectF(all), 9, 0.7);
        paintPageOrnament(p, OrnamentKind::none, QSizeF(size), 0.3);
        paintPageBackground(p, BackgroundKind::none, QSizeF(size), 0.3);
        paintButtonEffectBehind(p, ButtonEffectKind::none, QRectF(20, 20, 60, 30), 10, Qt::red, 0.5);
        // The rim is a real effect, but it belongs to the painter behind the button. The one over
        // the button must leave it alone, or it would be drawn twice.
        paintButtonEffectOver(p, ButtonEffectKind::rim, QRectF(20, 20, 60, 30), 10, 0.5);
    }), all));
}

TEST(DecorPaint, ANameplateFadesSidewaysAndDownwards)
{
    const QSize size(300, 40);
    // The side value is the strength at the left edge, fading to nothing at half the width. For
    // 0.55 the strongest alpha in the first two columns must lie between 128 and 142, as int(0.55
    // * 255) is 140.
    for (double side : {0.55, 0.7}) {
        const QImage plate = decorPicture(size, [&](QPainter& p) {
            paintNameplate(p, ProfileCover::sunset, QRectF(0, 0, 300, 40), 0, side);
        });
        EXPECT_TRUE(decorBlank(plate, QRect(150, 0, 150, 40))) << side << ": the right half shows none of it";
        const int left = decorMaxAlpha(plate, QRect(0, 0, 2, 40));
        EXPECT_LE(left, int(side * 255) + 2) << side;
        // The upper bound alone would also pass for an empty plate, so this one proves that
        // something is drawn.
        EXPECT_GE(left, int(side * 255) - 12) << side;
        // Below 0.9 of the height nothing is left.
        EXPECT_TRUE(decorBlank(plate, QRect(0, 37, 300, 3))) << side;
        // The same look and size is stamped from one picture.
        const QImage again = decorPicture(size, [&](QPainter& p) {
            paintNameplate(p, ProfileCover::sunset, QRectF(0, 0, 300, 40), 0, side);
        });
        // Exact equality, with no allowance for rounding: the repeated drawing must not drift from
        // the first.
        EXPECT_EQ(again, plate);
    }
    // Fading towards the bottom only: 0.9 at the top, nothing near the bottom.
    const QImage faded = decorPicture(QSize(100, 100), [](QPainter& p) {
        // Fading is on but no side strength is given, which selects the downward fade.
        paintPageCover(p, ProfileCover::ocean, QRectF(0, 0, 100, 100), 0, {true, std::nullopt}, 0);
    });
    // 0.9 of 255 is 229.5. The row checks below start at 89 because the fade reaches zero at 0.88
    // of the height, which is row 88 here.
    EXPECT_NEAR(qAlpha(faded.pixel(50, 0)), 229, 3);
    EXPECT_TRUE(decorBlank(faded, QRect(0, 89, 100, 11)));
}

// A faded cover is the cover multiplied by its fade, as the painter's
// "destination in" gradients give it: downwards, and with a side fade
// across too, at 1× and 2×.
TEST(DecorPaint, AFadedCoverIsTheCoverTimesItsFade)
{
    const QSizeF size(300, 120);
    for (const double dpr : {1.0, 2.0})
        for (const std::optional<double> side : {std::optional<double>(), std::optional<double>(0.55)}) {
            // The canvas is sized in device pixels, 600 by 240 at 2×, but its ratio is set before
            // a painter opens on it, so both drawings use the same logical 300 by 120 coordinates.
            const auto layer = [&] {
                QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(Qt::transparent);
                return image;
            };
            QImage drawn = layer();
            {
                // The painter lives in its own block so that it has finished before the pixels are
                // read.
                QPainter p(&drawn);
                paintPageCover(p, ProfileCover::sunset, QRectF(QPointF(), size), 0, {true, side}, 0.3);
            }
            QImage wanted = layer();
            {
                QPainter p(&wanted);
                paintPageCover(p, ProfileCover::sunset, QRectF(QPointF(), size), 0, {}, 0.3);
                // This mode keeps what is already drawn and multiplies it by the alpha of what is
                // painted next. Only the gradients' alpha counts, so their black never shows. The
                // plain cover has to be painted before the mode is set.
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                QLinearGradient down(QPointF(0, 0), QPointF(0, size.height()));
                const auto black = [](double a) { return QColor(0, 0, 0, int(std::lround(255 * a))); };
                if (!side) {
                    // Without a side fade this gradient also carries the overall strength. On the
                    // height of 120 it falls from 0.9 to 0.5 at y = 54 and to nothing at y =
                    // 105.6.
                    down.setStops({{0, black(0.9)}, {0.45, black(0.5)}, {0.88, black(0)}, {1, black(0)}});
                    p.fillRect(QRectF(QPointF(), size), down);
                } else {
                    // With a side fade the strength comes from the gradient across, so this one
                    // starts at full and only falls between y = 78 and y = 108.
                    down.setStops({{0, black(1)}, {0.65, black(1)}, {0.9, black(0)}, {1, black(0)}});
                    p.fillRect(QRectF(QPointF(), size), down);
                    QLinearGradient across(QPointF(0, 0), QPointF(size.width(), 0));
                    across.setStops({{0, black(*side)}, {0.5, black(0)}, {1, black(0)}});
                    // The second fill multiplies the result of the first. At x = 75, y = 93 the
                    // factors are 0.275 and 0.5, leaving about 0.14 of the cover.
                    p.fillRect(QRectF(QPointF(), size), across);
                }
            }
            int worst = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb d = drawn.pixel(x, y);
                    const QRgb w = wanted.pixel(x, y);
                    // Keeps the largest difference in any channel of any pixel, so one bad pixel
                    // cannot hide in an average.
                    worst = std::max({worst, std::abs(qRed(d) - qRed(w)), std::abs(qGreen(d) - qGreen(w)),
                                      std::abs(qBlue(d) - qBlue(w)), std::abs(qAlpha(d) - qAlpha(w))});
                }
            EXPECT_LE(worst, 3) << "dpr " << dpr << (side ? ", side fade" : ", downwards");
            // Two empty pictures would agree perfectly, so the cover must also be visible. The
            // expected alpha in this corner is about 140 with the side fade and 229 without.
            EXPECT_GT(decorMaxAlpha(drawn, QRect(0, 0, 4, 4)), 120) << "seen at the top left";
            EXPECT_TRUE(decorBlank(drawn, QRect(0, drawn.height() - 4, drawn.width(), 4)));
        }
}

TEST(DecorPaint, ACoverKeepsToItsRoundedBox)
{
    const QImage image = decorPicture(QSize(140, 140), [](QPainter& p) {
        paintPageCover(p, ProfileCover::night, QRectF(20, 20, 100, 100), 18, {}, 0.4);
    });
    EXPECT_TRUE(decorBlank(image, QRect(0, 0, 140, 20)));
    EXPECT_TRUE(decorBlank(image, QRect(0, 120, 140, 20)));
    // With a radius of 18 the corner's arc is centred on (38, 38). The centre of this pixel is
    // 16.5 away on both axes, about 23.3 in all, and so lies outside the arc.
    EXPECT_EQ(qAlpha(image.pixel(21, 21)), 0) << "the corner is rounded away";
    EXPECT_EQ(qAlpha(image.pixel(70, 70)), 255);
}

TEST(DecorPaint, AStyledNameSlidesItsMirroredGradientTwoWidthsPerLoop)
{
    // Reads the gradient at one place by moving the painter so that the pixel at x lands on the
    // only pixel of the image. The colour is the one at the pixel's centre, x + 0.5, which is why
    // mirrored pairs below are off by one.
    const auto colourAt = [](const QLinearGradient& g, double x) {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(-x, 0);
        p.fillRect(QRectF(x, 0, 1, 1), g);
        p.end();
        return image.pixel(0, 0);
    };
    // Colours equal but for the rounding of the gradient's steps.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    const double w = 200;
    // Rainbow, whose colours do not read the same backwards.
    const QLinearGradient rest = styledNameGradient(NameStyle::rainbow, 0, w, 0);
    const QRgb start = colourAt(rest, 0);
    // Mirrored beyond the box: just past the right edge equals just before it.
    EXPECT_TRUE(near(colourAt(rest, w + 20), colourAt(rest, w - 21)));
    EXPECT_FALSE(near(colourAt(rest, 0), colourAt(rest, 50))) << "the colours do change along the box";
    // Half a loop slides it by one width: the mirrored copy now starts the box.
    const QLinearGradient half = styledNameGradient(NameStyle::rainbow, 0, w, 0.5);
    EXPECT_TRUE(near(colourAt(half, 60), colourAt(rest, 139))) << "pixel centres 60.5 and 139.5";
    // Guards against a gradient that ignores t, or one whose colours happen to be alike at both
    // places.
    EXPECT_FALSE(near(colourAt(half, 60), colourAt(rest, 60)));
    // A whole loop lands where it started: no jump from t = 1 to t = 0.
    const QLinearGradient whole = styledNameGradient(NameStyle::rainbow, 0, w, 0.999999);
    EXPECT_TRUE(near(colourAt(whole, 0), start));
    EXPECT_TRUE(near(colourAt(whole, 57), colourAt(rest, 57)));
}

// A styled name is drawn from its kept glyphs, tinted by the gradient of the
// moment: it shows what filling its glyphs with the gradient shows, at any
// pixel ratio, at fractions of a pixel and shifted by the painter.
TEST(DecorPaint, AStyledNameShowsItsGlyphsFilledWithTheGradientWhereverItStands)
{
    QFont font;
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    const QString name = QStringLiteral("Mira Lind");
    struct Case {
        double dpr;
        QPointF shift;
        QPointF at;
        double t;
        bool onLight;
    };
    // The cases mix whole and fractional pixel ratios, painter shifts and positions that fall
    // between pixels, since kept glyphs could be placed or rounded differently from freshly drawn
    // ones in each of these.
    const Case cases[] = {
        {1, {0, 0}, {4, 3}, 0, false},         {1, {10, 6}, {4.3, 3.6}, 0.37, false},
        {2, {0, 0}, {4.25, 3}, 0.81, false},   {2, {7, 5}, {3.7, 2.2}, 0.5, true},
        {1.5, {3, 1}, {5.5, 3.4}, 0.12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpr << " at " << c.at.x() << "," << c.at.y() << " t " << c.t);
        const auto picture = [&](const std::function<void(QPainter&, const QRectF&)>& draw) {
            QImage image((QSizeF(120, 40) * c.dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            image.setDevicePixelRatio(c.dpr);
            QPainter p(&image);
            // The shift goes through the painter's transform, while the box handed to the callback
            // stays in local coordinates. Text and gradient must both follow it.
            p.translate(c.shift);
            p.setFont(font);
            const QRectF box(c.at, QSizeF(QFontMetricsF(font).horizontalAdvance(name), 22));
            draw(p, box);
            return image;
        };
        const QImage kept = picture([&](QPainter& p, const QRectF& box) {
            paintStyledNameText(p, NameStyle::rainbow, box, name, c.t, c.onLight);
        });
        const QImage filled = picture([&](QPainter& p, const QRectF& box) {
            QStaticText laid(name);
            laid.setTextFormat(Qt::PlainText);
            // Lays the text out in the test's font before size() is read below. Otherwise the
            // height used for centring would come from the default font.
            laid.prepare(QTransform(), font);
            // The gradient spans the box in the painter's own coordinates, so it starts at the
            // name's left edge wherever that stands.
            p.setPen(QPen(QBrush(styledNameGradient(NameStyle::rainbow, box.left(), box.width(), c.t, c.onLight)), 0));
            p.drawStaticText(QPointF(box.left(), box.top() + (box.height() - laid.size().height()) / 2), laid);
        });
        int worst = 0;
        int inked = 0;
        for (int y = 0; y < kept.height(); ++y)
            for (int x = 0; x < kept.width(); ++x) {
                const QRgb a = kept.pixel(x, y);
                const QRgb b = filled.pixel(x, y);
                // Counts the reference's pixels that are more than half covered. The later check
                // on this count rules out two blank pictures passing as equal.
                inked += qAlpha(b) > 128;
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_GT(inked, 40) << "the name is drawn";
        EXPECT_LE(worst, 3) << "but for rounding, the same pixels";
    }
}

// On a light skin every styled name reads against the page: the styles'
// bright colours (gold, ice, the rainbow's yellow) are deepened there, and
// stay as they are on a dark one.
TEST(DecorPaint, StyledNamesReadOnALightPage)
{
    const QColor lightPage(0xF2, 0xF4, 0xF7);
    for (const NameStyle style :
         {NameStyle::gold, NameStyle::rainbow, NameStyle::fire, NameStyle::ice, NameStyle::neon}) {
        SCOPED_TRACE(int(style));
        const QGradientStops dark = styledNameGradient(style, 0, 100, 0).stops();
        const QGradientStops light = styledNameGradient(style, 0, 100, 0, true).stops();
        // Must stop the test on failure, because the loop uses one index for both lists.
        ASSERT_EQ(dark.size(), light.size());
        for (qsizetype i = 0; i < light.size(); ++i) {
            // Every stop is tested, not only the first, so no part of the name may fall below a
            // contrast of 3 to 1.
            EXPECT_GE(contrastRatio(light[i].second, lightPage), 3.0) << light[i].second.name().toStdString();
            // Deepening may change how light a colour is but not which colour it is: 0.02 of the
            // hue circle is about 7 degrees.
            EXPECT_NEAR(light[i].second.hslHueF(), dark[i].second.hslHueF(), 0.02);
        }
    }
    // Pins an actual colour of the dark variant, since the comparisons above would still hold if
    // both variants changed together.
    EXPECT_EQ(styledNameGradient(NameStyle::gold, 0, 100, 0).stops().front().second, QColor(0xB8, 0x89, 0x2B));
}

TEST(DecorPaint, ButtonEffectsRimGlowAndAPassingShine)
{
    const QRectF box(20, 20, 100, 40);
    const QSize size(140, 80);
    const QImage rim = decorPicture(size, [&](QPainter& p) {
        paintButtonEffectBehind(p, ButtonEffectKind::rim, box, 10, Qt::red, 0);
    });
    EXPECT_GT(qRed(rim.pixel(70, 20)), 150) << "the rim runs along the edge";
    EXPECT_EQ(qAlpha(rim.pixel(70, 40)), 0) << "and leaves the middle to the button";

    const auto glowAt = [&](double t) {
        // Samples 8 pixels above the button's top edge at 20, so what is measured is the glow
        // outside the button.
        return qAlpha(decorPicture(size, [&](QPainter& p) {
                          paintButtonEffectBehind(p, ButtonEffectKind::glow, box, 10, Qt::red, t);
                      }).pixel(70, 12));
    };
    EXPECT_GT(glowAt(0.5), glowAt(0.0)) << "the glow swells mid-loop";
    // The two ends of the loop must nearly meet, or the glow would jump each time it starts over.
    EXPECT_NEAR(glowAt(0.0), glowAt(0.999), 2);
    EXPECT_GT(glowAt(0.0), 0) << "it reaches beyond the button";

    const auto shineAt = [&](double t) {
        return decorPicture(size, [&](QPainter& p) { paintButtonEffectOver(p, ButtonEffectKind::shine, box, 10, t); });
    };
    EXPECT_TRUE(decorBlank(shineAt(0.0), QRect(QPoint(0, 0), size))) << "the band waits beyond the left edge";
    EXPECT_FALSE(decorBlank(shineAt(0.5), box.toRect())) << "and crosses mid-loop";
    // Rows 0 to 18, which leaves one row of slack above the button's top edge.
    EXPECT_TRUE(decorBlank(shineAt(0.5), QRect(0, 0, 140, 19))) << "clipped to the button";
}

TEST(DecorPaint, TheOrnamentStaysInItsArea)
{
    // The branches start in the top corners, mirrored.
    const QImage branches = decorPicture(QSize(200, 100), [](QPainter& p) {
        paintPageOrnament(p, OrnamentKind::branches, QSizeF(200, 100), 0);
    });
    EXPECT_GT(qAlpha(branches.pixel(2, 6)), 0);
    // Column 197 mirrors column 2 on a width of 200, as 199 - 2 = 197.
    EXPECT_GT(qAlpha(branches.pixel(197, 6)), 0);
    // The lower middle, columns 80 to 119 from row 40 down, has to stay free of the branches.
    EXPECT_TRUE(decorBlank(branches, QRect(80, 40, 40, 60)));
}

}  // namespace
}  // namespace kestu
