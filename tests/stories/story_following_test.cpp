// The followed people's stories on the fake server and the fake clock: what
// the warm-up fetches within its budget, the prepared player handed over
// once or released after 8 s, and the saved row's ring that debounces tray
// changes, stops in the background and opens the viewer over its queue.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "app/media/media_cache.h"
#include "app/protocol/story.h"
#include "app/stories/story_following.h"
#include "app/stories/story_viewer.h"
#include "tests/stories/story_media_fixture.h"

namespace kestu::tests {
namespace {

// Holds what a test opens on screen, so that it is taken down in a fixed order even when an
// assertion ends the test early.
class StoryFollowingTest : public StoryMediaFixture {
protected:
    void TearDown() override
    {
        // The pointer is null when the test opened no viewer or the viewer is already gone, so
        // nothing is deleted twice.
        if (viewer)
            delete viewer.data();
        // The ring reacts to tray changes, so it goes before the base fixture's tear-down runs.
        ring.reset();
        StoryMediaFixture::TearDown();
    }

    // Warms a queue over these authors to its end.
    std::shared_ptr<FollowingStoryQueue> warmed(std::vector<std::uint64_t> authors)
    {
        auto queue = std::make_shared<FollowingStoryQueue>(std::move(authors));
        // The callback answers true each time, so the warm-up is free to run to its end. Players
        // and downloads may still be on their way when this returns, which is why the tests wait
        // for them separately.
        await(queue->warm([] { return true; }));
        return queue;
    }
    // Replaces the whole tray with these authors, each with something unseen. A newestAt of 0
    // stands for one minute ago.
    void followTray(const std::vector<std::uint64_t>& authors, std::int64_t newestAt = 0)
    {
        tray.clear();
        for (const auto id : authors)
            tray.push_back(trayAuthor(id, newestAt == 0 ? nowSeconds() - 60 : newestAt, false));
        stories().replaceTray(tray, {});
    }
    int askedFor(std::uint64_t author) const { return int(std::count(asked.begin(), asked.end(), author)); }

    // Turns null by itself when the viewer is deleted, which the tear-down depends on.
    QPointer<StoryPlayer> viewer;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FollowingStoryRing> ring;
};

TEST_F(StoryFollowingTest, TheWarmUpSpendsTwoStoriesFromTheFirstUnseenOnes)
{
    // The lists of two authors and the exact requests that warming them may cause. Stories not
    // named in a list must cause no request of that sort.
    struct Case {
        const char* name;
        std::vector<Story> first;
        std::vector<Story> second;
        bool secondAsked;
        std::vector<std::uint64_t> playlists;   // stories whose playlist address is asked
        std::vector<std::uint64_t> thumbnails;  // stories whose thumbnail is fetched
        std::vector<std::uint64_t> files;       // stories whose full file is fetched
        std::optional<std::uint64_t> prepared;
    };
    const std::int64_t later = nowSeconds() + 3600;
    // Each case numbers its stories from a new base, so media fetched for an earlier case can't
    // hide or add requests in a later one. The lambda below reads the base at the moment of the
    // call, so it must be set before the case is built.
    std::uint64_t base = 0;
    const auto id = [&base](std::uint64_t n) { return base + n; };
    std::vector<Case> cases;
    // Story 101 is seen and costs nothing. 102 and 103 use up both units, so 104 isn't fetched and
    // the second author isn't even asked for a list.
    base = 100;
    cases.push_back({"three from the first unseen: both units to the first author",
                     {photoStory(id(1), 7, 500, true), videoStory(id(2), 7), photoStory(id(3), 7, 196'608),
                      photoStory(id(4), 7, 500)},
                     {videoStory(id(9), 8)},
                     false,
                     {id(2)},
                     {id(2)},
                     {id(3)},
                     id(2)});
    // The text story 201 uses one unit though it has nothing to download. Photo 205 uses the
    // other, but at 196'609 it is one above the size still fetched in the first case, so no file
    // is asked for. Video 206 then finds the budget spent.
    base = 200;
    cases.push_back({"one from the first unseen: the second author gives the other",
                     {makeStory(id(1), 7, later, false, "text")},
                     {photoStory(id(5), 8, 196'609), videoStory(id(6), 8)},
                     true,
                     {},
                     {},
                     {},
                     std::nullopt});
    // Both units go to videos, and just the first of them gets a player.
    base = 300;
    cases.push_back({"two videos: both playlists and thumbnails, one player",
                     {videoStory(id(1), 7), videoStory(id(2), 7)},
                     {},
                     false,
                     {id(1), id(2)},
                     {id(1), id(2)},
                     {},
                     id(1)});
    // The seen video leaves the budget whole, so the second author is asked. Photo 402 uses one
    // unit, and the one left over still doesn't lead to the third author.
    base = 400;
    cases.push_back({"all seen: nothing of that author, the next one is warmed",
                     {videoStory(id(1), 7, true)},
                     {photoStory(id(2), 8, 1'000)},
                     true,
                     {},
                     {},
                     {id(2)},
                     std::nullopt});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lists[7] = c.first;
        lists[8] = c.second;
        // Both records are emptied so that the counts below belong to this case alone.
        asked.clear();
        server.clearHttpRequests();
        auto queue = warmed({7, 8, 9});
        EXPECT_EQ(askedFor(7), 1);
        EXPECT_EQ(askedFor(8), c.secondAsked ? 1 : 0);
        EXPECT_EQ(askedFor(9), 0) << "never a third author";
        for (const auto& list : {c.first, c.second})
            for (const Story& story : list) {
                const auto has = [&](const std::vector<std::uint64_t>& ids) {
                    return std::find(ids.begin(), ids.end(), story.id()) != ids.end();
                };
                // Requests for a video may arrive after the warm-up has ended, so they are waited
                // for. Stories without media, such as the text one, match neither branch.
                if (storyKindOf(story.kind()) == StoryKind::video) {
                    ASSERT_TRUE(waitUntil([&] { return playlistGets(story.id()) == (has(c.playlists) ? 1 : 0); }))
                        << story.id();
                    ASSERT_TRUE(waitUntil([&] { return thumbGets(story.id()) == (has(c.thumbnails) ? 1 : 0); }))
                        << story.id();
                    EXPECT_EQ(fileGets(story.id()), 0) << "a video is never fetched whole";
                } else if (story.media_id() != 0) {
                    EXPECT_EQ(fileGets(story.id()), has(c.files) ? 1 : 0) << story.id();
                }
            }
        if (c.prepared) {
            // The player becomes ready some time after the warm-up, so its id is waited for before
            // it is compared.
            ASSERT_TRUE(waitUntil([&] { return queue->preparedStoryId().has_value(); }));
            EXPECT_EQ(queue->preparedStoryId(), c.prepared);
        } else {
            EXPECT_FALSE(queue->preparedStoryId());
        }
        // Gives up the prepared player before the next case builds a queue of its own.
        queue->releaseVideo();
        // A preparation still running ends by its time limit on this test's
        // clock, not after the test.
        clock.advance(5'000);
        FakeClock::settle();
    }
}

TEST_F(StoryFollowingTest, AVideoWholeInTheCacheIsLeftAloneAndAFailedListIsAskedAgain)
{
    lists[7] = {videoStory(11, 7)};
    // Puts the complete clip into the cache under the story's media id, so the warm-up finds
    // nothing left to fetch.
    const Future<QString> cached = mediaCache().file(mediaOf(11), std::uint64_t(clip.size()), MediaCategory::video);
    ASSERT_TRUE(settles(cached));
    ASSERT_EQ(failureOf(cached), "");
    // Filling the cache made requests itself; they are dropped so that the counts below are those
    // of the warm-up.
    server.clearHttpRequests();
    auto queue = warmed({7});
    EXPECT_EQ(playlistGets(11), 0);
    EXPECT_EQ(thumbGets(11), 0);
    EXPECT_FALSE(queue->preparedStoryId());
    EXPECT_FALSE(queue->holdsPlaylist(11));

    // The warmed list is handed over once; then the server is asked again.
    asked.clear();
    // Handing the list over also removes it from the queue, so this call reaches no server and the
    // next one does.
    EXPECT_EQ(await(queue->storiesOf(7)).size(), 1u);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(await(queue->storiesOf(7)).size(), 1u);
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{7}));

    // With the request refused, the queue must not keep an empty or failed result, or the viewer
    // would later take it for the author's real list.
    server.refuse(Envelope::kStoriesOfRequest, "busy");
    auto failing = warmed({7});
    EXPECT_FALSE(failing->holdsStories(7)) << "a failed list is forgotten, not handed over";
}

TEST_F(StoryFollowingTest, ThePreparedPlayerIsTakenOnceOrDisposedAfterEightSeconds)
{
    lists[7] = {videoStory(21, 7)};
    auto queue = warmed({7});
    ASSERT_TRUE(waitUntil([&] { return queue->preparedStoryId() == 21u; }));
    // Asking for the wrong story must leave the player in place, as the successful call right
    // after it shows.
    EXPECT_FALSE(queue->takePrepared(22)) << "only for its own story";
    auto taken = queue->takePrepared(21);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(queue->takePrepared(21)) << "handed over once";
    // What is taken is a pending result, since the player may still be loading when it is handed
    // over.
    ASSERT_TRUE(waitUntil([&] { return taken->isDone(); }, 10'000));
    const VideoPlayerPtr player = taken->result();
    // Goes past the release time to show that taking the player also ended its countdown. From
    // then on the taker has to dispose of it, as the test does below.
    clock.advance(FollowingStoryQueue::releaseAfterMs + 100);
    EXPECT_FALSE(player->isDisposed()) << "a taken player belongs to the taker";
    EXPECT_TRUE(await(queue->playlist(21)).has_value()) << "the warmed playlist";
    player->dispose();

    lists[8] = {videoStory(31, 8)};
    auto other = warmed({8});
    ASSERT_TRUE(waitUntil([&] { return other->preparedStoryId() == 31u; }));
    // Counted once the player exists and compared relative to that, so other live players don't
    // disturb the check.
    const int live = MpvPlayer::liveHandles();
    // Tests the limit from both sides: one millisecond short of it the player is still held, and
    // the next millisecond releases it.
    clock.advance(FollowingStoryQueue::releaseAfterMs - 1);
    EXPECT_TRUE(other->preparedStoryId());
    clock.advance(1);
    EXPECT_FALSE(other->preparedStoryId());
    EXPECT_FALSE(other->takePrepared(31)) << "released: the viewer prepares its own";
    // The handle is closed some time after the queue has let go of it, so this is waited for.
    EXPECT_TRUE(waitUntil([&] { return MpvPlayer::liveHandles() == live - 1; }, 10'000)) << "and it is disposed";
}

TEST_F(StoryFollowingTest, TheRingDebouncesTrayChangesAndStopsInTheBackground)
{
    lists[7] = {videoStory(41, 7)};
    lists[8] = {photoStory(42, 8, 800)};
    window = std::make_unique<QWidget>();
    window->resize(420, 860);
    // The window has to be visible, because a hidden ring keeps no queue.
    window->show();
    ring = std::make_unique<FollowingStoryRing>(window.get());
    EXPECT_FALSE(ring->shown());

    followTray({7});
    // The queue exists as soon as the tray changes; just its warm-up waits for the debounce time.
    ASSERT_TRUE(ring->queue());
    const auto first = ring->queue();
    clock.advance(200);
    followTray({7, 8});
    EXPECT_NE(ring->queue(), first) << "a new signature replaces the queue";
    // This is 400 ms after the first change but 200 ms after the second. The first queue would
    // have started at 350 ms, so an empty list shows that it was cancelled. The 150 ms below
    // complete the 350 ms of the second.
    clock.advance(200);
    EXPECT_TRUE(asked.empty()) << "nothing within 350 ms of the last change";
    clock.advance(150);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{7, 8})) << "only the last queue warmed";

    const auto current = ring->queue();
    // Builds new author objects with the same ids and times, read back from the store. The ring
    // must compare content, not object identity.
    stories().replaceTray({trayAuthor(7, stories().tray()[0]->newest_at(), false),
                           trayAuthor(8, stories().tray()[1]->newest_at(), false)},
                          {});
    EXPECT_EQ(ring->queue(), current) << "the same authors start nothing new";

    ring->lifecycleChanged(false);
    EXPECT_FALSE(ring->queue()) << "the background stops the warm-up";
    asked.clear();
    // Order and time both differ from before, so in the foreground this would start a new queue,
    // and the second that follows is well beyond the debounce time.
    followTray({8, 7}, nowSeconds() - 10);
    clock.advance(1'000);
    EXPECT_FALSE(ring->queue());
    EXPECT_TRUE(asked.empty());
    ring->lifecycleChanged(true);
    EXPECT_TRUE(ring->queue()) << "back in front, it warms again";
    window->hide();
    EXPECT_FALSE(ring->queue()) << "a hidden ring warms nothing";
}

TEST_F(StoryFollowingTest, ATapOpensTheViewerOnTheWarmedListAndPreparedPlayer)
{
    lists[7] = {videoStory(51, 7)};
    // A text story takes the second unit of the budget without any media, so the video of the
    // first author is the only one to prepare.
    lists[8] = {makeStory(52, 8, nowSeconds() + 3600, false)};
    window = std::make_unique<QWidget>();
    window->resize(420, 860);
    window->show();
    ring = std::make_unique<FollowingStoryRing>(window.get());
    followTray({7, 8});
    clock.advance(FollowingStoryRing::debounceMs);
    // Keeps a share of the queue, so it can still be inspected after the ring has handed it over.
    const auto queue = ring->queue();
    ASSERT_TRUE(queue);
    ASSERT_TRUE(waitUntil([&] { return queue->preparedStoryId() == 51u; }));
    // Taken before the viewer opens, so that any further playlist request shows up as a
    // difference.
    const int playlistsBefore = playlistGets(51);

    ring->open();
    EXPECT_TRUE(ring->opening());
    EXPECT_FALSE(ring->queue()) << "the viewer now uses that queue";
    // The viewer is created inside the window, so it is found among the window's children.
    viewer = window->findChild<StoryPlayer*>();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitUntil([&] { return viewer->video() != nullptr; }, 15'000));
    EXPECT_EQ(askedFor(7), 1) << "the warmed list, not a new request";
    EXPECT_EQ(playlistGets(51), playlistsBefore) << "the prepared player, no new playlist";
    EXPECT_FALSE(queue->preparedStoryId()) << "taken by the viewer";
    EXPECT_TRUE(viewer->video()->isNetwork());

    viewer->close();
    // The ring counts as opening for as long as the viewer is there, and closing it clears that
    // state later rather than within the call.
    ASSERT_TRUE(waitUntil([&] { return !ring->opening(); }));
    EXPECT_TRUE(waitUntil([] { return !stories().refreshing(); })) << "the store refreshes after the viewer";
}

// No tray was set, so the ring has no queue to hand over. Opening it must create no viewer and
// must not leave the ring in its opening state, which would outlast the tap.
TEST_F(StoryFollowingTest, AnEmptyQueueSaysSoAndOpensNothing)
{
    window = std::make_unique<QWidget>();
    window->resize(420, 860);
    window->show();
    ring = std::make_unique<FollowingStoryRing>(window.get());
    ring->open();
    EXPECT_FALSE(window->findChild<StoryPlayer*>());
    EXPECT_FALSE(ring->opening());
}

}  // namespace
}  // namespace kestu::tests
