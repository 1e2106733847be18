// The local captures: a microphone's pipeline handing 48 kHz mono blocks
// to its senders, and a camera's or screen's handing pictures to senders
// and views.
#include "platform/call_media_gst_parts.h"

namespace kestu::platform {

RtcGstAudioTrack::RtcGstAudioTrack(QString id, const QString& source, const RtcAudioCapture& capture, bool voice)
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
        // A fiftieth of a second is 20 ms, 960 samples at 48 kHz, so two of the processor's 10 ms
        // blocks are joined again before they reach the senders.
        if (rtcGstHasElement("audiobuffersplit"))
            description += " ! audiobuffersplit output-buffer-duration=1/50";
    }
    // The level interval is in nanoseconds: a report every 100 ms, which onBus turns into _level.
    // If the reader stalls, the appsink drops its oldest blocks instead of holding up the capture;
    // 50 blocks of 20 ms are one second.
    description += " ! level name=level interval=100000000 post-messages=true"
                   " ! appsink name=out sync=false max-buffers=50 drop=true";
    GError* error = nullptr;
    _pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser may return a partly built pipeline together with an error. Here either sign
    // counts as failure, so such a pipeline is given back before the throw.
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
    // The probe, the appsink and the bus handler all get this track as a bare pointer with no
    // destroy function. The track must therefore outlive the running pipeline, which release()
    // sees to by stopping it first.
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
        // A constructor that throws gets no destructor call, so the pipeline has to be taken down
        // by hand here.
        release();
        throw RtcError(("could not capture sound: " + failed).toStdString());
    }
}

int RtcGstAudioTrack::addSink(RtcGstBlockSink sink)
{
    // onSample holds this mutex while it calls the sinks, so a sink should not add or remove sinks
    // from within its own call. Tokens count upwards, so a removed one is not handed out again.
    std::lock_guard lock(_mutex);
    int token = ++_nextToken;
    _sinks.emplace(token, std::move(sink));
    return token;
}

void RtcGstAudioTrack::removeSink(int token)
{
    // Waits for a delivery running on another thread. After the return the sink is not called
    // again, and whatever it points to may go. An unknown token changes nothing.
    std::lock_guard lock(_mutex);
    _sinks.erase(token);
}

void RtcGstAudioTrack::release()
{
    if (!_pipeline)
        return;
    // Stopping comes first because it waits for the streaming threads; after that no callback can
    // touch this track. The level is cleared last, when no report can set it again. A second call
    // ends at the null check above.
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(_pipeline);
    _pipeline = nullptr;
    _level = 0;
}

GstPadProbeReturn RtcGstAudioTrack::hookProbe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* self = static_cast<RtcGstAudioTrack*>(data);
    if (!self->_postProcess)
        return GST_PAD_PROBE_OK;
    // gst_buffer_make_writable takes over the reference and may return a copy. The probe's info
    // must point to the result, or the pipeline would go on with a buffer that was given away and
    // without the hook's changes.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        // Samples are 16 bits wide, so 1920 bytes are handed over as 960 samples, and the hook
        // changes them in place. This happens ahead of the level meter and the sinks, so both get
        // the processed sound.
        self->_postProcess(reinterpret_cast<qint16*>(map.data), int(map.size / 2));
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn RtcGstAudioTrack::onSample(GstAppSink* sink, gpointer data)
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
        // A muted microphone sends zeros of the same length instead of nothing, so the senders'
        // stream of blocks goes on without a gap. The vector is declared outside this block
        // because the sinks read from it below.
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

GstBusSyncReply RtcGstAudioTrack::onBus(GstBus*, GstMessage* message, gpointer data)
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
                    // The first channel stands for the whole, as the sound is mono. Decibels
                    // become a linear value: 0 dB gives 1.0, -20 dB gives 0.1. A muted track
                    // reports 0 even though the meter still hears the source.
                    double db = g_value_get_double(g_value_array_get_nth(array, 0));
                    self->_level = self->_enabled ? std::pow(10.0, db / 20.0) : 0.0;
                }
                G_GNUC_END_IGNORE_DEPRECATIONS
            }
        }
        // A sync handler that answers DROP owns the message and must release it; with PASS the
        // message goes on to the bus queue and must be left alone.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    return GST_BUS_PASS;
}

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
    // The image uses the frame's memory without copying, so the sample's reference and the mapping
    // must last as long as the pixels are used. QImage calls the cleanup function when the last
    // image sharing them is gone. Callers may thus drop their own sample at once, but an image
    // kept for long also keeps the buffer from its pool.
    auto* held = new Held{gst_sample_ref(sample), {}};
    if (!gst_video_frame_map(&held->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(held->sample);
        delete held;
        return {};
    }
    // The first plane is read as 32-bit RGB whatever the caps say, so the pipeline in front has to
    // deliver that layout. The stride is passed because rows can be padded beyond width times
    // four.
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

RtcGstVideoTrack::RtcGstVideoTrack(QString id, const QString& description, const std::function<void(GstElement*)>& configure)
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
    // The caller adjusts the elements here, before anything runs. Its description must name the
    // appsink "out", as the callbacks are attached to it by that name.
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
    // The start can succeed although the source has already reported an error. onBus drops its
    // messages from the bus and keeps the text, so this is where such an error shows up.
    if (failed.isEmpty())
        failed = failure();
    if (!failed.isEmpty()) {
        release();
        throw RtcError(("could not capture video: " + failed).toStdString());
    }
}

void RtcGstVideoTrack::stop()
{
    // The pipeline is stopped without the mutex held: a streaming thread waiting for it in
    // onSample could not finish, and the stop would wait for that thread. Clearing the failure
    // afterwards means a late message cannot bring it back.
    release();
    std::lock_guard lock(_mutex);
    _failure.clear();
}

QSize RtcGstVideoTrack::frameSize() const
{
    std::lock_guard lock(_mutex);
    return _size;
}

QString RtcGstVideoTrack::failure() const
{
    std::lock_guard lock(_mutex);
    return _failure;
}

int RtcGstVideoTrack::addFrameSink(RtcFrameSink sink)
{
    // The frame sink is wrapped as a sample sink, so its token goes to removeSampleSink() like the
    // others. Each frame sink makes its own image for each picture, and samples that cannot be
    // mapped are skipped.
    return addSampleSink([sink = std::move(sink)](GstSample* sample) {
        QImage image = rtcGstImageOf(sample);
        if (!image.isNull())
            sink(image);
    });
}

// A shared window: closing or hiding it ends the capture with the reason.
void RtcGstVideoTrack::watchWindow(quint64 window)
{
    _watch = std::make_unique<WindowWatch>(window, [this](const QString& reason) {
        // The first reason is kept, here as in onBus, so an error that merely follows from the
        // window's closing does not replace it.
        std::lock_guard lock(_mutex);
        if (_failure.isEmpty())
            _failure = reason;
    });
}

int RtcGstVideoTrack::addSampleSink(RtcGstSampleSink sink)
{
    std::lock_guard lock(_mutex);
    int token = ++_nextToken;
    _sinks.emplace(token, std::move(sink));
    return token;
}

void RtcGstVideoTrack::removeSampleSink(int token)
{
    std::lock_guard lock(_mutex);
    _sinks.erase(token);
}

void RtcGstVideoTrack::release()
{
    // The watch goes before the early return, so it ends even when there is no pipeline, and it
    // cannot record a reason after stop() has cleared the failure.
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

GstFlowReturn RtcGstVideoTrack::onSample(GstAppSink* sink, gpointer data)
{
    auto* self = static_cast<RtcGstVideoTrack*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    std::lock_guard lock(self->_mutex);
    // The size is noted even while the track is disabled, so frameSize() follows the source. The
    // sinks, unlike a muted microphone's, then get nothing at all.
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

GstBusSyncReply RtcGstVideoTrack::onBus(GstBus*, GstMessage* message, gpointer data)
{
    auto* self = static_cast<RtcGstVideoTrack*>(data);
    const auto type = GST_MESSAGE_TYPE(message);
    // An end of stream counts as a failure too, since a live capture is not expected to end by
    // itself. Other messages are dropped without a trace.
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

}  // namespace kestu::platform
