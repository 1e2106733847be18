/*
 * Wires the calls to the settings and the chosen devices, then brings up the call sound and the
 * notifications. The defaults hold callbacks instead of values, so a setting or device changed
 * later is read when a call asks for it.
 */
#include "app/calls/call_startup.h"

#include "app/calls/call_controller.h"
#include "app/calls/call_notifications.h"
#include "app/calls/call_sound.h"
#include "app/calls/device_prefs.h"
#include "app/calls/screen_awake.h"
#include "platform/screen_wake.h"
#include "app/core/settings.h"

namespace kestu {

void startScreenAwake() { keepScreenAwakeWhileBusy(); }

QCoro::Task<void> startCallSound(std::function<void()> bringToFront)
{
    CallEnvironment& defaults = callEnvironmentDefaults();
    defaults.bringToFront = std::move(bringToFront);
    defaults.showCallStats = [] { return appSettings().value().showCallStats; };
    defaults.chosenCamera = [] { return deviceChoice().camera(); };
    defaults.cameraIds = [] {
        std::vector<QString> ids;
        // The order matters: switchCamera steps through the ids as they are listed here.
        for (const MediaDeviceChoice& camera : deviceChoice().enumerateNow(false).cameras)
            ids.push_back(camera.id);
        return ids;
    };
    defaults.shareSoundRoute = [](const std::function<void(const QString&)>& keepOwnOn) {
        return platform::openShareSoundRoute(deviceChoice().output().value_or(QString()), keepOwnOn);
    };
    // Runs once a share's sound route is closed, to replace the speaker that route selected even
    // when no output was chosen.
    defaults.restoreOutput = [](platform::RtcEngine& engine) {
        if (deviceChoice().output())
            deviceChoice().applyOutput(engine);
        else
            engine.selectOutput(QString());
    };
    notifySoundVolume() = [] { return appSettings().value().notifySoundVolume; };
    callSound();
    auto preparing = initCallNotifications();
    co_await preparing;
}

}  // namespace kestu
