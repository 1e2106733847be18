// The desktop's file services: opening a file with its handler, the open,
// save and folder dialogs, the Downloads folder, and showing a file in the file
// manager. The application reaches them through the current instance;
// tests put recording fakes in place.
#pragma once

#include <memory>
#include <optional>

#include <QtCore/QString>

class QWidget;

namespace kestu::platform {

// What a dialog gave: a path, nothing (cancelled), or a failure of the
// dialog itself (none on this desktop).
struct DialogChoice {
    std::optional<QString> path;
    bool failed = false;
};

class FileActions {
public:
    virtual ~FileActions() = default;

    // Opens the file with the desktop's handler for its type; false when
    // nothing took it.
    virtual bool open(const QString& path, const QString& mimeType) = 0;
    // The open dialog for one existing file of any type, starting in `start`
    // (the dialog's own choice when empty).
    virtual DialogChoice askOpenPath(QWidget* parent, const QString& start) = 0;
    // The save dialog with a suggested full path; no type filter.
    virtual DialogChoice askSavePath(QWidget* parent, const QString& suggested) = 0;
    // The folder dialog.
    virtual DialogChoice askFolder(QWidget* parent, const QString& start) = 0;
    // The user's Downloads folder, or none.
    virtual std::optional<QString> downloadsFolder() = 0;
    // Shows the file selected in the file manager
    // (org.freedesktop.FileManager1.ShowItems); false when no file manager
    // answered. Nothing else is tried: the caller says so and offers the
    // folder another way.
    virtual bool reveal(const QString& path) = 0;
};

// The desktop's own: QDesktopServices, QFileDialog (which goes through the
// desktop portal where the platform theme asks for it), QStandardPaths and
// FileManager1 on the session bus, or on the bus named `busName`.
std::unique_ptr<FileActions> makeFileActions(const QString& busName = {});

// The instance in use; made on first use. Tests replace it; null goes back
// to the desktop's.
FileActions& fileActions();
void setFileActions(std::unique_ptr<FileActions> actions);

}  // namespace kestu::platform
