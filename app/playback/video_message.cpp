/*
 * Keeps the dock's video-message player in one process-wide notifier, with the controls that act
 * on it. Detaching clears the notifier in a later event-loop turn, closing clears it at once; the
 * speed and toggle helpers work on whichever player they are given.
 */
#include "app/playback/video_message.h"

#include <cmath>

#include <QtCore/QTimer>

#include "app/playback/mpv_player.h"
#include "app/playback/playback_gate.h"

namespace kestu {

ValueNotifier<std::shared_ptr<MpvPlayer>>& videoMessagePlayer()
{
    static ValueNotifier<std::shared_ptr<MpvPlayer>> held;
    return held;
}

void detachVideoMessage(const std::shared_ptr<MpvPlayer>& player)
{
    // By address: the held pointer keeps a held player alive, so an equal
    // address is this very player.
    const MpvPlayer* address = player.get();
    QTimer::singleShot(0, &videoMessagePlayer(), [address] {
        if (address && videoMessagePlayer().value().get() == address)
            videoMessagePlayer().setValue(nullptr);
    });
}

// A speed between the steps may pass 2 once: 1.75 gives 2.25, and the step after that returns to
// 1.
double nextVideoMessageSpeed(double speed) { return speed >= 2 ? 1.0 : speed + 0.5; }

QString videoMessageSpeedText(double speed)
{
    const bool whole = speed == std::floor(speed);
    return QString::number(speed, 'f', whole ? 0 : 1) + QChar(0x00D7);
}

bool toggleVideoMessage(MpvPlayer& player)
{
    if (player.value().playing) {
        player.pause();
        return true;
    }
    if (mediaSilenced().value() || micRecording().value())
        return false;
    player.play();
    return true;
}

void cycleVideoMessageSpeed(MpvPlayer& player) { player.setSpeed(nextVideoMessageSpeed(player.value().speed)); }

void closeVideoMessage()
{
    // The local copy keeps the player alive through the pause, even if something it sets off
    // empties the notifier.
    if (const std::shared_ptr<MpvPlayer> player = videoMessagePlayer().value())
        player->pause();
    videoMessagePlayer().setValue(nullptr);
}

}  // namespace kestu
