// The updater's hands on the system: unpacking a downloaded archive of the
// install folder, and starting the new program on its own.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu::platform {

// Unpacks the .tar.gz `archive` into the existing, empty folder `target`.
// The archive is untrusted: only plain files, folders and symbolic links that
// stay inside `target` are taken, a link's target followed through the links
// the archive makes, before it or after it. An absolute entry, one with "..",
// one made through a link or made twice, a link leading outside, a hard link
// to anything but a file the archive made before, or any other kind of entry
// refuses the whole archive. Throws std::runtime_error with the reason; then
// `target` is left empty.
void unpackArchive(const QString& archive, const QString& target);

// Starts `program` detached from this process with `environment` added to
// ours. False when it could not be started.
bool startDetached(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment);

}  // namespace kestu::platform
