// One session of a peer connection: its webrtcbin, the events it reports
// and the chains of the tracks it receives.
#include "platform/call_media_gst_parts.h"

namespace kestu::platform {

// ---------------------------------------------------------------------------
RtcGstSession::RtcGstSession(RtcGstPeer& owner, int serial)
    : peer(owner)
    , number(serial)
{
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gst_element_factory_make("webrtcbin", nullptr);
    // The bin takes the floating reference, so webrtc is a borrowed pointer that lives as long as
    // the pipeline. The destructor therefore gives back the pipeline and not webrtc itself.
    gst_bin_add(GST_BIN(pipeline), webrtc);
    const RtcConfig& config = peer.config();
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy",
                            config.bundlePolicy == "max-bundle" ? "max-bundle" : "max-compat");
    // webrtcbin has one stun-server property but takes any number of TURN servers through its
    // signal. So the first STUN address across all servers wins and later ones are skipped, while
    // each TURN address is added.
    bool stunSet = false;
    for (const RtcIceServer& server : config.iceServers) {
        for (const QString& url : server.urls) {
            if (url.startsWith("stun:") && !stunSet) {
                QString address = "stun://" + url.mid(5);
                g_object_set(webrtc, "stun-server", address.toUtf8().constData(), nullptr);
                stunSet = true;
            } else if (url.startsWith("turn:") || url.startsWith("turns:")) {
                const bool secure = url.startsWith("turns:");
                QString rest = url.mid(secure ? 6 : 5);
                QString query;
                if (rest.contains('?')) {
                    query = rest.section('?', 1);
                    rest = rest.section('?', 0, 0);
                }
                // Name and credential are percent-encoded because a ':' or '@' in them would split
                // the address in the wrong place. All four values go into one arg() call on
                // purpose: an encoded "a:b" is "a%3Ab", and in a chain of arg() calls its "%3"
                // would be taken for a place marker.
                QString address = QStringLiteral("%1://%2:%3@%4")
                                      .arg(secure ? "turns" : "turn",
                                           QString::fromUtf8(QUrl::toPercentEncoding(server.username)),
                                           QString::fromUtf8(QUrl::toPercentEncoding(server.credential)), rest);
                if (!query.isEmpty())
                    address += "?" + query;
                gboolean added = FALSE;
                g_signal_emit_by_name(webrtc, "add-turn-server", address.toUtf8().constData(), &added);
            }
        }
    }
    if (GstWebRTCICE* ice = gstIceSetUp(webrtc, config.localAddresses))
        gst_object_unref(ice);
    // The handlers are connected before the pipeline starts, so that no early signal is missed.
    // Their ids are kept for the destructor, as each handler gets this session as a bare pointer.
    handlers.push_back(g_signal_connect(webrtc, "pad-added", G_CALLBACK(&RtcGstSession::onPadAdded), this));
    handlers.push_back(
        g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&RtcGstSession::onCandidate), this));
    handlers.push_back(g_signal_connect(webrtc, "notify::connection-state",
                                        G_CALLBACK(&RtcGstSession::onConnectionState), this));
    handlers.push_back(g_signal_connect(webrtc, "notify::ice-connection-state",
                                        G_CALLBACK(&RtcGstSession::onIceState), this));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
}

RtcGstSession::~RtcGstSession()
{
    // The inputs are cut first. A track holds its mutex while it delivers, so once the sink is
    // removed no delivery from the capture's thread is still running into this session's elements.
    for (auto& [track, token] : feeds)
        if (track)
            track->removeSink(token);
    for (auto& [index, sender] : videoSenders) {
        if (sender.track)
            sender.track->removeSampleSink(sender.token);
        for (GstElement* element : {sender.scale, sender.rate, sender.encoder})
            if (element)
                gst_object_unref(element);
    }
    // This has to come while the pipeline still holds webrtc. Afterwards no new signal can start a
    // handler with this session's pointer.
    for (gulong id : handlers)
        g_signal_handler_disconnect(webrtc, id);
    // Going to NULL stops the streaming threads, so the callbacks in the received tracks' chains
    // are over before the references below are dropped. The pipeline goes last, and with it the
    // elements that volumes and videoSizes merely point to.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstWebRTCRTPTransceiver* t : transceivers)
        if (t)
            gst_object_unref(t);
    for (GstElement* src : appsrcs)
        if (src)
            gst_object_unref(src);
    gst_object_unref(pipeline);
}

void RtcGstSession::onCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    // webrtcbin emits this on a thread of its own. The task posted below may run after the session
    // is gone, so it captures the peer, the serial number and copied values, but not self;
    // isCurrent() then discards whatever an earlier session reported. The two state handlers work
    // the same way.
    auto* self = static_cast<RtcGstSession*>(data);
    RtcGstPeer* peer = &self->peer;
    const int number = self->number;
    RtcCandidate out;
    out.candidate = QString::fromUtf8(candidate);
    out.sdpMLineIndex = int(mline);
    self->peer.post()->post([peer, number, out]() mutable {
        if (!peer->isCurrent(number))
            return;
        // The m-line index doubles as an index into transceivers(): index 1 takes the mid of the
        // second entry. Past the end of the list the candidate goes out with its index and without
        // a mid from here.
        auto infos = peer->transceivers();
        if (std::size_t(out.sdpMLineIndex) < infos.size())
            out.sdpMid = infos[std::size_t(out.sdpMLineIndex)].mid;
        if (peer->onIceCandidate)
            peer->onIceCandidate(out);
    });
}

void RtcGstSession::onConnectionState(GObject* object, GParamSpec*, gpointer data)
{
    auto* self = static_cast<RtcGstSession*>(data);
    GstWebRTCPeerConnectionState state{};
    // A notify signal carries no value, so the state is read back from the property. Two quick
    // changes can thus both report the later state.
    g_object_get(object, "connection-state", &state, nullptr);
    RtcPeerState out = RtcPeerState::newState;
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: out = RtcPeerState::newState; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: out = RtcPeerState::connecting; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: out = RtcPeerState::connected; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: out = RtcPeerState::disconnected; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: out = RtcPeerState::failed; break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: out = RtcPeerState::closed; break;
    }
    RtcGstPeer* peer = &self->peer;
    const int number = self->number;
    self->peer.post()->post([peer, number, out] {
        // The callback is tested inside the task, not when posting, so one that was cleared in the
        // meantime is not called.
        if (peer->isCurrent(number) && peer->onConnectionState)
            peer->onConnectionState(out);
    });
}

void RtcGstSession::onIceState(GObject* object, GParamSpec*, gpointer data)
{
    auto* self = static_cast<RtcGstSession*>(data);
    GstWebRTCICEConnectionState state{};
    g_object_get(object, "ice-connection-state", &state, nullptr);
    // The state is passed on as text; a value outside the cases below would leave the name empty.
    QString name;
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: name = QStringLiteral("new"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: name = QStringLiteral("checking"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: name = QStringLiteral("connected"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: name = QStringLiteral("completed"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: name = QStringLiteral("failed"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: name = QStringLiteral("disconnected"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: name = QStringLiteral("closed"); break;
    }
    RtcGstPeer* peer = &self->peer;
    const int number = self->number;
    self->peer.post()->post([peer, number, name] {
        if (peer->isCurrent(number) && peer->onIceConnectionState)
            peer->onIceConnectionState(name);
    });
}

void RtcGstSession::onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto* self = static_cast<RtcGstSession*>(data);
    // webrtcbin also adds sink pads, for what is sent. Received media comes out of source pads,
    // and those alone get a chain.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    rtcGstWatchPadCodec(pad, self->padCodecs);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    QString mid;
    int mline = -1;
    if (transceiver) {
        gchar* text = nullptr;
        guint index = 0;
        // Both the transceiver and the mid's text are handed over as the caller's own, hence the
        // unref and the g_free. A null mid becomes an empty string, for which onRemotePad falls
        // back on the m-line number.
        g_object_get(transceiver, "mid", &text, "mlineindex", &index, nullptr);
        mid = QString::fromUtf8(text);
        mline = int(index);
        g_free(text);
        gst_object_unref(transceiver);
    }
    // Current caps are null until the pad has seen a caps event; the query then tells what the pad
    // could carry. If neither names "video" as the media, the pad is treated as audio.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    QString media;
    if (caps && gst_caps_get_size(caps) > 0)
        media = QString::fromUtf8(gst_structure_get_string(gst_caps_get_structure(caps, 0), "media"));
    if (caps)
        gst_caps_unref(caps);
    self->peer.onRemotePad(*self, pad, media == "video" ? RtcKind::video : RtcKind::audio, mid, mline);
}

// Called on a media thread while the session lives.
void RtcGstPeer::onRemotePad(RtcGstSession& session, GstPad* pad, RtcKind kind, const QString& mid, int mline)
{
    const QString trackId = (kind == RtcKind::video ? QStringLiteral("video-") : QStringLiteral("audio-"))
                            + (mid.isEmpty() ? QString::number(mline) : mid);
    QString description;
    QString speaker;
    {
        std::lock_guard lock(_speaker->mutex);
        speaker = _speaker->device;
    }
    // The automatic sink cannot be pointed at a device; the sound server's can.
    const QString sink = !speaker.isEmpty() && _settings.speakerSink == QLatin1String("autoaudiosink")
                             ? QStringLiteral("pulsesink")
                             : _settings.speakerSink;
    QString encoding;
    if (kind == RtcKind::video) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            if (gst_caps_get_size(caps) > 0)
                encoding = QString::fromUtf8(gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name"));
            gst_caps_unref(caps);
        }
        const QString decoder = rtcGstDecoderChain(encoding);
        // Without a decoder the data still has to go somewhere, since an unlinked source pad would
        // return a flow error to webrtcbin. The fakesink swallows it and the track is reported all
        // the same. With a decoder, one waiting buffer and drop=true make a slow view skip
        // pictures instead of lagging behind.
        description = decoder.isEmpty()
                          ? QStringLiteral("queue ! fakesink sync=false async=false")
                          : QStringLiteral("queue ! %1 ! videoconvert ! videoscale ! capsfilter name=size "
                                           "! appsink name=frames sync=false max-buffers=1 drop=true")
                                .arg(decoder);
    } else {
        description = QStringLiteral(
                          // The decoder gives the rate asked for; one conversion to
                          // floats serves the volume and the sink.
                          "queue ! rtpopusdepay ! opusdec plc=true ! audioconvert ! volume name=vol "
                          "! audio/x-raw,format=F32LE,rate=48000,channels=1 ! %1")
                          .arg(_settings.remoteAudioTap ? QStringLiteral("appsink name=tap sync=false") : sink);
    }
    GError* error = nullptr;
    // TRUE gives the bin a ghost pad for the queue's open input, which is the "sink" pad linked
    // further down. The parser can return a usable chain and still set an error, so the error is
    // freed separately; without a chain the pad stays unlinked and no track is reported.
    GstElement* chain = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!chain) {
        qWarning("call media: %s", qPrintable(rtcGstErrorText(error)));
        return;
    }
    if (error)
        g_error_free(error);
    if (kind == RtcKind::audio && !_settings.remoteAudioTap) {
        rtcGstSetDevice(chain, speaker, false);
        _speaker->add(chain);
    }
    // The fakesink chain has no element of this name and skips the block. The drawn size is set
    // before the chain joins the pipeline, so it already holds for the first picture.
    if (GstElement* size = gst_bin_get_by_name(GST_BIN(chain), "size")) {
        QSize drawn;
        videoSinkOf(trackId, &drawn);
        setDrawnSize(size, drawn);
        {
            std::lock_guard lock(_videoMutex);
            session.videoSizes[trackId] = size;  // the chain holds it
        }
        gst_object_unref(size);
        GstElement* frames = gst_bin_get_by_name(GST_BIN(chain), "frames");
        // The callbacks outlive this function, so their context lives on the heap. The appsink
        // owns it and deletes it through the destroy function given with the callbacks.
        auto* context = new std::pair<RtcGstPeer*, QString>(this, trackId);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
            auto* ctx = static_cast<std::pair<RtcGstPeer*, QString>*>(data);
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_OK;
            // The view is looked up for each frame, so attaching or removing one takes effect with
            // the next picture, and without a view no image is made.
            if (auto to = ctx->first->videoSinkOf(ctx->second)) {
                QImage image = rtcGstImageOf(sample);
                if (!image.isNull())
                    (*to)(image);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(frames), &callbacks, context,
                                   [](gpointer data) { delete static_cast<std::pair<RtcGstPeer*, QString>*>(data); });
        gst_object_unref(frames);
    }
    if (kind == RtcKind::audio) {
        GstElement* volume = gst_bin_get_by_name(GST_BIN(chain), "vol");
        {
            // Setting the volume and entering the element in the map share one lock: a change made
            // under the same mutex is either seen by volumeFor() or finds the element in the map.
            // volumeFor() therefore runs with _volumeMutex held.
            std::lock_guard lock(_volumeMutex);
            g_object_set(volume, "volume", volumeFor(trackId), nullptr);
            session.volumes[trackId] = volume;  // the chain holds it
        }
        gst_object_unref(volume);
        if (GstElement* tap = gst_bin_get_by_name(GST_BIN(chain), "tap")) {
            auto* context = new std::pair<RtcGstPeer*, QString>(this, trackId);
            GstAppSinkCallbacks callbacks{};
            callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
                auto* ctx = static_cast<std::pair<RtcGstPeer*, QString>*>(data);
                GstSample* sample = gst_app_sink_pull_sample(sink);
                if (!sample)
                    return GST_FLOW_OK;
                GstBuffer* buffer = gst_sample_get_buffer(sample);
                GstMapInfo map;
                if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    // The cast relies on the F32LE mono caps in the chain's description. A block
                    // of 3840 bytes is 960 samples, 20 ms at 48 kHz. The pointer is valid until
                    // the unmap below, so the tap must copy what it wants to keep.
                    ctx->first->_settings.remoteAudioTap(ctx->second, reinterpret_cast<const float*>(map.data),
                                                         int(map.size / sizeof(float)));
                    gst_buffer_unmap(buffer, &map);
                }
                gst_sample_unref(sample);
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks(GST_APP_SINK(tap), &callbacks, context,
                                       [](gpointer data) { delete static_cast<std::pair<RtcGstPeer*, QString>*>(data); });
            gst_object_unref(tap);
        }
    }
    // The pipeline is already running while the new chain is still in NULL, so the chain is added,
    // brought to the parent's state and linked last. Linked earlier, its inactive pads would
    // refuse the first buffers.
    gst_bin_add(GST_BIN(session.pipeline), chain);
    gst_element_sync_state_with_parent(chain);
    GstPad* in = gst_element_get_static_pad(chain, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);

    RtcRemoteTrack track;
    track.id = trackId;
    track.kind = kind;
    track.mid = mid;
    const auto sections = rtcGstSections(session.remoteSdp);
    if (mline >= 0 && std::size_t(mline) < sections.size()) {
        // The msid holds the stream's id and then the track's: "s1 t1" gives the stream "s1". A
        // "-" stands for no stream and leaves the list empty.
        const QString msid = rtcGstAttribute(sections[std::size_t(mline)], "msid");
        if (!msid.isEmpty() && msid.section(' ', 0, 0) != "-")
            track.streamIds.append(msid.section(' ', 0, 0));
    }
    const int number = session.number;
    _post->post([this, number, track] {
        if (isCurrent(number) && onTrack)
            onTrack(track);
    });
}

}  // namespace kestu::platform
