/*
 * Derives outlines, hit tests, ports and connector ends from an item's box, kind, radius and base.
 * The rounded triangle is built in one function, which the outline, the hit test, the connection
 * point and the painter share, so what is drawn and what is hit agree. Other kinds connect at the
 * edge of their box.
 */
#include "app/canvas/canvas_geometry.h"

#include <cmath>
#include <limits>

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPen>

namespace kestu {

double canvasCornerRadius(const CanvasItem& item)
{
    if (item.radius)
        return *item.radius;
    return item.kind == "rect" ? 6 : 4;
}

QPainterPath canvasOutline(const CanvasItem& item)
{
    QPainterPath path;
    const QRectF box = item.rect();
    // An unset radius means sharp corners for a triangle, not the default that canvasCornerRadius
    // gives other kinds.
    if (item.kind == "triangle")
        return canvasTrianglePath(box, item.base, item.radius.value_or(0));
    if (item.kind == "ellipse")
        path.addEllipse(box);
    else if (item.kind == "image" || item.kind == "text")
        path.addRect(box);
    else {
        const double radius = canvasCornerRadius(item);
        path.addRoundedRect(box, radius, radius);
    }
    return path;
}

bool canvasContains(const CanvasItem& item, QPointF point)
{
    // With the right and bottom edges left out, a point on the border between two adjoining boxes
    // belongs to just one of them.
    if (point.x() < item.x || point.y() < item.y || point.x() >= item.x + item.w || point.y() >= item.y + item.h)
        return false;
    if (item.kind == "triangle")
        return canvasTrianglePath(item.rect(), item.base, item.radius.value_or(0)).contains(point);
    return true;
}

// The share of a side that a corner's rounding takes. The cap of 0.45 keeps the roundings at both
// ends from meeting: on a side of 100, radius 10 gives 0.1 and radius 80 gives 0.45. A side of no
// length gets the cap instead of a division by zero.
double canvasTriangleCornerFraction(QPointF side, double radius)
{
    const double length = std::hypot(side.x(), side.y());
    if (length <= 0)
        return 0.45;
    return std::clamp(radius / length, 0.0, 0.45);
}

QPainterPath canvasTrianglePath(const QRectF& box, double base, double radius)
{
    const double half = box.width() * base / 2;
    const double cx = box.center().x();
    // Apex, bottom right, bottom left; the loop below relies on this cyclic order to find each
    // corner's neighbours.
    const QPointF corners[3] = {{cx, box.top()}, {cx + half, box.bottom()}, {cx - half, box.bottom()}};
    QPointF entry[3], exit[3];
    for (int i = 0; i < 3; ++i) {
        const QPointF c = corners[i];
        const QPointF p = corners[(i + 2) % 3];
        const QPointF n = corners[(i + 1) % 3];
        entry[i] = c + (p - c) * canvasTriangleCornerFraction(p - c, radius);
        exit[i] = c + (n - c) * canvasTriangleCornerFraction(n - c, radius);
    }
    QPainterPath path;
    path.moveTo(entry[0]);
    // The corner itself is the control point, so with radius 0 entry, corner and exit coincide and
    // the corner stays sharp.
    path.quadTo(corners[0], exit[0]);
    for (int i = 1; i < 3; ++i) {
        path.lineTo(entry[i]);
        path.quadTo(corners[i], exit[i]);
    }
    // Closing draws the last side, from the bottom left corner back to the apex.
    path.closeSubpath();
    return path;
}

QPointF canvasEdgePoint(const QRectF& box, QPointF target)
{
    const QPointF centre = box.center();
    const QPointF d = target - centre;
    if (d.isNull())
        return centre;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double tx = d.x() == 0 ? inf : (box.width() / 2) / std::abs(d.x());
    const double ty = d.y() == 0 ? inf : (box.height() / 2) / std::abs(d.y());
    // The smaller factor is the side the ray meets first. The limit of 1 returns a target inside
    // the box unchanged. For a 100 by 50 box and a target 100 to the right of the centre, the
    // factor is 0.5 and the point 50 to the right.
    const double t = std::min({tx, ty, 1.0});
    return centre + d * t;
}

QPointF canvasPortPoint(CanvasPort port, const CanvasItem& item)
{
    const QPointF centre = item.rect().center();
    const QPointF unit = canvasPortUnit(port);
    if (item.kind == "triangle") {
        if (port == CanvasPort::top) {
            const double f
                = canvasTriangleCornerFraction(QPointF(item.w * item.base / 2, item.h), item.radius.value_or(0));
            // The middle of the apex curve lies half as deep as the points where the rounding
            // starts, which are h * f below the tip.
            return {centre.x(), item.y + item.h * f / 2};
        }
        // At half height the triangle is half as wide as its base, so each side is a quarter of
        // the base width from the centre: 25 for a width of 100 and base 1.
        if (port == CanvasPort::right || port == CanvasPort::left)
            return centre + unit * (item.w * item.base / 4);
    }
    return centre + QPointF(unit.x() * item.w / 2, unit.y() * item.h / 2);
}

QPointF canvasConnectionPoint(const CanvasItem& item, QPointF target)
{
    if (item.kind != "triangle")
        return canvasEdgePoint(item.rect(), target);
    const QPointF centre = item.rect().center();
    const QPointF d = target - centre;
    if (d.isNull())
        return centre;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double half = item.w * item.base / 2;
    // Solves for where the ray meets the slanted side, whose half-width grows linearly from 0 at
    // the top to half at the bottom. Zero or less means the ray never reaches that side.
    const double sideDen = 2 * (std::abs(d.x()) - d.y() * half / item.h);
    const double toSide = sideDen > 0 ? half / sideDen : inf;
    const double toBase = d.y() > 0 ? item.h / (2 * d.y()) : inf;
    // Not limited to 1, unlike canvasEdgePoint, so a target inside the triangle still gives a
    // point on the outline.
    const double t = std::min(toSide, toBase);
    if (!std::isfinite(t))
        return centre;
    const QPointF sharp = centre + d * t;
    const double radius = item.radius.value_or(0);
    if (radius == 0)
        return sharp;
    const QPainterPath rounded = canvasTrianglePath(item.rect(), item.base, radius);
    // Rounding only cuts corners off, so the rounded outline is crossed between the centre and the
    // sharp point. Twelve halvings narrow that stretch to 1/4096 of its length.
    double lo = 0, hi = 1;
    for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2;
        if (rounded.contains(centre + (sharp - centre) * mid))
            lo = mid;
        else
            hi = mid;
    }
    return centre + (sharp - centre) * ((lo + hi) / 2);
}

CanvasTrianglePainter::CanvasTrianglePainter(const CanvasItem& item)
    : _fill(item.color), _stroke(item.stroke), _radius(item.radius.value_or(0)), _base(item.base)
{
}

void CanvasTrianglePainter::paint(QPainter& painter, QSizeF size) const
{
    const QPainterPath path = canvasTrianglePath(QRectF(QPointF(0, 0), size), _base, _radius);
    const QColor fill = QColor::fromRgba(_fill);
    if (fill.alpha() > 0)
        painter.fillPath(path, fill);
    if (_stroke) {
        // The stroke is centred on the outline, so half of its width of 2 falls outside the path.
        QPen pen(QColor::fromRgba(*_stroke), 2);
        painter.strokePath(path, pen);
    }
}

bool CanvasTrianglePainter::shouldRepaint(const CanvasTrianglePainter& previous) const
{
    return _fill != previous._fill || _stroke != previous._stroke || _radius != previous._radius
        || _base != previous._base;
}

}  // namespace kestu
