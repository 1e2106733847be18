// Round trips of the routines of profiles, reports, notices, posts, stories,
// reviews and the music library, and the cases that go beyond the table.
#include <gtest/gtest.h>

#include "app/net/api_accounts.h"
#include "app/net/api_content.h"
#include "kestu.pb.h"
#include "tests/services/api_round_trip.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Builds the table for profiles, blocks, reports, appeals, notices and feedback. A row pairs one
// routine call with the request text it must produce, a canned reply and the text its result must
// render to. The first two rows show that the found flag decides a lookup: with found: false the
// result is "none", although that reply still carries a profile with id 8.
std::vector<RoundTrip> profileRows()
{
    // These are designated initializers, so the members must stay in the order RoundTrip declares
    // them: name, call, sent, reply, result, then a flag such as anyReply. A member that is left
    // out takes its default, which is why the rows without an answer can stop after sent.
    return {
        {.name = "profile",
         .call = [](ApiService& api) { return described(api::profile(api, "user", 8)); },
         .sent = R"(profile_request { kind: "user" id: 8 })",
         .reply = R"(profile_response { found: true profile { kind: "user" id: 8 name: "Bob" } })",
         .result = R"(kind: "user" id: 8 name: "Bob")"},
        {.name = "profileNotFound",
         .call = [](ApiService& api) { return described(api::profile(api, "user", 8)); },
         .sent = R"(profile_request { kind: "user" id: 8 })",
         .reply = R"(profile_response { found: false profile { id: 8 } })",
         .result = "none"},
        {.name = "updateProfileRename",
         .call = [](ApiService& api) { return described(api::updateProfile(api, 21, "Lobby")); },
         // A rename sends the name alone: every field left out keeps its value.
         .sent = R"(update_profile_request { chat_id: 21 name: "Lobby" })",
         .reply = R"(profile_response { found: true profile { id: 21 title: "Lobby" } })",
         .result = R"(id: 21 title: "Lobby")"},
        {.name = "updateProfileWholePage",
         .call =
             [](ApiService& api) {
                 // A nested message of its own: the expected frame must contain content {
                 // wall_guests: true }, so the row also covers handing a whole submessage through
                 // the options.
                 ProfileContent content;
                 content.set_wall_guests(true);
                 // The options get values that can be told apart, so a field mapped to the wrong
                 // place shows up in the frame. The chat id 0 is written out as chat_id: 0, and
                 // the two tags become two tags entries. The reply says found: false, which yields
                 // "none" here just as it does for a plain lookup.
                 return described(api::updateProfile(api, 0, "Ann",
                                                     {.description = "hi",
                                                      .tags = QStringList{"cats", "tea"},
                                                      .isPublic = true,
                                                      .handle = "ann",
                                                      .avatarId = 6,
                                                      .joinPolicy = "open",
                                                      .content = content}));
             },
         .sent = R"(update_profile_request { chat_id: 0 description: "hi" tags: "cats" tags: "tea" is_public: true
                    handle: "ann" avatar_id: 6 name: "Ann" join_policy: "open" content { wall_guests: true } })",
         .reply = R"(profile_response { found: false })",
         .result = "none"},
        {.name = "setEmblem",
         .call = [](ApiService& api) { return described(api::setEmblem(api, "star")); },
         .sent = R"(set_emblem_request { emblem: "star" })",
         .reply = R"(profile_response { found: true profile { emblem: "star" } })",
         .result = R"(emblem: "star")"},
        {.name = "setPageDecor",
         .call =
             [](ApiService& api) {
                 ProfilePalette palette;
                 // Protobuf text format prints integers in decimal, so the expected frame holds
                 // 16711680, which is 0xFF * 65536.
                 palette.set_accent(0xFF0000);
                 // The parameters do not follow the order of the fields in the expected text:
                 // decor comes first, then frame, palette, status line, song id and wallpaper id.
                 // "snow" and "gold" are both strings, and 31 and 32 both numbers, so swapping a
                 // pair would still compile. The distinct values are what makes such a swap fail
                 // the row.
                 return described(api::setPageDecor(api, "snow", "gold", palette, "hello", 31, 32));
             },
         .sent = R"(set_page_decor_request { frame: "gold" status_line: "hello" decor: "snow" status_song_id: 31
                    wallpaper_id: 32 palette { accent: 16711680 } })",
         .reply = R"(profile_response { found: true profile { decor: "snow" } })",
         .result = R"(decor: "snow")"},
        {.name = "follow",
         .call = [](ApiService& api) { return described(api::follow(api, 8, true)); },
         .sent = R"(follow_request { user_id: 8 follow: true })",
         .reply = R"(follow_response { user_id: 8 following: true follower_count: 3 })",
         .result = R"(user_id: 8 following: true follower_count: 3)"},
        {.name = "setBlocked",
         .call = [](ApiService& api) { return described(api::setBlocked(api, 8, true)); },
         .sent = R"(set_block_request { user_id: 8 blocked: true hide_me: false })",
         .reply = R"(set_block_response { user_id: 8 blocked: true })",
         .result = "true"},
        {.name = "setBlockedHidingMe",
         .call = [](ApiService& api) { return described(api::setBlocked(api, 8, true, true)); },
         .sent = R"(set_block_request { user_id: 8 blocked: true hide_me: true })",
         .reply = R"(set_block_response { blocked: false })",
         .result = "false"},
        {.name = "blockedUsers",
         .call = [](ApiService& api) { return described(api::blockedUsers(api)); },
         .sent = R"(block_list_request {})",
         .reply = R"(block_list_response { blocked { user { id: 8 } hide_me: true } })",
         .result = R"([{user { id: 8 } hide_me: true}])"},
        {.name = "reportAMessage",
         .call =
             [](ApiService& api) {
                 // The trailing argument 77 is the message id, and the post id after it is left to
                 // its default, which goes out as post_id: 0. This reply has accepted: true and
                 // the one for a post is empty, yet both rows expect the same empty result, so the
                 // flag does not reach the caller.
                 return described(api::report(api, 8, 5, REPORT_REASON_SPAM, "ads", "bots", "chat", 77));
             },
         .sent = R"(report_request { target_user_id: 8 chat_id: 5 message_id: 77 reason: REPORT_REASON_SPAM
                    details: "ads" post_id: 0 sub_reason: "bots" via: "chat" })",
         .reply = R"(report_response { accepted: true })",
         .result = "",
         .anyReply = true},
        {.name = "reportAPost",
         .call =
             [](ApiService& api) {
                 // The post id comes after the message id in the parameter list, so a report on a
                 // post has to pass 0 for the message to get to it. Passing 40 one place earlier
                 // would report message 40 instead. The empty details and sub-reason are still
                 // expected in the frame as empty strings.
                 return described(api::report(api, 8, 0, REPORT_REASON_OTHER, "", "", "feed", 0, 40));
             },
         .sent = R"(report_request { target_user_id: 8 chat_id: 0 message_id: 0 reason: REPORT_REASON_OTHER
                    details: "" post_id: 40 sub_reason: "" via: "feed" })",
         .reply = R"(report_response {})",
         .result = "",
         .anyReply = true},
        {.name = "appeal",
         .call = [](ApiService& api) { return described(api::appeal(api, 40, "it was art")); },
         .sent = R"(appeal_request { post_id: 40 text: "it was art" })",
         .reply = R"(appeal_response { accepted: true restores_at: 1700000000 })",
         .result = R"(accepted: true restores_at: 1700000000)"},
        {.name = "moderationNotices",
         .call = [](ApiService& api) { return described(api::moderationNotices(api)); },
         .sent = R"(moderation_notices_request { mark_seen: false })",
         .reply = R"(moderation_notice_list { notices { id: 1 } unseen: 1 })",
         .result = R"(notices { id: 1 } unseen: 1)"},
        {.name = "moderationNoticesMarkingSeen",
         .call = [](ApiService& api) { return described(api::moderationNotices(api, true)); },
         .sent = R"(moderation_notices_request { mark_seen: true })",
         .reply = R"(moderation_notice_list { unseen: 0 })",
         .result = R"(unseen: 0)"},
        {.name = "notices",
         .call = [](ApiService& api) { return described(api::notices(api)); },
         .sent = R"(notices_request {})",
         .reply = R"(notices_response { notices { id: 1 kind: "like" } })",
         .result = R"([{id: 1 kind: "like"}])"},
        {.name = "noticesSeen",
         .call =
             [](ApiService& api) {
                 // The call is a plain statement with no result to render, so sent() supplies the
                 // value that the row's lambda has to return. The row names no reply and no result
                 // for the same reason.
                 api::noticesSeen(api);
                 return sent();
             },
         .sent = R"(notices_seen_request {})"},
        {.name = "dismissSomeNotices",
         .call =
             [](ApiService& api) {
                 // The ids travel as a repeated field, one ids entry per element, and all goes out
                 // as false when the caller does not pass it.
                 api::dismissNotices(api, {1, 2});
                 return sent();
             },
         .sent = R"(dismiss_notices_request { ids: 1 ids: 2 all: false })"},
        {.name = "dismissAllNotices",
         .call =
             [](ApiService& api) {
                 // An empty repeated field has no text form, so only all: true is left in the
                 // expected frame. Dismissing everything therefore depends on the third argument
                 // and not on the list being empty.
                 api::dismissNotices(api, {}, true);
                 return sent();
             },
         .sent = R"(dismiss_notices_request { all: true })"},
        {.name = "sendFeedback",
         .call = [](ApiService& api) { return described(api::sendFeedback(api, "crash on start", "bug,wish")); },
         .sent = R"(feedback_request { text: "crash on start" tags: "bug,wish" })",
         .reply = R"(feedback_response {})",
         .result = ""},
    };
}

// Builds the table for the feed, posts, likes and comments. Just two rows expect refresh = 1: the
// first page of a channel's posts and a post created in a channel. The same page for a user, a
// later page (before_id 3) and the archive expect none, so a change to the refresh condition in
// ownerPosts has to keep these cases apart.
std::vector<RoundTrip> postRows()
{
    // The getPost rows fix how a read treats failure: a reply with error "hidden" gives "none"
    // even though it also holds post 3, and so does a reply without a post. Writing routines such
    // as createPost behave differently and throw the error text, which
    // AnErrorTextInTheReplyIsARefusal checks.
    return {
        {.name = "feed",
         .call =
             [](ApiService& api) {
                 // The ids 1 and 2 are the posts to leave out and become exclude_ids in the frame.
                 // The caller names no limit, and the frame then carries limit: 0.
                 return described(api::feed(api, {1, 2}, "all"));
             },
         .sent = R"(feed_request { limit: 0 filter: "all" exclude_ids: 1 exclude_ids: 2 })",
         .reply = R"(feed_response { posts { id: 3 } })",
         .result = R"([{id: 3}])"},
        {.name = "ownerPostsOfAUser",
         .call = [](ApiService& api) { return described(api::ownerPosts(api, 8, "user")); },
         .sent = R"(owner_posts_request { owner_kind: "user" owner_id: 8 before_id: 0 limit: 0 archive: false
                    profile_section: "" })",
         .reply = R"(post_list { posts { id: 3 } })",
         .result = R"([{id: 3}])"},
        {.name = "ownerPostsOfAChannel",
         .call = [](ApiService& api) { return described(api::ownerPosts(api, 5, "channel")); },
         .sent = R"(owner_posts_request { owner_kind: "channel" owner_id: 5 before_id: 0 limit: 0 archive: false
                    profile_section: "" })",
         .reply = R"(post_list { posts { id: 3 } })",
         .result = R"([{id: 3}])",
         .refresh = 1},
        {.name = "ownerPostsOfAChannelNextPage",
         .call = [](ApiService& api) { return described(api::ownerPosts(api, 5, "channel", false, 3)); },
         .sent = R"(owner_posts_request { owner_kind: "channel" owner_id: 5 before_id: 3 limit: 0 archive: false
                    profile_section: "" })",
         .reply = R"(post_list {})",
         .result = R"([])"},
        {.name = "ownerPostsOfAChannelArchive",
         .call = [](ApiService& api) { return described(api::ownerPosts(api, 5, "channel", true, 0, "wall")); },
         .sent = R"(owner_posts_request { owner_kind: "channel" owner_id: 5 before_id: 0 limit: 0 archive: true
                    profile_section: "wall" })",
         .reply = R"(post_list {})",
         .result = R"([])"},
        {.name = "getPost",
         .call = [](ApiService& api) { return described(api::getPost(api, 3)); },
         .sent = R"(get_post_request { post_id: 3 })",
         .reply = R"(post_response { post { id: 3 text: "hi" } })",
         .result = R"(id: 3 text: "hi")"},
        {.name = "getPostWithAnError",
         .call = [](ApiService& api) { return described(api::getPost(api, 3)); },
         .sent = R"(get_post_request { post_id: 3 })",
         .reply = R"(post_response { post { id: 3 } error: "hidden" })",
         .result = "none"},
        {.name = "getPostMissing",
         .call = [](ApiService& api) { return described(api::getPost(api, 3)); },
         .sent = R"(get_post_request { post_id: 3 })",
         .reply = R"(post_response {})",
         .result = "none"},
        {.name = "createPostDefaults",
         .call = [](ApiService& api) { return described(api::createPost(api, "user", 1, "roll", true)); },
         .sent = R"(create_post_request { owner_kind: "user" owner_id: 1 kind: "roll" text: "" is_public: true
                    layout: "" mosaic_template: 0 reels_only: false profile_section: "" wall_entry: false })",
         .reply = R"(post_response { post { id: 30 } })",
         .result = R"(id: 30)"},
        {.name = "createPostInAChannel",
         .call =
             [](ApiService& api) {
                 // Reference and place are submessages, so they can be absent altogether. The row
                 // with the defaults expects neither of them in the frame, while its scalars such
                 // as layout: "" and mosaic_template: 0 are written out. This row sets both to
                 // cover the other case.
                 ContentReference reference;
                 reference.set_kind("story");
                 reference.set_id(4);
                 PostPlace place;
                 place.set_name("Park");
                 // The two media ids must arrive in the given order, 11 before 12. The owner kind
                 // "channel" is what sets this row apart for the refresh: the defaults row creates
                 // a post for a user and expects none.
                 return described(api::createPost(api, "channel", 5, "roll", false,
                                                  {.text = "hello",
                                                   .mediaIds = {11, 12},
                                                   .tags = {"cats"},
                                                   .layout = "mosaic",
                                                   .mosaicTemplate = 2,
                                                   .reelsOnly = false,
                                                   .profileSection = "s1",
                                                   .wallEntry = true,
                                                   .reference = reference,
                                                   .place = place}));
             },
         .sent = R"(create_post_request { owner_kind: "channel" owner_id: 5 kind: "roll" text: "hello"
                    is_public: false media_ids: 11 media_ids: 12 tags: "cats" layout: "mosaic" mosaic_template: 2
                    reels_only: false profile_section: "s1" wall_entry: true reference { kind: "story" id: 4 }
                    place { name: "Park" } })",
         .reply = R"(post_response { post { id: 31 } })",
         .result = R"(id: 31)",
         .refresh = 1},
        {.name = "updatePostKeepingTheRest",
         .call = [](ApiService& api) { return described(api::updatePost(api, 30, "new text", true)); },
         .sent = R"(update_post_request { post_id: 30 text: "new text" is_public: true replace_media: false
                    replace_tags: false archived: false set_archived: false layout: "" mosaic_template: 0
                    set_layout: false set_place: false })",
         .reply = R"(post_response { post { id: 30 text: "new text" } })",
         .result = R"(id: 30 text: "new text")"},
        {.name = "updatePostChangingEverything",
         .call =
             [](ApiService& api) {
                 PostPlace place;
                 // Only the latitude is set, so the expected place has no longitude. The value 1.5
                 // is exact in binary floating point and prints as 1.5 without rounding digits.
                 place.set_latitude(1.5);
                 // The request has flags beside its values to tell "leave as it is" from "set to
                 // this". Giving archived, tags and layout is enough to turn on set_archived,
                 // replace_tags and set_layout, while replaceMedia and setPlace are passed by the
                 // caller. The empty QStringList matters: it still yields replace_tags: true with
                 // no tags entry, whereas the row above gives no list and expects replace_tags:
                 // false.
                 return described(api::updatePost(api, 30, "t", false,
                                                  {.archived = true,
                                                   .tags = QStringList(),
                                                   .layout = "carousel",
                                                   .mediaIds = {11},
                                                   .mosaicTemplate = 1,
                                                   .place = place,
                                                   .replaceMedia = true,
                                                   .setPlace = true}));
             },
         .sent = R"(update_post_request { post_id: 30 text: "t" is_public: false media_ids: 11 replace_media: true
                    replace_tags: true archived: true set_archived: true layout: "carousel" mosaic_template: 1
                    set_layout: true place { latitude: 1.5 } set_place: true })",
         .reply = R"(post_response { post { id: 30 } })",
         .result = R"(id: 30)"},
        {.name = "deletePost",
         .call = [](ApiService& api) { return described(api::deletePost(api, 30)); },
         .sent = R"(delete_post_request { post_id: 30 })",
         .reply = R"(post_deleted { post_id: 30 })",
         .result = "30"},
        {.name = "moveProfilePost",
         .call = [](ApiService& api) { return described(api::moveProfilePost(api, 30, "s2")); },
         .sent = R"(move_profile_post_request { post_id: 30 section: "s2" })",
         .reply = R"(post_response { post { id: 30 profile_section: "s2" } })",
         .result = R"(id: 30 profile_section: "s2")"},
        {.name = "likePost",
         .call = [](ApiService& api) { return described(api::likePost(api, 30, true)); },
         .sent = R"(like_post_request { post_id: 30 like: true })",
         .reply = R"(like_post_response { post_id: 30 likes_count: 4 liked_by_me: true })",
         .result = R"(post_id: 30 likes_count: 4 liked_by_me: true)"},
        {.name = "postLikers",
         .call = [](ApiService& api) { return described(api::postLikers(api, 30)); },
         .sent = R"(post_likers_request { post_id: 30 limit: 0 offset: 0 })",
         .reply = R"(post_likers_response { users { id: 8 } })",
         .result = R"([{id: 8}])"},
        {.name = "markPostsSeen",
         .call =
             [](ApiService& api) {
                 // The caller passes only the ids; via: "feed" in the expected frame is filled in
                 // by the routine. No reply is listed, as nothing waits for one.
                 api::markPostsSeen(api, {30, 31});
                 return sent();
             },
         .sent = R"(mark_posts_seen_request { post_ids: 30 post_ids: 31 via: "feed" })",
         .quiet = true},
        {.name = "setNotInterested",
         .call = [](ApiService& api) { return described(api::setNotInterested(api, 30, true)); },
         .sent = R"(not_interested_request { post_id: 30 not_interested: true })",
         .reply = R"(not_interested_response { post_id: 30 not_interested: true })",
         .result = "true"},
        {.name = "comments",
         .call = [](ApiService& api) { return described(api::comments(api, 30)); },
         .sent = R"(comments_request { post_id: 30 before_id: 0 limit: 0 })",
         .reply = R"(comment_list { comments { id: 1 } comments { id: 2 reply_to: 1 } })",
         .result = R"([{id: 1}, {id: 2 reply_to: 1}])"},
        {.name = "addComment",
         .call = [](ApiService& api) { return described(api::addComment(api, 30, "nice")); },
         .sent = R"(add_comment_request { post_id: 30 text: "nice" attachment_id: 0 reply_to: 0 })",
         .reply = R"(add_comment_response { comment { id: 3 text: "nice" } })",
         .result = R"(id: 3 text: "nice")"},
        {.name = "addCommentReplying",
         .call = [](ApiService& api) { return described(api::addComment(api, 30, "", 50, 1)); },
         .sent = R"(add_comment_request { post_id: 30 text: "" attachment_id: 50 reply_to: 1 })",
         .reply = R"(add_comment_response { comment { id: 4 } error: "" })",
         .result = R"(id: 4)"},
        {.name = "likeComment",
         .call = [](ApiService& api) { return described(api::likeComment(api, 3, false)); },
         .sent = R"(like_comment_request { comment_id: 3 like: false })",
         .reply = R"(like_comment_response { comment_id: 3 likes_count: 0 })",
         .result = R"(comment_id: 3 likes_count: 0)"},
        {.name = "tags",
         .call = [](ApiService& api) { return described(api::tags(api)); },
         .sent = R"(tags_request {})",
         .reply = R"(tag_list { tags { id: 1 slug: "cats" } })",
         .result = R"([{id: 1 slug: "cats"}])"},
    };
}

// Builds the table for stories. Posting, reading and deleting a story hand back the whole
// response, ok flag included. A refusal is thus an ordinary result here: the reply with ok: false
// and "too_many" is rendered as it came, where createPost would throw. Callers of these routines
// have to look at ok themselves.
std::vector<RoundTrip> storyRows()
{
    // The two archive rows show the paging: the first page goes out with before_id: 0, and the id
    // 59 it returned is passed back to ask for older stories. An empty reply gives an empty list,
    // "[]", and not "none". Unlike the post lists, which send limit: 0, the archive names a page
    // size of 60.
    return {
        {.name = "storyTray",
         .call = [](ApiService& api) { return described(api::storyTray(api)); },
         .sent = R"(story_tray_request { following_only: false })",
         .reply = R"(story_tray_response { authors { user { id: 8 } all_seen: true } })",
         .result = R"([{user { id: 8 } all_seen: true}])"},
        {.name = "storiesOf",
         .call = [](ApiService& api) { return described(api::storiesOf(api, 8)); },
         .sent = R"(stories_of_request { user_id: 8 })",
         .reply = R"(stories_response { stories { id: 60 } })",
         .result = R"([{id: 60}])"},
        {.name = "story",
         .call = [](ApiService& api) { return described(api::story(api, 60)); },
         .sent = R"(story_request { id: 60 })",
         .reply = R"(story_response { ok: true story { id: 60 } })",
         .result = R"(ok: true story { id: 60 })"},
        {.name = "postStoryText",
         .call = [](ApiService& api) { return described(api::postStory(api, "text", "hi")); },
         .sent = R"(post_story_request { kind: "text" media_id: 0 text: "hi" bg: 0 link: "" })",
         .reply = R"(story_response { ok: true story { id: 61 } })",
         .result = R"(ok: true story { id: 61 })"},
        {.name = "postStoryWithEverything",
         .call =
             [](ApiService& api) {
                 // The sticker and the place are optional submessages. The text story above sets
                 // neither and expects neither in its frame, while its media_id, bg and link are
                 // still written as 0, 0 and "".
                 StoryLinkSticker sticker;
                 sticker.set_label("read");
                 PostPlace place;
                 place.set_name("Park");
                 // The kind and the text are positional and the rest goes through the options, so
                 // a photo story has to pass an empty text to get to them. The plain link and the
                 // link sticker are separate fields, and the frame must carry both.
                 return described(api::postStory(
                     api, "photo", "",
                     {.bg = 7, .link = "https://example.org", .linkSticker = sticker, .mediaId = 70, .place = place}));
             },
         .sent = R"(post_story_request { kind: "photo" media_id: 70 text: "" bg: 7 link: "https://example.org"
                    link_sticker { label: "read" } place { name: "Park" } })",
         .reply = R"(story_response { ok: false error: "too_many" })",
         .result = R"(ok: false error: "too_many")"},
        {.name = "deleteStory",
         .call = [](ApiService& api) { return described(api::deleteStory(api, 61)); },
         .sent = R"(delete_story_request { id: 61 })",
         .reply = R"(story_response { ok: true })",
         .result = R"(ok: true)"},
        {.name = "markStorySeen",
         .call =
             [](ApiService& api) {
                 // Without a reaction the frame still has an emoji field, which is the empty
                 // string.
                 api::markStorySeen(api, 60);
                 return sent();
             },
         .sent = R"(mark_story_seen { story_id: 60 emoji: "" })",
         .quiet = true},
        {.name = "markStorySeenWithAReaction",
         .call =
             [](ApiService& api) {
                 // A reaction uses the same frame as a plain view and differs only in the emoji,
                 // so there is no second message to keep in step.
                 api::markStorySeen(api, 60, "fire");
                 return sent();
             },
         .sent = R"(mark_story_seen { story_id: 60 emoji: "fire" })",
         .quiet = true},
        {.name = "storyViewers",
         .call = [](ApiService& api) { return described(api::storyViewers(api, 60)); },
         .sent = R"(story_viewers_request { story_id: 60 })",
         .reply = R"(story_viewers_response { viewers { user { id: 8 } emoji: "fire" } })",
         .result = R"([{user { id: 8 } emoji: "fire"}])"},
        {.name = "storyArchive",
         .call = [](ApiService& api) { return described(api::storyArchive(api)); },
         .sent = R"(story_archive_request { before_id: 0 limit: 60 })",
         .reply = R"(stories_response { stories { id: 59 } })",
         .result = R"([{id: 59}])"},
        {.name = "storyArchiveOlder",
         .call = [](ApiService& api) { return described(api::storyArchive(api, 59)); },
         .sent = R"(story_archive_request { before_id: 59 limit: 60 })",
         .reply = R"(stories_response {})",
         .result = R"([])"},
    };
}

// Builds the table for post reviews and work reviews. workReview has no request of its own: it
// sends work_reviews_request with a review_id and searches the returned list for that id. With 90
// and 91 in the reply it must pick 91, and with 90 alone it must give "none". Taking the first
// entry would fail both rows.
std::vector<RoundTrip> reviewRows()
{
    return {
        {.name = "reviews",
         .call = [](ApiService& api) { return described(api::reviews(api, 30)); },
         .sent = R"(reviews_request { post_id: 30 })",
         .reply = R"(reviews_response { post_id: 30 may_review: true })",
         .result = R"(post_id: 30 may_review: true)"},
        {.name = "upsertReview",
         .call =
             [](ApiService& api) {
                 // upsertReview takes a finished request, so the caller decides which fields are
                 // present. Only post_id and rating are set here, and nothing else may appear in
                 // the frame. The review id 80 comes from the reply.
                 ReviewUpsertRequest request;
                 request.set_post_id(30);
                 request.set_rating(5);
                 return described(api::upsertReview(api, request));
             },
         .sent = R"(review_upsert_request { post_id: 30 rating: 5 })",
         .reply = R"(review_changed { review { id: 80 rating: 5 } })",
         .result = R"(id: 80 rating: 5)"},
        {.name = "replyReview",
         .call = [](ApiService& api) { return described(api::replyReview(api, 80, "thanks")); },
         .sent = R"(reply_review_request { review_id: 80 text: "thanks" })",
         .reply = R"(review_changed { review { id: 80 replies { text: "thanks" } } })",
         .result = R"(id: 80 replies { text: "thanks" })"},
        {.name = "likeReview",
         .call = [](ApiService& api) { return described(api::likeReview(api, 80, true)); },
         .sent = R"(like_review_request { review_id: 80 like: true })",
         .reply = R"(like_review_response { review_id: 80 likes_count: 1 liked_by_me: true })",
         .result = R"(review_id: 80 likes_count: 1 liked_by_me: true)"},
        {.name = "workReviews",
         .call = [](ApiService& api) { return described(api::workReviews(api, 8)); },
         .sent = R"(work_reviews_request { user_id: 8 limit: 0 })",
         .reply = R"(work_reviews_response { user_id: 8 reviews { id: 90 } })",
         .result = R"([{id: 90}])"},
        {.name = "workReviewsWithALimit",
         .call = [](ApiService& api) { return described(api::workReviews(api, 8, 3)); },
         .sent = R"(work_reviews_request { user_id: 8 limit: 3 })",
         .reply = R"(work_reviews_response {})",
         .result = R"([])"},
        {.name = "workReview",
         .call = [](ApiService& api) { return described(api::workReview(api, 91)); },
         .sent = R"(work_reviews_request { review_id: 91 })",
         .reply = R"(work_reviews_response { reviews { id: 90 } reviews { id: 91 title: "Dune" } })",
         .result = R"(id: 91 title: "Dune")"},
        {.name = "workReviewAmongOthersOnly",
         .call = [](ApiService& api) { return described(api::workReview(api, 91)); },
         .sent = R"(work_reviews_request { review_id: 91 })",
         .reply = R"(work_reviews_response { reviews { id: 90 } })",
         .result = "none"},
        {.name = "saveWorkReview",
         .call =
             [](ApiService& api) {
                 // As with upsertReview, the request goes out as the caller built it. The
                 // replace_photos flag is set without adding a photo, so the frame holds the flag
                 // alone and the routine must not drop it because the list is empty.
                 SaveWorkReviewRequest request;
                 request.set_title("Dune");
                 request.set_replace_photos(true);
                 return described(api::saveWorkReview(api, request));
             },
         .sent = R"(save_work_review_request { title: "Dune" replace_photos: true })",
         .reply = R"(work_review_response { review { id: 92 title: "Dune" } })",
         .result = R"(id: 92 title: "Dune")"},
        {.name = "likeWorkReview",
         .call = [](ApiService& api) { return described(api::likeWorkReview(api, 92, true)); },
         .sent = R"(like_work_review_request { id: 92 like: true })",
         .reply = R"(work_review_response { review { id: 92 liked_by_me: true } })",
         .result = R"(id: 92 liked_by_me: true)"},
        {.name = "deleteWorkReview",
         .call = [](ApiService& api) { return described(api::deleteWorkReview(api, 92)); },
         .sent = R"(delete_work_review_request { id: 92 })",
         .reply = R"(work_reviews_response { reviews { id: 90 } })",
         .result = R"([{id: 90}])"},
        {.name = "followedReviewRatings",
         .call = [](ApiService& api) { return described(api::followedReviewRatings(api, 92)); },
         .sent = R"(work_review_ratings_request { review_id: 92 })",
         .reply = R"(work_reviews_response { reviews { id: 93 rating: 8 } })",
         .result = R"([{id: 93 rating: 8}])"},
    };
}

// Builds the table for albums, the library and video positions. The albumNotFound reply leaves
// found out altogether, which reads as false in protobuf, so the result is "none" although an
// album is present. Adding to and removing from the library both render the tracks of the reply:
// after removing 2 the expected list is the returned track 3.
std::vector<RoundTrip> musicRows()
{
    return {
        {.name = "album",
         .call = [](ApiService& api) { return described(api::album(api, 100)); },
         .sent = R"(album_request { id: 100 })",
         .reply = R"(album_response { found: true album { id: 100 title: "Blue" } })",
         .result = R"(id: 100 title: "Blue")"},
        {.name = "albumNotFound",
         .call = [](ApiService& api) { return described(api::album(api, 100)); },
         .sent = R"(album_request { id: 100 })",
         .reply = R"(album_response { album { id: 100 } })",
         .result = "none"},
        {.name = "saveAlbum",
         .call =
             [](ApiService& api) {
                 // The finished request is passed on unchanged, with the one track id as a single
                 // track_ids entry. It has no album id; the 101 in the result is taken from the
                 // reply.
                 SaveAlbumRequest request;
                 request.set_title("Blue");
                 request.add_track_ids(1);
                 return described(api::saveAlbum(api, request));
             },
         .sent = R"(save_album_request { title: "Blue" track_ids: 1 })",
         .reply = R"(album_response { found: true album { id: 101 } })",
         .result = R"(id: 101)"},
        {.name = "myAlbums",
         .call = [](ApiService& api) { return described(api::myAlbums(api)); },
         .sent = R"(my_albums_request {})",
         .reply = R"(albums_response { albums { id: 100 } albums { id: 101 } })",
         .result = R"([{id: 100}, {id: 101}])"},
        {.name = "library",
         .call = [](ApiService& api) { return described(api::library(api)); },
         .sent = R"(library_request {})",
         .reply = R"(library_response { tracks { id: 1 title: "Song" } })",
         .result = R"([{id: 1 title: "Song"}])"},
        {.name = "libraryAdd",
         .call =
             [](ApiService& api) {
                 // Both ids travel in one request, so adding several tracks costs one round trip
                 // and gives one list back.
                 return described(api::libraryAdd(api, {2, 3}));
             },
         .sent = R"(library_add_request { attachment_ids: 2 attachment_ids: 3 })",
         .reply = R"(library_response { tracks { id: 2 } tracks { id: 3 } })",
         .result = R"([{id: 2}, {id: 3}])"},
        {.name = "libraryRemove",
         .call = [](ApiService& api) { return described(api::libraryRemove(api, 2)); },
         .sent = R"(library_remove_request { attachment_id: 2 })",
         .reply = R"(library_response { tracks { id: 3 } })",
         .result = R"([{id: 3}])"},
        {.name = "videoPosition",
         .call = [](ApiService& api) { return described(api::videoPosition(api, 5)); },
         .sent = R"(video_position_request { attachment_id: 5 })",
         .reply = R"(video_position_response { attachment_id: 5 position_ms: 61000 updated_at: 1700000000 })",
         .result = R"(attachment_id: 5 position_ms: 61000 updated_at: 1700000000)"},
        {.name = "saveVideoPosition",
         .call =
             [](ApiService& api) {
                 // Positions are in milliseconds, so 61000 is one minute and one second, the same
                 // unit that videoPosition reads back above. finished is expected in the frame
                 // even when it is false.
                 api::saveVideoPosition(api, 5, 61000, false);
                 return sent();
             },
         .sent = R"(save_video_position { attachment_id: 5 position_ms: 61000 finished: false })",
         .quiet = true},
    };
}

// The table functions sit in an unnamed namespace and are used nowhere else, so a table that is
// not named here would never run. A new table needs its own line.
KESTU_ROUND_TRIPS(Profiles, profileRows());
KESTU_ROUND_TRIPS(Posts, postRows());
KESTU_ROUND_TRIPS(Stories, storyRows());
KESTU_ROUND_TRIPS(Reviews, reviewRows());
KESTU_ROUND_TRIPS(Music, musicRows());

using ApiRoutineTest = ApiFixture;

// Replies that carry an error text of their own fail with that text.
TEST_F(ApiRoutineTest, AnErrorTextInTheReplyIsARefusal)
{
    // One refusal: the routine to call, the request the fake server answers, and how to put the
    // error into the reply. The name serves only to tell the cases apart when one fails.
    struct Case {
        const char* name;
        std::function<QCoro::Task<std::string>(ApiService&)> call;
        // Handlers are registered by request type, so the cases need different values here; two
        // cases with the same one would compete for a single handler.
        Envelope::PayloadCase request;
        // Writes the error into the reply. The mutable_ accessor also selects which member of the
        // envelope's payload is set, so this function decides the type of the reply as well as its
        // text.
        std::function<void(Envelope&)> fail;
    };
    // createPost goes to a channel on purpose: a successful one raises the refresh count, so the
    // check below that it stays the same means something. The first three cases share
    // post_response and differ in the request. endSession belongs to the account routines and is
    // here because its reply carries an error text too.
    const std::vector<Case> cases = {
        {"createPost", [](ApiService& a) { return described(api::createPost(a, "channel", 5, "roll", true)); },
         Envelope::kCreatePostRequest, [](Envelope& e) { e.mutable_post_response()->set_error("adult_media"); }},
        {"updatePost", [](ApiService& a) { return described(api::updatePost(a, 30, "t", true)); },
         Envelope::kUpdatePostRequest, [](Envelope& e) { e.mutable_post_response()->set_error("adult_media"); }},
        {"moveProfilePost", [](ApiService& a) { return described(api::moveProfilePost(a, 30, "s")); },
         Envelope::kMoveProfilePostRequest, [](Envelope& e) { e.mutable_post_response()->set_error("adult_media"); }},
        {"addComment", [](ApiService& a) { return described(api::addComment(a, 30, "x")); },
         Envelope::kAddCommentRequest, [](Envelope& e) { e.mutable_add_comment_response()->set_error("adult_media"); }},
        {"endSession", [](ApiService& a) { return described(api::endSession(a, 3)); }, Envelope::kEndSessionRequest,
         [](Envelope& e) { e.mutable_end_session_response()->set_error("adult_media"); }},
        {"sendFeedback", [](ApiService& a) { return described(api::sendFeedback(a, "x", "bug")); },
         Envelope::kFeedbackRequest, [](Envelope& e) { e.mutable_feedback_response()->set_error("adult_media"); }},
    };
    for (const Case& c : cases) {
        Envelope reply;
        c.fail(reply);
        // The handler captures the reply by value. It is called long after this iteration has
        // ended, when a reference to the local envelope would dangle.
        server.on(c.request, [reply](const Envelope&) { return reply; });
    }
    open();
    std::vector<Post> created;
    // The callback holds a reference to created, so the vector is declared first and outlives the
    // listener. It covers the whole loop, and one check after it is enough for all the cases.
    auto listening = api.postsCreated.listen([&](const Post& post) { created.push_back(post); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The api object is shared by all the cases, so the count is compared with its value just
        // before the call and not with zero.
        const int refreshBefore = api.chatListRefresh();
        try {
            await(c.call(api));
            // Reached only if the call returned normally. ADD_FAILURE does not end the test, so
            // the remaining cases still run. An exception of another type is not caught here and
            // would end the whole test as a failure.
            ADD_FAILURE() << "succeeded";
        } catch (const ApiException& e) {
            // The message must be the server's text word for word, since callers may tell refusals
            // apart by it.
            EXPECT_EQ(e.message(), QStringLiteral("adult_media"));
        }
        EXPECT_EQ(api.chatListRefresh(), refreshBefore);
    }
    // Finding nothing proves little while a publication may still be pending, so the test settles
    // before it looks at the list.
    FakeClock::settle();
    EXPECT_TRUE(created.empty());
}

// Creates three posts and moves one, then checks which ids reach postsCreated. Posts 2 and 3 must
// stay out for different reasons: 2 is marked reels only by the caller, 3 by the server's reply.
// Either mark alone is enough to hold a post back.
TEST_F(ApiRoutineTest, NewPostsArePublishedUnlessForReelsOnly)
{
    server.on(Envelope::kCreatePostRequest, [](const Envelope& request) {
        Envelope reply;
        Post* post = reply.mutable_post_response()->mutable_post();
        post->set_id(request.create_post_request().mosaic_template());  // the test's tag for the post
        // The reply is marked reels only for the text "server-reels" alone. Post 2 asks for reels
        // only with an empty text and so gets false back, which means that only the caller's own
        // option can keep it from being published.
        post->set_reels_only(request.create_post_request().text() == "server-reels");
        return reply;
    });
    server.on(Envelope::kMoveProfilePostRequest, [](const Envelope& request) {
        Envelope reply;
        // Echoes the id from the request, so the moved post can be recognised as 4 in the list of
        // published ids.
        reply.mutable_post_response()->mutable_post()->set_id(request.move_profile_post_request().post_id());
        return reply;
    });
    open();
    std::vector<std::uint64_t> created;
    auto listening = api.postsCreated.listen([&](const Post& post) { created.push_back(post.id()); });

    // The plain case: neither the request nor the reply is marked, so id 1 must be published.
    await(api::createPost(api, "user", 1, "roll", true, {.mosaicTemplate = 1}));
    await(api::createPost(api, "user", 1, "vertical", true, {.mosaicTemplate = 2, .reelsOnly = true}));
    // The caller does not set reelsOnly here; the mark comes back in the reply. A routine that
    // looked only at its own options would publish 3.
    await(api::createPost(api, "user", 1, "vertical", true, {.text = "server-reels", .mosaicTemplate = 3}));
    // Moving a post to a profile section publishes it through the same event as creating one, so
    // listeners of postsCreated can also receive posts that existed before.
    await(api::moveProfilePost(api, 4, "s1"));
    FakeClock::settle();
    // The comparison covers order and count as well: 1 before 4, each published once.
    EXPECT_EQ(created, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(api.chatListRefresh(), 0);  // no channel among them
}

// Checks for silence in two situations: the three quiet routines before there is a connection, and
// an empty list of seen posts once there is one. Silence cannot be observed directly, so a ping is
// sent last and must be the only frame the server received.
TEST_F(ApiRoutineTest, NoFrameForNoSeenPostsNorForAStoryWithoutASocket)
{
    // These three calls come before open() and must neither fail nor be kept for later. If one
    // were queued until the connection opens, the server would receive more than the ping.
    api::markPostsSeen(api, {});
    api::markStorySeen(api, 60);
    api::saveVideoPosition(api, 5, 1, true);
    open();
    // Repeated with the connection open, because the first call could have stayed silent merely
    // for want of a socket. Now only the empty list can be the reason.
    api::markPostsSeen(api, {});
    // The ping is awaited below, so the server has to answer it; the pong needs no content beyond
    // being the selected payload.
    server.on(Envelope::kPing, [](const Envelope&) {
        Envelope pong;
        pong.mutable_pong();
        return pong;
    });
    // A request after them shows that nothing went out before it.
    await(api.ping());
    // ASSERT and not EXPECT, because the next line reads the first element and must not run on an
    // empty list.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].payload_case(), Envelope::kPing);
}

}  // namespace
}  // namespace kestu::tests
