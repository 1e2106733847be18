/*
 * Converts a ThemeSpec to and from JSON, builds changed copies of it and maps theme names to
 * localised text. One table of names per enum drives both directions: toJson writes a value's
 * name, fromJson finds the value again by that name. Reading is strict for text, number and colour
 * keys, where a wrong kind throws, and lenient for enums, flags and the backdrop, where it means
 * the default. fromJson therefore runs its strict checks before it reads a field. The explicit
 * instantiations make the enum templates declared in the header available to other sources.
 */
#include "app/theme/theme_definition.h"

#include <cmath>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

namespace kestu {

namespace {

// Left undefined on purpose of the lookup: an enum without a table below fails to compile instead
// of getting wrong names.
template <class E>
struct EnumInfo;

// The names are variadic because the list contains commas. #Type also keeps the enum's own
// spelling, which enumText puts before the dot.
#define KESTU_ENUM_INFO(Type, ...)                                                                                     \
    template <>                                                                                                        \
    struct EnumInfo<Type> {                                                                                            \
        static constexpr std::string_view type = #Type;                                                                \
        static constexpr std::string_view names[] = {__VA_ARGS__};                                                     \
    };

// A name's position is its enumerator's numeric value, so each list must follow the declaration
// order in the header: BubbleFrame starts with "hairline", not "none". These strings are also the
// stored form, so renaming one makes themes saved with the old name fall back to the default.
KESTU_ENUM_INFO(ThemeBase, "glossy", "flat")
KESTU_ENUM_INFO(ThemePattern, "none", "linen", "blobs", "dots", "grid", "diagonal", "chat", "space", "nature", "music",
                "games", "food", "pets", "travel", "love", "tech", "sea", "city")
KESTU_ENUM_INFO(AmbientEffect, "none", "starfall", "snow", "sakura", "fireflies", "bubbles", "rain", "embers")
KESTU_ENUM_INFO(BubbleShape, "classic", "round", "sharp", "leaf", "pill")
KESTU_ENUM_INFO(BubbleFrame, "hairline", "none", "glow", "neon")
KESTU_ENUM_INFO(BubbleDecor, "none", "sakura", "sparkles", "hearts", "frost", "vine")
KESTU_ENUM_INFO(BubbleEntrance, "none", "rise", "pop", "slide", "bloom")
KESTU_ENUM_INFO(HeaderStyle, "wash", "tinted", "aurora")
KESTU_ENUM_INFO(BubbleFill, "solid", "gradient", "pattern")
KESTU_ENUM_INFO(ButtonFrame, "none", "ring", "glow", "neon")

#undef KESTU_ENUM_INFO

template <class E>
std::string_view nameOf(E value)
{
    // The index is not checked: `value` must be a declared enumerator with an entry in its table.
    return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}

using Json = nlohmann::ordered_json;

// The low 32 bits of the number's integer part: -1 gives 0xFFFFFFFF.
Argb colourOf(const Json& value)
{
    // Tested first because is_number_integer() is also true for unsigned numbers. Colours written
    // by toJson take this branch, for example 0xFF4A90D9 stored as 4283076825.
    if (value.is_number_unsigned())
        return static_cast<Argb>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return static_cast<Argb>(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    // A colour stored as a floating-point number gets the same wrap-around by arithmetic, since
    // casting a negative or too large double straight to 32 bits is undefined. -1.0 leaves -1
    // after fmod, then 4294967295 after the addition, which is 0xFFFFFFFF.
    double whole = std::trunc(value.get<double>());
    double low = std::fmod(whole, 4294967296.0);
    if (low < 0)
        low += 4294967296.0;
    return static_cast<Argb>(low);
}

// Treats an explicit null like an absent key, so every reader below has a single "not given" case.
// The pointer refers into `json` and is valid only as long as that object is alive and unmodified.
const Json* member(const Json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Strict keys: absent, null or of the one expected kind.
void requireKind(const Json& json, const char* key, bool number)
{
    const Json* value = member(json, key);
    if (!value)
        return;
    if (number ? value->is_number() : value->is_string())
        return;
    throw ThemeTypeError(std::string("theme: \"") + key + "\" must be " + (number ? "a number" : "a string"));
}

// A value of another kind and an unknown name both give the fallback, so a theme naming a pattern
// this program lacks still loads, with that one choice at its default.
template <class E>
E enumOf(const Json& json, const char* key, E fallback)
{
    const Json* value = member(json, key);
    if (!value || !value->is_string())
        return fallback;
    return enumByName<E>(value->get_ref<const std::string&>()).value_or(fallback);
}

// Expects requireKind to have passed for `key`: on a string, get<double>() would throw the JSON
// library's own error instead of ThemeTypeError.
double numberOf(const Json& json, const char* key, double fallback)
{
    const Json* value = member(json, key);
    return value ? value->get<double>() : fallback;
}

// Only the JSON value true counts; 1 and "true" read as false, without an error.
bool literalTrue(const Json& json, const char* key)
{
    const Json* value = member(json, key);
    return value && value->is_boolean() && value->get<bool>();
}

// All or nothing: a list of one or five colours, or a single entry that is not a number, drops the
// whole backdrop rather than keeping part of it.
std::optional<QList<Argb>> backdropOf(const Json& json)
{
    const Json* value = member(json, "bgc");
    if (!value || !value->is_array() || value->size() < 2 || value->size() > 4)
        return std::nullopt;
    QList<Argb> colours;
    for (const Json& entry : *value) {
        if (!entry.is_number())
            return std::nullopt;
        colours.append(colourOf(entry));
    }
    return colours;
}

std::string utf8(const QString& text) { return text.toStdString(); }

// For plain fields only. Where the spec's field is itself an optional, T would be deduced in two
// different ways, so copyWith chooses between the two optionals directly.
template <class T>
T pickGiven(const std::optional<T>& given, const T& current)
{
    return given ? *given : current;
}

}  // namespace

template <class E>
QString enumName(E value)
{
    std::string_view name = nameOf(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The type name comes from the table's macro argument, so BubbleFill::solid gives
// "BubbleFill.solid".
template <class E>
QString enumText(E value)
{
    std::string_view type = EnumInfo<E>::type;
    return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())) + u'.' + enumName(value);
}

// Compares exactly, case included: for AmbientEffect "snow" is found at index 2 and becomes
// AmbientEffect::snow, while "Snow" gives none.
template <class E>
std::optional<E> enumByName(std::string_view name)
{
    const auto& names = EnumInfo<E>::names;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// The header only declares these templates, so other sources can link only against the
// instantiations made here. A new enum needs a line in this list as well as a table above.
#define KESTU_ENUM_FUNCTIONS(Type)                                                                                     \
    template QString enumName<Type>(Type);                                                                             \
    template QString enumText<Type>(Type);                                                                             \
    template std::optional<Type> enumByName<Type>(std::string_view);

KESTU_ENUM_FUNCTIONS(ThemeBase)
KESTU_ENUM_FUNCTIONS(ThemePattern)
KESTU_ENUM_FUNCTIONS(AmbientEffect)
KESTU_ENUM_FUNCTIONS(BubbleShape)
KESTU_ENUM_FUNCTIONS(BubbleFrame)
KESTU_ENUM_FUNCTIONS(BubbleDecor)
KESTU_ENUM_FUNCTIONS(BubbleEntrance)
KESTU_ENUM_FUNCTIONS(HeaderStyle)
KESTU_ENUM_FUNCTIONS(BubbleFill)
KESTU_ENUM_FUNCTIONS(ButtonFrame)

#undef KESTU_ENUM_FUNCTIONS

Json ThemeSpec::toJson() const
{
    // The object is ordered, so keys come out in the order they are assigned here. builtIn and
    // madeHere are left out; fromJson sets both itself.
    Json json = Json::object();
    json["name"] = utf8(name);
    json["base"] = nameOf(base);
    json["main"] = main;
    json["accent"] = accent;
    json["translucency"] = translucency;
    json["radius"] = radius;
    json["pattern"] = nameOf(pattern);
    json["texture"] = texture;
    // Unset optionals write no key at all, and absence is what reads back as unset.
    if (backgroundImage)
        json["bg"] = utf8(*backgroundImage);
    if (textColor)
        json["fg"] = *textColor;
    if (subtextColor)
        json["fg2"] = *subtextColor;
    if (backdrop) {
        Json colours = Json::array();
        for (Argb colour : *backdrop)
            colours.push_back(colour);
        json["bgc"] = std::move(colours);
    }
    json["po"] = patternOpacity;
    json["ps"] = patternScale;
    if (patternInverted)
        json["pi"] = true;
    json["wd"] = wallpaperDim;
    json["wb"] = wallpaperBlur;
    if (bubbleAccent)
        json["ba"] = true;
    // Effects are written only when they differ from the default. Each default tested here must
    // equal the fallback fromJson uses for the same key, or a value left out would come back as a
    // different one. Note that the frame's default is hairline, so "none" is written.
    if (fx.ambient != AmbientEffect::none)
        json["fxa"] = nameOf(fx.ambient);
    if (fx.bubbleShape != BubbleShape::classic)
        json["fxs"] = nameOf(fx.bubbleShape);
    if (fx.bubbleFrame != BubbleFrame::hairline)
        json["fxf"] = nameOf(fx.bubbleFrame);
    if (fx.bubbleDecor != BubbleDecor::none)
        json["fxd"] = nameOf(fx.bubbleDecor);
    if (fx.bubbleEntrance != BubbleEntrance::none)
        json["fxe"] = nameOf(fx.bubbleEntrance);
    if (fx.buttonFrame != ButtonFrame::none)
        json["fxb"] = nameOf(fx.buttonFrame);
    if (fx.textHalo)
        json["halo"] = true;
    if (fx.headerStyle != HeaderStyle::wash)
        json["fxh"] = nameOf(fx.headerStyle);
    if (fx.bubbleFill != BubbleFill::solid)
        json["fxl"] = nameOf(fx.bubbleFill);
    return json;
}

ThemeSpec ThemeSpec::fromJson(const Json& json)
{
    if (!json.is_object())
        throw ThemeTypeError("theme: not an object");
    // Both loops run before any field is read, so the plain get calls below can rely on the kinds.
    // Null passes and counts as absent.
    for (const char* key : {"name", "bg"})
        requireKind(json, key, false);
    for (const char* key : {"main", "accent", "translucency", "radius", "texture", "fg", "fg2", "po", "ps", "wd", "wb"})
        requireKind(json, key, true);

    // Starts from the struct's defaults, so a missing "name", "main" or "accent" keeps "Custom"
    // and the default colours.
    ThemeSpec spec;
    if (const Json* name = member(json, "name"))
        spec.name = QString::fromStdString(name->get<std::string>());
    spec.base = enumOf(json, "base", ThemeBase::flat);
    if (const Json* main = member(json, "main"))
        spec.main = colourOf(*main);
    if (const Json* accent = member(json, "accent"))
        spec.accent = colourOf(*accent);
    spec.translucency = numberOf(json, "translucency", 0);
    spec.radius = numberOf(json, "radius", 16);
    spec.pattern = enumOf(json, "pattern", ThemePattern::none);
    spec.texture = numberOf(json, "texture", 0);
    if (const Json* bg = member(json, "bg"))
        spec.backgroundImage = QString::fromStdString(bg->get<std::string>());
    if (const Json* fg = member(json, "fg"))
        spec.textColor = colourOf(*fg);
    if (const Json* fg2 = member(json, "fg2"))
        spec.subtextColor = colourOf(*fg2);
    spec.backdrop = backdropOf(json);
    // Out-of-range numbers are pulled to the nearest limit rather than rejected: a "ps" of 3
    // becomes 1.6 and a "wd" of -1 becomes 0.
    spec.patternOpacity = std::clamp(numberOf(json, "po", 0.5), 0.0, 1.0);
    spec.patternScale = std::clamp(numberOf(json, "ps", 1.0), 0.6, 1.6);
    spec.patternInverted = literalTrue(json, "pi");
    spec.wallpaperDim = std::clamp(numberOf(json, "wd", 0.45), 0.0, 0.8);
    spec.wallpaperBlur = std::clamp(numberOf(json, "wb", 0), 0.0, 1.0);
    spec.bubbleAccent = literalTrue(json, "ba");
    spec.fx.ambient = enumOf(json, "fxa", AmbientEffect::none);
    spec.fx.bubbleShape = enumOf(json, "fxs", BubbleShape::classic);
    spec.fx.bubbleFrame = enumOf(json, "fxf", BubbleFrame::hairline);
    spec.fx.bubbleDecor = enumOf(json, "fxd", BubbleDecor::none);
    spec.fx.bubbleEntrance = enumOf(json, "fxe", BubbleEntrance::none);
    spec.fx.buttonFrame = enumOf(json, "fxb", ButtonFrame::none);
    spec.fx.textHalo = literalTrue(json, "halo");
    spec.fx.headerStyle = enumOf(json, "fxh", HeaderStyle::wash);
    spec.fx.bubbleFill = enumOf(json, "fxl", BubbleFill::solid);
    spec.builtIn = false;
    // Has to be set explicitly, because the member defaults to true and a spec read from JSON must
    // not count as made on this device.
    spec.madeHere = false;
    return spec;
}

ThemeSpec ThemeSpec::copyWith(const ThemeSpecChanges& c) const
{
    // Begins with defaults rather than a copy of *this, so every field needs its own line here;
    // one left out would silently return to its default in each copy.
    ThemeSpec copy;
    copy.name = pickGiven(c.name, name);
    copy.base = pickGiven(c.base, base);
    copy.main = pickGiven(c.main, main);
    copy.accent = pickGiven(c.accent, accent);
    copy.translucency = pickGiven(c.translucency, translucency);
    copy.radius = pickGiven(c.radius, radius);
    copy.pattern = pickGiven(c.pattern, pattern);
    copy.texture = pickGiven(c.texture, texture);
    // An unset optional in the changes means "keep", so these four fields cannot be emptied by
    // passing a value; that is what the clear flags are for.
    copy.backgroundImage = c.backgroundImage ? c.backgroundImage : backgroundImage;
    copy.textColor = c.textColor ? c.textColor : textColor;
    copy.subtextColor = c.subtextColor ? c.subtextColor : subtextColor;
    copy.backdrop = c.backdrop ? c.backdrop : backdrop;
    copy.patternOpacity = pickGiven(c.patternOpacity, patternOpacity);
    copy.patternScale = pickGiven(c.patternScale, patternScale);
    copy.patternInverted = pickGiven(c.patternInverted, patternInverted);
    copy.wallpaperDim = pickGiven(c.wallpaperDim, wallpaperDim);
    copy.wallpaperBlur = pickGiven(c.wallpaperBlur, wallpaperBlur);
    copy.bubbleAccent = pickGiven(c.bubbleAccent, bubbleAccent);
    copy.fx.ambient = pickGiven(c.ambient, fx.ambient);
    copy.fx.bubbleShape = pickGiven(c.bubbleShape, fx.bubbleShape);
    copy.fx.bubbleFrame = pickGiven(c.bubbleFrame, fx.bubbleFrame);
    copy.fx.bubbleDecor = pickGiven(c.bubbleDecor, fx.bubbleDecor);
    copy.fx.bubbleEntrance = pickGiven(c.bubbleEntrance, fx.bubbleEntrance);
    copy.fx.buttonFrame = pickGiven(c.buttonFrame, fx.buttonFrame);
    copy.fx.textHalo = pickGiven(c.textHalo, fx.textHalo);
    copy.fx.headerStyle = pickGiven(c.headerStyle, fx.headerStyle);
    copy.fx.bubbleFill = pickGiven(c.bubbleFill, fx.bubbleFill);
    // Runs after the picks above so that clearing wins over a colour given in the same call. One
    // flag drops both text colours together.
    if (c.clearTextColors) {
        copy.textColor.reset();
        copy.subtextColor.reset();
    }
    if (c.clearBackgroundImage)
        copy.backgroundImage.reset();
    if (c.clearBackdrop)
        copy.backdrop.reset();
    // A changed copy of a built-in theme is no longer a built-in one.
    copy.builtIn = false;
    // A picture given here was chosen on this device; otherwise the copy is
    // as trustworthy as what it was copied from.
    copy.madeHere = c.backgroundImage ? true : madeHere;
    return copy;
}

QString themeDisplayName(const QString& name)
{
    using Text = QString (AppLocalizations::*)() const;
    // Built once, on the first call. It holds pointers to the accessor methods rather than their
    // text, so the table does not fix a language.
    static const QHash<QString, Text> keys = {
        {QStringLiteral("Cozy Blue"), &AppLocalizations::themeCozyBlue},
        {QStringLiteral("Light"), &AppLocalizations::themeLight},
        {QStringLiteral("Dark"), &AppLocalizations::themeDark},
        {QStringLiteral("Color"), &AppLocalizations::themeColor},
        {QStringLiteral("Custom"), &AppLocalizations::themeCustom},
        {QStringLiteral("Midnight"), &AppLocalizations::themeMidnight},
        {QStringLiteral("Aurora"), &AppLocalizations::themeAurora},
        {QStringLiteral("Arcade"), &AppLocalizations::themeArcade},
        {QStringLiteral("Ocean"), &AppLocalizations::themeOcean},
        {QStringLiteral("Ember"), &AppLocalizations::themeEmber},
        {QStringLiteral("Night City"), &AppLocalizations::themeNightCity},
        {QStringLiteral("Mint"), &AppLocalizations::themeMint},
        {QStringLiteral("Peach"), &AppLocalizations::themePeach},
        {QStringLiteral("Lavender"), &AppLocalizations::themeLavender},
        {QStringLiteral("Sky"), &AppLocalizations::themeSky},
        {QStringLiteral("Sakura"), &AppLocalizations::themeSakura},
    };
    // The match is exact, so "dark" is returned as it stands while "Dark" is translated. "Custom",
    // the default name of a ThemeSpec, is translated too.
    auto it = keys.constFind(name);
    if (it == keys.constEnd())
        return name;
    // *it is the stored method pointer, called on the strings object that appStrings() returns at
    // this moment.
    return (appStrings().**it)();
}

}  // namespace kestu
