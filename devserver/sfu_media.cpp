// The test SFU's media: each participant's webrtcbin connections, the
// packets a publisher sends and their routing, forwarding and key frames,
// the publishers' offers, audio levels and speakers, and streams that end.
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

#include "platform/gst_ice.h"

namespace kestu::devserver {

// Builds the WebRTC connections of each participant and moves RTP from publishers to subscribers
// without decoding it. A probe at each jitter buffer hands packets to receive(), which has route()
// find the stream and forward() rewrite and push a copy per subscriber, all on the publisher's
// receiving thread. Signals and promise replies from GStreamer's threads carry a participant's sid
// and post their work to the server's thread, which looks the participant up again since it may
// have left. Both sides share the routing maps under one mutex, the routes counter that tells
// receivers to look again, and a mutex in each stream. Where both mutexes are held, the map's is
// taken first. Packets flow only after onPublisherOffer has filled the payload maps.
bool TestSfu::Impl::makeConnection(SfuParticipant& p, SfuConnection& c, bool publisher)
{
    c.pipeline = gst_pipeline_new(nullptr);
    c.webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!c.pipeline || !c.webrtc)
        return false;
    g_object_set(c.webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    // The bin takes over the element's floating reference, so c.webrtc is borrowed and stays valid
    // only as long as the pipeline does.
    gst_bin_add(GST_BIN(c.pipeline), c.webrtc);
    // The closure owns its SfuSideRef and frees it through freeSideRef when the handler goes. It
    // holds the sid instead of a pointer to the participant, because a late candidate may outlive
    // the session.
    g_signal_connect_data(c.webrtc, "on-ice-candidate", G_CALLBACK(&Impl::onIceCandidate),
                          new SfuSideRef{this, p.sid, publisher}, &Impl::freeSideRef, GConnectFlags(0));
    if (publisher) {
        // Each SSRC the publisher sends gets a jitter buffer; its packets
        // are forwarded where they enter it.
        GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(c.webrtc), "rtpbin");
        if (!rtpbin)
            return false;
        // Connected before the pipeline starts, so that the first SSRC to arrive already finds the
        // handler. The reference got by name is dropped below; the handler stays with rtpbin.
        g_signal_connect_data(rtpbin, "new-jitterbuffer", G_CALLBACK(&Impl::onJitterBuffer),
                              new SfuSideRef{this, p.sid, true}, &Impl::freeSideRef, GConnectFlags(0));
        gst_object_unref(rtpbin);
        // Data packets come in on the channels the client opens.
        g_signal_connect_data(c.webrtc, "on-data-channel", G_CALLBACK(&Impl::onDataChannel),
                              new SfuSideRef{this, p.sid, true}, &Impl::freeSideRef, GConnectFlags(0));
    }
    GstBus* bus = gst_element_get_bus(c.pipeline);
    gst_bus_set_sync_handler(
        bus, +[](GstBus*, GstMessage*, gpointer) -> GstBusSyncReply { return GST_BUS_DROP; }, nullptr, nullptr);
    gst_object_unref(bus);
    // Candidates only on the address the server listens on, when it
    // names one: the media stay where the signalling is.
    QStringList addresses;
    if (!options.address.isNull() && options.address != QHostAddress::Any
        && options.address != QHostAddress::AnyIPv4 && options.address != QHostAddress::AnyIPv6)
        addresses.append(options.address.toString());
    if (GstWebRTCICE* ice = platform::gstIceSetUp(c.webrtc, addresses)) {
        if (!addresses.isEmpty() && options.mediaPortMin > 0 && options.mediaPortMax >= options.mediaPortMin)
            g_object_set(ice, "min-rtp-port", guint(options.mediaPortMin), "max-rtp-port",
                         guint(options.mediaPortMax), nullptr);
        gst_object_unref(ice);
    }
    // This has to come before the data channels are made: webrtcbin creates none while it is still
    // in the NULL state.
    if (gst_element_set_state(c.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return false;
    if (!publisher) {
        // The channels data packets reach this participant on.
        GstStructure* lossy =
            gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits", G_TYPE_INT, 0, nullptr);
        // With no options the channel is ordered and retransmits until delivery. The lossy one
        // below is unordered with no retransmits, so a lost packet holds up nothing behind it. The
        // signal returns a reference to each channel, which c keeps.
        g_signal_emit_by_name(c.webrtc, "create-data-channel", "_reliable", nullptr, &c.reliable);
        g_signal_emit_by_name(c.webrtc, "create-data-channel", "_lossy", lossy, &c.lossy);
        gst_structure_free(lossy);
    }
    return true;
}

// On the SCTP thread: a channel the publisher opened.
void TestSfu::Impl::onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    auto* ref = static_cast<SfuSideRef*>(data);
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    // Any other label, even a missing one, counts as reliable, so a packet on an unknown channel
    // is passed on with the stronger delivery.
    const bool reliable = QByteArray(label) != "_lossy";
    g_free(label);
    g_signal_connect_data(channel, "on-message-data", G_CALLBACK(&Impl::onChannelData),
                          new SfuDataRef{ref->impl, ref->sid, reliable},
                          +[](gpointer data, GClosure*) { delete static_cast<SfuDataRef*>(data); },
                          GConnectFlags(0));
}

void TestSfu::Impl::onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
{
    auto* ref = static_cast<SfuDataRef*>(data);
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Copied here, since the bytes belong to the signal's caller and the posted work runs after
    // the handler has returned.
    const QByteArray packet(raw, qsizetype(size));
    const QString sid = ref->sid;
    const bool reliable = ref->reliable;
    ref->impl->post([sid, packet, reliable](Impl& d) { d.relayData(sid, packet, reliable); });
}

// A data packet from `sid`: to the participants it names, or else to
// everyone else in the room, with its sender written in.
void TestSfu::Impl::relayData(const QString& sid, const QByteArray& bytes, bool reliable)
{
    SfuParticipant* from = bySid(sid);
    livekit::DataPacket packet;
    if (!from || !packet.ParseFromArray(bytes.constData(), int(bytes.size())))
        return;
    // Written over whatever the client put there, so the recipients see the identity this session
    // was joined with.
    packet.set_participant_identity(from->identity.toStdString());
    packet.set_participant_sid(from->sid.toStdString());
    // Names from the packet and from its user part are joined: one naming a and the other b
    // reaches both. An empty set means the whole room, and a name nobody in the room bears reaches
    // no one.
    std::set<QString> to;
    for (const auto& identity : packet.destination_identities())
        to.insert(QString::fromStdString(identity));
    if (packet.has_user()) {
        auto* user = packet.mutable_user();
        user->set_participant_identity(from->identity.toStdString());
        user->set_participant_sid(from->sid.toStdString());
        for (const auto& identity : user->destination_identities())
            to.insert(QString::fromStdString(identity));
    }
    std::string out;
    packet.SerializeToString(&out);
    GBytes* payload = g_bytes_new(out.data(), out.size());
    for (auto& [osid, other] : participants) {
        // The sender is skipped even when it names itself, and a name shared with someone in
        // another room does not cross over.
        if (other.get() == from || other->room != from->room || (!to.empty() && !to.count(other->identity)))
            continue;
        // Goes out on the same kind of channel it came in on, over the recipient's subscriber
        // connection. When that channel is missing or not open yet, the packet is lost to this
        // recipient; nothing is queued for later.
        GstWebRTCDataChannel* channel = reliable ? other->sub.reliable : other->sub.lossy;
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        if (channel)
            g_object_get(channel, "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
            g_signal_emit_by_name(channel, "send-data", payload);
    }
    g_bytes_unref(payload);
}

void TestSfu::Impl::freeSideRef(gpointer data, GClosure*) { delete static_cast<SfuSideRef*>(data); }

void TestSfu::Impl::onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    auto* ref = static_cast<SfuSideRef*>(data);
    const QString text = QString::fromUtf8(candidate);
    const QString sid = ref->sid;
    const bool pub = ref->publisher;
    ref->impl->post([sid, pub, text, mline](Impl& d) { d.sendCandidate(sid, pub, text, int(mline)); });
}

// On a streaming thread: the publisher sends a new SSRC.
void TestSfu::Impl::onJitterBuffer(GstElement*, GstElement* buffer, guint, guint, gpointer data)
{
    auto* ref = static_cast<SfuSideRef*>(data);
    // Both pads come with a reference of their own, released at the end. The receiver takes a
    // further one on the source pad, which route() later gives to the stream as its way back to
    // the publisher.
    GstPad* sink = gst_element_get_static_pad(buffer, "sink");
    GstPad* src = gst_element_get_static_pad(buffer, "src");
    if (sink && src)
        gst_pad_add_probe(
            sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Impl::onPublishedPackets, new SfuReceiver(ref->impl, ref->sid, GST_PAD(gst_object_ref(src))),
            +[](gpointer data) { delete static_cast<SfuReceiver*>(data); });
    if (sink)
        gst_object_unref(sink);
    if (src)
        gst_object_unref(src);
}

// Every packet is forwarded here and goes no further: nothing in this
// server plays it, so it would only wait in the jitter buffer.
GstPadProbeReturn TestSfu::Impl::onPublishedPackets(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* receiver = static_cast<SfuReceiver*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        receiver->impl->receive(*receiver, buffer);
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        // Packets may arrive singly or as a list, which is why the probe asks for both kinds and
        // the list is walked in order.
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            receiver->impl->receive(*receiver, gst_buffer_list_get(list, i));
    }
    // A drop still reports success upstream, so the publisher's receiving side carries on as if
    // the packet had been taken.
    return GST_PAD_PROBE_DROP;
}

// Finds the stream a payload type of the receiver's publisher carries,
// when the routes changed since it last looked.
void TestSfu::Impl::route(SfuReceiver& r, int payload)
{
    // Read before the maps are locked. A change that lands during the lookup then leaves a newer
    // number behind, and the next packet looks again. In the usual case the two comparisons below
    // spare each packet the shared mutex.
    const std::uint64_t now = routes.load(std::memory_order_acquire);
    if (now == r.routes && payload == r.payload)
        return;
    // Noted before the lookup, so that a failure is remembered too: a payload type nobody mapped
    // costs one search, then returns early with no stream until routes is raised.
    r.routes = now;
    r.payload = payload;
    r.stream.reset();
    r.levelId = 0;
    std::shared_ptr<SfuStream> found;
    {
        std::lock_guard lock(mutex);
        const auto byPayload = payloadMids.find(r.publisherSid);
        if (byPayload == payloadMids.end())
            return;
        const auto what = byPayload->second.find(payload);
        if (what == byPayload->second.end())
            return;
        const auto track = trackOfMid.find({r.publisherSid, what->second.mid});
        // A line without a track yields the end of streams, so the one test below covers an
        // unknown track and an unknown stream alike. Codecs are compared by pointer.
        const auto stream = track == trackOfMid.end() ? streams.end() : streams.find(track->second);
        // Only the codec its subscribers were offered goes to them.
        if (stream == streams.end() || !stream->second->codec || stream->second->codec != what->second.codec)
            return;
        found = stream->second;
        r.kind = found->codec->kind;
        if (auto levels = levelExtensions.find(r.publisherSid); levels != levelExtensions.end())
            if (auto level = levels->second.find(what->second.mid); level != levels->second.end())
                r.levelId = guint8(level->second);
    }
    {
        // Taken after the map's mutex was released. A publisher that starts a new SSRC comes in
        // through another jitter buffer, so the stream's source pad is replaced and the old
        // reference dropped.
        std::lock_guard own(found->mutex);
        if (found->source != r.upstream) {
            if (found->source)
                gst_object_unref(found->source);
            found->source = GST_PAD(gst_object_ref(r.upstream));
        }
        found->sourcePayload = guint(payload);
    }
    r.stream = std::move(found);
}

// On the publisher's receiving thread: one RTP packet.
void TestSfu::Impl::receive(SfuReceiver& r, GstBuffer* buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
        return;
    route(r, gst_rtp_buffer_get_payload_type(&rtp));
    // No stream means an unknown payload type, a codec not offered on, or a track already dropped.
    // The packet ends here.
    if (!r.stream) {
        gst_rtp_buffer_unmap(&rtp);
        return;
    }
    if (r.levelId)
        readLevel(r, rtp);
    // Has to run while the buffer is mapped, as the payload pointer is good only until the unmap.
    const bool key =
        r.stream->video && sfuKeyFramePayload(r.kind, static_cast<const guint8*>(gst_rtp_buffer_get_payload(&rtp)),
                                              gst_rtp_buffer_get_payload_len(&rtp));
    const guint16 seq = gst_rtp_buffer_get_seq(&rtp);
    const guint32 timestamp = gst_rtp_buffer_get_timestamp(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    forward(*r.stream, buffer, seq, timestamp, key);
}

// The level the publisher wrote into an audio packet; the loudest of
// each stretch is reported.
void TestSfu::Impl::readLevel(SfuReceiver& r, GstRTPBuffer& rtp)
{
    gpointer bytes = nullptr;
    guint size = 0;
    if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, r.levelId, 0, &bytes, &size) && size >= 1) {
        // The low seven bits are the level below full scale, in dB.
        const int level = -int(static_cast<const guint8*>(bytes)[0] & 0x7f);
        r.loudest = std::max(r.loudest, level);
    }
    const gint64 now = g_get_monotonic_time();
    // The clock counts microseconds, hence the factor of 1000. The check runs even when a packet
    // carried no level, so reports go on while packets arrive.
    if (now - r.since >= kSfuLevelStretchMs * 1000) {
        const QString sid = r.publisherSid;
        const double db = r.loudest;
        post([sid, db](Impl& d) { d.onLevel(sid, db); });
        // The lowest value seven bits can give, so any level in the next stretch replaces it or
        // equals it.
        r.loudest = -127;
        r.since = now;
    }
}

void TestSfu::Impl::sendCandidate(const QString& sid, bool publisher, const QString& candidate, int mline)
{
    SfuParticipant* p = bySid(sid);
    if (!p)
        return;
    QJsonObject init{{"candidate", candidate}, {"sdpMLineIndex", mline}, {"sdpMid", QString::number(mline)}};
    // The mid of that m-line, as the local description names it.
    SfuConnection& c = publisher ? p->pub : p->sub;
    // The list is filled from the local description. A candidate handled before that falls through
    // to asking the transceiver, and keeps the number when that has no mid either.
    if (mline >= 0 && mline < c.mids.size() && !c.mids[mline].isEmpty())
        init.insert("sdpMid", c.mids[mline]);
    else if (c.webrtc) {
        GstWebRTCRTPTransceiver* t = nullptr;
        g_signal_emit_by_name(c.webrtc, "get-transceiver", mline, &t);
        if (t) {
            gchar* mid = nullptr;
            g_object_get(t, "mid", &mid, nullptr);
            if (mid)
                init.insert("sdpMid", QString::fromUtf8(mid));
            g_free(mid);
            gst_object_unref(t);
        }
    }
    livekit::SignalResponse response;
    response.mutable_trickle()->set_candidateinit(QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString());
    response.mutable_trickle()->set_target(publisher ? livekit::PUBLISHER : livekit::SUBSCRIBER);
    send(*p, response);
}

// A promise whose reply comes back on the server's thread.
GstPromise* TestSfu::Impl::promise(std::function<void(Impl&, const GstStructure*)> then)
{
    using Work = std::pair<Impl*, std::function<void(Impl&, const GstStructure*)>>;
    // The callback and its server live as long as the promise and are deleted with it.
    auto* work = new Work(this, std::move(then));
    return gst_promise_new_with_change_func(
        +[](GstPromise* promise, gpointer data) {
            auto* w = static_cast<Work*>(data);
            const GstStructure* reply = gst_promise_get_reply(promise);
            // The reply belongs to the promise, which may be gone by the time the posted work
            // runs, so that work gets a copy and frees it. A promise that ended without a reply
            // passes null, which each callback must expect.
            GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
            // Copied out as well, because the posted work may run after the promise has deleted
            // its Work.
            auto then = w->second;
            w->first->post([then, copy](Impl& d) {
                then(d, copy);
                if (copy)
                    gst_structure_free(copy);
            });
        },
        work, +[](gpointer data) { delete static_cast<Work*>(data); });
}

GstWebRTCSessionDescription* TestSfu::Impl::parseSdp(const std::string& text, GstWebRTCSDPType type)
{
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), guint(text.size()), sdp)
        != GST_SDP_OK) {
        gst_sdp_message_free(sdp);
        return nullptr;
    }
    // The description takes ownership of the parsed message, which is why it is freed by hand only
    // when parsing fails. The caller frees the description.
    return gst_webrtc_session_description_new(type, sdp);
}

// The client's offer for what it publishes.
void TestSfu::Impl::onPublisherOffer(SfuParticipant& p, const livekit::SessionDescription& offer)
{
    // The client may name a track by the sid the server gave it or by its own cid, so both are
    // tried.
    for (const auto& [mid, sid] : offer.mid_to_track_id())
        for (auto& t : p.tracks)
            if (t.sid == QString::fromStdString(sid) || t.cid == QString::fromStdString(sid))
                t.mid = QString::fromStdString(mid);
    GstWebRTCSessionDescription* desc = parseSdp(offer.sdp(), GST_WEBRTC_SDP_TYPE_OFFER);
    // Such an offer gets no answer and leaves the routes as they were, though the mids assigned
    // above remain.
    if (!desc) {
        qWarning("sfu: an offer that does not parse, from %s", qPrintable(p.identity));
        return;
    }
    // Without a map, a line names its track by the cid in its msid
    // ("a=msid:<stream> <track>").
    std::vector<QString> unpublished;
    for (guint i = 0; i < gst_sdp_message_medias_len(desc->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(desc->sdp, i);
        const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
        if (!mid)
            continue;
        // Port 0 alone says nothing here: bundled lines carry it too.
        const bool sending = !gst_sdp_media_get_attribute_val(media, "inactive")
                             && !gst_sdp_media_get_attribute_val(media, "recvonly");
        QStringList msid;
        // A value of "s1 c1" splits into s1 and c1, which matches the track whose cid is c1.
        if (const char* value = gst_sdp_media_get_attribute_val(media, "msid"))
            msid = QString::fromLatin1(value).split(u' ', Qt::SkipEmptyParts);
        // The msid fills only an empty mid, so what the client's map said wins over it. The second
        // test also sees a mid set by an earlier offer, which is how a line that turned inactive
        // finds its track.
        for (auto& t : p.tracks) {
            if (t.mid.isEmpty() && sending && !t.cid.isEmpty() && msid.contains(t.cid))
                t.mid = QString::fromLatin1(mid);
            // A line that stopped sending is a track taken back.
            if (!sending && t.mid == QLatin1String(mid))
                unpublished.push_back(t.sid);
        }
    }
    // Done after the walk, as unpublishTrack erases from p.tracks, which the loop above iterates.
    // It also has to precede the new routes, so that a track taken back gets none.
    for (const QString& trackSid : unpublished)
        unpublishTrack(p, trackSid);
    // The codec of each track: the first one its m-line offers, which is
    // what the publisher sends. A video line may name no SSRC, so its
    // stream is found by payload type: the last line that sends it wins
    // (an unpublished track's line stays behind, inactive).
    std::map<int, SfuPayload> midOfPayload;
    std::map<QString, int> levelIds;
    for (guint i = 0; i < gst_sdp_message_medias_len(desc->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(desc->sdp, i);
        const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
        if (!mid || gst_sdp_media_formats_len(media) == 0)
            continue;
        // Kept per line, since the same extension may have a different id on each. Zero means not
        // offered and is not stored.
        if (const int id = sfuLevelExtensionId(media))
            levelIds[QString::fromLatin1(mid)] = id;
        if (!gst_sdp_media_get_attribute_val(media, "inactive")
            && !gst_sdp_media_get_attribute_val(media, "recvonly"))
            for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
                // With formats "96 97", where 97 retransmits 96, only 96 enters the map; packets
                // of type 97 then find no route.
                const int payload = atoi(gst_sdp_media_get_format(media, f));
                // Retransmission and error correction are not forwarded.
                if (const SfuCodec* codec = sfuCodecOf(media, payload))
                    midOfPayload[payload] = {QString::fromLatin1(mid), codec};
            }
        // Only the first format decides. If it is no codec the server knows, the track keeps the
        // encoding it had.
        if (const SfuCodec* codec = sfuCodecOf(media, atoi(gst_sdp_media_get_format(media, 0))))
            for (auto& t : p.tracks)
                if (t.mid == QLatin1String(mid)) {
                    t.encoding = QLatin1String(codec->encoding);
                    if (t.info.type() == livekit::VIDEO)
                        t.info.set_mime_type("video/" + t.encoding.toStdString());
                }
    }
    {
        // Maps and codecs change under one lock, so a receiver sees either the old offer's routing
        // or the new one's. The maps are replaced whole, which drops payload types the new offer
        // no longer has.
        std::lock_guard lock(mutex);
        payloadMids[p.sid] = std::move(midOfPayload);
        levelExtensions[p.sid] = std::move(levelIds);
        for (const auto& t : p.tracks)
            if (auto stream = streams.find(t.sid); stream != streams.end() && !t.encoding.isEmpty())
                stream->second->codec = sfuCodec(t.encoding);
        // Raised last, while still locked: a receiver that sees the new number also sees the maps
        // written before it.
        routes.fetch_add(1, std::memory_order_release);
    }
    // Subscriptions that waited for it.
    std::vector<std::pair<QString, QString>> waiting;
    // Emptied before the loop, so that the walk holds even if subscribe() puts an entry back.
    // Waits for other publishers' tracks are tried again too, and those of subscribers who left
    // are dropped.
    waiting.swap(waitingSubscriptions);
    for (const auto& [subscriberSid, trackSid] : waiting)
        if (SfuParticipant* subscriber = bySid(subscriberSid))
            subscribe(*subscriber, trackSid, true);
    const QString sid = p.sid;
    // The answer is asked for only in the reply to the remote description, since it is made from
    // it. The participant is looked up anew in each step, as it may leave between them.
    GstPromise* set = promise([sid](Impl& d, const GstStructure*) {
        SfuParticipant* p = d.bySid(sid);
        if (!p || !p->pub.webrtc)
            return;
        p->pub.remoteSet = true;
        GstPromise* answer = d.promise([sid](Impl& d, const GstStructure* reply) {
            SfuParticipant* p = d.bySid(sid);
            if (!p || !p->pub.webrtc || !reply)
                return;
            GstWebRTCSessionDescription* local = nullptr;
            // This hands out a copy, so the description is this function's to edit and to free.
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &local, nullptr);
            if (!local)
                return;
            // The level extension is taken wherever it was offered.
            std::map<QString, int> levels;
            {
                // Copied out so that the lock is not held while the answer is edited and sent.
                std::lock_guard lock(d.mutex);
                if (auto found = d.levelExtensions.find(sid); found != d.levelExtensions.end())
                    levels = found->second;
            }
            for (guint i = 0; i < gst_sdp_message_medias_len(local->sdp); ++i) {
                auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(local->sdp, i));
                const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
                auto level = mid ? levels.find(QString::fromLatin1(mid)) : levels.end();
                // Answered with the id the client offered, so an offered id of 3 is answered with
                // 3. Without this line the extension would count as refused, the publisher would
                // leave levels out of its packets, and no speaker could be reported.
                if (level != levels.end() && !sfuLevelExtensionId(media))
                    gst_sdp_media_add_attribute(
                        media, "extmap",
                        QStringLiteral("%1 %2").arg(level->second).arg(QLatin1String(kSfuLevelExtension))
                            .toLatin1()
                            .constData());
            }
            // Candidates begin to come once the local description is set. The mids are stored
            // right after it, for sendCandidate to name their lines.
            g_signal_emit_by_name(p->pub.webrtc, "set-local-description", local, nullptr);
            p->pub.mids = sfuMids(local->sdp);
            gchar* text = gst_sdp_message_as_text(local->sdp);
            livekit::SignalResponse response;
            response.mutable_answer()->set_type("answer");
            response.mutable_answer()->set_sdp(text);
            g_free(text);
            gst_webrtc_session_description_free(local);
            d.send(*p, response);
        });
        g_signal_emit_by_name(p->pub.webrtc, "create-answer", nullptr, answer);
    });
    g_signal_emit_by_name(p.pub.webrtc, "set-remote-description", desc, set);
    gst_webrtc_session_description_free(desc);
}

// Called on the publisher's receiving thread: one packet of `stream`.
void TestSfu::Impl::forward(SfuStream& stream, GstBuffer* buffer, guint16 seq, guint32 timestamp, bool key)
{
    // Pushed outside the lock: a push may wait on the subscriber's side.
    // The list is the thread's own and keeps its room between packets.
    struct Target {
        // Holds its own reference to the pad, so a subscriber may be released while its packet is
        // on the way. The other fields are copied for the same reason: nothing of the stream is
        // read once it is unlocked.
        GstPad* pad;
        GstClockTime base;
        quint32 ssrc;
        int payload;
        guint16 seq;
    };
    thread_local std::vector<Target> targets;
    targets.clear();
    bool starting = false;
    {
        std::lock_guard lock(stream.mutex);
        // Returns before the frame count below, so video held back by a mute does not appear among
        // the frames.
        if (stream.muted.load(std::memory_order_relaxed)) {
            // What is held back here is no loss to the subscribers either.
            for (auto& f : stream.forwards)
                f.flowing = false;
            return;
        }
        if (stream.video) {
            // A frame's packets share its timestamp.
            if (stream.frames == 0 || timestamp != stream.frameTimestamp) {
                ++stream.frames;
                stream.frameTimestamp = timestamp;
                stream.frameKey = false;
            }
            // A key frame may span several packets that each look like one, and is noted once. At
            // the limit the oldest index makes room, so the list stays short and in order.
            if (key && !stream.frameKey) {
                stream.frameKey = true;
                if (stream.keyFrames.size() == kSfuKeyFramesKept)
                    stream.keyFrames.erase(stream.keyFrames.begin());
                stream.keyFrames.push_back(stream.frames - 1);
            }
        }
        for (auto& f : stream.forwards) {
            // Only once the subscriber took the offer that carries it.
            if (!f.on || f.paused || !f.ready || !f.pad) {
                // Marks a gap of the server's own making, so that the numbering is joined up when
                // packets flow again.
                f.flowing = false;
                continue;
            }
            if (!f.started) {
                // Read once, at the first packet this subscriber gets, and used for all its later
                // time stamps.
                f.base = gst_element_get_base_time(f.pipeline);
                f.started = true;
                starting = true;
            }
            if (!f.flowing) {
                // Continues where the subscriber left off. If it last got 100 and the publisher is
                // now at 250, the delta is 101 - 250, or 65387 in 16 bits, and 250 goes out as
                // 101. While packets flow the delta stays, so a real loss still shows: 252 after
                // 250 goes out as 103.
                f.seqDelta = guint16(f.lastSeq + 1 - seq);
                f.flowing = true;
            }
            f.lastSeq = guint16(seq + f.seqDelta);
            targets.push_back({GST_PAD(gst_object_ref(f.pad)), f.base, f.ssrc, f.payload, f.lastSeq});
        }
    }
    if (targets.empty())
        return;
    // Every pipeline runs on the system clock: one reading serves all.
    static GstClock* clock = gst_system_clock_obtain();
    const GstClockTime now = gst_clock_get_time(clock);
    for (const Target& t : targets) {
        // Each subscriber needs its own SSRC, payload type and sequence number in the header, so
        // none may share the bytes.
        GstBuffer* out = gst_buffer_copy_deep(buffer);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (gst_rtp_buffer_map(out, GST_MAP_WRITE, &rtp)) {
            gst_rtp_buffer_set_ssrc(&rtp, t.ssrc);
            gst_rtp_buffer_set_payload_type(&rtp, guint8(t.payload));
            gst_rtp_buffer_set_seq(&rtp, t.seq);
            gst_rtp_buffer_unmap(&rtp);
            // Stamped with the running time of the subscriber's pipeline.
            GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
            // With a base time of 5 s and a clock at 7 s the packet is stamped 2 s. A base that is
            // unset or not yet reached gives 0, where the unsigned subtraction would wrap to a
            // huge time.
            GST_BUFFER_PTS(out) = GST_CLOCK_TIME_IS_VALID(t.base) && now > t.base ? now - t.base : 0;
            // The push takes the buffer over whether it succeeds or not, so only the branch that
            // could not map it releases it. The packet is counted in either case.
            gst_pad_push(t.pad, out);
            ++forwarded;
        } else {
            gst_buffer_unref(out);
        }
        gst_object_unref(t.pad);
    }
    targets.clear();
    // A subscriber that starts mid-stream needs a picture to begin from.
    if (starting)
        sfuRequestKeyFrame(stream);
}

void TestSfu::Impl::onLevel(const QString& sid, double db)
{
    if (SfuParticipant* p = bySid(sid)) {
        p->levelDb = db;
        // Stamped on arrival, so reportSpeakers can tell a fresh level from one left behind by a
        // publisher that went quiet.
        p->levelAt = QDateTime::currentMSecsSinceEpoch();
    }
}

void TestSfu::Impl::reportSpeakers()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::map<QString, livekit::SignalResponse> byRoom;
    for (auto& [sid, p] : participants) {
        // Starts as muted, so a participant without a microphone track does not speak; one unmuted
        // microphone is enough to change that.
        bool muted = true;
        for (const auto& t : p->tracks)
            if (t.info.source() == livekit::MICROPHONE && !t.info.muted())
                muted = false;
        // A level older than the hold time counts as silence, which ends the speech of someone
        // whose packets stopped coming.
        const bool speaking = !muted && now - p->levelAt < kSfuLevelHoldMs && p->levelDb > kSfuSpeakingDb;
        // Only changes are reported, so a room where nobody started or stopped gets no message.
        if (speaking == p->speaking)
            continue;
        p->speaking = speaking;
        auto* info = byRoom[p->room].mutable_speakers_changed()->add_speakers();
        info->set_sid(sid.toStdString());
        // With a threshold of -50, for example, a level of -25 is reported as 1 - 0.5 = 0.5.
        info->set_active(speaking);
        // 0 dB → 1, the speaking threshold → 0.
        info->set_level(speaking ? float(std::clamp(1.0 - p->levelDb / kSfuSpeakingDb, 0.0, 1.0)) : 0.f);
    }
    for (auto& [room, response] : byRoom)
        for (auto& [sid, p] : participants)
            if (p->room == room)
                send(*p, response);
}

// The sid of the participant who publishes `trackSid`; empty when none.
QString TestSfu::Impl::publisherOf(const QString& trackSid) const
{
    for (const auto& [sid, p] : participants)
        for (const auto& t : p->tracks)
            if (t.sid == trackSid)
                return sid;
    return {};
}

// Stops forwarding a published track to everyone; under nothing.
void TestSfu::Impl::dropStream(const QString& publisherSid, const SfuTrack& track)
{
    // Otherwise the next offer would try to subscribe someone to a track that is gone.
    std::erase_if(waitingSubscriptions, [&](const auto& w) { return w.second == track.sid; });
    {
        std::lock_guard lock(mutex);
        if (auto f = streams.find(track.sid); f != streams.end()) {
            {
                // Waits for a forward() that is gathering its targets. Pushes already under way go
                // on, on pad references of their own.
                std::lock_guard own(f->second->mutex);
                for (auto& x : f->second->forwards)
                    sfuReleaseForward(x);
                f->second->forwards.clear();
            }
            // The stream's lock is released before this, as the erase may destroy the stream and
            // its mutex with it. A receiver that still holds the stream finds no forwards in it.
            streams.erase(f);
        }
        if (!track.mid.isEmpty())
            trackOfMid.erase({publisherSid, track.mid});
        // Makes receivers look again at their next packet, find nothing, and let go of the stream.
        routes.fetch_add(1, std::memory_order_release);
    }
    for (auto& [osid, other] : participants) {
        // The map holds a reference to the transceiver, which has to be released before the entry
        // goes.
        if (auto x = other->sendTransceivers.find(track.sid); x != other->sendTransceivers.end()) {
            gst_object_unref(x->second);
            other->sendTransceivers.erase(x);
        }
        other->sendSsrcs.erase(track.sid);
    }
}

// The publisher took a track back while staying: it is gone for
// everyone at once.
void TestSfu::Impl::unpublishTrack(SfuParticipant& p, const QString& trackSid)
{
    auto it = std::find_if(p.tracks.begin(), p.tracks.end(), [&](const SfuTrack& t) { return t.sid == trackSid; });
    if (it == p.tracks.end())
        return;
    // Copied before the erase, because dropStream needs the track's sid and mid afterwards.
    const SfuTrack gone = *it;
    p.tracks.erase(it);
    dropStream(p.sid, gone);
    livekit::SignalResponse response;
    response.mutable_track_unpublished()->set_track_sid(trackSid.toStdString());
    send(p, response);
    // Sent after the track left the list, so that the update describes what remains.
    broadcastUpdate(p);
    qInfo("sfu: %s unpublished %s", qPrintable(p.identity), qPrintable(trackSid));
}

}  // namespace kestu::devserver
