// Large JPEG photos decoded straight into a smaller picture. Qt's reader
// hands libjpeg the file 4 KiB at a time, which keeps its entropy decoder
// off the fast path for most of every block row; here libjpeg reads the
// whole file from memory instead, with the same scale, colours and final
// smoothing as Qt's reader would give.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QImageIOHandler>

namespace kestu {

// The picture of a colour JPEG scaled to `target` (a size in its stored
// orientation, as QImageReader::setScaledSize takes it), then turned by
// `turn` (the file's orientation mark, as QImageReader::transformation
// reads it). Nothing when this path does not take the file: not a JPEG, a
// target over half the stored size, not three colour channels, libjpeg
// missing, over Qt's allocation limit, or damaged beyond a partial picture;
// the caller then reads it with QImageReader, which answers those cases.
std::optional<QImage> decodeJpegScaled(const QString& path, QSize target,
                                       QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone);

}  // namespace kestu
