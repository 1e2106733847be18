/*
 * Exercises the chat helpers: album and message ids, polls, call records, history paging and
 * search, edits and reminders. Small builders make the protobuf input, and the tests compare the
 * returned values or, for votes and history requests, the encoded bytes. History pages are built
 * newest first, and the window and cursor checks lean on that order. Reminder tests pass in both
 * the current time and the zone, so their results don't depend on the machine's clock, though its
 * time-zone data must be installed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QtCore/QTimeZone>

#include "app/protocol/message.h"
#include "app/protocol/wire.h"
#include "kestu_message.pb.h"

namespace kestu {
namespace {

TEST(AlbumGroupId, OnlyTheFullFormIsAnAlbum)
{
    // The first number must lie in 2 to 30, and the second is accepted as 0, 1 or 2 here but not
    // as 3. The tail may be empty, yet the colon before it is required and a further colon is
    // refused. Numbers are read strictly, so " 3" with a space fails.
    const std::pair<const char*, std::optional<AlbumGroup>> cases[] = {
        {"album:3:1:k2x9", AlbumGroup{3, 1}},
        {"album:30:2:abc", AlbumGroup{30, 2}},
        {"album:2:0:", AlbumGroup{2, 0}},
        {"album:1:0:abc", std::nullopt},
        {"album:31:0:abc", std::nullopt},
        {"album:3:3:abc", std::nullopt},
        {"album:3:1", std::nullopt},
        {"album:3:1:a:b", std::nullopt},
        {"album:x:1:abc", std::nullopt},
        {"album::1:abc", std::nullopt},
        {"album: 3:1:abc", std::nullopt},
        {"Album:3:1:abc", std::nullopt},
        {"k2x9", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(albumGroup(id), expected) << id;
}

TEST(AlbumGroupId, SendsShareTheRightGroup)
{
    EXPECT_EQ(albumGroupId(3, 0, "f1"), "album:3:0:f1");
    // Writing an id and parsing it again must return the same pair, so a change of format has to
    // be made on both sides.
    EXPECT_EQ(albumGroup(albumGroupId(30, 2, "z")), (AlbumGroup{30, 2}));

    // Counts from 2 to 30 give the album form. Other groups fall back to the bare tail, which
    // albumGroup reads as no album.
    EXPECT_EQ(sendGroupId(2, 1, false, "f1"), "album:2:1:f1");
    EXPECT_EQ(sendGroupId(30, 0, false, "f1"), "album:30:0:f1");
    EXPECT_EQ(sendGroupId(31, 0, false, "f1"), "f1");  // too many for an album
    EXPECT_EQ(sendGroupId(5, 0, true, "f1"), "f1");    // held until online: never an album
    // Fewer than two items have nothing to be grouped with, so the id is empty and the given tail
    // is dropped.
    EXPECT_EQ(sendGroupId(1, 0, false, "f1"), "");
    EXPECT_EQ(sendGroupId(0, 0, false, "f1"), "");
}

// Builds a poll from (id, votes, mine) triples and keeps their order. Results of pollShares are
// compared by position, so the order of the triples matters.
Poll pollOf(bool multi, std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, bool>> options)
{
    Poll poll;
    poll.set_multi(multi);
    for (const auto& [id, votes, mine] : options) {
        PollOption* option = poll.add_options();
        option->set_id(id);
        option->set_votes(votes);
        option->set_mine(mine);
    }
    return poll;
}

TEST(ClientIds, MessageIdsAreTheMicrosecondsTimesAThousandPlusAFewRandomDigits)
{
    // Times a thousand this is about 1.7 * 10^18, which still fits in 64 bits.
    constexpr std::int64_t micros = 1'700'000'000'123'456;
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t id = clientMsgIdAt(micros);
        // Integer division strips the last three digits. A random part of 1000 or more would carry
        // into the time and fail here.
        EXPECT_EQ(id / 1000, std::uint64_t(micros));
        seen.insert(id);
    }
    // 200 draws from 0..999 land on more than one value.
    EXPECT_GT(seen.size(), 1u);

    // This form reads the real clock, so the check needs a machine whose time is past the fixed
    // stamp above.
    const std::uint64_t now = newClientMsgId();
    EXPECT_GT(now / 1000, std::uint64_t(micros));
}

TEST(ClientIds, GroupIdsAreTheTimeInBase36AndARandomSuffix)
{
    constexpr std::int64_t micros = 1'700'000'000'123'456;
    // 1700000000123456 in base 36.
    const std::string time = "gqll7vdgzk";
    // Proves the literal before it is used as a prefix, so a typo in it isn't mistaken for a fault
    // in groupIdAt.
    ASSERT_EQ(std::stoull(time, nullptr, 36), std::uint64_t(micros));
    for (int i = 0; i < 200; ++i) {
        const std::string id = groupIdAt(micros);
        ASSERT_TRUE(id.starts_with(time)) << id;
        const std::string suffix = id.substr(time.size());
        // The suffix has no padding, so its length varies. The empty case must stop the test here,
        // because std::stoull throws on an empty string.
        ASSERT_GE(suffix.size(), 1u);
        ASSERT_LE(suffix.size(), 4u);  // 2^20 - 1 is "mh33" in base 36
        EXPECT_EQ(suffix.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
        EXPECT_LT(std::stoull(suffix, nullptr, 36), 1u << 20);
    }
    // Today's microseconds also take ten base 36 digits, as 36^10 is about 3.7 * 10^15, so a
    // longer id shows that a suffix was added.
    EXPECT_GT(newGroupId().size(), time.size());
}

TEST(ClientIds, TextLengthIsCountedInUtf8Bytes)
{
    EXPECT_EQ(textBytes(QString()), 0u);
    EXPECT_EQ(textBytes(QStringLiteral("abc")), 3u);
    // QString::size() is 2 for this string and for the emoji below, yet both take 4 bytes, so the
    // UTF-16 length can't stand in for the byte count.
    EXPECT_EQ(textBytes(QStringLiteral("äé")), 4u);
    EXPECT_EQ(textBytes(QString::fromUtf8("\xF0\x9F\x98\x80")), 4u);  // one emoji, a surrogate pair in UTF-16
}

TEST(Polls, SharesAreRoundedAndAbsentWithoutVotes)
{
    EXPECT_EQ(pollShares(pollOf(false, {{1, 1, false}, {2, 2, false}})), (std::vector<std::optional<int>>{33, 67}));
    EXPECT_EQ(pollShares(pollOf(false, {{1, 1, false}, {2, 1, false}})), (std::vector<std::optional<int>>{50, 50}));
    // Shares are rounded one by one: 1 of 8 is 12.5 and 7 of 8 is 87.5, which become 13 and 88.
    // The sum may therefore be 101, and callers must not count on 100.
    EXPECT_EQ(pollShares(pollOf(false, {{1, 1, false}, {2, 7, false}})), (std::vector<std::optional<int>>{13, 88}));
    // With a total of zero there is nothing to divide by, so both entries are empty instead of 0
    // percent.
    EXPECT_EQ(pollShares(pollOf(false, {{1, 0, false}, {2, 0, false}})),
              (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    // The two counts add up to more than 32 bits can hold. The sum has to be made in a wider type,
    // or the shares would be far off 50.
    EXPECT_EQ(pollShares(pollOf(false, {{1, 0xFFFFFFFF, false}, {2, 0xFFFFFFFF, false}})),
              (std::vector<std::optional<int>>{50, 50}));
}

TEST(Polls, AVoteSendsTheWholeNewChoice)
{
    struct Case {
        const char* what;
        Poll poll;
        std::uint32_t tapped;
        std::vector<std::uint32_t> expected;
    };
    // The result is the full list of chosen options after the tap, not the difference. In a
    // single-choice poll a new option replaces the old one; in a multi-choice poll the tap toggles
    // one entry and keeps the rest. Adding 2 to 1 and 3 gives 1, 2, 3, so the tapped option isn't
    // simply appended.
    const Case cases[] = {
        {"single, new choice", pollOf(false, {{1, 0, false}, {2, 0, true}}), 1, {1}},
        {"single, tap own choice takes it back", pollOf(false, {{1, 0, false}, {2, 0, true}}), 2, {}},
        {"multi, add", pollOf(true, {{1, 0, true}, {2, 0, false}, {3, 0, true}}), 2, {1, 2, 3}},
        {"multi, remove", pollOf(true, {{1, 0, true}, {2, 0, false}, {3, 0, true}}), 3, {1}},
        {"multi, last one removed", pollOf(true, {{1, 0, true}, {2, 0, false}}), 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pollChoiceAfterTap(c.poll, c.tapped), c.expected) << c.what;

    // An empty choice is sent as a vote with no options at all.
    const VotePoll vote = votePollFor(9, pollOf(false, {{4, 1, true}}), 4);
    EXPECT_EQ(wire::encode(vote).toHex(' '), QByteArray("08 09"));
    const VotePoll three = votePollFor(9, pollOf(true, {{1, 0, true}, {2, 0, true}}), 3);
    // 12 03 is field 2 with a length of three bytes, followed by the packed ids 1, 2 and 3. The
    // empty choice above leaves this field out.
    EXPECT_EQ(wire::encode(three).toHex(' '), QByteArray("08 09 12 03 01 02 03"));
}

TEST(CallRecords, LabelAndTalkTime)
{
    // The record is missed but carries 75 seconds, to show that a missed call has no talk time
    // whatever the duration says. The second argument of callRecordLabel tells whether the call
    // was the user's own.
    CallLog call;
    call.set_missed(true);
    call.set_duration_s(75);
    EXPECT_EQ(callRecordLabel(call, true), CallRecordLabel::noAnswer);
    EXPECT_EQ(callRecordLabel(call, false), CallRecordLabel::missedCall);
    EXPECT_EQ(callRecordDuration(call), std::nullopt);
    // Clearing the flag is enough to bring out the stored 75 seconds as 1:15.
    call.set_missed(false);
    EXPECT_EQ(callRecordLabel(call, true), CallRecordLabel::outgoingCall);
    EXPECT_EQ(callRecordLabel(call, false), CallRecordLabel::incomingCall);
    EXPECT_EQ(callRecordDuration(call), QStringLiteral("1:15"));
    // Declined records are also marked missed, so declined has to be tested first. Both sides then
    // see the same label.
    CallLog declined;
    declined.set_missed(true);
    declined.set_declined(true);
    EXPECT_EQ(callRecordLabel(declined, true), CallRecordLabel::declined);
    EXPECT_EQ(callRecordLabel(declined, false), CallRecordLabel::declined);
    EXPECT_EQ(callRecordDuration(declined), std::nullopt);
    // The same order holds for failed: it wins over the missed flag set with it.
    CallLog failed;
    failed.set_missed(true);
    failed.set_failed(true);
    EXPECT_EQ(callRecordLabel(failed, true), CallRecordLabel::failed);
    EXPECT_EQ(callRecordLabel(failed, false), CallRecordLabel::failed);
    EXPECT_EQ(callRecordDuration(failed), std::nullopt);
    // Only a call this user missed is an alert.
    CallLog missed;
    missed.set_missed(true);
    EXPECT_TRUE(callRecordAlert(missed, false));
    EXPECT_FALSE(callRecordAlert(missed, true));
    // Both records have missed set, so an alert based on that flag alone would wrongly fire for
    // them.
    for (const CallLog& quiet : {declined, failed})
        for (bool mine : {true, false})
            EXPECT_FALSE(callRecordAlert(quiet, mine));

    // Hours appear from 3600 seconds on, and just then are the minutes padded: 600 is 10:00, while
    // 3725 = 3600 + 2 * 60 + 5 is 1:02:05. Seconds always have two digits.
    const std::pair<std::uint32_t, const char*> durations[] = {
        {0, "0:00"},     {9, "0:09"},       {59, "0:59"},      {600, "10:00"},
        {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {36000 + 61, "10:01:01"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(callDurationText(seconds), QString::fromLatin1(text)) << seconds;
}

// Takes the ids as they come, so a test can leave gaps or give an echo that doesn't match the
// message it asks for.
HistoryResponse pageOfIds(std::uint64_t aroundEcho, std::initializer_list<std::uint64_t> ids)
{
    HistoryResponse page;
    page.set_around_id(aroundEcho);
    for (std::uint64_t id : ids)
        page.add_messages()->set_id(id);
    return page;
}

// Ids fall by one from newest without gaps, so position i holds newest - i: 1000 and 50 give 1000
// down to 951. The count must not exceed newest, or the unsigned subtraction wraps.
HistoryResponse descendingPage(std::uint64_t newest, int count, std::uint64_t aroundEcho = 0)
{
    HistoryResponse page;
    page.set_around_id(aroundEcho);
    for (int i = 0; i < count; ++i)
        page.add_messages()->set_id(newest - std::uint64_t(i));
    return page;
}

TEST(History, RequestsAndPages)
{
    // 18 32 is field 3 with the page size of 50. Field 2 holds the id to start below and is absent
    // for the newest page; 64 is 100 in the second request.
    EXPECT_EQ(wire::encode(newestHistoryPage(7)).toHex(' '), QByteArray("08 07 18 32"));
    EXPECT_EQ(wire::encode(olderHistoryPage(7, 100)).toHex(' '), QByteArray("08 07 10 64 18 32"));
    EXPECT_EQ(historyWindow(7, 55).around_id(), 55u);
    EXPECT_EQ(newerHistoryPage(7, 55).after_id(), 55u);

    // A page short of 50 proves the end was reached, while a full one leaves it open. The two
    // helpers answer opposite questions, so their results are mirrored for the same count.
    EXPECT_TRUE(olderHistoryExhausted(descendingPage(100, 49)));
    EXPECT_FALSE(olderHistoryExhausted(descendingPage(100, 50)));
    EXPECT_TRUE(newerHistoryMayContinue(descendingPage(100, 50)));
    EXPECT_FALSE(newerHistoryMayContinue(descendingPage(100, 49)));
}

TEST(History, WindowsAreCheckedBeforeUse)
{
    // The server must echo the id asked for.
    EXPECT_EQ(readHistoryWindow(pageOfIds(0, {5, 4, 3}), 4).verdict, HistoryWindowVerdict::notSupported);
    EXPECT_EQ(readHistoryWindow(pageOfIds(9, {5, 4, 3}), 4).verdict, HistoryWindowVerdict::notSupported);
    // A window without the message is dropped.
    EXPECT_EQ(readHistoryWindow(pageOfIds(4, {5, 3}), 4).verdict, HistoryWindowVerdict::missesMessage);

    // 50 messages from 1000 down; the asked one at position i.
    struct Case {
        std::uint64_t around;
        HistoryWindowEdges edges;
    };
    // With n = 50 and the asked message at position i, the first flag (newer side) is set when i >
    // 24 and the second (older side) when n - i > 24. At i = 25 both differences are 25, so both
    // are set; one step either way clears one of them.
    const Case cases[] = {
        {1000, {false, true}},       // i = 0: newest, 50 older
        {1000 - 24, {false, true}},  // i = 24: not > 24
        {1000 - 25, {true, true}},   // i = 25: both sides
        {1000 - 26, {true, false}},  // i = 26: n - i = 24
        {1000 - 49, {true, false}},
    };
    for (const Case& c : cases) {
        const auto read = readHistoryWindow(descendingPage(1000, 50, c.around), c.around);
        ASSERT_EQ(read.verdict, HistoryWindowVerdict::usable);
        EXPECT_EQ(read.edges, c.edges) << c.around;
    }
}

TEST(HistorySearch, CursorMovesOnlyBackwards)
{
    SearchHistoryResponse page;
    page.set_has_more(true);
    page.set_next_before_id(400);
    // A previous cursor of 0 means no page was read yet, so the new one has nothing to be smaller
    // than.
    EXPECT_EQ(nextTextSearchCursor(page, 0), 400u);
    EXPECT_EQ(nextTextSearchCursor(page, 500), 400u);
    // Accepting an equal cursor would ask for the same page again and never finish.
    EXPECT_EQ(nextTextSearchCursor(page, 400), std::nullopt);  // not smaller
    EXPECT_EQ(nextTextSearchCursor(page, 300), std::nullopt);

    page.set_next_before_id(0);  // falls back to the last message of the page
    // Pages run from new to old, so the last message, 850, is the lowest id and the place to go on
    // from.
    page.add_messages()->set_id(900);
    page.add_messages()->set_id(850);
    EXPECT_EQ(nextTextSearchCursor(page, 1000), 850u);

    page.clear_messages();  // an empty page with nowhere to go on from
    EXPECT_EQ(nextTextSearchCursor(page, 1000), std::nullopt);

    // A usable cursor is set here, yet has_more = false ends the search first.
    page.set_next_before_id(200);
    page.set_has_more(false);
    EXPECT_EQ(nextTextSearchCursor(page, 1000), std::nullopt);
}

TEST(HistorySearch, TextAndMediaRequests)
{
    const SearchHistoryRequest text = textSearchPage(3, QStringLiteral("  hello "), 0);
    EXPECT_EQ(text.query(), "hello");
    EXPECT_TRUE(text.scan_cursor());
    // The flag is sent in both kinds of search, true for text and false for media. Presence is
    // checked separately because an unset field would also read as false.
    EXPECT_TRUE(text.has_scan_cursor());
    EXPECT_EQ(text.limit(), 30u);
    EXPECT_TRUE(text.has_owner_id());
    EXPECT_TRUE(text.media_filter().empty());

    const SearchHistoryRequest music = mediaSearchPage(3, MediaTab::music, 77);
    EXPECT_EQ(music.media_filter(), "music");
    EXPECT_FALSE(music.scan_cursor());
    EXPECT_TRUE(music.has_scan_cursor());
    EXPECT_EQ(music.before_id(), 77u);
    EXPECT_EQ(mediaSearchPage(3, MediaTab::media, 0).media_filter(), "media");
    EXPECT_EQ(mediaSearchPage(3, MediaTab::files, 0).media_filter(), "files");
}

TEST(Edits, WhatMayBeEditedAndSent)
{
    ChatMessage message;
    message.set_id(10);
    message.set_chat_id(2);
    message.set_sender_id(5);
    message.set_text("hello");
    EXPECT_TRUE(canEditMessage(message, 5));
    EXPECT_FALSE(canEditMessage(message, 6));
    // mutable_call() creates an empty call record, and its mere presence makes the message
    // uneditable although sender and text still fit.
    message.mutable_call();
    EXPECT_FALSE(canEditMessage(message, 5));
    message.clear_call();
    message.set_text("");
    EXPECT_FALSE(canEditMessage(message, 5));
    message.set_text("hello");

    EXPECT_EQ(editVerdict(message, "hello"), EditVerdict::nothingToSend);
    // An edit can't empty a message: no text counts as nothing to send, just like unchanged text.
    EXPECT_EQ(editVerdict(message, ""), EditVerdict::nothingToSend);
    EXPECT_EQ(editVerdict(message, "hello!"), EditVerdict::send);
    // The limit is inclusive: exactly kMaxTextBytes bytes are sent and one more is too long.
    EXPECT_EQ(editVerdict(message, std::string(kMaxTextBytes, 'a')), EditVerdict::send);
    EXPECT_EQ(editVerdict(message, std::string(kMaxTextBytes + 1, 'a')), EditVerdict::tooLong);

    const EditMessageRequest request = editRequest(message, "hi");
    EXPECT_EQ(request.chat_id(), 2u);
    EXPECT_EQ(request.message_id(), 10u);
    EXPECT_EQ(request.text(), "hi");
}

// Holds the one zone in which the reminder tests build and compare times. Berlin changes between
// one and two hours ahead of UTC, so wrong handling of the offset shows up.
class Reminders : public ::testing::Test {
protected:
    const QTimeZone zone{QByteArrayLiteral("Europe/Berlin")};

    // An unknown zone id gives an invalid QTimeZone, not an exception. A fatal failure here keeps
    // the test body from running with it.
    void SetUp() override { ASSERT_TRUE(zone.isValid()) << "no time-zone data (tzdata)"; }

    QDateTime local(int y, int mo, int d, int h, int mi) const
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), zone);
    }

    // Sets just the repeat and the clock time. The test must fill in the weekday, day, month or
    // date that its repeat kind needs.
    static ReminderSchedule schedule(ReminderRepeat repeat, QTime time)
    {
        ReminderSchedule s;
        s.repeat = repeat;
        s.time = time;
        return s;
    }
};

TEST_F(Reminders, DailyAndWeekly)
{
    const QDateTime now = local(2024, 5, 15, 12, 0);  // a Wednesday

    EXPECT_EQ(reminderDueAt(schedule(REMINDER_DAILY, QTime(18, 30)), now, zone), local(2024, 5, 15, 18, 30));
    // The due time must be later than now: 12:00 asked for at 12:00 sharp moves to the next day.
    EXPECT_EQ(reminderDueAt(schedule(REMINDER_DAILY, QTime(12, 0)), now, zone), local(2024, 5, 16, 12, 0));
    EXPECT_EQ(reminderDueAt(schedule(REMINDER_DAILY, QTime(9, 0)), now, zone), local(2024, 5, 16, 9, 0));

    struct Case {
        int weekday;
        QTime time;
        QDateTime expected;
    };
    // Weekdays run from 1 for Monday to 7 for Sunday, as in QDate. From Wednesday (3) to Monday
    // (1) is (1 - 3 + 7) % 7 = 5 days, hence the 20th. A difference of 0 is today or, once the
    // time has passed, a full week on.
    const Case weekly[] = {
        {3, QTime(13, 0), local(2024, 5, 15, 13, 0)},  // today, later
        {3, QTime(11, 0), local(2024, 5, 22, 11, 0)},  // today, already past
        {5, QTime(8, 0), local(2024, 5, 17, 8, 0)},    // Friday this week
        {1, QTime(8, 0), local(2024, 5, 20, 8, 0)},    // Monday: counted forward
        {7, QTime(8, 0), local(2024, 5, 19, 8, 0)},
    };
    for (const Case& c : weekly) {
        ReminderSchedule s = schedule(REMINDER_WEEKLY, c.time);
        s.weekday = c.weekday;
        EXPECT_EQ(reminderDueAt(s, now, zone), c.expected) << c.weekday;
    }
}

TEST_F(Reminders, MonthlyClampsToTheMonthsLastDay)
{
    struct Case {
        QDateTime now;
        int day;
        QDateTime expected;
    };
    // The wanted day is cut to the length of the month being tried and is not changed for good:
    // day 31 falls on the 30th in April but on the 31st again in May.
    const Case cases[] = {
        {local(2024, 1, 31, 10, 0), 31, local(2024, 1, 31, 12, 0)},
        {local(2024, 1, 31, 13, 0), 31, local(2024, 2, 29, 12, 0)},  // leap year
        {local(2023, 1, 31, 13, 0), 31, local(2023, 2, 28, 12, 0)},
        {local(2023, 2, 10, 9, 0), 30, local(2023, 2, 28, 12, 0)},  // this month, clamped
        {local(2023, 4, 30, 13, 0), 31, local(2023, 5, 31, 12, 0)},
        {local(2023, 12, 31, 13, 0), 31, local(2024, 1, 31, 12, 0)},  // over the year's end
        {local(2023, 3, 5, 9, 0), 1, local(2023, 4, 1, 12, 0)},
    };
    for (const Case& c : cases) {
        ReminderSchedule s = schedule(REMINDER_MONTHLY, QTime(12, 0));
        s.day = c.day;
        EXPECT_EQ(reminderDueAt(s, c.now, zone), c.expected) << c.now.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(Reminders, YearlyFollowsLeapYears)
{
    ReminderSchedule s = schedule(REMINDER_YEARLY, QTime(9, 0));
    s.month = 2;
    s.day = 29;
    EXPECT_EQ(reminderDueAt(s, local(2024, 1, 1, 0, 0), zone), local(2024, 2, 29, 9, 0));
    // This year's date has passed and 2025 has no 29 February, so the day is cut to 28. The
    // schedule keeps 29, which is why 2028 below gets it back.
    EXPECT_EQ(reminderDueAt(s, local(2024, 3, 1, 0, 0), zone), local(2025, 2, 28, 9, 0));
    EXPECT_EQ(reminderDueAt(s, local(2027, 3, 1, 0, 0), zone), local(2028, 2, 29, 9, 0));
    s.month = 12;
    s.day = 31;
    // Now equals this year's due time, so the reminder moves on a whole year.
    EXPECT_EQ(reminderDueAt(s, local(2024, 12, 31, 9, 0), zone), local(2025, 12, 31, 9, 0));
}

TEST_F(Reminders, DailyAcrossADaylightSavingChangeKeepsTheClockTime)
{
    // 2024-03-31 is 23 hours long in Berlin.
    const QDateTime now = local(2024, 3, 30, 20, 0);
    // Adding 24 hours to 8:00 on the 30th would give 9:00 on the 31st. The date has to move on and
    // the clock time be applied afresh.
    const QDateTime due = reminderDueAt(schedule(REMINDER_DAILY, QTime(8, 0)), now, zone);
    EXPECT_EQ(due, local(2024, 3, 31, 8, 0));
    EXPECT_EQ(due.toTimeZone(zone).time(), QTime(8, 0));
}

TEST_F(Reminders, OnlyFutureRemindersAreSent)
{
    const QDateTime now = local(2024, 6, 1, 12, 0);
    // 11:59 is one minute before now. A one-time reminder has no next turn to move to, so nothing
    // is built.
    ReminderSchedule once = schedule(REMINDER_ONCE, QTime(11, 59));
    once.date = QDate(2024, 6, 1);
    EXPECT_EQ(savedReminderFor(1, QStringLiteral("x"), false, once, now, zone), std::nullopt);
    once.time = QTime(12, 1);
    const auto reminder = savedReminderFor(77, QStringLiteral("  Call mum "), true, once, now, zone);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->id(), 77u);
    EXPECT_EQ(reminder->text(), "Call mum");
    EXPECT_EQ(reminder->due_at(), local(2024, 6, 1, 12, 1).toSecsSinceEpoch());
    EXPECT_EQ(reminder->utc_offset(), 7200);  // summer time
    EXPECT_TRUE(reminder->confirm());
    EXPECT_EQ(reminder->repeat(), REMINDER_ONCE);

    ReminderSchedule monthly = schedule(REMINDER_MONTHLY, QTime(9, 0));
    monthly.day = 15;
    // The 15th has passed, so this is due in December, when Berlin is one hour ahead. The offset
    // therefore can't be a fixed number for the zone.
    const auto winter = savedReminderFor(2, QStringLiteral("rent"), false, monthly, local(2024, 11, 20, 9, 0), zone);
    ASSERT_TRUE(winter);
    EXPECT_EQ(winter->utc_offset(), 3600);
    EXPECT_EQ(winter->day(), 15u);
}

}  // namespace
}  // namespace kestu
