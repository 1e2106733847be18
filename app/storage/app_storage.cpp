#include "app/storage/app_storage.h"

#include <algorithm>
#include <stdexcept>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <qcoro/qcorofuture.h>

#include "app/core/app_paths.h"
#include "app/core/json_depth.h"
#include "app/core/prefs.h"
#include "app/net/api_accounts.h"
#include "app/net/api_service.h"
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

QString storageDocumentsRoot()
{
    return documentsRoot().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                     : documentsRoot();
}

// The program's own temporary folder (0700), never the shared one: there
// another user could make an app's folder first.
QString storageTemporaryRoot() { return temporaryRoot().isEmpty() ? appTempDir() : temporaryRoot(); }

QString filesPath(const QString& app) { return storageDocumentsRoot() + QStringLiteral("/apps/") + app + QStringLiteral("/files"); }

QString cachePath(const QString& app) { return storageTemporaryRoot() + QStringLiteral("/apps/") + app; }

QString checkedFolder(const QString& app, QString path)
{
    if (!AppStorage::folderSafe(app))
        throw std::invalid_argument("app id cannot name a folder: " + app.toStdString());
    return ensured(path);
}

// Deletes the folder only when it really lies inside the apps folder of its
// root (a link out of it is left alone).
void removeInsideRoot(const QString& root, const QString& folder)
{
    const QString apps = QFileInfo(root + QStringLiteral("/apps")).canonicalFilePath();
    const QFileInfo info(folder);
    if (apps.isEmpty() || !info.exists() || info.isSymLink())
        return;
    if (!info.canonicalFilePath().startsWith(apps + u'/'))
        return;
    QDir(folder).removeRecursively();
}

// Synchronised writes that found no connection: (user, app, key), kept
// across runs until the connection is back.
const QString kUnsentKey = QStringLiteral("kestu.appdata.unsent");

struct UnsentWrite {
    QString user;
    QString app;
    QString key;
    bool operator==(const UnsentWrite&) const = default;
};

std::vector<UnsentWrite> unsentWrites()
{
    std::vector<UnsentWrite> list;
    const auto text = prefs().getString(kUnsentKey);
    if (!text)
        return list;
    const auto parsed = nlohmann::json::parse(text->toStdString(), nullptr, false);
    if (!parsed.is_array())
        return list;
    for (const auto& item : parsed) {
        if (!item.is_object() || !item.contains("u") || !item.contains("a") || !item.contains("k") ||
            !item["u"].is_string() || !item["a"].is_string() || !item["k"].is_string())
            continue;
        list.push_back({QString::fromStdString(item["u"].get<std::string>()),
                        QString::fromStdString(item["a"].get<std::string>()),
                        QString::fromStdString(item["k"].get<std::string>())});
    }
    return list;
}

void storeUnsent(const std::vector<UnsentWrite>& list)
{
    if (list.empty()) {
        prefs().remove(kUnsentKey);
        return;
    }
    auto json = nlohmann::json::array();
    for (const UnsentWrite& w : list)
        json.push_back({{"u", w.user.toStdString()}, {"a", w.app.toStdString()}, {"k", w.key.toStdString()}});
    prefs().setString(kUnsentKey, QString::fromStdString(json.dump()));
}

void rememberUnsent(UnsentWrite write)
{
    auto list = unsentWrites();
    if (std::find(list.begin(), list.end(), write) == list.end()) {
        list.push_back(std::move(write));
        storeUnsent(list);
    }
}

std::optional<QString> signedInId()
{
    const User* user = session().user();
    if (!user)
        return std::nullopt;
    return QString::number(user->id());
}

// Resends on every return of the connection of the session in use.
void watchConnection()
{
    static QPointer<ApiService> watched;
    ApiService* api = &session().api();
    if (watched == api)
        return;
    watched = api;
    QObject::connect(api, &ApiService::socketStateChanged, api, [](SocketState state) {
        if (state == SocketState::connected)
            AppStorage::resendUnsent();
    });
}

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
    if (!sync)
        co_return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    prefs().setInt(stampKey(at), millisecondStamps(_app) ? now : now / 1000);
    const auto user = signedInId();
    if (!user)
        co_return;
    watchConnection();
    ApiService& api = session().api();
    if (api.socketState() == SocketState::connected) {
        try {
            api::putAppData(api, _app, key, value.toUtf8());
            co_return;
        } catch (...) {
            // The socket went away: kept for the connection's return below.
        }
    }
    rememberUnsent({*user, _app, key});
}

void AppStorage::resendUnsent()
{
    const auto user = signedInId();
    if (!user)
        return;
    watchConnection();
    ApiService& api = session().api();
    if (api.socketState() != SocketState::connected)
        return;
    auto list = unsentWrites();
    std::vector<UnsentWrite> kept;
    for (const UnsentWrite& write : list) {
        if (write.user != *user) {
            kept.push_back(write);  // another account's: waits for its own sign-in
            continue;
        }
        // A value cleared since goes as deleted (empty).
        const QString value = prefs().getString(AppStorage(write.app).valueKey(write.key)).value_or(QString());
        try {
            api::putAppData(api, write.app, write.key, value.toUtf8());
        } catch (...) {
            kept.push_back(write);
        }
    }
    if (!(kept == list))
        storeUnsent(kept);
}

QCoro::Task<std::optional<nlohmann::json>> AppStorage::readJson(QString key) const
{
    const auto text = prefs().getString(valueKey(key));
    if (!text || text->isEmpty())
        co_return std::nullopt;
    // Synced values come from outside: too deep a nesting is unreadable.
    const QByteArray bytes = text->toUtf8();
    if (jsonNestingDepth(bytes, 64) > 64)
        co_return std::nullopt;
    auto parsed = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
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
    prefs().remove(stampKey(at));
    co_return;
}

QCoro::Task<QStringList> AppStorage::syncPull() const
{
    const QString app = _app;  // the storage may be a temporary: kept over the wait
    const AppStorage self(app);
    resendUnsent();  // first, so that the pull compares against what we hold
    std::vector<AppDataEntry> entries;
    try {
        auto query = api::queryAppData(session().api(), app);
        entries = co_await query;
    } catch (...) {
        co_return QStringList{};
    }
    const bool ms = millisecondStamps(app);
    QStringList changed;
    for (const auto& entry : entries) {
        const QString key = QString::fromStdString(entry.key());
        const QString at = self.valueKey(key);
        std::uint64_t remote = entry.updated_at();
        std::uint64_t local = std::uint64_t(std::max<qint64>(0, prefs().getInt(stampKey(at)).value_or(0)));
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
        prefs().setInt(stampKey(at), qint64(remote));
        changed << key;
    }
    co_return changed;
}

bool AppStorage::folderSafe(const QString& app)
{
    if (app.isEmpty())
        return false;
    for (const QChar c : app) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    // Splitting on dots leaves an empty segment for ".", ".." and every
    // leading, trailing or doubled dot.
    for (const QStringView segment : QStringView(app).split(u'.')) {
        if (segment.isEmpty())
            return false;
    }
    return true;
}

QCoro::Task<QString> AppStorage::filesDir() const { co_return checkedFolder(_app, filesPath(_app)); }

QCoro::Task<QString> AppStorage::cacheDir() const { co_return checkedFolder(_app, cachePath(_app)); }

QCoro::Task<qint64> AppStorage::bytesUsed() const
{
    const QString app = _app;  // the storage may be a temporary: kept over the wait
    qint64 sum = 0;
    if (folderSafe(app)) {
        // Thousands of cached pages: walked on a worker, the UI goes on.
        const QString files = ensured(filesPath(app));
        const QString cache = ensured(cachePath(app));
        auto walking = QtConcurrent::run([files, cache] { return folderBytes(files) + folderBytes(cache); });
        sum += co_await walking;
    }
    const Prefs& store = prefs();
    for (const QString& key : store.keys(QStringLiteral("app.") + app + u'.'))
        sum += textLength(store, key);
    co_return sum;
}

QCoro::Task<void> AppStorage::clear() const
{
    for (const QString& key : prefs().keys(QStringLiteral("app.") + _app + u'.'))
        prefs().remove(key);
    if (!folderSafe(_app))
        co_return;
    removeInsideRoot(storageDocumentsRoot(), ensured(filesPath(_app)));
    removeInsideRoot(storageTemporaryRoot(), ensured(cachePath(_app)));
}

QCoro::Task<void> AppStorage::eraseSynced(std::uint64_t userId, QStringList nested) const
{
    const AppStorage self(_app);  // the storage may be a temporary: kept over the waits
    const QString prefix = QStringLiteral("app.") + _app + u'.';
    const QString mine = u'.' + QString::number(userId);
    const QString stamp = QStringLiteral(".__ts");
    QStringList keys;
    for (const QString& full : prefs().keys(prefix)) {
        if (!full.endsWith(stamp))
            continue;
        const QString key = full.mid(prefix.size(), full.size() - prefix.size() - stamp.size());
        if (!key.endsWith(mine))
            continue;
        const bool nestedKey = std::any_of(nested.begin(), nested.end(),
                                           [&](const QString& n) { return key.startsWith(n + u'.'); });
        if (!nestedKey)
            keys << key;
    }
    for (const QString& key : keys) {
        auto writing = self.writeString(key, QString(), true);
        co_await writing;
    }
}

}  // namespace kestu
