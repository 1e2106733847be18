// The test SFU's subscriptions: forwarding a published track to a
// subscriber and negotiating the subscriber's connection.
#include "devserver/sfu_parts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kestu::devserver {

// Subscribing adds a source pad for the track to the subscriber's webrtcbin, with an SSRC of its
// own, and records it as a forward on the shared stream. A new forward starts an offer to the
// subscriber, and the answer marks the forwards ready. Switching a track off keeps its forward, so
// switching it on again needs no new offer. The list of forwards is read and changed under the
// stream's mutex. Only one offer per subscriber is in flight, and changes that come meanwhile are
// gathered into the next one.
void TestSfu::Impl::subscribe(SfuParticipant& subscriber, const QString& trackSid, bool on)
{
    SfuParticipant* publisher = nullptr;
    const SfuTrack* track = nullptr;
    for (auto& [sid, p] : participants)
        for (const auto& t : p->tracks)
            if (t.sid == trackSid && p->room == subscriber.room && p.get() != &subscriber) {
                publisher = p.get();
                track = &t;
            }
    const std::shared_ptr<SfuStream> stream = this->stream(trackSid);
    if (!publisher || !track || !stream)
        return;
    // Dropping the waiting entry first keeps a repeated request from queueing twice, and lets a
    // request to switch off cancel one that still waits.
    const std::pair<QString, QString> key{subscriber.sid, trackSid};
    std::erase(waitingSubscriptions, key);
    bool exists = false;
    {
        std::lock_guard lock(stream->mutex);
        for (auto& f : stream->forwards)
            if (f.subscriberSid == subscriber.sid) {
                // The forward stays in the list when off, with its pad and SSRC, so a later "on"
                // only flips this flag.
                f.on = on;
                exists = true;
            }
    }
    if (!on)
        return;
    if (!exists && track->encoding.isEmpty()) {
        // The publisher's offer, which names the codec, is on its way.
        waitingSubscriptions.push_back(key);
        return;
    }
    // An existing forward skips both this and the negotiation below, but the subscriber is still
    // told that it is subscribed.
    if (!exists && !addForward(subscriber, *track, stream))
        return;
    livekit::SignalResponse response;
    response.mutable_track_subscribed()->set_track_sid(trackSid.toStdString());
    send(subscriber, response);
    if (!exists)
        negotiateSubscriber(subscriber);
}

// The subscriber side of one forwarded track; key frames it asks for go
// to the publisher.
gboolean TestSfu::Impl::onForwardEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    // The pad holds a weak pointer, so a subscriber's pad does not keep the stream alive; once the
    // stream is gone the key frame request is simply not passed to it.
    auto* stream = static_cast<std::weak_ptr<SfuStream>*>(gst_pad_get_element_private(pad));
    if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_UPSTREAM
        && gst_event_has_name(event, "GstForceKeyUnit") && stream)
        if (auto s = stream->lock())
            sfuRequestKeyFrame(*s);
    return gst_pad_event_default(pad, parent, event);
}

// Builds the pad fully, links it to a requested webrtcbin sink, and only then publishes it in the
// stream's list. False means that nothing was added: no pipeline, an unknown codec, unparsable
// caps or no sink pad.
bool TestSfu::Impl::addForward(SfuParticipant& subscriber, const SfuTrack& track, const std::shared_ptr<SfuStream>& stream)
{
    const QString trackSid = track.sid;
    const SfuCodec* codec = sfuCodec(track.encoding);
    if (!subscriber.sub.pipeline || !codec)
        return false;
    // Each forwarded stream has an SSRC of its own, named in the offer,
    // so that the subscriber tells the streams of one bundle apart.
    const quint32 ssrc = 0x10000000u + quint32(++serial);
    const bool audio = codec->kind == SfuKind::opus;
    // The single args fill %1 and %2, the lowest places left, and the last call fills %3 to %7 in
    // one pass. With the serial at 1 the SSRC is 0x10000001, written as ssrc=(uint)268435457.
    const QString description =
        QStringLiteral("application/x-rtp,media=%3,encoding-name=%4,payload=%1,clock-rate=%5,ssrc=(uint)%2%6%7")
            .arg(codec->payload)
            .arg(ssrc)
            .arg(audio ? QStringLiteral("audio") : QStringLiteral("video"), QLatin1String(codec->encoding),
                 audio ? QStringLiteral("48000") : QStringLiteral("90000"), QLatin1String(codec->extra),
                 audio ? QString() : QStringLiteral(",rtcp-fb-nack-pli=(boolean)true"));
    GstCaps* caps = gst_caps_from_string(description.toUtf8().constData());
    if (!caps)
        return false;
    SfuForward forward;
    forward.subscriberSid = subscriber.sid;
    forward.ssrc = ssrc;
    forward.payload = codec->payload;
    forward.pad = gst_pad_new(nullptr, GST_PAD_SRC);
    // The weak pointer lives on the heap for as long as the pad does: the weak reference below
    // deletes it when the pad is disposed of.
    gst_pad_set_element_private(forward.pad, new std::weak_ptr<SfuStream>(stream));
    g_object_weak_ref(
        G_OBJECT(forward.pad),
        +[](gpointer data, GObject*) { delete static_cast<std::weak_ptr<SfuStream>*>(data); },
        gst_pad_get_element_private(forward.pad));
    gst_pad_set_event_function(forward.pad, &Impl::onForwardEvent);
    // The offer is made from the caps the pad answers with: these.
    gst_pad_use_fixed_caps(forward.pad);
    // The pad must be active before the loop below, as an inactive pad does not store sticky
    // events.
    gst_pad_set_active(forward.pad, TRUE);
    // What the stream begins with, sent ahead of its first packet.
    const QByteArray streamId = (subscriber.sid + u'/' + trackSid).toUtf8();
    // The order stream-start, caps, segment is the one GStreamer requires. The segment event is
    // shared, so it gets an extra reference to balance the unref in the loop.
    for (GstEvent* event : {gst_event_new_stream_start(streamId.constData()), gst_event_new_caps(caps),
                            gst_event_ref(sfuForwardSegment())}) {
        gst_pad_store_sticky_event(forward.pad, event);
        gst_event_unref(event);
    }
    gst_caps_unref(caps);
    GstPad* sink = gst_element_request_pad_simple(subscriber.sub.webrtc, "sink_%u");
    if (!sink) {
        // The pad already exists at this point, so the unfinished forward goes through the usual
        // release.
        sfuReleaseForward(forward);
        return false;
    }
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &sfuDropServiceMarks, nullptr, nullptr);
    gst_pad_link(forward.pad, sink);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        // Send-only makes the offer's section one-way, from the server to the subscriber.
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        subscriber.sendTransceivers[trackSid] = transceiver;  // keeps the reference
    }
    gst_object_unref(sink);
    // negotiateSubscriber finds a track's section in the offer by this number.
    subscriber.sendSsrcs[trackSid] = ssrc;
    // The forward holds its own reference to the pipeline its pad feeds.
    forward.pipeline = GST_ELEMENT(gst_object_ref(subscriber.sub.pipeline));
    std::lock_guard lock(stream->mutex);
    stream->forwards.push_back(forward);
    return true;
}

// Asks webrtcbin for an offer and sends it from the promise's callback. The flag set here is
// cleared when the answer has been applied, or when no offer or no usable answer came.
void TestSfu::Impl::negotiateSubscriber(SfuParticipant& p)
{
    // Several calls during one exchange collapse into one more offer: three tracks added while an
    // answer is awaited cost one further round.
    if (p.sub.negotiating) {
        p.sub.again = true;
        return;
    }
    p.sub.negotiating = true;
    // The callback runs later, when the participant may have left, so it takes the sid and looks
    // the participant up again.
    const QString sid = p.sid;
    GstPromise* offer = promise([sid](Impl& d, const GstStructure* reply) {
        SfuParticipant* p = d.bySid(sid);
        if (!p || !p->sub.webrtc)
            return;
        GstWebRTCSessionDescription* local = nullptr;
        if (reply)
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &local, nullptr);
        if (!local) {
            p->sub.negotiating = false;
            return;
        }
        g_signal_emit_by_name(p->sub.webrtc, "set-local-description", local, nullptr);
        p->sub.mids = sfuMids(local->sdp);
        livekit::SignalResponse response;
        auto* sdp = response.mutable_offer();
        sdp->set_type("offer");
        // onSubscriberAnswer marks the forwards of just these tracks as ready.
        p->offeredTracks.clear();
        for (const auto& [trackSid, own] : p->sendSsrcs)
            p->offeredTracks.push_back(trackSid);
        // Which m-line carries which track: by the SSRC each section names.
        for (guint i = 0; i < gst_sdp_message_medias_len(local->sdp); ++i) {
            const GstSDPMedia* media = gst_sdp_message_get_media(local->sdp, i);
            const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
            const char* ssrc = gst_sdp_media_get_attribute_val(media, "ssrc");
            if (!mid || !ssrc)
                continue;
            // The attribute reads like "268435457 msid:...", so the part before the first space is
            // the number to compare.
            const quint32 number = QByteArray(ssrc).split(' ').value(0).toUInt();
            for (const auto& [trackSid, own] : p->sendSsrcs)
                if (own == number)
                    (*sdp->mutable_mid_to_track_id())[mid] = trackSid.toStdString();
        }
        // Each line's msid names the publisher and its track
        // ("<participant sid>|<track sid> <track sid>"), as clients
        // find a received track's publication by it.
        GstSDPMessage* shown = nullptr;
        // webrtcbin has been given the description as it made it; only this copy, which goes to
        // the client, is rewritten.
        gst_sdp_message_copy(local->sdp, &shown);
        for (guint i = 0; i < gst_sdp_message_medias_len(shown); ++i) {
            auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(shown, i));
            const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
            const auto track = mid ? sdp->mid_to_track_id().find(mid) : sdp->mid_to_track_id().end();
            if (track == sdp->mid_to_track_id().end())
                continue;
            const QString trackSid = QString::fromStdString(track->second);
            // Publisher PA_1 and track TR_1 give "PA_1|TR_1 TR_1".
            const QString msid = d.publisherOf(trackSid) + u'|' + trackSid + u' ' + trackSid;
            const quint32 ssrc = p->sendSsrcs[trackSid];
            // Walking backwards keeps the indexes still to be visited valid when an attribute is
            // removed. Other ssrc attributes, such as a cname, stay.
            for (guint a = gst_sdp_media_attributes_len(media); a-- > 0;) {
                const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
                const bool ssrcMsid = attr->key && std::strcmp(attr->key, "ssrc") == 0 && attr->value
                                      && std::strstr(attr->value, " msid:");
                if ((attr->key && std::strcmp(attr->key, "msid") == 0) || ssrcMsid)
                    gst_sdp_media_remove_attribute(media, a);
            }
            gst_sdp_media_add_attribute(media, "msid", msid.toLatin1().constData());
            gst_sdp_media_add_attribute(media, "ssrc",
                                        QStringLiteral("%1 msid:%2").arg(ssrc).arg(msid).toLatin1().constData());
        }
        gchar* text = gst_sdp_message_as_text(shown);
        sdp->set_sdp(text);
        g_free(text);
        gst_sdp_message_free(shown);
        gst_webrtc_session_description_free(local);
        d.send(*p, response);
    });
    g_signal_emit_by_name(p.sub.webrtc, "create-offer", nullptr, offer);
}

// Applies the subscriber's answer and, once webrtcbin has taken it, opens the offered forwards and
// starts the next round if one was asked for.
void TestSfu::Impl::onSubscriberAnswer(SfuParticipant& p, const livekit::SessionDescription& answer)
{
    GstWebRTCSessionDescription* desc = parseSdp(answer.sdp(), GST_WEBRTC_SDP_TYPE_ANSWER);
    if (!desc || !p.sub.webrtc) {
        // Without this, an unusable answer would leave every later call of negotiateSubscriber
        // waiting for a round that never ends.
        p.sub.negotiating = false;
        return;
    }
    const QString sid = p.sid;
    GstPromise* set = promise([sid](Impl& d, const GstStructure*) {
        SfuParticipant* p = d.bySid(sid);
        if (!p)
            return;
        p->sub.remoteSet = true;
        p->sub.negotiating = false;
        // A track may have been unpublished since the offer, so a missing stream is passed over.
        for (const QString& trackSid : p->offeredTracks)
            if (const auto stream = d.stream(trackSid)) {
                std::lock_guard lock(stream->mutex);
                for (auto& f : stream->forwards)
                    if (f.subscriberSid == sid)
                        f.ready = true;
            }
        // negotiating is already false here; were it still set, the call would only raise "again"
        // once more and send nothing.
        if (p->sub.again) {
            p->sub.again = false;
            d.negotiateSubscriber(*p);
        }
    });
    g_signal_emit_by_name(p.sub.webrtc, "set-remote-description", desc, set);
    gst_webrtc_session_description_free(desc);
}

}  // namespace kestu::devserver
