// The catalogue apps and modules the signed-in user has installed: what the
// apps screen shows. Stored per user in the namespace "shell" and kept in
// step with the server, so the set follows the user to every device.
#pragma once

#include <set>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/apps/app_catalog.h"
#include "app/core/value_notifier.h"

namespace kestu {

class InstalledApps {
public:
    using IdSet = std::set<QString>;

    // The installed ids; the defaults until a load.
    static ValueNotifier<IdSet>& ids();
    // "reader", "notes", "player".
    static const QStringList& defaults();
    // Apps made default after users already had a stored set: each reaches
    // every user once.
    static const QStringList& newDefaults();

    // Pulls the namespace and takes the user's stored set. Fails when the
    // list of offered defaults cannot be decoded (after the set is taken).
    static QCoro::Task<void> load();
    // Adds the catalogue app (and a module's parent) and saves.
    static QCoro::Task<void> install(QString id);
    // Removes the app and its modules and saves; with `alsoData` their data
    // go too, on this device and on the server.
    static QCoro::Task<void> remove(QString id, bool alsoData = false);
    static bool has(const QString& id);
    // Installed catalogue entries, modules included, in catalogue order.
    static std::vector<MiniApp> all();
    // Installed entries that open, in catalogue order.
    static std::vector<MiniApp> onGrid();
    // Back to the defaults, saving nothing.
    static void reset();
};

}  // namespace kestu
