/*
 * Draws one slide's nodes and turns mouse input on them into callbacks. setInputs stores the slide
 * and prunes the per-node caches; paintEvent then brings the painter into slide units, draws the
 * connectors and hands every other node to paintNode. The mouse handlers convert the pointer with
 * toSlide, so drawing and hit testing share one coordinate space. The view never edits a node
 * itself: a drag or tap goes out through a callback, and its effect shows once new inputs come in.
 * Press, move and release work on shared press state, which each new left press resets.
 */
#include "app/screens/work/presentation/presentation_slide_view.h"

#include <algorithm>
#include <set>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/canvas/canvas_geometry.h"
#include "app/canvas/canvas_route.h"
#include "app/core/color_math.h"
#include "app/media_views/attachment_view.h"
#include "app/media_views/cached_image.h"
#include "app/screens/work/doc_reader.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

// Lengths in this group are slide units, so they grow and shrink with the slide. The move handle
// is a square of 24 + 2 * 8 = 40 units.
constexpr double kSlideTextPadding = 4;
constexpr double kSlideHandleIcon = 24;
constexpr double kSlideHandlePadding = 8;
constexpr std::uint32_t kSlideSelection = 0xFF95BAFF;
constexpr std::uint32_t kSlideHandleFill = 0xFF264D85;
constexpr std::uint32_t kSlideDarkText = 0xFF171A22;

// An unset alignment counts as 0 and falls to the left, as does any stored value other than 1 or
// 2.
Qt::Alignment slideAlignment(const CanvasItem& node)
{
    switch (node.align.value_or(0)) {
    case 1:
        return Qt::AlignHCenter;
    case 2:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

// syncReader keeps a reader as long as this key stays equal, so a style attribute that should lead
// to a new reader has to be part of it.
QString slideStyleKey(const QTextCharFormat& style, Qt::Alignment align)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(style.foreground().color().rgba())
        .arg(style.font().pixelSize())
        .arg(style.font().weight())
        .arg(style.font().italic())
        .arg(int(align));
}

// A file name in at most two centred lines, the second cut with an ellipsis.
QString slideFileNameLines(const QString& name, const QFontMetricsF& metrics, double width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // Starting at 1 puts at least one character on the first line, even when the width is less
    // than one glyph. With room for five, "abcdefgh" becomes "abcde" over "fgh"; the cut goes by
    // width and takes no notice of words.
    qsizetype fits = 1;
    while (fits < name.size() && metrics.horizontalAdvance(name.left(fits + 1)) <= width)
        ++fits;
    return name.left(fits) + QLatin1Char('\n') + metrics.elidedText(name.mid(fits), Qt::ElideRight, width);
}

}  // namespace

QTextCharFormat slideTextStyle(const CanvasItem& node, std::uint32_t background)
{
    // The node's own colour wins. Without one, a text node contrasts with the slide, since nothing
    // is painted behind it, while other kinds stay dark because their text lies on the node's own
    // fill.
    std::uint32_t colour = kSlideDarkText;
    if (node.textColor)
        colour = *node.textColor;
    else if (node.kind == "text")
        colour = luminance(QColor::fromRgba(background)) > 0.35 ? kSlideDarkText : 0xFFFFFFFF;
    QFont font;
    // Qt accepts only pixel sizes above zero, hence the floor of 1. An unset size gives 32, and
    // 18.5 rounds to 19.
    font.setPixelSize(std::max(1, int(std::lround(node.fontSize.value_or(32)))));
    font.setWeight(node.bold == true ? QFont::Bold : QFont::Normal);
    font.setItalic(node.italic);
    QTextCharFormat style;
    style.setFont(font);
    style.setForeground(QColor::fromRgba(colour));
    return style;
}

namespace {

// The 0.35 limit is the one slideTextStyle uses; changing one alone would let a player and the
// text beside it disagree on the same slide. Both skins are built on first use and live as long as
// the program, so the reference stays valid.
const KestuSkin& slideMediaSkin(std::uint32_t background)
{
    // Media are drawn in the slide's own light or dark, as its text is, not in
    // the viewer's skin: a player stays readable on any slide in any skin.
    static const KestuSkin onLight = KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true);
    static const KestuSkin onDark = KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true);
    return luminance(QColor::fromRgba(background)) > 0.35 ? onLight : onDark;
}

}  // namespace

PresentationSlideView::PresentationSlideView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover cursor in
    // mouseMoveEvent would not change.
    setMouseTracking(true);
    followSkin(this);
}

PresentationSlideView::~PresentationSlideView() = default;

void PresentationSlideView::setInputs(PresentationSlideViewInputs inputs)
{
    // Stored first, because the pruning and placeEditor below read the new inputs from _in.
    _in = std::move(inputs);
    std::set<std::string> ids;
    std::set<std::string> media;
    for (const CanvasItem& node : _in.slide.nodes) {
        ids.insert(node.id);
        if (!node.mediaId.empty())
            media.insert(node.mediaId);
    }
    std::erase_if(_readers, [&](const auto& entry) { return !ids.contains(entry.first); });
    // Leaving the live show drops all players, even those whose nodes remain.
    std::erase_if(_players, [&](const auto& entry) { return !ids.contains(entry.first) || !_in.live; });
    // Pictures go by media id, so nodes that show the same file share one. pictureOf builds its
    // key from the attachment id in decimal, which has to match the node's mediaId, or this line
    // would throw the picture away on each call.
    std::erase_if(_pictures, [&](const auto& entry) { return !media.contains(entry.first); });
    // A press survives new inputs as long as its node does, since a drag step may itself bring
    // them. _dragging is left alone, so the release after a vanished node still ends the drag
    // through onMoveEnd.
    if (_pressNode && !ids.contains(*_pressNode))
        _pressNode.reset();
    placeEditor();
    update();
}

// Centres the scaled slide. A widget of 1200 x 540 gives a scale of 1 and a slide 960 wide, which
// leaves 120 pixels free on the left and right.
QRectF PresentationSlideView::slideRect() const
{
    const double s = scale();
    const QSizeF size(kSlideWidth * s, kSlideHeight * s);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

double PresentationSlideView::scale() const
{
    // The smaller ratio lets the whole slide fit. The result can be 0 for a widget without size,
    // so whoever divides by it must test it first.
    return std::max(0.0, std::min(width() / kSlideWidth, height() / kSlideHeight));
}

// The inverse of toWidget. In a 1200 x 540 widget the point (220, 50) becomes (100, 50). Points
// beside the slide give coordinates outside its range and are not clamped, which is why the press
// and release handlers test slideRect themselves.
QPointF PresentationSlideView::toSlide(QPointF widgetPoint) const
{
    const double s = scale();
    const QPointF origin = slideRect().topLeft();
    return s > 0 ? (widgetPoint - origin) / s : QPointF();
}

QPointF PresentationSlideView::toWidget(QPointF slidePoint) const { return slideRect().topLeft() + slidePoint * scale(); }

// Sits in the node's top corner at the reading end: for x = 100 and w = 300 its left edge is 360,
// or 100 when the layout runs right to left. The empty rectangle contains no point, so hit tests
// need no separate check for a missing handle.
QRectF PresentationSlideView::moveHandle() const
{
    if (!_in.editingId || !_in.onMove)
        return {};
    for (const CanvasItem& node : _in.slide.nodes) {
        if (node.id != *_in.editingId)
            continue;
        const double side = kSlideHandleIcon + 2 * kSlideHandlePadding;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const double left = rtl ? node.x : node.x + node.w - side;
        return QRectF(left, node.y, side, side);
    }
    return {};
}

// The pointer leads into _in.files and holds only until setInputs replaces the inputs. It is null
// both for a node without media and for a media id that has no attachment in the map.
const Attachment* PresentationSlideView::fileOf(const CanvasItem& node) const
{
    if (node.mediaId.empty())
        return nullptr;
    const auto found = _in.files.find(node.mediaId);
    return found == _in.files.end() ? nullptr : &found->second;
}

bool PresentationSlideView::showsPicture(const Attachment& file) const
{
    const std::string& mime = file.mime_type();
    if (!mime.starts_with("image/"))
        return false;
    // A GIF plays only in the show; the editor names the file.
    return _in.live || mime != "image/gif";
}

// Follows the same choices as paintNode and has to change with it: a found file comes before text,
// and a node whose attachment is missing falls back to its text.
PresentationSlideView::Content PresentationSlideView::contentOf(const CanvasItem& node) const
{
    if (const Attachment* file = fileOf(node)) {
        if (showsPicture(*file))
            return Content::picture;
        return _in.live ? Content::player : Content::fileName;
    }
    if (node.text.empty())
        return Content::empty;
    return node.markdown ? Content::markdown : Content::text;
}

DocReader* PresentationSlideView::readerOf(const std::string& nodeId) const
{
    const auto found = _readers.find(nodeId);
    return found == _readers.end() ? nullptr : found->second.reader.get();
}

// Creates the picture on first use and keeps it, so later paints find it ready. Its changed signal
// repaints the view; qOverload<>() picks the update() without arguments among the overloads.
CachedImage* PresentationSlideView::pictureOf(const Attachment& file)
{
    const std::string key = std::to_string(file.id());
    auto found = _pictures.find(key);
    if (found == _pictures.end()) {
        CachedImageParams params;
        params.id = file.id();
        params.size = file.size();
        params.category = MediaCategory::image;
        params.fit = ImageFit::contain;
        auto picture = std::make_unique<CachedImage>(params);
        connect(picture.get(), &CachedImage::changed, this, qOverload<>(&QWidget::update));
        found = _pictures.emplace(key, std::move(picture)).first;
    }
    return found->second.get();
}

// Players are kept by node, so two nodes with one file play independently. The media id is
// remembered as a property on the player: when the node gets another file the ids differ, and
// insert_or_assign replaces and destroys the old player. Painting and tapping both come through
// here and so meet the same object.
AttachmentPiece* PresentationSlideView::playerOf(const CanvasItem& node, const Attachment& file)
{
    auto found = _players.find(node.id);
    if (found == _players.end() || found->second->property("mediaId").toString() != QString::fromStdString(node.mediaId)) {
        AttachmentViewArgs args;
        args.attachment = file;
        args.maxWidth = node.w;
        auto player = std::make_unique<AttachmentView>(args);
        player->setProperty("mediaId", QString::fromStdString(node.mediaId));
        connect(player.get(), &AttachmentPiece::changed, this, qOverload<>(&QWidget::update));
        player->setOnScreen(true);
        found = _players.insert_or_assign(node.id, std::move(player)).first;
    }
    return found->second.get();
}

// The style and alignment are handed over only when a reader is made, so a change in either builds
// a new one, while changed text is just set on the old one. A node 200 units wide gets a reader of
// 192; the floor of 1 covers nodes smaller than their padding.
DocReader* PresentationSlideView::syncReader(const CanvasItem& node)
{
    const QTextCharFormat style = slideTextStyle(node, _in.slide.background);
    const Qt::Alignment align = slideAlignment(node);
    const QString key = slideStyleKey(style, align);
    ReaderSlot& slot = _readers[node.id];
    if (!slot.reader || slot.style != key) {
        DocReaderArgs args;
        args.text = QString::fromStdString(node.text);
        args.style = style;
        args.textAlign = align;
        slot.reader = std::make_unique<DocReader>(std::move(args), this);
        slot.reader->hide();
        slot.style = key;
    } else {
        slot.reader->setText(QString::fromStdString(node.text));
    }
    // Laid out in slide units; the painter's scale brings it to the screen.
    slot.reader->resize(std::max(1, int(node.w - 2 * kSlideTextPadding)),
                        std::max(1, int(node.h - 2 * kSlideTextPadding)));
    return slot.reader.get();
}

// The editor is a real child widget and does not follow the painter's scale, so its geometry is
// worked out again after new inputs, a resize or a change of reading direction. Nothing is placed
// when the edited id is not on the slide.
void PresentationSlideView::placeEditor()
{
    QWidget* editor = _in.editor;
    if (!editor || !_in.editingId)
        return;
    for (const CanvasItem& node : _in.slide.nodes) {
        if (node.id != *_in.editingId)
            continue;
        // setParent hides a widget, which makes the show() further down necessary. The test avoids
        // hiding and showing the field again at each placement.
        if (editor->parentWidget() != this)
            editor->setParent(this);
        QRectF box = node.rect().adjusted(kSlideTextPadding, kSlideTextPadding, -kSlideTextPadding,
                                          -kSlideTextPadding);
        // The text keeps clear of the move handle at its end corner.
        if (_in.onMove) {
            // Takes the handle's 40 units off the end side. In a box narrower than that, min and
            // max stop at the opposite edge, so the width becomes 0 and not negative.
            const double side = kSlideHandleIcon + 2 * kSlideHandlePadding;
            if (layoutDirection() == Qt::RightToLeft)
                box.setLeft(std::min(box.right(), box.left() + side));
            else
                box.setRight(std::max(box.left(), box.right() - side));
        }
        QRectF onScreen(toWidget(box.topLeft()), toWidget(box.bottomRight()));
        // A node may reach past the slide; the cut keeps its field out of the empty margins around
        // it.
        onScreen = onScreen.intersected(slideRect());
        editor->setGeometry(onScreen.toAlignedRect());
        editor->show();
        editor->raise();
        return;
    }
}

void PresentationSlideView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The move handle, and the field beside it, change sides with the reading direction.
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeEditor();
        update();
    }
}

void PresentationSlideView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEditor();
}

// Paints in layers from the bottom: shape, body, selection frame, move handle. It expects a
// painter already in slide units, and saves and restores it around the steps that change its
// state, so nothing leaks into the next node.
void PresentationSlideView::paintNode(QPainter& painter, const CanvasItem& node)
{
    const QRectF box = node.rect();
    const Attachment* file = fileOf(node);
    // Text nodes and nodes with a media id have no shape of their own. The id alone decides, so a
    // node whose attachment is missing gets no shape either.
    const bool shape = node.kind != "text" && node.mediaId.empty();
    const bool editing = _in.editingId && *_in.editingId == node.id;
    if (shape && node.kind == "triangle") {
        painter.save();
        painter.translate(box.topLeft());
        // This painter is given only a size, so the origin is moved to the node's corner first.
        CanvasTrianglePainter(node).paint(painter, box.size());
        painter.restore();
    } else if (shape) {
        painter.save();
        painter.setBrush(QColor::fromRgba(node.color));
        if (node.stroke)
            painter.setPen(QPen(QColor::fromRgba(*node.stroke), 2));
        else
            painter.setPen(Qt::NoPen);
        if (node.kind == "ellipse") {
            painter.drawEllipse(box);
        } else {
            // A radius stored on the node wins, even 0. Otherwise a note gets 5 and any other kind
            // square corners.
            const double radius = node.radius.value_or(node.kind == "note" ? 5 : 0);
            painter.drawRoundedRect(box, radius, radius);
        }
        painter.restore();
    }

    // The edited node's body is left out, or its text would be drawn behind the editor that lies
    // over it.
    if (!editing) {
        painter.save();
        // Intersecting keeps the slide's own clip in force, so a node that sticks out of the slide
        // is cut at both borders.
        painter.setClipRect(box, Qt::IntersectClip);
        if (file) {
            if (showsPicture(*file)) {
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                pictureOf(*file)->paint(painter, box, slideMediaSkin(_in.slide.background));
            } else if (_in.live) {
                playerOf(node, *file)->paint(painter, box, slideMediaSkin(_in.slide.background));
            } else {
                QFont font;
                font.setPixelSize(24);
                painter.setFont(font);
                // Named in the colour text takes on this slide, so it reads on any background.
                CanvasItem label = node;
                // slideTextStyle looks at the slide's background only for kind "text"; on a copy
                // the change does not touch the node. A colour set on the node still wins.
                label.kind = "text";
                painter.setPen(slideTextStyle(label, _in.slide.background).foreground().color());
                const QRectF area = box.adjusted(8, 8, -8, -8);
                painter.drawText(area, Qt::AlignCenter, slideFileNameLines(QString::fromStdString(file->filename()),
                                                                          QFontMetricsF(font), area.width()));
            }
        } else if (!node.text.empty()) {
            const QTextCharFormat style = slideTextStyle(node, _in.slide.background);
            if (node.markdown) {
                DocReader* reader = syncReader(node);
                painter.translate(box.topLeft() + QPointF(kSlideTextPadding, kSlideTextPadding));
                // DrawChildren without the window background flag leaves the reader's ground
                // undrawn, so the node's fill shows behind the words.
                reader->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            } else {
                painter.setFont(style.font());
                painter.setPen(style.foreground().color());
                painter.drawText(box, int(slideAlignment(node) | Qt::AlignVCenter | Qt::TextWordWrap),
                                 QString::fromStdString(node.text));
            }
        }
        painter.restore();
    }

    if (_in.selectedId && *_in.selectedId == node.id) {
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(kSlideSelection), 3));
        // The pen is 3 wide and runs half on each side of its line; 1.5 outwards puts the frame's
        // inner edge exactly on the box, covering none of the node.
        painter.drawRect(box.adjusted(-1.5, -1.5, 1.5, 1.5));
        painter.restore();
    }
    if (editing && _in.onMove) {
        const QRectF handle = moveHandle();
        painter.fillRect(handle, QColor::fromRgba(kSlideHandleFill));
        paintIcon(painter, Icons::openWith, handle.adjusted(kSlideHandlePadding, kSlideHandlePadding, -kSlideHandlePadding,
                                                             -kSlideHandlePadding),
                  kSlideHandleIcon, Qt::white);
    }
}

void PresentationSlideView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = slideRect();
    if (area.isEmpty())
        return;
    // The clip is set before the painter is moved and scaled because slideRect is in widget
    // pixels. After the two calls below, everything is in slide units.
    painter.setClipRect(area);
    painter.translate(area.topLeft());
    painter.scale(scale(), scale());
    const QRectF slide(0, 0, kSlideWidth, kSlideHeight);
    painter.fillRect(slide, QColor::fromRgba(_in.slide.background));

    const bool anyConnector = std::any_of(_in.slide.nodes.begin(), _in.slide.nodes.end(),
                                          [](const CanvasItem& node) { return node.isArrow(); });
    if (anyConnector) {
        // Connectors lie under every other node, wherever they stand in the list.
        const CanvasModel model(_in.slide.nodes);
        painter.save();
        painter.setBrush(Qt::NoBrush);
        for (const CanvasItem* connector : model.arrows()) {
            // A connector for which no path comes back is passed over.
            if (const auto path = canvasArrowPath(model, *connector)) {
                painter.setPen(QPen(QColor::fromRgba(connector->color), 2));
                painter.drawPath(*path);
            }
        }
        painter.restore();
    }
    // List order is stacking order, with later nodes on top. nodeAt walks the list backwards so
    // that a tap meets the node seen uppermost.
    for (const CanvasItem& node : _in.slide.nodes)
        if (!node.isArrow())
            paintNode(painter, node);
}

// Tests bounding boxes, so the empty corner of an ellipse counts as a hit. The pointer leads into
// _in.slide.nodes and must not be kept beyond the next setInputs.
const CanvasItem* PresentationSlideView::nodeAt(QPointF point) const
{
    for (auto it = _in.slide.nodes.rbegin(); it != _in.slide.nodes.rend(); ++it) {
        if (it->isArrow())
            continue;
        if (_in.editingId && *_in.editingId == it->id)
            continue;  // the node being edited takes no taps of its own
        if (it->rect().contains(point))
            return &*it;
    }
    return nullptr;
}

// nodeAt skips the edited node, so without this test a press on it would pass for one on the
// background.
bool PresentationSlideView::editedBoxContains(QPointF point) const
{
    if (!_in.editingId)
        return false;
    for (const CanvasItem& node : _in.slide.nodes)
        if (node.id == *_in.editingId)
            return node.rect().contains(point);
    return false;
}

void PresentationSlideView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = toSlide(event->position());
    _pressAt = at;
    _lastAt = at;
    _dragging = false;
    _pressOnHandle = false;
    _pressInert = false;
    _pressNode.reset();
    // Comes after the resets, so a press in the margin still clears what an earlier press left.
    if (!slideRect().contains(event->position()))
        return;
    // The handle is tested first because it is drawn over the nodes. Next comes nodeAt, which can
    // find a node lying under the edited one; only when there is none does the edited box swallow
    // the press.
    if (moveHandle().contains(at)) {
        _pressNode = _in.editingId;
        _pressOnHandle = true;
    } else if (const CanvasItem* node = nodeAt(at)) {
        _pressNode = node->id;
    } else if (editedBoxContains(at)) {
        _pressInert = true;  // the node being edited takes no taps of its own
    }
    event->accept();
}

void PresentationSlideView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = toSlide(event->position());
    if (!(event->buttons() & Qt::LeftButton)) {
        const CanvasItem* over = nodeAt(at);
        setCursor(moveHandle().contains(at)             ? Qt::SizeAllCursor
                  : over && (_in.onSelect || _in.onMove) ? Qt::PointingHandCursor
                                                         : Qt::ArrowCursor);
        return;
    }
    // Without a pressed node or an onMove callback no drag ever begins, and the release is then
    // treated as a tap.
    if (!_pressNode || !_in.onMove)
        return;
    const auto found = std::find_if(_in.slide.nodes.begin(), _in.slide.nodes.end(),
                                    [&](const CanvasItem& node) { return node.id == *_pressNode; });
    if (found == _in.slide.nodes.end())
        return;
    // onSelect may destroy this view or bring new inputs. The guard covers the first; for the
    // second, the node is looked up again below, since the iterator found above may point into a
    // replaced list.
    const QPointer<PresentationSlideView> alive(this);
    if (!_dragging) {
        // Measured in screen pixels so that a drag begins after the same hand movement at any
        // zoom: at a scale of 0.5, 30 slide units count as 15 pixels.
        const double moved = (at - _pressAt).manhattanLength() * scale();
        if (moved < QApplication::startDragDistance())
            return;
        _dragging = true;
        if (!_pressOnHandle && _in.onSelect) {
            const CanvasItem node = *found;
            _in.onSelect(node);
            if (!alive)
                return;
        }
    }
    const auto current = std::find_if(_in.slide.nodes.begin(), _in.slide.nodes.end(),
                                      [&](const CanvasItem& node) { return node.id == *_pressNode; });
    if (current == _in.slide.nodes.end())
        return;
    const CanvasItem node = *current;
    // A step since the last reported one. Movement below the drag distance is not lost: pressed at
    // x = 100, with moves to 104 and 112 at scale 1 and a limit of 10, the first step is 12, and a
    // move to 115 then adds 3.
    const QPointF offset = at - _lastAt;
    _lastAt = at;
    // A copy is called because the callback may replace _in, and with it the function that is
    // still running.
    if (auto onMove = _in.onMove)
        onMove(node, offset);
}

// The drag state is cleared before the callback, so code run from onMoveEnd meets a view with no
// drag in progress.
void PresentationSlideView::endDrag(bool cancelled)
{
    Q_UNUSED(cancelled);
    _dragging = false;
    _pressNode.reset();
    if (auto onMoveEnd = _in.onMoveEnd)
        onMoveEnd();
}

void PresentationSlideView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (_dragging) {
        endDrag(false);
        return;
    }
    const QPointF at = toSlide(event->position());
    // Taken out of the members before any callback runs, so the press is over whatever the
    // callback does.
    const std::optional<std::string> pressed = _pressNode;
    const bool onHandle = _pressOnHandle;
    _pressNode.reset();
    if (onHandle)
        return;
    if (pressed) {
        const auto found = std::find_if(_in.slide.nodes.begin(), _in.slide.nodes.end(),
                                        [&](const CanvasItem& node) { return node.id == *pressed; });
        if (found == _in.slide.nodes.end())
            return;
        const CanvasItem node = *found;
        // In the show only players react to a tap. They get the point relative to the node: (130,
        // 80) on a node at (100, 50) arrives as (30, 30).
        if (_in.live) {
            if (const Attachment* file = fileOf(node); file && !showsPicture(*file))
                playerOf(node, *file)->tap(at - node.rect().topLeft(), node.rect().size(), this);
            return;
        }
        // Without onSelect nodes are inert, and that includes opening a text for editing.
        if (!_in.onSelect)
            return;
        if (node.kind == "text" && _in.onEditText) {
            auto onEditText = _in.onEditText;
            onEditText(node);
        } else {
            auto onSelect = _in.onSelect;
            onSelect(node);
        }
        return;
    }
    if (_pressInert) {
        _pressInert = false;
        return;
    }
    if (slideRect().contains(event->position()))
        if (auto onBackgroundTap = _in.onBackgroundTap)
            onBackgroundTap();
}

}  // namespace kestu
