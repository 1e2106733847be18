#include "app/playback/video_probe.h"

#include <cmath>

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <qcoro/qcoroprocess.h>

#include "app/playback/mpv_player.h"

namespace kestu {

UprightSize uprightVideoSize(const PlayerValue& value)
{
    const int turn = ((value.rotation % 360) + 360) % 360;
    const bool sideways = turn == 90 || turn == 270;
    const QSize size = value.pictureSize;
    return sideways ? UprightSize{size.width(), size.height()} : UprightSize{size.height(), size.width()};
}

QCoro::Task<std::optional<VideoMeasure>> probeVideoWithFfprobe(QString path)
{
    QProcess process;
    // An absolute path can never be read as an option.
    const QString file = QFileInfo(path).absoluteFilePath();
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("stream=width,height:stream_side_data=rotation:stream_tags=rotate:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("json"), file});
    auto finishing = qCoro(process).waitForFinished(std::chrono::seconds(20));
    const bool finished = co_await finishing;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().at(0).toObject();
    const int width = stream.value(QStringLiteral("width")).toInt();
    const int height = stream.value(QStringLiteral("height")).toInt();
    if (width <= 0 || height <= 0)
        co_return std::nullopt;
    double rotation = 0;
    for (const QJsonValue data : stream.value(QStringLiteral("side_data_list")).toArray()) {
        if (data.toObject().contains(QStringLiteral("rotation")))
            rotation = data.toObject().value(QStringLiteral("rotation")).toDouble();
    }
    const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
    if (tags.contains(QStringLiteral("rotate")))
        rotation = tags.value(QStringLiteral("rotate")).toString().toDouble();
    const double seconds = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    const int turn = ((int(std::lround(rotation)) % 360) + 360) % 360;
    // Only a quarter turn changes which side is the height.
    const bool sideways = turn == 90 || turn == 270;
    co_return VideoMeasure{std::llround(seconds * 1000), sideways ? width : height, sideways ? height : width};
}

QCoro::Task<std::optional<VideoMeasure>> probeVideo(QString path)
{
    std::shared_ptr<MpvPlayer> player = MpvPlayer::file(path, PlayerOptions{.silent = true});
    bool opened = true;
    try {
        Future<bool> loading = player->initialize();
        co_await loading;
    } catch (...) {
        opened = false;
    }
    if (opened) {
        const UprightSize size = uprightVideoSize(player->value());
        const std::int64_t durationMs = player->value().durationMs;
        player->dispose();
        if (size.height >= 1 && size.width >= 1)
            co_return VideoMeasure{durationMs, size.height, size.width};
    }
    player->dispose();
    auto asking = probeVideoWithFfprobe(path);
    co_return co_await asking;
}

}  // namespace kestu
