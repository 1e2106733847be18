// The microphone test over two local peer connections of the recording
// WebRTC client: starting, stopping, giving up and following changes.
#include <gtest/gtest.h>

#include <optional>

#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "app/calls/mic_test.h"
#include "app/core/settings.h"
#include "tests/audio_devices/fake_devices.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/heard_tracks.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_pulse.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::FakeClock;
using tests::LogCapture;

// Each wait of the test resumes on a later turn of the event loop.
void micTestSettle()
{
    for (int i = 0; i < 10; ++i)
        FakeClock::settle();
}

// The fixture points the app-wide device choice and microphone gate at fakes that work on its own
// members by address. `test` is declared last so that it is destroyed before the engine, meter and
// server it works with.
class MicTestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both objects outlive a single test, so choices or gate users left by an earlier one have
        // to go before the fakes are installed.
        resetMicGate();
        resetDeviceChoice();
        deviceChoice().setSource(std::make_unique<tests::FakeMediaDeviceSource>(&server));
        deviceChoice().setEngine(&engine);
        micGate().setMeterFactory([this] { return std::make_unique<tests::FakeSoundMeter>(&meter); });
        server.devices = {tests::fakeMic(QStringLiteral("mic.a"), QStringLiteral("Mic A")),
                          tests::fakeSpeaker(QStringLiteral("out.a"))};
        server.defaultInput = QStringLiteral("mic.a");
        // The meter lists its input under the id "m", not "mic.a"; the name "Mic A" is all that
        // the two lists share.
        meter.inputs = {{QStringLiteral("m"), QStringLiteral("Mic A")}};
    }
    void TearDown() override
    {
        // The test object goes first, and the turns after it let its pending steps end while the
        // gate and the device choice still hold their fakes.
        test.reset();
        micTestSettle();
        resetMicGate();
        resetDeviceChoice();
    }
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    tests::FakeSoundServer server;
    tests::FakeMeterState meter;
    tests::RecordingRtcEngine engine;
    std::unique_ptr<MicTest> test = std::make_unique<MicTest>();
};

TEST_F(MicTestTest, StartingConnectsTwoLocalPeersAndHoldsTheGate)
{
    LogCapture log;
    test->toggle();
    micTestSettle();
    ASSERT_TRUE(test->active()) << log.lines().join('\n').toStdString();
    ASSERT_EQ(engine.made, 2);
    // Peers are recorded in the order they are made: the first one makes the offer, the second one
    // answers it.
    auto* sender = engine.peers[0];
    auto* receiver = engine.peers[1];
    EXPECT_TRUE(sender->local.contains("a=offer"));
    // A finished exchange leaves each side's remote description equal to the other side's local
    // one, so a swapped or skipped step shows in this pair of checks.
    EXPECT_EQ(receiver->remote, sender->local);
    EXPECT_EQ(sender->remote, receiver->local);
    EXPECT_TRUE(log.contains(QStringLiteral("mic test: on")));
    EXPECT_EQ(micGate().users(), 1);
    // No input was chosen, and the capture still names a device: the one SetUp made the server's
    // default.
    EXPECT_EQ(engine.captures.back().device, QStringLiteral("mic.a"));

    // Candidates cross over (both descriptions are set by now).
    sender->onIceCandidate({QStringLiteral("candidate:1"), QStringLiteral("0"), 0});
    receiver->onIceCandidate({QStringLiteral("candidate:2"), QStringLiteral("0"), 0});
    EXPECT_EQ(receiver->added, QStringList{QStringLiteral("candidate:1")});
    EXPECT_EQ(sender->added, QStringList{QStringLiteral("candidate:2")});

    // The gate silences the microphone.
    meter.onLevel(-80);
    EXPECT_FALSE(engine.mics.back()->enabled());
    // The gate starts out at -42 dBFS, so -80 lies below it and -10 above. No turn of the event
    // loop passes before the checks, which means the track is switched within the level callback
    // itself.
    meter.onLevel(-10);
    EXPECT_TRUE(engine.mics.back()->enabled());

    test->toggle();
    micTestSettle();
    EXPECT_FALSE(test->active());
    // The track has to be stopped, not just let go, or the microphone would stay open after the
    // test.
    EXPECT_TRUE(engine.mics.back()->stopped);
    EXPECT_EQ(micGate().users(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("mic test: off")));
}

TEST_F(MicTestTest, APressWhileStartingDoesNothingAndAStopMakesItGiveUp)
{
    // New peers keep their description callbacks in `heldSdp` instead of running them, which
    // freezes the start after both peers are made and before it becomes active.
    engine.holdSdpOnNew = true;
    LogCapture log;
    test->start();
    micTestSettle();
    ASSERT_TRUE(test->starting());
    test->start();
    micTestSettle();
    EXPECT_EQ(engine.made, 2) << "the second press found it starting";

    // The stop arrives while the start is still frozen. Its task is kept rather than awaited,
    // because the held callbacks have yet to be run below.
    auto stopping = test->stop();
    micTestSettle();
    // `std::exchange` empties the list before its callbacks run, so a callback that makes the peer
    // hold another one adds to a fresh list and not to the one being walked.
    for (auto* peer : engine.peers)
        for (auto& held : std::exchange(peer->heldSdp, {}))
            held();
    micTestSettle();
    EXPECT_FALSE(test->starting());
    EXPECT_FALSE(test->active());
    // The resumed start has to notice the stop: it may neither report itself on nor keep the
    // microphone it had already opened.
    EXPECT_FALSE(log.contains(QStringLiteral("mic test: on")));
    EXPECT_TRUE(engine.mics.back()->stopped);
}

TEST_F(MicTestTest, ADeviceChangeOrAnIceFailureStopsIt)
{
    test->start();
    micTestSettle();
    ASSERT_TRUE(test->active());
    // "mic.b" is not among the server's devices; the changed choice alone is enough to stop the
    // test. This counts as a normal stop, so `failed()` stays false.
    deviceChoice().setInput(QStringLiteral("mic.b"));
    micTestSettle();
    EXPECT_FALSE(test->active());
    EXPECT_FALSE(test->failed());

    LogCapture log;
    test->start();
    micTestSettle();
    ASSERT_TRUE(test->active());
    // The last peer made belongs to the second run, so the failure reaches the running test and
    // not the peers of the stopped one.
    engine.peers.back()->onIceConnectionState(QStringLiteral("failed"));
    micTestSettle();
    EXPECT_FALSE(test->active());
    EXPECT_TRUE(test->failed());
    EXPECT_TRUE(log.contains(QStringLiteral("mic test: ICE failed")));
}

TEST_F(MicTestTest, AMicrophoneThatWillNotOpenFails)
{
    LogCapture log;
    engine.failOpens = 2;
    test->start();
    micTestSettle();
    EXPECT_TRUE(test->failed());
    // `starting()` must be cleared on failure too, since a start is ignored while it is set and
    // the user could not try again.
    EXPECT_FALSE(test->starting());
    EXPECT_FALSE(test->active());
    EXPECT_TRUE(log.contains(QStringLiteral("mic test: could not start: the microphone is busy")));
}

// The real media engine with a tone as its microphone: what the test's
// receiving peer hears is what the speaker would play.
class MicTestToneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMicGate();
        resetDeviceChoice();
        deviceChoice().setSource(std::make_unique<tests::FakeMediaDeviceSource>(&server));
        micGate().setMeterFactory([this] { return std::make_unique<tests::FakeSoundMeter>(&meter); });
        platform::RtcMediaSettings settings;
        settings.microphoneSource = microphone();
        settings.remoteAudioTap = [this](const QString& track, const float* samples, int count) {
            ear.hear(track, samples, count);
        };
        // An engine that cannot be built here skips the test instead of failing it. TearDown still
        // runs after a skip, with `test` and `engine` null.
        try {
            engine = platform::makeGstRtcEngine(settings);
        } catch (const platform::RtcError& error) {
            GTEST_SKIP() << error.what();
        }
        deviceChoice().setEngine(engine.get());
    }
    void TearDown() override
    {
        if (test) {
            // The real engine needs the stop to finish before the test object goes; the device
            // choice, which holds a plain pointer to the engine, is reset before the engine is
            // destroyed.
            tests::await(test->stop());
            test.reset();
        }
        resetMicGate();
        resetDeviceChoice();
    }
    // Called from SetUp and not from a constructor, so a derived fixture's override is the one
    // that applies.
    virtual QString microphone() const
    {
        return QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=660");
    }
    // Half a second of what came back, once it flows; empty when nothing did.
    std::vector<float> heardBack()
    {
        std::vector<float> heard;
        // Takes the first track that can deliver 24000 samples, half a second at 48 kHz, and
        // leaves them in `heard` as a side effect.
        const auto some = [&] {
            for (const QString& track : ear.tracks())
                if (!(heard = ear.last(track, 24000)).empty())
                    return true;
            return false;
        };
        if (!tests::waitUntil(some, 20000))
            return {};
        // What came first may include the start of the stream, so it is dropped and the tone is
        // measured on sound that arrives afterwards.
        ear.forget();
        tests::waitUntil(some, 20000);
        return heard;
    }
    // Starts the test on the real engine and checks that the microphone's
    // 660 Hz tone comes back through it (at least `atLeast` loud, if given).
    void expectTheToneBack(const char* whenSilent, std::optional<double> atLeast = std::nullopt)
    {
        // A steady tone is what noise suppression is meant to remove, so it has to be off for the
        // tone to come back.
        appSettings().setNoiseSuppress(false);
        test = std::make_unique<MicTest>(engine.get());
        test->start();
        // Waiting for either outcome lets a failed start end the wait at once instead of using up
        // the 20 seconds.
        ASSERT_TRUE(tests::waitUntil([&] { return test->active() || test->failed(); }, 20000));
        ASSERT_TRUE(test->active());
        const std::vector<float> heard = heardBack();
        ASSERT_FALSE(heard.empty()) << whenSilent;
        const auto [hz, rms] = tests::measureTone(heard);
        EXPECT_NEAR(hz, 660, 20) << "rms " << rms;
        if (atLeast)
            EXPECT_GT(rms, *atLeast);
    }
    tests::TempAppFolder folder;
    tests::FakeSoundServer server;
    tests::FakeMeterState meter;
    // The engine's audio tap writes into `ear`, which is therefore declared before the engine and
    // destroyed after it.
    tests::HeardTracks ear;
    std::unique_ptr<platform::RtcEngine> engine;
    std::unique_ptr<MicTest> test;
};

TEST_F(MicTestToneTest, TheMicrophonesToneComesBackThroughTheTest)
{
    // A sine of amplitude 0.25 has an RMS of about 0.18 (0.25 / √2), so 0.05 leaves room for
    // losses on the way but not for near silence.
    expectTheToneBack("nothing came back", 0.05);
}

// The sound server's own tone source as the microphone: it hands over its
// sound in 200 ms blocks, longer than the capture asks for.
class MicTestServerToneTest : public MicTestToneTest {
protected:
    void SetUp() override
    {
        if (!pulse.start({QStringLiteral("module-null-sink sink_name=base"),
                          QStringLiteral("module-sine-source source_name=tone frequency=660 rate=48000")}))
            GTEST_SKIP() << "no private PulseAudio server";
        // `pulsesrc` without a device name records from the server's default source, so the tone
        // is made the default before the base SetUp builds the engine.
        pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("tone")});
        MicTestToneTest::SetUp();
    }
    void TearDown() override
    {
        MicTestToneTest::TearDown();
        // `pulse` belongs to the derived class and is destroyed before the base's members. Without
        // this reset the engine would outlive the server it records from.
        engine.reset();
    }
    QString microphone() const override { return QStringLiteral("pulsesrc"); }
    tests::PrivatePulse pulse;
};

TEST_F(MicTestServerToneTest, ASourceOfLongBlocksComesBackThroughTheTest)
{
    expectTheToneBack("nothing came back: the capture delivered no sound");
}

}  // namespace
}  // namespace kestu


