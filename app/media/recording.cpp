/*
 * Gets a poster by having ffmpeg write one scaled JPEG frame to a temporary file, then reading
 * that file back. A failed run, a timeout or an empty file gives the caller no poster rather than
 * an exception from here.
 */
#include "app/media/recording.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>

#include "app/core/app_paths.h"
#include "app/core/desktop_log.h"
#include "app/media/media_command_runner.h"

namespace kestu {

QCoro::Task<std::optional<QByteArray>> videoPoster(QString path, bool highQuality)
{
    QByteArray jpeg;
    // The frame goes to a file of our own private folder: the runner's pipe
    // carries its progress.
    QDir().mkpath(appTempDir());
    QTemporaryFile target(appTempDir() + QStringLiteral("/poster-XXXXXX.jpg"));
    if (target.open()) {
        // Opening made the file and fixed its unique name. It is closed so that ffmpeg can write
        // there, which is also why "-y" is needed: the file already exists. `target` deletes it
        // when the coroutine ends. In the scale, -2 keeps the aspect with an even height:
        // 1920x1080 becomes 512x288.
        target.close();
        // ffmpeg's JPEG scale runs 2 (best) .. 31; quality 94 and 75 map near 2 and 5.
        const QStringList arguments{QStringLiteral("-v"),
                                    QStringLiteral("error"),
                                    QStringLiteral("-y"),
                                    QStringLiteral("-i"),
                                    QFileInfo(path).absoluteFilePath(),
                                    QStringLiteral("-frames:v"),
                                    QStringLiteral("1"),
                                    QStringLiteral("-vf"),
                                    highQuality ? QStringLiteral("scale=1440:-2") : QStringLiteral("scale=512:-2"),
                                    QStringLiteral("-q:v"),
                                    highQuality ? QStringLiteral("2") : QStringLiteral("5"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("mjpeg"),
                                    target.fileName()};
        auto running = mediaCommandRunner().run(arguments, MediaSessionHooks{.timeLimitMs = 30'000});
        const MediaSessionEnd end = co_await running;
        QFile made(target.fileName());
        if (end.returnCode == 0 && made.open(QIODevice::ReadOnly))
            jpeg = made.readAll();
    }
    // A clean exit code alone is not enough: a run that wrote no frame leaves the file empty and
    // ends here too.
    if (jpeg.isEmpty()) {
        dlog(QStringLiteral("poster: no preview for ") + path);
        co_return std::nullopt;
    }
    co_return jpeg;
}

}  // namespace kestu
