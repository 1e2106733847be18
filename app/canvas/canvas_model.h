// The whiteboard body of a work document of kind "canvas": its items, the
// rule naming who may change others' items, and the older titled frames.
// The JSON keeps its key order and tells integers from reals, so the same
// model always encodes to the same bytes (pushes are compared as text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <nlohmann/json.hpp>

namespace kestu {

inline constexpr double kCanvasBoardSize = 6000;
inline constexpr double kCanvasMinSide = 24;
inline constexpr std::size_t kCanvasMaxPoints = 64;
inline constexpr int kCanvasMaxDepth = 64;

// Clamps into lo..hi; when the range is empty (hi < lo) the lower bound wins,
// so a box larger than the board still lands on it.
double canvasClamp(double value, double lo, double hi);

enum class CanvasPort : int { top = 0, right = 1, bottom = 2, left = 3 };
QPointF canvasPortUnit(CanvasPort port);

struct CanvasItem {
    std::string id;
    std::string kind = "note";
    double x = 0, y = 0, w = 160, h = 120;
    std::uint32_t color = 0xFFFFE27A;
    std::string text;
    std::string from, to;
    bool locked = false;
    std::optional<CanvasPort> fromPort, toPort;
    std::vector<QPointF> points;
    bool freehand = false;
    int startHead = 0, endHead = 1;
    int lineStyle = 0;
    std::string mediaId;
    std::string owner;
    std::optional<std::uint32_t> stroke, textColor;
    std::optional<double> radius, fontSize;
    double base = 1;
    std::optional<bool> bold;
    bool italic = false;
    std::optional<int> align;
    bool markdown = false;

    bool isArrow() const { return kind == "arrow"; }
    QRectF rect() const { return QRectF(x, y, w, h); }

    // None for a kind outside the seven or a value of the wrong type.
    static std::optional<CanvasItem> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

bool canvasKindKnown(std::string_view kind);

// Outside JSON read with the nesting cap (kCanvasMaxDepth); none for text
// that is not JSON or nests deeper.
std::optional<nlohmann::ordered_json> canvasParseLimited(std::string_view text);

struct CanvasSlide {
    std::string title;
    QRectF rect;
    static std::optional<CanvasSlide> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
};

class CanvasModel {
public:
    CanvasModel() = default;
    explicit CanvasModel(std::vector<CanvasItem> list) : items(std::move(list)) {}

    std::vector<CanvasItem> items;
    std::string foreignBy = "all";
    std::vector<CanvasSlide> slides;

    // Never fails. A body that was not read whole (unreadable text, a wrong
    // shape, an item dropped for a bad value or an unknown kind) leaves
    // `complete` false: what could be read is there, and it must not be
    // saved over the stored body.
    static CanvasModel decode(std::string_view body);
    std::string encode() const;
    bool complete = true;

    CanvasItem* byId(std::string_view id);
    const CanvasItem* byId(std::string_view id) const;
    // Removes the item and every connector attached to it.
    void remove(std::string_view id);
    std::vector<const CanvasItem*> arrows() const;
    std::vector<const CanvasItem*> shapes() const;
};

}  // namespace kestu
