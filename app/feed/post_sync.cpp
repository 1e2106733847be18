/*
 * Keeps two independent maps by post id, one for likes and one for comment counts. Setters write,
 * then emit changed() without saying which post moved; getters give nullopt for a post nobody has
 * reported yet.
 */
#include "app/feed/post_sync.h"

#include <memory>

namespace kestu {

void PostSync::setLike(std::uint64_t postId, bool liked, int likes)
{
    const PostLike next{liked, likes};
    const auto found = _likes.find(postId);
    if (found != _likes.end() && found->second == next)
        return;
    // A first report is stored and announced even when it equals the defaults, not liked and 0
    // likes.
    _likes[postId] = next;
    Q_EMIT changed();
}

void PostSync::setComments(std::uint64_t postId, int count)
{
    const auto found = _comments.find(postId);
    if (found != _comments.end() && found->second == count)
        return;
    _comments[postId] = count;
    Q_EMIT changed();
}

std::optional<PostLike> PostSync::likeOf(std::uint64_t postId) const
{
    const auto found = _likes.find(postId);
    if (found == _likes.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> PostSync::commentsOf(std::uint64_t postId) const
{
    const auto found = _comments.find(postId);
    if (found == _comments.end())
        return std::nullopt;
    return found->second;
}

namespace {
std::unique_ptr<PostSync>& postSyncSlot()
{
    static std::unique_ptr<PostSync> slot;
    return slot;
}
}  // namespace

PostSync& postSync()
{
    auto& slot = postSyncSlot();
    if (!slot)
        slot = std::make_unique<PostSync>();
    return *slot;
}

void resetPostSync()
{
    // Destroys the object and its connections, so references from postSync() must not outlive this
    // call.
    postSyncSlot().reset();
}

}  // namespace kestu
