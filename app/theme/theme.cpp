/*
 * Turns a short theme spec, at heart a main and an accent colour, into a full skin of colours and
 * gradients, and hands that skin to the widgets. fromSpec derives the plain tones by shifting
 * lightness and, on request, has makeMatte overwrite many of them with quiet ones. SkinNotifier
 * holds the target skin and the one shown now, and steps the shown one towards the target through
 * lerp. Controls read through skinOf, which prefers a skin scoped to an ancestor; materialThemeFor
 * maps a skin to toolkit roles. Skins are shared as const objects, so a change means a new object.
 */
#include "app/theme/theme.h"

#include <QtCore/QHash>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/theme/desktop_fonts.h"
#include "app/theme/theme_files.h"

namespace kestu {

namespace {

// fromRgba keeps the alpha byte, which the QColor(QRgb) constructor would drop: 0x1DFFFFFF stays a
// faint white of 29/255, about 11 %.
QColor argb(Argb value) { return QColor::fromRgba(value); }

// "p / q": p on dark skins, q on light ones.
double pick(bool dark, double onDark, double onLight) { return dark ? onDark : onLight; }

QColor pick(bool dark, Argb onDark, Argb onLight) { return argb(dark ? onDark : onLight); }

// A filled optional wins whatever it holds, so false or 0 is a real change; an empty optional
// keeps the current value.
template <class T>
T take(const std::optional<T>& given, const T& current)
{
    return given ? *given : current;
}

}  // namespace

// --- SkinGradient ---------------------------------------------------------

SkinGradient SkinGradient::of(Direction direction, std::initializer_list<QColor> colors,
                              std::initializer_list<double> stops)
{
    SkinGradient g;
    g.direction = direction;
    for (const QColor& c : colors) {
        // The gradient has room for four colours; further ones are dropped, so count stays at 4 or
        // below and is a valid bound for the arrays.
        if (g.count == 4)
            break;
        g.colors[static_cast<std::size_t>(g.count++)] = c;
    }
    // Stops are taken when there is one for each colour given, counted before the cut to four.
    // Three colours with two stops fall back to even spacing; five with five keep the first four
    // pairs.
    if (stops.size() == colors.size()) {
        g.hasStops = true;
        std::size_t i = 0;
        for (double s : stops) {
            if (i == 4)
                break;
            g.stops[i++] = s;
        }
    }
    return g;
}

// Without stops of its own the gradient spreads its colours evenly: three lie at 0, 0.5 and 1. The
// test for count <= 1 keeps a single colour from dividing by zero.
double SkinGradient::stopAt(int i) const
{
    if (hasStops)
        return stops[static_cast<std::size_t>(i)];
    return count <= 1 ? 0.0 : static_cast<double>(i) / (count - 1);
}

QLinearGradient SkinGradient::brush(const QRectF& rect) const
{
    // The diagonal case relies on this start and sets just the end; the other two replace both
    // points. The points are in the coordinates of `rect`, so a brush fits that rectangle's place
    // and size.
    QPointF start = rect.topLeft();
    QPointF end;
    switch (direction) {
    case Direction::topToBottom:
        start = QPointF(rect.center().x(), rect.top());
        end = QPointF(rect.center().x(), rect.bottom());
        break;
    case Direction::leftToRight:
        start = QPointF(rect.left(), rect.center().y());
        end = QPointF(rect.right(), rect.center().y());
        break;
    case Direction::topLeftToBottomRight:
        end = rect.bottomRight();
        break;
    }
    QLinearGradient gradient(start, end);
    if (count == 1) {
        gradient.setColorAt(0, colors[0]);
        gradient.setColorAt(1, colors[0]);
        return gradient;
    }
    for (int i = 0; i < count; ++i)
        gradient.setColorAt(stopAt(i), colors[static_cast<std::size_t>(i)]);
    return gradient;
}

// Compares what is drawn, not how it was given: three colours without stops equal the same three
// with stops 0, 0.5 and 1, and array entries past count are ignored.
bool SkinGradient::operator==(const SkinGradient& other) const
{
    if (count != other.count || direction != other.direction)
        return false;
    for (int i = 0; i < count; ++i) {
        if (colors[static_cast<std::size_t>(i)] != other.colors[static_cast<std::size_t>(i)] ||
            stopAt(i) != other.stopAt(i))
            return false;
    }
    return true;
}

// Each result seeds the next, so the order of the fields matters as well as their values. Looks
// that compare equal must hash alike, so nothing may be mixed in here that equality ignores.
size_t qHash(const PageLook& look, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // Hashing the presence first keeps a missing backdrop apart from an empty one, which adds no
    // colours in the loop.
    seed = combine(seed, look.backdrop.has_value());
    if (look.backdrop) {
        for (Argb c : *look.backdrop)
            seed = combine(seed, c);
    }
    seed = combine(seed, static_cast<int>(look.pattern));
    seed = combine(seed, look.patternOpacity);
    seed = combine(seed, look.patternScale);
    seed = combine(seed, look.patternInverted);
    seed = combine(seed, look.texture);
    seed = combine(seed, look.wallpaperDim);
    seed = combine(seed, look.wallpaperBlur);
    // rgba() reduces the colour to 8 bits a channel, so base colours that differ by less share a
    // hash. A hash table copes with that.
    seed = combine(seed, look.baseColor.rgba());
    return seed;
}

// The enums go through int so that one loop can mix them. The combiner depends on order, so two
// fields that swap their numbers normally give another hash.
size_t qHash(const ThemeFx& fx, size_t seed)
{
    QtPrivate::QHashCombine combine;
    for (int v : {static_cast<int>(fx.headerStyle), static_cast<int>(fx.bubbleFill), static_cast<int>(fx.ambient),
                  static_cast<int>(fx.bubbleShape), static_cast<int>(fx.bubbleFrame), static_cast<int>(fx.bubbleDecor),
                  static_cast<int>(fx.bubbleEntrance), static_cast<int>(fx.buttonFrame)})
        seed = combine(seed, v);
    return combine(seed, fx.textHalo);
}

// --- fromSpec ---------------------------------------------------------------

namespace {

// The matte variant of a skin made from `spec`, whose main and accent
// colours are `M` and `A`: quiet tones of limited saturation.
void makeMatte(KestuSkin& s, const ThemeSpec& spec, const QColor& M, const QColor& A)
{
    using D = SkinGradient::Direction;
    const bool dark = s.dark;
    // Caps the saturation and never raises it: with a cap of 0.28 a colour at 0.9 falls to 0.28
    // and one at 0.05 stays. Alpha becomes 1, so the tones made from the result are opaque.
    auto quiet = [](const QColor& c, double maxSaturation) {
        Hsl h = hslOf(c);
        h.alpha = 1;
        h.saturation = std::min(h.saturation, maxSaturation);
        return h;
    };
    auto at = [](Hsl h, double lightness) {
        h.lightness = std::clamp(lightness, 0.0, 1.0);
        return colorOf(h);
    };
    const Hsl Mq = quiet(M, 0.28);
    const Hsl Aq = quiet(A, 0.28);
    const Hsl Avivid = quiet(A, 0.72);
    // Own bubbles take the accent's hue when the spec asks for it, but under the same low cap as
    // the main tones.
    const Hsl Tq = quiet(spec.bubbleAccent ? A : M, 0.28);
    // Sets a fixed lightness for each kind of skin and discards that of the spec's colour. Matte
    // layers therefore keep the same distances in each theme: on dark skins the page is at 0.125,
    // the panel at 0.16 and the surface at 0.19.
    auto q = [&](const Hsl& h, double onDark, double onLight) { return at(h, pick(dark, onDark, onLight)); };

    // From here on fields of the plain variant are overwritten, so that variant must be filled in
    // first. What is not assigned here carries over, such as radius, chartColors, success, danger,
    // look and fx.
    s.matte = true;
    s.mineBubble = q(Tq, 0.205, 0.86);
    s.texture = 0;
    s.accentLift = q(Avivid, 0.87, 0.18);
    s.main = q(Mq, 0.125, 0.925);
    s.base = ThemeBase::flat;
    // A dark skin keeps the page gradient of the plain variant.
    if (!dark)
        s.pageGradient = SkinGradient::of(
            D::topToBottom, {lerpColor(at(Mq, 0.955), at(Aq, 0.8), 0.55), at(Mq, 0.955), at(Mq, 0.98)}, {0, 0.38, 1});
    s.barGradient = SkinGradient::of(D::leftToRight, {q(Mq, 0.125, 0.925), q(Mq, 0.125, 0.925)});
    s.hairline = q(Mq, 0.29, 0.72);
    s.inset = q(Mq, 0.065, 0.98);
    s.panel = q(Mq, 0.16, 0.9);
    s.surface = q(Mq, 0.19, 0.87);
    // Fixed near-white or near-black: the spec's own textColor and subtextColor have no effect on
    // a matte skin.
    s.text = pick(dark, 0xFFF5F5FAu, 0xFF211A22u);
    s.subtext = pick(dark, 0xFFCBD0DAu, 0xFF514452u);
    s.textColors = {s.text, s.subtext, s.text};
    s.accent = q(Avivid, 0.87, 0.18);
    s.accentText = s.accent;
    s.accentDeep = q(Aq, 0.22, 0.83);
    s.raisedFace = q(Mq, 0.19, 0.87);
    s.raisedLight = q(Mq, 0.23, 0.83);
    s.raisedShade = q(Mq, 0.125, 0.925);
    s.linenPattern = false;
    s.nonGlossy = false;
    s.barColor = q(Mq, 0.125, 0.925);
    // Both ends are one colour unless the spec asks for a gradient fill. Then the second end takes
    // the accent's hue, a little further from the page: 0.235 against 0.205 on dark skins, 0.83
    // against 0.86 on light ones.
    s.mineGradient = {q(Tq, 0.205, 0.86),
                      spec.fx.bubbleFill == BubbleFill::gradient ? q(Aq, 0.235, 0.83) : q(Tq, 0.205, 0.86)};
    s.theirBubble = q(Mq, 0.16, 0.9);
}

}  // namespace

// matteContrast selects the variant, while colorBlind changes just the success and danger pair.
// The plain variant is computed in full even when the matte one is wanted, since makeMatte builds
// on it.
KestuSkin KestuSkin::fromSpec(const ThemeSpec& spec, bool colorBlind, bool matteContrast)
{
    using D = SkinGradient::Direction;

    const QColor M = argb(spec.main);
    const QColor A = argb(spec.accent);
    const Hsl m = hslOf(M);
    const Hsl a = hslOf(A);
    const double L = m.lightness;
    const double S = m.saturation;
    const double aL = a.lightness;
    const double aS = a.saturation;
    // The main colour's lightness alone decides the kind of skin: 0xFF152A38 has about 0.15 and is
    // dark, 0xFFF4F4F2 has about 0.95 and is light. The two-sided values below follow this flag.
    const bool dark = L < 0.5;
    const bool glossy = spec.base == ThemeBase::glossy;
    // The opacity of panels and bubbles. A translucency of 0.15 gives 0.9175 and 0.2 gives 0.89;
    // even 1 leaves 0.45, so they don't vanish.
    const double alpha = 1 - 0.55 * spec.translucency;

    // M[v]: the main colour at lightness v; A[v] likewise.
    auto Mv = [&](double v) { return withLightness(M, v); };
    auto Av = [&](double v) { return withLightness(A, v); };
    // Moves the lightness relative to the main colour, so layers keep their distance from it:
    // shift(0.06, -0.06) asks for 0.21 when L is 0.15 and for 0.89 when L is 0.95.
    auto shift = [&](double onDark, double onLight) { return Mv(L + pick(dark, onDark, onLight)); };

    // The own-bubble colour.
    const double t = std::clamp(L + pick(dark, 0.22, -0.18), 0.0, 1.0);
    QColor bub;
    // Either hue is set to lightness t, which stands off from the page: 0.37 for a dark main
    // colour at 0.15, 0.77 for a light one at 0.95. The accent also loses a quarter of its
    // saturation.
    if (spec.bubbleAccent) {
        Hsl h = a;
        h.lightness = t;
        h.saturation = aS * 0.75;
        bub = colorOf(h);
    } else {
        Hsl h = m;
        h.lightness = t;
        // The added saturation grows with what the colour already has, so a grey stays grey: S of
        // 0 adds nothing, 0.125 adds 0.07, and 0.25 or more adds the full 0.14.
        h.saturation = std::clamp(S + 0.14 * std::clamp(S / 0.25, 0.0, 1.0), 0.0, 1.0);
        bub = colorOf(h);
    }

    const QColor text = spec.textColor ? argb(*spec.textColor) : pick(dark, 0xFFF3F5F8u, 0xFF101318u);
    // Without a colour of its own the subtext is the text mixed towards the main colour, by 24 %
    // on dark skins and 36 % on light ones. It thus follows a spec that sets just the text colour.
    const QColor subtext = spec.subtextColor ? argb(*spec.subtextColor) : lerpColor(text, M, pick(dark, 0.24, 0.36));

    KestuSkin s;
    // Shared by both variants.
    s.fx = spec.fx;
    // Filled by position, so the order here must match that of PageLook's members. The last value
    // is the main hue at a lightness of at most 0.07, so it is nearly black on light skins too.
    s.look = PageLook{spec.backdrop, spec.pattern,      spec.patternOpacity, spec.patternScale,    spec.patternInverted,
                      spec.texture,  spec.wallpaperDim, spec.wallpaperBlur,  Mv(std::min(L, 0.07))};
    s.pattern = spec.pattern;
    s.dark = dark;
    s.backgroundPath = themeBackgroundPath(spec.backgroundImage, spec.madeHere);
    s.name = spec.name;
    // The colour-blind pair is blue and orange in place of green and red, which red-green colour
    // blindness confuses.
    s.success = argb(colorBlind ? 0xFF0072B2u : 0xFF34C759u);
    s.danger = argb(colorBlind ? 0xFFD55E00u : 0xFFFF3B30u);
    s.scrim = argb(0xF20B0E12u);
    s.radius = spec.radius;
    s.chartColors = {argb(0xFF4E79A7u), argb(0xFFF28E2Bu), argb(0xFFE15759u),
                     argb(0xFF76B7B2u), argb(0xFF59A14Fu), argb(0xFFB07AA1u)};
    s.blobPattern = spec.pattern == ThemePattern::blobs;
    s.wallpaperTint = shift(0.03, -0.03);

    // The plain variant.
    s.matte = false;
    s.mineBubble = bub;
    s.texture = spec.texture;
    s.accentLift = Av(aL + 0.12);
    s.main = M;
    s.base = spec.base;
    // The top is tinted with a darkened accent, by half on dark skins and 12 % on light ones. The
    // tint has faded out 34 % of the way down, and the main colour's own tones go on from there.
    s.pageGradient = SkinGradient::of(D::topToBottom,
                                      {lerpColor(Mv(L + pick(dark, 0.04, 0.02)), Av(aL - 0.14), pick(dark, 0.5, 0.12)),
                                       Mv(L + pick(dark, 0.03, 0.02)), Mv(L + pick(dark, -0.05, -0.06))},
                                      {0, 0.34, 1});
    s.barGradient = glossy
                        ? SkinGradient::of(D::topToBottom,
                                           {shift(0.14, -0.14), shift(-0.02, -0.04), shift(-0.08, -0.1)}, {0, 0.45, 1})
                        : SkinGradient::of(D::topToBottom, {shift(0.05, -0.05), shift(0.03, -0.03)});
    s.hairline = pick(dark, 0x1DFFFFFFu, 0x17000000u);
    s.inset = shift(-0.05, -0.04);
    // The panel lets what lies behind it show through; surface below is the same tone without that
    // opacity.
    s.panel = withOpacity(shift(0.06, -0.06), alpha);
    s.surface = shift(0.06, -0.06);
    s.textColors = {text, subtext, shift(0.2, -0.2)};
    s.text = text;
    s.subtext = subtext;
    s.accent = A;
    // Text in the accent colour has to stand off from the page, so it goes lighter on dark skins
    // and darker on light ones, unlike accentLift, which goes lighter on both.
    s.accentText = Av(aL + pick(dark, 0.12, -0.18));
    s.accentDeep = Av(aL - 0.14);
    s.raisedFace = shift(0.1, -0.1);
    s.raisedLight = shift(0.18, -0.18);
    s.raisedShade = shift(0.02, -0.02);
    s.linenPattern = spec.pattern == ThemePattern::linen;
    s.nonGlossy = !glossy;
    s.barColor = withOpacity(shift(0.03, -0.03), 0.96);
    // The order of the tests matters: a gradient fill wins over the glossy sheen. Its second end
    // has the accent's hue at the bubble's own lightness, which keeps text about equally readable
    // across it. A glossy bubble runs from 0.06 lighter to 0.06 darker, and the remaining case
    // repeats one colour.
    if (spec.fx.bubbleFill == BubbleFill::gradient)
        s.mineGradient = {withOpacity(bub, alpha), withOpacity(withLightness(A, hslOf(bub).lightness), alpha)};
    else if (glossy) {
        const double bl = hslOf(bub).lightness;
        s.mineGradient = {withOpacity(withLightness(bub, bl + 0.06), alpha),
                          withOpacity(withLightness(bub, bl - 0.06), alpha)};
    } else
        s.mineGradient = {withOpacity(bub, alpha), withOpacity(bub, alpha)};
    s.theirBubble = withOpacity(shift(0.06, -0.06), alpha);

    if (matteContrast)
        makeMatte(s, spec, M, A);
    return s;
}

// --- lerp and copy ------------------------------------------------------------

KestuSkin KestuSkin::lerp(const KestuSkin* other, double t) const
{
    if (!other)
        return *this;
    // What is not blended below switches whole at the half-way point, among it the gradients,
    // surface, textColors, theirBubble, fx, name and the dark flag. At t = 0.49 they are still
    // this skin's, at 0.5 the other's.
    KestuSkin s = t < 0.5 ? *this : *other;
    // The member pointer names one field in all three skins at once. A new colour fades only when
    // it is added to the list below; otherwise it jumps at the half-way point.
    auto blend = [&](QColor KestuSkin::*field) { s.*field = lerpColor(this->*field, other->*field, t); };
    for (QColor KestuSkin::*field :
         {&KestuSkin::hairline, &KestuSkin::text, &KestuSkin::subtext, &KestuSkin::accent, &KestuSkin::accentText,
          &KestuSkin::accentDeep, &KestuSkin::raisedFace, &KestuSkin::raisedLight, &KestuSkin::raisedShade,
          &KestuSkin::inset, &KestuSkin::panel, &KestuSkin::barColor, &KestuSkin::success, &KestuSkin::danger,
          &KestuSkin::scrim, &KestuSkin::wallpaperTint, &KestuSkin::main, &KestuSkin::mineBubble})
        blend(field);
    s.radius = radius + (other->radius - radius) * t;
    s.texture = texture + (other->texture - texture) * t;
    // Held at this skin's set for the whole blend, also past the half-way switch. fromSpec gives
    // the same chart colours to each skin it makes.
    s.chartColors = chartColors;
    return s;
}

// Nothing is derived again here: with a new main or accent, the tones once computed from the old
// one stay unless they are passed too. chartColors has no entry among the changes and is kept by
// the first copy.
KestuSkin KestuSkin::copyWith(const KestuSkinChanges& c) const
{
    KestuSkin s = *this;
    s.matte = take(c.matte, matte);
    s.fx = take(c.fx, fx);
    s.look = take(c.look, look);
    s.mineBubble = take(c.mineBubble, mineBubble);
    s.pattern = take(c.pattern, pattern);
    s.texture = take(c.texture, texture);
    s.accentLift = take(c.accentLift, accentLift);
    s.dark = take(c.dark, dark);
    s.wallpaperTint = take(c.wallpaperTint, wallpaperTint);
    s.main = take(c.main, main);
    s.base = take(c.base, base);
    s.backgroundPath = take(c.backgroundPath, backgroundPath);
    s.name = take(c.name, name);
    s.success = take(c.success, success);
    s.danger = take(c.danger, danger);
    s.scrim = take(c.scrim, scrim);
    s.pageGradient = take(c.pageGradient, pageGradient);
    s.barGradient = take(c.barGradient, barGradient);
    s.hairline = take(c.hairline, hairline);
    s.inset = take(c.inset, inset);
    s.panel = take(c.panel, panel);
    s.surface = take(c.surface, surface);
    s.textColors = take(c.textColors, textColors);
    s.text = take(c.text, text);
    s.subtext = take(c.subtext, subtext);
    s.accent = take(c.accent, accent);
    s.accentText = take(c.accentText, accentText);
    s.accentDeep = take(c.accentDeep, accentDeep);
    s.raisedFace = take(c.raisedFace, raisedFace);
    s.raisedLight = take(c.raisedLight, raisedLight);
    s.raisedShade = take(c.raisedShade, raisedShade);
    s.radius = take(c.radius, radius);
    s.linenPattern = take(c.linenPattern, linenPattern);
    s.nonGlossy = take(c.nonGlossy, nonGlossy);
    s.barColor = take(c.barColor, barColor);
    s.mineGradient = take(c.mineGradient, mineGradient);
    s.theirBubble = take(c.theirBubble, theirBubble);
    s.blobPattern = take(c.blobPattern, blobPattern);
    return s;
}

// --- accent-filled controls and derived paints ----------------------------------

QColor KestuSkin::onPrimary() const
{
    // makeMatte puts the accent at lightness 0.87 on dark skins and 0.18 on light ones, so the
    // kind of skin settles the choice without measuring.
    if (matte)
        return argb(dark ? 0xFF000000u : 0xFFFFFFFFu);
    // A plain accent may have any lightness, so its luminance decides. The dark choice is black at
    // 0xDD, about 87 % opacity, which lets a little of the accent through.
    return luminance(accent) > 0.3 ? argb(0xDD000000u) : argb(0xFFFFFFFFu);
}

// Moves the lightness in steps of 0.02, up on dark skins and down on light ones, until the
// contrast is reached; hue and saturation stay. A tone that already reads well takes no step.
QColor KestuSkin::labelTone(const QColor& hue) const
{
    // 4.5 to 1: what small text needs to be read at a glance.
    constexpr double least = 4.5;
    // The panel can be translucent, so the contrast is measured against the colour it shows when
    // laid over the main colour.
    const QColor ground = over(panel, main);
    Hsl h = hslOf(hue);
    const double step = dark ? 0.02 : -0.02;
    // Fifty steps of 0.02 span the whole lightness range, so the search is bounded. The tone it
    // ends on is returned even when it still misses 4.5.
    for (int i = 0; i < 50 && contrastRatio(over(colorOf(h), ground), ground) < least; ++i) {
        const double next = std::clamp(h.lightness + step, 0.0, 1.0);
        // Once clamped at 0 or 1 the lightness no longer moves, and further rounds would only
        // repeat the same test.
        if (next == h.lightness)
            break;
        h.lightness = next;
    }
    return colorOf(h);
}

QColor KestuSkin::primaryButton() const
{
    // The matte accent is already toned down and is used as it is. A plain one loses 40 % of its
    // saturation and 0.06 of lightness: 0.8 and 0.5 become 0.48 and 0.44.
    if (matte)
        return accent;
    Hsl h = hslOf(accent);
    h.saturation = h.saturation * 0.6;
    h.lightness = std::clamp(h.lightness - 0.06, 0.0, 1.0);
    return colorOf(h);
}

SkinGradient KestuSkin::accentSweep() const
{
    using D = SkinGradient::Direction;
    if (matte)
        return SkinGradient::of(D::leftToRight, {accent, accent});
    // The share of violet at the right end grows with the accent's saturation: 0.2 gives 27.5 %,
    // 0.4 or more gives the full 55 %. A grey accent gets none and stays grey all the way.
    const double aS = hslOf(accent).saturation;
    return SkinGradient::of(
        D::leftToRight,
        {accentLift, accent, lerpColor(accent, argb(0xFFA35CFFu), 0.55 * std::clamp(aS / 0.4, 0.0, 1.0))}, {0, 0.5, 1});
}

BoxShadow KestuSkin::accentGlow(double t) const
{
    // t scales opacity, offset and blur together, so a glow can grow out of nothing. On a dark
    // skin 0.5 gives opacity 0.21, 2.5 down and a blur of 9; 0 gives a fully transparent shadow.
    return BoxShadow{withOpacity(accent, pick(dark, 0.42, 0.28) * t), QPointF(0, 5 * t), 18 * t, 0};
}

SkinGradient KestuSkin::panelLight() const
{
    // Dark skins are lit at the top by 4.5 % white, light ones shaded by 2 % black, as white would
    // hardly show there. The veil is flattened onto the panel, so one fill paints both.
    const QColor veil = dark ? withOpacity(Qt::white, 0.045) : withOpacity(Qt::black, 0.02);
    return SkinGradient::of(SkinGradient::Direction::topToBottom, {over(veil, panel), panel});
}

SkinGradient KestuSkin::cardLit() const
{
    // White lies over the panel at both ends, just less at the bottom. Light skins need far more
    // of it, 85 % down to 70 %, because their panel is close to white already.
    return SkinGradient::of(SkinGradient::Direction::topToBottom,
                            {over(withOpacity(Qt::white, pick(dark, 0.1, 0.85)), panel),
                             over(withOpacity(Qt::white, pick(dark, 0.06, 0.7)), panel)});
}

SkinGradient KestuSkin::matteCapsule() const
{
    SkinGradient g;
    g.direction = SkinGradient::Direction::topLeftToBottomRight;
    auto add = [&](QColor c) {
        if (g.count == 4)
            return;
        c.setAlpha(255);
        // On dark skins 23 % of the colour goes into the inset. On light skins the colour is first
        // lifted to a lightness of at least 0.82, so that a deep blue can't darken the capsule,
        // and then makes up 75 % of the mix.
        if (dark) {
            c = lerpColor(inset, c, 0.23);
        } else {
            Hsl h = hslOf(c);
            h.lightness = std::max(h.lightness, 0.82);
            c = lerpColor(inset, colorOf(h), 0.75);
        }
        g.colors[static_cast<std::size_t>(g.count++)] = c;
    };
    if (look.backdrop) {
        for (Argb c : *look.backdrop)
            add(argb(c));
    } else {
        add(main);
        add(accent);
    }
    return g;
}

SkinGradient KestuSkin::headerColors() const
{
    SkinGradient g;
    // wash and tinted return one flat colour. aurora leaves the switch for the code below, which
    // mixes each backdrop colour with 35 % of the main colour on dark skins and 45 % on light
    // ones, or does the same to the accent sweep when there is no backdrop.
    switch (fx.headerStyle) {
    case HeaderStyle::wash:
        return SkinGradient::of(SkinGradient::Direction::topToBottom, {main});
    case HeaderStyle::tinted:
        return SkinGradient::of(SkinGradient::Direction::topToBottom,
                                {lerpColor(main, accent, pick(dark, 0.28, 0.18))});
    case HeaderStyle::aurora:
        break;
    }
    const double toMain = pick(dark, 0.35, 0.45);
    if (look.backdrop) {
        for (Argb c : *look.backdrop) {
            if (g.count == 4)
                break;
            g.colors[static_cast<std::size_t>(g.count++)] = lerpColor(argb(c), main, toMain);
        }
    } else {
        // Only the sweep's colours are taken over, not its stops. Spread evenly, the plain sweep's
        // three land on 0, 0.5 and 1 again.
        const SkinGradient sweep = accentSweep();
        for (int i = 0; i < sweep.count; ++i)
            g.colors[static_cast<std::size_t>(g.count++)] =
                lerpColor(sweep.colors[static_cast<std::size_t>(i)], main, toMain);
    }
    return g;
}

// Nearly the shares fromSpec uses at the top of the page gradient: more than half accent on dark
// skins, 12 % on light ones.
QColor KestuSkin::pageDawn() const { return lerpColor(main, accentDeep, pick(dark, 0.55, 0.12)); }

// --- built-in themes --------------------------------------------------------------

namespace {

// One gallery entry, filled by position. backdrop refers to a temporary array rather than owning
// its colours, so a Gallery must not outlive the call it is written in; gallery() copies the
// colours into a QList.
struct Gallery {
    const char* name;
    Argb main;
    Argb accent;
    std::initializer_list<Argb> backdrop;
    ThemePattern pattern;
    double opacity;
    // Left false by the light entries and by Color, which has no pattern; the other dark entries
    // set it.
    bool inverted = false;
};

// The gallery themes share one set of defaults; `tune` sets what differs.
ThemeSpec gallery(const Gallery& g, const std::function<void(ThemeSpec&)>& tune = {})
{
    ThemeSpec spec;
    spec.name = QString::fromLatin1(g.name);
    spec.builtIn = true;
    spec.base = ThemeBase::flat;
    spec.main = g.main;
    spec.accent = g.accent;
    spec.backdrop = QList<Argb>(g.backdrop);
    spec.pattern = g.pattern;
    spec.patternOpacity = g.opacity;
    spec.patternInverted = g.inverted;
    spec.translucency = 0.2;
    spec.radius = 18;
    spec.texture = 0;
    spec.fx.bubbleEntrance = BubbleEntrance::rise;
    // Runs after the defaults so that it can override them: Color lowers the translucency from 0.2
    // to 0.18 and Arcade replaces rise with pop. An empty function leaves the defaults alone.
    if (tune)
        tune(spec);
    return spec;
}

// Unlike gallery(), this leaves base, backdrop, pattern, texture and fx as ThemeSpec itself sets
// them.
ThemeSpec constant(const char* name, Argb main, Argb accent)
{
    ThemeSpec spec;
    spec.name = QString::fromLatin1(name);
    spec.builtIn = true;
    spec.main = main;
    spec.accent = accent;
    spec.translucency = 0.15;
    spec.radius = 16;
    return spec;
}

}  // namespace

// Built on the first call and kept for the rest of the program, like the specs below, so callers
// may hold the reference. As a local static it is ready whenever it is asked for, also while
// another static such as the list in builtInSpecs is being built.
const ThemeSpec& KestuSkin::darkSpec()
{
    static const ThemeSpec spec = constant("Dark", 0xFF152A38, 0xFF4198C4);
    return spec;
}

const ThemeSpec& KestuSkin::lightSpec()
{
    static const ThemeSpec spec = constant("Light", 0xFFF4F4F2, 0xFF3C5865);
    return spec;
}

const ThemeSpec& KestuSkin::color()
{
    static const ThemeSpec spec = gallery(
        {"Color", 0xFF1E1C46, 0xFFBF5AF2, {0xFF5E5CE6, 0xFFBF5AF2, 0xFF0A84FF, 0xFFFF375F}, ThemePattern::none, 0},
        [](ThemeSpec& s) { s.translucency = 0.18; });
    return spec;
}

const ThemeSpec& KestuSkin::sakura()
{
    static const ThemeSpec spec = gallery({"Sakura",
                                           0xFFF7ECEF,
                                           0xFFD94F7A,
                                           {0xFFFADDE5, 0xFFFFF0F3, 0xFFF3D1E0, 0xFFFBE6EC},
                                           ThemePattern::nature,
                                           0.35},
                                          [](ThemeSpec& s) {
                                              s.fx.ambient = AmbientEffect::sakura;
                                              s.fx.bubbleDecor = BubbleDecor::sakura;
                                              s.fx.bubbleEntrance = BubbleEntrance::bloom;
                                              s.fx.bubbleShape = BubbleShape::round;
                                              s.fx.headerStyle = HeaderStyle::tinted;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::midnight()
{
    static const ThemeSpec spec = gallery({"Midnight",
                                           0xFF121530,
                                           0xFF7C8CFF,
                                           {0xFF2B3A8C, 0xFF6A3FA0, 0xFF1F7A8C, 0xFF3D2A80},
                                           ThemePattern::space,
                                           0.6,
                                           true},
                                          [](ThemeSpec& s) {
                                              s.fx.ambient = AmbientEffect::starfall;
                                              s.fx.bubbleDecor = BubbleDecor::sparkles;
                                              s.fx.buttonFrame = ButtonFrame::glow;
                                              s.fx.headerStyle = HeaderStyle::aurora;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::aurora()
{
    static const ThemeSpec spec = gallery({"Aurora",
                                           0xFF0F1E1C,
                                           0xFF34D399,
                                           {0xFF0E6B5C, 0xFF3BB78F, 0xFF1C3F7A, 0xFF5B2C83},
                                           ThemePattern::nature,
                                           0.6,
                                           true},
                                          [](ThemeSpec& s) {
                                              s.fx.ambient = AmbientEffect::fireflies;
                                              s.fx.bubbleDecor = BubbleDecor::vine;
                                              s.fx.bubbleShape = BubbleShape::leaf;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::arcade()
{
    static const ThemeSpec spec = gallery({"Arcade",
                                           0xFF160F24,
                                           0xFFFF4FD8,
                                           {0xFF7B2CBF, 0xFF00B4D8, 0xFFFF4FD8, 0xFF3A0CA3},
                                           ThemePattern::games,
                                           0.7,
                                           true},
                                          [](ThemeSpec& s) {
                                              s.fx.bubbleFrame = BubbleFrame::neon;
                                              s.fx.buttonFrame = ButtonFrame::neon;
                                              s.fx.bubbleEntrance = BubbleEntrance::pop;
                                              s.fx.bubbleShape = BubbleShape::sharp;
                                              s.fx.headerStyle = HeaderStyle::aurora;
                                              // Read by both variants: fromSpec and makeMatte each
                                              // give the second end of the own bubble the accent's
                                              // hue.
                                              s.fx.bubbleFill = BubbleFill::gradient;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::ocean()
{
    static const ThemeSpec spec = gallery({"Ocean",
                                           0xFF0B1B2B,
                                           0xFF38BDF8,
                                           {0xFF0E4D7A, 0xFF127A8A, 0xFF1B3B8C, 0xFF0B6E99},
                                           ThemePattern::sea,
                                           0.6,
                                           true},
                                          [](ThemeSpec& s) {
                                              s.fx.ambient = AmbientEffect::bubbles;
                                              s.fx.bubbleShape = BubbleShape::round;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::ember()
{
    static const ThemeSpec spec = gallery({"Ember",
                                           0xFF1E1412,
                                           0xFFFF8A3D,
                                           {0xFF8C2F1B, 0xFFB4561E, 0xFF5E1F3A, 0xFF9C3D12},
                                           ThemePattern::music,
                                           0.65,
                                           true},
                                          [](ThemeSpec& s) {
                                              // Overrides the gallery's 0. makeMatte sets the
                                              // skin's own texture back to 0, while look.texture
                                              // keeps this value in both variants.
                                              s.texture = 0.4;
                                              s.fx.ambient = AmbientEffect::embers;
                                              s.fx.bubbleFrame = BubbleFrame::glow;
                                              s.fx.bubbleFill = BubbleFill::gradient;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::nightCity()
{
    static const ThemeSpec spec = gallery({"Night City",
                                           0xFF101418,
                                           0xFFFACC15,
                                           {0xFF1E3A5F, 0xFF5B2A86, 0xFF0F5257, 0xFF6B2737},
                                           ThemePattern::city,
                                           0.65,
                                           true},
                                          [](ThemeSpec& s) {
                                              s.fx.ambient = AmbientEffect::rain;
                                              s.fx.bubbleFrame = BubbleFrame::neon;
                                              s.fx.bubbleEntrance = BubbleEntrance::slide;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::mint()
{
    // With no tune function, Mint is the plain set of gallery defaults under its own colours and
    // pattern.
    static const ThemeSpec spec = gallery(
        {"Mint", 0xFFEAF4EF, 0xFF2E9E6E, {0xFFC9EBD9, 0xFFE7F5C8, 0xFFBFE3E8, 0xFFDCEFD0}, ThemePattern::chat, 0.45});
    return spec;
}

const ThemeSpec& KestuSkin::peach()
{
    static const ThemeSpec spec = gallery(
        {"Peach", 0xFFF8EEE6, 0xFFD9604A, {0xFFFFD6BA, 0xFFFFE9C7, 0xFFF7C1CC, 0xFFFFDFD3}, ThemePattern::food, 0.45},
        [](ThemeSpec& s) { s.fx.bubbleFill = BubbleFill::pattern; });
    return spec;
}

const ThemeSpec& KestuSkin::lavender()
{
    static const ThemeSpec spec = gallery({"Lavender",
                                           0xFFEEEAF6,
                                           0xFF8B5CF6,
                                           {0xFFDCD3F5, 0xFFF3D9EC, 0xFFD4E2F7, 0xFFE9DDF7},
                                           ThemePattern::pets,
                                           0.45},
                                          [](ThemeSpec& s) {
                                              s.fx.bubbleDecor = BubbleDecor::hearts;
                                              s.fx.bubbleShape = BubbleShape::round;
                                              s.fx.bubbleEntrance = BubbleEntrance::pop;
                                          });
    return spec;
}

const ThemeSpec& KestuSkin::sky()
{
    static const ThemeSpec spec = gallery(
        {"Sky", 0xFFE9F1FA, 0xFF3B82F6, {0xFFCFE3FA, 0xFFE3F0FF, 0xFFD6E4F7, 0xFFF0F6FF}, ThemePattern::travel, 0.45},
        [](ThemeSpec& s) {
            s.fx.ambient = AmbientEffect::snow;
            s.fx.bubbleDecor = BubbleDecor::frost;
        });
    return spec;
}

const QList<ThemeSpec>& KestuSkin::builtInSpecs()
{
    // The list holds copies, so an element has another address than the spec that sakura(), for
    // instance, returns. Tell specs apart by content, not by address.
    static const QList<ThemeSpec> specs = {darkSpec(), lightSpec(), color(),    sakura(), midnight(),
                                           aurora(),   arcade(),    ocean(),    ember(),  nightCity(),
                                           mint(),     peach(),     lavender(), sky()};
    return specs;
}

// --- the toolkit theme ------------------------------------------------------------

MaterialTheme materialThemeFor(std::shared_ptr<const KestuSkin> skin, const QString& languageCode)
{
    // `skin` must not be null. The reference stays valid after the move at the end, because the
    // theme then owns the same object.
    const KestuSkin& s = *skin;
    MaterialTheme theme;
    MaterialTheme::Scheme& c = theme.scheme;
    const QColor black = argb(0xFF000000u);
    const QColor white = argb(0xFFFFFFFFu);
    // Chosen for the ground it is written on, accentDeep: black above a luminance of 0.45,
    // otherwise white.
    const QColor onSecondaryContainer = luminance(s.accentDeep) > 0.45 ? black : white;

    // Only a matte light skin takes the light values; a plain skin takes the dark ones whatever
    // its main colour.
    if (s.matte && !s.dark) {
        c.dark = false;
        c.error = argb(0xFFB00020u);
        c.onError = white;
        c.background = white;
        c.onBackground = black;
    } else {
        c.dark = true;
        c.error = argb(0xFFCF6679u);
        c.onError = black;
        c.background = argb(0xFF121212u);
        c.onBackground = white;
    }
    c.primary = s.accent;
    c.secondary = s.primaryButton();
    c.onSecondary = s.onPrimary();
    c.secondaryContainer = s.accentDeep;
    c.onSecondaryContainer = onSecondaryContainer;
    if (s.matte) {
        c.onPrimary = s.onPrimary();
        c.surface = s.panel;
        c.onSurface = s.text;
        c.onSurfaceVariant = s.subtext;
        c.surfaceTint = s.accent;
        c.outline = s.hairline;
    } else {
        c.onPrimary = black;
        c.surface = argb(0xFF121212u);
        c.onSurface = white;
        // What the scheme derives when these are not set.
        c.onSurfaceVariant = c.onSurface;
        c.surfaceTint = c.primary;
        c.outline = c.onBackground;
    }
    theme.scaffoldBackground = s.main;
    theme.fontFamily = QStringLiteral("Roboto");
    // When there is no fallback list for the language, the list stays empty and font() names
    // Roboto alone.
    theme.fontFallback = desktopFontFallback(languageCode).value_or(QStringList{});
    theme.layoutDirection = languageCode == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
    theme.skin = std::move(skin);
    return theme;
}

MaterialTheme materialThemeFor(std::shared_ptr<const KestuSkin> skin)
{
    // The language the texts are in: a system that prefers an unsupported
    // language first shows the next one it names, and is drawn for that one.
    return materialThemeFor(std::move(skin), appStrings().localeName());
}

QPalette MaterialTheme::palette() const
{
    QPalette p;
    // Needs `skin` to be set, which materialThemeFor does for the themes it returns.
    const KestuSkin& s = *skin;
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, s.text);
    p.setColor(QPalette::Base, s.inset);
    p.setColor(QPalette::AlternateBase, s.surface);
    p.setColor(QPalette::Text, s.text);
    p.setColor(QPalette::PlaceholderText, s.subtext);
    p.setColor(QPalette::Button, s.raisedFace);
    p.setColor(QPalette::ButtonText, s.text);
    p.setColor(QPalette::BrightText, scheme.error);
    p.setColor(QPalette::Highlight, scheme.primary);
    p.setColor(QPalette::HighlightedText, scheme.onPrimary);
    p.setColor(QPalette::Link, s.accentText);
    p.setColor(QPalette::ToolTipBase, s.surface);
    p.setColor(QPalette::ToolTipText, s.text);
    p.setColor(QPalette::Mid, s.hairline);
    // setColor without a group writes all groups, so the disabled colours must come after the
    // general ones; placed earlier, they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, s.subtext);
    p.setColor(QPalette::Disabled, QPalette::WindowText, s.subtext);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, s.subtext);
    return p;
}

QFont MaterialTheme::font() const
{
    QFont f;
    // The order is the order of preference: Qt turns to a later family for characters the earlier
    // ones lack. No size is set here, so the font keeps the default one until a caller chooses.
    QStringList families{fontFamily};
    families += fontFallback;
    f.setFamilies(families);
    return f;
}

// --- the application's skin ------------------------------------------------------

SkinNotifier::SkinNotifier(QObject* parent)
    : QObject(parent)
    , _value(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true)))
    , _current(_value)
{
}

SkinNotifier::~SkinNotifier() = default;

// Makes `skin` the target and lets the shown skin move to it. Pointers are compared, not contents,
// so a new object with equal colours still counts as a change. Null is ignored, which keeps _value
// set at all times.
void SkinNotifier::setValue(std::shared_ptr<const KestuSkin> skin)
{
    if (!skin || skin == _value)
        return;
    _value = std::move(skin);
    // Starts from what is on screen, so a change in the middle of a fade goes on from the
    // half-blended skin without a jump.
    _from = _current;
    if (_transition)
        _transition->stop();
    // Sent before the first step: _value is already the target here while _current is still the
    // old look.
    emit changed();
    if (_durationMs <= 0) {
        step(1);
        return;
    }
    // Made at the first animated change, owned by the notifier and reused afterwards. Connecting
    // inside this block keeps each tick to a single step().
    if (!_transition) {
        _transition = new QVariantAnimation(this);
        _transition->setStartValue(0.0);
        _transition->setEndValue(1.0);
        connect(_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) { step(t.toDouble()); });
    }
    _transition->setDuration(_durationMs);
    _transition->start();
}

void SkinNotifier::setTransitionDuration(int ms)
{
    _durationMs = std::max(0, ms);
    // stop() leaves the blend where it was, so step(1) is needed to reach the target. A new
    // duration above zero applies from the next change on, not to a fade under way.
    if (_durationMs == 0 && transitionRunning()) {
        _transition->stop();
        step(1);
    }
}

bool SkinNotifier::transitionRunning() const
{
    return _transition && _transition->state() == QAbstractAnimation::Running;
}

void SkinNotifier::step(double t)
{
    // At the end the target object itself is shown, not a blend: lerp at 1 would still carry the
    // old skin's chartColors and would be a second object beside _value.
    if (t >= 1 || !_from)
        _current = _value;
    else
        _current = std::make_shared<const KestuSkin>(_from->lerp(_value.get(), t));
    emit currentChanged();
}

SkinNotifier& skinNotifier()
{
    // Allocated once and never deleted, so objects destroyed late in the program's shutdown can
    // still reach it.
    static SkinNotifier* notifier = new SkinNotifier;
    return *notifier;
}

// --- reading the skin in controls ---------------------------------------------------

namespace {

// Keyed by the address of the widget that roots each scope. An entry must go when its widget does,
// since a later widget may be given the same address.
QHash<const QObject*, std::shared_ptr<const KestuSkin>>& scopes()
{
    static QHash<const QObject*, std::shared_ptr<const KestuSkin>> map;
    return map;
}

}  // namespace

// The nearest scope wins, the widget's own included; a null widget or one without a scope gets the
// shown skin. The reference lasts until that scope or the shown skin is replaced, which a fade
// does at each step, so read it afresh for each paint.
const KestuSkin& skinOf(const QWidget* widget)
{
    const auto& map = scopes();
    if (!map.isEmpty()) {
        // parentWidget() also leads out of a window, so a dialog with a parent takes the scope
        // that parent lies in.
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            auto it = map.constFind(w);
            if (it != map.constEnd())
                return **it;
        }
    }
    return skinNotifier().current();
}

// A null skin lifts the scope again, and the widgets below fall back to the next scoped ancestor
// or the shown skin.
void setSkinScope(QWidget* root, std::shared_ptr<const KestuSkin> skin)
{
    if (!root)
        return;
    // Asked before the insert, which would make it true. Replacing the skin of an existing scope
    // then adds no second connection.
    const bool known = scopes().contains(root);
    if (skin) {
        scopes().insert(root, std::move(skin));
        if (!known)
            QObject::connect(root, &QObject::destroyed, [root] { scopes().remove(root); });
    } else {
        scopes().remove(root);
    }
    // Changing the map repaints nothing by itself, so the root and its descendants at all depths
    // are asked to repaint.
    root->update();
    for (QWidget* child : root->findChildren<QWidget*>())
        child->update();
}

// Listens to currentChanged, which comes with each step of a fade, rather than to changed, which
// comes once before it. The widget is the connection's context, so the connection ends with it.
// Each call adds a connection, so one call per widget is enough.
void followSkin(QWidget* widget)
{
    QObject::connect(&skinNotifier(), &SkinNotifier::currentChanged, widget, qOverload<>(&QWidget::update));
}

}  // namespace kestu
