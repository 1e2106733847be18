// The voice-room model of the program: the voice controller and the voice
// presence, as the screens read them.
#pragma once

#include "app/screens/voice/voice_room_model.h"

namespace kestu {

class VoiceController;
class VoicePresence;

// Holds the controller and the presence by reference, and both must outlive it: the destructor
// still calls the controller. Since the getters ask afresh, a screen should read them again after
// each changed signal instead of keeping old answers.
class ControllerVoiceRoomModel : public VoiceRoomModel {
    Q_OBJECT
public:
    // Subscribes to three notifiers, the controller, its speaking state and the presence, and
    // turns them all into the one changed signal.
    ControllerVoiceRoomModel(VoiceController& controller, VoicePresence& presence, QObject* parent = nullptr);
    ~ControllerVoiceRoomModel() override;

    VoiceRoomStatus status() const override;
    std::optional<Chat> room() const override;
    std::vector<VoiceRoomMember> members() const override;
    std::optional<QString> error() const override;
    bool movedToOtherDevice() const override;
    bool muted() const override;
    bool muteBusy() const override;
    bool deafened() const override;
    bool cameraOn() const override;
    bool screenOn() const override;
    bool videoBusy() const override;
    bool screenAudioMuted() const override;
    ScreenShareQuality screenQuality() const override;
    bool videoAllowed() const override;
    bool screenAllowed() const override;
    bool canPublishVideo() const override;
    bool canPublishScreen() const override;
    bool hasScreenAudio() const override;
    double volumeOf(std::int64_t user) const override;
    double streamVolumeOf(std::int64_t user) const override;
    bool isSilenced(std::int64_t user) const override;
    bool isWatching(std::int64_t user) const override;
    // Reads the presence and not the controller, so it can be asked about a room other than the
    // one joined.
    std::vector<VoiceRoomParticipantView> inRoom(std::int64_t chatId) const override;
    std::int64_t myUserId() const override;
    QCoro::Task<void> join(Chat room) override;
    QCoro::Task<void> leave() override;
    QCoro::Task<void> toggleMute() override;
    void toggleDeafened() override;
    void toggleSilenced(std::int64_t user) override;
    QCoro::Task<void> setVolume(std::int64_t user, double volume) override;
    QCoro::Task<void> setStreamVolume(std::int64_t user, double volume) override;
    QCoro::Task<std::optional<QString>> watchStream(std::int64_t user) override;
    QCoro::Task<void> stopWatching(std::int64_t user) override;
    QCoro::Task<std::optional<QString>> askToStream(bool screen) override;
    QCoro::Task<void> setCameraOn(bool on) override;
    QCoro::Task<void> setScreenOn(bool on, QString sourceId) override;
    QCoro::Task<bool> setScreenQuality(ScreenShareQuality quality) override;
    QCoro::Task<void> toggleScreenAudioMute() override;
    void reportView(std::int64_t user, const void* view, std::optional<QSize> size) override;
    // Call it again when a member's picture changes: a view is tied to the picture found at the
    // time of the call, not to the user.
    void attachVideo(std::int64_t user, CallVideoView& view) override;

private:
    // Defined in the source file; shared pointers allow it to stay incomplete here.
    struct Fanout;
    // Compares the map with the members' present pictures and clears the controller's sinks for
    // those that are gone.
    void syncSinks();

    VoiceController& _voice;
    VoicePresence& _presence;
    // Every view of a picture gets its frames; the controller has one sink
    // per picture.
    std::map<QString, std::shared_ptr<Fanout>> _fanouts;
};

}  // namespace kestu
