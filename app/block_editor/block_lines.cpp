/*
 * Converts document blocks to the flat editor text and back, and works out as plain string
 * operations what each edit does to that text and its caret. The text and the list of media
 * references form one state: the first reference belongs to the first media marker, the second to
 * the second, so a function that adds or drops such a marker changes the passed list too, and the
 * caller has to keep both results together. Field changes go through applyEditRules, which
 * compares the accepted text with the new one, applies the typing rules and then normalises the
 * touched lines. The remaining functions compute button and caret actions directly.
 */
#include "app/block_editor/block_lines.h"

#include <algorithm>

namespace kestu {
namespace {

// Counted in UTF-16 units, not in visible characters.
constexpr int kFirstWordsMax = 64;

bool isLineMarkerOnly(QChar c) { return c == QChar(marker::divider) || c == QChar(marker::media); }

// The count of media markers before a position is also the index in mediaRefs of the next media
// line, which is how callers use it.
int countMedia(QStringView text)
{
    return int(std::count(text.begin(), text.end(), QChar(marker::media)));
}

int lineStartBefore(const QString& text, int at)
{
    // Needed because lastIndexOf takes a start of -1 as the last character, which would search the
    // whole text.
    if (at <= 0)
        return 0;
    // The search starts one before the position, so a newline standing at the position itself ends
    // this line and does not start it.
    const qsizetype feed = text.lastIndexOf(u'\n', at - 1);
    return feed < 0 ? 0 : int(feed) + 1;
}

int lineEndFrom(const QString& text, int from)
{
    const qsizetype feed = text.indexOf(u'\n', from);
    return feed < 0 ? int(text.size()) : int(feed);
}

QString withoutMarkers(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!isMarkerChar(c))
            out.append(c);
    }
    return out;
}

// Every line holds at most one marker, at its start; divider and media lines
// hold nothing after it. Dropped media markers take their references along.
// Only the lines from `from` (a line start) to `to` (a line end) are looked
// at: the rest is well-formed already.
EditorEdit normaliseLines(const QString& t, int c, QList<MediaRef>& mediaRefs, int from, int to)
{
    QString out;
    out.reserve(t.size() + 4);
    out.append(QStringView(t).first(from));
    int caret = c;
    // Indexes refer to the markers in t, so media lines before the first examined line must be
    // counted too.
    int mediaSeen = countMedia(QStringView(t).first(from));
    QList<int> droppedMedia;
    int o = from;
    while (true) {
        const int le = lineEndFrom(t, o);
        QChar lead;
        bool haveLead = false;
        QString rest;
        rest.reserve(le - o);
        for (int i = 0; i < le - o; ++i) {
            const QChar ch = t[o + i];
            if (!isMarkerChar(ch)) {
                rest.append(ch);
                continue;
            }
            const bool isMedia = ch == QChar(marker::media);
            if (!haveLead) {
                haveLead = true;
                lead = ch;
                // A marker found mid-line moves to the front, so a caret between the line start
                // and the marker moves along. With • for a bullet, "ab•c" with the caret at 1
                // becomes "•abc" with the caret at 2, still between a and b.
                if (i > 0 && o < c && c <= o + i)
                    ++caret;
            } else {
                // Only the first marker of a line survives. Joining "•a" and "•b" gives "•a•b",
                // which becomes "•ab"; a caret behind the dropped marker steps back by one.
                if (isMedia)
                    droppedMedia.append(mediaSeen);
                if (o + i < c)
                    --caret;
            }
            if (isMedia)
                ++mediaSeen;
        }
        if (haveLead) {
            out.append(lead);
            // Text sharing a line with a divider or media marker is pushed to a line of its own,
            // and a caret inside the line follows it over the added newline.
            if (isLineMarkerOnly(lead) && !rest.isEmpty()) {
                out.append(u'\n');
                if (o < c)
                    ++caret;
            }
        }
        out.append(rest);
        // The remainder is copied unread, including the newline at its front.
        if (le >= to) {
            out.append(QStringView(t).sliced(le));
            break;
        }
        out.append(u'\n');
        o = le + 1;
    }
    // Removal runs from the highest index down, so the smaller indexes still point at the right
    // references.
    for (qsizetype k = droppedMedia.size() - 1; k >= 0; --k) {
        if (droppedMedia[k] < mediaRefs.size())
            mediaRefs.removeAt(droppedMedia[k]);
    }
    return {out, std::clamp(caret, 0, int(out.size()))};
}

}  // namespace

DocKind kindOfMarker(QStringView m)
{
    if (m.isEmpty())
        return DocKind::paragraph;
    switch (m.front().unicode()) {
    case marker::h1:
        return DocKind::h1;
    case marker::h2:
        return DocKind::h2;
    case marker::h3:
        return DocKind::h3;
    case marker::bullet:
        return DocKind::bullet;
    case marker::numbered:
        return DocKind::numbered;
    case marker::checkOpen:
    case marker::checkDone:
        return DocKind::check;
    case marker::quote:
        return DocKind::quote;
    case marker::divider:
        return DocKind::divider;
    case marker::media:
        return DocKind::media;
    case marker::callout:
        return DocKind::callout;
    default:
        return DocKind::paragraph;
    }
}

// A paragraph has no marker and gives an empty string. The done flag matters only for check
// blocks.
QString markerOf(DocKind kind, bool done)
{
    char16_t c = 0;
    switch (kind) {
    case DocKind::paragraph:
        return {};
    case DocKind::h1:
        c = marker::h1;
        break;
    case DocKind::h2:
        c = marker::h2;
        break;
    case DocKind::h3:
        c = marker::h3;
        break;
    case DocKind::bullet:
        c = marker::bullet;
        break;
    case DocKind::numbered:
        c = marker::numbered;
        break;
    case DocKind::check:
        c = done ? marker::checkDone : marker::checkOpen;
        break;
    case DocKind::quote:
        c = marker::quote;
        break;
    case DocKind::divider:
        c = marker::divider;
        break;
    case DocKind::media:
        c = marker::media;
        break;
    case DocKind::callout:
        c = marker::callout;
        break;
    }
    return QString(QChar(c));
}

// The result is never empty: empty text gives one empty line, and a trailing newline gives an
// empty last line. Callers index into the list relying on this.
QList<EditorLine> editorLines(const QString& text)
{
    QList<EditorLine> lines;
    int o = 0;
    const int length = int(text.size());
    while (true) {
        const int le = lineEndFrom(text, o);
        EditorLine line;
        line.offset = o;
        if (le > o && isMarkerChar(text[o])) {
            line.marker = text.sliced(o, 1);
            line.text = text.sliced(o + 1, le - o - 1);
        } else {
            line.text = text.sliced(o, le - o);
        }
        lines.append(std::move(line));
        if (le >= length)
            break;
        o = le + 1;
    }
    return lines;
}

EditorText editorTextOf(const QString& markup, bool preserveBlankLines)
{
    EditorText result;
    const QList<DocBlock> blocks = parseDocBlocks(markup, preserveBlankLines);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const DocBlock& block = blocks[i];
        if (i > 0)
            result.text.append(u'\n');
        result.text.append(markerOf(block.kind, block.done));
        if (block.kind == DocKind::media) {
            // A reference is added even without an attachment id, with 0 in its place, so that
            // references and markers stay equal in number.
            result.mediaRefs.append(MediaRef{block.attachmentId.value_or(0), block.name});
            continue;
        }
        if (block.kind == DocKind::divider)
            continue;
        // Marker characters inside the block's own text would be read back as a different block
        // kind, and a media one would shift the references of later lines.
        result.text.append(withoutMarkers(block.text));
    }
    return result;
}

QList<DocBlock> blocksOfEditorText(const QString& text, const QList<MediaRef>& mediaRefs)
{
    QList<DocBlock> blocks;
    blocks.reserve(text.count(u'\n') + 1);
    int k = 0;
    int o = 0;
    const int length = int(text.size());
    while (true) {
        const int le = lineEndFrom(text, o);
        const bool marked = le > o && isMarkerChar(text[o]);
        const DocKind kind = marked ? kindOfMarker(QStringView(text).sliced(o, 1)) : DocKind::paragraph;
        if (kind == DocKind::media) {
            // A media line beyond the end of the list still becomes a block, with a default
            // reference.
            const MediaRef ref = k < mediaRefs.size() ? mediaRefs[k] : MediaRef{};
            blocks.append(DocBlock{DocKind::media, {}, false, ref.id, ref.name});
            ++k;
        } else if (kind == DocKind::divider) {
            blocks.append(DocBlock{DocKind::divider, {}, false, std::nullopt, {}});
        } else {
            const int start = marked ? o + 1 : o;
            const bool done = marked && text[o] == QChar(marker::checkDone);
            blocks.append(DocBlock{kind, text.sliced(start, le - start), done, std::nullopt, {}});
        }
        if (le >= length)
            break;
        o = le + 1;
    }
    return blocks;
}

QString firstWords(const QList<DocBlock>& blocks)
{
    for (const DocBlock& block : blocks) {
        if (block.kind == DocKind::divider || block.kind == DocKind::media)
            continue;
        const QString trimmed = block.text.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.size() <= kFirstWordsMax)
            return trimmed;
        int cut = kFirstWordsMax;
        // A character outside the basic plane takes two units. If units 63 and 64 are such a pair,
        // the cut moves back to 63 so that no half is left behind.
        if (trimmed[cut - 1].isHighSurrogate() && trimmed[cut].isLowSurrogate())
            --cut;
        return trimmed.left(cut);
    }
    return {};
}

// A media block alone counts as content here, while firstWords skips it, so this can be true when
// firstWords returns an empty string.
bool hasWords(const QList<DocBlock>& blocks)
{
    return std::any_of(blocks.begin(), blocks.end(), [](const DocBlock& block) {
        return block.kind == DocKind::media || !block.text.trimmed().isEmpty();
    });
}

// Returns nothing when the text is unchanged. Otherwise mediaRefs is changed in place, so the
// returned text must be taken over with it. A negative extent means that there is no caret.
std::optional<ChangeOutcome> applyEditRules(const QString& last, const QString& next, int extent,
                                            QList<MediaRef>& mediaRefs)
{
    if (next == last)
        return std::nullopt;
    const int lastLength = int(last.size());
    const int nextLength = int(next.size());
    const int shorter = std::min(lastLength, nextLength);
    int p = 0;
    while (p < shorter && last[p] == next[p])
        ++p;
    int s = 0;
    // The suffix may not reach into the prefix, or repeated characters would count twice: from
    // "aa" to "aaa" the prefix is 2, the suffix 0 and the insert one "a".
    while (s < shorter - p && last[lastLength - 1 - s] == next[nextLength - 1 - s])
        ++s;
    const QStringView removed = QStringView(last).sliced(p, lastLength - s - p);
    const QStringView inserted = QStringView(next).sliced(p, nextLength - s - p);

    const int mediaBefore = countMedia(QStringView(last).first(p));
    const int mediaRemoved = countMedia(removed);
    if (mediaRemoved > 0 && mediaRefs.size() >= mediaBefore + mediaRemoved)
        mediaRefs.remove(mediaBefore, mediaRemoved);

    QString cleaned;
    cleaned.reserve(inserted.size());
    for (QChar ch : inserted) {
        // An inserted media marker brings no reference with it, so keeping it would pair the later
        // markers with the wrong ones.
        if (ch == QChar(marker::media))
            continue;
        if (ch == u'\t')
            cleaned.append(QStringLiteral("    "));
        else
            cleaned.append(ch);
    }
    const bool wasCleaned = cleaned != inserted;
    QString t = next.first(p) + cleaned + next.last(s);

    // A paste whose text was cleaned leaves the field's caret off by what
    // was taken out or added, so the caret follows the cleaned insert.
    int c = extent < 0 || wasCleaned ? p + int(cleaned.size()) : extent;
    c = std::min(c, int(t.size()));

    if (cleaned == u"\n" && removed.isEmpty()) {
        const int ls = lineStartBefore(t, p);
        const QStringView head = QStringView(t).sliced(ls, p - ls);
        const DocKind headKind = kindOfMarker(head.first(std::min<qsizetype>(1, head.size())));
        if (!head.isEmpty() && isMarkerChar(head.front()) &&
            (headKind == DocKind::bullet || headKind == DocKind::numbered || headKind == DocKind::check)) {
            // Enter directly behind the marker takes away both marker and newline: "•a\n•" plus
            // Enter becomes "•a\n", with the caret on the now plain last line.
            if (head.size() == 1) {
                t = t.first(ls) + t.sliced(ls + 1, p - ls - 1) + t.sliced(p + 1);
                c = ls;
            } else {
                // The new line repeats the marker, and a check box starts open even after a ticked
                // one. Enter between a and b in "•ab" gives "•a\n•b" with the caret at 4, behind
                // the new marker.
                const QString continued = markerOf(headKind, false);
                t = t.first(p + 1) + continued + t.sliced(p + 1);
                c = p + 2;
            }
        }
    } else if (cleaned.size() == 1 && removed.isEmpty()) {
        const int ls = lineStartBefore(t, c);
        const int le = lineEndFrom(t, ls);
        const QString line = t.sliced(ls, le - ls);
        if (line.isEmpty() || !isMarker(line)) {
            // The whole line is looked up and then replaced, so the typed characters disappear and
            // only the marker remains.
            if (const std::optional<DocKind> kind = kindForTypedMarker(line)) {
                if (*kind == DocKind::divider) {
                    // Nothing may follow a divider on its line, so an empty line is opened below
                    // it and takes the caret.
                    t = t.first(ls) + QChar(marker::divider) + QStringLiteral("\n") + t.sliced(le);
                    c = ls + 2;
                } else {
                    t = t.first(ls) + markerOf(*kind, false) + t.sliced(le);
                    c = ls + 1;
                }
            }
        }
    }

    // Only the lines that differ from the accepted text can be out of form.
    const int tLength = int(t.size());
    const int around = std::min(lastLength, tLength);
    int p2 = 0;
    // Compared again because the rules above may have changed t beyond the typed span. The
    // differing range is then widened to whole lines.
    while (p2 < around && last[p2] == t[p2])
        ++p2;
    int s2 = 0;
    while (s2 < around - p2 && last[lastLength - 1 - s2] == t[tLength - 1 - s2])
        ++s2;
    EditorEdit normal = normaliseLines(t, c, mediaRefs, lineStartBefore(t, p2), lineEndFrom(t, tLength - s2));
    // False only when the field already holds exactly this text and caret. Without a caret it is
    // true, since the resulting caret is never negative.
    const bool replace = normal.text != next || normal.caret != extent;
    return ChangeOutcome{std::move(normal), replace};
}

int caretLineOf(const QString& text, int extent)
{
    if (extent < 0)
        return -1;
    const QList<EditorLine> lines = editorLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A caret at the very end of a line belongs to that line, and one past the text falls to
        // the last line.
        if (lines[i].end() >= extent)
            return int(i);
    }
    return int(lines.size()) - 1;
}

// Puts the marker on a line below the caret's line, or on that line itself when it is blank;
// without a caret it goes to the end.
EditorEdit insertMarkerLine(const QString& text, QChar markerChar, int extent)
{
    int a = int(text.size());
    bool blank = false;
    if (extent >= 0) {
        const QList<EditorLine> lines = editorLines(text);
        const EditorLine& line = lines[std::max(0, caretLineOf(text, extent))];
        a = line.end();
        blank = line.marker.isEmpty() && line.text.isEmpty();
    }
    const QString before = blank || text.isEmpty() ? QString() : QStringLiteral("\n");
    // There must be a line after the marker for the caret to land on. With the caret in "ab", the
    // result is "ab", the marker's line and an empty line, with the caret at 2 + 1 + 2 = 5.
    const QString after = a < text.size() ? text.sliced(a) : QStringLiteral("\n");
    const QString out = text.first(a) + before + markerChar + after;
    return {out, std::min(a + int(before.size()) + 2, int(out.size()))};
}

TurnOutcome turnLines(const QString& text, DocKind kind, int start, int end, bool hasSelection)
{
    if (!hasSelection) {
        QString out = text;
        if (!out.isEmpty())
            out.append(u'\n');
        out.append(markerOf(kind, false));
        const int at = int(out.size());
        return {out, at, at, true};
    }
    if (start > end)
        std::swap(start, end);
    QString out;
    out.reserve(text.size() + 8);
    int shiftStart = 0;
    int shiftEnd = 0;
    const QList<EditorLine> lines = editorLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const EditorLine& line = lines[i];
        if (i > 0)
            out.append(u'\n');
        const DocKind was = kindOfMarker(line.marker);
        const bool touched = line.offset <= end && line.end() >= start;
        // These lines carry no text to turn, and keeping media markers keeps the references
        // matched.
        if (!touched || was == DocKind::divider || was == DocKind::media) {
            out.append(line.marker + line.text);
            continue;
        }
        // Lines that already have the kind become paragraphs. Each line is decided by itself, so
        // turning "•a\nb" to bullets gives "a\n•b".
        const QString lead = was == kind ? QString() : markerOf(kind, false);
        const int d = int(lead.size() - line.marker.size());
        // Only lines that begin before the selection start move it; a start at the line's
        // beginning stays in front of the new marker.
        if (line.offset < start)
            shiftStart += d;
        shiftEnd += d;
        out.append(lead + line.text);
    }
    const int length = int(out.size());
    const int movedStart = std::clamp(start + shiftStart, 0, length);
    // A caret must stay collapsed. At 0 in "ab", a new bullet gives a start shift of 0 but an end
    // shift of 1, which would otherwise select the marker.
    const int movedEnd = start == end ? movedStart : std::clamp(end + shiftEnd, 0, length);
    return {out, movedStart, movedEnd, false};
}

// Swaps one character for another, so offsets and carets stay valid. The offset must be that of a
// check marker, as whatever stands there is replaced.
QString toggleCheckAt(const QString& text, int offset)
{
    if (offset < 0 || offset >= text.size())
        return text;
    QString out = text;
    out[offset] = out[offset] == QChar(marker::checkDone) ? QChar(marker::checkOpen) : QChar(marker::checkDone);
    return out;
}

// Expects the offset of the media marker, since the markers before it give the index of the
// reference to remove.
EditorEdit removeMediaLine(const QString& text, int offset, QList<MediaRef>& mediaRefs)
{
    offset = std::clamp(offset, 0, int(text.size()));
    const qsizetype feed = text.indexOf(u'\n', offset);
    const int end = feed < 0 ? int(text.size()) : int(feed) + 1;
    int start = offset;
    // The last line has no newline after it, so the one before it goes instead; otherwise an empty
    // line would remain.
    if (feed < 0 && offset > 0 && text[offset - 1] == u'\n')
        start = offset - 1;
    const int k = countMedia(QStringView(text).first(offset));
    if (mediaRefs.size() > k)
        mediaRefs.removeAt(k);
    return {text.first(start) + text.sliced(end), start};
}

EditorEdit attachMedia(const QString& text, int extent, const MediaRef& ref, QList<MediaRef>& mediaRefs)
{
    int a = int(text.size());
    if (extent >= 0)
        a = editorLines(text)[std::max(0, caretLineOf(text, extent))].end();
    // Counts up to the end of the caret's line, the same place where insertMarkerLine puts the
    // marker, so both calls need the same text and extent. With one media line above the caret and
    // one below, the new reference gets index 1.
    const int k = std::min<int>(countMedia(QStringView(text).first(a)), int(mediaRefs.size()));
    mediaRefs.insert(k, ref);
    return insertMarkerLine(text, QChar(marker::media), extent);
}

// Keeps the caret from resting in front of a line's marker. In "a\n•b" the marker is at 2: coming
// from 1 the caret goes on to 3, and coming from 3 it goes to 1, the end of the line above.
// Without the previous position, moving left would always bounce back to 3.
int caretPastMarker(const QString& text, int x, int previous)
{
    if (x < 0 || x >= text.size() || !isMarkerChar(text[x]))
        return x;
    if (x > 0 && text[x - 1] != u'\n')
        return x;
    if (previous == x + 1 && x >= 1)
        return x - 1;
    return x + 1;
}

}  // namespace kestu
