// The calendar tab of a work space: one month of local days with the space's
// events and the board's open cards that fall due, and under it the chosen
// day's list. Events load per month (the month kept at each load's start
// decides whether its answer counts) and then follow the pushes; the cards
// load once. Days are local dates, whatever length a clock change gives them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QtCore/QDate>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/screens/work/work_screen.h"
#include "kestu_workspace.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class IconButton;
class LabelButton;
class WorkCalendarGrid;

// Cells before the first of `month` when weeks start on `weekStart` (Qt's
// 1 Monday .. 7 Sunday), and the rows its grid needs.
int calendarLead(QDate month, int weekStart);
int calendarRows(QDate month, int weekStart);

class WorkCalendar : public WorkTabBody {
    Q_OBJECT
public:
    struct Day {
        std::vector<const WorkEvent*> events;  // by start, then id
        std::vector<const WorkTask*> tasks;    // in the board's order
    };

    WorkCalendar(const WorkTabInputs& inputs, QWidget* parent = nullptr);
    ~WorkCalendar() override;

    void takeInputs(const WorkTabInputs& inputs) override;

    QDate today() const;
    QDate month() const { return _month; }
    QDate selected() const { return _selected; }
    bool isLoading() const { return _loading; }
    bool isFailed() const { return _failed; }
    int weekStart() const;
    const std::vector<WorkEvent>& events() const { return _events; }
    const std::vector<WorkTask>& tasks() const { return _tasks; }
    // What a day holds, from the buckets made once per change.
    const Day& dayOf(QDate day) const;
    QStringList labelsOf(QDate day) const;
    QString dayLine() const;
    bool mayCreate() const;
    WorkCalendarGrid* grid() const { return _grid; }
    QWidget* list() const { return _list; }

    // --- what a user does ---
    QCoro::Task<void> load();
    QCoro::Task<void> loadTasks();
    void gotoMonth(QDate date);
    void tapDay(QDate day);
    QCoro::Task<void> openDay(QDate day);
    QCoro::Task<void> openEvent(WorkEvent event, QDate day);
    QCoro::Task<void> editEvent(std::optional<WorkEvent> event, QDate day);
    QCoro::Task<void> openTask(WorkTask task);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(const WorkEventUpdated& update);
    void rebucket();
    void redraw();
    void rebuildList();

    WorkTabInputs _in;
    QDate _month;
    QDate _selected;
    std::vector<WorkEvent> _events;
    std::vector<WorkTask> _tasks;
    QString _doneColumn;
    bool _loading = true;
    bool _failed = false;
    Subscription _subscription;
    std::map<QDate, Day> _days;

    QLabel* _title = nullptr;
    IconButton* _previous = nullptr;
    IconButton* _next = nullptr;
    LabelButton* _todayButton = nullptr;
    QWidget* _failure = nullptr;
    QScrollArea* _scroll = nullptr;
    WorkCalendarGrid* _grid = nullptr;
    QLabel* _dayLine = nullptr;
    LabelButton* _newEvent = nullptr;
    QVBoxLayout* _listColumn = nullptr;
    QWidget* _list = nullptr;
};

// The weekday letters over the month's cells, 0.9 as wide as high.
class WorkCalendarGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHead = 22;
    explicit WorkCalendarGrid(WorkCalendar* calendar);
    QRectF cellRect(QDate day) const;
    QDate dayAt(QPointF at) const;
    // Room inside a cell's inner spacing.
    QSizeF innerSize() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The rows of the shown month at 0.9 for `width`.
    void fitHeight(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WorkCalendar* _calendar;
};

// The day sheet's answer: a new event, or one to open.
struct WorkDayAction {
    bool newEvent = false;
    std::optional<WorkEvent> open;
};
QCoro::Task<std::optional<WorkDayAction>> showWorkDaySheet(QWidget* context, QDate day,
                                                           std::vector<WorkEvent> events, std::vector<User> members,
                                                           bool mayCreate);

// Registers the calendar as the workspace's calendar tab.
void installWorkCalendar();

}  // namespace kestu
