/*
 * Covers the shared theme format from both ends: which bytes the decoder refuses, how it tidies
 * those it accepts, what the encoder writes and what installing a decoded theme does. The decode
 * tests start from a valid theme in JSON and mostly spoil a single thing, so that a refusal points
 * to its cause. The encode and install tests run on the signed-in ThemeFixture, whose fake server
 * takes the uploaded pictures, and they await each result before looking at the saved themes or
 * the current skin.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "app/themes/qtheme.h"
#include "tests/support/await.h"
#include "tests/support/pictures.h"
#include "tests/themes/theme_fixture.h"

namespace kestu {
namespace {

using tests::await;
using tests::customSpec;
using tests::namesOf;

// Wraps a theme in the outer object. Version and wallpaper are JSON values rather than a number
// and a string, so that a test can pass the wrong type, such as the text "1" or the number 12.
QByteArray fileOf(const nlohmann::ordered_json& theme, const nlohmann::ordered_json& version = 1,
                  std::optional<nlohmann::ordered_json> wallpaper = std::nullopt)
{
    nlohmann::ordered_json file = {{"qtheme", version}, {"theme", theme}};
    if (wallpaper)
        file["wallpaper"] = *wallpaper;
    return QByteArray::fromStdString(file.dump());
}

nlohmann::ordered_json themeJson(const QString& name = QStringLiteral("Shared"))
{
    return customSpec(name).toJson();
}

// Pads a file with spaces to exactly `size` bytes.
QByteArray padded(QByteArray file, qsizetype size)
{
    // Works only for a size no smaller than the file. JSON allows blanks after the value, so the
    // length changes and the content does not.
    file.append(QByteArray(size - file.size(), ' '));
    return file;
}

TEST(QthemeDecode, RefusedInputs)
{
    auto deep = QByteArray(40, '[') + QByteArray(40, ']');
    auto deepInTheme = themeJson();
    nlohmann::ordered_json nest = nlohmann::ordered_json::array();
    // One list wrapped 31 times is 32 deep, still within the limit by itself. The theme object and
    // the file object around it make 34, so depth has to be counted from the outside of the file.
    for (int i = 0; i < 31; ++i)
        nest = nlohmann::ordered_json::array({nest});
    deepInTheme["extra"] = nest;
    auto badBg = themeJson();
    badBg["bg"] = 5;
    auto badType = themeJson();
    badType["main"] = "red";

    // The text is printed when a row is accepted by mistake. Versions 1 and 2 are both read in the
    // next test, which makes 3 the first number past the known ones.
    const std::pair<const char*, QByteArray> refused[] = {
        {"empty", QByteArray()},
        {"over the limit", padded(fileOf(themeJson()), kQthemeMaxBytes + 1)},
        {"not UTF-8", fileOf(themeJson()).replace("Shared", "Sh\xff\xfe")},
        {"not JSON", QByteArray("{\"qtheme\":1,")},
        {"a list", QByteArray("[1]")},
        {"nested deeper than 32", deep},
        {"deep inside the theme", fileOf(deepInTheme)},
        {"version 3", fileOf(themeJson(), 3)},
        {"version as text", fileOf(themeJson(), "1")},
        {"no version", QByteArray::fromStdString(nlohmann::ordered_json({{"theme", themeJson()}}).dump())},
        {"theme is a list", fileOf(nlohmann::ordered_json::array())},
        {"bg of the wrong type", fileOf(badBg)},
        {"a field of the wrong type", fileOf(badType)},
        {"wallpaper not base64", fileOf(themeJson(), 1, "@@not base64@@")},
    };
    for (const auto& [what, bytes] : refused)
        EXPECT_FALSE(decodeQtheme(bytes)) << what;
}

TEST(QthemeDecode, AcceptedFilesAreCleaned)
{
    // One byte more is refused in the test above, so the limit is inclusive.
    EXPECT_TRUE(decodeQtheme(padded(fileOf(themeJson()), kQthemeMaxBytes))) << "exactly at the limit";
    EXPECT_TRUE(decodeQtheme(fileOf(themeJson(), 1.0))) << "1.0 is version 1";

    auto withRef = themeJson();
    withRef["bg"] = "att:5:99";
    EXPECT_EQ(decodeQtheme(fileOf(withRef, 1))->theme.backgroundImage, QStringLiteral("att:5:99"));
    // A path or bare name means something only on the device that wrote it; kept, it could point
    // to an unrelated file here. The background is dropped and the rest of the theme still loads.
    for (const char* local : {"/home/anna/sea.jpg", "C:\\sea.jpg", "sunset"}) {
        auto withPath = themeJson();
        withPath["bg"] = local;
        EXPECT_FALSE(decodeQtheme(fileOf(withPath, 2))->theme.backgroundImage) << local;
    }

    struct NameCase {
        QString in;
        QString out;
    };
    // The limit of 40 counts UTF-16 units, and the moon takes two. After 39 letters only half of
    // it would fit, so it goes entirely; after 38 it ends exactly at 40 and stays, and only the x
    // is lost. Control characters are removed, and a name with nothing left becomes Theme.
    const NameCase names[] = {
        {QStringLiteral("\x01\x02  \t\n "), QStringLiteral("Theme")},
        {QStringLiteral("  Sea\x07side  "), QStringLiteral("Seaside")},
        {QString(41, u'n'), QString(40, u'n')},
        // Cut first, then trimmed: no blank at the end, no half of a pair.
        {QString(39, u'n') + QStringLiteral(" xyz"), QString(39, u'n')},
        {QStringLiteral("  ") + QString(38, u'n') + QStringLiteral("  tail"), QString(38, u'n')},
        {QString(39, u'n') + QStringLiteral("\U0001F319"), QString(39, u'n')},
        {QString(38, u'n') + QStringLiteral("\U0001F319x"), QString(38, u'n') + QStringLiteral("\U0001F319")},
    };
    for (const auto& c : names)
        EXPECT_EQ(decodeQtheme(fileOf(themeJson(c.in)))->theme.name, c.out) << c.in.toStdString();

    auto wild = themeJson();
    // Numbers out of range are moved to the nearest bound instead of refusing the file: 50 becomes
    // 32, -1 becomes 0 and 7 becomes 1.
    wild["radius"] = 50;
    wild["translucency"] = -1;
    wild["texture"] = 7;
    const auto shared = decodeQtheme(fileOf(wild, 1, 12));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->theme.radius, 32);
    EXPECT_EQ(shared->theme.translucency, 0);
    EXPECT_EQ(shared->theme.texture, 1);
    EXPECT_FALSE(shared->theme.builtIn);
    // A wallpaper of the wrong type is only dropped, whereas text that is not base64 refuses the
    // whole file.
    EXPECT_FALSE(shared->wallpaper) << "a number is no wallpaper";

    EXPECT_EQ(decodeQtheme(fileOf(themeJson(), 1, QByteArray("pic").toBase64().toStdString()))->wallpaper,
              QByteArray("pic"));
}

TEST(QthemeName, EndsInQthemeInAnyCase)
{
    EXPECT_TRUE(isQthemeName(QStringLiteral("Sea.QTHEME")));
    EXPECT_TRUE(isQthemeName(QStringLiteral("a.qtheme")));
    // Without a dot before it, the word is the whole name and not an ending.
    EXPECT_FALSE(isQthemeName(QStringLiteral("qtheme")));
    EXPECT_FALSE(isQthemeName(QStringLiteral("a.qtheme.zip")));
}

class QthemeTest : public tests::ThemeFixture {};

TEST_F(QthemeTest, EncodingCarriesAReferenceOrThePicture)
{
    // The background is already a reference to an upload, so it travels as text and no picture is
    // embedded.
    const auto v2 = decodeQtheme(await(encodeQtheme(customSpec("Ref", QStringLiteral("att:8:100")))));
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->theme.backgroundImage, QStringLiteral("att:8:100"));
    EXPECT_FALSE(v2->wallpaper);

    const QString picture = QDir(folder.path()).filePath(QStringLiteral("mine.jpg"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("my picture");
    // Closing writes out buffered bytes; the encoder reads the file by its path and could
    // otherwise find it empty.
    file.close();
    const QByteArray bytes = await(encodeQtheme(customSpec("Local", picture)));
    // The exact start holds because ordered_json keeps keys in the order they were added.
    EXPECT_TRUE(bytes.startsWith("{\"qtheme\":1,\"theme\":{"));
    EXPECT_FALSE(bytes.contains(picture.toUtf8())) << "no path of this device travels";
    const auto v1 = decodeQtheme(bytes);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->wallpaper, QByteArray("my picture"));
    EXPECT_EQ(v1->theme.name, QStringLiteral("Local"));

    ThemeSpec foreign = customSpec("Foreign", picture);
    // The same readable file as before, so this flag alone decides that the picture stays out.
    foreign.madeHere = false;
    EXPECT_FALSE(decodeQtheme(await(encodeQtheme(foreign)))->wallpaper) << "a foreign path is not read";
}

TEST_F(QthemeTest, InstallingPicksAFreeNameUploadsThePictureAndApplies)
{
    const QByteArray picture = tests::encodedImage(40, 30, "PNG");
    SharedTheme dark{customSpec("Dark"), picture};
    const auto first = await(installSharedTheme(dark));
    ASSERT_TRUE(first);
    // Dark is already taken at this point, so the first copy gets the number 2 and the next one 3.
    EXPECT_EQ(first->name, QStringLiteral("Dark 2"));
    // The fixture numbers uploads from 501. The reference holds that id and the size the server
    // counted, which shows that as many bytes arrived as the picture has.
    EXPECT_EQ(first->backgroundImage, QStringLiteral("att:501:%1").arg(picture.size()));
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Dark 2"));
    EXPECT_TRUE(skinNotifier().value().backgroundPath);

    const auto second = await(installSharedTheme(SharedTheme{customSpec("Dark"), std::nullopt}));
    EXPECT_EQ(second->name, QStringLiteral("Dark 3"));
    EXPECT_FALSE(second->backgroundImage);
    EXPECT_EQ(namesOf(loadCustomThemes()), (QStringList{"Dark 2", "Dark 3"}));

    // One byte over the limit. Trouble with a picture costs only the background: a theme is still
    // returned.
    SharedTheme tooBig{customSpec("Big"), QByteArray(kWallpaperLimit + 1, 'x')};
    EXPECT_FALSE(await(installSharedTheme(tooBig))->backgroundImage) << "installed without its picture";
    SharedTheme noPicture{customSpec("Words"), QByteArray("embedded")};
    EXPECT_FALSE(await(installSharedTheme(noPicture))->backgroundImage) << "bytes that are no picture stay behind";
}

TEST_F(QthemeTest, AFullShelfInstallsNothing)
{
    for (int i = 0; i < kCustomThemeShelf; ++i)
        await(saveCustomTheme(customSpec(QStringLiteral("T%1").arg(i))));
    // A known theme is applied first, so that a refused install which still switched the look
    // would be noticed.
    applyTheme(KestuSkin::ocean());
    EXPECT_FALSE(await(installSharedTheme(SharedTheme{customSpec("New"), std::nullopt})));
    EXPECT_EQ(skinNotifier().value().name, KestuSkin::ocean().name);
}

}  // namespace
}  // namespace kestu
