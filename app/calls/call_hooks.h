// The thin layer between the call and voice controllers and the device's
// audio session. On the desktop nearly every hook is inert, and the callers
// rely on exactly these answers: no platform tone (the caller plays its own),
// no system incoming-call screen, no audio state to report.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>

namespace kestu {

// Who holds the audio route ("call", "voice"); a set, so holding twice and
// releasing once leaves no holder.
void holdAudioRoute(const QString& holder);
void releaseAudioRoute(const QString& holder);
bool audioRouteHeld();
// Returns the route to media playback; the desktop has nothing to change.
void resetAudioToMedia();

void setInCallAudio(bool on);
void stopCallAudio();
// Whether the platform sounds the tone itself: never on the desktop.
bool playCallTone(bool ring);
std::optional<QString> audioState();
bool isHeadsetConnected();
// Whether the system shows its own incoming-call screen: never on the desktop.
bool ringIncomingCall(std::uint64_t callId, const QString& callerName, std::uint64_t chatId, bool video);
void endIncomingCall(bool callOver = false, bool keepAppOpen = true);

struct Pip {
    static void exit();
};

// The native call-audio channel; the desktop program has no handler, whose
// absence is swallowed.
struct CallAudio {
    static void stop();
};

// Tests: no holder.
void resetCallHooks();

}  // namespace kestu
