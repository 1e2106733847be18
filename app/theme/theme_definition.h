// The stored description of one theme: what the user picks, designs, saves,
// synchronises and exchanges. Every colour a screen paints is derived from it
// by KestuSkin::fromSpec (theme.h).
//
// A theme is a plain value; it has no equality of its own, since "the same
// theme" means "the same name" wherever the program asks.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QRgb>

#include <nlohmann/json.hpp>

namespace kestu {

enum class ThemeBase { glossy, flat };
enum class ThemePattern {
    none,
    linen,
    blobs,
    dots,
    grid,
    diagonal,
    chat,
    space,
    nature,
    music,
    games,
    food,
    pets,
    travel,
    love,
    tech,
    sea,
    city
};
enum class AmbientEffect { none, starfall, snow, sakura, fireflies, bubbles, rain, embers };
enum class BubbleShape { classic, round, sharp, leaf, pill };
enum class BubbleFrame { hairline, none, glow, neon };
enum class BubbleDecor { none, sakura, sparkles, hearts, frost, vine };
enum class BubbleEntrance { none, rise, pop, slide, bloom };
enum class HeaderStyle { wash, tinted, aurora };
enum class BubbleFill { solid, gradient, pattern };
enum class ButtonFrame { none, ring, glow, neon };

// The value's stored name ("glossy") and its text form for logs
// ("ThemeBase.glossy").
template <class E>
QString enumName(E value);
template <class E>
QString enumText(E value);
// The value whose stored name is exactly `name`, or none.
template <class E>
std::optional<E> enumByName(std::string_view name);

// Colours are 32-bit ARGB, alpha in the top byte.
using Argb = QRgb;

// The effect choices of a theme.
struct ThemeFx {
    HeaderStyle headerStyle = HeaderStyle::wash;
    BubbleFill bubbleFill = BubbleFill::solid;
    AmbientEffect ambient = AmbientEffect::none;
    BubbleShape bubbleShape = BubbleShape::classic;
    BubbleFrame bubbleFrame = BubbleFrame::hairline;
    BubbleDecor bubbleDecor = BubbleDecor::none;
    BubbleEntrance bubbleEntrance = BubbleEntrance::none;
    ButtonFrame buttonFrame = ButtonFrame::none;
    bool textHalo = false;

    bool operator==(const ThemeFx&) const = default;
};

struct ThemeSpecChanges;

// Reading a strict key whose value has the wrong type.
class ThemeTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ThemeSpec {
    QString name = QStringLiteral("Custom");
    ThemeBase base = ThemeBase::flat;
    Argb main = 0xFF1C2B3C;
    Argb accent = 0xFF4A90D9;
    double translucency = 0;  // 0..1; panels get alpha 1 - 0.55 x translucency
    double radius = 16;       // corner radius in logical pixels
    ThemePattern pattern = ThemePattern::none;
    double texture = 0;  // 0..1 grain
    // "att:<id>:<size>", a local path (contains a backslash) or the name of an
    // older local-only wallpaper.
    std::optional<QString> backgroundImage;
    std::optional<Argb> textColor;
    std::optional<Argb> subtextColor;
    bool builtIn = false;                 // never stored
    std::optional<QList<Argb>> backdrop;  // 2 to 4 colours
    double patternOpacity = 0.5;          // 0..1
    double patternScale = 1.0;            // 0.6..1.6
    bool patternInverted = false;
    double wallpaperDim = 0.45;  // 0..0.8
    double wallpaperBlur = 0;    // 0..1
    bool bubbleAccent = false;
    ThemeFx fx;

    // Never stored. False for every theme read from JSON: whatever comes back
    // from the store, the server or a theme file may have been written on
    // another device, and a local picture path it names is not followed.
    // Themes built in this program (the built-ins, the creator's copies) keep
    // it true.
    bool madeHere = true;

    nlohmann::ordered_json toJson() const;
    // Throws ThemeTypeError when a strict key holds a value of the wrong type.
    static ThemeSpec fromJson(const nlohmann::ordered_json& json);

    ThemeSpec copyWith(const ThemeSpecChanges& changes) const;
};

// The arguments of ThemeSpec::copyWith; unset fields keep the receiver's
// value. The clear flags win over a value given for the same field.
struct ThemeSpecChanges {
    std::optional<QString> name{};
    std::optional<ThemeBase> base{};
    std::optional<Argb> main{};
    std::optional<Argb> accent{};
    std::optional<double> translucency{};
    std::optional<double> radius{};
    std::optional<ThemePattern> pattern{};
    std::optional<double> texture{};
    std::optional<QString> backgroundImage{};
    std::optional<Argb> textColor{};
    std::optional<Argb> subtextColor{};
    std::optional<QList<Argb>> backdrop{};
    std::optional<double> patternOpacity{};
    std::optional<double> patternScale{};
    std::optional<bool> patternInverted{};
    std::optional<double> wallpaperDim{};
    std::optional<double> wallpaperBlur{};
    std::optional<bool> bubbleAccent{};
    std::optional<AmbientEffect> ambient{};
    std::optional<BubbleShape> bubbleShape{};
    std::optional<BubbleFrame> bubbleFrame{};
    std::optional<BubbleDecor> bubbleDecor{};
    std::optional<BubbleEntrance> bubbleEntrance{};
    std::optional<ButtonFrame> buttonFrame{};
    std::optional<bool> textHalo{};
    std::optional<HeaderStyle> headerStyle{};
    std::optional<BubbleFill> bubbleFill{};
    bool clearBackdrop = false;
    bool clearBackgroundImage = false;
    bool clearTextColors = false;
};

// The name screens show for a theme: the localised name of a built-in theme
// ("Dark", "Night City"...), any other name unchanged.
QString themeDisplayName(const QString& name);

}  // namespace kestu
