#include "app/calls/call_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>

#include "app/calls/call_hooks.h"
#include "app/calls/call_microphone.h"
#include "app/calls/call_notifications.h"
#include "app/calls/call_sdp.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/mic_gate.h"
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

// The camera profile's lowest bitrate, the encoder's start (kbit/s).
constexpr int callStartBitrateKbps = 800;
constexpr std::int64_t callIdleAfterMs = 1200;
constexpr std::int64_t callConnectDeadlineMs = 30'000;
constexpr std::int64_t callRecoveryWindowMs = 25'000;
constexpr std::int64_t callSettledAfterMs = 2000;
// A call the server stopped listing is ended only once it had time to be listed.
constexpr std::int64_t callSyncGraceMs = 20'000;
constexpr std::int64_t callPresenceForgetMs = 40'000;
constexpr std::int64_t callTakeOverWaitMs = 20'000;
constexpr std::int64_t callCaptureWaitMs = 15'000;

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

QString callEndReasonText(CallEndReason reason) { return QString::fromStdString(CallEndReason_Name(reason)); }

// The m-line index of the second audio section, when there is one.
std::optional<int> callScreenAudioLine(const QString& sdp)
{
    int line = -1, audio = 0;
    for (const QString& text : sdp.split(QLatin1Char('\n'))) {
        if (!text.startsWith(QLatin1String("m=")))
            continue;
        ++line;
        if (text.startsWith(QLatin1String("m=audio ")) && ++audio == 2)
            return line;
    }
    return std::nullopt;
}

std::unique_ptr<CallController>& callInstance()
{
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
    ~PendingStep() { done.fail(platform::RtcError("the peer connection went away")); }
};

Future<QString> CallController::sdpOf(RtcPeer& peer, bool offer)
{
    auto step = std::make_shared<PendingStep>();
    std::erase_if(_steps, [](const auto& weak) { return weak.expired(); });
    _steps.push_back(step);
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
    for (const auto& weak : std::exchange(_steps, {}))
        if (auto step = weak.lock())
            step->done.fail(platform::RtcError("the call ended"));
}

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

void CallController::dispose()
{
    _idleTimer.stop();
    _settleTimer.stop();
    _presenceTimer.stop();
    _joinTimer.stop();
    _signals = Subscription();
    if (_peer) {
        RtcPeer* peer = _peer.get();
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

void CallController::notify()
{
    Q_EMIT changed();
    settleWaiters();
}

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
    Completer<bool> waiter;
    if (_state == CallState::idle || _minimized) {
        waiter.complete(true);
        return waiter.future();
    }
    _settleWaiters.push_back(waiter);
    settleWaiters();
    return waiter.future();
}

void CallController::settleWaiters()
{
    if (_settleWaiters.empty()) {
        _settleTimer.stop();
        return;
    }
    if (_state == CallState::idle || _minimized) {
        _settleTimer.stop();
        for (auto& waiter : std::exchange(_settleWaiters, {}))
            waiter.complete(true);
        return;
    }
    if (_state != CallState::active) {
        _settleTimer.stop();
        return;
    }
    if (!_settleTimer.isActive())
        _settleTimer.start(callSettledAfterMs, [this] {
            for (auto& waiter : std::exchange(_settleWaiters, {}))
                waiter.complete(true);
        });
}

// --- placing a call ---

QCoro::Task<bool> CallController::dial(CallChat chat)
{
    QPointer<CallController> self(this);
    if (_state == CallState::ended)
        goIdle();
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
        if (self)
            _dialSetup = false;
        throw;
    }
    if (!self)
        co_return false;
    _dialSetup = false;
    if (_state != CallState::idle && _state != CallState::ended)
        co_return false;
    if (_state == CallState::ended)
        goIdle();

    const int generation = _generation;
    _chat = std::move(chat);
    _videoCall = _cameraOn = _peerVideoOn = false;
    _restartsIce = true;
    // Call ids come from the system's generator and are never 0 (0 means none).
    _callId = QRandomGenerator::system()->bounded(quint32(1), quint32(2147483647));
    setState(CallState::dialling);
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
        runLogged(captureAfterOffer(generation), QStringLiteral("call: microphone"));
        co_return true;
    } catch (const std::exception& error) {
        if (!self)
            co_return false;
        mediaSetupFailed(error, generation, peer ? peer : _peer, mic ? mic : _mic);
        co_return false;
    }
}

QCoro::Task<void> CallController::leaveVoiceRoom()
{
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
    co_return true;
}

// --- signals ---

bool CallController::isCurrent(std::uint64_t chatId, std::uint64_t callId) const
{
    // Both ids must match: a signal of another chat that happens to carry
    // our call id is not ours.
    return callId != 0 && callId == _callId && _chat && _chat->id == chatId;
}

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

QCoro::Task<void> CallController::onOffer(Offer offer)
{
    QPointer<CallController> self(this);
    dlog(QStringLiteral("call: offer %1 from %2 (state %3%4)")
             .arg(offer.callId)
             .arg(offer.fromUserId)
             .arg(stateName(), _tearingDown ? QStringLiteral(", tearing down") : QString()));
    if (_rungFromPush)
        startupMark(QStringLiteral("the offer reached a push-rung app"));
    if (_tearingDown && _teardownDone) {
        auto done = _teardownDone->future();
        co_await done;
        if (!self)
            co_return;
    }
    if (offer.callId == 0 || offer.chatId == 0)
        co_return;
    const bool sameLiveCall = offer.callId == _callId && live();
    if (offer.recovering && !sameLiveCall)
        co_return;
    if (offer.fresh && !sameLiveCall && (_joiningCallId == 0 || offer.callId != _joiningCallId)) {
        dlog(QStringLiteral("call: ignoring unrequested transfer offer %1").arg(offer.callId));
        co_return;
    }
    if (sameLiveCall) {
        if (!isCurrent(offer.chatId, offer.callId))
            co_return;  // our call id in a foreign chat: dropped
        if (_state == CallState::active && _peer) {
            auto answering = answerReoffer(std::move(offer));
            co_await answering;
        } else if (_state == CallState::ringing && !_offer) {
            _offer = offer;
            _videoCall = _cameraOn = _peerVideoOn = offer.video;
            _rungFromPush = false;
            notify();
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
        if (const auto me = _env.userId()) {
            // Glare: the smaller signed user id keeps its dial.
            if (std::int64_t(*me) < std::int64_t(offer.fromUserId))
                co_return;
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
    try {
        api::sendCallEnd(_api, offer.chatId, offer.callId, CALL_END_REASON_BUSY);
    } catch (const std::exception&) {
    }
}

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
    if (_acceptNextOffer) {
        _acceptNextOffer = false;
        runLogged(accept(takeOver), QStringLiteral("call: accept"));
    } else if (pendingCallAction() && std::uint64_t(*pendingCallAction()) == _callId) {
        pendingCallAction().reset();
        runLogged(accept(), QStringLiteral("call: accept"));
    } else if (!_api.foreground()) {
        const QString name = _env.callerName ? _env.callerName(offer.chatId) : QString();
        if (_callId == offer.callId && _state == CallState::ringing && !_tearingDown)
            ringIncomingCall(_callId, name, offer.chatId, _videoCall);
    }
}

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
    _offer.reset();
    _rungFromPush = true;
    _startRungByCall = true;
    _minimized = _ringHidden = false;
    setState(CallState::ringing);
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

// --- answering ---

QCoro::Task<void> CallController::accept(bool continuation)
{
    if (_accepting)
        co_return;
    const bool rung = _state == CallState::ringing;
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
        if (generation == _generation)
            teardown(CALL_END_REASON_DECLINED, true);
        co_return;
    }
    auto leaving = leaveVoiceRoom();
    co_await leaving;
    if (!self || generation != _generation)
        co_return;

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
        if (waited) {
            resendLocalIce();
            dlog(QStringLiteral("call: %1 sent the answer after WebSocket recovered").arg(_callId));
        }
        setState(CallState::active);
        _activeSince = clock().nowMs();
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
        api::sendCallAnswer(_api, _chat->id, _callId, false, QString());
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: decline over the socket failed (%1) — over HTTP").arg(QString::fromUtf8(error.what())));
        const QString token = _env.token ? _env.token() : QString();
        if (_env.postDecline)
            _env.postDecline(_callId, _chat->id, token);
        else
            runLogged(postCallDecline(_callId, _chat->id, token), QStringLiteral("call decline"));
    }
    teardown(CALL_END_REASON_DECLINED, false);
}

QCoro::Task<void> CallController::hangUp()
{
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
    _ringHidden = true;
    _minimized = true;
    dlog(QStringLiteral("call: ring hidden, silent"));
    notify();
}

void CallController::minimize()
{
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

// --- answers, candidates, video, end ---

void CallController::onAnswer(const CallAnswer& answer)
{
    if (!isCurrent(answer.chat_id(), answer.call_id()))
        return;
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
        if (self && peer == _peer)
            _restartPending = false;
        co_return;
    }
    try {
        auto applying = describe(*peer, false, RtcSdpType::answer, sdp);
        co_await applying;
        if (!self || peer != _peer || generation != _generation || _state != CallState::dialling)
            co_return;
        _remoteDescriptionSet = true;
        addHeldRemoteIce();
        resendLocalIce();
        setState(CallState::active);
        _activeSince = clock().nowMs();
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
    const auto held = std::exchange(_pendingRemoteIce, {});
    for (const RemoteIce& candidate : held) {
        const QString refused = _peer->addIceCandidate({candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
        if (!refused.isEmpty())
            dlog(QStringLiteral("call: a remote candidate was refused: ") + refused);
    }
}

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
    if (peer != _peer.get() || candidate.isEmpty() || !_chat)
        return;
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
    const bool newlySharing = on && screen && !_peerSharingScreen;
    _peerVideoOn = on;
    _peerSharingScreen = on && screen;
    if (newlySharing && _state == CallState::active)
        playVoiceCue(VoiceCue::peerSharing);
    _remoteVideoQuiet = false;
    notify();
}

void CallController::onEnd(const CallEnd& end)
{
    if (!isCurrent(end.chat_id(), end.call_id()) || !live())
        return;
    teardown(end.reason(), false);
}

// --- calls across the user's devices ---

void CallController::onSync(const CallSync& sync)
{
    if (_state != CallState::active || !_peer || _tearingDown)
        return;
    const auto& ids = sync.call_ids();
    if (std::find(ids.begin(), ids.end(), _callId) != ids.end()) {
        try {
            api::sendCallSync(_api, {_callId});
        } catch (const std::exception&) {
        }
        return;
    }
    // A call that just became active may not be listed yet.
    const std::int64_t now = clock().nowMs();
    if (now - _activeSince.value_or(now) < callSyncGraceMs)
        return;
    dlog(QStringLiteral("call: the server no longer has %1 — ending it here").arg(_callId));
    teardown(CALL_END_REASON_FAILED, false);
}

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
    if (free && _elsewhere.value() && presence.call_id() != _elsewhere.value()->callId)
        return;
    _presenceTimer.stop();
    _elsewhere.setValue(std::nullopt);
    notify();
}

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
    if (live() || _joiningCallId != 0 || !_elsewhere.value() || _elsewhere.value()->callId != callId)
        co_return;
    _joiningCallId = callId;
    notify();
    dlog(QStringLiteral("call: taking %1 over to this device").arg(callId));
    try {
        api::sendCallTransfer(_api, callId);
    } catch (...) {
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
    check();
    auto waiting = settled.future();
    const bool done = co_await waiting;
    disconnect(watching);
    co_return done;
}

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
    old->onConnectionState = nullptr;
    old->onIceCandidate = nullptr;
    old->onIceConnectionState = nullptr;
    old->onTrack = nullptr;
    try {
        old->close();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: closing peer connection: ") + QString::fromUtf8(error.what()));
    }
    detail::post([gone = std::move(old)] {});
}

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
        if (self && generation == _generation && _peer) {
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
                    const CallMedia media = _peerVideoOn && !_peerSharingScreen ? CALL_MEDIA_VIDEO : CALL_MEDIA_AUDIO;
                    api::sendCallOffer(_api, _chat->id, _callId, media, sdp, true);
                    armConnectDeadline();
                }
            }
        }
    } catch (const std::exception& error) {
        if (self) {
            dlog(QStringLiteral("call: could not re-offer after the move: ") + QString::fromUtf8(error.what()));
            if (generation == _generation)
                teardown(CALL_END_REASON_FAILED, true);
        }
    }
    if (self)
        _redialling = false;
}

// --- media ---

QString CallController::withStartBitrate(const QString& sdp) const
{
    return injectVideoStartBitrate(injectScreenAudioStereo(sdp), callStartBitrateKbps);
}

QCoro::Task<void> CallController::openPeer(std::optional<QString> remoteOfferSdp, bool preserveLocalMedia)
{
    QPointer<CallController> self(this);
    if (preserveLocalMedia && _mic) {
        co_await openPreservingPeer();
        co_return;
    }
    // The answer goes out before the microphone opens (see dial): the line
    // is agreed now and captureAfterOffer puts the capture on it.
    holdAudioRoute(QStringLiteral("call"));
    auto building = buildPeer(std::move(remoteOfferSdp));
    const bool built = co_await building;
    if (!self || !built)
        co_return;
    preferH264();
    startCallCamera();
}

QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> CallController::openCapture()
{
    holdAudioRoute(QStringLiteral("call"));
    // Without a sound server this throws a clear capture error.
    if (!_microphone)
        _microphone = std::make_unique<CallMicrophone>([this] { applyMic(); },
                                                       [this](std::shared_ptr<platform::RtcLocalTrack> track) {
                                                           _mic = track;
                                                           if (_peer && _micSender >= 0)
                                                               _peer->replaceTrack(_micSender, track);
                                                           applyMic();
                                                       });
    auto opening = _microphone->open(engine());
    std::shared_ptr<platform::RtcLocalTrack> opened = co_await opening;
    co_return opened;
}

void CallController::followCapture()
{
    _microphone->follow(engine(), _mic, [this] { return live() && _peer && _micSender >= 0; });
    applyMic();
}

// The microphone of a call placed or answered before it was open: it goes
// on the line the offer or the answer already agreed on.
QCoro::Task<void> CallController::captureAfterOffer(int generation)
{
    QPointer<CallController> self(this);
    std::shared_ptr<RtcPeer> peer = _peer;
    // Opening the microphone can hold the thread for seconds; the offer just
    // sent is written out by the event loop first (a zero timer comes after
    // the sockets in a turn of the loop).
    Completer<bool> written;
    QTimer::singleShot(0, this, [written] { written.complete(true); });
    auto sent = written.future();
    co_await sent;
    if (!self)
        co_return;
    if (generation != _generation)
        co_return;  // ended before the capture started: nothing was opened
    std::shared_ptr<platform::RtcLocalTrack> opened;
    try {
        auto capturing = openCapture();
        opened = co_await capturing;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        // Nothing of this capture was opened: a newer call keeps what it has.
        mediaSetupFailed(error, generation, nullptr, nullptr);
        co_return;
    }
    if (!self) {
        opened->stop();
        co_return;
    }
    if (generation != _generation || !peer || peer != _peer) {
        if (live())
            opened->stop();  // a newer call owns the fields
        else
            releaseOrphaned(nullptr, opened);
        co_return;
    }
    _mic = opened;
    _mic->setEnabled(!_muted);
    if (_micSender >= 0)
        peer->replaceTrack(_micSender, _mic);
    followCapture();
}

QCoro::Task<bool> CallController::buildPeer(std::optional<QString> remoteOfferSdp)
{
    QPointer<CallController> self(this);

    std::shared_ptr<RtcPeer> peer(engine().createPeer(peerConfig()));
    _peer = peer;
    _micSender = _videoSender = _screenAudioSender = -1;
    attachHandlers(peer);

    std::optional<int> screenLine;
    if (remoteOfferSdp) {
        _remoteScreenAudioMid = screenAudioMid(*remoteOfferSdp);
        screenLine = callScreenAudioLine(*remoteOfferSdp);
        auto applying = describe(*peer, false, RtcSdpType::offer, *remoteOfferSdp);
        co_await applying;
        if (!self || peer != _peer)
            co_return false;
        _remoteDescriptionSet = true;
    }
    // A call placed or answered before its microphone is open agrees on the
    // line now and gets the capture on it later: the answerer takes the
    // offer's first audio line that is not the screen's sound.
    if (_mic) {
        _micSender = peer->addTrack(_mic, QStringLiteral("local"));
    } else if (remoteOfferSdp) {
        const auto lines = peer->transceivers();
        for (std::size_t i = 0; i < lines.size() && _micSender < 0; ++i) {
            const auto& line = lines[i];
            const bool screenSound = (_remoteScreenAudioMid && !line.mid.isEmpty() && line.mid == *_remoteScreenAudioMid)
                                     || (line.mid.isEmpty() && screenLine && int(i) == *screenLine);
            if (line.kind == RtcKind::audio && line.receiverHasTrack && line.senderTrackId.isEmpty() && !screenSound) {
                peer->setDirection(int(i), RtcDirection::sendrecv);
                _micSender = int(i);
            }
        }
    }
    if (_micSender < 0)
        _micSender = peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, QStringLiteral("local"));
    if (remoteOfferSdp) {
        const auto lines = peer->transceivers();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == RtcKind::video && lines[i].senderTrackId.isEmpty() && lines[i].receiverHasTrack) {
                peer->setDirection(int(i), RtcDirection::sendrecv);
                _videoSender = int(i);
                break;
            }
        }
    }
    if (_videoSender < 0)
        _videoSender = peer->addTransceiver(RtcKind::video, RtcDirection::sendrecv, QStringLiteral("local"));
    if (!remoteOfferSdp) {
        _screenAudioSender = peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, QStringLiteral("local"));
    } else if (_remoteScreenAudioMid || screenLine) {
        const auto lines = peer->transceivers();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            const bool sameMid = _remoteScreenAudioMid && !line.mid.isEmpty() && line.mid == *_remoteScreenAudioMid;
            const bool sameLine = line.mid.isEmpty() && screenLine && int(i) == *screenLine;
            if ((sameMid || sameLine) && line.kind == RtcKind::audio && int(i) != _micSender
                && line.senderTrackId.isEmpty()) {
                peer->setDirection(int(i), RtcDirection::sendrecv);
                _screenAudioSender = int(i);
                break;
            }
        }
    }
    co_return true;
}

// The ICE servers the server pushed at sign-in, else the built-in ones.
platform::RtcConfig CallController::peerConfig() const
{
    platform::RtcConfig config;
    const IceServers* pushed = _api.iceServers();
    if (pushed && pushed->servers_size() > 0) {
        for (const IceServer& server : pushed->servers()) {
            platform::RtcIceServer entry;
            for (const auto& url : server.urls())
                entry.urls << QString::fromStdString(url);
            entry.username = QString::fromStdString(server.username());
            entry.credential = QString::fromStdString(server.credential());
            config.iceServers.push_back(entry);
        }
    } else {
        config.iceServers = _env.fallbackIceServers;
    }
    return config;
}

QCoro::Task<void> CallController::openPreservingPeer()
{
    // The capture of the running call goes on the new connection as it is:
    // microphone, camera or screen, and the screen's sound.
    std::shared_ptr<RtcPeer> peer(engine().createPeer(peerConfig()));
    _peer = peer;
    _micSender = _videoSender = _screenAudioSender = -1;
    attachHandlers(peer);
    _micSender = peer->addTrack(_mic, QStringLiteral("local"));
    _videoSender = peer->addTransceiver(RtcKind::video, RtcDirection::sendrecv, QStringLiteral("local"));
    if (const auto video = localVideoTrack())
        peer->replaceTrack(_videoSender, video);
    _screenAudioSender = peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, QStringLiteral("local"));
    if (_sharingScreen && _screenAudio)
        peer->replaceTrack(_screenAudioSender, _screenAudio);
    preferH264();
    if (_cameraOn || _sharingScreen)
        applyVideoEnvelope();
    applyMic();
    co_return;
}

void CallController::startCallCamera()
{
    if (!_cameraOn || _cameraTrack || !_peer)
        return;
    try {
        _cameraTrack = openCameraTrack();
        if (_videoSender >= 0)
            _peer->replaceTrack(_videoSender, _cameraTrack);
        ++_captureEpoch;
        applyVideoEnvelope();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("call: camera toggle failed: ") + QString::fromUtf8(error.what()));
        _cameraOn = false;
    }
}

void CallController::attachHandlers(const std::shared_ptr<RtcPeer>& shared)
{
    RtcPeer* peer = shared.get();
    peer->onIceCandidate = [this, peer](const RtcCandidate& c) {
        onLocalCandidate(peer, c.candidate, c.sdpMid, c.sdpMLineIndex);
    };
    peer->onConnectionState = [this, peer](RtcPeerState state) { onConnectionState(peer, state); };
    peer->onIceConnectionState = [this, peer](const QString& state) {
        if (peer == _peer.get())
            dlog(QStringLiteral("call: %1 ICE %2").arg(_callId).arg(state));
    };
    peer->onTrack = [this, peer](const platform::RtcRemoteTrack& track) { onRemoteTrack(peer, track); };
}

void CallController::preferH264()
{
    if (!_peer)
        return;
    try {
        const QStringList codecs = engine().videoCodecs();
        QStringList h264, rest;
        for (const QString& codec : codecs)
            (codec.toLower() == QLatin1String("video/h264") ? h264 : rest) << codec;
        if (codecs.isEmpty() || h264.isEmpty())
            return;
        const auto lines = _peer->transceivers();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == RtcKind::video)
                _peer->setCodecPreferences(int(i), h264 + rest);
        qDebug().noquote() << QStringLiteral("call: asked for H.264 first (%1 profiles)").arg(h264.size());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("call: could not set a codec preference: ") + QString::fromUtf8(error.what());
    }
}

void CallController::applyMic()
{
    if (_mic)
        _mic->setEnabled(!_muted && (!_microphone || _microphone->gateOpen()));
}

void CallController::applyPeerVolume()
{
    if (!_peer)
        return;
    for (const QString& track : _remoteAudio) {
        double volume = _peerVolume;
        if (!_remoteScreenAudioTrackId.isEmpty() && track == _remoteScreenAudioTrackId)
            volume = micRecording().value() ? 0.0 : _streamVolume;
        try {
            _peer->setRemoteVolume(track, volume);
        } catch (const std::exception& error) {
            dlog(QStringLiteral("call: applying peer volume failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

void CallController::onRemoteTrack(RtcPeer* peer, const platform::RtcRemoteTrack& track)
{
    if (peer != _peer.get())
        return;
    if (track.kind == RtcKind::audio) {
        if (_remoteScreenAudioMid && track.mid == *_remoteScreenAudioMid)
            _remoteScreenAudioTrackId = track.id;
        if (std::find(_remoteAudio.begin(), _remoteAudio.end(), track.id) == _remoteAudio.end())
            _remoteAudio.push_back(track.id);
        applyPeerVolume();
    }
    if (!track.streamIds.isEmpty()) {
        // A video track's stream wins; an audio track's only while no video came.
        if (track.kind == RtcKind::video || _remoteVideoTrack.isEmpty()) {
            if (!_remoteStream || _remoteStream->id != track.streamIds.first())
                _remoteStream = std::make_shared<CallRemoteStream>(CallRemoteStream{track.streamIds.first(), {}, false});
            if (!_remoteStream->tracks.contains(track.id))
                _remoteStream->tracks.append(track.id);
        }
    }
    if (track.kind == RtcKind::video) {
        dlog(QStringLiteral("call: their video track arrived (%1 stream(s))").arg(track.streamIds.size()));
        _remoteVideoTrack = track.id;
        ++_remoteVideoEpoch;
        _remoteVideoQuiet = false;
    }
    if (track.streamIds.isEmpty())
        adoptStreamless(track);
    notify();
}

// A track the peer sent without a stream goes into one of our own, made once
// per peer connection and shared by every such track.
void CallController::adoptStreamless(const platform::RtcRemoteTrack& track)
{
    if (!_adoptedStream)
        _adoptedStream = std::make_shared<CallRemoteStream>(CallRemoteStream{QStringLiteral("local"), {}, true});
    if (!_adoptedStream->tracks.contains(track.id))
        _adoptedStream->tracks.append(track.id);
    if (track.kind == RtcKind::video) {
        _remoteStream = _adoptedStream;
        ++_remoteVideoEpoch;
        dlog(QStringLiteral("call: their streamless video track is in a stream now"));
    } else if (!_remoteStream) {
        _remoteStream = _adoptedStream;
    }
}

// --- recovery ---

void CallController::armConnectDeadline()
{
    _connectDeadline.start(callConnectDeadlineMs, [this] {
        if (_peer && !_connectedOnce) {
            dlog(QStringLiteral("call: %1 connect deadline expired").arg(_callId));
            teardown(CALL_END_REASON_FAILED, true);
        }
    });
}

void CallController::onConnectionState(RtcPeer* peer, RtcPeerState state)
{
    if (peer != _peer.get())
        return;
    dlog(QStringLiteral("call: connection ") + platform::rtcPeerStateName(state));
    switch (state) {
    case RtcPeerState::connected:
        _connectedOnce = true;
        _connectDeadline.stop();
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
    const MediaLoss loss = _connectedOnce ? MediaLoss::recover
                           : disconnected ? MediaLoss::waitItOut
                                          : MediaLoss::endTheCall;
    if (loss == MediaLoss::endTheCall) {
        teardown(CALL_END_REASON_FAILED, true);
        return;
    }
    if (loss == MediaLoss::waitItOut)
        return;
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
    if (_restartsIce) {
        _restartTimer.stop();
        if (disconnected)
            _restartTimer.start(2000, [this] {
                if (_reconnecting && _peer) {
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
    _restartPending = true;
    dlog(QStringLiteral("call: %1 restarting ICE · WebSocket %2").arg(_callId).arg(callSocketStateName(_api.socketState())));
    _peer->restartIce();
    runLogged(runRestart(), QStringLiteral("call: ice restart"));
}

QCoro::Task<void> CallController::runRestart()
{
    QPointer<CallController> self(this);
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
        sdp = withStartBitrate(sdp);
        auto setting = describe(*peer, true, RtcSdpType::offer, sdp);
        co_await setting;
        if (!self || peer != _peer)
            co_return;
        api::sendCallOffer(_api, _chat->id, _callId, _videoCall ? CALL_MEDIA_VIDEO : CALL_MEDIA_AUDIO, sdp, false, true);
        dlog(QStringLiteral("call: %1 sent the ICE restart offer").arg(_callId));
        again(8000);
    } catch (const std::exception& error) {
        if (!self || peer != _peer)
            co_return;
        dlog(QStringLiteral("call: ice restart failed: %1 — again shortly").arg(QString::fromUtf8(error.what())));
        _restartPending = false;
        again(3000);
    }
}

// --- statistics ---

void CallController::logVideoLine()
{
    if (!_peer)
        return;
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
    _lastBytesSent = 0;
    _lastSampleAt.reset();
    const bool shown = _env.showCallStats && _env.showCallStats();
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
        if (!self || self->_peer.get() != peer)
            return;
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
    const int epoch = _captureEpoch;
    RtcPeer* peer = _peer.get();
    QPointer<CallController> self(this);
    peer->getStats([self, peer, epoch](QVariantList reports) {
        if (!self || self->_peer.get() != peer || self->_captureEpoch != epoch)
            return;  // stale: another peer connection, or the capture changed
        CallStats sample = readCallStats(reports).stats;
        const std::int64_t now = clock().nowMs();
        if (self->_lastSampleAt && sample.bytesSent > self->_lastBytesSent) {
            const double seconds = double(now - *self->_lastSampleAt) / 1000.0;
            if (seconds > 0)
                sample.kbps = int(std::lround(double(sample.bytesSent - self->_lastBytesSent) * 8 / seconds / 1000));
        }
        self->_lastBytesSent = sample.bytesSent;
        self->_lastSampleAt = now;
        self->_stats = sample;
        if (self->_env.showCallStats && self->_env.showCallStats())
            self->notify();
    });
}

// --- ending ---

void CallController::teardown(CallEndReason reason, bool weEndIt)
{
    if (_tearingDown)
        return;
    _tearingDown = true;
    const bool hadConnected = _connectedOnce;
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

    if (weEndIt && _chat) {
        try {
            api::sendCallEnd(_api, _chat->id, _callId, reason);
        } catch (const std::exception&) {
        }
    }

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
    _screenAudioMuted = _switchingMedia = _reopeningCamera = false;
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

    _endReason = reason;
    setState(CallState::ended);
    // The share is gone with the call: an announced one is cued as ended.
    syncShareCue();
    if (hadConnected)
        playVoiceCue(VoiceCue::callEnded);

    _tearingDown = false;
    _teardownDone->complete(true);
    notify();
    _idleTimer.start(callIdleAfterMs, [this] { goIdle(); });
}

void CallController::goIdle()
{
    _idleTimer.stop();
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
    if (generation == _generation)
        teardown(CALL_END_REASON_FAILED, true);
    else
        releaseOrphaned(std::move(peer), std::move(mic));
}

void CallController::releaseOrphaned(std::shared_ptr<RtcPeer> peer, std::shared_ptr<platform::RtcLocalTrack> mic)
{
    if (live())
        return;  // a newer call owns the fields
    CallAudio::stop();
    dlog(QStringLiteral("call: a dial/answer outlived its call — releasing what it opened"));
    if (mic)
        mic->stop();
    if (peer)
        peer->close();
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
    auto& instance = callInstance();
    if (!instance) {
        CallEnvironment environment = callEnvironmentDefaults();
        if (!environment.userId)
            environment.userId = []() -> std::optional<std::uint64_t> {
                if (const User* user = session().user())
                    return user->id();
                return std::nullopt;
            };
        if (!environment.token)
            environment.token = [] { return session().token().value_or(QString()); };
        instance = std::make_unique<CallController>(session().api(), std::move(environment));
    }
    return *instance;
}

bool callsExist() { return bool(callInstance()); }

void resetCalls() { callInstance().reset(); }

CallEnvironment& callEnvironmentDefaults()
{
    static CallEnvironment defaults;
    return defaults;
}

}  // namespace kestu
