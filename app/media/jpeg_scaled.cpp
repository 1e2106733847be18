#include "app/media/jpeg_scaled.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <jpeglib.h>

#include <QtCore/QFile>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>
#include <QtGui/QTransform>

#include "app/core/desktop_log.h"
#include "platform/lazy_library.h"

namespace kestu {

namespace {

// libjpeg opened on the first large photo rather than at start; Qt's own
// JPEG reader maps the same library when it first reads one.
struct JpegScaledEntries {
    decltype(&::jpeg_std_error) stdError = nullptr;
    decltype(&::jpeg_CreateDecompress) create = nullptr;
    decltype(&::jpeg_mem_src) memorySource = nullptr;
    decltype(&::jpeg_save_markers) saveMarkers = nullptr;
    decltype(&::jpeg_read_header) readHeader = nullptr;
    decltype(&::jpeg_calc_output_dimensions) outputSize = nullptr;
    decltype(&::jpeg_start_decompress) start = nullptr;
    decltype(&::jpeg_read_scanlines) readRows = nullptr;
    decltype(&::jpeg_read_icc_profile) readIcc = nullptr;
    decltype(&::jpeg_destroy_decompress) destroy = nullptr;

    bool complete() const
    {
        return stdError && create && memorySource && saveMarkers && readHeader && outputSize && start && readRows &&
               readIcc && destroy;
    }
};

const JpegScaledEntries* jpegScaledEntries()
{
    // Never destroyed: a decode on a worker thread may outlive the UI.
    static auto* library = new platform::LazyLibrary({"libjpeg.so.62"});
    static const JpegScaledEntries entries = [] {
        JpegScaledEntries found;
        const auto look = [](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(library->symbol(name));
        };
        look(found.stdError, "jpeg_std_error");
        look(found.create, "jpeg_CreateDecompress");
        look(found.memorySource, "jpeg_mem_src");
        look(found.saveMarkers, "jpeg_save_markers");
        look(found.readHeader, "jpeg_read_header");
        look(found.outputSize, "jpeg_calc_output_dimensions");
        look(found.start, "jpeg_start_decompress");
        look(found.readRows, "jpeg_read_scanlines");
        look(found.readIcc, "jpeg_read_icc_profile");
        look(found.destroy, "jpeg_destroy_decompress");
        if (!found.complete())
            dlog(QStringLiteral("media: libjpeg could not be loaded, photos are read by Qt alone: ") +
                 QString::fromStdString(library->error()));
        return found;
    }();
    return entries.complete() ? &entries : nullptr;
}

// libjpeg reports a fault by calling error_exit, which must not return: it
// jumps back into the step that was running.
struct JpegScaledState {
    jpeg_error_mgr errors{};  // first: libjpeg hands back its address
    std::jmp_buf jump{};
    jpeg_decompress_struct info{};
    bool created = false;
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
};

void jpegScaledFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegScaledState*>(info->err)->jump, 1);
}

void jpegScaledQuiet(j_common_ptr) {}

// The steps below hold no object with a destructor, so a jump out of
// libjpeg skips nothing.
bool jpegScaledHeader(const JpegScaledEntries& lib, JpegScaledState& s, const uchar* bytes, qint64 size)
{
    s.info.err = lib.stdError(&s.errors);
    s.errors.error_exit = jpegScaledFail;
    s.errors.output_message = jpegScaledQuiet;
    if (setjmp(s.jump))
        return false;
    lib.create(&s.info, JPEG_LIB_VERSION, sizeof(s.info));
    s.created = true;
    lib.memorySource(&s.info, bytes, static_cast<unsigned long>(size));
    lib.saveMarkers(&s.info, JPEG_APP0 + 2, 0xFFFF);
    if (lib.readHeader(&s.info, TRUE) != JPEG_HEADER_OK)
        return false;
    lib.readIcc(&s.info, &s.icc, &s.iccLength);
    return true;
}

// The largest of 1/2, 1/4 and 1/8 that is still no smaller than the
// target, as Qt's reader picks it, so the pictures match. A target over
// half the stored size is left to Qt's reader, which scales those its own
// way.
bool jpegScaledPickScale(const JpegScaledEntries& lib, JpegScaledState& s, QSize target)
{
    if (setjmp(s.jump))
        return false;
    const unsigned int ratio =
        std::min(s.info.image_width / unsigned(target.width()), s.info.image_height / unsigned(target.height()));
    if (ratio < 2)
        return false;
    s.info.scale_num = 1;
    s.info.scale_denom = ratio < 4 ? 2 : ratio < 8 ? 4 : 8;
    s.info.out_color_space = JCS_EXT_BGRX;
    lib.outputSize(&s.info);
    return true;
}

bool jpegScaledRows(const JpegScaledEntries& lib, JpegScaledState& s, uchar* bits, qsizetype stride)
{
    if (setjmp(s.jump))
        return false;
    if (!lib.start(&s.info))
        return false;
    while (s.info.output_scanline < s.info.output_height) {
        JSAMPROW row = bits + stride * s.info.output_scanline;
        if (lib.readRows(&s.info, &row, 1) != 1)
            return false;
    }
    return true;
}

// As QImageReader turns a picture for its orientation mark.
QImage jpegScaledTurned(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone)
        return image;
    if (turn == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                           turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

}  // namespace

std::optional<QImage> decodeJpegScaled(const QString& path, QSize target, QImageIOHandler::Transformations turn)
{
    if (target.isEmpty())
        return std::nullopt;
    const JpegScaledEntries* lib = jpegScaledEntries();
    if (!lib)
        return std::nullopt;
    // Read whole rather than mapped: a file cut short while it is read
    // must not fault the process.
    QFile file(path);
    const int limitMiB = QImageReader::allocationLimit();
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4 || (limitMiB > 0 && file.size() > qint64(limitMiB) << 20))
        return std::nullopt;
    const QByteArray whole = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(whole.constData());
    const qint64 size = whole.size();
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;

    JpegScaledState state;
    std::optional<QImage> result;
    if (jpegScaledHeader(*lib, state, bytes, size) && state.info.num_components == 3 &&
        (state.info.jpeg_color_space == JCS_YCbCr || state.info.jpeg_color_space == JCS_RGB) &&
        jpegScaledPickScale(*lib, state, target)) {
        const QSize decoded(int(state.info.output_width), int(state.info.output_height));
        const bool allowed = limitMiB == 0 || qint64(decoded.width()) * decoded.height() * 4 <= qint64(limitMiB) << 20;
        QImage image;
        if (allowed && !decoded.isEmpty())
            image = QImage(decoded, QImage::Format_RGB32);
        if (!image.isNull() && jpegScaledRows(*lib, state, image.bits(), image.bytesPerLine())) {
            if (state.icc && state.iccLength > 0)
                image.setColorSpace(QColorSpace::fromIccProfile(
                    QByteArray(reinterpret_cast<const char*>(state.icc), qsizetype(state.iccLength))));
            if (decoded != target)
                image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            result = jpegScaledTurned(std::move(image), turn);
        }
    }
    std::free(state.icc);
    if (state.created)
        lib->destroy(&state.info);
    return result;
}

}  // namespace kestu
