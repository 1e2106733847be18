/*
 * Makes uniquely named folders in the application's temporary directory and hands them to the
 * caller, who removes them later with removePrivateFolder().
 */
#include "app/recording/private_folder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/core/app_paths.h"

namespace kestu {

std::optional<QString> makePrivateFolder(const QString& prefix)
{
    // mkdtemp underneath: created exclusively with mode 0700 and a random name.
    QTemporaryDir dir(appTempDir() + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        return std::nullopt;
    // Otherwise the QTemporaryDir destructor would delete the folder when this function returns.
    dir.setAutoRemove(false);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.path();
}

void removePrivateFolder(const QString& folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

}  // namespace kestu
