/*
 * Recognises AVIF data by its leading file-type box and decodes the first picture through libavif
 * into a QImage. The pixels are converted into a Qt-owned RGBA buffer, changed to the format
 * callers expect, then turned and mirrored as the file asks. decodePicture chooses between this
 * path and Qt's own readers by the same box check. Failures come back as a null image, not an
 * exception.
 */
#include "app/media/avif_image.h"

#include <algorithm>
#include <memory>

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QTransform>

#include <avif/avif.h>

#include "app/core/desktop_log.h"

namespace kestu {

namespace {

// The caller must make sure four bytes exist at `at`; there is no bounds check. Bytes 00 00 00 1C
// give 28.
std::uint32_t avifBigEndian32(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

struct AvifDecoderFree {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

}  // namespace

bool looksLikeAvif(const QByteArray& head)
{
    // Sixteen bytes cover the box size, "ftyp", the major brand and its version, so the fixed
    // reads below stay inside the data.
    if (head.size() < 16 || head.mid(4, 4) != "ftyp")
        return false;
    const std::uint32_t box = avifBigEndian32(head, 0);
    if (box < 16 || box % 4 != 0)
        return false;
    // The box may claim more bytes than were passed in, so the scan ends at the shorter of the
    // two. A box of 28 has compatible brands at 16, 20 and 24.
    const qsizetype end = std::min<qsizetype>(head.size(), box);
    const auto avifBrand = [](const QByteArray& brand) { return brand == "avif" || brand == "avis"; };
    if (avifBrand(head.mid(8, 4)))
        return true;
    // After the major brand and its version come the compatible brands.
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        if (avifBrand(head.mid(at, 4)))
            return true;
    return false;
}

QImage decodeAvif(const QByteArray& bytes, const AvifLimits& limits)
{
    if (bytes.isEmpty() || bytes.size() > limits.maxBytes || !looksLikeAvif(bytes))
        return {};
    // The decoder owns the image used below, so it has to live until the last read of `image`; the
    // deleter frees it on every return.
    std::unique_ptr<avifDecoder, AvifDecoderFree> decoder(avifDecoderCreate());
    if (!decoder)
        return {};
    decoder->maxThreads = 1;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    decoder->imageSizeLimit = limits.maxPixels;
    decoder->imageDimensionLimit = limits.maxSide;
    decoder->strictFlags = AVIF_STRICT_ENABLED;
    avifResult result = avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                               std::size_t(bytes.size()));
    if (result == AVIF_RESULT_OK)
        result = avifDecoderParse(decoder.get());
    if (result == AVIF_RESULT_OK)
        result = avifDecoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK) {
        dlog(QStringLiteral("media: an AVIF picture was refused: ") + QString::fromUtf8(avifResultToString(result)));
        return {};
    }
    const avifImage* image = decoder->image;
    // The library checks its own limits; a picture it let through is
    // checked again against ours before anything is allocated.
    if (image->width == 0 || image->height == 0 || image->width > limits.maxSide || image->height > limits.maxSide ||
        std::uint64_t(image->width) * image->height > limits.maxPixels)
        return {};
    QImage out(int(image->width), int(image->height), QImage::Format_RGBA8888);
    if (out.isNull())
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    // libavif writes straight into the QImage, and rowBytes passes on Qt's own row length.
    rgb.pixels = out.bits();
    rgb.rowBytes = std::uint32_t(out.bytesPerLine());
    if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK)
        return {};
    QImage picture = out.convertToFormat(image->alphaPlane ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The turn comes before the mirror, and swapping them would change the result for a quarter
    // turn. Qt's positive angles run clockwise, so an angle of 1 becomes -90.
    if (image->transformFlags & AVIF_TRANSFORM_IROT) {
        // Quarter turns anti-clockwise.
        const int quarters = image->irot.angle & 3;
        if (quarters != 0)
            picture = picture.transformed(QTransform().rotate(-90.0 * quarters));
    }
    if (image->transformFlags & AVIF_TRANSFORM_IMIR) {
        // Mode 0 swaps top and bottom, 1 left and right.
        picture = image->imir.mode == 0 ? picture.mirrored(false, true) : picture.mirrored(true, false);
    }
    return picture;
}

QImage decodePicture(const QByteArray& bytes, const AvifLimits& limits)
{
    if (bytes.isEmpty() || bytes.size() > limits.maxBytes)
        return {};
    // The choice is final: a damaged AVIF gives null and is not tried again with Qt.
    if (looksLikeAvif(bytes))
        return decodeAvif(bytes, limits);
    QImage image = QImage::fromData(bytes);
    return image;
}

}  // namespace kestu
