/*
 * Checks how a ThemeSpec is read from JSON, written back and copied with changes, and how its
 * enums map to names. Reading treats keys in two ways: some fall back or clamp on odd values,
 * others throw ThemeTypeError on a wrong type. Writing leaves out optional parts that are unset
 * and effects at their defaults, and keeps a fixed key order, so the writing tests compare key
 * lists or whole objects.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"

namespace kestu {
namespace {

using Json = nlohmann::ordered_json;

// The text must be valid JSON, as parsing comes first; what fromJson throws passes through to the
// caller.
ThemeSpec read(const char* text) { return ThemeSpec::fromJson(Json::parse(text)); }

TEST(ThemeSpecJson, EmptyObjectReadsAsTheDefaults)
{
    const ThemeSpec spec = read("{}");
    EXPECT_EQ(spec.name, "Custom");
    EXPECT_EQ(spec.base, ThemeBase::flat);
    EXPECT_EQ(spec.main, 0xFF1C2B3Cu);
    EXPECT_EQ(spec.accent, 0xFF4A90D9u);
    EXPECT_EQ(spec.translucency, 0);
    EXPECT_EQ(spec.radius, 16);
    EXPECT_EQ(spec.pattern, ThemePattern::none);
    EXPECT_FALSE(spec.backgroundImage);
    EXPECT_FALSE(spec.textColor);
    EXPECT_FALSE(spec.subtextColor);
    EXPECT_FALSE(spec.backdrop);
    EXPECT_EQ(spec.patternOpacity, 0.5);
    EXPECT_EQ(spec.patternScale, 1.0);
    EXPECT_EQ(spec.wallpaperDim, 0.45);
    EXPECT_EQ(spec.wallpaperBlur, 0);
    EXPECT_EQ(spec.fx.bubbleFrame, BubbleFrame::hairline);
    EXPECT_EQ(spec.fx.headerStyle, HeaderStyle::wash);
    EXPECT_EQ(spec.fx.bubbleFill, BubbleFill::solid);
    EXPECT_FALSE(spec.builtIn);
}

// One input and the condition the resulting spec must meet; a predicate instead of an expected
// spec lets a case look at just the fields its keys touch.
struct LenientCase {
    const char* json;
    std::function<bool(const ThemeSpec&)> holds;
    const char* what;
};

TEST(ThemeSpecJson, LenientKeysFallBackOrClamp)
{
    // Colours are taken as whole numbers and cut to 32 bits: 4282023128.9 loses its fraction and
    // is 0xFF3A7CD8, and 8589934593 is 2^33 + 1, so 1 remains. A null key reads like a missing
    // one, while an empty name is a value and stays.
    const QList<LenientCase> cases = {
        {R"({"base":"Glossy"})", [](const ThemeSpec& s) { return s.base == ThemeBase::flat; },
         "enum names are case-sensitive"},
        {R"({"base":"glossy"})", [](const ThemeSpec& s) { return s.base == ThemeBase::glossy; }, "exact enum name"},
        {R"({"fxs":3})", [](const ThemeSpec& s) { return s.fx.bubbleShape == BubbleShape::classic; },
         "a number is no enum name"},
        {R"({"fxa":"snow","fxh":"aurora"})",
         [](const ThemeSpec& s) { return s.fx.ambient == AmbientEffect::snow && s.fx.headerStyle == HeaderStyle::aurora; },
         "effect names"},
        {R"({"bgc":[1]})", [](const ThemeSpec& s) { return !s.backdrop; }, "one backdrop colour"},
        {R"({"bgc":[1,2,3,4,5]})", [](const ThemeSpec& s) { return !s.backdrop; }, "five colours"},
        {R"({"bgc":[1,"2",3]})", [](const ThemeSpec& s) { return !s.backdrop; }, "a string among"},
        {R"({"bgc":"x"})", [](const ThemeSpec& s) { return !s.backdrop; }, "not a list"},
        {R"({"bgc":[4278190335,-1]})",
         [](const ThemeSpec& s) {
             // 4278190335 is 0xFF000000 + 255, an opaque blue, and -1 wraps to opaque white. A
             // list that is too short, too long or holds a string is dropped whole, not in part.
             return s.backdrop && *s.backdrop == QList<Argb>{0xFF0000FFu, 0xFFFFFFFFu};
         },
         "two colours"},
        {R"({"pi":"true","ba":1,"halo":true})",
         [](const ThemeSpec& s) { return !s.patternInverted && !s.bubbleAccent && s.fx.textHalo; },
         "only the literal true"},
        {R"({"radius":40})", [](const ThemeSpec& s) { return s.radius == 40; }, "radius is not clamped"},
        {R"({"translucency":3,"texture":-1})",
         [](const ThemeSpec& s) { return s.translucency == 3 && s.texture == -1; },
         "translucency and texture are not clamped"},
        {R"({"ps":3,"wd":1,"po":-2,"wb":9})",
         [](const ThemeSpec& s) {
             // Each value moves to the nearer end of its range: 3 becomes 1.6, 1 becomes 0.8, -2
             // becomes 0 and 9 becomes 1.
             return s.patternScale == 1.6 && s.wallpaperDim == 0.8 && s.patternOpacity == 0 && s.wallpaperBlur == 1;
         },
         "ranges are clamped"},
        {R"({"ps":0.1})", [](const ThemeSpec& s) { return s.patternScale == 0.6; }, "scale floor"},
        {R"({"main":-1})", [](const ThemeSpec& s) { return s.main == 0xFFFFFFFFu; }, "negative colour wraps"},
        {R"({"accent":4282023128.9})", [](const ThemeSpec& s) { return s.accent == 0xFF3A7CD8u; },
         "fractional colour by its integer part"},
        {R"({"main":8589934593})", [](const ThemeSpec& s) { return s.main == 1u; }, "low 32 bits"},
        {R"({"name":"","fg":null,"bg":null})",
         [](const ThemeSpec& s) { return s.name.isEmpty() && !s.textColor && !s.backgroundImage; },
         "empty name kept, null means absent"},
        {R"({"name":null})", [](const ThemeSpec& s) { return s.name == "Custom"; }, "null name"},
    };
    for (const LenientCase& c : cases)
        EXPECT_TRUE(c.holds(read(c.json))) << c.what << ": " << c.json;
}

TEST(ThemeSpecJson, WrongTypeOfStrictKeyFailsTheReading)
{
    // Each text but the last gives one strict key a value of the wrong JSON type; the last is an
    // array where the object itself should be.
    for (const char* json : {R"({"radius":"16"})", R"({"name":5})", R"({"bg":[]})", R"({"main":true})",
                             R"({"fg2":"red"})", R"({"wd":{}})", "[]"})
        EXPECT_THROW(read(json), ThemeTypeError) << json;
}

TEST(ThemeSpecJson, DefaultEffectsAreLeftOut)
{
    ThemeSpec spec;
    const Json json = spec.toJson();
    // An ordered_json yields its keys in insertion order, so the list checks the order of writing
    // as well as which keys exist.
    QStringList keys;
    for (const auto& [key, value] : json.items())
        keys.append(QString::fromStdString(key));
    EXPECT_EQ(keys, (QStringList{"name", "base", "main", "accent", "translucency", "radius", "pattern", "texture", "po",
                                 "ps", "wd", "wb"}));
}

TEST(ThemeSpecJson, GalleryThemeWritesItsEntrance)
{
    const Json json = KestuSkin::mint().toJson();
    EXPECT_EQ(json.at("fxe"), "rise");
    EXPECT_FALSE(json.contains("fxa"));
}

TEST(ThemeSpecJson, WritesKeysInOrderWithOptionalOnes)
{
    // Sets optional fields on a theme that has effects of its own, so optional and effect keys
    // mix. No fg2 appears, as only the main text colour is set.
    ThemeSpec spec = KestuSkin::arcade().copyWith({.backgroundImage = QStringLiteral("att:5:99"),
                                                   .textColor = 0xFF010203u,
                                                   .bubbleAccent = true,
                                                   .textHalo = true});
    const Json json = spec.toJson();
    QStringList keys;
    for (const auto& [key, value] : json.items())
        keys.append(QString::fromStdString(key));
    EXPECT_EQ(keys, (QStringList{"name", "base", "main", "accent", "translucency", "radius", "pattern", "texture",
                                 "bg",   "fg",   "bgc",  "po",     "ps",           "pi",     "wd",      "wb",
                                 "ba",   "fxs",  "fxf",  "fxe",    "fxb",          "halo",   "fxh",     "fxl"}));
    EXPECT_EQ(json.at("fxb"), "neon");
}

TEST(ThemeSpecJson, RoundTripKeepsEveryStoredField)
{
    for (const ThemeSpec& original : KestuSkin::builtInSpecs()) {
        ThemeSpec spec = original.copyWith({.backgroundImage = QStringLiteral("att:12:3456"),
                                            .textColor = 0x80FFFFFFu,
                                            .subtextColor = 0xFF00FF00u,
                                            .wallpaperBlur = 0.3,
                                            .bubbleAccent = true});
        // Goes through dumped text, so the values pass the serializer and the parser too. builtIn
        // is not carried along: a built-in theme reads back as an ordinary one.
        const ThemeSpec back = ThemeSpec::fromJson(Json::parse(spec.toJson().dump()));
        EXPECT_EQ(back.toJson(), spec.toJson()) << spec.name.toStdString();
        EXPECT_FALSE(back.builtIn);
    }
}

TEST(ThemeSpecCopy, ClearFlagsWinOverGivenValues)
{
    const ThemeSpec spec = KestuSkin::sky();
    // clearTextColors drops both text colours although one was given. Fields not named in the
    // call, such as the name and the effects, carry over, but the copy is no longer built-in.
    ThemeSpec copy = spec.copyWith({.backgroundImage = QStringLiteral("att:1:2"),
                                    .textColor = 0xFF112233u,
                                    .backdrop = QList<Argb>{1, 2},
                                    .clearBackdrop = true,
                                    .clearBackgroundImage = true,
                                    .clearTextColors = true});
    EXPECT_FALSE(copy.textColor);
    EXPECT_FALSE(copy.subtextColor);
    EXPECT_FALSE(copy.backgroundImage);
    EXPECT_FALSE(copy.backdrop);
    EXPECT_FALSE(copy.builtIn);
    EXPECT_EQ(copy.name, "Sky");
    EXPECT_EQ(copy.fx.bubbleDecor, BubbleDecor::frost);

    // fromJson would limit this scale to 1.6; copyWith stores 5.0 unchanged, so a copy can hold
    // values that a reading never yields.
    ThemeSpec renamed = spec.copyWith({.name = QStringLiteral("Mine"), .patternScale = 5.0});
    EXPECT_EQ(renamed.name, "Mine");
    EXPECT_EQ(renamed.patternScale, 5.0) << "copies are not clamped";
    EXPECT_EQ(renamed.backdrop, spec.backdrop);
}

TEST(ThemeSpecEnums, NamesAndTextForms)
{
    EXPECT_EQ(enumText(ThemeBase::glossy), "ThemeBase.glossy");
    EXPECT_EQ(enumName(ThemePattern::city), "city");
    EXPECT_EQ(enumByName<ButtonFrame>("ring"), ButtonFrame::ring);
    // An unknown name, here because of its capital, gives an empty optional and no default;
    // falling back is left to the caller.
    EXPECT_FALSE(enumByName<ButtonFrame>("Ring"));
}

}  // namespace
}  // namespace kestu
