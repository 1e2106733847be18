// Where the application keeps its own files.
#pragma once

#include <QtCore/QString>

namespace kestu {

// The application-support folder: preferences, the log, the private secret
// file and the caches live here. Created (mode 0700) on first use.
QString appSupportDir();

// The application's own temporary folder, "tmp" inside the support folder,
// private to the user (mode 0700). Every temporary file of ours lives here,
// so the upkeep sweeps it without touching other programs' files.
QString appTempDir();

// Points the folder elsewhere, for tests (a temporary folder) and tools.
// An empty text goes back to the standard location. Services that already
// opened their files keep them: reset those services after this call.
void setAppSupportDir(const QString& dir);

}  // namespace kestu
