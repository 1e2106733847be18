/*
 * Answers the voice screens by asking the controller, the presence or the session at the moment of
 * the call, and passes commands on, so room state is not copied here. What it does keep is one
 * fanout per picture: the controller gets a single sink for a picture, and that sink spreads the
 * frames to the views attached to it. attachVideo adds views, a view's destruction takes its sink
 * out again, and syncSinks drops pictures that no member shows any longer. The sinks are shared
 * with the media thread, so they are touched under the fanout's mutex.
 */
#include "app/screens/voice/voice_controller_model.h"

#include <mutex>

#include "app/net/session.h"
#include "app/screens/call/call_video_view.h"
#include "app/voice/voice_controller.h"

namespace kestu {

// The sinks of every view showing one picture; frames come on a media thread.
struct ControllerVoiceRoomModel::Fanout {
    // Guards the sinks and the id counter, which attaching and destroyed views change while frames
    // are being delivered.
    std::mutex mutex;
    std::map<int, platform::RtcFrameSink> sinks;
    int next = 0;
    // Kept so that the controller's sink can be cleared later, when the member may no longer carry
    // this picture.
    VoiceVideo video;

    void deliver(const QImage& frame)
    {
        // Held while the sinks run, so taking one out waits for a delivery under way. A sink must
        // not attach or destroy a view of the same picture from inside its call, because
        // std::mutex is not recursive.
        std::lock_guard lock(mutex);
        for (auto& [id, sink] : sinks)
            sink(frame);
    }
};

namespace {

// Names a picture by its origin and both track ids: a remote track with sid A and id b gives
// "remote:A/b". A new track gives a new key and so a new fanout, even for the same member.
QString voiceModelVideoKey(const VoiceVideo& v)
{
    return (v.local ? QStringLiteral("local:") : QStringLiteral("remote:")) + v.trackSid + QLatin1Char('/') + v.trackId;
}

}  // namespace

ControllerVoiceRoomModel::ControllerVoiceRoomModel(VoiceController& controller, VoicePresence& presence,
                                                   QObject* parent)
    : VoiceRoomModel(parent)
    , _voice(controller)
    , _presence(presence)
{
    connect(&controller, &ChangeNotifier::changed, this, [this] {
        // Done before the signal, so a screen that attaches its views in answer to it no longer
        // meets fanouts of pictures that are gone.
        syncSinks();
        Q_EMIT changed();
    });
    // Speaking has a notifier of its own; it is passed straight on without going through the
    // sinks.
    connect(&controller.speaking(), &ChangeNotifier::changed, this, &VoiceRoomModel::changed);
    connect(&presence, &ChangeNotifier::changed, this, &VoiceRoomModel::changed);
}

ControllerVoiceRoomModel::~ControllerVoiceRoomModel()
{
    // The controller outlives this model, so each of its sinks is cleared here. Those sinks hold
    // their fanout weakly, and a late frame finds nothing to deliver to.
    for (auto& [key, fanout] : _fanouts)
        _voice.setVideoSink(fanout->video, nullptr);
}

VoiceRoomStatus ControllerVoiceRoomModel::status() const
{
    switch (_voice.status()) {
    case VoiceStatus::idle:
        return VoiceRoomStatus::idle;
    case VoiceStatus::joining:
        return VoiceRoomStatus::joining;
    case VoiceStatus::joined:
        return VoiceRoomStatus::joined;
    case VoiceStatus::failed:
        return VoiceRoomStatus::failed;
    }
    // Reached only by a value outside the enumerators; leaving out a default lets the compiler
    // warn when a status is added.
    return VoiceRoomStatus::idle;
}

std::optional<Chat> ControllerVoiceRoomModel::room() const { return _voice.room(); }

std::vector<VoiceRoomMember> ControllerVoiceRoomModel::members() const
{
    std::vector<VoiceRoomMember> out;
    out.reserve(_voice.members().size());
    // The last field only says whether a picture exists; a screen gets the picture itself through
    // attachVideo.
    for (const VoiceMember& m : _voice.members())
        out.push_back({m.user, m.muted, m.speaking, m.isMe, m.cameraOn, m.screenOn, m.video.has_value()});
    return out;
}

std::optional<QString> ControllerVoiceRoomModel::error() const { return _voice.error(); }
bool ControllerVoiceRoomModel::movedToOtherDevice() const { return _voice.movedToOtherDevice(); }
bool ControllerVoiceRoomModel::muted() const { return _voice.muted(); }
bool ControllerVoiceRoomModel::muteBusy() const { return _voice.muteBusy(); }
bool ControllerVoiceRoomModel::deafened() const { return _voice.deafened(); }
bool ControllerVoiceRoomModel::cameraOn() const { return _voice.cameraOn(); }
bool ControllerVoiceRoomModel::screenOn() const { return _voice.screenOn(); }
bool ControllerVoiceRoomModel::videoBusy() const { return _voice.videoBusy(); }
bool ControllerVoiceRoomModel::screenAudioMuted() const { return _voice.screenAudioMuted(); }
ScreenShareQuality ControllerVoiceRoomModel::screenQuality() const { return _voice.screenQuality(); }
bool ControllerVoiceRoomModel::videoAllowed() const { return _voice.videoAllowed(); }
bool ControllerVoiceRoomModel::screenAllowed() const { return _voice.screenAllowed(); }
bool ControllerVoiceRoomModel::canPublishVideo() const { return _voice.canPublishVideo(); }
bool ControllerVoiceRoomModel::canPublishScreen() const { return _voice.canPublishScreen(); }
bool ControllerVoiceRoomModel::hasScreenAudio() const { return _voice.hasScreenAudio(); }
double ControllerVoiceRoomModel::volumeOf(std::int64_t user) const { return _voice.volumeOf(user); }
double ControllerVoiceRoomModel::streamVolumeOf(std::int64_t user) const { return _voice.streamVolumeOf(user); }
bool ControllerVoiceRoomModel::isSilenced(std::int64_t user) const { return _voice.isSilenced(user); }
bool ControllerVoiceRoomModel::isWatching(std::int64_t user) const { return _voice.isWatching(user); }

std::vector<VoiceRoomParticipantView> ControllerVoiceRoomModel::inRoom(std::int64_t chatId) const
{
    std::vector<VoiceRoomParticipantView> out;
    for (const VoiceParticipant& p : _presence.inRoom(static_cast<std::uint64_t>(chatId)))
        out.push_back({p.user(), p.muted(), p.video(), p.screen()});
    return out;
}

std::int64_t ControllerVoiceRoomModel::myUserId() const
{
    const User* user = session().user();
    // Zero stands for nobody being signed in.
    return user ? static_cast<std::int64_t>(user->id()) : 0;
}

QCoro::Task<void> ControllerVoiceRoomModel::join(Chat room) { co_await _voice.join(std::move(room)); }
QCoro::Task<void> ControllerVoiceRoomModel::leave() { co_await _voice.leave(); }
QCoro::Task<void> ControllerVoiceRoomModel::toggleMute() { return _voice.toggleMute(); }
void ControllerVoiceRoomModel::toggleDeafened() { _voice.toggleDeafened(); }
void ControllerVoiceRoomModel::toggleSilenced(std::int64_t user) { _voice.toggleSilenced(user); }
QCoro::Task<void> ControllerVoiceRoomModel::setVolume(std::int64_t user, double volume)
{
    return _voice.setVolume(user, volume);
}
QCoro::Task<void> ControllerVoiceRoomModel::setStreamVolume(std::int64_t user, double volume)
{
    return _voice.setStreamVolume(user, volume);
}
QCoro::Task<std::optional<QString>> ControllerVoiceRoomModel::watchStream(std::int64_t user)
{
    return _voice.watchStream(user);
}
QCoro::Task<void> ControllerVoiceRoomModel::stopWatching(std::int64_t user) { return _voice.stopWatching(user); }
QCoro::Task<std::optional<QString>> ControllerVoiceRoomModel::askToStream(bool screen)
{
    return _voice.askToStream(screen);
}
QCoro::Task<void> ControllerVoiceRoomModel::setCameraOn(bool on) { return _voice.setCameraOn(on); }
QCoro::Task<void> ControllerVoiceRoomModel::setScreenOn(bool on, QString sourceId)
{
    return _voice.setScreenOn(on, std::move(sourceId));
}
QCoro::Task<bool> ControllerVoiceRoomModel::setScreenQuality(ScreenShareQuality quality)
{
    return _voice.setScreenQuality(quality);
}
QCoro::Task<void> ControllerVoiceRoomModel::toggleScreenAudioMute() { return _voice.toggleScreenAudioMute(); }

void ControllerVoiceRoomModel::reportView(std::int64_t user, const void* view, std::optional<QSize> size)
{
    // An empty size is passed on as empty, not as a size of 0 x 0.
    _voice.reportView(user, view, size ? std::optional<QSizeF>(QSizeF(*size)) : std::nullopt);
}

void ControllerVoiceRoomModel::attachVideo(std::int64_t user, CallVideoView& view)
{
    std::optional<VoiceVideo> video;
    for (const VoiceMember& m : _voice.members())
        if (static_cast<std::int64_t>(m.user.id()) == user)
            video = m.video;
    // Covers both a user who is not in the room and a member without a picture; the view is
    // detached and no fanout is made.
    if (!video) {
        view.detach();
        return;
    }
    const QString key = voiceModelVideoKey(*video);
    // The lookup puts an empty pointer in the map for a new key, which the next lines fill. The
    // reference stays good because std::map does not move its elements.
    std::shared_ptr<Fanout>& fanout = _fanouts[key];
    if (!fanout) {
        fanout = std::make_shared<Fanout>();
        fanout->video = *video;
        // A strong pointer in the sink would keep the fanout alive for as long as the controller
        // holds the sink, even after the map has dropped it.
        std::weak_ptr<Fanout> weak = fanout;
        _voice.setVideoSink(*video, [weak](const QImage& frame) {
            if (auto f = weak.lock())
                f->deliver(frame);
        });
    }
    int id = 0;
    {
        std::lock_guard lock(fanout->mutex);
        // Ids start at 1 and are not reused within a fanout, so a destroyed view removes its own
        // sink and no other.
        id = ++fanout->next;
        fanout->sinks[id] = view.attachSink();
    }
    std::weak_ptr<Fanout> weak = fanout;
    // With this model as the context, the connection ends if the model goes first. The weak
    // pointer fails once syncSinks has dropped the fanout, so a newer one under the same key is
    // left alone. With views 1 and 2 attached, losing view 1 leaves the picture running; losing
    // view 2 as well clears it.
    connect(&view, &QObject::destroyed, this, [this, weak, id, key] {
        auto f = weak.lock();
        if (!f)
            return;
        bool empty = false;
        {
            std::lock_guard lock(f->mutex);
            f->sinks.erase(id);
            empty = f->sinks.empty();
        }
        if (empty) {
            // Called after the lock is released, so a frame waiting for the mutex is not held up
            // by the controller.
            _voice.setVideoSink(f->video, nullptr);
            _fanouts.erase(key);
        }
    });
}

void ControllerVoiceRoomModel::syncSinks()
{
    // A picture that is gone takes its sinks with it.
    std::set<QString> live;
    for (const VoiceMember& m : _voice.members())
        if (m.video)
            live.insert(voiceModelVideoKey(*m.video));
    // Views of a dropped picture stay, but get no more frames until attachVideo is called for them
    // again. With no members left, the whole map is emptied.
    for (auto it = _fanouts.begin(); it != _fanouts.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        // Must come before the erase, which may free the fanout whose video is read here.
        _voice.setVideoSink(it->second->video, nullptr);
        it = _fanouts.erase(it);
    }
}

}  // namespace kestu
