/*
 * Groups shown messages and pending sends into rows, numbers the rows from the newest, and words
 * the dates between them. groupAlbums and pendingRows build the rows; RowLayout takes them over
 * and turns positions into keys and back, while joins and startsNewDay compare two messages in one
 * time zone. The rows hold indexes, and RowLayout keeps only a pointer to the message list, so a
 * layout is valid just as long as that list stays alive and unchanged. Date formatters sit in one
 * cache, reached through formatSkeleton under its lock.
 */
#include "app/screens/chat/message_list.h"

#include <map>
#include <mutex>

#include <QtCore/QDateTime>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "app/chat/outgoing.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/message.h"

namespace kestu {

namespace {

QDate localDate(std::int64_t seconds, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(seconds, zone).date();
}

// ICU formatters by locale, skeleton and zone: making one costs far more
// than formatting with it.
icu::SimpleDateFormat* formatterFor(const QString& localeTag, const char* skeleton, const QTimeZone& zone)
{
    static std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
    const QByteArray zoneId = zone.id();
    // Another locale, skeleton or zone gives another key, so a change of system zone needs no
    // clearing of the cache.
    const std::string key = localeTag.toStdString() + '|' + skeleton + '|' + zoneId.toStdString();
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(localeTag.toStdString(), status);
    // ICU calls do nothing when handed a failed status, so it is cleared here and the generator
    // decides whether the locale is usable.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Failures are not cached: the caller falls back to an ISO date and the next call tries again.
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // The formatter takes ownership of the zone and the cache owns the formatter. Entries are
    // never removed, so the returned pointer stays valid.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString())));
    return cache.emplace(key, std::move(format)).first->second.get();
}

}  // namespace

std::vector<MessageRow> groupAlbums(const std::vector<ChatMessage>& messages)
{
    std::vector<MessageRow> rows;
    rows.reserve(messages.size());
    // (sender, album group id) -> row index.
    std::map<std::pair<std::uint64_t, std::string>, std::size_t> albums;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages[i];
        const std::string& group = m.group_id();
        if (!group.empty() && albumGroup(group)) {
            // rows.size() is the index of the row about to be added, used only when the pair is
            // new. With album items at 0 and 2 and a plain message at 1, the rows become {0, 2}
            // and {1}.
            auto [at, made] = albums.try_emplace({m.sender_id(), group}, rows.size());
            if (made)
                rows.push_back({int(i)});
            else
                rows[at->second].push_back(int(i));
            continue;
        }
        if (!group.empty() && !rows.empty()) {
            // Comparing with the row's first message is enough, since joining required the same
            // sender and group. Unlike an album, such a group ends at the first message that does
            // not fit: a later one with the same id opens a new row.
            const ChatMessage& first = messages[std::size_t(rows.back().front())];
            if (first.sender_id() == m.sender_id() && first.group_id() == group) {
                rows.back().push_back(int(i));
                continue;
            }
        }
        rows.push_back({int(i)});
    }
    return rows;
}

std::vector<PendingRow> pendingRows(const std::vector<std::shared_ptr<PendingMessage>>& pending)
{
    std::vector<PendingRow> rows;
    std::map<QString, std::size_t> albums;
    for (const auto& item : pending) {
        // Null entries must not reach a row, because keyAt reads the front item of a pending row
        // without a check.
        if (!item)
            continue;
        if (!item->groupId.isEmpty() && albumGroup(item->groupId.toStdString())) {
            auto [at, made] = albums.try_emplace(item->groupId, rows.size());
            if (made)
                rows.push_back({item});
            else
                rows[at->second].push_back(item);
            continue;
        }
        rows.push_back({item});
    }
    return rows;
}

bool startsNewDay(std::int64_t seconds, std::optional<std::int64_t> previous, const QTimeZone& zone)
{
    if (!previous)
        return true;
    return localDate(seconds, zone) != localDate(*previous, zone);
}

QString formatSkeleton(std::int64_t seconds, const char* skeleton, const QString& localeTag, const QTimeZone& zone)
{
    // One lock covers both the cache lookup and the formatting, since an ICU formatter changes its
    // own state while it formats and must not be shared between threads unguarded.
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    icu::SimpleDateFormat* format = formatterFor(localeTag, skeleton, zone);
    if (!format)
        return QDateTime::fromSecsSinceEpoch(seconds, zone).date().toString(Qt::ISODate);
    icu::UnicodeString out;
    // UDate counts milliseconds, the message times count seconds.
    format->format(UDate(double(seconds) * 1000.0), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QString dayLabel(std::int64_t seconds, const AppLocalizations& strings, const QString& localeTag,
                 std::int64_t nowSeconds, const QTimeZone& zone)
{
    const QDate day = localDate(seconds, zone);
    const QDate today = localDate(nowSeconds, zone);
    // Positive for the past: 23:50 against 00:10 the next day gives 1, though only 20 minutes
    // passed. A date after today gives a negative number and falls through to the written date.
    const qint64 days = day.daysTo(today);
    if (days == 0)
        return strings.dateToday();
    if (days == 1)
        return strings.dateYesterday();
    return formatSkeleton(seconds, day.year() == today.year() ? "MMMMd" : "yMMMMd", localeTag, zone);
}

QString currentLocaleTag() { return appStrings().localeName(); }

bool joins(const ChatMessage& older, const ChatMessage& newer, const QTimeZone& zone)
{
    if (older.sender_id() != newer.sender_id() || older.has_call() || newer.has_call())
        return false;
    if (older.reminder_status() != REMINDER_NONE || newer.reminder_status() != REMINDER_NONE)
        return false;
    // The gap may be negative when the times run against the list order, so both sides are
    // bounded: 299 s joins, 300 s does not.
    const std::int64_t gap = newer.sent_at() - older.sent_at();
    if (gap >= 300 || gap <= -300)
        return false;
    return !startsNewDay(newer.sent_at(), older.sent_at(), zone);
}

Unseen unseenSince(const std::vector<ChatMessage>& messages, std::uint64_t seenMark, std::optional<std::uint64_t> me)
{
    Unseen result;
    // Stopping at the first id not above the mark relies on ids rising through the list. With ids
    // 5, 6, 7, 8, mark 5 and 7 being mine, the result is count 2 and oldest 6.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->id() <= seenMark)
            break;
        if (me && it->sender_id() == *me)
            continue;
        ++result.count;
        result.oldest = it->id();
    }
    return result;
}

QString RowKey::text() const
{
    switch (kind) {
    case message:
        return QStringLiteral("m:") + QString::number(id);
    case pending:
        return QStringLiteral("p:") + QString::number(id);
    case loader:
        break;
    }
    // The loader has no text form; parse refuses the empty string given here.
    return {};
}

std::optional<RowKey> RowKey::parse(const QString& text)
{
    const bool m = text.startsWith(QLatin1String("m:"));
    if (!m && !text.startsWith(QLatin1String("p:")))
        return std::nullopt;
    bool ok = false;
    // "m:12" becomes message 12, while "m:" or "p:x" fails the number test and gives no key.
    const std::uint64_t id = text.mid(2).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return RowKey{m ? message : pending, id};
}

RowLayout::RowLayout(const std::vector<ChatMessage>* messages, std::vector<MessageRow> rows,
                     std::vector<PendingRow> pending, bool loader)
    : _messages(messages)
    , _rows(std::move(rows))
    , _pending(std::move(pending))
    , _loader(loader)
{
}

int RowLayout::chronological(int position) const
{
    if (position < 0 || position >= rowCount())
        return -1;
    // With 3 message rows and 2 pending rows, position 0 gives 4 (the newest pending row),
    // position 2 gives 2 (the newest message row) and position 4 gives 0.
    return rowCount() - position - 1;
}

RowKey RowLayout::keyAt(int position) const
{
    const int k = chronological(position);
    if (k < 0)
        return RowKey{RowKey::loader, 0};
    if (k < messageRows())
        return RowKey{RowKey::message, firstOf(k).id()};
    return RowKey{RowKey::pending, pendingRow(k - messageRows()).front()->clientMsgId};
}

std::optional<int> RowLayout::positionOf(const RowKey& key) const
{
    // The rows do not change after construction, so the table is filled once. try_emplace keeps
    // the first row if two share a key, and the loader is never entered, so its key finds nothing.
    if (!_table) {
        _table.emplace();
        _table->reserve(std::size_t(rowCount()));
        for (int a = 0; a < messageRows(); ++a)
            _table->try_emplace(RowKey{RowKey::message, firstOf(a).id()}, rowCount() - a - 1);
        for (int a = 0; a < pendingRowCount(); ++a)
            _table->try_emplace(RowKey{RowKey::pending, pendingRow(a).front()->clientMsgId}, pendingRowCount() - a - 1);
    }
    const auto found = _table->find(key);
    if (found == _table->end())
        return std::nullopt;
    return found->second;
}

int RowLayout::rowIndexOf(std::uint64_t messageId) const
{
    // Looks at every item of a row, so a later album item is found too; positionOf knows a row
    // only by its first message.
    for (int a = 0; a < messageRows(); ++a) {
        for (int index : messageRow(a)) {
            if (message(index).id() == messageId)
                return rowCount() - a - 1;
        }
    }
    return -1;
}

}  // namespace kestu
