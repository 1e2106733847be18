/*
 * Keeps the preferences in a hash in memory and mirrors them to one JSON file. The constructor
 * loads the file, and the typed getters read only the hash. Setters go through put, which marks
 * the store dirty and arms a zero timer; the timer, the application's quit signal or the
 * destructor then calls flush, which writes the whole hash. The dirty flag is cleared only by a
 * successful write.
 */
#include "app/core/prefs.h"

#include <cmath>
#include <limits>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>

#include "app/core/app_paths.h"
#include "app/core/atomic_file.h"
#include "app/core/desktop_log.h"
#include "app/protocol/json_text.h"

namespace kestu {
namespace {

const QString kArea = QStringLiteral("prefs");

std::unique_ptr<Prefs>& globalPrefs()
{
    static std::unique_ptr<Prefs> instance;
    return instance;
}

}  // namespace

Prefs::Prefs(const QString& folder, QObject* parent)
    : QObject(parent)
    , _path(QDir(folder).filePath(QStringLiteral("prefs.json")))
{
    QDir().mkpath(folder);
    load();
    // A timer armed during shutdown may not fire any more, so pending changes are written at quit.
    // Without an application object only the timer, an explicit flush and the destructor remain.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

Prefs::~Prefs()
{
    if (_dirty)
        flush();
}

void Prefs::load()
{
    const nlohmann::json object = readJsonObjectFile(_path, kArea);
    int dropped = 0;
    for (const auto& [name, value] : object.items()) {
        const QString key = QString::fromStdString(name);
        if (value.is_boolean()) {
            // The order of the tests matters: nlohmann's is_number_integer is also true for
            // unsigned numbers, and its parser stores 5 as unsigned but -5 as signed.
            _values.insert(key, value.get<bool>());
        } else if (value.is_number_integer() && !value.is_number_unsigned()) {
            _values.insert(key, value.get<qint64>());
        } else if (value.is_number_unsigned()) {
            const auto n = value.get<quint64>();
            // Up to 9223372036854775807 fits; a larger number is dropped instead of wrapping to a
            // negative one.
            if (n <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
                _values.insert(key, static_cast<qint64>(n));
            else
                ++dropped;
        } else if (value.is_number_float()) {
            _values.insert(key, value.get<double>());
        } else if (value.is_string()) {
            _values.insert(key, QString::fromStdString(value.get<std::string>()));
        } else if (value.is_array() &&
                   std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_string(); })) {
            // An empty array passes the test above and becomes an empty list, while a single
            // element that is not a text drops the whole value.
            QStringList list;
            list.reserve(static_cast<qsizetype>(value.size()));
            for (const auto& e : value)
                list.append(QString::fromStdString(e.get<std::string>()));
            _values.insert(key, list);
        } else {
            // Nulls, objects and mixed arrays end here. They are not kept in memory, so the next
            // successful flush leaves them out of the file.
            ++dropped;
        }
    }
    if (dropped > 0)
        dlog(QStringLiteral("prefs: dropped %1 unreadable value(s)").arg(dropped));
}

template <class T>
std::optional<T> Prefs::typed(const QString& key) const
{
    const auto it = _values.constFind(key);
    if (it != _values.cend())
        if (const auto* v = std::get_if<T>(&*it))
            return *v;
    return std::nullopt;
}

std::optional<QString> Prefs::getString(const QString& key) const { return typed<QString>(key); }
std::optional<qint64> Prefs::getInt(const QString& key) const { return typed<qint64>(key); }
std::optional<bool> Prefs::getBool(const QString& key) const { return typed<bool>(key); }
std::optional<QStringList> Prefs::getStringList(const QString& key) const { return typed<QStringList>(key); }

std::optional<double> Prefs::getDouble(const QString& key) const
{
    if (const auto real = typed<double>(key))
        return real;
    // A real written by hand as "1" is still a number.
    if (const auto whole = typed<qint64>(key))
        return static_cast<double>(*whole);
    return std::nullopt;
}

bool Prefs::contains(const QString& key) const { return _values.contains(key); }

QStringList Prefs::keys(const QString& prefix) const
{
    QStringList out;
    for (auto it = _values.cbegin(); it != _values.cend(); ++it)
        if (it.key().startsWith(prefix))
            out.append(it.key());
    // The hash has no stable order, so the result is sorted here.
    out.sort();
    return out;
}

void Prefs::setString(const QString& key, const QString& value) { put(key, value); }
void Prefs::setInt(const QString& key, qint64 value) { put(key, value); }
void Prefs::setBool(const QString& key, bool value) { put(key, value); }
void Prefs::setStringList(const QString& key, const QStringList& value) { put(key, value); }

void Prefs::setDouble(const QString& key, double value)
{
    // JSON has no form for NaN or infinity. The key keeps the value it had before.
    if (!std::isfinite(value)) {
        dlog(QStringLiteral("prefs: ignored a value that is not a finite number for ") + key);
        return;
    }
    put(key, value);
}

void Prefs::remove(const QString& key)
{
    // Removing an absent key causes no write.
    if (_values.remove(key) > 0)
        schedule();
}

void Prefs::put(const QString& key, Value value)
{
    _values.insert(key, std::move(value));
    schedule();
}

void Prefs::schedule()
{
    // The two flags differ: _dirty means unsaved changes, _scheduled means a timer is under way.
    // Three sets in one turn arm one timer and write once.
    _dirty = true;
    if (_scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before flushing, so later changes can arm a new timer. After a failed write
        // nothing is armed again; the next change or flush retries.
        _scheduled = false;
        if (_dirty)
            flush();
    });
}

bool Prefs::flush()
{
    if (!_dirty)
        return true;
    nlohmann::json object = nlohmann::json::object();
    for (auto it = _values.cbegin(); it != _values.cend(); ++it) {
        nlohmann::json& slot = object[it.key().toStdString()];
        std::visit(
            [&slot](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // Texts and lists need converting to UTF-8; the bool and number types are assigned
                // as they are, which keeps their JSON type for the next load.
                if constexpr (std::is_same_v<T, QString>) {
                    slot = v.toStdString();
                } else if constexpr (std::is_same_v<T, QStringList>) {
                    slot = nlohmann::json::array();
                    for (const QString& s : v)
                        slot.push_back(s.toStdString());
                } else {
                    slot = v;
                }
            },
            *it);
    }
    // The replace handler substitutes invalid UTF-8, where the default one would throw.
    const std::string text = dumpJson(object, 1, '\t', false, nlohmann::json::error_handler_t::replace);
    QString error;
    if (!writeFileAtomically(_path, QByteArray::fromStdString(text), &error)) {
        _lastError = error;
        dlog(QStringLiteral("prefs: could not save: ") + error);
        return false;
    }
    _lastError.clear();
    _dirty = false;
    return true;
}

Prefs& prefs()
{
    auto& instance = globalPrefs();
    if (!instance)
        instance = std::make_unique<Prefs>(appSupportDir());
    return *instance;
}

// The store replaced here is destroyed and writes its pending changes in its destructor;
// references obtained from prefs() before this call end with it.
void setPrefs(std::unique_ptr<Prefs> store) { globalPrefs() = std::move(store); }

}  // namespace kestu
