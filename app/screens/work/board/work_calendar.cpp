/*
 * Shows a month as a grid of days, with the chosen day's events and due cards listed below. load()
 * fetches the month's events and loadTasks() the board's cards; these and the pushed updates land
 * in _events and _tasks, from where rebucket() files pointers into _days by local date and
 * redraw() refreshes grid and list. Since _days points into those two vectors, a change to either
 * must be followed by rebucket() before a day is read. Taps on the grid reach tapDay(), and
 * coroutines then open sheets, holding a QPointer wherever they touch the calendar after a wait.
 */
#include "app/screens/work/board/work_calendar.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/space.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_item_details.h"
#include "app/screens/work/board/work_item_sheets.h"
#include "app/spaces/work_helpers.h"
#include "app/theme/live_look.h"
#include "app/theme/skin_paint.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// Built afresh on every call, so that month, day and clock texts follow a change of language at
// the next redraw.
QLocale calendarLocale() { return QLocale(appStrings().localeName()); }

// The zone decides the date: 0 seconds is 1 January 1970 in UTC but 31 December 1969 in a zone
// five hours behind it.
QDate calendarLocalDate(std::int64_t secs, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(secs, zone).date();
}

// Starts from the widget's own font, so the family is kept and just size and weight differ. The
// weight comes as a plain number such as 600 and is cast because setWeight() takes the enum.
QFont calendarFont(const QWidget* widget, double px, int weight)
{
    QFont font = widget->font();
    font.setPixelSize(textPx(px));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// An event's card: title and start (or "All day"), two lines of its text,
// the attendees.
class CalendarEventRow : public Pressable {
public:
    CalendarEventRow(const WorkEvent& event, const std::vector<User>& members, std::function<void()> onTap,
                     QWidget* parent)
        : Pressable(parent)
        , _event(event)
    {
        setObjectName(QStringLiteral("calendarEvent"));
        const std::vector<std::uint64_t> ids(event.attendee_ids().begin(), event.attendee_ids().end());
        // Joined once, as the member list is not kept: a changed name shows when the calendar
        // builds its rows again.
        _names = assigneeNames(ids, members).join(QStringLiteral(", "));
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followSkin(this);
        // Comes after _names is set, because heightFor() adds a line for it. The layout has not
        // given the row its width yet, so this is a first guess that resizeEvent() puts right.
        setFixedHeight(heightFor());
    }
    const WorkEvent& shownEvent() const { return _event; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the one pixel wide outline falls on whole pixels and
        // stays sharp.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        p.drawRoundedRect(box, skin.radius, skin.radius);
        // heightFor() counts on these margins: 8 above and 8 below make its 16, and 12 on either
        // side make its 24.
        const QRect inner = rect().adjusted(12, 8, -12, -8);
        const QString when = _event.all_day()
                                 ? appStrings().workAllDay()
                                 : formatClock(QDateTime::fromSecsSinceEpoch(_event.starts_at()), calendarLocale());
        const QFont small = calendarFont(this, 12, QFont::Normal);
        const QFont title = calendarFont(this, 14, QFont::Normal);
        // The time is measured first and keeps its full width plus a gap of 8; the title gets what
        // is left and is cut with an ellipsis.
        const int whenWidth = QFontMetrics(small).horizontalAdvance(when) + 8;
        int y = inner.top();
        const int titleHeight = QFontMetrics(title).height();
        p.setFont(title);
        p.setPen(skin.text);
        p.drawText(QRect(inner.left(), y, inner.width() - whenWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title).elidedText(QString::fromStdString(_event.title()), Qt::ElideRight,
                                                  inner.width() - whenWidth));
        p.setFont(small);
        p.setPen(skin.subtext);
        p.drawText(QRect(inner.right() - whenWidth, y, whenWidth, titleHeight), Qt::AlignRight | Qt::AlignVCenter,
                   when);
        y += titleHeight;
        const int line = QFontMetrics(small).height();
        // Wraps at the row's width less 24, as heightFor() does, so the lines drawn are the lines
        // room was made for.
        for (const QString& text : bodyLines(inner.width())) {
            p.drawText(QRect(inner.left(), y, inner.width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += line;
        }
        if (!_names.isEmpty())
            p.drawText(QRect(inner.left(), y, inner.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(small).elidedText(_names, Qt::ElideRight, inner.width()));
    }

    // A new width can wrap the body differently and so change the height. Setting the height
    // causes one more resize, but with the same width heightFor() gives the same number and it
    // ends there.
    void resizeEvent(QResizeEvent* event) override
    {
        Pressable::resizeEvent(event);
        setFixedHeight(heightFor());
    }

private:
    // At most two lines of the body, the second cut with an ellipsis.
    QStringList bodyLines(int width) const
    {
        // Line breaks and runs of spaces become single spaces, so blank lines in the text do not
        // use up the two lines.
        const QString body = QString::fromStdString(_event.body()).simplified();
        if (body.isEmpty() || width <= 0)
            return {};
        const QFont small = calendarFont(this, 12, QFont::Normal);
        QTextLayout layout(body, small);
        layout.beginLayout();
        QStringList lines;
        while (lines.size() < 2) {
            // Gives an invalid line once the text is used up, which is how a short body ends with
            // one line.
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // Must come before the line's start and length are read, since the width decides where
            // it breaks.
            line.setLineWidth(width);
            const QString text = body.mid(line.textStart(), line.textLength());
            // When text remains after the second line, everything from that line's start is cut to
            // the width. With 100 characters and lines breaking at 40 and 80, 80 < 100, so the
            // text from 40 on is elided instead of stopping at 80 without a sign.
            if (lines.size() == 1 && line.textStart() + line.textLength() < body.size())
                lines << QFontMetrics(small).elidedText(body.mid(line.textStart()), Qt::ElideRight, width);
            else
                lines << text;
        }
        layout.endLayout();
        return lines;
    }

    // Adds up what paintEvent() draws from top to bottom and must change along with it. With a
    // title 18 high and small lines of 15, two body lines and names give 16 + 18 + 30 + 15 = 79.
    int heightFor() const
    {
        const QFont small = calendarFont(this, 12, QFont::Normal);
        const int line = QFontMetrics(small).height();
        int height = 16 + QFontMetrics(calendarFont(this, 14, QFont::Normal)).height();
        // A row narrower than 64 is measured as if it had 40 for its text, so that a width not yet
        // settled does not wrap the body to almost nothing.
        height += line * int(bodyLines(std::max(40, width() - 24)).size());
        if (!_names.isEmpty())
            height += line;
        return height;
    }

    // A copy, because the calendar replaces its own events while an old row may still be waiting
    // to be deleted.
    WorkEvent _event;
    QString _names;
};

// A card falling due on the day: an empty box, its title and its column.
class CalendarTaskRow : public Pressable {
public:
    CalendarTaskRow(const WorkTask& task, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent)
        , _task(task)
    {
        setObjectName(QStringLiteral("calendarTask"));
        setOnTap(std::move(onTap));
        // 4 above, 20 for the title, 16 for the column and 4 below, the places paintEvent() draws
        // at. Both texts are cut and not wrapped, so the height does not depend on the width.
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, Icons::checkBoxOutlineBlank, QRectF(4, 12, 20, 20), 20, skin.accentText);
        const QFont title = calendarFont(this, 14, QFont::Normal);
        const QFont small = calendarFont(this, 12, QFont::Normal);
        // The box ends at 24 (4 + 20), which leaves a gap of 10 before the text.
        const int left = 34;
        p.setFont(title);
        p.setPen(skin.text);
        p.drawText(QRect(left, 4, width() - left, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title).elidedText(QString::fromStdString(_task.title()), Qt::ElideRight, width() - left));
        p.setFont(small);
        p.setPen(skin.subtext);
        p.drawText(QRect(left, 24, width() - left, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(QString::fromStdString(_task.column()), Qt::ElideRight,
                                                  width() - left));
    }

private:
    WorkTask _task;
};

// The colour is given as a field of the skin and not as a value, so it can be read again from
// another skin. Plain text keeps markup in a title from being rendered.
QLabel* calendarText(QWidget* parent, double px, int weight, QColor KestuSkin::*colour)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(calendarFont(label, px, weight));
    followSkinText(label, colour);
    return label;
}

}  // namespace

// How many days of the month before fill the first row. May 2026 begins on a Friday (5); with
// weeks starting on Monday (1) that is (5 - 1 + 7) % 7 = 4, so the page opens on 27 April.
int calendarLead(QDate month, int weekStart)
{
    // Brings any number into 0 to 6, where 0 is Sunday: 7 becomes 0 and -1 becomes 6. A single %
    // would leave negative numbers negative.
    const int w = ((weekStart % 7) + 7) % 7;
    // QDate counts Monday as 1 and Sunday as 7; the remainder turns Sunday into 0 to match
    // weekStart.
    const int first = QDate(month.year(), month.month(), 1).dayOfWeek() % 7;
    return (first - w + 7) % 7;
}

// Rounds up to whole weeks, from 4 to 6. With Monday first, May 2026 gives (4 + 31 + 6) / 7 = 5
// and August 2026, which begins on a Saturday, (5 + 31 + 6) / 7 = 6.
int calendarRows(QDate month, int weekStart)
{
    const int days = QDate(month.year(), month.month(), 1).daysInMonth();
    return (calendarLead(month, weekStart) + days + 6) / 7;
}

// --- WorkCalendar ---

WorkCalendar::WorkCalendar(const WorkTabInputs& inputs, QWidget* parent)
    : WorkTabBody(parent)
    , _in(inputs)
{
    setObjectName(QStringLiteral("workCalendar"));
    _selected = today();
    // Kept on the 1st wherever it is set: the grid and rebucket() step back from it by
    // calendarLead() to find the page's first day.
    _month = QDate(_selected.year(), _selected.month(), 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(6);
    auto* bar = new QHBoxLayout;
    _previous = new IconButton(Icons::chevronLeft, 34, this);
    _previous->setObjectName(QStringLiteral("calendarPrevious"));
    _previous->setTint([](const KestuSkin& skin) { return skin.subtext; });
    _previous->setOnTap([this] { gotoMonth(_month.addMonths(-1)); });
    _next = new IconButton(Icons::chevronRight, 34, this);
    _next->setObjectName(QStringLiteral("calendarNext"));
    _next->setTint([](const KestuSkin& skin) { return skin.subtext; });
    _next->setOnTap([this] { gotoMonth(_month.addMonths(1)); });
    _title = calendarText(this, 15, 600, &KestuSkin::text);
    _title->setObjectName(QStringLiteral("calendarTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _todayButton = new LabelButton(QString(), 14, 600, QSize(0, 32), 10, this);
    _todayButton->setObjectName(QStringLiteral("calendarToday"));
    _todayButton->setOnTap([this] { gotoMonth(today()); });
    bar->addWidget(_previous);
    bar->addWidget(_title, 1);
    bar->addWidget(_next);
    bar->addWidget(_todayButton);
    column->addLayout(bar);

    // Shares its place with the scroll area; redraw() shows one and hides the other, according to
    // _failed.
    _failure = new QWidget(this);
    auto* failed = new QVBoxLayout(_failure);
    failed->addStretch(1);
    auto* reason = calendarText(_failure, 14, 400, &KestuSkin::subtext);
    reason->setAlignment(Qt::AlignCenter);
    // Asks again for the month on show. The failure stays in view until an answer arrives, as
    // load() changes the flags after its wait.
    auto* retry = new PanelButton([] { return appStrings().commonRetry(); },
                                  [this] { runLogged(load(), QStringLiteral("calendar: retry")); }, false, {},
                                  _failure);
    retry->setObjectName(QStringLiteral("calendarRetry"));
    failed->addWidget(reason);
    failed->addWidget(retry, 0, Qt::AlignHCenter);
    failed->addStretch(1);
    column->addWidget(_failure, 1);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAttribute(Qt::WA_TranslucentBackground);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    _grid = new WorkCalendarGrid(this);
    // The grid is made with the calendar as its source of data but without a Qt parent; this
    // layout places it under the content widget, which then owns it.
    inner->addWidget(_grid);
    auto* rule = new QWidget(content);
    rule->setFixedHeight(1);
    followSkinStyle(rule, [](const KestuSkin& skin) {
        return QStringLiteral("background: %1;").arg(skin.hairline.name(QColor::HexArgb));
    });
    inner->addWidget(rule);
    auto* dayRow = new QHBoxLayout;
    _dayLine = calendarText(content, 14, 600, &KestuSkin::text);
    _dayLine->setObjectName(QStringLiteral("calendarDayLine"));
    _newEvent = new LabelButton(QString(), 14, 600, QSize(0, 32), 8, content);
    _newEvent->setObjectName(QStringLiteral("calendarNewEvent"));
    _newEvent->setOnTap([this] { runLogged(editEvent(std::nullopt, _selected), QStringLiteral("calendar: new event")); });
    dayRow->addWidget(_dayLine, 1);
    dayRow->addWidget(_newEvent);
    inner->addLayout(dayRow);
    _listColumn = inner;
    // Has to stay last: it pushes the rows to the top, and rebuildList() puts the list in just
    // before it.
    inner->addStretch(1);
    _scroll->setWidget(content);
    // The page shows through; the scroll area would fill its content otherwise.
    content->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);

    // The callback holds a bare pointer to the calendar, so the subscription must not outlive it.
    _subscription = session().api().workEventUpdates.listen([this](const WorkEventUpdated& push) { apply(push); });
    // The failure text is set here and nowhere else; redraw() writes the title, the day line and
    // the button labels again in the new language.
    onLanguageChange(this, [this, reason] {
        reason->setText(appStrings().spaceLoadFailed());
        redraw();
    });
    onSkinChange(this, [this] {
        const KestuSkin& skin = skinOf(this);
        _todayButton->setColor(skin.accentText);
        _newEvent->setColor(skin.accentText);
    });
    // Draws the frame before any answer is in. The two loads then run side by side and may finish
    // in either order, as each files and draws again what is held by then.
    redraw();
    runLogged(load(), QStringLiteral("calendar: load"));
    runLogged(loadTasks(), QStringLiteral("calendar: tasks"));
}

WorkCalendar::~WorkCalendar() = default;

void WorkCalendar::resizeEvent(QResizeEvent* event)
{
    WorkTabBody::resizeEvent(event);
    _grid->fitHeight(_scroll->width());
}

// New members, powers or role affect the rows and the New event button, so drawing again is
// enough; nothing is fetched here.
void WorkCalendar::takeInputs(const WorkTabInputs& inputs)
{
    _in = inputs;
    redraw();
}

// Takes the board's clock, so both agree on what today is, and reads it on each call: after
// midnight the next repaint marks the new day.
QDate WorkCalendar::today() const { return QDateTime::fromSecsSinceEpoch(WorkBoard::nowSecs()).date(); }

int WorkCalendar::weekStart() const { return calendarWeekStart(session().api().spaceConfigOf(_in.chatId)); }

bool WorkCalendar::mayCreate() const { return mayCreateWorkItem(_in.powers, _in.role.toStdString()); }

// Looks up without inserting, unlike _days[day], and gives a shared empty day when there is no
// entry. The reference holds until the next rebucket().
const WorkCalendar::Day& WorkCalendar::dayOf(QDate day) const
{
    static const Day none;
    const auto it = _days.find(day);
    return it != _days.end() ? it->second : none;
}

// Events come first, then cards, marked by a box. The grid calls this while painting and gets
// nothing during a load, so events still held from the month before do not appear on the new page.
QStringList WorkCalendar::labelsOf(QDate day) const
{
    if (_loading)
        return {};
    const Day& held = dayOf(day);
    QStringList labels;
    for (const WorkEvent* event : held.events)
        labels << QString::fromStdString(event->title());
    for (const WorkTask* task : held.tasks)
        labels << QStringLiteral("☐ ") + QString::fromStdString(task->title());
    return labels;
}

QString WorkCalendar::dayLine() const
{
    QString line = calendarLocale().toString(_selected, QLocale::LongFormat);
    const std::string hours = session().api().spaceConfigOf(_in.chatId).work_hours();
    // Hours are added when the space has set them, with hyphens shown as en dashes: "9-18" reads
    // "9–18".
    if (!hours.empty())
        line += QStringLiteral(" · ") + QString::fromStdString(hours).replace(QLatin1Char('-'), QChar(0x2013));
    return line;
}

QCoro::Task<void> WorkCalendar::load()
{
    const QPointer<WorkCalendar> self(this);
    // Remembered because the user may move on during the wait. Going from May to June and at once
    // to July starts two loads; June's answer then finds _month changed and is dropped. Two
    // answers for the same month are both taken, the later replacing the earlier.
    const QDate month = _month;
    const TimeWindow window = calendarWindow(month.year(), month.month(), QTimeZone::systemTimeZone());
    try {
        auto loading = api::workEvents(session().api(), _in.chatId, window.from, window.to);
        std::vector<WorkEvent> events = co_await std::move(loading);
        if (!self || _month != month)
            co_return;
        // The pointers in _days are stale from here until rebucket() below; nothing in between
        // waits or paints.
        _events = std::move(events);
        _loading = false;
        _failed = false;
    } catch (...) {
        // A failure needs the same check as an answer, since the widget may be gone or showing
        // another month by now.
        if (!self || _month != month)
            co_return;
        _loading = false;
        _failed = _events.empty();
    }
    rebucket();
    redraw();
}

// Run once, from the constructor: the cards of the whole board are held, and rebucket() picks
// those due on the page, so a change of month needs no new fetch.
QCoro::Task<void> WorkCalendar::loadTasks()
{
    const QPointer<WorkCalendar> self(this);
    try {
        auto loading = api::workBoard(session().api(), _in.chatId);
        const WorkBoardResponse board = co_await std::move(loading);
        if (!self)
            co_return;
        _tasks.clear();
        for (const WorkTask& task : board.tasks())
            if (task.due_at() != 0)
                _tasks.push_back(task);
        QStringList columns;
        for (const std::string& name : board.columns())
            columns << QString::fromStdString(name);
        // Worked out from the board's columns and kept, so that rebucket() can leave finished
        // cards out.
        _doneColumn = doneWorkColumn(columns);
    } catch (...) {
        // The calendar still works without cards, so a failure here leaves the events as they are
        // and shows nothing.
        co_return;
    }
    rebucket();
    redraw();
}

void WorkCalendar::apply(const WorkEventUpdated& update)
{
    if (update.event().chat_id() != _in.chatId)
        return;
    const std::uint64_t id = update.event().id();
    // Taking out the old copy before adding the new one serves new and changed events alike. A
    // push received twice leaves one copy, and a deletion of an unknown id does nothing. Adding at
    // the end is fine, as rebucket() sorts each day.
    std::erase_if(_events, [id](const WorkEvent& event) { return event.id() == id; });
    if (!update.deleted())
        _events.push_back(update.event());
    rebucket();
    redraw();
}

// Each event goes on every local date from its start to its end (an end not
// after the start: its start's date alone), as eventOnDay counts them; a
// card on the local date it falls due, outside the done column, as taskOnDay
// does. Only the shown page's days are kept.
void WorkCalendar::rebucket()
{
    _days.clear();
    // The system's zone, as in load(), so that the time span asked for and the days filed agree.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const int lead = calendarLead(_month, weekStart());
    const QDate first = _month.addDays(-lead);
    // The last cell of the page: in May 2026 with Monday first, five rows from 27 April end 5 * 7
    // - 1 = 34 days later, on 31 May.
    const QDate last = first.addDays(calendarRows(_month, weekStart()) * 7 - 1);
    // The selected day may lie on another page (the list still shows it).
    const QDate from = std::min(first, _selected);
    const QDate to = std::max(last, _selected);
    for (const WorkEvent& event : _events) {
        const QDate start = calendarLocalDate(event.starts_at(), zone);
        const QDate end = calendarLocalDate(std::max(event.ends_at(), event.starts_at()), zone);
        // Drops dates that cannot be formed and events lying wholly before or after the range, so
        // the loop below has at least one day to fill.
        if (!start.isValid() || !end.isValid() || end < from || start > to)
            continue;
        // From 22:00 on the 4th to 02:00 on the 6th, an event is filed under the 4th, 5th and 6th.
        // Clamping to the range means one lasting a year costs no more than the days on show.
        for (QDate day = std::max(start, from); day <= std::min(end, to); day = day.addDays(1))
            _days[day].events.push_back(&event);
    }
    // The id settles equal start times, so such events keep their order although apply() moves a
    // changed one to the end of _events.
    for (auto& [day, held] : _days)
        std::sort(held.events.begin(), held.events.end(), [](const WorkEvent* a, const WorkEvent* b) {
            return a->starts_at() != b->starts_at() ? a->starts_at() < b->starts_at() : a->id() < b->id();
        });
    const std::string done = _doneColumn.toStdString();
    for (const WorkTask& task : _tasks) {
        if (task.column() == done)
            continue;
        const QDate due = calendarLocalDate(task.due_at(), zone);
        if (due.isValid() && due >= from && due <= to)
            _days[due].tasks.push_back(&task);
    }
}

// Takes any date in the wanted month. It selects today in the current month and the 1st elsewhere:
// on 17 May, going to June selects 1 June and coming back selects 17 May again.
void WorkCalendar::gotoMonth(QDate date)
{
    _month = QDate(date.year(), date.month(), 1);
    // Until the answer comes this hides the labels of the grid and puts a spinner in the list.
    _loading = true;
    _failed = false;
    const QDate now = today();
    _selected = now.year() == _month.year() && now.month() == _month.month() ? now : _month;
    // Follows the new _month and _selected, since the range it files is worked out from both.
    rebucket();
    redraw();
    runLogged(load(), QStringLiteral("calendar: load"));
}

// A first tap selects the day and a second on the same day opens its sheet. Today is selected at
// the start, so there one tap is enough.
void WorkCalendar::tapDay(QDate day)
{
    if (day == _selected) {
        runLogged(openDay(day), QStringLiteral("calendar: day"));
        return;
    }
    _selected = day;
    // Days with nothing on them have no entry either, so this runs for them too and gives the same
    // result; it matters for a day outside the range filed last.
    if (!_days.contains(day))
        rebucket();
    redraw();
}

QCoro::Task<void> WorkCalendar::openDay(QDate day)
{
    const QPointer<WorkCalendar> self(this);
    _selected = day;
    redraw();
    // Copied out, because the pointers in _days may be stale by the time the sheet is answered.
    std::vector<WorkEvent> events;
    for (const WorkEvent* event : dayOf(day).events)
        events.push_back(*event);
    auto asking = showWorkDaySheet(this, day, std::move(events), _in.members, mayCreate());
    const std::optional<WorkDayAction> action = co_await std::move(asking);
    if (!self || !action)
        co_return;
    if (action->newEvent) {
        auto editing = editEvent(std::nullopt, day);
        co_await std::move(editing);
    } else if (action->open) {
        auto opening = openEvent(*action->open, day);
        co_await std::move(opening);
    }
}

// The event is taken by value and so lives in the coroutine through both sheets, whatever happens
// to _events. One tied to a presentation opens that instead and shows no details.
QCoro::Task<void> WorkCalendar::openEvent(WorkEvent event, QDate day)
{
    if (event.presentation_id() != 0) {
        requestOpenPresentation(std::int64_t(event.chat_id()), std::int64_t(event.presentation_id()));
        co_return;
    }
    const QPointer<WorkCalendar> self(this);
    auto showing = showWorkEventDetail(this, event, _in.members, _in.powers, _in.role);
    const bool edit = co_await std::move(showing);
    if (!self || !edit)
        co_return;
    auto editing = editEvent(std::move(event), day);
    co_await std::move(editing);
}

// Without an event the sheet starts a new one on `day`. Nothing touches the calendar after the
// wait, so no QPointer is held.
QCoro::Task<void> WorkCalendar::editEvent(std::optional<WorkEvent> event, QDate day)
{
    // What the sheet saves comes back through the push.
    auto showing = showWorkEventSheet(this, _in.chatId, day, std::move(event), _in.members);
    co_await std::move(showing);
}

QCoro::Task<void> WorkCalendar::openTask(WorkTask task)
{
    const QPointer<WorkCalendar> self(this);
    auto showing = showWorkTaskDetail(this, _in.members, _in.powers, _in.role, task);
    const bool edit = co_await std::move(showing);
    if (!self || !edit)
        co_return;
    // Read before the task is moved: arguments are evaluated in no fixed order, so reading the
    // column inside the call could find it already emptied.
    const QString column = QString::fromStdString(task.column());
    auto editing = showWorkTaskSheet(this, _in.chatId, column, _in.members, std::move(task));
    co_await std::move(editing);
}

// Reads _days as it stands, so whoever changes events, cards or the month calls rebucket() first.
void WorkCalendar::redraw()
{
    const QLocale locale = calendarLocale();
    // The standalone form is the one for a month without a day, which differs in some languages.
    // The year is turned into digits without the locale, which could put a separator in it, as in
    // "2,026".
    _title->setText(locale.standaloneMonthName(_month.month(), QLocale::LongFormat) + QLatin1Char(' ') +
                    QString::number(_month.year()));
    _todayButton->setLabel(appStrings().workToday());
    _failure->setVisible(_failed);
    _scroll->setVisible(!_failed);
    _dayLine->setText(dayLine());
    _newEvent->setVisible(mayCreate());
    _newEvent->setLabel(QStringLiteral("+ ") + appStrings().workNewEvent());
    // Another month may have another number of rows, so the height is fitted again even when the
    // width has not changed.
    _grid->fitHeight(_scroll->width());
    _grid->update();
    rebuildList();
}

void WorkCalendar::rebuildList()
{
    // Hidden at once but deleted later, from the event loop, so that a row in the middle of
    // handling an event is not destroyed under it.
    if (_list) {
        _listColumn->removeWidget(_list);
        _list->hide();
        _list->deleteLater();
    }
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("calendarList"));
    auto* rows = new QVBoxLayout(_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    if (_loading) {
        auto* spinner = new Spinner(22, _list);
        spinner->setObjectName(QStringLiteral("calendarLoading"));
        rows->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
        const Day& held = dayOf(_selected);
        const QDate day = _selected;
        for (const WorkEvent* event : held.events) {
            // The tap may come long after this loop, when the pointer could be stale, so the row
            // and its callback work on copies.
            const WorkEvent copy = *event;
            rows->addWidget(new CalendarEventRow(
                copy, _in.members, [this, copy, day] { runLogged(openEvent(copy, day), QStringLiteral("calendar: event")); },
                _list));
        }
        for (const WorkTask* task : held.tasks) {
            const WorkTask copy = *task;
            rows->addWidget(
                new CalendarTaskRow(copy, [this, copy] { runLogged(openTask(copy), QStringLiteral("calendar: task")); },
                                    _list));
        }
        if (held.events.empty() && held.tasks.empty()) {
            auto* nothing = calendarText(_list, 13, 400, &KestuSkin::subtext);
            nothing->setObjectName(QStringLiteral("calendarNothing"));
            nothing->setAlignment(Qt::AlignCenter);
            nothing->setText(appStrings().workNothingOnThisDay());
            rows->addWidget(nothing);
        }
    }
    // Goes in before the stretch, the last item, which keeps the rows at the top.
    _listColumn->insertWidget(_listColumn->count() - 1, _list);
}

// --- WorkCalendarGrid ---

WorkCalendarGrid::WorkCalendarGrid(WorkCalendar* calendar)
    : QWidget(nullptr)
    , _calendar(calendar)
{
    setObjectName(QStringLiteral("calendarGrid"));
    // The height comes from fitHeight() alone, so spare room in the column does not stretch the
    // cells.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followSkin(this);
}

// Measured on the scroll area's whole width, so that a scroll bar coming or
// going never changes the height that brought it.
void WorkCalendarGrid::fitHeight(int width)
{
    const int height = heightForWidth(width);
    // redraw() calls this every time; leaving an unchanged height alone spares the layout needless
    // work.
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

// Cells are a little taller than wide, at 0.9 to 1. A width of 420 makes them 60 by 66.7, and five
// rows take 333.3, rounded up to 334, plus the weekday heads.
int WorkCalendarGrid::heightForWidth(int width) const
{
    const double cell = width / 7.0 / 0.9;
    return kHead + int(std::ceil(cell * calendarRows(_calendar->month(), _calendar->weekStart())));
}

QSize WorkCalendarGrid::sizeHint() const { return {420, heightForWidth(std::max(width(), 420))}; }

// Counts days from the page's first cell. In May 2026 with Monday first, the 15th has index 18:
// row 18 / 7 = 2, column 18 % 7 = 4, or column 2 when the layout runs right to left. A day off the
// page gives an empty rectangle.
QRectF WorkCalendarGrid::cellRect(QDate day) const
{
    const QDate month = _calendar->month();
    const int weekStart = _calendar->weekStart();
    const QDate first = month.addDays(-calendarLead(month, weekStart));
    const qint64 index = first.daysTo(day);
    // The validity check is needed because daysTo() gives 0 for an invalid date, which would pass
    // for the first cell.
    if (!day.isValid() || index < 0 || index >= calendarRows(month, weekStart) * 7)
        return {};
    const double cellWidth = width() / 7.0;
    const double cellHeight = (height() - kHead) / double(calendarRows(month, weekStart));
    int col = int(index % 7);
    if (layoutDirection() == Qt::RightToLeft)
        col = 6 - col;
    return QRectF(col * cellWidth, kHead + int(index / 7) * cellHeight, cellWidth, cellHeight);
}

// Tries the same rectangles that are painted, at most 42, so taps match the picture in either
// direction. A point among the weekday heads lies in no cell and gives an invalid date.
QDate WorkCalendarGrid::dayAt(QPointF at) const
{
    const QDate month = _calendar->month();
    const QDate first = month.addDays(-calendarLead(month, _calendar->weekStart()));
    for (int i = 0; i < calendarRows(month, _calendar->weekStart()) * 7; ++i)
        if (cellRect(first.addDays(i)).contains(at))
            return first.addDays(i);
    return {};
}

// The room is the same for every cell, so paintEvent() asks once. The numbers must match the
// insets it uses: at a width of 420 a cell of 60 leaves 60 - 4 - 6 = 50.
QSizeF WorkCalendarGrid::innerSize() const
{
    const double cellWidth = width() / 7.0;
    const double cellHeight = (height() - kHead) / double(calendarRows(_calendar->month(), _calendar->weekStart()));
    // 2 of margin round the cell, 3 inside at the left, top and right, 2 below.
    return {cellWidth - 4 - 6, cellHeight - 4 - 5};
}

void WorkCalendarGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QDate day = dayAt(event->position());
    if (day.isValid())
        _calendar->tapDay(day);
}

void WorkCalendarGrid::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    const QLocale locale = calendarLocale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QDate month = _calendar->month();
    const int weekStart = _calendar->weekStart();
    const QDate first = month.addDays(-calendarLead(month, weekStart));
    const int cells = calendarRows(month, weekStart) * 7;
    const QDate today = _calendar->today();
    QColor dimmed = skin.subtext;
    dimmed.setAlphaF(dimmed.alphaF() * 0.45);

    p.setFont(calendarFont(this, 11, QFont::Normal));
    p.setPen(skin.subtext);
    // Each head takes its left edge and width from the first row's cell below it, so the names
    // follow the week's first day and the layout direction.
    for (int i = 0; i < 7; ++i) {
        const QDate day = first.addDays(i);
        QRectF head = cellRect(day);
        head.setTop(0);
        head.setHeight(kHead);
        p.drawText(head, Qt::AlignCenter, locale.dayName(day.dayOfWeek(), QLocale::NarrowFormat));
    }
    const QSizeF room = innerSize();
    const QFont labelFont = calendarFont(this, 11, QFont::Normal);
    const QFontMetricsF labelMetrics(labelFont);
    for (int i = 0; i < cells; ++i) {
        const QDate day = first.addDays(i);
        const QRectF cell = cellRect(day).adjusted(2, 2, -2, -2);
        // The first and last rows may hold days of the neighbouring months; they are drawn dimmed
        // and, even when one is today, without the filled circle.
        const bool inMonth = day.month() == month.month() && day.year() == month.year();
        const bool selected = day == _calendar->selected();
        const bool isToday = day == today;
        if (selected) {
            p.setPen(QPen(skin.accentText, 1));
            p.setBrush(withOpacity(skin.text, 0.06));
            p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), skin.radius / 2, skin.radius / 2);
        }
        const QRectF inner = cell.adjusted(3, 3, -3, -2);
        const QRectF circle(inner.center().x() - 11, inner.top(), 22, 22);
        if (isToday && inMonth) {
            p.setPen(Qt::NoPen);
            p.setBrush(skin.accentSweep().brush(circle));
            p.drawEllipse(circle);
        }
        p.setFont(calendarFont(this, 14, isToday ? QFont::Bold : QFont::Medium));
        p.setPen(isToday && inMonth ? QColor(Qt::white) : inMonth ? skin.text : dimmed);
        p.drawText(circle, Qt::AlignCenter, locale.toString(day.day()));

        const QStringList labels = _calendar->labelsOf(day);
        if (labels.isEmpty())
            continue;
        const QColor ink = inMonth ? skin.accentText : dimmed;
        // Too narrow for readable titles, so up to three dots stand for them. Titles need a cell
        // of 74, which a grid reaches at a width of 518.
        if (room.width() < 64) {
            const int dots = std::min<int>(int(labels.size()), 3);
            // A dot is 5 wide with 3 between, hence steps of 8; the 1.5 is half a gap. Three dots
            // start at -12 + 1.5 = -10.5 from the middle and end at +10.5, so the row is centred.
            const double span = dots * 8.0;
            double x = inner.center().x() - span / 2 + 1.5;
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            for (int d = 0; d < dots; ++d, x += 8)
                p.drawEllipse(QRectF(x, inner.top() + 22 + 4, 5, 5));
            continue;
        }
        // The day's number takes 22 and each title 13: a room of 60 fits (60 - 22) / 13 = 2.9, so
        // 2 titles. The clamp gives 0 in a very low cell; titles beyond the fit are left out.
        const int fit = std::clamp(int(std::floor((room.height() - 22) / 13)), 0, int(labels.size()));
        p.setFont(labelFont);
        p.setPen(ink);
        for (int l = 0; l < fit; ++l) {
            const QRectF line(inner.left(), inner.top() + 22 + l * 13, inner.width(), 13);
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                       labelMetrics.elidedText(labels[l], Qt::ElideRight, inner.width()));
        }
    }
}

// --- The day sheet ---

namespace {

// Reports a choice by filling `out` and then calling answer(1), in that order, because the waiting
// coroutine reads `out` once the answer arrives.
class WorkDaySheet : public WindowModal {
public:
    WorkDaySheet(QWidget* window, QDate day, std::vector<WorkEvent> events, const std::vector<User>& members,
                 bool mayCreate, std::shared_ptr<WorkDayAction> out)
        : WindowModal(window, {.atBottom = true, .maxWidth = 560, .radius = 22}, 0)
    {
        setObjectName(QStringLiteral("workDaySheet"));
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        auto* title = calendarText(body, 16, 700, &KestuSkin::text);
        title->setObjectName(QStringLiteral("daySheetTitle"));
        head->addWidget(title, 1);
        // Stays null for those who may not create, which the callbacks below check before using
        // it.
        LabelButton* add = nullptr;
        if (mayCreate) {
            add = new LabelButton(QString(), 14, 600, QSize(0, 32), 8, body);
            add->setObjectName(QStringLiteral("daySheetNewEvent"));
            add->setOnTap([this, out] {
                out->newEvent = true;
                answer(1);
            });
            head->addWidget(add);
        }
        column->addLayout(head);
        if (events.empty()) {
            auto* nothing = calendarText(body, 13, 400, &KestuSkin::subtext);
            nothing->setObjectName(QStringLiteral("daySheetNothing"));
            nothing->setAlignment(Qt::AlignCenter);
            column->addWidget(nothing);
            onLanguageChange(nothing, [nothing] { nothing->setText(appStrings().workNothingOnThisDay()); });
        }
        // The callback keeps its own copy of the event, as the vector is gone once the
        // constructor's caller moves on.
        for (const WorkEvent& event : events)
            column->addWidget(new CalendarEventRow(event, members, [this, out, event] {
                out->open = event;
                answer(1);
            }, body));
        onLanguageChange(body, [title, add, day] {
            title->setText(calendarLocale().toString(day, QLocale::LongFormat));
            if (add)
                add->setLabel(QStringLiteral("+ ") + appStrings().workNewEvent());
        });
        if (add)
            onSkinChange(add, [add] { add->setColor(skinOf(add).accentText); });
        auto* sheet = new KeyboardSheet(body, QMargins(18, 16, 18, 22), false, nullptr, card());
        auto* outer = new QVBoxLayout(card());
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(sheet);
        // Last, so that the sheet opens with its content already in place.
        open();
    }
};

}  // namespace

QCoro::Task<std::optional<WorkDayAction>> showWorkDaySheet(QWidget* context, QDate day, std::vector<WorkEvent> events,
                                                           std::vector<User> members, bool mayCreate)
{
    if (!context)
        co_return std::nullopt;
    // Shared by this coroutine and the sheet's callbacks, so the choice can still be read if the
    // sheet is gone first.
    auto out = std::make_shared<WorkDayAction>();
    QPointer<WorkDaySheet> sheet = new WorkDaySheet(context->window(), day, std::move(events), members, mayCreate, out);
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    // An answer other than 1 means the sheet was closed without a choice, and the caller gets
    // nothing.
    if (answered != 1)
        co_return std::nullopt;
    co_return *out;
}

// Registers a maker and not a widget: a calendar, with the loads its constructor starts, comes
// into being when the maker is called, and belongs to the parent given then.
void installWorkCalendar()
{
    setWorkTabBody(WorkTab::calendar, [](const WorkTabInputs& inputs, const WorkTabRoads&, QWidget* parent) {
        return static_cast<WorkTabBody*>(new WorkCalendar(inputs, parent));
    });
}

}  // namespace kestu
