// The sound pages: "Sound & media" with its devices, sensitivity, test
// button and switches, the calls page, and the key dialog.
#include <QtWidgets/QVBoxLayout>

#include "app/calls/device_prefs.h"
#include "app/calls/talk_keys.h"
#include "app/core/settings.h"
#include "app/screens/settings/sound_settings.h"
#include "app/widgets/pressable.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The layout makes the page a child of the board, so whoever deletes the board frees the page with
// it.
QWidget* soundSceneBoard(QWidget* page)
{
    // The duration is static and so holds for every Pressable, not just those on this page. At
    // zero, no picture can catch a button halfway through a fade.
    Pressable::setAnimationDuration(0);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    return board;
}

MediaDeviceList soundSceneDevices()
{
    // Kinds are mixed on purpose of coverage: two inputs, two outputs and a camera. The headset
    // has an empty label, so the page must cope with a device that has only an id.
    return MediaDeviceList::of({
        {QStringLiteral("audioinput"), QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
         QStringLiteral("Built-in Audio Analog Stereo")},
        {QStringLiteral("audioinput"), QStringLiteral("alsa_input.usb-Blue_Yeti"), QStringLiteral("Yeti Stereo Microphone")},
        {QStringLiteral("audiooutput"), QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"),
         QStringLiteral("Built-in Audio Analog Stereo")},
        {QStringLiteral("audiooutput"), QStringLiteral("alsa_output.usb-headset"), QString()},
        {QStringLiteral("videoinput"), QStringLiteral("/dev/video0"), QStringLiteral("Integrated Camera")},
    });
}

QWidget* buildSoundSettings(const SceneOptions& options)
{
    const QString devices = options.state.value(QStringLiteral("devices"), QStringLiteral("ok"));
    // "alsa_input.usb-Gone" is not in soundSceneDevices(), so the choice points at a device that
    // is not there. Any other word, or none, picks the Yeti, whose id must stay equal to the one
    // in that list.
    deviceChoice().setInput(devices == QLatin1String("unavailable") ? QStringLiteral("alsa_input.usb-Gone")
                                                                   : QStringLiteral("alsa_input.usb-Blue_Yeti"));
    deviceChoice().setOutput(std::nullopt);
    // The filter is only ever switched on here. Without the option, the three settings keep the
    // values they already had.
    if (options.state.value(QStringLiteral("filter")) == QLatin1String("deepFilter")) {
        appSettings().setNoiseSuppress(true);
        appSettings().setDeepFilter(true);
        appSettings().setDeepFilterStrength(3);
    }
    // Both key codes need more than 32 bits, so they must not pass through an int on the way.
    talkKeys().setMuteKey(0x100000808);
    talkKeys().setTalkKey(0x200000102);
    // A missing option counts as "on"; any word other than "on" turns it off.
    talkKeys().setPtt(options.state.value(QStringLiteral("ptt"), QStringLiteral("on")) == QLatin1String("on"));
    auto* page = new ChatsSettings(nullptr, soundSceneDevices());
    const QString test = options.state.value(QStringLiteral("test"), QStringLiteral("idle"));
    ChatsSettings::TestLook look;
    // At most one flag ends up true. "idle", or a word not known here, leaves all four false.
    look.starting = test == QLatin1String("starting");
    look.active = test == QLatin1String("active");
    look.blocked = test == QLatin1String("blocked");
    look.failed = test == QLatin1String("failed");
    // The look is handed straight to the page, so no test has to run to reach it.
    page->showTestLook(look);
    return soundSceneBoard(page);
}

QWidget* buildCallsSettings(const SceneOptions&)
{
    return soundSceneBoard(new CallsSettings);
}

QWidget* buildPressAKey(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(40, 40, 40, 40);
    auto* dialog = new PressAKey;
    // Qt::Widget replaces the dialog's window flags, so it is laid out inside the board and does
    // not open as a window of its own.
    dialog->setParent(board, Qt::Widget);
    column->addWidget(dialog, 0, Qt::AlignCenter);
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("settings-sound"),
            {QStringLiteral("sound & media settings (--state devices=ok|unavailable "
                            "test=idle|starting|active|blocked|failed filter=deepFilter ptt=on|off)"),
             QSize(480, 2300), buildSoundSettings, {}});
KESTU_SCENE(QStringLiteral("settings-calls"),
            {QStringLiteral("calls settings: message sound, voice cues, the bell"), QSize(480, 1500),
             buildCallsSettings, {}});
KESTU_SCENE(QStringLiteral("press-a-key"), {QStringLiteral("the key dialog"), QSize(480, 220), buildPressAKey, {}});

}  // namespace kestu::screenshot
