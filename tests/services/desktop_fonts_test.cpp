#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "tests/support/qt_print.h"

#include "app/core/locale.h"
#include "app/theme/desktop_fonts.h"
#include "app/theme/theme.h"

namespace kestu {
namespace {

// Any real font file stands in for the shipped ones.
const QString sampleFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

class DesktopFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetDesktopFonts();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::exists(sampleFont));
    }
    void TearDown() override { resetDesktopFonts(); }

    void ship(const QString& name) { ASSERT_TRUE(QFile::copy(sampleFont, folder.filePath(name))); }

    void damage(const QString& name)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a font at all");
    }

    QTemporaryDir folder;
};

TEST_F(DesktopFonts, NothingAtAllLeavesTheFallbackNone)
{
    loadDesktopFonts(folder.filePath("missing"), {});
    EXPECT_FALSE(desktopFontFallback("en"));
    EXPECT_FALSE(desktopEmojiFamily());
    EXPECT_TRUE(loadedFallbackFamilies().isEmpty());
}

TEST_F(DesktopFonts, ShippedFilesLoadUnderTheirOwnNames)
{
    ship("Roboto-Italic.ttf");
    ship("NotoColorEmoji.ttf");
    ship("NotoSansJP.ttf");
    ship("NotoSansDevanagari.ttf");
    loadDesktopFonts(folder.path(), {});
    // The Chinese file is missing: every language gets the other three.
    EXPECT_EQ(desktopFontFallback("en"), (QStringList{"NotoColorEmoji", "NotoSansJP", "NotoSansDevanagari"}));
    EXPECT_EQ(desktopFontFallback("ja"), (QStringList{"NotoColorEmoji", "NotoSansJP", "NotoSansDevanagari"}));
    EXPECT_EQ(desktopEmojiFamily(), "NotoColorEmoji");
    // The names lead Qt to the registered files.
    EXPECT_EQ(QFontInfo(QFont("NotoSansJP")).family(), "DejaVu Sans");
    EXPECT_TRUE(QFont::substitutes("Roboto").contains("DejaVu Sans", Qt::CaseInsensitive))
        << "the one shipped file makes up the main family";
}

TEST_F(DesktopFonts, DamagedEmojiFileIsSkippedOthersLoad)
{
    damage("NotoColorEmoji.ttf");
    ship("NotoSansSC.ttf");
    loadDesktopFonts(folder.path(), {});
    EXPECT_FALSE(desktopEmojiFamily());
    EXPECT_EQ(desktopFontFallback("de"), QStringList{"NotoSansSC"});
}

TEST_F(DesktopFonts, InstalledFamiliesStandInForMissingFiles)
{
    loadDesktopFonts(folder.path(),
                     {"Noto Color Emoji", "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans Devanagari UI", "Roboto"});
    // Han characters take Japanese forms only in Japanese.
    EXPECT_EQ(desktopFontFallback("ja"),
              (QStringList{"NotoColorEmoji", "NotoSansJP", "NotoSansSC", "NotoSansDevanagari"}));
    EXPECT_EQ(desktopFontFallback("zh"),
              (QStringList{"NotoColorEmoji", "NotoSansSC", "NotoSansJP", "NotoSansDevanagari"}));
    EXPECT_EQ(QFont::substitute("NotoSansSC").toLower(), "noto sans cjk sc");
}

TEST_F(DesktopFonts, ToolkitThemeCarriesTheFallbackOfTheLanguage)
{
    ship("NotoSansSC.ttf");
    ship("NotoSansJP.ttf");
    loadDesktopFonts(folder.path(), {});
    auto skin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true));
    const MaterialTheme ja = materialThemeFor(skin, "ja");
    EXPECT_EQ(ja.fontFamily, "Roboto");
    EXPECT_EQ(ja.fontFallback, (QStringList{"NotoSansJP", "NotoSansSC"}));
    EXPECT_EQ(ja.font().families(), (QStringList{"Roboto", "NotoSansJP", "NotoSansSC"}));
    EXPECT_EQ(materialThemeFor(skin, "ru").fontFallback, (QStringList{"NotoSansSC", "NotoSansJP"}));
}

TEST_F(DesktopFonts, ArabicLeadsItsOwnFallbackAndTurnsTheLayout)
{
    loadDesktopFonts(folder.path(), {"Noto Color Emoji", "Noto Sans CJK SC", "Noto Sans Arabic UI"});
    EXPECT_EQ(desktopFontFallback("ar"), (QStringList{"NotoColorEmoji", "NotoSansArabic", "NotoSansSC"}));
    EXPECT_EQ(desktopFontFallback("de"), (QStringList{"NotoColorEmoji", "NotoSansSC", "NotoSansArabic"}));
    EXPECT_EQ(QFont::substitute("NotoSansArabic").toLower(), "noto sans arabic ui");

    auto skin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true));
    const struct {
        const char* language;
        Qt::LayoutDirection direction;
    } cases[] = {{"ar", Qt::RightToLeft}, {"de", Qt::LeftToRight}, {"ja", Qt::LeftToRight}, {"en", Qt::LeftToRight}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(materialThemeFor(skin, c.language).layoutDirection, c.direction);
        // The theme of the current language follows the chosen one.
        setLocale(Locale{QString::fromLatin1(c.language), {}, {}});
        EXPECT_EQ(materialThemeFor(skin).layoutDirection, c.direction);
        EXPECT_EQ(materialThemeFor(skin).fontFallback, desktopFontFallback(c.language));
    }
    resetLocaleState();
}

// Debian installs the icon font as WOFF2, WOFF and TrueType under one name;
// the TrueType file is the one drawn, read from the mapped file rather than
// unpacked into memory.
TEST_F(DesktopFonts, IconsAreDrawnFromTheTrueTypeFile)
{
    const QString trueType =
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    if (!QFile::exists(trueType))
        GTEST_SKIP() << "the icon font is not installed";
    loadDesktopFonts(folder.filePath("missing"), {});
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(48);
    EXPECT_EQ(QFontInfo(font).family(), "Material Icons");
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, QString(QChar(0xe5cd)));  // "close"
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(inked, 100) << "the icon was drawn";
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains(trueType.toUtf8())) << "the icon's face is read from the TrueType file";
}

}  // namespace
}  // namespace kestu
