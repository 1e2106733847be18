// Pointer input on the board turned into edits: the press and what it may
// do, moves, resizes, group moves, the marquee, creating items by a tap or
// a dragged box, connectors from ports, pen strokes recognised as shapes,
// taps and double taps. Mouse, touch and pen all arrive as pointers; the
// board translates its events and pans or zooms where no press acts.
//
// Items are held by id, never by address: the model's list may grow while a
// gesture runs, and a press must find its items gone rather than dangle.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/qnamespace.h>

#include "app/canvas/canvas_model.h"
#include "app/core/clock.h"

class QPainter;

namespace kestu {

class CanvasBoard;
class KestuSkin;
class WorkCanvasState;

enum class CanvasTool { hand, shape, note, text, frame, line, sketch };
enum class CanvasShape { rect, ellipse, triangle };
const char* canvasShapeName(CanvasShape shape);

enum class CanvasPointerKind { mouse, touch, pen };

struct CanvasPointerEvent {
    int pointer = 0;
    CanvasPointerKind kind = CanvasPointerKind::mouse;
    // 1 for the primary button alone; a touch contact counts as 1.
    int buttons = 1;
    QPointF position;  // on the board widget
};

struct CanvasPortRef {
    std::string item;
    CanvasPort port = CanvasPort::top;
    bool operator==(const CanvasPortRef&) const = default;
};

inline constexpr double kCanvasTouchReach = 34;
inline constexpr double kCanvasPointerReach = 23;
inline constexpr std::int64_t kCanvasArmDelayMs = 220;
inline constexpr std::int64_t kCanvasDoubleTapMs = 350;
inline constexpr double kCanvasMoveSlop = 5;
inline constexpr std::size_t kCanvasStrokeLimit = 512;

struct CanvasPress {
    int pointer = 0;
    QPointF start, startLocal;
    std::optional<std::string> item;
    QRectF itemRect;
    std::vector<std::pair<std::string, QRectF>> group;
    std::optional<QRectF> groupBounds;
    bool groupMove = false;
    bool resizing = false;
    bool drawing = false;
    bool canDrag = false;
    double reach = kCanvasPointerReach;
    std::optional<CanvasPortRef> port;
    bool armed = false;
    bool moved = false;
    bool altered = false;
    std::uint64_t serial = 0;
};

class CanvasGestures {
public:
    CanvasGestures(CanvasBoard& board, WorkCanvasState& state);

    void down(const CanvasPointerEvent& event);
    void move(const CanvasPointerEvent& event);
    void up(const CanvasPointerEvent& event, bool cancelled = false);
    // Ends the press and puts back every box it moved.
    void cancelPress();
    // Escape: the press and a pending connector source go.
    void escape();
    // Escape over the open board: the press, a pending connector source and
    // then the selection go, one thing a press; false when none was there.
    bool escapeOne();

    // The hand tool's drag on nothing pans; a press that acts holds the board still.
    bool dragging() const;
    bool multiTouch() const { return _multiTouch; }
    const std::optional<CanvasPress>& press() const { return _press; }

    CanvasTool tool() const { return _tool; }
    CanvasShape shape() const { return _shape; }
    // A tool button: the press ends, and a tool other than the hand clears the selection.
    void activate(CanvasTool tool, std::optional<CanvasShape> shape = std::nullopt);
    // The kind the current tool creates, empty for tools that create nothing.
    std::string shapeKind() const;

    // Hit tests in scene units.
    const CanvasItem* itemAt(QPointF point) const;
    const CanvasItem* arrowAt(QPointF point) const;
    std::optional<CanvasPortRef> portAt(QPointF point, const std::optional<std::string>& source, double reach,
                                        bool anySource = false, const std::vector<QPointF>& stroke = {}) const;
    static CanvasPort nearestPort(const CanvasItem& item, QPointF point);
    QPointF resizeHandle(const CanvasItem& item) const;
    QPointF portHandle(const CanvasItem& item, CanvasPort port) const;

    void tapItem(const std::string& id);
    void tapBoard(QPointF point, std::optional<QRectF> bounds = std::nullopt, std::string shape = {});
    // The selected item and its connectors go, when it may be changed.
    void deleteSelected();
    // Locks the selected item or the marked ones, or unlocks them when all are locked.
    void toggleLock();

    void connect(const CanvasPortRef& from, const CanvasPortRef& to, const std::vector<QPointF>* stroke);
    std::vector<QPointF> connectorWaypoints(const CanvasPortRef& from, const CanvasPortRef& to,
                                            const std::vector<QPointF>& stroke) const;
    void spawnConnectedShape(const CanvasPortRef& from, QPointF point, const std::vector<QPointF>& stroke);
    void appendStroke(QPointF point);

    // What the overlay shows.
    const std::optional<QRectF>& band() const { return _band; }
    const std::vector<QPointF>& guides() const { return _guides; }
    const std::vector<QPointF>& stroke() const { return _stroke; }
    const std::optional<CanvasPortRef>& linkFrom() const { return _linkFrom; }
    const std::optional<CanvasPortRef>& hoverPort() const { return _hoverPort; }
    void paintOverlay(QPainter& painter, const KestuSkin& skin) const;
    // Resize over the handle, move over an item that may move, a cross for tools that draw.
    Qt::CursorShape cursorAt(QPointF position) const;

    // The editors a tap opens; the screen supplies them.
    std::function<void(const std::string& id)> onWrite;
    std::function<void(const std::string& id)> onEditArrow;
    // Tool, selection or link changed: the toolbar follows.
    std::function<void()> onChange;

private:
    double zoom() const;
    void clearPress();
    void endPress();
    void armTimerFired(std::uint64_t serial);
    void select(const std::string& id);
    void selectionChanged();
    void moveStroke(QPointF point);
    void releasePort(const CanvasPress& press, const std::vector<QPointF>& stroke, QPointF point);
    void marquee(const std::optional<QRectF>& band);
    void recognise(const std::vector<QPointF>& stroke, QPointF point);
    void dimension(QPainter& painter, const QRectF& box, bool width) const;

    CanvasBoard& _board;
    WorkCanvasState& _state;
    CanvasTool _tool = CanvasTool::hand;
    CanvasShape _shape = CanvasShape::rect;
    std::set<int> _pointers;
    bool _multiTouch = false;
    std::optional<CanvasPress> _press;
    std::uint64_t _pressSerial = 0;
    Timer _pressTimer;
    std::optional<QRectF> _band;
    std::vector<QPointF> _guides;
    std::vector<QPointF> _stroke;
    std::optional<CanvasPortRef> _linkFrom;
    std::optional<CanvasPortRef> _hoverPort;
    std::optional<std::string> _lastTapId;
    std::int64_t _lastTapAt = 0;
};

}  // namespace kestu
