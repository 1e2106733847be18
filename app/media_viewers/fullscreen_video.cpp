/*
 * Puts one shared video player into a widget with a scrub bar and badges, and turns gestures into
 * seeks, pauses and resumes. The player's change signals drive the repaints. The picture comes
 * from a child surface or, when it is cropped or mirrored, from frames rendered to an image and
 * painted by the view itself. Timeline drags, jumps and long-press scrubs all end in one seeker,
 * so their seeks do not overlap. A scrub needs its calls in order: pressBegan stores the start
 * position that scrub works from, and pressEnded clears it and resumes what was playing.
 */
#include "app/media_viewers/fullscreen_video.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_viewers/video_surface.h"

#include "app/theme/text_scale.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon fullscreenVideoReplay10{0xe059};
constexpr Icon fullscreenVideoForward10{0xe056};

// The timeline's label widths are measured with this font and drawn with it, so both follow the
// text scale together.
QFont fullscreenVideoFont(int px)
{
    QFont font;
    font.setPixelSize(textPx(px));
    return font;
}

// A translucent rounded panel, the look of the badges over the video.
void fullscreenVideoPanel(QPainter& p, const QRectF& box)
{
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(QColor(20, 20, 24, 150));
    p.drawRoundedRect(box, 14, 14);
}

}  // namespace

// Fitting takes the smaller of the two side ratios, covering the larger. A 1920x1080 picture in a
// 1000x1000 box becomes 1000x562.5 when fitted and about 1778x1000 when it covers. An empty size
// has no shape to keep, so the box itself comes back and nothing is divided by zero.
QSizeF fullscreenVideoScaled(QSizeF size, QSizeF box, bool cover)
{
    if (size.isEmpty() || box.isEmpty())
        return box;
    const double sx = box.width() / size.width();
    const double sy = box.height() / size.height();
    const double s = cover ? std::max(sx, sy) : std::min(sx, sy);
    return {size.width() * s, size.height() * s};
}

// Part seconds are cut off and negative times count as zero: 65,900 ms gives "1:05", 3,725,000 ms
// gives "1:02:05" and -5 ms gives "0:00".
QString fmtVideoTime(std::int64_t ms)
{
    const std::int64_t total = std::max<std::int64_t>(0, ms) / 1000;
    const std::int64_t h = total / 3600;
    const std::int64_t m = (total / 60) % 60;
    const std::int64_t s = total % 60;
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
    return QString::number(m) + QLatin1Char(':') + two(s);
}

// --- seeker ---

VideoSeeker::VideoSeeker(VideoPlayerPtr player)
    : _player(std::move(player))
{
}

VideoSeeker::~VideoSeeker() = default;

void VideoSeeker::seek(std::int64_t ms)
{
    *_next = ms;
    // Storing the spot is enough here: the active run looks at it again as soon as its current
    // seek ends.
    if (*_running)
        return;
    runLogged(run(), QStringLiteral("video seek"));
}

QCoro::Task<void> VideoSeeker::run()
{
    // The run holds its own state: it may outlive the seeker's view.
    VideoPlayerPtr player = _player;
    auto running = _running;
    auto next = _next;
    *running = true;
    try {
        // Checked anew after each seek. If 1000 is being sought while 2000 and then 3000 are asked
        // for, the loop goes on with 3000 and 2000 is skipped.
        while (*next && player && !player->isDisposed()) {
            const std::int64_t target = **next;
            // Emptied before the wait, not after it, so that a spot asked for during the seek is
            // not wiped out.
            next->reset();
            Future<bool> seeking = player->seekTo(target);
            co_await seeking;
        }
    } catch (...) {
        // A failure also drops the spot that was waiting; the next call to seek() starts a fresh
        // run.
        next->reset();
    }
    *running = false;
}

// --- timeline ---

VideoTimeline::VideoTimeline(VideoPlayerPtr player, VideoSeeker* seeker, QWidget* parent)
    : QWidget(parent)
    , _player(std::move(player))
    , _seeker(seeker)
{
    setObjectName(QStringLiteral("video timeline"));
    connect(_player.get(), &MpvPlayer::changed, this, qOverload<>(&QWidget::update));
}

double VideoTimeline::fraction() const
{
    // During a drag the finger wins over the player, whose position lags behind until the seek is
    // done.
    if (_drag)
        return *_drag;
    const PlayerValue& v = _player->value();
    if (!v.initialized || v.durationMs <= 0)
        return 0;
    return std::clamp(double(v.positionMs) / double(v.durationMs), 0.0, 1.0);
}

// Both sides give up the width of the longest label plus 12 px, so the bar does not shift as the
// digits change. In a very narrow widget the width stops at 0, which fractionAt() checks for.
QRectF VideoTimeline::track() const
{
    const QFontMetricsF metrics(fullscreenVideoFont(12));
    const double label = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 12;
    return QRectF(label, 0, std::max(0.0, width() - 2 * label), height());
}

// With a track from 70 to 270, a press at x = 120 gives 0.25. Points over the labels count as the
// nearer end, 0 or 1.
double VideoTimeline::fractionAt(double x) const
{
    const QRectF t = track();
    if (t.width() <= 0)
        return 0;
    return std::clamp((x - t.left()) / t.width(), 0.0, 1.0);
}

void VideoTimeline::seekTo(double fraction)
{
    // Without a known duration a fraction has no time to stand for, so the request is dropped.
    const std::int64_t duration = _player->value().durationMs;
    if (duration <= 0)
        return;
    _seeker->seek(std::llround(double(duration) * fraction));
}

double VideoTimeline::bufferedFraction() const
{
    if (!_player->isNetwork())
        return 1.0;
    const PlayerValue& v = _player->value();
    if (v.durationMs <= 0)
        return 0.0;
    return std::clamp(double(v.bufferedMs) / double(v.durationMs), 0.0, 1.0);
}

void VideoTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const PlayerValue& v = _player->value();
    const double f = fraction();
    const QRectF t = track();
    p.setFont(fullscreenVideoFont(12));
    p.setPen(Qt::white);
    // The elapsed label is worked out from the shown fraction, not from the player's position, so
    // during a drag it reads the time under the finger.
    p.drawText(QRectF(0, 0, t.left() - 6, height()), Qt::AlignRight | Qt::AlignVCenter,
               fmtVideoTime(std::llround(double(v.durationMs) * f)));
    p.drawText(QRectF(t.right() + 6, 0, width() - t.right() - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
               fmtVideoTime(v.durationMs));
    const double y = t.center().y();
    const QRectF bar(t.left(), y - 1.5, t.width(), 3);
    p.setPen(Qt::NoPen);
    // Three bars lie on top of each other, from faint to bright: the whole track, the buffered
    // part, the played part. The order matters, as each covers the one before.
    p.setBrush(QColor(255, 255, 255, 50));
    p.drawRoundedRect(bar, 1.5, 1.5);
    const double buffered = bufferedFraction();
    if (buffered > 0) {
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * buffered, bar.height()), 1.5, 1.5);
    }
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * f, bar.height()), 1.5, 1.5);
    p.setBrush(Qt::white);
    // The 12 px knob travels over the track's width less its own, so it stays inside the track at
    // both 0 and 1.
    p.drawEllipse(QRectF(t.left() + (t.width() - 12) * f, y - 6, 12, 12));
}

void VideoTimeline::mousePressEvent(QMouseEvent* event)
{
    // A press only moves the knob. Seeking starts with the first move or, for a plain click, on
    // release.
    _drag = fractionAt(event->position().x());
    update();
}

void VideoTimeline::mouseMoveEvent(QMouseEvent* event)
{
    if (!_drag)
        return;
    _drag = fractionAt(event->position().x());
    seekTo(*_drag);
    update();
}

void VideoTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_drag)
        return;
    // Sought before the drag is cleared; from then on fraction() follows the player again.
    seekTo(fractionAt(event->position().x()));
    _drag.reset();
    update();
}

// --- the view ---

FullscreenVideo::FullscreenVideo(VideoPlayerPtr player, std::function<bool()> canPlay, std::optional<double> crop,
                                 bool mirrored, QWidget* parent)
    : QWidget(parent)
    , _player(std::move(player))
    , _canPlay(std::move(canPlay))
    , _crop(crop)
    , _mirrored(mirrored)
{
    setObjectName(QStringLiteral("fullscreen video"));
    // The surface shows the picture only as it is. With a crop or a mirror it stays null, and that
    // null is what onFrame(), paintEvent() and refresh() test to choose the way of drawing.
    if (!_crop && !_mirrored) {
        _surface = new VideoSurface(_player, this);
        _surface->setAttribute(Qt::WA_TransparentForMouseEvents);
        _surface->setOverlay([this](QPainter& p) { paintOverlays(p); });
    }
    // The timeline keeps this raw pointer; the seeker is made once by seeker() and not replaced
    // while the view lives.
    _timeline = new VideoTimeline(_player, &seeker(), this);
    connect(_player.get(), &MpvPlayer::changed, this, [this] { onValue(); });
    connect(_player.get(), &MpvPlayer::frameReady, this, [this] { onFrame(); });
    // The player may already be playing when it is handed in, so its state is taken over without
    // waiting for a signal.
    onValue();
}

FullscreenVideo::~FullscreenVideo()
{
    _flashTimer.stop();
    // The surface goes first: it frees an OpenGL renderer with its context
    // current. The renderer belongs to whoever shows the player next.
    delete std::exchange(_surface, nullptr);
    if (_player && !_player->isDisposed() && !_player->drawsWithOpenGl())
        _player->releaseRenderer();
}

VideoSeeker& FullscreenVideo::seeker()
{
    if (!_seeker)
        _seeker = std::make_unique<VideoSeeker>(_player);
    return *_seeker;
}

// Leaves 42 px at the bottom: the 34 px timeline with 4 px above and 4 px below it, matching the
// geometry set in resizeEvent().
QRect FullscreenVideo::videoArea() const { return QRect(0, 0, width(), std::max(0, height() - VideoTimeline::barHeight - 8)); }

QRectF FullscreenVideo::videoBox(QRectF area) const
{
    const QSize picture = _player->uprightSize();
    double r = picture.width() > 0 && picture.height() > 0 ? double(picture.width()) / picture.height() : 0;
    // Until the picture's size is known the box takes a 16:9 shape.
    if (!(r > 0))
        r = 16.0 / 9.0;
    const double shown = _crop.value_or(r);
    // Full width is tried first, then full height if that is too tall. In a 400x458 area a crop of
    // 0.8 would need a height of 500, so the box becomes 366.4x458, centred.
    double w = area.width();
    double h = w / shown;
    if (h > area.height()) {
        h = area.height();
        w = h * shown;
    }
    return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

void FullscreenVideo::resizeEvent(QResizeEvent*)
{
    if (_surface)
        _surface->setGeometry(videoArea());
    _timeline->setGeometry(16, height() - VideoTimeline::barHeight - 4, std::max(0, width() - 32),
                           VideoTimeline::barHeight);
}

// Keeps jumps and scrubs inside the video: 10 s forward from 95,000 ms in a video of 100,000 ms
// ends at 100,000.
std::int64_t FullscreenVideo::clampPosition(std::int64_t ms) const
{
    if (ms < 0)
        return 0;
    const std::int64_t duration = _player->value().durationMs;
    return ms > duration ? duration : ms;
}

void FullscreenVideo::refresh()
{
    update();
    // The surface also paints the badges, so a change to one of them has to reach it as well as
    // this widget.
    if (_surface)
        _surface->refresh();
}

void FullscreenVideo::onValue()
{
    _awake.setHolding(_player->value().playing);
    refresh();
}

void FullscreenVideo::onFrame()
{
    if (_surface)
        return;
    const QRectF box = videoBox(videoArea());
    const double ratio = devicePixelRatioF();
    const QSize picture = _player->uprightSize();
    // Counted in device pixels, so the frame stays sharp on a scaled screen.
    QSize size = box.size().toSize() * ratio;
    // With a crop the picture covers the box, so it is drawn larger.
    if (_crop && picture.width() > 0 && picture.height() > 0)
        size = fullscreenVideoScaled(QSizeF(picture), QSizeF(size), true).toSize();
    // A view without room yet renders nothing and keeps the frame it had.
    if (size.isEmpty())
        return;
    _frame = _player->renderFrame(size.boundedTo(QSize(4096, 4096)));
    refresh();
}

void FullscreenVideo::togglePlay()
{
    if (_player->value().playing)
        _player->pause();
    else
        runLogged(playSoftly(_player, _canPlay), QStringLiteral("video play"));
}

void FullscreenVideo::jump(std::int64_t deltaMs)
{
    seeker().seek(clampPosition(_player->value().positionMs + deltaMs));
    // The timer of an earlier jump would otherwise take this badge away too soon.
    _flashTimer.stop();
    _flash = deltaMs < 0 ? -1 : 1;
    refresh();
    QPointer<FullscreenVideo> self = this;
    _flashTimer.start(flashMs, [self] {
        if (!self)
            return;
        self->_flash = 0;
        self->refresh();
    });
}

void FullscreenVideo::doubleTapAt(QPointF at) { jump(at.x() < width() / 2.0 ? -jumpMs : jumpMs); }

void FullscreenVideo::pressBegan()
{
    // Has to be read before the pause, which changes it; pressEnded() resumes only if this was
    // true.
    _wasPlaying = _player->value().playing;
    if (_wasPlaying)
        _player->pause();
    _scrubStart = _player->value().positionMs;
    _scrubAt = _scrubStart;
    refresh();
}

// The distance counts from where the press began, not from the last move, and the full width
// stands for the full duration. In a 120,000 ms video on a 400 px view, dx = -50 means -15,000 ms,
// so a press begun at 40,000 goes to 25,000.
void FullscreenVideo::scrub(double dx, double width)
{
    if (!_scrubStart || !(width > 0))
        return;
    const std::int64_t duration = _player->value().durationMs;
    if (duration <= 0)
        return;
    const std::int64_t target =
        clampPosition(*_scrubStart + std::int64_t(std::llround(double(duration) * dx / width)));
    // Many small moves land on the same spot, above all when held against either end; they need no
    // new seek.
    if (_scrubAt && *_scrubAt == target)
        return;
    _scrubAt = target;
    refresh();
    seeker().seek(target);
}

void FullscreenVideo::pressEnded()
{
    const bool resume = _wasPlaying;
    _wasPlaying = false;
    _scrubStart.reset();
    _scrubAt.reset();
    refresh();
    if (resume)
        runLogged(playSoftly(_player, _canPlay), QStringLiteral("video play"));
}

void FullscreenVideo::paintEvent(QPaintEvent*)
{
    // The surface draws the picture and what lies over it.
    if (_surface)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = videoArea();
    const QRectF box = videoBox(area);
    p.save();
    // A covering picture is larger than the box; the clip cuts off what sticks out.
    p.setClipRect(box);
    p.fillRect(box, QColor(12, 12, 14));
    if (!_frame.isNull()) {
        const QSizeF drawn = fullscreenVideoScaled(QSizeF(_frame.size()), box.size(), _crop.has_value());
        QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                      drawn.height());
        if (_mirrored) {
            // Flips about the box's middle line: with the centre at 200, a point at x = 150 lands
            // at 250.
            p.translate(box.center().x(), 0);
            p.scale(-1, 1);
            p.translate(-box.center().x(), 0);
        }
        p.drawImage(target, _frame);
    }
    // Undoes the clip and the flip before the badges are drawn, or their text would be mirrored
    // too.
    p.restore();
    paintOverlays(p);
}

// Serves both ways of drawing: the surface calls it through its overlay function, paintEvent()
// calls it directly.
void FullscreenVideo::paintOverlays(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = videoArea();
    if (!_player->value().playing)
        paintIcon(p, Icons::playArrow, QRectF(area.center() - QPointF(40, 40), QSizeF(80, 80)), 72,
                  QColor(255, 255, 255, 230));
    if (_flash != 0) {
        const QSizeF size(84, 84);
        // The badge keeps 8% of the width from its edge. In a 500 px view it starts at 40 for a
        // jump back and at 376 for one forward.
        const double inset = width() * 0.08;
        const double x = _flash < 0 ? inset : width() - inset - size.width();
        const QRectF panel(QPointF(x, area.center().y() - size.height() / 2), size);
        fullscreenVideoPanel(p, panel);
        paintIcon(p, _flash < 0 ? fullscreenVideoReplay10 : fullscreenVideoForward10,
                  QRectF(panel.left() + 22, panel.top() + 10, 40, 40), 36, Qt::white);
        p.setFont(fullscreenVideoFont(13));
        p.setPen(Qt::white);
        p.drawText(QRectF(panel.left(), panel.top() + 52, panel.width(), 22), Qt::AlignCenter,
                   appStrings().videoSeekSeconds(jumpMs / 1000));
    }
    if (_scrubAt) {
        const QString text = fmtVideoTime(*_scrubAt) + QStringLiteral(" / ") + fmtVideoTime(_player->value().durationMs);
        const QFont font = fullscreenVideoFont(15);
        const double w = QFontMetricsF(font).horizontalAdvance(text) + 32;
        const QRectF panel(width() / 2.0 - w / 2, 24, w, 40);
        fullscreenVideoPanel(p, panel);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(panel, Qt::AlignCenter, text);
    }
}

}  // namespace kestu
