// The one ffmpeg run that renders a montage: an input per constant-speed
// piece, cut or crossfaded joins, and the sound track mixed over the result.
#pragma once

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/studio/montage/montage_model.h"

namespace kestu {

struct MontageCommand {
    QStringList arguments;  // without the program
    std::int64_t lengthMs = 0;
};

// Pure. Throws std::invalid_argument for a project without clips.
MontageCommand buildMontageCommand(const MontageProject& project, const QString& output, const QString& codec);

// The atempo chain that keeps the sound in step with a speed, ending in ","
// (empty at exactly 1).
QString montageTempo(double speed);
// Milliseconds as seconds with three decimals: 1500 is 1.500.
QString montageSeconds(std::int64_t ms);

}  // namespace kestu
