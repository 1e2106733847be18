/*
 * Shrinks photos and videos before upload, and answers with nothing whenever the original should
 * be sent instead. Photos are decoded, scaled and rewritten as JPEG on a worker thread. Videos are
 * first judged by bit rate, then run through ffmpeg into a private temporary file and judged again
 * by the size gained. Settings, unsuitable formats, failures and poor savings all lead to the same
 * empty result, so callers need only one fallback.
 */
#include "app/playback/upload_encode.h"

#include <algorithm>
#include <cmath>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <qcoro/qcorofuture.h>

#include "app/core/app_paths.h"
#include "app/core/settings.h"
#include "app/media/media.h"
#include "app/media/media_command_runner.h"
#include "app/playback/video_probe.h"

namespace kestu {

namespace {

constexpr int uploadEncodeLongSide = 2560;
constexpr int uploadEncodeQuality = 85;
constexpr double uploadEncodeBitsPerPixel = 0.14;
constexpr int uploadEncodeFps = 30;

bool uploadEncodeHasTransparency(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    // Converted to 32-bit ARGB so that each scan line can be read as QRgb. An alpha channel alone
    // is not enough: an image whose pixels are all 255 counts as opaque.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

}  // namespace

QString _renamed(const QString& fileName, const QString& extension)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A leading dot is not taken as the start of an extension: "a.b.png" becomes "a.b.jpg", while
    // ".png" becomes ".png.jpg".
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    return stem + u'.' + extension;
}

std::optional<QByteArray> _encodePhotoNow(const QByteArray& bytes, const QString& mimeType)
{
    const QString type = mimeType.toLower();
    if (type == QLatin1String("image/webp") || type == QLatin1String("image/svg+xml"))
        return std::nullopt;
    {
        // An animation would lose every frame but the first.
        QBuffer probe;
        probe.setData(bytes);
        QImageReader frames(&probe);
        if (frames.supportsAnimation() && frames.imageCount() > 1)
            return std::nullopt;
    }
    QBuffer source;
    source.setData(bytes);
    QImageReader reader(&source);
    // The stored orientation is applied to the pixels, so the new JPEG is upright without relying
    // on metadata.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    // JPEG has no alpha, so see-through images keep their original form.
    if (uploadEncodeHasTransparency(image))
        return std::nullopt;
    // Only larger images are scaled, and in proportion: 5120x3840 becomes 2560x1920, while 800x600
    // stays as it is.
    if (std::max(image.width(), image.height()) > uploadEncodeLongSide)
        image = image.scaled(uploadEncodeLongSide, uploadEncodeLongSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(uploadEncodeQuality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        throw std::runtime_error(writer.errorString().toStdString());
    // A result that is not smaller than the source would cost quality for nothing.
    if (jpeg.isEmpty() || jpeg.size() >= bytes.size())
        return std::nullopt;
    return jpeg;
}

QCoro::Task<std::optional<EncodedMedia>> encodeForUpload(QByteArray bytes, QString fileName, QString mimeType,
                                                         std::optional<QString> videoPath)
{
    if (!appSettings().value().compressBeforeSend)
        co_return std::nullopt;
    const MediaKind kind = mediaKindOfMime(mimeType);
    if (kind == MediaKind::image) {
        // The failure's text comes back as a value: an exception would lose it
        // on its way out of the worker.
        auto encoding = QtConcurrent::run([bytes, mimeType]() -> std::pair<std::optional<QByteArray>, QString> {
            try {
                return {_encodePhotoNow(bytes, mimeType), QString()};
            } catch (const std::exception& e) {
                return {std::nullopt, QString::fromUtf8(e.what())};
            }
        });
        // The worker holds its own copies of the bytes and type, so it does not depend on this
        // coroutine's frame while it is suspended.
        const auto [jpeg, failure] = co_await encoding;
        if (!failure.isEmpty())
            qDebug().noquote() << "encode: photo left as it was —" << failure;
        if (!jpeg)
            co_return std::nullopt;
        co_return EncodedMedia{*jpeg, QStringLiteral("image/jpeg"), _renamed(fileName, QStringLiteral("jpg")),
                               std::nullopt, std::int64_t(bytes.size())};
    }
    // The encoder reads from a file, so a video held only as bytes is sent unchanged.
    if (kind != MediaKind::video || !videoPath)
        co_return std::nullopt;
    auto compressing = compressForUpload(*videoPath);
    const std::optional<QString> encoded = co_await compressing;
    if (!encoded)
        co_return std::nullopt;
    QFile file(*encoded);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "encode: video left as it was —" << file.errorString();
        co_return std::nullopt;
    }
    const QByteArray video = file.readAll();
    // Compared with the bytes that would otherwise be sent, apart from the check compressForUpload
    // makes against the file on disk.
    if (video.isEmpty() || video.size() >= bytes.size())
        co_return std::nullopt;
    co_return EncodedMedia{video, QStringLiteral("video/mp4"), _renamed(fileName, QStringLiteral("mp4")), *encoded,
                           std::int64_t(bytes.size())};
}

QSize _cappedSize(int width, int height)
{
    // Unusable sizes pass through unchanged; callers test for positive values before relying on
    // them.
    if (width <= 0 || height <= 0)
        return QSize(width, height);
    const double longer = std::max(width, height);
    const double shorter = std::min(width, height);
    // The limits go by longer and shorter side, so portrait and landscape are treated alike:
    // 3840x2160 gives 0.5 and 1920x1080, 1080x1920 stays, and 4000x1000 gives 0.48 and 1920x480.
    // The 1.0 prevents enlarging.
    const double scale = std::min({1.0, 1920.0 / longer, 1080.0 / shorter});
    return QSize(int(std::lround(width * scale)), int(std::lround(height * scale)));
}

bool _worthIt(std::int64_t newSize, std::int64_t sourceSize)
{
    if (sourceSize <= 0)
        return false;
    // The new file must save at least a quarter: from 100 MB, 75 MB is accepted and 76 MB is not.
    return double(newSize) <= 0.75 * double(sourceSize);
}

QCoro::Task<bool> _worthEncoding(QString path)
{
    try {
        auto probing = probeVideo(path);
        const std::optional<VideoMeasure> measure = co_await probing;
        // When in doubt the answer is yes, because compressForUpload still discards a result that
        // saves too little.
        if (!measure || measure->durationMs <= 0)
            co_return true;
        const std::int64_t size = QFileInfo(path).size();
        if (size < 1)
            co_return true;
        // Bytes times 8 gives bits and the 1000 turns milliseconds into seconds: 10,000,000 bytes
        // over 10,000 ms is 8 Mbps.
        const double bitRate = double(size) * 8000.0 / double(measure->durationMs);
        const QSize capped = _cappedSize(measure->width, measure->height);
        // The rate expected for the capped picture: 1920 x 1080 x 0.14 x 30 is about 8.7 Mbps.
        const double envelope =
            double(capped.width()) * uploadEncodeBitsPerPixel * double(capped.height()) * uploadEncodeFps;
        if (envelope <= 0)
            co_return true;
        // At 1920x1080 the threshold is about 13.1 Mbps, so an 8 Mbps video is sent as it is and a
        // 20 Mbps one is encoded.
        const bool worth = bitRate > 1.5 * envelope;
        qDebug().noquote() << QStringLiteral("video: %1x%2 at %3 Mbps; %4x%5 envelope %6 Mbps -> %7")
                                  .arg(measure->width)
                                  .arg(measure->height)
                                  .arg(bitRate / 1e6, 0, 'f', 1)
                                  .arg(capped.width())
                                  .arg(capped.height())
                                  .arg(envelope / 1e6, 0, 'f', 1)
                                  .arg(worth ? QStringLiteral("re-encode") : QStringLiteral("send as it is"));
        co_return worth;
    } catch (...) {
        co_return true;
    }
}

QCoro::Task<std::optional<QString>> compressForUpload(QString path)
{
    try {
        auto judging = _worthEncoding(path);
        if (!co_await judging)
            co_return std::nullopt;
        // Measured again because _worthEncoding returns only its verdict, not the size.
        auto probing = probeVideo(path);
        const std::optional<VideoMeasure> measure = co_await probing;
        QSize capped = measure ? _cappedSize(measure->width, measure->height) : QSize();
        // The encoder takes even sides only.
        capped = QSize(capped.width() & ~1, capped.height() & ~1);

        // Made (exclusively) in our own private folder, kept for the sender.
        QDir().mkpath(appTempDir());
        QTemporaryFile target(appTempDir() + QStringLiteral("/encoded-XXXXXX.mp4"));
        // The file must outlive this object, since its path is returned; from here on a rejected
        // result has to be removed by hand.
        target.setAutoRemove(false);
        if (!target.open())
            co_return std::nullopt;
        const QString out = target.fileName();
        // Closed but left on disk, which reserves the name for ffmpeg. That is why the arguments
        // include -y: without it ffmpeg would not overwrite the existing file.
        target.close();

        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                              QStringLiteral("-i"),
                              // An absolute path is never read as an option or a protocol.
                              QFileInfo(path).absoluteFilePath()};
        if (capped.width() > 0 && capped.height() > 0) {
            // The picture is measured upright; ffmpeg turns it upright before scaling.
            arguments << QStringLiteral("-vf")
                      << QStringLiteral("scale=%1:%2").arg(capped.width()).arg(capped.height());
        }
        // yuv420p halves the colour resolution both ways, hence the even sides above. The
        // faststart flag moves the index to the front of the file, so playback can begin before
        // all of it has arrived.
        arguments << QStringLiteral("-r") << QString::number(uploadEncodeFps) << QStringLiteral("-c:v")
                  << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
                  << QStringLiteral("-crf") << QStringLiteral("23") << QStringLiteral("-pix_fmt")
                  << QStringLiteral("yuv420p") << QStringLiteral("-c:a") << QStringLiteral("aac")
                  << QStringLiteral("-b:a") << QStringLiteral("128k") << QStringLiteral("-movflags")
                  << QStringLiteral("+faststart") << QStringLiteral("-f") << QStringLiteral("mp4")
                  << QStringLiteral("file:") + out;
        // The run is limited to 600,000 ms, ten minutes.
        auto running = mediaCommandRunner().run(arguments, MediaSessionHooks{.timeLimitMs = 10 * 60'000});
        const MediaSessionEnd end = co_await running;
        const std::int64_t made = QFileInfo(out).size();
        // A zero return code is not enough: an empty file or one above three quarters of the
        // source size is deleted, and the original is used.
        if (end.returnCode != 0 || made < 1 || !_worthIt(made, QFileInfo(path).size())) {
            QFile::remove(out);
            co_return std::nullopt;
        }
        co_return out;
    } catch (...) {
        // Any exception also means sending the original; callers see no difference from a video
        // not worth encoding.
        co_return std::nullopt;
    }
}

}  // namespace kestu
