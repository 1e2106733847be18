/*
 * Turns the text of a deck body into slides plus settings, and back. decode parses the root, keeps
 * the other top-level keys in `extra`, and fills each slide either from its own node list or, when
 * the body also carries a board, from the board items its frame covers. encode writes the slide
 * form, so a board body turns into a slide body once it is written back. The settings getters look
 * into `extra` on each call and fall back to a default on a wrong type. encode does not look at
 * `complete`, so that check is the caller's.
 */
#include "app/canvas/presentation_data.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace kestu {

using Json = nlohmann::ordered_json;

namespace {

// The pointer leads into `object`, so it is good only while that object lives and is not changed.
// A value that is no object gives null, which lets callers chain lookups without testing the type
// first.
const Json* presentationField(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An ARGB value written as a JSON integer within 32 bits; reals, text and
// integers out of range read as absent.
std::optional<std::uint32_t> presentationArgb(const Json* value)
{
    if (!value)
        return std::nullopt;
    // The library also answers true to is_number_integer for unsigned values, so the unsigned case
    // has to come first. 4279704098 (0xFF171A22) passes, while 4294967296 is one past the range
    // and reads as absent.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= 0xFFFFFFFFull)
            return std::uint32_t(number);
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number >= 0 && number <= 0xFFFFFFFFll)
            return std::uint32_t(number);
    }
    return std::nullopt;
}

// A 1 or the text "true" counts as false here.
bool presentationExactlyTrue(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// Reads the nodes of one slide object. A node of a kind this client does not
// draw is dropped as the format says; a node with a wrongly typed value is
// skipped alone and leaves the deck not read whole.
void presentationReadNodes(const Json& list, std::vector<CanvasItem>& nodes, bool& complete)
{
    nodes.reserve(list.size());
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        // The kind is looked at only after fromJson has refused the element. A missing or non-text
        // "k" is not an unknown kind, so it clears `complete` like any other wrongly typed value.
        if (auto item = CanvasItem::fromJson(element)) {
            nodes.push_back(std::move(*item));
            continue;
        }
        const Json* kind = presentationField(element, "k");
        const bool unknownKind = kind && kind->is_string() && !canvasKindKnown(kind->get_ref<const std::string&>());
        if (!unknownKind)
            complete = false;
    }
}

}  // namespace

Json PresentationSlide::toJson() const
{
    Json json = Json::object();
    if (!title.empty())
        json["title"] = title;
    // The default colour is left out, and decode puts it back through value_or, so the slide
    // survives the round trip.
    if (background != kSlideBackground)
        json["background"] = background;
    Json list = Json::array();
    for (const CanvasItem& node : nodes)
        list.push_back(node.toJson());
    json["nodes"] = std::move(list);
    return json;
}

PresentationData PresentationData::decode(std::string_view body)
{
    PresentationData deck;
    std::string_view text = body;
    // A body of nothing but white space is a new, complete deck, not a parse failure. The set
    // includes form feed and vertical tab, which JSON itself does not accept as white space.
    while (!text.empty() && std::string_view(" \t\r\n\f\v").find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
    if (text.empty())
        return deck;  // a new deck
    std::optional<Json> parsed = canvasParseLimited(text);
    if (!parsed || !parsed->is_object()) {
        deck.complete = false;
        return deck;
    }
    const Json& root = *parsed;
    // "items" is left out of the settings because the board's content moves into the slides'
    // nodes. Kept here, encode would write it again next to those nodes.
    for (const auto& [key, value] : root.items())
        if (key != "v" && key != "items" && key != "slides")
            deck.extra[key] = value;

    std::optional<CanvasModel> board;
    if (const Json* items = presentationField(root, "items"); items && items->is_array()) {
        // The board is decoded from the whole text, since the model does its own parsing. Whatever
        // it could not read makes the deck incomplete too.
        board = CanvasModel::decode(text);
        if (!board->complete)
            deck.complete = false;
    }

    const Json* slides = presentationField(root, "slides");
    if (!slides)
        return deck;
    if (!slides->is_array()) {
        deck.complete = false;
        return deck;
    }
    for (const Json& element : *slides) {
        if (!element.is_object())
            continue;
        // The test comes before the append, so a deck of exactly 100 slides stays complete and the
        // 101st object ends the loop. Elements that are no objects were skipped above and do not
        // count.
        if (deck.slides.size() == kMaxSlides) {
            deck.complete = false;  // slides past the hundredth are not kept
            break;
        }
        PresentationSlide slide;
        if (const Json* title = presentationField(element, "title"); title && title->is_string())
            slide.title = title->get<std::string>();
        slide.background = presentationArgb(presentationField(element, "background")).value_or(kSlideBackground);
        std::optional<CanvasSlide> frame;
        // An element is tried as a frame only next to a board. If it is not one, its own "nodes"
        // are still read below.
        if (board)
            frame = CanvasSlide::fromJson(element);
        if (frame) {
            slide.nodes = _legacyNodes(*board, *frame);
        } else if (const Json* nodes = presentationField(element, "nodes"); nodes && nodes->is_array()) {
            presentationReadNodes(*nodes, slide.nodes, deck.complete);
        }
        deck.slides.push_back(std::move(slide));
    }
    return deck;
}

std::string PresentationData::encode() const
{
    Json root = Json::object();
    root["v"] = 1;
    // `extra` is public and may have been given these two keys by other code. Skipping them keeps
    // the version and the slide list written here from being overwritten.
    for (const auto& [key, value] : extra.items())
        if (key != "v" && key != "slides")
            root[key] = value;
    Json list = Json::array();
    for (const PresentationSlide& slide : slides)
        list.push_back(slide.toJson());
    root["slides"] = std::move(list);
    // Text that is not valid UTF-8 gets replacement characters; with the library's default handler
    // dump would throw instead.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<CanvasItem> PresentationData::_legacyNodes(const CanvasModel& model, const CanvasSlide& frame)
{
    const double left = frame.rect.left();
    const double top = frame.rect.top();
    const double right = frame.rect.right();
    const double bottom = frame.rect.bottom();
    // One factor serves both axes, so shapes keep their proportions. A frame 1920 wide gives 0.5,
    // and an item 400 to the right of its left edge lands at x = 200.
    const double scale = kSlideWidth / (right - left);
    std::unordered_set<std::string> members;
    // Partial overlap is enough, but touching an edge is not: with the frame's left at 0, an item
    // at x = -50 with w = 50 ends at 0 and stays out.
    for (const CanvasItem* item : model.shapes())
        if (item->x + item->w > left && item->x < right && item->y + item->h > top && item->y < bottom)
            members.insert(item->id);
    std::vector<CanvasItem> nodes;
    // Walking the model's list, not the id set, keeps the items in their board order.
    for (const CanvasItem& item : model.items) {
        Json json = item.toJson();
        if (item.isArrow()) {
            // A connector needs both ends on the slide. It has no box to scale, as its shape is
            // computed from the boxes of its end items.
            if (!members.contains(item.from) || !members.contains(item.to))
                continue;
        } else {
            if (!members.contains(item.id))
                continue;
            json["x"] = (item.x - left) * scale;
            json["y"] = (item.y - top) * scale;
            json["w"] = item.w * scale;
            json["h"] = item.h * scale;
            // The size is written even when the item had none, because the default has to shrink
            // or grow too: plain text at scale 0.5 gets 11, not 22.
            json["fs"] = item.fontSize.value_or(item.kind == "text" ? 22.0 : 15.0) * scale;
        }
        if (auto node = CanvasItem::fromJson(json))
            nodes.push_back(std::move(*node));
    }
    return nodes;
}

std::set<std::uint64_t> PresentationData::_ids(const Json& value)
{
    std::set<std::uint64_t> ids;
    if (!value.is_array())
        return ids;
    // The set sorts and drops repeats: [5, -1, "7", 5, 2] gives 2 and 5.
    for (const Json& element : value) {
        if (element.is_number_unsigned())
            ids.insert(element.get<std::uint64_t>());
        else if (element.is_number_integer() && element.get<std::int64_t>() >= 0)
            ids.insert(std::uint64_t(element.get<std::int64_t>()));
    }
    return ids;
}

std::string PresentationData::presentBy() const
{
    const Json* value = presentationField(extra, "presentBy");
    return value && value->is_string() ? value->get<std::string>() : std::string("creator");
}

std::set<std::uint64_t> PresentationData::presenters() const
{
    const Json* value = presentationField(extra, "presenters");
    return value ? _ids(*value) : std::set<std::uint64_t>();
}

Json PresentationData::_invite() const
{
    const Json* value = presentationField(extra, "invite");
    return value && value->is_object() ? *value : Json::object();
}

std::set<std::uint64_t> PresentationData::inviteRoles() const
{
    // The copy must be a named local, because `roles` points into it. Looking into the returned
    // temporary would leave that pointer dangling.
    const Json invite = _invite();
    const Json* roles = presentationField(invite, "roles");
    return roles ? _ids(*roles) : std::set<std::uint64_t>();
}

std::set<std::uint64_t> PresentationData::inviteUsers() const
{
    const Json invite = _invite();
    const Json* users = presentationField(invite, "users");
    return users ? _ids(*users) : std::set<std::uint64_t>();
}

bool PresentationData::inviteAll() const
{
    const Json invite = _invite();
    return presentationExactlyTrue(presentationField(invite, "all"));
}

std::int64_t PresentationData::starts() const
{
    const Json* value = presentationField(extra, "starts");
    if (!value || !value->is_number_integer())
        return 0;
    // An unsigned value above the signed range is held at its maximum, as the cast would otherwise
    // turn it negative. Negative times are returned as they are.
    if (value->is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    return value->get<std::int64_t>();
}

bool PresentationData::calendar() const { return presentationExactlyTrue(presentationField(extra, "calendar")); }

std::string PresentationData::transition() const
{
    const Json* value = presentationField(extra, "transition");
    if (value && value->is_string()) {
        const auto& word = value->get_ref<const std::string&>();
        if (word == "fade" || word == "slide")
            return word;
    }
    return "none";
}

int PresentationData::autoSeconds() const
{
    const Json* value = presentationField(extra, "auto");
    if (!value || !value->is_number_integer())
        return 0;
    // The limit is applied at 64 bits before narrowing to int, so a huge number gives 120 and not
    // its low bits. 300 also gives 120, -5 gives 0, and 7.5 is no integer and gives 0.
    if (value->is_number_unsigned())
        return int(std::min<std::uint64_t>(value->get<std::uint64_t>(), 120));
    return int(std::clamp<std::int64_t>(value->get<std::int64_t>(), 0, 120));
}

}  // namespace kestu
