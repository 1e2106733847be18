/*
 * Runs text search in one chat: a field, a scrolling list of hits, and the shared media view while
 * the field is blank. A keystroke drops the old result and starts a delay, after which
 * HistorySearchPanel asks for a page, appends its messages and moves its cursor on. Scrolling near
 * the end, the footer button or an empty page leads to the next request. The panel's state flags
 * decide which page and footer are shown, and redraw must follow each change of them, since it
 * alone hands the hits to HistoryHitList. A generation counter, raised on each edit, makes answers
 * to an earlier query fall away. Opening a message first closes the panel, then asks for the jump.
 */
#include "app/screens/chat/history_search.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat/history_media.h"
#include "app/screens/shell_state.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

// These measures are read both by layOut, which sets row positions, and by paintEvent, which draws
// into them, so a row's parts stay aligned only while both use the same ones. A two-line row is 8
// + 2 * 18 + 2 + 8 = 54 pixels plus the height of the date font.
constexpr int kHitSide = 16;
constexpr int kHitPadTop = 8;
constexpr int kHitPadBottom = 8;
constexpr int kHitTitlePixels = 14;
constexpr double kHitLineHeight = 1.3;
constexpr int kHitDatePixels = 11;
constexpr int kHitDateGap = 2;
constexpr int kHitFooterHeight = 48;
constexpr int kHitListEnd = 12;

// Besides the usual two characters, Unicode has a line separator (2028), a paragraph separator
// (2029) and a next-line control (0085), which can also arrive in a message.
bool historyLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0085);
}

// The size goes through textPx, so the text scale applies to every font made here. The weight is a
// plain number, so 700 can be passed as well as a QFont constant.
QFont historyHitFont(int pixels, int weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// 14 * 1.3 is 18.2, which rounds to 18 pixels from one title line to the next.
int historyHitLineStep() { return int(std::lround(kHitTitlePixels * kHitLineHeight)); }

// The search field: filled with the panel colour, 12-px corners, the search
// icon in front.
class HistorySearchBox : public QWidget {
public:
    // The line edit has no frame or fill of its own; the box paints the background, the icon and
    // the hint around and beneath it.
    explicit HistorySearchBox(QWidget* parent)
        : QWidget(parent)
        , _edit(new QLineEdit(this))
    {
        followSkin(this);
        setObjectName(QStringLiteral("history search box"));
        _edit->setObjectName(QStringLiteral("history search field"));
        _edit->setFrame(false);
        _edit->setFont(historyHitFont(15));
        // The hint is drawn here, a size smaller than what is typed.
        onLanguageChange(this, [this] {
            // The accessible name doubles as the hint: paintEvent reads it back from the field, so
            // a language change has to set it before the repaint.
            _edit->setAccessibleName(appStrings().chatSearchHint());
            update();
        });
        // The hint is painted by the box and not by the line edit, so the box itself must repaint
        // when the text becomes empty or stops being so.
        connect(_edit, &QLineEdit::textChanged, this, [this] { update(); });
        _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        auto* row = new QHBoxLayout(this);
        // The left margin is 38 pixels: 12 before the icon, 18 for the icon and 8 after it. The
        // icon's rectangle in paintEvent relies on the same numbers.
        row->setContentsMargins(12 + 18 + 8, 0, 10, 0);
        row->addWidget(_edit);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        onSkinChange(this, [this] { restyle(); });
    }

    QLineEdit* edit() const { return _edit; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        paintIcon(p, Icons::search, QRectF(12, (height() - 18) / 2.0, 18, 18), 18, skin.subtext);
        if (_edit->text().isEmpty()) {
            // Where the line edit puts its first character.
            const QMargins margins = _edit->textMargins();
            const QRect area = _edit->geometry().adjusted(margins.left() + 2, 0, -margins.right() - 2, 0);
            const QFont hint = historyHitFont(14);
            p.setFont(hint);
            p.setPen(skin.subtext);
            const QString text = QFontMetrics(hint).elidedText(_edit->accessibleName(), Qt::ElideRight, area.width());
            // The alignment is resolved against the layout direction, so in a right-to-left
            // language the hint starts at the right edge, where typing starts too.
            p.drawText(area, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter)), text);
        }
    }
    void changeEvent(QEvent* event) override
    {
        // restyle changes the palette of the line edit and not of the box, so it does not bring
        // this event back to the box.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            restyle();
        QWidget::changeEvent(event);
    }

private:
    void restyle()
    {
        const KestuSkin& skin = skinOf(this);
        QPalette palette = _edit->palette();
        // A transparent base lets the rounded panel fill drawn by the box show through the field.
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, skin.text);
        palette.setColor(QPalette::PlaceholderText, skin.subtext);
        _edit->setPalette(palette);
    }

    QLineEdit* _edit;
};

// The outlined Retry in the middle of an empty result.
class HistoryOutlinedButton : public Pressable {
public:
    HistoryOutlinedButton(const QString& label, QWidget* parent)
        : Pressable(parent)
        , _label(label)
    {
        setFont(historyHitFont(14, QFont::Medium));
    }
    // The label is drawn centred, so the extra 40 pixels leave 20 on either side, enough to keep
    // it clear of the round ends.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_label) + 40, 38}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skin.accent, 1));
        p.setBrush(Qt::NoBrush);
        // A 1-pixel pen is centred on its path, so the half-pixel inset puts the whole stroke
        // inside the widget and on pixel borders. A radius of half the height makes the ends
        // round.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        p.setPen(skin.accent);
        p.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    QString _label;
};

// `child` centred on a page; a wrapping label takes the whole width (it
// centres its own lines), or the layout gives it its narrow hint and no room
// for the wrapped lines.
QWidget* historyCentred(QWidget* child, QWidget* parent)
{
    // The equal stretches above and below do the vertical centring. Adding the child to the layout
    // makes the page its parent, which is why callers can create the child without one.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 0, 32, 0);
    column->addStretch(1);
    auto* label = qobject_cast<QLabel*>(child);
    column->addWidget(child, 0, label && label->wordWrap() ? Qt::Alignment() : Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

}  // namespace

HistoryPageSearch sessionHistorySearch()
{
    // The session is looked up at each request and not when the function is made, so a panel that
    // keeps this function uses the session current at that moment.
    return [](SearchHistoryRequest page) { return api::searchHistory(session().api(), std::move(page)); };
}

// Turns an exception from the search into a log line and an empty optional, so callers have one
// failure case to check. The arguments are taken by value because the coroutine may still be
// waiting when the caller's own copies are gone.
QCoro::Task<std::optional<SearchHistoryResponse>> askHistoryPage(HistoryPageSearch search,
                                                                 SearchHistoryRequest request, QString what)
{
    try {
        auto asking = search(std::move(request));
        SearchHistoryResponse answer = co_await asking;
        co_return answer;
    } catch (const std::exception& failure) {
        dlog(what + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
    } catch (...) {
        dlog(what + QStringLiteral(": failed"));
    }
    co_return std::nullopt;
}

// --- the hit's text ---------------------------------------------------------

QString historyHitText(const std::string& text)
{
    // Each break becomes exactly one space, so the text keeps its length; a carriage return with a
    // line feed gives two spaces. Spans and layouts are computed on this result and not on the
    // message's own text.
    QString line = QString::fromStdString(text);
    for (QChar& c : line)
        if (historyLineBreak(c))
            c = u' ';
    return line;
}

// Cuts the query into runs of letters and digits; everything else separates. "foo-bar 2" gives
// "foo", "bar" and "2", and a query of punctuation alone gives an empty list.
QStringList historySearchWords(const QString& query)
{
    QStringList words;
    const QString trimmed = query.trimmed();
    // -1 means that no word is open; otherwise this is where the current one began.
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < trimmed.size()) {
        char32_t code = trimmed.at(i).unicode();
        qsizetype width = 1;
        // Letters outside the basic plane take two units, so the pair is joined before it is
        // classified and then skipped as a whole. A lone half counts as a separator.
        if (QChar::isHighSurrogate(code) && i + 1 < trimmed.size() && trimmed.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(trimmed.at(i), trimmed.at(i + 1));
            width = 2;
        }
        if (QChar::isLetterOrNumber(code)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            words << trimmed.mid(start, i - start);
            start = -1;
        }
        i += width;
    }
    // A word that reaches the end of the query meets no separator, so it is closed here.
    if (start >= 0)
        words << trimmed.mid(start);
    return words;
}

// The spans cover the whole text in order, without gaps or overlaps; an empty text has none. For
// "Foo bar" and the word "foo" the result is a bold span at 0 of length 3, then a plain one at 3
// of length 4.
std::vector<HistoryTextSpan> historySearchSpans(const QString& text, const QStringList& words)
{
    std::vector<HistoryTextSpan> spans;
    if (text.isEmpty())
        return spans;
    struct Range {
        qsizetype start;
        qsizetype end;
    };
    std::vector<Range> ranges;
    // Each match is the word's own length in the text itself: the comparison
    // folds case character by character. One walk over the text serves every
    // word: a position is compared in full only where its first character
    // folds to the word's first; a word is found again only past its last
    // match, as a search from there would.
    struct Wanted {
        const QString* word;
        char16_t first;
        // The first position where this word may match again. For "aa" in "aaa" the match at 0
        // moves it to 2, so position 1 is passed over and the word's matches do not overlap.
        qsizetype from = 0;
    };
    std::vector<Wanted> wanted;
    for (const QString& word : words) {
        if (word.isEmpty())
            continue;
        if (word.front().isSurrogate()) {
            // A folded pair is not the fold of its halves: search it whole.
            qsizetype from = 0;
            while (from < text.size()) {
                const qsizetype at = text.indexOf(word, from, Qt::CaseInsensitive);
                if (at < 0)
                    break;
                ranges.push_back({at, at + word.size()});
                from = at + word.size();
            }
            continue;
        }
        wanted.push_back({&word, word.front().toCaseFolded().unicode()});
    }
    if (!wanted.empty()) {
        const QStringView view(text);
        const auto* units = reinterpret_cast<const char16_t*>(text.constData());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = units[i];
            // Plain ASCII is folded by arithmetic ('A' is 65, 'a' is 97), which spares the Unicode
            // lookup for most Latin text.
            const char16_t folded = unit < 0x80 ? char16_t(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit)
                                                : QChar(unit).toCaseFolded().unicode();
            for (Wanted& w : wanted) {
                const qsizetype length = w.word->size();
                // The cheap tests come before the full comparison. The length test is also a
                // precondition: sliced may not reach past the end of the text.
                if (w.first != folded || i < w.from || i + length > text.size())
                    continue;
                if (view.sliced(i, length).compare(*w.word, Qt::CaseInsensitive) == 0) {
                    ranges.push_back({i, i + length});
                    w.from = i + length;
                }
            }
        }
    }
    if (ranges.empty()) {
        spans.push_back({0, text.size(), false});
        return spans;
    }
    // At the same start the longer match comes first, so that it wins in the loop below. With
    // "foo" and "foobar" in "foobar", the range 0 to 6 is taken first and 0 to 3 is then dropped.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    // Everything before p already belongs to a span. A match that starts before it overlaps one
    // already taken and is left out: with "abc" and "cde" in "abcde", "abc" is bold and "de" stays
    // plain.
    qsizetype p = 0;
    for (const Range& range : ranges) {
        if (range.start < p)
            continue;
        if (range.start > p)
            spans.push_back({p, range.start - p, false});
        spans.push_back({range.start, range.end - range.start, true});
        p = range.end;
    }
    if (p < text.size())
        spans.push_back({p, text.size() - p, false});
    return spans;
}

// The time is in seconds since the epoch and is shown as a local calendar day. The month is padded
// to two digits and the day is not, so the seventh of April starts with 7.04.
QString historyHitDate(std::int64_t sentAt)
{
    const QDate date = QDateTime::fromSecsSinceEpoch(sentAt).toLocalTime().date();
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month(), 2, 10, QChar(u'0')).arg(date.year());
}

// --- the hit list -----------------------------------------------------------

struct HistoryHitList::Row {
    // The id and the query together are the key by which setHits decides whether a row can be
    // kept.
    std::uint64_t id = 0;
    QString query;
    // The spans count positions in this cleaned text.
    QString text;
    std::vector<HistoryTextSpan> spans;
    QString date;
    // The title as laid out: one or two lines, the second cut with an
    // ellipsis when the text goes on.
    std::vector<std::unique_ptr<QTextLayout>> lines;
    // Set by layOut in the list's own coordinates; painting and taps both go by these two values.
    int y = 0;
    int height = 0;
};

namespace {

// Clips the bold spans to the part of the text from `from` up to `to` and counts them from the
// start of that part, as a layout of that part needs. A span at 10 of length 5, clipped to 12 up
// to 30, becomes start 0 and length 3.
QList<QTextLayout::FormatRange> historyBoldRanges(const std::vector<HistoryTextSpan>& spans, qsizetype from,
                                                  qsizetype to, const QColor& color)
{
    QList<QTextLayout::FormatRange> formats;
    for (const HistoryTextSpan& span : spans) {
        if (!span.bold)
            continue;
        const qsizetype start = std::max(span.start, from);
        const qsizetype end = std::min(span.start + span.length, to);
        if (end <= start)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(start - from);
        range.length = int(end - start);
        range.format.setFontWeight(700);
        range.format.setForeground(color);
        formats << range;
    }
    return formats;
}

}  // namespace

HistoryHitList::HistoryHitList(QWidget* parent)
    : QWidget(parent)
    , _spinner(new Spinner(18, this))
    , _button(new TextButton(this))
{
    followSkin(this);
    setObjectName(QStringLiteral("history hit list"));
    _spinner->hide();
    _button->hide();
    // The callback is looked up at the tap, so setHits can replace it without touching the button.
    _button->setOnTap([this] {
        if (_onFooter)
            _onFooter();
    });
}

// Row is defined in this source file, and unique_ptr needs the complete type to delete it, so the
// destructor belongs below that definition.
HistoryHitList::~HistoryHitList() = default;

// Rows are compared by position, which suits paging: new hits are appended, so the earlier rows
// match and just the new ones have their text, spans and date worked out.
void HistoryHitList::setHits(const std::vector<ChatMessage>& hits, const QString& query,
                             HistorySearchPanel::Footer footer, std::function<void(int)> onTap,
                             std::function<void()> onFooter)
{
    _onTap = std::move(onTap);
    _onFooter = std::move(onFooter);
    // New rows mark a change by themselves, but when the list merely gets shorter all remaining
    // rows are reused and the size is the one sign of it.
    bool changed = hits.size() != _rows.size();
    // Rows already made for the same message and query keep their layout.
    std::vector<std::unique_ptr<Row>> rows;
    rows.reserve(hits.size());
    QStringList words;
    // A flag of its own is needed because an empty word list is a valid result; testing the list
    // would split such a query again for each row.
    bool haveWords = false;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const ChatMessage& hit = hits[i];
        if (i < _rows.size() && _rows[i] && _rows[i]->id == hit.id() && _rows[i]->query == query) {
            rows.push_back(std::move(_rows[i]));
            continue;
        }
        if (!haveWords) {
            words = historySearchWords(query);
            haveWords = true;
        }
        auto row = std::make_unique<Row>();
        row->id = hit.id();
        row->query = query;
        row->text = historyHitText(hit.text());
        row->spans = historySearchSpans(row->text, words);
        row->date = historyHitDate(hit.sent_at());
        rows.push_back(std::move(row));
        changed = true;
    }
    _rows = std::move(rows);
    if (footer != _footer)
        changed = true;
    _footer = footer;
    if (footer == HistorySearchPanel::Footer::more)
        _button->setText(appStrings().appsMore());
    else if (footer == HistorySearchPanel::Footer::retry)
        _button->setText(appStrings().commonRetry());
    _spinner->setVisible(footer == HistorySearchPanel::Footer::spinner);
    _button->setVisible(footer == HistorySearchPanel::Footer::more || footer == HistorySearchPanel::Footer::retry);
    if (changed) {
        // No real width equals -1, so layOut does not take its early return and builds the lines
        // of all rows, kept ones included.
        _laidWidth = -1;
        layOut();
        updateGeometry();
        update();
    }
}

// The index is checked by at, which throws when it is out of range; a negative one turns into a
// huge unsigned number and throws as well.
const std::vector<HistoryTextSpan>& HistoryHitList::spansOf(int row) const { return _rows.at(std::size_t(row))->spans; }
const QString& HistoryHitList::textOf(int row) const { return _rows.at(std::size_t(row))->text; }

QRect HistoryHitList::rowRect(int row) const
{
    const Row& r = *_rows.at(std::size_t(row));
    return {0, r.y, width(), r.height};
}

QWidget* HistoryHitList::footerWidget() const
{
    // isVisibleTo asks whether the child would show if the list did, so the answer holds even
    // while the list itself is hidden.
    if (_spinner->isVisibleTo(this))
        return _spinner;
    if (_button->isVisibleTo(this))
        return _button;
    return nullptr;
}

QSize HistoryHitList::sizeHint() const { return {320, _height}; }

// Breaks each title into at most two lines, stacks the rows from the top, places the footer and
// fixes the widget's height to the total. The work depends on the width, so a repeated width
// returns at once; a caller that changed rows, footer or colours must reset _laidWidth first.
void HistoryHitList::layOut()
{
    const int w = width() > 0 ? width() : 400;
    if (w == _laidWidth)
        return;
    _laidWidth = w;
    const int lineWidth = std::max(40, w - 2 * kHitSide);
    const QFont plain = historyHitFont(kHitTitlePixels);
    const QFontMetrics bold(historyHitFont(kHitTitlePixels, 700));
    const QColor boldColor = skinOf(this).text;
    _boldColor = boldColor;
    const int step = historyHitLineStep();
    const int dateHeight = QFontMetrics(historyHitFont(kHitDatePixels)).height();
    int y = 0;
    for (auto& row : _rows) {
        row->lines.clear();
        auto first = std::make_unique<QTextLayout>(row->text, plain);
        // How much fits on the first line is not known yet, so the formats cover the whole text. A
        // single line is created, so drawing this layout shows that line alone.
        first->setFormats(historyBoldRanges(row->spans, 0, row->text.size(), boldColor));
        first->beginLayout();
        QTextLine line = first->createLine();
        // Unless a line says otherwise nothing is left over, so an empty text still gets one
        // layout and a one-line row.
        qsizetype restAt = row->text.size();
        if (line.isValid()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, 0));
            restAt = line.textStart() + line.textLength();
        }
        first->endLayout();
        row->lines.push_back(std::move(first));
        if (restAt < row->text.size()) {
            // The second line: what fits, with an ellipsis when the text goes
            // on (measured in bold, so a bold word still fits).
            const QString rest = row->text.mid(restAt);
            QString shown = bold.elidedText(rest, Qt::ElideRight, lineWidth);
            qsizetype kept = shown.size();
            if (shown != rest) {
                // The last character of the shortened text is the ellipsis, so 31 shown characters
                // mean 30 kept ones. The bold formats below end at this count, which leaves the
                // ellipsis plain.
                kept = std::max<qsizetype>(0, shown.size() - 1);
                // Never cut a character in two.
                if (kept > 0 && rest.at(kept - 1).isHighSurrogate())
                    --kept;
                shown = rest.left(kept) + QChar(0x2026);
            }
            auto second = std::make_unique<QTextLayout>(shown, plain);
            second->setFormats(historyBoldRanges(row->spans, restAt, restAt + kept, boldColor));
            second->beginLayout();
            QTextLine next = second->createLine();
            if (next.isValid()) {
                // The text has already been cut to fit, so the doubled width just keeps the layout
                // from breaking it once more.
                next.setLineWidth(lineWidth * 2);
                // Both layouts are drawn from the same origin, so the second carries its own
                // offset of one line step.
                next.setPosition(QPointF(0, step));
            }
            second->endLayout();
            row->lines.push_back(std::move(second));
        }
        row->y = y;
        row->height = kHitPadTop + int(row->lines.size()) * step + kHitDateGap + dateHeight + kHitPadBottom;
        y += row->height;
    }
    if (_footer != HistorySearchPanel::Footer::none) {
        const QRect footer(0, y, w, kHitFooterHeight);
        _spinner->setGeometry(QRect(footer.center() - QPoint(12, 12), QSize(24, 24)));
        const QSize button = _button->sizeHint();
        _button->setGeometry(QRect(footer.center() - QPoint(button.width() / 2, button.height() / 2), button));
        y += kHitFooterHeight;
    }
    y += kHitListEnd;
    if (y != _height) {
        // Stored before the limits are set, because those can resize the widget and lead back here
        // through resizeEvent. With the width unchanged that inner call returns at once.
        _height = y;
        setMinimumHeight(_height);
        setMaximumHeight(_height);
    }
}

void HistoryHitList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void HistoryHitList::paintEvent(QPaintEvent* event)
{
    const KestuSkin& skin = skinOf(this);
    if (skin.text != _boldColor) {
        // Another skin: the bold pieces take its text colour.
        _laidWidth = -1;
        layOut();
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont dateFont = historyHitFont(kHitDatePixels);
    const int dateHeight = QFontMetrics(dateFont).height();
    const int step = historyHitLineStep();
    const QRect dirty = event->rect();
    for (const auto& row : _rows) {
        // Rows outside the exposed area are skipped, so scrolling a long list does not redraw all
        // of it.
        if (row->y > dirty.bottom() || row->y + row->height < dirty.top())
            continue;
        // Plain text takes its colour from this pen, while the bold pieces carry the colour that
        // layOut put in their formats.
        p.setPen(skin.subtext);
        // Centres the font's height in the 18-pixel line step; a font taller than the step gives a
        // negative offset and spreads evenly above and below.
        const QPointF at(kHitSide, row->y + kHitPadTop + (step - QFontMetrics(historyHitFont(kHitTitlePixels)).height()) / 2.0);
        for (const auto& layout : row->lines)
            layout->draw(&p, at);
        p.setFont(dateFont);
        p.setPen(skin.subtext);
        const int dateY = row->y + kHitPadTop + int(row->lines.size()) * step + kHitDateGap;
        p.drawText(QRect(kHitSide, dateY, width() - 2 * kHitSide, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   row->date);
    }
}

void HistoryHitList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int y = int(event->position().y());
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        // The rows follow each other without gaps, the lower edge belonging to the next row. A
        // click in the footer strip or the end space matches none and does nothing.
        if (y >= _rows[i]->y && y < _rows[i]->y + _rows[i]->height) {
            if (_onTap)
                _onTap(int(i));
            // The tap can close the panel this list belongs to, so the rows are not touched after
            // it.
            return;
        }
    }
}

// --- the panel --------------------------------------------------------------

HistorySearchPanel::HistorySearchPanel(std::uint64_t chatId, std::function<void()> onClose, QWidget* parent,
                                       HistoryPageSearch search)
    : QWidget(parent)
    , _chatId(chatId)
    , _onClose(std::move(onClose))
    , _search(std::move(search))
{
    followSkin(this);
    setObjectName(QStringLiteral("history search"));
    // The background comes from paintEvent, which fills the panel with the skin's surface colour.
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(12, 0, 4, 8);
    row->setSpacing(4);
    auto* box = new HistorySearchBox(this);
    _field = box->edit();
    row->addWidget(box, 1);
    auto* close = new IconButton(Icons::close, 24, this);
    close->setObjectName(QStringLiteral("history search close"));
    close->setFixedSize(40, 40);
    close->setOnTap([this] {
        if (_onClose)
            _onClose();
    });
    row->addWidget(close);
    column->addLayout(row);

    auto* content = new QWidget(this);
    _content = new QStackedLayout(content);
    // The media view pages through the same search function, and its taps take the same way out
    // through open.
    _media = new HistoryMedia(
        chatId, [this](const ChatMessage& message) { open(message); }, content, _search);
    _content->addWidget(_media);

    _hitsPage = new QWidget(content);
    _hitsStates = new QStackedLayout(_hitsPage);
    _scroll = new QScrollArea(_hitsPage);
    _scroll->setObjectName(QStringLiteral("history hits"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport's content is made transparent so that the surface painted by the panel shows
    // behind the hits.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    // Created without a parent, because setWidget hands the list to the scroll area, which then
    // owns it.
    _list = new HistoryHitList();
    _scroll->setWidget(_list);
    _hitsStates->addWidget(_scroll);
    _spinnerPage = historyCentred(new Spinner(28, nullptr), _hitsPage);
    _hitsStates->addWidget(_spinnerPage);
    auto* retry = new HistoryOutlinedButton(appStrings().commonRetry(), nullptr);
    retry->setObjectName(QStringLiteral("history search retry"));
    retry->setOnTap([this] { run(); });
    _retryPage = historyCentred(retry, _hitsPage);
    _hitsStates->addWidget(_retryPage);
    _text = new QLabel();
    _text->setObjectName(QStringLiteral("history search text"));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setFont(historyHitFont(14));
    _textPage = historyCentred(_text, _hitsPage);
    _hitsStates->addWidget(_textPage);
    _content->addWidget(_hitsPage);
    column->addWidget(content, 1);

    connect(_field, &QLineEdit::textChanged, this, [this] { onChanged(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { nearEnd(); });
    // The field is still empty here, so this first call brings up the media view.
    redraw();
}

// The timer's callbacks hold a bare pointer to the panel, so none may fire once it is being
// destroyed.
HistorySearchPanel::~HistorySearchPanel() { _timer.stop(); }

// The order of the tests matters. Hits come before failure, so a later page that fails leaves the
// list up and shows Retry in its footer. An empty answer with more to scan keeps the spinner
// instead of claiming that nothing was found. A query still waiting for its delay shows the
// prompt.
HistorySearchPanel::Body HistorySearchPanel::body() const
{
    if (_field->text().trimmed().isEmpty())
        return Body::media;
    if (!_hits.empty())
        return Body::hits;
    if (_failed)
        return Body::retry;
    if (_loading || (_searched && _hasMore))
        return Body::spinner;
    return _searched ? Body::nothing : Body::prompt;
}

// Concerns pages after the first: without hits the body itself shows the spinner or Retry, so
// there is no footer.
HistorySearchPanel::Footer HistorySearchPanel::footer() const
{
    if (_hits.empty() || !_hasMore)
        return Footer::none;
    if (_loading)
        return Footer::spinner;
    return _failed ? Footer::retry : Footer::more;
}

void HistorySearchPanel::onChanged()
{
    _timer.stop();
    // An answer still on its way carries the old number and is dropped on arrival. That is why
    // _loading can be cleared below while the request is running, letting the new query start its
    // own.
    ++_generation;
    _hits.clear();
    _cursor = 0;
    const bool query = !_field->text().trimmed().isEmpty();
    // With a blank field there is nothing to ask for, and run refuses to start while this is
    // false.
    _hasMore = query;
    _searched = false;
    _loading = false;
    _failed = false;
    redraw();
    if (query)
        _timer.start(kHistorySearchDebounceMs, [this] { run(); });
}

void HistorySearchPanel::run()
{
    // The delay, the scroll bar, both buttons and the follow-up timer all come through here, so
    // this test keeps one page at a time on its way for a query.
    if (_loading || !_hasMore)
        return;
    runLogged(runPage(), QStringLiteral("history search: page"));
}

QCoro::Task<void> HistorySearchPanel::runPage()
{
    // Both are taken before the wait: afterwards the panel may be gone or the query may be another
    // one.
    QPointer<HistorySearchPanel> self(this);
    const int generation = _generation;
    const QString query = _field->text().trimmed();
    // Set before the co_await, so that a scroll or a tap during the wait does not ask for the same
    // page twice.
    _loading = true;
    _failed = false;
    redraw();
    auto asking = askHistoryPage(_search, textSearchPage(_chatId, query, _cursor), QStringLiteral("history search"));
    const std::optional<SearchHistoryResponse> answer = co_await asking;
    // The pointer is tested first, since _generation can be read only while the panel exists. A
    // late answer leaves all state alone, because it now belongs to the newer query.
    if (!self || generation != _generation)
        co_return;
    _loading = false;
    if (!answer) {
        // The cursor and the hits stay as they were, so Retry asks for the same page again.
        _failed = true;
        redraw();
        co_return;
    }
    // A cursor that does not move down ends the paging.
    const std::optional<std::uint64_t> next = nextTextSearchCursor(*answer, _cursor);
    for (const ChatMessage& message : answer->messages())
        _hits.push_back(message);
    _hasMore = next.has_value();
    if (next)
        _cursor = *next;
    // Set only after an answer; together with empty hits and no further page it is what lets body
    // report that nothing was found.
    _searched = true;
    redraw();
    // The server scans in windows: an empty one with more to scan goes on.
    if (_hasMore && answer->messages_size() == 0)
        _timer.start(kHistorySearchFollowMs, [this] { run(); });
}

// Asks for more when little is left below the view: a maximum of 2000 and a value of 1850 leave
// 150 pixels. After a failure it stays quiet, so scrolling does not repeat a failing request and
// the user has to tap Retry. A list too short to scroll sends no signal, and there the footer
// button serves.
void HistorySearchPanel::nearEnd()
{
    if (!_hasMore || _failed)
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (std::max(0, bar->maximum() - bar->value()) < kHistorySearchNearEnd)
        run();
}

void HistorySearchPanel::open(const ChatMessage& message)
{
    // Both ids are copied before the close callback runs, because closing may destroy the panel
    // and the message with it. After that call only these locals are used.
    const auto chatId = std::int64_t(_chatId);
    const auto messageId = std::int64_t(message.id());
    if (_onClose)
        _onClose();
    requestJumpToMessage(chatId, messageId);
}

void HistorySearchPanel::redraw()
{
    const Body shown = body();
    _content->setCurrentWidget(shown == Body::media ? static_cast<QWidget*>(_media) : _hitsPage);
    // The hit list keeps its old rows while the media view covers it; the next query starts with
    // no hits and clears them through setHits before they can be seen.
    if (shown == Body::media)
        return;
    switch (shown) {
    case Body::hits:
        _hitsStates->setCurrentWidget(_scroll);
        break;
    case Body::retry:
        _hitsStates->setCurrentWidget(_retryPage);
        break;
    case Body::spinner:
        _hitsStates->setCurrentWidget(_spinnerPage);
        break;
    case Body::nothing:
    case Body::prompt: {
        _text->setText(shown == Body::nothing ? appStrings().searchNothing() : appStrings().chatSearchPrompt());
        followSkinText(_text, &KestuSkin::subtext);
        _hitsStates->setCurrentWidget(_textPage);
        break;
    }
    case Body::media:
        break;
    }
    // Runs for the spinner, retry and text pages too, so the list is already up to date, or empty,
    // when it comes to the front.
    _list->setHits(
        _hits, _field->text().trimmed(), footer(),
        [this](int index) {
            if (index >= 0 && std::size_t(index) < _hits.size()) {
                const ChatMessage hit = _hits[std::size_t(index)];
                open(hit);
            }
        },
        [this] { run(); });
}

void HistorySearchPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), skinOf(this).surface);
}

void HistorySearchPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The field takes the focus at the first showing only; being hidden and shown again does not
    // pull it away from another widget.
    if (_focused)
        return;
    _focused = true;
    // After the first frame, so the field is laid out and on screen.
    QTimer::singleShot(0, _field, [field = QPointer<QLineEdit>(_field)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

QWidget* historySearchPanelFor(AppShell& shell, OpenChat& chat)
{
    // The close callback is stored in the panel and may run after the shell is gone, so it holds a
    // guarded pointer and then does nothing. Of the chat only the id is kept.
    QPointer<AppShell> owner(&shell);
    return new HistorySearchPanel(chat.chat().id(), [owner] {
        if (owner)
            owner->state().closeChatSearch();
    });
}

}  // namespace kestu
