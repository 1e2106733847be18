// A card's and an event's details: the rows by importance, take and dates;
// who is offered Edit, the ticks, the take and the visibility button; a tick
// sends the checklist alone and a refused one goes back with a toast, as a
// refused take does; the details work on their own copy.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/screens/work/board/work_item_details.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Checks what the details make of a card or an event as plain rows, and what they send once
// somebody uses them. The first three tests call the row and take functions on hand-built
// messages. The others open the details in a real window over a fake server, which keeps requests
// in `sent` and answers by the `refuse` flag. They find widgets by object name, tap them, wait for
// the request or the toast, and at the end let the future from opening settle with its answer.
constexpr std::uint64_t kDetailSpace = 20;

// The card comes untaken and with nobody assigned, so a test decides about the take by what it
// adds. As edit_by is "creator", passing anna or boris switches between the editable and the
// read-only view for anna, who is signed in. Both checklist items start open.
WorkTask detailCard(const User& creator)
{
    WorkTask task;
    task.set_id(5);
    task.set_chat_id(kDetailSpace);
    task.set_title("Plan the launch");
    task.set_column("doing");
    *task.mutable_created_by() = creator;
    task.set_edit_by("creator");
    for (const char* text : {"Venue", "Guests"}) {
        ChecklistItem* item = task.add_checklist();
        item->set_text(text);
    }
    return task;
}

TEST(WorkTaskRows, FollowImportanceDueAndTake)
{
    WorkTask task;
    task.set_column("todo");
    const AppLocalizations& s = appStrings();
    struct Case {
        int priority;
        std::vector<WorkDetailRow> rows;
    };
    // Priority 0 and the unknown 7 must give the column row alone: a number without a label adds
    // no row instead of a wrong or empty one.
    const Case cases[] = {
        {0, {{s.workCardColumn(), "todo"}}},
        {1, {{s.workCardColumn(), "todo"}, {s.workPriority(), s.workPriorityHigh()}}},
        {2, {{s.workCardColumn(), "todo"}, {s.workPriority(), s.workPriorityUrgent()}}},
        {7, {{s.workCardColumn(), "todo"}}},
    };
    for (const Case& c : cases) {
        task.set_priority(c.priority);
        EXPECT_EQ(workTaskRows(task, {}), c.rows) << c.priority;
    }
    task.set_priority(0);
    const QDateTime taken(QDate(2026, 3, 5), QTime(14, 5));
    task.set_starts_at(taken.toSecsSinceEpoch());
    task.set_due_at(std::numeric_limits<std::int64_t>::max());  // no calendar holds it: no row
    const std::vector<WorkDetailRow> rows = workTaskRows(task, {});
    // Two rows are the column and the take, which shows that the due date was dropped without
    // taking others along. It is an ASSERT because rows[1] is read next.
    ASSERT_EQ(rows.size(), 2u);
    // The take has an empty label; its whole sentence stands in the value.
    EXPECT_EQ(rows[1], (WorkDetailRow{QString(), s.workTakenAt(QStringLiteral("05.03.2026 14:05"))}));
}

TEST(WorkEventRows, AnEndLikeTheStartIsLeftOutAndAllDayShowsDates)
{
    WorkEvent event;
    const QDateTime start(QDate(2026, 3, 5), QTime(9, 30));
    event.set_starts_at(start.toSecsSinceEpoch());
    event.set_ends_at(start.toSecsSinceEpoch());
    const AppLocalizations& s = appStrings();
    EXPECT_EQ(workEventRows(event, {}), (std::vector<WorkDetailRow>{{s.workStarts(), "05.03.2026 09:30"}}));
    // The same start now shows without its clock, and two days added to 5 March give the end row 7
    // March.
    event.set_all_day(true);
    event.set_ends_at(start.addDays(2).toSecsSinceEpoch());
    EXPECT_EQ(workEventRows(event, {}),
              (std::vector<WorkDetailRow>{{s.workStarts(), "05.03.2026"}, {s.workEnds(), "07.03.2026"}}));
}

TEST(MayTakeWorkTask, OnlyAnUntakenCardOfNobodyOrOfTheUser)
{
    struct Case {
        bool mayEdit;
        std::int64_t startsAt;
        std::vector<std::uint64_t> assignees;
        bool offered;
    };
    // The user is 9. Being one of several assignees is enough, somebody else's card is not
    // offered, a card with a start time is already taken even if it is the user's own, and without
    // the right to edit even a free card is refused.
    const Case cases[] = {
        {true, 0, {}, true},   {true, 0, {1, 9}, true}, {true, 0, {2}, false},
        {true, 50, {9}, false}, {false, 0, {}, false},
    };
    for (const Case& c : cases) {
        WorkTask task;
        task.set_starts_at(c.startsAt);
        for (std::uint64_t id : c.assignees)
            task.add_assignee_ids(id);
        EXPECT_EQ(mayTakeWorkTask(task, c.mayEdit, 9), c.offered);
    }
}

class WorkItemDetailsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({Account{anna, QStringLiteral("token-a")}});
        for (auto kind : {Envelope::kWorkTaskUpsertRequest, Envelope::kTakeWorkTaskRequest}) {
            // A request is recorded before it is answered, so refused ones count in `sent` too.
            // `refuse` is read when the request arrives, so a test can flip it between two taps.
            server.on(kind, [this](const Envelope& request) -> std::optional<Envelope> {
                sent.push_back(request);
                Envelope reply;
                if (refuse)
                    reply.mutable_error()->set_reason("forbidden");
                else
                    reply.mutable_work_task_updated();
                return reply;
            });
        }
        window.resize(900, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        toasts = installAppMessenger(&window);
    }

    // Looked up anew at each call and null while no details exist. Wait for it before calling
    // ticks(), which uses the result unchecked.
    WorkItemDetails* details() const { return window.findChild<WorkItemDetails*>(); }
    QList<Pressable*> ticks() const
    {
        return details()->content()->findChildren<Pressable*>(QStringLiteral("detailTick"));
    }
    // Null means either no details or no such part, so a check that a part is missing says
    // something only once the details are known to be there.
    template <class T = QWidget>
    T* part(const char* name) const
    {
        return details() ? details()->content()->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    void tap(QWidget* target)
    {
        // A failed ASSERT leaves this helper alone, and the calling test goes on after the tap.
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }

    QWidget window;
    ToastHost* toasts = nullptr;
    std::vector<Envelope> sent;
    bool refuse = false;
};

TEST_F(WorkItemDetailsTest, TheCreatorTicksSendingTheChecklistAloneAndARefusedTickGoesBack)
{
    const WorkTask task = detailCard(anna);
    auto answer = futureOf(showWorkTaskDetail(&window, {anna, boris}, {}, QStringLiteral("member"), task));
    ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
    EXPECT_NE(part("detailsEdit"), nullptr);
    EXPECT_NE(part("detailsVisibility"), nullptr);
    EXPECT_NE(part("detailsAction"), nullptr);  // unassigned and not taken
    ASSERT_EQ(ticks().size(), 2);
    tap(ticks()[1]);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    // This refers into `sent`, whose elements may move when another request is recorded, so it is
    // read only before the next tap.
    const WorkTaskUpsertRequest& tick = sent[0].work_task_upsert_request();
    EXPECT_EQ(std::vector<std::string>(tick.fields().begin(), tick.fields().end()),
              std::vector<std::string>{"checklist"});
    EXPECT_EQ(tick.id(), 5u);
    // The title stays out of the request, while both checklist items travel although one changed.
    EXPECT_TRUE(tick.title().empty());
    ASSERT_EQ(tick.checklist_size(), 2);
    EXPECT_FALSE(tick.checklist(0).done());
    EXPECT_TRUE(tick.checklist(1).done());
    ASSERT_TRUE(waitUntil([&] { return ticks().size() == 2 && ticks()[1]->objectName() == "detailTick"; }));

    // A refused tick is taken back and said so.
    refuse = true;
    tap(ticks()[0]);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    // The second request builds on the first tick: item 1 was accepted and is still done, item 0
    // is newly done.
    EXPECT_TRUE(sent[1].work_task_upsert_request().checklist(0).done());
    EXPECT_TRUE(sent[1].work_task_upsert_request().checklist(1).done());
    ASSERT_TRUE(waitUntil([&] { return toasts->currentText() == appStrings().workSaveFailed(); }));
    // Lets whatever still follows the toast run out before the next tap.
    FakeClock::settle();
    // The next tick is built on what stands: item 0 open, item 1 ticked.
    refuse = false;
    tap(ticks()[1]);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 3; }));
    // Had the refused tick stayed, item 0 would be sent as done here. Item 1 turns from done to
    // open because it is tapped a second time.
    EXPECT_FALSE(sent[2].work_task_upsert_request().checklist(0).done());
    EXPECT_FALSE(sent[2].work_task_upsert_request().checklist(1).done());
    // Edit answers true.
    tap(part("detailsEdit"));
    ASSERT_TRUE(settles(answer));
    EXPECT_TRUE(answer.result());
    // The caller's card is untouched: the board changes by pushes only.
    EXPECT_FALSE(task.checklist(1).done());
}

TEST_F(WorkItemDetailsTest, AnotherMembersCardOffersNeitherEditNorTicksNorVisibility)
{
    WorkTask task = detailCard(boris);
    // Anna is assigned but did not create the card, which shows that an assignment alone gives
    // neither the edit right nor the take.
    task.add_assignee_ids(anna.id());
    auto answer = futureOf(showWorkTaskDetail(&window, {anna, boris}, {}, QStringLiteral("member"), task));
    ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
    EXPECT_EQ(part("detailsEdit"), nullptr);
    EXPECT_EQ(part("detailsVisibility"), nullptr);
    EXPECT_EQ(part("detailsAction"), nullptr);
    ASSERT_EQ(ticks().size(), 2);
    tap(ticks()[0]);
    // A request sent by mistake gets the time to arrive; without this the empty list would prove
    // nothing.
    FakeClock::settle();
    EXPECT_TRUE(sent.empty());
    QTest::keyClick(details(), Qt::Key_Escape);
    ASSERT_TRUE(settles(answer));
    EXPECT_FALSE(answer.result());
}

TEST_F(WorkItemDetailsTest, ARefusedTakeSaysSoAndStaysAndOneThatWentThroughCloses)
{
    WorkTask task = detailCard(anna);
    // The card is assigned to the user herself, the other case besides an unassigned card in which
    // the take is offered.
    task.add_assignee_ids(anna.id());
    auto answer = futureOf(showWorkTaskDetail(&window, {anna}, {}, QStringLiteral("member"), task));
    ASSERT_TRUE(waitUntil([&] { return details() != nullptr; }));
    refuse = true;
    tap(part("detailsAction"));
    // The request is recorded before its answer is handled, so the wait also asks for the end of
    // the action before the toast is read.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1 && !details()->isActing(); }));
    EXPECT_EQ(sent[0].take_work_task_request().id(), 5u);
    EXPECT_EQ(toasts->currentText(), appStrings().workSaveFailed());
    EXPECT_FALSE(answer.isDone());
    refuse = false;
    tap(part("detailsAction"));
    ASSERT_TRUE(settles(answer));
    // A take that went through closes with false, as Escape does; true is the answer of Edit.
    EXPECT_FALSE(answer.result());
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace kestu::tests
