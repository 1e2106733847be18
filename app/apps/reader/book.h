// One entry of the reader's shelf, and the file formats the reader knows.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include "app/protocol/profile.h"  // BookFormat, formatOf, isReadable

namespace kestu {

struct Book {
    QString id;
    QString title;
    QString path;  // empty while the file is not on this device
    BookFormat format = BookFormat::unsupported;
    std::int64_t charOffset = 0;  // UTF-16 offset into the book text, or a PDF page index
    std::int64_t totalChars = 0;  // 0 while unknown
    std::optional<QDateTime> addedAt;
    std::optional<QDateTime> openedAt;
    std::uint64_t docId = 0;
    QString sha256;
    bool localOnly = false;
    bool restricted = false;

    bool isDownloaded() const { return !path.isEmpty(); }
    double progress() const;
};

// The title of a book from its file name: cut at the last dot unless that
// dot comes first, "_" read as blanks, trimmed. Never a path: folders go.
QString bookTitle(const QString& fileName);

}  // namespace kestu
