// The feed screen offscreen, on the fake clock, against the fake server: the
// cover's rules, the delayed first load, seen reports, paging, the footer,
// the reset after an absence, and the relative times of cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/feed_screen.h"
#include "app/feed/post_card.h"
#include "app/feed/post_tiles.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Checks the cover and time rules as plain functions, then drives a FeedView and its
// FeedController inside an offscreen window. Timers move only with clock.advance(), while server
// replies are awaited with waitUntil(), so a typical test shows the window, advances past the
// first load delay, waits for the posts, enters the feed and then inspects it. clock.advance(0)
// lets the view handle a change before the next check. What the view loaded or reported as seen is
// read back from the requests the fake server received.
TEST(FeedCover, EntersPastItsThresholdOrOnAFlick)
{
    struct Case {
        double offset;
        double speed;
        double height;
        bool enters;
    };
    // The rows bracket the distance needed at rest: 80 px is not enough on a height of 400 but 81
    // is, on 2000 it lies between 89 and 95, and on 100 between 39 and 41, so it does not simply
    // scale with the height. A flick of 700 px/s enters after 1 px, even against the direction of
    // the drag, while 600 does not.
    const std::vector<Case> cases = {
        {50, 0, 400, false},   {-50, 0, 400, false}, {81, 0, 400, true},   {80, 0, 400, false},
        {95, 0, 2000, true},   {-95, 0, 2000, true}, {89, 0, 2000, false}, {41, 0, 100, true},
        {39, 0, 100, false},   {1, 700, 400, true},  {1, -700, 400, true}, {1, 600, 400, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(feedCoverEnters(c.offset, c.speed, c.height), c.enters)
            << c.offset << " px at " << c.speed << " px/s on " << c.height;
    // The values fit a straight fall from 1.0 to 0.1 over 120 px: halfway, at 60 px, 1 - 0.9 / 2 =
    // 0.55. Further out it stays at 0.1, and the sign of the offset does not matter.
    EXPECT_DOUBLE_EQ(feedCoverOpacity(0, 400), 1.0);
    EXPECT_DOUBLE_EQ(feedCoverOpacity(60, 400), 0.55);
    EXPECT_DOUBLE_EQ(feedCoverOpacity(-120, 400), 0.1);
    EXPECT_DOUBLE_EQ(feedCoverOpacity(1200, 400), 0.1);
}

TEST(FeedCards, TimesAgoByElapsedTime)
{
    const AppLocalizations& s = appStrings();
    const std::int64_t now = 1'780'000'000;
    struct Case {
        std::int64_t ago;
        QString text;
    };
    // Units are rounded down, so 6 days and 23 hours is still 6 days. A post dated 30 seconds in
    // the future, as when two clocks disagree, reads as just now.
    const std::vector<Case> cases = {
        {-30, s.timeJustNow()},           {59, s.timeJustNow()},
        {59 * 60, s.timeMinutesAgo(59)},  {60 * 60, s.timeHoursAgo(1)},
        {6 * 86400 + 23 * 3600, s.timeDaysAgo(6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(postTimeAgo(s, now - c.ago, now), c.text) << c.ago;
    // Exactly seven days is the first age shown as a date, in local time and without leading
    // zeros.
    const std::int64_t weekAgo = now - 7 * 86400;
    const QDate date = QDateTime::fromSecsSinceEpoch(weekAgo).date();
    EXPECT_EQ(postTimeAgo(s, weekAgo, now),
              QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year()));
}

class FeedScreenTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // The written return type keeps this a reference; without it the lambda would return the
        // strings by value.
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        window.resize(420, 860);
        view = new FeedView(feed, {}, &window);
        view->resize(420, 860);
    }

    int feedRequests() const { return int(server.received(Envelope::kFeedRequest).size()); }

    // Shows the window and lets the screen's checks see it.
    void showFeed()
    {
        window.show();
        clock.advance(0);
    }

    void servePages(int pages, int perPage)
    {
        // The handler is a const lambda that captures by copy, so the page count has to live
        // behind a shared pointer to change between calls.
        auto next = std::make_shared<int>(0);
        server.on(Envelope::kFeedRequest, [=](const Envelope&) {
            std::vector<Post> page;
            if (*next < pages)
                for (int i = 0; i < perPage; ++i)
                    page.push_back(feedPost(std::uint64_t(*next * perPage + i + 1)));
            // Counts empty replies too. Ids run on across pages: with 10 per page the second page
            // holds 11 to 20, and each request after the last page gets no posts, which is how a
            // test exhausts the feed.
            ++*next;
            return std::optional<Envelope>(feedReply(page));
        });
    }

    // Declared before `window` so that it is destroyed after it: the view was built on this
    // controller and goes down with the window.
    FeedController feed{api};
    QWidget window;
    // Not owned here; the window deletes it as its child.
    FeedView* view = nullptr;
};

// Changes are watched only while the feed is on show.
TEST_F(FeedScreenTest, TheVisibilityChecksRestWhileTheFeedIsHiddenOrMinimised)
{
    EXPECT_FALSE(view->watchingVisibility()) << "not shown yet";
    showFeed();
    EXPECT_TRUE(view->watchingVisibility());
    window.hide();
    EXPECT_FALSE(view->watchingVisibility());
    showFeed();
    EXPECT_TRUE(view->watchingVisibility());
    view->hide();
    EXPECT_FALSE(view->watchingVisibility()) << "a page the pager put away";
    view->show();
    EXPECT_TRUE(view->watchingVisibility());
    // Qt still calls a minimised window visible, so this state has to be noticed apart from show
    // and hide.
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(view->watchingVisibility());
    window.setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(view->watchingVisibility());
}

TEST_F(FeedScreenTest, ACoverDragSpringsBackOrEnters)
{
    showFeed();
    view->dragCover(50);
    EXPECT_LT(view->coverOpacity(), 1.0);
    // With a speed of 0 only the distance decides: 50 px falls short of the threshold, while the
    // 95 px dragged the other way below exceeds it.
    view->releaseCover(0);
    EXPECT_FALSE(view->entered());
    // Halfway through, the offset must lie strictly between start and rest, which shows that the
    // cover glides back and does not jump.
    clock.advance(FeedView::springMs / 2);
    EXPECT_GT(view->coverOffset(), 0.0);
    EXPECT_LT(view->coverOffset(), 50.0);
    clock.advance(FeedView::springMs);
    EXPECT_DOUBLE_EQ(view->coverOffset(), 0.0);

    view->dragCover(-95);
    view->releaseCover(0);
    EXPECT_TRUE(view->entered());
    EXPECT_TRUE(view->list()->isVisible());
}

TEST_F(FeedScreenTest, TheFirstPageLoadsHalfASecondAfterTheFeedShowsOnce)
{
    servePages(1, 3);
    showFeed();
    // Stops one millisecond short of the delay, so the two steps together pin the exact moment of
    // the request.
    clock.advance(FeedView::firstLoadMs - 1);
    FakeClock::settle();
    EXPECT_EQ(feedRequests(), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 3; }));
    EXPECT_EQ(feedRequests(), 1);
    // Five more delays pass to show that the load does not repeat.
    clock.advance(5 * FeedView::firstLoadMs);
    EXPECT_EQ(feedRequests(), 1);
}

TEST_F(FeedScreenTest, AListFilledMeanwhileNeedsNoFirstLoad)
{
    servePages(1, 3);
    showFeed();
    window.hide();
    feed.setPosts({feedPost(1)});
    // The whole delay runs out, but with a post already in the list no request may be sent.
    clock.advance(FeedView::firstLoadMs);
    FakeClock::settle();
    EXPECT_EQ(feedRequests(), 0);
}

TEST_F(FeedScreenTest, CardsAreSeenOnceAndTheEndPagesAndSaysCaughtUp)
{
    servePages(2, 10);
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 10; }));
    view->enterFeed();
    clock.advance(FeedView::enterMs);
    // This is a copy, so its size still gives the first count when later reports are compared with
    // it.
    const auto seen = server.received(Envelope::kMarkPostsSeenRequest);
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.size(), 10u) << "cards below the fold are not seen yet";
    for (const auto& report : seen) {
        EXPECT_EQ(report.mark_posts_seen_request().post_ids_size(), 1);
        EXPECT_EQ(report.mark_posts_seen_request().via(), "feed");
    }
    view->checkVisibility();
    view->checkVisibility();
    FakeClock::settle();
    EXPECT_EQ(server.received(Envelope::kMarkPostsSeenRequest).size(), seen.size()) << "no second report";

    // Near the end the next page comes; the page after it is empty.
    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 20; }));
    clock.advance(0);
    // The second page has made the list longer, so its end has to be sought again before the
    // third, empty page is requested.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return feed.exhausted() && !feed.loading(); }));
    clock.advance(0);
    EXPECT_EQ(view->footer()->state(), FeedFooter::State::caughtUp);
    EXPECT_EQ(view->footer()->text(), QStringLiteral("You're all caught up"));

    // Scrolling back a little and down again reports nothing again for cards
    // that stayed built (a card passed over by the jump may be seen now).
    const auto reportsOf = [&](const std::set<std::uint64_t>& ids) {
        std::size_t count = 0;
        for (const auto& report : server.received(Envelope::kMarkPostsSeenRequest))
            count += ids.contains(report.mark_posts_seen_request().post_ids(0)) ? 1 : 0;
        return count;
    };
    // Only cards that are built now are followed, since a discarded card is reported afresh when
    // it is built again.
    std::set<std::uint64_t> reported;
    for (PostCard* card : view->cards())
        if (card->reported())
            reported.insert(card->postId());
    ASSERT_FALSE(reported.empty());
    const auto before = reportsOf(reported);
    const int end = bar->value();
    bar->setValue(end - 200);
    clock.advance(0);
    bar->setValue(end);
    clock.advance(0);
    EXPECT_EQ(reportsOf(reported), before);
}

TEST_F(FeedScreenTest, CardsAreBuiltOnlyWithinTheCacheExtentAndADiscardedCardIsSeenAgain)
{
    servePages(1, 40);
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 40; }));
    // Entering with false needs no enterMs to pass before the list can be checked.
    view->enterFeed(false);
    clock.advance(0);
    QScrollBar* bar = view->list()->verticalScrollBar();
    // Counts the built cards and checks that each one's place touches the viewport widened by the
    // extent above and below. With a screen of 800, an extent of 800 and the bar at 2000, a place
    // must end at 1200 or later and start at 3600 or earlier.
    const auto builtWithinExtent = [&] {
        const int screen = view->list()->viewport()->height();
        const int extent = int(FeedView::cacheScreens * screen);
        int built = 0;
        for (int i = 0; i < 40; ++i) {
            PostCard* card = view->cardAt(i);
            QWidget* place = card ? card->parentWidget() : nullptr;
            if (!card)
                continue;
            ++built;
            EXPECT_GE(place->y() + place->height(), bar->value() - extent) << i;
            EXPECT_LE(place->y(), bar->value() + screen + extent) << i;
        }
        return built;
    };
    const int atTop = builtWithinExtent();
    EXPECT_GT(atTop, 0);
    EXPECT_LT(atTop, 40);
    ASSERT_NE(view->cardAt(0), nullptr);
    const auto firstSeen = [&] {
        int count = 0;
        for (const auto& report : server.received(Envelope::kMarkPostsSeenRequest))
            count += report.mark_posts_seen_request().post_ids(0) == 1 ? 1 : 0;
        return count;
    };
    // Post ids start at 1, so the card at index 0 is the post with id 1.
    EXPECT_EQ(firstSeen(), 1);

    // Far down, the first card is let go and later ones are built.
    bar->setValue(bar->maximum() / 2);
    clock.advance(0);
    EXPECT_EQ(view->cardAt(0), nullptr);
    EXPECT_GT(builtWithinExtent(), 0);
    // cards() must match the count found index by index, so a discarded card may not linger in it.
    EXPECT_EQ(view->cards().size(), std::size_t(builtWithinExtent()));

    // Back at the top it is built anew and seen once more.
    bar->setValue(0);
    clock.advance(0);
    ASSERT_NE(view->cardAt(0), nullptr);
    // The record of having been seen goes with the discarded card, so the rebuilt one sends a
    // second report.
    EXPECT_EQ(firstSeen(), 2);
}

TEST_F(FeedScreenTest, AFailedPageShowsRetryInTheFooter)
{
    server.refuse(Envelope::kFeedRequest, "busy");
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.errorText().has_value(); }));
    EXPECT_EQ(view->footer()->state(), FeedFooter::State::failed);
    EXPECT_EQ(view->footer()->text(), QStringLiteral("Could not load the feed"));
    // Replaces the refusal before the button is pressed, so the retry receives two posts.
    servePages(1, 2);
    view->footer()->pressRetry();
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 2; }));
    EXPECT_FALSE(feed.errorText());
}

TEST_F(FeedScreenTest, ReturningAfterMoreThanThreeMinutesShowsTheCoverAgain)
{
    servePages(5, 2);
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 2; }));
    view->enterFeed();
    window.hide();
    // One second under the limit of 180; the second absence of 181 seconds is one over it.
    clock.advance(179'000);
    showFeed();
    EXPECT_TRUE(view->entered()) << "179 s away changes nothing";
    window.hide();
    clock.advance(0);
    clock.advance(181'000);
    // Read before the window returns, so that the reload's own request is the one counted.
    const int before = feedRequests();
    showFeed();
    EXPECT_FALSE(view->entered());
    ASSERT_TRUE(waitUntil([&] { return feedRequests() == before + 1; }));
    // The reload starts afresh and does not ask the server to leave out posts already loaded.
    EXPECT_EQ(server.received(Envelope::kFeedRequest).back().feed_request().exclude_ids_size(), 0);
}

TEST_F(FeedScreenTest, APullPastTheTriggerReloadsAndClearsCaughtUp)
{
    servePages(1, 10);
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 10; }));
    view->enterFeed(false);
    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The only page is used up, so reaching the end brings an empty reply and marks the feed
    // exhausted.
    ASSERT_TRUE(waitUntil([&] { return feed.exhausted() && !feed.loading(); }));
    clock.advance(0);
    ASSERT_EQ(view->footer()->state(), FeedFooter::State::caughtUp);
    bar->setValue(0);

    // A short pull lets go without a reload.
    const int before = feedRequests();
    // One pixel short of the trigger; the 300 ms after it give the pull time to fall back to zero.
    view->pullBy(FeedView::pullTrigger - 1);
    clock.advance(300);
    EXPECT_EQ(view->pull(), 0.0);
    FakeClock::settle();
    EXPECT_EQ(feedRequests(), before);

    // A new handler starts its pages again; the old one has run out and would answer the reload
    // with nothing.
    servePages(1, 3);
    // Reaching the trigger exactly is enough, and the refresh begins before any reply has come.
    view->pullBy(FeedView::pullTrigger);
    EXPECT_TRUE(view->refreshing());
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 3 && !view->refreshing(); }));
    EXPECT_EQ(feedRequests(), before + 1);
    EXPECT_EQ(server.received(Envelope::kFeedRequest).back().feed_request().exclude_ids_size(), 0);
    // The reload lifts the exhausted state, without which the footer would go on saying caught up.
    EXPECT_FALSE(feed.exhausted());
    EXPECT_NE(view->footer()->state(), FeedFooter::State::caughtUp);
}

TEST_F(FeedScreenTest, TheTabSwitchReloadsOnlyForTheOtherTab)
{
    servePages(3, 2);
    // A child of the window, yet on the stack: it is destroyed at the end of the test, before the
    // window, and detaches itself, so it is not deleted twice.
    FeedTabSwitch tabs(feed, &window);
    tabs.resize(212, 36);
    tabs.tap(FeedTab::posts);
    FakeClock::settle();
    EXPECT_EQ(feedRequests(), 0) << "the current tab does nothing";
    tabs.tap(FeedTab::videos);
    // Text posts do not show in the videos tab, so it pages on to the end.
    ASSERT_TRUE(waitUntil([&] { return feed.exhausted() && !feed.loading(); }));
    EXPECT_EQ(feed.tab(), FeedTab::videos);
    for (const auto& request : server.received(Envelope::kFeedRequest))
        EXPECT_EQ(request.feed_request().filter(), "vertical");
    // Taken as a baseline because the videos tab made several requests while paging to its end.
    const int videoRequests = feedRequests();
    // A click on the left half is Posts.
    servePages(1, 2);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.segmentRect(FeedTab::posts).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 2; }));
    EXPECT_EQ(feedRequests(), videoRequests + 1);
    EXPECT_EQ(server.received(Envelope::kFeedRequest).back().feed_request().filter(), "posts");
}

TEST_F(FeedScreenTest, TheArrowKeysTurnTheRollOfTheTopCardWhileTheListIsFocused)
{
    std::vector<Attachment> shots;
    for (std::uint64_t i = 0; i < 3; ++i)
        shots.push_back(feedMedia(60 + i, "image/jpeg"));
    // The pictures are captured by copy because the server keeps the handler beyond this test
    // body.
    server.on(Envelope::kFeedRequest, [shots](const Envelope&) {
        return std::optional<Envelope>(feedReply({feedPost(1, "roll", shots), feedPost(2)}));
    });
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 2; }));
    view->enterFeed(false);
    view->setFocus();
    clock.advance(0);
    PostTiles* roll = view->anchorTiles();
    ASSERT_NE(roll, nullptr);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    // Pages count from 0, so three pictures end at 2 and the third press to the right changes
    // nothing.
    EXPECT_EQ(roll->page(), 2) << "held at the last picture";
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(roll->page(), 1);
    // Up and down still scroll the list.
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->list()->verticalScrollBar()->value(), view->list()->verticalScrollBar()->maximum());
}

// At rest the feed arms nothing: the checks follow what can change the view.
TEST_F(FeedScreenTest, AnUntouchedFeedKeepsNoTimer)
{
    // The connection's own timers.
    const std::size_t before = clock.pendingTimers();
    servePages(1, 10);
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 10; }));
    view->enterFeed();
    // Twice the entering time, then a wait for the seen reports, so that neither can still hold a
    // timer when the count is taken.
    clock.advance(2 * FeedView::enterMs);
    ASSERT_TRUE(waitUntil([&] { return !server.received(Envelope::kMarkPostsSeenRequest).empty(); }));
    FakeClock::settle();
    // Compared with the count from before the feed was shown, not with zero, since the connection
    // keeps timers of its own.
    EXPECT_EQ(clock.pendingTimers(), before) << "timers left on an untouched feed";
}

// A taller window, a scroll, or the page slid back into its pager brings
// cards into view: each is seen once the events of the change are handled.
TEST_F(FeedScreenTest, CardsBroughtIntoViewAreSeenOnceTheChangeIsHandled)
{
    servePages(1, 40);
    // Plays the part of a pager's page: moving it carries the view out of the window without
    // hiding either widget.
    auto* page = new QWidget(&window);
    page->setGeometry(0, 0, 420, 860);
    view->setParent(page);
    view->setGeometry(0, 0, 420, 860);
    // setParent() hides a widget in Qt, so the view has to be shown again explicitly.
    view->show();
    showFeed();
    clock.advance(FeedView::firstLoadMs);
    ASSERT_TRUE(waitUntil([&] { return feed.postsView().size() == 40; }));
    view->enterFeed(false);
    clock.advance(0);

    // A card counts as in sight when more than half of it is visible.
    const auto inSight = [&] {
        std::set<std::uint64_t> ids;
        for (PostCard* card : view->cards())
            if (feedVisibleFraction(card) > 0.5)
                ids.insert(card->postId());
        return ids;
    };
    const auto seen = [&] {
        std::set<std::uint64_t> ids;
        for (const auto& report : server.received(Envelope::kMarkPostsSeenRequest))
            ids.insert(report.mark_posts_seen_request().post_ids(0));
        return ids;
    };
    const auto allSeen = [&](const std::set<std::uint64_t>& want) {
        return waitUntil([&] {
            const auto got = seen();
            // std::includes needs sorted ranges, which std::set provides. Reports for other cards
            // do no harm, as only the wanted ids have to be present.
            return std::includes(got.begin(), got.end(), want.begin(), want.end());
        });
    };
    // An empty set is included in any other, so without this check the next one would pass with no
    // card on screen.
    ASSERT_FALSE(inSight().empty());
    ASSERT_TRUE(allSeen(inSight())) << "at the top";

    QScrollBar* bar = view->list()->verticalScrollBar();
    struct Step {
        const char* change;
        std::function<void()> apply;
    };
    const std::vector<Step> steps = {
        {"a taller window",
         [&] {
             // There is no layout here, so the page and the view do not follow the window and are
             // resized by hand.
             window.resize(420, 1700);
             page->resize(420, 1700);
             view->resize(420, 1700);
         }},
        {"a scroll", [&] { bar->setValue(bar->maximum() / 2); }},
        {"the page slid back",
         [&] {
             // Out of its pager the page shows nothing, however far it scrolls.
             page->move(-420, 0);
             clock.advance(0);
             // Scrolls while out of sight, so that sliding back reveals cards not reported before.
             bar->setValue(bar->maximum());
             clock.advance(0);
             EXPECT_TRUE(inSight().empty());
             page->move(0, 0);
         }},
    };
    // The steps build on one another: the window stays tall for the scroll, and the page slides
    // away from the scrolled position. What was seen is therefore read anew before each step.
    for (const Step& step : steps) {
        const auto before = seen();
        step.apply();
        clock.advance(0);
        const auto now = inSight();
        ASSERT_FALSE(now.empty()) << step.change;
        // At least one card now in sight must be unreported so far; otherwise the wait below would
        // prove nothing about this change.
        EXPECT_FALSE(std::includes(before.begin(), before.end(), now.begin(), now.end()))
            << step.change << " brings new cards";
        EXPECT_TRUE(allSeen(now)) << step.change;
    }
}

}  // namespace
}  // namespace kestu::tests
