// The key-value preference store. Keys are "kestu.", the area and the name
// joined by dots ("kestu.settings.noiseSuppress"), with an object's id appended
// for per-object keys. Values are texts, integers, reals, booleans or lists of
// texts. Everything lives in one file, "prefs.json" in the application-support
// folder, mode 0600, replaced atomically on every write.
//
// Reads are typed: a key that holds a value of another type reads as absent,
// so the caller's default applies (an integer reads as a real, nothing else
// converts). A damaged file is moved aside and logged; the store then starts
// empty instead of stopping the program.
//
// Changes are visible to readers at once and reach the disk at the next turn
// of the event loop (changes made together are written together); `flush`
// writes them at once and tells whether that worked. Every flush rewrites the
// whole file. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

class Prefs : public QObject {
    Q_OBJECT
public:
    // Opens the store kept in `folder` (created when missing).
    explicit Prefs(const QString& folder, QObject* parent = nullptr);
    ~Prefs() override;  // writes what is pending

    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Whether the key holds anything, of whatever type.
    bool contains(const QString& key) const;
    // The keys that begin with `prefix` (all keys for an empty prefix), sorted.
    QStringList keys(const QString& prefix = {}) const;

    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    // A value that is not finite cannot be stored and is ignored (and logged).
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

    // Writes pending changes now. False when the file could not be written
    // (the reason is logged and kept in `lastError`); the changes stay
    // pending and the next write tries again.
    bool flush();
    QString lastError() const { return _lastError; }

    QString filePath() const { return _path; }

private:
    using Value = std::variant<bool, qint64, double, QString, QStringList>;

    template <class T>
    std::optional<T> typed(const QString& key) const;
    void put(const QString& key, Value value);
    void schedule();
    void load();

    QString _path;
    QHash<QString, Value> _values;
    bool _dirty = false;
    bool _scheduled = false;
    QString _lastError;
};

// The application's store, opened on first use in the application-support
// folder.
Prefs& prefs();

// Replaces the application's store (tests, tools). Null: the next `prefs()`
// opens the file in the current application-support folder again.
void setPrefs(std::unique_ptr<Prefs> store);

}  // namespace kestu
