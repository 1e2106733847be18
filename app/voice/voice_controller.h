// The client's one voice room: joining it through the server and its media
// server, the own microphone, camera and screen share, what is received from
// the other members (subscriptions, watched screens, volumes, who speaks),
// and the roster the voice-room screens draw.
//
// Everything runs on the UI thread. Whatever changes the connection (join,
// leave, a drop, a seat moved elsewhere, taking the seat back, watching a
// screen) is a step of one queue, so those never overlap; every wait is
// followed by a check of the generation, which each teardown raises, so a
// late continuation sees that its room is gone and lets go of what it opened.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <QCoro/QCoroTask>

#include "app/calls/audio_quality.h"
#include "app/calls/mic_gate.h"
#include "app/calls/screen_share_quality.h"
#include "app/calls/voice_cues.h"
#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "kestu.pb.h"
#include "platform/call_media.h"
#include "platform/sfu_room.h"

namespace kestu {

class ApiService;

enum class VoiceStatus { idle, joining, joined, failed };
// "VoiceStatus." and the value's name.
QString voiceStatusName(VoiceStatus status);

// A join that could not go on for a reason of our own.
class VoiceException : public std::runtime_error {
public:
    explicit VoiceException(const QString& message);
    QString message() const { return _message; }
    // "VoiceException: " and the message.
    QString text() const;

private:
    QString _message;
};

inline constexpr char kVoiceMicDenied[] = "microphone permission denied";
inline constexpr char kVoiceNoSfu[] = "the server returned no SFU to connect to";
inline constexpr char kVoiceCameraDenied[] = "camera permission denied";
// The answer of a watch request that failed or could not be made.
inline constexpr char kVoiceUnavailable[] = "unavailable";
// The server's reason when the screen already has all the viewers it may have.
inline constexpr char kVoiceViewersFull[] = "viewers";

// The picture of a member: a received track (by its publication) or one of
// our own captures.
struct VoiceVideo {
    QString trackSid;
    // The media layer's id of the track (received or captured).
    QString trackId;
    bool local = false;
    bool screen = false;
    bool operator==(const VoiceVideo& other) const = default;
};

// One row of the roster as shown.
struct VoiceMember {
    User user;
    bool muted = false;
    bool speaking = false;
    bool isMe = false;
    // The picture to show is the camera / the member shares the screen.
    bool cameraOn = false;
    bool screenOn = false;
    // None when there is no picture or it is not received.
    std::optional<VoiceVideo> video;

    std::uint64_t id() const { return user.id(); }
    // The user is compared by id, the picture by its track.
    bool operator==(const VoiceMember& other) const;
};
size_t qHash(const VoiceMember& member, size_t seed = 0);

// How the voice rooms reach the server. The program's form runs on the
// session's connection; tests put a scripted one in its place.
class VoiceWire {
public:
    virtual ~VoiceWire() = default;
    virtual QCoro::Task<VoiceJoinResponse> join(std::uint64_t chatId) = 0;
    virtual QCoro::Task<VoiceRoomState> leave(std::uint64_t chatId) = 0;
    // None when the stream may start, else the server's reason.
    virtual QCoro::Task<std::optional<QString>> askStream(std::uint64_t chatId, bool screen) = 0;
    virtual QCoro::Task<std::optional<QString>> setWatching(std::uint64_t chatId, std::uint64_t streamerId,
                                                            bool watching) = 0;
    // Sent without waiting for an answer.
    virtual void reportScreen(std::uint64_t chatId, bool sharing) = 0;
    virtual Broadcast<VoiceRoomState>& stateChanges() = 0;
    virtual Broadcast<std::uint64_t>& seatMoved() = 0;
};
std::unique_ptr<VoiceWire> makeApiVoiceWire(ApiService& api);

// The cues a roster change plays, each at most once, in the order played:
// someone left, someone came, someone started sharing. `me` is left out.
std::vector<VoiceCue> voiceRosterCues(const VoiceRoomState& before, const VoiceRoomState& after,
                                      std::optional<std::uint64_t> me);
// The stored volume list ("<id>=<volume>" entries) read into `into`; an entry
// that cannot be read is skipped.
void voiceReadVolumes(const QStringList& entries, std::map<std::int64_t, double>& into);
QStringList voiceWriteVolumes(const std::map<std::int64_t, double>& volumes);

// What the controller needs from the rest of the program. Every member has a
// working default; start-up and tests replace what they must.
struct VoiceEnvironment {
    // The WebRTC client; none: the shared GStreamer client.
    platform::RtcEngine* engine = nullptr;
    // Makes the media-server room; none: the LiveKit client on `engine`.
    std::function<std::unique_ptr<platform::SfuRoom>(const platform::SfuRoomOptions&)> makeRoom;
    // The signed-in user's id; none when signed out.
    std::function<std::optional<std::uint64_t>()> userId;
    // Asked before capturing; false only when refused.
    std::function<QCoro::Task<bool>()> microphonePermission;
    std::function<QCoro::Task<bool>()> cameraPermission;
    // Opens the microphone with the chosen device and processing; none: the
    // engine's microphone with the devices' and noise settings.
    std::function<QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>>(platform::RtcEngine&)> openMicrophone;
    // Brings the window back after the system showed its share prompt.
    std::function<void()> keepFrontAfterShare;
    // What a source of the picker ("screen:<n>", "window:<id>") captures.
    std::function<std::optional<platform::RtcScreenCapture>(const QString& sourceId)> screenSource;
    // The camera the user chose; none: the system's.
    std::function<std::optional<QString>()> chosenCamera;
    // Settings: lighter screen encodings, a share with its sound.
    std::function<bool()> saveScreen;
    std::function<bool()> shareSound;
    // The sound a share with sound sends: a pipeline description.
    QString screenSoundSource = QStringLiteral("pulsesrc device=@DEFAULT_MONITOR@");
    // Whether the microphone gate is held and the devices are followed
    // (tests without a sound server: false).
    bool useMicGate = true;
    bool followDevices = true;
};

// What a screen sender may send at a quality: bit rate and frame rate.
struct VoiceScreenEncoding {
    int maxBitrate = 0;
    int maxFrameRate = 0;
};
VoiceScreenEncoding voiceScreenEncoding(ScreenShareQuality quality, bool saveScreen);

class VoiceController : public ChangeNotifier {
public:
    explicit VoiceController(std::unique_ptr<VoiceWire> wire, VoiceEnvironment environment = {});
    ~VoiceController() override;

    // --- public state (every change is followed by `changed`) ---
    VoiceStatus status() const { return _status; }
    // The room being joined or joined.
    const std::optional<Chat>& room() const { return _room; }
    std::optional<std::uint64_t> roomId() const;
    const std::vector<VoiceMember>& members() const { return _members; }
    bool muted() const { return _muted; }
    bool muteBusy() const { return _muteBusy; }
    bool cameraOn() const { return _cameraOn; }
    bool screenOn() const { return _screenOn; }
    bool videoBusy() const { return _videoBusy; }
    const std::optional<QString>& error() const { return _error; }
    bool deafened() const { return _deafened; }
    bool screenAudioMuted() const { return _screenAudioMuted; }
    int streamHeight() const { return _streamHeight; }
    ScreenShareQuality screenQuality() const { return _screenQuality; }
    // The members speaking now, by user id.
    ValueNotifier<std::set<std::int64_t>>& speaking() { return _speakingNotifier; }
    bool movedToOtherDevice() const { return _movedToOtherDevice; }
    // Chosen playback volumes (0..2); a member without an entry plays at 1.
    const std::map<std::int64_t, double>& volumes() const { return _volumes; }
    const std::map<std::int64_t, double>& streamVolumes() const { return _streamVolumes; }
    const std::set<std::int64_t>& silenced() const { return _silenced; }
    // The room's policy, from its last state (false without one).
    bool videoAllowed() const;
    bool screenAllowed() const;
    const std::optional<VoiceRoomState>& roomState() const { return _roomState; }

    // --- joining and leaving ---
    // Done when the queued step is done (true: it ran to its end).
    Future<bool> join(Chat chat);
    Future<bool> leave();
    // After the server connection signed in again: takes the seat back.
    Future<bool> reclaimSeat();
    QCoro::Task<void> setForeground(bool foreground);
    bool foreground() const { return _foreground; }
    void dispose();

    // --- the microphone and what is heard ---
    QCoro::Task<void> setMuted(bool muted);
    QCoro::Task<void> toggleMute();
    void toggleDeafened();
    void toggleSilenced(std::int64_t userId);
    bool isSilenced(std::int64_t userId) const { return _silenced.count(userId) > 0; }
    QCoro::Task<void> setVolume(std::int64_t userId, double volume);
    QCoro::Task<void> setStreamVolume(std::int64_t userId, double volume);
    double volumeOf(std::int64_t userId) const;
    double streamVolumeOf(std::int64_t userId) const;

    // --- other members' screens ---
    // None when watching, else the refusal ("viewers", "unavailable", ...).
    QCoro::Task<std::optional<QString>> watchStream(std::int64_t userId);
    QCoro::Task<void> stopWatching(std::int64_t userId);
    bool isWatching(std::int64_t userId) const { return _watched.count(userId) > 0; }
    const std::set<std::int64_t>& watched() const { return _watched; }
    // A view drawing the member's picture reports its size (device pixels);
    // none: the view is gone.
    void reportView(std::int64_t userId, const void* view, std::optional<QSizeF> size);
    std::optional<QSize> drawnSizeOf(std::int64_t userId) const;
    // Where decoded (or captured, for our own) pictures of a member's video
    // go; none: nowhere. Runs on a media thread.
    void setVideoSink(const VoiceVideo& video, platform::RtcFrameSink sink);

    // --- the own camera and screen ---
    bool canPublishVideo() const;
    bool canPublishScreen() const;
    bool hasScreenAudio() const;
    // None: go ahead; else the server's refusal.
    QCoro::Task<std::optional<QString>> askToStream(bool screen);
    QCoro::Task<void> setCameraOn(bool on);
    QCoro::Task<void> setScreenOn(bool on, QString sourceId = {});
    QCoro::Task<bool> setScreenQuality(ScreenShareQuality quality);
    QCoro::Task<void> toggleScreenAudioMute();

    // How much a w × h source must shrink to fit a 16:9 box `limit` high (≥ 1).
    static double screenDownscale(double width, double height, double limit);
    // The factor from a sender's statistics and the scale of each active
    // encoding by rid; none when no report tells the picture's size.
    static std::optional<double> screenScaleFromStats(const QVariantList& reports,
                                                      const std::map<QString, double>& activeScales, double limit);

    // --- for tests and the screens ---
    platform::SfuRoom* sfuRoom() const { return _sfu.get(); }
    int generation() const { return _generation; }

private:
    Future<bool> queued(std::function<QCoro::Task<void>()> step);
    QCoro::Task<void> runStep(Future<bool> previous, std::function<QCoro::Task<void>()> step, Completer<bool> done);
    QCoro::Task<void> doJoin(Chat chat, std::uint64_t ticket);
    void forgetWanted(std::uint64_t ticket);
    QCoro::Task<bool> connectRoom(QString address, QString token);
    QCoro::Task<void> doLeave();
    QCoro::Task<void> teardown(bool leaveServer);
    void attachEvents(platform::SfuRoom& room);
    void onDropped();
    QCoro::Task<void> dropStep(int generation, std::uint64_t ticket);
    void onSeatMoved(std::uint64_t chatId);
    QCoro::Task<void> seatMovedStep(std::uint64_t chatId, std::uint64_t ticket);
    QCoro::Task<void> reclaimStep();
    QCoro::Task<void> withdrawn();
    void setStatus(VoiceStatus status);

    // roster
    void apply(const VoiceRoomState& state);
    void rebuild();
    void onPush(const VoiceRoomState& state);
    void playRosterCues(const VoiceRoomState& before, const VoiceRoomState& after);
    std::optional<VoiceVideo> pictureOf(const platform::SfuParticipant* participant, std::uint64_t userId, bool isMe,
                                        bool* screen, bool* camera) const;
    std::optional<std::uint64_t> myId() const;

    // media
    platform::RtcEngine& engine();
    QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> openMic();
    QCoro::Task<void> publishMic(std::shared_ptr<platform::RtcLocalTrack> mic);
    QString micSignatureNow() const;
    void devicesChanged();
    QCoro::Task<void> reapplyMic();
    void syncMicGate();
    void applyMicGate();
    bool want(platform::SfuTrackSource source, std::int64_t member) const;
    Future<bool> syncSubscriptions();
    QCoro::Task<void> runSync(Future<bool> previous, platform::SfuRoom* room, Completer<bool> done);
    void onTrackSubscribed(const platform::SfuParticipant& who, const platform::SfuPublication& pub);
    void onMedia(const platform::SfuParticipant& who, bool muted);
    void onSpeakers(const QStringList& identities);
    void setSpeaking(std::set<std::int64_t> speaking);
    void forgetMember(std::int64_t member);
    void applyViews();
    void applyVolume(const platform::SfuParticipant& participant);
    void applyAllVolumes();
    QCoro::Task<void> setVolumeIn(std::map<std::int64_t, double>& map, QString key, std::int64_t userId,
                                  double volume);
    void loadVolumes();
    QCoro::Task<std::optional<QString>> setWatching(std::uint64_t roomId, std::int64_t member, bool watch);
    void startLevels();
    void readLevels();
    QCoro::Task<void> runLevels();
    QCoro::Task<void> watchStep(std::int64_t member, int generation, std::shared_ptr<std::optional<QString>> result);
    QCoro::Task<void> stopWatchStep(std::int64_t member, int generation);
    void startStats();
    void logStats();

    // camera and screen
    QCoro::Task<void> stopScreen();
    void removeScreenTracks();
    void onLocalUnpublished(const platform::SfuPublication& pub);
    QCoro::Task<void> dropMyVideo(bool keepScreen);
    void reportScreen();
    void shareCue(bool sharing);
    void startSizeCap();
    void stopSizeCap();
    void capTick();
    // A shared window or screen that went away outside the program ends the share.
    void checkScreenSource();
    QCoro::Task<bool> capScreenSize(ScreenShareQuality quality);
    QCoro::Task<void> applyScreenAudioMute(Future<bool> previous, Completer<bool> done);

    std::unique_ptr<VoiceWire> _wire;
    VoiceEnvironment _env;

    VoiceStatus _status = VoiceStatus::idle;
    std::optional<Chat> _room;
    std::vector<VoiceMember> _members;
    bool _muted = false, _muteBusy = false, _cameraOn = false, _screenOn = false, _videoBusy = false;
    std::optional<QString> _error;
    bool _deafened = false, _screenAudioMuted = false;
    int _streamHeight = 720;
    ScreenShareQuality _screenQuality = ScreenShareQuality::standard;
    ValueNotifier<std::set<std::int64_t>> _speakingNotifier;
    bool _movedToOtherDevice = false;
    std::map<std::int64_t, double> _volumes, _streamVolumes;
    std::set<std::int64_t> _silenced;

    std::optional<std::uint64_t> _wanted;
    // Raised by every request that sets or clears `_wanted`: a step forgets
    // the wanted room only when no later request has changed it since.
    std::uint64_t _wantedTicket = 0;
    std::optional<VoiceRoomState> _roomState;
    std::unique_ptr<platform::SfuRoom> _sfu;
    int _generation = 0;
    Future<bool> _tail;
    Subscription _stateSub, _seatSub;
    bool _foreground = true;
    bool _disposed = false;

    std::unique_ptr<platform::RtcEngine> _ownEngine;
    std::function<void()> _stopWatch;
    // microphone
    std::shared_ptr<platform::RtcLocalTrack> _mic;
    platform::RtcAudioCapture _micCapture;
    QString _micSignature;
    bool _micReopening = false, _micReopenAgain = false;
    QString _micSid;
    bool _gateHeld = false;
    QMetaObject::Connection _devicesConnection, _recordingConnection;
    // received
    std::set<std::int64_t> _watched;
    Future<bool> _syncTail;
    std::map<std::int64_t, std::map<const void*, QSizeF>> _views;
    Timer _viewTimer;
    bool _volumesLoaded = false;
    std::set<std::int64_t> _speakingSet;
    std::map<std::int64_t, bool> _sfuMuted;
    std::set<std::int64_t> _activeSpeakers;
    Timer _levelTimer;
    bool _levelRunning = false, _levelsSeen = false;
    VoiceActivity _activity;
    Timer _statsTimer;
    AudioQuality _quality;
    // own video
    std::shared_ptr<platform::RtcLocalTrack> _camera, _screen, _screenSound;
    bool _reportedShare = false;
    Timer _capTimer;
    Timer _screenWatch;
    std::vector<double> _baseScales;
    std::optional<Future<bool>> _capRunning;
    Future<bool> _screenMuteTail;
    std::map<QString, int> _localSinks;
};

// --- who is in which room, for every room the client heard of ---

// The room holding the user's voice session; none when there is none.
struct VoiceSessionRoom {
    std::optional<Chat> chat;
    // Compared by the chat's id and title.
    bool operator==(const VoiceSessionRoom& other) const;
};

class VoicePresence : public ChangeNotifier {
public:
    VoicePresence();
    ~VoicePresence() override;

    void listen(Broadcast<VoiceRoomState>& states);
    void listenSessions(Broadcast<VoiceSessionState>& sessions);
    void learn(const VoiceRoomState& state);
    // `cached`: the states come from the local cache and replace nothing known.
    void learnAll(const std::vector<VoiceRoomState>& states, bool cached = false);
    void learnSession(const VoiceSessionState& session);
    std::vector<VoiceParticipant> inRoom(std::uint64_t chatId) const;
    const std::map<std::uint64_t, VoiceRoomState>& rooms() const { return _rooms; }
    // The room of the user's own voice session, on whatever device.
    ValueNotifier<VoiceSessionRoom>& sessionRoom() { return _sessionRoom; }
    void clear();
    void dispose();

private:
    std::map<std::uint64_t, VoiceRoomState> _rooms;
    ValueNotifier<VoiceSessionRoom> _sessionRoom;
    Subscription _states, _sessions;
};

// The one controller of the program, made on first use on the session's
// connection.
VoiceController& voice();
bool voiceExists();
// Tests: drops the controller.
void resetVoice();
// What `voice()` is made with; start-up fills it before the first use.
VoiceEnvironment& voiceEnvironmentDefaults();
// The room as the push-to-talk and mute keys see it; `room` gives the
// controller when there is one.
struct TalkConversation;
TalkConversation voiceTalkConversation(std::function<VoiceController*()> room);
// Lends the program's room to the keys beside the call; start-up calls it
// once the keys are loaded.
void lendVoiceToTalkKeys();

VoicePresence& voicePresence();
void resetVoicePresence();

}  // namespace kestu
