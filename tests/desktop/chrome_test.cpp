// Zoom steps and their keys, the colour-vision matrix, the caption bar and
// the chrome's Escape.
#include <optional>
#include <vector>

#include <QtGui/QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>

#include "app/core/app_events.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_window.h"
#include "platform/desktop_text_scale.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::FakeClock;

// Checks the desktop chrome from its plain functions up to a live widget. The zoom tests drive the
// shared desktopZoom() object and the prefs key it stores under, so fixtures that touch it reset
// it on teardown. Key matching, the colour matrix and the text scale are compared against tables
// of inputs and results. The ChromeTest cases build a DesktopChrome over a recording window, send
// it mouse and key events, and read the outcome from the window record, the zoom value or the
// Escape callback.
class ZoomTest : public ::testing::Test {
protected:
    ~ZoomTest() override { resetDesktopZoom(); }
    tests::TempAppFolder folder;
};

TEST_F(ZoomTest, StepsAreTenAndStopAtTheEnds)
{
    auto& zoom = desktopZoom();
    const QString key = QStringLiteral("kestu.desktop.zoom");
    zoom.zoomIn();
    EXPECT_EQ(zoom.value(), 1.1);
    zoom.zoomIn();
    EXPECT_EQ(zoom.value(), 1.25);
    EXPECT_EQ(prefs().getDouble(key), 1.25);
    zoom.zoomOut();
    EXPECT_EQ(zoom.value(), 1.1);
    // Twelve calls are more than the steps left above 1.1, so the loop also proves that further
    // calls stay at 2.0.
    for (int i = 0; i < 12; ++i)
        zoom.zoomIn();
    EXPECT_EQ(zoom.value(), 2.0);

    // At an end nothing changes and nothing is told or stored.
    int told = 0;
    QObject::connect(&zoom, &ChangeNotifier::changed, [&] { ++told; });
    // With the key removed, any write by the next zoomIn would show up as the key coming back.
    prefs().remove(key);
    zoom.zoomIn();
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(prefs().contains(key));
    for (int i = 0; i < 12; ++i)
        zoom.zoomOut();
    EXPECT_EQ(zoom.value(), 0.7);
    // Twelve calls give nine changes: 2.0 down to 0.7 is nine moves over ten steps, and the last
    // three calls at the end tell nobody.
    EXPECT_EQ(told, 9);
    zoom.reset();
    EXPECT_EQ(zoom.value(), 1.0);
}

TEST_F(ZoomTest, OnlyAStoredStepIsTaken)
{
    // A stored value must equal a step. 1.3 is not rounded to the nearby 1.25, and 5 is not
    // clamped to 2.0; both give the default 1.0.
    for (const auto& [stored, expected] : std::vector<std::pair<double, double>>{{1.3, 1.0}, {1.6, 1.6}, {0.7, 0.7}, {5, 1.0}}) {
        // Each case starts from a reset zoom, so a value loaded by the case before cannot pass for
        // this one's result.
        resetDesktopZoom();
        prefs().setDouble(QStringLiteral("kestu.desktop.zoom"), stored);
        desktopZoom().load();
        EXPECT_EQ(desktopZoom().value(), expected) << stored;
    }
    resetDesktopZoom();
    // The text names a real step, but the key holds a double, so a string there is ignored as
    // well.
    prefs().setString(QStringLiteral("kestu.desktop.zoom"), QStringLiteral("1.25"));
    desktopZoom().load();
    EXPECT_EQ(desktopZoom().value(), 1.0);
}

TEST(ChromeKeys, NeedExactlyTheirModifiers)
{
    const auto ctrl = Qt::ControlModifier;
    const auto pad = Qt::KeypadModifier;
    // Equal works with or without Shift, while Plus needs Shift or the keypad flag beside Ctrl.
    // Minus and 0 accept the keypad flag but are refused with Shift and Meta respectively, and
    // Escape must come bare.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        ChromeKey expected;
    } cases[] = {
        {Qt::Key_Equal, ctrl, ChromeKey::zoomIn},
        {Qt::Key_Equal, ctrl | Qt::ShiftModifier, ChromeKey::zoomIn},
        {Qt::Key_Plus, ctrl | Qt::ShiftModifier, ChromeKey::zoomIn},
        {Qt::Key_Plus, ctrl | pad, ChromeKey::zoomIn},
        {Qt::Key_Minus, ctrl, ChromeKey::zoomOut},
        {Qt::Key_Minus, ctrl | pad, ChromeKey::zoomOut},
        {Qt::Key_0, ctrl, ChromeKey::reset},
        {Qt::Key_0, ctrl | pad, ChromeKey::reset},
        {Qt::Key_Escape, Qt::NoModifier, ChromeKey::escape},
        {Qt::Key_Q, ctrl, ChromeKey::quit},
        {Qt::Key_Q, Qt::NoModifier, ChromeKey::none},
        {Qt::Key_Q, ctrl | Qt::ShiftModifier, ChromeKey::none},
        {Qt::Key_Equal, ctrl | Qt::AltModifier, ChromeKey::none},
        {Qt::Key_Equal, Qt::NoModifier, ChromeKey::none},
        {Qt::Key_Minus, ctrl | Qt::ShiftModifier, ChromeKey::none},
        {Qt::Key_0, ctrl | Qt::MetaModifier, ChromeKey::none},
        {Qt::Key_Escape, Qt::ShiftModifier, ChromeKey::none},
        {Qt::Key_Plus, ctrl, ChromeKey::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chromeKeyFor(c.key, c.modifiers), c.expected) << c.key << " " << int(c.modifiers);
}

TEST(ColorVision, MatrixGivesTheExpectedPixels)
{
    // Each output channel's weights add up to 1, which is why white stays white: red takes 0.65 +
    // 0.35, green 0.25 + 0.75, blue 0.55 + 0.45. Results are rounded, so pure green gives 0.35 *
    // 255 = 89.25, stored as 89.
    const struct {
        QRgb in;
        QRgb out;
    } cases[] = {
        {qRgb(0, 0, 255), qRgb(0, 0, 115)},       // blue: (0, 0, 0.45)
        {qRgb(255, 0, 0), qRgb(166, 64, 140)},    // red: (0.65, 0.25, 0.55)
        {qRgb(0, 255, 0), qRgb(89, 191, 0)},
        {qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {qRgb(0, 0, 0), qRgb(0, 0, 0)},
    };
    QImage image(int(std::size(cases)), 1, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < int(std::size(cases)); ++i)
        image.setPixel(i, 0, cases[i].in);
    applyColorVisionMatrix(image);
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(image.pixel(i, 0), cases[i].out) << i;

    // Alpha is kept.
    QImage clear(1, 1, QImage::Format_ARGB32);
    // This pixel sits in plain ARGB32, unlike the premultiplied strip above, so the function is
    // run on both formats.
    clear.setPixel(0, 0, qRgba(255, 0, 0, 128));
    applyColorVisionMatrix(clear);
    EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 128);
}

// Fixture with a shown 800 by 600 chrome around an empty content widget. The host gets a recording
// window but neither tray nor notifier, which decides what the close button does.
class ChromeTest : public ::testing::Test {
protected:
    ChromeTest()
    {
        host.setPlatform(std::make_unique<tests::RecordingWindow>(window), nullptr, nullptr);
        // Quitting records its exit code here instead of ending the test process.
        host.exitProcess = [this](int code) { exits << code; };
        content = new QWidget;
        chrome = std::make_unique<DesktopChrome>(host, content);
        chrome->resize(800, 600);
        chrome->show();
    }
    ~ChromeTest() override
    {
        // The chrome is destroyed before the zoom is reset; left to member destruction, it would
        // still be alive during the reset.
        chrome.reset();
        resetDesktopZoom();
    }

    tests::TempAppFolder folder;
    std::shared_ptr<tests::WindowRecord> window = std::make_shared<tests::WindowRecord>();
    DesktopWindow host;
    QList<int> exits;
    QWidget* content = nullptr;
    std::unique_ptr<DesktopChrome> chrome;
};

TEST_F(ChromeTest, TheCaptionGivesWayInFullScreenAndItsButtonsAct)
{
    auto* caption = chrome->caption();
    EXPECT_EQ(caption->height(), WindowCaption::kHeight);
    EXPECT_TRUE(caption->isVisible());
    host.setFullScreen(true);
    EXPECT_FALSE(caption->isVisible());
    // Pending events run first, so a layout put off to the event loop is done before the content's
    // height is read.
    QApplication::processEvents();
    EXPECT_EQ(content->height(), 600);
    host.setFullScreen(false);
    EXPECT_TRUE(caption->isVisible());

    // Offsets count from the right edge in buttons 36 wide. 18 is the middle of the last button,
    // 36 + 18 = 54 the middle of the next, and 90 the middle of the third; y = 12 is half the
    // caption's height.
    const auto click = [&](int fromRight) {
        QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(caption->width() - fromRight, 12));
    };
    click(36 + 36 + 18);  // minimise
    EXPECT_TRUE(window->minimized);
    click(36 + 18);  // maximise, then restore
    EXPECT_TRUE(window->maximized);
    EXPECT_TRUE(caption->maximized());
    click(36 + 18);
    EXPECT_FALSE(window->maximized);
    QTest::mouseDClick(caption, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_TRUE(window->maximized);
    QTest::mousePress(caption, Qt::LeftButton, {}, QPoint(100, 12));
    EXPECT_TRUE(window->calls.contains(QStringLiteral("startMove")));
    click(18);  // close: with no tray to hide in, the program quits
    // Quitting runs asynchronously, so it must settle before the record and exit code are read.
    FakeClock::settle();
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(ChromeTest, ZoomKeepsTheCaptionAtItsSizeOnScreen)
{
    desktopZoom().zoomIn();
    desktopZoom().zoomIn();
    // The quotient is 19.2 and widget heights are whole, so 19 it is; on screen that makes 19 *
    // 1.25 = 23.75, close to the usual 24.
    EXPECT_EQ(chrome->caption()->height(), 19);  // 24 / 1.25, drawn 1.25 times larger
    desktopZoom().reset();
    EXPECT_EQ(chrome->caption()->height(), 24);
}

TEST_F(ChromeTest, TheColourFilterIsPresentOnlyWhileOn)
{
    EXPECT_FALSE(chrome->filterOn());
    appSettings().setColorBlind(true);
    // The filter follows the setting at once, without an event loop turn in between.
    EXPECT_TRUE(chrome->filterOn());
    appSettings().setColorBlind(false);
    EXPECT_FALSE(chrome->filterOn());
}

TEST_F(ChromeTest, KeysZoomAndEscapeReachesTheShell)
{
    int escapes = 0;
    chrome->onEscape = [&] { ++escapes; };
    content->setFocusPolicy(Qt::StrongFocus);
    content->setFocus();
    // Keys are sent to the content, not to the chrome, so the chrome has to pick up what its child
    // leaves unanswered.
    QTest::keyClick(content, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(desktopZoom().value(), 1.1);
    QTest::keyClick(content, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(desktopZoom().value(), 1.1);
    QTest::keyClick(content, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(desktopZoom().value(), 1.0);
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

// Something over the window inside it that answers Escape (a gallery, a
// sheet) takes the key first; the shell's back only gets what nobody took.
TEST_F(ChromeTest, EscapeGoesToWhatLiesOverTheWindowBeforeTheShell)
{
    // Accepting Escape ends its way up the parents. Other keys go to the base class, which ignores
    // them so that they travel on.
    class Closer : public QWidget {
    public:
        using QWidget::QWidget;
        int closes = 0;

    protected:
        void keyPressEvent(QKeyEvent* event) override
        {
            if (event->key() == Qt::Key_Escape) {
                ++closes;
                event->accept();
                return;
            }
            QWidget::keyPressEvent(event);
        }
    };
    int escapes = 0;
    chrome->onEscape = [&] { ++escapes; };
    auto* overlay = new Closer(content);
    // The plain child ignores Escape, so the key climbs from it to the overlay before it could get
    // to the content.
    auto* inside = new QWidget(overlay);
    inside->setFocusPolicy(Qt::StrongFocus);
    overlay->show();
    inside->show();
    QTest::keyClick(inside, Qt::Key_Escape);
    EXPECT_EQ(overlay->closes, 1) << "its child's key reaches it";
    EXPECT_EQ(escapes, 0);
    // Deleting the overlay deletes its child too, leaving nothing above the content to take the
    // second Escape.
    delete overlay;
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
}

TEST(DesktopTextScaleTest, TheSystemsFactorShrunkToEightyFivePercent)
{
    struct Case {
        std::optional<QString> scaling;
        std::optional<QString> dpi;
        double expected;
    };
    // The factor is limited to between 0.5 and 3 before the 0.85 is applied: 40 becomes 3 * 0.85 =
    // 2.55, and 10 / 96, about 0.1, becomes 0.5 * 0.85 = 0.425. A dpi of 144 gives 1.5 * 0.85 =
    // 1.275.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, 0.85},          // nothing answers: the default size
        {QStringLiteral("1.0"), std::nullopt, 0.85},
        {QStringLiteral("1.25"), std::nullopt, 1.0625},
        {QStringLiteral("large"), std::nullopt, 0.85},  // garbage counts as missing
        {QStringLiteral("1.5"), QStringLiteral("96"), 1.275},  // the desktop's own setting wins
        {std::nullopt, QStringLiteral("120"), 1.0625},  // Xft.dpi against 96
        {QStringLiteral("0"), QStringLiteral("144"), 1.275},  // a useless setting falls through
        {QStringLiteral("-2"), std::nullopt, 0.85},
        {QStringLiteral("nan"), QStringLiteral("dpi"), 0.85},
        {QStringLiteral("40"), std::nullopt, 2.55},  // absurd sizes are kept at three times
        {std::nullopt, QStringLiteral("10"), 0.425},  // and at half
    };
    for (const Case& c : cases) {
        platform::FakeDesktopTextSettings settings;
        settings.scaling = c.scaling;
        settings.dpi = c.dpi;
        EXPECT_NEAR(desktopTextScale(settings), c.expected, 1e-9)
            << c.scaling.value_or(QStringLiteral("-")).toStdString() << " / "
            << c.dpi.value_or(QStringLiteral("-")).toStdString();
    }
}

}  // namespace
}  // namespace kestu
