// Noise reduction of a recording before it is sent: one ffmpeg pass at a
// time, in a private folder that is always removed afterwards. None means
// "send the original".
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

namespace kestu {

// The cleaned recording, or none. Never fails.
QCoro::Task<std::optional<QByteArray>> denoiseRecording(QByteArray bytes, bool isVideo);

// The ffmpeg arguments of one pass.
QStringList recordingNoiseArgs(const QString& input, const QString& output, bool isVideo);

// Runs ffmpeg with the arguments and gives its return code (none when it
// could not run or did not finish). Tests put their own runner here.
using NoiseRunner = std::function<QCoro::Task<std::optional<int>>(QStringList arguments)>;
NoiseRunner& recordingNoiseRunner();

}  // namespace kestu
