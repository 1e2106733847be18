// The edit sheets of the board's cards and the calendar's events: a form over
// the window whose Done sends the whole card or event in one request, and
// which can also delete an existing one. Neither keeps a copy of the lists
// that opened it: what it saved comes back through the server's push. Each
// answers true after a successful save or delete, false when cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/screens/work/work_visibility_sheet.h"
#include "app/widgets/window_modal.h"
#include "kestu_auth.pb.h"
#include "kestu_workspace.pb.h"

class QTimeZone;
class QVBoxLayout;

namespace kestu {

class BlockEditor;
class FormTextField;
class SheetHeader;
class SwitchRow;

// Who an item's people row lists: the members, then those found by search
// while the sheet is open (kept for their names).
QStringList workPeopleNames(const std::vector<std::uint64_t>& ids, const std::vector<User>& members,
                            const std::vector<User>& extra);

class WorkTaskSheet : public WindowModal {
    Q_OBJECT
public:
    struct Sub {
        QString text;
        bool done = false;
        // Only rows added here take the focus, once.
        bool autofocus = false;
    };

    WorkTaskSheet(QWidget* window, std::uint64_t chatId, QString column, std::vector<User> members,
                  std::optional<WorkTask> task);

    bool isNew() const { return !_task.has_value(); }
    bool isSaving() const { return _saving; }
    bool isUploading() const { return _uploading; }
    bool mayDone() const;
    QString title() const;
    const std::optional<QDateTime>& due() const { return _due; }
    int priority() const { return _priority; }
    const std::vector<std::uint64_t>& assignees() const { return _assignees; }
    const QString& tagsText() const { return _tags; }
    QStringList tagList() const;
    const std::vector<Sub>& subs() const { return _subs; }
    const std::vector<Attachment>& files() const { return _files; }
    const WorkVisibility& visibility() const { return _visibility; }
    const QString& body() const { return _body; }
    // The request Done sends now.
    WorkTaskUpsertRequest request() const;

    // What the rows do.
    void setPriority(int priority);
    void clearDue();
    void addSub();
    void toggleSub(int index);
    void removeSub(int index);
    void removeFile(int index);
    QCoro::Task<void> pickDue();
    QCoro::Task<void> pickAssignees();
    QCoro::Task<void> editTags();
    QCoro::Task<void> pickVisibility();
    QCoro::Task<void> attach();
    QCoro::Task<void> save();
    QCoro::Task<void> remove();

    SheetHeader* header() const { return _header; }
    FormTextField* titleField() const { return _titleField; }
    BlockEditor* editor() const { return _editor; }
    QWidget* lower() const { return _lower; }

private:
    void rebuildLower();
    void refreshHeader();
    void setSaving(bool saving);
    QCoro::Task<std::optional<Attachment>> inlineAttach();

    std::uint64_t _chatId;
    QString _column;
    std::vector<User> _members;
    std::optional<WorkTask> _task;
    QString _body;
    std::optional<QDateTime> _due;
    std::vector<std::uint64_t> _assignees;
    int _priority = 0;
    QString _tags;
    std::vector<Sub> _subs;
    std::vector<Attachment> _files;
    WorkVisibility _visibility;
    // Names a new card to the server for the sheet's life: a Done whose
    // outcome is unknown, asked again, is the card made the first time.
    QString _clientId;
    bool _uploading = false;
    bool _saving = false;
    std::vector<User> _extraPeople;

    SheetHeader* _header = nullptr;
    FormTextField* _titleField = nullptr;
    BlockEditor* _editor = nullptr;
    QVBoxLayout* _lowerColumn = nullptr;
    QWidget* _lower = nullptr;
};

// Shows the task sheet for `task`, or for a new card in `column`.
QCoro::Task<bool> showWorkTaskSheet(QWidget* context, std::uint64_t chatId, QString column,
                                    std::vector<User> members, std::optional<WorkTask> task);

// The moment that reads `clock` on `day` in `zone`. A clock time that the
// day skips (the hour a clock change leaves out) is counted on from midnight,
// so it lands just past the change.
QDateTime eventClockTime(QDate day, QTime clock, const QTimeZone& zone);

// Where a new event on `day` starts: the hour after the current local hour
// of `now`, on `day`; 23:xx gives midnight of the next day.
QDateTime newEventStart(QDate day, const QDateTime& now, const QTimeZone& zone);

class WorkEventSheet : public WindowModal {
    Q_OBJECT
public:
    WorkEventSheet(QWidget* window, std::uint64_t chatId, QDate day, std::optional<WorkEvent> event,
                   std::vector<User> members);

    bool isNew() const { return !_event.has_value(); }
    bool isSaving() const { return _saving; }
    bool mayDone() const;
    QString title() const;
    bool allDay() const { return _allDay; }
    const QDateTime& start() const { return _start; }
    const QDateTime& end() const { return _end; }
    const std::vector<std::uint64_t>& attendees() const { return _attendees; }
    const WorkVisibility& visibility() const { return _visibility; }
    WorkEventUpsertRequest request() const;

    void setAllDay(bool allDay);
    // A new start keeps the event's length; a new end may lie before the
    // start (what is sent never does).
    void setStart(const QDateTime& start);
    void setEnd(const QDateTime& end);
    QCoro::Task<void> pickDate(bool start);
    QCoro::Task<void> pickTime(bool start);
    QCoro::Task<void> pickAttendees();
    QCoro::Task<void> pickVisibility();
    QCoro::Task<void> save();
    QCoro::Task<void> remove();

    SheetHeader* header() const { return _header; }
    FormTextField* titleField() const { return _titleField; }
    QWidget* lower() const { return _lower; }

private:
    void rebuildLower();
    void refreshHeader();
    void setSaving(bool saving);

    std::uint64_t _chatId;
    QDate _day;
    std::optional<WorkEvent> _event;
    std::vector<User> _members;
    QString _body;
    bool _allDay = false;
    QDateTime _start;
    QDateTime _end;
    std::vector<std::uint64_t> _attendees;
    WorkVisibility _visibility;
    // As the task sheet's: one client id per new event.
    QString _clientId;
    bool _saving = false;
    std::vector<User> _extraPeople;

    SheetHeader* _header = nullptr;
    FormTextField* _titleField = nullptr;
    QVBoxLayout* _lowerColumn = nullptr;
    QWidget* _lower = nullptr;
};

// Shows the event sheet for `event`, or for a new event on `day`.
QCoro::Task<bool> showWorkEventSheet(QWidget* context, std::uint64_t chatId, QDate day,
                                     std::optional<WorkEvent> event, std::vector<User> members);

}  // namespace kestu
