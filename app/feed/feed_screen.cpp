/*
 * Shows the home feed: first a painted cover that a tap, drag, wheel or key dismisses, then a
 * scrolling list of post cards, with reel pages over it on the videos tab. The controller's
 * changed() signal leads to rebuild(), which keeps one slot per post, and buildInExtent() puts
 * real cards only into slots near the viewport. Scrolling, moves and resizes end in recheck(),
 * which gathers them into one later checkVisibility(). That call marks posts seen, starts
 * prefetching and returns to the cover after a long absence. installFeed() registers the page and
 * its tab switch with the shell.
 */
#include "app/feed/feed_screen.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QtCore/QDateTime>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/feed/post_reel.h"
#include "app/feed/post_l10n.h"
#include "app/feed/post_sync.h"
#include "app/feed/post_tiles.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/net/session.h"
#include "app/shell_port/home_pages.h"
#include "app/shell_port/shell_hooks.h"
#include "app/shell_port/shell_insets.h"
#include "app/shell_port/shell_port.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

namespace {

// Quadratic ease for t from 0 to 1: fast at first, slow at the end, with 0.75 of the way done at t
// = 0.5.
double feedEaseOut(double t)
{
    return 1.0 - (1.0 - t) * (1.0 - t);
}

// Cubic and so quicker at the start: 0.875 of the way done at t = 0.5.
double feedEaseOutCubic(double t)
{
    const double u = 1.0 - t;
    return 1.0 - u * u * u;
}

void feedRun(QCoro::Task<void> task, const char* what)
{
    runLogged(std::move(task), QString::fromLatin1(what));
}

const AppLocalizations& feedStrings(const QWidget* widget)
{
    return AppLocalizations::of(widget);
}

}  // namespace

// A fifth of the height, kept between 40 and 90 pixels: 300 gives 60, while 800 would give 160 and
// is held at 90.
double feedCoverThreshold(double screenHeight)
{
    return std::clamp(0.2 * screenHeight, 40.0, 90.0);
}

// Fades with the distance in either direction and never below 0.1. At height 1000 the reach is
// 300, so an offset of 150 gives 0.55. The lower bound of 1 on the height prevents a division by
// zero before the first layout.
double feedCoverOpacity(double offset, double screenHeight)
{
    const double reach = 0.3 * std::max(screenHeight, 1.0);
    return std::max(0.1, 1.0 - 0.9 * std::min(1.0, std::abs(offset) / reach));
}

// Either distance or speed in pixels per second is enough, up or down, so a short quick flick
// enters as well.
bool feedCoverEnters(double offset, double speed, double screenHeight)
{
    return std::abs(offset) > feedCoverThreshold(screenHeight) || std::abs(speed) > 600.0;
}

// Share of the widget's area in view, from 0 to 1: a 100 by 200 card with 50 rows showing gives
// 0.25. Without a frame the window is used; a given one must be an ancestor, because mapTo() needs
// that. Widgets lying on top are not considered.
double feedVisibleFraction(const QWidget* widget, const QWidget* within)
{
    if (!widget || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
        return 0.0;
    const QWidget* frame = within ? within : widget->window();
    const QRect mine(widget->mapTo(frame, QPoint(0, 0)), widget->size());
    QRect shown = mine.intersected(frame->rect());
    // Clip by every ancestor on the way, so a page moved out of its pager counts as hidden.
    for (const QWidget* up = widget->parentWidget(); up && up != frame; up = up->parentWidget())
        shown = shown.intersected(QRect(up->mapTo(frame, QPoint(0, 0)), up->size()));
    if (shown.isEmpty())
        return 0.0;
    return double(shown.width()) * shown.height() / (double(mine.width()) * mine.height());
}

// --- FeedView ---

namespace {

// The spinner over the top of the list while it is pulled or reloads.
class FeedPullMark : public QWidget {
public:
    FeedPullMark(FeedView& view, QWidget* parent)
        : QWidget(parent)
        , _view(view)
    {
        // Lets clicks and the wheel through to the list underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const KestuSkin& skin = skinOf(this);
        const QRectF disc(width() / 2.0 - 18, 6, 36, 36);
        painter.setPen(Qt::NoPen);
        painter.setBrush(skin.panel);
        painter.drawEllipse(disc);
        painter.setPen(QPen(skin.accent, 3, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc = disc.adjusted(9, 9, -9, -9);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise. While reloading, a 270
        // degree arc turns clockwise once a second, with its angle taken from the clock: 250 ms is
        // a quarter turn. It moves only as fast as repaints are requested, which releasePull()
        // does with a timer.
        if (_view.refreshing()) {
            const double turn = double(clock().nowMs() % 1000) / 1000.0 * 360.0;
            painter.drawArc(arc, int(-turn * 16), 270 * 16);
        } else {
            // While pulled, the arc starts at twelve o'clock and grows clockwise up to 330 degrees
            // at the trigger.
            const double share = std::min(1.0, _view.pull() / FeedView::pullTrigger);
            painter.drawArc(arc, 90 * 16, int(-share * 330 * 16));
        }
    }

private:
    FeedView& _view;
};

}  // namespace

// The place of one post in the list: its card while inside the cache
// extent, else a gap as tall as the card was (or is likely to be).
class FeedCardSlot : public QWidget {
public:
    FeedCardSlot(const Post& post, QWidget* parent)
        : QWidget(parent)
        , _post(post)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the layout would not ask heightForWidth() and would place the slot by
        // its size hint.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    std::uint64_t postId() const { return _post.id(); }
    PostCard* card() const { return _card; }
    void setPost(const Post& post)
    {
        // The slot keeps its own copy so that the height guess follows the post even while no card
        // exists.
        _post = post;
        if (_card)
            _card->setPost(post);
    }
    // The factory gets the slot as parent, so the card is destroyed with it. Does nothing if a
    // card is already there.
    void build(const std::function<PostCard*(QWidget*)>& make)
    {
        if (_card)
            return;
        _card = make(this);
        _card->setGeometry(rect());
        _card->show();
        // The real height may differ from the guess the layout worked with.
        updateGeometry();
    }
    // Remembers the card's height before letting it go, so the gap left behind is equally tall and
    // the list below does not jump.
    void discard()
    {
        if (!_card)
            return;
        _knownWidth = width();
        _knownHeight = _card->heightForWidth(width());
        _card->hide();
        // Deferred deletion keeps the card alive until the event loop runs again, in case the call
        // came from one of its own handlers.
        _card->deleteLater();
        _card = nullptr;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (_card)
            return _card->heightForWidth(width);
        // A remembered height holds for one width only, since text and pictures wrap and scale
        // with it.
        if (_knownHeight > 0 && _knownWidth == width)
            return _knownHeight;
        // A guess until it is built: the header, the actions, some text and
        // a picture in the proportions most have.
        const bool visual = _post.media_size() > 0 || _post.has_reference();
        // A post with media or a reference gets three quarters of the width, capped at 640: 315
        // pixels at width 420, and 480 at width 800.
        return PostCard::headerHeight + PostCard::actionsHeight + 64 + (visual ? int(std::min(width, 640) * 0.75) : 0);
    }
    QSize sizeHint() const override
    {
        const int w = width() > 0 ? width() : 420;
        return {w, heightForWidth(w)};
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (_card)
            _card->setGeometry(rect());
    }
    bool event(QEvent* event) override
    {
        // The card grew or shrank: the list makes room.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }

private:
    Post _post;
    PostCard* _card = nullptr;
    int _knownWidth = -1;
    int _knownHeight = -1;
};

FeedView::FeedView(FeedController& feed, OpenPost openPost, QWidget* parent)
    : QWidget(parent)
    , _feed(feed)
    , _openPost(std::move(openPost))
{
    // The keys that dismiss the cover and scroll the list need the focus.
    setFocusPolicy(Qt::StrongFocus);
    // The cover is painted here, from the skin and the catalogue.
    followSkin(this);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _column = new QWidget;
    _column->setAutoFillBackground(false);
    _rows = new QVBoxLayout(_column);
    _rows->setContentsMargins(0, 8, 0, 8);
    _rows->setSpacing(0);
    _empty = new QLabel(_column);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _rows->addWidget(_empty);
    _footer = new FeedFooter(_feed, _column);
    _rows->addWidget(_footer);
    _rows->addStretch(1);
    // The scroll area takes ownership of the column, which was made without a parent.
    _scroll->setWidget(_column);
    // Hidden until enterFeed(); until then this widget paints the cover itself.
    _scroll->hide();
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    _scroll->viewport()->installEventFilter(this);
    _column->installEventFilter(this);
    _pullMark = new FeedPullMark(*this, this);
    _pullMark->hide();
    connect(&_feed, &PostListController::changed, this, [this] { rebuild(); });
    // Texts are set in rebuild(), so a change of language goes the same way as a change of posts.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    // The videos tab shows its posts as reel pages over the list.
    _reels = new PostReelPager(
        _feed,
        [this](const Post& post) {
            if (_openPost)
                _openPost(post);
        },
        &_muted, this);
    _reels->hide();
    // Qt calls slots in the order they were connected, so rebuild() has brought the rows up to
    // date before place() decides between list and reels.
    connect(&_feed, &PostListController::changed, this, [this] { place(); });
    rebuild();
}

FeedView::~FeedView() = default;

double FeedView::coverOpacity() const
{
    return feedCoverOpacity(_offset, height());
}

// Leaves the cover. Does nothing if the list is already shown, so tap, key and drag may all call
// it.
void FeedView::enterFeed(bool animated)
{
    if (_entered)
        return;
    // A spring still running would go on changing _offset.
    _spring.stop();
    _lastWidth = width();
    _entered = true;
    _offset = 0;
    _animStart = clock().nowMs();
    // The shift counts in view heights: 1 puts the list just below the view, 0 in its final place.
    _enterShift = animated ? 1.0 : 0.0;
    _scroll->show();
    place();
    // Builds the first cards before the animation starts, so the list does not slide in as empty
    // gaps.
    buildInExtent();
    if (animated)
        _enter.startPeriodic(16, [this] {
        // Progress comes from the clock and not from a count of ticks, so late ticks shorten the
        // steps left and not the pace.
        const double t = std::min(1.0, double(clock().nowMs() - _animStart) / enterMs);
        _enterShift = 1.0 - feedEaseOutCubic(t);
        place();
        if (t >= 1.0)
            _enter.stop();
    });
    setFocus();
    update();
}

void FeedView::dragCover(double delta)
{
    if (_entered)
        return;
    // Takes the cover over from a spring still moving it back, starting from where it is now.
    _spring.stop();
    _offset = std::clamp(_offset + delta, -1200.0, 1200.0);
    update();
}

void FeedView::releaseCover(double speed)
{
    if (_entered)
        return;
    if (feedCoverEnters(_offset, speed, height()))
        enterFeed();
    else
        startSpring();
}

void FeedView::startSpring()
{
    // The spring scales this fixed start value: released at 100, the cover stands at 25 after half
    // the time and at 0 in the end.
    _releaseOffset = _offset;
    _animStart = clock().nowMs();
    _spring.startPeriodic(16, [this] {
        const double t = std::min(1.0, double(clock().nowMs() - _animStart) / springMs);
        _offset = _releaseOffset * (1.0 - feedEaseOut(t));
        update();
        if (t >= 1.0)
            _spring.stop();
    });
}

// More than half in view counts as visible. onHidden() and the reset test run on changes only,
// however often this is called.
void FeedView::onFeedVisible(double fraction)
{
    const bool visible = fraction > 0.5;
    if (!visible) {
        if (_wasVisible)
            _feed.onHidden();
        _wasVisible = false;
        return;
    }
    if (!_wasVisible) {
        _wasVisible = true;
        // The question is asked before _entered is tested because it also clears the opened-post
        // flag; the other order would leave the flag set for a later return.
        if (_feed.shouldResetOnReturn() && _entered) {
            // Back to the cover, with the list hidden and the posts fetched afresh behind it.
            _entered = false;
            _firstLoad = false;
            _scroll->hide();
            _prefetcher.reset();
            feedRun(_feed.refresh(), "feed refresh");
            update();
        }
    }
    // Loads the first page after a short delay and once per visit to the cover. If a refresh is
    // still loading when the timer fires, loadMore() returns at once.
    if (!_firstLoad && _feed.isEmpty()) {
        _firstLoad = true;
        QPointer<FeedView> self(this);
        _firstLoadTimer.start(firstLoadMs, [self] {
            if (self && self->_feed.isEmpty())
                feedRun(self->_feed.loadMore(), "feed first page");
        });
    }
}

void FeedView::checkVisibility()
{
    // Comes first because it may take the view back to the cover, and then there are no cards to
    // check.
    onFeedVisible(feedVisibleFraction(this));
    if (!_entered)
        return;
    buildInExtent();
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        PostCard* card = _slots[i]->card();
        if (!card) {
            // The card was discarded for being far away, so its index can no longer count as
            // visible.
            _visible.erase(int(i));
            continue;
        }
        const bool wasReported = card->reported();
        const bool visible = feedVisibleFraction(card) > 0.5;
        if (card->noteVisible(visible)) {
            if (visible)
                _visible.insert(int(i));
            else
                _visible.erase(int(i));
        }
        // Comparing with the state before noteVisible() catches the moment the card's report turns
        // true, so a card is marked seen and prefetching moves on once, not at every check.
        if (!wasReported && card->reported()) {
            _feed.markSeen(card->postId());
            _prefetcher.aheadOf(int(i), _feed.postsView());
        }
    }
    // While no card is more than half in view, the anchor keeps its last value.
    if (!_visible.empty())
        _anchor = *_visible.begin();
}

std::vector<PostCard*> FeedView::cards() const
{
    std::vector<PostCard*> built;
    for (const FeedCardSlot* slot : _slots)
        if (slot->card())
            built.push_back(slot->card());
    return built;
}

// Gives null for an index outside the list, such as an anchor left over from a longer one, and for
// a slot whose card is not built.
PostCard* FeedView::cardAt(int index) const
{
    return index >= 0 && index < int(_slots.size()) ? _slots[std::size_t(index)]->card() : nullptr;
}

void FeedView::buildInExtent()
{
    // Activating the layout can move the scroll bar, whose signal comes back here through
    // onScrolled(). The flag stops that recursion.
    if (_building || !_entered)
        return;
    _building = true;
    // Building changes heights, and heights move what lies in the extent:
    // settle in a few rounds.
    for (int round = 0; round < 4; ++round) {
        // Slot positions are read below and must reflect the heights changed in the round before.
        _column->layout()->activate();
        const int top = _scroll->verticalScrollBar()->value();
        const int screen = std::max(1, _scroll->viewport()->height());
        const int extent = int(cacheScreens * screen);
        const int from = top - extent;
        const int to = top + screen + extent;
        bool changed = false;
        for (FeedCardSlot* slot : _slots) {
            // Slots touching the span count as inside. With the list scrolled to 1000, a screen of
            // 800 and an extent of 800, the span runs from 200 to 2600.
            const bool inside = slot->y() + slot->height() >= from && slot->y() <= to;
            if (inside && !slot->card()) {
                // Captures the id and not the slot's post, which setPost() may replace.
                slot->build([this, id = slot->postId()](QWidget* parent) {
                    PostCardOptions options;
                    // The cards and the reel pager point at one mute flag, so they share its
                    // state.
                    options.feedMuted = &_muted;
                    auto* card = new PostCard(_feed, id, options, parent);
                    card->setOnOpen([this](const Post& opened) {
                        if (_openPost)
                            _openPost(opened);
                    });
                    return card;
                });
                changed = true;
            } else if (!inside && slot->card()) {
                slot->discard();
                changed = true;
            }
        }
        // Nothing was built or discarded, so heights are settled. After four rounds the rest is
        // left to the next scroll or check.
        if (!changed)
            break;
    }
    _building = false;
}

// Matches slots to posts by id, so a card that stays listed keeps its widget, and with it its
// state, when posts around it come or go.
void FeedView::rebuild()
{
    const auto& posts = _feed.postsView();
    // Keep the places of posts still listed; make places for the new ones.
    std::vector<FeedCardSlot*> next;
    next.reserve(posts.size());
    for (const auto& post : posts) {
        FeedCardSlot* slot = nullptr;
        for (auto*& old : _slots)
            if (old && old->postId() == post.id()) {
                // Taking the slot out leaves null behind, so what remains in _slots after the loop
                // are the places of posts no longer listed.
                slot = std::exchange(old, nullptr);
                break;
            }
        if (slot) {
            slot->setPost(post);
        } else {
            slot = new FeedCardSlot(post, _column);
            slot->installEventFilter(this);
        }
        next.push_back(slot);
    }
    for (FeedCardSlot* old : _slots)
        if (old) {
            // Hidden at once, since deleteLater() would leave it on screen until the event loop
            // runs.
            old->hide();
            old->deleteLater();
        }
    _slots = std::move(next);
    for (std::size_t i = 0; i < _slots.size(); ++i) {
        // Removing and inserting puts the slots at rows 0 to n-1 in feed order; the empty notice,
        // the footer and the stretch stay behind them.
        _rows->removeWidget(_slots[i]);
        _rows->insertWidget(int(i), _slots[i]);
        _slots[i]->show();
    }
    const auto& strings = feedStrings(this);
    const bool empty = posts.empty();
    // The notice appears only once it is certain there is nothing: not during a load and not
    // beside an error.
    _empty->setVisible(empty && !_feed.loading() && !_feed.errorText());
    _empty->setText(strings.feedNoPosts() + QStringLiteral("\n") + strings.feedNoPostsSub());
    _footer->showState(empty);
    if (_entered && _lastWidth != width())
        _lastWidth = width();
    buildInExtent();
    recheck();
}

void FeedView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchAncestors();
    syncChecks();
}

// Filters the events of the widgets from the parent up to the window, because a pager moving one
// of them hides the feed without sending it an event. Runs at each show, when the parents may have
// changed.
void FeedView::watchAncestors()
{
    std::vector<QPointer<QWidget>> chain;
    for (QWidget* up = isWindow() ? nullptr : parentWidget(); up; up = up->isWindow() ? nullptr : up->parentWidget())
        chain.emplace_back(up);
    if (chain == _watched)
        return;
    // A former ancestor may be destroyed by now, which its QPointer shows as null.
    for (const QPointer<QWidget>& old : _watched)
        if (old)
            old->removeEventFilter(this);
    _watched = std::move(chain);
    for (const QPointer<QWidget>& up : _watched)
        up->installEventFilter(this);
}

void FeedView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    syncChecks();
}

// Turns checking on and off with the view being on screen. Show, hide and window state events all
// come here, and a repeat without a change does nothing.
void FeedView::syncChecks()
{
    // Qt still reports a minimized window as visible, so that state is asked for separately.
    const bool watch = isVisible() && !(window() && window()->isMinimized());
    if (watch == _watching)
        return;
    _watching = watch;
    if (watch) {
        recheck();
        return;
    }
    // Drops the waiting check, since the one below runs directly.
    _recheck.stop();
    // What leaving the screen changes is seen at once, then nothing runs.
    checkVisibility();
}

// A timer of zero delay runs after the events already waiting, so a burst of moves and resizes
// costs one check. While off screen nothing is scheduled.
void FeedView::recheck()
{
    if (!_watching || _recheck.isActive())
        return;
    QPointer<FeedView> self(this);
    _recheck.start(0, [self] {
        if (self)
            self->checkVisibility();
    });
}

bool FeedView::eventFilter(QObject* watched, QEvent* event)
{
    // These cases only take note; the event still reaches the watched widget. The one event
    // swallowed is the wheel turn below that pulls the list.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The feed, a widget around it, the list or a card moved or resized.
        recheck();
        break;
    case QEvent::LayoutRequest:
        if (watched == _column)
            recheck();
        break;
    case QEvent::WindowStateChange:
        if (watched == window())
            syncChecks();
        break;
    case QEvent::WindowActivate:
        if (watched == window())
            recheck();
        break;
    default:
        break;
    }
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // An ordinary wheel notch is 120 units and so pulls 30 pixels. Turning up at the very top
        // is a pull; anywhere else the list scrolls as usual.
        const int dy = wheel->angleDelta().y();
        if (_entered && dy > 0 && _scroll->verticalScrollBar()->value() == 0) {
            pullBy(dy / 4.0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FeedView::pullBy(double delta)
{
    if (_refreshing)
        return;
    _pull = std::clamp(_pull + delta, 0.0, 135.0);
    _pullMark->setGeometry(0, 8, width(), 48);
    _pullMark->setVisible(_pull > 0);
    _pullMark->raise();
    _pullMark->update();
    // Reaching the trigger starts the reload at once, without waiting for the wheel to rest.
    if (_pull >= pullTrigger)
        return releasePull();
    // A pause in the wheel lets go.
    QPointer<FeedView> self(this);
    _pullEnd.start(300, [self] {
        if (self)
            self->releasePull();
    });
}

// Ends a pull, either starting a reload or putting the mark away. The decision is taken before
// _pull is cleared.
void FeedView::releasePull()
{
    _pullEnd.stop();
    const bool fire = _pull >= pullTrigger && !_refreshing;
    _pull = 0;
    if (!fire) {
        _pullMark->hide();
        return;
    }
    _refreshing = true;
    _prefetcher.reset();
    _pullMark->show();
    // Passed as parameters and not captured, so that the coroutine frame holds them after the
    // lambda is gone. A failed page load becomes the feed's error state and is not thrown, so the
    // lines after the wait run then as well.
    auto run = [](QPointer<FeedView> self, FeedController* feed) -> QCoro::Task<void> {
        auto refresh = feed->refresh();
        co_await refresh;
        if (!self)
            co_return;
        self->_refreshing = false;
        self->_pullMark->hide();
    };
    QPointer<FeedView> self(this);
    // The timer that waited for the wheel now drives the spinner's repaints, and stops itself once
    // the reload is over.
    _pullEnd.startPeriodic(16, [self] {
        if (self && self->_refreshing)
            self->_pullMark->update();
        else if (self)
            self->_pullEnd.stop();
    });
    feedRun(run(self, &_feed), "feed pull refresh");
}

void FeedView::onScrolled()
{
    buildInExtent();
    recheck();
    const QScrollBar* bar = _scroll->verticalScrollBar();
    // A maximum of 0 means the list fits without scrolling. Many scroll steps may pass this test,
    // but loadMore() returns at once while a page is loading or the feed has ended.
    if (bar->maximum() > 0 && bar->value() > bar->maximum() - pagingPx)
        feedRun(_feed.loadMore(), "feed page");
}

// Sets the geometry of the list and the reels from the entry shift, the shell's insets and the
// current tab. At a shift of 0.25 and a height of 800 both start at 200.
void FeedView::place()
{
    const int shift = int(std::lround(_enterShift * height()));
    _scroll->setGeometry(0, shift, width(), height());
    recheck();
    // The list runs under the shell's floating bars, padded clear of them.
    const ShellInsets insets = shellInsetsOf(this);
    const int top = 8 + int(std::lround(std::max(insets.top, insets.clearance)));
    const int bottom = 8 + int(std::lround(insets.bottom));
    const QMargins margins(0, top, 0, bottom);
    // Setting margins makes the layout run again, so equal ones are left alone.
    if (_rows->contentsMargins() != margins)
        _rows->setContentsMargins(margins);
    if (_reels) {
        const bool reels = _entered && _feed.tab() == FeedTab::videos;
        _reels->setGeometry(0, shift, width(), height());
        // The pager is rebuilt when it appears and when it goes away, not at each placement.
        if (reels != _reels->isVisible()) {
            _reels->setVisible(reels);
            _reels->rebuild();
        }
        if (reels)
            _reels->raise();
    }
}

void FeedView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
    // A change of height alone does not reflow the cards, so the scroll position can stay.
    if (!_entered || width() == _lastWidth)
        return;
    _lastWidth = width();
    // Keep the topmost visible card at the top once the new width is laid out.
    _column->layout()->activate();
    // The list may have become shorter since the anchor was noted.
    if (_anchor >= 0 && std::size_t(_anchor) < _slots.size())
        _scroll->verticalScrollBar()->setValue(_slots[std::size_t(_anchor)]->y());
    buildInExtent();
}

void FeedView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    recheck();
}

// Paints the cover; once entered, the child widgets fill the view and nothing is drawn here.
void FeedView::paintEvent(QPaintEvent*)
{
    if (_entered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const auto& strings = feedStrings(this);
    // Opacity and offset apply to everything drawn below, so the cover fades and moves as one.
    painter.setOpacity(coverOpacity());
    painter.translate(0, _offset);
    const QRectF area = rect();
    QFont title = font();
    title.setPixelSize(textPx(30));
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(skin.text);
    painter.drawText(QRectF(0, area.height() * 0.22, area.width(), 40), Qt::AlignCenter, strings.feedTitle());
    paintIcon(painter, Icons::newspaper, QRectF(area.width() / 2 - 48, area.height() * 0.32, 96, 96), 96, skin.accent);
    // Only a picture of a button: a tap anywhere on the cover enters. At height 800 it spans 664
    // to 712, and the hint below it 724 to 748.
    const QRectF button(area.width() / 2 - 110, area.height() - 40 - 96, 220, 48);
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin.accent);
    painter.drawRoundedRect(button, 24, 24);
    QFont label = font();
    label.setPixelSize(textPx(16));
    label.setBold(true);
    painter.setFont(label);
    painter.setPen(kit::onAccentFill(skin));
    painter.drawText(button, Qt::AlignCenter, strings.feedStart());
    QFont hint = font();
    hint.setPixelSize(textPx(13));
    painter.setFont(hint);
    painter.setPen(skin.subtext);
    painter.drawText(QRectF(0, area.height() - 40 - 36, area.width(), 24), Qt::AlignCenter, strings.feedOrSwipe());
}

void FeedView::mousePressEvent(QMouseEvent* event)
{
    if (_entered)
        return QWidget::mousePressEvent(event);
    _dragging = true;
    _lastY = event->position().y();
    _lastMoveMs = clock().nowMs();
    _speed = 0;
    // Pressing catches the cover in the middle of its way back.
    _spring.stop();
}

void FeedView::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging)
        return QWidget::mouseMoveEvent(event);
    const double y = event->position().y();
    const std::int64_t now = clock().nowMs();
    const double delta = y - _lastY;
    // Speed of the latest step in pixels per second: 12 pixels in 16 ms are 750, enough to enter.
    // Two moves within one millisecond keep the earlier speed, which avoids dividing by zero.
    if (now > _lastMoveMs)
        _speed = delta * 1000.0 / double(now - _lastMoveMs);
    _lastY = y;
    _lastMoveMs = now;
    dragCover(delta);
}

void FeedView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging)
        return QWidget::mouseReleaseEvent(event);
    _dragging = false;
    // A press without a drag is a tap: it enters.
    if (std::abs(_offset) < 2.0)
        enterFeed();
    else
        releaseCover(_speed);
}

void FeedView::wheelEvent(QWheelEvent* event)
{
    if (_entered)
        return QWidget::wheelEvent(event);
    // The wheel and the touchpad drag the cover as a finger would.
    dragCover(-event->angleDelta().y() / 4.0);
    // A plain wheel reports no phases, so each of its notches counts as a release; a touchpad
    // releases when its scroll ends. One notch moves 30 pixels, less than the smallest threshold
    // of 40, and springs back, but another one before that ends adds to it.
    if (event->phase() == Qt::NoScrollPhase || event->phase() == Qt::ScrollEnd)
        releaseCover(0);
    event->accept();
}

void FeedView::keyPressEvent(QKeyEvent* event)
{
    if (!_entered) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space ||
            event->key() == Qt::Key_PageDown || event->key() == Qt::Key_Down)
            return enterFeed();
        return QWidget::keyPressEvent(event);
    }
    QScrollBar* bar = _scroll->verticalScrollBar();
    switch (event->key()) {
    // The scroll bar keeps values within its range, so no step here needs a check at the ends.
    case Qt::Key_PageDown: bar->setValue(bar->value() + bar->pageStep()); break;
    case Qt::Key_PageUp: bar->setValue(bar->value() - bar->pageStep()); break;
    case Qt::Key_Down: bar->setValue(bar->value() + 60); break;
    case Qt::Key_Up: bar->setValue(bar->value() - 60); break;
    case Qt::Key_Home: bar->setValue(0); break;
    case Qt::Key_End: bar->setValue(bar->maximum()); break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // With the list itself focused, the arrows turn the roll of the top card in view.
        PostTiles* tiles = hasFocus() ? anchorTiles() : nullptr;
        // With no roll to turn, or none left in that direction, the key goes on to the default
        // handling.
        if (!tiles || !tiles->stepBy(event->key() == Qt::Key_Left ? -1 : 1))
            return QWidget::keyPressEvent(event);
        break;
    }
    default: return QWidget::keyPressEvent(event);
    }
}

// Gives the first tile view of the anchor card that takes keys, or null when the card is not built
// or has none.
PostTiles* FeedView::anchorTiles() const
{
    PostCard* card = cardAt(_anchor);
    if (!card)
        return nullptr;
    for (PostTiles* tiles : card->findChildren<PostTiles*>())
        if (tiles->takesKeys())
            return tiles;
    return nullptr;
}

// --- FeedFooter ---

FeedFooter::FeedFooter(FeedController& feed, QWidget* parent)
    : QWidget(parent)
    , _feed(feed)
{
    setMinimumHeight(40);
    followSkin(this);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
}

// Failure is tested before loading, because a failed load first emits changed() while its loading
// flag is still set. The end note is left out for an empty list, where the notice above already
// speaks.
void FeedFooter::showState(bool emptyList)
{
    _emptyList = emptyList;
    if (_feed.errorText())
        _state = State::failed;
    else if (_feed.loading())
        _state = State::loading;
    else if (_feed.exhausted() && !emptyList)
        _state = State::caughtUp;
    else
        _state = State::gap;
    // The failed state needs room for the retry button, which reaches down to 80.
    setMinimumHeight(_state == State::failed ? 110 : _state == State::gap ? 40 : 56);
    QWidget::update();
}

QString FeedFooter::text() const
{
    const auto& strings = feedStrings(this);
    switch (_state) {
    case State::failed: return _feed.errorText().value_or(QString());
    case State::caughtUp: return strings.feedCaughtUp();
    default: return {};
    }
}

void FeedFooter::pressRetry()
{
    if (_state == State::failed)
        feedRun(_feed.retry(), "feed retry");
}

void FeedFooter::paintEvent(QPaintEvent*)
{
    if (_state == State::gap)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const auto& strings = feedStrings(this);
    if (_state == State::loading) {
        painter.setPen(QPen(skin.accent, 3));
        const double turn = double(clock().nowMs() % 1000) / 1000.0 * 360.0;
        painter.drawArc(QRectF(width() / 2.0 - 12, 16, 24, 24), int(turn * 16), 270 * 16);
        return;
    }
    QFont body = font();
    body.setPixelSize(textPx(14));
    painter.setFont(body);
    painter.setPen(skin.subtext);
    painter.drawText(QRectF(0, 8, width(), 24), Qt::AlignCenter, text());
    if (_state == State::failed) {
        const QRectF button(width() / 2.0 - 60, 44, 120, 36);
        painter.setPen(QPen(skin.accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(button, 18, 18);
        painter.setPen(skin.accent);
        painter.drawText(button, Qt::AlignCenter, strings.commonRetry());
    }
}

void FeedFooter::mousePressEvent(QMouseEvent* event)
{
    // The same rectangle as the button drawn in paintEvent(); the two must change together.
    if (_state == State::failed && QRectF(width() / 2.0 - 60, 44, 120, 36).contains(event->position()))
        pressRetry();
}

// --- FeedTabSwitch ---

namespace {
constexpr Icon feedTabPlayIcon{0xe037};
}  // namespace

FeedTabSwitch::FeedTabSwitch(FeedController& feed, QWidget* parent)
    : QWidget(parent)
    , _feed(feed)
    , _shown(feed.tab())
{
    setCursor(Qt::PointingHandCursor);
    connect(&_feed, &PostListController::changed, this, [this] {
        // The signal comes with every change of the list, while the slide should start only when
        // the tab differs from the one shown.
        if (_feed.tab() == _shown)
            return;
        _shown = _feed.tab();
        _changedMs = clock().nowMs();
        QPointer<FeedTabSwitch> self(this);
        _tick.startPeriodic(16, [self] {
            if (!self)
                return;
            self->update();
            // Repaints stop once the slide is over; a further switch starts them again.
            if (clock().nowMs() - self->_changedMs >= slideMs)
                self->_tick.stop();
        });
    });
}

QSize FeedTabSwitch::sizeHint() const
{
    return {212, 36};
}

// Two equal halves inside a border of 3: at width 212 each is 103 wide, posts from 3 and videos
// from 106.
QRectF FeedTabSwitch::segmentRect(FeedTab tab) const
{
    const double half = (width() - 6) / 2.0;
    return QRectF(tab == FeedTab::posts ? 3 : 3 + half, 3, half, height() - 6);
}

// Does not move the fill itself; that follows when the controller reports its new tab.
void FeedTabSwitch::tap(FeedTab tab)
{
    if (tab == _feed.tab())
        return;
    feedRun(_feed.setTab(tab), "feed tab");
}

void FeedTabSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Anything outside the posts segment, the border included, counts as videos.
    tap(segmentRect(FeedTab::posts).contains(event->position()) ? FeedTab::posts : FeedTab::videos);
}

void FeedTabSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    const auto& strings = feedStrings(this);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    painter.setBrush(QColor(0, 0, 0, int(0.42 * 255)));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // The fill slides to the current segment.
    const double t = _changedMs < 0 ? 1.0 : std::clamp(double(clock().nowMs() - _changedMs) / slideMs, 0.0, 1.0);
    const QRectF to = segmentRect(_shown);
    // With two tabs the slide starts from the other one. At width 212, halfway in time towards
    // videos, the ease gives 0.875 and the fill's left edge is at 93.125.
    const QRectF from = segmentRect(_shown == FeedTab::posts ? FeedTab::videos : FeedTab::posts);
    const double e = feedEaseOutCubic(t);
    const QRectF fill(from.left() + (to.left() - from.left()) * e, to.top(), to.width(), to.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin.accentSweep().brush(fill));
    painter.drawRoundedRect(fill, fill.height() / 2, fill.height() / 2);
    auto segment = [&](FeedTab tab, Icon icon, const QString& label) {
        const bool current = tab == _shown;
        const QRectF box = segmentRect(tab);
        QFont font = this->font();
        font.setPixelSize(textPx(13));
        font.setBold(current);
        painter.setFont(font);
        const QColor colour = current ? QColor(Qt::white) : QColor(255, 255, 255, 150);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        // Centres an 18 pixel icon, a gap of 6 and the label as one block, so the text starts 24
        // after the left edge.
        const double left = box.center().x() - (18 + 6 + textWidth) / 2;
        paintIcon(painter, icon, QRectF(left, box.center().y() - 9, 18, 18), 18, colour);
        painter.setPen(colour);
        painter.drawText(QRectF(left + 24, box.top(), textWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         label);
    };
    segment(FeedTab::posts, Icons::newspaper, strings.feedTabPosts());
    segment(FeedTab::videos, feedTabPlayIcon, strings.feedTabVideos());
}

namespace {
std::function<void(QWidget*, const Post&)>& feedPostOpener()
{
    static std::function<void(QWidget*, const Post&)> opener;
    return opener;
}
}  // namespace

void setFeedPostOpener(std::function<void(QWidget* context, const Post& post)> opener)
{
    // Read anew at each opening, so an opener set after the page was built works too.
    feedPostOpener() = std::move(opener);
}

void installFeed()
{
    shellHooks().feedTabSwitch = [](AppShell& shell) -> QWidget* {
        QWidget* host = shellWidget(shell);
        // Finds the controller because the page below makes it a child of the shell's widget.
        // Before that page exists there is none, and the switch is left out.
        auto* feed = host ? host->findChild<FeedController*>() : nullptr;
        return feed ? new FeedTabSwitch(*feed) : nullptr;
    };
    registerHomePage(HomeScreen::feed, [](AppShell& shell) -> QWidget* {
        auto* feed = new FeedController(session().api(), shellWidget(shell));
        // Made without a callback at first: the callback holds a guard on the view, which must
        // exist before it.
        auto* view = new FeedView(*feed, {});
        QPointer<FeedView> guard(view);
        QPointer<FeedController> controller(feed);
        auto open = [guard, controller](const Post& post) {
            // Noted before the opener runs, since the opened post may hide the feed, and that must
            // not count as leaving it.
            if (controller)
                controller->postOpened();
            if (feedPostOpener())
                feedPostOpener()(guard, post);
        };
        view->setOpenPost(open);
        return view;
    });
}

}  // namespace kestu
