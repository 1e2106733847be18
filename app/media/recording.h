// Video utilities of the recording road.
#pragma once

#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

// A JPEG poster frame of a video file: 512 px wide at quality 75, or 1440 px
// at 94 when `highQuality`; none (with a log line) when no frame can be had.
QCoro::Task<std::optional<QByteArray>> videoPoster(QString path, bool highQuality = false);

}  // namespace kestu
