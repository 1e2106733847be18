/*
 * Shows a space's tasks as a board in one of five layouts and keeps it current while the server
 * pushes changes. Pushes, local moves and loads all end in the same task list, and redraw then
 * refreshes the toolbar and rebuilds the body from it. Each write to a card gives it a fresh
 * stamp, by which a failed move can tell whether its own change still stands. Layout and hidden
 * columns come from the preferences, while the column order belongs to the server. The coroutines
 * hold a QPointer to the board and check it after a wait before touching members.
 */
#include "app/screens/work/board/work_board.h"

#include <algorithm>
#include <utility>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/space.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/board/work_board_body.h"
#include "app/screens/work/board/work_board_sheets.h"
#include "app/screens/work/board/work_item_details.h"
#include "app/screens/work/board/work_item_sheets.h"
#include "app/spaces/work_helpers.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kBoardFilterIcon{0xe152};    // filter list
constexpr Icon kBoardColumnsIcon{0xe8ec};   // columns view
constexpr Icon kBoardRowsIcon{0xf101};      // table rows
constexpr Icon kBoardListIcon{0xe8ef};      // list view
constexpr Icon kBoardDayIcon{0xe430};       // sun
constexpr Icon kBoardArchiveIcon{0xe149};
constexpr Icon kBoardUnarchiveIcon{0xe169};

// Both the layout menu and the lookup by stored name walk this list, so a layout left out of it
// can be neither picked nor restored.
constexpr BoardLayout kBoardLayouts[] = {BoardLayout::columns, BoardLayout::rows, BoardLayout::grid, BoardLayout::list,
                                         BoardLayout::day};

// One clock for the whole process, shared by all boards. While the function is empty, nowSecs
// reads the system clock.
std::function<std::int64_t()>& boardNowSource()
{
    static std::function<std::int64_t()> now;
    return now;
}

Icon boardLayoutIcon(BoardLayout layout)
{
    switch (layout) {
    case BoardLayout::columns:
        return kBoardColumnsIcon;
    case BoardLayout::rows:
        return kBoardRowsIcon;
    case BoardLayout::grid:
        return Icons::gridView;
    case BoardLayout::list:
        return kBoardListIcon;
    case BoardLayout::day:
        return kBoardDayIcon;
    }
    // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
    // when a new layout lacks a case.
    return Icons::gridView;
}

QString boardLayoutTitle(BoardLayout layout)
{
    const AppLocalizations& texts = appStrings();
    switch (layout) {
    case BoardLayout::columns:
        return texts.workLayoutColumns();
    case BoardLayout::rows:
        return texts.workLayoutRows();
    case BoardLayout::grid:
        return texts.workLayoutGrid();
    case BoardLayout::list:
        return texts.workLayoutList();
    case BoardLayout::day:
        return texts.workLayoutDay();
    }
    return {};
}

// The small round light beside the filter button.
class BoardFilterLight : public QWidget {
public:
    BoardFilterLight(WorkBoard* board, QWidget* parent)
        : QWidget(parent)
        , _board(board)
    {
        setObjectName(QStringLiteral("work-filter-light"));
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The state is read from the board at paint time, so refreshToolbar only has to call
        // update after the filter changes.
        const KestuSkin& skin = skinOf(this);
        QColor fill = skin.subtext;
        if (_board->filterOn())
            fill = skin.success;
        else
            fill.setAlphaF(0.35);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()).center(), 5, 5);
    }
    void mouseReleaseEvent(QMouseEvent*) override { _board->tapFilterLight(); }
    bool event(QEvent* event) override
    {
        // The text is set just before the base class shows the tip, so it matches the filter state
        // and the language of that moment.
        if (event->type() == QEvent::ToolTip)
            setToolTip(_board->filterOn() ? appStrings().workFilterOn() : appStrings().workFilterOff());
        return QWidget::event(event);
    }

private:
    WorkBoard* _board;
};

// The filter's one line, cut with an ellipsis; empty while the filter is off.
class BoardFilterText : public QWidget {
public:
    BoardFilterText(WorkBoard* board, QWidget* parent)
        : QWidget(parent)
        , _board(board)
    {
        setObjectName(QStringLiteral("work-filter-text"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        followSkin(this);
    }
    QString text() const { return _board->filterOn() ? _board->filter().describe(_board->members()) : QString(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(skinOf(this).subtext);
        // The 8 pixels taken off the width are the left inset of the text rectangle below; the two
        // must change together or the ellipsis is cut off.
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - 8);
        painter.drawText(rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    WorkBoard* _board;
};

}  // namespace

// These names are written to the preferences and also form the menu entries' object names.
// Renaming one makes a stored layout unknown, and loadLayout then falls back to the grid.
QString boardLayoutName(BoardLayout layout)
{
    switch (layout) {
    case BoardLayout::columns:
        return QStringLiteral("columns");
    case BoardLayout::rows:
        return QStringLiteral("rows");
    case BoardLayout::grid:
        return QStringLiteral("grid");
    case BoardLayout::list:
        return QStringLiteral("list");
    case BoardLayout::day:
        return QStringLiteral("day");
    }
    return QStringLiteral("grid");
}

// Tries the name of each layout in turn, with an exact, case-sensitive match. An unknown name
// gives nullopt, which leaves the fallback to the caller.
std::optional<BoardLayout> boardLayoutNamed(const QString& name)
{
    for (BoardLayout layout : kBoardLayouts)
        if (boardLayoutName(layout) == name)
            return layout;
    return std::nullopt;
}

// From 700 up the columns share the width, less 24 overall and 10 for each column, within 220 to
// 360: 1000 with 3 columns gives (1000 - 24 - 30) / 3, about 315, while 5 columns would get 185
// and are held at 220. Below 700 the count no longer matters and a column takes 84 percent, within
// 240 to 340, so 400 gives 336. A count of zero or less is treated as one.
double boardColumnWidth(double available, int columns)
{
    const int n = std::max(1, columns);
    if (available >= 700)
        return std::clamp((available - 24 - 10.0 * n) / n, 220.0, 360.0);
    return std::clamp(available * 0.84, 240.0, 340.0);
}

// The limits belong to the wider step: 700 gives three cards per row, 699 gives two.
int boardGridPerRow(double available)
{
    if (available >= 1000)
        return 4;
    if (available >= 700)
        return 3;
    if (available >= 420)
        return 2;
    return 1;
}

// Sorts a due time by calendar days in the given zone, not by hours from now. A card due at 09:00
// today is still in today at 18:00 and becomes overdue at the next midnight. The group soon covers
// the six days after today; from the seventh midnight on the result is nullopt, and dayGroups
// leaves the card out. A due time of 0 means no date.
std::optional<DayGroup> dayGroupOf(std::int64_t dueAt, std::int64_t nowSecs, const QTimeZone& zone)
{
    if (dueAt == 0)
        return DayGroup::noDate;
    // Local midnights, so a day across a clock change is as long as it is.
    const QDate today = QDateTime::fromSecsSinceEpoch(nowSecs, zone).date();
    const auto midnight = [&](QDate day) { return day.startOfDay(zone).toSecsSinceEpoch(); };
    if (dueAt < midnight(today))
        return DayGroup::overdue;
    if (dueAt < midnight(today.addDays(1)))
        return DayGroup::today;
    if (dueAt < midnight(today.addDays(7)))
        return DayGroup::soon;
    return std::nullopt;
}

// Replaces the clock for every board in the process; an empty function brings the system clock
// back.
void WorkBoard::setNowSource(std::function<std::int64_t()> now) { boardNowSource() = std::move(now); }

std::int64_t WorkBoard::nowSecs()
{
    const auto& now = boardNowSource();
    return now ? now() : QDateTime::currentSecsSinceEpoch();
}

WorkBoard::WorkBoard(const WorkTabInputs& inputs, const WorkTabRoads& roads, QWidget* parent)
    : WorkTabBody(parent)
    , _in(inputs)
    , _roads(roads)
{
    setObjectName(QStringLiteral("workBoard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar();
    column->addWidget(_toolbar);

    _spinner = new Spinner(28, this);
    column->addWidget(_spinner, 1, Qt::AlignCenter);

    _failure = new QWidget(this);
    _failure->setObjectName(QStringLiteral("workBoardFailed"));
    auto* failed = new QVBoxLayout(_failure);
    failed->setAlignment(Qt::AlignCenter);
    auto* reason = new LabelButton(appStrings().spaceLoadFailed(), 14, 400, QSize(0, 24), 0, _failure);
    // A disabled button serves as plain text here, so it takes no taps but still follows the label
    // and colour calls below.
    reason->setEnabled(false);
    auto* retry = new LabelButton(appStrings().commonRetry(), 15, 700, QSize(96, 36), 14, _failure);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setOnTap([this] { runLogged(load(), QStringLiteral("board: retry")); });
    onSkinChange(_failure, [reason, retry, this] {
        reason->setColor(skinOf(_failure).subtext);
        retry->setColor(skinOf(_failure).accent);
    });
    onLanguageChange(_failure, [reason, retry] {
        reason->setLabel(appStrings().spaceLoadFailed());
        retry->setLabel(appStrings().commonRetry());
    });
    failed->addWidget(reason, 0, Qt::AlignHCenter);
    failed->addWidget(retry, 0, Qt::AlignHCenter);
    column->addWidget(_failure, 1);

    _body = new WorkBoardBody(this, this);
    column->addWidget(_body, 1);

    // The listeners are in place before load is started below, so a push that arrives while the
    // first answer is on its way is caught and merged over it.
    ApiService& api = session().api();
    _taskUpdates = api.workTaskUpdates.listen([this](const WorkTaskUpdated& update) { apply(update); });
    _columnUpdates = api.workBoardColumnUpdates.listen([this](const WorkBoardColumns& push) { applyColumns(push); });
    // These hooks are the board's way to its sheets. They are plain functions that can be replaced
    // after construction, so the toolbar tests them before calling.
    onConfigureFilter = [this] { runLogged(configureFilter(), QStringLiteral("board: filter")); };
    onConfigureBoards = [this] { runLogged(configureBoards(), QStringLiteral("board: setup")); };
    onNewCard = [this](const QString& column) {
        runLogged(editTask(std::nullopt, column), QStringLiteral("board: new card"));
    };
    onOpen = [this](const WorkTask& task, const QString& column) {
        runLogged(openTask(task, column), QStringLiteral("board: open card"));
    };
    onLanguageChange(this, [this] { refreshToolbar(); });
    // The first redraw touches the toolbar, spinner, failure page and body, so all four must exist
    // by now.
    redraw();
    runLogged(loadLayout(), QStringLiteral("board: layout"));
    runLogged(load(), QStringLiteral("board: load"));
}

WorkBoard::~WorkBoard() = default;

// Only the inputs change and are drawn again; the tasks and columns already held stay, and nothing
// is loaded.
void WorkBoard::takeInputs(const WorkTabInputs& inputs)
{
    _in = inputs;
    redraw();
}

// The pointer leads into the held list and is good only until that list changes, so don't keep it
// across a co_await or a push. An unknown id gives null.
const WorkTask* WorkBoard::taskById(std::uint64_t id) const
{
    for (const WorkTask& task : _tasks)
        if (task.id() == id)
            return &task;
    return nullptr;
}

// Keeps the board's own order. A hidden name that the board no longer lists has no effect.
QStringList WorkBoard::visibleColumns() const
{
    QStringList shown;
    for (const QString& column : _columns)
        if (!_hidden.contains(column))
            shown << column;
    return shown;
}

// Returns pointers into the task list, so the result must be used before the tasks change. The
// order comes from sortBoardColumn, not from the order in which tasks arrived.
std::vector<const WorkTask*> WorkBoard::inColumn(const QString& column) const
{
    const QStringList shown = visibleColumns();
    // A card whose column the board no longer lists is not lost: it shows in
    // the first visible column until someone moves it.
    const bool takesStrays = !shown.isEmpty() && shown.front() == column;
    const std::string name = column.toStdString();
    // The settings and the clock are read once for the whole column.
    const std::int32_t days = _showArchive ? 0 : session().api().spaceConfigOf(_in.chatId).archive_days();
    // Zero days stands for two cases, archiving switched off and the archive being shown; in both
    // no card is held back and neither the done column nor the clock is needed.
    const std::string done = days > 0 ? doneWorkColumn(_columns).toStdString() : std::string();
    const std::int64_t now = days > 0 ? nowSecs() : 0;
    std::vector<const WorkTask*> cards;
    for (const WorkTask& task : _tasks) {
        // A card of a hidden column is not a stray, because the test is against all columns. With
        // columns A, B, C and A hidden, a card in A stays out of sight while a card in an unlisted
        // D shows in B.
        const bool here =
            task.column() == name || (takesStrays && !_columns.contains(QString::fromStdString(task.column())));
        if (!here)
            continue;
        if (_filterOn && !_filter.admits(task))
            continue;
        if (days > 0 && taskArchived(task, done, days, now))
            continue;
        cards.push_back(&task);
    }
    sortBoardColumn(cards);
    return cards;
}

// Tells whether the card counts as archived even while the archive is shown, unlike the check in
// inColumn, which is then switched off.
bool WorkBoard::archived(const WorkTask& task) const
{
    const std::int32_t days = session().api().spaceConfigOf(_in.chatId).archive_days();
    return taskArchived(task, doneWorkColumn(_columns).toStdString(), days, nowSecs());
}

// Counts over all tasks, regardless of the filter, hidden columns and whether the archive is
// shown. The archive button therefore stays available for hiding the archive again.
int WorkBoard::archivedCount() const
{
    const std::int32_t days = session().api().spaceConfigOf(_in.chatId).archive_days();
    if (days <= 0)
        return 0;
    const std::string done = doneWorkColumn(_columns).toStdString();
    const std::int64_t now = nowSecs();
    return int(std::count_if(_tasks.begin(), _tasks.end(),
                             [&](const WorkTask& task) { return taskArchived(task, done, days, now); }));
}

// Gives 0 for a card the board does not hold. A changed stamp means the card was written again,
// even if its contents are equal.
std::uint64_t WorkBoard::stampOf(std::uint64_t id) const
{
    const auto found = _stamps.find(id);
    return found == _stamps.end() ? 0 : found->second;
}

QStringList WorkBoard::allTags() const
{
    // The set drops repeated tags and sorts them by QString's own comparison, which is
    // case-sensitive and not by language.
    std::set<QString> tags;
    for (const WorkTask& task : _tasks)
        for (const std::string& tag : task.tags())
            tags.insert(QString::fromStdString(tag));
    QStringList sorted;
    for (const QString& tag : tags)
        sorted << tag;
    return sorted;
}

// Collects cards for the day layout from the visible columns except the done one, so inColumn's
// filter and archive rules apply here too. With a signed-in user only cards assigned to them are
// kept; without one, everybody's are.
std::vector<std::pair<DayGroup, std::vector<const WorkTask*>>> WorkBoard::dayGroups() const
{
    const std::int64_t now = nowSecs();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const User* me = session().user();
    const QString done = doneWorkColumn(_columns);
    std::map<DayGroup, std::vector<const WorkTask*>> groups;
    for (const QString& column : visibleColumns()) {
        if (column == done)
            continue;
        for (const WorkTask* task : inColumn(column)) {
            if (me && std::find(task->assignee_ids().begin(), task->assignee_ids().end(), me->id()) ==
                          task->assignee_ids().end())
                continue;
            if (const auto group = dayGroupOf(task->due_at(), now, zone))
                groups[*group].push_back(task);
        }
    }
    // The map yields groups in the order of the DayGroup values, so that enum decides their order
    // on screen. A group without cards is absent rather than empty.
    std::vector<std::pair<DayGroup, std::vector<const WorkTask*>>> out;
    for (auto& [group, cards] : groups) {
        std::stable_sort(cards.begin(), cards.end(), [](const WorkTask* a, const WorkTask* b) {
            const auto key = [](const WorkTask* task) {
                // Undated cards share the largest key, and the stable sort then leaves them in the
                // order the columns gave.
                return task->due_at() == 0 ? std::numeric_limits<std::int64_t>::max() : task->due_at();
            };
            return key(a) < key(b);
        });
        out.emplace_back(group, std::move(cards));
    }
    return out;
}

bool WorkBoard::mayArrange() const
{
    return _in.role == QLatin1String("author") || _in.role == QLatin1String("redactor") ||
           hasPower(_in.powers, Power::manageSpace);
}

bool WorkBoard::mayCreate() const { return mayCreateWorkItem(_in.powers, _in.role.toStdString()); }

// Inserts or overwrites a card, or removes it when given nullopt. Pushes and moves come through
// here so that list, stamp and the record of changes during a load stay in step; writing to the
// list directly would let a late answer overwrite the change.
void WorkBoard::replaceTask(std::uint64_t id, std::optional<WorkTask> task)
{
    auto at = std::find_if(_tasks.begin(), _tasks.end(), [id](const WorkTask& held) { return held.id() == id; });
    if (task) {
        if (at != _tasks.end())
            *at = *task;
        else
            *_tasks.Add() = *task;
        _stamps[id] = ++_stampCounter;
    } else {
        if (at != _tasks.end())
            _tasks.erase(at);
        _stamps.erase(id);
    }
    // While a load runs, the change is noted as well. A removal is noted as nullopt, so the answer
    // can't bring the card back. This comes last because it moves the task away.
    if (_pending)
        (*_pending)[id] = std::move(task);
}

// The listener hears updates for other chats too; those are dropped here. For a deletion only the
// id is used.
void WorkBoard::apply(const WorkTaskUpdated& update)
{
    if (update.task().chat_id() != _in.chatId)
        return;
    replaceTask(update.task().id(), update.deleted() ? std::nullopt : std::optional<WorkTask>(update.task()));
    redraw();
}

void WorkBoard::applyColumns(const WorkBoardColumns& push)
{
    if (push.chat_id() != _in.chatId)
        return;
    // Tells a load in flight that its column list is older than this one.
    ++_columnsRevision;
    _columns.clear();
    for (const std::string& column : push.columns())
        _columns << QString::fromStdString(column);
    redraw();
}

// Fetches the board and replaces the held tasks. If card 5 is deleted and card 7 edited during the
// wait, the answer's copies of both are skipped and only the edited 7 is put back. It never raises
// the loading flag, so a reload leaves the current cards on screen.
QCoro::Task<void> WorkBoard::load()
{
    // The record of pending changes doubles as the mark of a running load; a second call returns
    // at once and relies on the first.
    if (_pending)
        co_return;
    _pending.emplace();
    const int revision = _columnsRevision;
    const QPointer<WorkBoard> self(this);
    try {
        auto asking = api::workBoard(session().api(), _in.chatId);
        WorkBoardResponse board = co_await std::move(asking);
        if (!self)
            co_return;
        // Columns are taken from the answer only if no column push came during the wait.
        if (_columnsRevision == revision) {
            _columns.clear();
            for (const std::string& column : board.columns())
                _columns << QString::fromStdString(column);
        }
        // What changed while the answer was on its way stands over it.
        std::map<std::uint64_t, std::optional<WorkTask>> changed = std::move(*_pending);
        // The record must be closed before the merge below, or replaceTask would note these
        // changes again and later calls would take the load for still running.
        _pending.reset();
        _tasks.Clear();
        _stamps.clear();
        for (WorkTask& task : *board.mutable_tasks()) {
            if (changed.contains(task.id()))
                continue;
            const std::uint64_t id = task.id();
            *_tasks.Add() = std::move(task);
            // The counter runs on across loads, so a stamp remembered by a move can't match a card
            // that was loaded afterwards.
            _stamps[id] = ++_stampCounter;
        }
        // Entries without a task are deletions; leaving the card out above has already dealt with
        // them.
        for (auto& [id, task] : changed)
            if (task)
                replaceTask(id, std::move(task));
        _loading = false;
        _failed = false;
        redraw();
    } catch (const std::exception&) {
        if (!self)
            co_return;
        _pending.reset();
        _loading = false;
        // The failure page appears only when there is nothing to show; a failed reload keeps the
        // old board.
        if (_tasks.empty() && _columns.isEmpty())
            _failed = true;
        redraw();
    }
}

// Shows the card in its new column at once and sends the change afterwards. The parameters are
// values because the coroutine outlives the caller's arguments, and the untouched task is what a
// failure puts back.
QCoro::Task<void> WorkBoard::move(WorkTask task, QString column)
{
    const std::string target = column.toStdString();
    // Dropping a card on its own column does nothing, nor does moving a card whose earlier move is
    // still being sent.
    if (task.column() == target || _moving.contains(task.id()))
        co_return;
    auto request = taskMoveRequest(task, target, _tasks);
    if (!request)
        co_return;
    const std::uint64_t id = task.id();
    _moving.insert(id);
    WorkTask moved = task;
    moved.set_column(target);
    // The position comes from the request, so the card stands on screen where the server is asked
    // to put it.
    moved.set_position(request->position());
    moved.set_updated_at(nowSecs());
    _focus = id;
    replaceTask(id, moved);
    // Must be read after replaceTask, which issues the stamp. Suppose it is 12 and a push raises
    // it to 13: a failure then finds 13 and leaves the pushed card alone.
    const std::uint64_t mine = _stamps[id];
    redraw();
    const QPointer<WorkBoard> self(this);
    bool failed = false;
    try {
        auto sending = api::upsertWorkTask(session().api(), std::move(*request));
        co_await std::move(sending);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // Only this move's own change is undone; a push that replaced it wins.
        const auto stamp = _stamps.find(id);
        if (stamp != _stamps.end() && stamp->second == mine)
            replaceTask(id, task);
        if (_focus == id)
            _focus.reset();
        redraw();
        showAppToast(appStrings().workSaveFailed());
        // The card is released before the reload is awaited, so it can be moved again meanwhile.
        _moving.erase(id);
        auto reloading = load();
        co_await std::move(reloading);
        co_return;
    }
    _moving.erase(id);
}

// The layout is kept per chat without the user id, whereas hiddenKey also carries the user: user 7
// in chat 42 gets kestu.work.hidden.7.42. With nobody signed in the user part is 0.
QString WorkBoard::layoutKey() const { return QStringLiteral("kestu.work.layout.%1").arg(_in.chatId); }

QString WorkBoard::hiddenKey() const
{
    const User* me = session().user();
    return QStringLiteral("kestu.work.hidden.%1.%2").arg(me ? me->id() : 0).arg(_in.chatId);
}

QCoro::Task<void> WorkBoard::loadLayout()
{
    // The store is read in memory; the answer applies as the Part's wait would.
    if (const auto stored = prefs().getString(layoutKey()))
        _layout = boardLayoutNamed(*stored).value_or(BoardLayout::grid);
    // Without a stored list the current hidden set stays; a stored empty list clears it.
    if (const auto hidden = prefs().getStringList(hiddenKey())) {
        _hidden.clear();
        for (const QString& name : *hidden)
            _hidden.insert(name);
    }
    redraw();
    co_return;
}

// The board is redrawn before the choice is stored, and the name written is the one
// boardLayoutNamed reads back.
void WorkBoard::setLayout(BoardLayout layout)
{
    _layout = layout;
    redraw();
    prefs().setString(layoutKey(), boardLayoutName(layout));
}

// This choice is not stored, unlike the layout and the hidden columns.
void WorkBoard::setShowArchive(bool shown)
{
    _showArchive = shown;
    redraw();
}

// Setting a filter with any condition also switches it on; an empty one switches it off.
void WorkBoard::applyFilter(const WorkFilter& filter)
{
    _filter = filter;
    _filterOn = !filter.isEmpty();
    redraw();
}

// Switches the filter off and on without losing its conditions. With no conditions there is
// nothing to switch, so the tap opens the filter sheet instead.
void WorkBoard::tapFilterLight()
{
    if (_filter.isEmpty()) {
        if (onConfigureFilter)
            onConfigureFilter();
        return;
    }
    _filterOn = !_filterOn;
    redraw();
}

void WorkBoard::storeHidden()
{
    QStringList names;
    for (const QString& name : _hidden)
        names << name;
    prefs().setStringList(hiddenKey(), names);
}

// The order goes to the server, the hidden set only to the preferences, so a change of hidden
// columns alone sends no request. The saving flag keeps the setup button disabled until the answer
// has been dealt with.
QCoro::Task<void> WorkBoard::saveSetup(QStringList order, std::set<QString> hidden)
{
    const QStringList before = _columns;
    _savingColumns = true;
    refreshToolbar();
    const QPointer<WorkBoard> self(this);
    bool refused = false;
    if (order != before) {
        try {
            auto saving = api::setWorkBoardColumns(session().api(), _in.chatId, order);
            co_await std::move(saving);
        } catch (const std::exception&) {
            refused = true;
        }
    }
    if (!self)
        co_return;
    if (refused) {
        // A refused order keeps the hidden set of this answer out too.
        showAppToast(appStrings().workSaveFailed());
        runLogged(load(), QStringLiteral("board: reload after setup"));
    } else {
        // Only the hidden set is taken over here. The accepted order is not written to the
        // columns; applyColumns and load do that.
        _hidden = std::move(hidden);
        redraw();
        storeHidden();
    }
    _savingColumns = false;
    refreshToolbar();
}

QCoro::Task<void> WorkBoard::configureFilter()
{
    const QPointer<WorkBoard> self(this);
    auto asking = showWorkFilterSheet(this, _filter, _in.members, allTags());
    // No value means the sheet was left without a choice, and the current filter stays. An empty
    // filter is a choice and clears it.
    const std::optional<WorkFilter> chosen = co_await std::move(asking);
    if (self && chosen)
        applyFilter(*chosen);
}

// Refuses to open while an order is being saved, since the sheet would start from columns that may
// be about to change. The toolbar makes the same check, but the hook can be called from elsewhere.
QCoro::Task<void> WorkBoard::configureBoards()
{
    if (_savingColumns)
        co_return;
    const QPointer<WorkBoard> self(this);
    auto asking = showBoardSetup(this, _columns, _hidden, mayArrange());
    std::optional<BoardSetupAnswer> answer = co_await std::move(asking);
    if (!self || !answer)
        co_return;
    auto saving = saveSetup(std::move(answer->order), std::move(answer->hidden));
    co_await std::move(saving);
}

// Shows the card's details first and goes on to the edit sheet only when the detail page answers
// true. The task is a copy, so a push that replaces the card meanwhile doesn't disturb the sheet.
QCoro::Task<void> WorkBoard::openTask(WorkTask task, QString column)
{
    const QPointer<WorkBoard> self(this);
    auto showing = showWorkTaskDetail(this, _in.members, _in.powers, _in.role, task);
    const bool edit = co_await std::move(showing);
    if (!self || !edit)
        co_return;
    auto editing = editTask(std::move(task), std::move(column));
    co_await std::move(editing);
}

// Without a task the sheet makes a new card in the given column. The answer only says whether
// something changed, so this redraws what is held and adds no card itself.
QCoro::Task<void> WorkBoard::editTask(std::optional<WorkTask> task, QString column)
{
    const QPointer<WorkBoard> self(this);
    auto showing = showWorkTaskSheet(this, _in.chatId, std::move(column), _in.members, std::move(task));
    const bool changed = co_await std::move(showing);
    if (self && changed)
        redraw();
}

// Must run before the first redraw, because refreshToolbar uses these widgets without checking
// them. The archive button starts without a label, which refreshToolbar supplies along with its
// visibility.
void WorkBoard::buildToolbar()
{
    _toolbar = new QWidget(this);
    _toolbar->setObjectName(QStringLiteral("workBoardToolbar"));
    auto* row = new QHBoxLayout(_toolbar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    _filterButton = new LabelButton(appStrings().workFilter(), 14, 600, QSize(0, 32), 10, _toolbar);
    _filterButton->setObjectName(QStringLiteral("work-filter"));
    _filterButton->setOnTap([this] {
        if (onConfigureFilter)
            onConfigureFilter();
    });
    row->addWidget(_filterButton);
    _filterLight = new BoardFilterLight(this, _toolbar);
    row->addWidget(_filterLight);
    _filterText = new BoardFilterText(this, _toolbar);
    row->addWidget(_filterText, 1);
    _layoutButton = new IconButton(boardLayoutIcon(_layout), 22, _toolbar);
    _layoutButton->setObjectName(QStringLiteral("work-layout"));
    _layoutButton->setOnTap([this] { openLayoutMenu(); });
    row->addWidget(_layoutButton);
    _boardsButton = new IconButton(Icons::settings, 22, _toolbar);
    _boardsButton->setObjectName(QStringLiteral("work-manage-boards"));
    _boardsButton->setOnTap([this] {
        if (onConfigureBoards && !_savingColumns)
            onConfigureBoards();
    });
    row->addWidget(_boardsButton);
    _archiveButton = new LabelButton(QString(), 13, 600, QSize(0, 32), 10, _toolbar);
    _archiveButton->setObjectName(QStringLiteral("work-archive"));
    _archiveButton->setOnTap([this] { setShowArchive(!_showArchive); });
    row->addWidget(_archiveButton);
    onSkinChange(_toolbar, [this] {
        _filterButton->setColor(skinOf(_toolbar).accent);
        _archiveButton->setColor(skinOf(_toolbar).accent);
    });
}

// Brings labels, icons and states up to date in place, so a language change or the saving flag
// needs no rebuild of the body.
void WorkBoard::refreshToolbar()
{
    const AppLocalizations& texts = appStrings();
    _filterButton->setLabel(texts.workFilter());
    _layoutButton->setIcon(boardLayoutIcon(_layout));
    _layoutButton->setToolTip(texts.workLayout());
    _boardsButton->setToolTip(texts.workManageBoards());
    _boardsButton->setEnabled(!_savingColumns);
    const int archivedCards = archivedCount();
    // With three archived cards the button offers to show 3; with none it disappears.
    _archiveButton->setVisible(archivedCards > 0);
    _archiveButton->setLabel(_showArchive ? texts.workArchiveHide() : texts.workArchiveShow(archivedCards));
    _filterLight->update();
    _filterText->update();
}

void WorkBoard::openLayoutMenu()
{
    // The menu opens at the button's lower left corner, given in the coordinates of the window.
    const QPointF at = _layoutButton->mapTo(window(), QPointF(0, _layoutButton->height()));
    openPointerMenu(this, at, [this](PointerMenu& menu) {
        std::vector<QWidget*> entries;
        for (BoardLayout layout : kBoardLayouts) {
            PointerMenuEntry::Look look{.icon = boardLayoutIcon(layout), .title = boardLayoutTitle(layout)};
            if (layout == _layout)
                look.skinColor = &KestuSkin::accent;
            // The entry holds a guarded pointer, so picking a layout does nothing if the board was
            // destroyed while the menu was open.
            auto* entry = new PointerMenuEntry(menu, look, [self = QPointer<WorkBoard>(this), layout] {
                if (self)
                    self->setLayout(layout);
            });
            entry->setObjectName(QStringLiteral("layout-") + boardLayoutName(layout));
            entries.push_back(entry);
        }
        return entries;
    });
}

// Exactly one of spinner, failure page and body is meant to be visible, and loading takes
// precedence over failure. The body is rebuilt even while hidden, so it is current when it
// appears.
void WorkBoard::redraw()
{
    _toolbar->setVisible(!_loading && !_failed);
    _spinner->setVisible(_loading);
    _failure->setVisible(!_loading && _failed);
    _body->setVisible(!_loading && !_failed);
    refreshToolbar();
    _body->rebuild();
}

// Registers how the tasks tab makes its body; until this has run, no board is made through that
// road. The new board belongs to the parent it is given.
void installWorkBoard()
{
    setWorkTabBody(WorkTab::tasks, [](const WorkTabInputs& inputs, const WorkTabRoads& roads, QWidget* parent) {
        return static_cast<WorkTabBody*>(new WorkBoard(inputs, roads, parent));
    });
}

}  // namespace kestu
