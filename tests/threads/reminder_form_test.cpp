// The reminder form's dates, fields and saving, the schedule picker and its
// wheel, and the list of scheduled reminders.
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/reminder_form.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kSavedChat = 9;

// Keeps just the part of each column, so a whole column order can be compared with a plain list.
std::vector<ReminderSchedulePart> partsOf(const std::vector<ReminderScheduleField>& fields)
{
    std::vector<ReminderSchedulePart> parts;
    for (const auto& f : fields)
        parts.push_back(f.part);
    return parts;
}

// The reference points into the given vector. When that vector is a temporary, the result has to
// be used within the same statement. A missing column throws, which fails the test instead of
// reading past the end.
const ReminderScheduleField& fieldOf(const std::vector<ReminderScheduleField>& fields, ReminderSchedulePart part)
{
    for (const auto& f : fields)
        if (f.part == part)
            return f;
    throw std::logic_error("no such column");
}

// Builds the time in the machine's own zone, so expected values and the form's dates are compared
// in the same zone wherever the tests run.
QDateTime local(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

TEST(ReminderDates, MonthsClampTheDay)
{
    // An empty optional means that this part keeps its value from the starting date; each case
    // changes a single part.
    struct Case {
        const char* what;
        QDateTime from;
        std::optional<int> year, month, day, hour, minute;
        QDateTime to;
    };
    const Case cases[] = {
        {"31 January to February", local(2027, 1, 31, 9, 5, 40), {}, 2, {}, {}, {}, local(2027, 2, 28, 9, 5)},
        {"31 January to February of a leap year", local(2028, 1, 31, 9, 5), {}, 2, {}, {}, {}, local(2028, 2, 29, 9, 5)},
        {"29 February 2028 to 2029", local(2028, 2, 29, 9, 5), 2029, {}, {}, {}, {}, local(2029, 2, 28, 9, 5)},
        {"day 31 in April", local(2027, 4, 10, 9, 5), {}, {}, 31, {}, {}, local(2027, 4, 30, 9, 5)},
        {"a new hour drops the seconds", local(2027, 4, 10, 9, 5, 59), {}, {}, {}, 17, {}, local(2027, 4, 10, 17, 5)},
    };
    // The day is cut to the length of the target month instead of spilling over: 31 January with
    // month 2 gives 28 February in 2027 and 29 in 2028. Seconds are dropped too, so 9:05:40
    // becomes 9:05:00.
    for (const Case& c : cases)
        EXPECT_EQ(reminderWithDate(c.from, c.year, c.month, c.day, c.hour, c.minute), c.to) << c.what;
    // Without a year February has 29 days, so a yearly reminder can stand on the 29th. With a year
    // the leap rule decides: 1900 divides by 100 but not by 400 and has 28 days, while 2000 has
    // 29.
    EXPECT_EQ(reminderDaysIn(2, std::nullopt), 29);
    EXPECT_EQ(reminderDaysIn(2, 1900), 28);
    EXPECT_EQ(reminderDaysIn(2, 2000), 29);
    EXPECT_EQ(reminderDaysIn(11, 2027), 30);
}

TEST(ReminderLocales, FieldsFollowTheLocalesOrderAndClock)
{
    using P = ReminderSchedulePart;
    // The columns expected for a one-time date and for a yearly one; the yearly list is the same
    // order with the year left out. The separator stands between hour and minute and is a letter
    // in fr_CA.
    struct Case {
        const char* locale;
        std::vector<P> once;
        std::vector<P> yearly;
        QString separator;
    };
    const Case cases[] = {
        {"en_US", {P::month, P::day, P::year, P::hour, P::minute, P::period}, {P::month, P::day, P::hour, P::minute, P::period},
         QStringLiteral(":")},
        {"de_DE", {P::day, P::month, P::year, P::hour, P::minute}, {P::day, P::month, P::hour, P::minute}, QStringLiteral(":")},
        {"fr_CA", {P::year, P::month, P::day, P::hour, P::minute}, {P::month, P::day, P::hour, P::minute}, QStringLiteral("h")},
        {"ja_JP", {P::year, P::month, P::day, P::hour, P::minute}, {P::month, P::day, P::hour, P::minute}, QStringLiteral(":")},
    };
    for (const Case& c : cases) {
        // The form gets its present time from the test, so the columns do not depend on the day
        // the tests run. The false leaves the choice between a 12-hour and a 24-hour clock to the
        // locale.
        ReminderForm form(kSavedChat, QLocale(QString::fromLatin1(c.locale)), false, local(2027, 3, 10, 14, 30));
        EXPECT_EQ(partsOf(form.scheduleFields()), c.once) << c.locale;
        EXPECT_EQ(form.picker()->separator(), c.separator) << c.locale;
        form.setRepeating(true);
        form.setRepeatKind(REMINDER_YEARLY);
        EXPECT_EQ(partsOf(form.scheduleFields()), c.yearly) << c.locale;
    }
    ReminderForm weekly(kSavedChat, QLocale(QStringLiteral("de_DE")), false, local(2027, 3, 10, 14, 30));
    weekly.setRepeating(true);
    weekly.setRepeatKind(REMINDER_WEEKLY);
    // A weekly reminder has one weekday column in place of the date, and a daily one keeps nothing
    // but the time.
    EXPECT_EQ(partsOf(weekly.scheduleFields()), (std::vector<P>{P::weekday, P::hour, P::minute}));
    weekly.setRepeatKind(REMINDER_DAILY);
    EXPECT_EQ(partsOf(weekly.scheduleFields()), (std::vector<P>{P::hour, P::minute}));
    // A 24-hour setting drops the period even in en-US.
    ReminderForm clock24(kSavedChat, QLocale(QStringLiteral("en_US")), true, local(2027, 3, 10, 14, 30));
    EXPECT_EQ(fieldOf(clock24.scheduleFields(), P::hour).count, 24);
}

TEST(ReminderFormWheels, TheTwelveHourWheelKeepsTheHalfAndYearlyFebruaryLowersTheDay)
{
    using P = ReminderSchedulePart;
    ReminderForm form(kSavedChat, QLocale(QStringLiteral("en_US")), false, local(2027, 1, 31, 14, 25));
    auto fields = form.scheduleFields();
    // 14:25 lies in the afternoon, so the hour wheel stands at 14 - 12 = 2 and the period wheel at
    // 1.
    EXPECT_EQ(fieldOf(fields, P::hour).value, 2);
    EXPECT_EQ(fieldOf(fields, P::hour).count, 12);
    EXPECT_EQ(fieldOf(fields, P::period).value, 1);
    // The hour wheel gives a number within the half of the day, and the form adds the half it
    // already has: 5 in the afternoon becomes 12 + 5 = 17.
    fieldOf(fields, P::hour).change(5);
    EXPECT_EQ(form.due().time().hour(), 17);  // still the afternoon
    // The columns are fetched again for each edit, because the list taken earlier still holds the
    // values from before the change. Moving to the first half turns 17 into 17 - 12 = 5.
    fieldOf(form.scheduleFields(), P::period).change(0);
    EXPECT_EQ(form.due().time().hour(), 5);
    // The twelve-hour wheel runs from 0 to 11, and its 0 is shown as 12; in the morning half that
    // is midnight, hour 0.
    fieldOf(form.scheduleFields(), P::hour).change(0);
    EXPECT_EQ(form.due().time().hour(), 0);
    EXPECT_EQ(fieldOf(form.scheduleFields(), P::hour).label(0), QStringLiteral("12"));

    // Switching to repeating and back keeps the one-time date.
    const QDateTime once = form.due();
    form.setRepeating(true);
    EXPECT_EQ(form.day(), 31);
    form.setRepeatKind(REMINDER_YEARLY);
    // The repeating day was 31 and no year is known, so February lowers it to 29, and the day
    // wheel shrinks to 29 items with it.
    fieldOf(form.scheduleFields(), P::month).change(2);
    EXPECT_EQ(form.month(), 2);
    EXPECT_EQ(form.day(), 29);
    EXPECT_EQ(fieldOf(form.scheduleFields(), P::day).count, 29);
    form.setRepeating(false);
    // The repeating month and day are held apart from the one-time date, so the edits above must
    // not have moved it.
    EXPECT_EQ(form.due(), once);
    EXPECT_EQ(form.mode(), REMINDER_ONCE);
    // The one-time month goes from 31 January to the end of February.
    fieldOf(form.scheduleFields(), P::month).change(2);
    // Here the year is known and 2027 is not a leap year, so the day ends at 28, unlike the 29 of
    // the yearly form above.
    EXPECT_EQ(form.due().date(), QDate(2027, 2, 28));
}

// The server handler stores each saved-items request and returns nothing, which leaves the request
// open. A test then waits for the request to arrive in asks and answers it by its index, so it can
// look at the form or list while the answer is still due.
class ReminderSaving : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        server.on(Envelope::kSavedItemsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            asks.push_back(request);
            return std::nullopt;
        });
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        window->show();
        installAppMessenger(window.get());
    }
    void TearDown() override
    {
        window.reset();
        ChatFixture::TearDown();
    }
    // The index counts requests in order of arrival; at() throws if that request has not come yet.
    // No response means an error envelope, which plays the failed case.
    void reply(std::size_t index, std::optional<SavedItemsResponse> response)
    {
        Envelope envelope;
        if (response)
            *envelope.mutable_saved_items_response() = *response;
        else
            envelope.mutable_error()->set_reason("nope");
        server.reply(asks.at(index), envelope);
    }

    std::vector<Envelope> asks;
    std::unique_ptr<QWidget> window;
};

TEST_F(ReminderSaving, ANewFormSavesAboutFiveMinutesAheadAndRefusesThePresentMinute)
{
    // One fixed time goes both to the form and to save, so the checks on what lies in the future
    // do not depend on the real clock. The 42 seconds matter for the sums below.
    const QDateTime now = local(2027, 3, 10, 14, 30, 42);
    auto* form = new ReminderForm(kSavedChat, QLocale(QStringLiteral("de_DE")), false, now);
    QPointer<ChatSheet> holder = openChatSheet(window.get(), form, {});
    EXPECT_FALSE(form->canSave());
    form->setText(QStringLiteral("   "));
    EXPECT_FALSE(form->canSave());
    form->setText(QStringLiteral("  Call mum "));
    ASSERT_TRUE(form->canSave());
    runLogged(form->save(now), QStringLiteral("test save"));
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 1; }));
    const SavedReminder& sent = asks[0].saved_items_request().reminder();
    EXPECT_EQ(sent.text(), "Call mum");
    EXPECT_EQ(sent.repeat(), REMINDER_ONCE);
    const std::int64_t ahead = sent.due_at() - now.toSecsSinceEpoch();
    // Five minutes after 14:30:42 is 14:35:42, and without its seconds 14:35:00, which is 258
    // seconds ahead. Dropping the seconds can cost up to 59, hence a range and not exactly 300.
    EXPECT_GE(ahead, 240);
    EXPECT_LE(ahead, 300);
    EXPECT_EQ(sent.due_at() % 60, 0);
    EXPECT_EQ(sent.utc_offset(), now.offsetFromUtc());
    EXPECT_EQ(sent.day(), 10u);
    EXPECT_EQ(sent.id(), form->reminderId());
    // An error must end the saving state and leave the sheet open, so that the same form can be
    // saved again below.
    reply(0, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !form->saving(); }));
    EXPECT_EQ(appMessenger()->currentText(), appStrings().savedSaveFailed());
    EXPECT_TRUE(holder);

    // The current minute is not in the future.
    using P = ReminderSchedulePart;
    // Minute 30 makes the due time 14:30:00, which is 42 seconds before the fixed present, so the
    // form has to refuse it.
    fieldOf(form->scheduleFields(), P::minute).change(30);
    // Takes the earlier failure toast away, so that the text read next can come only from this
    // save.
    appMessenger()->hideCurrentSnackBar();
    runLogged(form->save(now), QStringLiteral("test save now"));
    // A refused save sends nothing that could be waited for, so pending work is run to its end
    // before the request count is checked.
    FakeClock::settle();
    EXPECT_EQ(appMessenger()->currentText(), appStrings().savedFutureDate());
    EXPECT_EQ(asks.size(), 1u);

    // Weekly on the same day at an hour already past: a week later.
    form->setRepeating(true);
    form->setRepeatKind(REMINDER_WEEKLY);
    runLogged(form->save(now), QStringLiteral("test save weekly"));
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 2; }));
    const SavedReminder& weekly = asks[1].saved_items_request().reminder();
    EXPECT_EQ(weekly.repeat(), REMINDER_WEEKLY);
    // The weekday is that of 10 March and the hour is 14:30, already 42 seconds past. The next
    // match is seven days on, 17 March at the same hour.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(weekly.due_at()), local(2027, 3, 17, 14, 30));
    EXPECT_EQ(weekly.id(), sent.id());  // one id per form
    // For a save, a response without any content is success and closes the sheet; the list test
    // below treats the same empty response as a failed load.
    reply(1, SavedItemsResponse());
    EXPECT_TRUE(waitUntil([&] { return holder.isNull(); }));
}

TEST_F(ReminderSaving, TheListShowsRowsEmptyTextOrRetry)
{
    auto* list = new SavedReminders(kSavedChat);
    openChatSheet(window.get(), list, {});
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 1; }));
    EXPECT_TRUE(asks[0].saved_items_request().list_reminders());
    EXPECT_EQ(list->face(), SavedReminders::Face::loading);

    // A response without a list is not the same as a list without rows: the first gives the retry
    // face, the second the empty text.
    reply(0, SavedItemsResponse());  // no list at all
    ASSERT_TRUE(waitUntil([&] { return list->face() != SavedReminders::Face::loading; }));
    EXPECT_EQ(list->face(), SavedReminders::Face::retry);

    list->retry();
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 2; }));
    EXPECT_EQ(list->face(), SavedReminders::Face::loading);
    SavedItemsResponse empty;
    // Calling the mutable accessor is enough to mark the list as present, though no reminder is
    // added to it.
    empty.mutable_reminder_list();
    reply(1, empty);
    ASSERT_TRUE(waitUntil([&] { return list->face() == SavedReminders::Face::empty; }));

    list->retry();
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 3; }));
    // An error envelope leads to the same retry face as the missing list did.
    reply(2, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return list->face() == SavedReminders::Face::retry; }));

    list->retry();
    ASSERT_TRUE(waitUntil([&] { return asks.size() == 4; }));
    SavedItemsResponse two;
    // Both reminders are due at 9:00 on the same day and differ only in text and repeat, so the
    // subtitles below can differ only through the repeat.
    for (const char* text : {"Call mum", "Stretch"}) {
        SavedReminder* r = two.mutable_reminder_list()->add_reminders();
        r->set_text(text);
        r->set_due_at(local(2027, 3, 11, 9, 0).toSecsSinceEpoch());
        r->set_repeat(std::string(text) == "Stretch" ? REMINDER_DAILY : REMINDER_ONCE);
    }
    reply(3, two);
    ASSERT_TRUE(waitUntil([&] { return list->face() == SavedReminders::Face::list; }));
    ASSERT_EQ(list->reminders().size(), 2u);
    EXPECT_EQ(list->reminders()[0].text(), "Call mum");
    const QString daily = reminderRowSubtitle(list->reminders()[1], QLocale(QStringLiteral("de_DE")), true);
    EXPECT_TRUE(daily.endsWith(QStringLiteral(" · ") + appStrings().savedDaily())) << daily.toStdString();
    EXPECT_TRUE(daily.contains(QStringLiteral("09:00"))) << daily.toStdString();
    // A one-time row has a single dot, since no repeat word is added at its end.
    EXPECT_EQ(reminderRowSubtitle(list->reminders()[0], QLocale(QStringLiteral("de_DE")), true).count(u'·'), 1);
}

TEST(ScheduleWheelSteps, EveryRunOfTwentyFourPixelsIsOneItem)
{
    // The deltas go in one after another, and each target is what that one call returns; an empty
    // target means that the wheel does not move yet.
    struct Case {
        const char* what;
        int selected;
        int count;
        std::vector<double> deltas;
        std::vector<std::optional<int>> targets;
    };
    const Case cases[] = {
        {"one step of 100 px", 5, 10, {100}, {6}},
        {"three steps of 10 px", 5, 10, {10, 10, 10}, {std::nullopt, std::nullopt, 6}},
        {"10 down, then 20 up", 5, 10, {10, -20}, {std::nullopt, std::nullopt}},
        {"up at the first item", 0, 10, {-30}, {0}},
        {"down at the last item", 9, 10, {30}, {9}},
        {"steps chain from the pending target", 5, 10, {30, 30, -30}, {6, 7, 6}},
    };
    // A call moves by at most one item, so 100 px gives 6 and not 9. Small steps add up: 10 + 10
    // stays under 24, the third 10 passes it. At either end the target is held at the first or
    // last item.
    for (const Case& c : cases) {
        // The distance so far and the pending target live in this object, so each case needs a new
        // one.
        ScheduleWheelSteps steps;
        std::vector<std::optional<int>> got;
        for (double dy : c.deltas)
            got.push_back(steps.feed(dy, c.selected, c.count));
        EXPECT_EQ(got, c.targets) << c.what;
    }
    ScheduleWheelSteps steps;
    // While a target is pending, later steps count from it and not from the selected item.
    // Settling on that same item clears it, so the next step starts from the selection again.
    EXPECT_EQ(steps.feed(30, 2, 10), 3);
    steps.settled(3);
    EXPECT_EQ(steps.pending(), std::nullopt);
    EXPECT_EQ(steps.feed(30, 3, 10), 4);
    steps.settled(3);  // an older animation ending leaves the newer target
    EXPECT_EQ(steps.pending(), 4);
}

TEST(SchedulePicker, OpensInPlaceClosesOnTheChosenItemAndRenewsChangedWheels)
{
    using P = ReminderSchedulePart;
    int chosenDay = 0;
    // Days start at 1 and minutes at 0, so day 31 is item 30. The day's callback just notes the
    // value; passing new fields back to the picker is left to the test, as it would be to the
    // picker's owner.
    const auto days = [&](int count, int value) {
        ReminderScheduleField day{P::day, value, 1, count, 1, [](int v) { return QString::number(v); },
                                  [&](int v) { chosenDay = v; }};
        ReminderScheduleField minute{P::minute, 7, 0, 60, 1, [](int v) { return QString::number(v); }, {}};
        return std::vector<ReminderScheduleField>{day, minute};
    };
    QWidget host;
    host.resize(400, 200);
    auto* picker = new ReminderSchedulePicker(days(31, 31), QStringLiteral(":"), &host);
    picker->setGeometry(0, 0, 400, 140);
    host.show();
    EXPECT_EQ(picker->targetHeight(), kSchedulePickerClosed);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->columnRect(0).center());
    EXPECT_EQ(picker->openPart(), P::day);
    EXPECT_EQ(picker->targetHeight(), kSchedulePickerOpen);
    ASSERT_NE(picker->wheel(), nullptr);
    EXPECT_EQ(picker->wheel()->selectedIndex(), 30);

    // A month change gives the days a new count: a fresh wheel at the new value.
    picker->setFields(days(28, 28));
    ASSERT_NE(picker->wheel(), nullptr);
    EXPECT_EQ(picker->wheel()->field().count, 28);
    EXPECT_EQ(picker->wheel()->selectedIndex(), 27);

    // A tap on another item turns the wheel; on the chosen one it closes.
    ScheduleWheel* wheel = picker->wheel();
    wheel->resize(wheel->width(), kSchedulePickerOpen);
    // Item 26 stands for day 26 + 1 = 27. With 0 as the second argument the callback has already
    // run when the call returns, so no wait is needed.
    wheel->animateTo(26, 0);
    EXPECT_EQ(chosenDay, 27);
    picker->setFields(days(28, 27));
    // Fetched again because setFields may have put a new wheel in place of the one held before.
    wheel = picker->wheel();
    ASSERT_NE(wheel, nullptr);
    // The chosen item lies in the middle of the wheel, so the wheel gets its open height first;
    // then a click at its centre hits that item.
    wheel->resize(wheel->width(), kSchedulePickerOpen);
    QTest::mouseClick(wheel, Qt::LeftButton, {}, QPoint(wheel->width() / 2, wheel->height() / 2));
    EXPECT_EQ(picker->openPart(), std::nullopt);
    EXPECT_EQ(picker->targetHeight(), kSchedulePickerClosed);
}

}  // namespace
}  // namespace kestu::tests
