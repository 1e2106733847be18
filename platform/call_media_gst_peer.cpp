// The peer connection: its transceivers, kept across sessions, the sender
// chains, the descriptions and candidates, statistics, volumes and views.
#include "platform/call_media_gst_parts.h"

namespace kestu::platform {

// The session is made in the body, after the context and the post exist, because it is handed this
// peer by reference. The post is what promise replies go through on their way back to the callers.
RtcGstPeer::RtcGstPeer(const RtcConfig& config, const RtcMediaSettings& settings, std::shared_ptr<RtcGstSpeakerChoice> speaker)
    : _config(config)
    , _settings(settings)
    , _speaker(std::move(speaker))
    , _context(new QObject)
    , _post(std::make_shared<RtcGstPost>(_context))
{
    _session = std::make_unique<RtcGstSession>(*this, ++_sessionCount);
}

RtcGstPeer::~RtcGstPeer()
{
    // Cut first: completion handlers that go through the post hold a bare `this`, so none may be
    // delivered once the session and then the context are being torn down.
    _post->cut();
    _session.reset();
    delete _context;
}

// Returns the slot index, which also serves as the m-line index and the number of the webrtcbin
// sink pad. If an offer made slots 0 (audio) and 1 (video), adding a video track takes slot 1 and
// returns 1; a second video track gets a new slot 2.
int RtcGstPeer::addTrack(std::shared_ptr<RtcLocalTrack> track, const QString&)
{
    // An answerer reuses a transceiver the offer made that sends nothing yet.
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        RtcGstSlot& slot = _slots[i];
        // `everSent` stays set once a track was given, so a slot whose track was later replaced
        // with null is not handed to another track.
        if (slot.fromRemote && slot.kind == track->kind() && !slot.track && !slot.everSent) {
            slot.everSent = true;
            slot.direction = RtcDirection::sendrecv;
            // Before an answer is made there is no appsrc for this slot yet, so this only records
            // the track. createAnswer() links the sender chain later, and that chain picks the
            // track up from the slot.
            replaceTrack(int(i), std::move(track));
            setDirection(int(i), RtcDirection::sendrecv);
            return int(i);
        }
    }
    int index = addSlot(track->kind(), RtcDirection::sendrecv);
    _slots[std::size_t(index)].everSent = true;
    replaceTrack(index, std::move(track));
    return index;
}

int RtcGstPeer::addTransceiver(RtcKind kind, RtcDirection direction, const QString&)
{
    // Only the slot is made here. The webrtcbin transceiver follows at the next createOffer(),
    // when buildTransceivers() reaches it.
    return addSlot(kind, direction);
}

std::vector<RtcTransceiverInfo> RtcGstPeer::transceivers() const
{
    std::vector<RtcTransceiverInfo> out;
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        const RtcGstSlot& slot = _slots[i];
        RtcTransceiverInfo info;
        info.kind = slot.kind;
        info.direction = slot.direction;
        info.senderTrackId = slot.track ? slot.track->id() : QString();
        // Slots outlive sessions, so there can be more of them than transceivers, for example
        // right after replaceSession(), and an entry can be null when its chain could not be
        // built. Such a slot is still reported, with an empty mid.
        if (i < _session->transceivers.size() && _session->transceivers[i]) {
            GstWebRTCRTPTransceiver* t = _session->transceivers[i];
            gchar* mid = nullptr;
            GstWebRTCRTPTransceiverDirection current{};
            g_object_get(t, "mid", &mid, "current-direction", &current, nullptr);
            // The mid is null until a description has assigned one; fromUtf8 turns that into an
            // empty string.
            info.mid = QString::fromUtf8(mid);
            g_free(mid);
            info.currentDirection = rtcGstDirectionBack(current);
        }
        // webrtcbin leaves the agreed direction unset, or on the offering
        // side reports send-and-receive whatever the answer said: the
        // answer in force is what counts.
        if (auto agreed = rtcGstAgreedDirection(*_session, i))
            info.currentDirection = agreed;
        info.receiverHasTrack = slot.fromRemote || _session->remoteSet;
        out.push_back(info);
    }
    return out;
}

void RtcGstPeer::setDirection(int index, RtcDirection direction)
{
    if (index < 0 || std::size_t(index) >= _slots.size())
        return;
    // The slot keeps the direction even when no transceiver exists yet. It is applied when one is
    // built or attached, also in a later session.
    _slots[std::size_t(index)].direction = direction;
    if (std::size_t(index) < _session->transceivers.size() && _session->transceivers[std::size_t(index)])
        g_object_set(_session->transceivers[std::size_t(index)], "direction", rtcGstDirection(direction), nullptr);
}

void RtcGstPeer::replaceTrack(int index, std::shared_ptr<RtcLocalTrack> track)
{
    if (index < 0 || std::size_t(index) >= _slots.size())
        return;
    // The slot has to change before feed(), which reads the track from it. A null track is
    // allowed: feed() then detaches the old one and the chain stays linked without input, so no
    // new negotiation is needed.
    _slots[std::size_t(index)].track = track;
    feed(*_session, std::size_t(index));
}

void RtcGstPeer::setCodecPreferences(int index, const QStringList& mimeTypes)
{
    if (index < 0 || std::size_t(index) >= _slots.size())
        return;
    // Kept for later sessions in any case. The running transceiver is changed only while no remote
    // description is set; after that its preferences follow what was negotiated.
    _slots[std::size_t(index)].codecs = mimeTypes;
    if (std::size_t(index) < _session->transceivers.size() && _session->transceivers[std::size_t(index)]
        && !_session->remoteSet)
        applyCodecs(*_session, std::size_t(index));
}

void RtcGstPeer::createOffer(SdpResult result)
{
    if (_closed)
        return result({}, QStringLiteral("the peer connection is closed"));
    // The flag is used up by one offer. The fresh session has no transceivers, so the build below
    // recreates one for each slot, in the same order.
    if (_freshNext) {
        _freshNext = false;
        replaceSession();
    }
    // Taken only after the possible replacement above, which destroys the old session and would
    // leave an earlier reference dangling.
    RtcGstSession& session = *_session;
    buildTransceivers(session);
    sdpRequest(session, "create-offer", std::move(result));
}

void RtcGstPeer::createAnswer(SdpResult result)
{
    if (_closed)
        return result({}, QStringLiteral("the peer connection is closed"));
    RtcGstSession& session = *_session;
    // `remoteSet` turns true only in the completion of setRemoteDescription(), so a caller has to
    // wait for its `done` before asking for an answer.
    if (!session.remoteSet)
        return result({}, QStringLiteral("no remote offer to answer"));
    // Our sender chains must be linked and the directions set before webrtcbin writes the answer,
    // as the answer describes the transceivers as they are at that moment.
    attachRemoteTransceivers(session);
    sdpRequest(session, "create-answer", std::move(result));
}

void RtcGstPeer::setLocalDescription(RtcSdpType type, const QString& sdp, Done done)
{
    setDescription(false, type, sdp, std::move(done));
}

void RtcGstPeer::setRemoteDescription(RtcSdpType type, const QString& sdp, Done done)
{
    if (_closed)
        return done(QStringLiteral("the peer connection is closed"));
    const QString ufrag = rtcGstSessionUfrag(sdp);
    // Only an offer with a different, non-empty ufrag on a session that already has a remote
    // description counts as a restart. The same ufrag means ordinary renegotiation, which stays on
    // the current webrtcbin.
    if (type == RtcSdpType::offer && _session->remoteSet && !ufrag.isEmpty() && ufrag != _session->remoteUfrag) {
        // New ICE credentials from the peer: move onto a fresh webrtcbin.
        replaceSession();
    }
    if (type == RtcSdpType::offer && !_session->remoteSet) {
        const auto sections = rtcGstSections(sdp);
        // Starts after the existing slots, so section i always belongs to slot i. With one slot
        // and an offer of three sections, slots 1 and 2 are added as receive-only until addTrack()
        // claims them. Any media other than video counts as audio.
        for (std::size_t i = _slots.size(); i < sections.size(); ++i) {
            RtcGstSlot slot;
            slot.kind = sections[i].media == "video" ? RtcKind::video : RtcKind::audio;
            slot.direction = RtcDirection::recvonly;
            slot.fromRemote = true;
            _slots.push_back(slot);
        }
    }
    GstSDPMessage* message = nullptr;
    QByteArray text = sdp.toUtf8();
    // A text that parses but has no media section is refused too, since there would be no m-line
    // to attach anything to.
    if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK || !message
        || gst_sdp_message_medias_len(message) == 0) {
        if (message)
            gst_sdp_message_free(message);
        return done(QStringLiteral("the remote description is not a valid SDP"));
    }
    RtcGstSession& session = *_session;
    // Stored before webrtcbin has accepted it: attachRemoteTransceivers() reads the sections from
    // here, and the next offer's ufrag is compared with this one.
    session.remoteSdp = sdp;
    session.remoteUfrag = ufrag;
    // The description takes over the parsed message, so freeing the description at the end
    // releases both.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        type == RtcSdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    // The completion arrives later, when the session may have been replaced. Comparing numbers
    // keeps a late reply for an old session from marking the new one as set; `done` is called
    // either way.
    const int number = session.number;
    auto onDone = [this, number, type, done = std::move(done)](QString error) {
        if (error.isEmpty() && _session && _session->number == number) {
            _session->remoteSet = true;
            _session->remoteType = type;
            refreshTransceivers(*_session);
            // Candidates held by addIceCandidate() are handed over only now, because webrtcbin
            // needs the remote description to place them. The explicit clear leaves the member
            // empty whatever state the move left it in.
            auto held = std::move(_heldCandidates);
            _heldCandidates.clear();
            for (const auto& [mline, text] : held)
                g_signal_emit_by_name(_session->webrtc, "add-ice-candidate", guint(mline), text.toUtf8().constData());
        }
        done(error);
    };
    descriptionRequest(session, "set-remote-description", description, std::move(onDone));
    gst_webrtc_session_description_free(description);
}

// Returns an empty string when the candidate was passed on or held, and otherwise the reason it
// was refused.
QString RtcGstPeer::addIceCandidate(const RtcCandidate& candidate)
{
    QString text = candidate.candidate.trimmed();
    if (text.startsWith("a="))
        text = text.mid(2);
    // The fields are foundation, component, transport, priority, address, port and type, with
    // anything after the type optional. The transport must be all lower or all upper case, and an
    // empty end-of-candidates line does not match and is refused.
    static const QRegularExpression shape(
        "^candidate:\\S+ \\d+ (udp|tcp|UDP|TCP) \\d+ \\S+ \\d+ typ (host|srflx|prflx|relay)( .*)?$");
    if (!shape.match(text).hasMatch())
        return QStringLiteral("not an ICE candidate: ") + candidate.candidate.left(80);
    int mline = candidate.sdpMLineIndex;
    // A mid that matches a transceiver wins over the given index. An unknown mid leaves the index
    // in force, which matters while no mids have been assigned yet.
    if (!candidate.sdpMid.isEmpty()) {
        auto infos = transceivers();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (infos[i].mid == candidate.sdpMid)
                mline = int(i);
    }
    // Checked against the slots and not the transceivers, because a candidate may come before the
    // transceiver of its line exists.
    if (mline < 0 || std::size_t(mline) >= _slots.size())
        return QStringLiteral("no media line %1 for the candidate").arg(mline);
    if (_closed)
        return QStringLiteral("the peer connection is closed");
    if (!_session->remoteSet) {
        // Candidates of a restart may outrun its answer: held until it is set.
        _heldCandidates.emplace_back(mline, text);
        return {};
    }
    g_signal_emit_by_name(_session->webrtc, "add-ice-candidate", guint(mline), text.toUtf8().constData());
    return {};
}

void RtcGstPeer::getStats(std::function<void(QVariantList)> result)
{
    if (_closed)
        return result({});
    auto work = new RtcGstPromiseWork;
    work->post = _post;
    // The codec table is captured by shared pointer, so it outlives a session replaced before the
    // reply comes. The post is captured weakly: if the peer has gone by then, the result is
    // dropped.
    work->onReply = [post = std::weak_ptr<RtcGstPost>(_post), result = std::move(result),
                     codecs = _session->padCodecs](GstPromise* promise) {
        QVariantList reports;
        // This runs once the promise has changed state, so the wait returns at once. An
        // interrupted or expired promise still delivers a result, an empty list.
        if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
            if (const GstStructure* reply = gst_promise_get_reply(promise)) {
                std::map<QString, QVariantMap> padCodecs;
                std::map<qulonglong, QString> streams;
                {
                    // Both maps are copied under the lock and the reports built after it is
                    // released, so a pad being watched is not held up by the conversion.
                    std::lock_guard lock(codecs->mutex);
                    padCodecs = codecs->byReport;
                    streams = codecs->bySsrc;
                }
                reports = rtcGstStatsReports(reply, padCodecs, streams);
            }
        }
        // The promise is answered on a webrtcbin thread, so the result goes through the post
        // instead of being called here.
        if (auto to = post.lock())
            to->post([result, reports] { result(reports); });
    };
    GstPromise* promise = gst_promise_new_with_change_func(&rtcGstPromiseReplied, work, &rtcGstPromiseFree);
    g_signal_emit_by_name(_session->webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
}

void RtcGstPeer::setRemoteVolume(const QString& trackId, double volume)
{
    // 1.0 leaves the sound unchanged and 2.0 doubles the amplitude; a request for 3.5 becomes 2.0.
    volume = std::clamp(volume, 0.0, 2.0);
    std::lock_guard lock(_volumeMutex);
    // Remembered by track id even when no such track is playing yet, so that volumeFor() can
    // supply it later, also after a session change.
    _volumes[trackId] = volume;
    auto found = _session->volumes.find(trackId);
    if (found != _session->volumes.end())
        g_object_set(found->second, "volume", volume, nullptr);
}

void RtcGstPeer::setVideoSink(const QString& trackId, RtcFrameSink sink, QSize size)
{
    std::lock_guard lock(_videoMutex);
    // The sink is wrapped in a shared pointer so that a media thread which fetched it through
    // videoSinkOf() can finish its frame while the entry is replaced or erased here. An empty
    // function removes the view.
    if (sink)
        _videoSinks[trackId] = {std::make_shared<RtcFrameSink>(std::move(sink)), size};
    else
        _videoSinks.erase(trackId);
    auto found = _session->videoSizes.find(trackId);
    if (found != _session->videoSizes.end())
        setDrawnSize(found->second, size);
}

bool RtcGstPeer::setVideoEnvelope(int index, const RtcVideoEnvelope& envelope)
{
    if (_closed || index < 0 || std::size_t(index) >= _slots.size()
        || _slots[std::size_t(index)].kind != RtcKind::video)
        return false;
    // The negated comparison also refuses NaN, which a plain `scaleDown < 1.0` would let through.
    // Zero is allowed for the two limits: a zero frame rate means no limit, a zero bitrate leaves
    // the encoder's setting alone.
    if (envelope.maxBitrate < 0 || envelope.maxFrameRate < 0 || !(envelope.scaleDown >= 1.0))
        return false;
    // Stored even when no sender is linked yet; linkVideoSender() applies it when the chain is
    // built.
    _slots[std::size_t(index)].envelope = envelope;
    applyEnvelope(*_session, std::size_t(index));
    return true;
}

// Frames of a received track fit into `size` (keeping their shape).
void RtcGstPeer::setDrawnSize(GstElement* filter, QSize size)
{
    // Square pixels are demanded so that the scaler cannot meet the size by stretching pixels. The
    // size is given as ranges, not fixed values: a 1280x720 picture in a 640x640 view can become
    // 640x360. An empty size leaves the ranges out and the picture as it is.
    QString text = QStringLiteral("video/x-raw,format=%1,pixel-aspect-ratio=1/1").arg(rtcGstPictureFormat);
    if (!size.isEmpty())
        text += QStringLiteral(",width=[1,%1],height=[1,%2]").arg(size.width()).arg(size.height());
    GstCaps* caps = gst_caps_from_string(text.toUtf8().constData());
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// The view of a received track, or none (media thread).
std::shared_ptr<RtcFrameSink> RtcGstPeer::videoSinkOf(const QString& trackId, QSize* size)
{
    std::lock_guard lock(_videoMutex);
    auto found = _videoSinks.find(trackId);
    if (found == _videoSinks.end())
        return nullptr;
    // Written only when a view was found, so the caller's value is untouched on a null result. The
    // returned pointer keeps the sink alive after the lock is released.
    if (size)
        *size = found->second.second;
    return found->second.first;
}

void RtcGstPeer::close()
{
    if (_closed)
        return;
    _closed = true;
    _session.reset();
    // An idle session takes the old one's place because transceivers(), setRemoteVolume() and
    // others use `_session` without testing it for null. `_closed` keeps offers, answers,
    // descriptions and candidates away from it.
    _session = std::make_unique<RtcGstSession>(*this, ++_sessionCount);
    if (onConnectionState)
        onConnectionState(RtcPeerState::closed);
}

// Slots are appended and not removed here. Indexes already given out, m-line numbers and sink pad
// names depend on that order.
int RtcGstPeer::addSlot(RtcKind kind, RtcDirection direction)
{
    RtcGstSlot slot;
    slot.kind = kind;
    slot.direction = direction;
    _slots.push_back(slot);
    return int(_slots.size() - 1);
}

void RtcGstPeer::replaceSession()
{
    // Held candidates belong to the session being dropped and would be wrong for the next one.
    // Tracks, directions, codecs and envelopes live in the slots, so the new session can be
    // rebuilt from them.
    _heldCandidates.clear();
    _session.reset();
    _session = std::make_unique<RtcGstSession>(*this, ++_sessionCount);
}

QString RtcGstPeer::audioCaps(int payload, std::optional<guint> ssrc) const
{
    // The RTP clock of Opus is 48000 and its channel count 2 whatever is actually encoded. The
    // explicit `(string)` and `(uint)` matter: the caps parser would otherwise read both as plain
    // int, and the fields would not match.
    QString caps = QStringLiteral(
                       "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,"
                       "encoding-params=(string)2,payload=%1")
                       .arg(payload);
    if (ssrc)
        caps += QStringLiteral(",ssrc=(uint)%1").arg(*ssrc);
    return caps;
}

std::optional<guint> RtcGstPeer::ssrcOf(const RtcGstSession& session, std::size_t index) const
{
    // There is an SSRC only once a sender chain was linked for the slot; before that the caps go
    // without one.
    auto found = session.ssrcs.find(index);
    return found == session.ssrcs.end() ? std::nullopt : std::optional<guint>(found->second);
}

GstCaps* RtcGstPeer::videoCaps(const QStringList& wanted) const
{
    // The order of the structures is the order of preference. Wanted codecs come first, the rest
    // of the table after them, so nothing that can be negotiated is lost. A wanted name missing
    // from the table adds nothing.
    GstCaps* caps = gst_caps_new_empty();
    QStringList order = wanted;
    for (const RtcGstCodec& codec : rtcGstVideoCodecTable())
        if (!order.contains(codec.mime))
            order.append(codec.mime);
    for (const QString& mime : order) {
        // There is no break after a match, because several table entries may share one MIME type
        // and each needs its own structure.
        for (const RtcGstCodec& codec : rtcGstVideoCodecTable()) {
            if (codec.mime != mime)
                continue;
            QString text = QStringLiteral("application/x-rtp,media=video,encoding-name=%1,clock-rate=90000,payload=%2")
                               .arg(codec.encoding)
                               .arg(codec.payload)
                           + codec.extra;
            gst_caps_append(caps, gst_caps_from_string(text.toUtf8().constData()));
        }
    }
    return caps;
}

void RtcGstPeer::applyCodecs(RtcGstSession& session, std::size_t index)
{
    // The transceiver at `index` must exist; callers check that before they call.
    const RtcGstSlot& slot = _slots[index];
    GstCaps* caps = nullptr;
    // Once an encoder chain is linked, only its codec and payload may be offered. A wider list
    // could let the other side agree on a codec this chain does not produce.
    if (slot.kind == RtcKind::video && session.videoSenders.count(index)) {
        caps = gst_caps_from_string(
            sentVideoCaps(session.videoSenders[index].encoding, session.payloads[index], ssrcOf(session, index))
                .toUtf8()
                .constData());
    } else if (slot.kind == RtcKind::video) {
        caps = videoCaps(slot.codecs);
    } else {
        caps = gst_caps_from_string(audioCaps(offerPayload(index), ssrcOf(session, index)).toUtf8().constData());
        // What this side sends is offered with its level extension, in
        // the form the payloader's caps name it.
        if (slot.direction == RtcDirection::sendrecv || slot.direction == RtcDirection::sendonly)
            if (GstRTPHeaderExtension* extension = rtcGstLevelExtension()) {
                // A field can be added only to writable caps. The call consumes the old reference
                // and returns the one to use from here on.
                caps = gst_caps_make_writable(caps);
                gst_rtp_header_extension_set_caps_from_attributes(extension, caps);
                gst_object_unref(extension);
            }
    }
    g_object_set(session.transceivers[index], "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
}

int RtcGstPeer::offerPayload(std::size_t index) const
{
    // Each audio line gets its own payload number: with slots audio, video, audio, slot 0 gets 96
    // and slot 2 gets 97. Video slots take their numbers from the codec table.
    int audioBefore = 0;
    for (std::size_t i = 0; i < index; ++i)
        audioBefore += _slots[i].kind == RtcKind::audio;
    return 96 + audioBefore;
}

// The offering side: one webrtcbin transceiver per slot, in order.
void RtcGstPeer::buildTransceivers(RtcGstSession& session)
{
    // Begins where the session left off, so a repeated offer builds only the slots added since the
    // last one.
    for (std::size_t i = session.transceivers.size(); i < _slots.size(); ++i) {
        RtcGstSlot& slot = _slots[i];
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        if (slot.kind == RtcKind::audio) {
            transceiver = linkSender(session, i, offerPayload(i));
        } else {
            // The first wanted codec this machine can encode is the one sent.
            QStringList order = slot.codecs;
            for (const RtcGstCodec& codec : rtcGstVideoCodecTable())
                if (!order.contains(codec.mime))
                    order.append(codec.mime);
            for (const QString& mime : order) {
                // The first chain that links ends the search. An empty encoder chain means this
                // machine cannot encode the codec, and a chain that fails to build returns null,
                // so the next codec is tried.
                for (const RtcGstCodec& codec : rtcGstVideoCodecTable())
                    if (!transceiver && codec.mime == mime && !rtcGstEncoderChain(codec.encoding).isEmpty())
                        transceiver = linkVideoSender(session, i, codec.encoding, codec.payload);
            }
            // Without any usable encoder the line is still made, with every codec in the table, so
            // that the m-line numbering holds and video can still be negotiated.
            if (!transceiver) {
                GstCaps* caps = videoCaps(slot.codecs);
                g_signal_emit_by_name(session.webrtc, "add-transceiver", rtcGstDirection(slot.direction), caps,
                                      &transceiver);
                gst_caps_unref(caps);
            }
        }
        session.transceivers.resize(i + 1, nullptr);
        // The link functions may already have stored this same pointer; storing it again adds no
        // reference. A null is stored too, to keep the positions aligned with the slots.
        session.transceivers[i] = transceiver;
        if (transceiver) {
            g_object_set(transceiver, "direction", rtcGstDirection(slot.direction), nullptr);
            applyCodecs(session, i);
        }
    }
}

// The answering side: the transceivers the offer made get our senders.
void RtcGstPeer::attachRemoteTransceivers(RtcGstSession& session)
{
    const auto sections = rtcGstSections(session.remoteSdp);
    for (std::size_t i = 0; i < _slots.size() && i < sections.size(); ++i) {
        // An appsrc means the chain was linked for an earlier answer. Linking again would request
        // the same sink pad twice.
        if (i < session.appsrcs.size() && session.appsrcs[i])
            continue;
        if (_slots[i].kind == RtcKind::video && !sections[i].rejected) {
            // Send the first offered codec this machine can encode.
            static const QRegularExpression rtpmap("^a=rtpmap:(\\d+) ([A-Za-z0-9]+)/90000");
            // A line such as `a=rtpmap:102 H264/90000` gives encoding H264 and payload 102. The
            // offer's own number is used, not the table's, because the answer must refer to the
            // payloads offered.
            for (const QString& line : sections[i].lines) {
                auto match = rtpmap.match(line);
                const QString encoding = match.captured(2).toUpper();
                if (match.hasMatch() && !rtcGstEncoderChain(encoding).isEmpty()) {
                    linkVideoSender(session, i, encoding, match.captured(1).toInt());
                    break;
                }
            }
            continue;
        }
        if (_slots[i].kind != RtcKind::audio || sections[i].rejected)
            continue;
        // Negative when the section offers no Opus; the slot then gets no sender.
        int payload = rtcGstOpusPayload(sections[i]);
        if (payload < 0)
            continue;
        linkSender(session, i, payload);
    }
    // Done after linking, so that the list also takes in lines that got no sender chain but whose
    // transceivers the offer created.
    refreshTransceivers(session);
    for (std::size_t i = 0; i < _slots.size() && i < session.transceivers.size(); ++i) {
        if (!session.transceivers[i])
            continue;
        g_object_set(session.transceivers[i], "direction", rtcGstDirection(_slots[i].direction), nullptr);
        // Answer with what the offer offered on this line.
        if (i < sections.size()) {
            GstSDPMessage* message = nullptr;
            QByteArray text = session.remoteSdp.toUtf8();
            if (gst_sdp_message_new_from_text(text.constData(), &message) == GST_SDP_OK && message) {
                if (i < gst_sdp_message_medias_len(message)) {
                    const GstSDPMedia* media = gst_sdp_message_get_media(message, guint(i));
                    GstCaps* caps = gst_caps_new_empty();
                    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
                        int pt = atoi(gst_sdp_media_get_format(media, f));
                        GstCaps* one = gst_sdp_media_get_caps_from_media(media, pt);
                        if (!one)
                            continue;
                        GstStructure* s = gst_caps_get_structure(one, 0);
                        // The SDP helper names its caps `application/x-unknown`. Without the
                        // rename they would not match the RTP caps webrtcbin compares them with.
                        gst_structure_set_name(s, "application/x-rtp");
                        const char* encoding = gst_structure_get_string(s, "encoding-name");
                        // Retransmission and error-correction formats are left out here, so that
                        // only real codecs end up in the preferences.
                        bool known = encoding
                                     && (g_ascii_strcasecmp(encoding, "OPUS") == 0
                                         || g_ascii_strcasecmp(encoding, "H264") == 0
                                         || g_ascii_strcasecmp(encoding, "VP8") == 0
                                         || g_ascii_strcasecmp(encoding, "VP9") == 0);
                        if (known)
                            gst_caps_append(caps, one);
                        else
                            gst_caps_unref(one);
                    }
                    // Where a sender was linked, the offered list is narrowed to the one codec and
                    // payload that chain produces. Lines without a sender keep the whole list of
                    // known codecs.
                    if (session.videoSenders.count(i)) {
                        gst_caps_unref(caps);
                        caps = gst_caps_from_string(sentVideoCaps(session.videoSenders[i].encoding,
                                                                  session.payloads[i], ssrcOf(session, i))
                                                        .toUtf8()
                                                        .constData());
                    } else if (session.payloads.count(i)) {
                        gst_caps_unref(caps);
                        caps = gst_caps_from_string(
                            audioCaps(session.payloads[i], ssrcOf(session, i)).toUtf8().constData());
                    }
                    // Empty preferences would allow no codec at all, so when nothing known was
                    // offered the transceiver keeps what it has.
                    if (!gst_caps_is_empty(caps) && true)
                        g_object_set(session.transceivers[i], "codec-preferences", caps, nullptr);
                    gst_caps_unref(caps);
                }
                gst_sdp_message_free(message);
            }
        }
    }
}

// Reads webrtcbin's transceivers into `session.transceivers` by m-line.
void RtcGstPeer::refreshTransceivers(RtcGstSession& session)
{
    GArray* list = nullptr;
    g_signal_emit_by_name(session.webrtc, "get-transceivers", &list);
    if (!list)
        return;
    for (guint i = 0; i < list->len; ++i) {
        GstWebRTCRTPTransceiver* t = g_array_index(list, GstWebRTCRTPTransceiver*, i);
        guint mline = G_MAXUINT;
        g_object_get(t, "mlineindex", &mline, nullptr);
        // G_MAXUINT marks a transceiver without an m-line yet; its place in the list is used
        // instead.
        std::size_t index = mline == G_MAXUINT ? i : mline;
        if (index >= session.transceivers.size())
            session.transceivers.resize(index + 1, nullptr);
        // Existing entries are kept, so calling this repeatedly adds no references. A new entry
        // takes its own reference because the array gives up its hold when released below.
        if (!session.transceivers[index]) {
            session.transceivers[index] = t;
            gst_object_ref(t);
        }
    }
    g_array_unref(list);
}

// appsrc → opus → webrtcbin sink_<index>; the transceiver it made or found.
GstWebRTCRTPTransceiver* RtcGstPeer::linkSender(RtcGstSession& session, std::size_t index, int payload)
{
    // Never zero, as the range starts at 1. It is stored so that the codec preferences name the
    // same SSRC as the payloader.
    const guint ssrc = g_random_int_range(1, G_MAXINT32);
    session.ssrcs[index] = ssrc;
    session.payloads[index] = payload;
    QString description = QStringLiteral(
                              // The track's blocks already come in the encoder's format.
                              "appsrc name=src is-live=true format=time do-timestamp=true caps=\"%1\" "
                              "! level audio-level-meta=true post-messages=false "
                              "! opusenc%4 ! rtpopuspay name=pay pt=%2 ssrc=%3%5")
                              .arg(QString::fromLatin1(rtcGstRawCaps))
                              .arg(payload)
                              .arg(ssrc)
                              .arg(rtcGstOpusOptions(_config),
                                   // The encoder's silence frames stay home.
                                   _config.audioDtx ? QStringLiteral(" dtx=true") : QString());
    GError* error = nullptr;
    // TRUE gives the bin a ghost pad for the unlinked end of the chain; that is the `src` pad
    // fetched further down.
    GstElement* chain = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!chain) {
        qWarning("call media: %s", qPrintable(rtcGstErrorText(error)));
        return nullptr;
    }
    // The parser can return a usable chain together with an error for something it could get past;
    // only a null chain counts as failure.
    if (error)
        g_error_free(error);
    // The `level` element leaves its measurement on each buffer, and this extension writes it into
    // the RTP header, so it has to be added to the payloader before packets flow.
    if (GstRTPHeaderExtension* extension = rtcGstLevelExtension()) {
        GstElement* pay = gst_bin_get_by_name(GST_BIN(chain), "pay");
        g_signal_emit_by_name(pay, "add-extension", extension);
        gst_object_unref(pay);
        gst_object_unref(extension);
    }
    // The chain must be in the pipeline before it is linked, since pads can be linked only between
    // elements with a common parent.
    gst_bin_add(GST_BIN(session.pipeline), chain);
    GstElement* src = gst_bin_get_by_name(GST_BIN(chain), "src");
    if (session.appsrcs.size() <= index)
        session.appsrcs.resize(index + 1, nullptr);
    session.appsrcs[index] = src;  // keeps the reference

    // The number in the pad name selects the m-line, so slot 2 asks for `sink_2`.
    const QByteArray padName = QByteArray("sink_") + QByteArray::number(qulonglong(index));
    GstPad* sink = gst_element_request_pad_simple(session.webrtc, padName.constData());
    if (sink)
        rtcGstWatchPadCodec(sink, session.padCodecs);
    GstPad* out = gst_element_get_static_pad(chain, "src");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (sink && out && gst_pad_link(out, sink) == GST_PAD_LINK_OK)
        g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (out)
        gst_object_unref(out);
    if (sink)
        gst_object_unref(sink);
    // Started only after linking: buffers pushed into an unlinked pad would stop the source with a
    // not-linked error.
    gst_element_sync_state_with_parent(chain);
    // Reading the property gave us a reference. It is kept if the session had no transceiver for
    // this slot, and dropped if an earlier refresh had already stored one.
    if (transceiver) {
        if (index >= session.transceivers.size())
            session.transceivers.resize(index + 1, nullptr);
        if (!session.transceivers[index]) {
            session.transceivers[index] = transceiver;
        } else {
            gst_object_unref(transceiver);
        }
    }
    feed(session, index);
    return session.transceivers.size() > index ? session.transceivers[index] : nullptr;
}

// The RTP caps a video sender sends: fewer fields than the payloader
// gives, so that what it gives stays within them.
QString RtcGstPeer::sentVideoCaps(const QString& encoding, int payload, std::optional<guint>)
{
    QString caps = QStringLiteral("application/x-rtp,media=video,encoding-name=%1,clock-rate=90000,payload=%2")
                       .arg(encoding)
                       .arg(payload);
    // Given as a string because format parameters from an SDP are strings in caps; an int would
    // not match.
    if (encoding == QLatin1String("H264"))
        caps += QStringLiteral(",packetization-mode=(string)1");
    return caps;
}

// appsrc → scale → encoder → payloader → webrtcbin sink_<index>.
GstWebRTCRTPTransceiver* RtcGstPeer::linkVideoSender(RtcGstSession& session, std::size_t index, const QString& encoding, int payload)
{
    const guint ssrc = g_random_int_range(1, G_MAXINT32);
    // The queues hold two frames and drop the oldest, so a slow encoder loses frames instead of
    // building up delay. 640x360 at 30 is only the starting format; feed() replaces it with that
    // of the first sample. `drop-only` lets the rate fall without repeating frames.
    QString description = QStringLiteral(
                              "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=2 "
                              "leaky-type=downstream caps=\"video/x-raw,format=%1,width=640,height=360,"
                              "framerate=30/1\" ! queue max-size-buffers=2 leaky=downstream "
                              "! videorate name=rate drop-only=true ! videoconvert ! videoscale "
                              "! capsfilter name=scale ! %2 pt=%3 ssrc=%4")
                              .arg(QString::fromLatin1(rtcGstPictureFormat), rtcGstEncoderChain(encoding))
                              .arg(payload)
                              .arg(ssrc);
    GError* error = nullptr;
    GstElement* chain = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!chain) {
        qWarning("call media: %s", qPrintable(rtcGstErrorText(error)));
        return nullptr;
    }
    if (error)
        g_error_free(error);
    // Recorded only after the chain was built, so that a failed codec leaves no trace when
    // buildTransceivers() goes on to the next.
    session.ssrcs[index] = ssrc;
    session.payloads[index] = payload;
    gst_bin_add(GST_BIN(session.pipeline), chain);
    RtcGstSession::VideoSender sender;
    sender.encoding = encoding;
    // Each lookup returns a reference, or null if the chain has no element of that name; the users
    // of these fields test for that.
    sender.scale = gst_bin_get_by_name(GST_BIN(chain), "scale");
    sender.rate = gst_bin_get_by_name(GST_BIN(chain), "rate");
    sender.encoder = gst_bin_get_by_name(GST_BIN(chain), "enc");
    // Must be stored before feed() and applyCodecs() run, since both tell a video slot with a
    // sender by its entry here.
    session.videoSenders[index] = sender;
    GstElement* src = gst_bin_get_by_name(GST_BIN(chain), "src");
    if (session.appsrcs.size() <= index)
        session.appsrcs.resize(index + 1, nullptr);
    session.appsrcs[index] = src;

    const QByteArray padName = QByteArray("sink_") + QByteArray::number(qulonglong(index));
    GstPad* sink = gst_element_request_pad_simple(session.webrtc, padName.constData());
    if (sink)
        rtcGstWatchPadCodec(sink, session.padCodecs);
    GstPad* out = gst_element_get_static_pad(chain, "src");
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (sink && out && gst_pad_link(out, sink) == GST_PAD_LINK_OK)
        g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (out)
        gst_object_unref(out);
    if (sink)
        gst_object_unref(sink);
    gst_element_sync_state_with_parent(chain);
    if (transceiver) {
        if (index >= session.transceivers.size())
            session.transceivers.resize(index + 1, nullptr);
        if (!session.transceivers[index])
            session.transceivers[index] = transceiver;
        else
            gst_object_unref(transceiver);
    }
    // Applied before the track is connected, so that the first frame is already encoded within the
    // limits.
    applyEnvelope(session, index);
    feed(session, index);
    return session.transceivers.size() > index ? session.transceivers[index] : nullptr;
}

// Sets a video sender's encoder, rate and size to its slot's envelope.
void RtcGstPeer::applyEnvelope(RtcGstSession& session, std::size_t index)
{
    auto found = session.videoSenders.find(index);
    if (found == session.videoSenders.end())
        return;
    RtcGstSession::VideoSender& sender = found->second;
    const RtcVideoEnvelope& envelope = _slots[index].envelope;
    if (envelope.maxBitrate > 0 && sender.encoder) {
        // Encoders differ in property and unit: vp8enc and those with a `max-bitrate` take bits
        // per second, the rest kilobits. An envelope of 1500000 is therefore set as 1500 in the
        // last branch.
        if (sender.encoding == QLatin1String("VP8"))
            g_object_set(sender.encoder, "target-bitrate", envelope.maxBitrate, nullptr);
        else if (g_object_class_find_property(G_OBJECT_GET_CLASS(sender.encoder), "max-bitrate"))
            g_object_set(sender.encoder, "bitrate", guint(envelope.maxBitrate), "max-bitrate",
                         guint(envelope.maxBitrate), nullptr);
        else
            g_object_set(sender.encoder, "bitrate", guint(envelope.maxBitrate / 1000), nullptr);
    }
    if (sender.rate)
        g_object_set(sender.rate, "max-rate", envelope.maxFrameRate > 0 ? envelope.maxFrameRate : G_MAXINT,
                     nullptr);
    // The track's callback reads the envelope and the input size from another thread, so both
    // sides hold this lock around updateSentSize().
    std::lock_guard lock(*sender.sizeMutex);
    sender.envelope = envelope;
    updateSentSize(sender);
}

// The sent size: the picture's, divided by the scale-down (even sides).
void RtcGstPeer::updateSentSize(RtcGstSession::VideoSender& sender)
{
    if (!sender.scale)
        return;
    const QSize in = *sender.inputSize;
    const double scale = std::max(1.0, sender.envelope.scaleDown);
    GstCaps* caps = nullptr;
    // Any size passes while the picture's size is still unknown or no reduction is asked for.
    if (in.isEmpty() || scale <= 1.0) {
        caps = gst_caps_new_any();
    } else {
        // For 1280x720 and a scale-down of 1.5 the width is 853 and then 852 with the low bit
        // cleared, and the height is 480. The halved chroma planes of common video formats need
        // even sides; 2 is the floor for tiny pictures.
        const int width = std::max(2, int(in.width() / scale) & ~1);
        const int height = std::max(2, int(in.height() / scale) & ~1);
        caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                   nullptr);
    }
    g_object_set(sender.scale, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// Points the slot's appsrc at the slot's track.
void RtcGstPeer::feed(RtcGstSession& session, std::size_t index)
{
    if (auto video = session.videoSenders.find(index); video != session.videoSenders.end()) {
        RtcGstSession::VideoSender& sender = video->second;
        // The old track is detached first, or two tracks would push into the same appsrc.
        if (sender.track)
            sender.track->removeSampleSink(sender.token);
        // Null for an empty slot or for a track of another class; nothing then feeds the chain.
        sender.track = std::dynamic_pointer_cast<RtcGstVideoTrack>(_slots[index].track);
        sender.token = 0;
        if (!sender.track || index >= session.appsrcs.size() || !session.appsrcs[index])
            return;
        GstElement* src = session.appsrcs[index];
        // The callback holds bare pointers to the sender and the appsrc. The sink must therefore
        // be removed from the track before either goes away, and the sender's entry must not move.
        RtcGstSession::VideoSender* to = &sender;
        auto sizeMutex = sender.sizeMutex;
        auto inputSize = sender.inputSize;
        sender.token = sender.track->addSampleSink([src, to, sizeMutex, inputSize](GstSample* sample) {
            GstCaps* caps = gst_sample_get_caps(sample);
            GstCaps* current = gst_app_src_get_caps(GST_APP_SRC(src));
            // The format is set only when it differs, as when a camera changes its size. Setting
            // it for every frame would renegotiate for nothing.
            if (caps && (!current || !gst_caps_is_equal(caps, current))) {
                gst_app_src_set_caps(GST_APP_SRC(src), caps);
                GstVideoInfo info;
                if (gst_video_info_from_caps(&info, caps)) {
                    std::lock_guard lock(*sizeMutex);
                    *inputSize = QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
                    updateSentSize(*to);
                }
            }
            if (current)
                gst_caps_unref(current);
            // The sample may be shared with the track's other sinks. Making the buffer writable
            // copies it if needed, so clearing the times does not touch theirs.
            GstBuffer* buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
            // Stamped again by the sender's own clock.
            buffer = gst_buffer_make_writable(buffer);
            // With no time on the buffer, the appsrc's `do-timestamp` stamps it on arrival. The
            // push then takes over the buffer.
            GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
        });
        return;
    }
    if (index < session.feeds.size() && session.feeds[index].first) {
        // The session kept its own pointer to the old track, so the sink can be removed even
        // though the slot already names another track.
        session.feeds[index].first->removeSink(session.feeds[index].second);
        session.feeds[index] = {};
    }
    if (index >= session.appsrcs.size() || !session.appsrcs[index])
        return;
    auto track = std::dynamic_pointer_cast<RtcGstAudioTrack>(_slots[index].track);
    if (!track)
        return;
    GstElement* src = session.appsrcs[index];
    int token = track->addSink([src](const qint16* samples, int count) {
        // The samples are copied because the buffer is used after this callback returns. The size
        // is in bytes: 960 values of 16 bits make 1920.
        GstBuffer* buffer = gst_buffer_new_memdup(samples, gsize(count) * 2);
        gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
    });
    if (session.feeds.size() <= index)
        session.feeds.resize(index + 1);
    session.feeds[index] = {track, token};
}

void RtcGstPeer::sdpRequest(RtcGstSession& session, const char* signal, SdpResult result)
{
    auto work = new RtcGstPromiseWork;
    // `signal` is kept as a bare pointer until the reply, so callers must pass a string literal.
    work->onReply = [post = std::weak_ptr<RtcGstPost>(_post), signal, result = std::move(result)](
                        GstPromise* promise) {
        QString sdp;
        QString error;
        const char* field = g_str_equal(signal, "create-offer") ? "offer" : "answer";
        if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
            const GstStructure* reply = gst_promise_get_reply(promise);
            GstWebRTCSessionDescription* description = nullptr;
            GError* failure = nullptr;
            // A failure comes as an answered promise with an `error` field, so a reply alone does
            // not mean success.
            if (reply && gst_structure_has_field(reply, "error")) {
                gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr);
                error = rtcGstErrorText(failure);
            } else if (reply) {
                gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
            }
            if (description) {
                gchar* text = gst_sdp_message_as_text(description->sdp);
                sdp = QString::fromUtf8(text);
                g_free(text);
                gst_webrtc_session_description_free(description);
            } else if (error.isEmpty()) {
                error = QStringLiteral("no %1 was made").arg(field);
            }
        } else {
            // The promise was interrupted or expired, as happens when webrtcbin is torn down with
            // the request open. The caller still gets an answer if the post is there.
            error = QStringLiteral("the peer connection went away");
        }
        if (auto to = post.lock())
            to->post([result, sdp, error] { result(sdp, error); });
    };
    GstPromise* promise = gst_promise_new_with_change_func(&rtcGstPromiseReplied, work, &rtcGstPromiseFree);
    g_signal_emit_by_name(session.webrtc, signal, nullptr, promise);
}

void RtcGstPeer::descriptionRequest(RtcGstSession& session, const char* signal, GstWebRTCSessionDescription* description, Done done)
{
    auto work = new RtcGstPromiseWork;
    work->onReply = [post = std::weak_ptr<RtcGstPost>(_post), done = std::move(done)](GstPromise* promise) {
        QString error;
        if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
            const GstStructure* reply = gst_promise_get_reply(promise);
            // Setting a description gives nothing back, so an answered promise without an `error`
            // field, or with no reply structure at all, is a success and leaves the error empty.
            if (reply && gst_structure_has_field(reply, "error")) {
                GError* failure = nullptr;
                gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr);
                error = rtcGstErrorText(failure);
            }
        } else {
            error = QStringLiteral("the peer connection went away");
        }
        if (auto to = post.lock())
            to->post([done, error] { done(error); });
    };
    GstPromise* promise = gst_promise_new_with_change_func(&rtcGstPromiseReplied, work, &rtcGstPromiseFree);
    g_signal_emit_by_name(session.webrtc, signal, description, promise);
}

void RtcGstPeer::setDescription(bool remote, RtcSdpType type, const QString& sdp, Done done)
{
    if (_closed)
        return done(QStringLiteral("the peer connection is closed"));
    GstSDPMessage* message = nullptr;
    QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK || !message) {
        if (message)
            gst_sdp_message_free(message);
        return done(QStringLiteral("not a valid SDP"));
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        type == RtcSdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    // As with the remote description, the number ties the completion to the session it was started
    // for.
    const int number = _session->number;
    auto onDone = [this, remote, number, type, sdp, done = std::move(done)](QString error) {
        // The text is recorded only once webrtcbin has accepted it, so a refused description
        // leaves the previous one in force.
        if (error.isEmpty() && !remote && _session && _session->number == number) {
            _session->localSdp = sdp;
            _session->localType = type;
        }
        done(error);
    };
    descriptionRequest(*_session, remote ? "set-remote-description" : "set-local-description", description,
                       std::move(onDone));
    gst_webrtc_session_description_free(description);
}

double RtcGstPeer::volumeFor(const QString& trackId) const
{
    auto found = _volumes.find(trackId);
    // A track whose volume was never set plays unchanged at 1.0. Stored values were already
    // brought into 0 to 2 by setRemoteVolume().
    return found == _volumes.end() ? 1.0 : found->second;
}

}  // namespace kestu::platform
