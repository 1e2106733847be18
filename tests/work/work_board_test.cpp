// The task board against the fake server: pushes during a load survive it, a
// column push beats the load's columns, a refused move undoes only its own
// change, the archive and the stray cards, the layout kept per space, the
// column setup's save; offscreen, cards dragged after a 150 ms press onto a
// column and a list header, the strip's edge pull and the wheel; my day's
// groups counted in local dates across a clock change.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_board_body.h"
#include "app/screens/work/board/work_board_sheets.h"
#include "app/text/input_filter.h"
#include "app/screens/activity/user_picker.h"
#include "app/widgets/controls.h"
#include "app/widgets/visibility_order_row.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the board against a fake server whose answers the test writes, with the board's time held
// at kNow. What a load returns is built from `columns` and `stored`, and requests are kept in
// `loads` and `upserts`. With a hold flag set, a request is recorded but left open, so a test can
// place pushes before the reply it sends by hand. Derived fixtures add the filter sheet, the
// column setup and a fake clock for drags, while plain tests check the filter text, name limits,
// widths and day groups as functions. State is set before open(), because the board reads its
// layout and first cards there.
constexpr std::uint64_t kSpace = 20;
// Archive ages and the update time of a moved card are worked out from this fixed second, so they
// can be compared exactly.
constexpr std::int64_t kNow = 1'800'000'000;

// Builds a card of kSpace with the fields the board sorts and places by. Its update lies 60
// seconds back, so it is far too young for the archive unless a test makes it older.
WorkTask boardCard(std::uint64_t id, const std::string& column, std::int32_t position = 0, std::int32_t priority = 0)
{
    WorkTask task;
    task.set_id(id);
    task.set_chat_id(kSpace);
    task.set_title("Card " + std::to_string(id));
    task.set_column(column);
    task.set_position(position);
    task.set_priority(priority);
    task.set_updated_at(kNow - 60);
    return task;
}

// Holds one board in a 1200 by 800 window together with the server's side of it. Changing
// `columns` or `stored` affects the next answer, not cards the board already has.
class WorkBoardTest : public SessionFixture {
protected:
    void SetUp() override
    {
        // The base comes first: signing in and the handlers below need the session and the fake
        // server it prepares.
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // The source is static and outlasts the board, so TearDown puts it back to null before the
        // next test.
        WorkBoard::setNowSource([] { return kNow; });
        signIn({Account{anna, QStringLiteral("token-a")}});
        columns = {"todo", "doing", "done"};
        // The request is recorded before the flag is read, so a held load can still be answered
        // later by passing the kept envelope to server.reply(). The flag is read per request, so
        // switching it affects the loads that follow.
        server.on(Envelope::kWorkBoardRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            loads.push_back(request);
            if (holdLoads)
                return std::nullopt;
            return boardAnswer();
        });
        server.on(Envelope::kWorkTaskUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            upserts.push_back(request);
            if (holdUpserts)
                return std::nullopt;
            Envelope reply;
            // Naming the payload is enough to make this a success. It carries no card, so what the
            // board shows after a move is its own change and not an echo from the server.
            reply.mutable_work_task_updated();
            return reply;
        });
        window.resize(1200, 800);
        window.show();
        toasts = installAppMessenger(&window);
    }

    void TearDown() override
    {
        // The board is deleted before the session fixture is taken down, and a test that already
        // deleted it leaves null here, which is harmless.
        delete board.data();
        // Widgets closed with deleteLater() wait for an event loop to delete them. Sending those
        // events by hand ends them now, before the session goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WorkBoard::setNowSource(nullptr);
        SessionFixture::TearDown();
    }

    // Built from the lists as they stand when it is called. A load held earlier is thus answered
    // with the data of the moment of the reply.
    Envelope boardAnswer() const
    {
        Envelope reply;
        WorkBoardResponse* answer = reply.mutable_work_board_response();
        answer->set_chat_id(kSpace);
        for (const std::string& column : columns)
            answer->add_columns(column);
        for (const WorkTask& task : stored)
            *answer->add_tasks() = task;
        return reply;
    }

    // Returns after the first load is over, and a refused load counts as over too. With holdLoads
    // set it returns at once, leaving the board loading.
    void open(const QString& role = QStringLiteral("author"))
    {
        WorkTabInputs in;
        in.chatId = kSpace;
        in.role = role;
        in.shown = true;
        WorkTabRoads roads;
        // Keeps the tab steps the board asks for, so a test can count them and see their
        // direction.
        roads.step = [this](int delta) { steps.push_back(delta); };
        board = new WorkBoard(in, roads, &window);
        board->setGeometry(0, 0, 1200, 800);
        board->show();
        if (!holdLoads)
            ASSERT_TRUE(waitUntil([&] { return !board->isLoading(); }));
    }

    // Waits for a sheet's answer beside the test; `out` and `done` follow it.
    template <class T>
    static void follow(QCoro::Task<std::optional<T>> asking, std::optional<T>* out, bool* done)
    {
        // The lambda captures nothing: it is gone after this statement while its coroutine may
        // still be waiting, and captures would go with it. Parameters live in the coroutine's own
        // frame. `out` and `done` point at fixture members that last as long as the test, and
        // `done` is set last, so whoever sees it can read the answer.
        runLogged(
            [](QCoro::Task<std::optional<T>> asking, std::optional<T>* out, bool* done) -> QCoro::Task<void> {
                *out = co_await std::move(asking);
                *done = true;
            }(std::move(asking), out, done),
            QStringLiteral("sheet"));
    }

    void push(const WorkTask& task, bool deleted = false)
    {
        Envelope envelope;
        *envelope.mutable_work_task_updated()->mutable_task() = task;
        // A deletion is an ordinary task push with this flag set; the card's id tells which card
        // goes.
        envelope.mutable_work_task_updated()->set_deleted(deleted);
        server.push(envelope);
    }

    // Sends the complete list of columns, not a change to it. Another space's id may be given to
    // check that the board ignores it.
    void pushColumns(const std::vector<std::string>& names, std::uint64_t space = kSpace)
    {
        Envelope envelope;
        envelope.mutable_work_board_columns()->set_chat_id(space);
        for (const std::string& name : names)
            envelope.mutable_work_board_columns()->add_columns(name);
        server.push(envelope);
    }

    // Reads what a column shows, in display order, after the filter, the archive and the rule for
    // stray cards. taskById() finds a card without regard to them.
    std::vector<std::uint64_t> idsIn(const QString& column) const
    {
        std::vector<std::uint64_t> ids;
        for (const WorkTask* task : board->inColumn(column))
            ids.push_back(task->id());
        return ids;
    }

    // Sets the handler and then fetches the space, so that the session knows the archive age. Call
    // it before open(), since the board's first load needs it in place.
    void setArchiveDays(int days)
    {
        server.on(Envelope::kSpaceRequest, [days](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_space_response()->mutable_space()->set_id(kSpace);
            reply.mutable_space_response()->mutable_config()->set_archive_days(days);
            return reply;
        });
        // The fetch is awaited, so the setting is there when this returns.
        await(api::space(session().api(), kSpace));
    }

    QWidget window;
    ToastHost* toasts = nullptr;
    // Tests may delete the board and open another; the pointer then turns null and is set again by
    // open().
    QPointer<WorkBoard> board;
    std::vector<std::string> columns;
    std::vector<WorkTask> stored;
    std::vector<Envelope> loads;
    std::vector<Envelope> upserts;
    std::vector<int> steps;
    // While set, loads are recorded without a reply, and `holdUpserts` does the same for card
    // changes.
    bool holdLoads = false;
    bool holdUpserts = false;
};

TEST_F(WorkBoardTest, PushesDuringALoadSurviveItsOlderAnswer)
{
    stored = {boardCard(7, "todo"), boardCard(8, "todo"), boardCard(9, "todo")};
    holdLoads = true;
    open();
    // The pushes must fall inside the load, so they wait until its request has reached the server.
    ASSERT_TRUE(waitUntil([&] { return loads.size() == 1; }));
    EXPECT_TRUE(board->isLoading());
    push(boardCard(7, "doing"));
    push(boardCard(8, "todo"), true);
    push(boardCard(10, "done"));
    // Pushes are handled in order, so once the last one shows, those for 7 and 8 have been applied
    // as well.
    ASSERT_TRUE(waitUntil([&] { return board->taskById(10) != nullptr; }));
    server.reply(loads.front(), boardAnswer());
    ASSERT_TRUE(waitUntil([&] { return !board->isLoading(); }));
    EXPECT_FALSE(board->isLoadInFlight());
    EXPECT_EQ(idsIn("todo"), (std::vector<std::uint64_t>{9}));
    EXPECT_EQ(idsIn("doing"), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(idsIn("done"), (std::vector<std::uint64_t>{10}));
    EXPECT_EQ(board->taskById(8), nullptr);
    // A push of another space changes nothing.
    WorkTask other = boardCard(9, "done");
    other.set_chat_id(kSpace + 1);
    push(other);
    // Card 11 is a marker: when it appears, the push before it has been handled, and card 9 can be
    // checked without guessing how long to wait.
    push(boardCard(11, "todo"));
    ASSERT_TRUE(waitUntil([&] { return board->taskById(11) != nullptr; }));
    EXPECT_EQ(board->taskById(9)->column(), "todo");
}

TEST_F(WorkBoardTest, AColumnPushDuringALoadBeatsTheLoadsColumns)
{
    holdLoads = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return loads.size() == 1; }));
    // A second load while one runs asks nothing.
    runLogged(board->load(), QStringLiteral("second load"));
    // The other space's columns go first. The revision reaching 1 with "a" and "b" shows that this
    // push was not counted.
    pushColumns({"later"}, kSpace + 1);
    pushColumns({"a", "b"});
    ASSERT_TRUE(waitUntil([&] { return board->columnsRevision() == 1; }));
    server.reply(loads.front(), boardAnswer());
    ASSERT_TRUE(waitUntil([&] { return !board->isLoading(); }));
    // One request in spite of two calls: load() returns early while another load is running.
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(board->columns(), (QStringList{"a", "b"}));
    // The next load has no push to lose to.
    holdLoads = false;
    // No columns were pushed during this load, so its own list is taken and replaces "a" and "b".
    auto again = board->load();
    await(std::move(again));
    EXPECT_EQ(board->columns(), (QStringList{"todo", "doing", "done"}));
}

TEST_F(WorkBoardTest, AFailedFirstLoadShowsRetryAndAFailedReloadKeepsTheCards)
{
    server.refuse(Envelope::kWorkBoardRequest, QStringLiteral("boom"));
    // The refusal ends the load, so open() returns with the board in its failed state.
    open();
    EXPECT_TRUE(board->isFailed());
    EXPECT_FALSE(board->body()->isVisible());
    stored = {boardCard(1, "todo")};
    // Replaces the refusal with a working answer. This handler keeps no record, as the test does
    // not count loads.
    server.on(Envelope::kWorkBoardRequest, [this](const Envelope&) -> std::optional<Envelope> { return boardAnswer(); });
    auto retry = board->load();
    await(std::move(retry));
    EXPECT_FALSE(board->isFailed());
    ASSERT_NE(board->taskById(1), nullptr);
    server.refuse(Envelope::kWorkBoardRequest, QStringLiteral("boom"));
    auto reload = board->load();
    await(std::move(reload));
    // A reload that fails with cards on screen is not shown as a failure; the Retry view is for a
    // board that has nothing to show.
    EXPECT_FALSE(board->isFailed());
    EXPECT_NE(board->taskById(1), nullptr);
}

// Two moves are held open, one card is changed by a push in between, and then both moves are
// refused. Card 1 must go back to where it was, while card 2 must keep what the push brought.
TEST_F(WorkBoardTest, ARefusedMoveUndoesOnlyItsOwnChangeThenSaysSoAndReloads)
{
    // The positions in doing are 0, 3 and 1. A card moved there goes after the highest, to 3 + 1 =
    // 4. Taking the count of cards, 3, would tie it with card 4.
    stored = {boardCard(1, "todo", 0), boardCard(2, "todo", 1), boardCard(3, "doing", 0), boardCard(4, "doing", 3),
              boardCard(5, "doing", 1)};
    open();
    holdUpserts = true;
    // A copy, since the move changes the board's own card at once.
    const WorkTask first = *board->taskById(1);
    // Started beside the test and not awaited: the answer is held, so awaiting would block the
    // steps that follow.
    runLogged(board->move(first, QStringLiteral("doing")), QStringLiteral("move 1"));
    // Shown at once, at the end of its new column, and focused.
    EXPECT_EQ(board->taskById(1)->column(), "doing");
    EXPECT_EQ(board->taskById(1)->position(), 4);
    EXPECT_EQ(board->taskById(1)->updated_at(), kNow);
    EXPECT_EQ(board->focus(), 1u);
    EXPECT_TRUE(board->isMoving(1));
    // A second drop of the same card, and a drop on its own column, send nothing.
    runLogged(board->move(*board->taskById(1), QStringLiteral("done")), QStringLiteral("move again"));
    runLogged(board->move(*board->taskById(2), QStringLiteral("todo")), QStringLiteral("same column"));
    const WorkTask second = *board->taskById(2);
    runLogged(board->move(second, QStringLiteral("done")), QStringLiteral("move 2"));
    // Four moves were started and two requests went out: the second drop of card 1 and the drop of
    // card 2 on its own column are left out.
    ASSERT_TRUE(waitUntil([&] { return upserts.size() == 2; }));
    const WorkTaskUpsertRequest& sent = upserts.front().work_task_upsert_request();
    EXPECT_EQ(sent.column(), "doing");
    EXPECT_EQ(sent.position(), 4);
    // The request names the two fields it changes, so a title edited by someone else meanwhile is
    // not overwritten by the move.
    EXPECT_EQ(std::vector<std::string>(sent.fields().begin(), sent.fields().end()),
              (std::vector<std::string>{"column", "position"}));
    // The done column has no cards, so the first one there gets position 0.
    EXPECT_EQ(upserts.back().work_task_upsert_request().position(), 0);

    // Card 2's copy is replaced by a push before its refusal comes.
    WorkTask renamed = boardCard(2, "done");
    renamed.set_title("Renamed elsewhere");
    push(renamed);
    ASSERT_TRUE(waitUntil([&] { return board->taskById(2)->title() == "Renamed elsewhere"; }));
    const std::size_t loadsBefore = loads.size();
    // The reload after a refusal is recorded but not answered. The checks below therefore see the
    // undo itself, not cards fetched anew.
    holdLoads = true;
    Envelope refusal;
    refusal.mutable_error()->set_reason("not allowed");
    server.reply(upserts[0], refusal);
    server.reply(upserts[1], refusal);
    // The card stops being marked as moving when its answer is handled, so both refusals have
    // taken effect after this.
    ASSERT_TRUE(waitUntil([&] { return !board->isMoving(1) && !board->isMoving(2); }));
    EXPECT_EQ(board->taskById(1)->column(), "todo");
    EXPECT_EQ(board->taskById(1)->position(), 0);
    // The copy that the move had changed is no longer on the board, so there is nothing of the
    // move left to undo.
    EXPECT_EQ(board->taskById(2)->title(), "Renamed elsewhere");
    // The move had put the focus on the card; its refusal takes the focus away again.
    EXPECT_FALSE(board->focus().has_value());
    EXPECT_EQ(toasts->currentText(), appStrings().workSaveFailed());
    EXPECT_TRUE(waitUntil([&] { return loads.size() > loadsBefore; }));
}

TEST_F(WorkBoardTest, OrderArchiveStraysAndTagsFollowTheRules)
{
    // Cards not updated for more than 7 days are archived: card 20 at 8 days is, card 21 at 6 days
    // is not.
    setArchiveDays(7);
    WorkTask old = boardCard(20, "done");
    old.set_updated_at(kNow - 8 * 86400);
    WorkTask recent = boardCard(21, "done");
    recent.set_updated_at(kNow - 6 * 86400);
    // No column is called "gone", so the card has no place of its own, and the board has to choose
    // one for it.
    WorkTask stray = boardCard(22, "gone");
    stray.add_tags("zeta");
    stray.add_tags("alpha");
    WorkTask loud = boardCard(23, "todo", 5, 2);
    loud.add_tags("Bug");
    WorkTask odd = boardCard(24, "todo", -3, 7);  // an importance the board does not know
    stored = {boardCard(3, "todo", 1), boardCard(2, "todo", 1), old, recent, stray, loud, odd};
    open();
    // Higher importance first, then position, then id; the stray card shows
    // in the first visible column.
    EXPECT_EQ(idsIn("todo"), (std::vector<std::uint64_t>{24, 23, 22, 2, 3}));
    EXPECT_EQ(idsIn("done"), (std::vector<std::uint64_t>{21}));
    EXPECT_EQ(board->archivedCount(), 1);
    board->setShowArchive(true);
    // With the archive shown both cards are at position 0, so 20 comes before 21 by id.
    EXPECT_EQ(idsIn("done"), (std::vector<std::uint64_t>{20, 21}));
    // Each tag is listed once, in an order where capitals come before small letters, so "Bug"
    // stands before "alpha".
    EXPECT_EQ(board->allTags(), (QStringList{"Bug", "alpha", "zeta"}));

    // Hiding the first column hands the stray card to the next one shown.
    auto setup = board->saveSetup(board->columns(), {QStringLiteral("todo")});
    await(std::move(setup));
    EXPECT_EQ(idsIn("doing"), (std::vector<std::uint64_t>{22}));
    // Moving it sends it for real, to the end of its new column.
    const WorkTask card = *board->taskById(22);
    auto moving = board->move(card, QStringLiteral("doing"));
    await(std::move(moving));
    ASSERT_EQ(upserts.size(), 1u);
    EXPECT_EQ(upserts[0].work_task_upsert_request().column(), "doing");
}

// Follows one filter through being set, switched off and on again, and replaced. Card 1 is
// assigned to anna and another user, card 2 has a tag and importance 2, and card 3 has none of
// these.
TEST_F(WorkBoardTest, TheFilterNarrowsTheCardsAndTheLightSwitchesItWithoutLosingIt)
{
    WorkTask mine = boardCard(1, "todo");
    mine.add_assignee_ids(anna.id());
    mine.add_assignee_ids(99);
    WorkTask bug = boardCard(2, "todo", 0, 2);
    bug.add_tags("bug");
    stored = {mine, bug, boardCard(3, "todo")};
    open();
    bool asked = false;
    board->onConfigureFilter = [&] { asked = true; };
    // Without a filter there is nothing to switch, so the light asks for one to be set up.
    board->tapFilterLight();
    EXPECT_TRUE(asked);
    board->applyFilter(WorkFilter({anna.id()}, {}, 0));
    EXPECT_TRUE(board->filterOn());
    EXPECT_EQ(idsIn("todo"), (std::vector<std::uint64_t>{1}));
    // With a filter set, the light switches it off but keeps it; the next tap brings the same
    // filter back.
    board->tapFilterLight();
    EXPECT_FALSE(board->filterOn());
    EXPECT_EQ(idsIn("todo").size(), 3u);
    board->tapFilterLight();
    EXPECT_EQ(idsIn("todo"), (std::vector<std::uint64_t>{1}));
    // Tags are compared with case, so "Bug" does not match the card's "bug" and the column is
    // empty.
    board->applyFilter(WorkFilter({}, {QStringLiteral("Bug")}, 0));
    EXPECT_TRUE(idsIn("todo").empty());
    board->applyFilter(WorkFilter({}, {}, 2));
    EXPECT_EQ(idsIn("todo"), (std::vector<std::uint64_t>{2}));
    // An empty filter counts as off and needs no separate switch.
    board->applyFilter(WorkFilter());
    EXPECT_FALSE(board->filterOn());
}

// Opens the filter sheet by itself or through the board and presses its buttons by object name. It
// builds on the board fixture for the window, the signed-in user and the toasts.
class WorkFilterSheetTest : public WorkBoardTest {
protected:
    // Opens the filter sheet over the window; `answer` and `done` follow it.
    QWidget* openSheet(WorkFilter filter, std::vector<User> members, QStringList tags)
    {
        // Cleared before each opening, so a second sheet in the same test cannot be taken as
        // finished on the strength of the first one's answer.
        done = false;
        answer.reset();
        follow(showWorkFilterSheet(&window, std::move(filter), std::move(members), std::move(tags)), &answer, &done);
        return shownSheet();
    }

    // A closed sheet can remain a child of the window until it is deleted, so hidden ones are
    // skipped. Null means that no sheet is showing.
    QWidget* shownSheet() const
    {
        QWidget* sheet = nullptr;
        for (QWidget* found : window.findChildren<QWidget*>(QStringLiteral("workFilterSheet")))
            if (found->isVisible())
                sheet = found;
        return sheet;
    }

    // Gives null when there is no such button, which tests use to check that a row was left out.
    static LabelButton* button(QWidget* sheet, const char* name)
    {
        return sheet->findChild<LabelButton*>(QString::fromLatin1(name));
    }

    void tap(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    std::optional<WorkFilter> answer;
    bool done = false;
};

TEST_F(WorkFilterSheetTest, WithoutMembersOrTagsTheirRowsAreLeftOut)
{
    QWidget* sheet = openSheet(WorkFilter(), {}, {});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(button(sheet, "people"), nullptr);
    EXPECT_TRUE(sheet->findChildren<LabelButton*>(QStringLiteral("tag")).isEmpty());
    // The tags heading has to go too, not just the buttons under it.
    for (const QLabel* label : sheet->findChildren<QLabel*>())
        EXPECT_NE(label->text(), appStrings().workFilterTags());
    tap(button(sheet, "cancel"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Cancel answers with no value, which is different from an empty filter: the first changes
    // nothing, the second turns filtering off.
    EXPECT_FALSE(answer.has_value());

    sheet = openSheet(WorkFilter(), {boris}, {QStringLiteral("bug"), QStringLiteral("ui")});
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(button(sheet, "people"), nullptr);
    EXPECT_EQ(sheet->findChildren<LabelButton*>(QStringLiteral("tag")).size(), 2);
    tap(button(sheet, "cancel"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

// The filter names boris before anna, and the button keeps that order. The picker offers anna, who
// is signed in, first. Confirming without a change of people therefore turns the order round, in
// the label and in the answer.
TEST_F(WorkFilterSheetTest, TheSignedInUserIsOfferedFirstAndNamedYou)
{
    QWidget* sheet = openSheet(WorkFilter({boris.id(), anna.id()}, {}, 0), {boris, anna}, {});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(button(sheet, "people")->label(),
              appStrings().workFilterPeople() + QStringLiteral(": @boris, ") + appStrings().commonYou());
    tap(button(sheet, "people"));
    PeopleSheet* people = nullptr;
    // The pointer is assigned inside the condition, so it is set as soon as the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (people = window.findChild<PeopleSheet*>()) != nullptr; }));
    // Both are chosen in the offered order: the signed-in user first.
    ASSERT_EQ(people->picked().size(), 2u);
    EXPECT_EQ(people->picked()[0].id(), anna.id());
    EXPECT_EQ(people->picked()[1].id(), boris.id());
    people->pressDone();
    // A new pick takes the ids in the picked order.
    ASSERT_TRUE(waitUntil([&] {
        return button(sheet, "people")->label() ==
               appStrings().workFilterPeople() + QStringLiteral(": ") + appStrings().commonYou() + QStringLiteral(", @boris");
    }));
    tap(button(sheet, "apply"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(answer.has_value());
    // The ids come back in the picker's order, although the same two people were chosen before.
    EXPECT_EQ(answer->people(), (std::vector<std::uint64_t>{anna.id(), boris.id()}));
}

// First the sheet alone: Clear becomes available with the first choice made. Then the sheet opened
// from the board: Clear empties the sheet's copy, and the board changes when Apply is pressed.
TEST_F(WorkFilterSheetTest, ClearIsOffOnAnEmptyCopyAndApplyAfterItTurnsTheBoardsFilterOff)
{
    QWidget* sheet = openSheet(WorkFilter(), {}, {QStringLiteral("bug")});
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(button(sheet, "clear")->isEnabled());
    tap(sheet->findChild<LabelButton*>(QStringLiteral("tag")));
    EXPECT_TRUE(button(sheet, "clear")->isEnabled());
    tap(button(sheet, "cancel"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The tag chosen above is dropped with the sheet; Cancel gives no filter at all.
    EXPECT_FALSE(answer.has_value());

    WorkTask bug = boardCard(1, "todo");
    bug.add_tags("bug");
    stored = {bug, boardCard(2, "todo")};
    open();
    board->applyFilter(WorkFilter({}, {QStringLiteral("bug")}, 1));
    ASSERT_TRUE(board->filterOn());
    // The test sets no handler of its own here, so this runs the board's, which opens the sheet
    // with the current filter.
    board->onConfigureFilter();
    ASSERT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
    sheet = shownSheet();
    ASSERT_TRUE(button(sheet, "clear")->isEnabled());
    tap(button(sheet, "clear"));
    EXPECT_FALSE(button(sheet, "clear")->isEnabled());
    EXPECT_TRUE(sheet->isVisible());  // Clear leaves the sheet open
    tap(button(sheet, "apply"));
    // The answer returns to the board after the click, so the change is waited for.
    ASSERT_TRUE(waitUntil([&] { return !board->filterOn(); }));
    EXPECT_TRUE(board->filter().isEmpty());
}

// The parts are joined by a dot in a fixed order, and a part with nothing chosen is left out, so
// an empty filter gives an empty text.
TEST(WorkFilterTest, DescribesPeopleTagsAndImportanceInThatOrder)
{
    User ana;
    ana.set_id(1);
    ana.set_name("Ana");
    EXPECT_EQ(WorkFilter().describe({ana}), QString());
    // Importance is written as that many flags, here two.
    EXPECT_EQ(WorkFilter({}, {}, 2).describe({ana}), QStringLiteral("⚑⚑"));
    // User 5 is not among the users passed in, so the number is shown in place of a name.
    EXPECT_EQ(WorkFilter({1, 5}, {QStringLiteral("bug"), QStringLiteral("ui")}, 1).describe({ana}),
              QStringLiteral("Ana, #5 · #bug #ui · ⚑"));
    WorkTask none;
    // A card assigned to nobody does not pass a filter that names people.
    EXPECT_FALSE(WorkFilter({1}, {}, 0).admits(none));
}

// The layout is stored under a key with the space's id. A stored name the board does not know must
// not stop it from opening; it falls back to the grid.
TEST_F(WorkBoardTest, TheLayoutIsKeptPerSpaceAndAStrangeNameGivesTheGrid)
{
    prefs().setString(QStringLiteral("kestu.work.layout.%1").arg(kSpace), QStringLiteral("kanban"));
    open();
    EXPECT_EQ(board->layout(), BoardLayout::grid);
    board->setLayout(BoardLayout::list);
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.work.layout.%1").arg(kSpace)), QStringLiteral("list"));
    // A new board has to read the choice back from the preferences, which shows that it was stored
    // and not just held in memory.
    delete board.data();
    open();
    EXPECT_EQ(board->layout(), BoardLayout::list);
}

// The order of columns belongs to the space and goes to the server, while the hidden set is one
// user's and stays in the preferences. The test saves an unchanged order, then a new one, then one
// that is refused.
TEST_F(WorkBoardTest, ASetupSendsOnlyAChangedOrderAndARefusedOneKeepsTheHiddenSetOut)
{
    open();
    std::vector<Envelope> saves;
    bool refuse = false;
    // The handler refers to the local `saves` and `refuse`, so switching `refuse` later changes
    // the answers to the saves that follow.
    server.on(Envelope::kWorkBoardColumnsRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        saves.push_back(request);
        Envelope reply;
        if (refuse)
            reply.mutable_error()->set_reason("not allowed");
        else
            *reply.mutable_work_board_columns() = request.work_board_columns_request();
        return reply;
    });
    auto unchanged = board->saveSetup(board->columns(), {QStringLiteral("doing")});
    await(std::move(unchanged));
    // The order passed in is the board's own, so nothing is sent, but the hidden column is still
    // stored and applied.
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(board->visibleColumns(), (QStringList{"todo", "done"}));
    // The key holds the user's id and the space's, so two users of one device hide columns
    // independently.
    const QString key = QStringLiteral("kestu.work.hidden.%1.%2").arg(anna.id()).arg(kSpace);
    EXPECT_EQ(prefs().getStringList(key), (QStringList{"doing"}));

    // The board keeps its order until the server's push comes.
    auto reordered = board->saveSetup({"done", "todo", "doing"}, {});
    await(std::move(reordered));
    ASSERT_EQ(saves.size(), 1u);
    // The reply has the same payload as a columns push and carries the new order, which the board
    // then takes on.
    ASSERT_TRUE(waitUntil([&] { return board->columns() == QStringList({"done", "todo", "doing"}); }));
    EXPECT_FALSE(board->isSavingColumns());

    refuse = true;
    const std::size_t loadsBefore = loads.size();
    // Both the order and the hidden set are new here. The hidden set must not be kept when the
    // server refuses the order, or a half-applied setup would remain.
    auto refused = board->saveSetup({"todo", "doing", "done", "extra"}, {QStringLiteral("todo")});
    await(std::move(refused));
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_TRUE(board->hidden().empty());
    EXPECT_EQ(toasts->currentText(), appStrings().workSaveFailed());
    EXPECT_TRUE(waitUntil([&] { return loads.size() > loadsBefore; }));
    EXPECT_FALSE(board->isSavingColumns());
}

// Checks the two rules for a new column name: which names are turned down, and how the length
// limit treats characters that take two UTF-16 units.
TEST(WorkBoardSetupTest, NewNamesAreCheckedAndTheLimitNeverHalvesACharacter)
{
    const QStringList order = {QStringLiteral("todo"), QStringLiteral("done")};
    // "Done" is turned down because names are compared without case, and "a,b" because of its
    // comma. "DONE " passes: the space at its end makes it a different name, as the text is
    // compared as given.
    const std::pair<const char*, bool> names[] = {
        {"Done", true}, {"a,b", true}, {"Later", false}, {"DONE ", false}};
    for (const auto& [name, taken] : names)
        EXPECT_EQ(boardNameTaken(QString::fromUtf8(name), order), taken) << name;
    // The filter takes the old text and the proposed one and returns the text to keep.
    const InputFilter limit = limitLength(kBoardNameAtMost);
    // 47 and 48 units stand on either side of the limit: 48 fits exactly, and 47 leaves room for
    // one unit more.
    const QString almost(47, u'x');
    const QString fits(48, u'y');
    // An emoji is two UTF-16 units: at 47 it does not fit, and is not cut in two.
    EXPECT_EQ(limit(almost, almost + QStringLiteral("😀")), almost);
    // 47 + 2 + 2 units. A plain cut at 48 would keep half of the first emoji, so the cut falls
    // back to 47.
    EXPECT_EQ(limit(QString(), QString(47, u'x') + QStringLiteral("😀😀")), almost);
    EXPECT_EQ(limit(QString(), fits), fits);
    // At 48 units the field is full, and a typed letter changes nothing.
    EXPECT_EQ(limit(fits, fits + u'z'), fits);
}

// Opens the column setup as a dialog of its own, without a board behind it, and collects its
// answer in the way the filter sheet's fixture does.
class WorkBoardSetupDialogTest : public WorkBoardTest {
protected:
    // Opens the setup over the window; `answer` and `done` follow it.
    QWidget* openSetup(QStringList columns, std::set<QString> hidden, bool mayArrange)
    {
        // Cleared for each opening, since the test below opens the setup three times.
        done = false;
        answer.reset();
        follow(showBoardSetup(&window, std::move(columns), std::move(hidden), mayArrange), &answer, &done);
        QWidget* setup = nullptr;
        // Skips setups that were closed but are still children of the window.
        for (QWidget* found : window.findChildren<QWidget*>(QStringLiteral("workBoardSetup")))
            if (found->isVisible())
                setup = found;
        return setup;
    }

    void tap(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    std::optional<BoardSetupAnswer> answer;
    bool done = false;
};

// Takes the setup through 39 columns, 40 columns and a user who may not arrange them. At 39 one
// more board may be added; at 40 the button for it is gone.
TEST_F(WorkBoardSetupDialogTest, NewBoardsAreOfferedUpTo40AndOnlyToThoseWhoArrange)
{
    QStringList many;
    for (int i = 0; i < 39; ++i)
        many << QStringLiteral("c%1").arg(i);
    QWidget* setup = openSetup(many, {QStringLiteral("c1")}, true);
    ASSERT_NE(setup, nullptr);
    // isVisibleTo() asks whether the button would show inside the setup, whatever the state of the
    // windows above it.
    EXPECT_TRUE(setup->findChild<LabelButton*>(QStringLiteral("newBoard"))->isVisibleTo(setup));
    EXPECT_TRUE(setup->findChild<VisibilityOrderRow*>(QStringLiteral("column-c0"))->hasHandle());
    EXPECT_TRUE(setup->findChild<VisibilityOrderRow*>(QStringLiteral("column-c1"))->isHidden());
    tap(setup->findChild<LabelButton*>(QStringLiteral("save")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(answer.has_value());
    // Saving without a change returns the order and the hidden set just as they were passed in.
    EXPECT_EQ(answer->order, many);
    EXPECT_EQ(answer->hidden, (std::set<QString>{QStringLiteral("c1")}));

    setup = openSetup(many + QStringList{QStringLiteral("c39")}, {}, true);
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->findChild<LabelButton*>(QStringLiteral("newBoard"))->isVisibleTo(setup));
    tap(setup->findChild<LabelButton*>(QStringLiteral("cancel")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(answer.has_value());

    // Without the right to arrange: no handles, no new board, hiding still works.
    setup = openSetup({QStringLiteral("todo"), QStringLiteral("done")}, {}, false);
    ASSERT_NE(setup, nullptr);
    auto* row = setup->findChild<VisibilityOrderRow*>(QStringLiteral("column-todo"));
    EXPECT_FALSE(row->hasHandle());
    EXPECT_FALSE(setup->findChild<LabelButton*>(QStringLiteral("newBoard"))->isVisibleTo(setup));
    // The click goes to the eye inside the row, the part that switches whether the column is
    // shown.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->eyeRect().center());
    // The row is looked up by name at each poll, so the check also holds when the setup has
    // replaced its rows after the click.
    ASSERT_TRUE(waitUntil([&] {
        auto* again = setup->findChild<VisibilityOrderRow*>(QStringLiteral("column-todo"));
        return again && again->isHidden();
    }));
    tap(setup->findChild<LabelButton*>(QStringLiteral("save")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->hidden, (std::set<QString>{QStringLiteral("todo")}));
}

// Checks the sizes at the points where the rule changes, so moving a limit by one pixel is
// noticed.
TEST(WorkBoardGeometryTest, ColumnWidthsAndGridRowsFollowTheWidth)
{
    // Three columns would leave space over, but a column does not grow past 360 here. Six would be
    // squeezed, and they stay at 220 while the strip scrolls.
    EXPECT_DOUBLE_EQ(boardColumnWidth(1200, 3), 360);
    EXPECT_DOUBLE_EQ(boardColumnWidth(1200, 6), 220);
    // An even share: (1200 - 24 - 40) / 4 = 284. It lies between 220 and 360 and is used as it is.
    EXPECT_DOUBLE_EQ(boardColumnWidth(1200, 4), (1200.0 - 24 - 40) / 4);
    EXPECT_DOUBLE_EQ(boardColumnWidth(500, 9), 340);
    EXPECT_DOUBLE_EQ(boardColumnWidth(250, 1), 240);
    // Pairs on both sides of each limit: two panels to a row from 420, three from 700 and four
    // from 1000.
    const std::pair<double, int> grid[] = {{419, 1}, {420, 2}, {699, 2}, {700, 3}, {999, 3}, {1000, 4}};
    for (const auto& [width, perRow] : grid)
        EXPECT_EQ(boardGridPerRow(width), perRow) << width;
}

TEST(WorkBoardDayTest, MyDayCountsLocalDatesAcrossAClockChange)
{
    const QTimeZone berlin("Europe/Berlin");
    // Fails early where the system has no data for this zone; the groups below would mean nothing
    // then.
    ASSERT_TRUE(berlin.isValid());
    // Turns a local wall-clock time in Berlin into epoch seconds, so the table can be read in
    // local dates.
    const auto at = [&](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), berlin).toSecsSinceEpoch();
    };
    // The 29th of March 2026 has 23 hours in Berlin.
    const std::int64_t now = at(3, 29, 12, 0);
    struct Case {
        const char* what;
        std::int64_t due;
        std::optional<DayGroup> group;
    };
    // The days run from the 29th of March: the 4th of April is six days on and still soon, the 5th
    // is seven and belongs to no group. A due time of 0 means none is set, not a date in 1970. The
    // two extreme values show that the date sums do not overflow into a wrong group.
    const Case cases[] = {
        {"no due time", 0, DayGroup::noDate},
        {"yesterday evening", at(3, 28, 22, 0), DayGroup::overdue},
        {"today 23:59", at(3, 29, 23, 59), DayGroup::today},
        // Counted as 86,400 s from midnight, this would still be today.
        {"tomorrow 00:30", at(3, 30, 0, 30), DayGroup::soon},
        {"in six days 23:59", at(4, 4, 23, 59), DayGroup::soon},
        {"in seven days", at(4, 5, 0, 0), std::nullopt},
        {"far in the future", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {"far in the past", std::numeric_limits<std::int64_t>::min(), DayGroup::overdue},
    };
    for (const Case& item : cases)
        EXPECT_EQ(dayGroupOf(item.due, now, berlin), item.group) << item.what;
}

// Adds a fake clock to the board fixture, so the 150 ms hold before a drag is reached by advancing
// time and not by waiting.
class WorkBoardDragTest : public WorkBoardTest {
protected:
    void SetUp() override
    {
        // The window and sign-in are set up first, and the clock is in place before a test opens
        // its board, whose timers then run on it.
        WorkBoardTest::SetUp();
        clock = std::make_unique<FakeClock>();
    }
    void TearDown() override
    {
        // The board is deleted here, while the clock its timers may use still exists; the clock
        // goes afterwards.
        WorkBoardTest::TearDown();
        clock.reset();
    }

    // The layout is written to the preferences before the board is made, as it reads them when it
    // opens. The check afterwards makes sure the name was understood and did not fall back to the
    // grid.
    void openIn(BoardLayout layout)
    {
        prefs().setString(QStringLiteral("kestu.work.layout.%1").arg(kSpace), boardLayoutName(layout));
        open();
        ASSERT_EQ(board->layout(), layout);
    }

    QPoint centreOf(const QRectF& rect) const { return rect.center().toPoint(); }

    // Presses, holds for `holdMs` of fake time, moves and lets go at `to`. A hold of 150 or more
    // picks up the card first; a shorter one makes the same movement a scroll.
    void drag(QPoint from, QPoint to, std::int64_t holdMs)
    {
        WorkBoardBody* body = board->body();
        QTest::mousePress(body, Qt::LeftButton, {}, from);
        clock->advance(holdMs);
        // The way is covered in two steps, so the body sees a movement and not just a jump to the
        // target.
        QTest::mouseMove(body, (from + to) / 2);
        QTest::mouseMove(body, to);
        QTest::mouseRelease(body, Qt::LeftButton, {}, to);
    }

    std::unique_ptr<FakeClock> clock;
};

// Tries both sides of the hold time on the same card, 149 ms and 150 ms, then a drop that changes
// nothing.
TEST_F(WorkBoardDragTest, ACardHeld150MsAndDroppedOnAColumnMovesThere)
{
    stored = {boardCard(1, "todo"), boardCard(2, "doing")};
    openIn(BoardLayout::columns);
    WorkBoardBody* body = board->body();
    const QPoint card = centreOf(*body->cardRect(1));
    const QPoint doing = centreOf(*body->panelRect(QStringLiteral("doing")));

    // Let go before 150 ms: a tap, which opens the card and moves nothing.
    std::vector<std::uint64_t> opened;
    board->onOpen = [&](const WorkTask& task, const QString&) { opened.push_back(task.id()); };
    QTest::mousePress(body, Qt::LeftButton, {}, card);
    clock->advance(149);
    // One millisecond short, no card is picked up yet, and letting go counts as a tap.
    EXPECT_FALSE(body->draggedId().has_value());
    QTest::mouseRelease(body, Qt::LeftButton, {}, card);
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{1}));

    QTest::mousePress(body, Qt::LeftButton, {}, card);
    clock->advance(150);
    EXPECT_EQ(body->draggedId(), 1u);
    QTest::mouseMove(body, doing);
    // The column under the pointer is known during the drag, before the drop.
    EXPECT_EQ(body->hoveredTarget(), QStringLiteral("doing"));
    QTest::mouseRelease(body, Qt::LeftButton, {}, doing);
    ASSERT_TRUE(waitUntil([&] { return upserts.size() == 1; }));
    EXPECT_EQ(upserts[0].work_task_upsert_request().column(), "doing");
    EXPECT_EQ(board->taskById(1)->column(), "doing");

    // Dropped back on its own column: nothing is sent.
    drag(centreOf(*body->cardRect(2)), centreOf(*body->panelRect(QStringLiteral("doing"))), 200);
    // Gives a request that should not exist the time to arrive; checking at once would pass even
    // if one were on its way.
    FakeClock::settle();
    EXPECT_EQ(upserts.size(), 1u);
}

// In the list layout a column is a header with its cards below, and the header takes the drop.
// This makes an empty column reachable, which has no cards to aim at.
TEST_F(WorkBoardDragTest, ACardDroppedOnAListHeaderMovesToThatColumn)
{
    stored = {boardCard(1, "todo")};
    openIn(BoardLayout::list);
    WorkBoardBody* body = board->body();
    const auto& panels = body->panels();
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_TRUE(panels[2].header);
    EXPECT_EQ(panels[2].count, 0);  // an empty column still shows its header
    // Held for exactly 150 ms, the shortest hold that picks up a card.
    drag(centreOf(*body->cardRect(1)), centreOf(panels[2].rect), 150);
    ASSERT_TRUE(waitUntil([&] { return upserts.size() == 1; }));
    EXPECT_EQ(upserts[0].work_task_upsert_request().column(), "done");
}

TEST_F(WorkBoardDragTest, PullingTheStripPastItsStartBy49StepsOneTabAnd48DoesNot)
{
    // Seven columns at their narrowest are wider than the body, so there is a strip to drag; the
    // check below makes sure of it.
    columns = {"a", "b", "c", "d", "e", "f", "g"};
    openIn(BoardLayout::columns);
    WorkBoardBody* body = board->body();
    ASSERT_GT(body->stripExtent(), body->width());
    // Between two panels, in the gap, the strip itself is dragged.
    const double gapX = body->panels()[0].rect.right() + 5;
    const int y = 300;
    QTest::mousePress(body, Qt::LeftButton, {}, QPoint(int(gapX), y));
    // 48 pixels past the start is still taken as a pull that springs back.
    QTest::mouseMove(body, QPoint(int(gapX) + 48, y));
    EXPECT_TRUE(steps.empty());
    QTest::mouseMove(body, QPoint(int(gapX) + 49, y));
    // Pulling on to 200 within the same press must not step again, as the single -1 below shows.
    QTest::mouseMove(body, QPoint(int(gapX) + 200, y));
    QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(int(gapX) + 200, y));
    EXPECT_EQ(steps, (std::vector<int>{-1}));

    // A drag that begins in the middle of the strip and passes an edge does not.
    QWheelEvent wheel(QPointF(gapX, y), body->mapToGlobal(QPointF(gapX, y)), {}, QPoint(0, -240), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    // Scrolls the strip away from its start, so the next press begins in the middle.
    QCoreApplication::sendEvent(body, &wheel);
    ASSERT_GT(body->stripOffset(), 0);
    const double offset = body->stripOffset();
    QTest::mousePress(body, Qt::LeftButton, {}, QPoint(600, y));
    // Moves far enough to use up the whole offset and then 200 pixels more. That is well beyond
    // 49, but the press did not begin at the edge, so the count of steps stays at 1.
    QTest::mouseMove(body, QPoint(600 + int(offset) + 200, y));
    QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(600 + int(offset) + 200, y));
    EXPECT_EQ(steps.size(), 1u);
}

// A wheel turned over a column belongs to that column as long as it has cards out of view. Over a
// column whose cards fit, it moves the strip sideways.
TEST_F(WorkBoardDragTest, TheWheelScrollsAnOverflowingColumnAndOtherwiseTheStrip)
{
    columns = {"a", "b", "c", "d", "e", "f", "g"};
    // Thirty cards overflow column "a", with the id as position so card 1 is on top. Column "b"
    // gets a single card and cannot scroll.
    for (std::uint64_t id = 1; id <= 30; ++id)
        stored.push_back(boardCard(id, "a", int(id)));
    stored.push_back(boardCard(99, "b"));
    openIn(BoardLayout::columns);
    WorkBoardBody* body = board->body();
    // Sends one notch downwards straight to the body, with the global position worked out from the
    // local one.
    const auto wheelAt = [&](QPointF at) {
        QWheelEvent wheel(at, body->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(body, &wheel);
    };
    const QRectF full = *body->panelRect(QStringLiteral("a"));
    const double firstTop = body->cardRect(1)->top();
    wheelAt(full.center());
    // The first card has moved up, so the column took the wheel, and the strip must not have moved
    // with it.
    EXPECT_LT(body->cardRect(1)->top(), firstTop);
    EXPECT_EQ(body->stripOffset(), 0);

    wheelAt(body->panelRect(QStringLiteral("b"))->center());
    EXPECT_GT(body->stripOffset(), 0);
}

// After a move, the column scrolls so that the card is in sight. This happens once for each focus,
// so a later rebuild leaves a scroll made by hand alone.
TEST_F(WorkBoardDragTest, AMovedCardIsBroughtToFifteenPercentOfItsColumnOnce)
{
    for (std::uint64_t id = 1; id <= 30; ++id)
        stored.push_back(boardCard(id, "doing", int(id)));
    stored.push_back(boardCard(99, "todo"));
    openIn(BoardLayout::columns);
    WorkBoardBody* body = board->body();
    // Finds the panel anew on each call, so the checks after a rebuild read its current scroll.
    // The test names columns that exist; the first panel is merely a valid thing to return.
    const auto panelOf = [&](const char* column) -> const WorkBoardBody::Panel& {
        for (const WorkBoardBody::Panel& panel : body->panels())
            if (panel.column == QLatin1String(column))
                return panel;
        return body->panels().front();
    };
    // Taken while the column is unscrolled, so this is where its content begins. Offsets inside
    // the column are measured from it.
    const double top = body->cardRect(1)->top();
    auto moving = board->move(*board->taskById(99), QStringLiteral("doing"));
    await(std::move(moving));
    ASSERT_EQ(board->focus(), 99u);
    // Lays the panels out at once, and this is the step that scrolls to the focused card.
    body->rebuild();
    // The moved card, last of the column, stands 15 % into the column's view.
    const WorkBoardBody::Panel& doing = panelOf("doing");
    const double areaTop = top - doing.scroll;
    EXPECT_GT(doing.scroll, 0);
    const double most = doing.contentExtent - doing.viewExtent;
    // The card's offset within the content is its place on screen plus the scroll, less the start
    // of the content. Taking off 15 % of the view leaves the card that far below the top edge:
    // with a view of 600 the gap is 90. The last card would often need more scroll than there is,
    // so the value is capped at the greatest scroll.
    const double wanted = std::min(most, body->cardRect(99)->top() + doing.scroll - top - 0.15 * doing.viewExtent);
    EXPECT_NEAR(doing.scroll, std::max(0.0, wanted), 0.5);
    EXPECT_NEAR(body->cardRect(99)->top() - areaTop - doing.scroll, body->cardRect(99)->top() - top, 0.5);
    // Scrolled back by hand, it stays there: the focus was shown once.
    const QPointF at = doing.rect.center();
    // Forty turns upwards are more than the column needs to reach its top.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(at, body->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(body, &wheel);
    }
    EXPECT_EQ(panelOf("doing").scroll, 0);
    // Were the focus still waiting to be shown, this rebuild would scroll down to card 99 again.
    body->rebuild();
    EXPECT_EQ(panelOf("doing").scroll, 0);
    EXPECT_NEAR(body->cardRect(1)->top(), top, 0.5);
}

// Every layout that shows panels lets each panel's cards be reached to the
// last: by the wheel, by dragging the cards and by the panel's scroll bar.
TEST_F(WorkBoardDragTest, EveryLayoutsPanelsScrollTheirCardsByWheelDragAndBar)
{
    // Enough cards to overflow the first panel in each of the three layouts, numbered so that 1
    // comes first and 40 last.
    for (std::uint64_t id = 1; id <= 40; ++id)
        stored.push_back(boardCard(id, "todo", int(id)));
    for (const BoardLayout layout : {BoardLayout::grid, BoardLayout::columns, BoardLayout::rows}) {
        SCOPED_TRACE(boardLayoutName(layout).toStdString());
        // On the first round the pointer is null and nothing happens; later it removes the board
        // of the layout before.
        delete board.data();
        openIn(layout);
        WorkBoardBody* body = board->body();
        // Reads the panel afresh for each check, because its scroll, thumb and rectangles change
        // as the test goes on.
        const auto todo = [&]() -> const WorkBoardBody::Panel& { return body->panels().front(); };
        ASSERT_EQ(todo().column, QStringLiteral("todo"));
        // The rows layout scrolls sideways, the other two downwards. Steps, edges and lengths
        // below are chosen by this.
        const bool across = layout == BoardLayout::rows;
        // The greatest scroll: the part of the content that does not fit the view. It must be
        // above 0 or there is nothing to test.
        const double most = todo().contentExtent - todo().viewExtent;
        ASSERT_GT(most, 0);
        ASSERT_FALSE(todo().bar.isEmpty());
        std::vector<std::uint64_t> opened;
        board->onOpen = [&](const WorkTask& task, const QString&) { opened.push_back(task.id()); };

        // The wheel: turned far enough, the panel ends on its last card.
        const QPointF inside = todo().rect.center();
        // The limit of 400 turns lets a panel that does not scroll fail the check below and not
        // hang the test.
        for (int turn = 0; turn < 400 && todo().scroll < most; ++turn) {
            const QPoint step = across ? QPoint(-120, 0) : QPoint(0, -120);
            QWheelEvent wheel(inside, body->mapToGlobal(inside), {}, step, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(body, &wheel);
        }
        // The scroll stops exactly at its end, although a turn of the wheel need not divide the
        // distance evenly.
        EXPECT_DOUBLE_EQ(todo().scroll, most);
        // The wheel moved the panel's cards and left the scroll of the page around it alone.
        EXPECT_EQ(body->listOffset(), 0);
        const QRectF last = *body->cardRect(40);
        if (across)
            EXPECT_LE(last.right(), todo().bar.right() + 0.5);
        else
            EXPECT_LE(last.bottom(), todo().bar.bottom() + 0.5);
        // Back to the start, so the drag below is measured from 0.
        for (int turn = 0; turn < 400 && todo().scroll > 0; ++turn) {
            const QPoint step = across ? QPoint(120, 0) : QPoint(0, 120);
            QWheelEvent wheel(inside, body->mapToGlobal(inside), {}, step, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(body, &wheel);
        }
        ASSERT_EQ(todo().scroll, 0);

        // Dragging the cards before the hold scrolls them, opens nothing and drags no card.
        const QPoint from = centreOf(*body->cardRect(1));
        const QPoint to = from - (across ? QPoint(100, 0) : QPoint(0, 100));
        QTest::mousePress(body, Qt::LeftButton, {}, from);
        // Moving 50 pixels before the hold time is over makes this press a scroll. The 200 ms that
        // pass afterwards must then not pick up the card.
        QTest::mouseMove(body, from - (across ? QPoint(50, 0) : QPoint(0, 50)));
        QTest::mouseMove(body, to);
        clock->advance(200);
        EXPECT_FALSE(body->draggedId().has_value());
        QTest::mouseRelease(body, Qt::LeftButton, {}, to);
        // The cards follow the pointer one to one: 100 pixels of drag give a scroll of 100.
        EXPECT_NEAR(todo().scroll, 100, 0.5);
        EXPECT_TRUE(opened.empty());

        // The bar: its thumb follows the pointer in proportion, and to the
        // track's end reaches the last card.
        const QRectF thumb = todo().thumb;
        const double length = across ? thumb.width() : thumb.height();
        // How far the cards scroll for each pixel of the thumb: the greatest scroll over the track
        // left free by the thumb. With 4000 of content, a view of 500 and a thumb of 100, that is
        // 3500 / 400 = 8.75, and 20 pixels scroll by 175.
        const double ratio = most / (todo().viewExtent - length);
        const double before = todo().scroll;
        const QPoint grab = thumb.center().toPoint();
        const QPoint by = across ? QPoint(20, 0) : QPoint(0, 20);
        QTest::mousePress(body, Qt::LeftButton, {}, grab);
        QTest::mouseMove(body, grab + by);
        EXPECT_NEAR(todo().scroll, before + 20 * ratio, 0.5);
        // 4,000 pixels lie far beyond the track, and the scroll has to stop at the last card.
        QTest::mouseMove(body, grab + by * 200);
        QTest::mouseRelease(body, Qt::LeftButton, {}, grab + by * 200);
        EXPECT_DOUBLE_EQ(todo().scroll, most);
        // Neither the drag nor the press on the bar counts as a tap on the card underneath, and no
        // card was moved.
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(upserts.empty());
    }
}

}  // namespace
}  // namespace kestu::tests
