/*
 * Resolves the folders on each call, so a changed override takes effect at the next call.
 */
#include "app/core/app_paths.h"

#include <mutex>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

namespace kestu {
namespace {

std::mutex pathMutex;
QString overrideDir;

}  // namespace

QString appSupportDir()
{
    QString dir;
    {
        // The lock covers only the copy of the override; the disk work below runs outside it.
        std::lock_guard lock(pathMutex);
        dir = overrideDir;
    }
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        // Set only on creation; an existing folder keeps its permissions, unlike "tmp", which is
        // set on every call.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

QString appTempDir()
{
    const QString dir = appSupportDir() + QStringLiteral("/tmp");
    if (!QDir(dir).exists())
        QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

void setAppSupportDir(const QString& dir)
{
    std::lock_guard lock(pathMutex);
    overrideDir = dir;
}

}  // namespace kestu
