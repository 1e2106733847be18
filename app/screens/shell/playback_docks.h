// The audio part of the shell's docks: what the now-playing controller plays
// (its title, playing, loading, speed) and the dock's buttons (play/pause,
// speed, close) routed back to it.
#pragma once

#include "app/screens/shell/docks.h"

namespace kestu {

class NowPlayingController;

class PlaybackDockSource : public DockSource {
    Q_OBJECT
public:
    explicit PlaybackDockSource(NowPlayingController* controller = nullptr, QObject* parent = nullptr);

    DockSnapshot snapshot() const override;
    void restoreCall() override {}
    void minimiseCall() override {}
    void hangUp() override {}
    void backToVoiceRoom() override {}
    void leaveVoiceRoom() override {}
    void takeOver() override {}
    void togglePlay() override;
    void cycleSpeed() override;
    void stopAudio() override;

    // Fills the audio fields of a snapshot from the controller.
    static void fillAudio(DockSnapshot& snapshot, const NowPlayingController& controller);

private:
    NowPlayingController& controller() const;

    NowPlayingController* _controller;
};

// Registers the playback docks with the shell when no other source is set.
void installPlaybackDocks();

}  // namespace kestu
