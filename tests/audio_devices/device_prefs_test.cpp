// The device choice: stored ids, the lists and their fallbacks, the capture
// constraints, re-opening the microphone and the hardware watch.
#include <gtest/gtest.h>

#include "app/calls/desktop_noise.h"
#include "app/calls/device_prefs.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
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
using tests::fakeCamera;
using tests::fakeMic;
using tests::fakeSpeaker;

// Checks the device choice against a hand-set sound server and a recording engine, so no real
// hardware is touched. Tests set the server's fields, the stored prefs or the settings, call the
// shared deviceChoice(), and then read back the prefs, the log lines and what the engine was asked
// to open. Because that object is reached through a global function, its state would leak from one
// test into the next, so the fixture resets it on both sides. The hardware watch is stepped with
// the fake clock, which lets its delays be checked to the millisecond.
class DevicePrefsTest : public ::testing::Test {
protected:
    // The reset comes first because the source and the engine are handed to the instance that
    // exists at that moment; resetting afterwards would drop them.
    void SetUp() override
    {
        resetDeviceChoice();
        deviceChoice().setSource(std::make_unique<tests::FakeMediaDeviceSource>(&server));
        deviceChoice().setEngine(&engine);
    }
    void TearDown() override
    {
        // The choice was given pointers to server and engine, which are members of this fixture,
        // so it is reset while they still exist. GoogleTest runs TearDown before it destroys the
        // fixture.
        resetDeviceChoice();
        // A handler may capture a test's locals by reference, so it is dropped here even when the
        // test ended early.
        setAudioChannelHandler({});
    }
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    tests::FakeSoundServer server;
    tests::RecordingRtcEngine engine;
};

TEST_F(DevicePrefsTest, ChoicesAreStoredUnderTheirKeysAndTheDefaultRemovesThem)
{
    int notified = 0;
    QObject::connect(&deviceChoice(), &ChangeNotifier::changed, [&] { ++notified; });
    deviceChoice().setInput(QStringLiteral("alsa_input.usb"));
    deviceChoice().setOutput(QStringLiteral("alsa_output.hdmi"));
    deviceChoice().setCamera(QStringLiteral("/dev/video2"));
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.devices.audioInput")), QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.devices.audioOutput")), QStringLiteral("alsa_output.hdmi"));
    EXPECT_EQ(prefs().getString(QStringLiteral("kestu.devices.camera")), QStringLiteral("/dev/video2"));

    // The same id again notifies nobody but writes the key again.
    prefs().remove(QStringLiteral("kestu.devices.audioInput"));
    // The key was removed just before, so finding it afterwards proves that the write happens even
    // though the value in memory did not change.
    deviceChoice().setInput(QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(notified, 3);
    EXPECT_TRUE(prefs().contains(QStringLiteral("kestu.devices.audioInput")));

    // Choosing the default erases the key instead of storing an empty id, so a later load finds no
    // choice at all.
    deviceChoice().setInput(std::nullopt);
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.devices.audioInput")));

    // A fresh instance reads what is stored; a wrongly typed value is the default.
    prefs().setInt(QStringLiteral("kestu.devices.camera"), 7);
    // Dropping the instance forces load() to take everything from the prefs. The input key was
    // removed above, the output was stored at the start, and the camera key now holds the integer
    // 7 where a string is expected.
    resetDeviceChoice();
    deviceChoice().load();
    EXPECT_EQ(deviceChoice().input(), std::nullopt);
    EXPECT_EQ(deviceChoice().output(), QStringLiteral("alsa_output.hdmi"));
    EXPECT_EQ(deviceChoice().camera(), std::nullopt);
}

TEST_F(DevicePrefsTest, ListsSortByKindSkipEmptyIdsAndLabelByIdWhenUnnamed)
{
    // The device called ghost has an empty id and must vanish, or the input list would hold two
    // entries. The speaker has no label, so its id is shown instead.
    server.devices = {fakeMic(QStringLiteral("mic.a"), QStringLiteral("Desk mic")), fakeMic(QString(), QStringLiteral("ghost")),
                      fakeSpeaker(QStringLiteral("spk.a")), fakeCamera(QStringLiteral("/dev/video0"), QStringLiteral("Cam"))};
    const MediaDeviceList list = deviceChoice().enumerateNow(false);
    ASSERT_EQ(list.inputs.size(), 1u);
    EXPECT_EQ(list.inputs[0], (MediaDeviceChoice{QStringLiteral("mic.a"), QStringLiteral("Desk mic")}));
    ASSERT_EQ(list.outputs.size(), 1u);
    EXPECT_EQ(list.outputs[0].label, QStringLiteral("spk.a"));
    ASSERT_EQ(list.cameras.size(), 1u);
    EXPECT_EQ(list.cameras[0].id, QStringLiteral("/dev/video0"));
}

TEST_F(DevicePrefsTest, AFailingEnumerationIsLoggedAndEmpty)
{
    LogCapture log;
    server.failing = true;
    const MediaDeviceList list = deviceChoice().enumerateNow(false);
    // The exception thrown by the source does not reach the caller: it sees three empty lists, and
    // the exception's text ends up in the log line.
    EXPECT_TRUE(list.inputs.empty() && list.outputs.empty() && list.cameras.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("media_devices: enumerate failed: the sound server went away")));
}

TEST_F(DevicePrefsTest, TheWarmUpRunsOnlyWhenNoSoundDeviceIsListed)
{
    // Nothing listed: one capture and one offer wake the engine, then it is asked again.
    const MediaDeviceList none = tests::await(deviceChoice().enumerate(true, false));
    EXPECT_TRUE(none.inputs.empty());
    // One look that finds nothing, then a second one after the warm-up.
    EXPECT_EQ(server.enumerations, 2);
    EXPECT_EQ(engine.captures.size(), 1u);
    // This must stop the test when it fails, since the next line reads the first microphone the
    // engine opened.
    ASSERT_EQ(engine.made, 1);
    // The capture serves only to wake the engine, so it has to be stopped again and not left
    // recording.
    EXPECT_TRUE(engine.mics.at(0)->stopped);

    server.enumerations = 0;
    // With the first argument false the empty list is accepted as it is: one look and no warm-up.
    tests::await(deviceChoice().enumerate(false, false));
    EXPECT_EQ(server.enumerations, 1);
    server.devices = {fakeSpeaker(QStringLiteral("spk"))};
    tests::await(deviceChoice().enumerate(true, false));
    // The count is still the 1 from the first call, so listing a speaker without any microphone
    // already prevents the warm-up.
    EXPECT_EQ(engine.captures.size(), 1u) << "a listed speaker is enough";

    LogCapture log;
    // The warm-up itself now fails. Its error is logged once and the enumeration still finishes
    // with 0 devices instead of throwing.
    engine.noSoundServer = true;
    server.devices.clear();
    tests::await(deviceChoice().enumerate(true, true));
    EXPECT_EQ(log.count(QStringLiteral("media_devices: warm-up failed: no sound server")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("media_devices: 0 devices: ")));
}

TEST_F(DevicePrefsTest, TheEffectiveDevicesFallBackToTheSoundServersDefaults)
{
    // One row of the table. An empty usable means that no particular id should be opened, which
    // leaves the microphone to the system.
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        std::vector<platform::MediaDeviceInfo> listed;
        std::optional<QString> defaultInput;
        std::optional<QString> usable;
        std::optional<QString> label;
        bool logsFallback;
    };
    const QString usb = QStringLiteral("alsa_input.usb"), builtIn = QStringLiteral("alsa_input.pci");
    // An id counts as unplugged only when other devices are listed without it. In the third row
    // the list is empty, which says nothing about usb, so the id is kept but there is no label to
    // give. In the last row a microphone is listed, yet without a choice or a default it is not
    // picked.
    const std::vector<Case> cases = {
        {"chosen and listed", usb, {fakeMic(usb, QStringLiteral("USB")), fakeMic(builtIn)}, builtIn, usb,
         QStringLiteral("USB"), false},
        {"chosen and unplugged", usb, {fakeMic(builtIn, QStringLiteral("Built-in"))}, builtIn, std::nullopt,
         std::nullopt, true},
        {"nothing listed: trust the id", usb, {}, builtIn, usb, std::nullopt, false},
        {"default stands in", std::nullopt, {fakeMic(builtIn, QStringLiteral("Built-in"))}, builtIn, builtIn,
         QStringLiteral("Built-in"), false},
        {"no choice, no default", std::nullopt, {fakeMic(builtIn)}, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The same instance serves all the rows, so the choice, the list and the default are set
        // anew in each of them.
        deviceChoice().setInput(c.chosen);
        server.devices = c.listed;
        server.defaultInput = c.defaultInput;
        EXPECT_EQ(deviceChoice().usableInput(), c.usable);
        EXPECT_EQ(deviceChoice().labelOfInput(), c.label);
        EXPECT_EQ(log.contains(QStringLiteral("media_devices: the chosen mic is not there any more, using the system's")),
                  c.logsFallback);
        // The choice itself stays, so the device is used again when it returns.
        EXPECT_EQ(deviceChoice().effectiveInput(), c.chosen ? c.chosen : c.defaultInput);
    }
    // The last row left neither a choice nor a default, and the signature then carries the word
    // system in place of an id.
    EXPECT_TRUE(deviceChoice().micSignature().startsWith(QStringLiteral("system|")));
}

TEST_F(DevicePrefsTest, TheMicSignatureCarriesTheDeviceAndTheProcessingFlags)
{
    deviceChoice().setInput(QStringLiteral("mic.a"));
    appSettings().setNoiseSuppress(true);
    appSettings().setDeepFilter(true);
    // The id and a bar are followed by four flags written without separators. The first and the
    // last follow the two settings switched here; the middle two stay false. A watcher is told
    // when this text changes, so a flag missing from it would let a processing change go
    // unnoticed.
    EXPECT_EQ(deviceChoice().micSignature(), QStringLiteral("mic.a|truefalsefalsetrue"));
    appSettings().setNoiseSuppress(false);
    appSettings().setDeepFilter(false);
    EXPECT_EQ(deviceChoice().micSignature(), QStringLiteral("mic.a|falsefalsefalsefalse"));
}

TEST_F(DevicePrefsTest, TheSpeakerFallsBackToTheDefaultThenTheFirstListed)
{
    // One row of the table. The selected list holds the ids handed to the engine, so an empty one
    // means the engine was not asked to change its output. An empty logLine means that no line of
    // this module may appear.
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        std::vector<platform::MediaDeviceInfo> listed;
        std::optional<QString> defaultOutput;
        QStringList selected;
        QString logLine;
    };
    const QString hdmi = QStringLiteral("out.hdmi"), jack = QStringLiteral("out.jack"), usb = QStringLiteral("out.usb");
    // A lost choice goes to the default if that is listed, otherwise to the first speaker. With
    // out.usb gone and out.hdmi as a default that is not listed either, out.jack is taken. The
    // last row differs: with no choice and no default there is nothing to replace, so the first
    // speaker is not forced on the engine.
    const std::vector<Case> cases = {
        {"chosen and listed", usb, {fakeSpeaker(jack), fakeSpeaker(usb)}, jack, {usb},
         QStringLiteral("media_devices: output -> out.usb")},
        {"no choice uses the default", std::nullopt, {fakeSpeaker(jack), fakeSpeaker(hdmi)}, hdmi, {hdmi},
         QStringLiteral("media_devices: output -> out.hdmi (system default)")},
        {"gone: the default", usb, {fakeSpeaker(jack), fakeSpeaker(hdmi)}, hdmi, {hdmi},
         QStringLiteral("media_devices: chosen output unavailable, using system default")},
        {"gone, no default: the first", usb, {fakeSpeaker(jack), fakeSpeaker(hdmi)}, std::nullopt, {jack},
         QStringLiteral("media_devices: output -> out.jack")},
        {"gone, default not listed: the first", usb, {fakeSpeaker(jack)}, hdmi, {jack},
         QStringLiteral("media_devices: output -> out.jack")},
        {"nothing chosen, no default: nothing at all", std::nullopt, {fakeSpeaker(jack)}, std::nullopt, {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The engine lives through the whole loop and its record would otherwise grow from row to
        // row.
        engine.selectedOutputs.clear();
        deviceChoice().setOutput(c.chosen);
        server.devices = c.listed;
        server.defaultOutput = c.defaultOutput;
        deviceChoice().applyOutput(engine);
        EXPECT_EQ(engine.selectedOutputs, c.selected);
        // An expected silence is checked by counting the module's prefix, because a search for an
        // empty text would prove nothing.
        if (c.logLine.isEmpty())
            EXPECT_EQ(log.count(QStringLiteral("media_devices:")), 0);
        else
            EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join('\n').toStdString();
    }
}

// Returns the keys in the order they are stored. The constraints are a sequence of pairs, so a
// changed order or a repeated key shows up in a comparison.
QStringList constraintKeys(const AudioConstraints& constraints)
{
    QStringList keys;
    for (const auto& [key, value] : constraints)
        keys << key;
    return keys;
}

// Flattens the list stored under the key optional into texts of the form key=value, again in
// order, so that a whole list can be compared at once.
QStringList optionalEntries(const AudioConstraints& constraints)
{
    QStringList out;
    for (const auto& [key, value] : constraints)
        if (key == QLatin1String("optional"))
            for (const QVariant& entry : value.toList()) {
                // Each entry is expected to hold a single pair. Further pairs would be ignored,
                // and an empty map has no first key to read.
                const QVariantMap map = entry.toMap();
                out << map.firstKey() + '=' + map.first().toString();
            }
    return out;
}

TEST_F(DevicePrefsTest, ConstraintsListTheirEntriesInOrder)
{
    appSettings().setNoiseSuppress(true);
    const AudioConstraints withDevice = audioConstraintFor(QStringLiteral("mic.a"), false);
    EXPECT_EQ(constraintKeys(withDevice), (QStringList{"deviceId", "optional", "echoCancellation", "noiseSuppression",
                                                       "autoGainControl", "highpassFilter"}));
    // The device is named twice, here as an exact demand and again as sourceId in the optional
    // list.
    EXPECT_EQ(withDevice[0].second.toMap(), (QVariantMap{{"exact", "mic.a"}}));
    EXPECT_EQ(optionalEntries(withDevice),
              (QStringList{"sourceId=mic.a", "echoCancellation=false", "googEchoCancellation=false",
                           "googEchoCancellation2=false", "googDAEchoCancellation=false", "googNoiseSuppression=true",
                           "googAutoGainControl=false", "googHighpassFilter=false"}));
    const AudioConstraints noDevice = audioConstraintFor(std::nullopt, false, true);
    EXPECT_EQ(constraintKeys(noDevice),
              (QStringList{"optional", "echoCancellation", "noiseSuppression", "autoGainControl", "highpassFilter"}));
    // Without a device both the deviceId key and the sourceId entry are left out, not sent empty,
    // so the echo cancellation entry moves to the front.
    EXPECT_EQ(optionalEntries(noDevice).first(), QStringLiteral("echoCancellation=false"));
    // captureFor() reads the device back out of the constraints; when there is none, the capture
    // carries an empty id.
    EXPECT_EQ(captureFor(withDevice).device, QStringLiteral("mic.a"));
    EXPECT_TRUE(captureFor(noDevice).device.isEmpty());
}

TEST_F(DevicePrefsTest, WebRtcNoiseSuppressionOnlyWhenWantedAndNotDoneNatively)
{
    // One row of the truth table: noise is true only for a wanted suppression that the native
    // stage does not already do. Doing both would process the sound twice.
    struct Case {
        bool setting;
        bool nativeNoise;
        bool noise;
    };
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false},
                          Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " native " << c.nativeNoise);
        appSettings().setNoiseSuppress(c.setting);
        const AudioConstraints constraints = audioConstraintFor(QStringLiteral("m"), c.nativeNoise);
        // Index 3 is noiseSuppression only because a device id is given: deviceId, optional and
        // echoCancellation come before it. Without a device it would sit at index 2.
        EXPECT_EQ(constraints[3].second.toBool(), c.noise);
        EXPECT_TRUE(optionalEntries(constraints).contains(QStringLiteral("googNoiseSuppression=")
                                                          + (c.noise ? "true" : "false")));
        EXPECT_EQ(captureFor(constraints).noiseSuppression, c.noise);
    }
}

TEST_F(DevicePrefsTest, ReopeningTakesTheUsableMicAndFallsBackOnce)
{
    const QString usb = QStringLiteral("alsa_input.usb");
    server.devices = {fakeMic(usb, QStringLiteral("USB"))};
    deviceChoice().setInput(usb);
    auto track = tests::await(deviceChoice().reopenMicTrack(engine));
    ASSERT_TRUE(track);
    // The engine is told once to select the input, in addition to the id carried by the capture.
    EXPECT_EQ(engine.selectedInputs, QStringList{usb});
    EXPECT_EQ(engine.captures.back().device, usb);

    // Unplugged: the system's microphone, the choice kept.
    server.devices = {fakeMic(QStringLiteral("other"))};
    tests::await(deviceChoice().reopenMicTrack(engine));
    // An empty device id asks for the system's microphone. The stored choice must not be
    // overwritten by this, as the next line checks.
    EXPECT_EQ(engine.captures.back().device, QString());
    EXPECT_EQ(deviceChoice().input(), usb);

    // Listed but refusing: one retry on the system's microphone.
    LogCapture log;
    server.devices = {fakeMic(usb)};
    // The next open is refused and the one after it succeeds.
    engine.failOpens = 1;
    // Cleared so that index 0 is the first attempt of this call. Refused attempts are recorded
    // too, which is why two captures are expected.
    engine.captures.clear();
    tests::await(deviceChoice().reopenMicTrack(engine));
    ASSERT_EQ(engine.captures.size(), 2u);
    EXPECT_EQ(engine.captures[0].device, usb);
    EXPECT_EQ(engine.captures[1].device, QString());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "media_devices: the mic would not open (the microphone is busy), trying the system's")));

    // Two refusals use up the chosen microphone and the single retry, so the error reaches the
    // caller. A third attempt would have succeeded and nothing would be thrown.
    engine.failOpens = 2;
    EXPECT_THROW(tests::await(deviceChoice().reopenMicTrack(engine)), platform::RtcError);
}

TEST_F(DevicePrefsTest, ReopeningAsksTheNativeStageFirst)
{
    appSettings().setNoiseSuppress(true);
    appSettings().setDeepFilter(true);
    QStringList sent;
    // The handler is a coroutine and takes its arguments by value, so they live in its frame. It
    // answers true to setNoiseSuppression, meaning the native stage has taken the work, and gives
    // an empty value to any other method.
    setAudioChannelHandler([&sent](QString method, QVariant) -> QCoro::Task<QVariant> {
        sent << method;
        co_return method == QLatin1String("setNoiseSuppression") ? QVariant(true) : QVariant();
    });
    tests::await(deviceChoice().reopenMicTrack(engine));
    // Other methods may be sent before it; the check is only that this request comes last.
    EXPECT_EQ(sent.last(), QStringLiteral("setNoiseSuppression"));
    EXPECT_FALSE(engine.captures.back().noiseSuppression) << "the native suppressor does the work";

    // With no handler nobody answers the request, so the wish for suppression has to pass to the
    // capture itself.
    setAudioChannelHandler({});
    tests::await(deviceChoice().reopenMicTrack(engine));
    EXPECT_TRUE(engine.captures.back().noiseSuppression) << "no native stage: WebRTC's own";
}

TEST_F(DevicePrefsTest, FingerprintsListIdsAndDefaults)
{
    struct Case {
        std::vector<platform::MediaDeviceInfo> devices;
        std::optional<QString> in, out;
        QString expected;
    };
    // The four parts between slashes are the inputs, the outputs, the default input and the
    // default output, with null for a missing default. The second row lists a camera that does not
    // appear in a,b/x/b/x, so plugging in a camera does not count as a change of the sound
    // hardware.
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, QStringLiteral("//null/null")},
        {{fakeMic("a"), fakeMic("b"), fakeSpeaker("x"), fakeCamera("/dev/video0")}, QStringLiteral("b"),
         QStringLiteral("x"), QStringLiteral("a,b/x/b/x")},
        {{fakeSpeaker("x"), fakeSpeaker("y")}, std::nullopt, QStringLiteral("y"), QStringLiteral("/x,y/null/y")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hardwareFingerprint(MediaDeviceList::of(c.devices), c.in, c.out), c.expected);
}

TEST_F(DevicePrefsTest, TheWatchIsCountedAndItsFirstFingerprintSilent)
{
    server.devices = {fakeMic("a"), fakeSpeaker("x")};
    int fired = 0;
    // This listens to the separate changes member, not to the choice's own signal used for stored
    // choices.
    QObject::connect(&deviceChoice().changes, &ChangeNotifier::changed, [&] { ++fired; });
    auto stopOne = deviceChoice().watchHardware();
    auto stopTwo = deviceChoice().watchHardware();
    EXPECT_EQ(deviceChoice().watchers(), 2);
    // The callback is called directly further down, and calling an empty std::function throws.
    ASSERT_TRUE(server.callback);

    // One poll interval. This poll only records what is there as the reference for later ones.
    fakeClock.advance(4000);
    EXPECT_EQ(fired, 0) << "the first fingerprint is taken silently";
    fakeClock.advance(4000);
    EXPECT_EQ(fired, 0) << "nothing changed";

    // A headset: a burst of callbacks gives one check 600 ms after the last.
    LogCapture log;
    server.devices.push_back(fakeMic("headset"));
    server.callback();
    // Counted from the first callback, the second comes at 300 ms and moves the check to 900 ms.
    // At 300 + 599 = 899 ms nothing has fired, and one more millisecond brings a single event for
    // both callbacks.
    fakeClock.advance(300);
    server.callback();
    fakeClock.advance(599);
    EXPECT_EQ(fired, 0);
    fakeClock.advance(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(log.count(QStringLiteral("media_devices: the hardware changed")), 1);

    // A new system default is a change too, found by the poll.
    server.defaultInput = QStringLiteral("headset");
    // No callback is fired here. The listed ids are the same as before, but the default input in
    // the fingerprint goes from null to headset, so the next poll sees a difference.
    fakeClock.advance(4000);
    EXPECT_EQ(fired, 2);

    // A new choice fires; so does a change of the processing.
    deviceChoice().setInput(QStringLiteral("a"));
    // The clock was not moved: a new choice is announced within the call, without waiting for a
    // poll.
    EXPECT_EQ(fired, 3);
    // The value is flipped, not set to a fixed one, so that it is a real change whatever the
    // setting was.
    appSettings().setNoiseSuppress(!appSettings().value().noiseSuppress);
    EXPECT_EQ(fired, 4);
    appSettings().setAutoplayVideos(!appSettings().value().autoplayVideos);
    EXPECT_EQ(fired, 4) << "other settings leave the signature alone";

    stopOne();
    // Were the second call counted, it would take away the other watcher's share and leave 0
    // instead of 1.
    stopOne();  // acts once
    EXPECT_EQ(deviceChoice().watchers(), 1);
    stopTwo();
    EXPECT_EQ(deviceChoice().watchers(), 0);
    // The last watcher to leave takes the callback off the server.
    EXPECT_FALSE(server.callback);
    server.devices.pop_back();
    // More than two poll intervals pass after the headset was removed, and then a new choice is
    // made. Neither the poll nor the choice may report anything now.
    fakeClock.advance(10000);
    deviceChoice().setInput(QStringLiteral("b"));
    EXPECT_EQ(fired, 4) << "nobody watches";

    // Watching again starts silent once more.
    auto again = deviceChoice().watchHardware();
    // The headset has gone since the last fingerprint was taken, yet this poll stays silent, so
    // the old reference is not carried over into a new watch.
    fakeClock.advance(4000);
    EXPECT_EQ(fired, 4);
    again();
}

// A path is kept, a bare number becomes the path with that number, and an id must fit as a whole:
// extra text after a valid path gives an empty result, not the valid beginning.
TEST(CameraDevices, CameraIdsMapToV4l2Devices)
{
    EXPECT_EQ(platform::v4l2DeviceOf(QStringLiteral("/dev/video0")), QStringLiteral("/dev/video0"));
    EXPECT_EQ(platform::v4l2DeviceOf(QStringLiteral("3")), QStringLiteral("/dev/video3"));
    EXPECT_EQ(platform::v4l2DeviceOf(QStringLiteral("/dev/video0 ! filesink")), QString());
    EXPECT_EQ(platform::v4l2DeviceOf(QString()), QString());
}

}  // namespace
}  // namespace kestu
