/*
 * Places a group of pictures, known only by their aspect ratios, as tiles within a given width.
 * The entry point cleans the ratios and picks an arrangement by the requested layout or the number
 * of items; each arrangement returns tiles, numbered in input order, and the total height. Gaps
 * lie only between tiles, never at the outer edge.
 */
#include "app/screens/chat/mosaic_layout.h"

#include <algorithm>
#include <cmath>

namespace kestu {

namespace {

constexpr double G = kMosaicGap;

// Never undefined, even when a tiny width puts the floor above the ceiling.
double mosaicClamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Zero, negative, infinite and NaN ratios count as square, and the rest are held within 0.4 and
// 2.5, so later divisions by a ratio are sound.
double mosaicSaneAspect(double a)
{
    if (!std::isfinite(a) || a <= 0)
        return 1.0;
    return mosaicClamp(a, 0.4, 2.5);
}

MosaicLayout mosaicTwo(double a0, double a1, double w)
{
    // Two wide pictures are stacked at full width. If they are too tall together, only their
    // heights shrink: at width 300 and ratio 1.25 each wants 240, and both are scaled to fit 450
    // with the gap.
    if (a0 > 1.2 && a1 > 1.2) {
        const double h0 = w / a0;
        const double h1 = w / a1;
        const double total = mosaicClamp(h0 + h1 + G, 1.0, 1.5 * w);
        const double s = (total - G) / (h0 + h1);
        return {{{0, 0, 0, w, h0 * s}, {1, 0, h0 * s + G, w, h1 * s}}, h0 * s + G + h1 * s};
    }
    const double h = mosaicClamp((w - G) / (a0 + a1), 1.0, 1.5 * w);
    // Side by side at one height, each width is in proportion to its ratio; the second takes what
    // is left, so the row fills the width exactly.
    const double w0 = a0 / (a0 + a1) * (w - G);
    const double w1 = (w - G) - w0;
    return {{{0, 0, 0, w0, h}, {1, w0 + G, 0, w1, h}}, h};
}

double mosaicLeftColumnWidth(int rest, double a0, double w)
{
    // The width at which the first picture, at its own ratio, is as tall as a column of square
    // tiles beside it. With a gap of G, ratio 0.5, two others and width 300 it is (600 - G) / 4,
    // then held within 105 and 210.
    return mosaicClamp((rest * w - G) / (rest + 1 / a0), 0.35 * w, 0.7 * w);
}

MosaicLayout mosaicOneAndTheRest(const std::vector<double>& a, double w)
{
    const int rest = int(a.size()) - 1;
    const double limit = 1.5 * w;
    MosaicLayout out;
    if (a[0] >= 5.0 / 6.0) {
        double h0 = w / a[0];
        const double side = (w - (rest - 1) * G) / rest;
        double rowHeight = side;
        // The tiles below start out square. Past the limit the top picture and the row shrink by
        // one factor, in height only, while the gap keeps its size.
        if (h0 + G + side > limit) {
            const double s = (limit - G) / (h0 + side);
            h0 *= s;
            rowHeight = side * s;
        }
        out.tiles.push_back({0, 0, 0, w, h0});
        for (int i = 0; i < rest; ++i)
            out.tiles.push_back({i + 1, i * (side + G), h0 + G, side, rowHeight});
        out.height = h0 + G + rowHeight;
        return out;
    }
    double left = mosaicLeftColumnWidth(rest, a[0], w);
    double height = left / a[0];
    if (height > limit) {
        height = limit;
        left = a[0] * limit;
    }
    const double right = w - left - G;
    const double h = (height - (rest - 1) * G) / rest;
    out.tiles.push_back({0, 0, 0, left, height});
    for (int i = 0; i < rest; ++i)
        out.tiles.push_back({i + 1, left + G, i * (h + G), right, h});
    out.height = height;
    return out;
}

MosaicLayout mosaicGrid(int n, double w)
{
    const double c = (w - G) / 2;
    MosaicLayout out;
    for (int i = 0; i < n; ++i)
        out.tiles.push_back({i, i % 2 == 0 ? 0 : c + G, (i / 2) * (c + G), c, c});
    // Rounds the rows up and drops the last gap: five tiles take three rows, with the last
    // right-hand cell empty.
    out.height = ((n + 1) / 2) * (c + G) - G;
    return out;
}

MosaicLayout mosaicRows(const std::vector<double>& a, double w)
{
    MosaicLayout out;
    const double h0 = mosaicClamp(w / a[0], 0.45 * w, 0.8 * w);
    out.tiles.push_back({0, 0, 0, w, h0});
    const int rest = int(a.size()) - 1;
    const int rows = (rest + 2) / 3;
    double y = h0 + G;
    int item = 1;
    for (int row = 0; row < rows; ++row) {
        // Rows hold at most three, and the earlier ones take the extras: 4 items split 2 and 2, 5
        // split 3 and 2, 7 split 3, 2 and 2.
        const int k = rest / rows + (row < rest % rows ? 1 : 0);
        const double avail = w - (k - 1) * G;
        double sum = 0;
        for (int j = 0; j < k; ++j)
            sum += mosaicClamp(a[item + j], 0.75, 1.6);
        const double rowHeight = mosaicClamp(avail / sum, 0.2 * w, 0.36 * w);
        double x = 0;
        for (int j = 0; j < k; ++j) {
            // The ratio is clamped just as in the sum, so the widths add up to the row even when
            // its height was clamped.
            const double tileWidth = avail * mosaicClamp(a[item + j], 0.75, 1.6) / sum;
            out.tiles.push_back({item + j, x, y, tileWidth, rowHeight});
            x += tileWidth + G;
        }
        item += k;
        y += rowHeight + G;
    }
    out.height = y - G;
    return out;
}

QString mosaicNumber(double v) { return QString::number(v, 'g', 12); }

}  // namespace

QString MosaicTile::toString() const
{
    return QStringLiteral("tile(%1, %2, %3, %4 x %5)")
        .arg(index)
        .arg(mosaicNumber(x), mosaicNumber(y), mosaicNumber(width), mosaicNumber(height));
}

double mosaicAspect(double width, double height)
{
    // Written as a negation so that NaN is caught as well.
    if (!(width > 0) || !(height > 0))
        return 1.0;
    return mosaicSaneAspect(width / height);
}

// Layout 1 asks for rows and 2 for the grid; any other value lets the count decide. A single
// picture ignores the layout.
MosaicLayout mosaicLayout(const std::vector<double>& aspects, int layout, double width)
{
    static const MosaicLayout empty;
    if (aspects.empty() || !(width > 0) || !std::isfinite(width))
        return empty;
    std::vector<double> a;
    a.reserve(aspects.size());
    for (double v : aspects)
        a.push_back(mosaicSaneAspect(v));
    const int n = int(a.size());
    if (n == 1) {
        const double h = mosaicClamp(width / a[0], 1.0, 1.5 * width);
        return {{{0, 0, 0, width, h}}, h};
    }
    if (layout == 1)
        return mosaicRows(a, width);
    if (layout == 2)
        return mosaicGrid(n, width);
    if (n == 2)
        return mosaicTwo(a[0], a[1], width);
    if (n <= 4)
        return mosaicOneAndTheRest(a, width);
    return mosaicRows(a, width);
}

}  // namespace kestu
