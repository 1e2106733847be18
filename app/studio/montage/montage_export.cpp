/*
 * Renders a montage project to an MP4 in the temporary directory by running media commands, and
 * probes single clips for length and sound. The export builds its commands first, then runs them
 * in order until one succeeds, reporting progress and session ids through the hooks. Failure and
 * cancellation both come back as an empty result.
 */
#include "app/studio/montage/montage_export.h"

#include <algorithm>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/app_paths.h"
#include "app/core/clock.h"
#include "app/media/media_command_runner.h"
#include "app/studio/montage/montage_graph.h"

namespace kestu {

// 1500 of 6000 ms gives 0.25, and a time past the end stays at 1. An unknown or zero length gives
// 0 and avoids the division.
double montageProgress(std::int64_t doneMs, std::int64_t lengthMs)
{
    if (lengthMs <= 0)
        return 0;
    return std::clamp(double(doneMs) / double(lengthMs), 0.0, 1.0);
}

// project is a reference, so it is read in full before the first co_await.
QCoro::Task<std::optional<QString>> exportMontage(const MontageProject& project, MontageExportHooks hooks)
{
    // Private to the program; the cache upkeep sweeps it once the studio has
    // copied the file into its draft.
    const QString output =
        appTempDir() + QStringLiteral("/montage_") + QString::number(clock().nowMs()) + QStringLiteral(".mp4");
    std::vector<MontageCommand> commands;
    try {
        for (const QString& codec : {QStringLiteral("mpeg4")})
            commands.push_back(buildMontageCommand(project, output, codec));
    } catch (const std::exception& failure) {
        qDebug().noquote() << "montage:" << failure.what();
        co_return std::nullopt;
    }
    for (const MontageCommand& command : commands) {
        MediaSessionHooks session;
        const std::int64_t length = command.lengthMs;
        auto progress = hooks.onProgress;
        session.onStatistics = [progress, length](const MediaStatistics& statistics) {
            if (progress)
                progress(montageProgress(statistics.timeMs, length));
        };
        session.onLog = [](const QString& line) { qDebug().noquote() << "montage:" << line; };
        MediaSession started = mediaCommandRunner().start(command.arguments, std::move(session));
        // Handed over before the wait, so that the caller has the id while the session runs.
        if (hooks.onSession)
            hooks.onSession(started.id);
        const MediaSessionEnd end = co_await started.ended;
        // Cancelling ends the whole export, whereas another failure removes the partial output and
        // moves on to the next command, if there is one.
        if (end.returnCode == kMediaSessionCancelled) {
            QFile::remove(output);
            co_return std::nullopt;
        }
        if (end.returnCode == 0)
            break;
        QFile::remove(output);
    }
    // Catches both a run in which each command failed and one that reported success without
    // leaving a file.
    if (!QFileInfo::exists(output))
        co_return std::nullopt;
    co_return output;
}

QCoro::Task<std::optional<ClipProbe>> probeClip(QString path)
{
    try {
        auto probing = mediaCommandRunner().probe(path);
        const std::optional<MediaProbe> probe = co_await probing;
        if (!probe)
            co_return std::nullopt;
        co_return ClipProbe{probe->durationMs, probe->has(QStringLiteral("audio"))};
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace kestu
