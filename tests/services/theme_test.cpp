/*
 * Checks the path from a ThemeSpec to what is drawn: KestuSkin::fromSpec derives the colours,
 * materialThemeFor builds a widget scheme from a skin, SkinNotifier blends from one skin to the
 * next, and skinOf finds the skin that applies to a widget. Colour tests compare against fixed
 * tables or against relations between fields, in matte and plain form. The last tests draw into
 * images and compare pixels, for the hairline ring and the blur. Recorded backgrounds and the
 * global notifier are state shared by the whole process, so tests that touch them must leave them
 * usable for the next one.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include "tests/support/qt_print.h"

#include "app/core/color_math.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/theme/theme_files.h"

namespace kestu {
namespace {

// Pads to eight digits so that a zero alpha stays visible, then upper-cases the whole text. That
// also turns the prefix into "0X", which the last step sets back, giving for example 0x1DFFFFFF.
// Comparing these strings makes a failed test print colours in the same form as the tables.
QString hex(QRgb v) { return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x"); }

QString hex(const QColor& c) { return hex(c.rgba()); }

// Looks a colour up by the name used in the tables. The page and mine entries pick single gradient
// colours by index, so a gradient can be checked next to plain fields. A name that is not in the
// map makes at() throw std::out_of_range, which fails the test instead of skipping the field; a
// new name in a table therefore needs an entry here.
QRgb fieldOf(const KestuSkin& s, const std::string& name)
{
    static const std::map<std::string, std::function<QColor(const KestuSkin&)>> fields = {
        {"mineBubble", [](const KestuSkin& k) { return k.mineBubble; }},
        {"accentLift", [](const KestuSkin& k) { return k.accentLift; }},
        {"main", [](const KestuSkin& k) { return k.main; }},
        {"hairline", [](const KestuSkin& k) { return k.hairline; }},
        {"inset", [](const KestuSkin& k) { return k.inset; }},
        {"panel", [](const KestuSkin& k) { return k.panel; }},
        {"surface", [](const KestuSkin& k) { return k.surface; }},
        {"text", [](const KestuSkin& k) { return k.text; }},
        {"subtext", [](const KestuSkin& k) { return k.subtext; }},
        {"accent", [](const KestuSkin& k) { return k.accent; }},
        {"accentText", [](const KestuSkin& k) { return k.accentText; }},
        {"accentDeep", [](const KestuSkin& k) { return k.accentDeep; }},
        {"raisedFace", [](const KestuSkin& k) { return k.raisedFace; }},
        {"raisedLight", [](const KestuSkin& k) { return k.raisedLight; }},
        {"raisedShade", [](const KestuSkin& k) { return k.raisedShade; }},
        {"barColor", [](const KestuSkin& k) { return k.barColor; }},
        {"theirBubble", [](const KestuSkin& k) { return k.theirBubble; }},
        {"wallpaperTint", [](const KestuSkin& k) { return k.wallpaperTint; }},
        {"page0", [](const KestuSkin& k) { return k.pageGradient.colors[0]; }},
        {"page1", [](const KestuSkin& k) { return k.pageGradient.colors[1]; }},
        {"page2", [](const KestuSkin& k) { return k.pageGradient.colors[2]; }},
        {"mine0", [](const KestuSkin& k) { return k.mineGradient[0]; }},
        {"mine1", [](const KestuSkin& k) { return k.mineGradient[1]; }},
    };
    return fields.at(name)(s).rgba();
}

// Starts from the default spec, so what is not set here follows the defaults of ThemeSpec. It is
// the one glossy spec in the colour tables, and its translucency of 0.5 shows there as a panel
// alpha of 0xB9, that is 185.
ThemeSpec glossyAccentBubble()
{
    ThemeSpec spec;
    spec.base = ThemeBase::glossy;
    spec.main = 0xFF2A4D6E;
    spec.accent = 0xFFE0A030;
    spec.translucency = 0.5;
    spec.bubbleAccent = true;
    return spec;
}

ThemeSpec mintAccentBubble() { return KestuSkin::mint().copyWith({.bubbleAccent = true}); }

// One spec in one form, matte or plain, with the colours expected from it. Fields are given by
// name, so a failure can say which one differs.
struct SkinCase {
    const char* name;
    ThemeSpec spec;
    bool matte;
    std::vector<std::pair<std::string, QRgb>> colours;
};

// Expected colours worked out apart from this code from the derivation rules.
const std::vector<SkinCase>& skinCases()
{
    // In the matte rows each colour is opaque, and accent, accentLift and accentText are one tone.
    // In the plain rows the panel, the bar and the other side's bubble are translucent, while
    // surface has the panel's colour at full alpha. mine0 and mine1 are the two ends of the own
    // bubble's gradient and are equal where the bubble has a single colour, as in the Dark rows.
    static const std::vector<SkinCase> cases = {
        {"DarkPlain",
         KestuSkin::darkSpec(),
         false,
         {
             {"mineBubble", 0xFF266A97}, {"accentLift", 0xFF70B1D3},  {"main", 0xFF152A38},
             {"hairline", 0x1DFFFFFF},   {"inset", 0xFF0E1C25},       {"panel", 0xEA1D3B4E},
             {"surface", 0xFF1D3B4E},    {"text", 0xFFF3F5F8},        {"subtext", 0xFFBEC4CA},
             {"accent", 0xFF4198C4},     {"accentText", 0xFF70B1D3},  {"accentDeep", 0xFF2D6F91},
             {"raisedFace", 0xFF23465D}, {"raisedLight", 0xFF2E5C7B}, {"raisedShade", 0xFF18303F},
             {"barColor", 0xF5193243},   {"theirBubble", 0xEA1D3B4E}, {"wallpaperTint", 0xFF193243},
             {"page0", 0xFF24526C},      {"page1", 0xFF193243},       {"page2", 0xFF0E1C25},
             {"mine0", 0xEA266A97},      {"mine1", 0xEA266A97},
         }},
        {"DarkMatte",
         KestuSkin::darkSpec(),
         true,
         {
             {"mineBubble", 0xFF263743}, {"accentLift", 0xFFCCE4EF},  {"main", 0xFF172229},
             {"hairline", 0xFF354E5F},   {"inset", 0xFF0C1215},       {"panel", 0xFF1D2B34},
             {"surface", 0xFF23333E},    {"text", 0xFFF5F5FA},        {"subtext", 0xFFCBD0DA},
             {"accent", 0xFFCCE4EF},     {"accentText", 0xFFCCE4EF},  {"accentDeep", 0xFF283D48},
             {"raisedFace", 0xFF23333E}, {"raisedLight", 0xFF2A3E4B}, {"raisedShade", 0xFF172229},
             {"barColor", 0xFF172229},   {"theirBubble", 0xFF1D2B34}, {"wallpaperTint", 0xFF193243},
             {"page0", 0xFF24526C},      {"page1", 0xFF193243},       {"page2", 0xFF0E1C25},
             {"mine0", 0xFF263743},      {"mine1", 0xFF263743},
         }},
        {"LightPlain",
         KestuSkin::lightSpec(),
         false,
         {
             {"mineBubble", 0xFFCDCDBE}, {"accentLift", 0xFF53798B},  {"main", 0xFFF4F4F2},
             {"hairline", 0x17000000},   {"inset", 0xFFEBEBE7},       {"panel", 0xEAE6E6E1},
             {"surface", 0xFFE6E6E1},    {"text", 0xFF101318},        {"subtext", 0xFF626466},
             {"accent", 0xFF3C5865},     {"accentText", 0xFF1A262B},  {"accentDeep", 0xFF213138},
             {"raisedFace", 0xFFDDDDD6}, {"raisedLight", 0xFFCACAC0}, {"raisedShade", 0xFFEFEFEC},
             {"barColor", 0xF5EDEDEA},   {"theirBubble", 0xEAE6E6E1}, {"wallpaperTint", 0xFFEDEDEA},
             {"page0", 0xFFDFE1E1},      {"page1", 0xFFF9F9F8},       {"page2", 0xFFE6E6E1},
             {"mine0", 0xEACDCDBE},      {"mine1", 0xEACDCDBE},
         }},
        {"LightMatte",
         KestuSkin::lightSpec(),
         true,
         {
             {"mineBubble", 0xFFDEDED8}, {"accentLift", 0xFF22323A},  {"main", 0xFFEDEDEA},
             {"hairline", 0xFFBEBEB2},   {"inset", 0xFFFAFAF9},       {"panel", 0xFFE8E8E3},
             {"surface", 0xFFE1E1DB},    {"text", 0xFF211A22},        {"subtext", 0xFF514452},
             {"accent", 0xFF22323A},     {"accentText", 0xFF22323A},  {"accentDeep", 0xFFC9D8DF},
             {"raisedFace", 0xFFE1E1DB}, {"raisedLight", 0xFFD7D7D0}, {"raisedShade", 0xFFEDEDEA},
             {"barColor", 0xFFEDEDEA},   {"theirBubble", 0xFFE8E8E3}, {"wallpaperTint", 0xFFEDEDEA},
             {"page0", 0xFFD7E1E5},      {"page1", 0xFFF4F4F3},       {"page2", 0xFFFAFAF9},
             {"mine0", 0xFFDEDED8},      {"mine1", 0xFFDEDED8},
         }},
        {"ArcadePlain",
         KestuSkin::arcade(),
         false,
         {
             {"mineBubble", 0xFF43257F}, {"accentLift", 0xFFFF8CE6},  {"main", 0xFF160F24},
             {"hairline", 0x1DFFFFFF},   {"inset", 0xFF0B0812},       {"panel", 0xE323183A},
             {"surface", 0xFF23183A},    {"text", 0xFFF3F5F8},        {"subtext", 0xFFBEBEC5},
             {"accent", 0xFFFF4FD8},     {"accentText", 0xFFFF8CE6},  {"accentDeep", 0xFFFF08C8},
             {"raisedFace", 0xFF2C1E48}, {"raisedLight", 0xFF3E2A65}, {"raisedShade", 0xFF1A122B},
             {"barColor", 0xF51D132F},   {"theirBubble", 0xE323183A}, {"wallpaperTint", 0xFF1D132F},
             {"page0", 0xFF8F0F7D},      {"page1", 0xFF1D132F},       {"page2", 0xFF0B0812},
             {"mine0", 0xE343257F},      {"mine1", 0xE3A40080},
         }},
        {"ArcadeMatte",
         KestuSkin::arcade(),
         true,
         {
             {"mineBubble", 0xFF2F2643}, {"accentLift", 0xFFF6C6EB},  {"main", 0xFF1D1729},
             {"hairline", 0xFF43355F},   {"inset", 0xFF0F0C15},       {"panel", 0xFF251D34},
             {"surface", 0xFF2C233E},    {"text", 0xFFF5F5FA},        {"subtext", 0xFFCBD0DA},
             {"accent", 0xFFF6C6EB},     {"accentText", 0xFFF6C6EB},  {"accentDeep", 0xFF482841},
             {"raisedFace", 0xFF2C233E}, {"raisedLight", 0xFF352A4B}, {"raisedShade", 0xFF1D1729},
             {"barColor", 0xFF1D1729},   {"theirBubble", 0xFF251D34}, {"wallpaperTint", 0xFF1D132F},
             {"page0", 0xFF8F0F7D},      {"page1", 0xFF1D132F},       {"page2", 0xFF0B0812},
             {"mine0", 0xFF2F2643},      {"mine1", 0xFF4D2B45},
         }},
        {"GlossyAccentBubble",
         glossyAccentBubble(),
         false,
         {
             {"mineBubble", 0xFFC89740}, {"accentLift", 0xFFE8B865},  {"main", 0xFF2A4D6E},
             {"hairline", 0x1DFFFFFF},   {"inset", 0xFF23405C},       {"panel", 0xB9325D84},
             {"surface", 0xFF325D84},    {"text", 0xFFF3F5F8},        {"subtext", 0xFFC3CDD7},
             {"accent", 0xFFE0A030},     {"accentText", 0xFFE8B865},  {"accentDeep", 0xFFAE791A},
             {"raisedFace", 0xFF386793}, {"raisedLight", 0xFF437CB0}, {"raisedShade", 0xFF2D5275},
             {"barColor", 0xF52E5579},   {"theirBubble", 0xB9325D84}, {"wallpaperTint", 0xFF2E5579},
             {"page0", 0xFF6F684C},      {"page1", 0xFF2E5579},       {"page2", 0xFF23405C},
             {"mine0", 0xB9CFA458},      {"mine1", 0xB9B58734},
         }},
        {"MintMatteAccentBubble",
         mintAccentBubble(),
         true,
         {
             {"mineBubble", 0xFFD1E5DD}, {"accentLift", 0xFF154731},  {"main", 0xFFE7F1EC},
             {"hairline", 0xFFA4CCB8},   {"inset", 0xFFF8FBFA},       {"panel", 0xFFDEEDE6},
             {"surface", 0xFFD5E7DE},    {"text", 0xFF211A22},        {"subtext", 0xFF514452},
             {"accent", 0xFF154731},     {"accentText", 0xFF154731},  {"accentDeep", 0xFFC8E0D5},
             {"raisedFace", 0xFFD5E7DE}, {"raisedLight", 0xFFC8E0D4}, {"raisedShade", 0xFFE7F1EC},
             {"barColor", 0xFFE7F1EC},   {"theirBubble", 0xFFDEEDE6}, {"wallpaperTint", 0xFFE0EFE7},
             {"page0", 0xFFD5E7DF},      {"page1", 0xFFF0F7F4},       {"page2", 0xFFF8FBFA},
             {"mine0", 0xFFD1E5DD},      {"mine1", 0xFFD1E5DD},
         }},
    };
    return cases;
}

TEST(KestuSkinColours, DerivedColourTables)
{
    for (const SkinCase& c : skinCases()) {
        // The second argument is the colour-blind choice and the third the matte one. Both are
        // bools, so swapping them would compile and quietly test another skin.
        const KestuSkin skin = KestuSkin::fromSpec(c.spec, false, c.matte);
        EXPECT_EQ(skin.matte, c.matte) << c.name;
        for (const auto& [field, expected] : c.colours)
            EXPECT_EQ(hex(fieldOf(skin, field)), hex(expected)) << c.name << "." << field;
    }
}

TEST(KestuSkinColours, LightnessHalfwayDecidesDarkness)
{
    // Only main differs between the two skins. For a grey the HSL lightness is the channel value
    // itself: 128/255 is about 0.502 and counts as light, 127/255 is about 0.498 and counts as
    // dark.
    ThemeSpec spec;
    spec.main = 0xFF808080;
    EXPECT_FALSE(KestuSkin::fromSpec(spec).dark);
    spec.main = 0xFF7F7F7F;
    EXPECT_TRUE(KestuSkin::fromSpec(spec).dark);
}

TEST(KestuSkinColours, ColourBlindChangesOnlySuccessAndDanger)
{
    for (bool matte : {false, true}) {
        const KestuSkin plain = KestuSkin::fromSpec(KestuSkin::ocean(), false, matte);
        const KestuSkin blind = KestuSkin::fromSpec(KestuSkin::ocean(), true, matte);
        EXPECT_EQ(hex(plain.success), "0xFF34C759");
        EXPECT_EQ(hex(plain.danger), "0xFFFF3B30");
        EXPECT_EQ(hex(blind.success), "0xFF0072B2");
        EXPECT_EQ(hex(blind.danger), "0xFFD55E00");
        // Puts the plain success and danger back into the colour-blind skin, so any difference
        // that remains would be a side effect of the flag. The first table serves here only as a
        // list of field names; its colours belong to another theme and are not used.
        const KestuSkin same = blind.copyWith({.success = plain.success, .danger = plain.danger});
        for (const auto& [field, colour] : skinCases().front().colours)
            EXPECT_EQ(fieldOf(same, field), fieldOf(plain, field)) << field;
    }
}

TEST(KestuSkinMatte, RulesHoldWhateverTheThemeAsks)
{
    // Asks for everything a matte skin has to override: a glossy base, a linen pattern, grain and
    // a text colour of its own. The same spec is made plain further down, which proves that the
    // requests work there and that it is the matte form that drops them.
    const ThemeSpec spec =
        glossyAccentBubble().copyWith({.pattern = ThemePattern::linen, .texture = 0.8, .textColor = 0xFF00FF00u});
    const KestuSkin matte = KestuSkin::fromSpec(spec, false, true);
    EXPECT_EQ(matte.accent, matte.accentText);
    EXPECT_EQ(matte.accent, matte.accentLift);
    EXPECT_EQ(matte.base, ThemeBase::flat);
    EXPECT_EQ(matte.texture, 0);
    // The skin carries grain in two places. The matte form sets its own texture to 0, but look
    // still holds the 0.8 of the spec, so code that draws the page must read look and not the
    // skin's field.
    EXPECT_EQ(matte.look.texture, 0.8) << "the page look keeps the grain";
    // False in matte form even though base has become flat, so this flag cannot be worked out from
    // base alone.
    EXPECT_FALSE(matte.nonGlossy);
    EXPECT_FALSE(matte.linenPattern);
    EXPECT_EQ(hex(matte.text), "0xFFF5F5FA") << "matte text ignores the theme's own text colour";
    EXPECT_EQ(matte.textColors[2], matte.text);
    // The bar still has a gradient in matte form, but both its ends are main, so it paints as one
    // even colour. Code that reads barGradient needs no separate case for matte skins.
    EXPECT_EQ(matte.barGradient.direction, SkinGradient::Direction::leftToRight);
    EXPECT_EQ(matte.barGradient.first(), matte.main);
    EXPECT_EQ(matte.barGradient.last(), matte.main);

    const KestuSkin plain = KestuSkin::fromSpec(spec);
    EXPECT_TRUE(plain.linenPattern);
    EXPECT_EQ(plain.texture, 0.8);
    EXPECT_EQ(hex(plain.text), "0xFF00FF00");
    EXPECT_EQ(plain.base, ThemeBase::glossy);
    EXPECT_FALSE(plain.nonGlossy);
    EXPECT_EQ(plain.barGradient.count, 3);
    EXPECT_DOUBLE_EQ(plain.barGradient.stopAt(1), 0.45);
}

TEST(KestuSkinMatte, DarkKeepsThePlainPageGradientLightGetsItsOwn)
{
    // The matte form of a dark theme reuses the plain page gradient as it is, whereas a light
    // theme gets other colours. The middle stops tell them apart as well: 0.34 for dark, 0.38 for
    // matte light.
    const KestuSkin darkPlain = KestuSkin::fromSpec(KestuSkin::darkSpec());
    const KestuSkin darkMatte = KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true);
    EXPECT_EQ(darkMatte.pageGradient, darkPlain.pageGradient);
    EXPECT_DOUBLE_EQ(darkMatte.pageGradient.stopAt(1), 0.34);

    const KestuSkin lightMatte = KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true);
    EXPECT_EQ(lightMatte.pageGradient.count, 3);
    EXPECT_DOUBLE_EQ(lightMatte.pageGradient.stopAt(0), 0);
    EXPECT_DOUBLE_EQ(lightMatte.pageGradient.stopAt(1), 0.38);
    EXPECT_DOUBLE_EQ(lightMatte.pageGradient.stopAt(2), 1);
}

TEST(KestuSkinPlain, FullTranslucencyLeavesSurfaceOpaque)
{
    // Even full translucency leaves the panel partly opaque: 0.45 * 255 is 114.75, rounded to 115.
    // The expected alphas in this file fit 1 - 0.55 * translucency; for instance 0.15 gives
    // 0.9175, or 234, the 0xEA of the plain dark skin, and 0.5 gives 0.725, or 185.
    const KestuSkin skin = KestuSkin::fromSpec(KestuSkin::darkSpec().copyWith({.translucency = 1}));
    EXPECT_EQ(skin.panel.alpha(), 115);  // 0.45
    EXPECT_EQ(skin.theirBubble.alpha(), 115);
    EXPECT_EQ(skin.surface.alpha(), 255);
}

TEST(KestuSkinPlain, BubbleAccentGivesOwnBubblesTheAccentHue)
{
    const ThemeSpec spec = KestuSkin::darkSpec().copyWith({.accent = 0xFFE04030u, .bubbleAccent = true});
    // The accent's hue is about 5 degrees, far enough from 0 that a tolerance of 2 does not cross
    // the wrap at 360. Some tolerance is needed, because rounding the channels of the derived
    // bubble to 8 bits shifts its hue a little.
    const double accentHue = hslOf(QColor::fromRgba(0xFFE04030u)).hue;
    for (bool matte : {false, true}) {
        const KestuSkin skin = KestuSkin::fromSpec(spec, false, matte);
        EXPECT_NEAR(hslOf(skin.mineBubble).hue, accentHue, 2.0) << matte;
    }
}

TEST(KestuSkinAccents, OnPrimaryFollowsTheAccentsLuminance)
{
    // Changes the accent and nothing else. The light yellow takes black text, which in a plain
    // skin is slightly see-through (alpha 0xDD); the darker blue takes white. Matte skins use
    // opaque black or white, chosen by their own accent tone: pale in the dark skin, deep in the
    // light one.
    auto plain = [](Argb accent) { return KestuSkin::fromSpec(KestuSkin::darkSpec().copyWith({.accent = accent})); };
    EXPECT_EQ(hex(plain(0xFFFACC15u).onPrimary()), "0xDD000000");
    EXPECT_EQ(hex(plain(0xFF3B82F6u).onPrimary()), "0xFFFFFFFF");
    EXPECT_EQ(hex(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true).onPrimary()), "0xFF000000");
    EXPECT_EQ(hex(KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true).onPrimary()), "0xFFFFFFFF");
}

TEST(KestuSkinAccents, ALabelToneReadsOnThePanelsOfEverySkinAndKeepsItsHue)
{
    // The fixed hues written as text: the shop's amber, the success green,
    // the review amber of documents.
    const QList<QColor> hues{QColor::fromRgba(0xFFFFB300u), QColor::fromRgba(0xFF34C759u),
                             QColor::fromRgba(0xFFF2A93Bu)};
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        const KestuSkin skin = KestuSkin::fromSpec(spec, false, true);
        // Contrast is defined between opaque colours, so the panel is first laid over main to get
        // the ground a label really stands on. This keeps the check valid if a panel ever has some
        // transparency.
        const QColor ground = over(skin.panel, skin.main);
        for (const QColor& hue : hues) {
            SCOPED_TRACE((spec.name + u' ' + hex(hue)).toStdString());
            // A tone may differ from the given hue only in how light or strong it is. It has to
            // reach a ratio of 4.5 on this ground and stay within 2 degrees of the hue, so a
            // warning label stays amber on every built-in skin.
            const QColor tone = skin.labelTone(hue);
            EXPECT_GE(contrastRatio(tone, ground), 4.5);
            EXPECT_NEAR(hslOf(tone).hue, hslOf(hue).hue, 2.0);
            if (contrastRatio(hue, ground) >= 4.5)
                EXPECT_EQ(tone, hue) << "a hue that reads already stays";
        }
    }
    // The light skin's amber is deepened, the dark skin's left as it is.
    const QColor amber = QColor::fromRgba(0xFFFFB300u);
    EXPECT_LT(hslOf(KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true).labelTone(amber)).lightness,
              hslOf(amber).lightness);
    EXPECT_EQ(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true).labelTone(amber), amber);
}

// The colours a skin works out on request and does not hold as fields. Gradients are given as
// lists, so their number of colours is checked along with the values; a matte sweep, for example,
// has two equal entries where a plain one has three different ones.
struct DerivedCase {
    const char* name;
    ThemeSpec spec;
    bool matte;
    std::vector<QRgb> sweep;
    QRgb primaryButton;
    std::vector<QRgb> panelLight;
    std::vector<QRgb> cardLit;
    QRgb glowAtHalf;
    QRgb pageDawn;
    QRgb tinted;
    std::vector<QRgb> aurora;
    std::vector<QRgb> capsule;
};

// Reads just the first count entries: colors is storage that may be longer than the gradient in
// use, and comparing the rest would compare entries that are never drawn.
std::vector<QRgb> colours(const SkinGradient& g)
{
    std::vector<QRgb> out;
    for (int i = 0; i < g.count; ++i)
        out.push_back(g.colors[static_cast<std::size_t>(i)].rgba());
    return out;
}

TEST(KestuSkinAccents, DerivedPaints)
{
    const std::vector<DerivedCase> cases = {
        {"DarkPlain",
         KestuSkin::darkSpec(),
         false,
         {0xFF70B1D3, 0xFF4198C4, 0xFF7777E4},
         0xFF4F7F98,
         {0xEB284456, 0xEA1D3B4E},
         {0xEC365161, 0xEB2B4759},
         0x364198C4,
         0xFF225069,
         0xFF21495F,
         {0xFF50829D, 0xFF327293, 0xFF555CA8},
         {0xFF101F29, 0xFF1A394A}},
        {"DarkMatte",
         KestuSkin::darkSpec(),
         true,
         {0xFFCCE4EF, 0xFFCCE4EF},
         0xFFCCE4EF,
         {0xFF27343D, 0xFF1D2B34},
         {0xFF344149, 0xFF2A3740},
         0x36CCE4EF,
         0xFF20313A,
         0xFF4A5860,
         {0xFF8DA0AA, 0xFF8DA0AA},
         {0xFF0F161A, 0xFF384247}},
        {"LightPlain",
         KestuSkin::lightSpec(),
         false,
         {0xFF53798B, 0xFF3C5865, 0xFF60599B},
         0xFF37454B,
         {0xEAE1E1DC, 0xEAE6E6E1},
         {0xFCFCFCFB, 0xF9F8F8F7},
         0x243C5865,
         0xFFDBDDDC,
         0xFFD3D8D9,
         {0xFF9BB0B9, 0xFF8F9EA4, 0xFFA39FC2},
         {0xFFF2F2EF, 0xFFCFDBE0}},
        {"LightMatte",
         KestuSkin::lightSpec(),
         true,
         {0xFF22323A, 0xFF22323A},
         0xFF22323A,
         {0xFFE3E3DF, 0xFFE8E8E3},
         {0xFFFCFCFB, 0xFFF8F8F7},
         0x2422323A,
         0xFFE9EAE9,
         0xFFC8CBCA,
         {0xFF7D8689, 0xFF7D8689},
         {0xFFF0F0EE, 0xFFD2DEE4}},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KestuSkin skin = KestuSkin::fromSpec(c.spec, false, c.matte);
        EXPECT_EQ(colours(skin.accentSweep()), c.sweep);
        EXPECT_EQ(hex(skin.primaryButton()), hex(c.primaryButton));
        EXPECT_EQ(colours(skin.panelLight()), c.panelLight);
        EXPECT_EQ(colours(skin.cardLit()), c.cardLit);
        // The strength scales the size of the shadow as well as its colour: at 0.5 the blur is 9
        // and the shadow lies 2.5 below. The alpha of the colour also depends on the skin, 0x36 in
        // the dark rows and 0x24 in the light ones.
        const BoxShadow glow = skin.accentGlow(0.5);
        EXPECT_EQ(hex(glow.color), hex(c.glowAtHalf));
        EXPECT_EQ(glow.blurRadius, 9);
        EXPECT_EQ(glow.offset, QPointF(0, 2.5));
        EXPECT_EQ(glow.spreadRadius, 0);
        EXPECT_EQ(hex(skin.pageDawn()), hex(c.pageDawn));
        // Gives the same skin another header style. The whole ThemeFx is replaced, so its other
        // effects go back to their defaults, and the list expected for a tinted header has a
        // single colour.
        EXPECT_EQ(colours(skin.copyWith({.fx = ThemeFx{.headerStyle = HeaderStyle::tinted}}).headerColors()),
                  std::vector<QRgb>{c.tinted});
        EXPECT_EQ(colours(skin.copyWith({.fx = ThemeFx{.headerStyle = HeaderStyle::aurora}}).headerColors()), c.aurora);
        EXPECT_EQ(colours(skin.matteCapsule()), c.capsule);
        // The original skin is unchanged by the copies above. Its own header style gives just main
        // as the only colour.
        EXPECT_EQ(colours(skin.headerColors()), std::vector<QRgb>{skin.main.rgba()});
    }
}

TEST(KestuSkinAccents, AuroraHeaderTakesTheBackdropColours)
{
    const KestuSkin skin = KestuSkin::fromSpec(KestuSkin::midnight(), false, true);
    // An ASSERT, as the counts below mean nothing if this theme no longer uses the aurora style.
    // The dark and light skins give two or three aurora colours; here the backdrop's own colours
    // raise that to four, and the capsule follows.
    ASSERT_EQ(skin.fx.headerStyle, HeaderStyle::aurora);
    EXPECT_EQ(skin.headerColors().count, 4);
    EXPECT_EQ(skin.matteCapsule().count, 4);
    EXPECT_EQ(skin.matteCapsule().direction, SkinGradient::Direction::topLeftToBottomRight);
}

TEST(KestuSkinLerp, BlendsColoursAndSwitchesTheRestHalfway)
{
    // The two skins differ in name, effects, matte form and the colour-blind choice, so each kind
    // of field has something to show. The colour-blind flag on the second is what makes the blend
    // of success a real check, as the two greens would otherwise be equal.
    const KestuSkin a = KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true);
    const KestuSkin b = KestuSkin::fromSpec(KestuSkin::sakura(), true, false);

    // 0.49 and 0.5 lie on either side of the switch. Fields that cannot be mixed, such as the
    // name, the matte flag and the effects, come from the receiver below one half and from the
    // other skin from exactly one half on.
    const KestuSkin before = a.lerp(&b, 0.49);
    EXPECT_EQ(before.name, "Dark");
    EXPECT_TRUE(before.matte);
    EXPECT_EQ(before.fx, a.fx);

    const KestuSkin half = a.lerp(&b, 0.5);
    EXPECT_EQ(half.name, "Sakura");
    EXPECT_FALSE(half.matte);
    EXPECT_EQ(half.fx, b.fx);
    EXPECT_EQ(half.look, b.look);
    // Gradients switch as a whole too, and so does surface. During a blend these jump at the
    // middle while accent, main and the bubbles glide, so a skin taken midway is not made of one
    // consistent set of colours.
    EXPECT_EQ(half.pageGradient, b.pageGradient);
    EXPECT_EQ(half.surface, b.surface) << "surface is not among the blended colours";
    EXPECT_EQ(half.accent, lerpColor(a.accent, b.accent, 0.5));
    EXPECT_EQ(half.main, lerpColor(a.main, b.main, 0.5));
    EXPECT_EQ(half.success, lerpColor(a.success, b.success, 0.5));
    EXPECT_EQ(half.mineBubble, lerpColor(a.mineBubble, b.mineBubble, 0.5));
    EXPECT_DOUBLE_EQ(half.radius, 17);

    EXPECT_EQ(a.lerp(&b, 1).accent, b.accent);
    // A null target is allowed and leaves the receiver's values, whatever the position.
    EXPECT_EQ(a.lerp(nullptr, 0.7).name, "Dark") << "no other skin: the receiver";
    EXPECT_EQ(a.lerp(nullptr, 0.7).accent, a.accent);
}

TEST(KestuSkinBuiltIns, FourteenInOrderDarkFirst)
{
    QStringList names;
    // The order of the list is part of what is checked, so adding or moving a built-in theme means
    // changing the names below. Each one must also come without a picture.
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs()) {
        names.append(spec.name);
        EXPECT_TRUE(spec.builtIn);
        EXPECT_EQ(spec.base, ThemeBase::flat);
        EXPECT_FALSE(spec.backgroundImage);
    }
    EXPECT_EQ(names, (QStringList{"Dark", "Light", "Color", "Sakura", "Midnight", "Aurora", "Arcade", "Ocean", "Ember",
                                  "Night City", "Mint", "Peach", "Lavender", "Sky"}));
    EXPECT_EQ(KestuSkin::color().translucency, 0.18);
    EXPECT_EQ(KestuSkin::color().radius, 18);
    EXPECT_EQ(KestuSkin::color().patternOpacity, 0);
    EXPECT_EQ(KestuSkin::darkSpec().translucency, 0.15);
    EXPECT_EQ(KestuSkin::darkSpec().fx.bubbleEntrance, BubbleEntrance::none);
    EXPECT_EQ(KestuSkin::ember().texture, 0.4);
    EXPECT_TRUE(KestuSkin::aurora().patternInverted);
    EXPECT_EQ(KestuSkin::peach().fx.bubbleFill, BubbleFill::pattern);
    EXPECT_EQ(KestuSkin::lavender().fx.bubbleEntrance, BubbleEntrance::pop);
}

// A picture path only counts when the theme was made on this device.
TEST(KestuSkinBackground, LocalPathsFromOutsideAreIgnored)
{
    const QString local = QStringLiteral("/home/me/sea.jpg");
    // The same path gives three results according to where the spec came from. Set here through
    // copyWith it is used; after a trip through JSON madeHere is false and the path is ignored; a
    // copy of that spec keeps the false, so renaming a received theme does not bring its path back
    // to life.
    ThemeSpec made = KestuSkin::darkSpec().copyWith({.backgroundImage = local});
    EXPECT_EQ(KestuSkin::fromSpec(made).backgroundPath, local);
    // The expectation presumes a system whose absolute paths start with a slash; there a drive
    // letter does not make a path.
    const ThemeSpec windows = KestuSkin::darkSpec().copyWith({.backgroundImage = QStringLiteral("C:\\me\\sea.jpg")});
    EXPECT_FALSE(KestuSkin::fromSpec(windows).backgroundPath) << "another system's path names nothing here";

    const ThemeSpec synced = ThemeSpec::fromJson(made.toJson());
    EXPECT_FALSE(synced.madeHere);
    EXPECT_FALSE(KestuSkin::fromSpec(synced).backgroundPath);
    EXPECT_FALSE(KestuSkin::fromSpec(synced.copyWith({.name = QStringLiteral("Renamed")})).backgroundPath)
        << "copying does not make it trusted";

    const ThemeSpec ref = KestuSkin::darkSpec().copyWith({.backgroundImage = QStringLiteral("att:7:10")});
    EXPECT_FALSE(KestuSkin::fromSpec(ref).backgroundPath) << "not made available yet";
    // Unlike a path, a reference also works in a spec read from JSON, because the file it leads to
    // is recorded on this side and does not come from the theme. The order matters: fromSpec looks
    // the reference up when it runs, so a skin built before the recording has no background and
    // must be built again.
    recordThemeBackground(QStringLiteral("att:7:10"), QStringLiteral("/tmp/att_7.webp"));
    EXPECT_EQ(KestuSkin::fromSpec(ThemeSpec::fromJson(ref.toJson())).backgroundPath, QStringLiteral("/tmp/att_7.webp"));
    // The record belongs to the process and not to a spec, so it is emptied here to keep later
    // tests from finding the path.
    recordThemeBackground(QStringLiteral("att:7:10"), QString());
}

TEST(ThemeBackgrounds, WallpaperReferences)
{
    EXPECT_TRUE(isWallpaperRef(QStringLiteral("att:12:3456")));
    // Each text breaks the form in one place: no second number, a letter among the digits, a
    // leading space, capitals, a trailing space. The match covers the whole string and trims
    // nothing.
    for (const char* text : {"att:12:", "att:x2:3456", " att:12:3456", "ATT:12:3456", "att:12:34 "})
        EXPECT_FALSE(isWallpaperRef(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(isWallpaperRef(std::nullopt));
    EXPECT_FALSE(themeBackgroundPath(QString(), true));
    EXPECT_FALSE(themeBackgroundPath(std::nullopt, true));
}

TEST(MaterialTheme, SchemeOfMatteAndPlainSkins)
{
    // The skin is shared because the theme keeps it: the checks below read it back through the
    // skin member after the local pointer is gone.
    auto theme = [](const ThemeSpec& spec, bool matte) {
        return materialThemeFor(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, matte)),
                                QStringLiteral("en"));
    };
    const MaterialTheme lightMatte = theme(KestuSkin::lightSpec(), true);
    EXPECT_FALSE(lightMatte.scheme.dark);
    EXPECT_EQ(lightMatte.scheme.surface, lightMatte.skin->panel);
    EXPECT_EQ(lightMatte.scheme.onSurface, lightMatte.skin->text);
    EXPECT_EQ(lightMatte.scheme.outline, lightMatte.skin->hairline);
    EXPECT_EQ(hex(lightMatte.scheme.error), "0xFFB00020");
    EXPECT_EQ(lightMatte.scaffoldBackground, lightMatte.skin->main);
    EXPECT_EQ(lightMatte.fontFamily, "Roboto");

    const MaterialTheme lightPlain = theme(KestuSkin::lightSpec(), false);
    // The scheme follows dark or light only for matte skins. This plain light skin gets a dark
    // scheme with a fixed surface of 0xFF121212, and not its own panel colour, while secondary and
    // secondaryContainer still come from the skin.
    EXPECT_TRUE(lightPlain.scheme.dark) << "plain skins always take the dark scheme";
    EXPECT_EQ(hex(lightPlain.scheme.surface), "0xFF121212");
    EXPECT_EQ(hex(lightPlain.scheme.onPrimary), "0xFF000000");
    EXPECT_EQ(lightPlain.scheme.secondary, lightPlain.skin->primaryButton());
    EXPECT_EQ(lightPlain.scheme.secondaryContainer, lightPlain.skin->accentDeep);

    const MaterialTheme darkMatte = theme(KestuSkin::darkSpec(), true);
    EXPECT_TRUE(darkMatte.scheme.dark);
    EXPECT_EQ(hex(darkMatte.scheme.error), "0xFFCF6679");
    EXPECT_EQ(darkMatte.scheme.onPrimary, darkMatte.skin->onPrimary());
    // accentDeep of the dark matte skin is dark: white on it.
    EXPECT_EQ(hex(darkMatte.scheme.onSecondaryContainer), "0xFFFFFFFF");
    // The light matte skin's accentDeep is pale, 0xFFC9D8DF in the table, so black is the readable
    // choice on it.
    EXPECT_EQ(hex(lightMatte.scheme.onSecondaryContainer), "0xFF000000");
}

class SkinNotifierTest : public ::testing::Test {
protected:
    // Builds the matte form, like the skin the notifier starts with, so a transition in these
    // tests goes from matte to matte. The result is shared and const, the form setValue takes.
    static std::shared_ptr<const KestuSkin> skin(const ThemeSpec& spec)
    {
        return std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true));
    }
};

TEST_F(SkinNotifierTest, StartsWithTheMatteDarkSkin)
{
    SkinNotifier notifier;
    EXPECT_EQ(notifier.value().name, "Dark");
    EXPECT_TRUE(notifier.value().matte);
    // Compares addresses, not values: with no blend running, current() hands out the very object
    // that value() does.
    EXPECT_EQ(&notifier.current(), &notifier.value());
}

TEST_F(SkinNotifierTest, ChangeNotifiesListenersAndBlendsOnScreen)
{
    SkinNotifier notifier;
    notifier.setTransitionDuration(60'000);  // stays mid-way while the test looks
    // Two signals for two questions: changed says that another skin was chosen, currentChanged
    // that the skin on screen is a different one. A transition gives one of the first and may give
    // many of the second.
    QSignalSpy changed(&notifier, &SkinNotifier::changed);
    QSignalSpy current(&notifier, &SkinNotifier::currentChanged);
    // A copy, not a reference, so the old accent is still there to compare with once the notifier
    // has moved on.
    const KestuSkin before = notifier.current();

    auto light = skin(KestuSkin::lightSpec());
    notifier.setValue(light);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(notifier.value().name, "Light");
    EXPECT_TRUE(notifier.transitionRunning());
    // value() is already the target while current() is still the start. Code that paints must use
    // current(); code that asks which theme was chosen must use value().
    EXPECT_EQ(notifier.current().name, "Dark") << "the screen still shows the start of the blend";

    notifier.setValue(light);
    EXPECT_EQ(changed.count(), 1) << "the same skin again changes nothing";

    // Taking the duration to 0 in the middle of a blend ends it at once on the target and reports
    // the change, so no timer has to run out for the checks that follow.
    notifier.setTransitionDuration(0);
    EXPECT_GE(current.count(), 1);
    EXPECT_FALSE(notifier.transitionRunning());
    EXPECT_EQ(&notifier.current(), &notifier.value());
    EXPECT_EQ(notifier.current().accent, light->accent);
    EXPECT_NE(notifier.current().accent, before.accent);
}

TEST_F(SkinNotifierTest, WithoutTransitionTheNewSkinShowsAtOnce)
{
    SkinNotifier notifier;
    notifier.setTransitionDuration(0);
    QSignalSpy current(&notifier, &SkinNotifier::currentChanged);
    notifier.setValue(skin(KestuSkin::ocean()));
    // Exactly one signal: without a transition there are no steps in between, and the new skin is
    // in place when setValue returns.
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(notifier.current().name, "Ocean");
}

TEST_F(SkinNotifierTest, TransitionStepsThroughBlendedSkins)
{
    SkinNotifier notifier;
    notifier.setTransitionDuration(30);
    std::vector<QRgb> seen;
    // Reads current() inside the signal, which checks that the blended skin is already in place
    // when listeners are told about it. A listener that repaints at once relies on this.
    QObject::connect(&notifier, &SkinNotifier::currentChanged,
                     [&] { seen.push_back(notifier.current().accent.rgba()); });
    auto target = skin(KestuSkin::ember());
    notifier.setValue(target);
    // qWaitFor runs the event loop, without which the 30 ms transition would not advance; 2000 ms
    // is only the limit for a slow machine. The wait is asserted because the last colour seen is
    // final only after the transition has stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.transitionRunning(); }, 2000));
    ASSERT_FALSE(seen.empty());
    // How many steps come depends on the speed of the machine, so just the last is fixed: it must
    // be the target's exact accent and not a blend close to it.
    EXPECT_EQ(seen.back(), target->accent.rgba());
    EXPECT_EQ(&notifier.current(), &notifier.value());
}

TEST(SkinScope, NearestScopedSkinWins)
{
    QWidget page;
    // leaf lies in inner and inner in page, so a lookup from leaf climbs through both. With no
    // scope set, or with no widget at all, it ends at the global notifier's current skin.
    auto* inner = new QWidget(&page);
    auto* leaf = new QWidget(inner);
    EXPECT_EQ(&skinOf(leaf), &skinNotifier().current());
    EXPECT_EQ(&skinOf(nullptr), &skinNotifier().current());

    auto pageSkin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::peach()));
    setSkinScope(&page, pageSkin);
    EXPECT_EQ(&skinOf(leaf), pageSkin.get());
    auto innerSkin = std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::mint()));
    setSkinScope(inner, innerSkin);
    EXPECT_EQ(skinOf(leaf).name, "Mint");
    EXPECT_EQ(skinOf(&page).name, "Peach");
    // A null skin removes the scope, so the lookup passes inner by and reaches the page's skin
    // again. It does not stop there with no skin.
    setSkinScope(inner, nullptr);
    EXPECT_EQ(skinOf(leaf).name, "Peach");
    // Takes leaf with it and detaches itself from page, so page, which lives on the stack, does
    // not delete either of them a second time.
    delete inner;
}

// The largest difference of one channel between two pictures of one size.
int blurTestDifference(const QImage& a, const QImage& b)
{
    // Both pictures are brought to one format first, so that a difference in storage does not
    // count as a difference in colour.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 256 is more than two 8-bit channels can differ by, so pictures of unequal size exceed every
    // limit a caller may set, and pixels outside the smaller one are never read.
    if (x.size() != y.size())
        return 256;
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

// The blur treats both axes alike, whatever the edges: blurring a picture
// and turning it gives what turning it and blurring gives (but for the
// rounding of the passes, which take the axes in turn). A lone bright point
// spreads evenly to all four sides, and a plain picture stays plain with
// mirrored edges but fades into transparent ones.
// The filled ring covers what a 1 px stroke of the same rounded rectangle
// covers: at whole and half pixels, square and rounded corners.
TEST(SkinPaintHairline, TheRingIsWhatAOnePixelStrokeCovers)
{
    struct Case {
        QRectF line;
        double radius;
    };
    for (const Case& c : {Case{{10.5, 10.5, 200, 80}, 12}, Case{{10, 10, 200, 80}, 12}, Case{{10.5, 9.5, 120, 120}, 24},
                          Case{{10.5, 10.5, 90, 40}, 0}, Case{{10.5, 10.5, 90, 40}, 5}}) {
        // Draws one outline in either way on the same empty canvas. White on transparent makes the
        // alpha of a pixel its degree of cover, so the two ways can be compared by alpha alone.
        // The ring is filled without a pen, since a pen would add its own width to it.
        const auto drawn = [&](bool ring) {
            QImage image(240, 160, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            if (ring) {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawPath(hairlineRing(c.line, c.radius));
            } else {
                p.setPen(QPen(Qt::white, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(c.line, c.radius, c.radius);
            }
            return image;
        };
        const QImage ring = drawn(true);
        const QImage stroke = drawn(false);
        // Two measures, as either alone can miss a fault: the largest difference at one pixel
        // finds a misplaced edge, and the summed cover finds a ring that is a little too thick or
        // thin all the way round.
        int worst = 0;
        double ringInk = 0;
        double strokeInk = 0;
        for (int y = 0; y < ring.height(); ++y)
            for (int x = 0; x < ring.width(); ++x) {
                worst = std::max(worst, std::abs(qAlpha(ring.pixel(x, y)) - qAlpha(stroke.pixel(x, y))));
                ringInk += qAlpha(ring.pixel(x, y));
                strokeInk += qAlpha(stroke.pixel(x, y));
            }
        // The stroker draws thin curves by its own approximation: along a corner
        // the cover is shared out a little differently (up to a third of a pixel),
        // the ink within a few per cent and the straight runs the same pixels.
        EXPECT_LE(worst, 96) << c.line.x() << " radius " << c.radius;
        // The ratio of the sums does not depend on the size of the shape, so one tolerance of 8
        // per cent serves the small and the large cases.
        EXPECT_NEAR(ringInk / strokeInk, 1.0, 0.08) << c.line.x() << " radius " << c.radius;
        // The middle of each side lies on a straight run, where the cover must match exactly. With
        // the line at 10.5 the stroke runs from 10 to 11 and fills pixel 10; at 10 it runs from
        // 9.5 to 10.5 and half covers it. Cutting to int finds pixel 10 in both cases.
        const QPointF middle = c.line.center();
        for (const QPoint at : {QPoint(int(middle.x()), int(c.line.top())), QPoint(int(middle.x()), int(c.line.bottom())),
                                QPoint(int(c.line.left()), int(middle.y())), QPoint(int(c.line.right()), int(middle.y()))})
            EXPECT_EQ(qAlpha(ring.pixel(at)), qAlpha(stroke.pixel(at))) << c.line.x() << " radius " << c.radius;
    }
}

TEST(SkinPaintBlur, BothAxesAreBlurredAlike)
{
    // Width and height differ and the colours change unevenly along x and y, so a blur that mixed
    // up the axes or their lengths could not pass by symmetry.
    QImage picture(97, 61, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba((x * 7 + y * 3) % 256, (x * y) % 256, (x + 2 * y) % 256, 255));
    const QTransform turn = QTransform().rotate(90);
    for (const BlurEdges edges : {BlurEdges::mirrored, BlurEdges::transparent}) {
        QImage blurredThenTurned = picture;
        blurImage(blurredThenTurned, 6, edges);
        blurredThenTurned = blurredThenTurned.transformed(turn);
        // transformed() may return another format, so the turned picture is brought back to the
        // one it started in before it is blurred; both orders then work on the same kind of
        // pixels.
        QImage turnedThenBlurred = picture.transformed(turn).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        blurImage(turnedThenBlurred, 6, edges);
        EXPECT_LE(blurTestDifference(blurredThenTurned, turnedThenBlurred), 2);
        // The check above would also pass if blurImage did nothing. This one compares with the
        // picture that was turned but not blurred and demands a clear difference.
        EXPECT_GT(blurTestDifference(blurredThenTurned, picture.transformed(turn)), 20) << "it blurred";
    }

    // An odd size puts pixel 20 exactly in the middle, with 20 pixels on each side. The spread is
    // checked up to 8 away, well clear of the edges, so how they are treated plays no part here.
    QImage point(41, 41, QImage::Format_ARGB32_Premultiplied);
    point.fill(Qt::transparent);
    point.setPixel(20, 20, qRgba(255, 255, 255, 255));
    blurImage(point, 3);
    EXPECT_LT(qAlpha(point.pixel(20, 20)), 255);
    for (int d = 1; d <= 8; ++d) {
        // Left and right must match exactly, as must up and down, since a shift by one pixel
        // within a pass would show here. Between the two axes a difference of 2 is allowed,
        // because the second pass works on values the first has already rounded.
        EXPECT_EQ(point.pixel(20 + d, 20), point.pixel(20 - d, 20)) << d;
        EXPECT_EQ(point.pixel(20, 20 + d), point.pixel(20, 20 - d)) << d;
        EXPECT_LE(std::abs(qAlpha(point.pixel(20 + d, 20)) - qAlpha(point.pixel(20, 20 + d))), 2) << d;
    }
    EXPECT_GT(qAlpha(point.pixel(23, 20)), 0);
    EXPECT_GT(qAlpha(point.pixel(20, 23)), 0);

    QImage plain(80, 60, QImage::Format_ARGB32_Premultiplied);
    plain.fill(qRgba(40, 80, 120, 255));
    QImage mirroredEdges = plain;
    blurImage(mirroredEdges, 5, BlurEdges::mirrored);
    // Mirrored edges bring in only more of the same colour, so averaging must give back each pixel
    // exactly; a loss by rounding would show as a slightly darker picture.
    EXPECT_EQ(mirroredEdges, plain);
    QImage transparentEdges = plain;
    blurImage(transparentEdges, 5, BlurEdges::transparent);
    // The centre is 30 pixels from the nearest edge, out of reach of a blur of 5, and keeps its
    // colour. The corner takes in the transparent surroundings from two sides, so its alpha must
    // drop.
    EXPECT_EQ(transparentEdges.pixel(40, 30), plain.pixel(40, 30));
    EXPECT_LT(qAlpha(transparentEdges.pixel(0, 0)), 255);
}

}  // namespace
}  // namespace kestu
