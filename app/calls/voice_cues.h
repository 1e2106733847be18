// Short sounds of calls and voice rooms, with the user's choice of muted
// cues, played one after another; and the small sound player they and the
// message chime share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/core/value_notifier.h"

namespace kestu {

// In this order (the stored names follow it).
enum class VoiceCue { callEnded, roomJoined, peerJoined, peerLeft, peerSharing, shareStarted, shareEnded, micMuted, micOn, cameraOn, cameraOff };
inline constexpr int voiceCueCount = 11;
QString voiceCueName(VoiceCue cue);

// The muted cues, in the order they were muted.
ValueNotifier<std::vector<VoiceCue>>& mutedVoiceCues();

// Queues the cue unless cues are not enabled yet or the cue is muted.
void playVoiceCue(VoiceCue cue);
QCoro::Task<void> setVoiceCueMuted(VoiceCue cue, bool muted);
// Loads the muted set and enables cues.
QCoro::Task<void> enableVoiceCues();

// Plays one sound at a time from the program's resources.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Starts the sound at the player volume (0 to 1) and completes once it
    // has been started; fails when it cannot be played.
    virtual QCoro::Task<void> play(const QString& sound, double volume) = 0;
};

// The message chime and the cue sounds: "message" or "voice_<cue>".
class NotifySound {
public:
    explicit NotifySound(std::unique_ptr<SoundOutput> output = {});
    ~NotifySound();
    // `volume` is a level 0 to 1, squared for the player; without it the
    // settings' message volume is used and plays closer than 1 s apart are
    // dropped. Never fails.
    QCoro::Task<void> play(QString sound = QStringLiteral("message"), std::optional<double> volume = std::nullopt);

private:
    std::unique_ptr<SoundOutput> _output;
    bool _busy = false;
    std::optional<std::int64_t> _lastPlayMs;
};

NotifySound& notifySound();
// The level of the message chime when no volume is given; the settings
// record sets it at start.
std::function<double()>& notifySoundVolume();

// Tests: the cue player plays through `output`; everything back to its start.
void setVoiceCueOutput(std::unique_ptr<SoundOutput> output);
void resetVoiceCues();

}  // namespace kestu
