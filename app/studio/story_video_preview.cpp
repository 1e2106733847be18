/*
 * Plays a video in a loop and draws its progress and state marks. StoryVideoLoop holds the
 * playback rules over the abstract StoryLoopPlayer, and StoryVideoPreview turns its changed signal
 * into layout and repainting. A player change reaches the loop first, which checks the time limit
 * and then signals the widget. Loading decides between ready and failed; until ready, taps are
 * ignored and the video surface stays hidden.
 */
#include "app/studio/story_video_preview.h"

#include <algorithm>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/async.h"
#include "app/media_viewers/video_bubble.h"
#include "app/media_viewers/video_surface.h"
#include "app/playback/video_probe.h"
#include "app/studio/create_center.h"
#include "app/studio/story_editor.h"

namespace kestu {

namespace {

class MpvStoryLoopPlayer : public StoryLoopPlayer {
public:
    explicit MpvStoryLoopPlayer(std::shared_ptr<MpvPlayer> player)
        : _player(std::move(player))
    {
        connect(_player.get(), &MpvPlayer::changed, this, &StoryLoopPlayer::changed);
    }

    QCoro::Task<void> initialize() override
    {
        Future<bool> loading = _player->initialize();
        co_await loading;
    }
    void setLooping(bool looping) override { _player->setLooping(looping); }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    void setSpeed(double speed) override { _player->setSpeed(speed); }
    void setVolume(double volume) override { _player->setVolume(volume); }
    QCoro::Task<void> seekTo(std::int64_t ms) override
    {
        Future<bool> seeking = _player->seekTo(ms);
        co_await seeking;
    }
    PlayerValue value() const override { return _player->value(); }

private:
    std::shared_ptr<MpvPlayer> _player;
};

}  // namespace

std::shared_ptr<StoryLoopPlayer> mpvStoryLoopPlayer(std::shared_ptr<MpvPlayer> player)
{
    return std::make_shared<MpvStoryLoopPlayer>(std::move(player));
}

// Listens before loading starts, so changes during initialize already pass through the limit
// check.
StoryVideoLoop::StoryVideoLoop(std::shared_ptr<StoryLoopPlayer> player, bool foreground, QObject* parent)
    : QObject(parent)
    , _player(std::move(player))
    , _foreground(foreground)
{
    connect(_player.get(), &StoryLoopPlayer::changed, this, [this] {
        runLogged(_limitPlayback(), QStringLiteral("story video"));
        emit changed();
    });
    runLogged(_load(), QStringLiteral("story video"));
}

QCoro::Task<void> StoryVideoLoop::_load()
{
    // The loop can be destroyed while the player loads; after the await, members are touched only
    // once this pointer shows that it still exists.
    QPointer<StoryVideoLoop> self(this);
    try {
        auto initializing = _player->initialize();
        co_await initializing;
        if (!self)
            co_return;
        _player->setLooping(true);
        // _foreground is read after the await, so a switch made while loading counts. In the
        // background the start is put off through _resumeWanted until setForeground(true).
        if (_foreground)
            _player->play();
        else
            _resumeWanted = true;
        _ready = true;
    } catch (...) {
        if (!self)
            co_return;
        _failed = true;
    }
    emit changed();
}

QCoro::Task<void> StoryVideoLoop::_limitPlayback()
{
    // At 59999 ms nothing happens; at 60000 ms it seeks to 0. _seeking keeps further changes that
    // still report the old position from starting more seeks.
    if (_seeking || _player->value().positionMs < kStoryVideoLimitMs)
        co_return;
    QPointer<StoryVideoLoop> self(this);
    _seeking = true;
    try {
        auto seeking = _player->seekTo(0);
        co_await seeking;
    } catch (...) {
    }
    if (self)
        _seeking = false;
}

// The duration is capped in a copy: a 90 s video counts as 60000 ms, a 20 s one keeps its 20000
// ms.
double StoryVideoLoop::fraction() const
{
    PlayerValue capped = _player->value();
    capped.durationMs = std::min(capped.durationMs, kStoryVideoLimitMs);
    return videoFraction(capped);
}

void StoryVideoLoop::setForeground(bool foreground)
{
    if (foreground == _foreground)
        return;
    _foreground = foreground;
    if (!_ready)
        return;
    if (foreground) {
        if (_resumeWanted)
            _player->play();
        _resumeWanted = false;
    } else {
        // The playing state must be read before pause() changes it. A video already paused by a
        // tap leaves _resumeWanted false and so stays paused on return.
        if (_player->value().playing)
            _resumeWanted = true;
        _player->pause();
    }
    emit changed();
}

void StoryVideoLoop::tap()
{
    if (!_ready)
        return;
    if (_player->value().playing)
        _player->pause();
    else
        _player->play();
    emit changed();
}

StoryVideoPreview::StoryVideoPreview(QString file, QWidget* parent)
    : StoryVideoPreview(MpvPlayer::file(file), nullptr, parent)
{
}

StoryVideoPreview::StoryVideoPreview(std::shared_ptr<MpvPlayer> mpv, std::shared_ptr<StoryLoopPlayer> loopPlayer,
                                     QWidget* parent)
    : QWidget(parent)
    , _mpv(std::move(mpv))
{
    setObjectName(QStringLiteral("storyVideoPreview"));
    // The window's own state is read once it shows.
    _loop = new StoryVideoLoop(loopPlayer ? std::move(loopPlayer) : mpvStoryLoopPlayer(_mpv), true, this);
    _surface = new VideoSurface(_mpv, this);
    _surface->setOverlay([this](QPainter& painter) { _paintMarks(painter, QRectF(_surface->rect())); });
    // Clicks pass through the surface to this widget, whose mouseReleaseEvent handles the tap.
    _surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    _surface->hide();
    connect(_loop, &StoryVideoLoop::changed, this, [this] {
        _layout();
        _surface->refresh();
        update();
    });
}

void StoryVideoPreview::setEffect(StoryEffect effect)
{
    if (effect == _effect)
        return;
    _effect = effect;
    if (effect == StoryEffect::original)
        _surface->setFrameFilter(nullptr);
    else
        _surface->setFrameFilter([effect](QImage& frame) { applyStoryEffect(frame, effect); });
}

// The loop's adapter may share the player and is destroyed later, as part of a child, so the
// player is ended here explicitly and not by its last reference.
StoryVideoPreview::~StoryVideoPreview()
{
    _mpv->dispose();
}

void StoryVideoPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget's final top-level window is settled by the time it shows. Later shows keep the
    // same lifecycle object.
    if (!_lifecycle && window()) {
        _lifecycle = new StudioLifecycle(window());
        _lifecycle->setParent(this);
        _loop->setForeground(_lifecycle->foreground());
        connect(_lifecycle, &StudioLifecycle::changed, _loop, &StoryVideoLoop::setForeground);
    }
}

void StoryVideoPreview::_layout()
{
    if (!_loop->ready()) {
        _surface->hide();
        return;
    }
    const UprightSize upright = uprightVideoSize(_mpv->value());
    QSizeF picture(upright.width, upright.height);
    if (picture.isEmpty())
        picture = QSizeF(9, 16);
    // A 1080x1920 picture in a 600x800 widget becomes 450x800, with 75 px free on either side.
    // While no size is known, 9:16 stands in.
    const QSizeF fitted = picture.scaled(size(), Qt::KeepAspectRatio);
    _surface->setGeometry(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted)
                              .toRect());
    _surface->show();
}

void StoryVideoPreview::resizeEvent(QResizeEvent*)
{
    _layout();
}

void StoryVideoPreview::_paintMarks(QPainter& painter, const QRectF& box) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // In a box 200 wide the bar is 184 wide, and at a fraction of 0.5 its filled part is 92.
    const QRectF bar(box.left() + 8, box.top() + 8, box.width() - 16, 3);
    painter.fillRect(bar, QColor(255, 255, 255, 77));
    painter.fillRect(QRectF(bar.topLeft(), QSizeF(bar.width() * _loop->fraction(), bar.height())), Qt::white);
    if (!_loop->playing())
        paintIcon(painter, kStoryPlayCircle, QRectF(box.center() - QPointF(32, 32), QSizeF(64, 64)), 64, Qt::white);
}

void StoryVideoPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // A failed load leaves ready() false too, so failure is tested first; otherwise the waiting
    // arc would show.
    if (_loop->failed()) {
        paintIcon(painter, kStoryBrokenImage, QRectF(centre - QPointF(24, 24), QSizeF(48, 48)), 48,
                  QColor(255, 255, 255, 180));
    } else if (!_loop->ready()) {
        painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
        // Qt counts angles in sixteenths of a degree, so this starts at the top and runs 270
        // degrees clockwise.
        painter.drawArc(QRectF(centre - QPointF(14, 14), QSizeF(28, 28)), 90 * 16, -270 * 16);
    }
}

void StoryVideoPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _loop->tap();
}

}  // namespace kestu
