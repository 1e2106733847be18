// The picker of what a call shares, over a scripted list of two screens and
// three windows.
//   screen-picker  --state list=loading|empty|grid
#include <QtCore/QBuffer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "app/core/async.h"
#include "app/screens/call/screen_picker.h"
#include "app/theme/theme.h"
#include "tests/support/fake_screen_sources.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// A made-up desktop: a wallpaper and a few windows, so the tiles look like
// the pictures a display gives.
QByteArray pickerScenePicture(QColor from, QColor to, int windows)
{
    // Windows are laid out by index: each starts 60 px further right and 26 px lower than the one
    // before. With i = 2 the frame runs from (144, 74) to 314 across and 178 down, just inside the
    // 320 by 180 image; a fourth window would be cut at the edge.
    QImage image(320, 180, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wallpaper(0, 0, 320, 180);
    wallpaper.setColorAt(0, from);
    wallpaper.setColorAt(1, to);
    p.fillRect(image.rect(), wallpaper);
    for (int i = 0; i < windows; ++i) {
        const QRect frame(24 + i * 60, 22 + i * 26, 170, 104);
        p.fillRect(frame, QColor(250, 250, 252));
        p.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 12)), QColor(60, 64, 72));
        // The text bars shorten by 12 px a line, from 110 down to 62, and the last one ends 84 px
        // below the frame's top, inside its 104.
        for (int line = 0; line < 5; ++line)
            p.fillRect(QRect(frame.x() + 10, frame.y() + 22 + line * 14, 110 - line * 12, 6), QColor(190, 196, 206));
    }
    // Painting ends here so that the image is finished before it is encoded.
    p.end();
    QByteArray bytes;
    // The buffer writes into bytes without owning it, so bytes is declared first and outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PickerSceneWindow : public QWidget {
public:
    PickerSceneWindow() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colour is read from the skin at each paint, not kept in the widget.
        p.fillRect(rect(), skinOf(this).surface);
    }
};

// Blocks the caller for ms milliseconds while timers, paints and coroutines go on running in a
// nested loop.
void pickerSceneRun(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sets the script and the lister first and opens the picker afterwards, since the picker gets its
// sources through the lister. Then it waits: a fixed time for the loading and empty states, or
// until each tile has settled for the grid.
void openPicker(QWidget* window, const SceneOptions& options)
{
    using platform::ScreenSourceKind;
    const QString list = options.state.value(QStringLiteral("list"), QStringLiteral("grid"));
    // Shared by the lister, the sources it makes and the wait below, so the request counts read
    // there are those of the picker's own source object.
    auto script = std::make_shared<tests::FakeScreenSourceScript>();
    // An hour, against the 300 ms this state runs for, so the listing is still pending when the
    // scene is drawn.
    if (list == QLatin1String("loading"))
        script->listingMs = 3'600'000;
    if (list != QLatin1String("empty")) {
        // Windows and screens alternate in this list. The ids are also the keys of the answers
        // below, so both spellings must stay the same.
        script->sources = {{QStringLiteral("window:0x3a00007"), QStringLiteral("Velk — Weekend hikes"), ScreenSourceKind::window},
                           {QStringLiteral("screen:0"), QStringLiteral("eDP-1"), ScreenSourceKind::screen},
                           {QStringLiteral("window:0x4c0000a"), QStringLiteral("Quarterly plan.ods — a spreadsheet with a long name"),
                            ScreenSourceKind::window},
                           {QStringLiteral("screen:1"), QStringLiteral("HDMI-1"), ScreenSourceKind::screen},
                           {QStringLiteral("window:0x5200003"), QStringLiteral("Terminal"), ScreenSourceKind::window}};
        script->answers[QStringLiteral("screen:0")] = {pickerScenePicture(QColor(40, 90, 160), QColor(120, 60, 150), 2)};
        script->answers[QStringLiteral("screen:1")] = {pickerScenePicture(QColor(30, 120, 100), QColor(200, 160, 60), 1)};
        script->answers[QStringLiteral("window:0x3a00007")] = {pickerScenePicture(QColor(236, 238, 242), QColor(220, 224, 232), 1)};
        script->answers[QStringLiteral("window:0x4c0000a")] = {pickerScenePicture(QColor(240, 244, 240), QColor(210, 230, 215), 3)};
        // The terminal never gives a picture: its tile keeps the icon.
        script->answers[QStringLiteral("window:0x5200003")] = {QByteArray()};
    }
    // Must be in place before open() runs. The lambda holds its own reference to the script, which
    // therefore outlives this function.
    screenSourceListers() = [script] { return std::make_unique<tests::FakeScreenSources>(script); };
    atSceneEnd([] { screenSourceListers() = nullptr; });
    // The window goes in as a parameter, not a capture: a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda at the end of the statement.
    const auto open = [window] {
        runLogged([](QWidget* from) -> QCoro::Task<void> {
            auto picking = pickScreenSource(from);
            co_await picking;
        }(window),
                  QStringLiteral("scene: screen picker"));
    };
    // Any value but grid comes here, an unknown one too.
    if (list != QLatin1String("grid")) {
        open();
        pickerSceneRun(300);
        return;
    }
    // Until every tile has its picture or its source gave none after its
    // retries, which pause on the program's clock.
    sceneRunOnOwnClock(open, [window, script] {
        // Looked up again on each check, as the sheet and then its list appear some time after
        // open() has returned.
        auto* sheet = window->findChild<ScreenSourceSheet*>();
        if (!sheet || !sheet->sources())
            return false;
        // A source is settled once it has a thumbnail or has been asked for 1 + kRetries times,
        // the first try plus the retries. The terminal answers with no bytes, so it can settle by
        // the count alone.
        for (const auto& source : *sheet->sources())
            if (!sheet->thumbnails().contains(source.id) &&
                script->requestsFor(source.id) < 1 + ScreenSourceSheet::kRetries)
                return false;
        return true;
    });
}

}  // namespace

KESTU_SCENE(QStringLiteral("screen-picker"),
            {QStringLiteral("the picker of what a call shares (--state list=loading|empty|grid)"), QSize(1280, 800),
             [](const SceneOptions&) -> QWidget* { return new PickerSceneWindow; }, openPicker});

}  // namespace kestu::screenshot
