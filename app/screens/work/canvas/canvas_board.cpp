/*
 * Draws the canvas in a widget that pans and zooms, and turns mouse, pen, touch and key input into
 * calls on CanvasGestures. One transform, `_view`, maps scene units to widget units with the same
 * zoom on both axes and no rotation. Painting goes from the bottom up: a kept layer of dots and
 * connectors, the other items, the gestures' overlay, then a notice or hint. Item pictures are
 * kept by id and zoom step, so code that changes an item has to report it through moved() or
 * rebuild(), or the old picture stays on screen.
 */
#include "app/screens/work/canvas/canvas_board.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <QtGui/QLinearGradient>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QTabletEvent>
#include <QtGui/QTextLayout>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>

#include "app/canvas/canvas_geometry.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/media_views/cached_image.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "app/theme/live_look.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// Wheel-to-zoom: a notch (120 eighths of a degree) counts as 100 pixels of
// scrolling, and the zoom changes by e^(pixels / 200).
constexpr double kBoardWheelScale = 200;
constexpr double kBoardNotchPixels = 100;
// Item pictures are drawn at zoom steps of a quarter octave.
constexpr double kBoardStepsPerOctave = 4;
constexpr double kBoardPictureMaxPixels = 4096;
// The lowest step is a scale of 2^(-12/4), or 0.125.
constexpr int kBoardLowestStep = -12;

// The zoom must be above zero for the logarithm. Zoom 1.5 gives log2 = 0.585, times 4 = 2.34, so
// step 2, whose scale is 2^0.5 = 1.414; paintItem stretches the picture by the remaining 1.06.
int boardZoomStep(double zoom) { return int(std::lround(std::log2(zoom) * kBoardStepsPerOctave)); }
double boardStepScale(int step) { return std::exp2(step / kBoardStepsPerOctave); }

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor boardArgb(std::uint32_t argb) { return QColor::fromRgba(argb); }

// Multiplies the alpha already there instead of replacing it: a colour at 0.5 drawn with opacity
// 0.9 ends at 0.45.
QColor boardWithOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

}  // namespace

// Lengths alternate dash and gap in scene units; strokeConnectors multiplies them by the zoom. An
// empty pattern means a solid line, which is also what an unknown style gets.
std::vector<double> canvasDashPattern(int lineStyle)
{
    switch (lineStyle) {
    case 1:
        return {12, 6};
    case 2:
        return {5, 6};
    case 3:
        return {24, 6};
    default:
        return {};
    }
}

QPainterPath canvasDashedContour(const QPolygonF& contour, const std::vector<double>& pattern)
{
    QPainterPath dashes;
    if (contour.size() < 2 || pattern.size() < 2)
        return dashes;
    std::size_t phase = 0;  // even: a dash, odd: a gap
    double left = pattern[0];
    // Tells whether the current dash already has its moveTo. It stays true across a corner, so the
    // two parts of a bent dash are one joined subpath.
    bool drawing = false;
    for (int i = 1; i < contour.size(); ++i) {
        QPointF from = contour[i - 1];
        const QPointF to = contour[i];
        double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        // Repeated points have no direction, and dividing by their zero distance would spoil the
        // unit vector.
        if (length == 0)
            continue;
        const QPointF unit = (to - from) / length;
        while (length > 0) {
            const double step = std::min(left, length);
            const QPointF next = from + unit * step;
            if (phase % 2 == 0) {
                if (!drawing) {
                    dashes.moveTo(from);
                    drawing = true;
                }
                dashes.lineTo(next);
            }
            from = next;
            length -= step;
            left -= step;
            // Repeated subtraction can leave a tiny remainder instead of zero; the tolerance ends
            // the dash there rather than adding a sliver.
            if (left <= 1e-9) {
                phase = (phase + 1) % pattern.size();
                left = pattern[phase];
                drawing = false;
            }
        }
    }
    return dashes;
}

// The head is a triangle as long as its base is wide, with `direction` pointing toward the tip.
// For tip (0, 0), direction (1, 0) and head 1, the size is 13 and the base corners are (-13, 6.5)
// and (-13, -6.5). A zero direction gives an empty polygon, which draws nothing.
QPolygonF canvasArrowHead(QPointF tip, QPointF direction, int head)
{
    const double size = head == 2 ? 22 : 13;
    const double length = std::hypot(direction.x(), direction.y());
    if (length == 0)
        return {};
    const QPointF unit = direction / length;
    const QPointF across(-unit.y(), unit.x());
    const QPointF back = tip - unit * size;
    return QPolygonF({tip, back + across * (size / 2), back - across * (size / 2)});
}

// The item's own text colour wins. A "text" item has no fill behind it, so it follows the skin; on
// the other kinds the fill's luminance picks dark or white text, so a white fill gets dark text.
QColor canvasTextColourOn(const CanvasItem& item, const QColor& skinText)
{
    if (item.textColor)
        return boardArgb(*item.textColor);
    if (item.kind == "text")
        return skinText;
    return luminance(boardArgb(item.color)) > 0.5 ? QColor::fromRgba(0xFF1B1D22) : QColor(Qt::white);
}

CanvasBoard::CanvasBoard(std::shared_ptr<WorkCanvasState> state, QWidget* parent)
    : QWidget(parent)
    , _state(std::move(state))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without this attribute Qt delivers no touch events to the widget, and touch() would not run.
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    // Tracking delivers moves with no button held, which the hover cursor in mouseMoveEvent
    // depends on.
    setMouseTracking(true);
    // The Escape, Delete and Backspace keys arrive only with focus, which a click on the board
    // gives it.
    setFocusPolicy(Qt::ClickFocus);
    _gestures = std::make_unique<CanvasGestures>(*this, *_state);
    followSkin(this);
    onLanguageChange(this, [this] { update(); });
}

// Defined here, where CanvasGestures is a complete type, as its unique_ptr needs in order to
// delete it.
CanvasBoard::~CanvasBoard() = default;

double CanvasBoard::scale() const
{
    return std::max(std::hypot(_view.m11(), _view.m12()), std::hypot(_view.m21(), _view.m22()));
}

// Of the given transform only the scale and the translation survive: clampView() rebuilds the view
// with the larger axis scale on both axes, so a scale of 2 by 1 becomes 2 by 2.
void CanvasBoard::setTransform(const QTransform& view)
{
    _centred = true;  // a view set before the first layout is kept
    _view = view;
    clampView();
    update();
}

QPointF CanvasBoard::toScene(QPointF screen) const { return _view.inverted().map(screen); }

// Centres all items except connectors, with 24 units of room around them, and never magnifies
// above 1. Items spanning 400 by 300 in an 800 by 600 widget need 448 by 348, which would allow
// zoom 1.72, so 1 is used. At the lower limit the items may reach past the widget. An empty board
// centres on the point (3000, 3000).
void CanvasBoard::fit(QSizeF size)
{
    _centred = true;
    QRectF bounds;
    bool any = false;
    for (const CanvasItem& item : _state->model().items) {
        if (item.isArrow())
            continue;
        bounds = any ? bounds.united(item.rect()) : item.rect();
        any = true;
    }
    if (any)
        bounds.adjust(-24, -24, 24, 24);
    else
        bounds = QRectF(2999.5, 2999.5, 1, 1);
    const double zoom = std::clamp(std::min(size.width() / bounds.width(), size.height() / bounds.height()),
                                   kCanvasMinZoom, 1.0);
    const QPointF centre = bounds.center();
    _view = QTransform(zoom, 0, 0, zoom, size.width() / 2 - centre.x() * zoom, size.height() / 2 - centre.y() * zoom);
    update();
}

// Keeps the scene point under `screen` in place while the zoom changes, as far as clampView()
// allows. From zoom 1 with no translation, doubling about x = 100 gives a translation of 100 - 200
// = -100, and scene 100 still lands on 100. A factor that is zero, negative or not finite is
// ignored.
void CanvasBoard::zoomAbout(QPointF screen, double factor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    // The limit applies to the resulting zoom, so at a limit the translation works out unchanged
    // and the view does not drift.
    const double zoom = std::clamp(scale() * factor, kCanvasMinZoom, kCanvasMaxZoom);
    // Must be read through the old view, before the next line replaces it.
    const QPointF scene = toScene(screen);
    _view = QTransform(zoom, 0, 0, zoom, screen.x() - scene.x() * zoom, screen.y() - scene.y() * zoom);
    clampView();
    update();
}

// The delta is in widget units, as the view's translation is, so it is not divided by the zoom.
void CanvasBoard::panBy(QPointF delta)
{
    _view = QTransform(_view.m11(), 0, 0, _view.m22(), _view.dx() + delta.x(), _view.dy() + delta.y());
    clampView();
    update();
}

// The view may show at most 6000 units past every edge of the board.
void CanvasBoard::clampView()
{
    // The bounds below divide by the zoom, so a collapsed view is left as it is.
    const double zoom = scale();
    if (zoom <= 0)
        return;
    const double lo = -kCanvasPanMargin, hi = kCanvasBoardSize + kCanvasPanMargin;
    const auto axis = [&](double translation, double viewport) {
        // Scene left edge shown = -translation / zoom; it must stay at or after lo,
        // and the right edge shown at or before hi; a view wider than that range
        // keeps its lower bound.
        return -canvasClamp(-translation / zoom, lo, hi - viewport / zoom) * zoom;
    };
    // Writes zero for the rotation terms and one zoom for both axes; panBy() and paintItem() count
    // on that shape.
    _view = QTransform(zoom, 0, 0, zoom, axis(_view.dx(), width()), axis(_view.dy(), height()));
}

// To be called for each step of a drag with the ids of the items that move. Their pictures are
// dropped because the picture cache compares only the zoom step and would not notice a changed
// size.
void CanvasBoard::moved(const std::vector<std::string>& ids)
{
    for (const std::string& id : ids)
        _pictures.erase(id);
    std::set<std::string> moving(ids.begin(), ids.end());
    // Has to be read before touch(), since it tells whether the connector layer was up to date
    // until this very move.
    const std::uint64_t before = _state->revision();
    _state->touch();
    // While the same items move, the picture of the other connectors stays.
    if (moving == _moving && _layerRevision == before)
        _layerRevision = _state->revision();
    _moving = std::move(moving);
    // paintConnectors() compares this with the state's revision; a change made by another route
    // makes them differ and ends the set of moving items.
    _movesRevision = _state->revision();
    update();
}

// For changes that moved() does not cover. Pictures and image loaders are dropped whole and made
// again when an item is next painted.
void CanvasBoard::rebuild()
{
    _pictures.clear();
    _images.clear();
    _state->touch();
    update();
}

// Fits the items once, at the first size that is not empty. Later resizes keep the view, and a
// view given earlier through setTransform() is not overwritten.
void CanvasBoard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!_centred && width() > 0 && height() > 0) {
        _centred = true;
        fit(size());
    }
}

void CanvasBoard::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas together with a scroll phase mark a touchpad, which pans on both axes; other
    // wheels zoom about the pointer.
    const bool touchpad = !event->pixelDelta().isNull() && event->phase() != Qt::NoScrollPhase;
    if (touchpad) {
        panBy(event->pixelDelta());
    } else {
        const double pixels = event->angleDelta().y() * kBoardNotchPixels / 120.0;
        // One notch up gives e^(100/200), about 1.65, and one notch down about 0.61. Their product
        // is 1, so the two cancel out unless a limit cuts in.
        zoomAbout(event->position(), std::exp(pixels / kBoardWheelScale));
    }
    event->accept();
}

bool CanvasBoard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Touch events stop here with true, because Qt sends the updates of a touch only to a
        // widget that took its begin.
        return touch(static_cast<QTouchEvent*>(event));
    default:
        break;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change since the last event: 0.05 means a factor of 1.05.
            // A value of -1 or less makes a factor that zoomAbout() ignores.
            zoomAbout(gesture->position(), 1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

namespace {

// Pointer ids must not collide between devices: the mouse is 1, the pen is 2 and a touch point is
// 100 plus its own id.
constexpr int kBoardMousePointer = 1;
constexpr int kBoardPenPointer = 2;
constexpr int kBoardTouchPointers = 100;

// Compares the whole set of buttons, so left alone is 1 and none is 0, while left together with
// right is 2, like other combinations.
int boardButtons(Qt::MouseButtons buttons)
{
    return buttons == Qt::LeftButton ? 1 : buttons == Qt::NoButton ? 0 : 2;
}

}  // namespace

// Uses the same route cache and revision as strokeConnectors(), so callers get the path that is
// painted.
const std::optional<QPainterPath>& CanvasBoard::routeOf(const CanvasItem& connector)
{
    return _routes.route(_state->model(), connector, _state->revision());
}

// The mouse: the left button presses on the board, and pans it where the
// hand tool's press acts on nothing; the middle button pans under any tool.
// Mouse events made from touch are left to the touch handler.
void CanvasBoard::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->source() != Qt::MouseEventNotSynthesized)
        return;
    if (event->button() == Qt::MiddleButton) {
        _panFrom = event->position();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    _gestures->down({kBoardMousePointer, CanvasPointerKind::mouse, boardButtons(event->buttons()), event->position()});
    // Asked only after down(), because dragging() then tells whether the press caught something; a
    // press that did must not pan the board as well.
    if (!_gestures->dragging() && _gestures->tool() == CanvasTool::hand && !_gestures->multiTouch())
        _panFrom = event->position();
}

void CanvasBoard::mouseMoveEvent(QMouseEvent* event)
{
    if (event->source() != Qt::MouseEventNotSynthesized)
        return;
    // Each move pans by the distance from the previous position and then stores the new one, so
    // the steps add up to the whole drag.
    if (_panFrom) {
        const QPointF now = event->position();
        panBy(now - *_panFrom);
        _panFrom = now;
    }
    if (event->buttons() & Qt::LeftButton)
        _gestures->move({kBoardMousePointer, CanvasPointerKind::mouse, 1, event->position()});
    else if (!_panFrom)
        setCursor(_gestures->cursorAt(event->position()));
}

void CanvasBoard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->source() != Qt::MouseEventNotSynthesized)
        return;
    if (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)
        _panFrom.reset();
    if (event->button() == Qt::LeftButton)
        _gestures->up({kBoardMousePointer, CanvasPointerKind::mouse, 1, event->position()});
    setCursor(_gestures->cursorAt(event->position()));
}

void CanvasBoard::tabletEvent(QTabletEvent* event)
{
    // Qt makes a mouse event out of a tablet event that nobody accepts; accepting it keeps one
    // stroke from arriving twice.
    event->accept();
    const CanvasPointerEvent pen{kBoardPenPointer, CanvasPointerKind::pen, boardButtons(event->buttons()),
                                 event->position()};
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton)
            _gestures->down(pen);
        break;
    // A hovering pen also sends moves; only those with the tip down reach the gestures.
    case QEvent::TabletMove:
        if (event->buttons() & Qt::LeftButton)
            _gestures->move(pen);
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            _gestures->up(pen);
        break;
    default:
        break;
    }
}

void CanvasBoard::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken only while a press or a link is under way. Otherwise it goes on to the base
    // class, so that a parent can act on it.
    if (event->key() == Qt::Key_Escape && (_gestures->press() || _gestures->linkFrom())) {
        _gestures->escape();
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && _state->selected) {
        _gestures->deleteSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Each touch point is a pointer of its own. One finger on nothing pans with
// the hand tool; two fingers pan and zoom about their middle.
bool CanvasBoard::touch(QTouchEvent* event)
{
    if (event->type() == QEvent::TouchCancel) {
        // Some Qt versions send the cancel with no points at all: every
        // touch this board holds ends here, or the next press counts as a
        // second finger for good.
        for (const QEventPoint& point : event->points())
            _touchesDown.try_emplace(kBoardTouchPointers + point.id(), point.position());
        // The map is emptied before the first up(), so the board holds no touches while the
        // gestures react.
        const std::map<int, QPointF> down = std::exchange(_touchesDown, {});
        for (const auto& [id, at] : down)
            _gestures->up(CanvasPointerEvent{id, CanvasPointerKind::touch, 1, at}, true);
        _pinchCentre.reset();
        _touchPanFrom.reset();
        event->accept();
        return true;
    }
    for (const QEventPoint& point : event->points()) {
        const CanvasPointerEvent pointer{kBoardTouchPointers + point.id(), CanvasPointerKind::touch, 1,
                                         point.position()};
        switch (point.state()) {
        case QEventPoint::Pressed:
            _touchesDown[pointer.pointer] = pointer.position;
            _gestures->down(pointer);
            break;
        case QEventPoint::Updated:
            _touchesDown[pointer.pointer] = pointer.position;
            _gestures->move(pointer);
            break;
        case QEventPoint::Released:
            _touchesDown.erase(pointer.pointer);
            _gestures->up(pointer);
            break;
        default:
            break;
        }
    }
    // Panning and pinching are decided only after the gestures have seen every point, since
    // dragging() and multiTouch() must already reflect this event.
    std::vector<QPointF> held;
    for (const QEventPoint& point : event->points())
        if (point.state() != QEventPoint::Released)
            held.push_back(point.position());
    if (held.size() >= 2) {
        // Forgetting the one-finger position here prevents a jump: when one finger lifts, the
        // other starts a new pan from where it is.
        _touchPanFrom.reset();
        const QPointF centre = (held[0] + held[1]) / 2;
        const double span = std::hypot(held[0].x() - held[1].x(), held[0].y() - held[1].y());
        // The first event with two fingers only records their middle and distance. Later ones pan
        // by the middle's shift and then zoom about the new middle, so the scene point between the
        // fingers stays there. A distance going from 100 to 150 zooms by 1.5; a zero distance
        // skips the zoom.
        if (_pinchCentre) {
            panBy(centre - *_pinchCentre);
            if (_pinchSpan > 0 && span > 0)
                zoomAbout(centre, span / _pinchSpan);
        }
        _pinchCentre = centre;
        _pinchSpan = span;
    } else {
        _pinchCentre.reset();
        if (held.size() == 1 && !_gestures->dragging() && !_gestures->multiTouch()
            && _gestures->tool() == CanvasTool::hand) {
            if (_touchPanFrom)
                panBy(held[0] - *_touchPanFrom);
            _touchPanFrom = held[0];
        } else {
            _touchPanFrom.reset();
        }
    }
    event->accept();
    return true;
}

void CanvasBoard::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    // Item pictures have the skin's text colour painted into them, so a new colour makes all of
    // them stale.
    if (_picturesSkin != skin.text.rgba()) {
        _pictures.clear();
        _picturesSkin = skin.text.rgba();
    }
    QPainter painter(this);
    paintConnectors(painter, skin);
    const QRectF visible = _view.inverted().mapRect(QRectF(rect()));
    for (const CanvasItem& item : _state->model().items) {
        if (item.isArrow())
            continue;
        // The 12 units match the shadow margin in pictureOf(), so an item just outside the view
        // still shows its shadow.
        if (!item.rect().adjusted(-12, -12, 12, 12).intersects(visible))
            continue;
        paintItem(painter, skin, item);
    }
    _gestures->paintOverlay(painter, skin);
    if (!_state->editable() && !_state->viewOnlyReason().isEmpty())
        paintNotice(painter, skin);
    else if (_state->editable() && _state->model().items.empty() && _gestures->tool() == CanvasTool::hand)
        paintHint(painter, skin);
}

void CanvasBoard::paintNotice(QPainter& painter, const KestuSkin& skin) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QString text = _state->viewOnlyReason();
    const QRectF textBox = painter.boundingRect(QRectF(24, 0, std::max(0, width() - 48), 400),
                                                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    // The text is measured at y = 0 but drawn 12 lower, so a pill from 6 to the text's height plus
    // 18 leaves 6 above and below it.
    const QRectF pill = textBox.adjusted(-12, 6, 12, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin.panel);
    painter.drawRoundedRect(pill, std::min(pill.height() / 2, 16.0), std::min(pill.height() / 2, 16.0));
    painter.setPen(skin.text);
    painter.drawText(textBox.translated(0, 12), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.restore();
}

// The empty board's hint at its foot, in a pill of the panel colour.
void CanvasBoard::paintHint(QPainter& painter, const KestuSkin& skin) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPointSizeF(13);
    painter.setFont(font);
    const QString text = appStrings().canvasEmptyHint();
    const QRectF textBox = painter.boundingRect(QRectF(32, 0, std::max(0, width() - 64), 400),
                                                Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    // Puts the pill's lower edge 24 above the widget's foot: with a height of 600 and text 20 high
    // it runs from 540 to 576.
    const QRectF pill = textBox.adjusted(-14, -8, 14, 8).translated(0, height() - 24 - textBox.height() - 8);
    // A board too small for it keeps its dots clear rather than hide them under the hint.
    if (pill.top() < height() / 2.0) {
        painter.restore();
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin.panel);
    painter.drawRoundedRect(pill, 16, 16);
    painter.setPen(skin.text);
    painter.drawText(pill.adjusted(14, 8, -14, -8), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text);
    painter.restore();
}

void CanvasBoard::paintDots(QPainter& painter, const KestuSkin& skin) const
{
    const QRectF shown = QRectF(toScene(QPointF(0, 0)), toScene(QPointF(width(), height())))
                             .normalized()
                             .intersected(QRectF(0, 0, kCanvasBoardSize, kCanvasBoardSize));
    if (shown.isEmpty())
        return;
    // Below zoom 0.4 every second dot in each direction is dropped, or the dots would crowd
    // together on screen.
    const double spacing = scale() >= 0.4 ? 40 : 80;
    // Gives the first grid line at or after an edge. Lines start at 20, so edge 50 with spacing 40
    // gives 20 + 1 * 40 = 60. The wide grid (20, 100, 180) is part of the narrow one (20, 60,
    // 100), so the remaining dots do not shift when the spacing changes.
    const auto firstLine = [&](double edge) { return 20 + std::ceil((edge - 20) / spacing) * spacing; };
    QPolygonF dots;
    for (double y = firstLine(shown.top()); y < shown.bottom(); y += spacing)
        for (double x = firstLine(shown.left()); x < shown.right(); x += spacing)
            dots.append(_view.map(QPointF(x, y)));
    // The points are already in widget units, so a dot keeps its 2.8 width at every zoom; the
    // round cap makes it a disc.
    QPen pen(boardWithOpacity(skin.text, 0.10), 2.8, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPoints(dots);
}

// Strokes the connectors that `take` accepts, straight onto `painter` in
// screen units: lines dashed by our own dasher along each contour, heads
// along the tangent at the contour's ends.
void CanvasBoard::strokeConnectors(QPainter& painter, const KestuSkin& skin,
                                   const std::function<bool(const CanvasItem&)>& take)
{
    const QColor automatic = boardWithOpacity(skin.text, 0.75);
    const std::uint64_t revision = _state->revision();
    const CanvasModel& model = _state->model();
    const double zoom = scale();
    // Widened by 24 scene units because the stroke and the heads reach beyond the path; a large
    // head is 22 long.
    const QRectF visible = _view.inverted().mapRect(QRectF(rect())).adjusted(-24, -24, 24, 24);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    std::vector<double> scaled;
    for (const CanvasItem& item : model.items) {
        if (!item.isArrow() || !take(item))
            continue;
        const auto& path = _routes.route(model, item, revision);
        // A straight level or upright connector has a rectangle of no height or width, and
        // intersects() is false for such a rectangle; growing it by 1 keeps these lines visible.
        if (!path || !path->controlPointRect().adjusted(-1, -1, 1, 1).intersects(visible))
            continue;
        const QColor colour = item.color == 0xFFFFFFFF ? automatic : boardArgb(item.color);
        // The line is thinned to 0.72 of the colour's alpha while the heads take the colour as it
        // is. An automatic line therefore ends at 0.75 * 0.72 = 0.54.
        const QPen line(boardWithOpacity(colour, 0.72), 2.5 * zoom, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const std::vector<double> pattern = canvasDashPattern(item.lineStyle);
        scaled.clear();
        for (const double length : pattern)
            scaled.push_back(length * zoom);
        // Flattening after the view is applied keeps curves smooth at high zoom. The contours are
        // then in widget units, which is why the pen width and the dash lengths are multiplied by
        // the zoom.
        const QList<QPolygonF> contours = path->toSubpathPolygons(_view);
        for (const QPolygonF& contour : contours) {
            if (contour.size() < 2)
                continue;
            painter.setPen(line);
            painter.setBrush(Qt::NoBrush);
            if (pattern.empty())
                painter.drawPolyline(contour);
            else
                painter.drawPath(canvasDashedContour(contour, scaled));
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            // The tangent at an end: the last step of the flattened contour that moves.
            const auto direction = [&](bool atEnd) {
                // Both branches return a vector pointing out of the line at its end, and step over
                // points equal to the end so that duplicates do not hide the direction.
                if (atEnd) {
                    for (int i = int(contour.size()) - 1; i > 0; --i)
                        if (contour[i] != contour[i - 1])
                            return contour.back() - contour[i - 1];
                } else {
                    for (int i = 1; i < contour.size(); ++i)
                        if (contour[i] != contour[0])
                            return contour.front() - contour[i];
                }
                // A contour whose points all coincide has no direction; canvasArrowHead() answers
                // it with an empty shape.
                return QPointF();
            };
            const auto head = [&](QPointF tip, QPointF along, int kind) {
                // The head is made at the origin in scene units and then scaled and moved to the
                // tip, so a 13 unit head is 26 long at zoom 2.
                QPolygonF shape = canvasArrowHead(QPointF(0, 0), along, kind);
                for (QPointF& corner : shape)
                    corner = tip + corner * zoom;
                painter.drawPolygon(shape);
            };
            if (item.startHead != 0)
                head(contour.front(), direction(false), item.startHead);
            if (item.endHead != 0)
                head(contour.back(), direction(true), item.endHead);
        }
    }
    painter.restore();
}

// The dots and the connectors lie in a picture of their own, kept while the
// view, the skin and the model stay; during a drag only the connectors of the
// moving items are drawn afresh over the picture of all the others.
void CanvasBoard::paintConnectors(QPainter& painter, const KestuSkin& skin)
{
    const std::uint64_t revision = _state->revision();
    if (revision != _movesRevision)
        _moving.clear();  // the model changed otherwise: no drag goes on
    // A connector counts as moving when either of its ends is attached to a moving item, since its
    // route then changes too.
    const auto moving = [this](const CanvasItem& item) {
        return _moving.contains(item.from) || _moving.contains(item.to);
    };
    const qreal ratio = devicePixelRatioF();
    // The layer has one pixel for each device pixel, and at least one in all, because QPainter
    // cannot paint on an empty image.
    const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
    // The set of moving items belongs to the test because it decides which connectors the layer
    // leaves out; a drag's start and end therefore each draw it again. While one set keeps moving,
    // moved() carries `_layerRevision` along and the layer is reused.
    if (_layer.size() != pixels || _layerRevision != revision || _layerView != _view
        || _layerColour != skin.text.rgba() || _layerMoving != _moving) {
        _layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _layer.setDevicePixelRatio(ratio);
        _layer.fill(Qt::transparent);
        QPainter layer(&_layer);
        paintDots(layer, skin);
        strokeConnectors(layer, skin, [&](const CanvasItem& item) { return !moving(item); });
        _layerRevision = revision;
        _layerView = _view;
        _layerColour = skin.text.rgba();
        _layerMoving = _moving;
    }
    painter.drawImage(QPointF(0, 0), _layer);
    // These were left out of the layer, so during a drag they lie above the other connectors.
    if (!_moving.empty())
        strokeConnectors(painter, skin, moving);
}

// Gives null while the state has no file for the item, and the caller then draws no image. Loaders
// are kept by media id, so items showing the same file share one.
CachedImage* CanvasBoard::imageOf(const CanvasItem& item)
{
    const Attachment* file = _state->fileOf(item.mediaId);
    if (!file)
        return nullptr;
    auto found = _images.find(item.mediaId);
    if (found == _images.end()) {
        CachedImageParams params;
        params.id = file->id();
        params.size = file->size();
        params.category = MediaCategory::image;
        params.fit = ImageFit::contain;
        auto image = std::make_unique<CachedImage>(params);
        // Repaints the board when the loader reports a change, as nothing else would ask for it.
        connect(image.get(), &CachedImage::changed, this, qOverload<>(&QWidget::update));
        found = _images.emplace(item.mediaId, std::move(image)).first;
    }
    return found->second.get();
}

void CanvasBoard::paintItem(QPainter& painter, const KestuSkin& skin, const CanvasItem& item)
{
    const QRectF box = _view.mapRect(item.rect());
    if (item.kind == "image") {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (CachedImage* image = imageOf(item))
            image->paint(painter, box.adjusted(2 * scale(), 2 * scale(), -2 * scale(), -2 * scale()), skin);
        painter.restore();
    } else if (const QImage* picture = pictureOf(item, skin); !picture) {
        // Too large for a picture at any step: drawn straight, clipped to the view.
        painter.save();
        painter.setClipRect(rect());
        // The left factor applies first: the item's origin moves to its place in the scene, then
        // the view maps it.
        painter.setTransform(QTransform::fromTranslate(item.x, item.y) * _view, true);
        drawBody(painter, skin, item);
        painter.restore();
    } else {
        const qreal ratio = picture->devicePixelRatio();
        // The entry exists, because pictureOf() has just returned a picture for this id, and its
        // step may be lower than the zoom asks for.
        const double step = boardStepScale(_pictures[item.id].step);
        // The picture is drawn at its step with its margin; scale it to the zoom.
        const double margin = 12 * step;
        // At zoom 1.5 and step 2 this is 1.5 / 1.414 = 1.06. The margin in the picture, 12 *
        // 1.414, times that is 18, which is 12 scene units at the current zoom, so the body lands
        // on its box.
        const double k = scale() / step;
        const QPointF corner(box.left() - margin * k, box.top() - margin * k);
        if (std::abs(k - 1) < 1e-9) {
            // At its own step: laid on whole device pixels, not resampled.
            const QPointF snapped(std::round(corner.x() * ratio) / ratio, std::round(corner.y() * ratio) / ratio);
            painter.drawImage(snapped, *picture);
        } else {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(
                QRectF(corner.x(), corner.y(), picture->width() / ratio * k, picture->height() / ratio * k), *picture);
            painter.restore();
        }
    }
    const bool highlighted = _state->selected == item.id || _state->marked.contains(item.id);
    if (highlighted || (item.stroke && item.kind != "triangle")) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The highlight replaces the item's own outline. `item.stroke` is read only without a
        // highlight, and the condition above guarantees that it is set then.
        painter.setPen(highlighted ? QPen(skin.accentLift, 2) : QPen(boardArgb(*item.stroke), 1));
        painter.drawPath(_view.map(canvasOutline(item)));
        painter.restore();
    }
}

// Returns the kept picture if it was drawn at the wanted step, and otherwise draws a new one in
// its place. Changes to the item's content are not noticed here.
const QImage* CanvasBoard::pictureOf(const CanvasItem& item, const KestuSkin& skin)
{
    const double margin = 12;  // room for the shadow
    const qreal ratio = devicePixelRatioF();
    const double side = std::max(item.w, item.h) + 2 * margin;
    // An item 1000 on its longer side has a side of 1024 with margins. At zoom 4 and pixel ratio
    // 2, step 8 would need 8192 pixels, so the loop goes down to step 4, which needs 4096, and
    // paintItem() doubles the picture.
    int step = boardZoomStep(scale());
    // A picture stays within 4096 pixels a side; a large item is drawn at a lower step.
    while (side * boardStepScale(step) * ratio > kBoardPictureMaxPixels && step > kBoardLowestStep)
        --step;
    // Even the lowest step is too large once the side times the pixel ratio exceeds 32768; null
    // tells paintItem() to draw the item directly.
    if (side * boardStepScale(step) * ratio > kBoardPictureMaxPixels)
        return nullptr;
    auto found = _pictures.find(item.id);
    if (found != _pictures.end() && found->second.step == step)
        return &found->second.image;
    const double stepScale = boardStepScale(step);
    const QSizeF logical((item.w + 2 * margin) * stepScale, (item.h + 2 * margin) * stepScale);
    QImage image((logical * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is moved into the cache below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(stepScale, stepScale);
        // Comes after scale(), so the margin is in scene units and grows with the step.
        painter.translate(margin, margin);
        drawBody(painter, skin, item);
    }
    ++_picturesDrawn;
    // Overwrites the picture of another step, so an item holds one picture at a time.
    Picture& picture = _pictures[item.id];
    picture.image = std::move(image);
    picture.step = step;
    return &picture.image;
}

// One item in its own box at the origin, in scene units.
void CanvasBoard::drawBody(QPainter& painter, const KestuSkin& skin, const CanvasItem& item) const
{
    const QRectF box(0, 0, item.w, item.h);
    const QColor fill = boardArgb(item.color);
    const double radius = canvasCornerRadius(item);
    if (item.kind == "rect") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(boardWithOpacity(fill, 0.9));
        painter.drawRoundedRect(box, radius, radius);
    } else if (item.kind == "ellipse") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
    } else if (item.kind == "triangle") {
        CanvasTrianglePainter(item).paint(painter, box.size());
    } else if (item.kind != "text" && item.kind != "image") {
        paintBoxShadow(painter, box, radius, false, BoxShadow{QColor::fromRgba(0x55000000), QPointF(0, 3), 8, 0});
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (item.text.empty())
        return;

    const QRectF area = box.adjusted(10, 10, -10, -10);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QFont font = this->font();
    // QFont needs a pixel size above zero, so a tiny size becomes 1. An item without a size gets
    // 22 as a "text" and 15 otherwise.
    font.setPixelSize(std::max(1, int(std::lround(item.fontSize.value_or(item.kind == "text" ? 22 : 15)))));
    font.setWeight(item.bold.value_or(item.kind == "text") ? QFont::Bold : QFont::Medium);
    font.setItalic(item.italic);
    const int align = item.align.value_or(item.kind == "note" ? 0 : 1);
    QTextOption option;
    option.setAlignment(align == 0 ? Qt::AlignLeft : align == 2 ? Qt::AlignRight : Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QString shown = QString::fromStdString(item.text);
    // QTextLayout lays out a single paragraph and breaks lines at the line separator, not at a
    // newline.
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font);
    layout.setTextOption(option);
    const double lineHeight = font.pixelSize() * 1.3;
    double height = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, height + (lineHeight - line.height()) / 2));
        height += lineHeight;
        if (height > area.height() + lineHeight * 2)
            break;  // far past what shows
    }
    layout.endLayout();
    const bool overflows = height > area.height();
    // Text that fits is centred vertically; text that does not starts at the top, so its beginning
    // is what shows.
    const double top = overflows ? area.top() : area.top() + (area.height() - height) / 2;
    const QColor colour = canvasTextColourOn(item, skin.text);
    if (!overflows) {
        painter.setPen(colour);
        layout.draw(&painter, QPointF(area.left(), top));
        return;
    }
    // Text that does not fit fades out toward the bottom of its box.
    const double ratio = painter.device()->devicePixelRatioF();
    const QTransform world = painter.worldTransform();
    // Device pixels per scene unit on the target, so the text image below is drawn at the
    // resolution it will be shown at.
    const double k = std::hypot(world.m11(), world.m12()) * ratio;
    QImage text((area.size() * k).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    {
        QPainter inner(&text);
        inner.setRenderHint(QPainter::TextAntialiasing);
        inner.scale(k, k);
        inner.setPen(colour);
        layout.draw(&inner, QPointF(0, 0));
        // DestinationIn multiplies the text already drawn by the gradient's alpha: black keeps it
        // and transparent removes it. It works on a separate image because on the item's own
        // picture it would fade the fill as well.
        inner.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, area.height());
        // The fade takes the last 24 units: for an area 96 high it starts at 0.75. In an area
        // lower than 24 it starts at the top.
        const double start = std::max(0.0, 1 - 24 / area.height());
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(start, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        inner.fillRect(QRectF(QPointF(0, 0), area.size()), fade);
    }
    painter.drawImage(area, text);
}

}  // namespace kestu
