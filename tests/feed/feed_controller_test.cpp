// The post lists and the feed's paging, against the fake server.
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_sync.h"
#include "app/l10n/app_localizations.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Without a video the post carries a picture, which neither tab lists: the posts tab drops
// vertical posts altogether and the videos tab wants a video. The attachment's id is ten times the
// post's, so attachments of different posts do not collide.
Post vertical(std::uint64_t id, bool withVideo)
{
    return feedPost(id, "vertical", {feedMedia(id * 10, withVideo ? "video/mp4" : "image/jpeg")});
}

class FeedControllerTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        open();
    }

    // One entry for each feed request, in the order received, so entry n shows what the client
    // already knew when it sent request n. clearReceived() starts the count again.
    std::vector<std::vector<std::uint64_t>> excludesSent() const
    {
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& request : server.received(Envelope::kFeedRequest)) {
            const auto& ids = request.feed_request().exclude_ids();
            out.emplace_back(ids.begin(), ids.end());
        }
        return out;
    }

    // Answers each feed request with the next page of `pages`; an exhausted
    // list answers with an empty page.
    void servePages(std::vector<std::vector<Post>> pages)
    {
        // The pages still to serve are shared through a pointer, because the handler has to use
        // them up from one request to the next. Another call of servePages replaces the handler
        // together with whatever pages were left.
        auto left = std::make_shared<std::vector<std::vector<Post>>>(std::move(pages));
        server.on(Envelope::kFeedRequest, [left](const Envelope&) {
            if (left->empty())
                return std::optional<Envelope>(feedReply({}));
            // Copied before the erase, which would otherwise take the page away from under the
            // reply.
            auto page = left->front();
            left->erase(left->begin());
            return std::optional<Envelope>(feedReply(page));
        });
    }

    // Built together with the fixture, before SetUp opens the connection; `api` belongs to the
    // base class and so already exists.
    FeedController feed{api};
};

struct PageCase {
    const char* name;
    FeedTab tab;
    std::vector<std::vector<Post>> pages;
    std::vector<std::uint64_t> listed;
    bool exhausted;
    // How many requests a single refresh() sends. It is more than one when a page is filtered out
    // completely and the controller goes on to the next by itself.
    int requests;
};

TEST_F(FeedControllerTest, APageKeepsWhatItsTabShowsAndEndsOnlyOnNothingNew)
{
    // What ends the feed is a page without new ids, not a page without posts to list. Posts 7 and
    // 8 are both dropped by the posts tab, but they are new, so the next page is asked for. When
    // the server repeats 7 there is nothing new, and going on could loop for ever.
    const std::vector<PageCase> cases = {
        {"posts tab drops every vertical post", FeedTab::posts,
         {{feedPost(1), vertical(2, true), feedPost(3, "article")}}, {1, 3}, false, 1},
        {"videos tab keeps vertical posts with a video only", FeedTab::videos,
         {{vertical(1, true), vertical(2, false), feedPost(3), vertical(4, true)}}, {1, 4}, false, 1},
        {"duplicates inside a reply are dropped", FeedTab::posts, {{feedPost(5), feedPost(5), feedPost(6)}}, {5, 6},
         false, 1},
        {"an empty page ends the feed", FeedTab::posts, {{}}, {}, true, 1},
        {"a page of only filtered posts asks the next page", FeedTab::posts,
         {{vertical(7, true), vertical(8, true)}, {feedPost(9)}}, {9}, false, 2},
        {"filtered pages then an empty one end the feed", FeedTab::posts, {{vertical(7, true)}, {}}, {}, true, 2},
        {"a filtered page repeated by the server ends the feed", FeedTab::posts,
         {{vertical(7, true)}, {vertical(7, true)}}, {}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearReceived();
        // A controller for each case, so that listed posts, excluded ids and the tab do not carry
        // over.
        FeedController controller(api);
        if (c.tab == FeedTab::videos) {
            // Switching the tab loads a page at once. An empty one lets that load finish without
            // listing anything, and its request is then cleared so that only those of refresh()
            // are counted.
            servePages({{}});
            await(controller.setTab(FeedTab::videos));
            server.clearReceived();
            controller.setPosts({});
            // setTab's own page came back empty: start again in this tab.
        }
        servePages(c.pages);
        await(controller.refresh());
        EXPECT_EQ(idsOf(controller.posts()), c.listed);
        EXPECT_EQ(controller.exhausted(), c.exhausted);
        EXPECT_FALSE(controller.loading());
        const auto sent = server.received(Envelope::kFeedRequest);
        // An assertion, because the next lines read the first request and need at least one.
        ASSERT_EQ(int(sent.size()), c.requests);
        EXPECT_EQ(sent.front().feed_request().filter(), c.tab == FeedTab::videos ? "vertical" : "posts");
        // Zero is what an unset number reads as in protobuf: the request names no page size.
        EXPECT_EQ(sent.front().feed_request().limit(), 0u);
    }
}

TEST_F(FeedControllerTest, FilteredIdsAndListedIdsAreExcludedFromLaterPages)
{
    // The first loadMore() lists 1 and filters 2. The second gets only 3, filters it and asks
    // again by itself, which brings 4; so two calls send three requests. The last page repeats 4
    // for the third call.
    servePages({{feedPost(1), vertical(2, true)}, {vertical(3, true)}, {feedPost(4)}, {feedPost(4)}});
    await(feed.loadMore());
    await(feed.loadMore());
    EXPECT_EQ(idsOf(feed.posts()), (std::vector<std::uint64_t>{1, 4}));
    const auto sent = excludesSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], std::vector<std::uint64_t>{});
    // Post 2 was never listed, but its id has to be sent too, or the server could offer the same
    // filtered post again and again.
    EXPECT_EQ(sent[1], (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(sent[2], (std::vector<std::uint64_t>{1, 2, 3}));

    // A page of an already listed post ends the feed; refresh starts over.
    await(feed.loadMore());
    EXPECT_TRUE(feed.exhausted());
    await(feed.loadMore());
    EXPECT_EQ(excludesSent().size(), 4u) << "an exhausted feed sends nothing";
    servePages({{feedPost(8)}});
    await(feed.refresh());
    EXPECT_FALSE(feed.exhausted());
    // refresh() forgets the excluded ids as well as the posts; if it kept them, the newest posts
    // already seen could not come back.
    EXPECT_EQ(excludesSent().back(), std::vector<std::uint64_t>{});
    EXPECT_EQ(idsOf(feed.posts()), std::vector<std::uint64_t>{8});
}

TEST_F(FeedControllerTest, ASecondLoadWhileOneIsUnderWaySendsNothing)
{
    // No reply is sent, so the first load stays under way until the test answers it by hand.
    server.on(Envelope::kFeedRequest, [](const Envelope&) { return std::optional<Envelope>(); });
    auto first = feed.loadMore();
    const auto held = server.waitForRequest(Envelope::kFeedRequest);
    ASSERT_TRUE(held);
    EXPECT_TRUE(feed.loading());
    // Returns although the first load is unfinished: the second call neither waits for it nor
    // sends a request.
    await(feed.loadMore());
    EXPECT_EQ(server.received(Envelope::kFeedRequest).size(), 1u);
    server.reply(*held, feedReply({feedPost(1)}));
    await(std::move(first));
    EXPECT_FALSE(feed.loading());
    EXPECT_EQ(idsOf(feed.posts()), std::vector<std::uint64_t>{1});
}

// Each move makes the load already under way obsolete. Its reply must then be dropped whole, since
// clearing the loading flag would make the newer load look finished.
TEST_F(FeedControllerTest, ALateReplyChangesNothingNotEvenTheLoadingFlag)
{
    enum class Move { refresh, setTab, dispose };
    for (const Move move : {Move::refresh, Move::setTab, Move::dispose}) {
        SCOPED_TRACE(int(move));
        server.clearReceived();
        FeedController controller(api);
        // Requests in the order they came: the front one belongs to the old load, the back one to
        // the newer load if the move started one.
        std::vector<Envelope> held;
        server.on(Envelope::kFeedRequest, [&held](const Envelope& request) {
            held.push_back(request);
            return std::optional<Envelope>();
        });
        auto old = controller.loadMore();
        ASSERT_TRUE(server.waitForRequest(Envelope::kFeedRequest));
        // Stays empty for dispose, which starts no new load and has no second reply to wait for.
        std::optional<QCoro::Task<void>> newer;
        if (move == Move::refresh)
            newer.emplace(controller.refresh());
        else if (move == Move::setTab)
            newer.emplace(controller.setTab(FeedTab::videos));
        else
            controller.dispose();
        if (newer) {
            ASSERT_TRUE(server.waitForRequest(Envelope::kFeedRequest));
        }
        // Compared with itself afterwards rather than with a fixed value, because the moves leave
        // the flag in different states: a refresh has a load of its own under way, a disposed
        // controller has not.
        const bool loadingBefore = controller.loading();

        // Created only now, so notifications sent by the move itself are not counted.
        QSignalSpy notified(&controller, &PostListController::changed);
        server.reply(held.front(), feedReply({feedPost(1)}));
        await(std::move(old));
        EXPECT_TRUE(controller.isEmpty());
        EXPECT_EQ(controller.loading(), loadingBefore);
        EXPECT_EQ(notified.count(), 0);
        if (newer) {
            // One post for each tab, so the id that ends up listed shows which filter was applied:
            // 3 after a refresh in the posts tab, 2 after the switch to videos.
            server.reply(held.back(), feedReply({vertical(2, true), feedPost(3)}));
            await(std::move(*newer));
            EXPECT_FALSE(controller.loading());
            EXPECT_EQ(idsOf(controller.posts()),
                      std::vector<std::uint64_t>{move == Move::setTab ? 2u : 3u});
        }
    }
}

TEST_F(FeedControllerTest, AFailedPageKeepsThePostsAndRetryClearsTheText)
{
    servePages({{feedPost(1)}});
    await(feed.loadMore());
    server.refuse(Envelope::kFeedRequest, "busy");
    await(feed.loadMore());
    ASSERT_TRUE(feed.errorText());
    // The viewer gets a general sentence, not the server's reason "busy".
    EXPECT_EQ(*feed.errorText(), QStringLiteral("Could not load the feed"));
    EXPECT_FALSE(feed.loading());
    EXPECT_EQ(idsOf(feed.posts()), std::vector<std::uint64_t>{1});

    servePages({{feedPost(2)}});
    // Continues where the failed page stopped: post 2 is added behind post 1, whereas refresh()
    // would have started over.
    await(feed.retry());
    EXPECT_FALSE(feed.errorText());
    EXPECT_EQ(idsOf(feed.posts()), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(FeedControllerTest, SettingTheSameTabDoesNotReload)
{
    // A new controller starts in the posts tab, so this sets the value it already has.
    await(feed.setTab(FeedTab::posts));
    EXPECT_TRUE(server.received(Envelope::kFeedRequest).empty());
}

struct LikeCase {
    const char* name;
    bool liked;
    std::uint32_t count;
    bool fails;
    bool expectLiked;
    std::uint32_t expectShown;  // after the tap, before the reply
    // After the reply: the server's 9 if it succeeded, otherwise the count from before the tap.
    std::uint32_t expectSettled;
};

TEST_F(FeedControllerTest, LikesFlipAtOnceAndSettleOnTheServersValues)
{
    // The count is unsigned, so an unlike at 0 has to stay there instead of wrapping, and a like
    // at 1 << 30 does not go past that ceiling. In both cases the shown count does not move, so
    // undoing a failed tap by adding or taking one would give 1 or (1 << 30) - 1. The state before
    // the tap has to be remembered and put back.
    const std::vector<LikeCase> cases = {
        {"like", false, 4, false, true, 5, 9},
        {"unlike at zero stays at zero", true, 0, false, false, 0, 9},
        {"like at the ceiling stays there", false, 1u << 30, false, true, 1u << 30, 9},
        {"a failed like restores the state before the tap", false, 4, true, true, 5, 4},
        {"a failed unlike at zero restores zero, not one", true, 0, true, false, 0, 0},
        {"a failed like at the ceiling restores the ceiling", false, 1u << 30, true, true, 1u << 30, 1u << 30},
    };
    std::uint64_t id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case: postSync() outlives the round and keeps likes by post id, so a
        // reused id would bring in the previous case's state.
        ++id;
        Post post = feedPost(id);
        post.set_liked_by_me(c.liked);
        post.set_likes_count(c.count);
        feed.setPosts({post});
        std::vector<Envelope> held;
        server.on(Envelope::kLikePostRequest, [&held](const Envelope& request) {
            held.push_back(request);
            return std::optional<Envelope>();
        });
        auto tap = feed.toggleLike(post);
        ASSERT_TRUE(server.waitForRequest(Envelope::kLikePostRequest));
        EXPECT_EQ(held.back().like_post_request().like(), !c.liked);
        // No reply has been sent yet, so these values come from the tap alone. The shared record
        // has to change at the same moment as the list.
        EXPECT_EQ(feed.postById(id)->liked_by_me(), c.expectLiked);
        EXPECT_EQ(feed.postById(id)->likes_count(), c.expectShown);
        ASSERT_TRUE(postSync().likeOf(id));
        EXPECT_EQ(postSync().likeOf(id)->likes, int(c.expectShown));

        if (c.fails) {
            Envelope refusal;
            refusal.mutable_error()->set_reason("nope");
            server.reply(held.back(), refusal);
        } else {
            Envelope reply;
            reply.mutable_like_post_response()->set_post_id(id);
            // No case reaches 9 by counting up or down, so finding it afterwards proves that the
            // server's number replaced the local one.
            reply.mutable_like_post_response()->set_likes_count(9);
            reply.mutable_like_post_response()->set_liked_by_me(c.expectLiked);
            server.reply(held.back(), reply);
        }
        await(std::move(tap));
        const bool settledLiked = c.fails ? c.liked : c.expectLiked;
        EXPECT_EQ(feed.postById(id)->liked_by_me(), settledLiked);
        EXPECT_EQ(feed.postById(id)->likes_count(), c.expectSettled);
        EXPECT_EQ(postSync().likeOf(id), (PostLike{settledLiked, int(c.expectSettled)}));
    }
}

TEST_F(FeedControllerTest, AFailedLikeLeavesALaterTapAlone)
{
    // The steps in numbers: 3 and not liked, then 4 and liked after the first tap, then 3 and not
    // liked after the second. Both requests are still unanswered at that point.
    Post post = feedPost(7);
    post.set_likes_count(3);
    feed.setPosts({post});
    std::vector<Envelope> held;
    server.on(Envelope::kLikePostRequest, [&held](const Envelope& request) {
        held.push_back(request);
        return std::optional<Envelope>();
    });
    auto like = feed.toggleLike(post);
    ASSERT_TRUE(server.waitForRequest(Envelope::kLikePostRequest));
    // Takes the post from the list, which is already liked. The local `post` is the copy from
    // before the first tap and still says that it is not.
    auto unlike = feed.toggleLike(*feed.postById(7));
    ASSERT_TRUE(server.waitForRequest(Envelope::kLikePostRequest));
    EXPECT_FALSE(held.back().like_post_request().like());
    EXPECT_EQ(feed.postById(7)->likes_count(), 3u);

    Envelope refusal;
    refusal.mutable_error()->set_reason("nope");
    server.reply(held.front(), refusal);
    await(std::move(like));
    // The unlike owns the state now: the like's failure does not move it.
    EXPECT_FALSE(feed.postById(7)->liked_by_me());
    EXPECT_EQ(feed.postById(7)->likes_count(), 3u);
    server.reply(held.back(), refusal);
    await(std::move(unlike));
    // The unlike fails too: back to the liked state it started from.
    EXPECT_TRUE(feed.postById(7)->liked_by_me());
    EXPECT_EQ(feed.postById(7)->likes_count(), 4u);
}

// The limit is strict: 180,000 ms away keeps the feed and 180,001 ms resets it. A feed that was
// never hidden has no time to measure from and does not reset.
TEST_F(FeedControllerTest, ReturningAfterMoreThanThreeMinutesResets)
{
    struct Case {
        const char* name;
        bool opened;
        std::int64_t awayMs;
        bool reset;
    };
    const std::vector<Case> cases = {
        {"exactly 180 s", false, 180'000, false},
        {"180.001 s", false, 180'001, true},
        {"179 s", false, 179'000, false},
        {"after a post was opened", true, 600'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedController controller(api);
        EXPECT_FALSE(controller.shouldResetOnReturn()) << "never hidden";
        controller.onHidden();
        if (c.opened) {
            controller.postOpened();
            // If this were recorded, the time away would start again. The time of the first
            // onHidden() has to stay, and the second question below is measured against it.
            controller.onHidden();  // not recorded while a post is open
        }
        clock.advance(c.awayMs);
        // After an opened post the first question answers no, however long the absence, and uses
        // that exception up. Asked again, 600,000 ms is over the limit and the answer is yes.
        EXPECT_EQ(controller.shouldResetOnReturn(), c.reset);
        if (c.opened) {
            // The next report asks again, against the time hidden before.
            EXPECT_TRUE(controller.shouldResetOnReturn());
        }
    }
}

TEST_F(FeedControllerTest, ListEditsNotifyOnlyWhenSomethingChanged)
{
    QSignalSpy notified(&feed, &PostListController::changed);
    feed.setPosts({feedPost(1), feedPost(2)});
    feed.notInterested(*feed.postById(1));
    feed.notInterested(*feed.postById(2));
    ASSERT_TRUE(server.waitForRequest(Envelope::kNotInterestedRequest));
    EXPECT_TRUE(feed.isDismissed(1));
    // Each dismissal also reports its post as seen, hence two requests for two posts.
    EXPECT_EQ(server.received(Envelope::kMarkPostsSeenRequest).size(), 2u);
    feed.setPosts({feedPost(2), feedPost(3)});
    EXPECT_FALSE(feed.isDismissed(1)) << "forgotten once no longer listed";
    EXPECT_TRUE(feed.isDismissed(2));

    const int before = notified.count();
    // Three edits without effect: a post already listed, an empty batch, and a batch of listed
    // posts only. None may notify, or views would redraw for nothing.
    feed.prepend(feedPost(3));
    feed.appendAll({});
    feed.appendAll({feedPost(2), feedPost(3)});
    EXPECT_EQ(notified.count(), before);
    // Post 4 appears twice in the batch and 2 is listed already, so just one post is added. This
    // edit and the prepend after it are the two notifications counted below.
    feed.appendAll({feedPost(4), feedPost(4), feedPost(2)});
    EXPECT_EQ(idsOf(feed.posts()), (std::vector<std::uint64_t>{2, 3, 4}));
    feed.prepend(feedPost(9));
    EXPECT_EQ(idsOf(feed.posts()), (std::vector<std::uint64_t>{9, 2, 3, 4}));
    EXPECT_EQ(notified.count(), before + 2);

    feed.bumpCommentCount(3, 12);
    // Post 77 is not in this list, yet its count still has to reach postSync(), where other places
    // that show the post can read it.
    feed.bumpCommentCount(77, 5);
    EXPECT_EQ(feed.postById(3)->comment_count(), 12u);
    EXPECT_EQ(postSync().commentsOf(77), 5);
}

TEST_F(FeedControllerTest, FailedActionsReachTheCallerAndLeaveTheList)
{
    // Two posts, so that one is left to archive after the other has been deleted.
    feed.setPosts({feedPost(1), feedPost(2)});
    server.refuse(Envelope::kDeletePostRequest, "forbidden");
    server.refuse(Envelope::kUpdatePostRequest, "forbidden");
    server.refuse(Envelope::kFollowRequest, "forbidden");
    // The exception passes through the task to whoever awaits it, so the caller can report it. The
    // list may change only after the server has agreed; here it must still hold both posts after
    // four refusals.
    EXPECT_THROW(await(feed.deletePost(*feed.postById(1))), ApiException);
    EXPECT_THROW(await(feed.setPostArchived(*feed.postById(1), true)), ApiException);
    EXPECT_THROW(await(feed.setPostPublic(*feed.postById(1), false)), ApiException);
    EXPECT_THROW(await(feed.followAuthor(*feed.postById(1))), ApiException);
    EXPECT_EQ(idsOf(feed.posts()), (std::vector<std::uint64_t>{1, 2}));

    // Both handlers echo the id from the request, which lets the controller match the reply to its
    // post. The update reply fills in only the id and the public flag.
    server.on(Envelope::kDeletePostRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_post_deleted()->set_post_id(request.delete_post_request().post_id());
        return std::optional<Envelope>(reply);
    });
    server.on(Envelope::kUpdatePostRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_post_response()->mutable_post()->set_id(request.update_post_request().post_id());
        reply.mutable_post_response()->mutable_post()->set_is_public(request.update_post_request().is_public());
        return std::optional<Envelope>(reply);
    });
    await(feed.setPostPublic(*feed.postById(2), true));
    EXPECT_TRUE(feed.postById(2)->is_public());
    await(feed.deletePost(*feed.postById(1)));
    EXPECT_EQ(idsOf(feed.posts()), std::vector<std::uint64_t>{2});
    // Archiving takes the post off the list just as deleting does, though it goes out as an update
    // request.
    await(feed.setPostArchived(*feed.postById(2), true));
    EXPECT_TRUE(feed.isEmpty());
    // The last update request is the archiving one, since making the post public used the same
    // kind before it. It has to carry both fields, the new value and set_archived.
    const auto archived = server.received(Envelope::kUpdatePostRequest).back().update_post_request();
    EXPECT_TRUE(archived.archived());
    EXPECT_TRUE(archived.set_archived());
}

}  // namespace
}  // namespace kestu::tests
