/*
 * Lets the user draw on a sheet in a modal dialog and turns the strokes into a PNG. SketchSheet
 * feeds mouse events into the dialog's SketchDrawing, whose changed() signal repaints the sheet
 * and makes refresh() switch undo and Done on or off. paintSketch() draws both the screen and the
 * exported image, so they match. save() encodes the drawing, completes the result and only then
 * closes the dialog, while a dismissal completes it with none. Once _saving is set, the sheet, the
 * palette and the buttons accept no more changes.
 */
#include "app/studio/wall_sketch.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr Icon sketchUndoIcon{0xe166};
constexpr double sketchAspect = 1.368421052631579;  // 26:19
constexpr int sketchPadding = 16;

// The sheet itself: paints the drawing and turns presses and moves into
// strokes.
class SketchSheet : public QWidget {
public:
    SketchSheet(WallSketch& owner, QWidget* parent)
        : QWidget(parent)
        , _owner(owner)
    {
        setObjectName(QStringLiteral("sketchSheet"));
        setCursor(Qt::CrossCursor);
        connect(&owner.drawing(), &SketchDrawing::changed, this, qOverload<>(&QWidget::update));
    }

    // The widget is rounded up to whole pixels while _size keeps the exact fraction, so 420 by
    // 306.9 gives a widget 420 by 307. Strokes keep their coordinates when the size changes; parts
    // beyond a smaller sheet are clipped, not removed.
    void setSheet(QSizeF size)
    {
        _size = size;
        setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // paintSketch() does not clip, so strokes dragged past the edge are cut off here.
        painter.setClipRect(QRectF(QPointF(0, 0), _size));
        paintSketch(painter, _owner.drawing(), _size);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || _owner.isSaving())
            return;
        // Marks that a stroke was begun by this press. Without it a move could lengthen the
        // previous stroke, as extend() simply takes the last one.
        _drawing = true;
        _owner.drawing().add(_owner.colour(), event->position());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (_drawing && !_owner.isSaving())
            _owner.drawing().extend(event->position());
    }

    void mouseReleaseEvent(QMouseEvent*) override { _drawing = false; }

private:
    WallSketch& _owner;
    QSizeF _size;
    bool _drawing = false;
};

// One colour of the palette: a ring when it is the current one, a filled
// dot otherwise.
class SketchSwatch : public Pressable {
public:
    SketchSwatch(WallSketch& owner, QColor colour, QWidget* parent)
        : Pressable(parent)
        , _owner(owner)
        , _colour(colour)
    {
        setObjectName(QStringLiteral("sketchColour ") + colour.name());
        setCircle(true);
        setFixedSize(36, 36);
    }

    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // The chosen swatch is drawn from the outside in: a halo at radius 15.5, a ring 3 wide
        // around radius 13 (11.5 to 14.5) and a dot of radius 7. All of it fits the 36 pixel
        // widget.
        if (_owner.colour() == _colour) {
            // A halo keeps a dark ring visible on a dark card.
            painter.setPen(QPen(skinOf(this).subtext, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, 15.5, 15.5);
            painter.setPen(QPen(_colour, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, 13, 13);
            painter.setPen(Qt::NoPen);
            painter.setBrush(_colour);
            painter.drawEllipse(centre, 7, 7);
        } else {
            // A hairline keeps black visible on a dark card.
            painter.setPen(QPen(skinOf(this).hairline, 1));
            painter.setBrush(_colour);
            painter.drawEllipse(centre, 11, 11);
        }
        // Ended by hand because a widget can have just one active painter, and the base class may
        // open its own in paintEvent().
        painter.end();
        Pressable::paintEvent(event);
    }

private:
    WallSketch& _owner;
    QColor _colour;
};

}  // namespace

// --- SketchDrawing ------------------------------------------------------------------------------------

void SketchDrawing::add(const QColor& color, QPointF point)
{
    // The new path holds only its starting point and has no line to draw yet, so the point is also
    // kept apart for the dot that paintSketch() puts there.
    SketchStroke stroke{color, QPainterPath(point), point};
    _strokes.push_back(std::move(stroke));
    Q_EMIT changed();
}

void SketchDrawing::extend(QPointF point)
{
    if (_strokes.empty())
        return;
    _strokes.back().path.lineTo(point);
    Q_EMIT changed();
}

void SketchDrawing::undo()
{
    if (_strokes.empty())
        return;
    // Removes a whole stroke, from press to release, however many points it has.
    _strokes.pop_back();
    Q_EMIT changed();
}

// The order is also that of the swatches, and the first entry is the colour a new dialog starts
// with.
const std::array<QColor, 6>& sketchPalette()
{
    static const std::array<QColor, 6> palette{
        QColor::fromRgba(0xFF000000), QColor::fromRgba(0xFFF44336), QColor::fromRgba(0xFFFFC107),
        QColor::fromRgba(0xFF4CAF50), QColor::fromRgba(0xFF2196F3), QColor::fromRgba(0xFF9C27B0)};
    return palette;
}

QSizeF wallSketchSheetSize(int windowWidth)
{
    // A window 400 wide gives 272 by about 198.8; one 600 wide would give 472 and is held to 420
    // by about 306.9; one 200 wide is raised to 120 by about 87.7.
    const double width = std::clamp(double(windowWidth - 128), 120.0, 420.0);
    return {width, width / sketchAspect};
}

// Later strokes cover earlier ones. The painter's state is saved and restored, so a caller's pen,
// brush and hints survive; the clip is left to the caller.
void paintSketch(QPainter& painter, const SketchDrawing& drawing, QSizeF sheet)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), sheet), Qt::white);
    for (const SketchStroke& stroke : drawing.strokes()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stroke.color);
        // The radius is half the pen width below, so the dot blends into the round end of the
        // line. It is drawn without a pen, which would make it larger.
        painter.drawEllipse(stroke.start, 2, 2);
        // With the dot's brush still set, drawPath() would fill the area a curved stroke encloses.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke.color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(stroke.path);
    }
    painter.restore();
}

std::optional<QByteArray> encodeSketch(const SketchDrawing& drawing, QSizeF sheet)
{
    // A sheet of 420 by 306.9 becomes 840 by 614 pixels, rounded up so that no part of the sheet
    // is lost.
    QImage image(int(std::ceil(2 * sheet.width())), int(std::ceil(2 * sheet.height())), QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    // The last row and column of a fractional sheet are white too.
    image.fill(Qt::white);
    QByteArray png;
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setClipRect(QRect(QPoint(0, 0), image.size()));
        // Strokes are stored in sheet coordinates, so scaling the painter enlarges positions, dots
        // and line widths alike.
        painter.scale(2, 2);
        paintSketch(painter, drawing, sheet);
    }
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

// --- WallSketch ---------------------------------------------------------------------------------------

WallSketch::WallSketch(QWidget* window)
    : WindowModal(window, {false, 420 + 2 * sketchPadding, 16}, 0)
    , _colour(sketchPalette()[0])
{
    setObjectName(QStringLiteral("wallSketch"));
    // Escape, a tap beside the card or the window's end answer none; the
    // captured completer outlives this dialog's members.
    connect(this, &WindowModal::answered, this,
            [result = _result](int) { result.complete(std::nullopt); });

    auto* frame = new QVBoxLayout(card());
    frame->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(card());
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    frame->addWidget(_scroll);

    // Created without a parent; setWidget() below hands it to the scroll area.
    _body = new QWidget;
    _body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(sketchPadding, 16, sketchPadding, 12);
    column->setSpacing(12);
    column->addWidget(modalHeading([] { return appStrings().profileGraffiti(); }, _body, 0));

    auto* sheet = new SketchSheet(*this, _body);
    _sheet = sheet;
    column->addWidget(sheet, 0, Qt::AlignHCenter);

    auto* palette = new QHBoxLayout;
    palette->setSpacing(4);
    palette->addStretch();
    for (const QColor& colour : sketchPalette()) {
        auto* swatch = new SketchSwatch(*this, colour, _body);
        _swatches.append(swatch);
        palette->addWidget(swatch);
    }
    palette->addStretch();
    column->addLayout(palette);

    auto* actions = new QHBoxLayout;
    _undo = new IconButton(sketchUndoIcon, 40, _body);
    _undo->setObjectName(QStringLiteral("sketchUndo"));
    _done = new LabelButton(QString(), 15, QFont::DemiBold, QSize(64, 40), 12, _body);
    _done->setObjectName(QStringLiteral("sketchDone"));
    actions->addWidget(_undo);
    actions->addStretch();
    actions->addWidget(_done);
    column->addLayout(actions);
    // Called once the body has its layout, as QScrollArea requires for the content to show.
    _scroll->setWidget(_body);

    connect(&_drawing, &SketchDrawing::changed, this, &WallSketch::refresh);
    // The texts can change the height of the content, so the dialog is fitted again after each
    // language change.
    onLanguageChange(this, [this] {
        _undo->setToolTip(appStrings().commonUndo());
        _done->setLabel(appStrings().commonDone());
        fit();
    });
    onSkinChange(this, [this] { refresh(); });
    // The sheet needs its size before fit(), which measures the body with the sheet in it.
    sheet->setSheet(sheetSize());
    refresh();
    open();
    fit();
}

// Needs a parent widget; openWallSketch() creates no dialog without a window.
QSizeF WallSketch::sheetSize() const { return wallSketchSheetSize(parentWidget()->width()); }

// Affects strokes begun from now on; those already drawn keep their own colour. All swatches are
// repainted because the ring leaves one and appears on another.
void WallSketch::setColour(const QColor& colour)
{
    if (_saving)
        return;
    _colour = colour;
    for (Pressable* swatch : _swatches)
        swatch->update();
}

void WallSketch::save()
{
    // Ignores a second call and an empty drawing, so Done never yields a blank sheet.
    if (_saving || _drawing.isEmpty())
        return;
    _saving = true;
    refresh();
    std::optional<QByteArray> png = encodeSketch(_drawing, sheetSize());
    // Has to come before answer(1): the answered handler set up in the constructor completes the
    // same result with none, and the first completion must be the PNG. If encoding failed, the
    // caller gets none, just as after a dismissal.
    _result.complete(std::move(png));
    answer(1);
}

// Sets the tap callbacks from the present state. The palette works until saving starts; undo and
// Done also need at least one stroke.
void WallSketch::refresh()
{
    const bool live = !_saving;
    const bool drawn = live && !_drawing.isEmpty();
    for (Pressable* swatch : _swatches) {
        // The cast holds because the constructor puts only SketchSwatch objects into _swatches.
        const QColor colour = static_cast<SketchSwatch*>(swatch)->colour();
        swatch->setOnTap(live ? Pressable::Callback([this, colour] { setColour(colour); }) : Pressable::Callback());
    }
    _undo->setOnTap(drawn ? Pressable::Callback([this] { _drawing.undo(); }) : Pressable::Callback());
    _done->setOnTap(drawn ? Pressable::Callback([this] { save(); }) : Pressable::Callback());
    _done->setColor(skinOf(this).accent);
}

void WallSketch::resizeEvent(QResizeEvent* event)
{
    // The sheet follows the window's width first, since fit() then measures the content with its
    // new height.
    static_cast<SketchSheet*>(_sheet)->setSheet(sheetSize());
    fit();
    WindowModal::resizeEvent(event);
}

// As tall as its content, at most 90 % of the window; it scrolls beyond.
void WallSketch::fit()
{
    // In a dialog 600 high the limit is 540: content of 400 is shown whole, content of 700 scrolls
    // within 540.
    const int content = _body->sizeHint().height();
    _scroll->setFixedHeight(std::max(0, std::min(content, int(height() * 0.9))));
}

WallSketch* openWallSketch(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    return new WallSketch(window);
}

QCoro::Task<std::optional<QByteArray>> showWallSketch(QWidget* context)
{
    WallSketch* dialog = openWallSketch(context);
    if (!dialog)
        co_return std::nullopt;
    // The future is taken before the wait, so the coroutine does not touch the dialog again and
    // can finish after it is gone.
    const Future<std::optional<QByteArray>> answered = dialog->result();
    co_return co_await answered;
}

}  // namespace kestu
