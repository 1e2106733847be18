/*
 * Runs one video page from opening to teardown. load() makes a cancel token and starts the
 * loading() coroutine, which gets a player, seeks, starts it and puts a FullscreenVideo view on
 * top. Player changes then flow into rememberPosition(), which reports the spot and starts
 * recovery on an error or a long stall. Teardown goes through release(), which fires the token so
 * that a suspended loading() notices at its next check. canPlay() gates opening, resuming and
 * recovery, and _failure blocks load() until retry() clears it.
 */
#include "app/media_viewers/attachment_video.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/core/desktop_log.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_viewers/fullscreen_video.h"
#include "app/playback/playback_positions.h"
#include "app/playback/playback_session.h"
#include "app/theme/text_scale.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

// Hidden or suspended; a window that merely lost the focus still plays.
bool attachmentVideoHiddenState(Qt::ApplicationState state)
{
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}

}  // namespace

// The play check handed to a soft start or the player view. It holds the
// player weakly: whoever keeps the check must not keep the player alive.
std::function<bool()> attachmentVideoCheck(QPointer<AttachmentVideo> self, const VideoPlayerPtr& player)
{
    std::weak_ptr<VideoPlayer> weak = player;
    return [self, weak] {
        const VideoPlayerPtr held = weak.lock();
        // Comparing with the page's current player makes a check turn false once the stream was
        // reopened with another one.
        return self && held && self->canPlay() && self->player() == held;
    };
}

std::int64_t videoStartTarget(std::optional<std::int64_t> recoverAt, std::optional<std::int64_t> given,
                              std::int64_t durationMs, bool videoMessage, bool feed,
                              std::optional<std::int64_t> remembered)
{
    // A recover spot of 0 still wins, because presence is tested, not the value. With a given spot
    // of 12000, a 90 s video starts there, while a plain 45 s one outside the feed skips it and
    // uses the remembered spot or 0.
    if (recoverAt)
        return *recoverAt;
    if (given && (durationMs > AttachmentVideo::longVideoMs || videoMessage || feed))
        return *given;
    if (remembered)
        return *remembered;
    return 0;
}

QString videoFailureText(const std::exception_ptr& error)
{
    QString text;
    try {
        // Rethrowing is how the stored exception gets sorted by type, so the pointer must not be
        // null. The general std::exception handler has to stay behind the specific ones.
        std::rethrow_exception(error);
    } catch (const PlayerFailed& e) {
        text = QString::fromUtf8(e.what());
    } catch (const TimedOut&) {
        text = QStringLiteral("timed out");
    } catch (const MediaDownloadCancelled&) {
        text = QStringLiteral("download cancelled");
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    // Addresses with their queries and any secret pattern never reach the
    // screen or the log.
    return redactSecrets(scrubPlayerText(text, {}), {});
}

AttachmentVideo::AttachmentVideo(Attachment attachment, bool active, std::optional<std::int64_t> startAt,
                                 PositionReport* report, ValueNotifier<bool>* feedMuted, QWidget* parent)
    : GalleryPage(parent)
    , _attachment(std::move(attachment))
    , _active(active)
    , _startAt(startAt)
    , _report(report)
    , _feedMuted(feedMuted)
{
    setObjectName(QStringLiteral("video page"));
    _background = attachmentVideoHiddenState(QGuiApplication::applicationState());
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Inactive leaves _background as it was: losing the focus stops nothing, and it does not
        // clear an earlier hidden state either.
        if (state == Qt::ApplicationInactive)
            return;
        setBackground(attachmentVideoHiddenState(state));
    });
    if (_feedMuted) {
        connect(_feedMuted, &ChangeNotifier::changed, this, [this] {
            // Mute changes are skipped while the page may not play; setActive() applies the
            // current value when it resumes.
            if (_player && canPlay())
                _player->setVolume(_feedMuted->value() ? 0 : 1);
        });
    }
    // Opening waits for the first turn, when the page sits in its gallery.
    QPointer<AttachmentVideo> self = this;
    QMetaObject::invokeMethod(this, [self] {
        // Things may have changed before this turn came: setActive() may have begun an opening, or
        // the application may have been hidden, which sets _waitForTap.
        if (self && self->canPlay() && !self->_player && !self->_creation && !self->_failure && !self->_waitForTap)
            self->load();
    }, Qt::QueuedConnection);
}

AttachmentVideo::~AttachmentVideo()
{
    disconnect(qApp, nullptr, this, nullptr);
    release(true);
}

bool AttachmentVideo::isRec() const { return QString::fromStdString(_attachment.filename()).startsWith(QLatin1String("vmsg_")); }

std::int64_t AttachmentVideo::durationMs() const
{
    // The player's own duration wins once it is known; until then the attachment's figure serves.
    if (_player && _player->value().durationMs > 0)
        return _player->value().durationMs;
    return std::int64_t(_attachment.duration_ms());
}

bool AttachmentVideo::isLong() const
{
    const std::int64_t d = durationMs();
    // An unknown duration counts as long, so leaving the page does not throw the spot away.
    // Exactly 60000 is still short.
    return d <= 0 || d > longVideoMs;
}

bool AttachmentVideo::canPlay() const { return _active && !_background && !_closing; }

void AttachmentVideo::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    if (canPlay()) {
        if (_player && _ready) {
            if (_feedMuted)
                _player->setVolume(_feedMuted->value() ? 0 : 1);
            // The player is kept from the last stay on this page, so it resumes where it was
            // paused instead of opening again.
            VideoPlayerPtr held = _player;
            QPointer<AttachmentVideo> self = this;
            runLogged(playSoftly(held, attachmentVideoCheck(self, held)),
                      QStringLiteral("video resume"));
        } else {
            load();
        }
    } else if (!_player || isLong()) {
        stop();
    } else {
        release();
        // A stored 0 differs from no value: it takes precedence over _startAt when loading() next
        // picks the given spot.
        _lastPosition = 0;
    }
    update();
}

void AttachmentVideo::setBackground(bool background)
{
    if (_background == background)
        return;
    _background = background;
    if (background) {
        // Coming back resumes nothing by itself. If stop() kept the view, a tap toggles it; if the
        // player was released, the flag lets tap() open it again.
        _waitForTap = true;
        stop();
    }
    update();
}

void AttachmentVideo::setClosing()
{
    // Nothing sets this back, so the page cannot play again. A ready player that is not buffering
    // is only paused by stop(), which leaves it for the destructor to hand to the bubble.
    _closing = true;
    stop();
}

void AttachmentVideo::load()
{
    if (!canPlay() || _creation || _player || _failure)
        return;
    auto token = std::make_shared<VideoCancelToken>();
    // The token marks an opening in progress and also identifies it, so a late coroutine can tell
    // whether it is still the current one.
    _creation = token;
    update();
    runLogged(loading(token), QStringLiteral("video page"));
}

QCoro::Task<void> AttachmentVideo::loading(std::shared_ptr<VideoCancelToken> token)
{
    // The page may be destroyed during any co_await below, so self is tested after each one before
    // members are used, and the attachment's data is copied beforehand.
    QPointer<AttachmentVideo> self = this;
    const Attachment attachment = _attachment;
    const std::int64_t id = std::int64_t(attachment.id());
    const bool rec = isRec();
    VideoPlayerPtr handed = takeHandedVideo(id);
    OpenVideoOptions options;
    options.downloadOnStreamFailure = true;
    // Set only when recoverStream() left a spot to reopen at.
    options.recoverFromStall = _recoverAt.has_value();
    options.handed = handed;
    VideoPlayerPtr player;
    try {
        auto opening = openAttachmentVideo(attachment, rec, *token, options);
        player = co_await std::move(opening);
        if (!self || token->fired() || !self->canPlay()) {
            // The player never reached _player, so release() cannot see it and it must be disposed
            // here.
            if (player)
                player->dispose();
            player.reset();
        } else {
            _player = player;
            _listening = connect(player.get(), &MpvPlayer::changed, this, [this] { rememberPosition(); });
            player->setLooping(false);
            // A handed player comes with the volume of its earlier use, so it is set even outside
            // the feed.
            if (canPlay() && (_feedMuted || player == handed))
                player->setVolume(_feedMuted && _feedMuted->value() ? 0 : 1);
            const std::optional<std::int64_t> given = _lastPosition ? _lastPosition : _startAt;
            const std::int64_t duration = player->value().durationMs;
            // Only a long video with no given spot, and no video message, depends on the
            // remembered one enough to wait for a sync. The wait must precede videoPositionOf()
            // below.
            if (duration > longVideoMs && !given && !rec) {
                auto syncing = playbackPositions().sync(id);
                co_await std::move(syncing);
            }
            if (self && !token->fired() && self->canPlay()) {
                const std::int64_t target =
                    videoStartTarget(_recoverAt, given, duration, rec, _feedMuted != nullptr,
                                     playbackPositions().videoPositionOf(id, duration));
                // A target at or past the end is not sought, and an unknown duration of 0 rules
                // out seeking altogether. A handed player already at the target skips the seek.
                if (target < duration && target != player->value().positionMs) {
                    Future<bool> seeking = within(player->seekTo(target), videoOpenLimitMs);
                    co_await seeking;
                }
            }
            if (self && !token->fired() && self->canPlay()) {
                rememberPosition();
                runLogged(playSoftly(player, attachmentVideoCheck(self, player)),
                          QStringLiteral("video play"));
                if (player->value().hasError())
                    throw PlayerFailed(player->value().errorDescription.toStdString());
                // Cleared only after the start got this far; after an earlier failure, a retry
                // still begins at the recover spot.
                _recoverAt.reset();
                _stallWatch = std::make_unique<VideoStallWatch>(player, [self, player] {
                    if (self)
                        self->recoverStream(player);
                });
                // Must precede showView(), which builds nothing without it. The second
                // rememberPosition() can now start the stall timer, which the first could not.
                _ready = true;
                showView();
                rememberPosition();
            }
        }
    } catch (...) {
        // fail() releases the page's player itself. Otherwise the player is disposed here unless
        // the page still holds it, in which case the block below releases it.
        if (self && !token->fired() && self->canPlay())
            self->fail(videoFailureText(std::current_exception()));
        else if (player && (!self || self->_player != player))
            player->dispose();
    }
    // After a release and a new load() the token differs, and this run must leave the newer
    // opening alone.
    if (self && self->_creation == token) {
        if (!self->_ready)
            self->release();
        self->_creation.reset();
        self->update();
    }
}

void AttachmentVideo::showView()
{
    // The old view goes before the checks, so a call without a ready player just removes it.
    delete _view;
    _view = nullptr;
    if (!_player || !_ready)
        return;
    VideoPlayerPtr player = _player;
    QPointer<AttachmentVideo> self = this;
    const QString name = QString::fromStdString(_attachment.filename());
    _view = new FullscreenVideo(
        player, attachmentVideoCheck(self, player),
        isRec() ? std::optional<double>(0.8) : std::nullopt, name.startsWith(QLatin1String("vmsg_m")), this);
    _view->setGeometry(rect());
    _view->show();
}

void AttachmentVideo::rememberPosition()
{
    if (!_player)
        return;
    const PlayerValue& v = _player->value();
    // Returning before _lastPosition is written keeps the last good spot for the reopen.
    if (v.hasError()) {
        if (_ready && canPlay())
            recoverStream(_player, v.errorDescription);
        return;
    }
    // Any movement restarts the wait: buffering at 12000 and then at 12400 stops the timer, and
    // the next block starts a full 30 s again.
    if (!v.buffering || (_lastPosition && v.positionMs != *_lastPosition))
        _stallTimer.stop();
    if (_ready && canPlay() && v.buffering && !_stallTimer.isActive()) {
        VideoPlayerPtr player = _player;
        QPointer<AttachmentVideo> self = this;
        _stallTimer.start(stallMs, [self, player] {
            if (self && self->canPlay() && player->value().buffering)
                self->recoverStream(player);
        });
    }
    _lastPosition = v.positionMs;
    if (_report) {
        // Outside the feed, a 45 s video at 20000 reports 0, so short videos carry no spot over;
        // in the feed it reports 20000, and 0 once completed.
        if (!_feedMuted)
            _report->setValue(v.durationMs <= longVideoMs ? 0 : v.positionMs);
        else
            _report->setValue(v.completed ? 0 : v.positionMs);
    }
}

void AttachmentVideo::recoverStream(const VideoPlayerPtr& player, std::optional<QString> error)
{
    // A late call about a player that has since been replaced is ignored.
    if (!canPlay() || player != _player)
        return;
    // Only a network stream is worth reopening. The single reopen is not earned back by playing
    // well afterwards; retry() restores it.
    if (_reopenedOnce || !player->isNetwork()) {
        fail(error ? scrubPlayerText(*error, {}) : QStringLiteral("Video buffering stalled"));
        return;
    }
    // The spot must be read before release(): rememberPosition() passes _player itself by
    // reference, so player is empty afterwards. load() in turn needs release() first, as it
    // refuses while a player is held.
    _recoverAt = _lastPosition ? *_lastPosition : player->value().positionMs;
    _reopenedOnce = true;
    release();
    update();
    load();
}

void AttachmentVideo::fail(const QString& error)
{
    dlog(QStringLiteral("video: ") + QString::number(_attachment.id()) + QStringLiteral(" fullscreen playback failed: ") +
         error);
    // Must run before release(), because durationMs() asks the player first.
    if ((durationMs() <= longVideoMs) && !_feedMuted)
        _lastPosition = 0;
    release();
    _failure = appStrings().mediaCouldNotPlay() + QStringLiteral("\n") + error + QStringLiteral("\n\nengine: ") +
               videoEngineName() + QStringLiteral(" (") + videoEngineNote() + QStringLiteral(")");
    update();
}

void AttachmentVideo::retry()
{
    if (!canPlay())
        return;
    _failure.reset();
    _reopenedOnce = false;
    _waitForTap = false;
    update();
    load();
}

void AttachmentVideo::stop()
{
    _stallTimer.stop();
    // A ready player is paused with its view kept, ready to resume. One that is buffering or still
    // opening is released, which also cancels the opening.
    if (_ready && _player && !_player->value().buffering) {
        _player->pause();
        if (!_feedMuted)
            _player->setVolume(1);
    } else {
        release();
    }
}

void AttachmentVideo::release(bool returnToBubble)
{
    // The watch and the timer go first so that neither can report a stall of the outgoing player.
    _stallWatch.reset();
    _stallTimer.stop();
    if (_creation) {
        _creation->fire();
        _creation.reset();
    }
    VideoPlayerPtr player = std::move(_player);
    _player.reset();
    const bool wasReady = _ready;
    _ready = false;
    delete _view;
    _view = nullptr;
    if (!player)
        return;
    disconnect(_listening);
    const PlayerValue v = player->value();
    const std::int64_t id = std::int64_t(_attachment.id());
    // An opening that never became ready may not have reached its start spot, so saving its
    // position could overwrite a good remembered one.
    if (wasReady && !v.hasError()) {
        playbackPositions().rememberVideo(id, v.positionMs, v.durationMs, !isRec());
        runLogged(playbackPositions().flush(), QStringLiteral("video positions"));
    }
    // Only the destructor asks for this. A player that is buffering, failed or not yet ready is
    // disposed instead of handed on.
    if (returnToBubble && wasReady && !v.buffering && !v.hasError()) {
        player->pause();
        giveVideoBack(id, player);
    } else {
        player->dispose();
    }
}

void AttachmentVideo::tap(QPointF at)
{
    // The view takes every tap while it exists; the retry button and the waiting state matter only
    // without one.
    if (_view) {
        _view->togglePlay();
        return;
    }
    if (_failure && retryButton().contains(at)) {
        retry();
        return;
    }
    if (_waitForTap && !_creation && canPlay()) {
        _waitForTap = false;
        update();
        load();
    }
}

void AttachmentVideo::doubleTap(QPointF at)
{
    if (_view)
        _view->doubleTapAt(_view->mapFrom(this, at.toPoint()));
}

// This and the other gesture methods drop their calls while there is no view, as during loading or
// after a failure.
void AttachmentVideo::pressBegan()
{
    if (_view)
        _view->pressBegan();
}

void AttachmentVideo::scrub(double dx, double width)
{
    if (_view)
        _view->scrub(dx, width);
}

void AttachmentVideo::pressEnded()
{
    if (_view)
        _view->pressEnded();
}

void AttachmentVideo::togglePlay()
{
    if (_view)
        _view->togglePlay();
}

void AttachmentVideo::resizeEvent(QResizeEvent*)
{
    // The view is not in a layout, so its geometry has to follow the page by hand.
    if (_view)
        _view->setGeometry(rect());
}

// An ignored mouse event travels on to the parent widget.
void AttachmentVideo::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }

QRectF AttachmentVideo::retryButton() const
{
    // Painting and tap() share this rectangle, so the visible button and its hit area stay the
    // same.
    return QRectF(width() / 2.0 - 60, height() / 2.0 + 60, 120, 40);
}

void AttachmentVideo::paintEvent(QPaintEvent*)
{
    if (_view)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center();
    if (_failure) {
        QFont font;
        font.setPixelSize(textPx(14));
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 178));
        // The box ends about 50 below the centre, 10 above the button; bottom alignment makes
        // longer messages grow upwards.
        const QRectF textBox(24, centre.y() - 120, std::max(0, width() - 48), 170);
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, *_failure);
        const QRectF button = retryButton();
        // Dimmed when retry() would return without doing anything.
        p.setPen(canPlay() ? QColor(Qt::white) : QColor(255, 255, 255, 90));
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.drawText(button, Qt::AlignCenter, appStrings().commonRetry());
        return;
    }
    if (!_active || _closing)
        return;
    if (_waitForTap && !_creation) {
        paintIcon(p, Icons::playArrow, QRectF(centre - QPointF(36, 36), QSizeF(72, 72)), 64, Qt::white);
        return;
    }
    // Loading: the download's progress when one runs, else a plain ring.
    double progress = -1;
    if (MediaProgress* running = mediaCache().progressOf(_attachment.id(), _attachment.size(), MediaCategory::video)) {
        const double value = running->value();
        if (value > 0 && value < 1)
            progress = value;
    }
    const QRectF ring(centre - QPointF(18, 18), QSizeF(36, 36));
    p.setPen(QPen(QColor(255, 255, 255, 60), 3));
    p.drawEllipse(ring);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, 5760 to a circle, and a negative span runs
    // clockwise from the top. A progress of 0.25 gives -1440, the same quarter as the plain ring.
    const int span = progress >= 0 ? int(-progress * 5760) : -1440;
    p.drawArc(ring, 90 * 16, span);
}

}  // namespace kestu
