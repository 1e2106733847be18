/*
 * Draws box shadows, shadowed text and the effect that gives a widget its shadows, scale, opacity,
 * veil and ring. ShapeEffect asks its look function for the current values, paints the shadows
 * with paintBoxShadow and then the widget over them. Blurred shadows are drawn into an image,
 * softened by blurImage and, for boxes, kept in a shared cache keyed by what shapes their pixels.
 * The padding around those images and the margins from shadowReach both rest on three sigmas, so
 * the bounds reported to Qt and the painted blur have to change together.
 */
#include "app/theme/skin_paint.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QCache>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

namespace kestu {

QPainterPath hairlineRing(const QRectF& line, double radius)
{
    // The ring is the area between two outlines, half a unit outside and inside the line; the
    // path's default odd-even fill leaves the middle open. A radius of 8 gives 8.5 and 7.5, which
    // keeps the ring one unit thick round the corners, while 0 stays square.
    QPainterPath ring;
    const double outer = radius > 0 ? radius + 0.5 : 0;
    const double inner = std::max(0.0, radius - 0.5);
    ring.addRoundedRect(line.adjusted(-0.5, -0.5, 0.5, 0.5), outer, outer);
    ring.addRoundedRect(line.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
    return ring;
}

namespace {

// One box-blur pass along a line of `count` values `step` apart.
// Index `i` of a line of `count`, reflected back into it at both ends.
int mirrored(int i, int count)
{
    // The end value is repeated by the reflection: with a count of 4, index -1 gives 0, 4 gives 3
    // and 5 gives 2. The remainder allows a box far wider than the line.
    const int period = 2 * count;
    int m = i % period;
    if (m < 0)
        m += period;
    return m < count ? m : period - 1 - m;
}

// The rounded mean of every sum a box of `window` values can reach: one look-up
// per channel instead of a division.
std::vector<quint8> boxMeans(int window)
{
    // The largest sum is 255 times the window, hence the one extra entry. Half a window is added
    // to round: for a window of 3, a sum of 4 gives 1 and 5 gives 2, and the top sum of 765 still
    // gives 255.
    std::vector<quint8> means(static_cast<std::size_t>(255 * window + 1));
    for (std::size_t n = 0; n < means.size(); ++n)
        means[n] = static_cast<quint8>((n + std::size_t(window / 2)) / std::size_t(window));
    return means;
}

// Keeps a running sum per channel while the box slides along, so the cost does not grow with the
// radius. `means` must be built for a window of 2 * radius + 1, or the sums index the wrong table
// or run past its end.
void boxLine(quint32* data, int count, int step, int radius, std::vector<quint32>& scratch, BlurEdges edges,
             const std::vector<quint8>& means)
{
    if (radius <= 0 || count <= 1)
        return;
    // The results overwrite the line, yet the box still has to subtract the old values behind it,
    // so it reads from a copy.
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[static_cast<std::size_t>(i)] = data[i * step];
    quint32 sum[4] = {0, 0, 0, 0};
    // A sign of -1 becomes the largest quint32, and the unsigned arithmetic wraps round to an
    // exact subtraction.
    auto add = [&](quint32 p, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[c] += static_cast<quint32>(sign) * ((p >> (8 * c)) & 0xFF);
    };
    auto at = [&](int i) {
        if (i >= 0 && i < count)
            return scratch[static_cast<std::size_t>(i)];
        // Zero is a fully transparent pixel, so without mirroring the picture fades out towards
        // its ends.
        return edges == BlurEdges::mirrored ? scratch[static_cast<std::size_t>(mirrored(i, count))] : 0u;
    };
    for (int i = -radius; i <= radius; ++i)
        add(at(i), 1);
    for (int i = 0; i < count; ++i) {
        quint32 out = 0;
        for (int c = 0; c < 4; ++c)
            out |= quint32(means[sum[c]]) << (8 * c);
        data[i * step] = out;
        // Moves the box on by one: with a radius of 1 at index 0 it covers -1 to 1, so -1 leaves
        // and 2 enters.
        add(at(i - radius), -1);
        add(at(i + radius + 1), 1);
    }
}

// The same box pass as boxLine down every column of `image`, taken a row at
// a time: walking the image one column at a time touches a new cache line
// on every pixel.
void boxColumns(QImage& image, int radius, BlurEdges edges, const std::vector<quint8>& means)
{
    const int w = image.width();
    const int h = image.height();
    if (radius <= 0 || h <= 1)
        return;
    // Rows already written are still needed unblurred when they leave the box, so reading goes to
    // a copy.
    const QImage source = image.copy();
    const auto row = [&](int i) -> const quint32* {
        if (i < 0 || i >= h) {
            if (edges != BlurEdges::mirrored)
                return nullptr;  // outside is transparent: adds nothing
            i = mirrored(i, h);
        }
        return reinterpret_cast<const quint32*>(source.constScanLine(i));
    };
    // Four channel sums for each column, all moved down together one row at a time.
    std::vector<quint32> sums(static_cast<std::size_t>(w) * 4, 0);
    const auto add = [&](const quint32* line, int sign) {
        if (!line)
            return;
        const auto factor = static_cast<quint32>(sign);
        for (int x = 0; x < w; ++x) {
            const quint32 p = line[x];
            quint32* sum = &sums[static_cast<std::size_t>(x) * 4];
            for (int c = 0; c < 4; ++c)
                sum[c] += factor * ((p >> (8 * c)) & 0xFF);
        }
    };
    for (int i = -radius; i <= radius; ++i)
        add(row(i), 1);
    for (int i = 0; i < h; ++i) {
        auto* out = reinterpret_cast<quint32*>(image.scanLine(i));
        for (int x = 0; x < w; ++x) {
            const quint32* sum = &sums[static_cast<std::size_t>(x) * 4];
            quint32 value = 0;
            for (int c = 0; c < 4; ++c)
                value |= quint32(means[sum[c]]) << (8 * c);
            out[x] = value;
        }
        add(row(i - radius), -1);
        add(row(i + radius + 1), 1);
    }
}

struct ShadowKey {
    int w, h, radius100, sigma100, circle;
    QRgb color;
    int dpr100;

    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.w, k.h, k.radius100, k.sigma100, k.circle, k.color, k.dpr100);
}

QCache<ShadowKey, QImage>& shadowCache()
{
    // Holds up to 64 images at the default cost of 1, dropping the least recently used. A pointer
    // taken from it is good only until a later insert.
    static QCache<ShadowKey, QImage> cache(64);
    return cache;
}

}  // namespace

// Zero stays exactly zero, which callers take as "no blur"; a radius of 10 gives about 6.27.
double blurSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

void blurImage(QImage& image, double sigma, BlurEdges edges)
{
    if (sigma <= 0 || image.isNull())
        return;
    // The box passes read pixels as 32-bit values and average channels independently.
    // Premultiplied colour is needed for that, or the hidden colour of transparent pixels would
    // bleed into the edges.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this width approximate the Gaussian.
    const int radius = std::max(1, static_cast<int>(std::lround(sigma * 0.94)));
    const int w = image.width();
    const int h = image.height();
    std::vector<quint32> scratch;
    // One table serves all passes, since rows and columns use the same window: a sigma of 6.27
    // gives a radius of 6 and a window of 13.
    const std::vector<quint8> means = boxMeans(2 * radius + 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            boxLine(reinterpret_cast<quint32*>(image.scanLine(y)), w, 1, radius, scratch, edges, means);
        boxColumns(image, radius, edges, means);
    }
}

QMarginsF shadowReach(const BoxShadow& shadow)
{
    // The offset takes from one side what it adds to the other. A blur radius of 10 with no spread
    // reaches about 18.8; moved down by 4, that is 14.8 above and 22.8 below. A side never goes
    // below zero, so the margins cannot shrink the rectangle.
    const double blur = blurSigma(shadow.blurRadius) * 3 + shadow.spreadRadius;
    return QMarginsF(std::max(0.0, blur - shadow.offset.x()), std::max(0.0, blur - shadow.offset.y()),
                     std::max(0.0, blur + shadow.offset.x()), std::max(0.0, blur + shadow.offset.y()));
}

// Runs `paint` once per band with the clip narrowed to it, so `paint` must draw the same thing on
// each call and leave the clip alone. `rows` must be positive or the loop never advances. An area
// 30 high in bands of 12 gives 12, 12 and 6.
void paintInBands(QPainter& painter, const QRect& area, int rows, const std::function<void()>& paint)
{
    const bool clipped = painter.hasClipping();
    const QRegion clip = painter.clipRegion();
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        const QRect band(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
        painter.setClipRect(band, clipped ? Qt::IntersectClip : Qt::ReplaceClip);
        paint();
        // The caller's clip has to return before the next band; otherwise the next intersection
        // would be with this band and come out empty.
        if (clipped)
            painter.setClipRegion(clip);
    }
    painter.setClipping(clipped);
}

void paintBoxShadow(QPainter& painter, const QRectF& rect, double cornerRadius, bool circle, const BoxShadow& shadow)
{
    if (shadow.color.alpha() == 0 || rect.isEmpty())
        return;
    const QRectF shape =
        rect.adjusted(-shadow.spreadRadius, -shadow.spreadRadius, shadow.spreadRadius, shadow.spreadRadius)
            .translated(shadow.offset);
    const double sigma = blurSigma(shadow.blurRadius);
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Room for the blur to fade out: three box passes spread about 2.8 sigmas.
    const double pad = std::ceil(sigma * 3) + 1;

    const ShadowKey key{qRound(shape.width() * 100),
                        qRound(shape.height() * 100),
                        qRound(cornerRadius * 100),
                        qRound(sigma * 100),
                        circle ? 1 : 0,
                        shadow.color.rgba(),
                        qRound(dpr * 100)};
    QImage* image = shadowCache().object(key);
    if (!image) {
        // The image is sized in device pixels: a shape 100 wide with a pad of 20 at a ratio of 2
        // needs 280.
        const QSize size(static_cast<int>(std::ceil((shape.width() + 2 * pad) * dpr)),
                         static_cast<int>(std::ceil((shape.height() + 2 * pad) * dpr)));
        auto* made = new QImage(size, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter p(made);
            p.setRenderHint(QPainter::Antialiasing);
            // Scaled by hand because the image's own ratio is still 1. The ratio is set after the
            // blur; set before, it would scale the drawing twice.
            p.scale(dpr, dpr);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow.color);
            const QRectF local(pad, pad, shape.width(), shape.height());
            // Antialiased edges make several spans a row: a dozen rows at a time.
            paintInBands(p, QRectF(0, 0, made->width() / dpr, made->height() / dpr).toAlignedRect(), 12, [&] {
                if (circle)
                    p.drawEllipse(local);
                else
                    p.drawRoundedRect(local, cornerRadius, cornerRadius);
            });
        }
        // The blur counts device pixels, so sigma is scaled as well. The painter above has already
        // ended with its block, before the pixels are changed.
        blurImage(*made, sigma * dpr);
        made->setDevicePixelRatio(dpr);
        image = made;
        // The cache now owns the image. Its cost is well under the limit, so it is not dropped at
        // once and can still be drawn below.
        shadowCache().insert(key, made);
    }
    painter.drawImage(QPointF(shape.left() - pad, shape.top() - pad), *image);
}

void paintShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font,
                       const QColor& color, const QList<TextShadow>& shadows)
{
    painter.save();
    painter.setFont(font);
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const TextShadow& shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        const double sigma = blurSigma(shadow.blurRadius);
        // A shadow without blur needs no layer and is drawn directly as text.
        if (sigma <= 0) {
            painter.setPen(shadow.color);
            painter.drawText(rect.translated(shadow.offset), flags, text);
            continue;
        }
        const double pad = std::ceil(sigma * 3) + 1;
        QImage layer(QSize(static_cast<int>(std::ceil((rect.width() + 2 * pad) * dpr)),
                           static_cast<int>(std::ceil((rect.height() + 2 * pad) * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.scale(dpr, dpr);
            p.setFont(font);
            p.setPen(shadow.color);
            // The box has the same size as `rect`, so wrapping and alignment match the real text
            // painted last.
            p.drawText(QRectF(pad, pad, rect.width(), rect.height()), flags, text);
        }
        blurImage(layer, sigma * dpr);
        layer.setDevicePixelRatio(dpr);
        painter.drawImage(rect.topLeft() + shadow.offset - QPointF(pad, pad), layer);
    }
    painter.setPen(color);
    painter.drawText(rect, flags, text);
    painter.restore();
}

bool hasEffectInside(const QWidget* widget)
{
    // The search goes through all levels below the widget, but does not count an effect on the
    // widget itself.
    const QList<QWidget*> inside = widget->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), [](const QWidget* w) {
        return w->graphicsEffect() && w->graphicsEffect()->isEnabled();
    });
}

ShapeEffect::ShapeEffect(QWidget* owner, std::function<Look()> look)
    : QGraphicsEffect(owner)
    , _owner(owner)
    , _look(std::move(look))
{
}

QRectF ShapeEffect::boundingRectFor(const QRectF& rect) const
{
    QRectF bounds = rect;
    // The look is asked for afresh, so the bounds follow its current shadows; the widget's own
    // rectangle is always included.
    for (const BoxShadow& shadow : _look().shadows)
        bounds = bounds.united(rect.marginsAdded(shadowReach(shadow)));
    return bounds;
}

bool ShapeEffect::straight(const Look& look, const QWidget* owner)
{
    // At rest means full size, opaque, and without veil or ring. Shadows do not matter here, as
    // they are painted before the source either way.
    return (look.scale == 1 && look.opacity >= 1 && look.veil.alpha() == 0 && look.ring <= 0) ||
           hasEffectInside(owner);
}

bool ShapeEffect::drawsStraight() const { return straight(_look(), _owner); }

void ShapeEffect::draw(QPainter* painter)
{
    // Taken once, so that all the steps below work from the same values.
    const Look look = _look();
    const QRectF body = _owner->rect();
    auto shape = [&](const QRectF& r, double radius) {
        QPainterPath path;
        if (look.circle)
            path.addEllipse(r);
        else
            path.addRoundedRect(r, radius, radius);
        return path;
    };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Multiplied into the painter's opacity, so an outer 0.8 and a look of 0.5 give 0.4.
    if (look.opacity < 1)
        painter->setOpacity(painter->opacity() * look.opacity);
    if (look.scale != 1) {
        const QPointF c = body.center();
        // Scales about the centre: a body 100 wide at 0.96 runs from 2 to 98 instead of shrinking
        // towards its left edge.
        painter->translate(c);
        painter->scale(look.scale, look.scale);
        painter->translate(-c);
    }
    for (const BoxShadow& shadow : look.shadows)
        paintBoxShadow(*painter, body, look.radius, look.circle, shadow);
    // Drawing the source straight leaves the painter unusable for what goes
    // on top, so that path is only for a widget at rest. Qt misplaces
    // children that carry effects of their own in the picture of a subtree,
    // so such a subtree is drawn straight too, without the press look.
    if (straight(look, _owner)) {
        drawSource(painter);
        painter->restore();
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
    painter->drawPixmap(offset, pixmap);
    if (look.veil.alpha() > 0)
        painter->fillPath(shape(body, look.radius), look.veil);
    if (look.ring > 0) {
        // The stroke is centred on its path, so insetting by half its width keeps it inside the
        // body. A ring of 1.5 gives a stroke of 3 that covers 0 to 3 from the edge; a corner
        // radius of 8 becomes 6.5 on the path and 8 again at the outer edge.
        const double width = 2 * look.ring;
        const double half = width / 2;
        painter->setPen(QPen(look.ringColor, width));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape(body.adjusted(half, half, -half, -half), std::max(0.0, look.radius - half)));
    }
    painter->restore();
}

}  // namespace kestu
