/*
 * Measures idleness on a fake clock, so that minutes of waiting pass in a moment. Two limits run
 * from the last input: 15 s rests the animations and 600 s makes the user away. The fixture signs
 * in against a test server, discards the report the sign-in caused, and then starts the watch.
 * Tests give input through noteUserActive or Qt events, then read the two flags and the foreground
 * reports that reached the server.
 */
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>

#include "app/net/api_service.h"
#include "app/net/idle.h"
#include "tests/support/session_fixture.h"

namespace kestu {
namespace {

using tests::FakeClock;
using tests::waitUntil;

// A signed-in, connected session whose heartbeat stays out of the way while
// the test moves the clock by minutes.
class IdleTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // One day, 86,400,000 ms, is far longer than the clock moves in these tests, so no
        // heartbeat falls due between the steps.
        ApiTimings quiet;
        quiet.heartbeatForeground = quiet.heartbeatBackground = 24 * 3600 * 1000LL;
        session().api().setTimings(quiet);
        signIn({{anna, QStringLiteral("tok-anna")}});
        ASSERT_TRUE(server.waitForRequest(Envelope::kPresenceUpdate));  // the report of the sign-in
        server.clearReceived();
        startIdleWatch();
    }

    void TearDown() override
    {
        resetIdleWatchForTests();
        SessionFixture::TearDown();
    }

    // The foreground flags the client has reported since the last look.
    std::vector<bool> reports()
    {
        FakeClock::settle();
        // The condition can't come true, so the wait runs its full 50 ms. Returning early would
        // let a report still on its way pass for none.
        waitUntil([] { return false; }, 50);  // let the frames arrive
        std::vector<bool> flags;
        for (const auto& envelope : server.received(Envelope::kPresenceUpdate))
            flags.push_back(envelope.presence_update().foreground());
        server.clearReceived();
        return flags;
    }

    void advanceSeconds(int seconds) { clock.advance(seconds * 1000LL); }
};

TEST_F(IdleTest, SixHundredSecondsWithoutInputMakeTheUserAway)
{
    advanceSeconds(14);
    EXPECT_FALSE(animationsResting().value());
    advanceSeconds(1);
    EXPECT_TRUE(animationsResting().value());

    // 15 + 584 = 599 s, one second short of the away limit; the next second reaches 600.
    advanceSeconds(584);
    EXPECT_FALSE(userAway().value());
    EXPECT_TRUE(reports().empty());
    advanceSeconds(1);
    EXPECT_TRUE(userAway().value());
    EXPECT_EQ(reports(), std::vector<bool>{false});
    EXPECT_FALSE(session().api().foreground());

    noteUserActive();
    EXPECT_FALSE(userAway().value());
    EXPECT_FALSE(animationsResting().value());
    EXPECT_EQ(reports(), std::vector<bool>{true});
}

TEST_F(IdleTest, InputEveryTenSecondsKeepsTheUserHereAndAnimationsRunning)
{
    // 80 steps of 10 s make 800 s, beyond both limits, while no gap between two inputs reaches 15
    // s.
    for (int i = 0; i < 80; ++i) {
        advanceSeconds(10);
        noteUserActive();
        ASSERT_FALSE(animationsResting().value()) << i;
        ASSERT_FALSE(userAway().value()) << i;
    }
    EXPECT_TRUE(reports().empty());
}

// Rest comes 15 s after the last input, not at the next full 15 s the timer
// counts: an input 5 s in rests the animations at 20 s.
TEST_F(IdleTest, AnimationsRestFifteenSecondsAfterTheLastInput)
{
    advanceSeconds(5);
    noteUserActive();
    clock.advance(14'999);
    EXPECT_FALSE(animationsResting().value());
    clock.advance(1);
    EXPECT_TRUE(animationsResting().value());
}

TEST_F(IdleTest, MouseMovesAreSeenWithoutReArmingTimers)
{
    QWindow window;
    advanceSeconds(300);
    ASSERT_TRUE(animationsResting().value());
    QMouseEvent first(QEvent::MouseMove, QPointF(0, 0), QPointF(0, 0), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &first);
    EXPECT_FALSE(animationsResting().value());  // the first move wakes them up

    // Read after the waking move, which may itself arm timers. The 99 moves that follow must leave
    // both values as they are.
    const auto due = clock.nextDue();
    const auto timers = clock.pendingTimers();
    for (int i = 1; i < 100; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(i, i), QPointF(i, i), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
    }
    EXPECT_EQ(clock.nextDue(), due);
    EXPECT_EQ(clock.pendingTimers(), timers);

    // The away time counts from the last move, not from the start.
    advanceSeconds(300);
    EXPECT_FALSE(userAway().value());
    advanceSeconds(299);
    EXPECT_FALSE(userAway().value());
    advanceSeconds(1);
    EXPECT_TRUE(userAway().value());

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&window, &key);
    EXPECT_FALSE(userAway().value());
}

TEST_F(IdleTest, ACallKeepsTheUserHereAndTheNextCheckComesLater)
{
    bool inCall = true;
    addAwayBlocker([&] { return inCall; });
    advanceSeconds(600);
    EXPECT_FALSE(userAway().value());
    inCall = false;
    // The blocked check at 600 s puts the next one off by a full 600 s, so the end of the call
    // does not make the user away at once: 599 s are still too few.
    advanceSeconds(599);
    EXPECT_FALSE(userAway().value());
    advanceSeconds(1);
    EXPECT_TRUE(userAway().value());
}

TEST_F(IdleTest, InputInTheBackgroundEndsTheAwaySpellWithoutAReport)
{
    advanceSeconds(600);
    ASSERT_TRUE(userAway().value());
    ASSERT_EQ(reports(), std::vector<bool>{false});

    // The app now answers that it is not in front, so the input clears the away flag without
    // reporting a foreground. The earlier false report was already drained by reports().
    session().api().lifecycleResumed = [] { return std::optional<bool>(false); };
    noteUserActive();
    EXPECT_FALSE(userAway().value());
    EXPECT_TRUE(reports().empty());
}

TEST_F(IdleTest, NobodyIsAwayWhileInTheBackgroundOrSignedOut)
{
    session().api().setForeground(false);
    advanceSeconds(600);
    EXPECT_FALSE(userAway().value());

    session().api().setForeground(true);
    ASSERT_TRUE(tests::await(session().beginAddAccount()));  // nobody signed in now
    advanceSeconds(600);
    EXPECT_FALSE(userAway().value());
}

}  // namespace
}  // namespace kestu
