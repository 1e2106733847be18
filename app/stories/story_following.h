// The followed people's stories behind the saved-messages row: a queue that,
// shortly after the tray changes, fetches the lists of the first followed
// authors with unseen stories and warms their first unseen stories (one
// video player prepared, pictures and thumbnails fetched), then hands
// those lists, playlists and the prepared player to the viewer; and the
// ring's controller that starts, replaces and stops that warm-up and opens
// the viewer over the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/playback/video_open.h"
#include "kestu_story.pb.h"

namespace kestu {

class StoryThumbnail;

class FollowingStoryQueue : public std::enable_shared_from_this<FollowingStoryQueue> {
public:
    using LoadStories = std::function<QCoro::Task<std::vector<Story>>(std::uint64_t userId)>;
    using LoadPlaylist = std::function<QCoro::Task<std::optional<QString>>(std::uint64_t storyId)>;

    static constexpr int authorBudget = 2;
    static constexpr int storyBudget = 2;
    static constexpr std::uint64_t photoLimit = 196'608;
    static constexpr std::int64_t prepareLimitMs = 5'000;
    static constexpr std::int64_t releaseAfterMs = 8'000;
    static constexpr int thumbnailWidth = 260;

    // Without loaders, the session's story lists and the media client's
    // playlists.
    explicit FollowingStoryQueue(std::vector<std::uint64_t> authorIds, LoadStories loadStories = {},
                                 LoadPlaylist loadPlaylist = {});
    ~FollowingStoryQueue();

    const std::vector<std::uint64_t>& authorIds() const { return _authorIds; }

    // Fetches and warms while `alive` holds; every failure is ignored.
    QCoro::Task<void> warm(std::function<bool()> alive);
    // The warmed list of that author (once), else a fresh request.
    QCoro::Task<std::vector<Story>> storiesOf(std::uint64_t authorId);
    // The warmed playlist of that story (once), else asked again.
    QCoro::Task<std::optional<QString>> playlist(std::uint64_t storyId);
    // The prepared player when it belongs to that story; the caller owns it.
    std::optional<Future<VideoPlayerPtr>> takePrepared(std::uint64_t storyId);
    // Disposes the prepared player once its preparation ends.
    void releaseVideo();

    // For tests.
    std::optional<std::uint64_t> preparedStoryId() const { return _preparedStoryId; }
    bool holdsStories(std::uint64_t authorId) const { return _stories.contains(authorId); }
    bool holdsPlaylist(std::uint64_t storyId) const { return _playlists.contains(storyId); }
    int thumbnailsWarmed() const { return int(_thumbnails.size()); }

private:
    void preparePlayer(std::uint64_t storyId, std::optional<QString> uri);

    std::vector<std::uint64_t> _authorIds;
    LoadStories _loadStories;
    LoadPlaylist _loadPlaylist;
    struct PendingList {
        int ticket;
        Future<std::vector<Story>> list;
    };
    std::map<std::uint64_t, PendingList> _stories;
    std::map<std::uint64_t, Future<std::optional<QString>>> _playlists;
    std::optional<Future<VideoPlayerPtr>> _prepared;
    std::optional<std::uint64_t> _preparedStoryId;
    Timer _releaseTimer;
    std::vector<std::unique_ptr<StoryThumbnail>> _thumbnails;
    int _tickets = 0;
};

// The ring of the saved-messages row: shown while a followed person has
// unseen stories; warms a queue 350 ms after the followed unseen authors
// change, while `context` is on screen, the app is in front and someone is
// signed in; a tap opens the viewer over that queue.
class FollowingStoryRing : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t debounceMs = 350;

    explicit FollowingStoryRing(QWidget* context);
    ~FollowingStoryRing() override;

    bool shown() const;
    // The tap.
    void open();
    // The application came to the front (true) or left it.
    void lifecycleChanged(bool resumed);

    // For tests.
    const std::shared_ptr<FollowingStoryQueue>& queue() const { return _queue; }
    bool opening() const { return _opening; }
    bool debouncing() const { return _debounce.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trayChanged();
    void stopWarmup();
    bool canWarm() const;
    void setVisible(bool visible);
    void finishOpening(const std::shared_ptr<FollowingStoryQueue>& queue);

    QPointer<QWidget> _context;
    Timer _debounce;
    std::shared_ptr<FollowingStoryQueue> _queue;
    std::optional<std::vector<std::pair<std::uint64_t, std::int64_t>>> _signature;
    bool _visible = false;
    bool _opening = false;
    bool _resumed = true;
};

}  // namespace kestu
