// A 1200×800 JPEG of one colour put into the media cache as an attachment,
// for benches whose rows show pictures without a server.
#pragma once

#include <cstdint>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "app/media/media.h"
#include "app/media/media_cache.h"

namespace kestu::bench {

inline Attachment cachedBenchPicture(std::uint64_t id, const char* filename, const QColor& colour)
{
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG", 80);
    Attachment a;
    a.set_id(id);
    a.set_mime_type("image/jpeg");
    a.set_filename(filename);
    a.set_size(std::uint64_t(bytes.size()));
    a.set_width(1200);
    a.set_height(800);
    const QString path = mediaCache().pathOf(a.id(), a.size(), storageCategoryOf(a));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return a;
}

}  // namespace kestu::bench
