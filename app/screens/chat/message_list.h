// The message list's model: rows from the shown messages and the pending
// sends, their reversed positions and keys, which neighbours join, where a
// day begins and what it is called, and how many arrived unseen. Plain
// functions over the controller's lists; the view regroups on every change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include "kestu_message.pb.h"

namespace kestu {

class AppLocalizations;
class PendingMessage;

// One message row: the indexes into the shown list of its messages, oldest
// first (one message, or the items of an album).
using MessageRow = std::vector<int>;
using PendingRow = std::vector<std::shared_ptr<PendingMessage>>;

// The message rows of `messages` (oldest first), in one pass: album items
// join the row of their (sender, group) pair wherever it stands; any other
// message joins the last row when it shares that row's sender and non-empty
// group id; everything else stands alone.
std::vector<MessageRow> groupAlbums(const std::vector<ChatMessage>& messages);
// Pending sends: album items share the row of their group id, placed where
// the first item was; every other send is a row of its own.
std::vector<PendingRow> pendingRows(const std::vector<std::shared_ptr<PendingMessage>>& pending);

// Whether `seconds` falls on another local day than `previous` (none: yes).
bool startsNewDay(std::int64_t seconds, std::optional<std::int64_t> previous,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());
// "Today", "Yesterday", the month and day this year, else with the year.
// Days are counted between the local calendar dates, so a clock change never
// makes yesterday "Today".
QString dayLabel(std::int64_t seconds, const AppLocalizations& strings, const QString& localeTag,
                 std::int64_t nowSeconds, const QTimeZone& zone = QTimeZone::systemTimeZone());
// A date in an ICU skeleton of the locale ("MMMMd", "yMMMMd", "yMMMM").
QString formatSkeleton(std::int64_t seconds, const char* skeleton, const QString& localeTag,
                       const QTimeZone& zone = QTimeZone::systemTimeZone());
// The current locale as a language tag ("en", "pt-BR").
QString currentLocaleTag();

// Two messages join into one run of bubbles: same sender, no call, no
// reminder, less than 300 s apart and the same local day.
bool joins(const ChatMessage& older, const ChatMessage& newer, const QTimeZone& zone = QTimeZone::systemTimeZone());

// (count, oldest id) of the messages newer than `seenMark`, walking back
// from the newest; messages of `me` are passed but not counted.
struct Unseen {
    int count = 0;
    std::optional<std::uint64_t> oldest;
    friend bool operator==(const Unseen&, const Unseen&) = default;
};
Unseen unseenSince(const std::vector<ChatMessage>& messages, std::uint64_t seenMark, std::optional<std::uint64_t> me);

// Row keys survive insertions: "m:" and the first message's id, "p:" and the
// first pending send's client id.
struct RowKey {
    enum Kind : std::uint8_t { message, pending, loader } kind = message;
    std::uint64_t id = 0;
    QString text() const;
    static std::optional<RowKey> parse(const QString& text);
    friend bool operator==(const RowKey&, const RowKey&) = default;
};
struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const noexcept { return std::hash<std::uint64_t>()(key.id * 3 + key.kind); }
};

// The rows of one redraw and their reversed positions: pending rows at 0 ..
// P-1 (the newest at 0), message rows at P .. P+M-1 (the newest at P), the
// loader above them when it shows.
class RowLayout {
public:
    RowLayout() = default;
    RowLayout(const std::vector<ChatMessage>* messages, std::vector<MessageRow> rows, std::vector<PendingRow> pending,
              bool loader);

    int messageRows() const { return int(_rows.size()); }
    int pendingRowCount() const { return int(_pending.size()); }
    // M + P: the loader is not counted.
    int rowCount() const { return messageRows() + pendingRowCount(); }
    // M + P + L.
    int positions() const { return rowCount() + (_loader ? 1 : 0); }
    bool loader() const { return _loader; }
    bool isLoader(int position) const { return _loader && position == rowCount(); }
    // The chronological index k of a position (k < M: message row k, else
    // pending row k - M); -1 for the loader or outside.
    int chronological(int position) const;
    int positionOfChronological(int k) const { return rowCount() - k - 1; }
    const MessageRow& messageRow(int k) const { return _rows[std::size_t(k)]; }
    const PendingRow& pendingRow(int a) const { return _pending[std::size_t(a)]; }
    const ChatMessage& message(int index) const { return (*_messages)[std::size_t(index)]; }
    const ChatMessage& firstOf(int k) const { return message(messageRow(k).front()); }
    const ChatMessage& lastOf(int k) const { return message(messageRow(k).back()); }

    RowKey keyAt(int position) const;
    // The position of a keyed row, from a table built at the first question.
    std::optional<int> positionOf(const RowKey& key) const;
    // The position of the message row holding the id, or -1.
    int rowIndexOf(std::uint64_t messageId) const;

private:
    const std::vector<ChatMessage>* _messages = nullptr;
    std::vector<MessageRow> _rows;
    std::vector<PendingRow> _pending;
    bool _loader = false;
    mutable std::optional<std::unordered_map<RowKey, int, RowKeyHash>> _table;
};

}  // namespace kestu
