// A mini-app's own storage: a namespace of text values in the preference
// store, optionally copied to the server's app-data store so they follow the
// user to every device, and two folders for the app's files and caches.
//
// An AppStorage holds only the app id; all state lives in the preferences, on
// the server and on disk, so any two instances with the same id are the same
// storage. Values live under "app." + id + "." + key; a synchronised value
// carries its time stamp under that key + ".__ts" (milliseconds for "notes",
// whole seconds for every other app). UI thread only.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

namespace kestu {

class AppStorage {
public:
    explicit AppStorage(QString app)
        : _app(std::move(app))
    {
    }

    const QString& app() const { return _app; }

    QCoro::Task<std::optional<QString>> readString(QString key) const;
    // With `sync` the value is stamped with the device time and sent to the
    // server; a failed send is ignored (the next synchronised write of the
    // key carries the change).
    QCoro::Task<void> writeString(QString key, QString value, bool sync = false) const;
    // None when absent, empty or not valid JSON.
    QCoro::Task<std::optional<nlohmann::json>> readJson(QString key) const;
    // Always synchronised.
    QCoro::Task<void> writeJson(QString key, nlohmann::json value) const;
    // Local only: the server keeps its copy.
    QCoro::Task<void> deleteKey(QString key) const;

    // Takes every server entry stamped later than the local copy; the keys
    // taken. Any failure of the request gives an empty list.
    QCoro::Task<QStringList> syncPull() const;

    // The app's folders, created with their parents when missing.
    QCoro::Task<QString> filesDir() const;
    QCoro::Task<QString> cacheDir() const;

    // Bytes of the app's files and caches plus the characters of its stored
    // values and stamps.
    QCoro::Task<qint64> bytesUsed() const;
    // Removes the app's values, stamps and folders on this device only.
    QCoro::Task<void> clear() const;

    // The preference key of a value.
    QString valueKey(const QString& key) const;

private:
    QString _app;
};

// Where the folders of every app live (the documents and temporary folders);
// tests point them into a temporary folder. Empty texts: the platform's.
void setAppStorageRoots(const QString& documents, const QString& temporary);

}  // namespace kestu
