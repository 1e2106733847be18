/*
 * Shows a long run of reports in one widget while building a real card only for the rows that need
 * one. Rows without a card are painted straight from cached text; opening a row by mouse, key or
 * id makes its card, which from then on paints itself and takes its own input. Row i always stands
 * for report i of the message set by setReports, so that message must stay alive while the list
 * uses it. relayout turns row and card heights into positions and the widget's fixed height, and
 * painting, hit testing and scrolling all read those positions.
 */
#include "app/screens/settings/admin_report_list.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>

#include "app/core/color_math.h"
#include "app/screens/settings/admin_report_card.h"
#include "app/theme/theme.h"

namespace kestu {

AdminReportList::AdminReportList(std::function<void()> reload, QWidget* parent)
    : QWidget(parent)
    , _reload(std::move(reload))
    , _collapsed(adminCollapsedCardHeight(font()))
{
    setObjectName(QStringLiteral("reports"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and rows would show no hover
    // veil.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followSkin(this);
    setFixedHeight(0);
}

// Starts over with a new message. `kept` must hold cards already released through takeCards: a
// card still attached to a row is scheduled for deletion here. Kept cards are matched by report
// id, so an opened card follows its report to a new index.
void AdminReportList::setReports(const Reports* reports, int count, QHash<std::uint64_t, AdminReportCard*> kept)
{
    const QHash<std::uint64_t, AdminReportCard*> earlier = takeCards();
    for (AdminReportCard* card : earlier)
        card->deleteLater();
    _reports = reports;
    _rows.clear();
    _indexOf.clear();
    _hovered = _pressed = -1;
    grow(count);
    for (int i = 0; i < int(_rows.size()); ++i) {
        AdminReportCard* card = kept.take(_rows[i].id);
        if (!card)
            continue;
        // The card takes the new copy of its report; the row's own text was already rebuilt by
        // grow.
        card->setListed(_reports->Get(i));
        card->setParent(this);
        card->installEventFilter(this);
        _rows[i].card = card;
        // Changing a widget's parent hides it, so it has to be shown again.
        card->show();
    }
    // Whatever is left in `kept` belongs to reports that have no row now.
    for (AdminReportCard* gone : std::as_const(kept))
        gone->deleteLater();
    // The current row is kept by index, not by id: with row 4 current and only 3 rows left it
    // becomes 2, and with none left -1.
    if (_current >= int(_rows.size()))
        _current = int(_rows.size()) - 1;
    // grow returns early when it adds no rows, so this call is what shrinks an emptied list to
    // height 0.
    relayout();
}

// Appends rows up to `count`, capped at the message's size. Existing rows and their cards stay
// untouched, and a smaller count removes nothing.
void AdminReportList::grow(int count)
{
    if (!_reports)
        return;
    const int end = std::min(count, _reports->size());
    if (end <= int(_rows.size()))
        return;
    _rows.reserve(std::size_t(end));
    for (int i = int(_rows.size()); i < end; ++i) {
        const AdminReport& report = _reports->Get(i);
        Row row;
        row.id = report.id();
        row.title = adminReportTitle(report);
        row.line = adminReportLine(report);
        _indexOf.insert(row.id, i);
        _rows.push_back(std::move(row));
    }
    relayout();
}

// Detaches the cards from their rows without deleting them; they remain child widgets of the list.
// The rows stay and are painted again until setReports replaces them.
QHash<std::uint64_t, AdminReportCard*> AdminReportList::takeCards()
{
    QHash<std::uint64_t, AdminReportCard*> cards;
    for (Row& row : _rows) {
        if (!row.card)
            continue;
        row.card->removeEventFilter(this);
        cards.insert(row.id, row.card);
        row.card = nullptr;
    }
    return cards;
}

// Makes the card if the row has none yet; null when no row has this id, which includes reports
// that grow has not reached.
AdminReportCard* AdminReportList::cardOf(std::uint64_t reportId)
{
    const auto found = _indexOf.constFind(reportId);
    return found == _indexOf.constEnd() ? nullptr : make(*found);
}

int AdminReportList::cardWidgets() const
{
    return int(std::count_if(_rows.begin(), _rows.end(), [](const Row& row) { return row.card != nullptr; }));
}

AdminReportCard* AdminReportList::make(int index)
{
    Row& row = _rows[std::size_t(index)];
    if (row.card)
        return row.card;
    row.card = new AdminReportCard(_reports->Get(index), _reload, this);
    row.card->installEventFilter(this);
    row.card->show();
    relayout();
    return row.card;
}

void AdminReportList::open(int index, bool focusIt)
{
    AdminReportCard* card = make(index);
    card->setExpanded(true);
    if (!focusIt)
        return;
    if (Pressable* head = card->header()) {
        head->show();
        head->setFocus(Qt::TabFocusReason);
    }
}

QRect AdminReportList::rowRect(int index) const
{
    if (index < 0 || index >= int(_rows.size()))
        return {};
    const Row& row = _rows[std::size_t(index)];
    return {0, row.top, width(), row.height};
}

// Finds the last row whose top is at or above y. With tops 0, 60 and 120, y = 60 makes upper_bound
// stop at row 2, so the result is row 1. This relies on the tops rising, as relayout leaves them.
int AdminReportList::rowAt(int y) const
{
    if (_rows.empty() || y < 0 || y >= height())
        return -1;
    const auto after =
        std::upper_bound(_rows.begin(), _rows.end(), y, [](int at, const Row& row) { return at < row.top; });
    return int(after - _rows.begin()) - 1;
}

QSize AdminReportList::sizeHint() const { return {width(), height()}; }

// Stacks the rows from the top. With a collapsed height of 60 and a card in the middle of three
// rows asking for 200, the tops are 0, 60 and 260 and the total is 320.
void AdminReportList::relayout()
{
    const int w = width();
    int top = 0;
    for (Row& row : _rows) {
        row.top = top;
        row.height = _collapsed;
        if (row.card) {
            const int wanted = row.card->hasHeightForWidth() && w > 0 ? row.card->heightForWidth(w)
                                                                      : row.card->sizeHint().height();
            row.height = std::max(wanted, _collapsed);
            if (row.card->geometry() != QRect(0, top, w, row.height))
                row.card->setGeometry(0, top, w, row.height);
        }
        top += row.height;
    }
    // A new height brings a resize event, which calls relayout again; the comparison ends that
    // loop once the height fits.
    if (top != height())
        setFixedHeight(top);
    update();
}

void AdminReportList::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const KestuSkin& skin = skinOf(this);
    const QRect clip = event->rect();
    const Qt::LayoutDirection direction = layoutDirection();
    // rowAt gives -1 outside the rows, hence the lower bound of 0. Starting at the first row in
    // the clip and stopping below it keeps the cost tied to the visible area.
    for (int i = std::max(0, rowAt(clip.top())); i < int(_rows.size()); ++i) {
        const Row& row = _rows[std::size_t(i)];
        if (row.top > clip.bottom())
            break;
        if (row.card)
            continue;
        const QRect whole(0, row.top, width(), row.height);
        paintAdminCardPanel(p, whole, skin);
        const QRect head = whole.adjusted(kAdminCardSide, kAdminCardTop, -kAdminCardSide, -kAdminCardBottom);
        if (i == _pressed || i == _hovered) {
            // The veil a card's head shows under the pointer.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(i == _pressed ? withOpacity(Qt::black, 0.1) : withOpacity(Qt::white, 0.08));
            p.drawRoundedRect(QRectF(head), 6, 6);
            p.restore();
        }
        paintAdminReportHead(p, head, font(), skin, direction, row.title, row.line);
        if (_ring && hasFocus() && i == _current) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(skin.accentText, 2));
            p.setBrush(Qt::NoBrush);
            // The bottom edge also leaves out the gap to the next card, so the ring surrounds just
            // the panel.
            p.drawRoundedRect(QRectF(whole).adjusted(1.5, 1.5, -1.5, -kAdminCardGap - 1.5), 11, 11);
            p.restore();
        }
    }
}

void AdminReportList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    _pressed = rowAt(event->position().toPoint().y());
    _ring = false;
    if (_pressed >= 0)
        _current = _pressed;
    update();
}

void AdminReportList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int pressed = std::exchange(_pressed, -1);
    update();
    // Opens only when the release lands on the pressed row. Clicks a card leaves unhandled reach
    // the list as well, so rows that have a card are skipped.
    if (pressed >= 0 && rowAt(event->position().toPoint().y()) == pressed && !_rows[std::size_t(pressed)].card)
        open(pressed, false);
}

void AdminReportList::mouseMoveEvent(QMouseEvent* event)
{
    const int hovered = rowAt(event->position().toPoint().y());
    if (hovered != _hovered) {
        update(rowRect(_hovered));
        _hovered = hovered;
        update(rowRect(_hovered));
    }
    QWidget::mouseMoveEvent(event);
}

void AdminReportList::leaveEvent(QEvent* event)
{
    update(rowRect(_hovered));
    _hovered = -1;
    QWidget::leaveEvent(event);
}

// While focus is inside a card, that card's row is the starting point for the arrow keys, even if
// _current names another row.
int AdminReportList::rowOfFocus() const
{
    const QWidget* focused = focusWidget();
    if (!focused || focused == this)
        return _current;
    for (int i = 0; i < int(_rows.size()); ++i)
        if (_rows[std::size_t(i)].card && _rows[std::size_t(i)].card->isAncestorOf(focused))
            return i;
    return _current;
}

void AdminReportList::moveCurrent(int index)
{
    if (index < 0 || index >= int(_rows.size()))
        return;
    update(rowRect(_current));
    _current = index;
    _ring = true;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(up);
        if (!scroll)
            continue;
        if (scroll->widget() && scroll->widget()->isAncestorOf(this)) {
            const QRect row = rowRect(index);
            const QPoint centre = mapTo(scroll->widget(), row.center());
            // The margin is half the row plus 4, so a 60 pixel row asks for 34 pixels above and
            // below its centre, which covers it whole.
            scroll->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 4);
        }
        break;
    }
    // Focus goes to the card's head if there is one, else to the list, which then draws the ring
    // itself. The tab reason keeps _ring set in focusInEvent.
    Pressable* head = _rows[std::size_t(index)].card ? _rows[std::size_t(index)].card->header() : nullptr;
    if (head)
        head->setFocus(Qt::TabFocusReason);
    else
        setFocus(Qt::TabFocusReason);
    update(rowRect(_current));
}

void AdminReportList::keyPressEvent(QKeyEvent* event)
{
    const int from = rowOfFocus();
    switch (event->key()) {
    case Qt::Key_Down:
        // With no current row, Down picks the first; on the last row moveCurrent ignores the index
        // past the end.
        moveCurrent(from < 0 ? 0 : from + 1);
        return;
    case Qt::Key_Up:
        moveCurrent(std::max(0, from - 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // hasFocus() is true only for the list itself, so a key passed up from inside a card does
        // not open another row.
        if (hasFocus() && _current >= 0 && _current < int(_rows.size()) && !_rows[std::size_t(_current)].card) {
            open(_current, true);
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void AdminReportList::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        _ring = true;
        if (_current < 0 && !_rows.empty())
            _current = 0;
    }
    update(rowRect(_current));
    QWidget::focusInEvent(event);
}

void AdminReportList::focusOutEvent(QFocusEvent* event)
{
    update(rowRect(_current));
    QWidget::focusOutEvent(event);
}

void AdminReportList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AdminReportList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The collapsed height is cached and depends on the font, so it must be renewed before the
        // rows are laid out.
        _collapsed = adminCollapsedCardHeight(font());
        relayout();
    } else if (event->type() == QEvent::LayoutDirectionChange) {
        update();
    }
    QWidget::changeEvent(event);
}

// Watches the cards' layout requests but consumes none of them, so each card still handles its
// own.
bool AdminReportList::eventFilter(QObject* watched, QEvent* event)
{
    // A card that opened, loaded or closed asks for a new height.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<AdminReportCard*>(watched))
        relayout();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
