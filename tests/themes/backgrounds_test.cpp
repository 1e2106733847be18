/*
 * Checks how a theme's background text becomes a file, and how pictures are fetched, adopted,
 * uploaded, migrated and deleted. Adopting uploads the picture and gives back a reference made of
 * the upload's number and its size in bytes; priming makes the picture of such a reference
 * available on this device. The fixture supplies the server side, whose recorded uploads and media
 * requests show what was really sent. Tests write straight into the backgrounds folder to set up
 * local copies, and read it back to see what was kept.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include "app/theme/theme_files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pictures.h"
#include "tests/support/await.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;

// The name is joined as it is, so "../pick.png" lands beside the backgrounds folder. Picked files
// are put there to keep them out of listings of the folder itself.
QString folderFile(const QString& name) { return QDir(themeBackgroundsDir()).filePath(name); }

// ASSERT_TRUE needs a function returning void, and a failure leaves only this helper: the calling
// test goes on, marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sorted by name, so results can be compared with a plain list.
QStringList folderNames() { return QDir(themeBackgroundsDir()).entryList(QDir::Files, QDir::Name); }

TEST(WallpaperNames, ReferencesPathsAndOlderNames)
{
    struct Case {
        const char* text;
        bool ref;
        bool path;
        const char* file;  // nullptr: names no file
    };
    // A reference needs digits in both places and the exact lower-case prefix; its file name
    // leaves out the size, so "att:12:3456" gives "att_12.webp". Near misses count as older names
    // and just get ".webp" added. Text with a slash, "..", or a control character names no file,
    // which keeps a name from leading out of the folder.
    const Case cases[] = {
        {"att:12:3456", true, false, "att_12.webp"},
        {"att:12:", false, false, "att:12:.webp"},
        {"att:x2:3456", false, false, "att:x2:3456.webp"},
        {" att:12:3456", false, false, " att:12:3456.webp"},
        {"ATT:12:3456", false, false, "ATT:12:3456.webp"},
        {"sunset", false, false, "sunset.webp"},
        {"/home/me/sea.jpg", false, true, nullptr},
        {"C:\\me\\sea.jpg", false, true, nullptr},
        {"../../.ssh/id", false, false, nullptr},
        {"a/b", false, false, nullptr},
        {"..", false, false, nullptr},
        {"bell\x07", false, false, nullptr},
        {"tab\tname", false, false, nullptr},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(isWallpaperRef(text), c.ref) << c.text;
        EXPECT_EQ(isLocalBackgroundPath(text), c.path) << c.text;
        const auto file = backgroundFileName(text);
        EXPECT_EQ(file.has_value(), c.file != nullptr) << c.text;
        // The check above does not stop the test on a mismatch, so both sides are tested again
        // before they are read.
        if (file && c.file) {
            EXPECT_EQ(*file, QString::fromLatin1(c.file)) << c.text;
        }
    }
    EXPECT_FALSE(backgroundFileName(QString()));
}

class BackgroundsTest : public tests::ThemeFixture {};

TEST_F(BackgroundsTest, PathsOfNeverPrimedAndLocalBackgrounds)
{
    // A well-formed reference is not enough: a path is known only once priming or adopting has
    // recorded it.
    EXPECT_FALSE(themeBackgroundPath(QStringLiteral("att:3:4"), true)) << "never primed";
    // The second argument tells whether the theme was made on this device. A full path means
    // something only there, so the same text gives nothing for a theme from elsewhere.
    EXPECT_EQ(themeBackgroundPath(QStringLiteral("/home/me/sea.jpg"), true), QStringLiteral("/home/me/sea.jpg"));
    EXPECT_FALSE(themeBackgroundPath(QStringLiteral("/home/me/sea.jpg"), false)) << "not made on this device";
    // Such text names no file, so priming gives up before it asks the server.
    EXPECT_FALSE(await(primeThemeBackgrounds({customSpec("T", QStringLiteral("../../etc/passwd"))})));
    EXPECT_EQ(mediaRequests(), 0u);
}

TEST_F(BackgroundsTest, PrimingUsesTheLocalCopyOrFetchesAndWritesIt)
{
    writeFile(folderFile(QStringLiteral("att_7.webp")), "local picture");
    // The last number is the size in bytes: "local picture" has 13 and "remote bytes" below has
    // 12.
    EXPECT_TRUE(await(primeThemeBackgrounds({customSpec("A", QStringLiteral("att:7:13"))})));
    EXPECT_EQ(mediaRequests(), 0u) << "a local copy needs no request";
    EXPECT_EQ(themeBackgroundPath(QStringLiteral("att:7:13"), false), folderFile(QStringLiteral("att_7.webp")));

    serveMedia(9, "remote bytes");
    EXPECT_TRUE(await(primeThemeBackgrounds({customSpec("B", QStringLiteral("att:9:12"))})));
    EXPECT_EQ(themeBackgroundBytes(QStringLiteral("att:9:12"), false), QByteArray("remote bytes"));
    EXPECT_TRUE(QFile::exists(folderFile(QStringLiteral("att_9.webp"))));

    EXPECT_FALSE(await(primeThemeBackgrounds({customSpec("C", QStringLiteral("gone"))})))
        << "an older name with no file and no stored copy stays unprimed";
    // An older name has no upload to fetch. Its picture may be stored in the app data instead, as
    // base64 under "bg." and the name, so "old" is found as "bg.old".
    appData[{"themes", "bg.old"}] = {QByteArray("older picture").toBase64().toStdString(), serverNow};
    EXPECT_TRUE(await(primeThemeBackgrounds({customSpec("D", QStringLiteral("old"))})));
    EXPECT_EQ(themeBackgroundBytes(QStringLiteral("old"), false), QByteArray("older picture"));
}

// A large picture that still fits the limit: noise does not compress.
QByteArray noisyPng(qsizetype atMost)
{
    // Tries sides from 400 down to 24 in steps of 8 and returns the first PNG that fits. If none
    // does the result is empty, which callers notice by its size or by a refused adoption.
    for (int side = 400; side > 16; side -= 8) {
        QImage image(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixel(x, y, qRgb((x * 73 + y * 151) % 256, (x * y * 31) % 256, (x * 17 ^ y * 29) % 256));
        const QByteArray bytes = [&] {
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return out;
        }();
        if (bytes.size() <= atMost)
            return bytes;
    }
    return {};
}

TEST_F(BackgroundsTest, AdoptedBytesUpToTheLimitAreUploadedUnderTheirOwnType)
{
    const QByteArray png = noisyPng(kWallpaperLimit);
    ASSERT_GT(png.size(), 100'000);
    QByteArray tooLarge = png;
    // Zeros bring the PNG to exactly one byte over the limit. It still starts as a real PNG, so
    // the size alone is the reason to refuse it.
    tooLarge.append(QByteArray(kWallpaperLimit + 1 - png.size(), '\0'));
    QByteArray broken = tests::encodedImage(64, 64, "JPEG");
    // A third of the file keeps the JPEG start but not the whole picture, so looking at the first
    // bytes is not enough to accept it.
    broken.truncate(broken.size() / 3);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case refused[] = {
        {"over the limit", tooLarge},
        {"empty", QByteArray()},
        {"no picture", QByteArray(4000, 'y')},
        {"a picture's header and nothing more", broken},
        {"text", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>")},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(await(adoptThemeBackgroundBytes(c.bytes))) << c.what;
    EXPECT_TRUE(uploads.empty());

    struct Sent {
        QByteArray bytes;
        const char* filename;
        const char* mime;
    };
    // Only bytes are handed over, so the file name and type sent must come from the content.
    const Sent sent[] = {
        {png, "wallpaper.png", "image/png"},
        {tests::encodedImage(40, 30, "JPEG"), "wallpaper.jpg", "image/jpeg"},
        {tests::encodedImage(40, 30, "WEBP"), "wallpaper.webp", "image/webp"},
    };
    for (const Sent& s : sent) {
        const auto ref = await(adoptThemeBackgroundBytes(s.bytes));
        ASSERT_TRUE(ref) << s.filename;
        EXPECT_EQ(*ref, QStringLiteral("att:%1:%2").arg(lastUpload).arg(s.bytes.size()));
        const tests::HttpRequest& upload = uploads.back();
        EXPECT_EQ(upload.header("x-purpose"), QByteArray("wallpaper"));
        EXPECT_EQ(upload.header("x-filename"), QByteArray(s.filename));
        EXPECT_EQ(upload.header("content-type"), QByteArray(s.mime));
        // The adopted picture can be read at once, with no priming in between.
        EXPECT_EQ(themeBackgroundBytes(*ref, false), s.bytes);
    }
}

TEST_F(BackgroundsTest, APickedFileThatIsNoPictureEmptyOrTooLargeIsRefusedBeforeUpload)
{
    const QString text = folderFile(QStringLiteral("../notes.png"));
    writeFile(text, QByteArray(2000, 'n'));
    const QString empty = folderFile(QStringLiteral("../empty.jpg"));
    writeFile(empty, QByteArray());
    const QString big = folderFile(QStringLiteral("../big.png"));
    // A real PNG with filler behind it: it begins as a picture but is longer than the limit.
    writeFile(big, tests::encodedImage(64, 64, "PNG") + QByteArray(kWallpaperLimit, 'z'));
    // With an encoder that gives nothing, the large file cannot be shrunk and has to be refused
    // for its size.
    setWallpaperEncoder([](const QString&, int) { return std::optional<QByteArray>(); });
    struct Case {
        QString path;
        WallpaperRefusal refusal;
    };
    // A missing file gives the same refusal as a file without content.
    const Case cases[] = {
        {text, WallpaperRefusal::notPicture},
        {empty, WallpaperRefusal::empty},
        {folderFile(QStringLiteral("../missing.png")), WallpaperRefusal::empty},
        {big, WallpaperRefusal::tooLarge},
    };
    for (const Case& c : cases) {
        const auto adopted = await(adoptThemeBackground(c.path));
        EXPECT_FALSE(adopted) << c.path.toStdString();
        EXPECT_EQ(adopted.refusal, c.refusal) << c.path.toStdString();
    }
    EXPECT_TRUE(uploads.empty());
}

TEST_F(BackgroundsTest, ARefusedFailedOrStalledUploadGivesNoReference)
{
    const QString path = folderFile(QStringLiteral("../pick.png"));
    writeFile(path, tests::encodedImage(120, 80, "PNG"));
    tests::FakeClock clock;
    for (const int status : {415, 500}) {
        server.onHttp("POST", "/upload", [status](const tests::HttpRequest&) {
            return tests::HttpResponse{status, {}, "not a picture"};
        });
        // Held as a future and not awaited, because the test has to move the clock while the
        // adoption is running.
        auto adopting = futureOf(adoptThemeBackground(path));
        // A failing server is asked again after 2 s and 5 s, then given up.
        for (int i = 0; i < 200 && !adopting.isDone(); ++i) {
            // Waits until the adoption has ended or has set a timer, so that the second added next
            // counts towards a pause. The pauses need seven such steps; the bound of 200 keeps a
            // hanging adoption from blocking the test.
            tests::waitUntil([&] { return adopting.isDone() || clock.pendingTimers() > 0; }, 200);
            clock.advance(1000);
        }
        ASSERT_TRUE(adopting.isDone()) << status;
        EXPECT_FALSE(adopting.result()) << status;
        EXPECT_EQ(adopting.result().refusal, WallpaperRefusal::uploadFailed) << status;
    }
    server.onHttp("POST", "/upload", [](const tests::HttpRequest&) {
        tests::HttpResponse stalled;
        stalled.hold = true;
        return stalled;
    });
    auto adopting = futureOf(adoptThemeBackground(path));
    ASSERT_TRUE(tests::waitUntil([this] { return server.heldHttp() == 1; }));
    EXPECT_FALSE(adopting.isDone()) << "a stalled upload keeps the adoption waiting";
    // The picked file lies beside the folder and is not counted. The empty folder also shows that
    // the two failed uploads left nothing behind.
    EXPECT_TRUE(QDir(themeBackgroundsDir()).entryList(QDir::Files).isEmpty()) << "nothing kept before the answer";
}

TEST_F(BackgroundsTest, APickedPictureIsFittedByQualityElseSentWhenSmall)
{
    const QString big = folderFile(QStringLiteral("../big.jpg"));
    const QString small = folderFile(QStringLiteral("../small.jpg"));
    writeFile(big, QByteArray(600'000, 'b'));
    writeFile(small, QByteArray(300'000, 's'));
    const QString picture = folderFile(QStringLiteral("../picture.png"));
    writeFile(picture, noisyPng(kWallpaperLimit));

    QList<int> tried;
    // Results stay at 600,000 bytes down to quality 70, so 88 and 78 are too large and 66 is the
    // first to fit. The recorded list shows that the search stops there.
    auto shrinking = [&](const QString&, int quality) -> std::optional<QByteArray> {
        tried << quality;
        return QByteArray(quality >= 70 ? 600'000 : 1000, 'q');
    };
    EXPECT_EQ(fitWallpaper(big, shrinking)->size(), 1000);
    EXPECT_EQ(tried, (QList<int>{88, 78, 66}));

    const WallpaperEncoder none;  // no compression on this platform
    EXPECT_FALSE(fitWallpaper(big, none));
    // Without an encoder the file itself is used if it is small enough: 300,000 bytes pass where
    // 600,000 do not.
    EXPECT_EQ(fitWallpaper(small, none)->size(), 300'000);
    auto empty = [](const QString&, int) { return std::optional<QByteArray>(QByteArray()); };
    EXPECT_EQ(fitWallpaper(small, empty)->size(), 300'000) << "an empty result goes on";

    // Fitting looks at sizes only, so the filler files passed above. Adopting also checks the
    // content, which is why the small one is refused here.
    setWallpaperEncoder([](const QString&, int) { return std::optional<QByteArray>(); });
    EXPECT_FALSE(await(adoptThemeBackground(big)));
    EXPECT_FALSE(await(adoptThemeBackground(small))) << "small, but no picture";
    EXPECT_TRUE(await(adoptThemeBackground(picture))) << "a picture the encoder cannot shrink goes as it is";
    // One upload in all: the two refused files never reached the server, and the PNG type shows
    // that the picture was sent unconverted.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("content-type"), QByteArray("image/png"));
}

TEST_F(BackgroundsTest, TheWebpEncoderMakesAPictureOfAnyPicture)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = folderFile(QStringLiteral("../pick.png"));
    ASSERT_TRUE(image.save(path));
    const auto webp = encodeWallpaperWebp(path, 78);
    ASSERT_TRUE(webp);
    // A WebP file is a RIFF container and starts with these four letters.
    EXPECT_TRUE(webp->startsWith("RIFF"));
    EXPECT_FALSE(encodeWallpaperWebp(folderFile(QStringLiteral("../missing.png")), 78));
}

TEST_F(BackgroundsTest, ForgettingKeepsNamedActiveAndFreshlyAdoptedPictures)
{
    for (const char* name : {"att_1.webp", "att_2.webp", "att_3.webp", "old.webp", "stray.bin"})
        writeFile(folderFile(QString::fromLatin1(name)), "x");
    // Recording the path lets the test see that deleting the file also drops its entry.
    recordThemeBackground(QStringLiteral("att:2:1"), folderFile(QStringLiteral("att_2.webp")));
    applyTheme(customSpec("Active", QStringLiteral("att:3:1")));
    // No theme names this picture yet; being freshly adopted is all that keeps it. Its upload gets
    // number 501, hence att_501.webp below.
    const auto fresh = await(adoptThemeBackgroundBytes(tests::encodedImage(8, 8, "PNG")));
    ASSERT_TRUE(fresh);

    await(forgetUnusedBackgrounds({customSpec("A", QStringLiteral("att:1:1")), customSpec("B", QStringLiteral("old"))}));
    // The first and the old picture are named by the given themes, the third by the active theme,
    // and 501 is fresh. The second and the stray file have nothing to hold them and are deleted.
    EXPECT_EQ(folderNames(), (QStringList{"att_1.webp", "att_3.webp", "att_501.webp", "old.webp"}));
    EXPECT_FALSE(themeBackgroundPath(QStringLiteral("att:2:1"), false)) << "a deleted file is forgotten";

    // Once saved and deleted again, nothing protects the picture.
    await(saveCustomTheme(customSpec("New", *fresh)));
    // The third picture was held only by the active theme, so another theme has to be applied
    // before the folder can become empty.
    applyTheme(KestuSkin::darkSpec());
    await(deleteCustomTheme(QStringLiteral("New")));
    EXPECT_TRUE(folderNames().isEmpty()) << "deleting the last custom theme empties the folder";
}

TEST_F(BackgroundsTest, MigrationMovesOlderLocalWallpapersToTheServer)
{
    const QByteArray beach = tests::encodedImage(30, 20, "WEBP");
    writeFile(folderFile(QStringLiteral("beach.webp")), beach);
    await(saveCustomTheme(customSpec("Beach", QStringLiteral("beach"))));
    // This name has neither a file nor a stored copy, so there is nothing to upload and the theme
    // must keep its text unchanged.
    await(saveCustomTheme(customSpec("Lost", QStringLiteral("nofile"))));
    EXPECT_TRUE(await(migrateLegacyWallpapers()));
    const auto themes = loadCustomThemes();
    EXPECT_EQ(themes.at(0).backgroundImage, QStringLiteral("att:501:%1").arg(beach.size()));
    EXPECT_EQ(themes.at(1).backgroundImage, QStringLiteral("nofile"));
    EXPECT_EQ(media.at(501), beach);
    // The first run left only the name without a picture, so a second run moves nothing and says
    // so.
    EXPECT_FALSE(await(migrateLegacyWallpapers()));
}

}  // namespace
}  // namespace kestu
