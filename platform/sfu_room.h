// A room on a selective forwarding media server: who is there, what they
// publish, what we receive. The voice rooms talk to this interface only; the
// LiveKit form lives in livekit_room.cpp and tests put a fake in its place.
//
// Every callback runs on the thread that created the room (the UI thread).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

#include "platform/call_media.h"

namespace kestu::platform {

enum class SfuTrackSource { unknown, camera, microphone, screenShare, screenShareAudio };
enum class SfuDisconnectReason {
    unknown,
    clientInitiated,
    duplicateIdentity,
    serverShutdown,
    participantRemoved,
    roomDeleted,
    stateMismatch,
    joinFailure,
    signalClosed,
};

// "microphone", "screen_share", ... and "clientInitiated", "signalClosed", ...
QString sfuTrackSourceName(SfuTrackSource source);
QString sfuDisconnectReasonName(SfuDisconnectReason reason);

struct SfuPublication {
    QString sid;
    QString name;
    RtcKind kind = RtcKind::audio;
    SfuTrackSource source = SfuTrackSource::unknown;
    bool muted = false;
    // Remote tracks: the server lets us receive it.
    bool allowed = true;
    // Remote tracks: received now. Local tracks: always true once published.
    bool subscribed = false;
    int width = 0;
    int height = 0;
    // The media layer's id of the received (or sent) track; empty when none.
    QString trackId;
};

struct SfuParticipant {
    QString sid;
    QString identity;
    QString name;
    std::vector<SfuPublication> publications;

    // The identity as a user id; none when it is not a decimal integer.
    std::optional<qint64> userId() const;
    const SfuPublication* publication(const QString& trackSid) const;
    const SfuPublication* bySource(SfuTrackSource source) const;
};

struct SfuRoomOptions {
    bool autoSubscribe = false;
    int audioBitrate = 64000;
    bool dtx = false;
    bool red = false;
    // What video is sent in, as a mime type; the engine falls back to what it
    // can encode.
    QString videoCodec = QStringLiteral("video/H264");
    // Attempts of the client's own reconnection before it reports a drop.
    int maxReconnectAttempts = 5;
    // Delays before each attempt, in ms; the last repeats.
    std::vector<int> reconnectDelaysMs = {0, 300, 1200, 2700, 4800};
};

// The room's events. Participants and publications are copies as they stand
// after the change.
struct SfuRoomEvents {
    std::function<void(const QStringList& identities)> activeSpeakersChanged;
    std::function<void(const SfuParticipant&)> participantConnected;
    std::function<void(const SfuParticipant&)> participantDisconnected;
    std::function<void(const SfuParticipant&, const SfuPublication&)> trackMuted;
    std::function<void(const SfuParticipant&, const SfuPublication&)> trackUnmuted;
    std::function<void(const SfuParticipant&, const SfuPublication&)> trackPublished;
    std::function<void(const SfuParticipant&, const SfuPublication&)> trackUnpublished;
    std::function<void(const SfuParticipant&, const SfuPublication&)> trackSubscribed;
    std::function<void(const SfuParticipant&, const SfuPublication&)> trackUnsubscribed;
    std::function<void()> reconnecting;
    std::function<void()> resuming;
    std::function<void(int attempt, int maxAttempts, int nextDelayMs)> reconnectAttempt;
    std::function<void()> reconnected;
    std::function<void(const SfuPublication&)> localTrackPublished;
    std::function<void(const SfuPublication&)> localTrackUnpublished;
    std::function<void(SfuDisconnectReason)> disconnected;
};

class SfuRoom {
public:
    virtual ~SfuRoom() = default;

    using Done = std::function<void(QString error)>;  // empty: done
    // Joins the room at `url` (wss://, or ws:// to this machine only) with
    // the access token; `done` once joined or refused.
    virtual void connect(const QUrl& url, const QString& token, Done done) = 0;
    // Leaves the room; `disconnected` follows.
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;

    virtual std::vector<SfuParticipant> remoteParticipants() const = 0;
    virtual SfuParticipant localParticipant() const = 0;

    // Publishes a local track; `done` once the server took it.
    virtual void publishTrack(std::shared_ptr<RtcLocalTrack> track, SfuTrackSource source, Done done) = 0;
    virtual void unpublishTrack(const QString& trackSid) = 0;
    // Mutes a local track without stopping its capture.
    virtual void setTrackMuted(const QString& trackSid, bool muted) = 0;

    // Remote tracks: receive or stop receiving one.
    virtual void setSubscribed(const QString& trackSid, bool subscribed) = 0;
    // Remote video: the size we draw it at.
    virtual void setVideoDimensions(const QString& trackSid, int width, int height) = 0;
    // Remote audio: playback volume, 0 to 2.
    virtual void setVolume(const QString& trackSid, double volume) = 0;
    // Statistics reports of the connection that carries the track.
    virtual void getStats(const QString& trackSid, std::function<void(QVariantList reports)> result) = 0;
    // Remote video: decoded pictures go to `sink` (none: nowhere).
    virtual void setVideoSink(const QString& trackSid, RtcFrameSink sink)
    {
        (void)trackSid;
        (void)sink;
    }
    // Own video: the bounds its sender encodes to; none when not sending.
    virtual std::optional<RtcVideoEnvelope> videoEnvelope(const QString& trackSid) const
    {
        (void)trackSid;
        return std::nullopt;
    }
    // False when the sender refused them.
    virtual bool setVideoEnvelope(const QString& trackSid, const RtcVideoEnvelope& envelope)
    {
        (void)trackSid;
        (void)envelope;
        return false;
    }

    SfuRoomEvents events;
};

// `engine` must outlive the room.
std::unique_ptr<SfuRoom> makeLiveKitRoom(RtcEngine& engine, SfuRoomOptions options = {});

// Whether the client may connect to `url`: wss://, or ws:// to a loopback host.
bool sfuUrlAllowed(const QUrl& url);

}  // namespace kestu::platform
