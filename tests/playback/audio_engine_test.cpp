/*
 * Runs AudioEngine on real libmpv players over short clips, while a FakeClock drives the engine's
 * own timers. A test opens a clip, starts it and reads the results from the engine or from the
 * MpvPlayer underneath. The volume ramp moves with clock.advance, but decoding takes real time, so
 * waits for playback go through waitUntil. Teardown disposes the engine and then checks that no
 * mpv handle is left.
 */
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

#include "app/playback/audio_engine.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/playback_fixture.h"

namespace kestu::tests {
namespace {

class AudioEngineTest : public PlaybackTest {
protected:
    void TearDown() override
    {
        await(engine.dispose());
        EXPECT_EQ(MpvPlayer::liveHandles(), 0);
    }

    void open(const char* name) { await(engine.open(clips().path(QString::fromLatin1(name)))); }

    FakeClock clock;
    AudioEngine engine;
};

TEST_F(AudioEngineTest, AFileThatCannotBePreparedFailsWithTheNativeAnswer)
{
    for (const char* name : {"junk.mp4", "missing.ogg"}) {
        try {
            open(name);
            ADD_FAILURE() << name << " opened";
        } catch (const std::logic_error& e) {
            // The pattern is anchored at both ends and wants a negative code, so extra text around
            // the message, such as a path, fails the test.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(
                QRegularExpression(QStringLiteral("^mpv could not open the file \\(prepare -\\d+\\)$"))))
                << e.what();
        }
        EXPECT_FALSE(engine.duration());
    }
}

TEST_F(AudioEngineTest, DurationIsKnownOnlyAboveZero)
{
    open("tone.ogg");
    ASSERT_TRUE(engine.duration());
    EXPECT_NEAR(double(*engine.duration()), 1000.0, 60.0);
    EXPECT_EQ(engine.position(), 0);

    // A WAV file without a single sample has no length to tell.
    QFile empty(clips().path(QStringLiteral("empty.wav")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    const QByteArray header = QByteArray::fromHex("52494646240000005741564566"
                                                  "6d7420100000000100010040"
                                                  "1f0000803e00000200100064617461"
                                                  "00000000");
    empty.write(header);
    empty.close();
    // Both outcomes of this open are accepted, a refusal as well as a success; what counts is that
    // no length of zero is reported afterwards.
    try {
        open("empty.wav");
    } catch (const std::logic_error&) {
    }
    EXPECT_FALSE(engine.duration());
}

TEST_F(AudioEngineTest, TheSoftStartRampsQuadraticallyAndYieldsToOthers)
{
    open("tone.wav");
    await(engine.play());
    MpvPlayer* player = engine.player();
    EXPECT_EQ(player->volume(), 0.0);
    // One step lasts 15 ms and step n sets (n / 10) squared: 0.1, 0.2 and 0.3 squared give these
    // values, and step 10 reaches 1.0 at 150 ms.
    const double expected[] = {0.01, 0.04, 0.09};
    for (double volume : expected) {
        clock.advance(15);
        EXPECT_DOUBLE_EQ(player->volume(), volume);
    }
    player->setVolume(0.5);  // somebody else turns it
    clock.advance(150);
    EXPECT_DOUBLE_EQ(player->volume(), 0.5);
}

TEST_F(AudioEngineTest, TheRampEndsAtFullVolumeAndLeavesTheNextFileAlone)
{
    open("tone.wav");
    await(engine.play());
    clock.advance(150);
    EXPECT_DOUBLE_EQ(engine.player()->volume(), 1.0);

    await(engine.play());  // playing already: nothing new
    open("tone.ogg");
    await(engine.play());
    // Two steps of 15 ms: (2 / 10) squared is 0.04, so the new file ramps up from silence again.
    clock.advance(30);
    MpvPlayer* second = engine.player();
    EXPECT_DOUBLE_EQ(second->volume(), 0.04);

    // A new file while the ramp runs: the old ramp stops, the new file keeps
    // the volume it is given.
    open("tone.m4a");
    engine.player()->setVolume(0.7);
    // Long enough for the old ramp to reach 1.0 if it still ran.
    clock.advance(150);
    EXPECT_DOUBLE_EQ(engine.player()->volume(), 0.7);
}

TEST_F(AudioEngineTest, CompletesOnceAndAgainAfterASeek)
{
    int completions = 0;
    int changes = 0;
    std::vector<std::int64_t> positions;
    Subscription done = engine.completed().listen([&](const Happened&) { ++completions; });
    Subscription changed = engine.changed().listen([&](const Happened&) { ++changes; });
    Subscription moved = engine.positions().listen([&](const std::int64_t& ms) { positions.push_back(ms); });

    open("tone.wav");
    await(engine.setSpeed(2.0));
    await(engine.play());
    ASSERT_TRUE(waitUntil([&] { return engine.playing(); }));
    // The predicate moves the fake clock on each poll, so the engine's timers fire while mpv plays
    // in real time.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(250);
        return completions == 1;
    }, 8000));
    EXPECT_FALSE(engine.playing());
    EXPECT_FALSE(positions.empty());
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_NE(positions[i], positions[i - 1]);

    // A seek after the end must clear the completed state, or the second run would finish
    // unreported.
    await(engine.seek(200));
    EXPECT_EQ(engine.position(), 200);
    await(engine.play());
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }, 8000));

    // A stop reported while the latch is set is a change, not a completion.
    const int changesBefore = changes;
    Q_EMIT engine.player()->stateChanged(PlayerState::stopped, PlayerState::playing);
    FakeClock::settle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(changes, changesBefore + 1);
}

TEST_F(AudioEngineTest, SpeedsReachThePlayerAndNothingFailsWithoutOne)
{
    // No file is open yet, so there is no player; these four calls must return without throwing.
    await(engine.play());
    await(engine.pause());
    await(engine.seek(1000));
    await(engine.setSpeed(2.0));
    open("tone.m4a");
    for (double speed : {0.5, 1.0, 1.5, 2.0}) {
        await(engine.setSpeed(speed));
        // The speed comes back from mpv a little later, hence the wait; exact comparison works
        // because these four values have exact binary forms.
        EXPECT_TRUE(waitUntil([&] { return engine.player()->value().speed == speed; })) << speed;
    }
}

}  // namespace
}  // namespace kestu::tests
