// The WebRTC client over GStreamer's webrtcbin.
//
// Captures run in pipelines of their own and hand raw 48 kHz mono blocks to
// every sender they are on (appsink → appsrc), so that a peer connection can
// move onto a fresh webrtcbin (new ICE credentials: webrtcbin 1.22 has no
// ICE restart of its own) while the tracks keep running. Each webrtcbin with
// its encoders and decoders is one "session"; the peer keeps the transceiver
// list and rebuilds it, in the same order and so with the same mids, on every
// fresh session.
#include "platform/call_media_gst_parts.h"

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

// Sound sources hand on 10 ms blocks by default; the encoder takes 20 ms
// frames, so half the blocks would wake the sending threads for nothing.
// The sound server may hand over longer blocks than asked for (a source
// with a fixed latency, such as a generated tone, gives 200 ms): a capture
// buffer no longer than one such block never fills a second block and
// delivers nothing at all, so the buffer holds at least two.
constexpr gint64 rtcGstCaptureBufferUs = 500'000;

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

}  // namespace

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

bool rtcGstHasElement(const char* name)
{
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory)
        gst_object_unref(factory);
    return factory != nullptr;
}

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

void RtcGstWeakRefFree::operator()(GWeakRef* ref) const
{
    g_weak_ref_clear(ref);
    delete ref;
}

void RtcGstSpeakerChoice::add(GstElement* chain)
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
void RtcGstSpeakerChoice::choose(const QString& chosen)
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

void RtcGstSpeakerChoice::moveNow()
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
void RtcGstSpeakerChoice::point(GstElement* sink, const QByteArray& name)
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

void RtcGstSpeakerChoice::prune()
{
    std::erase_if(playing, [](const auto& ref) {
        gpointer chain = g_weak_ref_get(ref.get());
        if (chain)
            gst_object_unref(chain);
        return chain == nullptr;
    });
}

RtcGstPost::RtcGstPost(QObject* target)
    : _target(target)
{
}

void RtcGstPost::post(std::function<void()> work)
{
    std::lock_guard lock(_mutex);
    if (_target)
        QMetaObject::invokeMethod(_target, std::move(work), Qt::QueuedConnection);
}

void RtcGstPost::cut()
{
    std::lock_guard lock(_mutex);
    _target = nullptr;
}

QString rtcGstErrorText(GError* error)
{
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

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

std::function<void(qint16*, int)> rtcGstCapturePostProcess()
{
    RtcCapturePostProcessor factory;
    {
        std::lock_guard lock(rtcGstPostProcessorMutex());
        factory = rtcGstPostProcessor();
    }
    return factory ? factory() : nullptr;
}

RtcGstEngine::RtcGstEngine(RtcMediaSettings settings)
    : _settings(std::move(settings))
{
    rtcGstEnsureInit();
}

std::shared_ptr<RtcLocalTrack> RtcGstEngine::openMicrophone(const RtcAudioCapture& capture)
{
    RtcAudioCapture wanted = capture;
    if (wanted.device.isEmpty())
        wanted.device = _input;
    if (!wanted.postProcess)
        wanted.postProcess = rtcGstCapturePostProcess();
    return std::make_shared<RtcGstAudioTrack>(nextId("microphone"), _settings.microphoneSource, wanted, true);
}

std::shared_ptr<RtcLocalTrack> RtcGstEngine::openAudioSource(const QString& source)
{
    return std::make_shared<RtcGstAudioTrack>(nextId("sound"), source, RtcAudioCapture{}, false);
}

std::unique_ptr<RtcPeer> RtcGstEngine::createPeer(const RtcConfig& config)
{
    return std::make_unique<RtcGstPeer>(config, _settings, _speaker);
}

std::shared_ptr<RtcLocalTrack> RtcGstEngine::openCamera(const RtcVideoCapture& capture)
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

std::shared_ptr<RtcLocalTrack> RtcGstEngine::openScreen(const RtcScreenCapture& capture)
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

QStringList RtcGstEngine::videoCodecs() const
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
