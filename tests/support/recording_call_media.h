// A WebRTC client that records what the call controller asks of it and lets
// the test play the peer connection's part: candidates, connection states,
// remote tracks, statistics. Descriptions it makes carry the sections a real
// client makes (two audio, one video), so the SDP edits have work to do.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QStringList>

#include "platform/call_media.h"

namespace kestu::tests {

// Keeps the state of a fake WebRTC client in public fields, so a test can read what was requested
// and set what comes back. The engine shares each track it opens with the caller, but a peer
// belongs to the caller alone: the engine lists its raw pointer until the peer's destructor
// removes it. A peer holds a table of transceivers, and the index that addTrack and addTransceiver
// return is what the later calls take. Offers and answers complete inside the call unless the test
// holds them, while statistics wait for answerStats. Events run the other way, from state,
// candidate and track into the callbacks set on the peer.
class RecordingRtcTrack final : public platform::RtcLocalTrack {
public:
    // Without a size the track carries a default QSize, which is invalid (-1 by -1); the
    // microphone and source tracks are made that way.
    explicit RecordingRtcTrack(QString id, platform::RtcKind kind = platform::RtcKind::audio, QSize size = {})
        : _id(std::move(id))
        , _kind(kind)
        , _size(size)
    {
    }
    QString id() const override { return _id; }
    platform::RtcKind kind() const override { return _kind; }
    QSize frameSize() const override { return _size; }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool on) override { _enabled = on; }
    double audioLevel() const override { return 0; }
    // Marks the track and nothing else: its id and enabled flag stay, and the engine's list still
    // holds it, so a test can inspect it after the call has let go.
    void stop() override { stopped = true; }
    QString failure() const override { return failed; }

    bool stopped = false;
    // Set by a test: the capture ended by itself with this reason.
    QString failed;

private:
    QString _id;
    platform::RtcKind _kind;
    QSize _size;
    bool _enabled = true;
};

class RecordingRtcEngine;

class RecordingRtcPeer final : public platform::RtcPeer {
public:
    RecordingRtcPeer(RecordingRtcEngine* engine, platform::RtcConfig config, int number)
        : config(std::move(config))
        , number(number)
        , _engine(engine)
    {
    }
    ~RecordingRtcPeer() override;

    int addTrack(std::shared_ptr<platform::RtcLocalTrack> track, const QString&) override
    {
        // The first match wins. A line is free when its sender id is empty, so replaceTrack with
        // null frees a receiving line again.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == track->kind() && lines[i].senderTrackId.isEmpty() && lines[i].receiverHasTrack) {
                lines[i].senderTrackId = track->id();
                lines[i].direction = platform::RtcDirection::sendrecv;
                return int(i);
            }
        platform::RtcTransceiverInfo line;
        line.kind = track->kind();
        line.senderTrackId = track->id();
        // The size is read before the push, so mid and returned index are the same number: with
        // two lines present the new one gets mid "2" and index 2.
        line.mid = QString::number(lines.size());
        lines.push_back(line);
        return int(lines.size() - 1);
    }
    int addTransceiver(platform::RtcKind kind, platform::RtcDirection direction, const QString&) override
    {
        platform::RtcTransceiverInfo line;
        line.kind = kind;
        line.direction = direction;
        line.mid = QString::number(lines.size());
        lines.push_back(line);
        return int(lines.size() - 1);
    }
    std::vector<platform::RtcTransceiverInfo> transceivers() const override { return lines; }
    void setDirection(int index, platform::RtcDirection direction) override
    {
        // at throws std::out_of_range for an index that has no line; a negative index becomes a
        // huge size_t in the cast and throws too.
        lines.at(std::size_t(index)).direction = direction;
    }
    void replaceTrack(int index, std::shared_ptr<platform::RtcLocalTrack> track) override
    {
        // Keeps the id and not the shared pointer, so the peer does not prolong the track's life.
        // Null empties the sender and leaves the direction as it was.
        lines.at(std::size_t(index)).senderTrackId = track ? track->id() : QString();
    }
    void setCodecPreferences(int index, const QStringList& mimeTypes) override { codecs[index] = mimeTypes; }
    bool setVideoEnvelope(int index, const platform::RtcVideoEnvelope& envelope) override
    {
        // Recorded before the answer, so refused envelopes count as attempts as well.
        envelopes.emplace_back(index, envelope);
        return !refuseEnvelopes;
    }

    // Made descriptions: the sections as a real client orders them.
    QString description(const char* kind) const
    {
        // The three sections are fixed and do not follow lines. The peer's number goes into the
        // origin line and the restart count into the ICE user fragment: peer 2 after one restart
        // gives "o=- 2 2" and "ice-ufrag:u1", so a test can tell peers and restarts apart. The
        // last line names the kind, as in "a=offer".
        return QStringLiteral(
                   "v=0\r\no=- %1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-ufrag:u%2\r\n"
                   "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
                   "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
                   "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
                   "a=%3\r\n")
            .arg(number)
            .arg(restarts)
            .arg(QString::fromLatin1(kind));
    }

    void createOffer(SdpResult result) override
    {
        asked << QStringLiteral("createOffer");
        // Each failure text serves one offer. It is looked at before holdSdp, so a scripted
        // failure comes back at once even while descriptions are held.
        if (!failOffers.isEmpty())
            return result({}, failOffers.takeFirst());
        if (holdSdp) {
            // The text is built when the step runs, so a restart made in the meantime shows in it.
            // The raw this is valid because the step is stored in the peer itself.
            heldSdp.push_back([this, result] { result(description("offer"), {}); });
            return;
        }
        result(description("offer"), {});
    }
    void createAnswer(SdpResult result) override
    {
        asked << QStringLiteral("createAnswer");
        if (holdSdp) {
            heldSdp.push_back([this, result] { result(description("answer"), {}); });
            return;
        }
        result(description("answer"), {});
    }
    void setLocalDescription(platform::RtcSdpType, const QString& sdp, Done done) override
    {
        // Stored before done runs, because done is called right here and may already look at the
        // peer.
        local = sdp;
        done({});
    }
    void setRemoteDescription(platform::RtcSdpType type, const QString& sdp, Done done) override
    {
        // A refused description returns before anything is stored, so remote and lines keep their
        // former values.
        if (!sdp.startsWith(QLatin1String("v=0")))
            return done(QStringLiteral("the remote description is not a valid SDP"));
        remote = sdp;
        // Applies to an offer that meets an empty table; a later offer, or one that comes after a
        // local track was added, makes no lines. An offer from another of these peers gives three
        // lines: audio, video and audio, with mids 0, 1 and 2 counted by position.
        if (type == platform::RtcSdpType::offer && lines.empty()) {
            // An offer makes the transceivers of its sections, receiving.
            for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
                if (!line.startsWith(QLatin1String("m=")))
                    continue;
                platform::RtcTransceiverInfo info;
                info.kind = line.startsWith(QLatin1String("m=video")) ? platform::RtcKind::video : platform::RtcKind::audio;
                info.direction = platform::RtcDirection::recvonly;
                info.mid = QString::number(lines.size());
                info.receiverHasTrack = true;
                lines.push_back(info);
            }
        }
        done({});
    }
    QString addIceCandidate(const platform::RtcCandidate& candidate) override
    {
        // Text that starts with "bad" is the way for a test to provoke a refusal. It is not listed
        // in added; an empty string means the candidate was taken.
        if (candidate.candidate.startsWith(QLatin1String("bad")))
            return QStringLiteral("not an ICE candidate: ") + candidate.candidate;
        added << candidate.candidate;
        return {};
    }
    void restartIce() override
    {
        // Makes no offer and raises no event; the new count shows in the user fragment of the next
        // description.
        ++restarts;
        asked << QStringLiteral("restartIce");
    }
    void getStats(std::function<void(QVariantList)> result) override { statsAsked.push_back(std::move(result)); }
    void setRemoteVolume(const QString& trackId, double volume) override { volumes[trackId] = volume; }
    void close() override
    {
        if (closed)
            return;
        // Set before the callback, so a close called from inside it returns at the guard and the
        // closed state is reported once.
        closed = true;
        if (onConnectionState)
            onConnectionState(platform::RtcPeerState::closed);
    }

    // --- the test plays the peer connection ---
    void state(platform::RtcPeerState s)
    {
        if (onConnectionState)
            onConnectionState(s);
    }
    void candidate(const QString& text, const QString& mid = QStringLiteral("0"), int index = 0)
    {
        if (onIceCandidate)
            onIceCandidate({text, mid, index});
    }
    void track(const QString& id, platform::RtcKind kind, const QString& mid,
               QStringList streams = {QStringLiteral("remote")})
    {
        if (onTrack)
            onTrack({id, kind, mid, streams});
    }
    void releaseSdp()
    {
        // The steps are moved out first: one that asks for another description while holdSdp is on
        // adds to heldSdp, which must not grow under the loop. They run in the order they were
        // asked, and holdSdp stays as it is.
        auto held = std::move(heldSdp);
        heldSdp.clear();
        for (auto& step : held)
            step();
    }
    void answerStats(const QVariantList& reports)
    {
        // Moved out for the same reason: a callback that asks for statistics again waits for the
        // next answerStats instead of joining this round. Each waiting callback gets the same
        // reports.
        auto waiting = std::move(statsAsked);
        statsAsked.clear();
        for (auto& result : waiting)
            result(reports);
    }

    platform::RtcConfig config;
    int number = 0;
    int restarts = 0;
    std::vector<platform::RtcTransceiverInfo> lines;
    std::map<int, QStringList> codecs;
    QStringList asked;
    QStringList failOffers;
    bool holdSdp = false;
    std::vector<std::function<void()>> heldSdp;
    QString local, remote;
    QStringList added;
    std::vector<std::function<void(QVariantList)>> statsAsked;
    std::map<QString, double> volumes;
    std::vector<std::pair<int, platform::RtcVideoEnvelope>> envelopes;
    bool refuseEnvelopes = false;
    bool closed = false;

private:
    // Not owned. The destructor calls through it, so an engine given here must outlive the peer.
    RecordingRtcEngine* _engine;
};

class RecordingRtcEngine final : public platform::RtcEngine {
public:
    std::shared_ptr<platform::RtcLocalTrack> openMicrophone(const platform::RtcAudioCapture& capture) override
    {
        // Recorded before the failures, so attempts that throw are counted too. With failOpens at
        // 2, two calls throw and the third opens a track, leaving three entries in captures.
        // noSoundServer fails each call until the test clears it.
        captures.push_back(capture);
        if (failOpens > 0) {
            --failOpens;
            throw platform::RtcError("the microphone is busy");
        }
        if (noSoundServer)
            throw platform::RtcError("no sound server: the microphone cannot be opened");
        auto track = std::make_shared<RecordingRtcTrack>(QStringLiteral("mic%1").arg(++_tracks));
        mics.push_back(track);
        return track;
    }
    std::shared_ptr<platform::RtcLocalTrack> openAudioSource(const QString& source) override
    {
        sources << source;
        auto track = std::make_shared<RecordingRtcTrack>(QStringLiteral("source%1").arg(++_tracks));
        sounds.push_back(track);
        return track;
    }
    std::shared_ptr<platform::RtcLocalTrack> openCamera(const platform::RtcVideoCapture& capture) override
    {
        cameraCaptures.push_back(capture);
        // noCamera affects the request that names no device; a named camera still opens unless it
        // is in brokenCameras.
        if (brokenCameras.contains(capture.device) || (noCamera && capture.device.isEmpty()))
            throw platform::RtcError("could not capture video: no such device");
        auto track = std::make_shared<RecordingRtcTrack>(QStringLiteral("camera%1").arg(++_tracks),
                                                         platform::RtcKind::video,
                                                         QSize(capture.width, capture.height));
        cameras.push_back(track);
        return track;
    }
    std::shared_ptr<platform::RtcLocalTrack> openScreen(const platform::RtcScreenCapture& capture) override
    {
        screenCaptures.push_back(capture);
        // Runs after the request is recorded and before the track exists, so the hook finds
        // screens without the new one. A screenSize it changes applies to this track.
        if (onScreenOpen)
            onScreenOpen();
        auto track = std::make_shared<RecordingRtcTrack>(QStringLiteral("screen%1").arg(++_tracks),
                                                         platform::RtcKind::video, screenSize);
        screens.push_back(track);
        return track;
    }
    std::unique_ptr<platform::RtcPeer> createPeer(const platform::RtcConfig& config) override
    {
        auto peer = std::make_unique<RecordingRtcPeer>(this, config, ++made);
        // Copied at creation, so the first offer can be held even when it is asked for before the
        // test gets hold of the peer.
        peer->holdSdp = holdSdpOnNew;
        // The pointer stays good while the unique_ptr moves to its owner, since the peer itself
        // does not move.
        peers.push_back(peer.get());
        return peer;
    }
    QStringList videoCodecs() const override
    {
        return {QStringLiteral("video/VP8"), QStringLiteral("video/H264"), QStringLiteral("video/VP9")};
    }

    void selectInput(const QString& device) override { selectedInputs << device; }
    void selectOutput(const QString& device) override { selectedOutputs << device; }

    // The newest peer connection still alive.
    RecordingRtcPeer* last() const { return peers.empty() ? nullptr : peers.back(); }
    void forget(RecordingRtcPeer* peer) { peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end()); }

    bool noSoundServer = false;
    bool holdSdpOnNew = false;
    // Openings that fail before the next one works.
    int failOpens = 0;
    std::vector<platform::RtcAudioCapture> captures;
    QStringList selectedInputs, selectedOutputs;
    // Counts peers ever made and numbers them from 1; it does not go down when one is destroyed,
    // unlike the size of peers.
    int made = 0;
    std::vector<RecordingRtcPeer*> peers;
    std::vector<std::shared_ptr<RecordingRtcTrack>> mics;
    // Video: what was opened and what fails.
    std::vector<platform::RtcVideoCapture> cameraCaptures;
    std::vector<platform::RtcScreenCapture> screenCaptures;
    std::vector<std::shared_ptr<RecordingRtcTrack>> cameras, screens, sounds;
    QStringList sources;
    QStringList brokenCameras;
    bool noCamera = false;
    QSize screenSize{1920, 1080};
    // Runs while a screen opens (a test ends the call meanwhile).
    std::function<void()> onScreenOpen;

private:
    // One counter for the four kinds of track, raised on success: a microphone and then a camera
    // give "mic1" and "camera2".
    int _tracks = 0;
};

// Defined after the engine because forget needs the complete type. Once it has run, last gives the
// newest of the peers that remain.
inline RecordingRtcPeer::~RecordingRtcPeer()
{
    if (_engine)
        _engine->forget(this);
}

}  // namespace kestu::tests
