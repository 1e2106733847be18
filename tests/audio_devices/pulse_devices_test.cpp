// Against a private PulseAudio server (its own runtime folder, nothing shared
// with the desktop's): a null sink added and removed is noticed once by the
// watch, and a call whose microphone vanishes re-opens on the default. Skips
// when the pulseaudio program is not installed.
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <gtest/gtest.h>

#include "app/calls/call_microphone.h"
#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "tests/audio_devices/fake_devices.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_pulse.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::FakeClock;
using tests::LogCapture;
using tests::PrivatePulse;

// Asks Qt directly, past the device choice, so that a test can wait until Qt itself has seen a
// change before it expects the watch to report it.
bool pulseListed(const QString& id, bool input)
{
    const auto devices = input ? QMediaDevices::audioInputs() : QMediaDevices::audioOutputs();
    for (const auto& device : devices)
        if (QString::fromUtf8(device.id()) == id)
            return true;
    return false;
}

TEST(PulseDevicesTest, ANullSinkIsNoticedOnceAndAVanishedMicrophoneReopensOnTheDefault)
{
    PrivatePulse pulse;
    if (!pulse.start())
        GTEST_SKIP() << "no private PulseAudio server";
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    resetDeviceChoice();
    resetMicGate();
    tests::FakeMeterState meter;
    micGate().setMeterFactory([&meter] { return std::make_unique<tests::FakeSoundMeter>(&meter); });
    deviceChoice().setSource(platform::makeQtMediaDeviceSource());
    // Server and Qt work in real time, hence the real waits; the watch's own delays pass only when
    // `fakeClock` is advanced.
    ASSERT_TRUE(tests::waitUntil(
        [] { return pulseListed(QStringLiteral("base"), false) && pulseListed(QStringLiteral("desk_mic"), true); }, 10000))
        << "Qt does not see the private server";

    int fired = 0;
    QObject::connect(&deviceChoice().changes, &ChangeNotifier::changed, [&] { ++fired; });
    auto stop = deviceChoice().watchHardware();
    // The devices present when the watch begins are its baseline and must not be reported as a
    // change.
    fakeClock.advance(4000);
    EXPECT_EQ(fired, 0);

    // Receives the module number that `load-module` prints. The second load overwrites it, so the
    // later unload removes the null source and leaves the sink.
    QString module;
    ASSERT_EQ(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=extra")},
                          &module),
              0);
    ASSERT_TRUE(tests::waitUntil([] { return pulseListed(QStringLiteral("extra"), false); }, 10000));
    // The change callback (600 ms later) or the next poll, whichever comes first.
    for (int i = 0; i < 8; ++i) {
        // Eight rounds of 600 ms make 4800 ms, so a second report of the same change would have
        // time to show up.
        FakeClock::settle();
        fakeClock.advance(600);
    }
    EXPECT_EQ(fired, 1) << "one change, however many callbacks";

    // A call on a null source as microphone; the source goes away.
    ASSERT_EQ(pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                           QStringLiteral("source_name=extra_mic")},
                          &module),
              0);
    ASSERT_TRUE(tests::waitUntil([] { return pulseListed(QStringLiteral("extra_mic"), true); }, 10000));
    tests::RecordingRtcEngine engine;
    deviceChoice().setInput(QStringLiteral("extra_mic"));
    std::shared_ptr<platform::RtcLocalTrack> track;
    // The second callback receives the track that replaces the current one, which is how `track`
    // changes later without another `open`.
    CallMicrophone microphone([] {}, [&track](std::shared_ptr<platform::RtcLocalTrack> t) { track = std::move(t); });
    track = tests::await(microphone.open(engine));
    microphone.follow(engine, track, [] { return true; });
    EXPECT_EQ(engine.captures.back().device, QStringLiteral("extra_mic"));
    // Lets the watch deal with the arrival of "extra_mic" first, so that what follows is caused by
    // its disappearance alone.
    for (int i = 0; i < 8; ++i) {
        FakeClock::settle();
        fakeClock.advance(600);
    }

    LogCapture log;
    ASSERT_EQ(pulse.pactl({QStringLiteral("unload-module"), module}), 0);
    ASSERT_TRUE(tests::waitUntil([] { return !pulseListed(QStringLiteral("extra_mic"), true); }, 10000));
    for (int i = 0; i < 8; ++i) {
        FakeClock::settle();
        fakeClock.advance(600);
    }
    // One capture for the chosen source and one for its replacement; a third would mean that a
    // single loss re-opened the microphone twice.
    ASSERT_EQ(engine.mics.size(), 2u) << log.lines().join('\n').toStdString();
    EXPECT_EQ(engine.captures.back().device, QString()) << "the default microphone";
    EXPECT_EQ(track, engine.mics.back());
    EXPECT_TRUE(log.contains(QStringLiteral("call: the microphone is on the new device")));
    microphone.release();
    stop();
    // The gate's meter factory refers to the local `meter`, so it has to be dropped before this
    // function returns.
    resetMicGate();
    resetDeviceChoice();
}

}  // namespace
}  // namespace kestu
