/*
 * Builds a sheet at the bottom of the window that shows one task or event, with the buttons its
 * viewer may use. The two show functions work out the viewer's rights, fill Args with data and
 * callbacks, and wait for the sheet's answer, where 1 means edit. A redraw throws the content away
 * and builds it again from Args. A task's callbacks share one copy of the card, so a tick changes
 * that copy first and the redraw then shows it. Requests can outlast the sheet, so code that
 * resumes checks a QPointer before touching it.
 */
#include "app/screens/work/board/work_item_details.h"

#include <algorithm>
#include <memory>

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/doc_reader.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/spaces/work_helpers.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

std::uint64_t detailsMe() { return session().user() ? session().user()->id() : 0; }

QString detailsDate(std::int64_t secs) { return workDateText(secs, QTimeZone::systemTimeZone()); }

// Takes the colour as a pointer to a skin member, not as a fixed value, so the label can look it
// up again when the skin changes. Plain text is set because a QLabel otherwise guesses the format
// and would draw a title that looks like HTML as markup.
QLabel* detailsLabel(const QString& text, int pixels, int weight, QColor KestuSkin::*colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(textPx(pixels));
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    followSkinText(label, colour);
    return label;
}

// One sub-task line of a card's details: its box and its text, tappable
// only for those who may change the card.
class WorkDetailTick : public Pressable {
public:
    // Holds a copy of the sub-task, so a later tick does not alter this line; the sheet's redraw
    // makes a new one from the changed card. An empty onTap leaves the line without a tap handler.
    WorkDetailTick(ChecklistItem item, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent)
        , _item(std::move(item))
    {
        setObjectName(QStringLiteral("detailTick"));
        if (onTap)
            setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(30);
        followSkin(this);
    }
    bool isDone() const { return _item.done(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF box(rtl ? width() - 24 : 2, (height() - 20) / 2.0, 20, 20);
        paintIcon(p, _item.done() ? Icons::checkBox : Icons::checkBoxOutlineBlank, box, 20,
                  _item.done() ? skin.accentText : skin.subtext);
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        font.setStrikeOut(_item.done());
        p.setFont(font);
        p.setPen(_item.done() ? skin.subtext : skin.text);
        const QRect text = rtl ? QRect(0, 0, width() - 32, height()) : QRect(30, 0, width() - 30, height());
        // The text is measured with the very font it is drawn in, strike-out and size included, so
        // the cut falls where the text rectangle ends.
        p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                   QFontMetrics(font).elidedText(QString::fromStdString(_item.text()), Qt::ElideRight, text.width()));
    }

private:
    ChecklistItem _item;
};

// What a card's details keep while shown: their own copy of the card.
struct DetailsTaskState {
    WorkTask task;
    bool mayEdit = false;
};

// Takes the state and the sheet pointer by value, so both live in the coroutine's frame. The
// redraw below replaces the line that was tapped, and its handler's captures go with it. The
// shared state also lets the answer be handled after the sheet is gone.
QCoro::Task<void> detailsTick(std::shared_ptr<DetailsTaskState> state, QPointer<WorkItemDetails> sheet, int index)
{
    // The request is made from the card as it was before the tick, and the new value is then read
    // back from it, so the sheet shows exactly what is sent. No request means nothing changes.
    std::optional<WorkTaskUpsertRequest> request = checklistToggleRequest(state->task, index);
    if (!request)
        co_return;
    const bool ticked = request->checklist(index).done();
    // The copy must change before the redraw, which builds its lines from it. The viewer sees the
    // tick at once, without waiting for the server.
    state->task.mutable_checklist(index)->set_done(ticked);
    if (sheet)
        sheet->redraw();
    try {
        auto sending = api::upsertWorkTask(session().api(), std::move(*request));
        co_await std::move(sending);
    } catch (...) {
        // Only this tick goes back, and only while it still stands.
        if (index < state->task.checklist_size() && state->task.checklist(index).done() == ticked)
            state->task.mutable_checklist(index)->set_done(!ticked);
        if (sheet) {
            sheet->redraw();
            showAppToast(appStrings().workSaveFailed());
        }
    }
}

// A grant list read only when the edit rule names roles; none on failure.
QCoro::Task<std::optional<RolesResponse>> detailsGrants(std::uint64_t chatId, std::string editBy)
{
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Other rules skip the request altogether.
    if (editBy.rfind("roles:", 0) != 0)
        co_return std::nullopt;
    try {
        auto asking = api::roles(session().api(), chatId);
        co_return co_await std::move(asking);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Turns a failed request into false, which the sheet's runAction answers by enabling its button
// again and showing a message.
QCoro::Task<bool> detailsTake(std::uint64_t chatId, std::uint64_t id)
{
    try {
        auto taking = api::takeWorkTask(session().api(), chatId, id);
        co_await std::move(taking);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

}  // namespace

// An invalid time gives an empty string; a valid one is shown in local time to the minute.
QString formatDayTime(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// The order at the end matters: the height rule is stored before the first redraw, which applies
// it, and the sheet opens only once it has content. The scroll area and its column stay for the
// sheet's life; a redraw replaces only the widget inside them.
WorkItemDetails::WorkItemDetails(QWidget* window, Args args)
    : WindowModal(window, {.atBottom = true, .maxWidth = 560, .radius = 16}, 0)
    , _args(std::move(args))
{
    setObjectName(QStringLiteral("workItemDetails"));
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(card());
    scroll->setObjectName(QStringLiteral("detailsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    _column = new QVBoxLayout(inner);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(0);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    // At most 85 % of the window high; the content scrolls past that.
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // As high as the content, at most 85 % of the window; it scrolls past that.
    const auto fit = [this, scroll] {
        // A height of 1000 gives a limit of 850. At 150 the share would be 127, so the floor of
        // 160 applies. The call to updateGeometry makes the layout ask for the size again after
        // the content or the limit has changed.
        scroll->setMaximumHeight(std::max(160, int(height() * 0.85)));
        scroll->updateGeometry();
    };
    _fit = fit;
    onLanguageChange(card(), [this] { redraw(); });
    redraw();
    open();
}

// The limit is renewed before the base class handles the resize. The check covers a resize that
// comes before the constructor has stored the rule.
void WorkItemDetails::resizeEvent(QResizeEvent* event)
{
    if (_fit)
        _fit();
    WindowModal::resizeEvent(event);
}

// Title, rows, extras and the action's label come from callbacks, so each redraw picks up the
// current card and language. Body, attachments, author and the right to edit are fixed when the
// sheet is made.
void WorkItemDetails::redraw()
{
    const AppLocalizations& s = appStrings();
    // A redraw can start inside a tap on a button of the old content, as runAction does. Deleting
    // that content at once would destroy the button while its handler still runs, so it is taken
    // out and hidden now and deleted from the event loop.
    if (_content) {
        _column->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("detailsContent"));
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    auto* title = detailsLabel(_args.title ? _args.title() : QString(), 18, 700, &KestuSkin::text, _content);
    title->setObjectName(QStringLiteral("detailsTitle"));
    head->addWidget(title, 1);
    if (_args.mayEdit) {
        auto* edit = new IconButton(Icons::edit, 36, _content);
        edit->setObjectName(QStringLiteral("detailsEdit"));
        edit->setToolTip(s.workEdit());
        edit->setTint([](const KestuSkin& skin) { return skin.accentText; });
        edit->setOnTap([this] { this->edit(); });
        head->addWidget(edit, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    if (!_args.body.isEmpty()) {
        column->addSpacing(8);
        auto* reader = new DocReader({.text = _args.body, .attachments = _args.attachments}, _content);
        reader->setObjectName(QStringLiteral("detailsBody"));
        column->addWidget(reader);
    }
    // The callback gets the sheet itself, so what it builds can ask for a redraw later.
    if (_args.extras) {
        column->addSpacing(8);
        column->addWidget(_args.extras(this));
    }
    column->addSpacing(12);
    for (const WorkDetailRow& row : rows()) {
        auto* line = new QLabel(_content);
        line->setObjectName(QStringLiteral("detailsRow"));
        line->setTextFormat(Qt::RichText);
        line->setWordWrap(true);
        QFont font = line->font();
        font.setPixelSize(textPx(13));
        line->setFont(font);
        // These are copies because the skin handler outlives this pass of the loop, and the row
        // with it.
        const QString label = row.label;
        const QString value = row.value;
        // The colours are written into the HTML, so a new skin needs the whole text built again. A
        // row without a label, such as the time a task was taken, shows its value alone.
        onSkinChange(line, [line, label, value] {
            const KestuSkin& skin = skinOf(line);
            QString html;
            if (!label.isEmpty())
                html = QStringLiteral("<span style=\"color:%1\">%2: </span>")
                           .arg(skin.subtext.name(), label.toHtmlEscaped());
            // Names and column titles are free text inside rich text, so they are escaped to be
            // shown as typed. Giving both values to one arg call fills them in a single pass, so a
            // value that contains %1 is left as it is.
            html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(skin.text.name(), value.toHtmlEscaped());
            line->setText(html);
        });
        column->addWidget(line);
        column->addSpacing(4);
    }
    if (_args.author) {
        auto* author = detailsLabel(s.workCreatedBy(displayName(*_args.author)), 12, 400, &KestuSkin::subtext, _content);
        author->setObjectName(QStringLiteral("detailsAuthor"));
        column->addWidget(author);
    }
    if (_args.action) {
        column->addSpacing(10);
        auto* action = new PanelButton(
            _args.actionLabel ? _args.actionLabel() : QString(),
            [this] { runLogged(runAction(), QStringLiteral("details: action")); }, true, Icons::playArrow, _content);
        action->setObjectName(QStringLiteral("detailsAction"));
        // The button is new after each redraw, so whether the action is running is kept in the
        // sheet and applied here.
        action->setEnabled(!_acting);
        column->addWidget(action);
    }
    if (_args.onVisibility) {
        auto* visibility = new LabelButton(QString(), 14, 600, QSize(0, 36), 6, _content);
        visibility->setObjectName(QStringLiteral("detailsVisibility"));
        visibility->setLabel(s.workWhoSees());
        onSkinChange(visibility, [visibility] { visibility->setColor(skinOf(visibility).accentText); });
        visibility->setOnTap([this] { runLogged(runVisibility(), QStringLiteral("details: visibility")); });
        auto* line = new QHBoxLayout;
        auto* icon = new IconButton(Icons::visibility, 28, _content);
        icon->setTint([](const KestuSkin& skin) { return skin.accentText; });
        icon->setOnTap([this] { runLogged(runVisibility(), QStringLiteral("details: visibility")); });
        line->addWidget(icon);
        line->addWidget(visibility);
        line->addStretch(1);
        column->addLayout(line);
    }
    // The new content may be taller or shorter than the old, so the height is fitted again.
    _column->addWidget(_content);
    if (_fit)
        _fit();
}

// Of the answers given here only 1 makes the show functions return true; a finished action or a
// saved visibility change answers 0.
void WorkItemDetails::edit() { answer(1); }

// Runs the sheet's one action, a second tap being ignored while the first is under way. The flag
// is set before the redraw so that the new button comes out disabled. Success answers 0; failure
// clears the flag, draws the button enabled again and shows a message.
QCoro::Task<void> WorkItemDetails::runAction()
{
    if (!_args.action || _acting)
        co_return;
    // The sheet may be destroyed while the request runs. After the wait, members may be touched
    // only if this pointer still holds.
    const QPointer<WorkItemDetails> self(this);
    _acting = true;
    redraw();
    auto running = _args.action();
    const bool done = co_await std::move(running);
    if (!self)
        co_return;
    _acting = false;
    if (done) {
        answer(0);
        co_return;
    }
    redraw();
    showAppToast(appStrings().workSaveFailed());
}

// A saved change ends with answer 0, since the sheet's own copy of the item still holds the old
// rules. If nothing was saved the sheet stays as it was.
QCoro::Task<void> WorkItemDetails::runVisibility()
{
    if (!_args.onVisibility)
        co_return;
    const QPointer<WorkItemDetails> self(this);
    auto asking = _args.onVisibility(this);
    const bool saved = co_await std::move(asking);
    if (self && saved)
        answer(0);
}

// Leaves out what the card does not have: a priority other than 1 or 2 gets no row, a time of 0
// counts as not set, and assignees are listed only if some names came back. The column is always
// shown.
std::vector<WorkDetailRow> workTaskRows(const WorkTask& task, const std::vector<User>& members)
{
    const AppLocalizations& s = appStrings();
    std::vector<WorkDetailRow> rows;
    rows.push_back({s.workCardColumn(), QString::fromStdString(task.column())});
    if (task.priority() == 1)
        rows.push_back({s.workPriority(), s.workPriorityHigh()});
    else if (task.priority() == 2)
        rows.push_back({s.workPriority(), s.workPriorityUrgent()});
    if (task.due_at() != 0) {
        const QString due = detailsDate(task.due_at());
        if (!due.isEmpty())
            rows.push_back({s.workDue(), due});
    }
    if (task.starts_at() != 0)
        rows.push_back({QString(), s.workTakenAt(formatDayTime(QDateTime::fromSecsSinceEpoch(task.starts_at())))});
    const std::vector<std::uint64_t> ids(task.assignee_ids().begin(), task.assignee_ids().end());
    const QStringList names = assigneeNames(ids, members);
    if (!names.isEmpty())
        rows.push_back({s.workAssignees(), names.join(QStringLiteral(", "))});
    return rows;
}

// An all-day event shows dates only, others the time as well. When end and start are equal there
// is one row, for the start.
std::vector<WorkDetailRow> workEventRows(const WorkEvent& event, const std::vector<User>& members)
{
    const AppLocalizations& s = appStrings();
    const auto when = [&event](std::int64_t secs) {
        if (event.all_day())
            return detailsDate(secs);
        return formatDayTime(QDateTime::fromSecsSinceEpoch(secs));
    };
    std::vector<WorkDetailRow> rows;
    rows.push_back({s.workStarts(), when(event.starts_at())});
    if (event.ends_at() != event.starts_at())
        rows.push_back({s.workEnds(), when(event.ends_at())});
    const std::vector<std::uint64_t> ids(event.attendee_ids().begin(), event.attendee_ids().end());
    const QStringList names = assigneeNames(ids, members);
    if (!names.isEmpty())
        rows.push_back({s.workAttendees(), names.join(QStringLiteral(", "))});
    return rows;
}

// A start time other than 0 means the task has been taken already. For user 7 who may edit, an
// untaken task with no assignees or with 3 and 7 can be taken, but one assigned to 3 alone cannot.
bool mayTakeWorkTask(const WorkTask& task, bool mayEdit, std::uint64_t me)
{
    if (!mayEdit || task.starts_at() != 0)
        return false;
    return task.assignee_ids().empty() ||
           std::find(task.assignee_ids().begin(), task.assignee_ids().end(), me) != task.assignee_ids().end();
}

// Returns true only if the viewer chose to edit. The arguments are taken by value because the
// coroutine goes on using them after its waits, when the caller's own may be gone.
QCoro::Task<bool> showWorkTaskDetail(QWidget* context, std::vector<User> members,
                                     google::protobuf::RepeatedPtrField<std::string> powers, QString role,
                                     WorkTask task)
{
    if (!context)
        co_return false;
    const QPointer<QWidget> alive(context);
    // The grants are fetched before the sheet is made, since they help decide whether it has an
    // edit button and whether its sub-tasks can be tapped. The context may disappear meanwhile,
    // hence the check after the wait.
    auto granting = detailsGrants(task.chat_id(), task.edit_by());
    const std::optional<RolesResponse> grants = co_await std::move(granting);
    if (!alive)
        co_return false;
    const std::uint64_t me = detailsMe();
    const std::uint64_t creator = task.has_created_by() ? task.created_by().id() : 0;
    const std::vector<std::uint64_t> people(task.assignee_ids().begin(), task.assignee_ids().end());
    // One copy of the card is shared by the callbacks below and by ticks still being sent. It
    // lives until the last of them lets go, so a tick can end after the sheet has closed.
    auto state = std::make_shared<DetailsTaskState>();
    state->task = task;
    // The grants are null both when the rule names no roles and when reading them failed.
    state->mayEdit = mayChangeWorkItem(me, creator, task.edit_by(), powers, role.toStdString(), people,
                                       grants ? &grants->grants() : nullptr);

    WorkItemDetails::Args args;
    args.title = [state] { return QString::fromStdString(state->task.title()); };
    args.body = QString::fromStdString(task.body());
    args.mayEdit = state->mayEdit;
    if (task.has_created_by())
        args.author = task.created_by();
    // This right is judged apart from the right to edit. Leaving the callback unset is what keeps
    // the visibility line off the sheet.
    if (mayGovernWorkItem(me, creator, powers)) {
        args.onVisibility = [state](QWidget* sheet) {
            const WorkTask& t = state->task;
            return showWorkVisibilitySheet(sheet, t.chat_id(), t.id(), QStringLiteral("task"),
                                           QString::fromStdString(t.see_by()),
                                           {.editBy = QString::fromStdString(t.edit_by()),
                                            .openBy = QString::fromStdString(t.open_by())});
        };
    }
    args.rows = [state, members] { return workTaskRows(state->task, members); };
    args.attachments.assign(task.attachments().begin(), task.attachments().end());
    args.extras = [state](WorkItemDetails* sheet) {
        // Made without a parent: adding it to the sheet's column gives it one, so it is deleted
        // with the content at the next redraw.
        auto* extras = new QWidget;
        extras->setObjectName(QStringLiteral("detailsExtras"));
        auto* column = new QVBoxLayout(extras);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const QPointer<WorkItemDetails> guarded(sheet);
        // A sub-task is known by its index alone. That holds because the ticks change only the
        // done mark in this copy and never add, remove or move an item.
        for (int i = 0; i < state->task.checklist_size(); ++i) {
            std::function<void()> onTap;
            if (state->mayEdit)
                onTap = [state, guarded, i] { runLogged(detailsTick(state, guarded, i), QStringLiteral("details: tick")); };
            column->addWidget(new WorkDetailTick(state->task.checklist(i), std::move(onTap), extras));
        }
        const std::vector<Attachment> files(state->task.attachments().begin(), state->task.attachments().end());
        for (const Attachment& file : files) {
            column->addSpacing(8);
            auto* view = new AttachmentWidget({.attachment = file, .gallery = files}, extras);
            view->setObjectName(QStringLiteral("detailsFile"));
            column->addWidget(view);
        }
        return extras;
    };
    // The button appears only if an action is set. The callback copies just the two ids, so it
    // does not depend on the shared card.
    if (mayTakeWorkTask(task, state->mayEdit, me)) {
        args.actionLabel = [] { return appStrings().workTake(); };
        args.action = [chatId = task.chat_id(), id = task.id()] { return detailsTake(chatId, id); };
    }
    QPointer<WorkItemDetails> sheet = new WorkItemDetails(alive->window(), std::move(args));
    // Waits here until the sheet sends its answer, whose number decides the result.
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    co_return answered == 1;
}

// Follows the same steps as the task's sheet, but nothing in an event changes while it is shown.
// Its callbacks therefore hold plain copies instead of a shared state, and there are no sub-tasks
// and no action.
QCoro::Task<bool> showWorkEventDetail(QWidget* context, WorkEvent event, std::vector<User> members,
                                      google::protobuf::RepeatedPtrField<std::string> powers, QString role)
{
    if (!context)
        co_return false;
    const QPointer<QWidget> alive(context);
    auto granting = detailsGrants(event.chat_id(), event.edit_by());
    const std::optional<RolesResponse> grants = co_await std::move(granting);
    if (!alive)
        co_return false;
    const std::uint64_t me = detailsMe();
    const std::uint64_t creator = event.has_created_by() ? event.created_by().id() : 0;
    // For an event the attendees take the place that a task's assignees have in the check of who
    // may edit.
    const std::vector<std::uint64_t> people(event.attendee_ids().begin(), event.attendee_ids().end());
    WorkItemDetails::Args args;
    args.title = [title = QString::fromStdString(event.title())] { return title; };
    args.body = QString::fromStdString(event.body());
    args.mayEdit = mayChangeWorkItem(me, creator, event.edit_by(), powers, role.toStdString(), people,
                                     grants ? &grants->grants() : nullptr);
    if (event.has_created_by())
        args.author = event.created_by();
    if (mayGovernWorkItem(me, creator, powers)) {
        args.onVisibility = [event](QWidget* sheet) {
            return showWorkVisibilitySheet(sheet, event.chat_id(), event.id(), QStringLiteral("event"),
                                           QString::fromStdString(event.see_by()),
                                           {.editBy = QString::fromStdString(event.edit_by()),
                                            .openBy = QString::fromStdString(event.open_by())});
        };
    }
    args.rows = [event, members] { return workEventRows(event, members); };
    QPointer<WorkItemDetails> sheet = new WorkItemDetails(alive->window(), std::move(args));
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    co_return answered == 1;
}

}  // namespace kestu
