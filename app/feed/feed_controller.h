// The lists of posts: PostListController holds one ordered list and carries
// out the actions its cards offer, optimistically and in place;
// FeedController pages the home feed through its two tabs and drops late
// replies by generation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_post.pb.h"

class QWidget;

namespace kestu {

class ApiService;
class FollowResponse;
class User;

// Likes never leave 0 .. 2^30.
inline constexpr int maxPostLikes = 1 << 30;

class PostListController : public QObject {
    Q_OBJECT
public:
    explicit PostListController(ApiService& api, QObject* parent = nullptr);

    std::vector<Post> posts() const { return _posts; }
    const std::vector<Post>& postsView() const { return _posts; }
    bool isEmpty() const { return _posts.empty(); }
    ApiService& api() const { return _api; }

    void setPosts(std::vector<Post> posts);
    void prepend(const Post& post);
    const Post* postById(std::uint64_t id) const;
    void replace(const Post& post);
    void applyUpdated(const Post& post) { replace(post); }
    void appendAll(const std::vector<Post>& posts);
    void removePost(std::uint64_t id);
    void bumpCommentCount(std::uint64_t id, int count);

    // Flips the like at once, then takes the server's values; a failure puts
    // back what the tap changed, unless something changed it again since.
    QCoro::Task<void> toggleLike(Post post);
    QCoro::Task<FollowResponse> followAuthor(Post post);
    // These throw the request's failure and leave the list as it was.
    QCoro::Task<void> deletePost(Post post);
    QCoro::Task<void> setPostArchived(Post post, bool archived);
    QCoro::Task<void> setPostPublic(Post post, bool isPublic);
    QCoro::Task<std::vector<User>> likers(std::uint64_t postId);

    void notInterested(const Post& post);
    void undoNotInterested(const Post& post);
    void notInterestedAndDrop(const Post& post);
    bool isDismissed(std::uint64_t id) const { return _dismissed.contains(id); }

    // The share sheet of the post, through the hook the sharing screen
    // installs; nothing happens without one.
    void sharePost(QWidget* context, const Post& post);
    using ShareHook = std::function<void(QWidget* context, const ContentReference& reference)>;
    static void setShareHook(ShareHook hook);

Q_SIGNALS:
    void changed();

protected:
    void notify() { Q_EMIT changed(); }
    Post* listed(std::uint64_t id);
    std::vector<Post> _posts;

private:
    void sendNotInterested(std::uint64_t id, bool notInterested);

    ApiService& _api;
    std::unordered_set<std::uint64_t> _dismissed;
    std::unordered_map<std::uint64_t, std::uint64_t> _likeTaps;
};

enum class FeedTab { videos, posts };

// The feed request's filter of a tab.
QString feedFilterOf(FeedTab tab);

class FeedController : public PostListController {
    Q_OBJECT
public:
    // A reply of only filtered-out posts asks the next page; after this many
    // such pages in a row the feed counts as ended.
    static constexpr int maxFilteredPages = 20;
    static constexpr std::int64_t resetAfterMs = 180'000;

    explicit FeedController(ApiService& api, QObject* parent = nullptr);
    ~FeedController() override;

    FeedTab tab() const { return _tab; }
    bool loading() const { return _loading; }
    bool exhausted() const { return _exhausted; }
    // In the current language.
    std::optional<QString> errorText() const;
    std::uint64_t generation() const { return _generation; }

    QCoro::Task<void> setTab(FeedTab tab);
    QCoro::Task<void> refresh();
    QCoro::Task<void> loadMore();
    QCoro::Task<void> retry();
    void markSeen(std::uint64_t postId);

    void onHidden();
    bool shouldResetOnReturn();
    void postOpened() { _postOpened = true; }
    // Drops every reply still on its way; the controller stays usable only
    // for reading.
    void dispose();

private:
    bool keeps(const Post& post) const;

    FeedTab _tab = FeedTab::posts;
    std::uint64_t _generation = 0;
    bool _loading = false;
    bool _exhausted = false;
    bool _failed = false;
    std::optional<std::int64_t> _hiddenAtMs;
    bool _postOpened = false;
    bool _disposed = false;
    // Ids the server sent that this tab does not show; kept out of later pages.
    std::vector<std::uint64_t> _filteredOut;
};

}  // namespace kestu
