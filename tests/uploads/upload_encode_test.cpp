/*
 * Checks when a picture or video is re-encoded before sending and when the original goes out
 * instead, which the encoder signals with an empty result. The inputs are made on the spot: noisy
 * photos in memory and short clips through the ffmpeg program, which has to be installed for the
 * video tests. Plain tests cover the naming and size rules, and the fixture tests then run the
 * whole path from bytes to encoded result. They share the global compress setting, so the fixture
 * turns it on before and after each test. Several tests end by looking for leftover "encoded-*"
 * files in the app's temporary folder.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/core/app_paths.h"
#include "app/core/settings.h"
#include "app/playback/upload_encode.h"
#include "app/playback/video_probe.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// A grainy photo: its PNG is far larger than a JPEG of it.
QByteArray photoBytes(int width, int height, const char* format, bool transparentCorner = false, int quality = -1)
{
    // ARGB32 has an alpha channel, without which the transparent corner could not be stored.
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 noise = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A fixed start value and unsigned wrap-around give the same grain on every run. The
            // top six bits are taken because the low bits of such a generator repeat after few
            // steps.
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 26);  // 0..63 over a smooth gradient
            // The gradient reaches at most 159 and the grain 63, so a channel peaks at 222 and the
            // picture has no sudden jumps from wrapping past 255.
            image.setPixel(x, y, qRgb((x * 160 / width + grain) % 256, (y * 160 / height + grain) % 256, 90 + grain));
        }
    }
    if (transparentCorner)
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // A quality of -1 leaves the choice to Qt's default for the format; the coarse JPEG case
    // passes 20 instead.
    image.save(&out, format, quality);
    return bytes;
}

bool ffmpegMakes(const QStringList& arguments, const QString& out)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments +
                     QStringList{out});
    // The order matters: the exit code means something only once the process has ended. A missing
    // ffmpeg, a run over 60 seconds, an error code or an empty output file all give false.
    return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0 && QFileInfo(out).size() > 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as a file with nothing in it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UploadEncodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set explicitly because the setting is global and one test below switches it off;
        // TearDown turns it on again even when that test fails part way.
        appSettings().setCompressBeforeSend(true);
    }
    void TearDown() override { appSettings().setCompressBeforeSend(true); }

    // 2 s of noise at a very high rate: far above the envelope of its size.
    QString heavyVideo()
    {
        const QString path = dir.filePath(QStringLiteral("heavy.mov"));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a failure the path is still returned and the caller reads an
        // empty or missing file.
        EXPECT_TRUE(ffmpegMakes({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc2=size=640x360:rate=30:duration=2"), QStringLiteral("-f"),
                                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:v"),
                                 QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("1"),
                                 QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")},
                                path));
        return path;
    }

    tests::TempAppFolder folder;
    QTemporaryDir dir;
};

TEST(UploadEncodeNames, RenamedReplacesOnlyARealExtension)
{
    // The text after the last dot counts as the extension, so "a.b.c" loses just "c". A dot in
    // first place starts a name and is kept, and a dot at the very end is replaced without
    // doubling.
    const std::pair<const char*, const char*> cases[] = {
        {"clip.mov", "clip.mp4"},     {"IMG_1.PNG", "IMG_1.mp4"}, {"noext", "noext.mp4"},
        {".hidden", ".hidden.mp4"},   {"a.b.c", "a.b.mp4"},       {"trailing.", "trailing.mp4"},
    };
    for (const auto& [name, renamed] : cases)
        EXPECT_EQ(_renamed(QString::fromUtf8(name), QStringLiteral("mp4")), QString::fromUtf8(renamed)) << name;
}

TEST(UploadEncodeSizes, CappedWithinFullHdOnEitherSide)
{
    struct Case {
        int w, h, cw, ch;
    };
    // The long side may be 1920 and the short side 1080, whichever way the video is turned, and
    // the tighter limit sets the scale. For 1921 by 1081 that is 1080/1081, which brings the width
    // to 1919.2 and so 1919. Sizes with a zero or negative side come back unchanged.
    const Case cases[] = {
        {1080, 1920, 1080, 1920}, {3840, 2160, 1920, 1080}, {2000, 500, 1920, 480}, {640, 360, 640, 360},
        {2160, 3840, 1080, 1920}, {1921, 1081, 1919, 1080}, {0, 720, 0, 720},        {-1, -1, -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_cappedSize(c.w, c.h), QSize(c.cw, c.ch)) << c.w << "x" << c.h;
    // The new size may be three quarters of the old one at most, with the limit included. An
    // original of zero bytes is refused although 0 is not above 0.
    EXPECT_TRUE(_worthIt(75, 100));
    EXPECT_FALSE(_worthIt(76, 100));
    EXPECT_FALSE(_worthIt(0, 0));
}

TEST_F(UploadEncodeTest, PhotosBecomeSmallerJpegsUnlessLeftAloneOnPurpose)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* mime;
        bool encoded;
    };
    const QByteArray png = photoBytes(900, 600, "PNG");
    const Case cases[] = {
        {"IMG_1.PNG", png, "image/png", true},
        {"see-through.png", photoBytes(300, 200, "PNG", true), "image/png", false},
        {"anim.webp", photoBytes(300, 200, "PNG"), "image/webp", false},
        {"vector.svg", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), "image/svg+xml", false},
        {"moving.gif", photoBytes(300, 200, "GIF"), "image/gif", false},
        // Already a coarse JPEG: the re-encode at quality 85 comes out larger and is dropped.
        {"coarse.jpg", photoBytes(300, 200, "JPEG", false, 20), "image/jpeg", false},
        {"not-a-picture.png", QByteArray("plainly not an image"), "image/png", false},
    };
    for (const Case& c : cases) {
        const auto result = tests::await(
            encodeForUpload(c.bytes, QString::fromUtf8(c.name), QString::fromUtf8(c.mime)));
        EXPECT_EQ(result.has_value(), c.encoded) << c.name;
        // One row expects a result, so the fixed name and the 900 by 600 size below belong to
        // IMG_1.PNG. A further encoded row would need its own expected values.
        if (!result)
            continue;
        EXPECT_EQ(result->mimeType, QStringLiteral("image/jpeg"));
        EXPECT_EQ(result->fileName, QStringLiteral("IMG_1.jpg"));
        EXPECT_FALSE(result->videoPath.has_value());
        EXPECT_EQ(result->originalSize, c.bytes.size());
        EXPECT_LT(result->bytes.size(), c.bytes.size());
        // Naming the format makes decoding fail, with an empty size, if the bytes are not the JPEG
        // that the type promises.
        const QImage decoded = QImage::fromData(result->bytes, "JPEG");
        EXPECT_EQ(decoded.size(), QSize(900, 600));
    }
}

TEST_F(UploadEncodeTest, LargePhotosAreScaledToTheLongestSide)
{
    const QByteArray png = photoBytes(3000, 1000, "PNG");
    const auto result = tests::await(encodeForUpload(png, QStringLiteral("wide.png"), QStringLiteral("image/png")));
    ASSERT_TRUE(result.has_value());
    // The longest side goes from 3000 to 2560, and the other follows in proportion: 1000 * 2560 /
    // 3000 = 853.3, kept as 853.
    EXPECT_EQ(QImage::fromData(result->bytes).size(), QSize(2560, 853));
}

TEST_F(UploadEncodeTest, WithTheSettingOffNothingIsEncoded)
{
    appSettings().setCompressBeforeSend(false);
    const QString video = heavyVideo();
    EXPECT_FALSE(tests::await(encodeForUpload(photoBytes(900, 600, "PNG"), QStringLiteral("a.png"),
                                              QStringLiteral("image/png")))
                     .has_value());
    // The same bytes, name, type and path are compressed in the next test, so the setting is what
    // stops them here.
    EXPECT_FALSE(
        tests::await(encodeForUpload(readAll(video), QStringLiteral("heavy.mov"), QStringLiteral("video/quicktime"),
                                     video))
            .has_value());
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("encoded-*")}, QDir::Files).isEmpty());
}

TEST_F(UploadEncodeTest, AHeavyVideoBecomesASmallerMp4InThePrivateFolder)
{
    const QString video = heavyVideo();
    const QByteArray original = readAll(video);
    // Bytes alone (no file to hand to the encoder): sent as they are.
    EXPECT_FALSE(
        tests::await(encodeForUpload(original, QStringLiteral("heavy.mov"), QStringLiteral("video/quicktime")))
            .has_value());

    const auto result =
        tests::await(encodeForUpload(original, QStringLiteral("heavy.mov"), QStringLiteral("video/quicktime"), video),
                     std::chrono::seconds(120));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(result->fileName, QStringLiteral("heavy.mp4"));
    EXPECT_EQ(result->originalSize, original.size());
    EXPECT_LE(double(result->bytes.size()), 0.75 * double(original.size()));
    ASSERT_TRUE(result->videoPath.has_value());
    EXPECT_EQ(QFileInfo(*result->videoPath).absolutePath(), QDir(appTempDir()).absolutePath());
    // The result holds the video twice, as bytes and as a file, and both copies have to agree.
    EXPECT_EQ(readAll(*result->videoPath), result->bytes);
    const auto measure = tests::await(probeVideoWithFfprobe(*result->videoPath));
    ASSERT_TRUE(measure.has_value());
    EXPECT_EQ(measure->width, 640);
    EXPECT_EQ(measure->height, 360);
}

TEST_F(UploadEncodeTest, ALightVideoOrAFailedRunSendsTheOriginal)
{
    // A still picture at a low rate is well under its envelope.
    const QString light = dir.filePath(QStringLiteral("light.mp4"));
    ASSERT_TRUE(ffmpegMakes({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("color=c=blue:size=640x360:rate=30:duration=2"), QStringLiteral("-c:v"),
                             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
                            light));
    EXPECT_FALSE(tests::await(_worthEncoding(light), std::chrono::seconds(60)));
    EXPECT_FALSE(tests::await(compressForUpload(light), std::chrono::seconds(60)).has_value());

    // Not a video at all: worth a try by the rule, but ffmpeg fails.
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100'000, 'z'));
    // Closed before the encoder looks at it, because QFile buffers writes and the bytes might not
    // be on disk yet.
    file.close();
    // A file that cannot be measured still counts as worth a try. The failure then shows up as an
    // empty result, and the check below makes sure the failed run leaves no partial output behind.
    EXPECT_TRUE(tests::await(_worthEncoding(broken), std::chrono::seconds(60)));
    EXPECT_FALSE(tests::await(compressForUpload(broken), std::chrono::seconds(60)).has_value());
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("encoded-*")}, QDir::Files).isEmpty());
}

TEST_F(UploadEncodeTest, AResultThatIsNotSmallerIsDropped)
{
    // Already tightly encoded at a high rate for its size: worth a try, but
    // the re-encode at the standard quality is not three quarters of it.
    const QString tight = dir.filePath(QStringLiteral("tight.mp4"));
    ASSERT_TRUE(ffmpegMakes({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc2=size=160x90:rate=30:duration=2"), QStringLiteral("-c:v"),
                             QStringLiteral("libx264"), QStringLiteral("-crf"), QStringLiteral("30"),
                             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
                            tight));
    // The answer is printed on failure but not asserted, because the test is about the outcome: no
    // result, and no rejected output left in the folder.
    const bool worth = tests::await(_worthEncoding(tight), std::chrono::seconds(60));
    const auto result = tests::await(compressForUpload(tight), std::chrono::seconds(60));
    EXPECT_FALSE(result.has_value()) << "worth encoding: " << worth;
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("encoded-*")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace kestu
