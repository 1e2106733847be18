// Item geometry shared by the board, the router and the slides: outlines by
// kind, hit tests, the rounded triangle, ports and where a connector meets
// an outline. Pure functions of the item's fields.
#pragma once

#include <optional>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

#include "app/canvas/canvas_model.h"

class QPainter;

namespace kestu {

double canvasCornerRadius(const CanvasItem& item);
QPainterPath canvasOutline(const CanvasItem& item);
// Left and top edges inclusive, right and bottom exclusive; triangles only inside.
bool canvasContains(const CanvasItem& item, QPointF point);
QPointF canvasConnectionPoint(const CanvasItem& item, QPointF target);

QPainterPath canvasTrianglePath(const QRectF& box, double base, double radius);
double canvasTriangleCornerFraction(QPointF side, double radius);
QPointF canvasEdgePoint(const QRectF& box, QPointF target);
QPointF canvasPortPoint(CanvasPort port, const CanvasItem& item);

// Paints a triangle item inside its own box (origin 0,0).
class CanvasTrianglePainter {
public:
    explicit CanvasTrianglePainter(const CanvasItem& item);
    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const CanvasTrianglePainter& previous) const;

private:
    std::uint32_t _fill;
    std::optional<std::uint32_t> _stroke;
    double _radius;
    double _base;
};

}  // namespace kestu
