// The test media server. Each participant has two webrtcbins, each in a
// pipeline of its own: one receives what it publishes (it offers, we answer),
// one sends what it subscribed to (we offer). A published stream's RTP
// packets are taken where they enter the jitter buffer, on the receiving
// thread, and pushed as they are into every subscriber's connection, with
// that connection's SSRC, payload type and sequence numbers written in.
// Nothing is decoded or reframed: the speaker reports come from the level
// each publisher writes into its audio packets. A subscriber that starts or
// asks for a picture makes the publisher send a key frame.
#include "devserver/sfu.h"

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
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "devserver/transport.h"
#include "platform/gst_ice.h"
#include "livekit_models.pb.h"
#include "livekit_rtc.pb.h"

namespace kestu::devserver {

namespace {

QByteArray sfuB64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool sfuSameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString signSfuToken(const QByteArray& apiKey, const QByteArray& secret, const QString& room, const QString& identity,
                     const QString& name, std::int64_t nowSecs, std::int64_t ttlSecs)
{
    QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
    QJsonObject video{{"room", room}, {"roomJoin", true}, {"canPublish", true}, {"canSubscribe", true}};
    QJsonObject claims{{"iss", QString::fromUtf8(apiKey)},
                       {"sub", identity},
                       {"name", name},
                       {"nbf", double(nowSecs)},
                       {"exp", double(nowSecs + ttlSecs)},
                       {"video", video}};
    const QByteArray head = sfuB64(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
                            + sfuB64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray mac = QMessageAuthenticationCode::hash(head, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(head + '.' + sfuB64(mac));
}

std::optional<SfuGrant> checkSfuToken(const QString& token, const QByteArray& apiKey, const QByteArray& secret,
                                      std::int64_t nowSecs, QString* why)
{
    auto refuse = [why](const char* text) -> std::optional<SfuGrant> {
        if (why)
            *why = QString::fromLatin1(text);
        return std::nullopt;
    };
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3 || secret.isEmpty())
        return refuse("invalid token");
    const auto decode = [](const QByteArray& part) {
        return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QJsonObject header = QJsonDocument::fromJson(decode(parts[0])).object();
    if (header.value("alg").toString() != QLatin1String("HS256"))
        return refuse("invalid token: unsupported signing algorithm");
    const QByteArray mac =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256);
    if (!sfuSameBytes(mac, decode(parts[2])))
        return refuse("invalid token: bad signature");
    const QJsonObject claims = QJsonDocument::fromJson(decode(parts[1])).object();
    if (claims.value("iss").toString().toUtf8() != apiKey)
        return refuse("invalid token: unknown API key");
    if (!claims.value("exp").isDouble() || std::int64_t(claims.value("exp").toDouble()) <= nowSecs)
        return refuse("invalid token: expired");
    if (claims.contains("nbf") && std::int64_t(claims.value("nbf").toDouble()) > nowSecs + 60)
        return refuse("invalid token: not valid yet");
    const QJsonObject video = claims.value("video").toObject();
    SfuGrant grant;
    grant.identity = claims.value("sub").toString();
    grant.name = claims.value("name").toString();
    grant.room = video.value("room").toString();
    if (grant.identity.isEmpty() || grant.room.isEmpty() || !video.value("roomJoin").toBool())
        return refuse("permission denied: the token grants no room join");
    if (why)
        why->clear();
    return grant;
}

bool parseSfuMediaPorts(const QString& text, SfuOptions& options)
{
    const QStringList parts = text.trimmed().split(u'-');
    bool okMin = false;
    bool okMax = false;
    const uint min = parts.value(0).toUInt(&okMin);
    const uint max = parts.value(1).toUInt(&okMax);
    if (parts.size() != 2 || !okMin || !okMax || min == 0 || min > max || max > 65535)
        return false;
    options.mediaPortMin = quint16(min);
    options.mediaPortMax = quint16(max);
    return true;
}

namespace {

constexpr int kSfuOpusPayload = 111;
constexpr double kSfuSpeakingDb = -45.0;
constexpr qint64 kSfuLevelHoldMs = 600;
// How often a publisher's loudest packet level is reported.
constexpr gint64 kSfuLevelStretchMs = 100;
// The audio level extension a publisher names in its offer.
constexpr const char* kSfuLevelExtension = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
constexpr std::size_t kSfuKeyFramesKept = 16;

enum class SfuKind { opus, h264, vp8, vp9 };

// A codec as subscribers are offered it.
struct SfuCodec {
    const char* encoding;  // as in the SDP, upper case
    SfuKind kind;
    int payload;
    const char* extra;  // more caps fields
};

constexpr SfuCodec kSfuCodecs[] = {
    {"OPUS", SfuKind::opus, kSfuOpusPayload, ",encoding-params=(string)2"},
    // No profile: the publisher's parameter sets travel in the stream, before
    // each key frame.
    {"H264", SfuKind::h264, 102, ",packetization-mode=(string)1"},
    {"VP8", SfuKind::vp8, 103, ""},
    {"VP9", SfuKind::vp9, 104, ""},
};

bool sfuKeyFramePayload(SfuKind kind, const guint8* p, std::size_t size)
{
    if (size < 1)
        return false;
    switch (kind) {
    case SfuKind::opus:
        return false;
    case SfuKind::vp8: {
        // Descriptor: X R N S R PID; a frame begins where S is set and PID is 0.
        if ((p[0] & 0x17) != 0x10)
            return false;
        std::size_t at = 1;
        if (p[0] & 0x80) {
            if (size < 2)
                return false;
            const guint8 x = p[1];
            at = 2;
            if (x & 0x80) {  // picture id, 7 or 15 bits
                if (size <= at)
                    return false;
                at += (p[at] & 0x80) ? 2 : 1;
            }
            if (x & 0x40)  // TL0PICIDX
                ++at;
            if (x & 0x30)  // TID / KEYIDX
                ++at;
        }
        // The frame's own first byte: P, the lowest bit, is 0 on a key frame.
        return size > at && (p[at] & 0x01) == 0;
    }
    case SfuKind::vp9:
        // Descriptor: I P L F B E V Z; not predicted from an earlier picture,
        // at the beginning of a frame.
        return (p[0] & 0x40) == 0 && (p[0] & 0x08) != 0;
    case SfuKind::h264: {
        const auto key = [](guint8 nal) { return (nal & 0x1f) == 5 || (nal & 0x1f) == 7; };
        const guint8 type = p[0] & 0x1f;
        if (type >= 1 && type <= 23)
            return key(p[0]);
        if (type == 24) {  // STAP-A: 16-bit sizes, each before its unit
            for (std::size_t at = 1; at + 2 < size;) {
                const std::size_t length = (std::size_t(p[at]) << 8) | p[at + 1];
                at += 2;
                if (length == 0 || at + length > size)
                    return false;
                if (key(p[at]))
                    return true;
                at += length;
            }
            return false;
        }
        if (type == 28)  // FU-A: the unit's type in its header, its start flagged
            return size >= 2 && (p[1] & 0x80) != 0 && key(p[1]);
        return false;
    }
    }
    return false;
}

const SfuCodec* sfuCodec(const QString& encoding)
{
    for (const SfuCodec& codec : kSfuCodecs)
        if (encoding.compare(QLatin1String(codec.encoding), Qt::CaseInsensitive) == 0)
            return &codec;
    return nullptr;
}

}  // namespace

bool sfuKeyFramePayload(const QString& encoding, const std::uint8_t* payload, std::size_t size)
{
    const SfuCodec* codec = sfuCodec(encoding);
    return codec && sfuKeyFramePayload(codec->kind, payload, size);
}

namespace {

// The codec a payload type of a media line names, when this server forwards it.
const SfuCodec* sfuCodecOf(const GstSDPMedia* media, int payload)
{
    GstCaps* caps = gst_sdp_media_get_caps_from_media(media, payload);
    if (!caps)
        return nullptr;
    const char* name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
    const SfuCodec* codec = name ? sfuCodec(QString::fromLatin1(name)) : nullptr;
    gst_caps_unref(caps);
    return codec;
}

// The id a media line gives the audio level extension; 0 when it has none.
int sfuLevelExtensionId(const GstSDPMedia* media)
{
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
        if (!a->key || std::strcmp(a->key, "extmap") != 0 || !a->value)
            continue;
        // "<id>[/<direction>] <uri> [<attributes>]"
        const QList<QByteArray> fields = QByteArray(a->value).simplified().split(' ');
        const int id = fields.value(0).split('/').value(0).toInt();
        // One-byte headers carry ids 1 to 14.
        if (fields.size() >= 2 && fields[1] == kSfuLevelExtension && id >= 1 && id <= 14)
            return id;
    }
    return 0;
}

struct SfuTrack {
    QString sid;
    QString cid;
    QString mid;       // on the publisher connection
    QString encoding;  // from the publisher's offer; empty until then
    livekit::TrackInfo info;
};

// A publisher stream given to one subscriber.
struct SfuForward {
    QString subscriberSid;
    // Our own source pad, linked into the subscriber's pipeline.
    GstPad* pad = nullptr;
    GstElement* pipeline = nullptr;  // the subscriber's; owned reference
    quint32 ssrc = 0;                // what the subscriber's offer names
    int payload = 0;
    bool on = true;       // subscribed
    bool paused = false;  // the subscriber's track settings disabled it
    bool ready = false;
    bool started = false;
    // Whether the last packet went out; one that goes after a pause carries
    // on from the last sequence number sent, so the pause is no loss.
    bool flowing = false;
    guint16 seqDelta = 0;
    guint16 lastSeq = 0;
    GstClockTime base = GST_CLOCK_TIME_NONE;
};

void sfuReleaseForward(SfuForward& f)
{
    if (f.pad) {
        gst_pad_set_active(f.pad, FALSE);
        gst_object_unref(f.pad);
    }
    if (f.pipeline)
        gst_object_unref(f.pipeline);
    f.pad = nullptr;
    f.pipeline = nullptr;
}

// One published track as the streaming threads see it. The publisher's
// receiving thread takes only this stream's lock per packet.
struct SfuStream {
    std::mutex mutex;
    std::vector<SfuForward> forwards;
    // Where the publisher's packets leave for the jitter buffer, and their
    // payload type: key-frame requests go up from there, naming it, so that
    // the connection knows how the publisher takes them.
    GstPad* source = nullptr;
    guint sourcePayload = 0;
    std::atomic<bool> muted{false};
    bool video = false;
    // Set once its publisher's offer names it; under the server's `mutex`.
    const SfuCodec* codec = nullptr;
    // Video frames that came in, and the indexes of the latest key frames.
    std::int64_t frames = 0;
    std::vector<std::int64_t> keyFrames;
    guint32 frameTimestamp = 0;
    bool frameKey = false;

    ~SfuStream()
    {
        for (auto& f : forwards)
            sfuReleaseForward(f);
        if (source)
            gst_object_unref(source);
    }
};

// The segment every forwarded stream begins with. A subscriber's streams
// share one bundle, whose funnel re-sends a stream's segment each time the
// stream it takes a packet from changes: nearly every packet when two are
// heard. When all of them carry this very event, it is already in place and
// nothing goes down the send path.
GstEvent* sfuForwardSegment()
{
    static GstEvent* const segment = [] {
        GstSegment s;
        gst_segment_init(&s, GST_FORMAT_TIME);
        return gst_event_new_segment(&s);
    }();
    return segment;
}

// webrtcbin marks each sent stream with a sticky event naming its socket's
// type of service, different per stream, so the funnel re-sends it through
// the whole send path at every change of stream. No stream here has a
// priority to mark; the marks are dropped where they enter.
GstPadProbeReturn sfuDropServiceMarks(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM_STICKY
        && gst_event_has_name(event, "GstWebRtcBinUpdateTos"))
        return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

// Asks the publisher of `stream` for a key frame: its connection sends the
// request the publisher takes (a full intra request or a picture loss
// indication).
void sfuRequestKeyFrame(SfuStream& stream)
{
    GstPad* source = nullptr;
    guint payload = 0;
    {
        std::lock_guard lock(stream.mutex);
        if (!stream.video || !stream.source)
            return;
        source = GST_PAD(gst_object_ref(stream.source));
        payload = stream.sourcePayload;
    }
    gst_pad_send_event(source, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                                    gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN,
                                                                      TRUE, "payload", G_TYPE_UINT, payload, nullptr)));
    gst_object_unref(source);
}

struct SfuConnection {
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    bool remoteSet = false;
    bool negotiating = false;
    bool again = false;
    // The mid of each m-line of the last local description, for the
    // candidates gathered on it.
    QStringList mids;
    // Subscriber side: the channels data packets go out on, reliable and
    // lossy; owned references.
    GstWebRTCDataChannel* reliable = nullptr;
    GstWebRTCDataChannel* lossy = nullptr;
};

struct SfuParticipant {
    QString sid;
    QString identity;
    QString name;
    QString room;
    QWebSocket* socket = nullptr;
    // Raised each time its signalling drops; a resume window ends only the
    // absence it was started for.
    int absence = 0;
    SfuConnection pub;
    SfuConnection sub;
    std::vector<SfuTrack> tracks;
    // Subscriber side: the transceiver of each forwarded track.
    std::map<QString, GstWebRTCRTPTransceiver*> sendTransceivers;
    std::map<QString, quint32> sendSsrcs;
    // The tracks of the offer in flight.
    std::vector<QString> offeredTracks;
    double levelDb = -127.0;
    qint64 levelAt = 0;
    bool speaking = false;
    std::uint32_t version = 0;
    // Given every track published in the room without asking.
    bool autoSubscribe = true;
};

struct SfuSideRef {
    TestSfu::Impl* impl;
    QString sid;
    bool publisher;
};

// The mids of an SDP's m-lines, in order; empty where a line has none.
QStringList sfuMids(const GstSDPMessage* sdp)
{
    QStringList mids;
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i)
        mids.append(QString::fromLatin1(gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, i), "mid")));
    return mids;
}

void sfuStopPipeline(SfuConnection& c)
{
    for (GstWebRTCDataChannel** channel : {&c.reliable, &c.lossy})
        if (*channel) {
            g_signal_handlers_disconnect_matched(*channel, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
            gst_object_unref(*channel);
            *channel = nullptr;
        }
    c.mids.clear();
    if (!c.pipeline)
        return;
    gst_element_set_state(c.pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(c.pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(c.pipeline);
    c.pipeline = nullptr;
    c.webrtc = nullptr;
}

}  // namespace

struct TestSfu::Impl {
    TestSfu* owner = nullptr;
    SfuOptions options;
    transport::Listener* listener = nullptr;
    std::map<QString, std::unique_ptr<SfuParticipant>> participants;  // by sid
    int serial = 0;
    QTimer speakerTimer;

    // Touched by streaming threads: the published streams by track sid.
    // Packets take only their stream's own lock.
    mutable std::mutex mutex;
    std::map<QString, std::shared_ptr<SfuStream>> streams;
    std::atomic<std::int64_t> forwarded{0};
    // Video subscriptions that wait for the publisher's offer to name the
    // codec: (subscriber sid, track sid).
    std::vector<std::pair<QString, QString>> waitingSubscriptions;

    std::shared_ptr<SfuStream> stream(const QString& trackSid) const
    {
        std::lock_guard lock(mutex);
        auto it = streams.find(trackSid);
        return it == streams.end() ? nullptr : it->second;
    }

    std::int64_t now() const
    {
        return options.nowSecs ? options.nowSecs() : QDateTime::currentSecsSinceEpoch();
    }

    // Runs `work` on the server's thread while the server lives.
    void post(std::function<void(Impl&)> work)
    {
        QPointer<TestSfu> guard(owner);
        QMetaObject::invokeMethod(
            owner,
            [guard, work = std::move(work)] {
                if (guard)
                    work(*guard->d);
            },
            Qt::QueuedConnection);
    }

    SfuParticipant* bySid(const QString& sid)
    {
        auto it = participants.find(sid);
        return it == participants.end() ? nullptr : it->second.get();
    }

    void send(SfuParticipant& p, const livekit::SignalResponse& response)
    {
        if (!p.socket)
            return;
        std::string bytes;
        response.SerializeToString(&bytes);
        p.socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
    }

    void describe(const SfuParticipant& p, livekit::ParticipantInfo* info, bool gone = false)
    {
        info->set_sid(p.sid.toStdString());
        info->set_identity(p.identity.toStdString());
        info->set_name(p.name.toStdString());
        info->set_state(gone ? livekit::ParticipantInfo::DISCONNECTED : livekit::ParticipantInfo::ACTIVE);
        info->set_version(p.version);
        info->set_is_publisher(!p.tracks.empty());
        if (!gone)
            for (const auto& t : p.tracks)
                *info->add_tracks() = t.info;
    }

    void broadcastUpdate(SfuParticipant& about, bool gone = false)
    {
        ++about.version;
        livekit::SignalResponse response;
        describe(about, response.mutable_update()->add_participants(), gone);
        for (auto& [sid, other] : participants)
            if (other.get() != &about && other->room == about.room)
                send(*other, response);
    }

    // --- Connections ---

    bool makeConnection(SfuParticipant& p, SfuConnection& c, bool publisher)
    {
        c.pipeline = gst_pipeline_new(nullptr);
        c.webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!c.pipeline || !c.webrtc)
            return false;
        g_object_set(c.webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(c.pipeline), c.webrtc);
        g_signal_connect_data(c.webrtc, "on-ice-candidate", G_CALLBACK(&Impl::onIceCandidate),
                              new SfuSideRef{this, p.sid, publisher}, &Impl::freeSideRef, GConnectFlags(0));
        if (publisher) {
            // Each SSRC the publisher sends gets a jitter buffer; its packets
            // are forwarded where they enter it.
            GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(c.webrtc), "rtpbin");
            if (!rtpbin)
                return false;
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
        if (gst_element_set_state(c.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return false;
        if (!publisher) {
            // The channels data packets reach this participant on.
            GstStructure* lossy =
                gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits", G_TYPE_INT, 0, nullptr);
            g_signal_emit_by_name(c.webrtc, "create-data-channel", "_reliable", nullptr, &c.reliable);
            g_signal_emit_by_name(c.webrtc, "create-data-channel", "_lossy", lossy, &c.lossy);
            gst_structure_free(lossy);
        }
        return true;
    }

    // On the SCTP thread: a channel the publisher opened.
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
    {
        auto* ref = static_cast<SfuSideRef*>(data);
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, nullptr);
        const bool reliable = QByteArray(label) != "_lossy";
        g_free(label);
        g_signal_connect_data(channel, "on-message-data", G_CALLBACK(&Impl::onChannelData),
                              new SfuDataRef{ref->impl, ref->sid, reliable},
                              +[](gpointer data, GClosure*) { delete static_cast<SfuDataRef*>(data); },
                              GConnectFlags(0));
    }

    struct SfuDataRef {
        Impl* impl;
        QString sid;
        bool reliable;
    };

    static void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data)
    {
        auto* ref = static_cast<SfuDataRef*>(data);
        gsize size = 0;
        const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        const QByteArray packet(raw, qsizetype(size));
        const QString sid = ref->sid;
        const bool reliable = ref->reliable;
        ref->impl->post([sid, packet, reliable](Impl& d) { d.relayData(sid, packet, reliable); });
    }

    // A data packet from `sid`: to the participants it names, or else to
    // everyone else in the room, with its sender written in.
    void relayData(const QString& sid, const QByteArray& bytes, bool reliable)
    {
        SfuParticipant* from = bySid(sid);
        livekit::DataPacket packet;
        if (!from || !packet.ParseFromArray(bytes.constData(), int(bytes.size())))
            return;
        packet.set_participant_identity(from->identity.toStdString());
        packet.set_participant_sid(from->sid.toStdString());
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
            if (other.get() == from || other->room != from->room || (!to.empty() && !to.count(other->identity)))
                continue;
            GstWebRTCDataChannel* channel = reliable ? other->sub.reliable : other->sub.lossy;
            GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
            if (channel)
                g_object_get(channel, "ready-state", &state, nullptr);
            if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
                g_signal_emit_by_name(channel, "send-data", payload);
        }
        g_bytes_unref(payload);
    }

    static void freeSideRef(gpointer data, GClosure*) { delete static_cast<SfuSideRef*>(data); }

    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
    {
        auto* ref = static_cast<SfuSideRef*>(data);
        const QString text = QString::fromUtf8(candidate);
        const QString sid = ref->sid;
        const bool pub = ref->publisher;
        ref->impl->post([sid, pub, text, mline](Impl& d) { d.sendCandidate(sid, pub, text, int(mline)); });
    }

    // What the receiving thread of one published SSRC keeps between packets.
    struct SfuReceiver {
        Impl* impl;
        QString publisherSid;
        GstPad* upstream;  // the jitter buffer's source pad; owned reference
        // The stream its payload type led to, and the routes it was found in.
        std::uint64_t routes = ~std::uint64_t(0);
        int payload = -1;
        std::shared_ptr<SfuStream> stream;
        SfuKind kind = SfuKind::opus;
        guint8 levelId = 0;
        int loudest = -127;  // dBov
        gint64 since = 0;    // µs, monotonic

        SfuReceiver(Impl* impl, QString publisherSid, GstPad* upstream)
            : impl(impl)
            , publisherSid(std::move(publisherSid))
            , upstream(upstream)
        {
        }
        ~SfuReceiver() { gst_object_unref(upstream); }
    };

    // On a streaming thread: the publisher sends a new SSRC.
    static void onJitterBuffer(GstElement*, GstElement* buffer, guint, guint, gpointer data)
    {
        auto* ref = static_cast<SfuSideRef*>(data);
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
    static GstPadProbeReturn onPublishedPackets(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* receiver = static_cast<SfuReceiver*>(data);
        if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
            receiver->impl->receive(*receiver, buffer);
        } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
            for (guint i = 0; i < gst_buffer_list_length(list); ++i)
                receiver->impl->receive(*receiver, gst_buffer_list_get(list, i));
        }
        return GST_PAD_PROBE_DROP;
    }

    // Finds the stream a payload type of the receiver's publisher carries,
    // when the routes changed since it last looked.
    void route(SfuReceiver& r, int payload)
    {
        const std::uint64_t now = routes.load(std::memory_order_acquire);
        if (now == r.routes && payload == r.payload)
            return;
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
    void receive(SfuReceiver& r, GstBuffer* buffer)
    {
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
            return;
        route(r, gst_rtp_buffer_get_payload_type(&rtp));
        if (!r.stream) {
            gst_rtp_buffer_unmap(&rtp);
            return;
        }
        if (r.levelId)
            readLevel(r, rtp);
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
    void readLevel(SfuReceiver& r, GstRTPBuffer& rtp)
    {
        gpointer bytes = nullptr;
        guint size = 0;
        if (gst_rtp_buffer_get_extension_onebyte_header(&rtp, r.levelId, 0, &bytes, &size) && size >= 1) {
            // The low seven bits are the level below full scale, in dB.
            const int level = -int(static_cast<const guint8*>(bytes)[0] & 0x7f);
            r.loudest = std::max(r.loudest, level);
        }
        const gint64 now = g_get_monotonic_time();
        if (now - r.since >= kSfuLevelStretchMs * 1000) {
            const QString sid = r.publisherSid;
            const double db = r.loudest;
            post([sid, db](Impl& d) { d.onLevel(sid, db); });
            r.loudest = -127;
            r.since = now;
        }
    }

    void sendCandidate(const QString& sid, bool publisher, const QString& candidate, int mline)
    {
        SfuParticipant* p = bySid(sid);
        if (!p)
            return;
        QJsonObject init{{"candidate", candidate}, {"sdpMLineIndex", mline}, {"sdpMid", QString::number(mline)}};
        // The mid of that m-line, as the local description names it.
        SfuConnection& c = publisher ? p->pub : p->sub;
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
    GstPromise* promise(std::function<void(Impl&, const GstStructure*)> then)
    {
        using Work = std::pair<Impl*, std::function<void(Impl&, const GstStructure*)>>;
        auto* work = new Work(this, std::move(then));
        return gst_promise_new_with_change_func(
            +[](GstPromise* promise, gpointer data) {
                auto* w = static_cast<Work*>(data);
                const GstStructure* reply = gst_promise_get_reply(promise);
                GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
                auto then = w->second;
                w->first->post([then, copy](Impl& d) {
                    then(d, copy);
                    if (copy)
                        gst_structure_free(copy);
                });
            },
            work, +[](gpointer data) { delete static_cast<Work*>(data); });
    }

    static GstWebRTCSessionDescription* parseSdp(const std::string& text, GstWebRTCSDPType type)
    {
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new(&sdp);
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), guint(text.size()), sdp)
            != GST_SDP_OK) {
            gst_sdp_message_free(sdp);
            return nullptr;
        }
        return gst_webrtc_session_description_new(type, sdp);
    }

    // The client's offer for what it publishes.
    void onPublisherOffer(SfuParticipant& p, const livekit::SessionDescription& offer)
    {
        for (const auto& [mid, sid] : offer.mid_to_track_id())
            for (auto& t : p.tracks)
                if (t.sid == QString::fromStdString(sid) || t.cid == QString::fromStdString(sid))
                    t.mid = QString::fromStdString(mid);
        GstWebRTCSessionDescription* desc = parseSdp(offer.sdp(), GST_WEBRTC_SDP_TYPE_OFFER);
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
            if (const char* value = gst_sdp_media_get_attribute_val(media, "msid"))
                msid = QString::fromLatin1(value).split(u' ', Qt::SkipEmptyParts);
            for (auto& t : p.tracks) {
                if (t.mid.isEmpty() && sending && !t.cid.isEmpty() && msid.contains(t.cid))
                    t.mid = QString::fromLatin1(mid);
                // A line that stopped sending is a track taken back.
                if (!sending && t.mid == QLatin1String(mid))
                    unpublished.push_back(t.sid);
            }
        }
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
            if (const int id = sfuLevelExtensionId(media))
                levelIds[QString::fromLatin1(mid)] = id;
            if (!gst_sdp_media_get_attribute_val(media, "inactive")
                && !gst_sdp_media_get_attribute_val(media, "recvonly"))
                for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
                    const int payload = atoi(gst_sdp_media_get_format(media, f));
                    // Retransmission and error correction are not forwarded.
                    if (const SfuCodec* codec = sfuCodecOf(media, payload))
                        midOfPayload[payload] = {QString::fromLatin1(mid), codec};
                }
            if (const SfuCodec* codec = sfuCodecOf(media, atoi(gst_sdp_media_get_format(media, 0))))
                for (auto& t : p.tracks)
                    if (t.mid == QLatin1String(mid)) {
                        t.encoding = QLatin1String(codec->encoding);
                        if (t.info.type() == livekit::VIDEO)
                            t.info.set_mime_type("video/" + t.encoding.toStdString());
                    }
        }
        {
            std::lock_guard lock(mutex);
            payloadMids[p.sid] = std::move(midOfPayload);
            levelExtensions[p.sid] = std::move(levelIds);
            for (const auto& t : p.tracks)
                if (auto stream = streams.find(t.sid); stream != streams.end() && !t.encoding.isEmpty())
                    stream->second->codec = sfuCodec(t.encoding);
            routes.fetch_add(1, std::memory_order_release);
        }
        // Subscriptions that waited for it.
        std::vector<std::pair<QString, QString>> waiting;
        waiting.swap(waitingSubscriptions);
        for (const auto& [subscriberSid, trackSid] : waiting)
            if (SfuParticipant* subscriber = bySid(subscriberSid))
                subscribe(*subscriber, trackSid, true);
        const QString sid = p.sid;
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
                gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &local, nullptr);
                if (!local)
                    return;
                // The level extension is taken wherever it was offered.
                std::map<QString, int> levels;
                {
                    std::lock_guard lock(d.mutex);
                    if (auto found = d.levelExtensions.find(sid); found != d.levelExtensions.end())
                        levels = found->second;
                }
                for (guint i = 0; i < gst_sdp_message_medias_len(local->sdp); ++i) {
                    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(local->sdp, i));
                    const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
                    auto level = mid ? levels.find(QString::fromLatin1(mid)) : levels.end();
                    if (level != levels.end() && !sfuLevelExtensionId(media))
                        gst_sdp_media_add_attribute(
                            media, "extmap",
                            QStringLiteral("%1 %2").arg(level->second).arg(QLatin1String(kSfuLevelExtension))
                                .toLatin1()
                                .constData());
                }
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
    void forward(SfuStream& stream, GstBuffer* buffer, guint16 seq, guint32 timestamp, bool key)
    {
        // Pushed outside the lock: a push may wait on the subscriber's side.
        // The list is the thread's own and keeps its room between packets.
        struct Target {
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
                    f.flowing = false;
                    continue;
                }
                if (!f.started) {
                    f.base = gst_element_get_base_time(f.pipeline);
                    f.started = true;
                    starting = true;
                }
                if (!f.flowing) {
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
            GstBuffer* out = gst_buffer_copy_deep(buffer);
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (gst_rtp_buffer_map(out, GST_MAP_WRITE, &rtp)) {
                gst_rtp_buffer_set_ssrc(&rtp, t.ssrc);
                gst_rtp_buffer_set_payload_type(&rtp, guint8(t.payload));
                gst_rtp_buffer_set_seq(&rtp, t.seq);
                gst_rtp_buffer_unmap(&rtp);
                // Stamped with the running time of the subscriber's pipeline.
                GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_PTS(out) = GST_CLOCK_TIME_IS_VALID(t.base) && now > t.base ? now - t.base : 0;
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
    // What a payload type of a publisher's offer carries.
    struct SfuPayload {
        QString mid;
        const SfuCodec* codec = nullptr;
    };
    // Raised whenever a packet may have to go elsewhere: a stream, an offer
    // or a track's m-line changed.
    std::atomic<std::uint64_t> routes{0};
    // Publisher sid → payload type → what it carries, from its last offer;
    // under `mutex`.
    std::map<QString, std::map<int, SfuPayload>> payloadMids;
    // Publisher sid → mid → the id its audio level extension has; under `mutex`.
    std::map<QString, std::map<QString, int>> levelExtensions;
    // (publisher sid, mid) → track sid; under `mutex`.
    std::map<std::pair<QString, QString>, QString> trackOfMid;

    void onLevel(const QString& sid, double db)
    {
        if (SfuParticipant* p = bySid(sid)) {
            p->levelDb = db;
            p->levelAt = QDateTime::currentMSecsSinceEpoch();
        }
    }

    void reportSpeakers()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::map<QString, livekit::SignalResponse> byRoom;
        for (auto& [sid, p] : participants) {
            bool muted = true;
            for (const auto& t : p->tracks)
                if (t.info.source() == livekit::MICROPHONE && !t.info.muted())
                    muted = false;
            const bool speaking = !muted && now - p->levelAt < kSfuLevelHoldMs && p->levelDb > kSfuSpeakingDb;
            if (speaking == p->speaking)
                continue;
            p->speaking = speaking;
            auto* info = byRoom[p->room].mutable_speakers_changed()->add_speakers();
            info->set_sid(sid.toStdString());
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
    QString publisherOf(const QString& trackSid) const
    {
        for (const auto& [sid, p] : participants)
            for (const auto& t : p->tracks)
                if (t.sid == trackSid)
                    return sid;
        return {};
    }

    // Stops forwarding a published track to everyone; under nothing.
    void dropStream(const QString& publisherSid, const SfuTrack& track)
    {
        std::erase_if(waitingSubscriptions, [&](const auto& w) { return w.second == track.sid; });
        {
            std::lock_guard lock(mutex);
            if (auto f = streams.find(track.sid); f != streams.end()) {
                {
                    std::lock_guard own(f->second->mutex);
                    for (auto& x : f->second->forwards)
                        sfuReleaseForward(x);
                    f->second->forwards.clear();
                }
                streams.erase(f);
            }
            if (!track.mid.isEmpty())
                trackOfMid.erase({publisherSid, track.mid});
            routes.fetch_add(1, std::memory_order_release);
        }
        for (auto& [osid, other] : participants) {
            if (auto x = other->sendTransceivers.find(track.sid); x != other->sendTransceivers.end()) {
                gst_object_unref(x->second);
                other->sendTransceivers.erase(x);
            }
            other->sendSsrcs.erase(track.sid);
        }
    }

    // The publisher took a track back while staying: it is gone for
    // everyone at once.
    void unpublishTrack(SfuParticipant& p, const QString& trackSid)
    {
        auto it = std::find_if(p.tracks.begin(), p.tracks.end(), [&](const SfuTrack& t) { return t.sid == trackSid; });
        if (it == p.tracks.end())
            return;
        const SfuTrack gone = *it;
        p.tracks.erase(it);
        dropStream(p.sid, gone);
        livekit::SignalResponse response;
        response.mutable_track_unpublished()->set_track_sid(trackSid.toStdString());
        send(p, response);
        broadcastUpdate(p);
        qInfo("sfu: %s unpublished %s", qPrintable(p.identity), qPrintable(trackSid));
    }

    // --- Subscriptions ---

    void subscribe(SfuParticipant& subscriber, const QString& trackSid, bool on)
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
        const std::pair<QString, QString> key{subscriber.sid, trackSid};
        std::erase(waitingSubscriptions, key);
        bool exists = false;
        {
            std::lock_guard lock(stream->mutex);
            for (auto& f : stream->forwards)
                if (f.subscriberSid == subscriber.sid) {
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
    static gboolean onForwardEvent(GstPad* pad, GstObject* parent, GstEvent* event)
    {
        auto* stream = static_cast<std::weak_ptr<SfuStream>*>(gst_pad_get_element_private(pad));
        if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_UPSTREAM
            && gst_event_has_name(event, "GstForceKeyUnit") && stream)
            if (auto s = stream->lock())
                sfuRequestKeyFrame(*s);
        return gst_pad_event_default(pad, parent, event);
    }

    bool addForward(SfuParticipant& subscriber, const SfuTrack& track, const std::shared_ptr<SfuStream>& stream)
    {
        const QString trackSid = track.sid;
        const SfuCodec* codec = sfuCodec(track.encoding);
        if (!subscriber.sub.pipeline || !codec)
            return false;
        // Each forwarded stream has an SSRC of its own, named in the offer,
        // so that the subscriber tells the streams of one bundle apart.
        const quint32 ssrc = 0x10000000u + quint32(++serial);
        const bool audio = codec->kind == SfuKind::opus;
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
        gst_pad_set_element_private(forward.pad, new std::weak_ptr<SfuStream>(stream));
        g_object_weak_ref(
            G_OBJECT(forward.pad),
            +[](gpointer data, GObject*) { delete static_cast<std::weak_ptr<SfuStream>*>(data); },
            gst_pad_get_element_private(forward.pad));
        gst_pad_set_event_function(forward.pad, &Impl::onForwardEvent);
        // The offer is made from the caps the pad answers with: these.
        gst_pad_use_fixed_caps(forward.pad);
        gst_pad_set_active(forward.pad, TRUE);
        // What the stream begins with, sent ahead of its first packet.
        const QByteArray streamId = (subscriber.sid + u'/' + trackSid).toUtf8();
        for (GstEvent* event : {gst_event_new_stream_start(streamId.constData()), gst_event_new_caps(caps),
                                gst_event_ref(sfuForwardSegment())}) {
            gst_pad_store_sticky_event(forward.pad, event);
            gst_event_unref(event);
        }
        gst_caps_unref(caps);
        GstPad* sink = gst_element_request_pad_simple(subscriber.sub.webrtc, "sink_%u");
        if (!sink) {
            sfuReleaseForward(forward);
            return false;
        }
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &sfuDropServiceMarks, nullptr, nullptr);
        gst_pad_link(forward.pad, sink);
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            subscriber.sendTransceivers[trackSid] = transceiver;  // keeps the reference
        }
        gst_object_unref(sink);
        subscriber.sendSsrcs[trackSid] = ssrc;
        forward.pipeline = GST_ELEMENT(gst_object_ref(subscriber.sub.pipeline));
        std::lock_guard lock(stream->mutex);
        stream->forwards.push_back(forward);
        return true;
    }

    void negotiateSubscriber(SfuParticipant& p)
    {
        if (p.sub.negotiating) {
            p.sub.again = true;
            return;
        }
        p.sub.negotiating = true;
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
                const quint32 number = QByteArray(ssrc).split(' ').value(0).toUInt();
                for (const auto& [trackSid, own] : p->sendSsrcs)
                    if (own == number)
                        (*sdp->mutable_mid_to_track_id())[mid] = trackSid.toStdString();
            }
            // Each line's msid names the publisher and its track
            // ("<participant sid>|<track sid> <track sid>"), as clients
            // find a received track's publication by it.
            GstSDPMessage* shown = nullptr;
            gst_sdp_message_copy(local->sdp, &shown);
            for (guint i = 0; i < gst_sdp_message_medias_len(shown); ++i) {
                auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(shown, i));
                const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
                const auto track = mid ? sdp->mid_to_track_id().find(mid) : sdp->mid_to_track_id().end();
                if (track == sdp->mid_to_track_id().end())
                    continue;
                const QString trackSid = QString::fromStdString(track->second);
                const QString msid = d.publisherOf(trackSid) + u'|' + trackSid + u' ' + trackSid;
                const quint32 ssrc = p->sendSsrcs[trackSid];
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

    void onSubscriberAnswer(SfuParticipant& p, const livekit::SessionDescription& answer)
    {
        GstWebRTCSessionDescription* desc = parseSdp(answer.sdp(), GST_WEBRTC_SDP_TYPE_ANSWER);
        if (!desc || !p.sub.webrtc) {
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
            for (const QString& trackSid : p->offeredTracks)
                if (const auto stream = d.stream(trackSid)) {
                    std::lock_guard lock(stream->mutex);
                    for (auto& f : stream->forwards)
                        if (f.subscriberSid == sid)
                            f.ready = true;
                }
            if (p->sub.again) {
                p->sub.again = false;
                d.negotiateSubscriber(*p);
            }
        });
        g_signal_emit_by_name(p.sub.webrtc, "set-remote-description", desc, set);
        gst_webrtc_session_description_free(desc);
    }

    // --- Signalling ---

    void onSocket(QWebSocket* socket)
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
        if (token.isEmpty() && authorization.startsWith("Bearer "))
            token = QString::fromLatin1(authorization.mid(7).trimmed());
        QString why;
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
                livekit::SignalResponse leave;
                leave.mutable_leave()->set_reason(livekit::DUPLICATE_IDENTITY);
                send(*p, leave);
                removeParticipant(sid);
                break;
            }
        auto participant = std::make_unique<SfuParticipant>();
        SfuParticipant& p = *participant;
        p.sid = QStringLiteral("PA_%1").arg(++serial);
        p.identity = grant->identity;
        p.name = grant->name;
        p.room = grant->room;
        const QString autoSubscribe = query.queryItemValue(QStringLiteral("auto_subscribe"));
        p.autoSubscribe = autoSubscribe != QLatin1String("0") && autoSubscribe != QLatin1String("false");
        p.socket = socket;
        socket->setParent(owner);
        participants.emplace(p.sid, std::move(participant));
        if (!makeConnection(p, p.pub, true) || !makeConnection(p, p.sub, false)) {
            socket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("no media engine"));
            removeParticipant(p.sid);
            return;
        }
        attach(p, socket);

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
        if (p.autoSubscribe)
            for (const auto& [osid, other] : participants)
                if (other.get() != &p && other->room == p.room)
                    for (const auto& t : other->tracks)
                        subscribe(p, t.sid, true);
    }

    void attach(SfuParticipant& p, QWebSocket* socket)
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
    void signalLost(const QString& sid, QWebSocket* socket)
    {
        SfuParticipant* p = bySid(sid);
        if (!p || p->socket != socket)
            return;
        p->socket->disconnect(owner);
        p->socket->deleteLater();
        p->socket = nullptr;
        const int absence = ++p->absence;
        qInfo("sfu: %s lost its signalling; its session waits %lld ms", qPrintable(p->identity),
              qint64(options.resumeWindowMs));
        QTimer::singleShot(options.resumeWindowMs, owner, [this, sid, absence] {
            SfuParticipant* p = bySid(sid);
            if (p && !p->socket && p->absence == absence)
                removeParticipant(sid);
        });
    }

    void resume(SfuParticipant& p, QWebSocket* socket)
    {
        if (p.socket) {
            p.socket->disconnect(owner);
            p.socket->close();
            p.socket->deleteLater();
        }
        ++p.absence;
        attach(p, socket);
        livekit::SignalResponse response;
        response.mutable_reconnect()->mutable_server_info()->set_version("velk-sfu");
        send(p, response);
        // What changed in the room meanwhile.
        livekit::SignalResponse update;
        for (auto& [osid, other] : participants)
            if (other.get() != &p && other->room == p.room)
                describe(*other, update.mutable_update()->add_participants());
        if (update.update().participants_size() > 0)
            send(p, update);
        qInfo("sfu: %s resumed in %s", qPrintable(p.identity), qPrintable(p.room));
    }

    // Takes the sid by value: a caller may name it by the key of the entry
    // this erases.
    void removeParticipant(const QString sid)
    {
        auto it = participants.find(sid);
        if (it == participants.end())
            return;
        std::unique_ptr<SfuParticipant> p = std::move(it->second);
        participants.erase(it);
        std::erase_if(waitingSubscriptions, [&](const auto& w) {
            return w.first == sid
                   || std::any_of(p->tracks.begin(), p->tracks.end(), [&](const SfuTrack& t) { return t.sid == w.second; });
        });
        {
            std::lock_guard lock(mutex);
            for (auto& [trackSid, stream] : streams) {
                std::lock_guard own(stream->mutex);
                auto& list = stream->forwards;
                for (auto f = list.begin(); f != list.end();) {
                    if (f->subscriberSid == sid) {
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
            routes.fetch_add(1, std::memory_order_release);
        }
        for (auto& [trackSid, t] : p->sendTransceivers)
            gst_object_unref(t);
        p->sendTransceivers.clear();
        // Subscribers of its tracks no longer get them.
        for (const auto& t : p->tracks)
            dropStream(sid, t);
        sfuStopPipeline(p->pub);
        sfuStopPipeline(p->sub);
        if (p->socket) {
            p->socket->disconnect(owner);
            p->socket->close();
            p->socket->deleteLater();
            p->socket = nullptr;
        }
        broadcastUpdate(*p, true);
        qInfo("sfu: %s left %s", qPrintable(p->identity), qPrintable(p->room));
    }

    void onFrame(const QString& sid, const QByteArray& frame)
    {
        SfuParticipant* p = bySid(sid);
        if (!p)
            return;
        livekit::SignalRequest request;
        if (!request.ParseFromArray(frame.constData(), int(frame.size()))) {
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
            GstElement* webrtc = request.trickle().target() == livekit::SUBSCRIBER ? p->sub.webrtc : p->pub.webrtc;
            if (webrtc && !candidate.isEmpty())
                g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(init.value("sdpMLineIndex").toInt()),
                                      candidate.constData());
            break;
        }
        case livekit::SignalRequest::kAddTrack: {
            const auto& add = request.add_track();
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
                auto stream = std::make_shared<SfuStream>();
                stream->muted = add.muted();
                stream->video = add.type() == livekit::VIDEO;
                std::lock_guard lock(mutex);
                streams[track.sid] = std::move(stream);
                routes.fetch_add(1, std::memory_order_release);
            }
            p->tracks.push_back(track);
            livekit::SignalResponse response;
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
            for (auto& t : p->tracks)
                if (t.sid == trackSid) {
                    t.info.set_muted(request.mute().muted());
                    if (const auto stream = this->stream(trackSid))
                        stream->muted = request.mute().muted();
                }
            broadcastUpdate(*p);
            break;
        }
        case livekit::SignalRequest::kSubscription: {
            // Tracks are named alone, by participant, or both ways at once.
            std::set<QString> named;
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
        for (const auto& t : p->tracks)
            if (!t.mid.isEmpty())
                if (QString& track = trackOfMid[{p->sid, t.mid}]; track != t.sid) {
                    track = t.sid;
                    routes.fetch_add(1, std::memory_order_release);
                }
    }
};

TestSfu::TestSfu(SfuOptions options)
    : d(std::make_unique<Impl>())
{
    d->owner = this;
    d->options = std::move(options);
    if (d->options.secret.isEmpty()) {
        QByteArray secret(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), 8);
        d->options.secret = secret;
    }
    d->speakerTimer.setInterval(200);
    QObject::connect(&d->speakerTimer, &QTimer::timeout, this, [this] { d->reportSpeakers(); });
}

TestSfu::~TestSfu()
{
    d->speakerTimer.stop();
    QStringList sids;
    for (const auto& [sid, p] : d->participants)
        sids.append(sid);
    for (const QString& sid : sids)
        d->removeParticipant(sid);
}

bool TestSfu::start()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstElementFactory* factory = gst_element_factory_find("webrtcbin");
    if (!factory)
        return false;
    gst_object_unref(factory);
    d->listener = new transport::Listener(64 * 1024, 1024 * 1024, this);
    // Signalling is taken at "/rtc" alone. A client that asks for a newer
    // form first ("/rtc/v1") learns before the upgrade that there is none
    // here, and falls back.
    d->listener->onUpgrade = [](QTcpSocket* socket, const transport::HttpRequest& head) {
        if (head.pathOnly() == "/rtc")
            return false;
        transport::writeReply(socket, 404, {}, QByteArrayLiteral("not found"));
        return true;
    };
    d->listener->onWebSocket = [this](QWebSocket* socket) { d->onSocket(socket); };
    d->listener->onHttp = [](QTcpSocket* socket, const transport::HttpRequest&) {
        transport::writeReply(socket, 404, {}, QByteArrayLiteral("not found"));
    };
    if (!d->listener->listen(d->options.address, d->options.port))
        return false;
    d->speakerTimer.start();
    return true;
}

quint16 TestSfu::port() const { return d->listener ? d->listener->port() : 0; }

QString TestSfu::url() const
{
    return QStringLiteral("ws://%1:%2").arg(d->options.address.toString()).arg(port());
}

QString TestSfu::issueToken(const QString& room, const QString& identity, const QString& name,
                            std::int64_t ttlSecs) const
{
    return signSfuToken(d->options.apiKey, d->options.secret, room, identity, name, d->now(), ttlSecs);
}

int TestSfu::participantCount(const QString& room) const
{
    return int(std::count_if(d->participants.begin(), d->participants.end(),
                             [&](const auto& entry) { return entry.second->room == room; }));
}

std::int64_t TestSfu::forwardedPackets() const { return d->forwarded.load(); }

SfuVideoFrames TestSfu::videoFrames(const QString& trackSid) const
{
    const std::shared_ptr<SfuStream> stream = d->stream(trackSid);
    if (!stream)
        return {};
    std::lock_guard lock(stream->mutex);
    return {stream->frames, stream->keyFrames};
}

bool TestSfu::forget(const QString& identity)
{
    for (auto& [sid, p] : d->participants)
        if (p->identity == identity) {
            if (p->socket)
                p->socket->disconnect(this);
            const QString gone = sid;
            QWebSocket* socket = std::exchange(p->socket, nullptr);
            d->removeParticipant(gone);
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
            return true;
        }
    return false;
}

bool TestSfu::dropSignal(const QString& identity)
{
    for (auto& [sid, p] : d->participants)
        if (p->identity == identity && p->socket) {
            p->socket->abort();
            return true;
        }
    return false;
}

}  // namespace kestu::devserver
