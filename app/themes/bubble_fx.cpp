/*
 * Draws the ornaments of message bubbles and the rings of buttons, and plays the entrances of new
 * bubbles. BubbleFx and ButtonFx are overlays beside the widget they adorn: they cover it plus a
 * margin, follow it through an event filter and let the mouse through. BubbleEntranceFx instead
 * takes the bubble in as its child, draws it through a graphics effect and hands presses on to
 * where it appears. The looks are computed from a progress value and a size by BubbleFxPainter,
 * RingPainter and entranceFrame; the widgets, or BubbleFxTiming for bubbles painted without one,
 * derive that progress from a clock.
 */
#include "app/themes/bubble_fx.h"

#include <cmath>
#include <deque>
#include <functional>
#include <numbers>

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtGui/QConicalGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>

#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/themes/backdrop.h"

namespace kestu {

namespace {

constexpr double kPi = std::numbers::pi;

// Gives a step its own window in the whole animation: how far t has come from a to b, held to 0 to
// 1. For t = 0.6 the window 0.45 to 0.75 is half done. a must be below b.
double part(double t, double a, double b) { return std::clamp((t - a) / (b - a), 0.0, 1.0); }

// Between the ends the value rises a little above 1, so a shape briefly grows past its final size
// before it settles.
double eased(double x) { return x > 0 && x < 1 ? easeOutBack(x) : x; }

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// Moves each channel, alpha included, in a straight line from a at f = 0 to b at f = 1.
QColor blend(const QColor& a, const QColor& b, double f)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f), float(a.greenF() + (b.greenF() - a.greenF()) * f),
                            float(a.blueF() + (b.blueF() - a.blueF()) * f), float(a.alphaF() + (b.alphaF() - a.alphaF()) * f));
}

// The accent blended toward violet: the third colour of the neon sweeps.
QColor mixColour(const QColor& accent) { return blend(accent, QColor::fromRgba(0xFFA35CFF), 0.6); }

// Whether decorative animation may start at all, before a view is on show.
bool animationAllowed() { return bubbleAnimationAllowed(); }

// Own bubbles' fill tiles, tinted once per tile and skin brightness.
struct TintedTileKey {
    // The cacheKey of the source, which changes with its pixels, so a tile that was made anew is
    // also tinted anew.
    qint64 source;
    bool dark;
    friend bool operator==(const TintedTileKey&, const TintedTileKey&) = default;
};
size_t qHash(const TintedTileKey& key, size_t seed = 0) { return qHashMulti(seed, key.source, key.dark); }

QImage tintedFillTile(const QImage& source, bool dark)
{
    static QHash<TintedTileKey, QImage> tinted;
    const TintedTileKey key{source.cacheKey(), dark};
    if (const auto it = tinted.constFind(key); it != tinted.constEnd())
        return *it;
    QImage tile = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter q(&tile);
    q.setCompositionMode(QPainter::CompositionMode_SourceIn);
    q.fillRect(tile.rect(), alpha(dark ? QColor(Qt::white) : QColor(Qt::black), 0.1));
    // Painting has to end before the tile is shared with the hash and the caller.
    q.end();
    // The source tiles are few (the tile cache keeps 16); a theme change
    // leaves stale ones behind, so the cache starts over when it grows.
    if (tinted.size() >= 32)
        tinted.clear();
    tinted.insert(key, tile);
    return tile;
}

// Runs clockwise from the top left. Each radius is held to half the shorter side, so in a bubble
// 40 high a radius of 30 becomes 20 and opposite arcs never overlap.
QPainterPath roundedPath(const QRectF& r, const BubbleCorners& c)
{
    auto fit = [&](double v) { return std::clamp(v, 0.0, std::min(r.width(), r.height()) / 2); };
    const double tl = fit(c.topLeft), tr = fit(c.topRight), bl = fit(c.bottomLeft), br = fit(c.bottomRight);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts angles counter-clockwise from 3 o'clock, so the negative sweep from 90 goes
    // clockwise from the top to the right side.
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// The first `fraction` of a path's length.
QPainterPath partOf(const QPainterPath& path, double fraction)
{
    QPainterPath out;
    if (fraction <= 0)
        return out;
    constexpr int steps = 48;
    out.moveTo(path.pointAtPercent(0));
    // Uses fewer segments for a shorter part, but at least one: half a path takes 24. Dividing by
    // n puts the last point exactly at the fraction, so the tip moves smoothly from frame to
    // frame.
    const int n = std::max(1, int(std::ceil(steps * fraction)));
    for (int k = 1; k <= n; ++k)
        out.lineTo(path.pointAtPercent(std::min(1.0, fraction * k / n)));
    return out;
}

// A clockwise sweep of colours around `centre`, turned by `turns`.
QConicalGradient sweep(const QPointF& centre, const QList<QColor>& colours, double turns = 0)
{
    // Qt's conical gradient runs counter-clockwise from 3 o'clock; the
    // stops are mirrored to run clockwise.
    QConicalGradient g(centre, -turns * 360);
    // Needs at least two colours because of the division. Four colours land at 1, 2/3, 1/3 and 0,
    // and the first must equal the last if the sweep is to close without a visible edge.
    for (int k = 0; k < colours.size(); ++k)
        g.setColorAt(1.0 - double(k) / (colours.size() - 1), colours[k]);
    return g;
}

// A stroke blurred into a soft glow.
void paintGlow(QPainter& p, const QPainterPath& path, const QPen& pen, double sigma)
{
    // A Gaussian blur has all but faded after three sigmas; with less margin the glow would end in
    // a hard edge.
    const QRectF bounds = path.boundingRect().adjusted(-3 * sigma - pen.widthF(), -3 * sigma - pen.widthF(),
                                                       3 * sigma + pen.widthF(), 3 * sigma + pen.widthF());
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The extra pixel makes up for toSize rounding down.
    QImage image((bounds.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        q.translate(-bounds.topLeft());
        q.strokePath(path, pen);
    }
    // The sigma is given in logical units and the image is in device pixels: 3 becomes 6 at ratio
    // 2.
    blurImage(image, sigma * dpr);
    p.drawImage(bounds.topLeft(), image);
}

// Advances the caller's state and returns a mixed copy of it, so the same starting state always
// gives the same run of numbers.
std::uint64_t splitmix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the upper 53 bits, giving a value from 0 up to, but not including, 1.
double uniform(std::uint64_t& state) { return double(splitmix(state) >> 11) * 0x1.0p-53; }

// Five petals sit 72 degrees apart around c, and w between 0 and 1 turns the flower by up to about
// a full circle. Petals reach 1.72 times a from the centre. No pen is set here, so the caller has
// to have switched it off.
void blossom(QPainter& p, const QPointF& c, double a, double w)
{
    for (int n = 0; n < 5; ++n) {
        const double angle = 2 * kPi * n / 5 + 6.28 * w;
        const QPointF petal = c + a * QPointF(std::cos(angle), std::sin(angle));
        p.setBrush(QColor::fromRgba(0xFFF7B6CB));
        p.drawEllipse(petal, 0.72 * a, 0.72 * a);
        p.setBrush(QColor::fromRgba(0xFFFBD5E1));
        p.drawEllipse(petal, 0.4 * a, 0.4 * a);
    }
    p.setBrush(QColor::fromRgba(0xFFE85D8A));
    p.drawEllipse(c, 0.42 * a, 0.42 * a);
    p.setBrush(QColor::fromRgba(0xFFFFE08A));
    p.drawEllipse(c, 0.2 * a, 0.2 * a);
}

// All four curves use the centre as control point, which pulls the sides inward and leaves four
// thin tips at distance s.
QPainterPath star(double x, double y, double s)
{
    QPainterPath path(QPointF(x, y - s));
    path.quadTo(x, y, x + s, y);
    path.quadTo(x, y, x, y + s);
    path.quadTo(x, y, x - s, y);
    path.quadTo(x, y, x, y - s);
    path.closeSubpath();
    return path;
}

// Starts and ends at the lower tip; the two curves meet in the notch at y - 0.5 s.
QPainterPath heart(double x, double y, double s)
{
    QPainterPath path(QPointF(x, y + s));
    path.cubicTo(x - 2 * s, y - 0.2 * s, x - 0.9 * s, y - 1.6 * s, x, y - 0.5 * s);
    path.cubicTo(x + 0.9 * s, y - 1.6 * s, x + 2 * s, y - 0.2 * s, x, y + s);
    path.closeSubpath();
    return path;
}

// The origin is the middle of the bubble's side, x grows away from the bubble and y downward; the
// caller mirrors x for own bubbles. Every shape has its own window within t, so the parts appear
// one after another and all are complete at t = 1.
void paintDecor(QPainter& p, BubbleDecor decor, double t, std::int64_t seed, const QColor& accentLift, bool dark)
{
    p.setPen(Qt::NoPen);
    switch (decor) {
    case BubbleDecor::sakura: {
        QPainterPath branch(QPointF(0, 0));
        branch.quadTo(12, -7, 26, -5);
        branch.quadTo(38, -3, 48, -10);
        QPainterPath twig(QPointF(24, -5));
        twig.quadTo(30, 4, 36, 9);
        const QColor wood = QColor::fromRgba(0xFF6B4A3A);
        if (const double f = part(t, 0, 0.5); f > 0)
            p.strokePath(partOf(branch, f), QPen(wood, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Begins before the branch is finished, but at 0.3 the branch has already grown past the
        // fork.
        if (const double f = part(t, 0.3, 0.65); f > 0)
            p.strokePath(partOf(twig, f), QPen(wood, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A local state that starts from the seed in every call, so the flowers keep their size
        // and angle while the animation repaints them.
        std::uint64_t state = std::uint64_t(seed);
        const QPointF points[] = {{48, -10}, {36, 9}, {14, -6}, {38, -4}};
        for (int k = 0; k < 4; ++k) {
            // The windows open in the order of k: the first flower takes 0.45 to 0.75, the last
            // 0.75 to 0.99.
            double h = part(t, 0.45 + 0.1 * k, 0.75 + 0.08 * k);
            if (h <= 0)
                continue;
            // The skip above comes before these draws without upsetting them: when one flower has
            // not opened, the later ones have not either, so each flower gets the same two numbers
            // in every frame.
            const double u = uniform(state);
            h = eased(h);
            const double w = uniform(state);
            blossom(p, points[k], (1.6 * u + 3.2) * h, w);
        }
        break;
    }
    case BubbleDecor::sparkles: {
        const struct {
            double x, y, s;
        } stars[] = {{12, -6, 6}, {27, 7, 4}, {38, -8, 3}};
        for (int k = 0; k < 3; ++k) {
            const double prog = eased(part(t, 0.2 * k, 0.2 * k + 0.4));
            if (prog <= 0)
                continue;
            p.setBrush(alpha(k == 1 ? QColor(Qt::white) : accentLift, 0.95));
            p.drawPath(star(stars[k].x, stars[k].y, stars[k].s * prog));
        }
        break;
    }
    case BubbleDecor::hearts:
        for (int k = 0; k < 2; ++k) {
            const double prog = part(t, 0.25 * k, 0.25 * k + 0.7);
            if (prog <= 0)
                continue;
            p.setBrush(alpha(k == 0 ? QColor::fromRgba(0xFFFF5C8A) : accentLift, 0.95));
            // Each heart floats up by 16 units while it grows. The first goes from y = 8 to -8;
            // the second starts at 0.25, lies 16 further out and 3 lower, and is smaller.
            p.drawPath(heart(10 + 16 * k, 8 - 16 * prog + 3 * k, (4.5 - k) * eased(prog)));
        }
        break;
    case BubbleDecor::frost: {
        const QPointF flakes[] = {{7, -8}, {14, 3}, {8, 12}};
        const QColor ice = alpha(dark ? QColor(Qt::white) : QColor::fromRgba(0xFF7FB3D9), 0.85);
        for (int k = 0; k < 3; ++k) {
            const double prog = part(t, 0.15 * k, 0.15 * k + 0.5);
            if (prog <= 0)
                continue;
            const double e = (k == 1 ? 6 : 4.5) * prog;
            p.setPen(QPen(ice, 1.1, Qt::SolidLine, Qt::RoundCap));
            // Three lines through the centre, 60 degrees apart, give the six arms of a flake.
            for (double angle : {0.0, kPi / 3, 2 * kPi / 3}) {
                const QPointF d(e * std::cos(angle), e * std::sin(angle));
                p.drawLine(flakes[k] - d, flakes[k] + d);
            }
            p.setPen(Qt::NoPen);
        }
        break;
    }
    case BubbleDecor::vine: {
        const QColor green = QColor::fromRgba(dark ? 0xFF7BD389 : 0xFF3F9B57);
        QPainterPath stem(QPointF(0, 0));
        stem.cubicTo(8, -10, 18, 8, 30, -2);
        stem.cubicTo(38, -8, 44, -4, 50, -8);
        if (const double f = part(t, 0, 0.6); f > 0)
            p.strokePath(partOf(stem, f), QPen(green, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const struct {
            double x, y, turn;
        } leaves[] = {{12, -2, -0.8}, {28, 0, 0.6}, {46, -7, -0.4}};
        p.setBrush(green);
        for (int k = 0; k < 3; ++k) {
            const double prog = eased(part(t, 0.3 + 0.15 * k, 0.6 + 0.15 * k));
            if (prog <= 0)
                continue;
            p.save();
            p.translate(leaves[k].x, leaves[k].y);
            p.rotate(leaves[k].turn * 180 / kPi);
            p.scale(prog, prog);
            // The leaf extends from 9 above the origin to 1 below, so it turns and grows from its
            // foot on the stem and not from its middle.
            p.drawEllipse(QRectF(QPointF(-3, -9), QPointF(3, 1)));
            p.restore();
        }
        break;
    }
    case BubbleDecor::none:
        break;
    }
}

// --- fresh messages ---

struct FirstSeen {
    // Message id to the time in milliseconds at which it was first asked about.
    QHash<std::int64_t, std::int64_t> at;
    // The same ids, oldest first, so the one to drop is found without a search.
    std::deque<std::int64_t> order;
};

FirstSeen& firstSeen()
{
    static FirstSeen seen;
    return seen;
}

constexpr std::size_t kFirstSeenMax = 4000;

}  // namespace

double easeOutCubic(double t)
{
    const double u = 1 - t;
    // Fast at first, then slowing: 0.5 already gives 0.875.
    return 1 - u * u * u;
}

double easeOutBack(double t)
{
    // The ends are returned as they are, because the formula reaches 0 only up to rounding. In
    // between it overshoots: 0.5 gives about 1.088.
    if (t <= 0 || t >= 1)
        return t;
    constexpr double c1 = 1.70158;
    constexpr double c3 = c1 + 1;
    const double u = t - 1;
    return 1 + c3 * u * u * u + c1 * u * u;
}

BubbleDecor decorFor(BubbleDecor decor, std::int64_t seed)
{
    // The remainder in C++ takes the sign of the seed, so it is shifted into 0 to 2 first: -1
    // gives 2. One seed in three keeps the decoration, and the same seed always decides the same
    // way.
    const std::int64_t m = ((seed % 3) + 3) % 3;
    return m == 0 ? decor : BubbleDecor::none;
}

// Fresh means both sent within about five seconds of now and first asked about less than 400 ms
// ago. The first rule keeps old messages still when they are loaded; the second lets a view
// rebuilt shortly after go on animating, but not one rebuilt later. sentAt is in seconds, nowMs in
// milliseconds.
bool isFreshMessageAt(std::int64_t id, std::int64_t sentAt, std::int64_t nowMs)
{
    FirstSeen& seen = firstSeen();
    auto it = seen.at.find(id);
    if (it == seen.at.end()) {
        // Recorded whatever the answer will be, so the 400 ms count from the first question.
        it = seen.at.insert(id, nowMs);
        seen.order.push_back(id);
        if (seen.order.size() > kFirstSeenMax) {
            seen.at.remove(seen.order.front());
            seen.order.pop_front();
            // Removing from a QHash may invalidate iterators, so the entry is looked up again. It
            // is there, since the id just added is at the back and the front was dropped.
            it = seen.at.find(id);
        }
    }
    const std::int64_t first = *it;
    const std::int64_t d = (nowMs - sentAt * 1000) / 1000;  // whole seconds, toward zero
    // Works in both directions, for the sender's clock may run ahead. A message sent 5.9 seconds
    // ago counts as 5 and passes; at 6.0 it does not.
    if (std::abs(d) > 5)
        return false;
    return nowMs - first < 400;
}

bool isFreshMessage(std::int64_t id, std::int64_t sentAt)
{
    return isFreshMessageAt(id, sentAt, QDateTime::currentMSecsSinceEpoch());
}

void forgetFreshMessages()
{
    firstSeen().at.clear();
    firstSeen().order.clear();
}

bool bubbleAnimationAllowed() { return effectsAllowed(nullptr) && !animationsResting().value(); }

// --- bubble effects ---

BubbleFxPainter BubbleFxPainter::of(const KestuSkin& skin, BubbleCorners radius, bool mine, std::int64_t seed,
                                    double ratio)
{
    BubbleFxPainter p;
    p.frame = skin.fx.bubbleFrame;
    p.decor = decorFor(skin.fx.bubbleDecor, seed);
    p.radius = radius;
    p.mine = mine;
    p.seed = seed;
    p.accent = skin.accent;
    p.accentLift = skin.accentLift;
    p.dark = skin.dark;
    // The ratio is a divisor in paint, so anything not above zero becomes 1.
    p.ratio = ratio > 0 ? ratio : 1;
    if (mine && skin.fx.bubbleFill == BubbleFill::pattern) {
        // A skin whose page pattern has no glyphs fills its bubbles with the chat set.
        p.fillPattern = isDoodle(skin.pattern) ? skin.pattern : ThemePattern::chat;
        // The tile may not exist yet; the painter then leaves the fill out until takeTile is
        // called again with success.
        p.takeTile();
    }
    return p;
}

// Returns true only when this call brought the tile in, which tells BubbleFx that a repaint is
// worth it. Once a tile is held, later calls do nothing.
bool BubbleFxPainter::takeTile()
{
    if (!fillPattern || !tile.isNull())
        return false;
    // Half the scale of a full tile, so the glyphs suit the smaller area of a bubble.
    const std::optional<QImage> made = doodleTile(*fillPattern, 0.5, ratio);
    if (!made || made->isNull())
        return false;
    tile = tintedFillTile(*made, dark);
    return true;
}

bool BubbleFxPainter::needed() const
{
    return !(frame == BubbleFrame::hairline && decor == BubbleDecor::none && !fillPattern);
}

// Draws the fill first, then the frame, then the decoration on top. The origin is the bubble's
// corner; glow and decoration go beyond its size, so the device needs a margin around it.
void BubbleFxPainter::paint(QPainter& p, const QSizeF& size) const
{
    const double W = size.width();
    const double H = size.height();
    if (W <= 0 || H <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, W, H);
    const QPainterPath rr = roundedPath(box, radius);
    if (!tile.isNull()) {
        QBrush brush(tile);
        brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        p.fillPath(rr, brush);
    }
    switch (frame) {
    case BubbleFrame::neon: {
        // Moved in by half the pen width, so the 1.5 wide stroke stays inside the bubble's edge.
        const QPainterPath inner = roundedPath(box.adjusted(0.75, 0.75, -0.75, -0.75), radius);
        const QConicalGradient g = sweep(box.center(), {accentLift, accent, mixColour(accent), accentLift});
        p.strokePath(inner, QPen(QBrush(g), 1.5));
        break;
    }
    case BubbleFrame::glow: {
        const QPainterPath outer = roundedPath(box.adjusted(-1, -1, 1, 1), radius);
        paintGlow(p, outer, QPen(alpha(accent, dark ? 0.55 : 0.4), 2), 3);
        break;
    }
    case BubbleFrame::hairline:
    case BubbleFrame::none:
        break;
    }
    if (decor != BubbleDecor::none && t > 0) {
        p.save();
        if (mine) {
            // Own bubbles carry the decoration on their left side. The mirrored x axis points left
            // there, so the one drawing serves both sides.
            p.translate(1, H / 2);
            p.scale(-1, 1);
        } else {
            p.translate(W - 1, H / 2);
        }
        paintDecor(p, decor, t, seed, accentLift, dark);
        p.restore();
    }
    p.restore();
}

BubbleFx* BubbleFx::attach(QWidget* body, const KestuSkin& skin, BubbleCorners radius, bool mine, std::int64_t seed,
                           bool animate)
{
    // The overlay is a sibling of the body, so a body without a parent cannot have one. Callers
    // must expect null here and when the skin asks for nothing; otherwise the body's parent owns
    // the result.
    if (!body || !body->parentWidget())
        return nullptr;
    const BubbleFxPainter painter = BubbleFxPainter::of(skin, radius, mine, seed, body->devicePixelRatioF());
    if (!painter.needed())
        return nullptr;
    return new BubbleFx(body, painter, animate);
}

BubbleFx::BubbleFx(QWidget* body, BubbleFxPainter painter, bool animate)
    : QWidget(body->parentWidget())
    , _body(body)
    , _painter(painter)
{
    // The overlay lies above the body and would otherwise take its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // A sibling does not move along by itself; the filter reports each move, resize, show and hide
    // of the body.
    body->installEventFilter(this);
    // A fill whose tile is still being made is drawn once it is there.
    if (_painter.fillPattern && _painter.tile.isNull())
        connect(&themeImagesReady(), &ChangeNotifier::changed, this, [this] {
            if (_painter.takeTile())
                update();
        });
    place();
    show();
    raise();
    if (animate && _painter.decor != BubbleDecor::none && animationAllowed()) {
        // At 0 the painter leaves the decoration out, so nothing flashes up at full size before
        // the first tick.
        _painter.t = 0;
        _startedMs = kestu::clock().nowMs();
        _timer.startPeriodic(16, [this] {
            _painter.t = easeOutCubic(std::min(1.0, double(kestu::clock().nowMs() - _startedMs) / kBubbleDecorMs));
            update();
        });
        // Ends on exactly 1 and stops the ticking even when the last tick came early.
        _end.start(kBubbleDecorMs, [this] {
            _timer.stop();
            _painter.t = 1;
            update();
        });
    }
}

void BubbleFx::place()
{
    const int r = int(BubbleFxPainter::reach);
    // Larger than the body by the reach on every side, so glow and decoration are not cut off;
    // paintEvent shifts the origin back by the same amount.
    setGeometry(_body->geometry().adjusted(-r, -r, r, r));
    // isHidden is true only after the body itself was hidden, so an overlay made before its window
    // is on show is already marked to appear with it.
    setVisible(_body->isVisible() || !_body->isHidden());
}

bool BubbleFx::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _body) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    // The events are only watched and still reach the body.
    return QWidget::eventFilter(watched, event);
}

void BubbleFx::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.translate(BubbleFxPainter::reach, BubbleFxPainter::reach);
    _painter.paint(p, _body->size());
}

// --- painted bubbles ---

BubbleFxTiming::BubbleFxTiming(bool growDecor, bool enter)
{
    // Permission is asked once, and only if there is something to animate; a later change of the
    // setting does not affect this bubble.
    const bool allowed = (growDecor || enter) && bubbleAnimationAllowed();
    _grow = growDecor && allowed;
    _enter = enter && allowed;
}

// The clock starts at the first painting and not at creation, so a bubble that waits unseen still
// plays from its beginning. Later calls keep the first time; a negative start means not yet
// painted.
void BubbleFxTiming::painted(std::int64_t nowMs)
{
    if (_startMs < 0 && (_grow || _enter))
        _startMs = nowMs;
}

double BubbleFxTiming::decorGrowth(std::int64_t nowMs) const
{
    // Without growth the decoration is complete from the start; with growth it stays at 0 until
    // the first painting.
    if (!_grow || _startMs < 0)
        return _grow ? 0 : 1;
    return easeOutCubic(std::clamp(double(nowMs - _startMs) / kBubbleDecorMs, 0.0, 1.0));
}

double BubbleFxTiming::entrance(std::int64_t nowMs) const
{
    if (!_enter || _startMs < 0)
        return _enter ? 0 : 1;
    return std::clamp(double(nowMs - _startMs) / kBubbleEntranceMs, 0.0, 1.0);
}

// Also true before the first painting, when the progress is 0, so a caller that repaints while
// this holds gets the animation going.
bool BubbleFxTiming::running(std::int64_t nowMs) const
{
    return (_grow && decorGrowth(nowMs) < 1) || (_enter && entrance(nowMs) < 1);
}

// --- entrances ---

EntranceFrame entranceFrame(BubbleEntrance entrance, bool mine, double v, const QSizeF& size)
{
    EntranceFrame frame;
    // At the end of the run the frame is returned untouched, which lets EntranceEffect draw the
    // child directly.
    if (v >= 1 || entrance == BubbleEntrance::none)
        return frame;
    const double e = easeOutCubic(v);
    const double b = easeOutBack(v);
    // The lower corner on the sender's side, right for own messages and left for others; pop and
    // bloom grow out of it.
    const QPointF anchor = mine ? QPointF(size.width(), size.height()) : QPointF(0, size.height());
    frame.opacity = std::clamp(e, 0.0, 1.0);
    QTransform t;
    switch (entrance) {
    case BubbleEntrance::rise:
        // Starts 26 units too low; halfway through the time e is 0.875 and only 3.25 remain.
        t.translate(0, 26 * (1 - e));
        break;
    case BubbleEntrance::pop: {
        // Grows from 0.6 and passes full size on the way: at v = 0.5 it is about 1.035.
        const double s = 0.6 + 0.4 * b;
        // Qt applies the last call to a point first, so this reads from the bottom up: the anchor
        // moves to the origin, the scaling happens there, and it moves back. The anchor itself
        // stays in place.
        t.translate(anchor.x(), anchor.y());
        t.scale(s, s);
        t.translate(-anchor.x(), -anchor.y());
        break;
    }
    case BubbleEntrance::slide:
        t.translate((mine ? 48 : -48) * (1 - e), 0);
        break;
    case BubbleEntrance::bloom: {
        const double s = 0.3 + 0.7 * b;
        const double turn = (mine ? 0.12 : -0.12) * (1 - e);
        t.translate(anchor.x(), anchor.y());
        t.rotateRadians(turn);
        t.scale(s, s);
        t.translate(-anchor.x(), -anchor.y());
        break;
    }
    case BubbleEntrance::none:
        break;
    }
    frame.transform = t;
    return frame;
}

// Holds no progress of its own: each draw asks the function for the current frame, so the owner
// only changes its value and calls update. The function refers to the owner and must not be used
// after it is gone.
class EntranceEffect : public QGraphicsEffect {
public:
    explicit EntranceEffect(std::function<EntranceFrame()> frame)
        : _frame(std::move(frame))
    {
    }

protected:
    void draw(QPainter* painter) override
    {
        const EntranceFrame f = _frame();
        // Spares the detour through a pixmap, which costs time and can soften the text.
        if (f.transform.isIdentity() && f.opacity >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Multiplied, not set, so an opacity already in force is kept.
        painter->setOpacity(painter->opacity() * f.opacity);
        // Combined with the painter's transform, which already places the widget; replacing it
        // would draw the bubble elsewhere.
        painter->setTransform(f.transform, true);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    std::function<EntranceFrame()> _frame;
};

BubbleEntranceFx::BubbleEntranceFx(QWidget* child, BubbleEntrance entrance, bool mine, bool animate, QWidget* parent)
    : QWidget(parent)
    , _child(child)
    , _entrance(entrance)
    , _mine(mine)
{
    // The wrapper now owns the child, and resizeEvent keeps it at the wrapper's size.
    child->setParent(this);
    child->move(0, 0);
    child->show();
    if (!animate || entrance == BubbleEntrance::none || !animationAllowed())
        return;
    _v = 0;
    _effect = new EntranceEffect([this] { return entranceFrame(_entrance, _mine, _v, QSizeF(_child->size())); });
    // The child takes ownership of the effect; _effect is a plain pointer to it.
    _child->setGraphicsEffect(_effect);
    // Presses come here while the child is drawn elsewhere, and go on to it
    // where it is drawn.
    _child->setAttribute(Qt::WA_TransparentForMouseEvents);
    _startedMs = kestu::clock().nowMs();
    _timer.startPeriodic(16, [this] { step(); });
    // A second way to the end, so the child gets its normal drawing and mouse back even if no tick
    // sees the full time.
    _end.start(kBubbleEntranceMs, [this] { finish(); });
}

QSize BubbleEntranceFx::sizeHint() const { return _child->sizeHint(); }

void BubbleEntranceFx::resizeEvent(QResizeEvent*) { _child->resize(size()); }

void BubbleEntranceFx::step()
{
    _v = std::min(1.0, double(kestu::clock().nowMs() - _startedMs) / kBubbleEntranceMs);
    if (_v >= 1) {
        finish();
        return;
    }
    if (_effect)
        _effect->update();
}

// Reached from step or from the end timer, whichever is first; stopping both keeps the other from
// following.
void BubbleEntranceFx::finish()
{
    _v = 1;
    _timer.stop();
    _end.stop();
    _child->setGraphicsEffect(nullptr);  // deletes the effect
    // The pointer would dangle now, and step tests it.
    _effect = nullptr;
    _child->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

// Undoes the current frame to find which point of the child is seen at the given place. An own
// bubble that starts to slide is drawn 48 to the right, so x = 100 there means 52 in the child.
// None when the point misses the child or the frame has no inverse.
std::optional<QPointF> BubbleEntranceFx::childPointAt(const QPointF& point) const
{
    const EntranceFrame f = entranceFrame(_entrance, _mine, _v, QSizeF(_child->size()));
    bool invertible = false;
    const QTransform inverse = f.transform.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QPointF local = inverse.map(point - QPointF(_child->pos())) ;
    if (!QRectF(QPointF(), QSizeF(_child->size())).contains(local))
        return std::nullopt;
    return local;
}

bool BubbleEntranceFx::event(QEvent* event)
{
    // Once the entrance is over the child gets its mouse events straight from Qt.
    if (!playing())
        return QWidget::event(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const auto local = childPointAt(mouse->position());
        // Taken as handled, so a press beside the moving bubble does not go on to the widgets
        // behind.
        if (!local)
            return true;  // nothing is drawn there
        // The innermost widget at that point, so buttons and links within the bubble work during
        // the entrance.
        QWidget* target = _child->childAt(local->toPoint());
        if (!target)
            target = _child;
        const QPointF at = target == _child ? *local : target->mapFrom(_child, *local);
        // The global position is computed back from the local one, so the two agree for the target
        // even though the cursor is elsewhere on the screen.
        QMouseEvent forwarded(mouse->type(), at, target->mapToGlobal(at), mouse->button(), mouse->buttons(),
                              mouse->modifiers());
        // Delivered before the call returns, so an event on the stack is enough.
        QApplication::sendEvent(target, &forwarded);
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

// --- the button ring ---

RingPainter RingPainter::of(const KestuSkin& skin)
{
    // The phase starts at 0; ButtonFx sets the current one before painting.
    return {skin.fx.buttonFrame, 0, skin.accent, skin.accentLift};
}

void RingPainter::paint(QPainter& p, const QSizeF& size) const
{
    if (frame == ButtonFrame::none || size.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The ring runs 2.5 outside the button: 40 x 40 gives a radius of 22.5. It therefore draws
    // outside the given size, like the bubble frames.
    const double R = std::min(size.width(), size.height()) / 2 + 2.5;
    switch (frame) {
    case ButtonFrame::ring:
        p.setPen(QPen(alpha(accent, 0.7), 1.5));
        p.drawEllipse(centre, R, R);
        break;
    case ButtonFrame::glow: {
        QPainterPath circle;
        circle.addEllipse(centre, R - 1, R - 1);
        paintGlow(p, circle, QPen(alpha(accent, 0.55), 3), 4);
        break;
    }
    case ButtonFrame::neon: {
        const QConicalGradient g = sweep(centre, {accentLift, accent, mixColour(accent), accentLift}, phase);
        p.setPen(QPen(QBrush(g), 2.2));
        p.drawEllipse(centre, R, R);
        break;
    }
    case ButtonFrame::none:
        break;
    }
    p.restore();
}

ButtonFx::ButtonFx(QWidget* button)
    : QWidget(button->parentWidget())
    , _button(button)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    button->installEventFilter(this);
    connect(&_clock, &FxClock::ticked, this, qOverload<>(&QWidget::update));
    // This and the next two connections cover what sync depends on besides the button itself, so
    // the clock stops and starts as soon as one of them changes.
    connect(&animationsResting(), &ChangeNotifier::changed, this, &ButtonFx::sync);
    connect(&appSettings(), &SettingsController::changed, this, &ButtonFx::sync);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        sync();
        update();
    });
    place();
    raise();
    sync();
}

// One turn takes four units of the clock's time: at 5 the phase is 0.25.
double ButtonFx::phase() const { return std::fmod(_clock.time() / 4, 1.0); }

void ButtonFx::sync()
{
    // Of the frames only neon moves, so for the others, and whenever effects are off or resting,
    // no clock runs and the ring stands at its last phase.
    const bool run = skinOf(_button).fx.buttonFrame == ButtonFrame::neon && effectsAllowed(_button) &&
                     !animationsResting().value();
    if (run)
        _clock.start();
    else
        _clock.stop();
}

void ButtonFx::place()
{
    const int r = int(RingPainter::reach);
    setGeometry(_button->geometry().adjusted(-r, -r, r, r));
    setVisible(!_button->isHidden());
    // Keeps the ring above siblings that were added or raised since.
    raise();
}

bool ButtonFx::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _button) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            sync();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ButtonFx::paintEvent(QPaintEvent*)
{
    // Built from the current skin for every painting, so no colours are kept that a theme change
    // would make stale.
    RingPainter ring = RingPainter::of(skinOf(_button));
    ring.phase = phase();
    QPainter p(this);
    p.translate(RingPainter::reach, RingPainter::reach);
    ring.paint(p, _button->size());
}

}  // namespace kestu
