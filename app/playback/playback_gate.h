// The playback gate: which one medium may sound, and whether calls or
// recordings keep every medium quiet. Every player of sound watches these
// three values and obeys them; nobody owns sound for good.
//
// Beside it, the audio session kept ready for media playback. On the desktop
// the session only records how it is set up; the order of the checks around
// its waits is what matters.
#pragma once

#include <cstdint>
#include <functional>

#include <QCoro/QCoroTask>

#include "app/core/value_notifier.h"

namespace kestu {

// The attachment id of the one medium allowed to sound; 0: nobody claimed.
ValueNotifier<std::int64_t>& loudMedia();
// True while a one-to-one call is dialled, rings or is up.
ValueNotifier<bool>& mediaSilenced();
// True while a voice or video note is recorded.
ValueNotifier<bool>& micRecording();

// Claims sound for `id` and returns it.
std::int64_t claimLoud(std::int64_t id);
// Gives sound back when `id` still holds it.
void releaseLoud(std::int64_t id);

// The platform's audio session: set up once for music, activated while
// media sound.
class AudioSession {
public:
    struct Setup {
        bool configured = false;
        QString contentType;  // "music"
        QString usage;        // "media"
        QString focusGain;    // "gainTransient", "gain"
    };

    const Setup& setup() const { return _setup; }
    bool active() const { return _active; }
    int activations() const { return _activations; }

    void configureForMusic(QString focusGain);
    void activate();
    void deactivate();

private:
    Setup _setup;
    bool _active = false;
    int _activations = 0;
};

// Obtaining the shared session may wait (on platforms where it is a real
// service); the desktop answers on the next turn of the event loop.
QCoro::Task<AudioSession*> obtainAudioSession();
AudioSession& audioSession();

// Asked before media take the focus with a route reset; the call module
// installs the step that returns the audio route to media playback.
void setAudioRouteReset(std::function<QCoro::Task<void>()> reset);

// Once at start: the session set up for music playback. Never fails.
void initMediaPlayback();
// Activates the session unless a recording runs (checked again after the
// wait). Never fails.
QCoro::Task<void> holdAudioFocus(bool resetRoute = false);
// Deactivates the session when `stillIdle`, asked after the wait, says so.
QCoro::Task<void> releaseAudioFocusIf(std::function<bool()> stillIdle);

// Tests: the three values back at their start, the session fresh.
void resetPlaybackGate();

}  // namespace kestu
