// What the test SFU's files share: the codecs it forwards, the published
// streams and their forwards, each participant's two connections and the
// server's own state and steps.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "devserver/sfu.h"
#include "devserver/transport.h"
#include "livekit_models.pb.h"
#include "livekit_rtc.pb.h"

class QWebSocket;

namespace kestu::devserver {

inline constexpr int kSfuOpusPayload = 111;
inline constexpr double kSfuSpeakingDb = -45.0;
inline constexpr qint64 kSfuLevelHoldMs = 600;

// How often a publisher's loudest packet level is reported.
inline constexpr gint64 kSfuLevelStretchMs = 100;

// The audio level extension a publisher names in its offer.
inline constexpr const char* kSfuLevelExtension = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
inline constexpr std::size_t kSfuKeyFramesKept = 16;

enum class SfuKind { opus, h264, vp8, vp9 };

// A codec as subscribers are offered it.
struct SfuCodec {
    const char* encoding;  // as in the SDP, upper case
    SfuKind kind;
    int payload;
    const char* extra;  // more caps fields
};

inline constexpr SfuCodec kSfuCodecs[] = {
    {"OPUS", SfuKind::opus, kSfuOpusPayload, ",encoding-params=(string)2"},
    // No profile: the publisher's parameter sets travel in the stream, before
    // each key frame.
    {"H264", SfuKind::h264, 102, ",packetization-mode=(string)1"},
    {"VP8", SfuKind::vp8, 103, ""},
    {"VP9", SfuKind::vp9, 104, ""},
};

bool sfuKeyFramePayload(SfuKind kind, const guint8* p, std::size_t size);

const SfuCodec* sfuCodec(const QString& encoding);

// The codec a payload type of a media line names, when this server forwards it.
const SfuCodec* sfuCodecOf(const GstSDPMedia* media, int payload);

// The id a media line gives the audio level extension; 0 when it has none.
int sfuLevelExtensionId(const GstSDPMedia* media);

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

void sfuReleaseForward(SfuForward& f);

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
GstEvent* sfuForwardSegment();

// webrtcbin marks each sent stream with a sticky event naming its socket's
// type of service, different per stream, so the funnel re-sends it through
// the whole send path at every change of stream. No stream here has a
// priority to mark; the marks are dropped where they enter.
GstPadProbeReturn sfuDropServiceMarks(GstPad*, GstPadProbeInfo* info, gpointer);

// Asks the publisher of `stream` for a key frame: its connection sends the
// request the publisher takes (a full intra request or a picture loss
// indication).
void sfuRequestKeyFrame(SfuStream& stream);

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
QStringList sfuMids(const GstSDPMessage* sdp);

void sfuStopPipeline(SfuConnection& c);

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

    std::shared_ptr<SfuStream> stream(const QString& trackSid) const;
    std::int64_t now() const;
    void post(std::function<void(Impl&)> work);
    SfuParticipant* bySid(const QString& sid);
    void send(SfuParticipant& p, const livekit::SignalResponse& response);
    void describe(const SfuParticipant& p, livekit::ParticipantInfo* info, bool gone = false);
    void broadcastUpdate(SfuParticipant& about, bool gone = false);

    // --- Connections ---
    bool makeConnection(SfuParticipant& p, SfuConnection& c, bool publisher);
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);

    struct SfuDataRef {
        Impl* impl;
        QString sid;
        bool reliable;
    };
    static void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data);
    void relayData(const QString& sid, const QByteArray& bytes, bool reliable);
    static void freeSideRef(gpointer data, GClosure*);
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data);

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
    static void onJitterBuffer(GstElement*, GstElement* buffer, guint, guint, gpointer data);
    static GstPadProbeReturn onPublishedPackets(GstPad*, GstPadProbeInfo* info, gpointer data);
    void route(SfuReceiver& r, int payload);
    void receive(SfuReceiver& r, GstBuffer* buffer);
    void readLevel(SfuReceiver& r, GstRTPBuffer& rtp);
    void sendCandidate(const QString& sid, bool publisher, const QString& candidate, int mline);
    GstPromise* promise(std::function<void(Impl&, const GstStructure*)> then);
    static GstWebRTCSessionDescription* parseSdp(const std::string& text, GstWebRTCSDPType type);
    void onPublisherOffer(SfuParticipant& p, const livekit::SessionDescription& offer);
    void forward(SfuStream& stream, GstBuffer* buffer, guint16 seq, guint32 timestamp, bool key);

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
    void onLevel(const QString& sid, double db);
    void reportSpeakers();
    QString publisherOf(const QString& trackSid) const;
    void dropStream(const QString& publisherSid, const SfuTrack& track);
    void unpublishTrack(SfuParticipant& p, const QString& trackSid);

    // --- Subscriptions ---
    void subscribe(SfuParticipant& subscriber, const QString& trackSid, bool on);
    static gboolean onForwardEvent(GstPad* pad, GstObject* parent, GstEvent* event);
    bool addForward(SfuParticipant& subscriber, const SfuTrack& track, const std::shared_ptr<SfuStream>& stream);
    void negotiateSubscriber(SfuParticipant& p);
    void onSubscriberAnswer(SfuParticipant& p, const livekit::SessionDescription& answer);

    // --- Signalling ---
    void onSocket(QWebSocket* socket);
    void attach(SfuParticipant& p, QWebSocket* socket);
    void signalLost(const QString& sid, QWebSocket* socket);
    void resume(SfuParticipant& p, QWebSocket* socket);
    void removeParticipant(const QString sid);
    void onFrame(const QString& sid, const QByteArray& frame);
};

}  // namespace kestu::devserver
