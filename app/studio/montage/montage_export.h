// Rendering a montage through the media command runner, and the probe a new
// clip needs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/studio/montage/montage_model.h"

namespace kestu {

struct MontageExportHooks {
    // 0..1: time rendered over the montage's length.
    std::function<void(double)> onProgress;
    // The runner's session of the render, as soon as it starts: the one the
    // editor may cancel.
    std::function<void(int sessionId)> onSession;
};

// The rendered "montage_<ms>.mp4" in the private temporary folder, or none
// when cancelled or failed; a partial file is deleted at once either way.
// The project is read when called, not afterwards.
QCoro::Task<std::optional<QString>> exportMontage(const MontageProject& project, MontageExportHooks hooks = {});

struct ClipProbe {
    std::int64_t durationMs = 0;
    bool hasAudio = false;
};
QCoro::Task<std::optional<ClipProbe>> probeClip(QString path);

// Progress for a time rendered; 0 when the length is not positive.
double montageProgress(std::int64_t doneMs, std::int64_t lengthMs);

}  // namespace kestu
