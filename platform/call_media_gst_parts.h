// What the WebRTC client's files over GStreamer share: the capture tracks,
// the peer connection and its sessions, the helpers they have in common.
#pragma once

#include "platform/call_media.h"
#include "platform/gst_ice.h"
#include "platform/window_watch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace kestu::platform {

inline const char* const rtcGstRawCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

// Points the sources (or sinks) of `bin` that have a "device" property at
// `device`. The name is set as a property, never pasted into a pipeline
// description, so no device name can add elements of its own.
void rtcGstSetDevice(GstElement* bin, const QString& device, bool sources);

// Whether an element of that name is installed.
bool rtcGstHasElement(const char* name);

void rtcGstSetCaptureBlock(GstElement* bin);

struct RtcGstWeakRefFree {
    void operator()(GWeakRef* ref) const;
};

// The speaker chosen on the engine, read by peers when they build the chain
// of a received track (on a media thread), and the chains that play now,
// held weakly, so that a new choice during a call moves them too.
struct RtcGstSpeakerChoice : std::enable_shared_from_this<RtcGstSpeakerChoice> {
    std::mutex mutex;
    QString device;
    // The sink frees its old device name when told a new one: two threads
    // telling it at once would free it twice.
    std::mutex setting;
    std::vector<std::unique_ptr<GWeakRef, RtcGstWeakRefFree>> playing;

    void add(GstElement* chain);
    void choose(const QString& chosen);

private:
    static constexpr qint64 kMoveSpacingMs = 250;
    QElapsedTimer _lastMove;  // UI thread only, as is the flag
    bool _moveScheduled = false;

    void moveNow();

    void point(GstElement* sink, const QByteArray& name);
    void prune();
};

// Delivers work from media threads to the UI thread while the owner lives.
class RtcGstPost {
public:
    explicit RtcGstPost(QObject* target);
    void post(std::function<void()> work);
    void cut();

private:
    std::mutex _mutex;
    QObject* _target;
};

QString rtcGstErrorText(GError* error);

// Plays `element` and waits briefly; the first error on the bus, if any.
QString rtcGstStart(GstElement* pipeline);

// ---------------------------------------------------------------------------
// Local capture
using RtcGstBlockSink = std::function<void(const qint16* samples, int count)>;

class RtcGstAudioTrack final : public RtcLocalTrack {
public:
    RtcGstAudioTrack(QString id, const QString& source, const RtcAudioCapture& capture, bool voice);
    ~RtcGstAudioTrack() override { release(); }

    QString id() const override { return _id; }
    RtcKind kind() const override { return RtcKind::audio; }
    bool enabled() const override { return _enabled.load(); }
    void setEnabled(bool on) override { _enabled = on; }
    double audioLevel() const override { return _level.load(); }
    void stop() override { release(); }

    int addSink(RtcGstBlockSink sink);
    void removeSink(int token);

private:
    void release();

    static GstPadProbeReturn hookProbe(GstPad*, GstPadProbeInfo* info, gpointer data);

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data);

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data);

    QString _id;
    std::function<void(qint16*, int)> _postProcess;
    GstElement* _pipeline = nullptr;
    std::atomic<bool> _enabled{true};
    std::atomic<double> _level{0};
    std::mutex _mutex;
    std::map<int, RtcGstBlockSink> _sinks;
    int _nextToken = 0;
};

// Pictures as 32-bit RGB in memory order B, G, R, x: QImage's RGB32 on a
// little-endian machine, so a sample becomes an image without a copy.
inline const char* const rtcGstPictureFormat = "BGRx";

// A QImage over a mapped sample; the sample stays alive while the image does.
QImage rtcGstImageOf(GstSample* sample);

using RtcGstSampleSink = std::function<void(GstSample* sample)>;

// A camera or screen: its pipeline ends in an appsink whose pictures go to
// every sender and view the track is on.
class RtcGstVideoTrack final : public RtcLocalTrack {
public:
    RtcGstVideoTrack(QString id, const QString& description, const std::function<void(GstElement*)>& configure);
    ~RtcGstVideoTrack() override { release(); }

    QString id() const override { return _id; }
    RtcKind kind() const override { return RtcKind::video; }
    bool enabled() const override { return _enabled.load(); }
    void setEnabled(bool on) override { _enabled = on; }
    double audioLevel() const override { return 0; }
    void stop() override;
    QSize frameSize() const override;
    QString failure() const override;
    int addFrameSink(RtcFrameSink sink) override;
    void removeFrameSink(int token) override { removeSampleSink(token); }

    void watchWindow(quint64 window);

    int addSampleSink(RtcGstSampleSink sink);
    void removeSampleSink(int token);

private:
    void release();

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data);

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data);

    QString _id;
    GstElement* _pipeline = nullptr;
    std::atomic<bool> _enabled{true};
    mutable std::mutex _mutex;
    QSize _size;
    QString _failure;
    std::map<int, RtcGstSampleSink> _sinks;
    int _nextToken = 0;
    std::unique_ptr<WindowWatch> _watch;
};

// The codec each of a session's pads carries, by the id of its codec report
// ("codec-stats-<pad name>"). webrtcbin leaves mime type and clock rate off
// the reports of pads whose caps we set ourselves; the pad's caps name them.
// Read when a pad's caps change, so a statistics call only looks them up.
struct RtcGstPadCodecs {
    std::mutex mutex;
    std::map<QString, QVariantMap> byReport;
    // The codec report of the pad each stream goes in or comes out of, by the
    // stream's ssrc: webrtcbin points the reports of the streams of a bundle
    // at one pad's codec, so a camera's stream reads as the voice (its jitter
    // and bytes among it) or the voice as video.
    std::map<qulonglong, QString> bySsrc;
};

void rtcGstWatchPadCodec(GstPad* pad, const std::shared_ptr<RtcGstPadCodecs>& codecs);

QVariantList rtcGstStatsReports(const GstStructure* reply, const std::map<QString, QVariantMap>& padCodecs, const std::map<qulonglong, QString>& streamCodecs);

// ---------------------------------------------------------------------------
// Peer connection
struct RtcGstCodec {
    QString mime;        // video/H264
    QString encoding;    // H264
    int payload;
    QString extra;       // more caps fields
};

const std::vector<RtcGstCodec>& rtcGstVideoCodecTable();

// The encoder and payloader of a codec, empty when none is installed.
QString rtcGstEncoderChain(const QString& encoding);

// The depayloader and decoder of a codec, empty when none is installed.
QString rtcGstDecoderChain(const QString& encoding);

// The Opus encoder's options from a peer's settings, each with a blank before.
QString rtcGstOpusOptions(const RtcConfig& config);

GstRTPHeaderExtension* rtcGstLevelExtension();

GstWebRTCRTPTransceiverDirection rtcGstDirection(RtcDirection d);

std::optional<RtcDirection> rtcGstDirectionBack(GstWebRTCRTPTransceiverDirection d);

// The sections of an SDP, by m-line.
struct RtcGstSdpSection {
    QString media;  // audio, video
    bool rejected = false;
    QStringList lines;
};

std::vector<RtcGstSdpSection> rtcGstSections(const QString& sdp);

QString rtcGstAttribute(const RtcGstSdpSection& section, const QString& name);

QString rtcGstSessionUfrag(const QString& sdp);

// The Opus payload type an m-line offers, or -1.
int rtcGstOpusPayload(const RtcGstSdpSection& section);

class RtcGstPeer;

struct RtcGstSlot {
    RtcKind kind = RtcKind::audio;
    RtcDirection direction = RtcDirection::sendrecv;
    std::shared_ptr<RtcLocalTrack> track;
    QStringList codecs;  // video: wanted mime types, in order
    RtcVideoEnvelope envelope;
    bool fromRemote = false;
    bool everSent = false;
};

// One webrtcbin with its sender and receiver chains.
class RtcGstSession {
public:
    RtcGstSession(RtcGstPeer& peer, int number);
    ~RtcGstSession();

    RtcGstPeer& peer;
    const int number;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    QString remoteSdp;
    QString remoteUfrag;
    bool remoteSet = false;
    // The descriptions in force, for the directions they agreed on.
    QString localSdp;
    std::optional<RtcSdpType> localType, remoteType;
    // By transceiver index.
    std::vector<GstWebRTCRTPTransceiver*> transceivers;
    std::vector<GstElement*> appsrcs;
    // The SSRC each sender chain uses, so that the SDP names it and the
    // far side tells the audio lines apart.
    std::map<std::size_t, guint> ssrcs;
    std::map<std::size_t, int> payloads;
    std::vector<std::pair<std::shared_ptr<RtcGstAudioTrack>, int>> feeds;
    // Video senders by transceiver index: the codec they encode and the
    // track whose pictures they take.
    struct VideoSender {
        QString encoding;
        GstElement* scale = nullptr;  // the capsfilter of the sent size
        GstElement* rate = nullptr;   // videorate
        GstElement* encoder = nullptr;
        std::shared_ptr<RtcGstVideoTrack> track;
        int token = 0;
        std::shared_ptr<std::mutex> sizeMutex = std::make_shared<std::mutex>();
        std::shared_ptr<QSize> inputSize = std::make_shared<QSize>();
        RtcVideoEnvelope envelope;
    };
    std::map<std::size_t, VideoSender> videoSenders;
    std::map<QString, GstElement*> volumes;
    // The size filter of each received video track.
    std::map<QString, GstElement*> videoSizes;
    std::vector<gulong> handlers;
    std::shared_ptr<RtcGstPadCodecs> padCodecs = std::make_shared<RtcGstPadCodecs>();

private:
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data);
    static void onCandidate(GstElement*, guint mline, gchar* candidate, gpointer data);
    static void onConnectionState(GObject*, GParamSpec*, gpointer data);
    static void onIceState(GObject*, GParamSpec*, gpointer data);
};

std::optional<RtcDirection> rtcGstAgreedDirection(const RtcGstSession& session, std::size_t mline);

struct RtcGstPromiseWork {
    std::weak_ptr<RtcGstPost> post;
    std::function<void(GstPromise*)> onReply;  // runs on the media thread
};

void rtcGstPromiseReplied(GstPromise* promise, gpointer data);

void rtcGstPromiseFree(gpointer data);

class RtcGstPeer final : public RtcPeer {
public:
    RtcGstPeer(const RtcConfig& config, const RtcMediaSettings& settings, std::shared_ptr<RtcGstSpeakerChoice> speaker);
    ~RtcGstPeer() override;

    int addTrack(std::shared_ptr<RtcLocalTrack> track, const QString&) override;

    int addTransceiver(RtcKind kind, RtcDirection direction, const QString&) override;

    std::vector<RtcTransceiverInfo> transceivers() const override;

    void setDirection(int index, RtcDirection direction) override;

    void replaceTrack(int index, std::shared_ptr<RtcLocalTrack> track) override;

    void setCodecPreferences(int index, const QStringList& mimeTypes) override;

    void createOffer(SdpResult result) override;

    void createAnswer(SdpResult result) override;

    void setLocalDescription(RtcSdpType type, const QString& sdp, Done done) override;

    void setRemoteDescription(RtcSdpType type, const QString& sdp, Done done) override;

    QString addIceCandidate(const RtcCandidate& candidate) override;

    void restartIce() override { _freshNext = true; }

    void getStats(std::function<void(QVariantList)> result) override;

    void setRemoteVolume(const QString& trackId, double volume) override;

    void setVideoSink(const QString& trackId, RtcFrameSink sink, QSize size) override;

    bool setVideoEnvelope(int index, const RtcVideoEnvelope& envelope) override;

    static void setDrawnSize(GstElement* filter, QSize size);

    std::shared_ptr<RtcFrameSink> videoSinkOf(const QString& trackId, QSize* size = nullptr);

    void close() override;

    // --- used by the session ---
    const RtcConfig& config() const { return _config; }
    const RtcMediaSettings& settings() const { return _settings; }
    std::shared_ptr<RtcGstPost> post() const { return _post; }
    bool isCurrent(int number) const { return _session && _session->number == number && !_closed; }

    void onRemotePad(RtcGstSession& session, GstPad* pad, RtcKind kind, const QString& mid, int mline);

    std::vector<RtcGstSlot> _slots;

private:
    int addSlot(RtcKind kind, RtcDirection direction);

    void replaceSession();

    QString audioCaps(int payload, std::optional<guint> ssrc) const;
    std::optional<guint> ssrcOf(const RtcGstSession& session, std::size_t index) const;

    GstCaps* videoCaps(const QStringList& wanted) const;

    void applyCodecs(RtcGstSession& session, std::size_t index);

    int offerPayload(std::size_t index) const;

    void buildTransceivers(RtcGstSession& session);

    void attachRemoteTransceivers(RtcGstSession& session);

    void refreshTransceivers(RtcGstSession& session);

    GstWebRTCRTPTransceiver* linkSender(RtcGstSession& session, std::size_t index, int payload);

    static QString sentVideoCaps(const QString& encoding, int payload, std::optional<guint>);

    GstWebRTCRTPTransceiver* linkVideoSender(RtcGstSession& session, std::size_t index, const QString& encoding, int payload);

    void applyEnvelope(RtcGstSession& session, std::size_t index);

    static void updateSentSize(RtcGstSession::VideoSender& sender);

    void feed(RtcGstSession& session, std::size_t index);

    void sdpRequest(RtcGstSession& session, const char* signal, SdpResult result);

    void descriptionRequest(RtcGstSession& session, const char* signal, GstWebRTCSessionDescription* description, Done done);

    void setDescription(bool remote, RtcSdpType type, const QString& sdp, Done done);

    RtcConfig _config;
    RtcMediaSettings _settings;
    std::shared_ptr<RtcGstSpeakerChoice> _speaker;
    QObject* _context;
    std::shared_ptr<RtcGstPost> _post;
    std::unique_ptr<RtcGstSession> _session;
    std::map<QString, double> _volumes;
    std::mutex _volumeMutex;
    std::map<QString, std::pair<std::shared_ptr<RtcFrameSink>, QSize>> _videoSinks;
    std::mutex _videoMutex;
    std::vector<std::pair<int, QString>> _heldCandidates;
    int _sessionCount = 0;
    bool _freshNext = false;
    bool _closed = false;

    friend class RtcGstSession;

public:
    double volumeFor(const QString& trackId) const;
};

std::function<void(qint16*, int)> rtcGstCapturePostProcess();

class RtcGstEngine final : public RtcEngine {
public:
    explicit RtcGstEngine(RtcMediaSettings settings);

    std::shared_ptr<RtcLocalTrack> openMicrophone(const RtcAudioCapture& capture) override;
    void selectInput(const QString& device) override { _input = device; }
    void selectOutput(const QString& device) override { _speaker->choose(device); }
    std::shared_ptr<RtcLocalTrack> openAudioSource(const QString& source) override;
    std::unique_ptr<RtcPeer> createPeer(const RtcConfig& config) override;
    std::shared_ptr<RtcLocalTrack> openCamera(const RtcVideoCapture& capture) override;
    std::shared_ptr<RtcLocalTrack> openScreen(const RtcScreenCapture& capture) override;
    QStringList videoCodecs() const override;

private:
    QString nextId(const char* what) { return QStringLiteral("%1-%2").arg(what).arg(++_count); }
    RtcMediaSettings _settings;
    QString _input;
    std::shared_ptr<RtcGstSpeakerChoice> _speaker = std::make_shared<RtcGstSpeakerChoice>();
    int _count = 0;
};

}  // namespace kestu::platform
