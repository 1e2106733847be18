/*
 * Exercises the tools for asynchronous work: futures with their completers, tasks whose failures
 * are logged, timers, and a broadcast stream. Completions and published values arrive on a later
 * turn, so tests check that nothing has happened yet, call FakeClock::settle(), then check the
 * outcome. Timer tests mostly move a clock by hand, which makes each delay exact to the
 * millisecond. Where the real event loop or the program's exit matters, a test waits in real time
 * or starts a separate process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include "app/core/async.h"
#include "app/core/broadcast.h"
#include "app/core/clock.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::FakeClock;

TEST(Completer, ResumesOnALaterTurnAndIgnoresASecondCompletion)
{
    Completer<int> completer;
    auto future = completer.future();
    bool called = false;
    future.onDone([&] { called = true; });
    EXPECT_TRUE(completer.complete(1));
    EXPECT_FALSE(called) << "never inside the call that completed it";
    // The returned bool says whether this call settled the future. The first one wins: neither the
    // 2 nor the failure replaces the 1.
    EXPECT_FALSE(completer.complete(2));
    EXPECT_FALSE(completer.fail(std::runtime_error("late")));
    FakeClock::settle();
    EXPECT_TRUE(called);
    EXPECT_EQ(future.result(), 1);

    Completer<int> failing;
    failing.fail(std::runtime_error("boom"));
    EXPECT_EQ(tests::failureOf(failing.future()), "boom");
}

TEST(Completer, WithinATimeLimit)
{
    FakeClock clock;
    Completer<int> slow;
    auto limited = within(slow.future(), 100);
    // The limit falls exactly at 100 ms: after 99 the result is still pending, and one more ends
    // it with TimedOut.
    clock.advance(99);
    EXPECT_FALSE(limited.isDone());
    clock.advance(1);
    ASSERT_TRUE(limited.isDone());
    EXPECT_THROW(limited.result(), TimedOut);

    Completer<int> quick;
    auto inTime = within(quick.future(), 100);
    quick.complete(7);
    // The value came at 0 ms, so running the clock up to the limit must not turn the 7 into
    // TimedOut.
    clock.advance(100);
    EXPECT_EQ(inTime.result(), 7);
}

TEST(RunLogged, EveryFailureBecomesOneLogLineAfterTheTaskRan)
{
    // An empty line stands for a task that succeeds and must log nothing.
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString line;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, QString()},
        {"std::exception", [] { throw std::runtime_error("disk full"); },
         QStringLiteral("saving failed: disk full")},
        {"anything else", [] { throw 42; }, QStringLiteral("saving failed: an unknown error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tests::LogCapture log;
        Completer<int> gate;
        bool ran = false;
        // All the task needs is passed as parameters, which are copied into the coroutine's frame.
        // The lambda is a temporary gone after this statement, so captures would dangle when the
        // task resumes. The ran pointer stays good because its local outlives the settle below.
        auto task = [](Future<int> wait, std::function<void()> fail, bool* ran) -> QCoro::Task<void> {
            co_await wait;
            *ran = true;
            fail();
        }(gate.future(), c.fail, &ran);
        // The task is still waiting on the gate here, so its failure comes after this call has
        // returned.
        runLogged(std::move(task), QStringLiteral("saving"));
        gate.complete(1);
        FakeClock::settle();
        EXPECT_TRUE(ran);
        // The count catches a failure logged twice, which the search for the full text below would
        // miss.
        EXPECT_EQ(log.count(QStringLiteral("saving failed")), c.line.isEmpty() ? 0 : 1);
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(log.contains(c.line)) << log.lines().join(u'\n').toStdString();
        }
    }
}

TEST(Timers, PeriodicTimersStopWithTheirOwner)
{
    FakeClock clock;
    int beats = 0;
    {
        Timer timer;
        // Beats fall at 25, 50, 75 and 100 ms, so 100 ms give 4.
        timer.startPeriodic(25, [&] { ++beats; });
        clock.advance(100);
        EXPECT_EQ(beats, 4);
        // Starting again replaces the old period. If the 25 ms one still ran, the next 59 ms would
        // add two beats.
        timer.startPeriodic(60, [&] { ++beats; });
        clock.advance(59);
        EXPECT_EQ(beats, 4);
        clock.advance(1);
        EXPECT_EQ(beats, 5);
    }
    clock.advance(1000);
    EXPECT_EQ(beats, 5);
    // The owner's end took the timer off the clock's list as well, not merely silenced it.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Counts, over the whole application, the objects whose timers fire (not a
// bare object's: the wait's own tick) and the objects deleted later.
class TimerWatch : public QObject {
public:
    // A filter on the application object sees the events of objects in its thread before they do.
    TimerWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Holds addresses, so one object firing eight times counts once. A new object could reuse a
    // deleted one's address, which the count of deferred deletes would reveal.
    std::set<QObject*> firedTimers;
    int deferredDeletes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && watched->metaObject() != &QObject::staticMetaObject)
            firedTimers.insert(watched);
        if (event->type() == QEvent::DeferredDelete)
            ++deferredDeletes;
        // False passes the event on to its receiver; true would swallow the timer events and no
        // beat would come.
        return false;
    }
};

// A frame clock fires thirty times a second for as long as a screen moves:
// on the event loop's clock its firings make and delete no object.
TEST(Timers, APeriodicTimerOnTheEventLoopKeepsOneTimerForAllItsFirings)
{
    int beats = 0;
    Timer timer;
    TimerWatch watch;
    timer.startPeriodic(5, [&] { ++beats; });
    ASSERT_TRUE(tests::waitUntil([&] { return beats >= 8; }));
    EXPECT_EQ(watch.firedTimers.size(), 1u);
    EXPECT_EQ(watch.deferredDeletes, 0);
    // Stopped from its own firing, it fires no more.
    timer.startPeriodic(5, [&] {
        ++beats;
        timer.stop();
    });
    // The wait may have ended past 8 beats, so what follows is measured from the actual count.
    const int before = beats;
    ASSERT_TRUE(tests::waitUntil([&] { return beats > before; }));
    EXPECT_FALSE(timer.isActive());
    // A second timer of the same period beats on while the first stays still.
    int others = 0;
    Timer other;
    other.startPeriodic(5, [&] { ++others; });
    // Four beats of the other timer give the stopped one time to fire wrongly; its count must
    // still be one above before.
    ASSERT_TRUE(tests::waitUntil([&] { return others >= 4; }));
    EXPECT_EQ(beats, before + 1);
}

// Drawn again from an earlier moment: what is pending keeps its delay.
TEST(Timers, ARewoundClockKeepsEveryPendingDelay)
{
    FakeClock clock;
    std::vector<int> fired;
    Timer soon;
    Timer later;
    soon.start(100, [&] { fired.push_back(100); });
    later.start(300, [&] { fired.push_back(300); });
    clock.advance(60);
    const std::int64_t at = clock.nowMs();
    clock.rewind(1000);
    EXPECT_EQ(clock.nowMs(), at - 1000);
    // After 60 ms, 40 and 240 ms were left. The rewind moves the deadlines back with the clock;
    // had they stayed put, the first would now be 1040 ms away.
    EXPECT_EQ(clock.nextDue(), 40);
    clock.advance(39);
    EXPECT_TRUE(fired.empty());
    clock.advance(1);
    EXPECT_EQ(fired, std::vector<int>{100});
    // With the 40 ms above this makes 240, exactly what the later timer had left.
    clock.advance(200);
    EXPECT_EQ(fired, (std::vector<int>{100, 300}));
}

// A timer stopped after its clock went (a late callback of one test, its
// clock gone with it) leaves alone the next clock, which stands where the
// first stood and numbers its timers from the same start.
TEST(Timers, ATimerThatOutlivesItsClockLeavesTheNextClockAlone)
{
    // An optional keeps its value in place, so the second emplace builds the new clock at the same
    // address as the first.
    std::optional<ManualClock> time;
    time.emplace();
    setClock(&*time);
    auto stale = std::make_unique<Timer>();
    stale->start(10, [] {});
    // The clock is installed by pointer, so it is taken out before it is destroyed.
    setClock(nullptr);
    time.reset();
    time.emplace();
    setClock(&*time);
    bool fired = false;
    Timer fresh;
    fresh.start(10, [&] { fired = true; });
    // Matching the clock by address and the timer by number would hit the fresh timer here, and
    // the pending count below would be 0.
    stale->stop();
    stale.reset();
    EXPECT_EQ(time->pendingTimers(), 1u);
    time->advance(10);
    setClock(nullptr);
    EXPECT_TRUE(fired);
}

TEST(Timers, ATimerHeldByAPostedCallDoesNotHoldUpExit)
{
    // The program exits with the call still posted; before, it waited for
    // ever on the lock its own teardown held.
    QProcess program;
    program.start(QStringLiteral(KESTU_TIMER_AT_EXIT), {});
    ASSERT_TRUE(program.waitForStarted(10'000));
    const bool finished = program.waitForFinished(30'000);
    // Ends a hung child first, because the assertion below leaves the test at once.
    if (!finished)
        program.kill();
    ASSERT_TRUE(finished) << "the program hung at exit";
    // Checked beside the exit code, which means something only if the program did not crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(Broadcast, DeliversLaterInOrderToListenersPresentAtDelivery)
{
    Broadcast<int> stream;
    EXPECT_FALSE(stream.hasListener());
    std::vector<int> early;
    auto first = stream.listen([&](const int& v) { early.push_back(v); });
    EXPECT_TRUE(stream.hasListener());
    stream.publish(1);
    stream.publish(2);
    EXPECT_TRUE(early.empty());
    FakeClock::settle();
    EXPECT_EQ(early, (std::vector<int>{1, 2}));

    // Nothing is replayed to a late listener.
    std::vector<int> late;
    auto second = stream.listen([&](const int& v) { late.push_back(v); });
    FakeClock::settle();
    EXPECT_TRUE(late.empty());

    // From here 3 reaches only the second listener, and the first keeps {1, 2}.
    first.cancel();
    stream.publish(3);
    FakeClock::settle();
    EXPECT_EQ(early, (std::vector<int>{1, 2}));
    EXPECT_EQ(late, (std::vector<int>{3}));
    second.cancel();
    EXPECT_FALSE(stream.hasListener());
}

TEST(Broadcast, AFailingListenerDoesNotStopTheOthers)
{
    tests::LogCapture log;
    Broadcast<int> stream;
    int reached = 0;
    // Registered ahead of the good listener, so reaching that one shows that delivery went on
    // after the throw.
    auto failing = stream.listen([](const int&) { throw std::runtime_error("listener broke"); });
    auto fine = stream.listen([&](const int&) { ++reached; });
    stream.publish(1);
    FakeClock::settle();
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(log.count(QStringLiteral("listener broke")), 1);
}

TEST(Broadcast, AContextEndsItsSubscription)
{
    Broadcast<int> stream;
    int reached = 0;
    auto* context = new QObject;
    // No subscription is kept here: with a context, it lasts until that object is deleted.
    stream.listen(context, [&](const int&) { ++reached; });
    stream.publish(1);
    FakeClock::settle();
    delete context;
    stream.publish(2);
    FakeClock::settle();
    EXPECT_EQ(reached, 1);
    EXPECT_FALSE(stream.hasListener());

    // A null context is refused with an exception, and no listener is left behind.
    EXPECT_THROW(stream.listen(nullptr, [&](const int&) { ++reached; }), std::invalid_argument);
    EXPECT_FALSE(stream.hasListener());
}

TEST(Broadcast, TheListenHookRunsWhenTheFirstListenerComes)
{
    Broadcast<int> stream;
    std::vector<bool> seen;  // whether the new listener was already there
    stream.setOnListen([&] { seen.push_back(stream.hasListener()); });
    auto first = stream.listen([](const int&) {});
    auto second = stream.listen([](const int&) {});
    // The hook runs inside listen(), so no settle is needed. The second listener does not trigger
    // it, since the stream already had one.
    EXPECT_EQ(seen, std::vector<bool>{true});
    first.cancel();
    second.cancel();
    // Both listeners are gone, so this one counts as the first again and the hook runs a second
    // time.
    auto again = stream.listen([](const int&) {});
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace kestu
