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

// Reads the tags from the file's bytes; none when nothing usable was read.
// Never fails.
QCoro::Task<std::optional<AudioTags>> readAudioTags(QByteArray bytes, QString fileName);

}  // namespace kestu
