// AVIF stills: a picture that ffmpeg writes here is read back with its size
// and colour, also from the media cache's files at a smaller width; broken,
// cut, foreign and oversized input gives a null image.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "app/media/avif_image.h"
#include "app/media_views/cached_image.h"

namespace kestu::tests {
namespace {

// Encoding is slow, so one picture is made for the whole suite and shared. Tests take copies
// before they alter any bytes.
class AvifImageTest : public ::testing::Test {
protected:
    // Writes a 64×96 still in one flat colour. If ffmpeg is absent, takes more than 60 seconds,
    // crashes or reports an error, the poster stays null and SetUp turns that into a failure of
    // each test.
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x3366CC:s=64x96", "-frames:v", "1", "-c:v",
                      "libaom-av1", "-still-picture", "1", "-cpu-used", "8", "-pix_fmt", "yuv444p",
                      folder->filePath(QStringLiteral("poster.avif"))});
        // All three checks are needed: a process can finish by crashing, and a normal exit can
        // still carry an error code.
        if (ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0) {
            QFile file(folder->filePath(QStringLiteral("poster.avif")));
            if (file.open(QIODevice::ReadOnly))
                poster = new QByteArray(file.readAll());
        }
    }
    static void TearDownTestSuite()
    {
        delete poster;
        // Nulling the statics lets the suite be set up again in the same process without seeing a
        // freed picture.
        poster = nullptr;
        delete folder;
        folder = nullptr;
    }

    // A fatal failure here keeps the test body from running, so the tests can dereference the
    // poster without checking it.
    void SetUp() override { ASSERT_NE(poster, nullptr) << "ffmpeg could not write an AVIF picture"; }

    // Stores bytes in the suite's folder and returns the path. The names used have no extension,
    // so the decoder has to recognise the format by content.
    static QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = folder->filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Samples the centre, which works at any decoded size. The margin of 6 per channel absorbs
    // lossy coding and the conversion between YUV and RGB; alpha has to be exactly opaque.
    static void expectPosterColour(const QImage& image)
    {
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_NEAR(centre.red(), 0x33, 6);
        EXPECT_NEAR(centre.green(), 0x66, 6);
        EXPECT_NEAR(centre.blue(), 0xCC, 6);
        EXPECT_EQ(centre.alpha(), 255);
    }

    static inline QTemporaryDir* folder = nullptr;
    static inline QByteArray* poster = nullptr;
};

TEST_F(AvifImageTest, AStillIsReadWithItsSizeAndColourAlsoFromACachedFileAtAWidth)
{
    EXPECT_TRUE(looksLikeAvif(*poster));
    const QImage image = decodeAvif(*poster);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 96));
    EXPECT_FALSE(image.hasAlphaChannel());
    expectPosterColour(image);
    EXPECT_EQ(decodePicture(*poster).size(), QSize(64, 96));

    const QString path = write("cached", *poster);
    const QImage full = decodeCachedPicture(path, std::nullopt);
    EXPECT_EQ(full.size(), QSize(64, 96));
    const QImage narrow = decodeCachedPicture(path, 32);
    // Half the width halves the height too: 64×96 becomes 32×48.
    EXPECT_EQ(narrow.size(), QSize(32, 48));
    expectPosterColour(narrow);

    // Other pictures still go through Qt.
    QImage png(8, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    png.save(&buffer, "PNG");
    // The PNG is turned away by the AVIF functions and still read by decodePicture, which shows
    // that the general entry point picks a decoder by content.
    EXPECT_FALSE(looksLikeAvif(pngBytes));
    EXPECT_TRUE(decodeAvif(pngBytes).isNull());
    EXPECT_EQ(decodePicture(pngBytes).size(), QSize(8, 4));
}

TEST_F(AvifImageTest, BrokenCutForeignAndOversizedInputIsRefused)
{
    QByteArray flipped = *poster;
    // Starts at the middle so that the front of the file stays intact; the damage is then met in
    // the later bytes and not at the format check.
    for (qsizetype i = flipped.size() / 2; i < flipped.size(); i += 3)
        flipped[i] = char(~flipped[i]);
    // An AVIF file names its format twice near the start: the main brand at byte 8 and the first
    // compatible brand at byte 16. Both are replaced, as either could identify it.
    QByteArray brand = *poster;
    brand.replace(8, 4, "heic");
    brand.replace(16, 4, "heic");
    // The first four bytes are the box length, highest byte first. Setting the top one to 0x7f
    // claims more than two billion bytes, far past the end of the file.
    QByteArray hugeBox = *poster;
    hugeBox[0] = char(0x7f);
    const struct {
        const char* name;
        QByteArray bytes;
        // Empty braces keep the default caps. The others set one cap each: a side cap of 64 fits
        // the width but not the height of 96, and 64 × 95 = 6080 pixels is one row short of the
        // picture's 6144. The caps are inclusive, as the check after the loop shows.
        AvifLimits limits;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"the type box alone", poster->left(32), {}},
        {"cut in half", poster->left(poster->size() / 2), {}},
        {"the last byte missing", poster->chopped(1), {}},
        {"flipped bytes in the second half", flipped, {}},
        {"no AVIF brand", brand, {}},
        {"a type box longer than the file", hugeBox, {}},
        {"text", QByteArray("....ftypavif but nothing else of a picture"), {}},
        {"over the byte cap", *poster, {.maxBytes = 100}},
        {"over the side cap", *poster, {.maxSide = 64}},
        {"over the pixel cap", *poster, {.maxPixels = 64 * 95}},
    };
    // Both entry points must refuse, so a picture rejected as AVIF is not let in by the general
    // decoder.
    for (const auto& c : cases) {
        EXPECT_TRUE(decodeAvif(c.bytes, c.limits).isNull()) << c.name;
        EXPECT_TRUE(decodePicture(c.bytes, c.limits).isNull()) << c.name;
    }
    // Within the caps exactly it reads.
    EXPECT_FALSE(decodeAvif(*poster, {.maxBytes = poster->size(), .maxSide = 96, .maxPixels = 64 * 96}).isNull());
    // A broken file in the cache is no picture either.
    EXPECT_TRUE(decodeCachedPicture(write("broken", poster->left(poster->size() / 2)), 32).isNull());
}

}  // namespace
}  // namespace kestu::tests
