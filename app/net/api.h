// The application's one connection to the server: a WebSocket that carries one
// Envelope per binary frame. Replies are paired with requests by request id;
// pushes reach typed broadcast streams. Session owns the one instance.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"

class QNetworkAccessManager;

namespace kestu {

// The protocol messages the routines take and give (kestu.pb.h).
class AccountSecurityRequest;
class AccountSecurityResponse;
class AdminModerationResponse;
class AdminStaffResponse;
class AdminStatsResponse;
class Album;
class AlbumItem;
class AppDataEntry;
class AppealResponse;
class Attachment;
class BlockedUser;
class BotSecretResponse;
class CanvasPresentation;
class Chat;
class ChatDeleted;
class ChatMessage;
class ChatSummary;
class CodeLoginResponse;
class ContentReference;
class CreateBotResponse;
class DirectRequest;
class Envelope;
class FollowResponse;
class IceServers;
class InviteResponse;
class JoinRequestState;
class LikeCommentResponse;
class LikePostResponse;
class LikeReviewResponse;
class LinkPreviewReady;
class ListBotsResponse;
class MemberChanged;
class MessageDeleted;
class MessageEdited;
class MessageScheduled;
class ModerationNoticeList;
class Notice;
class Order;
class OrderItem;
class PollUpdate;
class Post;
class PostComment;
class PostPlace;
class Presence;
class Profile;
class ProfileContent;
class ProfilePalette;
class ReactionsUpdate;
class ReadReceipt;
class Review;
class ReviewUpsertRequest;
class ReviewsResponse;
class Role;
class RolesResponse;
class SaveAlbumRequest;
class SaveWorkReviewRequest;
class SavedItemsRequest;
class SavedItemsResponse;
class SearchHistoryResponse;
class SearchResult;
class SessionsResponse;
class ShopEntry;
class SpaceBansResponse;
class SpaceConfig;
class SpaceResponse;
class Story;
class StoryAuthor;
class StoryLinkSticker;
class StoryResponse;
class StoryViewer;
class Tag;
class ThreadResponse;
class UseInviteResponse;
class User;
class VideoPositionResponse;
class VoiceJoinResponse;
class VoiceRoomState;
class VoiceSessionState;
class VoiceStreamResponse;
class WorkBoardColumns;
class WorkBoardResponse;
class WorkDoc;
class WorkDocUpdated;
class WorkDocUpsertRequest;
class WorkEvent;
class WorkEventUpdated;
class WorkEventUpsertRequest;
class WorkReview;
class WorkTask;
class WorkTaskUpdated;
class WorkTaskUpsertRequest;
class WorkspaceTabs;
enum CallEndReason : int;
enum CallMedia : int;
enum ReportReason : int;

// Results of the sign-in routines (app/api_results.h).
struct AuthResult;
struct CodeLoginResult;
struct GoogleAuthResult;
struct RegisterResult;

namespace platform {
class WebSocketChannel;
}

enum class SocketState { disconnected, reconnecting, connected };

// A refusal by the server, with its reason; also the base of transport failures.
class ApiException : public std::exception {
public:
    explicit ApiException(QString message);
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    std::string _what;
};

// A transport failure: "not connected", "no reply in 20s" or "connection closed".
class ConnectionLost : public ApiException {
public:
    static constexpr const char* notConnected = "not connected";
    static constexpr const char* noReply = "no reply in 20s";
    static constexpr const char* closed = "connection closed";

    explicit ConnectionLost(const char* text)
        : ApiException(QString::fromLatin1(text))
    {
    }
};

// The time limits and periods of the connection, in milliseconds. Tests
// shorten nothing here: they drive the clock instead.
struct ApiTimings {
    std::int64_t replyLimit = 20'000;
    std::int64_t quickHandshake = 4'000;
    std::int64_t handshake = 10'000;
    std::int64_t heartbeatForeground = 25'000;
    std::int64_t heartbeatBackground = 60'000;
    std::int64_t heartbeatPingLimit = 8'000;
    std::int64_t probePingLimit = 3'000;
    std::int64_t backoffFirst = 500;
    std::int64_t backoffMax = 8'000;
    std::int64_t mainHostWatch = 300'000;
    std::int64_t mainHostProbeLimit = 6'000;
    std::int64_t awaitConnected = 8'000;
    std::int64_t awaitTransport = 30'000;
    std::int64_t logoutLimit = 3'000;
};

// A message argument that is set only when given. It keeps its own copy, so
// the message type may stay incomplete where the routines are declared.
template <class T>
class Given {
public:
    Given() = default;
    Given(T value)
        : _value(std::make_shared<const T>(std::move(value)))
    {
    }
    explicit operator bool() const { return bool(_value); }
    const T& operator*() const { return *_value; }

private:
    std::shared_ptr<const T> _value;
};

// The named inputs of the larger routines; what is not given is written with
// the value shown.
struct CreateChatOptions {
    QString handle{};
    bool isPublic = false;
    QString joinPolicy{};
    std::uint64_t parentId = 0;
    std::uint64_t sectionId = 0;
};

struct SendMessageOptions {
    std::uint64_t attachmentId = 0;
    std::uint64_t replyTo = 0;
    std::uint64_t clientMsgId = 0;
    QString groupId{};
    bool silent = false;
    bool whenOnline = false;
    QString forwardedFrom{};
    std::uint64_t forwardedChatId = 0;
    std::uint64_t forwardedMessageId = 0;
    std::uint64_t postRef = 0;
    std::uint64_t storyRef = 0;
    QStringList pollOptions{};
    bool pollMulti = false;
};

struct UpdateProfileOptions {
    QString description{};
    QStringList tags{};
    bool isPublic = false;
    QString handle{};
    std::uint64_t avatarId = 0;
    QString joinPolicy{};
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
};

// A stock that is not given is unlimited (-1).
struct ProductOptions {
    QString currency{};
    QString specs{};
    QString delivery{};
    QString payment{};
    bool hidden = false;
    std::optional<std::int64_t> stock{};
};

struct UpdateBotOptions {
    QString name{};
    QString webhookUrl{};
    QString rotate{};
    QString builtin{};
    bool clearWebhook = false;
};

class ApiService : public QObject {
    Q_OBJECT
public:
    explicit ApiService(QObject* parent = nullptr);
    ~ApiService() override;

    // --- lifecycle, for Session and the application lifecycle code ---

    // Opens a socket unless one exists. Never fails: failures reconnect.
    void connect();
    // Closes the socket for good until connect() or reauthenticate(true).
    void disconnect();
    // Drops the socket so that a new one is opened and the session signs in
    // again; `reopen` also lifts a disconnect().
    void reauthenticate(bool reopen = false);
    // The session signed in or resumed on the socket `socket` (the one its
    // reply came on): the state is connected, unless that socket has closed
    // since, its reply being old news then.
    void markHealthy(std::uint64_t socket);
    // Names the current socket, 0 when there is none; every new socket gets
    // a new number.
    std::uint64_t socketSerial() const { return _channel ? _socketSerial : 0; }

    void setForeground(bool foreground);
    void resumed();
    // A quick liveness test: a ping within 3 s, else the socket is replaced.
    void probeLive();

    // Completes with true once connected (or the transport is up), false when
    // the time limit passes first. Never fails.
    QCoro::Task<bool> awaitConnected(std::optional<std::int64_t> timeoutMs = std::nullopt);
    QCoro::Task<bool> awaitTransport();

    // Sends the interface language while connected.
    void syncLocale();

    // Run after every reconnect to sign in again; yields false to start over.
    // No hook counts as success.
    std::function<QCoro::Task<bool>()> reauthHook;

    // Tells whether the application is in the foreground ("resumed"); none
    // while the lifecycle state is unknown.
    std::function<std::optional<bool>()> lifecycleResumed;

    // --- state ---
    SocketState socketState() const { return _socketState; }
    bool transportUp() const { return _transportUp; }
    bool foreground() const { return _foreground; }
    // Records the application's foreground state without telling the server
    // (nobody is signed in to tell).
    void noteForeground(bool foreground) { _foreground = foreground; }
    bool hasSocket() const { return _channel != nullptr; }
    int chatListRefresh() const { return _chatListRefresh; }
    const ApiTimings& timings() const { return _timings; }
    void setTimings(const ApiTimings& timings) { _timings = timings; }

    // --- requests ---
    // One routine per server operation. Awaited routines fail with
    // ApiException (a refusal, or "unexpected reply" when the reply carries
    // another payload) or ConnectionLost; one-way sends raise ConnectionLost
    // "not connected" without a socket, except the quiet ones.
    QCoro::Task<QString> ping();
    // The account `token` signs in, with that token.
    QCoro::Task<AuthResult> resume(QString token);

    // Account and sign-in.
    QCoro::Task<AuthResult> login(QString username, QString password);
    // `register` is a reserved word in C++.
    QCoro::Task<RegisterResult> registerAccount(QString username, QString email, QString password);
    QCoro::Task<AuthResult> verifyEmail(QString email, QString code);
    QCoro::Task<void> resendCode(QString email);
    QCoro::Task<bool> checkUsername(QString username);
    // An empty code asks for one; the caller reads `sent`, `error`, `user`, `token`.
    QCoro::Task<CodeLoginResult> codeLogin(QString username, QString code = {});
    QCoro::Task<GoogleAuthResult> googleAuth(QString idToken, QString username);
    // Waits at most 3 s for the reply, then fails with TimedOut.
    QCoro::Task<void> logout();
    // When the account will be purged, in local time.
    QCoro::Task<QDateTime> deleteAccount();
    QCoro::Task<User> changeUsername(QString username);
    // Without a request it only reads the state.
    QCoro::Task<AccountSecurityResponse> accountSecurity();
    QCoro::Task<AccountSecurityResponse> accountSecurity(AccountSecurityRequest request);
    QCoro::Task<SessionsResponse> sessions(QString lang);
    QCoro::Task<void> endSession(std::uint64_t id = 0, bool allOthers = false);
    void sendClientInfo(QString appVersion, QString device, QString installId, QString platform);

    // Chats and messages.
    QCoro::Task<std::vector<ChatSummary>> listChats();
    QCoro::Task<Chat> createChat(QString kind, QString title, CreateChatOptions options = {});
    QCoro::Task<Chat> openDirect(std::uint64_t userId);
    QCoro::Task<std::optional<Chat>> directRequest(DirectRequest request);
    QCoro::Task<Chat> joinChat(std::uint64_t chatId);
    // Leaves the chat.
    void removeChat(std::uint64_t chatId);
    void deleteChat(std::uint64_t chatId);
    // The same requests, completing once the server took them; a refusal
    // fails with its reason.
    QCoro::Task<void> removeChatConfirmed(std::uint64_t chatId);
    QCoro::Task<void> deleteChatConfirmed(std::uint64_t chatId);
    void addMember(std::uint64_t chatId, std::uint64_t userId, QString role);
    void removeMember(std::uint64_t chatId, std::uint64_t userId);
    QCoro::Task<bool> setChatMuted(std::uint64_t chatId, bool muted);
    // The pin time now in force; 0 is not pinned.
    QCoro::Task<std::int64_t> setChatPinned(std::uint64_t chatId, bool pinned);
    QCoro::Task<std::vector<ChatMessage>> history(std::uint64_t chatId, std::optional<std::uint64_t> beforeId = {},
                                                  std::optional<std::uint64_t> afterId = {});
    // Fails with "server does not support history windows" unless the server
    // echoes the id.
    QCoro::Task<std::vector<ChatMessage>> historyAround(std::uint64_t chatId, std::uint64_t aroundId);
    using QObject::thread;
    QCoro::Task<ThreadResponse> thread(std::uint64_t messageId);
    QCoro::Task<SearchHistoryResponse> searchHistory(std::uint64_t chatId, QString query, std::uint64_t beforeId = 0,
                                                     QString mediaFilter = {}, bool scanCursor = false);
    // Delivery shows in the messageReceived push with the same clientMsgId.
    void sendMessage(std::uint64_t chatId, QString text, SendMessageOptions options = {});
    void sendAlbum(std::uint64_t chatId, QString groupId, QString text, std::vector<AlbumItem> albumItems,
                   std::uint64_t replyTo = 0, bool silent = false);
    // Unlike sendMessage, awaits the reply.
    QCoro::Task<void> sendStoryReply(std::uint64_t chatId, QString text, std::uint64_t storyRef);
    void editMessage(std::uint64_t chatId, std::uint64_t messageId, QString text);
    void deleteMessage(std::uint64_t chatId, std::uint64_t messageId);
    void hideMessage(std::uint64_t chatId, std::uint64_t messageId);
    void react(std::uint64_t messageId, QString emoji);
    void votePoll(std::uint64_t messageId, std::vector<std::uint32_t> optionIds);
    // Also raises chatListRefresh.
    void markRead(std::uint64_t chatId, std::uint64_t upToMessageId);
    QCoro::Task<SavedItemsResponse> savedItems(SavedItemsRequest request);
    QCoro::Task<std::optional<User>> lookupUser(QString username);
    QCoro::Task<std::vector<SearchResult>> search(QString query, std::uint32_t limit = 0);

    // Presence and mini-app data.
    // An empty list is answered at once, without a frame.
    QCoro::Task<std::vector<Presence>> queryPresence(std::vector<std::uint64_t> userIds);
    QCoro::Task<std::vector<AppDataEntry>> queryAppData(QString app);
    void putAppData(QString app, QString key, QByteArray value);

    // Calls (signals go out without waiting; answers arrive on callSignals)
    // and voice rooms.
    void sendCallOffer(std::uint64_t chatId, std::uint64_t callId, CallMedia media, QString sdp, bool fresh = false,
                       bool recovering = false);
    void sendCallAnswer(std::uint64_t chatId, std::uint64_t callId, bool accepted, QString sdp, bool reanswer = false);
    void sendCallIce(std::uint64_t chatId, std::uint64_t callId, QString candidate, QString sdpMid,
                     std::int32_t sdpMLineIndex);
    void sendCallEnd(std::uint64_t chatId, std::uint64_t callId, CallEndReason reason);
    void sendCallVideo(std::uint64_t chatId, std::uint64_t callId, bool on, bool screen = false);
    void sendCallSync(std::vector<std::uint64_t> callIds);
    void sendCallTransfer(std::uint64_t callId);
    QCoro::Task<VoiceJoinResponse> joinVoice(std::uint64_t chatId);
    QCoro::Task<VoiceRoomState> leaveVoice(std::uint64_t chatId);
    QCoro::Task<VoiceStreamResponse> askVoiceStream(std::uint64_t chatId, bool screen,
                                                    std::optional<std::uint64_t> streamerId = {},
                                                    bool stopWatching = false);
    // Quiet: without a socket nothing happens.
    void reportVoiceScreen(std::uint64_t chatId, bool sharing);

    // Profiles, blocks, reports and notices. A page that was not found is none.
    QCoro::Task<std::optional<Profile>> profile(QString kind, std::uint64_t id);
    QCoro::Task<std::optional<Profile>> updateProfile(std::uint64_t chatId, QString name,
                                                      UpdateProfileOptions options = {});
    QCoro::Task<std::optional<Profile>> setEmblem(QString emblem);
    QCoro::Task<std::optional<Profile>> setPageDecor(QString decor, QString frame, ProfilePalette palette,
                                                     QString statusLine, std::uint64_t statusSongId,
                                                     std::uint64_t wallpaperId);
    QCoro::Task<FollowResponse> follow(std::uint64_t userId, bool follow);
    QCoro::Task<bool> setBlocked(std::uint64_t userId, bool blocked, bool hideMe = false);
    QCoro::Task<std::vector<BlockedUser>> blockedUsers();
    QCoro::Task<void> report(std::uint64_t targetUserId, std::uint64_t chatId, ReportReason reason, QString details,
                             QString subReason, QString via, std::uint64_t messageId = 0, std::uint64_t postId = 0);
    QCoro::Task<AppealResponse> appeal(std::uint64_t postId, QString text);
    QCoro::Task<ModerationNoticeList> moderationNotices(bool markSeen = false);
    QCoro::Task<std::vector<Notice>> notices();
    void noticesSeen();
    void dismissNotices(std::vector<std::uint64_t> ids = {}, bool all = false);
    QCoro::Task<void> sendFeedback(QString text, QString tags);

    // Posts, feed and comments.
    QCoro::Task<std::vector<Post>> feed(std::vector<std::uint64_t> excludeIds, QString filter);
    // A channel's first page also raises chatListRefresh.
    QCoro::Task<std::vector<Post>> ownerPosts(std::uint64_t ownerId, QString ownerKind, bool archive = false,
                                              std::uint64_t beforeId = 0, QString profileSection = {});
    QCoro::Task<std::optional<Post>> getPost(std::uint64_t postId);
    // Publishes the new post on postsCreated unless it is for reels only.
    QCoro::Task<Post> createPost(QString ownerKind, std::uint64_t ownerId, QString kind, bool isPublic,
                                 CreatePostOptions options = {});
    QCoro::Task<Post> updatePost(std::uint64_t postId, QString text, bool isPublic, UpdatePostOptions options = {});
    QCoro::Task<std::uint64_t> deletePost(std::uint64_t postId);
    QCoro::Task<Post> moveProfilePost(std::uint64_t postId, QString section);
    QCoro::Task<LikePostResponse> likePost(std::uint64_t postId, bool like);
    QCoro::Task<std::vector<User>> postLikers(std::uint64_t postId);
    // An empty list sends nothing.
    void markPostsSeen(std::vector<std::uint64_t> postIds);
    QCoro::Task<bool> setNotInterested(std::uint64_t postId, bool notInterested);
    QCoro::Task<std::vector<PostComment>> comments(std::uint64_t postId);
    QCoro::Task<PostComment> addComment(std::uint64_t postId, QString text, std::uint64_t attachmentId = 0,
                                        std::uint64_t replyTo = 0);
    QCoro::Task<LikeCommentResponse> likeComment(std::uint64_t commentId, bool like);
    QCoro::Task<std::vector<Tag>> tags();

    // Stories.
    QCoro::Task<std::vector<StoryAuthor>> storyTray();
    QCoro::Task<std::vector<Story>> storiesOf(std::uint64_t userId);
    QCoro::Task<StoryResponse> story(std::uint64_t id);
    QCoro::Task<StoryResponse> postStory(QString kind, QString text, PostStoryOptions options = {});
    QCoro::Task<StoryResponse> deleteStory(std::uint64_t id);
    // Quiet.
    void markStorySeen(std::uint64_t storyId, QString emoji = {});
    QCoro::Task<std::vector<StoryViewer>> storyViewers(std::uint64_t storyId);
    QCoro::Task<std::vector<Story>> storyArchive(std::uint64_t beforeId = 0);

    // Reviews of posts and of works.
    QCoro::Task<ReviewsResponse> reviews(std::uint64_t postId);
    QCoro::Task<Review> upsertReview(ReviewUpsertRequest request);
    QCoro::Task<Review> replyReview(std::uint64_t reviewId, QString text);
    QCoro::Task<LikeReviewResponse> likeReview(std::uint64_t reviewId, bool like);
    QCoro::Task<std::vector<WorkReview>> workReviews(std::uint64_t userId, std::uint32_t limit = 0);
    // None unless the reply lists the review asked for.
    QCoro::Task<std::optional<WorkReview>> workReview(std::uint64_t reviewId);
    QCoro::Task<WorkReview> saveWorkReview(SaveWorkReviewRequest request);
    QCoro::Task<WorkReview> likeWorkReview(std::uint64_t id, bool like);
    QCoro::Task<std::vector<WorkReview>> deleteWorkReview(std::uint64_t id);
    QCoro::Task<std::vector<WorkReview>> followedReviewRatings(std::uint64_t reviewId);

    // Music library, albums and video positions.
    QCoro::Task<std::optional<Album>> album(std::uint64_t id);
    QCoro::Task<Album> saveAlbum(SaveAlbumRequest request);
    QCoro::Task<std::vector<Album>> myAlbums();
    QCoro::Task<std::vector<Attachment>> library();
    QCoro::Task<std::vector<Attachment>> libraryAdd(std::vector<std::uint64_t> attachmentIds);
    QCoro::Task<std::vector<Attachment>> libraryRemove(std::uint64_t attachmentId);
    QCoro::Task<VideoPositionResponse> videoPosition(std::uint64_t attachmentId);
    // Quiet.
    void saveVideoPosition(std::uint64_t attachmentId, std::uint64_t positionMs, bool finished);

    // Spaces, rooms, invitations, bans and roles. `space` and
    // `setSpaceConfig` keep the configuration they receive.
    QCoro::Task<SpaceResponse> space(std::uint64_t chatId);
    QCoro::Task<SpaceResponse> setSpaceConfig(std::uint64_t chatId, SpaceConfig config);
    // The kept configuration of a space, else the defaults (not kept).
    SpaceConfig spaceConfigOf(std::uint64_t chatId) const;
    // Forgets what was kept for the signed-in account (the space
    // configurations); the session calls it whenever the account changes.
    void clearAccountCaches();
    // The reply also reaches chatUpdated and raises chatListRefresh.
    QCoro::Task<Chat> spaceSettings(std::uint64_t chatId, std::optional<QString> invitePolicy = {},
                                    std::optional<QStringList> memberPowers = {});
    QCoro::Task<SpaceResponse> editSection(std::uint64_t chatId, QString action, std::uint64_t sectionId = 0,
                                           QString title = {}, std::vector<std::uint64_t> order = {});
    QCoro::Task<SpaceResponse> moveRoom(std::uint64_t roomId, std::uint64_t sectionId);
    QCoro::Task<JoinRequestState> requestJoin(std::uint64_t chatId);
    QCoro::Task<JoinRequestState> decideJoinRequest(std::uint64_t chatId, std::uint64_t userId, bool approve);
    QCoro::Task<InviteResponse> createInvite(std::uint64_t chatId, bool oneShot);
    // Also raises chatListRefresh.
    QCoro::Task<UseInviteResponse> useInvite(QString token);
    QCoro::Task<SpaceBansResponse> spaceBan(std::uint64_t chatId, std::uint64_t userId, QString reason = {},
                                            bool unban = false);
    QCoro::Task<SpaceBansResponse> spaceBans(std::uint64_t chatId);
    QCoro::Task<SpaceResponse> spaceAppeal(std::uint64_t chatId, QString text);
    QCoro::Task<SpaceBansResponse> answerSpaceAppeal(std::uint64_t chatId, std::uint64_t appealId, bool accept);
    QCoro::Task<RolesResponse> roles(std::uint64_t chatId);
    QCoro::Task<RolesResponse> upsertRole(Role role);
    QCoro::Task<RolesResponse> deleteRole(std::uint64_t chatId, std::uint64_t roleId);
    QCoro::Task<RolesResponse> grantRole(std::uint64_t chatId, std::uint64_t userId, std::uint64_t roleId, bool grant);

    // Community shop. Prices are integers in minor units of the currency.
    QCoro::Task<Post> upsertProduct(std::uint64_t postId, std::int64_t priceMinor, ProductOptions options = {});
    QCoro::Task<Order> checkout(std::uint64_t shopId, std::vector<OrderItem> items, QString note);
    QCoro::Task<std::vector<Order>> orders(bool mine, std::uint64_t shopId);
    QCoro::Task<Order> setOrderStatus(std::uint64_t orderId, QString status);
    QCoro::Task<std::vector<ShopEntry>> shopEntries(std::uint64_t shopId);
    QCoro::Task<ShopEntry> upsertShopEntry(ShopEntry entry);
    QCoro::Task<void> deleteShopEntry(std::uint64_t shopId, std::uint64_t id, bool cancel);

    // Workspace. `workBoard` and `workEvents` also raise chatListRefresh.
    QCoro::Task<WorkBoardResponse> workBoard(std::uint64_t chatId);
    QCoro::Task<void> setWorkBoardColumns(std::uint64_t chatId, QStringList columns);
    QCoro::Task<WorkTask> upsertWorkTask(WorkTaskUpsertRequest request);
    QCoro::Task<WorkTask> takeWorkTask(std::uint64_t chatId, std::uint64_t id);
    QCoro::Task<void> deleteWorkTask(std::uint64_t chatId, std::uint64_t id);
    QCoro::Task<std::vector<WorkEvent>> workEvents(std::uint64_t chatId, std::int64_t from, std::int64_t to);
    QCoro::Task<WorkEvent> upsertWorkEvent(WorkEventUpsertRequest request);
    QCoro::Task<void> deleteWorkEvent(std::uint64_t chatId, std::uint64_t id);
    QCoro::Task<std::vector<WorkDoc>> workDocs(std::uint64_t chatId, std::uint64_t docId = 0);
    // A canvas or presentation larger than the board limit fails with
    // "workspace_board_metadata_limit" and is not sent.
    QCoro::Task<WorkDoc> upsertWorkDoc(WorkDocUpsertRequest request);
    QCoro::Task<void> deleteWorkDoc(std::uint64_t chatId, std::uint64_t id);
    // `kind` is "task", "event" or "room".
    QCoro::Task<void> setWorkVisibility(std::uint64_t chatId, QString kind, std::uint64_t id, QString seeBy,
                                        QString openBy, QString editBy);
    QCoro::Task<void> setWorkspaceTabs(std::uint64_t chatId, QStringList tabs);
    QCoro::Task<CanvasPresentation> canvasPresentation(std::uint64_t chatId, std::uint64_t docId, QString action = {},
                                                       std::uint32_t slide = 0,
                                                       std::optional<std::uint64_t> runId = {});

    // Administration and bots.
    QCoro::Task<AdminStatsResponse> adminStats();
    QCoro::Task<AdminModerationResponse> adminModeration(std::optional<std::uint64_t> reportId = {});
    QCoro::Task<AdminModerationResponse> adminAct(QString action, std::uint64_t id, std::uint32_t hours = 0,
                                                  QString reason = {}, std::optional<std::uint64_t> reportId = {});
    QCoro::Task<AdminStaffResponse> adminStaff();
    QCoro::Task<AdminStaffResponse> adminSetStaff(QString username, QString role);
    QCoro::Task<ListBotsResponse> listBots();
    // The token and key in the reply are shown to their owner once, never kept.
    QCoro::Task<CreateBotResponse> createBot(QString username, QString name);
    QCoro::Task<BotSecretResponse> updateBot(std::uint64_t botId, UpdateBotOptions options = {});
    // The remaining bots.
    QCoro::Task<ListBotsResponse> deleteBot(std::uint64_t botId);

    // --- pushes ---
    // Delivered on the event loop in frame order to the listeners present
    // then; nothing is replayed. Listeners must not change what they get.
    Broadcast<ChatMessage> incomingMessages;
    Broadcast<ReadReceipt> readReceipts;
    Broadcast<MessageDeleted> messageDeletions;
    Broadcast<MessageEdited> messageEdits;
    Broadcast<LinkPreviewReady> linkPreviews;
    Broadcast<ReactionsUpdate> reactionUpdates;
    Broadcast<PollUpdate> pollUpdates;
    Broadcast<MessageScheduled> scheduledMessages;
    Broadcast<SavedItemsResponse> savedItemsUpdates;
    Broadcast<MemberChanged> memberChanges;
    Broadcast<Chat> chatUpdated;
    Broadcast<ChatDeleted> chatDeleted;
    Broadcast<Presence> presenceUpdates;
    Broadcast<QString> appDataChanged;
    // The whole envelope of every call signal.
    Broadcast<Envelope> callSignals;
    Broadcast<VoiceRoomState> voiceStateUpdates;
    Broadcast<std::uint64_t> voiceSeatMoved;
    Broadcast<VoiceSessionState> voiceSessions;
    // Posts this client created or moved, not pushes.
    Broadcast<Post> postsCreated;
    Broadcast<std::uint64_t> storyChanges;
    Broadcast<Event> noticeArrived;
    Broadcast<ModerationNoticeList> moderationNoticeUpdates;
    Broadcast<Order> orderUpdates;
    Broadcast<RolesResponse> roleUpdates;
    Broadcast<JoinRequestState> joinRequestUpdates;
    Broadcast<WorkBoardColumns> workBoardColumnUpdates;
    Broadcast<WorkTaskUpdated> workTaskUpdates;
    Broadcast<WorkEventUpdated> workEventUpdates;
    Broadcast<WorkDocUpdated> workDocUpdates;
    Broadcast<CanvasPresentation> canvasPresentations;
    Broadcast<WorkspaceTabs> workspaceTabUpdates;

    // The newest ICE server list the server pushed; none before the first.
    const IceServers* iceServers() const;

    // Building blocks of the request routines: a request awaiting the reply
    // Envelope (fails with ApiException or ConnectionLost), and a one-way send
    // (raises ConnectionLost "not connected" without a socket).
    // `arrivedOn`, when given, receives the serial of the socket the reply
    // came on, at its arrival.
    Future<Envelope> _request(Envelope envelope, std::shared_ptr<std::uint64_t> arrivedOn = nullptr);
    void _send(const Envelope& envelope);

    // The request id the next awaited request will carry.
    std::uint32_t nextRequestId() const { return _nextRequestId; }
    void setNextRequestIdForTests(std::uint32_t id) { _nextRequestId = id; }

Q_SIGNALS:
    void socketStateChanged(kestu::SocketState state);
    void transportUpChanged(bool up);
    void chatListRefreshChanged(int value);

private:
    struct Pending;
    struct Kept;

    void setSocketState(SocketState state);
    void setTransportUp(bool up);
    void raiseChatListRefresh();
    // A one-way send that swallows every failure.
    void sendQuietly(const Envelope& envelope);
    void onMessageReceived(const Envelope& envelope);
    const SpaceResponse& keepConfig(const SpaceResponse& response);

    void onFrame(platform::WebSocketChannel* channel, const QByteArray& bytes);
    void dispatch(const Envelope& envelope);
    void publish(const Envelope& envelope);
    void completeNext(const Envelope& envelope);
    void failRequest(const Envelope& envelope);
    void onClosed(platform::WebSocketChannel* channel);
    void forceReconnect();
    void scheduleReconnect(bool immediate = false);
    void onReconnectTimer();
    QCoro::Task<void> runReauth(platform::WebSocketChannel* channel);
    void switchRouteAfterHandshakeFailure();
    void onHandshakeTimeout(platform::WebSocketChannel* channel, std::int64_t limit);
    void watchForMainHost();
    QCoro::Task<void> checkMainHost();
    void startHeartbeat();
    void beat();
    QCoro::Task<void> pingOrReplace(std::int64_t limitMs);
    bool hasSpareRoute() const;
    std::uint32_t takeRequestId();

    ApiTimings _timings;
    platform::WebSocketChannel* _channel = nullptr;
    std::uint64_t _socketSerial = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<Pending>> _pending;
    std::uint32_t _nextRequestId = 1;
    SocketState _socketState = SocketState::disconnected;
    bool _transportUp = false;
    bool _closedByUser = false;
    int _attempt = 0;
    Timer _reconnectTimer;
    bool _reconnectPending = false;
    Timer _heartbeat;
    Timer _handshakeTimer;
    bool _quickHandshake = true;
    Timer _mainHostWatch;
    bool _foreground = true;
    int _chatListRefresh = 0;
    QNetworkAccessManager* _http = nullptr;
    // The ICE servers, the album echoes to swallow and the space configurations.
    std::unique_ptr<Kept> _kept;
};

// How the voice-room layer reaches the server: plain ids in, the reasons of
// refused streams out.
class ApiVoiceWire {
public:
    explicit ApiVoiceWire(ApiService& api)
        : _api(api)
    {
    }

    QCoro::Task<VoiceJoinResponse> join(std::uint64_t chatId) const;
    QCoro::Task<VoiceRoomState> leave(std::uint64_t chatId) const;
    // None when the stream may start, else the server's reason.
    QCoro::Task<std::optional<QString>> askStream(std::uint64_t chatId, bool screen) const;
    QCoro::Task<std::optional<QString>> setWatching(std::uint64_t chatId, std::uint64_t streamerId,
                                                    bool watching) const;
    void reportScreen(std::uint64_t chatId, bool sharing) const;
    Broadcast<VoiceRoomState>& stateChanges() const { return _api.voiceStateUpdates; }
    Broadcast<std::uint64_t>& seatMoved() const { return _api.voiceSeatMoved; }

private:
    ApiService& _api;
};

}  // namespace kestu
