/*
 * Finds emote tokens in wire text, swaps them for slot characters and back, and keeps a field's
 * text with its selection. Scanning rests on readToken; previews, spans and fromWire copy the gaps
 * between the tokens that emoteTokensIn returns. slotFor fills the shared slot tables and toWire
 * reads them through tokenOfSlot, so a slot character turns back into a token only after slotFor
 * has handed it out. Every edit of the controller ends in setValue, the one place that clamps,
 * compares and notifies.
 */
#include "app/text/emote_text.h"

#include <algorithm>
#include <vector>

#include <QtCore/QHash>

#include "app/text/text_patterns.h"

namespace kestu {

namespace {

constexpr QLatin1StringView kOpen("<:");

// Both slot tables: token -> slot, and slot (as an offset from the first) ->
// token. Never cleared.
struct SlotTables {
    QHash<QString, QChar> slotOfToken;
    std::vector<QString> tokenOfSlot;
};

SlotTables& slotTables()
{
    // One pair of tables for the whole process, built on the first call. Later reads and writes
    // take no lock, so callers must stay on one thread.
    static SlotTables tables;
    return tables;
}

// Shared by readToken and emoteTokenOf: what ends a name when reading is exactly what is replaced
// when writing.
bool isNameBreak(QChar c)
{
    return markup::isSpace(c) || c == u':' || c == u'<' || c == u'>';
}

}  // namespace

const QRegularExpression& emoteTokenPattern()
{
    static const QRegularExpression pattern =
        markup::compilePattern(QStringLiteral("<:([^" KESTU_SPACE_SET ":<>]{1,32}):([0-9A-Za-z]{10,32})>"));
    return pattern;
}

namespace {

// ASCII only, so letters and digits of other scripts end an id.
bool isIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// The token beginning at `from` ("<:" already seen there), read by hand: the
// same rule as the pattern, with the name's limit in code units and without
// the engine's cost on every preview line.
std::optional<EmoteToken> readToken(QStringView text, qsizetype from)
{
    qsizetype i = from + 2;
    const qsizetype nameStart = i;
    // "<=" lets the loop take a 33rd unit: a name that is too long stops at length 33 and is
    // refused below, without scanning the rest of the text.
    while (i < text.size() && !isNameBreak(text[i]) && i - nameStart <= kEmoteNameMax)
        ++i;
    const qsizetype nameLength = i - nameStart;
    if (nameLength < 1 || nameLength > kEmoteNameMax || i >= text.size() || text[i] != u':')
        return std::nullopt;
    const qsizetype idStart = ++i;
    while (i < text.size() && isIdChar(text[i]) && i - idStart <= 32)
        ++i;
    const qsizetype idLength = i - idStart;
    if (idLength < 10 || idLength > 32 || i >= text.size() || text[i] != u'>')
        return std::nullopt;
    // For "<:ok:0123456789>" at 0 the name starts at 2, the id at 5, and i stops on ">" at 15,
    // giving length 16.
    return EmoteToken{from, i + 1 - from, text.sliced(nameStart, nameLength).toString(),
                      text.sliced(idStart, idLength).toString()};
}

}  // namespace

QList<EmoteToken> emoteTokensIn(const QString& text)
{
    QList<EmoteToken> found;
    qsizetype at = text.indexOf(kOpen);
    while (at >= 0) {
        if (auto token = readToken(text, at)) {
            // Resuming behind the token keeps the results in order and free of overlap.
            at = token->start + token->length;
            found.append(std::move(*token));
        } else {
            // Moves one unit only, since a token may begin inside the failed stretch:
            // "<:a<:ok:0123456789>" fails at 0 and is found at 3.
            ++at;
        }
        at = text.indexOf(kOpen, at);
    }
    return found;
}

std::optional<EmoteToken> emoteTokenAt(const QString& text, qsizetype from)
{
    // The range test must come first because sliced() needs a valid offset; `from` equal to the
    // size gives an empty view and so no token.
    if (from < 0 || from > text.size() || !QStringView(text).sliced(from).startsWith(kOpen))
        return std::nullopt;
    return readToken(text, from);
}

QString emoteTokenOf(const Emote& emote)
{
    QString name = emote.name;
    for (QChar& c : name)
        if (isNameBreak(c))
            c = u'_';
    if (name.isEmpty())
        name = QStringLiteral("emote");
    if (name.size() > kEmoteNameMax) {
        name.truncate(kEmoteNameMax);
        // Never leave half a surrogate pair behind.
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    // The id goes in unchecked: the token reads back only if it is 10 to 32 ASCII letters or
    // digits.
    return kOpen + name + u':' + emote.id + u'>';
}

QString plainEmoteText(const QString& text)
{
    const auto tokens = emoteTokensIn(text);
    if (tokens.isEmpty())
        return text;
    QString plain;
    plain.reserve(text.size());
    qsizetype at = 0;
    for (const auto& token : tokens) {
        plain += QStringView(text).sliced(at, token.start - at);
        plain += u':' + token.name + u':';
        at = token.start + token.length;
    }
    plain += QStringView(text).sliced(at);
    return plain;
}

std::optional<QList<EmoteSpan>> emoteSpans(const QString& text, double fontSize)
{
    const auto tokens = emoteTokensIn(text);
    if (tokens.isEmpty())
        return std::nullopt;
    QList<EmoteSpan> spans;
    qsizetype at = 0;
    // Skips empty runs, so two adjoining emotes give two spans with no blank text span between
    // them.
    const auto addText = [&](qsizetype from, qsizetype to) {
        if (to > from)
            spans.append({EmoteSpan::Kind::text, text.mid(from, to - from), {}, {}, 0});
    };
    for (const auto& token : tokens) {
        addText(at, token.start);
        spans.append({EmoteSpan::Kind::emote, text.mid(token.start, token.length), token.id, token.name,
                      emoteSizeFor(fontSize)});
        at = token.start + token.length;
    }
    addText(at, text.size());
    return spans;
}

// --- slots ---

std::optional<QChar> slotFor(const QString& token)
{
    auto& tables = slotTables();
    if (const auto it = tables.slotOfToken.constFind(token); it != tables.slotOfToken.cend())
        return *it;
    const auto n = tables.tokenOfSlot.size();
    // This bound keeps the last slot at U+EFFF, inside isSlotChar's range.
    if (n >= std::size_t(kSlotCount))
        return std::nullopt;
    const QChar slot(char16_t(kFirstSlot + n));
    // Both tables must grow together: the slot is the token's index in the vector, so the first
    // token gets U+E800 and the second U+E801.
    tables.tokenOfSlot.push_back(token);
    tables.slotOfToken.insert(token, slot);
    return slot;
}

std::optional<QString> tokenOfSlot(QChar slot)
{
    if (!isSlotChar(slot))
        return std::nullopt;
    const auto& known = slotTables().tokenOfSlot;
    const std::size_t index = slot.unicode() - kFirstSlot;
    // Catches characters in the slot range that have not been handed out yet.
    if (index >= known.size())
        return std::nullopt;
    return known[index];
}

int slotsInUse() { return int(slotTables().tokenOfSlot.size()); }

// Display text made earlier loses its meaning here: its slot characters give no token, or another
// one once they are handed out again.
void resetEmoteSlots() { slotTables() = {}; }

// --- the controller ---

QString EmoteTextController::fromWire(const QString& text)
{
    const auto tokens = emoteTokensIn(text);
    if (tokens.isEmpty())
        return text;
    QString shown;
    shown.reserve(text.size());
    qsizetype at = 0;
    for (const auto& token : tokens) {
        shown += QStringView(text).sliced(at, token.start - at);
        // The key is the whole token, so one id under two names takes two slots.
        const QString whole = text.mid(token.start, token.length);
        if (const auto slot = slotFor(whole))
            shown += *slot;
        else
            shown += whole;
        at = token.start + token.length;
    }
    shown += QStringView(text).sliced(at);
    return shown;
}

QString EmoteTextController::toWire(const QString& text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), isSlotChar);
    if (first == text.cend())
        return text;
    QString wire;
    // Only a head start: the shortest token has 15 units and replaces a single character.
    wire.reserve(text.size() + 32);
    wire += QStringView(text.cbegin(), first);
    for (auto it = first; it != text.cend(); ++it) {
        const auto token = isSlotChar(*it) ? tokenOfSlot(*it) : std::nullopt;
        if (token)
            wire += *token;
        else
            wire += *it;
    }
    return wire;
}

void EmoteTextController::setText(QString text)
{
    // Read before the move below, which may leave `text` empty.
    const int end = int(text.size());
    setValue(std::move(text), end, end);
}

void EmoteTextController::setValue(QString text, int base, int extent)
{
    const int size = int(text.size());
    // One negative end clears both, so a half-set selection is never stored.
    if (base < 0 || extent < 0) {
        base = extent = -1;
    } else {
        // Clamped to the new text, not to _text. Base may stay greater than extent, which keeps
        // the direction of the selection.
        base = std::min(base, size);
        extent = std::min(extent, size);
    }
    // Compared after clamping, so a request that ends in the present state sends no signal.
    if (text == _text && base == _base && extent == _extent)
        return;
    _text = std::move(text);
    _base = base;
    _extent = extent;
    // Sent last, so listeners see the text and selection of the same change.
    Q_EMIT changed();
}

void EmoteTextController::setSelection(int base, int extent) { setValue(_text, base, extent); }

void EmoteTextController::insertWire(const QString& wire)
{
    const QString display = fromWire(wire);
    if (!hasValidSelection()) {
        const int end = int(_text.size() + display.size());
        setValue(_text + display, end, end);
        return;
    }
    const int start = std::min(_base, _extent);
    const int end = std::max(_base, _extent);
    QString next = _text;
    next.replace(start, end - start, display);
    // Counts display units, not wire units: in "abcd" with base 3 and extent 1, one emote with a
    // slot replaces "bc" and the caret lands at 2.
    const int caret = start + int(display.size());
    setValue(std::move(next), caret, caret);
}

}  // namespace kestu
