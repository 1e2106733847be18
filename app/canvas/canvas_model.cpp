/*
 * Reads a board from its JSON body and writes it back. Decoding parses under a depth limit, turns
 * each element into an item or slide, and then drops connectors whose ends are missing; an
 * unreadable item is left out and clears the model's complete flag instead of failing the whole
 * board. Encoding omits most optional fields at their defaults, so the defaults in the readers and
 * writers must stay the same. The lookups at the end hand out pointers into the item list, valid
 * only until that list changes.
 */
#include "app/canvas/canvas_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace kestu {

using Json = nlohmann::ordered_json;

namespace {

// CanvasItem::fromJson refuses an item of any kind not listed here.
constexpr std::array<std::string_view, 7> kCanvasKinds = {"note", "rect", "ellipse", "triangle",
                                                          "text", "arrow", "image"};

// Thrown by the field readers below and caught in CanvasItem::fromJson, so one bad value drops its
// whole item and nothing more.
struct CanvasBadValue {};

// The parser's events build the document as the plain parser does, and an
// array or object that opens past the depth limit stops the parse there.
class CanvasDepthLimitedParser {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The false keeps the inner parser from throwing on errors; it records them, and failed()
    // reports them together with the depth limit.
    explicit CanvasDepthLimitedParser(Json& root) : _dom(root, false) {}
    bool failed() const { return _tooDeep || _dom.is_errored(); }

    bool null() { return _dom.null(); }
    bool boolean(bool value) { return _dom.boolean(value); }
    bool number_integer(number_integer_t value) { return _dom.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return _dom.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return _dom.number_float(value, text); }
    bool string(string_t& value) { return _dom.string(value); }
    bool binary(binary_t& value) { return _dom.binary(value); }
    // The depth is checked before the container reaches the document, and a false result makes the
    // parser stop at once.
    bool start_object(std::size_t size) { return opened() && _dom.start_object(size); }
    bool key(string_t& value) { return _dom.key(value); }
    bool end_object()
    {
        // Undoes the count of the matching start, so siblings do not add up; only nesting does.
        --_depth;
        return _dom.end_object();
    }
    bool start_array(std::size_t size) { return opened() && _dom.start_array(size); }
    bool end_array()
    {
        --_depth;
        return _dom.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last, const nlohmann::detail::exception& error)
    {
        _dom.parse_error(position, last, error);
        return false;
    }

private:
    bool opened()
    {
        // Exactly kCanvasMaxDepth open levels are allowed; the next one fails.
        if (++_depth > kCanvasMaxDepth) {
            _tooDeep = true;
            return false;
        }
        return true;
    }
    nlohmann::detail::json_sax_dom_parser<Json> _dom;
    int _depth = 0;
    bool _tooDeep = false;
};

// Rounds halves away from zero into the 64-bit range without overflowing.
std::int64_t canvasRoundedInt(double value)
{
    const double rounded = std::round(value);
    // Written as a negated comparison so that NaN lands here too and becomes 0. The limit of
    // 9.2e18 lies a little below the largest 64-bit value, so the cast at the end is always in
    // range.
    if (!(rounded > -9.2e18))
        return rounded != rounded ? 0 : std::numeric_limits<std::int64_t>::min();
    if (rounded > 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

// Treats an explicit null like a missing key, so both lead to the default. The pointer refers into
// the object and must not outlive it.
const Json* canvasField(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Other types give their JSON text, so an id written as the number 12 reads as "12" and matches a
// connector end written either way.
std::string canvasTextForm(const Json* value)
{
    if (!value)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    return value->dump();
}

std::string canvasStringOnly(const Json* value)
{
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// A number where one is expected; another type (or a number that is not
// finite) makes the item unreadable.
std::optional<double> canvasNumber(const Json* value)
{
    // A missing number is fine and leaves the default to the caller; only a present value of the
    // wrong type throws.
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw CanvasBadValue{};
    const double number = value->get<double>();
    if (!std::isfinite(number))
        throw CanvasBadValue{};
    return number;
}

// A colour written as any JSON integer (or a real, truncated); the low 32 bits count.
std::optional<std::uint32_t> canvasColour(const Json* value)
{
    if (!value)
        return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned numbers, and those above
    // the signed range would not survive the signed read.
    if (value->is_number_unsigned())
        return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    // The cast wraps modulo 2^32, so -1 becomes 0xFFFFFFFF.
    if (value->is_number_integer())
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    // The value is present here, so canvasNumber either returns a number or throws, and the result
    // can be dereferenced.
    const double number = *canvasNumber(value);
    return static_cast<std::uint32_t>(canvasRoundedInt(std::trunc(number)));
}

std::optional<int> canvasSmallInt(const Json* value, int lo, int hi)
{
    const auto number = canvasNumber(value);
    if (!number)
        return std::nullopt;
    // Clamping before the cast keeps huge numbers within int. With the range 0 to 2, 1.9 gives 1
    // and 7 gives 2.
    return int(std::trunc(canvasClamp(*number, lo, hi)));
}

std::optional<CanvasPort> canvasPortOf(const Json* value)
{
    // A port that cannot be read counts as not set and does not spoil the item. A real such as 1.0
    // is not an integer and gives none.
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // Compared at full width before narrowing; 4294967296 cast to int first could pass for
        // port 0.
        return number <= 3 ? std::optional(CanvasPort(int(number))) : std::nullopt;
    }
    const auto number = value->get<std::int64_t>();
    return number >= 0 && number <= 3 ? std::optional(CanvasPort(int(number))) : std::nullopt;
}

bool canvasExactlyTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// Returns a view into the given text, so the text must outlive it.
std::string_view canvasTrimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

double canvasClamp(double value, double lo, double hi)
{
    // In this order NaN comes out as lo, and so does any value when lo is above hi.
    return std::max(lo, std::min(value, hi));
}

// Points outward from the item; y grows downwards, so top is -1.
QPointF canvasPortUnit(CanvasPort port)
{
    switch (port) {
    case CanvasPort::top:
        return {0, -1};
    case CanvasPort::right:
        return {1, 0};
    case CanvasPort::bottom:
        return {0, 1};
    case CanvasPort::left:
        return {-1, 0};
    }
    return {};
}

bool canvasKindKnown(std::string_view kind)
{
    return std::find(kCanvasKinds.begin(), kCanvasKinds.end(), kind) != kCanvasKinds.end();
}

// Reads leniently where a default makes sense and refuses the item where a number or colour has
// the wrong type. An unknown kind is refused before any other field is read.
std::optional<CanvasItem> CanvasItem::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    CanvasItem item;
    item.kind = canvasTextForm(canvasField(json, "k"));
    if (!canvasKindKnown(item.kind))
        return std::nullopt;
    try {
        item.id = canvasTextForm(canvasField(json, "id"));
        item.text = canvasTextForm(canvasField(json, "t"));
        item.from = canvasTextForm(canvasField(json, "a"));
        item.to = canvasTextForm(canvasField(json, "b"));
        // Unlike the text fields above, a value that is not a string counts as empty here.
        item.mediaId = canvasStringOnly(canvasField(json, "m"));
        item.owner = canvasStringOnly(canvasField(json, "owner"));
        item.x = canvasNumber(canvasField(json, "x")).value_or(0);
        item.y = canvasNumber(canvasField(json, "y")).value_or(0);
        // Sides below the minimum, negative ones included, are raised to it.
        item.w = std::max(kCanvasMinSide, canvasNumber(canvasField(json, "w")).value_or(160));
        item.h = std::max(kCanvasMinSide, canvasNumber(canvasField(json, "h")).value_or(120));
        item.color = canvasColour(canvasField(json, "c")).value_or(0xFFFFE27A);
        item.stroke = canvasColour(canvasField(json, "s"));
        item.textColor = canvasColour(canvasField(json, "tc"));
        item.locked = canvasExactlyTrue(canvasField(json, "l"));
        item.freehand = canvasExactlyTrue(canvasField(json, "freehand"));
        item.italic = canvasExactlyTrue(canvasField(json, "italic"));
        item.markdown = canvasExactlyTrue(canvasField(json, "md"));
        // Three states: unset, true and false. Unlike the flags above, a value that is not a
        // boolean refuses the item.
        if (const Json* bold = canvasField(json, "bold")) {
            if (!bold->is_boolean())
                throw CanvasBadValue{};
            item.bold = bold->get<bool>();
        }
        item.fromPort = canvasPortOf(canvasField(json, "ap"));
        item.toPort = canvasPortOf(canvasField(json, "bp"));
        if (const Json* points = canvasField(json, "p"); points && points->is_array()) {
            const std::size_t size = points->size();
            // Coordinates lie flat as x, y, x, y. An odd last number is ignored, and at most
            // kCanvasMaxPoints pairs are looked at, skipped ones included.
            for (std::size_t i = 0; i + 1 < size && i + 2 <= 2 * kCanvasMaxPoints; i += 2) {
                const Json& px = (*points)[i];
                const Json& py = (*points)[i + 1];
                // The pair is skipped as a whole, so the following numbers stay matched as x and
                // y.
                if (!px.is_number() || !py.is_number())
                    continue;
                const double fx = px.get<double>();
                const double fy = py.get<double>();
                if (std::isfinite(fx) && std::isfinite(fy))
                    item.points.emplace_back(fx, fy);
            }
        }
        item.startHead = canvasSmallInt(canvasField(json, "sh"), 0, 2).value_or(0);
        // The end defaults to 1 and the start to 0; toJson leaves out just these values.
        item.endHead = canvasSmallInt(canvasField(json, "eh"), 0, 2).value_or(1);
        item.lineStyle = canvasSmallInt(canvasField(json, "ls"), 0, 3).value_or(0);
        if (const auto radius = canvasNumber(canvasField(json, "r")))
            item.radius = canvasClamp(*radius, 0, 80);
        if (const auto size = canvasNumber(canvasField(json, "fs")))
            item.fontSize = canvasClamp(*size, 8, 96);
        // The base is a fraction of the box width, from a quarter to all of it.
        item.base = canvasClamp(canvasNumber(canvasField(json, "base")).value_or(1), 0.25, 1);
        item.align = canvasSmallInt(canvasField(json, "align"), 0, 2);
    } catch (const CanvasBadValue&) {
        return std::nullopt;
    }
    return item;
}

Json CanvasItem::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["k"] = kind;
    const bool arrow = isArrow();
    // A connector's place follows from its ends, so its box is not written; read back, it has the
    // default position and size.
    if (!arrow) {
        json["x"] = canvasRoundedInt(x);
        json["y"] = canvasRoundedInt(y);
        json["w"] = canvasRoundedInt(w);
        json["h"] = canvasRoundedInt(h);
    }
    json["c"] = color;
    if (!text.empty())
        json["t"] = text;
    if (locked)
        json["l"] = true;
    if (!mediaId.empty())
        json["m"] = mediaId;
    if (!owner.empty())
        json["owner"] = owner;
    if (stroke)
        json["s"] = *stroke;
    // Written unrounded, unlike the box and the points.
    if (radius)
        json["r"] = *radius;
    if (base != 1)
        json["base"] = base;
    if (fontSize)
        json["fs"] = *fontSize;
    if (textColor)
        json["tc"] = *textColor;
    if (bold)
        json["bold"] = *bold;
    if (italic)
        json["italic"] = true;
    if (align)
        json["align"] = *align;
    if (markdown)
        json["md"] = true;
    if (arrow) {
        // Both ends are written even when empty.
        json["a"] = from;
        json["b"] = to;
        if (fromPort)
            json["ap"] = int(*fromPort);
        if (toPort)
            json["bp"] = int(*toPort);
        if (freehand)
            json["freehand"] = true;
        if (!points.empty()) {
            Json flat = Json::array();
            for (const QPointF& point : points) {
                flat.push_back(canvasRoundedInt(point.x()));
                flat.push_back(canvasRoundedInt(point.y()));
            }
            json["p"] = std::move(flat);
        }
        if (startHead != 0)
            json["sh"] = startHead;
        // Compared with 1, not 0: an end of 0 has to be written, or reading would turn it back
        // into 1.
        if (endHead != 1)
            json["eh"] = endHead;
        if (lineStyle != 0)
            json["ls"] = lineStyle;
    }
    return json;
}

// Stricter than an item: all four numbers must be present, and a frame that is too small or leaves
// the board is refused, not adjusted. Only the title is optional.
std::optional<CanvasSlide> CanvasSlide::fromJson(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_number())
            return std::nullopt;
        return found->get<double>();
    };
    const auto x = number("x"), y = number("y"), w = number("w"), h = number("h");
    if (!x || !y || !w || !h)
        return std::nullopt;
    const QRectF frame(QPointF(*x, *y), QPointF(*x + *w, *y + *h));
    // Checks the computed corners, so a sum that overflows to infinity is caught as well.
    if (!std::isfinite(frame.left()) || !std::isfinite(frame.top()) || !std::isfinite(frame.right())
        || !std::isfinite(frame.bottom()))
        return std::nullopt;
    if (*w < kCanvasMinSide || *h < kCanvasMinSide || *x < 0 || *y < 0 || frame.right() > kCanvasBoardSize
        || frame.bottom() > kCanvasBoardSize)
        return std::nullopt;
    CanvasSlide slide;
    slide.rect = frame;
    const auto title = json.find("title");
    if (title != json.end() && title->is_string())
        slide.title = title->get<std::string>();
    return slide;
}

Json CanvasSlide::toJson() const
{
    Json json = Json::object();
    json["title"] = title;
    const auto left = canvasRoundedInt(rect.left()), top = canvasRoundedInt(rect.top());
    json["x"] = left;
    json["y"] = top;
    // The size is the difference of the rounded edges, so the right edge lands where rounding puts
    // it. Edges at 10.4 and 110.6 give x 10 and width 101, ending at 111; rounding the width of
    // 100.2 would end at 110.
    json["w"] = canvasRoundedInt(rect.right()) - left;
    json["h"] = canvasRoundedInt(rect.bottom()) - top;
    return json;
}

std::optional<Json> canvasParseLimited(std::string_view text)
{
    Json root;
    try {
        // Nesting is refused by the parser's own callbacks, as it goes.
        CanvasDepthLimitedParser reader(root);
        // The result counts only if the whole text was parsed; a partly built document is never
        // returned.
        if (!Json::sax_parse(text.begin(), text.end(), &reader) || reader.failed())
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return root;
}

// Always returns a model. An empty or blank body is an empty board and complete; text that does
// not parse, or is not an object, gives an empty board marked incomplete.
CanvasModel CanvasModel::decode(std::string_view body)
{
    CanvasModel model;
    const std::string_view text = canvasTrimmed(body);
    if (text.empty())
        return model;
    std::optional<Json> parsed = canvasParseLimited(text);
    if (!parsed) {
        model.complete = false;
        return model;
    }
    Json root = std::move(*parsed);
    if (!root.is_object()) {
        model.complete = false;
        return model;
    }
    if (const auto foreign = root.find("foreignBy"); foreign != root.end() && foreign->is_string())
        model.foreignBy = foreign->get<std::string>();
    if (const auto items = root.find("items"); items != root.end()) {
        if (!items->is_array()) {
            model.complete = false;
            // With no readable list nothing is known about the items, so the whole board is marked
            // and the slides are not read either.
            model.foreignBy = "all";
            return model;
        }
        model.items.reserve(items->size());
        for (const Json& element : *items) {
            if (auto item = CanvasItem::fromJson(element))
                model.items.push_back(std::move(*item));
            else
                model.complete = false;
        }
    }
    if (const auto slides = root.find("slides"); slides != root.end() && slides->is_array()) {
        // Only the first 100 entries are looked at. A slide that cannot be read is skipped without
        // clearing the complete flag.
        const std::size_t count = std::min<std::size_t>(slides->size(), 100);
        for (std::size_t i = 0; i < count; ++i)
            if (auto slide = CanvasSlide::fromJson((*slides)[i]))
                model.slides.push_back(std::move(*slide));
    }
    // Connectors whose end is gone are not drawn and not kept; a connector
    // may end on another one, so dropping one can leave more dangling: drop
    // until none is, so that what is read writes back the same body.
    for (std::size_t before = 0; before != model.items.size();) {
        // If connector A ends on a missing shape and B ends on A, the first pass drops A, the
        // second drops B and the third changes nothing, which ends the loop.
        before = model.items.size();
        // Holds copies of the ids, because the erase below moves items around while the set is
        // still being asked.
        std::unordered_set<std::string> ids;
        ids.reserve(model.items.size());
        for (const CanvasItem& item : model.items)
            ids.insert(item.id);
        std::erase_if(model.items, [&](const CanvasItem& item) {
            return item.isArrow() && (!ids.contains(item.from) || !ids.contains(item.to));
        });
    }
    return model;
}

std::string CanvasModel::encode() const
{
    Json root = Json::object();
    root["v"] = 1;
    Json list = Json::array();
    for (const CanvasItem& item : items)
        list.push_back(item.toJson());
    root["items"] = std::move(list);
    root["foreignBy"] = foreignBy;
    // A board without slides has no such key, and decode reads its absence as none.
    if (!slides.empty()) {
        Json frames = Json::array();
        for (const CanvasSlide& slide : slides)
            frames.push_back(slide.toJson());
        root["slides"] = std::move(frames);
    }
    // Compact output. Invalid UTF-8 in a text is replaced by the replacement character; the
    // default handler would throw.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Returns the first match if ids repeat, and null if there is none.
CanvasItem* CanvasModel::byId(std::string_view id)
{
    for (CanvasItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

const CanvasItem* CanvasModel::byId(std::string_view id) const
{
    // Shares the search above; the cast is harmless because that search changes nothing.
    return const_cast<CanvasModel*>(this)->byId(id);
}

// Takes the connectors that end on the item with it. The id must not be empty, since shapes
// usually have empty ends and would all match.
void CanvasModel::remove(std::string_view id)
{
    std::erase_if(items, [&](const CanvasItem& item) { return item.id == id || item.from == id || item.to == id; });
}

// Keeps the order of the item list, as does shapes() below.
std::vector<const CanvasItem*> CanvasModel::arrows() const
{
    std::vector<const CanvasItem*> list;
    for (const CanvasItem& item : items)
        if (item.isArrow())
            list.push_back(&item);
    return list;
}

std::vector<const CanvasItem*> CanvasModel::shapes() const
{
    std::vector<const CanvasItem*> list;
    for (const CanvasItem& item : items)
        if (!item.isArrow())
            list.push_back(&item);
    return list;
}

}  // namespace kestu
