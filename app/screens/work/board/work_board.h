// The task board of a work space: the space's cards in its named columns,
// loaded once and then kept by the server's pushes. Moves are shown at once
// and sent; a refused one puts back only its own change, says so and reloads.
// Five layouts (columns, rows, grid, list, my day) draw the same cards; the
// layout is kept per space and device, the hidden columns per user too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "app/screens/work/board/work_filter.h"
#include "app/screens/work/work_screen.h"
#include "kestu_workspace.pb.h"

class QTimeZone;

namespace kestu {

enum class BoardLayout { columns, rows, grid, list, day };
QString boardLayoutName(BoardLayout layout);
std::optional<BoardLayout> boardLayoutNamed(const QString& name);

// The width of every panel of the columns layout for an available width and
// a number of visible columns.
double boardColumnWidth(double available, int columns);
// Panels per row of the grid layout.
int boardGridPerRow(double available);

// My day's groups, in the order shown.
enum class DayGroup { overdue, today, soon, noDate };
// The group of a due time, counted in local dates of `zone`: before today,
// today, the six days after, none (0); later ones lie in no group.
std::optional<DayGroup> dayGroupOf(std::int64_t dueAt, std::int64_t nowSecs, const QTimeZone& zone);

class WorkBoardBody;
class IconButton;
class LabelButton;

class WorkBoard : public WorkTabBody {
    Q_OBJECT
public:
    WorkBoard(const WorkTabInputs& inputs, const WorkTabRoads& roads, QWidget* parent = nullptr);
    ~WorkBoard() override;

    void takeInputs(const WorkTabInputs& inputs) override;

    // The wall clock in seconds the board reads (tests set their own; none
    // restores the real one).
    static void setNowSource(std::function<std::int64_t()> now);
    static std::int64_t nowSecs();

    // --- what is shown (tests and scenes) ---
    bool isLoading() const { return _loading; }
    bool isFailed() const { return _failed; }
    bool isLoadInFlight() const { return _pending.has_value(); }
    const QStringList& columns() const { return _columns; }
    int columnsRevision() const { return _columnsRevision; }
    const google::protobuf::RepeatedPtrField<WorkTask>& tasks() const { return _tasks; }
    const WorkTask* taskById(std::uint64_t id) const;
    // Changes with every new copy of the task (0: not held).
    std::uint64_t stampOf(std::uint64_t id) const;
    QStringList visibleColumns() const;
    // The cards a column shows, in display order. Cards whose column the
    // board does not list show in the first visible column until moved.
    std::vector<const WorkTask*> inColumn(const QString& column) const;
    bool archived(const WorkTask& task) const;
    int archivedCount() const;
    QStringList allTags() const;
    // My day's groups for the signed-in user, each sorted by due time.
    std::vector<std::pair<DayGroup, std::vector<const WorkTask*>>> dayGroups() const;
    BoardLayout layout() const { return _layout; }
    const std::set<QString>& hidden() const { return _hidden; }
    const WorkFilter& filter() const { return _filter; }
    bool filterOn() const { return _filterOn; }
    bool showsArchive() const { return _showArchive; }
    bool isMoving(std::uint64_t id) const { return _moving.contains(id); }
    std::optional<std::uint64_t> focus() const { return _focus; }
    bool isSavingColumns() const { return _savingColumns; }
    bool mayArrange() const;
    bool mayCreate() const;
    const std::vector<User>& members() const { return _in.members; }
    WorkBoardBody* body() const { return _body; }

    // --- what a user does ---
    QCoro::Task<void> load();
    QCoro::Task<void> move(WorkTask task, QString column);
    void setLayout(BoardLayout layout);
    void setShowArchive(bool shown);
    // The filter sheet's answer: applied, and on exactly when not empty.
    void applyFilter(const WorkFilter& filter);
    // The light: switches a filter on and off; with none it asks for one.
    void tapFilterLight();
    // The column setup's answer: a changed order goes to the server (the
    // board takes it from the push), the hidden set is applied and kept.
    QCoro::Task<void> saveSetup(QStringList order, std::set<QString> hidden);
    // A card's details, and its sheet when Edit is asked for there.
    QCoro::Task<void> openTask(WorkTask task, QString column);
    // The task sheet for a card, or for a new one in `column`; what it saves
    // comes back through the push.
    QCoro::Task<void> editTask(std::optional<WorkTask> task, QString column);

    // Where taps lead; the details, sheets and setup plug in here.
    std::function<void(const WorkTask& task, const QString& column)> onOpen;
    std::function<void(const QString& column)> onNewCard;
    std::function<void()> onConfigureFilter;
    std::function<void()> onConfigureBoards;

private:
    void apply(const WorkTaskUpdated& update);
    void applyColumns(const WorkBoardColumns& columns);
    void replaceTask(std::uint64_t id, std::optional<WorkTask> task);
    QCoro::Task<void> loadLayout();
    QString layoutKey() const;
    QString hiddenKey() const;
    void storeHidden();
    void redraw();
    void buildToolbar();
    void refreshToolbar();
    void openLayoutMenu();
    QCoro::Task<void> configureFilter();
    QCoro::Task<void> configureBoards();

    WorkTabInputs _in;
    WorkTabRoads _roads;
    google::protobuf::RepeatedPtrField<WorkTask> _tasks;
    // Which change of a task is in place: a failed move restores the task
    // only while its own change still stands.
    std::unordered_map<std::uint64_t, std::uint64_t> _stamps;
    std::uint64_t _stampCounter = 0;
    QStringList _columns;
    bool _loading = true;
    bool _failed = false;
    Subscription _taskUpdates;
    Subscription _columnUpdates;
    int _columnsRevision = 0;
    std::optional<std::map<std::uint64_t, std::optional<WorkTask>>> _pending;
    std::set<QString> _hidden;
    bool _savingColumns = false;
    std::set<std::uint64_t> _moving;
    std::optional<std::uint64_t> _focus;
    BoardLayout _layout = BoardLayout::grid;
    WorkFilter _filter;
    bool _filterOn = false;
    bool _showArchive = false;

    QWidget* _toolbar = nullptr;
    LabelButton* _filterButton = nullptr;
    QWidget* _filterLight = nullptr;
    QWidget* _filterText = nullptr;
    IconButton* _layoutButton = nullptr;
    IconButton* _boardsButton = nullptr;
    LabelButton* _archiveButton = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _failure = nullptr;
    WorkBoardBody* _body = nullptr;

    friend class WorkBoardBody;
};

// Registers the board as the workspace's tasks tab.
void installWorkBoard();

}  // namespace kestu
