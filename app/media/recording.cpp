#include "app/media/recording.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <QCoro/QCoroProcess>

#include "app/core/desktop_log.h"

namespace kestu {

QCoro::Task<std::optional<QByteArray>> videoPoster(QString path, bool highQuality)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QByteArray jpeg;
    if (!tool.isEmpty()) {
        // "file:" keeps a name that looks like another input kind a plain file.
        // ffmpeg's JPEG scale runs 2 (best) .. 31; quality 94 and 75 map near 2 and 5.
        const QStringList arguments{QStringLiteral("-v"),
                                    QStringLiteral("error"),
                                    QStringLiteral("-nostdin"),
                                    QStringLiteral("-i"),
                                    QStringLiteral("file:") + path,
                                    QStringLiteral("-frames:v"),
                                    QStringLiteral("1"),
                                    QStringLiteral("-vf"),
                                    highQuality ? QStringLiteral("scale=1440:-2") : QStringLiteral("scale=512:-2"),
                                    QStringLiteral("-q:v"),
                                    highQuality ? QStringLiteral("2") : QStringLiteral("5"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("mjpeg"),
                                    QStringLiteral("pipe:1")};
        QProcess process;
        process.start(tool, arguments);
        auto finished = qCoro(process).waitForFinished(30'000);
        const bool done = co_await std::move(finished);
        if (done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            jpeg = process.readAllStandardOutput();
    }
    if (jpeg.isEmpty()) {
        dlog(QStringLiteral("poster: no preview for ") + path);
        co_return std::nullopt;
    }
    co_return jpeg;
}

}  // namespace kestu
