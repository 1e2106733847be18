/*
 * Turns two ends, the anchor and the focus, into a highlight on each built row and one joined
 * plain text. The ends hold row keys, and span() looks their positions up on each use, so rows
 * that shift do not drag the selection along. Each change of the ends repaints against the last
 * painted span and then updates selectedText.
 */
#include "app/screens/chat/text_selection.h"

#include <algorithm>

#include <QtCore/QStringList>

#include "app/screens/chat/message_rows.h"

namespace kestu {

MessageTextSelection::MessageTextSelection(Rows rows)
    : _rows(std::move(rows))
{
}

void MessageTextSelection::start(End at)
{
    const auto before = _painted;
    _anchor = at;
    // Without a focus span() is empty, so the repaint below only removes the old highlight.
    _focus.reset();
    paintSpan(before);
    selectedText.setValue(QString());
}

void MessageTextSelection::extendTo(End at)
{
    if (!_anchor)
        return;
    const auto before = _painted;
    _focus = at;
    paintSpan(before);
    recompute();
}

void MessageTextSelection::selectAll()
{
    const int count = _rows.count();
    if (count <= 0)
        return;
    const auto before = _painted;
    // The ends settle on built rows, since the last offset needs a row's text length. Of ten rows
    // with only 2 to 7 built, top stops at 7 and bottom at 2.
    int top = count - 1;
    int bottom = 0;
    while (top > 0 && !_rows.rowAt(top))
        --top;
    while (bottom < top && !_rows.rowAt(bottom))
        ++bottom;
    ListRow* last = _rows.rowAt(bottom);
    _anchor = End{_rows.keyAt(top), 0};
    _focus = End{_rows.keyAt(bottom), last ? last->textLength() : 0};
    paintSpan(before);
    recompute();
}

void MessageTextSelection::clear()
{
    const auto before = _painted;
    _anchor.reset();
    _focus.reset();
    paintSpan(before);
    selectedText.setValue(QString());
}

std::optional<MessageTextSelection::Span> MessageTextSelection::span() const
{
    if (!_anchor || !_focus)
        return std::nullopt;
    const auto a = _rows.positionOf(_anchor->key);
    const auto f = _rows.positionOf(_focus->key);
    if (!a || !f)
        return std::nullopt;
    // The higher position becomes the top whichever way the drag went. A key that has lost its
    // position makes the whole span empty.
    return Span{std::max(*a, *f), std::min(*a, *f)};
}

// With the anchor at position 5, offset 4, and the focus at position 3, offset 2, row 5 gets 4 to
// its length, row 4 its whole text and row 3 gets 0 to 2. Swapping the two ends gives the same
// ranges.
std::optional<std::pair<int, int>> MessageTextSelection::rangeAt(int position) const
{
    const auto s = span();
    if (!s || position > s->top || position < s->bottom)
        return std::nullopt;
    ListRow* row = _rows.rowAt(position);
    const int length = row ? row->textLength() : 0;
    // Can be dereferenced unchecked because span() has just found positions for both keys.
    const auto a = *_rows.positionOf(_anchor->key);
    // The end at the higher position reads first.
    const End& first = a == s->top ? *_anchor : *_focus;
    const End& last = a == s->top ? *_focus : *_anchor;
    // Within one row the positions cannot tell which end reads first, so the offsets decide: 9 and
    // 4 give 4 to 9.
    if (s->top == s->bottom)
        return std::pair{std::min(first.offset, last.offset), std::max(first.offset, last.offset)};
    if (position == s->top)
        return std::pair{first.offset, length};
    if (position == s->bottom)
        return std::pair{0, last.offset};
    return std::pair{0, length};
}

void MessageTextSelection::applyTo(int position, ListRow* row) const
{
    if (!row)
        return;
    const auto range = rangeAt(position);
    row->setTextSelection(range ? range->first : 0, range ? range->second : 0);
}

void MessageTextSelection::paintSpan(const std::optional<Span>& before)
{
    const auto now = span();
    // Rows that leave the span lose their highlight; those in it get theirs.
    if (before) {
        for (int p = before->bottom; p <= before->top; ++p) {
            if (now && p >= now->bottom && p <= now->top)
                continue;
            if (ListRow* row = _rows.rowAt(p))
                row->setTextSelection(0, 0);
        }
    }
    if (now) {
        for (int p = now->bottom; p <= now->top; ++p)
            applyTo(p, _rows.rowAt(p));
    }
    // Written last because refresh() passes _painted itself as `before`; an earlier write would
    // lose the rows still to be cleared.
    _painted = now;
}

// Redoes the highlight only; selectedText keeps its value.
void MessageTextSelection::refresh() { paintSpan(_painted); }

void MessageTextSelection::recompute()
{
    const auto s = span();
    if (!s) {
        selectedText.setValue(QString());
        return;
    }
    QStringList parts;
    // Counts down because higher positions read earlier. Rows not built now add nothing to the
    // text.
    for (int p = s->top; p >= s->bottom; --p) {
        ListRow* row = _rows.rowAt(p);
        const auto range = rangeAt(p);
        if (!row || !range || range->second <= range->first)
            continue;
        QString part = row->textRange(range->first, range->second);
        if (!part.isEmpty())
            parts << std::move(part);
    }
    selectedText.setValue(parts.join(u'\n'));
}

}  // namespace kestu
