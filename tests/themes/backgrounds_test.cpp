#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include "app/theme/theme_files.h"
#include "tests/support/await.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;

QString folderFile(const QString& name) { return QDir(themeBackgroundsDir()).filePath(name); }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList folderNames() { return QDir(themeBackgroundsDir()).entryList(QDir::Files, QDir::Name); }

TEST(WallpaperNames, ReferencesPathsAndOlderNames)
{
    struct Case {
        const char* text;
        bool ref;
        bool path;
        const char* file;  // nullptr: names no file
    };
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
        if (file && c.file) {
            EXPECT_EQ(*file, QString::fromLatin1(c.file)) << c.text;
        }
    }
    EXPECT_FALSE(backgroundFileName(QString()));
}

class BackgroundsTest : public tests::ThemeFixture {};

TEST_F(BackgroundsTest, PathsOfNeverPrimedAndLocalBackgrounds)
{
    EXPECT_FALSE(themeBackgroundPath(QStringLiteral("att:3:4"), true)) << "never primed";
    EXPECT_EQ(themeBackgroundPath(QStringLiteral("/home/me/sea.jpg"), true), QStringLiteral("/home/me/sea.jpg"));
    EXPECT_FALSE(themeBackgroundPath(QStringLiteral("/home/me/sea.jpg"), false)) << "not made on this device";
    EXPECT_FALSE(await(primeThemeBackgrounds({customSpec("T", QStringLiteral("../../etc/passwd"))})));
    EXPECT_EQ(mediaRequests(), 0u);
}

TEST_F(BackgroundsTest, PrimingUsesTheLocalCopyOrFetchesAndWritesIt)
{
    writeFile(folderFile(QStringLiteral("att_7.webp")), "local picture");
    EXPECT_TRUE(await(primeThemeBackgrounds({customSpec("A", QStringLiteral("att:7:13"))})));
    EXPECT_EQ(mediaRequests(), 0u) << "a local copy needs no request";
    EXPECT_EQ(themeBackgroundPath(QStringLiteral("att:7:13"), false), folderFile(QStringLiteral("att_7.webp")));

    serveMedia(9, "remote bytes");
    EXPECT_TRUE(await(primeThemeBackgrounds({customSpec("B", QStringLiteral("att:9:12"))})));
    EXPECT_EQ(themeBackgroundBytes(QStringLiteral("att:9:12"), false), QByteArray("remote bytes"));
    EXPECT_TRUE(QFile::exists(folderFile(QStringLiteral("att_9.webp"))));

    EXPECT_FALSE(await(primeThemeBackgrounds({customSpec("C", QStringLiteral("gone"))})))
        << "an older name with no file and no stored copy stays unprimed";
    appData[{"themes", "bg.old"}] = {QByteArray("older picture").toBase64().toStdString(), serverNow};
    EXPECT_TRUE(await(primeThemeBackgrounds({customSpec("D", QStringLiteral("old"))})));
    EXPECT_EQ(themeBackgroundBytes(QStringLiteral("old"), false), QByteArray("older picture"));
}

TEST_F(BackgroundsTest, AdoptedBytesUpToTheLimitAreUploadedAsWallpapers)
{
    EXPECT_FALSE(await(adoptThemeBackgroundBytes(QByteArray(kWallpaperLimit + 1, 'x'))));
    EXPECT_FALSE(await(adoptThemeBackgroundBytes(QByteArray())));
    EXPECT_TRUE(uploads.empty());

    const auto ref = await(adoptThemeBackgroundBytes(QByteArray(kWallpaperLimit, 'y')));
    ASSERT_TRUE(ref);
    EXPECT_EQ(*ref, QStringLiteral("att:501:524288"));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("x-purpose"), QByteArray("wallpaper"));
    EXPECT_EQ(uploads[0].header("x-filename"), QByteArray("wallpaper.webp"));
    EXPECT_EQ(themeBackgroundBytes(*ref, false)->size(), kWallpaperLimit);
}

TEST_F(BackgroundsTest, APickedPictureIsFittedByQualityElseSentWhenSmall)
{
    const QString big = folderFile(QStringLiteral("../big.jpg"));
    const QString small = folderFile(QStringLiteral("../small.jpg"));
    writeFile(big, QByteArray(600'000, 'b'));
    writeFile(small, QByteArray(300'000, 's'));

    QList<int> tried;
    auto shrinking = [&](const QString&, int quality) -> std::optional<QByteArray> {
        tried << quality;
        return QByteArray(quality >= 70 ? 600'000 : 1000, 'q');
    };
    EXPECT_EQ(fitWallpaper(big, shrinking)->size(), 1000);
    EXPECT_EQ(tried, (QList<int>{88, 78, 66}));

    const WallpaperEncoder none;  // no compression on this platform
    EXPECT_FALSE(fitWallpaper(big, none));
    EXPECT_EQ(fitWallpaper(small, none)->size(), 300'000);
    auto empty = [](const QString&, int) { return std::optional<QByteArray>(QByteArray()); };
    EXPECT_EQ(fitWallpaper(small, empty)->size(), 300'000) << "an empty result goes on";

    setWallpaperEncoder([](const QString&, int) { return std::optional<QByteArray>(); });
    EXPECT_FALSE(await(adoptThemeBackground(big)));
    EXPECT_TRUE(await(adoptThemeBackground(small)));
    EXPECT_EQ(uploads.size(), 1u);
}

TEST_F(BackgroundsTest, TheWebpEncoderMakesAPictureOfAnyPicture)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = folderFile(QStringLiteral("../pick.png"));
    ASSERT_TRUE(image.save(path));
    const auto webp = encodeWallpaperWebp(path, 78);
    ASSERT_TRUE(webp);
    EXPECT_TRUE(webp->startsWith("RIFF"));
    EXPECT_FALSE(encodeWallpaperWebp(folderFile(QStringLiteral("../missing.png")), 78));
}

TEST_F(BackgroundsTest, ForgettingKeepsNamedActiveAndFreshlyAdoptedPictures)
{
    for (const char* name : {"att_1.webp", "att_2.webp", "att_3.webp", "old.webp", "stray.bin"})
        writeFile(folderFile(QString::fromLatin1(name)), "x");
    recordThemeBackground(QStringLiteral("att:2:1"), folderFile(QStringLiteral("att_2.webp")));
    applyTheme(customSpec("Active", QStringLiteral("att:3:1")));
    const auto fresh = await(adoptThemeBackgroundBytes("new picture"));
    ASSERT_TRUE(fresh);

    await(forgetUnusedBackgrounds({customSpec("A", QStringLiteral("att:1:1")), customSpec("B", QStringLiteral("old"))}));
    EXPECT_EQ(folderNames(), (QStringList{"att_1.webp", "att_3.webp", "att_501.webp", "old.webp"}));
    EXPECT_FALSE(themeBackgroundPath(QStringLiteral("att:2:1"), false)) << "a deleted file is forgotten";

    // Once saved and deleted again, nothing protects the picture.
    await(saveCustomTheme(customSpec("New", *fresh)));
    applyTheme(KestuSkin::darkSpec());
    await(deleteCustomTheme(QStringLiteral("New")));
    EXPECT_TRUE(folderNames().isEmpty()) << "deleting the last custom theme empties the folder";
}

TEST_F(BackgroundsTest, MigrationMovesOlderLocalWallpapersToTheServer)
{
    writeFile(folderFile(QStringLiteral("beach.webp")), "beach picture");
    await(saveCustomTheme(customSpec("Beach", QStringLiteral("beach"))));
    await(saveCustomTheme(customSpec("Lost", QStringLiteral("nofile"))));
    EXPECT_TRUE(await(migrateLegacyWallpapers()));
    const auto themes = loadCustomThemes();
    EXPECT_EQ(themes.at(0).backgroundImage, QStringLiteral("att:501:13"));
    EXPECT_EQ(themes.at(1).backgroundImage, QStringLiteral("nofile"));
    EXPECT_EQ(media.at(501), QByteArray("beach picture"));
    EXPECT_FALSE(await(migrateLegacyWallpapers()));
}

}  // namespace
}  // namespace kestu
