/*
 * Runs a loopback call inside the process: the microphone track goes into one peer connection,
 * whose offer and ICE candidates are handed directly to a second one, which answers the same way
 * and plays what it receives. start() launches the run() coroutine, which walks through the
 * negotiation, while stop() and dispose() both tear down through close(). A stop raises
 * _generation, and run() compares its own number after waits to learn that it was overtaken. The
 * object may be gone after a wait, so run() and stop() check a QPointer before touching members
 * again.
 */
#include "app/calls/mic_test.h"

#include <QtCore/QPointer>

#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"

namespace kestu {

namespace {

// Turns the callback of the peer into a future. The callback holds its own copy of the completer,
// so it may arrive long after this function returned; a non-empty error becomes an exception
// thrown at the co_await in run().
Future<QString> micTestSdp(platform::RtcPeer& peer, bool offer)
{
    Completer<QString> done;
    auto result = [done](QString sdp, QString error) {
        if (!error.isEmpty())
            done.fail(std::runtime_error(error.toStdString()));
        else
            done.complete(sdp);
    };
    if (offer)
        peer.createOffer(result);
    else
        peer.createAnswer(result);
    return done.future();
}

Future<bool> micTestDescribe(platform::RtcPeer& peer, bool local, platform::RtcSdpType type, const QString& sdp)
{
    Completer<bool> done;
    auto finished = [done](QString error) {
        if (!error.isEmpty())
            done.fail(std::runtime_error(error.toStdString()));
        else
            done.complete(true);
    };
    if (local)
        peer.setLocalDescription(type, sdp, finished);
    else
        peer.setRemoteDescription(type, sdp, finished);
    return done.future();
}

}  // namespace

MicTest::MicTest(platform::RtcEngine* engine)
    : _engine(engine)
{
}

// The close() launched here can outlast the object: it moves the members into locals first and
// uses nothing else after its wait.
MicTest::~MicTest()
{
    if (!_disposed)
        dispose();
}

void MicTest::notifyUnlessDisposed()
{
    if (!_disposed)
        Q_EMIT changed();
}

bool MicTest::abandoned(int generation) const
{
    return _disposed || generation != _generation;
}

void MicTest::toggle()
{
    if (active())
        runLogged(stop(), QStringLiteral("mic test: stop"));
    else
        start();
}

void MicTest::start()
{
    // _sender is set only once the microphone is open, and active() is false until the start is
    // complete, so _starting is what keeps a second press from launching a second run().
    if (_disposed || active() || _starting)
        return;
    runLogged(run(), QStringLiteral("mic test: start"));
}

QCoro::Task<void> MicTest::run()
{
    QPointer<MicTest> self(this);
    // Each run keeps the number it started with. If this run holds 1 and a stop raises _generation
    // to 2, abandoned(1) is true from then on.
    const int generation = ++_generation;
    _starting = true;
    _failed = false;
    notifyUnlessDisposed();
    platform::RtcEngine& rtc = _engine ? *_engine : deviceChoice().engine();
    // The captures live in this lambda object, inside the frame of run(), so every call must be
    // awaited before run() ends.
    auto giveUp = [this, self]() -> QCoro::Task<void> {
        auto closing = close();
        co_await closing;
        if (!self)
            co_return;
        _starting = false;
        notifyUnlessDisposed();
    };
    bool broken = false;
    try {
        platform::RtcAudioCapture capture;
        auto opening = deviceChoice().reopenMicTrack(rtc, true, &capture);
        _mic = co_await opening;
        if (!self)
            co_return;
        if (abandoned(generation)) {
            auto quitting = giveUp();
            co_await quitting;
            co_return;
        }
        _sender = std::shared_ptr<platform::RtcPeer>(rtc.createPeer(platform::RtcConfig{}));
        _receiver = std::shared_ptr<platform::RtcPeer>(rtc.createPeer(platform::RtcConfig{}));
        _toReceiver.clear();
        _toSender.clear();
        // Held here too: a stop meanwhile drops the members, not these.
        const std::shared_ptr<platform::RtcPeer> senderRef = _sender, receiverRef = _receiver;
        platform::RtcPeer* receiver = receiverRef.get();
        platform::RtcPeer* sender = senderRef.get();
        // Shared with the candidate handlers, which the peers keep and may still call after run()
        // has returned.
        auto receiverDescribedFlag = std::make_shared<bool>(false);
        auto senderDescribedFlag = std::make_shared<bool>(false);
        // Comparing with the current _receiver drops late events of a connection that was closed
        // or replaced meanwhile.
        receiver->onTrack = [this, receiver, &rtc](const platform::RtcRemoteTrack& track) {
            if (_disposed || _receiver.get() != receiver || track.kind != platform::RtcKind::audio)
                return;
            receiver->setRemoteVolume(track.id, 1.0);
            deviceChoice().applyOutput(rtc);
        };
        receiver->onIceConnectionState = [this, receiver](const QString& state) {
            if (_disposed || _receiver.get() != receiver)
                return;
            dlog(QStringLiteral("mic test: ICE ") + state);
            if (state == QLatin1String("failed")) {
                // stop() leaves _failed alone, so failed() keeps reporting the broken connection
                // until the next start clears it.
                _failed = true;
                runLogged(stop(), QStringLiteral("mic test: stop"));
            }
        };
        // A peer takes remote candidates only once it has its remote description, and gathering
        // may be faster than that. Earlier candidates wait in _toReceiver; the handler below does
        // the same in the other direction with _toSender.
        sender->onIceCandidate = [this, receiver, receiverDescribedFlag](const platform::RtcCandidate& c) {
            if (_receiver.get() != receiver)
                return;
            if (*receiverDescribedFlag)
                receiver->addIceCandidate(c);
            else
                _toReceiver.push_back(c);
        };
        receiver->onIceCandidate = [this, sender, senderDescribedFlag](const platform::RtcCandidate& c) {
            if (_sender.get() != sender)
                return;
            if (*senderDescribedFlag)
                sender->addIceCandidate(c);
            else
                _toSender.push_back(c);
        };
        // The track has to be added before the offer is created, or the offer would describe no
        // audio to send.
        sender->addTrack(_mic, QStringLiteral("mic-test"));

        auto offering = micTestSdp(*sender, true);
        const QString offer = co_await offering;
        if (!self)
            co_return;
        if (abandoned(generation)) {
            auto quitting = giveUp();
            co_await quitting;
            co_return;
        }
        // The order is fixed by the offer/answer model: the sender sets its offer locally, the
        // receiver takes it as remote, and only then can the receiver create an answer, which
        // travels back the same way.
        auto settingOffer = micTestDescribe(*sender, true, platform::RtcSdpType::offer, offer);
        co_await settingOffer;
        auto takingOffer = micTestDescribe(*receiver, false, platform::RtcSdpType::offer, offer);
        co_await takingOffer;
        if (!self)
            co_return;
        *receiverDescribedFlag = true;
        for (const auto& c : std::exchange(_toReceiver, {}))
            receiver->addIceCandidate(c);
        auto answering = micTestSdp(*receiver, false);
        const QString answer = co_await answering;
        if (!self)
            co_return;
        if (abandoned(generation)) {
            auto quitting = giveUp();
            co_await quitting;
            co_return;
        }
        auto settingAnswer = micTestDescribe(*receiver, true, platform::RtcSdpType::answer, answer);
        co_await settingAnswer;
        auto takingAnswer = micTestDescribe(*sender, false, platform::RtcSdpType::answer, answer);
        co_await takingAnswer;
        if (!self)
            co_return;
        *senderDescribedFlag = true;
        for (const auto& c : std::exchange(_toSender, {}))
            sender->addIceCandidate(c);
        if (abandoned(generation)) {
            auto quitting = giveUp();
            co_await quitting;
            co_return;
        }
        deviceChoice().applyOutput(rtc);
        deviceChoice().logMicrophone(QStringLiteral("mic test"), _mic.get(), capture);

        // Set before the wait, so that a close() running during it knows there is a use of the
        // gate to give back.
        _gateHeld = true;
        QObject::connect(&micGate(), &ChangeNotifier::changed, this, [this] { applyGate(); });
        auto acquiring = micGate().acquire();
        co_await acquiring;
        if (!self)
            co_return;
        // The signal reports only later changes; the state the gate already has must be applied by
        // hand.
        applyGate();
        if (!abandoned(generation)) {
            _stopWatch = deviceChoice().watchHardware();
            // A change of devices ends the test rather than moving it to the new device; the user
            // starts it again.
            QObject::connect(&deviceChoice().changes, &ChangeNotifier::changed, this,
                             [this] { runLogged(stop(), QStringLiteral("mic test: stop")); });
            dlog(QStringLiteral("mic test: on"));
        } else {
            auto closing = close();
            co_await closing;
            if (!self)
                co_return;
        }
        _starting = false;
        notifyUnlessDisposed();
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        _failed = true;
        // A catch block cannot contain co_await, so the handler only leaves this flag and the
        // clean-up follows after it.
        broken = true;
        dlog(QStringLiteral("mic test: could not start: ") + QString::fromUtf8(error.what()));
    }
    if (broken) {
        auto quitting = giveUp();
        co_await quitting;
    }
}

void MicTest::applyGate()
{
    if (_mic)
        _mic->setEnabled(micGate().open());
}

QCoro::Task<void> MicTest::stop()
{
    QPointer<MicTest> self(this);
    // Raised before anything is awaited, so a run() resumed during the closing already sees itself
    // as abandoned.
    ++_generation;
    // A start under way gives up at its next wait; one whose wait never
    // returns (its connection closed here) must not leave the button stuck.
    _starting = false;
    auto closing = close();
    co_await closing;
    if (!self)
        co_return;
    dlog(QStringLiteral("mic test: off"));
    notifyUnlessDisposed();
}

QCoro::Task<void> MicTest::close()
{
    // Emptying the members before the first wait means that a second close() entered meanwhile
    // finds nothing, and each connection is closed by one caller only.
    auto sender = std::exchange(_sender, nullptr);
    auto receiver = std::exchange(_receiver, nullptr);
    auto mic = std::exchange(_mic, nullptr);
    QObject::disconnect(&deviceChoice().changes, nullptr, this, nullptr);
    if (_stopWatch)
        std::exchange(_stopWatch, nullptr)();
    if (_gateHeld) {
        _gateHeld = false;
        QObject::disconnect(&micGate(), nullptr, this, nullptr);
        auto releasing = micGate().release();
        co_await releasing;
    }
    try {
        if (sender)
            sender->close();
        if (receiver)
            receiver->close();
        if (mic)
            mic->stop();
    } catch (const std::exception&) {
        // Going away anyway.
    }
}

void MicTest::dispose()
{
    if (_disposed)
        return;
    // Never cleared again: from here start() returns at once and no change is announced any more.
    _disposed = true;
    ++_generation;
    runLogged(close(), QStringLiteral("mic test: close"));
}

}  // namespace kestu
