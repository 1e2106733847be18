// The call signals that arrive from the server: offers and rings, answers,
// candidates, the peer's video state and the end of a call.
#include "app/calls/call_controller.h"

#include <utility>

#include <QtCore/QPointer>

#include "app/calls/call_hooks.h"
#include "app/calls/call_notifications.h"
#include "app/calls/call_sdp.h"
#include "app/calls/voice_cues.h"
#include "app/core/desktop_log.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/playback/playback_gate.h"
#include "kestu.pb.h"
#include "platform/call_media.h"

namespace kestu {

using platform::RtcPeer;
using platform::RtcSdpType;

// --- signals ---

bool CallController::isCurrent(std::uint64_t chatId, std::uint64_t callId) const
{
    // Both ids must match: a signal of another chat that happens to carry
    // our call id is not ours.
    return callId != 0 && callId == _callId && _chat && _chat->id == chatId;
}

// Handlers that can suspend are started through runLogged and not awaited, so a later signal may
// be handled while an earlier offer still waits. That is why the coroutines below check their
// state again after a wait.
void CallController::onSignal(const Envelope& envelope)
{
    switch (envelope.payload_case()) {
    case Envelope::kCallOffer: {
        const CallOffer& in = envelope.call_offer();
        Offer offer;
        offer.chatId = in.chat_id();
        offer.callId = in.call_id();
        offer.video = in.media() == CALL_MEDIA_VIDEO;
        offer.sdp = QString::fromStdString(in.sdp());
        offer.fromUserId = in.from_user_id();
        offer.fresh = in.fresh();
        offer.recovering = in.recovering();
        // The offer is moved into the coroutine's own parameter, so nothing in it depends on the
        // envelope once the coroutine suspends.
        runLogged(onOffer(std::move(offer)), QStringLiteral("call: offer"));
        return;
    }
    case Envelope::kCallAnswer:
        onAnswer(envelope.call_answer());
        return;
    case Envelope::kCallIce:
        onIce(envelope.call_ice());
        return;
    case Envelope::kCallVideo:
        onVideo(envelope.call_video());
        return;
    case Envelope::kCallEnd:
        onEnd(envelope.call_end());
        return;
    case Envelope::kCallSync:
        onSync(envelope.call_sync());
        return;
    case Envelope::kCallPresence:
        onPresence(envelope.call_presence());
        return;
    case Envelope::kCallRedial:
        runLogged(onRedial(envelope.call_redial().call_id(), envelope.call_redial().chat_id()),
                  QStringLiteral("call: redial"));
        return;
    default:
        return;
    }
}

// Sorts an offer by a fixed order of tests: unusable ids, recovery or transfer offers that do not
// belong here, a repeat for the live call, two sides dialling each other, a free line, and last a
// busy refusal. Each test relies on the earlier ones having returned.
QCoro::Task<void> CallController::onOffer(Offer offer)
{
    QPointer<CallController> self(this);
    dlog(QStringLiteral("call: offer %1 from %2 (state %3%4)")
             .arg(offer.callId)
             .arg(offer.fromUserId)
             .arg(stateName(), _tearingDown ? QStringLiteral(", tearing down") : QString()));
    if (_rungFromPush)
        startupMark(QStringLiteral("the offer reached a push-rung app"));
    // A call that is still being torn down has to finish first, or the tests below would judge the
    // offer by the old call's state. The controller may be destroyed during the wait, hence the
    // check of self.
    if (_tearingDown && _teardownDone) {
        auto done = _teardownDone->future();
        co_await done;
        if (!self)
            co_return;
    }
    if (offer.callId == 0 || offer.chatId == 0)
        co_return;
    // Worked out after the wait, because the current call may have changed during it.
    const bool sameLiveCall = offer.callId == _callId && live();
    // A recovering offer can only continue a call that is live here. Without this test it would
    // ring as a new call.
    if (offer.recovering && !sameLiveCall)
        co_return;
    // A fresh offer for a call that is not live here passes only if this device is joining that
    // very call. With _joiningCallId at 0 no join is under way, so the offer is dropped.
    if (offer.fresh && !sameLiveCall && (_joiningCallId == 0 || offer.callId != _joiningCallId)) {
        dlog(QStringLiteral("call: ignoring unrequested transfer offer %1").arg(offer.callId));
        co_return;
    }
    if (sameLiveCall) {
        if (!isCurrent(offer.chatId, offer.callId))
            co_return;  // our call id in a foreign chat: dropped
        // For the live call, an offer either renegotiates an active connection or supplies the
        // offer a push-started ring lacks. A repeat while ringing with an offer already held
        // changes nothing.
        if (_state == CallState::active && _peer) {
            auto answering = answerReoffer(std::move(offer));
            co_await answering;
        } else if (_state == CallState::ringing && !_offer) {
            _offer = offer;
            _videoCall = _cameraOn = _peerVideoOn = offer.video;
            _rungFromPush = false;
            notify();
            // The user answered before the offer came. The pending action is cleared before
            // accepting, so it is used only once.
            if (pendingCallAction() && std::uint64_t(*pendingCallAction()) == offer.callId) {
                pendingCallAction().reset();
                _awaitingOffer = false;
                auto accepting = accept();
                co_await accepting;
            }
        }
        co_return;
    }
    if (_state == CallState::dialling && _chat && _chat->id == offer.chatId && _env.userId) {
        // With our id 5 and the caller's 9, we keep dialling and drop the offer; the device of
        // user 9 finds 9 < 5 false, gives up its dial and takes ours. Both ends must compare in
        // the same signed way, or both could yield or both persist. If our own id is unknown, the
        // offer goes on to the busy refusal.
        if (const auto me = _env.userId()) {
            // Glare: the smaller signed user id keeps its dial.
            if (std::int64_t(*me) < std::int64_t(offer.fromUserId))
                co_return;
            // Our dial gives way. The state must be idle or ended after these two calls for the
            // offer to reach ringNewCall, where _acceptNextOffer makes it be accepted at once: the
            // user already wanted this conversation.
            teardown(CALL_END_REASON_SUPERSEDED, true);
            goIdle();
            _acceptNextOffer = true;
        }
    }
    if (_state == CallState::idle || _state == CallState::ended) {
        ringNewCall(offer);
        co_return;
    }
    dlog(QStringLiteral("call: offer %1 refused BUSY (in call %2, %3)").arg(offer.callId).arg(_callId).arg(
        QString(_state == CallState::dialling ? "dialling" : _state == CallState::ringing ? "ringing" : "active")));
    // The refusal is best effort: a failed send is swallowed and leaves the current call alone.
    try {
        api::sendCallEnd(_api, offer.chatId, offer.callId, CALL_END_REASON_BUSY);
    } catch (const std::exception&) {
    }
}

// Puts up a new call from an offer, either ringing or, for a transfer, directly active. The call's
// fields are filled before setState and notify, so whatever reacts to those already sees the new
// id, chat and media.
void CallController::ringNewCall(const Offer& offer)
{
    if (_state == CallState::ended)
        goIdle();
    _offer = offer;
    _callId = offer.callId;
    _restartsIce = false;
    _videoCall = _cameraOn = _peerVideoOn = offer.video;
    _chat = CallChat{offer.chatId, QStringLiteral("direct"), QString()};
    _minimized = _ringHidden = false;
    // True only for the call this device asked to take over. An ordinary offer leaves the join
    // fields as they are.
    const bool takeOver = offer.fresh && _joiningCallId != 0 && offer.callId == _joiningCallId;
    if (takeOver) {
        // The call this device asked for: it runs here from now on, silently.
        _joiningCallId = 0;
        _joinTimer.stop();
        _presenceTimer.stop();
        _elsewhere.setValue(std::nullopt);
        _acceptNextOffer = true;
        _ringHidden = true;
        _reconnecting = true;
    }
    setState(takeOver ? CallState::active : CallState::ringing);
    dlog(QStringLiteral("call: %1 screen up for %2 (%3)")
             .arg(takeOver ? QStringLiteral("transfer") : QStringLiteral("ring"))
             .arg(_callId)
             .arg(_api.foreground() ? QStringLiteral("app in front") : QStringLiteral("app behind")));
    if (_env.bringToFront)
        _env.bringToFront();
    setInCallAudio(true);
    mediaSilenced().setValue(true);
    notify();
    // At most one of these branches runs: accept at once after a transfer or a yielded dial,
    // accept because the user already answered this call id, or raise a ring notification when the
    // app is behind. The flag is cleared first so that it cannot accept a later call too.
    if (_acceptNextOffer) {
        _acceptNextOffer = false;
        runLogged(accept(takeOver), QStringLiteral("call: accept"));
    } else if (pendingCallAction() && std::uint64_t(*pendingCallAction()) == _callId) {
        pendingCallAction().reset();
        runLogged(accept(), QStringLiteral("call: accept"));
    } else if (!_api.foreground()) {
        const QString name = _env.callerName ? _env.callerName(offer.chatId) : QString();
        // callerName is a callback supplied from outside, so the call is checked again after it;
        // no notification is raised for a call that is no longer ringing.
        if (_callId == offer.callId && _state == CallState::ringing && !_tearingDown)
            ringIncomingCall(_callId, name, offer.chatId, _videoCall);
    }
}

// Starts the ring before any offer has arrived, from the push data alone. It does nothing while
// another call is in progress. The matching onOffer later fills in the offer and the media kind.
void CallController::ringFromPush(const QString& callerTitle, std::uint64_t chatId, std::uint64_t callId, bool video)
{
    if (_state != CallState::idle && _state != CallState::ended)
        return;
    if (callId == 0 || chatId == 0)
        return;
    if (_state == CallState::ended)
        goIdle();
    _chat = CallChat{chatId, QStringLiteral("direct"), callerTitle};
    _callId = callId;
    _videoCall = _cameraOn = _peerVideoOn = video;
    // The empty offer is what onOffer tests to recognise a ring that still needs one.
    _offer.reset();
    _rungFromPush = true;
    _startRungByCall = true;
    _minimized = _ringHidden = false;
    setState(CallState::ringing);
    // The pending action is only noted here and stays set: there is nothing to accept yet, and
    // onOffer consumes it when the offer with this id arrives.
    _awaitingOffer = pendingCallAction() && std::uint64_t(*pendingCallAction()) == callId;
    if (_awaitingOffer)
        dlog(QStringLiteral("call: ringing from push, already answered — waiting for the offer"));
    if (_env.bringToFront)
        _env.bringToFront();
    setInCallAudio(true);
    mediaSilenced().setValue(true);
    notify();
    _api.probeLive();
}

// --- answers, candidates, video, end ---

void CallController::onAnswer(const CallAnswer& answer)
{
    if (!isCurrent(answer.chat_id(), answer.call_id()))
        return;
    // An answer to a restart counts only while one is pending. A refused restart matches neither
    // branch, so it does not end the active call.
    if (_state == CallState::active && _restartPending && answer.accepted()) {
        runLogged(applyAnswer(answer, true), QStringLiteral("call: restart answer"));
        return;
    }
    if (_state == CallState::dialling) {
        if (answer.accepted())
            runLogged(applyAnswer(answer, false), QStringLiteral("call: answer"));
        else
            teardown(CALL_END_REASON_DECLINED, false);
    }
}

// Applies the remote answer to the first offer or to a restart. The local shared pointer keeps the
// peer alive across the wait, and comparing it with _peer afterwards shows whether the call has
// moved to another connection. Failure ends a call that is being set up, but a failed restart is
// only logged.
QCoro::Task<void> CallController::applyAnswer(CallAnswer answer, bool restart)
{
    QPointer<CallController> self(this);
    std::shared_ptr<RtcPeer> peer = _peer;
    if (!peer)
        co_return;
    const int generation = _generation;
    const QString sdp = QString::fromStdString(answer.sdp());
    _remoteScreenAudioMid = screenAudioMid(sdp);
    if (restart) {
        try {
            auto applying = describe(*peer, false, RtcSdpType::answer, sdp);
            co_await applying;
            if (!self || peer != _peer)
                co_return;
            dlog(QStringLiteral("call: %1 applied the restart answer").arg(_callId));
            // A restart answer can be the first remote description this peer gets. The steps that
            // normally follow the first answer then have to run here: held candidates, our own
            // candidates, the connect deadline and the video state.
            if (!_remoteDescriptionSet) {
                _remoteDescriptionSet = true;
                addHeldRemoteIce();
                resendLocalIce();
                armConnectDeadline();
                try {
                    api::sendCallVideo(_api, _chat->id, _callId, _cameraOn || _sharingScreen, _sharingScreen);
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception& error) {
            if (!self)
                co_return;
            dlog(QStringLiteral("call: the restart answer would not apply: ") + QString::fromUtf8(error.what()));
        }
        // Cleared after success and failure alike, so a later restart answer is not taken for this
        // one. If the peer was replaced, the flag is left alone.
        if (self && peer == _peer)
            _restartPending = false;
        co_return;
    }
    try {
        auto applying = describe(*peer, false, RtcSdpType::answer, sdp);
        co_await applying;
        // The user may have hung up during the wait. Only an unchanged call that is still dialling
        // may become active.
        if (!self || peer != _peer || generation != _generation || _state != CallState::dialling)
            co_return;
        // Set before the held candidates are added. No suspension lies between the two, so each
        // candidate is either in the held queue or goes straight to the peer through onIce.
        _remoteDescriptionSet = true;
        addHeldRemoteIce();
        resendLocalIce();
        setState(CallState::active);
        _activeSince = clock().nowMs();
        // An existing start time is kept, so it is set only once for the call.
        if (!_startedAt) {
            _startedAt = QDateTime::currentDateTime();
            _startedMs = clock().nowMs();
        }
        armConnectDeadline();
        notify();
    } catch (const std::exception& error) {
        if (!self || generation != _generation)
            co_return;
        dlog(QStringLiteral("call: media setup failed: ") + QString::fromUtf8(error.what()));
        teardown(CALL_END_REASON_FAILED, true);
    }
}

// Answers a renegotiation in the order WebRTC requires: apply the remote offer, create the answer,
// set it locally, then send it. After each wait it stops if the controller or the peer is gone. An
// error is logged and does not tear the call down.
QCoro::Task<void> CallController::answerReoffer(Offer offer)
{
    QPointer<CallController> self(this);
    std::shared_ptr<RtcPeer> peer = _peer;
    if (!peer)
        co_return;
    dlog(QStringLiteral("call: peer re-offered (ice restart / media change)"));
    try {
        _remoteScreenAudioMid = screenAudioMid(offer.sdp);
        auto applying = describe(*peer, false, RtcSdpType::offer, offer.sdp);
        co_await applying;
        if (!self || peer != _peer)
            co_return;
        auto answering = sdpOf(*peer, false);
        QString sdp = co_await answering;
        if (!self || peer != _peer)
            co_return;
        // The edited text is both set locally and sent, so the two sides work from the same
        // answer.
        sdp = withStartBitrate(sdp);
        auto setting = describe(*peer, true, RtcSdpType::answer, sdp);
        co_await setting;
        if (!self || peer != _peer)
            co_return;
        api::sendCallAnswer(_api, offer.chatId, offer.callId, true, sdp, true);
    } catch (const std::exception& error) {
        if (self)
            dlog(QStringLiteral("call: could not answer the re-offer: ") + QString::fromUtf8(error.what()));
    }
}

void CallController::onIce(const CallIce& ice)
{
    if (!isCurrent(ice.chat_id(), ice.call_id()) || !live())
        return;
    RemoteIce candidate{QString::fromStdString(ice.candidate()), QString::fromStdString(ice.sdp_mid()),
                        ice.sdp_m_line_index()};
    // A peer connection cannot take candidates before its remote description, so earlier ones are
    // queued for addHeldRemoteIce. A refused candidate is only logged, since others may still
    // connect.
    if (_peer && _remoteDescriptionSet) {
        const QString refused = _peer->addIceCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
        if (!refused.isEmpty())
            dlog(QStringLiteral("call: a remote candidate was refused: ") + refused);
        return;
    }
    _pendingRemoteIce.push_back(std::move(candidate));
}

void CallController::addHeldRemoteIce()
{
    if (!_peer)
        return;
    // The queue is emptied before the loop, so a second call cannot add the same candidates again.
    // Without a peer the method returns earlier and the queue is kept.
    const auto held = std::exchange(_pendingRemoteIce, {});
    for (const RemoteIce& candidate : held) {
        const QString refused = _peer->addIceCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
        if (!refused.isEmpty())
            dlog(QStringLiteral("call: a remote candidate was refused: ") + refused);
    }
}

// Sends every local candidate gathered so far once more, now that the other side has answered. The
// list is not cleared, and each send has its own try, so one failure does not hold back the rest.
void CallController::resendLocalIce()
{
    if (!_chat)
        return;
    for (const RemoteIce& candidate : _localIce) {
        try {
            api::sendCallIce(_api, _chat->id, _callId, candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex);
        } catch (const std::exception&) {
        }
    }
}

void CallController::onLocalCandidate(RtcPeer* peer, const QString& candidate, const QString& mid, int index)
{
    // Compares addresses to drop late candidates from a peer that has since been replaced.
    if (peer != _peer.get() || candidate.isEmpty() || !_chat)
        return;
    // Stored before sending, so that resendLocalIce can repeat a candidate whose send failed here.
    _localIce.push_back({candidate, mid, index});
    try {
        api::sendCallIce(_api, _chat->id, _callId, candidate, mid, index);
    } catch (const std::exception&) {
    }
}

void CallController::onVideo(const CallVideo& video)
{
    if (!isCurrent(video.chat_id(), video.call_id()) || !live())
        return;
    const bool on = video.on(), screen = video.screen();
    if (on == _peerVideoOn && screen == _peerSharingScreen)
        return;
    dlog(QStringLiteral("call: peer video %1%2; remote track: %3")
             .arg(on ? QStringLiteral("on") : QStringLiteral("off"), screen ? QStringLiteral(" (screen)") : QString(),
                  _remoteVideoTrack.isEmpty() ? QStringLiteral("none") : QStringLiteral("held")));
    // Must be read before the fields below are overwritten. The cue then plays only when sharing
    // starts, not on each further video signal.
    const bool newlySharing = on && screen && !_peerSharingScreen;
    _peerVideoOn = on;
    // A screen flag without video does not count as sharing.
    _peerSharingScreen = on && screen;
    if (newlySharing && _state == CallState::active)
        playVoiceCue(VoiceCue::peerSharing);
    _remoteVideoQuiet = false;
    notify();
}

void CallController::onEnd(const CallEnd& end)
{
    // An end signal for another call, or one that arrives after the call is over, is ignored.
    if (!isCurrent(end.chat_id(), end.call_id()) || !live())
        return;
    teardown(end.reason(), false);
}

}  // namespace kestu
