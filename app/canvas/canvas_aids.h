// Geometry the board uses while the user draws, moves or resizes: shape
// recognition of a closed stroke, the smoothed stroke, alignment and
// spacing guides, and items of a matching size nearby.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

#include "app/canvas/canvas_model.h"

namespace kestu {

struct CanvasRecognizedShape {
    std::string kind;  // "ellipse", "rect" or "triangle"
    QRectF bounds;
};
std::optional<CanvasRecognizedShape> recognizeCanvasShape(const std::vector<QPointF>& points);

QPainterPath canvasSmoothedPath(const std::vector<QPointF>& points);

// Pairs of points, one guide segment each.
std::vector<QPointF> canvasGuides(const CanvasItem& moved, const std::vector<CanvasItem>& items, double tolerance);

struct CanvasSizeMatch {
    std::optional<QRectF> width, height;
};
CanvasSizeMatch canvasSizeMatches(const QRectF& box, const std::vector<CanvasItem>& items, const CanvasItem* exclude,
                                  double reach, double tolerance);

}  // namespace kestu
