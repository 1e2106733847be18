// The video page of the gallery (and of the single-video page): opens a
// player or takes the one an inline bubble handed over, starts at the right
// spot, remembers where it got, watches a stream for stalls and reopens it
// once, shows a failure with Retry, stops when left or sent to the
// background, and gives a healthy player back to the bubble when it closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QPointer>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/media_viewers/gallery_page.h"
#include "app/playback/video_open.h"
#include "kestu_media.pb.h"

namespace kestu {

class FullscreenVideo;

using PositionReport = ValueNotifier<std::optional<std::int64_t>>;

// The spot a video page starts at: the recover spot; else the given (or last)
// spot for a video over 60 s, a video message or a feed video; else the
// remembered spot; else 0.
std::int64_t videoStartTarget(std::optional<std::int64_t> recoverAt, std::optional<std::int64_t> given,
                              std::int64_t durationMs, bool videoMessage, bool feed,
                              std::optional<std::int64_t> remembered);
// The text shown (and logged) when a video cannot play: the player's error
// with addresses and secrets removed.
QString videoFailureText(const std::exception_ptr& error);

class AttachmentVideo;
std::function<bool()> attachmentVideoCheck(QPointer<AttachmentVideo> self, const VideoPlayerPtr& player);

class AttachmentVideo : public GalleryPage {
    Q_OBJECT
public:
    static constexpr std::int64_t longVideoMs = 60'000;
    static constexpr std::int64_t stallMs = 30'000;

    AttachmentVideo(Attachment attachment, bool active, std::optional<std::int64_t> startAt, PositionReport* report,
                    ValueNotifier<bool>* feedMuted, QWidget* parent = nullptr);
    ~AttachmentVideo() override;

    void setActive(bool active) override;
    bool isVideo() const override { return true; }
    void tap(QPointF at) override;
    void doubleTap(QPointF at) override;
    void pressBegan() override;
    void scrub(double dx, double width) override;
    void pressEnded() override;
    void togglePlay() override;
    void setClosing() override;
    // The application went to the background (true) or came back.
    void setBackground(bool background);

    const VideoPlayerPtr& player() const { return _player; }
    bool ready() const { return _ready; }
    bool loading() const { return _creation != nullptr; }
    bool waitingForTap() const { return _waitForTap; }
    const std::optional<QString>& failure() const { return _failure; }
    std::optional<std::int64_t> lastPosition() const { return _lastPosition; }
    bool reopenedOnce() const { return _reopenedOnce; }
    bool stallTimerRunning() const { return _stallTimer.isActive(); }
    FullscreenVideo* view() const { return _view; }
    bool canPlay() const;

    // Clears the failure and opens again (the Retry button).
    void retry();
    // A stall or player error of `player`: one reopen, then the failure.
    void recoverStream(const VideoPlayerPtr& player, std::optional<QString> error = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void load();
    QCoro::Task<void> loading(std::shared_ptr<VideoCancelToken> token);
    void release(bool returnToBubble = false);
    void stop();
    void rememberPosition();
    void fail(const QString& error);
    void showView();
    bool isRec() const;
    bool isLong() const;
    std::int64_t durationMs() const;
    QRectF retryButton() const;

    Attachment _attachment;
    bool _active;
    std::optional<std::int64_t> _startAt;
    QPointer<PositionReport> _report;
    QPointer<ValueNotifier<bool>> _feedMuted;
    VideoPlayerPtr _player;
    std::shared_ptr<VideoCancelToken> _creation;
    bool _ready = false;
    bool _closing = false;
    bool _background = false;
    bool _waitForTap = false;
    std::optional<QString> _failure;
    std::optional<std::int64_t> _lastPosition;
    Timer _stallTimer;
    std::unique_ptr<VideoStallWatch> _stallWatch;
    std::optional<std::int64_t> _recoverAt;
    bool _reopenedOnce = false;
    FullscreenVideo* _view = nullptr;
    QMetaObject::Connection _listening;
};

}  // namespace kestu
