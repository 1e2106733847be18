/*
 * Feeds the docks from the now-playing controller: its change signal is passed on as `changed`,
 * `snapshot` reads its state afresh, and the playback buttons call back into it. Without a
 * controller of its own, the source uses the shared `nowPlaying()`.
 */
#include "app/screens/shell/playback_docks.h"

#include "app/core/async.h"
#include "app/playback/now_playing.h"

namespace kestu {

PlaybackDockSource::PlaybackDockSource(NowPlayingController* controller, QObject* parent)
    : DockSource(parent)
    , _controller(controller)
{
    connect(&this->controller(), &ChangeNotifier::changed, this, &DockSource::changed);
}

NowPlayingController& PlaybackDockSource::controller() const { return _controller ? *_controller : nowPlaying(); }

void PlaybackDockSource::fillAudio(DockSnapshot& snapshot, const NowPlayingController& controller)
{
    // Clears an earlier title first, so that a reused snapshot without an item shows no audio
    // dock.
    snapshot.audioTitle.reset();
    if (controller.item())
        snapshot.audioTitle = controller.item()->title;
    snapshot.audioPlaying = controller.isPlaying();
    snapshot.audioLoading = controller.loading();
    snapshot.audioSpeed = controller.speed();
}

DockSnapshot PlaybackDockSource::snapshot() const
{
    // Call and voice fields keep their defaults, so this source can bring up only the audio dock.
    DockSnapshot snapshot;
    fillAudio(snapshot, controller());
    return snapshot;
}

void PlaybackDockSource::togglePlay()
{
    if (controller().loading())
        return;  // the dock's button is disabled while the item loads
    runLogged(controller().toggle(), QStringLiteral("now_playing: dock toggle"));
}

void PlaybackDockSource::cycleSpeed() { runLogged(controller().cycleSpeed(), QStringLiteral("now_playing: dock speed")); }

void PlaybackDockSource::stopAudio() { runLogged(controller().stop(), QStringLiteral("now_playing: dock stop")); }

void installPlaybackDocks()
{
    if (dockSource())
        return;
    // Created once; a later call, after the source was unset, registers the same object again.
    static PlaybackDockSource* source = new PlaybackDockSource();
    setDockSource(source);
}

}  // namespace kestu
