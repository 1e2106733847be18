// Per-app values of each user: the latest value of every app and key, stamped
// with the server's time in seconds; notes in milliseconds, so that a second
// device's write within the same second still counts as newer. A write tells
// the user's sessions that the app's data changed.
#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// A value larger than this is not kept.
constexpr std::size_t kValueLimit = 1'048'576;

void put(Request& request)
{
    const auto& put = request.envelope.app_data_put();
    if (put.app().empty() || put.key().empty() || put.value().size() > kValueLimit)
        return;  // no reply is expected either way
    const QString app = QString::fromStdString(put.app());
    putAppValue(request.store(), request.me(), app, QString::fromStdString(put.key()),
                QByteArray::fromStdString(put.value()));
    Envelope changed;
    changed.mutable_app_data_changed()->set_app(put.app());
    request.server.pushToUser(request.me(), changed);
}

void query(Request& request)
{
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
    store.run(QStringLiteral("INSERT OR REPLACE INTO app_data (user_id, app, key, value, updated_at) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {qint64(userId), app, key, value,
               app == QLatin1String("notes") ? QDateTime::currentMSecsSinceEpoch() : nowSeconds()});
}

}  // namespace kestu::devserver
