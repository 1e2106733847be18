/*
 * Lets the user pick a day or a time on a modal card and gives it back through a coroutine.
 * pickDate and pickTime make a shared slot, hand it to the modal and wait for its answer;
 * confirm() fills the slot before answering 1, and any other answer gives none. Each picker owns
 * the state, and its face (the day grid or the two dials) reads it at paint and sends taps back to
 * the picker's methods. Those methods change the state and then call refresh(), which brings texts
 * and face up to date.
 */
#include "app/widgets/date_time_pickers.h"

#include <algorithm>

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

namespace {

QLocale pickerLocale() { return QLocale(appStrings().localeName()); }

QDate pickerMonthOf(QDate day) { return QDate(day.year(), day.month(), 1); }

// Made without a label; the callers fill it in afterwards, in the language of the moment.
LabelButton* pickerButton(QWidget* parent, const char* name, int weight)
{
    auto* button = new LabelButton(QString(), 15, weight, QSize(64, 40), 12, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Cancel and Done under a picker's face, in the skin's colours and the
// current language.
QHBoxLayout* pickerButtons(WindowModal* modal, std::function<void()> onDone, LabelButton* leading = nullptr)
{
    auto* row = new QHBoxLayout;
    if (leading)
        row->addWidget(leading);
    // The stretch keeps a leading button at the start of the row and pushes Cancel and Done to its
    // end.
    row->addStretch(1);
    auto* cancel = pickerButton(modal->card(), "cancel", 400);
    cancel->setOnTap([modal] { modal->answer(0); });
    auto* done = pickerButton(modal->card(), "done", 600);
    done->setOnTap(std::move(onDone));
    row->addWidget(cancel);
    row->addWidget(done);
    // Both callbacks hang on the card, which is also the parent of the buttons they capture.
    onSkinChange(modal->card(), [cancel, done] {
        cancel->setColor(skinOf(cancel).subtext);
        done->setColor(skinOf(done).accent);
    });
    onLanguageChange(modal->card(), [cancel, done] {
        cancel->setLabel(appStrings().commonCancel());
        done->setLabel(appStrings().commonDone());
    });
    return row;
}

}  // namespace

QDate datePageStart(QDate month, int weekStart)
{
    const QDate first = pickerMonthOf(month);
    // Days to go back to the start of the week, with 1 for Monday to 7 for Sunday. A month that
    // opens on a Wednesday (3) goes back (3 - 7 + 7) % 7 = 3 days for a Sunday start and 9 % 7 = 2
    // for a Monday start. The + 7 keeps the remainder from going negative.
    const int back = (first.dayOfWeek() - weekStart + 7) % 7;
    return first.addDays(-back);
}

// --- DatePicker ---

DatePicker::DatePicker(QWidget* window, QDate initial, QDate first, QDate last, int weekStart,
                       std::shared_ptr<QDate> picked)
    : WindowModal(window, {.maxWidth = 340}, 0)
    , _first(first.isValid() ? first : QDate(1, 1, 1))
    , _last(last.isValid() && last >= _first ? last : QDate(9999, 12, 31))
    , _weekStart(weekStart >= 1 && weekStart <= 7 ? weekStart : int(pickerLocale().firstDayOfWeek()))
    , _picked(std::move(picked))
{
    setObjectName(QStringLiteral("datePicker"));
    const QDate start = initial.isValid() ? initial : QDate::currentDate();
    // std::clamp needs _first <= _last, which is why the initialiser above drops a last that lies
    // before first.
    _chosen = std::clamp(start, _first, _last);
    _month = pickerMonthOf(_chosen);

    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(14, 12, 14, 8);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    _previous = new IconButton(Icons::chevronLeft, 36, card());
    _previous->setObjectName(QStringLiteral("previousMonth"));
    _previous->setOnTap([this] { stepMonth(-1); });
    _next = new IconButton(Icons::chevronRight, 36, card());
    _next->setObjectName(QStringLiteral("nextMonth"));
    _next->setOnTap([this] { stepMonth(1); });
    // The tint is worked out at paint time, so the arrow dims once refresh() has disabled it.
    for (IconButton* arrow : {_previous, _next})
        arrow->setTint([arrow](const KestuSkin& skin) { return arrow->isEnabled() ? skin.accent : skin.subtext; });
    _title = modalHeading(QString(), card(), 0);
    _title->setAlignment(Qt::AlignCenter);
    head->addWidget(_previous);
    head->addWidget(_title, 1);
    head->addWidget(_next);
    column->addLayout(head);
    _days = new DatePickerDays(this);
    column->addWidget(_days);

    _today = pickerButton(card(), "today", 600);
    _today->setOnTap([this] { choose(QDate::currentDate()); });
    column->addLayout(pickerButtons(this, [this] { confirm(); }, _today));
    // Registered only now, because refresh() uses the title, the arrows, the grid and the Today
    // button.
    onSkinChange(card(), [this] { refresh(); });
    onLanguageChange(card(), [this] { refresh(); });
    refresh();
    open();
    _days->setFocusProxy(this);
}

// An invalid day is refused too, so callers may pass the empty date of dayAt() straight in.
bool DatePicker::mayChoose(QDate day) const { return day.isValid() && day >= _first && day <= _last; }

void DatePicker::stepMonth(int delta)
{
    // Only the page turns here; the chosen day stays. Clamping to the first days of months keeps
    // the month of _first reachable even when _first is not the 1st: with _first on 10 May, going
    // back from June shows May.
    const QDate month = std::clamp(_month.addMonths(delta), pickerMonthOf(_first), pickerMonthOf(_last));
    if (month == _month)
        return;
    _month = month;
    refresh();
}

void DatePicker::choose(QDate day)
{
    // A day out of range is ignored rather than moved to the nearest limit. A day of a
    // neighbouring month turns the page to that month.
    if (!mayChoose(day))
        return;
    _chosen = day;
    _month = pickerMonthOf(day);
    refresh();
}

// The slot is filled before the answer, because the waiting coroutine reads it once it is resumed.
void DatePicker::confirm()
{
    *_picked = _chosen;
    answer(1);
}

void DatePicker::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    switch (event->key()) {
    // In a right-to-left layout the grid is mirrored, so Left means the next day.
    case Qt::Key_Left: step = layoutDirection() == Qt::RightToLeft ? 1 : -1; break;
    case Qt::Key_Right: step = layoutDirection() == Qt::RightToLeft ? -1 : 1; break;
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    // addMonths shortens the day where the month is shorter: 31 March goes back to 28 or 29
    // February.
    case Qt::Key_PageUp: choose(_chosen.addMonths(-1)); return;
    case Qt::Key_PageDown: choose(_chosen.addMonths(1)); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: confirm(); return;
    default: WindowModal::keyPressEvent(event); return;
    }
    choose(_chosen.addDays(step));
}

void DatePicker::refresh()
{
    const QLocale locale = pickerLocale();
    _title->setText(locale.standaloneMonthName(_month.month(), QLocale::LongFormat) + QLatin1Char(' ') +
                    QString::number(_month.year()));
    _previous->setEnabled(_month > pickerMonthOf(_first));
    _next->setEnabled(_month < pickerMonthOf(_last));
    const KestuSkin& skin = skinOf(card());
    _today->setLabel(appStrings().workToday());
    _today->setEnabled(mayChoose(QDate::currentDate()));
    _today->setColor(_today->isEnabled() ? skin.accent : skin.subtext);
    // The grid keeps no copy of month or choice; it reads them from the picker at its next paint.
    _days->update();
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last, int weekStart)
{
    if (!context)
        co_return std::nullopt;
    // The slot is shared, so it can be read after the await even if the picker is gone. It starts
    // as an invalid date, which the check below takes for no pick.
    auto picked = std::make_shared<QDate>();
    QPointer<DatePicker> picker = new DatePicker(context->window(), initial, first, last, weekStart, picked);
    const int answered = co_await qCoro(picker.data(), &WindowModal::answered);
    if (answered != 1 || !picked->isValid())
        co_return std::nullopt;
    co_return *picked;
}

// --- DatePickerDays ---

DatePickerDays::DatePickerDays(DatePicker* picker)
    : QWidget(picker->card())
    , _picker(picker)
{
    setObjectName(QStringLiteral("datePickerDays"));
    setMinimumWidth(7 * 34);
    setMouseTracking(true);
    followSkin(this);
}

// Six rows of cells, because a month may begin up to six days into its first week: 6 + 31 = 37
// days do not fit in five rows.
QSize DatePickerDays::sizeHint() const { return {7 * 44, kHead + 6 * kCell}; }

QRect DatePickerDays::dayRect(QDate day) const
{
    const QDate start = datePageStart(_picker->_month, _picker->_weekStart);
    const qint64 index = start.daysTo(day);
    // The page holds 42 cells, 0 to 41; a day outside it gets an empty rectangle, which contains
    // no point.
    if (!day.isValid() || index < 0 || index >= 42)
        return {};
    const int cellWidth = width() / 7;
    // The division leaves up to 6 px over, shared between the two sides: 312 wide gives columns of
    // 44 and a left margin of 2.
    const int left = (width() - 7 * cellWidth) / 2;
    int col = int(index % 7);
    if (layoutDirection() == Qt::RightToLeft)
        col = 6 - col;
    return QRect(left + col * cellWidth, kHead + int(index / 7) * kCell, cellWidth, kCell);
}

QDate DatePickerDays::dayAt(QPoint point) const
{
    const QDate start = datePageStart(_picker->_month, _picker->_weekStart);
    // The search goes through dayRect(), so taps and painting agree, mirrored layouts included. A
    // point on the weekday names or in the margin gives an invalid date.
    for (int i = 0; i < 42; ++i)
        if (dayRect(start.addDays(i)).contains(point))
            return start.addDays(i);
    return {};
}

void DatePickerDays::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QDate day = dayAt(event->position().toPoint());
    if (_picker->mayChoose(day))
        _picker->choose(day);
}

void DatePickerDays::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    const QLocale locale = pickerLocale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QDate start = datePageStart(_picker->_month, _picker->_weekStart);
    p.setFont(kit::sizedFont(font(), 12, QFont::DemiBold, 0));
    p.setPen(skin.subtext);
    for (int i = 0; i < 7; ++i) {
        const QDate day = start.addDays(i);
        // The names borrow the columns of the first week, so they follow the grid in either
        // direction.
        QRect head = dayRect(day);
        head.setTop(0);
        head.setHeight(kHead);
        p.drawText(head, Qt::AlignCenter, locale.dayName(day.dayOfWeek(), QLocale::NarrowFormat));
    }
    const QDate today = QDate::currentDate();
    const QFont plain = kit::sizedFont(font(), 14, QFont::Normal, 0);
    const QFont strong = kit::sizedFont(font(), 14, QFont::Bold, 0);
    for (int i = 0; i < 42; ++i) {
        const QDate day = start.addDays(i);
        const QRect cell = dayRect(day);
        const double side = std::min(cell.width(), cell.height()) - 4;
        const QRectF dot(cell.center().x() - side / 2 + 0.5, cell.center().y() - side / 2 + 0.5, side, side);
        const bool chosen = day == _picker->_chosen;
        // The month number is enough: 42 days in a row never reach the same month of another year.
        const bool inMonth = day.month() == _picker->_month.month();
        const bool allowed = _picker->mayChoose(day);
        QColor ink = inMonth ? skin.text : skin.subtext;
        if (!allowed)
            ink.setAlphaF(ink.alphaF() * 0.35);
        if (chosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(skin.accent);
            p.drawEllipse(dot);
            ink = kit::onAccentFill(skin);
        } else if (day == today) {
            p.setPen(QPen(skin.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(dot.adjusted(1, 1, -1, -1));
        }
        p.setFont(chosen || day == today ? strong : plain);
        p.setPen(ink);
        p.drawText(cell, Qt::AlignCenter, locale.toString(day.day()));
    }
}

// --- TimePicker ---

namespace {

// One part of the clock: the step up above the two digits and the step down
// below; the wheel steps too, a tap on the digits makes it the typed part.
class TimePickerDial : public QWidget {
public:
    TimePickerDial(TimePicker* picker, int part)
        : QWidget(picker->card())
        , _picker(picker)
        , _part(part)
    {
        setObjectName(part == 0 ? QStringLiteral("hourDial") : QStringLiteral("minuteDial"));
        setFixedSize(84, 132);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF face(4, 36, width() - 8, 60);
        const bool active = _picker->part() == _part;
        QColor fill = active ? skin.accent : skin.text;
        fill.setAlphaF(active ? 0.16 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(face, 12, 12);
        paintIcon(p, Icons::expandLess, QRectF(0, 0, width(), 36), 28, skin.subtext);
        paintIcon(p, Icons::expandMore, QRectF(0, height() - 36, width(), 36), 28, skin.subtext);
        const QTime time = _picker->chosen();
        p.setFont(kit::sizedFont(font(), 34, QFont::Bold, 0));
        p.setPen(active ? skin.accent : skin.text);
        const int value = _part == 0 ? time.hour() : time.minute();
        p.drawText(face, Qt::AlignCenter, QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const double y = event->position().y();
        // On a height of 132 the top 36 px step up, the bottom 36 step down and the 60 between
        // only choose the part.
        const int step = y < 36 ? 1 : y > height() - 36 ? -1 : 0;
        _picker->setPart(_part);
        if (step)
            this->step(step);
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // Small deltas add up until they make 120, one notch; a sum of 300 gives two steps and
        // leaves 60 for the next event.
        _wheel += event->angleDelta().y();
        while (std::abs(_wheel) >= 120) {
            step(_wheel > 0 ? 1 : -1);
            _wheel += _wheel > 0 ? -120 : 120;
        }
        event->accept();
    }

private:
    void step(int delta)
    {
        if (_part == 0)
            _picker->stepHour(delta);
        else
            _picker->stepMinute(delta);
    }

    TimePicker* _picker;
    int _part;
    int _wheel = 0;
};

}  // namespace

TimePicker::TimePicker(QWidget* window, QTime initial, std::shared_ptr<QTime> picked)
    : WindowModal(window, {.maxWidth = 300}, 0)
    , _chosen(initial.isValid() ? QTime(initial.hour(), initial.minute()) : QTime(0, 0))
    , _picked(std::move(picked))
{
    setObjectName(QStringLiteral("timePicker"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(14, 14, 14, 8);
    column->setSpacing(6);
    auto* dials = new QHBoxLayout;
    _hour = new TimePickerDial(this, 0);
    _minute = new TimePickerDial(this, 1);
    auto* colon = new QLabel(QStringLiteral(":"), card());
    QFont colonFont = colon->font();
    colonFont.setPixelSize(textPx(34));
    colonFont.setBold(true);
    colon->setFont(colonFont);
    followSkinText(colon, &KestuSkin::text);
    dials->addStretch(1);
    dials->addWidget(_hour);
    dials->addWidget(colon);
    dials->addWidget(_minute);
    dials->addStretch(1);
    column->addLayout(dials);
    // The time as the language writes it (a 12-hour clock reads it here).
    _preview = new QLabel(card());
    _preview->setObjectName(QStringLiteral("timePreview"));
    _preview->setAlignment(Qt::AlignCenter);
    followSkinText(_preview, &KestuSkin::subtext);
    column->addWidget(_preview);
    column->addLayout(pickerButtons(this, [this] { confirm(); }));
    onLanguageChange(card(), [this] { refresh(); });
    refresh();
    open();
}

void TimePicker::stepHour(int delta)
{
    _typed.clear();
    // The added 24 and the second % 24 are for going below zero: from 0 one step down is -1 % 24 =
    // -1, then 23.
    _chosen = QTime(((_chosen.hour() + delta) % 24 + 24) % 24, _chosen.minute());
    refresh();
}

void TimePicker::stepMinute(int delta)
{
    _typed.clear();
    // Minutes wrap within the hour and leave it as it is: 59 goes to 0 without a carry.
    _chosen = QTime(_chosen.hour(), ((_chosen.minute() + delta) % 60 + 60) % 60);
    refresh();
}

void TimePicker::setPart(int part)
{
    _part = std::clamp(part, 0, 1);
    // A half-typed number belongs to the part that was active, so a first digit must not run on
    // into the other.
    _typed.clear();
    refresh();
}

void TimePicker::confirm()
{
    *_picked = _chosen;
    answer(1);
}

// Two digits fill the part; a first digit that no second could follow
// within the part's range fills it alone. A filled hour moves on to the minutes.
void TimePicker::typeDigit(int digit)
{
    const int limit = _part == 0 ? 23 : 59;
    _typed += QString::number(digit);
    // Hours: 3 fills the part at once, as 30 > 23; 2 waits, and a following 9 makes 29, cut to 23.
    // Minutes: 5 waits, since 50 <= 59, and 6 is complete.
    const int value = std::min(_typed.toInt(), limit);
    _chosen = _part == 0 ? QTime(value, _chosen.minute()) : QTime(_chosen.hour(), value);
    const bool full = _typed.size() == 2 || value * 10 > limit;
    if (full) {
        _typed.clear();
        if (_part == 0)
            _part = 1;
    }
    refresh();
}

void TimePicker::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return typeDigit(key - Qt::Key_0);
    switch (key) {
    case Qt::Key_Up: return _part == 0 ? stepHour(1) : stepMinute(1);
    case Qt::Key_Down: return _part == 0 ? stepHour(-1) : stepMinute(-1);
    // With two parts, 1 - _part is the other one, whichever way the key points.
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Tab: return setPart(1 - _part);
    case Qt::Key_Return:
    case Qt::Key_Enter: return confirm();
    default: WindowModal::keyPressEvent(event);
    }
}

void TimePicker::refresh()
{
    _preview->setText(pickerLocale().toString(_chosen, QLocale::ShortFormat));
    _hour->update();
    _minute->update();
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial)
{
    if (!context)
        co_return std::nullopt;
    // As in pickDate, a new QTime is invalid until confirm() writes to it, so 00:00 counts as a
    // real pick.
    auto picked = std::make_shared<QTime>();
    QPointer<TimePicker> picker = new TimePicker(context->window(), initial, picked);
    const int answered = co_await qCoro(picker.data(), &WindowModal::answered);
    if (answered != 1 || !picked->isValid())
        co_return std::nullopt;
    co_return *picked;
}

}  // namespace kestu
