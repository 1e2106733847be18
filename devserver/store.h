// The local server's storage: one SQLite database through Qt SQL, in WAL
// mode, its schema brought up to date by numbered migrations. Prepared
// statements are kept per text, so a hot request prepares once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <unordered_map>

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace kestu::devserver {

class StoreCheckpoints;

class Store {
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // An empty path opens a database in memory.
    bool open(const QString& path, QString* error);
    int schemaVersion();
    static int latestVersion();

    // Runs `sql` with its positional values; a failure is logged and the
    // query comes back inactive (next() is false).
    QSqlQuery& run(const QString& sql, std::initializer_list<QVariant> values = {});
    // The id of the row inserted, or 0 on failure.
    qint64 insert(const QString& sql, std::initializer_list<QVariant> values = {});
    // The first column of the first row, or an invalid value.
    QVariant value(const QString& sql, std::initializer_list<QVariant> values = {});

    bool begin();
    bool commit();
    void rollback();

private:
    bool migrate(QString* error);

    QString _name;
    int _depth = 0;
    QSqlDatabase _db;
    std::unordered_map<QString, QSqlQuery> _prepared;
    std::unique_ptr<StoreCheckpoints> _checkpoints;  // for a database on disk
};

// What a request made under the client's own id for it (a table of
// author_id, client_id and `column`), so that one asked again after a lost
// reply gets the same item: 0 when none or when the id is empty. The ids are
// the author's own, so another's reused id finds nothing of theirs.
std::uint64_t madeUnderClientId(Store& store, const char* table, const char* column, std::uint64_t author,
                                const QString& clientId);
// Keeps that id for the item just made (a later one under it replaces it).
void noteClientId(Store& store, const char* table, const char* column, std::uint64_t author, const QString& clientId,
                  std::uint64_t id);

}  // namespace kestu::devserver
