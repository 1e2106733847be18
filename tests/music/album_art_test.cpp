/*
 * Checks the generated sleeve artwork without a server: colours hashed from a title, groove radii
 * for a given width, the painted record and the choice to load a thumbnail. Colours and radii are
 * compared as plain values, while the record's label is judged from one pixel of an image painted
 * in memory.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/music/album_art.h"

namespace kestu::tests {
namespace {

TEST(AlbumArtTest, SleeveColoursComeFromTheTitleAlone)
{
    // h = 7, then h × 31 + each code unit, kept to 31 bits; hue = h mod 360.
    const struct {
        const char* title;
        int hue;
    } cases[] = {{"", 7}, {"A", (7 * 31 + 65) % 360}, {"AB", ((7 * 31 + 65) * 31 + 66) % 360}};
    for (const auto& c : cases) {
        const auto colours = sleeveColors(QString::fromUtf8(c.title));
        EXPECT_EQ(colours[0].hslHue(), c.hue) << c.title;
        EXPECT_NEAR(colours[0].hslSaturationF(), 0.62, 0.01);
        EXPECT_NEAR(colours[0].lightnessF(), 0.42, 0.01);
        // The second colour sits 48 degrees further on, wrapped at 360: the title A gives 282 and
        // 330, AB gives 8808 mod 360 = 168 and then 216.
        EXPECT_EQ(colours[1].hslHue(), (c.hue + 48) % 360) << c.title;
        EXPECT_NEAR(colours[1].hslSaturationF(), 0.7, 0.01);
        EXPECT_NEAR(colours[1].lightnessF(), 0.56, 0.01);
        EXPECT_EQ(colours[0].alpha(), 255);
    }
    // A long title keeps the hash in 31 bits and stays the same on every run.
    const QString longTitle = QString(400, QChar(0x00E9));
    EXPECT_EQ(sleeveColors(longTitle)[0], sleeveColors(longTitle)[0]);
    // A hash with its sign bit set would leave a negative remainder, hence the check against 0.
    EXPECT_GE(sleeveColors(longTitle)[0].hslHue(), 0);
}

TEST(AlbumArtTest, GroovesKeepTheirSpacingAtEverySize)
{
    for (double width : {250.0, 170.0}) {
        const auto radii = grooveRadii(width);
        ASSERT_FALSE(radii.empty());
        // At width 250 the outermost radius is 115 and the innermost stays above 41.4; at 170 the
        // two bounds are 78.2 and about 28.15.
        EXPECT_DOUBLE_EQ(radii.front(), 0.46 * width);
        EXPECT_GT(radii.back(), 0.36 * 0.46 * width);
        for (std::size_t i = 1; i < radii.size(); ++i)
            EXPECT_NEAR(radii[i - 1] - radii[i], 3.2, 1e-9);
    }
    EXPECT_GT(grooveRadii(250).size(), grooveRadii(170).size()) << "a larger sleeve shows more grooves";
}

TEST(AlbumArtTest, OnlyAnUncoveredRecordHasItsLabelAndHole)
{
    const auto centre = [](bool dimmed) {
        QImage image(250, 250, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        paintGrooves(p, QSizeF(250, 250), dimmed);
        // Ended first, so the drawing is finished when the pixel at about (163, 110) is read.
        p.end();
        // Inside the label, away from the hole.
        return QColor(image.pixel(int(0.56 * 250 + 0.2 * 0.46 * 250), int(0.44 * 250)));
    };
    EXPECT_GT(centre(false).lightness(), 15) << "the label";
    EXPECT_EQ(centre(true).lightness(), 0) << "no label under a cover";
}

TEST(AlbumArtTest, ATrackWithoutThumbnailNeverAsksForAPicture)
{
    Attachment track;
    track.set_id(5);
    EXPECT_FALSE(TrackThumb(track).loadsPicture());
    track.set_has_thumbnail(true);
    EXPECT_TRUE(TrackThumb(track).loadsPicture());
}

}  // namespace
}  // namespace kestu::tests
