/*
 * Opens a player for a video attachment, trying the cheapest source first and falling back from
 * file to stream, or from stream to a fresh download. Each attempt waits for readiness,
 * cancellation or a time limit, and disposes its own player when it fails. Around that sit a watch
 * that measures how far a stream advances, a volume fade tied to its player's life, and two tables
 * keyed by id through which a live player passes to another surface and back. The tables and the
 * fades are static state shared by the whole process.
 */
#include "app/playback/video_open.h"

#include <map>

#include <QtCore/QUrl>

#include "app/core/desktop_log.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/playback/audio_engine.h"

namespace kestu {

namespace {

// Waits for the player to become ready, the token or the time limit,
// whichever comes first.
QCoro::Task<void> videoInitUnder(VideoPlayerPtr player, VideoCancelToken token)
{
    // The callbacks below hold copies of the completer, so one that runs after this coroutine has
    // ended still finds it valid.
    Completer<bool> first;
    Future<bool> ready = player->initialize();
    ready.onDone([first, ready] {
        try {
            ready.result();
            first.complete(true);
        } catch (...) {
            first.fail(std::current_exception());
        }
    });
    token.future().onDone([first] { first.fail(MediaDownloadCancelled{}); });
    Future<bool> limited = within(first.future(), videoOpenLimitMs);
    co_await limited;
}

QString videoErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Opens the file at `path`, or the attachment's stream without one.
QCoro::Task<VideoPlayerPtr> videoOpenSource(Attachment attachment, std::optional<QString> path,
                                            VideoCancelToken token, PlayerOptions options)
{
    if (token.fired())
        throw MediaDownloadCancelled{};
    const QString id = QString::number(attachment.id());
    const QString kind = path ? QStringLiteral("file") : QStringLiteral("stream");
    VideoPlayerPtr player;
    if (path) {
        player = MpvPlayer::file(*path, options);
    } else {
        const QUrl address(media().original(attachment.id()));
        player = MpvPlayer::network(address, MediaClient::_authHeader(address), options);
    }
    const std::int64_t started = clock().nowMs();
    std::exception_ptr failure;
    try {
        auto waiting = videoInitUnder(player, token);
        co_await waiting;
    } catch (...) {
        failure = std::current_exception();
    }
    // The token may fire after the player became ready but before this line runs. Success then
    // counts as cancellation, so the player is disposed below instead of going to a caller that no
    // longer wants it.
    if (!failure && token.fired())
        failure = std::make_exception_ptr(MediaDownloadCancelled{});
    if (!failure) {
        dlog(QStringLiteral("video: ") + id + QStringLiteral(" opened in ") + QString::number(clock().nowMs() - started) +
             QStringLiteral(" ms (") + kind + QStringLiteral(", ") + videoEngineName() + u')');
        co_return player;
    }
    // A cancelled opening is no failure of the source, so it is not logged.
    if (!token.fired())
        dlog(QStringLiteral("video: ") + id + u' ' + kind + QStringLiteral(" failed: ") + videoErrorText(failure));
    player->dispose();
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> videoLocalPath(Attachment attachment, VideoCancelToken token, bool download,
                                                   bool prefetch)
{
    auto asking = mediaCache().localVideoPath(attachment, token.future(), download, prefetch);
    co_return co_await asking;
}

struct VideoHandOver {
    // Players under way to another surface, until takeHandedVideo removes them.
    std::map<std::int64_t, VideoPlayerPtr> handed;
    // Callbacks waiting for a player to come back; each is removed before it runs.
    std::map<std::int64_t, VideoTaker> takers;
};

VideoHandOver& videoHandOver()
{
    static VideoHandOver registry;
    return registry;
}

// The ramp of a player's soft start. It goes with the player: when the
// player is disposed or destroyed, so a fade never runs on (or outlives the
// clock of) a player nobody holds any more.
struct VideoRamp {
    std::shared_ptr<Timer> timer;
    QMetaObject::Connection ended;
    QMetaObject::Connection gone;

    VideoRamp() = default;
    VideoRamp(const VideoRamp&) = delete;
    VideoRamp& operator=(const VideoRamp&) = delete;
    ~VideoRamp()
    {
        // The connected lambdas know the player only by address. Left connected, those of a
        // replaced ramp would stay on the player and pile up with each soft start.
        QObject::disconnect(ended);
        QObject::disconnect(gone);
    }
};

// Each player's ramp, replaced by the next one.
std::map<const MpvPlayer*, std::unique_ptr<VideoRamp>>& videoRamps()
{
    static std::map<const MpvPlayer*, std::unique_ptr<VideoRamp>> ramps;
    return ramps;
}

// Takes the entry out of the table before it is destroyed, so whatever its
// destruction sets off finds the table whole.
void dropVideoRamp(const MpvPlayer* key)
{
    auto& ramps = videoRamps();
    const auto it = ramps.find(key);
    if (it == ramps.end())
        return;
    std::unique_ptr<VideoRamp> ramp = std::move(it->second);
    ramps.erase(it);
}

QCoro::Task<void> videoNextTurn()
{
    Completer<bool> turn;
    turn.complete(true);
    co_await turn.future();
}

}  // namespace

// A handed player that already plays a file is returned untouched. A handed stream is kept only
// while no local file turns up; with one, it is disposed and the file opened. After that come the
// file, the stream and, if the options allow, a download made because the stream failed. Once the
// token has fired, no further source is tried.
QCoro::Task<VideoPlayerPtr> openAttachmentVideo(Attachment attachment, bool download, VideoCancelToken token,
                                                OpenVideoOptions options)
{
    VideoPlayerPtr handed = options.handed;
    if (handed && !handed->isNetwork())
        co_return handed;
    const PlayerOptions playerOptions = options.options.value_or(PlayerOptions{});
    bool wantFile = download;
    // A stalled stream or a QuickTime video asks for the file even when the caller did not,
    // provided cacheChatVideo agrees.
    if (!wantFile && (options.recoverFromStall ||
                      QString::fromStdString(attachment.mime_type()).toLower() == QLatin1String("video/quicktime")))
        wantFile = cacheChatVideo(attachment);

    std::optional<QString> path;
    try {
        auto asking = videoLocalPath(attachment, token, wantFile, options.prefetch);
        path = co_await asking;
    } catch (...) {
        // A failed lookup only means there is no file, so streaming is still tried. On
        // cancellation with a handed player the error is held back, because that player must first
        // be disposed below; videoOpenSource then throws the cancellation.
        if (token.fired() && !handed)
            throw;
    }

    if (handed) {
        if (!path && !token.fired())
            co_return handed;
        handed->dispose();
        handed.reset();
    }

    if (path) {
        std::exception_ptr fileFailure;
        try {
            auto opening = videoOpenSource(attachment, path, token, playerOptions);
            co_return co_await opening;
        } catch (...) {
            fileFailure = std::current_exception();
        }
        // Without a cancellation, a file that does not open leads on to the stream.
        if (token.fired())
            std::rethrow_exception(fileFailure);
    }

    std::exception_ptr streamFailure;
    try {
        auto opening = videoOpenSource(attachment, std::nullopt, token, playerOptions);
        co_return co_await opening;
    } catch (...) {
        streamFailure = std::current_exception();
    }
    // The download is a last resort: it is skipped when a file was already asked for or found,
    // since that road has been tried. The caller then gets the stream's error.
    if (token.fired() || wantFile || path || !options.downloadOnStreamFailure || !cacheChatVideo(attachment))
        std::rethrow_exception(streamFailure);
    std::optional<QString> downloaded;
    try {
        auto asking = videoLocalPath(attachment, token, true, options.prefetch);
        downloaded = co_await asking;
    } catch (...) {
        if (token.fired())
            throw;
    }
    if (!downloaded)
        std::rethrow_exception(streamFailure);
    auto opening = videoOpenSource(attachment, downloaded, token, playerOptions);
    co_return co_await opening;
}

VideoStallWatch::VideoStallWatch(VideoPlayerPtr player, std::function<void()> onStall, double minimumProgress,
                                 std::function<bool()> playbackRequested)
    : _player(std::move(player))
    , _onStall(std::move(onStall))
    , _minimumProgress(minimumProgress)
    , _playbackRequested(std::move(playbackRequested))
{
    // Only a network player is linked; for a local file or no player the watch stays idle unless
    // observe is called directly.
    if (!_player || !_player->isNetwork())
        return;
    _link = connect(_player.get(), &MpvPlayer::changed, this, [this] { observe(_player->value()); });
}

VideoStallWatch::~VideoStallWatch() { dispose(); }

void VideoStallWatch::dispose()
{
    _check.stop();
    QObject::disconnect(_link);
}

bool VideoStallWatch::countsAsPlaying(const PlayerValue& value) const
{
    if (_playbackRequested && !_playbackRequested())
        return false;
    // Buffering counts as playing only when the caller supplied playbackRequested and it says yes.
    // Without it, a buffering player that does not report playing is not watched.
    const bool moving = value.playing || (value.buffering && _playbackRequested && _playbackRequested());
    return moving && !value.completed && !value.hasError();
}

void VideoStallWatch::observe(const PlayerValue& value)
{
    _seen = value;
    if (!countsAsPlaying(value)) {
        _check.stop();
        return;
    }
    // The first value of a window only sets the starting position; progress is summed from the
    // second on.
    if (!_check.isActive()) {
        _collectedMs = 0;
        _check.start(windowMs, [this] { check(); });
    } else if (value.positionMs >= _lastPositionMs) {
        // A step back counts only as a loop's wrap, from beyond three quarters of the length. With
        // a length of 10,000 ms, going from 9,800 to 300 adds 500 ms; going from 5,000 to 300 adds
        // nothing.
        _collectedMs += double(value.positionMs - _lastPositionMs);
    } else if (value.looping && double(_lastPositionMs) > 0.75 * double(value.durationMs)) {
        _collectedMs += double(value.durationMs - _lastPositionMs + value.positionMs);
    }
    _lastPositionMs = value.positionMs;
}

void VideoStallWatch::check()
{
    if (!countsAsPlaying(_seen))
        return;
    // At speed 1 and the default 0.25, a window needs 2,000 ms of progress; at speed 2 it needs
    // 4,000 ms.
    const double required = double(windowMs) * _seen.speed * _minimumProgress;
    if (_collectedMs < required) {
        dlog(QStringLiteral("video: stream stalled at ") + QString::number(_seen.positionMs) + QStringLiteral(" ms"));
        // The callback may destroy this watch, so it runs from a local copy, after the timer and
        // the link are gone and with no member touched afterwards.
        auto onStall = _onStall;
        dispose();
        if (onStall)
            onStall();
        return;
    }
    // Feeding the last value in again goes on watching without waiting for a change, which a
    // frozen stream might not send.
    observe(_seen);
}

QCoro::Task<void> playSoftly(VideoPlayerPtr player, std::function<bool()> canPlay)
{
    if (!player)
        co_return;
    if (canPlay) {
        if (!canPlay())
            co_return;
        const PlayerValue& value = player->value();
        // A video at its end starts over. The seek is a wait, so canPlay is asked again after it.
        if (value.durationMs > 0 && (value.positionMs >= value.durationMs || value.completed)) {
            Future<bool> seeking = player->seekTo(0);
            co_await seeking;
            if (!canPlay())
                co_return;
        }
    }
    const double volume = player->volume();
    // A muted player has no level to fade up to, and one already playing would audibly dip, so
    // both just play.
    if (volume == 0 || player->value().playing) {
        player->play();
        co_return;
    }
    player->setVolume(0);
    auto turn = videoNextTurn();
    co_await turn;
    if (player->isDisposed() || (canPlay && !canPlay()))
        co_return;
    player->play();
    auto played = videoNextTurn();
    co_await played;
    // Disposed meanwhile: no fade for it.
    if (player->isDisposed())
        co_return;
    // The fade holds the player weakly, so a running ramp does not keep it alive. The raw pointer
    // serves only as the table's key and is not dereferenced.
    std::weak_ptr<MpvPlayer> weak = player;
    const MpvPlayer* key = player.get();
    auto ramp = rampVolume(
        [weak](double level) {
            if (auto held = weak.lock())
                held->setVolume(level);
        },
        [weak, canPlay]() -> double {
            auto held = weak.lock();
            if (!held || held->isDisposed() || (canPlay && !canPlay()))
                return -1;
            return held->volume();
        },
        volume);
    dropVideoRamp(key);
    auto entry = std::make_unique<VideoRamp>();
    entry->timer = std::move(ramp);
    // A player at its end or in error is already stopped, so its disposal
    // changes no state: the disposal itself ends the fade.
    entry->ended = QObject::connect(player.get(), &MpvPlayer::disposed, [key] { dropVideoRamp(key); });
    entry->gone = QObject::connect(player.get(), &QObject::destroyed, [key] { dropVideoRamp(key); });
    videoRamps()[key] = std::move(entry);
}

void handVideo(std::int64_t id, VideoPlayerPtr player)
{
    auto& handed = videoHandOver().handed;
    const auto it = handed.find(id);
    // Handing over the same player twice must not dispose it; only a different one it displaces is
    // disposed.
    if (it != handed.end() && it->second && it->second != player)
        it->second->dispose();
    handed[id] = std::move(player);
}

VideoPlayerPtr takeHandedVideo(std::int64_t id)
{
    auto& handed = videoHandOver().handed;
    const auto it = handed.find(id);
    if (it == handed.end())
        return nullptr;
    VideoPlayerPtr player = std::move(it->second);
    handed.erase(it);
    return player;
}

// A second taker for the same id replaces the first without calling it.
VideoTaker awaitVideoBack(std::int64_t id, VideoTaker taker)
{
    videoHandOver().takers[id] = taker;
    return taker;
}

void giveVideoBack(std::int64_t id, VideoPlayerPtr player)
{
    auto& takers = videoHandOver().takers;
    const auto it = takers.find(id);
    if (it == takers.end()) {
        if (player)
            player->dispose();
        return;
    }
    // The entry goes before the call, so the taker can register for the same id again without its
    // new entry being erased.
    VideoTaker taker = std::move(it->second);
    takers.erase(it);
    taker(std::move(player));
}

void cancelVideoBack(std::int64_t id) { videoHandOver().takers.erase(id); }

void dropHandedVideos()
{
    // The table is emptied before any player is disposed, so whatever a disposal sets off cannot
    // disturb the loop. The takers are dropped uncalled.
    auto handed = std::exchange(videoHandOver().handed, {});
    videoHandOver().takers.clear();
    for (auto& [id, player] : handed) {
        if (player)
            player->dispose();
    }
}

void resetVideoHandOver()
{
    dropHandedVideos();
    auto ramps = std::exchange(videoRamps(), {});
    ramps.clear();
}

}  // namespace kestu
