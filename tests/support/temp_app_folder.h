// Gives one test its own application-support folder and fresh services:
// preferences, secrets (the private file only), settings and an unopened,
// quiet log, all in a temporary folder that goes away afterwards.
// Tests that include this link app_services.
#pragma once

#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include "app/core/app_paths.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"
#include "app/core/secret_store.h"
#include "app/core/settings.h"

namespace kestu::tests {

// Returns once no worker of the global pool runs a task (a queued task keeps
// one busy). The pool's threads stay: waitForDone would end them, and with
// them whatever lives on them.
inline void waitForIdleWorkers()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    while (pool->activeThreadCount() > 0)
        QThread::msleep(1);
}

class TempAppFolder {
public:
    TempAppFolder()
    {
        setAppSupportDir(_dir.path());
        restart();
    }

    ~TempAppFolder()
    {
        setAppSettings(nullptr);
        setSecretStore(nullptr);
        setPrefs(nullptr);
        setDesktopLog(nullptr);
        setAppSupportDir({});
        // What workers still write into the folder (a held attachment, the
        // media cache) lands before it goes: written after, it would make
        // the folder again, and nothing would remove it.
        waitForIdleWorkers();
    }

    TempAppFolder(const TempAppFolder&) = delete;
    TempAppFolder& operator=(const TempAppFolder&) = delete;

    QString path() const { return _dir.path(); }
    QString file(const QString& name) const { return QDir(_dir.path()).filePath(name); }

    // As after a restart of the program: every service is dropped (writing
    // what it had pending) and opens its files again on next use.
    void restart()
    {
        setAppSettings(nullptr);
        setSecretStore(std::make_unique<SecretStore>(nullptr, _dir.path()));
        setPrefs(nullptr);
        DesktopLog::Options quiet;
        quiet.folder = _dir.path();
        quiet.console = false;
        setDesktopLog(std::make_unique<DesktopLog>(quiet));
    }

private:
    QTemporaryDir _dir;
};

// The permission bits of a file (0600 for a private one), or -1.
inline int fileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace kestu::tests
