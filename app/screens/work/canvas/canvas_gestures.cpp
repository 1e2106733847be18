/*
 * Turns presses, drags and taps on the board into edits of the canvas model, and paints the
 * handles, bands and guides that go with them. `down` decides once what a press may do and stores
 * that in `_press`; `move` then changes the model in place or collects a band or stroke, and `up`
 * commits the result or hands it to the tap, connect, marquee or sketch step. Live changes are
 * reported with `_state.changed()` only at release, so until then `cancelPress` can put the boxes
 * back. A tapped port can stay pending in `_linkFrom` from one press to the next. Reaches are set
 * in screen units and divided by `zoom()`, because hits are tested in scene coordinates.
 */
#include "app/screens/work/canvas/canvas_gestures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/canvas/canvas_aids.h"
#include "app/canvas/canvas_geometry.h"
#include "app/canvas/canvas_route.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// The lengths from here to the view margin are screen units. They are divided by the zoom where
// used, except the two port radii, which are drawn with the transform reset.
constexpr double kGestureArrowReach = 22;
constexpr double kGesturePortOffset = 23;
constexpr double kGestureResizeOffset = 10;
constexpr double kGestureStrokeSpacing = 4;
constexpr double kGestureWaypointTolerance = 7;
constexpr double kGestureGuideTolerance = 6;
constexpr double kGestureSizeReach = 240;
constexpr double kGestureSizeTolerance = 4;
constexpr double kGesturePortRadius = 9;
constexpr double kGestureActivePortRadius = 12;
constexpr double kGestureHandleRadius = 15;
constexpr double kGestureViewMargin = 40;
// Fills new shapes and notes; the colour below it goes to connectors and text items.
constexpr std::uint32_t kGestureNoteColour = 0xFFFFE27A;
constexpr std::uint32_t kGestureAutoColour = 0xFFFFFFFF;

// The order settles ties: `nearestPort` lets the later of two equally near ports win, while
// `portAt` keeps the earlier.
constexpr CanvasPort kGesturePorts[] = {CanvasPort::top, CanvasPort::right, CanvasPort::bottom, CanvasPort::left};

// Squared, so callers compare it with a squared limit and need no root.
double gestureDistance2(QPointF a, QPointF b)
{
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

// The size of an item placed by a tap without a drawn box. Kinds other than note and text share
// the last size.
QSizeF gestureKindSize(const std::string& kind)
{
    if (kind == "note")
        return {180, 140};
    if (kind == "text")
        return {220, 48};
    return {180, 110};
}

// Edges may lie exactly on the board's border.
bool gestureInsideBoard(const QRectF& box)
{
    return box.left() >= 0 && box.top() >= 0 && box.right() <= kCanvasBoardSize && box.bottom() <= kCanvasBoardSize;
}

// Strict overlap, as the marquee and the spawn test count it: touching edges do not.
bool gestureOverlaps(const QRectF& a, const QRectF& b)
{
    return a.right() > b.left() && b.right() > a.left() && a.bottom() > b.top() && b.bottom() > a.top();
}

}  // namespace

// These strings become the `kind` of new items through `shapeKind` and `tapBoard`, so changing one
// changes what is stored in the model.
const char* canvasShapeName(CanvasShape shape)
{
    switch (shape) {
    case CanvasShape::ellipse:
        return "ellipse";
    case CanvasShape::triangle:
        return "triangle";
    case CanvasShape::rect:
        break;
    }
    return "rect";
}

CanvasGestures::CanvasGestures(CanvasBoard& board, WorkCanvasState& state)
    : _board(board)
    , _state(state)
{
}

// Never returns zero or less, since nearly every reach in this class is divided by it.
double CanvasGestures::zoom() const
{
    const double scale = _board.scale();
    return scale > 0 ? scale : 1;
}

// Empty for tools that do not place an item of a fixed kind. `down`, `tapBoard` and `paintOverlay`
// branch on that emptiness.
std::string CanvasGestures::shapeKind() const
{
    switch (_tool) {
    case CanvasTool::shape:
        return canvasShapeName(_shape);
    case CanvasTool::note:
        return "note";
    case CanvasTool::text:
        return "text";
    default:
        return {};
    }
}

// True from the moment a press that may act is down, even before it is armed or has moved.
bool CanvasGestures::dragging() const { return _press && _press->canDrag && !_multiTouch; }

// Walks the list backwards, so the later of two overlapping items is hit. Connectors are skipped;
// `arrowAt` finds those. The result points into the model's list and should not be kept across an
// insertion.
const CanvasItem* CanvasGestures::itemAt(QPointF point) const
{
    const auto& items = _state.model().items;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!it->isArrow() && canvasContains(*it, point))
            return &*it;
    return nullptr;
}

// Finds the connector nearest to the point by measuring to samples along its route. The best
// distance starts at the reach, so a route at or beyond it is not found, and the strict comparison
// keeps the later item on a tie.
const CanvasItem* CanvasGestures::arrowAt(QPointF point) const
{
    const double t = kGestureArrowReach / zoom();
    double best = t * t;
    const CanvasItem* found = nullptr;
    const auto& items = _state.model().items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!it->isArrow())
            continue;
        const std::optional<QPainterPath>& path = _board.routeOf(*it);
        // Cheap rejection before sampling: a curve stays within the box of its control points, so
        // widening that box by the reach cannot lose a hit.
        if (!path || !path->controlPointRect().adjusted(-t, -t, t, t).contains(point))
            continue;
        for (const QPolygonF& contour : path->toSubpathPolygons()) {
            if (contour.isEmpty())
                continue;
            double length = 0;
            for (int i = 1; i < contour.size(); ++i)
                length += std::hypot(contour[i].x() - contour[i - 1].x(), contour[i].y() - contour[i - 1].y());
            // Samples lie at most half the reach apart until the cap of 2000 is met. At zoom 1 the
            // reach is 22, so a contour 110 long gives n = 10 and 11 samples. The lower bound of 1
            // keeps the division by `n` valid for a contour of no length.
            const int n = int(std::clamp(std::ceil(length / (t / 2)), 1.0, 2000.0));
            // n + 1 samples evenly along the contour, walked segment by segment.
            int segment = 1;
            double walked = 0;
            for (int k = 0; k <= n; ++k) {
                const double at = length * k / n;
                // Stays at the end point if rounding puts `at` just beyond the summed pieces.
                QPointF sample = contour.back();
                // `segment` and `walked` carry over between samples because `at` only grows, so
                // the contour is walked once and not once per sample.
                while (segment < contour.size()) {
                    const QPointF a = contour[segment - 1], b = contour[segment];
                    const double piece = std::hypot(b.x() - a.x(), b.y() - a.y());
                    if (walked + piece >= at) {
                        // Repeated points make a piece of zero length, which must not be divided
                        // by.
                        sample = piece > 0 ? a + (b - a) * ((at - walked) / piece) : a;
                        break;
                    }
                    walked += piece;
                    ++segment;
                }
                const double d = gestureDistance2(sample, point);
                if (d < best) {
                    best = d;
                    found = &*it;
                }
            }
        }
    }
    return found;
}

// Sits outside the bottom right corner at a constant distance on screen: 10 scene units each way
// at zoom 1, 5 at zoom 2. Hit tests and painting share it, so the handle is grabbed where it is
// drawn.
QPointF CanvasGestures::resizeHandle(const CanvasItem& item) const
{
    const double offset = kGestureResizeOffset / zoom();
    return item.rect().bottomRight() + QPointF(offset, offset);
}

// The dot lies outwards from the port's point on the shape. Hit tests use this position, while
// connectors and strokes start at the port point itself.
QPointF CanvasGestures::portHandle(const CanvasItem& item, CanvasPort port) const
{
    return canvasPortPoint(port, item) + canvasPortUnit(port) * (kGesturePortOffset / zoom());
}

CanvasPort CanvasGestures::nearestPort(const CanvasItem& item, QPointF point)
{
    CanvasPort best = CanvasPort::top;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const CanvasPort port : kGesturePorts) {
        const double d = gestureDistance2(canvasPortPoint(port, item), point);
        if (d <= bestDistance) {
            bestDistance = d;
            best = port;
        }
    }
    return best;
}

// With a `source` a link is looking for its target: that item is left out, and a point on another
// item's body counts as well as one near a dot. Without a source only the selected item's ports
// are offered, unless `anySource` is set.
std::optional<CanvasPortRef> CanvasGestures::portAt(QPointF point, const std::optional<std::string>& source,
                                                    double reach, bool anySource,
                                                    const std::vector<QPointF>& stroke) const
{
    const double limit = reach / zoom();
    // An infinite reach stays infinite here, so the nearest port wins however far away it is.
    double best = std::isfinite(limit) ? limit * limit : std::numeric_limits<double>::infinity();
    std::optional<CanvasPortRef> found;
    const auto& items = _state.model().items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->isArrow() || (source && it->id == *source))
            continue;
        if (!source && !anySource && _state.selected != it->id)
            continue;
        for (const CanvasPort port : kGesturePorts) {
            const double d = gestureDistance2(portHandle(*it, port), point);
            if (d < best) {
                best = d;
                found = CanvasPortRef{it->id, port};
            }
        }
    }
    if (found || !source)
        return found;
    const CanvasItem* hit = itemAt(point);
    if (!hit || hit->id == *source)
        return std::nullopt;
    // Attaches on the side the stroke came from: the last stroke point outside the item picks the
    // port. If no such point exists, the release point itself decides.
    QPointF towards = point;
    for (auto it = stroke.rbegin(); it != stroke.rend(); ++it)
        if (!canvasContains(*hit, *it)) {
            towards = *it;
            break;
        }
    return CanvasPortRef{hit->id, nearestPort(*hit, towards)};
}

// Works out the one thing this press may do, in order of precedence, and stores it for `move` and
// `up`. A press that may not act is stored too, since its release can still be a tap that selects.
void CanvasGestures::down(const CanvasPointerEvent& event)
{
    if (event.buttons != 1)
        return;
    _pointers.insert(event.pointer);
    // A second pointer undoes the first one's drag. `_multiTouch` then stays set until `up` has
    // seen the last pointer leave.
    if (_pointers.size() >= 2) {
        _multiTouch = true;
        cancelPress();
        return;
    }
    const bool editable = _state.editable();
    CanvasModel& model = _state.model();
    // The item a pending link starts from may have been removed since the last press.
    if (_linkFrom && !model.byId(_linkFrom->item))
        _linkFrom.reset();
    const QPointF p = _board.toScene(event.position);
    const CanvasItem* selected = _state.selected ? model.byId(*_state.selected) : nullptr;
    const bool hand = _tool == CanvasTool::hand;
    const bool line = editable && _tool == CanvasTool::line;
    const CanvasItem* hit = itemAt(p);
    const double slop = event.kind == CanvasPointerKind::touch ? kCanvasTouchReach : kCanvasPointerReach;

    std::optional<CanvasPortRef> port;
    // The hand tool looks for a port only off the items, so pressing an item drags it, unless a
    // pending link needs a target.
    if (editable && (line || (hand && (!hit || _linkFrom)))) {
        // Starting with the line tool takes the nearest port of any shape at any distance. Once a
        // link is pending, the target must be within the normal reach.
        const bool unlimited = line && !_linkFrom;
        std::optional<std::string> source;
        if (_linkFrom)
            source = _linkFrom->item;
        port = portAt(p, source, unlimited ? std::numeric_limits<double>::infinity() : slop, unlimited);
    }

    bool resize = false;
    if (editable && hand && !_linkFrom && selected && !selected->isArrow() && !selected->locked
        && _state.canChange(*selected)) {
        const double limit = slop / zoom();
        const double toHandle = gestureDistance2(resizeHandle(*selected), p);
        resize = toHandle <= limit * limit;
        // The handle and a port can both be in reach. The nearer one wins, the port on a tie, and
        // the loser is cleared so that only one of them acts.
        if (resize && port) {
            const CanvasItem* portItem = model.byId(port->item);
            if (portItem && gestureDistance2(portHandle(*portItem, port->port), p) <= toHandle)
                resize = false;
        }
        if (resize)
            port.reset();
    }

    // Stays true even when each marked item is locked or not changeable and `group` ends up empty.
    // Such a press then moves nothing, and `up` leaves the marks as they are.
    const bool groupMove = editable && _tool == CanvasTool::frame && hit && _state.marked.contains(hit->id);
    std::vector<std::pair<std::string, QRectF>> group;
    if (groupMove)
        for (const CanvasItem* item : model.shapes())
            if (_state.marked.contains(item->id) && !item->locked && _state.canChange(*item))
                group.emplace_back(item->id, item->rect());

    const bool creates = editable
        && (!shapeKind().empty() || (_tool == CanvasTool::frame && !groupMove) || _tool == CanvasTool::sketch);

    // Tools that draw, link or move a group ignore the item below the pointer, so `press.item`
    // stays empty for them.
    const CanvasItem* grabbed = nullptr;
    if (resize)
        grabbed = selected;
    else if (!creates && !line && !groupMove)
        grabbed = hit;

    bool acts = resize || port || !group.empty() || creates;
    if (!acts && editable && hand && grabbed && !grabbed->locked)
        acts = _state.canChange(*grabbed);

    CanvasPress press;
    press.pointer = event.pointer;
    press.start = p;
    press.startLocal = event.position;
    if (grabbed) {
        press.item = grabbed->id;
        press.itemRect = grabbed->rect();
    }
    press.group = std::move(group);
    // The union box lets `move` clamp the group as one body.
    for (const auto& [id, box] : press.group)
        press.groupBounds = press.groupBounds ? press.groupBounds->united(box) : box;
    press.groupMove = groupMove;
    press.resizing = resize;
    press.drawing = creates;
    press.canDrag = acts;
    press.reach = slop;
    press.port = port;
    // Lets the arm timer recognise the press it was started for.
    press.serial = ++_pressSerial;

    _pressTimer.stop();
    _press = std::move(press);
    _state.pressStarted();
    _board.update();

    if (!acts)
        return;
    // These presses act at once. What remains is a pointer other than a mouse on an item or with a
    // shape tool, which must wait for the timer; movement before that marks the press as moved but
    // changes nothing.
    if (resize || port || !_press->group.empty() || event.kind == CanvasPointerKind::mouse
        || _tool == CanvasTool::frame || _tool == CanvasTool::sketch) {
        _press->armed = true;
        return;
    }
    const std::uint64_t serial = _press->serial;
    _pressTimer.start(kCanvasArmDelayMs, [this, serial] { armTimerFired(serial); });
}

// Ignores a timer that belongs to an earlier press. Arming also selects the held item, so the
// selection shows before the drag begins.
void CanvasGestures::armTimerFired(std::uint64_t serial)
{
    if (!_press || _press->serial != serial)
        return;
    _press->armed = true;
    if (!_press->item || _press->drawing)
        return;
    const CanvasItem* item = _state.model().byId(*_press->item);
    if (item && !item->locked)
        select(item->id);
}

// A single selection and the marked set exclude each other: each path that fills one empties the
// other.
void CanvasGestures::select(const std::string& id)
{
    _state.selected = id;
    _state.marked.clear();
    selectionChanged();
}

void CanvasGestures::selectionChanged()
{
    _board.update();
    if (onChange)
        onChange();
}

// Applies the drag so far. Positions are computed from where the press began and not from the last
// event, so clamping at an edge leaves no drift when the pointer comes back.
void CanvasGestures::move(const CanvasPointerEvent& event)
{
    if (!_press || event.pointer != _press->pointer)
        return;
    CanvasPress& press = *_press;
    // Measured on screen, so the slop feels the same at every zoom. Once passed it stays passed:
    // returning to the start does not turn the drag back into a tap.
    if (!press.moved) {
        if (std::hypot(event.position.x() - press.startLocal.x(), event.position.y() - press.startLocal.y())
            < kCanvasMoveSlop)
            return;
        press.moved = true;
    }
    if (!press.armed)
        return;
    const QPointF p = _board.toScene(event.position);
    const QPointF d = p - press.start;
    CanvasModel& model = _state.model();

    if (press.port || (press.drawing && _tool == CanvasTool::sketch)) {
        moveStroke(p);
        _board.update();
        return;
    }
    if (press.drawing) {
        // Normalised, so dragging up or left still gives a positive width and height.
        _band = QRectF(press.start, p).normalized();
        _board.update();
        return;
    }
    if (press.groupBounds) {
        const QRectF& bounds = *press.groupBounds;
        // The whole group stops at the board's edge; a group wider than the
        // board keeps its left or top edge on it.
        const double dx = canvasClamp(d.x(), -bounds.left(), kCanvasBoardSize - bounds.right());
        // One offset serves the whole group and keeps its spacing. With `bounds.top()` at 30, a
        // drag of -50 gives dy = -30 for each box.
        const double dy = canvasClamp(d.y(), -bounds.top(), kCanvasBoardSize - bounds.bottom());
        std::vector<std::string> ids;
        for (const auto& [id, box] : press.group)
            if (CanvasItem* item = model.byId(id)) {
                item->x = box.left() + dx;
                item->y = box.top() + dy;
                ids.push_back(id);
            }
        // Tells `up` to commit and `cancelPress` to restore. The model already holds the new
        // boxes, but `changed()` has not been called yet.
        press.altered = true;
        _board.moved(ids);
        return;
    }
    if (!press.item || !press.canDrag)
        return;
    CanvasItem* item = model.byId(*press.item);
    if (!item)
        return;
    if (press.resizing) {
        // The top left corner stays put, so the largest size is what remains between it and the
        // board's far edge.
        item->w = canvasClamp(press.itemRect.width() + d.x(), kCanvasMinSide, kCanvasBoardSize - item->x);
        item->h = canvasClamp(press.itemRect.height() + d.y(), kCanvasMinSide, kCanvasBoardSize - item->y);
    } else {
        // A mouse press is armed without the timer, so its item may not be selected until this
        // first movement. The test keeps later moves from reporting a selection change again.
        if (_state.selected != item->id || !_state.marked.empty())
            select(item->id);
        item->x = canvasClamp(press.itemRect.left() + d.x(), 0, kCanvasBoardSize - item->w);
        item->y = canvasClamp(press.itemRect.top() + d.y(), 0, kCanvasBoardSize - item->h);
        // Computed after the position is set, since the guides depend on where the item now is.
        _guides = canvasGuides(*item, model.items, kGestureGuideTolerance / zoom());
    }
    press.altered = true;
    _board.moved({item->id});
}

// Extends the stroke of a sketch or a connector. A connector's stroke starts at the port's own
// point, not where the pointer went down, and its possible target is looked up again at each step.
void CanvasGestures::moveStroke(QPointF point)
{
    const CanvasPress& press = *_press;
    if (!press.port) {
        if (_stroke.empty())
            _stroke.push_back(press.start);
        appendStroke(point);
        return;
    }
    // With a link pending, the link is the source and `press.port` is only where this press
    // landed.
    const CanvasPortRef source = _linkFrom ? *_linkFrom : *press.port;
    const CanvasItem* from = _state.model().byId(source.item);
    if (!from)
        return;
    if (_stroke.empty())
        _stroke.push_back(canvasPortPoint(source.port, *from));
    appendStroke(point);
    _hoverPort = portAt(point, source.item, press.reach, false, _stroke);
}

// Drops points closer than the spacing to the last one, so slow movement does not fill the list.
void CanvasGestures::appendStroke(QPointF point)
{
    if (_stroke.empty()) {
        _stroke.push_back(point);
        return;
    }
    const double spacing = kGestureStrokeSpacing / zoom();
    if (gestureDistance2(_stroke.back(), point) <= spacing * spacing)
        return;
    // At the limit every second point is dropped and the stroke goes on, coarser but over its full
    // length. Points 0 to 5 become 0, 2, 4, and the new point follows; the first point always
    // survives.
    if (_stroke.size() >= kCanvasStrokeLimit) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < _stroke.size(); i += 2)
            _stroke[kept++] = _stroke[i];
        _stroke.resize(kept);
    }
    _stroke.push_back(point);
}

void CanvasGestures::up(const CanvasPointerEvent& event, bool cancelled)
{
    // Done before the checks below, because a pointer that owns no press must still be counted
    // out.
    _pointers.erase(event.pointer);
    if (_pointers.empty())
        _multiTouch = false;
    if (!_press || event.pointer != _press->pointer)
        return;
    if (cancelled) {
        cancelPress();
        return;
    }
    // Band, stroke and press are copied because `clearPress` wipes them. The steps below, and the
    // callbacks they run, then see no press under way.
    const std::optional<QRectF> band = _band;
    const std::vector<QPointF> stroke = _stroke;
    const QPointF p = _board.toScene(event.position);
    const CanvasPress press = *_press;
    clearPress();
    // The board is marked changed before the press ends, so a push that
    // waited for the press is merged under this edit rather than over it.
    if (press.altered) {
        _state.changed();
        endPress();
        return;
    }
    endPress();
    if (press.groupMove)
        return;
    if (press.port) {
        releasePort(press, stroke, p);
        return;
    }
    if (press.drawing && _tool == CanvasTool::frame) {
        marquee(band);
        return;
    }
    if (press.drawing && _tool == CanvasTool::sketch) {
        recognise(stroke, p);
        return;
    }
    // A drawn box with a side below the minimum makes nothing: it falls through to the `moved`
    // return below. A tap without movement goes on to the last line and places an item of default
    // size.
    if (press.drawing && press.moved && band && band->width() >= kCanvasMinSide && band->height() >= kCanvasMinSide) {
        tapBoard(p, band);
        return;
    }
    if (press.moved || press.resizing)
        return;
    if (press.item) {
        // The item may have left the model while the press was held.
        if (_state.model().byId(*press.item))
            tapItem(*press.item);
        return;
    }
    // Reached only when no item was held, so a shape lying over a connector takes the tap.
    const CanvasItem* connector = arrowAt(p);
    if (connector && _tool == CanvasTool::hand) {
        // Copied because `select` runs `onChange`, after which the pointer into the model may no
        // longer hold.
        const std::string id = connector->id;
        select(id);
        if (_state.editable() && onEditArrow)
            onEditArrow(id);
        return;
    }
    tapBoard(p);
}

// Puts back the boxes saved at the press, sizes included, so a cancelled resize is undone as well
// as a move. It also runs with no press down, for example from `activate`, so `pressEnded()` can
// be reached without a press before it.
void CanvasGestures::cancelPress()
{
    if (_press && _press->altered) {
        CanvasModel& model = _state.model();
        std::vector<std::pair<std::string, QRectF>> boxes = _press->group;
        if (boxes.empty() && _press->item)
            boxes.emplace_back(*_press->item, _press->itemRect);
        std::vector<std::string> ids;
        for (const auto& [id, box] : boxes)
            if (CanvasItem* item = model.byId(id)) {
                item->x = box.x();
                item->y = box.y();
                item->w = box.width();
                item->h = box.height();
                ids.push_back(id);
            }
        _board.moved(ids);
    }
    clearPress();
    endPress();
}

void CanvasGestures::clearPress()
{
    _pressTimer.stop();
    _press.reset();
    _band.reset();
    _hoverPort.reset();
    _guides.clear();
    _stroke.clear();
    _board.update();
}

// Kept apart from `clearPress` so that `up` can call `changed()` between the two.
void CanvasGestures::endPress() { _state.pressEnded(); }

void CanvasGestures::escape()
{
    cancelPress();
    if (_linkFrom) {
        _linkFrom.reset();
        selectionChanged();
    }
}

// Undoes one layer per call: first a press or pending link, then the selection and marks. False
// means there was nothing left to drop.
bool CanvasGestures::escapeOne()
{
    if (_press || _linkFrom) {
        escape();
        return true;
    }
    if (!_state.selected && _state.marked.empty())
        return false;
    _state.selected.reset();
    _state.marked.clear();
    selectionChanged();
    return true;
}

// The press is cancelled first so a half-done drag does not outlive its tool. Only the hand tool
// keeps the selection; a pending link is dropped in each case.
void CanvasGestures::activate(CanvasTool tool, std::optional<CanvasShape> shape)
{
    cancelPress();
    _tool = tool;
    if (shape)
        _shape = *shape;
    if (tool != CanvasTool::hand) {
        _state.selected.reset();
        _state.marked.clear();
    }
    _linkFrom.reset();
    selectionChanged();
}

// A tap on a port starts a pending link, and the next press on a target completes it. A drag
// connects directly, or makes a new shape when it ends over no target. A pending link that finds
// no target here stays pending.
void CanvasGestures::releasePort(const CanvasPress& press, const std::vector<QPointF>& stroke, QPointF point)
{
    const CanvasPortRef source = _linkFrom ? *_linkFrom : *press.port;
    if (!_state.model().byId(source.item)) {
        _linkFrom.reset();
        selectionChanged();
        return;
    }
    if (_linkFrom || press.moved) {
        const std::optional<CanvasPortRef> target = portAt(point, source.item, press.reach, false, stroke);
        // A tapped link passes no stroke, so its connector gets no waypoints and is not marked
        // freehand.
        if (target)
            connect(source, *target, press.moved ? &stroke : nullptr);
        else if (!_linkFrom)
            spawnConnectedShape(source, point, stroke);
        return;
    }
    _linkFrom = press.port;
    selectionChanged();
}

void CanvasGestures::connect(const CanvasPortRef& from, const CanvasPortRef& to, const std::vector<QPointF>* stroke)
{
    // The link is dropped before `from` is read, so callers must pass a copy and not `*_linkFrom`
    // itself. It is also dropped when the connection is refused below.
    _linkFrom.reset();
    selectionChanged();
    CanvasModel& model = _state.model();
    if (from.item == to.item || !model.byId(from.item) || !model.byId(to.item))
        return;
    CanvasItem connector;
    connector.id = _state.newId();
    connector.kind = "arrow";
    connector.x = 0;
    connector.y = 0;
    connector.w = 160;
    connector.h = 120;
    connector.color = kGestureAutoColour;
    connector.from = from.item;
    connector.to = to.item;
    connector.fromPort = from.port;
    connector.toPort = to.port;
    if (stroke)
        connector.points = connectorWaypoints(from, to, *stroke);
    // Follows from how the link was made, even if the stroke yields no waypoints.
    connector.freehand = stroke != nullptr;
    connector.startHead = 0;
    connector.endHead = 1;
    connector.lineStyle = 0;
    connector.owner = _state.myId().toStdString();
    model.items.push_back(std::move(connector));
    _state.changed();
}

// Cuts off the parts of the stroke that lie inside the two shapes or close to their ports, puts
// the exact port points at the ends and lets `canvasWaypoints` reduce the rest. Of 6 stroke points
// with two in the first shape and one in the second, 3 remain, so 5 points are passed on.
std::vector<QPointF> CanvasGestures::connectorWaypoints(const CanvasPortRef& from, const CanvasPortRef& to,
                                                        const std::vector<QPointF>& stroke) const
{
    const CanvasItem* a = _state.model().byId(from.item);
    const CanvasItem* b = _state.model().byId(to.item);
    if (!a || !b)
        return {};
    const QPointF start = canvasPortPoint(from.port, *a);
    const QPointF end = canvasPortPoint(to.port, *b);
    const double t = kGestureWaypointTolerance / zoom();
    std::size_t first = 0, last = stroke.size();
    while (first < last && (canvasContains(*a, stroke[first]) || gestureDistance2(stroke[first], start) <= t * t))
        ++first;
    // Stops while one point is left, so the stroke still has a say between two shapes that lie
    // close together.
    while (last > first + 1
           && (canvasContains(*b, stroke[last - 1]) || gestureDistance2(stroke[last - 1], end) <= t * t))
        --last;
    std::vector<QPointF> list;
    list.reserve(last - first + 2);
    list.push_back(start);
    list.insert(list.end(), stroke.begin() + std::ptrdiff_t(first), stroke.begin() + std::ptrdiff_t(last));
    list.push_back(end);
    return canvasWaypoints(list, t);
}

// Makes a shape of the source's size centred on the release point and connects it. Nothing is made
// if it would cross the board's edge or overlap another item.
void CanvasGestures::spawnConnectedShape(const CanvasPortRef& from, QPointF point, const std::vector<QPointF>& stroke)
{
    CanvasModel& model = _state.model();
    const CanvasItem* source = model.byId(from.item);
    if (!source)
        return;
    const QRectF box(point.x() - source->w / 2, point.y() - source->h / 2, source->w, source->h);
    if (!gestureInsideBoard(box))
        return;
    CanvasItem copy;
    copy.id = _state.newId();
    // An image or text source gives a plain rectangle with square corners, as its kind is not
    // carried over.
    const bool plain = source->kind == "image" || source->kind == "text";
    copy.kind = plain ? "rect" : source->kind;
    copy.radius = plain ? std::optional<double>(0) : source->radius;
    copy.x = box.x();
    copy.y = box.y();
    copy.w = box.width();
    copy.h = box.height();
    copy.base = source->base;
    copy.color = kGestureNoteColour;
    copy.owner = _state.myId().toStdString();
    const QPainterPath outline = canvasOutline(copy);
    // The boxes are compared first because intersecting outlines costs more. The outlines decide,
    // so a shape may sit in the empty corner of an ellipse's box.
    for (const CanvasItem& other : model.items)
        if (!other.isArrow() && gestureOverlaps(other.rect(), box)
            && !outline.intersected(canvasOutline(other)).boundingRect().isEmpty())
            return;
    QPointF towards = canvasPortPoint(from.port, *source);
    for (auto it = stroke.rbegin(); it != stroke.rend(); ++it)
        if (!canvasContains(copy, *it)) {
            towards = *it;
            break;
        }
    // The connector enters on the side the stroke came from, or the side facing the source port if
    // the whole stroke lies within the new shape.
    const CanvasPort port = nearestPort(copy, towards);
    const std::string id = copy.id;
    // Adding to the list may move its items, so `source` must not be used after this.
    model.items.push_back(std::move(copy));
    _state.selected = id;
    _state.marked.clear();
    // `connect` reports the selection and calls `changed()` once, so shape and connector arrive as
    // one edit.
    connect(from, CanvasPortRef{id, port}, &stroke);
}

// A second tap on the same item within the time limit opens it for writing. The remembered id is
// then cleared, so a quick third tap counts as a first one.
void CanvasGestures::tapItem(const std::string& id)
{
    const std::int64_t now = clock().nowMs();
    if (_lastTapId == id && now - _lastTapAt < kCanvasDoubleTapMs) {
        _lastTapId.reset();
        if (onWrite)
            onWrite(id);
        return;
    }
    _lastTapId = id;
    _lastTapAt = now;
    select(id);
}

// Places one item, from a tap, a drawn band or a recognised sketch; `shape` is given for a sketch
// because `shapeKind()` is empty for that tool. With no kind at all, the tap clears the selection,
// the marks and a pending link.
void CanvasGestures::tapBoard(QPointF point, std::optional<QRectF> bounds, std::string shape)
{
    if (!_state.editable())
        return;
    const std::string kind = shape.empty() ? shapeKind() : std::move(shape);
    if (kind.empty()) {
        _state.selected.reset();
        _linkFrom.reset();
        _state.marked.clear();
        selectionChanged();
        return;
    }
    const QSizeF size = gestureKindSize(kind);
    // A tap centres the default size on the point: a note tapped at (50, 50) starts at (-40, -20)
    // and is clamped to (0, 0) below.
    const QRectF box = bounds ? *bounds
                              : QRectF(point.x() - size.width() / 2, point.y() - size.height() / 2, size.width(),
                                       size.height());
    CanvasItem item;
    item.id = _state.newId();
    item.kind = kind;
    item.w = box.width();
    item.h = box.height();
    item.x = canvasClamp(box.left(), 0, kCanvasBoardSize - item.w);
    item.y = canvasClamp(box.top(), 0, kCanvasBoardSize - item.h);
    item.color = kind == "text" ? kGestureAutoColour : kGestureNoteColour;
    item.owner = _state.myId().toStdString();
    if (const auto found = _state.defaults().find(kind); found != _state.defaults().end()) {
        copyCanvasStyle(found->second, item);
        // A tapped ellipse takes its height from the stored ratio: width 180 with base 0.5 gives
        // 90. A drawn one keeps the height it was drawn with.
        if (kind == "ellipse" && !bounds)
            item.h = canvasClamp(item.w * found->second.base, kCanvasMinSide, kCanvasBoardSize - item.y);
    }
    const std::string id = item.id;
    _state.model().items.push_back(std::move(item));
    _state.selected = id;
    _state.marked.clear();
    // Each placement returns to the hand tool, so a tool places one item per activation.
    _tool = CanvasTool::hand;
    _state.changed();
    selectionChanged();
    if ((kind == "note" || kind == "text") && onWrite)
        onWrite(id);
}

// Works on the single selection; marked items are not deleted here.
void CanvasGestures::deleteSelected()
{
    if (!_state.selected)
        return;
    const CanvasItem* item = _state.model().byId(*_state.selected);
    if (!item || item->locked || !_state.canChange(*item))
        return;
    _state.model().remove(item->id);
    _state.selected.reset();
    _state.changed();
    selectionChanged();
}

// Marked items take precedence over the selection. A mixed set is locked as a whole first: one
// unlocked item among three locks all three, and the next call unlocks them.
void CanvasGestures::toggleLock()
{
    CanvasModel& model = _state.model();
    std::vector<CanvasItem*> targets;
    if (_state.marked.empty()) {
        if (_state.selected)
            if (CanvasItem* item = model.byId(*_state.selected))
                targets.push_back(item);
    } else {
        for (CanvasItem& item : model.items)
            if (!item.isArrow() && _state.marked.contains(item.id))
                targets.push_back(&item);
    }
    // Filtered before the choice below, so items that may not be changed do not influence whether
    // the rest are locked or unlocked.
    std::erase_if(targets, [&](const CanvasItem* item) { return !_state.canChange(*item); });
    if (targets.empty())
        return;
    const bool lock = std::any_of(targets.begin(), targets.end(), [](const CanvasItem* item) { return !item->locked; });
    for (CanvasItem* item : targets)
        item->locked = lock;
    _state.changed();
    selectionChanged();
}

// Replaces the marks with the items the band touches; a tap without a band just clears them.
// Outlines are tested, so crossing only the empty corner of an ellipse's box does not mark it.
// Locked items can be marked, but `down` leaves them out of a group move.
void CanvasGestures::marquee(const std::optional<QRectF>& band)
{
    _state.selected.reset();
    _state.marked.clear();
    if (band) {
        QPainterPath area;
        area.addRect(*band);
        for (const CanvasItem* item : _state.model().shapes())
            if (gestureOverlaps(*band, item->rect())
                && !canvasOutline(*item).intersected(area).boundingRect().isEmpty())
                _state.marked.insert(item->id);
    }
    selectionChanged();
}

// An unrecognised stroke adds nothing and leaves the sketch tool active for another try.
void CanvasGestures::recognise(const std::vector<QPointF>& stroke, QPointF point)
{
    const std::optional<CanvasRecognizedShape> shape = recognizeCanvasShape(stroke);
    if (shape)
        tapBoard(point, shape->bounds, shape->kind);
}

// Draws a measuring line with end ticks, above the box for a width and to its left for a height,
// at the same distance on screen at every zoom.
void CanvasGestures::dimension(QPainter& painter, const QRectF& box, bool width) const
{
    const double off = 9 / zoom(), tick = 4 / zoom();
    if (width) {
        const double y = box.top() - off;
        painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        painter.drawLine(QPointF(box.left(), y - tick), QPointF(box.left(), y + tick));
        painter.drawLine(QPointF(box.right(), y - tick), QPointF(box.right(), y + tick));
    } else {
        const double x = box.left() - off;
        painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
        painter.drawLine(QPointF(x - tick, box.top()), QPointF(x + tick, box.top()));
        painter.drawLine(QPointF(x - tick, box.bottom()), QPointF(x + tick, box.bottom()));
    }
}

// Draws in scene coordinates under the board's transform, with lengths divided by the zoom so they
// look constant on screen. It reads the gesture state and changes nothing.
void CanvasGestures::paintOverlay(QPainter& painter, const KestuSkin& skin) const
{
    const double z = zoom();
    const CanvasModel& model = _state.model();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(_board.transform());
    const QColor highlight = skin.accentLift;
    painter.setPen(QPen(highlight, 1.5 / z));
    painter.setBrush(Qt::NoBrush);

    if (_band) {
        if (_tool == CanvasTool::shape && _shape == CanvasShape::ellipse)
            painter.drawEllipse(*_band);
        else if (_tool == CanvasTool::shape && _shape == CanvasShape::triangle)
            painter.drawPolygon(QPolygonF({QPointF(_band->center().x(), _band->top()), _band->bottomRight(),
                                           _band->bottomLeft()}));
        else
            painter.drawRect(*_band);
    }
    // Guides are stored as pairs of end points.
    for (std::size_t i = 0; i + 1 < _guides.size(); i += 2)
        painter.drawLine(_guides[i], _guides[i + 1]);

    std::optional<QRectF> reference;
    const CanvasItem* resized = nullptr;
    if (_press && _press->resizing && _press->altered && _press->item) {
        resized = model.byId(*_press->item);
        if (resized)
            reference = resized->rect();
    } else if (!shapeKind().empty() && _band) {
        reference = _band;
    }
    // Sizes are compared during a resize that has changed something, or while a shape's band is
    // drawn, and not before the box reaches the minimum size.
    if (reference && reference->width() >= kCanvasMinSide && reference->height() >= kCanvasMinSide) {
        const CanvasSizeMatch match
            = canvasSizeMatches(*reference, model.items, resized, kGestureSizeReach / z, kGestureSizeTolerance / z);
        if (match.width) {
            dimension(painter, *reference, true);
            dimension(painter, *match.width, true);
        }
        if (match.height) {
            dimension(painter, *reference, false);
            dimension(painter, *match.height, false);
        }
    }

    if (_stroke.size() >= 2) {
        std::vector<QPointF> points = _stroke;
        // Draws the stroke on to the port it would attach to, as a preview of the connection.
        if (_hoverPort)
            if (const CanvasItem* item = model.byId(_hoverPort->item))
                points.push_back(canvasPortPoint(_hoverPort->port, *item));
        painter.drawPath(canvasSmoothedPath(points));
    }

    // While a link is being made any shape can be its end, so all ports show; otherwise just those
    // of the selected item.
    const bool allPorts = _tool == CanvasTool::line || _linkFrom || (_press && _press->port);
    const CanvasItem* selected = _state.selected ? model.byId(*_state.selected) : nullptr;
    if (allPorts || (selected && !selected->isArrow())) {
        const double margin = kGestureViewMargin / z;
        // The visible part of the scene, widened because dots lie outside their item's box. A dot
        // reaches 23 + 12 = 35 screen units out, so a margin of 40 still covers an item just off
        // the edge.
        const QRectF shown = _board.transform().inverted().mapRect(QRectF(_board.rect())).adjusted(
            -margin, -margin, margin, margin);
        const auto active = [&](const CanvasItem& item, CanvasPort port) {
            const CanvasPortRef ref{item.id, port};
            return (_hoverPort && *_hoverPort == ref) || (_linkFrom && *_linkFrom == ref)
                || (_press && _press->port && *_press->port == ref);
        };
        // Every dot of one size in a single call: a round pen as wide as the dot.
        QPolygonF plain, large;
        const auto dots = [&](const CanvasItem& item) {
            if (item.isArrow() || !item.rect().intersects(shown))
                return;
            for (const CanvasPort port : kGesturePorts)
                (active(item, port) ? large : plain).append(portHandle(item, port));
        };
        if (allPorts)
            for (const CanvasItem& item : model.items)
                dots(item);
        else
            dots(*selected);
        // A dot is the same size on screen at every zoom: one picture of it,
        // stamped at each port's screen position.
        const qreal ratio = painter.device()->devicePixelRatioF();
        const auto stamp = [&](const QPolygonF& points, double radius) {
            if (points.isEmpty())
                return;
            // In device pixels, with a pixel spare on each side for the smoothed edge. Radius 9 at
            // ratio 2 gives 36 + 2 = 38, and `half` is then 9.5 in the painter's units.
            const int side = int(std::ceil(2 * radius * ratio)) + 2;
            QImage dot(side, side, QImage::Format_ARGB32_Premultiplied);
            dot.fill(Qt::transparent);
            {
                // Scoped so this painter has ended before the image is changed and drawn.
                QPainter inner(&dot);
                inner.setRenderHint(QPainter::Antialiasing);
                inner.setPen(Qt::NoPen);
                inner.setBrush(highlight);
                inner.drawEllipse(QPointF(side / 2.0, side / 2.0), radius * ratio, radius * ratio);
            }
            // Set after drawing, so the circle above is measured in plain pixels.
            dot.setDevicePixelRatio(ratio);
            const QTransform view = _board.transform();
            const double half = side / 2.0 / ratio;
            painter.save();
            // Positions are mapped through the view by hand, so the picture itself is not scaled
            // with the zoom.
            painter.resetTransform();
            for (const QPointF& point : points) {
                const QPointF at = view.map(point);
                painter.drawImage(QPointF(at.x() - half, at.y() - half), dot);
            }
            painter.restore();
        };
        stamp(plain, kGesturePortRadius);
        stamp(large, kGestureActivePortRadius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        if (selected && !selected->isArrow() && !selected->locked && _state.canChange(*selected)) {
            const double r = kGestureHandleRadius / z;
            painter.drawEllipse(resizeHandle(*selected), r, r);
        }
    }
    painter.restore();
}

// Tests in the order `down` does for the hand tool, the resize handle before the item's body, so
// the cursor announces what a press would do. During a resize it stays the same even when the
// pointer leaves the handle.
Qt::CursorShape CanvasGestures::cursorAt(QPointF position) const
{
    if (_press && _press->resizing)
        return Qt::SizeFDiagCursor;
    if (!_state.editable())
        return Qt::ArrowCursor;
    const QPointF p = _board.toScene(position);
    if (_tool == CanvasTool::hand) {
        const CanvasItem* selected = _state.selected ? _state.model().byId(*_state.selected) : nullptr;
        if (selected && !selected->isArrow() && !selected->locked && _state.canChange(*selected)) {
            const double limit = kCanvasPointerReach / zoom();
            if (gestureDistance2(resizeHandle(*selected), p) <= limit * limit)
                return Qt::SizeFDiagCursor;
        }
        const CanvasItem* hit = itemAt(p);
        if (hit && !hit->locked && _state.canChange(*hit))
            return Qt::SizeAllCursor;
        return Qt::ArrowCursor;
    }
    if (_tool == CanvasTool::line || !shapeKind().empty() || _tool == CanvasTool::sketch
        || _tool == CanvasTool::frame)
        return Qt::CrossCursor;
    return Qt::ArrowCursor;
}

}  // namespace kestu
