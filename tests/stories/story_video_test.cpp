// Video stories in the viewer over real libmpv players (null outputs) on the
// fake server and the fake clock: where the video comes from (a handed-over
// player, the media cache, the playlist, the full file) and how a failing
// source falls to the next, at most two players alive, the thumbnail under
// the spinner, the display held awake while a video plays, and the fade-in.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include "app/media/media_cache.h"
#include "app/stories/story_thumbnail.h"
#include "app/stories/story_viewer.h"
#include "tests/stories/story_media_fixture.h"

namespace kestu::tests {
namespace {

// The tests fill `lists` and the route tables, open the viewer on the window and then drive it
// with the fake clock and held replies. Routes must be set before open(), since the viewer starts
// to load from there on.
class StoryVideoTest : public StoryMediaFixture {
protected:
    void SetUp() override
    {
        StoryMediaFixture::SetUp();
        window.resize(420, 860);
        window.show();
    }
    void TearDown() override
    {
        // The pointer is null when the viewer has already closed itself. A viewer still open goes
        // before the base fixture is torn down, so it does not outlive what that fixture provides.
        if (viewer)
            delete viewer.data();
        StoryMediaFixture::TearDown();
    }

    StoryPlayer* open(std::uint64_t author, StoryPlayerInputs inputs = {})
    {
        // Replaces whatever authors the caller passed, so `inputs` only needs to carry the other
        // settings.
        inputs.authorIds = {author};
        viewer = openStoryPlayer(&window, std::move(inputs), false);
        return viewer;
    }
    bool playing(int ms = 15'000)
    {
        // A video alone is not enough, because one may exist while it is still starting; loading()
        // must have ended too.
        return waitUntil([&] { return viewer && viewer->video() && !viewer->loading(); }, ms);
    }

    QWidget window;
    QPointer<StoryPlayer> viewer;
};

TEST_F(StoryVideoTest, EachVideoSourceFallsToTheNextInOrder)
{
    // `none` leaves takePrepared unset, `ready` hands over a player on a local clip, and `failing`
    // one on a path that does not exist.
    enum class Handed { none, ready, failing };
    // The source that plays in the end. `handed` is told by the player's identity and `cachedFile`
    // by isNetwork(); `stream` and `wholeFile` are both network sources, and the request counts
    // separate them.
    enum class Outcome { handed, cachedFile, stream, wholeFile, failed };
    struct Case {
        const char* name;
        Handed handed;
        bool cached;
        Route playlist;
        Route stream;
        Route file;
        Outcome outcome;
        bool playlistAsked;
        bool fileStreamed;
    };
    // The sources after the expected one would mostly work too, so the rows check the order and
    // not just that something plays. In the first row the cache and every route are good, yet
    // nothing may be requested.
    const Case cases[] = {
        {"a handed-over player", Handed::ready, true, Route::ok, Route::ok, Route::ok, Outcome::handed, false, false},
        {"a failed hand-over skips the playlist", Handed::failing, false, Route::ok, Route::ok, Route::ok,
         Outcome::wholeFile, false, true},
        {"the whole file in the cache", Handed::none, true, Route::ok, Route::ok, Route::ok, Outcome::cachedFile, false,
         false},
        {"the playlist", Handed::none, false, Route::ok, Route::ok, Route::ok, Outcome::stream, true, false},
        {"no playlist", Handed::none, false, Route::refused, Route::ok, Route::ok, Outcome::wholeFile, true, true},
        {"a playlist that does not start in 5 s", Handed::none, false, Route::ok, Route::held, Route::ok,
         Outcome::wholeFile, true, true},
        {"nothing starts", Handed::none, false, Route::ok, Route::held, Route::held, Outcome::failed, true, true},
    };
    std::uint64_t id = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The author stays the same but the story id is new, so a file cached for one row cannot
        // serve another.
        ++id;
        const std::uint64_t author = 7;
        lists[author] = {videoStory(id, author)};
        playlistRoutes[id] = c.playlist;
        streamRoutes[id] = c.stream;
        fileRoutes[id] = c.file;
        // Fills the cache through the server's file route, and has to finish before the viewer
        // opens.
        if (c.cached) {
            const Future<QString> file = mediaCache().file(mediaOf(id), std::uint64_t(clip.size()), MediaCategory::video);
            ASSERT_TRUE(settles(file));
        }
        // Forgets the download that filled the cache; otherwise fileGets() would count it and the
        // cached row would seem to have streamed the file.
        server.clearHttpRequests();
        StoryPlayerInputs inputs;
        VideoPlayerPtr handedPlayer;
        if (c.handed != Handed::none) {
            const QString path = c.handed == Handed::ready ? TestClips::get().path(QStringLiteral("clip3.mp4"))
                                                           : QStringLiteral("/nonexistent/story.mp4");
            handedPlayer = VideoPlayer::file(path);
            const Future<VideoPlayerPtr> prepared = futureOf(initializeStoryVideo(handedPlayer));
            const std::uint64_t storyId = id;
            // An empty result means that no player was prepared for the story asked for. The
            // captures are copies, so the function holds its own future and id.
            inputs.takePrepared = [prepared, storyId](std::uint64_t asked) -> std::optional<Future<VideoPlayerPtr>> {
                if (asked != storyId)
                    return std::nullopt;
                return prepared;
            };
        }
        open(author, std::move(inputs));
        // The request shows that the playlist's player has started, so its time limit is running
        // when the clock jumps. Advancing earlier could pass before there is a limit to run out.
        if (c.stream == Route::held) {
            ASSERT_TRUE(waitUntil([&] { return streamGets(id) >= 1; }));
            clock.advance(StoryPlayer::playlistStartMs);
        }
        // With the stream and the file both held, two limits must run out in turn: the playlist's
        // above, then the file's once that has been requested.
        if (c.outcome == Outcome::failed) {
            ASSERT_TRUE(waitUntil([&] { return fileGets(id) >= 1; }));
            clock.advance(StoryPlayer::videoStartMs);
            ASSERT_TRUE(waitUntil([&] { return viewer->failed(); }, 10'000));
            EXPECT_EQ(viewer->video(), nullptr);
        } else {
            ASSERT_TRUE(playing());
            const VideoPlayerPtr& video = viewer->video();
            switch (c.outcome) {
            case Outcome::handed:
                EXPECT_EQ(video, handedPlayer);
                break;
            case Outcome::cachedFile:
                EXPECT_FALSE(video->isNetwork());
                break;
            default:
                EXPECT_TRUE(video->isNetwork());
            }
        }
        // Compared as asked or not asked, because a player may read one source with several
        // requests.
        EXPECT_EQ(playlistGets(id) > 0, c.playlistAsked);
        EXPECT_EQ(fileGets(id) > 0, c.fileStreamed);
        if (c.outcome == Outcome::stream) {
            EXPECT_GE(streamGets(id), 1);
        }
        // The viewer goes before the held replies are let out, so a late answer cannot reach it or
        // the next row.
        delete viewer.data();
        server.releaseHttp();
    }
}

TEST_F(StoryVideoTest, NoMoreThanTwoPlayersLiveAndTheNextVideoIsPreparedAhead)
{
    lists[7] = {videoStory(701, 7), videoStory(702, 7), videoStory(703, 7), videoStory(704, 7)};
    // Handles are counted against this starting value, so players alive before the test do not
    // matter.
    const int before = MpvPlayer::liveHandles();
    int most = 0;
    // Samples while the waits below turn the event loop, and so catches a third player that lives
    // only briefly between two checks in the loop.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { most = std::max(most, MpvPlayer::liveHandles() - before); });
    sampler.start(1);
    open(7);
    for (const std::uint64_t id : {701u, 702u, 703u, 704u}) {
        ASSERT_TRUE(waitUntil([&] { return viewer->story() && viewer->story()->id() == id && !viewer->loading(); },
                              15'000))
            << id;
        // 704 is the last story, so there is nothing to prepare after it.
        if (id != 704) {
            ASSERT_TRUE(waitUntil([&] { return streamGets(id + 1) >= 1; })) << "the next video is prepared ahead";
        }
        QCoreApplication::processEvents();
        EXPECT_LE(MpvPlayer::liveHandles() - before, 2) << id;
        viewer->next();
    }
    EXPECT_LE(most, 2) << "never more than the shown and the prepared player";
    // 701 is left out because it opens directly. For the others a second playlist request would
    // mean that the prepared player was dropped and loaded again.
    for (const std::uint64_t id : {702u, 703u, 704u})
        EXPECT_EQ(playlistGets(id), 1) << id << ": prepared once, taken over by its show";
}

TEST_F(StoryVideoTest, TheThumbnailStandsUnderTheSpinnerAndAPlayingVideoKeepsTheDisplayAwake)
{
    lists[7] = {videoStory(801, 7)};
    // The held stream keeps the viewer loading, which gives the thumbnail time to show and to be
    // grabbed.
    streamRoutes[801] = Route::held;
    open(7);
    ASSERT_TRUE(waitUntil([&] { return viewer->videoThumbnail() && viewer->videoThumbnail()->shown(); }));
    EXPECT_EQ(viewer->videoThumbnail()->decodeWidth(), 260);
    EXPECT_TRUE(viewer->loading());
    EXPECT_FALSE(viewer->holdsScreenAwake());
    const QImage loading = viewer->grab().toImage();
    // The point is taken from the image's own size, so it also fits a grab at a higher pixel
    // ratio.
    EXPECT_EQ(loading.pixelColor(loading.width() / 2, loading.height() / 4), QColor(Qt::red))
        << "the thumbnail fills the video's box while it starts";

    // The player reads on with further requests: those are answered at once.
    streamRoutes[801] = Route::ok;
    server.releaseHttp();
    ASSERT_TRUE(playing());
    EXPECT_TRUE(waitUntil([&] { return viewer->holdsScreenAwake(); }));
    viewer->setPaused(true);
    EXPECT_TRUE(waitUntil([&] { return !viewer->holdsScreenAwake(); })) << "a paused video lets the display sleep";
    viewer->setPaused(false);
    EXPECT_TRUE(waitUntil([&] { return viewer->holdsScreenAwake(); }));
    viewer->close();
    // Passes whether the viewer is already gone or still closing; in neither case may it hold the
    // display.
    EXPECT_FALSE(viewer && viewer->holdsScreenAwake());
}

TEST_F(StoryVideoTest, StoriesFromARingFadeIn)
{
    lists[7] = {makeStory(901, 7, nowSeconds() + 3600, false)};
    tray = {trayAuthor(7, nowSeconds() - 60, false)};
    stories().replaceTray(tray, {});
    viewer = openStories(&window, 7);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->fadeOpacity());
    EXPECT_NEAR(*viewer->fadeOpacity(), 0.0, 0.01);
    clock.advance(StoryPlayer::fadeInMs / 2);
    ASSERT_TRUE(viewer->fadeOpacity());
    // The wider margin of 0.06 leaves room for the fade moving in ticks.
    EXPECT_NEAR(*viewer->fadeOpacity(), 0.5, 0.06);
    // The extra 20 ms carry the clock past the end of the fade, so that its last tick has run.
    clock.advance(StoryPlayer::fadeInMs / 2 + 20);
    EXPECT_FALSE(viewer->fadeOpacity()) << "opaque, and the effect is gone";

    delete viewer.data();
    StoryPlayerInputs inputs;
    inputs.authorIds = {7};
    viewer = openStoryPlayer(&window, std::move(inputs), false);
    EXPECT_FALSE(viewer->fadeOpacity()) << "other roads open at once";
}

}  // namespace
}  // namespace kestu::tests
