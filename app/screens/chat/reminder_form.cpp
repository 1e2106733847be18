/*
 * Lets a user write a reminder with a due time or a repeat rule, and lists the reminders a chat
 * already holds. The form owns the state: scheduleFields() turns it into columns, the picker draws
 * them, and a turned wheel reports its value through the column's change callback, which updates
 * the form and calls rebuild() to hand new columns back. A wheel may therefore be replaced while
 * its own callback runs, so the picker removes wheels with deleteLater(). Saving and loading are
 * coroutines that check their widget still exists after waiting, before they touch its members.
 */
#include "app/screens/chat/reminder_form.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_chats.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/saved_items.h"
#include "app/text/input_filter.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr int kReminderTextLimit = 1500;
constexpr int kReminderPickerMaxWidth = 450;
constexpr Icon kReminderAlarmIcon{0xe855};

// Sizes pass through textPx(), so callers give the unscaled pixel size.
QFont reminderFont(int pixels, int weight = 400)
{
    QFont font;
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// Zero has a sign of its own, so an empty sum counts as different from either direction.
int reminderSign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The hour part of a time format ("h", "hh", "H" or "HH").
QString reminderHourPattern(const QString& format)
{
    // The two-letter patterns are tried first because "HH:mm" also contains "H"; the other order
    // would lose the leading zero.
    for (const char* pattern : {"HH", "hh", "H", "h"})
        if (format.contains(QLatin1String(pattern)))
            return QLatin1String(pattern);
    // A format without an hour letter falls back to the plain 24-hour form.
    return QStringLiteral("H");
}

}  // namespace

// --- the wheel's steps ---

std::optional<int> ScheduleWheelSteps::feed(double dy, int selected, int count)
{
    // An empty column has no index to step to, and the clamp below needs count - 1 to be at least
    // 0.
    if (dy == 0 || count <= 0)
        return std::nullopt;
    // Turning back drops what was gathered the other way, so the new direction starts from zero
    // instead of first paying off the old sum.
    if (reminderSign(_sum) != reminderSign(dy))
        _sum = 0;
    _sum += dy;
    if (std::abs(_sum) < kScheduleWheelStepPx)
        return std::nullopt;
    // One call yields at most one step, and what exceeds the threshold is dropped, so a single
    // large delta cannot skip several values.
    _sum = 0;
    // Steps count from the target still being animated to, not from the row passing by. With row 3
    // selected and a move to 4 under way, the next step down the list gives 5; counting from the
    // moving position could give 4 again.
    const int base = _pending.value_or(selected);
    const int target = std::clamp(base + (dy > 0 ? 1 : -1), 0, count - 1);
    _pending = target;
    return target;
}

// Clears the pending target only if the wheel came to rest on that very one; settling on another
// index leaves a later target in force.
void ScheduleWheelSteps::settled(int target)
{
    if (_pending == target)
        _pending.reset();
}

// --- the wheel ---

ScheduleWheel::ScheduleWheel(ReminderScheduleField field, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , _field(std::move(field))
    , _close(std::move(close))
    , _position(std::clamp(_field.value - _field.first, 0, std::max(0, _field.count - 1)))
    , _move(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("schedule wheel"));
    _move->setEasingCurve(QEasingCurve::OutCubic);
    // The position is a fractional index: 2.5 means the band lies halfway between rows 2 and 3.
    connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _position = value.toDouble();
        update();
    });
    // finished comes when a move runs to its end. A move stopped midway does not settle, so values
    // passed on the way are not reported.
    connect(_move, &QVariantAnimation::finished, this, [this] {
        if (_moveTarget)
            settle(*_moveTarget);
    });
}

// Takes new callbacks and a new value but leaves the position alone. The picker calls this only
// when first and count are unchanged, so the indices keep their meaning.
void ScheduleWheel::setField(ReminderScheduleField field)
{
    _field = std::move(field);
    update();
}

// The row nearest the band. With an empty column the upper bound is held at 0, which keeps the
// clamp's limits in order.
int ScheduleWheel::selectedIndex() const
{
    return std::clamp(int(std::lround(_position)), 0, std::max(0, _field.count - 1));
}

// Starts from wherever the wheel stands now, so a new target during a move bends the motion
// instead of jumping. The target is reported by settle(), not here.
void ScheduleWheel::animateTo(int index, int ms)
{
    index = std::clamp(index, 0, std::max(0, _field.count - 1));
    _moveTarget = index;
    _move->stop();
    // No duration means no finished signal to wait for, so the wheel settles at once.
    if (ms <= 0) {
        _position = index;
        settle(index);
        return;
    }
    _move->setDuration(ms);
    _move->setStartValue(_position);
    _move->setEndValue(double(index));
    _move->start();
}

// The single place where a wheel reports its value. All of its own state is put in order first,
// because the change callback rebuilds the form, which comes back through setField() or swaps this
// wheel for another.
void ScheduleWheel::settle(int index)
{
    _position = index;
    _moveTarget.reset();
    _steps.settled(index);
    update();
    // Coming to rest on the value already held reports nothing, which spares the form a rebuild.
    if (_field.change && _field.first + index != _field.value)
        _field.change(_field.first + index);
}

// Adding 0.5 before floor picks the nearest row. The result is not clamped: above the first row it
// is negative, and the caller must check the range.
int ScheduleWheel::indexAt(double y) const
{
    const double centre = height() / 2.0;
    return int(std::floor(_position + (y - centre) / kScheduleWheelItem + 0.5));
}

void ScheduleWheel::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double centre = height() / 2.0;
    QColor band = skin.accent;
    band.setAlphaF(0.13f);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(2, centre - kScheduleWheelItem / 2.0, width() - 4, kScheduleWheelItem), 8, 8);
    // Only the items in sight are drawn: a year wheel holds thousands.
    const int before = int(std::ceil(centre / kScheduleWheelItem)) + 1;
    // The range is cut to the column's ends, so a wheel near its first or last value draws empty
    // space there. With count 0 the loop does not run.
    const int from = std::max(0, int(std::floor(_position)) - before);
    const int to = std::min(_field.count - 1, int(std::ceil(_position)) + before);
    const QFont font = reminderFont(14 * 4 / 3);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    for (int i = from; i <= to; ++i) {
        // Signed distance in pixels from the band, before the curve is applied.
        const double offset = (i - _position) * kScheduleWheelItem;
        // A drum seen from the side: items shrink and fade toward the edges.
        const double angle = std::clamp(offset / (centre * 2.0), -1.0, 1.0);
        // The sine squeezes distant rows together. An offset equal to half the height gives angle
        // 0.5 and sin 45°, so the row lands at about 71% of the way to the edge; twice that offset
        // lands on the edge itself.
        const double y = centre + std::sin(angle * M_PI / 2) * centre;
        QColor tone = skin.text;
        // The cosine fades with the same angle: full strength at the band, about 0.71 at angle
        // 0.5, and never under 0.15, so the far rows stay visible.
        tone.setAlphaF(float(std::max(0.15, std::cos(angle * M_PI / 2))));
        p.setPen(tone);
        const QString label = _field.label ? _field.label(_field.first + i) : QString::number(_field.first + i);
        const QRectF r(4, y - kScheduleWheelItem / 2.0, width() - 8, kScheduleWheelItem);
        p.drawText(r, Qt::AlignCenter, metrics.elidedText(label, Qt::ElideRight, r.width()));
    }
}

// Pressing catches a turning wheel where it is. The drag is measured from this position, which may
// lie between two rows.
void ScheduleWheel::mousePressEvent(QMouseEvent* event)
{
    _pressY = event->position().y();
    _pressPosition = _position;
    _dragged = false;
    _move->stop();
}

// Moves without a press are ignored. Up to 4 pixels of movement still count as a tap; once past
// that, the press stays a drag even if the pointer comes back.
void ScheduleWheel::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressY)
        return;
    const double moved = event->position().y() - *_pressY;
    if (std::abs(moved) > 4)
        _dragged = true;
    if (_dragged) {
        // Measured from the press and not from the last event, so rounding does not add up.
        // Dragging up by one row height raises the position by 1, and the ends stop it without any
        // overshoot.
        _position = std::clamp(_pressPosition - moved / kScheduleWheelItem, 0.0, double(std::max(0, _field.count - 1)));
        update();
    }
}

void ScheduleWheel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressY)
        return;
    _pressY.reset();
    if (_dragged) {
        // A drag ends between rows, so the wheel turns on to the nearest one; only then is the
        // value reported.
        animateTo(selectedIndex(), kScheduleWheelStepMs);
        return;
    }
    // A tap beyond the first or last value hits no row and chooses nothing.
    const int index = indexAt(event->position().y());
    if (index < 0 || index >= _field.count)
        return;
    // A tap on the chosen value closes the wheel; on another, it turns there.
    if (_field.first + index == _field.value && index == selectedIndex()) {
        if (_close)
            _close();
        return;
    }
    animateTo(index, kScheduleWheelStepMs);
}

// Turns trackpad pixels or wheel notches into whole steps through _steps.
void ScheduleWheel::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas win where the device gives them; otherwise a notch of 120 units counts as 100
    // pixels. The sign is turned round, so scrolling down, -120 in Qt, becomes +100 and moves to
    // the next higher index.
    const double dy = pixels.y() != 0 ? -pixels.y() : -event->angleDelta().y() * 100.0 / 120.0;
    if (dy == 0) {
        event->ignore();
        return;
    }
    // Claimed: the sheet around the form does not scroll with it.
    event->accept();
    // Small deltas gather inside _steps and give no target until the threshold is reached.
    if (const auto target = _steps.feed(dy, selectedIndex(), _field.count))
        animateTo(*target, kScheduleWheelStepMs);
}

// --- the picker ---

ReminderSchedulePicker::ReminderSchedulePicker(std::vector<ReminderScheduleField> fields, QString separator,
                                               QWidget* parent)
    : QWidget(parent)
    , _fields(std::move(fields))
    , _separator(std::move(separator))
    , _grow(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("schedule picker"));
    // The height is fixed to the size hint, and the hint is _height; that is how the animation
    // makes the layout follow.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _grow->setDuration(kSchedulePickerMoveMs);
    _grow->setEasingCurve(QEasingCurve::OutCubic);
    // Each frame changes the box, so the layout must be told and the open wheel placed again
    // within the new height.
    connect(_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _height = value.toInt();
        updateGeometry();
        placeWheel();
        update();
    });
}

// Takes the form's current columns without closing the open wheel, as long as its part is still
// among them. The wheel is matched by part and not by index, since the order of columns may
// differ.
void ReminderSchedulePicker::setFields(std::vector<ReminderScheduleField> fields)
{
    _fields = std::move(fields);
    if (_open && _wheel) {
        const auto it = std::find_if(_fields.begin(), _fields.end(),
                                     [this](const ReminderScheduleField& f) { return f.part == *_open; });
        if (it == _fields.end()) {
            closeWheel();
        } else if (it->first != _wheel->field().first || it->count != _wheel->field().count) {
            // A new range: a fresh wheel at the new value. The old one may be
            // the caller (its settling reported the change), so it goes later.
            const ReminderSchedulePart part = *_open;
            _wheel->hide();
            _wheel->deleteLater();
            _wheel = nullptr;
            _open.reset();
            openColumn(part);
        } else {
            // Same range: the wheel stays, with its position and any motion, and only learns the
            // new value and callbacks.
            _wheel->setField(*it);
        }
    }
    update();
}

// Opens the wheel for one part and grows the box. Any wheel already open is replaced, so at most
// one is in use.
void ReminderSchedulePicker::openColumn(ReminderSchedulePart part)
{
    // Typing ends here: the text field, which starts with the focus, gives it up when a column
    // opens.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    const auto it =
        std::find_if(_fields.begin(), _fields.end(), [part](const ReminderScheduleField& f) { return f.part == part; });
    if (it == _fields.end())
        return;
    if (_wheel) {
        _wheel->hide();
        _wheel->deleteLater();
    }
    _open = part;
    _wheel = new ScheduleWheel(*it, [this] { closeWheel(); }, this);
    _grow->stop();
    // Starting from the current height lets a half-finished opening or closing turn round without
    // a jump. When the box is already open, the start and end are equal and nothing moves.
    _grow->setStartValue(_height);
    _grow->setEndValue(kSchedulePickerOpen);
    _grow->start();
    placeWheel();
    _wheel->show();
    update();
}

// Also the callback a wheel runs when its chosen value is tapped. The wheel is then still inside
// its mouse handler, hence deleteLater() and not delete.
void ReminderSchedulePicker::closeWheel()
{
    _open.reset();
    if (_wheel) {
        _wheel->hide();
        _wheel->deleteLater();
        _wheel = nullptr;
    }
    _grow->stop();
    _grow->setStartValue(_height);
    _grow->setEndValue(kSchedulePickerClosed);
    _grow->start();
    update();
}

// The drawn frame, centred and capped in width; the widget itself may be wider, and a release
// outside the frame hits no column.
QRect ReminderSchedulePicker::box() const
{
    const int w = std::min(width(), kReminderPickerMaxWidth);
    return QRect((width() - w) / 2, 0, w, _height);
}

// Shares the width out by flex. Day 1, month 3, year 2, hour 1 and minute 1 add up to 8, so in a
// 400 pixel box the day gets 50 pixels, the month 150 starting at 50, and the year 100 starting at
// 200.
QRect ReminderSchedulePicker::columnRect(int index) const
{
    const QRect b = box();
    int flexSum = 0;
    for (const auto& f : _fields)
        flexSum += std::max(1, f.flex);
    // With no columns there is nothing to divide by; a bad index gives an empty rectangle, which
    // contains no point.
    if (flexSum == 0 || index < 0 || index >= int(_fields.size()))
        return {};
    double x = b.left();
    for (int i = 0; i < index; ++i)
        x += b.width() * double(std::max(1, _fields[std::size_t(i)].flex)) / flexSum;
    const double w = b.width() * double(std::max(1, _fields[std::size_t(index)].flex)) / flexSum;
    return QRect(int(std::lround(x)), b.top(), int(std::lround(w)), b.height());
}

void ReminderSchedulePicker::placeWheel()
{
    if (!_wheel || !_open)
        return;
    // The inset leaves the frame and the dividers visible around the wheel.
    for (int i = 0; i < int(_fields.size()); ++i)
        if (_fields[std::size_t(i)].part == *_open)
            _wheel->setGeometry(columnRect(i).adjusted(2, 1, -2, -1));
}

QSize ReminderSchedulePicker::sizeHint() const { return {kReminderPickerMaxWidth, _height}; }
QSize ReminderSchedulePicker::minimumSizeHint() const { return {120, _height}; }

void ReminderSchedulePicker::resizeEvent(QResizeEvent*) { placeWheel(); }

void ReminderSchedulePicker::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inward puts the one-pixel outline on pixel centres and inside the box.
    const QRectF b = QRectF(box()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    p.drawRoundedRect(b, skin.radius, skin.radius);
    p.setClipRect(box());
    const QFont font = reminderFont(15);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < int(_fields.size()); ++i) {
        const ReminderScheduleField& f = _fields[std::size_t(i)];
        const QRect r = columnRect(i);
        // The mark before a column is either the time separator, in front of the minutes, or a
        // thin line. The separator thus lands between hour and minute only because
        // scheduleFields() puts those two side by side. Both marks keep to the closed height, so
        // they stay at the top while the box grows.
        if (i > 0) {
            if (f.part == ReminderSchedulePart::minute) {
                p.setFont(font);
                p.setPen(skin.subtext);
                p.drawText(QRectF(r.left() - 8, r.top(), 16, std::min(r.height(), kSchedulePickerClosed)),
                           Qt::AlignCenter, _separator);
            } else {
                p.fillRect(QRectF(r.left(), r.top() + (std::min(r.height(), kSchedulePickerClosed) - 24) / 2.0, 1, 24),
                           skin.hairline);
            }
        }
        // The open wheel draws its own rows; the label underneath would show through it.
        if (_open && f.part == *_open)
            continue;
        p.setFont(font);
        p.setPen(skin.text);
        const QString label = f.label ? f.label(f.value) : QString::number(f.value);
        p.drawText(QRectF(r).adjusted(6, 0, -6, 0), Qt::AlignCenter,
                   metrics.elidedText(label, Qt::ElideRight, std::max(0, r.width() - 12)));
    }
}

// Accepted so that the press does not pass on to the widget around the picker.
void ReminderSchedulePicker::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ReminderSchedulePicker::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < int(_fields.size()); ++i)
        if (columnRect(i).contains(event->position().toPoint())) {
            const ReminderSchedulePart part = _fields[std::size_t(i)].part;
            // A release on the column that is already open leaves its wheel running instead of
            // making a new one.
            if (_open != part)
                openColumn(part);
            return;
        }
}

// --- the form's rules ---

int reminderDaysIn(int month, std::optional<int> year)
{
    // The entry for February is a placeholder that is not read; that month is worked out below.
    static constexpr int days[] = {31, -1, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    if (month != 2)
        return days[month - 1];
    // Without a year, 29 February must stay possible, as it is for a yearly reminder. With one,
    // the leap rule applies: 2000 and 2024 have 29 days, 1900 has 28.
    if (!year)
        return 29;
    const int y = *year;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 29 : 28;
}

// Replaces the given parts of the due time and keeps the others, along with the time zone. Seconds
// are not carried over.
QDateTime reminderWithDate(const QDateTime& due, std::optional<int> year, std::optional<int> month,
                           std::optional<int> day, std::optional<int> hour, std::optional<int> minute)
{
    const int y = year.value_or(due.date().year());
    const int m = month.value_or(due.date().month());
    // The day is cut to the new month: 31 January 2025 moved to February becomes the 28th. The
    // earlier day is not remembered, so moving back to January leaves the 28th.
    const int d = std::min(day.value_or(due.date().day()), reminderDaysIn(m, y));
    return QDateTime(QDate(y, m, d), QTime(hour.value_or(due.time().hour()), minute.value_or(due.time().minute())),
                     due.timeZone());
}

// Reads the clock and the date order out of the locale's own short formats. A separator that is
// not recognised leaves the struct's default in place.
ReminderClockFormat reminderClockFormat(const QLocale& locale, bool use24)
{
    ReminderClockFormat format;
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype period = std::max(time.indexOf(u'a'), time.indexOf(u'A'));
    const qsizetype hour = std::max(time.indexOf(u'h'), time.indexOf(u'H'));
    // Twelve hours need both the locale's day period marker and no request for 24 hours. "h:mm AP"
    // has the marker at 5 and the hour at 0, so the period comes last; in "AP h:mm" it comes
    // first.
    format.twelveHour = !use24 && period >= 0;
    format.periodFirst = format.twelveHour && hour >= 0 && period < hour;
    if (time.contains(QLatin1String("'h'")))
        format.separator = QStringLiteral("h");
    else if (time.contains(QLatin1String("HH.mm")) || time.contains(QLatin1String("hh.mm")))
        format.separator = QStringLiteral(".");
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = date.indexOf(u'd');
    const qsizetype m = date.indexOf(u'M');
    const qsizetype y = date.indexOf(u'y');
    // Only the order of the first letters counts. "yyyy-MM-dd" has them at 0, 5 and 8, giving
    // year, month, day; "M/d/yy" has the month before the day and the year last, giving month,
    // day, year.
    if (y >= 0 && y < m && y < d)
        format.order = m < d ? ReminderDateOrder::yearMonthDay : ReminderDateOrder::yearDayMonth;
    else if (m >= 0 && m < d)
        format.order = ReminderDateOrder::monthDayYear;
    else
        format.order = ReminderDateOrder::dayMonthYear;
    return format;
}

// --- the form ---

ReminderForm::ReminderForm(std::uint64_t chatId, QLocale locale, bool use24, std::optional<QDateTime> now,
                           QWidget* parent)
    : QWidget(parent)
    , _chatId(chatId)
    , _locale(std::move(locale))
    , _format(reminderClockFormat(_locale, use24))
    , _due(now.value_or(QDateTime::currentDateTime()).addSecs(300))
{
    // The due time starts five minutes from now, so an untouched form already names a time ahead.
    setObjectName(QStringLiteral("reminder form"));
    const AppLocalizations& t = appStrings();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);
    auto* title = new QLabel(this);
    onLanguageChange(title, [title] { title->setText(appStrings().savedReminder()); });
    title->setFont(reminderFont(17, 700));
    column->addWidget(title);
    InsetField::Options text;
    text.hintOf = [] { return appStrings().savedReminderText(); };
    text.maxLines = 4;
    text.inputFormatters = {limitLength(kReminderTextLimit)};
    text.onChanged = [this](const QString&) { rebuild(false); };
    text.autofocus = true;
    _text = new InsetField(text, this);
    _text->setObjectName(QStringLiteral("reminder text"));
    column->addWidget(_text);
    _tabs = new SegmentedTabs([] { return QStringList{appStrings().savedOnce(), appStrings().savedRepeat()}; }, 0,
                              [this](int index) { setRepeating(index == 1); }, {}, this);
    _tabs->setObjectName(QStringLiteral("reminder mode"));
    column->addWidget(_tabs);
    _repeatRow = new QWidget(this);
    auto* repeatLayout = new QVBoxLayout(_repeatRow);
    repeatLayout->setContentsMargins(0, 0, 0, 0);
    _repeat = new ThemedDropdown(ThemedDropdown::Kind::field,
                                 {{int(REMINDER_DAILY), t.savedDaily()},
                                  {int(REMINDER_WEEKLY), t.savedWeekly()},
                                  {int(REMINDER_MONTHLY), t.savedMonthly()},
                                  {int(REMINDER_YEARLY), t.savedYearly()}},
                                 [this](const QVariant& value) { setRepeatKind(ReminderRepeat(value.toInt())); },
                                 int(_kind), {}, _repeatRow);
    _repeat->setObjectName(QStringLiteral("reminder repeat"));
    repeatLayout->addWidget(_repeat);
    _repeatRow->hide();
    column->addWidget(_repeatRow);
    // The picker gets a layout of its own so that rebuild() can put a new one in the same place
    // between the repeat row and the switch.
    _pickerSlot = new QVBoxLayout();
    _pickerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_pickerSlot);
    _confirmRow = new SwitchRow(t.savedConfirm(), t.savedConfirmHint(), false, [this](bool on) { setConfirm(on); },
                                this);
    _confirmRow->setObjectName(QStringLiteral("reminder confirm"));
    onLanguageChange(_confirmRow, [this] {
        _confirmRow->setTitle(appStrings().savedConfirm());
        _confirmRow->setSubtitle(appStrings().savedConfirmHint());
    });
    column->addWidget(_confirmRow);
    _save = new GlossyButton([] { return appStrings().commonSave(); }, {}, true, 0.8, {}, this);
    _save->setObjectName(QStringLiteral("reminder save"));
    column->addWidget(_save);
    // Must come last: it uses the text field, the tabs, the repeat row, the picker slot and the
    // save button. It also makes the first picker.
    rebuild(true);
}

// The chosen kind is kept while the form is set to once, so switching back to repeat finds it
// again.
ReminderRepeat ReminderForm::mode() const { return _repeating ? _kind : REMINDER_ONCE; }

// Taken from the due date on the first call and held from then on; later changes of the date do
// not move it. Qt counts from 1 for Monday to 7 for Sunday.
int ReminderForm::weekday()
{
    if (!_weekday)
        _weekday = _due.date().dayOfWeek();
    return *_weekday;
}

// Filled on first use like the weekday, and so is day(). A repeating reminder changes these copies
// and leaves the date in _due alone.
int ReminderForm::month()
{
    if (!_month)
        _month = _due.date().month();
    return *_month;
}

int ReminderForm::day()
{
    if (!_day)
        _day = _due.date().day();
    return *_day;
}

// Called for its effect: it fills the parts not yet set and leaves those the user has chosen.
void ReminderForm::takeRepeatParts()
{
    weekday();
    month();
    day();
}

// Text of blanks alone does not count, and a save under way blocks a second one.
bool ReminderForm::canSave() const { return !_saving && !_text->text().trimmed().isEmpty(); }

void ReminderForm::setText(const QString& text) { _text->setText(text); }

// Choosing the mode already in force does nothing, since a rebuild would throw away the picker
// with its open wheel.
void ReminderForm::setRepeating(bool repeating)
{
    if (repeating == _repeating)
        return;
    _repeating = repeating;
    if (repeating)
        takeRepeatParts();
    rebuild(true);
}

void ReminderForm::setRepeatKind(ReminderRepeat kind)
{
    if (kind == _kind)
        return;
    _kind = kind;
    // A monthly reminder may hold day 31 whatever the month. Turned yearly, the day must exist in
    // its month: 31 with April becomes 30, with February 29.
    if (kind == REMINDER_YEARLY)
        _day = std::min(day(), reminderDaysIn(month(), std::nullopt));
    rebuild(true);
}

// No column depends on this switch, so there is no rebuild.
void ReminderForm::setConfirm(bool confirm)
{
    _confirm = confirm;
    _confirmRow->setValue(confirm);
}

// The way the once columns and the clock columns write back. The rebuild is the light one, because
// the call comes from a wheel that is still open.
void ReminderForm::setDate(std::optional<int> year, std::optional<int> month, std::optional<int> day,
                           std::optional<int> hour, std::optional<int> minute)
{
    _due = reminderWithDate(_due, year, month, day, hour, minute);
    rebuild(false);
}

// Builds the columns for the current mode from the form's state. Each change callback captures
// that mode, so the list has to be built again after a change; rebuild() does so.
std::vector<ReminderScheduleField> ReminderForm::scheduleFields()
{
    const ReminderRepeat m = mode();
    const bool twelve = _format.twelveHour;
    const int hour = _due.time().hour();
    const bool afternoon = hour > 11;
    const int year = QDate::currentDate().year();
    if (m != REMINDER_ONCE)
        takeRepeatParts();
    // The length of the day wheel: the real month for once, the longest form of the month for
    // yearly, and 31 for the kinds without a month.
    const int days = m == REMINDER_ONCE     ? reminderDaysIn(_due.date().month(), _due.date().year())
                     : m == REMINDER_YEARLY ? reminderDaysIn(month(), std::nullopt)
                                            : 31;
    const QLocale locale = _locale;

    ReminderScheduleField monthField{ReminderSchedulePart::month,
                                     m == REMINDER_ONCE ? _due.date().month() : month(),
                                     1,
                                     12,
                                     3,
                                     [locale](int v) { return locale.standaloneMonthName(v, QLocale::ShortFormat); },
                                     [this, m](int v) {
                                         if (m == REMINDER_ONCE)
                                             return setDate({}, v, {}, {}, {});
                                         _month = v;
                                         // A shorter month pulls the day down with it, so 31 with
                                         // April chosen becomes 30 and stays inside the new day
                                         // range.
                                         _day = std::min(day(), reminderDaysIn(v, std::nullopt));
                                         rebuild(false);
                                     }};
    ReminderScheduleField dayField{ReminderSchedulePart::day,
                                   m == REMINDER_ONCE ? _due.date().day() : std::min(day(), days),
                                   1,
                                   days,
                                   1,
                                   [locale](int v) { return locale.toString(v); },
                                   [this, m](int v) {
                                       if (m == REMINDER_ONCE)
                                           return setDate({}, {}, v, {}, {});
                                       _day = v;
                                       rebuild(false);
                                   }};
    // Runs from the current year through 9999: from 2024 that is 7976 values. The current year is
    // the floor, so an earlier one cannot be chosen.
    ReminderScheduleField yearField{ReminderSchedulePart::year,
                                    std::max(year, _due.date().year()),
                                    year,
                                    10000 - year,
                                    2,
                                    [](int v) { return QString::number(v); },
                                    [this](int v) { setDate(v, {}, {}, {}, {}); }};
    ReminderScheduleField weekdayField{ReminderSchedulePart::weekday,
                                       weekday(),
                                       1,
                                       7,
                                       3,
                                       [locale](int v) { return locale.dayName(v, QLocale::LongFormat); },
                                       [this](int v) {
                                           _weekday = v;
                                           rebuild(false);
                                       }};
    const QString hourPattern = twelve ? QStringLiteral("h") : reminderHourPattern(locale.timeFormat(QLocale::ShortFormat));
    ReminderScheduleField hourField{ReminderSchedulePart::hour,
                                    twelve ? hour % 12 : hour,
                                    0,
                                    twelve ? 12 : 24,
                                    1,
                                    [locale, hourPattern, twelve](int v) {
                                        // 0 on a 12-hour clock reads as 12.
                                        const QString pattern = twelve ? QStringLiteral("h ap") : hourPattern;
                                        // Qt reads "h" as a 24-hour value unless a day period
                                        // stands in the same pattern. So hour 0 is written as "12
                                        // am" and the part before the space is kept.
                                        const QString text = locale.toString(QTime(v, 0), pattern);
                                        return twelve ? text.section(u' ', 0, 0) : text;
                                    },
                                    [this, twelve, afternoon](int v) {
                                        // On a 12-hour clock the wheel holds 0 to 11 and the half
                                        // of the day is added back. At 15:20 it stands at 3;
                                        // choosing 5 gives 17:20, and choosing 0 gives 12:20.
                                        setDate({}, {}, {}, twelve && afternoon ? v + 12 : v, {});
                                    }};
    ReminderScheduleField minuteField{ReminderSchedulePart::minute,
                                      _due.time().minute(),
                                      0,
                                      60,
                                      1,
                                      [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); },
                                      [this](int v) { setDate({}, {}, {}, {}, v); }};
    ReminderScheduleField periodField{ReminderSchedulePart::period,
                                      afternoon ? 1 : 0,
                                      0,
                                      2,
                                      1,
                                      [locale](int v) { return v == 0 ? locale.amText() : locale.pmText(); },
                                      [this](int v) {
                                          // Keeps the hour on the dial and swaps the half: 15:20
                                          // turned to morning is 3:20, and 12:30 turned to morning
                                          // is 0:30.
                                          setDate({}, {}, {}, _due.time().hour() % 12 + 12 * v, {});
                                      }};

    std::vector<ReminderScheduleField> fields;
    // A yearly reminder has no year column, so the four date orders shrink to two: month first or
    // day first.
    const auto dayAndMonth = [&] {
        if (_format.order == ReminderDateOrder::monthDayYear || _format.order == ReminderDateOrder::yearMonthDay) {
            fields.push_back(monthField);
            fields.push_back(dayField);
        } else {
            fields.push_back(dayField);
            fields.push_back(monthField);
        }
    };
    switch (m) {
    case REMINDER_ONCE:
        switch (_format.order) {
        case ReminderDateOrder::dayMonthYear:
            fields = {dayField, monthField, yearField};
            break;
        case ReminderDateOrder::monthDayYear:
            fields = {monthField, dayField, yearField};
            break;
        case ReminderDateOrder::yearMonthDay:
            fields = {yearField, monthField, dayField};
            break;
        case ReminderDateOrder::yearDayMonth:
            fields = {yearField, dayField, monthField};
            break;
        }
        break;
    case REMINDER_WEEKLY:
        fields.push_back(weekdayField);
        break;
    case REMINDER_MONTHLY:
        fields.push_back(dayField);
        break;
    case REMINDER_YEARLY:
        dayAndMonth();
        break;
    // Daily needs no date column; the time columns below are enough.
    default:
        break;
    }
    if (twelve && _format.periodFirst)
        fields.push_back(periodField);
    fields.push_back(hourField);
    fields.push_back(minuteField);
    if (twelve && !_format.periodFirst)
        fields.push_back(periodField);
    return fields;
}

// Brings the widgets in line with the state. True makes a new picker and is passed by the
// constructor, setRepeating() and setRepeatKind(). The wheels' callbacks pass false, because the
// picker they run inside must not be deleted under them.
void ReminderForm::rebuild(bool newMode)
{
    _repeatRow->setVisible(_repeating);
    _tabs->setSelected(_repeating ? 1 : 0);
    if (newMode || !_picker) {
        // A new mode: a new picker with every wheel closed.
        delete _picker;
        _picker = new ReminderSchedulePicker(scheduleFields(), _format.separator, this);
        _pickerSlot->addWidget(_picker);
    } else {
        _picker->setFields(scheduleFields());
    }
    // Without text or during a save the button has no action as well as being disabled.
    _save->setOnTap(canSave() ? Pressable::Callback{[this] { runLogged(save(), QStringLiteral("saved: reminder")); }}
                              : Pressable::Callback{});
    _save->setEnabled(canSave());
}

// Checks the schedule, sends it and closes the sheet on success. When the schedule is refused or
// the request fails, the form stays open with its content.
QCoro::Task<void> ReminderForm::save(std::optional<QDateTime> now)
{
    if (!canSave())
        co_return;
    const QDateTime at = now.value_or(QDateTime::currentDateTime());
    const QTimeZone zone = _due.timeZone();
    ReminderSchedule schedule;
    schedule.repeat = mode();
    schedule.date = _due.date();
    // Cut to the whole minute: a form opened at 10:00:30 is due at 10:05:30 and sends 10:05.
    schedule.time = QTime(_due.time().hour(), _due.time().minute());
    schedule.weekday = weekday();
    schedule.month = month();
    schedule.day = day();
    // Made once and kept for the life of the form, so another attempt after a failure carries the
    // same id.
    if (_id == 0)
        _id = newClientMsgId();
    // An empty result ends here, before _saving is set, so the user can correct the time and tap
    // again.
    const auto reminder = savedReminderFor(_id, _text->text(), _confirm, schedule, at, zone);
    if (!reminder) {
        showAppToast(appStrings().savedFutureDate());
        co_return;
    }
    QPointer<ReminderForm> self(this);
    // Set before the rebuild, which then takes the button's action away while the request runs.
    _saving = true;
    rebuild(false);
    SavedItemsRequest request;
    request.set_chat_id(_chatId);
    *request.mutable_reminder() = *reminder;
    try {
        auto asking = api::savedItems(session().api(), request);
        co_await asking;
    } catch (...) {
        // The form may have been closed during the wait, so this test has to come before any
        // member is used.
        if (!self)
            co_return;
        showAppToast(appStrings().savedSaveFailed());
        _saving = false;
        rebuild(false);
        co_return;
    }
    // _saving stays true after success, so the button cannot send the reminder again while the
    // sheet closes.
    if (self)
        closeChatSheetOf(self);
}

// --- the list ---

QString reminderRowSubtitle(const SavedReminder& reminder, const QLocale& locale, bool use24)
{
    const AppLocalizations& t = appStrings();
    // Shown in the device's local time zone.
    const QDateTime due = QDateTime::fromSecsSinceEpoch(reminder.due_at());
    QString clock = use24 ? QStringLiteral("HH:mm") : locale.timeFormat(QLocale::ShortFormat);
    clock.remove(QRegularExpression(QStringLiteral("[:.]ss")));  // minutes are the finest a reminder holds
    // In English with use24 this reads "5 Mar 2025 · 09:30"; a repeating reminder gets its kind as
    // a third part, a single one does not.
    QStringList parts{locale.toString(due.date(), QStringLiteral("d MMM yyyy")), locale.toString(due.time(), clock)};
    switch (reminder.repeat()) {
    case REMINDER_DAILY:
        parts.append(t.savedDaily());
        break;
    case REMINDER_WEEKLY:
        parts.append(t.savedWeekly());
        break;
    case REMINDER_MONTHLY:
        parts.append(t.savedMonthly());
        break;
    case REMINDER_YEARLY:
        parts.append(t.savedYearly());
        break;
    default:
        break;
    }
    return parts.join(QStringLiteral(" · "));
}

SavedReminders::SavedReminders(std::uint64_t chatId, QWidget* parent)
    : QWidget(parent)
    , _chatId(chatId)
{
    setObjectName(QStringLiteral("saved reminders"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    auto* title = new QLabel(this);
    onLanguageChange(title, [title] { title->setText(appStrings().savedMyReminders()); });
    title->setFont(reminderFont(17, 700));
    column->addWidget(title);
    _area = new QVBoxLayout();
    column->addLayout(_area, 1);
    // The rows' texts and dates are worded in the language: made again in a new one.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { showFace(_face); });
    // Last, because the first face is added to _area, which must exist by then.
    retry();
}

// Asks for 55% of the window's height, such as 440 of 800. Until it is placed in a window,
// window() returns the widget itself, whose own height says nothing useful, so a fixed height is
// used.
QSize SavedReminders::sizeHint() const
{
    const QWidget* w = window();
    return {480, w && w != this ? int(w->height() * 0.55) : 360};
}

// Both the first load and the retry button come through here; the spinner is up before the request
// starts.
void SavedReminders::retry()
{
    showFace(Face::loading);
    runLogged(load(), QStringLiteral("saved: reminders"));
}

// A failed request is swallowed and leaves answer empty, which then takes the same path as a
// response without a list: the retry face.
QCoro::Task<void> SavedReminders::load()
{
    QPointer<SavedReminders> self(this);
    SavedItemsRequest request;
    request.set_chat_id(_chatId);
    request.set_list_reminders(true);
    std::optional<SavedItemsResponse> answer;
    try {
        auto asking = api::savedItems(session().api(), request);
        answer = co_await asking;
    } catch (...) {
    }
    // Closing the sheet during the request destroys the widget; nothing of it may be used past
    // this point unless it still exists.
    if (!self)
        co_return;
    if (!answer || !answer->has_reminder_list())
        {
        showFace(Face::retry);
        co_return;
    }
    // Copied into the widget because the answer ends with this coroutine, while the rows may be
    // built again later from _reminders.
    _reminders.assign(answer->reminder_list().reminders().begin(), answer->reminder_list().reminders().end());
    showFace(_reminders.empty() ? Face::empty : Face::list);
}

void SavedReminders::showFace(Face face)
{
    // Remembered so that a change of language can draw the same face again from the data at hand,
    // without another request.
    _face = face;
    delete _content;
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 8, 0, 0);
    const AppLocalizations& t = appStrings();
    switch (face) {
    case Face::loading:
        column->addWidget(new Spinner(24, _content), 0, Qt::AlignCenter);
        break;
    case Face::empty: {
        auto* empty = new QLabel(t.savedNoReminders(), _content);
        empty->setObjectName(QStringLiteral("reminders empty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty, 1);
        break;
    }
    case Face::retry: {
        auto* again = new PanelButton(t.commonRetry(), [this] { retry(); }, false, Icons::refresh, _content);
        again->setObjectName(QStringLiteral("reminders retry"));
        column->addWidget(again, 0, Qt::AlignCenter);
        break;
    }
    case Face::list:
        for (const SavedReminder& reminder : _reminders) {
            auto* row = new QWidget(_content);
            row->setObjectName(QStringLiteral("reminder row"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 6, 0, 6);
            auto* icon = new QLabel(row);
            icon->setFixedSize(28, 28);
            icon->setText(QString(QChar(kReminderAlarmIcon.code)));
            icon->setFont(iconFont(22));
            line->addWidget(icon);
            auto* texts = new QVBoxLayout();
            auto* title = new QLabel(QString::fromStdString(reminder.text()), row);
            title->setFont(reminderFont(15, 600));
            texts->addWidget(title);
            auto* subtitle = new QLabel(reminderRowSubtitle(reminder, QLocale(), false), row);
            subtitle->setFont(reminderFont(12));
            texts->addWidget(subtitle);
            line->addLayout(texts, 1);
            column->addWidget(row);
        }
        // Takes up the spare height, so a short list stays at the top.
        column->addStretch(1);
        break;
    }
    _area->addWidget(_content);
}

QCoro::Task<void> showSavedReminders(QWidget* context, std::uint64_t chatId)
{
    // The list is made without a parent and handed to the sheet; this task ends when the sheet's
    // own task does.
    auto showing = showSavedSheet(context, new SavedReminders(chatId));
    co_await showing;
}

}  // namespace kestu
