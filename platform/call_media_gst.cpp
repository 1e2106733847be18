// The WebRTC client over GStreamer's webrtcbin.
//
// Captures run in pipelines of their own and hand raw 48 kHz mono blocks to
// every sender they are on (appsink → appsrc), so that a peer connection can
// move onto a fresh webrtcbin (new ICE credentials: webrtcbin 1.22 has no
// ICE restart of its own) while the tracks keep running. Each webrtcbin with
// its encoders and decoders is one "session"; the peer keeps the transceiver
// list and rebuilds it, in the same order and so with the same mids, on every
// fresh session.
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

QString rtcDirectionName(std::optional<RtcDirection> direction)
{
    if (!direction)
        return QStringLiteral("none");
    switch (*direction) {
    case RtcDirection::sendrecv: return QStringLiteral("sendrecv");
    case RtcDirection::sendonly: return QStringLiteral("sendonly");
    case RtcDirection::recvonly: return QStringLiteral("recvonly");
    case RtcDirection::inactive: return QStringLiteral("inactive");
    }
    return QStringLiteral("none");
}

QString rtcPeerStateName(RtcPeerState state)
{
    switch (state) {
    case RtcPeerState::newState: return QStringLiteral("new");
    case RtcPeerState::connecting: return QStringLiteral("connecting");
    case RtcPeerState::connected: return QStringLiteral("connected");
    case RtcPeerState::disconnected: return QStringLiteral("disconnected");
    case RtcPeerState::failed: return QStringLiteral("failed");
    case RtcPeerState::closed: return QStringLiteral("closed");
    }
    return QStringLiteral("new");
}

namespace {

const char* const rtcGstRawCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

// Points the sources (or sinks) of `bin` that have a "device" property at
// `device`. The name is set as a property, never pasted into a pipeline
// description, so no device name can add elements of its own.
void rtcGstSetDevice(GstElement* bin, const QString& device, bool sources)
{
    if (device.isEmpty() || !GST_IS_BIN(bin))
        return;
    GstIterator* it = sources ? gst_bin_iterate_sources(GST_BIN(bin)) : gst_bin_iterate_sinks(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    const QByteArray name = device.toUtf8();
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device"))
            g_object_set(element, "device", name.constData(), nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Whether an element of that name is installed.
bool rtcGstHasElement(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory)
        gst_object_unref(factory);
    return factory != nullptr;
}

// Sound sources hand on 10 ms blocks by default; the encoder takes 20 ms
// frames, so half the blocks would wake the sending threads for nothing.
// The sound server may hand over longer blocks than asked for (a source
// with a fixed latency, such as a generated tone, gives 200 ms): a capture
// buffer no longer than one such block never fills a second block and
// delivers nothing at all, so the buffer holds at least two.
constexpr gint64 rtcGstCaptureBufferUs = 500'000;

void rtcGstSetCaptureBlock(GstElement* bin)
{
    GstIterator* it = gst_bin_iterate_sources(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "latency-time"))
            g_object_set(element, "latency-time", gint64(20000), nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "buffer-time"))
            g_object_set(element, "buffer-time", rtcGstCaptureBufferUs, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Whether a sound sink's stream is connected to the sound server (its ring
// buffer acquired). Waits while a connection is under way.
bool rtcGstSinkConnected(GstElement* sink)
{
    GST_OBJECT_LOCK(sink);
    GstAudioRingBuffer* ring = GST_AUDIO_BASE_SINK(sink)->ringbuffer;
    if (ring)
        gst_object_ref(ring);
    GST_OBJECT_UNLOCK(sink);
    if (!ring)
        return false;
    const bool connected = gst_audio_ring_buffer_is_acquired(ring);
    gst_object_unref(ring);
    return connected;
}

// Calls `each` for the sinks inside `chain` that can be pointed at a device
// (nested bins too, as the automatic sink keeps the real one inside).
template <typename Each>
void rtcGstForEachSpeakerSink(GstElement* chain, Each each)
{
    if (!GST_IS_BIN(chain))
        return;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(chain));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (!GST_IS_BIN(element) && GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK)
            && g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device"))
            each(element);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

struct RtcGstWeakRefFree {
    void operator()(GWeakRef* ref) const
    {
        g_weak_ref_clear(ref);
        delete ref;
    }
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

    void add(GstElement* chain)
    {
        std::lock_guard lock(mutex);
        prune();
        auto ref = std::unique_ptr<GWeakRef, RtcGstWeakRefFree>(new GWeakRef);
        g_weak_ref_init(ref.get(), chain);
        playing.push_back(std::move(ref));
    }
    // On the UI thread. Choices close together are moved once, to the
    // newest: the sink frees its device name both when told a new one and
    // when the sound server reports the stream moved (on the server's
    // thread), so a move told while the last one is still being reported
    // could free that name twice.
    void choose(const QString& chosen)
    {
        {
            std::lock_guard lock(mutex);
            device = chosen;
        }
        if (_moveScheduled)
            return;
        const qint64 wait = _lastMove.isValid() ? kMoveSpacingMs - _lastMove.elapsed() : 0;
        if (wait <= 0) {
            moveNow();
            return;
        }
        _moveScheduled = true;
        QTimer::singleShot(int(wait), QCoreApplication::instance(), [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->_moveScheduled = false;
                self->moveNow();
            }
        });
    }

private:
    static constexpr qint64 kMoveSpacingMs = 250;
    QElapsedTimer _lastMove;  // UI thread only, as is the flag
    bool _moveScheduled = false;

    void moveNow()
    {
        _lastMove.start();
        std::vector<GstElement*> chains;
        QByteArray name;
        {
            std::lock_guard lock(mutex);
            name = device.toUtf8();
            prune();
            for (auto& ref : playing)
                if (gpointer chain = g_weak_ref_get(ref.get()))
                    chains.push_back(GST_ELEMENT(chain));
        }
        for (GstElement* chain : chains) {
            if (!name.isEmpty())
                rtcGstForEachSpeakerSink(chain, [&](GstElement* sink) { point(sink, name); });
            gst_object_unref(chain);
        }
    }

    // The sound server's sink, told a new device while its stream is still
    // connecting, returns without letting go of that server's lock; the next
    // thread to need the server (the next stream, or the sink's own stop at
    // hang-up) then waits for ever. Only a connected stream is moved; one not
    // connected yet is pointed there from its own thread when its first sound
    // arrives, by which time it is.
    void point(GstElement* sink, const QByteArray& name)
    {
        if (!GST_IS_AUDIO_BASE_SINK(sink) || rtcGstSinkConnected(sink)) {
            std::lock_guard lock(setting);
            g_object_set(sink, "device", name.constData(), nullptr);
            return;
        }
        static const char* const pending = "velk-speaker-pending";
        if (g_object_get_data(G_OBJECT(sink), pending))
            return;
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        if (!pad)
            return;
        g_object_set_data(G_OBJECT(sink), pending, GINT_TO_POINTER(1));
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad* on, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                if (GstElement* owner = gst_pad_get_parent_element(on)) {
                    g_object_set_data(G_OBJECT(owner), pending, nullptr);
                    if (auto choice = static_cast<std::weak_ptr<RtcGstSpeakerChoice>*>(data)->lock()) {
                        // The choice is read with the setting held, so that
                        // a newer one told meanwhile is never overwritten.
                        std::lock_guard set(choice->setting);
                        QByteArray now;
                        {
                            std::lock_guard lock(choice->mutex);
                            now = choice->device.toUtf8();
                        }
                        if (!now.isEmpty() && rtcGstSinkConnected(owner))
                            g_object_set(owner, "device", now.constData(), nullptr);
                    }
                    gst_object_unref(owner);
                }
                return GST_PAD_PROBE_REMOVE;
            },
            new std::weak_ptr<RtcGstSpeakerChoice>(weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<RtcGstSpeakerChoice>*>(data); });
        gst_object_unref(pad);
    }
    void prune()
    {
        std::erase_if(playing, [](const auto& ref) {
            gpointer chain = g_weak_ref_get(ref.get());
            if (chain)
                gst_object_unref(chain);
            return chain == nullptr;
        });
    }
};

// Delivers work from media threads to the UI thread while the owner lives.
class RtcGstPost {
public:
    explicit RtcGstPost(QObject* target)
        : _target(target)
    {
    }
    void post(std::function<void()> work)
    {
        std::lock_guard lock(_mutex);
        if (_target)
            QMetaObject::invokeMethod(_target, std::move(work), Qt::QueuedConnection);
    }
    void cut()
    {
        std::lock_guard lock(_mutex);
        _target = nullptr;
    }

private:
    std::mutex _mutex;
    QObject* _target;
};

QString rtcGstErrorText(GError* error)
{
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

// Plays `element` and waits briefly; the first error on the bus, if any.
QString rtcGstStart(GstElement* pipeline)
{
    GstStateChangeReturn ret = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    QString error;
    if (ret == GST_STATE_CHANGE_ASYNC)
        ret = gst_element_get_state(pipeline, nullptr, nullptr, 2 * GST_SECOND);
    if (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        error = rtcGstErrorText(err);
        gst_message_unref(msg);
    } else if (ret == GST_STATE_CHANGE_FAILURE) {
        error = QStringLiteral("the pipeline would not start");
    }
    gst_object_unref(bus);
    return error;
}

// Points the screen source of `bin` at the window or the area, as properties.
void rtcGstPointScreen(GstElement* bin, const RtcScreenCapture& capture)
{
    GstIterator* it = gst_bin_iterate_sources(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GObjectClass* klass = G_OBJECT_GET_CLASS(element);
        if (capture.window != 0 && g_object_class_find_property(klass, "xid")) {
            g_object_set(element, "xid", guint64(capture.window), nullptr);
        } else if (!capture.area.isEmpty() && g_object_class_find_property(klass, "startx")) {
            g_object_set(element, "startx", guint(capture.area.left()), "starty", guint(capture.area.top()), "endx",
                         guint(capture.area.right()), "endy", guint(capture.area.bottom()), nullptr);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

void rtcGstEnsureInit()
{
    static const QString failure = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error))
            return rtcGstErrorText(error);
        if (!gst_element_factory_find("webrtcbin"))
            return QStringLiteral("webrtcbin is not installed");
        return QString();
    }();
    if (!failure.isEmpty())
        throw RtcError(("GStreamer: " + failure).toStdString());
}

// ---------------------------------------------------------------------------
// Local capture

using RtcGstBlockSink = std::function<void(const qint16* samples, int count)>;

class RtcGstAudioTrack final : public RtcLocalTrack {
public:
    RtcGstAudioTrack(QString id, const QString& source, const RtcAudioCapture& capture, bool voice)
        : _id(std::move(id))
        , _postProcess(capture.postProcess)
    {
        // The post-processing hook sits on the format's own filter, not on an
        // element of its own: every element is one more hand-over per block.
        QString description = source + " ! audioconvert ! audioresample ! capsfilter name=hook caps=\""
                              + rtcGstRawCaps + '"';
        // The voice processor is there for noise suppression alone; with it
        // off it would only cut the sound into 10 ms blocks, each one more
        // wake-up of every thread down to the encoder, which takes 20 ms.
        if (voice && capture.noiseSuppression && rtcGstHasElement("webrtcdsp")) {
            description += " ! webrtcdsp echo-cancel=false gain-control=false high-pass-filter=false "
                           "noise-suppression=true";
            if (rtcGstHasElement("audiobuffersplit"))
                description += " ! audiobuffersplit output-buffer-duration=1/50";
        }
        description += " ! level name=level interval=100000000 post-messages=true"
                       " ! appsink name=out sync=false max-buffers=50 drop=true";
        GError* error = nullptr;
        _pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
        if (!_pipeline || error) {
            QString text = rtcGstErrorText(error);
            if (_pipeline)
                gst_object_unref(_pipeline);
            _pipeline = nullptr;
            throw RtcError(("could not open the sound source: " + text).toStdString());
        }
        rtcGstSetDevice(_pipeline, capture.device, true);
        rtcGstSetCaptureBlock(_pipeline);
        GstElement* hook = gst_bin_get_by_name(GST_BIN(_pipeline), "hook");
        GstPad* pad = gst_element_get_static_pad(hook, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &RtcGstAudioTrack::hookProbe, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(hook);

        GstElement* out = gst_bin_get_by_name(GST_BIN(_pipeline), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &RtcGstAudioTrack::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
        gst_object_unref(out);

        GstBus* bus = gst_element_get_bus(_pipeline);
        gst_bus_set_sync_handler(bus, &RtcGstAudioTrack::onBus, this, nullptr);
        gst_object_unref(bus);

        QString failed = rtcGstStart(_pipeline);
        if (!failed.isEmpty()) {
            release();
            throw RtcError(("could not capture sound: " + failed).toStdString());
        }
    }
    ~RtcGstAudioTrack() override { release(); }

    QString id() const override { return _id; }
    RtcKind kind() const override { return RtcKind::audio; }
    bool enabled() const override { return _enabled.load(); }
    void setEnabled(bool on) override { _enabled = on; }
    double audioLevel() const override { return _level.load(); }
    void stop() override { release(); }

    int addSink(RtcGstBlockSink sink)
    {
        std::lock_guard lock(_mutex);
        int token = ++_nextToken;
        _sinks.emplace(token, std::move(sink));
        return token;
    }
    void removeSink(int token)
    {
        std::lock_guard lock(_mutex);
        _sinks.erase(token);
    }

private:
    void release()
    {
        if (!_pipeline)
            return;
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(_pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(_pipeline);
        _pipeline = nullptr;
        _level = 0;
    }

    static GstPadProbeReturn hookProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<RtcGstAudioTrack*>(data);
        if (!self->_postProcess)
            return GST_PAD_PROBE_OK;
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
            self->_postProcess(reinterpret_cast<qint16*>(map.data), int(map.size / 2));
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<RtcGstAudioTrack*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int count = int(map.size / 2);
            std::vector<qint16> silence;
            const qint16* samples = reinterpret_cast<const qint16*>(map.data);
            if (!self->_enabled) {
                silence.assign(std::size_t(count), 0);
                samples = silence.data();
            }
            std::lock_guard lock(self->_mutex);
            for (auto& [token, to] : self->_sinks)
                to(samples, count);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<RtcGstAudioTrack*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
            const GstStructure* s = gst_message_get_structure(message);
            if (s && gst_structure_has_name(s, "level")) {
                const GValue* rms = gst_structure_get_value(s, "rms");
                // level gives one value array of dB per channel.
                if (rms && G_VALUE_HOLDS_BOXED(rms)) {
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    auto* array = static_cast<GValueArray*>(g_value_get_boxed(rms));
                    if (array && array->n_values > 0) {
                        double db = g_value_get_double(g_value_array_get_nth(array, 0));
                        self->_level = self->_enabled ? std::pow(10.0, db / 20.0) : 0.0;
                    }
                    G_GNUC_END_IGNORE_DEPRECATIONS
                }
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        }
        return GST_BUS_PASS;
    }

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
const char* const rtcGstPictureFormat = "BGRx";

// A QImage over a mapped sample; the sample stays alive while the image does.
QImage rtcGstImageOf(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    struct Held {
        GstSample* sample;
        GstVideoFrame frame;
    };
    auto* held = new Held{gst_sample_ref(sample), {}};
    if (!gst_video_frame_map(&held->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(held->sample);
        delete held;
        return {};
    }
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&held->frame, 0)),
                  GST_VIDEO_FRAME_WIDTH(&held->frame), GST_VIDEO_FRAME_HEIGHT(&held->frame),
                  GST_VIDEO_FRAME_PLANE_STRIDE(&held->frame, 0), QImage::Format_RGB32,
                  [](void* data) {
                      auto* done = static_cast<Held*>(data);
                      gst_video_frame_unmap(&done->frame);
                      gst_sample_unref(done->sample);
                      delete done;
                  },
                  held);
}

using RtcGstSampleSink = std::function<void(GstSample* sample)>;

// A camera or screen: its pipeline ends in an appsink whose pictures go to
// every sender and view the track is on.
class RtcGstVideoTrack final : public RtcLocalTrack {
public:
    RtcGstVideoTrack(QString id, const QString& description, const std::function<void(GstElement*)>& configure)
        : _id(std::move(id))
    {
        GError* error = nullptr;
        _pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
        if (!_pipeline || error) {
            QString text = rtcGstErrorText(error);
            if (_pipeline)
                gst_object_unref(_pipeline);
            _pipeline = nullptr;
            throw RtcError(("could not open the video source: " + text).toStdString());
        }
        configure(_pipeline);
        GstElement* out = gst_bin_get_by_name(GST_BIN(_pipeline), "out");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &RtcGstVideoTrack::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, this, nullptr);
        gst_object_unref(out);
        GstBus* bus = gst_element_get_bus(_pipeline);
        gst_bus_set_sync_handler(bus, &RtcGstVideoTrack::onBus, this, nullptr);
        gst_object_unref(bus);
        QString failed = rtcGstStart(_pipeline);
        if (failed.isEmpty())
            failed = failure();
        if (!failed.isEmpty()) {
            release();
            throw RtcError(("could not capture video: " + failed).toStdString());
        }
    }
    ~RtcGstVideoTrack() override { release(); }

    QString id() const override { return _id; }
    RtcKind kind() const override { return RtcKind::video; }
    bool enabled() const override { return _enabled.load(); }
    void setEnabled(bool on) override { _enabled = on; }
    double audioLevel() const override { return 0; }
    void stop() override
    {
        release();
        std::lock_guard lock(_mutex);
        _failure.clear();
    }
    QSize frameSize() const override
    {
        std::lock_guard lock(_mutex);
        return _size;
    }
    QString failure() const override
    {
        std::lock_guard lock(_mutex);
        return _failure;
    }
    int addFrameSink(RtcFrameSink sink) override
    {
        return addSampleSink([sink = std::move(sink)](GstSample* sample) {
            QImage image = rtcGstImageOf(sample);
            if (!image.isNull())
                sink(image);
        });
    }
    void removeFrameSink(int token) override { removeSampleSink(token); }

    // A shared window: closing or hiding it ends the capture with the reason.
    void watchWindow(quint64 window)
    {
        _watch = std::make_unique<WindowWatch>(window, [this](const QString& reason) {
            std::lock_guard lock(_mutex);
            if (_failure.isEmpty())
                _failure = reason;
        });
    }

    int addSampleSink(RtcGstSampleSink sink)
    {
        std::lock_guard lock(_mutex);
        int token = ++_nextToken;
        _sinks.emplace(token, std::move(sink));
        return token;
    }
    void removeSampleSink(int token)
    {
        std::lock_guard lock(_mutex);
        _sinks.erase(token);
    }

private:
    void release()
    {
        _watch.reset();
        if (!_pipeline)
            return;
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(_pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(_pipeline);
        _pipeline = nullptr;
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<RtcGstVideoTrack*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        std::lock_guard lock(self->_mutex);
        if (const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0)) {
            int width = 0, height = 0;
            gst_structure_get_int(s, "width", &width);
            gst_structure_get_int(s, "height", &height);
            self->_size = QSize(width, height);
        }
        if (self->_enabled)
            for (auto& [token, to] : self->_sinks)
                to(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<RtcGstVideoTrack*>(data);
        const auto type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
            QString text = QStringLiteral("the source ended");
            if (type == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                text = rtcGstErrorText(error);
            }
            std::lock_guard lock(self->_mutex);
            if (self->_failure.isEmpty())
                self->_failure = text;
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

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

// ---------------------------------------------------------------------------
// Statistics: webrtcbin's structures as the maps of the WebRTC statistics.

QString rtcGstCamel(const char* name)
{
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
        GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(G_VALUE_TYPE(value)));
        GEnumValue* entry = g_enum_get_value(klass, g_value_get_enum(value));
        QString nick = entry ? QString::fromUtf8(entry->value_nick) : QString();
        g_type_class_unref(klass);
        return nick;
    }
    default: return {};
    }
}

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

void rtcGstNotePadCodec(GstPad* pad, RtcGstPadCodecs& codecs)
{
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
    std::lock_guard lock(codecs.mutex);
    if (streamKnown)
        codecs.bySsrc[qulonglong(ssrc)] = report;
    codecs.byReport[report] = std::move(codec);
}

void rtcGstPadCapsChanged(GObject* pad, GParamSpec*, gpointer data)
{
    rtcGstNotePadCodec(GST_PAD(pad), **static_cast<std::shared_ptr<RtcGstPadCodecs>*>(data));
}

void rtcGstWatchPadCodec(GstPad* pad, const std::shared_ptr<RtcGstPadCodecs>& codecs)
{
    g_signal_connect_data(pad, "notify::caps", G_CALLBACK(&rtcGstPadCapsChanged),
                          new std::shared_ptr<RtcGstPadCodecs>(codecs),
                          [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<RtcGstPadCodecs>*>(data); },
                          GConnectFlags(0));
    rtcGstNotePadCodec(pad, *codecs);
}

QVariantList rtcGstStatsReports(const GstStructure* reply, const std::map<QString, QVariantMap>& padCodecs,
                                const std::map<qulonglong, QString>& streamCodecs)
{
    QVariantList reports;
    std::map<QString, QString> codecKinds;
    const int n = gst_structure_n_fields(reply);
    for (int i = 0; i < n; ++i) {
        const GValue* value = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* s = gst_value_get_structure(value);
        QVariantMap report;
        const int fields = gst_structure_n_fields(s);
        for (int f = 0; f < fields; ++f) {
            const char* name = gst_structure_nth_field_name(s, f);
            const GValue* field = gst_structure_get_value(s, name);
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
        if (report.value("type").toString() == "codec") {
            if (!report.contains("mimeType"))
                if (auto found = padCodecs.find(report.value("id").toString()); found != padCodecs.end())
                    for (auto it = found->second.begin(); it != found->second.end(); ++it)
                        report.insert(it.key(), it.value());
            // webrtcbin names the codec by its caps; give the mime type too.
            const QString encoding = report.value("mimeType").toString();
            if (encoding.isEmpty()) {
                int clockRate = report.value("clockRate").toInt();
                // Audio codecs here run at 48 kHz, video at 90 kHz.
                codecKinds[report.value("id").toString()] = clockRate == 90000 ? "video" : "audio";
            } else {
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
        if (report.value("type").toString() == "codec" && report.contains("ssrc")
            && report.value("id").toString().startsWith(QLatin1String("codec-stats-sink_")))
            sentCodecs[report.value("ssrc").toULongLong()] = report.value("id").toString();
    }
    for (QVariant& entry : reports) {
        QVariantMap report = entry.toMap();
        const QString type = report.value("type").toString();
        const bool stream = type == "inbound-rtp" || type == "outbound-rtp" || type == "remote-inbound-rtp"
                            || type == "remote-outbound-rtp";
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
                continue;
            }
        if ((type == "outbound-rtp" || type == "remote-inbound-rtp") && report.contains("ssrc"))
            if (auto own = sentCodecs.find(report.value("ssrc").toULongLong()); own != sentCodecs.end()) {
                report.insert(QStringLiteral("codecId"), own->second);
                entry = report;
            }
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

// ---------------------------------------------------------------------------
// Peer connection

struct RtcGstCodec {
    QString mime;        // video/H264
    QString encoding;    // H264
    int payload;
    QString extra;       // more caps fields
};

const std::vector<RtcGstCodec>& rtcGstVideoCodecTable()
{
    static const std::vector<RtcGstCodec> table{
        {QStringLiteral("video/VP8"), QStringLiteral("VP8"), 103, {}},
        {QStringLiteral("video/H264"), QStringLiteral("H264"), 102,
         QStringLiteral(",packetization-mode=(string)1,profile-level-id=(string)42e01f")},
        {QStringLiteral("video/VP9"), QStringLiteral("VP9"), 104, {}},
    };
    return table;
}

// The encoder and payloader of a codec, empty when none is installed.
QString rtcGstEncoderChain(const QString& encoding)
{
    if (encoding == QLatin1String("H264")) {
        if (rtcGstHasElement("openh264enc"))
            return QStringLiteral(
                "openh264enc name=enc usage-type=camera complexity=low rate-control=bitrate bitrate=2000000 "
                "gop-size=60 multi-thread=2 ! video/x-h264,profile=constrained-baseline ! h264parse "
                "! rtph264pay config-interval=-1 aggregate-mode=zero-latency");
        if (rtcGstHasElement("x264enc"))
            return QStringLiteral(
                "x264enc name=enc tune=zerolatency speed-preset=ultrafast bitrate=2000 key-int-max=60 "
                "! video/x-h264,profile=constrained-baseline ! h264parse "
                "! rtph264pay config-interval=-1 aggregate-mode=zero-latency");
        return {};
    }
    if (encoding == QLatin1String("VP8") && rtcGstHasElement("vp8enc"))
        return QStringLiteral(
            "vp8enc name=enc deadline=1 cpu-used=8 end-usage=cbr target-bitrate=2000000 keyframe-max-dist=60 "
            "error-resilient=partitions ! rtpvp8pay");
    return {};
}

// The depayloader and decoder of a codec, empty when none is installed.
QString rtcGstDecoderChain(const QString& encoding)
{
    if (encoding.compare(QLatin1String("H264"), Qt::CaseInsensitive) == 0) {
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

// The Opus encoder's options from a peer's settings, each with a blank before.
QString rtcGstOpusOptions(const RtcConfig& config)
{
    QString options;
    if (config.audioBitrate > 0)
        options += QStringLiteral(" bitrate=%1").arg(std::clamp(config.audioBitrate, 4000, 650000));
    if (config.audioDtx)
        options += QStringLiteral(" dtx=true");
    return options;
}

// Sent audio carries its level in each packet (the client-to-mixer audio
// level extension), so that a media server can tell who speaks without
// decoding. Null when the extension is not installed.
constexpr guint kRtcGstLevelExtensionId = 1;

GstRTPHeaderExtension* rtcGstLevelExtension()
{
    GstElement* element = gst_element_factory_make("rtphdrextclientaudiolevel", nullptr);
    if (!element)
        return nullptr;
    auto* extension = GST_RTP_HEADER_EXTENSION(element);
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
    return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
}

std::optional<RtcDirection> rtcGstDirectionBack(GstWebRTCRTPTransceiverDirection d)
{
    switch (d) {
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV: return RtcDirection::sendrecv;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY: return RtcDirection::sendonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY: return RtcDirection::recvonly;
    case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE: return RtcDirection::inactive;
    default: return std::nullopt;
    }
}

// The sections of an SDP, by m-line.
struct RtcGstSdpSection {
    QString media;  // audio, video
    bool rejected = false;
    QStringList lines;
};

std::vector<RtcGstSdpSection> rtcGstSections(const QString& sdp)
{
    std::vector<RtcGstSdpSection> sections;
    const QStringList lines = sdp.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith("m=")) {
            RtcGstSdpSection section;
            const QStringList fields = line.mid(2).split(' ');
            section.media = fields.value(0);
            section.rejected = fields.value(1) == "0";
            sections.push_back(section);
        }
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
    const QString prefix = "a=" + name + ":";
    for (const QString& line : section.lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return {};
}

QString rtcGstSessionUfrag(const QString& sdp)
{
    for (const RtcGstSdpSection& section : rtcGstSections(sdp)) {
        QString ufrag = rtcGstAttribute(section, "ice-ufrag");
        if (!ufrag.isEmpty())
            return ufrag;
    }
    static const QRegularExpression any("a=ice-ufrag:(\\S+)");
    return any.match(sdp).captured(1);
}

// The Opus payload type an m-line offers, or -1.
int rtcGstOpusPayload(const RtcGstSdpSection& section)
{
    static const QRegularExpression rtpmap("^a=rtpmap:(\\d+) opus/48000", QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : section.lines) {
        auto match = rtpmap.match(line);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

// The direction an m-line of an SDP asks for; a refused line is inactive.
RtcDirection rtcGstSectionDirection(const RtcGstSdpSection& section)
{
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
    return RtcDirection::sendrecv;
}

// The direction a line was agreed on, seen from this side: that of our own
// answer, or the peer's answer turned round. None before an answer.
std::optional<RtcDirection> rtcGstAgreedDirectionOf(const QString& answer, bool answerIsOurs, std::size_t mline)
{
    const auto sections = rtcGstSections(answer);
    if (mline >= sections.size())
        return std::nullopt;
    const RtcDirection direction = rtcGstSectionDirection(sections[mline]);
    if (answerIsOurs)
        return direction;
    switch (direction) {
    case RtcDirection::sendonly: return RtcDirection::recvonly;
    case RtcDirection::recvonly: return RtcDirection::sendonly;
    default: return direction;
    }
}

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

std::optional<RtcDirection> rtcGstAgreedDirection(const RtcGstSession& session, std::size_t mline)
{
    if (session.localType == RtcSdpType::answer && session.remoteType == RtcSdpType::offer)
        return rtcGstAgreedDirectionOf(session.localSdp, true, mline);
    if (session.remoteType == RtcSdpType::answer && session.localType == RtcSdpType::offer)
        return rtcGstAgreedDirectionOf(session.remoteSdp, false, mline);
    return std::nullopt;
}

struct RtcGstPromiseWork {
    std::weak_ptr<RtcGstPost> post;
    std::function<void(GstPromise*)> onReply;  // runs on the media thread
};

void rtcGstPromiseReplied(GstPromise* promise, gpointer data)
{
    auto* work = static_cast<RtcGstPromiseWork*>(data);
    work->onReply(promise);
}

void rtcGstPromiseFree(gpointer data) { delete static_cast<RtcGstPromiseWork*>(data); }

class RtcGstPeer final : public RtcPeer {
public:
    RtcGstPeer(const RtcConfig& config, const RtcMediaSettings& settings, std::shared_ptr<RtcGstSpeakerChoice> speaker)
        : _config(config)
        , _settings(settings)
        , _speaker(std::move(speaker))
        , _context(new QObject)
        , _post(std::make_shared<RtcGstPost>(_context))
    {
        _session = std::make_unique<RtcGstSession>(*this, ++_sessionCount);
    }
    ~RtcGstPeer() override
    {
        _post->cut();
        _session.reset();
        delete _context;
    }

    int addTrack(std::shared_ptr<RtcLocalTrack> track, const QString&) override
    {
        // An answerer reuses a transceiver the offer made that sends nothing yet.
        for (std::size_t i = 0; i < _slots.size(); ++i) {
            RtcGstSlot& slot = _slots[i];
            if (slot.fromRemote && slot.kind == track->kind() && !slot.track && !slot.everSent) {
                slot.everSent = true;
                slot.direction = RtcDirection::sendrecv;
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

    int addTransceiver(RtcKind kind, RtcDirection direction, const QString&) override
    {
        return addSlot(kind, direction);
    }

    std::vector<RtcTransceiverInfo> transceivers() const override
    {
        std::vector<RtcTransceiverInfo> out;
        for (std::size_t i = 0; i < _slots.size(); ++i) {
            const RtcGstSlot& slot = _slots[i];
            RtcTransceiverInfo info;
            info.kind = slot.kind;
            info.direction = slot.direction;
            info.senderTrackId = slot.track ? slot.track->id() : QString();
            if (i < _session->transceivers.size() && _session->transceivers[i]) {
                GstWebRTCRTPTransceiver* t = _session->transceivers[i];
                gchar* mid = nullptr;
                GstWebRTCRTPTransceiverDirection current{};
                g_object_get(t, "mid", &mid, "current-direction", &current, nullptr);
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

    void setDirection(int index, RtcDirection direction) override
    {
        if (index < 0 || std::size_t(index) >= _slots.size())
            return;
        _slots[std::size_t(index)].direction = direction;
        if (std::size_t(index) < _session->transceivers.size() && _session->transceivers[std::size_t(index)])
            g_object_set(_session->transceivers[std::size_t(index)], "direction", rtcGstDirection(direction), nullptr);
    }

    void replaceTrack(int index, std::shared_ptr<RtcLocalTrack> track) override
    {
        if (index < 0 || std::size_t(index) >= _slots.size())
            return;
        _slots[std::size_t(index)].track = track;
        feed(*_session, std::size_t(index));
    }

    void setCodecPreferences(int index, const QStringList& mimeTypes) override
    {
        if (index < 0 || std::size_t(index) >= _slots.size())
            return;
        _slots[std::size_t(index)].codecs = mimeTypes;
        if (std::size_t(index) < _session->transceivers.size() && _session->transceivers[std::size_t(index)]
            && !_session->remoteSet)
            applyCodecs(*_session, std::size_t(index));
    }

    void createOffer(SdpResult result) override
    {
        if (_closed)
            return result({}, QStringLiteral("the peer connection is closed"));
        if (_freshNext) {
            _freshNext = false;
            replaceSession();
        }
        RtcGstSession& session = *_session;
        buildTransceivers(session);
        sdpRequest(session, "create-offer", std::move(result));
    }

    void createAnswer(SdpResult result) override
    {
        if (_closed)
            return result({}, QStringLiteral("the peer connection is closed"));
        RtcGstSession& session = *_session;
        if (!session.remoteSet)
            return result({}, QStringLiteral("no remote offer to answer"));
        attachRemoteTransceivers(session);
        sdpRequest(session, "create-answer", std::move(result));
    }

    void setLocalDescription(RtcSdpType type, const QString& sdp, Done done) override
    {
        setDescription(false, type, sdp, std::move(done));
    }

    void setRemoteDescription(RtcSdpType type, const QString& sdp, Done done) override
    {
        if (_closed)
            return done(QStringLiteral("the peer connection is closed"));
        const QString ufrag = rtcGstSessionUfrag(sdp);
        if (type == RtcSdpType::offer && _session->remoteSet && !ufrag.isEmpty() && ufrag != _session->remoteUfrag) {
            // New ICE credentials from the peer: move onto a fresh webrtcbin.
            replaceSession();
        }
        if (type == RtcSdpType::offer && !_session->remoteSet) {
            const auto sections = rtcGstSections(sdp);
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
        if (gst_sdp_message_new_from_text(text.constData(), &message) != GST_SDP_OK || !message
            || gst_sdp_message_medias_len(message) == 0) {
            if (message)
                gst_sdp_message_free(message);
            return done(QStringLiteral("the remote description is not a valid SDP"));
        }
        RtcGstSession& session = *_session;
        session.remoteSdp = sdp;
        session.remoteUfrag = ufrag;
        GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
            type == RtcSdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
        const int number = session.number;
        auto onDone = [this, number, type, done = std::move(done)](QString error) {
            if (error.isEmpty() && _session && _session->number == number) {
                _session->remoteSet = true;
                _session->remoteType = type;
                refreshTransceivers(*_session);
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

    QString addIceCandidate(const RtcCandidate& candidate) override
    {
        QString text = candidate.candidate.trimmed();
        if (text.startsWith("a="))
            text = text.mid(2);
        static const QRegularExpression shape(
            "^candidate:\\S+ \\d+ (udp|tcp|UDP|TCP) \\d+ \\S+ \\d+ typ (host|srflx|prflx|relay)( .*)?$");
        if (!shape.match(text).hasMatch())
            return QStringLiteral("not an ICE candidate: ") + candidate.candidate.left(80);
        int mline = candidate.sdpMLineIndex;
        if (!candidate.sdpMid.isEmpty()) {
            auto infos = transceivers();
            for (std::size_t i = 0; i < infos.size(); ++i)
                if (infos[i].mid == candidate.sdpMid)
                    mline = int(i);
        }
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

    void restartIce() override { _freshNext = true; }

    void getStats(std::function<void(QVariantList)> result) override
    {
        if (_closed)
            return result({});
        auto work = new RtcGstPromiseWork;
        work->post = _post;
        work->onReply = [post = std::weak_ptr<RtcGstPost>(_post), result = std::move(result),
                         codecs = _session->padCodecs](GstPromise* promise) {
            QVariantList reports;
            if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
                if (const GstStructure* reply = gst_promise_get_reply(promise)) {
                    std::map<QString, QVariantMap> padCodecs;
                    std::map<qulonglong, QString> streams;
                    {
                        std::lock_guard lock(codecs->mutex);
                        padCodecs = codecs->byReport;
                        streams = codecs->bySsrc;
                    }
                    reports = rtcGstStatsReports(reply, padCodecs, streams);
                }
            }
            if (auto to = post.lock())
                to->post([result, reports] { result(reports); });
        };
        GstPromise* promise = gst_promise_new_with_change_func(&rtcGstPromiseReplied, work, &rtcGstPromiseFree);
        g_signal_emit_by_name(_session->webrtc, "get-stats", nullptr, promise);
        gst_promise_unref(promise);
    }

    void setRemoteVolume(const QString& trackId, double volume) override
    {
        volume = std::clamp(volume, 0.0, 2.0);
        std::lock_guard lock(_volumeMutex);
        _volumes[trackId] = volume;
        auto found = _session->volumes.find(trackId);
        if (found != _session->volumes.end())
            g_object_set(found->second, "volume", volume, nullptr);
    }

    void setVideoSink(const QString& trackId, RtcFrameSink sink, QSize size) override
    {
        std::lock_guard lock(_videoMutex);
        if (sink)
            _videoSinks[trackId] = {std::make_shared<RtcFrameSink>(std::move(sink)), size};
        else
            _videoSinks.erase(trackId);
        auto found = _session->videoSizes.find(trackId);
        if (found != _session->videoSizes.end())
            setDrawnSize(found->second, size);
    }

    bool setVideoEnvelope(int index, const RtcVideoEnvelope& envelope) override
    {
        if (_closed || index < 0 || std::size_t(index) >= _slots.size()
            || _slots[std::size_t(index)].kind != RtcKind::video)
            return false;
        if (envelope.maxBitrate < 0 || envelope.maxFrameRate < 0 || !(envelope.scaleDown >= 1.0))
            return false;
        _slots[std::size_t(index)].envelope = envelope;
        applyEnvelope(*_session, std::size_t(index));
        return true;
    }

    // Frames of a received track fit into `size` (keeping their shape).
    static void setDrawnSize(GstElement* filter, QSize size)
    {
        QString text = QStringLiteral("video/x-raw,format=%1,pixel-aspect-ratio=1/1").arg(rtcGstPictureFormat);
        if (!size.isEmpty())
            text += QStringLiteral(",width=[1,%1],height=[1,%2]").arg(size.width()).arg(size.height());
        GstCaps* caps = gst_caps_from_string(text.toUtf8().constData());
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    // The view of a received track, or none (media thread).
    std::shared_ptr<RtcFrameSink> videoSinkOf(const QString& trackId, QSize* size = nullptr)
    {
        std::lock_guard lock(_videoMutex);
        auto found = _videoSinks.find(trackId);
        if (found == _videoSinks.end())
            return nullptr;
        if (size)
            *size = found->second.second;
        return found->second.first;
    }

    void close() override
    {
        if (_closed)
            return;
        _closed = true;
        _session.reset();
        _session = std::make_unique<RtcGstSession>(*this, ++_sessionCount);
        if (onConnectionState)
            onConnectionState(RtcPeerState::closed);
    }

    // --- used by the session ---

    const RtcConfig& config() const { return _config; }
    const RtcMediaSettings& settings() const { return _settings; }
    std::shared_ptr<RtcGstPost> post() const { return _post; }
    bool isCurrent(int number) const { return _session && _session->number == number && !_closed; }

    void onRemotePad(RtcGstSession& session, GstPad* pad, RtcKind kind, const QString& mid, int mline);

    std::vector<RtcGstSlot> _slots;

private:
    int addSlot(RtcKind kind, RtcDirection direction)
    {
        RtcGstSlot slot;
        slot.kind = kind;
        slot.direction = direction;
        _slots.push_back(slot);
        return int(_slots.size() - 1);
    }

    void replaceSession()
    {
        _heldCandidates.clear();
        _session.reset();
        _session = std::make_unique<RtcGstSession>(*this, ++_sessionCount);
    }

    QString audioCaps(int payload, std::optional<guint> ssrc) const
    {
        QString caps = QStringLiteral(
                           "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,"
                           "encoding-params=(string)2,payload=%1")
                           .arg(payload);
        if (ssrc)
            caps += QStringLiteral(",ssrc=(uint)%1").arg(*ssrc);
        return caps;
    }
    std::optional<guint> ssrcOf(const RtcGstSession& session, std::size_t index) const
    {
        auto found = session.ssrcs.find(index);
        return found == session.ssrcs.end() ? std::nullopt : std::optional<guint>(found->second);
    }

    GstCaps* videoCaps(const QStringList& wanted) const
    {
        GstCaps* caps = gst_caps_new_empty();
        QStringList order = wanted;
        for (const RtcGstCodec& codec : rtcGstVideoCodecTable())
            if (!order.contains(codec.mime))
                order.append(codec.mime);
        for (const QString& mime : order) {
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

    void applyCodecs(RtcGstSession& session, std::size_t index)
    {
        const RtcGstSlot& slot = _slots[index];
        GstCaps* caps = nullptr;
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
                    caps = gst_caps_make_writable(caps);
                    gst_rtp_header_extension_set_caps_from_attributes(extension, caps);
                    gst_object_unref(extension);
                }
        }
        g_object_set(session.transceivers[index], "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }

    int offerPayload(std::size_t index) const
    {
        int audioBefore = 0;
        for (std::size_t i = 0; i < index; ++i)
            audioBefore += _slots[i].kind == RtcKind::audio;
        return 96 + audioBefore;
    }

    // The offering side: one webrtcbin transceiver per slot, in order.
    void buildTransceivers(RtcGstSession& session)
    {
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
                    for (const RtcGstCodec& codec : rtcGstVideoCodecTable())
                        if (!transceiver && codec.mime == mime && !rtcGstEncoderChain(codec.encoding).isEmpty())
                            transceiver = linkVideoSender(session, i, codec.encoding, codec.payload);
                }
                if (!transceiver) {
                    GstCaps* caps = videoCaps(slot.codecs);
                    g_signal_emit_by_name(session.webrtc, "add-transceiver", rtcGstDirection(slot.direction), caps,
                                          &transceiver);
                    gst_caps_unref(caps);
                }
            }
            session.transceivers.resize(i + 1, nullptr);
            session.transceivers[i] = transceiver;
            if (transceiver) {
                g_object_set(transceiver, "direction", rtcGstDirection(slot.direction), nullptr);
                applyCodecs(session, i);
            }
        }
    }

    // The answering side: the transceivers the offer made get our senders.
    void attachRemoteTransceivers(RtcGstSession& session)
    {
        const auto sections = rtcGstSections(session.remoteSdp);
        for (std::size_t i = 0; i < _slots.size() && i < sections.size(); ++i) {
            if (i < session.appsrcs.size() && session.appsrcs[i])
                continue;
            if (_slots[i].kind == RtcKind::video && !sections[i].rejected) {
                // Send the first offered codec this machine can encode.
                static const QRegularExpression rtpmap("^a=rtpmap:(\\d+) ([A-Za-z0-9]+)/90000");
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
            int payload = rtcGstOpusPayload(sections[i]);
            if (payload < 0)
                continue;
            linkSender(session, i, payload);
        }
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
                            gst_structure_set_name(s, "application/x-rtp");
                            const char* encoding = gst_structure_get_string(s, "encoding-name");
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
    void refreshTransceivers(RtcGstSession& session)
    {
        GArray* list = nullptr;
        g_signal_emit_by_name(session.webrtc, "get-transceivers", &list);
        if (!list)
            return;
        for (guint i = 0; i < list->len; ++i) {
            GstWebRTCRTPTransceiver* t = g_array_index(list, GstWebRTCRTPTransceiver*, i);
            guint mline = G_MAXUINT;
            g_object_get(t, "mlineindex", &mline, nullptr);
            std::size_t index = mline == G_MAXUINT ? i : mline;
            if (index >= session.transceivers.size())
                session.transceivers.resize(index + 1, nullptr);
            if (!session.transceivers[index]) {
                session.transceivers[index] = t;
                gst_object_ref(t);
            }
        }
        g_array_unref(list);
    }

    // appsrc → opus → webrtcbin sink_<index>; the transceiver it made or found.
    GstWebRTCRTPTransceiver* linkSender(RtcGstSession& session, std::size_t index, int payload)
    {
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
        GstElement* chain = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
        if (!chain) {
            qWarning("call media: %s", qPrintable(rtcGstErrorText(error)));
            return nullptr;
        }
        if (error)
            g_error_free(error);
        if (GstRTPHeaderExtension* extension = rtcGstLevelExtension()) {
            GstElement* pay = gst_bin_get_by_name(GST_BIN(chain), "pay");
            g_signal_emit_by_name(pay, "add-extension", extension);
            gst_object_unref(pay);
            gst_object_unref(extension);
        }
        gst_bin_add(GST_BIN(session.pipeline), chain);
        GstElement* src = gst_bin_get_by_name(GST_BIN(chain), "src");
        if (session.appsrcs.size() <= index)
            session.appsrcs.resize(index + 1, nullptr);
        session.appsrcs[index] = src;  // keeps the reference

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
    static QString sentVideoCaps(const QString& encoding, int payload, std::optional<guint>)
    {
        QString caps = QStringLiteral("application/x-rtp,media=video,encoding-name=%1,clock-rate=90000,payload=%2")
                           .arg(encoding)
                           .arg(payload);
        if (encoding == QLatin1String("H264"))
            caps += QStringLiteral(",packetization-mode=(string)1");
        return caps;
    }

    // appsrc → scale → encoder → payloader → webrtcbin sink_<index>.
    GstWebRTCRTPTransceiver* linkVideoSender(RtcGstSession& session, std::size_t index, const QString& encoding,
                                             int payload)
    {
        const guint ssrc = g_random_int_range(1, G_MAXINT32);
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
        session.ssrcs[index] = ssrc;
        session.payloads[index] = payload;
        gst_bin_add(GST_BIN(session.pipeline), chain);
        RtcGstSession::VideoSender sender;
        sender.encoding = encoding;
        sender.scale = gst_bin_get_by_name(GST_BIN(chain), "scale");
        sender.rate = gst_bin_get_by_name(GST_BIN(chain), "rate");
        sender.encoder = gst_bin_get_by_name(GST_BIN(chain), "enc");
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
        applyEnvelope(session, index);
        feed(session, index);
        return session.transceivers.size() > index ? session.transceivers[index] : nullptr;
    }

    // Sets a video sender's encoder, rate and size to its slot's envelope.
    void applyEnvelope(RtcGstSession& session, std::size_t index)
    {
        auto found = session.videoSenders.find(index);
        if (found == session.videoSenders.end())
            return;
        RtcGstSession::VideoSender& sender = found->second;
        const RtcVideoEnvelope& envelope = _slots[index].envelope;
        if (envelope.maxBitrate > 0 && sender.encoder) {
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
        std::lock_guard lock(*sender.sizeMutex);
        sender.envelope = envelope;
        updateSentSize(sender);
    }

    // The sent size: the picture's, divided by the scale-down (even sides).
    static void updateSentSize(RtcGstSession::VideoSender& sender)
    {
        if (!sender.scale)
            return;
        const QSize in = *sender.inputSize;
        const double scale = std::max(1.0, sender.envelope.scaleDown);
        GstCaps* caps = nullptr;
        if (in.isEmpty() || scale <= 1.0) {
            caps = gst_caps_new_any();
        } else {
            const int width = std::max(2, int(in.width() / scale) & ~1);
            const int height = std::max(2, int(in.height() / scale) & ~1);
            caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                       nullptr);
        }
        g_object_set(sender.scale, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    // Points the slot's appsrc at the slot's track.
    void feed(RtcGstSession& session, std::size_t index)
    {
        if (auto video = session.videoSenders.find(index); video != session.videoSenders.end()) {
            RtcGstSession::VideoSender& sender = video->second;
            if (sender.track)
                sender.track->removeSampleSink(sender.token);
            sender.track = std::dynamic_pointer_cast<RtcGstVideoTrack>(_slots[index].track);
            sender.token = 0;
            if (!sender.track || index >= session.appsrcs.size() || !session.appsrcs[index])
                return;
            GstElement* src = session.appsrcs[index];
            RtcGstSession::VideoSender* to = &sender;
            auto sizeMutex = sender.sizeMutex;
            auto inputSize = sender.inputSize;
            sender.token = sender.track->addSampleSink([src, to, sizeMutex, inputSize](GstSample* sample) {
                GstCaps* caps = gst_sample_get_caps(sample);
                GstCaps* current = gst_app_src_get_caps(GST_APP_SRC(src));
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
                GstBuffer* buffer = gst_buffer_ref(gst_sample_get_buffer(sample));
                // Stamped again by the sender's own clock.
                buffer = gst_buffer_make_writable(buffer);
                GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
                gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
            });
            return;
        }
        if (index < session.feeds.size() && session.feeds[index].first) {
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
            GstBuffer* buffer = gst_buffer_new_memdup(samples, gsize(count) * 2);
            gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
        });
        if (session.feeds.size() <= index)
            session.feeds.resize(index + 1);
        session.feeds[index] = {track, token};
    }

    void sdpRequest(RtcGstSession& session, const char* signal, SdpResult result)
    {
        auto work = new RtcGstPromiseWork;
        work->onReply = [post = std::weak_ptr<RtcGstPost>(_post), signal, result = std::move(result)](
                            GstPromise* promise) {
            QString sdp;
            QString error;
            const char* field = g_str_equal(signal, "create-offer") ? "offer" : "answer";
            if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
                const GstStructure* reply = gst_promise_get_reply(promise);
                GstWebRTCSessionDescription* description = nullptr;
                GError* failure = nullptr;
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
                error = QStringLiteral("the peer connection went away");
            }
            if (auto to = post.lock())
                to->post([result, sdp, error] { result(sdp, error); });
        };
        GstPromise* promise = gst_promise_new_with_change_func(&rtcGstPromiseReplied, work, &rtcGstPromiseFree);
        g_signal_emit_by_name(session.webrtc, signal, nullptr, promise);
    }

    void descriptionRequest(RtcGstSession& session, const char* signal, GstWebRTCSessionDescription* description,
                            Done done)
    {
        auto work = new RtcGstPromiseWork;
        work->onReply = [post = std::weak_ptr<RtcGstPost>(_post), done = std::move(done)](GstPromise* promise) {
            QString error;
            if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
                const GstStructure* reply = gst_promise_get_reply(promise);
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

    void setDescription(bool remote, RtcSdpType type, const QString& sdp, Done done)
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
        const int number = _session->number;
        auto onDone = [this, remote, number, type, sdp, done = std::move(done)](QString error) {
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
    double volumeFor(const QString& trackId) const
    {
        auto found = _volumes.find(trackId);
        return found == _volumes.end() ? 1.0 : found->second;
    }
};


// ---------------------------------------------------------------------------

RtcGstSession::RtcGstSession(RtcGstPeer& owner, int serial)
    : peer(owner)
    , number(serial)
{
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gst_element_factory_make("webrtcbin", nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    const RtcConfig& config = peer.config();
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy",
                            config.bundlePolicy == "max-bundle" ? "max-bundle" : "max-compat");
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
    for (gulong id : handlers)
        g_signal_handler_disconnect(webrtc, id);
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
    auto* self = static_cast<RtcGstSession*>(data);
    RtcGstPeer* peer = &self->peer;
    const int number = self->number;
    RtcCandidate out;
    out.candidate = QString::fromUtf8(candidate);
    out.sdpMLineIndex = int(mline);
    self->peer.post()->post([peer, number, out]() mutable {
        if (!peer->isCurrent(number))
            return;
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
        if (peer->isCurrent(number) && peer->onConnectionState)
            peer->onConnectionState(out);
    });
}

void RtcGstSession::onIceState(GObject* object, GParamSpec*, gpointer data)
{
    auto* self = static_cast<RtcGstSession*>(data);
    GstWebRTCICEConnectionState state{};
    g_object_get(object, "ice-connection-state", &state, nullptr);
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
        g_object_get(transceiver, "mid", &text, "mlineindex", &index, nullptr);
        mid = QString::fromUtf8(text);
        mline = int(index);
        g_free(text);
        gst_object_unref(transceiver);
    }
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
        auto* context = new std::pair<RtcGstPeer*, QString>(this, trackId);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
            auto* ctx = static_cast<std::pair<RtcGstPeer*, QString>*>(data);
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_OK;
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

std::mutex& rtcGstPostProcessorMutex()
{
    static std::mutex mutex;
    return mutex;
}

RtcCapturePostProcessor& rtcGstPostProcessor()
{
    static RtcCapturePostProcessor factory;
    return factory;
}

std::function<void(qint16*, int)> rtcGstCapturePostProcess()
{
    RtcCapturePostProcessor factory;
    {
        std::lock_guard lock(rtcGstPostProcessorMutex());
        factory = rtcGstPostProcessor();
    }
    return factory ? factory() : nullptr;
}

class RtcGstEngine final : public RtcEngine {
public:
    explicit RtcGstEngine(RtcMediaSettings settings)
        : _settings(std::move(settings))
    {
        rtcGstEnsureInit();
    }

    std::shared_ptr<RtcLocalTrack> openMicrophone(const RtcAudioCapture& capture) override
    {
        RtcAudioCapture wanted = capture;
        if (wanted.device.isEmpty())
            wanted.device = _input;
        if (!wanted.postProcess)
            wanted.postProcess = rtcGstCapturePostProcess();
        return std::make_shared<RtcGstAudioTrack>(nextId("microphone"), _settings.microphoneSource, wanted, true);
    }
    void selectInput(const QString& device) override { _input = device; }
    void selectOutput(const QString& device) override { _speaker->choose(device); }
    std::shared_ptr<RtcLocalTrack> openAudioSource(const QString& source) override
    {
        return std::make_shared<RtcGstAudioTrack>(nextId("sound"), source, RtcAudioCapture{}, false);
    }
    std::unique_ptr<RtcPeer> createPeer(const RtcConfig& config) override
    {
        return std::make_unique<RtcGstPeer>(config, _settings, _speaker);
    }
    std::shared_ptr<RtcLocalTrack> openCamera(const RtcVideoCapture& capture) override
    {
        if (capture.width <= 0 || capture.height <= 0 || capture.frameRate <= 0)
            throw RtcError("the camera's size and frame rate must be positive");
        const QString description =
            QStringLiteral("%1 ! videoconvert ! videoscale ! videorate ! video/x-raw,format=%2,width=%3,height=%4,"
                           "framerate=%5/1,pixel-aspect-ratio=1/1 ! appsink name=out sync=false max-buffers=2 drop=true")
                .arg(_settings.cameraSource, QString::fromLatin1(rtcGstPictureFormat))
                .arg(capture.width)
                .arg(capture.height)
                .arg(capture.frameRate);
        const QString device = capture.device;
        return std::make_shared<RtcGstVideoTrack>(nextId("camera"), description, [device](GstElement* pipeline) {
            rtcGstSetDevice(pipeline, device, true);
        });
    }
    std::shared_ptr<RtcLocalTrack> openScreen(const RtcScreenCapture& capture) override
    {
        if (capture.frameRate <= 0)
            throw RtcError("the screen's frame rate must be positive");
        // ximagesrc opens the display as soon as the pipeline is linked, and
        // takes no window after that: its window or area goes into its own
        // description (numbers only). Other sources get them as properties.
        QString source = _settings.screenSource;
        const int bang = source.indexOf(QLatin1Char('!'));
        const QString head = (bang < 0 ? source : source.left(bang)).trimmed();
        const bool ximage = head.section(QLatin1Char(' '), 0, 0) == QLatin1String("ximagesrc");
        if (ximage) {
            QString where;
            if (capture.window != 0)
                where = QStringLiteral(" xid=%1").arg(capture.window);
            else if (!capture.area.isEmpty())
                where = QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                            .arg(capture.area.left())
                            .arg(capture.area.top())
                            .arg(capture.area.right())
                            .arg(capture.area.bottom());
            source = head + where + (bang < 0 ? QString() : QStringLiteral(" ") + source.mid(bang));
        }
        const QString description =
            QStringLiteral("%1 ! videoconvert ! videorate ! video/x-raw,format=%2,framerate=%3/1 "
                           "! appsink name=out sync=false max-buffers=2 drop=true")
                .arg(source, QString::fromLatin1(rtcGstPictureFormat))
                .arg(capture.frameRate);
        const RtcScreenCapture wanted = capture;
        auto track = std::make_shared<RtcGstVideoTrack>(nextId("screen"), description, [wanted, ximage](GstElement* pipeline) {
            if (!ximage)
                rtcGstPointScreen(pipeline, wanted);
        });
        if (capture.window != 0)
            track->watchWindow(capture.window);
        return track;
    }
    QStringList videoCodecs() const override
    {
        QStringList out;
        auto has = [](const char* name) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (factory)
                gst_object_unref(factory);
            return factory != nullptr;
        };
        if (has("vp8enc"))
            out << QStringLiteral("video/VP8");
        if (has("x264enc") || has("openh264enc") || has("vaapih264enc"))
            out << QStringLiteral("video/H264");
        if (has("vp9enc"))
            out << QStringLiteral("video/VP9");
        return out;
    }

private:
    QString nextId(const char* what) { return QStringLiteral("%1-%2").arg(what).arg(++_count); }
    RtcMediaSettings _settings;
    QString _input;
    std::shared_ptr<RtcGstSpeakerChoice> _speaker = std::make_shared<RtcGstSpeakerChoice>();
    int _count = 0;
};

}  // namespace

std::unique_ptr<RtcEngine> makeGstRtcEngine(RtcMediaSettings settings)
{
    return std::make_unique<RtcGstEngine>(std::move(settings));
}

bool rtcCaptureAvailable()
{
    try {
        rtcGstEnsureInit();
        return true;
    } catch (const RtcError&) {
        return false;
    }
}

bool setCapturePostProcessor(RtcCapturePostProcessor factory)
{
    if (!rtcCaptureAvailable())
        return false;
    std::lock_guard lock(rtcGstPostProcessorMutex());
    rtcGstPostProcessor() = std::move(factory);
    return true;
}

}  // namespace kestu::platform
