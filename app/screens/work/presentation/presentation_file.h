// The .velkshow file: one deck with the bodies of all its media. The magic,
// a 4-byte big-endian manifest length, the gzip-compressed JSON manifest
// ({"title","deck","media":[{"id","name","size"}]}) and then the bodies back
// to back in manifest order. The deck never carries the show's schedule,
// calendar entry, invitations or presenters, in either direction.
//
// Reading and writing run on a worker thread that shares nothing with the UI
// thread; bodies are copied in chunks, never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <QtCore/QMap>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include "app/screens/work/presentation/presentation_state.h"
#include "kestu_workspace.pb.h"

namespace kestu {

inline constexpr char kShowMagic[] = "VELKSHOW1\n";
inline constexpr int kShowMagicSize = 10;
inline constexpr std::int64_t kShowFileMax = 2'147'483'648;
inline constexpr std::int64_t kShowManifestMax = ManifestBytes::kLimit;
inline constexpr std::size_t kShowMediaMax = 2000;
inline constexpr std::int64_t kShowBodyMax = 104'857'600;
inline constexpr std::int64_t kShowChunk = 1'048'576;
// Title code points that name the exported file.
inline constexpr int kShowNameLength = 50;

// A refused or failed read or write; what() is the text shown to whoever
// asks (the format's own texts for the checks it names).
using PresentationFileError = PresentationFormatError;

// One attachment going into a file: its body is copied from `path`.
struct PresentationExportEntry {
    QString id;
    QString name;
    QString path;
    std::int64_t size = 0;
};

struct PresentationFileContents {
    QString body;  // the deck as compact JSON
    QMap<QString, QString> paths;  // media id -> extracted file
    QString title;
};

// Drops the keys only the show's author sets in the workspace.
void stripShowKeys(nlohmann::ordered_json& deck);
// "<first 50 code points of the title, made safe>.velkshow".
QString presentationFileName(const QString& title);
// The compact manifest text.
QByteArray presentationManifest(const QString& title, const nlohmann::ordered_json& deck,
                                const std::vector<PresentationExportEntry>& entries);

// The worker's halves, synchronous; both throw PresentationFileError.
void writePresentationFileNow(const QString& path, const QByteArray& manifest,
                              const std::vector<PresentationExportEntry>& entries);
PresentationFileContents readPresentationFileNow(const QString& path, const QString& directory);

// Exports a presentation's WorkDoc: its attachments are fetched through the
// media cache one by one, then the file is written on a worker. The file lies
// alone in a fresh "velkshow-" folder of appTempDir(), which the caller owns
// and removes (a folder left behind goes at the next start). On failure the
// folder is gone and the error is thrown.
QCoro::Task<QString> exportPresentation(WorkDoc doc);
// Checks and unpacks a file on a worker into `directory` (which must exist):
// entry i goes to "<directory>/<i>/<safe name>". Bodies extracted before a
// failure stay; the caller removes the directory.
QCoro::Task<PresentationFileContents> readPresentationFile(QString path, QString directory);

// The bytes free where a folder lies (QStorageInfo; tests put their own in
// its place). A file whose bodies would not fit is refused before extracting.
std::function<std::int64_t(const QString& folder)>& _showFreeSpace();

// A fresh folder "<prefix>XXXXXX" in appTempDir(); throws when it cannot be made.
QString makeShowFolder(const QString& prefix);
// Removes the export and import folders an earlier run left in appTempDir();
// the folders are listed at once and removed on a worker.
void sweepShowFolders();

}  // namespace kestu
