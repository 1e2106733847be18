// The task and event sheets against the fake server: what Done sends for a
// new and an edited card or event (the field lists, the visibility texts,
// tags, sub-tasks, the due day), a failed save kept with its toast, delete at
// the first tap; an event's start on the hour after now (midnight after
// 23:xx, across a clock change), its length kept when the start moves, an
// end before the start and all-day spans as sent.
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/work/board/work_item_sheets.h"
#include "app/widgets/date_time_pickers.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Drives the card and event sheets as a user would and compares the requests that reach a fake
// server. A test opens a sheet, which yields a future, lets pending work settle, fills the sheet
// by taps, keys or its own setters, and presses Done, Cancel or delete. The future answers true
// after a save or a delete and false after Cancel, and stays open while a refused request leaves
// the sheet standing. Two tests without a window check the time arithmetic in fixed zones, so that
// clock changes do not depend on the machine.
constexpr std::uint64_t kSheetSpace = 20;

// Copied into a vector so that one comparison covers the names, their number and their order.
std::vector<std::string> fieldsOf(const WorkTaskUpsertRequest& request)
{
    return {request.fields().begin(), request.fields().end()};
}

class WorkItemSheetTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({Account{anna, QStringLiteral("token-a")}});
        for (auto kind : {Envelope::kWorkTaskUpsertRequest, Envelope::kWorkTaskDeleteRequest,
                          Envelope::kWorkEventUpsertRequest, Envelope::kWorkEventDeleteRequest}) {
            // `kind` is captured by value because the loop variable is gone by the time a request
            // arrives.
            server.on(kind, [this, kind](const Envelope& request) -> std::optional<Envelope> {
                sent.push_back(request);
                if (refuseNext) {
                    // The refusal is used up by one request, so a second try in the same test
                    // succeeds without resetting anything.
                    refuseNext = false;
                    Envelope reply;
                    reply.mutable_error()->set_reason("forbidden");
                    return reply;
                }
                Envelope reply;
                if (kind == Envelope::kWorkTaskUpsertRequest)
                    reply.mutable_work_task_updated();
                else if (kind == Envelope::kWorkEventUpsertRequest)
                    reply.mutable_work_event_updated();
                else
                    reply.mutable_work_task_updated();  // any answer will do
                return reply;
            });
        }
        window.resize(900, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        toasts = installAppMessenger(&window);
    }

    // The shown one: a redrawn part leaves its old rows hidden until they go.
    template <class T>
    T* find(const char* name) const
    {
        // Pending show and layout events run first, since isVisible() is true only once the widget
        // and all its parents are shown. Null therefore means missing or hidden.
        QCoreApplication::processEvents();
        for (T* found : window.findChildren<T*>(QLatin1String(name)))
            if (found->isVisible())
                return found;
        return nullptr;
    }
    void tap(QWidget* target, QPoint at = {})
    {
        ASSERT_NE(target, nullptr);
        // A null point stands for the centre. QPoint(0, 0) counts as null too, so the top left
        // corner cannot be asked for this way.
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at.isNull() ? target->rect().center() : at);
    }
    void tapDone(SheetHeader* header) { tap(header->actionButton()); }
    // Answers the date picker the sheet opened with `day`.
    void pickDay(QDate day)
    {
        // The picker must already be open, so callers let the sheet settle after asking for it. A
        // missing one ends this helper but not the test.
        auto* picker = window.findChild<DatePicker*>();
        ASSERT_NE(picker, nullptr);
        picker->choose(day);
        picker->confirm();
        // The sheet is still waiting for the picker's answer; settling lets it take the day before
        // the caller reads it.
        FakeClock::settle();
    }

    WorkTask storedCard() const
    {
        WorkTask task;
        task.set_id(7);
        task.set_chat_id(kSheetSpace);
        task.set_title("Write the plan");
        task.set_body("First draft");
        task.set_column("doing");
        task.set_position(3);
        task.set_due_at(QDate(2026, 5, 4).startOfDay().toSecsSinceEpoch());
        task.set_priority(1);
        task.add_assignee_ids(anna.id());
        task.add_tags("design");
        ChecklistItem* item = task.add_checklist();
        item->set_text("Outline");
        item->set_done(true);
        // Set so that an edit can be seen not to echo it: the request's see_by must come out
        // empty.
        task.set_see_by("creator");
        return task;
    }

    QWidget window;
    ToastHost* toasts = nullptr;
    std::vector<Envelope> sent;
    bool refuseNext = false;
};

TEST_F(WorkItemSheetTest, ANewCardSendsEveryFieldItsColumnAndItsVisibility)
{
    // The space's own default decides who sees a new card.
    SpaceResponse space;
    space.mutable_space()->set_id(kSheetSpace);
    space.mutable_config()->set_default_see_by("assignees");
    // Kept before the sheet opens, so the default is known by then. It covers see_by alone: at the
    // end that is "assignees", while open_by and edit_by are still "all" and "creator".
    session().api().keepConfig(space);
    auto answer = futureOf(showWorkTaskSheet(&window, kSheetSpace, QStringLiteral("todo"), {anna, boris}, std::nullopt));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkTaskSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(find<QWidget>("visibilityRow"), nullptr);
    EXPECT_EQ(find<QWidget>("deleteCard"), nullptr);
    // Done stays dimmed for a blank title.
    QLineEdit* title = sheet->titleField()->lineEdit();
    // The title has the focus from the start, so typing needs no tap first.
    EXPECT_EQ(QApplication::focusWidget(), title);
    QTest::keyClicks(title, "   ");
    EXPECT_FALSE(sheet->mayDone());
    // Calls save() past the dimmed button: the save itself must also turn down a title of three
    // spaces and send nothing.
    runLogged(sheet->save(), QStringLiteral("blank"));
    FakeClock::settle();
    EXPECT_TRUE(sent.empty());
    // The field now holds three leading spaces and one at the end; the request must carry "Ship
    // it" without them.
    QTest::keyClicks(title, "Ship it ");
    EXPECT_TRUE(sheet->mayDone());

    // Tags through the prompt: "#design, bug  ui".
    runLogged(sheet->editTags(), QStringLiteral("tags"));
    // editTags() waits for its prompt, so it is only started above, and the prompt is there to be
    // answered after settling.
    FakeClock::settle();
    auto* field = window.findChild<InsetField*>(QStringLiteral("askTextField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field->lineEdit(), "#design, bug  ui");
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->tagsText() == QStringLiteral("#design, bug  ui"); }));
    // The text stays as typed while the list is cut from it: the "#" is dropped, comma and spaces
    // separate, and the double space gives no empty tag.
    EXPECT_EQ(sheet->tagList(), (QStringList{"design", "bug", "ui"}));

    // A sub-task takes the focus when added; a blank one is not sent.
    tap(find<QWidget>("addSub"));
    ASSERT_TRUE(waitUntil([&] { return sheet->subs().size() == 1; }));
    // The new row gets its focus while events are handled, so they run before the focus is asked
    // for.
    QApplication::processEvents();
    auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    QTest::keyClicks(focused, " Test it ");
    // Adds a second sub-task that stays blank. The request must then hold one item, the trimmed
    // and ticked "Test it".
    sheet->addSub();
    sheet->toggleSub(0);

    // Importance "Urgent" and a due day.
    auto* importance = find<FormSegmentRow>("importanceRow");
    ASSERT_NE(importance, nullptr);
    // The segments count from 0, and the index is the priority: the third one, index 2, gives
    // priority 2.
    tap(importance->tabs(), importance->tabs()->tabRect(2).center());
    EXPECT_EQ(sheet->priority(), 2);
    runLogged(sheet->pickDue(), QStringLiteral("due"));
    FakeClock::settle();
    pickDay(QDate::currentDate().addDays(3));
    ASSERT_TRUE(sheet->due().has_value());
    // The due time is the local midnight that begins the picked day, not the moment of picking.
    EXPECT_EQ(*sheet->due(), QDate::currentDate().addDays(3).startOfDay());

    tapDone(sheet->header());
    ASSERT_TRUE(settles(answer));
    EXPECT_TRUE(answer.result());
    ASSERT_EQ(sent.size(), 1u);
    const WorkTaskUpsertRequest& request = sent[0].work_task_upsert_request();
    // Id 0 marks a new card; an edit carries the stored id.
    EXPECT_EQ(request.id(), 0u);
    EXPECT_EQ(request.chat_id(), kSheetSpace);
    EXPECT_EQ(request.title(), "Ship it");
    EXPECT_EQ(request.column(), "todo");
    EXPECT_EQ(request.position(), 0);
    EXPECT_EQ(request.due_at(), QDate::currentDate().addDays(3).startOfDay().toSecsSinceEpoch());
    EXPECT_EQ(request.priority(), 2);
    // A new card names column and position besides the eight fields of an edit. The visibility
    // texts travel in the request without being named here.
    EXPECT_EQ(fieldsOf(request), (std::vector<std::string>{"title", "body", "column", "position", "due_at",
                                                           "assignees", "priority", "checklist", "attachments",
                                                           "tags"}));
    EXPECT_EQ(std::vector<std::string>(request.tags().begin(), request.tags().end()),
              (std::vector<std::string>{"design", "bug", "ui"}));
    ASSERT_EQ(request.checklist_size(), 1);
    EXPECT_EQ(request.checklist(0).text(), "Test it");
    EXPECT_TRUE(request.checklist(0).done());
    EXPECT_EQ(request.see_by(), "assignees");
    EXPECT_EQ(request.open_by(), "all");
    EXPECT_EQ(request.edit_by(), "creator");
}

TEST_F(WorkItemSheetTest, AnEditSendsTheEightFieldsItsOwnPlaceAndNoVisibility)
{
    auto answer = futureOf(showWorkTaskSheet(&window, kSheetSpace, QStringLiteral("todo"), {anna}, storedCard()));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkTaskSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(find<QWidget>("visibilityRow"), nullptr);
    // The stored tag comes back as plain text without a "#".
    EXPECT_EQ(sheet->tagsText(), QStringLiteral("design"));
    ASSERT_EQ(sheet->subs().size(), 1u);
    EXPECT_TRUE(sheet->subs()[0].done);
    // Clearing the due date sends 0.
    tap(find<QWidget>("clearDue"));
    // The row is redrawn after the tap, so the test waits for the empty date before it saves.
    ASSERT_TRUE(waitUntil([&] { return !sheet->due().has_value(); }));
    tapDone(sheet->header());
    ASSERT_TRUE(settles(answer));
    EXPECT_TRUE(answer.result());
    ASSERT_EQ(sent.size(), 1u);
    const WorkTaskUpsertRequest& request = sent[0].work_task_upsert_request();
    EXPECT_EQ(request.id(), 7u);
    // Column and position carry the stored values, but the field list below does not name them.
    EXPECT_EQ(request.column(), "doing");
    EXPECT_EQ(request.position(), 3);
    // Zero together with "due_at" in the field list is what says the date was cleared, not merely
    // left out.
    EXPECT_EQ(request.due_at(), 0);
    EXPECT_EQ(request.priority(), 1);
    EXPECT_EQ(request.body(), "First draft");
    EXPECT_EQ(fieldsOf(request), (std::vector<std::string>{"title", "body", "due_at", "assignees", "priority",
                                                           "checklist", "attachments", "tags"}));
    EXPECT_EQ(request.see_by(), "");
    EXPECT_EQ(request.open_by(), "");
    EXPECT_EQ(request.edit_by(), "");
}

TEST_F(WorkItemSheetTest, AFailedSaveKeepsTheInputAndSaysSoAndDeleteNeedsOneTap)
{
    auto answer = futureOf(showWorkTaskSheet(&window, kSheetSpace, QStringLiteral("todo"), {anna}, storedCard()));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkTaskSheet*>();
    ASSERT_NE(sheet, nullptr);
    // Changed from the stored 1, so that the later check can tell kept input from a card loaded
    // again.
    sheet->setPriority(2);
    refuseNext = true;
    tapDone(sheet->header());
    // The server records the request before the sheet has its answer, so the wait also asks for
    // the end of the save.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1 && !sheet->isSaving(); }));
    EXPECT_FALSE(answer.isDone());
    EXPECT_EQ(toasts->currentText(), appStrings().workSaveFailed());
    EXPECT_EQ(sheet->priority(), 2);
    EXPECT_EQ(sheet->title(), QStringLiteral("Write the plan"));
    // Deleting happens on the first tap, without a question.
    tap(find<QWidget>("deleteCard"));
    ASSERT_TRUE(settles(answer));
    EXPECT_TRUE(answer.result());
    // The refused save and the delete make two: the failed one was not repeated on its own.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].work_task_delete_request().id(), 7u);
    EXPECT_EQ(sent[1].work_task_delete_request().chat_id(), kSheetSpace);
}

TEST_F(WorkItemSheetTest, CancelAnswersFalseAndSendsNothing)
{
    auto answer = futureOf(showWorkTaskSheet(&window, kSheetSpace, QStringLiteral("todo"), {}, std::nullopt));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkTaskSheet*>();
    ASSERT_NE(sheet, nullptr);
    // With a title typed, Done would be possible, so the empty list shows that Cancel drops real
    // input.
    QTest::keyClicks(sheet->titleField()->lineEdit(), "Draft");
    tap(sheet->header()->cancelButton());
    ASSERT_TRUE(settles(answer));
    EXPECT_FALSE(answer.result());
    EXPECT_TRUE(sent.empty());
}

TEST(NewEventStart, TheHourAfterNowOnTheDayAcrossClockChanges)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone tokyo("Asia/Tokyo");  // no clock changes
    ASSERT_TRUE(berlin.isValid());
    ASSERT_TRUE(tokyo.isValid());
    // Holds pointers to the zones declared above, which outlive the table.
    struct Case {
        const QTimeZone* zone;
        QDate day;
        QTime now;
        QDate startDay;
        QTime startClock;
    };
    const Case cases[] = {
        {&berlin, QDate(2026, 6, 10), QTime(14, 20), QDate(2026, 6, 10), QTime(15, 0)},
        // 23:xx: midnight of the next day, never hour 24.
        {&berlin, QDate(2026, 6, 10), QTime(23, 40), QDate(2026, 6, 11), QTime(0, 0)},
        // 29 March 2026 has no 02:00 in Berlin: two hours after midnight is 03:00.
        {&berlin, QDate(2026, 3, 29), QTime(1, 30), QDate(2026, 3, 29), QTime(3, 0)},
        {&berlin, QDate(2026, 3, 29), QTime(14, 20), QDate(2026, 3, 29), QTime(15, 0)},
        // 25 October 2026 has 25 hours: the times after the change keep their clock.
        {&berlin, QDate(2026, 10, 25), QTime(14, 20), QDate(2026, 10, 25), QTime(15, 0)},
        {&berlin, QDate(2026, 10, 25), QTime(23, 5), QDate(2026, 10, 26), QTime(0, 0)},
        {&tokyo, QDate(2026, 10, 25), QTime(14, 20), QDate(2026, 10, 25), QTime(15, 0)},
        {&tokyo, QDate(2026, 3, 29), QTime(23, 5), QDate(2026, 3, 30), QTime(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone->id().toStdString() + " " + c.day.toString(Qt::ISODate).toStdString() + " " +
                     c.now.toString().toStdString());
        // The date of `now` is deliberately another day than c.day: only its clock may count. With
        // day 10 June and 14:20 on 5 January the start is 10 June, 15:00.
        const QDateTime now(QDate(2026, 1, 5), c.now, *c.zone);
        const QDateTime start = newEventStart(c.day, now, *c.zone);
        ASSERT_TRUE(start.isValid());
        // Date and clock are read in the case's zone, so the result does not hang on the zone of
        // the machine.
        const QDateTime there = start.toTimeZone(*c.zone);
        EXPECT_EQ(there.date(), c.startDay);
        EXPECT_EQ(there.time(), c.startClock);
    }
}

// A picked time or date gives that clock time on that day; only a time the
// day skips is counted on from midnight.
TEST(NewEventStart, PickedClockTimesKeepTheirHourOnClockChangeDays)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone tokyo("Asia/Tokyo");
    struct Case {
        const QTimeZone* zone;
        QDate day;
        QTime picked;
        QTime shown;
    };
    // Counting hours from midnight would go wrong on these days: 9:30 on 25 October would come out
    // as 8:30, because one hour runs twice, and 18:00 on 29 March as 19:00. For 2:30 in the gap
    // counting is right: two and a half hours after midnight the clock shows 3:30.
    const Case cases[] = {
        {&berlin, QDate(2026, 10, 25), QTime(9, 30), QTime(9, 30)},
        {&berlin, QDate(2026, 10, 25), QTime(23, 45), QTime(23, 45)},
        {&berlin, QDate(2026, 3, 29), QTime(1, 15), QTime(1, 15)},
        {&berlin, QDate(2026, 3, 29), QTime(18, 0), QTime(18, 0)},
        {&berlin, QDate(2026, 3, 29), QTime(2, 30), QTime(3, 30)},  // in the gap
        {&tokyo, QDate(2026, 10, 25), QTime(18, 0), QTime(18, 0)},
        {&tokyo, QDate(2026, 3, 29), QTime(2, 30), QTime(2, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone->id().toStdString() + " " + c.day.toString(Qt::ISODate).toStdString() + " " +
                     c.picked.toString().toStdString());
        // The picked time passes through a moment and back into the same zone, so a shift by the
        // clock change would show in the date or the time.
        const QDateTime at = eventClockTime(c.day, c.picked, *c.zone).toTimeZone(*c.zone);
        EXPECT_EQ(at.date(), c.day);
        EXPECT_EQ(at.time(), c.shown);
    }
    // Seconds of the old value never ride along.
    EXPECT_EQ(eventClockTime(QDate(2026, 6, 1), QTime(10, 20, 45), tokyo).toTimeZone(tokyo).time(), QTime(10, 20));
}

// Has an id, so the sheet treats it as an edit, and is not all-day, so its clock times count.
WorkEvent storedEvent(std::int64_t startsAt, std::int64_t endsAt)
{
    WorkEvent event;
    event.set_id(9);
    event.set_chat_id(kSheetSpace);
    event.set_title("Review");
    event.set_starts_at(startsAt);
    event.set_ends_at(endsAt);
    return event;
}

TEST_F(WorkItemSheetTest, AnEventKeepsItsLengthWhenTheStartMovesAndNeverEndsBeforeItStarts)
{
    const QDateTime nine = QDate(2026, 6, 10).startOfDay().addSecs(9 * 3600);
    {
        // An end not after the start opens an hour after it.
        WorkEventSheet sheet(&window, kSheetSpace, {}, storedEvent(nine.toSecsSinceEpoch(), nine.toSecsSinceEpoch()),
                             {anna});
        // Start and end are both 09:00 here, so the sheet opens with 10:00 as its end.
        EXPECT_EQ(sheet.end(), nine.addSecs(3600));
        // Nobody awaits this sheet, so it is answered by hand before the scope destroys it.
        sheet.answer(0);
    }
    // The event runs from 09:00 to 11:00, and these two hours are the length that must survive the
    // move.
    auto answer =
        futureOf(showWorkEventSheet(&window, kSheetSpace, {}, storedEvent(nine.toSecsSinceEpoch(),
                                                                          nine.addSecs(7200).toSecsSinceEpoch()),
                                    {anna}));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkEventSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(find<QWidget>("visibilityRow"), nullptr);
    // The start's date pill: the day moves, the clock and the length stay.
    tap(sheet->lower()->findChild<QWidget*>(QStringLiteral("startsRow"))->findChild<QWidget*>(QStringLiteral("datePill")));
    FakeClock::settle();
    pickDay(QDate(2026, 6, 12));
    EXPECT_EQ(sheet->start(), QDate(2026, 6, 12).startOfDay().addSecs(9 * 3600));
    // Moved from 10 to 12 June, the event still lasts 7200 seconds and ends at 11:00 on the new
    // day.
    EXPECT_EQ(sheet->end(), sheet->start().addSecs(7200));
    // The end's time pill, set before the start: sent as the start.
    tap(sheet->lower()->findChild<QWidget*>(QStringLiteral("endsRow"))->findChild<QWidget*>(QStringLiteral("timePill")));
    FakeClock::settle();
    auto* clock = window.findChild<TimePicker*>();
    ASSERT_NE(clock, nullptr);
    // The end stands at 11:00, so two steps back land on 09:00, exactly the start.
    clock->stepHour(-2);
    clock->confirm();
    FakeClock::settle();
    EXPECT_EQ(sheet->end(), QDate(2026, 6, 12).startOfDay().addSecs(9 * 3600));
    // The confirmed picker may be gone by now, so the pointer is dropped and not used again.
    clock = nullptr;
    // The setter takes an end before the start as it is: 08:30 against 09:00.
    sheet->setEnd(sheet->start().addSecs(-1800));
    // Moving a start whose end lies before it gives no length.
    sheet->setStart(sheet->start().addSecs(600));
    // The start moved to 09:10. The old length was minus 30 minutes, which counts as none, so the
    // end is 09:10 too.
    EXPECT_EQ(sheet->end(), sheet->start());
    // Puts the end before the start once more, at 08:40, so that the request shows what saving
    // makes of it.
    sheet->setEnd(sheet->start().addSecs(-1800));
    tapDone(sheet->header());
    ASSERT_TRUE(settles(answer));
    EXPECT_TRUE(answer.result());
    ASSERT_EQ(sent.size(), 1u);
    const WorkEventUpsertRequest& request = sent[0].work_event_upsert_request();
    EXPECT_EQ(request.id(), 9u);
    EXPECT_EQ(request.starts_at(), sheet->start().toSecsSinceEpoch());
    // The end is raised to the start on sending; 08:40 never reaches the server.
    EXPECT_EQ(request.ends_at(), request.starts_at());
    EXPECT_EQ(request.see_by(), "");
    EXPECT_EQ(request.edit_by(), "");
}

TEST_F(WorkItemSheetTest, AnAllDayEventIsSentFromMidnightToTheLastSecondOfItsDays)
{
    auto answer = futureOf(showWorkEventSheet(&window, kSheetSpace, QDate(2026, 6, 3), std::nullopt, {anna}));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkEventSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(find<QWidget>("visibilityRow"), nullptr);
    // Not an exact day, because the start is the hour after now: opened after 23:00 it is midnight
    // of 4 June. The minute is 0 in either case.
    EXPECT_GE(sheet->start().date(), QDate(2026, 6, 3));
    EXPECT_EQ(sheet->start().time().minute(), 0);
    // The times are already filled in, so the missing title is what holds Done back.
    EXPECT_FALSE(sheet->mayDone());
    QTest::keyClicks(sheet->titleField()->lineEdit(), "Offsite");
    // Start and end get clock times, 15:00 and 10:00, which the all-day request must drop.
    sheet->setStart(QDate(2026, 6, 3).startOfDay().addSecs(15 * 3600));
    sheet->setEnd(QDate(2026, 6, 5).startOfDay().addSecs(10 * 3600));
    tap(find<SwitchRow>("allDayRow"));
    // Waits for the switch to take effect before the rows and the request are looked at.
    ASSERT_TRUE(waitUntil([&] { return sheet->allDay(); }));
    // Its rows show no time pills.
    EXPECT_EQ(sheet->lower()->findChild<QWidget*>(QStringLiteral("startsRow"))->findChild<QWidget*>(QStringLiteral("timePill")), nullptr);
    // The date pill stays, since an all-day event still has days to choose.
    EXPECT_NE(sheet->lower()->findChild<QWidget*>(QStringLiteral("startsRow"))->findChild<QWidget*>(QStringLiteral("datePill")), nullptr);
    tapDone(sheet->header());
    ASSERT_TRUE(settles(answer));
    ASSERT_EQ(sent.size(), 1u);
    const WorkEventUpsertRequest& request = sent[0].work_event_upsert_request();
    EXPECT_EQ(request.id(), 0u);
    EXPECT_TRUE(request.all_day());
    EXPECT_EQ(request.starts_at(), QDate(2026, 6, 3).startOfDay().toSecsSinceEpoch());
    // Read back in local time. The end is the last second of 5 June, so the last day is counted in
    // and the event covers the three days from 3 to 5 June.
    const QDateTime end = QDateTime::fromSecsSinceEpoch(request.ends_at());
    EXPECT_EQ(end.date(), QDate(2026, 6, 5));
    EXPECT_EQ(end.time(), QTime(23, 59, 59));
    EXPECT_EQ(request.see_by(), "all");  // the space says nothing: every member
    EXPECT_EQ(request.open_by(), "all");
    EXPECT_EQ(request.edit_by(), "creator");
}

TEST_F(WorkItemSheetTest, ADeletedEventGoesAtTheFirstTapAndAFailedOneStays)
{
    // Plain seconds, so that adding 3600 makes the event one hour long.
    const std::int64_t nine = QDate(2026, 6, 10).startOfDay().addSecs(9 * 3600).toSecsSinceEpoch();
    auto answer = futureOf(showWorkEventSheet(&window, kSheetSpace, {}, storedEvent(nine, nine + 3600), {anna}));
    FakeClock::settle();
    auto* sheet = window.findChild<WorkEventSheet*>();
    ASSERT_NE(sheet, nullptr);
    refuseNext = true;
    tap(find<QWidget>("deleteEvent"));
    // Deleting runs under the same saving flag as Done, so the end of that flag tells that the
    // refusal has been handled.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1 && !sheet->isSaving(); }));
    EXPECT_FALSE(answer.isDone());
    EXPECT_EQ(toasts->currentText(), appStrings().workSaveFailed());
    // The sheet is still open, and its button works again. The refusal was used up by the first
    // tap, so this one goes through.
    tap(find<QWidget>("deleteEvent"));
    ASSERT_TRUE(settles(answer));
    EXPECT_TRUE(answer.result());
    // The second entry is the delete that succeeded; the first is the refused one.
    EXPECT_EQ(sent[1].work_event_delete_request().id(), 9u);
}

}  // namespace
}  // namespace kestu::tests
