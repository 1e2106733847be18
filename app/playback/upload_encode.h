// Re-encoding media before they are sent, when the user's setting asks for
// it: photos become JPEG (quality 85, at most 2,560 pixels on the longer
// side), videos H.264/AAC MP4 at 30 fps within 1920×1080, made by ffmpeg in
// the application's private temporary folder. Only a smaller result replaces
// the original; every failure sends the original.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

struct EncodedMedia {
    QByteArray bytes;
    QString mimeType;  // "image/jpeg" or "video/mp4"
    QString fileName;
    std::optional<QString> videoPath;
    std::int64_t originalSize = 0;
};

// The smaller replacement of a picked medium, or none to send it as it is.
// Never fails.
QCoro::Task<std::optional<EncodedMedia>> encodeForUpload(QByteArray bytes, QString fileName, QString mimeType,
                                                         std::optional<QString> videoPath = std::nullopt);
// The name with its extension replaced ("clip.mov", "mp4" → "clip.mp4").
QString _renamed(const QString& fileName, const QString& extension);

// The photo road on its own (no setting read): JPEG of the picture, none for
// WebP, SVG, animated or transparent pictures and when not smaller.
std::optional<QByteArray> _encodePhotoNow(const QByteArray& bytes, const QString& mimeType);

// A smaller re-encoded copy of the video file worth sending instead, or none.
// Never fails.
QCoro::Task<std::optional<QString>> compressForUpload(QString path);
// Whether the video's bit rate is above 1.5 times the 0.14 bit-per-pixel
// envelope of its capped size at 30 fps (true also when it cannot be told).
QCoro::Task<bool> _worthEncoding(QString path);
// The size within 1920 on the longer and 1080 on the shorter side.
QSize _cappedSize(int width, int height);
// Whether the new file is at most 75 % of the source.
bool _worthIt(std::int64_t newSize, std::int64_t sourceSize);

}  // namespace kestu
