/*
 * Lays out and paints the cards of the board in five layouts, and turns presses, drags and wheel
 * turns into scrolling, opening and moving cards. rebuild() is the hub: it recomputes _panels from
 * the board's data and the scroll offsets, and painting and hit tests then read those rectangles,
 * which are already in widget coordinates. Input handlers change an offset first and rebuild
 * after, and pointers or references into _panels are stale from then on. A press stays undecided
 * until it is held (a card drag), moves (a scroll) or is let go (a tap). workCardHeight() and
 * paintCard() step through the same lines and must change together.
 */
#include "app/screens/work/board/work_board_body.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

#include <QtCore/QTimeZone>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/work/board/work_board.h"
#include "app/spaces/work_helpers.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr double kBoardPad = 10;      // inside a card
constexpr double kBoardGap = 10;      // between panels
constexpr double kBoardCardGap = 6;   // 3 above and 3 below a card
constexpr double kBoardHeader = 34;   // a panel's or group's header
constexpr double kBoardNewCard = 34;
// With a new-card button a row keeps 118 of its 200 px for the cards: 34 go to the header, 38 to
// the button and its margin, 10 to the scroll bar and its gaps. Cards there are cut to 112.
constexpr double kBoardRowHeight = 200;
constexpr double kBoardStripCard = 210;
constexpr double kBoardChipHeight = 18;
constexpr double kBoardBar = 4;        // a panel's scroll bar, drawn
constexpr double kBoardBarReach = 8;   // and the room around it a press finds
constexpr double kBoardThumbMin = 24;
constexpr int kBoardChipLines = 3;  // more tags than this shows end in "+N"
constexpr Icon kBoardFlagIcon{0xe153};
constexpr Icon kBoardClipIcon{0xe226};

QFont boardFont(int pixels, int weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// The transparent fallback still leaves the flag's place empty, because the callers shift the
// title for any priority but 0.
QColor boardFlagColour(std::int32_t priority)
{
    if (priority == 1)
        return QColor(0xFF, 0xA7, 0x26);
    if (priority == 2)
        return QColor(0xE5, 0x39, 0x35);
    return QColor(0, 0, 0, 0);  // an importance the board does not know
}

// The tag chips of a face, line by line; past the last line allowed, one
// chip counts the rest.
struct BoardChipRun {
    // The rectangles are relative to the top left of the run; paintCard() moves them to their
    // place in the card.
    std::vector<std::pair<QString, QRectF>> chips;
    double height = 0;
};

// Used for both measuring and painting, with the card's inner width, so the chips land where the
// height was reserved for them.
BoardChipRun boardChips(const WorkTask& task, double width)
{
    BoardChipRun run;
    if (task.tags_size() == 0)
        return run;
    const QFontMetricsF metrics(boardFont(11, 600));
    double x = 0;
    int line = 0;
    for (int i = 0; i < task.tags_size(); ++i) {
        QString text = QLatin1Char('#') + QString::fromStdString(task.tags(i)).left(64);
        // 14 px of padding around the text. A tag wider than the card gets the full width, and
        // paintCard() elides its text.
        double chip = std::min(width, std::ceil(metrics.horizontalAdvance(text)) + 14);
        // The test for x > 0 keeps an over-wide first chip from leaving an empty line above
        // itself.
        if (x > 0 && x + chip > width) {
            ++line;
            x = 0;
        }
        if (line == kBoardChipLines - 1 && i < task.tags_size() - 1) {
            // Keep room on the last line for the count of those left out.
            const QString more = QStringLiteral("+%1").arg(task.tags_size() - i);
            // The count includes the tag at hand, since its chip gives way to it: stopping at
            // index 5 of 8 tags reads "+3".
            const double moreWidth = metrics.horizontalAdvance(more) + 12;
            if (x + chip + 4 + moreWidth > width) {
                run.chips.emplace_back(more, QRectF(x, line * (kBoardChipHeight + 4), moreWidth, kBoardChipHeight));
                break;
            }
        }
        if (line >= kBoardChipLines)
            break;
        run.chips.emplace_back(text, QRectF(x, line * (kBoardChipHeight + 4), chip, kBoardChipHeight));
        x += chip + 4;
    }
    // The last line has no gap under it: one line is 18 px high, two are 40, three are 62.
    run.height = (line + 1) * (kBoardChipHeight + 4) - 4;
    return run;
}

// Decides whether a card has its 18 px line of marks, for the height as well as for the painting.
// A start time alone opens no such line.
bool boardHasMarks(const WorkTask& task)
{
    return task.checklist_size() > 0 || task.attachments_size() > 0 || task.due_at() != 0;
}

// An empty title still takes one line of the font. The height of 1e6 lets the text wrap freely,
// and the floor of 20 px keeps a very narrow card measurable. paintCard() draws with the same font
// and word wrap, so the result holds there.
double boardTitleHeight(const WorkTask& task, double textWidth)
{
    const QFontMetricsF metrics(boardFont(14, 600));
    const QString title = QString::fromStdString(task.title());
    return std::max(metrics.height(),
                    metrics.boundingRect(QRectF(0, 0, std::max(20.0, textWidth), 1e6), Qt::TextWordWrap, title).height());
}

}  // namespace

// Adds up the lines in the order paintCard() draws them; a line added to one must be added to the
// other, or cards overlap or cut their text. A card with a due time and a creation time, but no
// assignees or tags, is 10 + title + 6 + 18 + 16 + 10, so 60 px plus its title.
double workCardHeight(const WorkTask& task, double width)
{
    const double inner = width - 2 * kBoardPad;
    const bool flag = task.priority() != 0;
    // A flag takes 20 px from the title's width, which can make the title wrap onto one more line.
    double height = kBoardPad + boardTitleHeight(task, inner - (flag ? 20 : 0));
    // The gap of 6 opens once, before the marks or the assignees, whichever comes first. Tags
    // bring their own gap of 4.
    if (task.due_at() != 0 || task.assignee_ids_size() > 0 || task.checklist_size() > 0 || task.attachments_size() > 0)
        height += 6;
    if (boardHasMarks(task))
        height += 18;
    if (task.assignee_ids_size() > 0)
        height += 18;
    if (task.tags_size() > 0)
        height += 4 + boardChips(task, inner).height;
    if (task.created_at() != 0)
        height += 16;
    return height + kBoardPad;
}

WorkBoardBody::WorkBoardBody(WorkBoard* board, QWidget* parent)
    : QWidget(parent)
    , _board(board)
{
    setObjectName(QStringLiteral("workBoardBody"));
    // Moves arrive without a pressed button too; mouseMoveEvent() drops them while no press is
    // open.
    setMouseTracking(true);
    followSkin(this);
    // Labels and the empty text are stored by the layout, so a new language needs a new layout and
    // not just a repaint.
    onLanguageChange(this, [this] { rebuild(); });
}

WorkBoardBody::~WorkBoardBody() = default;

// To be called after any change of cards, size, language or scroll offset. The focused card can be
// found only in a finished layout, so its scroll is set after the first pass, and a second pass
// runs if that moved anything.
void WorkBoardBody::rebuild()
{
    layoutPanels();
    if (bringFocusIntoView())
        layoutPanels();
    update();
}

// Once per focused card: the scroll that shows it stands so that the card
// begins 15 % into the view; a card not shown forgets it.
bool WorkBoardBody::bringFocusIntoView()
{
    const std::optional<std::uint64_t> focus = _board->focus();
    if (!focus) {
        // Forgetting the card here lets the same id be scrolled to again when it is focused a
        // second time.
        _shownFocus.reset();
        return false;
    }
    if (_shownFocus == focus)
        return false;
    for (const Panel& panel : _panels) {
        for (const Card& card : panel.cards) {
            if (card.id != *focus)
                continue;
            // Noted before the scroll is worked out, so later rebuilds leave the user's own
            // scrolling alone even when no scroll was needed now.
            _shownFocus = focus;
            // Groups of the list and of my day have no scroll of their own, so the whole list
            // moves. The card's top already has the offset taken off; adding it back gives the
            // place in the content. In a view 600 high at offset 0, a card at 900 asks for offset
            // 810.
            if (panel.header) {
                const double most = std::max(0.0, _listExtent - height());
                const double next = std::clamp(_listOffset + card.rect.top() - 0.15 * height(), 0.0, most);
                if (next == _listOffset)
                    return false;
                _listOffset = next;
                return true;
            }
            const bool across = _board->layout() == BoardLayout::rows;
            const auto lead = [across](const QRectF& rect) { return across ? rect.left() : rect.top(); };
            // The distance to the panel's first card is free of the current scroll, as both
            // rectangles are shifted by it alike.
            const double within = lead(card.rect) - lead(panel.cards.front().rect);
            const double most = std::max(0.0, panel.contentExtent - panel.viewExtent);
            const double next = std::clamp(within - 0.15 * panel.viewExtent, 0.0, most);
            double& scroll = _panelScroll[panel.column];
            if (scroll == next)
                return false;
            scroll = next;
            return true;
        }
    }
    // The focused card is not laid out, perhaps because it is not loaded yet or is filtered out.
    // Leaving it unmarked means a later rebuild that does place it will scroll to it.
    _shownFocus.reset();
    return false;
}

// Column widths, wrapped titles and scroll ranges all follow from the size, so nothing of the old
// layout can be kept.
void WorkBoardBody::resizeEvent(QResizeEvent*) { rebuild(); }

// The scroll is already in the rectangle, so it may lie outside the visible part of its panel or
// of the widget.
std::optional<QRectF> WorkBoardBody::cardRect(std::uint64_t id) const
{
    for (const Panel& panel : _panels)
        for (const Card& card : panel.cards)
            if (card.id == id)
                return card.rect;
    return std::nullopt;
}

// For a group of the list layout this is the header strip without its cards.
std::optional<QRectF> WorkBoardBody::panelRect(const QString& column) const
{
    for (const Panel& panel : _panels)
        if (panel.column == column)
            return panel.rect;
    return std::nullopt;
}

double WorkBoardBody::cardHeight(const WorkTask& task, double width)
{
    // A card is measured again only when it changed or its width did.
    const std::uint64_t stamp = _board->stampOf(task.id());
    // One measurement is held per task, so a new width overwrites the old one.
    MeasuredCard& measured = _heights[task.id()];
    // A stamp of 0 means the board does not hold the task. Its changes could not be noticed, so it
    // is measured each time.
    if (measured.stamp != stamp || measured.width != width || stamp == 0) {
        measured = {stamp, width, workCardHeight(task, width)};
    }
    return measured.height;
}

// panel.scroll must be set before the call, and cards are appended, so a second run needs
// panel.cards cleared first. Downwards, cards 60 and 80 high start at 3 and 69 and return 152; in
// a strip two cards start at 0 and 218 and return 436. The trailing gap is part of the extent.
double WorkBoardBody::placeCards(Panel& panel, const std::vector<const WorkTask*>& cards, const QRectF& area, bool strip)
{
    // Runs the cards from the panel's own scroll; returns their extent.
    double at = 0;
    for (const WorkTask* task : cards) {
        Card card{task->id(), {}};
        if (strip) {
            // A strip card keeps its fixed width and is cut to the row's height; paintCard() then
            // leaves out the lines that do not fit.
            const double height = std::min(area.height() - kBoardCardGap, cardHeight(*task, kBoardStripCard));
            card.rect = QRectF(area.left() + at - panel.scroll, area.top() + kBoardCardGap / 2, kBoardStripCard, height);
            at += kBoardStripCard + 8;
        } else {
            const double height = cardHeight(*task, area.width());
            card.rect = QRectF(area.left(), area.top() + at + kBoardCardGap / 2 - panel.scroll, area.width(), height);
            at += height + kBoardCardGap;
        }
        panel.cards.push_back(card);
    }
    return at;
}

void WorkBoardBody::layoutPanels()
{
    // Ends the life of each Panel pointer and reference handed out before. Code that goes on after
    // a rebuild must work from copies or look the panel up again by its column.
    _panels.clear();
    _emptyText.clear();
    // Without a visible column nothing is laid out in any layout, my day included.
    if (_board->visibleColumns().isEmpty())
        return;
    switch (_board->layout()) {
    case BoardLayout::columns:
        layoutColumns();
        break;
    case BoardLayout::rows:
        layoutRows();
        break;
    case BoardLayout::grid:
        layoutGrid();
        break;
    case BoardLayout::list:
        layoutList(true);
        break;
    case BoardLayout::day:
        layoutList(false);
        break;
    }
}

// A panel with its header, its cards and the new-card button, in `rect`.
static WorkBoardBody::Panel boardPanelFrame(const QString& column, const QRectF& rect, bool mayCreate)
{
    // The column keeps its exact name, as it is the key for scroll offsets, drops and new cards;
    // just the label is put in capitals. newCard stays an empty rectangle for a user who may not
    // create cards, and the rest of the code tests that with isEmpty().
    WorkBoardBody::Panel panel;
    panel.column = column;
    panel.label = column.toUpper();
    panel.rect = rect;
    if (mayCreate)
        panel.newCard = QRectF(rect.left() + 6, rect.bottom() - kBoardNewCard - 4, rect.width() - 12, kBoardNewCard);
    return panel;
}

void WorkBoardBody::fillPanel(Panel& panel, const std::vector<const WorkTask*>& cards, const QRectF& area, bool strip)
{
    panel.across = strip;
    // Read before the cards are placed, since placeCards() shifts them by it.
    panel.scroll = _panelScroll[panel.column];
    panel.count = int(cards.size());
    panel.viewExtent = strip ? area.width() : area.height();
    panel.contentExtent = placeCards(panel, cards, area, strip);
    // A panel that was scrolled and lost cards comes back into range.
    const double most = std::max(0.0, panel.contentExtent - panel.viewExtent);
    // Example: 900 px of cards in a view of 400, scrolled to 500, shrink to 700. The most is now
    // 300, so the stored offset is set to 300 and the cards are placed again. The extent does not
    // depend on the scroll and stays valid.
    if (panel.scroll > most) {
        _panelScroll[panel.column] = most;
        panel.scroll = most;
        panel.cards.clear();
        placeCards(panel, cards, area, strip);
    }
    // When the cards fit, bar and thumb stay empty, which painting and presses read as no bar. The
    // return also keeps the divisions below from a zero.
    if (most <= 0 || panel.viewExtent <= 0)
        return;
    // The bar runs beside the cards (under them in a row), its thumb as long
    // as the part shown.
    panel.bar = strip ? QRectF(area.left(), area.bottom() + 2, area.width(), kBoardBar)
                      : QRectF(area.right() + 2, area.top(), kBoardBar, area.height());
    const double track = panel.viewExtent;
    // Example: a view of 400 over 1000 px of cards gives a thumb of 160 and a most of 600;
    // scrolled to 300, it stands 120 along the track. The floor of 24 keeps it large enough to
    // grab, and it never outgrows the track.
    const double thumb = std::min(track, std::max(kBoardThumbMin, track * panel.viewExtent / panel.contentExtent));
    const double at = (track - thumb) * panel.scroll / most;
    panel.thumb = strip ? QRectF(panel.bar.left() + at, panel.bar.top(), thumb, kBoardBar)
                        : QRectF(panel.bar.left(), panel.bar.top() + at, kBoardBar, thumb);
}

void WorkBoardBody::layoutColumns()
{
    const QStringList columns = _board->visibleColumns();
    _columnWidth = boardColumnWidth(width(), int(columns.size()));
    // The extent has to be known before clampOffsets(), and the offset has to be in range before
    // the first x is taken from it. Three columns of 300 make 12 + 3 * 310 = 942; in a widget 800
    // wide the strip scrolls to 142 at most, which leaves 10 px after the last column.
    _stripExtent = 12 + columns.size() * (_columnWidth + kBoardGap);
    clampOffsets();
    double x = 12 - _stripOffset;
    for (const QString& column : columns) {
        const QRectF rect(x, 8, _columnWidth, height() - 16);
        Panel panel = boardPanelFrame(column, rect, _board->mayCreate());
        // The cards end above the new-card button, or near the panel's bottom edge when there is
        // none.
        const double bottom = panel.newCard.isEmpty() ? rect.bottom() - 6 : panel.newCard.top() - 4;
        const QRectF area(rect.left() + 8, rect.top() + kBoardHeader, rect.width() - 16, bottom - rect.top() - kBoardHeader);
        fillPanel(panel, _board->inColumn(column), area, false);
        _panels.push_back(std::move(panel));
        x += _columnWidth + kBoardGap;
    }
}

void WorkBoardBody::layoutRows()
{
    // Rows scroll up and down together through _listOffset, while each row's cards run sideways by
    // the panel's own offset.
    double y = 8 - _listOffset;
    for (const QString& column : _board->visibleColumns()) {
        const QRectF rect(12, y, width() - 24, kBoardRowHeight);
        Panel panel = boardPanelFrame(column, rect, _board->mayCreate());
        // Room under the cards for the row's scroll bar.
        const double bottom = (panel.newCard.isEmpty() ? rect.bottom() - 6 : panel.newCard.top() - 2) - kBoardBar - 4;
        const QRectF area(rect.left() + 8, rect.top() + kBoardHeader, rect.width() - 16, bottom - rect.top() - kBoardHeader);
        fillPanel(panel, _board->inColumn(column), area, true);
        _panels.push_back(std::move(panel));
        y += kBoardRowHeight + kBoardGap;
    }
    // Adding the offset back gives the unscrolled height, whatever the scroll was: three rows make
    // 8 + 3 * 210 = 638.
    _listExtent = y + _listOffset;
}

void WorkBoardBody::layoutGrid()
{
    const double available = width() - 24;
    // perRow divides below, so it must be at least 1.
    const int perRow = boardGridPerRow(available);
    const double panelWidth = (available - kBoardGap * (perRow - 1)) / perRow;
    // The height follows from the width: 800 px available make one panel 800 by 533, or two side
    // by side 395 by about 416.
    const double panelHeight = panelWidth / (perRow == 1 ? 1.5 : 0.95);
    const QStringList columns = _board->visibleColumns();
    double bottom = 0;
    for (int i = 0; i < columns.size(); ++i) {
        // Panels fill the grid row by row in column order; with two per row, index 3 stands in the
        // second row on the right.
        const int row = i / perRow;
        const QRectF rect(12 + (i % perRow) * (panelWidth + kBoardGap), 8 + row * (panelHeight + kBoardGap) - _listOffset,
                          panelWidth, panelHeight);
        Panel panel = boardPanelFrame(columns[i], rect, _board->mayCreate());
        const double cardsBottom = panel.newCard.isEmpty() ? rect.bottom() - 6 : panel.newCard.top() - 4;
        const QRectF area(rect.left() + 8, rect.top() + kBoardHeader, rect.width() - 16,
                          cardsBottom - rect.top() - kBoardHeader);
        fillPanel(panel, _board->inColumn(columns[i]), area, false);
        // Taken free of the scroll, so the extent stays the same while the grid moves.
        bottom = rect.bottom() + _listOffset;
        _panels.push_back(std::move(panel));
    }
    _listExtent = bottom + 8;
}

// Lays out the list (all) by column, or my day by due time. Day groups carry an empty column name
// and are no drop targets, as a due time is not a column to move a card to; they get no new-card
// button either.
void WorkBoardBody::layoutList(bool all)
{
    const AppLocalizations& texts = appStrings();
    std::vector<std::tuple<QString, QString, std::vector<const WorkTask*>>> groups;  // column, label, cards
    if (all) {
        for (const QString& column : _board->visibleColumns())
            groups.emplace_back(column, column, _board->inColumn(column));
    } else {
        for (auto& [group, cards] : _board->dayGroups()) {
            const QString label = group == DayGroup::overdue ? texts.workDayOverdue()
                                  : group == DayGroup::today ? texts.workToday()
                                  : group == DayGroup::soon  ? texts.workDaySoon()
                                                             : texts.workDayNoDate();
            groups.emplace_back(QString(), label, std::move(cards));
        }
        // An empty day shows one text in place of panels. In the list an empty column still gets
        // its header, so it can take a new card or a drop.
        if (groups.empty()) {
            _emptyText = texts.workDayEmpty();
            return;
        }
    }
    double y = 4 - _listOffset;
    // Cards stop growing at 720 px and are centred: a width of 1000 leaves 140 on each side, a
    // width of 500 gives cards of 476 with 12 on each side.
    const double cardWidth = std::min(width() - 24.0, 720.0);
    const double left = (width() - cardWidth) / 2;
    for (auto& [column, label, cards] : groups) {
        Panel header;
        header.column = column;
        header.label = label.toUpper();
        header.header = true;
        header.dropTarget = all;
        header.count = int(cards.size());
        // The rectangle covers just the header strip, which is why hit tests on the cards of a
        // group must not check it.
        header.rect = QRectF(left, y, cardWidth, kBoardHeader);
        if (all && _board->mayCreate())
            header.newCard = QRectF(header.rect.right() - 30, y + 4, 26, 26);
        y += kBoardHeader;
        // The height of 0 does no harm, as placeCards() reads the area's height for strips only.
        const QRectF area(left, y, cardWidth, 0);
        Panel flat = header;
        const double extent = placeCards(flat, cards, area, false);
        header.cards = std::move(flat.cards);
        for (Card& card : header.cards)
            card.rect.translate(0, 0);
        header.contentExtent = extent;
        y += extent + 6;
        _panels.push_back(std::move(header));
    }
    _listExtent = y + _listOffset;
}

// Holds the strip of the columns layout in range, at 0 when the columns fit. _stripExtent must be
// up to date. The list's offset is clamped where it is changed instead.
void WorkBoardBody::clampOffsets()
{
    _stripOffset = std::clamp(_stripOffset, 0.0, std::max(0.0, _stripExtent - width()));
}

// Finds framed panels, not the groups of the list or of my day, so over those the wheel and
// presses fall through to the list. The pointer lasts until the next rebuild.
const WorkBoardBody::Panel* WorkBoardBody::panelAt(QPointF at) const
{
    for (const Panel& panel : _panels)
        if (!panel.header && panel.rect.contains(at))
            return &panel;
    return nullptr;
}

// Unlike panelAt() this also finds the headers of the list layout. Day groups are left out.
const WorkBoardBody::Panel* WorkBoardBody::dropTargetAt(QPointF at) const
{
    for (const Panel& panel : _panels)
        if (panel.dropTarget && !panel.column.isEmpty() && panel.rect.contains(at))
            return &panel;
    return nullptr;
}

std::optional<std::uint64_t> WorkBoardBody::cardAt(QPointF at) const
{
    // Groups are exempt from the panel test because their rectangle is the header and their cards
    // lie below it.
    for (const Panel& panel : _panels) {
        // A card scrolled out of its panel is not there to be taken.
        if (!panel.header && !panel.rect.contains(at))
            continue;
        for (const Card& card : panel.cards)
            if (card.rect.contains(at))
                return card.id;
    }
    return std::nullopt;
}

// Clamps the offset, so callers may pass any value. The column may be a reference into _panels, as
// dragScroll() passes one; it must not be read after rebuild(), and the loop has to end there too.
void WorkBoardBody::scrollPanelTo(const QString& column, double offset)
{
    for (const Panel& panel : _panels) {
        if (panel.header || panel.column != column)
            continue;
        _panelScroll[column] = std::clamp(offset, 0.0, std::max(0.0, panel.contentExtent - panel.viewExtent));
        rebuild();
        return;
    }
}

// The coordinate along which a panel's cards run, so one piece of code serves upright and sideways
// bars.
static double boardAlong(const WorkBoardBody::Panel& panel, QPointF point)
{
    return panel.across ? point.x() : point.y();
}

// Tries the new-card buttons first, then the scroll bars, then the cards, as these can overlap. A
// press on a button leaves _pressAt empty, so the moves that follow it do nothing.
void WorkBoardBody::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    _pressAt.reset();
    _pressPanel.clear();
    _scrollGrab = ScrollGrab::none;
    // "New card" lies over the end of its panel, where a scrolled card may pass under it.
    for (const Panel& panel : _panels) {
        if (!panel.newCard.isEmpty() && panel.newCard.contains(at)) {
            if (_board->onNewCard)
                _board->onNewCard(panel.column);
            return;
        }
    }
    // A press on a scroll bar takes its thumb, first brought under the pointer
    // when the press fell beside it.
    for (const Panel& panel : _panels) {
        if (panel.bar.isEmpty())
            continue;
        // Beside an upright bar the reach goes 8 px to the left, which takes in the last 6 px of
        // the cards, so a press there grabs the bar and not a card.
        const QRectF reach = panel.across ? panel.bar.adjusted(0, -kBoardBarReach / 2, 0, kBoardBarReach / 2)
                                          : panel.bar.adjusted(-kBoardBarReach, 0, kBoardBarReach / 2, 0);
        if (!reach.contains(at))
            continue;
        // A copy, since scrollPanelTo() below replaces _panels and leaves `panel` dangling. The
        // thumb's measures are copied for the same reason.
        const QString column = panel.column;
        const double along = boardAlong(panel, at);
        const double start = boardAlong(panel, panel.thumb.topLeft());
        const double length = panel.across ? panel.thumb.width() : panel.thumb.height();
        // Centres the thumb on the pointer. With a view of 400, 1000 px of cards and a thumb of
        // 160, a press 280 along the bar scrolls to (280 - 80) / 240 * 600 = 500.
        if (along < start || along > start + length) {
            const double room = panel.viewExtent - length;
            const double most = panel.contentExtent - panel.viewExtent;
            const double from = boardAlong(panel, panel.bar.topLeft());
            if (room > 0)
                scrollPanelTo(column, (along - from - length / 2) / room * most);
        }
        _scrollGrab = ScrollGrab::thumb;
        _grabPanel = column;
        // Read after the jump, so a drag goes on from the clamped offset now in place.
        _grabScroll = _panelScroll[column];
        _pressAt = at;
        return;
    }
    if (const Panel* panel = panelAt(at))
        _pressPanel = panel->column;
    _pressAt = at;
    if (_board->layout() == BoardLayout::columns) {
        // The pull past an edge counts only for a drag that began there.
        _atStart = _stripOffset <= 0;
        // When all columns fit, the strip is at its start and its end at once, and a pull either
        // way can step on.
        _atEnd = _stripOffset >= std::max(0.0, _stripExtent - width());
        _edgeFired = false;
        _pull = 0;
    }
    if (const auto id = cardAt(at)) {
        const QRectF rect = *cardRect(*id);
        // The dragged face has its own width, so the grab point is scaled to keep the same spot of
        // the card under the pointer: on a card twice as wide as the face, a grab at (100, 40)
        // becomes (50, 20).
        const double scale = kDragFaceWidth / rect.width();
        // Starts inactive. The timer makes it a drag once the press was held; a release before
        // that opens the card.
        _drag = Drag{*id, (at - rect.topLeft()) * scale, at, false};
        _pressTimer.start(kDragPressMs, [this] {
            if (!_drag)
                return;
            _drag->active = true;
            update();
        });
        return;
    }
}

// A press that moved before it was held scrolls what lies under it along
// the way it moved: a panel's cards along their run, else the strip
// sideways or the list up and down.
void WorkBoardBody::startScroll(QPointF at, QPointF moved)
{
    // An exact diagonal counts as up and down.
    const bool sideways = std::abs(moved.x()) > std::abs(moved.y());
    const BoardLayout layout = _board->layout();
    const Panel* panel = nullptr;
    // The panel is looked up by name because the one under the press may have been replaced by a
    // rebuild since.
    for (const Panel& candidate : _panels)
        if (!candidate.header && candidate.column == _pressPanel && !_pressPanel.isEmpty())
            panel = &candidate;
    const bool overflows = panel && panel->contentExtent > panel->viewExtent;
    // A panel takes the drag only when its cards overflow and run the way of the movement. A
    // sideways drag over a full column therefore moves the strip, and an up-and-down drag over a
    // row moves the list.
    if (overflows && sideways == panel->across) {
        _scrollGrab = ScrollGrab::panel;
        _grabPanel = panel->column;
        _grabScroll = panel->scroll;
    } else if (layout == BoardLayout::columns) {
        if (!sideways)
            return;
        _stripGrab = *_pressAt;
        _stripGrabOffset = _stripOffset;
    } else if (!sideways) {
        _scrollGrab = ScrollGrab::list;
        _grabScroll = _listOffset;
    }
    // From here the press is no longer a card's: a timer firing later would lift the card in the
    // middle of a scroll, and a kept drag would open it on release.
    _pressTimer.stop();
    _drag.reset();
    // Applies the way already gone, so the content does not lag behind the pointer by the distance
    // that decided the press.
    if (_scrollGrab != ScrollGrab::none)
        dragScroll(at);
}

void WorkBoardBody::dragScroll(QPointF at)
{
    // Counted from the press and not from the last move, so nothing adds up wrongly when an end is
    // reached. A list grabbed at 100 and pulled down 150 stands at 0; back at 80 from the press it
    // stands at 20.
    const QPointF delta = at - *_pressAt;
    switch (_scrollGrab) {
    case ScrollGrab::none:
        return;
    case ScrollGrab::list:
        _listOffset = std::clamp(_grabScroll - delta.y(), 0.0, std::max(0.0, _listExtent - height()));
        rebuild();
        return;
    case ScrollGrab::panel:
    case ScrollGrab::thumb:
        // Looked up by name on each move, as scrolling replaces the panels. If the column has gone
        // meanwhile, nothing scrolls.
        for (const Panel& panel : _panels) {
            if (panel.header || panel.column != _grabPanel)
                continue;
            const double along = panel.across ? delta.x() : delta.y();
            // Content follows the pointer, so its offset runs against the movement; a thumb runs
            // with it, scaled up to the content. With 240 px of room and a most of 600, moving the
            // thumb by 40 scrolls 100.
            if (_scrollGrab == ScrollGrab::panel) {
                scrollPanelTo(panel.column, _grabScroll - along);
            } else {
                const double length = panel.across ? panel.thumb.width() : panel.thumb.height();
                const double room = panel.viewExtent - length;
                if (room > 0)
                    scrollPanelTo(panel.column, _grabScroll + along * (panel.contentExtent - panel.viewExtent) / room);
            }
            return;
        }
        return;
    }
}

// Goes through the states a press can be in: a scroll, a strip pull, a lifted card, and last a
// press not yet decided. The settled ones return early, so a gesture does not change its kind
// halfway.
void WorkBoardBody::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (_scrollGrab != ScrollGrab::none) {
        dragScroll(at);
        return;
    }
    if (_stripGrab) {
        // What the strip cannot follow becomes the pull: at offset 0, moving 90 to the right wants
        // -90, leaves the strip at 0 and pulls by -90.
        const double wanted = _stripGrabOffset - (at.x() - _stripGrab->x());
        const double most = std::max(0.0, _stripExtent - width());
        _stripOffset = std::clamp(wanted, 0.0, most);
        _pull = wanted - _stripOffset;
        // Past the start steps by -1, past the end by 1, and once per press, however long the
        // pointer stays beyond the threshold.
        if (!_edgeFired && ((_atStart && _pull < -kEdgePull) || (_atEnd && _pull > kEdgePull))) {
            _edgeFired = true;
            if (_board->_roads.step)
                _board->_roads.step(_pull > 0 ? 1 : -1);
        }
        rebuild();
        return;
    }
    if (_drag && _drag->active) {
        _drag->at = at;
        const Panel* target = dropTargetAt(at);
        // An empty name means no target, and paintEvent() then highlights no panel.
        _hoverTarget = target ? target->column : QString();
        update();
        return;
    }
    if (!_pressAt)
        return;
    // Below the threshold on both axes the press stays undecided, so a slightly shaky hand can
    // still tap or lift a card.
    const QPointF moved = at - *_pressAt;
    if (std::max(std::abs(moved.x()), std::abs(moved.y())) < kDragSlop)
        return;
    startScroll(at, moved);
    // startScroll() only notes where the strip was grabbed; running the same event again moves it
    // at once.
    if (_stripGrab)
        mouseMoveEvent(event);
    else if (_scrollGrab == ScrollGrab::none)
        _pressAt.reset();  // nothing here scrolls that way
}

void WorkBoardBody::mouseReleaseEvent(QMouseEvent* event)
{
    _pressTimer.stop();
    _pressAt.reset();
    // A release that ends a scroll or a strip pull goes no further, so no card is opened or moved
    // by it.
    if (_scrollGrab != ScrollGrab::none) {
        _scrollGrab = ScrollGrab::none;
        return;
    }
    if (_stripGrab) {
        _stripGrab.reset();
        _atStart = _atEnd = false;
        _pull = 0;
        return;
    }
    if (!_drag)
        return;
    // Copied and cleared before the board is called, so whatever that call sets off finds no drag
    // still open.
    const Drag drag = *_drag;
    _drag.reset();
    _hoverTarget.clear();
    update();
    // Looked up at the end of the press by its id: a card that was removed while held is simply
    // let go.
    const WorkTask* task = _board->taskById(drag.id);
    if (!task)
        return;
    // Let go before the hold time: a tap. The column passed is the card's own, which can differ
    // from the panel that shows it when the board does not list that column.
    if (!drag.active) {
        if (_board->onOpen)
            _board->onOpen(*task, QString::fromStdString(task->column()));
        return;
    }
    // A drop beside all targets changes nothing. move() takes the task and the column by value, so
    // both outlast a rebuild that happens while it is still running.
    if (const Panel* target = dropTargetAt(event->position()))
        runLogged(_board->move(*task, target->column), QStringLiteral("board: move"));
}

void WorkBoardBody::wheelEvent(QWheelEvent* event)
{
    // The angle comes in eighths of a degree: a usual notch of 120 is 15 degrees and scrolls 30
    // px. The signs are turned below, because offsets grow downwards and to the right.
    const QPointF delta = event->angleDelta() / 8.0 * 2.0;  // pixels
    const double vertical = -delta.y();
    const double horizontal = -delta.x();
    const Panel* panel = panelAt(event->position());
    // Stays 0 when the pointer is over no framed panel or over one whose cards fit; the wheel then
    // goes to the strip or the list.
    const double most = panel ? std::max(0.0, panel->contentExtent - panel->viewExtent) : 0.0;
    const BoardLayout layout = _board->layout();
    if (layout == BoardLayout::columns) {
        // A column whose cards overflow scrolls itself; otherwise the strip moves.
        if (most > 0) {
            _panelScroll[panel->column] = std::clamp(_panelScroll[panel->column] + vertical, 0.0, most);
        } else {
            // An ordinary wheel moves the strip too, by whichever direction is the stronger.
            _stripOffset += std::abs(vertical) > std::abs(horizontal) ? vertical : horizontal;
            clampOffsets();
        }
    } else if (layout == BoardLayout::rows && most > 0 &&
               (std::abs(horizontal) > std::abs(vertical) || event->modifiers() & Qt::ShiftModifier)) {
        // A row's cards run sideways: a sideways (or shifted) wheel moves them.
        const double step = std::abs(horizontal) > std::abs(vertical) ? horizontal : vertical;
        _panelScroll[panel->column] = std::clamp(_panelScroll[panel->column] + step, 0.0, most);
    } else if (layout == BoardLayout::grid && most > 0 && vertical != 0 &&
               !(vertical < 0 ? panel->scroll <= 0 : panel->scroll >= most)) {
        // A grid panel scrolls its cards; at its end the wheel goes on to the grid.
        _panelScroll[panel->column] = std::clamp(_panelScroll[panel->column] + vertical, 0.0, most);
    } else {
        // Reached by the list and my day, by rows turned up or down, and by grid panels that fit
        // or stand at their end.
        _listOffset = std::clamp(_listOffset + vertical, 0.0, std::max(0.0, _listExtent - height()));
    }
    rebuild();
    event->accept();
}

// `visible` is the room the card may show in, in widget coordinates. The steps of y must match
// workCardHeight() and are taken even when a line is left out, so the lines below keep their
// places.
void WorkBoardBody::paintCard(QPainter& painter, const WorkTask& task, const QRectF& rect, bool focused,
                              double opacity, const QRectF& visible) const
{
    // A line is drawn whole or not at all: a card half scrolled out shows
    // its lines that fit, none of them sliced.
    const QRectF room = visible.adjusted(-0.5, -0.5, 0.5, 0.5);
    const auto fits = [&room](const QRectF& line) { return room.contains(line); };
    const KestuSkin& skin = skinOf(this);
    painter.save();
    painter.setOpacity(opacity);
    const double radius = std::min(skin.radius, 14.0);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.setPen(Qt::NoPen);
    QColor shadow(0, 0, 0, 40);
    painter.setBrush(shadow);
    painter.drawRoundedRect(rect.translated(0, 2), radius, radius);
    painter.setBrush(skin.cardLit().brush(rect));
    painter.setPen(QPen(focused ? skin.accent : skin.hairline, focused ? 1.5 : 1));
    painter.drawPath(shape);
    // Intersected with the clip already set, so a card stays inside its panel as well as its own
    // round corners. restore() undoes it.
    painter.setClipPath(shape, Qt::IntersectClip);

    const double inner = rect.width() - 2 * kBoardPad;
    double y = rect.top() + kBoardPad;
    double x = rect.left() + kBoardPad;
    const bool flag = task.priority() != 0;
    const double titleHeight = boardTitleHeight(task, inner - (flag ? 20 : 0));
    if (flag) {
        // The flag is held to the first line's height at most, so it may show although a long
        // title does not fit and is left out.
        if (fits(QRectF(x, y, inner, std::min(titleHeight, 18.0))))
            paintIcon(painter, kBoardFlagIcon, QRectF(x, y, 16, 18), 16, boardFlagColour(task.priority()));
        // Shifts the title even when the flag was not drawn, to match the width it was measured
        // with.
        x += 20;
    }
    painter.setFont(boardFont(14, 600));
    painter.setPen(skin.text);
    if (const QRectF title(x, y, inner - (flag ? 20 : 0), titleHeight); fits(title))
        painter.drawText(title, Qt::TextWordWrap, QString::fromStdString(task.title()));
    y += titleHeight;
    if (task.due_at() != 0 || task.assignee_ids_size() > 0 || task.checklist_size() > 0 || task.attachments_size() > 0)
        y += 6;
    painter.setFont(boardFont(12, 500));
    const bool marks = boardHasMarks(task);
    if (marks && fits(QRectF(rect.left(), y, rect.width(), 18))) {
        // Runs along the marks from left to right. Each count moves it on by its own width and 30
        // px: a "2/5" that is 20 px wide puts the next mark 50 px further.
        double mx = rect.left() + kBoardPad;
        if (task.checklist_size() > 0) {
            const int done = int(std::count_if(task.checklist().begin(), task.checklist().end(),
                                               [](const ChecklistItem& item) { return item.done(); }));
            const bool all = done == task.checklist_size();
            paintIcon(painter, Icons::checkBox, QRectF(mx, y, 16, 18), 15, all ? skin.accent : skin.subtext);
            const QString count = QStringLiteral("%1/%2").arg(done).arg(task.checklist_size());
            painter.setPen(skin.subtext);
            painter.drawText(QRectF(mx + 18, y, 60, 18), Qt::AlignVCenter | Qt::AlignLeft, count);
            mx += 22 + painter.fontMetrics().horizontalAdvance(count) + 8;
        }
        if (task.attachments_size() > 0) {
            paintIcon(painter, kBoardClipIcon, QRectF(mx, y, 16, 18), 15, skin.subtext);
            const QString count = QString::number(task.attachments_size());
            painter.setPen(skin.subtext);
            painter.drawText(QRectF(mx + 18, y, 40, 18), Qt::AlignVCenter | Qt::AlignLeft, count);
            mx += 22 + painter.fontMetrics().horizontalAdvance(count) + 8;
        }
        if (task.starts_at() != 0) {
            paintIcon(painter, Icons::playArrow, QRectF(mx, y, 16, 18), 16, skin.accent);
            mx += 22;
        }
        const QString due = workDateText(task.due_at(), QTimeZone::systemTimeZone());
        // The line may exist for a checklist or attachments alone, and then there can be no date
        // to write.
        if (!due.isEmpty()) {
            painter.setPen(skin.subtext);
            painter.drawText(QRectF(mx, y, rect.right() - kBoardPad - mx, 18), Qt::AlignVCenter | Qt::AlignLeft, due);
        }
    }
    // Kept apart from the drawing above, so y moves on for a line that was left out too.
    if (marks)
        y += 18;
    if (task.assignee_ids_size() > 0 && fits(QRectF(rect.left(), y, rect.width(), 18))) {
        const std::span<const std::uint64_t> ids(task.assignee_ids().data(), std::size_t(task.assignee_ids_size()));
        const QString names = assigneeNames(ids, _board->members()).join(QStringLiteral(", "));
        painter.setPen(skin.subtext);
        // Long lists of names end in an ellipsis instead of wrapping, since one line was reserved
        // for them.
        painter.drawText(QRectF(rect.left() + kBoardPad, y, inner, 18), Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(names, Qt::ElideRight, int(inner)));
    }
    if (task.assignee_ids_size() > 0)
        y += 18;
    if (task.tags_size() > 0) {
        y += 4;
        const BoardChipRun chips = boardChips(task, inner);
        painter.setFont(boardFont(11, 600));
        QColor tint = skin.accent;
        tint.setAlphaF(0.18);
        for (const auto& [text, chip] : chips.chips) {
            // Each chip is tested by itself, so the upper lines of tags still show when the lower
            // ones are cut off.
            const QRectF placed = chip.translated(rect.left() + kBoardPad, y);
            if (!fits(placed))
                continue;
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawRoundedRect(placed, 9, 9);
            painter.setPen(skin.accent);
            painter.drawText(placed, Qt::AlignCenter,
                             painter.fontMetrics().elidedText(text, Qt::ElideRight, int(placed.width() - 8)));
        }
        y += chips.height;
    }
    if (task.created_at() != 0 && fits(QRectF(rect.left(), y, rect.width(), 16))) {
        const QString date = workDateText(task.created_at(), QTimeZone::systemTimeZone());
        QColor faint = skin.subtext;
        faint.setAlphaF(0.7);
        painter.setFont(boardFont(11, 400));
        painter.setPen(faint);
        painter.drawText(QRectF(rect.left() + kBoardPad, y, inner, 16), Qt::AlignVCenter | Qt::AlignLeft,
                         date.isEmpty() ? QString() : appStrings().workCreated(date));
    }
    painter.restore();
}

// Draws what the last layout placed and changes no offsets. Each panel is drawn in order from its
// frame to its cards, its thumb and its button; the dragged card comes last, over all panels.
void WorkBoardBody::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_emptyText.isEmpty()) {
        painter.setFont(boardFont(14, 400));
        painter.setPen(skin.subtext);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, _emptyText);
        return;
    }
    const std::optional<std::uint64_t> focus = _board->focus();
    for (const Panel& panel : _panels) {
        // The test for an empty target matters in my day, whose groups all have an empty column
        // name and would otherwise light up together.
        const bool hovered = !_hoverTarget.isEmpty() && _hoverTarget == panel.column;
        if (!panel.header) {
            painter.setPen(QPen(skin.hairline, 1));
            painter.setBrush(skin.panel);
            painter.drawRoundedRect(panel.rect, skin.radius, skin.radius);
        }
        // A panel the strip shows only in part keeps its texts back: no label is drawn sliced.
        const bool whole = panel.rect.left() >= -0.5 && panel.rect.right() <= width() + 0.5 &&
                           panel.rect.top() >= -0.5 && panel.rect.top() + kBoardHeader <= height() + 0.5;
        const QRectF head(panel.rect.left() + 12, panel.rect.top(), panel.rect.width() - 24, kBoardHeader);
        QFont label = boardFont(11, 700);
        label.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        painter.setFont(label);
        painter.setPen(hovered ? skin.accent : skin.subtext);
        if (whole) {
            // A group's "+" stands in its header at the right, so count and label move 40 px to
            // the left to make room.
            const double countRoom = panel.header && !panel.newCard.isEmpty() ? 40 : 0;
            painter.drawText(head.adjusted(0, 0, -40 - countRoom, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetrics(label).elidedText(panel.label, Qt::ElideRight, int(head.width() - 40 - countRoom)));
            painter.setPen(skin.subtext);
            painter.drawText(head.adjusted(0, 0, -countRoom, 0), Qt::AlignVCenter | Qt::AlignRight,
                             QString::number(panel.count));
            if (panel.header && !panel.newCard.isEmpty())
                paintIcon(painter, Icons::add, panel.newCard, 20, skin.accent);
        }

        painter.save();
        // Cards of a framed panel are clipped between its header and its new-card button; groups
        // have no frame, so their room is the whole widget.
        QRectF cardsRoom = QRectF(rect());
        if (!panel.header) {
            cardsRoom = cardsRoom.intersected(
                panel.rect.adjusted(1, kBoardHeader, -1, panel.newCard.isEmpty() ? -4 : -kBoardNewCard - 6));
            painter.setClipRect(cardsRoom);
        }
        if (panel.cards.empty() && !panel.header && whole) {
            painter.setFont(boardFont(13, 400));
            painter.setPen(skin.subtext);
            painter.drawText(panel.rect.adjusted(0, kBoardHeader, 0, panel.newCard.isEmpty() ? 0 : -kBoardNewCard),
                             Qt::AlignCenter, appStrings().workNoCards());
        }
        for (const Card& card : panel.cards) {
            // Cards outside the widget are skipped, which spares painting most of a long list.
            if (!card.rect.intersects(QRectF(rect())))
                continue;
            // The layout keeps ids and not tasks, so a card the board has dropped since is left
            // out. The lifted card stays faintly in its place until it is let go.
            if (const WorkTask* task = _board->taskById(card.id))
                paintCard(painter, *task, card.rect, focus == card.id,
                          _drag && _drag->active && _drag->id == card.id ? 0.35 : 1.0, cardsRoom);
        }
        painter.restore();
        if (!panel.thumb.isEmpty()) {
            QColor thumb = skin.subtext;
            thumb.setAlphaF(_scrollGrab == ScrollGrab::thumb && _grabPanel == panel.column ? 0.75 : 0.45);
            painter.setPen(Qt::NoPen);
            painter.setBrush(thumb);
            painter.drawRoundedRect(panel.thumb, kBoardBar / 2, kBoardBar / 2);
        }
        // Drawn only when it lies in view in full, like the panel's label.
        if (!panel.header && !panel.newCard.isEmpty() && whole && panel.newCard.bottom() <= height() + 0.5) {
            paintIcon(painter, Icons::add, QRectF(panel.newCard.left() + 8, panel.newCard.top(), 20, panel.newCard.height()),
                      18, skin.accent);
            painter.setFont(boardFont(13, 600));
            painter.setPen(skin.accent);
            painter.drawText(panel.newCard.adjusted(32, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             appStrings().workNewCard());
        }
    }
    if (_drag && _drag->active) {
        if (const WorkTask* task = _board->taskById(_drag->id)) {
            // Measured directly and not through cardHeight(), which holds one width per task and
            // would lose the height of the card in its panel.
            const double height = workCardHeight(*task, kDragFaceWidth);
            paintCard(painter, *task, QRectF(_drag->at - _drag->grab, QSizeF(kDragFaceWidth, height)), false, 0.95,
                      QRectF(rect()));
        }
    }
}

}  // namespace kestu
