// Per-app values of each user: the latest value of every app and key, stamped
// with the server's time in seconds; notes in milliseconds, so that a second
// device's write within the same second still counts as newer. A write tells
// the user's sessions that the app's data changed.
#include <algorithm>
#include <string>
#include <string_view>

#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// A value larger than this is not kept.
constexpr std::size_t kValueLimit = 1'048'576;

// The games' leaderboards: each player's one entry, a big-endian 32-bit
// score under "score", listed across players.
constexpr std::string_view kLeaderboard = "leaderboard:";
constexpr int kLeaderboardSize = 50;

bool isLeaderboard(const std::string& app) { return app.starts_with(kLeaderboard); }

void put(Request& request)
{
    const auto& put = request.envelope.app_data_put();
    if (put.app().empty() || put.key().empty() || put.value().size() > kValueLimit)
        return;  // no reply is expected either way
    if (isLeaderboard(put.app()) && (put.key() != "score" || put.value().size() != 4)) {
        request.server.say(QStringLiteral("app data: refused a leaderboard entry of %1 bytes under \"%2\" from %3")
                               .arg(put.value().size())
                               .arg(QString::fromStdString(put.key()).left(40))
                               .arg(request.me()));
        return;
    }
    const QString app = QString::fromStdString(put.app());
    if (put.has_if_updated_at()) {
        QSqlQuery& row = request.store().run(
            QStringLiteral("SELECT updated_at FROM app_data WHERE user_id = ? AND app = ? AND key = ?"),
            {qint64(request.me()), app, QString::fromStdString(put.key())});
        const std::uint64_t stored = row.next() ? row.value(0).toULongLong() : 0;
        row.finish();
        if (stored != put.if_updated_at()) {
            // Written elsewhere since the sender last saw it: it pulls and merges.
            Envelope changed;
            changed.mutable_app_data_changed()->set_app(put.app());
            request.reply(std::move(changed));  // the put carries no request id: a push
            return;
        }
    }
    putAppValue(request.store(), request.me(), app, QString::fromStdString(put.key()),
                QByteArray::fromStdString(put.value()));
    Envelope changed;
    changed.mutable_app_data_changed()->set_app(put.app());
    request.server.pushToUser(request.me(), changed);
}

// The best entries of every player, highest first, each under the
// player's display name (the username when there is none). Scores compare
// as their big-endian bytes do.
void queryLeaderboard(Request& request, const std::string& app)
{
    Envelope answer;
    auto* list = answer.mutable_app_data_list();
    QSqlQuery& rows = request.store().run(
        QStringLiteral("SELECT CASE WHEN u.name <> '' THEN u.name ELSE u.username END, a.value, a.updated_at "
                       "FROM app_data a JOIN users u ON u.id = a.user_id "
                       "WHERE a.app = ? AND a.key = 'score' AND length(a.value) = 4 "
                       "ORDER BY a.value DESC, a.updated_at ASC LIMIT ?"),
        {QString::fromStdString(app), kLeaderboardSize});
    while (rows.next()) {
        auto* entry = list->add_entries();
        entry->set_app(app);
        entry->set_key(rows.value(0).toString().toStdString());
        entry->set_value(rows.value(1).toByteArray().toStdString());
        entry->set_updated_at(rows.value(2).toULongLong());
    }
    rows.finish();
    request.reply(std::move(answer));
}

void query(Request& request)
{
    if (isLeaderboard(request.envelope.app_data_query().app())) {
        queryLeaderboard(request, request.envelope.app_data_query().app());
        return;
    }
    Envelope answer;
    auto* list = answer.mutable_app_data_list();
    QSqlQuery& rows = request.store().run(
        QStringLiteral("SELECT key, value, updated_at FROM app_data WHERE user_id = ? AND app = ? ORDER BY key"),
        {qint64(request.me()), QString::fromStdString(request.envelope.app_data_query().app())});
    while (rows.next()) {
        auto* entry = list->add_entries();
        entry->set_app(request.envelope.app_data_query().app());
        entry->set_key(rows.value(0).toString().toStdString());
        entry->set_value(rows.value(1).toByteArray().toStdString());
        entry->set_updated_at(rows.value(2).toULongLong());
    }
    rows.finish();
    request.reply(std::move(answer));
}

}  // namespace

std::span<const Handler> appDataHandlers()
{
    static constexpr Handler handlers[] = {
        {Envelope::kAppDataPut, true, put},
        {Envelope::kAppDataQuery, true, query},
    };
    return handlers;
}

void putAppValue(Store& store, std::uint64_t userId, const QString& app, const QString& key, const QByteArray& value)
{
    // Each write's stamp is later than the one it replaces, also within one
    // second, so a write made on condition of a stamp knows exactly what it
    // goes over.
    QSqlQuery& row = store.run(QStringLiteral("SELECT updated_at FROM app_data WHERE user_id = ? AND app = ? AND key = ?"),
                               {qint64(userId), app, key});
    const qint64 before = row.next() ? row.value(0).toLongLong() : 0;
    row.finish();
    const qint64 now = app == QLatin1String("notes") ? QDateTime::currentMSecsSinceEpoch() : nowSeconds();
    store.run(QStringLiteral("INSERT OR REPLACE INTO app_data (user_id, app, key, value, updated_at) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {qint64(userId), app, key, value, std::max(now, before + 1)});
}

}  // namespace kestu::devserver
