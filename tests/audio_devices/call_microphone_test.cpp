// A call's microphone follows the device choice, the hardware and the gate.
#include <gtest/gtest.h>

#include "app/calls/call_microphone.h"
#include "app/calls/device_prefs.h"
#include "app/calls/mic_gate.h"
#include "tests/audio_devices/fake_devices.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::FakeClock;
using tests::LogCapture;

class CallMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMicGate();
        resetDeviceChoice();
        deviceChoice().setSource(std::make_unique<tests::FakeMediaDeviceSource>(&server));
        micGate().setMeterFactory([this] { return std::make_unique<tests::FakeSoundMeter>(&meter); });
        server.devices = {tests::fakeMic(builtIn, QStringLiteral("Built-in")), tests::fakeMic(usb, QStringLiteral("USB")),
                          tests::fakeSpeaker(QStringLiteral("out.jack"))};
        server.defaultInput = builtIn;
        server.defaultOutput = QStringLiteral("out.jack");
        meter.inputs = {{QStringLiteral("m1"), QStringLiteral("Built-in")}, {QStringLiteral("m2"), QStringLiteral("USB")}};
    }
    void TearDown() override
    {
        microphone.reset();
        resetMicGate();
        resetDeviceChoice();
    }
    void openCall()
    {
        microphone = std::make_unique<CallMicrophone>([this] { ++gateNews; },
                                                      [this](std::shared_ptr<platform::RtcLocalTrack> t) {
                                                          track = std::move(t);
                                                      });
        track = tests::await(microphone->open(engine));
        microphone->follow(engine, track, [this] { return live; });
        FakeClock::settle();
    }
    const QString builtIn = QStringLiteral("alsa_input.pci"), usb = QStringLiteral("alsa_input.usb");
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    tests::FakeSoundServer server;
    tests::FakeMeterState meter;
    tests::RecordingRtcEngine engine;
    std::unique_ptr<CallMicrophone> microphone;
    std::shared_ptr<platform::RtcLocalTrack> track;
    int gateNews = 0;
    bool live = true;
};

TEST_F(CallMicrophoneTest, AVanishedMicrophoneReopensOnTheDefault)
{
    deviceChoice().setInput(usb);
    openCall();
    EXPECT_EQ(engine.captures.back().device, usb);
    EXPECT_EQ(engine.selectedOutputs, QStringList{QStringLiteral("out.jack")});
    fakeClock.advance(4000);  // the first fingerprint, silently

    LogCapture log;
    auto first = engine.mics.back();
    server.devices.erase(server.devices.begin() + 1);  // the USB microphone is unplugged
    server.callback();
    fakeClock.advance(600);
    FakeClock::settle();
    ASSERT_EQ(engine.mics.size(), 2u);
    EXPECT_EQ(engine.captures.back().device, QString()) << "the system's microphone";
    EXPECT_EQ(track, engine.mics.back());
    EXPECT_TRUE(first->stopped);
    EXPECT_TRUE(log.contains(QStringLiteral("call: the microphone changed (alsa_input.usb|truefalsefalsefalse → "
                                            "alsa_input.usb|truefalsefalsefalse!gone), re-opening it")))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("call: the microphone is on the new device")));

    // It comes back: the call moves to it again.
    server.devices.push_back(tests::fakeMic(usb, QStringLiteral("USB")));
    fakeClock.advance(4000);
    FakeClock::settle();
    ASSERT_EQ(engine.mics.size(), 3u);
    EXPECT_EQ(engine.captures.back().device, usb);
}

TEST_F(CallMicrophoneTest, ANewChoiceMovesTheCallAndTheSpeakerFollows)
{
    openCall();
    EXPECT_EQ(engine.captures.back().device, builtIn) << "the default stands in for no choice";
    server.devices.push_back(tests::fakeSpeaker(QStringLiteral("out.usb")));
    deviceChoice().setOutput(QStringLiteral("out.usb"));
    FakeClock::settle();
    EXPECT_EQ(engine.selectedOutputs.last(), QStringLiteral("out.usb"));
    EXPECT_EQ(engine.mics.size(), 1u) << "the microphone did not change";

    deviceChoice().setInput(usb);
    FakeClock::settle();
    ASSERT_EQ(engine.mics.size(), 2u);
    EXPECT_EQ(engine.captures.back().device, usb);

    // After the call nothing follows any more.
    microphone->release();
    EXPECT_EQ(deviceChoice().watchers(), 0);
    deviceChoice().setInput(builtIn);
    FakeClock::settle();
    EXPECT_EQ(engine.mics.size(), 2u);
}

TEST_F(CallMicrophoneTest, TheCallHoldsTheGate)
{
    openCall();
    EXPECT_EQ(micGate().users(), 1);
    ASSERT_TRUE(meter.running);
    meter.onLevel(-80);
    EXPECT_FALSE(microphone->gateOpen());
    EXPECT_EQ(gateNews, 1);
    meter.onLevel(-20);
    EXPECT_TRUE(microphone->gateOpen());
    EXPECT_EQ(gateNews, 2);
    microphone->release();
    FakeClock::settle();
    EXPECT_EQ(micGate().users(), 0);
    EXPECT_FALSE(meter.running);
}

TEST_F(CallMicrophoneTest, AChosenMicrophoneThatRefusesFallsBackToTheDefaults)
{
    deviceChoice().setInput(usb);
    engine.failOpens = 1;
    openCall();
    ASSERT_EQ(engine.captures.size(), 2u);
    EXPECT_EQ(engine.captures[1].device, QString());
    EXPECT_TRUE(track);

    // Nothing particular asked for: the failure is the caller's.
    deviceChoice().setInput(std::nullopt);
    server.defaultInput.reset();
    engine.failOpens = 1;
    CallMicrophone bare({}, {});
    EXPECT_THROW(tests::await(bare.open(engine)), platform::RtcError);
}

}  // namespace
}  // namespace kestu
