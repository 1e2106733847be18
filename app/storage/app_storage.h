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

#include <cstdint>
#include <functional>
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

    // Takes every server entry stamped later than the server's stamp this
    // device last saw; the keys taken or merged. A value written here and
    // not yet shown back by the server is kept when the server's copy has
    // not changed since (and sent again on that condition), else merged or
    // given up for the server's copy. Any failure of the request gives an
    // empty list.
    QCoro::Task<QStringList> syncPull() const;

    // The app's folders, created with their parents when missing.
    QCoro::Task<QString> filesDir() const;
    QCoro::Task<QString> cacheDir() const;

    // Bytes of the app's files and caches plus the characters of its stored
    // values and stamps. An id that cannot name a folder has none.
    QCoro::Task<qint64> bytesUsed() const;
    // Removes the app's values, stamps and folders on this device only, and
    // forgets its writes still on their way (nothing reaches the server).
    QCoro::Task<void> clear() const;
    // Writes an empty synchronised value (which readers take as absent) over
    // every stamped key of the user's ("<name>.<user id>"), so that the
    // server's copies do not come back with the next pull. Keys of the
    // nested namespaces given ("reader" nests "pdf" for "reader.pdf") are
    // left to their own storage.
    QCoro::Task<void> eraseSynced(std::uint64_t userId, QStringList nested = {}) const;

    // Whether an id may name a folder: a-z, 0-9, ".", "-", "_", with no
    // empty, "." or ".." segment between dots.
    static bool folderSafe(const QString& app);

    // Settles the synchronised writes the server has not shown back yet
    // (those that found no connection among them), for the signed-in user:
    // each app is pulled first, and its pull sends what it holds only over
    // an unchanged server copy, merging where the app has a merger. The
    // storage does this by itself when the connection comes up.
    static void resendUnsent();

    // Joins a value held here with the server's newer one written elsewhere
    // (key, held value, server value); none: the server's copy stands.
    using Merger = std::function<std::optional<QString>(const QString& key, const QString& held, const QString& theirs)>;
    static void setMerger(const QString& app, Merger merger);

    // The preference key of a value.
    QString valueKey(const QString& key) const;

private:
    QString _app;
};

// Where the folders of every app live: the documents folder for files, the
// program's private temporary folder for caches; tests point them into a
// temporary folder. Empty texts: the standard ones.
void setAppStorageRoots(const QString& documents, const QString& temporary);

}  // namespace kestu
