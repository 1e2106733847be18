// The graffiti sketch: a small dialog where the user draws freehand strokes
// in six colours on a white sheet, undoes them, and finishes with Done,
// which hands the drawing back as a PNG at twice the sheet's size. The wall
// composer uploads it as "graffiti.png".
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/widgets/window_modal.h"

class QPainter;
class QScrollArea;

namespace kestu {

class IconButton;
class LabelButton;
class Pressable;

struct SketchStroke {
    QColor color;
    QPainterPath path;  // in sheet coordinates
    QPointF start;
};

// The strokes in drawing order; every change is told through changed().
class SketchDrawing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::vector<SketchStroke>& strokes() const { return _strokes; }
    bool isEmpty() const { return _strokes.empty(); }

    // A new stroke in `color` that begins at `point`.
    void add(const QColor& color, QPointF point);
    // The last stroke goes on in a straight line to `point`; nothing without
    // strokes.
    void extend(QPointF point);
    // Drops the last stroke.
    void undo();

Q_SIGNALS:
    void changed();

private:
    std::vector<SketchStroke> _strokes;
};

// Black, red, amber, green, blue, purple.
const std::array<QColor, 6>& sketchPalette();

// The sheet in a window `windowWidth` wide: that less 128, within 120..420,
// at 26:19.
QSizeF wallSketchSheetSize(int windowWidth);

// White over the whole sheet, then each stroke: a dot of radius 2 where it
// began (a tap leaves a mark) and its path 4 wide with round ends and joins.
void paintSketch(QPainter& painter, const SketchDrawing& drawing, QSizeF sheet);

// The drawing at twice the sheet's size as PNG; none when nothing could be
// encoded.
std::optional<QByteArray> encodeSketch(const SketchDrawing& drawing, QSizeF sheet);

class WallSketch : public WindowModal {
    Q_OBJECT
public:
    explicit WallSketch(QWidget* window);

    // Completes once: the PNG after Done, none when dismissed.
    Future<std::optional<QByteArray>> result() const { return _result.future(); }

    SketchDrawing& drawing() { return _drawing; }
    QColor colour() const { return _colour; }
    void setColour(const QColor& colour);
    bool isSaving() const { return _saving; }
    QSizeF sheetSize() const;

    // Done: the PNG, and the dialog goes.
    void save();

    QWidget* sheet() const { return _sheet; }
    const QList<Pressable*>& swatches() const { return _swatches; }
    IconButton* undoButton() const { return _undo; }
    LabelButton* doneButton() const { return _done; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fit();

    SketchDrawing _drawing;
    QColor _colour;
    bool _saving = false;
    Completer<std::optional<QByteArray>> _result;

    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QWidget* _sheet = nullptr;
    QList<Pressable*> _swatches;
    IconButton* _undo = nullptr;
    LabelButton* _done = nullptr;
};

// Opens the dialog over `context`'s window; null without a window.
WallSketch* openWallSketch(QWidget* context);

// The dialog's PNG, or none when it was dismissed.
QCoro::Task<std::optional<QByteArray>> showWallSketch(QWidget* context);

}  // namespace kestu
