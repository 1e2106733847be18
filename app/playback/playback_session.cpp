/*
 * Chooses the decoding set-up for the video player at start-up and winds playback down when an
 * account is left. The engine note is a process-wide text that records the latest choice. The
 * leaving step runs as a session hook: it stops playback, flushes positions, drops handed-over
 * videos and clears the loud claim, in that order.
 */
#include "app/playback/playback_session.h"

#include "app/core/prefs.h"
#include "app/net/session.h"
#include "app/playback/mpv_player.h"
#include "app/playback/now_playing.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_positions.h"
#include "app/playback/video_open.h"

namespace kestu {

namespace {

QString& playbackEngineNote()
{
    static QString note = QStringLiteral("asked for libmpv");
    return note;
}

}  // namespace

QString videoEngineNote() { return playbackEngineNote(); }

void resetVideoEngineNote() { playbackEngineNote() = QStringLiteral("asked for libmpv"); }

bool chooseVideoEngine(const QStringList& arguments)
{
    const bool software = arguments.contains(QLatin1String("--kestu-software-video"));
    // A preference that was never set counts as on.
    const bool engineOn = prefs().getBool(QStringLiteral("kestu.settings.videoEngine")).value_or(true);
    PlayerOutputs outputs = playerOutputs();
    if (software || engineOn) {
        // The command-line switch wins over the preference, whichever way that is set.
        outputs.softwareDecoding = software;
        playbackEngineNote() = software ? QStringLiteral("requested software video decoding")
                                        : QStringLiteral("asked for libmpv");
    } else {
        outputs.softwareDecoding = true;
        playbackEngineNote() = QStringLiteral("switch off");
    }
    setPlayerOutputs(outputs);
    return software;
}

QCoro::Task<void> stopPlaybackForLeaving()
{
    // Each awaited step has its own try, so a failure in one does not keep the later ones from
    // running.
    try {
        auto stopping = nowPlaying().stop();
        co_await stopping;
    } catch (...) {
        // The next account starts with nothing playing either way.
    }
    try {
        auto flushing = playbackPositions().flush();
        co_await flushing;
    } catch (...) {
        // Kept in memory; the next flush writes them.
    }
    dropHandedVideos();
    loudMedia().setValue(0);
}

void installPlaybackHooks(Session& session)
{
    // The mark lives on the session object, so a second call adds no second hook, while a new
    // session gets its own.
    if (session.property("kestuPlaybackHooks").toBool())
        return;
    session.setProperty("kestuPlaybackHooks", true);
    session.hooks.leaving.push_back([] { return stopPlaybackForLeaving(); });
}

}  // namespace kestu
