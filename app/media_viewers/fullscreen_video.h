// The player view of a video page: the picture fitted (or cropped to 4:5 for
// video messages, flipped for mirrored ones), a play symbol while paused,
// the timeline under it, a tap to play or pause, a double tap to jump 10 s
// back or forward with a short badge, and a long press that scrubs through
// the whole video across the view's width. The view never owns the player.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/calls/screen_awake.h"
#include "app/core/clock.h"
#include "app/playback/video_open.h"

namespace kestu {

class VideoSurface;

// `size` scaled to lie inside `box` (or, with `cover`, to cover it), its
// shape kept.
QSizeF fullscreenVideoScaled(QSizeF size, QSizeF box, bool cover);

// "m:ss" under an hour, "h:mm:ss" from one hour.
QString fmtVideoTime(std::int64_t ms);

// Seeks one at a time: while a seek runs only the latest wanted spot is kept
// and sought next. A failed seek ends the run quietly.
class VideoSeeker {
public:
    explicit VideoSeeker(VideoPlayerPtr player);
    ~VideoSeeker();
    void seek(std::int64_t ms);
    bool running() const { return *_running; }
    std::optional<std::int64_t> waiting() const { return *_next; }

private:
    QCoro::Task<void> run();
    VideoPlayerPtr _player;
    std::shared_ptr<bool> _running = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<std::int64_t>> _next = std::make_shared<std::optional<std::int64_t>>();
};

// The scrub bar with elapsed and total time.
class VideoTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 34;
    VideoTimeline(VideoPlayerPtr player, VideoSeeker* seeker, QWidget* parent = nullptr);
    // The shown fraction: the one under the finger, else the played one.
    double fraction() const;
    // How far the track shows the video as loaded: all of a local file, up
    // to the end of the last buffered range of a stream.
    double bufferedFraction() const;
    QRectF track() const;
    QSize sizeHint() const override { return {320, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double fractionAt(double x) const;
    void seekTo(double fraction);
    VideoPlayerPtr _player;
    VideoSeeker* _seeker;
    std::optional<double> _drag;
};

class FullscreenVideo : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t jumpMs = 10'000;
    static constexpr std::int64_t flashMs = 650;

    FullscreenVideo(VideoPlayerPtr player, std::function<bool()> canPlay, std::optional<double> crop, bool mirrored,
                    QWidget* parent = nullptr);
    ~FullscreenVideo() override;

    const VideoPlayerPtr& player() const { return _player; }
    VideoSeeker& seeker();
    int flashDirection() const { return _flash; }
    std::optional<std::int64_t> scrubPosition() const { return _scrubAt; }
    bool keepsScreenAwake() const { return _awake.holding(); }
    // The box the picture is drawn in (cropped to the given width-to-height
    // ratio when there is one) inside `area`.
    QRectF videoBox(QRectF area) const;
    QRect videoArea() const;
    VideoSurface* surface() const { return _surface; }

    void togglePlay();
    void jump(std::int64_t deltaMs);
    void doubleTapAt(QPointF at);
    void pressBegan();
    void scrub(double dx, double width);
    void pressEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::int64_t clampPosition(std::int64_t ms) const;
    void onValue();
    void onFrame();
    void paintOverlays(QPainter& p) const;
    void refresh();

    VideoPlayerPtr _player;
    std::function<bool()> _canPlay;
    std::optional<double> _crop;
    bool _mirrored;
    std::unique_ptr<VideoSeeker> _seeker;
    VideoTimeline* _timeline = nullptr;
    int _flash = 0;
    Timer _flashTimer;
    std::optional<std::int64_t> _scrubStart;
    std::optional<std::int64_t> _scrubAt;
    bool _wasPlaying = false;
    QImage _frame;
    // Draws the picture (OpenGL where the window offers it) unless the view
    // crops or mirrors it, which it then paints itself.
    VideoSurface* _surface = nullptr;
    ScreenAwakeHold _awake;
};

}  // namespace kestu
