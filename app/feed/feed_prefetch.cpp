/*
 * Keeps up to two downloads of upcoming media running. aheadOf() refills the queue, pump() starts
 * entries from it, and the end of a fetch() frees its slot and pumps again.
 */
#include "app/feed/feed_prefetch.h"

#include <QtCore/QPointer>

#include "app/media/media.h"
#include "app/media/media_cache.h"

namespace kestu {

std::optional<Attachment> FeedPrefetcher::leadMedia(const Post& post)
{
    for (const auto& media : post.media())
        if (mediaKindOf(media) == MediaKind::video)
            return media;
    for (const auto& media : post.media()) {
        const MediaKind kind = mediaKindOf(media);
        if (kind == MediaKind::image || kind == MediaKind::gif)
            return media;
    }
    return std::nullopt;
}

void FeedPrefetcher::aheadOf(int index, const std::vector<Post>& posts)
{
    // The old queue is dropped, so after a jump no time goes to posts left behind; running
    // downloads are not touched.
    _queue.clear();
    const auto count = std::int64_t(posts.size());
    for (std::int64_t i = std::int64_t(index) + 1; i <= std::int64_t(index) + lookAhead && i < count; ++i) {
        // An index of -1 starts at post 0; lower ones skip ahead to it.
        if (i < 0)
            continue;
        const auto lead = leadMedia(posts[std::size_t(i)]);
        if (!lead || _done.contains(lead->id()) || lead->size() > maxBytes)
            continue;
        _queue.push_back(*lead);
    }
    pump();
}

std::vector<std::uint64_t> FeedPrefetcher::queuedIds() const
{
    std::vector<std::uint64_t> ids;
    for (const auto& media : _queue)
        ids.push_back(media.id());
    return ids;
}

void FeedPrefetcher::reset()
{
    // _active stays, since downloads still running count it down when they end.
    _queue.clear();
    _done.clear();
}

void FeedPrefetcher::pump()
{
    while (_active < parallel && !_queue.empty()) {
        const Attachment next = _queue.front();
        _queue.pop_front();
        // Marked at the start, so a further aheadOf() does not queue a file that is still
        // downloading. A failure takes the mark back and a later call may retry.
        _done.insert(next.id());
        ++_active;
        fetch(next);
    }
}

void FeedPrefetcher::fetch(const Attachment& attachment)
{
    const MediaCategory category = storageCategoryOf(attachment);
    QPointer<FeedPrefetcher> self(this);
    const std::uint64_t id = attachment.id();
    auto finish = [self, id](bool failed) {
        // A download can outlive the prefetcher.
        if (!self)
            return;
        if (failed)
            self->_done.erase(id);
        --self->_active;
        self->pump();
    };
    if (mediaCache().cached(id, attachment.size(), category)) {
        // Already whole on disk: done on a later turn, as a download would be.
        Completer<bool> now;
        now.future().onDone([finish] { finish(false); });
        now.complete(true);
        return;
    }
    const Future<QString> file = mediaCache().file(id, attachment.size(), category);
    // result() rethrows the download's error, which is how a failure is told from success.
    file.onDone([file, finish] {
        bool failed = false;
        try {
            (void)file.result();
        } catch (...) {
            failed = true;
        }
        finish(failed);
    });
}

}  // namespace kestu
