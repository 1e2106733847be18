// Emote text. Everywhere outside a text field an emote travels inside text as
// its token "<:" name ":" id ">" (the wire form). Inside a field each emote is
// one private-use character U+E800..U+EFFF (the display form); the slot
// tables that bind those characters to tokens are shared by every field and
// kept for the whole run, so a token keeps its character in every field.
//
// EmoteTextController holds a field's text in display form together with its
// selection; the field widget (app/emotes/emote_field.h) draws it.
#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include "app/core/value_notifier.h"

namespace kestu {

// One emote search hit; the token rules read `id` and `name`.
struct Emote {
    QString id;
    QString name;
    QString url;  // absolute address of its picture
    bool operator==(const Emote&) const = default;
};

// The emote token "<:name:id>" as a pattern, compiled once. The engine
// counts code points, so a match may hold a name of more than 32 code units:
// read tokens with `emoteTokensIn` and `emoteTokenAt`, which keep the limit.
const QRegularExpression& emoteTokenPattern();

inline constexpr int kEmoteNameMax = 32;  // UTF-16 code units

struct EmoteToken {
    qsizetype start = 0;
    qsizetype length = 0;
    QString name;
    QString id;
};

// Every token of a wire text, in order.
QList<EmoteToken> emoteTokensIn(const QString& text);
// The token that begins exactly at `from`, if any.
std::optional<EmoteToken> emoteTokenAt(const QString& text, qsizetype from = 0);

// The token of an emote: blanks, ":", "<" and ">" of the name become "_", an
// empty name becomes "emote", a long one is cut to 32 code units.
QString emoteTokenOf(const Emote& emote);

// Wire text with every token shown as ":" + name + ":" (previews, banners).
QString plainEmoteText(const QString& text);

// One run of shown text: plain text, or an emote picture of `size` drawn in
// the middle of the line.
struct EmoteSpan {
    enum class Kind { text, emote };
    Kind kind = Kind::text;
    QString text;  // the run (text), or the whole token (emote)
    QString id;
    QString name;
    double size = 0;
    bool operator==(const EmoteSpan&) const = default;
};

// Shown text split into runs and emote pictures of 1.35 × `fontSize`; none
// when the text holds no token (the caller draws it the ordinary way).
std::optional<QList<EmoteSpan>> emoteSpans(const QString& text, double fontSize);

// The picture size of emotes beside text of `fontSize`.
constexpr double emoteSizeFor(double fontSize) { return fontSize * 1.35; }

// --- slots ---

inline constexpr char16_t kFirstSlot = 0xE800;
inline constexpr int kSlotCount = 2048;
constexpr bool isSlotChar(QChar c) { return c.unicode() >= kFirstSlot && c.unicode() < kFirstSlot + kSlotCount; }

// The slot character of a whole token, handed out in first-seen order; none
// once all 2,048 are taken.
std::optional<QChar> slotFor(const QString& token);
// The token a slot character stands for, or none for an unknown one.
std::optional<QString> tokenOfSlot(QChar slot);
// Slots handed out so far in this run.
int slotsInUse();
// Tests only: the tables start over, as in a new run.
void resetEmoteSlots();

class EmoteTextController : public ChangeNotifier {
    Q_OBJECT
public:
    using ChangeNotifier::ChangeNotifier;

    // Wire text to display text: each token becomes its slot character; a
    // token for which no slot is left stays as text.
    static QString fromWire(const QString& text);
    // Display text to wire text: each known slot character becomes its
    // token; all other text is left as it is.
    static QString toWire(const QString& text);

    // The display text.
    const QString& text() const { return _text; }
    // Replaces the whole display text; the cursor goes to its end.
    void setText(QString text);
    // The text in wire form; setting it puts the cursor at the end.
    QString wireText() const { return toWire(_text); }
    void setWireText(const QString& wire) { setText(fromWire(wire)); }
    QString toWire() const { return wireText(); }
    void setWire(const QString& wire) { setWireText(wire); }
    void clear() { setText({}); }

    // The selection as code-unit offsets; both -1 when there is none.
    int selectionBase() const { return _base; }
    int selectionExtent() const { return _extent; }
    bool hasValidSelection() const { return _base >= 0 && _extent >= 0; }
    // Clamped to the text; -1 for both clears the selection.
    void setSelection(int base, int extent);
    // Text and selection in one change (what a field reports after an edit).
    void setValue(QString text, int base, int extent);

    // Inserts wire text at the selection, replacing it, with the caret after
    // it; without a selection yet the text is appended and the caret goes to
    // the end.
    void insertWire(const QString& wire);
    void insertEmote(const Emote& emote) { insertWire(emoteTokenOf(emote)); }

private:
    QString _text;
    int _base = -1;
    int _extent = -1;
};

}  // namespace kestu
