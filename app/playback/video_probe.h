// Measuring a video: its length and its upright picture size, asked of the
// player first and of ffprobe second.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

struct MediaProbe;
struct PlayerValue;

struct VideoMeasure {
    std::int64_t durationMs = 0;
    int height = 0;
    int width = 0;
    bool operator==(const VideoMeasure&) const = default;
};

struct UprightSize {
    int height = 0;
    int width = 0;
    bool operator==(const UprightSize&) const = default;
};

// None when neither the player nor ffprobe can measure the file.
QCoro::Task<std::optional<VideoMeasure>> probeVideo(QString path);
// The picture size as shown, rotation applied.
UprightSize uprightVideoSize(const PlayerValue& value);
// The ffprobe half on its own (the player's half failed or gave no picture),
// through the media command runner's probe.
QCoro::Task<std::optional<VideoMeasure>> probeVideoWithFfprobe(QString path);
// The first video stream of a probe, upright; none without a picture.
std::optional<VideoMeasure> videoMeasureOf(const MediaProbe& probe);

}  // namespace kestu
