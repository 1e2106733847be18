/*
 * Turns a connector between two canvas items into a painter path and keeps the finished paths per
 * model revision. The route is chosen in stages, each used only when the earlier ones do not
 * settle it: a straight line when an end has no port, a curve through freehand bulges, a plain
 * cubic between facing ports, the user's drawn bends, and finally a search over right-angled
 * candidates. The search builds point lists, measures them with the connector length, tests them
 * against both item boxes and rounds the winner's corners. An infinite length is the shared signal
 * for a route that doubles back.
 */
#include "app/canvas/canvas_route.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/canvas/canvas_geometry.h"

namespace kestu {

namespace {

constexpr double kRouteInfinity = std::numeric_limits<double>::infinity();

double routeDot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
double routeLength(QPointF a) { return std::hypot(a.x(), a.y()); }

// Length of the straight stub leaving a port before the first bend. It is shortened only when the
// other box lies straight ahead of the port, with the cross-axis test excluding the box edges.
double routePortLead(QPointF point, QPointF unit, const QRectF& other, double lead)
{
    const bool sideways = unit.x() != 0;
    const bool ahead = sideways ? (point.y() > other.top() && point.y() < other.bottom())
                                : (point.x() > other.left() && point.x() < other.right());
    if (!ahead)
        return lead;
    double gap = 0;
    if (unit.x() > 0)
        gap = other.left() - point.x();
    else if (unit.x() < 0)
        gap = point.x() - other.right();
    else if (unit.y() > 0)
        gap = other.top() - point.y();
    else
        gap = point.y() - other.bottom();
    // A gap of zero or less means the other box is behind the port or overlaps it, so there is
    // nothing ahead to make room for.
    if (gap <= 0)
        return lead;
    // Half the gap keeps the stubs of two facing ports from passing each other: with a gap of 30
    // and a lead of 28, each gets 15.
    return std::min(lead, gap / 2);
}

// Draws one cubic per pair of points. Inner tangents run parallel to the line between the two
// neighbours, so the curve has no kink there. Both given tangents must point in the direction of
// travel, and the list must not be empty.
QPainterPath routeCurved(const std::vector<QPointF>& points, QPointF firstTangent, QPointF lastTangent)
{
    const std::size_t n = points.size();
    std::vector<QPointF> tangents(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0)
            tangents[i] = firstTangent;
        else if (i + 1 == n)
            tangents[i] = lastTangent;
        else {
            const QPointF span = points[i + 1] - points[i - 1];
            const double length = routeLength(span);
            tangents[i] = length > 0 ? span / length : QPointF();
        }
    }
    QPainterPath path(points.front());
    for (std::size_t j = 1; j < n; ++j) {
        // Handles a third of the segment long, on unit tangents, keep the bend in proportion to
        // the spacing of the points.
        const double third = routeLength(points[j] - points[j - 1]) / 3;
        path.cubicTo(points[j - 1] + tangents[j - 1] * third, points[j] - tangents[j] * third, points[j]);
    }
    return path;
}

// Strict overlap on all four sides: a segment along an edge does not collide.
bool routeSegmentHits(QPointF a, QPointF b, const QRectF& box)
{
    // This compares the segment's bounding box, which is exact for horizontal and vertical
    // segments; a slanted one can count as a hit while passing a corner.
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const double top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    return left < box.right() && right > box.left() && top < box.bottom() && bottom > box.top();
}

// The first segment is not tested against the start box nor the last against the end box, since
// those touch the boxes they attach to. Every other pairing counts. The route needs at least one
// point, or the size subtraction wraps.
bool routeCollides(const std::vector<QPointF>& route, const QRectF& a, const QRectF& b)
{
    const std::size_t last = route.size() - 1;
    for (std::size_t i = 1; i <= last; ++i) {
        if (i != 1 && routeSegmentHits(route[i - 1], route[i], a))
            return true;
        if (i != last && routeSegmentHits(route[i - 1], route[i], b))
            return true;
    }
    return false;
}

// Reduces a freehand stroke to at most two bulges, the farthest point on each side of the chord,
// and curves through them. Gives none when no point lies more than 7 units off the chord or no
// flattening passes the checks.
std::optional<QPainterPath> routeFreehand(const CanvasItem& connector, QPointF start, QPointF end, QPointF u,
                                          QPointF v)
{
    const QPointF d = end - start;
    const double c = routeDot(d, d);
    const double chord = std::sqrt(c);
    double lastProjection = 0;
    std::optional<QPointF> upper, lower;
    double upperM = 7 * chord, lowerM = -7 * chord;
    for (const QPointF& p : connector.points) {
        const double projection = routeDot(p - start, d);
        // Points must advance along the chord and stay strictly between its ends, so backtracking
        // parts of the stroke are skipped. With a zero-length chord nothing passes, which also
        // keeps the later division by c from being reached.
        if (!(projection > lastProjection && projection < c))
            continue;
        lastProjection = projection;
        // The cross product is the signed offset times the chord length, hence the limits of 7 *
        // chord. On a chord of 100, a point 20 off gives 2000 against 700.
        const double m = d.x() * (p.y() - start.y()) - d.y() * (p.x() - start.x());
        if (m > upperM) {
            upperM = m;
            upper = p;
        }
        if (m < lowerM) {
            lowerM = m;
            lower = p;
        }
    }
    std::vector<QPointF> bulges;
    if (upper)
        bulges.push_back(*upper);
    if (lower)
        bulges.push_back(*lower);
    if (bulges.empty())
        return std::nullopt;
    // The bulges were collected by side, so they are put back in order along the chord.
    std::sort(bulges.begin(), bulges.end(),
              [&](QPointF a, QPointF b) { return routeDot(a - start, d) < routeDot(b - start, d); });
    // Each pass pulls the bulges closer to the chord until the ends leave cleanly: an offset of 50
    // is tried as 50, 42.5, 32.5 and 20.
    for (const double keep : {1.0, 0.85, 0.65, 0.4}) {
        std::vector<QPointF> list{start};
        for (const QPointF& bulge : bulges) {
            const QPointF onChord = start + d * (routeDot(bulge - start, d) / c);
            list.push_back(onChord + (bulge - onChord) * keep);
        }
        list.push_back(end);
        const QPointF q1 = list[1];
        const QPointF qn = list[list.size() - 2];
        // A dot product above half the length means the end segment is within 60 degrees of its
        // port's direction. The last tangent is negated because v points out of the end item while
        // travel goes into it.
        if (routeDot(q1 - start, u) > routeLength(q1 - start) / 2 && routeDot(qn - end, v) > routeLength(qn - end) / 2
            && std::isfinite(canvasConnectorLength(list)))
            return routeCurved(list, u, -v);
    }
    return std::nullopt;
}

}  // namespace

// Sum of the segment lengths, or infinity if any turn is sharper than 90 degrees. Repeated points
// are skipped, so they cannot hide a reversal between the segments around them.
double canvasConnectorLength(const std::vector<QPointF>& points)
{
    double total = 0;
    std::optional<QPointF> previous;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF step = points[i] - points[i - 1];
        const double length = routeLength(step);
        if (length == 0)
            continue;
        if (previous && routeDot(*previous, step) < 0)
            return kRouteInfinity;
        previous = step;
        total += length;
    }
    return total;
}

// Replaces each inner corner with a quadratic curve whose control point is the corner. Consecutive
// equal points are dropped first, because a zero-length leg would be divided by below.
QPainterPath canvasRoundedConnector(const std::vector<QPointF>& input)
{
    std::vector<QPointF> points;
    points.reserve(input.size());
    for (const QPointF& point : input)
        if (points.empty() || points.back() != point)
            points.push_back(point);
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF p = points[i], q = points[i - 1], r = points[i + 1];
        const double a = routeLength(q - p), b = routeLength(r - p);
        // Taking at most half of the shorter leg keeps neighbouring corners from overlapping: legs
        // of 20 and 100 give a radius of 10.
        const double radius = std::min(std::min(a, b) / 2, 18.0);
        path.lineTo(p + (q - p) * (radius / a));
        path.quadTo(p, p + (r - p) * (radius / b));
    }
    path.lineTo(points.back());
    return path;
}

// Simplifies a polyline by splitting at the point farthest from the segment, as in
// Douglas-Peucker, with an explicit stack instead of recursion. Only inner points are returned,
// never the two ends.
std::vector<QPointF> canvasWaypoints(const std::vector<QPointF>& points, double tolerance)
{
    const std::size_t n = points.size();
    if (n < 3)
        return {};
    std::vector<bool> kept(n, false);
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        const QPointF a = points[i], b = points[j];
        const QPointF ab = b - a;
        const double lengthSquared = routeDot(ab, ab);
        double farthest = tolerance;
        std::optional<std::size_t> found;
        for (std::size_t k = i + 1; k < j; ++k) {
            const double t
                = lengthSquared == 0 ? 0 : std::clamp(routeDot(points[k] - a, ab) / lengthSquared, 0.0, 1.0);
            const double distance = routeLength(points[k] - (a + ab * t));
            if (distance > farthest) {
                farthest = distance;
                found = k;
            }
        }
        if (found) {
            kept[*found] = true;
            stack.emplace_back(i, *found);
            stack.emplace_back(*found, j);
        }
    }
    std::vector<QPointF> result;
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (kept[k])
            result.push_back(points[k]);
    // Over the cap, points are picked at even index steps with the first and last kept: 127 points
    // yield indexes 0, 2, 4 up to 126.
    if (result.size() > kCanvasMaxPoints) {
        std::vector<QPointF> sampled;
        sampled.reserve(kCanvasMaxPoints);
        const std::size_t count = result.size();
        for (std::size_t t = 0; t < kCanvasMaxPoints; ++t)
            sampled.push_back(result[t * (count - 1) / (kCanvasMaxPoints - 1)]);
        return sampled;
    }
    return result;
}

// Gives none when either end's item is not in the model. Both ports must be set for anything but a
// straight line.
std::optional<QPainterPath> canvasArrowPath(const CanvasModel& model, const CanvasItem& connector)
{
    const CanvasItem* a = model.byId(connector.from);
    const CanvasItem* b = model.byId(connector.to);
    if (!a || !b)
        return std::nullopt;
    const QRectF boxA = a->rect(), boxB = b->rect();
    const QPointF start = connector.fromPort ? canvasPortPoint(*connector.fromPort, *a)
                                             : canvasConnectionPoint(*a, boxB.center());
    const QPointF end = connector.toPort ? canvasPortPoint(*connector.toPort, *b)
                                         : canvasConnectionPoint(*b, boxA.center());
    if (!connector.fromPort || !connector.toPort) {
        QPainterPath straight(start);
        straight.lineTo(end);
        return straight;
    }
    const QPointF d = end - start;
    const QPointF u = canvasPortUnit(*connector.fromPort);
    const QPointF v = canvasPortUnit(*connector.toPort);

    if (connector.freehand && !connector.points.empty())
        if (auto curve = routeFreehand(connector, start, end, u, v))
            return curve;

    // Applies only when each port faces the other end. Handles reach half the distance along the
    // port's axis: for d = (200, 60) and a right-hand port, 100. Freehand strokes without a usable
    // curve also land here.
    if ((connector.freehand || connector.points.empty()) && routeDot(d, u) > 0 && routeDot(-d, v) > 0) {
        QPainterPath path(start);
        path.cubicTo(start + u * (routeDot(d, u) / 2), end + v * (routeDot(-d, v) / 2), end);
        return path;
    }

    // A fifth of the distance, so ends 100 apart get 20, while those under 50 or over 140 apart
    // stay at 10 and 28.
    const double lead = std::clamp(routeLength(d) / 5, 10.0, 28.0);
    const QPointF s = start + u * routePortLead(start, u, boxB, lead);
    const QPointF e = end + v * routePortLead(end, v, boxA, lead);
    const auto routeOf = [&](const std::vector<QPointF>& bends) {
        std::vector<QPointF> route{start, s};
        route.insert(route.end(), bends.begin(), bends.end());
        route.push_back(e);
        route.push_back(end);
        return route;
    };

    std::vector<std::vector<QPointF>> bendCandidates;
    if (!connector.freehand && !connector.points.empty()) {
        std::vector<QPointF> through{s};
        through.insert(through.end(), connector.points.begin(), connector.points.end());
        through.push_back(e);
        const std::vector<QPointF> w = canvasWaypoints(through, 24);
        const std::vector<QPointF> direct = routeOf(w);
        // One or two drawn bends that do not double back are used as they are, without a collision
        // test.
        if (w.size() <= 2 && std::isfinite(canvasConnectorLength(direct)))
            return canvasRoundedConnector(direct);
        const QRectF leadBox = QRectF(s, e).normalized();
        QRectF outer = leadBox;
        for (const QPointF& point : w) {
            outer.setLeft(std::min(outer.left(), point.x()));
            outer.setRight(std::max(outer.right(), point.x()));
            outer.setTop(std::min(outer.top(), point.y()));
            outer.setBottom(std::max(outer.bottom(), point.y()));
        }
        std::vector<std::vector<QPointF>> xs, ys;
        // Only a side that the drawn points push beyond the box between the lead ends becomes a
        // detour.
        for (const double x : {outer.left(), outer.right()})
            if (x != leadBox.left() && x != leadBox.right())
                xs.push_back({{x, s.y()}, {x, e.y()}});
        for (const double y : {outer.top(), outer.bottom()})
            if (y != leadBox.top() && y != leadBox.bottom())
                ys.push_back({{s.x(), y}, {e.x(), y}});
        const bool verticalStart = u.x() == 0;
        // The first usable detour wins, so those that continue in the start port's direction go
        // first.
        for (auto* group : verticalStart ? std::array{&ys, &xs} : std::array{&xs, &ys})
            for (auto& candidate : *group)
                bendCandidates.push_back(std::move(candidate));
    }

    // The outer lanes run one lead outside both boxes.
    const QRectF g = boxA.united(boxB).adjusted(-lead, -lead, lead, lead);
    const QPointF m = (s + e) / 2;
    std::vector<std::vector<QPointF>> baseCandidates;
    baseCandidates.reserve(16);
    baseCandidates.push_back({{e.x(), s.y()}});
    baseCandidates.push_back({{s.x(), e.y()}});
    for (const double x : {m.x(), g.left(), g.right()})
        baseCandidates.push_back({{x, s.y()}, {x, e.y()}});
    for (const double y : {m.y(), g.top(), g.bottom()})
        baseCandidates.push_back({{s.x(), y}, {e.x(), y}});
    for (const double x : {g.left(), g.right()})
        for (const double y : {g.top(), g.bottom()}) {
            baseCandidates.push_back({{x, s.y()}, {x, y}, {e.x(), y}});
            baseCandidates.push_back({{s.x(), y}, {x, y}, {x, e.y()}});
        }

    // No right-angled route between the lead ends can be shorter than this, so a clear candidate
    // that reaches it ends the search. The small addition absorbs rounding.
    const double ideal = routeLength(s - start) + routeLength(e - end) + std::abs(e.x() - s.x())
        + std::abs(e.y() - s.y()) + 0.000001;
    std::vector<QPointF> fallback{start, s, e, end};
    double fallbackLength = kRouteInfinity;
    std::optional<std::vector<QPointF>> best;
    double bestLength = kRouteInfinity;
    // Returns true when the search can stop. The fallback is updated before the collision test, so
    // it holds the shortest candidate even if that one crosses a box.
    const auto consider = [&](const std::vector<QPointF>& bends, bool fromBends) -> bool {
        std::vector<QPointF> route = routeOf(bends);
        const double length = canvasConnectorLength(route);
        if (length < fallbackLength) {
            fallback = route;
            fallbackLength = length;
        }
        // Also rejects infinite lengths, since infinity is not less than the initial best.
        if (!(length < bestLength))
            return false;
        if (routeCollides(route, boxA, boxB))
            return false;
        if (fromBends || length <= ideal) {
            best = std::move(route);
            return true;
        }
        best = std::move(route);
        bestLength = length;
        return false;
    };
    for (const auto& candidate : bendCandidates)
        if (consider(candidate, true))
            return canvasRoundedConnector(*best);
    for (const auto& candidate : baseCandidates)
        if (consider(candidate, false))
            return canvasRoundedConnector(*best);
    if (best && std::isfinite(bestLength))
        return canvasRoundedConnector(*best);
    return canvasRoundedConnector(fallback);
}

// Entries are keyed by the connector's address and hold for one revision, so the caller must pass
// a new revision after any change to the items. The model itself is not compared. The returned
// reference ends when a later revision clears the cache.
const std::optional<QPainterPath>& CanvasRouteCache::route(const CanvasModel& model, const CanvasItem& connector,
                                                           std::uint64_t revision)
{
    if (!_filled || revision != _revision) {
        _routes.clear();
        _revision = revision;
        _filled = true;
    }
    auto found = _routes.find(&connector);
    // A result of none is stored too, so a connector with a missing end is not looked up again
    // within the revision.
    if (found == _routes.end())
        found = _routes.emplace(&connector, canvasArrowPath(model, connector)).first;
    return found->second;
}

}  // namespace kestu
