// The skin: the ready colours, gradients and flags of a theme that every
// control paints with. KestuSkin::fromSpec derives it from a ThemeSpec once;
// controls read the current one through skinOf() on every paint, which costs
// a pointer walk and no allocation.
//
// Two variants exist: the plain skin (swatches and sample cards of a theme)
// and the matte one (fromSpec with matteContrast), which the application
// wears: quiet, high-contrast surfaces.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QLinearGradient>
#include <QtGui/QPalette>

#include "app/theme/theme_definition.h"

class QVariantAnimation;
class QWidget;

namespace kestu {

// A linear gradient of 1 to 4 colours. Without stops the colours are spread
// evenly.
struct SkinGradient {
    enum class Direction { topToBottom, leftToRight, topLeftToBottomRight };

    std::array<QColor, 4> colors{};
    std::array<double, 4> stops{};
    int count = 0;
    bool hasStops = false;
    Direction direction = Direction::topToBottom;

    static SkinGradient of(Direction direction, std::initializer_list<QColor> colors,
                           std::initializer_list<double> stops = {});

    QColor first() const { return colors[0]; }
    QColor last() const { return colors[static_cast<std::size_t>(count - 1)]; }
    double stopAt(int i) const;
    // The brush over `rect`, running in the gradient's direction.
    QLinearGradient brush(const QRectF& rect) const;

    bool operator==(const SkinGradient& other) const;
};

// One shadow under a shape: colour, offset, blur radius and spread, in
// logical pixels.
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;

    bool operator==(const BoxShadow&) const = default;
};

// The page-background choices of a theme.
struct PageLook {
    std::optional<QList<Argb>> backdrop;
    ThemePattern pattern = ThemePattern::none;
    double patternOpacity = 0.5;
    double patternScale = 1.0;
    bool patternInverted = false;
    double texture = 0;
    double wallpaperDim = 0.45;
    double wallpaperBlur = 0;
    QColor baseColor;  // the main colour with its lightness at most 0.07

    bool operator==(const PageLook&) const = default;
};
size_t qHash(const PageLook& look, size_t seed = 0);

size_t qHash(const ThemeFx& fx, size_t seed = 0);

struct KestuSkinChanges;

class KestuSkin {
public:
    bool matte = false;
    ThemeFx fx;
    PageLook look;
    QColor mineBubble;
    ThemePattern pattern = ThemePattern::none;
    double texture = 0;
    QColor accentLift;
    bool dark = true;
    QColor wallpaperTint;
    QColor main;
    ThemeBase base = ThemeBase::flat;
    std::optional<QString> backgroundPath;
    QString name;
    QColor success;
    QColor danger;
    QColor scrim;
    SkinGradient pageGradient;
    SkinGradient barGradient;
    QColor hairline;
    QColor inset;
    QColor panel;
    QColor surface;
    std::array<QColor, 3> textColors{};
    QColor text;
    QColor subtext;
    QColor accent;
    QColor accentText;
    QColor accentDeep;
    QColor raisedFace;
    QColor raisedLight;
    QColor raisedShade;
    double radius = 16;
    bool linenPattern = false;
    std::array<QColor, 6> chartColors{};
    bool nonGlossy = true;
    QColor barColor;
    std::array<QColor, 2> mineGradient{};
    QColor theirBubble;
    bool blobPattern = false;

    static KestuSkin fromSpec(const ThemeSpec& spec, bool colorBlind = false, bool matteContrast = false);

    // The skin `t` of the way to `other` (animated theme changes): the
    // colours and numbers blend, everything else switches at t = 0.5. No
    // other skin: this one.
    KestuSkin lerp(const KestuSkin* other, double t) const;
    KestuSkin copyWith(const KestuSkinChanges& changes) const;

    // Text and icons on accent-filled controls, and their fill.
    QColor onPrimary() const;
    QColor primaryButton() const;
    // A fixed hue written as text on this skin's panels (a status, a kind of
    // block): the hue kept, its lightness moved away from the panel until it
    // reads there (an amber or a green made for dark pages vanishes on a pale
    // one). A hue that already reads comes back unchanged.
    QColor labelTone(const QColor& hue) const;

    // Derived paints, computed on every call.
    SkinGradient accentSweep() const;
    BoxShadow accentGlow(double t) const;
    SkinGradient panelLight() const;
    SkinGradient cardLit() const;
    SkinGradient matteCapsule() const;
    SkinGradient headerColors() const;
    QColor pageDawn() const;

    // The 14 built-in themes, "Dark" first, and the gallery themes one by one.
    static const QList<ThemeSpec>& builtInSpecs();
    static const ThemeSpec& darkSpec();
    static const ThemeSpec& lightSpec();
    static const ThemeSpec& color();
    static const ThemeSpec& sakura();
    static const ThemeSpec& midnight();
    static const ThemeSpec& aurora();
    static const ThemeSpec& arcade();
    static const ThemeSpec& ocean();
    static const ThemeSpec& ember();
    static const ThemeSpec& nightCity();
    static const ThemeSpec& mint();
    static const ThemeSpec& peach();
    static const ThemeSpec& lavender();
    static const ThemeSpec& sky();
};

// The arguments of KestuSkin::copyWith: set fields replace the skin's.
struct KestuSkinChanges {
    std::optional<bool> matte{};
    std::optional<ThemeFx> fx{};
    std::optional<PageLook> look{};
    std::optional<QColor> mineBubble{};
    std::optional<ThemePattern> pattern{};
    std::optional<double> texture{};
    std::optional<QColor> accentLift{};
    std::optional<bool> dark{};
    std::optional<QColor> wallpaperTint{};
    std::optional<QColor> main{};
    std::optional<ThemeBase> base{};
    std::optional<std::optional<QString>> backgroundPath{};
    std::optional<QString> name{};
    std::optional<QColor> success{};
    std::optional<QColor> danger{};
    std::optional<QColor> scrim{};
    std::optional<SkinGradient> pageGradient{};
    std::optional<SkinGradient> barGradient{};
    std::optional<QColor> hairline{};
    std::optional<QColor> inset{};
    std::optional<QColor> panel{};
    std::optional<QColor> surface{};
    std::optional<std::array<QColor, 3>> textColors{};
    std::optional<QColor> text{};
    std::optional<QColor> subtext{};
    std::optional<QColor> accent{};
    std::optional<QColor> accentText{};
    std::optional<QColor> accentDeep{};
    std::optional<QColor> raisedFace{};
    std::optional<QColor> raisedLight{};
    std::optional<QColor> raisedShade{};
    std::optional<double> radius{};
    std::optional<bool> linenPattern{};
    std::optional<bool> nonGlossy{};
    std::optional<QColor> barColor{};
    std::optional<std::array<QColor, 2>> mineGradient{};
    std::optional<QColor> theirBubble{};
    std::optional<bool> blobPattern{};
};

// The toolkit theme made from a skin: the colour scheme, the scaffold colour
// and the fonts, with the palette and font Qt's own widgets take from it.
struct MaterialTheme {
    struct Scheme {
        bool dark = true;
        QColor primary, onPrimary, secondary, onSecondary, secondaryContainer, onSecondaryContainer, error, onError,
            surface, onSurface, background, onBackground, onSurfaceVariant, surfaceTint, outline;
    };

    Scheme scheme;
    QColor scaffoldBackground;
    QString fontFamily;
    QStringList fontFallback;  // empty when no fallback family loaded
    Qt::LayoutDirection layoutDirection = Qt::LeftToRight;  // right to left in Arabic
    std::shared_ptr<const KestuSkin> skin;

    QPalette palette() const;
    QFont font() const;
};

// The toolkit theme for the current language: the chosen one, else the
// system's.
MaterialTheme materialThemeFor(std::shared_ptr<const KestuSkin> skin);
// The same for a language code, which picks the font fallback order and the
// layout direction.
MaterialTheme materialThemeFor(std::shared_ptr<const KestuSkin> skin, const QString& languageCode);

// The application's current skin. `value` is the skin last published; a
// change also starts a short transition during which `current` (what
// controls paint) blends from the skin on screen to the new one.
class SkinNotifier : public QObject {
    Q_OBJECT
public:
    explicit SkinNotifier(QObject* parent = nullptr);
    ~SkinNotifier() override;

    const KestuSkin& value() const { return *_value; }
    std::shared_ptr<const KestuSkin> valuePtr() const { return _value; }
    const KestuSkin& current() const { return *_current; }

    // Publishes a skin: emits changed() and starts the transition (or
    // finishes it at once when the duration is 0).
    void setValue(std::shared_ptr<const KestuSkin> skin);

    // Length of the transition in milliseconds; 200 by default.
    void setTransitionDuration(int ms);
    int transitionDuration() const { return _durationMs; }
    bool transitionRunning() const;

signals:
    // The published skin changed.
    void changed();
    // What controls paint changed: every step of a transition and every
    // change. Skinned controls repaint on it.
    void currentChanged();

private:
    void step(double t);

    std::shared_ptr<const KestuSkin> _value;
    std::shared_ptr<const KestuSkin> _current;
    std::shared_ptr<const KestuSkin> _from;
    QVariantAnimation* _transition = nullptr;
    int _durationMs = 200;
};

// The application-wide notifier; its first value is the matte skin of the
// built-in "Dark".
SkinNotifier& skinNotifier();

// The skin of the nearest theme above `widget`: a skin scoped to a subtree
// (a page in its owner's colours, a theme preview), else the application's
// current one. `widget` may be null.
const KestuSkin& skinOf(const QWidget* widget);

// Gives the subtree under `root` a skin of its own (null: back to the
// application's) and repaints it. The scope ends when `root` is destroyed.
void setSkinScope(QWidget* root, std::shared_ptr<const KestuSkin> skin);

// Makes `widget` repaint whenever the skin it reads may have changed.
void followSkin(QWidget* widget);

}  // namespace kestu
