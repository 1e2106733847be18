/*
 * Keeps one piece of real state, a process-wide set of holder names shared by the hold, release,
 * query and reset functions. The other hooks ignore their arguments and do nothing or return a
 * fixed negative or empty answer.
 */
#include "app/calls/call_hooks.h"

#include <set>

namespace kestu {

namespace {

std::set<QString>& callHookHolders()
{
    static std::set<QString> holders;
    return holders;
}

}  // namespace

void holdAudioRoute(const QString& holder) { callHookHolders().insert(holder); }

// Releasing a name that is not held changes nothing.
void releaseAudioRoute(const QString& holder) { callHookHolders().erase(holder); }

bool audioRouteHeld() { return !callHookHolders().empty(); }

void resetAudioToMedia()
{
    // Asked for its answer only: on the desktop the route needs no change.
    (void)audioRouteHeld();
}

void setInCallAudio(bool) {}

void stopCallAudio() {}

bool playCallTone(bool) { return false; }

std::optional<QString> audioState() { return std::nullopt; }

bool isHeadsetConnected() { return false; }

bool ringIncomingCall(std::uint64_t, const QString&, std::uint64_t, bool) { return false; }

void endIncomingCall(bool, bool) {}

void Pip::exit() {}

void CallAudio::stop() {}

void resetCallHooks() { callHookHolders().clear(); }

}  // namespace kestu
