// What the peer reads and writes around webrtcbin: statistics reports and
// the codec of each pad, the video codecs with their encoder and decoder
// chains, Opus options, directions and the SDP sections.
#include "platform/call_media_gst_parts.h"

namespace kestu::platform {

namespace {

// ---------------------------------------------------------------------------
// Statistics: webrtcbin's structures as the maps of the WebRTC statistics.
QString rtcGstCamel(const char* name)
{
    // A dash or underscore is dropped and raises the character after it, so "bytes-sent" becomes
    // "bytesSent". A separator at the very end simply vanishes.
    QString out;
    bool upper = false;
    for (const char* p = name; *p; ++p) {
        if (*p == '-' || *p == '_') {
            upper = true;
            continue;
        }
        out += upper ? QChar(*p).toUpper() : QChar(*p);
        upper = false;
    }
    return out;
}

// A number outside the listed values falls out of the switch and is reported as "unknown".
QString rtcGstStatsTypeName(int type)
{
    switch (GstWebRTCStatsType(type)) {
    case GST_WEBRTC_STATS_CODEC: return QStringLiteral("codec");
    case GST_WEBRTC_STATS_INBOUND_RTP: return QStringLiteral("inbound-rtp");
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return QStringLiteral("outbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return QStringLiteral("remote-inbound-rtp");
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return QStringLiteral("remote-outbound-rtp");
    case GST_WEBRTC_STATS_CSRC: return QStringLiteral("csrc");
    case GST_WEBRTC_STATS_PEER_CONNECTION: return QStringLiteral("peer-connection");
    case GST_WEBRTC_STATS_DATA_CHANNEL: return QStringLiteral("data-channel");
    case GST_WEBRTC_STATS_STREAM: return QStringLiteral("stream");
    case GST_WEBRTC_STATS_TRANSPORT: return QStringLiteral("transport");
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return QStringLiteral("candidate-pair");
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return QStringLiteral("local-candidate");
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return QStringLiteral("remote-candidate");
    case GST_WEBRTC_STATS_CERTIFICATE: return QStringLiteral("certificate");
    }
    return QStringLiteral("unknown");
}

// An invalid QVariant stands for a type with no counterpart here, such as a nested structure;
// rtcGstStatsReports then leaves the field out. Unsigned numbers are widened to 64 bits, so an
// ssrc above 2^31 stays positive and can be looked up with toULongLong.
QVariant rtcGstValue(const GValue* value)
{
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
    case G_TYPE_BOOLEAN: return bool(g_value_get_boolean(value));
    case G_TYPE_INT: return g_value_get_int(value);
    case G_TYPE_UINT: return qulonglong(g_value_get_uint(value));
    case G_TYPE_INT64: return qlonglong(g_value_get_int64(value));
    case G_TYPE_UINT64: return qulonglong(g_value_get_uint64(value));
    case G_TYPE_LONG: return qlonglong(g_value_get_long(value));
    case G_TYPE_ULONG: return qulonglong(g_value_get_ulong(value));
    case G_TYPE_DOUBLE: return g_value_get_double(value);
    case G_TYPE_FLOAT: return double(g_value_get_float(value));
    case G_TYPE_STRING: return QString::fromUtf8(g_value_get_string(value));
    case G_TYPE_ENUM: {
        // The class reference keeps the enum's table alive while the nick is copied out, so it is
        // released only afterwards. A number the enum does not know gives an empty string, which
        // is still a valid QVariant and so is reported.
        GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(G_VALUE_TYPE(value)));
        GEnumValue* entry = g_enum_get_value(klass, g_value_get_enum(value));
        QString nick = entry ? QString::fromUtf8(entry->value_nick) : QString();
        g_type_class_unref(klass);
        return nick;
    }
    default: return {};
    }
}

// Files the codec in a pad's caps under a report name and, when the caps carry an ssrc, files that
// name under the ssrc. Pad "sink_0" with media "audio" and encoding-name "OPUS" is kept as
// "codec-stats-sink_0" with mimeType "audio/OPUS". A pad without caps, or with caps lacking either
// name, changes nothing.
void rtcGstNotePadCodec(GstPad* pad, RtcGstPadCodecs& codecs)
{
    // Returns a reference of our own. The strings read below belong to the caps, so they are
    // copied into the map before the caps are released.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return;
    QVariantMap codec;
    if (gst_caps_get_size(caps) > 0) {
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        const char* media = gst_structure_get_string(st, "media");
        const char* encoding = gst_structure_get_string(st, "encoding-name");
        if (media && encoding) {
            codec.insert(QStringLiteral("mimeType"),
                         QString::fromUtf8(media) + QLatin1Char('/') + QString::fromUtf8(encoding));
            int number = 0;
            if (gst_structure_get_int(st, "clock-rate", &number))
                codec.insert(QStringLiteral("clockRate"), number);
            if (gst_structure_get_int(st, "payload", &number))
                codec.insert(QStringLiteral("payloadType"), number);
        }
    }
    guint ssrc = 0;
    const bool streamKnown =
        gst_caps_get_size(caps) > 0 && gst_structure_get_uint(gst_caps_get_structure(caps, 0), "ssrc", &ssrc);
    gst_caps_unref(caps);
    if (codec.isEmpty())
        return;
    gchar* name = gst_pad_get_name(pad);
    const QString report = QStringLiteral("codec-stats-") + QString::fromUtf8(name);
    g_free(name);
    // Caps can change on a streaming thread while another thread reads the tables, hence the lock.
    // It is taken only once the pad has been read, and newer caps of the same pad replace its
    // older entry.
    std::lock_guard lock(codecs.mutex);
    if (streamKnown)
        codecs.bySsrc[qulonglong(ssrc)] = report;
    codecs.byReport[report] = std::move(codec);
}

void rtcGstPadCapsChanged(GObject* pad, GParamSpec*, gpointer data)
{
    // The signal's data is a heap-allocated shared_ptr, so one dereference reaches the pointer and
    // the second the tables.
    rtcGstNotePadCodec(GST_PAD(pad), **static_cast<std::shared_ptr<RtcGstPadCodecs>*>(data));
}

// Sent audio carries its level in each packet (the client-to-mixer audio
// level extension), so that a media server can tell who speaks without
// decoding. Null when the extension is not installed.
constexpr guint kRtcGstLevelExtensionId = 1;

// The direction an m-line of an SDP asks for; a refused line is inactive.
RtcDirection rtcGstSectionDirection(const RtcGstSdpSection& section)
{
    // Refusal is tested first because a refused line may still carry a direction attribute, which
    // then means nothing.
    if (section.rejected)
        return RtcDirection::inactive;
    for (const QString& line : section.lines) {
        if (line == QLatin1String("a=sendonly"))
            return RtcDirection::sendonly;
        if (line == QLatin1String("a=recvonly"))
            return RtcDirection::recvonly;
        if (line == QLatin1String("a=inactive"))
            return RtcDirection::inactive;
        if (line == QLatin1String("a=sendrecv"))
            return RtcDirection::sendrecv;
    }
    // SDP takes a line without a direction attribute as sendrecv.
    return RtcDirection::sendrecv;
}

// The direction a line was agreed on, seen from this side: that of our own
// answer, or the peer's answer turned round. None before an answer.
std::optional<RtcDirection> rtcGstAgreedDirectionOf(const QString& answer, bool answerIsOurs, std::size_t mline)
{
    // The answer alone is enough, since it has already narrowed what the offer proposed. A line
    // index the answer does not have gives none.
    const auto sections = rtcGstSections(answer);
    if (mline >= sections.size())
        return std::nullopt;
    const RtcDirection direction = rtcGstSectionDirection(sections[mline]);
    if (answerIsOurs)
        return direction;
    // The peer described its own side: its "recvonly" means that we only send. Sendrecv and
    // inactive read the same from both ends.
    switch (direction) {
    case RtcDirection::sendonly: return RtcDirection::recvonly;
    case RtcDirection::recvonly: return RtcDirection::sendonly;
    default: return direction;
    }
}

}  // namespace

void rtcGstWatchPadCodec(GstPad* pad, const std::shared_ptr<RtcGstPadCodecs>& codecs)
{
    // The handler is connected before the current caps are read, so caps set in between are not
    // missed; noting the same caps twice only rewrites the same entries. The closure owns its own
    // shared_ptr, which keeps the tables alive until the handler goes away.
    g_signal_connect_data(pad, "notify::caps", G_CALLBACK(&rtcGstPadCapsChanged),
                          new std::shared_ptr<RtcGstPadCodecs>(codecs),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<RtcGstPadCodecs>*>(data); },
                          GConnectFlags(0));
    rtcGstNotePadCodec(pad, *codecs);
}

// Works in three passes: convert each structure, collect which ssrc each sending pad's codec
// belongs to, then correct the codecId and kind of the stream reports. The later passes need the
// complete list, since a stream may come before its codec in the reply.
QVariantList rtcGstStatsReports(const GstStructure* reply, const std::map<QString, QVariantMap>& padCodecs,
                                const std::map<qulonglong, QString>& streamCodecs)
{
    QVariantList reports;
    // Codec report id to "audio" or "video", filled in the first pass and read in the last.
    std::map<QString, QString> codecKinds;
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        // Fields of the reply that are not structures hold no report.
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* s = gst_value_get_structure(value);
        QVariantMap report;
        const int fields = gst_structure_n_fields(s);
        for (int f = 0; f < fields; ++f) {
            const char* name = gst_structure_nth_field_name(s, f);
            const GValue* field = gst_structure_get_value(s, name);
            // The type is an enum whose nick is not used; it goes through rtcGstStatsTypeName,
            // because the later passes compare against those exact names.
            if (g_str_equal(name, "type")) {
                int type = 0;
                if (G_VALUE_HOLDS_ENUM(field))
                    type = g_value_get_enum(field);
                report.insert(QStringLiteral("type"), rtcGstStatsTypeName(type));
                continue;
            }
            QVariant converted = rtcGstValue(field);
            if (converted.isValid())
                report.insert(rtcGstCamel(name), converted);
        }
        // A codec report without a mime type is completed from what its pad noted under the same
        // id. The pad's values replace any the report already had under the same keys.
        if (report.value("type").toString() == "codec") {
            if (!report.contains("mimeType"))
                if (auto found = padCodecs.find(report.value("id").toString()); found != padCodecs.end())
                    for (auto it = found->second.begin(); it != found->second.end(); ++it)
                        report.insert(it.key(), it.value());
            // webrtcbin names the codec by its caps; give the mime type too.
            const QString encoding = report.value("mimeType").toString();
            // With no mime type from either source the clock rate decides: 90000 means video, and
            // anything else, including a missing rate read as 0, counts as audio.
            if (encoding.isEmpty()) {
                int clockRate = report.value("clockRate").toInt();
                // Audio codecs here run at 48 kHz, video at 90 kHz.
                codecKinds[report.value("id").toString()] = clockRate == 90000 ? "video" : "audio";
            } else {
                // "video/VP8" gives "video".
                codecKinds[report.value("id").toString()] = encoding.section('/', 0, 0).toLower();
            }
        }
        reports.append(report);
    }
    // webrtcbin points every sent stream at the first receiving pad's codec;
    // the codec report of a sending pad carries the stream's own ssrc.
    std::map<qulonglong, QString> sentCodecs;
    for (const QVariant& entry : reports) {
        const QVariantMap report = entry.toMap();
        // Receiving pads are left out by the name prefix, so only codecs of sent streams get into
        // this map.
        if (report.value("type").toString() == "codec" && report.contains("ssrc")
            && report.value("id").toString().startsWith(QLatin1String("codec-stats-sink_")))
            sentCodecs[report.value("ssrc").toULongLong()] = report.value("id").toString();
    }
    for (QVariant& entry : reports) {
        // This is a copy of the map, so every change has to be written back to the entry to take
        // effect.
        QVariantMap report = entry.toMap();
        const QString type = report.value("type").toString();
        const bool stream = type == "inbound-rtp" || type == "outbound-rtp" || type == "remote-inbound-rtp"
                            || type == "remote-outbound-rtp";
        // The ssrc noted from the pads takes precedence over the codecId webrtcbin gave. The kind
        // comes from that codec's report, else from the mime type the pad noted; when neither
        // knows, the report's own kind stays as it was.
        if (stream && report.contains("ssrc"))
            if (auto own = streamCodecs.find(report.value("ssrc").toULongLong()); own != streamCodecs.end()) {
                report.insert(QStringLiteral("codecId"), own->second);
                QString kind = codecKinds.count(own->second) ? codecKinds[own->second] : QString();
                if (kind.isEmpty())
                    if (auto pad = padCodecs.find(own->second); pad != padCodecs.end())
                        kind = pad->second.value("mimeType").toString().section('/', 0, 0).toLower();
                if (!kind.isEmpty())
                    report.insert(QStringLiteral("kind"), kind);
                entry = report;
                // The codec is settled, so the fallbacks below must not replace it.
                continue;
            }
        // Reached when the pads noted no codec for this ssrc. A remote-inbound report is the far
        // end's view of a stream we send, so it is matched like an outbound one.
        if ((type == "outbound-rtp" || type == "remote-inbound-rtp") && report.contains("ssrc"))
            if (auto own = sentCodecs.find(report.value("ssrc").toULongLong()); own != sentCodecs.end()) {
                report.insert(QStringLiteral("codecId"), own->second);
                entry = report;
            }
        // A kind that is already there is kept. The lookup below uses the codecId as it stands
        // now, including one replaced just above.
        if (report.contains("kind") || !report.contains("codecId"))
            continue;
        auto found = codecKinds.find(report.value("codecId").toString());
        if (found != codecKinds.end()) {
            report.insert(QStringLiteral("kind"), found->second);
            entry = report;
        }
    }
    return reports;
}

const std::vector<RtcGstCodec>& rtcGstVideoCodecTable()
{
    // Built once, so references into it stay valid for the life of the program. The H264
    // parameters start with a comma because they can only follow other caps fields, and their
    // profile matches the constrained-baseline output that rtcGstEncoderChain asks for.
    static const std::vector<RtcGstCodec> table{
        {QStringLiteral("video/VP8"), QStringLiteral("VP8"), 103, {}},
        {QStringLiteral("video/H264"), QStringLiteral("H264"), 102,
         QStringLiteral(",packetization-mode=(string)1,profile-level-id=(string)42e01f")},
        {QStringLiteral("video/VP9"), QStringLiteral("VP9"), 104, {}},
    };
    return table;
}

// The encoder is named "enc" in each chain, so it can be found by that name once the chain is
// built. The result is empty when there is no chain for the encoding. The name must match in case,
// unlike in rtcGstDecoderChain.
QString rtcGstEncoderChain(const QString& encoding)
{
    if (encoding == QLatin1String("H264")) {
        // openh264enc is preferred when both are installed. The payloader's config-interval=-1
        // repeats the parameter sets with every key frame, so a receiver that joins late or lost
        // packets can start decoding at the next one.
        if (rtcGstHasElement("openh264enc"))
            return QStringLiteral(
                "openh264enc name=enc usage-type=camera complexity=low rate-control=bitrate bitrate=2000000 "
                "gop-size=60 multi-thread=2 ! video/x-h264,profile=constrained-baseline ! h264parse "
                "! rtph264pay config-interval=-1 aggregate-mode=zero-latency");
        // x264enc counts its bitrate in kbit/s, while openh264enc and vp8enc count in bit/s: 2000
        // here is the same 2 Mbit/s as 2000000 there.
        if (rtcGstHasElement("x264enc"))
            return QStringLiteral(
                "x264enc name=enc tune=zerolatency speed-preset=ultrafast bitrate=2000 key-int-max=60 "
                "! video/x-h264,profile=constrained-baseline ! h264parse "
                "! rtph264pay config-interval=-1 aggregate-mode=zero-latency");
        return {};
    }
    // deadline=1 asks for real-time encoding. A key frame comes at least every 60 pictures, which
    // is two seconds at 30 pictures a second.
    if (encoding == QLatin1String("VP8") && rtcGstHasElement("vp8enc"))
        return QStringLiteral(
            "vp8enc name=enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=2000000 keyframe-max-dist=60 "
            "error-resilient=partitions ! rtpvp8pay");
    return {};
}

// Gives the depayloader and decoder for an encoding name in any case, or an empty string when no
// suitable decoder is installed.
QString rtcGstDecoderChain(const QString& encoding)
{
    if (encoding.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0) {
        // avdec_h264 is taken first and openh264dec only in its absence.
        if (rtcGstHasElement("avdec_h264"))
            return QStringLiteral("rtph264depay ! h264parse ! avdec_h264");
        if (rtcGstHasElement("openh264dec"))
            return QStringLiteral("rtph264depay ! h264parse ! openh264dec");
        return {};
    }
    if (encoding.compare(QLatin1String("VP8"), Qt::CaseInsensitive) == 0 && rtcGstHasElement("vp8dec"))
        return QStringLiteral("rtpvp8depay ! vp8dec");
    if (encoding.compare(QLatin1String("VP9"), Qt::CaseInsensitive) == 0 && rtcGstHasElement("vp9dec"))
        return QStringLiteral("rtpvp9depay ! vp9dec");
    return {};
}

QString rtcGstOpusOptions(const RtcConfig& config)
{
    // Each option starts with a space so that the text can follow an element's description
    // directly: 32000 bit/s with discontinuous transmission gives " bitrate=32000 dtx=true".
    QString options;
    // Zero or less leaves the encoder's own default. Other values are brought into the range the
    // encoder accepts, so 1000 becomes 4000.
    if (config.audioBitrate > 0)
        options += QStringLiteral(" bitrate=%1").arg(std::clamp(config.audioBitrate, 4000, 650000));
    if (config.audioDtx)
        options += QStringLiteral(" dtx=true");
    return options;
}

GstRTPHeaderExtension* rtcGstLevelExtension()
{
    GstElement* element = gst_element_factory_make("rtphdrextclientaudiolevel", nullptr);
    if (!element)
        return nullptr;
    auto* extension = GST_RTP_HEADER_EXTENSION(element);
    // Packets carry this id in place of the extension's name, so it has to agree with the extmap
    // line of the SDP.
    gst_rtp_header_extension_set_id(extension, kRtcGstLevelExtensionId);
    return extension;
}

GstWebRTCRTPTransceiverDirection rtcGstDirection(RtcDirection d)
{
    switch (d) {
    case RtcDirection::sendrecv: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    case RtcDirection::sendonly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
    case RtcDirection::recvonly: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
    case RtcDirection::inactive: return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
    }
    // Reached only by a value outside the enum, as the switch covers every direction.
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

std::optional<RtcDirection> rtcGstDirectionBack(GstWebRTCRTPTransceiverDirection d)
{
    switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV: return RtcDirection::sendrecv;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return RtcDirection::sendonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return RtcDirection::recvonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE: return RtcDirection::inactive;
    // webrtcbin also has a "none" direction, which RtcDirection cannot express; it becomes an
    // empty optional.
    default: return std::nullopt;
    }
}

// Sections keep the order of the SDP, so a section's index is its m-line index, the one
// rtcGstAgreedDirectionOf looks up.
std::vector<RtcGstSdpSection> rtcGstSections(const QString& sdp)
{
    std::vector<RtcGstSdpSection> sections;
    // Accepts both CRLF and bare LF line ends.
    const QStringList lines = sdp.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith("m=")) {
            RtcGstSdpSection section;
            // "m=video 0 UDP/TLS/RTP/SAVPF 103" splits into media "video" and port "0", which
            // marks the line as refused for now. A truncated line yields an empty port and so does
            // not count as refused.
            const QStringList fields = line.mid(2).split(' ');
            section.media = fields.value(0);
            section.rejected = fields.value(1) == "0";
            sections.push_back(section);
        }
        // The m= line itself becomes the first line of its section. Lines before the first m=
        // belong to the session as a whole and are dropped.
        if (!sections.empty())
            sections.back().lines.append(line);
    }
    // Port 0 with bundle-only is a bundled line, not a refused one.
    for (RtcGstSdpSection& section : sections)
        if (section.rejected && section.lines.contains(QStringLiteral("a=bundle-only")))
            section.rejected = false;
    return sections;
}

QString rtcGstAttribute(const RtcGstSdpSection& section, const QString& name)
{
    // The colon is part of the prefix, so "mid" finds "a=mid:0" but no longer name that begins the
    // same way. The first match wins, and attributes without a value, such as "a=sendrecv", are
    // not found.
    const QString prefix = "a=" + name + ":";
    for (const QString& line : section.lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return {};
}

QString rtcGstSessionUfrag(const QString& sdp)
{
    // The first section that has a fragment speaks for the whole description.
    for (const RtcGstSdpSection& section : rtcGstSections(sdp)) {
        QString ufrag = rtcGstAttribute(section, "ice-ufrag");
        if (!ufrag.isEmpty())
            return ufrag;
    }
    // A fragment given at session level stands before the first m= line, where rtcGstSections
    // drops it, so the raw text is searched instead. Without any match the captured text is empty.
    static const QRegularExpression any("a=ice-ufrag:(\\S+)");
    return any.match(sdp).captured(1);
}

int rtcGstOpusPayload(const RtcGstSdpSection& section)
{
    // The end is left open so that the channel count may follow: "a=rtpmap:111 opus/48000/2" gives
    // 111. A section without Opus gives -1, which is no valid payload type.
    static const QRegularExpression rtpmap("^a=rtpmap:(\\d+) opus/48000", QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : section.lines) {
        auto match = rtpmap.match(line);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

// A direction is agreed only when one side's offer is matched by the other side's answer. Any
// other pairing, such as two offers or a description not yet set, gives none.
std::optional<RtcDirection> rtcGstAgreedDirection(const RtcGstSession& session, std::size_t mline)
{
    if (session.localType == RtcSdpType::answer && session.remoteType == RtcSdpType::offer)
        return rtcGstAgreedDirectionOf(session.localSdp, true, mline);
    // Here the answer is the peer's, so its direction has to be turned round.
    if (session.remoteType == RtcSdpType::answer && session.localType == RtcSdpType::offer)
        return rtcGstAgreedDirectionOf(session.remoteSdp, false, mline);
    return std::nullopt;
}

// A C-style callback that passes the promise on to the stored work. GStreamer also calls it when a
// promise is interrupted or expires, so onReply cannot take a reply for granted.
void rtcGstPromiseReplied(GstPromise* promise, gpointer data)
{
    // The work is not deleted here; that is left to rtcGstPromiseFree, and doing it in both would
    // free it twice.
    auto* work = static_cast<RtcGstPromiseWork*>(data);
    work->onReply(promise);
}

// The cast back to the real type matters: deleting through it runs the destructor and releases
// whatever the stored callback holds.
void rtcGstPromiseFree(gpointer data) { delete static_cast<RtcGstPromiseWork*>(data); }

}  // namespace kestu::platform
