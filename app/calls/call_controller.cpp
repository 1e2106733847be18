/*
 * Takes one call from idle through dialling or ringing to active and ended, exchanging offer and
 * answer with the peer and undoing everything in one teardown. `dial` and `accept` are coroutines
 * that remember the `_generation` they began with and compare it after their media waits;
 * `teardown` raises it, so a step that outlived its call sees the difference and releases what it
 * opened. Steps of the peer connection become futures through `PendingStep`, which lets a teardown
 * fail them. State changes are followed by `notify`, which also decides about the `untilSettled`
 * waiters. The shared controller and its default environment come last.
 */
#include "app/calls/call_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

#include "app/calls/call_hooks.h"
#include "app/calls/call_microphone.h"
#include "app/calls/call_notifications.h"
#include "app/calls/talk_keys.h"
#include "app/calls/voice_cues.h"
#include "app/core/desktop_log.h"
#include "app/net/api_chats.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/playback/playback_gate.h"
#include "kestu.pb.h"
#include "platform/call_media.h"

namespace kestu {

using platform::RtcCandidate;
using platform::RtcDirection;
using platform::RtcKind;
using platform::RtcPeer;
using platform::RtcPeerState;
using platform::RtcSdpType;

namespace {

// How long the ended state keeps its chat and reason readable before `goIdle` clears them; a new
// dial cuts the wait short.
constexpr std::int64_t callIdleAfterMs = 1200;
constexpr std::int64_t callSettledAfterMs = 2000;

// For the log only. Protobuf gives an empty string for a value the enum doesn't define.
QString callEndReasonText(CallEndReason reason) { return QString::fromStdString(CallEndReason_Name(reason)); }

std::unique_ptr<CallController>& callInstance()
{
    // Starts as an empty pointer, so looking at it doesn't make a controller; `callsExist` depends
    // on that.
    static std::unique_ptr<CallController> instance;
    return instance;
}

}  // namespace

QString callStateName(CallState state)
{
    switch (state) {
    case CallState::idle:
        return QStringLiteral("CallState.idle");
    case CallState::dialling:
        return QStringLiteral("CallState.dialling");
    case CallState::ringing:
        return QStringLiteral("CallState.ringing");
    case CallState::active:
        return QStringLiteral("CallState.active");
    case CallState::ended:
        return QStringLiteral("CallState.ended");
    }
    // Reached only by a value outside the enum. Without a default label, compilers that check
    // switches can point out a state added later.
    return {};
}

QString mediaLossName(MediaLoss loss)
{
    switch (loss) {
    case MediaLoss::endTheCall:
        return QStringLiteral("MediaLoss.endTheCall");
    case MediaLoss::waitItOut:
        return QStringLiteral("MediaLoss.waitItOut");
    case MediaLoss::recover:
        return QStringLiteral("MediaLoss.recover");
    }
    return {};
}

// A step of the peer connection that reports through a callback, as a
// future. A callback dropped unanswered (the peer connection went away) fails
// the future instead of leaving its waiter hanging, and a teardown fails the
// steps still waited for.
struct CallController::PendingStep {
    Completer<QString> done;
    // Runs after an answered step as well, so it counts on the first result of a Completer being
    // the one that stays.
    ~PendingStep() { done.fail(platform::RtcError("the peer connection went away")); }
};

// Once this returns, the callback held by the peer connection owns the step and `_steps` only
// watches it. Keeping a strong reference in `_steps` would stop a dropped callback from failing
// its future.
Future<QString> CallController::sdpOf(RtcPeer& peer, bool offer)
{
    auto step = std::make_shared<PendingStep>();
    // Answered steps leave expired entries behind; clearing them on each new step keeps the list
    // from growing through a long call.
    std::erase_if(_steps, [](const auto& weak) { return weak.expired(); });
    _steps.push_back(step);
    // Taken before the call into the peer connection, so a callback that answers at once is not
    // missed.
    Future<QString> result = step->done.future();
    RtcPeer::SdpResult report = [step](QString sdp, QString error) {
        if (error.isEmpty())
            step->done.complete(std::move(sdp));
        else
            step->done.fail(platform::RtcError(error.toStdString()));
    };
    if (offer)
        peer.createOffer(std::move(report));
    else
        peer.createAnswer(std::move(report));
    return result;
}

// Works like `sdpOf`, with the same ownership of the step. Success carries an empty string, so
// callers wait for the completion and ignore the value.
Future<QString> CallController::describe(RtcPeer& peer, bool local, RtcSdpType type, const QString& sdp)
{
    auto step = std::make_shared<PendingStep>();
    std::erase_if(_steps, [](const auto& weak) { return weak.expired(); });
    _steps.push_back(step);
    Future<QString> result = step->done.future();
    RtcPeer::Done report = [step](QString error) {
        if (error.isEmpty())
            step->done.complete(QString());
        else
            step->done.fail(platform::RtcError(error.toStdString()));
    };
    if (local)
        peer.setLocalDescription(type, sdp, std::move(report));
    else
        peer.setRemoteDescription(type, sdp, std::move(report));
    return result;
}

void CallController::abandonSteps()
{
    // The list is emptied before the first failure: a waiter resumed by it may start a new step,
    // which would otherwise change the vector being walked.
    for (const auto& weak : std::exchange(_steps, {}))
        if (auto step = weak.lock())
            step->done.fail(platform::RtcError("the call ended"));
}

// One value for the whole program, outside the controller. `runAccept` sets it when the user
// accepts before the offer is there, and each completed teardown clears it.
std::optional<std::int64_t>& pendingCallAction()
{
    static std::optional<std::int64_t> pending;
    return pending;
}

CallController::CallController(ApiService& api, CallEnvironment environment)
    : _api(api)
    , _env(std::move(environment))
{
    _signals = _api.callSignals.listen([this](const Envelope& envelope) { onSignal(envelope); });
    connect(&micRecording(), &ChangeNotifier::changed, this, [this] { applyPeerVolume(); });
    talkKeysFollow(*this);
    // What the server said about other devices belongs to the connection it
    // came on; the next connection is told again when it signs in.
    connect(&_api, &ApiService::socketStateChanged, this, [this](SocketState state) {
        if (state != SocketState::connected)
            clearElsewhere();
    });
}

CallController::~CallController() { dispose(); }

bool CallController::appInFront() const { return _api.foreground(); }

// Ends things without `teardown`: the peer gets no end message, no cue plays and the state does
// not change. A call that should end properly must be hung up first.
void CallController::dispose()
{
    _idleTimer.stop();
    _settleTimer.stop();
    _presenceTimer.stop();
    _joinTimer.stop();
    _signals = Subscription();
    if (_peer) {
        RtcPeer* peer = _peer.get();
        // The callbacks go before `close`, so that closing cannot call back into a controller that
        // is being destroyed.
        peer->onConnectionState = nullptr;
        peer->onIceCandidate = nullptr;
        peer->onIceConnectionState = nullptr;
        peer->onTrack = nullptr;
        peer->close();
        _peer.reset();
    }
    if (_mic) {
        _mic->stop();
        _mic.reset();
    }
    disconnect(&micRecording(), nullptr, this, nullptr);
}

// An engine from the environment takes precedence and stays the property of whoever gave it.
// Otherwise one is made on first use and kept for the controller's life, so later calls share it.
platform::RtcEngine& CallController::engine()
{
    if (_env.engine)
        return *_env.engine;
    if (!_ownEngine) {
        platform::RtcMediaSettings settings;
        // Machines without a camera (test rigs, virtual displays) can stand
        // in a generated picture; only this fixed source, never a given one.
        if (qEnvironmentVariableIntValue("KESTU_FAKE_CAMERA") == 1)
            settings.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
        _ownEngine = platform::makeGstRtcEngine(settings);
    }
    return *_ownEngine;
}

// Listeners hear of the change before the waiters are looked at. A state change without this call
// would leave `untilSettled` waiters unattended.
void CallController::notify()
{
    Q_EMIT changed();
    settleWaiters();
}

// Doesn't notify by itself: callers set the fields that belong to the new state first and then
// call `notify`, so listeners don't see half a change.
void CallController::setState(CallState state)
{
    if (state == CallState::active && _state != CallState::active) {
        // The settle count starts over whenever the call becomes active.
        _settleTimer.stop();
    }
    _state = state;
}

// --- settling ---

Future<bool> CallController::untilSettled()
{
    // Copies of a Completer share one result: the copy put in the list completes the future
    // returned from here.
    Completer<bool> waiter;
    if (_state == CallState::idle || _minimized) {
        waiter.complete(true);
        return waiter.future();
    }
    _settleWaiters.push_back(waiter);
    // The call may already be active with no further change coming, so the count has to be started
    // from here.
    settleWaiters();
    return waiter.future();
}

void CallController::settleWaiters()
{
    // Sorts the waiters by state: idle or minimised completes them at once, active starts the
    // count, and any other state stops it. An ended call therefore completes them when `goIdle`
    // runs.
    if (_settleWaiters.empty()) {
        _settleTimer.stop();
        return;
    }
    if (_state == CallState::idle || _minimized) {
        _settleTimer.stop();
        // The list is taken out first, so a waiter that asks again while being completed joins a
        // fresh list.
        for (auto& waiter : std::exchange(_settleWaiters, {}))
            waiter.complete(true);
        return;
    }
    if (_state != CallState::active) {
        _settleTimer.stop();
        return;
    }
    // A running count is left alone, so further notifications don't postpone it. With a waiter at
    // 0 ms and a notification at 1500 ms, it still completes at 2000 ms, and a second waiter
    // joining at 1500 ms completes with it.
    if (!_settleTimer.isActive())
        _settleTimer.start(callSettledAfterMs, [this] {
            for (auto& waiter : std::exchange(_settleWaiters, {}))
                waiter.complete(true);
        });
}

// --- placing a call ---

QCoro::Task<bool> CallController::dial(CallChat chat)
{
    // The controller can be destroyed during any wait below, so `self` is tested after each one
    // before a member is touched.
    QPointer<CallController> self(this);
    if (_state == CallState::ended)
        goIdle();
    // `_dialSetup` covers the time in which the state is still idle while permission is asked and
    // the voice room is left; without it a second dial could slip in there.
    if ((_state != CallState::idle && _state != CallState::ended) || _dialSetup)
        co_return false;
    _dialSetup = true;
    try {
        bool allowed = true;
        if (_env.microphonePermission) {
            auto asking = _env.microphonePermission();
            allowed = co_await asking;
        }
        if (!self)
            co_return false;
        if (!allowed) {
            _dialSetup = false;
            co_return false;
        }
        auto leaving = leaveVoiceRoom();
        co_await leaving;
    } catch (...) {
        // Left set, the flag would make every later dial return false.
        if (self)
            _dialSetup = false;
        throw;
    }
    if (!self)
        co_return false;
    _dialSetup = false;
    // An incoming call may have taken the controller during the waits above, so the state is
    // checked again before it is overwritten.
    if (_state != CallState::idle && _state != CallState::ended)
        co_return false;
    if (_state == CallState::ended)
        goIdle();

    // Read only now, after the last wait of the preparation: from here on a different value means
    // that this very call was torn down.
    const int generation = _generation;
    _chat = std::move(chat);
    _videoCall = _cameraOn = _peerVideoOn = false;
    _restartsIce = true;
    // Call ids come from the system's generator and are never 0 (0 means none).
    _callId = QRandomGenerator::system()->bounded(quint32(1), quint32(2147483647));
    setState(CallState::dialling);
    // The call's audio mode and the silencing of other media hold from here until `teardown` takes
    // both back.
    setInCallAudio(true);
    mediaSilenced().setValue(true);
    notify();

    std::shared_ptr<RtcPeer> peer;
    std::shared_ptr<platform::RtcLocalTrack> mic;
    try {
        // The offer goes out before the microphone opens (which can take
        // seconds with a denoiser to set up): the peer rings at once and the
        // capture joins the announced line when it is ready.
        holdAudioRoute(QStringLiteral("call"));
        // One turn of the event loop first, so "Calling…" is drawn before
        // the peer connection is made.
        Completer<bool> turn;
        detail::post([turn] { turn.complete(true); });
        auto drawn = turn.future();
        co_await drawn;
        if (!self || generation != _generation)
            co_return false;  // its teardown released the route
        auto building = buildPeer(std::nullopt);
        const bool built = co_await building;
        if (!self)
            co_return false;
        // A reference of its own: `teardown` may empty `_peer` during the waits below, and this
        // copy keeps the connection alive until it is released.
        peer = _peer;
        if (!built || generation != _generation || !peer) {
            releaseOrphaned(peer, mic);
            co_return false;
        }
        preferH264();
        auto offering = sdpOf(*peer, true);
        QString sdp = co_await offering;
        if (!self)
            co_return false;
        if (generation != _generation) {
            releaseOrphaned(peer, mic);
            co_return false;
        }
        // Changed before it is set locally, so that the local description and the text sent to the
        // peer are the same.
        sdp = withStartBitrate(sdp);
        auto setting = describe(*peer, true, RtcSdpType::offer, sdp);
        co_await setting;
        if (!self)
            co_return false;
        if (generation != _generation) {
            releaseOrphaned(peer, mic);
            co_return false;
        }
        api::sendCallOffer(_api, _chat->id, _callId, CALL_MEDIA_AUDIO, sdp);
        // Runs on its own while `dial` returns. True therefore means that the offer was handed
        // over, not that the microphone is open or the peer answered.
        runLogged(captureAfterOffer(generation), QStringLiteral("call: microphone"));
        co_return true;
    } catch (const std::exception& error) {
        if (!self)
            co_return false;
        // An error inside `buildPeer` comes before the local copy is taken; the field is then the
        // only reference to what was opened.
        mediaSetupFailed(error, generation, peer ? peer : _peer, mic ? mic : _mic);
        co_return false;
    }
}

QCoro::Task<void> CallController::leaveVoiceRoom()
{
    // Does nothing unless both hooks are set and the user is in a room, so a call needs no voice
    // rooms to work.
    if (!_env.voiceRoom || !_env.leaveVoiceRoom)
        co_return;
    const auto room = _env.voiceRoom();
    if (!room)
        co_return;
    dlog(QStringLiteral("call: leaving voice room %1 for the call").arg(*room));
    auto leaving = _env.leaveVoiceRoom();
    co_await leaving;
}

QCoro::Task<bool> CallController::answerPermissions()
{
    QPointer<CallController> self(this);
    // Copied before the first wait, because a teardown during the microphone question resets
    // `_videoCall`.
    const bool video = _videoCall;
    if (_env.microphonePermission) {
        auto asking = _env.microphonePermission();
        if (!co_await asking)
            co_return false;
    }
    if (video && self && _env.cameraPermission) {
        auto asking = _env.cameraPermission();
        if (!co_await asking)
            co_return false;
    }
    // Also reached when the controller went away during the microphone question; `runAccept` tests
    // for that itself before it uses the answer.
    co_return true;
}

// --- answering ---

QCoro::Task<void> CallController::accept(bool continuation)
{
    // A second accept while the first still waits for permission or media is ignored, so only one
    // answer is built.
    if (_accepting)
        co_return;
    const bool rung = _state == CallState::ringing;
    // The second way in: a call already active here that got a fresh offer and is to be continued
    // with it. An ordinary accept needs a ringing call.
    const bool handedOver = continuation && _state == CallState::active && _offer && _offer->fresh;
    if (!rung && !handedOver)
        co_return;
    QPointer<CallController> self(this);
    _accepting = true;
    try {
        auto running = runAccept(continuation);
        co_await running;
    } catch (...) {
        if (self)
            _accepting = false;
        throw;
    }
    if (self)
        _accepting = false;
}

QCoro::Task<void> CallController::runAccept(bool)
{
    QPointer<CallController> self(this);
    const int generation = _generation;
    // A push rang before the offer came, so there is nothing to answer yet. The id is noted and
    // the state stays ringing, which lets `accept` pass its check again once an offer is there.
    if (!_offer && _rungFromPush && _chat) {
        pendingCallAction() = std::int64_t(_callId);
        _awaitingOffer = true;
        notify();
        co_return;
    }
    if (!_offer || !_chat)
        co_return;

    auto asking = answerPermissions();
    const bool allowed = co_await asking;
    if (!self)
        co_return;
    if (!allowed) {
        // A refused permission declines the call, but only if it is still the same one; another
        // call may have begun while the question was open.
        if (generation == _generation)
            teardown(CALL_END_REASON_DECLINED, true);
        co_return;
    }
    auto leaving = leaveVoiceRoom();
    co_await leaving;
    if (!self || generation != _generation)
        co_return;

    // A copy, since a teardown during the waits below empties `_offer`.
    const Offer offer = *_offer;
    std::shared_ptr<RtcPeer> peer;
    std::shared_ptr<platform::RtcLocalTrack> mic;
    try {
        auto opening = openPeer(offer.sdp);
        co_await opening;
        if (!self)
            co_return;
        peer = _peer;
        mic = _mic;
        if (generation != _generation || !peer) {
            releaseOrphaned(peer, mic);
            co_return;
        }
        // ICE candidates need a remote description, so those held back are added only after
        // `openPeer` was given the offer.
        addHeldRemoteIce();
        auto answering = sdpOf(*peer, false);
        QString sdp = co_await answering;
        if (!self)
            co_return;
        if (generation != _generation) {
            releaseOrphaned(peer, mic);
            co_return;
        }
        sdp = withStartBitrate(sdp);
        auto setting = describe(*peer, true, RtcSdpType::answer, sdp);
        co_await setting;
        if (!self)
            co_return;
        if (generation != _generation) {
            releaseOrphaned(peer, mic);
            co_return;
        }
        bool waited = false;
        // The answer can be ready while the socket is down. Waiting here saves the call; if the
        // connection doesn't come back, the throw below leads to the catch block, which ends the
        // call as failed.
        if (_api.socketState() != SocketState::connected) {
            dlog(QStringLiteral("call: %1 waiting for WebSocket to send the answer").arg(_callId));
            waited = true;
            auto waiting = _api.awaitConnected();
            const bool up = co_await waiting;
            if (!self)
                co_return;
            if (generation != _generation) {
                releaseOrphaned(peer, mic);
                co_return;
            }
            if (!up)
                throw ConnectionLost("answer timed out waiting for WebSocket");
        }
        api::sendCallAnswer(_api, offer.chatId, offer.callId, true, sdp);
        // Candidates gathered during the outage may not have reached the peer, so they are sent
        // again, after the answer they belong to.
        if (waited) {
            resendLocalIce();
            dlog(QStringLiteral("call: %1 sent the answer after WebSocket recovered").arg(_callId));
        }
        // Active means that the answer was sent; media may still be connecting, and the deadline
        // armed below watches over that.
        setState(CallState::active);
        _activeSince = clock().nowMs();
        // A continued call that already has a start time keeps it, so its timer doesn't jump back
        // to zero, while `_activeSince` is renewed.
        if (!_startedAt) {
            _startedAt = QDateTime::currentDateTime();
            _startedMs = clock().nowMs();
        }
        endIncomingCall();
        armConnectDeadline();
        notify();
        runLogged(captureAfterOffer(generation), QStringLiteral("call: microphone"));
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        mediaSetupFailed(error, generation, peer, mic);
    }
}

QCoro::Task<void> CallController::decline()
{
    if (_state != CallState::ringing || !_chat)
        co_return;
    try {
        // A decline is an answer with false and an empty SDP. A throwing send falls through to
        // HTTP, by the environment's function if there is one.
        api::sendCallAnswer(_api, _chat->id, _callId, false, QString());
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: decline over the socket failed (%1) — over HTTP").arg(QString::fromUtf8(error.what())));
        const QString token = _env.token ? _env.token() : QString();
        if (_env.postDecline)
            _env.postDecline(_callId, _chat->id, token);
        else
            runLogged(postCallDecline(_callId, _chat->id, token), QStringLiteral("call decline"));
    }
    // False because the decline above already tells the other side; true would send a call end as
    // well.
    teardown(CALL_END_REASON_DECLINED, false);
}

QCoro::Task<void> CallController::hangUp()
{
    // A ringing call is declined rather than ended, so the peer gets a refusal. With no live call
    // nothing happens.
    if (_state == CallState::ringing) {
        auto declining = decline();
        co_await declining;
        co_return;
    }
    if (live())
        teardown(CALL_END_REASON_HANGUP, true);
}

void CallController::hideRing()
{
    if (_state != CallState::ringing)
        return;
    // The state stays ringing, so the call can still be accepted or declined. Being minimised as
    // well, it no longer holds up `untilSettled`.
    _ringHidden = true;
    _minimized = true;
    dlog(QStringLiteral("call: ring hidden, silent"));
    notify();
}

void CallController::minimize()
{
    // A ringing call is left out; `hideRing` is its counterpart.
    if ((_state != CallState::dialling && _state != CallState::active) || _minimized)
        return;
    _minimized = true;
    notify();
}

void CallController::restore()
{
    if (!_minimized)
        return;
    _minimized = false;
    notify();
}

void CallController::toggleMute()
{
    _muted = !_muted;
    applyMic();
    playVoiceCue(_muted ? VoiceCue::micMuted : VoiceCue::micOn);
    notify();
}

void CallController::setPeerVolume(double volume)
{
    // NaN would pass through the clamp unchanged, because its comparisons are false. Finite values
    // are limited: 3.5 becomes 2.0 and -1 becomes 0.
    if (!std::isfinite(volume))
        return;
    _peerVolume = std::clamp(volume, 0.0, 2.0);
    notify();
    applyPeerVolume();
}

void CallController::setStreamVolume(double volume)
{
    if (!std::isfinite(volume))
        return;
    _streamVolume = std::clamp(volume, 0.0, 2.0);
    notify();
    applyPeerVolume();
}

void CallController::bumpCaptureEpoch()
{
    ++_captureEpoch;
    notify();
}

// --- ending ---

void CallController::teardown(CallEndReason reason, bool weEndIt)
{
    // Stopping tracks or closing the connection can call back into this class; a nested teardown
    // returns here and leaves the work to the outer one.
    if (_tearingDown)
        return;
    _tearingDown = true;
    // Kept now because the flag is cleared further down, while the cue near the end still depends
    // on it.
    const bool hadConnected = _connectedOnce;
    // Raised before the waiting steps are failed, so that a coroutine resumed by the failure
    // already sees its call as over and does not start a second teardown.
    ++_generation;
    _teardownDone.emplace();
    abandonSteps();
    dlog(QStringLiteral("call: ending %1 — %2, %3 · %4")
             .arg(_callId)
             .arg(callEndReasonText(reason), weEndIt ? QStringLiteral("we end it") : QStringLiteral("they did"),
                  mediaMemory()));

    _statsTimer.stop();
    _levelTimer.stop();
    _stats.reset();
    _connectDeadline.stop();
    _recoveryTimer.stop();
    _restartTimer.stop();
    _reconnecting = _restartPending = _restartsIce = _rungFromPush = _awaitingOffer = _startRungByCall = false;
    _connectedOnce = _acceptNextOffer = false;
    pendingCallAction().reset();

    Pip::exit();
    endIncomingCall(true);
    CallAudio::stop();

    // The chat and call id are still set here; they last until `goIdle`. A failed send is
    // swallowed, as the media must be released either way.
    if (weEndIt && _chat) {
        try {
            api::sendCallEnd(_api, _chat->id, _callId, reason);
        } catch (const std::exception&) {
        }
    }

    // Each stop has its own catch, so one device that fails to stop doesn't leave the others
    // running.
    if (_mic) {
        try {
            _mic->stop();
        } catch (const std::exception& error) {
            dlog(QStringLiteral("call: stopping a track: ") + QString::fromUtf8(error.what()));
        }
    }
    stopTrack(_cameraTrack, QStringLiteral("call: stopping a track: "));
    _cameraTrack.reset();
    releaseDisplay();
    _screenQuality = ScreenShareQuality::standard;
    _screenAudioMuted = _switchingMedia = _reopeningCamera = _cameraFailed = false;
    if (_peer) {
        try {
            _peer->close();
        } catch (const std::exception& error) {
            dlog(QStringLiteral("call: closing peer connection: ") + QString::fromUtf8(error.what()));
        }
    }
    releaseAudioRoute(QStringLiteral("call"));
    setInCallAudio(false);
    resetAudioToMedia();

    if (_microphone)
        _microphone->release();
    _mic.reset();
    // The peer connection may be the one whose callback runs this teardown:
    // it goes on a later turn.
    detail::post([gone = std::move(_peer)] {});
    _peer.reset();
    _offer.reset();
    // -1 stands for no sender; indexes from the old connection would mean nothing on the next one.
    _micSender = _videoSender = _screenAudioSender = -1;
    _remoteAudio.clear();
    _remoteScreenAudioMid.reset();
    _remoteScreenAudioTrackId.clear();
    _peerVolume = _streamVolume = 1.0;
    _pendingRemoteIce.clear();
    _localIce.clear();
    _remoteDescriptionSet = false;
    _muted = _minimized = _ringHidden = _videoCall = _cameraOn = _peerVideoOn = false;
    _sharingScreen = _peerSharingScreen = _remoteVideoQuiet = false;
    _remoteVideoTrack.clear();
    _remoteStream.reset();
    _adoptedStream.reset();

    dlog(QStringLiteral("call: media released · ") + mediaMemory());
    mediaSilenced().setValue(false);

    // Set before the state, so whoever sees the ended state also finds its reason.
    _endReason = reason;
    setState(CallState::ended);
    // The share is gone with the call: an announced one is cued as ended.
    syncShareCue();
    if (hadConnected)
        playVoiceCue(VoiceCue::callEnded);

    // Lifted before listeners are told, since one of them may start a new call at once, and that
    // call must be able to end.
    _tearingDown = false;
    _teardownDone->complete(true);
    notify();
    _idleTimer.start(callIdleAfterMs, [this] { goIdle(); });
}

void CallController::goIdle()
{
    _idleTimer.stop();
    // The timer can fire late: if a listener of the teardown's last notification dialled again,
    // the state is no longer ended and the new call's fields must stay.
    if (_state != CallState::ended)
        return;
    setState(CallState::idle);
    _chat.reset();
    _callId = 0;
    _startedAt.reset();
    _startedMs.reset();
    _endReason.reset();
    notify();
}

void CallController::mediaSetupFailed(const std::exception& error, int generation, std::shared_ptr<RtcPeer> peer,
                                      std::shared_ptr<platform::RtcLocalTrack> mic)
{
    dlog(QStringLiteral("call: media setup failed: ") + QString::fromUtf8(error.what()));
    // The same generation means the failed set-up belongs to the current call, which then ends
    // with a message to the peer. Otherwise that call is gone already and only its leftovers are
    // released.
    if (generation == _generation)
        teardown(CALL_END_REASON_FAILED, true);
    else
        releaseOrphaned(std::move(peer), std::move(mic));
}

void CallController::releaseOrphaned(std::shared_ptr<RtcPeer> peer, std::shared_ptr<platform::RtcLocalTrack> mic)
{
    // This also holds while a teardown is still running, because the state becomes ended only near
    // its end; that teardown then does the releasing.
    if (live())
        return;  // a newer call owns the fields
    CallAudio::stop();
    dlog(QStringLiteral("call: a dial/answer outlived its call — releasing what it opened"));
    if (mic)
        mic->stop();
    if (peer)
        peer->close();
    // Cleared only if it still holds this connection. The last reference goes on a later turn, as
    // this may run inside one of the connection's own callbacks.
    if (_peer == peer)
        _peer.reset();
    detail::post([gone = std::move(peer)] {});
    if (_mic == mic)
        _mic.reset();
    releaseAudioRoute(QStringLiteral("call"));
    resetAudioToMedia();
}

// --- the one instance ---

CallController& calls()
{
    // A reference to the stored pointer, so the assignment below fills the shared one.
    auto& instance = callInstance();
    if (!instance) {
        // A copy: changing the defaults later doesn't reach a controller already made.
        CallEnvironment environment = callEnvironmentDefaults();
        // Asks the session at each call rather than once, so a later sign-in or sign-out is seen.
        if (!environment.userId)
            environment.userId = []() -> std::optional<std::uint64_t> {
                if (const User* user = session().user())
                    return user->id();
                return std::nullopt;
            };
        if (!environment.token)
            environment.token = [] { return session().token().value_or(QString()); };
        // The pointer stays empty until the constructor returns, so nothing the constructor runs
        // may call `calls()`; that would start building a second controller.
        instance = std::make_unique<CallController>(session().api(), std::move(environment));
    }
    return *instance;
}

bool callsExist() { return bool(callInstance()); }

// Destroys the controller, so references obtained from `calls()` must not be used afterwards; the
// next `calls()` makes a new one.
void resetCalls() { callInstance().reset(); }

CallEnvironment& callEnvironmentDefaults()
{
    static CallEnvironment defaults;
    return defaults;
}

void lendVoiceRoomToCalls(std::function<std::optional<std::uint64_t>()> room, std::function<QCoro::Task<void>()> leave)
{
    // The defaults get copies, for a controller made later; the originals then move to the
    // existing one. The check below avoids making a controller just to lend it the room.
    callEnvironmentDefaults().voiceRoom = room;
    callEnvironmentDefaults().leaveVoiceRoom = leave;
    if (callsExist())
        calls().lendVoiceRoom(std::move(room), std::move(leave));
}

}  // namespace kestu
