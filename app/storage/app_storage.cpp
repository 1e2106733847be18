#include "app/storage/app_storage.h"

#include <algorithm>
#include <map>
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
#include "app/core/async.h"
#include "app/core/json_depth.h"
#include "app/core/prefs.h"
#include "app/net/api_accounts.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/json_text.h"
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

// Synchronised writes the server has not shown back yet: (user, app, key),
// kept across runs. A pull settles each: the server holds the value
// (confirmed), the server's copy changed since the stamp this device last
// saw (merged, or the server's copy taken), or it did not (sent again, on
// the condition that it still has not).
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
    const auto parsed = parseJson(text->toStdString(), nullptr, false);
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
    prefs().setString(kUnsentKey, QString::fromStdString(dumpJson(json)));
}

void rememberUnsent(UnsentWrite write)
{
    auto list = unsentWrites();
    if (std::find(list.begin(), list.end(), write) == list.end()) {
        list.push_back(std::move(write));
        storeUnsent(list);
    }
}

// Drops the entries `which` picks.
template <typename Pick>
void forgetUnsent(Pick which)
{
    auto list = unsentWrites();
    const auto before = list.size();
    std::erase_if(list, which);
    if (list.size() != before)
        storeUnsent(list);
}

// The server's own stamp of the value this device last took or saw
// confirmed, as the server wrote it.
QString seenKey(const QString& valueKey) { return valueKey + QStringLiteral(".__seen"); }

// Counts synchronised writes, so that a pull leaves alone a key written
// while it waited (its reply may predate that write).
std::uint64_t& writeCounter()
{
    static std::uint64_t counter = 0;
    return counter;
}

std::map<QString, std::uint64_t>& lastWrites()
{
    static std::map<QString, std::uint64_t> last;
    return last;
}

bool writtenSince(const QString& valueKey, std::uint64_t mark)
{
    const auto it = lastWrites().find(valueKey);
    return it != lastWrites().end() && it->second > mark;
}

std::map<QString, AppStorage::Merger>& mergers()
{
    static std::map<QString, AppStorage::Merger> all;
    return all;
}

std::optional<QString> signedInId()
{
    const User* user = session().user();
    if (!user)
        return std::nullopt;
    return QString::number(user->id());
}

QCoro::Task<void> settleHeld(QString app)
{
    auto pulling = AppStorage(app).syncPull();
    co_await pulling;
}

// Whether this device holds writes of the app for the signed-in user.
bool holdsWritesOf(const QString& app)
{
    const auto user = signedInId();
    const auto list = unsentWrites();
    return user && std::any_of(list.begin(), list.end(),
                               [&](const UnsentWrite& w) { return w.user == *user && w.app == app; });
}

// Settles held writes on every return of the connection of the session in
// use, and whenever the app's data changed there (another device wrote, or
// a held value was refused as written over what changed since).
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
    api->appDataChanged.listen(api, [](const QString& app) {
        if (holdsWritesOf(app))
            runLogged(settleHeld(app), QStringLiteral("app storage: settle held writes"));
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
    lastWrites()[at] = ++writeCounter();
    const auto user = signedInId();
    if (!user)
        co_return;
    watchConnection();
    // Held until a pull shows the server has it: a send lost with its
    // connection is not lost with it.
    rememberUnsent({*user, _app, key});
    ApiService& api = session().api();
    if (api.socketState() == SocketState::connected) {
        try {
            api::putAppData(api, _app, key, value.toUtf8());
        } catch (...) {
            // The socket went away: the next pull settles it.
        }
    }
}

void AppStorage::resendUnsent()
{
    const auto user = signedInId();
    if (!user)
        return;
    watchConnection();
    if (session().api().socketState() != SocketState::connected)
        return;
    // Never sent over the server's copy blindly: each app is pulled first,
    // and its pull merges and sends what is held.
    QStringList apps;
    for (const UnsentWrite& write : unsentWrites()) {
        if (write.user == *user && !apps.contains(write.app))
            apps << write.app;
    }
    for (const QString& app : apps)
        runLogged(settleHeld(app), QStringLiteral("app storage: settle held writes"));
}

void AppStorage::setMerger(const QString& app, Merger merger) { mergers()[app] = std::move(merger); }

QCoro::Task<std::optional<nlohmann::json>> AppStorage::readJson(QString key) const
{
    const auto text = prefs().getString(valueKey(key));
    if (!text || text->isEmpty())
        co_return std::nullopt;
    // Synced values come from outside: too deep a nesting is unreadable.
    const QByteArray bytes = text->toUtf8();
    if (jsonNestingDepth(bytes, 64) > 64)
        co_return std::nullopt;
    auto parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), nullptr, false);
    if (parsed.is_discarded())
        co_return std::nullopt;
    co_return parsed;
}

QCoro::Task<void> AppStorage::writeJson(QString key, nlohmann::json value) const
{
    auto writing = writeString(key, QString::fromStdString(dumpJson(value)), true);
    co_await writing;
}

QCoro::Task<void> AppStorage::deleteKey(QString key) const
{
    const QString at = valueKey(key);
    prefs().remove(at);
    prefs().remove(stampKey(at));
    prefs().remove(seenKey(at));
    const QString app = _app;
    forgetUnsent([&](const UnsentWrite& w) { return w.app == app && w.key == key; });
    co_return;
}

QCoro::Task<QStringList> AppStorage::syncPull() const
{
    const QString app = _app;  // the storage may be a temporary: kept over the wait
    const AppStorage self(app);
    const auto user = signedInId();
    const std::uint64_t mark = writeCounter();
    std::vector<AppDataEntry> entries;
    try {
        auto query = api::queryAppData(session().api(), app);
        entries = co_await query;
    } catch (...) {
        co_return QStringList{};
    }
    if (signedInId() != user)
        co_return QStringList{};  // another account's answer
    const bool ms = millisecondStamps(app);
    auto inMs = [ms](std::uint64_t stamp) { return ms && stamp < 10'000'000'000ULL ? stamp * 1000 : stamp; };
    QStringList held;
    if (user) {
        for (const UnsentWrite& write : unsentWrites()) {
            if (write.user == *user && write.app == app)
                held << write.key;
        }
    }
    const auto merger = mergers().find(app);
    QStringList changed;
    QStringList present;                         // keys the server has
    QStringList done;                            // held keys the server now shows, or whose copy won
    std::vector<std::pair<QString, std::uint64_t>> toSend;  // key, the server's stamp it goes over
    auto take = [&](const QString& at, const QString& value, std::uint64_t raw) {
        prefs().setString(at, value);
        prefs().setInt(stampKey(at), qint64(inMs(raw)));
        prefs().setInt(seenKey(at), qint64(raw));
    };
    auto stampOf = [](const std::optional<qint64>& stamp) { return std::uint64_t(std::max<qint64>(0, stamp.value_or(0))); };
    for (const auto& entry : entries) {
        const QString key = QString::fromStdString(entry.key());
        const QString at = self.valueKey(key);
        present << key;
        if (writtenSince(at, mark))
            continue;  // written while the pull waited: the next pull settles it
        const std::uint64_t raw = entry.updated_at();
        const std::uint64_t remote = inMs(raw);
        // Malformed UTF-8 is replaced, not refused: the newer value still wins.
        const QString theirs = QString::fromUtf8(entry.value().data(), qsizetype(entry.value().size()));
        const std::optional<qint64> seen = prefs().getInt(seenKey(at));
        if (held.contains(key)) {
            const QString mine = prefs().getString(at).value_or(QString());
            if (mine == theirs) {
                take(at, theirs, raw);  // the server holds it
                done << key;
                continue;
            }
            if (remote <= inMs(stampOf(seen))) {
                toSend.emplace_back(key, raw);  // unchanged there since this device saw it
                continue;
            }
            // Written elsewhere since this device last saw it.
            std::optional<QString> merged;
            if (merger != mergers().end())
                merged = merger->second(key, mine, theirs);
            if (merged && *merged != theirs) {
                take(at, *merged, raw);
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                prefs().setInt(stampKey(at), ms ? now : now / 1000);
                toSend.emplace_back(key, raw);
            } else {
                take(at, theirs, raw);
                done << key;
            }
            changed << key;
            continue;
        }
        // Against the server's stamp last seen; a value kept from before
        // stamps were seen compares its own.
        const std::uint64_t local = inMs(seen ? stampOf(seen) : stampOf(prefs().getInt(stampKey(at))));
        if (remote <= local)
            continue;
        take(at, theirs, raw);
        changed << key;
    }
    // Held keys the server has never had go as new entries.
    for (const QString& key : held) {
        if (!present.contains(key) && !writtenSince(self.valueKey(key), mark))
            toSend.emplace_back(key, 0);
    }
    if (user && !done.isEmpty())
        forgetUnsent([&](const UnsentWrite& w) { return w.user == *user && w.app == app && done.contains(w.key); });
    ApiService& api = session().api();
    for (const auto& [key, over] : toSend) {
        const QString value = prefs().getString(self.valueKey(key)).value_or(QString());
        try {
            api::putAppData(api, app, key, value.toUtf8(), over);
        } catch (...) {
            break;  // the connection went: its return settles them
        }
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
    // What was still on its way would go out as the cleared (empty) value
    // and wipe the other devices' copies; clearing touches this device only.
    const QString app = _app;
    forgetUnsent([&](const UnsentWrite& w) { return w.app == app || w.app.startsWith(app + u'.'); });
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
