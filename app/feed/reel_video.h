// The inline video of a post (a card tile or a reel page): a poster until a
// player is needed, then a player opened lazily and played or paused by a
// fixed set of rules. At most three such players live in the whole
// application (VideoSlots), and among the cards on screen only the one that
// CardFocus picks may play.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/calls/screen_awake.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media_views/media_source.h"
#include "app/playback/video_open.h"
#include "kestu_media.pb.h"

namespace kestu {

class CachedImage;
class ReelVideo;
class VisibilityDetector;

// The live inline players of the application, oldest promotion first.
class VideoSlots {
public:
    static constexpr std::size_t maxLive = 3;
    // Moves the video to the end; while more than three remain, the first
    // loses its player and shows its poster again.
    static void promote(ReelVideo* video);
    static void drop(ReelVideo* video);
    static std::vector<ReelVideo*> live();
};

// The one card video that may play: the first to cross one half of its
// height and stay there, unless another is clearly (0.05) more visible, or
// the one the user started.
class CardFocus {
public:
    static constexpr double bar = 0.5;
    static constexpr double lead = 0.05;
    static void report(std::uint64_t key, double fraction);
    static void clearFocus(std::uint64_t key);
    static void drop(std::uint64_t key);
    static void pin(std::uint64_t key);
    // The chosen key; 0: none.
    static ValueNotifier<std::uint64_t>& winner();
    static std::uint64_t pinned();
    // Tests start from nothing.
    static void reset();
};

struct ReelVideoArgs {
    Attachment attachment;
    // The video fills the box its parent gives; else it keeps its aspect.
    bool fill = false;
    // Reel pages: alone decides whether this video may play.
    std::optional<bool> active;
    bool expandable = false;
    std::optional<MediaSource> source;
    ValueNotifier<bool>* feedMuted = nullptr;
};

class ReelVideo : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t openDelayMs = 50;
    static constexpr double minimumProgress = 0.6;
    static constexpr int posterCap = 1440;
    static constexpr double unknownAspect = 0.8;

    using Opener = std::function<QCoro::Task<VideoPlayerPtr>(Attachment attachment, bool download,
                                                             VideoCancelToken token, OpenVideoOptions options)>;
    // The opener of every ReelVideo; openAttachmentVideo unless a test sets another.
    static void setOpener(Opener opener);

    explicit ReelVideo(ReelVideoArgs args, QWidget* parent = nullptr);
    ~ReelVideo() override;

    const Attachment& attachment() const { return _args.attachment; }
    // A new configuration from the parent.
    void setActive(std::optional<bool> active);
    void setAttachment(const Attachment& attachment);
    void setFeedMuted(ValueNotifier<bool>* feedMuted);

    bool shouldPlay() const;
    bool ready() const { return _ready; }
    bool opening() const { return _opening != nullptr || _openTimer.isActive(); }
    bool failed() const { return _failed; }
    const std::optional<QString>& failure() const { return _failure; }
    const VideoPlayerPtr& player() const { return _controller; }
    bool handedOff() const { return _handedOff; }
    bool userStarted() const { return _userStarted; }
    bool userPaused() const { return _userPaused; }
    bool isMuted() const;
    bool fileFallback() const { return _fileFallback; }
    std::optional<std::int64_t> resumeAt() const { return _resumeAt; }
    std::uint64_t focusKey() const { return _focusKey; }
    double aspect() const;
    bool covers() const;
    // What the main layer shows: "picture", "failed", "resuming", "poster" or "spinner".
    QString shownLayer() const;
    // The width posters are decoded at.
    int posterWidth() const;

    // What the pointer and keys do.
    void togglePlay();
    void toggleMute();
    QCoro::Task<void> openFullscreen();
    void showWhy();
    // The visible fraction the detector reported.
    void onVisibility(double fraction);
    // The route is current and tickers run.
    void setRouteActive(bool active);
    // A stall or stream failure of the live player.
    void recoverStream();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !_args.fill; }
    int heightForWidth(int width) const override;

    // Players evicted by VideoSlots.
    void evict();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void syncPlayback();
    void scheduleInit();
    QCoro::Task<void> init();
    void start(VideoPlayerPtr player);
    void backfill(const VideoPlayerPtr& player);
    void onPlayerChanged(const VideoPlayerPtr& player);
    void showPlaybackFailure(const QString& error);
    void releasePlayer();
    VideoPlayerPtr detachPlayer();
    void cancelOpening();
    void applyVolume();
    void updateMute();
    bool foreground() const;
    QRectF muteRect() const;
    QRectF expandRect() const;
    void paintPoster(QPainter& painter, const QRectF& box);

    ReelVideoArgs _args;
    VideoPlayerPtr _controller;
    bool _ready = false;
    std::shared_ptr<VideoCancelToken> _opening;
    Timer _openTimer;
    std::unique_ptr<VideoStallWatch> _stallWatch;
    bool _failed = false;
    std::optional<QString> _failure;
    bool _muted = true;
    bool _handedOff = false;
    double _visible = 0;
    bool _routeActive = true;
    bool _userStarted = false;
    bool _userPaused = false;
    std::optional<bool> _autoplay;
    std::optional<std::int64_t> _resumeAt;
    bool _fileFallback = false;
    std::optional<double> _measuredAspect;
    bool _sizeReported = false;
    std::uint64_t _focusKey;
    QMetaObject::Connection _playerLink;
    QMetaObject::Connection _frameLink;
    QMetaObject::Connection _mutedLink;
    std::unique_ptr<CachedImage> _poster;
    QImage _frame;
    ScreenAwakeHold _awake;
    VisibilityDetector* _detector = nullptr;
    std::optional<QPointF> _pressAt;
};

// A card's video tile: the video filling a box of the post's roll aspect
// (0.8 to 1.91), so an upright video is cropped.
class ReelVideoTile : public QWidget {
public:
    ReelVideoTile(ReelVideoArgs args, double aspect, QWidget* parent = nullptr);
    ReelVideo* video() const { return _video; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ReelVideo* _video;
    double _aspect;
};

}  // namespace kestu
