/*
 * Reads, edits and writes the decoration of a page as a small JSON object. Parsing refuses
 * oversized, blank, malformed or deeply nested text as a whole, then filters each slot on its own,
 * so one unknown word does not cost the others. The object keeps the words themselves, and the
 * word-to-kind functions serve both that filter and the typed getters.
 */
#include "app/protocol/page_decor.h"

#include <array>

#include <nlohmann/json.hpp>

#include "app/protocol/word_table.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

using DecorJson = nlohmann::ordered_json;

// A decoration is one flat object; a text nesting deeper is not one.
constexpr int kDecorDepthCap = 8;

// Empty text counts as blank, since the loop finds nothing to object to.
bool isBlank(std::string_view text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
    return true;
}

// The member's word when it is a text its slot knows, else nothing.
template <class Kind>
std::string decorSlot(const DecorJson& json, const char* key, Kind (*kindOf)(std::string_view), Kind off)
{
    // A missing member and one that is not a string both leave the slot empty.
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return {};
    std::string word = it->get<std::string>();
    // A word that maps to the off value is stored as empty, so isEmpty and encode treat an unknown
    // word and a switched-off slot alike.
    return kindOf(word) == off ? std::string() : word;
}

}  // namespace

OrnamentKind ornamentKindOf(std::string_view word)
{
    static constexpr std::array<WordEntry<OrnamentKind>, 5> table{{
        {"branches", OrnamentKind::branches},
        {"smoke", OrnamentKind::smoke},
        {"sparks", OrnamentKind::sparks},
        {"snow", OrnamentKind::snow},
        {"hearts", OrnamentKind::hearts},
    }};
    // The fallback must stay the same value that parse passes as off, or unknown words would be
    // kept.
    return wordToValue(word, table, OrnamentKind::none);
}

ButtonEffectKind buttonEffectKindOf(std::string_view word)
{
    static constexpr std::array<WordEntry<ButtonEffectKind>, 3> table{{
        {"glow", ButtonEffectKind::glow},
        {"shine", ButtonEffectKind::shine},
        {"rim", ButtonEffectKind::rim},
    }};
    return wordToValue(word, table, ButtonEffectKind::none);
}

BackgroundKind backgroundKindOf(std::string_view word)
{
    static constexpr std::array<WordEntry<BackgroundKind>, 6> table{{
        {"stars", BackgroundKind::stars},
        {"waves", BackgroundKind::waves},
        {"bokeh", BackgroundKind::bokeh},
        {"grid", BackgroundKind::grid},
        {"dusk", BackgroundKind::dusk},
        {"paper", BackgroundKind::paper},
    }};
    return wordToValue(word, table, BackgroundKind::none);
}

PageDecor PageDecor::parse(std::string_view text)
{
    // The size is tested first, so an oversized text is never scanned. Exactly 4096 bytes is still
    // accepted.
    if (text.size() > maxTextBytes || isBlank(text))
        return {};
    bool tooDeep = false;
    const auto capped = [&tooDeep](int depth, DecorJson::parse_event_t event, DecorJson&) {
        const bool opens =
            event == DecorJson::parse_event_t::object_start || event == DecorJson::parse_event_t::array_start;
        // The outermost object has depth 0, so eight nested levels pass and the ninth sets the
        // flag.
        if (opens && depth >= kDecorDepthCap)
            tooDeep = true;
        // Returning false only discards values; the flag is what lets the check after parsing
        // refuse the entire text.
        return !tooDeep;
    };
    const DecorJson json = parseOrderedJson(text, capped, false);
    if (tooDeep || json.is_discarded() || !json.is_object())
        return {};
    PageDecor decor;
    decor._cover = decorSlot(json, "cover", &profileCoverOf, ProfileCover::none);
    decor._ornament = decorSlot(json, "ornament", &ornamentKindOf, OrnamentKind::none);
    decor._name = decorSlot(json, "name", &nameStyleOf, NameStyle::plain);
    decor._buttons = decorSlot(json, "buttons", &buttonEffectKindOf, ButtonEffectKind::none);
    decor._background = decorSlot(json, "background", &backgroundKindOf, BackgroundKind::none);
    return decor;
}

std::string PageDecor::encode() const
{
    if (isEmpty())
        return {};
    DecorJson json = DecorJson::object();
    // The order of this list is the order in the output, because ordered_json keeps insertion
    // order. With only ornament "snow" and background "grid" set, the text is
    // {"ornament":"snow","background":"grid"}.
    const std::pair<const char*, const std::string*> members[] = {
        {"cover", &_cover}, {"ornament", &_ornament}, {"name", &_name}, {"buttons", &_buttons},
        {"background", &_background},
    };
    for (const auto& [key, value] : members)
        if (!value->empty())
            json[key] = *value;
    // A word that is not UTF-8 must not make encoding throw.
    return dumpJson(json, -1, ' ', false, DecorJson::error_handler_t::replace);
}

bool PageDecor::isEmpty() const
{
    return _cover.empty() && _ornament.empty() && _name.empty() && _buttons.empty() && _background.empty();
}

PageDecor PageDecor::copyWith(const Changes& changes) const
{
    // Words are taken over without a check against the slot lists; only parse filters them.
    PageDecor next = *this;
    if (changes.cover)
        next._cover = *changes.cover;
    if (changes.ornament)
        next._ornament = *changes.ornament;
    if (changes.name)
        next._name = *changes.name;
    if (changes.buttons)
        next._buttons = *changes.buttons;
    if (changes.background)
        next._background = *changes.background;
    return next;
}

}  // namespace kestu
