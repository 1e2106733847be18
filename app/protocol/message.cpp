/*
 * Turns chat messages, polls, call logs and history replies into the decisions and requests the
 * client needs, without sending anything itself. Paging works as a loop: a builder makes a
 * request, and a reader of the reply says whether and where to go on. The reminder code likewise
 * first computes a due time in the user's zone and then builds a message only if that time lies
 * ahead. Apart from the random generator behind the new ids, no state is kept between calls, and
 * time-dependent rules take the time as an argument so that results can be reproduced.
 */
#include "app/protocol/message.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>

#include <QtCore/QTimeZone>

#include "kestu_message.pb.h"

namespace kestu {

namespace {

// A plain decimal number, nothing around it.
std::optional<int> smallNumber(std::string_view text)
{
    // Three characters at most keep the value far from overflow. A minus sign still parses, so
    // "-1" yields -1 and the caller has to check the range.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so "3a" parses as 3 and only
    // the end check refuses it.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<AlbumGroup> albumGroup(std::string_view groupId)
{
    constexpr std::string_view prefix = "album:";
    if (!groupId.starts_with(prefix))
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t colon = groupId.find(':', from);
        // For the last piece `colon` is npos, and substr cuts the oversized length down to the
        // rest of the text.
        parts.push_back(groupId.substr(from, colon - from));
        if (colon == std::string_view::npos)
            break;
        from = colon + 1;
    }
    // Empty pieces count: "album:3:1:" has four and passes with an empty id, while an id that
    // itself contains a colon makes five and is refused. Fresh ids must therefore be free of
    // colons.
    if (parts.size() != 4)
        return std::nullopt;
    const auto count = smallNumber(parts[1]);
    const auto layout = smallNumber(parts[2]);
    if (!count || !layout || *count < kAlbumMinItems || *count > kAlbumMaxItems || *layout < 0 || *layout > 2)
        return std::nullopt;
    return AlbumGroup{*count, *layout};
}

std::string albumGroupId(int count, int layout, std::string_view freshId)
{
    return "album:" + std::to_string(count) + ":" + std::to_string(layout) + ":" + std::string(freshId);
}

std::string sendGroupId(int visualItems, int layout, bool whenOnline, std::string_view freshId)
{
    // With layout 1, 3 items give "album:3:1:<id>"; 31 items, or 3 items sent when online, fall
    // through to the plain id, and a single item gets no group.
    if (visualItems >= kAlbumMinItems && visualItems <= kAlbumMaxItems && !whenOnline)
        return albumGroupId(visualItems, layout, freshId);
    if (visualItems >= 2)
        return std::string(freshId);
    return {};
}

namespace {

// Ids need to differ, not to be secret.
std::mt19937_64& idRandom()
{
    // Seeded once, on first use, and shared by message and group ids. Each draw changes the
    // generator without a lock, so calls must not overlap between threads.
    static std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

std::uint64_t randomBelow(std::uint64_t bound)
{
    // The distribution includes both ends, hence the minus one. `bound` must be at least 1, as 0
    // would wrap to the largest 64-bit value.
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(idRandom());
}

std::int64_t nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string base36(std::uint64_t value)
{
    constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    // The loop body runs before the test so that 0 becomes "0" and not an empty text. Digits come
    // out lowest first and go in at the front: 71 gives "z" (35), then "1", so "1z".
    do {
        text.insert(text.begin(), digits[value % 36]);
        value /= 36;
    } while (value != 0);
    return text;
}

// Multiplying by 1000 frees the last three decimal digits for the random part, so ids from
// different microseconds still sort by time.
std::uint64_t clientMsgIdAt(std::int64_t micros) { return std::uint64_t(micros) * 1000 + randomBelow(1000); }

std::string groupIdAt(std::int64_t micros)
{
    // The random part is not padded and takes one to four digits, so the id has no fixed length or
    // split point.
    return base36(std::uint64_t(micros)) + base36(randomBelow(std::uint64_t(1) << 20));
}

std::uint64_t newClientMsgId() { return clientMsgIdAt(nowMicros()); }

std::string newGroupId() { return groupIdAt(nowMicros()); }

std::size_t textBytes(const QString& text) { return std::size_t(text.toUtf8().size()); }

std::vector<std::optional<int>> pollShares(const Poll& poll)
{
    std::uint64_t total = 0;
    for (const PollOption& option : poll.options())
        total += option.votes();
    std::vector<std::optional<int>> shares;
    shares.reserve(std::size_t(poll.options_size()));
    for (const PollOption& option : poll.options()) {
        // Without votes there is nothing to divide by; the empty value also keeps "no votes yet"
        // apart from a real 0 percent.
        if (total == 0) {
            shares.push_back(std::nullopt);
            continue;
        }
        // Rounded half up, in integers: floor((200 v + total) / (2 total)).
        const std::uint64_t votes = option.votes();
        // 1 of 3 votes gives (200 + 3) / 6 = 33 and 1 of 8 gives (200 + 8) / 16 = 13. Each option
        // is rounded on its own, so three equal options show 33 each and add up to 99.
        shares.push_back(int((200 * votes + total) / (2 * total)));
    }
    return shares;
}

std::vector<std::uint32_t> pollChoiceAfterTap(const Poll& poll, std::uint32_t tappedOptionId)
{
    bool tappedWasMine = false;
    for (const PollOption& option : poll.options()) {
        if (option.id() == tappedOptionId && option.mine())
            tappedWasMine = true;
    }
    if (!poll.multi()) {
        if (tappedWasMine)
            return {};
        return {tappedOptionId};
    }
    std::vector<std::uint32_t> choice;
    bool tappedListed = false;
    // Walking the poll keeps its option order. With 1 and 3 chosen, tapping 2 gives {1, 2, 3} and
    // tapping 3 gives {1}.
    for (const PollOption& option : poll.options()) {
        if (option.id() == tappedOptionId) {
            tappedListed = true;
            if (!tappedWasMine)
                choice.push_back(option.id());
        } else if (option.mine()) {
            choice.push_back(option.id());
        }
    }
    // An id the poll does not list cannot have been toggled in the loop, so it is added at the end
    // as a new choice.
    if (!tappedListed)
        choice.push_back(tappedOptionId);
    return choice;
}

VotePoll votePollFor(std::uint64_t messageId, const Poll& poll, std::uint32_t tappedOptionId)
{
    // The vote carries the whole new choice, not a difference, so an empty id list is the way a
    // vote is taken back.
    VotePoll vote;
    vote.set_message_id(messageId);
    for (std::uint32_t id : pollChoiceAfterTap(poll, tappedOptionId))
        vote.add_option_ids(id);
    return vote;
}

CallRecordLabel callRecordLabel(const CallLog& call, bool mine)
{
    // The order decides when several flags are set: a call both declined and missed reads as
    // declined, on either side.
    if (call.declined())
        return CallRecordLabel::declined;
    if (call.failed())
        return CallRecordLabel::failed;
    if (mine)
        return call.missed() ? CallRecordLabel::noAnswer : CallRecordLabel::outgoingCall;
    return call.missed() ? CallRecordLabel::missedCall : CallRecordLabel::incomingCall;
}

bool callRecordAlert(const CallLog& call, bool mine)
{
    // True in exactly the cases where callRecordLabel gives missedCall; a change to the order
    // there has to be repeated here.
    return call.missed() && !call.declined() && !call.failed() && !mine;
}

QString callDurationText(std::uint32_t seconds)
{
    const std::uint32_t hours = seconds / 3600;
    const std::uint32_t minutes = seconds / 60 % 60;
    const std::uint32_t secs = seconds % 60;
    const auto two = [](std::uint32_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Here the minutes are below 60 and stay unpadded: 65 seconds give "1:05", while 3725 seconds
    // take the long form, "1:02:05".
    if (hours == 0)
        return QString::number(seconds / 60) + QLatin1Char(':') + two(secs);
    return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(secs);
}

std::optional<QString> callRecordDuration(const CallLog& call)
{
    if (call.missed())
        return std::nullopt;
    return callDurationText(call.duration_s());
}

namespace {

HistoryRequest historyRequest(std::uint64_t chatId)
{
    // The page builders share this base and add at most one of before, after and around; with none
    // of them set the request is for the newest page.
    HistoryRequest request;
    request.set_chat_id(chatId);
    request.set_limit(kHistoryPageSize);
    return request;
}

}  // namespace

HistoryRequest newestHistoryPage(std::uint64_t chatId) { return historyRequest(chatId); }

HistoryRequest olderHistoryPage(std::uint64_t chatId, std::uint64_t beforeId)
{
    HistoryRequest request = historyRequest(chatId);
    request.set_before_id(beforeId);
    return request;
}

HistoryRequest newerHistoryPage(std::uint64_t chatId, std::uint64_t afterId)
{
    HistoryRequest request = historyRequest(chatId);
    request.set_after_id(afterId);
    return request;
}

HistoryRequest historyWindow(std::uint64_t chatId, std::uint64_t aroundId)
{
    HistoryRequest request = historyRequest(chatId);
    request.set_around_id(aroundId);
    return request;
}

bool olderHistoryExhausted(const HistoryResponse& page)
{
    // A full page proves nothing, so a history of exactly 50 messages takes one more request,
    // answered with an empty page, before it counts as finished.
    return std::uint32_t(page.messages_size()) < kHistoryPageSize;
}

bool newerHistoryMayContinue(const HistoryResponse& page)
{
    return std::uint32_t(page.messages_size()) == kHistoryPageSize;
}

HistoryWindowRead readHistoryWindow(const HistoryResponse& reply, std::uint64_t aroundId)
{
    HistoryWindowRead read;
    // Checked before the search, because a reply that does not echo the id may be an ordinary page
    // that holds the message only by chance.
    if (reply.around_id() != aroundId) {
        read.verdict = HistoryWindowVerdict::notSupported;
        return read;
    }
    const int n = reply.messages_size();
    for (int i = 0; i < n; ++i) {
        if (reply.messages(i).id() == aroundId) {
            read.verdict = HistoryWindowVerdict::usable;
            // In a reply of 50, index 24 gives no newer but more older (50 - 24 = 26), index 25
            // gives both, and index 26 gives only newer (50 - 26 = 24).
            read.edges.moreNewer = i > 24;
            read.edges.moreOlder = n - i > 24;
            return read;
        }
    }
    read.verdict = HistoryWindowVerdict::missesMessage;
    return read;
}

namespace {

SearchHistoryRequest searchPage(std::uint64_t chatId, std::uint64_t beforeId)
{
    SearchHistoryRequest request;
    request.set_chat_id(chatId);
    request.set_owner_kind("");
    request.set_owner_id(0);
    request.set_before_id(beforeId);
    request.set_limit(kHistorySearchPageSize);
    return request;
}

}  // namespace

SearchHistoryRequest textSearchPage(std::uint64_t chatId, const QString& query, std::uint64_t beforeId)
{
    SearchHistoryRequest request = searchPage(chatId, beforeId);
    request.set_query(query.trimmed().toStdString());
    request.set_media_filter("");
    request.set_scan_cursor(true);
    return request;
}

SearchHistoryRequest mediaSearchPage(std::uint64_t chatId, MediaTab tab, std::uint64_t beforeId)
{
    SearchHistoryRequest request = searchPage(chatId, beforeId);
    request.set_query("");
    switch (tab) {
    case MediaTab::media:
        request.set_media_filter("media");
        break;
    case MediaTab::files:
        request.set_media_filter("files");
        break;
    case MediaTab::music:
        request.set_media_filter("music");
        break;
    }
    request.set_scan_cursor(false);
    return request;
}

std::optional<std::uint64_t> nextTextSearchCursor(const SearchHistoryResponse& page, std::uint64_t previousCursor)
{
    if (!page.has_more())
        return std::nullopt;
    std::uint64_t cursor = page.next_before_id();
    if (cursor == 0 && page.messages_size() > 0)
        cursor = page.messages(page.messages_size() - 1).id();
    if (cursor == 0)
        return std::nullopt;
    // Each cursor must be lower than the one before, or a repeated cursor would fetch the same
    // page forever: after 500, another 500 ends the search. The first page has no earlier cursor
    // to compare with.
    if (previousCursor != 0 && cursor >= previousCursor)
        return std::nullopt;
    return cursor;
}

bool canEditMessage(const ChatMessage& message, std::uint64_t myUserId)
{
    return message.sender_id() == myUserId && !message.text().empty() && !message.has_call();
}

EditVerdict editVerdict(const ChatMessage& message, std::string_view newText)
{
    // Tested before the length, so an unchanged text counts as nothing to send even if it is over
    // the limit.
    if (newText.empty() || newText == message.text())
        return EditVerdict::nothingToSend;
    if (newText.size() > kMaxTextBytes)
        return EditVerdict::tooLong;
    return EditVerdict::send;
}

EditMessageRequest editRequest(const ChatMessage& message, std::string_view newText)
{
    // Nothing is checked here; canEditMessage and editVerdict have to be asked first.
    EditMessageRequest request;
    request.set_chat_id(message.chat_id());
    request.set_message_id(message.id());
    request.set_text(std::string(newText));
    return request;
}

namespace {

QDate clampedDate(int year, int month, int day)
{
    // Day 31 in February 2025 becomes 28, and day 0 becomes 1. The month must be valid: an invalid
    // one has 0 days, and clamp needs its lower bound not to exceed the upper.
    const int last = QDate(year, month, 1).daysInMonth();
    return QDate(year, month, std::clamp(day, 1, last));
}

}  // namespace

QDateTime reminderDueAt(const ReminderSchedule& schedule, const QDateTime& now, const QTimeZone& zone)
{
    const QTime time(schedule.time.hour(), schedule.time.minute());
    // The date is read in the reminder's zone, since around midnight `now` may carry a different
    // date in its own zone.
    const QDate today = now.toTimeZone(zone).date();
    const auto at = [&](QDate date) { return QDateTime(date, time, zone); };

    switch (schedule.repeat) {
    case REMINDER_DAILY: {
        QDateTime due = at(today);
        if (due <= now)
            due = at(today.addDays(1));
        return due;
    }
    case REMINDER_WEEKLY: {
        // The remainder of a negative number is negative in C++, so 7 is added before the second
        // one. From Friday (5) to Monday (1): -4, then 3 days ahead; the same weekday gives 0.
        const int ahead = ((std::clamp(schedule.weekday, 1, 7) - today.dayOfWeek()) % 7 + 7) % 7;
        const QDate day = today.addDays(ahead);
        QDateTime due = at(day);
        if (due <= now)
            due = at(day.addDays(7));
        return due;
    }
    case REMINDER_MONTHLY: {
        QDateTime due = at(clampedDate(today.year(), today.month(), schedule.day));
        if (due <= now) {
            // Stepping from the first of the month avoids a day the next month lacks. The wanted
            // day is clamped afresh, so 31 gives 28 or 29 in February and 31 again in March.
            const QDate next = QDate(today.year(), today.month(), 1).addMonths(1);
            due = at(clampedDate(next.year(), next.month(), schedule.day));
        }
        return due;
    }
    case REMINDER_YEARLY: {
        const int month = std::clamp(schedule.month, 1, 12);
        QDateTime due = at(clampedDate(today.year(), month, schedule.day));
        if (due <= now)
            due = at(clampedDate(today.year() + 1, month, schedule.day));
        return due;
    }
    case REMINDER_ONCE:
    // An unknown repeat value is treated as a one-time reminder.
    default:
        return at(schedule.date);
    }
}

std::optional<SavedReminder> savedReminderFor(std::uint64_t id, const QString& text, bool confirm,
                                              const ReminderSchedule& schedule, const QDateTime& now,
                                              const QTimeZone& zone)
{
    const QDateTime due = reminderDueAt(schedule, now, zone);
    // Repeating schedules have already moved past `now`; this mainly stops one-time dates that are
    // past or not valid.
    if (!due.isValid() || due <= now)
        return std::nullopt;
    SavedReminder reminder;
    reminder.set_id(id);
    reminder.set_text(text.trimmed().toStdString());
    reminder.set_due_at(due.toSecsSinceEpoch());
    reminder.set_repeat(schedule.repeat);
    reminder.set_confirm(confirm);
    // Taken at the due time because daylight saving may change the offset between now and then.
    reminder.set_utc_offset(zone.offsetFromUtc(due));
    // The chosen day is sent, not the day of the due date, so a reminder for the 31st that first
    // falls on 28 February keeps its 31.
    reminder.set_day(std::uint32_t(std::clamp(schedule.day, 1, 31)));
    return reminder;
}

}  // namespace kestu
