/*
 * Carries out the desktop's file services: Qt opens files, shows the dialogs and finds the
 * Downloads folder, while showing a file in the file manager is a blocking D-Bus call. Callers get
 * one shared instance from fileActions(), which builds the desktop version when the slot is empty;
 * setFileActions() swaps what the slot holds. The slot has no lock.
 */
#include "platform/file_actions.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QFileDialog>

namespace kestu::platform {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

class DesktopFileActions final : public FileActions {
public:
    explicit DesktopFileActions(const QString& busName)
        : _busName(busName)
    {
    }

    bool open(const QString& path, const QString&) override
    {
        // The MIME type is not used: the desktop picks the handler from the URL itself.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }

    DialogChoice askOpenPath(QWidget* parent, const QString& start) override
    {
        // A cancelled dialog gives an empty string, which becomes no path; failed stays false.
        const QString chosen = QFileDialog::getOpenFileName(parent, QString(), start);
        return {chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen), false};
    }

    DialogChoice askSavePath(QWidget* parent, const QString& suggested) override
    {
        const QString chosen = QFileDialog::getSaveFileName(parent, QString(), suggested);
        return {chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen), false};
    }

    DialogChoice askFolder(QWidget* parent, const QString& start) override
    {
        const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), start);
        return {chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen), false};
    }

    std::optional<QString> downloadsFolder() override
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (dir.isEmpty())
            return std::nullopt;
        return dir;
    }

    bool reveal(const QString& path) override
    {
        // A file URL needs an absolute path; a relative one is resolved against the current
        // directory.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // A named connection must have been registered with QtDBus before; this constructor only
        // looks it up.
        QDBusConnection bus = _busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(_busName);
        if (bus.isConnected()) {
            QDBusInterface manager(fileManagerService, fileManagerPath, fileManagerService, bus);
            manager.setTimeout(3000);
            const QDBusMessage reply =
                manager.call(QStringLiteral("ShowItems"),
                             QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)}, QString());
            // An error reply, or a timeout after 3000 ms, has another type and ends in false.
            if (reply.type() == QDBusMessage::ReplyMessage)
                return true;
        }
        return false;
    }

private:
    QString _busName;
};

std::unique_ptr<FileActions>& currentFileActions()
{
    static std::unique_ptr<FileActions> current;
    return current;
}

}  // namespace

std::unique_ptr<FileActions> makeFileActions(const QString& busName)
{
    return std::make_unique<DesktopFileActions>(busName);
}

FileActions& fileActions()
{
    auto& current = currentFileActions();
    if (!current)
        current = makeFileActions();
    return *current;
}

// The previous instance is destroyed here, so references taken from fileActions() earlier must no
// longer be used.
void setFileActions(std::unique_ptr<FileActions> actions) { currentFileActions() = std::move(actions); }

}  // namespace kestu::platform
