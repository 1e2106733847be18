// Item geometry, connector routes and the drawing aids, case by case.
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/canvas/canvas_aids.h"
#include "app/canvas/canvas_geometry.h"
#include "app/canvas/canvas_route.h"

namespace kestu {
namespace {

// Builds an item from its top left corner and size. Optional fields such as radius and base stay
// unset, so the defaults apply until a test assigns them.
CanvasItem boxItem(std::string id, std::string kind, double x, double y, double w, double h)
{
    CanvasItem item;
    item.id = std::move(id);
    item.kind = std::move(kind);
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    return item;
}

// An arrow with the fixed id "c". A port left out makes that end portless: it then meets the
// item's outline instead of the middle of a chosen side.
CanvasItem connector(std::string from, std::string to, std::optional<CanvasPort> a = {},
                     std::optional<CanvasPort> b = {})
{
    CanvasItem item;
    item.id = "c";
    item.kind = "arrow";
    item.from = std::move(from);
    item.to = std::move(to);
    item.fromPort = a;
    item.toPort = b;
    return item;
}

// The corners of a path's polyline form: its element points where lines end.
std::vector<QPointF> pathPoints(const QPainterPath& path)
{
    // A move or a line adds one point and a cubic adds three, its two controls and its end.
    // Indexes into the result therefore count elements, not corners.
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}

TEST(CanvasGeometry, CornerRadiiAndHitsByKind)
{
    // Without a radius of its own a rect gets 6 and the other kinds listed here get 4.
    EXPECT_EQ(canvasCornerRadius(boxItem("r", "rect", 0, 0, 100, 100)), 6);
    for (const char* kind : {"note", "ellipse", "triangle"})
        EXPECT_EQ(canvasCornerRadius(boxItem("x", kind, 0, 0, 100, 100)), 4) << kind;
    // An explicit 0 is kept as a sharp corner and does not fall back to the default of 6.
    CanvasItem sharp = boxItem("r", "rect", 0, 0, 100, 100);
    sharp.radius = 0;
    EXPECT_EQ(canvasCornerRadius(sharp), 0);

    // The left and top edges belong to the item, the right and bottom ones do not: x = 10 hits,
    // while x = 10 + 100 and y = 20 + 50 miss. Two boxes that share an edge thus never both claim
    // a point on it.
    const CanvasItem rect = boxItem("r", "rect", 10, 20, 100, 50);
    EXPECT_TRUE(canvasContains(rect, {10, 20}));
    EXPECT_TRUE(canvasContains(rect, {10, 40}));
    EXPECT_FALSE(canvasContains(rect, {110, 40}));
    EXPECT_FALSE(canvasContains(rect, {50, 70}));
    // A triangle is tested by its own shape: at y = 3 it is just 3 wide around x = 50, so (3, 3)
    // misses. An ellipse is tested by its box, so the same point hits although it lies outside the
    // drawn curve.
    EXPECT_FALSE(canvasContains(boxItem("t", "triangle", 0, 0, 100, 100), {3, 3}));
    EXPECT_TRUE(canvasContains(boxItem("t", "triangle", 0, 0, 100, 100), {50, 60}));
    EXPECT_TRUE(canvasContains(boxItem("e", "ellipse", 0, 0, 100, 100), {3, 3}));
}

TEST(CanvasGeometry, EdgePointsAndPorts)
{
    // The box is centred on the origin. A target outside it is pulled back to the edge, from (300,
    // 0) to (50, 0), and one inside is returned unchanged, including the centre itself, which
    // gives no direction to follow.
    const QRectF box(-50, -25, 100, 50);
    EXPECT_EQ(canvasEdgePoint(box, {300, 0}), QPointF(50, 0));
    EXPECT_EQ(canvasEdgePoint(box, {10, 5}), QPointF(10, 5));
    EXPECT_EQ(canvasEdgePoint(box, {0, 0}), QPointF(0, 0));

    // With base 0.5 the lower side is 100 of the 200 units wide. Halfway up, the triangle is half
    // of that, 50 wide around x = 100, which puts the side ports at 75 and 125 instead of on the
    // box's edges.
    CanvasItem triangle = boxItem("t", "triangle", 0, 0, 200, 100);
    triangle.base = 0.5;
    EXPECT_EQ(canvasPortPoint(CanvasPort::right, triangle), QPointF(125, 50));
    EXPECT_EQ(canvasPortPoint(CanvasPort::left, triangle), QPointF(75, 50));
    EXPECT_EQ(canvasPortPoint(CanvasPort::bottom, triangle), QPointF(100, 100));
    EXPECT_EQ(canvasPortPoint(CanvasPort::top, triangle), QPointF(100, 0));
    // A radius far beyond what fits is limited. The rounded tip then lies below the sharp apex,
    // and the top port moves down with it to 100 x 0.45 / 2 = 22.5.
    triangle.radius = 1000;
    EXPECT_NEAR(canvasPortPoint(CanvasPort::top, triangle).y(), 100 * 0.45 / 2, 1e-9);
    EXPECT_EQ(canvasPortPoint(CanvasPort::left, boxItem("r", "rect", 0, 0, 100, 60)), QPointF(0, 30));
}

TEST(CanvasGeometry, ATriangleMeetsConnectorsOnItsOutline)
{
    // No base is set, so the lower side spans the full width: the corners are (50, 0), (100, 100)
    // and (0, 100), and the centre that connectors aim from is (50, 50).
    const CanvasItem sharp = boxItem("t", "triangle", 0, 0, 100, 100);
    // Straight down from the centre meets the base.
    EXPECT_EQ(canvasConnectionPoint(sharp, {50, 500}), QPointF(50, 100));
    // Straight right meets the slanted side halfway up: x = 75.
    const QPointF side = canvasConnectionPoint(sharp, {500, 50});
    EXPECT_NEAR(side.x(), 75, 1e-9);
    EXPECT_NEAR(side.y(), 50, 1e-9);
    // Rounded corners: the point lies on the rounded outline, within 12 halvings.
    CanvasItem rounded = sharp;
    // Rounding cuts the apex off, so a connector going straight up must stop below y = 0, where
    // the curve really is.
    rounded.radius = 30;
    const QPointF up = canvasConnectionPoint(rounded, {50, -500});
    // Uses the same full base and radius 30 as the item. The point is checked 0.1 to either side
    // of the outline, since a search by halving comes close without being exact: a span of 50
    // halved 12 times leaves about 0.012.
    const QPainterPath outline = canvasTrianglePath(rounded.rect(), 1, 30);
    EXPECT_TRUE(outline.contains(QPointF(50, up.y() + 0.1)));
    EXPECT_FALSE(outline.contains(QPointF(50, up.y() - 0.1)));
}

TEST(CanvasGeometry, TheTrianglePainterFillsOnlyItsTriangle)
{
    CanvasItem item = boxItem("t", "triangle", 0, 0, 100, 100);
    item.color = 0xFFFF0000;
    item.stroke = 0xFF0000FF;
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        CanvasTrianglePainter(item).paint(painter, QSizeF(100, 100));
    }
    // A point well inside shows the fill and not the stroke, and the box's corner outside the
    // triangle stays transparent.
    EXPECT_EQ(image.pixel(50, 70), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
    // An identical copy needs no repaint. Changing the base alters the outline, so the painter has
    // to report a difference.
    CanvasItem other = item;
    EXPECT_FALSE(CanvasTrianglePainter(other).shouldRepaint(CanvasTrianglePainter(item)));
    other.base = 0.5;
    EXPECT_TRUE(CanvasTrianglePainter(other).shouldRepaint(CanvasTrianglePainter(item)));
}

TEST(CanvasRoute, MissingEndsAndPortlessConnectors)
{
    CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 300, 0, 100, 100)});
    // No item has the id "zz". A connector with a missing end yields no path at all, so callers
    // must check the optional before using it.
    EXPECT_FALSE(canvasArrowPath(model, connector("a", "zz")).has_value());
    const auto straight = canvasArrowPath(model, connector("a", "b"));
    ASSERT_TRUE(straight);
    // Without ports the route is one straight segment between the outlines, from the right edge of
    // a at 100 to the left edge of b at 300.
    EXPECT_EQ(pathPoints(*straight), (std::vector<QPointF>{{100, 50}, {300, 50}}));
}

TEST(CanvasRoute, FacingPortsMakeOneSCurve)
{
    CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 300, 80, 100, 100)});
    const auto path = canvasArrowPath(model, connector("a", "b", CanvasPort::right, CanvasPort::left));
    ASSERT_TRUE(path);
    // move, then one cubic: three points (two controls and the end).
    ASSERT_EQ(path->elementCount(), 4);
    EXPECT_EQ(path->elementAt(1).type, QPainterPath::CurveToElement);
    EXPECT_EQ(pathPoints(*path).front(), QPointF(100, 50));
    EXPECT_EQ(pathPoints(*path).back(), QPointF(300, 130));
    // Both controls sit halfway between the ends in x, (100 + 300) / 2 = 200, each at the height
    // of its own end. The curve therefore leaves and arrives horizontally.
    EXPECT_EQ(pathPoints(*path)[1], QPointF(200, 50));
    EXPECT_EQ(pathPoints(*path)[2], QPointF(200, 130));
}

TEST(CanvasRoute, ABendPointFarOffTheLeadLineIsFollowed)
{
    CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 300, 0, 100, 100)});
    CanvasItem bent = connector("a", "b", CanvasPort::right, CanvasPort::left);
    // The bend lies 70 below the straight line between the two ports, far enough to be routed
    // through instead of giving the plain S-curve.
    bent.points = {{200, 120}};
    const auto path = canvasArrowPath(model, bent);
    ASSERT_TRUE(path);
    // start, S (lead 28), the bend point, E, end; each corner rounded.
    const QPainterPath expected
        = canvasRoundedConnector({{100, 50}, {128, 50}, {200, 120}, {272, 50}, {300, 50}});
    // Comparing with a rounded polyline of the expected corners checks the routing alone; the
    // rounding itself has its own test further down.
    EXPECT_EQ(pathPoints(*path), pathPoints(expected));
}

TEST(CanvasRoute, SameSidePortsGoAroundWith28LeadsAndRoundedCorners)
{
    CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 0, 200, 100, 100)});
    const auto path = canvasArrowPath(model, connector("a", "b", CanvasPort::right, CanvasPort::right));
    ASSERT_TRUE(path);
    // Both ports face right at x = 100. The route steps out to 128, runs down outside the two
    // items and comes back in at y = 250, so it does not cross either of them.
    const QPainterPath expected = canvasRoundedConnector({{100, 50}, {128, 50}, {128, 250}, {100, 250}});
    EXPECT_EQ(pathPoints(*path), pathPoints(expected));
    // Right 28, down 200, left 28: corners of radius min(28 / 2, 18) = 14.
    const auto points = pathPoints(*path);
    EXPECT_EQ(points[1], QPointF(114, 50));
    // quadTo is kept as a cubic: move, line, three points of the curve.
    EXPECT_EQ(points[4], QPointF(128, 64));
}

TEST(CanvasRoute, LeadsShortenBeforeANearFacingItem)
{
    struct Case {
        double gapX;  // left edge of B past A's right port
        double bY;    // B's top
        double expectedLead;
    };
    // A 100 x 100 at the origin, its right port at (100, 50); B's left port
    // joined from its top, so the route is orthogonal and the start lead shows.
    const Case cases[] = {
        {30, -200, 15},   // B ahead 30 away, ends far apart: half the gap
        {200, -200, 28},  // 200 away: the full lead
    };
    for (const Case& c : cases) {
        // B is 300 high and starts at -200, so it reaches down to y = 100 and stands across the
        // lead line at y = 50. That makes it an obstacle straight ahead of A's right port.
        CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 100 + c.gapX, c.bY, 100, 300)});
        const auto path = canvasArrowPath(model, connector("a", "b", CanvasPort::right, CanvasPort::top));
        ASSERT_TRUE(path);
        const auto points = pathPoints(*path);
        EXPECT_EQ(points[0], QPointF(100, 50));
        // The first corner's rounding starts on the lead line y = 50.
        double farthest = 100;
        // A curve's control points on y = 50 count too, but they do not pass the corner. The
        // corner itself is rounded off, so the result is compared as an upper limit: 115 for the
        // near item, 128 for the far one.
        for (const QPointF& p : points)
            if (p.y() == 50)
                farthest = std::max(farthest, p.x());
        EXPECT_LE(farthest, 100 + c.expectedLead + 1e-9) << c.gapX;
    }
    // Ends 30 apart: the lead starts from 10.
    CanvasModel near({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 0, 30, 100, 100)});
    const auto close = canvasArrowPath(near, connector("a", "b", CanvasPort::right, CanvasPort::right));
    ASSERT_TRUE(close);
    // The right ports are at (100, 50) and (100, 80), 30 apart. The vertical run of the route lies
    // at 100 + 10, so its largest x gives the lead exactly.
    double rightmost = 0;
    for (const QPointF& p : pathPoints(*close))
        rightmost = std::max(rightmost, p.x());
    EXPECT_EQ(rightmost, 110);
}

TEST(CanvasRoute, PolylineLengthsAndCornerRadii)
{
    // Going back from 10 to 5 along the same line makes the length infinite, so such a route
    // compares longer than one without a reversal.
    EXPECT_TRUE(std::isinf(canvasConnectorLength({{0, 0}, {10, 0}, {5, 0}})));
    EXPECT_EQ(canvasConnectorLength({{0, 0}, {10, 0}, {10, 10}}), 20);
    // A repeated point adds nothing and is not mistaken for a reversal.
    EXPECT_EQ(canvasConnectorLength({{0, 0}, {0, 0}, {10, 0}}), 10);
    // The radius is half the shorter neighbouring side, at most 18. Here 10 / 2 = 5, so the curve
    // starts at 10 - 5 = 5; with sides of 100 the limit applies and it starts at 100 - 18 = 82.
    const auto small = pathPoints(canvasRoundedConnector({{0, 0}, {10, 0}, {10, 100}}));
    EXPECT_EQ(small[1], QPointF(5, 0));
    const auto large = pathPoints(canvasRoundedConnector({{0, 0}, {100, 0}, {100, 100}}));
    EXPECT_EQ(large[1], QPointF(82, 0));
    // Two points have no corner between them, so the path stays a plain line.
    EXPECT_EQ(pathPoints(canvasRoundedConnector({{0, 0}, {5, 5}})), (std::vector<QPointF>{{0, 0}, {5, 5}}));
}

TEST(CanvasRoute, WaypointsKeepTheCornersUpTo64)
{
    // Only interior points can become waypoints, since the ends come from the connected items. Two
    // points leave nothing to keep.
    EXPECT_TRUE(canvasWaypoints({{0, 0}, {10, 10}}, 0).empty());
    // Fifty points on one straight line: none strays from it by more than the tolerance of 1, so
    // all are dropped.
    std::vector<QPointF> line;
    for (int i = 0; i < 50; ++i)
        line.emplace_back(i, 2 * i);
    EXPECT_TRUE(canvasWaypoints(line, 1).empty());
    // With a tolerance of 0 each interior point of the zigzag is a corner, which gives 198
    // candidates for at most 64 places.
    std::vector<QPointF> zigzag;
    for (int i = 0; i < 200; ++i)
        zigzag.emplace_back(i * 10, i % 2 ? 10 : 0);
    const auto kept = canvasWaypoints(zigzag, 0);
    ASSERT_EQ(kept.size(), 64u);
    // 198 interior corners, sampled at t * 197 / 63.
    EXPECT_EQ(kept.front(), zigzag[1]);
    EXPECT_EQ(kept.back(), zigzag[198]);
    // The division is a whole number one: 197 / 63 is 3, so the second waypoint is zigzag[4]. The
    // last, t = 63, reaches 197 and thus zigzag[198], so the final corner is kept as well.
    EXPECT_EQ(kept[1], zigzag[1 + 197 / 63]);
    // The peak is 10 away from the line between the ends, more than the tolerance of 5, so it
    // stays.
    EXPECT_EQ(canvasWaypoints({{0, 0}, {5, 10}, {10, 0}}, 5), (std::vector<QPointF>{{5, 10}}));
}

TEST(CanvasRoute, AFreehandStrokeNearTheChordHasNoBulge)
{
    CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 300, 0, 100, 100)});
    CanvasItem drawn = connector("a", "b", CanvasPort::right, CanvasPort::left);
    drawn.freehand = true;
    // The chord between the ports runs along y = 50, and these points stray from it by 5 at most.
    // The stroke is treated as straight and the usual S-curve is used.
    drawn.points = {{150, 55}, {200, 45}, {250, 53}};
    const auto flat = canvasArrowPath(model, drawn);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->elementCount(), 4);  // the S-curve
    // Now the middle point is 60 off the chord. The route passes through it, so the first cubic
    // ends there: element 0 is the move and elements 1 to 3 are that cubic.
    drawn.points = {{150, 70}, {200, 110}, {250, 70}};
    const auto bulged = canvasArrowPath(model, drawn);
    ASSERT_TRUE(bulged);
    // Through the bulge: two cubic segments.
    EXPECT_EQ(bulged->elementCount(), 7);
    EXPECT_EQ(QPointF(bulged->elementAt(3).x, bulged->elementAt(3).y), QPointF(200, 110));
}

TEST(CanvasRoute, TheCacheGivesTheFreshRouteUntilTheRevisionMoves)
{
    CanvasModel model({boxItem("a", "rect", 0, 0, 100, 100), boxItem("b", "rect", 0, 200, 100, 100),
                       connector("a", "b", CanvasPort::right, CanvasPort::right)});
    CanvasRouteCache cache;
    // A reference into the model's vector. It stays valid because the test changes items in place
    // and does not add or remove any.
    const CanvasItem& arrow = model.items[2];
    EXPECT_EQ(*cache.route(model, arrow, 1), *canvasArrowPath(model, arrow));
    // Moves b without raising the revision, and the cache still returns the old route. It relies
    // on the number it is given, so whoever changes geometry has to pass a new revision or stale
    // connectors are drawn.
    model.items[1].x = 400;
    EXPECT_NE(*cache.route(model, arrow, 1), *canvasArrowPath(model, arrow));  // same revision: kept
    EXPECT_EQ(*cache.route(model, arrow, 2), *canvasArrowPath(model, arrow));
}

// Points at equal angles, starting to the right of the centre. The first point is not repeated at
// the end, so the stroke stops one step short of closing, about 7.9 units for 40 points at radius
// 50.
std::vector<QPointF> circleStroke(int count, double radius, QPointF centre)
{
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * M_PI * i / count;
        points.emplace_back(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    return points;
}

std::vector<QPointF> polygonStroke(const std::vector<QPointF>& corners, int perSide)
{
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The modulo joins the last corner back to the first. Each side leaves out its end point,
        // which the next side adds as its start, so no corner is doubled.
        const QPointF a = corners[i], b = corners[(i + 1) % corners.size()];
        for (int k = 0; k < perSide; ++k)
            points.push_back(a + (b - a) * (double(k) / perSide));
    }
    return points;
}

TEST(CanvasAids, StrokesAreRecognisedAsShapes)
{
    // A kind of nullopt means that the stroke must not be taken for a shape.
    struct Case {
        const char* what;
        std::vector<QPointF> points;
        std::optional<std::string> kind;
    };
    // Keeps 20 of 40 points, about half the circle, so the ends lie nearly 100 apart and the
    // stroke is not closed.
    std::vector<QPointF> open = circleStroke(40, 50, {100, 100});
    open.resize(20);
    // Jumps from side to side at scattered heights. Its first point is added again at the end, so
    // it is closed and has to be rejected for its form and not for a gap.
    std::vector<QPointF> scribble;
    for (int i = 0; i < 60; ++i)
        scribble.emplace_back(i % 2 ? 100 : 0, (i * 37) % 100);
    scribble.push_back(scribble.front());
    const Case cases[] = {
        {"circle", circleStroke(40, 50, {100, 100}), "ellipse"},
        {"seven points", circleStroke(7, 50, {100, 100}), std::nullopt},
        {"square", polygonStroke({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10), "rect"},
        {"triangle", polygonStroke({{50, 0}, {100, 100}, {0, 100}}, 12), "triangle"},
        {"open", open, std::nullopt},
        {"scribble", scribble, std::nullopt},
        {"flat", polygonStroke({{0, 0}, {100, 0}, {100, 23}, {0, 23}}, 10), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto shape = recognizeCanvasShape(c.points);
        // Comparing optionals covers both outcomes: two empty ones are equal, and an unexpected
        // shape or a missing one fails with the name of the case.
        EXPECT_EQ(shape ? std::optional(shape->kind) : std::nullopt, c.kind) << c.what;
    }
    // 40 is divisible by 4, so the stroke has points exactly right, below, left and above the
    // centre. Its bounds are therefore the full 100 wide, starting at 100 - 50.
    const auto circle = recognizeCanvasShape(circleStroke(40, 50, {100, 100}));
    ASSERT_TRUE(circle);
    EXPECT_NEAR(circle->bounds.width(), 100, 1e-9);
    EXPECT_NEAR(circle->bounds.left(), 50, 1e-9);
}

TEST(CanvasAids, SmoothedStrokes)
{
    // Short strokes are edge cases: no points give an empty path, one point gives a path of length
    // 0 that still has a position, and two give a straight line, here with the 3-4-5 length of 50.
    EXPECT_TRUE(canvasSmoothedPath({}).isEmpty());
    const QPainterPath one = canvasSmoothedPath({{5, 5}});
    EXPECT_EQ(one.length(), 0);
    EXPECT_EQ(one.currentPosition(), QPointF(5, 5));
    const QPainterPath two = canvasSmoothedPath({{0, 0}, {30, 40}});
    EXPECT_EQ(two.elementCount(), 2);
    EXPECT_DOUBLE_EQ(two.length(), 50);
}

TEST(CanvasAids, GuidesAlignAndSpace)
{
    // The other item's centre x is 150; the moved item's left edge is 3 off.
    std::vector<CanvasItem> items{boxItem("o", "rect", 100, 0, 100, 100), boxItem("m", "rect", 153, 300, 200, 50)};
    // Guides come back as a flat list in which two consecutive points form one line. This one is
    // vertical at x = 150 and spans both items, from the other's top at 0 to the moved one's
    // bottom at 300 + 50.
    const auto guides = canvasGuides(items[1], items, 6);
    ASSERT_EQ(guides.size(), 2u);
    EXPECT_EQ(guides[0], QPointF(150, 0));
    EXPECT_EQ(guides[1], QPointF(150, 350));
    // The left edge is now 7 from the other item's centre line, past the reach of 6, and no other
    // pair of edges or centres is closer.
    items[1].x = 157;
    EXPECT_TRUE(canvasGuides(items[1], items, 6).empty());

    // Equal heights on one centre line: gaps of 40 and 42.
    std::vector<CanvasItem> row{boxItem("a", "rect", 0, 1000, 100, 60), boxItem("b", "rect", 140, 1000, 100, 60),
                                boxItem("m", "rect", 282, 1000, 100, 60)};
    const auto spaced = canvasGuides(row[2], row, 6);
    // The tops align too (a horizontal guide); the spacing comes first.
    ASSERT_GE(spaced.size(), 4u);
    // The first pair marks the gap between a and b, 100 to 140, and the second the gap from b to
    // the moved item, 240 to 282. They differ by 2, within 6, and are drawn at the shared centre
    // height 1000 + 60 / 2.
    EXPECT_EQ(spaced[0], QPointF(100, 1030));
    EXPECT_EQ(spaced[1], QPointF(140, 1030));
    EXPECT_EQ(spaced[2], QPointF(240, 1030));
    EXPECT_EQ(spaced[3], QPointF(282, 1030));
    // The second gap grows to 50. It differs from 40 by 10, which is too much for equal spacing.
    row[2].x = 290;
    const auto unequal = canvasGuides(row[2], row, 6);
    // Walks the list in pairs; i + 1 < size() keeps the loop correct for an empty list too.
    for (std::size_t i = 0; i + 1 < unequal.size(); i += 2)
        EXPECT_EQ(unequal[i].y(), unequal[i + 1].y());  // only the horizontal alignment remains
}

TEST(CanvasAids, SizeMatchesWithinReach)
{
    const QRectF box(0, 0, 100, 80);
    // "near" is 100 away and 2 wider than the box, within the reach of 240 and the tolerance of 4,
    // but its height of 50 does not match 80. "far" has exactly the box's size but lies 540 away,
    // so it must not supply the missing height.
    std::vector<CanvasItem> items{boxItem("near", "rect", 200, 0, 102, 50), boxItem("far", "rect", 640, 0, 100, 80)};
    const auto match = canvasSizeMatches(box, items, nullptr, 240, 4);
    ASSERT_TRUE(match.width);
    // The match holds the other item's rectangle, not just the shared width.
    EXPECT_EQ(*match.width, items[0].rect());
    EXPECT_FALSE(match.height);
}

}  // namespace
}  // namespace kestu
