// A voice-room model for the screens' tests and scenes: the test sets the
// room's state by hand and `notify`s; every action is recorded in `calls`
// ("join 7", "leave", "mute", "volume 3 0.5", "watch 3", ...) and answers as
// scripted. Pictures are drawn test cards, one colour per member.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtCore/QStringList>

#include "app/core/clock.h"
#include "app/screens/call/call_video_view.h"
#include "app/screens/voice/voice_room_model.h"

namespace kestu::tests {

// Builds protobuf and model values for voice-room tests, and a room model whose public fields are
// its whole state. The getters read those fields, so a test may change several and call notify
// once to have the screens read them again. An action first adds its text to calls, then changes
// the fields, then notifies, so a listener sees the finished state. The actions complete without
// suspending, except watchStream when a delay is set.
inline User voiceUser(std::int64_t id, const QString& name)
{
    User u;
    u.set_id(static_cast<std::uint64_t>(id));
    u.set_name(name.toStdString());
    return u;
}

inline Chat voiceRoom(std::int64_t id, const QString& title, const QString& handle = {})
{
    Chat c;
    c.set_id(static_cast<std::uint64_t>(id));
    c.set_title(title.toStdString());
    c.set_handle(handle.toStdString());
    c.set_kind("voice");
    return c;
}

// Sets the user and the isMe flag; the other fields keep the defaults of VoiceRoomMember, so a
// test turns on a picture or a screen share itself.
inline VoiceRoomMember voiceMember(std::int64_t id, const QString& name, bool isMe = false)
{
    VoiceRoomMember m;
    m.user = voiceUser(id, name);
    m.isMe = isMe;
    return m;
}

// A test card: a colour field with a frame and a diagonal, so fitting and
// mirroring show.
inline QImage voiceTestCard(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 6));
    // A pen 6 wide covers 3 pixels on either side of the outline, and drawRect puts the right and
    // bottom edges one pixel further out. At 640 by 480 the outline runs from 3 to 636 across, so
    // the whole stroke stays inside the picture.
    p.drawRect(image.rect().adjusted(3, 3, -4, -4));
    // The line and the dot lie in the top left part, which makes a mirrored or turned card look
    // different. At 640 by 480 the line ends at 213, 240 and the dot sits at 128, 96 with a radius
    // of 40.
    p.drawLine(0, 0, size.width() / 3, size.height() / 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(size.width() / 5, size.height() / 5), size.height() / 12, size.height() / 12);
    return image;
}

class ScriptedVoiceRoom : public VoiceRoomModel {
public:
    VoiceRoomStatus status_ = VoiceRoomStatus::idle;
    std::optional<Chat> room_;
    std::vector<VoiceRoomMember> members_;
    std::optional<QString> error_;
    bool moved = false;
    bool muted_ = false;
    bool muteBusy_ = false;
    bool deafened_ = false;
    bool cameraOn_ = false;
    bool noCamera = false;  // a camera press finds none to open
    bool screenOn_ = false;
    bool videoBusy_ = false;
    bool screenAudioMuted_ = false;
    ScreenShareQuality quality = ScreenShareQuality::standard;
    bool videoAllowed_ = true;
    bool screenAllowed_ = true;
    bool canPublishVideo_ = true;
    bool canPublishScreen_ = true;
    bool hasScreenAudio_ = false;
    // Holds the members whose volume differs from normal; a missing entry reads as 1.0.
    std::map<std::int64_t, double> volumes;
    std::map<std::int64_t, double> streamVolumes;
    std::set<std::int64_t> silenced;
    std::set<std::int64_t> watching;
    std::map<std::int64_t, std::vector<VoiceRoomParticipantView>> presence;
    std::int64_t me = 1;

    // Answers.
    std::optional<QString> askAnswer;
    // Nothing means the watch succeeds; a text is handed back as the refusal and leaves watching
    // unchanged.
    std::optional<QString> watchAnswer;
    bool qualityAnswer = true;
    // How long a watch request takes on the clock.
    std::int64_t watchDelayMs = 0;
    // What a join does; by default it connects at once.
    std::function<void(const Chat&)> onJoin = [this](const Chat& room) {
        // Status and room are both set before the signal, so no listener sees a joined room
        // without its chat. A test replaces onJoin to stay connecting or to fail.
        status_ = VoiceRoomStatus::joined;
        room_ = room;
        notify();
    };

    QStringList calls;
    // Keyed by member and view, as one member may be shown in several views at once. The last
    // report of each pair is kept, and one without a size is stored as an empty value, not
    // removed.
    std::map<std::pair<std::int64_t, const void*>, std::optional<QSize>> reports;
    int attached = 0;

    void notify() { Q_EMIT changed(); }

    VoiceRoomStatus status() const override { return status_; }
    std::optional<Chat> room() const override { return room_; }
    std::vector<VoiceRoomMember> members() const override { return members_; }
    std::optional<QString> error() const override { return error_; }
    bool movedToOtherDevice() const override { return moved; }
    bool muted() const override { return muted_; }
    bool muteBusy() const override { return muteBusy_; }
    bool deafened() const override { return deafened_; }
    bool cameraOn() const override { return cameraOn_; }
    bool screenOn() const override { return screenOn_; }
    bool videoBusy() const override { return videoBusy_; }
    bool screenAudioMuted() const override { return screenAudioMuted_; }
    ScreenShareQuality screenQuality() const override { return quality; }
    bool videoAllowed() const override { return videoAllowed_; }
    bool screenAllowed() const override { return screenAllowed_; }
    bool canPublishVideo() const override { return canPublishVideo_; }
    bool canPublishScreen() const override { return canPublishScreen_; }
    bool hasScreenAudio() const override { return hasScreenAudio_; }
    double volumeOf(std::int64_t user) const override
    {
        const auto it = volumes.find(user);
        return it == volumes.end() ? 1.0 : it->second;
    }
    double streamVolumeOf(std::int64_t user) const override
    {
        const auto it = streamVolumes.find(user);
        return it == streamVolumes.end() ? 1.0 : it->second;
    }
    bool isSilenced(std::int64_t user) const override { return silenced.count(user) > 0; }
    bool isWatching(std::int64_t user) const override { return watching.count(user) > 0; }
    std::vector<VoiceRoomParticipantView> inRoom(std::int64_t chatId) const override
    {
        const auto it = presence.find(chatId);
        return it == presence.end() ? std::vector<VoiceRoomParticipantView>{} : it->second;
    }
    std::int64_t myUserId() const override { return me; }

    QCoro::Task<void> join(Chat room) override
    {
        calls << QStringLiteral("join %1").arg(room.id());
        // With an empty onJoin the call is recorded and the state stays as it was, without a
        // signal.
        if (onJoin)
            onJoin(room);
        co_return;
    }
    QCoro::Task<void> leave() override
    {
        calls << QStringLiteral("leave");
        // Clears the status, room and members. Mute, camera, volumes and the watched streams stay
        // as they are, so a test that joins again finds them unchanged.
        status_ = VoiceRoomStatus::idle;
        room_.reset();
        members_.clear();
        notify();
        co_return;
    }
    QCoro::Task<void> toggleMute() override
    {
        calls << QStringLiteral("mute");
        muted_ = !muted_;
        notify();
        co_return;
    }
    void toggleDeafened() override
    {
        calls << QStringLiteral("deafen");
        deafened_ = !deafened_;
        notify();
    }
    void toggleSilenced(std::int64_t user) override
    {
        calls << QStringLiteral("silence %1").arg(user);
        // erase gives the number of entries removed: 0 means the member was not silenced and is
        // added now.
        if (!silenced.erase(user))
            silenced.insert(user);
        notify();
    }
    QCoro::Task<void> setVolume(std::int64_t user, double volume) override
    {
        // The requested value is recorded before the clamp: 2.5 for member 3 appears as "volume 3
        // 2.5", while 2.0 is stored.
        calls << QStringLiteral("volume %1 %2").arg(user).arg(volume);
        volume = std::clamp(volume, 0.0, 2.0);
        // Normal volume removes the entry, so the map lists changed members and volumeOf still
        // answers 1.0.
        if (volume == 1.0)
            volumes.erase(user);
        else
            volumes[user] = volume;
        notify();
        co_return;
    }
    QCoro::Task<void> setStreamVolume(std::int64_t user, double volume) override
    {
        calls << QStringLiteral("stream volume %1 %2").arg(user).arg(volume);
        // Same range and same rule for 1.0 as setVolume, but in a map of its own: a member's voice
        // and stream are set apart.
        volume = std::clamp(volume, 0.0, 2.0);
        if (volume == 1.0)
            streamVolumes.erase(user);
        else
            streamVolumes[user] = volume;
        notify();
        co_return;
    }
    QCoro::Task<std::optional<QString>> watchStream(std::int64_t user) override
    {
        calls << QStringLiteral("watch %1").arg(user);
        // The call is already in calls during the wait, while isWatching still says no; a test can
        // look at the screen in between.
        if (watchDelayMs > 0)
            co_await sleepFor(watchDelayMs);
        // Read after the wait, so a test may still decide the answer while the request is pending.
        if (!watchAnswer) {
            watching.insert(user);
            notify();
        }
        co_return watchAnswer;
    }
    QCoro::Task<void> stopWatching(std::int64_t user) override
    {
        calls << QStringLiteral("stop watching %1").arg(user);
        watching.erase(user);
        // Takes the picture from a member who shares a screen; one with just a camera keeps it.
        // Watching does not set hasVideo again, so the test does that.
        for (VoiceRoomMember& m : members_)
            if (static_cast<std::int64_t>(m.user.id()) == user && m.screenOn)
                m.hasVideo = false;
        notify();
        co_return;
    }
    QCoro::Task<std::optional<QString>> askToStream(bool screen) override
    {
        calls << QStringLiteral("ask %1").arg(screen ? QStringLiteral("screen") : QStringLiteral("camera"));
        // Records and answers only: no field changes and no signal is sent.
        co_return askAnswer;
    }
    QCoro::Task<void> setCameraOn(bool on) override
    {
        calls << QStringLiteral("camera %1").arg(on ? QStringLiteral("on") : QStringLiteral("off"));
        // With noCamera set, a press is recorded as "camera on" and the camera stays off. The
        // signal still goes out, so the screen can return its button to the real state.
        cameraOn_ = on && !noCamera;
        notify();
        co_return;
    }
    QCoro::Task<void> setScreenOn(bool on, QString sourceId) override
    {
        // The source is recorded when sharing starts; switching off gives a plain "screen off".
        calls << (on ? QStringLiteral("screen on %1").arg(sourceId) : QStringLiteral("screen off"));
        screenOn_ = on;
        notify();
        co_return;
    }
    QCoro::Task<bool> setScreenQuality(ScreenShareQuality q) override
    {
        calls << QStringLiteral("quality %1").arg(screenShareLabel(q));
        // A refused change keeps the old quality, sends no signal and returns false.
        if (qualityAnswer) {
            quality = q;
            notify();
        }
        co_return qualityAnswer;
    }
    QCoro::Task<void> toggleScreenAudioMute() override
    {
        calls << QStringLiteral("screen sound");
        screenAudioMuted_ = !screenAudioMuted_;
        notify();
        co_return;
    }
    void reportView(std::int64_t user, const void* view, std::optional<QSize> size) override
    {
        reports[{user, view}] = size;
    }
    void attachVideo(std::int64_t user, CallVideoView& view) override
    {
        ++attached;
        // A user who is not in members counts as no screen and gets the camera card.
        bool screen = false;
        for (const VoiceRoomMember& m : members_)
            if (static_cast<std::int64_t>(m.user.id()) == user)
                screen = m.screenOn;
        // The colour follows the id modulo 6, so a member looks the same in each view; members 1
        // and 7 share one.
        static const QColor colours[] = {QColor(0x2b, 0x6c, 0xb0), QColor(0x8e, 0x44, 0xad), QColor(0x16, 0xa0, 0x85),
                                         QColor(0xd3, 0x54, 0x00), QColor(0xc0, 0x39, 0x2b), QColor(0x27, 0xae, 0x60)};
        // The shape tells the source: 16 to 9 for a screen, 4 to 3 for a camera. The picture is
        // shown once, during this call, and is not drawn again when the member changes.
        view.showPicture(voiceTestCard(screen ? QSize(1280, 720) : QSize(640, 480),
                                       colours[static_cast<std::size_t>(user) % 6]));
    }
};

}  // namespace kestu::tests
