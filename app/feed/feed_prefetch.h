// Fetches the lead medium of the next posts into the media cache while the
// user reads the feed: one file per post, the seven posts after the current
// one, files of at most 24 MiB, two at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QtCore/QObject>

#include "kestu_post.pb.h"

namespace kestu {

class FeedPrefetcher : public QObject {
    Q_OBJECT
public:
    static constexpr int lookAhead = 7;
    static constexpr std::uint64_t maxBytes = 25'165'824;
    static constexpr int parallel = 2;

    using QObject::QObject;

    // The user reached `posts[index]`: the waiting queue becomes the lead media
    // of the posts after it.
    void aheadOf(int index, const std::vector<Post>& posts);
    // Forgets the queue and what was fetched; running downloads finish.
    void reset();

    int activeCount() const { return _active; }
    std::size_t queued() const { return _queue.size(); }
    bool handedOver(std::uint64_t attachmentId) const { return _done.contains(attachmentId); }
    std::vector<std::uint64_t> queuedIds() const;

    // The video of a post, else its first picture or GIF; none for audio and
    // other files.
    static std::optional<Attachment> leadMedia(const Post& post);

private:
    void pump();
    void fetch(const Attachment& attachment);

    std::unordered_set<std::uint64_t> _done;
    std::deque<Attachment> _queue;
    int _active = 0;
};

}  // namespace kestu
