/*
 * Paints covers, nameplates, ornaments, backgrounds, styled names and button effects, the moving
 * ones as functions of a loop phase t that runs from 0 to 1. Scattered elements take their places
 * from a generator reseeded on each call, so a star or petal keeps its identity from frame to
 * frame and just t moves it. Costly pictures are kept in static caches keyed by what shaped them.
 * A styled name goes from layout to glyph coverage to a tinted copy that is stamped, with a direct
 * glyph fill as the fallback. The caches and scratch buffers are shared without a lock, so calls
 * must not overlap.
 */
#include "app/themes/page_decor/decor_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>
#include <QtGui/QStaticText>

#include "app/theme/skin_paint.h"
#include "app/widgets/straight_blend.h"

namespace kestu {

namespace {

constexpr double decorTau = 2 * std::numbers::pi;

// A negative opacity keeps the alpha already in argb. Any other value replaces that alpha rather
// than multiplying it, so 0xFF070B1F with 0.55 comes out at 55 percent, not opaque.
QColor decorArgb(quint32 argb, double opacity = -1)
{
    QColor colour = QColor::fromRgba(argb);
    if (opacity >= 0)
        colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// Deterministic numbers for one frame: seeded with the word's FNV-1a hash,
// stepped by splitmix64.
class DecorRandom {
public:
    // The numbers are told apart by their position in the sequence alone. Adding, dropping or
    // reordering a draw in a painting loop moves everything drawn after it to other places.
    explicit DecorRandom(std::string_view word)
    {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : word) {
            // The cast makes the hash the same whether plain char is signed or not.
            hash ^= std::uint8_t(c);
            hash *= 0x100000001b3ULL;
        }
        _state = hash;
    }
    double next()
    {
        std::uint64_t z = (_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The top 53 bits fill a double's precision exactly, so the result lies in [0, 1) and
        // cannot round up to 1. Callers multiply it by a width or height and stay inside the area.
        return double(z >> 11) * 0x1p-53;
    }

private:
    std::uint64_t _state;
};

// Each real cover begins and ends with the same colour, so the areas padded beyond the two ends of
// the moving base gradient match. The fallback gives two entries because decorStops needs at least
// two.
std::vector<quint32> decorCoverColours(ProfileCover cover)
{
    switch (cover) {
    case ProfileCover::aurora: return {0xFF0B3D4F, 0xFF1FB59A, 0xFF6A5ACD, 0xFF0B3D4F};
    case ProfileCover::sunset: return {0xFF3B1C5A, 0xFFE0457B, 0xFFFFA24C, 0xFF3B1C5A};
    case ProfileCover::ocean: return {0xFF052A4A, 0xFF0E7CB8, 0xFF3FD0E0, 0xFF052A4A};
    case ProfileCover::night: return {0xFF070B1F, 0xFF1B2350, 0xFF2E1F54, 0xFF070B1F};
    case ProfileCover::neon: return {0xFF12002B, 0xFFFF2BD6, 0xFF00E5FF, 0xFF12002B};
    case ProfileCover::sakura: return {0xFFFFD6E5, 0xFFF79AC0, 0xFFFFF0F5, 0xFFFFD6E5};
    case ProfileCover::none: break;
    }
    return {0x00000000, 0x00000000};
}

// The word is the seed for the cover's scattered elements. Of the covers, night and sakura draw
// from it, so changing one of those words rearranges its stars or petals.
const char* decorCoverWord(ProfileCover cover)
{
    switch (cover) {
    case ProfileCover::aurora: return "aurora";
    case ProfileCover::sunset: return "sunset";
    case ProfileCover::ocean: return "ocean";
    case ProfileCover::night: return "night";
    case ProfileCover::neon: return "neon";
    case ProfileCover::sakura: return "sakura";
    case ProfileCover::none: break;
    }
    return "";
}

// Spreads the colours evenly: four of them land at 0, 1/3, 2/3 and 1. It needs two or more, since
// a single colour would divide zero by zero.
void decorStops(QGradient& gradient, const std::vector<quint32>& colours)
{
    const double last = double(colours.size() - 1);
    for (std::size_t i = 0; i < colours.size(); ++i)
        gradient.setColorAt(double(i) / last, decorArgb(colours[i]));
}

// A filled band under the curve y(x) sampled every `step`, closed along the
// bottom edge.
template <class Curve>
QPainterPath decorCurtain(double w, double h, double step, Curve y)
{
    // Starts at the bottom left corner, so the first sample draws the left edge up to the curve.
    // The slack in the loop's bound admits a last sample when w is a rounding error short of a
    // multiple of step.
    QPainterPath path(QPointF(0, h));
    for (double x = 0; x <= w + 1e-9; x += step)
        path.lineTo(x, y(x));
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}

// The neon cover's rays never move: drawn once per size, stamped after.
const QImage& decorNeonRays(QPainter& painter, double w, double h, const QColor& line)
{
    // The key holds size and pixel ratio but not the colour, so `line` must be the same on every
    // call; another colour would be handed the first one's picture. The returned reference points
    // into the hash and has to be used before the next call.
    static QHash<QString, QImage> rays;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("%1x%2@%3").arg(w).arg(h).arg(dpr);
    auto it = rays.find(key);
    if (it != rays.end())
        return *it;
    // Dropping everything at once bounds the memory without tracking use: the cache holds 33
    // pictures at most. It must happen before the insert, or the new picture would go too.
    if (rays.size() > 32)
        rays.clear();
    QImage image(QSize(int(std::ceil(w * dpr)), int(std::ceil(h * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(line, 1.2));
        const double d = 0.45 * h;
        // Thirteen rays fan out from the horizon's middle. Their feet run from -w/2 to 3w/2, so
        // the outer ones leave through the sides of the picture instead of ending inside it.
        for (int i = -6; i <= 6; ++i)
            p.drawLine(QPointF(w / 2, d), QPointF(w / 2 + i * w / 6, h));
    }
    return *rays.insert(key, image);
}

// The cover's base and its own layer, from the origin, w × h.
void decorCoverFrame(QPainter& p, ProfileCover cover, double w, double h, double t)
{
    // One full turn per loop: a sine of c, or of a whole multiple of c, has the same value at t =
    // 0 and t = 1, so the motion closes without a jump.
    const double c = decorTau * t;
    // The gradient's ends swing sideways while their heights stay fixed. At t = 0 it runs from x =
    // 0 to 1.5w, at t = 0.25 from w/2 to w.
    QLinearGradient base(QPointF(w / 2 + (std::sin(c) - 1) * w / 2, 0), QPointF(w / 2 + (std::cos(c) + 1) * w / 2, h));
    decorStops(base, decorCoverColours(cover));
    p.fillRect(QRectF(0, 0, w, h), base);

    DecorRandom rnd(decorCoverWord(cover));
    p.setPen(Qt::NoPen);
    switch (cover) {
    case ProfileCover::night:
        for (int i = 0; i < 60; ++i) {
            // Three draws per star in this fixed order keep its place and size the same in each
            // frame. The phase enters just the brightness below, which swings between 0.3 and 1.
            const double x = rnd.next() * w;
            const double y = rnd.next() * h;
            const double r = 0.6 + 1.2 * rnd.next();
            p.setBrush(decorArgb(0xFFFFFFFF, 0.3 + 0.7 * (std::sin(i + 3 * c) + 1) / 2));
            p.drawEllipse(QPointF(x, y), r, r);
        }
        break;
    case ProfileCover::aurora:
        // Faint wide curtains: their edges need no smoothing, and filling
        // them without it costs a fraction.
        p.setRenderHint(QPainter::Antialiasing, false);
        // The three bands begin around 0.35h, 0.5h and 0.65h and overlap downwards, so 0.08 each
        // builds up to about 0.22 where all lie on top of each other. Smoothing stays off until
        // the caller's restore or the end of the layer's painter.
        p.setBrush(decorArgb(0xFF7CFFCB, 0.08));
        for (int i = 0; i < 3; ++i)
            p.drawPath(decorCurtain(w, h, 8, [&](double x) {
                return 14 * std::sin(x / 40 + c + i) + (0.35 + 0.15 * i) * h;
            }));
        break;
    case ProfileCover::ocean:
        p.setBrush(decorArgb(0xFFFFFFFF, 0.07));
        for (int i = 0; i < 3; ++i)
            p.drawPath(decorCurtain(w, h, 6, [&](double x) {
                return 6 * std::sin(x / 30 - (1 + 0.3 * i) * c) + (0.55 + 0.13 * i) * h;
            }));
        break;
    case ProfileCover::neon: {
        const QColor line = decorArgb(0xFFFF2BD6, 0.45);
        p.setPen(QPen(line, 1.2));
        p.setBrush(Qt::NoBrush);
        const double d = 0.45 * h;
        // The level lines are thin bands: filled, not stroked.
        for (int i = 0; i < 8; ++i) {
            // Each line moves two places per loop and wraps at eight, so at t = 1 every line
            // stands where another stood at t = 0 and the set looks unchanged.
            const double m = std::fmod(i + 2 * t, 8.0);
            // Squaring the place bunches the lines near the horizon, as perspective does. With h =
            // 100 the horizon is at 45, and m = 4 gives 45 + 55 × 0.25 = 58.75, well above the
            // middle of the ground.
            const double y = d + (h - d) * (m / 8) * (m / 8);
            p.fillRect(QRectF(0, y - 0.6, w, 1.2), line);
        }
        p.drawImage(QPointF(0, 0), decorNeonRays(p, w, h, line));
        break;
    }
    case ProfileCover::sakura:
        p.setBrush(decorArgb(0xFFE85A8E, 0.8));
        for (int i = 0; i < 18; ++i) {
            const double x0 = rnd.next() * w;
            // A petal travels from 10 above the top to 10 below the bottom. Its longer radius is
            // 4, so it is out of sight when it wraps from one end to the other.
            const double y = std::fmod(rnd.next() + t, 1.0) * (h + 20) - 10;
            p.save();
            p.translate(x0 + 10 * std::sin(y / 18 + i), y);
            // The angle is worked out in radians from the petal's height and number, while
            // rotate() takes degrees.
            p.rotate((y / 30 + i) * 180 / std::numbers::pi);
            p.drawEllipse(QPointF(0, 0), 4.0, 2.5);
            p.restore();
        }
        break;
    case ProfileCover::sunset:
        p.setBrush(decorArgb(0xFFFFD27A, 0.55));
        // The disc's centre bobs between 0.70h and 0.80h. Its radius follows the height alone, so
        // it stays round on a wide cover.
        p.drawEllipse(QPointF(0.75 * w, (0.75 - 0.05 * std::sin(c)) * h), 0.28 * h, 0.28 * h);
        break;
    case ProfileCover::none:
        break;
    }
}

// The fade's strength, 0–255, at `at` (0–1) along stops of (place, opacity).
int decorFadeAt(std::initializer_list<std::pair<double, double>> stops, double at)
{
    // `prev` trails `stop` by one, and the two are equal on the first pass. The list must hold at
    // least one stop, in rising order of place.
    const auto* prev = stops.begin();
    for (const auto* stop = stops.begin(); stop != stops.end(); prev = stop++) {
        if (at <= stop->first) {
            // Covers a position at or before the first stop, and two stops at one place, where the
            // division below would be by zero.
            if (stop == prev || stop->first <= prev->first)
                return int(std::lround(255 * stop->second));
            // For stops (0, 0.9) and (0.45, 0.5), at = 0.09 gives f = 0.2 and an opacity of 0.82,
            // which is returned as 209.
            const double f = (at - prev->first) / (stop->first - prev->first);
            return int(std::lround(255 * (prev->second + f * (stop->second - prev->second))));
        }
    }
    // Past the last stop its opacity holds. This is reached in practice, because a picture rounded
    // up to whole pixels can have a last row centre beyond 1.
    return int(std::lround(255 * prev->second));
}

// One premultiplied pixel scaled by a/255, rounded as the painter rounds.
inline quint32 decorScaled(quint32 x, quint32 a)
{
    // Works on two channels at once, each with eight spare bits above it for the product. Adding
    // the product's own high byte and 0x80 before the shift divides by 255 with rounding: 255 ×
    // 128 = 32640, plus 127 and 128 is 32895, and shifted by 8 that is 128.
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    // This pair already sits in its final bits, so it is masked and not shifted down. Scaling all
    // four channels by one factor keeps the pixel validly premultiplied.
    x &= 0xff00ff00;
    return x | t;
}

// Multiplies what the layer holds by the cover's fade: downwards by rows, and
// for the side fade across by columns too. The fade only changes along one
// axis at a time, so it is a factor per row or per column, applied in place;
// the painter's gradient fill in "destination in" mode costs several times more.
void decorCoverMask(QImage& layer, double w, double h, const CoverFade& fade)
{
    const int width = layer.width();
    const int height = layer.height();
    const double dpr = layer.devicePixelRatio();
    std::vector<quint32> rows(std::size_t(std::max(height, 0)));
    for (int y = 0; y < height; ++y) {
        // Rows are device pixels while h is logical, hence the pixel ratio; the half takes the
        // row's centre. A height of 10.2 at ratio 1 has 11 rows, the last one at about 1.03.
        const double at = (y + 0.5) / (h * dpr);
        // With a side fade the rows stay full down to 0.65 and are clear from 0.9. Without one
        // they start at 0.9 strength and are clear from 0.88.
        rows[std::size_t(y)] = quint32(fade.side ? decorFadeAt({{0, 1}, {0.65, 1}, {0.9, 0}, {1, 0}}, at)
                                                 : decorFadeAt({{0, 0.9}, {0.45, 0.5}, {0.88, 0}, {1, 0}}, at));
    }
    std::vector<quint32> columns;
    if (fade.side) {
        // The side fade starts at the given strength on the left edge and reaches zero halfway
        // across, so the right half ends up clear.
        columns.resize(std::size_t(std::max(width, 0)));
        for (int x = 0; x < width; ++x)
            columns[std::size_t(x)] =
                quint32(decorFadeAt({{0, std::clamp(*fade.side, 0.0, 1.0)}, {0.5, 0}, {1, 0}}, (x + 0.5) / (w * dpr)));
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(layer.scanLine(y));
        const quint32 a = rows[std::size_t(y)];
        // A clear row needs no column factors either, so the rest of the loop is skipped for it.
        // Rows at 255 likewise skip the first multiplication, which would change nothing.
        if (a == 0) {
            std::fill(line, line + width, 0u);
            continue;
        }
        if (a != 255)
            for (int x = 0; x < width; ++x)
                line[x] = decorScaled(line[x], a);
        if (fade.side)
            for (int x = 0; x < width; ++x)
                line[x] = decorScaled(line[x], columns[std::size_t(x)]);
    }
}

QImage decorLayer(QPainter& painter, const QSizeF& size)
{
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounding up keeps a partly covered last pixel: 10.3 wide at ratio 1.5 is 15.45, so 16
    // pixels.
    QImage layer(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    // Lets a painter on the layer work in logical units, the same ones the direct path uses.
    layer.setDevicePixelRatio(dpr);
    // A new QImage holds whatever its memory held, so it has to be cleared before anything is
    // blended onto it.
    layer.fill(Qt::transparent);
    return layer;
}

// A disc of `colour` blurred with `sigma`, made once per colour, radius and
// sigma; its centre lies at the middle of the image.
const QImage& decorBlurredDisc(QRgb colour, int radius, int sigma)
{
    static QHash<quint64, QImage> sprites;
    // Colour fills the upper 32 bits, radius bits 8 to 23 and sigma the lowest 8. Radii must stay
    // below 65536 and sigmas below 256, or different discs would share a key.
    const quint64 key = (quint64(colour) << 32) | (quint64(radius & 0xFFFF) << 8) | quint64(sigma & 0xFF);
    auto it = sprites.find(key);
    if (it != sprites.end())
        return *it;
    // Three sigmas around the disc leave room for the blur to run out before the picture's edge.
    // Radius 20 with sigma 8 gives a reach of 44 and a sprite 88 pixels square.
    const int reach = radius + 3 * sigma;
    QImage sprite(2 * reach, 2 * reach, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    {
        QPainter p(&sprite);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(colour));
        p.drawEllipse(QPointF(reach, reach), radius, radius);
    }
    blurImage(sprite, sigma);
    return *sprites.insert(key, sprite);
}

void decorDrawBlurred(QPainter& p, const QPointF& centre, double radius, QRgb colour, double opacity, int sigma)
{
    // Sprites are not dropped, so whole-pixel radii are what bounds their number: smoke uses 6 to
    // 20, at most 15 sprites, and bokeh 30 to 80, at most 51 per colour. A radius without such
    // limits would grow the cache on and on.
    const int r = std::max(1, int(std::lround(radius)));
    // The sprite is made opaque and the strength applied while drawing, so one sprite serves a
    // puff through its whole fade.
    const QImage& sprite = decorBlurredDisc(colour | 0xFF000000u, r, sigma);
    const double half = sprite.width() / 2.0;
    p.save();
    // setOpacity replaces the current value, so the painter's own opacity is multiplied in to
    // survive.
    p.setOpacity(p.opacity() * std::clamp(opacity, 0.0, 1.0));
    p.drawImage(QPointF(centre.x() - half, centre.y() - half), sprite);
    p.restore();
}

// Seeds for the ornaments: sparks, snow and hearts draw from them, while branches and smoke place
// their parts by index.
const char* decorOrnamentWord(OrnamentKind ornament)
{
    switch (ornament) {
    case OrnamentKind::branches: return "branches";
    case OrnamentKind::smoke: return "smoke";
    case OrnamentKind::sparks: return "sparks";
    case OrnamentKind::snow: return "snow";
    case OrnamentKind::hearts: return "hearts";
    case OrnamentKind::none: break;
    }
    return "";
}

// Seeds for the backgrounds: stars, bokeh and paper draw from them, so a changed word there gives
// a different picture.
const char* decorBackgroundWord(BackgroundKind background)
{
    switch (background) {
    case BackgroundKind::stars: return "stars";
    case BackgroundKind::waves: return "waves";
    case BackgroundKind::bokeh: return "bokeh";
    case BackgroundKind::grid: return "grid";
    case BackgroundKind::dusk: return "dusk";
    case BackgroundKind::paper: return "paper";
    case BackgroundKind::none: break;
    }
    return "";
}

// Draws one branch from the left edge with its root at the origin's side; the right-hand one is
// this same drawing mirrored by the caller. The caller's save and restore contain the pen and
// brush set here.
void decorBranch(QPainter& p, double c)
{
    QPainterPath stem(QPointF(0, 6));
    stem.quadTo(QPointF(30, 2), QPointF(64, 18));
    QPen pen(decorArgb(0xFF6B4A2B), 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(stem);
    p.setPen(Qt::NoPen);
    QPainterPath leaf(QPointF(0, 0));
    leaf.quadTo(QPointF(6, -5), QPointF(13, 0));
    leaf.quadTo(QPointF(6, 5), QPointF(0, 0));
    for (int j = 0; j < 6; ++j) {
        const double u = (j + 1) / 7.0;
        const bool even = j % 2 == 0;
        p.save();
        // Places the leaf near the stem with a simpler curve than the stem's own. The two meet at
        // the ends: height 6 at u = 0 and 18 at u = 1, where x is 64.
        p.translate(64 * u, 12 * u * u + 6);
        // Leaves lean about 52 degrees to alternate sides and rock by about 14 degrees. Adding j
        // to the phase keeps them from rocking in step.
        p.rotate(((even ? -0.9 : 0.9) + 0.25 * std::sin(j + c)) * 180 / std::numbers::pi);
        p.setBrush(decorArgb(even ? 0xFF6CC24A : 0xFF9BD770));
        p.drawPath(leaf);
        p.restore();
    }
}

QPolygonF decorSpark(const QPointF& centre, double size)
{
    QPolygonF star;
    // Points stand 45 degrees apart, alternately far and near, which makes a four-pointed star.
    // Size 5 puts the tips 5 from the centre and the notches 1.75.
    for (int k = 0; k < 8; ++k) {
        const double a = k * std::numbers::pi / 4;
        const double d = k % 2 == 0 ? size : 0.35 * size;
        star << centre + QPointF(std::cos(a) * d, std::sin(a) * d);
    }
    return star;
}

QPainterPath decorHeart(double x, double y, double s)
{
    // Starts at the lower tip, rises along the left lobe to the notch at y - 0.4s and comes back
    // down the right one. The second curve mirrors the first about x, so a change to one belongs
    // in both.
    QPainterPath heart(QPointF(x, y + 0.9 * s));
    heart.cubicTo(QPointF(x - 1.6 * s, y - 0.2 * s), QPointF(x - 0.6 * s, y - 1.3 * s), QPointF(x, y - 0.4 * s));
    heart.cubicTo(QPointF(x + 0.6 * s, y - 1.3 * s), QPointF(x + 1.6 * s, y - 0.2 * s), QPointF(x, y + 0.9 * s));
    heart.closeSubpath();
    return heart;
}

std::vector<quint32> decorNameColours(NameStyle style)
{
    switch (style) {
    case NameStyle::gold: return {0xFFB8892B, 0xFFFFF0B3, 0xFFD4A437, 0xFFFFF0B3, 0xFFB8892B};
    case NameStyle::rainbow: return {0xFFFF5C5C, 0xFFFFC24C, 0xFF6CE07A, 0xFF4CC3FF, 0xFFB57BFF, 0xFFFF5C5C};
    case NameStyle::fire: return {0xFFFF3D00, 0xFFFFB300, 0xFFFF6D00, 0xFFFFE082, 0xFFFF3D00};
    case NameStyle::ice: return {0xFF8FD3FF, 0xFFFFFFFF, 0xFF5FB6F5, 0xFFE3F6FF, 0xFF8FD3FF};
    case NameStyle::neon: return {0xFF00E5FF, 0xFFFF2BD6, 0xFF00E5FF};
    case NameStyle::plain: break;
    }
    // Two equal colours, because decorStops cannot spread a single one.
    return {0xFFFFFFFF, 0xFFFFFFFF};
}

// Used both for painting the glow and for buttonEffectReach, so the room asked for follows the
// blur.
constexpr double decorGlowBlur = 14;

}  // namespace

// Paints the cover clipped to a rounded box, straight onto the painter or, with a fade, by way of
// a layer. Painting nothing for an empty box also keeps the layer's size and the mask's divisions
// away from zero.
void paintPageCover(QPainter& painter, ProfileCover cover, const QRectF& box, double radius, CoverFade fade, double t)
{
    if (cover == ProfileCover::none || box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    // Intersecting keeps the clip the caller has set; replacing it would let the cover paint
    // outside the caller's area.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (!fade.on) {
        painter.translate(box.topLeft());
        decorCoverFrame(painter, cover, box.width(), box.height(), t);
    } else {
        // The fade scales finished pixels. Done on the target it would also fade what lies behind
        // the cover, so the cover is composed on its own picture first.
        QImage layer = decorLayer(painter, box.size());
        {
            // This painter ends with its block, before the mask writes the layer's pixels
            // directly.
            QPainter p(&layer);
            p.setRenderHint(QPainter::Antialiasing);
            decorCoverFrame(p, cover, box.width(), box.height(), t);
        }
        decorCoverMask(layer, box.width(), box.height(), fade);
        painter.drawImage(box.topLeft(), layer);
    }
    painter.restore();
}

namespace {

// One made nameplate: the part of its picture that is not clear (the side
// fade empties the right half, the fade downwards the last rows), cut out
// so that it is stamped as a whole image, the painter's quickest road.
struct DecorPlate {
    // Null when nothing of the plate is visible. That result is kept too, so a plate that comes
    // out clear is not painted again on each call.
    QImage seen;
};

// A nameplate's look and size, to 1/64 of a pixel.
struct DecorPlateKey {
    // The box's position is left out, since the plate is made at the origin and one picture serves
    // any place. Whole 64ths make near-equal sizes compare equal, which raw doubles would not.
    int cover;
    qint64 width, height, radius, sideFade, dpr;
    friend bool operator==(const DecorPlateKey&, const DecorPlateKey&) = default;
};

size_t qHash(const DecorPlateKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.cover, key.width, key.height, key.radius, key.sideFade, key.dpr);
}

QRect decorSeenPart(const QImage& picture)
{
    // Trims just the right and bottom, so the cut picture still belongs at the box's top left
    // corner. Rows are visited downwards, so the last row with a visible pixel is the bottom
    // without a comparison. A picture that is clear all over gives an empty rectangle.
    int right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                right = std::max(right, x);
                bottom = y;
            }
    }
    return right < 0 ? QRect() : QRect(0, 0, right + 1, bottom + 1);
}

}  // namespace

void paintNameplate(QPainter& painter, ProfileCover cover, const QRectF& box, double radius, double sideFade)
{
    if (cover == ProfileCover::none || box.isEmpty())
        return;
    static QHash<DecorPlateKey, DecorPlate> plates;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const auto fixed = [](double v) { return qint64(std::llround(v * 64)); };
    const DecorPlateKey key{int(cover),    fixed(box.width()), fixed(box.height()),
                            fixed(radius), fixed(sideFade),    fixed(dpr)};
    auto it = plates.find(key);
    if (it == plates.end()) {
        // Emptied before the new plate goes in, so at most 257 plates are held.
        if (plates.size() > 256)
            plates.clear();
        QImage plate = decorLayer(painter, box.size());
        {
            QPainter p(&plate);
            // Phase 0 is fixed here, which is why no phase appears in the key: a nameplate is a
            // still picture. The cover is painted at the origin, and the plate carries the
            // target's pixel ratio, so the sharpness matches.
            paintPageCover(p, cover, QRectF(QPointF(0, 0), box.size()), radius, CoverFade{true, sideFade}, 0);
        }
        const QRect seen = decorSeenPart(plate);
        // The visible part is measured in device pixels, as copy() expects. The copy keeps the
        // pixel ratio and so draws at its logical size.
        it = plates.insert(key, DecorPlate{seen.isEmpty() ? QImage() : plate.copy(seen)});
    }
    if (!it->seen.isNull())
        painter.drawImage(box.topLeft(), it->seen);
}

namespace {

// A name as laid out in one font.
struct DecorNameKey {
    // Colour is not part of the key, because a layout holds glyph positions and the pen is applied
    // when it is drawn.
    QFont font;
    QString text;
    friend bool operator==(const DecorNameKey&, const DecorNameKey&) = default;
};

size_t qHash(const DecorNameKey& key, size_t seed = 0) { return qHashMulti(seed, key.font, key.text); }

// Laid-out names, kept while they are painted frame after frame.
QHash<DecorNameKey, QStaticText>& decorNameLayouts()
{
    static QHash<DecorNameKey, QStaticText> layouts;
    return layouts;
}

// The glyphs of a laid-out name as coverage (drawn white, as glyphs are
// drawn into the window's picture: the same positions and edges), at one pixel ratio and one
// fraction of a device pixel: a moving name is its kept glyphs tinted by the
// gradient of the moment, one pass over a small picture instead of blending
// a gradient into every glyph anew.
struct DecorNameMaskKey {
    // Everything that changes a glyph's pixels is in the key. x64 and y64 hold the place within
    // the mask, margin included, so the same name moved by whole device pixels finds the same
    // mask.
    QFont font;
    QString text;
    qint64 dpr64 = 0;
    qint64 x64 = 0;
    qint64 y64 = 0;
    friend bool operator==(const DecorNameMaskKey&, const DecorNameMaskKey&) = default;
};

size_t qHash(const DecorNameMaskKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.text, key.dpr64, key.x64, key.y64);
}

QHash<DecorNameMaskKey, QImage>& decorNameMasks()
{
    static QHash<DecorNameMaskKey, QImage> masks;
    return masks;
}

// Counts the times glyphs are really drawn with a gradient in view: a mask being made or a direct
// fill. It stands still while names animate from kept masks.
int glyphFills = 0;

// Device pixels kept around the laid-out box for glyphs reaching past it.
constexpr int decorNameMaskMargin = 3;

// The kept coverage of `laid` drawn at `at` (logical) by a painter whose
// transform is `to`; false where the painter is turned or scaled, or draws
// into no device (the caller draws the text itself).
bool nameLetters(QPainter& p, const QStaticText& laid, const QFont& font, const QString& text, const QPointF& at,
                 StyledNameLetters& out)
{
    const QTransform& to = p.worldTransform();
    // The mask is drawn upright at the device's scale, so it can stand in for the text under a
    // plain shift but not under scaling or rotation.
    if (!p.device() || to.type() > QTransform::TxTranslate)
        return false;
    const double dpr = p.device()->devicePixelRatioF();
    const QPointF inDevice = to.map(at) * dpr;
    // Floor rather than truncation keeps the fraction positive left of the origin. At ratio 2, x =
    // 10.3 is device 20.6: the picture starts at 17 and the text 3.6 pixels into it, which the key
    // stores as 230. Device -0.4 gives -4 and again 3.6.
    const QPoint whole(int(std::floor(inDevice.x())) - decorNameMaskMargin,
                       int(std::floor(inDevice.y())) - decorNameMaskMargin);
    const QPointF within = inDevice - QPointF(whole);
    const auto fixed = [](double v) { return qint64(std::llround(v * 64)); };
    const DecorNameMaskKey key{font, text, fixed(dpr), fixed(within.x()), fixed(within.y())};
    QHash<DecorNameMaskKey, QImage>& masks = decorNameMasks();
    auto it = masks.find(key);
    if (it == masks.end()) {
        if (masks.size() > 256)
            masks.clear();
        const QSizeF size = laid.size() * dpr;
        // A margin on both sides, plus one pixel for the fraction by which the text is moved
        // inside the picture.
        QImage mask(int(std::ceil(size.width())) + 2 * decorNameMaskMargin + 1,
                    int(std::ceil(size.height())) + 2 * decorNameMaskMargin + 1, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        mask.setDevicePixelRatio(dpr);
        {
            QPainter q(&mask);
            q.setFont(font);
            q.setPen(QColor(255, 255, 255));
            // The offset is in device pixels, while the painter works in logical units because the
            // mask has its pixel ratio set.
            q.drawStaticText(within / dpr, laid);
        }
        ++glyphFills;
        it = masks.insert(key, mask);
    }
    // QImage shares its data, so the letters handed out stay valid after the cache is cleared.
    out.mask = *it;
    out.whole = whole;
    out.dpr = dpr;
    return true;
}

}  // namespace

namespace {

// A gradient's colours, as a table of evenly spaced premultiplied colours
// from its first stop to its last: a styled name reads one per device
// column on every frame of its loop, so the table is made once per set of
// stops and only looked up after.
constexpr int kGradientTable = 1024;

// The stops serve as the key: a table is reused when they compare equal, whatever the gradient's
// start, end or spread.
struct GradientTable {
    QGradientStops stops;
    std::array<quint32, kGradientTable> colours{};
};

const GradientTable& gradientTable(const QGradientStops& stops)
{
    // A short list searched in order, 16 tables at most. The returned reference can be invalidated
    // by the next call that adds a table, so gradientRow finishes with it before returning.
    static std::vector<GradientTable>* tables = new std::vector<GradientTable>;
    for (const GradientTable& table : *tables)
        if (table.stops == stops)
            return table;
    if (tables->size() >= 16)
        tables->clear();
    GradientTable& made = tables->emplace_back();
    made.stops = stops;
    // Index of the first stop at or beyond the current place. Places just grow, so it moves
    // forward and the stops are walked once for the whole table. This relies on the stops being
    // sorted.
    std::size_t next = 0;
    for (int i = 0; i < kGradientTable; ++i) {
        const double at = double(i) / double(kGradientTable - 1);
        while (next < std::size_t(stops.size()) && stops[qsizetype(next)].first < at)
            ++next;
        QColor colour;
        if (stops.isEmpty())
            colour = Qt::transparent;
        else if (next == 0)
            colour = stops.front().second;
        else if (next >= std::size_t(stops.size()))
            colour = stops.back().second;
        else {
            const auto& [fromAt, from] = stops[qsizetype(next - 1)];
            const auto& [toAt, to] = stops[qsizetype(next)];
            const double k = toAt > fromAt ? (at - fromAt) / (toAt - fromAt) : 1.0;
            // Channels are mixed unpremultiplied and the result is premultiplied when stored,
            // ready to be scaled by coverage alone.
            colour = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * k),
                                      float(from.greenF() + (to.greenF() - from.greenF()) * k),
                                      float(from.blueF() + (to.blueF() - from.blueF()) * k),
                                      float(from.alphaF() + (to.alphaF() - from.alphaF()) * k));
        }
        made.colours[std::size_t(i)] = qPremultiply(colour.rgba());
    }
    return made;
}

// The colour `gradient` gives the device columns 0 … width−1 of a row at
// their centres, spread as the gradient says.
void gradientRow(const QLinearGradient& gradient, quint32* into, int width)
{
    const GradientTable& table = gradientTable(gradient.stops());
    const QPointF start = gradient.start();
    const QPointF along = gradient.finalStop() - start;
    // This is the squared length. Dividing the dot product by it gives the place along the
    // gradient directly, 0 at its start and 1 at its end, with no square root.
    const double length = along.x() * along.x() + along.y() * along.y();
    // A gradient with no extent has no direction, so the row takes the last colour. Written as a
    // negation, the test catches a NaN length as well.
    if (!(length > 0)) {
        std::fill(into, into + width, table.colours.back());
        return;
    }
    // Table places per column, and the place of the first column's centre.
    const double perColumn = along.x() / length * (kGradientTable - 1);
    // The half is the pixel's centre. For a horizontal gradient from 0 to 100 the first place is
    // 0.005 × 1023 = 5.1, so entry 5, and each further column adds 10.23.
    double place = ((0.5 - start.x()) * along.x() + (0.5 - start.y()) * along.y()) / length * (kGradientTable - 1);
    const QGradient::Spread spread = gradient.spread();
    for (int x = 0; x < width; ++x, place += perColumn) {
        int i = int(std::floor(place + 0.5));
        if (spread == QGradient::ReflectSpread) {
            // One forward and one backward pass make 2048 entries. The remainder of a negative
            // number is negative, hence the correction; then the second half is mirrored, so 1030
            // reads entry 1017 and -1 becomes 2047 and reads entry 0.
            i %= 2 * kGradientTable;
            if (i < 0)
                i += 2 * kGradientTable;
            if (i >= kGradientTable)
                i = 2 * kGradientTable - 1 - i;
        } else if (spread == QGradient::RepeatSpread) {
            i %= kGradientTable;
            if (i < 0)
                i += kGradientTable;
        } else {
            // Pad spread: columns before the start or after the end take the end colours.
            i = std::clamp(i, 0, kGradientTable - 1);
        }
        into[x] = table.colours[std::size_t(i)];
    }
}

}  // namespace

const quint32* styledNameColumns(const StyledNameLetters& letters, const QLinearGradient& gradient)
{
    // One buffer shared by all calls, which grows and does not shrink. The returned pointer is
    // good until the next call, and just the first mask.width() entries belong to these letters.
    static std::vector<quint32>* row = new std::vector<quint32>;
    const QImage& mask = letters.mask;
    if (int(row->size()) < mask.width())
        row->resize(std::size_t(mask.width()));
    // A pen's gradient on glyphs follows the device's scale but not the
    // painter's shift: the picture's columns at their device places.
    const double dpr = letters.dpr;
    // Rebases the gradient to the mask's left column, in device pixels. With ratio 2 and the mask
    // at device x = 17 the origin is 8.5, so a gradient starting at x = 10 starts at column 3.
    const QPointF origin = QPointF(letters.whole) / dpr;
    QLinearGradient shifted = gradient;
    shifted.setStart((gradient.start() - origin) * dpr);
    shifted.setFinalStop((gradient.finalStop() - origin) * dpr);
    gradientRow(shifted, row->data(), mask.width());
    return row->data();
}

// Gives the mask's alpha the gradient's colours. One row of colours is used for all rows, which
// fits a horizontal gradient such as styledNameGradient makes. The result is a shared scratch
// picture: the next call overwrites it.
const QImage& tintStyledNameLetters(const StyledNameLetters& letters, const QLinearGradient& gradient)
{
    const QImage& mask = letters.mask;
    const double dpr = letters.dpr;
    static QImage tinted;
    // Grows to the largest letters seen in either direction and is then reused. It can be larger
    // than the mask, and pixels outside the mask's size are left from earlier names, so callers
    // must draw just that part.
    if (tinted.width() < mask.width() || tinted.height() < mask.height())
        tinted = QImage(std::max(tinted.width(), mask.width()), std::max(tinted.height(), mask.height()),
                        QImage::Format_ARGB32_Premultiplied);
    const quint32* colours = styledNameColumns(letters, gradient);
    const int width = mask.width();
    const int height = mask.height();
    // Set on each call because the same picture serves targets of different ratios. The pixel
    // pointer is taken afterwards, since a change to a shared image can move its data.
    tinted.setDevicePixelRatio(dpr);
    uchar* into = tinted.bits();
    const qsizetype stride = tinted.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        const auto* coverage = reinterpret_cast<const quint32*>(mask.constScanLine(y));
        auto* out = reinterpret_cast<quint32*>(into + y * stride);
        for (int x = 0; x < width; ++x) {
            const quint32 a = coverage[x] >> 24;
            // Fully clear and fully covered pixels need no multiplication; the partly covered
            // edges scale the premultiplied colour by their coverage.
            out[x] = a == 0 ? 0u : a == 255 ? colours[x] : straightByteMul(colours[x], a);
        }
    }
    return tinted;
}

namespace {

// Paints `laid` at `at` (logical) filled with `gradient` from its kept
// coverage; false where the letters cannot be kept.
bool paintNameFromMask(QPainter& p, const QStaticText& laid, const QFont& font, const QString& text,
                       const QPointF& at, const QLinearGradient& gradient, StyledNameLetters& letters)
{
    if (!nameLetters(p, laid, font, text, at, letters))
        return false;
    const QImage& tinted = tintStyledNameLetters(letters, gradient);
    p.save();
    // letters.whole already includes the painter's shift, so leaving the transform in place would
    // apply that shift twice.
    p.resetTransform();
    // The source rectangle, in picture pixels, cuts the current letters out of the larger scratch
    // picture and leaves older names' remains behind.
    p.drawImage(QPointF(letters.whole) / letters.dpr, tinted, QRectF(0, 0, letters.mask.width(), letters.mask.height()));
    p.restore();
    return true;
}

}  // namespace

namespace {

// The kept layout of `text` in `font`.
const QStaticText& decorNameLayout(const QFont& font, const QString& text)
{
    // The reference returned points into the hash. It has to be used before another name is laid
    // out, since an insert can move or clear the entries.
    QHash<DecorNameKey, QStaticText>& layouts = decorNameLayouts();
    const DecorNameKey key{font, text};
    auto it = layouts.find(key);
    if (it == layouts.end()) {
        if (layouts.size() > 512)
            layouts.clear();
        QStaticText laid(text);
        // A name is taken literally, so one containing <b> shows those characters instead of
        // turning bold.
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laying out for the font at once makes size() usable straight away, which the vertical
        // centring and the mask's size depend on.
        laid.prepare(QTransform(), font);
        it = layouts.insert(key, laid);
    }
    return *it;
}

// Aligned left and centred in height: a layout 18 high in a box of 40 starts 11 below the top.
QPointF decorNameAt(const QRectF& box, const QStaticText& laid)
{
    return QPointF(box.left(), box.top() + (box.height() - laid.size().height()) / 2);
}

}  // namespace

// Finds or makes the letters as paintStyledNameText would place them for the same box, font and
// text, without painting anything. False means there is nothing to keep: an empty text, or a
// painter that nameLetters turns down.
bool styledNameLetters(QPainter& painter, const QRectF& box, const QString& text, StyledNameLetters& letters)
{
    if (text.isEmpty())
        return false;
    const QFont font = painter.font();
    const QStaticText& laid = decorNameLayout(font, text);
    return nameLetters(painter, laid, font, text, decorNameAt(box, laid), letters);
}

namespace {

// The glyphs filled straight with the gradient as a pen, where no kept
// letters can stand in for them.
void fillNameGlyphs(QPainter& painter, const QPointF& at, const QStaticText& laid, const QLinearGradient& gradient)
{
    // Counted here as well, because this path draws the glyphs anew on each call.
    ++glyphFills;
    const QPen pen = painter.pen();
    painter.setPen(QPen(QBrush(gradient), 0));
    painter.drawStaticText(at, laid);
    painter.setPen(pen);
}

}  // namespace

void paintStyledNameLine(QPainter& painter, const QPointF& at, const QStaticText& line, const QString& text,
                         const QLinearGradient& gradient, StyledNameDrawn* drawn)
{
    // Cleared before any early return, so a null mask tells the caller that this call left no
    // letters to reuse.
    if (drawn)
        drawn->letters.mask = QImage();
    if (text.isEmpty())
        return;
    // Qt fills glyphs with a pen's gradient in the device's pixels and
    // leaves the painter's shift out, the widget's place in its window
    // included. The kept glyphs stand where the painter's own transform puts
    // them, so the gradient moves back by the rest: the widget's place.
    if (const QPaintDevice* device = painter.device()) {
        const double dpr = device->devicePixelRatioF();
        const QTransform& whole = painter.deviceTransform();
        const QTransform& own = painter.worldTransform();
        // The full transform counts in device pixels and holds the widget's place as well as the
        // painter's shift. At ratio 2, a widget at 30 with a painter shift of 5 has dx = 70, and
        // 70 / 2 - 5 = 30 is the place alone.
        const QPointF place(whole.dx() / dpr - own.dx(), whole.dy() / dpr - own.dy());
        QLinearGradient moved = gradient;
        moved.setStart(gradient.start() - place);
        moved.setFinalStop(gradient.finalStop() - place);
        StyledNameLetters letters;
        if (paintNameFromMask(painter, line, painter.font(), text, at, moved, letters)) {
            // The letters stand in the painter's own device pixels, the
            // device's are further by the widget's place.
            const QPointF shift(whole.dx() - own.dx() * dpr, whole.dy() - own.dy() * dpr);
            const QPoint offset(int(std::lround(shift.x())), int(std::lround(shift.y())));
            // The letters can be reported just when the widget's place is a whole number of device
            // pixels. At a fractional place the name has still been painted, but `drawn` keeps its
            // null mask.
            if (drawn && QPointF(offset) == shift)
                *drawn = {letters, place, letters.whole + offset};
            return;
        }
    }
    // Takes the gradient unmoved: this path hands it to Qt as a pen, which leaves the shift out by
    // itself.
    fillNameGlyphs(painter, at, line, gradient);
}

void paintStyledNameText(QPainter& painter, NameStyle style, const QRectF& box, const QString& text, double t,
                         bool onLight)
{
    if (text.isEmpty())
        return;
    const QStaticText& laid = decorNameLayout(painter.font(), text);
    const QPointF at = decorNameAt(box, laid);
    // A plain name uses the painter's own pen and needs neither gradient nor mask.
    if (style == NameStyle::plain) {
        painter.drawStaticText(at, laid);
        return;
    }
    const QLinearGradient gradient = styledNameGradient(style, box.left(), box.width(), t, onLight);
    // The layout reference stays good through this call, which touches the mask cache and not the
    // layouts.
    if (StyledNameLetters letters; paintNameFromMask(painter, laid, painter.font(), text, at, gradient, letters))
        return;
    fillNameGlyphs(painter, at, laid, gradient);
}

int styledNameGlyphFills() { return glyphFills; }

void paintPageOrnament(QPainter& painter, OrnamentKind ornament, const QSizeF& area, double t)
{
    if (ornament == OrnamentKind::none || area.isEmpty())
        return;
    const double w = area.width();
    const double h = area.height();
    const double c = decorTau * t;
    DecorRandom rnd(decorOrnamentWord(ornament));
    QPainter& p = painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    switch (ornament) {
    case OrnamentKind::branches:
        decorBranch(p, c);
        // Moves the origin to the right edge and flips x, so the second branch grows inwards: its
        // root lies at w and its tip at w - 64. Both get the same phase and rock symmetrically.
        p.translate(w, 0);
        p.scale(-1, 1);
        decorBranch(p, c);
        break;
    case OrnamentKind::smoke:
        for (int i = 0; i < 10; ++i) {
            // Ten puffs a tenth of the loop apart rise from the bottom, v = 0, to the top, v = 1,
            // alternating between left and right. At v = 0.5 a puff is 16 from its edge with
            // radius 13 and opacity 0.25; at the top it has faded out, which hides the wrap.
            const double v = std::fmod(i / 10.0 + t, 1.0);
            const double x = i % 2 == 0 ? v * 20 + 6 : w - (v * 20 + 6);
            decorDrawBlurred(p, QPointF(x, h * (1 - v)), 14 * v + 6, 0xFFD0D5DD, 0.5 * (1 - v), 8);
        }
        break;
    case OrnamentKind::sparks:
        for (int i = 0; i < 22; ++i) {
            // Both draws come before the skip below. If a dark spark left them out, all later
            // sparks would jump whenever it went dark.
            const double x = rnd.next() * w;
            const double y = rnd.next() * h;
            // The negative half of the sine counts as dark, so a spark is out for half of its
            // cycle. It goes through two cycles per loop.
            const double f = std::max(0.0, std::sin(1.3 * i + 2 * c));
            if (f <= 0)
                continue;
            p.setBrush(decorArgb(0xFFFFE08A, f));
            p.drawPolygon(decorSpark(QPointF(x, y), 2 + 3 * f));
        }
        break;
    case OrnamentKind::snow:
        p.setBrush(decorArgb(0xFFFFFFFF, 0.8));
        for (int i = 0; i < 30; ++i) {
            const double x0 = rnd.next() * w;
            // Each flake starts at its own height and falls exactly one height per loop, so at t =
            // 1 it is back where it began.
            const double v = std::fmod(rnd.next() + t, 1.0);
            const double r = 1.2 + 1.8 * rnd.next();
            p.drawEllipse(QPointF(x0 + 4 * std::sin(v * h / 14 + i), v * h), r, r);
        }
        break;
    case OrnamentKind::hearts:
        for (int i = 0; i < 9; ++i) {
            const double x0 = rnd.next() * w;
            const double v = std::fmod(rnd.next() + t, 1.0);
            const double s = 5 + 4 * rnd.next();
            // The heart fades as it rises and is clear at the top, so its return to the bottom is
            // not seen as a jump.
            p.setBrush(decorArgb(0xFFFF5C8A, 0.85 * (1 - v)));
            p.drawPath(decorHeart(x0 + 8 * std::sin(6 * v + i), h * (1 - v), s));
        }
        break;
    case OrnamentKind::none:
        break;
    }
    p.restore();
}

// Names the kinds whose painting below uses the phase. It has to agree with paintPageBackground: a
// kind that starts to use t belongs here too.
bool backgroundMoves(BackgroundKind background)
{
    return background == BackgroundKind::stars || background == BackgroundKind::waves ||
           background == BackgroundKind::bokeh;
}

void paintPageBackground(QPainter& painter, BackgroundKind background, const QSizeF& size, double t)
{
    if (background == BackgroundKind::none || size.isEmpty())
        return;
    const double w = size.width();
    const double h = size.height();
    const double c = decorTau * t;
    DecorRandom rnd(decorBackgroundWord(background));
    QPainter& p = painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF all(0, 0, w, h);
    switch (background) {
    case BackgroundKind::stars:
        p.fillRect(all, decorArgb(0xFF070B1F, 0.55));
        for (int i = 0; i < 90; ++i) {
            const double x = rnd.next() * w;
            const double y = rnd.next() * h;
            const double r = 0.5 + rnd.next();
            // Opacity swings between 0.15 and 0.65, four times per loop. Adding the star's index
            // spreads the twinkling so that they do not pulse together.
            p.setBrush(decorArgb(0xFFFFFFFF, 0.15 + 0.5 * (std::sin(i + 4 * c) + 1) / 2));
            p.drawEllipse(QPointF(x, y), r, r);
        }
        break;
    case BackgroundKind::waves:
        // The five bands are faint and wide, so unsmoothed edges do not show. They begin around
        // 0.5h to 0.9h and overlap to about 0.23 opacity at the bottom.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(decorArgb(0xFF3FD0E0, 0.05));
        for (int i = 0; i < 5; ++i)
            p.drawPath(decorCurtain(w, h, 10, [&](double x) {
                return 18 * std::sin(x / 60 + c + i) + (0.5 + 0.1 * i) * h;
            }));
        break;
    case BackgroundKind::bokeh: {
        static constexpr std::array<quint32, 4> colours{0xFFFF8A65, 0xFFFFD54F, 0xFF64B5F6, 0xFFBA68C8};
        for (int i = 0; i < 14; ++i) {
            // The disc circles its drawn place at a distance of up to 20 in each direction and
            // completes one round per loop. The draws go x, y, radius, and the order must stay.
            const double x = rnd.next() * w + 20 * std::sin(c + i);
            const double y = rnd.next() * h + 20 * std::cos(0.7 * i + c);
            const double r = 30 + 50 * rnd.next();
            decorDrawBlurred(p, QPointF(x, y), r, colours[std::size_t(i % 4)], 0.1, 24);
        }
        break;
    }
    case BackgroundKind::grid: {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(decorArgb(0xFFFFFFFF, 0.05), 1));
        // Lines begin at the left and top edges and stop before the far ones: a width of 400 gets
        // 15 vertical lines, the last at 392.
        for (double x = 0; x < w; x += 28)
            p.drawLine(QPointF(x, 0), QPointF(x, h));
        for (double y = 0; y < h; y += 28)
            p.drawLine(QPointF(0, y), QPointF(w, y));
        break;
    }
    case BackgroundKind::dusk: {
        QLinearGradient wash(QPointF(0, 0), QPointF(0, h));
        wash.setColorAt(0, decorArgb(0xFF3B1C5A, 0.5));
        wash.setColorAt(0.5, decorArgb(0xFFE0457B, 0.18));
        wash.setColorAt(1, decorArgb(0x00000000, 0));
        p.fillRect(all, wash);
        break;
    }
    case BackgroundKind::paper:
        p.fillRect(all, decorArgb(0xFFF5EBD7, 0.06));
        p.setBrush(decorArgb(0xFFFFFFFF, 0.04));
        // The number of specks is fixed, so a larger area gets a sparser grain and not more work.
        for (int i = 0; i < 400; ++i) {
            const double x = rnd.next() * w;
            const double y = rnd.next() * h;
            p.drawEllipse(QPointF(x, y), 0.7, 0.7);
        }
        break;
    case BackgroundKind::none:
        break;
    }
    p.restore();
}

QLinearGradient styledNameGradient(NameStyle style, double left, double width, double t, bool onLight)
{
    // The colours of a style are made once (deepened on a light skin);
    // every frame only slides them.
    static std::array<std::array<std::optional<QLinearGradient>, 2>, 6> made;
    // One slot per style and per light or dark skin, filled on first use. The remainder keeps the
    // index inside the array.
    std::optional<QLinearGradient>& kept = made[std::size_t(style) % made.size()][onLight ? 1 : 0];
    if (!kept) {
        QLinearGradient base;
        std::vector<quint32> colours = decorNameColours(style);
        if (onLight)
            for (quint32& colour : colours) {
                QColor c = QColor::fromRgba(colour).toHsl();
                // Colours lighter than the cap are brought down to it with hue and saturation
                // kept, so they stand out on a light background; darker ones pass unchanged.
                if (c.lightnessF() > styledNameLightCap)
                    c.setHslF(c.hslHueF(), c.hslSaturationF(), styledNameLightCap, c.alphaF());
                colour = c.rgba();
            }
        decorStops(base, colours);
        base.setSpread(QGradient::ReflectSpread);
        kept = base;
    }
    // With reflect spread the pattern repeats after two widths, so a slide of 2 × width closes the
    // loop. At width 100 and t = 0.25 the gradient runs from left + 50 to left + 150.
    const double shift = 2 * width * t;
    QLinearGradient gradient = *kept;
    gradient.setStart(QPointF(left + shift, 0));
    // At least one unit long, so a box without width still has a gradient with a direction. Both
    // ends are at y = 0, which keeps it horizontal as the tinting needs.
    gradient.setFinalStop(QPointF(left + std::max(1.0, width) + shift, 0));
    return gradient;
}

double buttonEffectReach(ButtonEffectKind effect)
{
    // Must follow what paintButtonEffectBehind draws: the glow goes 14 of blur plus 1 of spread
    // beyond the box, the rim 1, half of its pen. The shine is clipped to the box and needs no
    // room.
    return effect == ButtonEffectKind::glow ? decorGlowBlur + 1 : effect == ButtonEffectKind::rim ? 1 : 0;
}

void paintButtonEffectBehind(QPainter& painter, ButtonEffectKind effect, const QRectF& box, double radius,
                             const QColor& color, double t)
{
    if (box.isEmpty())
        return;
    if (effect == ButtonEffectKind::rim) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the box's outline, so one unit lies outside and one inside.
        painter.setPen(QPen(color, 2));
        painter.drawRoundedRect(box, radius, radius);
        painter.restore();
    } else if (effect == ButtonEffectKind::glow) {
        BoxShadow glow;
        glow.color = color;
        // Scales the colour's own alpha by 0.35 at t = 0, 0.70 at t = 0.5 and 0.35 again at t = 1,
        // so the pulse closes without a jump.
        glow.color.setAlphaF(float(std::clamp(color.alphaF() * (0.35 + 0.35 * std::sin(std::numbers::pi * t)), 0.0, 1.0)));
        glow.blurRadius = decorGlowBlur;
        glow.spreadRadius = 1;
        paintBoxShadow(painter, box, radius, false, glow);
    }
}

void paintButtonEffectOver(QPainter& painter, ButtonEffectKind effect, const QRectF& box, double radius, double t)
{
    if (effect != ButtonEffectKind::shine || box.isEmpty())
        return;
    // Maps -1 to 1 in each direction onto the box: (-1, -1) is its top left corner and (0, 0) its
    // centre.
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + box.width() / 2 + x * box.width() / 2, box.top() + box.height() / 2 + y * box.height() / 2);
    };
    // The band sweeps from left to right, slanted because its ends differ in height. On a box at
    // least twice as wide as high it lies wholly outside at t = 0 and at t = 1, so the restart is
    // not visible.
    QLinearGradient band(at(6 * t - 3, -1), at(6 * t - 2, 1));
    band.setColorAt(0, decorArgb(0xFFFFFFFF, 0));
    band.setColorAt(0.5, decorArgb(0xFFFFFFFF, 0.35));
    band.setColorAt(1, decorArgb(0xFFFFFFFF, 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.setClipPath(clip, Qt::IntersectClip);
    // Fills the whole box each time: the gradient is clear at both ends and stays so beyond them,
    // which leaves just the band visible. The clip keeps it off the rounded corners.
    painter.fillRect(box, band);
    painter.restore();
}

}  // namespace kestu
