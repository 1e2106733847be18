// The planning sheets and the calendar of the demo world's "Atlas office":
// the filter sheet and the column setup over its board, a card's and an
// event's sheet and details, the month calendar and a day's sheet.
#include <QtCore/QTimeZone>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_board_sheets.h"
#include "app/screens/work/board/work_calendar.h"
#include "app/screens/work/board/work_item_details.h"
#include "app/screens/work/board/work_item_sheets.h"
#include "app/widgets/form_rows.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_space.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// Puts the planning sheets and the month calendar over the demo world's office. What the scenes
// need is fetched once into a static PlanScene, and later calls read that same snapshot. Build
// functions make the board, with a work board or a calendar on it where the scene needs one, and
// prepare functions then open a sheet or details over it. Sheets that are coroutines are started
// and not waited for to the end, so they stay open. Some states switch to the scenes' own server
// to show loading, failure or an unanswered save.
struct PlanScene {
    std::uint64_t office = 0;
    std::vector<User> members;
    WorkBoardResponse board;
    std::vector<WorkEvent> events;
};

// The office, its members and settings, its board and this month's events.
const PlanScene& planScene()
{
    // An office of 0 marks the scene as not fetched yet. Once it is filled, changes made on the
    // server no longer show up here.
    static PlanScene scene;
    if (scene.office != 0)
        return scene;
    DemoWorld& world = demoWorld(0);
    scene.office = world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'"));
    devserver::Store& store = world.server->store();
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? ORDER BY user_id"),
                                {qint64(scene.office)});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    // The query belongs to the store, so it is finished before userById uses the store again.
    rows.finish();
    for (std::uint64_t id : ids)
        if (auto user = devserver::userById(store, id))
            scene.members.push_back(*user);
    bool done = false;
    // The scene is static and outlives the coroutine; done is a local that the spin below watches.
    runLogged(
        [](PlanScene* into, bool* finished) -> QCoro::Task<void> {
            // The answer itself is dropped. The space is asked for because its settings come with
            // it, and the calendar scene reads them later through spaceConfigOf.
            auto space = api::space(session().api(), into->office);
            co_await std::move(space);
            auto board = api::workBoard(session().api(), into->office);
            into->board = co_await std::move(board);
            const QDate today = QDate::currentDate();
            // The window is taken in the system's time zone, so the month begins and ends at local
            // midnight.
            const TimeWindow window = calendarWindow(today.year(), today.month(), QTimeZone::systemTimeZone());
            auto events = api::workEvents(session().api(), into->office, window.from, window.to);
            into->events = co_await std::move(events);
            *finished = true;
        }(&scene, &done),
        QStringLiteral("scene: office plan"));
    sceneSpin([&] { return done; });
    return scene;
}

// The richest card of the board: sub-tasks and tags first; `files` picks
// among those with files only.
WorkTask planSceneCard(bool files = true)
{
    // With files true every card is a candidate; with false the cards that have attachments are
    // skipped.
    const PlanScene& scene = planScene();
    const WorkTask* best = nullptr;
    int bestScore = -1;
    for (const WorkTask& task : scene.board.tasks()) {
        if (!files && task.attachments_size() > 0)
            continue;
        // A card with three sub-tasks, one file, two tags, a due time and a body scores 6 + 3 + 2
        // + 1 + 2 = 14.
        const int score = task.checklist_size() * 2 + task.attachments_size() * 3 + task.tags_size() +
                          (task.due_at() ? 1 : 0) + (task.body().empty() ? 0 : 2);
        // Starting from -1 lets a bare card with score 0 win on an otherwise poor board, and the
        // strict comparison keeps the first of equal cards.
        if (score > bestScore) {
            best = &task;
            bestScore = score;
        }
    }
    // The pointer refers into the static scene, so a copy is returned; with no candidate it is an
    // empty task.
    return best ? *best : WorkTask();
}

// Takes the first event of the wanted kind that belongs to no presentation. If there is none, the
// first event of the month serves, even of the other kind, and an empty one if the month has no
// events.
WorkEvent planSceneEvent(bool allDay)
{
    const PlanScene& scene = planScene();
    for (const WorkEvent& event : scene.events)
        if (event.all_day() == allDay && event.presentation_id() == 0)
            return event;
    return scene.events.empty() ? WorkEvent() : scene.events.front();
}

// Fetches the office before the board exists, so the prepare step finds the data ready. The
// options go unused; the parameter is there for the scene's signature.
QWidget* planSceneBoard(const SceneOptions&)
{
    planScene();
    return new Board;
}

// The same inputs serve the board and the calendar, with the members copied out of the snapshot.
WorkTabInputs planSceneInputs()
{
    const PlanScene& scene = planScene();
    WorkTabInputs in;
    in.chatId = scene.office;
    in.role = QStringLiteral("author");
    in.members = scene.members;
    in.shown = true;
    return in;
}

// --- the board's two questions ---

QWidget* buildWorkFilterScene(const SceneOptions& options)
{
    auto* board = planSceneBoard(options);
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tab = new WorkBoard(planSceneInputs(), {}, board);
    column->addWidget(tab);
    // The prepare steps read the tab's tags and columns, which are there only after the load.
    sceneSpin([tab] { return !tab->isLoading(); });
    return board;
}

// Opens the filter sheet with a choice already made: the first member, the tag "office" and an
// importance of 1.
void prepareWorkFilterScene(QWidget* board, const SceneOptions&)
{
    auto* tab = board->findChild<WorkBoard*>();
    const PlanScene& scene = planScene();
    // An office without members gives the person id 0 in place of reading the front of an empty
    // list.
    WorkFilter filter({scene.members.empty() ? 0 : scene.members.front().id()}, {QStringLiteral("office")}, 1);
    // Everything is passed by value, since this function returns while the sheet is still open and
    // its locals are gone by then.
    runLogged([](QWidget* on, WorkFilter chosen, std::vector<User> members, QStringList tags) -> QCoro::Task<void> {
        auto asking = showWorkFilterSheet(on, std::move(chosen), std::move(members), std::move(tags));
        co_await std::move(asking);
    }(board, filter, scene.members, tab ? tab->allTags() : QStringList()),
              QStringLiteral("scene: filter"));
}

void prepareBoardSetupScene(QWidget* board, const SceneOptions&)
{
    auto* tab = board->findChild<WorkBoard*>();
    QStringList columns = tab ? tab->columns() : QStringList();
    std::set<QString> hidden;
    // Of three columns the second is hidden and two remain; with two or fewer none is hidden, so
    // the board never looks nearly bare.
    if (columns.size() > 2)
        hidden.insert(columns[1]);
    runLogged([](QWidget* on, QStringList order, std::set<QString> off) -> QCoro::Task<void> {
        auto asking = showBoardSetup(on, std::move(order), std::move(off), true);
        co_await std::move(asking);
    }(board, columns, hidden),
              QStringLiteral("scene: setup"));
}

// --- sheets and details ---

void prepareTaskSheetScene(QWidget* board, const SceneOptions& options)
{
    // The state is new unless given. A new card names its column, "Ideas", and passes no task; an
    // existing card brings its own data, so the column is left empty.
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("new"));
    const PlanScene& scene = planScene();
    if (state == QLatin1String("new")) {
        new WorkTaskSheet(board, scene.office, QStringLiteral("Ideas"), scene.members, std::nullopt);
        return;
    }
    // The sheet is made before the server is switched, so just the save runs into the silent one.
    auto* sheet = new WorkTaskSheet(board, scene.office, QString(), scene.members, planSceneCard());
    if (state == QLatin1String("saving")) {
        // Done pressed against a server that never answers.
        spaceRoomsSceneOwnServer(QStringLiteral("loading"));
        runLogged(sheet->save(), QStringLiteral("scene: save"));
        // Saving has to have begun before the picture, so the flag is awaited rather than the end
        // of the save, which does not come.
        sceneSpin([sheet] { return sheet->isSaving(); }, 2000);
        // The rows made again for the saving look are laid out from the
        // inside out, one turn a level.
        sceneSpin([] { return false; }, 300);
    }
}

void prepareEventSheetScene(QWidget* board, const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("new"));
    const PlanScene& scene = planScene();
    // Both states open an existing event and leave the date empty; a new event gets today's date
    // and no event.
    if (state == QLatin1String("edit") || state == QLatin1String("all-day")) {
        new WorkEventSheet(board, scene.office, {}, planSceneEvent(state == QLatin1String("all-day")), scene.members);
        return;
    }
    new WorkEventSheet(board, scene.office, QDate::currentDate(), std::nullopt, scene.members);
}

void prepareItemDetailsScene(QWidget* board, const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("task"));
    const PlanScene& scene = planScene();
    // The list of powers stays empty, so the role "author" is all that the details are told about
    // rights.
    const google::protobuf::RepeatedPtrField<std::string> powers;
    // Turns the dialogs' Task<bool> into the Task<void> used with runLogged. The task is taken by
    // value and so lives in the wrapper's frame, and with no captures the wrapper may outlast this
    // function.
    const auto shown = [](QCoro::Task<bool> showing) -> QCoro::Task<void> { co_await std::move(showing); };
    if (state == QLatin1String("event"))
        runLogged(shown(showWorkEventDetail(board, planSceneEvent(false), scene.members, powers,
                                            QStringLiteral("author"))),
                  QStringLiteral("scene: event details"));
    else
        runLogged(shown(showWorkTaskDetail(board, scene.members, powers, QStringLiteral("author"), planSceneCard(false))),
                  QStringLiteral("scene: task details"));
    // The dialog opens from a coroutine, so the scene waits until the details exist as a child of
    // the board.
    sceneSpin([board] { return board->findChild<WorkItemDetails*>() != nullptr; }, 3000);
}

// --- the calendar ---

QWidget* buildWorkCalendarScene(const SceneOptions& options)
{
    // The states month and monday differ in the week's first day only; loading and failed use the
    // scenes' own server and skip the plan.
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("month"));
    WorkTabInputs in;
    if (state == QLatin1String("loading") || state == QLatin1String("failed")) {
        spaceRoomsSceneOwnServer(state);
        in.chatId = 4100;
        in.role = QStringLiteral("author");
        in.shown = true;
    } else {
        in = planSceneInputs();
        if (state == QLatin1String("month")) {
            // The office starts its weeks on Monday; this one on Sunday.
            SpaceResponse space;
            // The space's present config is copied first and the week start changed on the copy,
            // so its other settings survive when the session keeps it.
            space.mutable_space()->set_id(in.chatId);
            *space.mutable_config() = session().api().spaceConfigOf(in.chatId);
            space.mutable_config()->set_week_start(0);
            session().api().keepConfig(space);
        }
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* calendar = new WorkCalendar(in, board);
    column->addWidget(calendar);
    // A failed load ends the wait as well; loading is skipped because its answer never comes.
    if (state != QLatin1String("loading"))
        sceneSpin([calendar] { return !calendar->isLoading() || calendar->isFailed(); });
    if (state == QLatin1String("month") || state == QLatin1String("monday")) {
        // The day of the month with the most on it.
        QDate busiest = calendar->selected();
        // With -1 the first day wins even when it is empty. Counts of 0, 2 and 2 on the first
        // three days pick the second, as a later tie does not replace it.
        qsizetype most = -1;
        for (QDate day = calendar->month(); day.month() == calendar->month().month(); day = day.addDays(1))
            if (calendar->labelsOf(day).size() > most) {
                most = calendar->labelsOf(day).size();
                busiest = day;
            }
        // The tapped day becomes the selected one, which the day sheet scene opens afterwards.
        calendar->tapDay(busiest);
    }
    return board;
}

// Opens the sheet for whichever day the build step left selected.
void prepareDaySheetScene(QWidget* board, const SceneOptions&)
{
    auto* calendar = board->findChild<WorkCalendar*>();
    if (calendar)
        runLogged(calendar->openDay(calendar->selected()), QStringLiteral("scene: day sheet"));
}

QWidget* buildDaySheetScene(const SceneOptions& options)
{
    // The options are const, so a copy carries the state. With monday the session's week start is
    // left alone and the busiest day is still chosen.
    SceneOptions month = options;
    month.state[QStringLiteral("state")] = QStringLiteral("monday");
    return buildWorkCalendarScene(month);
}

}  // namespace

KESTU_SCENE(QStringLiteral("work-filter"), {QStringLiteral("The board's filter sheet: a person, a tag, importance"),
                                            QSize(1280, 860), buildWorkFilterScene, prepareWorkFilterScene});

// Shares its build step with the filter scene; only the sheet opened over the board differs.
KESTU_SCENE(QStringLiteral("work-board-setup"),
            {QStringLiteral("The board's column setup: one column hidden, arranging allowed"), QSize(1280, 860),
             buildWorkFilterScene, prepareBoardSetupScene});

KESTU_SCENE(QStringLiteral("work-task-sheet"),
            {QStringLiteral("A card's sheet (--state new|edit|saving)"), QSize(1280, 900), planSceneBoard,
             prepareTaskSheetScene});

KESTU_SCENE(QStringLiteral("work-event-sheet"),
            {QStringLiteral("An event's sheet (--state new|all-day|edit)"), QSize(1280, 900), planSceneBoard,
             prepareEventSheetScene});

KESTU_SCENE(QStringLiteral("work-item-details"),
            {QStringLiteral("A card's or an event's details (--state task|event)"), QSize(1280, 900), planSceneBoard,
             prepareItemDetailsScene});

// There is no prepare step, since the build function already selects the day.
KESTU_SCENE(QStringLiteral("work-calendar"),
            {QStringLiteral("The month calendar (--state loading|month|failed|monday)"), QSize(1280, 900),
             buildWorkCalendarScene, {}});

KESTU_SCENE(QStringLiteral("work-day-sheet"), {QStringLiteral("A day's sheet over the calendar"), QSize(1280, 900),
                                               buildDaySheetScene, prepareDaySheetScene});

}  // namespace kestu::screenshot
