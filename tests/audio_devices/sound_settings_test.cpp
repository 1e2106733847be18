// The sound pages offscreen: device rows, the processing switches and
// sliders, the test button, the key section and its dialog, the calls page.
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QSlider>
#include <gtest/gtest.h>

#include "app/bell/bell_store.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/mic_gate.h"
#include "app/calls/mic_test.h"
#include "app/calls/talk_keys.h"
#include "app/calls/voice_cues.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/screens/settings/sound_settings.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/themed_dropdown.h"
#include "tests/audio_devices/fake_devices.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::FakeClock;

// A failed ASSERT leaves only this helper, not the calling test, so a missing widget is reported
// and the test goes on without the click.
void soundTap(QWidget* widget)
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void soundPagesSettle()
{
    for (int i = 0; i < 10; ++i)
        FakeClock::settle();
}

QStringList dropdownTexts(ThemedDropdown* dropdown)
{
    QStringList out;
    for (int i = 0; i < dropdown->count(); ++i)
        out << dropdown->itemText(i);
    return out;
}

// On top of the device and meter fakes, the fixture records each call on the audio channel in
// `sent` as "method=argument", which lets a test compare the exact order and number of calls. Rows
// are looked up again after a change, since the page may have replaced them.
class SoundPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetMicGate();
        resetDeviceChoice();
        resetTalkKeys();
        deviceChoice().setSource(std::make_unique<tests::FakeMediaDeviceSource>(&server));
        deviceChoice().setEngine(&engine);
        micGate().setMeterFactory([this] { return std::make_unique<tests::FakeSoundMeter>(&meter); });
        server.devices = {tests::fakeMic(QStringLiteral("mic.a"), QStringLiteral("Desk mic")),
                          tests::fakeMic(QStringLiteral("mic.b")), tests::fakeSpeaker(QStringLiteral("out.a"), "Speakers"),
                          tests::fakeCamera(QStringLiteral("/dev/video0"), QStringLiteral("Webcam"))};
        meter.inputs = {{QStringLiteral("m"), QStringLiteral("Desk mic")}};
        // The handler is a coroutine, so it takes its arguments by value: they live in its frame
        // and do not depend on the caller's. Answering true reports success to the sender.
        setAudioChannelHandler([this](QString method, QVariant argument) -> QCoro::Task<QVariant> {
            sent << method + '=' + argument.toString();
            co_return QVariant(true);
        });
    }
    void TearDown() override
    {
        // The page goes first, and its pending work runs out while the channel handler and the
        // fakes are still in place.
        page.reset();
        soundPagesSettle();
        setAudioChannelHandler({});
        resetTalkKeys();
        resetMicGate();
        resetDeviceChoice();
        // The runner is shared by the whole program and a test may have replaced it with one that
        // refers to its own locals, so the real dialog is put back here.
        pressAKeyRunner() = [](QWidget* parent) {
            PressAKey dialog(parent);
            dialog.exec();
            return dialog.chosen();
        };
    }
    void open()
    {
        page = std::make_unique<ChatsSettings>();
        page->resize(480, 2000);
        soundPagesSettle();
    }
    tests::TempAppFolder folder;
    FakeClock fakeClock;
    tests::FakeSoundServer server;
    tests::FakeMeterState meter;
    tests::RecordingRtcEngine engine;
    QStringList sent;
    std::unique_ptr<ChatsSettings> page;
};

TEST_F(SoundPagesTest, DeviceRowsListOnceWithDefaultUnlabelledAndUnavailableItems)
{
    deviceChoice().setInput(QStringLiteral("mic.gone"));
    open();
    const auto dropdowns = page->deviceDropdowns();
    ASSERT_EQ(dropdowns.size(), 3);
    // The microphone without a name is listed as "Microphone". The fourth item exists only because
    // the stored "mic.gone" matches no device.
    EXPECT_EQ(dropdownTexts(dropdowns[0]),
              (QStringList{"System default", "Desk mic", "Microphone", "Device unavailable — using system default"}));
    EXPECT_EQ(dropdowns[0]->value().toString(), QStringLiteral("mic.gone")) << "the stale choice stays selected";
    EXPECT_EQ(dropdownTexts(dropdowns[1]), (QStringList{"System default", "Speakers"}));
    EXPECT_EQ(dropdownTexts(dropdowns[2]), (QStringList{"System default", "Webcam"}));
    EXPECT_FALSE(dropdowns[1]->value().isValid()) << "no speaker chosen: the system default";

    // Choosing the system default removes the stored choice.
    dropdowns[0]->setCurrentIndex(0);
    // Setting the index from code does not emit `activated`, which Qt keeps for the user's own
    // picks, so the signal is sent by hand.
    Q_EMIT dropdowns[0]->activated(0);  // as a pick from the list
    soundPagesSettle();
    EXPECT_EQ(deviceChoice().input(), std::nullopt);
    // The key itself has to go: an absent entry is what stands for the system default.
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.devices.audioInput")));

    // Devices plugged in meanwhile show only on the next opening.
    const int listed = server.enumerations;
    server.devices.push_back(tests::fakeMic(QStringLiteral("mic.c"), QStringLiteral("New")));
    deviceChoice().setInput(QStringLiteral("mic.a"));
    soundPagesSettle();
    // Changing the choice updates the page from the list it already has; the server is not asked
    // again.
    EXPECT_EQ(server.enumerations, listed);
    // System default, "Desk mic" and "Microphone": the new device is missing, and so is the
    // unavailable item, since "mic.a" exists.
    EXPECT_EQ(page->deviceDropdowns()[0]->count(), 3);
}

TEST_F(SoundPagesTest, TheDeepFilterFollowsNoiseSuppression)
{
    // The filter is stored as on while suppression is off. The row must then show off without
    // losing the stored choice, which returns below as soon as suppression is switched on.
    appSettings().setNoiseSuppress(false);
    appSettings().setDeepFilter(true);
    open();
    SwitchRow* deep = page->switchRow(QStringLiteral("DeepFilterNet3"));
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->value());
    EXPECT_FALSE(deep->hasTap()) << "it cannot be changed";
    EXPECT_EQ(page->strength(), nullptr);

    soundTap(page->switchRow(QStringLiteral("Noise suppression")));
    soundPagesSettle();
    // Looked up again because the row found earlier may have been replaced when the page followed
    // the setting.
    deep = page->switchRow(QStringLiteral("DeepFilterNet3"));
    EXPECT_TRUE(deep->value());
    EXPECT_TRUE(deep->hasTap());
    ASSERT_TRUE(page->strength());

    // The slider sends once per new whole step and nothing for the stored one.
    sent.clear();
    // The stored strength is set first to show that it sends nothing. It must not be 4, or the
    // first of the two expected calls would be missing.
    const int stored = appSettings().value().deepFilterStrength;
    page->strength()->slider()->setValue(stored);
    page->strength()->slider()->setValue(4);
    soundPagesSettle();
    page->strength()->slider()->setValue(5);
    soundPagesSettle();
    EXPECT_EQ(sent, (QStringList{"setDeepFilterStrength=4", "setDeepFilterStrength=5"}));
    EXPECT_EQ(page->strength()->valueText(), QStringLiteral("100%"));

    soundTap(deep);
    soundPagesSettle();
    EXPECT_FALSE(appSettings().value().deepFilter);
    EXPECT_EQ(page->strength(), nullptr);
}

TEST_F(SoundPagesTest, CompressorAndLimiterSendTheDynamicsAtOnce)
{
    appSettings().setCompressorRatio(4);
    appSettings().setLimiterHeadroom(6);
    open();
    // Setting the ratio and headroom above and opening the page may already have sent something;
    // only the taps are to be counted.
    sent.clear();
    soundTap(page->switchRow(QStringLiteral("Compressor")));
    soundPagesSettle();
    soundTap(page->switchRow(QStringLiteral("Limiter")));
    soundPagesSettle();
    // One number carries both settings: the ratio times ten plus the headroom, with nothing added
    // for a part that is off. The compressor alone gives 4 × 10 = 40; with the limiter it becomes
    // 40 + 6 = 46.
    EXPECT_EQ(sent, (QStringList{"setVoiceDynamics=40", "setVoiceDynamics=46"}));
}

TEST_F(SoundPagesTest, TheSensitivitySliderFullyLeftSwitchesTheGateOff)
{
    open();
    SoundSlider* slider = page->sensitivity();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->valueText(), QStringLiteral("-42 dBFS"));
    // Above zero the slider's value is the threshold plus 90: 48 stands for -42 dBFS and 80 for
    // -10. Zero does not mean -90 but switches the gate off.
    slider->slider()->setValue(0);
    EXPECT_EQ(slider->valueText(), QStringLiteral("No threshold"));
    EXPECT_FALSE(micGate().enabled());
    slider->slider()->setValue(80);
    EXPECT_EQ(micGate().threshold.value(), -10);
    micGate().setThreshold(-42);  // the "Default" button
    // The link works in both directions: a threshold set on the gate itself moves the slider, here
    // to -42 + 90 = 48.
    EXPECT_EQ(page->sensitivity()->slider()->value(), 48);
}

TEST_F(SoundPagesTest, TheTestButtonShowsTheTestAndItsFailure)
{
    open();
    EXPECT_EQ(page->testButtonText(), QStringLiteral("Hear yourself"));
    EXPECT_TRUE(page->testCaption().startsWith(QStringLiteral("Test suppression")));
    soundTap(page->testButton());
    soundPagesSettle();
    EXPECT_TRUE(page->micTest().active());
    EXPECT_EQ(page->testButtonText(), QStringLiteral("Stop"));

    // Hiding the page (a minimised window) stops it.
    page->show();
    // Qt sends a hide event only to a widget that was visible, and `open()` never shows the page,
    // so it has to be shown first.
    page->hide();
    soundPagesSettle();
    EXPECT_FALSE(page->micTest().active());
    EXPECT_EQ(page->testButtonText(), QStringLiteral("Hear yourself"));

    // With the openings failing, the caption gives way to the error text, so the user learns why
    // the button did nothing.
    engine.failOpens = 2;
    soundTap(page->testButton());
    soundPagesSettle();
    EXPECT_EQ(page->testCaption(),
              QStringLiteral("Could not start the microphone test. Check microphone access and try again."));
}

// A call or a voice room going live stops a running test and blocks the
// button until it ends.
TEST_F(SoundPagesTest, ALiveConversationStopsTheTestAndBlocksIt)
{
    // A local class cannot declare signals of its own, so it emits the `changed` it inherits from
    // ChangeNotifier.
    struct Room : ChangeNotifier {
        bool live = false;
        bool muted = false;
        void start(bool on)
        {
            live = on;
            Q_EMIT changed();
        }
    } room;
    // The conversation is lent as functions plus a notifier: `changed` says that something
    // happened, and the current state is then read through the functions. Setting `live` without
    // the signal would go unnoticed.
    talkKeys().setConversation({[&room] { return room.live; }, [&room] { return room.muted; }, [] {}, &room});
    open();
    soundTap(page->testButton());
    soundPagesSettle();
    ASSERT_TRUE(page->micTest().active());

    room.start(true);
    soundPagesSettle();
    EXPECT_FALSE(page->micTest().active());
    EXPECT_EQ(page->testCaption(), QStringLiteral("Unavailable during a call or in a voice room."));
    // The press is a real click on the button, so this covers the blocking and not just the
    // caption.
    soundTap(page->testButton());
    soundPagesSettle();
    EXPECT_FALSE(page->micTest().active()) << "blocked while live";

    room.start(false);
    soundPagesSettle();
    soundTap(page->testButton());
    soundPagesSettle();
    EXPECT_TRUE(page->micTest().active());
}

TEST_F(SoundPagesTest, TheMediaAndCallSwitchesSetTheirFields)
{
    open();
    const bool before = appSettings().value().highQualityVideo;
    SwitchRow* save = page->switchRow(QStringLiteral("Save on video"));
    ASSERT_TRUE(save);
    // The switch is the inverse of the stored field: saving is on exactly when high quality is
    // off.
    EXPECT_EQ(save->value(), !before);
    soundTap(save);
    soundPagesSettle();
    EXPECT_EQ(appSettings().value().highQualityVideo, !before);
    const bool autoplay = appSettings().value().autoplayVideos;
    soundTap(page->switchRow(QStringLiteral("Autoplay videos")));
    // Checked without letting the event loop turn, so the setting has to change within the click
    // itself.
    EXPECT_EQ(appSettings().value().autoplayVideos, !autoplay);
}

TEST_F(SoundPagesTest, TheKeySectionShowsAndChoosesKeys)
{
    TalkKeysSection section;
    auto rows = section.keyRows();
    ASSERT_EQ(rows.size(), 1) << "push-to-talk off: no talk key row";
    EXPECT_EQ(rows[0]->keyText(), QStringLiteral("Not set"));

    std::optional<std::int64_t> answer = 0x100000805;
    // The runner reads `answer` by reference, so each later assignment changes what the next
    // "dialog" returns. No value means cancelled, 0 means no key, and any other number is the
    // chosen key's id.
    pressAKeyRunner() = [&answer](QWidget*) { return answer; };
    soundTap(rows[0]);
    soundPagesSettle();
    EXPECT_EQ(talkKeys().muteKey(), 0x100000805);
    EXPECT_EQ(section.keyRows()[0]->keyText(), QStringLiteral("F5"));

    answer.reset();  // Escape: nothing changes
    soundTap(section.keyRows()[0]);
    soundPagesSettle();
    EXPECT_EQ(talkKeys().muteKey(), 0x100000805);
    answer = 0;  // Backspace: cleared
    soundTap(section.keyRows()[0]);
    soundPagesSettle();
    EXPECT_EQ(section.keyRows()[0]->keyText(), QStringLiteral("Not set"));

    talkKeys().setTalkKey(987654321987);
    talkKeys().setPtt(true);
    soundPagesSettle();
    ASSERT_EQ(section.keyRows().size(), 2);
    // An id without a known label is shown as "#" and its decimal number, so a stored key is not
    // mistaken for "Not set".
    EXPECT_EQ(section.keyRows()[1]->keyText(), QStringLiteral("#987654321987"));
    soundTap(section.pttRow());
    soundPagesSettle();
    EXPECT_EQ(section.keyRows().size(), 1);
    EXPECT_EQ(talkKeys().talkKey(), 987654321987) << "the talk key stays stored";
}

TEST_F(SoundPagesTest, TheKeyDialogTakesKeyDownsOnly)
{
    struct Case {
        int key;
        std::optional<std::int64_t> chosen;
        bool accepted;
    };
    for (const Case& c : {Case{Qt::Key_Escape, std::nullopt, false}, Case{Qt::Key_Backspace, 0, true},
                          Case{Qt::Key_F5, 0x100000805, true}, Case{Qt::Key_A, 0x61, true}}) {
        // Each case gets a new dialog that is never executed; the events go straight to it, and
        // its result can be read without a nested event loop.
        PressAKey dialog;
        // The release comes first because the key that opened a dialog may be let go inside it;
        // that must not count as a choice.
        QKeyEvent up(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &up);
        EXPECT_EQ(dialog.chosen(), std::nullopt);
        QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &down);
        EXPECT_EQ(dialog.chosen(), c.chosen);
        // Backspace and Escape differ here: clearing the key is an accepted answer of 0,
        // cancelling is a rejection with no answer.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    }
}

TEST_F(SoundPagesTest, TheCallsPageStoresVolumeCuesAndBellGroups)
{
    CallsSettings calls;
    ASSERT_TRUE(calls.volume());
    EXPECT_EQ(calls.volume()->valueText(), QStringLiteral("60%"));
    calls.volume()->slider()->setValue(0);
    EXPECT_EQ(appSettings().value().notifySoundVolume, 0.0);
    EXPECT_EQ(calls.volume()->valueText(), QStringLiteral("0%"));

    SwitchRow* left = calls.switchRow(QStringLiteral("Someone left the room"));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->value());
    soundTap(left);
    soundPagesSettle();
    // Only the muted cues are stored, so a switch that is on means absence from this list and
    // switching it off adds the cue. The bell groups below work the same way round.
    const auto& muted = mutedVoiceCues().value();
    EXPECT_NE(std::find(muted.begin(), muted.end(), VoiceCue::peerLeft), muted.end());
    EXPECT_FALSE(calls.switchRow(QStringLiteral("Someone left the room"))->value());

    soundTap(calls.switchRow(QStringLiteral("Order status")));
    soundPagesSettle();
    EXPECT_TRUE(bell().isMuted(BellGroup::orders));
    EXPECT_FALSE(calls.switchRow(QStringLiteral("Order status"))->value());
    // The fixture does not reset the voice cues or the bell, so this test clears what it muted for
    // the tests after it.
    resetVoiceCues();
    resetBell();
}

}  // namespace
}  // namespace kestu
