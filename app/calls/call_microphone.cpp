/*
 * Opens the microphone, then keeps it matched to the device settings. Opening comes first and
 * records the capture settings; following then stores the track with a signature of the device
 * state and subscribes to device and gate changes. A device change leads to a signature comparison
 * and, if it differs, to a new track handed to the owner. Releasing undoes the subscriptions and
 * advances a generation counter, by which a re-opening still under way knows to discard its track.
 */
#include "app/calls/call_microphone.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>

#include "app/calls/desktop_noise.h"
#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"

namespace kestu {

CallMicrophone::CallMicrophone(std::function<void()> onGate,
                               std::function<void(std::shared_ptr<platform::RtcLocalTrack>)> onReopened)
    : _onGate(std::move(onGate))
    , _onReopened(std::move(onReopened))
{
}

CallMicrophone::~CallMicrophone()
{
    release();
}

QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> CallMicrophone::open(platform::RtcEngine& engine)
{
    auto configuring = configureDesktopNoise();
    const bool nativeNoise = co_await configuring;
    MediaDevicePrefs& devices = deviceChoice();
    const auto wanted = devices.usableInput();
    engine.selectInput(wanted.value_or(QString()));
    _capture = captureFor(audioConstraintFor(wanted, nativeNoise));
    try {
        co_return engine.openMicrophone(_capture);
    } catch (const std::exception& error) {
        if (!wanted)
            throw;  // nothing particular was asked for
        qDebug().noquote() << QStringLiteral("calls: chosen device unavailable (%1); using the defaults")
                                  .arg(QString::fromUtf8(error.what()));
    }
    engine.selectInput(QString());
    // Rebuilt so that the capture logged later describes the track that was really opened.
    _capture = captureFor(audioConstraintFor(std::nullopt, nativeNoise));
    co_return engine.openMicrophone(_capture);
}

QString CallMicrophone::micState() const
{
    MediaDevicePrefs& devices = deviceChoice();
    QString state = devices.micSignature();
    // The suffix makes a vanished device count as a change even if the rest stays equal: "a"
    // becomes "a!gone", and "a" again on its return, so both moments differ from the stored
    // signature.
    if (devices.effectiveInput() && !devices.usableInput())
        state += QStringLiteral("!gone");
    return state;
}

void CallMicrophone::follow(platform::RtcEngine& engine, std::shared_ptr<platform::RtcLocalTrack> track,
                            std::function<bool()> live)
{
    // Held without ownership, so the engine must stay alive until release() clears the pointer.
    _engine = &engine;
    _track = std::move(track);
    _live = std::move(live);
    MediaDevicePrefs& devices = deviceChoice();
    devices.logMicrophone(QStringLiteral("call"), _track.get(), _capture);
    _signature = micState();
    // A repeated call replaces the track but does not subscribe twice; the gate below is guarded
    // likewise.
    if (!_stopWatch) {
        _stopWatch = devices.watchHardware();
        QObject::connect(&devices.changes, &ChangeNotifier::changed, this, [this] {
            if (_engine)
                deviceChoice().applyOutput(*_engine);
            runLogged(reapply(), QStringLiteral("call: microphone check"));
        });
    }
    devices.applyOutput(engine);
    if (!_gateHeld) {
        _gateHeld = true;
        QObject::connect(&micGate(), &ChangeNotifier::changed, this, [this] {
            if (_onGate)
                _onGate();
        });
        micGate().acquire();
    }
}

bool CallMicrophone::gateOpen() const
{
    return micGate().open();
}

void CallMicrophone::release()
{
    ++_generation;
    if (_stopWatch) {
        QObject::disconnect(&deviceChoice().changes, nullptr, this, nullptr);
        // Emptied before it is called, so a nested release() cannot stop the watch twice.
        auto stop = std::move(_stopWatch);
        _stopWatch = nullptr;
        stop();
    }
    if (_gateHeld) {
        _gateHeld = false;
        // Disconnected first, so that giving up the gate does not call _onGate during teardown.
        QObject::disconnect(&micGate(), nullptr, this, nullptr);
        micGate().release();
    }
    _track.reset();
    _engine = nullptr;
    _signature.clear();
    _reapplying = _again = false;
}

QCoro::Task<void> CallMicrophone::reapply()
{
    if (!_engine || !_track || !_live || !_live())
        co_return;
    // Changes during a re-opening are merged: three of them set the same flag and cause one
    // further pass.
    if (_reapplying) {
        _again = true;
        co_return;
    }
    const QString state = micState();
    if (state == _signature)
        co_return;
    _reapplying = true;
    const int generation = _generation;
    QPointer<CallMicrophone> self(this);
    dlog(QStringLiteral("call: the microphone changed (%1 → %2), re-opening it").arg(_signature, state));
    try {
        platform::RtcAudioCapture capture;
        auto reopening = deviceChoice().reopenMicTrack(*_engine, false, &capture);
        std::shared_ptr<platform::RtcLocalTrack> fresh = co_await reopening;
        if (!self || generation != _generation) {
            fresh->stop();  // the call ended meanwhile
            co_return;
        }
        std::shared_ptr<platform::RtcLocalTrack> old = std::exchange(_track, fresh);
        // The owner gets the new track before the old one stops, so its sender can switch without
        // being left on a stopped track.
        if (_onReopened)
            _onReopened(fresh);
        if (old)
            old->stop();
        _capture = capture;
        deviceChoice().logMicrophone(QStringLiteral("call"), _track.get(), _capture);
        _signature = micState();
        dlog(QStringLiteral("call: the microphone is on the new device"));
    } catch (const std::exception& error) {
        // release() has already reset the flags, and a newer run may be using them, so they are
        // left alone.
        if (!self || generation != _generation)
            co_return;
        dlog(QStringLiteral("call: re-opening the microphone failed: ") + QString::fromUtf8(error.what()));
        // An empty signature differs from any non-empty state, so the next check tries again even
        // if the devices look the same.
        _signature.clear();
    }
    _reapplying = false;
    if (_again) {
        _again = false;
        runLogged(reapply(), QStringLiteral("call: microphone check"));
    }
}

}  // namespace kestu
