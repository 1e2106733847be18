// Update manifests and archives for the program's updater: the plain files
// of the updates folder, under "/download/".
#include <cstring>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/transport.h"

namespace kestu::devserver {

bool serveUpdates(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    if (context.request.method != "GET" || !path.startsWith("/download/"))
        return false;
    const QString folder = context.server.options().updatesDir;
    const QString name = QString::fromUtf8(path.mid(int(std::strlen("/download/"))));
    // One plain file name: no folders, no dot files.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    if (folder.isEmpty() || !plain.match(name).hasMatch()) {
        transport::writeReply(context.socket, 404, {}, "not found");
        return true;
    }
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        transport::writeReply(context.socket, 404, {}, "not found");
        return true;
    }
    const QByteArray type = name.endsWith(QLatin1String(".json")) ? "application/json" : "application/gzip";
    transport::writeReply(context.socket, 200, {{"Content-Type", type}}, file.readAll());
    return true;
}

}  // namespace kestu::devserver
