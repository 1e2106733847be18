// The task board against the local server with the demo office: a card moved
// on the board reaches a second member, and one the second member moves,
// creates or deletes shows on the board at once.
#include <gtest/gtest.h>

#include <optional>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <map>
#include <memory>

#include "app/net/api_accounts.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_board_body.h"
#include "app/screens/work/board/work_calendar.h"
#include "app/screens/work/board/work_item_details.h"
#include "app/screens/work/board/work_item_sheets.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/lossy_link.h"
#include "tests/support/lost_answer.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs alice's board against a local server with demo data while bob follows as a second signed-in
// client. Alice is the app's own session, which the board works through, and bob has an ApiService
// of his own, so a change on one side reaches the other through the server. Task pushes to bob are
// collected in `heard`, and tests look there or at the board with a timed wait, since a push comes
// apart from the reply to the request that caused it. Tests call open() first when they need a
// board. Teardown takes things down from the widgets inward: views, bob's listener, his client,
// then the session.
class WorkBoardLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the rest, which dereferences the server to seed it.
        server = startLocalServer();
        ASSERT_TRUE(server);
        // Seeding returns the demo accounts with their passwords; kept by user name, they serve
        // both logins below.
        for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
            passwords[account.username] = account.password;
        // toULongLong() gives 0 when the query finds no such chat, so the check below stops the
        // test before requests go out for chat 0.
        office = server->store().value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
        ASSERT_NE(office, 0u);
        await(session().login(QStringLiteral("alice"), passwords.at("alice")));
        ASSERT_NE(session().user(), nullptr);
        // Bob signs in after alice on a separate client and leaves session() as hers.
        bob = signedInClient(QStringLiteral("bob"), passwords.at("bob"));
        ASSERT_TRUE(bob);
        // Listening starts before a test acts, so no push caused by the test is missed. The
        // listener captures the fixture and writes to `heard`, which is why TearDown drops it
        // explicitly.
        bobHears = bob->workTaskUpdates.listen([this](const WorkTaskUpdated& push) { heard.push_back(push); });
        window.resize(1280, 800);
        window.show();
    }

    // `window` is a member and lives on past this method, so its views have to be deleted here,
    // while the session they use still exists.
    void TearDown() override
    {
        // Direct children are enough: a nested body is deleted by its parent, and listing it here
        // too would delete it twice.
        qDeleteAll(window.findChildren<WorkTabBody*>(Qt::FindDirectChildrenOnly));
        // If the line above already deleted the board, the QPointer has turned null and this does
        // nothing.
        delete board.data();
        // The subscription goes before the client it listens to.
        bobHears = {};
        bob.reset();
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Fetches the space, opens the board as its author and returns once the first load is over,
    // for which it allows 20 seconds.
    void open()
    {
        // The workspace screen has the space's settings (the archive age) first.
        await(api::space(session().api(), office));
        WorkTabInputs in;
        in.chatId = office;
        in.role = QStringLiteral("author");
        in.shown = true;
        board = new WorkBoard(in, {}, &window);
        board->setGeometry(0, 0, 1280, 800);
        board->show();
        ASSERT_TRUE(waitUntil([&] { return !board->isLoading(); }, 20000));
    }

    // Outlives the session and the server, whose timers it may hold.
    std::optional<FakeClock> clock;
    // Members are destroyed in reverse order of declaration, so standing after the clock makes the
    // server go first.
    std::unique_ptr<devserver::Server> server;
    std::map<QString, QString> passwords;
    std::uint64_t office = 0;
    std::unique_ptr<ApiService> bob;
    Subscription bobHears;
    // In order of arrival and not cleared between steps. A test that cares about new pushes notes
    // the size first and compares with it later.
    std::vector<WorkTaskUpdated> heard;
    QWidget window;
    // Turns null by itself when the board is deleted, whether by the window, by a test or by
    // TearDown.
    QPointer<WorkBoard> board;
};

// A new card or event is stored, then the answer to Done is lost: the reply
// dropped, the connection cut before it, or cut and then away past the wait
// for it (the user presses Done again later). One is stored, the sheet
// closes, and the board shows the card once.
TEST_F(WorkBoardLocalTest, ANewCardOrEventWhoseAnswerIsLostIsStoredOnce)
{
    open();
    WorkTabInputs in;
    in.chatId = office;
    in.role = QStringLiteral("author");
    in.shown = true;
    // The calendar sits in the same window as the board, so the event cases have a view to be
    // counted in, as the cards have the board.
    QPointer<WorkCalendar> calendar = new WorkCalendar(in, &window);
    calendar->setGeometry(0, 0, 1280, 800);
    calendar->show();
    ASSERT_TRUE(waitUntil([&] { return !calendar->isLoading(); }, 20000));
    // Both kinds of item go through the three ways of losing an answer. The cases share one
    // server, board and calendar, so each has its own title, and counting by title finds the item
    // of that case alone.
    const struct Case {
        const char* name;
        bool event;
        LostAnswer loss;
        QString title;
    } cases[] = {
        {"card, reply dropped", false, LostAnswer::replyDropped, QStringLiteral("Order the chairs")},
        {"card, cut before the reply", false, LostAnswer::cutBeforeReply, QStringLiteral("Print the badges")},
        {"card, cut, then offline", false, LostAnswer::cutThenOffline, QStringLiteral("Call the caterer")},
        {"event, reply dropped", true, LostAnswer::replyDropped, QStringLiteral("Venue walk-through")},
        {"event, cut before the reply", true, LostAnswer::cutBeforeReply, QStringLiteral("Sound check")},
        {"event, cut, then offline", true, LostAnswer::cutThenOffline, QStringLiteral("Team dinner")},
    };
    // Asked through bob's client, so the count is what the server stored and not what alice's
    // views hold.
    const auto eventsNamed = [&](const QString& title) {
        const std::vector<WorkEvent> events = await(api::workEvents(*bob, office, 0, 0));
        return std::ranges::count_if(events, [&](const WorkEvent& e) { return e.title() == title.toStdString(); });
    };
    const auto storedCardsNamed = [&](const QString& title) {
        const WorkBoardResponse stored = await(api::workBoard(*bob, office));
        return std::ranges::count_if(stored.tasks(),
                                     [&](const WorkTask& t) { return t.title() == title.toStdString(); });
    };
    // Counts in the board's own list, so a card kept once from the answer and again from a push
    // would give 2.
    const auto cardsNamed = [&](const QString& title) {
        return std::ranges::count_if(board->tasks(),
                                     [&](const WorkTask& t) { return t.title() == title.toStdString(); });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request the link watches for: the loss is applied to this kind, and the arrivals
        // counted below are of this kind.
        const Envelope::PayloadCase kind =
            c.event ? Envelope::kWorkEventUpsertRequest : Envelope::kWorkTaskUpsertRequest;
        // The sheet answers when it closes. Held as a future, that answer can stay open while the
        // test types, saves and loses the reply.
        auto answer = c.event ? futureOf(showWorkEventSheet(&window, office, QDate::currentDate(), std::nullopt, {}))
                              : futureOf(showWorkTaskSheet(&window, office, QStringLiteral("Ideas"), {}, std::nullopt));
        ASSERT_TRUE(waitUntil([&] {
            return c.event ? window.findChild<WorkEventSheet*>() != nullptr
                           : window.findChild<WorkTaskSheet*>() != nullptr;
        }));
        // One of the two pointers is set and the other stays null, so the uses below choose by
        // c.event before they dereference. As QPointers they also notice when the sheet is
        // deleted.
        QPointer<WorkTaskSheet> task = c.event ? nullptr : window.findChild<WorkTaskSheet*>();
        QPointer<WorkEventSheet> event = c.event ? window.findChild<WorkEventSheet*>() : nullptr;
        (c.event ? event->titleField() : task->titleField())->lineEdit()->setText(c.title);
        // Emplaced in the first case, after the logins and first loads have run on real time, and
        // kept for the later cases. Waits that depend on timers then go through driveUntil() with
        // this clock.
        if (!clock)
            clock.emplace();
        // A new link for each case, so that arrived() starts from nothing and the count of 2 below
        // belongs to this case.
        LossyLink link(*server);
        // The user presses Done again while the sheet is open.
        ASSERT_NO_FATAL_FAILURE(saveWithTheAnswerLost(
            link, *clock, kind, c.loss, [&] { return c.event ? event->save() : task->save(); },
            [&] { return answer.isDone(); },
            [&] {
                // Failed for now: the sheet stays with what was typed.
                EXPECT_FALSE(answer.isDone());
                EXPECT_EQ((c.event ? event->titleField() : task->titleField())->text(), c.title);
            }));
        ASSERT_TRUE(driveUntil(*clock, [&] { return answer.isDone(); }));
        EXPECT_TRUE(answer.result());
        // The request reached the server twice: the send whose answer was lost, and its repeat.
        // The counts of 1 below therefore show that the repeat was matched to the stored item, not
        // that it was never sent.
        EXPECT_EQ(link.arrived(kind), 2);
        if (c.event) {
            EXPECT_EQ(eventsNamed(c.title), 1);
            const auto shown = [&] {
                return std::ranges::count_if(calendar->events(),
                                             [&](const WorkEvent& e) { return e.title() == c.title.toStdString(); });
            };
            // Waits for at least one and then checks for exactly one, so a doubled item fails with
            // a count of 2 and not with a bare timeout.
            ASSERT_TRUE(driveUntil(*clock, [&] { return shown() >= 1; }));
            EXPECT_EQ(shown(), 1);
        } else {
            EXPECT_EQ(storedCardsNamed(c.title), 1);
            ASSERT_TRUE(driveUntil(*clock, [&] { return cardsNamed(c.title) >= 1; }));
            EXPECT_EQ(cardsNamed(c.title), 1);
        }
        // The offline cases cut the connection for a while; the next case must begin with it up
        // again, or its first send would fail for another reason.
        ASSERT_TRUE(driveUntil(*clock, [] { return online(); }));
    }
}

// A client id for a new card or event is its author's: another member
// sending the same one makes their own, not the first author's.
TEST_F(WorkBoardLocalTest, AClientIdReusedByAnotherMemberMakesTheirOwnItem)
{
    WorkTaskUpsertRequest card;
    card.set_chat_id(office);
    card.set_title("Alice's card");
    card.set_column("Ideas");
    // This id is what ties repeated sends together. The request has no task id, so without it each
    // send would ask for one more card.
    card.set_client_task_id("new-1");
    const WorkTask alices = await(api::upsertWorkTask(session().api(), card));
    EXPECT_EQ(await(api::upsertWorkTask(session().api(), card)).id(), alices.id()) << "asked again: the same card";
    // The same request object goes out again with just the title changed, so bob sends the client
    // id "new-1" too.
    card.set_title("Bob's card");
    const WorkTask bobs = await(api::upsertWorkTask(*bob, card));
    // Were the id looked up without its author, bob would get alice's card back: the same id here
    // and her title in the next check.
    EXPECT_NE(bobs.id(), alices.id());
    EXPECT_EQ(bobs.title(), "Bob's card");

    WorkEventUpsertRequest event;
    event.set_chat_id(office);
    event.set_title("Alice's event");
    event.set_starts_at(1'900'000'000);
    // 3,600 seconds after the start, so the event lasts one hour.
    event.set_ends_at(1'900'003'600);
    // The text used for the cards above, but in the field for events; the same rule is checked for
    // them.
    event.set_client_event_id("new-1");
    const WorkEvent alicesEvent = await(api::upsertWorkEvent(session().api(), event));
    EXPECT_EQ(await(api::upsertWorkEvent(session().api(), event)).id(), alicesEvent.id());
    event.set_title("Bob's event");
    const WorkEvent bobsEvent = await(api::upsertWorkEvent(*bob, event));
    EXPECT_NE(bobsEvent.id(), alicesEvent.id());
    EXPECT_EQ(bobsEvent.title(), "Bob's event");
}

// Follows changes in both directions: alice moves a card on her board and bob hears a push, then
// bob sends requests and alice's board has to change without being asked.
TEST_F(WorkBoardLocalTest, ACardMovedOnOneClientMovesOnTheOther)
{
    open();
    // The numbers come from the demo office, 5 columns and 40 cards; a change to the seeded data
    // has to be carried over here.
    ASSERT_EQ(board->columns().size(), 5);
    ASSERT_EQ(board->tasks().size(), 40);
    EXPECT_GT(board->archivedCount(), 0);

    // alice moves a card of hers; bob hears it and finds it there.
    const WorkTask* card = nullptr;
    // The loop runs to the end, so the last matching card is taken. The pointer leads into the
    // board's own list.
    for (const WorkTask& task : board->tasks())
        if (task.column() == "Ideas" && task.created_by().id() == session().user()->id())
            card = &task;
    ASSERT_NE(card, nullptr);
    // Copied before the move, because the move changes the board's list that `card` points into.
    // The later checks look the card up by id.
    const std::uint64_t id = card->id();
    auto moving = board->move(*card, QStringLiteral("Review"));
    await(std::move(moving));
    EXPECT_FALSE(board->isMoving(id));
    EXPECT_EQ(board->taskById(id)->column(), "Review");
    // Searches the pushes heard so far and not just the last one, so another push arriving after
    // this one does no harm.
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::any_of(heard, [&](const WorkTaskUpdated& push) {
            return push.task().id() == id && push.task().column() == "Review";
        });
    }));

    // bob, the creator of another card, moves it; alice's board follows.
    const WorkTask* bobs = nullptr;
    for (const WorkTask& task : board->tasks())
        if (task.column() == "To do" && task.created_by().id() != session().user()->id() && task.created_by().username() == "bob")
            bobs = &task;
    ASSERT_NE(bobs, nullptr);
    const std::uint64_t bobsId = bobs->id();
    // Gives an optional, so it is checked before it is dereferenced. The board's cards are passed
    // along with the target column.
    auto request = taskMoveRequest(*bobs, "In progress", board->tasks());
    ASSERT_TRUE(request.has_value());
    await(api::upsertWorkTask(*bob, *request));
    ASSERT_TRUE(waitUntil([&] { return board->taskById(bobsId)->column() == "In progress"; }));

    // A card bob makes shows at once; one he deletes goes.
    WorkTaskUpsertRequest made;
    made.set_chat_id(office);
    made.set_title("Water the plants");
    made.set_column("Ideas");
    // `fields` names what the request sets. A new card names the whole list, while a move names
    // two of them, column and position.
    for (const std::string& field : newTaskFields())
        made.add_fields(field);
    const WorkTask created = await(api::upsertWorkTask(*bob, made));
    // The reply went to bob's client, so alice's board can learn of the card through a push alone.
    ASSERT_TRUE(waitUntil([&] { return board->taskById(created.id()) != nullptr; }));
    await(api::deleteWorkTask(*bob, office, created.id()));
    ASSERT_TRUE(waitUntil([&] { return board->taskById(created.id()) == nullptr; }));
}

// Making, opening and editing go through the widgets by mouse and keys, ticking and taking through
// alice's API client. The card's id, learnt from bob's first push, links the stages.
TEST_F(WorkBoardLocalTest, ACardMadeOpenedEditedTickedAndTakenOnTheBoardReachesTheOther)
{
    // Without press animations a click has its effect without a delay to wait out.
    Pressable::setAnimationDuration(0);
    open();
    // Clicks at positions and the keyboard focus used further down need a window that is really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto tap = [](QWidget* target, QPointF at) {
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    };
    // "New card" under the Ideas panel opens the sheet for that column.
    const WorkBoardBody::Panel* ideas = nullptr;
    for (const WorkBoardBody::Panel& panel : board->body()->panels())
        if (panel.column == QStringLiteral("Ideas"))
            ideas = &panel;
    ASSERT_NE(ideas, nullptr);
    // An empty rectangle would send the click to some other place on the body, so the button's
    // place is checked first.
    ASSERT_FALSE(ideas->newCard.isEmpty());
    tap(board->body(), ideas->newCard.center());
    ASSERT_TRUE(waitUntil([&] { return window.findChild<WorkTaskSheet*>() != nullptr; }));
    auto* sheet = window.findChild<WorkTaskSheet*>();
    QTest::keyClicks(sheet->titleField()->lineEdit(), "Book the venue");
    // The row added here gets no text. The later check for a checklist of exactly one line thus
    // also shows that a blank row is not stored.
    sheet->addSub();
    sheet->setPriority(1);
    QTest::mouseClick(sheet->header()->actionButton(), Qt::LeftButton);
    std::uint64_t id = 0;
    // The id is read from bob's pushes by title, then the board must have that card as well.
    // Waiting for both shows the new card reached the two members.
    ASSERT_TRUE(waitUntil([&] {
        for (const WorkTaskUpdated& push : heard)
            if (push.task().title() == "Book the venue")
                id = push.task().id();
        return id != 0 && board->taskById(id) != nullptr;
    }, 20000));
    EXPECT_EQ(board->taskById(id)->column(), "Ideas");
    EXPECT_EQ(board->taskById(id)->priority(), 1);
    // The first sheet must be gone, or the search after Edit would find it in place of the new
    // one.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<WorkTaskSheet*>() == nullptr; }));

    // A tap on the card opens its details; Edit opens the sheet on it.
    board->body()->update();
    // Lets the requested repaint run before the card's rectangle is read, so that the new card has
    // its place.
    QCoreApplication::processEvents();
    const std::optional<QRectF> cardAt = board->body()->cardRect(id);
    ASSERT_TRUE(cardAt.has_value());
    tap(board->body(), cardAt->center());
    ASSERT_TRUE(waitUntil([&] { return window.findChild<WorkItemDetails*>() != nullptr; }, 20000));
    auto* details = window.findChild<WorkItemDetails*>();
    auto* edit = details->content()->findChild<QWidget*>(QStringLiteral("detailsEdit"));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<WorkTaskSheet*>() != nullptr; }));
    sheet = window.findChild<WorkTaskSheet*>();
    sheet->titleField()->lineEdit()->setText(QStringLiteral("Book the big venue"));
    sheet->addSub();
    // The new row gets the keyboard focus once events have run. The loop below uses that focus to
    // pick it out from the other lines of the sheet.
    QCoreApplication::processEvents();
    for (QLineEdit* line : sheet->lower()->findChildren<QLineEdit*>())
        if (line->hasFocus())
            QTest::keyClicks(line, "Call them");
    QTest::mouseClick(sheet->header()->actionButton(), Qt::LeftButton);
    // The card is looked up anew at each poll and checked for null, as a push can replace the
    // board's copy between two polls.
    ASSERT_TRUE(waitUntil([&] {
        const WorkTask* task = board->taskById(id);
        return task && task->title() == "Book the big venue" && task->checklist_size() == 1;
    }, 20000));
    EXPECT_EQ(board->taskById(id)->column(), "Ideas");

    // Ticked and taken from the details; bob hears both.
    const std::size_t before = heard.size();
    // Index 0 is the line typed above. The wait before this made sure the checklist has it, which
    // is why the optional is dereferenced directly.
    auto ticking = api::upsertWorkTask(session().api(), *checklistToggleRequest(*board->taskById(id), 0));
    await(std::move(ticking));
    ASSERT_TRUE(waitUntil([&] { return board->taskById(id)->checklist(0).done(); }));
    auto taking = api::takeWorkTask(session().api(), office, id);
    await(std::move(taking));
    ASSERT_TRUE(waitUntil([&] { return board->taskById(id)->starts_at() != 0; }));
    // Ticking and taking give at least one push each; more would do no harm.
    EXPECT_GE(heard.size(), before + 2);
    // The last push comes from the taking and still has the tick, as a push carries the whole card
    // and not just what changed.
    EXPECT_TRUE(heard.back().task().checklist(0).done());
    EXPECT_NE(heard.back().task().starts_at(), 0);
}

}  // namespace
}  // namespace kestu::tests
