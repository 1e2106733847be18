// A media-server room for controller tests: the test scripts who is there,
// what they publish and what the server says; the room records what the code
// under test asked of it. Events fire at once, on the calling thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "platform/sfu_room.h"

namespace kestu::tests {

// Stands in for a media-server room by keeping one local and a list of remote participants in
// memory and changing them straight from calls. The overridden methods append a line to calls,
// apart from the queries and getStats, and then update that state. The scripting methods play the
// server: they change the same state and fire the matching handler in events, and they leave calls
// alone. Handlers run inside the call that caused them, after the state has changed, so a handler
// that queries the room sees the new state. A participant has to arrive before publish, unpublish,
// mute or leave has an effect for its identity.
class FakeSfuRoom final : public platform::SfuRoom {
public:
    // What the code under test called, in order ("connect <url>", "publish
    // microphone", "subscribe TR_3", "unsubscribe TR_3", "mute TR_1",
    // "unmute TR_1", "dimensions TR_4 320x180", "volume TR_2 0.5",
    // "unpublish TR_1", "disconnect").
    QStringList calls;
    // The connect entry in calls holds just the URL, so a test checks the token here.
    QString lastToken;
    // Set: connect fails with this text.
    QString refuseWith;
    // Set: connect waits until `finishConnect`.
    bool holdConnect = false;
    // Statistics given for any track.
    QVariantList stats;

    void connect(const QUrl& url, const QString& token, Done done) override
    {
        calls << QStringLiteral("connect ") + url.toString();
        lastToken = token;
        _done = std::move(done);
        // With holdConnect set, the callback stays in _done and isConnected() is unchanged until
        // the test calls finishConnect().
        if (!holdConnect)
            finishConnect();
    }
    void finishConnect()
    {
        // The callback is moved out and _done emptied before it runs, so it may call connect()
        // again without its new callback being overwritten, and a second finishConnect() does not
        // run it twice.
        Done done = std::move(_done);
        _done = nullptr;
        // Set before the callback runs, so isConnected() already gives the outcome inside it. An
        // empty refuseWith means success, and the same empty text is what the callback then
        // receives.
        _connected = refuseWith.isEmpty();
        if (done)
            done(refuseWith);
    }
    void disconnect() override
    {
        calls << QStringLiteral("disconnect");
        // The event fires only on a real change from connected to not connected; a repeated
        // disconnect() is recorded in calls but stays silent.
        const bool was = _connected;
        _connected = false;
        if (was && events.disconnected)
            events.disconnected(platform::SfuDisconnectReason::clientInitiated);
    }
    bool isConnected() const override { return _connected; }

    // Returned by value: a snapshot that later arrivals and departures do not change.
    std::vector<platform::SfuParticipant> remoteParticipants() const override { return _remote; }
    platform::SfuParticipant localParticipant() const override { return _local; }

    void publishTrack(std::shared_ptr<platform::RtcLocalTrack> track, platform::SfuTrackSource source,
                      Done done) override
    {
        calls << QStringLiteral("publish ") + platform::sfuTrackSourceName(source);
        platform::SfuPublication p;
        p.sid = nextSid();
        // A null track is accepted and is published as audio with an empty track id.
        p.kind = track ? track->kind() : platform::RtcKind::audio;
        p.source = source;
        p.subscribed = true;
        p.trackId = track ? track->id() : QString();
        _local.publications.push_back(p);
        // The publication is already in _local here, so the callback can find its sid through
        // localParticipant(). The callback runs before localTrackPublished.
        if (done)
            done(QString());
        if (events.localTrackPublished)
            events.localTrackPublished(p);
    }
    void unpublishTrack(const QString& trackSid) override
    {
        calls << QStringLiteral("unpublish ") + trackSid;
        auto& list = _local.publications;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->sid == trackSid) {
                // Copied because erase destroys the element, while the handler still needs its
                // details.
                const platform::SfuPublication gone = *it;
                list.erase(it);
                if (events.localTrackUnpublished)
                    events.localTrackUnpublished(gone);
                // The erase invalidated the loop's iterator, so the loop must end here.
                return;
            }
    }
    void setTrackMuted(const QString& trackSid, bool muted) override
    {
        calls << (muted ? QStringLiteral("mute ") : QStringLiteral("unmute ")) + trackSid;
        // Only local publications are searched, and no event fires. A remote track is muted with
        // mute().
        for (auto& p : _local.publications)
            if (p.sid == trackSid)
                p.muted = muted;
    }
    void setSubscribed(const QString& trackSid, bool subscribed) override
    {
        calls << (subscribed ? QStringLiteral("subscribe ") : QStringLiteral("unsubscribe ")) + trackSid;
        for (auto& participant : _remote)
            for (auto& p : participant.publications)
                if (p.sid == trackSid && p.subscribed != subscribed) {
                    p.subscribed = subscribed;
                    // Subscribing to TR_3 gives the track id "track-TR_3". Unsubscribing empties
                    // it before trackUnsubscribed fires, so that handler has to recognise the
                    // track by its sid.
                    p.trackId = subscribed ? QStringLiteral("track-") + trackSid : QString();
                    if (subscribed && events.trackSubscribed)
                        events.trackSubscribed(participant, p);
                    if (!subscribed && events.trackUnsubscribed)
                        events.trackUnsubscribed(participant, p);
                }
    }
    void setVideoDimensions(const QString& trackSid, int width, int height) override
    {
        calls << QStringLiteral("dimensions %1 %2x%3").arg(trackSid).arg(width).arg(height);
    }
    void setVolume(const QString& trackSid, double volume) override
    {
        // The number takes Qt's shortest general form, so a volume of 1.0 is recorded as "1" and
        // 0.5 as "0.5".
        calls << QStringLiteral("volume %1 %2").arg(trackSid).arg(volume);
    }
    // The result callback runs before getStats returns, and the call is not recorded.
    void getStats(const QString&, std::function<void(QVariantList)> result) override { result(stats); }
    void setVideoSink(const QString& trackSid, platform::RtcFrameSink sink) override
    {
        // The sink is tested for being empty but not kept, so no frames ever reach it.
        calls << (sink ? QStringLiteral("sink ") : QStringLiteral("no sink ")) + trackSid;
    }
    std::optional<platform::RtcVideoEnvelope> videoEnvelope(const QString& trackSid) const override
    {
        for (const auto& p : _local.publications)
            if (p.sid == trackSid && p.kind == platform::RtcKind::video) {
                auto it = envelopes.find(trackSid);
                // A published video track that was never bounded gives a default envelope; an
                // audio track or an unknown sid gives nullopt below.
                return it == envelopes.end() ? platform::RtcVideoEnvelope{} : it->second;
            }
        return std::nullopt;
    }
    bool setVideoEnvelope(const QString& trackSid, const platform::RtcVideoEnvelope& envelope) override
    {
        // Recorded before the refusal check, so a refused attempt shows up in calls too. The scale
        // has three fixed decimals: 1.5 is written as "1.500".
        calls << QStringLiteral("envelope %1 %2 %3 %4")
                     .arg(trackSid)
                     .arg(envelope.maxBitrate)
                     .arg(envelope.maxFrameRate)
                     .arg(envelope.scaleDown, 0, 'f', 3);
        if (refuseEnvelopes)
            return false;
        envelopes[trackSid] = envelope;
        return true;
    }
    // Own video senders: what they were bounded to; set: every bound is refused.
    std::map<QString, platform::RtcVideoEnvelope> envelopes;
    bool refuseEnvelopes = false;

    // --- Scripting the server's side ---

    void setLocal(const QString& identity)
    {
        _local.sid = QStringLiteral("PA_local");
        _local.identity = identity;
    }
    // A participant arrives with the given publications; their sids.
    QStringList arrive(const QString& identity, const std::vector<platform::SfuTrackSource>& sources = {})
    {
        platform::SfuParticipant p;
        p.sid = QStringLiteral("PA_") + identity;
        p.identity = identity;
        // The participant is announced with no publications; each source then follows through
        // publish() with its own trackPublished, after participantConnected.
        _remote.push_back(p);
        if (events.participantConnected)
            events.participantConnected(p);
        QStringList sids;
        for (auto source : sources)
            sids << publish(identity, source);
        return sids;
    }
    QString publish(const QString& identity, platform::SfuTrackSource source)
    {
        platform::SfuParticipant* p = find(identity);
        // An unknown identity publishes nothing, uses up no sid and gives an empty string.
        if (!p)
            return {};
        platform::SfuPublication pub;
        pub.sid = nextSid();
        pub.source = source;
        // Camera and screen share are video; every other source counts as audio.
        pub.kind = source == platform::SfuTrackSource::camera || source == platform::SfuTrackSource::screenShare
                       ? platform::RtcKind::video
                       : platform::RtcKind::audio;
        p->publications.push_back(pub);
        if (events.trackPublished)
            events.trackPublished(*p, pub);
        return pub.sid;
    }
    void unpublish(const QString& identity, const QString& trackSid)
    {
        platform::SfuParticipant* p = find(identity);
        if (!p)
            return;
        for (auto it = p->publications.begin(); it != p->publications.end(); ++it)
            if (it->sid == trackSid) {
                const platform::SfuPublication gone = *it;
                p->publications.erase(it);
                // A subscribed track ends in two steps, trackUnsubscribed and then
                // trackUnpublished. Both get the copy, which still carries its track id and
                // subscribed flag, though the participant no longer lists it.
                if (gone.subscribed && events.trackUnsubscribed)
                    events.trackUnsubscribed(*p, gone);
                if (events.trackUnpublished)
                    events.trackUnpublished(*p, gone);
                return;
            }
    }
    void mute(const QString& identity, const QString& trackSid, bool muted)
    {
        platform::SfuParticipant* p = find(identity);
        if (!p)
            return;
        // Setting the state a track already has fires nothing, so a test sees one event per
        // change.
        for (auto& pub : p->publications)
            if (pub.sid == trackSid && pub.muted != muted) {
                pub.muted = muted;
                auto& handler = muted ? events.trackMuted : events.trackUnmuted;
                if (handler)
                    handler(*p, pub);
            }
    }
    void leave(const QString& identity)
    {
        for (auto it = _remote.begin(); it != _remote.end(); ++it)
            if (it->identity == identity) {
                // The copy keeps the publications the participant had when leaving. No
                // unsubscribed or unpublished events fire for them; participantDisconnected is the
                // sole notice.
                const platform::SfuParticipant gone = *it;
                _remote.erase(it);
                if (events.participantDisconnected)
                    events.participantDisconnected(gone);
                return;
            }
    }
    void speakers(const QStringList& identities)
    {
        if (events.activeSpeakersChanged)
            events.activeSpeakersChanged(identities);
    }
    // The client's own reconnection: attempts, then back or gone.
    void reconnect(int attempts, int maxAttempts, bool succeeds)
    {
        if (events.reconnecting)
            events.reconnecting();
        // All attempts are reported in a row without waiting. For example, reconnect(2, 5, true)
        // reports (1, 5, 300) and (2, 5, 600), then reconnected. The connected flag is untouched
        // unless the attempts end in drop().
        for (int i = 1; i <= attempts; ++i)
            if (events.reconnectAttempt)
                events.reconnectAttempt(i, maxAttempts, 300 * i);
        if (succeeds) {
            if (events.reconnected)
                events.reconnected();
        } else {
            drop(platform::SfuDisconnectReason::signalClosed);
        }
    }
    void drop(platform::SfuDisconnectReason reason)
    {
        // Unlike disconnect(), this fires the event even when the room was not connected, and adds
        // nothing to calls.
        _connected = false;
        if (events.disconnected)
            events.disconnected(reason);
    }

private:
    // The pointer leads into _remote, so it holds only until a participant is added or removed.
    // With a duplicate identity the first arrival is found.
    platform::SfuParticipant* find(const QString& identity)
    {
        for (auto& p : _remote)
            if (p.identity == identity)
                return &p;
        return nullptr;
    }
    // Local and remote tracks share this counter, so a sid is unique in the room: after a local
    // TR_1, an arrival with two sources gets TR_2 and TR_3.
    QString nextSid() { return QStringLiteral("TR_%1").arg(++_serial); }

    Done _done;
    bool _connected = false;
    int _serial = 0;
    platform::SfuParticipant _local;
    std::vector<platform::SfuParticipant> _remote;
};

}  // namespace kestu::tests
