// Keeping the call up: the connect deadline, the loss and recovery of the
// media with ICE restarts, and the statistics and level samples.
#include "app/calls/call_controller.h"

#include <utility>

#include <QtCore/QPointer>

#include "app/calls/call_hooks.h"
#include "app/calls/call_microphone.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/mic_gate.h"
#include "app/core/desktop_log.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "kestu.pb.h"
#include "platform/call_media.h"

namespace kestu {

using platform::RtcKind;
using platform::RtcPeer;
using platform::RtcPeerState;
using platform::RtcSdpType;

namespace {

// Limits the wait for the first connection; a loss after that falls under the recovery window
// instead.
constexpr std::int64_t callConnectDeadlineMs = 30'000;
// Counts from the first loss, and further losses do not extend it. With restart offers 8 s apart,
// tries at about 0, 8, 16 and 24 s fit in, less the time each takes to make.
constexpr std::int64_t callRecoveryWindowMs = 25'000;

QString callSocketStateName(SocketState state)
{
    switch (state) {
    case SocketState::disconnected:
        return QStringLiteral("SocketState.disconnected");
    case SocketState::reconnecting:
        return QStringLiteral("SocketState.reconnecting");
    case SocketState::connected:
        return QStringLiteral("SocketState.connected");
    }
    return {};
}

}  // namespace

// --- recovery ---

void CallController::armConnectDeadline()
{
    // The state is tested again when the timer fires, because the peer may be gone or the
    // connection made by then.
    _connectDeadline.start(callConnectDeadlineMs, [this] {
        if (_peer && !_connectedOnce) {
            dlog(QStringLiteral("call: %1 connect deadline expired").arg(_callId));
            teardown(CALL_END_REASON_FAILED, true);
        }
    });
}

// Turns the peer's state into the course of the call: connected ends any recovery and starts the
// samples, while disconnected and failed go to mediaLost, which weighs them differently.
void CallController::onConnectionState(RtcPeer* peer, RtcPeerState state)
{
    // A replaced peer can still report, and its state must not end or revive the call on the new
    // one.
    if (peer != _peer.get())
        return;
    dlog(QStringLiteral("call: connection ") + platform::rtcPeerStateName(state));
    switch (state) {
    case RtcPeerState::connected:
        // From here on mediaLost recovers a lost connection instead of ending the call.
        _connectedOnce = true;
        _connectDeadline.stop();
        // Runs on the first connection too, where no recovery is under way and it only stops
        // timers and clears the pending flag.
        mediaIsBack();
        // Only a start the call rang for: a later call's connection, minutes
        // on, is no stage of the start.
        if (std::exchange(_startRungByCall, false))
            startupMark(QStringLiteral("call connected"));
        applyPeerVolume();
        if (_cameraOn || _sharingScreen)
            applyVideoEnvelope();
        logVideoLine();
        startStats();
        return;
    case RtcPeerState::disconnected:
        mediaLost(true);
        return;
    case RtcPeerState::failed:
        mediaLost(false);
        return;
    default:
        return;
    }
}

void CallController::mediaLost(bool disconnected)
{
    if (!_peer || _tearingDown)
        return;
    // Once connected, any loss is worth recovering. Before that, a disconnected state may still
    // turn into a connection and is left to the connect deadline, while a failed one ends the
    // call.
    const MediaLoss loss = _connectedOnce ? MediaLoss::recover
                           : disconnected ? MediaLoss::waitItOut
                                          : MediaLoss::endTheCall;
    if (loss == MediaLoss::endTheCall) {
        teardown(CALL_END_REASON_FAILED, true);
        return;
    }
    if (loss == MediaLoss::waitItOut)
        return;
    // Only the first loss announces the recovery and starts its window; a failed state after a
    // disconnected one skips this and goes on to the restart below.
    if (!_reconnecting) {
        _reconnecting = true;
        dlog(QStringLiteral("call: %1 lost media, %2 · WebSocket %3")
                 .arg(_callId)
                 .arg(_restartsIce ? QStringLiteral("will restart ICE") : QStringLiteral("waiting for peer ICE restart"),
                      callSocketStateName(_api.socketState())));
        notify();
        _recoveryTimer.start(callRecoveryWindowMs, [this] {
            if (_peer && _reconnecting) {
                dlog(QStringLiteral("call: %1 media recovery timed out").arg(_callId));
                teardown(CALL_END_REASON_FAILED, true);
            }
        });
    }
    // The side without this flag sends no restart offer and waits for the one from its peer.
    if (_restartsIce) {
        _restartTimer.stop();
        // A disconnected state often heals by itself, so it gets 2 s before the restart. A failure
        // within that time cancels the wait and restarts at once.
        if (disconnected)
            _restartTimer.start(2000, [this] {
                if (_reconnecting && _peer) {
                    // Cleared first, since restartIce turns back while a restart is pending.
                    _restartPending = false;
                    restartIce();
                }
            });
        else
            restartIce();
    }
}

void CallController::mediaIsBack()
{
    _restartTimer.stop();
    _recoveryTimer.stop();
    _restartPending = false;
    // Listeners are told only if a recovery was under way, so a first connection causes no notice
    // from here.
    if (_reconnecting) {
        _reconnecting = false;
        dlog(QStringLiteral("call: %1 media recovered").arg(_callId));
        notify();
    }
}

void CallController::restartIce()
{
    if (!_peer || !_chat || !_reconnecting || _restartPending)
        return;
    // Set before runRestart first waits, so a second loss cannot start another offer beside it. It
    // is cleared by the retry timers, by a failed attempt or when the media is back.
    _restartPending = true;
    dlog(QStringLiteral("call: %1 restarting ICE · WebSocket %2").arg(_callId).arg(callSocketStateName(_api.socketState())));
    // The peer is told before runRestart asks for the offer, which has to be made with the restart
    // in effect.
    _peer->restartIce();
    runLogged(runRestart(), QStringLiteral("call: ice restart"));
}

// Makes an offer, sets it as the local description, sends it and arms the next try. It does not
// wait for the answer: success shows as a connected state, where mediaIsBack stops the timer.
QCoro::Task<void> CallController::runRestart()
{
    QPointer<CallController> self(this);
    // The shared pointer keeps this peer alive across the waits, and comparing it with the member
    // afterwards shows whether it was replaced. The controller is tested first each time, since
    // its members cannot be read once it is gone.
    std::shared_ptr<RtcPeer> peer = _peer;
    const auto again = [this](std::int64_t ms) {
        _restartTimer.start(ms, [this] {
            if (_reconnecting && _peer) {
                _restartPending = false;
                restartIce();
            }
        });
    };
    try {
        auto offering = sdpOf(*peer, true);
        QString sdp = co_await offering;
        if (!self || peer != _peer)
            co_return;
        // Changed before it is set, so the local description and the offer sent are the same text.
        sdp = withStartBitrate(sdp);
        auto setting = describe(*peer, true, RtcSdpType::offer, sdp);
        co_await setting;
        if (!self || peer != _peer)
            co_return;
        api::sendCallOffer(_api, _chat->id, _callId, _videoCall ? CALL_MEDIA_VIDEO : CALL_MEDIA_AUDIO, sdp, false, true);
        dlog(QStringLiteral("call: %1 sent the ICE restart offer").arg(_callId));
        // The pending flag stays set for these 8 s, which holds back other offers; if the media is
        // not back by then, the timer clears it and a new offer is made.
        again(8000);
    } catch (const std::exception& error) {
        if (!self || peer != _peer)
            co_return;
        dlog(QStringLiteral("call: ice restart failed: %1 — again shortly").arg(QString::fromUtf8(error.what())));
        // Nothing is under way after a failure, so the flag is cleared at once: a failed state
        // within the 3 s can restart without waiting for the timer.
        _restartPending = false;
        again(3000);
    }
}

// --- statistics ---

void CallController::logVideoLine()
{
    if (!_peer)
        return;
    // The reading serves the log only; an exception must not keep onConnectionState from going on
    // to start the statistics.
    try {
        for (const auto& line : _peer->transceivers()) {
            if (line.kind != RtcKind::video)
                continue;
            dlog(QStringLiteral("call: video line asked unknown / agreed %1, sending %2")
                     .arg(line.currentDirection ? platform::rtcDirectionName(line.currentDirection) : QStringLiteral("none"),
                          line.senderTrackId.isEmpty() ? QStringLiteral("no track") : QStringLiteral("a track")));
        }
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: could not read the video line: ") + QString::fromUtf8(error.what()));
    }
}

void CallController::startStats()
{
    _statsTimer.stop();
    // A new connection counts its bytes from zero, so the old count is no base for a rate. The
    // first sample after this only sets the base.
    _lastBytesSent = 0;
    _lastSampleAt.reset();
    const bool shown = _env.showCallStats && _env.showCallStats();
    // The interval is chosen here and holds until the next start, while sampleStats asks anew
    // whether to tell listeners.
    _statsTimer.startPeriodic(shown ? 2000 : 5000, [this] { sampleStats(); });
    _levelTimer.stop();
    _callAudioQuality.clear();
    _levelTimer.startPeriodic(20000, [this] { logAudioLevels(); });
}

void CallController::logAudioLevels()
{
    if (!_peer)
        return;
    RtcPeer* peer = _peer.get();
    QPointer<CallController> self(this);
    peer->getStats([self, peer](QVariantList reports) {
        // The reports can arrive after the controller or the peer is gone. The raw peer pointer is
        // only compared, never followed.
        if (!self || self->_peer.get() != peer)
            return;
        // The values are passed as parameters because those live in the coroutine's frame;
        // captures would go with the lambda object while the coroutine still waits.
        runLogged(
            [](QPointer<CallController> self, RtcPeer* peer, QVariantList reports) -> QCoro::Task<void> {
                auto asking = desktopNoiseStatus();
                const std::optional<QString> noise = co_await asking;
                if (!self || self->_peer.get() != peer)
                    co_return;
                const QString description = self->_callAudioQuality.describe(
                    reports, self->_remoteScreenAudioMid,
                    self->_remoteScreenAudioTrackId.isEmpty() ? std::nullopt
                                                              : std::optional<QString>(self->_remoteScreenAudioTrackId));
                const double threshold = micGate().threshold.value();
                // A threshold of -89.5 or lower is logged as off, so -90 reads off and -45 reads
                // -45.
                dlog(QStringLiteral("call audio: %1 %2 mic=%3 gate=%4 open=%5 muted=%6")
                         .arg(description, noise.value_or(QString()),
                              self->_microphone ? self->_microphone->signature() : QString(),
                              threshold <= -89.5 ? QStringLiteral("off") : QString::number(threshold, 'f', 0),
                              micGate().open() ? QStringLiteral("true") : QStringLiteral("false"),
                              self->_muted ? QStringLiteral("true") : QStringLiteral("false")));
            }(self, peer, std::move(reports)),
            QStringLiteral("call audio"));
    });
}

void CallController::sampleStats()
{
    if (!_peer)
        return;
    // Taken before asking, so reports that arrive after the capture has changed are dropped.
    const int epoch = _captureEpoch;
    RtcPeer* peer = _peer.get();
    QPointer<CallController> self(this);
    peer->getStats([self, peer, epoch](QVariantList reports) {
        if (!self || self->_peer.get() != peer || self->_captureEpoch != epoch)
            return;  // stale: another peer connection, or the capture changed
        CallStats sample = readCallStats(reports).stats;
        const std::int64_t now = clock().nowMs();
        // The rate needs an earlier sample and a grown count: 250000 more bytes in 2000 ms give
        // 250000 * 8 / 2 / 1000 = 1000 kbit/s. Otherwise kbps stays as readCallStats left it.
        if (self->_lastSampleAt && sample.bytesSent > self->_lastBytesSent) {
            const double seconds = double(now - *self->_lastSampleAt) / 1000.0;
            // Guards the division when the clock has not moved on or was set back.
            if (seconds > 0)
                sample.kbps = int(std::lround(double(sample.bytesSent - self->_lastBytesSent) * 8 / seconds / 1000));
        }
        // Recorded even when no rate was worked out, so the next one spans just the time since
        // this sample.
        self->_lastBytesSent = sample.bytesSent;
        self->_lastSampleAt = now;
        self->_stats = sample;
        if (self->_env.showCallStats && self->_env.showCallStats())
            self->notify();
    });
}

}  // namespace kestu
