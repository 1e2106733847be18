// The full-window story viewer: walks through a row of people and, for each,
// through their active stories — a picture, a video or a text card — with a
// bar per story, the author's header, the link sticker and place pill, and
// at the foot the reply bar (someone else's story) or the seen-by button
// (one's own). It advances on a per-story clock (5 s for pictures and text;
// a video drives it), pauses on demand, prepares the following story while
// one plays, and tells the server once per story that it was seen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "app/calls/screen_awake.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/playback/video_open.h"
#include "kestu_story.pb.h"

class QLineEdit;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kestu {

class FollowingStoryQueue;
class StoryBars;
class StoryReplyBar;
class StoryThumbnail;
class StoryViewersSheet;

// Starts `player` within `timeoutMs`; on failure or timeout the player is
// disposed and the error raised.
QCoro::Task<VideoPlayerPtr> initializeStoryVideo(VideoPlayerPtr player, std::int64_t timeoutMs = 30'000);

// Only http and https links with a host and no user information open.
bool isOpenableStoryLink(const QString& link);

// The link sticker's box inside the media box `frame` (before its scale and
// rotation), and the transform that scales and turns it about its centre.
// Non-finite values give none: the plain pill at the foot instead.
struct StickerPlacement {
    QRectF box;
    QTransform transform;
};
std::optional<StickerPlacement> placeSticker(const StoryLinkSticker& sticker, const QSizeF& pill, const QRectF& frame);

// What the viewer takes from the feed's content references, which installs
// it at start-up; until then a repost story shows as a plain text story,
// every link is a plain link and there is no share button.
struct StoryReferenceHooks {
    // Whether the story reposts content and shows as that content's card.
    std::function<bool(const Story& story)> isRepost;
    // The card of what a repost story shares; a tap calls `onOpen` instead
    // of opening anything itself.
    std::function<QWidget*(const Story& story, std::function<void()> onOpen, QWidget* parent)> repostCard;
    // The title of a link that names content of this server; none for a
    // plain link.
    std::function<std::optional<QString>(const QString& link)> linkLabel;
    // Opens what such a link names over the viewer, and finishes once that
    // has closed again.
    std::function<QCoro::Task<void>(QWidget* context, QString link)> openContent;
    // The share sheet of a story; finishes when it has closed.
    std::function<QCoro::Task<void>(QWidget* context, std::uint64_t storyId)> share;
};
StoryReferenceHooks& storyReferenceHooks();

struct StoryPlayerInputs {
    std::vector<std::uint64_t> authorIds;
    std::optional<std::uint64_t> initialAuthorId;
    std::optional<std::vector<Story>> firstStories;
    std::optional<std::uint64_t> initialStoryId;
    std::function<QCoro::Task<std::vector<Story>>(std::uint64_t userId)> loadStories;
    std::function<QCoro::Task<std::optional<QString>>(std::uint64_t storyId)> loadPlaylist;
    std::function<std::optional<Future<VideoPlayerPtr>>(std::uint64_t storyId)> takePrepared;
};

class StoryPlayer : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t pictureMs = 5'000;
    static constexpr double swipeDistance = 48;
    static constexpr double swipeSpeed = 300;  // px/s
    static constexpr std::int64_t longPressMs = 400;
    static constexpr std::int64_t fadeInMs = 300;
    // How long a streamed playlist, and any other video source, may take to start.
    static constexpr std::int64_t playlistStartMs = 5'000;
    static constexpr std::int64_t videoStartMs = 30'000;

    explicit StoryPlayer(StoryPlayerInputs inputs, QWidget* parent = nullptr);
    ~StoryPlayer() override;

    int personIndex() const { return _personIndex; }
    int storyIndex() const { return _storyIndex; }
    const std::vector<Story>& personStories() const { return _personStories; }
    const Story* story() const;
    std::uint64_t userId() const;
    bool isOwn() const;
    bool loading() const { return _loading; }
    bool failed() const { return _failed; }
    bool paused() const { return _paused; }
    bool closing() const { return _closing; }
    double clockValue() const;
    const VideoPlayerPtr& video() const { return _video; }
    // The picture under the spinner while a video story starts.
    const StoryThumbnail* videoThumbnail() const { return _thumbnail.get(); }
    // The display is held awake while a story video plays.
    bool holdsScreenAwake() const { return _awake.holding(); }
    // Paints of the viewer beyond the bars' strip, and of the bars (tests
    // count them).
    int viewerPaints() const { return _viewerPaints; }
    int barPaints() const;

    void next();
    void back();
    void nextPerson();
    void previousPerson();
    void setPaused(bool paused);
    void close();
    // The failure screen's retry: the person again when the list failed,
    // else the story again.
    void retry();
    void showViewers();
    // The header's share button: the story's share sheet, the story held
    // still while it is open.
    QCoro::Task<void> share();
    // Whether the story on screen is shown as the card of what it reposts.
    bool showsRepostCard() const;
    QWidget* repostCard() const { return _repostCard; }
    QPushButton* shareButton() const { return _share; }
    QCoro::Task<void> deleteStory(std::uint64_t storyId);
    // Comes in from transparent over `fadeInMs`.
    void fadeIn();
    // The opacity of a fade in progress; none once opaque.
    std::optional<double> fadeOpacity() const;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadPerson(int direction);
    QCoro::Task<void> showStory();
    QCoro::Task<VideoPlayerPtr> prepareVideo(Story story);
    QCoro::Task<QImage> loadImage(Story story);
    QCoro::Task<void> prefetchNext(int ticket);
    void discardPrepared();
    void markSeen(Story& story, std::uint64_t userId);
    void videoChanged();
    void clockTick();
    void runClock();
    void stopClock();
    void resetClock();
    void stopForClose();
    void lifecycleChanged(bool resumed);
    void detachVideo();
    void layoutChrome();
    void rebuildFoot();
    void openLink();
    QCoro::Task<void> openContentOver(QString link);
    void resumeAfterOverlay();
    void placeRepostCard();
    QRectF mediaFrame() const;
    std::optional<QPolygonF> stickerShape() const;
    bool alive() const { return !_closing; }

    StoryPlayerInputs _inputs;
    int _personIndex = 0;
    std::vector<Story> _personStories;
    int _storyIndex = 0;
    bool _loading = true;
    bool _failed = false;
    bool _personFailed = false;
    bool _paused = false;
    bool _closing = false;
    int _showCounter = 0;
    VideoPlayerPtr _video;
    QImage _frame;
    std::unique_ptr<StoryThumbnail> _thumbnail;
    ScreenAwakeHold _awake;
    std::map<std::uint64_t, QImage> _imageCache;
    std::optional<Future<VideoPlayerPtr>> _preparedVideo;
    std::optional<std::uint64_t> _preparedStoryId;
    std::optional<Future<std::vector<Story>>> _nextPersonStories;
    std::optional<std::uint64_t> _nextPersonId;

    // The clock: a value 0..1 over `_clockMs`, run by a tick timer.
    double _clockValue = 0;
    double _clockFrom = 0;
    std::int64_t _clockStartedAt = 0;
    std::int64_t _clockMs = pictureMs;
    Timer _tick;
    Timer _fade;
    std::int64_t _fadeStartedAt = 0;

    // Gestures.
    std::optional<QPointF> _pressAt;
    std::int64_t _pressedMs = 0;
    bool _longPressed = false;
    bool _onSticker = false;
    Timer _longPress;

    StoryBars* _bars = nullptr;
    QWidget* _header = nullptr;
    QLabel* _name = nullptr;
    QWidget* _avatarSlot = nullptr;
    QPushButton* _close = nullptr;
    QPushButton* _share = nullptr;
    QScrollArea* _repost = nullptr;
    QWidget* _repostCard = nullptr;
    std::uint64_t _repostStoryId = 0;
    QPushButton* _retry = nullptr;
    QPushButton* _place = nullptr;
    QPushButton* _seenBy = nullptr;
    QPointer<StoryReplyBar> _reply;
    QPointer<StoryViewersSheet> _sheet;
    QMetaObject::Connection _videoLink;
    QMetaObject::Connection _frameLink;
    int _viewerPaints = 0;
};

// The reply bar under someone else's story: a text or one of five
// reactions into the direct chat with the author.
class StoryReplyBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t feedbackMs = 3'000;
    static const QStringList& reactions();

    StoryReplyBar(std::uint64_t authorId, std::uint64_t storyId, std::function<void(bool)> onPause,
                  QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QString feedback() const;
    bool sending() const { return _sending; }
    QCoro::Task<void> send(QString text, std::optional<QString> reaction = std::nullopt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::uint64_t _authorId;
    std::uint64_t _storyId;
    std::function<void(bool)> _onPause;
    QLineEdit* _field = nullptr;
    QLabel* _feedback = nullptr;
    std::vector<QPushButton*> _buttons;
    bool _sending = false;
    // A reply whose outcome was not known (its answer went with the
    // connection): sent again, the same text keeps its client id, so the
    // server stores it once.
    QString _unsureText;
    std::uint64_t _unsureId = 0;
    Timer _feedbackTimer;
};

// Who saw one's own story, with their reactions, and its delete button.
class StoryViewersSheet : public QWidget {
    Q_OBJECT
public:
    StoryViewersSheet(const Story& story, std::function<void()> onDelete, QWidget* parent = nullptr);
    QString header() const;
    QStringList rows() const;
    bool nobodyShown() const;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> load();
    void relayout();
    std::uint64_t _storyId;
    QLabel* _title = nullptr;
    QLabel* _nobody = nullptr;
    QWidget* _list = nullptr;
    QWidget* _panel = nullptr;
    QStringList _rows;
};

// The row of bars: full before the current story, the clock's share on it,
// empty after.
class StoryBars : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void set(int count, int current, double value);
    int paints() const { return _paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count = 0;
    int _current = 0;
    double _value = 0;
    int _paints = 0;
};

// The viewer over the window of `context`, on that person and the tray's
// other authors; the store refreshes when it closes.
StoryPlayer* openStories(QWidget* context, std::uint64_t userId);
// The viewer over a queue of followed people with unseen stories, taking its
// warmed lists, playlists and prepared player; "No stories right now" when
// the queue is empty. The caller releases what the viewer did not take.
StoryPlayer* openFollowingStories(QWidget* context, std::shared_ptr<FollowingStoryQueue> queue);
// One single story.
StoryPlayer* openStory(QWidget* context, const Story& story);
// Any viewer over the window of `context` with these inputs.
StoryPlayer* openStoryPlayer(QWidget* context, StoryPlayerInputs inputs, bool refreshAfter);

}  // namespace kestu
