// What the voice-room screens read and call: the room connection, its roster,
// the own media and the per-member volumes, and the presence of rooms the
// user is not in. The screens keep no state of their own; they rebuild from
// this on every `changed`. The application's model sits over the voice
// controller and the voice presence; tests and scenes put a scripted one in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/calls/screen_share_quality.h"
#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"

namespace kestu {

class CallVideoView;

enum class VoiceRoomStatus { idle, joining, joined, failed };

// One member of the connected room, as shown.
struct VoiceRoomMember {
    User user;
    bool muted = false;
    bool speaking = false;
    bool isMe = false;
    bool cameraOn = false;
    bool screenOn = false;
    bool hasVideo = false;  // a picture to draw (the track is received)
};

// One participant of a room the user is not connected to.
struct VoiceRoomParticipantView {
    User user;
    bool muted = false;
    bool video = false;
    bool screen = false;
};

class VoiceRoomModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // --- the connection ---
    virtual VoiceRoomStatus status() const = 0;
    virtual std::optional<Chat> room() const = 0;
    virtual std::vector<VoiceRoomMember> members() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual bool movedToOtherDevice() const = 0;

    // --- the own media ---
    virtual bool muted() const = 0;
    virtual bool muteBusy() const = 0;
    virtual bool deafened() const = 0;
    virtual bool cameraOn() const = 0;
    virtual bool screenOn() const = 0;
    virtual bool videoBusy() const = 0;
    virtual bool screenAudioMuted() const = 0;
    virtual ScreenShareQuality screenQuality() const = 0;
    virtual bool videoAllowed() const = 0;
    virtual bool screenAllowed() const = 0;
    virtual bool canPublishVideo() const = 0;
    virtual bool canPublishScreen() const = 0;
    virtual bool hasScreenAudio() const = 0;

    // --- other members ---
    virtual double volumeOf(std::int64_t user) const = 0;
    virtual double streamVolumeOf(std::int64_t user) const = 0;
    virtual bool isSilenced(std::int64_t user) const = 0;
    virtual bool isWatching(std::int64_t user) const = 0;

    // --- presence and the signed-in user ---
    virtual std::vector<VoiceRoomParticipantView> inRoom(std::int64_t chatId) const = 0;
    virtual std::int64_t myUserId() const = 0;

    // --- actions ---
    virtual QCoro::Task<void> join(Chat room) = 0;
    virtual QCoro::Task<void> leave() = 0;
    virtual QCoro::Task<void> toggleMute() = 0;
    virtual void toggleDeafened() = 0;
    virtual void toggleSilenced(std::int64_t user) = 0;
    virtual QCoro::Task<void> setVolume(std::int64_t user, double volume) = 0;
    virtual QCoro::Task<void> setStreamVolume(std::int64_t user, double volume) = 0;
    // None: watching; else the refusal ("viewers" for the viewer limit).
    virtual QCoro::Task<std::optional<QString>> watchStream(std::int64_t user) = 0;
    virtual QCoro::Task<void> stopWatching(std::int64_t user) = 0;
    // None: go ahead; else the load guard's refusal.
    virtual QCoro::Task<std::optional<QString>> askToStream(bool screen) = 0;
    virtual QCoro::Task<void> setCameraOn(bool on) = 0;
    virtual QCoro::Task<void> setScreenOn(bool on, QString sourceId) = 0;
    virtual QCoro::Task<bool> setScreenQuality(ScreenShareQuality quality) = 0;
    virtual QCoro::Task<void> toggleScreenAudioMute() = 0;
    // One view's drawn size in device pixels; none when the view goes.
    virtual void reportView(std::int64_t user, const void* view, std::optional<QSize> size) = 0;
    // Shows the member's picture (camera or screen) in the view.
    virtual void attachVideo(std::int64_t user, CallVideoView& view) = 0;

Q_SIGNALS:
    void changed();
};

// The model the screens use; set once by start-up, tests and scenes.
VoiceRoomModel& voiceRoomModel();
bool hasVoiceRoomModel();
void setVoiceRoomModel(VoiceRoomModel* model);

bool voiceRoomLive(const VoiceRoomModel& model, std::int64_t roomId);

}  // namespace kestu
