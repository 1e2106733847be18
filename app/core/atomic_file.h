// Our own small files (preferences, the private secret file, drafts): written
// so that a crash leaves either the old file or the new one, and read so that
// a damaged file never stops the program.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

namespace kestu {

// Writes `bytes` to `path` atomically: first to `path` + ".tmp" (mode 0600),
// flushed to disk, then renamed over `path`. On failure returns false, fills
// `error` and leaves the old file as it was.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Tests: while on, writes stop right after the temporary file is on disk,
// leaving the state a crash before the rename would leave.
void setAtomicWritesInterruptedForTests(bool interrupted);

// Reads a file holding one JSON object. A missing file gives an empty object.
// A file that is not a JSON object is moved aside (its name + ".corrupt-" and
// the time) and logged under `area`; the result is then an empty object too.
// A stale ".tmp" beside it (a write cut short) is removed.
nlohmann::json readJsonObjectFile(const QString& path, const QString& area);

}  // namespace kestu
