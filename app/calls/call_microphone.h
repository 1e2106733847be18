// The microphone side of a call: opening it on the chosen (or still present)
// device with the native processing's answer, holding the microphone gate,
// and following device and processing changes while the call runs by
// re-opening the microphone on the right device.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "platform/call_media.h"

namespace kestu {

class CallMicrophone : public QObject {
public:
    // `onGate`: the gate opened or closed. `onReopened`: a new track replaces
    // the old one (the owner puts it on its sender; the old one is stopped here).
    CallMicrophone(std::function<void()> onGate,
                   std::function<void(std::shared_ptr<platform::RtcLocalTrack>)> onReopened);
    ~CallMicrophone() override;

    // Opens the microphone for a call; retries once on the system's device
    // when the chosen one refuses.
    QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> open(platform::RtcEngine& engine);
    // After opening: logs it, applies the speaker, holds the gate and starts
    // following devices. `live` tells whether the call still wants its microphone.
    void follow(platform::RtcEngine& engine, std::shared_ptr<platform::RtcLocalTrack> track,
                std::function<bool()> live);
    // Teardown: lets go of the gate and the watch.
    void release();
    bool gateOpen() const;
    // The signature in use; "!gone" appended while the expected microphone is missing.
    QString signature() const { return _signature; }

private:
    QString micState() const;
    QCoro::Task<void> reapply();

    std::function<void()> _onGate;
    std::function<void(std::shared_ptr<platform::RtcLocalTrack>)> _onReopened;
    std::function<bool()> _live;
    platform::RtcEngine* _engine = nullptr;
    std::shared_ptr<platform::RtcLocalTrack> _track;
    platform::RtcAudioCapture _capture;
    QString _signature;
    bool _gateHeld = false;
    bool _reapplying = false, _again = false;
    std::function<void()> _stopWatch;
    int _generation = 0;
};

}  // namespace kestu
