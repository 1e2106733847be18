// A ZIP archive opened for reading with libzip: from a file (only its
// central directory and the entries asked for are read) or from bytes in
// memory. Entry names are only ever compared, never used as paths.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

struct zip;

namespace kestu {

class ZipArchive {
public:
    // Both throw std::runtime_error with libzip's reason.
    static ZipArchive openFile(const QString& path);
    static ZipArchive openBytes(const QByteArray& bytes);

    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    std::int64_t count() const;
    QString name(std::int64_t index) const;
    // The unpacked bytes of an entry, or none when its declared size or its
    // actual content exceeds `limit`; the buffer never grows past `limit`.
    // Throws std::runtime_error when the entry cannot be unpacked.
    std::optional<QByteArray> read(std::int64_t index, std::int64_t limit) const;

private:
    explicit ZipArchive(struct zip* archive, QByteArray keep);

    struct zip* _archive = nullptr;
    QByteArray _bytes;  // the memory an archive opened from bytes reads from
};

}  // namespace kestu
