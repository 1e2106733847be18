// The composer's text rules that need no view: the mention at the caret and
// the members it offers, wrapping a selection in a format marker, the
// keyboard height the emoji dock takes, and the names files get when they
// are staged from a drop or a theme.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include "kestu_auth.pb.h"

namespace kestu {

class EmoteTextController;

// The "@name" being typed right before the caret.
struct MentionAt {
    QString query;  // the name characters between the "@" and the caret
    int at = 0;     // where the "@" stands
    bool operator==(const MentionAt&) const = default;
};

// The mention at the caret of `text` (caret = `base`, a collapsed selection
// with `base` == `extent`), or none.
std::optional<MentionAt> mentionAt(const QString& text, int base, int extent);
std::optional<MentionAt> mentionAt(const EmoteTextController& input);

// The members to offer for `query`, best first: usernames that start with it,
// then members with a word of their name that starts with it. Members with no
// username and me are left out.
std::vector<User> mentionCandidates(const std::vector<User>& members, const QString& query, std::uint64_t myId);

// Puts "@username " in place of the mention at the caret (the whole name
// when it runs on past the caret). False when there is no mention.
bool pickMention(EmoteTextController& input, const User& member);

// The five text styles of the format menu, in menu order.
struct TextFormatStyle {
    const char* key;  // the catalogue key of its label
    QString marker;
};
const std::vector<TextFormatStyle>& textFormatStyles();

// Wraps the selection of `input` in `marker`; the same characters stay
// selected inside the markers. Nothing happens without a valid selection.
void formatSelection(EmoteTextController& input, const QString& marker);

// The height the soft keyboard took when it was last open: the highest
// bottom inset of its last opening once it rose above 150. The desktop has no
// soft keyboard, so here the insets come only from whoever feeds them.
class KeyboardHeight {
public:
    static constexpr double kDefault = 300;
    static constexpr double kThreshold = 150;

    // Starts following the window's insets (once; later calls do nothing).
    void watch() { _watching = true; }
    bool watching() const { return _watching; }
    // One change of the window's bottom inset, in logical pixels.
    void insetChanged(double inset);
    // The last recorded height, or 300 before any.
    double value() const { return _last.value_or(kDefault); }
    std::optional<double> recorded() const { return _last; }
    void reset() { *this = KeyboardHeight{}; }

private:
    std::optional<double> _last;
    double _peak = 0;
    bool _watching = false;
};
KeyboardHeight& keyboardHeight();

// The name a dropped item is staged under: the file's own name, never the
// folders it came from.
QString droppedFileName(const QString& path);
// Whether a dropped path can be staged: an existing regular file that can be
// read (folders, fifos, devices and dangling links cannot).
bool droppableFile(const QString& path);
// The file name a theme is sent under: its name made safe for a file name
// (path separators, "..", and control characters replaced, at most 80
// characters) followed by ".qtheme".
QString themeFileName(const QString& themeName);

}  // namespace kestu
