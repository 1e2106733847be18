// The demo world's mini-apps: the first account has a few apps and the
// reader's PDF module installed, as the apps screen stores them.
#include <QtSql/QSqlQuery>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

void seedMiniApps(Server& server, std::uint64_t userId)
{
    const QString key = QStringLiteral("installed.") + QString::number(userId);
    if (server.store()
            .value(QStringLiteral("SELECT 1 FROM app_data WHERE user_id = ? AND app = 'shell' AND key = ?"),
                   {qint64(userId), key})
            .isValid())
        return;
    putAppValue(server.store(), userId, QStringLiteral("shell"), key,
                QByteArrayLiteral(R"(["arkanoid","notes","player","reader","reader.pdf","sudoku","tetris"])"));
    putAppValue(server.store(), userId, QStringLiteral("shell"), QStringLiteral("offered.") + QString::number(userId),
                QByteArrayLiteral(R"(["player"])"));
}

void seedMiniAppsOnce(Server& server)
{
    const QVariant first =
        server.store().value(QStringLiteral("SELECT id FROM users WHERE is_system = 0 ORDER BY id LIMIT 1"));
    if (first.isValid())
        seedMiniApps(server, first.toULongLong());
}

}  // namespace kestu::devserver
