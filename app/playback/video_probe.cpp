/*
 * Measures a video by opening it in a silent player and, if that fails or shows no picture, by
 * asking ffprobe. Both roads turn the stored size upright, so callers get the same height and
 * width from either.
 */
#include "app/playback/video_probe.h"

#include <cmath>

#include <QtCore/QFileInfo>

#include "app/media/media_command_runner.h"
#include "app/playback/mpv_player.h"

namespace kestu {

UprightSize uprightVideoSize(const PlayerValue& value)
{
    // The double remainder brings negative turns into 0 to 359: -90 becomes 270. A 1920×1080
    // picture turned by 90 is then 1080 wide and 1920 high. The result takes the height first.
    const int turn = ((value.rotation % 360) + 360) % 360;
    const bool sideways = turn == 90 || turn == 270;
    const QSize size = value.pictureSize;
    return sideways ? UprightSize{size.width(), size.height()} : UprightSize{size.height(), size.width()};
}

std::optional<VideoMeasure> videoMeasureOf(const MediaProbe& probe)
{
    const MediaProbeStream* video = probe.firstOf(QStringLiteral("video"));
    if (!video || video->width <= 0 || video->height <= 0)
        return std::nullopt;
    const int turn = ((video->rotation % 360) + 360) % 360;
    // Only a quarter turn changes which side is the height.
    const bool sideways = turn == 90 || turn == 270;
    return VideoMeasure{probe.durationMs, sideways ? video->width : video->height,
                        sideways ? video->height : video->width};
}

QCoro::Task<std::optional<VideoMeasure>> probeVideoWithFfprobe(QString path)
{
    // An absolute path is all the runner's probe takes.
    auto probing = mediaCommandRunner().probe(QFileInfo(path).absoluteFilePath());
    const std::optional<MediaProbe> probe = co_await probing;
    co_return probe ? videoMeasureOf(*probe) : std::nullopt;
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
        // Size and length are copied out before the player is disposed.
        const UprightSize size = uprightVideoSize(player->value());
        const std::int64_t durationMs = player->value().durationMs;
        player->dispose();
        // A file may open without a picture, for instance one with sound only; a zero side
        // therefore sends it on to ffprobe.
        if (size.height >= 1 && size.width >= 1)
            co_return VideoMeasure{durationMs, size.height, size.width};
    }
    player->dispose();
    auto asking = probeVideoWithFfprobe(path);
    co_return co_await asking;
}

}  // namespace kestu
