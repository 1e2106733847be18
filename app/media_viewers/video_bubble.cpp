/*
 * Shows a video attachment inside a message: a still first, then a silent looping preview or
 * playback with sound, and on request the full-screen gallery. Visibility reports feed a shared
 * election; its winner opens a player after a short calm, and applyPlayback starts or pauses that
 * player as the conditions change. Opening, poster making and full screen are coroutines, so after
 * their waits they check a cancel token or a weak pointer before touching the bubble. A bubble
 * holds one player at a time, which it gives up through disposeController or hands to the gallery
 * and may get back through adopt. Sound is claimed through a value shared by the bubbles, and
 * losing the claim pauses and mutes this one.
 */
#include "app/media_viewers/video_bubble.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/desktop_log.h"
#include "app/core/settings.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/media_views/visible_media.h"
#include "app/media_viewers/fullscreen_video.h"
#include "app/media_viewers/media_gallery.h"
#include "app/playback/mpv_library.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_positions.h"
#include "app/media/recording.h"
#include "app/playback/video_probe.h"

#include "app/theme/skin_paint.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/scroll_state.h"

namespace kestu {

namespace {

constexpr Icon videoBubbleFilm{0xe02c};
// A spot this close to the end counts as finished, so playing again starts over: at 9800 of 10000
// ms, 200 are left and the video restarts at 0.
constexpr std::int64_t videoBubbleEndMarginMs = 250;

// The corner mark of the expand button: two arms meeting at the upper right.
void videoBubbleCorner(QPainter& p, const QRectF& square)
{
    const double s = square.width();
    QPainterPath path;
    path.moveTo(square.topLeft() + QPointF(0.38 * s, 0.2 * s));
    path.lineTo(square.topLeft() + QPointF(0.8 * s, 0.2 * s));
    path.lineTo(square.topLeft() + QPointF(0.8 * s, 0.62 * s));
    p.setBrush(Qt::NoBrush);
    // The wide dark stroke goes under the thin white one and leaves an outline that keeps the mark
    // readable on a bright picture.
    p.setPen(QPen(QColor(0, 0, 0, 115), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// In the box's own coordinates: with a box 240 wide the square runs from x = 202 to 234. Drawing
// and hit testing both use it, so they can't drift apart.
QRectF videoBubbleExpand(QSizeF box) { return QRectF(box.width() - 6 - 32, 6, 32, 32); }

// Hidden or suspended: nothing is made for a screen nobody sees.
bool videoBubbleInBackground()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}

}  // namespace

// The soft start's check: the player held weakly, so the check kept by the
// start never keeps the player alive.
std::function<bool()> videoBubbleCheck(QPointer<VideoBubble> self, const VideoPlayerPtr& player)
{
    std::weak_ptr<VideoPlayer> weak = player;
    return [self, weak] {
        const VideoPlayerPtr held = weak.lock();
        // Evaluated anew at each call. The player must still be the bubble's own and the bubble
        // still loud, so a start is refused once the sound was lost or the player replaced.
        return self && held && self->canPlayInline(held) && self->loud();
    };
}

// Fills the shared attachment hooks: one makes a bubble for a video, the other opens the gallery
// on a run of attachments.
void installMediaViewers()
{
    AttachmentViewHooks& hooks = attachmentViewHooks();
    hooks.video = [](const AttachmentViewArgs& args) -> std::unique_ptr<AttachmentPiece> {
        return std::make_unique<VideoBubble>(args);
    };
    hooks.openGallery = [](QWidget* host, const std::vector<Attachment>& gallery, int start,
                           const std::optional<MediaSource>& source) {
        GalleryOptions options;
        options.source = source;
        // The data comes in as parameters because those are copied into the coroutine's frame.
        // Captures would live in the lambda object, which is gone while the gallery is still open.
        auto opening = [](QPointer<QWidget> view, std::vector<Attachment> list, int at,
                          GalleryOptions given) -> QCoro::Task<void> {
            if (!view)
                co_return;
            auto shown = openMediaGallery(view, std::move(list), at, std::move(given));
            co_await std::move(shown);
        };
        runLogged(opening(QPointer<QWidget>(host), gallery, start, options), QStringLiteral("media gallery"));
    };
}

// --- the election ---

void VideoAutoplay::report(std::int64_t id, double fraction)
{
    auto it = std::find_if(_order.begin(), _order.end(), [id](const auto& e) { return e.first == id; });
    if (fraction > bar) {
        if (it != _order.end())
            it->second = fraction;
        else
            _order.emplace_back(id, fraction);
    } else if (it != _order.end()) {
        _order.erase(it);
    }
    // An id of 0 stands for no winner, which is the result when no entry is above the bar.
    std::int64_t candidate = 0;
    double level = bar;
    for (const auto& [entry, f] : _order) {
        bool takes = false;
        if (f > level + tie)
            takes = true;
        else if (std::abs(f - level) <= tie)
            takes = entry > candidate;
        if (takes) {
            candidate = entry;
            // A higher id that wins a tie with a slightly smaller fraction doesn't lower the
            // level, so a row of near ties can't drift down to a much less visible video.
            if (f > level)
                level = f;
        }
    }
    _winner.setValue(candidate);
}

void VideoAutoplay::reset()
{
    _order.clear();
    _winner.setValue(0);
}

VideoAutoplay& videoAutoplay()
{
    static VideoAutoplay election;
    return election;
}

double videoFraction(const PlayerValue& value)
{
    // An unopened player or an unknown length gives 0 and avoids a division by zero. The clamp
    // holds a position past the end at 1.
    if (!value.initialized || value.durationMs <= 0)
        return 0;
    return std::clamp(double(value.positionMs) / double(value.durationMs), 0.0, 1.0);
}

// --- the bubble ---

VideoBubble::VideoBubble(const AttachmentViewArgs& args, QObject* parent)
    : AttachmentPiece(parent)
    , _args(args)
{
    // The run's first player would otherwise wait on the UI thread while
    // libmpv and its libraries are opened (a tenth of a second); the
    // bubble shows its poster meanwhile.
    preloadPlayback();
    const Attachment& a = _args.attachment;
    // With a thumbnail the still comes from the cache, and posterAllowed then rules out making one
    // here.
    if (a.has_thumbnail()) {
        CachedImageParams params;
        params.id = a.id();
        params.size = a.size();
        params.category = MediaCategory::thumb;
        params.thumb = true;
        params.whenVisible = _args.lazy;
        params.fit = isVideoMessage() ? ImageFit::cover : ImageFit::contain;
        _thumb = std::make_unique<CachedImage>(params);
        connect(_thumb.get(), &CachedImage::changed, this, &AttachmentPiece::changed);
    }
    // These signals cover the election, the settings, scrolling, the two gates and the sound
    // claim. With `this` as the context object the connections end with the bubble.
    connect(&videoAutoplay().winner(), &ChangeNotifier::changed, this, [this] { applyPlayback(); });
    connect(&appSettings(), &SettingsController::changed, this, [this] { applyPlayback(); });
    connect(&isScrolling(), &ChangeNotifier::changed, this, [this] { onScrollSettled(); });
    connect(&mediaSilenced(), &ChangeNotifier::changed, this, [this] { onGate(); });
    connect(&micRecording(), &ChangeNotifier::changed, this, [this] { onGate(); });
    connect(&loudMedia(), &ChangeNotifier::changed, this, [this] { onLoudMedia(); });
}

VideoBubble::~VideoBubble()
{
    cancelPoster();
    cancelVideoBack(id());
    releaseLoud(id());
    // A fraction of 0 takes the entry out of the election. Left in, a destroyed bubble could stay
    // the winner and keep the others from playing.
    if (autoplays())
        videoAutoplay().report(id(), 0);
    _creationTimer.stop();
    disposeController(false);
}

bool VideoBubble::isVideoMessage() const
{
    return QString::fromStdString(_args.attachment.filename()).startsWith(QLatin1String("vmsg_"));
}

// Its prefix extends the one isVideoMessage looks for, so a mirrored video is a message too:
// "vmsg_m1" is both, "vmsg_1" just a message.
bool VideoBubble::mirrored() const
{
    return QString::fromStdString(_args.attachment.filename()).startsWith(QLatin1String("vmsg_m"));
}

// Decides who takes part in the election. A video that doesn't gets no silent preview, and a
// player reaches it just through adopt.
bool VideoBubble::autoplays() const
{
    return isVideoMessage() || _args.lazy || _args.attachment.size() <= autoplayLimitBytes;
}

bool VideoBubble::gated() const { return mediaSilenced().value() || micRecording().value(); }

// Asked when the creation timer is set and again when it fires, since the conditions can change in
// between. `_failed` keeps a video that would not open from being tried over and over; a tap on a
// video message clears it.
bool VideoBubble::wantsController() const
{
    return _pageActive && autoplays() && videoAutoplay().winner().value() == id() && _visible && !_player &&
           !_failed && appSettings().value().autoplayVideos && !_handedOff && !_inFullScreen && !gated();
}

// Comparing with `_player` turns away a player that was replaced or given up while a coroutine was
// waiting.
bool VideoBubble::canPlayInline(const VideoPlayerPtr& player) const
{
    return _pageActive && player && player == _player && !gated() && !_inFullScreen;
}

void VideoBubble::onVisibility(double fraction)
{
    // Kept so that setPageActive can report the same fraction again when the page comes back.
    _fraction = fraction;
    _visible = fraction > VideoAutoplay::bar;
    if (autoplays())
        videoAutoplay().report(id(), _pageActive ? fraction : 0);
    // Each report stops the countdown, and scheduleInit below starts it afresh, so a player is
    // opened after the visibility has stopped changing.
    _creationTimer.stop();
    if (fraction > 0 && !isScrolling().value()) {
        schedulePoster();
        if (wantsController())
            scheduleInit();
    }
    if (fraction <= 0) {
        // A video that was shown in full screen doesn't preview again until its bubble has left
        // the view. While the gallery is open the mark must stay, since the bubble may well report
        // 0 beneath it.
        if (!_inFullScreen)
            _handedOff = false;
        cancelPoster();
        // Out of view the player is freed; a bubble still partly in view but under the bar keeps
        // it, paused by applyPlayback.
        disposeController();
    }
    applyPlayback();
}

void VideoBubble::onScrollSettled()
{
    // The scroll flag signals both its start and its end; there is something to do just at the
    // end.
    if (isScrolling().value())
        return;
    if (wantsController())
        scheduleInit();
    if (_visible)
        schedulePoster();
}

void VideoBubble::setPageActive(bool active)
{
    if (_pageActive == active)
        return;
    // Set before the report: a changed winner leads to applyPlayback, which reads this flag.
    _pageActive = active;
    if (autoplays())
        videoAutoplay().report(id(), active ? _fraction : 0);
    if (active) {
        // Coming back is handled like the end of a scroll. On leaving, a silent preview loses its
        // player at once, while a loud video keeps its own.
        onScrollSettled();
    } else if (!_loud) {
        cancelPoster();
        _creationTimer.stop();
        disposeController(false);
    }
}

// --- the poster ---

bool VideoBubble::posterAllowed() const
{
    // `_posterJob` doubles as the sign that a job is running, so a second one can't start beside
    // it.
    return _pageActive && !videoBubbleInBackground() && !_inFullScreen && !_handedOff &&
           !_args.attachment.has_thumbnail() && _poster.isNull() && !_posterJob;
}

void VideoBubble::schedulePoster()
{
    if (!posterAllowed())
        return;
    QPointer<VideoBubble> self = this;
    _posterTimer.start(posterCalmMs, [self] {
        if (self)
            self->ensurePoster();
    });
}

void VideoBubble::ensurePoster()
{
    // The conditions are checked again because the calm delay has passed since schedulePoster.
    // Video messages and files over the limit get no poster made.
    if (!posterAllowed() || !_visible || isVideoMessage() || _args.attachment.size() > posterLimitBytes)
        return;
    auto job = std::make_shared<VideoCancelToken>();
    _posterJob = job;
    runLogged(runPoster(job), QStringLiteral("video poster"));
}

QCoro::Task<void> VideoBubble::runPoster(std::shared_ptr<VideoCancelToken> job)
{
    QPointer<VideoBubble> self = this;
    // Copied into the coroutine's frame, because the bubble and its `_args` may be destroyed
    // during a wait.
    const Attachment attachment = _args.attachment;
    // Any failure or cancellation ends the job quietly: the film icon stays.
    try {
        Future<QString> fetching =
            mediaCache().prefetch(attachment.id(), attachment.size(), MediaCategory::video, job->future());
        const QString file = co_await fetching;
        if (job->fired())
            throw MediaDownloadCancelled();
        const QString path = MediaCache::playablePath(file);
        auto probing = probeVideo(path);
        const std::optional<VideoMeasure> measure = co_await std::move(probing);
        // The probe isn't given the token, so a cancelled job still waits for it and drops the
        // result here. The same goes for the poster below.
        if (job->fired())
            throw MediaDownloadCancelled();
        if (measure && measure->width > 0 && measure->height > 0) {
            runLogged(media().reportMediaSize(attachment.id(), measure->width, measure->height),
                      QStringLiteral("video size"));
            // size() prefers the measured sides, so the bubble takes its true proportions before
            // the poster exists.
            if (self) {
                self->_probed = QSize(measure->width, measure->height);
                Q_EMIT self->changed();
            }
        }
        auto making = videoPoster(path);
        const std::optional<QByteArray> jpeg = co_await std::move(making);
        if (!jpeg || job->fired())
            throw MediaDownloadCancelled();
        if (self) {
            self->_poster = QImage::fromData(*jpeg, "JPEG");
            Q_EMIT self->changed();
        }
        // Other clients get it as the video's thumbnail.
        auto uploading = media().uploadThumbnail(attachment.id(), *jpeg);
        co_await std::move(uploading);
    } catch (...) {
    }
    // A cancelled job can end after a newer one has begun, and must not clear that one. A failed
    // job leaves no mark, so a later visibility report may try again.
    if (self && self->_posterJob == job)
        self->_posterJob.reset();
}

void VideoBubble::cancelPoster()
{
    _posterTimer.stop();
    // The member is emptied before the token fires, so whatever runs from the firing finds no job
    // in place.
    if (auto job = std::exchange(_posterJob, nullptr))
        job->fire();
}

// Leaving the screen counts as a visibility of 0, with all that follows: out of the election,
// poster job cancelled, player freed. Coming back waits for the next visibility report.
void VideoBubble::setOnScreen(bool onScreen)
{
    if (!onScreen && _fraction > 0)
        onVisibility(0);
}

void VideoBubble::scheduleInit()
{
    QPointer<VideoBubble> self = this;
    // The delay spares opening a player for a video that is merely scrolled past.
    _creationTimer.start(creationCalmMs, [self] {
        if (self && !isScrolling().value() && self->wantsController())
            self->ensureController();
    });
}

void VideoBubble::ensureController()
{
    // `_creation` is set for as long as an opening runs, so repeated calls can't open two players.
    if (!_pageActive || gated() || _inFullScreen || _player || _failed || _creation)
        return;
    auto token = std::make_shared<VideoCancelToken>();
    _creation = token;
    const bool playWhenReady = _loud;
    runLogged(creating(token, playWhenReady), QStringLiteral("video bubble"));
}

// Opens a player and sets it up in stages: volume and looping, the remembered spot, the true size,
// the signals, and last the start. `_ready` stays false until the signals are connected, so
// applyPlayback leaves a half-prepared player alone. A token fired meanwhile ends the work at the
// next check.
QCoro::Task<void> VideoBubble::creating(std::shared_ptr<VideoCancelToken> token, bool playWhenReady)
{
    QPointer<VideoBubble> self = this;
    const Attachment attachment = _args.attachment;
    const std::int64_t vid = id();
    const bool rec = isVideoMessage();
    OpenVideoOptions options;
    // A silent preview fetches behind what the user waits for.
    options.prefetch = !_loud;
    VideoPlayerPtr player;
    try {
        auto opening = openAttachmentVideo(attachment, rec, *token, options);
        player = co_await std::move(opening);
        // The player isn't installed yet, so nobody else would dispose it. Once it sits in
        // `_player`, disposeController answers for it.
        if (!self || token->fired()) {
            if (player)
                player->dispose();
            co_return;
        }
        _player = player;
        _adopted = false;
        player->setVolume(_loud ? 1 : 0);
        player->setLooping(autoplays() && !_loud);
        if (_loud && !rec) {
            if (auto spot = playbackPositions().videoPositionOf(vid, player->value().durationMs)) {
                Future<bool> seeking = player->seekTo(*spot);
                co_await seeking;
                // Nothing to dispose here: with the player installed, both a fired token and a
                // destroyed bubble have been through disposeController.
                if (!self || token->fired())
                    co_return;
            }
        }
        // The server learns a size it lacks or holds turned.
        const QSize upright = player->uprightSize();
        if (upright.width() > 0 && upright.height() > 0) {
            const int w = int(attachment.width());
            const int h = int(attachment.height());
            const bool missing = w < 1 || h < 1;
            // The stored sides are the true ones swapped: stored 1920x1080 against an upright
            // 1080x1920. A square looks the same either way, so it is left out.
            const bool turned = w == upright.height() && h == upright.width() && w != h;
            if (missing || turned)
                runLogged(media().reportMediaSize(attachment.id(), upright.width(), upright.height()),
                          QStringLiteral("video size"));
            if (w != upright.width() || h != upright.height())
                _probed = upright;
        }
        _tickLink = connect(player.get(), &MpvPlayer::changed, this, [this] { tick(); });
        _frameLink = connect(player.get(), &MpvPlayer::frameReady, this, [this] { Q_EMIT changed(); });
        _ready = true;
        Q_EMIT changed();
        if (_resumeAt) {
            const std::int64_t at = *_resumeAt;
            // Cleared before the wait, so the spot is used for one opening and not again for a
            // later one.
            _resumeAt.reset();
            _loud = true;
            player->setLooping(false);
            player->setVolume(1);
            // A spot at or past the end isn't sought, and the video begins at its start.
            if (at < player->value().durationMs) {
                Future<bool> seeking = player->seekTo(at);
                co_await seeking;
                if (!self || token->fired())
                    co_return;
            }
            if (playWhenReady && canPlayInline(player)) {
                takeSound();
                runLogged(playSoftly(player, videoBubbleCheck(self, player)),
                          QStringLiteral("video play"));
            }
        } else if (_loud) {
            // Asked again because a gate may have closed or the page gone away while the file was
            // opening.
            if (canPlayInline(player)) {
                takeSound();
                runLogged(playSoftly(player, videoBubbleCheck(self, player)),
                          QStringLiteral("video play"));
            }
        } else {
            applyPlayback();
        }
    } catch (const MediaDownloadCancelled&) {
        // An installed player goes through disposeController, which also resets the state around
        // it. One that never got that far is disposed directly.
        if (self && self->_player == player && player)
            self->disposeController();
        else if (player && (!self || self->_player != player))
            player->dispose();
    } catch (...) {
        // An error after a cancellation isn't a failure of the video, so it is neither logged nor
        // remembered in `_failed`.
        if (self && !token->fired()) {
            dlog(QStringLiteral("video: ") + QString::number(vid) + QStringLiteral(" would not open (") +
                 videoEngineName() + QStringLiteral("): ") + videoFailureText(std::current_exception()));
            if (self->_player == player)
                self->disposeController(false);
            else if (player)
                player->dispose();
            self->_failed = true;
            Q_EMIT self->changed();
        } else if (player && (!self || self->_player != player)) {
            player->dispose();
        }
    }
    // By now a newer opening may have put its own token here, which must stay.
    if (self && self->_creation == token)
        self->_creation.reset();
}

// Brings the player in line with the election, settings, page and gates; called whenever one of
// them may have changed. It starts just silent previews. Loud playback is left alone unless the
// page, a gate, full screen or lost visibility forbids it.
void VideoBubble::applyPlayback()
{
    if (!_ready || !_player) {
        if (wantsController() && !isScrolling().value())
            scheduleInit();
        // Another video won while this one was still opening. An opening asked for with sound goes
        // on regardless.
        if (videoAutoplay().winner().value() != id() && !_loud && _creation)
            disposeController();
        return;
    }
    // Outside the election there is no preview to steer, so a player that came back from the
    // gallery is left as it is.
    if (!autoplays())
        return;
    const bool playing = _player->value().playing;
    if (!canPlayInline(_player)) {
        if (playing)
            _player->pause();
        return;
    }
    if (!_visible) {
        if (playing)
            _player->pause();
        // Must come before `_loud` is cleared, because rememberSpot skips silent videos that
        // autoplay.
        rememberSpot();
        _loud = false;
        return;
    }
    if (_loud)
        return;
    if (appSettings().value().autoplayVideos && videoAutoplay().winner().value() == id() && !_handedOff) {
        if (!playing) {
            // The player may have been loud before, so volume and looping are set again for the
            // preview.
            _player->setVolume(0);
            _player->setLooping(true);
            _player->play();
        }
    } else if (playing) {
        _player->pause();
    }
}

// Gives up the player and any opening under way, and resets what depended on them. Works with
// neither present, so callers needn't check. With `redraw` false no change is signalled for the
// lost player.
void VideoBubble::disposeController(bool redraw)
{
    if (_creation) {
        // Fired before the reference is dropped, so the coroutine sees at its next check that it
        // has been cancelled.
        _creation->fire();
        _creation.reset();
    }
    // Needs both `_player` and `_loud` as they were, so it comes before either is cleared.
    rememberSpot();
    const bool wasLoud = _loud;
    _loud = false;
    if (wasLoud)
        startGrowth(false);
    if (_player) {
        // The links are cut first, so nothing the player signals while being disposed reaches this
        // bubble.
        disconnect(_tickLink);
        disconnect(_frameLink);
        // Moved to a local, so the member is already empty if disposing leads back into this
        // bubble.
        VideoPlayerPtr player = std::move(_player);
        _player.reset();
        player->dispose();
        _playing = false;
        _ready = false;
        _awake.setHolding(false);
        _frame = QImage();
        if (redraw)
            Q_EMIT changed();
    }
}

void VideoBubble::rememberSpot()
{
    if (!_player || !_player->value().initialized)
        return;
    // A looping silent preview would otherwise overwrite the spot where the user stopped watching.
    if (autoplays() && !_loud)
        return;
    const PlayerValue& v = _player->value();
    playbackPositions().rememberVideo(id(), v.positionMs, v.durationMs, !isVideoMessage());
}

// Other bubbles hear of the claim through loudMedia() and fall silent in onLoudMedia; this one
// recognises its own id and carries on.
void VideoBubble::takeSound() { claimLoud(id()); }

void VideoBubble::tick()
{
    if (!_player)
        return;
    if (_loud)
        rememberSpot();
    const bool playing = _player->value().playing;
    // The hold is tied to sound and playback together, so silent previews and paused videos don't
    // keep it.
    _awake.setHolding(_loud && playing);
    // Compared with the last known state, so growing and shrinking start once for each change and
    // not on each tick.
    if (playing != _playing) {
        _playing = playing;
        startGrowth(isVideoMessage() && _loud && playing);
        Q_EMIT changed();
    } else if (isVideoMessage() && _loud) {
        // A loud video message redraws on each tick for its countdown and progress line.
        Q_EMIT changed();
    }
}

void VideoBubble::onGate()
{
    // With the gates open this is a fresh start: an opening may be scheduled, and applyPlayback
    // settles the rest.
    if (!gated()) {
        if (wantsController())
            scheduleInit();
        applyPlayback();
        return;
    }
    // A recording that interrupts sound lets it go on at the same spot after.
    if (!mediaSilenced().value() && _loud && _player && _player->value().playing)
        _resumeAt = _player->value().positionMs;
    else
        _resumeAt.reset();
    // Comes after the resume spot is taken, since it drops the player and clears `_loud`. The next
    // opening reads that spot in creating.
    disposeController();
}

void VideoBubble::onLoudMedia()
{
    // Concerns just a loud bubble that no longer holds the claim; the bubble that made the claim
    // finds its own id here.
    if (!_loud || loudMedia().value() == id())
        return;
    // A loud opening that isn't finished is dropped, as there is no prepared player to pause yet.
    if (_creation && !_ready) {
        disposeController();
        return;
    }
    rememberSpot();
    if (_player) {
        _player->pause();
        _player->setVolume(0);
    }
    _loud = false;
    startGrowth(false);
    Q_EMIT changed();
}

// An ordinary video opens in full screen. A video message toggles in place: opened with sound if
// there is no player, paused if it plays aloud, otherwise played with sound.
void VideoBubble::tapVideo(QWidget* host)
{
    if (!isVideoMessage()) {
        openFullscreen(host);
        return;
    }
    if (_inFullScreen || gated())
        return;
    if (!_player) {
        if (_creation)
            return;
        // A tap gives a video that failed to open another try.
        _failed = false;
        // Set before the opening begins, because creating takes volume, looping and the final
        // start from it.
        _loud = true;
        claimLoud(id());
        ensureController();
        Q_EMIT changed();
        return;
    }
    if (!_ready)
        return;
    const PlayerValue& v = _player->value();
    if (_loud && v.playing) {
        _player->pause();
        rememberSpot();
        runLogged(playbackPositions().flush(), QStringLiteral("video positions"));
        Q_EMIT changed();
        return;
    }
    // Three cases: a finished video starts over, a silent preview jumps to the remembered spot or
    // to 0 and not to where its loop happens to be, and a loud one that was paused goes on from
    // where it stands.
    if (v.completed || (v.durationMs > 0 && v.durationMs - v.positionMs <= videoBubbleEndMarginMs)) {
        _player->seekTo(0);
    } else if (!_loud) {
        const auto spot = playbackPositions().videoPositionOf(id(), v.durationMs);
        _player->seekTo(spot && *spot < v.durationMs ? *spot : 0);
    }
    // Must be set before the soft start, whose check refuses a bubble that isn't loud.
    _loud = true;
    _player->setLooping(false);
    _player->setVolume(1);
    takeSound();
    VideoPlayerPtr player = _player;
    QPointer<VideoBubble> self = this;
    runLogged(playSoftly(player, videoBubbleCheck(self, player)),
              QStringLiteral("video play"));
    Q_EMIT changed();
}

void VideoBubble::openFullscreen(QWidget* host)
{
    if (_inFullScreen || !_pageActive)
        return;
    // Set before the coroutine starts, so a second tap can't open another gallery and nothing
    // plays inline meanwhile.
    _inFullScreen = true;
    runLogged(showFullscreen(QPointer<QWidget>(host)), QStringLiteral("video full screen"));
}

// Hands a usable player to the gallery, waits until the gallery closes, then restores the bubble
// from the position it reports. The bubble may be destroyed during the wait, so `vid` is kept
// apart from it.
QCoro::Task<void> VideoBubble::showFullscreen(QPointer<QWidget> host)
{
    QPointer<VideoBubble> self = this;
    const std::int64_t vid = id();
    if (_creation && !_ready)
        disposeController();
    std::optional<std::int64_t> start;
    // Taken while the player is still here. A loud one at 4000 of 10000 ms starts the gallery at
    // 4000, one at 9800 starts it at 0, and a silent preview passes no start.
    if (_loud && _player && _player->value().initialized) {
        const PlayerValue& v = _player->value();
        start = v.completed || (v.durationMs > 0 && v.durationMs - v.positionMs <= videoBubbleEndMarginMs)
                    ? 0
                    : v.positionMs;
    }
    _handedOff = true;
    // A silent preview that has begun isn't handed over but disposed. A player adopted from an
    // earlier gallery doesn't count as one, even when it is silent.
    const bool preview = !isVideoMessage() && !_loud && !_adopted && _player &&
                         (_player->value().playing || _player->value().positionMs > 0);
    if (!_player || !_ready || _player->value().hasError() || preview) {
        disposeController();
    } else {
        _player->pause();
        // Cut before the player leaves, or it would go on driving this bubble's ticks and redraws
        // from the gallery.
        disconnect(_tickLink);
        disconnect(_frameLink);
        handVideo(vid, std::move(_player));
        _player.reset();
        _playing = false;
        _ready = false;
        Q_EMIT changed();
    }
    takeSound();
    if (!isVideoMessage()) {
        // Registered before the gallery opens, so a player can be returned at any time from then
        // on. If the bubble is gone by then, the callback disposes the player, as it has no other
        // owner.
        awaitVideoBack(vid, [self](VideoPlayerPtr player) {
            if (self)
                self->adopt(std::move(player));
            else if (player)
                player->dispose();
        });
    }
    std::vector<Attachment> list = _args.gallery;
    int index = 0;
    // With fewer than two attachments in the run the gallery shows this video alone; otherwise
    // galleryFor supplies the list and this video's place in it.
    if (list.size() >= 2) {
        auto [gallery, at] = galleryFor(_args.attachment, list);
        list = std::move(gallery);
        index = at;
    } else {
        list = {_args.attachment};
    }
    std::optional<std::int64_t> reached;
    if (host) {
        GalleryOptions options;
        options.source = _args.source;
        options.startAtMs = start;
        auto opening = openMediaGallery(host, list, index, options);
        reached = co_await std::move(opening);
    }
    // A player nobody took out of the hand-over is disposed here. This and the cancellation touch
    // shared state, so they come before the check that the bubble still exists.
    if (VideoPlayerPtr left = takeHandedVideo(vid))
        left->dispose();
    cancelVideoBack(vid);
    if (!self)
        co_return;
    _inFullScreen = false;
    if (!reached) {
        _loud = false;
        applyPlayback();
    } else {
        // A reported position above 0 counts as watched, and the bubble comes back with sound.
        _loud = *reached > 0;
        if (!_ready) {
            // Without a prepared player the position waits in `_resumeAt` until creating has
            // opened one.
            _resumeAt = *reached > 0 ? std::optional<std::int64_t>(*reached) : std::nullopt;
        } else if (_player) {
            // A small gap isn't worth a seek: at 5000 with 5400 reported the player stays, with
            // 7000 reported it seeks.
            if (std::abs(_player->value().positionMs - *reached) > 1000)
                _player->seekTo(*reached);
            _player->pause();
        }
    }
    Q_EMIT changed();
    if (wantsController())
        scheduleInit();
}

// Takes over a player returned from full screen and, from the call on, its ownership: one that
// can't be used is disposed, not left to the caller.
void VideoBubble::adopt(VideoPlayerPtr player)
{
    if (!player)
        return;
    if (gated() || _player) {
        player->dispose();
        return;
    }
    if (_creation) {
        // The returned player makes an opening under way pointless; firing its token ends it.
        _creation->fire();
        _creation.reset();
    }
    _resumeAt.reset();
    _loud = player->value().durationMs > AttachmentVideo::longVideoMs;
    player->setLooping(false);
    player->setVolume(1);
    _player = std::move(player);
    _adopted = true;
    _tickLink = connect(_player.get(), &MpvPlayer::changed, this, [this] { tick(); });
    _frameLink = connect(_player.get(), &MpvPlayer::frameReady, this, [this] { Q_EMIT changed(); });
    _ready = true;
    // Takes the current state over, so the first tick doesn't mistake it for a change.
    _playing = _player->value().playing;
    Q_EMIT changed();
}

// The scale of a video message at this moment. It moves fast at first and then slows: halfway
// through `growMs`, 1 - 0.5 * 0.5 = 0.75 of the change is done.
double VideoBubble::growth() const
{
    const double t = std::clamp(double(clock().nowMs() - _growStart) / double(growMs), 0.0, 1.0);
    const double eased = 1 - (1 - t) * (1 - t);
    return _growFrom + (_growTo - _growFrom) * eased;
}

void VideoBubble::startGrowth(bool grow)
{
    const double target = grow ? loudGrowth : 1.0;
    // The same target again changes nothing, so repeated calls don't restart a growth in progress.
    if (target == _growTo)
        return;
    // Read before the fields below are overwritten, because growth() computes from them. A
    // reversal midway thus begins at the size on screen and doesn't jump.
    _growFrom = growth();
    _growTo = target;
    _growStart = clock().nowMs();
    QPointer<VideoBubble> self = this;
    _growTick.startPeriodic(16, [self] {
        if (!self)
            return;
        Q_EMIT self->changed();
        // Checked after the redraw, so the final size is still announced before the ticking stops.
        if (clock().nowMs() - self->_growStart >= growMs)
            self->_growTick.stop();
    });
}

// Fits the video's proportions into the limits. In a 1000x800 window with `maxWidth` 900 they are
// 640 and 400: a 1920x1080 video gets 640x360, a 1080x1920 one is cut back to 225x400.
QSizeF VideoBubble::size(double maxWidth, QSizeF window) const
{
    if (isVideoMessage()) {
        const double g = growth();
        return {240 * g, 300 * g};
    }
    const double limitW = std::min({0.7 * window.width(), 640.0, maxWidth});
    const double limitH = window.height() / 2;
    const Attachment& a = _args.attachment;
    // A size measured from the file goes before the one in the attachment, which may be missing or
    // turned.
    QSizeF sides = QSizeF(_probed);
    if (sides.isEmpty() && a.width() >= 1 && a.height() >= 1)
        sides = QSizeF(double(a.width()), double(a.height()));
    if (!sides.isEmpty()) {
        double w = limitW;
        double h = w * sides.height() / sides.width();
        if (h > limitH) {
            h = limitH;
            w = h * sides.width() / sides.height();
        }
        return {w, h};
    }
    // With no size known the bubble is a square: 400 by 400 for the same window.
    const double side = std::min(limitW, limitH);
    return {side, side};
}

void VideoBubble::watch(QWidget* host, const QRectF& box) const
{
    if (!host)
        return;
    // The detector is bound to one widget, so being painted on another replaces it. Otherwise just
    // the box is brought up to date.
    if (_host != host) {
        _host = host;
        delete _detector;
        // Painting is const, but a visibility report changes the bubble, so the callback needs a
        // mutable pointer.
        auto* self = const_cast<VideoBubble*>(this);
        _detector = new VisibilityDetector(host, [self](double f) { self->onVisibility(f); }, self);
    }
    _detector->setBox(box);
    _detector->changed();
}

void VideoBubble::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    // Each paint passes the current box on in the device's coordinates. When the target isn't a
    // widget the cast gives null and watch does nothing.
    watch(dynamic_cast<QWidget*>(p.device()), p.transform().mapRect(box));
    const bool rec = isVideoMessage();
    const double radius = rec ? 24 : std::max(0.0, skin.radius - 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only a picture or the progress line reaches the corners; without them
    // the black is one rounded fill, far cheaper than a rounded clip.
    const bool pictured = (_ready && _player) || _thumb || !_poster.isNull();
    if (pictured) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.setClipPath(clip, Qt::IntersectClip);
        p.fillRect(box, Qt::black);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(box, radius, radius);
    }
    // Mirrors around the box's centre: with the centre at 100, x = 80 lands at 120. Callers wrap
    // it in save and restore, so the text and the badge stay readable.
    const auto flipped = [&] {
        if (mirrored()) {
            p.translate(box.center().x(), 0);
            p.scale(-1, 1);
            p.translate(-box.center().x(), 0);
        }
    };
    if (_ready && _player) {
        // Counted in device pixels, so the frame is sharp on a scaled screen.
        const QSize want = (box.size() * p.device()->devicePixelRatioF()).toSize();
        if (want != _frameSize || _frame.isNull()) {
            _frameSize = want;
        }
        QSize picture = _player->uprightSize();
        if (picture.isEmpty())
            picture = want;
        const QSize renderSize =
            fullscreenVideoScaled(QSizeF(picture), QSizeF(want), rec).toSize().boundedTo(QSize(2048, 2048));
        const QImage frame = _player->renderFrame(renderSize);
        // When the player has no new frame the last one stays, so the picture doesn't flicker to
        // the still.
        if (!frame.isNull())
            _frame = frame;
    }
    // The best picture at hand wins: the player's frame, then the thumbnail, then the poster made
    // here, and the film icon when there is none.
    if (!_frame.isNull() && _ready) {
        p.save();
        flipped();
        const QSizeF drawn = fullscreenVideoScaled(QSizeF(_frame.size()), box.size(), rec);
        QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        if (rec)
            target.adjust(-2, -2, 2, 2);
        p.drawImage(target, _frame);
        p.restore();
    } else if (_thumb) {
        p.save();
        flipped();
        _thumb->paint(p, box, skin);
        p.restore();
    } else if (!_poster.isNull()) {
        p.save();
        flipped();
        const QSizeF drawn = fullscreenVideoScaled(QSizeF(_poster.size()), box.size(), rec);
        p.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), _poster);
        p.restore();
    } else {
        paintIcon(p, videoBubbleFilm, QRectF(box.center() - QPointF(20, 20), QSizeF(40, 40)), 40, skin.subtext);
    }
    // The player is installed but still being prepared. Qt counts angles in sixteenths of a
    // degree, so this is a three-quarter arc from the top, clockwise.
    if (_player && !_ready && !_failed) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(box.center() - QPointF(13, 13), QSizeF(26, 26)), 90 * 16, -270 * 16);
    }
    const bool playing = _player && _player->value().playing;
    // A video message keeps the play badge over its silent preview, since a tap there turns the
    // sound on. An ordinary video hides it while playing.
    const bool badge = rec ? !(playing && _loud) : !playing;
    if (badge) {
        const QRectF capsule(box.center() - QPointF(26, 26), QSizeF(52, 52));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0x66));
        p.drawEllipse(capsule);
        paintIcon(p, Icons::playArrow, capsule, 40, Qt::white);
    }
    if (_ready && _player) {
        const double fraction = videoFraction(_player->value());
        if (rec) {
            const PlayerValue& v = _player->value();
            // Rounded up to whole seconds, so 0:00 appears just at the end: 61200 ms left become
            // 62 and read "-1:02".
            const std::int64_t left = std::max<std::int64_t>(0, (v.durationMs - v.positionMs + 999) / 1000);
            const double lineH = _loud ? 4 : 2.5;
            const QRectF strip(box.left() + 16, box.bottom() - 8 - 24, box.width() - 32, 24);
            if (v.durationMs > 0) {
                QFont font;
                font.setPixelSize(textPx(11));
                font.setWeight(QFont::DemiBold);
                p.setFont(font);
                const QString text = QStringLiteral("-%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
                p.setPen(QColor(0, 0, 0, 222));
                // A dark copy one pixel down and to the right, drawn first, keeps the white text
                // legible on bright pictures.
                p.drawText(QRectF(strip.left() + 1, strip.top() - 20 + 1, strip.width(), 18), Qt::AlignLeft, text);
                p.setPen(Qt::white);
                p.drawText(QRectF(strip.left(), strip.top() - 20, strip.width(), 18), Qt::AlignLeft, text);
            }
            const QRectF line(strip.left(), strip.center().y() - lineH / 2, strip.width(), lineH);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 0x33));
            p.drawRoundedRect(line, 2, 2);
            p.setBrush(QColor(255, 255, 255, 0xF2));
            p.drawRoundedRect(QRectF(line.left(), line.top(), line.width() * fraction, lineH), 2, 2);
        } else {
            const QRectF line(box.left(), box.bottom() - 2.5, box.width(), 2.5);
            p.fillRect(line, QColor(255, 255, 255, 0x33));
            p.fillRect(QRectF(line.left(), line.top(), line.width() * fraction, 2.5), QColor(255, 255, 255, 0xF2));
        }
    }
    if (!rec) {
        QFont font;
        font.setPixelSize(textPx(11));
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 178));
        const QRectF nameBox(box.left() + 8, box.bottom() - 6 - 16, box.width() - 16, 16);
        p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(QString::fromStdString(_args.attachment.filename()), Qt::ElideRight,
                                              int(nameBox.width())));
    } else {
        videoBubbleCorner(p, videoBubbleExpand(box.size()).translated(box.topLeft()));
    }
    p.restore();
    // The clip went with the restore above, so the ring lies whole over the picture's edge.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.hairline);
    p.drawPath(hairlineRing(box.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    p.restore();
}

// Returns whether the tap fell on the video, so a caller can use one that didn't for something
// else.
bool VideoBubble::tap(QPointF local, QSizeF box, QWidget* host)
{
    if (!QRectF(QPointF(), box).contains(local))
        return false;
    // Tested first, because the corner lies inside the box and would otherwise toggle playback. An
    // ordinary video needs no such corner: a tap on it opens full screen anyway.
    if (isVideoMessage() && videoBubbleExpand(box).contains(local)) {
        openFullscreen(host);
        return true;
    }
    tapVideo(host);
    return true;
}

bool VideoBubble::handAt(QPointF local, QSizeF box) const { return QRectF(QPointF(), box).contains(local); }

}  // namespace kestu
