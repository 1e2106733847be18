// Connector shapes, computed from the current boxes of the two end items
// each time they are drawn or hit-tested, so connectors follow their items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QtCore/QPointF>
#include <QtGui/QPainterPath>

#include "app/canvas/canvas_model.h"

namespace kestu {

// None when either end item is missing.
std::optional<QPainterPath> canvasArrowPath(const CanvasModel& model, const CanvasItem& connector);

// The interior points a Ramer-Douglas-Peucker pass keeps (ends excluded), at most 64.
std::vector<QPointF> canvasWaypoints(const std::vector<QPointF>& points, double tolerance);

// Exposed for tests: polyline length, infinite when the line turns back.
double canvasConnectorLength(const std::vector<QPointF>& points);
QPainterPath canvasRoundedConnector(const std::vector<QPointF>& points);

// Routes of one model, kept until the model's revision changes. The owner
// bumps the revision on every change of an item's box, of a connector or of
// the item list (entries are keyed by the connector's address).
class CanvasRouteCache {
public:
    const std::optional<QPainterPath>& route(const CanvasModel& model, const CanvasItem& connector,
                                             std::uint64_t revision);
    void clear() { _routes.clear(); }

private:
    std::uint64_t _revision = 0;
    bool _filled = false;
    std::unordered_map<const CanvasItem*, std::optional<QPainterPath>> _routes;
};

}  // namespace kestu
