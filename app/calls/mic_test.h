// "Hear yourself": the microphone opened as in a call, sent through a local
// peer connection to a second one, and the received voice played on the
// chosen speaker with the microphone gate applied.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/core/value_notifier.h"
#include "platform/call_media.h"

namespace kestu {

class MicTest : public ChangeNotifier {
public:
    // None: the device choice's WebRTC client.
    explicit MicTest(platform::RtcEngine* engine = nullptr);
    ~MicTest() override;

    bool active() const { return _sender && !_starting; }
    bool starting() const { return _starting; }
    bool failed() const { return _failed; }

    void toggle();
    void start();
    QCoro::Task<void> stop();
    void dispose();

    // Tests: the peer connections of the running test.
    platform::RtcPeer* sender() const { return _sender.get(); }
    platform::RtcPeer* receiver() const { return _receiver.get(); }

private:
    QCoro::Task<void> run();
    QCoro::Task<void> close();
    bool abandoned(int generation) const;
    void applyGate();
    void notifyUnlessDisposed();

    platform::RtcEngine* _engine;
    std::shared_ptr<platform::RtcLocalTrack> _mic;
    std::shared_ptr<platform::RtcPeer> _sender, _receiver;
    int _generation = 0;
    bool _starting = false, _failed = false, _disposed = false;
    bool _gateHeld = false;
    std::function<void()> _stopWatch;
    std::vector<platform::RtcCandidate> _toReceiver, _toSender;
};

}  // namespace kestu
