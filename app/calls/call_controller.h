// The client's single one-to-one call: placing, ringing, answering and ending
// it, the signals exchanged with the server over the one connection, the peer
// connection whose media flow directly between the two clients, and the
// recovery of lost media by ICE restarts.
//
// Everything runs on the UI thread; asynchronous steps interleave only at
// their waits. A step that outlives its call (a teardown ran meanwhile)
// notices by the generation and releases what it opened; events of a peer
// connection that is no longer the current one are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/calls/audio_quality.h"
#include "app/calls/call_stats.h"
#include "app/calls/screen_share_quality.h"
#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "kestu_call.pb.h"
#include "platform/call_media.h"
#include "platform/share_sound_route.h"

namespace kestu {

class ApiService;
class CallMicrophone;
class Envelope;

enum class CallState { idle, dialling, ringing, active, ended };
// "CallState." and the value's name.
QString callStateName(CallState state);

enum class MediaLoss { endTheCall, waitItOut, recover };
QString mediaLossName(MediaLoss loss);

// The chat a call runs in: for an incoming call made from the offer or the push.
struct CallChat {
    std::uint64_t id = 0;
    QString kind = QStringLiteral("direct");
    QString title;
};

// The stream that carries the peer's media: the peer's own, or one made here
// ("local") for tracks that arrived without a stream.
struct CallRemoteStream {
    QString id;
    QStringList tracks;
    bool adopted = false;
};

// The user's call that runs on another of the user's devices, as the server
// announced it.
struct CallElsewhere {
    std::uint64_t callId = 0;
    std::uint64_t chatId = 0;
    std::uint64_t peerId = 0;
    bool active = false;
    QString device;
    bool operator==(const CallElsewhere&) const = default;
};

// What the controller needs from the rest of the program. Every member has a
// working default; start-up and tests replace what they must.
struct CallEnvironment {
    // The WebRTC client; none: the shared GStreamer client.
    platform::RtcEngine* engine = nullptr;
    // The signed-in user's id and session token; none / empty when signed out.
    std::function<std::optional<std::uint64_t>()> userId;
    std::function<QString()> token;
    // Asked before capturing; false only when refused.
    std::function<QCoro::Task<bool>()> microphonePermission;
    std::function<QCoro::Task<bool>()> cameraPermission;
    std::function<void()> bringToFront;
    // Whether the user is in a voice room (its chat id), and leaving it.
    std::function<std::optional<std::uint64_t>()> voiceRoom;
    std::function<QCoro::Task<void>()> leaveVoiceRoom;
    // The caller's display name for a chat, empty when unknown.
    std::function<QString(std::uint64_t chatId)> callerName;
    // The decline over HTTP when the socket cannot carry it.
    std::function<void(std::uint64_t callId, std::uint64_t chatId, QString token)> postDecline;
    // Servers used when the server pushed none. Empty by default, so that
    // nothing leaves the machine unless configured.
    std::vector<platform::RtcIceServer> fallbackIceServers;
    // The statistics readout is shown: samples every 2 s and notify.
    std::function<bool()> showCallStats;
    // Brings the window back after the system showed its share prompt.
    std::function<void()> keepFrontAfterShare;
    // What a source of the picker ("screen:<n>", "window:<id>") captures;
    // none: not a source of this display.
    std::function<std::optional<platform::RtcScreenCapture>(const QString& sourceId)> screenSource;
    // The camera the user chose (a device id); none: the system's.
    std::function<std::optional<QString>()> chosenCamera;
    // The system's cameras by device id, in its order.
    std::function<std::vector<QString>()> cameraIds;
    // The video settings; defaults: high quality, no saving, with sound.
    std::function<bool()> highQualityVideo;
    std::function<bool()> saveScreen;
    std::function<bool()> shareSound;
    // The sound a share with sound sends: a pipeline description.
    QString screenSoundSource = QStringLiteral("pulsesrc device=@DEFAULT_MONITOR@");
    // Takes the share's sound apart from the call's own playback, which must
    // stay on the speaker `keepOwnOn` names; none: `screenSoundSource`, with
    // the call's playback in it.
    std::function<std::unique_ptr<platform::ShareSoundRoute>(const std::function<void(const QString& speaker)>& keepOwnOn)>
        shareSoundRoute;
    // Puts the call's playback back on the chosen speaker once a route closed.
    std::function<void(platform::RtcEngine&)> restoreOutput;
};

// What one video source may send.
struct VideoProfile {
    int width = 0;
    int height = 0;
    int frameRate = 0;
    int maxBitrate = 0;
    int minBitrate = 0;
    QString degradation;  // "MAINTAIN_FRAMERATE", "BALANCED"
};
VideoProfile cameraVideoProfile(bool highQuality);
VideoProfile screenVideoProfile(ScreenShareQuality quality, bool saveScreen);
// How much a source of w × h is scaled down to fit a profile (at least 1).
double screenDownscale(int width, int height, const VideoProfile& profile);

class CallController : public ChangeNotifier {
public:
    CallController(ApiService& api, CallEnvironment environment = {});
    ~CallController() override;
    // The voice room to leave before a call (see `lendVoiceRoomToCalls`).
    void lendVoiceRoom(std::function<std::optional<std::uint64_t>()> room, std::function<QCoro::Task<void>()> leave)
    {
        _env.voiceRoom = std::move(room);
        _env.leaveVoiceRoom = std::move(leave);
    }

    // --- public state ---
    CallState state() const { return _state; }
    std::optional<CallEndReason> endReason() const { return _endReason; }
    std::optional<QDateTime> startedAt() const { return _startedAt; }
    // The same moment on the program's clock: what the call's timer counts from.
    std::optional<std::int64_t> startedMs() const { return _startedMs; }
    const std::optional<CallChat>& chat() const { return _chat; }
    std::uint64_t callId() const { return _callId; }
    bool videoCall() const { return _videoCall; }
    bool cameraOn() const { return _cameraOn; }
    bool peerVideoOn() const { return _peerVideoOn; }
    bool peerSharingScreen() const { return _peerSharingScreen; }
    bool sharingScreen() const { return _sharingScreen; }
    const std::shared_ptr<platform::RtcLocalTrack>& screenTrack() const { return _screenTrack; }
    // The camera's track while it is on.
    const std::shared_ptr<platform::RtcLocalTrack>& cameraTrack() const { return _cameraTrack; }
    // What the video sender sends: the camera or the screen; none.
    std::shared_ptr<platform::RtcLocalTrack> localVideoTrack() const
    {
        return _sharingScreen ? _screenTrack : _cameraTrack;
    }
    bool hasScreenAudio() const { return _screenAudio != nullptr; }
    ScreenShareQuality screenQuality() const { return _screenQuality; }
    bool screenAudioMuted() const { return _screenAudioMuted; }
    bool switchingMedia() const { return _switchingMedia; }
    bool reopeningCamera() const { return _reopeningCamera; }
    // The last try to turn the camera on found none it could open.
    bool cameraFailed() const { return _cameraFailed; }
    double screenScale() const { return _screenScale; }
    bool remoteVideoQuiet() const { return _remoteVideoQuiet; }
    QString remoteVideoTrack() const { return _remoteVideoTrack; }
    const std::shared_ptr<CallRemoteStream>& remoteStream() const { return _remoteStream; }
    int remoteVideoEpoch() const { return _remoteVideoEpoch; }
    double peerVolume() const { return _peerVolume; }
    double streamVolume() const { return _streamVolume; }
    bool muted() const { return _muted; }
    bool reconnecting() const { return _reconnecting; }
    bool minimized() const { return _minimized; }
    int captureEpoch() const { return _captureEpoch; }
    bool awaitingOffer() const { return _awaitingOffer; }
    bool ringHidden() const { return _ringHidden; }
    const std::optional<CallStats>& stats() const { return _stats; }
    // The user's call on another device; none when there is none.
    ValueNotifier<std::optional<CallElsewhere>>& elsewhere() { return _elsewhere; }
    const ValueNotifier<std::optional<CallElsewhere>>& elsewhere() const { return _elsewhere; }
    // A take-over of the call on another device to this one is pending.
    bool joiningElsewhere() const { return _joiningCallId != 0; }
    // The application is in front (as the connection knows it).
    bool appInFront() const;

    // --- operations ---
    QCoro::Task<bool> dial(CallChat chat);
    QCoro::Task<void> accept(bool continuation = false);
    QCoro::Task<void> decline();
    QCoro::Task<void> hangUp();
    void ringFromPush(const QString& callerTitle, std::uint64_t chatId, std::uint64_t callId, bool video);
    void hideRing();
    void minimize();
    void restore();
    void toggleMute();
    // Takes the user's call on another device over to this one: the peer is
    // asked to offer anew to this device. A failed send reaches the caller.
    QCoro::Task<void> joinHere();
    // Forgets the call on another device and any pending take-over.
    void clearElsewhere();
    // Completes at once when idle or minimised; otherwise when one of these
    // becomes true or the call has stayed active for 2 s.
    Future<bool> untilSettled();
    void setPeerVolume(double volume);
    void setStreamVolume(double volume);
    // The own camera and the shared screen: they exclude each other on the
    // one video sender.
    QCoro::Task<void> setCameraOn(bool on);
    QCoro::Task<void> setScreenOn(bool on, QString sourceId = {});
    QCoro::Task<bool> setScreenQuality(ScreenShareQuality quality);
    void toggleScreenAudioMute();
    QCoro::Task<void> switchCamera();
    // Reopens a camera that stopped giving pictures (the view's watchdog).
    QCoro::Task<void> recoverCamera();
    // The shared screen's measured size; a new size may change the downscale.
    void setScreenSourceSize(int width, int height);
    // Counts a change of what this side captures (camera, screen).
    void bumpCaptureEpoch();
    void dispose();

    // The remote audio tracks and which is the screen's (for the views and tests).
    QString remoteScreenAudioTrackId() const { return _remoteScreenAudioTrackId; }
    std::vector<QString> remoteAudioTracks() const { return _remoteAudio; }
    platform::RtcPeer* peer() const { return _peer.get(); }
    const std::shared_ptr<platform::RtcPeer>& sharedPeer() const { return _peer; }

private:
    struct Offer {
        std::uint64_t chatId = 0;
        std::uint64_t callId = 0;
        bool video = false;
        QString sdp;
        std::uint64_t fromUserId = 0;
        bool fresh = false;
        bool recovering = false;
    };
    // A step of the peer connection being waited for.
    struct PendingStep;
    struct RemoteIce {
        QString candidate;
        QString sdpMid;
        int sdpMLineIndex = 0;
    };

    void notify();
    void setState(CallState state);
    platform::RtcEngine& engine();
    QString stateName() const { return callStateName(_state); }

    // signalling
    void onSignal(const Envelope& envelope);
    QCoro::Task<void> onOffer(Offer offer);
    void onAnswer(const CallAnswer& answer);
    QCoro::Task<void> applyAnswer(CallAnswer answer, bool restart);
    void onIce(const CallIce& ice);
    void onVideo(const CallVideo& video);
    void onEnd(const CallEnd& end);
    void onSync(const CallSync& sync);
    void onPresence(const CallPresence& presence);
    QCoro::Task<void> onRedial(std::uint64_t callId, std::uint64_t chatId);
    // Waits until no capture change runs or the call changed; false after 15 s.
    QCoro::Task<bool> captureSettled(int generation);
    void detachPeer();
    bool isCurrent(std::uint64_t chatId, std::uint64_t callId) const;
    bool live() const { return _state != CallState::idle && _state != CallState::ended; }
    void ringNewCall(const Offer& offer);
    QCoro::Task<void> answerReoffer(Offer offer);
    QCoro::Task<void> runAccept(bool continuation);
    QCoro::Task<void> leaveVoiceRoom();
    QCoro::Task<bool> answerPermissions();

    // media
    QCoro::Task<void> openPeer(std::optional<QString> remoteOfferSdp, bool preserveLocalMedia = false);
    QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> openCapture();
    // False when a newer connection took its place meanwhile.
    QCoro::Task<bool> buildPeer(std::optional<QString> remoteOfferSdp);
    void followCapture();
    QCoro::Task<void> captureAfterOffer(int generation);
    platform::RtcConfig peerConfig() const;
    QCoro::Task<void> openPreservingPeer();
    void attachHandlers(const std::shared_ptr<platform::RtcPeer>& peer);
    void onLocalCandidate(platform::RtcPeer* peer, const QString& candidate, const QString& mid, int index);
    void onRemoteTrack(platform::RtcPeer* peer, const platform::RtcRemoteTrack& track);
    void adoptStreamless(const platform::RtcRemoteTrack& track);
    void watchSharedSource();
    void closeShareRoute();
    void preferH264();
    void applyMic();
    void applyPeerVolume();
    void addHeldRemoteIce();
    void resendLocalIce();
    QString withStartBitrate(const QString& sdp) const;
    Future<QString> sdpOf(platform::RtcPeer& peer, bool offer);
    Future<QString> describe(platform::RtcPeer& peer, bool local, platform::RtcSdpType type, const QString& sdp);
    // Fails every step still waited for: the call they belong to has ended.
    void abandonSteps();

    // recovery and statistics
    void onConnectionState(platform::RtcPeer* peer, platform::RtcPeerState state);
    void mediaLost(bool disconnected);
    void mediaIsBack();
    void restartIce();
    QCoro::Task<void> runRestart();
    void startStats();
    void sampleStats();
    void logVideoLine();
    void armConnectDeadline();

    // ending
    void teardown(CallEndReason reason, bool weEndIt);
    void goIdle();
    // A failed media set-up: the call ends as failed, or, when it has been
    // torn down meanwhile, what the set-up opened is released.
    void mediaSetupFailed(const std::exception& error, int generation, std::shared_ptr<platform::RtcPeer> peer,
                          std::shared_ptr<platform::RtcLocalTrack> mic);
    void releaseOrphaned(std::shared_ptr<platform::RtcPeer> peer, std::shared_ptr<platform::RtcLocalTrack> mic);
    void settleWaiters();

    ApiService& _api;
    CallEnvironment _env;
    Subscription _signals;

    CallState _state = CallState::idle;
    std::optional<CallEndReason> _endReason;
    std::optional<QDateTime> _startedAt;
    std::optional<std::int64_t> _startedMs;
    std::optional<CallChat> _chat;
    std::uint64_t _callId = 0;
    bool _videoCall = false, _cameraOn = false, _peerVideoOn = false, _sharingScreen = false;
    bool _peerSharingScreen = false, _remoteVideoQuiet = false;
    QString _remoteVideoTrack;
    int _remoteVideoEpoch = 0;
    std::shared_ptr<CallRemoteStream> _remoteStream, _adoptedStream;
    double _peerVolume = 1.0, _streamVolume = 1.0;
    bool _muted = false, _reconnecting = false, _minimized = false;
    int _captureEpoch = 0;
    bool _awaitingOffer = false, _ringHidden = false;
    std::optional<CallStats> _stats;

    std::shared_ptr<platform::RtcPeer> _peer;
    std::shared_ptr<platform::RtcLocalTrack> _mic;
    int _micSender = -1, _videoSender = -1, _screenAudioSender = -1;
    std::optional<Offer> _offer;
    bool _rungFromPush = false;
    // This call is what a push rang the program up for: its first connection
    // is a stage of that start and is marked as one.
    bool _startRungByCall = false;
    bool _restartsIce = false;
    // Clock time the call last became active here.
    std::optional<std::int64_t> _activeSince;
    bool _restartPending = false;
    bool _remoteDescriptionSet = false;
    std::vector<RemoteIce> _pendingRemoteIce;
    std::vector<RemoteIce> _localIce;
    bool _acceptNextOffer = false;
    bool _connectedOnce = false;
    bool _tearingDown = false;
    std::optional<Completer<bool>> _teardownDone;
    int _generation = 0;
    bool _dialSetup = false, _accepting = false;
    std::vector<QString> _remoteAudio;
    std::optional<QString> _remoteScreenAudioMid;
    QString _remoteScreenAudioTrackId;
    qint64 _lastBytesSent = 0;
    std::optional<std::int64_t> _lastSampleAt;

    Timer _idleTimer;
    ValueNotifier<std::optional<CallElsewhere>> _elsewhere;
    std::uint64_t _joiningCallId = 0;
    Timer _joinTimer;
    Timer _presenceTimer;
    // While a screen is shared: whether its source is still there.
    Timer _shareWatch;
    bool _redialling = false;
    Timer _connectDeadline;
    Timer _recoveryTimer;
    Timer _restartTimer;
    Timer _statsTimer;
    Timer _settleTimer;
    std::vector<Completer<bool>> _settleWaiters;
    std::vector<std::weak_ptr<PendingStep>> _steps;
    std::unique_ptr<platform::RtcEngine> _ownEngine;
    // The chosen microphone, the gate and the device watch of the running call.
    std::unique_ptr<CallMicrophone> _microphone;
    // The "call audio" line every 20 s.
    Timer _levelTimer;
    AudioQuality _callAudioQuality;
    void logAudioLevels();

    // video
    std::shared_ptr<platform::RtcLocalTrack> openCameraTrack();
    platform::RtcVideoCapture cameraCapture() const;
    // Opens the camera of a video call once the peer connection exists.
    void startCallCamera();
    QString _cameraDevice;
    VideoProfile videoProfile() const;
    // Sets the sender's bounds; whether the sender took them.
    bool applyVideoEnvelope();
    void discardScreen(bool keepVideoSender);
    void releaseDisplay();
    void syncShareCue();
    static void stopTrack(const std::shared_ptr<platform::RtcLocalTrack>& track, const QString& what);
    std::shared_ptr<platform::RtcLocalTrack> _cameraTrack, _screenTrack, _screenAudio;
    std::unique_ptr<platform::ShareSoundRoute> _shareRoute;
    ScreenShareQuality _screenQuality = ScreenShareQuality::standard;
    bool _screenAudioMuted = false, _switchingMedia = false, _reopeningCamera = false;
    bool _cameraFailed = false;
    bool _shareCueOn = false, _screenAudioCapped = false;
    double _screenScale = 1.0;
    int _screenSourceWidth = 0, _screenSourceHeight = 0;
};

// The one controller of the program, made on first use on the session's
// connection.
CallController& calls();
// Whether the controller was made (without making it).
bool callsExist();
// Tests: drops the controller.
void resetCalls();
// What `calls()` is made with; start-up fills it before the first use.
CallEnvironment& callEnvironmentDefaults();
// The voice room a call leaves before it dials or answers, for the controller
// made already (start-up makes it before the voice rooms are set up) and for
// one made later.
void lendVoiceRoomToCalls(std::function<std::optional<std::uint64_t>()> room,
                          std::function<QCoro::Task<void>()> leave);

// The call id the user accepted before its offer arrived (from the ring of a
// push or a notification); none otherwise.
std::optional<std::int64_t>& pendingCallAction();

}  // namespace kestu
