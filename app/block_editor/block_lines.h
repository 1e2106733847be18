// The line model of the block editor. The editor keeps a whole body as one
// plain text, one line per block: a line's kind is one private-use marker
// character at its start (none for a paragraph), inline marks stay written
// out. These are the pure rules that turn markup into that text and back and
// keep it well-formed while the user types; block_editor.h draws it.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>

#include "app/spaces/doc_blocks.h"

namespace kestu {

namespace marker {
inline constexpr char16_t h1 = 0xE001;
inline constexpr char16_t h2 = 0xE002;
inline constexpr char16_t h3 = 0xE003;
inline constexpr char16_t bullet = 0xE004;
inline constexpr char16_t numbered = 0xE005;
inline constexpr char16_t checkOpen = 0xE006;
inline constexpr char16_t checkDone = 0xE007;
inline constexpr char16_t quote = 0xE008;
inline constexpr char16_t divider = 0xE009;
inline constexpr char16_t media = 0xE00A;
inline constexpr char16_t callout = 0xE00B;
}  // namespace marker

constexpr bool isMarkerChar(QChar c) { return c.unicode() >= marker::h1 && c.unicode() <= marker::callout; }
// Whether the first unit of `s` is a marker.
inline bool isMarker(QStringView s) { return !s.isEmpty() && isMarkerChar(s.front()); }
// The kind a marker stands for; anything else (the empty string too) is a paragraph.
DocKind kindOfMarker(QStringView marker);
// The marker of a kind; empty for a paragraph. `done` picks the ticked check.
QString markerOf(DocKind kind, bool done = false);

// The attachment a media line shows: the k-th media marker of the text owns
// the k-th reference.
struct MediaRef {
    std::uint64_t id = 0;
    QString name;
    bool operator==(const MediaRef&) const = default;
};

struct EditorLine {
    int offset = 0;  // of the line's first character in the editor text
    QString marker;  // the line's first character when it is a marker
    QString text;    // the rest of the line
    int end() const { return offset + int(marker.size() + text.size()); }
};
QList<EditorLine> editorLines(const QString& text);

struct EditorText {
    QString text;
    QList<MediaRef> mediaRefs;
};
// The editor text of a body. Marker characters inside a block's own text are
// left out: they would turn into line kinds on the next edit.
EditorText editorTextOf(const QString& markup, bool preserveBlankLines);
// The body of an editor text as blocks; a media line without a reference
// reads as attachment 0 with no name.
QList<DocBlock> blocksOfEditorText(const QString& text, const QList<MediaRef>& mediaRefs);

// The trimmed text of the first block with words (dividers and media lines
// skipped), cut to 64 code units without splitting a surrogate pair.
QString firstWords(const QList<DocBlock>& blocks);
// Whether some block has words or is a media line.
bool hasWords(const QList<DocBlock>& blocks);

// A text with a collapsed caret.
struct EditorEdit {
    QString text;
    int caret = 0;
};

// One change the user made to the field: `last` is the text accepted before,
// `next` the field's text now and `extent` its selection extent (-1 with no
// selection). Keeps the references in step with the media lines. The result
// is the well-formed text and its caret; `replace` tells whether the field
// must take it (false: the field already holds exactly that).
struct ChangeOutcome {
    EditorEdit edit;
    bool replace = false;
};
std::optional<ChangeOutcome> applyEditRules(const QString& last, const QString& next, int extent,
                                            QList<MediaRef>& mediaRefs);

// The index of the line holding the selection extent; -1 without a selection.
int caretLineOf(const QString& text, int extent);

// A divider or media line after the caret line (at the end without a
// selection); the caret goes to the start of the line after it.
EditorEdit insertMarkerLine(const QString& text, QChar markerChar, int extent);

// The line-kind buttons. Without a selection a new line of the kind is
// appended; with one every touched line toggles to the kind (or back to a
// paragraph), dividers and media lines left alone.
struct TurnOutcome {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool appended = false;  // a new line was added (caret at the end)
};
TurnOutcome turnLines(const QString& text, DocKind kind, int start, int end, bool hasSelection);

// Ticks or clears the check box of the line starting at `offset`.
QString toggleCheckAt(const QString& text, int offset);

// Removes the media line starting at `offset` and its reference.
EditorEdit removeMediaLine(const QString& text, int offset, QList<MediaRef>& mediaRefs);

// Where an attachment goes: its reference is inserted at its place in line
// order and the media line follows the caret line.
EditorEdit attachMedia(const QString& text, int extent, const MediaRef& ref, QList<MediaRef>& mediaRefs);

// The caret must not rest in front of a line's marker: moving left from just
// after it goes to the end of the line before; anything else lands after it.
// `previous` is the collapsed caret seen last (-1 for none).
int caretPastMarker(const QString& text, int caret, int previous);

}  // namespace kestu
