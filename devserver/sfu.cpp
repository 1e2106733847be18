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

// URL-safe base64 without the trailing padding is the form a JWT's three segments take;
// checkSfuToken decodes with the same two options.
QByteArray sfuB64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// XORs each pair of bytes and gathers the differences, so the time taken doesn't tell where the
// first mismatch sits. Only a difference in length returns early.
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

// Makes the compact JWT that checkSfuToken accepts. Times are in seconds: nowSecs 1000 with
// ttlSecs 600 gives nbf 1000 and exp 1600, so the last second it passes is 1599.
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
    // The MAC covers the two encoded segments and the dot between them, exactly the text that is
    // sent.
    const QByteArray mac = QMessageAuthenticationCode::hash(head, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(head + '.' + sfuB64(mac));
}

// The signature is checked before any claim is read, so everything taken from the claims was
// written by a holder of the secret. `why` may be null; it gets the reason on refusal and is
// cleared on success.
std::optional<SfuGrant> checkSfuToken(const QString& token, const QByteArray& apiKey, const QByteArray& secret,
                                      std::int64_t nowSecs, QString* why)
{
    auto refuse = [why](const char* text) -> std::optional<SfuGrant> {
        if (why)
            *why = QString::fromLatin1(text);
        return std::nullopt;
    };
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // With an empty secret every token is refused, since a MAC made with an empty key would prove
    // nothing.
    if (parts.size() != 3 || secret.isEmpty())
        return refuse("invalid token");
    const auto decode = [](const QByteArray& part) {
        return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QJsonObject header = QJsonDocument::fromJson(decode(parts[0])).object();
    // The algorithm is fixed here; the token's header can only agree with it, not choose another.
    // The comparison is case-sensitive.
    if (header.value("alg").toString() != QLatin1String("HS256"))
        return refuse("invalid token: unsupported signing algorithm");
    // Computed over the segments as received, not over re-encoded JSON, so another signer's key
    // order or spacing doesn't matter.
    const QByteArray mac =
        QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret, QCryptographicHash::Sha256);
    if (!sfuSameBytes(mac, decode(parts[2])))
        return refuse("invalid token: bad signature");
    const QJsonObject claims = QJsonDocument::fromJson(decode(parts[1])).object();
    if (claims.value("iss").toString().toUtf8() != apiKey)
        return refuse("invalid token: unknown API key");
    // An expiry is required and has to be a JSON number. The bound is exclusive: exp 1600 is
    // already expired at 1600.
    if (!claims.value("exp").isDouble() || std::int64_t(claims.value("exp").toDouble()) <= nowSecs)
        return refuse("invalid token: expired");
    // nbf is optional and has a minute's leeway for a signer whose clock runs ahead: at 1000, an
    // nbf of 1060 passes and 1061 is refused.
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

// Takes "min-max" with both ends given, from 1 to 65535; a single port is written "50000-50000".
// `options` is written only once the whole text has passed, so a refused text leaves it as it was.
bool parseSfuMediaPorts(const QString& text, SfuOptions& options)
{
    const QStringList parts = text.trimmed().split(u'-');
    bool okMin = false;
    bool okMax = false;
    // value() gives an empty string for a missing part, which then fails to parse, so this needs
    // no size check first.
    const uint min = parts.value(0).toUInt(&okMin);
    const uint max = parts.value(1).toUInt(&okMax);
    if (parts.size() != 2 || !okMin || !okMax || min == 0 || min > max || max > 65535)
        return false;
    options.mediaPortMin = quint16(min);
    options.mediaPortMax = quint16(max);
    return true;
}

// For callers that know the codec by its SDP name; an unknown name answers false.
bool sfuKeyFramePayload(const QString& encoding, const std::uint8_t* payload, std::size_t size)
{
    const SfuCodec* codec = sfuCodec(encoding);
    return codec && sfuKeyFramePayload(codec->kind, payload, size);
}


// Judges one packet by its payload alone, without the RTP header. No state is kept between
// packets, so only the packet a key frame can be recognised from answers true, not the ones that
// continue it.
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
        // `at` moves past the optional descriptor bytes to the frame itself. For 90 80 81 23 10, X
        // is set and p[1] announces a picture id; 81 has its high bit set, so the id takes two
        // bytes, `at` becomes 4, and 10 has its lowest bit clear: a key frame.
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
            // This step and the next read nothing, so they need no bounds check; the final `size >
            // at` covers them both.
            if (x & 0x40)  // TL0PICIDX
                ++at;
            // TID and KEYIDX share one byte, so either flag or both add just one.
            if (x & 0x30)  // TID / KEYIDX
                ++at;
        }
        // The frame's own first byte: P, the lowest bit, is 0 on a key frame.
        return size > at && (p[at] & 0x01) == 0;
    }
    // For example 88 passes, while C8 has P set (predicted) and 80 lacks B (not the beginning).
    case SfuKind::vp9:
        // Descriptor: I P L F B E V Z; not predicted from an earlier picture,
        // at the beginning of a frame.
        return (p[0] & 0x40) == 0 && (p[0] & 0x08) != 0;
    case SfuKind::h264: {
        // Unit type 5 is a slice of an IDR picture and 7 a sequence parameter set, which a decoder
        // needs before it can start on one. The mask drops the header's upper three bits.
        const auto key = [](guint8 nal) { return (nal & 0x1f) == 5 || (nal & 0x1f) == 7; };
        const guint8 type = p[0] & 0x1f;
        // Types 1 to 23 are a single unit sent as it is, so the payload's first byte is the unit's
        // own header.
        if (type >= 1 && type <= 23)
            return key(p[0]);
        if (type == 24) {  // STAP-A: 16-bit sizes, each before its unit
            // The condition leaves room for the two size bytes and at least one byte of the unit.
            // In 18 00 02 67 42 the size is 2, `at` becomes 3, and 67 is type 7, so the answer is
            // true.
            for (std::size_t at = 1; at + 2 < size;) {
                const std::size_t length = (std::size_t(p[at]) << 8) | p[at + 1];
                at += 2;
                // A zero size would make the next read take a following size byte for a unit
                // header, and an overlong one would run past the payload; either way the packet is
                // malformed and the walk ends.
                if (length == 0 || at + length > size)
                    return false;
                if (key(p[at]))
                    return true;
                at += length;
            }
            return false;
        }
        // 7C 85 is a fragment with the start bit and type 5, so it counts; the next fragment, 7C
        // 05, lacks the start bit and doesn't.
        if (type == 28)  // FU-A: the unit's type in its header, its start flagged
            return size >= 2 && (p[1] & 0x80) != 0 && key(p[1]);
        return false;
    }
    }
    return false;
}

// SDP encoding names are case-insensitive, so "vp8" finds "VP8". The result points into the table
// and is not the caller's to free; null means the codec isn't supported.
const SfuCodec* sfuCodec(const QString& encoding)
{
    for (const SfuCodec& codec : kSfuCodecs)
        if (encoding.compare(QLatin1String(codec.encoding), Qt::CaseInsensitive) == 0)
            return &codec;
    return nullptr;
}

const SfuCodec* sfuCodecOf(const GstSDPMedia* media, int payload)
{
    GstCaps* caps = gst_sdp_media_get_caps_from_media(media, payload);
    if (!caps)
        return nullptr;
    // The name belongs to the caps, so it has to be looked up before they are released below.
    const char* name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
    const SfuCodec* codec = name ? sfuCodec(QString::fromLatin1(name)) : nullptr;
    gst_caps_unref(caps);
    return codec;
}

// Gives the id under which this media section carries the audio level, or 0 for none, which no
// valid id can be. "3/sendonly <uri>" gives 3.
int sfuLevelExtensionId(const GstSDPMedia* media)
{
    for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
        const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, i);
        if (!a->key || std::strcmp(a->key, "extmap") != 0 || !a->value)
            continue;
        // "<id>[/<direction>] <uri> [<attributes>]"
        const QList<QByteArray> fields = QByteArray(a->value).simplified().split(' ');
        // Text that isn't a number becomes 0 and fails the range check below.
        const int id = fields.value(0).split('/').value(0).toInt();
        // One-byte headers carry ids 1 to 14.
        if (fields.size() >= 2 && fields[1] == kSfuLevelExtension && id >= 1 && id <= 14)
            return id;
    }
    return 0;
}

// Gives up the references a forward holds on its pad and pipeline. The fields are cleared
// afterwards, so a second call does nothing.
void sfuReleaseForward(SfuForward& f)
{
    if (f.pad) {
        // An inactive pad refuses further pushes, even from someone who still holds a reference to
        // it.
        gst_pad_set_active(f.pad, FALSE);
        gst_object_unref(f.pad);
    }
    if (f.pipeline)
        gst_object_unref(f.pipeline);
    f.pad = nullptr;
    f.pipeline = nullptr;
}

// One open-ended time segment, built on first use and shared by all forwards. The static keeps its
// own reference, so a caller must add one before pushing the event, since gst_pad_push_event
// consumes a reference.
GstEvent* sfuForwardSegment()
{
    static GstEvent* const segment = [] {
        GstSegment s;
        gst_segment_init(&s, GST_FORMAT_TIME);
        return gst_event_new_segment(&s);
    }();
    return segment;
}

// Has to be installed for event probes only: it reads the probe's data as an event without
// checking its kind. Everything but the one named sticky event passes.
GstPadProbeReturn sfuDropServiceMarks(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM_STICKY
        && gst_event_has_name(event, "GstWebRtcBinUpdateTos"))
        return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

// Does nothing for audio or for a stream that has no source pad yet.
void sfuRequestKeyFrame(SfuStream& stream)
{
    GstPad* source = nullptr;
    guint payload = 0;
    {
        std::lock_guard lock(stream.mutex);
        if (!stream.video || !stream.source)
            return;
        // The extra reference keeps the pad alive after the lock is let go, even if the stream
        // loses its source meanwhile.
        source = GST_PAD(gst_object_ref(stream.source));
        payload = stream.sourcePayload;
    }
    // Sent outside the lock because the event runs through the upstream elements within this call,
    // and code reached from there could want the same mutex. The call takes ownership of the
    // event, so only the pad is released afterwards.
    gst_pad_send_event(source, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                                    gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN,
                                                                      TRUE, "payload", G_TYPE_UINT, payload, nullptr)));
    gst_object_unref(source);
}

// One entry per media section in SDP order, an empty string where there is no mid, so an index
// here is also the section's index.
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
    // Going to NULL stops the streaming threads and has to come before the last reference is
    // dropped; GStreamer doesn't allow disposing of a running element.
    gst_element_set_state(c.pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(c.pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(c.pipeline);
    c.pipeline = nullptr;
    // Only forgotten, not released: no reference of its own is given up here.
    c.webrtc = nullptr;
}

// The mutex guards only the lookup. The shared pointer keeps the stream usable for the caller even
// if it leaves the map right after.
std::shared_ptr<SfuStream> TestSfu::Impl::stream(const QString& trackSid) const
{
    std::lock_guard lock(mutex);
    auto it = streams.find(trackSid);
    return it == streams.end() ? nullptr : it->second;
}

std::int64_t TestSfu::Impl::now() const
{
    return options.nowSecs ? options.nowSecs() : QDateTime::currentSecsSinceEpoch();
}

// Runs `work` on the server's thread while the server lives.
void TestSfu::Impl::post(std::function<void(Impl&)> work)
{
    QPointer<TestSfu> guard(owner);
    // Queued even when the caller is already on that thread, so the work runs in a later pass of
    // the event loop and never inside the caller, which may be a GStreamer callback or hold a
    // lock.
    QMetaObject::invokeMethod(
        owner,
        [guard, work = std::move(work)] {
            if (guard)
                work(*guard->d);
        },
        Qt::QueuedConnection);
}

// The pointer is borrowed from the map and good only until that participant is removed; work that
// runs later should keep the sid and look it up again.
SfuParticipant* TestSfu::Impl::bySid(const QString& sid)
{
    auto it = participants.find(sid);
    return it == participants.end() ? nullptr : it->second.get();
}

void TestSfu::Impl::send(SfuParticipant& p, const livekit::SignalResponse& response)
{
    // A participant can outlive its socket for a moment, as in forget(), which takes the socket
    // away before the removal; what would be sent then is dropped.
    if (!p.socket)
        return;
    std::string bytes;
    response.SerializeToString(&bytes);
    p.socket->sendBinaryMessage(QByteArray::fromStdString(bytes));
}

// For a participant that is gone the track list is left empty, while the rest still tells the
// others who left.
void TestSfu::Impl::describe(const SfuParticipant& p, livekit::ParticipantInfo* info, bool gone)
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

void TestSfu::Impl::broadcastUpdate(SfuParticipant& about, bool gone)
{
    // Raised before describe() copies it, so each update carries a higher version than the one
    // before and a receiver can tell which is newer.
    ++about.version;
    livekit::SignalResponse response;
    describe(about, response.mutable_update()->add_participants(), gone);
    for (auto& [sid, other] : participants)
        if (other.get() != &about && other->room == about.room)
            send(*other, response);
}

TestSfu::TestSfu(SfuOptions options)
    : d(std::make_unique<Impl>())
{
    d->owner = this;
    d->options = std::move(options);
    if (d->options.secret.isEmpty()) {
        QByteArray secret(32, '\0');
        // Eight 32-bit words fill the 32 bytes. A secret made here lives only as long as this
        // object, so tokens from an earlier run don't verify.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), 8);
        d->options.secret = secret;
    }
    // Five speaker reports a second, once start() has the listener running.
    d->speakerTimer.setInterval(200);
    QObject::connect(&d->speakerTimer, &QTimer::timeout, this, [this] { d->reportSpeakers(); });
}

TestSfu::~TestSfu()
{
    d->speakerTimer.stop();
    // The sids are gathered first because removing participants changes the map this loop walks.
    QStringList sids;
    for (const auto& [sid, p] : d->participants)
        sids.append(sid);
    for (const QString& sid : sids)
        d->removeParticipant(sid);
}

// False when GStreamer has no webrtcbin element or the port can't be taken; the factory is looked
// up only to find out the former early.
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
        // False lets the WebSocket upgrade go on; true says that the request has been answered
        // here.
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
    // Uses the port actually bound, so it is right when any free port was asked for, but only
    // after start().
    return QStringLiteral("ws://%1:%2").arg(d->options.address.toString()).arg(port());
}

// Signs with the same key, secret and clock source the server has in its options, so its tokens
// suit this instance.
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

// Two locks one after the other: the map's inside stream(), then the stream's own, so that both
// counts come from the same moment. An unknown track gives an empty result.
SfuVideoFrames TestSfu::videoFrames(const QString& trackSid) const
{
    const std::shared_ptr<SfuStream> stream = d->stream(trackSid);
    if (!stream)
        return {};
    std::lock_guard lock(stream->mutex);
    return {stream->frames, stream->keyFrames};
}

// Removes the participant without the client's socket taking part. The order matters: the socket's
// signals are cut first, so that abort() can't run this object's handlers for a participant
// already removed, and the socket is detached so that the removal sends it nothing.
bool TestSfu::forget(const QString& identity)
{
    for (auto& [sid, p] : d->participants)
        if (p->identity == identity) {
            if (p->socket)
                p->socket->disconnect(this);
            // A copy, because `sid` refers to the key of the entry about to be removed. The loop
            // is left right after for the same reason.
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

// Unlike forget(), this leaves the signals connected and the participant in place, so the abort is
// handled like any lost connection. It returns at once, since that handling may change the map
// being walked.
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
