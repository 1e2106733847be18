// Keeping the media cache within bounds, as plain steps over folders that
// run on a worker thread: the age sweep, the size cap, the sweep of old
// temporary files, folder sizes and moving the cache to another root.
// None of them follows a link: a link is looked at as a link.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_media.pb.h"

namespace kestu {

struct UpkeepFolder {
    QString path;
    bool video = false;
};

namespace upkeep {

constexpr std::int64_t capBytes = 314'572'800;        // 300 MiB
constexpr std::int64_t capTargetBytes = 251'658'240;  // 240 MiB
constexpr std::int64_t freshVideoSeconds = 960;
constexpr std::int64_t tempOldSeconds = 86'400;
constexpr std::int64_t everyMs = 21'600'000;  // 6 h
constexpr std::int64_t firstDelayMs = 45'000;

// Deletes the regular files directly inside the folders modified before
// `cutoff`, and links that do not lead to a file; the bytes deleted.
std::int64_t sweepOlderThan(const std::vector<UpkeepFolder>& folders, const QDateTime& cutoff);
// When the files directly inside the folders total more than the cap,
// deletes the oldest until at most the target is left, sparing videos
// modified in the last 960 s; the bytes deleted.
std::int64_t enforceCapOn(const std::vector<UpkeepFolder>& folders, const QDateTime& now,
                          std::int64_t cap = capBytes, std::int64_t target = capTargetBytes);
// Deletes regular files anywhere under `folder` modified before `cutoff`.
std::int64_t sweepTree(const QString& folder, const QDateTime& cutoff);
// The total length of the regular files directly inside `folder`.
std::int64_t folderBytes(const QString& folder);

// Whether a new cache root may take over from the old one: not the same
// folder, and neither inside the other's "mediacache" nor containing it.
enum class RootMove { same, allowed, overlapping };
RootMove checkRootMove(const QString& oldRoot, const QString& newRoot);
// Moves every regular file of each category folder of "<old>/mediacache"
// to the same place under "<new>/mediacache": a rename, or across drives a
// copy to "<name>.tmp", a rename into place, and the source deleted. Then
// deletes the old "mediacache". Throws std::runtime_error on the first
// failure, leaving what is not moved where it was.
void moveCacheFiles(const QString& oldRoot, const QString& newRoot, const QStringList& categories);

}  // namespace upkeep

// Tells the server the pixel size of a cached picture it does not know the
// size of: once per attachment per run, one measurement at a time, only
// from a whole cached file; never fails.
QCoro::Task<void> healImageSize(Attachment attachment);

}  // namespace kestu
