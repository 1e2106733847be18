/*
 * Keeps each app's values in the preferences under a prefixed key and mirrors synchronised ones to
 * the server, where the later time stamp wins. A synchronised write stores the value, then its
 * stamp, then turns to the server; syncPull() compares those stamps with the server's and
 * overwrites what is older here. Files and caches live in two folders that are created when their
 * path is asked for. The object caches nothing, so a change of the roots counts from the next
 * call.
 */
#include "app/apps/app_storage.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include "app/core/prefs.h"
#include "app/net/api_accounts.h"
#include "app/net/session.h"
#include "kestu_account.pb.h"

namespace kestu {

namespace {

QString& documentsRoot()
{
    static QString root;
    return root;
}

QString& temporaryRoot()
{
    static QString root;
    return root;
}

// Notes count in milliseconds; every other app in seconds.
bool millisecondStamps(const QString& app) { return app == QLatin1String("notes"); }

QString stampKey(const QString& valueKey) { return valueKey + QStringLiteral(".__ts"); }

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// For "notes" this ends in /apps/notes/files, while the cache path ends in /apps/notes.
QString filesPath(const QString& app)
{
    const QString docs = documentsRoot().isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                             : documentsRoot();
    return docs + QStringLiteral("/apps/") + app + QStringLiteral("/files");
}

QString cachePath(const QString& app)
{
    const QString temp = temporaryRoot().isEmpty() ? QDir::tempPath() : temporaryRoot();
    return temp + QStringLiteral("/apps/") + app;
}

// Links are neither counted nor followed, so a link to a large folder elsewhere adds nothing.
qint64 folderBytes(const QString& path)
{
    qint64 sum = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            sum += info.size();
    }
    return sum;
}

// The getters are tried in turn until one yields a value. A number counts as its printed digits,
// so 1700000000 adds 10; a truth value adds 4 or 5, as in "true" and "false".
qint64 textLength(const Prefs& store, const QString& key)
{
    if (auto s = store.getString(key))
        return s->size();
    if (auto i = store.getInt(key))
        return QString::number(*i).size();
    if (auto d = store.getDouble(key))
        return QString::number(*d).size();
    if (auto b = store.getBool(key))
        return *b ? 4 : 5;
    if (auto list = store.getStringList(key))
        return list->join(QLatin1Char(',')).size();
    return 0;
}

}  // namespace

void setAppStorageRoots(const QString& documents, const QString& temporary)
{
    documentsRoot() = documents;
    temporaryRoot() = temporary;
}

QString AppStorage::valueKey(const QString& key) const { return QStringLiteral("app.") + _app + u'.' + key; }

QCoro::Task<std::optional<QString>> AppStorage::readString(QString key) const
{
    co_return prefs().getString(valueKey(key));
}

QCoro::Task<void> AppStorage::writeString(QString key, QString value, bool sync) const
{
    const QString at = valueKey(key);
    prefs().setString(at, value);
    // Without sync the old stamp stays, so a later pull may still replace this value with a newer
    // server entry.
    if (!sync)
        co_return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    prefs().setInt(stampKey(at), millisecondStamps(_app) ? now : now / 1000);
    try {
        api::putAppData(session().api(), _app, key, value.toUtf8());
    } catch (...) {
        // Offline: the next synchronised write of this key carries the change.
    }
}

QCoro::Task<std::optional<nlohmann::json>> AppStorage::readJson(QString key) const
{
    const auto text = prefs().getString(valueKey(key));
    if (!text || text->isEmpty())
        co_return std::nullopt;
    // The false turns exceptions off: bad text comes back as a discarded value instead.
    auto parsed = nlohmann::json::parse(text->toStdString(), nullptr, false);
    if (parsed.is_discarded())
        co_return std::nullopt;
    co_return parsed;
}

QCoro::Task<void> AppStorage::writeJson(QString key, nlohmann::json value) const
{
    auto writing = writeString(key, QString::fromStdString(value.dump()), true);
    co_await writing;
}

QCoro::Task<void> AppStorage::deleteKey(QString key) const
{
    const QString at = valueKey(key);
    prefs().remove(at);
    // With the stamp gone the key counts as never synchronised, so the next pull can fetch the
    // server's copy again.
    prefs().remove(stampKey(at));
    co_return;
}

QCoro::Task<QStringList> AppStorage::syncPull() const
{
    std::vector<AppDataEntry> entries;
    try {
        auto query = api::queryAppData(session().api(), _app);
        entries = co_await query;
    } catch (...) {
        co_return QStringList{};
    }
    const bool ms = millisecondStamps(_app);
    QStringList changed;
    for (const auto& entry : entries) {
        const QString key = QString::fromStdString(entry.key());
        const QString at = valueKey(key);
        std::uint64_t remote = entry.updated_at();
        // A missing stamp counts as 0, and a negative one is raised to 0 before the cast, which
        // would otherwise make it huge.
        std::uint64_t local = std::uint64_t(std::max<qint64>(0, prefs().getInt(stampKey(at)).value_or(0)));
        // A notes stamp below ten thousand million is taken as seconds: 1700000000 becomes
        // 1700000000000 before the two are compared.
        if (ms) {
            if (remote < 10'000'000'000ULL)
                remote *= 1000;
            if (local < 10'000'000'000ULL)
                local *= 1000;
        }
        if (remote <= local)
            continue;
        // Malformed UTF-8 is replaced, not refused: the newer value still wins.
        prefs().setString(at, QString::fromUtf8(entry.value().data(), qsizetype(entry.value().size())));
        // The server's stamp is kept, not the device time, so an unchanged entry is not taken
        // again by the next pull.
        prefs().setInt(stampKey(at), qint64(remote));
        changed << key;
    }
    co_return changed;
}

QCoro::Task<QString> AppStorage::filesDir() const { co_return ensured(filesPath(_app)); }

QCoro::Task<QString> AppStorage::cacheDir() const { co_return ensured(cachePath(_app)); }

QCoro::Task<qint64> AppStorage::bytesUsed() const
{
    // Measuring creates both folders when they are missing.
    qint64 sum = folderBytes(ensured(filesPath(_app))) + folderBytes(ensured(cachePath(_app)));
    const Prefs& store = prefs();
    for (const QString& key : store.keys(QStringLiteral("app.") + _app + u'.'))
        sum += textLength(store, key);
    co_return sum;
}

QCoro::Task<void> AppStorage::clear() const
{
    for (const QString& key : prefs().keys(QStringLiteral("app.") + _app + u'.'))
        prefs().remove(key);
    // A folder path obtained earlier is gone after this; filesDir() and cacheDir() create it
    // again.
    for (const QString& folder : {ensured(filesPath(_app)), ensured(cachePath(_app))}) {
        QDir dir(folder);
        if (dir.exists())
            dir.removeRecursively();
    }
    co_return;
}

}  // namespace kestu
