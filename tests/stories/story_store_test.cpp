/*
 * Drives the story store against a fake server and a fake clock, and checks what it holds, when it
 * asks again and when it announces a change. Tests about refreshing let the server answer from
 * lists the test edits, and can hold the tray reply to act while a run is in flight. Tests about
 * expiry put authors and stories straight into the store with `replaceTray` and then move the
 * clock to either side of a deadline. The signed-in user has id 101, and the user's own stories
 * are kept apart from the tray of other authors.
 */
#include <gtest/gtest.h>

#include "app/net/session.h"
#include "tests/stories/story_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

class StoryStoreTest : public StoryFixture {
protected:
    // Tray and own-story requests are answered from these, or held when
    // `hold` is set (then answered with `release`).
    void serveStories()
    {
        server.on(Envelope::kStoryTrayRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Counted before the hold is looked at, so a test can wait for this number to know
            // that a held request has arrived.
            ++trayRequests;
            if (hold) {
                held.push_back(request);
                return std::nullopt;
            }
            return trayReply(tray);
        });
        // Own stories are answered at once even while `hold` is set; the tray reply alone keeps a
        // run open.
        server.on(Envelope::kStoriesOfRequest, [this](const Envelope&) -> std::optional<Envelope> {
            return storiesReply(mine);
        });
    }
    // Uses `tray` as it stands at this call, not as it was when the requests came in.
    void release() { release(tray); }
    void release(const std::vector<StoryAuthor>& with)
    {
        // The list is moved out and emptied before any reply goes, so a request that arrives
        // meanwhile joins a fresh list and does not disturb the loop.
        auto waiting = std::move(held);
        held.clear();
        for (const auto& request : waiting)
            server.reply(request, trayReply(with));
    }
    bool settled(const Future<bool>& future) { return settles(future); }

    std::vector<StoryAuthor> tray;
    std::vector<Story> mine;
    bool hold = false;
    std::vector<Envelope> held;
    int trayRequests = 0;
};

// Four calls make two requests: the plain second call joins the first run, and the two calls
// passing true together ask for one run after it.
TEST_F(StoryStoreTest, CallsDuringARunningRefreshShareItAndChangedOnesAddExactlyOneMore)
{
    signInAnna();
    serveStories();
    tray = {trayAuthor(7, nowSeconds() - 60, false)};
    hold = true;
    auto first = stories().refresh();
    ASSERT_TRUE(waitUntil([&] { return trayRequests == 1; }));
    auto second = stories().refresh();
    auto third = stories().refresh(true);
    auto fourth = stories().refresh(true);
    FakeClock::settle();
    EXPECT_EQ(trayRequests, 1);
    // Cleared before the release, or the follow-up request would be held too and the wait for the
    // second run would time out.
    hold = false;
    release();
    for (const auto* future : {&first, &second, &third, &fourth}) {
        ASSERT_TRUE(settled(*future));
        EXPECT_EQ(failureOf(*future), "");
    }
    ASSERT_TRUE(waitUntil([&] { return trayRequests == 2 && !stories().refreshing(); }));
    FakeClock::settle();
    // The condition cannot come true, so this simply lets 100 ms pass in which a surplus third
    // request would show.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(trayRequests, 2);
    ASSERT_EQ(stories().tray().size(), 1u);
    EXPECT_TRUE(stories().hasUnseen(7));
}

// There is no sign-in here, although the handlers are ready: a count of zero shows that nothing
// was sent.
TEST_F(StoryStoreTest, NobodySignedInSendsNothingAndCompletes)
{
    serveStories();
    auto done = stories().refresh();
    ASSERT_TRUE(settled(done));
    EXPECT_EQ(failureOf(done), "");
    EXPECT_EQ(trayRequests, 0);
}

TEST_F(StoryStoreTest, AFailedRefreshKeepsTheTrayAndCompletesQuietly)
{
    signInAnna();
    serveStories();
    tray = {trayAuthor(7, nowSeconds() - 60, false), trayAuthor(8, nowSeconds() - 30, true)};
    ASSERT_TRUE(settled(stories().refresh()));
    ASSERT_EQ(stories().tray().size(), 2u);
    // Refused after one good refresh, so there is a tray to lose. The empty failure text below
    // shows that callers of `refresh` are not told of the refusal.
    server.refuse(Envelope::kStoryTrayRequest, QStringLiteral("busy"));
    auto refused = stories().refresh();
    ASSERT_TRUE(settled(refused));
    EXPECT_EQ(failureOf(refused), "");
    EXPECT_EQ(stories().tray().size(), 2u);
    EXPECT_TRUE(stories().hasUnseen(7));
    EXPECT_FALSE(stories().hasUnseen(8));
    EXPECT_TRUE(stories().hasActive(8));
}

TEST_F(StoryStoreTest, MarkAllSeenDropsTheRefreshInFlightAndRunsItOnceMore)
{
    signInAnna();
    serveStories();
    tray = {trayAuthor(7, nowSeconds() - 60, false)};
    ASSERT_TRUE(settled(stories().refresh()));
    ASSERT_FALSE(stories().refreshing());
    ASSERT_EQ(trayRequests, 1);
    hold = true;
    auto running = stories().refresh();
    ASSERT_TRUE(waitUntil([&] { return trayRequests == 2; }));
    // Holds on to the old author object, so the checks below can tell replacement from a change
    // made in place.
    const auto before = stories().tray().front();
    stories().markAllSeen(7);
    EXPECT_FALSE(stories().hasUnseen(7));
    EXPECT_NE(stories().tray().front(), before) << "a changed author is a new copy";
    EXPECT_TRUE(stories().tray().front()->all_seen());
    EXPECT_FALSE(before->all_seen());
    // The reply of the dropped run still says unseen: it is not applied.
    const auto stale = tray;
    hold = false;
    // The new tray and the cleared hold must be in place before the stale reply goes out, because
    // the end of the dropped run leads to the third request, which is answered from them.
    tray = {trayAuthor(7, nowSeconds() - 60, true), trayAuthor(9, nowSeconds() - 10, false)};
    release(stale);
    ASSERT_TRUE(settled(running));
    EXPECT_FALSE(stories().hasUnseen(7));
    // The run again asks the server, which now knows the mark.
    ASSERT_TRUE(waitUntil([&] { return trayRequests == 3 && stories().tray().size() == 2; }));
    EXPECT_TRUE(stories().hasUnseen(9));
}

TEST_F(StoryStoreTest, MarkAllSeenOfSomeoneOutsideTheTrayChangesNothing)
{
    signInAnna();
    stories().replaceTray({trayAuthor(7, nowSeconds() - 60, false)}, {});
    int changes = 0;
    // Declared after the counter and so destroyed before it, which ends the connection while the
    // counter still exists.
    QObject listening;
    QObject::connect(&stories(), &StoryStore::changed, &listening, [&] { ++changes; });
    stories().markAllSeen(55);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(stories().hasUnseen(7));
    EXPECT_FALSE(stories().hasUnseen(55));
    EXPECT_FALSE(stories().hasActive(55));
}

TEST_F(StoryStoreTest, AnAuthorLeavesTheTrayExactlyWhenTheNewestStoryTurnsADayOld)
{
    signInAnna();
    const std::int64_t now = nowSeconds();
    // 7 expires in 100 s, 8 in 200 s, 6 was already a day old.
    stories().replaceTray({trayAuthor(6, now - 86'400, false), trayAuthor(7, now - 86'300, false),
                           trayAuthor(8, now - 86'200, true)},
                          {});
    ASSERT_EQ(stories().tray().size(), 2u);
    EXPECT_FALSE(stories().hasActive(6));
    EXPECT_FALSE(stories().hasActive(101)) << "the user without own stories";
    // One millisecond short of author 7's 100 s; the next step of 1 ms lands on the deadline.
    clock.advance(99'999);
    EXPECT_EQ(stories().tray().size(), 2u);
    clock.advance(1);
    ASSERT_EQ(stories().tray().size(), 1u);
    EXPECT_EQ(stories().tray().front()->user().id(), 8u);
    EXPECT_FALSE(stories().hasUnseen(7));
    clock.advance(100'000);
    EXPECT_TRUE(stories().tray().empty());
    EXPECT_FALSE(stories().expiryArmed());
}

TEST_F(StoryStoreTest, OwnUnseenStoriesLastUntilTheirExpiryOrMarkAllSeen)
{
    signInAnna();
    const std::int64_t now = nowSeconds();
    stories().replaceTray({}, {makeStory(1, 101, now + 500, true), makeStory(2, 101, now + 300, false)});
    EXPECT_TRUE(stories().hasActive(101));
    EXPECT_TRUE(stories().hasUnseen(101));
    // Reaches the end of the unseen story 2 at 300 s, while the seen story 1 has 200 s left and
    // keeps the user active.
    clock.advance(300'000);
    EXPECT_FALSE(stories().hasUnseen(101));
    EXPECT_TRUE(stories().hasActive(101));

    // The time is read again because the clock has moved: an expiry of 500 s from the old `now`
    // would be just 200 s ahead.
    stories().replaceTray({}, {makeStory(3, 101, nowSeconds() + 500, false)});
    EXPECT_TRUE(stories().hasUnseen(101));
    stories().markAllSeen(101);
    EXPECT_FALSE(stories().hasUnseen(101));
}

// What a ring shows is read from here and kept until the store says it
// changed: the moment the user's own unseen stories run out, before their
// seen ones, is said as well as an author's day ending.
TEST_F(StoryStoreTest, TheEndOfTheUsersOwnUnseenStoriesIsSaid)
{
    signInAnna();
    const std::int64_t now = nowSeconds();
    stories().replaceTray({trayAuthor(7, now - 86'400 + 800, false)},
                          {makeStory(1, 101, now + 500, true), makeStory(2, 101, now + 300, false)});
    int changes = 0;
    QObject listening;
    QObject::connect(&stories(), &StoryStore::changed, &listening, [&] { ++changes; });
    // Times count from the start of the test, and `changes` is the running total of signals by
    // then.
    struct Moment {
        std::int64_t afterMs;
        bool ownUnseen, ownActive, authorActive;
        int changes;
    };
    // Pairs of rows stand 1 ms before and exactly at the ends of the own stories: unseen at 300 s,
    // seen at 500 s. The author's day, set up with 800 s left, ends last.
    const Moment moments[] = {{299'999, true, true, true, 0},  {300'000, false, true, true, 1},
                              {499'999, false, true, true, 1}, {500'000, false, false, true, 2},
                              {800'000, false, false, false, 3}};
    std::int64_t at = 0;
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.afterMs);
        // Advances by the difference from the row before, for example 1 ms from the first row to
        // the second.
        clock.advance(m.afterMs - at);
        at = m.afterMs;
        EXPECT_EQ(stories().hasUnseen(101), m.ownUnseen);
        EXPECT_EQ(stories().hasActive(101), m.ownActive);
        EXPECT_EQ(stories().hasActive(7), m.authorActive);
        EXPECT_EQ(changes, m.changes) << "every change is said, and only then";
    }
    EXPECT_FALSE(stories().expiryArmed());
}

TEST_F(StoryStoreTest, RepliesOfAnAccountLeftDuringTheRefreshAreDropped)
{
    signInAnna();
    serveStories();
    tray = {trayAuthor(7, nowSeconds() - 60, false)};
    hold = true;
    auto running = stories().refresh();
    ASSERT_TRUE(waitUntil([&] { return trayRequests == 1; }));
    stories().reset();
    // The late reply carries author 7, so an empty tray afterwards shows that it was dropped; the
    // caller's future must still complete.
    release();
    ASSERT_TRUE(settled(running));
    EXPECT_TRUE(stories().tray().empty());
    EXPECT_FALSE(stories().hasUnseen(7));
}

TEST_F(StoryStoreTest, AStoryChangedPushRefreshesTheInstalledStore)
{
    installStoryStore(session());
    serveStories();
    signInAnna();
    ASSERT_TRUE(waitUntil([&] { return !stories().refreshing(); }));
    // Signing in may refresh the installed store by itself, so the count is taken once that is
    // quiet and compared, not assumed.
    const int before = trayRequests;
    // Changed before the push, since the refresh that the push sets off is answered from this
    // list.
    tray = {trayAuthor(7, nowSeconds() - 60, false)};
    Envelope push;
    push.mutable_story_changed()->set_author_id(7);
    server.push(push);
    ASSERT_TRUE(waitUntil([&] { return trayRequests > before && stories().hasUnseen(7); }));
}

}  // namespace
}  // namespace kestu::tests
