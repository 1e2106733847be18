/*
 * Runs gsettings once per schema and key and keeps the result, a missing one included.
 * gnomeStart() finds or creates the map entry and launches the process without waiting for it;
 * gnomeSetting() collects the output; prefetchDesktopSettings() only launches, so several
 * processes run at once. The map is shared without a lock.
 */
#include "platform/gnome_settings.h"

#include <map>
#include <memory>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace kestu::platform {

namespace {

struct GnomeRead {
    std::unique_ptr<QProcess> process;
    std::optional<QString> value;
    bool done = false;
};

std::map<std::pair<QString, QString>, GnomeRead>& gnomeReads()
{
    // Never destroyed: a read nobody asked for may still run at exit, when
    // its process object must not outlive the application object.
    static auto* reads = new std::map<std::pair<QString, QString>, GnomeRead>;
    return *reads;
}

GnomeRead& gnomeStart(const QString& schema, const QString& key)
{
    // The reference stays good while other keys are added, since std::map does not move its
    // entries.
    GnomeRead& read = gnomeReads()[{schema, key}];
    if (read.done || read.process)
        return read;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    // Without gsettings the entry is done at once with no value, so later calls for this key do
    // not search again.
    if (program.isEmpty()) {
        read.done = true;
        return read;
    }
    read.process = std::make_unique<QProcess>();
    read.process->start(program, {QStringLiteral("get"), schema, key});
    return read;
}

}  // namespace

std::optional<QString> gnomeSetting(const QString& schema, const QString& key)
{
    GnomeRead& read = gnomeStart(schema, key);
    if (read.done)
        return read.value;
    QProcess& process = *read.process;
    if (!process.waitForFinished(1500)) {
        // Killed, then waited for briefly, so that the process object is not destroyed while its
        // program still runs.
        process.kill();
        process.waitForFinished(500);
    } else if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        read.value = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    read.process.reset();
    // From here the stored answer is final, even when it is none.
    read.done = true;
    return read.value;
}

void prefetchDesktopSettings()
{
    gnomeStart(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"));
    gnomeStart(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
    gnomeStart(QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast"));
}

}  // namespace kestu::platform
