// The LiveKit signalling client: protobuf frames over a WebSocket to "/rtc",
// one peer connection that publishes (we offer) and one that receives (the
// server offers), both on the calls' WebRTC layer.
#include "platform/sfu_room.h"

#include <algorithm>
#include <map>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QHostAddress>
#include <QtWebSockets/QWebSocket>

#include "livekit_rtc.pb.h"

namespace kestu::platform {

// These names are also the track names sent in publishTrack(). There is no default label, so a
// compiler can warn when an enumerator is added; unknown and out-of-range values reach the last
// return.
QString sfuTrackSourceName(SfuTrackSource source)
{
    switch (source) {
    case SfuTrackSource::camera: return QStringLiteral("camera");
    case SfuTrackSource::microphone: return QStringLiteral("microphone");
    case SfuTrackSource::screenShare: return QStringLiteral("screen_share");
    case SfuTrackSource::screenShareAudio: return QStringLiteral("screen_share_audio");
    case SfuTrackSource::unknown: break;
    }
    return QStringLiteral("unknown");
}

// Used in the error text when the server refuses a join; a reason without a name of its own reads
// as unknown.
QString sfuDisconnectReasonName(SfuDisconnectReason reason)
{
    switch (reason) {
    case SfuDisconnectReason::clientInitiated: return QStringLiteral("clientInitiated");
    case SfuDisconnectReason::duplicateIdentity: return QStringLiteral("duplicateIdentity");
    case SfuDisconnectReason::serverShutdown: return QStringLiteral("serverShutdown");
    case SfuDisconnectReason::participantRemoved: return QStringLiteral("participantRemoved");
    case SfuDisconnectReason::roomDeleted: return QStringLiteral("roomDeleted");
    case SfuDisconnectReason::stateMismatch: return QStringLiteral("stateMismatch");
    case SfuDisconnectReason::joinFailure: return QStringLiteral("joinFailure");
    case SfuDisconnectReason::signalClosed: return QStringLiteral("signalClosed");
    case SfuDisconnectReason::unknown: break;
    }
    return QStringLiteral("unknown");
}

std::optional<qint64> SfuParticipant::userId() const
{
    bool ok = false;
    const qint64 id = identity.toLongLong(&ok, 10);
    // toLongLong() accepts surrounding spaces and a leading plus, which are refused here: "42"
    // gives 42, while " 42" and "+42" give none. A minus sign is still taken, so "-5" gives -5.
    if (!ok || identity.trimmed() != identity || identity.startsWith(u'+'))
        return std::nullopt;
    return id;
}

// The pointer leads into publications and is good only until that vector changes.
const SfuPublication* SfuParticipant::publication(const QString& trackSid) const
{
    for (const auto& p : publications)
        if (p.sid == trackSid)
            return &p;
    return nullptr;
}

// The first match wins when several publications have the same source.
const SfuPublication* SfuParticipant::bySource(SfuTrackSource source) const
{
    for (const auto& p : publications)
        if (p.source == source)
            return &p;
    return nullptr;
}

namespace {

// Whether `url` names this machine.
bool livekitLoopbackHost(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

bool sfuUrlAllowed(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        return true;
    if (scheme != QLatin1String("ws"))
        return false;
    return livekitLoopbackHost(url);
}

namespace {

SfuTrackSource livekitSourceFrom(livekit::TrackSource source)
{
    switch (source) {
    case livekit::CAMERA: return SfuTrackSource::camera;
    case livekit::MICROPHONE: return SfuTrackSource::microphone;
    case livekit::SCREEN_SHARE: return SfuTrackSource::screenShare;
    case livekit::SCREEN_SHARE_AUDIO: return SfuTrackSource::screenShareAudio;
    // A protobuf enum can hold values this build has no name for, so a default is needed here.
    default: return SfuTrackSource::unknown;
    }
}

livekit::TrackSource livekitSourceTo(SfuTrackSource source)
{
    switch (source) {
    case SfuTrackSource::camera: return livekit::CAMERA;
    case SfuTrackSource::microphone: return livekit::MICROPHONE;
    case SfuTrackSource::screenShare: return livekit::SCREEN_SHARE;
    case SfuTrackSource::screenShareAudio: return livekit::SCREEN_SHARE_AUDIO;
    case SfuTrackSource::unknown: break;
    }
    return livekit::UNKNOWN;
}

SfuDisconnectReason livekitReasonFrom(livekit::DisconnectReason reason)
{
    switch (reason) {
    case livekit::CLIENT_INITIATED: return SfuDisconnectReason::clientInitiated;
    case livekit::DUPLICATE_IDENTITY: return SfuDisconnectReason::duplicateIdentity;
    case livekit::SERVER_SHUTDOWN: return SfuDisconnectReason::serverShutdown;
    case livekit::PARTICIPANT_REMOVED: return SfuDisconnectReason::participantRemoved;
    case livekit::ROOM_DELETED: return SfuDisconnectReason::roomDeleted;
    case livekit::STATE_MISMATCH: return SfuDisconnectReason::stateMismatch;
    case livekit::JOIN_FAILURE: return SfuDisconnectReason::joinFailure;
    case livekit::SIGNAL_CLOSE: return SfuDisconnectReason::signalClosed;
    // Reasons not listed, such as one a newer server sends, are not treated as an error.
    default: return SfuDisconnectReason::unknown;
    }
}

// subscribed and trackId stay at their defaults, as they describe our side: onTrackPublished()
// sets them for our own tracks, onRemoteTrack() and maybeSubscribed() for those of others.
SfuPublication livekitPublication(const livekit::TrackInfo& info)
{
    SfuPublication p;
    p.sid = QString::fromStdString(info.sid());
    p.name = QString::fromStdString(info.name());
    // Any type other than VIDEO is taken as audio.
    p.kind = info.type() == livekit::VIDEO ? RtcKind::video : RtcKind::audio;
    p.source = livekitSourceFrom(info.source());
    p.muted = info.muted();
    p.width = int(info.width());
    p.height = int(info.height());
    return p;
}

// The "a=mid:" values of an SDP, by m-line.
QStringList livekitSdpMids(const QString& sdp)
{
    QStringList mids;
    int section = -1;
    for (const QString& raw : sdp.split(u'\n')) {
        // Splitting at the line feed leaves a carriage return on each line of a usual SDP, which
        // trimming removes.
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            ++section;
            // An empty entry is added for each m-line at once, so the list index equals the m-line
            // index even for a section without a mid. The lines "m=audio", "a=mid:0", "m=video",
            // "a=mid:1" give "0" and "1".
            mids.append(QString());
        } else if (section >= 0 && line.startsWith(QLatin1String("a=mid:"))) {
            mids[section] = line.mid(6);
        }
    }
    return mids;
}

// The offer as the server sees it: each line that carries one of our tracks
// names it by its cid ("a=msid:<participant sid> <cid>"), as a server that
// matches tracks by msid looks them up; the media layer names them after its
// transceivers.
QString livekitNamedTracks(const QString& sdp, const std::map<int, QString>& cidOfLine, const QString& streamId)
{
    const QString eol = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList out;
    int section = -1;
    bool named = false;
    // Ends a section: if it belongs to one of our tracks and had no msid line, one is added.
    // Before the first m-line, section is -1 and nothing is added.
    const auto close = [&] {
        auto cid = cidOfLine.find(section);
        if (section >= 0 && !named && cid != cidOfLine.end())
            out.append(QStringLiteral("a=msid:%1 %2").arg(streamId, cid->second));
    };
    for (const QString& raw : sdp.split(eol)) {
        if (raw.startsWith(QLatin1String("m="))) {
            close();
            ++section;
            named = false;
            out.append(raw);
            continue;
        }
        // Session-level lines and sections that carry none of our tracks are copied unchanged.
        auto cid = cidOfLine.find(section);
        if (cid == cidOfLine.end()) {
            out.append(raw);
            continue;
        }
        if (raw.startsWith(QLatin1String("a=msid:"))) {
            // With stream id PA_1 and cid mic for this m-line, "a=msid:- t0" becomes "a=msid:PA_1
            // mic".
            out.append(QStringLiteral("a=msid:%1 %2").arg(streamId, cid->second));
            named = true;
        } else if (raw.startsWith(QLatin1String("a=ssrc:")) && raw.contains(QLatin1String(" msid:"))) {
            // Only the first word is kept: "a=ssrc:11 msid:- t0" becomes "a=ssrc:11 msid:PA_1
            // mic". Other ssrc attributes, such as cname, are copied as they are.
            out.append(raw.section(u' ', 0, 0) + QStringLiteral(" msid:%1 %2").arg(streamId, cid->second));
        } else {
            out.append(raw);
        }
    }
    // The last line of an SDP ends it too: an empty piece after it.
    if (!out.isEmpty() && out.back().isEmpty()) {
        // The empty piece is taken off and put back, so that an msid line added by close() lands
        // before the final line end and not after it.
        out.pop_back();
        close();
        out.append(QString());
    } else {
        close();
    }
    return out.join(eol);
}

// One room session. connect() opens the socket, onJoin() fills in the participants and connection
// settings, and onFrame() hands each server message to its handler. Three flags steer what follows
// a loss: _resuming keeps the media connections and tries a new socket, _rejoining tears
// everything down and joins again after a delay, and _closing ends all attempts. The class has no
// lock; its timers and socket report on the thread it lives on. Since connect() and disconnect()
// hide QObject's functions of the same names, signal connections are written QObject::connect.
class LiveKitRoom final : public QObject, public SfuRoom {
public:
    LiveKitRoom(RtcEngine& engine, SfuRoomOptions options)
        : _engine(engine)
        , _options(std::move(options))
    {
        _pingTimer.setSingleShot(false);
        QObject::connect(&_pingTimer, &QTimer::timeout, this, [this] { sendPing(); });
        _resumeDeadline.setSingleShot(true);
        QObject::connect(&_resumeDeadline, &QTimer::timeout, this, [this] {
            if (!_resuming)
                return;
            qWarning("livekit: the media server did not take the resume; rejoining");
            rejoinInFull();
        });
    }
    ~LiveKitRoom() override
    {
        // Set first, so that nothing during the teardown starts a reconnection. No disconnected
        // event is sent from here.
        _closing = true;
        closeTransport();
    }

    void connect(const QUrl& url, const QString& token, Done done) override
    {
        if (!sfuUrlAllowed(url)) {
            qWarning("livekit: refusing %s://%s: only wss://, or ws:// to this machine",
                     qPrintable(url.scheme()), qPrintable(url.host()));
            if (done)
                done(QStringLiteral("the media server address must use wss://"));
            return;
        }
        _url = url;
        _token = token;
        // Clears the mark of an earlier disconnect(), without which onSocketClosed() would ignore
        // a failure of this attempt.
        _closing = false;
        // Kept until finishConnect(): success is reported when the server's join arrives, not when
        // the socket opens.
        _connectDone = std::move(done);
        openSignal(false);
    }

    void disconnect() override
    {
        // A second call, or one after the session has ended, does nothing.
        if (_closing)
            return;
        // Set before anything is closed, so that neither the closing socket nor a waiting
        // reconnect timer opens a new one.
        _closing = true;
        livekit::SignalRequest request;
        request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
        request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
        send(request);
        // Read before closeTransport() clears both flags. A session being resumed still counts as
        // joined for the event, although _joined is false by then.
        const bool wasJoined = _joined || _resuming;
        closeTransport();
        if (_connectDone)
            finishConnect(QStringLiteral("disconnected before joining"));
        if (wasJoined && events.disconnected)
            events.disconnected(SfuDisconnectReason::clientInitiated);
    }

    bool isConnected() const override { return _joined; }

    std::vector<SfuParticipant> remoteParticipants() const override
    {
        std::vector<SfuParticipant> out;
        // _remote is sorted by sid; _order gives the participants in the order they appeared.
        for (const QString& sid : _order)
            if (auto it = _remote.find(sid); it != _remote.end())
                out.push_back(it->second);
        return out;
    }

    SfuParticipant localParticipant() const override { return _local; }

    void publishTrack(std::shared_ptr<RtcLocalTrack> track, SfuTrackSource source, Done done) override
    {
        // During a resume or a rejoin _joined is false, so publishing fails with this text instead
        // of being queued.
        if (!_joined || !track) {
            if (done)
                done(QStringLiteral("not connected"));
            return;
        }
        Pending pending{track, source, std::move(done)};
        // The track's id is the cid. The server sends it back in its reply, which is how
        // onTrackPublished() finds this entry; the track is added to the media connection only
        // then.
        _pending.emplace(track->id(), std::move(pending));
        livekit::SignalRequest request;
        auto* add = request.mutable_add_track();
        add->set_cid(track->id().toStdString());
        add->set_name(sfuTrackSourceName(source).toStdString());
        add->set_type(track->kind() == RtcKind::video ? livekit::VIDEO : livekit::AUDIO);
        add->set_source(livekitSourceTo(source));
        add->set_muted(!track->enabled());
        // The request has flags that disable, the options have flags that enable, hence the two
        // negations.
        add->set_disable_dtx(!_options.dtx);
        add->set_disable_red(!_options.red);
        send(request);
    }

    void unpublishTrack(const QString& trackSid) override
    {
        auto it = std::find_if(_local.publications.begin(), _local.publications.end(),
                               [&](const SfuPublication& p) { return p.sid == trackSid; });
        if (it == _local.publications.end())
            return;
        // Copied because the event needs the publication after it has been erased.
        const SfuPublication gone = *it;
        _local.publications.erase(it);
        if (auto t = _localTracks.find(trackSid); t != _localTracks.end()) {
            if (_publisher && t->second.transceiver >= 0) {
                // The transceiver is emptied and made inactive rather than removed, so the numbers
                // of the other tracks still match their m-lines in negotiatePublisher(). The new
                // offer carries the change to the server; no separate request is sent.
                _publisher->replaceTrack(t->second.transceiver, nullptr);
                _publisher->setDirection(t->second.transceiver, RtcDirection::inactive);
                negotiatePublisher();
            }
            _localTracks.erase(t);
        }
        if (events.localTrackUnpublished)
            events.localTrackUnpublished(gone);
    }

    void setTrackMuted(const QString& trackSid, bool muted) override
    {
        for (auto& p : _local.publications) {
            if (p.sid != trackSid)
                continue;
            // The track is switched even when the publication already has this state, but the
            // server is told only of a change.
            if (auto t = _localTracks.find(trackSid); t != _localTracks.end())
                t->second.track->setEnabled(!muted);
            if (p.muted == muted)
                return;
            p.muted = muted;
            livekit::SignalRequest request;
            request.mutable_mute()->set_sid(trackSid.toStdString());
            request.mutable_mute()->set_muted(muted);
            send(request);
            return;
        }
    }

    // Only tracks of remote participants can be subscribed; an unknown sid does nothing. _wanted
    // remembers the choice so that onJoin() can ask again after a rejoin.
    void setSubscribed(const QString& trackSid, bool subscribed) override
    {
        SfuParticipant* owner = ownerOf(trackSid);
        if (!owner)
            return;
        if (subscribed)
            _wanted.insert(trackSid);
        else
            _wanted.remove(trackSid);
        livekit::SignalRequest request;
        auto* update = request.mutable_subscription();
        // The sid goes out twice: in the flat list and grouped under its participant.
        update->add_track_sids(trackSid.toStdString());
        update->set_subscribe(subscribed);
        auto* tracks = update->add_participant_tracks();
        tracks->set_participant_sid(owner->sid.toStdString());
        tracks->add_track_sids(trackSid.toStdString());
        send(request);
        // Unsubscribing takes effect here at once, while subscribing waits in maybeSubscribed()
        // for the server and the media.
        if (!subscribed)
            markSubscribed(trackSid, false);
        else
            maybeSubscribed(trackSid);
    }

    void setVideoDimensions(const QString& trackSid, int width, int height) override
    {
        // One layer comes as published; the picture is scaled to the asked
        // size on the media thread before it reaches the view.
        const QSize size(std::max(0, width), std::max(0, height));
        // isEmpty() is true when either side is 0, so 640 x 0 forgets the size, and sizeOf() then
        // gives an invalid QSize as for a track that had none asked.
        if (size.isEmpty())
            _sizes.erase(trackSid);
        else
            _sizes[trackSid] = size;
        // Setting the sink again is how the new size reaches a track whose media has already
        // arrived.
        if (auto id = _trackIds.find(trackSid); id != _trackIds.end() && _subscriber)
            if (auto k = _sinks.find(trackSid); k != _sinks.end())
                _subscriber->setVideoSink(id->second, k->second, sizeOf(trackSid));
        livekit::SignalRequest request;
        auto* settings = request.mutable_track_setting();
        settings->add_track_sids(trackSid.toStdString());
        settings->set_disabled(false);
        // Clamped before the cast, since -1 would turn into 4294967295.
        settings->set_width(uint32_t(std::max(0, width)));
        settings->set_height(uint32_t(std::max(0, height)));
        send(request);
    }

    void setVolume(const QString& trackSid, double volume) override
    {
        // Kept so that onRemoteTrack() can apply it when the media comes later, also after a
        // rejoin.
        _volumes[trackSid] = volume;
        if (SfuParticipant* owner = ownerOf(trackSid))
            if (const SfuPublication* p = owner->publication(trackSid); p && !p->trackId.isEmpty() && _subscriber)
                _subscriber->setRemoteVolume(p->trackId, volume);
    }

    void getStats(const QString& trackSid, std::function<void(QVariantList)> result) override
    {
        // A sid among our own publications is measured on the sending connection, any other on the
        // receiving one. Without that connection the result is an empty list, delivered before
        // this returns.
        RtcPeer* peer = _local.publication(trackSid) ? _publisher.get() : _subscriber.get();
        if (!peer) {
            result({});
            return;
        }
        peer->getStats(std::move(result));
    }

    void setVideoSink(const QString& trackSid, RtcFrameSink sink) override
    {
        if (!sink)
            _sinks.erase(trackSid);
        else
            _sinks[trackSid] = sink;
        // The stored copy serves media that arrives later; this call serves media already here. An
        // empty sink is passed on as well.
        if (auto id = _trackIds.find(trackSid); id != _trackIds.end() && _subscriber)
            _subscriber->setVideoSink(id->second, std::move(sink), sizeOf(trackSid));
    }

    std::optional<RtcVideoEnvelope> videoEnvelope(const QString& trackSid) const override
    {
        auto t = _localTracks.find(trackSid);
        if (t == _localTracks.end() || !_publisher || t->second.transceiver < 0)
            return std::nullopt;
        return t->second.envelope;
    }

    bool setVideoEnvelope(const QString& trackSid, const RtcVideoEnvelope& envelope) override
    {
        auto t = _localTracks.find(trackSid);
        if (t == _localTracks.end() || !_publisher || t->second.transceiver < 0)
            return false;
        // The envelope is stored only once the connection has taken it, so videoEnvelope() does
        // not report a refused one.
        if (!_publisher->setVideoEnvelope(t->second.transceiver, envelope))
            return false;
        t->second.envelope = envelope;
        return true;
    }

private:
    // A publish request that waits for the server's reply.
    struct Pending {
        std::shared_ptr<RtcLocalTrack> track;
        SfuTrackSource source;
        Done done;
    };
    struct LocalTrack {
        std::shared_ptr<RtcLocalTrack> track;
        SfuTrackSource source = SfuTrackSource::unknown;
        // The number addTrack() gave, also used as the m-line index in negotiatePublisher(); -1
        // when the track has no place on a connection.
        int transceiver = -1;
        RtcVideoEnvelope envelope;
    };

    // The signalling socket. `rejoin`: a reconnection after a drop; `resume`:
    // asks to take up the session whose media connections still run.
    void openSignal(bool rejoin, bool resume = false)
    {
        closeSocket();
        _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QWebSocket* socket = _socket;
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& frame) {
            // A frame from a socket that has since been replaced is ignored.
            if (socket == _socket)
                onFrame(frame);
        });
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (socket == _socket)
                onSocketClosed(socket->closeReason());
        });
        // A connection attempt can fail with an error before it was ever connected. Whichever
        // signal is handled first clears or replaces _socket, so the other one fails the
        // comparison and a drop is handled once.
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
            if (socket == _socket && socket->state() == QAbstractSocket::UnconnectedState)
                onSocketClosed(socket->errorString());
        });
        _rejoining = rejoin;
        QUrl url = _url;
        QString path = url.path();
        if (!path.endsWith(u'/'))
            path += u'/';
        url.setPath(path + QStringLiteral("rtc"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("access_token"), _token);
        query.addQueryItem(QStringLiteral("auto_subscribe"), _options.autoSubscribe ? "1" : "0");
        query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
        query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("15"));
        if (resume) {
            query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
            // _local still holds the sid of the session that dropped, since startResume() leaves
            // it alone.
            query.addQueryItem(QStringLiteral("sid"), _local.sid);
        }
        url.setQuery(query);
        // The address goes to the log without its query: the token stays out.
        qInfo("livekit: signalling to %s",
              qPrintable(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment)));
        socket->open(url);
    }

    void closeSocket()
    {
        if (!_socket)
            return;
        QWebSocket* socket = _socket;
        // Cleared before close(), so that a signal sent while closing no longer matches. The
        // socket may be the sender of the signal being handled right now, so it is deleted later
        // and not here.
        _socket = nullptr;
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }

    void closePeers()
    {
        if (_publisher)
            _publisher->close();
        if (_subscriber)
            _subscriber->close();
        _publisher.reset();
        _subscriber.reset();
        // The negotiation state belongs to the old connections: a busy flag left set would block
        // negotiatePublisher() on the next publisher, and a remote flag left set would send
        // candidates to it too early.
        _publisherBusy = false;
        _publisherAgain = false;
        _publisherRemoteSet = false;
        _subscriberRemoteSet = false;
        _pendingCandidates[0].clear();
        _pendingCandidates[1].clear();
        _midToTrack.clear();
    }

    // Stops the timers, the socket and the media connections, but keeps _remote, _localTracks and
    // _wanted, from which onJoin() rebuilds the session. The caller decides whether an event or a
    // new attempt follows.
    void closeTransport()
    {
        _resuming = false;
        _resumeDeadline.stop();
        _pingTimer.stop();
        closeSocket();
        closePeers();
        _joined = false;
    }

    void finishConnect(const QString& error)
    {
        if (!_connectDone)
            return;
        // Emptied before the call, so the callback runs once and may itself call connect().
        Done done = std::move(_connectDone);
        _connectDone = nullptr;
        done(error);
    }

    void send(const livekit::SignalRequest& request)
    {
        // Without a socket the message is dropped, not queued.
        if (!_socket)
            return;
        std::string bytes;
        request.SerializeToString(&bytes);
        _socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
    }

    // The answer to a drop depends on the state: a resume that fails turns into a full rejoin, a
    // joined session tries a resume first, a first connection that fails reports to connect()'s
    // callback, and a failed rejoin goes on to its next attempt.
    void onSocketClosed(const QString& reason)
    {
        if (_closing)
            return;
        if (_resuming) {
            rejoinInFull();
            return;
        }
        if (_joined && !_rejoining) {
            startResume();
            return;
        }
        // Read before closeTransport() clears _joined.
        const bool wasJoined = _joined || _rejoining;
        closeTransport();
        if (_connectDone && !_rejoining) {
            finishConnect(reason.isEmpty() ? QStringLiteral("the media server closed the connection") : reason);
            return;
        }
        if (wasJoined)
            startReconnect();
    }

    // The signalling dropped while the media connections still run: ask the
    // server to take up the session on a new socket, keeping them. A server
    // that no longer knows it answers with a fresh join instead.
    void startResume()
    {
        // While this is false, publisher() and subscriber() make no new connection, but the
        // existing ones stay in use.
        _joined = false;
        _pingTimer.stop();
        closeSocket();
        _resuming = true;
        if (events.resuming)
            events.resuming();
        // The server has one ping timeout to take the resume; after that the timer gives up and
        // rejoins in full.
        _resumeDeadline.start(int(_pingTimeoutMs));
        openSignal(false, true);
    }

    void rejoinInFull()
    {
        closeTransport();
        _rejoining = true;
        startReconnect();
    }

    void onResumed()
    {
        _resuming = false;
        _resumeDeadline.stop();
        _joined = true;
        // A success gives the next loss its full number of attempts.
        _attempt = 0;
        // Restarts the count of silence. The old time could already lie past the timeout, and the
        // next ping would then drop the new socket.
        _lastHeard = QDateTime::currentMSecsSinceEpoch();
        _pingTimer.start(_pingIntervalMs);
        qInfo("livekit: the session was resumed");
        if (events.reconnected)
            events.reconnected();
    }

    void startReconnect()
    {
        // Told once per loss, since _attempt goes up with each try and returns to 0 only on
        // success or on giving up.
        if (_attempt == 0 && events.reconnecting)
            events.reconnecting();
        if (_attempt >= _options.maxReconnectAttempts) {
            _attempt = 0;
            _rejoining = false;
            // Giving up ends the session as disconnect() does; a new connect() is needed to start
            // again.
            _closing = true;
            if (events.disconnected)
                events.disconnected(SfuDisconnectReason::signalClosed);
            return;
        }
        const auto& delays = _options.reconnectDelaysMs;
        // The last delay repeats: with delays of 1000 and 3000 the tries wait 1000, 3000, 3000 ms
        // and so on. An empty list means no wait.
        const int delay = delays.empty() ? 0 : delays[std::min<std::size_t>(std::size_t(_attempt), delays.size() - 1)];
        ++_attempt;
        if (events.reconnectAttempt)
            events.reconnectAttempt(_attempt, _options.maxReconnectAttempts, delay);
        _rejoining = true;
        QTimer::singleShot(delay, this, [this] {
            if (!_closing)
                openSignal(true);
        });
    }

    void onFrame(const QByteArray& frame)
    {
        livekit::SignalResponse response;
        if (!response.ParseFromArray(frame.constData(), int(frame.size()))) {
            qWarning("livekit: an undecodable signalling frame (%lld bytes) dropped", qint64(frame.size()));
            return;
        }
        // Any readable frame counts as a sign of life, so the pongs below need no handling of
        // their own.
        _lastHeard = QDateTime::currentMSecsSinceEpoch();
        switch (response.message_case()) {
        case livekit::SignalResponse::kJoin:
            if (_resuming) {
                // A fresh session: everything is set up again.
                _resuming = false;
                _resumeDeadline.stop();
                closePeers();
                // Makes onJoin() publish and subscribe again and report a reconnection instead of
                // a first join.
                _rejoining = true;
            }
            onJoin(response.join());
            break;
        case livekit::SignalResponse::kReconnect:
            if (_resuming)
                onResumed();
            break;
        case livekit::SignalResponse::kOffer: onSubscriberOffer(response.offer()); break;
        case livekit::SignalResponse::kAnswer: onPublisherAnswer(response.answer()); break;
        case livekit::SignalResponse::kTrickle: onTrickle(response.trickle()); break;
        case livekit::SignalResponse::kUpdate:
            for (const auto& info : response.update().participants())
                onParticipant(info, true);
            break;
        case livekit::SignalResponse::kTrackPublished: onTrackPublished(response.track_published()); break;
        case livekit::SignalResponse::kTrackUnpublished: {
            const QString sid = QString::fromStdString(response.track_unpublished().track_sid());
            if (_local.publication(sid))
                unpublishTrack(sid);
            break;
        }
        case livekit::SignalResponse::kTrackSubscribed:
            // The confirmation may come before or after the media, so it is noted here and
            // maybeSubscribed() checks the rest.
            _confirmed.insert(QString::fromStdString(response.track_subscribed().track_sid()));
            maybeSubscribed(QString::fromStdString(response.track_subscribed().track_sid()));
            break;
        case livekit::SignalResponse::kSpeakersChanged: onSpeakers(response.speakers_changed()); break;
        case livekit::SignalResponse::kMute: {
            // The server muted one of our tracks.
            const QString sid = QString::fromStdString(response.mute().sid());
            for (auto& p : _local.publications)
                if (p.sid == sid) {
                    // Unlike setTrackMuted(), this sends no request back, as the server already
                    // knows the state.
                    p.muted = response.mute().muted();
                    if (auto t = _localTracks.find(sid); t != _localTracks.end())
                        t->second.track->setEnabled(!p.muted);
                }
            break;
        }
        case livekit::SignalResponse::kLeave: onLeave(response.leave()); break;
        case livekit::SignalResponse::kPongResp:
        case livekit::SignalResponse::kPong: break;
        default: break;
        }
    }

    void onJoin(const livekit::JoinResponse& join)
    {
        _local = SfuParticipant{};
        _local.sid = QString::fromStdString(join.participant().sid());
        _local.identity = QString::fromStdString(join.participant().identity());
        _local.name = QString::fromStdString(join.participant().name());
        // Kept to tell after a rejoin who is new and who has left.
        const std::map<QString, SfuParticipant> before = _remote;
        _remote.clear();
        _order.clear();
        // Confirmations and media track ids belong to the old connections. _wanted, _sinks, _sizes
        // and _volumes are kept and applied again.
        _confirmed.clear();
        _trackIds.clear();
        RtcConfig config;
        for (const auto& server : join.ice_servers()) {
            RtcIceServer ice;
            for (const auto& url : server.urls())
                ice.urls.append(QString::fromStdString(url));
            ice.username = QString::fromStdString(server.username());
            ice.credential = QString::fromStdString(server.credential());
            config.iceServers.push_back(std::move(ice));
        }
        // A server on this machine gathers on loopback alone; our other
        // addresses could reach it only over ICE-TCP.
        if (livekitLoopbackHost(_url))
            config.localAddresses.append(QStringLiteral("127.0.0.1"));
        // The Opus encoder as the room's options ask. RED is never offered.
        config.audioBitrate = _options.audioBitrate;
        config.audioDtx = _options.dtx;
        makePeers(config);
        // Must come before the steps below: publishTrack() refuses, and publisher() and
        // subscriber() make nothing, while this is false.
        _joined = true;
        // The server's seconds, within sane bounds before they become milliseconds.
        _pingIntervalMs = std::clamp(join.ping_interval() > 0 ? join.ping_interval() : 5, 1, 60) * 1000;
        // A timeout of 0 becomes 15 and 1000 becomes 300, so the result lies between 1000 and
        // 300000 ms. The interval above works the same way, with 5 for 0 and a range of 1000 to
        // 60000 ms.
        _pingTimeoutMs = qint64(std::clamp(join.ping_timeout() > 0 ? join.ping_timeout() : 15, 1, 300)) * 1000;
        _lastHeard = QDateTime::currentMSecsSinceEpoch();
        _pingTimer.start(_pingIntervalMs);
        // Taken before the flag is cleared for the new session.
        const bool rejoined = _rejoining;
        _rejoining = false;
        _attempt = 0;
        // After a rejoin, a participant known before is filled in without a participantConnected
        // event.
        for (const auto& info : join.other_participants())
            onParticipant(info, !rejoined || !before.count(QString::fromStdString(info.sid())));
        if (rejoined) {
            // Participants that left while we were away.
            for (const auto& [sid, p] : before)
                if (!_remote.count(sid) && events.participantDisconnected)
                    events.participantDisconnected(p);
            // Runs after the remote participants are in place and before reconnected is sent, but
            // the tracks are published again only as the server's replies come in.
            republish();
            // A copy is walked because setSubscribed() inserts into _wanted. Sids that have no
            // owner now are skipped but stay in the set.
            for (const QString& sid : QStringList(_wanted.values()))
                if (ownerOf(sid))
                    setSubscribed(sid, true);
            if (events.reconnected)
                events.reconnected();
        }
        // Does nothing when connect()'s callback has already run.
        finishConnect(QString());
    }

    // The connections are made when first needed: a listener who publishes
    // nothing never has a publisher connection.
    void makePeers(const RtcConfig& config)
    {
        closePeers();
        _rtcConfig = config;
    }

    RtcPeer* publisher()
    {
        // Made only while joined, since _rtcConfig holds the servers named in the join.
        if (!_publisher && _joined) {
            _publisher = _engine.createPeer(_rtcConfig);
            _publisher->onIceCandidate = [this](const RtcCandidate& c) { sendCandidate(c, livekit::PUBLISHER); };
        }
        return _publisher.get();
    }

    RtcPeer* subscriber()
    {
        if (!_subscriber && _joined) {
            _subscriber = _engine.createPeer(_rtcConfig);
            _subscriber->onIceCandidate = [this](const RtcCandidate& c) { sendCandidate(c, livekit::SUBSCRIBER); };
            _subscriber->onTrack = [this](const RtcRemoteTrack& track) { onRemoteTrack(track); };
        }
        return _subscriber.get();
    }

    void republish()
    {
        // A muted track goes out muted again: the request carries its state.
        std::map<QString, LocalTrack> tracks;
        // Moved out first: the server names the tracks anew in its replies, and onTrackPublished()
        // fills _localTracks under those sids.
        tracks.swap(_localTracks);
        _local.publications.clear();
        for (const auto& [sid, local] : tracks)
            publishTrack(local.track, local.source, [](const QString&) {});
    }

    void sendCandidate(const RtcCandidate& candidate, livekit::SignalTarget target)
    {
        // Candidates travel as JSON in the shape of WebRTC's RTCIceCandidateInit, which
        // onTrickle() reads back.
        QJsonObject init;
        init.insert(QStringLiteral("candidate"), candidate.candidate);
        init.insert(QStringLiteral("sdpMid"), candidate.sdpMid);
        init.insert(QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex);
        livekit::SignalRequest request;
        request.mutable_trickle()->set_candidateinit(
            QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
        request.mutable_trickle()->set_target(target);
        send(request);
    }

    void onTrickle(const livekit::TrickleRequest& trickle)
    {
        const QJsonObject init =
            QJsonDocument::fromJson(QByteArray::fromStdString(trickle.candidateinit())).object();
        RtcCandidate candidate;
        candidate.candidate = init.value(QStringLiteral("candidate")).toString();
        candidate.sdpMid = init.value(QStringLiteral("sdpMid")).toString();
        candidate.sdpMLineIndex = init.value(QStringLiteral("sdpMLineIndex")).toInt();
        // Unreadable JSON ends here too, since it gives an empty object and so an empty candidate.
        if (candidate.candidate.isEmpty())
            return;
        // The same index serves everywhere: 0 is the publisher and 1 the subscriber, also in
        // _pendingCandidates and flushCandidates().
        const int which = trickle.target() == livekit::SUBSCRIBER ? 1 : 0;
        RtcPeer* peer = which ? _subscriber.get() : _publisher.get();
        const bool ready = which ? _subscriberRemoteSet : _publisherRemoteSet;
        // A peer connection takes candidates only once it has its remote description, so early
        // ones wait for flushCandidates().
        if (!peer || !ready) {
            _pendingCandidates[which].push_back(candidate);
            return;
        }
        const QString refused = peer->addIceCandidate(candidate);
        if (!refused.isEmpty())
            qWarning("livekit: a candidate was refused: %s", qPrintable(refused));
    }

    void flushCandidates(int which)
    {
        RtcPeer* peer = which ? _subscriber.get() : _publisher.get();
        auto pending = std::move(_pendingCandidates[which]);
        _pendingCandidates[which].clear();
        for (const auto& c : pending)
            if (peer)
                peer->addIceCandidate(c);
    }

    // Answers the server's offer in a fixed order: remote description, waiting candidates, answer,
    // local description, and only then the reply. Each step starts in the callback of the one
    // before it and stops if the room is gone or the connection has been replaced.
    void onSubscriberOffer(const livekit::SessionDescription& offer)
    {
        if (!subscriber())
            return;
        // Stored before the description is applied, because onRemoteTrack() needs the mapping as
        // soon as tracks appear.
        for (const auto& [mid, sid] : offer.mid_to_track_id())
            _midToTrack[QString::fromStdString(mid)] = QString::fromStdString(sid);
        RtcPeer* peer = _subscriber.get();
        QPointer<LiveKitRoom> self(this);
        peer->setRemoteDescription(
            RtcSdpType::offer, QString::fromStdString(offer.sdp()), [this, self, peer](const QString& error) {
                // self is tested first, since _subscriber can be read only while the room exists.
                // peer may be dangling, so it is only compared until it proves to be the current
                // connection.
                if (!self || peer != _subscriber.get())
                    return;
                if (!error.isEmpty()) {
                    qWarning("livekit: the server's offer was refused: %s", qPrintable(error));
                    return;
                }
                _subscriberRemoteSet = true;
                flushCandidates(1);
                peer->createAnswer([this, self, peer](const QString& sdp, const QString& error) {
                    if (!self || peer != _subscriber.get())
                        return;
                    if (!error.isEmpty()) {
                        qWarning("livekit: no answer to the server's offer: %s", qPrintable(error));
                        return;
                    }
                    peer->setLocalDescription(RtcSdpType::answer, sdp, [this, self, peer, sdp](const QString& error) {
                        if (!self || peer != _subscriber.get() || !error.isEmpty())
                            return;
                        livekit::SignalRequest request;
                        request.mutable_answer()->set_type("answer");
                        request.mutable_answer()->set_sdp(sdp.toStdString());
                        send(request);
                    });
                });
            });
    }

    void onTrackPublished(const livekit::TrackPublishedResponse& published)
    {
        const QString cid = QString::fromStdString(published.cid());
        auto it = _pending.find(cid);
        // A reply that matches no waiting request is ignored.
        if (it == _pending.end())
            return;
        Pending pending = std::move(it->second);
        _pending.erase(it);
        SfuPublication publication = livekitPublication(published.track());
        // Our own tracks count as subscribed from the start, and the cid serves as their media id.
        publication.subscribed = true;
        publication.trackId = cid;
        publication.source = pending.source;
        LocalTrack local{pending.track, pending.source, -1, {}};
        if (RtcPeer* peer = publisher()) {
            local.transceiver = peer->addTrack(pending.track, _local.sid);
            // The codec choice must be made before the offer, because the offer lists the codecs.
            if (local.transceiver >= 0 && pending.track->kind() == RtcKind::video && !_options.videoCodec.isEmpty())
                peer->setCodecPreferences(local.transceiver, {_options.videoCodec});
        }
        // Stored before negotiating, because the offer's callback reads _localTracks to name the
        // m-lines.
        _localTracks[publication.sid] = local;
        _local.publications.push_back(publication);
        negotiatePublisher();
        if (pending.done)
            pending.done(QString());
        if (events.localTrackPublished)
            events.localTrackPublished(publication);
    }

    // One offer is out at a time. A call made while another offer waits for its answer only sets
    // _publisherAgain, so three tracks added meanwhile lead to a single further offer, started
    // from onPublisherAnswer().
    void negotiatePublisher()
    {
        if (!_publisher)
            return;
        if (_publisherBusy) {
            _publisherAgain = true;
            return;
        }
        _publisherBusy = true;
        RtcPeer* peer = _publisher.get();
        QPointer<LiveKitRoom> self(this);
        peer->createOffer([this, self, peer](const QString& sdp, const QString& error) {
            if (!self || peer != _publisher.get())
                return;
            if (!error.isEmpty()) {
                qWarning("livekit: no offer to publish with: %s", qPrintable(error));
                _publisherBusy = false;
                return;
            }
            peer->setLocalDescription(RtcSdpType::offer, sdp, [this, self, peer, sdp](const QString& error) {
                if (!self || peer != _publisher.get())
                    return;
                if (!error.isEmpty()) {
                    _publisherBusy = false;
                    return;
                }
                livekit::SignalRequest request;
                auto* offer = request.mutable_offer();
                offer->set_type("offer");
                // Which m-line carries which track: the transceivers go in
                // the order they were added.
                const QStringList mids = livekitSdpMids(sdp);
                std::map<int, QString> cids;
                for (const auto& [sid, local] : _localTracks)
                    if (local.transceiver >= 0 && local.transceiver < mids.size()) {
                        (*offer->mutable_mid_to_track_id())[mids[local.transceiver].toStdString()] =
                            sid.toStdString();
                        cids[local.transceiver] = local.track->id();
                    }
                // Only the copy for the server is renamed; the local description keeps the SDP as
                // the media layer made it.
                offer->set_sdp(livekitNamedTracks(sdp, cids, _local.sid).toStdString());
                send(request);
            });
        });
    }

    void onPublisherAnswer(const livekit::SessionDescription& answer)
    {
        if (!_publisher)
            return;
        RtcPeer* peer = _publisher.get();
        QPointer<LiveKitRoom> self(this);
        peer->setRemoteDescription(RtcSdpType::answer, QString::fromStdString(answer.sdp()),
                                   [this, self, peer](const QString& error) {
                                       if (!self || peer != _publisher.get())
                                           return;
                                       if (!error.isEmpty())
                                           qWarning("livekit: the server's answer was refused: %s", qPrintable(error));
                                       _publisherRemoteSet = true;
                                       flushCandidates(0);
                                       // The answer ends the round, so a request held back
                                       // meanwhile can run now.
                                       _publisherBusy = false;
                                       if (_publisherAgain) {
                                           _publisherAgain = false;
                                           negotiatePublisher();
                                       }
                                   });
    }

    void onRemoteTrack(const RtcRemoteTrack& track)
    {
        QString sid = _midToTrack.value(track.mid);
        // Without a mapping, the sid is the part of the stream id after the bar: "PA_1|TR_7" gives
        // TR_7.
        if (sid.isEmpty() && !track.streamIds.isEmpty())
            sid = track.streamIds.first().section(u'|', 1, 1);
        SfuParticipant* owner = sid.isEmpty() ? nullptr : ownerOf(sid);
        if (!owner)
            return;
        _trackIds[sid] = track.id;
        for (auto& p : owner->publications)
            if (p.sid == sid)
                p.trackId = track.id;
        // Volume and sink may have been set before the media came; they can be applied now that
        // the track has an id.
        if (auto v = _volumes.find(sid); v != _volumes.end() && _subscriber)
            _subscriber->setRemoteVolume(track.id, v->second);
        if (auto k = _sinks.find(sid); k != _sinks.end() && _subscriber)
            _subscriber->setVideoSink(track.id, k->second, sizeOf(sid));
        maybeSubscribed(sid);
    }

    // Subscribed once we asked, the server confirmed and the media arrived.
    void maybeSubscribed(const QString& sid)
    {
        // The three conditions can be met in any order, so setSubscribed(), the server's
        // confirmation and onRemoteTrack() each call here, and the last of them to come sends the
        // event.
        if (!_wanted.contains(sid) || !_confirmed.contains(sid) || !_trackIds.count(sid))
            return;
        SfuParticipant* owner = ownerOf(sid);
        if (!owner)
            return;
        // Testing subscribed keeps a repeated call from sending the event twice.
        for (auto& p : owner->publications)
            if (p.sid == sid && !p.subscribed) {
                p.subscribed = true;
                p.trackId = _trackIds[sid];
                if (events.trackSubscribed)
                    events.trackSubscribed(*owner, p);
            }
    }

    void markSubscribed(const QString& sid, bool on)
    {
        // A later subscription needs a new confirmation from the server; the media track id is
        // kept.
        _confirmed.remove(sid);
        SfuParticipant* owner = ownerOf(sid);
        if (!owner)
            return;
        for (auto& p : owner->publications)
            if (p.sid == sid && p.subscribed != on) {
                p.subscribed = on;
                if (!on && events.trackUnsubscribed)
                    events.trackUnsubscribed(*owner, p);
            }
    }

    QSize sizeOf(const QString& trackSid) const
    {
        auto it = _sizes.find(trackSid);
        return it == _sizes.end() ? QSize() : it->second;
    }

    // Searches the publications of all remote participants. The pointer leads into _remote and is
    // good until that participant is removed; our own tracks are not found.
    SfuParticipant* ownerOf(const QString& trackSid)
    {
        for (auto& [sid, p] : _remote)
            if (p.publication(trackSid))
                return &p;
        return nullptr;
    }

    void onParticipant(const livekit::ParticipantInfo& info, bool announce)
    {
        const QString sid = QString::fromStdString(info.sid());
        // An entry for ourselves is skipped: our own state is kept in _local.
        if (sid == _local.sid || sid.isEmpty())
            return;
        auto it = _remote.find(sid);
        if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
            if (it == _remote.end())
                return;
            // Copied, since the event is sent after the entry has been erased.
            SfuParticipant gone = it->second;
            _remote.erase(it);
            _order.removeAll(sid);
            // Without this, the tracks of someone who left would stay in _wanted and in the other
            // track tables.
            for (const auto& p : gone.publications) {
                _wanted.remove(p.sid);
                _confirmed.remove(p.sid);
                _trackIds.erase(p.sid);
            }
            _speakers.remove(gone.identity);
            if (events.participantDisconnected)
                events.participantDisconnected(gone);
            return;
        }
        std::vector<SfuPublication> incoming;
        for (const auto& track : info.tracks())
            incoming.push_back(livekitPublication(track));
        if (it == _remote.end()) {
            SfuParticipant p;
            p.sid = sid;
            p.identity = QString::fromStdString(info.identity());
            p.name = QString::fromStdString(info.name());
            p.publications = incoming;
            _remote.emplace(sid, p);
            _order.append(sid);
            if (announce && events.participantConnected)
                events.participantConnected(p);
            // Sent even when announce is false, which holds back participantConnected alone.
            for (const auto& pub : incoming)
                if (events.trackPublished)
                    events.trackPublished(_remote[sid], pub);
            return;
        }
        SfuParticipant& p = it->second;
        p.name = QString::fromStdString(info.name());
        // Gone publications.
        for (auto old = p.publications.begin(); old != p.publications.end();) {
            // Publications are matched by sid: with A and B known and B and C incoming, A is
            // removed here and C is added below.
            const bool kept = std::any_of(incoming.begin(), incoming.end(),
                                          [&](const SfuPublication& n) { return n.sid == old->sid; });
            if (kept) {
                ++old;
                continue;
            }
            SfuPublication gone = *old;
            old = p.publications.erase(old);
            _wanted.remove(gone.sid);
            _confirmed.remove(gone.sid);
            _trackIds.erase(gone.sid);
            // For a subscribed track, unsubscribed is told before unpublished; one that was not
            // subscribed gives only the second event.
            if (gone.subscribed && events.trackUnsubscribed)
                events.trackUnsubscribed(p, gone);
            if (events.trackUnpublished)
                events.trackUnpublished(p, gone);
        }
        for (const auto& n : incoming) {
            auto existing = std::find_if(p.publications.begin(), p.publications.end(),
                                         [&](const SfuPublication& o) { return o.sid == n.sid; });
            if (existing == p.publications.end()) {
                p.publications.push_back(n);
                if (events.trackPublished)
                    events.trackPublished(p, n);
                continue;
            }
            // For a publication already known, only the mute state is taken over, and an unchanged
            // state gives no event.
            if (existing->muted != n.muted) {
                existing->muted = n.muted;
                const SfuPublication copy = *existing;
                if (n.muted && events.trackMuted)
                    events.trackMuted(p, copy);
                if (!n.muted && events.trackUnmuted)
                    events.trackUnmuted(p, copy);
            }
        }
    }

    void onSpeakers(const livekit::SpeakersChanged& changed)
    {
        // The message lists changes and not the full set, so _speakers carries the state from one
        // message to the next. Sids that match no participant are skipped.
        for (const auto& speaker : changed.speakers()) {
            const QString sid = QString::fromStdString(speaker.sid());
            QString identity;
            if (sid == _local.sid)
                identity = _local.identity;
            else if (auto it = _remote.find(sid); it != _remote.end())
                identity = it->second.identity;
            if (identity.isEmpty())
                continue;
            if (speaker.active())
                _speakers.insert(identity);
            else
                _speakers.remove(identity);
        }
        if (events.activeSpeakersChanged) {
            QStringList list = _speakers.values();
            // A QSet has no fixed order; sorting gives equal sets equal lists.
            list.sort();
            events.activeSpeakersChanged(list);
        }
    }

    void onLeave(const livekit::LeaveRequest& leave)
    {
        // Unless the action is to disconnect, a leave that allows reconnecting skips the resume
        // and goes straight to a full rejoin.
        if (leave.action() != livekit::LeaveRequest::DISCONNECT && leave.can_reconnect()) {
            closeTransport();
            _rejoining = true;
            startReconnect();
            return;
        }
        const bool wasJoined = _joined;
        _closing = true;
        closeTransport();
        const SfuDisconnectReason reason = livekitReasonFrom(leave.reason());
        // A leave that comes before the join answers connect() and sends no disconnected event.
        if (_connectDone) {
            finishConnect(QStringLiteral("the media server refused the join (%1)").arg(sfuDisconnectReasonName(reason)));
            return;
        }
        if (wasJoined && events.disconnected)
            events.disconnected(reason);
    }

    void sendPing()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Checked only at each ping, so silence is noticed up to one interval late: with 5000 and
        // 15000 ms, after about 15 to 20 seconds.
        if (now - _lastHeard > _pingTimeoutMs) {
            // A stalled signalling socket: drop it and resume on a new one.
            qWarning("livekit: no word from the media server for %lld ms, reconnecting", now - _lastHeard);
            startResume();
            return;
        }
        livekit::SignalRequest request;
        request.mutable_ping_req()->set_timestamp(now);
        send(request);
    }

    // Not owned. It must outlive the room, which makes its connections from it.
    RtcEngine& _engine;
    SfuRoomOptions _options;
    RtcConfig _rtcConfig;
    QUrl _url;
    QString _token;
    Done _connectDone;
    QWebSocket* _socket = nullptr;
    QTimer _pingTimer;
    QTimer _resumeDeadline;
    int _pingIntervalMs = 5000;
    qint64 _lastHeard = 0;
    qint64 _pingTimeoutMs = 15000;
    // True from the join until the session is lost or ended; false during a resume.
    bool _joined = false;
    // The session has ended by request, by the server or after the last attempt. onSocketClosed()
    // and the reconnect timer do nothing while it is set.
    bool _closing = false;
    bool _rejoining = false;
    bool _resuming = false;
    int _attempt = 0;

    std::unique_ptr<RtcPeer> _publisher;
    std::unique_ptr<RtcPeer> _subscriber;
    bool _publisherBusy = false;
    bool _publisherAgain = false;
    bool _publisherRemoteSet = false;
    bool _subscriberRemoteSet = false;
    // Candidates that came before the remote description: [0] for the publisher, [1] for the
    // subscriber.
    std::vector<RtcCandidate> _pendingCandidates[2];
    // From the mid of a received m-line to the track's sid, filled from the server's offers.
    QHash<QString, QString> _midToTrack;

    SfuParticipant _local;
    std::map<QString, SfuParticipant> _remote;
    QStringList _order;
    // Keyed by cid, as the server has given no sid yet; _localTracks is keyed by sid.
    std::map<QString, Pending> _pending;
    std::map<QString, LocalTrack> _localTracks;
    std::map<QString, RtcFrameSink> _sinks;
    std::map<QString, QSize> _sizes;  // asked with setVideoDimensions
    // Sids we asked to receive. They outlive a rejoin, unlike _confirmed.
    QSet<QString> _wanted;
    QSet<QString> _confirmed;
    // From a track's sid to the id the media layer gave the received track.
    std::map<QString, QString> _trackIds;
    std::map<QString, double> _volumes;
    // Holds identities, not sids, since that is what activeSpeakersChanged gives out.
    QSet<QString> _speakers;
};

}  // namespace

std::unique_ptr<SfuRoom> makeLiveKitRoom(RtcEngine& engine, SfuRoomOptions options)
{
    return std::make_unique<LiveKitRoom>(engine, std::move(options));
}

}  // namespace kestu::platform
