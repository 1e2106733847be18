// Inline post videos: the card focus rules, then reel pages over real libmpv
// players of clips made with ffmpeg (no pictures, null sound) on the fake
// clock: at most three live players, the oldest evicted first, autoplay off,
// calls pausing without a reopen, the stall recovery and the measured aspect.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "app/core/settings.h"
#include "app/feed/reel_video.h"
#include "app/media_viewers/attachment_video.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_views/visible_media.h"
#include "app/playback/playback_gate.h"
#include "app/widgets/scroll_state.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The reports and the pin are static state, so they are cleared on both sides of each test.
class CardFocusTest : public ::testing::Test {
protected:
    void SetUp() override { CardFocus::reset(); }
    void TearDown() override { CardFocus::reset(); }
};

TEST_F(CardFocusTest, TheFirstAboveOneHalfKeepsTheFocusUnlessAnotherLeadsByMoreThanFiveHundredths)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint64_t, double>> reports;
        std::uint64_t winner;
    };
    // A challenger has to lead by more than 0.05: 0.64 against 0.60 is a lead of 0.04 and changes
    // nothing, while 0.66 leads by 0.06 and wins. A card at exactly 0.5 is out, so after 1 drops
    // from 0.9 to 0.5 the focus goes to 2.
    const std::vector<Case> cases = {
        {"0.60 then 0.64: the first stays", {{1, 0.60}, {2, 0.64}}, 1},
        {"0.60 then 0.66: the second leads", {{1, 0.60}, {2, 0.66}}, 2},
        {"exactly one half is no candidate", {{1, 0.5}}, 0},
        {"just above one half is", {{1, 0.51}}, 1},
        {"a card dropping to one half leaves", {{1, 0.9}, {2, 0.7}, {1, 0.5}}, 2},
        {"an existing key keeps its place", {{1, 0.6}, {2, 0.62}, {1, 0.61}}, 1},
        {"nothing visible", {}, 0},
    };
    for (const auto& c : cases) {
        CardFocus::reset();
        // The order of the reports is part of the case, since the card that came first has the
        // advantage.
        for (const auto& [key, fraction] : c.reports)
            CardFocus::report(key, fraction);
        // A winner of 0 means that no card has the focus, so 0 can't be used as a card's key.
        EXPECT_EQ(CardFocus::winner().value(), c.winner) << c.name;
    }
}

TEST_F(CardFocusTest, APinnedCardHoldsTheFocusUntilUnpinnedOrDropped)
{
    CardFocus::report(1, 0.9);
    CardFocus::report(2, 0.55);
    // A pin overrides visibility: card 2 wins with 0.55 against 0.9.
    CardFocus::pin(2);
    EXPECT_EQ(CardFocus::winner().value(), 2u);
    CardFocus::report(1, 1.0);
    EXPECT_EQ(CardFocus::winner().value(), 2u) << "a more visible card does not take it";
    CardFocus::clearFocus(1);
    EXPECT_EQ(CardFocus::winner().value(), 2u) << "only the pinned key unpins";
    CardFocus::clearFocus(2);
    EXPECT_EQ(CardFocus::winner().value(), 1u);
    CardFocus::pin(2);
    // Dropping a card takes away its pin along with its report; a pin left behind would keep the
    // focus on a card that is gone.
    CardFocus::drop(2);
    EXPECT_EQ(CardFocus::winner().value(), 1u);
    EXPECT_EQ(CardFocus::pinned(), 0u);
}

// Time is driven by hand through `clock`, while the players load and run in real time. Tests
// therefore advance the clock for the delays and use waitUntil() for whatever a player does.
class ReelVideoTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        CardFocus::reset();
        appSettings().setAutoplayVideos(true);
        mediaSilenced().setValue(false);
        micRecording().setValue(false);
        // Other screens of this program may have left a list scrolling.
        isScrolling().setValue(false);
        const QString path = clips().path(QStringLiteral("clip3.mp4"));
        // Every attachment opens the same local clip, whatever its id. The test sees which video
        // asked, and whether it asked in stall recovery, through `opens`.
        ReelVideo::setOpener([this, path](Attachment attachment, bool, VideoCancelToken,
                                          OpenVideoOptions options) -> QCoro::Task<VideoPlayerPtr> {
            // Noted before the player is ready, so an open that is still loading counts too.
            opens.push_back({attachment.id(), options.recoverFromStall});
            auto player = MpvPlayer::file(path, PlayerOptions{});
            auto ready = player->initialize();
            co_await ready;
            co_return player;
        });
    }

    void TearDown() override
    {
        // The videos go first, so none of them reacts to the settings and the focus being put back
        // below.
        pages.clear();
        // The opener captured this fixture and must not outlive it.
        ReelVideo::setOpener({});
        appSettings().setAutoplayVideos(true);
        mediaSilenced().setValue(false);
        CardFocus::reset();
    }

    // A page gets `active` from its caller, so it doesn't depend on the card focus. With `sized`
    // false the attachment carries no width or height, and the aspect has to come from the player.
    ReelVideo* page(std::uint64_t id, bool active, bool sized = true)
    {
        Attachment attachment;
        attachment.set_id(id);
        attachment.set_mime_type("video/mp4");
        attachment.set_size(50'000);
        if (sized) {
            attachment.set_width(64);
            attachment.set_height(36);
        }
        ReelVideoArgs args;
        args.attachment = attachment;
        args.fill = true;
        args.active = active;
        pages.push_back(std::make_unique<ReelVideo>(std::move(args)));
        return pages.back().get();
    }

    // A card's video (no `active`): it plays by the card focus.
    ReelVideo* card(std::uint64_t id, QWidget* parent = nullptr, ValueNotifier<bool>* feedMuted = nullptr)
    {
        Attachment attachment;
        attachment.set_id(id);
        attachment.set_mime_type("video/mp4");
        attachment.set_size(50'000);
        attachment.set_width(64);
        attachment.set_height(36);
        ReelVideoArgs args;
        args.attachment = attachment;
        args.expandable = true;
        args.feedMuted = feedMuted;
        // A card in a window belongs to that window.
        if (parent)
            return new ReelVideo(std::move(args), parent);
        pages.push_back(std::make_unique<ReelVideo>(std::move(args)));
        return pages.back().get();
    }

    // Opening waits for openDelayMs on the fake clock, which moves only when advanced. The loading
    // after that takes real time, hence the long wait.
    bool readyAfterDelay(ReelVideo* video)
    {
        clock.advance(ReelVideo::openDelayMs);
        return waitUntil([&] { return video->ready(); }, 10'000);
    }

    struct Open {
        std::uint64_t id;
        bool fromFile;
    };
    // Declared before `pages`, so the clock outlives the videos that run on it.
    FakeClock clock;
    std::vector<Open> opens;
    std::vector<std::unique_ptr<ReelVideo>> pages;
};

TEST_F(ReelVideoTest, NoMoreThanThreePlayersLiveAndTheFirstPromotedGoesFirst)
{
    std::vector<ReelVideo*> videos;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        videos.push_back(page(id, true));
        ASSERT_TRUE(readyAfterDelay(videos.back())) << id;
        EXPECT_LE(VideoSlots::live().size(), VideoSlots::maxLive);
    }
    // The fourth page took the slot of the first. The list runs from the oldest to the newest, so
    // its front is the next to go.
    EXPECT_EQ(VideoSlots::live(), (std::vector<ReelVideo*>{videos[1], videos[2], videos[3]}));
    EXPECT_EQ(videos[0]->player(), nullptr);
    EXPECT_EQ(videos[0]->shownLayer(), QStringLiteral("poster"));
    // A page no longer current pauses and keeps its player among the three.
    videos[3]->setActive(false);
    EXPECT_NE(videos[3]->player(), nullptr);
    EXPECT_FALSE(videos[3]->shouldPlay());
    // The evicted page, current again, reopens and evicts the next oldest.
    videos[0]->setActive(false);
    // The page was still marked active when it lost its player, so it has to be switched off and
    // on again to become current anew. Its return pushes out the second page, now the oldest.
    videos[0]->setActive(true);
    ASSERT_TRUE(readyAfterDelay(videos[0]));
    EXPECT_EQ(videos[1]->player(), nullptr);
    EXPECT_EQ(VideoSlots::live().size(), 3u);
}

TEST_F(ReelVideoTest, WithAutoplayOffNothingOpensUntilATap)
{
    appSettings().setAutoplayVideos(false);
    ReelVideo* video = page(1, true);
    // Well past the opening delay, so an open that was merely late would have shown up.
    clock.advance(ReelVideo::openDelayMs * 4);
    EXPECT_TRUE(opens.empty());
    EXPECT_FALSE(video->shouldPlay());
    video->togglePlay();
    EXPECT_TRUE(video->userStarted());
    // Runs only what is due now: a tap opens the video without the delay that autoplay has.
    clock.advance(0);
    ASSERT_TRUE(waitUntil([&] { return video->ready(); }, 10'000));
    EXPECT_EQ(opens.size(), 1u);
}

TEST_F(ReelVideoTest, ACallOrRecordingPausesAndPlayingResumesWithoutAReopen)
{
    ReelVideo* video = page(1, true);
    ASSERT_TRUE(readyAfterDelay(video));
    // The two gates are tried one after the other, since either alone must pause the video.
    for (ValueNotifier<bool>* gate : {&mediaSilenced(), &micRecording()}) {
        gate->setValue(true);
        EXPECT_FALSE(video->shouldPlay());
        // shouldPlay() changes at once, but the player reports its pause a little later.
        ASSERT_TRUE(waitUntil([&] { return !video->player()->value().playing; }, 5000));
        gate->setValue(false);
        EXPECT_TRUE(video->shouldPlay());
        EXPECT_NE(video->player(), nullptr);
    }
    EXPECT_EQ(opens.size(), 1u);
}

TEST_F(ReelVideoTest, AStallReopensOnceFromTheFileAndTheSecondShowsTapToRetry)
{
    ReelVideo* video = page(1, true);
    ASSERT_TRUE(readyAfterDelay(video));
    // Called directly, in place of waiting for a real stall. The first call keeps the position for
    // the reopened player and sets the file fallback; the second finds the fallback used and gives
    // up.
    video->recoverStream();
    EXPECT_TRUE(video->fileFallback());
    EXPECT_FALSE(video->failed());
    ASSERT_TRUE(video->resumeAt());
    EXPECT_EQ(video->shownLayer(), QStringLiteral("resuming"));
    ASSERT_TRUE(readyAfterDelay(video));
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_FALSE(opens[0].fromFile);
    EXPECT_TRUE(opens[1].fromFile);
    EXPECT_FALSE(video->resumeAt()) << "taken once the new player started";

    video->recoverStream();
    EXPECT_TRUE(video->failed());
    EXPECT_FALSE(video->failure()) << "no details line after a stall";
    EXPECT_EQ(video->shownLayer(), QStringLiteral("failed"));
    clock.advance(ReelVideo::openDelayMs * 4);
    EXPECT_EQ(opens.size(), 2u) << "a failed video waits for a tap";
    // The tap clears the failure and the fallback together, so the next attempt may stream and
    // recover once more.
    video->togglePlay();
    EXPECT_FALSE(video->failed());
    EXPECT_FALSE(video->fileFallback());
}

TEST_F(ReelVideoTest, AnUnsizedVideoTakesTheMeasuredAspect)
{
    ReelVideo* video = page(1, true, false);
    // Until the player has measured the picture, the video uses a fixed aspect; afterwards it is
    // 64 / 36, about 1.78.
    EXPECT_DOUBLE_EQ(video->aspect(), ReelVideo::unknownAspect);
    ASSERT_TRUE(readyAfterDelay(video));
    EXPECT_NEAR(video->aspect(), 64.0 / 36.0, 1e-9);
    // A reel page shows the whole picture; a portrait card tile is cropped.
    EXPECT_FALSE(video->covers());
}

TEST_F(ReelVideoTest, CardsPlayByTheirVisibilityAndGoBackToThePosterOffScreen)
{
    // Cards 180 px high in a 600 px window: the window clips them.
    QWidget window;
    window.resize(400, 600);
    ReelVideo* first = card(11, &window);
    ReelVideo* second = card(12, &window);
    first->setGeometry(0, 0, 320, 180);
    // Starts just below the lower edge of the window, fully out of sight.
    second->setGeometry(0, 600, 320, 180);
    window.show();
    // Moves a card so that the given share of its 180 px is above the window's lower edge: 1.0
    // puts it at y = 420, and 0.4 at y = 528 with 72 px showing. Two reporting intervals then
    // pass, so that the new place is reported.
    const auto showing = [&](ReelVideo* video, double fraction) {
        video->move(0, 600 - int(fraction * 180));
        clock.advance(VisibilityDetector::reportEveryMs * 2);
        QCoreApplication::processEvents();
    };
    showing(first, 1.0);
    EXPECT_EQ(CardFocus::winner().value(), first->focusKey());
    ASSERT_TRUE(readyAfterDelay(first));
    EXPECT_TRUE(first->shouldPlay());

    showing(second, 1.0);
    EXPECT_EQ(CardFocus::winner().value(), first->focusKey()) << "the card that crossed one half first keeps it";
    // The second card is still fully visible from the step before, so it takes over once the first
    // falls to 0.4.
    showing(first, 0.4);
    EXPECT_EQ(CardFocus::winner().value(), second->focusKey()) << "one half or less hands the focus over";
    EXPECT_FALSE(first->shouldPlay());
    EXPECT_NE(first->player(), nullptr) << "a card that loses the focus pauses and keeps its player";
    ASSERT_TRUE(waitUntil([&] { return !first->player()->value().playing; }));

    // A tap starts and pins the card; leaving the screen ends that.
    first->togglePlay();
    EXPECT_TRUE(first->userStarted());
    EXPECT_EQ(CardFocus::winner().value(), first->focusKey());
    showing(first, 0.0);
    EXPECT_FALSE(first->userStarted());
    EXPECT_EQ(CardFocus::pinned(), 0u);
    EXPECT_EQ(CardFocus::winner().value(), second->focusKey());
    EXPECT_EQ(first->player(), nullptr) << "off screen the player goes";
    EXPECT_EQ(first->shownLayer(), QStringLiteral("poster"));

    // Another route on top reports nothing visible; coming back reports again.
    second->setRouteActive(false);
    // Both cards are now out of the running, the first off screen and the second under another
    // route, so nothing wins.
    EXPECT_EQ(CardFocus::winner().value(), 0u);
    EXPECT_FALSE(second->shouldPlay());
    second->setRouteActive(true);
    EXPECT_EQ(CardFocus::winner().value(), second->focusKey());
    EXPECT_TRUE(second->shouldPlay());
}

TEST_F(ReelVideoTest, TheGalleryTakesTheLivePlayerAndTheCardResumesWhereItStopped)
{
    QWidget window;
    window.resize(480, 800);
    ValueNotifier<bool> muted{true};
    ReelVideo* video = card(21, &window, &muted);
    video->setGeometry(0, 0, 320, 180);
    window.show();
    // Reports the visibility directly, without waiting for the detector.
    video->onVisibility(1.0);
    ASSERT_TRUE(readyAfterDelay(video));
    // Kept to compare by identity: the gallery must show this very player, and the card must later
    // have a different one.
    const VideoPlayerPtr live = video->player();

    // The task ends only when the gallery closes, so it is started here and waited for further
    // down.
    auto back = futureOf(video->openFullscreen());
    EXPECT_TRUE(video->handedOff());
    EXPECT_EQ(video->player(), nullptr) << "the card let its player go";
    EXPECT_FALSE(video->shouldPlay());
    auto* gallery = window.findChild<MediaGallery*>();
    ASSERT_NE(gallery, nullptr);
    auto* page = gallery->findChild<AttachmentVideo*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->player() != nullptr; }));
    EXPECT_EQ(page->player(), live) << "the gallery goes on with the same player";
    EXPECT_EQ(opens.size(), 1u);

    // Stands in for the position the gallery's player had reached; closing passes it back to the
    // card as resumeAt().
    gallery->report().setValue(std::int64_t(1'700));
    gallery->close();
    ASSERT_TRUE(waitUntil([&] { return back.isDone(); }));
    EXPECT_FALSE(video->handedOff());
    EXPECT_EQ(video->resumeAt(), std::optional<std::int64_t>(1'700));
    EXPECT_EQ(video->shownLayer(), QStringLiteral("resuming"));
    ASSERT_TRUE(readyAfterDelay(video));
    EXPECT_EQ(opens.size(), 2u) << "the card reopens its own player";
    EXPECT_NE(video->player(), live);
    // The position is read after playback may have gone on from the seek, so it is compared within
    // 400 ms.
    EXPECT_NEAR(double(video->player()->readPositionMs()), 1'700.0, 400.0) << "at the gallery's position";
}

}  // namespace
}  // namespace kestu::tests
