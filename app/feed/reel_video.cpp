/*
 * Plays videos inside a feed, opening a player when a card may play and giving it up when the card
 * leaves. shouldPlay() is the single gate, and syncPlayback() runs after a change that may affect
 * it: it pauses, resumes, or goes through scheduleInit(), init() and start() to open a player. Two
 * process-wide registries are shared by the cards: VideoSlots limits how many hold a player,
 * CardFocus chooses which one plays. Teardown goes through detachPlayer(), which fires the
 * opening's token so that a late result is thrown away. Full screen takes the player over through
 * handVideo() and gives back a position.
 */
#include "app/feed/reel_video.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/settings.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_views/cached_image.h"
#include "app/media_views/visible_media.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_session.h"
#include "app/playback/video_probe.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/scroll_state.h"

namespace kestu {

namespace {

constexpr Icon reelPlayIcon{0xe037};
constexpr Icon reelVolumeOffIcon{0xe04f};
constexpr Icon reelVolumeOnIcon{0xe050};
constexpr Icon reelCameraOffIcon{0xe04c};
constexpr Icon reelExpandIcon{0xe5d0};

// Oldest first. The entries are QPointers, so one whose video is gone reads as null and is swept
// out by the next promote or drop.
std::vector<QPointer<ReelVideo>>& reelSlotsLive()
{
    static std::vector<QPointer<ReelVideo>> live;
    return live;
}

// Shared by the cards in the process. Key 0 means no card, in pinned as in winner. frac holds just
// the cards whose visible fraction is above the bar.
struct ReelFocusState {
    std::vector<std::pair<std::uint64_t, double>> frac;  // insertion order
    std::uint64_t pinned = 0;
    ValueNotifier<std::uint64_t> winner{0};
};

ReelFocusState& reelFocus()
{
    static ReelFocusState state;
    return state;
}

// Chooses the card that may play. A pin wins outright. Otherwise the first card over the bar
// leads, and a later one takes over when it beats the best so far by more than the lead, which
// stops two similar cards from swapping on small scroll steps. With a bar of 0.5 and a lead of
// 0.1, fractions 0.6, 0.65 and 0.75 go to the third: 0.65 does not pass 0.7, 0.75 does.
void reelFocusChoose()
{
    ReelFocusState& s = reelFocus();
    std::uint64_t candidate = 0;
    if (s.pinned != 0) {
        candidate = s.pinned;
    } else {
        double best = CardFocus::bar;
        for (const auto& [key, fraction] : s.frac)
            if (fraction > best + CardFocus::lead || (candidate == 0 && fraction > best)) {
                candidate = key;
                best = fraction;
            }
    }
    // A change of winner makes each ReelVideo run syncPlayback(), so an unchanged choice is not
    // sent out.
    if (s.winner.value() != candidate)
        s.winner.setValue(candidate);
}

ReelVideo::Opener& reelOpener()
{
    static ReelVideo::Opener opener = [](Attachment attachment, bool download, VideoCancelToken token,
                                         OpenVideoOptions options) {
        return openAttachmentVideo(std::move(attachment), download, std::move(token), std::move(options));
    };
    return opener;
}

// An exception_ptr can't be read directly; throwing it again is the way to reach its message.
// Exceptions outside std::exception have none to give.
QString reelErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Counts from 1, which leaves 0 free to mean no card in CardFocus.
std::uint64_t reelNextKey()
{
    static std::uint64_t next = 0;
    return ++next;
}

// Either sign is enough, so a file named clip.MOV counts even when its MIME type says something
// else.
bool reelIsQuickTime(const Attachment& attachment)
{
    return QString::fromStdString(attachment.mime_type()).compare(QLatin1String("video/quicktime"), Qt::CaseInsensitive) ==
               0 ||
           QString::fromStdString(attachment.filename()).endsWith(QLatin1String(".mov"), Qt::CaseInsensitive);
}

}  // namespace

// --- the registries ---

void VideoSlots::promote(ReelVideo* video)
{
    auto& live = reelSlotsLive();
    // Taking the video out before adding it again moves it to the newest end: with A and B live,
    // promoting A leaves B, A. It also prevents a double entry.
    std::erase_if(live, [video](const QPointer<ReelVideo>& v) { return !v || v == video; });
    live.emplace_back(video);
    // Eviction is synchronous: the players it displaces are gone before the
    // promoted video opens its own.
    while (live.size() > maxLive) {
        // The entry leaves the list before evict() is called, because evict() comes back through
        // detachPlayer() to drop(), which erases from this same list. With room for two, promoting
        // C after A and B evicts A.
        QPointer<ReelVideo> oldest = live.front();
        live.erase(live.begin());
        if (oldest)
            oldest->evict();
    }
}

void VideoSlots::drop(ReelVideo* video)
{
    std::erase_if(reelSlotsLive(), [video](const QPointer<ReelVideo>& v) { return !v || v == video; });
}

// The raw pointers are good for immediate use; a video destroyed later does not clear them.
std::vector<ReelVideo*> VideoSlots::live()
{
    std::vector<ReelVideo*> out;
    for (const auto& v : reelSlotsLive())
        if (v)
            out.push_back(v);
    return out;
}

// A card already listed is updated in place and keeps its position, which matters because earlier
// cards have the advantage in reelFocusChoose(). One that falls to the bar or below is removed and
// rejoins at the end.
void CardFocus::report(std::uint64_t key, double fraction)
{
    auto& frac = reelFocus().frac;
    const auto at = std::find_if(frac.begin(), frac.end(), [key](const auto& e) { return e.first == key; });
    if (fraction > bar) {
        if (at != frac.end())
            at->second = fraction;
        else
            frac.emplace_back(key, fraction);
    } else if (at != frac.end()) {
        frac.erase(at);
    }
    reelFocusChoose();
}

// Takes away the pin but leaves the reported fraction, so the card can still win by being visible.
// The test against 0 keeps the value for no card from matching an empty pin.
void CardFocus::clearFocus(std::uint64_t key)
{
    if (reelFocus().pinned == key && key != 0) {
        reelFocus().pinned = 0;
        reelFocusChoose();
    }
}

void CardFocus::drop(std::uint64_t key)
{
    ReelFocusState& s = reelFocus();
    bool changed = false;
    if (s.pinned == key && key != 0) {
        s.pinned = 0;
        changed = true;
    }
    // With |= the erase runs even when the pin was already cleared; a short-circuiting || would
    // skip it and leave the fraction of a departed card behind.
    changed |= std::erase_if(s.frac, [key](const auto& e) { return e.first == key; }) > 0;
    if (changed)
        reelFocusChoose();
}

// One pin exists at a time, and a new one replaces the last. The pinned card wins whatever its
// fraction, until clearFocus(), drop() or reset().
void CardFocus::pin(std::uint64_t key)
{
    reelFocus().pinned = key;
    reelFocusChoose();
}

ValueNotifier<std::uint64_t>& CardFocus::winner() { return reelFocus().winner; }

std::uint64_t CardFocus::pinned() { return reelFocus().pinned; }

void CardFocus::reset()
{
    ReelFocusState& s = reelFocus();
    s.frac.clear();
    s.pinned = 0;
    s.winner.setValue(0);
}

// The opener is shared by the videos in the process and read at each opening, so players already
// open stay as they are. An empty function puts the default back.
void ReelVideo::setOpener(Opener opener)
{
    reelOpener() = opener ? std::move(opener)
                          : Opener([](Attachment attachment, bool download, VideoCancelToken token,
                                      OpenVideoOptions options) {
                                return openAttachmentVideo(std::move(attachment), download, std::move(token),
                                                           std::move(options));
                            });
}

// --- the video ---

ReelVideo::ReelVideo(ReelVideoArgs args, QWidget* parent)
    : QWidget(parent)
    , _args(std::move(args))
    , _focusKey(reelNextKey())
{
    setObjectName(QStringLiteral("reel video"));
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    // A filling video takes the size its parent gives it; otherwise the height follows from the
    // width and the aspect.
    if (!_args.fill) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    if (_args.attachment.has_thumbnail()) {
        CachedImageParams params;
        params.id = _args.attachment.id();
        params.size = _args.attachment.size();
        params.category = MediaCategory::thumb;
        params.thumb = true;
        // Settled here from the attachment's own sizes, as no player has measured the picture yet.
        params.fit = covers() ? ImageFit::cover : ImageFit::contain;
        params.cacheWidth = posterWidth();
        _poster = std::make_unique<CachedImage>(params, this);
        connect(_poster.get(), &CachedImage::changed, this, qOverload<>(&QWidget::update));
    }
    // Without an active value the card decides by visibility and focus. With one, its owner
    // decides and there is nothing to detect.
    if (!_args.active)
        _detector = new VisibilityDetector(this, [this](double fraction) { onVisibility(fraction); }, this);
    // Just the end of a scroll matters: scheduleInit() refuses to open during one unless the user
    // started the video.
    connect(&isScrolling(), &ChangeNotifier::changed, this, [this] {
        if (!isScrolling().value())
            scheduleInit();
    });
    connect(&CardFocus::winner(), &ChangeNotifier::changed, this, [this] { syncPlayback(); });
    connect(&mediaSilenced(), &ChangeNotifier::changed, this, [this] { syncPlayback(); });
    connect(&micRecording(), &ChangeNotifier::changed, this, [this] { syncPlayback(); });
    // The signal fires for other settings too, so the last known autoplay value is kept and
    // compared. It is empty until the first signal, and shouldPlay() reads the setting itself
    // until then.
    connect(&appSettings(), &SettingsController::changed, this, [this] {
        const bool autoplay = appSettings().value().autoplayVideos;
        if (_autoplay != autoplay) {
            _autoplay = autoplay;
            syncPlayback();
        }
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { syncPlayback(); });
    setFeedMuted(_args.feedMuted);
    syncPlayback();
}

// Leaving CardFocus lets another card win. The timer has to stop before the player is released, or
// it could start an opening for a video on its way out.
ReelVideo::~ReelVideo()
{
    CardFocus::drop(_focusKey);
    _openTimer.stop();
    releasePlayer();
}

// The old link goes first, or the previous notifier would keep driving this video. The pointer is
// not owned: whoever passes it must keep it alive until another value, or null, is set.
void ReelVideo::setFeedMuted(ValueNotifier<bool>* feedMuted)
{
    disconnect(_mutedLink);
    _args.feedMuted = feedMuted;
    if (feedMuted)
        _mutedLink = connect(feedMuted, &ChangeNotifier::changed, this, [this] { updateMute(); });
    applyVolume();
}

void ReelVideo::setActive(std::optional<bool> active)
{
    if (active == _args.active)
        return;
    _args.active = active;
    _userStarted = false;
    _userPaused = false;
    // Tests whether a value is present, not whether it is true: setActive(false) also takes the
    // card out of the focus contest, since its owner now decides.
    if (active)
        CardFocus::drop(_focusKey);
    syncPlayback();
}

// The same id means fresher details of the same video, so the player carries on. Another id ends
// the current opening or player and clears what belonged to the old video: its failure, measured
// aspect, resume position and the user's taps.
void ReelVideo::setAttachment(const Attachment& attachment)
{
    if (attachment.id() == _args.attachment.id()) {
        _args.attachment = attachment;
        return;
    }
    _args.attachment = attachment;
    releasePlayer();
    _failed = false;
    _failure.reset();
    _measuredAspect.reset();
    _userStarted = false;
    _userPaused = false;
    _resumeAt.reset();
    _fileFallback = false;
    update();
    syncPlayback();
}

// An inactive application still counts as in the foreground, so a video goes on playing in a
// window that has merely lost the focus.
bool ReelVideo::foreground() const
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden;
}

// A tap by the user overrides the autoplay setting and nothing else: a silenced app, a microphone
// recording, a covered route or a handed-over player still stop playback. An owner's true likewise
// waits for autoplay or a tap.
bool ReelVideo::shouldPlay() const
{
    if (!_routeActive)
        return false;
    if (!foreground() || _handedOff)
        return false;
    if (mediaSilenced().value())
        return false;
    if (micRecording().value() || _userPaused)
        return false;
    const bool autoplay = _autoplay.value_or(appSettings().value().autoplayVideos);
    if (!_userStarted && !autoplay)
        return false;
    if (_args.active)
        return *_args.active;
    return _visible > 0 && CardFocus::winner().value() == _focusKey;
}

// A shared feed flag outranks the video's own _muted, so cards given the same notifier agree.
bool ReelVideo::isMuted() const { return _args.feedMuted ? _args.feedMuted->value() : _muted; }

// The size measured from the player comes first, then the one stored with the attachment, then a
// fixed guess. The result can therefore change once playback starts, which is why backfill() calls
// updateGeometry().
double ReelVideo::aspect() const
{
    if (_measuredAspect)
        return *_measuredAspect;
    if (_args.attachment.width() > 0 && _args.attachment.height() > 0)
        return double(_args.attachment.width()) / double(_args.attachment.height());
    return unknownAspect;
}

// Just portrait pictures in a filling card are cropped to the box. At 1080 by 1920 the aspect is
// 0.5625 and the picture covers; at 1920 by 1080 it is shown whole.
bool ReelVideo::covers() const { return _args.fill && !_args.active && aspect() < 1; }

// Works in physical pixels: a screen 1440 wide at a ratio of 2 asks for 2880, or posterCap if that
// is lower.
int ReelVideo::posterWidth() const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const double width = screen ? screen->size().width() * screen->devicePixelRatio() : 1080;
    return std::clamp(int(std::lround(width)), 1, posterCap);
}

// The order of the tests is the priority. A ready player wins, a failure hides a remembered
// position, and that position shows as resuming while a stream is opened again. An ordinary
// opening still reads as poster, since _controller is empty until the opener returns.
QString ReelVideo::shownLayer() const
{
    if (_ready && _controller)
        return QStringLiteral("picture");
    if (_failed)
        return QStringLiteral("failed");
    if (_resumeAt)
        return QStringLiteral("resuming");
    if (!_controller)
        return QStringLiteral("poster");
    return QStringLiteral("spinner");
}

void ReelVideo::syncPlayback()
{
    const bool play = shouldPlay();
    _awake.setHolding(play && _ready && _controller && _controller->value().playing);
    if (!play) {
        _openTimer.stop();
        // start() comes through here while init() still holds its token; _ready tells that
        // finished opening from one still under way, which is cancelled.
        if (_opening && !_ready)
            cancelOpening();
        // A play still on its way has not shown in the value yet: the pause
        // goes out whatever the value says.
        if (_controller)
            _controller->pause();
        update();
        return;
    }
    if (_ready && _controller) {
        if (!_controller->value().playing) {
            const QPointer<ReelVideo> self(this);
            const VideoPlayerPtr player = _controller;
            // Starting may take a while, so the condition handed over asks again whether this
            // video exists, still has this player and still may play.
            runLogged(playSoftly(player,
                                 [self, player] { return self && self->_controller == player && self->shouldPlay(); }),
                      QStringLiteral("reel video: play"));
        }
        // A ready player is reused and does not reach scheduleInit().
        return;
    }
    scheduleInit();
}

void ReelVideo::scheduleInit()
{
    if (!shouldPlay())
        return;
    if (!_userStarted && isScrolling().value())
        return;
    // One opening at a time. A failed video is not retried by itself: togglePlay() has to clear
    // _failed first.
    if (_controller || _opening || _openTimer.isActive() || _failed)
        return;
    // The delay lets cards that just pass by go without opening a player; a tap opens at once.
    _openTimer.start(_userStarted ? 0 : openDelayMs, [this] {
        // The conditions are checked again because they may have changed while the timer ran.
        if (!shouldPlay() || (!_userStarted && isScrolling().value()) || _controller || _opening || _failed)
            return;
        runLogged(init(), QStringLiteral("reel video: open"));
    });
}

// Opens a player and hands it to start(). The coroutine can outlive the widget, so self and the
// token are checked after each wait before a member is touched. _opening holds the token of the
// current attempt; detachPlayer() fires it to cancel.
QCoro::Task<void> ReelVideo::init()
{
    const QPointer<ReelVideo> self(this);
    auto token = std::make_shared<VideoCancelToken>();
    _opening = token;
    update();
    // Makes room first, so displaced players are released before this one is opened.
    VideoSlots::promote(this);
    const Attachment attachment = _args.attachment;
    try {
        if (token->fired())
            throw MediaDownloadCancelled();
        bool download = false;
        // QuickTime files are downloaded where cacheChatVideo() agrees, even after a tap. Other
        // videos are considered for download only when the user did not start them.
        if (reelIsQuickTime(attachment) && cacheChatVideo(attachment))
            download = true;
        else
            download = !_userStarted && cacheChatVideo(attachment, true);
        OpenVideoOptions options;
        options.prefetch = !_userStarted;
        options.downloadOnStreamFailure = _userStarted;
        options.recoverFromStall = _fileFallback;
        auto opening = reelOpener()(attachment, download, *token, options);
        VideoPlayerPtr player = co_await opening;
        // The player is not yet in _controller, so a cancelled attempt must dispose of it here;
        // detachPlayer() could not have found it.
        if (token->fired() || !self) {
            if (player)
                player->dispose();
            co_return;
        }
        // Stored before the seek, so that a release during that wait finds the player and disposes
        // of it. That is why the check after the seek simply returns.
        _controller = player;
        // A position at or past the end is ignored. With a duration of 10 000 ms, 4000 is sought
        // and 10 000 starts from the beginning.
        if (_resumeAt && *_resumeAt > 0 && *_resumeAt < player->value().durationMs) {
            auto seeking = within(player->seekTo(*_resumeAt), MediaCache::stallMs);
            co_await seeking;
            if (!self || token->fired())
                co_return;
        }
        start(player);
    } catch (...) {
        const QString error = reelErrorText(std::current_exception());
        // A fired token means the opening was given up on purpose, so its error is not shown as a
        // failure.
        if (self && !token->fired()) {
            releasePlayer();
            showPlaybackFailure(error);
        }
    }
    // A newer attempt may have put its own token here, and that one must stay.
    if (self && _opening == token)
        _opening.reset();
    if (self)
        update();
}

// Takes the true aspect from the opened player and, when the attachment came without sizes,
// reports them once. A size of zero tells nothing and is skipped.
void ReelVideo::backfill(const VideoPlayerPtr& player)
{
    const UprightSize size = uprightVideoSize(player->value());
    if (size.width <= 0 || size.height <= 0)
        return;
    const bool first = !_measuredAspect;
    _measuredAspect = double(size.width) / double(size.height);
    const bool sized = _args.attachment.width() > 0 && _args.attachment.height() > 0;
    if (!sized && first && !_sizeReported) {
        _sizeReported = true;
        runLogged(media().reportMediaSize(_args.attachment.id(), int(size.width), int(size.height)),
                  QStringLiteral("reel video: size"));
    }
    updateGeometry();
}

void ReelVideo::start(VideoPlayerPtr player)
{
    backfill(player);
    player->setLooping(true);
    player->setVolume(isMuted() ? 0 : 1);
    if (_controller != player)
        return;
    // Clears the resuming layer; from here the player itself knows the position.
    _resumeAt.reset();
    const QPointer<ReelVideo> self(this);
    // The callback checks that this is still the current player, so a stall noticed late cannot
    // restart a newer one. The last argument limits the watch to times when the video should be
    // playing.
    _stallWatch = std::make_unique<VideoStallWatch>(
        player,
        [self, player] {
            if (self && self->_controller == player)
                self->recoverStream();
        },
        minimumProgress, [self] { return self && self->shouldPlay(); });
    // The lambda keeps the player alive from the player's own signal, so detachPlayer() has to
    // disconnect it before the last reference can go.
    _playerLink = connect(player.get(), &MpvPlayer::changed, this, [this, player] { onPlayerChanged(player); });
    _frameLink = connect(player.get(), &MpvPlayer::frameReady, this, [this] { update(); });
    // Set after the watch and the links, so that playback started by syncPlayback() is observed
    // from its first change.
    _ready = true;
    update();
    syncPlayback();
}

void ReelVideo::onPlayerChanged(const VideoPlayerPtr& player)
{
    if (player != _controller)
        return;
    _awake.setHolding(_ready && player->value().playing && shouldPlay());
    if (!player->value().hasError()) {
        update();
        return;
    }
    const QString description = player->value().errorDescription;
    // A network stream gets one second chance through recoverStream(). Once _fileFallback is set,
    // or when the source is not a network one, the error is shown.
    if (player->isNetwork() && !_fileFallback && shouldPlay()) {
        dlog(QStringLiteral("video: %1 stream playback failed: %2").arg(_args.attachment.id()).arg(description));
        recoverStream();
        return;
    }
    releasePlayer();
    showPlaybackFailure(description);
}

// The first call remembers the position, releases the player and opens again with
// recoverFromStall: a stall at 12 000 ms resumes there. On a second call _fileFallback is already
// true, so the video is marked failed and scheduleInit() leaves it closed. The position is read
// before releasePlayer(), which empties _controller.
void ReelVideo::recoverStream()
{
    if (!shouldPlay() || !_controller)
        return;
    const std::int64_t position = std::max<std::int64_t>(0, _controller->value().positionMs);
    _resumeAt = position;
    releasePlayer();
    _failed = _fileFallback;
    if (_failed)
        _failure.reset();
    _fileFallback = true;
    update();
    syncPlayback();
}

void ReelVideo::showPlaybackFailure(const QString& error)
{
    dlog(QStringLiteral("video: %1 feed playback failed: %2").arg(_args.attachment.id()).arg(error));
    _failed = true;
    _failure = error + QStringLiteral("\n\nengine: ") + videoEngineName() + QStringLiteral(" (") + videoEngineNote() +
               QStringLiteral(")");
    update();
}

// Takes the player out without disposing of it: the caller becomes responsible for it. The watch
// and the signal links go too, so nothing from that player reaches this card again, and the last
// frame is dropped so that it can't appear under a later player.
VideoPlayerPtr ReelVideo::detachPlayer()
{
    if (_stallWatch) {
        _stallWatch->dispose();
        _stallWatch.reset();
    }
    if (_opening) {
        _opening->fire();
        _opening.reset();
    }
    VideoSlots::drop(this);
    VideoPlayerPtr player = std::move(_controller);
    _controller.reset();
    _ready = false;
    disconnect(_playerLink);
    disconnect(_frameLink);
    _frame = QImage();
    _awake.setHolding(false);
    return player;
}

// Called from the destructor among others, where an exception that escaped would end the program,
// so errors from dispose() are swallowed. Without a player it still cancels an opening and gives
// back the slot.
void ReelVideo::releasePlayer()
{
    VideoPlayerPtr player = detachPlayer();
    if (player) {
        try {
            player->dispose();
        } catch (...) {
        }
    }
}

void ReelVideo::cancelOpening() { releasePlayer(); }

// Called by VideoSlots::promote(). It does not call syncPlayback(), which could schedule a new
// opening and take a slot straight back.
void ReelVideo::evict()
{
    _openTimer.stop();
    releasePlayer();
    update();
}

void ReelVideo::applyVolume()
{
    if (!_controller)
        return;
    const double want = isMuted() ? 0 : 1;
    if (_controller->volume() != want)
        _controller->setVolume(want);
}

void ReelVideo::updateMute()
{
    applyVolume();
    update();
}

void ReelVideo::toggleMute()
{
    // Changing the shared flag is enough: the notifier reaches updateMute() through _mutedLink,
    // here and in other cards that share it.
    if (_args.feedMuted) {
        _args.feedMuted->setValue(!_args.feedMuted->value());
        return;
    }
    _muted = !_muted;
    updateMute();
}

// Falling through the bar takes away the user's start and the pin, but the player stays, paused,
// for a quick return. At zero the player is released and the user's pause is forgotten, so a card
// that comes back follows autoplay again. With a bar of 0.5, going from 0.9 to 0.3 does the first
// and going on to 0 the second.
void ReelVideo::onVisibility(double fraction)
{
    if (_args.active)
        return;
    const double old = _visible;
    _visible = fraction;
    if (fraction != 0) {
        if (fraction <= CardFocus::bar && old > CardFocus::bar) {
            _userStarted = false;
            CardFocus::clearFocus(_focusKey);
        }
    } else {
        CardFocus::clearFocus(_focusKey);
        _userPaused = false;
        _userStarted = false;
        _openTimer.stop();
        if (_opening || _controller)
            releasePlayer();
    }
    // Reported after the pin is cleared, so the choice made here is already free of it. A covered
    // route counts as not visible.
    CardFocus::report(_focusKey, _routeActive ? _visible : 0);
    syncPlayback();
    update();
}

// Leaving drops the card from the contest but _visible is kept, so on return it can be reported
// without waiting for the detector.
void ReelVideo::setRouteActive(bool active)
{
    if (_routeActive == active)
        return;
    _routeActive = active;
    if (!_args.active) {
        if (active)
            CardFocus::report(_focusKey, _visible);
        else
            CardFocus::drop(_focusKey);
    }
    syncPlayback();
}

void ReelVideo::togglePlay()
{
    // A pending automatic opening would make scheduleInit() return early; stopping it lets the tap
    // start its own without the delay.
    _openTimer.stop();
    // Read before _failed is cleared below: a retry after a failure may use its one recovery
    // again.
    if (_failed)
        _fileFallback = false;
    _failed = false;
    _failure.reset();
    const bool playing = _controller && _controller->value().playing;
    // Pauses just when the video is really playing and was not paused already. A tap on a poster,
    // during an opening or on a paused video comes out as a start.
    _userPaused = !_userPaused && playing;
    _userStarted = !_userPaused;
    if (!_args.active && _routeActive) {
        if (_userStarted)
            CardFocus::pin(_focusKey);
        else
            CardFocus::clearFocus(_focusKey);
    }
    update();
    syncPlayback();
}

QCoro::Task<void> ReelVideo::openFullscreen()
{
    if (_handedOff)
        co_return;
    const QPointer<ReelVideo> self(this);
    const Attachment attachment = _args.attachment;
    GalleryOptions options;
    options.source = _args.source;
    // Without a shared mute flag the gallery opens on its own, and this card keeps its player.
    if (!_args.feedMuted) {
        auto showing = openMediaGallery(this, {attachment}, 0, options);
        co_await showing;
        co_return;
    }
    VideoPlayerPtr player = _ready ? _controller : nullptr;
    std::optional<std::int64_t> startAt = _resumeAt;
    // A finished video gives no position, so full screen then starts from _resumeAt, if that is
    // set.
    if (player && !player->value().completed && player->value().positionMs < player->value().durationMs)
        startAt = player->value().positionMs;
    // Makes shouldPlay() false before the player goes, so the feed does not open another behind
    // the gallery.
    _handedOff = true;
    if (!player || player->value().hasError()) {
        releasePlayer();
    } else {
        // Detached, not released: the player must survive to be picked up under the attachment's
        // id, and it is paused for the passage.
        VideoPlayerPtr handed = detachPlayer();
        handed->pause();
        handVideo(std::int64_t(attachment.id()), handed);
    }
    update();
    syncPlayback();
    options.startAtMs = startAt;
    options.feedMuted = _args.feedMuted;
    std::optional<std::int64_t> back;
    try {
        auto showing = openMediaGallery(this, {attachment}, 0, options);
        back = co_await showing;
    } catch (...) {
        back.reset();
    }
    // A player still waiting under this id has no other owner, so it is disposed of. This comes
    // before the check of self, as it is needed even when the card has gone.
    if (VideoPlayerPtr left = takeHandedVideo(std::int64_t(attachment.id())))
        left->dispose();
    if (!self)
        co_return;
    _handedOff = false;
    // The card may have been given another attachment in the meantime; the returned position
    // belongs to the old one and is then ignored.
    if (back && _args.attachment.id() == attachment.id()) {
        _resumeAt = *back;
        _failed = false;
    }
    update();
    syncPlayback();
}

namespace {

// The diagnostics over the window: a dimmed backdrop and a panel on the
// sheet colour; a click outside, Escape or Close ends it.
class ReelWhyOverlay : public QWidget {
public:
    explicit ReelWhyOverlay(QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("video why dialog"));
        setGeometry(window->rect());
        setFocusPolicy(Qt::StrongFocus);
        // Lets the overlay follow the window's size through eventFilter().
        window->installEventFilter(this);
        followSkin(this);
    }

    QWidget* panel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0, 0, 0, 110));
        if (panel) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(skinOf(this).panel);
            painter.drawRoundedRect(QRectF(panel->geometry()), 14, 14);
        }
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (!panel)
            return;
        // The panel keeps 16 pixels free on each side and stops growing at 360: a window 320 wide
        // gives 288, one 800 wide gives 360. The height is at least 160.
        const int w = std::min(360, width() - 32);
        const int h = panel->layout() ? panel->layout()->heightForWidth(w) : 220;
        panel->setGeometry((width() - w) / 2, (height() - std::max(h, 160)) / 2, w, std::max(h, 160));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (panel && !panel->geometry().contains(event->position().toPoint()))
            close();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            close();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(watched)->rect());
        // The window must still handle its own events, so none is held back.
        return false;
    }
};

}  // namespace

void ReelVideo::showWhy()
{
    // A video can be failed without a text, since a second recoverStream() clears it; there is
    // nothing to show then.
    if (!_failure)
        return;
    auto* overlay = new ReelWhyOverlay(window());
    overlay->setAttribute(Qt::WA_DeleteOnClose);
    auto* panel = new QWidget(overlay);
    overlay->panel = panel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(18, 16, 18, 10);
    auto* title = new QLabel(panel);
    onLanguageChange(title, [title] { title->setText(appStrings().reelWhyNoPlay()); });
    QFont titleFont = title->font();
    titleFont.setPixelSize(textPx(16));
    title->setFont(titleFont);
    followSkinText(title, &KestuSkin::text);
    column->addWidget(title);
    const Attachment& a = _args.attachment;
    auto* body = new QLabel(QStringLiteral("attachment %1 · %2 · %3 bytes\n\n%4")
                                .arg(a.id())
                                .arg(QString::fromStdString(a.mime_type()))
                                .arg(a.size())
                                .arg(*_failure),
                            panel);
    body->setObjectName(QStringLiteral("video why body"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setWordWrap(true);
    QFont bodyFont = body->font();
    bodyFont.setPixelSize(textPx(12));
    body->setFont(bodyFont);
    followSkinText(body, &KestuSkin::subtext);
    column->addWidget(body);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // Put together now, as _failure may be cleared while the dialog is open.
    const QString copied = QStringLiteral("%1 %2B — %3")
                               .arg(QString::fromStdString(a.mime_type()))
                               .arg(a.size())
                               .arg(*_failure);
    auto* copy = new LabelButton(QString(), 14, QFont::DemiBold, QSize(64, 36), 10, panel);
    copy->setObjectName(QStringLiteral("video why copy"));
    onLanguageChange(copy, [copy] { copy->setLabel(appStrings().commonCopy()); });
    onSkinChange(copy, [copy] { copy->setColor(skinOf(copy).accentText); });
    copy->setOnTap([overlay, copied] {
        QGuiApplication::clipboard()->setText(copied);
        // WA_DeleteOnClose deletes later from the event loop, so the button whose handler is
        // running outlives this call.
        overlay->close();
    });
    auto* close = new LabelButton(QString(), 14, QFont::DemiBold, QSize(64, 36), 10, panel);
    close->setObjectName(QStringLiteral("video why close"));
    onLanguageChange(close, [close] { close->setLabel(appStrings().commonClose()); });
    onSkinChange(close, [close] { close->setColor(skinOf(close).subtext); });
    close->setOnTap([overlay] { overlay->close(); });
    row->addWidget(copy);
    row->addWidget(close);
    column->addLayout(row);
    overlay->resize(overlay->size());
    // The overlay got its size before the panel existed, and setting the same size again changes
    // nothing. Sending the event by hand runs resizeEvent() and places the panel before it is
    // shown.
    QResizeEvent resize(overlay->size(), overlay->size());
    QCoreApplication::sendEvent(overlay, &resize);
    overlay->show();
    overlay->raise();
    overlay->setFocus();
}

QSize ReelVideo::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

// The floor of 0.1 limits the height to ten times the width. A width of 320 gives 569 at an aspect
// of 0.5625.
int ReelVideo::heightForWidth(int width) const { return int(std::lround(width / std::max(0.1, aspect()))); }

// Used for painting and for hit tests, so both move together. In a box of 400 by 700 it starts at
// 352, 646, or at 352, 652 when expandable.
QRectF ReelVideo::muteRect() const
{
    const double bottom = _args.expandable ? 12 : 18;
    return QRectF(width() - 12 - 36, height() - bottom - 36, 36, 36);
}

// The touch area is 44 wide while the painted disc is 32, inset by 6 on each side.
QRectF ReelVideo::expandRect() const { return QRectF(width() - 12 - 44, 12, 44, 44); }

void ReelVideo::paintPoster(QPainter& painter, const QRectF& box)
{
    painter.fillRect(box, Qt::black);
    if (_poster)
        _poster->paint(painter, box, skinOf(this));
}

void ReelVideo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.setClipRect(box);
    painter.fillRect(box, Qt::black);
    const QColor faint(255, 255, 255, int(0.38 * 255));
    const auto centredMark = [&](Icon icon, double size, QColor colour) {
        const QRectF at(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
        paintIcon(painter, icon, at.translated(0, 2), size, QColor(0, 0, 0, 90));
        paintIcon(painter, icon, at, size, colour);
    };
    const auto spinner = [&] {
        painter.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(box.center().x() - 16, box.center().y() - 16, 32, 32);
        // Angles are in sixteenths of a degree: from the top, three quarters of a circle
        // clockwise.
        painter.drawArc(ring, 90 * 16, -270 * 16);
    };
    const QString layer = shownLayer();
    if (layer == QLatin1String("picture")) {
        const UprightSize upright = uprightVideoSize(_controller->value());
        QSizeF source = upright.width > 0 && upright.height > 0 ? QSizeF(upright.width, upright.height) : QSizeF(9, 16);
        // A picture of 1920 by 1080 in a box of 400 by 400 is shown at 400 by 225, centred.
        // Covering instead enlarges it until both sides are filled, and the clip cuts off the
        // rest.
        const QSizeF scaled = source.scaled(box.size(), covers() ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        // Rendered in device pixels, so 400 by 225 at a ratio of 2 asks for 800 by 450 and stays
        // sharp.
        const QSize want = (target.size() * devicePixelRatioF()).toSize();
        const QImage frame = _controller->renderFrame(want);
        // When no new frame is ready the last one is drawn again, which avoids a flash of black.
        if (!frame.isNull())
            _frame = frame;
        if (!_frame.isNull())
            painter.drawImage(target, _frame);
    } else if (layer == QLatin1String("failed")) {
        const QRectF icon(box.center().x() - 22, box.center().y() - 40, 44, 44);
        paintIcon(painter, reelCameraOffIcon, icon, 44, faint);
        QFont font = painter.font();
        font.setPixelSize(textPx(12));
        painter.setFont(font);
        painter.setPen(faint);
        // A narrow tile wraps the hint onto more lines rather than cutting it.
        const QRectF room(box.left() + 6, icon.bottom() + 6, std::max(1.0, box.width() - 12),
                          std::max(18.0, box.bottom() - icon.bottom() - 6));
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const QString retry = appStrings().mediaTapToRetry();
        // Measures the wrapped hint so that the line about details goes below it, however many
        // lines it took.
        const QRectF said = painter.boundingRect(room, flags, retry);
        painter.drawText(room, flags, retry);
        if (_failure) {
            font.setPixelSize(textPx(10));
            painter.setFont(font);
            painter.setPen(QColor(255, 255, 255, int(0.24 * 255)));
            painter.drawText(QRectF(box.left(), std::max(icon.bottom() + 26, said.bottom() + 2), box.width(), 16),
                             Qt::AlignCenter,
                             QStringLiteral("long-press for details"));
        }
    } else if (layer == QLatin1String("resuming") || layer == QLatin1String("spinner")) {
        spinner();
    } else {
        paintPoster(painter, box);
        if (_userStarted && !_handedOff)
            spinner();
        else
            centredMark(reelPlayIcon, 72, QColor(255, 255, 255, int(0.7 * 255)));
    }
    if (_ready && _controller) {
        const PlayerValue& value = _controller->value();
        if (_userPaused && !value.playing)
            centredMark(reelPlayIcon, 72, QColor(255, 255, 255, int(0.7 * 255)));
        // A duration not yet known is 0 and would divide by zero; the clamp covers a position
        // reported past the end.
        const double progress =
            value.durationMs > 0 ? std::clamp(double(value.positionMs) / double(value.durationMs), 0.0, 1.0) : 0;
        painter.fillRect(QRectF(0, box.height() - 2.5, box.width(), 2.5), QColor(255, 255, 255, 60));
        painter.fillRect(QRectF(0, box.height() - 2.5, box.width() * progress, 2.5), Qt::white);
        const QRectF mute = muteRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.4 * 255)));
        painter.drawEllipse(mute);
        paintIcon(painter, isMuted() ? reelVolumeOffIcon : reelVolumeOnIcon, mute.adjusted(9, 9, -9, -9), 18,
                  Qt::white);
    }
    if (_args.expandable) {
        const QRectF expand = expandRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.4 * 255)));
        painter.drawEllipse(expand.adjusted(6, 6, -6, -6));
        paintIcon(painter, reelExpandIcon, expand.adjusted(12, 12, -12, -12), 20, Qt::white);
    }
}

void ReelVideo::mousePressEvent(QMouseEvent* event)
{
    _pressAt = event->position();
    event->accept();
}

void ReelVideo::mouseReleaseEvent(QMouseEvent* event)
{
    // Clears the press as it reads it, so one press gives at most one tap. A movement of more than
    // 8 pixels, across and down added together, is a drag: 5 and 4 make 9 and do nothing.
    const auto pressed = std::exchange(_pressAt, std::nullopt);
    if (!pressed || (event->position() - *pressed).manhattanLength() > 8)
        return;
    if (event->button() == Qt::RightButton) {
        // The desktop's long press.
        if (_failed)
            showWhy();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The mute button is painted just for a ready player; before that, a tap in its place falls
    // through to the play toggle.
    if (_ready && muteRect().contains(event->position())) {
        toggleMute();
        return;
    }
    if (_args.expandable && expandRect().contains(event->position())) {
        runLogged(openFullscreen(), QStringLiteral("reel video: full screen"));
        return;
    }
    togglePlay();
}

ReelVideoTile::ReelVideoTile(ReelVideoArgs args, double aspect, QWidget* parent)
    : QWidget(parent)
    , _video(nullptr)
    , _aspect(std::clamp(aspect, 0.8, 1.91))
{
    // The tile fixes the box and leaves playing to visibility and focus, whatever the caller put
    // in these two arguments. Its aspect is kept between 0.8 and 1.91, so a portrait of 0.5625
    // gets a box of 400 by 500.
    args.fill = true;
    args.active.reset();
    _video = new ReelVideo(std::move(args), this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ReelVideoTile::heightForWidth(int width) const { return int(std::lround(width / _aspect)); }

QSize ReelVideoTile::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

void ReelVideoTile::resizeEvent(QResizeEvent*) { _video->setGeometry(rect()); }

void ReelVideo::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlay();
        break;
    case Qt::Key_M:
        toggleMute();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (_args.expandable)
            runLogged(openFullscreen(), QStringLiteral("reel video: full screen"));
        break;
    default:
        // Unused keys go to the base class, which ignores them so that a parent can act on them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

}  // namespace kestu
