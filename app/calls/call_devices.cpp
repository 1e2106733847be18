// Calls across the user's devices: the server's call check, the call running
// on another device, taking it over here and the peer moving to another device.
#include "app/calls/call_controller.h"

#include <algorithm>
#include <utility>

#include <QtCore/QPointer>

#include "app/core/desktop_log.h"
#include "app/net/api_chats.h"
#include "kestu.pb.h"
#include "platform/call_media.h"

namespace kestu {

using platform::RtcPeer;
using platform::RtcSdpType;

namespace {

// A call the server stopped listing is ended only once it had time to be listed.
constexpr std::int64_t callSyncGraceMs = 20'000;
// With no closing notice, the call noted as running elsewhere is forgotten after this long.
constexpr std::int64_t callPresenceForgetMs = 40'000;
constexpr std::int64_t callTakeOverWaitMs = 20'000;
constexpr std::int64_t callCaptureWaitMs = 15'000;

}  // namespace

// Compares the server's list with the call held here. A listed call is confirmed back with its id,
// and an unlisted one is torn down once the grace period has passed. It acts only on an active
// call that has a peer and is not already being torn down.
void CallController::onSync(const CallSync& sync)
{
    if (_state != CallState::active || !_peer || _tearingDown)
        return;
    const auto& ids = sync.call_ids();
    if (std::find(ids.begin(), ids.end(), _callId) != ids.end()) {
        try {
            // A failed answer is dropped: the call was listed, so it keeps running here.
            api::sendCallSync(_api, {_callId});
        } catch (const std::exception&) {
        }
        return;
    }
    // A call that just became active may not be listed yet.
    const std::int64_t now = clock().nowMs();
    // With _activeSince at 5,000, a sync at 24,999 gives 19,999 and returns, while one at 25,000
    // gives 20,000 and ends the call. An unset _activeSince counts as now, so the difference is 0
    // and the call stays.
    if (now - _activeSince.value_or(now) < callSyncGraceMs)
        return;
    dlog(QStringLiteral("call: the server no longer has %1 — ending it here").arg(_callId));
    teardown(CALL_END_REASON_FAILED, false);
}

// An active notice while no call is live here is remembered and starts the forget timer. Other
// notices clear the memory, including an active one that arrives while a call is live here.
void CallController::onPresence(const CallPresence& presence)
{
    const bool free = !live();
    if (presence.active() && free) {
        _elsewhere.setValue(CallElsewhere{presence.call_id(), presence.chat_id(), presence.peer_id(), true,
                                          QString::fromStdString(presence.device())});
        notify();
        _presenceTimer.start(callPresenceForgetMs, [this] {
            _elsewhere.setValue(std::nullopt);
            notify();
        });
        return;
    }
    // An end notice for a different call must not hide the remembered one: with call 7 remembered,
    // the end of call 9 is ignored and the end of call 7 clears it.
    if (free && _elsewhere.value() && presence.call_id() != _elsewhere.value()->callId)
        return;
    _presenceTimer.stop();
    _elsewhere.setValue(std::nullopt);
    notify();
}

// Only asks the server for the transfer; nothing here opens media or a peer. _joiningCallId marks
// the request as pending and blocks a second one until it is reset.
QCoro::Task<void> CallController::joinHere()
{
    const auto there = _elsewhere.value();
    if (!there || live() || _joiningCallId != 0)
        co_return;
    const std::uint64_t callId = there->callId;
    QPointer<CallController> self(this);
    if (_env.microphonePermission) {
        auto asking = _env.microphonePermission();
        const bool allowed = co_await asking;
        if (!self || !allowed)
            co_return;
    }
    // The permission prompt may stay open for long. Meanwhile a call can have gone live here, or
    // the remembered one been forgotten or replaced, so the conditions are tested again against
    // the saved id.
    if (live() || _joiningCallId != 0 || !_elsewhere.value() || _elsewhere.value()->callId != callId)
        co_return;
    _joiningCallId = callId;
    notify();
    dlog(QStringLiteral("call: taking %1 over to this device").arg(callId));
    try {
        api::sendCallTransfer(_api, callId);
    } catch (...) {
        // Without this reset a failed send would block later attempts, because the timer that
        // clears the mark has not started yet.
        _joiningCallId = 0;
        notify();
        throw;
    }
    _joinTimer.start(callTakeOverWaitMs, [this] {
        _joiningCallId = 0;
        notify();
    });
}

void CallController::clearElsewhere()
{
    _presenceTimer.stop();
    _joinTimer.stop();
    _joiningCallId = 0;
    _elsewhere.setValue(std::nullopt);
    notify();
}

// Returns false only when the time limit runs out first. True can also mean that the generation
// moved on, so the caller has to compare generations itself.
QCoro::Task<bool> CallController::captureSettled(int generation)
{
    Completer<bool> settled;
    const auto check = [this, generation, settled] {
        if ((!_switchingMedia && !_reopeningCamera) || generation != _generation)
            settled.complete(true);
    };
    QMetaObject::Connection watching = connect(this, &ChangeNotifier::changed, this, check);
    Timer limit;
    limit.start(callCaptureWaitMs, [settled] { settled.complete(false); });
    // Run once by hand: if the capture has already settled, no further change need arrive, and the
    // wait would last until the limit.
    check();
    auto waiting = settled.future();
    const bool done = co_await waiting;
    disconnect(watching);
    co_return done;
}

// Drops the connection and everything tied to it: sender indexes, remote tracks, queued ICE
// candidates and description flags. The reset runs even when there is no peer; only the closing is
// skipped then.
void CallController::detachPeer()
{
    std::shared_ptr<RtcPeer> old = std::move(_peer);
    _peer.reset();
    _micSender = _videoSender = _screenAudioSender = -1;
    _screenAudioCapped = false;
    _remoteAudio.clear();
    _remoteScreenAudioTrackId.clear();
    _remoteScreenAudioMid.reset();
    _remoteVideoTrack.clear();
    _remoteStream.reset();
    _adoptedStream.reset();
    ++_remoteVideoEpoch;
    _remoteDescriptionSet = false;
    _connectedOnce = false;
    _pendingRemoteIce.clear();
    _localIce.clear();
    if (!old)
        return;
    // Handlers go before close(), so that closing the old connection cannot report into a
    // controller whose state already belongs to the next one.
    old->onConnectionState = nullptr;
    old->onIceCandidate = nullptr;
    old->onIceConnectionState = nullptr;
    old->onTrack = nullptr;
    try {
        old->close();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: closing peer connection: ") + QString::fromUtf8(error.what()));
    }
    // Hands this function's reference to a posted task, so the peer is not destroyed by this call
    // while one of its own callbacks may still be on the stack.
    detail::post([gone = std::move(old)] {});
}

// Replaces the peer connection within the same call and sends a fresh offer. _redialling lets one
// run through at a time. A chatId of 0 skips the chat check; another value must match the current
// chat.
QCoro::Task<void> CallController::onRedial(std::uint64_t callId, std::uint64_t chatId)
{
    if (callId == 0 || callId != _callId || _state != CallState::active || !_chat || _tearingDown || _redialling)
        co_return;
    if (chatId != 0 && chatId != _chat->id)
        co_return;
    QPointer<CallController> self(this);
    if (_switchingMedia || _reopeningCamera) {
        // A second move announced meanwhile is the same move.
        _redialling = true;
        const int generation = _generation;
        auto waiting = captureSettled(generation);
        const bool settled = co_await waiting;
        if (!self)
            co_return;
        // Must be cleared before the nested call below, whose first guard would otherwise return
        // at once. That call starts from the top because the call may have changed during the
        // wait.
        _redialling = false;
        if (!settled) {
            dlog(QStringLiteral("call: capture change did not finish before peer transfer"));
            co_return;
        }
        if (generation != _generation)
            co_return;
        auto again = onRedial(callId, chatId);
        co_await again;
        co_return;
    }
    _redialling = true;
    const int generation = _generation;
    dlog(QStringLiteral("call: peer transfer — preserving local media"));
    // These timers served the old connection and must not fire while it is being replaced.
    _connectDeadline.stop();
    _recoveryTimer.stop();
    _restartTimer.stop();
    _statsTimer.stop();
    _levelTimer.stop();
    _reconnecting = true;
    notify();
    detachPeer();
    try {
        if (generation == _generation) {
            auto opening = openPeer(std::nullopt, true);
            co_await opening;
        }
        // Repeated after each await, with self first: if the controller is gone, no member may be
        // read.
        if (self && generation == _generation && _peer) {
            // The local reference keeps the peer alive across the awaits and shows, by comparison
            // with _peer, whether another has taken its place.
            std::shared_ptr<RtcPeer> peer = _peer;
            auto offering = sdpOf(*peer, true);
            QString sdp = co_await offering;
            if (self && generation == _generation && peer == _peer) {
                sdp = withStartBitrate(sdp);
                auto setting = describe(*peer, true, RtcSdpType::offer, sdp);
                co_await setting;
                if (self && generation == _generation && peer == _peer) {
                    _restartsIce = true;
                    _restartPending = true;
                    // Video is announced only for _peerVideoOn without _peerSharingScreen; with
                    // both set, the offer says audio.
                    const CallMedia media = _peerVideoOn && !_peerSharingScreen ? CALL_MEDIA_VIDEO : CALL_MEDIA_AUDIO;
                    api::sendCallOffer(_api, _chat->id, _callId, media, sdp, true);
                    armConnectDeadline();
                }
            }
        }
    } catch (const std::exception& error) {
        if (self) {
            dlog(QStringLiteral("call: could not re-offer after the move: ") + QString::fromUtf8(error.what()));
            // An error from an outdated generation is only logged, so it cannot end a newer call.
            if (generation == _generation)
                teardown(CALL_END_REASON_FAILED, true);
        }
    }
    if (self)
        _redialling = false;
}

}  // namespace kestu
