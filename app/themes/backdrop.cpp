/*
 * Makes the background pictures on first request and paints them into two widgets. A request for a
 * missing doodle or grain tile returns nothing and queues the drawing for a later pass of the
 * event loop; storing the result bumps themeImagesReady, on which each ThemeBackdrop asks again
 * and repaints. Wallpapers go another way: a worker decodes and blurs, and the finished handler on
 * the application's thread fills the cache and the waiting widget. The store behind images() has
 * no lock, so its caches belong to that thread alone. BackdropPulse::bump starts the colour turn,
 * which ThemeBackdrop then advances by timer.
 */
#include "app/themes/backdrop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QApplication>

#include "app/core/color_math.h"
#include "app/theme/skin_paint.h"
#include "app/widgets/icons.h"
#include "platform/accessibility.h"

namespace kestu {

namespace {

// A small deterministic generator of doubles, integers and booleans.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : _state(seed)
    {
    }
    // Shifting by 11 leaves 53 bits, as many as a double holds exactly; the factor 2^-53 brings
    // them into 0 up to, but not including, 1.
    double nextDouble() { return double(next() >> 11) * 0x1.0p-53; }
    // For a positive bound the result lies in 0 to bound - 1, because nextDouble stays below 1:
    // with bound 15, 0.99 gives int(14.85) = 14.
    int nextInt(int bound) { return int(nextDouble() * bound); }
    bool nextBool() { return (next() >> 63) != 0; }

private:
    // A splitmix64 step: the state advances by an odd constant, wrapping at 64 bits, and the
    // shifts and multiplications scatter the bits of a copy. The state itself is never mixed, so a
    // seed of 0 works as well as another.
    std::uint64_t next()
    {
        std::uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t _state;
};

double easeInOutCubic(double t)
{
    // The two halves meet at 0.5 and mirror each other: 0.25 gives 0.0625 and 0.75 gives 0.9375.
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

// The glyphs of each doodle pattern, in the kit's icon font.
const QList<char16_t>& glyphsOf(ThemePattern pattern)
{
    static const QHash<int, QList<char16_t>> sets = {
        {int(ThemePattern::chat), {0xe0cb, 0xe87e, 0xe83a, 0xea22, 0xe163, 0xe02a, 0xe412, 0xe405, 0xe0e6, 0xe9ef,
                                   0xe7f5, 0xe8dc, 0xe766, 0xe90f, 0xe0bf}},
        {int(ThemePattern::space),
         {0xeb9b, 0xe80b, 0xe83a, 0xf03d, 0xe65f, 0xeb3a, 0xe3e4, 0xe3ac, 0xe894, 0xe3a5, 0xe838, 0xe2db}},
        {int(ThemePattern::nature),
         {0xea35, 0xe545, 0xea63, 0xeb4c, 0xe430, 0xe2bd, 0xe798, 0xea99, 0xf205, 0xe3e3, 0xea1c, 0xe564}},
        {int(ThemePattern::music),
         {0xe405, 0xf01f, 0xe019, 0xe521, 0xe1b8, 0xe02a, 0xe03d, 0xe32d, 0xe03e, 0xe3a1, 0xe01d, 0xe030}},
        {int(ThemePattern::games),
         {0xea28, 0xeb40, 0xe87b, 0xe338, 0xea23, 0xe332, 0xea2f, 0xea0b, 0xe87e, 0xe83a, 0xead5, 0xe9e0}},
        {int(ThemePattern::food),
         {0xe552, 0xefef, 0xea69, 0xe7e9, 0xea64, 0xea61, 0xe540, 0xea53, 0xeacc, 0xea1b, 0xe541, 0xe56c}},
        {int(ThemePattern::pets),
         {0xe91d, 0xe799, 0xf1ea, 0xe87e, 0xea1c, 0xe868, 0xe7e9, 0xe332, 0xea63, 0xf205, 0xeb4c, 0xe798}},
        {int(ThemePattern::travel),
         {0xe539, 0xf235, 0xe55b, 0xe87a, 0xe53a, 0xeb3e, 0xe532, 0xe570, 0xe531, 0xe3b0, 0xe80b, 0xe3f7}},
        {int(ThemePattern::love),
         {0xe87d, 0xe87e, 0xea70, 0xe545, 0xe7e9, 0xea65, 0xe8b1, 0xea22, 0xe83a, 0xe65f, 0xe158, 0xf03d}},
        {int(ThemePattern::tech),
         {0xe322, 0xe30a, 0xe32c, 0xe328, 0xe312, 0xe323, 0xf01f, 0xe30d, 0xe86f, 0xeb8e, 0xea0b, 0xe63e}},
        {int(ThemePattern::sea),
         {0xe502, 0xf1cd, 0xf084, 0xe176, 0xeb3e, 0xe532, 0xead7, 0xf1ea, 0xe798, 0xe430, 0xebce, 0xe50c}},
        {int(ThemePattern::city),
         {0xea40, 0xe7f1, 0xe7ee, 0xe8d1, 0xe541, 0xe530, 0xe570, 0xe559, 0xe565, 0xe56c, 0xea62, 0xea63}},
    };
    static const QList<char16_t> none;
    const auto it = sets.constFind(int(pattern));
    // A pattern without an entry yields the shared empty list, which is how isDoodle tells the
    // kinds apart. Both lists are static, so the returned reference stays valid.
    return it == sets.constEnd() ? none : *it;
}

// The doubles are compared exactly. That works because the scale goes through quantisedScale
// before a key is built, so 0.98 and 1.01 both become 1.0 and find the same tile.
struct TileKey {
    ThemePattern pattern;
    double scale;
    double ratio;
    bool operator==(const TileKey&) const = default;
};

size_t qHash(const TileKey& k, size_t seed = 0) { return qHashMulti(seed, int(k.pattern), k.scale, k.ratio); }

// The keys in order and in tiles must stay the same set: whatever inserts or evicts in one has to
// do so in the other, or the size limit no longer holds.
struct ThemeImages {
    QList<TileKey> order;  // least recently used first
    QHash<TileKey, QImage> tiles;
    // Keys whose drawing is queued but not done; they keep repeated requests from queuing it
    // again.
    QSet<TileKey> rendering;
    std::optional<QImage> grain;
    bool grainRendering = false;
    // In order of storing: a cache hit does not move a wallpaper, unlike a doodle tile.
    QList<QString> wallpaperOrder;
    QHash<QString, QImage> wallpapers;
};

ThemeImages& images()
{
    static ThemeImages store;
    return store;
}

constexpr int kTileCache = 16;
constexpr int kWallpaperCache = 4;

// Recolours a picture while keeping its shape. SourceIn multiplies the colour by the alpha already
// there, so a pixel at alpha 0.5 filled with a colour at 0.2 ends at 0.1. White glyphs can
// therefore serve every ink.
QImage tinted(const QImage& source, const QColor& colour)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The conversion may share its pixels with source; painting detaches the copy first, so a
    // cached tile is never altered.
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

// The tile is stored in device pixels, so the brush shrinks it back to logical units: at ratio 2 a
// tile 640 pixels wide repeats every 320 units and stays sharp.
QBrush tileBrush(const QImage& image, double ratio)
{
    QBrush brush(image);
    brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    return brush;
}

// The alignment runs from -1 to 1 on each axis: (-1, -1) is the top left corner, (0, 0) the
// centre.
QPointF alignmentPoint(const QRectF& rect, const QPointF& alignment)
{
    return rect.center() + QPointF(alignment.x() * rect.width() / 2, alignment.y() * rect.height() / 2);
}

// Walks clockwise along the edges of the square, a quarter of the phase per edge. For k = 0 and
// phase 0.125, p is 0.5, halfway between the first two corners: (0, -1), the middle of the top
// edge.
QPointF cornerAt(int k, double phase)
{
    static const QPointF corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    double p = std::fmod(k + 4 * phase, 4.0);
    // fmod keeps the sign of its input, and ThemeBackdrop::phase runs from -0.25 to 0 in the turn
    // that closes the circle.
    if (p < 0)
        p += 4;
    // Adding 4 to a tiny negative p can round to exactly 4; the limit keeps the index inside the
    // array, and f = 1 then still lands on the right corner.
    const int i = std::min(3, int(std::floor(p)));
    const double f = p - i;
    return corners[i] + (corners[(i + 1) % 4] - corners[i]) * f;
}

// Beyond the radius the last stop goes on at zero opacity, so filling the whole rect leaves the
// far parts as they were.
void glow(QPainter& p, const QRectF& rect, const QColor& colour, const QPointF& centre)
{
    QRadialGradient g(alignmentPoint(rect, centre), 1.1 * std::min(rect.width(), rect.height()));
    g.setColorAt(0, colour);
    g.setColorAt(1, withOpacity(colour, 0));
    p.fillRect(rect, g);
}

}  // namespace

ValueNotifier<int>& themeImagesReady()
{
    // Allocated once and never deleted, so widgets and static objects torn down at exit can still
    // refer to it.
    static auto* ready = new ValueNotifier<int>(0);
    return *ready;
}

ValueNotifier<int>& BackdropPulse::sends()
{
    static auto* sends = new ValueNotifier<int>(0);
    return *sends;
}

void BackdropPulse::bump() { sends().setValue(sends().value() + 1); }

bool isDoodle(ThemePattern pattern) { return !glyphsOf(pattern).isEmpty(); }

double quantisedScale(double scale) { return std::round(scale * 20) / 20; }

// Draws in logical units and lets the painter scale to pixels. At scale 0.5 and ratio 2 the side T
// is 160, the image 320 pixels wide, and each of the 5 x 5 cells 32 units.
QImage renderDoodleTile(ThemePattern pattern, double scale, double ratio)
{
    const QList<char16_t>& glyphs = glyphsOf(pattern);
    const double T = 320 * scale;
    const int N = int(std::lround(T * ratio));
    QImage image(N, N, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // This has to come before the glyph is picked, which takes a remainder by the number of
    // glyphs.
    if (glyphs.isEmpty() || N <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(ratio, ratio);
    p.setPen(Qt::white);
    // The seed depends on the pattern alone, so a pattern keeps its arrangement at every scale and
    // ratio and after each eviction.
    Random random(std::uint64_t(int(pattern)) * 7919 + 17);
    const int n = int(glyphs.size());
    int g = random.nextInt(n);
    const double C = T / 5;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // One draw per statement fixes the order. Adding, dropping or swapping a draw would
            // rearrange every glyph after it.
            const double u1 = random.nextDouble();
            const double u2 = random.nextDouble();
            const double u3 = random.nextDouble();
            const double u4 = random.nextDouble();
            // Odd rows are moved by half a cell, and each glyph strays by at most 0.175 of a cell
            // either way. The last glyph of an odd row thus sits about on the right edge and
            // relies on the wrapped copies below.
            const double x = (j + 0.5 + (i % 2 == 1 ? 0.5 : 0)) * C + (u1 - 0.5) * 0.35 * C;
            const double y = (i + 0.5) * C + (u2 - 0.5) * 0.35 * C;
            const double s = (0.42 + 0.2 * u3) * C;
            const double angle = (u4 - 0.5) * 0.9;
            // Moving on by one or two keeps consecutive glyphs different in any set of three or
            // more.
            g = (g + (random.nextBool() ? 1 : 2)) % n;
            p.setFont(iconFont(s));
            const QString glyph{QChar(glyphs[g])};
            // Each glyph is drawn at up to nine places one tile apart, so what is cut off at one
            // edge comes in at the opposite one and the repeated tile shows no seam.
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    const double X = x + dx * T;
                    const double Y = y + dy * T;
                    // Copies centred more than s outside the tile are left out.
                    if (X < -s || X > T + s || Y < -s || Y > T + s)
                        continue;
                    p.save();
                    p.translate(X, Y);
                    p.rotate(angle * 180 / std::numbers::pi);
                    p.drawText(QRectF(-s, -s, 2 * s, 2 * s), Qt::AlignCenter, glyph);
                    p.restore();
                }
            }
        }
    }
    return image;
}

QImage renderGrain()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the loop below skips many of them.
    image.fill(Qt::transparent);
    // A fixed seed gives the same grain in every run.
    Random random(4242);
    for (int y = 0; y < 128; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 128; ++x) {
            // About 45 percent of the pixels stay clear; the rest get an even spread of alpha. A
            // draw of 0.78 gives 0.33 / 0.55 = 0.6, an alpha of 153.
            const double r = random.nextDouble();
            if (r < 0.45)
                continue;
            const int a = int(std::lround((r - 0.45) / 0.55 * 255));
            line[x] = qPremultiply(qRgba(255, 255, 255, a));
        }
    }
    return image;
}

std::optional<QImage> doodleTile(ThemePattern pattern, double scale, double ratio)
{
    ThemeImages& store = images();
    const TileKey key{pattern, quantisedScale(scale), ratio};
    if (const auto it = store.tiles.constFind(key); it != store.tiles.constEnd()) {
        // A hit moves the key to the end, which makes the front the least recently used.
        store.order.removeOne(key);
        store.order.append(key);
        return *it;
    }
    if (!store.rendering.contains(key)) {
        store.rendering.insert(key);
        // The caller may be in the middle of painting, so the drawing waits for the event loop.
        // The key is captured by value because this call is over by then.
        QTimer::singleShot(0, qApp, [key] {
            ThemeImages& s = images();
            // The key holds the rounded scale, so the tile is drawn at the very scale it is filed
            // under.
            const QImage tile = renderDoodleTile(key.pattern, key.scale, key.ratio);
            s.rendering.remove(key);
            if (tile.isNull())
                return;
            // Evicts down to 15 so that the insertion below ends at 16 at most.
            while (s.order.size() > kTileCache - 1)
                s.tiles.remove(s.order.takeFirst());
            s.tiles.insert(key, tile);
            s.order.append(key);
            // Comes after the insertion, so a listener that asks again at once finds the tile.
            themeImagesReady().setValue(themeImagesReady().value() + 1);
        });
    }
    return std::nullopt;
}

// One picture serves every scale and ratio, so a flag takes the place of a key and nothing is
// evicted.
std::optional<QImage> grainTile()
{
    ThemeImages& store = images();
    if (store.grain)
        return store.grain;
    if (!store.grainRendering) {
        store.grainRendering = true;
        QTimer::singleShot(0, qApp, [] {
            images().grain = renderGrain();
            images().grainRendering = false;
            themeImagesReady().setValue(themeImagesReady().value() + 1);
        });
    }
    return std::nullopt;
}

// Leaves the wallpapers alone; resetWallpapers clears those.
void resetThemeImages()
{
    ThemeImages& store = images();
    store.order.clear();
    store.tiles.clear();
    store.rendering.clear();
    store.grain.reset();
    store.grainRendering = false;
}

int cachedTileCount() { return int(images().tiles.size()); }

bool tileCached(ThemePattern pattern, double scale, double ratio)
{
    // Looks without touching the order, so asking does not count as a use.
    return images().tiles.contains(TileKey{pattern, quantisedScale(scale), ratio});
}

// --- painting ---

void paintBackdropColors(QPainter& p, const QRectF& rect, const std::optional<QList<Argb>>& colors,
                         const SkinGradient& fallback, double phase)
{
    if (!colors || colors->size() < 2) {
        p.fillRect(rect, fallback.brush(rect));
        return;
    }
    const QList<Argb>& c = *colors;
    // The diagonal joins corners 0 and 2 and the glows sit at 1 and 3. All take the same phase and
    // so turn as one figure; at phase 0 the diagonal starts at the top left and the first glow is
    // at the top right.
    QLinearGradient diagonal(alignmentPoint(rect, cornerAt(0, phase)), alignmentPoint(rect, cornerAt(2, phase)));
    diagonal.setColorAt(0, QColor::fromRgba(c[0]));
    // With three or more colours the third ends the diagonal and the second becomes a glow.
    // Colours after the fourth are not used.
    diagonal.setColorAt(1, QColor::fromRgba(c.size() == 2 ? c[1] : c[2]));
    p.fillRect(rect, diagonal);
    if (c.size() >= 3)
        glow(p, rect, QColor::fromRgba(c[1]), cornerAt(1, phase));
    if (c.size() >= 4)
        glow(p, rect, QColor::fromRgba(c[3]), cornerAt(3, phase));
}

// The order matters: colours first, then the pattern, then the grain over both.
void BackdropPainter::paint(QPainter& p, const QRectF& rect) const
{
    paintBackdropColors(p, rect, look.backdrop, gradient, phase);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    if (tile) {
        if (!look.patternInverted) {
            // The ink stays faint even at full pattern opacity: in a dark theme 0.5 gives 0.16,
            // and 1 gives 0.27.
            const double a = dark ? 0.05 + 0.22 * look.patternOpacity : 0.04 + 0.16 * look.patternOpacity;
            p.fillRect(rect, tileBrush(tinted(*tile, withOpacity(ink, a)), tileRatio));
        } else {
            // Inverted, a sheet of the base colour covers the gradient and the glyphs are holes in
            // it. The sheet needs an image of its own, since DestinationOut on p would also erase
            // the colours painted before.
            const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            QImage layer((rect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(dpr);
            // Covers between 0.55 and 0.95 as the pattern opacity goes from 0 to 1.
            layer.fill(withOpacity(look.baseColor, look.patternOpacity * 0.4 + 0.55));
            {
                // The inner scope ends this painter before the layer is drawn.
                QPainter q(&layer);
                q.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                q.fillRect(QRectF(QPointF(), rect.size()), tileBrush(*tile, tileRatio));
            }
            p.drawImage(rect.topLeft(), layer);
        }
    } else {
        const QColor colour = withOpacity(ink, look.patternOpacity * 0.14 + 0.04);
        const double scale = look.patternScale;
        // The loops advance by this step, so patternScale has to be above zero for them to end.
        const double step = 34 * scale;
        const double W = rect.width();
        const double H = rect.height();
        p.save();
        p.translate(rect.topLeft());
        p.setRenderHint(QPainter::Antialiasing);
        switch (look.pattern) {
        case ThemePattern::grid:
            p.setPen(QPen(colour, 1));
            for (double x = 0; x < W; x += step)
                p.drawLine(QPointF(x, 0), QPointF(x, H));
            for (double y = 0; y < H; y += step)
                p.drawLine(QPointF(0, y), QPointF(W, y));
            break;
        case ThemePattern::diagonal:
            p.setPen(QPen(colour, 1));
            // Starting at -H covers the lines that enter through the left edge; each falls at 45
            // degrees from top to bottom.
            for (double d = -H; d < W; d += step)
                p.drawLine(QPointF(d, 0), QPointF(d + H, H));
            break;
        case ThemePattern::dots:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (double y = step / 2; y < H; y += step)
                for (double x = step / 2; x < W; x += step)
                    p.drawEllipse(QPointF(x, y), 1.6 * scale, 1.6 * scale);
            break;
        case ThemePattern::blobs: {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            const double cell = 56 * scale;
            int row = 0;
            for (double y = cell / 2; y < H; y += cell, ++row)
                for (double x = cell / 2 + (row % 2 == 1 ? cell / 2 : 0); x < W; x += cell)
                    p.drawEllipse(QPointF(x, y), 7 * scale, 7 * scale);
            break;
        }
        default:
            break;  // none, linen, and doodles whose tile is not made yet
        }
        p.restore();
    }
    if (grain) {
        const QColor grainInk = withOpacity(ink, look.texture * 0.07 + 0.015);
        p.fillRect(rect, QBrush(tinted(*grain, grainInk)));
    }
}

// --- the backdrop view ---

ThemeBackdrop::ThemeBackdrop(PageLook look, SkinGradient gradient, bool dark, QWidget* parent)
    : QWidget(parent)
    , _look(std::move(look))
    , _gradient(gradient)
    , _dark(dark)
{
    // Qt then does not erase the area before painting, so paintEvent has to cover all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&BackdropPulse::sends(), &ChangeNotifier::changed, this, [this] { onSend(); });
    connect(&themeImagesReady(), &ChangeNotifier::changed, this, [this] {
        if (!_tile)
            _tileKey.reset();
        ensureTile();
        // Needed even when the tile is unchanged: the grain is asked for in painter(), so a
        // repaint is what picks it up.
        update();
    });
    ensureTile();
}

void ThemeBackdrop::setLook(PageLook look, SkinGradient gradient, bool dark)
{
    _look = std::move(look);
    _gradient = gradient;
    _dark = dark;
    ensureTile();
    update();
}

// During a turn the phase goes from (_turns - 1) / 4 to _turns / 4. The first send moves it from 0
// to 0.25; the fourth sets _turns back to 0 and moves it from -0.25 to 0, the same corners as from
// 0.75 to 1.
double ThemeBackdrop::phase() const
{
    const double e = easeInOutCubic(_v);
    return (_turns - 1 + e) / 4;
}

void ThemeBackdrop::onSend()
{
    if (!_look.backdrop || _look.backdrop->size() < 2 || platform::accessibility().reduceMotion())
        return;
    // A send during a turn begins the next quarter where the running one would have ended.
    _turns = (_turns + 1) % 4;
    _v = 0;
    _turnStartMs = kestu::clock().nowMs();
    _timer.startPeriodic(16, [this] {
        // Progress comes from the clock and not from counting ticks, so late ticks drop frames
        // without stretching the turn.
        _v = std::min(1.0, double(kestu::clock().nowMs() - _turnStartMs) / 600.0);
        update();
    });
    // Brings the turn to exactly 1 whatever the last tick reached; turning() also reads this
    // timer.
    _end.start(600, [this] {
        _timer.stop();
        _v = 1;
        update();
    });
    update();
}

void ThemeBackdrop::ensureTile()
{
    if (!isDoodle(_look.pattern)) {
        _tile.reset();
        _tileKey.reset();
        return;
    }
    const double ratio = devicePixelRatioF();
    const auto key = std::make_tuple(_look.pattern, _look.patternScale, ratio);
    if (_tileKey == key && _tile)
        return;
    _tileKey = key;
    // May be none at first. The check above also wants a tile, so the next notice or setLook asks
    // again, and until then paint draws no pattern.
    _tile = doodleTile(_look.pattern, _look.patternScale, ratio);
}

BackdropPainter ThemeBackdrop::painter() const
{
    BackdropPainter p;
    p.look = _look;
    p.gradient = _gradient;
    p.dark = _dark;
    p.phase = phase();
    p.tile = _tile;
    // Taken from the key and not from the screen, so the brush matches the ratio the tile was made
    // for.
    p.tileRatio = _tileKey ? std::get<2>(*_tileKey) : 1.0;
    // Asking starts the making, so a look without texture never has the grain drawn.
    p.grain = _look.texture > 0.001 ? grainTile() : std::nullopt;
    return p;
}

QImage backdropPicture(QSize pixels, double dpr)
{
    // Found once by making a pixmap, which needs a running GUI application.
    static const QImage::Format format = QPixmap(1, 1).toImage().format();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rounds the row up to whole 32-bit words and adds the 64 bytes: 100 pixels of 32 bits take
    // 400 + 64 = 464.
    const qsizetype line = (qsizetype(std::max(0, pixels.width())) * depth + 31) / 32 * 4 + 64;
    const qsizetype bytes = line * std::max(0, pixels.height());
    // At least one byte, since malloc(0) may return null and would then look like a failure. The
    // block is not cleared, so the caller has to paint every pixel.
    auto* data = static_cast<uchar*>(std::malloc(std::max<qsizetype>(bytes, 1)));
    if (!data)
        return {};
    // QImage does not own an outside buffer; the cleanup function frees it when the last copy of
    // the image goes.
    QImage picture(data, pixels.width(), pixels.height(), line, format, [](void* block) { std::free(block); }, data);
    picture.setDevicePixelRatio(dpr);
    return picture;
}

void ThemeBackdrop::paintEvent(QPaintEvent*)
{
    const double dpr = devicePixelRatioF();
    // The window may have moved to a screen with another ratio.
    if (_tileKey && std::get<2>(*_tileKey) != dpr)
        ensureTile();
    const BackdropPainter frame = painter();
    // The picture is made once per size and look and only painted anew
    // while the colours turn.
    const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6|%7|%8|%9")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(qHash(_look))
                            .arg(frame.phase, 0, 'g', 12)
                            .arg(frame.tile ? frame.tile->cacheKey() : 0)
                            .arg(frame.grain ? frame.grain->cacheKey() : 0)
                            .arg(_dark)
                            .arg(_gradient.first().rgba() ^ _gradient.last().rgba());
    // A picture's cacheKey is part of the key and counts as 0 while it is missing, so the arrival
    // of a tile or grain forces a new painting.
    if (key != _cacheKey || _cache.isNull()) {
        _cache = backdropPicture((QSizeF(size()) * dpr).toSize(), dpr);
        QPainter cp(&_cache);
        frame.paint(cp, QRectF(QPointF(), QSizeF(size())));
        _cacheKey = key;
        ++_renders;
    }
    QPainter p(this);
    p.drawImage(0, 0, _cache);
}

// --- wallpapers ---

QString wallpaperKey(const QString& path, double blur, QSize pixels)
{
    return path + u'|' + QString::number(blur, 'f', 2) + u'|' + QString::number(pixels.width()) + u'x' +
           QString::number(pixels.height());
}

// Runs on a worker thread, so it works on its arguments and a QImage alone and leaves the shared
// store to the caller.
QImage loadWallpaper(const QString& path, double blur, QSize pixels)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Reads only the header where the format allows it. A 4000 x 3000 picture for 1000 x 1000
    // pixels is then decoded at 1000 x 750; without a known size it is read in full.
    const QSize native = reader.size();
    if (native.isValid() && (native.width() > pixels.width() || native.height() > pixels.height()))
        reader.setScaledSize(native.scaled(pixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (blur <= 0.01)
        return image;
    // Blur 0.25 gives 6 and is done at full size; blur 0.5 gives 12 and takes the half-size path
    // unless a side is under 64 pixels.
    const double sigma = 24 * blur;
    // A wide blur leaves nothing finer than a few pixels: blurred at half the
    // size and enlarged smoothly it looks the same, for a quarter of the work.
    if (sigma < kWallpaperHalfBlur || image.width() < 64 || image.height() < 64) {
        blurImage(image, sigma, BlurEdges::mirrored);
        return image;
    }
    const QSize full = image.size();
    QImage half = image.scaled(full / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Lets go of the full-size pixels before the blur, to hold less memory at once.
    image = QImage();
    // One pixel of the half covers two of the original, so half the sigma spreads equally far.
    blurImage(half, sigma / 2, BlurEdges::mirrored);
    return half.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage cachedWallpaper(const QString& key) { return images().wallpapers.value(key); }

void resetWallpapers()
{
    images().wallpapers.clear();
    images().wallpaperOrder.clear();
}

WallpaperImage::WallpaperImage(QString path, double blur, QWidget* parent)
    : QWidget(parent)
    , _path(std::move(path))
    , _blur(blur)
{
}

void WallpaperImage::setWallpaper(QString path, double blur)
{
    _path = std::move(path);
    _blur = blur;
    load();
}

void WallpaperImage::load()
{
    const QWidget* win = window();
    const double dpr = devicePixelRatioF();
    // Uses the window's size in device pixels, not this widget's, so equal settings within one
    // window share a cache entry.
    const QSize pixels(int(std::lround(win->width() * dpr)), int(std::lround(win->height() * dpr)));
    if (pixels.isEmpty() || _path.isEmpty())
        return;
    const QString key = wallpaperKey(_path, _blur, pixels);
    // Resizes and shows call this often. A file that could not be read keeps its key too and is
    // not tried again until path, blur or window size changes.
    if (key == _key)
        return;
    // Set before the work starts, because the handler below compares against it to drop results
    // that came too late.
    _key = key;
    if (const QImage cached = cachedWallpaper(key); !cached.isNull()) {
        _image = cached;
        update();
        return;
    }
    // Belongs to the application and not to this widget, so a picture finished after the view is
    // gone still reaches the cache.
    auto* watcher = new QFutureWatcher<QImage>(qApp);
    // Turns null when the widget is destroyed, which the handler checks before touching it.
    QPointer<WallpaperImage> self(this);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, qApp, [watcher, self, key] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (image.isNull())
            return;  // unreadable: the area stays as it was
        ThemeImages& store = images();
        while (store.wallpaperOrder.size() > kWallpaperCache - 1)
            store.wallpapers.remove(store.wallpaperOrder.takeFirst());
        store.wallpapers.insert(key, image);
        store.wallpaperOrder.append(key);
        if (self && self->_key == key) {
            self->_image = image;
            self->update();
        }
    });
    // Set after connecting, so even a job that finishes at once reports to the handler.
    watcher->setFuture(QtConcurrent::run(&loadWallpaper, _path, _blur, pixels));
}

void WallpaperImage::paintEvent(QPaintEvent*)
{
    if (_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Cover the area, centred, cropped to its proportions.
    const QSizeF area = size();
    const QSizeF picture = _image.deviceIndependentSize();
    // The larger ratio fills both sides: a 100 x 100 picture in a 200 x 100 area is drawn at 200 x
    // 200, starting 50 above the top.
    const double scale = std::max(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF drawn = picture * scale;
    p.drawImage(QRectF(QPointF((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2), drawn),
                _image);
}

void WallpaperImage::resizeEvent(QResizeEvent*) { load(); }

void WallpaperImage::showEvent(QShowEvent*) { load(); }

}  // namespace kestu
