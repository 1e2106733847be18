/*
 * Plays one file or stream through a libmpv handle and mirrors what the handle reports into
 * _value, _state and signals. The file and network factories configure the handle, initialize()
 * loads the source, and the controls only send commands or properties. Wake-ups from mpv threads
 * are folded into one queued drain() on the UI thread, which hands events to handleEvent();
 * refreshState() then derives the state from the stored flags. One render context at a time,
 * software or OpenGL, draws the pictures. dispose() ends everything and settles whatever is still
 * waited for.
 */
#include "app/playback/mpv_player.h"

#include <clocale>
#include <cmath>
#include <cstring>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include "app/core/desktop_log.h"
#include "app/media/media.h"

namespace kestu {

namespace {

// Raised in create() once a handle exists and lowered in dispose() when that handle is destroyed,
// so a failed mpv_create never counts.
std::atomic<int> mpvLiveHandles{0};

// Built on first use. create() reads it once per player, so new outputs reach only the players
// made after the change.
PlayerOutputs& outputsSlot()
{
    static PlayerOutputs outputs;
    return outputs;
}

// Property ids for mpv_observe_property.
enum MpvWatched : std::uint64_t {
    // The ids travel as reply_userdata and come back with each property event, where handleEvent()
    // switches on them.
    watchTimePos = 1,
    watchDuration,
    watchPause,
    watchCache,
    watchEof,
    watchVolume,
    watchSpeed,
    watchWidth,
    watchHeight,
    watchRotate,
    watchLoop,
    watchCacheState,
};

// Answers the fallback both for a null handle and for a property mpv can't deliver now, so it may
// be called after dispose() or before a file is loaded.
double mpvDouble(mpv_handle* handle, const char* name, double fallback)
{
    double value = 0;
    if (!handle || mpv_get_property(handle, name, MPV_FORMAT_DOUBLE, &value) < 0)
        return fallback;
    return value;
}

std::int64_t mpvInt(mpv_handle* handle, const char* name, std::int64_t fallback)
{
    std::int64_t value = 0;
    if (!handle || mpv_get_property(handle, name, MPV_FORMAT_INT64, &value) < 0)
        return fallback;
    return value;
}

// False means "no" as well as "unknown": a null handle or an unavailable property is not told
// apart from a cleared flag.
bool mpvFlag(mpv_handle* handle, const char* name)
{
    int value = 0;
    return handle && mpv_get_property(handle, name, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
}

// libmpv's flag format reads an int, so a pointer to the bool itself would be wrong. Does nothing
// without a handle, and the answer of mpv is ignored.
void mpvSetFlag(mpv_handle* handle, const char* name, bool on)
{
    int flag = on ? 1 : 0;
    if (handle)
        mpv_set_property(handle, name, MPV_FORMAT_FLAG, &flag);
}

void mpvSetDouble(mpv_handle* handle, const char* name, double value)
{
    if (handle)
        mpv_set_property(handle, name, MPV_FORMAT_DOUBLE, &value);
}

// The end of the last seekable range in the demuxer's cache state; -1 when
// it reports none.
double mpvLastBufferedEnd(const mpv_node* state)
{
    // The state is a map holding "seekable-ranges", an array of maps that each carry an "end" in
    // seconds. Each node's format is checked before its union is read. With ranges ending at 12.5
    // and 55.0 the answer is 55.0, the last in the list, not the one being played.
    if (!state || state->format != MPV_FORMAT_NODE_MAP)
        return -1;
    const mpv_node_list* map = state->u.list;
    for (int i = 0; i < map->num; ++i) {
        if (std::strcmp(map->keys[i], "seekable-ranges") != 0 || map->values[i].format != MPV_FORMAT_NODE_ARRAY)
            continue;
        const mpv_node_list* ranges = map->values[i].u.list;
        if (ranges->num == 0)
            return -1;
        const mpv_node& last = ranges->values[ranges->num - 1];
        if (last.format != MPV_FORMAT_NODE_MAP)
            return -1;
        for (int k = 0; k < last.u.list->num; ++k) {
            const mpv_node& end = last.u.list->values[k];
            if (std::strcmp(last.u.list->keys[k], "end") == 0 && end.format == MPV_FORMAT_DOUBLE)
                return end.u.double_;
        }
    }
    return -1;
}

}  // namespace

void setPlayerOutputs(PlayerOutputs outputs) { outputsSlot() = std::move(outputs); }
const PlayerOutputs& playerOutputs() { return outputsSlot(); }

// Secrets go first: one such as "ab?cd" would lose "?cd" to the query pattern, no longer match,
// and leave "ab" in the text.
QString scrubPlayerText(QString text, const QStringList& secrets)
{
    for (const QString& secret : secrets) {
        if (!secret.isEmpty())
            text.replace(secret, QString());
    }
    // Cuts from a question mark up to the next blank, quote or angle bracket: "a.mp4?k=1 failed"
    // becomes "a.mp4 failed". A question mark that merely ends a sentence goes too.
    static const QRegularExpression query(QStringLiteral("\\?[^\\s\"'<>]*"));
    text.remove(query);
    return text;
}

QString videoEngineName() { return QStringLiteral("MpvPlayer"); }

int MpvPlayer::liveHandles() { return mpvLiveHandles.load(); }

// Only stores what the player starts with; create() must follow. The volume here runs from 0 to 1,
// while mpv's runs from 0 to 100.
MpvPlayer::MpvPlayer(QString source, bool network, PlayerOptions options)
    : _wakePending(std::make_shared<std::atomic<bool>>(false))
    , _source(std::move(source))
    , _network(network)
    , _options(options)
{
    _value.looping = options.looping;
    _value.volume = options.muted ? 0.0 : 1.0;
}

// The path is made absolute, so a later change of the working directory does not matter. The
// result of create() is not checked here: a failure stays in errorDescription and comes out of
// initialize().
std::shared_ptr<MpvPlayer> MpvPlayer::file(const QString& path, PlayerOptions options)
{
    std::shared_ptr<MpvPlayer> player(new MpvPlayer(QFileInfo(path).absoluteFilePath(), false, options));
    player->create({});
    return player;
}

// Headers are dropped for any address that isMediaAddress() turns down, before create() can pass
// them to the player.
std::shared_ptr<MpvPlayer> MpvPlayer::network(const QUrl& address, std::map<QByteArray, QByteArray> headers,
                                              PlayerOptions options)
{
    std::shared_ptr<MpvPlayer> player(new MpvPlayer(address.toString(QUrl::FullyEncoded), true, options));
    if (!MediaClient::isMediaAddress(address))
        headers.clear();
    player->create(headers);
    return player;
}

MpvPlayer::~MpvPlayer() { dispose(); }

// Follows the order libmpv asks for: options before mpv_initialize, then observers and the wake-up
// callback, the renderer last. On false there is no handle left and errorDescription tells why.
bool MpvPlayer::create(const std::map<QByteArray, QByteArray>& headers)
{
    // libmpv refuses to start unless numbers are formatted the C way; the
    // application object has set the locale by now.
    std::setlocale(LC_NUMERIC, "C");
    _handle = mpv_create();
    if (!_handle) {
        _value.errorDescription = QStringLiteral("the player could not be created");
        return false;
    }
    ++mpvLiveHandles;
    const PlayerOutputs& outputs = playerOutputs();
    // A silent player gets no pictures either, although its video track stays on "auto"; its video
    // output is then "null".
    const bool pictures = outputs.pictures && !_options.audioOnly && !_options.silent;
    // "idle" keeps the core alive while no file is loaded, and "pause" makes a loaded file wait
    // for play(). "keep-open" holds the file at its end instead of unloading it, so eof-reached
    // can be seen and a seek back still works.
    const std::pair<const char*, QByteArray> settings[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"pause", "yes"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        {"audio-display", "no"},
        // Pictures are drawn by the software renderer, so a hardware decoder
        // is used only in its copying form.
        {"hwdec", outputs.softwareDecoding ? "no" : "auto-copy-safe"},
        {"network-timeout", "30"},
        // A redirect is refused rather than followed: the request headers
        // would go with it to whatever host it names.
        {"stream-lavf-o", "max_redirects=0"},
        {"vo", pictures ? "libmpv" : "null"},
        {"vid", _options.audioOnly ? "no" : "auto"},
        {"ao", _options.silent ? QByteArray("null")
               : outputs.audio.isEmpty() ? QByteArray("pulse,alsa,null") : outputs.audio.toUtf8()},
        {"loop-file", _options.looping ? "inf" : "no"},
        {"volume", _options.muted ? "0" : "100"},
    };
    for (const auto& [name, value] : settings)
        mpv_set_option_string(_handle, name, value.constData());
    if (!headers.empty()) {
        std::vector<QByteArray> lines;
        for (const auto& [name, value] : headers) {
            lines.push_back(name + ": " + value);
            // Both the whole value and what follows its first blank count as secrets, since an
            // error text may quote either. "Bearer abc" adds "Bearer abc" and "abc"; a value
            // without a blank adds only itself.
            _secrets << QString::fromUtf8(value);
            const int blank = value.indexOf(' ');
            if (blank > 0)
                _secrets << QString::fromUtf8(value.mid(blank + 1));
        }
        // The nodes point into the buffers of `lines`, which is complete by now and must outlive
        // the mpv_set_option call. A node array is used because a comma inside a header value
        // would split the plain string form of this list.
        std::vector<mpv_node> items(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            items[i].format = MPV_FORMAT_STRING;
            items[i].u.string = lines[i].data();
        }
        mpv_node_list list{int(items.size()), items.data(), nullptr};
        mpv_node node;
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        mpv_set_option(_handle, "http-header-fields", MPV_FORMAT_NODE, &node);
    }
    // dispose() clears the handle but leaves errorDescription, which initialize() then reports.
    if (mpv_initialize(_handle) < 0) {
        _value.errorDescription = QStringLiteral("the player could not be started");
        dispose();
        return false;
    }
    // These messages arrive as events; the latest one is appended to the failure text when a file
    // ends in an error.
    mpv_request_log_messages(_handle, "error");
    // The formats must match the ones handleEvent() reads for each id, or the value is taken as 0
    // or false.
    const std::pair<MpvWatched, std::pair<const char*, mpv_format>> watched[] = {
        {watchTimePos, {"time-pos", MPV_FORMAT_DOUBLE}},
        {watchDuration, {"duration", MPV_FORMAT_DOUBLE}},
        {watchPause, {"pause", MPV_FORMAT_FLAG}},
        {watchCache, {"paused-for-cache", MPV_FORMAT_FLAG}},
        {watchEof, {"eof-reached", MPV_FORMAT_FLAG}},
        {watchVolume, {"volume", MPV_FORMAT_DOUBLE}},
        {watchSpeed, {"speed", MPV_FORMAT_DOUBLE}},
        {watchWidth, {"video-params/w", MPV_FORMAT_INT64}},
        {watchHeight, {"video-params/h", MPV_FORMAT_INT64}},
        {watchRotate, {"video-params/rotate", MPV_FORMAT_INT64}},
    };
    for (const auto& [id, property] : watched)
        mpv_observe_property(_handle, id, property.first, property.second);
    // Only a stream has a buffered range worth showing: a file is all there.
    if (_network)
        mpv_observe_property(_handle, watchCacheState, "demuxer-cache-state", MPV_FORMAT_NODE);

    // Set before makeRenderer() is called, which refuses to work without it.
    _pictures = pictures;

    // Any mpv thread may call this: it only posts one drain to the UI thread.
    std::weak_ptr<std::atomic<bool>> pending = _wakePending;
    // The player may be gone when the queued call runs, so it is held through a QPointer that is
    // looked at only on the UI thread. The flag makes many wake-ups before one drain post a single
    // call.
    QPointer<MpvPlayer> self(this);
    _wake = std::make_unique<std::function<void()>>([pending, self] {
        auto flag = pending.lock();
        if (!flag || flag->exchange(true))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    self->drain();
            },
            Qt::QueuedConnection);
    });
    // mpv keeps a bare pointer to the function object, so _wake must stay alive and in place until
    // dispose() has cleared the callback.
    mpv_set_wakeup_callback(
        _handle, [](void* data) { (*static_cast<std::function<void()>*>(data))(); }, _wake.get());
    // The software renderer is there from the start, so the first picture
    // waits for no view; an OpenGL view takes its place.
    if (pictures) {
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        // A failure here is not final: renderFrame() tries again when it finds no renderer.
        makeRenderer(params, false);
    }
    return true;
}

// libmpv allows one render context per handle, so the old one goes first and is not restored if
// the new one fails. _videoTrack survives such a failure, so the next renderer that succeeds still
// turns the video back on.
bool MpvPlayer::makeRenderer(mpv_render_param* params, bool openGl)
{
    releaseRenderer();
    if (!_handle || !_pictures)
        return false;
    if (mpv_render_context_create(&_render, _handle, params) < 0) {
        _render = nullptr;
        return false;
    }
    _renderOpenGl = openGl;
    mpv_render_context_set_update_callback(
        _render, [](void* data) { (*static_cast<std::function<void()>*>(data))(); }, _wake.get());
    // If track 1 was showing, releaseRenderer() kept 1 and set "vid" to "no"; here "vid" becomes
    // "1" again and _videoTrack returns to -1, meaning nothing is switched off.
    if (_videoTrack > 0) {
        // The video the last renderer let go of starts again on this one,
        // where the player stands now.
        const QByteArray id = QByteArray::number(std::exchange(_videoTrack, -1));
        mpv_set_property_string(_handle, "vid", id.constData());
    }
    _videoTrack = -1;
    return true;
}

// Runs once per handle; further calls, including the destructor's, return at the first check. The
// render context has to be freed before the handle, and both callbacks cleared before _wake, which
// they point to.
void MpvPlayer::dispose()
{
    if (!_handle)
        return;
    if (_render) {
        mpv_render_context_set_update_callback(_render, nullptr, nullptr);
        mpv_render_context_free(_render);
        _render = nullptr;
    }
    mpv_set_wakeup_callback(_handle, nullptr, nullptr);
    mpv_terminate_destroy(_handle);
    _handle = nullptr;
    --mpvLiveHandles;
    _wake.reset();
    // The state is final before anything is announced, so a slot or a waiting caller that looks at
    // the player finds it stopped.
    const PlayerState before = _state;
    _state = PlayerState::stopped;
    _value.playing = false;
    if (_loading)
        _loading->fail(PlayerDisposed{});
    // Seeks cut short still answer true; the list is emptied first, so nothing run by a completion
    // can alter it during the loop.
    for (auto& seek : std::exchange(_seeking, {}))
        seek.complete(true);
    if (before != PlayerState::stopped)
        Q_EMIT stateChanged(_state, before);
    Q_EMIT disposed();
}

QString MpvPlayer::scrub(const QString& text) const { return scrubPlayerText(text, _secrets); }

// The first call starts the load and later calls share its future, so a failed load is not tried
// again. The command only queues the work: MPV_EVENT_FILE_LOADED completes the future, and an
// error or an early end fails it through fail().
Future<bool> MpvPlayer::initialize()
{
    if (_loading)
        return _loading->future();
    _loading.emplace();
    // Without a handle either create() failed, and its text is used, or the player was disposed
    // before it was loaded.
    if (!_handle) {
        _loading->fail(PlayerFailed(scrub(_value.errorDescription.isEmpty() ? QStringLiteral("the player was disposed")
                                                                            : _value.errorDescription)
                                        .toStdString()));
        return _loading->future();
    }
    _loadStarted = true;
    const QByteArray source = _source.toUtf8();
    const char* command[] = {"loadfile", source.constData(), nullptr};
    const int answer = mpv_command(_handle, command);
    if (answer < 0) {
        _loadErrorCode = answer;
        fail(QString::fromUtf8(mpv_error_string(answer)));
    }
    return _loading->future();
}

// The text is scrubbed before it is stored, so errorDescription and the failed future carry the
// same cleaned words. refreshState() comes after, as it takes the error into account.
void MpvPlayer::fail(const QString& text)
{
    _value.errorDescription = scrub(text);
    _value.playing = false;
    if (_loading)
        _loading->fail(PlayerFailed(_value.errorDescription.toStdString()));
    refreshState();
    Q_EMIT changed();
}

void MpvPlayer::drain()
{
    // Cleared before any event is read: a wake-up that comes during the loop posts another drain.
    // Cleared afterwards, one arriving just after the last empty read would be lost.
    if (_wakePending)
        _wakePending->store(false);
    // The renderer's update callback shares _wake with the event queue, so each drain asks whether
    // a new picture is due.
    if (_render) {
        const std::uint64_t flags = mpv_render_context_update(_render);
        if (flags & MPV_RENDER_UPDATE_FRAME)
            Q_EMIT frameReady();
    }
    // A timeout of 0 never blocks the UI thread. The handle is checked every round because a slot
    // may dispose the player while an event is handled. An event is valid only until the next
    // mpv_wait_event, so it is used at once.
    while (_handle) {
        mpv_event* event = mpv_wait_event(_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

void MpvPlayer::handleEvent(void* raw)
{
    auto* event = static_cast<mpv_event*>(raw);
    switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        auto* message = static_cast<mpv_event_log_message*>(event->data);
        _lastError = QString::fromUtf8(message->text).trimmed();
        break;
    }
    // Length and size are filled in before the future completes, so a caller waiting on
    // initialize() can read them straight away. A length of 12.3456 s becomes 12346 ms; an unknown
    // one becomes 0.
    case MPV_EVENT_FILE_LOADED:
        _value.initialized = true;
        _value.durationMs = std::max<std::int64_t>(0, std::llround(mpvDouble(_handle, "duration", 0) * 1000));
        // The decoder may not have reported a size yet, so the container's own figures stand in;
        // later video-params events overwrite them.
        if (_value.pictureSize.isEmpty()) {
            const auto w = mpvInt(_handle, "current-tracks/video/demux-w", 0);
            const auto h = mpvInt(_handle, "current-tracks/video/demux-h", 0);
            _value.pictureSize = QSize(int(w), int(h));
            _value.rotation = int(mpvInt(_handle, "current-tracks/video/demux-rotation", 0));
        }
        if (_loading)
            _loading->complete(true);
        refreshState();
        Q_EMIT changed();
        break;
    case MPV_EVENT_END_FILE: {
        auto* end = static_cast<mpv_event_end_file*>(event->data);
        // Only an error counts as a failure once the file is loaded. Any other reason matters only
        // while the load is pending, since its future would otherwise never be settled.
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            _loadErrorCode = end->error < 0 ? end->error : MPV_ERROR_LOADING_FAILED;
            QString text = QString::fromUtf8(mpv_error_string(end->error));
            if (!_lastError.isEmpty())
                text += QStringLiteral(": ") + _lastError;
            fail(text);
        } else if (_loading && !_loading->isDone()) {
            fail(QStringLiteral("the file ended before it was loaded"));
        }
        break;
    }
    // mpv sends this when playback runs again after a load or a seek. The end flag is read anew
    // because a seek may have left the end. _seekIssued tells a restart after a seek from that of
    // the first load, and all waiting seeks are answered together.
    case MPV_EVENT_PLAYBACK_RESTART:
        _eof = mpvFlag(_handle, "eof-reached");
        refreshState();
        if (_seekIssued) {
            _seekIssued = false;
            for (auto& seek : std::exchange(_seeking, {}))
                seek.complete(true);
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        auto* property = static_cast<mpv_event_property*>(event->data);
        // mpv reports a property that is unavailable with the format NONE and no data. Position,
        // volume, speed, size and rotation then keep their last value, while the length falls back
        // to 0.
        const bool has = property->format != MPV_FORMAT_NONE && property->data;
        const double number = has && property->format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property->data) : 0;
        const std::int64_t whole =
            has && property->format == MPV_FORMAT_INT64 ? *static_cast<std::int64_t*>(property->data) : 0;
        const bool flag = has && property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data) != 0;
        switch (event->reply_userdata) {
        case watchTimePos:
            if (has)
                _value.positionMs = std::max<std::int64_t>(0, std::llround(number * 1000));
            break;
        case watchDuration:
            _value.durationMs = has ? std::max<std::int64_t>(0, std::llround(number * 1000)) : 0;
            break;
        case watchPause:
            _paused = flag;
            // The end pauses the player; its flag is not always told apart.
            _eof = mpvFlag(_handle, "eof-reached");
            break;
        case watchCache:
            _value.buffering = flag;
            break;
        case watchEof:
            _eof = flag;
            break;
        // After setVolume(0.35), an answer of 35.005 differs by 0.00005 and is ignored, while
        // 35.02 differs by 0.0002 and is taken over.
        case watchVolume:
            // Keeps the value set here unless the player really holds another
            // (it stores volume at a lower precision).
            if (has && std::abs(number / 100.0 - _value.volume) > 1e-4)
                _value.volume = number / 100.0;
            break;
        case watchSpeed:
            if (has)
                _value.speed = number;
            break;
        // Zero or missing sizes are passed over, so the known size outlasts the moments when the
        // video is switched off between two renderers.
        case watchWidth:
            if (has && whole > 0)
                _value.pictureSize.setWidth(int(whole));
            break;
        case watchHeight:
            if (has && whole > 0)
                _value.pictureSize.setHeight(int(whole));
            break;
        case watchRotate:
            if (has)
                _value.rotation = int(whole);
            break;
        case watchCacheState: {
            const double end = has && property->format == MPV_FORMAT_NODE
                                   ? mpvLastBufferedEnd(static_cast<mpv_node*>(property->data))
                                   : -1;
            // No range counts as 0 ms, and an end of 12.5 s as 12500. An unchanged figure returns
            // early, so repeated cache reports do not set off changed().
            const std::int64_t buffered = end < 0 ? 0 : std::llround(end * 1000);
            if (buffered == _value.bufferedMs)
                return;
            _value.bufferedMs = buffered;
            break;
        }
        default:
            break;
        }
        refreshState();
        Q_EMIT changed();
        break;
    }
    default:
        break;
    }
}

// The one place where the flags become a state. Paused needs a loaded file that has neither ended
// nor failed; otherwise the state is stopped. Buffering does not matter: a stream waiting for data
// still counts as playing. At the end, `completed` is true only when not looping.
void MpvPlayer::refreshState()
{
    _value.completed = _value.initialized && _eof && !_value.looping;
    _value.playing = _handle && _value.initialized && !_paused && !_eof && !_value.hasError();
    PlayerState now = _value.playing ? PlayerState::playing : PlayerState::paused;
    if (!_handle || !_value.initialized || _eof || _value.hasError())
        now = PlayerState::stopped;
    if (now == _state)
        return;
    // _state is replaced before the signal, so a slot that calls back into the player sees the new
    // state.
    const PlayerState before = std::exchange(_state, now);
    Q_EMIT stateChanged(now, before);
}

void MpvPlayer::play()
{
    if (!_handle)
        return;
    // The state is not touched here; it follows when mpv reports the changed pause property.
    mpvSetFlag(_handle, "pause", false);
}

void MpvPlayer::pause() { mpvSetFlag(_handle, "pause", true); }

// Pauses and rewinds but keeps the file loaded. The state is set by hand and announced at once,
// because refreshState() would call a loaded file paused at its start "paused".
void MpvPlayer::stop()
{
    if (!_handle)
        return;
    mpvSetFlag(_handle, "pause", true);
    const char* command[] = {"seek", "0", "absolute", nullptr};
    mpv_command(_handle, command);
    const PlayerState before = std::exchange(_state, PlayerState::stopped);
    if (before != PlayerState::stopped)
        Q_EMIT stateChanged(_state, before);
}

// The future always ends in true, even where no seek takes place: without a handle, before the
// file is loaded, or when mpv refuses the command. Callers can wait on it without handling a
// failure.
Future<bool> MpvPlayer::seekTo(std::int64_t ms)
{
    Completer<bool> done;
    if (!_handle || !_value.initialized) {
        done.complete(true);
        return done.future();
    }
    // 1234 ms becomes "1.234", and a negative time becomes "0.000". "exact" lands on that time
    // rather than on a nearby keyframe.
    const QByteArray seconds = QByteArray::number(double(std::max<std::int64_t>(0, ms)) / 1000.0, 'f', 3);
    const char* command[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    if (mpv_command(_handle, command) < 0) {
        done.complete(true);
        return done.future();
    }
    _seekIssued = true;
    // The target shows as the position at once, without waiting for mpv's next report.
    _value.positionMs = std::max<std::int64_t>(0, ms);
    _seeking.push_back(done);
    return done.future();
}

void MpvPlayer::setVolume(double volume)
{
    // 1.5 is cut to 1.0 and sent as 100, so mpv's amplification above 100 is never reached.
    volume = std::clamp(volume, 0.0, 1.0);
    _value.volume = volume;
    mpvSetDouble(_handle, "volume", volume * 100.0);
}

void MpvPlayer::setSpeed(double speed)
{
    // Zero and negative speeds are ignored, and the last speed stays.
    if (speed <= 0)
        return;
    _value.speed = speed;
    mpvSetDouble(_handle, "speed", speed);
}

void MpvPlayer::setLooping(bool looping)
{
    _value.looping = looping;
    if (_handle)
        mpv_set_property_string(_handle, "loop-file", looping ? "inf" : "no");
    // `completed` depends on looping, so it is worked out again; a file standing at its end stops
    // counting as completed once looping is on.
    refreshState();
}

// Asks mpv directly instead of using the position of the last event. -1 means there is no
// position: no handle, or nothing loaded.
std::int64_t MpvPlayer::readPositionMs() const
{
    const double seconds = mpvDouble(_handle, "time-pos", -1);
    return seconds < 0 ? -1 : std::llround(seconds * 1000);
}

QSize MpvPlayer::uprightSize() const
{
    const QSize size = _value.pictureSize;
    // C++ keeps the sign in a remainder, so -90 needs the added 360 to become 270. A 1920x1080
    // picture turned by that is then shown as 1080x1920.
    const int turn = ((_value.rotation % 360) + 360) % 360;
    return turn == 90 || turn == 270 ? size.transposed() : size;
}

// Draws the current picture into a new image. A null image means an empty size, no renderer to be
// had, an OpenGL view in charge, or a failed render.
QImage MpvPlayer::renderFrame(QSize size)
{
    if (size.isEmpty())
        return {};
    if (!_render) {
        mpv_render_param made[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (!makeRenderer(made, false))
            return {};
    }
    if (_renderOpenGl)
        return {};
    // The image format and "rgb0" must agree on four bytes a pixel; a width of 100 gives a stride
    // of 400 bytes.
    QImage image(size, QImage::Format_RGBX8888);
    image.fill(Qt::black);
    int dims[2] = {size.width(), size.height()};
    std::size_t stride = std::size_t(image.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dims},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(_render, params) < 0)
        return {};
    return image;
}

void MpvPlayer::releaseRenderer()
{
    if (!_render)
        return;
    // Freeing the renderer under a running video output fails the video,
    // and a file with nothing else to play would end. Switched off first,
    // the video waits for the next renderer.
    if (_handle && _value.initialized && _videoTrack < 0) {
        // -1 when no video track is selected; "vid" is then left alone, and the next renderer has
        // nothing to switch back on.
        _videoTrack = mpvInt(_handle, "current-tracks/video/id", -1);
        if (_videoTrack > 0)
            mpv_set_property_string(_handle, "vid", "no");
    }
    mpv_render_context_set_update_callback(_render, nullptr, nullptr);
    mpv_render_context_free(_render);
    _render = nullptr;
    _renderOpenGl = false;
}

// The OpenGL context has to be current when this is called, as libmpv looks up its functions
// during creation. From then on renderFrame() gives null images until this renderer is released.
bool MpvPlayer::attachOpenGl(void* (*resolve)(void* context, const char* name), void* context)
{
    mpv_opengl_init_params init{resolve, context};
    // Advanced control obliges the program to call mpv_render_context_update after every update
    // callback, which drain() does.
    int advanced = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    return makeRenderer(params, true);
}

// Needs the same OpenGL context current, and a size in device pixels. False means nothing was
// drawn, also when the software renderer is in place. The last field of the target, 0, leaves its
// internal format unspecified.
bool MpvPlayer::renderOpenGl(int framebuffer, QSize pixels, bool flipY)
{
    if (!_render || !_renderOpenGl || pixels.isEmpty())
        return false;
    mpv_opengl_fbo fbo{framebuffer, pixels.width(), pixels.height(), 0};
    int flip = flipY ? 1 : 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flip},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    return mpv_render_context_render(_render, params) >= 0;
}

}  // namespace kestu
