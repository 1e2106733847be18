// The routines of profiles, reports and notices, posts, stories, reviews and
// the music library.
#include "app/net/api_content.h"

#include "app/net/api_call.h"

namespace kestu {

using apicall::ask;
using apicall::listOf;
using apicall::utf8;

namespace {

// The page of a profile reply; none when the server found none.
std::optional<Profile> foundProfile(const Envelope& reply)
{
    // `found()` decides, not the presence of a profile message: a reply with found = false gives
    // none even if it carries profile fields. The explicit optional around the profile is needed
    // because a Profile and `std::nullopt` have no common type for `?:`.
    const ProfileResponse& response = reply.profile_response();
    return response.found() ? std::optional<Profile>(response.profile()) : std::nullopt;
}

// Replies that carry an error text of their own fail with it.
void failOnError(const std::string& error)
{
    // An empty text means success, so this can be called on each reply of such a kind. It has to
    // run before anything else uses the reply: the readers below publish events and hand out posts
    // only after it returns.
    if (!error.empty())
        throw ApiException(QString::fromStdString(error));
}

}  // namespace

// --- profiles, blocks, reports and notices ---

QCoro::Task<std::optional<Profile>> api::profile(ApiService& api, QString kind, std::uint64_t id)
{
    // `kind` and `id` together name the page. The `mutable_` call both creates the request part
    // and selects it in the envelope; a new envelope has none selected.
    Envelope request;
    auto* profile = request.mutable_profile_request();
    profile->set_kind(utf8(kind));
    profile->set_id(id);
    // This is a plain function, not a coroutine: it fills the request at once and passes on the
    // task that `ask` gives. The parameters end when it returns, so the request is moved along and
    // whatever a reader needs later must be captured by value.
    return ask(api, std::move(request), Envelope::kProfileResponse, foundProfile);
}

QCoro::Task<std::optional<Profile>> api::updateProfile(ApiService& api, std::uint64_t chatId, QString name,
                                                       UpdateProfileOptions options)
{
    // Optional fields are set only under their `if`, so one the caller left out stays unset in the
    // message instead of being sent as an empty text or a zero. With `isPublic` none nothing is
    // set, while `isPublic` = false is set as false; testing the value instead of the optional
    // would lose that difference.
    Envelope request;
    auto* update = request.mutable_update_profile_request();
    update->set_chat_id(chatId);
    if (options.description)
        update->set_description(utf8(*options.description));
    if (options.tags)
        apicall::addTexts(update->mutable_tags(), *options.tags);
    if (options.isPublic)
        update->set_is_public(*options.isPublic);
    if (options.handle)
        update->set_handle(utf8(*options.handle));
    if (options.avatarId)
        update->set_avatar_id(*options.avatarId);
    // The name has no optional, so it is set on each call. A caller that changes only the avatar
    // passes the current name too.
    update->set_name(utf8(name));
    if (options.joinPolicy)
        update->set_join_policy(utf8(*options.joinPolicy));
    if (options.content)
        *update->mutable_content() = *options.content;
    // The profile given back is the one in the server's reply, not one put together from the
    // options. Found = false in the reply gives none here as well.
    return ask(api, std::move(request), Envelope::kProfileResponse, foundProfile);
}

QCoro::Task<std::optional<Profile>> api::setEmblem(ApiService& api, QString emblem)
{
    Envelope request;
    request.mutable_set_emblem_request()->set_emblem(utf8(emblem));
    return ask(api, std::move(request), Envelope::kProfileResponse, foundProfile);
}

QCoro::Task<std::optional<Profile>> api::setPageDecor(ApiService& api, QString decor, QString frame,
                                                      ProfilePalette palette, QString statusLine,
                                                      std::uint64_t statusSongId, std::uint64_t wallpaperId)
{
    // Unlike `updateProfile`, there is no way to leave a part out: all six are set on each call,
    // empty texts and zero ids included. A caller that changes just the frame passes the present
    // decor, palette, status line, song and wallpaper along with it.
    Envelope request;
    auto* page = request.mutable_set_page_decor_request();
    page->set_frame(utf8(frame));
    page->set_status_line(utf8(statusLine));
    page->set_decor(utf8(decor));
    page->set_status_song_id(statusSongId);
    page->set_wallpaper_id(wallpaperId);
    *page->mutable_palette() = std::move(palette);
    return ask(api, std::move(request), Envelope::kProfileResponse, foundProfile);
}

QCoro::Task<FollowResponse> api::follow(ApiService& api, std::uint64_t userId, bool follow)
{
    Envelope request;
    // The wanted state is sent, not a toggle, so repeating the call with the same `follow` asks
    // for the same result. The like routines below work the same way.
    auto* change = request.mutable_follow_request();
    change->set_user_id(userId);
    change->set_follow(follow);
    // The accessor itself is the reader, so the caller gets the whole response message. Nothing in
    // it is turned into an exception here; the caller looks at its fields.
    return ask(api, std::move(request), Envelope::kFollowResponse, &Envelope::follow_response);
}

QCoro::Task<bool> api::setBlocked(ApiService& api, std::uint64_t userId, bool blocked, bool hideMe)
{
    Envelope request;
    auto* block = request.mutable_set_block_request();
    block->set_user_id(userId);
    block->set_blocked(blocked);
    block->set_hide_me(hideMe);
    // The result is the state the server reports after the change, which a caller should show in
    // place of the value it asked for.
    return ask(api, std::move(request), Envelope::kSetBlockResponse,
               [](const Envelope& reply) { return reply.set_block_response().blocked(); });
}

QCoro::Task<std::vector<BlockedUser>> api::blockedUsers(ApiService& api)
{
    Envelope request;
    // The request has no fields, yet this call must stay: it is what selects the request in the
    // envelope. Without it the envelope would go out with no request in it.
    request.mutable_block_list_request();
    return ask(api, std::move(request), Envelope::kBlockListResponse,
               [](const Envelope& reply) { return listOf(reply.block_list_response().blocked()); });
}

QCoro::Task<void> api::report(ApiService& api, std::uint64_t targetUserId, std::uint64_t chatId, ReportReason reason,
                              QString details, QString subReason, QString via, std::uint64_t messageId,
                              std::uint64_t postId)
{
    // One message serves reports on users, chats, messages and posts. The ids that do not apply
    // stay 0, as `messageId` and `postId` do by default.
    Envelope request;
    auto* report = request.mutable_report_request();
    report->set_target_user_id(targetUserId);
    report->set_chat_id(chatId);
    report->set_message_id(messageId);
    report->set_reason(reason);
    report->set_details(utf8(details));
    report->set_post_id(postId);
    report->set_sub_reason(utf8(subReason));
    report->set_via(utf8(via));
    // No reply case is named and no reader is given, so the caller learns nothing from the content
    // of the answer.
    return apicall::anyReply(api, std::move(request));
}

QCoro::Task<AppealResponse> api::appeal(ApiService& api, std::uint64_t postId, QString text)
{
    Envelope request;
    auto* appeal = request.mutable_appeal_request();
    appeal->set_post_id(postId);
    appeal->set_text(utf8(text));
    // The response goes to the caller whole, without `failOnError`, so a refusal told in its
    // fields does not arrive as an exception from this reader.
    return ask(api, std::move(request), Envelope::kAppealResponse, &Envelope::appeal_response);
}

QCoro::Task<ModerationNoticeList> api::moderationNotices(ApiService& api, bool markSeen)
{
    Envelope request;
    // Reading and marking as seen travel in one request. With the default false the notices are
    // fetched without asking for them to be marked.
    request.mutable_moderation_notices_request()->set_mark_seen(markSeen);
    return ask(api, std::move(request), Envelope::kModerationNoticeList, &Envelope::moderation_notice_list);
}

QCoro::Task<std::vector<Notice>> api::notices(ApiService& api)
{
    Envelope request;
    // An empty request, selected by this call alone. It has no seen flag, unlike
    // `moderationNotices`; marking these notices is the separate message of `noticesSeen`.
    request.mutable_notices_request();
    return ask(api, std::move(request), Envelope::kNoticesResponse,
               [](const Envelope& reply) { return listOf(reply.notices_response().notices()); });
}

void api::noticesSeen(ApiService& api)
{
    // Returns nothing to wait on: the caller cannot tell from this call whether the server took
    // the message.
    Envelope request;
    request.mutable_notices_seen_request();
    api._send(request);
}

void api::dismissNotices(ApiService& api, std::vector<std::uint64_t> ids, bool all)
{
    // An empty `ids` is no reason to return early, as it is in `markPostsSeen`: a call with `all`
    // = true and no ids is a valid one.
    Envelope request;
    auto* dismiss = request.mutable_dismiss_notices_request();
    apicall::addIds(dismiss->mutable_ids(), ids);
    dismiss->set_all(all);
    api._send(request);
}

QCoro::Task<void> api::sendFeedback(ApiService& api, QString text, QString tags)
{
    Envelope request;
    auto* feedback = request.mutable_feedback_request();
    feedback->set_text(utf8(text));
    feedback->set_tags(utf8(tags));
    // This routine is a coroutine itself, as its result is void but the reply still has to be
    // checked. The texts are already in the request before the first wait.
    auto call = apicall::reply(api, std::move(request), Envelope::kFeedbackResponse);
    const Envelope reply = co_await call;
    // Throwing inside the coroutine stores the exception in the task, and it comes out where the
    // caller awaits it. A caller that drops the task does not see the error text.
    failOnError(reply.feedback_response().error());
}

// --- posts, feed and comments ---

QCoro::Task<std::vector<Post>> api::feed(ApiService& api, std::vector<std::uint64_t> excludeIds, QString filter)
{
    // There is no page cursor in this request. What sets one call apart from the next is
    // `excludeIds`, through which the caller names the posts it does not want again.
    Envelope request;
    auto* feed = request.mutable_feed_request();
    feed->set_limit(0);
    feed->set_filter(utf8(filter));
    apicall::addIds(feed->mutable_exclude_ids(), excludeIds);
    return ask(api, std::move(request), Envelope::kFeedResponse,
               [](const Envelope& reply) { return listOf(reply.feed_response().posts()); });
}

QCoro::Task<std::vector<Post>> api::ownerPosts(ApiService& api, std::uint64_t ownerId, QString ownerKind, bool archive,
                                               std::uint64_t beforeId, QString profileSection)
{
    // `beforeId` is the page cursor: 0 asks for the first page, and a caller goes on by passing an
    // id from the posts it has.
    Envelope request;
    auto* posts = request.mutable_owner_posts_request();
    posts->set_owner_kind(utf8(ownerKind));
    posts->set_owner_id(ownerId);
    posts->set_before_id(beforeId);
    posts->set_limit(0);
    posts->set_archive(archive);
    posts->set_profile_section(utf8(profileSection));
    // Opening a channel's wall counts as a change of the chat list (unread
    // posts); later pages and the archive do not.
    const bool channelWall = ownerKind == QLatin1String("channel") && !archive && beforeId == 0;
    // The condition is worked out beforehand and captured as a bool, since `ownerKind` is gone by
    // the time the reply is read. The service is captured as a pointer, so it must outlive the
    // wait for the reply.
    return ask(api, std::move(request), Envelope::kPostList, [service = &api, channelWall](const Envelope& reply) {
        // Raised only once a reply of the right kind is there, and before the posts reach the
        // caller. For "channel" with `archive` false, `beforeId` 0 raises it and `beforeId` 41
        // does not; the comparison is exact, so "Channel" does not count.
        if (channelWall)
            service->raiseChatListRefresh();
        return listOf(reply.post_list().posts());
    });
}

QCoro::Task<std::optional<Post>> api::getPost(ApiService& api, std::uint64_t postId)
{
    Envelope request;
    request.mutable_get_post_request()->set_post_id(postId);
    return ask(api, std::move(request), Envelope::kPostResponse, [](const Envelope& reply) {
        const PostResponse& response = reply.post_response();
        // An error text and a missing post both become none instead of an exception, unlike in
        // `createPost` and `updatePost`. Callers can treat a post that cannot be shown as an
        // ordinary case, but do not learn the reason.
        if (!response.error().empty() || !response.has_post())
            return std::optional<Post>();
        // The post is copied into the optional, because `response` only refers into the reply.
        // Both returns name the same optional type, which the lambda needs to deduce a single
        // return type.
        return std::optional<Post>(response.post());
    });
}

QCoro::Task<Post> api::createPost(ApiService& api, QString ownerKind, std::uint64_t ownerId, QString kind,
                                  bool isPublic, CreatePostOptions options)
{
    Envelope request;
    auto* create = request.mutable_create_post_request();
    create->set_owner_kind(utf8(ownerKind));
    create->set_owner_id(ownerId);
    create->set_kind(utf8(kind));
    create->set_text(utf8(options.text));
    create->set_is_public(isPublic);
    apicall::addIds(create->mutable_media_ids(), options.mediaIds);
    apicall::addTexts(create->mutable_tags(), options.tags);
    create->set_layout(utf8(options.layout));
    create->set_mosaic_template(options.mosaicTemplate);
    create->set_reels_only(options.reelsOnly);
    create->set_profile_section(utf8(options.profileSection));
    create->set_wall_entry(options.wallEntry);
    // A reference or place that was not given leaves its message field absent, which is different
    // from sending an empty one.
    if (options.reference)
        *create->mutable_reference() = *options.reference;
    if (options.place)
        *create->mutable_place() = *options.place;
    // Without an id of its own the post goes out unnamed, and a repeated request then has nothing
    // to tie it to the first. A caller that may retry has to pass the same id each time.
    if (!options.clientPostId.isEmpty())
        create->set_client_post_id(utf8(options.clientPostId));
    // These two are copied out now because `ownerKind` and `options` end with this function, while
    // the reader runs when the reply comes.
    const bool channel = ownerKind == QLatin1String("channel");
    const bool reelsOnly = options.reelsOnly;
    return ask(api, std::move(request), Envelope::kPostResponse,
               [service = &api, channel, reelsOnly](const Envelope& reply) {
                   const PostResponse& response = reply.post_response();
                   // Must come first: a refused post then causes neither a chat list refresh nor
                   // an entry on `postsCreated`, and the caller gets the exception.
                   failOnError(response.error());
                   if (channel)
                       service->raiseChatListRefresh();
                   // Either side can hold the post back: the server's flag on the stored post or
                   // the caller's own request. With `reelsOnly` = true asked and `reels_only` =
                   // false in the reply, the post is still not published.
                   if (!response.post().reels_only() && !reelsOnly)
                       service->postsCreated.publish(response.post());
                   // The lambda's return type deduces to a value, so the caller gets a copy that
                   // does not depend on the reply.
                   return response.post();
               });
}

QCoro::Task<Post> api::updatePost(ApiService& api, std::uint64_t postId, QString text, bool isPublic,
                                  UpdatePostOptions options)
{
    // Text and visibility have no flag and are set on each call, so a caller that only archives a
    // post passes its current text and `isPublic` too. The other parts go out as a value with a
    // flag that tells whether it counts.
    Envelope request;
    auto* update = request.mutable_update_post_request();
    update->set_post_id(postId);
    update->set_text(utf8(text));
    update->set_is_public(isPublic);
    apicall::addIds(update->mutable_media_ids(), options.mediaIds);
    // The media ids are added whatever this flag says, so a caller that means to change the media
    // gives the new ids and sets `replaceMedia` too.
    update->set_replace_media(options.replaceMedia);
    if (options.tags)
        apicall::addTexts(update->mutable_tags(), *options.tags);
    // The flag tells two empty lists apart. With `tags` none the list is empty and the flag false;
    // with an empty list given, the list is empty but the flag true, which asks for the tags to be
    // replaced by nothing.
    update->set_replace_tags(options.tags.has_value());
    update->set_archived(options.archived.value_or(false));
    // The field is named `set_archived`, hence the doubled prefix in the setter. None sends value
    // false with flag false, a given false sends false with true, and a given true sends true with
    // true; without the flag, the first two would look alike.
    update->set_set_archived(options.archived.has_value());
    update->set_layout(utf8(options.layout.value_or(QString())));
    update->set_mosaic_template(options.mosaicTemplate);
    // Same pairing as for `archived`: a layout left out goes as an empty text with the flag false.
    // The mosaic template has no flag of its own and is set on each call.
    update->set_set_layout(options.layout.has_value());
    if (options.place)
        *update->mutable_place() = *options.place;
    // `setPlace` is the caller's to set and is not derived from `place`. True without a place
    // sends the flag alone, which is distinct from leaving the place out of the change.
    update->set_set_place(options.setPlace);
    // Nothing is published here, unlike in `createPost`; the changed post reaches only the caller,
    // through the result.
    return ask(api, std::move(request), Envelope::kPostResponse, [](const Envelope& reply) {
        failOnError(reply.post_response().error());
        return reply.post_response().post();
    });
}

QCoro::Task<std::uint64_t> api::deletePost(ApiService& api, std::uint64_t postId)
{
    Envelope request;
    request.mutable_delete_post_request()->set_post_id(postId);
    // The id comes from the server's reply, not from the argument.
    return ask(api, std::move(request), Envelope::kPostDeleted,
               [](const Envelope& reply) { return reply.post_deleted().post_id(); });
}

QCoro::Task<Post> api::moveProfilePost(ApiService& api, std::uint64_t postId, QString section)
{
    Envelope request;
    auto* move = request.mutable_move_profile_post_request();
    move->set_post_id(postId);
    move->set_section(utf8(section));
    return ask(api, std::move(request), Envelope::kPostResponse, [service = &api](const Envelope& reply) {
        failOnError(reply.post_response().error());
        // A moved post goes out on the same event as a new one, so subscribers of `postsCreated`
        // can receive a post they already hold and must be ready to meet the same id again. The
        // error check stands before it so that a refused move is not announced.
        service->postsCreated.publish(reply.post_response().post());
        return reply.post_response().post();
    });
}

QCoro::Task<LikePostResponse> api::likePost(ApiService& api, std::uint64_t postId, bool like)
{
    Envelope request;
    auto* likePost = request.mutable_like_post_request();
    likePost->set_post_id(postId);
    likePost->set_like(like);
    return ask(api, std::move(request), Envelope::kLikePostResponse, &Envelope::like_post_response);
}

QCoro::Task<std::vector<User>> api::postLikers(ApiService& api, std::uint64_t postId)
{
    Envelope request;
    auto* likers = request.mutable_post_likers_request();
    likers->set_post_id(postId);
    likers->set_limit(0);
    // Limit and offset are fixed, so this routine has no way to ask for a later part of the list.
    likers->set_offset(0);
    return ask(api, std::move(request), Envelope::kPostLikersResponse,
               [](const Envelope& reply) { return listOf(reply.post_likers_response().users()); });
}

void api::markPostsSeen(ApiService& api, std::vector<std::uint64_t> postIds)
{
    // Checked before the envelope is built, so callers can pass on whatever they collected without
    // testing it first.
    if (postIds.empty())
        return;
    Envelope request;
    auto* seen = request.mutable_mark_posts_seen_request();
    apicall::addIds(seen->mutable_post_ids(), postIds);
    // The source is fixed, so posts marked through this routine are reported as seen in the feed
    // wherever the caller shows them.
    seen->set_via("feed");
    api.sendQuietly(request);
}

QCoro::Task<bool> api::setNotInterested(ApiService& api, std::uint64_t postId, bool notInterested)
{
    Envelope request;
    auto* mark = request.mutable_not_interested_request();
    mark->set_post_id(postId);
    mark->set_not_interested(notInterested);
    // Gives the mark as the server reports it, so a caller can correct a display it changed ahead
    // of the reply.
    return ask(api, std::move(request), Envelope::kNotInterestedResponse,
               [](const Envelope& reply) { return reply.not_interested_response().not_interested(); });
}

QCoro::Task<std::vector<PostComment>> api::comments(ApiService& api, std::uint64_t postId)
{
    Envelope request;
    auto* comments = request.mutable_comments_request();
    comments->set_post_id(postId);
    // The cursor is fixed at 0, so each call asks for the same first part of the comments; older
    // ones cannot be reached through this routine.
    comments->set_before_id(0);
    comments->set_limit(0);
    return ask(api, std::move(request), Envelope::kCommentList,
               [](const Envelope& reply) { return listOf(reply.comment_list().comments()); });
}

QCoro::Task<PostComment> api::addComment(ApiService& api, std::uint64_t postId, QString text,
                                         std::uint64_t attachmentId, std::uint64_t replyTo, QString clientCommentId)
{
    Envelope request;
    auto* add = request.mutable_add_comment_request();
    add->set_post_id(postId);
    add->set_text(utf8(text));
    add->set_attachment_id(attachmentId);
    add->set_reply_to(replyTo);
    // Left unset when the caller gave none. For a retry to be recognised, the caller keeps the id
    // and passes it again with the second call.
    if (!clientCommentId.isEmpty())
        add->set_client_comment_id(utf8(clientCommentId));
    return ask(api, std::move(request), Envelope::kAddCommentResponse, [](const Envelope& reply) {
        // A refused comment becomes an exception, so a caller that gets a PostComment knows the
        // reply carried no error text.
        failOnError(reply.add_comment_response().error());
        return reply.add_comment_response().comment();
    });
}

QCoro::Task<LikeCommentResponse> api::likeComment(ApiService& api, std::uint64_t commentId, bool like)
{
    Envelope request;
    auto* likeComment = request.mutable_like_comment_request();
    likeComment->set_comment_id(commentId);
    likeComment->set_like(like);
    return ask(api, std::move(request), Envelope::kLikeCommentResponse, &Envelope::like_comment_response);
}

QCoro::Task<std::vector<Tag>> api::tags(ApiService& api)
{
    Envelope request;
    request.mutable_tags_request();
    return ask(api, std::move(request), Envelope::kTagList,
               [](const Envelope& reply) { return listOf(reply.tag_list().tags()); });
}

// --- stories ---

QCoro::Task<std::vector<StoryAuthor>> api::storyTray(ApiService& api)
{
    Envelope request;
    // The tray is asked for without the limit to followed people; callers have no parameter to
    // change that.
    request.mutable_story_tray_request()->set_following_only(false);
    return ask(api, std::move(request), Envelope::kStoryTrayResponse,
               [](const Envelope& reply) { return listOf(reply.story_tray_response().authors()); });
}

QCoro::Task<std::vector<Story>> api::storiesOf(ApiService& api, std::uint64_t userId)
{
    Envelope request;
    request.mutable_stories_of_request()->set_user_id(userId);
    return ask(api, std::move(request), Envelope::kStoriesResponse,
               [](const Envelope& reply) { return listOf(reply.stories_response().stories()); });
}

QCoro::Task<StoryResponse> api::story(ApiService& api, std::uint64_t id)
{
    Envelope request;
    request.mutable_story_request()->set_id(id);
    // The response is passed on as it is, not turned into none like in `getPost`; `postStory` and
    // `deleteStory` end in the same response type, so one piece of caller code can read all three.
    return ask(api, std::move(request), Envelope::kStoryResponse, &Envelope::story_response);
}

QCoro::Task<StoryResponse> api::postStory(ApiService& api, QString kind, QString text, PostStoryOptions options)
{
    Envelope request;
    auto* post = request.mutable_post_story_request();
    post->set_kind(utf8(kind));
    post->set_media_id(options.mediaId);
    post->set_text(utf8(text));
    post->set_bg(options.bg);
    post->set_link(utf8(options.link));
    // The sticker and the place are set only when given, so their absence can be told from empty
    // messages. `link` is a separate text field and is set either way, empty by default.
    if (options.linkSticker)
        *post->mutable_link_sticker() = *options.linkSticker;
    if (options.place)
        *post->mutable_place() = *options.place;
    if (!options.clientStoryId.isEmpty())
        post->set_client_story_id(utf8(options.clientStoryId));
    // No `failOnError` here: the caller has to look at the response itself to learn how the
    // posting went, unlike with `createPost`.
    return ask(api, std::move(request), Envelope::kStoryResponse, &Envelope::story_response);
}

QCoro::Task<StoryResponse> api::deleteStory(ApiService& api, std::uint64_t id)
{
    Envelope request;
    request.mutable_delete_story_request()->set_id(id);
    return ask(api, std::move(request), Envelope::kStoryResponse, &Envelope::story_response);
}

void api::markStorySeen(ApiService& api, std::uint64_t storyId, QString emoji)
{
    Envelope request;
    auto* seen = request.mutable_mark_story_seen();
    seen->set_story_id(storyId);
    // One message carries both the seen mark and the reaction. The default empty `emoji` makes it
    // a plain seen mark.
    seen->set_emoji(utf8(emoji));
    api.sendQuietly(request);
}

QCoro::Task<std::vector<StoryViewer>> api::storyViewers(ApiService& api, std::uint64_t storyId)
{
    Envelope request;
    request.mutable_story_viewers_request()->set_story_id(storyId);
    return ask(api, std::move(request), Envelope::kStoryViewersResponse,
               [](const Envelope& reply) { return listOf(reply.story_viewers_response().viewers()); });
}

QCoro::Task<std::vector<Story>> api::storyArchive(ApiService& api, std::uint64_t beforeId)
{
    Envelope request;
    auto* archive = request.mutable_story_archive_request();
    archive->set_before_id(beforeId);
    // A page size of 60 is asked for here, while the feed and comment routines send 0. The caller
    // goes on to older stories by passing `beforeId`.
    archive->set_limit(60);
    return ask(api, std::move(request), Envelope::kStoriesResponse,
               [](const Envelope& reply) { return listOf(reply.stories_response().stories()); });
}

// --- reviews ---

QCoro::Task<ReviewsResponse> api::reviews(ApiService& api, std::uint64_t postId)
{
    Envelope request;
    request.mutable_reviews_request()->set_post_id(postId);
    return ask(api, std::move(request), Envelope::kReviewsResponse, &Envelope::reviews_response);
}

QCoro::Task<Review> api::upsertReview(ApiService& api, ReviewUpsertRequest review)
{
    // The caller fills the request message itself, and it is moved into the envelope instead of
    // being rebuilt field by field. New fields of the message therefore need no change here.
    Envelope request;
    *request.mutable_review_upsert_request() = std::move(review);
    return ask(api, std::move(request), Envelope::kReviewChanged,
               [](const Envelope& reply) { return reply.review_changed().review(); });
}

QCoro::Task<Review> api::replyReview(ApiService& api, std::uint64_t reviewId, QString text)
{
    Envelope request;
    // `reply` is the part of the request being filled; the server's reply is called `answer` in
    // the reader below.
    auto* reply = request.mutable_reply_review_request();
    reply->set_review_id(reviewId);
    reply->set_text(utf8(text));
    // Shares its reply kind with `upsertReview`: both give the review as it stands in the reply,
    // so a caller can replace its own copy with it.
    return ask(api, std::move(request), Envelope::kReviewChanged,
               [](const Envelope& answer) { return answer.review_changed().review(); });
}

QCoro::Task<LikeReviewResponse> api::likeReview(ApiService& api, std::uint64_t reviewId, bool like)
{
    Envelope request;
    auto* likeReview = request.mutable_like_review_request();
    likeReview->set_review_id(reviewId);
    likeReview->set_like(like);
    return ask(api, std::move(request), Envelope::kLikeReviewResponse, &Envelope::like_review_response);
}

QCoro::Task<std::vector<WorkReview>> api::workReviews(ApiService& api, std::uint64_t userId, std::uint32_t limit)
{
    Envelope request;
    auto* reviews = request.mutable_work_reviews_request();
    reviews->set_user_id(userId);
    reviews->set_limit(limit);
    return ask(api, std::move(request), Envelope::kWorkReviewsResponse,
               [](const Envelope& reply) { return listOf(reply.work_reviews_response().reviews()); });
}

QCoro::Task<std::optional<WorkReview>> api::workReview(ApiService& api, std::uint64_t reviewId)
{
    Envelope request;
    // Uses the same request and reply kinds as `workReviews`, but sets only the review id; user
    // and limit stay unset.
    request.mutable_work_reviews_request()->set_review_id(reviewId);
    return ask(api, std::move(request), Envelope::kWorkReviewsResponse, [reviewId](const Envelope& reply) {
        for (const WorkReview& review : reply.work_reviews_response().reviews()) {
            // The reply is a list, so the entry is picked by id and not by position. Asked for 7
            // with 5 and 9 in the reply, the result is none, not the first entry.
            if (review.id() == reviewId)
                return std::optional<WorkReview>(review);
        }
        return std::optional<WorkReview>();
    });
}

QCoro::Task<WorkReview> api::saveWorkReview(ApiService& api, SaveWorkReviewRequest review)
{
    Envelope request;
    *request.mutable_save_work_review_request() = std::move(review);
    return ask(api, std::move(request), Envelope::kWorkReviewResponse,
               [](const Envelope& reply) { return reply.work_review_response().review(); });
}

QCoro::Task<WorkReview> api::likeWorkReview(ApiService& api, std::uint64_t id, bool like)
{
    Envelope request;
    auto* likeReview = request.mutable_like_work_review_request();
    likeReview->set_id(id);
    likeReview->set_like(like);
    // Gives the whole review from the reply, where `likeReview` and `likePost` give a small
    // response of their own.
    return ask(api, std::move(request), Envelope::kWorkReviewResponse,
               [](const Envelope& reply) { return reply.work_review_response().review(); });
}

QCoro::Task<std::vector<WorkReview>> api::deleteWorkReview(ApiService& api, std::uint64_t id)
{
    Envelope request;
    request.mutable_delete_work_review_request()->set_id(id);
    // The result is the list the server answers with, not the deleted id as in `deletePost`. An
    // empty list is a valid result and not a failure.
    return ask(api, std::move(request), Envelope::kWorkReviewsResponse,
               [](const Envelope& reply) { return listOf(reply.work_reviews_response().reviews()); });
}

QCoro::Task<std::vector<WorkReview>> api::followedReviewRatings(ApiService& api, std::uint64_t reviewId)
{
    Envelope request;
    request.mutable_work_review_ratings_request()->set_review_id(reviewId);
    return ask(api, std::move(request), Envelope::kWorkReviewsResponse,
               [](const Envelope& reply) { return listOf(reply.work_reviews_response().reviews()); });
}

// --- music library, albums and video positions ---

QCoro::Task<std::optional<Album>> api::album(ApiService& api, std::uint64_t id)
{
    Envelope request;
    request.mutable_album_request()->set_id(id);
    return ask(api, std::move(request), Envelope::kAlbumResponse, [](const Envelope& reply) {
        const AlbumResponse& response = reply.album_response();
        // As with profiles, `found()` decides, so an album that does not exist gives none and not
        // an empty Album.
        return response.found() ? std::optional<Album>(response.album()) : std::nullopt;
    });
}

QCoro::Task<Album> api::saveAlbum(ApiService& api, SaveAlbumRequest album)
{
    Envelope request;
    *request.mutable_save_album_request() = std::move(album);
    return ask(api, std::move(request), Envelope::kAlbumResponse,
               [](const Envelope& reply) { return reply.album_response().album(); });
}

QCoro::Task<std::vector<Album>> api::myAlbums(ApiService& api)
{
    Envelope request;
    request.mutable_my_albums_request();
    return ask(api, std::move(request), Envelope::kAlbumsResponse,
               [](const Envelope& reply) { return listOf(reply.albums_response().albums()); });
}

namespace {
// The reader shared by the three library routines below, whose requests differ but whose replies
// are of the same kind.
std::vector<Attachment> tracksOf(const Envelope& reply) { return listOf(reply.library_response().tracks()); }

}  // namespace

QCoro::Task<std::vector<Attachment>> api::library(ApiService& api)
{
    Envelope request;
    request.mutable_library_request();
    return ask(api, std::move(request), Envelope::kLibraryResponse, tracksOf);
}

QCoro::Task<std::vector<Attachment>> api::libraryAdd(ApiService& api, std::vector<std::uint64_t> attachmentIds)
{
    Envelope request;
    // Several tracks go in one request, while `libraryRemove` takes a single id. The result is the
    // track list of the reply, so callers replace their list with it instead of adding to it.
    apicall::addIds(request.mutable_library_add_request()->mutable_attachment_ids(), attachmentIds);
    return ask(api, std::move(request), Envelope::kLibraryResponse, tracksOf);
}

QCoro::Task<std::vector<Attachment>> api::libraryRemove(ApiService& api, std::uint64_t attachmentId)
{
    Envelope request;
    request.mutable_library_remove_request()->set_attachment_id(attachmentId);
    return ask(api, std::move(request), Envelope::kLibraryResponse, tracksOf);
}

QCoro::Task<VideoPositionResponse> api::videoPosition(ApiService& api, std::uint64_t attachmentId)
{
    Envelope request;
    request.mutable_video_position_request()->set_attachment_id(attachmentId);
    return ask(api, std::move(request), Envelope::kVideoPositionResponse, &Envelope::video_position_response);
}

void api::saveVideoPosition(ApiService& api, std::uint64_t attachmentId, std::uint64_t positionMs, bool finished)
{
    Envelope request;
    auto* position = request.mutable_save_video_position();
    position->set_attachment_id(attachmentId);
    position->set_position_ms(positionMs);
    // `finished` is sent beside the position and not derived from it, so the caller decides when a
    // video counts as finished.
    position->set_finished(finished);
    // No task is returned and no failure reaches the caller, which suits frequent calls during
    // playback: a position that gets lost is made up for by the next one saved.
    api.sendQuietly(request);
}

}  // namespace kestu
