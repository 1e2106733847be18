// Large JPEG photos decoded smaller through libjpeg directly: the picture
// is the one Qt's reader gives for the same file and size, pixel for pixel,
// with its colour space and its orientation mark; what the direct path does
// not take is left to Qt's reader and still shows.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include "app/media/jpeg_scaled.h"
#include "app/media_views/cached_image.h"

namespace kestu::tests {
namespace {

QImage scaledPhotoPainting(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(240, 170, 120));
    g.setColorAt(1, QColor(40, 60, 110));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 60; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 160, 200), 5));
        p.drawLine(i * size.width() / 60, 0, size.width() - i * size.width() / 60, size.height());
    }
    p.fillRect(QRect(0, 0, size.width() / 5, size.height() / 7), Qt::red);  // marks the top left
    return image;
}

QByteArray scaledPhotoJpeg(const QImage& image, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(88);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// An orientation mark after the start marker: "turn a quarter" (6) or
// "mirrored" (2).
QByteArray scaledPhotoMarked(const QByteArray& jpeg, char orientation)
{
    QByteArray exif = QByteArray::fromHex("ffe10022457869660000"
                                          "4d4d002a00000008"
                                          "0001"
                                          "011200030000000100060000"
                                          "00000000");
    // Byte 29 holds the orientation, so the table must not change in length before it. The mark
    // goes between the first two bytes of the JPEG and the rest, which stays as it was, so the
    // coded pixels are those of the unmarked file.
    exif[29] = orientation;
    return jpeg.left(2) + exif + jpeg.mid(2);
}

class JpegScaledTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = _folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Gives the reference picture. The target size applies before the orientation mark, so 200x150
    // with a quarter turn comes out as 150x200.
    static QImage byQt(const QString& path, QSize target)
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        reader.setScaledSize(target);
        return reader.read();
    }

    // Runs the path under test. The reader serves only to read the orientation mark, which
    // decodeJpegScaled takes as an argument; an empty result means the file is left to Qt.
    static std::optional<QImage> direct(const QString& path, QSize target)
    {
        QImageReader reader(path);
        return decodeJpegScaled(path, target, reader.transformation());
    }

    QTemporaryDir _folder;
};

TEST_F(JpegScaledTest, GivesThePictureQtsReaderGives)
{
    const QImage painting = scaledPhotoPainting(QSize(1600, 1200));
    QImage profiled = painting;
    // Tags the copy without converting its pixels, so profiled.jpg starts from the same pixel
    // values and differs by the profile that the decoder must bring back.
    profiled.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QByteArray plain = scaledPhotoJpeg(painting);
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize target;
    };
    // At 1/8 the 1600x1200 photo is 200x150, at 1/4 it is 400x300 and at 1/2 it is 800x600. The
    // squeezed target of 300x100 therefore needs 1/4: its height would allow 1/8, but that is only
    // 200 wide.
    const Case cases[] = {
        {"eighth.jpg", plain, {200, 150}},      // 1/8 exactly
        {"tile.jpg", plain, {176, 132}},        // 1/8, then smoothed to the tile
        {"quarter.jpg", plain, {390, 292}},     // 1/4
        {"half.jpg", plain, {700, 525}},        // 1/2
        {"squeezed.jpg", plain, {300, 100}},    // another aspect: the tighter side picks
        {"progressive.jpg", scaledPhotoJpeg(painting, true), {200, 150}},
        {"profiled.jpg", scaledPhotoJpeg(profiled), {200, 150}},
        {"turned.jpg", scaledPhotoMarked(plain, 6), {200, 150}},
        {"mirrored.jpg", scaledPhotoMarked(plain, 2), {390, 292}},
        {"cut.jpg", plain.left(plain.size() / 2), {200, 150}},  // the lower part missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const QImage expected = byQt(path, c.target);
        ASSERT_FALSE(expected.isNull());
        const std::optional<QImage> got = direct(path, c.target);
        ASSERT_TRUE(got.has_value());
        // Size, format and colour space are compared before the pixels, so that a failure names
        // what differs.
        EXPECT_EQ(got->size(), expected.size());
        EXPECT_EQ(got->format(), expected.format());
        EXPECT_EQ(got->colorSpace(), expected.colorSpace());
        EXPECT_TRUE(*got == expected) << "the pixels differ from Qt's reader";
    }
    // The marks really turned the picture: its red corner went where the mark says.
    const QImage turned = *direct(_folder.filePath(QStringLiteral("turned.jpg")), {200, 150});
    EXPECT_EQ(turned.size(), QSize(150, 200));
    EXPECT_GT(turned.pixelColor(turned.width() - 3, 3).red(), 200);
    const QImage mirrored = *direct(_folder.filePath(QStringLiteral("mirrored.jpg")), {390, 292});
    EXPECT_GT(mirrored.pixelColor(mirrored.width() - 3, 3).red(), 200);
    // Once mirrored, the left edge shows what was at the top right, where the gradient has dropped
    // to a red of about 112.
    EXPECT_LT(mirrored.pixelColor(3, 3).red(), 200);
    // The equality above would also hold if both readers lost the profile, so its presence is
    // checked by itself.
    EXPECT_TRUE(direct(_folder.filePath(QStringLiteral("profiled.jpg")), {200, 150})->colorSpace().isValid());
}

TEST_F(JpegScaledTest, LeavesToQtsReaderWhatItDoesNotTakeAndThePictureStillShows)
{
    const QImage painting = scaledPhotoPainting(QSize(800, 600));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    painting.save(&buffer, "PNG");
    QByteArray damaged = scaledPhotoJpeg(painting);
    damaged.replace(damaged.indexOf(QByteArray::fromHex("ffc0")), 2, QByteArray::fromHex("ffc3"));  // a kind libjpeg refuses
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize target;
        bool shows;
    };
    // The first three are whole pictures that the direct path declines: 500 is more than half of
    // 800, one is greyscale and one is a PNG. The rest give no picture by either way. junk.jpg
    // begins with the two bytes of a real JPEG, so a right start must not be enough.
    const Case cases[] = {
        {"over-half.jpg", scaledPhotoJpeg(painting), {500, 375}, true},
        {"grey.jpg", scaledPhotoJpeg(painting.convertToFormat(QImage::Format_Grayscale8)), {200, 150}, true},
        {"picture.png", png, {200, 150}, true},
        {"no-frame.jpg", scaledPhotoJpeg(painting).left(300), {200, 150}, false},
        {"junk.jpg", QByteArray("\xff\xd8 not a photo at all", 22), {200, 150}, false},
        {"empty.jpg", QByteArray(), {200, 150}, false},
        {"lossless.jpg", damaged, {200, 150}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_FALSE(direct(path, c.target).has_value());
        // Takes a width and works out the height itself; the targets that show keep the photo's
        // 4:3 shape, so 200 wide must give 150 high.
        const QImage shown = decodeCachedPicture(path, c.target.width());
        EXPECT_EQ(shown.isNull(), !c.shows);
        if (c.shows)
            EXPECT_EQ(shown.size(), c.target);
    }
    EXPECT_FALSE(direct(_folder.filePath(QStringLiteral("missing.jpg")), {200, 150}).has_value());
    // The photo is whole here, so it is the empty target that gets refused.
    EXPECT_FALSE(direct(write(QStringLiteral("zero.jpg"), scaledPhotoJpeg(painting)), {0, 0}).has_value());
}

// The cached picture of a large photo goes through the direct path and is
// what Qt's reader gives at the tile's width.
TEST_F(JpegScaledTest, ACachedPhotoAtATilesWidthIsQtsPicture)
{
    // At 1/8 this photo is 220x165, so it still has to be smoothed down to 200x150.
    const QString path = write(QStringLiteral("photo.jpg"), scaledPhotoJpeg(scaledPhotoPainting(QSize(1760, 1320))));
    const QImage shown = decodeCachedPicture(path, 200);
    EXPECT_EQ(shown.size(), QSize(200, 150));
    EXPECT_TRUE(shown == byQt(path, QSize(200, 150)));
}

}  // namespace
}  // namespace kestu::tests
