// The skinned date and time pickers every form shares: a month of days to
// tap, and a clock of hours and minutes to step. Each is a small card over
// the window that answers once, with the value picked or none when dismissed
// (Escape, a tap beside it, Cancel, the window gone).
#pragma once

#include <memory>
#include <optional>

#include <QtCore/QDate>
#include <QtCore/QTime>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"

class QLabel;

namespace kestu {

class IconButton;
class LabelButton;

// The first day of the six weeks a month page shows, the weeks beginning on
// `weekStart` (1 Monday .. 7 Sunday).
QDate datePageStart(QDate month, int weekStart);

class DatePickerDays;

class DatePicker : public WindowModal {
    Q_OBJECT
public:
    // `weekStart` 1..7; any other value takes the language's own.
    DatePicker(QWidget* window, QDate initial, QDate first, QDate last, int weekStart,
               std::shared_ptr<QDate> picked);

    QDate month() const { return _month; }
    QDate chosen() const { return _chosen; }
    QDate first() const { return _first; }
    QDate last() const { return _last; }
    int weekStart() const { return _weekStart; }
    bool mayChoose(QDate day) const;
    // Shows another month, kept within the range's months.
    void stepMonth(int delta);
    // Marks a day of the range and shows its month; others are refused.
    void choose(QDate day);
    void confirm();
    DatePickerDays* days() const { return _days; }
    IconButton* previousButton() const { return _previous; }
    IconButton* nextButton() const { return _next; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    QDate _first;
    QDate _last;
    QDate _chosen;
    QDate _month;
    int _weekStart;
    std::shared_ptr<QDate> _picked;
    QLabel* _title = nullptr;
    IconButton* _previous = nullptr;
    IconButton* _next = nullptr;
    LabelButton* _today = nullptr;
    DatePickerDays* _days = nullptr;

    friend class DatePickerDays;
};

// The weekday letters over six weeks of day cells.
class DatePickerDays : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHead = 28;
    static constexpr int kCell = 38;

    explicit DatePickerDays(DatePicker* picker);
    // Where a day of the shown page lies; empty off the page.
    QRect dayRect(QDate day) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QDate dayAt(QPoint point) const;
    DatePicker* _picker;
};

// Days from `first` to `last`, at first `initial` (kept within them; today
// when invalid); none when dismissed.
QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial, QDate first, QDate last,
                                           int weekStart = 0);

class TimePicker : public WindowModal {
    Q_OBJECT
public:
    TimePicker(QWidget* window, QTime initial, std::shared_ptr<QTime> picked);

    QTime chosen() const { return _chosen; }
    // Hours and minutes step round their clock; the other part stays.
    void stepHour(int delta);
    void stepMinute(int delta);
    // Which part the keys and typed digits change: 0 hours, 1 minutes.
    int part() const { return _part; }
    void setPart(int part);
    void confirm();
    QWidget* hourDial() const { return _hour; }
    QWidget* minuteDial() const { return _minute; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void typeDigit(int digit);
    void refresh();

    QTime _chosen;
    int _part = 0;
    QString _typed;
    std::shared_ptr<QTime> _picked;
    QWidget* _hour = nullptr;
    QWidget* _minute = nullptr;
    QLabel* _preview = nullptr;
};

// A time of day, seconds 0, at first `initial`'s hour and minute (midnight
// when invalid); none when dismissed.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial);

}  // namespace kestu
