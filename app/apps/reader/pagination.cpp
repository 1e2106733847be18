/*
 * Cuts a text into pages by laying out spans of it and measuring how many lines fit. The pages are
 * half-open ranges of UTF-16 code units that follow each other without gaps, from 0 to the text's
 * length. pageEnd finds where one page ends; slice appends pages and, after the first and every
 * sixteenth, returns to the event loop and hands the listener a copy of the list so far. The
 * constructor only schedules the first slice, so the listener is called later, and a last call
 * with true marks the end.
 */
#include "app/apps/reader/pagination.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>

namespace kestu {
namespace {

constexpr std::int64_t kFirstProbe = 3000;
constexpr std::int64_t kLeastProbe = 800;
constexpr std::int64_t kBreakReach = 60;
constexpr int kSlicePages = 16;

bool paginationBreaks(QChar c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'-'; }

bool paginationBlank(QChar c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r'; }

bool paginationCloses(QChar c)
{
    return c == u'"' || c == u'\u00BB' || c == u'\u201D' || c == u'\u2019' || c == u'\'' || c == u')' || c == u']';
}

bool paginationEndsSentence(QChar c) { return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026'; }

bool paginationOpensSentence(QChar c)
{
    // A character without case opens a sentence only if it is a listed quote, dash, bracket or
    // digit. One with case must be upper: "A" and "7" pass, "a" does not.
    if (c.toLower() == c.toUpper()) {
        return c == u'"' || c == u'\u00AB' || c == u'\u201C' || c == u'\u2018' || c == u'\u2014' || c == u'\u2013' ||
               c == u'-' || c == u'(' || c == u'[' || (c >= u'0' && c <= u'9');
    }
    return c == c.toUpper();
}

// A page never ends between the two halves of a surrogate pair.
std::int64_t paginationWholeCharacter(const QString& text, std::int64_t start, std::int64_t end)
{
    if (end <= 0 || end >= text.size() || !text[end - 1].isHighSurrogate() || !text[end].isLowSurrogate())
        return end;
    // With a pair at 9 and 10, an end of 10 moves back to 9. If the page starts at 9 that would
    // leave it empty, so the end becomes 11.
    return end - 1 > start ? end - 1 : end + 1;
}

QFont paginationFont(const PageStyle& style, double textScale)
{
    QFont font = style.font;
    font.setPixelSize(std::max(1, int(std::lround(style.fontSize * textScale))));
    return font;
}

}  // namespace

void setUpPageLayout(QTextLayout& layout, const QString& span, const PageStyle& style, double textScale,
                     Qt::LayoutDirection direction)
{
    QString text = span;
    // QTextLayout lays out a single paragraph and breaks at this separator, not at "\n". One
    // character replaces one, so line offsets still match the source text.
    text.replace(u'\n', QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(paginationFont(style, textScale));
    QTextOption option(Qt::AlignJustify);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
}

double layOutPageLines(QTextLayout& layout, double width, const PageStyle& style, double textScale, double stopBelow)
{
    const double factor = std::max(1.0, style.lineHeight);
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double height = line.height() * factor;
        line.setPosition(QPointF(0, y + (height - line.height()) / 2));
        y += height;
        // The line that crosses the limit is kept and counted. With lines of 20 at factor 1.5 and
        // a limit of 100, the fourth sits at 95 and ends at 115, so the result is 120 and the
        // caller sees the overflow.
        if (line.position().y() + line.height() > stopBelow)
            break;
    }
    layout.endLayout();
    (void)textScale;
    return y;
}

double lastWholeLineBottom(const QTextLayout& layout, double maxHeight)
{
    double last = -1;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const double bottom = line.position().y() + line.ascent() + line.descent();
        if (bottom > maxHeight)
            break;
        last = bottom;
    }
    // When not even the first line fits, the full height is returned, so that pageEnd can still
    // choose a line that begins on the page.
    return last < 0 ? maxHeight : last;
}

int pageForOffset(const PageList& pages, std::int64_t offset)
{
    if (pages.empty())
        return 0;
    int lo = 0;
    int hi = int(pages.size()) - 1;
    // Finds the first page whose end lies beyond the offset. With ends 100, 250 and 400, offset
    // 100 gives page 1, and an offset past the text gives the last page.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (offset < pages[std::size_t(mid)].end)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

std::int64_t lastSentenceEnd(const QString& text, std::int64_t from, std::int64_t to)
{
    to = std::min<std::int64_t>(to, text.size());
    // Here b is where a next sentence might begin. From it e steps back over blanks, then closing
    // quotes and brackets, to the mark that ends the sentence: in 'He left. "Why?" She' the result
    // is 16, the "S".
    for (std::int64_t b = to - 1; b > from; --b) {
        if (!paginationBlank(text[b - 1]))
            continue;
        std::int64_t e = b - 1;
        while (e > from && paginationBlank(text[e - 1]))
            --e;
        while (e > from && paginationCloses(text[e - 1]))
            --e;
        if (e <= from || !paginationEndsSentence(text[e - 1]))
            continue;
        if (paginationOpensSentence(text[b]))
            return b;
    }
    return -1;
}

Pagination::Pagination(Qt::LayoutDirection direction, double textScale, QSizeF size, PageStyle style, QString text,
                       Listener onPages)
    : _direction(direction)
    , _scale(textScale)
    , _size(size)
    , _style(std::move(style))
    , _text(std::move(text))
    , _onPages(std::move(onPages))
{
    // Written as a negated comparison so that a NaN size is caught as well.
    if (_text.isEmpty() || !(_size.width() > 0) || !(_size.height() > 0)) {
        _done = true;
        // Told on a later turn, as every snapshot is.
        _pause.start(0, [this] {
            // Copied first, as the listener may delete this run, and _onPages with it, while it is
            // being called.
            const Listener listener = _onPages;
            listener({}, true);
        });
        return;
    }
    _layout = std::make_unique<QTextLayout>();
    _pause.start(0, [this] { slice(); });
}

Pagination::~Pagination() = default;

std::int64_t Pagination::pageEnd(std::int64_t start, std::int64_t probe)
{
    const std::int64_t length = _text.size();
    const double height = _size.height();
    std::int64_t end = std::min(start + probe, length);
    for (;;) {
        setUpPageLayout(*_layout, _text.mid(start, end - start), _style, _scale, _direction);
        const double laid = layOutPageLines(*_layout, _size.width(), _style, _scale, height);
        if (!(laid <= height))
            break;
        if (end == length)
            return length;
        // The span fitted whole, so more text is needed: a page holding 3500 units fits a probe of
        // 3000 and is measured again with 6000.
        end = std::min(end + probe, length);
    }
    const double bottom = lastWholeLineBottom(*_layout, height);
    // The last whole line, found as the line at (width, bottom - 0.5).
    int whole = -1;
    for (int i = 0; i < _layout->lineCount(); ++i) {
        const QTextLine line = _layout->lineAt(i);
        if (line.position().y() <= bottom - 0.5)
            whole = i;
    }
    if (whole < 0)
        return start;
    const QTextLine last = _layout->lineAt(whole);
    std::int64_t cut = start + last.textStart() + last.textLength();
    std::int64_t i = cut;
    // The bound of start + 1 keeps the search for a break from emptying a short page.
    const std::int64_t floor = std::max(start + 1, cut - kBreakReach);
    while (i > floor && !paginationBreaks(_text[i - 1]))
        --i;
    if (i > start)
        cut = i;
    const std::int64_t lineStart = start + last.textStart();
    // Only the last line is searched, so ending on a sentence costs less than one line of the
    // page.
    std::int64_t sentence = lastSentenceEnd(_text, lineStart, cut);
    if (sentence <= start)
        sentence = cut;
    return std::min<std::int64_t>(sentence, length);
}

void Pagination::slice()
{
    const std::int64_t length = _text.size();
    while (_pages.empty() || _pages.back().end < length) {
        const std::int64_t start = _pages.empty() ? 0 : _pages.back().end;
        std::int64_t end = pageEnd(start, _probe);
        // Each page takes at least one unit, without which the loop would not end when no line
        // fits.
        if (end <= start)
            end = start + 1;
        end = std::min(paginationWholeCharacter(_text, start, end), length);
        _pages.push_back({start, end});
        const std::int64_t made = end - start;
        // Half as much again as the last page is usually enough to overflow the next one in a
        // single layout. A page of 1000 gives 1500; one of 400 gives 600, raised to 800.
        _probe = made > 0 ? std::max<std::int64_t>(kLeastProbe, std::llround(double(made) * 1.5)) : kFirstProbe;
        // If this page also reaches the end of the text, the next slice adds nothing and reports
        // the same list as complete. A text of one page is thus reported twice, first with false
        // and then with true.
        if (_pages.size() == 1 || _pages.size() % kSlicePages == 0) {
            // The listener may drop this run: nothing is touched after it.
            _pause.start(0, [this] { slice(); });
            const PageList snapshot = _pages;
            const Listener listener = _onPages;
            listener(snapshot, false);
            return;
        }
    }
    _layout.reset();
    _done = true;
    const PageList pages = _pages;
    const Listener listener = _onPages;
    listener(pages, true);
}

std::unique_ptr<Pagination> paginate(Qt::LayoutDirection direction, double textScale, QSizeF size, PageStyle style,
                                     QString text, Pagination::Listener onPages)
{
    return std::make_unique<Pagination>(direction, textScale, size, std::move(style), std::move(text),
                                        std::move(onPages));
}

}  // namespace kestu
