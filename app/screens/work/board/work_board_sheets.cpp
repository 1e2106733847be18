/*
 * Shows two modal sheets, one that edits a task filter and one that arranges and hides board
 * columns, and hands each result back through an awaitable function. Each sheet works on its own
 * copy and writes into a shared result object only when the user confirms, just before it answers
 * 1. The waiting coroutine resumes on the answer and reads that object only for 1, so any other
 * answer leaves the caller with nullopt. Inside a sheet, edits change the copy first and the
 * widgets are then brought in line with it.
 */
#include "app/screens/work/board/work_board_sheets.h"

#include <algorithm>
#include <memory>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/screens/activity/user_picker.h"
#include "app/spaces/work_helpers.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"
#include "app/widgets/visibility_order_row.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

constexpr Icon kSheetBoardIcon{0xe871};  // dashboard

LabelButton* sheetButton(const QString& label, QWidget* parent, const char* name, bool strong = false)
{
    auto* button = new LabelButton(label, 15, strong ? 700 : 600, QSize(64, 36), 12, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The filter sheet, on its own copy of the filter.
class FilterSheet : public WindowModal {
public:
    // The fixed widgets must all exist before refresh() runs at the end, since it uses them
    // without a null check. Only the people button and the tags label may be missing.
    FilterSheet(QWidget* window, WorkFilter filter, std::vector<User> members, QStringList tags,
                std::shared_ptr<WorkFilter> out)
        : WindowModal(window, {.atBottom = true, .maxWidth = 520}, 0)
        , _copy(std::move(filter))
        , _out(std::move(out))
        , _tags(std::move(tags))
    {
        setObjectName(QStringLiteral("workFilterSheet"));
        // The signed-in user first, then the others as given.
        const User* me = session().user();
        // Two passes keep the given order for everyone else: with user 7 signed in, members 3, 7,
        // 9 become 7, 3, 9. With nobody signed in the first pass adds nothing and the second takes
        // all members.
        for (const User& member : members)
            if (me && member.id() == me->id())
                _offered.push_back(member);
        for (const User& member : members)
            if (!me || member.id() != me->id())
                _offered.push_back(member);

        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(18, 12, 18, 14);
        auto* head = new QHBoxLayout;
        auto* cancel = sheetButton(appStrings().commonCancel(), card(), "cancel");
        cancel->setOnTap([this] { answer(0); });
        _cancel = cancel;
        _title = modalHeading(appStrings().workFilter(), card(), 0);
        auto* apply = sheetButton(appStrings().workFilterApply(), card(), "apply", true);
        _apply = apply;
        // The result has to be written before answer(1), because the coroutine waiting on the
        // answer reads it as soon as it sees 1.
        apply->setOnTap([this] {
            *_out = _copy;
            answer(1);
        });
        head->addWidget(cancel);
        head->addStretch(1);
        head->addWidget(_title);
        head->addStretch(1);
        head->addWidget(apply);
        column->addLayout(head);

        // Without members there is no people button and _people stays null, which refresh() checks
        // for.
        if (!_offered.empty()) {
            _people = sheetButton(QString(), card(), "people");
            _people->setOnTap([this] { runLogged(pick(), QStringLiteral("filter: people")); });
            column->addWidget(_people);
        }
        // The segment index is used directly as the least priority: 0 is any, 1 is high, 2 is
        // urgent. Reordering the labels would change what a choice filters by.
        _importance = new SegmentedTabs(
            [] {
                return QStringList{appStrings().workFilterAny(), appStrings().workPriorityHigh(),
                                   appStrings().workPriorityUrgent()};
            },
            _copy.minPriority(), [this](int index) { setCopy(_copy.copyWith(std::nullopt, std::nullopt, index)); }, {},
            card());
        _importance->setObjectName(QStringLiteral("importance"));
        _importanceLabel = new QLabel(card());
        followSkinText(_importanceLabel, &KestuSkin::subtext);
        column->addWidget(_importanceLabel);
        column->addWidget(_importance);

        if (!_tags.isEmpty()) {
            _tagsLabel = new QLabel(card());
            followSkinText(_tagsLabel, &KestuSkin::subtext);
            column->addWidget(_tagsLabel);
            for (const QString& tag : _tags) {
                auto* row = sheetButton(QLatin1Char('#') + tag, card(), "tag");
                // The bare tag is kept as a property because refresh() rewrites the label with a
                // "#" or a check mark in front of it.
                row->setProperty("tag", tag);
                // The tag is captured by value, since the loop's reference is gone by the time the
                // row is tapped.
                row->setOnTap([this, tag] {
                    // A tap flips the tag in a local list: with "a" and "b" chosen, tapping "a"
                    // leaves "b", and tapping it again gives "b", "a".
                    QStringList chosen = _copy.tags();
                    if (chosen.contains(tag))
                        chosen.removeAll(tag);
                    else
                        chosen << tag;
                    setCopy(_copy.copyWith(std::nullopt, chosen));
                });
                _tagRows.push_back(row);
                column->addWidget(row);
            }
        }
        _clear = sheetButton(QString(), card(), "clear");
        // Resetting clears only the sheet's copy and leaves the sheet open, so the caller sees an
        // empty filter only after Apply.
        _clear->setOnTap([this] {
            if (!_copy.isEmpty())
                setCopy(WorkFilter());
        });
        column->addWidget(_clear);
        onLanguageChange(card(), [this] { refresh(); });
        onSkinChange(card(), [this] { refresh(); });
        refresh();
        open();
    }

    const WorkFilter& copy() const { return _copy; }

private:
    // Edits made after construction go through here, so the labels, the selected segment and the
    // Reset button's state can't drift from the copy.
    void setCopy(WorkFilter filter)
    {
        _copy = std::move(filter);
        refresh();
    }

    QString peopleText() const
    {
        if (_copy.people().empty())
            return appStrings().workFilterAnyone();
        const User* me = session().user();
        QStringList names;
        // Names are looked up one id at a time so that the signed-in user can be shown as "you" in
        // the middle of the list. value(0) gives an empty string instead of reading past the end
        // if no name comes back.
        for (std::uint64_t id : _copy.people()) {
            if (me && id == me->id())
                names << appStrings().commonYou();
            else
                names << assigneeNames(std::span<const std::uint64_t>(&id, 1), _offered).value(0);
        }
        return names.join(QStringLiteral(", "));
    }

    // Sets texts and colours together from the copy, the current language and the current skin, so
    // the same method serves edits, language changes and skin changes. It may be called any number
    // of times, as it creates no widgets.
    void refresh()
    {
        const KestuSkin& skin = skinOf(card());
        _title->setText(appStrings().workFilter());
        _cancel->setLabel(appStrings().commonCancel());
        _cancel->setColor(skin.subtext);
        _apply->setLabel(appStrings().workFilterApply());
        _apply->setColor(skin.accentText);
        if (_people) {
            _people->setLabel(appStrings().workFilterPeople() + QStringLiteral(": ") + peopleText());
            _people->setColor(skin.text);
        }
        _importanceLabel->setText(appStrings().workFilterPriority());
        // Set from the copy as well, so that Reset moves the segments too and not just a tap on
        // them.
        _importance->setSelected(_copy.minPriority());
        if (_tagsLabel)
            _tagsLabel->setText(appStrings().workFilterTags());
        for (LabelButton* row : _tagRows) {
            const QString tag = row->property("tag").toString();
            const bool on = _copy.tags().contains(tag);
            row->setLabel((on ? QStringLiteral("✓ #") : QStringLiteral("#")) + tag);
            row->setColor(on ? skin.accent : skin.text);
        }
        _clear->setLabel(appStrings().workFilterReset());
        _clear->setEnabled(!_copy.isEmpty());
        _clear->setColor(_copy.isEmpty() ? skin.subtext : skin.danger);
    }

    QCoro::Task<void> pick()
    {
        // The sheet can be destroyed while the picker is open, so the guard is taken before the
        // wait and checked before any member is touched after it.
        const QPointer<FilterSheet> self(this);
        std::vector<User> chosen;
        // The filter holds ids but the picker takes users, so the ids are matched back to offered
        // users to mark who is already chosen.
        for (const User& user : _offered)
            if (std::find(_copy.people().begin(), _copy.people().end(), user.id()) != _copy.people().end())
                chosen.push_back(user);
        auto picking = pickPeople(this, _offered, chosen, appStrings().workFilterPeople());
        const std::optional<std::vector<User>> picked = co_await std::move(picking);
        // A nullopt ends here and keeps the filter as it was. An empty list is a real choice and
        // goes on to replace the people.
        if (!self || !picked)
            co_return;
        std::vector<std::uint64_t> ids;
        for (const User& user : *picked)
            ids.push_back(user.id());
        setCopy(_copy.copyWith(ids));
    }

    WorkFilter _copy;
    // Shared with the waiting coroutine, so the result outlives whichever of the two goes first.
    std::shared_ptr<WorkFilter> _out;
    QStringList _tags;
    std::vector<User> _offered;
    LabelButton* _cancel = nullptr;
    LabelButton* _apply = nullptr;
    QLabel* _title = nullptr;
    LabelButton* _people = nullptr;
    QLabel* _importanceLabel = nullptr;
    SegmentedTabs* _importance = nullptr;
    QLabel* _tagsLabel = nullptr;
    std::vector<LabelButton*> _tagRows;
    LabelButton* _clear = nullptr;
};

// The column setup, on its own copy of the order and the hidden set.
class BoardSetup : public WindowModal {
public:
    // When mayArrange is false, rows get no drag index, moveRow() does nothing and the new-board
    // button is hidden. Showing and hiding columns still works and is still saved.
    BoardSetup(QWidget* window, QStringList columns, std::set<QString> hidden, bool mayArrange,
               std::shared_ptr<BoardSetupAnswer> out)
        : WindowModal(window, {.maxWidth = 400}, 0)
        , _out(std::move(out))
        , _order(std::move(columns))
        , _hidden(std::move(hidden))
        , _mayArrange(mayArrange)
    {
        setObjectName(QStringLiteral("workBoardSetup"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 12);
        _title = modalHeading(appStrings().workManageBoards(), card());
        column->addWidget(_title);
        // The rows have a container and layout of their own, so rebuildRows() can replace them
        // without disturbing the title and the buttons.
        _rows = new QWidget(card());
        _rows->setFixedWidth(360);
        _rowsColumn = new QVBoxLayout(_rows);
        _rowsColumn->setContentsMargins(0, 0, 0, 0);
        _rowsColumn->setSpacing(2);
        column->addWidget(_rows);
        _add = sheetButton(appStrings().workNewBoard(), card(), "newBoard");
        _add->setOnTap([this] { runLogged(add(), QStringLiteral("board setup: add")); });
        column->addWidget(_add, 0, Qt::AlignLeft);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = sheetButton(appStrings().commonCancel(), card(), "cancel");
        cancel->setOnTap([this] { answer(0); });
        auto* save = sheetButton(appStrings().commonSave(), card(), "save", true);
        save->setOnTap([this] {
            *_out = result();
            answer(1);
        });
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        onSkinChange(card(), [this, cancel, save] {
            cancel->setColor(skinOf(card()).subtext);
            save->setColor(skinOf(card()).accent);
            _add->setColor(skinOf(card()).accent);
        });
        onLanguageChange(card(), [this, cancel, save] {
            _title->setText(appStrings().workManageBoards());
            _add->setLabel(appStrings().workNewBoard());
            cancel->setLabel(appStrings().commonCancel());
            save->setLabel(appStrings().commonSave());
        });
        rebuildRows();
        open();
    }

    BoardSetupAnswer result() const { return {_order, _hidden}; }
    // A row's drag, given as the place it is dropped on.
    void moveRow(int from, int to)
    {
        // A bad source index is refused, while a bad target is clamped below.
        if (!_mayArrange || from < 0 || from >= _order.size())
            return;
        const QString name = _order.takeAt(from);
        // The clamp uses the size after the row was taken out, so the end is a valid target:
        // moving A in A, B, C, D to 9 clamps to 3 and gives B, C, D, A.
        _order.insert(std::clamp(to, 0, int(_order.size())), name);
        rebuildRows();
    }
    void toggle(const QString& name)
    {
        // erase() returns how many names it removed, so 0 means the column was visible and now has
        // to be hidden.
        if (!_hidden.erase(name))
            _hidden.insert(name);
        rebuildRows();
    }
    // Appends a name after the checks `_add` makes; false when refused.
    bool addName(const QString& name)
    {
        if (boardNameTaken(name, _order)) {
            showAppToast(appStrings().workBoardInvalidName());
            return false;
        }
        _order << name;
        rebuildRows();
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (_dragging && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = _rows->mapFromGlobal(mouse->globalPosition().toPoint());
            // The drop place is the number of rows whose middle lies above the pointer: 0 above
            // the first row's middle, the row count below the last one's.
            int to = 0;
            for (QWidget* row : _rowWidgets)
                if (at.y() > row->geometry().center().y())
                    ++to;
            // The index is copied out and the drag ended before moveRow(), which rebuilds the rows
            // the index referred to.
            const int from = *_dragging;
            _dragging.reset();
            releaseMouse();
            // The count includes the dragged row itself, which moveRow() takes out first, so a
            // move down is one less. Dragging A in A, B, C, D below the middle of C counts 3,
            // becomes 2 and gives B, C, A, D. A move up needs no correction.
            moveRow(from, to > from ? to - 1 : to);
            return true;
        }
        return WindowModal::eventFilter(watched, event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // After grabMouse() the release is delivered to the sheet itself, so it is passed to the
        // same drop code that the event filter uses.
        if (_dragging) {
            eventFilter(this, event);
            return;
        }
        WindowModal::mouseReleaseEvent(event);
    }

private:
    void rebuildRows()
    {
        // Deletion is deferred because an old row may still have events or a callback in progress.
        // The list is cleared at once so that drop positions are counted over the new rows alone.
        for (QWidget* row : _rowWidgets)
            row->deleteLater();
        _rowWidgets.clear();
        for (int i = 0; i < _order.size(); ++i) {
            const QString name = _order[i];
            // The index is passed only when the user may arrange. The toggle is queued because it
            // rebuilds the rows, which would otherwise happen inside the callback of the row being
            // replaced; with the sheet as context, the queued call is dropped if the sheet is
            // destroyed first.
            auto* row = new VisibilityOrderRow(
                name, kSheetBoardIcon, {}, _mayArrange ? std::optional<int>(i) : std::nullopt, _hidden.contains(name),
                [this, name] { QMetaObject::invokeMethod(this, [this, name] { toggle(name); }, Qt::QueuedConnection); },
                [this](int index, const QPoint&) {
                    // Grabbing the mouse brings the release to the sheet wherever the pointer is
                    // by then. The drop code releases the grab again.
                    _dragging = index;
                    grabMouse();
                },
                _rows);
            row->setObjectName(QStringLiteral("column-") + name);
            _rowsColumn->addWidget(row);
            _rowWidgets.push_back(row);
        }
        // Checked on each rebuild, so the button disappears as soon as an added name brings the
        // list to kBoardColumnsAtMost.
        _add->setVisible(_mayArrange && _order.size() < kBoardColumnsAtMost);
    }

    QCoro::Task<void> add()
    {
        const QPointer<BoardSetup> self(this);
        AskTextOptions options;
        options.maxLength = kBoardNameAtMost;
        auto asking = askText(this, appStrings().commonAdd(), appStrings().workBoardName(), appStrings().workNewBoard(),
                              options);
        const std::optional<QString> name = co_await std::move(asking);
        // An empty name is treated like a cancelled question, with no message. Other names go to
        // addName(), which shows a toast when it refuses one.
        if (!self || !name || name->isEmpty())
            co_return;
        addName(*name);
    }

    std::shared_ptr<BoardSetupAnswer> _out;
    QStringList _order;
    std::set<QString> _hidden;
    bool _mayArrange;
    QLabel* _title = nullptr;
    QWidget* _rows = nullptr;
    QVBoxLayout* _rowsColumn = nullptr;
    std::vector<QWidget*> _rowWidgets;
    LabelButton* _add = nullptr;
    // Index of the row being dragged, empty when there is no drag; it is valid only for the
    // current set of rows.
    std::optional<int> _dragging;
};

}  // namespace

// Also true for any name with a comma, even if the order is empty. Otherwise case is ignored:
// "done" is taken when "Done" is in the list.
bool boardNameTaken(const QString& name, const QStringList& order)
{
    if (name.contains(u','))
        return true;
    const QString lower = name.toLower();
    return std::any_of(order.begin(), order.end(), [&](const QString& held) { return held.toLower() == lower; });
}

QCoro::Task<std::optional<WorkFilter>> showWorkFilterSheet(QWidget* context, WorkFilter filter,
                                                           std::vector<User> members, QStringList tags)
{
    // Held by both the sheet and this coroutine, so it can still be read if the sheet is gone once
    // the answer arrives.
    auto out = std::make_shared<WorkFilter>();
    QPointer<FilterSheet> sheet =
        new FilterSheet(context->window(), std::move(filter), std::move(members), std::move(tags), out);
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered != 1)
        co_return std::nullopt;
    co_return *out;
}

QCoro::Task<std::optional<BoardSetupAnswer>> showBoardSetup(QWidget* context, QStringList columns,
                                                            std::set<QString> hidden, bool mayArrange)
{
    auto out = std::make_shared<BoardSetupAnswer>();
    QPointer<BoardSetup> setup =
        new BoardSetup(context->window(), std::move(columns), std::move(hidden), mayArrange, out);
    const int answered = co_await qCoro(setup.data(), &WindowModal::answered);
    // Without a Save the result object still has its default value, so it must not be returned as
    // if it were the user's order.
    if (answered != 1)
        co_return std::nullopt;
    co_return *out;
}

}  // namespace kestu
