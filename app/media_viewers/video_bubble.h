// A video inside a bubble or card. Players are scarce: one opens by itself
// only for the single most visible bubble of the application (the autoplay
// election) once no list scrolls and 120 ms have passed, and plays silently
// and looping; other players exist only because the user tapped. Sound comes
// only from a tap, one medium at a time. An ordinary video opens full screen
// on a tap, handing its ready player over and taking it back; a video
// message ("vmsg_", mirrored when "vmsg_m") plays inline with sound, grows
// while it sounds, and opens full screen from its corner button.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QImage>

#include "app/calls/screen_awake.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media_views/attachment_view.h"
#include "app/playback/video_open.h"

namespace kestu {

class CachedImage;
class VisibilityDetector;

// Plugs the video bubble and the gallery into the attachment view.
void installMediaViewers();

// The application-wide autoplay election among the bubbles on screen.
class VideoAutoplay {
public:
    static constexpr double bar = 0.6;
    static constexpr double tie = 0.02;

    // Enters a bubble's visible fraction (above 0.6, else removes it) and
    // elects again.
    void report(std::int64_t id, double fraction);
    ValueNotifier<std::int64_t>& winner() { return _winner; }
    std::size_t entries() const { return _order.size(); }
    void reset();

private:
    std::vector<std::pair<std::int64_t, double>> _order;  // insertion order
    ValueNotifier<std::int64_t> _winner{0};
};
VideoAutoplay& videoAutoplay();

// The played fraction of a player's value, 0..1.
double videoFraction(const PlayerValue& value);

class VideoBubble;
std::function<bool()> videoBubbleCheck(QPointer<VideoBubble> self, const VideoPlayerPtr& player);

class VideoBubble : public AttachmentPiece {
    Q_OBJECT
public:
    static constexpr std::int64_t creationCalmMs = 120;
    static constexpr std::int64_t growMs = 180;
    static constexpr double loudGrowth = 1.12;
    static constexpr std::uint64_t autoplayLimitBytes = 104'857'600;
    static constexpr std::int64_t posterCalmMs = 400;
    static constexpr std::uint64_t posterLimitBytes = 20'971'520;

    explicit VideoBubble(const AttachmentViewArgs& args, QObject* parent = nullptr);
    ~VideoBubble() override;

    QSizeF size(double maxWidth, QSizeF window) const override;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const override;
    bool tap(QPointF local, QSizeF box, QWidget* host) override;
    bool handAt(QPointF local, QSizeF box) const override;
    void setOnScreen(bool onScreen) override;

    // The visible fraction, as the detector around the bubble reports it.
    void onVisibility(double fraction);
    void setPageActive(bool active);

    std::int64_t id() const { return std::int64_t(_args.attachment.id()); }
    bool isVideoMessage() const;
    bool mirrored() const;
    bool autoplays() const;
    bool wantsController() const;
    const VideoPlayerPtr& player() const { return _player; }
    bool ready() const { return _ready; }
    bool loud() const { return _loud; }
    bool creating() const { return _creation != nullptr; }
    bool creationScheduled() const { return _creationTimer.isActive(); }
    bool inFullScreen() const { return _inFullScreen; }
    bool failed() const { return _failed; }
    bool canPlayInline(const VideoPlayerPtr& player) const;
    // The first picture made here for a video without a thumbnail.
    const QImage& poster() const { return _poster; }
    bool posterScheduled() const { return _posterTimer.isActive(); }
    bool makingPoster() const { return _posterJob != nullptr; }
    // The upright size learnt from the file or the player; empty when none.
    QSize probedSize() const { return _probed; }
    // The frame's growth, 1 to 1.12 (a video message sounding).
    double growth() const;

    // A tap on the frame: plays a video message with sound (or pauses it),
    // opens an ordinary video full screen.
    void tapVideo(QWidget* host);
    void openFullscreen(QWidget* host);

private:
    void scheduleInit();
    void ensureController();
    QCoro::Task<void> creating(std::shared_ptr<VideoCancelToken> token, bool playWhenReady);
    void applyPlayback();
    void disposeController(bool redraw = true);
    void rememberSpot();
    void takeSound();
    void tick();
    void onGate();
    void onLoudMedia();
    void adopt(VideoPlayerPtr player);
    QCoro::Task<void> showFullscreen(QPointer<QWidget> host);
    bool gated() const;
    void startGrowth(bool grow);
    void onScrollSettled();
    bool posterAllowed() const;
    void schedulePoster();
    void ensurePoster();
    QCoro::Task<void> runPoster(std::shared_ptr<VideoCancelToken> job);
    void cancelPoster();
    void watch(QWidget* host, const QRectF& box) const;

    AttachmentViewArgs _args;
    VideoPlayerPtr _player;
    bool _ready = false;
    bool _playing = false;
    bool _failed = false;
    bool _visible = false;
    bool _loud = false;
    bool _pageActive = true;
    double _fraction = 0;
    std::optional<std::int64_t> _resumeAt;
    bool _inFullScreen = false;
    bool _handedOff = false;
    // The player came back from the full screen: it is the user's video, not a silent preview.
    bool _adopted = false;
    std::shared_ptr<VideoCancelToken> _creation;
    Timer _creationTimer;
    std::unique_ptr<CachedImage> _thumb;
    QImage _poster;
    // Fired to end the running poster job (and withdraw its fetch).
    std::shared_ptr<VideoCancelToken> _posterJob;
    Timer _posterTimer;
    QSize _probed;
    mutable QImage _frame;
    mutable QSize _frameSize;
    // The growth animation: from, to, start.
    double _growFrom = 1;
    double _growTo = 1;
    std::int64_t _growStart = 0;
    Timer _growTick;
    mutable QPointer<QWidget> _host;
    mutable VisibilityDetector* _detector = nullptr;
    // The display stays on while the bubble sounds and plays.
    ScreenAwakeHold _awake;
    QMetaObject::Connection _tickLink;
    QMetaObject::Connection _frameLink;
};

}  // namespace kestu
