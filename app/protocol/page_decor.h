// The decoration of a profile page: the chosen effect of each of its five
// slots (cover, ornament, name, buttons, background), carried as one compact
// JSON text in `Profile.decor` and `SetPageDecorRequest.decor`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/protocol/user.h"

namespace kestu {

// The particles framing a page's identity block.
enum class OrnamentKind { none, branches, smoke, sparks, snow, hearts };
OrnamentKind ornamentKindOf(std::string_view word);

// What a page's buttons wear.
enum class ButtonEffectKind { none, glow, shine, rim };
ButtonEffectKind buttonEffectKindOf(std::string_view word);

// The layer behind a whole page.
enum class BackgroundKind { none, stars, waves, bokeh, grid, dusk, paper };
BackgroundKind backgroundKindOf(std::string_view word);

class PageDecor {
public:
    // The stored text is never trusted: more than this is read as no decoration.
    static constexpr std::size_t maxTextBytes = 4096;

    // Reads a stored text; anything unreadable gives the empty decoration, and
    // each slot keeps only a word of its own list.
    static PageDecor parse(std::string_view text);

    // The text to store or send: the set slots in a fixed order, compact; the
    // empty text for the empty decoration. Words are written as they are.
    std::string encode() const;
    bool isEmpty() const;

    struct Changes {
        std::optional<std::string> cover;
        std::optional<std::string> ornament;
        std::optional<std::string> name;
        std::optional<std::string> buttons;
        std::optional<std::string> background;
    };
    // A slot left out keeps its value; an empty word switches it off.
    PageDecor copyWith(const Changes& changes) const;

    const std::string& cover() const { return _cover; }
    const std::string& ornament() const { return _ornament; }
    const std::string& name() const { return _name; }
    const std::string& buttons() const { return _buttons; }
    const std::string& background() const { return _background; }

    ProfileCover coverKind() const { return profileCoverOf(_cover); }
    OrnamentKind ornamentKind() const { return ornamentKindOf(_ornament); }
    NameStyle nameKind() const { return nameStyleOf(_name); }
    ButtonEffectKind buttonsKind() const { return buttonEffectKindOf(_buttons); }
    BackgroundKind backgroundKind() const { return backgroundKindOf(_background); }

    bool operator==(const PageDecor&) const = default;

private:
    std::string _cover;
    std::string _ornament;
    std::string _name;
    std::string _buttons;
    std::string _background;
};

}  // namespace kestu
