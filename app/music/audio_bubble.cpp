/*
 * Draws audio attachments as playable bubbles and turns taps and drags on them into calls on a
 * now-playing controller. Tracks get a cover, title, artist and library button; voice messages get
 * a progress fill that can be dragged. Playback state is kept in the controller, so bubbles read
 * it afresh when they paint and use its change signal to know when to redraw. AudioScrubber sends
 * play, toggle and seek requests, while AudioProgressFill smooths the reported position into a
 * moving fraction. Voice messages from others may also be fetched ahead while on screen, and that
 * fetch is cancelled when they leave it.
 */
#include "app/music/audio_bubble.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/music/music_library.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon audioPauseIcon{0xe034};
constexpr Icon audioLibraryAddIcon{0xe02e};
constexpr Icon audioLibraryCheckIcon{0xe9b7};

// A null controller means the shared one, looked up again at each call, so a stored null pointer
// is a valid state here.
NowPlayingController& audioControllerOr(NowPlayingController* given) { return given ? *given : nowPlaying(); }

QFont audioFont(double points, int weight)
{
    QFont font;
    font.setPointSizeF(points * textScale());
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A thin ring that turns with the clock while something loads.
void paintAudioRing(QPainter& p, const QRectF& r, const QColor& colour)
{
    // The angle comes from the clock, so the ring keeps no state and needs nothing but repaints.
    // One degree per 3 ms makes a full turn in 1080 ms.
    const int turn = int((clock().nowMs() / 3) % 360);
    p.save();
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // ring turn clockwise.
    p.drawArc(r, -turn * 16, 270 * 16);
    p.restore();
}

}  // namespace

// Negative times count as zero and part seconds are dropped: 65,900 ms gives "1:05". There is no
// hours field, so an hour reads "60:00".
QString audioClock(std::int64_t ms)
{
    const std::int64_t seconds = std::max<std::int64_t>(0, ms) / 1000;
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// An error replaces the time altogether. With an unknown length the position stands alone; at
// position 0 just the length is shown, as "2:00", and after 30 seconds "0:30 / 2:00".
QString audioTimeText(std::int64_t lengthMs, std::int64_t positionMs, const std::optional<QString>& error)
{
    if (error)
        return *error;
    if (lengthMs <= 0)
        return audioClock(positionMs);
    if (positionMs != 0)
        return audioClock(positionMs) + QStringLiteral(" / ") + audioClock(lengthMs);
    return audioClock(lengthMs);
}

// Maps a pointer position to a part of the width. A drag past either edge stays at 0 or 1, and a
// box with no width gives 0 instead of a division by zero.
double audioScrubFraction(double x, double width)
{
    if (width <= 0)
        return 0;
    return std::clamp(x / width, 0.0, 1.0);
}

// --- the scrubber ---

AudioScrubber::AudioScrubber(Attachment attachment, NowPlayingController* controller)
    : _item(playingItemOf(attachment))
    , _controller(controller)
{
}

NowPlayingController& AudioScrubber::controller() const { return audioControllerOr(_controller); }

// Starts the item if it isn't current, otherwise pauses or resumes it. While the current item
// loads, the call does nothing. The item is taken by value so that the coroutine owns its copy
// across the awaits, even if the bubble that was tapped goes away.
QCoro::Task<void> AudioScrubber::playOrToggle(PlayingItem item, NowPlayingController& controller)
{
    if (!controller.isCurrent(item)) {
        auto playing = controller.play(item);
        co_await playing;
    } else if (!controller.loading()) {
        auto toggling = controller.toggle();
        co_await toggling;
    }
}

void AudioScrubber::tap()
{
    runLogged(playOrToggle(_item, controller()), QStringLiteral("now_playing: tap"));
}

void AudioScrubber::dragTo(double x, double width) { controller().scrub(_item, audioScrubFraction(x, width)); }

void AudioScrubber::dragEnd() { runLogged(controller().endScrub(_item), QStringLiteral("now_playing: drag")); }

void AudioScrubber::dragCancel() { controller().cancelScrub(); }

// --- the progress fill ---

AudioProgressFill::AudioProgressFill(Attachment attachment, NowPlayingController* controller, QObject* parent)
    : QObject(parent)
    , _attachment(std::move(attachment))
    , _item(playingItemOf(_attachment))
    , _controller(controller)
{
    // The direct call after connecting matters when the fill is created in the middle of playback:
    // _wasActive is still false, so onChange() jumps straight to the reported position.
    connect(&audioControllerOr(_controller), &ChangeNotifier::changed, this, [this] { onChange(); });
    onChange();
}

// The ticker's callback captures this, so it must not outlive the object.
AudioProgressFill::~AudioProgressFill() { _ticker.stop(); }

void AudioProgressFill::setAttachment(Attachment attachment)
{
    // The same id keeps the running animation. A different one clears the remembered state, so
    // that onChange() treats the new item as seen for the first time and doesn't animate on from
    // the old item's fraction.
    if (attachment.id() == _attachment.id())
        return;
    _attachment = std::move(attachment);
    _item = playingItemOf(_attachment);
    _wasCurrent = _wasActive = _wasScrubbing = _wasSeeking = false;
    _shown = 0;
    _flash.reset();
    onChange();
}

// Prefers the length the controller reports for the current item and falls back to the
// attachment's own duration. Both are in milliseconds and scaled to microseconds; the result can
// be 0 when neither is known, which callers check before dividing.
std::int64_t AudioProgressFill::lengthUs() const
{
    const std::int64_t engineMs = audioControllerOr(_controller).isCurrent(_item)
                                      ? audioControllerOr(_controller).duration()
                                      : 0;
    return engineMs > 0 ? engineMs * 1000 : std::int64_t(_attachment.duration_ms()) * 1000;
}

double AudioProgressFill::reported() const
{
    const std::int64_t length = lengthUs();
    if (length < 1)
        return 0;
    // The position is in milliseconds and the length in microseconds, hence the factor: 30,000 ms
    // of 120,000,000 us gives 0.25.
    return std::clamp(double(audioControllerOr(_controller).position()) * 1000.0 / double(length), 0.0, 1.0);
}

void AudioProgressFill::startTicker()
{
    if (_ticker.isActive())
        return;
    // Taken at each start, so the first frame measures from now and not from the last frame of an
    // earlier run, which would make the fill leap.
    _lastMs = clock().nowMs();
    _ticker.startPeriodic(frameMs, [this] {
        const std::int64_t now = clock().nowMs();
        const std::int64_t dt = (now - _lastMs) * 1000;
        _lastMs = now;
        frame(dt);
    });
}

// Compares the controller's state with that of the previous call to decide whether the fill jumps
// or glides, then starts or stops the ticker and publishes. The _was fields must be updated after
// the comparisons, or no transition would be noticed.
void AudioProgressFill::onChange()
{
    const NowPlayingController& c = audioControllerOr(_controller);
    const bool current = c.isCurrent(_item);
    const bool active = current && !c.loading();
    const std::optional<double> scrub = c.scrubOf(_item);
    const bool seeking = current && c.seeking();

    // Loading just ended, a scrub just ended, or a seek is running or just ended: the position may
    // have moved either way, so take it as reported. This is needed to go backwards, since frame()
    // doesn't lower _shown.
    if (active && (!_wasActive || _wasScrubbing || seeking || _wasSeeking)) {
        _flash.reset();
        _shown = reported();
    } else if (current && !_wasCurrent) {
        _flash.reset();
        // The item became current but is still loading, so it starts empty.
        _shown = 0;
    } else if (_wasCurrent && !current && c.finished() && *c.finished() == _item) {
        // The item played to its end: show it full and let frame() fade it out from here.
        _shown = 1;
        _flash = 0;
    }
    _wasCurrent = current;
    _wasActive = active;
    _wasScrubbing = scrub.has_value();
    _wasSeeking = seeking;

    // A running flash keeps the ticker alive even though the item is no longer current. Otherwise
    // there must be something to advance: a current, unscrubbed item that is playing, with a known
    // length and room left to fill.
    if (!_flash && (!current || scrub || !c.isAdvancing() || lengthUs() <= 0 || _shown >= 1)) {
        _ticker.stop();
        if (active && !scrub)
            _shown = std::max(_shown, reported());
    } else {
        startTicker();
    }

    // The finger's position wins over the fading flash, and the flash over plain progress. An item
    // with none of these is published with opacity 0, so nothing is painted.
    if (scrub)
        publish({*scrub, 1});
    else if (_flash)
        publish({1, 1 - double(*_flash) / double(flashUs)});
    else if (current)
        publish({_shown, 1});
    else
        publish({0, 0});
}

void AudioProgressFill::frame(std::int64_t dtUs)
{
    // The flash keeps the full width and fades linearly: halfway through flashUs the opacity is
    // 0.5. At the end the ticker stops itself.
    if (_flash) {
        *_flash += dtUs;
        if (*_flash < flashUs) {
            publish({1, 1 - double(*_flash) / double(flashUs)});
        } else {
            _flash.reset();
            _ticker.stop();
            publish({0, 0});
        }
        return;
    }
    const double length = double(lengthUs());
    if (length <= 0)
        return;
    const double speed = audioControllerOr(_controller).speed();
    const double reportedNow = reported();
    // The window is the fraction played in aheadUs at the current speed, and it bounds how far the
    // fill may run past the last report. The step is scaled by how far the fill lags: a full
    // window behind gives catchUp 1 and double pace, half a window ahead gives -0.5 and half pace.
    const double window = double(aheadUs) * speed / length;
    const double catchUp = std::clamp((reportedNow - _shown) / window, -0.5, 1.0);
    const double limit = std::min(1.0, reportedNow + window);
    const double candidate = std::min(limit, _shown + double(dtUs) * speed / length * (1 + catchUp));
    // Small backward corrections in the report don't move the fill back; it waits until the report
    // catches up.
    _shown = std::max(_shown, candidate);
    publish({_shown, 1});
    // Having used up its lead, the fill has nowhere to go until the controller reports again; its
    // next change restarts the ticker through onChange().
    if (_shown >= limit)
        _ticker.stop();
}

// --- the bubble ---

bool AudioBubble::isTrack(const Attachment& attachment)
{
    return !isVoiceMessage(attachment);
}

AudioBubble::AudioBubble(const AttachmentViewArgs& args, NowPlayingController* controller, QObject* parent)
    : AttachmentPiece(parent)
    , _args(args)
    , _controller(controller)
    , _item(playingItemOf(args.attachment))
    , _track(isTrack(args.attachment))
    , _scrubber(args.attachment, controller)
{
    NowPlayingController& c = audioControllerOr(_controller);
    _wasActive = active();
    connect(&c, &ChangeNotifier::changed, this, [this] { onControllerChange(); });
    // The item may already be loading when the bubble is created, so the ring can't wait for the
    // first change signal.
    followLoading();
    if (_track) {
        if (args.attachment.has_thumbnail()) {
            CachedImageParams params;
            params.id = args.attachment.id();
            params.size = args.attachment.size();
            params.category = MediaCategory::audio;
            params.thumb = true;
            params.whenVisible = args.lazy;
            params.width = 44;
            params.height = 44;
            _cover = std::make_unique<CachedImage>(params);
            connect(_cover.get(), &CachedImage::changed, this, &AttachmentPiece::changed);
        }
        connect(&MusicLibrary::instance(), &ChangeNotifier::changed, this, &AttachmentPiece::changed);
        runLogged(MusicLibrary::instance().ensureLoaded(), QStringLiteral("music library: load"));
    } else {
        _fill = new AudioProgressFill(args.attachment, controller, this);
        connect(&_fill->value(), &ChangeNotifier::changed, this, &AttachmentPiece::changed);
    }
}

AudioBubble::~AudioBubble()
{
    // Ends a fetch ahead that is still running. The coroutine then finds its QPointer empty and
    // returns without touching members.
    if (_fetchCancel)
        _fetchCancel->complete(true);
}

bool AudioBubble::active() const
{
    // A scrub counts too, because an item can be dragged without being the current one.
    const NowPlayingController& c = audioControllerOr(_controller);
    return c.isCurrent(_item) || c.scrubOf(_item).has_value();
}

void AudioBubble::onControllerChange()
{
    const bool now = active();
    // Only the bubbles involved redraw: a change of another item leaves
    // every other audio bubble on screen alone.
    if (now || _wasActive) {
        ++_refreshes;
        Q_EMIT changed();
    }
    _wasActive = now;
    followLoading();
}

void AudioBubble::followLoading()
{
    // The ring needs repaints while no controller change arrives. At 50 ms it moves on about 17
    // degrees per repaint.
    if (!loadingNow())
        _ring.stop();
    else if (!_ring.isActive())
        _ring.startPeriodic(50, [this] { Q_EMIT changed(); });
}

bool AudioBubble::playing() const
{
    const NowPlayingController& c = audioControllerOr(_controller);
    return c.isCurrent(_item) && c.isPlaying();
}

bool AudioBubble::loadingNow() const
{
    const NowPlayingController& c = audioControllerOr(_controller);
    return c.isCurrent(_item) && c.loading();
}

std::optional<QString> AudioBubble::errorText() const
{
    const NowPlayingController& c = audioControllerOr(_controller);
    return c.isCurrent(_item) ? c.error() : std::nullopt;
}

std::int64_t AudioBubble::lengthMs() const
{
    const NowPlayingController& c = audioControllerOr(_controller);
    if (c.isCurrent(_item) && c.duration() > 0)
        return c.duration();
    return std::int64_t(_args.attachment.duration_ms());
}

// During a scrub the time follows the finger: a fraction of 0.25 on a 120,000 ms item gives 30,000
// ms. An item that is neither scrubbed nor current is at 0.
std::int64_t AudioBubble::positionMs() const
{
    const NowPlayingController& c = audioControllerOr(_controller);
    if (const std::optional<double> scrub = c.scrubOf(_item))
        return std::llround(double(lengthMs()) * *scrub);
    return c.isCurrent(_item) ? c.position() : 0;
}

QString AudioBubble::timeText() const { return audioTimeText(lengthMs(), positionMs(), errorText()); }

QSizeF AudioBubble::size(double maxWidth, QSizeF) const
{
    if (_track)
        return QSizeF(std::min(trackWidth, std::max(maxWidth, 120.0)), 56);
    // A voice bubble doesn't shrink below voiceMinWidth, even when the space offered is narrower.
    return QSizeF(std::min(std::max(voiceMinWidth, 200.0), std::max(maxWidth, voiceMinWidth)), 44);
}

// In coordinates local to the box, as the hit tests need them; paint() moves the result to the
// box's place.
QRectF AudioBubble::libraryButton(QSizeF box) const { return QRectF(box.width() - 32, (box.height() - 32) / 2, 32, 32); }

bool audioInkOnAccent(bool ownBubble, const KestuSkin& skin)
{
    if (!ownBubble)
        return false;
    // The own bubble is drawn from its gradient where the skin has one.
    const QColor low = skin.mineGradient[1].isValid() ? skin.mineGradient[1] : skin.mineBubble;
    const QColor high = skin.mineGradient[0].isValid() ? skin.mineGradient[0] : skin.mineBubble;
    // The mean lightness of the two ends decides: 0.3 and 0.6 give 0.45, so white ink. Without a
    // gradient both ends are the plain bubble colour.
    return (low.lightnessF() + high.lightnessF()) / 2 < 0.5;
}

void AudioBubble::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    // White only where it reads: on a dark own bubble. A light one takes the skin's inks.
    const bool accent = audioInkOnAccent(_args.accent, skin);
    const QColor ink = accent ? QColor(Qt::white) : skin.text;
    const QColor subInk = accent ? QColor(0xFF, 0xFF, 0xFF, 0x66) : skin.subtext;
    const QString time = timeText();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    if (!_track) {
        // The played part, behind everything.
        if (_fill) {
            const AudioFillValue v = _fill->value().value();
            if (v.fraction > 0 && v.opacity > 0) {
                QColor fillColour = accent ? QColor(0xFF, 0xFF, 0xFF, 0x33) : skin.accent;
                if (!accent)
                    fillColour.setAlphaF(0.22);
                // Multiplies the base alpha by the flash's opacity, so a finished item fades out
                // from its usual tint: 0.22 at half opacity becomes 0.11.
                fillColour.setAlphaF(fillColour.alphaF() * v.opacity);
                QPainterPath clip;
                clip.addRoundedRect(box, 10, 10);
                p.setClipPath(clip);
                p.fillRect(QRectF(box.left(), box.top(), box.width() * std::min(1.0, v.fraction), box.height()),
                           fillColour);
                p.setClipping(false);
            }
        }
        const QRectF button(box.left() + 2, box.center().y() - 18, 36, 36);
        QColor disc = ink;
        disc.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(button);
        if (loadingNow())
            paintAudioRing(p, button.adjusted(9, 9, -9, -9), ink);
        else
            paintIcon(p, playing() ? audioPauseIcon : Icons::playArrow, button, 24, ink);
        const double x = button.right() + 6;
        const QRectF titleBox(x, box.top() + 4, box.right() - x, 19);
        p.setFont(audioFont(13, 600));
        p.setPen(ink);
        p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(appStrings().previewVoice(), Qt::ElideRight, int(titleBox.width())));
        p.setFont(audioFont(11, 400));
        p.setPen(errorText() ? (accent ? ink : skin.danger) : subInk);
        const QRectF timeBox(x, titleBox.bottom() + 1, box.right() - x, 17);
        p.drawText(timeBox, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(time, Qt::ElideRight, int(timeBox.width())));
        p.restore();
        return;
    }

    const Attachment& a = _args.attachment;
    const QRectF cover(box.left(), box.center().y() - 22, 44, 44);
    QPainterPath round;
    round.addEllipse(cover);
    const bool hasCover = _cover != nullptr;
    if (hasCover) {
        p.save();
        p.setClipPath(round);
        _cover->paint(p, cover, skin);
        // Darkens the cover so the white icon reads on a bright picture. The round clip is still
        // set here, which keeps the shade inside the circle.
        p.fillRect(cover, QColor(0, 0, 0, 0x55));
        p.restore();
    } else {
        QColor muted = skin.subtext;
        muted.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(muted);
        p.drawEllipse(cover);
    }
    const QColor onCover = hasCover ? QColor(Qt::white) : ink;
    if (loadingNow())
        paintAudioRing(p, cover.adjusted(12, 12, -12, -12), onCover);
    else
        paintIcon(p, playing() ? audioPauseIcon : Icons::playArrow, cover, 26, onCover);

    const QRectF library = libraryButton(box.size()).translated(box.topLeft());
    const double x = cover.right() + 10;
    const double w = library.left() - 4 - x;
    const QString title = !a.title().empty() ? QString::fromStdString(a.title()) : QString::fromStdString(a.filename());
    const QString artist = QString::fromStdString(a.artist());
    // With an artist the rows take 3 + 20 + 16 + 2 + 15 = 56, the full track height. Without one,
    // starting at 10 ends at 47 and leaves the text about centred.
    double y = box.top() + (artist.isEmpty() ? 10 : 3);
    p.setFont(audioFont(14, 600));
    p.setPen(ink);
    p.drawText(QRectF(x, y, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, int(w)));
    y += 20;
    if (!artist.isEmpty()) {
        p.setFont(audioFont(12, 400));
        p.setPen(subInk);
        p.drawText(QRectF(x, y, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(artist, Qt::ElideRight, int(w)));
        y += 16;
    }
    y += 2;
    p.setFont(audioFont(11, 400));
    p.setPen(errorText() ? (accent ? ink : skin.danger) : subInk);
    p.drawText(QRectF(x, y, w, 15), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(time, Qt::ElideRight, int(w)));
    const bool inLibrary = MusicLibrary::instance().has(a.id());
    paintIcon(p, inLibrary ? audioLibraryCheckIcon : audioLibraryAddIcon, library, 22,
              _libraryBusy ? subInk : (inLibrary ? (accent ? ink : skin.accent) : subInk));
    p.restore();
}

bool AudioBubble::tap(QPointF local, QSizeF box, QWidget* host)
{
    // The library button is tested first, so it works while the audio loads. A tap on it while
    // busy is still consumed, so it doesn't fall through and start playback.
    if (_track && libraryButton(box).contains(local)) {
        if (!_libraryBusy)
            runLogged(toggleLibrary(QPointer<QWidget>(host)), QStringLiteral("music library: button"));
        return true;
    }
    if (loadingNow())
        return true;  // taps wait for the load
    if (_track)
        runLogged(AudioScrubber::playOrToggle(_item, audioControllerOr(_controller)), QStringLiteral("now_playing: tap"));
    else
        _scrubber.tap();
    return true;
}

bool AudioBubble::handAt(QPointF local, QSizeF box) const
{
    if (_track && libraryButton(box).contains(local))
        return true;
    return !loadingNow();
}

bool AudioBubble::dragsAt(QPointF local, QSizeF box) const
{
    return !_track && QRectF(QPointF(0, 0), box).contains(local);
}

void AudioBubble::dragTo(QPointF local, QSizeF box)
{
    if (!_track)
        _scrubber.dragTo(local.x(), box.width());
}

void AudioBubble::dragEnd()
{
    if (!_track)
        _scrubber.dragEnd();
}

void AudioBubble::dragCancel()
{
    if (!_track)
        _scrubber.dragCancel();
}

QCoro::Task<void> AudioBubble::toggleLibrary(QPointer<QWidget> host)
{
    // The bubble may be destroyed during the awaits, so the attachment is copied and members are
    // touched afterwards only through this pointer. The toast is shown either way.
    QPointer<AudioBubble> self(this);
    const Attachment a = _args.attachment;
    MusicLibrary& library = MusicLibrary::instance();
    const bool had = library.has(a.id());
    // Set before the first await. QCoro tasks start running at once, so a second tap already finds
    // the flag set, and the redraw dims the icon.
    _libraryBusy = true;
    Q_EMIT changed();
    QString failure;
    try {
        if (had) {
            auto removing = library.remove(a.id());
            co_await removing;
        } else {
            auto adding = library.add({a});
            co_await adding;
            showAppToast(appStrings().musicAddedToLibrary());
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        showAppToast(failure);
    if (self) {
        _libraryBusy = false;
        Q_EMIT changed();
    }
    Q_UNUSED(host);
}

void AudioBubble::setOnScreen(bool onScreen)
{
    if (_cover)
        _cover->setOnScreen(onScreen);
    // Fetching ahead is for voice messages in lazy views that are not drawn as the user's own.
    if (_track || !_args.lazy || _args.accent)
        return;
    if (!onScreen) {
        if (_fetchCancel) {
            _fetchCancel->complete(true);
            // Clearing it lets the bubble start a new fetch when it is seen again; while it is
            // set, a fetch counts as running.
            _fetchCancel.reset();
        }
        return;
    }
    if (_fetched || _fetchCancel || _item.id == 0)
        return;
    runLogged(fetchAhead(), QStringLiteral("now_playing: fetch ahead"));
}

QCoro::Task<void> AudioBubble::fetchAhead()
{
    QPointer<AudioBubble> self(this);
    Completer<bool> cancel;
    _fetchCancel = cancel;
    // Tells overlapping fetches apart. If the bubble leaves the screen and returns before fetch 1
    // has resumed, fetch 2 owns _fetchCancel; fetch 1 then sees serial 2 instead of 1 and leaves
    // it alone.
    const int serial = ++_fetchSerial;
    Future<QString> fetching = mediaCache().prefetch(_item.id, _item.size, MediaCategory::audio, cancel.future());
    bool ok = false;
    try {
        co_await fetching;
        ok = true;
    } catch (...) {
        // A failed fetch ahead is tried again the next time it is seen.
    }
    if (!self)
        co_return;
    if (ok)
        _fetched = true;
    if (_fetchCancel && _fetchSerial == serial) {
        _fetchCancel->complete(true);
        _fetchCancel.reset();
    }
}

void installAudioBubbles()
{
    // No controller is passed, so bubbles made through this hook follow the shared one.
    attachmentViewHooks().audio = [](const AttachmentViewArgs& args) -> std::unique_ptr<AttachmentPiece> {
        return std::make_unique<AudioBubble>(args);
    };
}

}  // namespace kestu
