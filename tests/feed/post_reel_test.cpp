// Reel pages against the fake server on the fake clock: counts and credit,
// the attachments label, the like and not-interested glows, and the delayed
// drop that outlives the page but not the list, the glow's fades, and the
// pager of the videos tab.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/feed/post_reel.h"
#include "app/feed/reel_video.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/glossy_avatar.h"
#include "tests/feed/feed_fixture.h"

namespace kestu::tests {
namespace {

// The id also goes into the author's name, so a test can tell from the credit alone which post a
// page took it from: id 2 gives "Author 2".
Post reelPost(std::uint64_t id, std::vector<Attachment> media)
{
    Post post = feedPost(id, "vertical", std::move(media));
    post.mutable_author()->set_name("Author " + std::to_string(id));
    return post;
}

TEST(ReelTexts, TheAttachmentsAreTheFilesBesideTheVideo)
{
    // The video and both image types drop out, the gif included, which leaves files 1 and 5 in the
    // order they were posted.
    const Post post = reelPost(1, {feedMedia(1, "application/pdf"), feedMedia(2, "video/mp4"),
                                   feedMedia(3, "image/jpeg"), feedMedia(4, "image/gif"), feedMedia(5, "text/plain")});
    const auto files = reelAttachments(post);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].id(), 1u);
    EXPECT_EQ(files[1].id(), 5u);
    EXPECT_EQ(reelAttachmentsLabel(2, false), QStringLiteral("Attachments (2)"));
    EXPECT_EQ(reelAttachmentsLabel(2, true), QStringLiteral("Вложения (2)"));
}

// Pages come from page() and share the fixture's mute switch and its record of opened posts. Both
// are members, so they outlive the pages a test body holds.
class PostReelTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        // No player is opened in these pages.
        ReelVideo::setOpener([](Attachment, bool, VideoCancelToken, OpenVideoOptions) -> QCoro::Task<VideoPlayerPtr> {
            // The co_return below is never reached, but it makes the lambda a coroutine. The
            // exception is therefore kept in the returned task and comes out where that task is
            // awaited, not at the call.
            throw std::runtime_error("no players here");
            co_return VideoPlayerPtr();
        });
        server.on(Envelope::kNotInterestedRequest, [](const Envelope&) {
            Envelope reply;
            // Calling the mutable accessor is enough to mark the empty response as present in the
            // envelope; without it the reply would carry no payload.
            reply.mutable_not_interested_response();
            return std::optional<Envelope>(reply);
        });
    }
    // The opener is static and would outlast this fixture, so an empty one takes the place of the
    // throwing one.
    void TearDown() override { ReelVideo::setOpener({}); }

    // Makes the post the list's sole entry, then builds a page on it. The page has no parent, so
    // the caller must delete it. Tests declare the list before the page's unique_ptr, so the page
    // is destroyed first.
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

    // A channel post with an empty owner name falls back to crediting the author.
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
    // Nothing is called on the page between the replacement and the checks, so the new credit has
    // to reach it through the list.
    list.replace(channel);
    EXPECT_TRUE(reel->channelCredited());
    EXPECT_EQ(reel->creditName(), QStringLiteral("Trail news"));
}

TEST_F(PostReelTest, RightToLeftTheCreditLeadsOnTheRightAndFollowsTheDirection)
{
    PostListController list(api);
    std::unique_ptr<PostReel> reel(page(reelPost(1, {feedMedia(1, "video/mp4")}), list));
    reel->resize(420, 760);
    reel->show();
    auto* avatar = reel->findChild<GlossyAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->x(), 14);
    reel->setLayoutDirection(Qt::RightToLeft);
    // QRect::right() is x + width - 1, hence the extra 1. Were the avatar 40 wide at x = 366,
    // right() would be 405 and the gap 420 - 405 - 1 = 14, mirroring the left margin.
    EXPECT_EQ(reel->width() - avatar->geometry().right() - 1, 14);
    reel->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(avatar->x(), 14);
}

TEST_F(PostReelTest, APageNoLongerCurrentPausesItsVideo)
{
    PostListController list(api);
    // The page starts active, so the later change to false can only come from setActive. The check
    // asks for the wish to play, as the opener in SetUp yields no player.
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
    // Read straight after the tap without waiting for the server: the count falls from 1 to 0
    // locally, and zero shows as empty text.
    EXPECT_EQ(reel->railCount(PostReel::RailButton::like), QString());
    reel->tap(PostReel::RailButton::like);
    ASSERT_TRUE(reel->glow());
    EXPECT_EQ(*reel->glow(), PostCard::likePink);
    // The two advances pin the boundary: the glow is still set one millisecond before glowMs and
    // gone exactly at it.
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
    // Deleting the page while the delay is running shows that the pending drop doesn't depend on
    // the page.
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
    // The list goes before the delay has run out, so the pending drop must cope with having no
    // list to act on.
    list.reset();
    clock.advance(PostReel::rejectDelayMs);
    QCoreApplication::processEvents();
    // Post 1 was dropped above and may rightly have sent its request, so the check looks for id 2
    // instead of an empty log.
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

TEST_F(PostReelTest, TheGlowFadesInAndOutOverTwoHundredSixtyMilliseconds)
{
    PostListController list(api);
    std::unique_ptr<PostReel> reel(page(reelPost(1, {}), list));
    reel->resize(360, 640);
    // The glow is strongest at the page's edge: the corner shows its opacity.
    const auto cornerAlpha = [&] {
        QImage canvas(reel->size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        reel->paintLayers(painter);
        painter.end();
        return canvas.pixelColor(0, 0).alphaF();
    };
    EXPECT_EQ(cornerAlpha(), 0.0) << "no glow yet";
    reel->glowWith(PostCard::slate);
    struct Step {
        std::int64_t at;
        double alpha;
    };
    // Times count from glowWith. The fade in takes 260 ms up to 0.55, so 130 ms gives half, 0.275.
    // The fade out starts at 500 ms: 630 is again halfway and 760 is the end.
    const Step steps[] = {
        {0, 0.0},      {130, 0.275},  {260, 0.55},   {499, 0.55},
        {630, 0.275},  {760, 0.0},    {2'000, 0.0},
    };
    std::int64_t now = 0;
    for (const Step& step : steps) {
        // The clock moves by differences, while the steps hold absolute times: going from 260 to
        // 499 advances it by 239.
        clock.advance(step.at - now);
        now = step.at;
        EXPECT_NEAR(cornerAlpha(), step.alpha, 0.03) << "at " << step.at << " ms";
    }
}

class PostReelPagerTest : public PostReelTest {
protected:
    void SetUp() override
    {
        PostReelTest::SetUp();
        server.on(Envelope::kFeedRequest, [](const Envelope&) { return std::nullopt; });
        feed.setPosts({reelPost(1, {}), reelPost(2, {}), reelPost(3, {}), reelPost(4, {}), reelPost(5, {})});
        window.resize(360, 640);
        pager = new PostReelPager(feed, [](const Post&) {}, &muted, &window);
        pager->setGeometry(window.rect());
        window.show();
        pager->rebuild();
    }
    // The pages the pager holds (after their deferred deletes), by post id.
    std::vector<std::uint64_t> held() const
    {
        std::vector<std::uint64_t> ids;
        for (PostReel* page : pager->findChildren<PostReel*>())
            ids.push_back(page->post().id());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The post of the page shown and playing; 0: none.
    std::uint64_t shown() const
    {
        PostReel* page = pager->currentPage();
        return page && page->isVisible() && page->active() ? page->post().id() : 0;
    }
    // A deferred delete normally waits for the event loop, which doesn't run between a test's
    // statements. This delivers just those events and leaves other posted ones queued.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Members are destroyed in reverse order, so the window, and with it the pager it owns, goes
    // before the feed the pager uses.
    FeedController feed{api};
    QWidget window;
    PostReelPager* pager = nullptr;
};

TEST_F(PostReelPagerTest, TurnsOnePageAtATimeKeepingOnlyThePreviousPage)
{
    EXPECT_EQ(shown(), 1u);
    settle();
    EXPECT_EQ(held(), (std::vector<std::uint64_t>{1}));

    // Qt reports one wheel notch as 120, so -60 is half a notch downwards. The pager must add up
    // the deltas: the second event brings the sum to -120 and turns one page.
    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -60), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pager, &down);
    EXPECT_EQ(shown(), 1u) << "half a notch does not turn";
    QCoreApplication::sendEvent(pager, &down);
    EXPECT_EQ(shown(), 2u);
    QTest::keyClick(pager, Qt::Key_PageDown);
    EXPECT_EQ(shown(), 3u);
    settle();
    EXPECT_EQ(held(), (std::vector<std::uint64_t>{2, 3})) << "the current page and the one before";
    for (PostReel* page : pager->findChildren<PostReel*>()) {
        if (page->post().id() == 2) {
            EXPECT_FALSE(page->active()) << "the page before is paused";
        }
    }
    EXPECT_TRUE(server.received(Envelope::kFeedRequest).empty()) << "not near the end yet";

    QTest::keyClick(pager, Qt::Key_Up);
    EXPECT_EQ(shown(), 2u);
    // From index 1 this asks for index 11, which is held to the last index, 4, where post 5 sits.
    pager->turn(10);
    EXPECT_EQ(shown(), 5u) << "the last page at most";
    EXPECT_TRUE(server.waitForRequest(Envelope::kFeedRequest)) << "the last pages ask for more";
    pager->turn(-10);
    EXPECT_EQ(shown(), 1u);
}

TEST_F(PostReelPagerTest, ADroppedCurrentPostGivesWayToTheNextAndOthersKeepThePlace)
{
    pager->turn(2);
    ASSERT_EQ(shown(), 3u);
    // Removing post 1 moves post 3 from index 2 to index 1, so the pager has to follow the post
    // and not the number.
    feed.removePost(1);
    EXPECT_EQ(shown(), 3u) << "the current post keeps its place when the list changes around it";
    EXPECT_EQ(pager->current(), 1);
    // The list was 2, 3, 4, 5 with index 1 current. Without post 3, index 1 holds post 4.
    feed.removePost(3);
    EXPECT_EQ(shown(), 4u) << "the post that took its index";
    feed.setPosts({});
    EXPECT_EQ(shown(), 0u);
    settle();
    EXPECT_TRUE(held().empty()) << "an empty feed holds no pages";
}

}  // namespace
}  // namespace kestu::tests
