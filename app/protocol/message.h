// Rules around the messages of one chat: album group ids, polls, call
// records, history pages and windows, history search, edits and reminders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>

class QTimeZone;

namespace kestu {
class CallLog;
class ChatMessage;
class EditMessageRequest;
class HistoryRequest;
class HistoryResponse;
class Poll;
class SavedReminder;
class SearchHistoryRequest;
class SearchHistoryResponse;
class VotePoll;
enum ReminderRepeat : int;

// The longest message text, in UTF-8 bytes.
inline constexpr std::size_t kMaxTextBytes = 16384;

// --- Albums ---------------------------------------------------------------
// An album's group id is "album:<count>:<layout>:<id>" with a count of 2..30
// and a layout of 0..2; the id part is never read.
inline constexpr int kAlbumMinItems = 2;
inline constexpr int kAlbumMaxItems = 30;

struct AlbumGroup {
    int count = 0;
    int layout = 0;
    friend bool operator==(const AlbumGroup&, const AlbumGroup&) = default;
};

// The count and layout of an album group id; none for any other text.
std::optional<AlbumGroup> albumGroup(std::string_view groupId);

std::string albumGroupId(int count, int layout, std::string_view freshId);

// The group id shared by the pictures, videos and GIFs of one send: the album
// form for 2..30 of them unless the send waits for the peer to come online, a
// plain fresh id for any other send of at least two, else empty.
std::string sendGroupId(int visualItems, int layout, bool whenOnline, std::string_view freshId);

// --- Ids the client makes ------------------------------------------------------
// A message id of this client: the time in microseconds since the Unix epoch
// times 1000, plus a random number from 0 to 999.
// `value` in base 36 with the digits 0-9 and a-z, as ids made here are written.
std::string base36(std::uint64_t value);

std::uint64_t newClientMsgId();
// A group id: the time in microseconds since the Unix epoch in base 36, then a
// random number from 0 to 2^20 - 1 in base 36. Both draw on one generator.
std::string newGroupId();
// The same for a given time.
std::uint64_t clientMsgIdAt(std::int64_t micros);
std::string groupIdAt(std::int64_t micros);

// The length of a text in UTF-8 bytes.
std::size_t textBytes(const QString& text);

// --- Polls ----------------------------------------------------------------
// Each option's share in whole percent (votes × 100 / all votes, rounded), in
// option order; none for every option while nobody has voted.
std::vector<std::optional<int>> pollShares(const Poll& poll);

// The complete new choice after tapping an option. Several choices: the
// options marked mine with the tapped one toggled. One choice: the tapped
// option alone, or nothing when it was already mine (the vote is taken back).
std::vector<std::uint32_t> pollChoiceAfterTap(const Poll& poll, std::uint32_t tappedOptionId);

VotePoll votePollFor(std::uint64_t messageId, const Poll& poll, std::uint32_t tappedOptionId);

// --- Call records -----------------------------------------------------------
// The record's sender is the caller. A declined call, and one that failed
// before an answer, read the same on both sides, and only a call missed by
// this user is an alert.
enum class CallRecordLabel { noAnswer, outgoingCall, missedCall, incomingCall, declined, failed };
CallRecordLabel callRecordLabel(const CallLog& call, bool mine);
bool callRecordAlert(const CallLog& call, bool mine);

// Talk time as m:ss below an hour and h:mm:ss from an hour on; none for a
// missed call.
std::optional<QString> callRecordDuration(const CallLog& call);
QString callDurationText(std::uint32_t seconds);

// --- History ----------------------------------------------------------------
inline constexpr std::uint32_t kHistoryPageSize = 50;

HistoryRequest newestHistoryPage(std::uint64_t chatId);
HistoryRequest olderHistoryPage(std::uint64_t chatId, std::uint64_t beforeId);
HistoryRequest newerHistoryPage(std::uint64_t chatId, std::uint64_t afterId);
HistoryRequest historyWindow(std::uint64_t chatId, std::uint64_t aroundId);

// A page before a `beforeId` with fewer than a full page ends the history; a
// newer page that is full may have more after it.
bool olderHistoryExhausted(const HistoryResponse& page);
bool newerHistoryMayContinue(const HistoryResponse& page);

struct HistoryWindowEdges {
    bool moreNewer = false;
    bool moreOlder = false;
    friend bool operator==(const HistoryWindowEdges&, const HistoryWindowEdges&) = default;
};

enum class HistoryWindowVerdict { usable, notSupported, missesMessage };

// Reading the reply to a window request: the server must echo the id asked
// for, and the reply must hold that message; `edges` tells on which sides
// more messages are assumed (the message at position i of n, newest first:
// newer when i > 24, older when n - i > 24).
struct HistoryWindowRead {
    HistoryWindowVerdict verdict = HistoryWindowVerdict::missesMessage;
    HistoryWindowEdges edges;
};
HistoryWindowRead readHistoryWindow(const HistoryResponse& reply, std::uint64_t aroundId);

// The refusal text when a server does not echo the window's message id.
inline constexpr std::string_view kNoHistoryWindows = "server does not support history windows";

// --- Search in history ------------------------------------------------------
inline constexpr std::uint32_t kHistorySearchPageSize = 30;

enum class MediaTab { media, files, music };

SearchHistoryRequest textSearchPage(std::uint64_t chatId, const QString& query, std::uint64_t beforeId);
SearchHistoryRequest mediaSearchPage(std::uint64_t chatId, MediaTab tab, std::uint64_t beforeId);

// Where a text search goes on after `page`, or none when it has ended. The
// cursor is the page's `nextBeforeId`, else the id of its last message; it
// must be set and smaller than `previousCursor` (0 = the first page).
std::optional<std::uint64_t> nextTextSearchCursor(const SearchHistoryResponse& page, std::uint64_t previousCursor);

// --- Edits ------------------------------------------------------------------
// Only own messages with text that are not call records can be edited.
bool canEditMessage(const ChatMessage& message, std::uint64_t myUserId);

enum class EditVerdict { send, nothingToSend, tooLong };

// `newText` is the trimmed, cleaned text of the editor. An empty edit or one
// equal to the current text is not sent; one over kMaxTextBytes is refused.
EditVerdict editVerdict(const ChatMessage& message, std::string_view newText);
EditMessageRequest editRequest(const ChatMessage& message, std::string_view newText);

// --- Reminders of the saved chat ---------------------------------------------
// What the reminder form chose: the time of day (minutes) always; `date` for
// a one-time reminder, `weekday` (1 = Monday .. 7 = Sunday) for a weekly one,
// `month` (1..12) for a yearly one and `day` (1..31) for monthly and yearly
// ones.
struct ReminderSchedule {
    ReminderRepeat repeat{};
    QDate date;
    QTime time;
    int weekday = 1;
    int month = 1;
    int day = 1;
};

// The first occurrence after `now` in `zone`: today (this week, month or
// year) at the chosen time, or the next day, week, month or year when that is
// not after now. A day of the month that a month lacks falls on its last day.
// A one-time reminder is its chosen date and time, which may be in the past.
QDateTime reminderDueAt(const ReminderSchedule& schedule, const QDateTime& now, const QTimeZone& zone);

// The reminder the form sends, or none when its first occurrence is not in the
// future. `utcOffset` is the zone's offset at the due time.
std::optional<SavedReminder> savedReminderFor(std::uint64_t id, const QString& text, bool confirm,
                                              const ReminderSchedule& schedule, const QDateTime& now,
                                              const QTimeZone& zone);

}  // namespace kestu
