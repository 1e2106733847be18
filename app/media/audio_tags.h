// The title, artist, cover and length of an audio file.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

struct AudioTags {
    QString title;   // trimmed, may be empty
    QString artist;  // trimmed, may be empty
    std::optional<QByteArray> cover;
    std::optional<std::int64_t> durationMs;
};

// Reads the tags from the file's bytes on a worker; none when nothing usable
// was read (neither a title nor a picture, or a container it does not know:
// MP3, MP4/M4A, FLAC, Ogg, WAV, AIFF, APE and WavPack by TagLib, WebM by
// ffprobe). Never fails.
QCoro::Task<std::optional<AudioTags>> readAudioTags(QByteArray bytes, QString fileName);

// The same, on the calling thread.
std::optional<AudioTags> readAudioTagsNow(const QByteArray& bytes);

// Covers up to 1 MiB are kept as they are; larger ones are shrunk to at most
// 1024 px by Qt's JPEG writer, or dropped when that fails.
inline constexpr qsizetype kAudioCoverKeepBytes = 1'048'576;
inline constexpr int kAudioCoverSide = 1024;
std::optional<QByteArray> audioCoverOf(const QByteArray& picture);

}  // namespace kestu
