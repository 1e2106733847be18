// Reel pages against the fake server on the fake clock: counts and credit,
// the attachments label, the like and not-interested glows, and the delayed
// drop that outlives the page but not the list.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "app/core/clock.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/feed/post_reel.h"
#include "app/feed/reel_video.h"
#include "app/l10n/app_localizations.h"
#include "tests/feed/feed_fixture.h"

namespace kestu::tests {
namespace {

Post reelPost(std::uint64_t id, std::vector<Attachment> media)
{
    Post post = feedPost(id, "vertical", std::move(media));
    post.mutable_author()->set_name("Author " + std::to_string(id));
    return post;
}

TEST(ReelTexts, TheAttachmentsAreTheFilesBesideTheVideo)
{
    const Post post = reelPost(1, {feedMedia(1, "application/pdf"), feedMedia(2, "video/mp4"),
                                   feedMedia(3, "image/jpeg"), feedMedia(4, "image/gif"), feedMedia(5, "text/plain")});
    const auto files = reelAttachments(post);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].id(), 1u);
    EXPECT_EQ(files[1].id(), 5u);
    EXPECT_EQ(reelAttachmentsLabel(2, false), QStringLiteral("Attachments (2)"));
    EXPECT_EQ(reelAttachmentsLabel(2, true), QStringLiteral("Вложения (2)"));
}

class PostReelTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        // No player is opened in these pages.
        ReelVideo::setOpener([](Attachment, bool, VideoCancelToken, OpenVideoOptions) -> QCoro::Task<VideoPlayerPtr> {
            throw std::runtime_error("no players here");
            co_return VideoPlayerPtr();
        });
        server.on(Envelope::kNotInterestedRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_not_interested_response();
            return std::optional<Envelope>(reply);
        });
    }
    void TearDown() override { ReelVideo::setOpener({}); }

    PostReel* page(const Post& post, PostListController& list, bool active = false)
    {
        list.setPosts({post});
        return new PostReel(list, post, [this](const Post& p) { opened.push_back(p.id()); }, &muted, active);
    }

    ValueNotifier<bool> muted{true};
    std::vector<std::uint64_t> opened;
};

TEST_F(PostReelTest, CountsCreditAndCaption)
{
    struct Case {
        const char* name;
        std::uint32_t likes;
        std::uint32_t comments;
        const char* likeText;
        const char* commentText;
    };
    const std::vector<Case> cases = {{"zeros show nothing", 0, 0, "", ""}, {"counts", 3, 12, "3", "12"}};
    for (const auto& c : cases) {
        PostListController list(api);
        Post post = reelPost(1, {feedMedia(1, "video/mp4")});
        post.set_likes_count(c.likes);
        post.set_comment_count(c.comments);
        std::unique_ptr<PostReel> reel(page(post, list));
        EXPECT_EQ(reel->railCount(PostReel::RailButton::like), QString::fromUtf8(c.likeText)) << c.name;
        EXPECT_EQ(reel->railCount(PostReel::RailButton::comments), QString::fromUtf8(c.commentText)) << c.name;
        EXPECT_EQ(reel->railCount(PostReel::RailButton::share), QString()) << c.name;
    }

    PostListController list(api);
    Post channel = reelPost(2, {});
    channel.set_owner_kind("channel");
    channel.set_owner_name("");
    std::unique_ptr<PostReel> reel(page(channel, list));
    EXPECT_FALSE(reel->channelCredited());
    EXPECT_EQ(reel->creditName(), QStringLiteral("Author 2"));
    EXPECT_EQ(reel->captionShown(), QString()) << "no media: no caption";
    EXPECT_EQ(reel->video(), nullptr);
    channel.set_owner_name("Trail news");
    list.replace(channel);
    EXPECT_TRUE(reel->channelCredited());
    EXPECT_EQ(reel->creditName(), QStringLiteral("Trail news"));
}

TEST_F(PostReelTest, APageNoLongerCurrentPausesItsVideo)
{
    PostListController list(api);
    std::unique_ptr<PostReel> reel(page(reelPost(1, {feedMedia(1, "video/mp4")}), list, true));
    ASSERT_NE(reel->video(), nullptr);
    EXPECT_TRUE(reel->video()->shouldPlay());
    reel->setActive(false);
    EXPECT_FALSE(reel->video()->shouldPlay());
}

TEST_F(PostReelTest, LikingGlowsOnlyWhenItLikesAndTheGlowEndsAfterHalfASecond)
{
    server.on(Envelope::kLikePostRequest, [](const Envelope&) { return std::nullopt; });
    PostListController list(api);
    Post liked = reelPost(1, {});
    liked.set_liked_by_me(true);
    liked.set_likes_count(1);
    std::unique_ptr<PostReel> reel(page(liked, list));
    reel->tap(PostReel::RailButton::like);
    EXPECT_FALSE(reel->glow()) << "unliking does not glow";
    EXPECT_EQ(reel->railCount(PostReel::RailButton::like), QString());
    reel->tap(PostReel::RailButton::like);
    ASSERT_TRUE(reel->glow());
    EXPECT_EQ(*reel->glow(), PostCard::likePink);
    clock.advance(PostReel::glowMs - 1);
    EXPECT_TRUE(reel->glow());
    clock.advance(1);
    EXPECT_FALSE(reel->glow());
}

TEST_F(PostReelTest, NotInterestedDropsThePostLaterEvenWhenThePageIsGone)
{
    FeedController feed(api);
    const Post post = reelPost(1, {});
    auto* reel = page(post, feed);
    reel->tap(PostReel::RailButton::notInterested);
    ASSERT_TRUE(reel->glow());
    EXPECT_EQ(*reel->glow(), PostCard::slate);
    delete reel;
    clock.advance(PostReel::rejectDelayMs - 1);
    EXPECT_NE(feed.postById(1), nullptr);
    clock.advance(1);
    EXPECT_EQ(feed.postById(1), nullptr);

    // With the list gone first, nothing happens.
    auto list = std::make_unique<PostListController>(api);
    auto* second = page(reelPost(2, {}), *list);
    second->tap(PostReel::RailButton::notInterested);
    delete second;
    list.reset();
    clock.advance(PostReel::rejectDelayMs);
    QCoreApplication::processEvents();
    for (const auto& request : server.received(Envelope::kNotInterestedRequest))
        EXPECT_NE(request.not_interested_request().post_id(), 2u);
}

TEST_F(PostReelTest, TheCommentsButtonOpensThePost)
{
    PostListController list(api);
    std::unique_ptr<PostReel> reel(page(reelPost(9, {}), list));
    reel->tap(PostReel::RailButton::comments);
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{9}));
}

}  // namespace
}  // namespace kestu::tests
