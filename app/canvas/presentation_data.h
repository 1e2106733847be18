// The body of a work document of kind "presentation": an ordered deck of
// slides, each a title, a background and canvas items laid out in a
// 960 x 540 space, plus the deck's settings kept as read. Bodies of the
// older kind (a whole whiteboard with titled frames) are read as one slide
// per frame.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/canvas/canvas_model.h"

namespace kestu {

inline constexpr double kSlideWidth = 960;
inline constexpr double kSlideHeight = 540;
inline constexpr std::size_t kMaxSlides = 100;
inline constexpr std::uint32_t kSlideBackground = 0xFF171A22;

struct PresentationSlide {
    std::string title;
    std::uint32_t background = kSlideBackground;
    std::vector<CanvasItem> nodes;

    nlohmann::ordered_json toJson() const;
};

class PresentationData {
public:
    PresentationData() = default;

    std::vector<PresentationSlide> slides;
    // Every top-level key other than "v", "items" and "slides", in body order.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    // False when the body could not be read whole (not JSON, too deeply
    // nested, a wrong shape, a node with a wrongly typed value, more slides
    // than a deck holds): what could be read is there, and writing it back
    // would lose the rest.
    bool complete = true;

    // Never fails; see `complete`.
    static PresentationData decode(std::string_view body);
    std::string encode() const;

    // Who may present: "creator" (also for anything that is not text), "all"
    // or "roles:" with role ids joined by ",".
    std::string presentBy() const;
    std::set<std::uint64_t> presenters() const;
    // The invitation object; anything else reads as an empty one.
    nlohmann::ordered_json _invite() const;
    std::set<std::uint64_t> inviteRoles() const;
    std::set<std::uint64_t> inviteUsers() const;
    bool inviteAll() const;
    // Unix seconds; 0 when not scheduled or not an integer.
    std::int64_t starts() const;
    bool calendar() const;
    // "none", "fade" or "slide"; anything else reads as "none".
    std::string transition() const;
    // Seconds between automatic turns, 0..120; 0 is off.
    int autoSeconds() const;

    // The non-negative integers of a JSON array; anything else gives none.
    static std::set<std::uint64_t> _ids(const nlohmann::ordered_json& value);

    // The nodes that an older whiteboard frame becomes on a slide.
    static std::vector<CanvasItem> _legacyNodes(const CanvasModel& model, const CanvasSlide& frame);
};

}  // namespace kestu
