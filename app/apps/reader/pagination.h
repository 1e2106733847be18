// Cuts a book's text into pages for one text area, style and text scale,
// measuring with the same text layout that paints a page, so every page
// holds exactly the lines that fit. Offsets count UTF-16 code units of the
// book text. UI thread: the run yields to the event loop between slices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include "app/core/clock.h"

class QTextLayout;

namespace kestu {

struct BookPage {
    std::int64_t start = 0;
    std::int64_t end = 0;  // one past the last code unit; always above start
    bool operator==(const BookPage&) const = default;
};
using PageList = std::vector<BookPage>;

// What a page's text looks like: the font at its unscaled size, the line
// height as a multiple of the font's own, the ink for painting (measuring
// ignores it).
struct PageStyle {
    QFont font;
    double fontSize = 17;
    double lineHeight = 1.5;
    QColor ink = Qt::black;
    bool operator==(const PageStyle&) const = default;
};

// The layout set up as pages are painted: the span's text with each line
// feed as a line separator (one code unit for one, so offsets hold), the
// font at the scaled size, justified, in the given direction.
void setUpPageLayout(QTextLayout& layout, const QString& span, const PageStyle& style, double textScale,
                     Qt::LayoutDirection direction);
// Lays the lines out at `width`, stacked by the line height, stopping after
// the first line whose bottom passes `stopBelow`; the laid-out height.
double layOutPageLines(QTextLayout& layout, double width, const PageStyle& style, double textScale,
                       double stopBelow);
// The bottom of the last line that fits wholly within the height; the
// height itself when not even the first does.
double lastWholeLineBottom(const QTextLayout& layout, double maxHeight);

// The page holding the offset: the first whose end is above it; the last
// for an offset at or past the end; 0 for no pages.
int pageForOffset(const PageList& pages, std::int64_t offset);

// One run. Snapshots go to `onPages` after the first page and every 16th,
// each followed by a zero-length pause on the clock; the whole list goes
// once more at the end (`complete` true). Dropping the run cancels it.
class Pagination {
public:
    using Listener = std::function<void(const PageList& pages, bool complete)>;

    Pagination(Qt::LayoutDirection direction, double textScale, QSizeF size, PageStyle style, QString text,
               Listener onPages);
    ~Pagination();
    Pagination(const Pagination&) = delete;
    Pagination& operator=(const Pagination&) = delete;

    bool isDone() const { return _done; }

private:
    void slice();
    std::int64_t pageEnd(std::int64_t start, std::int64_t probe);

    Qt::LayoutDirection _direction;
    double _scale;
    QSizeF _size;
    PageStyle _style;
    QString _text;
    Listener _onPages;
    std::unique_ptr<QTextLayout> _layout;
    PageList _pages;
    std::int64_t _probe = 3000;
    Timer _pause;
    bool _done = false;
};

std::unique_ptr<Pagination> paginate(Qt::LayoutDirection direction, double textScale, QSizeF size, PageStyle style,
                                     QString text, Pagination::Listener onPages);

// The latest offset b with from < b < to where a new sentence begins after
// whitespace, or -1.
std::int64_t lastSentenceEnd(const QString& text, std::int64_t from, std::int64_t to);

}  // namespace kestu
