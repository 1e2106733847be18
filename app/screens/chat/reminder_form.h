// The saved chat's reminders: the form that schedules one, the compact
// date-and-time picker it uses, and the sheet that lists the scheduled ones.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_message.pb.h"

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class InsetField;
class SegmentedTabs;
class Spinner;
class SwitchRow;
class ThemedDropdown;

// --- the picker ---

enum class ReminderSchedulePart { year, month, day, weekday, hour, minute, period };

struct ReminderScheduleField {
    ReminderSchedulePart part{};
    int value = 0;
    int first = 0;
    int count = 0;
    int flex = 1;
    std::function<QString(int)> label;
    std::function<void(int)> change;
};

inline constexpr int kSchedulePickerClosed = 46;
inline constexpr int kSchedulePickerOpen = 132;
inline constexpr int kSchedulePickerMoveMs = 150;
inline constexpr int kScheduleWheelItem = 42;
inline constexpr double kScheduleWheelStepPx = 24;
inline constexpr int kScheduleWheelStepMs = 120;

// Turns mouse-wheel deltas into single item steps: every run of 24 px in one
// direction is one item, whatever the size of a single delta; a change of
// direction starts the run again; steps that come before the last one has
// settled chain from its target.
class ScheduleWheelSteps {
public:
    // `dy` > 0 scrolls down (to the next item). The new target, or none.
    std::optional<int> feed(double dy, int selected, int count);
    // The animation toward `target` ended.
    void settled(int target);
    std::optional<int> pending() const { return _pending; }
    double accumulated() const { return _sum; }

private:
    double _sum = 0;
    std::optional<int> _pending;
};

class ScheduleWheel : public QWidget {
    Q_OBJECT
public:
    ScheduleWheel(ReminderScheduleField field, std::function<void()> close, QWidget* parent = nullptr);

    const ReminderScheduleField& field() const { return _field; }
    // New value, label and action for the same range; the wheel stays put.
    void setField(ReminderScheduleField field);
    // The item under the band (a fraction while it moves).
    double position() const { return _position; }
    int selectedIndex() const;
    const ScheduleWheelSteps& steps() const { return _steps; }
    // Moves to item `index` over `ms`, then settles there.
    void animateTo(int index, int ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void settle(int index);
    int indexAt(double y) const;

    ReminderScheduleField _field;
    std::function<void()> _close;
    double _position;
    ScheduleWheelSteps _steps;
    QVariantAnimation* _move;
    std::optional<int> _moveTarget;
    std::optional<double> _pressY;
    double _pressPosition = 0;
    bool _dragged = false;
};

class ReminderSchedulePicker : public QWidget {
    Q_OBJECT
public:
    ReminderSchedulePicker(std::vector<ReminderScheduleField> fields, QString separator, QWidget* parent = nullptr);

    // New values from the form; the open part stays open, a wheel whose range
    // changed starts afresh.
    void setFields(std::vector<ReminderScheduleField> fields);
    const std::vector<ReminderScheduleField>& fields() const { return _fields; }
    const QString& separator() const { return _separator; }
    std::optional<ReminderSchedulePart> openPart() const { return _open; }
    void openColumn(ReminderSchedulePart part);
    void closeWheel();
    int targetHeight() const { return _open ? kSchedulePickerOpen : kSchedulePickerClosed; }
    ScheduleWheel* wheel() const { return _wheel; }
    QRect columnRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeWheel();
    QRect box() const;

    std::vector<ReminderScheduleField> _fields;
    QString _separator;
    std::optional<ReminderSchedulePart> _open;
    ScheduleWheel* _wheel = nullptr;
    QVariantAnimation* _grow;
    int _height = kSchedulePickerClosed;
};

// --- the form's rules ---

// Days of a month; February has 29 without a year (a yearly repetition).
int reminderDaysIn(int month, std::optional<int> year);
// The due date with the given parts changed, the day lowered to the month's
// length, seconds dropped.
QDateTime reminderWithDate(const QDateTime& due, std::optional<int> year, std::optional<int> month,
                           std::optional<int> day, std::optional<int> hour, std::optional<int> minute);

enum class ReminderDateOrder { dayMonthYear, monthDayYear, yearMonthDay, yearDayMonth };
struct ReminderClockFormat {
    bool twelveHour = false;
    bool periodFirst = false;
    QString separator = QStringLiteral(":");
    ReminderDateOrder order = ReminderDateOrder::dayMonthYear;
};
ReminderClockFormat reminderClockFormat(const QLocale& locale, bool use24);

class ReminderForm : public QWidget {
    Q_OBJECT
public:
    // `now` is when the form is made; the proposal is five minutes on.
    explicit ReminderForm(std::uint64_t chatId, QLocale locale = QLocale(), bool use24 = false,
                          std::optional<QDateTime> now = {}, QWidget* parent = nullptr);

    ReminderRepeat mode() const;
    const QDateTime& due() const { return _due; }
    int weekday();
    int month();
    int day();
    bool canSave() const;
    std::uint64_t reminderId() const { return _id; }

    void setRepeating(bool repeating);
    void setRepeatKind(ReminderRepeat kind);
    void setConfirm(bool confirm);
    void setText(const QString& text);
    // The fields the picker gets now.
    std::vector<ReminderScheduleField> scheduleFields();
    ReminderSchedulePicker* picker() const { return _picker; }
    SegmentedTabs* modeTabs() const { return _tabs; }
    GlossyButton* saveButton() const { return _save; }
    // Saves with `now` as the current time (tests give their own).
    QCoro::Task<void> save(std::optional<QDateTime> now = {});
    bool saving() const { return _saving; }

private:
    void setDate(std::optional<int> year, std::optional<int> month, std::optional<int> day, std::optional<int> hour,
                 std::optional<int> minute);
    void takeRepeatParts();
    void rebuild(bool newMode);

    std::uint64_t _chatId;
    QLocale _locale;
    ReminderClockFormat _format;
    std::uint64_t _id = 0;
    QDateTime _due;
    std::optional<int> _weekday;
    std::optional<int> _month;
    std::optional<int> _day;
    bool _repeating = false;
    bool _confirm = false;
    bool _saving = false;
    ReminderRepeat _kind = REMINDER_DAILY;
    InsetField* _text;
    SegmentedTabs* _tabs;
    ThemedDropdown* _repeat = nullptr;
    QWidget* _repeatRow;
    QVBoxLayout* _pickerSlot;
    ReminderSchedulePicker* _picker = nullptr;
    SwitchRow* _confirmRow;
    GlossyButton* _save;
};

// The subtitle of a listed reminder: date, time and, when it repeats, how.
QString reminderRowSubtitle(const SavedReminder& reminder, const QLocale& locale, bool use24);

class SavedReminders : public QWidget {
    Q_OBJECT
public:
    enum class Face { loading, list, empty, retry };

    explicit SavedReminders(std::uint64_t chatId, QWidget* parent = nullptr);
    Face face() const { return _face; }
    const std::vector<SavedReminder>& reminders() const { return _reminders; }
    void retry();
    QSize sizeHint() const override;

private:
    QCoro::Task<void> load();
    void showFace(Face face);

    std::uint64_t _chatId;
    Face _face = Face::loading;
    std::vector<SavedReminder> _reminders;
    QVBoxLayout* _area;
    QWidget* _content = nullptr;
};

QCoro::Task<void> showSavedReminders(QWidget* context, std::uint64_t chatId);

}  // namespace kestu
