// The request routines of profiles, blocks, reports and notices, posts, stories,
// reviews and the music library.
// Each takes the connection (api_service.h) first; the messages they take and
// give are forward-declared here, so a caller includes the generated header of
// the area it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/net/api_service.h"

namespace kestu {

class Album;
class AppealResponse;
class Attachment;
class BlockedUser;
class ContentReference;
class FollowResponse;
class LikeCommentResponse;
class LikePostResponse;
class LikeReviewResponse;
class ModerationNoticeList;
class Notice;
class Post;
class PostComment;
class PostPlace;
class Profile;
class ProfileContent;
class ProfilePalette;
class Review;
class ReviewUpsertRequest;
class ReviewsResponse;
class SaveAlbumRequest;
class SaveWorkReviewRequest;
class Story;
class StoryAuthor;
class StoryLinkSticker;
class StoryResponse;
class StoryViewer;
class Tag;
class User;
class VideoPositionResponse;
class WorkReview;
enum ReportReason : int;

// Only the fields given are sent: a field left out keeps its value on the
// server, so a rename sends the name alone.
struct UpdateProfileOptions {
    std::optional<QString> description{};
    std::optional<QStringList> tags{};
    std::optional<bool> isPublic{};
    std::optional<QString> handle{};
    std::optional<std::uint64_t> avatarId{};
    std::optional<QString> joinPolicy{};
    Given<ProfileContent> content{};
};

struct CreatePostOptions {
    QString text{};
    std::vector<std::uint64_t> mediaIds{};
    QStringList tags{};
    QString layout{};
    std::uint32_t mosaicTemplate = 0;
    bool reelsOnly = false;
    QString profileSection{};
    bool wallEntry = false;
    Given<ContentReference> reference{};
    Given<PostPlace> place{};
    // The client's own id of this post: a repeated request with it gives
    // the post already stored instead of a second one.
    QString clientPostId{};
};

// `archived`, `tags` and `layout` change the post only when given.
struct UpdatePostOptions {
    std::optional<bool> archived{};
    std::optional<QStringList> tags{};
    std::optional<QString> layout{};
    std::vector<std::uint64_t> mediaIds{};
    std::uint32_t mosaicTemplate = 0;
    Given<PostPlace> place{};
    bool replaceMedia = false;
    bool setPlace = false;
};

struct PostStoryOptions {
    std::uint32_t bg = 0;
    QString link{};
    Given<StoryLinkSticker> linkSticker{};
    std::uint64_t mediaId = 0;
    Given<PostPlace> place{};
    // Names the story once: asked again under it, the server answers with
    // the story it stored the first time.
    QString clientStoryId{};
};

namespace api {

// Profiles, blocks, reports and notices. A page that was not found is none.
QCoro::Task<std::optional<Profile>> profile(ApiService& api, QString kind, std::uint64_t id);
QCoro::Task<std::optional<Profile>> updateProfile(ApiService& api, std::uint64_t chatId, QString name,
                                                  UpdateProfileOptions options = {});
QCoro::Task<std::optional<Profile>> setEmblem(ApiService& api, QString emblem);
QCoro::Task<std::optional<Profile>> setPageDecor(ApiService& api, QString decor, QString frame, ProfilePalette palette,
                                                 QString statusLine, std::uint64_t statusSongId,
                                                 std::uint64_t wallpaperId);
QCoro::Task<FollowResponse> follow(ApiService& api, std::uint64_t userId, bool follow);
QCoro::Task<bool> setBlocked(ApiService& api, std::uint64_t userId, bool blocked, bool hideMe = false);
QCoro::Task<std::vector<BlockedUser>> blockedUsers(ApiService& api);
QCoro::Task<void> report(ApiService& api, std::uint64_t targetUserId, std::uint64_t chatId, ReportReason reason,
                         QString details, QString subReason, QString via, std::uint64_t messageId = 0,
                         std::uint64_t postId = 0);
QCoro::Task<AppealResponse> appeal(ApiService& api, std::uint64_t postId, QString text);
QCoro::Task<ModerationNoticeList> moderationNotices(ApiService& api, bool markSeen = false);
QCoro::Task<std::vector<Notice>> notices(ApiService& api);
void noticesSeen(ApiService& api);
void dismissNotices(ApiService& api, std::vector<std::uint64_t> ids = {}, bool all = false);
QCoro::Task<void> sendFeedback(ApiService& api, QString text, QString tags);

// Posts, feed and comments.
QCoro::Task<std::vector<Post>> feed(ApiService& api, std::vector<std::uint64_t> excludeIds, QString filter);
// A channel's first page also raises chatListRefresh.
QCoro::Task<std::vector<Post>> ownerPosts(ApiService& api, std::uint64_t ownerId, QString ownerKind,
                                          bool archive = false, std::uint64_t beforeId = 0,
                                          QString profileSection = {});
QCoro::Task<std::optional<Post>> getPost(ApiService& api, std::uint64_t postId);
// Publishes the new post on postsCreated unless it is for reels only.
QCoro::Task<Post> createPost(ApiService& api, QString ownerKind, std::uint64_t ownerId, QString kind, bool isPublic,
                             CreatePostOptions options = {});
QCoro::Task<Post> updatePost(ApiService& api, std::uint64_t postId, QString text, bool isPublic,
                             UpdatePostOptions options = {});
QCoro::Task<std::uint64_t> deletePost(ApiService& api, std::uint64_t postId);
QCoro::Task<Post> moveProfilePost(ApiService& api, std::uint64_t postId, QString section);
QCoro::Task<LikePostResponse> likePost(ApiService& api, std::uint64_t postId, bool like);
QCoro::Task<std::vector<User>> postLikers(ApiService& api, std::uint64_t postId);
// An empty list sends nothing. Nobody waits: without a connection the notice
// is dropped.
void markPostsSeen(ApiService& api, std::vector<std::uint64_t> postIds);
QCoro::Task<bool> setNotInterested(ApiService& api, std::uint64_t postId, bool notInterested);
QCoro::Task<std::vector<PostComment>> comments(ApiService& api, std::uint64_t postId);
// `clientCommentId` names the comment once: asked again under it (after a
// lost reply), the server answers with the comment it stored the first time.
QCoro::Task<PostComment> addComment(ApiService& api, std::uint64_t postId, QString text, std::uint64_t attachmentId = 0,
                                    std::uint64_t replyTo = 0, QString clientCommentId = {});
QCoro::Task<LikeCommentResponse> likeComment(ApiService& api, std::uint64_t commentId, bool like);
QCoro::Task<std::vector<Tag>> tags(ApiService& api);

// Stories.
QCoro::Task<std::vector<StoryAuthor>> storyTray(ApiService& api);
QCoro::Task<std::vector<Story>> storiesOf(ApiService& api, std::uint64_t userId);
QCoro::Task<StoryResponse> story(ApiService& api, std::uint64_t id);
QCoro::Task<StoryResponse> postStory(ApiService& api, QString kind, QString text, PostStoryOptions options = {});
QCoro::Task<StoryResponse> deleteStory(ApiService& api, std::uint64_t id);
// Quiet.
void markStorySeen(ApiService& api, std::uint64_t storyId, QString emoji = {});
QCoro::Task<std::vector<StoryViewer>> storyViewers(ApiService& api, std::uint64_t storyId);
QCoro::Task<std::vector<Story>> storyArchive(ApiService& api, std::uint64_t beforeId = 0);

// Reviews of posts and of works.
QCoro::Task<ReviewsResponse> reviews(ApiService& api, std::uint64_t postId);
QCoro::Task<Review> upsertReview(ApiService& api, ReviewUpsertRequest request);
QCoro::Task<Review> replyReview(ApiService& api, std::uint64_t reviewId, QString text);
QCoro::Task<LikeReviewResponse> likeReview(ApiService& api, std::uint64_t reviewId, bool like);
QCoro::Task<std::vector<WorkReview>> workReviews(ApiService& api, std::uint64_t userId, std::uint32_t limit = 0);
// None unless the reply lists the review asked for.
QCoro::Task<std::optional<WorkReview>> workReview(ApiService& api, std::uint64_t reviewId);
QCoro::Task<WorkReview> saveWorkReview(ApiService& api, SaveWorkReviewRequest request);
QCoro::Task<WorkReview> likeWorkReview(ApiService& api, std::uint64_t id, bool like);
QCoro::Task<std::vector<WorkReview>> deleteWorkReview(ApiService& api, std::uint64_t id);
QCoro::Task<std::vector<WorkReview>> followedReviewRatings(ApiService& api, std::uint64_t reviewId);

// Music library, albums and video positions.
QCoro::Task<std::optional<Album>> album(ApiService& api, std::uint64_t id);
QCoro::Task<Album> saveAlbum(ApiService& api, SaveAlbumRequest request);
QCoro::Task<std::vector<Album>> myAlbums(ApiService& api);
QCoro::Task<std::vector<Attachment>> library(ApiService& api);
QCoro::Task<std::vector<Attachment>> libraryAdd(ApiService& api, std::vector<std::uint64_t> attachmentIds);
QCoro::Task<std::vector<Attachment>> libraryRemove(ApiService& api, std::uint64_t attachmentId);
QCoro::Task<VideoPositionResponse> videoPosition(ApiService& api, std::uint64_t attachmentId);
// Quiet.
void saveVideoPosition(ApiService& api, std::uint64_t attachmentId, std::uint64_t positionMs, bool finished);

}  // namespace api

}  // namespace kestu
