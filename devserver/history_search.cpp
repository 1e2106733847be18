// Search in a chat's history. A text search scans the history in windows
// of kScanWindow messages below the cursor: every window answers, even an
// empty one, with `nextBeforeId` where the next window starts and `hasMore`
// while older messages are left. The "media", "files" and "music" filters
// page by `beforeId`, newest first.
#include <limits>

#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Bounds the work of one cursor request: at most this many visible messages are read, however few
// of them match.
constexpr int kScanWindow = 200;
// A request with limit 0 gets this page size; larger requests are cut to the maximum below, so 500
// becomes 100.
constexpr std::uint32_t kSearchDefaultLimit = 30;
constexpr std::uint32_t kSearchMaxLimit = 100;

// The query's words, split at everything that is neither letter nor digit.
QStringList historySearchTerms(const QString& query)
{
    // `start` is the index where the open word began, or -1 between words. For "ab, c" the comma
    // at 2 closes "ab", the space changes nothing, and "c" opens at 4 and is taken after the loop.
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i < query.size();) {
        char32_t code = query.at(i).unicode();
        qsizetype width = 1;
        // A letter outside the basic plane takes two UTF-16 units. They are judged as one code
        // point and stepped over together; tested singly, neither half is a letter and the word
        // would be split there.
        if (query.at(i).isHighSurrogate() && i + 1 < query.size() && query.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(query.at(i), query.at(i + 1));
            width = 2;
        }
        if (QChar::isLetterOrNumber(code)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            words << query.mid(start, i - start);
            start = -1;
        }
        i += width;
    }
    // A word that runs to the end of the query has no separator to close it.
    if (start >= 0)
        words << query.mid(start);
    return words;
}

bool historyTextMatches(const QString& text, const QStringList& words, const QString& whole)
{
    // A query of signs alone, such as "?!", gives no words. It is then looked up as typed, since
    // the loop below would accept every message for an empty list.
    if (words.isEmpty())
        return text.contains(whole, Qt::CaseInsensitive);
    // All words must occur, in any order and also inside longer words: "cat" is found in
    // "concatenate".
    for (const QString& word : words)
        if (!text.contains(word, Qt::CaseInsensitive))
            return false;
    return true;
}

// The result is pasted into the SQL of serveHistorySearch, so it must stay one of these fixed
// texts; the client's string only picks among them. Empty means an unknown filter.
QString historyFilterClause(const std::string& filter)
{
    // The parentheses are needed because the clause is joined with AND on both sides. AND binds
    // tighter than OR, so without them videos from other chats would match.
    if (filter == "media")
        return QStringLiteral("(media.mime LIKE 'image/%' OR media.mime LIKE 'video/%')");
    if (filter == "music")
        return QStringLiteral("media.mime LIKE 'audio/%'");
    if (filter == "files")
        return QStringLiteral("media.mime NOT LIKE 'image/%' AND media.mime NOT LIKE 'video/%' AND "
                              "media.mime NOT LIKE 'audio/%'");
    return {};
}

void serveHistorySearch(Request& request)
{
    const SearchHistoryRequest& asked = request.envelope.search_history_request();
    const std::uint64_t chatId = asked.chat_id();
    if (chatId == 0 || !isMember(request.store(), chatId, request.me()))
        return request.refuse(QStringLiteral("not a member"));
    const std::uint32_t limit =
        asked.limit() == 0 ? kSearchDefaultLimit : std::min(asked.limit(), kSearchMaxLimit);
    // Ids are bound as signed 64-bit numbers. No cursor becomes the largest one, and a greater
    // unsigned value is cut to it, as it would otherwise turn negative and match nothing.
    const auto before = qint64(asked.before_id() == 0 ? std::numeric_limits<qint64>::max()
                                                      : std::min<std::uint64_t>(asked.before_id(),
                                                                                std::numeric_limits<qint64>::max()));
    Store& store = request.store();
    std::vector<std::uint64_t> found;
    Envelope answer;
    SearchHistoryResponse* response = answer.mutable_search_history_response();

    // With a filter set the query text is not looked at.
    if (!asked.media_filter().empty()) {
        const QString clause = historyFilterClause(asked.media_filter());
        if (clause.isEmpty())
            return request.refuse(QStringLiteral("unknown filter"));
        QSqlQuery& rows = store.run(
            QStringLiteral("SELECT messages.id FROM messages JOIN media ON media.id = messages.attachment_id "
                           "WHERE messages.chat_id = ? AND messages.id < ? AND messages.attachment_id <> 0 AND ") +
                clause +
                QStringLiteral(" AND messages.id NOT IN (SELECT message_id FROM hidden_messages WHERE user_id = ?) "
                               "ORDER BY messages.id DESC LIMIT ?"),
            {qint64(chatId), before, qint64(request.me()), qint64(limit) + 1});
        while (rows.next())
            found.push_back(rows.value(0).toULongLong());
        rows.finish();
        // One row more than the page was asked for: with a limit of 30, a 31st row proves that
        // more is left and is then dropped.
        response->set_has_more(found.size() > limit);
        if (found.size() > limit)
            found.resize(limit);
    } else {
        const QString whole = QString::fromStdString(asked.query()).trimmed();
        if (whole.isEmpty())
            return request.refuse(QStringLiteral("empty query"));
        const QStringList words = historySearchTerms(whole);
        // Without a scan cursor the whole history below the cursor is one window.
        const qint64 window = asked.scan_cursor() ? kScanWindow : -1;
        QSqlQuery& rows = store.run(
            QStringLiteral("SELECT id, text FROM messages WHERE chat_id = ? AND id < ? "
                           "AND id NOT IN (SELECT message_id FROM hidden_messages WHERE user_id = ?) "
                           "ORDER BY id DESC LIMIT ?"),
            {qint64(chatId), before, qint64(request.me()), window});
        // `lowest` is the id of the last row dealt with, from which the next window continues; 0
        // means that no row was read.
        std::uint64_t lowest = 0;
        qint64 scanned = 0;
        bool full = false;
        while (rows.next()) {
            const std::uint64_t id = rows.value(0).toULongLong();
            ++scanned;
            // Misses move the cursor too. The loop goes on after the page has filled, so misses
            // behind the last hit are not scanned again.
            if (!historyTextMatches(rows.value(1).toString(), words, whole)) {
                lowest = id;
                continue;
            }
            if (found.size() == limit) {
                full = true;  // one more match: the page ends at the last one taken
                break;
            }
            found.push_back(id);
            lowest = id;
        }
        rows.finish();
        if (full) {
            response->set_has_more(true);
            // The extra match was not taken. Continuing below the last taken id makes it the first
            // hit of the next page.
            response->set_next_before_id(found.back());
        } else {
            const bool older = lowest != 0 &&
                               store.value(QStringLiteral("SELECT 1 FROM messages WHERE chat_id = ? AND id < ? LIMIT 1"),
                                           {qint64(chatId), qint64(lowest)})
                                   .isValid();
            // A window that came back short has reached the end of the history, as has a scan
            // without a cursor, whose LIMIT of -1 means no limit in SQLite. Only a full window
            // with something below it leaves more to scan.
            response->set_has_more(older && (window < 0 ? false : scanned == window));
            if (response->has_more() || asked.scan_cursor())
                response->set_next_before_id(lowest);
        }
    }
    // `found` is newest first and the answer keeps that order; an id for which messageById gives
    // nothing is left out.
    for (const std::uint64_t id : found)
        if (auto message = messageById(store, id, request.me()))
            *response->add_messages() = std::move(*message);
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> historySearchHandlers()
{
    // Static, because the returned span only points at the table and must outlive this call.
    static constexpr Handler handlers[] = {
        {Envelope::kSearchHistoryRequest, true, serveHistorySearch},
    };
    return handlers;
}

}  // namespace kestu::devserver
