// The WebRTC client the calls run on: local capture tracks and peer
// connections. Everything here is free of GStreamer so that the application
// includes it cheaply; the GStreamer form lives in call_media_gst.cpp and tests
// put a recording fake in its place.
//
// Every callback of a peer connection runs on the thread that created it
// (the UI thread), never on a media thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QVariantList>
#include <QtGui/QImage>

namespace kestu::platform {

class RtcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RtcIceServer {
    QStringList urls;
    QString username;
    QString credential;
};

struct RtcConfig {
    std::vector<RtcIceServer> iceServers;
    int iceCandidatePoolSize = 4;
    QString bundlePolicy = QStringLiteral("max-bundle");
    QString rtcpMuxPolicy = QStringLiteral("require");
    // The Opus encoder of every audio sender: bit/s (0: its own default), and
    // discontinuous transmission (silence goes out as a trickle of packets).
    int audioBitrate = 0;
    bool audioDtx = false;
    // When any are given, candidates are gathered on these addresses alone.
    QStringList localAddresses;
};

enum class RtcKind { audio, video };
enum class RtcDirection { sendrecv, sendonly, recvonly, inactive };
enum class RtcSdpType { offer, answer };
enum class RtcPeerState { newState, connecting, connected, disconnected, failed, closed };

// The names the WebRTC client gives ("sendrecv", "connected", ...).
QString rtcDirectionName(std::optional<RtcDirection> direction);
QString rtcPeerStateName(RtcPeerState state);

struct RtcCandidate {
    QString candidate;
    QString sdpMid;
    int sdpMLineIndex = 0;
};

// Where decoded or captured pictures go. Runs on a media thread; the image
// shares the media's memory (32-bit RGB, no copy) and keeps it while held.
using RtcFrameSink = std::function<void(const QImage& frame)>;

// A local capture: a microphone, another sound source (a shared screen's
// audio), a camera or a screen. Shared by the senders it is put on.
class RtcLocalTrack {
public:
    virtual ~RtcLocalTrack() = default;
    virtual QString id() const = 0;
    virtual RtcKind kind() const = 0;
    virtual bool enabled() const = 0;
    // Disabled: silence goes out, the capture keeps running.
    virtual void setEnabled(bool on) = 0;
    // The last measured level of what was captured, 0 to 1 (linear RMS).
    virtual double audioLevel() const = 0;
    virtual void stop() = 0;
    // Video: every captured picture also goes to `sink`; a token to remove it.
    virtual int addFrameSink(RtcFrameSink sink)
    {
        (void)sink;
        return 0;
    }
    virtual void removeFrameSink(int token) { (void)token; }
    // Video: the size of the captured pictures, empty until the first one.
    virtual QSize frameSize() const { return {}; }
    // The capture stopped by itself (a camera unplugged, a shared window
    // closed): the reason. Empty while it runs or after `stop`.
    virtual QString failure() const { return {}; }
};

// What a video sender may send: the encoder's bounds.
struct RtcVideoEnvelope {
    int maxBitrate = 0;       // bit/s; 0: the encoder's default
    int maxFrameRate = 0;     // 0: as captured
    double scaleDown = 1.0;   // the picture's sides are divided by this
};

struct RtcTransceiverInfo {
    RtcKind kind = RtcKind::audio;
    QString mid;  // empty until negotiated
    RtcDirection direction = RtcDirection::sendrecv;
    std::optional<RtcDirection> currentDirection;
    QString senderTrackId;    // empty: the sender has no track
    bool receiverHasTrack = false;
};

struct RtcRemoteTrack {
    QString id;
    RtcKind kind = RtcKind::audio;
    QString mid;
    QStringList streamIds;
};

class RtcPeer {
public:
    virtual ~RtcPeer() = default;

    // Adds a sender for `track` on a new send-and-receive transceiver; its index.
    virtual int addTrack(std::shared_ptr<RtcLocalTrack> track, const QString& streamId) = 0;
    virtual int addTransceiver(RtcKind kind, RtcDirection direction, const QString& streamId) = 0;
    virtual std::vector<RtcTransceiverInfo> transceivers() const = 0;
    virtual void setDirection(int transceiver, RtcDirection direction) = 0;
    // Puts `track` (or nothing) on the transceiver's sender.
    virtual void replaceTrack(int transceiver, std::shared_ptr<RtcLocalTrack> track) = 0;
    // Mime types, most wanted first (from `videoCodecs`).
    virtual void setCodecPreferences(int transceiver, const QStringList& mimeTypes) = 0;

    using SdpResult = std::function<void(QString sdp, QString error)>;
    using Done = std::function<void(QString error)>;
    virtual void createOffer(SdpResult result) = 0;
    virtual void createAnswer(SdpResult result) = 0;
    virtual void setLocalDescription(RtcSdpType type, const QString& sdp, Done done) = 0;
    virtual void setRemoteDescription(RtcSdpType type, const QString& sdp, Done done) = 0;
    // Empty when taken, else why not.
    virtual QString addIceCandidate(const RtcCandidate& candidate) = 0;
    // The next offer carries new ICE credentials.
    virtual void restartIce() = 0;
    // Statistics reports, each a map with "type" and "id" and the
    // camel-case fields of the WebRTC statistics.
    virtual void getStats(std::function<void(QVariantList reports)> result) = 0;
    // Playback volume of one remote audio track, 0 to 2.
    virtual void setRemoteVolume(const QString& trackId, double volume) = 0;
    // Decoded pictures of one remote video track go to `sink` (none: nowhere),
    // scaled on the media thread to fit in `size` (empty: as sent).
    virtual void setVideoSink(const QString& trackId, RtcFrameSink sink, QSize size = {})
    {
        (void)trackId;
        (void)sink;
        (void)size;
    }
    // The bounds of what the transceiver's sender encodes; false when refused.
    virtual bool setVideoEnvelope(int transceiver, const RtcVideoEnvelope& envelope)
    {
        (void)transceiver;
        (void)envelope;
        return false;
    }
    virtual void close() = 0;

    std::function<void(const RtcCandidate&)> onIceCandidate;
    std::function<void(RtcPeerState)> onConnectionState;
    std::function<void(const QString&)> onIceConnectionState;
    std::function<void(const RtcRemoteTrack&)> onTrack;
};

// Where media come from and go to.
struct RtcMediaSettings {
    // A pipeline description of the microphone source.
    QString microphoneSource = QStringLiteral("pulsesrc");
    // A pipeline description of the speaker; unused while `remoteAudioTap` is set.
    QString speakerSink = QStringLiteral("autoaudiosink");
    // A pipeline description of the camera; the device is set as a property.
    QString cameraSource = QStringLiteral("v4l2src");
    // A pipeline description of the screen source (X11); the window or area
    // is set as properties.
    QString screenSource = QStringLiteral("ximagesrc use-damage=false show-pointer=true");
    // Set: received audio is given here (48 kHz mono) instead of played.
    std::function<void(const QString& trackId, const float* samples, int count)> remoteAudioTap;
};

// A camera: by default the pipeline description of `RtcMediaSettings::cameraSource`.
struct RtcVideoCapture {
    // The camera's device (a video4linux path); empty: the source's own default.
    QString device;
    int width = 1280;
    int height = 720;
    int frameRate = 30;
};

// A screen or window of the X11 display.
struct RtcScreenCapture {
    // A window id; 0: the area of the root window below.
    quint64 window = 0;
    QRect area;
    int frameRate = 30;
};

struct RtcAudioCapture {
    // The sound server's name of the microphone; empty: the one chosen with
    // `selectInput`, else the system's default.
    QString device;
    bool noiseSuppression = false;
    // Runs on every captured block of 48 kHz mono samples before the
    // voice processing; may change them in place.
    std::function<void(qint16* samples, int count)> postProcess;
};

class RtcEngine {
public:
    virtual ~RtcEngine() = default;
    // Throws RtcError when the microphone cannot be opened.
    virtual std::shared_ptr<RtcLocalTrack> openMicrophone(const RtcAudioCapture& capture) = 0;
    // Another sound source, by pipeline description.
    virtual std::shared_ptr<RtcLocalTrack> openAudioSource(const QString& source) = 0;
    virtual std::unique_ptr<RtcPeer> createPeer(const RtcConfig& config) = 0;
    // Throws RtcError when the camera or screen cannot be captured.
    virtual std::shared_ptr<RtcLocalTrack> openCamera(const RtcVideoCapture& capture)
    {
        (void)capture;
        throw RtcError("no camera here");
    }
    virtual std::shared_ptr<RtcLocalTrack> openScreen(const RtcScreenCapture& capture)
    {
        (void)capture;
        throw RtcError("no screen capture here");
    }
    // Video codecs a sender can offer, as mime types.
    virtual QStringList videoCodecs() const = 0;
    // The microphone of later openings without a device of their own, and the
    // speaker of received audio; empty: the system's default. Sound server
    // names (what QMediaDevices reports as ids on Linux).
    virtual void selectInput(const QString& device) { (void)device; }
    virtual void selectOutput(const QString& device) { (void)device; }
};

// The GStreamer form; throws RtcError when GStreamer or webrtcbin is missing.
std::unique_ptr<RtcEngine> makeGstRtcEngine(RtcMediaSettings settings);

// Whether this machine can run the GStreamer engine.
bool rtcCaptureAvailable();

// The program's own processing of the microphone: from now on every
// microphone that any engine opens without a `postProcess` of its own runs
// the handler this factory makes for it (one per capture, made on the opening
// thread). Process-wide; false when the engine cannot run here.
using RtcCapturePostProcessor = std::function<std::function<void(qint16* samples, int count)>()>;
bool setCapturePostProcessor(RtcCapturePostProcessor factory);

}  // namespace kestu::platform
