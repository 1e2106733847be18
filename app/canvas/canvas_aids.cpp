/*
 * Works out drawing aids from plain geometry, with no state kept between calls. A closed stroke is
 * scaled to a unit square and measured against a circle, a square and a triangle, while an open
 * stroke can be smoothed through its midpoints. Guides come from one routine run twice, first for
 * x and then for y, which appends its segments to a shared list. Size matches are searched among
 * the items near a box, separately for width and height.
 */
#include "app/canvas/canvas_aids.h"

#include <algorithm>
#include <cmath>

namespace kestu {

namespace {

// Lets guidePass serve both directions. In the vertical pass first, middle and last are left,
// centre and right, and cross is the centre's y; in the other pass x and y swap roles.
struct GuideAxis {
    bool vertical;  // first pass: x anchors
    double first(const QRectF& r) const { return vertical ? r.left() : r.top(); }
    double middle(const QRectF& r) const { return vertical ? r.center().x() : r.center().y(); }
    double last(const QRectF& r) const { return vertical ? r.right() : r.bottom(); }
    double cross(const QRectF& r) const { return vertical ? r.center().y() : r.center().x(); }
};

// Appends up to one alignment segment and, if a row of three is evenly spaced, two gap segments.
// Points are always added in pairs, as the caller reads them.
void guidePass(const QRectF& moved, const std::vector<QRectF>& others, double tolerance, GuideAxis axis,
               std::vector<QPointF>& out)
{
    // Starting at the tolerance with a strict comparison leaves out a distance equal to it, and on
    // a tie the earlier pair stays.
    double best = tolerance;
    std::optional<std::pair<QPointF, QPointF>> align;
    for (const QRectF& other : others) {
        for (const double a : {axis.first(moved), axis.middle(moved), axis.last(moved)})
            for (const double b : {axis.first(other), axis.middle(other), axis.last(other)}) {
                if (std::abs(a - b) >= best)
                    continue;
                best = std::abs(a - b);
                // The line lies on the other item's anchor and spans both boxes: a moved left edge
                // at 103 against one at 100 gives a guide at x = 100.
                if (axis.vertical)
                    align = {{b, std::min(moved.top(), other.top())}, {b, std::max(moved.bottom(), other.bottom())}};
                else
                    align = {{std::min(moved.left(), other.left()), b}, {std::max(moved.right(), other.right()), b}};
            }
    }
    if (align) {
        out.push_back(align->first);
        out.push_back(align->second);
    }
    // The row holds pointers, so the moved box can be found again by address after sorting, even
    // if another box has the same coordinates.
    std::vector<const QRectF*> row{&moved};
    for (const QRectF& other : others)
        if (std::abs(axis.cross(other) - axis.cross(moved)) < tolerance)
            row.push_back(&other);
    std::stable_sort(row.begin(), row.end(),
                     [&](const QRectF* a, const QRectF* b) { return axis.first(*a) < axis.first(*b); });
    std::size_t k = 0;
    while (k < row.size() && row[k] != &moved)
        ++k;
    // Needed before the subtraction below, which would wrap around for a shorter row.
    if (row.size() < 3)
        return;
    // Only runs of three that include the moved box are tried. With five boxes and the moved one
    // at index 3, the runs start at 1 and 2.
    const std::size_t from = k >= 2 ? k - 2 : 0;
    const std::size_t to = std::min(k, row.size() - 3);
    const double line = axis.cross(moved);
    const auto at = [&](double along) { return axis.vertical ? QPointF(along, line) : QPointF(line, along); };
    for (std::size_t m = from; m <= to; ++m) {
        const double gap1 = axis.first(*row[m + 1]) - axis.last(*row[m]);
        const double gap2 = axis.first(*row[m + 2]) - axis.last(*row[m + 1]);
        // Both gaps must be open, so touching or overlapping boxes never count as spaced. Gaps of
        // 20 and 23 match at a tolerance of 4.
        if (gap1 > 0 && gap2 > 0 && std::abs(gap1 - gap2) <= tolerance) {
            out.push_back(at(axis.last(*row[m])));
            out.push_back(at(axis.first(*row[m + 1])));
            out.push_back(at(axis.last(*row[m + 1])));
            out.push_back(at(axis.first(*row[m + 2])));
            return;
        }
    }
}

}  // namespace

std::optional<CanvasRecognizedShape> recognizeCanvasShape(const std::vector<QPointF>& points)
{
    if (points.size() < 8)
        return std::nullopt;
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const double width = right - left, height = bottom - top;
    // Ignores tiny strokes and also keeps the divisions by width and height below away from zero.
    if (width < 24 || height < 24)
        return std::nullopt;
    const QPointF ends = points.back() - points.front();
    // The stroke must nearly close: in a 100 by 50 box its ends may be at most 20 apart.
    if (std::hypot(ends.x(), ends.y()) > 0.4 * std::min(width, height))
        return std::nullopt;
    // Scaling to a unit square removes the aspect ratio, so any upright ellipse becomes the circle
    // of radius 0.5 around (0.5, 0.5) and any upright rectangle the square itself.
    std::vector<QPointF> unit;
    unit.reserve(points.size());
    for (const QPointF& p : points)
        unit.emplace_back((p.x() - left) / width, (p.y() - top) / height);
    double perimeter = 0, circle = 0, edge = 0, area = 0;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        // The index wraps, so the last point joins the first and the outline is closed.
        const QPointF a = unit[i], b = unit[(i + 1) % unit.size()];
        const double s = std::hypot(b.x() - a.x(), b.y() - a.y());
        const double mx = (a.x() + b.x()) / 2, my = (a.y() + b.y()) / 2;
        perimeter += s;
        // Deviations are weighted by segment length, so places where the pen moved slowly and left
        // many points do not count for more.
        circle += s * std::abs(std::hypot(mx - 0.5, my - 0.5) - 0.5);
        edge += s * std::min({mx, 1 - mx, my, 1 - my});
        // The shoelace sum gives twice the enclosed area, signed by drawing direction, hence the
        // absolute values below.
        area += a.x() * b.y() - a.y() * b.x();
    }
    // A circle measures about 3.14 around and a square 4, so more than 5 means a scribble. The
    // area limit of 0.6 is on the doubled value: less than 30% of the box is refused.
    if (perimeter > 5 || std::abs(area) < 0.6)
        return std::nullopt;
    const QRectF bounds(left, top, width, height);
    if (circle / perimeter < 0.045)
        return CanvasRecognizedShape{"ellipse", bounds};
    if (edge / perimeter < 0.045)
        return CanvasRecognizedShape{"rect", bounds};
    // A triangle as wide and high as its box fills half of it, so a share between 0.36 and 0.64
    // passes. A circle fills about 0.79 and a square 1.
    if (std::abs(std::abs(area) / 2 - 0.5) < 0.14)
        return CanvasRecognizedShape{"triangle", bounds};
    return std::nullopt;
}

// Each inner point is the control of a curve that ends halfway to the next point, so neighbouring
// curves meet with the same direction. Two points give a straight line, none an empty path.
QPainterPath canvasSmoothedPath(const std::vector<QPointF>& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
    path.lineTo(points.back());
    return path;
}

std::vector<QPointF> canvasGuides(const CanvasItem& moved, const std::vector<CanvasItem>& items, double tolerance)
{
    std::vector<QRectF> others;
    // The moved item may be a changed copy of one in the list, so it is left out by id as well as
    // by address. With an empty id only the address counts.
    for (const CanvasItem& item : items)
        if (!item.isArrow() && &item != &moved && (moved.id.empty() || item.id != moved.id))
            others.push_back(item.rect());
    std::vector<QPointF> out;
    const QRectF box = moved.rect();
    guidePass(box, others, tolerance, GuideAxis{true}, out);
    guidePass(box, others, tolerance, GuideAxis{false}, out);
    return out;
}

CanvasSizeMatch canvasSizeMatches(const QRectF& box, const std::vector<CanvasItem>& items, const CanvasItem* exclude,
                                  double reach, double tolerance)
{
    const QRectF area = box.adjusted(-reach, -reach, reach, reach);
    CanvasSizeMatch match;
    double widthDistance = 0, heightDistance = 0;
    // Squared distance is enough, as it is only compared.
    const auto distance = [&](const QRectF& other) {
        const QPointF d = other.center() - box.center();
        return d.x() * d.x() + d.y() * d.y();
    };
    for (const CanvasItem& item : items) {
        if (item.isArrow() || &item == exclude)
            continue;
        const QRectF other = item.rect();
        // Strict comparisons: an item that only touches the widened area is not nearby.
        if (!(other.left() < area.right() && other.right() > area.left() && other.top() < area.bottom()
              && other.bottom() > area.top()))
            continue;
        const double d = distance(other);
        // The nearest match wins and a tie keeps the earlier item. Width and height are judged
        // apart, so they may come from different items.
        if (std::abs(other.width() - box.width()) <= tolerance && (!match.width || d < widthDistance)) {
            match.width = other;
            widthDistance = d;
        }
        if (std::abs(other.height() - box.height()) <= tolerance && (!match.height || d < heightDistance)) {
            match.height = other;
            heightDistance = d;
        }
    }
    return match;
}

}  // namespace kestu
