/*
 * Keeps lists of posts and carries out the user's actions on them, emitting changed() after an
 * edit so that views read the list again. Like and comment counts also go through postSync(),
 * which holds them apart from this list. The paging half uses no cursor: a request names the ids
 * already received, and the reply is added at the end. refresh(), dispose() and the destructor
 * advance a generation number, and a load that wakes up under another number leaves without
 * touching the state. Coroutines that use the controller after a wait check a QPointer first.
 */
#include "app/feed/feed_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/core/clock.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/feed/post_sync.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "kestu_auth.pb.h"

namespace kestu {

namespace {

// Clamps in 64 bits before narrowing, so -1 becomes 0 and a count above 2^30 becomes 2^30. The
// limit also leaves room for adding one to an int.
int clampLikes(std::int64_t count)
{
    return int(std::clamp<std::int64_t>(count, 0, maxPostLikes));
}

// One hook shared by all controllers; the function-local static is built on first use, so it does
// not depend on initialization order between source files.
PostListController::ShareHook& postShareHook()
{
    static PostListController::ShareHook hook;
    return hook;
}

}  // namespace

// --- PostListController ---

PostListController::PostListController(ApiService& api, QObject* parent)
    : QObject(parent)
    , _api(api)
{
}

// The pointer leads into _posts and dies with the next insertion, removal or reassignment of the
// vector. That is why the coroutines look the post up again after a wait.
Post* PostListController::listed(std::uint64_t id)
{
    for (auto& post : _posts)
        if (post.id() == id)
            return &post;
    return nullptr;
}

const Post* PostListController::postById(std::uint64_t id) const
{
    for (const auto& post : _posts)
        if (post.id() == id)
            return &post;
    return nullptr;
}

void PostListController::setPosts(std::vector<Post> posts)
{
    _posts = std::move(posts);
    std::unordered_set<std::uint64_t> ids;
    for (const auto& post : _posts)
        ids.insert(post.id());
    // A dismissal survives a new list only if its post is still in it; the empty list set by
    // refresh() therefore clears them all.
    std::erase_if(_dismissed, [&](std::uint64_t id) { return !ids.contains(id); });
    notify();
}

void PostListController::prepend(const Post& post)
{
    // A post already listed keeps its place and content, and no signal goes out.
    if (listed(post.id()))
        return;
    _posts.insert(_posts.begin(), post);
    notify();
}

void PostListController::replace(const Post& post)
{
    Post* old = listed(post.id());
    if (!old)
        return;
    *old = post;
    notify();
}

void PostListController::appendAll(const std::vector<Post>& posts)
{
    // Grows as posts are added, so repeats inside the argument are dropped too: [1, 2] plus [2, 3,
    // 3] gives [1, 2, 3].
    std::unordered_set<std::uint64_t> known;
    for (const auto& post : _posts)
        known.insert(post.id());
    bool appended = false;
    for (const auto& post : posts) {
        if (!known.insert(post.id()).second)
            continue;
        _posts.push_back(post);
        appended = true;
    }
    if (appended)
        notify();
}

void PostListController::removePost(std::uint64_t id)
{
    std::erase_if(_posts, [id](const Post& post) { return post.id() == id; });
    notify();
}

// The count is the new total, not a step to add. The shared store is told even when this list does
// not hold the post.
void PostListController::bumpCommentCount(std::uint64_t id, int count)
{
    if (Post* post = listed(id)) {
        post->set_comment_count(std::uint32_t(std::max(count, 0)));
        notify();
    }
    postSync().setComments(id, count);
}

// The post is taken by value because the coroutine frame must own it across the wait. A failed
// request is undone here and not rethrown, so the awaiting caller sees a normal end.
QCoro::Task<void> PostListController::toggleLike(Post post)
{
    const std::uint64_t id = post.id();
    const auto known = postSync().likeOf(id);
    // The shared value wins over the passed post, which may be an older copy.
    const PostLike before = known ? *known : PostLike{post.liked_by_me(), clampLikes(post.likes_count())};
    // From not liked with 4 likes this gives liked with 5; from liked with 0 it gives not liked
    // with 0, thanks to the clamp.
    const PostLike tapped{!before.liked, clampLikes(std::int64_t(before.likes) + (before.liked ? -1 : 1))};
    const std::uint64_t tap = ++_likeTaps[id];

    postSync().setLike(id, tapped.liked, tapped.likes);
    if (Post* shown = listed(id)) {
        shown->set_liked_by_me(tapped.liked);
        shown->set_likes_count(std::uint32_t(tapped.likes));
        notify();
    }

    QPointer<PostListController> self(this);
    std::exception_ptr failure;
    LikePostResponse reply;
    try {
        auto call = api::likePost(_api, id, tapped.liked);
        reply = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        const PostLike server{reply.liked_by_me(), clampLikes(reply.likes_count())};
        // The shared store takes the server's values even if this controller is gone by now.
        postSync().setLike(id, server.liked, server.likes);
        if (!self)
            co_return;
        if (Post* shown = self->listed(id)) {
            shown->set_liked_by_me(server.liked);
            shown->set_likes_count(std::uint32_t(server.likes));
            self->notify();
        }
        co_return;
    }
    // Undo only this tap, and only while nothing later moved the like: a
    // second tap or a newer reply owns the state from then on.
    const bool untouchedSince = postSync().likeOf(id) == std::optional<PostLike>(tapped);
    // Comparing values is not enough: after three quick taps the like again equals what the first
    // tap set, but the counter says 3 and not 1, so a failure of the first undoes nothing. Without
    // the controller the comparison alone decides.
    if (!untouchedSince || (self && self->_likeTaps[id] != tap))
        co_return;
    postSync().setLike(id, before.liked, before.likes);
    if (!self)
        co_return;
    if (Post* shown = self->listed(id)) {
        shown->set_liked_by_me(before.liked);
        shown->set_likes_count(std::uint32_t(before.likes));
        self->notify();
    }
}

QCoro::Task<FollowResponse> PostListController::followAuthor(Post post)
{
    auto call = api::follow(_api, post.author().id(), true);
    co_return co_await call;
}

QCoro::Task<void> PostListController::deletePost(Post post)
{
    QPointer<PostListController> self(this);
    auto call = api::deletePost(_api, post.id());
    co_await call;
    if (self)
        self->removePost(post.id());
}

// The post leaves this list whichever way the flag goes. The request carries its present text and
// visibility along with the flag.
QCoro::Task<void> PostListController::setPostArchived(Post post, bool archived)
{
    QPointer<PostListController> self(this);
    UpdatePostOptions options;
    options.archived = archived;
    auto call = api::updatePost(_api, post.id(), QString::fromStdString(post.text()), post.is_public(),
                                std::move(options));
    co_await call;
    if (self)
        self->removePost(post.id());
}

QCoro::Task<void> PostListController::setPostPublic(Post post, bool isPublic)
{
    QPointer<PostListController> self(this);
    auto call = api::updatePost(_api, post.id(), QString::fromStdString(post.text()), isPublic);
    const Post updated = co_await call;
    if (!self)
        co_return;
    if (Post* shown = self->listed(post.id())) {
        // Takes over the visibility alone, so a like or comment count that changed during the wait
        // stays.
        shown->set_is_public(updated.is_public());
        self->notify();
    }
}

QCoro::Task<std::vector<User>> PostListController::likers(std::uint64_t postId)
{
    auto call = api::postLikers(_api, postId);
    co_return co_await call;
}

void PostListController::sendNotInterested(std::uint64_t id, bool notInterested)
{
    // Nobody waits for the answer and a refusal changes nothing here.
    auto send = [](ApiService& api, std::uint64_t postId, bool mark) -> QCoro::Task<void> {
        // The lambda captures nothing and gets its data as parameters: those live in the coroutine
        // frame, while captures would die with the closure when sendNotInterested() returns.
        try {
            auto call = api::setNotInterested(api, postId, mark);
            co_await call;
        } catch (...) {
        }
    };
    runLogged(send(_api, id, notInterested), QStringLiteral("not interested"));
}

// The post stays in the list and is only marked dismissed, which lets undoNotInterested() bring it
// back in place; notInterestedAndDrop() removes it instead.
void PostListController::notInterested(const Post& post)
{
    sendNotInterested(post.id(), true);
    api::markPostsSeen(_api, {post.id()});
    _dismissed.insert(post.id());
    notify();
}

void PostListController::undoNotInterested(const Post& post)
{
    sendNotInterested(post.id(), false);
    _dismissed.erase(post.id());
    notify();
}

void PostListController::notInterestedAndDrop(const Post& post)
{
    sendNotInterested(post.id(), true);
    api::markPostsSeen(_api, {post.id()});
    removePost(post.id());
}

void PostListController::sharePost(QWidget* context, const Post& post)
{
    ContentReference reference;
    // A post that refers to something shares that reference, not itself.
    if (post.has_reference()) {
        reference = post.reference();
    } else {
        reference.set_kind("post");
        reference.set_id(post.id());
    }
    if (postShareHook())
        postShareHook()(context, reference);
}

void PostListController::setShareHook(ShareHook hook)
{
    postShareHook() = std::move(hook);
}

// --- FeedController ---

QString feedFilterOf(FeedTab tab)
{
    return tab == FeedTab::videos ? QStringLiteral("vertical") : QStringLiteral("posts");
}

FeedController::FeedController(ApiService& api, QObject* parent)
    : PostListController(api, parent)
{
}

FeedController::~FeedController()
{
    // A QPointer is cleared later, in the QObject destructor; the new number makes a waiting load
    // stale from here on.
    ++_generation;
}

QCoro::Task<void> FeedController::setTab(FeedTab tab)
{
    if (tab == _tab)
        co_return;
    // Set before the reload, because refresh() emits changed() and loadMore() reads the tab for
    // its filter.
    _tab = tab;
    auto reload = refresh();
    co_await reload;
}

QCoro::Task<void> FeedController::refresh()
{
    // Makes a running load stale first. Such a load no longer clears _loading itself, so it is
    // cleared here; otherwise loadMore() would return at once.
    ++_generation;
    _loading = false;
    _filteredOut.clear();
    setPosts({});
    _exhausted = false;
    auto load = loadMore();
    co_await load;
}

// Unlike refresh(), keeps the posts and filtered ids and goes on with the page that failed.
QCoro::Task<void> FeedController::retry()
{
    _failed = false;
    notify();
    auto load = loadMore();
    co_await load;
}

std::optional<QString> FeedController::errorText() const
{
    return _failed ? std::optional<QString>(appStrings().feedLoadFailed()) : std::nullopt;
}

void FeedController::markSeen(std::uint64_t postId)
{
    api::markPostsSeen(api(), {postId});
}

// A "vertical" post without a video passes neither test and so shows in neither tab.
bool FeedController::keeps(const Post& post) const
{
    if (_tab == FeedTab::posts)
        return post.kind() != "vertical";
    if (post.kind() != "vertical")
        return false;
    return std::any_of(post.media().begin(), post.media().end(),
                       [](const Attachment& media) { return mediaKindOf(media) == MediaKind::video; });
}

QCoro::Task<void> FeedController::loadMore()
{
    if (_loading || _exhausted || _disposed)
        co_return;
    QPointer<FeedController> self(this);
    const std::uint64_t generation = _generation;
    _loading = true;
    _failed = false;
    notify();

    auto current = [&] { return self && self->_generation == generation; };
    try {
        for (int page = 0;; ++page) {
            // Built anew for each page, since _filteredOut grows between rounds.
            std::vector<std::uint64_t> exclude;
            exclude.reserve(_posts.size() + _filteredOut.size());
            for (const auto& post : _posts)
                exclude.push_back(post.id());
            exclude.insert(exclude.end(), _filteredOut.begin(), _filteredOut.end());

            auto call = api::feed(api(), std::move(exclude), feedFilterOf(_tab));
            const std::vector<Post> reply = co_await call;
            // Comes before any member is read: after the wait the controller may be destroyed or
            // reloaded.
            if (!current())
                co_return;

            // Collected again after the wait, because posts may have been added meanwhile, for
            // instance by prepend().
            std::unordered_set<std::uint64_t> known;
            for (const auto& post : _posts)
                known.insert(post.id());
            known.insert(_filteredOut.begin(), _filteredOut.end());
            std::vector<Post> kept;
            std::vector<std::uint64_t> skipped;
            for (const auto& post : reply) {
                if (!known.insert(post.id()).second)
                    continue;
                if (keeps(post))
                    kept.push_back(post);
                else
                    skipped.push_back(post.id());
            }
            if (!kept.empty()) {
                std::vector<Post> next = _posts;
                next.insert(next.end(), kept.begin(), kept.end());
                _filteredOut.insert(_filteredOut.end(), skipped.begin(), skipped.end());
                setPosts(std::move(next));
                break;
            }
            // A page of only posts this tab does not show says nothing about
            // the end of the feed: keep them out and ask again.
            if (!skipped.empty() && page + 1 < maxFilteredPages) {
                // Pages 0 to 18 may ask again; the twentieth in a row without a post to show ends
                // the feed. An empty reply, or one of known ids only, leaves skipped empty and
                // ends it at once.
                _filteredOut.insert(_filteredOut.end(), skipped.begin(), skipped.end());
                continue;
            }
            _exhausted = true;
            notify();
            break;
        }
    } catch (...) {
        if (!current())
            co_return;
        _failed = true;
        notify();
    }
    // A stale load must leave the flag alone, as it may belong to the load that replaced it.
    if (current()) {
        _loading = false;
        notify();
    }
}

void FeedController::onHidden()
{
    // Opening a post hides the feed too, but that does not count as leaving it.
    if (!_postOpened)
        _hiddenAtMs = clock().nowMs();
}

// Uses up the opened-post flag, so call it once per return. The limit itself does not reset:
// 180000 ms away keeps the feed, 180001 ms does not.
bool FeedController::shouldResetOnReturn()
{
    if (_postOpened) {
        _postOpened = false;
        return false;
    }
    if (!_hiddenAtMs)
        return false;
    return clock().nowMs() - *_hiddenAtMs > resetAfterMs;
}

void FeedController::dispose()
{
    ++_generation;
    _disposed = true;
}

}  // namespace kestu
