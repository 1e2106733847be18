/*
 * Drives the two forms in which a card or an event of a space is made, changed or deleted. Each
 * sheet copies the item into its own members, shows the title and text in an upper part that
 * stays, and redraws everything below it through rebuildLower() whenever a value changes. A picker
 * is a coroutine that waits for its answer, checks that the sheet still stands, stores the value
 * and redraws. save() and remove() mark the sheet busy, send, and then either close it with 1 or
 * hand the form back. The show functions at the end of each half open a sheet, wait for that
 * answer and turn it into true or false.
 */
#include "app/screens/work/board/work_item_sheets.h"

#include <algorithm>

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/ask_again.h"
#include "app/net/session.h"
#include "app/protocol/space.h"
#include "app/protocol/workspace.h"
#include "app/screens/activity/user_picker.h"
#include "app/block_editor/block_editor.h"
#include "app/screens/work/work_files.h"
#include "app/spaces/work_helpers.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/date_time_pickers.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kItemSheetEvent{0xe878};
constexpr Icon kItemSheetFlag{0xe153};
constexpr Icon kItemSheetTag{0xe892};

const WindowModal::Look kItemSheetLook{.atBottom = true, .maxWidth = 560, .radius = 22};

// An invalid time gives an empty text instead of a formatted one.
QString itemSheetDate(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// The rules a new item starts with: seen as the space says (every member
// when it says nothing).
WorkVisibility itemSheetVisibility(std::uint64_t chatId)
{
    // Only seeBy is taken from the space; the open and edit rules keep the values WorkVisibility
    // starts with.
    WorkVisibility visibility;
    const std::string seeBy = session().api().spaceConfigOf(chatId).default_see_by();
    if (!seeBy.empty())
        visibility.seeBy = QString::fromStdString(seeBy);
    return visibility;
}

// The row tells only default from custom; the rules themselves are seen in the picker that opens
// from it.
QString itemSheetVisibilityText(const WorkVisibility& visibility)
{
    return visibility.isDefault() ? appStrings().workVisibilityDefault() : appStrings().workVisibilityCustom();
}

// The people sheet over `context` for `ids`: the chosen ones come back in
// their order; those unknown so far join `extra`. None when dismissed or
// when the sheet went away meanwhile.
QCoro::Task<std::optional<std::vector<std::uint64_t>>> itemSheetPickPeople(QWidget* context,
                                                                          std::vector<User> members,
                                                                          std::vector<User>* extra,
                                                                          std::vector<std::uint64_t> ids,
                                                                          QString title, QString hint)
{
    // The lists come in by value because they must outlive the wait, while `extra` points into the
    // sheet. That pointer may therefore be used after the wait only once `self` has shown that the
    // sheet is still there.
    const QPointer<QWidget> self(context);
    // A copy from before the wait, used both to look up the chosen people and, afterwards, to tell
    // who is new.
    const std::vector<User> known = *extra;
    std::vector<User> chosen;
    for (std::uint64_t id : ids) {
        const auto byId = [id](const User& user) { return user.id() == id; };
        if (auto it = std::find_if(members.begin(), members.end(), byId); it != members.end())
            chosen.push_back(*it);
        else if (auto other = std::find_if(known.begin(), known.end(), byId); other != known.end())
            chosen.push_back(*other);
        else {
            // An id found in neither list still goes to the picker, as a user with nothing but
            // that id. Leaving it out would drop the person from the selection without anyone
            // having removed them.
            User bare;
            bare.set_id(id);
            chosen.push_back(bare);
        }
    }
    // With no members at hand the picker gets no pool at all, which is different from handing it
    // an empty one.
    std::optional<std::vector<User>> pool;
    if (!members.empty())
        pool = members;
    auto picking = pickPeople(context, pool, chosen, title, hint);
    const std::optional<std::vector<User>> picked = co_await std::move(picking);
    // None means "change nothing". An empty list is a real answer, that everybody was taken off,
    // and passes through as such.
    if (!self || !picked)
        co_return std::nullopt;
    // For example, with members 1 and 2 and a picked list of 2, 7, the result is 2, 7 and user 7
    // joins `extra`, so that the row can show a name for an id the member list lacks.
    std::vector<std::uint64_t> out;
    for (const User& user : *picked) {
        out.push_back(user.id());
        const auto byId = [&user](const User& other) { return other.id() == user.id(); };
        if (std::none_of(members.begin(), members.end(), byId) && std::none_of(known.begin(), known.end(), byId))
            extra->push_back(user);
    }
    co_return out;
}

QWidget* itemSheetSection(const std::optional<QString>& label, const QList<QWidget*>& rows, bool first = false)
{
    return new FormSection(label, rows, first);
}

// Takes the old lower part out (it may be running the tap that asked for
// this) and puts a new one in its place.
QWidget* itemSheetSwap(QVBoxLayout* column, QWidget* old)
{
    // There is no old part at the first call, from the constructor. Later the old one is hidden at
    // once, so the two never show together, and is deleted only when control is back in the event
    // loop, after the tap handler has returned.
    if (old) {
        column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // The caller fills this widget through its layout, which it casts back to QVBoxLayout; another
    // kind of layout here would break both rebuildLower() methods.
    auto* lower = new QWidget;
    lower->setObjectName(QStringLiteral("itemSheetLower"));
    auto* rows = new QVBoxLayout(lower);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column->addWidget(lower);
    return lower;
}

// save() and remove() are plain functions that return a task, not coroutines, so they need a
// finished task to hand back when there is nothing to do.
QCoro::Task<void> itemSheetNothing() { co_return; }

// A save whose outcome is unknown (the connection went before the answer) is
// asked again, the same request, once the connection is back: a new item
// carries its client id, so the server answers with the one it stored.
template <class T>
QCoro::Task<void> itemSheetAsk(std::function<QCoro::Task<T>()> ask)
{
    // The session's generation as the asking begins. The callback below compares it with the
    // current one and throws once they differ, so a save begun in one session is not repeated in
    // another.
    const int generation = session().generation.value();
    auto asking = askUntilAnswered<T>(
        session().api(), std::move(ask),
        [generation] {
            if (session().generation.value() != generation)
                throw ConnectionLost(ConnectionLost::notConnected);
        },
        false);
    co_await std::move(asking);
}

// Each sheet calls this once, in its constructor, and not per save. Pressing Done again after a
// failure therefore sends the same id, and the item is not taken for a second new one.
QString newClientId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// One save or delete of a sheet already marked busy: success closes it with
// true; any failure marks it idle again and says so, the form kept.
QCoro::Task<void> itemSheetSend(WindowModal* sheet, QCoro::Task<void> sending, std::function<void(bool)> setSaving)
{
    // The sheet can be destroyed while the request is under way. `setSaving` holds a bare pointer
    // to it, so both ways out check `self` before touching anything.
    const QPointer<WindowModal> self(sheet);
    try {
        co_await std::move(sending);
    } catch (...) {
        if (!self)
            co_return;
        // Undoes the busy mark the caller set before sending. Without it Cancel would stay blocked
        // and a further save would return at once.
        setSaving(false);
        showAppToast(appStrings().workSaveFailed());
        co_return;
    }
    // The answer 1 stands for a delete as much as for a save; the show functions turn it into
    // true.
    if (self)
        sheet->answer(1);
}

}  // namespace

QStringList workPeopleNames(const std::vector<std::uint64_t>& ids, const std::vector<User>& members,
                            const std::vector<User>& extra)
{
    // Members stand before the extra people in the joined list. Both inputs stay as they are, as
    // the work is done on a copy.
    std::vector<User> everyone = members;
    everyone.insert(everyone.end(), extra.begin(), extra.end());
    return assigneeNames(ids, everyone);
}

// --- WorkTaskSheet ---

WorkTaskSheet::WorkTaskSheet(QWidget* window, std::uint64_t chatId, QString column, std::vector<User> members,
                             std::optional<WorkTask> task)
    : WindowModal(window, kItemSheetLook, 0)
    , _chatId(chatId)
    , _column(std::move(column))
    , _members(std::move(members))
    , _task(std::move(task))
    , _visibility(itemSheetVisibility(chatId))
    , _clientId(newClientId())
{
    // The members are filled from the task before any widget is made, since the fields take their
    // first contents from them. With no task they keep their starting values, and the form opens
    // blank.
    setObjectName(QStringLiteral("workTaskSheet"));
    if (_task) {
        _body = QString::fromStdString(_task->body());
        // A due time of 0 stands for "no due date", here and in request(), which writes 0 back
        // when _due is empty.
        if (_task->due_at() != 0) {
            const QDateTime due = QDateTime::fromSecsSinceEpoch(_task->due_at(), QTimeZone::systemTimeZone());
            if (due.isValid() && due.date().year() >= 1 && due.date().year() <= 9999)
                _due = due;
        }
        _assignees.assign(_task->assignee_ids().begin(), _task->assignee_ids().end());
        // Kept within the three segments of the importance row: a stored 5 becomes 2, and a stored
        // -1 becomes 0.
        _priority = std::clamp(_task->priority(), 0, 2);
        QStringList tags;
        for (const std::string& tag : _task->tags())
            tags << QString::fromStdString(tag);
        // Tags live in the sheet as one line of text, as the user types them. taskTagsOf() splits
        // it again for the row and for the request.
        _tags = tags.join(QStringLiteral(", "));
        for (const ChecklistItem& item : _task->checklist())
            _subs.push_back({QString::fromStdString(item.text()), item.done(), false});
        _files.assign(_task->attachments().begin(), _task->attachments().end());
    }

    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    _titleField = new FormTextField({.text = _task ? QString::fromStdString(_task->title()) : QString(),
                                     .title = true,
                                     .autofocus = isNew(),
                                     .onChanged = [this](const QString&) { refreshHeader(); },
                                     .hintOf = [] { return appStrings().workDocTitle(); }});
    _titleField->setObjectName(QStringLiteral("taskTitle"));
    // The editor reports each change as markup into _body, and request() reads only _body. It gets
    // the file list as well, so whatever changes _files must also call setAttachments(), as
    // attach(), inlineAttach() and removeFile() do.
    BlockEditorArgs args;
    args.initialText = _body;
    args.onChanged = [this](const QString& markup) { _body = markup; };
    args.attachments = _files;
    args.onAttach = [this] { return inlineAttach(); };
    args.insets = QMargins(16, 12, 16, 12);
    args.minLines = 2;
    args.barWhenFocused = true;
    _editor = new BlockEditor(std::move(args));
    _editor->setObjectName(QStringLiteral("taskBody"));
    auto* editorBox = new FormFieldBox(_editor, 0);
    form->addWidget(itemSheetSection(std::nullopt, {_titleField, editorBox}, true));
    // The layout that holds the title and the editor also takes the lower part. rebuildLower()
    // replaces only that last widget, so the cursor and the text above survive each redraw.
    _lowerColumn = form;

    _header = new SheetHeader([this] { return isNew() ? appStrings().workNewCard() : appStrings().workCard(); },
                              [] { return appStrings().commonDone(); }, {});
    // Cancel does nothing while a save or delete is running: the sheet waits for the outcome, so
    // that it can close with true or say that it failed.
    _header->setOnCancel([this] {
        if (!_saving)
            answer(0);
    });
    auto* sheet = new KeyboardSheet(body, QMargins(18, 8, 18, 22), false, _header, card());
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    // Both calls lean on what was built above: rebuildLower() on _lowerColumn, refreshHeader() on
    // the title field and the header. They cannot move further up.
    rebuildLower();
    refreshHeader();
    // Texts come anew; what was entered stays.
    onLanguageChange(card(), [this] { rebuildLower(); });
    open();
    if (isNew() && _titleField->lineEdit())
        _titleField->lineEdit()->setFocus();
}

QString WorkTaskSheet::title() const { return _titleField->text().trimmed(); }

// A title of blanks counts as empty, because title() trims it. A running upload from attach() also
// holds Done back, since its file is not yet in _files and would be missing from the request.
bool WorkTaskSheet::mayDone() const { return !title().isEmpty() && !_uploading; }

QStringList WorkTaskSheet::tagList() const
{
    QStringList tags;
    for (const std::string& tag : taskTagsOf(_tags))
        tags << QString::fromStdString(tag);
    return tags;
}

WorkTaskUpsertRequest WorkTaskSheet::request() const
{
    // Built from the sheet's members alone and without changing them. Id and position are 0 for a
    // new card; an existing one sends back the column and position it was opened with, so _column
    // matters only for a new card.
    WorkTaskUpsertRequest request;
    request.set_id(_task ? _task->id() : 0);
    request.set_chat_id(_chatId);
    request.set_title(title().toStdString());
    request.set_body(_body.trimmed().toStdString());
    request.set_column(_task ? _task->column() : _column.toStdString());
    request.set_position(_task ? _task->position() : 0);
    request.set_due_at(_due ? _due->toMSecsSinceEpoch() / 1000 : 0);
    for (std::uint64_t id : _assignees)
        request.add_assignee_ids(id);
    // Names the fields this request speaks for; a new card and an edited one use different lists.
    for (const std::string& field : isNew() ? newTaskFields() : editedTaskFields())
        request.add_fields(field);
    request.set_priority(_priority);
    // Sub-tasks are trimmed and blank ones left out, so an added row that was never filled in does
    // no harm: "Call", "  ", "Pay" goes out as two items, in that order.
    for (const Sub& sub : _subs) {
        const QString text = sub.text.trimmed();
        if (text.isEmpty())
            continue;
        ChecklistItem* item = request.add_checklist();
        item->set_text(text.toStdString());
        item->set_done(sub.done);
    }
    for (const Attachment& file : _files)
        request.add_attachment_ids(file.id());
    // The visibility rules and the client id go along only when the card is made. An edit leaves
    // the three rules empty, and the sheet shows no visibility row for it either.
    if (isNew()) {
        request.set_see_by(_visibility.seeBy.toStdString());
        request.set_open_by(_visibility.openBy.toStdString());
        request.set_edit_by(_visibility.editBy.toStdString());
        request.set_client_task_id(_clientId.toStdString());
    } else {
        request.set_see_by("");
        request.set_open_by("");
        request.set_edit_by("");
    }
    for (const std::string& tag : taskTagsOf(_tags))
        request.add_tags(tag);
    return request;
}

void WorkTaskSheet::refreshHeader()
{
    // Runs after each change of the title, _saving or _uploading, the values that decide what the
    // header offers. An empty action is what takes Done away.
    _header->setBusy(_saving);
    if (mayDone())
        _header->setAction([this] { runLogged(save(), QStringLiteral("task sheet: save")); });
    else
        _header->setAction({});
}

void WorkTaskSheet::setPriority(int priority)
{
    // No redraw here, unlike the other setters: the call comes from the importance row itself, and
    // no other row shows the priority.
    _priority = std::clamp(priority, 0, 2);
}

void WorkTaskSheet::clearDue()
{
    _due.reset();
    rebuildLower();
}

void WorkTaskSheet::addSub()
{
    // The last value asks for the focus. rebuildLower() uses it up at the next redraw, so the
    // cursor goes to the new row once and is not pulled back there later.
    _subs.push_back({QString(), false, true});
    rebuildLower();
}

void WorkTaskSheet::toggleSub(int index)
{
    // The index comes from a row drawn earlier, so it is checked against the list as it is now;
    // one that no longer fits is ignored.
    if (index < 0 || index >= int(_subs.size()))
        return;
    _subs[index].done = !_subs[index].done;
    rebuildLower();
}

void WorkTaskSheet::removeSub(int index)
{
    if (index < 0 || index >= int(_subs.size()))
        return;
    // The later sub-tasks move down by one, so the rows must be made anew: their handlers hold
    // indexes. After removing 0 of three, the old 1 and 2 become 0 and 1.
    _subs.erase(_subs.begin() + index);
    rebuildLower();
}

void WorkTaskSheet::removeFile(int index)
{
    if (index < 0 || index >= int(_files.size()))
        return;
    _files.erase(_files.begin() + index);
    // The editor keeps its own list of attachments and has to be told of the removal.
    _editor->setAttachments(_files);
    rebuildLower();
}

QCoro::Task<void> WorkTaskSheet::pickDue()
{
    const QPointer<WorkTaskSheet> self(this);
    const QDate today = QDate::currentDate();
    const QDate initial = _due ? _due->date() : today;
    // Offers the first of January of last year up to the first of January five years ahead; in
    // 2030 that is 2029 to 2035. Without a due date the calendar starts at today.
    auto picking = kestu::pickDate(this, initial, QDate(today.year() - 1, 1, 1), QDate(today.year() + 5, 1, 1),
                                   calendarWeekStart(session().api().spaceConfigOf(_chatId)));
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    // A due date is a day without a clock time, kept as the start of that day in local time.
    _due = picked->startOfDay();
    rebuildLower();
}

QCoro::Task<void> WorkTaskSheet::pickAssignees()
{
    // This pattern is shared by all the pickers: `self` is taken before the wait and checked after
    // it, because the sheet may be closed while the picker is open. A dismissed picker leaves the
    // value as it was.
    const QPointer<WorkTaskSheet> self(this);
    auto picking = itemSheetPickPeople(this, _members, &_extraPeople, _assignees, appStrings().workAssignees(),
                                       appStrings().workAssignSomeone());
    const std::optional<std::vector<std::uint64_t>> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    _assignees = *picked;
    rebuildLower();
}

QCoro::Task<void> WorkTaskSheet::editTags()
{
    const QPointer<WorkTaskSheet> self(this);
    // Empty text is allowed, as it is the way to remove all tags. Dismissing gives none instead
    // and keeps them.
    auto asking = askText(
        this, [] { return appStrings().commonDone(); }, [] { return appStrings().workTagsHint(); },
        [] { return appStrings().workTags(); }, AskTextOptions{.initial = _tags, .allowEmpty = true});
    const std::optional<QString> text = co_await std::move(asking);
    if (!self || !text)
        co_return;
    _tags = *text;
    rebuildLower();
}

QCoro::Task<void> WorkTaskSheet::pickVisibility()
{
    const QPointer<WorkTaskSheet> self(this);
    auto picking = pickWorkVisibility(this, _chatId, _visibility);
    const std::optional<WorkVisibility> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    _visibility = *picked;
    rebuildLower();
}

QCoro::Task<void> WorkTaskSheet::attach()
{
    // One upload at a time from this row. The check and the mark below stand before the first
    // wait, so a second tap cannot slip in between.
    if (_uploading)
        co_return;
    const QPointer<WorkTaskSheet> self(this);
    _uploading = true;
    refreshHeader();
    rebuildLower();
    auto uploading = pickAndUploadWorkFile(this);
    std::optional<Attachment> file;
    // The failure is caught here so that the lines after it run in any case; otherwise _uploading
    // would stay true, and Done would never come back.
    try {
        file = co_await std::move(uploading);
    } catch (...) {
        // The upload reports its own failure.
    }
    if (!self)
        co_return;
    // Cleared before the header and the rows are redrawn, since both read it.
    _uploading = false;
    if (file) {
        _files.push_back(*file);
        _editor->setAttachments(_files);
    }
    refreshHeader();
    rebuildLower();
}

// The editor calls this through onAttach to put a file into the text. The file joins _files too,
// because the request takes its attachment ids from there, and the editor learns the new list
// before it gets the file itself.
QCoro::Task<std::optional<Attachment>> WorkTaskSheet::inlineAttach()
{
    const QPointer<WorkTaskSheet> self(this);
    auto uploading = pickAndUploadWorkFile(this);
    const std::optional<Attachment> file = co_await std::move(uploading);
    if (!self || !file)
        co_return std::nullopt;
    _files.push_back(*file);
    _editor->setAttachments(_files);
    rebuildLower();
    co_return file;
}

QCoro::Task<void> WorkTaskSheet::save()
{
    // Checked again here, because the header's action does not look at _saving: a second press
    // during a save ends at this line.
    if (!mayDone() || _saving)
        return itemSheetNothing();
    setSaving(true);
    // `asked` is filled once, when the lambda is made, so each repeat sends the same request with
    // the same client id. What is typed meanwhile is not part of it; after a failure the next
    // press builds a new one.
    return itemSheetSend(
        this, itemSheetAsk<WorkTask>([asked = request()] { return api::upsertWorkTask(session().api(), asked); }),
        [this](bool saving) { setSaving(saving); });
}

QCoro::Task<void> WorkTaskSheet::remove()
{
    // A new card has nothing to delete on the server. Unlike save(), this sends the request once
    // and does not ask again after a lost connection.
    if (!_task || _saving)
        return itemSheetNothing();
    setSaving(true);
    return itemSheetSend(this, api::deleteWorkTask(session().api(), _chatId, _task->id()),
                         [this](bool saving) { setSaving(saving); });
}

void WorkTaskSheet::setSaving(bool saving)
{
    _saving = saving;
    refreshHeader();
    // The redraw is needed for the delete row, which has no action while _saving is true.
    rebuildLower();
}

void WorkTaskSheet::rebuildLower()
{
    const AppLocalizations& s = appStrings();
    // From here on all rows are new widgets, so none of them may hold state that matters: whatever
    // is entered has to be in the members already.
    _lower = itemSheetSwap(_lowerColumn, _lower);
    auto* rows = static_cast<QVBoxLayout*>(_lower->layout());

    // Details.
    IconButton* clear = nullptr;
    if (_due) {
        // The clear button exists only while there is a date to clear.
        clear = new IconButton(Icons::close, 28, nullptr);
        clear->setObjectName(QStringLiteral("clearDue"));
        clear->setToolTip(s.workClearDue());
        clear->setTint([](const KestuSkin& skin) { return skin.subtext; });
        clear->setOnTap([this] { clearDue(); });
    }
    auto* due = new FormRow(s.workDue(), _due ? itemSheetDate(*_due) : s.workNoDue(), kItemSheetEvent,
                            [this] { runLogged(pickDue(), QStringLiteral("task sheet: due")); }, clear);
    due->setObjectName(QStringLiteral("dueRow"));
    auto* importance = new FormSegmentRow(
        s.workPriority(), {s.workPriorityNormal(), s.workPriorityHigh(), s.workPriorityUrgent()}, _priority,
        [this](int index) { setPriority(index); }, kItemSheetFlag);
    importance->setObjectName(QStringLiteral("importanceRow"));
    const QStringList names = workPeopleNames(_assignees, _members, _extraPeople);
    auto* people = new FormRow(s.workAssignees(), names.isEmpty() ? s.formNobody() : names.join(QStringLiteral(", ")),
                               Icons::person, [this] { runLogged(pickAssignees(), QStringLiteral("task sheet: people")); });
    people->setObjectName(QStringLiteral("assigneesRow"));
    // Shows the tags as they will be sent, split and each with a leading #, while editing them
    // opens the raw line in _tags.
    QStringList shownTags;
    for (const QString& tag : tagList())
        shownTags << QLatin1Char('#') + tag;
    auto* tags = new FormRow(s.workTags(), shownTags.isEmpty() ? s.decorNone() : shownTags.join(QStringLiteral(", ")),
                             kItemSheetTag, [this] { runLogged(editTags(), QStringLiteral("task sheet: tags")); });
    tags->setObjectName(QStringLiteral("tagsRow"));
    QList<QWidget*> details{due, importance, people, tags};
    if (isNew()) {
        auto* sees = new FormRow(s.workWhoSees(), itemSheetVisibilityText(_visibility), Icons::visibility,
                                 [this] { runLogged(pickVisibility(), QStringLiteral("task sheet: visibility")); });
        sees->setObjectName(QStringLiteral("visibilityRow"));
        details << sees;
    }
    rows->addWidget(itemSheetSection(s.formDetails(), details));

    // Sub-tasks.
    QList<QWidget*> subs;
    QLineEdit* focusSub = nullptr;
    for (int i = 0; i < int(_subs.size()); ++i) {
        // A reference, not a copy, so that clearing the focus mark below reaches the stored
        // sub-task.
        Sub& sub = _subs[i];
        auto* row = new FormEditRow(
            sub.text, sub.done, [this, i] { toggleSub(i); }, [this, i] { removeSub(i); }, s.workChecklistHint(),
            sub.autofocus);
        row->setObjectName(QStringLiteral("subRow"));
        // A row takes the focus when it is added, not at every redraw.
        if (sub.autofocus)
            focusSub = row->lineEdit();
        // Cleared only after the row was built, as the row's constructor reads it too.
        sub.autofocus = false;
        // Typing only stores the text. A redraw here would replace the very field being typed in
        // and lose the cursor. The check covers an index past the end of a list that has since
        // become shorter.
        connect(row->lineEdit(), &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (i < int(_subs.size()))
                _subs[i].text = text;
        });
        subs << row;
    }
    auto* add = new FormActionRow(s.workChecklistAdd(), [this] { addSub(); }, Icons::add);
    add->setObjectName(QStringLiteral("addSub"));
    subs << add;
    rows->addWidget(itemSheetSection(s.workChecklist(), subs));
    if (focusSub)
        // Once the row stands in the shown sheet.
        QMetaObject::invokeMethod(
            focusSub, [focusSub] { focusSub->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);

    // Files.
    QList<QWidget*> files;
    // No chips widget for an empty list; the attach row stands alone then.
    if (!_files.empty())
        files << new WorkFileChips(_files, [this](int i) { removeFile(i); });
    auto* attachRow = new FormActionRow(
        s.workAttachFile(), [this] { runLogged(attach(), QStringLiteral("task sheet: attach")); }, Icons::attachFile,
        false, _uploading);
    attachRow->setObjectName(QStringLiteral("attachRow"));
    files << attachRow;
    rows->addWidget(itemSheetSection(s.workFiles(), files));

    if (!isNew()) {
        auto* remove = new FormActionRow(
            s.workDeleteCard(),
            _saving ? FormAction() : FormAction([this] { runLogged(this->remove(), QStringLiteral("task sheet: delete")); }),
            {}, true);
        remove->setObjectName(QStringLiteral("deleteCard"));
        rows->addWidget(itemSheetSection(std::nullopt, {remove}));
    }
}

QCoro::Task<bool> showWorkTaskSheet(QWidget* context, std::uint64_t chatId, QString column, std::vector<User> members,
                                    std::optional<WorkTask> task)
{
    if (!context)
        co_return false;
    QPointer<WorkTaskSheet> sheet =
        new WorkTaskSheet(context->window(), chatId, std::move(column), std::move(members), std::move(task));
    // Waits until the sheet answers. Cancel gives 0 and so false; a save or a delete that went
    // through gives 1 and so true.
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    co_return answered == 1;
}

// --- WorkEventSheet ---

QDateTime eventClockTime(QDate day, QTime clock, const QTimeZone& zone)
{
    // Seconds are dropped: 14:05:37 becomes 14:05.
    const QTime minute(clock.hour(), clock.minute());
    const QDateTime direct(day, minute, zone);
    // Counting from midnight is right only in the gap: on a day whose clock
    // went back, every time after the change would be an hour early.
    if (direct.isValid() && direct.date() == day && direct.time() == minute)
        return direct.toLocalTime();
    // Where the clock jumps from 02:00 to 03:00, the time 02:30 does not exist that day. Counting
    // 9000 seconds from the start of the day lands on 03:30, the same distance from midnight on
    // the new clock.
    return day.startOfDay(zone).addSecs(QTime(0, 0).secsTo(minute)).toLocalTime();
}

QDateTime newEventStart(QDate day, const QDateTime& now, const QTimeZone& zone)
{
    // The next full hour by the clock of `now`, placed on `day`, which need not be today: at 14:20
    // the event starts at 15:00. At 23:10 the sum is 24, which QTime does not accept, so it
    // becomes midnight at the start of the day after `day`.
    const int hour = now.toTimeZone(zone).time().hour() + 1;
    if (hour == 24)
        return day.addDays(1).startOfDay(zone).toLocalTime();
    return eventClockTime(day, QTime(hour, 0), zone);
}

WorkEventSheet::WorkEventSheet(QWidget* window, std::uint64_t chatId, QDate day, std::optional<WorkEvent> event,
                               std::vector<User> members)
    : WindowModal(window, kItemSheetLook, 0)
    , _chatId(chatId)
    , _day(day.isValid() ? day : QDate::currentDate())
    , _event(std::move(event))
    , _members(std::move(members))
    , _visibility(itemSheetVisibility(chatId))
    , _clientId(newClientId())
{
    setObjectName(QStringLiteral("workEventSheet"));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // A stored event brings its own times, with the end passed through editedEventEnd() to get the
    // value shown in the form. A new one begins at the next full hour of the chosen day and lasts
    // one hour.
    if (_event) {
        _body = QString::fromStdString(_event->body());
        _allDay = _event->all_day();
        _start = QDateTime::fromSecsSinceEpoch(_event->starts_at(), zone);
        _end = QDateTime::fromSecsSinceEpoch(editedEventEnd(_event->starts_at(), _event->ends_at()), zone);
        _attendees.assign(_event->attendee_ids().begin(), _event->attendee_ids().end());
    } else {
        _start = newEventStart(_day, QDateTime::currentDateTime(), zone);
        _end = _start.addSecs(3600);
    }

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleField = new FormTextField({.text = _event ? QString::fromStdString(_event->title()) : QString(),
                                     .title = true,
                                     .autofocus = isNew(),
                                     .onChanged = [this](const QString&) { refreshHeader(); },
                                     .hintOf = [] { return appStrings().workDocTitle(); }});
    _titleField->setObjectName(QStringLiteral("eventTitle"));
    // The notes are plain text of any length. Each change goes to _body, which is where request()
    // reads them.
    auto* notes = new FormTextField({.text = _body,
                                     .maxLines = std::nullopt,
                                     .onChanged = [this](const QString& text) { _body = text; },
                                     .hintOf = [] { return appStrings().notesTitle(); }});
    notes->setObjectName(QStringLiteral("eventNotes"));
    column->addWidget(itemSheetSection(std::nullopt, {_titleField, notes}, true));
    _lowerColumn = column;

    _header = new SheetHeader([this] { return isNew() ? appStrings().workNewEvent() : appStrings().workEvent(); },
                              [] { return appStrings().commonDone(); }, {});
    _header->setOnCancel([this] {
        if (!_saving)
            answer(0);
    });
    auto* sheet = new KeyboardSheet(body, QMargins(18, 8, 18, 22), false, _header, card());
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sheet);
    rebuildLower();
    refreshHeader();
    onLanguageChange(card(), [this] { rebuildLower(); });
    open();
    if (isNew() && _titleField->lineEdit())
        _titleField->lineEdit()->setFocus();
}

QString WorkEventSheet::title() const { return _titleField->text().trimmed(); }

bool WorkEventSheet::mayDone() const { return !title().isEmpty(); }

WorkEventUpsertRequest WorkEventSheet::request() const
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    std::int64_t startsAt = _start.toMSecsSinceEpoch() / 1000;
    // setEnd() accepts an end that lies before the start, so the end is passed through
    // sentEventEnd() together with the start before it goes out.
    std::int64_t endsAt = sentEventEnd(startsAt, _end.toMSecsSinceEpoch() / 1000);
    // For an all-day event only the two local dates count. The clock times still held in _start
    // and _end are replaced by the span allDaySpan() makes of those dates.
    if (_allDay) {
        const QDate first = QDateTime::fromSecsSinceEpoch(startsAt, zone).date();
        const QDate last = QDateTime::fromSecsSinceEpoch(endsAt, zone).date();
        const TimeWindow span = allDaySpan(first, last, zone);
        startsAt = span.from;
        endsAt = span.to;
    }
    WorkEventUpsertRequest request;
    request.set_id(_event ? _event->id() : 0);
    request.set_chat_id(_chatId);
    request.set_title(title().toStdString());
    request.set_body(_body.trimmed().toStdString());
    request.set_starts_at(startsAt);
    request.set_ends_at(endsAt);
    request.set_all_day(_allDay);
    for (std::uint64_t id : _attendees)
        request.add_attendee_ids(id);
    // As with a card, the visibility rules and the client id belong to the making of the event; an
    // edit leaves the rules empty.
    if (isNew()) {
        request.set_see_by(_visibility.seeBy.toStdString());
        request.set_open_by(_visibility.openBy.toStdString());
        request.set_edit_by(_visibility.editBy.toStdString());
        request.set_client_event_id(_clientId.toStdString());
    } else {
        request.set_see_by("");
        request.set_open_by("");
        request.set_edit_by("");
    }
    return request;
}

void WorkEventSheet::refreshHeader()
{
    _header->setBusy(_saving);
    if (mayDone())
        _header->setAction([this] { runLogged(save(), QStringLiteral("event sheet: save")); });
    else
        _header->setAction({});
}

void WorkEventSheet::setAllDay(bool allDay)
{
    // _start and _end stay untouched, so switching all day on and off again brings the same clock
    // times back.
    _allDay = allDay;
    rebuildLower();
}

void WorkEventSheet::setStart(const QDateTime& start)
{
    // Moving the start moves the end along and keeps the length: 10:00 to 11:30 is 5400 seconds,
    // so a start at 14:00 gives an end at 15:30. If the end lay before the start, the length
    // counts as 0 and both fall together.
    const std::int64_t length = std::max<std::int64_t>(0, _start.secsTo(_end));
    _start = start;
    _end = start.addSecs(length);
    rebuildLower();
}

void WorkEventSheet::setEnd(const QDateTime& end)
{
    // The start does not follow, so the end may come to lie before it here; request() deals with
    // the pair when it is sent.
    _end = end;
    rebuildLower();
}

QCoro::Task<void> WorkEventSheet::pickDate(bool start)
{
    const QPointer<WorkEventSheet> self(this);
    const QDateTime value = start ? _start : _end;
    const int year = value.date().year();
    // The namespace is spelled out because this method has the same name and would hide the free
    // function. The range is counted from the year of the value and not from today, so the date of
    // an old event always lies within it.
    auto picking = kestu::pickDate(this, value.date(), QDate(year - 5, 1, 1), QDate(year + 5, 1, 1),
                                   calendarWeekStart(session().api().spaceConfigOf(_chatId)));
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    // The same clock time on the new day.
    const QDateTime next = eventClockTime(*picked, value.time(), QTimeZone::systemTimeZone());
    if (start)
        setStart(next);
    else
        setEnd(next);
}

QCoro::Task<void> WorkEventSheet::pickTime(bool start)
{
    const QPointer<WorkEventSheet> self(this);
    const QDateTime value = start ? _start : _end;
    auto picking = kestu::pickTime(this, value.time());
    const std::optional<QTime> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    // The day stays and only the clock changes. Through setStart() a new start time shifts the end
    // as well, while setEnd() moves nothing else.
    const QDateTime next = eventClockTime(value.date(), *picked, QTimeZone::systemTimeZone());
    if (start)
        setStart(next);
    else
        setEnd(next);
}

QCoro::Task<void> WorkEventSheet::pickAttendees()
{
    const QPointer<WorkEventSheet> self(this);
    auto picking = itemSheetPickPeople(this, _members, &_extraPeople, _attendees, appStrings().workAttendees(),
                                       appStrings().workAddAttendee());
    const std::optional<std::vector<std::uint64_t>> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    _attendees = *picked;
    rebuildLower();
}

QCoro::Task<void> WorkEventSheet::pickVisibility()
{
    const QPointer<WorkEventSheet> self(this);
    auto picking = pickWorkVisibility(this, _chatId, _visibility);
    const std::optional<WorkVisibility> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    _visibility = *picked;
    rebuildLower();
}

QCoro::Task<void> WorkEventSheet::save()
{
    if (!mayDone() || _saving)
        return itemSheetNothing();
    // Marked busy before the request goes out, so that a second press, Cancel and the delete row
    // are all held off from the start.
    setSaving(true);
    return itemSheetSend(
        this, itemSheetAsk<WorkEvent>([asked = request()] { return api::upsertWorkEvent(session().api(), asked); }),
        [this](bool saving) { setSaving(saving); });
}

QCoro::Task<void> WorkEventSheet::remove()
{
    // An event that was never saved has nothing to delete, and one being saved or deleted is left
    // alone.
    if (!_event || _saving)
        return itemSheetNothing();
    setSaving(true);
    return itemSheetSend(this, api::deleteWorkEvent(session().api(), _chatId, _event->id()),
                         [this](bool saving) { setSaving(saving); });
}

void WorkEventSheet::setSaving(bool saving)
{
    _saving = saving;
    refreshHeader();
    rebuildLower();
}

namespace {

// A pill of the when rows: the text on a rounded tappable shade.
class ItemSheetPill : public Pressable {
public:
    ItemSheetPill(QString text, std::function<void()> onTap, QWidget* parent)
        : Pressable(parent)
        , _text(std::move(text))
    {
        setBorderRadius(8);
        setOnTap(std::move(onTap));
        followSkin(this);
    }
    const QString& text() const { return _text; }
    QSize sizeHint() const override
    {
        // The same font size as in paintEvent(); if the two differed, the text would no longer fit
        // its pill. It leaves 10 pixels at each side and 6 above and below, so a text of 40 by 18
        // gives a pill of 60 by 30.
        QFont f = font();
        f.setPixelSize(textPx(15));
        return {QFontMetrics(f).horizontalAdvance(_text) + 20, QFontMetrics(f).height() + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The shade is the skin's text colour at low opacity, a little stronger while pressed, so
        // it shows on light and dark skins alike.
        p.setBrush(withOpacity(skin.text, isPressed() ? 0.14 : 0.08));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        QFont f = font();
        f.setPixelSize(textPx(15));
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

// One when row: the label, the date pill and, unless all day, the time pill.
QWidget* itemSheetWhenRow(const QString& label, const QDateTime& time, bool allDay, std::function<void()> onDate,
                          std::function<void()> onTime, const char* name)
{
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(name));
    row->setFixedHeight(48);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(6);
    auto* caption = new QLabel(label, row);
    QFont f = caption->font();
    f.setPixelSize(textPx(15));
    caption->setFont(f);
    followSkinText(caption, &KestuSkin::text);
    // The label takes all the spare width, which pushes the pills to the right edge.
    line->addWidget(caption, 1);
    auto* date = new ItemSheetPill(itemSheetDate(time), std::move(onDate), row);
    date->setObjectName(QStringLiteral("datePill"));
    line->addWidget(date, 0, Qt::AlignVCenter);
    // For an all-day event no time pill is made, and `onTime` goes unused.
    if (!allDay) {
        auto* clock = new ItemSheetPill(formatClock(time, QLocale(appStrings().localeName())), std::move(onTime), row);
        clock->setObjectName(QStringLiteral("timePill"));
        line->addWidget(clock, 0, Qt::AlignVCenter);
    }
    return row;
}

}  // namespace

// Works as in the card's sheet: a new lower part is filled from the members, and the title and the
// notes above are left alone.
void WorkEventSheet::rebuildLower()
{
    const AppLocalizations& s = appStrings();
    _lower = itemSheetSwap(_lowerColumn, _lower);
    auto* rows = static_cast<QVBoxLayout*>(_lower->layout());

    auto* allDay = new SwitchRow(s.workAllDay(), QString(), _allDay, [this](bool on) { setAllDay(on); });
    allDay->setObjectName(QStringLiteral("allDayRow"));
    // The two rows differ by the bool handed to the pickers: true changes the start, false the
    // end.
    auto* starts = itemSheetWhenRow(
        s.workStarts(), _start, _allDay, [this] { runLogged(pickDate(true), QStringLiteral("event sheet: date")); },
        [this] { runLogged(pickTime(true), QStringLiteral("event sheet: time")); }, "startsRow");
    auto* ends = itemSheetWhenRow(
        s.workEnds(), _end, _allDay, [this] { runLogged(pickDate(false), QStringLiteral("event sheet: date")); },
        [this] { runLogged(pickTime(false), QStringLiteral("event sheet: time")); }, "endsRow");
    rows->addWidget(itemSheetSection(std::nullopt, {allDay, starts, ends}));

    const QStringList names = workPeopleNames(_attendees, _members, _extraPeople);
    auto* people = new FormRow(s.workAttendees(), names.isEmpty() ? s.formNobody() : names.join(QStringLiteral(", ")),
                               Icons::person, [this] { runLogged(pickAttendees(), QStringLiteral("event sheet: people")); });
    people->setObjectName(QStringLiteral("attendeesRow"));
    QList<QWidget*> details{people};
    // Offered only while the event is being made, the one time request() sends these rules.
    if (isNew()) {
        auto* sees = new FormRow(s.workWhoSees(), itemSheetVisibilityText(_visibility), Icons::visibility,
                                 [this] { runLogged(pickVisibility(), QStringLiteral("event sheet: visibility")); });
        sees->setObjectName(QStringLiteral("visibilityRow"));
        details << sees;
    }
    rows->addWidget(itemSheetSection(s.formDetails(), details));

    if (!isNew()) {
        auto* remove = new FormActionRow(
            s.workDeleteEvent(),
            _saving ? FormAction() : FormAction([this] { runLogged(this->remove(), QStringLiteral("event sheet: delete")); }),
            {}, true);
        remove->setObjectName(QStringLiteral("deleteEvent"));
        rows->addWidget(itemSheetSection(std::nullopt, {remove}));
    }
}

QCoro::Task<bool> showWorkEventSheet(QWidget* context, std::uint64_t chatId, QDate day, std::optional<WorkEvent> event,
                                     std::vector<User> members)
{
    if (!context)
        co_return false;
    QPointer<WorkEventSheet> sheet =
        new WorkEventSheet(context->window(), chatId, day, std::move(event), std::move(members));
    // As for a card, both a save and a delete give true. Without a context no sheet is made, and
    // the answer is false at once.
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    co_return answered == 1;
}

}  // namespace kestu
