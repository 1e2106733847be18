/*
 * Draws pictures, has clips encoded, and puts them where a scene's views will look. The folders
 * and the offline service are statics made on first use, and each registers an end step that
 * deletes it and clears its pointer, so a later scene starts with fresh ones. The silent listener
 * has no such step and keeps its port. A cached picture goes from scenePicture through
 * sceneCacheFile, which sets up the scene's folder before asking the cache for a path.
 */
#include "tools/screenshot/scene_media.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "app/core/app_paths.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "devserver/demo.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {

QString sceneClip(const QString& name, const QString& source)
{
    const QString clip = sceneMediaFolder().filePath(name);
    // The name alone decides reuse: a second call with the same name and another source returns
    // the clip already there.
    if (!QFile::exists(clip)) {
        devserver::demoFfmpeg({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), source, QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip},
                              60'000);
    }
    return clip;
}

quint16 sceneSilentPort()
{
    static QTcpServer* silent = [] {
        auto* server = new QTcpServer;
        // Port 0 lets the system pick a free one, which serverPort reads back below.
        server->listen(QHostAddress::LocalHost, 0);
        // Emptying the queue keeps the listener accepting; the sockets stay open, so a client
        // waits instead of seeing a refusal.
        QObject::connect(server, &QTcpServer::newConnection, server, [server] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                socket->setParent(server);
        });
        return server;
    }();
    return silent->serverPort();
}

QTemporaryDir& sceneMediaFolder()
{
    static QTemporaryDir* folder = nullptr;
    if (!folder) {
        folder = new QTemporaryDir;
        setAppSupportDir(folder->path());
        setMediaCache(nullptr);
        // The cache is let go before the folder, whose deletion removes the files on disk.
        atSceneEnd([] {
            setMediaCache(nullptr);
            setAppSupportDir(QString());
            delete folder;
            folder = nullptr;
        });
    }
    return *folder;
}

QString sceneDrawnFile(const QString& name)
{
    // Kept apart from sceneMediaFolder, so drawing a file leaves the application folder and the
    // cache as they were.
    static QTemporaryDir* folder = nullptr;
    if (!folder) {
        folder = new QTemporaryDir;
        atSceneEnd([] {
            delete folder;
            folder = nullptr;
        });
    }
    return folder->filePath(name);
}

QByteArray scenePicture(int w, int h, QColor sky, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, sky);
    g.setColorAt(1, sky.darker(170));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 64, 52));
    // Corners are fractions of the size: at 640 by 360 the left peak lies at (224, 151.2).
    p.drawPolygon(QPolygonF{QPointF(0, h * 0.8), QPointF(w * 0.35, h * 0.42), QPointF(w * 0.6, h * 0.7),
                            QPointF(w * 0.85, h * 0.38), QPointF(w, h * 0.6), QPointF(w, h), QPointF(0, h)});
    p.setBrush(QColor(250, 220, 120));
    // Both radii come from the width, so the disc stays round in any format.
    p.drawEllipse(QPointF(w * 0.8, h * 0.2), w * 0.05, w * 0.05);
    p.end();
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format, 90);
    return bytes;
}

void sceneCacheFile(const Attachment& attachment, MediaCategory category, bool thumb, const QByteArray& bytes)
{
    // Called for its effect: the path below must lie in the scene's folder.
    sceneMediaFolder();
    const QString path = mediaCache().pathOf(attachment.id(), attachment.size(), category, thumb);
    // Opening a file for writing creates no missing directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void sceneWait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Attachment sceneCachedPicture(std::uint64_t id, int w, int h, QColor sky)
{
    const QByteArray bytes = scenePicture(w, h, sky);
    Attachment a;
    a.set_id(id);
    a.set_mime_type("image/jpeg");
    a.set_filename("picture.jpg");
    // The size is part of the cache path, so the picture is encoded first and this is set before
    // storing.
    a.set_size(std::uint64_t(bytes.size()));
    a.set_width(std::uint32_t(w));
    a.set_height(std::uint32_t(h));
    sceneCacheFile(a, storageCategoryOf(a), false, bytes);
    return a;
}

ApiService& sceneOfflineApi()
{
    static ApiService* api = nullptr;
    if (!api) {
        api = new ApiService;
        atSceneEnd([] {
            delete api;
            api = nullptr;
        });
    }
    return *api;
}

}  // namespace kestu::screenshot
