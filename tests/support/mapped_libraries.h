// Which shared libraries this test program has mapped: for the features
// whose library is opened the first time they are used.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu::tests {

// Whether a library whose file name starts with `prefix` is mapped now.
inline bool libraryMapped(const QString& prefix)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.mid(slash + 1).startsWith(prefix.toUtf8()))
            return true;
    }
    return false;
}

// Those of `libraries` that are mapped now.
inline QStringList librariesMapped(const QStringList& libraries)
{
    QStringList found;
    for (const QString& library : libraries)
        if (libraryMapped(library))
            found << library;
    return found;
}

}  // namespace kestu::tests
