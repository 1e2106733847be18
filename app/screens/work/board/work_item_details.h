// The read view of one card or event: title, body, a few label and value
// lines, who made it, and what the user's rights allow (edit, tick
// sub-tasks, take the card, change who sees it). The details work on their
// own copy; the board and the calendar change only by the server's pushes.
// They answer true only when Edit was pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"
#include "kestu_auth.pb.h"
#include "kestu_workspace.pb.h"

class QVBoxLayout;

namespace kestu {

// dd.MM.yyyy and the local 24-hour clock, "05.03.2025 14:05".
QString formatDayTime(const QDateTime& time);

struct WorkDetailRow {
    QString label;  // empty: the value alone
    QString value;
    friend bool operator==(const WorkDetailRow&, const WorkDetailRow&) = default;
};

class WorkItemDetails : public WindowModal {
    Q_OBJECT
public:
    struct Args {
        std::function<QString()> title;
        QString body;
        bool mayEdit = false;
        std::optional<User> author;
        // Shows the visibility sheet; true once it saved. None: no button.
        std::function<QCoro::Task<bool>(QWidget* context)> onVisibility;
        // Read at every redraw, so that a new language shows at once.
        std::function<std::vector<WorkDetailRow>()> rows;
        std::vector<Attachment> attachments;
        // What stands under the body; given the sheet to redraw.
        std::function<QWidget*(WorkItemDetails* sheet)> extras;
        // The one action (taking a card): its label, and a run that answers
        // whether it went through.
        std::function<QString()> actionLabel;
        std::function<QCoro::Task<bool>()> action;
    };

    WorkItemDetails(QWidget* window, Args args);

    const Args& args() const { return _args; }
    std::vector<WorkDetailRow> rows() const { return _args.rows ? _args.rows() : std::vector<WorkDetailRow>{}; }
    bool hasAction() const { return bool(_args.action); }
    bool hasVisibility() const { return bool(_args.onVisibility); }
    bool isActing() const { return _acting; }
    void redraw();
    void edit();
    QCoro::Task<void> runAction();
    QCoro::Task<void> runVisibility();
    QWidget* content() const { return _content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Args _args;
    std::function<void()> _fit;
    bool _acting = false;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
};

// The rows of a task's details, in their order.
std::vector<WorkDetailRow> workTaskRows(const WorkTask& task, const std::vector<User>& members);
// The rows of an event's details.
std::vector<WorkDetailRow> workEventRows(const WorkEvent& event, const std::vector<User>& members);
// Whether the signed-in user is offered to take the card.
bool mayTakeWorkTask(const WorkTask& task, bool mayEdit, std::uint64_t me);

QCoro::Task<bool> showWorkTaskDetail(QWidget* context, std::vector<User> members,
                                     google::protobuf::RepeatedPtrField<std::string> powers, QString role,
                                     WorkTask task);
QCoro::Task<bool> showWorkEventDetail(QWidget* context, WorkEvent event, std::vector<User> members,
                                      google::protobuf::RepeatedPtrField<std::string> powers, QString role);

}  // namespace kestu
