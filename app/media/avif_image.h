// AVIF stills, which Qt cannot read: the first picture of an AVIF file
// decoded into a QImage, with caps on the input and on the picture's size.
// Anything malformed, truncated or over a cap gives a null image.
#pragma once

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtGui/QImage>

namespace kestu {

struct AvifLimits {
    std::int64_t maxBytes = 16 * 1024 * 1024;
    // Each side, and the whole picture.
    std::uint32_t maxSide = 8192;
    std::uint32_t maxPixels = 8192 * 4096;
};

// Whether the bytes begin with a file-type box that names an AVIF brand
// ("avif" or "avis") as major or compatible brand.
bool looksLikeAvif(const QByteArray& head);

// The first picture, turned and mirrored as the file says; ARGB32 with an
// alpha channel, else RGB32. Null for anything that is not a readable AVIF
// within `limits`.
QImage decodeAvif(const QByteArray& bytes, const AvifLimits& limits = {});

// A still picture of any kind Qt reads, else AVIF; null when neither.
QImage decodePicture(const QByteArray& bytes, const AvifLimits& limits = {});

}  // namespace kestu
