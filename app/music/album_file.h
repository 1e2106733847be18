// The album file: a small UTF-8 JSON object that carries the summary of an
// album, shared in chats as "<title>.qalbum" ("application/x-qalbum"). The
// receiver draws the sleeve from it at once and fetches the album by its id.
//
// The writer's bytes are fixed: compact, these eight members in this order:
// {"v":1,"id":"<id>","title":…,"artist":…,"year":…,"tracks":…,"cover":…,"coverSize":…}
// The reader is strict and never fails loudly: anything wrong gives none.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kestu {

class Album;

struct AlbumCardData {
    std::int64_t id = 0;
    QString title;
    QString artist;
    std::int64_t year = 0;
    std::int64_t tracks = 0;
    std::int64_t cover = 0;      // the cover attachment's id, 0: none
    std::int64_t coverSize = 0;  // its byte size, 0: none

    static AlbumCardData of(const Album& album);
    bool operator==(const AlbumCardData&) const = default;
};

inline constexpr const char* qalbumMime = "application/x-qalbum";
inline constexpr std::int64_t qalbumMaxBytes = 8192;

QByteArray encodeQalbum(const Album& album);
QByteArray encodeQalbum(const AlbumCardData& card);
std::optional<AlbumCardData> decodeQalbum(const QByteArray& bytes);
// The title without \ / : * ? " < > |, trimmed ("album" when nothing is
// left), with ".qalbum".
QString qalbumName(const Album& album);
QString qalbumName(const QString& title);

}  // namespace kestu
