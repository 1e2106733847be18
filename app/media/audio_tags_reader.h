// What the tag reader module (libkestu_audio_tags.so) hands back, and its
// one entry point: the title, artist, first picture and length TagLib reads
// from an audio file's bytes; false for a file it cannot read.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kestu {

struct AudioTagsFound {
    QString title;   // trimmed, may be empty
    QString artist;  // trimmed, may be empty
    std::optional<QByteArray> picture;
    std::optional<std::int64_t> durationMs;
};

inline constexpr const char* kReadAudioTagsName = "kestu_read_audio_tags";
using ReadAudioTagsEntry = bool (*)(const QByteArray& bytes, AudioTagsFound& found);

}  // namespace kestu
