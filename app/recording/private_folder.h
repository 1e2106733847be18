// Folders of our own for recordings, noise passes and tag copies: made
// exclusively, mode 0700, inside the application's private temporary folder
// and never under a predictable name in the shared one.
#pragma once

#include <optional>

#include <QtCore/QString>

namespace kestu {

// A fresh folder whose name begins with `prefix`; none when it cannot be made.
std::optional<QString> makePrivateFolder(const QString& prefix);

// Removes the folder with everything in it; failures are ignored.
void removePrivateFolder(const QString& folder);

}  // namespace kestu
