// The microphone gate: loading and saving the threshold, the meter's life
// with its users, the decision with its hold, failing open; and voice
// activity.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "app/core/prefs.h"
#include "tests/audio_devices/fake_devices.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::FakeClock;
using tests::LogCapture;

// Drives the microphone gate with levels fed by hand and a clock moved by the test. The device
// choice names a microphone by id and label, and the gate looks for a meter input with the same
// label, so the server and the meter list the same labels under different ids. Starting and
// stopping the meter is checked after FakeClock::settle(), which lets pending work finish. The
// shared gate and device choice are reset around each test that uses the fixture; voice activity
// and the level calculation are tested without it.
class MicGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMicGate();
        resetDeviceChoice();
        deviceChoice().setSource(std::make_unique<tests::FakeMediaDeviceSource>(&server));
        // Each call builds a new meter object, but all of them write to the one state of the
        // fixture, so the counts run on across restarts.
        micGate().setMeterFactory([this] { return std::make_unique<tests::FakeSoundMeter>(&meter); });
        server.devices = {tests::fakeMic(QStringLiteral("pulse.builtin"), QStringLiteral("Built-in Audio")),
                          tests::fakeMic(QStringLiteral("pulse.usb"), QStringLiteral("USB Mic"))};
        server.defaultInput = QStringLiteral("pulse.builtin");
        // USB Mic appears twice on purpose, as m1 and m3, to show which of two equal labels is
        // taken.
        meter.inputs = {{QStringLiteral("m1"), QStringLiteral("USB Mic")},
                        {QStringLiteral("m2"), QStringLiteral("Built-in Audio")},
                        {QStringLiteral("m3"), QStringLiteral("USB Mic")}};
    }
    void TearDown() override
    {
        // The meter factory captures this fixture, so the gate must let go of it before the
        // fixture is destroyed.
        resetMicGate();
        resetDeviceChoice();
    }
    void level(double db)
    {
        // Stops the helper before an empty callback is called, which would throw. It leaves only
        // this helper; the test itself goes on.
        ASSERT_TRUE(meter.onLevel);
        meter.onLevel(db);
    }
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    tests::FakeSoundServer server;
    tests::FakeMeterState meter;
};

TEST_F(MicGateTest, LoadingReadsTheNewerKeyThenTheOlderOne)
{
    struct Case {
        const char* name;
        std::optional<double> older, newer;
        double threshold;
    };
    // The two keys read -60 differently: under the older key it meant off and becomes -90, under
    // the newer one it is a plain threshold. Whatever is read is then held between -90 and -10, so
    // -5 becomes -10 and -120 becomes -90.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, -42},
        {"old off reads as off", -60, std::nullopt, -90},
        {"old value", -50, std::nullopt, -50},
        {"newer wins", -60, -30, -30},
        {"newer -60 is -60", std::nullopt, -60, -60},
        {"clamped above", std::nullopt, -5, -10},
        {"clamped below", -120, std::nullopt, -90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(QStringLiteral("kestu.mic.gateDb"));
        prefs().remove(QStringLiteral("kestu.mic.gateDbV2"));
        if (c.older)
            prefs().setDouble(QStringLiteral("kestu.mic.gateDb"), *c.older);
        if (c.newer)
            prefs().setDouble(QStringLiteral("kestu.mic.gateDbV2"), *c.newer);
        // A new gate for each row, since a load that finds nothing usable keeps the threshold
        // already in memory.
        resetMicGate();
        micGate().load();
        EXPECT_EQ(micGate().threshold.value(), c.threshold);
        // The limit lies just above the off value of -90, so a threshold of -90 disables the gate.
        EXPECT_EQ(micGate().enabled(), c.threshold > -89.5);
        EXPECT_EQ(prefs().getDouble(QStringLiteral("kestu.mic.gateDb")), c.older) << "the old key stays as it was";
    }
    // A wrongly typed value keeps the threshold it had.
    resetMicGate();
    prefs().setString(QStringLiteral("kestu.mic.gateDbV2"), QStringLiteral("loud"));
    prefs().remove(QStringLiteral("kestu.mic.gateDb"));
    micGate().load();
    EXPECT_EQ(micGate().threshold.value(), -42);
}

TEST_F(MicGateTest, DraggingSavesOnce400msAfterTheLastChange)
{
    micGate().setThreshold(-50);
    fakeClock.advance(300);
    micGate().setThreshold(-55);
    // Counted from the first change, this is 699 ms. The first save would have been due at 400 and
    // the second at 700, so each change must restart the wait.
    fakeClock.advance(399);
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.mic.gateDbV2")));
    micGate().setThreshold(-5);
    // The limit applies at once in memory, not just when saving. The save then comes 400 ms later
    // and writes the last value alone.
    EXPECT_EQ(micGate().threshold.value(), -10);
    fakeClock.advance(400);
    EXPECT_EQ(prefs().getDouble(QStringLiteral("kestu.mic.gateDbV2")), -10);
}

TEST_F(MicGateTest, TheMeterRunsWhileEnabledWithUsers)
{
    micGate().acquire();
    micGate().acquire();
    FakeClock::settle();
    // Two users share one meter.
    EXPECT_EQ(meter.starts, 1);
    micGate().release();
    FakeClock::settle();
    EXPECT_TRUE(meter.running) << "one user is left";
    micGate().release();
    FakeClock::settle();
    EXPECT_FALSE(meter.running);
    micGate().release();  // a third release does nothing
    FakeClock::settle();
    // The count stops at 0. Had it gone to -1, the next acquire would bring it to 0 and the meter
    // would not start.
    EXPECT_EQ(micGate().users(), 0);
    EXPECT_EQ(meter.stops, 1);

    // Off at -90: no meter even with a user; back on, it starts.
    micGate().setThreshold(-90);
    micGate().acquire();
    FakeClock::settle();
    EXPECT_EQ(meter.starts, 1);
    // The user from above is still there, so leaving the off value is enough to start the meter
    // again.
    micGate().setThreshold(-40);
    FakeClock::settle();
    EXPECT_EQ(meter.starts, 2);
}

TEST_F(MicGateTest, TheMeterListensOnTheLastDeviceOfTheSameLabel)
{
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        std::optional<QString> defaultInput;
        QString device;
        QString line;
    };
    // In the first row pulse.usb has the label USB Mic, which fits m1 and m3, and the later one
    // wins. With neither a choice nor a default there is no label to look for, and the meter
    // starts with an empty device id.
    const std::vector<Case> cases = {
        {"chosen", QStringLiteral("pulse.usb"), QStringLiteral("pulse.builtin"), "m3", "mic gate: on at -42 dB (USB Mic)"},
        {"default", std::nullopt, QStringLiteral("pulse.builtin"), "m2", "mic gate: on at -42 dB (Built-in Audio)"},
        {"no microphone at all", std::nullopt, std::nullopt, "", "mic gate: on at -42 dB (system mic)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        deviceChoice().setInput(c.chosen);
        server.defaultInput = c.defaultInput;
        micGate().acquire();
        FakeClock::settle();
        EXPECT_TRUE(meter.running);
        EXPECT_EQ(meter.device, c.device);
        EXPECT_TRUE(log.contains(c.line)) << log.lines().join('\n').toStdString();
        // The meter has to stop before the next row, otherwise the next acquire would find it
        // running on the old device.
        micGate().release();
        FakeClock::settle();
    }
}

TEST_F(MicGateTest, ItFailsOpen)
{
    int notified = 0;
    QObject::connect(&micGate(), &ChangeNotifier::changed, [&] { ++notified; });
    {
        SCOPED_TRACE("the chosen microphone is unknown to the meter");
        LogCapture log;
        // The default microphone is called Built-in Audio and no meter input has that name. The
        // gate then stays open without a meter, because listening to another microphone could mute
        // someone who is talking.
        meter.inputs = {{QStringLiteral("m9"), QStringLiteral("Something else")}};
        micGate().acquire();
        FakeClock::settle();
        EXPECT_FALSE(meter.running);
        EXPECT_TRUE(micGate().open());
        EXPECT_TRUE(log.contains(QStringLiteral("mic gate: off — could not find the chosen microphone for the meter")));
        micGate().release();
        FakeClock::settle();
    }
    {
        SCOPED_TRACE("the recorder will not start");
        LogCapture log;
        // Without a default the search by label is skipped, so the start is really reached and can
        // fail.
        server.defaultInput.reset();
        meter.failStart = true;
        micGate().acquire();
        FakeClock::settle();
        EXPECT_TRUE(micGate().open());
        EXPECT_FALSE(micGate().meterRunning());
        EXPECT_TRUE(log.contains(QStringLiteral("mic gate: could not listen: the recorder would not start")));
    }
    EXPECT_EQ(notified, 0) << "never closed";
}

TEST_F(MicGateTest, TheGateClosesAfter450msOfQuietAndOpensOnTheThreshold)
{
    micGate().setThreshold(-40);
    micGate().acquire();
    FakeClock::settle();
    std::vector<bool> heard;
    QObject::connect(&micGate(), &ChangeNotifier::changed, [&] { heard.push_back(micGate().open()); });

    // Nothing loud has been heard yet, so there is no hold to wait for.
    level(-60);
    EXPECT_FALSE(micGate().open()) << "the first quiet sample closes";
    level(-40);
    EXPECT_TRUE(micGate().open()) << "equal to the threshold counts as loud";
    // The hold counts from the loud sample: 11 steps of 40 ms give 440 ms and the gate is still
    // open. The 10 ms below make it 450, and the next quiet sample closes it.
    for (int i = 0; i < 11; ++i) {  // 440 ms of quiet
        fakeClock.advance(40);
        level(-70);
    }
    EXPECT_TRUE(micGate().open());
    fakeClock.advance(10);
    // Total silence has a level of minus infinity and must count as quiet like any other low
    // value.
    level(-std::numeric_limits<double>::infinity());
    EXPECT_FALSE(micGate().open());
    level(-70);
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false})) << "only real changes notify";

    // Off while the meter runs: open at once, and the meter stops.
    micGate().setThreshold(-90);
    // Checked before settle(), so the gate opens within the call while the meter stops afterwards.
    EXPECT_TRUE(micGate().open());
    FakeClock::settle();
    EXPECT_FALSE(meter.running);
}

TEST(VoiceActivityTest, SpeakersAreLoudWithin400ms)
{
    VoiceActivity activity;
    using Levels = std::map<std::int64_t, std::optional<double>>;
    // One sample: the time in milliseconds, a level for each id, the ids reported as active, and
    // who should be speaking. A missing level means there is no reading, and the active set
    // decides instead.
    struct Step {
        std::int64_t at;
        Levels levels;
        std::set<std::int64_t> active;
        std::set<std::int64_t> speaking;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit for loud lies above 0.01 and no higher than 0.015. Id 1 was loud at 0, so it still
    // speaks at 399 and not at 400, while id 2, loud at 100, goes on. At 450 id 2 has no entry and
    // is forgotten; when it returns at 460 it is silent, although only 360 ms have passed.
    const std::vector<Step> steps = {
        {0, {{1, 0.2}, {2, 0.01}, {3, std::nullopt}}, {3}, {1, 3}},
        {100, {{1, 0.0}, {2, 0.015}, {3, std::nullopt}}, {}, {1, 2, 3}},
        {399, {{1, 0.0}, {2, 0.0}, {3, nan}}, {}, {1, 2, 3}},
        {400, {{1, 0.0}, {2, 0.0}, {3, 0.0}}, {}, {2}},
        {450, {{1, 0.0}, {3, 0.0}}, {2}, {}},  // 2 left: gone at once, even if listed
        {460, {{1, 0.0}, {2, 0.0}, {3, std::nullopt}}, {3}, {3}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(activity.sample(s.levels, s.active, s.at), s.speaking);
    }
    // Id 3 was active 10 ms earlier and would still be held at 470 without this call.
    activity.forget(3);
    EXPECT_EQ(activity.sample({{3, 0.0}}, {}, 470), std::set<std::int64_t>{});
}

TEST(SoundLevelTest, DbfsOfABlock)
{
    // The half block alternates between 16384 and -16384, so its mean is near zero while its
    // effective level is half of full scale: 20 * log10(0.5) is about -6.02 dB.
    std::vector<qint16> full(640, 32767), half(640), silence(640, 0);
    for (std::size_t i = 0; i < half.size(); ++i)
        half[i] = (i % 2) ? 16384 : -16384;
    EXPECT_NEAR(platform::soundLevelDbfs(full.data(), 640), 0.0, 0.01);
    EXPECT_NEAR(platform::soundLevelDbfs(half.data(), 640), -6.02, 0.01);
    EXPECT_TRUE(std::isinf(platform::soundLevelDbfs(silence.data(), 640)));
    // An empty block counts as silence; the null pointer must not be read, nor the sum divided by
    // zero samples.
    EXPECT_TRUE(std::isinf(platform::soundLevelDbfs(nullptr, 0)));
}

}  // namespace
}  // namespace kestu
