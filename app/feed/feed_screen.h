// The feed home screen: a cover that invites the user in, then the posts tab
// as a scrolling list of cards (or the videos tab as one card per page),
// paged near the end, each card reported seen once, the media of the next
// posts prefetched, and the whole feed reset after a long absence.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "app/feed/feed_prefetch.h"

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace kestu {

class FeedController;
enum class FeedTab;
class Post;
class PostCard;
class PostTiles;
class FeedCardSlot;
class FeedFooter;
class AppLocalizations;

// The cover's rules, in logical pixels and pixels per second.
double feedCoverThreshold(double screenHeight);
double feedCoverOpacity(double offset, double screenHeight);
bool feedCoverEnters(double offset, double speed, double screenHeight);
// How much of `widget` shows inside its window (0 .. 1); 0 while hidden.
double feedVisibleFraction(const QWidget* widget, const QWidget* within = nullptr);

class FeedView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t firstLoadMs = 500;
    static constexpr std::int64_t springMs = 260;
    static constexpr std::int64_t enterMs = 380;
    static constexpr double pagingPx = 600;

    using OpenPost = std::function<void(const Post& post)>;
    FeedView(FeedController& feed, OpenPost openPost, QWidget* parent = nullptr);
    ~FeedView() override;

    void setOpenPost(OpenPost openPost) { _openPost = std::move(openPost); }
    bool entered() const { return _entered; }
    double coverOffset() const { return _offset; }
    double coverOpacity() const;
    // Without `animated` the feed stands in place at once.
    void enterFeed(bool animated = true);
    // The drag of the cover: updates by delta, then the release speed.
    void dragCover(double delta);
    void releaseCover(double speed);

    // Pull-to-refresh: the wheel or touchpad past the top of the list pulls;
    // past `pullTrigger` the feed reloads, the spinner staying until it has.
    static constexpr double pullTrigger = 90;
    void pullBy(double delta);
    void releasePull();
    double pull() const { return _pull; }
    bool refreshing() const { return _refreshing; }

    // Runs the visibility checks now. On their own they run once after
    // whatever can change what shows (a scroll, a card added, removed or
    // resized, the feed or a widget around it moved, resized, shown or
    // hidden, the window activated), and only while the feed is on show in
    // a window that is not minimised; an untouched feed does no work.
    void checkVisibility();
    bool watchingVisibility() const { return _watching; }
    int anchorIndex() const { return _anchor; }
    // The roll, pager or film strip of the top card in view that the arrow keys turn.
    PostTiles* anchorTiles() const;
    QScrollArea* list() const { return _scroll; }
    // The cards built now, in list order: only those within the cache extent
    // (1.5 screens above and below what shows).
    std::vector<PostCard*> cards() const;
    // The card of the post at `index`; none while it lies outside the extent.
    PostCard* cardAt(int index) const;
    static constexpr double cacheScreens = 1.5;
    FeedFooter* footer() const { return _footer; }
    FeedPrefetcher& prefetcher() { return _prefetcher; }
    // The feed's shared mute switch, handed to every card (true: muted).
    ValueNotifier<bool>& muted() { return _muted; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Starts or stops watching for changes as the feed shows or hides.
    void syncChecks();
    // Runs the checks once the events queued now have been handled, so a
    // burst of changes costs one check.
    void recheck();
    // Watches the feed and every widget up to its window for moves and
    // resizes (a pager slides its pages), and the window for state changes.
    void watchAncestors();
    void rebuild();
    // Builds the cards inside the cache extent and lets the others go.
    void buildInExtent();
    void place();
    void onFeedVisible(double fraction);
    void onScrolled();
    void startSpring();
    bool eventFilter(QObject* watched, QEvent* event) override;

    FeedController& _feed;
    OpenPost _openPost;
    FeedPrefetcher _prefetcher;
    ValueNotifier<bool> _muted{true};
    bool _entered = false;
    bool _firstLoad = false;
    bool _wasVisible = false;
    double _offset = 0;
    double _releaseOffset = 0;
    double _enterShift = 0;
    std::int64_t _animStart = 0;
    Timer _spring;
    Timer _enter;
    Timer _recheck;
    bool _watching = false;
    std::vector<QPointer<QWidget>> _watched;
    Timer _firstLoadTimer;
    int _lastWidth = -1;
    int _anchor = 0;
    std::set<int> _visible;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _rows = nullptr;
    QLabel* _empty = nullptr;
    std::vector<FeedCardSlot*> _slots;
    bool _building = false;
    FeedFooter* _footer = nullptr;
    double _pull = 0;
    bool _refreshing = false;
    Timer _pullEnd;
    QWidget* _pullMark = nullptr;
    class PostReelPager* _reels = nullptr;
    // Drag state of the cover.
    bool _dragging = false;
    double _lastY = 0;
    std::int64_t _lastMoveMs = 0;
    double _speed = 0;
};

// Under the list: a spinner while loading, the error with "Retry", "You're
// all caught up" once the feed ended, else a gap.
class FeedFooter : public QWidget {
    Q_OBJECT
public:
    enum class State { gap, loading, failed, caughtUp };
    FeedFooter(FeedController& feed, QWidget* parent = nullptr);
    State state() const { return _state; }
    QString text() const;
    void showState(bool emptyList);
    void pressRetry();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    FeedController& _feed;
    State _state = State::gap;
    bool _emptyList = false;
};

// The two tabs of the feed in the shell's title bar: Posts, then Videos. The
// current one is filled with the accent; tapping the other switches (and
// reloads), tapping the current one does nothing.
class FeedTabSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t slideMs = 160;
    explicit FeedTabSwitch(FeedController& feed, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void tap(FeedTab tab);
    QRectF segmentRect(FeedTab tab) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FeedController& _feed;
    FeedTab _shown;
    std::int64_t _changedMs = -1;
    Timer _tick;
};

// Registers the feed as the shell's feed home page; the shell owns its
// FeedController. Opening a post goes through `setFeedPostOpener` (the post
// screen installs it); until then the post is only noted as opened.
void installFeed();
void setFeedPostOpener(std::function<void(QWidget* context, const Post& post)> opener);

}  // namespace kestu
