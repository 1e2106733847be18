// Saving cached media to places the user picks: through the save dialog,
// or straight into Downloads under a name that overwrites nothing. Where
// each attachment was saved is remembered (the last 128), so "show in
// folder" can select the saved copy. SaveTracker holds the saves to disk in
// progress, which the save pill and the progress overlay show.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

class MediaProgress;

// A name any desktop accepts: the last path part, without < > : " | ? * or
// control characters, trimmed, without trailing dots, never a device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9); the fallback when nothing is left.
QString safeDownloadName(const QString& name, const QString& fallback = QStringLiteral("Velk"));

// "name", "name (2)", "name (3)"… the n-th candidate (n from 1) in `folder`,
// joined with "/". The number goes before the last dot unless the dot is the
// first character.
QString numberedName(const QString& folder, const QString& name, int n);

// Copies `source` into `folder` under the first free candidate of `name`,
// created exclusively so that two saves never share a name; the new path.
// A failed copy leaves nothing behind. Throws std::runtime_error.
QString copyToFreeName(const QString& source, const QString& folder, const QString& name);

// Copies `source` to `target`, written beside it and renamed into place, so
// that a failed copy leaves neither a half file nor a damaged old one.
void copyReplacing(const QString& source, const QString& target);

struct SavedAs {
    std::optional<QString> path;  // none: cancelled
};

// Into Downloads under a free name; the new path. Fails with
// "no Downloads folder" when the desktop has none.
QCoro::Task<QString> saveToDownloads(QString file, QString name);
// As saveToDownloads; gives the folder's display name for the message.
QCoro::Task<QString> saveToDevice(QString file, QString name);
// Asks where through the save dialog; a failing dialog saves to Downloads.
QCoro::Task<SavedAs> saveAs(QWidget* parent, QString file, QString name);

// The remembered saved copies ("kestu.desktop.savedPaths").
void rememberSavedFile(std::int64_t id, const QString& path);
std::optional<QString> savedFile(std::int64_t id);
constexpr int savedPathsKept = 128;

// Shows the file in the file manager; false when no file manager answered.
// std::runtime_error "File is missing" when it does not exist.
bool revealFile(const QString& path);

class SaveTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A new progress at 0 for the id, or null when that id is being saved.
    MediaProgress* begin(std::int64_t id);
    void end(std::int64_t id);
    // The saves in progress, oldest first.
    std::vector<MediaProgress*> active() const;
    MediaProgress* progressFor(std::int64_t id) const;

Q_SIGNALS:
    void changed();

private:
    std::vector<std::pair<std::int64_t, MediaProgress*>> _saves;
};

SaveTracker& saveTracker();

}  // namespace kestu
