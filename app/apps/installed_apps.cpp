/*
 * Keeps the ids of the installed apps in one shared notifier and mirrors them to storage under a
 * key for each user. A load pulls from the server, reads the stored set, drops entries that no
 * longer fit the catalogue and then adds defaults introduced later. Installing and removing change
 * the notifier first and write the whole set after, so listeners see the change before it is
 * stored. With nobody signed in the set still changes in memory, but nothing is saved.
 */
#include "app/apps/installed_apps.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/storage/app_storage.h"
#include "app/core/json_depth.h"
#include "app/net/session.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

constexpr int kInstalledJsonDepth = 64;

const AppStorage& shellStorage()
{
    static const AppStorage storage(QStringLiteral("shell"));
    return storage;
}

InstalledApps::IdSet defaultSet()
{
    const QStringList& d = InstalledApps::defaults();
    return {d.begin(), d.end()};
}

std::optional<std::uint64_t> installedUser()
{
    const User* user = session().user();
    return user ? std::optional<std::uint64_t>(user->id()) : std::nullopt;
}

// For example "installed" and user 42 give "installed.42", so accounts on one device do not share
// a set.
QString userKey(const char* name, std::uint64_t user) { return QString::fromLatin1(name) + u'.' + QString::number(user); }

// The elements of a stored JSON array in their text form; none when the
// text is not a JSON array (or nests too deep to be one of ours).
std::optional<QStringList> decodedList(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Measured on the raw bytes before parsing, so text nested deeper than 64 levels is turned
    // away like broken JSON.
    if (jsonNestingDepth(bytes, kInstalledJsonDepth) > kInstalledJsonDepth)
        return std::nullopt;
    // The last argument turns exceptions off: a syntax error comes back as a discarded value,
    // tested next.
    const auto parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    QStringList list;
    // Elements that are not strings are kept as their JSON text, so a stored 7 becomes "7" and
    // does not spoil the list.
    for (const auto& element : parsed)
        list << QString::fromStdString(element.is_string() ? element.get<std::string>() : dumpJson(element));
    return list;
}

QCoro::Task<void> saveInstalled()
{
    const auto user = installedUser();
    if (!user)
        co_return;
    auto list = nlohmann::json::array();
    // The set is copied before the first wait; a change made while the write runs needs a save of
    // its own.
    for (const QString& id : InstalledApps::ids().value())  // a std::set: ascending
        list.push_back(id.toStdString());
    auto writing = shellStorage().writeJson(userKey("installed", *user), list);
    co_await writing;
}

// Adds each later default once per user and records it as offered. An app the user removes
// afterwards is found in that record at the next load and stays away.
QCoro::Task<void> offerNewDefaults(std::uint64_t user)
{
    const auto text = co_await shellStorage().readString(userKey("offered", user));
    InstalledApps::IdSet offered;
    if (text && !text->isEmpty()) {
        const auto list = decodedList(*text);
        // Taking an unreadable record for an empty one would bring back apps the user has removed,
        // so the load fails instead.
        if (!list)
            throw std::runtime_error("the offered apps cannot be decoded");
        offered.insert(list->begin(), list->end());
    }
    QStringList fresh;
    for (const QString& id : InstalledApps::newDefaults()) {
        if (!offered.count(id))
            fresh << id;
    }
    if (fresh.isEmpty())
        co_return;
    InstalledApps::IdSet ids = InstalledApps::ids().value();
    ids.insert(fresh.begin(), fresh.end());
    InstalledApps::ids().setValue(ids);
    // Saved ahead of the offered record: if this write throws, the apps do not count as offered
    // and the next load tries again.
    auto saving = saveInstalled();
    co_await saving;
    offered.insert(fresh.begin(), fresh.end());
    auto json = nlohmann::json::array();
    for (const QString& id : offered)
        json.push_back(id.toStdString());
    auto writing = shellStorage().writeJson(userKey("offered", user), json);
    co_await writing;
}

}  // namespace

ValueNotifier<InstalledApps::IdSet>& InstalledApps::ids()
{
    static ValueNotifier<IdSet> installed{defaultSet()};
    return installed;
}

const QStringList& InstalledApps::defaults()
{
    static const QStringList list{QStringLiteral("reader"), QStringLiteral("notes"), QStringLiteral("player")};
    return list;
}

const QStringList& InstalledApps::newDefaults()
{
    static const QStringList list{QStringLiteral("player")};
    return list;
}

QCoro::Task<void> InstalledApps::load()
{
    const auto user = installedUser();
    if (!user)
        co_return;
    // Noted before the pull, so that a change of account during the wait shows up even if the same
    // user is back.
    const int generation = session().generation.value();
    auto pulling = shellStorage().syncPull();
    co_await pulling;
    // Another account by now: its own load follows its sign-in.
    if (session().generation.value() != generation || installedUser() != user)
        co_return;
    const auto text = co_await shellStorage().readString(userKey("installed", *user));
    if (text && !text->isEmpty()) {
        if (const auto decoded = decodedList(*text)) {
            // Holds all stored ids before any is judged, because a module may stand in the list
            // ahead of its parent.
            const IdSet listed(decoded->begin(), decoded->end());
            IdSet kept;
            for (const QString& id : *decoded) {
                const auto app = appById(id);
                // Ids unknown to the catalogue are dropped, and so are modules whose parent is not
                // in the stored list.
                if (app && (!app->parent || listed.count(*app->parent)))
                    kept.insert(id);
            }
            ids().setValue(kept);
        } else {
            ids().setValue(defaultSet());  // unreadable: the defaults for this run, the text stays
        }
    } else {
        // Nothing stored yet means a first run: the defaults are written out as this user's own
        // set.
        ids().setValue(defaultSet());
        auto saving = saveInstalled();
        co_await saving;
    }
    auto offering = offerNewDefaults(*user);
    co_await offering;
}

// An unknown id changes nothing. The id is taken by value so that the coroutine has its own copy
// across the waits.
QCoro::Task<void> InstalledApps::install(QString id)
{
    const auto app = appById(id);
    if (!app)
        co_return;
    IdSet set = ids().value();
    set.insert(id);
    if (app->parent)
        set.insert(*app->parent);
    ids().setValue(set);
    auto saving = saveInstalled();
    co_await saving;
}

// The id is not looked up in the catalogue, so an entry no longer listed there can still be
// removed.
QCoro::Task<void> InstalledApps::remove(QString id, bool alsoData)
{
    QStringList gone{id};
    for (const MiniApp& module : modulesOf(id))
        gone << module.id;
    IdSet set = ids().value();
    for (const QString& g : gone)
        set.erase(g);
    ids().setValue(set);
    auto saving = saveInstalled();
    co_await saving;
    if (!alsoData)
        co_return;
    // Deleted data must not come back with the next pull: the server's
    // copies are emptied first, every namespace before any is cleared (an
    // app's clear takes its modules' keys too), then this device's.
    const auto user = installedUser();
    // The server's copies belong to an account; without one, only this device's data are cleared
    // below.
    if (user) {
        for (const QString& g : gone) {
            QStringList nested;
            // Collects the tails of ids nested under this one: for "a", the entry "a.b" gives "b".
            // The dot in the test keeps "ab" out.
            for (const MiniApp& other : appCatalog()) {
                if (other.id.startsWith(g + u'.'))
                    nested << other.id.mid(g.size() + 1);
            }
            try {
                auto erasing = AppStorage(g).eraseSynced(*user, nested);
                co_await erasing;
            } catch (...) {
                // One app's failure leaves the others to go.
            }
        }
    }
    for (const QString& g : gone) {
        try {
            auto clearing = AppStorage(g).clear();
            co_await clearing;
        } catch (...) {
        }
    }
}

bool InstalledApps::has(const QString& id) { return ids().value().count(id) > 0; }

std::vector<MiniApp> InstalledApps::all()
{
    std::vector<MiniApp> list;
    for (const MiniApp& app : appCatalog()) {
        if (has(app.id))
            list.push_back(app);
    }
    return list;
}

std::vector<MiniApp> InstalledApps::onGrid()
{
    std::vector<MiniApp> list;
    for (const MiniApp& app : appCatalog()) {
        // Entries without a builder are installed but have nothing to open, so they get no place
        // on the grid.
        if (app.build && has(app.id))
            list.push_back(app);
    }
    return list;
}

void InstalledApps::reset() { ids().setValue(defaultSet()); }

}  // namespace kestu
