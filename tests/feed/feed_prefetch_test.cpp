// The prefetch of coming media, against the real media cache and the fake
// server's media routes.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/feed/feed_prefetch.h"
#include "app/media/media_cache.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/media_fixture.h"

namespace kestu::tests {
namespace {

// Drives a FeedPrefetcher through the real media cache by serving four-byte files from the fake
// server and counting the GETs that arrive. A test registers its routes, hands made-up posts to
// aheadOf(), then compares what was handed over, queued and active. Held answers keep downloads
// running until releaseHttp(), which makes the split between running and queued observable. The
// media client and cache are globals put in place before each test and removed after it.
class FeedPrefetchTest : public SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        setMedia(std::make_unique<MediaClient>());
        setMediaCache(std::make_unique<MediaCache>());
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp(), and both before the base class ends its
        // session.
        setMediaCache(nullptr);
        setMedia(nullptr);
        SignedInMediaTest::TearDown();
    }

    // Serves a four-byte file at "/media/<id>": held until releaseHttp(), or
    // refused with 404.
    void serve(std::uint64_t id, bool hold = true, bool missing = false)
    {
        server.onHttp("GET", "/media/" + QByteArray::number(id), [=](const HttpRequest& request) {
            HttpResponse response = rangeReply(request, QByteArray("abcd"));
            if (missing) {
                response = HttpResponse{};
                response.status = 404;
            }
            // Set last because the 404 branch replaces the whole response and would lose an
            // earlier value.
            response.hold = hold;
            return response;
        });
    }
    // A request counts as soon as it arrives, even while its answer is held, so a count of 1 tells
    // a test that the download is running.
    int gets(std::uint64_t id) const { return int(server.httpRequests("/media/" + QByteArray::number(id)).size()); }

    // Posts 0 .. n-1, each with one four-byte picture numbered 100 + i.
    static std::vector<Post> pictures(int n)
    {
        std::vector<Post> posts;
        // The declared size of 4 matches the length of the body from serve() and the size the
        // tests pass to cached().
        for (int i = 0; i < n; ++i)
            posts.push_back(feedPost(std::uint64_t(i), "text", {feedMedia(std::uint64_t(100 + i), "image/jpeg", 4)}));
        return posts;
    }

    // Queued ids are added without checking them against `ids`, so an unexpected one still shows
    // up and fails the comparison.
    std::set<std::uint64_t> startedAndQueued(const FeedPrefetcher& prefetcher, const std::vector<std::uint64_t>& ids)
    {
        std::set<std::uint64_t> out;
        for (const auto id : ids)
            if (prefetcher.handedOver(id))
                out.insert(id);
        for (const auto id : prefetcher.queuedIds())
            out.insert(id);
        return out;
    }
};

TEST_F(FeedPrefetchTest, TheLeadMediumIsTheVideoElseTheFirstPictureElseNothing)
{
    struct Case {
        const char* name;
        std::vector<Attachment> media;
        std::optional<std::uint64_t> lead;
    };
    // Kind decides before position: in the first row the video wins from second place, and in the
    // second the gif counts as a picture and beats the later png.
    const std::vector<Case> cases = {
        {"video after pictures", {feedMedia(1, "image/jpeg"), feedMedia(2, "video/mp4")}, 2},
        {"gif before a picture", {feedMedia(3, "audio/mpeg"), feedMedia(4, "image/gif"), feedMedia(5, "image/png")}, 4},
        {"audio only", {feedMedia(6, "audio/mpeg")}, std::nullopt},
        {"a document", {feedMedia(7, "application/pdf")}, std::nullopt},
        {"no media", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lead = FeedPrefetcher::leadMedia(feedPost(1, "text", c.media));
        EXPECT_EQ(lead ? std::optional<std::uint64_t>(lead->id()) : std::nullopt, c.lead);
    }
}

TEST_F(FeedPrefetchTest, AheadOfLooksAtTheNextSevenPostsWithinTheirSizeLimit)
{
    struct Case {
        const char* name;
        int count;
        int index;
        std::set<std::uint64_t> taken;
    };
    const std::vector<Case> cases = {
        {"seven after the first", 20, 0, {101, 102, 103, 104, 105, 106, 107}},
        {"the last index takes nothing", 5, 4, {}},
        {"n - 3 takes the two left", 5, 2, {103, 104}},
    };
    // Held, so that no download can end and lower activeCount() before it is checked.
    for (std::uint64_t id = 100; id < 120; ++id)
        serve(id);
    std::vector<std::uint64_t> all;
    for (std::uint64_t id = 100; id < 120; ++id)
        all.push_back(id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedPrefetcher prefetcher;
        prefetcher.aheadOf(c.index, pictures(c.count));
        EXPECT_EQ(startedAndQueued(prefetcher, all), c.taken);
        EXPECT_EQ(prefetcher.activeCount(), std::min<int>(2, int(c.taken.size())));
    }

    FeedPrefetcher sized;
    // A video of exactly 24 MiB (25'165'824 bytes) is taken and one a single byte larger is left
    // out. A picture with size 0 is still taken.
    std::vector<Post> posts = {feedPost(0), feedPost(1, "text", {feedMedia(201, "video/mp4", 25'165'824)}),
                               feedPost(2, "text", {feedMedia(202, "video/mp4", 25'165'825)}),
                               feedPost(3, "text", {feedMedia(203, "image/jpeg", 0)})};
    serve(201);
    serve(203);
    sized.aheadOf(0, posts);
    EXPECT_EQ(startedAndQueued(sized, {201, 202, 203}), (std::set<std::uint64_t>{201, 203}));
}

TEST_F(FeedPrefetchTest, TwoRunAtATimeAndTheThirdStartsWhenOneEnds)
{
    for (std::uint64_t id = 100; id < 104; ++id)
        serve(id);
    FeedPrefetcher prefetcher;
    prefetcher.aheadOf(0, pictures(4));
    ASSERT_TRUE(waitUntil([&] { return gets(101) == 1 && gets(102) == 1; }));
    EXPECT_EQ(prefetcher.activeCount(), 2);
    EXPECT_EQ(prefetcher.queuedIds(), std::vector<std::uint64_t>{103});
    EXPECT_EQ(gets(103), 0);

    // Both held answers go out; the third starts as soon as the first ends.
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return gets(103) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return prefetcher.activeCount() == 1; }));
    EXPECT_TRUE(prefetcher.queuedIds().empty());
    // A second release is needed because the request for 103 arrived after the first one and is
    // held in turn.
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return prefetcher.activeCount() == 0; }));
    EXPECT_TRUE(mediaCache().cached(103, 4, MediaCategory::image));

    // Done ones are not fetched again.
    prefetcher.aheadOf(0, pictures(4));
    EXPECT_TRUE(prefetcher.queuedIds().empty());
    EXPECT_EQ(prefetcher.activeCount(), 0);
}

TEST_F(FeedPrefetchTest, AFailedDownloadMayBeQueuedAgain)
{
    serve(101, false, true);
    serve(102, false);
    FeedPrefetcher prefetcher;
    prefetcher.aheadOf(0, pictures(3));
    // aheadOf() counts its downloads as active before it returns, so this wait cannot pass before
    // they have run.
    ASSERT_TRUE(waitUntil([&] { return prefetcher.activeCount() == 0; }));
    // The failed id is forgotten while the finished one is remembered, which is why the second
    // aheadOf() asks for 101 alone.
    EXPECT_FALSE(prefetcher.handedOver(101));
    EXPECT_TRUE(prefetcher.handedOver(102));

    prefetcher.aheadOf(0, pictures(3));
    ASSERT_TRUE(waitUntil([&] { return prefetcher.activeCount() == 0; }));
    EXPECT_EQ(gets(101), 2);
    EXPECT_EQ(gets(102), 1);
}

TEST_F(FeedPrefetchTest, ResetForgetsButLetsRunningDownloadsFinish)
{
    for (std::uint64_t id = 100; id < 104; ++id)
        serve(id);
    FeedPrefetcher prefetcher;
    prefetcher.aheadOf(0, pictures(4));
    ASSERT_TRUE(waitUntil([&] { return gets(101) == 1 && gets(102) == 1; }));
    prefetcher.reset();
    EXPECT_TRUE(prefetcher.queuedIds().empty());
    EXPECT_FALSE(prefetcher.handedOver(101));
    // reset() empties the queue and the record of ids, but the two running downloads keep counting
    // until their answers come.
    EXPECT_EQ(prefetcher.activeCount(), 2);

    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return prefetcher.activeCount() == 0; }));
    EXPECT_TRUE(mediaCache().cached(101, 4, MediaCategory::image));
    EXPECT_EQ(gets(103), 0) << "the pump found nothing left to do";
}

}  // namespace
}  // namespace kestu::tests
