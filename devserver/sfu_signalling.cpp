// The test SFU's signalling: a participant's socket, its joining, losing
// and resuming the signal, leaving, and each signal request.
#include "devserver/sfu_parts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtWebSockets/QWebSocket>

namespace kestu::devserver {

// Admits a new signalling socket: checks its path and token, then either hands it to `resume` or
// builds a fresh participant with both connections. Every refusal closes the socket and schedules
// its deletion, since no participant owns it yet.
void TestSfu::Impl::onSocket(QWebSocket* socket)
{
    const QUrl url = socket->requestUrl();
    if (url.path() != QLatin1String("/rtc")) {
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("not found"));
        socket->deleteLater();
        return;
    }
    // The token rides in the query or, as newer clients send it, in the
    // request's header.
    QString token = QUrlQuery(url).queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
    const QByteArray authorization = socket->request().rawHeader("Authorization");
    // The header counts only when the query gave no token; 7 is the length of "Bearer " with its
    // space.
    if (token.isEmpty() && authorization.startsWith("Bearer "))
        token = QString::fromLatin1(authorization.mid(7).trimmed());
    QString why;
    // The grant is the only source of identity, name and room below; the query never supplies
    // them.
    const auto grant = checkSfuToken(token, options.apiKey, options.secret, now(), &why);
    if (!grant) {
        qInfo("sfu: join refused: %s", qPrintable(why));
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, why);
        socket->deleteLater();
        return;
    }
    // A client back within the resume window takes up its session: its
    // media connections never stopped.
    const QUrlQuery query(url);
    // A resume request never falls through to a fresh join: it either resumes or is refused. The
    // sid alone is not enough, as the token must grant the same identity and room the session was
    // opened with.
    if (query.queryItemValue(QStringLiteral("reconnect")) == QLatin1String("1")) {
        SfuParticipant* p = bySid(query.queryItemValue(QStringLiteral("sid")));
        if (p && p->identity == grant->identity && p->room == grant->room) {
            resume(*p, socket);
            return;
        }
        // The client rejoins in full on a new socket.
        qInfo("sfu: no session to resume for %s", qPrintable(grant->identity));
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("session not found"));
        socket->deleteLater();
        return;
    }
    // One seat per identity: a newer connection takes it over.
    for (auto& [sid, p] : participants)
        if (p->identity == grant->identity && p->room == grant->room) {
            // The leave goes out while the old participant still has its socket, because
            // `removeParticipant` closes it. That call also erases from the map being iterated, so
            // the loop must stop right after it.
            livekit::SignalResponse leave;
            leave.mutable_leave()->set_reason(livekit::DUPLICATE_IDENTITY);
            send(*p, leave);
            removeParticipant(sid);
            break;
        }
    auto participant = std::make_unique<SfuParticipant>();
    SfuParticipant& p = *participant;
    // Participants and tracks draw on one counter, so a first participant is PA_1 and the track it
    // then adds is TR_2. A sid is not reused while the server lives, so a late callback holding an
    // old one finds nobody.
    p.sid = QStringLiteral("PA_%1").arg(++serial);
    p.identity = grant->identity;
    p.name = grant->name;
    p.room = grant->room;
    const QString autoSubscribe = query.queryItemValue(QStringLiteral("auto_subscribe"));
    // Automatic subscription is the default: a missing parameter or any value other than "0" and
    // "false" leaves it on.
    p.autoSubscribe = autoSubscribe != QLatin1String("0") && autoSubscribe != QLatin1String("false");
    // Set before the connections are made, so that `removeParticipant` finds the socket and
    // disposes of it if one of them fails.
    p.socket = socket;
    socket->setParent(owner);
    // Moving the pointer into the map doesn't move the participant itself, so `p` stays valid from
    // here on.
    participants.emplace(p.sid, std::move(participant));
    if (!makeConnection(p, p.pub, true) || !makeConnection(p, p.sub, false)) {
        socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("no media engine"));
        // This frees the participant, so `p` must not be touched afterwards.
        removeParticipant(p.sid);
        return;
    }
    // Frames are taken only from here on, when both connections exist for an offer or a candidate
    // to reach.
    attach(p, socket);

    // The join response goes out ahead of the room update and the first offer, so the client knows
    // its own sid and who is present before anything refers to them.
    livekit::SignalResponse response;
    auto* join = response.mutable_join();
    join->mutable_room()->set_sid(("RM_" + p.room).toStdString());
    join->mutable_room()->set_name(p.room.toStdString());
    describe(p, join->mutable_participant());
    for (auto& [osid, other] : participants)
        if (other.get() != &p && other->room == p.room)
            describe(*other, join->add_other_participants());
    join->set_server_version("velk-sfu");
    join->set_ping_interval(5);
    join->set_ping_timeout(15);
    join->set_subscriber_primary(false);
    send(p, response);
    broadcastUpdate(p);
    qInfo("sfu: %s joined %s", qPrintable(p.identity), qPrintable(p.room));
    // The receiving connection is offered at once: it carries the data
    // channels, and what an automatic subscription brings.
    negotiateSubscriber(p);
    // This covers the tracks already published; those added later reach the participant through
    // the add-track request in `onFrame`.
    if (p.autoSubscribe)
        for (const auto& [osid, other] : participants)
            if (other.get() != &p && other->room == p.room)
                for (const auto& t : other->tracks)
                    subscribe(p, t.sid, true);
}

// Ties a socket to a participant, for a fresh join and a resume alike. The handlers capture the
// sid and look the participant up on each call, so a signal that arrives after its removal finds
// none instead of a dangling reference.
void TestSfu::Impl::attach(SfuParticipant& p, QWebSocket* socket)
{
    p.socket = socket;
    socket->setParent(owner);
    const QString sid = p.sid;
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, owner,
                     [this, sid](const QByteArray& frame) { onFrame(sid, frame); });
    QObject::connect(socket, &QWebSocket::disconnected, owner, [this, sid, socket] { signalLost(sid, socket); });
}

// The signalling socket went without a leave: the session waits for a
// resume, then ends.
void TestSfu::Impl::signalLost(const QString& sid, QWebSocket* socket)
{
    SfuParticipant* p = bySid(sid);
    // A socket that has since been replaced must not end the session its successor carries.
    if (!p || p->socket != socket)
        return;
    p->socket->disconnect(owner);
    // Deletion is deferred because this runs from the socket's own `disconnected` signal.
    p->socket->deleteLater();
    p->socket = nullptr;
    // The timer remembers which absence it belongs to. Say the first drop makes this 1, a resume
    // raises it to 2 and a second drop to 3: the first timer then fires with 1, sees 3 and leaves
    // the session its full second window.
    const int absence = ++p->absence;
    qInfo("sfu: %s lost its signalling; its session waits %lld ms", qPrintable(p->identity),
          qint64(options.resumeWindowMs));
    QTimer::singleShot(options.resumeWindowMs, owner, [this, sid, absence] {
        SfuParticipant* p = bySid(sid);
        if (p && !p->socket && p->absence == absence)
            removeParticipant(sid);
    });
}

void TestSfu::Impl::resume(SfuParticipant& p, QWebSocket* socket)
{
    // The client can be back before the server notices the drop. The old socket's handlers go
    // first, since closing it could otherwise call `signalLost` while `p.socket` still points to
    // it.
    if (p.socket) {
        p.socket->disconnect(owner);
        p.socket->close();
        p.socket->deleteLater();
    }
    // Makes a timer still pending from the last drop stale, even if the signalling is lost again
    // before it fires.
    ++p.absence;
    attach(p, socket);
    livekit::SignalResponse response;
    response.mutable_reconnect()->mutable_server_info()->set_version("velk-sfu");
    send(p, response);
    // What changed in the room meanwhile.
    livekit::SignalResponse update;
    // Carries the present state of everyone else in the room, not a difference; when the
    // participant is alone, nothing is sent.
    for (auto& [osid, other] : participants)
        if (other.get() != &p && other->room == p.room)
            describe(*other, update.mutable_update()->add_participants());
    if (update.update().participants_size() > 0)
        send(p, update);
    qInfo("sfu: %s resumed in %s", qPrintable(p.identity), qPrintable(p.room));
}

// Takes the sid by value: a caller may name it by the key of the entry
// this erases.
void TestSfu::Impl::removeParticipant(const QString sid)
{
    auto it = participants.find(sid);
    if (it == participants.end())
        return;
    // Taken out of the map first: lookups by sid no longer find the participant, while the object
    // lives until the end of this function for the teardown and the final update.
    std::unique_ptr<SfuParticipant> p = std::move(it->second);
    participants.erase(it);
    // Drops both the subscriptions this participant was waiting for and those others were waiting
    // for on its tracks.
    std::erase_if(waitingSubscriptions, [&](const auto& w) {
        return w.first == sid
               || std::any_of(p->tracks.begin(), p->tracks.end(), [&](const SfuTrack& t) { return t.sid == w.second; });
    });
    {
        // The server's lock is taken before each stream's own. Code that needs both must keep this
        // order, or two threads could each wait for the other.
        std::lock_guard lock(mutex);
        for (auto& [trackSid, stream] : streams) {
            std::lock_guard own(stream->mutex);
            auto& list = stream->forwards;
            for (auto f = list.begin(); f != list.end();) {
                if (f->subscriberSid == sid) {
                    // Erasing the entry alone would not give up the pad and pipeline it refers to.
                    sfuReleaseForward(*f);
                    f = list.erase(f);
                } else {
                    ++f;
                }
            }
        }
        for (auto m = trackOfMid.begin(); m != trackOfMid.end();)
            m = m->first.first == sid ? trackOfMid.erase(m) : std::next(m);
        payloadMids.erase(sid);
        levelExtensions.erase(sid);
        // Receiving threads keep the stream they last found together with this count; raising it
        // tells them that what they hold may be out of date.
        routes.fetch_add(1, std::memory_order_release);
    }
    // The map holds a reference to each transceiver, which is given back here, before the
    // pipelines stop.
    for (auto& [trackSid, t] : p->sendTransceivers)
        gst_object_unref(t);
    p->sendTransceivers.clear();
    // Subscribers of its tracks no longer get them.
    for (const auto& t : p->tracks)
        dropStream(sid, t);
    sfuStopPipeline(p->pub);
    sfuStopPipeline(p->sub);
    if (p->socket) {
        // Without its handlers, closing the socket can't lead back into `signalLost`.
        p->socket->disconnect(owner);
        p->socket->close();
        p->socket->deleteLater();
        p->socket = nullptr;
    }
    broadcastUpdate(*p, true);
    qInfo("sfu: %s left %s", qPrintable(p->identity), qPrintable(p->room));
}

// Handles one binary frame, a serialized signal request. After the request it brings the table
// from media lines to tracks up to date, whatever the request was.
void TestSfu::Impl::onFrame(const QString& sid, const QByteArray& frame)
{
    SfuParticipant* p = bySid(sid);
    if (!p)
        return;
    livekit::SignalRequest request;
    if (!request.ParseFromArray(frame.constData(), int(frame.size()))) {
        // Only the frame is lost; the socket and the session go on.
        qWarning("sfu: an undecodable frame from %s dropped", qPrintable(p->identity));
        return;
    }
    switch (request.message_case()) {
    case livekit::SignalRequest::kOffer: onPublisherOffer(*p, request.offer()); break;
    case livekit::SignalRequest::kAnswer: onSubscriberAnswer(*p, request.answer()); break;
    case livekit::SignalRequest::kTrickle: {
        const QJsonObject init =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.trickle().candidateinit())).object();
        const QByteArray candidate = init.value("candidate").toString().toUtf8();
        // Any target other than the subscriber means the publisher connection. A candidate with
        // empty text is not passed on.
        GstElement* webrtc = request.trickle().target() == livekit::SUBSCRIBER ? p->sub.webrtc : p->pub.webrtc;
        if (webrtc && !candidate.isEmpty())
            g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(init.value("sdpMLineIndex").toInt()),
                                  candidate.constData());
        break;
    }
    case livekit::SignalRequest::kAddTrack: {
        const auto& add = request.add_track();
        // `mid` and `encoding` stay empty here; until a publisher offer fills in `mid`, the loop
        // at the end of this method skips the track.
        SfuTrack track;
        track.sid = QStringLiteral("TR_%1").arg(++serial);
        track.cid = QString::fromStdString(add.cid());
        track.info.set_sid(track.sid.toStdString());
        track.info.set_type(add.type());
        track.info.set_name(add.name());
        track.info.set_muted(add.muted());
        track.info.set_source(add.source());
        track.info.set_width(add.width());
        track.info.set_height(add.height());
        track.info.set_disable_dtx(add.disable_dtx());
        track.info.set_disable_red(add.disable_red());
        track.info.set_mime_type(add.type() == livekit::AUDIO ? "audio/opus" : "");
        {
            // The stream is registered before the track is announced or subscribed to, so that
            // `subscribe` can find it. The lock ends with this block, before those calls.
            auto stream = std::make_shared<SfuStream>();
            stream->muted = add.muted();
            stream->video = add.type() == livekit::VIDEO;
            std::lock_guard lock(mutex);
            streams[track.sid] = std::move(stream);
            routes.fetch_add(1, std::memory_order_release);
        }
        p->tracks.push_back(track);
        livekit::SignalResponse response;
        // The client's own id goes back beside the new sid, so it can match the answer to its
        // request.
        response.mutable_track_published()->set_cid(add.cid());
        *response.mutable_track_published()->mutable_track() = track.info;
        send(*p, response);
        broadcastUpdate(*p);
        for (const auto& [osid, other] : participants)
            if (other.get() != p && other->room == p->room && other->autoSubscribe)
                subscribe(*other, track.sid, true);
        break;
    }
    case livekit::SignalRequest::kMute: {
        const QString trackSid = QString::fromStdString(request.mute().sid());
        // Only the sender's own tracks are searched, so naming someone else's track mutes nothing.
        for (auto& t : p->tracks)
            if (t.sid == trackSid) {
                t.info.set_muted(request.mute().muted());
                // The flag is atomic, so the streaming threads see the change without a lock being
                // taken here.
                if (const auto stream = this->stream(trackSid))
                    stream->muted = request.mute().muted();
            }
        broadcastUpdate(*p);
        break;
    }
    case livekit::SignalRequest::kSubscription: {
        // Tracks are named alone, by participant, or both ways at once.
        std::set<QString> named;
        // The set folds repeats: a track named both alone and under its participant is handled
        // once.
        for (const auto& trackSid : request.subscription().track_sids())
            named.insert(QString::fromStdString(trackSid));
        for (const auto& tracks : request.subscription().participant_tracks())
            for (const auto& trackSid : tracks.track_sids())
                named.insert(QString::fromStdString(trackSid));
        for (const QString& trackSid : named)
            subscribe(*p, trackSid, request.subscription().subscribe());
        break;
    }
    case livekit::SignalRequest::kTrackSetting: {
        // One layer is forwarded as published; what a subscriber may
        // choose is whether it flows at all.
        const bool paused = request.track_setting().disabled();
        for (const auto& trackSid : request.track_setting().track_sids())
            if (const auto stream = this->stream(QString::fromStdString(trackSid))) {
                bool resumed = false;
                {
                    std::lock_guard lock(stream->mutex);
                    for (auto& f : stream->forwards)
                        if (f.subscriberSid == sid) {
                            // True only when a paused forward starts to flow. A setting that
                            // repeats "enabled" finds `f.paused` false and asks for no key frame.
                            // The request itself is made after the stream's lock is released.
                            resumed |= f.paused && !paused;
                            f.paused = paused;
                        }
                }
                // It begins again from a key frame.
                if (resumed)
                    sfuRequestKeyFrame(*stream);
            }
        break;
    }
    case livekit::SignalRequest::kLeave: removeParticipant(sid); break;
    case livekit::SignalRequest::kPingReq: {
        livekit::SignalResponse response;
        // Echoing the client's timestamp lets it work out the round trip; the plain ping below is
        // answered with the server's time alone.
        response.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
        response.mutable_pong_resp()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
        send(*p, response);
        break;
    }
    case livekit::SignalRequest::kPing: {
        livekit::SignalResponse response;
        response.set_pong(QDateTime::currentMSecsSinceEpoch());
        send(*p, response);
        break;
    }
    default: break;
    }
    // A leave has freed the participant.
    p = bySid(sid);
    if (!p)
        return;
    // Tracks whose m-line is known now map their stream for the forwarders.
    std::lock_guard lock(mutex);
    // A new pair such as (PA_1, "0") starts as an empty string, which differs from TR_2, so the
    // sid is stored and `routes` is raised once. Later frames find it equal and change nothing, so
    // ordinary signalling doesn't make the receiving threads look up their streams again.
    for (const auto& t : p->tracks)
        if (!t.mid.isEmpty())
            if (QString& track = trackOfMid[{p->sid, t.mid}]; track != t.sid) {
                track = t.sid;
                routes.fetch_add(1, std::memory_order_release);
            }
}

}  // namespace kestu::devserver
