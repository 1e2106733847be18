/*
 * Warms followed authors' stories ahead of a tap and hands the results to the viewer. The ring
 * listens to the tray, its widget's visibility and the application state; trayChanged() makes a
 * queue, and after the debounce warm() fills it with pending lists, playlists and at most one
 * prepared player. Those are stored as futures, so a viewer that opens early joins a running
 * request instead of sending a second one. open() moves the queue out of the ring, which also ends
 * the warm-up, and finishOpening() disposes what the viewer did not take. A queue must be owned by
 * a shared_ptr, since its coroutines rely on weak and shared references to itself.
 */
#include "app/stories/story_following.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/story.h"
#include "app/stories/story_ring.h"
#include "app/stories/story_store.h"
#include "app/stories/story_thumbnail.h"
#include "app/stories/story_viewer.h"
#include "app/widgets/toast.h"

namespace kestu {

// --- the queue ---

FollowingStoryQueue::FollowingStoryQueue(std::vector<std::uint64_t> authorIds, LoadStories loadStories,
                                         LoadPlaylist loadPlaylist)
    : _authorIds(std::move(authorIds))
    , _loadStories(std::move(loadStories))
    , _loadPlaylist(std::move(loadPlaylist))
{
    // Bound now: the lists of the account signed in when the queue was made.
    if (!_loadStories) {
        // The pointer is captured now, while the default playlist loader below looks up media() at
        // each call.
        ApiService* api = &session().api();
        _loadStories = [api](std::uint64_t userId) { return api::storiesOf(*api, userId); };
    }
    if (!_loadPlaylist)
        _loadPlaylist = [](std::uint64_t storyId) { return media().storyPlaylist(storyId); };
}

FollowingStoryQueue::~FollowingStoryQueue()
{
    // Nobody took it: a prepared player never outlives its queue.
    releaseVideo();
}

QCoro::Task<void> FollowingStoryQueue::warm(std::function<bool()> alive)
{
    // The coroutine holds no strong reference, so dropping the queue ends the warm-up. After each
    // co_await the weak pointer must be tested before any member is used; going() tests it first,
    // then asks the owner.
    const std::weak_ptr<FollowingStoryQueue> weak = weak_from_this();
    const auto going = [&weak, &alive] { return !weak.expired() && alive(); };
    int budget = storyBudget;
    bool videoStarted = false;
    // The story budget is shared by the authors: if the first has two or more stories to warm, the
    // second author's list is not even requested.
    const std::size_t authors = std::min<std::size_t>(authorBudget, _authorIds.size());
    for (std::size_t i = 0; i < authors; ++i) {
        if (!going() || budget == 0)
            co_return;
        const std::uint64_t authorId = _authorIds[i];
        const int ticket = ++_tickets;
        Future<std::vector<Story>> pending = futureOf(_loadStories(authorId));
        // Stored before it is awaited, so that storiesOf() can pick up the request while it still
        // runs.
        _stories.insert_or_assign(authorId, PendingList{ticket, pending});
        std::vector<Story> list;
        try {
            list = co_await pending;
        } catch (...) {
            if (weak.expired())
                co_return;
            // The entry may have been taken or replaced during the wait. The ticket makes sure
            // only this request's own failed list is removed; storiesOf() then asks afresh.
            if (const auto at = _stories.find(authorId); at != _stories.end() && at->second.ticket == ticket)
                _stories.erase(at);
            continue;
        }
        if (!going())
            co_return;
        // Warming starts at the first unseen story and goes on in list order, without testing the
        // later ones for being seen.
        const auto first = std::find_if(list.begin(), list.end(), [](const Story& s) { return !s.seen(); });
        for (auto it = first; it != list.end() && budget > 0; ++it) {
            if (!going())
                co_return;
            // A story counts whether or not anything is fetched for it.
            --budget;
            const Story story = *it;
            if (!story.has_media())
                continue;
            const std::uint64_t size = story.media().size();
            try {
                switch (storyKindOf(story.kind())) {
                case StoryKind::video: {
                    // A video already cached needs no playlist. It leaves videoStarted false, so a
                    // later video can still get the player.
                    if (size > 0 && mediaCache().cached(story.media_id(), size, MediaCategory::video))
                        break;
                    if (!going())
                        co_return;
                    Future<std::optional<QString>> uri = futureOf(_loadPlaylist(story.id()));
                    // Not awaited: the playlist arrives in the background while the loop moves on
                    // to the next story.
                    _playlists.insert_or_assign(story.id(), uri);
                    if (!videoStarted) {
                        const std::uint64_t storyId = story.id();
                        // Runs whenever the playlist arrives, perhaps after the queue is gone or
                        // has been handed to the viewer; the weak pointer and alive() cover these
                        // two cases.
                        uri.onDone([weak, uri, storyId, alive] {
                            const auto self = weak.lock();
                            if (!self)
                                return;
                            std::optional<QString> got;
                            try {
                                got = uri.result();
                            } catch (...) {
                                return;
                            }
                            if (got && alive())
                                self->preparePlayer(storyId, std::move(got));
                        });
                    }
                    _thumbnails.push_back(std::make_unique<StoryThumbnail>(story, thumbnailWidth));
                    // Set even if the playlist later fails, so one warm-up never prepares two
                    // players. A second video gets only its playlist and thumbnail.
                    videoStarted = true;
                    break;
                }
                case StoryKind::text:
                    break;
                default:
                    // Pictures of size 0 or above photoLimit are left to the viewer. The others
                    // are awaited, so they load one after another.
                    if (size > 0 && size <= photoLimit) {
                        Future<QString> file = mediaCache().file(story.media_id(), size, MediaCategory::image);
                        co_await file;
                        if (weak.expired())
                            co_return;
                    }
                }
            } catch (...) {
                if (weak.expired())
                    co_return;
            }
        }
    }
}

void FollowingStoryQueue::preparePlayer(std::uint64_t storyId, std::optional<QString> uri)
{
    if (!uri)
        return;
    _preparedStoryId = storyId;
    Future<VideoPlayerPtr> prepared =
        futureOf(initializeStoryVideo(VideoPlayer::network(QUrl(*uri), {}), prepareLimitMs));
    // A failed preparation is the viewer's to see, or nobody's.
    prepared.onDone([prepared] {
        try {
            prepared.result();
        } catch (...) {
        }
    });
    _prepared = prepared;
    const std::weak_ptr<FollowingStoryQueue> weak = weak_from_this();
    // The 8 s run from the start of the preparation, not from its end. takePrepared() stops the
    // timer.
    _releaseTimer.start(releaseAfterMs, [weak] {
        if (const auto self = weak.lock())
            self->releaseVideo();
    });
}

QCoro::Task<std::vector<Story>> FollowingStoryQueue::storiesOf(std::uint64_t authorId)
{
    // Holds the queue through the wait, even if the caller drops its own reference meanwhile.
    const auto keep = shared_from_this();
    if (const auto at = _stories.find(authorId); at != _stories.end()) {
        // Copied out before the erase destroys the entry. Each warmed list is given once; the next
        // call for this author sends a new request.
        Future<std::vector<Story>> warmed = at->second.list;
        _stories.erase(at);
        co_return co_await warmed;
    }
    auto asking = _loadStories(authorId);
    co_return co_await asking;
}

QCoro::Task<std::optional<QString>> FollowingStoryQueue::playlist(std::uint64_t storyId)
{
    const auto keep = shared_from_this();
    if (const auto at = _playlists.find(storyId); at != _playlists.end()) {
        Future<std::optional<QString>> warmed = at->second;
        _playlists.erase(at);
        // A warmed playlist that failed or came back empty falls through to a fresh request,
        // whereas a failed list in storiesOf() is thrown to the caller.
        try {
            std::optional<QString> uri = co_await warmed;
            if (uri)
                co_return uri;
        } catch (...) {
        }
    }
    auto asking = _loadPlaylist(storyId);
    co_return co_await asking;
}

std::optional<Future<VideoPlayerPtr>> FollowingStoryQueue::takePrepared(std::uint64_t storyId)
{
    // A request for another story leaves the prepared player where it is, still under its release
    // timer.
    if (!_preparedStoryId || *_preparedStoryId != storyId || !_prepared)
        return std::nullopt;
    Future<VideoPlayerPtr> out = *_prepared;
    _prepared.reset();
    _preparedStoryId.reset();
    // Without this the timer would stay armed after the player has changed hands. The future
    // returned may still be pending.
    _releaseTimer.stop();
    return out;
}

void FollowingStoryQueue::releaseVideo()
{
    if (!_preparedStoryId)
        return;
    auto taken = takePrepared(*_preparedStoryId);
    // takePrepared() clears the id only when there is a player to give, so it is cleared here for
    // the other case.
    _preparedStoryId.reset();
    if (!taken)
        return;
    // The callback owns a copy of the future and does not touch the queue, so disposal works from
    // the destructor too and waits for a preparation still running. A failed one has nothing to
    // dispose.
    const Future<VideoPlayerPtr> pending = *taken;
    pending.onDone([pending] {
        try {
            pending.result()->dispose();
        } catch (...) {
        }
    });
}

// --- the ring ---

FollowingStoryRing::FollowingStoryRing(QWidget* context)
    : QObject(context)
    , _context(context)
{
    _visible = context && context->isVisible();
    if (context)
        context->installEventFilter(this);
    connect(&stories(), &StoryStore::changed, this, &FollowingStoryRing::trayChanged);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });
    // The tray may already be filled, in which case no change signal would start the first
    // warm-up.
    trayChanged();
}

FollowingStoryRing::~FollowingStoryRing() { stopWarmup(); }

bool FollowingStoryRing::shown() const { return !unseenFollowing(stories()).empty(); }

bool FollowingStoryRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _context && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        setVisible(_context->isVisible());
    return QObject::eventFilter(watched, event);
}

void FollowingStoryRing::setVisible(bool visible)
{
    if (visible == _visible)
        return;
    _visible = visible;
    // Hiding during an opening stops nothing: the queue already belongs to the viewer, and the
    // signature is kept for finishOpening() to compare.
    if (visible)
        trayChanged();
    else if (!_opening)
        stopWarmup();
}

void FollowingStoryRing::lifecycleChanged(bool resumed)
{
    _resumed = resumed;
    if (resumed)
        trayChanged();
    else
        stopWarmup();
}

bool FollowingStoryRing::canWarm() const
{
    if (!_context || !_visible || _opening || !session().user())
        return false;
    const auto& hook = session().api().lifecycleResumed;
    // Without a hook, or when it gives no answer, _resumed alone decides; otherwise both must say
    // the app is in front.
    const std::optional<bool> state = hook ? hook() : std::nullopt;
    return _resumed && (!state || *state);
}

void FollowingStoryRing::trayChanged()
{
    // Author and newest story time, in tray order: a new story, a changed order or an author fully
    // seen all make a different signature.
    std::vector<std::pair<std::uint64_t, std::int64_t>> signature;
    std::vector<std::uint64_t> ids;
    for (const auto& author : stories().tray())
        if (author->viewer_follows() && stories().hasUnseen(author->user().id())) {
            signature.emplace_back(author->user().id(), author->newest_at());
            ids.push_back(author->user().id());
        }
    if (_signature && *_signature == signature)
        return;
    // Also clears the signature. If warming is not possible now it stays empty, so the next call
    // tries again even with the same tray.
    stopWarmup();
    if (!canWarm() || ids.empty())
        return;
    _signature = std::move(signature);
    auto queue = std::make_shared<FollowingStoryQueue>(std::move(ids));
    _queue = queue;
    const std::weak_ptr<FollowingStoryQueue> weak = queue;
    // Each change restarts the delay with a new queue. The queue is in place during the delay, so
    // a tap then opens over the same authors, only unwarmed.
    _debounce.start(debounceMs, [this, weak] {
        const auto queue = weak.lock();
        if (!queue || !canWarm() || _queue != queue)
            return;
        const QPointer<FollowingStoryRing> self(this);
        // Once open() or stopWarmup() takes the queue out of _queue this turns false, and warm()
        // stops at its next check. The ring itself may be gone by then, hence the QPointer.
        runLogged(queue->warm([self, weak] { return self && self->canWarm() && self->_queue == weak.lock(); }),
                  QStringLiteral("story warm-up"));
    });
}

void FollowingStoryRing::stopWarmup()
{
    _debounce.stop();
    // Dropping the reference would dispose the player only if it were the last one, so it is
    // released explicitly.
    if (_queue)
        _queue->releaseVideo();
    _queue.reset();
    _signature.reset();
}

void FollowingStoryRing::open()
{
    if (_opening)
        return;
    _opening = true;
    std::shared_ptr<FollowingStoryQueue> queue = _queue;
    if (!queue)
        queue = std::make_shared<FollowingStoryQueue>(unseenFollowing(stories()));
    // Emptying _queue makes the running warm-up's alive test fail; what it has already fetched
    // stays with the local reference.
    _queue.reset();
    _debounce.stop();
    StoryPlayer* player = nullptr;
    try {
        player = openFollowingStories(_context, queue);
    } catch (const std::exception& e) {
        dlog(QStringLiteral("stories: the followed stories did not open: %1").arg(QString::fromUtf8(e.what())));
        if (ToastHost* host = appMessenger())
            host->showSnackBar(noticeSnackBar(appStrings().storyLoadFailed()));
    }
    if (!player) {
        finishOpening(queue);
        return;
    }
    const QPointer<FollowingStoryRing> self(this);
    // Closed, or torn down with its window: either way the viewer is done.
    auto done = std::make_shared<bool>(false);
    // Each connection gets its own copy of this function, so the flag is shared between them and
    // the second signal does nothing.
    const auto finish = [self, queue, done] {
        if (*done)
            return;
        *done = true;
        if (self)
            self->finishOpening(queue);
        else
            queue->releaseVideo();
    };
    connect(player, &StoryPlayer::closed, this, finish);
    connect(player, &QObject::destroyed, this, finish);
}

void FollowingStoryRing::finishOpening(const std::shared_ptr<FollowingStoryQueue>& queue)
{
    // Has no effect if the viewer took the player. _opening must be false before trayChanged(), or
    // canWarm() would refuse the next warm-up.
    queue->releaseVideo();
    _opening = false;
    // The signature stays: an unchanged tray starts no new warm-up.
    trayChanged();
}

}  // namespace kestu
